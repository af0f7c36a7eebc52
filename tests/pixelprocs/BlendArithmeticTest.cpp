/*
 * Checks the arithmetic blend routines against scalar reference functions that mirror their
 * rounding, order of operations and limits. The 8-bit forms run over all 65536 source and
 * destination pairs, 16-bit and float forms over chosen values, and the geometry tests over planes
 * of awkward shape. Routines are looked up by slot, so the tables have to be initialised before
 * the first lookup. They write their result over the destination, which is why the tests rebuild
 * it, copy it or recompute it from the loop indices. Scales come in three units: a divisor in
 * thousandths, a factor in 1024ths for integers and a factor in 4096ths for floats.
 */
#include "BlendTestUtil.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendArithmetic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::blnd;
using namespace pixelprocs::test;

namespace {

// Fn has to be the slot's real signature, since the call goes through that type. The callers
// choose between the plain, scaled and scaled-destination forms by slot.
template <class Fn>
Fn BlendArithmeticSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kBlnd), slot);
}

// Works in 64 bits so that large quotients and products reach the limit intact instead of wrapping
// first.
int64_t ClampTo(int64_t v, int64_t max)
{
    return v < 0 ? 0 : (v > max ? max : v);
}
float ClampUnitRef(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);  // NaN falls through
}

// ---- references

int RefAddScaled(int s, int d, int scale, int offset)
{
    // The scale divides in thousandths, rounding down, and the offset is added afterwards,
    // unscaled: 200 + 101 at scale 2000 is 301000 / 2000 = 150. At 1000 the division would change
    // nothing, so it is skipped.
    int64_t sum = s + d;
    if (scale != 1000)
        sum = FloorDiv(sum * 1000, scale);
    return int(ClampTo(sum + offset, 255));
}
// Unlike the sum, the difference can be negative, and truncation then differs from rounding down.
// For s = 3, d = 0, scale 2000 and offset 10, -1.5 becomes -1 and the result is 9; rounding down
// would give 8. The offset goes in before the limit, so it can lift a negative difference back
// into range.
int RefSubtractScaled(int s, int d, int scale, int offset, int max)
{
    int64_t diff = d - s;
    if (scale != 1000) {
        const int64_t q = std::llabs(diff) * 1000 / scale;  // magnitude, then the sign: truncation towards zero
        diff = diff < 0 ? -q : q;
    }
    return int(ClampTo(diff + offset, max));
}
int64_t RefScaled(int64_t d, int64_t scale)
{
    // Adding 511 rather than 512 sends exact halves down: d = 3 at scale 512 is 2047 / 1024, so
    // 1.5 becomes 1. The product needs 64 bits, as 32768 * 100000 is already beyond a 32-bit int.
    return FloorDiv(d * scale + 511, 1024);
}
// The source chooses between two parts of the scaled destination: 0 takes what lies up to 255, 255
// takes the excess above 255, and values between blend the two. With d = 200 at scale 2048, t is
// 400, so the ends give 255 and 145.
int RefSplit8(int s, int d, int scale)
{
    const int64_t t = RefScaled(d, scale);
    if (s == 0)
        return int(ClampTo(t, 255));
    if (s == 255)
        return t < 256 ? 0 : int(ClampTo(t - 255, 255));
    // The weight w is on a scale of 32768, and the excess e is held at zero when t doesn't reach
    // 255.
    const int64_t w = RefMaskTo16(s), e = std::max<int64_t>(t - 255, 0);
    // 16384 is half the divisor, so the blend rounds to nearest. The blend uses t before it is
    // limited, so the clamp must come last.
    return int(ClampTo(FloorDiv((32768 - w) * t + e * w + 16384, 32768), 255));
}
int RefSplit16(int s, int d, int scale)
{
    const int64_t t = RefScaled(d, scale);
    if (s == 0)
        return int(ClampTo(t, 32768));
    if (s == 32768)
        return t <= 32768 ? 0 : int(ClampTo(t - 32768, 32768));
    const int64_t e = std::max<int64_t>(t - 32768, 0);
    // Between the ends the 16-bit form blends in floating point and truncates, where the 8-bit one
    // uses integers and rounds. For s = 16384, d = 20000 and scale 2048, t is 40000, e is 7232 and
    // w is 0.5, which gives 23616.
    const float w = float(double(s) / 32768.0);
    const float v = FAdd(float(t), FMul(FSub(float(e), float(t)), w));
    return int(ClampTo(int64_t(std::trunc(double(v))), 32768));
}
// For floats 4096 stands for 1.0, not 1024 as in RefScaled; 6000 gives 1.46484375.
float RefFactor(int scale)
{
    return float(double(scale) / 4096.0);
}
// Only the top is limited, so a negative product stays negative, unlike in the integer forms.
// std::min returns its first argument when that is NaN, so the order of the arguments lets NaN
// through.
float RefSplit32(float s, float d, int scale)
{
    const float t = FMul(RefFactor(scale), d);
    if (s == 0.0f)
        return std::min(t, 1.0f);
    if (s == 1.0f)
        return t <= 1.0f ? 0.0f : std::min(FSub(t, 1.0f), 1.0f);
    const float above = FSub(t, 1.0f);
    // The comparison is false for NaN, which makes e zero, but the NaN in t still reaches the
    // result.
    const float e = above > 0.0f ? above : 0.0f;
    // The blend is computed in double and rounded to float once, whereas t itself was already
    // rounded by FMul. Moving a rounding step could change the last bit.
    return std::min(float(double(t) + (double(e) - double(t)) * double(s)), 1.0f);
}
float RefScaleAndSubtract32(float s, float d, int scale)
{
    // The product stays in double until after the subtraction, so this isn't the same as
    // subtracting from RefSplit32's t.
    return ClampUnitRef(float(double(RefFactor(scale)) * double(d) - double(s)));
}
float RefLinearBoost32(float s, float d)
{
    // The same rule as 4 * d + 3 * s - 765 in 8 bits, with 3 being three times full scale. A full
    // source gives 4 * d; a zero source leaves only the top quarter of d above zero.
    return ClampUnitRef(FSub(FAdd(FMul(4.0f, d), FMul(3.0f, s)), 3.0f));
}

// Divisors in thousandths: 999 and 1001 lie on either side of the skipped division at 1000, 1
// gives the largest quotients, and 32767 is the most the int16_t argument holds.
const int kScales[] = {1, 7, 500, 999, 1000, 1001, 2000, 32767};
const int kOffsets[] = {-255, -1, 0, 10, 300};
// Factors in 1024ths. The negative one drives products below zero, and 100000 takes them far past
// full scale.
const int kFactors[] = {0, 1, 512, 1023, 1024, 1025, 2048, 5000, 100000, -1024};

// One 256 x 256 block: rows are the source, columns the destination.
struct Block8 {
    // The starting values equal the row and column, so expected results can be computed from the
    // indices after dst has been overwritten.
    std::vector<uint8_t> src, dst;
    Block8() : src(65536), dst(65536)
    {
        for (int r = 0; r < 256; ++r)
            for (int c = 0; c < 256; ++c) {
                src[size_t(r) * 256 + c] = uint8_t(r);
                dst[size_t(r) * 256 + c] = uint8_t(c);
            }
    }
};

TEST(BlendArithmeticCube, PlainFormsOverEveryPair)
{
    InitBottleneckTables();
    const std::pair<int, std::function<int(int, int)>> cases[] = {
        {kDifference8, [](int s, int d) { return std::abs(s - d); }},
        {kExclusiveOr8, [](int s, int d) { return s ^ d; }},
        {kLinearBoost8, [](int s, int d) { return int(ClampTo(4 * d + 3 * s - 765, 255)); }},
    };
    for (const auto& [slot, ref] : cases) {
        // A fresh block for each routine, because the previous one left its results in dst.
        Block8 b;
        BlendArithmeticSlot<ArithmeticPlainFn<uint8_t>>(slot)(b.src.data(), b.dst.data(), 256, 256, 256, 256);
        for (int s = 0; s < 256; ++s)
            for (int d = 0; d < 256; ++d)
                ASSERT_EQ(int(b.dst[size_t(s) * 256 + d]), ref(s, d)) << slot << " s=" << s << " d=" << d;
    }
}

TEST(BlendArithmeticCube, ScaledAddAndSubtractOverEveryPair)
{
    InitBottleneckTables();
    for (int scale : kScales)
        for (int offset : kOffsets) {
            Block8 add, sub;
            Routine(kAddScaled8Slot)(add.src.data(), add.dst.data(), 256, 256, 256, 256, int16_t(scale),
                                     int16_t(offset));
            Routine(kSubtractScaled8Slot)(sub.src.data(), sub.dst.data(), 256, 256, 256, 256, int16_t(scale),
                                          int16_t(offset));
            for (int s = 0; s < 256; ++s)
                for (int d = 0; d < 256; ++d) {
                    const size_t i = size_t(s) * 256 + d;
                    ASSERT_EQ(int(add.dst[i]), RefAddScaled(s, d, scale, offset))
                        << "add s=" << s << " d=" << d << " scale " << scale << " offset " << offset;
                    ASSERT_EQ(int(sub.dst[i]), RefSubtractScaled(s, d, scale, offset, 255))
                        << "sub s=" << s << " d=" << d << " scale " << scale << " offset " << offset;
                }
        }
}

TEST(BlendArithmeticCube, ScaledDestinationOverEveryPair)
{
    InitBottleneckTables();
    for (int scale : kFactors) {
        Block8 sub, split;
        // In this family the sizes, strides and scale come before the pointers, the reverse of the
        // add and subtract calls.
        Routine(kScaleAndSubtract8Slot)(256, 256, 256, 256, scale, sub.src.data(), sub.dst.data());
        Routine(kSplitScaledRange8Slot)(256, 256, 256, 256, scale, split.src.data(), split.dst.data());
        for (int s = 0; s < 256; ++s)
            for (int d = 0; d < 256; ++d) {
                const size_t i = size_t(s) * 256 + d;
                ASSERT_EQ(int(sub.dst[i]), int(ClampTo(RefScaled(d, scale) - s, 255)))
                    << "s=" << s << " d=" << d << " scale " << scale;
                ASSERT_EQ(int(split.dst[i]), RefSplit8(s, d, scale)) << "s=" << s << " d=" << d << " scale " << scale;
            }
    }
}

// A scale at or below zero would divide by zero or by a negative amount: the
// call writes nothing.
TEST(BlendArithmeticFaults, NonPositiveScaleWritesNothing)
{
    InitBottleneckTables();
    for (int scale : {0, -1, -1000, -32768}) {
        Block8 add, sub;
        // One copy serves both blocks, since they start out identical.
        const std::vector<uint8_t> before = add.dst;
        Routine(kAddScaled8Slot)(add.src.data(), add.dst.data(), 256, 256, 256, 256, int16_t(scale), 5);
        Routine(kSubtractScaled8Slot)(sub.src.data(), sub.dst.data(), 256, 256, 256, 256, int16_t(scale), 5);
        EXPECT_EQ(add.dst, before) << scale;
        EXPECT_EQ(sub.dst, before) << scale;
        // Eight columns of two bytes make the 16-byte strides; the strides of the 16-bit routines
        // count bytes.
        std::vector<uint16_t> s16(64, 1000), d16(64, 30000);
        Routine(kSubtractScaled16Slot)(s16.data(), d16.data(), 8, 8, 16, 16, int16_t(scale), 5);
        EXPECT_EQ(d16, std::vector<uint16_t>(64, 30000)) << scale;
    }
}

// A small scale makes a large quotient; it saturates rather than wrapping
// through a 16-bit intermediate to black.
TEST(BlendArithmeticFaults, SmallScaleSaturates)
{
    InitBottleneckTables();
    const uint8_t s = 200;
    uint8_t d = 200;
    Routine(kAddScaled8Slot)(&s, &d, 1, 1, 1, 1, 10, 0);  // 400 * 100 = 40000
    EXPECT_EQ(d, 255);
}

TEST(BlendArithmetic16, BoundaryAndRandomValues)
{
    InitBottleneckTables();
    std::vector<int> values(std::begin(kBoundary16), std::end(kBoundary16));
    std::mt19937 rng(24);
    for (int i = 0; i < 9; ++i)
        values.push_back(int(rng() % 32769));
    for (int s : values)
        for (int d : values) {
            const uint16_t su = uint16_t(s);
            uint16_t out = uint16_t(d);
            Routine(kLinearBoost16Slot)(&su, &out, 1, 1, 2, 2);
            // 98304 is three times 32768, as 765 is three times 255.
            ASSERT_EQ(int(out), int(ClampTo(4 * d + 3 * s - 98304, 32768))) << s << " " << d;
            for (int scale : kScales)
                for (int offset : {-32768, -1, 0, 10, 32767}) {
                    // The previous call left its result in out, so the destination is restored
                    // before each one.
                    out = uint16_t(d);
                    Routine(kSubtractScaled16Slot)(&su, &out, 1, 1, 2, 2, int16_t(scale), int16_t(offset));
                    ASSERT_EQ(int(out), RefSubtractScaled(s, d, scale, offset, 32768))
                        << s << " " << d << " scale " << scale << " offset " << offset;
                }
            for (int scale : kFactors) {
                out = uint16_t(d);
                Routine(kScaleAndSubtract16Slot)(1, 1, 2, 2, scale, &su, &out);
                ASSERT_EQ(int(out), int(ClampTo(RefScaled(d, scale) - s, 32768))) << s << " " << d << " " << scale;
                out = uint16_t(d);
                Routine(kSplitScaledRange16Slot)(1, 1, 2, 2, scale, &su, &out);
                ASSERT_EQ(int(out), RefSplit16(s, d, scale)) << s << " " << d << " " << scale;
            }
        }
}

TEST(BlendArithmeticFloat, SpecialValues)
{
    InitBottleneckTables();
    for (float s : kSpecial)
        for (float d : kSpecial) {
            float out = d;
            Routine(kLinearBoost32fSlot)(&s, &out, 1, 1, 4, 4);
            // A plain == would reject two matching NaNs, as NaN never equals itself.
            ASSERT_TRUE(SameFloat(out, RefLinearBoost32(s, d))) << s << " " << d << " -> " << out;
            for (int scale : {0, 1, 4096, 8192, 6000, -4096}) {
                out = d;
                Routine(kScaleAndSubtract32fSlot)(1, 1, 4, 4, scale, &s, &out);
                ASSERT_TRUE(SameFloat(out, RefScaleAndSubtract32(s, d, scale))) << s << " " << d << " " << scale;
                out = d;
                Routine(kSplitScaledRange32fSlot)(1, 1, 4, 4, scale, &s, &out);
                ASSERT_TRUE(SameFloat(out, RefSplit32(s, d, scale))) << s << " " << d << " " << scale << " -> " << out;
            }
        }
}

// ---- geometry: one routine of each argument list per sample type

class BlendArithmeticGeometry : public ::testing::TestWithParam<Geometry> {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }

    // run(src, dst, rows, cols, src stride, dst stride); ref(s, d).
    template <class T, class Run, class Ref>
    void Check(const char* name, Run run, Ref ref, uint32_t seed)
    {
        const Geometry g = GetParam();
        // The source gets different padding and runs in the opposite vertical direction, so a
        // routine that used one stride for both planes would read the wrong rows.
        Plane<T> src({g.rows, g.cols, g.extra + 1, !g.upward}, seed);
        Plane<T> dst(g, seed + 2);
        // The references need the destination as it was before the call overwrites it.
        Plane<T> before = dst;
        run(src.data(), dst.data(), g.rows, g.cols, src.oddStrideShift(), dst.oddStrideShift());
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.cols; ++c)
                ASSERT_TRUE(Equal(dst.at(r, c), T(ref(src.at(r, c), before.at(r, c)))))
                    << name << " at " << r << "," << c;
        EXPECT_TRUE(dst.GuardsIntact()) << name;
        EXPECT_TRUE(src.Unchanged()) << name;
        // Zero rows, zero columns or negative sizes must leave the destination alone, so no
        // reference is needed, only an unchanged plane.
        Plane<T> untouched(g, seed + 3);
        for (auto [rows, cols] : {std::pair{0, g.cols}, {g.rows, 0}, {-1, -5}})
            run(src.data(), untouched.data(), rows, cols, src.stride(), untouched.stride());
        EXPECT_TRUE(untouched.Unchanged()) << name;
    }
};

TEST_P(BlendArithmeticGeometry, EveryRoutine)
{
    // These three routines share one signature, so one loop covers them, and the slot number also
    // seeds the planes.
    for (int slot : {kDifference8, kExclusiveOr8, kLinearBoost8})
        Check<uint8_t>(
            "plain8",
            [slot](const uint8_t* s, uint8_t* d, int32_t rows, int32_t cols, int32_t ss, int32_t ds) {
                BlendArithmeticSlot<ArithmeticPlainFn<uint8_t>>(slot)(s, d, rows, cols, ss, ds);
            },
            [slot](int s, int d) {
                return slot == kDifference8 ? std::abs(s - d)
                                            : (slot == kExclusiveOr8 ? s ^ d : int(ClampTo(4 * d + 3 * s - 765, 255)));
            },
            uint32_t(slot));
    // Dividing by 1.3 and then taking off 7 brings a sum of 130 to 93.
    Check<uint8_t>(
        "AddScaled8",
        [](const uint8_t* s, uint8_t* d, int32_t rows, int32_t cols, int32_t ss, int32_t ds) {
            Routine(kAddScaled8Slot)(s, d, rows, cols, ss, ds, 1300, -7);
        },
        [](int s, int d) { return RefAddScaled(s, d, 1300, -7); }, 1);
    // Scale 700 enlarges the difference: 70 becomes 100 and, with the offset, 120, while -70 ends
    // at -80 and is limited to 0.
    Check<uint8_t>(
        "SubtractScaled8",
        [](const uint8_t* s, uint8_t* d, int32_t rows, int32_t cols, int32_t ss, int32_t ds) {
            Routine(kSubtractScaled8Slot)(s, d, rows, cols, ss, ds, 700, 20);
        },
        [](int s, int d) { return RefSubtractScaled(s, d, 700, 20, 255); }, 2);
    Check<uint16_t>(
        "SubtractScaled16",
        [](const uint16_t* s, uint16_t* d, int32_t rows, int32_t cols, int32_t ss, int32_t ds) {
            Routine(kSubtractScaled16Slot)(s, d, rows, cols, ss, ds, 700, 20);
        },
        [](int s, int d) { return RefSubtractScaled(s, d, 700, 20, 32768); }, 3);
    Check<uint16_t>(
        "LinearBoost16",
        [](const uint16_t* s, uint16_t* d, int32_t rows, int32_t cols, int32_t ss, int32_t ds) {
            Routine(kLinearBoost16Slot)(s, d, rows, cols, ss, ds);
        },
        [](int s, int d) { return int(ClampTo(4 * d + 3 * s - 98304, 32768)); }, 4);
    Check<float>(
        "LinearBoost32f",
        [](const float* s, float* d, int32_t rows, int32_t cols, int32_t ss, int32_t ds) {
            Routine(kLinearBoost32fSlot)(s, d, rows, cols, ss, ds);
        },
        RefLinearBoost32, 5);
    // At 1700 / 1024 destinations from 154 up pass 255, so both parts of the split occur: 153
    // scales to 254 and 154 to 256.
    Check<uint8_t>(
        "SplitScaledRange8",
        [](const uint8_t* s, uint8_t* d, int32_t rows, int32_t cols, int32_t ss, int32_t ds) {
            Routine(kSplitScaledRange8Slot)(rows, cols, ss, ds, 1700, s, d);
        },
        [](int s, int d) { return RefSplit8(s, d, 1700); }, 6);
    Check<uint8_t>(
        "ScaleAndSubtract8",
        [](const uint8_t* s, uint8_t* d, int32_t rows, int32_t cols, int32_t ss, int32_t ds) {
            Routine(kScaleAndSubtract8Slot)(rows, cols, ss, ds, 1700, s, d);
        },
        [](int s, int d) { return int(ClampTo(RefScaled(d, 1700) - s, 255)); }, 7);
    Check<uint16_t>(
        "SplitScaledRange16",
        [](const uint16_t* s, uint16_t* d, int32_t rows, int32_t cols, int32_t ss, int32_t ds) {
            Routine(kSplitScaledRange16Slot)(rows, cols, ss, ds, 1700, s, d);
        },
        [](int s, int d) { return RefSplit16(s, d, 1700); }, 8);
    Check<uint16_t>(
        "ScaleAndSubtract16",
        [](const uint16_t* s, uint16_t* d, int32_t rows, int32_t cols, int32_t ss, int32_t ds) {
            Routine(kScaleAndSubtract16Slot)(rows, cols, ss, ds, 1700, s, d);
        },
        [](int s, int d) { return int(ClampTo(RefScaled(d, 1700) - s, 32768)); }, 9);
    // 7000 is in 4096ths, a factor of about 1.71, so samples near 1.0 land above the limit.
    Check<float>(
        "SplitScaledRange32f",
        [](const float* s, float* d, int32_t rows, int32_t cols, int32_t ss, int32_t ds) {
            Routine(kSplitScaledRange32fSlot)(rows, cols, ss, ds, 7000, s, d);
        },
        [](float s, float d) { return RefSplit32(s, d, 7000); }, 10);
    Check<float>(
        "ScaleAndSubtract32f",
        [](const float* s, float* d, int32_t rows, int32_t cols, int32_t ss, int32_t ds) {
            Routine(kScaleAndSubtract32fSlot)(rows, cols, ss, ds, 7000, s, d);
        },
        [](float s, float d) { return RefScaleAndSubtract32(s, d, 7000); }, 11);
}

INSTANTIATE_TEST_SUITE_P(Geometries, BlendArithmeticGeometry,
                         ::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()));

// ---- the worked examples

TEST(BlendArithmeticExamples, Table)
{
    InitBottleneckTables();
    struct Row {
        int slot;
        int s, d, scale, offset, want;
    };
    // Rows for the plain routines carry zeros for scale and offset, which aren't passed on. The
    // linear boost rows sit on either side of its lower limit: 4 * 191 - 765 is -1 and becomes 0,
    // while 192 gives 3.
    const Row rows[] = {
        {kDifference8, 90, 90, 0, 0, 0},
        {kDifference8, 0, 255, 0, 0, 255},
        {kDifference8, 255, 0, 0, 0, 255},
        {kAddScaled8, 200, 100, 1000, 0, 255},
        {kAddScaled8, 20, 30, 1000, 0, 50},
        {kAddScaled8, 200, 101, 2000, 0, 150},
        {kAddScaled8, 60, 40, 1000, -255, 0},
        {kSubtractScaled8, 3, 0, 2000, 0, 0},
        {kSubtractScaled8, 3, 0, 2000, 10, 9},
        {kSubtractScaled8, 100, 30, 1000, 0, 0},
        {kSubtractScaled8, 30, 100, 1000, 0, 70},
        {kLinearBoost8, 255, 50, 0, 0, 200},
        {kLinearBoost8, 255, 70, 0, 0, 255},
        {kLinearBoost8, 0, 191, 0, 0, 0},
        {kLinearBoost8, 0, 192, 0, 0, 3},
        {kScaleAndSubtract8, 0, 173, 1024, 0, 173},
        {kSplitScaledRange8, 0, 200, 2048, 0, 255},
        {kSplitScaledRange8, 255, 200, 2048, 0, 145},
    };
    for (const Row& r : rows) {
        const uint8_t s = uint8_t(r.s);
        uint8_t d = uint8_t(r.d);
        // The slot decides the function type and with it the argument order; a call through the
        // wrong type would be undefined.
        if (r.slot == kAddScaled8 || r.slot == kSubtractScaled8)
            BlendArithmeticSlot<ScaledFn<uint8_t>>(r.slot)(&s, &d, 1, 1, 1, 1, int16_t(r.scale), int16_t(r.offset));
        else if (r.slot == kScaleAndSubtract8 || r.slot == kSplitScaledRange8)
            BlendArithmeticSlot<ScaledDestinationFn<uint8_t>>(r.slot)(1, 1, 1, 1, r.scale, &s, &d);
        else
            BlendArithmeticSlot<ArithmeticPlainFn<uint8_t>>(r.slot)(&s, &d, 1, 1, 1, 1);
        EXPECT_EQ(int(d), r.want) << r.slot << " s=" << r.s << " d=" << r.d;
    }
    // Scale 4096 leaves in-range float samples as they were.
    for (float x : {0.0f, 0.25f, 0.7f, 1.0f}) {
        // With a zero source and a factor of exactly 1.0 the result is x * 1 - 0, so exact
        // equality can be expected.
        const float zero = 0.0f;
        float d = x;
        Routine(kScaleAndSubtract32fSlot)(1, 1, 4, 4, 4096, &zero, &d);
        EXPECT_EQ(d, x);
    }
}

}  // namespace
