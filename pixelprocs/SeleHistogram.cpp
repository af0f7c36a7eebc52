// Selection histograms and mask classification: counts of the pixels a
// selection covers, by channel, channel difference and luminosity.

#include "pixelprocs/Sele.h"

#include "pixelprocs/Memo.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/SeleSamples.h"

#include <algorithm>
#include <cstring>

namespace pixelprocs::sele {

namespace {

// Counts the pixels a mask lets through into histograms of 64-bit bins, and sorts masks into five
// classes. ForCounted walks the pixels and hands a row's byte offset and a column to a lambda,
// which reads its planes, turns the samples into bins and adds them with Add1. Counts are added to
// what a histogram already holds, so several areas can be gathered in one, and the caller has to
// clear it before the first. ClassifyMask stands apart and touches no histogram.
// FillSeleHistogramSlots enters the routines in the kSele table.
void Add1(uint32_t* histogram, int bin)
{
    uint32_t* w = histogram + 2 * bin;
    if (++w[0] == 0)
        ++w[1];
}

// A bin is two 32-bit words, low word first, which asks for no more than 4-byte alignment. A low
// word of 4294967295 plus a count of 1 becomes 0, with 1 carried into the high word.
void Add64(uint32_t* histogram, int bin, uint64_t count)
{
    uint32_t* w = histogram + 2 * bin;
    const uint64_t sum = (uint64_t(w[1]) << 32 | w[0]) + count;
    w[0] = uint32_t(sum);
    w[1] = uint32_t(sum >> 32);
}

// Walks the pixels that the mask lets through and hands their column offset
// and row pointers to `count`.
template <class T, class Count>
void ForCounted(const T* base, const uint8_t* mask, int32_t rows, int32_t cols, int32_t rowBytes, int32_t maskRowBytes,
                int16_t threshold, Count count)
{
    for (int32_t y = 0; y < rows; ++y) {
        // This one byte offset serves all sample planes of a call, so the channels and the
        // multiplier must share rowBytes. The mask has its own stride and one byte per pixel,
        // whatever T is.
        const int64_t offset = int64_t(y) * SampleRowBytes<T>(rowBytes);
        const uint8_t* m = mask ? mask + int64_t(y) * maskRowBytes : nullptr;
        for (int32_t x = 0; x < cols; ++x) {
            // A mask value equal to the threshold is left out: with 127, 128 is the first that
            // counts. Without a mask each pixel counts.
            if (m && int32_t(m[x]) <= threshold)
                continue;
            count(offset, x);
        }
    }
    (void)base;
}

template <class T>
int BinAt(const T* plane, int64_t offset, int32_t x)
{
    return SampleBin(At(plane, offset)[x]);
}

// Multiplies before binning, so the multiplier acts on the full sample and not on a value already
// reduced to a bin.
template <class T>
int PremulBinAt(const T* plane, const T* multiplier, int64_t offset, int32_t x)
{
    return SampleBin(Premultiply(At(plane, offset)[x], At(multiplier, offset)[x]));
}

// h holds six histograms, kHistogramWords words apart: the three channels, then their three
// pairwise differences.
void ColorBins(uint32_t* h, int c0, int c1, int c2)
{
    Add1(h, c0);
    Add1(h + kHistogramWords, c1);
    Add1(h + 2 * kHistogramWords, c2);
    // A difference of two bins lies in -255..255; adding 256 and halving brings it to 0..255, with
    // 128 for equal channels. Bins 10 and 250 give (10 - 250 + 256) >> 1 = 8.
    Add1(h + 3 * kHistogramWords, (c0 - c1 + 256) >> 1);
    Add1(h + 4 * kHistogramWords, (c1 - c2 + 256) >> 1);
    Add1(h + 5 * kHistogramWords, (c2 - c0 + 256) >> 1);
}

// Follows the layout of ColorBins but leaves the third and sixth histograms alone. The fifth holds
// the mean of the two channels here, not a difference, so a reader must know which routine filled
// it.
void TwoChannelBins(uint32_t* h, int c0, int c1)
{
    Add1(h, c0);
    Add1(h + kHistogramWords, c1);
    Add1(h + 3 * kHistogramWords, (c0 - c1 + 256) >> 1);
    Add1(h + 4 * kHistogramWords, (c0 + c1) >> 1);
}

// The channels are multiplied by a before their differences are taken, so the difference
// histograms describe the multiplied colours, not the stored ones.
template <class T>
void HistogramColorPremul(const T* c0, const T* c1, const T* c2, const T* a, const uint8_t* mask, int32_t rows,
                          int32_t cols, int32_t rowBytes, int32_t maskRowBytes, int16_t threshold, uint32_t* h)
{
    ForCounted(c0, mask, rows, cols, rowBytes, maskRowBytes, threshold, [&](int64_t o, int32_t x) {
        ColorBins(h, PremulBinAt(c0, a, o, x), PremulBinAt(c1, a, o, x), PremulBinAt(c2, a, o, x));
    });
}

template <class T>
void HistogramColor(const T* c0, const T* c1, const T* c2, const uint8_t* mask, int32_t rows, int32_t cols,
                    int32_t rowBytes, int32_t maskRowBytes, int16_t threshold, uint32_t* h)
{
    ForCounted(c0, mask, rows, cols, rowBytes, maskRowBytes, threshold,
               [&](int64_t o, int32_t x) { ColorBins(h, BinAt(c0, o, x), BinAt(c1, o, x), BinAt(c2, o, x)); });
}

template <class T>
void HistogramTwoChannelPremul(const T* c0, const T* c1, const T* a, const uint8_t* mask, int32_t rows, int32_t cols,
                               int32_t rowBytes, int32_t maskRowBytes, int16_t threshold, uint32_t* h)
{
    ForCounted(c0, mask, rows, cols, rowBytes, maskRowBytes, threshold,
               [&](int64_t o, int32_t x) { TwoChannelBins(h, PremulBinAt(c0, a, o, x), PremulBinAt(c1, a, o, x)); });
}

template <class T>
void HistogramTwoChannel(const T* c0, const T* c1, const uint8_t* mask, int32_t rows, int32_t cols, int32_t rowBytes,
                         int32_t maskRowBytes, int16_t threshold, uint32_t* h)
{
    ForCounted(c0, mask, rows, cols, rowBytes, maskRowBytes, threshold,
               [&](int64_t o, int32_t x) { TwoChannelBins(h, BinAt(c0, o, x), BinAt(c1, o, x)); });
}

template <class T>
void HistogramGrayPremul(const T* c0, const T* a, const uint8_t* mask, int32_t rows, int32_t cols, int32_t rowBytes,
                         int32_t maskRowBytes, int16_t threshold, uint32_t* h)
{
    ForCounted(c0, mask, rows, cols, rowBytes, maskRowBytes, threshold,
               [&](int64_t o, int32_t x) { Add1(h, PremulBinAt(c0, a, o, x)); });
}

// Touches a single histogram, so h needs kHistogramWords words here and not the room for six that
// the colour and two-channel counts expect.
template <class T>
void HistogramGray(const T* c0, const uint8_t* mask, int32_t rows, int32_t cols, int32_t rowBytes, int32_t maskRowBytes,
                   int16_t threshold, uint32_t* h)
{
    ForCounted(c0, mask, rows, cols, rowBytes, maskRowBytes, threshold,
               [&](int64_t o, int32_t x) { Add1(h, BinAt(c0, o, x)); });
}

// Counts into 32-bit bins while the pixel count cannot overflow them.
template <class T>
void HistogramGrayFast(const T* c0, const uint8_t* mask, int32_t rows, int32_t cols, int32_t rowBytes,
                       int32_t maskRowBytes, int16_t threshold, uint32_t* h)
{
    // Also keeps negative sizes out of the unsigned product below.
    if (rows < 1 || cols < 1)
        return;
    // A bin can receive at most one count per pixel, so below this limit no 32-bit bin can wrap.
    // From the limit on, the version that carries into a high word takes over, with the same
    // result.
    if (uint64_t(rows) * uint64_t(cols) >= 4294967295u) {
        HistogramGray(c0, mask, rows, cols, rowBytes, maskRowBytes, threshold, h);
        return;
    }
    uint32_t local[256] = {};
    ForCounted(c0, mask, rows, cols, rowBytes, maskRowBytes, threshold,
               [&](int64_t o, int32_t x) { ++local[BinAt(c0, o, x)]; });
    // Merged by addition, so counts already in h are kept and the carry the local bins lack is
    // made up for here.
    for (int i = 0; i < 256; ++i)
        if (local[i])
            Add64(h, i, local[i]);
}

// For interleaved pixels: the two pixel steps are the bytes from one pixel to the next, so where
// plane points decides which channel is counted. An 8-bit sample is its own bin number.
void HistogramStrided8(const uint8_t* plane, const uint8_t* mask, int32_t rows, int32_t cols, int32_t pixelStep,
                       int32_t maskPixelStep, int32_t rowBytes, int32_t maskRowBytes, int16_t threshold, uint32_t* h)
{
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* p = plane + int64_t(y) * rowBytes;
        const uint8_t* m = mask ? mask + int64_t(y) * maskRowBytes : nullptr;
        for (int32_t x = 0; x < cols; ++x) {
            if (m && int32_t(m[int64_t(x) * maskPixelStep]) <= threshold)
                continue;
            Add1(h, p[int64_t(x) * pixelStep]);
        }
    }
}

// Luminosity is computed from the full samples and reduced to a bin last, so the channels are not
// rounded to bins one by one.
template <class T>
void HistogramLuminosity(const T* c0, const T* c1, const T* c2, const uint8_t* mask, int32_t rows, int32_t cols,
                         int32_t rowBytes, int32_t maskRowBytes, int16_t threshold, uint32_t* h)
{
    ForCounted(c0, mask, rows, cols, rowBytes, maskRowBytes, threshold,
               [&](int64_t o, int32_t x) { Add1(h, SampleBin(Luminosity(At(c0, o)[x], At(c1, o)[x], At(c2, o)[x]))); });
}

// Multiplies the finished luminosity once by a, instead of multiplying each channel as the colour
// version does.
template <class T>
void HistogramLuminosityPremul(const T* c0, const T* c1, const T* c2, const T* a, const uint8_t* mask, int32_t rows,
                               int32_t cols, int32_t rowBytes, int32_t maskRowBytes, int16_t threshold, uint32_t* h)
{
    ForCounted(c0, mask, rows, cols, rowBytes, maskRowBytes, threshold, [&](int64_t o, int32_t x) {
        Add1(h, SampleBin(Premultiply(Luminosity(At(c0, o)[x], At(c1, o)[x], At(c2, o)[x]), At(a, o)[x])));
    });
}

// Turns a histogram of table indices into one of luminosity without visiting pixels. tables holds
// 256 entries for the first channel, then 256 for the second and 256 for the third. Indices whose
// colours have the same luminosity add up: counts of 5 and 7 give 12 in that bin.
void LuminosityHistogramFromIndex(const uint32_t* index, const uint8_t* tables, uint32_t* luminosity)
{
    for (int i = 0; i < 256; ++i) {
        const uint64_t count = uint64_t(index[2 * i + 1]) << 32 | index[2 * i];
        if (count)
            Add64(luminosity, Luminosity(tables[i], tables[256 + i], tables[512 + i]), count);
    }
}

// Unselected pixels next to selected ones, counted once per selected side.
template <class T>
void HistogramFringe(const T* plane, int32_t rows, int32_t cols, int64_t lineStep, int64_t sampleStep, uint32_t* h)
{
    const T half = HalfScale<T>();
    for (int32_t line = 0; line < rows; ++line) {
        const uint8_t* base = reinterpret_cast<const uint8_t*>(plane) + line * lineStep;
        auto at = [&](int32_t i) { return *reinterpret_cast<const T*>(base + i * sampleStep); };
        // The plane is only read, so both loops see the same values and a sample between two
        // selected ones counts twice: with half 128, 200 10 200 adds 2 to the bin of 10. A sample
        // at the end of a line is compared with its one neighbour only.
        for (int32_t i = 0; i + 1 < cols; ++i)
            if (at(i) < half && at(i + 1) >= half)
                Add1(h, SampleBin(at(i)));
        for (int32_t i = cols - 1; i >= 1; --i)
            if (at(i) < half && at(i - 1) >= half)
                Add1(h, SampleBin(at(i)));
    }
}

template <class T>
void HistogramFringeHorizontal(const T* plane, int32_t rows, int32_t cols, int32_t rowBytes, uint32_t* h)
{
    HistogramFringe(plane, rows, cols, SampleRowBytes<T>(rowBytes), sizeof(T), h);
}

// Passes cols as the number of lines and rows as their length, with the two steps swapped to
// match. When this and the horizontal version add to the same histogram, one pixel can count up to
// four times.
template <class T>
void HistogramFringeVertical(const T* plane, int32_t rows, int32_t cols, int32_t rowBytes, uint32_t* h)
{
    HistogramFringe(plane, cols, rows, sizeof(T), SampleRowBytes<T>(rowBytes), h);
}

// Clears all six histograms of the colour layout, including the two that a two-channel count does
// not write. The factor 4 turns words into bytes.
void ClearColorHistograms(uint32_t* h)
{
    std::memset(h, 0, kSixHistogramWords * 4);
}

void ClearHistogram(uint32_t* h)
{
    std::memset(h, 0, kHistogramWords * 4);
}

void ClearGrayHistogram(void*, uint32_t* h)
{
    ClearHistogram(h);
}

// Each memo routine is tied to one sample type, so the choice is made at compile time and value is
// passed in the plane's own type.
template <class T>
bool IsFilled(const T* plane, int32_t rows, int32_t cols, int32_t rowBytes, T value)
{
    if constexpr (std::is_same_v<T, uint8_t>)
        return Routine(memo::kIsFilledRect8Slot)(plane, rows, cols, rowBytes, value);
    else if constexpr (std::is_same_v<T, uint16_t>)
        return Routine(memo::kIsFilledRect16Slot)(plane, rows, cols, rowBytes, value);
    else
        return Routine(memo::kIsFilledRect32fSlot)(plane, rows, cols, rowBytes, value);
}

// Returns 0 for an empty or all-zero plane, 1 if the samples are all below half, 2 for a mix, 3 if
// they are all at or above half, and 4 if they are all at full scale. With an 8-bit half of 128, a
// plane of 10s gives 1, 10s and 200s give 2, and 200s alone give 3.
template <class T>
int16_t ClassifyMask(const T* plane, int32_t rows, int32_t cols, int32_t rowBytes)
{
    if (rows < 1 || cols < 1 || IsFilled(plane, rows, cols, rowBytes, T(0)))
        return 0;
    // Both uniform tests have to come before the scan, which by itself would report a zero plane
    // as 1 and a full one as 3.
    if (IsFilled(plane, rows, cols, rowBytes, FullScale<T>()))
        return 4;
    bool low = false, high = false;
    for (int32_t y = 0; y < rows; ++y) {
        const T* p = At(plane, int64_t(y) * SampleRowBytes<T>(rowBytes));
        for (int32_t x = 0; x < cols; ++x) {
            // A NaN counts as low.
            if (p[x] >= HalfScale<T>())
                high = true;
            else
                low = true;
        }
        // Once both kinds have been seen, later rows cannot change the answer. The test runs once
        // per row to keep it out of the inner loop.
        if (low && high)
            return 2;
    }
    // Exactly one flag is set here: the plane has at least one sample, and a mix has already
    // returned.
    return low ? 1 : 3;
}

}  // namespace

// Some routines sit in two slots: ClearHistogram and the 16-bit HistogramGray. A change to one of
// them therefore reaches both slots. The float grey slot takes HistogramGrayFast, which yields the
// same counts as HistogramGray.
void FillSeleHistogramSlots()
{
    FillSlots(kSele, {
                         {kClearColorHistogramsSlot, &ClearColorHistograms},
                         {kHistogramColorPremul8Slot, &HistogramColorPremul<uint8_t>},
                         {kHistogramColor8Slot, &HistogramColor<uint8_t>},
                         {kHistogramTwoChannelPremul8Slot, &HistogramTwoChannelPremul<uint8_t>},
                         {kHistogramTwoChannel8Slot, &HistogramTwoChannel<uint8_t>},
                         {kHistogramGrayPremul8Slot, &HistogramGrayPremul<uint8_t>},
                         {kHistogramGray8Slot, &HistogramGray<uint8_t>},
                         {kClearGrayHistogramSlot, &ClearGrayHistogram},
                         {kHistogramGrayFast8Slot, &HistogramGrayFast<uint8_t>},
                         {kClearHistogramSlot, &ClearHistogram},
                         {kHistogramFringeVertical8Slot, &HistogramFringeVertical<uint8_t>},
                         {kHistogramFringeHorizontal8Slot, &HistogramFringeHorizontal<uint8_t>},
                         {kClassifyMask8Slot, &ClassifyMask<uint8_t>},
                         {kClearHistogramBSlot, &ClearHistogram},
                         {kHistogramLuminosity8Slot, &HistogramLuminosity<uint8_t>},
                         {kHistogramLuminosityPremul8Slot, &HistogramLuminosityPremul<uint8_t>},
                         {kLuminosityHistogramFromIndexSlot, &LuminosityHistogramFromIndex},
                         {kHistogramStrided8Slot, &HistogramStrided8},
                         {kHistogramGrayAlt16Slot, &HistogramGray<uint16_t>},
                         {kHistogramLuminosity16Slot, &HistogramLuminosity<uint16_t>},
                         {kHistogramLuminosityPremul16Slot, &HistogramLuminosityPremul<uint16_t>},
                         {kClassifyMask16Slot, &ClassifyMask<uint16_t>},
                         {kHistogramColorPremul16Slot, &HistogramColorPremul<uint16_t>},
                         {kHistogramColor16Slot, &HistogramColor<uint16_t>},
                         {kHistogramTwoChannelPremul16Slot, &HistogramTwoChannelPremul<uint16_t>},
                         {kHistogramTwoChannel16Slot, &HistogramTwoChannel<uint16_t>},
                         {kHistogramGrayPremul16Slot, &HistogramGrayPremul<uint16_t>},
                         {kHistogramGray16Slot, &HistogramGray<uint16_t>},
                         {kHistogramGrayFast16Slot, &HistogramGrayFast<uint16_t>},
                         {kHistogramFringeVertical16Slot, &HistogramFringeVertical<uint16_t>},
                         {kHistogramFringeHorizontal16Slot, &HistogramFringeHorizontal<uint16_t>},
                         {kHistogramGray32fSlot, &HistogramGrayFast<float>},
                         {kHistogramLuminosity32fSlot, &HistogramLuminosity<float>},
                         {kClassifyMask32fSlot, &ClassifyMask<float>},
                         // Slots without a routine: the stub that does nothing, or null.
                         {kSeleNoOp1Slot, &ReturnNothing},
                         {kSeleNoOp9Slot, &ReturnNothing},
                         {kSeleNoOp11Slot, &ReturnNothing},
                         {kSeleNoOp12Slot, &ReturnNothing},
                         {kSeleNoOp19Slot, &ReturnNothing},
                         {kSeleNoOp20Slot, &ReturnNothing},
                         {kSeleNoOp23Slot, &ReturnNothing},
                         {kSeleNoOp37Slot, &ReturnNothing},
                         {kSeleNoOp55Slot, &ReturnNothing},
                         {kSeleNoOp58Slot, &ReturnNothing},
                         {kSeleNoOp61Slot, &ReturnNothing},
                         {kSeleNoOp64Slot, &ReturnNothing},
                     });
}

}  // namespace pixelprocs::sele
