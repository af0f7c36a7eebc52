/*
 * Checks the shared pixel arithmetic: the noise and division tables, fixed-point multiply and
 * ratio, division by precomputed multipliers, rounding and integer powers. Small known values come
 * first in most tests, followed by a sweep against the same rule in wider or plainer arithmetic.
 * The fixture fills the tables once before the first test, and the table tests depend on that.
 */
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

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
    // Seed 0 leaves only the added constant: 12345 >> 3 = 1543, which is already below the period
    // of 12281.
    EXPECT_EQ(DitherNoiseStart(0), DitherNoiseTable + 1543);

    // The whole table against the generator computed in 64 bits.
    uint64_t s = 1129900996;
    for (int i = 0; i < kDitherNoiseSize; ++i) {
        // The product can need about 46 bits, so it is formed in 64 before the remainder is taken.
        // The table keeps bits 8 to 15 of each state.
        s = (16807 * s) % 2147483647;
        ASSERT_EQ(DitherNoiseTable[i], (s >> 8) & 255) << i;
    }
}

TEST_F(PixelMath, DitherNoiseStartFollowsTheSeedRule)
{
    for (uint32_t seed : {1u, 77u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 123456789u}) {
        // The remainder by 2^32 reproduces the wrap of 32-bit unsigned arithmetic. Seeds with the
        // top bit set would go wrong if the seed were treated as signed.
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
    // The numerator picks a row of 256 entries and the denominator the place in it.
    for (const auto& c : cases)
        EXPECT_EQ(DivisionTable[c.a * 256 + c.b], c.expected) << c.a << "/" << c.b;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            // The order of the tests matters: 0 / 0 must give 0, so the zero numerator comes
            // first. After that b <= a covers both division by 0 and ratios of 1 or more, all held
            // at 255.
            int expected = a == 0 ? 0 : b <= a ? 255 : int(std::floor(255.0 * a / b + 0.5));
            // Exact half-way cases round up in both forms; compare with the
            // rational value for the rest.
            ASSERT_EQ(DivisionTable[a * 256 + b], expected) << a << "/" << b;
        }
    }
}

TEST_F(PixelMath, Mul8IsRoundedQuotientForEveryPair)
{
    EXPECT_EQ(Mul8(255, 255), 255u);
    EXPECT_EQ(Mul8(128, 255), 128u);
    EXPECT_EQ(Mul8(1, 127), 0u);
    EXPECT_EQ(Mul8(1, 128), 1u);
    // This is a * b / 255 rounded to nearest in whole numbers. 1 x 127 gives 509 / 510 = 0 and 1 x
    // 128 gives 511 / 510 = 1. As 255 is odd, an exact half cannot occur.
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t b = 0; b < 256; ++b)
            ASSERT_EQ(Mul8(a, b), (2 * a * b + 255) / 510) << a << "*" << b;
}

TEST_F(PixelMath, Mul16AndRatio16)
{
    EXPECT_EQ(Mul16(32768, 32768), 32768u);
    // Full scale is 32768, so this product is exactly one half and shows that halves round up.
    EXPECT_EQ(Mul16(1, 16384), 1u);
    EXPECT_EQ(Mul16(16384, 16384), 8192u);
    EXPECT_EQ(Ratio16(0, 0), 0u);
    EXPECT_EQ(Ratio16(5, 0), 32768u);
    EXPECT_EQ(Ratio16(8192, 16384), 16384u);
    // 32768 / 3 is 10922.67, rounded to nearest.
    EXPECT_EQ(Ratio16(1, 3), 10923u);
    EXPECT_EQ(Ratio16(32768, 32768), 32768u);
}

TEST_F(PixelMath, UnsignedDivisorMagic)
{
    struct Case {
        uint32_t d, m, s1, s2;
    };
    // Powers of two need no multiplier, only a shift, so 8 has multiplier 0 and shift 3. For 3 the
    // multiplier is 2^34 / 3 rounded up, less 2^32, since the full value needs 33 bits.
    for (const Case& c : {Case{1, 0, 0, 0}, Case{8, 0, 0, 3}, Case{3, 1431655766u, 1, 1}, Case{255, 16843010u, 1, 7}}) {
        UnsignedDivisorMagic m = ComputeUnsignedDivisorMagic(c.d);
        EXPECT_EQ(m.multiplier, c.m) << c.d;
        EXPECT_EQ(m.firstShift, c.s1) << c.d;
        EXPECT_EQ(m.secondShift, c.s2) << c.d;
    }
    std::mt19937 rng(5);
    for (uint32_t d = 1; d < (1u << 21); ++d) {
        UnsignedDivisorMagic m = ComputeUnsignedDivisorMagic(d);
        // An inexact multiplier fails first where the quotient steps, so the numerators sit on and
        // beside multiples of d, including the largest multiple that fits 32 bits.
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
    // Read as unsigned this is 2863311531, which is 2^33 / 3 rounded up. It shows as negative
    // because the multiplier is kept in a signed 32-bit field.
    EXPECT_EQ(m3.multiplier, -1431655765);
    EXPECT_EQ(m3.shift, 1);
    EXPECT_EQ(m3.signMask, 0);
    SignedDivisorMagic m7 = ComputeSignedDivisorMagic(-7);
    EXPECT_EQ(m7.multiplier, -1840700269);
    EXPECT_EQ(m7.shift, 2);
    // The sign of the divisor is carried by the mask, all ones for a negative one.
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
            // The first eight rounds use chosen edge values and the rest stay random.
            if (i < 8)
                n = std::initializer_list<int32_t>{0, 1, -1, d, -d, INT32_MAX, INT32_MIN + 1, d - 1}.begin()[i];
            // This quotient is 2^31, which does not fit the type, and the plain division used as
            // reference would be undefined.
            if (d == -1 && n == INT32_MIN)
                continue;
            ASSERT_EQ(DivideByMagic(n, m), n / d) << n << "/" << d;
        }
    }
}

TEST_F(PixelMath, RoundingHelpers)
{
    // Halves round away from zero on both sides, so -2.5 gives -3.
    EXPECT_EQ(RoundToInt32Clamped(2.5), 3);
    EXPECT_EQ(RoundToInt32Clamped(-2.5), -3);
    EXPECT_EQ(RoundToInt32Clamped(-0.4), 0);
    EXPECT_EQ(RoundToInt32Clamped(-0.0), 0);
    EXPECT_EQ(RoundToInt32Clamped(3.0e9), 2147483647);
    EXPECT_EQ(RoundToInt32Clamped(-3.0e9), -2147483647 - 1);
    EXPECT_EQ(FloorToInt32Clamped(-0.5), -1);
    EXPECT_EQ(FloorToInt32Clamped(-3.0e9), -2147483647 - 1);
    // The floor is exactly the largest int32, so a clamp that looked at the unrounded input must
    // still arrive at the same value.
    EXPECT_EQ(FloorToInt32Clamped(2147483647.9), 2147483647);
    EXPECT_EQ(FloorToInt32Clamped(7.99), 7);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false with every limit, so its result has to be pinned down: both helpers give
    // the smallest int32.
    EXPECT_EQ(FloorToInt32Clamped(nan), -2147483647 - 1);
    EXPECT_EQ(RoundToInt32Clamped(nan), -2147483647 - 1);
    EXPECT_EQ(FloorToInt32Clamped(std::numeric_limits<double>::infinity()), 2147483647);
}

TEST_F(PixelMath, PowFloatInt)
{
    EXPECT_EQ(PowFloatInt(2.0f, 33), 8589934592.0f);
    EXPECT_EQ(PowFloatInt(2.0f, -2), 0.25f);
    EXPECT_EQ(PowFloatInt(3.7f, 0), 1.0f);
    EXPECT_EQ(PowFloatInt(0.0f, 0), 1.0f);
    // Square and multiply with single-precision rounding at every step.
    float x = 1.1f;
    // The comparison is exact, so the reference must multiply in the same order as the function. 5
    // is binary 101, which takes x and x^4 but not x^2.
    float r = 1.0f, sq = x;
    r = r * sq;    // bit 0 of 5
    sq = sq * sq;  // x^2
    sq = sq * sq;  // x^4
    r = r * sq;    // bit 2
    EXPECT_EQ(PowFloatInt(x, 5), r);
    EXPECT_EQ(PowFloatInt(x, -5), 1.0f / r);
}

TEST_F(PixelMath, ReturnThis)
{
    int object = 0;
    EXPECT_EQ(ReturnThis(&object), &object);
}
