// The rsmp set: run averages and polyphase filters along rows and down columns.

#include "pixelprocs/Rsmp.h"

#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"
#include "pixelprocs/RsmpShared.h"

#include <algorithm>

namespace pixelprocs::rsmp {

namespace {

// One in 24-bit fixed point. Dividing it by n gives a truncated 1/n, and a product with it is
// brought back by a shift of 24. For 8-bit samples the rounded sum is at most 255.5 * n, so the
// product stays below 2^32.
constexpr uint32_t kReciprocalOne = 1u << 24;

// ---- run averages

// Rounded mean of an 8-bit run along a row: exact up to 8 samples, by the
// truncated reciprocal from 9 on (which may come out one low; that is the rule).
uint8_t RowRunMean8(uint32_t sum, uint32_t n)
{
    // Nine samples summing to 5 show the difference: exact division gives (5 + 4) / 9 = 1, while
    // the reciprocal path gives 9 * 1864135 = 16777215, one short of 2^24, and so 0. Both formulas
    // are part of the result; swapping one for the other changes output. n must not be 0, which
    // the callers ensure by skipping empty runs.
    if (n <= 8)
        return uint8_t((sum + n / 2) / n);
    return uint8_t(((sum + n / 2) * (kReciprocalOne / n)) >> 24);
}

// Rounds half up by exact division. The 32-bit sum has room for runs of up to 65536 full-scale
// samples.
uint16_t RunMean16(uint32_t sum, uint32_t n)
{
    return uint16_t((sum + n / 2) / n);
}

// Each run is summed in order as Sum, then finished into a sample.
template <class Sum, class T, class Finish>
void BoxAverageHorz(const T* src, T* dst, int32_t rows, int32_t count, const int32_t* runs, int32_t srcStride,
                    int32_t dstStride, Finish finish)
{
    if (rows < 1 || count < 1)
        return;
    // Strides arrive in bytes and are turned into samples, rounding down: 7 bytes become 3 samples
    // of 16 bits. Negative strides walk upwards.
    const int64_t ss = SampleStride<T>(srcStride), ds = SampleStride<T>(dstStride);
    for (int32_t r = 0; r < rows; ++r) {
        const T* in = src + r * ss;
        T* out = dst + r * ds;
        // Restarts on each row, because the same run list applies to all of them. Runs of 2, 0 and
        // 3 average samples 0-1 into out[0], leave out[1] alone and average samples 2-4 into
        // out[2].
        int64_t offset = 0;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t n = runs[k];
            // An empty run writes nothing and consumes nothing.
            if (n <= 0)
                continue;
            Sum sum = 0;
            for (int32_t i = 0; i < n; ++i)
                sum += in[offset + i];
            // Stored only after the whole run is read. With no empty runs k is never beyond
            // offset, so writing over the same row does not disturb samples still to be read.
            out[k] = finish(sum, n);
            offset += n;
        }
    }
}

void BoxAverageHorz8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t count, const int32_t* runs,
                     int32_t srcStride, int32_t dstStride)
{
    BoxAverageHorz<uint32_t>(src, dst, rows, count, runs, srcStride, dstStride,
                             [](uint32_t sum, int32_t n) { return RowRunMean8(sum, uint32_t(n)); });
}

void BoxAverageHorz16(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t count, const int32_t* runs,
                      int32_t srcStride, int32_t dstStride)
{
    BoxAverageHorz<uint32_t>(src, dst, rows, count, runs, srcStride, dstStride,
                             [](uint32_t sum, int32_t n) { return RunMean16(sum, uint32_t(n)); });
}

// Multiplies by the single-precision reciprocal instead of dividing, which can differ from sum / n
// in the last bit.
void BoxAverageHorz32f(const float* src, float* dst, int32_t rows, int32_t count, const int32_t* runs,
                       int32_t srcStride, int32_t dstStride)
{
    BoxAverageHorz<float>(src, dst, rows, count, runs, srcStride, dstStride,
                          [](float sum, int32_t n) { return sum * (1.0f / float(n)); });
}

// Down columns: output row r averages the next runs[r] source rows; an empty
// run leaves its output row unwritten and the source where it is. Columns are
// summed a chunk at a time, row after row, and stored once the chunk's sums are
// complete, so an output row may be the first row of its own run (in place).
constexpr int32_t kColumnChunk = 256;

// Start supplies the value each column's sum begins with for a run of n, which lets a caller build
// its rounding term in before any row is added; Finish turns the completed sum into a sample.
template <class Sum, class T, class Start, class Finish>
void BoxAverageVert(const T* src, T* dst, int32_t rows, int32_t count, const int32_t* runs, int32_t srcStride,
                    int32_t dstStride, Start start, Finish finish)
{
    if (rows < 1 || count < 1)
        return;
    const int64_t ss = SampleStride<T>(srcStride), ds = SampleStride<T>(dstStride);
    // Counts source rows used so far, separately from r. Runs of 2, 0 and 3 read rows 0-1 for
    // output row 0, skip output row 1 and read rows 2-4 for output row 2.
    int64_t srcRow = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t n = runs[r];
        if (n <= 0)
            continue;
        const T* in = src + srcRow * ss;
        T* out = dst + r * ds;
        // Working in chunks keeps the sums in a small fixed array while still reading along rows:
        // 600 columns go as 256, 256 and 88.
        for (int32_t c0 = 0; c0 < count; c0 += kColumnChunk) {
            const int32_t width = std::min(kColumnChunk, count - c0);
            Sum sums[kColumnChunk];
            std::fill(sums, sums + width, start(n));
            for (int32_t i = 0; i < n; ++i) {
                const T* row = in + i * ss + c0;
                for (int32_t k = 0; k < width; ++k)
                    sums[k] += row[k];
            }
            // Writes only this chunk's columns. When out is also a row of the current run, the
            // columns to its right still hold source samples for the next chunk.
            for (int32_t k = 0; k < width; ++k)
                out[c0 + k] = finish(sums[k], n);
        }
        srcRow += n;
    }
}

// Differs from the row version for runs up to 8: three samples summing to 2 give 1 along a row,
// but down a column (2 + 1) * 5592405 falls one short of 2^24 and gives 0. The start value n / 2
// is the rounding term.
void BoxAverageVert8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t count, const int32_t* runs,
                     int32_t srcStride, int32_t dstStride)
{
    // The reciprocal rule holds for every run length down columns.
    BoxAverageVert<uint32_t>(
        src, dst, rows, count, runs, srcStride, dstStride, [](int32_t n) { return uint32_t(n) / 2; },
        [](uint32_t sum, int32_t n) { return uint8_t((sum * (kReciprocalOne / uint32_t(n))) >> 24); });
}

void BoxAverageVert16(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t count, const int32_t* runs,
                      int32_t srcStride, int32_t dstStride)
{
    // The sums start at 0 because RunMean16 adds n / 2 itself; a start value like the 8-bit one
    // would round twice.
    BoxAverageVert<uint32_t>(
        src, dst, rows, count, runs, srcStride, dstStride, [](int32_t) { return uint32_t(0); },
        [](uint32_t sum, int32_t n) { return RunMean16(sum, uint32_t(n)); });
}

void BoxAverageVert32f(const float* src, float* dst, int32_t rows, int32_t count, const int32_t* runs,
                       int32_t srcStride, int32_t dstStride)
{
    // Samples are added in row order in single precision, then scaled by the
    // single-precision reciprocal.
    BoxAverageVert<float>(
        src, dst, rows, count, runs, srcStride, dstStride, [](int32_t) { return 0.0f; },
        [](float sum, int32_t n) { return sum * (1.0f / float(n)); });
}

// ---- polyphase filters

// First tap of an output at a start index; taps / 2 rounds toward zero.
int64_t FirstTap(int32_t start, int16_t taps)
{
    // Centres the taps on the gap between start and start + 1: start 10 with 4 taps covers samples
    // 9 to 12. Nothing here limits the range, so start 0 with 4 taps reads from -1 and the caller
    // must provide that sample. With no taps the result is start + 1.
    return int64_t(start) + 1 - taps / 2;
}

// One output sample: taps samples `step` apart from `at`, weighted by one phase row.
uint8_t Tap8(const uint8_t* at, int64_t step, const int16_t* w, int16_t taps)
{
    // Weights carry 14 fraction bits, so a total of 16384 keeps the level, and 8192 is the half
    // that rounds the shift. A sample of 200 at weight 16384 gives (3276800 + 8192) >> 14 = 200.
    // Negative weights can take the sum outside 0 to 255, hence the clamp.
    int32_t a = 8192;
    for (int16_t t = 0; t < taps; ++t)
        a += int32_t(at[t * step]) * w[t];
    return Clamp8(a >> 14);
}

// Same arithmetic as Tap8 with the length known at compile time. The step is ignored and taken as
// 1, so this fits only filtering along a row, and kTaps must equal the taps passed to FilterHorz,
// which spaces the weight rows.
template <int kTaps>
uint8_t TapFixed8(const uint8_t* at, int64_t, const int16_t* w, int16_t)
{
    int32_t a = 8192;
    for (int t = 0; t < kTaps; ++t)
        a += int32_t(at[t]) * w[t];
    return Clamp8(a >> 14);
}

uint16_t Tap16(const uint16_t* at, int64_t step, const int16_t* w, int16_t taps)
{
    // One product of 65535 and 32767 is 2147385345, just inside 32 bits, so a second could
    // overflow; the sum therefore needs 64 bits.
    int64_t a = 8192;
    for (int16_t t = 0; t < taps; ++t)
        a += int32_t(at[t * step]) * int32_t(w[t]);
    return Clamp16(a >> 14);
}

float Tap32f(const float* at, int64_t step, const int16_t* w, int16_t taps)
{
    float a = 0.0f;
    for (int16_t t = 0; t < taps; ++t)
        a += float(w[t]) * at[t * step];
    // The factor is exactly 1 / 16384, matching the integer shift by 14. Floats are neither
    // rounded nor clamped, so values outside the source range pass through.
    return a * 6.103515625e-5f;
}

// Weight rows lie end to end, taps entries each: phase 3 with 4 taps starts at entry 12. A
// negative count gives offset 0, and the tap loops then do not run.
const int16_t* PhaseRow(const int16_t* weights, uint8_t phase, int16_t taps)
{
    return weights + int64_t(phase) * (taps > 0 ? taps : 0);
}

// starts[j] and phases[j] belong to output column j and are reused for every row. Each output is
// stored before the next one's taps are read, so dst must not overlap source samples that later
// outputs still need.
template <class T, class Tap>
void FilterHorz(const T* src, T* dst, int32_t rows, int32_t count, const int32_t* starts, const uint8_t* phases,
                int32_t srcStride, int32_t dstStride, int16_t taps, const int16_t* weights, Tap tap)
{
    if (rows < 1 || count < 1)
        return;
    const int64_t ss = SampleStride<T>(srcStride), ds = SampleStride<T>(dstStride);
    for (int32_t r = 0; r < rows; ++r) {
        const T* in = src + r * ss;
        T* out = dst + r * ds;
        for (int32_t j = 0; j < count; ++j)
            out[j] = tap(in + FirstTap(starts[j], taps), 1, PhaseRow(weights, phases[j], taps), taps);
    }
}

// Down columns the taps are added row by row over a chunk of columns; each
// sample still takes its taps in order, so the float sums round as one by one.
template <class T, class Acc, class Finish>
void FilterVert(const T* src, T* dst, int32_t rows, int32_t count, const int32_t* starts, const uint8_t* phases,
                int32_t srcStride, int32_t dstStride, int16_t taps, const int16_t* weights, Acc start, Finish finish)
{
    if (rows < 1 || count < 1)
        return;
    const int64_t ss = SampleStride<T>(srcStride), ds = SampleStride<T>(dstStride);
    for (int32_t r = 0; r < rows; ++r) {
        // Here starts and phases are indexed by output row, so one weight row serves all its
        // columns.
        const T* in = src + FirstTap(starts[r], taps) * ss;
        const int16_t* w = PhaseRow(weights, phases[r], taps);
        T* out = dst + r * ds;
        for (int32_t c0 = 0; c0 < count; c0 += kColumnChunk) {
            const int32_t width = std::min(kColumnChunk, count - c0);
            Acc acc[kColumnChunk];
            std::fill(acc, acc + width, start);
            for (int16_t t = 0; t < taps; ++t) {
                const T* row = in + t * ss + c0;
                // Converted before multiplying so that the product is formed in Acc; for 16-bit
                // samples that means 64 bits.
                const Acc weight = Acc(w[t]);
                for (int32_t k = 0; k < width; ++k)
                    acc[k] += weight * Acc(row[k]);
            }
            for (int32_t k = 0; k < width; ++k)
                out[c0 + k] = finish(acc[k]);
        }
    }
}

void FilterHorz8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t count, const int32_t* starts,
                 const uint8_t* phases, int32_t srcStride, int32_t dstStride, int16_t taps, const int16_t* weights)
{
    if (taps == 0) {
        // No taps: the sample just after the start index is copied.
        FilterHorz(src, dst, rows, count, starts, phases, srcStride, dstStride, taps, weights,
                   [](const uint8_t* at, int64_t, const int16_t*, int16_t) { return *at; });
        return;
    }
    // The common tap counts get loops of fixed length.
    switch (taps) {
        // These cases give the same samples as Tap8 would; only the loop length is fixed.
        case 2:
            FilterHorz(src, dst, rows, count, starts, phases, srcStride, dstStride, taps, weights, TapFixed8<2>);
            return;
        case 4:
            FilterHorz(src, dst, rows, count, starts, phases, srcStride, dstStride, taps, weights, TapFixed8<4>);
            return;
        case 6:
            FilterHorz(src, dst, rows, count, starts, phases, srcStride, dstStride, taps, weights, TapFixed8<6>);
            return;
        case 8:
            FilterHorz(src, dst, rows, count, starts, phases, srcStride, dstStride, taps, weights, TapFixed8<8>);
            return;
        // Any other count, odd ones included: with 3 taps FirstTap returns start itself, so the
        // window is start to start + 2.
        default: FilterHorz(src, dst, rows, count, starts, phases, srcStride, dstStride, taps, weights, Tap8);
    }
}

void FilterVert8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t count, const int32_t* starts,
                 const uint8_t* phases, int32_t srcStride, int32_t dstStride, int16_t taps, const int16_t* weights)
{
    // Zero taps means a copy, as in FilterHorz8; in FilterVert the sums would keep their start
    // value and come out as 0.
    if (taps != 0) {
        FilterVert(src, dst, rows, count, starts, phases, srcStride, dstStride, taps, weights, int32_t(8192),
                   [](int32_t a) { return Clamp8(a >> 14); });
        return;
    }
    if (rows < 1 || count < 1)
        return;
    // Fetched once through the memo table, so a replaced copy routine is used for the whole pass.
    // count can serve as the byte length because samples are one byte wide.
    auto copyBytes = Routine(memo::kCopyBytesSlot);
    for (int32_t r = 0; r < rows; ++r)
        copyBytes(RowAt(src, int64_t(starts[r]) + 1, srcStride), RowAt(dst, r, dstStride), count);
}

void FilterHorz16(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t count, const int32_t* starts,
                  const uint8_t* phases, int32_t srcStride, int32_t dstStride, int16_t taps, const int16_t* weights)
{
    // Zero taps is not a special case at this depth: the start value 8192 shifts down to 0, so the
    // outputs become 0 instead of copies.
    FilterHorz(src, dst, rows, count, starts, phases, srcStride, dstStride, taps, weights, Tap16);
}

void FilterVert16(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t count, const int32_t* starts,
                  const uint8_t* phases, int32_t srcStride, int32_t dstStride, int16_t taps, const int16_t* weights)
{
    // The type of the start value picks the accumulator; a plain 8192 would make it int and lose
    // the 64-bit sums.
    FilterVert(src, dst, rows, count, starts, phases, srcStride, dstStride, taps, weights, int64_t(8192),
               [](int64_t a) { return Clamp16(a >> 14); });
}

void FilterHorz32f(const float* src, float* dst, int32_t rows, int32_t count, const int32_t* starts,
                   const uint8_t* phases, int32_t srcStride, int32_t dstStride, int16_t taps, const int16_t* weights)
{
    FilterHorz(src, dst, rows, count, starts, phases, srcStride, dstStride, taps, weights, Tap32f);
}

void FilterVert32f(const float* src, float* dst, int32_t rows, int32_t count, const int32_t* starts,
                   const uint8_t* phases, int32_t srcStride, int32_t dstStride, int16_t taps, const int16_t* weights)
{
    // The float start value makes both the sums and the products single precision, in the same tap
    // order as Tap32f.
    FilterVert(src, dst, rows, count, starts, phases, srcStride, dstStride, taps, weights, 0.0f,
               [](float a) { return a * 6.103515625e-5f; });
}

}  // namespace

// Claims only the averaging and filter slots plus one empty slot of rsmp's 46. The map and span
// fill functions share the table, so a slot listed here must not appear in theirs.
void FillRsmpPassSlots()
{
    FillSlots(kRsmp, {
                         {kBoxAverageHorz8Slot, &BoxAverageHorz8},
                         {kBoxAverageVert8Slot, &BoxAverageVert8},
                         {kEmpty4Slot, &ReturnNothing},
                         {kFilterHorz8Slot, &FilterHorz8},
                         {kFilterVert8Slot, &FilterVert8},
                         {kFilterHorz16Slot, &FilterHorz16},
                         {kFilterVert16Slot, &FilterVert16},
                         {kBoxAverageHorz16Slot, &BoxAverageHorz16},
                         {kBoxAverageVert16Slot, &BoxAverageVert16},
                         {kFilterHorz32fSlot, &FilterHorz32f},
                         {kFilterVert32fSlot, &FilterVert32f},
                         {kBoxAverageHorz32fSlot, &BoxAverageHorz32f},
                         {kBoxAverageVert32fSlot, &BoxAverageVert32f},
                     });
}

}  // namespace pixelprocs::rsmp
