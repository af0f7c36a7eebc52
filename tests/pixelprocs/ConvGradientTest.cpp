/*
 * Checks the routines that turn gray or R, G, B samples into an index from 0 to 4096, scale it by
 * a mask or shift it by dither noise when asked, and read output values from 4097-entry tables;
 * one further test covers the expansion of byte indexes into pairs of words. Expected values
 * follow the same rules in plain integer arithmetic. Table entries run up to 65280, which comes
 * out as 255 in 8-bit output and as 32768 in 16-bit output. Both fixtures initialise the
 * bottleneck tables before their first test calls a routine.
 */
#include "ConvTestUtil.h"
#include "PlaneTestUtil.h"

#include "pixelprocs/ConvColor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace pixelprocs;
using namespace pixelprocs::conv;
using pixelprocs::test::ConvSlot;
using pixelprocs::test::Geometry;
using pixelprocs::test::Plane;

namespace {

class ConvGradient : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite, so the tables are ready even
    // when a filter selects a single test.
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

// Entry i is 16 i up to 65280: an 8-bit gray v maps to v again.
std::vector<uint16_t> RampTable()
{
    std::vector<uint16_t> t(4097);
    // The cap matters at the top: 16 * 4096 is 65536, which would wrap to 0 in 16 bits and turn
    // the white end black.
    for (int i = 0; i < 4097; ++i)
        t[i] = uint16_t(std::min(16 * i, 65280));
    return t;
}

TEST_F(ConvGradient, GrayRampMapsGrayToItself)
{
    const auto t = RampTable();
    std::vector<uint8_t> gray(256), out(256), o0(256), o1(256), o2(256), r(256), g(256), b(256);
    for (int v = 0; v < 256; ++v)
        gray[v] = r[v] = g[v] = b[v] = uint8_t(v);
    Routine(kMapGrayByTableSlot)(gray.data(), out.data(), 1, 256, 256, 256, 8, false, t.data());
    EXPECT_EQ(out, gray);
    Routine(kGradientMapFromGraySlot)(gray.data(), o0.data(), o1.data(), o2.data(), 16, 16, 16, 16, 8, false, t.data(),
                                      t.data(), t.data());
    EXPECT_EQ(o2, gray);
    // From R, G, B: white gives index 4096 (entry 65280, 255) and black 0.
    Routine(kGradientMapFromRGBSlot)(r.data(), g.data(), b.data(), o0.data(), o1.data(), o2.data(), 1, 256, 256, 256, 8,
                                     false, t.data(), t.data(), t.data());
    for (int v = 0; v < 256; ++v) {
        // These weights add up to 16448, not 16384, so that 255 reaches the last entry: (16448 *
        // 255 + 512) / 1024 = 4096. The gray path uses 16 * v instead, so the two differ slightly:
        // v = 128 gives index 2056 here, and the ramp then returns 129.
        const int index = (4934 * v + 9705 * v + 1809 * v + 512) / 1024;
        ASSERT_EQ(o1[v], (std::min(16 * index, 65280) + 128) / 256) << v;
    }
    EXPECT_EQ(o0[255], 255);
    EXPECT_EQ(o0[0], 0);
}

TEST_F(ConvGradient, SixteenBitOutputsAndIndexes)
{
    std::vector<uint16_t> t(4097);
    for (int i = 0; i < 4097; ++i)
        t[i] = uint16_t(i * 65280 / 4096);
    t[100] = 128;
    const uint16_t in[5] = {32768, 800, 0, 12345, 40000};  // indexes 4096, 100, 0, 1543, beyond the end
    uint16_t out[5];
    // Strides count bytes: five 16-bit samples take 10.
    Routine(kMapGrayByTableSlot)(in, out, 1, 5, 10, 10, 16, false, t.data());
    EXPECT_EQ(out[0], 32768);
    EXPECT_EQ(out[1], 64);
    EXPECT_EQ(out[2], 0);
    // The conversion to 16-bit output truncates. Index 1543 holds 24591, and 24591 * 128 / 255 is
    // 12343.7, stored as 12343.
    EXPECT_EQ(out[3], t[(12345 + 4) >> 3] * 128 / 255);
    EXPECT_EQ(out[4], 32768);  // out of range: held at the last entry

    // 16-bit R, G, B indexes by the 17-bit rule.
    const uint16_t r[2] = {32768, 1000}, g[2] = {32768, 20000}, b[2] = {32768, 30000};
    uint16_t o0[2], o1[2], o2[2];
    Routine(kGradientMapFromRGBSlot)(r, g, b, o0, o1, o2, 1, 2, 4, 4, 16, false, t.data(), t.data(), t.data());
    EXPECT_EQ(o0[0], 32768);
    EXPECT_EQ(o2[1], t[(4915 * 1000 + 9667 * 20000 + 1802 * 30000 + 65536) >> 17] * 128 / 255);
}

TEST_F(ConvGradient, MaskedIndexAndZeroMask)
{
    std::vector<uint16_t> t0(4097), t3(4097);
    for (int i = 0; i < 4097; ++i) {
        t0[i] = uint16_t(i * 15);
        // The fourth table falls while the other three rise, so a mix-up of tables shows. It also
        // makes entry 0 bright, which tells a real lookup at mask 0 from an output merely left at
        // zero.
        t3[i] = uint16_t(65280 - i * 15);
    }
    const auto r = pixelprocs::test::RandomBytes(300, 1), g = pixelprocs::test::RandomBytes(300, 2),
               b = pixelprocs::test::RandomBytes(300, 3);
    auto mask = pixelprocs::test::RandomBytes(300, 4);
    mask[0] = 0;
    std::vector<uint8_t> o0(300), o1(300), o2(300), o3(300);
    Routine(kGradientMapFromRGBMaskedSlot)(r.data(), g.data(), b.data(), mask.data(), o0.data(), o1.data(), o2.data(),
                                           o3.data(), 3, 100, 100, 100, 8, false, t0.data(), t0.data(), t0.data(),
                                           t3.data());
    for (int i = 0; i < 300; ++i) {
        const int index = (4934 * r[i] + 9705 * g[i] + 1809 * b[i] + 512) >> 10;
        const int scaled = (index * mask[i] + 127) / 255;
        ASSERT_EQ(o0[i], (t0[scaled] + 128) >> 8) << i;
        ASSERT_EQ(o3[i], (t3[scaled] + 128) >> 8) << i;
    }
    EXPECT_EQ(o3[0], 255);  // mask 0 reads entry 0
}

// The noise walk from the rules: position DitherNoiseStart(first output) + x
// within a row, advanced by cols after each row and moved back by the period
// when strictly beyond its end; reads past the table's end move back by
// whole periods.
std::vector<int> NoiseOffsets(const void* out0, int rows, int cols)
{
    const uint32_t a = uint32_t(reinterpret_cast<uintptr_t>(out0));
    // The start depends on the low 32 bits of the output address, so the offsets differ from
    // buffer to buffer and must be computed from the very pointer handed to the routine.
    int64_t p = int64_t(((uint64_t(a) * 1103515245u + 12345u) & 0xFFFFFFFFu) >> 3) % 12281;
    std::vector<int> offsets;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            int64_t o = p + x;
            while (o >= 16384)
                o -= 12281;
            offsets.push_back(int(DitherNoiseTable[o] & 31) - 16);
        }
        p += cols;
        while (p > 12281)
            p -= 12281;
    }
    return offsets;
}

TEST_F(ConvGradient, DitherFollowsTheNoiseWalk)
{
    const auto t = RampTable();
    // 16-bit samples on exact indexes and a table with a distinct 16-bit output
    // per index, so every noise offset shows.
    std::vector<uint16_t> steep(4097);
    for (int i = 0; i < 4097; ++i)
        steep[i] = uint16_t(15 * i);
    // The shapes reach different parts of the walk. A position is at most 12281 at the start of a
    // row, so 4103 columns end at entry 16383 at the latest, the last one in the table. Rows of
    // 20000 must move back inside the row, and 40 rows of 1000 pass the period between rows.
    for (auto [rows, cols] : {std::pair{7, 333}, std::pair{3, 4103}, std::pair{2, 20000}, std::pair{40, 1000}}) {
        const int n = rows * cols;
        std::vector<uint8_t> r(n, 255), g(n, 255), b(n, 255), o0(n + 8, 0xAB), o1(n), o2(n);
        std::vector<uint16_t> gray(n), single(n + 8, 0xABAB);
        for (int i = 0; i < n; ++i)
            gray[i] = uint16_t(8 * ((i * 37) % 4097));
        Routine(kGradientMapFromRGBSlot)(r.data(), g.data(), b.data(), o0.data(), o1.data(), o2.data(), rows, cols,
                                         cols, cols, 8, true, t.data(), t.data(), t.data());
        Routine(kMapGrayByTableSlot)(gray.data(), single.data(), rows, cols, 2 * cols, 2 * cols, 16, true,
                                     steep.data());
        const auto white = NoiseOffsets(o0.data(), rows, cols), grayNoise = NoiseOffsets(single.data(), rows, cols);
        for (int i = 0; i < n; ++i) {
            // White sits at 4096; noise takes it down to 4080 at most and never above.
            const int index = std::clamp(4096 + white[i], 0, 4096);
            // Indexes 4080 to 4096 all hold 65280 in the ramp, so dithered white must stay 255
            // throughout. The gray output below is the one that exposes a wrong offset.
            ASSERT_EQ(o0[i], (std::min(16 * index, 65280) + 128) >> 8) << rows << "x" << cols << " at " << i;
            const int gi = std::clamp((i * 37) % 4097 + grayNoise[i], 0, 4096);
            ASSERT_EQ(single[i], 15 * gi * 128 / 255) << rows << "x" << cols << " at " << i;
        }
        EXPECT_EQ(o0[n], 0xAB);
        EXPECT_EQ(single[n], 0xABAB);
    }
}

TEST_F(ConvGradient, ExpandIndicesWithAStep)
{
    std::vector<uint32_t> table(512);
    for (int i = 0; i < 256; ++i) {
        table[2 * i] = 0x01000000u * uint32_t(i) + 7;
        table[2 * i + 1] = ~uint32_t(i);
    }
    const auto src = pixelprocs::test::RandomBytes(3 * 41, 6);  // 3 rows, stride 41, 10 indexes every 4th byte
    // The output has no stride: rows of 10 pairs follow each other directly, filling 60 words and
    // leaving two as a guard.
    std::vector<uint32_t> dst(2 * 30 + 2, 0xDEADBEEF);
    Routine(kExpandIndices8To64Slot)(src.data(), dst.data(), 3, 10, 41, 4, table.data());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) {
            const int idx = src[y * 41 + 4 * x];
            ASSERT_EQ(dst[2 * (y * 10 + x)], table[2 * idx]);
            ASSERT_EQ(dst[2 * (y * 10 + x) + 1], table[2 * idx + 1]);
        }
    EXPECT_EQ(dst[60], 0xDEADBEEFu);
}

class ConvGradientGeometry : public ::testing::TestWithParam<Geometry> {
protected:
    // This suite has its own fixture, so it needs its own call; it may run without ConvGradient.
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

TEST_P(ConvGradientGeometry, GrayMapOfEveryDepth)
{
    const Geometry g = GetParam();
    const Geometry og{g.rows, g.cols, g.extra + 1, !g.upward};
    std::mt19937 rng(2);
    std::vector<uint16_t> t(4097);
    // Entries stop at 65280 so that (t + 128) >> 8 cannot exceed 255. The 16-bit reference below
    // does not clamp its index, so it relies on samples of at most 32771.
    for (auto& v : t)
        v = uint16_t(rng() % 65281);
    Plane<uint8_t> in8(g, 1), out8(og, 2);
    Routine(kMapGrayByTableSlot)(in8.data(), out8.data(), g.rows, g.cols, in8.stride(), out8.stride(), 8, false,
                                 t.data());
    Plane<uint16_t> in16(g, 3), out16(og, 4);
    Routine(kMapGrayByTableSlot)(in16.data(), out16.data(), g.rows, g.cols, in16.oddStrideShift(), out16.stride(), 16,
                                 false, t.data());
    for (int32_t y = 0; y < g.rows; ++y)
        for (int32_t x = 0; x < g.cols; ++x) {
            ASSERT_EQ(out8.at(y, x), (t[16 * in8.at(y, x)] + 128) >> 8);
            ASSERT_EQ(out16.at(y, x), t[(in16.at(y, x) + 4) >> 3] * 128 / 255);
        }
    EXPECT_TRUE(out8.GuardsIntact());
    EXPECT_TRUE(out16.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Awkward, ConvGradientGeometry, ::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()));

}  // namespace
