// XMP file handlers: the main packet of a file, read and written back.
//
//   TXMPFiles::Initialize();                       true when ready; Terminate() at the end
//   TXMPFiles f;
//   if (f.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForRead | kXMPFiles_OpenUsePacketScanning)) {
//     uint32_t handlerFlags = 0;  f.GetFileInfo(nullptr, nullptr, nullptr, &handlerFlags);
//     XMP_PacketInfo info;  bool got = f.GetXMP(&meta, nullptr, &info);
//     f.CloseFile();
//   }
//   TXMPFiles u(path, format, kXMPFiles_OpenForUpdate);   // error 109 when it cannot open
//   u.PutXMP(meta);  u.CloseFile(kXMPFiles_UpdateSafely);  // the write happens here
//
// Handlers: JPEG (APP1, extended XMP across segments), TIFF (tag 700 of IFD0, classic TIFF),
// PSD/PSB (image resource 1060), PNG (iTXt "XML:com.adobe.xmp"), GIF ("XMP DataXMP"
// application extension), PDF (the catalog's /Metadata stream, through qpdf); each can inject
// and expand (handler flags 0x1 | 0x2). Every other file goes to the packet scanner, which
// returns the raw packet (0x40) and rewrites it only in place, within its old length.
// The format code passed to OpenFile is tried first; content decides otherwise.
//
// Open flags: 0x1 read, 0x2 update, 0x20 smart handlers only, 0x40 scan the whole file
// when no handler fits, 0x80 limited scanning (the first and last 4 MiB), 0x10000000 off
// the main thread (accepted, no effect). An update open may fall back to the scanner.
//
// Every update writes a temporary file in the file's folder, flushes it to disk and renames
// it over the original, keeping its permissions; on any failure the original is untouched
// and CloseFile throws XMP_Error (kXMPErr_ExternalFailure with the system's text).
// CloseFile's options are accepted and the update is always the safe one; a file object
// destroyed without CloseFile writes nothing. A symbolic link stays a link (its target is
// replaced); other hard links to the file keep the old content.
// An abort procedure (SetAbortProc) is asked while files are walked, through the client
// wrapper of TXMPMeta::SetClientCallbacks when one is registered; when it answers true the
// operation ends with XMP_Error kXMPErr_UserAbort (12).
//
// Packet information: offset and length of the packet in the file (offset -1 for PDF and
// compressed PNG text), writeable when it can be rewritten in place. Packets are UTF-8; the
// scanner does not look for UTF-16 or UTF-32 packets. Classic TIFF only (BigTIFF goes to
// the scanner). Packets and extended parts are capped at 64 MiB.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/xmp/XMPCore.h"

namespace kvxmp {

constexpr uint32_t FourCC(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// Format (handler) codes; the first character is the most significant byte.
enum : uint32_t {
    kXMP_UnknownFile = 0x20202020u,
    kXMP_PDFFile = FourCC("PDF "),
    kXMP_PostScriptFile = FourCC("PS  "),
    kXMP_EPSFile = FourCC("EPS "),
    kXMP_JPEGFile = FourCC("JPEG"),
    kXMP_TIFFFile = FourCC("TIFF"),
    kXMP_GIFFile = FourCC("GIF "),
    kXMP_PNGFile = FourCC("PNG "),
    kXMP_PSDFile = FourCC("PSD "),
    kXMP_MOVFile = FourCC("MOV "),
    kXMP_AVIFile = FourCC("AVI "),
    kXMP_CINFile = FourCC("CIN "),
    kXMP_WAVFile = FourCC("WAV "),
    kXMP_MP3File = FourCC("MP3 "),
    kXMP_MPEGFile = FourCC("MPEG"),
    kXMP_MPEG2File = FourCC("MP2 "),
    kXMP_MPEG4File = FourCC("MP4 "),
    kXMP_WMAVFile = FourCC("WMAV"),
    kXMP_AIFFFile = FourCC("AIFF"),
};

enum : uint32_t {
    kXMPFiles_OpenForRead = 0x1,
    kXMPFiles_OpenForUpdate = 0x2,
    kXMPFiles_OpenOnlyXMP = 0x4,
    kXMPFiles_OpenStrictly = 0x10,
    kXMPFiles_OpenUseSmartHandler = 0x20,
    kXMPFiles_OpenUsePacketScanning = 0x40,
    kXMPFiles_OpenLimitedScanning = 0x80,
    kXMPFiles_OpenInBackground = 0x10000000,
};

enum : uint32_t {
    kXMPFiles_CanInjectXMP = 0x1,
    kXMPFiles_CanExpand = 0x2,
    kXMPFiles_CanRewrite = 0x4,
    kXMPFiles_PrefersInPlace = 0x8,
    kXMPFiles_AllowsOnlyXMP = 0x20,
    kXMPFiles_ReturnsRawPacket = 0x40,
    kXMPFiles_AllowsSafeUpdate = 0x200,
    kXMPFiles_FolderBasedFormat = 0x1000,
};

enum : uint32_t { kXMPFiles_UpdateSafely = 0x1 };

struct XMP_PacketInfo {
    int64_t offset = -1;  // file offset of the packet, -1 when it has none of its own
    int32_t length = 0;
    int32_t padSize = 0;
    uint8_t charForm = 0;    // 0: UTF-8
    bool writeable = false;  // the packet can be rewritten in place
    bool hasWrapper = false;
};

// Extension table of the file-handler service: lower-case extension to handler code.
struct ExtensionFormat {
    const char* extension;
    uint32_t format;
};
inline constexpr ExtensionFormat kExtensionFormats[] = {
    {"pdf", kXMP_PDFFile},   {"ps", kXMP_PostScriptFile}, {"eps", kXMP_EPSFile},   {"jpg", kXMP_JPEGFile},
    {"jpeg", kXMP_JPEGFile}, {"tif", kXMP_TIFFFile},      {"tiff", kXMP_TIFFFile}, {"gif", kXMP_GIFFile},
    {"png", kXMP_PNGFile},   {"mov", kXMP_MOVFile},       {"avi", kXMP_AVIFile},   {"cin", kXMP_CINFile},
    {"wav", kXMP_WAVFile},   {"mp3", kXMP_MP3File},       {"mpg", kXMP_MPEGFile},  {"mpeg", kXMP_MPEGFile},
    {"mp2", kXMP_MPEG2File}, {"mp4", kXMP_MPEG4File},     {"wma", kXMP_WMAVFile},  {"wmv", kXMP_WMAVFile},
    {"aif", kXMP_AIFFFile},  {"aiff", kXMP_AIFFFile},
};
// Extensions whose files are scanned whole for a packet.
inline constexpr const char* kPacketScanExtensions[] = {"gif", "svg"};

// The handler code of an extension (any case), kXMP_UnknownFile when not in the table.
uint32_t FormatForExtension(const std::string& extension);

using XMP_AbortProc = bool (*)(void* arg);

class FileHandler;

class TXMPFiles {
public:
    static bool Initialize(uint32_t options = 0);
    static void Terminate();

    TXMPFiles();
    // Opens or throws XMP_Error 109 "OpenFile returned false".
    TXMPFiles(const char* path, uint32_t format = kXMP_UnknownFile, uint32_t openFlags = 0);
    ~TXMPFiles();
    TXMPFiles(const TXMPFiles&) = delete;
    TXMPFiles& operator=(const TXMPFiles&) = delete;

    bool OpenFile(const std::string& path, uint32_t format = kXMP_UnknownFile, uint32_t openFlags = 0);
    void CloseFile(uint32_t closeFlags = 0);
    bool GetFileInfo(std::string* path, uint32_t* openFlags, uint32_t* format, uint32_t* handlerFlags) const;
    void SetAbortProc(XMP_AbortProc proc, void* arg);

    bool GetXMP(TXMPMeta* meta, std::string* packet, XMP_PacketInfo* info);
    void PutXMP(const TXMPMeta& meta);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kvxmp
