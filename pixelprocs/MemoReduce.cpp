// The memo set's block reductions for previews: box and weighted averages over
// factor x factor blocks, and 4 x 4 reductions weighted by a leading alpha byte.

#include "pixelprocs/Memo.h"

#include "pixelprocs/Conv.h"
#include "pixelprocs/Registry.h"

#include <cstring>

namespace pixelprocs::memo {

namespace {

// Shrinks 8-bit images by averaging square blocks, with results in 8-bit, 16-bit or float.
// ReduceBlocks sums samples, weights and their products over a block and leaves division and
// scaling to a small result function per output type; the weighted variants pass a second plane,
// the plain ones null. ReduceAlpha stands apart: it reads pixels led by an alpha byte, weights the
// colours by it and writes a packed run of pixels. Both keep whole-number sums until the block is
// complete, so rounding is left to the output functions.
uint8_t At(const PlaneDesc& p, int64_t r, int64_t c)
{
    return static_cast<const uint8_t*>(p.data)[r * p.rowBytes + c * p.colBytes];
}

template <class Out>
void Put(const PlaneDesc& dst, int64_t r, int64_t c, Out v)
{
    // 16-bit and float destinations count their distances in samples.
    const int64_t rowStep = sizeof(Out) == 1 ? dst.rowBytes : dst.rowBytes / int32_t(sizeof(Out));
    const int64_t colStep = sizeof(Out) == 1 ? dst.colBytes : dst.colBytes / int32_t(sizeof(Out));
    static_cast<Out*>(dst.data)[r * rowStep + c * colStep] = v;
}

// Factor 1 is a plain copy or conversion of the source.
template <class Out>
void CopyOrConvert(const PlaneDesc& src, const PlaneDesc& dst)
{
    // The size comes from src here, while the block loop in ReduceBlocks follows dst.
    const auto* in = static_cast<const uint8_t*>(src.data);
    if constexpr (sizeof(Out) == 1)
        Routine(kCopyRectStep8Slot)(in, static_cast<uint8_t*>(dst.data), src.rows, src.cols, src.rowBytes, dst.rowBytes,
                                    src.colBytes, dst.colBytes);
    else if constexpr (sizeof(Out) == 2)
        Routine(conv::kConvert8To16StridedSlot)(in, static_cast<uint16_t*>(dst.data), src.rows, src.cols, src.rowBytes,
                                                dst.rowBytes, src.colBytes, dst.colBytes);
    else
        Routine(conv::kConvert8To32fStridedSlot)(in, static_cast<float*>(dst.data), src.rows, src.cols, src.rowBytes,
                                                 dst.rowBytes, src.colBytes, dst.colBytes);
}

// result(S, SW, W, n) for each block; weight may be null.
template <class Out, class Result>
void ReduceBlocks(const PlaneDesc* src, const PlaneDesc* weight, const PlaneDesc* dst, uint8_t factor, Result result)
{
    if (factor == 0)
        return;  // no block size to divide by
    // Weights play no part at factor 1: a sample of weight 0 is still copied, while in larger
    // blocks a zero weight sum gives 0.
    if (factor == 1) {
        CopyOrConvert<Out>(*src, *dst);
        return;
    }
    const int32_t n = factor;
    // dst sets the number of blocks, so src, and weight if given, must hold n times as many rows
    // and columns.
    for (int32_t r = 0; r < dst->rows; ++r)
        for (int32_t c = 0; c < dst->cols; ++c) {
            // 32 bits are enough because factor fits in a byte: at 255 the largest sw is 65025 *
            // 65025 = 4228250625, just below 2^32.
            uint32_t s = 0, w = 0, sw = 0;
            for (int32_t i = 0; i < n; ++i)
                for (int32_t j = 0; j < n; ++j) {
                    const uint32_t v = At(*src, int64_t(r) * n + i, int64_t(c) * n + j);
                    s += v;
                    if (weight) {
                        const uint32_t x = At(*weight, int64_t(r) * n + i, int64_t(c) * n + j);
                        w += x;
                        sw += v * x;
                    }
                }
            Put<Out>(*dst, r, c, result(s, sw, w, uint32_t(n)));
        }
}

// Adding n * n / 2 rounds to nearest. The branch for 4 gives the same values with a shift, as n *
// n is 16.
void ReduceBlock8(const PlaneDesc* src, const PlaneDesc* dst, uint8_t factor)
{
    ReduceBlocks<uint8_t>(src, nullptr, dst, factor, [](uint32_t s, uint32_t, uint32_t, uint32_t n) {
        return uint8_t(n == 4 ? (s + 8) >> 4 : (s + n * n / 2) / (n * n));
    });
}

// Scales 0..255 to 0..32768. For n = 4 the factor is 32768 / 16 = 2048: sixteen samples of 255
// give 4080 * 2048 / 255 = 32768.
void ReduceBlock8To16(const PlaneDesc* src, const PlaneDesc* dst, uint8_t factor)
{
    ReduceBlocks<uint16_t>(src, nullptr, dst, factor, [](uint32_t s, uint32_t, uint32_t, uint32_t n) {
        return uint16_t(n == 4 ? (s * 2048 + 127) / 255 : (s * 32768 + 255 * n * n / 2) / (255 * n * n));
    });
}

// 4080 is 16 * 255, the largest sum of a 4 x 4 block, so a full-scale block gives 1.0.
void ReduceBlock8To32f(const PlaneDesc* src, const PlaneDesc* dst, uint8_t factor)
{
    ReduceBlocks<float>(src, nullptr, dst, factor, [](uint32_t s, uint32_t, uint32_t, uint32_t n) {
        return n == 4 ? float(s / 4080.0) : float(s) / float(255 * n * n);
    });
}

// The mean is sw / w, with w / 2 added for rounding. If just two samples have weight, 200 with 255
// and 100 with 85, the result is (59500 + 170) / 340 = 175. A block with no weight gives 0 instead
// of dividing by zero.
void ReduceBlockWeighted8(const PlaneDesc* src, const PlaneDesc* weight, const PlaneDesc* dst, uint8_t factor)
{
    ReduceBlocks<uint8_t>(src, weight, dst, factor, [](uint32_t, uint32_t sw, uint32_t w, uint32_t) {
        return uint8_t(w == 0 ? 0 : (sw + w / 2) / w);
    });
}

void ReduceBlockWeighted8To16(const PlaneDesc* src, const PlaneDesc* weight, const PlaneDesc* dst, uint8_t factor)
{
    ReduceBlocks<uint16_t>(src, weight, dst, factor, [](uint32_t, uint32_t sw, uint32_t w, uint32_t n) {
        if (w == 0)
            return uint16_t(0);
        // Takes the mean in 256ths and then scales it by 128 / 255, so a mean of 255 becomes
        // 32768. Other factors use 16ths and 2048, a coarser mean; there sw * 16 can pass 2^32,
        // hence the 64-bit product.
        if (n == 4)
            return uint16_t(((uint64_t(sw) * 256 + w / 2) / w * 128 + 127) / 255);
        return uint16_t(((uint64_t(sw) * 16 + w / 2) / w * 2048 + 127) / 255);
    });
}

void ReduceBlockWeighted8To32f(const PlaneDesc* src, const PlaneDesc* weight, const PlaneDesc* dst, uint8_t factor)
{
    ReduceBlocks<float>(src, weight, dst, factor, [](uint32_t, uint32_t sw, uint32_t w, uint32_t) {
        return w == 0 ? 0.0f : float(sw) / float(w * 255);
    });
}

// Output pixels are alpha followed by Colours samples, back to back with no row stride, so dst
// needs room for (rows / 4) * (cols / 4) * (1 + Colours) samples. Rows and columns beyond the last
// full block of 4 are dropped: a 10 x 9 source gives 2 x 2 pixels.
template <class Out, int Colours, class Alpha, class Colour>
void ReduceAlpha(const PlaneDesc* src, void* dst, Alpha alphaOut, Colour colourOut)
{
    Out* out = static_cast<Out*>(dst);
    for (int32_t br = 0; br < src->rows / 4; ++br)
        for (int32_t bc = 0; bc < src->cols / 4; ++bc) {
            uint32_t a = 0, c[Colours] = {};
            for (int32_t i = 0; i < 4; ++i)
                for (int32_t j = 0; j < 4; ++j) {
                    const uint8_t* px = static_cast<const uint8_t*>(src->data) + int64_t(4 * br + i) * src->rowBytes +
                                        int64_t(4 * bc + j) * src->colBytes;
                    a += px[0];
                    // Weighting by alpha keeps the colours of fully transparent pixels out of the
                    // result; colourOut later divides by the alpha sum.
                    for (int k = 0; k < Colours; ++k)
                        c[k] += uint32_t(px[0]) * px[1 + k];
                }
            *out++ = alphaOut(a);
            for (int k = 0; k < Colours; ++k)
                *out++ = colourOut(c[k], a);
        }
}

// An alpha sum of 7 or less rounds to 0. Testing the rounded value also catches a = 0, which would
// otherwise be a divisor.
template <int Colours>
void ReduceAlphaTo8(const PlaneDesc* src, void* dst)
{
    ReduceAlpha<uint8_t, Colours>(
        src, dst, [](uint32_t a) { return uint8_t((a + 8) >> 4); },
        // A pixel whose reduced alpha is 0 is 0 throughout.
        [](uint32_t c, uint32_t a) { return ((a + 8) >> 4) == 0 ? uint8_t(0) : uint8_t((c + a / 2) / a); });
}

// Tests the sum itself, since a = 1 already gives an alpha of (2048 + 127) / 255 = 8. The colour
// mean is rounded to 0..255 before scaling, so the 16-bit colours take at most 256 distinct
// values.
template <int Colours>
void ReduceAlphaTo16(const PlaneDesc* src, void* dst)
{
    ReduceAlpha<uint16_t, Colours>(
        src, dst, [](uint32_t a) { return uint16_t((a * 2048 + 127) / 255); },
        [](uint32_t c, uint32_t a) { return a == 0 ? uint16_t(0) : uint16_t(((c + a / 2) / a * 32768 + 127) / 255); });
}

// Divides once, by a * 255, so colours keep the fractions that ReduceAlphaTo16 rounds away.
template <int Colours>
void ReduceAlphaTo32f(const PlaneDesc* src, void* dst)
{
    ReduceAlpha<float, Colours>(
        src, dst, [](uint32_t a) { return float(a) / 4080.0f; },
        [](uint32_t c, uint32_t a) { return a == 0 ? 0.0f : float(c) / float(a * 255); });
}

}  // namespace

void FillMemoReductionsSlots()
{
    FillSlots(kMemo, {
                         {kReduceAlpha3To8Slot, &ReduceAlphaTo8<3>},
                         {kReduceAlpha4To8Slot, &ReduceAlphaTo8<4>},
                         {kReduceBlockWeighted8Slot, &ReduceBlockWeighted8},
                         {kReduceBlock8Slot, &ReduceBlock8},
                         {kReduceBlock8To16Slot, &ReduceBlock8To16},
                         {kReduceBlockWeighted8To16Slot, &ReduceBlockWeighted8To16},
                         {kReduceAlpha3To16Slot, &ReduceAlphaTo16<3>},
                         {kReduceAlpha4To16Slot, &ReduceAlphaTo16<4>},
                         {kReduceBlock8To32fSlot, &ReduceBlock8To32f},
                         {kReduceBlockWeighted8To32fSlot, &ReduceBlockWeighted8To32f},
                         {kReduceAlpha3To32fSlot, &ReduceAlphaTo32f<3>},
                         {kReduceAlpha4To32fSlot, &ReduceAlphaTo32f<4>},
                     });
}

}  // namespace pixelprocs::memo
