// Inner pieces of the file handlers: a bounded reader, the plan of a rewritten file and
// the safe replacement of a file. Not for callers outside platform/xmp.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/xmp/XMPFiles.h"

namespace kvxmp {

// Packets and extended parts larger than this are refused as damaged.
constexpr int64_t kMaxPacketBytes = 64ll << 20;

class FileSource {
public:
    FileSource(int fd, int64_t size, XMP_AbortProc abort, void* abortArg)
        : fd_(fd), size_(size), abort_(abort), abortArg_(abortArg)
    {
    }
    int64_t Size() const { return size_; }
    int Fd() const { return fd_; }
    // The file's modification time when it was opened (a safe update checks it).
    const struct timespec& Modified() const { return modified_; }
    void SetModified(const struct timespec& modified) { modified_ = modified; }
    // Reads exactly n bytes at offset; false when the file is shorter.
    bool ReadAt(int64_t offset, void* buffer, size_t n) const;
    // Reads n bytes at offset into a string; throws when n is beyond the file or too large.
    std::string Read(int64_t offset, int64_t n) const;
    void CheckAbort() const;
    void SetAbort(XMP_AbortProc abort, void* arg)
    {
        abort_ = abort;
        abortArg_ = arg;
    }

private:
    int fd_;
    int64_t size_;
    struct timespec modified_ = {};
    XMP_AbortProc abort_;
    void* abortArg_;
};

// One part of a rewritten file: a range of the original, or new bytes.
struct Piece {
    int64_t offset = -1;  // -1: the bytes below
    int64_t length = 0;
    std::string bytes;
    static Piece Copy(int64_t offset, int64_t length) { return Piece{offset, length, {}}; }
    static Piece Bytes(std::string b)
    {
        int64_t n = static_cast<int64_t>(b.size());
        return Piece{-1, n, std::move(b)};
    }
};
using Plan = std::vector<Piece>;

// Writes through a temporary file in the same folder, flushed and renamed over path.
// produce gets the open descriptor and a path that opens the temporary file. The
// temporary file is unnamed until it is complete where the file system allows, and its
// name is in the temporary-name journal while it has one. Before the rename, path must
// still name the file that was read (inside CloseFile, the file CloseFile opened; else
// the file as it was when this began): device, inode, size and modification time.
// Otherwise another program saved the file meanwhile: the temporary file is discarded
// and XMP_Error kXMPErr_ExternalFailure is thrown.
void ReplaceFileSafely(const std::string& path, const std::function<void(int fd, const std::string& tmp)>& produce);
// Tests: false makes ReplaceFileSafely use named temporary files, as on a file system
// without unnamed ones.
extern bool g_unnamedTemporaryFiles;
// Writes the plan's pieces to fd.
void WritePlan(int fd, const FileSource& src, const Plan& plan);

struct ReadResult {
    std::string packet;
    XMP_PacketInfo info;
    std::map<std::string, std::string> extended;  // JPEG: GUID to the whole extended packet
};

// The packet at [offset, offset + length) of the file, taken into out as writeable in
// place; answers true. Throws as FileSource::Read does.
bool TakePacket(const FileSource& f, int64_t offset, int64_t length, ReadResult* out);
// Writes the new file through ReplaceFileSafely: the plan, then the original from restFrom
// to its end (nothing more when restFrom is the original's size).
void WritePlanSafely(const std::string& path, const FileSource& f, Plan plan, int64_t restFrom);

// What the handlers that know a format's layout do: inject, expand and rewrite the
// packet, safely.
constexpr uint32_t kFormatHandlerFlags = kXMPFiles_CanInjectXMP | kXMPFiles_CanExpand | kXMPFiles_CanRewrite |
                                         kXMPFiles_AllowsOnlyXMP | kXMPFiles_AllowsSafeUpdate;

class FileHandler {
public:
    virtual ~FileHandler() = default;
    virtual uint32_t Format() const = 0;
    virtual uint32_t Flags() const = 0;
    virtual bool Sniff(const FileSource& f) const = 0;
    // Finds the main packet; false when the file has none.
    virtual bool Read(const FileSource& f, ReadResult* out) = 0;
    virtual bool CanPut(const FileSource&, const TXMPMeta&) { return true; }
    // Writes the whole new file (or the temporary file named by tmp) with meta as its packet.
    virtual void Write(const std::string& path, const FileSource& f, const TXMPMeta& meta) = 0;
};

std::unique_ptr<FileHandler> MakeJPEGHandler();
std::unique_ptr<FileHandler> MakeTIFFHandler();
std::unique_ptr<FileHandler> MakePSDHandler();
std::unique_ptr<FileHandler> MakePNGHandler();
std::unique_ptr<FileHandler> MakeGIFHandler();
std::unique_ptr<FileHandler> MakePDFHandler();
// What a PDF must pass before qpdf reads its structure here (the service bounds that
// reading in a worker process): true when it may be read; else false with why (hungUp:
// the client went away). Null, as it starts: nothing is asked.
using PdfStructureCheck = bool (*)(int fd, bool* hungUp, std::string* why);
void SetPdfStructureCheck(PdfStructureCheck check);
// What bounds qpdf's reading of a PDF here, whatever the check above found: made when a
// reading starts, then asked as it goes: 0 to go on, kPdfReadingLate once its time is over,
// kPdfReadingHungUp once the client went away. Null, as it starts: nothing bounds it.
enum : int { kPdfReadingLate = 1, kPdfReadingHungUp = 2 };
using PdfReadingBound = std::function<int()> (*)();
void SetPdfReadingBound(PdfReadingBound bound);
std::unique_ptr<FileHandler> MakeScanHandler(int64_t headBytes, int64_t tailBytes);

// Big- and little-endian helpers.
inline uint32_t GetU32BE(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint16_t GetU16BE(const unsigned char* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline std::string PutU32BE(uint32_t v)
{
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
inline std::string PutU16BE(uint16_t v)
{
    return std::string{char(v >> 8), char(v)};
}

// The standard packet serialisation for file handlers: wrapper, 2048 bytes of padding.
std::string SerializeForFile(const TXMPMeta& meta, uint32_t extraOptions = 0);

}  // namespace kvxmp
