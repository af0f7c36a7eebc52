#pragma once
// The end of a qpdf writer that puts the document into an open file, for the saves
// that go through a temporary file replacing the original safely.

#include <qpdf/Pipeline.hh>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace platform::pdf {

class FdPipeline : public Pipeline {
public:
    // A nonzero limit makes writing past that many bytes fail as a full disk would.
    explicit FdPipeline(int fd, uint64_t limit = 0)
        : Pipeline("fd-out", nullptr), fd_(fd), limit_(limit), buffer_(new unsigned char[kBufferSize])
    {
    }
    // The writer hands over most of a document a few bytes at a time; a system call for
    // each made a save of 20,000 links spend half its time in a million writes.
    void write(unsigned char const* data, size_t len) override
    {
        if (used_ + len > kBufferSize)
            Flush();
        if (len >= kBufferSize) {
            Put(data, len);
            return;
        }
        std::memcpy(buffer_.get() + used_, data, len);
        used_ += len;
    }
    void finish() override { Flush(); }
    // Puts what is buffered into the file; callers call it after the writer, whether
    // or not the writer finished the pipeline itself.
    void Flush()
    {
        const size_t used = used_;
        used_ = 0;
        Put(buffer_.get(), used);
    }

private:
    void Put(unsigned char const* data, size_t len)
    {
        while (len > 0) {
            size_t chunk = len;
            if (limit_ && written_ + chunk > limit_) {
                chunk = size_t(limit_ - written_);
                if (chunk == 0)
                    throw std::runtime_error(std::strerror(ENOSPC));
            }
            ssize_t put = ::write(fd_, data, chunk);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                throw std::runtime_error(std::strerror(put < 0 ? errno : ENOSPC));
            data += put;
            len -= size_t(put);
            written_ += uint64_t(put);
        }
    }

    static constexpr size_t kBufferSize = 64 * 1024;
    int fd_;
    uint64_t limit_;
    uint64_t written_ = 0;
    size_t used_ = 0;
    std::unique_ptr<unsigned char[]> buffer_;
};

}  // namespace platform::pdf
