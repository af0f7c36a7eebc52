/*
 * Checks the tip pyramid builder, the samplers that read its levels and the rasterizer that hands
 * them spans, all reached through the registry's slots. The sampling tests build a pyramid from a
 * small tip, run a sampler over it and compare the result with the tip itself, with another
 * sampler or with a formula worked out beside the call. Positions and steps are 16.16 fixed point,
 * so 65536 is one sample. The rasterizer tests pass a recorder where a sampler would go; it logs
 * spans in globals that have to be reset before each run.
 */
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Pntg.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::pntg;

namespace {

template <class Fn>
Fn PntgTipSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kPntg), slot);
}

// Owns one pyramid, built inside mem, together with the pointer array the samplers take. The
// record is read back through array[1], which refers to mem, so a copy of this struct would go on
// using the first one's buffer.
struct PntgTipPyramid {
    std::vector<uint8_t> mem;
    TipPyramid* array[2] = {nullptr, nullptr};

    PntgTipPyramid(const void* src, int32_t srcRowBytes, int32_t rows, int32_t cols, int32_t depth)
    {
        // The size call has to come first: it returns the bytes for the pyramid and stores those
        // for the working buffer, and both buffers must exist before the build. Rows, columns and
        // depth must match between the two calls.
        int32_t scratchBytes = 0;
        const int32_t size = Routine(kTipPyramidSizeSlot)(&scratchBytes, rows, cols, depth, 1);
        // Filled with 0xCD rather than 0, so that the zero border can only come from the builder.
        mem.assign(size_t(size), 0xCD);
        std::vector<uint8_t> scratch(static_cast<size_t>(scratchBytes));
        const uint8_t* source = static_cast<const uint8_t*>(src);
        auto* record = reinterpret_cast<TipPyramid*>(mem.data());
        Routine(kBuildTipPyramidSlot)(record, scratch.data(), srcRowBytes, 0, rows, cols, depth, 1, &source);
        // The samplers index an array of pyramids.
        EXPECT_EQ(Routine(kSetTipPyramidEntrySlot)(record, 1, array), array);
    }
    const TipPyramid* get() const { return array[1]; }
    // Level sample with the zero border around it.
    template <class T>
    T At(int32_t level, int64_t row, int64_t col) const
    {
        const TipPyramid* p = get();
        const int32_t h = p->levelSize[2 * level], w = p->levelSize[2 * level + 1];
        // One sample beyond each edge is still read from memory, which puts the stored border to
        // the test; farther out the answer is 0 without a read. In a level of 3 rows, rows -1 and
        // 3 are border, while -2 and 4 are not stored.
        if (row < -1 || col < -1 || row > h || col > w)
            return T(0);
        T v;
        // The origin is the byte offset of sample (0, 0) from the start of mem, so row and col may
        // be -1. Copying the bytes puts no alignment demand on the address.
        std::memcpy(&v, mem.data() + p->origin[level] + row * p->levelRowBytes[level] + col * int64_t(sizeof(T)),
                    sizeof(T));
        return v;
    }
};

// Samples one line and returns it with two spare bytes behind the run, still holding the fill
// value unless something wrote past the end. The fill is also the destination the screen samplers
// mix with.
std::vector<uint8_t> Line8(int slot, const PntgTipPyramid& p, int32_t level, int32_t scale, int32_t count, int32_t x0,
                           int32_t dx, int32_t y0, int32_t dy, uint8_t fill = 0xEE)
{
    std::vector<uint8_t> out(size_t(count) + 2, fill);
    PntgTipSlot<SampleTipLineFn>(slot)(out.data(), 1, level, scale, count, x0, dx, y0, dy, 0, 0, p.array);
    return out;
}

}  // namespace

TEST(PntgTip, BilinearSamplesLetTheBorderIn)
{
    const uint8_t one = 255;
    PntgTipPyramid p(&one, 1, 1, 1, 8);
    // Half-sample steps from -1 to 1 over a tip of one sample: both ends fall on the zero border
    // and the halves blend with it. The position on the sample itself gives 253, not 255, so the
    // exact copy seen with unit steps does not hold here.
    EXPECT_EQ(Line8(kSampleTipBilinear8, p, 0, 0, 5, -65536, 32768, 0, 0),
              (std::vector<uint8_t>{0, 127, 253, 125, 0, 0xEE, 0xEE}));
    // Half a row above the tip, sample and border weigh about the same, so 127, 253 and 125 drop
    // to 64, 127 and 63.
    EXPECT_EQ(Line8(kSampleTipBilinear8, p, 0, 0, 5, -65536, 32768, -32768, 0),
              (std::vector<uint8_t>{0, 64, 127, 63, 0, 0xEE, 0xEE}));
}

TEST(PntgTip, UnitStepsCopyTheTipExactly)
{
    std::mt19937 rng(1);
    std::vector<uint8_t> tip(6 * 7);
    for (auto& v : tip)
        v = uint8_t(rng());
    PntgTipPyramid p(tip.data(), 7, 6, 7, 8);
    // The tip covers rows 0 to 5 and columns 0 to 6. Rows -2 to 7 and columns -3 to 8 take in the
    // border and at least one position beyond it on every side.
    for (int32_t row = -2; row <= 7; ++row) {
        const std::vector<uint8_t> got = Line8(kSampleTipBilinear8, p, 0, 0, 12, -3 * 65536, 65536, row * 65536, 0);
        for (int32_t i = 0; i < 12; ++i) {
            const int32_t x = i - 3;
            const uint8_t want = (row >= 0 && row < 6 && x >= 0 && x < 7) ? tip[size_t(row * 7 + x)] : 0;
            ASSERT_EQ(got[size_t(i)], want) << row << " " << i;
        }
    }
    // The rectangle form does the same, row after row.
    std::vector<uint8_t> rect(10 * 12, 0xEE);
    // Only 11 columns are asked for in rows of 12 bytes, so column 11 must keep its 0xEE.
    Routine(kSampleTipRectBilinear8Slot)(rect.data(), 1, 0, 0, 11, 10, -2 * 65536, 65536, -2 * 65536, 65536, 12, 0, 0,
                                         p.array);
    for (int32_t r = 0; r < 10; ++r)
        for (int32_t c = 0; c < 12; ++c) {
            const int32_t y = r - 2, x = c - 2;
            const uint8_t want = c == 11                                ? 0xEE
                                 : (y >= 0 && y < 6 && x >= 0 && x < 7) ? tip[size_t(y * 7 + x)]
                                                                        : uint8_t(0);
            ASSERT_EQ(rect[size_t(r * 12 + c)], want) << r << " " << c;
        }
}

TEST(PntgTip, LevelMixAndScreen)
{
    std::mt19937 rng(2);
    std::vector<uint8_t> tip(16 * 16);
    for (auto& v : tip)
        v = uint8_t(rng());
    PntgTipPyramid p(tip.data(), 16, 16, 16, 8);
    // Positions inside both levels, off the sample grid.
    const int32_t x0 = 3 * 65536 + 12345, dx = 40000, y0 = 5 * 65536 + 999, dy = 3000;
    // The names are relative to the mix: level0 is pyramid level 1, the L below, and level1 is
    // pyramid level 2.
    const std::vector<uint8_t> level0 = Line8(kSampleTipBilinear8, p, 1, 0, 20, x0, dx, y0, dy);
    const std::vector<uint8_t> level1 = Line8(kSampleTipBilinear8, p, 2, 0, 20, x0, dx, y0, dy);
    // Scale W: level L plus 1/256 of the difference; scale W / 2: level L + 1 exactly.
    const std::vector<uint8_t> atW = Line8(kSampleTipTrilinear8, p, 1, 32768, 20, x0, dx, y0, dy);
    const std::vector<uint8_t> atHalf = Line8(kSampleTipTrilinear8, p, 1, 16384, 20, x0, dx, y0, dy);
    for (size_t i = 0; i < 20; ++i) {
        // The shift rounds down, so a brighter second level adds nothing and a darker one takes
        // off 1: 100 and 90 give 100 + (-10 >> 8) = 99.
        EXPECT_EQ(atW[i], uint8_t(level0[i] + ((level1[i] - level0[i]) >> 8)));
        EXPECT_EQ(atHalf[i], level1[i]);
    }
    // Screen onto 255 leaves 255; onto 0 writes the sampled value.
    EXPECT_EQ(Line8(kScreenTipTrilinear8, p, 1, 20000, 20, x0, dx, y0, dy, 255), std::vector<uint8_t>(22, 255));
    // Starting from 0 makes the two spare bytes equal in both results, so the whole vectors can be
    // compared.
    const std::vector<uint8_t> mixed = Line8(kSampleTipTrilinear8, p, 1, 20000, 20, x0, dx, y0, dy, 0);
    EXPECT_EQ(Line8(kScreenTipTrilinear8, p, 1, 20000, 20, x0, dx, y0, dy, 0), mixed);
    // The bilinear screen leaves samples outside the level.
    const std::vector<uint8_t> outside = Line8(kScreenTipBilinear8, p, 0, 0, 4, -10 * 65536, 65536, 0, 0, 77);
    EXPECT_EQ(outside, std::vector<uint8_t>(6, 77));
}

TEST(PntgTip, WiderSamplesFollowTheirWeights)
{
    // 16-bit weights f / 255 rounded like Mul8; float weights f / 255.
    const uint16_t tip16[4] = {0, 32768, 16384, 1000};
    const float tipF[4] = {0.0f, 1.0f, 0.5f, 0.25f};
    PntgTipPyramid p16(tip16, 4, 2, 2, 16), pF(tipF, 8, 2, 2, 32);
    const int32_t x = 100 * 256, y = 50 * 256;  // fractions 100 and 50 at level 0
    uint16_t out16 = 0;
    float outF = 0;
    Routine(kSampleTipBilinear16Slot)(&out16, 1, 0, 0, 1, x, 0, y, 0, 0, 0, p16.array);
    Routine(kSampleTipBilinear32fSlot)(&outF, 1, 0, 0, 1, x, 0, y, 0, 0, 0, pF.array);
    // Div255 as the 16-bit weights define it.
    auto div255 = [](double t) {
        // Divides by 255 to the nearest integer with shifts alone: 3276800 gives 12850, where the
        // exact quotient is about 12850.2.
        const int64_t u = int64_t(t) + 128;
        return double((u + (u >> 8)) >> 8);
    };
    // Each row is blended along x and rounded before the blend along y, so the order matters. The
    // weights 155 and 100 give 12850 for the top row and 10351 for the bottom one; 205 and 50 then
    // give 12360.
    const double top = div255(0 * 155 + 32768 * 100), bottom = div255(16384 * 155 + 1000 * 100);
    EXPECT_EQ(out16, uint16_t(div255(top * 205 + bottom * 50)));
    // The float path has no rounding in between: the rows give about 0.3922 and 0.4020, and the
    // result is about 0.3941.
    EXPECT_NEAR(outF, (0.0 + (1.0 - 0.0) * 100 / 255) * 205 / 255 + (0.5 + (0.25 - 0.5) * 100 / 255) * 50 / 255, 1e-6);
}

TEST(PntgTip, TranslationWeighsByFractionsOver256WithoutARunLimit)
{
    // A run longer than a cached row of 2496 samples.
    const int32_t rows = 3, cols = 3000;
    std::mt19937 rng(5);
    std::vector<uint8_t> tip(size_t(rows * cols));
    for (auto& v : tip)
        v = uint8_t(rng());
    PntgTipPyramid p(tip.data(), cols, rows, cols, 8);
    for (int32_t level : {0, 1}) {
        const int32_t x0 = -2 * 65536 + 700, y0 = -1 * 65536 + 40000;
        const int32_t outCols = cols + 4, outRows = rows + 3;
        std::vector<uint8_t> out(size_t(outRows * outCols) + 1, 0xEE);
        Routine(kTranslateTipRect8Slot)(out.data(), 1, level, 0, outCols, outRows, x0, 65536, y0, 65536, outCols, 0, 0,
                                        p.array);
        const TipPyramid* t = p.get();
        const int32_t h = t->levelSize[2 * level], w = t->levelSize[2 * level + 1];
        // The fraction is the eight bits from bit 8 + level up, while the whole part comes from
        // bit 16 at both levels. For y0 = -25536 this gives 156 at level 0 and 206 at level 1.
        const int32_t fx = (x0 >> (8 + level)) & 255, fy = (y0 >> (8 + level)) & 255;
        for (int32_t r = 0; r < outRows; ++r)
            for (int32_t c = 0; c < outCols; ++c) {
                const int64_t ix = (x0 >> 16) + c, iy = (y0 >> 16) + r;
                uint8_t want = 0;
                // Index -1 blends the border with the first sample and w - 1 blends the last
                // sample with the border. Outside that range the output is 0.
                if (ix >= -1 && ix < w && iy >= -1 && iy < h) {
                    auto hrow = [&](int64_t y) {
                        const int a = p.At<uint8_t>(level, y, ix), b = p.At<uint8_t>(level, y, ix + 1);
                        // Weights are over 256 here, and each row is rounded down to an integer
                        // before the vertical blend. Rounding down shows when b is smaller: a =
                        // 10, b = 0 and fx = 2 give 9.92, hence 9.
                        return int(std::floor(a + (b - a) * fx / 256.0));
                    };
                    want = uint8_t(std::floor(hrow(iy) + (hrow(iy + 1) - hrow(iy)) * fy / 256.0));
                }
                ASSERT_EQ(out[size_t(r * outCols + c)], want) << level << " " << r << " " << c;
            }
        EXPECT_EQ(out.back(), 0xEE);
    }
}

TEST(PntgTip, CopyAtWholeSamples)
{
    const uint16_t tip[6] = {1, 2, 3, 4, 5, 6};  // 2 x 3
    PntgTipPyramid p(tip, 6, 2, 3, 16);
    std::vector<uint8_t> planes(8);
    PlaneSet set{planes.data(), 1, 0, 8, 0, 8, 16};
    uint16_t out[3][4];
    std::memset(out, 0xEE, sizeof out);
    Routine(kCopyTipRectSlot)(out, 1, 4, 3, -1, 1, 8, 0, 0, &set, p.array);
    // The copy starts at column -1, row 1 of the tip: one border sample, then 4, 5, 6. The next
    // two rows lie below the tip and must be written as 0, since the buffer held 0xEE.
    const uint16_t want[3][4] = {{0, 4, 5, 6}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(std::memcmp(out, want, sizeof out), 0);
}

// ---- span rasterizing

namespace {

struct SpanCall {
    intptr_t offset;
    int32_t count, x0, dx, y0, dy;
};
std::vector<SpanCall> gSpans;
const uint8_t* gRowBase = nullptr;

// Logs the span, with its offset from gRowBase, and fills it with 77 at one byte per sample. Tests
// can then tell span bytes from cleared ones (0) and untouched ones (5). gRowBase must point at
// the buffer being drawn.
void RecordSpan(void* dst, int32_t, int32_t, int32_t, int32_t count, int32_t x0, int32_t dx, int32_t y0, int32_t dy,
                int32_t, int32_t, TipPyramid* const*)
{
    gSpans.push_back({static_cast<uint8_t*>(dst) - gRowBase, count, x0, dx, y0, dy});
    std::memset(dst, 77, size_t(count));
}

}  // namespace

TEST(PntgTip, RasterizerCoversCentresAndClearsAroundTheSpan)
{
    std::vector<uint8_t> row(10, 5);
    gRowBase = row.data();
    gSpans.clear();
    // Each edge holds a column, then u, then v. The steps are what an edge gains per row, and stay
    // 0 because one row is drawn.
    double left[3] = {2.3, 10.0, 20.0}, right[3] = {5.7, 30.0, 20.0}, step[3] = {0, 0, 0};
    Routine(kRasterizeTipSpansSlot)(left, right, step, step, row.data(), RecordSpan, 1, 10, 0, 0, 0, 10, 1, 0, 0, 1,
                                    nullptr);
    ASSERT_EQ(gSpans.size(), 1u);
    EXPECT_EQ(gSpans[0].offset, 2);
    // Columns 2 to 5 have their centres between 2.3 and 5.7; the fifth sample is column 6, one
    // past them.
    EXPECT_EQ(gSpans[0].count, 5);
    // u runs from the left edge's 10 to the right edge's 30 over 3.4 columns, from column 2.
    const double du = (30.0 - 10.0) * (1.0 / (5.7 - 2.3));
    EXPECT_EQ(gSpans[0].dx, int32_t(std::nearbyint(du * 65536)));
    // Column 2 lies 0.3 left of the edge, so u starts below 10: du is about 5.88, which puts the
    // start near 8.24.
    EXPECT_EQ(gSpans[0].x0, int32_t(std::nearbyint((10.0 + du * (2 - 2.3)) * 65536)));
    EXPECT_EQ(gSpans[0].y0, 20 * 65536);
    // Columns 0, 1 and 6..9 cleared; the clear also took the span's last sample.
    EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 77, 77, 77, 77, 0, 0, 0, 0}));

    // Edges that cross change places for that row and every row after.
    std::vector<uint8_t> rows(3 * 10, 5);
    gRowBase = rows.data();
    gSpans.clear();
    // After one step a is at 6.0 and b at 5.0, so b becomes the left edge. The steps must change
    // places too: row 2 then runs from 5.0 - 1.0 to 6.0 + 2.0.
    double a[3] = {4.0, 0, 0}, b[3] = {6.0, 0, 0}, da[3] = {2.0, 0, 0}, db[3] = {-1.0, 0, 0};
    Routine(kRasterizeTipSpansSlot)(a, b, da, db, rows.data(), RecordSpan, 3, 10, 0, 0, 0, 10, 1, 0, 0, 0, nullptr);
    ASSERT_EQ(gSpans.size(), 3u);
    EXPECT_EQ(gSpans[0].offset, 4);       // 4.0 .. 6.0: columns 4 and 5 (centres 4.5, 5.5) and 6 by the rounding rule
    EXPECT_EQ(gSpans[1].offset, 10 + 5);  // 6.0 and 5.0 crossed: 5.0 .. 6.0
    EXPECT_EQ(gSpans[2].offset, 20 + 4);  // the swapped steps go on: 4.0 .. 8.0
    // Columns 4 to 7 have their centres inside 4.0 to 8.0, and column 8 is the extra sample.
    EXPECT_EQ(gSpans[2].count, 5);
}

TEST(PntgTip, RasterizerHandsOnFixedPointInItsRange)
{
    // Tip coordinates far beyond 16.16 keep their low 32 bits; not-a-number becomes 0.
    std::vector<uint8_t> row(10, 5);
    gRowBase = row.data();
    gSpans.clear();
    double left[3] = {0.0, 70000.25, NAN}, right[3] = {4.0, 70000.25, NAN}, step[3] = {0, 0, 0};
    Routine(kRasterizeTipSpansSlot)(left, right, step, step, row.data(), RecordSpan, 1, 10, 0, 0, 0, 10, 1, 0, 0, 0,
                                    nullptr);
    ASSERT_EQ(gSpans.size(), 1u);
    // 70000.25 is 65536 + 4464.25, so the low 32 bits are those of 4464.25. The casts go through
    // unsigned types because converting an out-of-range double straight to int32_t is undefined.
    EXPECT_EQ(gSpans[0].x0, int32_t(uint32_t(uint64_t(70000.25 * 65536))));
    EXPECT_EQ(gSpans[0].y0, 0);
    EXPECT_EQ(gSpans[0].dy, 0);
}
