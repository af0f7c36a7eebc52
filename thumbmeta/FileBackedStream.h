#pragma once
// Temporary streams that a plug-in asks for during a call: seekable scratch storage
// kept in a temporary file, and extra readers of one stream with positions of their
// own. The library keeps every open stream in a registry so that their files can be
// closed and removed after each plug-in call, at library stop and at process exit.
//
// Files are created exclusively (mkstemp) in a folder private to this process
// (mkdtemp, mode 0700) under the temporary folder; the folder goes when the last
// stream in it is closed by CloseAllStreams or at exit.
//
// Positions and lengths are 32-bit, as the plug-in interface has them: a read returns
// only bytes that were written before.
//
// Threading: none of its own. Streams are made, used and closed inside plug-in calls,
// which the plug-in host serialises, and closed again when no plug-in call runs.

#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/Files.h"

namespace ThumbMetaLib {

// The slots of the binding library's positionable client stream; the objects are
// released by deleting them.
class ClientPositionableStream {
public:
    enum Origin : int32_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

    ClientPositionableStream() = default;
    ClientPositionableStream(const ClientPositionableStream&) = delete;
    ClientPositionableStream& operator=(const ClientPositionableStream&) = delete;
    virtual ~ClientPositionableStream();

    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    virtual void Write(const void* buffer, uint32_t count) = 0;
    virtual ClientPositionableStream* CreateIndependentlyRewindableStream() = 0;
    virtual void Rewind() = 0;
    virtual ClientPositionableStream* CreateIndependentlyPositionableStream() = 0;
    virtual void Seek(int32_t offset, int32_t origin) = 0;
    virtual uint32_t Mark() = 0;
};

class FileBackedNXOStream : public ClientPositionableStream {
public:
    // Creates and opens the file; raises the framework's file error when it cannot.
    FileBackedNXOStream();
    ~FileBackedNXOStream() override;

    uint32_t Read(void* buffer, uint32_t count) override;
    void Write(const void* buffer, uint32_t count) override;
    ClientPositionableStream* CreateIndependentlyRewindableStream() override;
    void Rewind() override;
    ClientPositionableStream* CreateIndependentlyPositionableStream() override;
    void Seek(int32_t offset, int32_t origin) override;
    uint32_t Mark() override;

    // Closes and deletes the file; nothing when already closed.
    void CloseFile();
    bool IsOpen() const { return container_ != nullptr; }
    uint32_t Length() const { return length_; }
    // Empty once closed.
    std::string FilePath() const { return file_ ? file_->GetPath().ToUTF8() : std::string(); }

    // Closes the files of every registered stream and empties the registry; the
    // streams stay usable as closed streams.
    static void CloseAllStreams();
    // Exit-time clean-up.
    static void ShutdownRegistry();
    static void FreeRegistry();
    // Tests: how many streams are registered.
    static size_t RegisteredCountForTesting();

private:
    std::unique_ptr<Tarvik::CFile> file_;
    std::unique_ptr<Tarvik::CFileContainer> container_;
    uint32_t position_ = 0;
    uint32_t length_ = 0;
};

// Another reader of a stream, with its own position; it does not own the stream.
class IndependentlyPositionableStream : public ClientPositionableStream {
public:
    explicit IndependentlyPositionableStream(FileBackedNXOStream* source) : source_(source) {}

    uint32_t Read(void* buffer, uint32_t count) override;
    void Write(const void*, uint32_t) override {}
    ClientPositionableStream* CreateIndependentlyRewindableStream() override;
    void Rewind() override { Seek(0, kFromStart); }
    ClientPositionableStream* CreateIndependentlyPositionableStream() override;
    void Seek(int32_t offset, int32_t origin) override;
    uint32_t Mark() override { return position_; }

private:
    uint32_t position_ = 0;
    FileBackedNXOStream* source_;
};

}  // namespace ThumbMetaLib
