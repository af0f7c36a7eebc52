#pragma once
// The start of a qpdf reader that takes the document from an open file through a
// block of its own. A C stream under qpdf seeks the descriptor for every object it
// reads: a document of 20,000 links cost close to a million system calls to read.
//
// A reading may be bounded (Bound): once its check says stop (its time is over, its client
// hung up), every read fails from then on, and the position is left at the end, so that
// no loop of the library that gives up on one failure reads on; Stopped tells why.

#include <qpdf/InputSource.hh>
#include <qpdf/QUtil.hh>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace kvxmp {

class FdInputSource : public InputSource {
public:
    // Takes the descriptor over; it is closed with the source.
    FdInputSource(int fd, std::string name) : fd_(fd), name_(std::move(name)), block_(new char[kBlockSize]) {}
    ~FdInputSource() override { ::close(fd_); }
    FdInputSource(const FdInputSource&) = delete;
    FdInputSource& operator=(const FdInputSource&) = delete;

    // check: asked now and then (at least every kCheckSpacing, and before every read of the
    // file): a nonzero answer (an error code of its own) stops the reading for good.
    void Bound(std::function<int32_t()> check) { check_ = std::move(check); }
    // The check's answer that stopped the reading; 0 while it goes on.
    int32_t Stopped() const { return stopped_; }

    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return pos_; }
    void rewind() override { seek(0, SEEK_SET); }
    void unreadCh(char) override
    {
        if (pos_ > 0)
            --pos_;
    }

    void seek(qpdf_offset_t offset, int whence) override
    {
        qpdf_offset_t base = 0;
        if (whence == SEEK_CUR)
            base = pos_;
        else if (whence == SEEK_END)
            base = Size();
        if (offset < 0 && -offset > base)
            throw std::runtime_error(name_ + ": seek before the start of the file");
        pos_ = base + offset;
    }

    size_t read(char* buffer, size_t length) override
    {
        if (check_ && (stopped_ != 0 || ++reads_ % kCheckReads == 0))
            Check(false);
        last_offset = pos_;
        size_t done = 0;
        while (done < length) {
            if (!Load(pos_))
                break;
            const size_t at = size_t(pos_ - blockStart_);
            const size_t take = std::min(length - done, blockLength_ - at);
            std::memcpy(buffer + done, block_.get() + at, take);
            done += take;
            pos_ += qpdf_offset_t(take);
        }
        // As the library's file source: a read that gets nothing leaves the position,
        // and the offset of the last read, at the end of the file.
        if (done == 0 && length > 0) {
            pos_ = Size();
            last_offset = pos_;
        }
        return done;
    }

    // As the library's own file source, with its reads: the offset of the next end of
    // line, with the position left after the run of CR and LF that follows it.
    qpdf_offset_t findAndSkipNextEOL() override
    {
        char chunk[4096];
        for (;;) {
            const qpdf_offset_t at = pos_;
            const size_t got = read(chunk, sizeof chunk);
            if (got == 0)
                return pos_;
            const char* eol = std::find_if(chunk, chunk + got, [](char c) { return c == '\r' || c == '\n'; });
            if (eol == chunk + got)
                continue;
            const qpdf_offset_t result = at + (eol - chunk);
            pos_ = result + 1;
            char c;
            while (read(&c, 1) == 1) {
                if (c != '\r' && c != '\n') {
                    unreadCh(c);
                    break;
                }
            }
            return result;
        }
    }

private:
    static constexpr size_t kBlockSize = 64 * 1024;
    static constexpr uint32_t kCheckReads = 256;
    static constexpr std::chrono::milliseconds kCheckSpacing{20};

    // Asks the check when due (always before the file is read): throws once it says stop.
    void Check(bool reading)
    {
        if (stopped_ == 0) {
            const auto now = std::chrono::steady_clock::now();
            if (!reading && now < nextCheck_)
                return;
            nextCheck_ = now + kCheckSpacing;
            stopped_ = check_();
            if (stopped_ == 0)
                return;
        }
        pos_ = std::numeric_limits<qpdf_offset_t>::max() / 2;
        throw std::runtime_error(name_ + ": reading stopped");
    }

    // Makes the block hold the byte at offset; false at the end of the file.
    bool Load(qpdf_offset_t offset)
    {
        if (offset >= blockStart_ && offset < blockStart_ + qpdf_offset_t(blockLength_))
            return true;
        if (check_)
            Check(true);
        const qpdf_offset_t start = offset - offset % qpdf_offset_t(kBlockSize);
        ssize_t got;
        do {
            got = ::pread(fd_, block_.get(), kBlockSize, start);
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            QUtil::throw_system_error(name_ + ": read");
        blockStart_ = start;
        blockLength_ = size_t(got);
        return offset < blockStart_ + qpdf_offset_t(blockLength_);
    }

    qpdf_offset_t Size()
    {
        struct stat info;
        if (::fstat(fd_, &info) != 0)
            QUtil::throw_system_error(name_ + ": size");
        return qpdf_offset_t(info.st_size);
    }

    int fd_;
    std::string name_;
    std::unique_ptr<char[]> block_;
    qpdf_offset_t pos_ = 0;
    qpdf_offset_t blockStart_ = 0;
    size_t blockLength_ = 0;
    std::function<int32_t()> check_;
    int32_t stopped_ = 0;
    uint32_t reads_ = 0;
    std::chrono::steady_clock::time_point nextCheck_{};
};

}  // namespace kvxmp
