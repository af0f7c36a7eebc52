#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace pixelprocs;

namespace {

class PixelMath : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

}  // namespace

TEST_F(PixelMath, NoiseTableAndState)
{
    EXPECT_EQ(DitherNoiseTable[0], 179);
    EXPECT_EQ(DitherNoiseTable[1], 48);
    EXPECT_EQ(DitherNoiseTable[2], 222);
    EXPECT_EQ(DitherNoiseTable[3], 107);
    EXPECT_EQ(DitherNoiseState.base, DitherNoiseTable);
    EXPECT_EQ(DitherNoiseState.size, 16384);
    EXPECT_EQ(DitherNoiseState.period, 12281);
    EXPECT_EQ(DitherNoiseState.periodEnd, DitherNoiseTable + 12281);
    EXPECT_EQ(DitherNoiseStart(0), DitherNoiseTable + 1543);

    // The whole table against the generator computed in 64 bits.
    uint64_t s = 1129900996;
    for (int i = 0; i < kDitherNoiseSize; ++i) {
        s = (16807 * s) % 2147483647;
        ASSERT_EQ(DitherNoiseTable[i], (s >> 8) & 255) << i;
    }
}

TEST_F(PixelMath, DitherNoiseStartFollowsTheSeedRule)
{
    for (uint32_t seed : {1u, 77u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 123456789u}) {
        uint64_t mixed = (uint64_t(seed) * 1103515245u + 12345u) % (uint64_t(1) << 32);
        EXPECT_EQ(DitherNoiseStart(seed), DitherNoiseTable + (mixed >> 3) % 12281);
    }
}

struct DivisionCase {
    int a, b, expected;
};

TEST_F(PixelMath, DivisionTableExamplesAndEveryEntry)
{
    const DivisionCase cases[] = {{0, 0, 0},       {5, 0, 255},     {1, 2, 128},     {1, 255, 1},
                                  {100, 200, 128}, {128, 255, 128}, {254, 255, 254}, {255, 255, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(DivisionTable[c.a * 256 + c.b], c.expected) << c.a << "/" << c.b;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            int expected = a == 0 ? 0 : b <= a ? 255 : int(std::floor(255.0 * a / b + 0.5));
            // Exact half-way cases round up in both forms; compare with the
            // rational value for the rest.
            ASSERT_EQ(DivisionTable[a * 256 + b], expected) << a << "/" << b;
        }
    }
}

// a x b / 255 rounded half up. No pair lies exactly half-way (2ab would equal an odd multiple
// of 255), so the double-precision quotient decides every rounding.
TEST_F(PixelMath, Mul8IsRoundedQuotientForEveryPair)
{
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t b = 0; b < 256; ++b)
            ASSERT_EQ(Mul8(a, b), uint32_t(std::floor(a * b / 255.0 + 0.5))) << a << "*" << b;
}

// Both in units of 1/32768: the product a x b / 32768 and the ratio a x 32768 / b, each rounded
// half up, the ratio limited to 1.0 (and 0 for a = 0).
TEST_F(PixelMath, Mul16AndRatio16AreRoundedFixedPoint)
{
    std::vector<uint32_t> values;
    for (uint32_t v = 0; v <= 32768; v += 97)
        values.push_back(v);
    for (uint32_t v : {1u, 2u, 3u, 16383u, 16384u, 16385u, 32767u, 32768u})
        values.push_back(v);
    for (uint32_t a : values) {
        for (uint32_t b : values) {
            ASSERT_EQ(Mul16(a, b), uint32_t(std::floor(double(a) * b / 32768.0 + 0.5))) << a << "*" << b;
            const double ratio = a == 0 ? 0.0 : b <= a ? 32768.0 : std::floor(a * 32768.0 / b + 0.5);
            ASSERT_EQ(Ratio16(a, b), uint32_t(ratio)) << a << "/" << b;
        }
    }
}

TEST_F(PixelMath, UnsignedDivisorMagic)
{
    // Granlund and Montgomery, exactly in 128-bit integers: with 2^(l-1) < d <= 2^l, a power of two
    // shifts by l alone; any other d multiplies by floor(2^(32+l) / d) + 1 - 2^32 and shifts by 1
    // and l - 1.
    for (uint32_t d : {1u, 2u, 3u, 7u, 8u, 10u, 255u, 256u, 641u, 65535u, 65536u, 1000003u, (1u << 21) - 1}) {
        uint32_t l = 0;
        while ((uint64_t(1) << l) < d)
            ++l;
        const bool power = (uint64_t(1) << l) == d;
        const unsigned __int128 q = ((unsigned __int128)1 << (32 + l)) / d;
        const uint32_t multiplier = power ? 0 : uint32_t(q + 1 - ((unsigned __int128)1 << 32));
        UnsignedDivisorMagic m = ComputeUnsignedDivisorMagic(d);
        EXPECT_EQ(m.multiplier, multiplier) << d;
        EXPECT_EQ(m.firstShift, power ? 0u : 1u) << d;
        EXPECT_EQ(m.secondShift, power ? l : l - 1) << d;
    }
    std::mt19937 rng(5);
    for (uint32_t d = 1; d < (1u << 21); ++d) {
        UnsignedDivisorMagic m = ComputeUnsignedDivisorMagic(d);
        const uint32_t ns[] = {0,
                               1,
                               d - 1,
                               d,
                               d + 1,
                               0xFFFFFFFFu,
                               0xFFFFFFFFu - d,
                               uint32_t(rng()),
                               (0xFFFFFFFFu / d) * d,
                               (0xFFFFFFFFu / d) * d - 1};
        for (uint32_t n : ns)
            ASSERT_EQ(DivideByMagic(n, m), n / d) << n << "/" << d;
    }
}

TEST_F(PixelMath, SignedDivisorMagic)
{
    SignedDivisorMagic m3 = ComputeSignedDivisorMagic(3);
    EXPECT_EQ(m3.multiplier, -1431655765);
    EXPECT_EQ(m3.shift, 1);
    EXPECT_EQ(m3.signMask, 0);
    SignedDivisorMagic m7 = ComputeSignedDivisorMagic(-7);
    EXPECT_EQ(m7.multiplier, -1840700269);
    EXPECT_EQ(m7.shift, 2);
    EXPECT_EQ(m7.signMask, -1);
    SignedDivisorMagic m1 = ComputeSignedDivisorMagic(1);
    EXPECT_EQ(m1.multiplier, 1);
    EXPECT_EQ(m1.shift, 0);
    EXPECT_EQ(m1.signMask, 0);

    std::mt19937 rng(9);
    for (int32_t d :
         {1, 2, 3, 5, 7, 10, 255, 256, 1000, 65537, 1 << 20, (1 << 21) - 1, -1, -2, -3, -7, -255, -4096, -99991}) {
        SignedDivisorMagic m = ComputeSignedDivisorMagic(d);
        for (int i = 0; i < 20000; ++i) {
            int32_t n = int32_t(rng());
            if (i < 8)
                n = std::initializer_list<int32_t>{0, 1, -1, d, -d, INT32_MAX, INT32_MIN + 1, d - 1}.begin()[i];
            if (d == -1 && n == INT32_MIN)
                continue;
            ASSERT_EQ(DivideByMagic(n, m), n / d) << n << "/" << d;
        }
    }
}

// Floor, and rounding half away from zero (std::round), clamped to 32 bits; not-a-number gives
// the lowest value.
TEST_F(PixelMath, RoundingHelpers)
{
    const double kLow = -2147483648.0, kHigh = 2147483647.0;
    auto clamp = [&](double f) { return int32_t(f < kLow ? kLow : f > kHigh ? kHigh : f); };
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0,  -0.0,          0.5,   1.5,           2.5,          -0.4,         -0.5,
                             -1.5, -2.5,          7.99,  -7.99,         2147483646.5, 2147483647.4, 3.0e9,
                             -3e9, -2147483648.5, 1e300, -2147483648.4, -1e300,       inf,          -inf};
    for (double v : values) {
        EXPECT_EQ(RoundToInt32Clamped(v), clamp(std::round(v))) << v;
        EXPECT_EQ(FloorToInt32Clamped(v), clamp(std::floor(v))) << v;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(FloorToInt32Clamped(nan), -2147483647 - 1);
    EXPECT_EQ(RoundToInt32Clamped(nan), -2147483647 - 1);
}

// Exactly representable powers come out exact; every other power lies within the rounding of
// its single-precision products: squaring doubles a relative error, so x^n carries about n
// roundings of 2^-24, plus one per multiplication into the result and the reciprocal.
TEST_F(PixelMath, PowFloatInt)
{
    struct Case {
        float x;
        int32_t n;
    };
    const Case exact[] = {{2.0f, 33}, {2.0f, -2},  {3.7f, 0},  {0.0f, 0},     {3.0f, 15},
                          {-3.0f, 7}, {0.5f, -10}, {10.0f, 7}, {-1.0f, 1001}, {1.0f, -65536}};
    for (const Case& c : exact)
        EXPECT_EQ(PowFloatInt(c.x, c.n), float(std::pow(double(c.x), double(c.n)))) << c.x << "^" << c.n;
    const Case rounded[] = {{1.1f, 5}, {1.1f, -5}, {0.9f, 37}, {1.0001f, 1000}, {-1.7f, 13}, {3.3f, -9}};
    for (const Case& c : rounded) {
        const double want = std::pow(double(c.x), double(c.n));
        int bits = 0;
        for (uint32_t e = uint32_t(std::abs(c.n)); e; e >>= 1)
            ++bits;
        const double bound = (std::abs(c.n) + bits + 1.0) * std::ldexp(1.0, -24) * std::fabs(want);
        EXPECT_NEAR(PowFloatInt(c.x, c.n), want, bound) << c.x << "^" << c.n;
    }
}

TEST_F(PixelMath, ReturnThis)
{
    int object = 0;
    EXPECT_EQ(ReturnThis(&object), &object);
}
