/*
 * Checks the routines that interpolate, copy, fill, mix and scale planes under a mask or a
 * constant, in 8-bit, 16-bit and float samples. The 8-bit forms are swept over whole value ranges,
 * the 16-bit and float forms over boundary, random and special values. A parameterised suite then
 * runs the routines over awkward shapes and strides with guard samples. Expected values come from
 * the Ref helpers or from short formulas beside each call, and the dispatch tables are initialised
 * before the first routine is called.
 */
#include "BlendTestUtil.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendLerp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

using namespace pixelprocs;
using namespace pixelprocs::blnd;
using pixelprocs::test::Geometry;
using pixelprocs::test::Plane;
using namespace pixelprocs::test;

namespace {

// ---- exhaustive 8-bit: source (or value) x destination x mask weight

struct Cube8Case {
    // Pairs a call that processes whole planes with a function giving the expected value of one
    // sample. Both receive the same param, and the test compares them over every cell.
    const char* name;
    std::function<void(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int rows, int32_t param)> run;
    std::function<int(int s, int d, int m, int32_t param)> ref;
    // Holds the opacities to try. A routine without such a parameter still needs one entry, here
    // 0, or its loop would not run at all.
    std::vector<int32_t> params;
};

std::vector<Cube8Case> Cube8Cases()
{
    // One row holds the 256 possible destination values, so the stride in bytes equals the width.
    // The lambdas capture it by value because they outlive this function.
    auto stride = 256;
    return {
        {"LerpByMask8",
         [=](const uint8_t* s, uint8_t* d, const uint8_t* m, int rows, int32_t) {
             Routine(kLerpByMask8Slot)(s, d, m, rows, 256, stride, stride, stride);
         },
         [](int s, int d, int m, int32_t) { return RefLerp8(d, s, m); },
         {0}},
        {"LerpByMaskAndOpacity8",
         [=](const uint8_t* s, uint8_t* d, const uint8_t* m, int rows, int32_t o) {
             // The opacity scales the mask first, and the product is the weight of the
             // interpolation. A mask of 0 is expected to leave the destination as it was, whatever
             // the opacity.
             Routine(kLerpByMaskAndOpacity8Slot)(s, d, m, rows, 256, stride, stride, stride, uint8_t(o));
         },
         [](int s, int d, int m, int32_t o) { return m == 0 ? d : RefLerp8(d, s, RefMul8(m, o)); },
         {0, 1, 127, 128, 200, 254, 255}},
        {"CopyWhereMask8",
         [=](const uint8_t* s, uint8_t* d, const uint8_t* m, int rows, int32_t) {
             Routine(kCopyWhereMask8Slot)(s, d, m, rows, 256, stride, stride, stride);
         },
         [](int s, int d, int m, int32_t) { return m >= 128 ? s : d; },
         {0}},
        // The source plane carries the constant; the routine takes it as a value.
        {"LerpToConstant8",
         [=](const uint8_t* s, uint8_t* d, const uint8_t* m, int rows, int32_t) {
             // The constant is a single argument, so each row needs its own call. Its value is
             // read from the row's first source sample, which the test has spread over the entire
             // row.
             for (int r = 0; r < rows; ++r)
                 Routine(kLerpToConstant8Slot)(int16_t(s[r * stride]), d + r * stride, m + r * stride, 1, 256, stride,
                                               stride);
         },
         [](int s, int d, int m, int32_t) { return RefLerp8(d, s, m); },
         {0}},
        {"FillWhereMask8",
         [=](const uint8_t* s, uint8_t* d, const uint8_t* m, int rows, int32_t) {
             // Nothing is interpolated here: a mask of 128 or more takes the value, and 127 or
             // less keeps the destination.
             for (int r = 0; r < rows; ++r)
                 Routine(kFillWhereMask8Slot)(s[r * stride], d + r * stride, m + r * stride, 1, 256, stride, stride);
         },
         [](int s, int d, int m, int32_t) { return m >= 128 ? s : d; },
         {0}},
        // The mask plane carries the weight of the mix, which belongs to the destination.
        {"MixByWeight8",
         [=](const uint8_t* s, uint8_t* d, const uint8_t* m, int rows, int32_t) {
             // The weight is a scalar taken from the row's first mask sample. In the reference the
             // usual roles are swapped, so weight 0 yields the source and 255 the destination.
             for (int r = 0; r < rows; ++r)
                 Routine(kMixByWeight8Slot)(s + r * stride, d + r * stride, 1, 256, stride, stride, m[r * stride]);
         },
         [](int s, int d, int m, int32_t) { return RefLerp8(s, d, m); },
         {0}},
    };
}

TEST(BlendLerpCube, EverySourceDestinationAndMaskWeight)
{
    InitBottleneckTables();
    // Rows run over (source, mask weight), columns over the destination; each
    // row holds one source value and one weight so the scalar forms fit too.
    std::vector<int> weights(std::begin(kMaskWeights8), std::end(kMaskWeights8));
    // Adds 16 evenly spaced weights, from 0 to 15 * 17 = 255, to the listed ones. A repeated
    // weight costs time but does no harm.
    for (int w = 0; w < 256; w += 17)
        weights.push_back(w);
    // Each weight takes a block of 256 rows, one per source value, so row 300 holds source 44 and
    // the second weight.
    const int rows = 256 * int(weights.size());
    std::vector<uint8_t> src(size_t(rows) * 256), mask(src.size()), dst0(src.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 256; ++c) {
            src[size_t(r) * 256 + c] = uint8_t(r % 256);
            mask[size_t(r) * 256 + c] = uint8_t(weights[size_t(r / 256)]);
            dst0[size_t(r) * 256 + c] = uint8_t(c);
        }
    for (const Cube8Case& k : Cube8Cases()) {
        for (int32_t p : k.params) {
            // The routines modify the destination, so each parameter starts again from dst0.
            std::vector<uint8_t> dst = dst0;
            k.run(src.data(), dst.data(), mask.data(), rows, p);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < 256; ++c) {
                    const size_t i = size_t(r) * 256 + c;
                    ASSERT_EQ(int(dst[i]), k.ref(src[i], dst0[i], mask[i], p))
                        << k.name << " s=" << int(src[i]) << " d=" << c << " m=" << int(mask[i]) << " param=" << p;
                }
        }
    }
}

TEST(BlendLerpCube, ScaleByConstant8EveryPair)
{
    InitBottleneckTables();
    // Row f will be scaled by factor f and column x starts with the value x, so the plane ends up
    // holding all 65536 products.
    std::vector<uint8_t> plane(256 * 256);
    for (int f = 0; f < 256; ++f)
        for (int x = 0; x < 256; ++x)
            plane[size_t(f) * 256 + x] = uint8_t(x);
    for (int f = 0; f < 256; ++f)
        Routine(kScaleByConstant8Slot)(plane.data() + f * 256, 1, 256, 256, uint8_t(f));
    for (int f = 0; f < 256; ++f)
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ(int(plane[size_t(f) * 256 + x]), RefMul8(x, f)) << x << "*" << f;
}

// ---- 16-bit boundary values and random samples

TEST(BlendLerp16, BoundaryAndRandomValues)
{
    InitBottleneckTables();
    std::vector<int> values(std::begin(kBoundary16), std::end(kBoundary16));
    std::mt19937 rng(16);
    // The remainder of 32769 allows 32768 itself, the full-scale value of a 16-bit sample.
    for (int i = 0; i < 9; ++i)
        values.push_back(int(rng() % 32769));
    std::vector<int> masks8(std::begin(kMaskWeights8), std::end(kMaskWeights8));
    for (int s : values)
        for (int d : values) {
            for (int m : values) {
                uint16_t out = uint16_t(d);
                const uint16_t su = uint16_t(s), mu = uint16_t(m);
                // Single samples are passed as 1 by 1 planes, and the strides of 2 are the sample
                // size in bytes.
                Routine(kLerpByMask16Slot)(&su, &out, &mu, 1, 1, 2, 2, 2);
                ASSERT_EQ(int(out), RefLerp16(d, s, m)) << s << " " << d << " " << m;
                // The destination was overwritten by the previous call and has to be reset before
                // each routine.
                out = uint16_t(d);
                Routine(kLerpToConstant16Slot)(su, &out, &mu, 1, 1, 2, 2);
                ASSERT_EQ(int(out), RefLerp16(d, s, m));
                for (int o : masks8) {
                    out = uint16_t(d);
                    Routine(kLerpByMaskAndOpacity16Slot)(&su, &out, &mu, 1, 1, 2, 2, 2, uint8_t(o));
                    // The 8-bit opacity is first widened to the 16-bit scale and then multiplied
                    // by the mask.
                    const int w = RefMul16(m, RefMaskTo16(o));
                    // The two ends are spelled out: a zero mask returns d, and a combined weight
                    // of 32768 returns s without going through the interpolation.
                    const int want = m == 0 ? d : (w == 32768 ? s : RefLerp16(d, s, w));
                    ASSERT_EQ(int(out), want) << s << " " << d << " " << m << " opacity " << o;
                }
            }
            // This form takes an 8-bit mask, so all 256 weights are tried, outside the loop over
            // 16-bit ones. The last two arguments differ because destination samples are 2 bytes
            // wide and mask samples 1.
            for (int m8 = 0; m8 < 256; ++m8) {
                uint16_t out = uint16_t(d);
                const uint8_t mu = uint8_t(m8);
                Routine(kLerpToConstant16Mask8Slot)(uint16_t(s), &out, &mu, 1, 1, 2, 1);
                ASSERT_EQ(int(out), RefLerp16(d, s, RefMaskTo16(m8))) << s << " " << d << " " << m8;
            }
            // With no mask involved, s serves as the sample and d as the factor.
            uint16_t x = uint16_t(s);
            Routine(kScaleByConstant16Slot)(&x, 1, 1, 2, uint16_t(d));
            ASSERT_EQ(int(x), RefMul16(s, d)) << s << "*" << d;
        }
}

// ---- special float values

TEST(BlendLerpFloat, SpecialValuesPassThroughTheFormulas)
{
    InitBottleneckTables();
    for (float s : kSpecial)
        for (float d : kSpecial)
            for (float m : kSpecial) {
                float out = d;
                Routine(kLerpByMask32fSlot)(&s, &out, &m, 1, 1, 4, 4, 4);
                ASSERT_TRUE(SameFloat(out, RefLerpF(d, s, m))) << s << " " << d << " " << m << " -> " << out;
                out = d;
                Routine(kLerpToConstant32fSlot)(s, &out, &m, 1, 1, 4, 4);
                ASSERT_TRUE(SameFloat(out, RefLerpF(d, s, m)));
                out = d;
                Routine(kScaleByConstant32fSlot)(&out, 1, 1, 4, s);
                ASSERT_TRUE(SameFloat(out, FMul(d, s)));
            }
    for (float v : kSpecial)
        for (float d : kSpecial)
            for (int m = 0; m < 256; ++m) {
                float out = d;
                const uint8_t mu = uint8_t(m);
                Routine(kLerpToConstant32fMask8Slot)(v, &out, &mu, 1, 1, 4, 1);
                // There is no exception for mask 0: the expected value goes through the whole
                // formula for each weight. The difference, the product and the sum are separate
                // steps, so they should not be merged.
                const float want = FAdd(d, FMul(FSub(v, d), RefMaskToFloat(m)));
                ASSERT_TRUE(SameFloat(out, want)) << v << " " << d << " " << m;
            }
}

// ---- geometry: every routine over awkward shapes, odd and negative strides,
// guard samples, and mask-0 samples that stay byte-identical where the
// routine skips them

class BlendLerpGeometry : public ::testing::TestWithParam<Geometry> {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }

    // Runs fn(src, dst, mask, rows, cols, strides...) on fresh planes and compares every sample.
    template <class T, class M, class Run, class Ref>
    void Check3(const char* name, Run run, Ref ref, uint32_t seed)
    {
        // The run callable always receives eight arguments: three planes, two counts and three
        // strides. Routines with fewer inputs are wrapped in lambdas that drop the rest, which
        // lets this one check serve them all.
        const Geometry g = GetParam();
        // The source runs opposite to the destination, and the three planes have different extra
        // amounts. Using the wrong stride for a plane therefore leads to wrong samples.
        Plane<T> src({g.rows, g.cols, g.extra + 1, !g.upward}, seed);
        Plane<M> mask({g.rows, g.cols, g.extra + 2, g.upward}, seed + 1);
        ZeroSomeMask(mask);
        Plane<T> dst(g, seed + 2);
        // Keeps the old destination, which the reference needs after the routine has written over
        // it.
        Plane<T> before = dst;
        run(src.data(), dst.data(), mask.data(), g.rows, g.cols, src.oddStrideShift(), dst.oddStrideShift(),
            mask.oddStrideShift());
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.cols; ++c)
                ASSERT_TRUE(Equal(dst.at(r, c), T(ref(src.at(r, c), before.at(r, c), mask.at(r, c)))))
                    << name << " at " << r << "," << c;
        EXPECT_TRUE(dst.GuardsIntact()) << name;
        EXPECT_TRUE(src.Unchanged()) << name;
        EXPECT_TRUE(mask.Unchanged()) << name;

        Plane<T> untouched(g, seed + 3);
        // In the last pair both counts are negative, but their product is 5. A routine that tested
        // only rows * cols would go on to write.
        for (auto [rows, cols] : {std::pair{0, g.cols}, {g.rows, 0}, {-1, -5}})
            run(src.data(), untouched.data(), mask.data(), rows, cols, src.stride(), untouched.stride(), mask.stride());
        EXPECT_TRUE(untouched.Unchanged()) << name;
    }
};

TEST_P(BlendLerpGeometry, EightBit)
{
    // The generic lambda passes all eight arguments through unchanged, since they match the masked
    // signature exactly.
    Check3<uint8_t, uint8_t>(
        "LerpByMask8", [](auto... a) { Routine(kLerpByMask8Slot)(a...); },
        [](int s, int d, int m) { return RefLerp8(d, s, m); }, 1);
    // The opacity follows the eight common arguments. All three values share a seed, so they work
    // on identical planes.
    for (int o : {0, 77, 255})
        Check3<uint8_t, uint8_t>(
            "LerpByMaskAndOpacity8", [o](auto... a) { Routine(kLerpByMaskAndOpacity8Slot)(a..., uint8_t(o)); },
            [o](int s, int d, int m) { return m == 0 ? d : RefLerp8(d, s, RefMul8(m, o)); }, 2);
    Check3<uint8_t, uint8_t>(
        "CopyWhereMask8", [](auto... a) { Routine(kCopyWhereMask8Slot)(a...); },
        [](int s, int d, int m) { return m >= 128 ? s : d; }, 3);
    Check3<uint8_t, uint8_t>(
        "LerpToConstant8",
        [](const uint8_t*, uint8_t* d, const uint8_t* m, int32_t rows, int32_t cols, int32_t, int32_t ds, int32_t ms) {
            // The source plane and its stride are dropped and a fixed value is used, so the
            // reference ignores its first argument as well. The source plane is still checked for
            // changes.
            Routine(kLerpToConstant8Slot)(int16_t(93), d, m, rows, cols, ds, ms);
        },
        [](int, int d, int m) { return RefLerp8(d, 93, m); }, 4);
    Check3<uint8_t, uint8_t>(
        "FillWhereMask8",
        [](const uint8_t*, uint8_t* d, const uint8_t* m, int32_t rows, int32_t cols, int32_t, int32_t ds, int32_t ms) {
            Routine(kFillWhereMask8Slot)(uint8_t(201), d, m, rows, cols, ds, ms);
        },
        [](int, int d, int m) { return m >= 128 ? 201 : d; }, 5);
    Check3<uint8_t, uint8_t>(
        "MixByWeight8",
        [](const uint8_t* s, uint8_t* d, const uint8_t*, int32_t rows, int32_t cols, int32_t ss, int32_t ds, int32_t) {
            // The weight 60 belongs to the destination, hence the swapped order in the reference.
            // The mask plane takes no part.
            Routine(kMixByWeight8Slot)(s, d, rows, cols, ss, ds, uint8_t(60));
        },
        [](int s, int d, int) { return RefLerp8(s, d, 60); }, 6);
    Check3<uint8_t, uint8_t>(
        "ScaleByConstant8",
        [](const uint8_t*, uint8_t* d, const uint8_t*, int32_t rows, int32_t cols, int32_t, int32_t ds, int32_t) {
            // Scaling works in place on the destination, with neither source nor mask.
            Routine(kScaleByConstant8Slot)(d, rows, cols, ds, uint8_t(140));
        },
        [](int, int d, int) { return RefMul8(d, 140); }, 7);
}

TEST_P(BlendLerpGeometry, SixteenBit)
{
    Check3<uint16_t, uint16_t>(
        "LerpByMask16", [](auto... a) { Routine(kLerpByMask16Slot)(a...); },
        [](int s, int d, int m) { return RefLerp16(d, s, m); }, 11);
    for (int o : {0, 77, 255})
        Check3<uint16_t, uint16_t>(
            "LerpByMaskAndOpacity16", [o](auto... a) { Routine(kLerpByMaskAndOpacity16Slot)(a..., uint8_t(o)); },
            [o](int s, int d, int m) {
                // Repeats the rule of the boundary test: widen the opacity, multiply, and treat a
                // zero mask and a full combined weight apart from the rest.
                const int w = RefMul16(m, RefMaskTo16(o));
                return m == 0 ? d : (w == 32768 ? s : RefLerp16(d, s, w));
            },
            12);
    Check3<uint16_t, uint16_t>(
        "LerpToConstant16",
        [](const uint16_t*, uint16_t* d, const uint16_t* m, int32_t rows, int32_t cols, int32_t, int32_t ds,
           int32_t ms) { Routine(kLerpToConstant16Slot)(uint16_t(30001), d, m, rows, cols, ds, ms); },
        [](int, int d, int m) { return RefLerp16(d, 30001, m); }, 13);
    // Sample and mask types differ here, so the mask plane has byte samples and a stride of its
    // own beside a 16-bit destination.
    Check3<uint16_t, uint8_t>(
        "LerpToConstant16Mask8",
        [](const uint16_t*, uint16_t* d, const uint8_t* m, int32_t rows, int32_t cols, int32_t, int32_t ds,
           int32_t ms) { Routine(kLerpToConstant16Mask8Slot)(uint16_t(5), d, m, rows, cols, ds, ms); },
        [](int, int d, int m) { return RefLerp16(d, 5, RefMaskTo16(m)); }, 14);
    Check3<uint16_t, uint16_t>(
        "ScaleByConstant16",
        [](const uint16_t*, uint16_t* d, const uint16_t*, int32_t rows, int32_t cols, int32_t, int32_t ds, int32_t) {
            Routine(kScaleByConstant16Slot)(d, rows, cols, ds, uint16_t(20000));
        },
        [](int, int d, int) { return RefMul16(d, 20000); }, 15);
}

TEST_P(BlendLerpGeometry, Float)
{
    Check3<float, float>(
        "LerpByMask32f", [](auto... a) { Routine(kLerpByMask32fSlot)(a...); },
        [](float s, float d, float m) { return RefLerpF(d, s, m); }, 21);
    Check3<float, float>(
        "LerpToConstant32f",
        [](const float*, float* d, const float* m, int32_t rows, int32_t cols, int32_t, int32_t ds, int32_t ms) {
            Routine(kLerpToConstant32fSlot)(0.3f, d, m, rows, cols, ds, ms);
        },
        [](float, float d, float m) { return RefLerpF(d, 0.3f, m); }, 22);
    // The byte mask is converted to a float weight by RefMaskToFloat before it is applied, so ref
    // takes m as an int.
    Check3<float, uint8_t>(
        "LerpToConstant32fMask8",
        [](const float*, float* d, const uint8_t* m, int32_t rows, int32_t cols, int32_t, int32_t ds, int32_t ms) {
            Routine(kLerpToConstant32fMask8Slot)(0.7f, d, m, rows, cols, ds, ms);
        },
        [](float, float d, int m) { return FAdd(d, FMul(FSub(0.7f, d), RefMaskToFloat(m))); }, 23);
    Check3<float, float>(
        "ScaleByConstant32f",
        [](const float*, float* d, const float*, int32_t rows, int32_t cols, int32_t, int32_t ds, int32_t) {
            Routine(kScaleByConstant32fSlot)(d, rows, cols, ds, 0.37f);
        },
        [](float, float d, float) { return FMul(d, 0.37f); }, 24);
}

INSTANTIATE_TEST_SUITE_P(Geometries, BlendLerpGeometry, ::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()));

// ---- the worked examples

TEST(BlendLerpExamples, Table)
{
    InitBottleneckTables();
    struct Row8 {
        uint8_t s, d, m;
        int want;
    };
    // The first row works out as 200 - 190 * 128 / 255 = 104.6, which is stored as 105. The other
    // two are the ends: a full mask gives the source and an empty one keeps the destination.
    for (const Row8& r : std::vector<Row8>{{10, 200, 128, 105}, {10, 200, 255, 10}, {10, 200, 0, 200}}) {
        uint8_t out = r.d;
        Routine(kLerpByMask8Slot)(&r.s, &out, &r.m, 1, 1, 1, 1, 1);
        EXPECT_EQ(int(out), r.want) << int(r.s) << " " << int(r.d) << " " << int(r.m);
    }
    // Mask 255 on the 8-bit-mask 16-bit form writes the value exactly.
    uint16_t v = 1234;
    const uint8_t full = 255;
    Routine(kLerpToConstant16Mask8Slot)(uint16_t(31111), &v, &full, 1, 1, 2, 1);
    EXPECT_EQ(v, 31111);
    // Opacity 0 leaves everything; opacity 255 with a full mask copies.
    uint8_t s8 = 9, d8 = 250, m8 = 255;
    // The final argument is the opacity. At 0 it cancels even a full mask.
    Routine(kLerpByMaskAndOpacity8Slot)(&s8, &d8, &m8, 1, 1, 1, 1, 1, 0);
    EXPECT_EQ(d8, 250);
    uint16_t s16 = 7, d16 = 32000, m16 = 32768;
    Routine(kLerpByMaskAndOpacity16Slot)(&s16, &d16, &m16, 1, 1, 2, 2, 2, 255);
    EXPECT_EQ(d16, 7);
    // Weight 0 copies the source into the destination.
    uint8_t src[3] = {1, 2, 3}, dst[3] = {200, 201, 202};
    // One row of three samples, with weight 0 as the last argument.
    Routine(kMixByWeight8Slot)(src, dst, 1, 3, 3, 3, 0);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 3), (std::vector<uint8_t>{1, 2, 3}));
    // Threshold at 128: copied where the mask is 128, left where it is 127.
    uint8_t cs[2] = {5, 6}, cd[2] = {100, 100}, cm[2] = {128, 127};
    Routine(kCopyWhereMask8Slot)(cs, cd, cm, 1, 2, 2, 2, 2);
    EXPECT_EQ(cd[0], 5);
    EXPECT_EQ(cd[1], 100);
    // Full-scale factors leave the planes unchanged.
    uint8_t p8 = 77;
    Routine(kScaleByConstant8Slot)(&p8, 1, 1, 1, 255);
    EXPECT_EQ(p8, 77);
    uint16_t p16 = 12345;
    // The factor is 32768, not 65535, because that is what counts as one on the 16-bit scale.
    Routine(kScaleByConstant16Slot)(&p16, 1, 1, 2, 32768);
    EXPECT_EQ(p16, 12345);
}

}  // namespace
