#pragma once
// The end of a qpdf writer that puts the document into an open file, for the saves
// that go through a temporary file replacing the original safely.

#include <qpdf/Pipeline.hh>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace platform::pdf {

class FdPipeline : public Pipeline {
public:
    // A nonzero limit makes writing past that many bytes fail as a full disk would.
    explicit FdPipeline(int fd, uint64_t limit = 0) : Pipeline("fd-out", nullptr), fd_(fd), limit_(limit) {}
    void write(unsigned char const* data, size_t len) override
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
    void finish() override {}

private:
    int fd_;
    uint64_t limit_;
    uint64_t written_ = 0;
};

}  // namespace platform::pdf
