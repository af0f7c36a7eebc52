// The memo set's channel interleaving and byte-order changes.

#include "pixelprocs/Memo.h"

#include "pixelprocs/Registry.h"

#include <algorithm>

namespace pixelprocs::memo {

namespace {

// Interleaved 8-bit rows start on whole pixels; wider samples count whole samples.
template <class T>
int64_t PixelStep(int32_t stride)
{
    // Clearing the two low bits rounds down for negative strides as well: 7 becomes 4 and -5
    // becomes -8.
    if constexpr (sizeof(T) == 1)
        return stride & ~3;
    else
        return stride / int32_t(sizeof(T)) - ((stride % int32_t(sizeof(T)) < 0) ? 1 : 0);
}

// Differs from PixelStep for bytes alone, where the stride is used as it is. For wider samples the
// subtraction turns truncation toward zero into rounding down: -5 bytes of 16-bit samples divide
// to -2 with remainder -1, giving -3. The int32_t cast matters, since dividing by an unsigned size
// would turn a negative stride into a huge number.
template <class T>
int64_t PlaneStep(int32_t stride)
{
    return sizeof(T) == 1 ? stride : stride / int32_t(sizeof(T)) - ((stride % int32_t(sizeof(T)) < 0) ? 1 : 0);
}

// Writes pixels of four samples. Three planes go to samples 1..3, as first is 4 - 3 = 1, and
// sample 0 becomes zero; four planes start at sample 0.
template <class T, int Planes>
void Interleave(const T* const* planes, T* dst, int32_t rows, int32_t cols, int32_t planeStride, int32_t pixelStride)
{
    const int64_t ps = PlaneStep<T>(planeStride), xs = PixelStep<T>(pixelStride);
    const int first = 4 - Planes;
    for (int32_t r = 0; r < rows; ++r) {
        T* out = dst + r * xs;
        for (int32_t c = 0; c < cols; ++c) {
            if (Planes == 3)
                out[4 * c] = T(0);
            for (int k = 0; k < Planes; ++k)
                out[4 * c + first + k] = planes[k][r * ps + c];
        }
    }
}

// The inverse of Interleave; with three planes, sample 0 is skipped and its value does not reach
// the output. Strides come in source, destination order, so pixelStride precedes planeStride here
// but follows it in Interleave. Both are int32_t, so a swap would compile unnoticed.
template <class T, int Planes>
void Deinterleave(const T* src, T* const* planes, int32_t rows, int32_t cols, int32_t pixelStride, int32_t planeStride)
{
    const int64_t ps = PlaneStep<T>(planeStride), xs = PixelStep<T>(pixelStride);
    const int first = 4 - Planes;
    for (int32_t r = 0; r < rows; ++r) {
        const T* in = src + r * xs;
        for (int32_t c = 0; c < cols; ++c)
            for (int k = 0; k < Planes; ++k)
                planes[k][r * ps + c] = in[4 * c + first + k];
    }
}

// Gathers the separate pointers into the array that Interleave indexes by plane number.
template <class T>
void Interleave3(const T* p0, const T* p1, const T* p2, T* dst, int32_t rows, int32_t cols, int32_t planeStride,
                 int32_t pixelStride)
{
    const T* planes[3] = {p0, p1, p2};
    Interleave<T, 3>(planes, dst, rows, cols, planeStride, pixelStride);
}

template <class T>
void Interleave4(const T* p0, const T* p1, const T* p2, const T* p3, T* dst, int32_t rows, int32_t cols,
                 int32_t planeStride, int32_t pixelStride)
{
    const T* planes[4] = {p0, p1, p2, p3};
    Interleave<T, 4>(planes, dst, rows, cols, planeStride, pixelStride);
}

template <class T>
void Deinterleave3(const T* src, T* p0, T* p1, T* p2, int32_t rows, int32_t cols, int32_t pixelStride,
                   int32_t planeStride)
{
    T* planes[3] = {p0, p1, p2};
    Deinterleave<T, 3>(src, planes, rows, cols, pixelStride, planeStride);
}

template <class T>
void Deinterleave4(const T* src, T* p0, T* p1, T* p2, T* p3, int32_t rows, int32_t cols, int32_t pixelStride,
                   int32_t planeStride)
{
    T* planes[4] = {p0, p1, p2, p3};
    Deinterleave<T, 4>(src, planes, rows, cols, pixelStride, planeStride);
}

// Reverses each run of Unit bytes in place; count is in units, not bytes. With Unit 3 the middle
// byte stays put, so 1 2 3 becomes 3 2 1. Working bytewise, it asks for no alignment.
template <int Unit>
void SwapBytes(void* data, int32_t count)
{
    auto* p = static_cast<uint8_t*>(data);
    // The index widens to 64 bits before the multiplication, since count * Unit can exceed the
    // int32_t range.
    for (int32_t i = 0; i < count; ++i)
        std::reverse(p + int64_t(i) * Unit, p + int64_t(i + 1) * Unit);
}

// Reverses each four-byte pixel in place, but puts 255 where the old first byte would land: 10 20
// 30 40 becomes 40 30 20 255.
void ReverseToOpaque32(void* data, int32_t count)
{
    auto* p = static_cast<uint8_t*>(data);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* px = p + int64_t(i) * 4;
        // Read before writing, because storing px[1] would destroy the value that px[2] needs.
        const uint8_t b0 = px[0], b1 = px[1], b2 = px[2], b3 = px[3];
        px[0] = b3, px[1] = b2, px[2] = b1, px[3] = 255;
        (void)b0;
    }
}

// Copies pixels and sets their fourth byte to 255. From 10 20 30 40, Reverse gives 40 30 20 255
// and the plain form 10 20 30 255.
template <bool Reverse>
void OpaqueRect32(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride)
{
    // Rounds both strides down to whole pixels, as PixelStep does for bytes.
    const int64_t ss = int64_t(srcStride >> 2) * 4, ds = int64_t(dstStride >> 2) * 4;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            const uint8_t* in = src + r * ss + int64_t(c) * 4;
            uint8_t* out = dst + r * ds + int64_t(c) * 4;
            // Loading the whole pixel first lets src and dst be the same rectangle with the same
            // stride.
            const uint8_t b0 = in[0], b1 = in[1], b2 = in[2], b3 = in[3];
            if (Reverse)
                out[0] = b3, out[1] = b2, out[2] = b1;
            else
                out[0] = b0, out[1] = b1, out[2] = b2;
            out[3] = 255;
        }
}

}  // namespace

void FillMemoInterleaveSlots()
{
    FillSlots(kMemo, {
                         {kInterleave3To4_8Slot, &Interleave3<uint8_t>},
                         {kInterleave4_8Slot, &Interleave4<uint8_t>},
                         {kDeinterleave4To3_8Slot, &Deinterleave3<uint8_t>},
                         {kDeinterleave4_8Slot, &Deinterleave4<uint8_t>},
                         {kSwapBytes16Slot, &SwapBytes<2>},
                         {kSwapBytes24Slot, &SwapBytes<3>},
                         {kSwapBytes32Slot, &SwapBytes<4>},
                         {kInterleave3To4_16Slot, &Interleave3<uint16_t>},
                         {kDeinterleave4To3_16Slot, &Deinterleave3<uint16_t>},
                         {kInterleave4_16Slot, &Interleave4<uint16_t>},
                         {kDeinterleave4_16Slot, &Deinterleave4<uint16_t>},
                         {kSwapBytes64Slot, &SwapBytes<8>},
                         {kInterleave3To4_32fSlot, &Interleave3<float>},
                         {kDeinterleave4To3_32fSlot, &Deinterleave3<float>},
                         {kDeinterleave4_32fSlot, &Deinterleave4<float>},
                         {kReverseToOpaque32Slot, &ReverseToOpaque32},
                         {kReverseToOpaqueRect32Slot, &OpaqueRect32<true>},
                         {kSetOpaqueRect32Slot, &OpaqueRect32<false>},
                     });
}

}  // namespace pixelprocs::memo
