// The decoder's input: buffered over the caller's reader, or in place over data in memory.
#include <cstring>

#include "jpeg/decoder_core.h"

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

InputBuffer::InputBuffer(const PVJPEGReader& reader) : fReader(reader)
{
    // Three spare bytes past the capacity keep a look past the last byte harmless.
    fStorage = AllocateBuffer<uint8_t>(kCapacity + 3);
    fBase = fStorage.get();
    fCursor = fEnd = fBase;
}

InputBuffer::InputBuffer(const uint8_t* bytes, uint32_t length) : fMore(false), fInPlace(true)
{
    static constexpr uint8_t kNone[1] = {0};
    fCursor = bytes ? bytes : kNone;
    fEnd = bytes ? bytes + length : kNone;
}

bool InputBuffer::Ensure(uint32_t n)
{
    uint32_t kept = Buffered();
    // Data in place answers as the buffer would: never more than kCapacity bytes at once.
    if (kept >= n)
        return n <= kCapacity || !fInPlace;
    if (!fMore || n > kCapacity || !fReader.readProc)
        return false;
    std::memmove(fBase, fCursor, kept);
    while (kept < kCapacity) {
        uint32_t actual = 0;
        const bool more = fReader.readProc(fReader.refcon, fBase + kept, kCapacity - kept, &actual);
        // A reader that reports more than it was asked for, or nothing while claiming more,
        // must not make us overrun or spin.
        if (actual > kCapacity - kept)
            actual = kCapacity - kept;
        kept += actual;
        if (!more || actual == 0)
            break;
    }
    fCursor = fBase;
    fEnd = fBase + kept;
    fMore = kept >= n;
    return fMore;
}

bool InputBuffer::Read(uint8_t* destination, uint32_t n)
{
    const uint32_t buffered = Buffered();
    if (buffered >= n) {
        std::memcpy(destination, fCursor, n);
        fCursor += n;
        return true;
    }
    std::memcpy(destination, fCursor, buffered);
    if (fInPlace) {
        fCursor = fEnd;
        return false;
    }
    fCursor = fEnd = fBase;
    uint32_t done = buffered;
    // Readers may hand out less than asked, so keep asking until the payload is complete or
    // the reader has nothing more.
    while (done < n && fMore && fReader.readProc) {
        uint32_t actual = 0;
        const bool more = fReader.readProc(fReader.refcon, destination + done, n - done, &actual);
        if (actual > n - done)
            actual = n - done;
        done += actual;
        if (!more || actual == 0)
            break;
    }
    if (done < n)
        fMore = false;
    return done == n;
}

void InputBuffer::Skip(uint32_t n)
{
    const uint32_t buffered = Buffered();
    if (buffered >= n) {
        fCursor += n;
        return;
    }
    if (fInPlace) {
        fCursor = fEnd;
        return;
    }
    fCursor = fEnd = fBase;
    if (!fMore)
        return;
    // A skip past the end of the data ends the input.
    if (!fReader.skipProc || !fReader.skipProc(fReader.refcon, n - buffered))
        fMore = false;
}

}  // namespace PVJPEG::impl
