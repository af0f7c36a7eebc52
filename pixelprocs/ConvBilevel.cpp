// The conv set's bilevel conversion: gray previews of bitmaps, error diffusion
// to black and white, ordered dithers to bitmaps and bit-order reversal.

#include "pixelprocs/ConvPalette.h"
#include "pixelprocs/ConvShared.h"
#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"

#include <algorithm>

namespace pixelprocs::conv {

namespace {

// Each gray pixel is the rounded mean of a factor x factor block of source bits, where a clear bit
// counts 255 and a set bit 0. rows and cols count output pixels, so the source must hold factor
// times as many each way. With factor 2 and three clear bits the sum is 2 + 765 = 767, and 767 / 4
// gives 191.
void BitmapToGray8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t bitOffset, int32_t srcRowBytes,
                   int32_t dstRowBytes, int16_t factor)
{
    const int32_t n = factor;
    const uint16_t area = uint16_t(n * n), half = uint16_t(area >> 1);
    // A factor of 0 (or one whose square does not fit 16 bits) has no block to
    // divide by: nothing is written.
    if (rows < 1 || cols < 1 || n < 1 || area == 0)
        return;
    const UnsignedDivisorMagic magic = ComputeUnsignedDivisorMagic(area);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* byte = src + (bitOffset >> 3) + int64_t(y) * n * srcRowBytes;
        int32_t bit = 7 - (bitOffset & 7);
        uint8_t* out = dst + int64_t(y) * dstRowBytes;
        for (int32_t x = 0; x < cols; ++x) {
            uint32_t sum = half;
            // Columns are the outer loop because the bit position moves once per column; the n
            // rows of a column share one byte offset and bit.
            for (int32_t c = 0; c < n; ++c) {
                for (int32_t r = 0; r < n; ++r)
                    if (!((byte[int64_t(r) * srcRowBytes] >> bit) & 1))
                        sum += 255;
                if (bit == 0) {
                    bit = 7;
                    ++byte;
                } else {
                    --bit;
                }
            }
            out[x] = uint8_t(DivideByMagic(sum, magic));
        }
    }
}

// The errors buffer holds two rows of cols + 2 entries, so the neighbours of the first and last
// pixel have a place to land. The absolute row number picks their roles, so an image can be
// converted in bands if firstRow continues and the same buffer is passed on. The first row reads
// its incoming errors as the caller left them.
void DiffuseToBilevel8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t firstRow,
                       int32_t srcRowBytes, int32_t dstRowBytes, int16_t* errors)
{
    if (rows < 1 || cols < 1)
        return;
    const auto fill = Routine(memo::kFillBytesSlot);
    const int64_t rowLen = int64_t(cols) + 2;
    const int64_t period = DitherNoiseState.period;
    int64_t p = NoiseOffsetOf(dst);
    for (int32_t y = 0; y < rows; ++y) {
        const int32_t r = firstRow + y;
        int16_t* incoming = (r & 1) ? errors + rowLen : errors;
        int16_t* receiving = (r & 1) ? errors : errors + rowLen;
        // This row still holds errors that the previous row consumed, so it is cleared before new
        // ones are added; the length is in bytes, two per entry.
        fill(receiving, int32_t(rowLen * 2), 0);
        // Direction changes every two rows: rows 0 and 1 run left to right, rows 2 and 3 right to
        // left.
        const int32_t dir = (r & 2) ? -1 : 1;
        const uint8_t* in = src + int64_t(y) * srcRowBytes;
        uint8_t* out = dst + int64_t(y) * dstRowBytes;
        for (int32_t i = 0; i < cols; ++i) {
            const int32_t x = dir > 0 ? i : cols - 1 - i;
            const int64_t px = int64_t(x) + 1;
            const int32_t v = in[x];
            const int32_t s = int16_t(incoming[px] + v);
            int32_t o = v;
            // Pure black and white keep their value and use up no noise, but the error that
            // reached them is still passed on because s includes it.
            if (v != 0 && v != 255) {
                // A quarter of the signed noise byte moves the threshold within 96..159.
                const int32_t threshold = 128 + (int8_t(DitherNoiseState.base[p]) >> 2);
                if (++p == period)
                    p -= period;
                o = s < threshold ? 0 : 255;
            }
            out[x] = uint8_t(o);
            // A quarter goes below and behind, about three eighths each go straight below and
            // ahead in the same row. An error of 100 gives q = 25 and h = 37, so rounding drops 1.
            const int32_t e = s - o, q = e >> 2, h = (e - q) >> 1;
            receiving[px - dir] = int16_t(receiving[px - dir] + q);
            receiving[px] = int16_t(receiving[px] + h);
            incoming[px + dir] = int16_t(incoming[px + dir] + h);
        }
    }
}

// Entries must stay nonzero: a 255 sample plus a zero entry would pass the <= 255 test and set a
// bit in pure white.
constexpr uint8_t kOrderedTable[8][8] = {
    {4, 130, 36, 161, 12, 138, 44, 169},  {193, 67, 224, 99, 201, 75, 232, 106},
    {52, 177, 20, 146, 59, 185, 28, 154}, {240, 114, 208, 83, 248, 122, 216, 91},
    {16, 142, 48, 173, 8, 134, 40, 165},  {205, 79, 236, 110, 197, 71, 228, 103},
    {63, 189, 32, 157, 55, 181, 24, 150}, {252, 126, 220, 95, 244, 118, 212, 87},
};

void DitherToBitmapOrdered8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t rowPhase,
                            int32_t colPhase, int32_t srcRowBytes, int32_t dstRowBytes)
{
    if (rows < 1 || cols < 1)
        return;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = src + int64_t(y) * srcRowBytes;
        uint8_t* out = dst + int64_t(y) * dstRowBytes;
        const uint8_t* t = kOrderedTable[(rowPhase + y) & 7];
        for (int32_t x = 0; x < cols; ++x) {
            uint8_t& b = out[x >> 3];
            // Clearing on the first pixel of each byte drops old contents and leaves the unused
            // bits at the end of a row 0, so rows must start on a byte boundary.
            if ((x & 7) == 0)
                b = 0;
            if (in[x] + t[(colPhase + x) & 7] <= 255)
                b |= uint8_t(0x80 >> (x & 7));
        }
    }
}

// Bits are set or cleared one by one, so a row may start inside a byte and the bits around it keep
// their value.
void DitherToBitmapWithPattern8(const uint8_t* src, const uint8_t* pattern, uint8_t* dst, int32_t rows, int32_t cols,
                                int16_t patternRow, int16_t patternCol, int16_t patternHeight, int16_t patternWidth,
                                int32_t dstBitOffset, int32_t srcRowBytes, int32_t patternRowBytes, int32_t dstRowBytes)
{
    // An empty pattern has no threshold to give: nothing is written.
    if (rows < 1 || cols < 1 || patternHeight < 1 || patternWidth < 1)
        return;
    // A start outside the pattern would walk its counters far past it before
    // they wrap; the start is taken modulo the pattern instead.
    int32_t prow = ((patternRow % patternHeight) + patternHeight) % patternHeight;
    // The second modulo folds negative starts back into range: -1 in a pattern 8 wide gives (-1 +
    // 8) % 8 = 7.
    const int32_t pcol0 = ((patternCol % patternWidth) + patternWidth) % patternWidth;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = src + int64_t(y) * srcRowBytes;
        const uint8_t* pat = pattern + int64_t(prow) * patternRowBytes;
        uint8_t* out = dst + (dstBitOffset >> 3) + int64_t(y) * dstRowBytes;
        int32_t bit = 7 - (dstBitOffset & 7), pcol = pcol0;
        for (int32_t x = 0; x < cols; ++x) {
            const uint8_t mask = uint8_t(1u << bit);
            if (in[x] + pat[pcol] <= 255)
                *out |= mask;
            else
                *out &= uint8_t(~mask);
            if (bit == 0) {
                bit = 7;
                ++out;
            } else {
                --bit;
            }
            if (++pcol == patternWidth)
                pcol = 0;
        }
        if (++prow == patternHeight)
            prow = 0;
    }
}

// Built at compile time; the struct is there because a lambda cannot return a bare array. Entry 6
// (00000110) becomes 0x40 | 0x20 = 0x60 (01100000).
constexpr auto kReversed = [] {
    struct Table {
        uint8_t v[256];
    } t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int k = 0; k < 8; ++k)
            if (i & (1 << k))
                r |= 0x80 >> k;
        t.v[i] = uint8_t(r);
    }
    return t;
}();

void ReverseBitOrder8(int32_t count, uint8_t* data)
{
    for (int32_t i = 0; i < count; ++i)
        data[i] = kReversed.v[data[i]];
}

}  // namespace

// The routines above have internal linkage, so other files reach them only through these slots.
void FillConvBilevelSlots()
{
    FillSlots(kConv, {
                         {kBitmapToGray8Slot, &BitmapToGray8},
                         {kDiffuseToBilevel8Slot, &DiffuseToBilevel8},
                         {kDitherToBitmapOrdered8Slot, &DitherToBitmapOrdered8},
                         {kDitherToBitmapWithPattern8Slot, &DitherToBitmapWithPattern8},
                         {kReverseBitOrder8Slot, &ReverseBitOrder8},
                     });
}

}  // namespace pixelprocs::conv
