// The memo set's tiling and preview reductions: tiles repeated over a
// rectangle, 2 x 2 halving (plain and masked) and 4 x 4 bits-to-gray.

#include "pixelprocs/Memo.h"

#include "pixelprocs/MemoShared.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"

#include <algorithm>
#include <cstring>

namespace pixelprocs::memo {

namespace {

// Repeats a tile over a rectangle and shrinks images by averaging small blocks of samples.
// TileRect expects the tile to be in the top left corner already, widens its rows first and then
// copies the finished rows down. The halving functions share HalveWalk, which picks the source
// rows and columns behind each output sample, while Halve and HalveMasked load, average and store;
// BitsToGray walks its own 4 x 4 blocks. A source whose strides are both zero stands for one
// repeated sample, which several of the reductions answer with a plain fill.
template <class T>
void TileRect(T* base, int32_t rows, int32_t cols, int32_t tileRows, int32_t tileCols, int32_t stride)
{
    if (rows < 1 || cols < 1 || tileRows < 1 || tileCols < 1)
        return;
    const int64_t step = SampleStride<T>(stride);
    for (int32_t r = 0; r < tileRows && r < rows; ++r) {
        T* row = base + r * step;
        // Forward one sample at a time, so the tile repeats.
        for (int32_t i = 0; i + tileCols < cols; ++i)
            row[tileCols + i] = row[i];
    }
    const auto copyBytes = Routine(kCopyBytesSlot);
    for (int32_t done = tileRows; done < rows;) {
        // Copies start from row 0 each time, and the last may be cut short: 10 rows with a tile of
        // 4 copy 4 rows, then 2.
        const int32_t h = std::min(tileRows, rows - done);
        // A negative step, or one shorter than a row, goes row by row instead. Here the run ends
        // before row h begins, so source and destination do not overlap; the gap bytes of the
        // destination rows are overwritten too.
        if (step >= cols) {
            // One run from the first row, the gaps between rows included.
            copyBytes(base, base + done * step, int32_t((int64_t(h - 1) * step + cols) * int64_t(sizeof(T))));
        } else {
            for (int32_t r = 0; r < h; ++r)
                copyBytes(base + r * step, base + (done + r) * step, int32_t(cols * sizeof(T)));
        }
        done += h;
    }
}

void TileRect8(uint8_t* base, int32_t rows, int32_t cols, int32_t tileRows, int32_t tileCols, int32_t stride)
{
    TileRect(base, rows, cols, tileRows, tileCols, stride);
}
void TileRect16(uint16_t* base, int32_t rows, int32_t cols, int32_t tileRows, int32_t tileCols, int32_t stride)
{
    TileRect(base, rows, cols, tileRows, tileCols, stride);
}
// Moves samples as uint32_t, so float bit patterns, NaNs included, come through unchanged.
void TileRect32f(uint32_t* base, int32_t rows, int32_t cols, int32_t tileRows, int32_t tileCols, int32_t stride)
{
    TileRect(base, rows, cols, tileRows, tileCols, stride);
}

// Distances are in bytes and need not be multiples of the sample size; memcpy reads the value
// without requiring alignment.
template <class T>
T Load(const PlaneDesc& p, int64_t r, int64_t c)
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(p.data) + r * p.rowBytes + c * p.colBytes, sizeof(T));
    return v;
}

template <class T>
void Store(const PlaneDesc& p, int64_t r, int64_t c, T v)
{
    std::memcpy(static_cast<uint8_t*>(p.data) + r * p.rowBytes + c * p.colBytes, &v, sizeof(T));
}

// With both distances zero, every coordinate addresses the same sample.
bool IsConstant(const PlaneDesc& p)
{
    return p.rowBytes == 0 && p.colBytes == 0;
}

// Covers dst's own rows and cols, whereas HalveWalk derives the output size from the source. The
// 16-bit and float fills get their column distance in samples but the row distance undivided.
template <class Out>
void FillConstant(const PlaneDesc& dst, Out v)
{
    if constexpr (sizeof(Out) == 1)
        Routine(kFillRectStep8Slot)(static_cast<uint8_t*>(dst.data), dst.rows, dst.cols, dst.rowBytes, dst.colBytes, v);
    else if constexpr (sizeof(Out) == 2)
        Routine(kFillRectStep16Slot)(static_cast<uint16_t*>(dst.data), dst.rows, dst.cols, dst.rowBytes,
                                     dst.colBytes / 2, v);
    else
        Routine(kFillRectStep32fSlot)(static_cast<float*>(dst.data), dst.rows, dst.cols, dst.rowBytes, dst.colBytes / 4,
                                      v);
}

// Walks the source two rows and two columns at a time; block(rowA, rowB, c, width) gives one output
// sample from columns c .. c + width - 1 of the two rows.
template <class Block>
void HalveWalk(const PlaneDesc& src, int32_t rowPhase, int32_t colPhase, Block block)
{
    int32_t remaining = src.rows, srcRow = 0, outRow = 0;
    bool first = true;
    while (remaining > 0) {
        // A lone row is passed as both rowA and rowB, which needs no special case: (2a + 2b + 2)
        // >> 2 equals (a + b + 1) >> 1. Five rows split as 0-1, 2-3, 4 with phase 0 and as 0, 1-2,
        // 3-4 with phase 1.
        const bool single = remaining == 1 || (first && rowPhase == 1);
        const int32_t rowB = single ? srcRow : srcRow + 1;
        int32_t c = 0, outCol = 0;
        // Phase 1 gives the first column an output sample of its own, as happens to a column left
        // over at the end. Width 1 tells block not to read column c + 1, which may lie outside the
        // source.
        if (colPhase == 1 && src.cols > 0)
            block(outRow, outCol++, srcRow, rowB, c++, 1);
        for (; c + 1 < src.cols; c += 2)
            block(outRow, outCol++, srcRow, rowB, c, 2);
        if (c < src.cols)
            block(outRow, outCol++, srcRow, rowB, c, 1);
        const int32_t consumed = single ? 1 : 2;
        remaining -= consumed;
        srcRow += consumed;
        first = false;
        ++outRow;
    }
}

// Four-sample and two-sample results of each plain reduction.
template <class In, class Out, bool Shortcut, class Four, class Two, class Const>
void Halve(const PlaneDesc* src, const PlaneDesc* dst, int32_t rowPhase, int32_t colPhase, Four four, Two two,
           Const constant)
{
    // Without Shortcut a constant source goes through the walk, where the zero distances simply
    // reload the one sample.
    if (Shortcut && IsConstant(*src)) {
        FillConstant<Out>(*dst, constant(Load<In>(*src, 0, 0)));
        return;
    }
    HalveWalk(*src, rowPhase, colPhase, [&](int32_t outRow, int32_t outCol, int32_t ra, int32_t rb, int32_t c, int w) {
        Out v;
        if (w == 2)
            v = four(Load<In>(*src, ra, c), Load<In>(*src, ra, c + 1), Load<In>(*src, rb, c),
                     Load<In>(*src, rb, c + 1));
        else
            v = two(Load<In>(*src, ra, c), Load<In>(*src, rb, c));
        Store<Out>(*dst, outRow, outCol, v);
    });
}

// The 32-bit parameters hold the sums without wrapping, and ties round up: 1, 2, 2, 1 gives (6 +
// 2) >> 2 = 2.
void HalveRect8(const PlaneDesc* src, const PlaneDesc* dst, int32_t rowPhase, int32_t colPhase)
{
    Halve<uint8_t, uint8_t, true>(
        src, dst, rowPhase, colPhase,
        [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return uint8_t((a + b + c + d + 2) >> 2); },
        [](uint32_t a, uint32_t b) { return uint8_t((a + b + 1) >> 1); }, [](uint8_t v) { return v; });
}

void HalveRect16(const PlaneDesc* src, const PlaneDesc* dst, int32_t rowPhase, int32_t colPhase)
{
    Halve<uint16_t, uint16_t, true>(
        src, dst, rowPhase, colPhase,
        [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return uint16_t((a + b + c + d + 2) >> 2); },
        [](uint32_t a, uint32_t b) { return uint16_t((a + b + 1) >> 1); }, [](uint16_t v) { return v; });
}

// Scales 0..255 to 0..32768. Each factor is 32768 over the number of samples, so equal samples
// give the same result by all three routes: four of 255 make 1020 * 8192 / 255 = 32768.
void HalveRect8To16(const PlaneDesc* src, const PlaneDesc* dst, int32_t rowPhase, int32_t colPhase)
{
    Halve<uint8_t, uint16_t, true>(
        src, dst, rowPhase, colPhase,
        [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return uint16_t(((a + b + c + d) * 8192 + 127) / 255); },
        [](uint32_t a, uint32_t b) { return uint16_t(((a + b) * 16384 + 127) / 255); },
        [](uint8_t v) { return uint16_t((uint32_t(v) * 32768 + 127) / 255); });
}

// 1020 and 510 are four and two times 255, so full-scale samples give 1.0.
void HalveRect8To32f(const PlaneDesc* src, const PlaneDesc* dst, int32_t rowPhase, int32_t colPhase)
{
    Halve<uint8_t, float, true>(
        src, dst, rowPhase, colPhase,
        [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return float((a + b + c + d) / 1020.0); },
        [](uint32_t a, uint32_t b) { return float((a + b) / 510.0); }, [](uint8_t v) { return float(v / 255.0); });
}

// Takes 32768 as full scale: four such samples sum to 2^17, hence the shift by 17, and two need
// 16. Averaging and scaling share one rounding; four samples of 16384 give (65536 * 255 + 65536)
// >> 17 = 128.
void HalveRect16To8(const PlaneDesc* src, const PlaneDesc* dst, int32_t rowPhase, int32_t colPhase)
{
    Halve<uint16_t, uint8_t, false>(
        src, dst, rowPhase, colPhase,
        [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return uint8_t(((a + b + c + d) * 255 + 65536) >> 17); },
        [](uint32_t a, uint32_t b) { return uint8_t(((a + b) * 255 + 32768) >> 16); },
        [](uint16_t) { return uint8_t(0); });
}

// Sums in double, so large floats do not overflow on the way, and narrows to float once at the
// end.
void HalveRect32f(const PlaneDesc* src, const PlaneDesc* dst, int32_t rowPhase, int32_t colPhase)
{
    Halve<float, float, false>(
        src, dst, rowPhase, colPhase,
        [](double a, double b, double c, double d) { return float((a + b + c + d) * 0.25); },
        [](double a, double b) { return float((a + b) * 0.5); }, [](float v) { return v; });
}

// cases has one bit per sample that counts: 8 for p00, 4 for p01, 2 for p10, 1 for p11. With one
// sample off, its neighbour in the same row counts twice, so the weights still sum to 4 and a
// shift can divide. Case 7 with p01 = 100, p10 = 20, p11 = 40 gives (20 + 200 + 40 + 2) >> 2 = 65.
// The default takes both 15 and 0, so a block with nothing on gets the plain average.
uint32_t MaskedFour(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, int cases)
{
    switch (cases) {
        case 1: return p11;
        case 2: return p10;
        case 3: return (p10 + p11 + 1) >> 1;
        case 4: return p01;
        case 5: return (p01 + p11 + 1) >> 1;
        case 6: return (p01 + p10 + 1) >> 1;
        case 7: return (p10 + 2 * p01 + p11 + 2) >> 2;
        case 8: return p00;
        case 9: return (p00 + p11 + 1) >> 1;
        case 10: return (p00 + p10 + 1) >> 1;
        case 11: return (p10 + 2 * p00 + p11 + 2) >> 2;
        case 12: return (p00 + p01 + 1) >> 1;
        case 13: return (p00 + 2 * p11 + p01 + 2) >> 2;
        case 14: return (p00 + 2 * p10 + p01 + 2) >> 2;
        default: return (p00 + p01 + p10 + p11 + 2) >> 2;
    }
}

// Follows the same rule as MaskedFour: a pair that is both on or both off is averaged.
uint32_t MaskedTwo(uint32_t p0, uint32_t p1, bool m0, bool m1)
{
    if (m0 && !m1)
        return p0;
    if (m1 && !m0)
        return p1;
    return (p0 + p1 + 1) >> 1;
}

template <class T, class Convert>
void HalveMasked(const PlaneDesc* src, const PlaneDesc* mask, const PlaneDesc* dst, int32_t rowPhase, int32_t colPhase,
                 Convert convert)
{
    // Equal samples average to themselves whatever the mask holds, so the mask is not read here.
    if (IsConstant(*src)) {
        FillConstant<uint8_t>(*dst, convert(Load<T>(*src, 0, 0)));
        return;
    }
    // The mask is read at source coordinates and in the source's sample type; a nonzero value
    // counts as on.
    auto on = [&](int32_t r, int32_t c) { return Load<T>(*mask, r, c) != 0; };
    HalveWalk(*src, rowPhase, colPhase, [&](int32_t outRow, int32_t outCol, int32_t ra, int32_t rb, int32_t c, int w) {
        uint32_t v;
        if (w == 2) {
            // These weights must match MaskedFour's cases. On a lone row ra equals rb, so just 0,
            // 5, 10 and 15 occur, and case 10 returns the left sample unchanged.
            const int cases = 8 * on(ra, c) + 4 * on(ra, c + 1) + 2 * on(rb, c) + on(rb, c + 1);
            v = MaskedFour(Load<T>(*src, ra, c), Load<T>(*src, ra, c + 1), Load<T>(*src, rb, c),
                           Load<T>(*src, rb, c + 1), cases);
        } else {
            v = MaskedTwo(Load<T>(*src, ra, c), Load<T>(*src, rb, c), on(ra, c), on(rb, c));
        }
        Store<uint8_t>(*dst, outRow, outCol, convert(v));
    });
}

void HalveRectMasked8(const PlaneDesc* src, const PlaneDesc* mask, const PlaneDesc* dst, int32_t rowPhase,
                      int32_t colPhase)
{
    HalveMasked<uint8_t>(src, mask, dst, rowPhase, colPhase, [](uint32_t v) { return uint8_t(v); });
}

// Averages at 16 bits and converts afterwards, so it rounds twice where HalveRect16To8 rounds
// once. 32768 becomes 255 and 16384 becomes 128.
void HalveRectMasked16To8(const PlaneDesc* src, const PlaneDesc* mask, const PlaneDesc* dst, int32_t rowPhase,
                          int32_t colPhase)
{
    HalveMasked<uint16_t>(src, mask, dst, rowPhase, colPhase,
                          [](uint32_t v) { return uint8_t((v * 255 + 16384) >> 15); });
}

template <class Out, class Level>
void BitsToGray(const BitPlaneDesc* bits, const PlaneDesc* dst, Level level)
{
    const PlaneDesc& src = bits->plane;
    const auto* base = static_cast<const uint8_t*>(src.data);
    if (IsConstant(src)) {
        // A set bit is dark: level(1, 1) is 0 and level(0, 1) is full scale.
        FillConstant<Out>(*dst, level((base[0] & 0x80) ? 1 : 0, 1));
        return;
    }
    // Partial blocks at the right and bottom edges still give a sample: 10 rows make 3 output
    // rows, the last with h = 2.
    const int32_t outRows = (src.rows + 3) / 4, outCols = (src.cols + 3) / 4;
    for (int32_t br = 0; br < outRows; ++br) {
        const int32_t h = std::min(4, src.rows - 4 * br);
        for (int32_t bc = 0; bc < outCols; ++bc) {
            const int32_t w = std::min(4, src.cols - 4 * bc);
            int32_t k = 0;
            for (int32_t r = 0; r < h; ++r) {
                const uint8_t* row = base + int64_t(4 * br + r) * src.rowBytes;
                // The four pixels of a group must share one half of a byte, picked by bit & 4, so
                // firstBit has to be a multiple of 4.
                const int64_t bit = int64_t(bits->firstBit) + 4 * bc;
                const uint8_t byte = row[bit >> 3];
                const uint8_t group = (bit & 4) ? (byte & 15) : (byte >> 4);
                // Keeps the leftmost w bits of the group, so bits past the source's right edge do
                // not count. For w = 3, 0xF0 >> 3 is 0x1E, and & 15 leaves binary 1110.
                k += __builtin_popcount(group & (0xF0u >> w) & 15);
            }
            Store<Out>(*dst, br, bc, level(k, h * w));
        }
    }
}

// Rounds 255 * (n - k) / n, with both sides doubled so that the added half is a whole number: n =
// 16, k = 8 gives (4080 + 16) / 32 = 128. Edge blocks divide by their own smaller n.
void BitsToGray4x8(const BitPlaneDesc* src, const PlaneDesc* dst)
{
    BitsToGray<uint8_t>(src, dst, [](int32_t k, int32_t n) { return uint8_t((510 * (n - k) + n) / (2 * n)); });
}

// The same rounding with 32768 as full scale: n = 16, k = 0 gives (1048576 + 16) / 32 = 32768.
void BitsToGray4x16(const BitPlaneDesc* src, const PlaneDesc* dst)
{
    BitsToGray<uint16_t>(src, dst, [](int32_t k, int32_t n) { return uint16_t((65536 * (n - k) + n) / (2 * n)); });
}

void BitsToGray4x32f(const BitPlaneDesc* src, const PlaneDesc* dst)
{
    BitsToGray<float>(src, dst, [](int32_t k, int32_t n) { return float(n - k) / float(n); });
}

}  // namespace

void FillMemoHalvingSlots()
{
    FillSlots(kMemo, {
                         {kTileRect8Slot, &TileRect8},
                         {kBitsToGray4x8Slot, &BitsToGray4x8},
                         {kHalveRectMasked8Slot, &HalveRectMasked8},
                         {kHalveRect8Slot, &HalveRect8},
                         {kHalveRect16To8Slot, &HalveRect16To8},
                         {kBitsToGray4x16Slot, &BitsToGray4x16},
                         {kHalveRect8To16Slot, &HalveRect8To16},
                         {kTileRect16Slot, &TileRect16},
                         {kHalveRect16Slot, &HalveRect16},
                         {kHalveRectMasked16To8Slot, &HalveRectMasked16To8},
                         {kHalveRect32fSlot, &HalveRect32f},
                         {kBitsToGray4x32fSlot, &BitsToGray4x32f},
                         {kHalveRect8To32fSlot, &HalveRect8To32f},
                         {kTileRect32fSlot, &TileRect32f},
                     });
}

}  // namespace pixelprocs::memo
