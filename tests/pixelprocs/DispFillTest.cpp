// Display backgrounds, checkerboards, patterns and fills, against references
// written from the formulas.

#include "pixelprocs/Disp.h"
#include "pixelprocs/Registry.h"
#include "PlaneTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::disp;

namespace {

std::vector<uint8_t> DispFillRandom(size_t n, uint32_t seed)
{
    return test::RandomBytes(n, seed);
}

// a x b / 255, halves up, in floating point.
int DispFillRefMul8(int a, int b)
{
    // Both operands are non-negative here. 255 is odd, so a * b / 255 never lands exactly on a
    // half and the rounding has no tie to settle. Example: 200 * 127 / 255 is about 99.61, which
    // gives 100.
    return int(std::floor(a * b / 255.0 + 0.5));
}

// b0 is the low-order byte, matching RefOver32, which takes byte k of a pixel from bits 8k and up.
// The casts widen before shifting, so a b3 of 128 or more does not shift into the sign bit of an
// int.
uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24;
}

// ---- 4-byte compositing ----

void RefOver32(uint8_t* p, uint32_t colour)
{
    // Byte 0 holds the coverage. Zero needs its own branch because the blend below would give the
    // same bytes 1 to 3 but leave byte 0 at 0 instead of the colour's low byte.
    if (p[0] == 0) {
        for (int k = 0; k < 4; ++k)
            p[k] = uint8_t(colour >> (8 * k));
        return;
    }
    const int u = 255 - p[0];
    for (int k = 1; k < 4; ++k) {
        const int b = (colour >> (8 * k)) & 255, c = p[k];
        // The distance is scaled as a positive amount and then added or subtracted, so
        // DispFillRefMul8 never sees a negative operand. With coverage 128, u is 127, and 200
        // moving toward 0 loses 100.
        p[k] = uint8_t(b > c ? c + DispFillRefMul8(b - c, u) : c - DispFillRefMul8(c - b, u));
    }
    p[0] = 0;
}

struct Over32Row {
    uint8_t pixel[4];
    uint32_t colour;
    uint8_t want[4];
};

TEST(DispComposite32, WorkedRows)
{
    const Over32Row rows[] = {
        {{128, 200, 200, 200}, Word(9, 0, 0, 0), {0, 100, 100, 100}},  // 200 - Mul8(200, 127)
        {{0, 1, 2, 3}, Word(7, 10, 20, 30), {7, 10, 20, 30}},          // coverage 0 takes the word whole
        {{255, 1, 2, 3}, Word(7, 10, 20, 30), {0, 1, 2, 3}},           // full coverage only clears byte 0
    };
    for (const auto& row : rows) {
        uint8_t p[4];
        std::memcpy(p, row.pixel, 4);
        Routine(kCompositeOverColor32Slot)(p, 1, row.colour);
        EXPECT_EQ(std::vector<uint8_t>(p, p + 4), std::vector<uint8_t>(row.want, row.want + 4));
    }
}

TEST(DispComposite32, EveryCoverageAgainstTheFormula)
{
    // 1024 random pixels, then byte 0 is overwritten with the index. The cast wraps at 256, so
    // each coverage value meets four different pixels.
    std::vector<uint8_t> pixels = DispFillRandom(256 * 4 * 4, 1);
    for (int i = 0; i < 256 * 4; ++i)
        pixels[i * 4] = uint8_t(i);
    // Copied after the coverage bytes are set and before the routine runs, because both the
    // routine and RefOver32 work in place.
    std::vector<uint8_t> want = pixels;
    const uint32_t colour = Word(3, 250, 7, 128);
    for (int i = 0; i < 256 * 4; ++i)
        RefOver32(&want[i * 4], colour);
    Routine(kCompositeOverColor32Slot)(pixels.data(), 256 * 4, colour);
    EXPECT_EQ(pixels, want);
}

// ---- checkerboards ----

struct CheckerCase {
    // top and left are the absolute coordinates of the first pixel and may be negative. size is
    // the side of a square in pixels and must not be zero, since the test divides by it.
    int16_t top, left, size;
    int32_t rows, cols;
};

std::ostream& operator<<(std::ostream& os, const CheckerCase& k)
{
    return os << "at " << k.top << "," << k.left << " size " << k.size << " " << k.rows << "x" << k.cols;
}

class DispChecker : public ::testing::TestWithParam<CheckerCase> {};

TEST_P(DispChecker, SquaresAlignToAbsoluteCoordinates)
{
    const CheckerCase k = GetParam();
    const uint32_t first = Word(1, 2, 3, 4), second = Word(5, 6, 7, 8);
    const uint16_t rec1[4] = {11, 12, 13, 14}, rec2[4] = {21, 22, 23, 24};
    const size_t n = size_t(k.rows) * k.cols;
    // The 8 extra bytes stay 0xEE unless the fill runs past its last pixel; the loop at the end of
    // the test checks them. Rows are packed with no padding, as no row stride is passed.
    std::vector<uint8_t> fill32(n * 4 + 8, 0xEE), over32 = DispFillRandom(n * 4, 3);
    std::vector<uint16_t> fill64(n * 4 + 4, 0xEEEE), over64(n * 4);
    std::mt19937 rng(4);
    for (auto& v : over64)
        v = uint16_t(rng() % 32769);
    for (size_t i = 0; i < n; ++i)
        over64[i * 4] = uint16_t(rng() % 3 == 0 ? 0 : rng() % 3 == 0 ? 255 : rng() & 255);
    std::vector<uint8_t> over32Want = over32;
    std::vector<uint16_t> over64Want = over64;

    Routine(kFillChecker32Slot)(fill32.data(), k.rows, k.cols, k.top, k.left, k.size, first, second);
    Routine(kCompositeOverChecker32Slot)(over32.data(), k.rows, k.cols, k.top, k.left, k.size, first, second);
    Routine(kFillChecker64Slot)(fill64.data(), k.rows, k.cols, k.top, k.left, k.size, rec1, rec2);
    Routine(kCompositeOverChecker64Slot)(over64.data(), k.rows, k.cols, k.top, k.left, k.size, rec1, rec2);

    for (int32_t r = 0; r < k.rows; ++r)
        for (int32_t c = 0; c < k.cols; ++c) {
            const int32_t y = k.top + r, x = k.left + c;
            // Square index along each axis: floor division, so negative coordinates work.
            const int32_t sy = int32_t(std::floor(double(y) / k.size)), sx = int32_t(std::floor(double(x) / k.size));
            // A negative odd sum leaves remainder -1, so comparing with 0 still separates the
            // colours. At y = -6, x = -11, size 4, the indices are -2 and -3, the sum is -5, and
            // the pixel takes the second colour. Truncating division would instead merge the
            // squares on either side of coordinate 0 into one of nearly double width.
            const bool isFirst = ((sx + sy) % 2) == 0;
            const size_t i = size_t(r) * k.cols + c;
            uint32_t got;
            std::memcpy(&got, &fill32[i * 4], 4);
            ASSERT_EQ(got, isFirst ? first : second) << y << "," << x;
            ASSERT_EQ(fill64[i * 4 + 1], (isFirst ? rec1 : rec2)[1]) << y << "," << x;
            // Compositing over a board must equal compositing each pixel over the plain colour of
            // its square, so the single-colour reference is reused.
            RefOver32(&over32Want[i * 4], isFirst ? first : second);
            ASSERT_EQ(0, std::memcmp(&over32[i * 4], &over32Want[i * 4], 4)) << y << "," << x;
        }
    for (int k2 = 0; k2 < 8; ++k2)
        EXPECT_EQ(fill32[n * 4 + k2], 0xEE);
    for (int k2 = 0; k2 < 4; ++k2)
        EXPECT_EQ(fill64[n * 4 + k2], 0xEEEE);
}

// The boards include origins inside a square, negative origins, one-pixel squares, and three
// columns (37 to 39) that stay within one 16-pixel square while the rows cross several.
INSTANTIATE_TEST_SUITE_P(Boards, DispChecker,
                         ::testing::Values(CheckerCase{0, 0, 8, 20, 20}, CheckerCase{0, 3, 8, 17, 21},
                                           CheckerCase{5, 3, 4, 9, 13}, CheckerCase{-6, -11, 4, 12, 15},
                                           CheckerCase{100, 37, 16, 40, 3}, CheckerCase{1, 1, 1, 5, 5},
                                           CheckerCase{33, 62, 2, 6, 7}));

TEST(DispChecker, WorkedCells)
{
    // Check size 8: (0, 0) and (8, 8) first, (8, 0) second.
    std::vector<uint8_t> board(16 * 16 * 4);
    Routine(kFillChecker32Slot)(board.data(), 16, 16, 0, 0, 8, Word(1, 1, 1, 1), Word(2, 2, 2, 2));
    EXPECT_EQ(board[(0 * 16 + 0) * 4], 1);
    EXPECT_EQ(board[(8 * 16 + 8) * 4], 1);
    EXPECT_EQ(board[(8 * 16 + 0) * 4], 2);
}

// ---- 8-byte pixels ----

// c moved toward b by w / 255 of the distance, rounded to nearest.
uint16_t RefToward(int c, int b, int w)
{
    // The sign is applied after rounding, so moves up and down round alike. With w at most 255 the
    // result stays between c and b and fits 16 bits. Example: from 0 toward 32768 with w = 127
    // gives 16320.
    return uint16_t(c + (b > c ? 1 : -1) * std::lround(w * std::abs(b - c) / 255.0));
}

TEST(Disp64, CompositeBlendInvertAndFillTransparent)
{
    const int n = 256 * 3;
    std::vector<uint16_t> pixels(n * 4);
    std::mt19937 rng(5);
    for (auto& v : pixels)
        v = uint16_t(rng() % 32769);
    // The low byte of word 0 is the alpha and runs through 0 to 255 three times. The high byte is
    // random, so the checks show that it does not influence the result.
    for (int i = 0; i < n; ++i)
        pixels[i * 4] = uint16_t((rng() & 0xFF00) | (i & 255));
    // Words 1 to 3 must match the three colour arguments of the blend call below, because the
    // blend check takes its target from this record too.
    const uint16_t record[4] = {0x1234, 32768, 0, 16000};

    std::vector<uint16_t> over = pixels, blend = pixels, inverted = pixels, filled = pixels;
    Routine(kCompositeOverColor64Slot)(over.data(), n, record);
    Routine(kBlendTowardColor64Slot)(blend.data(), n, 32768, 0, 16000, 200);
    Routine(kInvertAlpha64Slot)(inverted.data(), n);
    Routine(kFillTransparent64Slot)(filled.data(), n, 1, 2, 3);
    for (int i = 0; i < n; ++i) {
        const uint16_t* p = &pixels[i * 4];
        const int a = p[0] & 255;
        // The blend weight shrinks as alpha grows: alpha 0 gives the full 200, alpha 128 gives 200
        // - 100 = 100, and alpha 255 gives 0, which leaves the pixel alone.
        const int wBlend = 200 - DispFillRefMul8(a, 200);
        for (int k = 0; k < 4; ++k) {
            // Alpha 0 copies the whole record, word 0 included. Between the extremes word 0 is
            // kept, unlike the 4-byte routine, which clears its coverage byte.
            uint16_t wantOver = a == 255 ? p[k]
                                : a == 0 ? record[k]
                                : k == 0 ? p[0]
                                         : RefToward(p[k], record[k], 255 - a);
            ASSERT_EQ(over[i * 4 + k], wantOver) << i << " word " << k;
            ASSERT_EQ(blend[i * 4 + k], k == 0 ? p[0] : RefToward(p[k], record[k], wBlend)) << i << " word " << k;
            ASSERT_EQ(inverted[i * 4 + k], k == 0 ? uint16_t((p[0] & 0xFF00) | (255 - a)) : p[k]);
            // Filling applies where the low byte of word 0 is zero, whatever the high byte holds,
            // and word 0 itself survives.
            const uint16_t fill[4] = {p[0], 1, 2, 3};
            ASSERT_EQ(filled[i * 4 + k], a == 0 ? fill[k] : p[k]);
        }
    }
}

// ---- patterns ----

TEST(DispPattern, MaskWithPatternRotatesByPhase)
{
    const uint8_t pattern[8] = {0x81, 0x42, 0x24, 0x18, 0xF0, 0x0F, 0xAA, 0x55};
    // Phase 9 must act like phase 1, and first row 14 makes the pattern rows wrap: 6, 7, 0, 1, 2.
    for (int32_t phase : {0, 1, 5, 9}) {
        for (int32_t firstRow : {0, 3, 14}) {
            const int32_t rows = 5, cols = 70, words = 3;
            // Source rows 13 bytes apart: the routine rounds that down to 12.
            std::vector<uint32_t> src(rows * 3 + 1);
            std::mt19937 rng(6);
            for (auto& v : src)
                v = rng();
            // Destination rows are 4 words apart but 70 columns need 3, so the fourth word of each
            // row is a guard that must keep its value.
            std::vector<uint32_t> dst(rows * 4, 0xDEADBEEF);
            Routine(kMaskWithPatternSlot)(src.data(), dst.data(), rows, cols, 13, 16, firstRow, phase, pattern);
            for (int32_t r = 0; r < rows; ++r) {
                // Column j of the rotated byte shows pattern column (j + phase) mod 8.
                uint32_t byte = 0;
                for (int j = 0; j < 8; ++j)
                    byte |= ((pattern[(firstRow + r) % 8] >> (7 - (j + phase) % 8)) & 1u) << (7 - j);
                const uint32_t word = byte | byte << 8 | byte << 16 | byte << 24;
                // Whole words are compared, including the bits of the third word beyond column 70.
                for (int32_t w = 0; w < words; ++w)
                    ASSERT_EQ(dst[r * 4 + w], src[r * 3 + w] & word) << phase << "," << firstRow << "," << r;
                ASSERT_EQ(dst[r * 4 + 3], 0xDEADBEEFu);
            }
        }
    }
    // Phase 1 moves the pattern one column left; the leftmost bit wraps round.
    const uint8_t single[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
    const uint32_t ones = 0xFFFFFFFFu;
    uint32_t out = 0;
    Routine(kMaskWithPatternSlot)(&ones, &out, 1, 8, 4, 4, 0, 1, single);
    EXPECT_EQ(out, 0x01010101u);
}

struct MapCase {
    int16_t pixelSize;
    Rect16 bounds;
    Rect16 rect;
};

std::ostream& operator<<(std::ostream& os, const MapCase& k)
{
    return os << k.pixelSize << "-bit map at " << k.bounds.top << "," << k.bounds.left << " rect " << k.rect.top << ","
              << k.rect.left << "," << k.rect.bottom << "," << k.rect.right;
}

class DispFillMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(DispFillMap, PatternAndColourAtAbsoluteCoordinates)
{
    const MapCase k = GetParam();
    // Any size other than 32 is laid out as one byte per pixel, which is what the 16-bit case
    // relies on.
    const int bpp = k.pixelSize == 32 ? 4 : 1;
    const int width = k.bounds.right - k.bounds.left, height = k.bounds.bottom - k.bounds.top;
    const int rowBytes = width * bpp + 4;
    const uint8_t pattern[8] = {0x81, 0x42, 0x24, 0x18, 0xF0, 0x0F, 0xAA, 0x55};
    std::vector<uint8_t> plain = DispFillRandom(size_t(rowBytes) * height, 7);
    std::vector<uint8_t> masked = plain, coloured = plain;
    const std::vector<uint8_t> before = plain;

    MaskPixMap map{};
    map.rowBytes = int16_t(rowBytes | 0x8000);  // the flag bit is not part of the width
    map.bounds = k.bounds;
    map.pixelSize = k.pixelSize;

    // The mask bitmap has its own bounds, two rows up and 5 columns left of the map.
    const int16_t mTop = int16_t(k.bounds.top - 2), mLeft = int16_t(k.bounds.left - 5);
    // Rounds width + 5 bits up to whole bytes and adds a spare one, so the stride differs from the
    // tight width. For width 16 this is 28 / 8 = 3, plus 1, giving 4.
    const int mRowBytes = (width + 5 + 7) / 8 + 1;
    std::vector<uint8_t> maskBits = DispFillRandom(size_t(mRowBytes) * (height + 2), 8);
    for (size_t i = 0; i < maskBits.size(); i += 3)
        maskBits[i] = 0;  // whole clear bytes are stepped over
    MaskBitmap mask{maskBits.data(), int16_t(mRowBytes), {mTop, mLeft, 0, 0}};

    map.baseAddress = plain.data();
    Routine(kFillPatternSlot)(&map, pattern, &k.rect);
    map.baseAddress = masked.data();
    Routine(kFillPatternMaskedSlot)(&map, pattern, &k.rect, &mask);
    map.baseAddress = coloured.data();
    // The expected bytes are the high halves of these words, cut and not rounded: 0x12FF gives
    // 0x12 and 0x0080 gives 0.
    const uint16_t rgb[3] = {0x12FF, 0xAB00, 0x0080};
    Routine(kFillColor32Slot)(&map, rgb, &k.rect);

    for (int y = k.bounds.top; y < k.bounds.bottom; ++y)
        for (int x = k.bounds.left; x < k.bounds.right; ++x) {
            const size_t o = size_t(y - k.bounds.top) * rowBytes + size_t(x - k.bounds.left) * bpp;
            const bool inside = y >= k.rect.top && y < k.rect.bottom && x >= k.rect.left && x < k.rect.right;
            // The pattern is anchored at coordinate 0, not at the map or rectangle. The double
            // remainder keeps negative coordinates in 0 to 7: y = -2 uses pattern row 6.
            const bool set = (pattern[((y % 8) + 8) % 8] >> (7 - ((x % 8) + 8) % 8)) & 1;
            const int mx = x - mLeft, my = y - mTop;
            const bool maskOn = (maskBits[size_t(my) * mRowBytes + mx / 8] >> (7 - mx % 8)) & 1;
            for (int b = 0; b < bpp; ++b) {
                // The polarity flips with depth. A set bit is 255 in a one-byte pixel, but in a
                // 4-byte pixel it is 0 in the colour bytes and a clear bit is 255. Byte 0 is
                // written as 0 either way.
                const uint8_t pat = bpp == 1 ? (set ? 255 : 0) : (set || b == 0 ? 0 : 255);
                const uint8_t col[4] = {0, 0x12, 0xAB, 0x00};
                ASSERT_EQ(plain[o + b], inside ? pat : before[o + b]) << y << "," << x;
                ASSERT_EQ(masked[o + b], inside && maskOn ? pat : before[o + b]) << y << "," << x;
                // The colour fill must leave maps that are not 32-bit untouched, even inside the
                // rectangle.
                ASSERT_EQ(coloured[o + b], inside && bpp == 4 ? col[b] : before[o + b]) << y << "," << x;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Maps, DispFillMap,
                         ::testing::Values(MapCase{8, {0, 0, 16, 16}, {0, 0, 16, 16}},
                                           MapCase{8, {-5, 3, 20, 40}, {-2, 7, 11, 33}},
                                           MapCase{32, {10, -9, 30, 17}, {12, -5, 29, 9}},
                                           MapCase{32, {0, 0, 9, 9}, {4, 4, 4, 8}},    // empty
                                           MapCase{16, {2, 2, 12, 30}, {3, 5, 9, 21}}  // treated as 8-bit
                                           ));

}  // namespace
