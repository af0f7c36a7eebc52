#pragma once
// The document's bytes for poppler through a few large blocks shared by all its streams.
// poppler's own file stream reads 256 bytes a system call, and every stream of the
// document (each page's contents, each font) keeps a reader of its own: drawing a page of
// text cost some forty reads. Here a stream still keeps a small window of its own (a
// document can hold many streams at once), but fills it from the shared blocks.

#include <Object.h>  // before Stream.h, which it completes
#include <Stream.h>

#include <memory>
#include <mutex>
#include <string>

namespace platform::pdf {

// An open file read through a few blocks, the least recently used replaced first.
// Streams of one document may be read from more than one thread, one at a time or not:
// the blocks are locked for each copy.
class FileBlocks {
public:
    // Null, with errno set, when the file does not open.
    static std::shared_ptr<FileBlocks> Open(const std::string& path);
    // Takes the open descriptor over (closed with the blocks); null when fd is not open.
    static std::shared_ptr<FileBlocks> Adopt(int fd);
    ~FileBlocks();
    FileBlocks(const FileBlocks&) = delete;
    FileBlocks& operator=(const FileBlocks&) = delete;

    // Up to `count` bytes at `offset` into `to`; fewer at the end of the file, -1 when
    // the file cannot be read.
    int Read(Goffset offset, char* to, int count);
    Goffset Size() const { return size_; }
    int Fd() const { return fd_; }

private:
    FileBlocks(int fd, Goffset size);

    static constexpr size_t kBlockBytes = size_t(64) << 10;
    static constexpr int kBlocks = 4;
    struct Block {
        Goffset start = -1;
        size_t length = 0;
        uint64_t used = 0;
        std::unique_ptr<char[]> bytes;
    };
    // The block holding `offset`, loaded when none does; null when the file cannot be read.
    Block* BlockAt(Goffset offset);
    bool Holding(Goffset offset) const;
    // Up to `count` bytes at `offset` from the file itself; -1 when it cannot be read.
    int ReadFile(Goffset offset, char* to, int count);

    int fd_;
    Goffset size_;
    std::mutex lock_;
    Block blocks_[kBlocks];
    uint64_t clock_ = 0;
};

// A stream of the document's bytes (the whole file, or a part of it for one object), as
// poppler's own file stream behaves, over shared blocks.
class BlockFileStream : public BaseStream {
public:
    BlockFileStream(std::shared_ptr<FileBlocks> blocks, Goffset start, bool limited, Goffset length, Object&& dict);
    ~BlockFileStream() override;

    BaseStream* copy() override;
    Stream* makeSubStream(Goffset start, bool limited, Goffset length, Object&& dict) override;
    StreamKind getKind() const override { return strFile; }
    void reset() override;
    void close() override;
    int getChar() override { return (next_ >= end_ && !Fill()) ? EOF : (*next_++ & 0xff); }
    int lookChar() override { return (next_ >= end_ && !Fill()) ? EOF : (*next_ & 0xff); }
    Goffset getPos() override { return windowAt_ + (next_ - window_); }
    void setPos(Goffset pos, int dir = 0) override;
    Goffset getStart() override { return start_; }
    void moveStart(Goffset delta) override;
    int getUnfilteredChar() override { return getChar(); }
    void unfilteredReset() override { reset(); }

private:
    bool hasGetChars() override { return true; }
    int getChars(int count, unsigned char* to) override;
    bool Fill();
    // Up to `count` bytes at the read position into `to`, past the window.
    int ReadDirect(int count, char* to);

    static constexpr int kWindowBytes = 256;  // as poppler's: a document may hold many streams
    std::shared_ptr<FileBlocks> blocks_;
    Goffset start_;
    bool limited_;
    Goffset readAt_;       // the file offset the next fill reads from
    Goffset windowAt_;     // the file offset of window_[0]
    Goffset savedAt_ = 0;  // readAt_ before a reset, given back on close
    bool saved_ = false;
    char window_[kWindowBytes];
    char* next_;
    char* end_;
};

}  // namespace platform::pdf
