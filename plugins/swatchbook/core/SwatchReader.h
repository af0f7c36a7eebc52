// The swatch-exchange ("CSE") file: the stream over the host's file, the structural
// check and the reader that fills a book.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/swatchbook/core/Swatchbook.h"

namespace Swatchfolio {

class KovraSwatchbookStream {
public:
    virtual ~KovraSwatchbookStream() = default;
    virtual bool IsOpen() const = 0;
    virtual bool CanRead() const = 0;
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
};

// A stream over a file descriptor that it does not own.
class DataFilterStream : public KovraSwatchbookStream {
public:
    explicit DataFilterStream(int fd);
    bool IsOpen() const override { return open_; }
    bool CanRead() const override { return true; }
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    void Seek(uint64_t position);

private:
    int fd_;
    bool open_ = false;
};

// A stream over bytes in memory, for tests and fuzzing.
class MemoryStream : public KovraSwatchbookStream {
public:
    MemoryStream(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    bool IsOpen() const override { return true; }
    bool CanRead() const override { return true; }
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void*, int64_t) override { return 0; }
    void Rewind() { at_ = 0; }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
};

enum ReadResult : int32_t {
    kReadOk = 0,
    kReadNotOpen = 1,
    kReadNotSwatchExchange = 3,
    kReadUnsupportedVersion = 4,
    kReadMalformed = 5,
    kReadTooManyBlocks = 6,
};

constexpr uint32_t kMaxBlocks = 10000;
// A file this large cannot be a book of at most kMaxBlocks useful blocks worth keeping;
// the cap keeps a hostile stream from exhausting memory.
constexpr int64_t kMaxBookBytes = int64_t(256) << 20;

// Flags bit 0 keeps the localisation prefixes ("$$$/key=") of names.
int32_t ReadSwatchExchange(VantorSwatchBook& book, KovraSwatchbookStream& stream, uint32_t flags);
bool ValidateSwatchExchange(KovraSwatchbookStream& stream);

}  // namespace Swatchfolio
