// The rsmp set's resampling along lines: rows scaled to their own width and
// offset, textured spans stepped in 16.16 fixed point, the drivers that walk a
// trapezoid and hand each row to a span routine, and flat trapezoid fills.

#include "pixelprocs/Memo.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"
#include "pixelprocs/Rsmp.h"
#include "pixelprocs/RsmpShared.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace pixelprocs::rsmp {

namespace {

// Double to 64-bit integer, truncated, saturating instead of overflowing.
int64_t TruncToInt64(double v)
{
    // NaN is the one value unequal to itself. Converting it to an integer is undefined, so it is
    // mapped to 0 first.
    if (!(v == v))
        return 0;
    // The constant is 2^63, one more than the largest int64_t. That maximum has no exact double,
    // so the test is against 2^63 with >=, and whatever passes it fits the cast below.
    if (v >= 9.2233720368547758e18)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
    return int64_t(v);
}

// ---- mapped rows

template <class T>
T FilterAt(const T* row, int64_t base, const int16_t* w, int16_t taps)
{
    // Weights are signed with 14 fraction bits, so 16384 stands for 1.0. Starting at 8192, half a
    // unit, rounds the shift: a flat run of 200 under weights summing to 16384 gives (200 * 16384
    // + 8192) >> 14 = 200. Negative weights can push the sum below zero or above 255, which the
    // clamp catches.
    if constexpr (sizeof(T) == 1) {
        int32_t a = 8192;
        for (int16_t t = 0; t < taps; ++t)
            a += int32_t(row[base + t]) * w[t];
        return Clamp8(a >> 14);
    } else if constexpr (sizeof(T) == 2) {
        // A single product of a 16-bit sample and a weight fits 32 bits, but a sum of several may
        // not, hence the 64-bit accumulator.
        int64_t a = 8192;
        for (int16_t t = 0; t < taps; ++t)
            a += int32_t(row[base + t]) * int32_t(w[t]);
        return Clamp16(a >> 14);
    } else {
        // Floats need no rounding and are not clamped, so overshoot survives. The final factor is
        // 1/16384, which undoes the weight scale once for the whole sum.
        float a = 0.0f;
        for (int16_t t = 0; t < taps; ++t)
            a += float(w[t]) * row[base + t];
        return a * 6.103515625e-5f;
    }
}

// Walks each output row through its source row in 32.32 fixed point. Widths and offsets are in
// 1/256 pixel: with srcWidth 100 and width 51200 (200 pixels), q is 8388608 and step is 2^31, half
// a source sample per output pixel. An offset of 2560 then starts at -5 samples, so output pixel
// 10 meets source sample 0.
template <class T>
void ResampleRowsMapped(const T* src, T* dst, int32_t rows, int32_t srcWidth, int32_t outWidth, const int32_t* offsets,
                        const int32_t* widths, int32_t srcStride, int32_t dstStride, uint8_t nearest, int16_t taps,
                        const int16_t* weights)
{
    if (rows < 1 || outWidth < 1)
        return;
    const int64_t ss = SampleStride<T>(srcStride), ds = SampleStride<T>(dstStride);
    // The filter starts at i + 1 - halfTaps: 4 taps give 2 and cover i - 1 to i + 2, while 3 taps
    // cover i - 1 to i + 1.
    const int64_t halfTaps = (int64_t(taps) + 1) / 2;
    const int64_t phaseRow = taps > 0 ? taps : 0;
    for (int32_t r = 0; r < rows; ++r) {
        const T* in = src + r * ss;
        T* out = dst + r * ds;
        // The fill samples lie in the row's margin, the third one before the first sample and the
        // third one after the last. They are read on every row, so that padding must exist even
        // when the row is never sampled past its ends.
        const T left = in[-3], right = in[int64_t(srcWidth) + 2];
        const int32_t w = widths[r];
        // A zero width would divide by zero below; the row is filled with its left margin sample
        // instead.
        if (w == 0) {
            for (int32_t k = 0; k < outWidth; ++k)
                out[k] = left;
            continue;
        }
        const double q = double(srcWidth) * 4294967296.0 / double(w);
        const uint64_t step = uint64_t(TruncToInt64(256.0 * q));
        // The nearest mode starts half a sample later so that dropping the fraction rounds.
        // Unsigned arithmetic lets the start and the steps wrap without signed overflow.
        const uint64_t start = nearest ? uint64_t(int64_t(1) << 31) - uint64_t(TruncToInt64(q * offsets[r]))
                                       : uint64_t(TruncToInt64(-(q * offsets[r])));
        uint64_t pos = start;
        for (int32_t k = 0; k < outWidth; ++k, pos += step) {
            // The signed shift rounds down, so a position of -0.5 becomes index -1, not 0.
            const int64_t i = int64_t(pos) >> 32;
            if (i < -2) {
                out[k] = left;
            } else if (i > int64_t(srcWidth) + 2) {
                out[k] = right;
            } else if (nearest) {
                out[k] = in[i];
            } else {
                // The top 7 bits of the fraction pick one of 128 weight rows, each taps long, so
                // the table holds 128 * taps entries. A fraction of one half picks row 64.
                const uint32_t phase = uint32_t(pos) >> 25;
                out[k] = FilterAt(in, i + 1 - halfTaps, weights + phase * phaseRow, taps);
            }
        }
    }
}

void ResampleRowsMapped8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t srcWidth, int32_t outWidth,
                         const int32_t* offsets, const int32_t* widths, int32_t srcStride, int32_t dstStride,
                         uint8_t nearest, int16_t taps, const int16_t* weights)
{
    ResampleRowsMapped(src, dst, rows, srcWidth, outWidth, offsets, widths, srcStride, dstStride, nearest, taps,
                       weights);
}

void ResampleRowsMapped16(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t srcWidth, int32_t outWidth,
                          const int32_t* offsets, const int32_t* widths, int32_t srcStride, int32_t dstStride,
                          uint8_t nearest, int16_t taps, const int16_t* weights)
{
    ResampleRowsMapped(src, dst, rows, srcWidth, outWidth, offsets, widths, srcStride, dstStride, nearest, taps,
                       weights);
}

void ResampleRowsMapped32f(const float* src, float* dst, int32_t rows, int32_t srcWidth, int32_t outWidth,
                           const int32_t* offsets, const int32_t* widths, int32_t srcStride, int32_t dstStride,
                           uint8_t nearest, int16_t taps, const int16_t* weights)
{
    ResampleRowsMapped(src, dst, rows, srcWidth, outWidth, offsets, widths, srcStride, dstStride, nearest, taps,
                       weights);
}

// ---- spans

// Fixed-point stepping drifts, so no run is stepped further than this; longer
// spans are halved and each half starts from a freshly computed position.
constexpr int32_t kSpanStepLimit = 250;

// Maps 0..255 onto 0..32768 with rounding: 255 gives (65535 + 1) >> 1 = 32768, 128 gives 16448 and
// 0 stays 0.
struct Convert8To16 {
    uint16_t operator()(uint8_t s) const { return uint16_t((uint32_t(s) * 257 + 1) >> 1); }
};
// The reverse scale, rounded: 32768 gives 255 and 16384 gives 128. The result is not clamped, so
// samples must keep to the 32768 maximum.
struct Convert16To8 {
    uint8_t operator()(uint16_t s) const { return uint8_t((uint32_t(s) * 255 + 16384) >> 15); }
};
struct Copy {
    template <class T>
    T operator()(T s) const
    {
        return s;
    }
};

// Reads the source sample under each position without interpolation, with u as column and v as
// row. The unclipped form never touches bounds and tests nothing, so its caller must know that the
// whole span lies in the source. The clipped form reads height from bounds[0] and width from
// bounds[1].
template <class S, class D, bool kClipped, class Convert>
void SampleSpan(float u, float v, float du, float dv, const void* srcAny, void* dstAny, const int32_t* bounds,
                int32_t count, int32_t srcStride)
{
    auto* dst = static_cast<D*>(dstAny);
    // A count of 600 becomes four runs of 150: the first half recurses, and the loop goes on with
    // the rest from a position computed in float rather than from the accumulated 16.16 steps.
    while (count > kSpanStepLimit) {
        const int32_t h = count >> 1;
        SampleSpan<S, D, kClipped, Convert>(u, v, du, dv, srcAny, dst, bounds, h, srcStride);
        dst += h;
        const float hf = float(h);
        const float stepU = hf * du, stepV = hf * dv;
        u = u + stepU;
        v = v + stepV;
        count -= h;
    }
    if (count < 1)
        return;
    const auto* src = static_cast<const S*>(srcAny);
    const int64_t ss = SampleStride<S>(srcStride);
    // Flooring, not truncating, matters left of and above the source: -0.25 must land in column -1
    // to count as outside. With 16 integer bits, rows and columns above 32767 cannot be addressed.
    int32_t U = FloorToInt32Clamped(double(u) * 65536.0), V = FloorToInt32Clamped(double(v) * 65536.0);
    const int32_t dU = FloorToInt32Clamped(double(du) * 65536.0), dV = FloorToInt32Clamped(double(dv) * 65536.0);
    const Convert convert;
    const int32_t height = kClipped ? bounds[0] : 0, width = kClipped ? bounds[1] : 0;
    bool entered = false;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t row = V >> 16, col = U >> 16;
        if constexpr (kClipped) {
            const bool inside = row >= 0 && row < height && col >= 0 && col < width;
            // Only one run is written: from the first inside position to the next outside one.
            if (!inside && entered)
                return;
            // Positions before the first inside one are skipped and their destination samples keep
            // their old values.
            entered = inside;
        }
        if (!kClipped || entered)
            dst[k] = D(convert(src[int64_t(row) * ss + col]));
        // Stepping through unsigned wraps instead of overflowing a signed integer; the step after
        // the last sample may go out of range without being used.
        U = int32_t(uint32_t(U) + uint32_t(dU));
        V = int32_t(uint32_t(V) + uint32_t(dV));
    }
}

// ---- trapezoids

int32_t CeilColumn(double x)
{
    return FloorToInt32Clamped(std::ceil(x));
}

// One row's work for a span routine: the source position at the centre of column x0, the change
// per column, and a count that is at least 1 when PlanRow returns true.
struct SpanPlan {
    float u, v, du, dv;
    int32_t x0, count;
};

// The covered columns of one row and the source position of the first one;
// false when the row covers no column.
bool PlanRow(const TrapezoidEdge& a, const TrapezoidEdge& b, int32_t lastColumn, SpanPlan& plan)
{
    // The edges may come in either order and may cross between rows, so left and right are decided
    // anew here without swapping the caller's edges.
    const TrapezoidEdge& l = b.x < a.x ? b : a;
    const TrapezoidEdge& r = b.x < a.x ? a : b;
    // A column is covered when its centre lies between the edges. Edges at 2.3 and 5.7 give
    // ceil(1.8) = 2 and floor(5.2) = 5, so columns 2 to 5. The left end is held at column 0 and
    // the right end at lastColumn, which is itself included.
    const int32_t x0 = l.x > 0.5f ? CeilColumn(double(l.x) - 0.5) : 0;
    const int32_t x1 = std::min(FloorToInt32Clamped(double(r.x) - 0.5), lastColumn);
    if (x0 > x1)
        return false;
    const float width = r.x - l.x;
    // Edges that coincide still cover one column when they sit exactly on its centre. The factor 1
    // only avoids dividing by zero, as d is then 0 and no step is used.
    const float inv = width == 0.0f ? 1.0f : 1.0f / width;
    // Distance from the left edge to the first covered centre, 0.2 in the example above. When the
    // edge lies at -10 and x0 was held at 0, d is 10.5, so the source position skips the hidden
    // columns too.
    const float d = (float(x0) + 0.5f) - l.x;
    plan.du = (r.u - l.u) * inv;
    plan.dv = (r.v - l.v) * inv;
    const float offU = plan.du * d, offV = plan.dv * d;
    plan.u = l.u + offU;
    plan.v = l.v + offV;
    plan.x0 = x0;
    plan.count = int32_t(int64_t(x1) - x0 + 1);
    return true;
}

// Moves an edge down one row in place.
void AdvanceEdge(TrapezoidEdge& e)
{
    e.x += e.dx;
    e.u += e.du;
    e.v += e.dv;
}

// Expects dstRow at column 0 of the first row, dstStride in bytes, and pixelShift as the log2 of
// the destination pixel size. Both edges are the caller's own and end up advanced by rows steps;
// they also advance past rows that cover nothing, or later rows would be misplaced.
void MapTrapezoid(SampleSpanFn span, const void* src, uint8_t* dstRow, const int32_t* bounds, TrapezoidEdge* first,
                  TrapezoidEdge* second, int32_t lastColumn, int32_t rows, int32_t srcStride, int32_t dstStride,
                  int32_t pixelShift)
{
    for (int32_t r = 0; r < rows; ++r, dstRow += dstStride) {
        SpanPlan p;
        if (PlanRow(*first, *second, lastColumn, p))
            span(p.u, p.v, p.du, p.dv, src, dstRow + (int64_t(p.x0) << pixelShift), bounds, p.count, srcStride);
        AdvanceEdge(*first);
        AdvanceEdge(*second);
    }
}

// The unchecked span is only trusted when both ends keep a sample of margin.
SampleSpanFn ChooseSpan(const SpanPlan& p, const int32_t* bounds, SampleSpanFn unclipped, SampleSpanFn clipped)
{
    const float height = float(bounds[0]), width = float(bounds[1]);
    const float last = float(p.count - 1);
    const float stepU = last * p.du, stepV = last * p.dv;
    const float u0 = p.u, v0 = p.v, u1 = p.u + stepU, v1 = p.v + stepV;
    // Both ends beyond the same side means that the straight line between them misses the source,
    // so a null routine tells the caller to skip the row.
    if ((v0 < 0 && v1 < 0) || (v0 >= height && v1 >= height) || (u0 < 0 && u1 < 0) || (u0 >= width && u1 >= width))
        return nullptr;
    auto inside = [&](float u, float v) { return u >= 0 && u < width && v >= 0 && v < height; };
    if (!inside(u0, v0) || !inside(u1, v1))
        return clipped;
    // Flooring a step to 16.16 loses less than 1/65536 of a sample, under 0.004 over a 250-step
    // run, so fixed-point positions can differ slightly from the float ends tested here. For width
    // 100, u must stay within 1 to 99.
    auto margin = [&](float u, float v) { return u >= 1 && u <= width - 1 && v >= 1 && v <= height - 1; };
    return margin(u0, v0) && margin(u1, v1) ? unclipped : clipped;
}

// Works like MapTrapezoid but picks the span routine row by row, so bounds is read even for rows
// that end up unclipped. Both routines must take the same sample types.
void MapTrapezoidChecked(SampleSpanFn unclipped, SampleSpanFn clipped, const void* src, uint8_t* dstRow,
                         const int32_t* bounds, TrapezoidEdge* first, TrapezoidEdge* second, int32_t lastColumn,
                         int32_t rows, int32_t srcStride, int32_t dstStride, int32_t pixelShift)
{
    for (int32_t r = 0; r < rows; ++r, dstRow += dstStride) {
        SpanPlan p;
        if (PlanRow(*first, *second, lastColumn, p)) {
            if (SampleSpanFn span = ChooseSpan(p, bounds, unclipped, clipped))
                span(p.u, p.v, p.du, p.dv, src, dstRow + (int64_t(p.x0) << pixelShift), bounds, p.count, srcStride);
        }
        AdvanceEdge(*first);
        AdvanceEdge(*second);
    }
}

// Picks the memo fill by sample size. A float goes through its bit pattern, so the fill writes
// that exact value rather than a converted integer.
template <class T>
void FillRun(T* at, int32_t count, T value)
{
    if constexpr (sizeof(T) == 1) {
        Routine(memo::kFillBytesSlot)(at, count, value);
    } else if constexpr (sizeof(T) == 2) {
        Routine(memo::kFill16Slot)(at, count, value);
    } else {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        Routine(memo::kFill32Slot)(reinterpret_cast<uint32_t*>(at), count, bits);
    }
}

// Fills with one value between two edges, using the same pixel-centre rule as PlanRow. dst
// addresses the sample at row clip[0], column clip[1], and clip[3] is the last column included.
// clip[2] is not read, so the caller must limit firstRow and rows to the clip vertically.
template <class T>
void FillTrapezoid(double x1, double dx1, double x2, double dx2, T* dst, const int32_t* clip, T value, int32_t rows,
                   int32_t dstStride, int32_t firstRow)
{
    const int32_t top = clip[0], left = clip[1], right = clip[3];
    const int64_t ds = SampleStride<T>(dstStride);
    int64_t row = firstRow;
    for (int32_t r = 0; r < rows; ++r, ++row) {
        // When the edges cross, positions and slopes swap together, so each edge keeps its own
        // direction on the following rows.
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(dx1, dx2);
        }
        // Positions accumulate in double, but coverage is decided on the value rounded to float.
        const float xl = float(x1), xr = float(x2);
        const int32_t c0 = double(xl) - 0.5 > left ? CeilColumn(double(xl) - 0.5) : left;
        const int32_t c1 = std::min(FloorToInt32Clamped(double(xr) - 0.5), right);
        if (c0 <= c1)
            FillRun(dst + (row - top) * ds + (int64_t(c0) - left), int32_t(int64_t(c1) - c0 + 1), value);
        x1 += dx1;
        x2 += dx2;
    }
}

}  // namespace

// Enters this set's line routines in the kRsmp table, from which callers fetch them by slot. Each
// sample pairing has an unclipped and a clipped span with the same signature, as
// MapTrapezoidChecked requires of the two it is given.
void FillRsmpSpanSlots()
{
    FillSlots(kRsmp, {
                         {kResampleRowsMapped8Slot, &ResampleRowsMapped8},
                         {kResampleRowsMapped16Slot, &ResampleRowsMapped16},
                         {kResampleRowsMapped32fSlot, &ResampleRowsMapped32f},
                         {kSampleSpan8Slot, &SampleSpan<uint8_t, uint8_t, false, Copy>},
                         {kSampleSpanClipped8Slot, &SampleSpan<uint8_t, uint8_t, true, Copy>},
                         {kSampleSpan8To16Slot, &SampleSpan<uint8_t, uint16_t, false, Convert8To16>},
                         {kSampleSpanClipped8To16Slot, &SampleSpan<uint8_t, uint16_t, true, Convert8To16>},
                         {kSampleSpan16To8Slot, &SampleSpan<uint16_t, uint8_t, false, Convert16To8>},
                         {kSampleSpanClipped16To8Slot, &SampleSpan<uint16_t, uint8_t, true, Convert16To8>},
                         {kSampleSpan16Slot, &SampleSpan<uint16_t, uint16_t, false, Copy>},
                         {kSampleSpanClipped16Slot, &SampleSpan<uint16_t, uint16_t, true, Copy>},
                         {kSampleSpan32fSlot, &SampleSpan<float, float, false, Copy>},
                         {kSampleSpanClipped32fSlot, &SampleSpan<float, float, true, Copy>},
                         {kMapTrapezoidSlot, &MapTrapezoid},
                         {kMapTrapezoidCheckedSlot, &MapTrapezoidChecked},
                         {kFillTrapezoid8Slot, &FillTrapezoid<uint8_t>},
                         {kFillTrapezoid16Slot, &FillTrapezoid<uint16_t>},
                         {kFillTrapezoid32fSlot, &FillTrapezoid<float>},
                     });
}

}  // namespace pixelprocs::rsmp
