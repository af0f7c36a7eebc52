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
Fn PntgPaintSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kPntg), slot);
}

class PntgPaint : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

// A set of `planes` planes of rows x rowBytes bytes, aligned so that mask rows
// start at every offset modulo 4 as `left` varies.
struct PntgPaintPlanes {
    std::vector<uint8_t> mem;
    PlaneSet set{};
    PntgPaintPlanes(int32_t planes, int32_t rows, int32_t rowBytes, int32_t depth)
        : mem(size_t(planes) * size_t(rows) * size_t(rowBytes) + 16)
    {
        uint8_t* base = mem.data() + ((16 - (reinterpret_cast<uintptr_t>(mem.data()) & 15)) & 15);
        Routine(kMakePlaneSetSlot)(base, rows, 0, rowBytes, 0, depth, &set);
    }
    template <class T>
    T& At(int32_t plane, int32_t row, int32_t col)
    {
        return reinterpret_cast<T*>(set.baseAddress + int64_t(plane) * set.planeBytes +
                                    int64_t(row) * set.rowBytes)[col];
    }
};

// The dithered product and interpolation as their formulas read.
uint32_t RefScale(uint32_t a, uint32_t b, uint32_t n)
{
    const uint32_t t = a * b * 257;
    return (((t + (t >> 16) + 128) >> 8) + n) >> 8;
}

// The noise byte of column j of row r for the column-indexed painters: the row
// start shares the mask row's two low address bits, the next row starts
// columns + 4 later, moved back by the period once at or past its end.
struct ColumnNoise {
    const uint8_t* p;
    explicit ColumnNoise(const void* dst) : p(DitherNoiseStart(uint32_t(reinterpret_cast<uintptr_t>(dst)))) {}
    const uint8_t* RowStart(const void* maskRow) const
    {
        return reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(p) & ~uintptr_t(3)) |
                                                (reinterpret_cast<uintptr_t>(maskRow) & 3));
    }
    void EndRow(const uint8_t* start, int32_t cols)
    {
        p = start + cols + 4;
        if (p >= DitherNoiseState.periodEnd)
            p -= DitherNoiseState.period;
    }
};

// Masks with runs of 0 and 255 long enough to fill aligned words, and noise between.
uint8_t RandomMask(std::mt19937& rng, int kind)
{
    switch (kind % 4) {
        case 0: return 0;
        case 1: return 255;
        default: return uint8_t(rng());
    }
}

}  // namespace

TEST_F(PntgPaint, ColourByMaskEqualsThePerSampleRule)
{
    std::mt19937 rng(44);
    for (bool lighten : {false, true}) {
        for (int32_t left = 0; left < 4; ++left) {
            const int32_t rows = 5, cols = 37, rowBytes = 48;
            PntgPaintPlanes planes(2, rows, rowBytes, 8);
            int kind = 0;
            for (int32_t r = 0; r < rows; ++r)
                for (int32_t c = 0; c < rowBytes; ++c) {
                    if (c % 6 == 0)
                        kind = int(rng() % 4);
                    planes.At<uint8_t>(1, r, c) = RandomMask(rng, kind);
                }
            std::vector<uint8_t> dst(size_t(rows * 40)), before;
            for (auto& v : dst)
                v = uint8_t(rng());
            before = dst;
            const uint8_t colour = 150;
            PntgPaintSlot<PaintColorFn<uint8_t>>(lighten ? kLightenColorByMask8 : kPaintColorByMask8)(
                1, 0, left, rows, cols, dst.data(), 40, colour, &planes.set);
            ColumnNoise noise(dst.data());
            for (int32_t r = 0; r < rows; ++r) {
                const uint8_t* m = &planes.At<uint8_t>(1, r, left);
                const uint8_t* start = noise.RowStart(m);
                for (int32_t j = 0; j < 40; ++j) {
                    const uint32_t d = before[size_t(r * 40 + j)];
                    uint32_t want = d;
                    if (j < cols && m[j] != 0) {
                        const uint32_t n = start[j];
                        if (lighten)
                            want = colour > d ? d + RefScale(colour - d, m[j], n) : d;
                        else
                            want = colour >= d ? d + RefScale(colour - d, m[j], n) : d - RefScale(d - colour, m[j], n);
                    }
                    ASSERT_EQ(dst[size_t(r * 40 + j)], want) << lighten << " " << left << " " << r << " " << j;
                }
                noise.EndRow(start, cols);
            }
        }
    }
}

TEST_F(PntgPaint, PlaneByMaskEqualsThePerSampleRule)
{
    std::mt19937 rng(45);
    for (int32_t left = 0; left < 4; ++left) {
        const int32_t rows = 4, cols = 41, rowBytes = 52;
        PntgPaintPlanes planes(3, rows, rowBytes, 8);
        int kind = 0;
        std::vector<uint8_t> dst(size_t(rows * 44)), before;
        for (auto& v : dst)
            v = uint8_t(rng());
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < rowBytes; ++c) {
                if (c % 5 == 0)
                    kind = int(rng() % 4);
                planes.At<uint8_t>(0, r, c) = RandomMask(rng, kind);
                // Some source words equal the destination's.
                const int32_t j = c - left;
                planes.At<uint8_t>(2, r, c) =
                    (kind == 3 && j >= 0 && j < 44) ? dst[size_t(r * 44 + j)] : uint8_t(rng());
            }
        before = dst;
        Routine(kPaintPlaneByMask8Slot)(0, 2, 0, left, rows, cols, dst.data(), 44, &planes.set);
        ColumnNoise noise(dst.data());
        for (int32_t r = 0; r < rows; ++r) {
            const uint8_t* m = &planes.At<uint8_t>(0, r, left);
            const uint8_t* s = &planes.At<uint8_t>(2, r, left);
            const uint8_t* start = noise.RowStart(m);
            for (int32_t j = 0; j < 44; ++j) {
                const uint32_t d = before[size_t(r * 44 + j)];
                uint32_t want = d;
                if (j < cols && m[j] != 0)
                    want = s[j] >= d ? d + RefScale(s[j] - d, m[j], start[j]) : d - RefScale(d - s[j], m[j], start[j]);
                ASSERT_EQ(dst[size_t(r * 44 + j)], want) << left << " " << r << " " << j;
            }
            noise.EndRow(start, cols);
        }
    }
}

TEST_F(PntgPaint, DocumentedSamples)
{
    PntgPaintPlanes planes(2, 1, 8, 8);
    for (int c = 0; c < 8; ++c)
        planes.At<uint8_t>(0, 0, c) = 128;
    // m = 128, d = 0, c = 255: 128 whatever the noise.
    std::vector<uint8_t> d(8, 0);
    Routine(kPaintColorByMask8Slot)(0, 0, 0, 1, 8, d.data(), 8, 255, &planes.set);
    EXPECT_EQ(d, std::vector<uint8_t>(8, 128));
    // Lightening never lowers a sample.
    std::vector<uint8_t> bright(8, 150);
    Routine(kLightenColorByMask8Slot)(0, 0, 0, 1, 8, bright.data(), 8, 100, &planes.set);
    EXPECT_EQ(bright, std::vector<uint8_t>(8, 150));
    // An opacity of 0 changes nothing.
    std::vector<uint8_t> same(8, 33);
    Routine(kPaintColorByMaskOpacity8Slot)(0, 0, 0, 1, 8, same.data(), 8, 200, 0, &planes.set);
    EXPECT_EQ(same, std::vector<uint8_t>(8, 33));
    // Thresholds: t = 0 sets everything, t = 256 nothing; the bits start at bit 3.
    planes.At<uint8_t>(0, 0, 3) = 0;
    std::vector<uint8_t> v(8, 1);
    Routine(kSetWhereMaskAtLeast8Slot)(0, 0, 0, 0, 1, 8, v.data(), 8, 9, &planes.set);
    EXPECT_EQ(v, std::vector<uint8_t>(8, 9));
    Routine(kSetWhereMaskAtLeast8Slot)(0, 256, 0, 0, 1, 8, v.data(), 8, 4, &planes.set);
    EXPECT_EQ(v, std::vector<uint8_t>(8, 9));
    uint8_t bits[2] = {0, 0xFF};
    Routine(kSetBitsWhereMaskAtLeast8Slot)(0, 100, 0, 0, 1, 2, bits, 3, 2, 1, &planes.set);
    EXPECT_EQ(bits[0], 0x18);
    Routine(kSetBitsWhereMaskAtLeast8Slot)(0, 100, 0, 0, 1, 8, bits, 3, 2, 0, &planes.set);
    EXPECT_EQ(bits[0], 0x00);
    EXPECT_EQ(bits[1], 0x1F);  // columns 5..7 land in bits 8..10

    // 16-bit: m = 32768 writes c, m = 16384 halves.
    PntgPaintPlanes p16(2, 1, 8, 16);
    p16.At<uint16_t>(0, 0, 0) = 32768;
    p16.At<uint16_t>(0, 0, 1) = 16384;
    uint16_t d16[2] = {7, 0};
    Routine(kPaintColorByMask16Slot)(0, 0, 0, 1, 2, d16, 4, 32768, &p16.set);
    EXPECT_EQ(d16[0], 32768);
    EXPECT_EQ(d16[1], 16384);
    // Opacity 32768 paints from a plane like the plain form.
    p16.At<uint16_t>(1, 0, 0) = 1000;
    p16.At<uint16_t>(1, 0, 1) = 3000;
    uint16_t a[2] = {20000, 20000}, b[2] = {20000, 20000};
    Routine(kPaintPlaneByMask16Slot)(0, 1, 0, 0, 1, 2, a, 4, &p16.set);
    Routine(kPaintPlaneByMaskOpacity16Slot)(0, 1, 0, 0, 1, 2, b, 4, 32768, &p16.set);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    EXPECT_EQ(a[1], uint16_t((3000 * 16384 + 16384 * 20000 + 16384) >> 15));
    // The float forms take their constants last: raise takes the value first.
    PntgPaintPlanes pf(1, 1, 8, 32);
    pf.At<float>(0, 0, 0) = 0.5f;
    pf.At<float>(0, 0, 1) = 0.2f;
    float f[2] = {0.1f, 0.1f};
    Routine(kRaiseWhereMaskAtLeast32fSlot)(0, 0, 0, 1, 2, 8, f, &pf.set, 0.9f, 0.3f);
    EXPECT_EQ(f[0], 0.9f);
    EXPECT_EQ(f[1], 0.1f);
    Routine(kSetWhereMaskAtLeast32fSlot)(0, 0, 0, 1, 2, 8, f, &pf.set, 0.1f, 0.4f);
    EXPECT_EQ(f[0], 0.4f);
    EXPECT_EQ(f[1], 0.4f);
}

TEST_F(PntgPaint, PlaneRangesMixByOneOpacity)
{
    PntgPaintPlanes p8(4, 2, 8, 8);
    for (int32_t c = 0; c < 8; ++c) {
        p8.At<uint8_t>(0, 0, c) = uint8_t(30 * c);
        p8.At<uint8_t>(1, 1, c) = uint8_t(c);
        p8.At<uint8_t>(2, 0, c) = 7;
    }
    std::vector<uint8_t> before(p8.mem);
    Routine(kBlendPlanesByOpacity8Slot)(0, 2, 2, 0, 0, 2, 8, 0, &p8.set);
    EXPECT_EQ(p8.mem, before);
    Routine(kBlendPlanesByOpacity8Slot)(0, 2, 2, 0, 1, 2, 6, 255, &p8.set);
    for (int32_t c = 1; c < 7; ++c) {
        EXPECT_EQ(p8.At<uint8_t>(2, 0, c), p8.At<uint8_t>(0, 0, c));
        EXPECT_EQ(p8.At<uint8_t>(3, 1, c), p8.At<uint8_t>(1, 1, c));
    }
    EXPECT_EQ(p8.At<uint8_t>(2, 0, 0), 7);
    EXPECT_EQ(p8.At<uint8_t>(2, 0, 7), 7);

    PntgPaintPlanes p16(2, 1, 4, 16);
    p16.At<uint16_t>(0, 0, 0) = 32768;
    p16.At<uint16_t>(0, 0, 1) = 0;
    p16.At<uint16_t>(1, 0, 0) = 0;
    p16.At<uint16_t>(1, 0, 1) = 32768;
    Routine(kBlendPlanesByOpacity16Slot)(0, 1, 1, 0, 0, 1, 2, 128, &p16.set);
    EXPECT_EQ(p16.At<uint16_t>(1, 0, 0), (32768 * 128 + 127) / 255);
    EXPECT_EQ(p16.At<uint16_t>(1, 0, 1), 32768 - (32768 * 128 + 127) / 255);

    PntgPaintPlanes pf(2, 1, 8, 32);
    pf.At<float>(0, 0, 0) = 1.0f;
    pf.At<float>(1, 0, 0) = 0.5f;
    Routine(kBlendPlanesByOpacity32fSlot)(0, 1, 1, 0, 0, 1, 1, &pf.set, 0.5f);
    EXPECT_EQ(pf.At<float>(1, 0, 0), 0.75f);
}

TEST_F(PntgPaint, RowsWiderThanTheNoiseTableStayInsideIt)
{
    // Far more noise bytes per row than the table's headroom: the walk wraps
    // instead of reading past the table. DitherScale8(255, 128, n) is 128 for every n.
    const int32_t cols = 40000;
    PntgPaintPlanes planes(1, 1, cols, 8);
    std::fill(planes.mem.begin(), planes.mem.end(), uint8_t(128));
    for (int slot : {kPaintColorByMask8, kLightenColorByMask8}) {
        std::vector<uint8_t> d(size_t(cols), 0);
        PntgPaintSlot<PaintColorFn<uint8_t>>(slot)(0, 0, 0, 1, cols, d.data(), cols, 255, &planes.set);
        EXPECT_EQ(d, std::vector<uint8_t>(size_t(cols), 128)) << slot;
    }
    std::vector<uint8_t> d0(size_t(cols), 0), d1(size_t(cols), 0), d2(size_t(cols), 0);
    Routine(kPaintColorByMask8x3Slot)(0, 0, 0, 1, cols, d0.data(), d1.data(), d2.data(), cols, 255, 255, 255,
                                      &planes.set);
    EXPECT_EQ(d2, std::vector<uint8_t>(size_t(cols), 128));
    std::vector<uint8_t> o(size_t(cols), 0);
    Routine(kPaintColorByMaskOpacity8Slot)(0, 0, 0, 1, cols, o.data(), cols, 255, 255, &planes.set);
    EXPECT_EQ(o, std::vector<uint8_t>(size_t(cols), 128));
    Routine(kPaintPlaneByMask8Slot)(0, 0, 0, 0, 1, cols, o.data(), cols, &planes.set);
    PntgPaintPlanes two(2, 1, cols, 8);
    Routine(kBlendPlanesByOpacity8Slot)(0, 1, 1, 0, 0, 1, cols, 100, &two.set);
    // The smooth tip band draws one noise byte per sample.
    std::vector<uint8_t> tip(size_t(cols), 0);
    Routine(kRenderEllipseTip8Slot)(tip.data(), 1, cols, cols, 2, 2, 16 * 50000, 16 * 50000, 65536, 0, 0, 65535);
    EXPECT_EQ(tip[0], 255);
    EXPECT_GT(tip[100], 0);
}
