// The inverse-transform variants and the colour conversion, plain and SSE2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <random>

#include "jpeg/ColorConvert.h"
#include "jpeg/DecoderCore.h"
#include "jpeg/IDCT.h"

namespace {

using namespace PVJPEG::impl;

// Checks the faster inverse transforms and colour converters against the plain ones, exactly or
// within a stated tolerance. RandomBlock makes coefficients with a matching table; IDCTFull turns
// them into reference samples, and the other variants must reproduce these. Convert sends one
// constant pixel through ConvertRow for the checks with known colours. Samples passed between the
// two stages are eighths of a level centred on zero, so 0 becomes 128. The generators have fixed
// seeds, so a failure repeats.
struct Block {
    int16_t coefficients[64];
    IDCTTable table;
};

// Coefficients of real 8-bit data (|F| <= 1024 after dequantisation), zero outside `size`.
Block RandomBlock(std::mt19937& random, int size, int minimumQ = 1)
{
    Block b{};
    // Entry k above 0 is sqrt(2) * cos(k * pi / 16). The transform's scale factors are folded into
    // the table, so a table filled with bare quantisers would give wrong samples.
    static const float kScale[8] = {1.0f, 1.387039845f, 1.306562965f, 1.175875602f,
                                    1.0f, 0.785694958f, 0.541196100f, 0.275899379f};
    for (int n = 0; n < 64; ++n) {
        const int q = minimumQ + static_cast<int>(random() % 60);
        // 16.16 fixed point, rounded to nearest: q = 2 at n = 0 gives 131072.
        b.table.q[n] = static_cast<int32_t>(q * kScale[n >> 3] * kScale[n & 7] * 65536.0f + 0.5f);
        const bool inside = (n >> 3) < size && (n & 7) < size;
        // Keeps coefficient times q within 1024 for DC and 256 for the rest. With q = 60 the
        // limits are 17 and 4, so the AC values run from -4 to 4.
        const int limit = 1024 / q / ((n == 0) ? 1 : 4);
        b.coefficients[n] = inside && random() % 3 ? static_cast<int16_t>(int(random() % (2 * limit + 1)) - limit) : 0;
    }
    // Must follow the loop, since it works on the finished q values.
    SplitIDCTTable(b.table);
    return b;
}

int MaxDifference(const int16_t* a, const int16_t* b)
{
    int d = 0;
    for (int i = 0; i < 64; ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

TEST(IDCT, VariantsAndSSE2AgainstThePlainFullTransform)
{
    std::mt19937 random(99);
    int fastMax = 0, fastCompared = 0;
    for (int round = 0; round < 3000; ++round) {
        for (int size : {1, 2, 4, 8}) {
            Block b = RandomBlock(random, size);
            int16_t full[64], other[64];
            IDCTFull(b.coefficients, &b.table, full, 8);
            // The exact forms: the 32-bit SSE2 transforms and every sparse variant.
            IDCTFullSSE2(b.coefficients, &b.table, other, 8);
            ASSERT_EQ(0, std::memcmp(full, other, sizeof full)) << "full SSE2, size " << size;
            ChooseIDCTForBlock(b.coefficients, false)(b.coefficients, &b.table, other, 8);
            ASSERT_EQ(0, std::memcmp(full, other, sizeof full)) << "chosen plain, size " << size;
            // A full-size block is left out here because the SSE2 choice may then be the 16-bit
            // form, which is not exact.
            if (size < 8) {
                ChooseIDCTForBlock(b.coefficients, true)(b.coefficients, &b.table, other, 8);
                ASSERT_EQ(0, std::memcmp(full, other, sizeof full)) << "chosen SSE2, size " << size;
            }
            // The 16-bit form rounds differently (samples are 1/8 level); it serves tables
            // whose quantisers are all 2 or more.
            Block q2 = RandomBlock(random, size, 2);
            // The reference is recomputed for q2, replacing that of b. The cut at 1200 is 150
            // levels either side of the centre, somewhat beyond the 128 that 8-bit data needs.
            IDCTFull(q2.coefficients, &q2.table, full, 8);
            // Random coefficients can describe samples far outside 0-255, which real blocks
            // do not; those may wrap in 16 bits and are left out.
            if (*std::max_element(full, full + 64) > 1200 || *std::min_element(full, full + 64) < -1200)
                continue;
            IDCTFast16SSE2(q2.coefficients, &q2.table, other, 8);
            fastMax = std::max(fastMax, MaxDifference(full, other));
            ++fastCompared;
        }
    }
    // Without this, a run that skipped nearly every block would pass the tolerance check with
    // fastMax still 0.
    ASSERT_GT(fastCompared, 1000);
    // Regression floor: measured at most 4/8 of a level.
    EXPECT_LE(fastMax, 4);
}

// The DC gain of 1/8 cancels against samples in eighths, so each output is simply 13 * 16 = 208,
// or 26 levels above the centre.
TEST(IDCT, DCOnlyBlockIsDTimesQ)
{
    Block b{};
    b.coefficients[0] = 13;
    b.table.q[0] = 16 * 65536;
    SplitIDCTTable(b.table);
    for (bool sse2 : {false, true}) {
        int16_t out[64];
        ChooseIDCT(1, sse2)(b.coefficients, &b.table, out, 8);
        for (int16_t s : out)
            ASSERT_EQ(s, 13 * 16);
        IDCTFull(b.coefficients, &b.table, out, 8);
        for (int16_t s : out)
            ASSERT_EQ(s, 13 * 16);
    }
}

// Fills a row with 16 equal pixels and returns one of them, so the column read does not matter.
// Separate buffers with step 1 make the output planar.
void Convert(ColorKind kind, bool sse2, int16_t y, int16_t cb, int16_t cr, int16_t k, uint8_t rgb[4])
{
    BuildColorTables();
    int16_t rows[4][16];
    for (int i = 0; i < 16; ++i) {
        rows[0][i] = y;
        rows[1][i] = cb;
        rows[2][i] = cr;
        rows[3][i] = k;
    }
    const int16_t* in[4] = {rows[0], rows[1], rows[2], rows[3]};
    uint8_t out[4][16] = {};
    RowOutput o{{out[0], out[1], out[2], out[3]}, 1};
    ConvertRow(kind, true, in, 16, o, sse2);
    for (int c = 0; c < 4; ++c)
        rgb[c] = out[c][5];
}

TEST(Color, TablesAreTheFixedPointProductsOverTheWholeRange)
{
    BuildColorTables();
    const ColorTables& t = GetColorTables();
    // 1.402, 1.772, 0.71414 and 0.34414 in 16.16 fixed point (nearest), times the index.
    const int32_t factors[4] = {int32_t(std::lround(1.402 * 65536)), int32_t(std::lround(1.772 * 65536)),
                                int32_t(std::lround(0.71414 * 65536)), int32_t(std::lround(0.34414 * 65536))};
    for (int x : {ColorTables::kMin, -1, 0, 1, 255, ColorTables::kMax}) {
        // Tables start at kMin, so a negative sample needs this offset to become a valid index.
        const int i = x - ColorTables::kMin;
        EXPECT_EQ(t.crToR[i], factors[0] * x) << x;
        EXPECT_EQ(t.cbToB[i], factors[1] * x) << x;
        EXPECT_EQ(t.crToG[i], factors[2] * x) << x;
        EXPECT_EQ(t.cbToG[i], factors[3] * x) << x;
    }
    EXPECT_EQ(sizeof t.crToR / sizeof t.crToR[0], 2681u);
    BuildColorTables();  // built again: the same tables
    EXPECT_EQ(&GetColorTables(), &t);
    EXPECT_EQ(t.cbToB[0], 116130 * ColorTables::kMin);
}

TEST(Color, FixedPointEdgeCases)
{
    for (bool sse2 : {false, true}) {
        uint8_t p[4];
        Convert(ColorKind::YCCToRGB, sse2, 0, 0, 0, 0, p);
        EXPECT_EQ(p[0], 128);
        EXPECT_EQ(p[1], 128);
        EXPECT_EQ(p[2], 128);
        // k was 0, so this 255 is a fill value and not a converted sample.
        EXPECT_EQ(p[3], 255);
        // 4 is half a level: 128.5 rounds up to 129 in R and B. G has its own rounding constant
        // and is checked separately below.
        Convert(ColorKind::YCCToRGB, sse2, 4, 0, 0, 0, p);
        EXPECT_EQ(p[0], 129);
        EXPECT_EQ(p[2], 129);
        // Extreme samples of hostile files stay in range without reading outside tables.
        for (int16_t v : {int16_t(-32768), int16_t(32767)}) {
            Convert(ColorKind::YCCToRGB, sse2, v, v, v, v, p);
            Convert(ColorKind::YCCKToRGB, false, v, v, v, v, p);
            Convert(ColorKind::YCCKToCMYK, false, v, int16_t(-v), v, v, p);
        }
    }
    uint8_t p[4];
    Convert(ColorKind::YCCToRGB, false, 0, 0, 0, 0, p);
    EXPECT_EQ(p[1], 128);
    Convert(ColorKind::YCCToRGB, false, 4, 0, 0, 0, p);
    // In 16.16 eighths half a level is 4 * 65536 = 0x40000; adding 0x3FD00 stays just under
    // 0x80000, a whole level, so G remains 128.
    EXPECT_EQ(p[1], 128);  // G rounds with 0x3FD00
    // CMYK to RGB: R = C * K / 255.
    Convert(ColorKind::CMYKToRGB, false, 8 * (200 - 128), 0, 0, 8 * (100 - 128), p);
    // The inputs 576 and -224 stand for 200 and 100; 20000 / 255 truncates to 78.
    EXPECT_EQ(p[0], 200 * 100 / 255);
}

TEST(Color, SSE2AgreesWithinOneLevel)
{
    BuildColorTables();
    std::mt19937 random(5);
    int16_t rows[3][256];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            rows[c][i] = static_cast<int16_t>(int(random() % 2200) - 1100);
    const int16_t* in[3] = {rows[0], rows[1], rows[2]};
    uint8_t plain[3][256], sse2[3][256];
    // 250 is no multiple of 8 or 16, so the leftover pixels at the row's end are compared too.
    // Inputs reach about 137 levels from the centre, which brings clamping at both ends into play.
    ConvertRow(ColorKind::YCCToRGB, false, in, 250, RowOutput{{plain[0], plain[1], plain[2], nullptr}, 1}, false);
    ConvertRow(ColorKind::YCCToRGB, false, in, 250, RowOutput{{sse2[0], sse2[1], sse2[2], nullptr}, 1}, true);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 250; ++i)
            ASSERT_LE(std::abs(plain[c][i] - sse2[c][i]), 1) << c << " " << i;
}

}  // namespace
