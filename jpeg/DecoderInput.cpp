// The decoder's input: buffered over the caller's reader, or in place over data in memory.
#include <cstring>

#include "jpeg/DecoderCore.h"

namespace PVJPEG::impl {

template <class T>
Buffer<T> AllocateBuffer(uint64_t count)
{
    const uint64_t bytes = count * sizeof(T);
    if (count == 0 || bytes / sizeof(T) != count || bytes > (uint64_t{1} << 40))
        return nullptr;
    const uint64_t rounded = (bytes + 63) & ~uint64_t{63};
    void* p = std::aligned_alloc(64, rounded);
    if (!p)
        return nullptr;
    std::memset(p, 0, rounded);
    return Buffer<T>(static_cast<T*>(p));
}

template Buffer<uint8_t> AllocateBuffer<uint8_t>(uint64_t);
template Buffer<int16_t> AllocateBuffer<int16_t>(uint64_t);
template Buffer<uint16_t> AllocateBuffer<uint16_t>(uint64_t);
template Buffer<uint32_t> AllocateBuffer<uint32_t>(uint64_t);

InputBuffer::InputBuffer(const PVJPEGReader& reader) : reader_(reader)
{
    // Three spare bytes past the capacity keep a look past the last byte harmless.
    storage_ = AllocateBuffer<uint8_t>(kCapacity + 3);
    base_ = storage_.get();
    cursor_ = end_ = base_;
}

InputBuffer::InputBuffer(const uint8_t* bytes, uint32_t length) : more_(false), inPlace_(true)
{
    static constexpr uint8_t kNone[1] = {0};
    cursor_ = bytes ? bytes : kNone;
    end_ = bytes ? bytes + length : kNone;
}

bool InputBuffer::Ensure(uint32_t n)
{
    uint32_t kept = Buffered();
    // Data in place answers as the buffer would: never more than kCapacity bytes at once.
    if (kept >= n)
        return n <= kCapacity || !inPlace_;
    if (!more_ || n > kCapacity || !reader_.readProc)
        return false;
    std::memmove(base_, cursor_, kept);
    kept += Fetch(base_ + kept, kCapacity - kept);
    cursor_ = base_;
    end_ = base_ + kept;
    more_ = kept >= n;
    return more_;
}

// Readers may hand out less than asked, so keep asking until all wanted bytes are in or the
// reader has nothing more. A reader that reports more than it was asked for, or nothing while
// claiming more, must not make us overrun or spin.
uint32_t InputBuffer::Fetch(uint8_t* to, uint32_t wanted)
{
    uint32_t got = 0;
    while (got < wanted) {
        uint32_t actual = 0;
        const bool more = reader_.readProc(reader_.refcon, to + got, wanted - got, &actual);
        if (actual > wanted - got)
            actual = wanted - got;
        got += actual;
        if (!more || actual == 0)
            break;
    }
    return got;
}

bool InputBuffer::Read(uint8_t* destination, uint32_t n)
{
    const uint32_t buffered = Buffered();
    if (buffered >= n) {
        std::memcpy(destination, cursor_, n);
        cursor_ += n;
        return true;
    }
    std::memcpy(destination, cursor_, buffered);
    if (inPlace_) {
        cursor_ = end_;
        return false;
    }
    cursor_ = end_ = base_;
    uint32_t done = buffered;
    if (more_ && reader_.readProc)
        done += Fetch(destination + done, n - done);
    if (done < n)
        more_ = false;
    return done == n;
}

void InputBuffer::Skip(uint32_t n)
{
    const uint32_t buffered = Buffered();
    if (buffered >= n) {
        cursor_ += n;
        return;
    }
    if (inPlace_) {
        cursor_ = end_;
        return;
    }
    cursor_ = end_ = base_;
    if (!more_)
        return;
    // A skip past the end of the data ends the input.
    if (!reader_.skipProc || !reader_.skipProc(reader_.refcon, n - buffered))
        more_ = false;
}

}  // namespace PVJPEG::impl
