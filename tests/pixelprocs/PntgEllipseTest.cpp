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
Fn PntgEllipseSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kPntg), slot);
}

class PntgEllipse : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

template <class T>
std::vector<T> Render(int slot, int32_t rows, int32_t cols, int32_t radiusA, int32_t radiusB, int32_t cosine,
                      int32_t sine, int32_t mode, uint16_t softness, T fill = T(0x55))
{
    std::vector<T> out(size_t(rows * cols), fill);
    PntgEllipseSlot<RenderEllipseTipFn>(slot)(out.data(), rows, cols, cols * int32_t(sizeof(T)), 2, 2, radiusA, radiusB,
                                              cosine, sine, mode, softness);
    return out;
}

// The grain noise byte of a canvas position by its formula.
uint8_t GrainNoise(int32_t y, int32_t x, int32_t seed)
{
    const uint32_t hy = uint32_t(y) * 1103515245u + 12345u, hx = uint32_t(x) * 1103515245u + 12345u;
    return DitherNoiseTable[((hx >> 3) ^ (hy >> 3) ^ uint32_t(seed)) & 16383];
}

}  // namespace

TEST_F(PntgEllipse, LinearBandsOfADisc)
{
    struct Case {
        uint16_t softness;
        std::vector<uint8_t> row;
    } cases[] = {
        {65535, {255, 229, 204, 178, 153, 127, 102, 76, 51, 25, 0}},
        {1, {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0}},
        {16384, {255, 255, 255, 255, 255, 255, 255, 255, 204, 102, 0}},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> out = Render<uint8_t>(kRenderEllipseTip8, 2, 11, 160, 160, 65536, 0, 1, c.softness);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 11), c.row) << c.softness;
    }
    // The 16-bit band runs from 0 at the edge to 32767 inside, never above full.
    const std::vector<uint16_t> wide = Render<uint16_t>(kRenderEllipseTip16, 12, 12, 160, 160, 65536, 0, 1, 65535);
    uint16_t innerBand = 0;
    for (size_t i = 0; i < wide.size(); ++i) {
        EXPECT_LE(wide[i], 32768);
        if (i > 0 && wide[i] != 32768)
            innerBand = std::max(innerBand, wide[i]);
    }
    EXPECT_EQ(innerBand, 29491);  // r of the first sample off the centre, halved
    EXPECT_EQ(wide[0], 32768);
}

TEST_F(PntgEllipse, RotatedEllipseFollowsItsEquation)
{
    // Semi-axes of 15 and 7.5 samples, turned by 30 degrees, a linear band half the radius wide.
    const double angle = M_PI / 6;
    const int32_t cosine = int32_t(std::lround(65536 * std::cos(angle)));
    const int32_t sine = int32_t(std::lround(65536 * std::sin(angle)));
    const std::vector<float> out = Render<float>(kRenderEllipseTip32f, 20, 20, 240, 120, cosine, sine, 1, 32768);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const double u = x, v = y;
            const double p = (std::cos(angle) * u - std::sin(angle) * v) / 15.0;
            const double q = (std::cos(angle) * v + std::sin(angle) * u) / 7.5;
            const double dist = std::sqrt(p * p + q * q);
            const double want = std::clamp((1.0 - dist) * 2.0, 0.0, 1.0);
            ASSERT_NEAR(out[size_t(y * 20 + x)], want, 0.01) << y << " " << x;
        }
}

TEST_F(PntgEllipse, SmoothBandFollowsTheFalloffProfile)
{
    const uint16_t* table = TipFalloffTable();
    const struct {
        int index;
        uint16_t value;
    } rows[] = {{0, 65280},  {64, 63709}, {128, 59221}, {256, 44214}, {384, 27166}, {512, 13737},
                {640, 5717}, {768, 1958}, {896, 552},   {1016, 32},   {1020, 16},   {1023, 4}};
    for (const auto& r : rows)
        EXPECT_EQ(table[r.index], r.value) << r.index;
    for (int i = 0; i < 1023; ++i)
        ASSERT_GE(table[i], table[i + 1]) << i;
    const uint16_t* sqrtRatio = SqrtRatioTable();
    EXPECT_EQ(sqrtRatio[0], 16384);
    EXPECT_EQ(sqrtRatio[256], 23170);
    // In 16-bit the smooth band is the profile scaled to 32768: sample 5 of the disc row.
    const std::vector<uint16_t> smooth = Render<uint16_t>(kRenderEllipseTip16, 1, 11, 160, 160, 65536, 0, 0, 65535);
    const uint32_t r = (65536u - 32768u) * 65536u / 65535u;
    EXPECT_EQ(smooth[5], (table[(65536 - r) >> 6] * 128u + 127) / 255);
}

TEST_F(PntgEllipse, ZeroRadiusOrSoftnessWritesNothing)
{
    for (auto [a, b, soft] : {std::tuple{0, 160, 100}, {160, 0, 100}, {160, 160, 0}, {-5, 160, 100}}) {
        const std::vector<uint8_t> out =
            Render<uint8_t>(kRenderEllipseTip8, 3, 3, a, b, 65536, 0, 1, uint16_t(soft), uint8_t(0x55));
        EXPECT_EQ(out, std::vector<uint8_t>(9, 0x55)) << a << " " << b << " " << soft;
    }
}

TEST_F(PntgEllipse, GrainDependsOnlyOnPositionAndSeed)
{
    // Find positions whose noise byte is 255 and 0; a 128 there grains to 1 and 255.
    int32_t x255 = -1, x0 = -1;
    for (int32_t x = 0; x < 100000 && (x255 < 0 || x0 < 0); ++x) {
        const uint8_t n = GrainNoise(7, x, 99);
        if (n == 255 && x255 < 0)
            x255 = x;
        if (n == 0 && x0 < 0)
            x0 = x;
    }
    ASSERT_GE(x255, 0);
    ASSERT_GE(x0, 0);
    for (auto [x, want] : {std::pair{x255, 1}, {x0, 255}}) {
        uint8_t v = 128;
        Routine(kAddGrain8Slot)(&v, 7, x, 1, 1, 1, 99, 255);
        EXPECT_EQ(v, want);
    }
    // A tile painted from column 64 matches the columns 64.. of the whole row.
    std::mt19937 rng(6);
    std::vector<uint8_t> whole(3 * 128);
    for (auto& v : whole)
        v = uint8_t(rng());
    std::vector<uint8_t> tile(3 * 64);
    for (int r = 0; r < 3; ++r)
        std::memcpy(&tile[size_t(r * 64)], &whole[size_t(r * 128 + 64)], 64);
    Routine(kAddGrain8Slot)(whole.data(), 10, 0, 3, 128, 128, 5, 200);
    Routine(kAddGrain8Slot)(tile.data(), 10, 64, 3, 64, 64, 5, 200);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(std::memcmp(&tile[size_t(r * 64)], &whole[size_t(r * 128 + 64)], 64), 0) << r;
    // Samples of 0 and full stay; an amount of 0 changes nothing.
    uint16_t ends[2] = {0, 32768};
    Routine(kAddGrain16Slot)(ends, 0, 0, 1, 2, 4, 1, 255);
    EXPECT_EQ(ends[0], 0);
    EXPECT_EQ(ends[1], 32768);
    float f[3] = {0.3f, 2.0f, 0.7f};
    Routine(kAddGrain32fSlot)(f, 0, 0, 1, 3, 12, 1, 0.0f);
    EXPECT_EQ(f[0], 0.3f);
    EXPECT_EQ(f[1], 2.0f);
    EXPECT_EQ(f[2], 0.7f);
}
