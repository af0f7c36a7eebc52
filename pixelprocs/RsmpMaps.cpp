// The rsmp set's resampling without weight tables: nearest neighbour through
// index arrays, reduction by whole blocks, and sampling at fixed-point
// coordinates, nearest or interpolated, clamped or clipped to the bounds.

#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"
#include "pixelprocs/Rsmp.h"
#include "pixelprocs/blnd/BlendShared.h"

#include <algorithm>

namespace pixelprocs::rsmp {

namespace {

// ---- nearest neighbour

template <class T>
void ResampleNearest(const T* src, T* dst, int32_t rows, int32_t cols, int32_t rowOrigin, int32_t colOrigin,
                     const int32_t* rowIndex, const int32_t* colIndex, int32_t srcStride, int32_t dstStride)
{
    if (rows < 1 || cols < 1)
        return;
    // The strides are added to typed pointers below, so ss and ds have to count samples of T and
    // not bytes.
    const int64_t ss = SampleStride<T>(srcStride), ds = SampleStride<T>(dstStride);
    auto copyBytes = Routine(memo::kCopyBytesSlot);
    // Source indexes are not tested against any bounds here, so the index arrays must name only
    // readable rows and columns.
    for (int32_t r = 0; r < rows; ++r) {
        T* out = dst + r * ds;
        // A row that maps to the same source row as the one before is a copy of it.
        if (r > 0 && rowIndex[r] == rowIndex[r - 1]) {
            // The copy reads the output row just finished, so rows must be produced top to bottom.
            // With rowIndex 4, 4, 4, 5, row 0 is sampled, rows 1 and 2 are each copied from the
            // row above, and row 3 is sampled again.
            copyBytes(out - ds, out, int32_t(int64_t(cols) * int64_t(sizeof(T))));
            continue;
        }
        // The index arrays hold absolute coordinates while src points at the origin: rowIndex 12
        // with rowOrigin 10 reads the row two strides below src. The columns are shifted the same
        // way, in 64 bits.
        const T* in = src + (int64_t(rowIndex[r]) - rowOrigin) * ss;
        for (int32_t c = 0; c < cols; ++c)
            out[c] = in[int64_t(colIndex[c]) - colOrigin];
    }
}

void ResampleNearest8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t rowOrigin,
                      int32_t colOrigin, const int32_t* rowIndex, const int32_t* colIndex, int32_t srcStride,
                      int32_t dstStride)
{
    ResampleNearest(src, dst, rows, cols, rowOrigin, colOrigin, rowIndex, colIndex, srcStride, dstStride);
}

void ResampleNearest16(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t rowOrigin,
                       int32_t colOrigin, const int32_t* rowIndex, const int32_t* colIndex, int32_t srcStride,
                       int32_t dstStride)
{
    ResampleNearest(src, dst, rows, cols, rowOrigin, colOrigin, rowIndex, colIndex, srcStride, dstStride);
}

void ResampleNearest32f(const float* src, float* dst, int32_t rows, int32_t cols, int32_t rowOrigin, int32_t colOrigin,
                        const int32_t* rowIndex, const int32_t* colIndex, int32_t srcStride, int32_t dstStride)
{
    ResampleNearest(src, dst, rows, cols, rowOrigin, colOrigin, rowIndex, colIndex, srcStride, dstStride);
}

void ResampleNearestBitmap(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t rowOrigin,
                           int32_t colOrigin, int32_t srcBitOffset, int32_t dstBitOffset, const int32_t* rowIndex,
                           const int32_t* colIndex, int32_t srcStride, int32_t dstStride)
{
    if (rows < 1 || cols < 1)
        return;
    // Repeated source rows are resampled bit by bit here and not copied, because a row may start
    // and end inside a byte shared with other pixels.
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* in = RowAt(src, int64_t(rowIndex[r]) - rowOrigin, srcStride);
        uint8_t* out = RowAt(dst, r, dstStride);
        for (int32_t c = 0; c < cols; ++c) {
            // Bits are numbered from the most significant end of each byte. Column 13 with
            // colOrigin 10 and srcBitOffset 6 gives bit 9, which is byte 1, mask 0x40.
            const int64_t sbit = int64_t(colIndex[c]) - colOrigin + srcBitOffset;
            const int64_t dbit = int64_t(dstBitOffset) + c;
            const uint8_t dmask = uint8_t(0x80u >> (dbit & 7));
            // Only the one addressed destination bit is set or cleared, so bits before
            // dstBitOffset and after the last column keep their values.
            if (in[sbit >> 3] & (0x80u >> (sbit & 7)))
                out[dbit >> 3] |= dmask;
            else
                out[dbit >> 3] &= uint8_t(~dmask);
        }
    }
}

// ---- blocks

void BlockAverage8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcRowStep, int32_t srcColStep,
                   int32_t dstRowStep, int32_t dstColStep, int32_t blockWidth, int32_t blockHeight)
{
    // An empty block has no average; writing nothing beats dividing by zero.
    if (rows < 1 || cols < 1 || blockWidth < 1 || blockHeight < 1)
        return;
    // The area and the sum are 64-bit, so the product of two large block sides and the total over
    // such a block do not wrap.
    const uint64_t area = uint64_t(blockWidth) * uint64_t(blockHeight);
    for (int32_t r = 0; r < rows; ++r) {
        // Blocks lie edge to edge, so the source must hold rows * blockHeight rows and cols *
        // blockWidth columns. With blockHeight 3, output row 2 averages source rows 6 to 8.
        const uint8_t* blockRow = src + int64_t(r) * blockHeight * srcRowStep;
        uint8_t* out = dst + int64_t(r) * dstRowStep;
        for (int32_t c = 0; c < cols; ++c) {
            const uint8_t* block = blockRow + int64_t(c) * blockWidth * srcColStep;
            uint64_t sum = 0;
            for (int32_t y = 0; y < blockHeight; ++y)
                for (int32_t x = 0; x < blockWidth; ++x)
                    sum += block[int64_t(y) * srcRowStep + int64_t(x) * srcColStep];
            // Adding half the area rounds to nearest, with halves going up: a 2x2 block summing to
            // 6 gives (6 + 2) / 4 = 2, and one summing to 5 gives 1. A block of all 255 still
            // yields 255, so the cast loses nothing.
            out[int64_t(c) * dstColStep] = uint8_t((sum + area / 2) / area);
        }
    }
}

// ---- coordinate maps

// One coordinate moved to the sample grid: index k and 8-bit fraction f, or
// nothing when it falls outside and the routine skips such outputs.
struct GridPoint {
    // Counted from lo, not from zero, so src must address the sample at lo.
    int64_t k;
    // Ranges from 0 to 255 and weighs the sample after k. Zero means that sample is not needed.
    int32_t f;
};

// Returns false and leaves out untouched when the coordinate is outside and clamp is off. The
// callers make sure that hi > lo; otherwise top would be negative and std::clamp would get a
// reversed range.
template <class C>
bool ToGrid(C coord, int32_t lo, int32_t hi, bool interpolate, bool clamp, GridPoint& out)
{
    // The bias takes off lo plus a half when picking the nearest sample, or 1/512 when
    // interpolating. With lo 0, coordinate 2.75 is 180224: nearest gives 147456, so k is 2;
    // interpolating gives 180096, so k is 2 and f is 191.
    const int64_t bias = int64_t(lo) * 65536 + (interpolate ? 128 : 32768);
    int64_t q;
    // Both forms subtract as unsigned, since signed overflow would be undefined, and cast back so
    // that a coordinate below the range shows up as a negative q.
    if constexpr (sizeof(C) == 4)
        q = int32_t(uint32_t(coord) - uint32_t(bias));  // 32-bit coordinates shift in 32 bits
    else
        q = int64_t(uint64_t(coord) - uint64_t(bias));
    // The range ends exactly on the last sample, so k reaches hi - lo - 1 only with a zero
    // fraction. The interpolating callers rely on this to stay off the sample past the end.
    const int64_t top = (int64_t(hi) - lo - 1) * 65536;
    if (q < 0 || q > top) {
        if (!clamp)
            return false;
        // A clamped coordinate lands on the first or last sample with fraction 0, so it takes that
        // sample unblended.
        q = std::clamp<int64_t>(q, 0, top);
    }
    out.k = q >> 16;
    // Only the upper 8 of the 16 fraction bits are kept.
    out.f = int32_t((q >> 8) & 255);
    return true;
}

// a moved toward b by the 8-bit fraction f.
template <class T>
T Toward(T a, T b, int32_t f)
{
    // The wider form divides by 255, so f = 255 gives exactly b, and the division drops the
    // remainder toward a: from 1000 to 2000 at f = 128 gives 1501, and from 2000 to 1000 gives
    // 1499. For 16-bit samples the product stays well inside int32_t.
    if constexpr (sizeof(T) == 1)
        return T(blnd::Lerp8(a, b, f));
    else
        return T(int32_t(a) + (int32_t(b) - int32_t(a)) * f / 255);
}

// Shared body of the one-axis routines. Each output has its own coordinate, so coords holds outer
// * inner entries, and each outer step moves to its own source line. Channels of a pixel are
// adjacent samples, while the steps lead from pixel to pixel.
template <class C, class T>
void RemapAxis(const C* coords, const T* src, T* dst, int32_t outer, int32_t inner, int32_t channels,
               int32_t srcOuterStep, int32_t srcAxisStride, int32_t dstOuterStep, int32_t dstInnerStep, int32_t lo,
               int32_t hi, int16_t interpolate, bool clamp)
{
    // With no sample between the bounds there is nothing to clamp to.
    if (outer < 1 || inner < 1 || channels < 1 || hi <= lo)
        return;
    const int64_t so = SampleStride<T>(srcOuterStep), sa = SampleStride<T>(srcAxisStride);
    const int64_t dout = SampleStride<T>(dstOuterStep), din = SampleStride<T>(dstInnerStep);
    const bool lerp = interpolate != 0;
    for (int32_t o = 0; o < outer; ++o) {
        const T* line = src + o * so;
        for (int32_t i = 0; i < inner; ++i) {
            GridPoint g;
            // The coordinate is consumed even when the output is skipped, which keeps coords in
            // step with the outputs. A skipped pixel keeps what dst already held.
            if (!ToGrid(*coords++, lo, hi, lerp, clamp, g))
                continue;
            const T* s0 = line + g.k * sa;
            T* out = dst + o * dout + i * din;
            // The fraction test is more than a shortcut: on the last sample f is 0, and reading
            // s0[sa + ch] there would go beyond hi.
            for (int32_t ch = 0; ch < channels; ++ch)
                out[ch] = (lerp && g.f != 0) ? Toward(s0[ch], s0[sa + ch], g.f) : s0[ch];
        }
    }
}

// Two-axis counterpart of RemapAxis. The source position comes wholly from the pair, so src does
// not advance with the outer loop.
template <class C, class T>
void Remap2D(const C* pairs, const T* src, T* dst, int32_t outer, int32_t inner, int32_t channels, int32_t firstStride,
             int32_t secondStride, int32_t dstOuterStep, int32_t dstInnerStep, int32_t firstLo, int32_t firstHi,
             int32_t secondLo, int32_t secondHi, int16_t interpolate, bool clamp)
{
    // Both ranges must hold at least one sample, because ToGrid needs hi > lo on each axis.
    if (outer < 1 || inner < 1 || channels < 1 || firstHi <= firstLo || secondHi <= secondLo)
        return;
    const int64_t s1 = SampleStride<T>(firstStride), s2 = SampleStride<T>(secondStride);
    const int64_t dout = SampleStride<T>(dstOuterStep), din = SampleStride<T>(dstInnerStep);
    const bool lerp = interpolate != 0;
    for (int32_t o = 0; o < outer; ++o) {
        for (int32_t i = 0; i < inner; ++i) {
            // The declarators are evaluated left to right, so the first-axis coordinate comes
            // first in each pair. Both are read before any test, so a skipped pixel still uses up
            // its pair.
            const C c1 = *pairs++, c2 = *pairs++;
            GridPoint g1, g2;
            // Both coordinates are tested; either outside skips the pixel.
            const bool in1 = ToGrid(c1, firstLo, firstHi, lerp, clamp, g1);
            const bool in2 = ToGrid(c2, secondLo, secondHi, lerp, clamp, g2);
            if (!in1 || !in2)
                continue;
            const T* a = src + g1.k * s1 + g2.k * s2;
            T* out = dst + o * dout + i * din;
            for (int32_t ch = 0; ch < channels; ++ch) {
                // Nearest mode has to be tested by itself, because ToGrid leaves a nonzero
                // fraction there too: coordinate 2.75 leaves f = 64, which must not cause
                // blending.
                if (!lerp) {
                    out[ch] = a[ch];
                    continue;
                }
                T top = a[ch];
                // Blending runs along the second axis first, then along the first. Each step
                // rounds to T, so swapping the axes could change results.
                if (g2.f != 0)
                    top = Toward(top, a[s2 + ch], g2.f);
                // With no first-axis fraction the neighbouring line is not touched; at the upper
                // bound it lies outside the range.
                if (g1.f == 0) {
                    out[ch] = top;
                    continue;
                }
                T bottom = a[s1 + ch];
                if (g2.f != 0)
                    bottom = Toward(bottom, a[s1 + s2 + ch], g2.f);
                // For 16-bit samples 100, 200 on one line and 300, 400 on the next, with both
                // fractions 128, top is 150, bottom is 350 and the result is 250.
                out[ch] = Toward(top, bottom, g1.f);
            }
        }
    }
}

// The slot types have no clamp argument, so separate wrappers fix it. With clamping every output
// is written, provided the bounds are not empty.
void RemapAxisClamped8(const int32_t* coords, const uint8_t* src, uint8_t* dst, int32_t outer, int32_t inner,
                       int32_t srcOuterStep, int32_t srcAxisStride, int32_t dstOuterStep, int32_t dstInnerStep,
                       int32_t lo, int32_t hi, int16_t interpolate)
{
    RemapAxis(coords, src, dst, outer, inner, 1, srcOuterStep, srcAxisStride, dstOuterStep, dstInnerStep, lo, hi,
              interpolate, true);
}

// Same signature as the clamped form but a different effect on dst: outputs with outside
// coordinates are left alone, so the caller must have put any background there beforehand.
void RemapAxisClipped8(const int32_t* coords, const uint8_t* src, uint8_t* dst, int32_t outer, int32_t inner,
                       int32_t srcOuterStep, int32_t srcAxisStride, int32_t dstOuterStep, int32_t dstInnerStep,
                       int32_t lo, int32_t hi, int16_t interpolate)
{
    RemapAxis(coords, src, dst, outer, inner, 1, srcOuterStep, srcAxisStride, dstOuterStep, dstInnerStep, lo, hi,
              interpolate, false);
}

void Remap2DClamped8(const int32_t* pairs, const uint8_t* src, uint8_t* dst, int32_t outer, int32_t inner,
                     int32_t firstStride, int32_t secondStride, int32_t dstOuterStep, int32_t dstInnerStep,
                     int32_t firstLo, int32_t firstHi, int32_t secondLo, int32_t secondHi, int16_t interpolate)
{
    Remap2D(pairs, src, dst, outer, inner, 1, firstStride, secondStride, dstOuterStep, dstInnerStep, firstLo, firstHi,
            secondLo, secondHi, interpolate, true);
}

void Remap2DClipped8(const int32_t* pairs, const uint8_t* src, uint8_t* dst, int32_t outer, int32_t inner,
                     int32_t firstStride, int32_t secondStride, int32_t dstOuterStep, int32_t dstInnerStep,
                     int32_t firstLo, int32_t firstHi, int32_t secondLo, int32_t secondHi, int16_t interpolate)
{
    Remap2D(pairs, src, dst, outer, inner, 1, firstStride, secondStride, dstOuterStep, dstInnerStep, firstLo, firstHi,
            secondLo, secondHi, interpolate, false);
}

// The forms with a channel count exist only as clipped ones. The coordinate type C picks 32-bit or
// 64-bit arithmetic in ToGrid.
template <class C, class T>
void RemapAxisChannels(const C* coords, const T* src, T* dst, int32_t outer, int32_t inner, int32_t channels,
                       int32_t srcOuterStep, int32_t srcAxisStride, int32_t dstOuterStep, int32_t dstInnerStep,
                       int32_t lo, int32_t hi, int16_t interpolate)
{
    RemapAxis(coords, src, dst, outer, inner, channels, srcOuterStep, srcAxisStride, dstOuterStep, dstInnerStep, lo, hi,
              interpolate, false);
}

template <class C, class T>
void Remap2DChannels(const C* pairs, const T* src, T* dst, int32_t outer, int32_t inner, int32_t channels,
                     int32_t firstStride, int32_t secondStride, int32_t dstOuterStep, int32_t dstInnerStep,
                     int32_t firstLo, int32_t firstHi, int32_t secondLo, int32_t secondHi, int16_t interpolate)
{
    Remap2D(pairs, src, dst, outer, inner, channels, firstStride, secondStride, dstOuterStep, dstInnerStep, firstLo,
            firstHi, secondLo, secondHi, interpolate, false);
}

}  // namespace

// Each entry pairs a slot with a routine of that slot's function type. The channel routines are
// instantiated here, coordinate type first and sample type second, so a new combination needs both
// a slot and an entry in this list.
void FillRsmpMapSlots()
{
    FillSlots(kRsmp, {
                         {kResampleNearest8Slot, &ResampleNearest8},
                         {kResampleNearestBitmapSlot, &ResampleNearestBitmap},
                         {kRemapAxisClamped8Slot, &RemapAxisClamped8},
                         {kRemap2DClamped8Slot, &Remap2DClamped8},
                         {kRemapAxisClipped8Slot, &RemapAxisClipped8},
                         {kRemap2DClipped8Slot, &Remap2DClipped8},
                         {kResampleNearest16Slot, &ResampleNearest16},
                         {kRemapAxisChannels8Slot, &RemapAxisChannels<int32_t, uint8_t>},
                         {kRemap2DChannels8Slot, &Remap2DChannels<int32_t, uint8_t>},
                         {kRemapAxisChannelsWide8Slot, &RemapAxisChannels<int64_t, uint8_t>},
                         {kRemap2DChannelsWide8Slot, &Remap2DChannels<int64_t, uint8_t>},
                         {kRemapAxisChannelsWide16Slot, &RemapAxisChannels<int64_t, uint16_t>},
                         {kRemap2DChannelsWide16Slot, &Remap2DChannels<int64_t, uint16_t>},
                         {kBlockAverage8Slot, &BlockAverage8},
                         {kResampleNearest32fSlot, &ResampleNearest32f},
                     });
}

}  // namespace pixelprocs::rsmp
