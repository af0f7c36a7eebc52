/*
 * Checks the conversions between 8-bit gray and one-bit pictures: averaging bit blocks to gray,
 * error diffusion, dithering with a fixed table or a caller's pattern, and reversing the bits of
 * bytes. In the bitmaps a set bit is black and the highest bit of a byte is the leftmost pixel,
 * which is how Bit reads them. Wanted values are recomputed pixel by pixel, for diffusion by
 * RefBilevel, and marker bytes such as 0xEE reveal writes outside the output.
 */
#include "ConvTestUtil.h"
#include "PlaneTestUtil.h"

#include "pixelprocs/ConvPalette.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pixelprocs;
using namespace pixelprocs::conv;
using pixelprocs::test::ConvSlot;

namespace {

class ConvBilevel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

int Bit(const std::vector<uint8_t>& bits, int64_t byteBase, int64_t bit)
{
    // The bit number may run past the first byte: bit 13 is in byte 1, shifted down by 7 - 5 = 2.
    // It must not be negative.
    return (bits[size_t(byteBase + (bit >> 3))] >> (7 - (bit & 7))) & 1;
}

TEST_F(ConvBilevel, BitmapToGrayAveragesBlocks)
{
    // Factor 2: one black bit of four gives floor((2 + 765) / 4) = 191.
    const uint8_t block[2] = {0x80, 0x00};
    uint8_t gray = 0;
    Routine(kBitmapToGray8Slot)(block, &gray, 1, 1, 0, 1, 1, 2);
    EXPECT_EQ(gray, 191);
    const uint8_t white[2] = {0, 0}, black[2] = {0xC0, 0xC0};
    Routine(kBitmapToGray8Slot)(white, &gray, 1, 1, 0, 1, 1, 2);
    EXPECT_EQ(gray, 255);
    Routine(kBitmapToGray8Slot)(black, &gray, 1, 1, 0, 1, 1, 2);
    EXPECT_EQ(gray, 0);

    // Random bitmaps, factors and bit offsets against the block average.
    const int srcRowBytes = 13;
    const auto bits = pixelprocs::test::RandomBytes(size_t(srcRowBytes) * 40, 3);
    for (int factor : {1, 2, 3, 5})
        for (int offset : {0, 3, 13}) {
            // Only whole blocks count, so leftover rows and bits are dropped. With factor 3 and
            // offset 13, the 91 remaining bits give 30 columns.
            const int rows = 40 / factor, cols = (8 * srcRowBytes - offset) / factor;
            std::vector<uint8_t> out(size_t(rows) * cols + 1, 0xEE);
            Routine(kBitmapToGray8Slot)(bits.data(), out.data(), rows, cols, offset, srcRowBytes, cols,
                                        int16_t(factor));
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols; ++x) {
                    int whites = 0;
                    for (int dy = 0; dy < factor; ++dy)
                        for (int dx = 0; dx < factor; ++dx)
                            whites += 1 - Bit(bits, int64_t(y * factor + dy) * srcRowBytes, offset + x * factor + dx);
                    const int area = factor * factor;
                    // Adding half the area rounds to nearest. Five white bits of nine give (4 +
                    // 1275) / 9 = 142.
                    ASSERT_EQ(out[y * cols + x], (area / 2 + 255 * whites) / area) << factor << " " << offset;
                }
            EXPECT_EQ(out.back(), 0xEE);
        }
}

// A factor of 0, a negative one, or one whose square does not fit 16 bits
// has no block to divide by: nothing is written.
TEST_F(ConvBilevel, BitmapToGrayWithoutABlockWritesNothing)
{
    std::vector<uint8_t> bits(256 * 40, 0), out(4, 0xEE);
    for (int16_t factor : {0, -2, 256})
        Routine(kBitmapToGray8Slot)(bits.data(), out.data(), 1, 4, 0, 40, 4, factor);
    EXPECT_EQ(out, std::vector<uint8_t>(4, 0xEE));
}

// Error diffusion to black and white from the rules, noise from the table.
std::vector<uint8_t> RefBilevel(const std::vector<uint8_t>& src, int rows, int cols, int firstRow, const void* dst,
                                std::vector<int>& errors)
{
    // The noise starts at a position derived from the low 32 bits of the destination address. The
    // reference therefore has to be given the very buffer the routine wrote to, or its pixels will
    // differ.
    const uint32_t a = uint32_t(reinterpret_cast<uintptr_t>(dst));
    int64_t p = int64_t(((uint64_t(a) * 1103515245u + 12345u) & 0xFFFFFFFFu) >> 3) % 12281;
    std::vector<uint8_t> out(src.size());
    // One extra cell at each end takes the error pushed past the border, so the loop needs no edge
    // test.
    const int rowLen = cols + 2;
    for (int y = 0; y < rows; ++y) {
        const int r = firstRow + y;
        // The two error rows swap roles by the parity of the absolute row number. The receiving
        // row is cleared first, since it still holds the errors of the row before.
        int* in = &errors[(r & 1) ? rowLen : 0];
        int* rec = &errors[(r & 1) ? 0 : rowLen];
        std::fill(rec, rec + rowLen, 0);
        // The direction changes after two rows: rows 0 and 1 run left to right, rows 2 and 3 right
        // to left.
        const int dir = (r & 2) ? -1 : 1;
        for (int i = 0; i < cols; ++i) {
            const int x = dir > 0 ? i : cols - 1 - i, px = x + 1;
            const int v = src[y * cols + x], s = int16_t(in[px] + v);
            int o = v;
            // Pure black and white pass through and do not use up a noise value, so p must advance
            // only inside this branch. The error that reached them is still handed on below.
            if (v != 0 && v != 255) {
                // The noise is read as a signed byte and divided by 4, rounding down, so the
                // threshold lies between 96 and 159.
                const int threshold = 128 + int(std::floor(int8_t(DitherNoiseTable[p]) / 4.0));
                p = (p + 1) % 12281;
                o = s < threshold ? 0 : 255;
            }
            out[y * cols + x] = uint8_t(o);
            // A quarter goes to the next row one pixel back, and half of the rest each to the
            // pixel below and the next one in this row. An error of 100 splits into 25, 37 and 37.
            // Rounding down loses at most 1, and for -100 the parts are -25, -38 and -38.
            const int e = s - o, q = int(std::floor(e / 4.0)), h = int(std::floor((e - q) / 2.0));
            rec[px - dir] = int16_t(rec[px - dir] + q);
            rec[px] = int16_t(rec[px] + h);
            in[px + dir] = int16_t(in[px + dir] + h);
        }
    }
    return out;
}

TEST_F(ConvBilevel, DiffusionFollowsTheRules)
{
    // Starting at row 2 begins with a right-to-left row, and starting at 1 uses the error rows in
    // swapped order. The width of 13000 exceeds the 12281 noise values, so the position has to
    // wrap.
    for (auto [rows, cols, firstRow] : {std::tuple{9, 31, 0}, std::tuple{5, 4000, 2}, std::tuple{3, 13000, 1}}) {
        auto src = pixelprocs::test::RandomBytes(size_t(rows) * cols, uint32_t(cols));
        // Each fifth sample is made black or white in turn, so the pass-through rule is met often.
        for (size_t i = 0; i < src.size(); i += 5)
            src[i] = (i / 5) % 2 ? 255 : 0;
        std::vector<uint8_t> out(src.size() + 1, 0xEE);
        // Two rows of cols + 2 errors, which must be zero before the first row is converted.
        std::vector<int16_t> errors(2 * size_t(cols + 2), 0);
        Routine(kDiffuseToBilevel8Slot)(src.data(), out.data(), rows, cols, firstRow, cols, cols, errors.data());
        std::vector<int> refErrors(2 * size_t(cols + 2), 0);
        const auto want = RefBilevel(src, rows, cols, firstRow, out.data(), refErrors);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), want) << rows << "x" << cols;
        EXPECT_EQ(out.back(), 0xEE);
        for (size_t i = 0; i < src.size(); i += 5)
            ASSERT_EQ(out[i], src[i]);  // pure black and white stay
        // The mean gray survives diffusion, up to the error still held in the last row: on a
        // small picture that residue alone can move the mean by several levels.
        if (src.size() < 10000)
            continue;
        double in = 0, o = 0;
        for (size_t i = 0; i < src.size(); ++i) {
            in += src[i];
            o += out[i];
        }
        EXPECT_NEAR(o / src.size(), in / src.size(), 3.0);
    }
}

// A pixel turns black when gray plus entry is at most 255. The entries run from 4 to 252, so gray
// 0 is black and gray 255 white at each position.
constexpr int kTable[8][8] = {{4, 130, 36, 161, 12, 138, 44, 169},  {193, 67, 224, 99, 201, 75, 232, 106},
                              {52, 177, 20, 146, 59, 185, 28, 154}, {240, 114, 208, 83, 248, 122, 216, 91},
                              {16, 142, 48, 173, 8, 134, 40, 165},  {205, 79, 236, 110, 197, 71, 228, 103},
                              {63, 189, 32, 157, 55, 181, 24, 150}, {252, 126, 220, 95, 244, 118, 212, 87}};

TEST_F(ConvBilevel, OrderedDitherWithTheFixedTable)
{
    uint8_t out[2] = {0, 0xEE};
    const uint8_t g128[2] = {128, 128}, g125[2] = {125, 125};
    Routine(kDitherToBitmapOrdered8Slot)(g128, out, 1, 2, 0, 0, 2, 1);
    EXPECT_EQ(out[0], 0x80);  // 128 + 4 <= 255 at (0, 0); 128 + 130 > 255 at (0, 1)
    Routine(kDitherToBitmapOrdered8Slot)(g125, out, 1, 2, 0, 0, 2, 1);
    // 125 + 130 is exactly 255, which still counts as black, so both pixels are set.
    EXPECT_EQ(out[0], 0xC0);
    EXPECT_EQ(out[1], 0xEE);

    const int rows = 9, cols = 21, dstRowBytes = 4;
    const auto src = pixelprocs::test::RandomBytes(size_t(rows) * cols, 6);
    std::vector<uint8_t> bits(size_t(rows) * dstRowBytes, 0xAA);
    // The two phases shift the table. A negative one works because & 7 wraps it: column 0 with
    // phase -3 reads table column 5.
    Routine(kDitherToBitmapOrdered8Slot)(src.data(), bits.data(), rows, cols, 5, -3, cols, dstRowBytes);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x)
            ASSERT_EQ(Bit(bits, y * dstRowBytes, x), src[y * cols + x] + kTable[(y + 5) & 7][(x - 3) & 7] <= 255);
        // 21 pixels end inside the third byte, whose three spare bits must be cleared, not kept
        // from the 0xAA fill.
        for (int x = cols; x < 24; ++x)
            ASSERT_EQ(Bit(bits, y * dstRowBytes, x), 0);     // unused low bits of the last byte
        ASSERT_EQ(bits[size_t(y) * dstRowBytes + 3], 0xAA);  // the byte after the row untouched
    }
}

TEST_F(ConvBilevel, PatternDither)
{
    const int rows = 7, cols = 30, ph = 3, pw = 5, dstRowBytes = 6;
    const auto src = pixelprocs::test::RandomBytes(size_t(rows) * cols, 9);
    const auto pattern = pixelprocs::test::RandomBytes(size_t(ph) * 8, 10);
    // 0x55 alternates zeros and ones, so a spare bit that is wrongly set or wrongly cleared both
    // show up.
    std::vector<uint8_t> bits(size_t(rows) * dstRowBytes, 0x55);
    const auto before = bits;
    // The pattern repeats over 3 rows and 5 columns although its rows lie 8 bytes apart, and the
    // output starts at bit 3.
    Routine(kDitherToBitmapWithPattern8Slot)(src.data(), pattern.data(), bits.data(), rows, cols, 1, 2, ph, pw, 3, cols,
                                             8, dstRowBytes);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x)
            ASSERT_EQ(Bit(bits, y * dstRowBytes, 3 + x),
                      src[y * cols + x] + pattern[((y + 1) % ph) * 8 + (x + 2) % pw] <= 255);
        for (int b = 0; b < 3; ++b)  // the three leading bits keep their value
            ASSERT_EQ(Bit(bits, y * dstRowBytes, b), Bit(before, y * dstRowBytes, b));
        // Unlike the ordered dither, this routine must keep the bits after the last pixel: 3 + 30
        // = 33 bits are passed or written, and the other 15 of the row stay.
        for (int b = 3 + cols; b < 8 * dstRowBytes; ++b)
            ASSERT_EQ(Bit(bits, y * dstRowBytes, b), Bit(before, y * dstRowBytes, b));
    }
    // An empty pattern writes nothing.
    std::vector<uint8_t> untouched(bits.size(), 0x55);
    // The height of 0 would leave nothing to take the row number modulo.
    Routine(kDitherToBitmapWithPattern8Slot)(src.data(), pattern.data(), untouched.data(), rows, cols, 0, 0, 0, pw, 0,
                                             cols, 8, dstRowBytes);
    EXPECT_EQ(untouched, std::vector<uint8_t>(bits.size(), 0x55));
}

TEST_F(ConvBilevel, ReverseBitOrder)
{
    std::vector<uint8_t> all(257);
    for (int i = 0; i < 256; ++i)
        all[i] = uint8_t(i);
    // A marker behind the 256 converted bytes; if the count were overrun it would turn into 0x80.
    all[256] = 0x01;
    Routine(kReverseBitOrder8Slot)(256, all.data());
    EXPECT_EQ(all[0x01], 0x80);
    // 0xB0 is 10110000 in binary, and read backwards 00001101, which is 0x0D.
    EXPECT_EQ(all[0xB0], 0x0D);
    EXPECT_EQ(all[256], 0x01);
    for (int i = 0; i < 256; ++i) {
        int want = 0;
        for (int k = 0; k < 8; ++k)
            want |= ((i >> k) & 1) << (7 - k);
        ASSERT_EQ(all[i], want);
    }
}

}  // namespace
