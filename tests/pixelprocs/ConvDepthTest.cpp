/*
 * Checks the depth conversions between 8-bit, 16-bit and float planes, and the in-place 16-bit
 * range adjustments, against small reference formulas. In the 16-bit form 32768 stands for 1.0.
 * The parameterised tests run each routine over awkward plane layouts and compare the result pixel
 * by pixel, including the columns between strided samples and the guards around the plane. For
 * dithered output, Pieces splits a row as the routine is expected to, and NoiseFor then replays
 * the noise from the address of each piece's first destination pixel. The tables must be
 * initialised before a routine is called.
 */
#include "PlaneTestUtil.h"

#include "pixelprocs/Conv.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>

using namespace pixelprocs;
using namespace pixelprocs::conv;
using pixelprocs::test::Geometry;
using pixelprocs::test::Plane;

namespace {

// Looks the slot up by a run-time number, which lets a loop go through several slots of one
// signature. Fn must be the signature of that slot, since the cast cannot check it.
template <class Fn>
Fn ConvDepthSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kConv), slot);
}

// Gives the source another padding and the opposite row direction than the destination, so a
// routine that mixed up the two layouts would be caught.
Geometry Other(const Geometry& g)
{
    return {g.rows, g.cols, g.extra + 2, !g.upward};
}

// Widens the plane so that the last sample lands on the last column: 5 columns with a step of 3
// need (5 - 1) * 3 + 1 = 13, with samples at 0, 3, 6, 9 and 12.
Geometry Stepped(const Geometry& g, int32_t step)
{
    return {g.rows, (g.cols - 1) * step + 1, g.extra, g.upward};
}

// References straight from the rules.
uint8_t Ref16To8(uint32_t v, uint32_t n = 16384)
{
    // The default n is half the divisor and rounds to nearest; dithered tests pass a noise value
    // from 0 to 32767 instead. Inputs above 32768 are not clamped but wrap in the cast: 65535
    // gives 510, stored as 254.
    return uint8_t((v * 255 + n) >> 15);
}
uint16_t Ref8To16(uint32_t v)
{
    // Adding 127 before the division rounds to nearest. For v = 1 this is 32895 / 255, exactly
    // 129.
    return uint16_t(std::floor((v * 32768.0 + 127.0) / 255.0));
}
template <uint32_t kMax>
uint32_t RefFromFloat(float v, double add = 0.5)
{
    // Infinity leaves through this test. NaN fails both comparisons, hence the explicit isnan
    // below. Exactly 1.0 goes on to the last line, where kMax plus an add below 1 still truncates
    // to kMax.
    if (v > 1.0f)
        return kMax;
    if (v < 0.0f || std::isnan(v))
        return 0;
    return uint32_t(std::trunc(double(v) * kMax + add));
}

// Pieces of a dithered row: halved while the noise headroom is less than four
// bytes per column.
void Pieces(int32_t first, int32_t cols, std::vector<std::pair<int32_t, int32_t>>& out)
{
    // The first half is split recursively and the loop goes on with the rest, so pieces come out
    // from left to right. An odd width gives the second half the extra column: 1027 becomes 513
    // and 514.
    while (4103 < 4 * cols) {
        Pieces(first, cols / 2, out);
        first += cols / 2;
        cols -= cols / 2;
    }
    out.push_back({first, cols});
}

// Noise values of one piece, row after row.
std::vector<std::vector<uint32_t>> NoiseFor(const void* firstDst, int32_t rows, int32_t cols)
{
    // Only the low 32 bits of the destination address take part, even where pointers are wider.
    uint32_t a = uint32_t(reinterpret_cast<uintptr_t>(firstDst));
    // The product is formed in 64 bits and then cut to 32, so the shift and the remainder work on
    // the cut value. The starting offset lies between 0 and 12280.
    uint64_t mixed = (uint64_t(a) * 1103515245u + 12345u) & 0xFFFFFFFFu;
    uintptr_t p = reinterpret_cast<uintptr_t>(DitherNoiseTable) + (mixed >> 3) % 12281;
    const uintptr_t end = reinterpret_cast<uintptr_t>(DitherNoiseTable) + 12281;
    std::vector<std::vector<uint32_t>> noise(rows);
    for (int32_t r = 0; r < rows; ++r) {
        // Rounds up to an even address at the start of each row. This matters again after a wrap,
        // because subtracting the odd 12281 makes an even pointer odd.
        p = (p + 1) & ~uintptr_t(1);
        for (int32_t c = 0; c < cols; ++c) {
            size_t off = p - reinterpret_cast<uintptr_t>(DitherNoiseTable);
            EXPECT_LT(off + 1, size_t(16384));
            // Two table bytes, low byte first, with the top bit dropped, give 0 to 32767. That
            // stays below one output step once divided by 32768.
            noise[r].push_back((DitherNoiseTable[off] | (DitherNoiseTable[off + 1] << 8)) & 0x7FFF);
            p += 2;
        }
        // The wrap happens between rows and not within one, so a row may read past offset 12281.
        // That is why the width of a piece has to be limited: 1025 columns read 2050 bytes, which
        // still end inside the 16384.
        if (p >= end)
            p -= 12281;
    }
    return noise;
}

class ConvDepth : public ::testing::TestWithParam<Geometry> {
protected:
    // Runs once before the first case of the suite, ahead of the first routine call.
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

TEST_P(ConvDepth, ContiguousAndStridedMatchTheRules)
{
    const Geometry g = GetParam();
    // The pair (1, 1) goes to the contiguous routines and the other pairs to the strided ones.
    for (auto [ss, ds] : {std::pair{1, 1}, {2, 3}, {3, 1}}) {
        {
            Plane<uint16_t> src(Stepped(Other(g), ss), 1);
            Plane<uint8_t> dst(Stepped(g, ds), 2);
            // Keeps the old contents, since the columns between samples must come through
            // unchanged.
            Plane<uint8_t> before = dst;
            if (ss == 1 && ds == 1)
                Routine(kConvert16To8Slot)(src.data(), dst.data(), g.rows, g.cols, src.oddStrideTrunc(), dst.stride(),
                                           0);
            else
                Routine(kConvert16To8StridedSlot)(src.data(), dst.data(), g.rows, g.cols, src.oddStrideTrunc(),
                                                  dst.stride(), 2 * ss, ds);
            // Destination column c belongs to a sample when ds divides it. With ss = 2 and ds = 3,
            // column 6 is sample 2 and comes from source column 4.
            for (int r = 0; r < g.rows; ++r)
                for (int c = 0; c < dst.cols(); ++c)
                    ASSERT_EQ(dst.at(r, c), c % ds ? before.at(r, c) : Ref16To8(src.at(r, c / ds * ss)));
            EXPECT_TRUE(dst.GuardsIntact());
        }
        {
            // Same scheme the other way round. Steps are passed in bytes, so the 16-bit side gets
            // 2 * ds while the 8-bit side gets ss as it is.
            Plane<uint8_t> src(Stepped(Other(g), ss), 3);
            Plane<uint16_t> dst(Stepped(g, ds), 4);
            Plane<uint16_t> before = dst;
            if (ss == 1 && ds == 1)
                Routine(kConvert8To16Slot)(src.data(), dst.data(), g.rows, g.cols, src.stride(), dst.oddStrideTrunc());
            else
                Routine(kConvert8To16StridedSlot)(src.data(), dst.data(), g.rows, g.cols, src.stride(),
                                                  dst.oddStrideTrunc(), ss, 2 * ds);
            for (int r = 0; r < g.rows; ++r)
                for (int c = 0; c < dst.cols(); ++c)
                    ASSERT_EQ(dst.at(r, c), c % ds ? before.at(r, c) : Ref8To16(src.at(r, c / ds * ss)));
            EXPECT_TRUE(dst.GuardsIntact());
        }
        {
            Plane<float> src(Stepped(Other(g), ss), 5);
            // Plants the cases that need special handling: NaN, a value just over 1 and a negative
            // one. In a plane with a single row the second assignment replaces the NaN, because
            // both hit row 0, column 0.
            src.at(0, 0) = std::numeric_limits<float>::quiet_NaN();
            src.at(g.rows - 1, 0) = 1.0000001f;
            if (g.cols > 1)
                src.at(0, ss) = -0.25f;
            Plane<uint8_t> d8(Stepped(g, ds), 6);
            Plane<uint16_t> d16(Stepped(g, ds), 7);
            Plane<uint8_t> b8 = d8;
            Plane<uint16_t> b16 = d16;
            if (ss == 1 && ds == 1) {
                Routine(kConvert32fTo8Slot)(src.data(), d8.data(), g.rows, g.cols, src.oddStrideTrunc(), d8.stride(),
                                            0);
                Routine(kConvert32fTo16Slot)(src.data(), d16.data(), g.rows, g.cols, src.oddStrideTrunc(),
                                             d16.oddStrideTrunc(), 0);
            } else {
                Routine(kConvert32fTo8StridedSlot)(src.data(), d8.data(), g.rows, g.cols, src.oddStrideTrunc(),
                                                   d8.stride(), 4 * ss, ds);
                Routine(kConvert32fTo16StridedSlot)(src.data(), d16.data(), g.rows, g.cols, src.oddStrideTrunc(),
                                                    d16.oddStrideTrunc(), 4 * ss, 2 * ds);
            }
            // Both destinations share one geometry, so one loop can compare the two depths from
            // the same source value.
            for (int r = 0; r < g.rows; ++r)
                for (int c = 0; c < d8.cols(); ++c) {
                    float v = src.at(r, c / ds * ss);
                    ASSERT_EQ(d8.at(r, c), c % ds ? b8.at(r, c) : RefFromFloat<255>(v));
                    ASSERT_EQ(d16.at(r, c), c % ds ? b16.at(r, c) : RefFromFloat<32768>(v));
                }
            EXPECT_TRUE(d8.GuardsIntact());
            EXPECT_TRUE(d16.GuardsIntact());
        }
        {
            Plane<uint8_t> s8(Stepped(Other(g), ss), 8);
            Plane<uint16_t> s16(Stepped(Other(g), ss), 9);
            // Here the suffix names the source depth: d8 and d16 are both float planes, filled
            // from s8 and s16.
            Plane<float> d8(Stepped(g, ds), 10), d16(Stepped(g, ds), 11);
            Plane<float> b8 = d8, b16 = d16;
            if (ss == 1 && ds == 1) {
                Routine(kConvert8To32fSlot)(s8.data(), d8.data(), g.rows, g.cols, s8.stride(), d8.oddStrideTrunc());
                Routine(kConvert16To32fSlot)(s16.data(), d16.data(), g.rows, g.cols, s16.oddStrideTrunc(),
                                             d16.oddStrideTrunc());
            } else {
                Routine(kConvert8To32fStridedSlot)(s8.data(), d8.data(), g.rows, g.cols, s8.stride(),
                                                   d8.oddStrideTrunc(), ss, 4 * ds);
                Routine(kConvert16To32fStridedSlot)(s16.data(), d16.data(), g.rows, g.cols, s16.oddStrideTrunc(),
                                                    d16.oddStrideTrunc(), 2 * ss, 4 * ds);
            }
            for (int r = 0; r < g.rows; ++r)
                for (int c = 0; c < d8.cols(); ++c) {
                    // The reference is computed in double and rounded to float once, and the
                    // comparison is exact. Dividing by 32768 in the next check loses nothing, as
                    // it is a power of two.
                    ASSERT_EQ(d8.at(r, c), c % ds ? b8.at(r, c) : float(s8.at(r, c / ds * ss) * (1.0 / 255.0)));
                    ASSERT_EQ(d16.at(r, c), c % ds ? b16.at(r, c) : float(s16.at(r, c / ds * ss) / 32768.0));
                }
            EXPECT_TRUE(d8.GuardsIntact());
            EXPECT_TRUE(d16.GuardsIntact());
        }
    }
}

TEST_P(ConvDepth, DitheredConversionsWalkTheNoisePerPiece)
{
    const Geometry g = GetParam();
    std::vector<std::pair<int32_t, int32_t>> pieces;
    // The pieces depend on the width alone, so one list serves all the destinations.
    Pieces(0, g.cols, pieces);

    Plane<uint16_t> s16(Other(g), 20);
    Plane<float> sf(Other(g), 21);
    sf.at(0, 0) = std::numeric_limits<float>::quiet_NaN();
    Plane<uint8_t> d8(g, 22), f8(g, 23), p0(g, 24), p1(g, 25), p2(g, 26);
    Plane<uint16_t> f16(g, 27);
    Routine(kConvert16To8Slot)(s16.data(), d8.data(), g.rows, g.cols, s16.oddStrideTrunc(), d8.stride(), 1);
    Routine(kConvert32fTo8Slot)(sf.data(), f8.data(), g.rows, g.cols, sf.stride(), f8.stride(), 1);
    Routine(kConvert32fTo16Slot)(sf.data(), f16.data(), g.rows, g.cols, sf.stride(), f16.oddStrideTrunc(), 1);
    // The same source feeds all three planes. Equal outputs then prove that they share one noise
    // sequence, the one derived from the first plane's address.
    Routine(kConvert16To8Planes3Slot)(s16.data(), s16.data(), s16.data(), p0.data(), p1.data(), p2.data(), g.rows,
                                      g.cols, s16.stride(), p0.stride(), 1);
    for (auto [first, n] : pieces) {
        // Only the address of the piece's first pixel is used, not its contents, so the noise can
        // be worked out after the routine has run.
        auto n8 = NoiseFor(&d8.at(0, first), g.rows, n);
        auto nf8 = NoiseFor(&f8.at(0, first), g.rows, n);
        auto nf16 = NoiseFor(&f16.at(0, first), g.rows, n);
        auto np = NoiseFor(&p0.at(0, first), g.rows, n);
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < n; ++c) {
                int col = first + c;
                ASSERT_EQ(d8.at(r, col), Ref16To8(s16.at(r, col), n8[r][c])) << r << "," << col;
                // The noise, scaled to below 1, takes the place of the usual 0.5 before
                // truncation.
                ASSERT_EQ(f8.at(r, col), RefFromFloat<255>(sf.at(r, col), nf8[r][c] / 32768.0));
                ASSERT_EQ(f16.at(r, col), RefFromFloat<32768>(sf.at(r, col), nf16[r][c] / 32768.0));
                ASSERT_EQ(p0.at(r, col), Ref16To8(s16.at(r, col), np[r][c]));
                ASSERT_EQ(p1.at(r, col), p0.at(r, col));
                ASSERT_EQ(p2.at(r, col), p0.at(r, col));
            }
    }
    for (auto* p : {&d8, &f8, &p0, &p1, &p2})
        EXPECT_TRUE(p->GuardsIntact());
    EXPECT_TRUE(f16.GuardsIntact());
}

TEST_P(ConvDepth, RangeAdjustments)
{
    const Geometry g = GetParam();
    {
        Plane<uint16_t> p(g, 30);
        // Values from 0 to 399 can fall on both sides of the 299 limit.
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.cols; ++c)
                p.at(r, c) = uint16_t((r * 131 + c * 977) % 400);
        Plane<uint16_t> before = p;
        Routine(kRescale16Slot)(p.data(), 299, 32768, g.rows, g.cols, p.oddStrideTrunc());
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.cols; ++c) {
                uint32_t v = before.at(r, c);
                // 149 is half of 299 and rounds to nearest: v = 150 gives 4915349 / 299 = 16439.
                // Values above the limit become full scale instead of growing past it.
                ASSERT_EQ(p.at(r, c), v > 299 ? 32768u : (v * 32768 + 149) / 299);
            }
        EXPECT_TRUE(p.GuardsIntact());
    }
    for (int32_t step : {1, 3}) {
        Plane<uint16_t> p(Stepped(g, step), 31);
        Plane<uint16_t> before = p;
        // The step here counts 16-bit elements, unlike the byte steps of the strided conversions
        // above.
        Routine(kRescale16StridedSlot)(p.data(), 32768, 255, g.rows, g.cols, step, p.oddStrideTrunc());
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < p.cols(); ++c) {
                uint32_t v = before.at(r, c);
                ASSERT_EQ(p.at(r, c), c % step ? v : (v * 255 + 16384) / 32768);
            }
        EXPECT_TRUE(p.GuardsIntact());
    }
    {
        Plane<uint16_t> p(g, 32);
        // Starts just below the unit limit, so that larger planes hold values under, at and over
        // 32768.
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.cols; ++c)
                p.at(r, c) = uint16_t(32760 + (r + c) % 20);
        Plane<uint16_t> before = p;
        Routine(kClampUnit16Slot)(p.data(), g.rows, g.cols, p.oddStrideTrunc());
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.cols; ++c)
                ASSERT_EQ(p.at(r, c), std::min<int>(before.at(r, c), 32768));
        EXPECT_TRUE(p.GuardsIntact());
    }
}

INSTANTIATE_TEST_SUITE_P(Geometries, ConvDepth, ::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()));

// A suite of its own, with fixed inputs instead of geometries, so it has to initialise the tables
// itself.
class ConvExamples : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

TEST_F(ConvExamples, ExhaustiveIntegerInputs)
{
    std::vector<uint16_t> all16(65536);
    std::vector<uint8_t> out8(65536);
    for (int i = 0; i < 65536; ++i)
        all16[i] = uint16_t(i);
    Routine(kConvert16To8Slot)(all16.data(), out8.data(), 1, 65536, 0, 0, 0);
    // Covers inputs beyond 32768 too, where the expected byte wraps as the cast does.
    for (uint32_t v = 0; v < 65536; ++v)
        ASSERT_EQ(out8[v], uint8_t((v * 255 + 16384) >> 15)) << v;
    // Compares with true rounding, which only holds up to 32768, where the result is 255 and
    // nothing has wrapped yet.
    for (uint32_t v = 0; v <= 32768; ++v)
        ASSERT_EQ(out8[v], uint8_t(std::floor(v * 255.0 / 32768.0 + 0.5))) << v;
    // Three planes without dither: each as the single-plane rule.
    std::vector<uint16_t> reversed(all16.rbegin(), all16.rend()), halved(65536);
    for (int i = 0; i < 65536; ++i)
        halved[i] = uint16_t(i / 2);
    std::vector<uint8_t> p0(65536), p1(65536), p2(65536);
    Routine(kConvert16To8Planes3Slot)(all16.data(), reversed.data(), halved.data(), p0.data(), p1.data(), p2.data(),
                                      256, 256, 512, 256, 0);
    // reversed[v] holds 65535 - v and halved[v] holds v / 2, so the single-plane results serve as
    // the expected values through those indices.
    for (uint32_t v = 0; v < 65536; ++v) {
        ASSERT_EQ(p0[v], out8[v]);
        ASSERT_EQ(p1[v], out8[65535 - v]);
        ASSERT_EQ(p2[v], out8[v / 2]);
    }

    std::vector<uint8_t> all8(256);
    std::vector<uint16_t> out16(256);
    std::vector<float> outf(256);
    for (int i = 0; i < 256; ++i)
        all8[i] = uint8_t(i);
    Routine(kConvert8To16Slot)(all8.data(), out16.data(), 1, 256, 256, 512);
    Routine(kConvert8To32fSlot)(all8.data(), outf.data(), 1, 256, 256, 1024);
    for (int v = 0; v < 256; ++v) {
        ASSERT_EQ(out16[v], Ref8To16(v));
        ASSERT_EQ(outf[v], float(v / 255.0)) << v;
    }
    // Fixed numbers that do not lean on the reference: 128 gives 4194431 / 255, which is cut to
    // 16448.
    EXPECT_EQ(out16[1], 129);
    EXPECT_EQ(out16[128], 16448);
    EXPECT_EQ(out16[255], 32768);
    EXPECT_EQ(outf[255], 1.0f);
}

TEST_F(ConvExamples, FloatEdgeValues)
{
    const float in[] = {1.0f,
                        1.0000001f,
                        0.5f / 255.0f,
                        -0.0f,
                        std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()};
    // The third input, 0.5 / 255, lies on the rounding tie for 8 bits and goes up to 1. For 16
    // bits it is about 64.25 and rounds to 64.
    const uint8_t want8[] = {255, 255, 1, 0, 0, 255, 0};
    const uint16_t want16[] = {32768, 32768, 64, 0, 0, 32768, 0};
    uint8_t o8[7];
    uint16_t o16[7];
    Routine(kConvert32fTo8StridedSlot)(in, o8, 1, 7, 0, 0, 4, 1);
    Routine(kConvert32fTo16StridedSlot)(in, o16, 1, 7, 0, 0, 4, 2);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(o8[i], want8[i]) << i;
        EXPECT_EQ(o16[i], want16[i]) << i;
    }
    // Dithered too: full scale stays full scale and NaN is 0.
    Routine(kConvert32fTo8Slot)(in, o8, 1, 7, 0, 0, 1);
    // The noise adds less than one step, so 255 plus noise is cut back to 255.
    EXPECT_EQ(o8[0], 255);
    EXPECT_EQ(o8[4], 0);
    uint16_t ends[2] = {32768, 0};
    uint8_t e8[2];
    Routine(kConvert16To8Slot)(ends, e8, 1, 2, 4, 2, 1);
    EXPECT_EQ(e8[0], 255);
    // Zero plus noise stays below 32768 and shifts down to 0, so dithering never lifts pure black.
    EXPECT_EQ(e8[1], 0);
    uint16_t mid = 16384;
    Routine(kConvert16To8Slot)(&mid, e8, 1, 1, 2, 1, 0);
    // 16384 is 127.5 in 8 bits, and the tie rounds up.
    EXPECT_EQ(e8[0], 128);
}

TEST_F(ConvExamples, WideRowsSplitIntoPieces)
{
    // 1025 is the widest row left whole: 4 * 1025 = 4100 fits in 4103, while 4 * 1026 = 4104 does
    // not.
    const std::pair<int32_t, std::vector<int32_t>> cases[] = {
        {1025, {1025}}, {1026, {513, 513}}, {2000, {1000, 1000}}, {3000, {750, 750, 750, 750}}};
    for (const auto& [cols, sizes] : cases) {
        std::vector<std::pair<int32_t, int32_t>> pieces;
        Pieces(0, cols, pieces);
        std::vector<int32_t> got;
        for (auto& p : pieces)
            got.push_back(p.second);
        EXPECT_EQ(got, sizes) << cols;
    }
    // The noise depends only on the destination address: the same buffer gives
    // the same result again, another buffer other noise.
    std::vector<uint16_t> src(3000, 12345);
    // The constant source 12345 lies at about 96.07, so a pixel becomes 97 when its noise is at
    // least 30521 and 96 otherwise. Differences between buffers therefore come from the noise
    // alone.
    std::vector<uint8_t> a(3000), c(3001);
    Routine(kConvert16To8Slot)(src.data(), a.data(), 1, 3000, 0, 0, 1);
    const std::vector<uint8_t> first = a;
    Routine(kConvert16To8Slot)(src.data(), a.data(), 1, 3000, 0, 0, 1);
    EXPECT_EQ(a, first);
    Routine(kConvert16To8Slot)(src.data(), c.data() + 1, 1, 3000, 0, 0, 1);
    EXPECT_NE(first, std::vector<uint8_t>(c.begin() + 1, c.end()));
}

TEST_F(ConvExamples, SixteenBitRangeRules)
{
    uint16_t r[4] = {255, 1, 300, 0};
    Routine(kRescale16Slot)(r, 255, 32768, 1, 4, 8);
    EXPECT_EQ(r[0], 32768);
    // (1 * 32768 + 127) / 255 is 129, the same as the 8-bit to 16-bit conversion gives.
    EXPECT_EQ(r[1], 129);
    EXPECT_EQ(r[2], 32768);
    EXPECT_EQ(r[3], 0);
    uint16_t z[2] = {5, 0};
    Routine(kRescale16Slot)(z, 0, 100, 1, 2, 4);  // no range: left alone
    EXPECT_EQ(z[0], 5);

    // Unit to signed and back, every 16-bit unit value, with a step of 2.
    std::vector<uint16_t> v(2 * 32769, 0xABCD);
    // Fills the even elements; the odd ones keep 0xABCD and must not be touched by a run with step
    // 2.
    for (int i = 0; i <= 32768; ++i)
        v[2 * i] = uint16_t(i);
    Routine(kUnitToSigned16Slot)(v.data(), 2, 32769);
    for (int i = 0; i <= 32768; ++i) {
        // Unit 0 maps to -32768 and 16384 to 0. Unit 32768 would map to 32768, which does not fit,
        // so it is held at 32767.
        ASSERT_EQ(int16_t(v[2 * i]), std::min(2 * i - 32768, 32767)) << i;
        ASSERT_EQ(v[2 * i + 1], 0xABCD);
    }
    Routine(kSignedToUnit16Slot)(v.data(), 2, 32769);
    for (int i = 0; i <= 32768; ++i) {
        int s = std::min(2 * i - 32768, 32767);
        // Division truncates towards zero, so non-negative values get 1 added first. That brings
        // 32767 back to 32768, and the round trip returns each unit value unchanged.
        int u = (s >= 0 ? s + 1 : s) / 2 + 16384;
        ASSERT_EQ(v[2 * i], std::clamp(u, 0, 32768));
    }
    int16_t signedCases[] = {-32768, 0, 32767, -1, -2};
    uint16_t units[5];
    // Copies the bit patterns, as the routine works in place on unsigned elements.
    std::memcpy(units, signedCases, sizeof units);
    Routine(kSignedToUnit16Slot)(units, 1, 5);
    const uint16_t want[] = {0, 16384, 32768, 16384, 16383};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(units[i], want[i]) << signedCases[i];
    uint16_t one = 32768;
    Routine(kUnitToSigned16Slot)(&one, 1, 1);
    EXPECT_EQ(int16_t(one), 32767);

    uint16_t h[3] = {32768, 7, 65535};
    Routine(kHalve16Slot)(h, 1, 3);
    // Halving drops the remainder, so 7 becomes 3 and 65535 becomes 32767.
    EXPECT_EQ(h[0], 16384);
    EXPECT_EQ(h[1], 3);
    EXPECT_EQ(h[2], 32767);
    Routine(kHalve16Slot)(h, 1, 0);
    EXPECT_EQ(h[0], 16384);
}

}  // namespace

namespace {

// With no rows or no columns nothing is read or written, so null planes are safe.
TEST(ConvEmpty, NoRowsOrColumnsTouchNothing)
{
    InitBottleneckTables();
    // Negative counts must behave like zero and not turn into huge unsigned lengths.
    for (auto [rows, cols] : {std::pair{0, 5}, {5, 0}, {-1, 5}, {5, -7}}) {
        for (uint8_t dither : {0, 1}) {
            Routine(kConvert16To8Slot)(nullptr, nullptr, rows, cols, 10, 10, dither);
            Routine(kConvert32fTo8Slot)(nullptr, nullptr, rows, cols, 10, 10, dither);
            Routine(kConvert32fTo16Slot)(nullptr, nullptr, rows, cols, 10, 10, dither);
            Routine(kConvert16To8Planes3Slot)(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, rows, cols, 10, 10,
                                              dither);
        }
        Routine(kConvert8To16Slot)(nullptr, nullptr, rows, cols, 10, 10);
        Routine(kConvert8To32fSlot)(nullptr, nullptr, rows, cols, 10, 10);
        Routine(kConvert16To32fSlot)(nullptr, nullptr, rows, cols, 10, 10);
        Routine(kConvert32fTo8StridedSlot)(nullptr, nullptr, rows, cols, 10, 10, 8, 2);
        Routine(kConvert16To8StridedSlot)(nullptr, nullptr, rows, cols, 10, 10, 4, 2);
        Routine(kRescale16Slot)(nullptr, 255, 32768, rows, cols, 10);
        Routine(kRescale16StridedSlot)(nullptr, 255, 32768, rows, cols, 2, 10);
        Routine(kClampUnit16Slot)(nullptr, rows, cols, 10);
    }
    // These three routines share one signature, so a loop can fetch them by number. A count of 0
    // or -4 must return before the null pointer is used.
    for (int slot : {kUnitToSigned16, kSignedToUnit16, kHalve16}) {
        ConvDepthSlot<StepRun16Fn>(slot)(nullptr, 1, 0);
        ConvDepthSlot<StepRun16Fn>(slot)(nullptr, 1, -4);
    }
}

}  // namespace
