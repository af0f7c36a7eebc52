/*
 * Collects small writes in a buffer and hands them to the caller's procedure in larger pieces.
 * PutBytes copies whatever fits and asks MakeRoom for more, which enlarges the buffer before it
 * resorts to flushing. WriteDirect leaves buffered bytes where they are, so callers must flush
 * first to keep the order.
 */
#include "jpeg/EncoderStream.h"

#include <algorithm>
#include <cstring>

namespace PVJPEG {

JPEGOutputStream::JPEGOutputStream(void* refcon, EncoderWriteProc writeProc, EncoderDoneProc doneProc)
    : refcon_(refcon), writeProc_(writeProc), doneProc_(doneProc), buffer_(new uint8_t[kInitialCapacity])
{
}

void JPEGOutputStream::MakeRoom(uint32_t room)
{
    if (capacity_ - fill_ >= room)
        return;
    if (capacity_ < kCapacity) {
        uint32_t capacity = capacity_;
        // A full 8192-byte buffer asked for 1 byte doubles once to 16384 and flushes nothing.
        while (capacity < kCapacity && capacity - fill_ < room)
            capacity *= 2;
        std::unique_ptr<uint8_t[]> larger(new uint8_t[capacity]);
        std::memcpy(larger.get(), buffer_.get(), fill_);
        buffer_ = std::move(larger);
        capacity_ = capacity;
    }
    if (capacity_ - fill_ < room)
        Flush();
}

bool JPEGOutputStream::Flush()
{
    bool ok = true;
    if (fill_ && writeProc_)
        ok = writeProc_(refcon_, buffer_.get(), fill_, &ignoredActual_);
    // Emptied whatever the procedure answered, so failed bytes are not sent again.
    fill_ = 0;
    return ok;
}

bool JPEGOutputStream::WriteDirect(const void* bytes, uint32_t count)
{
    if (!writeProc_ || count == 0)
        return true;
    return writeProc_(refcon_, bytes, count, &ignoredActual_);
}

void JPEGOutputStream::PutBytes(const uint8_t* bytes, uint32_t count)
{
    while (count) {
        if (fill_ == capacity_)
            MakeRoom(1);
        uint32_t n = std::min(count, capacity_ - fill_);
        std::memcpy(buffer_.get() + fill_, bytes, n);
        fill_ += n;
        bytes += n;
        count -= n;
    }
}

}  // namespace PVJPEG
