// Decodes outside bytes through the PackBits decoders and the predictors of the
// file set. Every buffer is its own heap block of exactly the size the routine is
// told, so any read or write past one is caught; whatever decodes must encode and
// decode back to the same samples.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pixelprocs/File.h"
#include "pixelprocs/Registry.h"

using namespace pixelprocs;
using namespace pixelprocs::file;

namespace {

// An exact-size copy of the input on the heap.
std::unique_ptr<uint8_t[]> Exact(const uint8_t* data, size_t size)
{
    auto p = std::make_unique<uint8_t[]>(size ? size : 1);
    if (size)
        std::memcpy(p.get(), data, size);
    return p;
}

void CheckRoundTrip(const uint8_t* row, int32_t cols)
{
    uint32_t size = 0;
    Routine(kPackBitsRowSizes8Slot)(row, &size, 1, cols, 0);
    if (size > uint32_t(cols) + uint32_t(cols + 127) / 128)
        std::abort();
    auto packed = std::make_unique<uint8_t[]>(size);
    uint8_t* p = packed.get();
    Routine(kPackBitsEncodeRows8Slot)(row, &p, 1, cols, 0);
    if (p != packed.get() + size)
        std::abort();
    auto back = std::make_unique<uint8_t[]>(size_t(cols));
    if (!Routine(kPackBitsDecodeRow8Slot)(packed.get(), back.get(), int32_t(size), cols))
        std::abort();
    if (std::memcmp(back.get(), row, size_t(cols)) != 0)
        std::abort();
}

void Rows8(const uint8_t* data, size_t size, int32_t rows, int32_t cols)
{
    auto src = Exact(data, size);
    std::vector<const uint8_t*> starts(static_cast<size_t>(rows));
    // Rows start at evenly spread points of the input.
    for (int32_t r = 0; r < rows; ++r)
        starts[size_t(r)] = src.get() + (size ? size_t(r) * size / size_t(rows) : 0);
    auto dst = std::make_unique<uint8_t[]>(size_t(rows) * size_t(cols));
    if (size == 0)
        return;
    if (Routine(kPackBitsDecodeRows8Slot)(starts.data(), dst.get(), rows, cols, cols, src.get() + size - 1) && cols > 0)
        CheckRoundTrip(dst.get(), cols);
}

void Row8(const uint8_t* data, size_t size, int32_t cols)
{
    auto src = Exact(data, size);
    auto dst = std::make_unique<uint8_t[]>(size_t(cols ? cols : 1));
    if (Routine(kPackBitsDecodeRow8Slot)(src.get(), dst.get(), int32_t(size), cols) && cols > 0)
        CheckRoundTrip(dst.get(), cols);
}

void Units16(const uint8_t* data, size_t size, int16_t units)
{
    if (size == 0)
        return;
    auto src = Exact(data, size);
    auto dst = std::make_unique<uint8_t[]>(size_t(2 * units));
    const uint8_t* s = src.get();
    uint8_t* d = dst.get();
    Routine(kPackBitsDecode16Slot)(&s, &d, units, src.get() + size - 1);
    if (d > dst.get() + 2 * units || s > src.get() + size)
        std::abort();
}

void Predictors(const uint8_t* data, size_t size, int32_t width, int32_t channels, int32_t bytes)
{
    const size_t rowBytes = size_t(width) * size_t(channels) * size_t(bytes);
    const int32_t rows = int32_t(size / rowBytes);
    if (rows == 0)
        return;
    auto buf = Exact(data, size_t(rows) * rowBytes);
    auto scratch = std::make_unique<uint8_t[]>(rowBytes);
    Routine(kFloatPredictorDecodeSlot)(buf.get(), rows, width, channels, bytes, scratch.get());
    Routine(kFloatPredictorEncodeSlot)(buf.get(), rows, width, channels, bytes, scratch.get());
    if (std::memcmp(buf.get(), data, size_t(rows) * rowBytes) != 0)
        std::abort();
    Routine(kUndifferenceRows8Slot)(buf.get(), rows, int32_t(rowBytes) / channels, int16_t(channels));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    // Three bytes of shape, the rest is the encoded stream.
    const int32_t cols = (data[0] | ((data[1] & 3) << 8));
    const int32_t rows = 1 + (data[1] >> 2 & 7);
    const uint8_t mode = data[2];
    data += 3;
    size -= 3;
    switch (mode % 4) {
        case 0: Rows8(data, size, rows, cols); break;
        case 1: Row8(data, size, cols); break;
        case 2: Units16(data, size, int16_t(cols)); break;
        default: Predictors(data, size, 1 + cols % 16, 1 + rows % 4, 1 + (mode >> 2) % 8); break;
    }
    return 0;
}
