/*
 * Serves poppler's reads of a document from a small set of cached file blocks. A stream hands out
 * bytes from its own window and, once that is used up, refills it through FileBlocks::Read, which
 * copies from a cached block or, for a large request, reads the file directly. Streams made by
 * copy or makeSubStream share the blocks and the descriptor but keep their own read position. That
 * position is two offsets, where the window begins and where the next fill reads, and the methods
 * that move it empty the window too.
 */
#include "platform/pdf/drawing/BlockFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::pdf {

std::shared_ptr<FileBlocks> FileBlocks::Open(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        // close may overwrite errno, and the caller is to see why fstat failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    return std::shared_ptr<FileBlocks>(new FileBlocks(fd, Goffset(info.st_size)));
}

std::shared_ptr<FileBlocks> FileBlocks::Adopt(int fd)
{
    // The descriptor is owned from the call on, so a failure closes it here and the caller must
    // not.
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<FileBlocks>(new FileBlocks(fd, Goffset(info.st_size)));
}

FileBlocks::FileBlocks(int fd, Goffset size) : fd_(fd), size_(size) {}

// Streams hold the blocks by shared_ptr, so the descriptor stays open as long as one of them
// lives.
FileBlocks::~FileBlocks()
{
    ::close(fd_);
}

// Call with lock_ held: it changes the blocks and the clock, and a later call may refill the block
// returned. A block never used has used 0 and so is taken before a loaded one.
FileBlocks::Block* FileBlocks::BlockAt(Goffset offset)
{
    Block* oldest = &blocks_[0];
    for (Block& block : blocks_) {
        if (block.start >= 0 && offset >= block.start && offset < block.start + Goffset(block.length)) {
            block.used = ++clock_;
            return &block;
        }
        if (block.used < oldest->used)
            oldest = &block;
    }
    if (!oldest->bytes)
        oldest->bytes = std::make_unique<char[]>(kBlockBytes);
    // Blocks begin at multiples of 64 KiB: offset 70000 loads from 65536.
    const Goffset start = offset - offset % Goffset(kBlockBytes);
    ssize_t got;
    do {
        got = ::pread(fd_, oldest->bytes.get(), kBlockBytes, start);
    } while (got < 0 && errno == EINTR);
    // The old bytes may be overwritten by now, so a failed or empty read must also unmark the
    // block, or it would still answer for its former offsets.
    oldest->start = got > 0 ? start : -1;
    oldest->length = got > 0 ? size_t(got) : 0;
    oldest->used = ++clock_;
    if (got < 0)
        return nullptr;
    return oldest;
}

// Unlike BlockAt, loads nothing and leaves the order of use as it was.
bool FileBlocks::Holding(Goffset offset) const
{
    for (const Block& block : blocks_) {
        if (block.start >= 0 && offset >= block.start && offset < block.start + Goffset(block.length))
            return true;
    }
    return false;
}

int FileBlocks::ReadFile(Goffset offset, char* to, int count)
{
    int done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd_, to + done, size_t(count - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        // Bytes already read are returned first; a lasting error shows as -1 on the next call, at
        // the offset where it happened.
        if (got < 0)
            return done > 0 ? done : -1;
        if (got == 0)
            break;
        done += int(got);
    }
    return done;
}

int FileBlocks::Read(Goffset offset, char* to, int count)
{
    if (offset < 0 || count < 0)
        return -1;
    // Held for the whole request, file reads included, since a block must not be replaced while it
    // is copied from.
    std::lock_guard<std::mutex> guard(lock_);
    int done = 0;
    while (done < count) {
        // A read of more than a block, where no block holds its start, goes straight
        // into the caller's memory: an image's data passes once and would only push the
        // blocks other streams read from out.
        if (count - done >= int(kBlockBytes) && !Holding(offset + done)) {
            const int got = ReadFile(offset + done, to + done, count - done);
            if (got < 0)
                return done > 0 ? done : -1;
            done += got;
            // Stopping at the size known from opening saves a further read that would only find
            // the end.
            if (got == 0 || offset + done >= size_)
                break;
            continue;
        }
        Block* block = BlockAt(offset + done);
        if (!block)
            return done > 0 ? done : -1;
        const Goffset at = offset + done - block->start;
        // In a file of 68000 bytes, offset 70000 gets the block at 65536 with 2464 bytes; at is
        // 4464, past them. An empty block has start -1, so its length is tested first.
        if (block->length == 0 || at >= Goffset(block->length))
            break;  // the end of the file
        const int take = int(std::min<Goffset>(count - done, Goffset(block->length) - at));
        std::memcpy(to + done, block->bytes.get() + at, size_t(take));
        done += take;
    }
    return done;
}

BlockFileStream::BlockFileStream(std::shared_ptr<FileBlocks> blocks, Goffset start, bool limited, Goffset length,
                                 Object&& dict)
    : BaseStream(std::move(dict), length), blocks_(std::move(blocks)), start_(start), limited_(limited), readAt_(start),
      windowAt_(start), next_(window_), end_(window_)
{
}

BlockFileStream::~BlockFileStream()
{
    close();
}

BaseStream* BlockFileStream::copy()
{
    // The copy begins at start_, not where this stream is reading.
    return new BlockFileStream(blocks_, start_, limited_, length, dict.copy());
}

Stream* BlockFileStream::makeSubStream(Goffset start, bool limited, Goffset length, Object&& dict)
{
    return new BlockFileStream(blocks_, start, limited, length, std::move(dict));
}

// As poppler's file stream: a reset goes back to the start and remembers where reading
// was, which close gives back, so that a stream read in the middle of another's parse
// leaves it where it was.
void BlockFileStream::reset()
{
    savedAt_ = readAt_;
    saved_ = true;
    readAt_ = start_;
    next_ = end_ = window_;
    windowAt_ = start_;
}

void BlockFileStream::close()
{
    if (!saved_)
        return;
    readAt_ = savedAt_;
    saved_ = false;
}

bool BlockFileStream::Fill()
{
    // Must come before end_ is reset: the old window's size is what moves windowAt_ on. After a
    // failed fill the window is empty, so trying again adds nothing.
    windowAt_ += end_ - window_;
    next_ = end_ = window_;
    if (limited_ && windowAt_ >= start_ + length)
        return false;
    int count = kWindowBytes;
    // With start_ 1000 and length 300 the fills ask for 256 bytes, then 44, and the third finds
    // the limit at 1300.
    if (limited_ && windowAt_ + kWindowBytes > start_ + length)
        count = int(start_ + length - windowAt_);
    const int got = blocks_->Read(readAt_, window_, count);
    if (got <= 0)
        return false;
    readAt_ += got;
    end_ = window_ + got;
    return true;
}

void BlockFileStream::setPos(Goffset pos, int dir)
{
    if (dir >= 0) {
        readAt_ = windowAt_ = pos;
    } else {
        // From the end of the file.
        const Goffset size = blocks_->Size();
        // pos counts back from the end here; one larger than the file lands on offset 0.
        readAt_ = windowAt_ = size - std::min(pos, size);
    }
    next_ = end_ = window_;
}

void BlockFileStream::moveStart(Goffset delta)
{
    start_ += delta;
    next_ = end_ = window_;
    readAt_ = windowAt_ = start_;
}

int BlockFileStream::getChars(int count, unsigned char* to)
{
    int done = 0;
    while (done < count) {
        if (next_ >= end_) {
            // A large read goes from the blocks straight to the caller, whole windows of it
            // at once: the read position then moves as window fills would have moved it,
            // which a close gives back to.
            if (count - done >= kWindowBytes) {
                // With the window used up, a request for 1000 bytes reads 768 directly; the other
                // 232 come from a fill, which leaves up to 24 for the next read.
                const int whole = (count - done) / kWindowBytes * kWindowBytes;
                const int got = ReadDirect(whole, reinterpret_cast<char*>(to) + done);
                if (got <= 0)
                    break;
                done += got;
                continue;
            }
            if (!Fill())
                break;
        }
        const int take = std::min(int(end_ - next_), count - done);
        std::memcpy(to + done, next_, size_t(take));
        next_ += take;
        done += take;
    }
    return done;
}

// Call only with the window used up: unread bytes in it would be skipped. Both offsets advance by
// what was read while the window stays empty, so getPos remains right.
int BlockFileStream::ReadDirect(int count, char* to)
{
    windowAt_ += end_ - window_;
    next_ = end_ = window_;
    if (limited_) {
        if (windowAt_ >= start_ + length)
            return 0;
        count = int(std::min<Goffset>(count, start_ + length - windowAt_));
    }
    const int got = blocks_->Read(readAt_, to, count);
    if (got <= 0)
        return got;
    readAt_ += got;
    windowAt_ += got;
    return got;
}

}  // namespace platform::pdf
