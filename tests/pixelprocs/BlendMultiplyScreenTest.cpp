/*
 * Checks the multiply, screen, darken and lighten blend routines, and three masked bit-plane
 * routines, against reference results worked out one sample at a time. Routines are fetched by
 * slot number from the blend dispatch table, and two case tables tie a slot to its call form and
 * its reference. The 8-bit table runs over every source and destination pair at a set of weights,
 * the 16-bit one over boundary and seeded random values, and both again over awkward plane shapes.
 * Routines overwrite the destination, so the old samples are kept for the reference.
 * InitBottleneckTables runs before slots are called.
 */
#include "BlendTestUtil.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendMultiplyScreen.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::blnd;
using namespace pixelprocs::test;

namespace {

// Fn is the caller's choice and is not deduced from the slot number, so it has to match the
// signature of the routine in that slot; hence the switches on the call form below.
template <class Fn>
Fn BlendMultiplyScreenSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kBlnd), slot);
}

// ---- the modes' values, from their definitions

int RefMultiplyToward8(int s, int d, int w)
{
    // Subtracts the weighted drop from d, rounding the inner product first and the weighted
    // difference second. Expected values are exact, so regrouping the terms could shift a result
    // by one. With s=0, d=200, w=255 the drop is 200 and the result 0.
    return d - RefMul8(w, d - RefMul8(s, d));
}
int RefScreenToward8(int s, int d, int w)
{
    // The rise s - RefMul8(s, d) is weighted and added to d. With s=255 and w=255 the rise is 255
    // - d, so the result is 255 for any d.
    return d + RefMul8(w, s - RefMul8(s, d));
}
int RefDarkenToward8(int s, int d, int w)
{
    // Weights the positive difference d - s, so RefMul8 gets no negative operand. When s is not
    // below d, the weight has no influence.
    return s < d ? d - RefMul8(w, d - s) : d;
}
int RefLightenToward8(int s, int d, int w)
{
    // Mirror of the darken rule: s=200, d=100, w=255 adds the full difference of 100 and gives
    // 200, while s=100, d=200 stays at 200 for any weight.
    return s > d ? d + RefMul8(w, s - d) : d;
}

// ---- exhaustive 8-bit: rows over (source or scalar, weight), columns over d

enum class BlendMultiplyScreenForm { Masked, Constant, Plain, Opacity };
// One 8-bit routine under test. The form decides which function type the slot is cast to, so slot
// and form have to agree.
struct BlendMultiplyScreenCube8Case {
    const char* name;
    int slot;
    BlendMultiplyScreenForm form;
    std::function<int(int s, int d, int w)> ref;  // w: mask, opacity, or unused
};

// Read by both the cube test and the geometry test, so a row added here is covered by both.
// Masked, constant and opacity rows share one reference per mode, because they differ only in
// where s and w come from.
const BlendMultiplyScreenCube8Case kCube8[] = {
    {"MultiplyByMask8", kMultiplyByMask8, BlendMultiplyScreenForm::Masked, RefMultiplyToward8},
    {"ScreenByMask8", kScreenByMask8, BlendMultiplyScreenForm::Masked, RefScreenToward8},
    {"DarkenByMask8", kDarkenByMask8, BlendMultiplyScreenForm::Masked, RefDarkenToward8},
    {"LightenByMask8", kLightenByMask8, BlendMultiplyScreenForm::Masked, RefLightenToward8},
    {"MultiplyByConstant8", kMultiplyByConstant8, BlendMultiplyScreenForm::Constant, RefMultiplyToward8},
    {"ScreenByConstant8", kScreenByConstant8, BlendMultiplyScreenForm::Constant, RefScreenToward8},
    {"DarkenByConstant8", kDarkenByConstant8, BlendMultiplyScreenForm::Constant, RefDarkenToward8},
    {"LightenByConstant8", kLightenByConstant8, BlendMultiplyScreenForm::Constant, RefLightenToward8},
    {"Multiply8", kMultiply8, BlendMultiplyScreenForm::Plain, [](int s, int d, int) { return RefMul8(s, d); }},
    {"Screen8", kScreen8, BlendMultiplyScreenForm::Plain, [](int s, int d, int) { return s + d - RefMul8(s, d); }},
    {"Darken8", kDarken8, BlendMultiplyScreenForm::Plain, [](int s, int d, int) { return std::min(s, d); }},
    {"Lighten8", kLighten8, BlendMultiplyScreenForm::Plain, [](int s, int d, int) { return std::max(s, d); }},
    {"MultiplyByOpacity8", kMultiplyByOpacity8, BlendMultiplyScreenForm::Opacity, RefMultiplyToward8},
    {"ScreenByOpacity8", kScreenByOpacity8, BlendMultiplyScreenForm::Opacity, RefScreenToward8},
};

// Runs one case over rows of 256 samples. The constant and opacity forms take one scalar per call,
// so they are called row by row with the scalar read from the row's first sample. This needs src,
// or mask for opacity, to be uniform along a row.
void Run8(const BlendMultiplyScreenCube8Case& k, const uint8_t* src, uint8_t* dst, const uint8_t* mask, int rows,
          int32_t stride)
{
    switch (k.form) {
        case BlendMultiplyScreenForm::Masked:
            BlendMultiplyScreenSlot<SeparableMaskFn<uint8_t>>(k.slot)(src, dst, mask, rows, 256, stride, stride,
                                                                      stride);
            break;
        case BlendMultiplyScreenForm::Plain:
            BlendMultiplyScreenSlot<SeparablePlainFn<uint8_t>>(k.slot)(src, dst, rows, 256, stride, stride);
            break;
        case BlendMultiplyScreenForm::Constant:
            for (int r = 0; r < rows; ++r) {
                const uint8_t v = src[r * stride];
                // The darken and lighten constants are passed as int16_t and the other two as
                // uint8_t. The slot has to be cast to the matching type, or the call would go
                // through the wrong signature.
                if (k.slot == kDarkenByConstant8 || k.slot == kLightenByConstant8)
                    BlendMultiplyScreenSlot<SeparableConstant8Fn<int16_t>>(k.slot)(
                        int16_t(v), dst + r * stride, mask + r * stride, 1, 256, stride, stride);
                else
                    BlendMultiplyScreenSlot<SeparableConstant8Fn<uint8_t>>(k.slot)(
                        v, dst + r * stride, mask + r * stride, 1, 256, stride, stride);
            }
            break;
        case BlendMultiplyScreenForm::Opacity:
            // The opacity is the first mask byte of the row, which lets the caller compare against
            // mask[i] just as for the masked form.
            for (int r = 0; r < rows; ++r)
                BlendMultiplyScreenSlot<SeparableOpacityFn<uint8_t>>(k.slot)(src + r * stride, dst + r * stride, 1, 256,
                                                                             stride, stride, mask[r * stride]);
            break;
    }
}

TEST(BlendMultiplyScreenCube, EverySourceDestinationAndWeight)
{
    InitBottleneckTables();
    std::vector<int> weights(std::begin(kMaskWeights8), std::end(kMaskWeights8));
    // Adds 3, 26, 49 and so on up to 233 to the fixed weights, a spread of middle values at an
    // affordable cost.
    for (int w = 3; w < 256; w += 23)
        weights.push_back(w);
    // One block of 256 rows per weight. Row r holds source r % 256 and weight number r / 256, so
    // row 300 has source 44 and the second weight, while the columns step d through 0 to 255.
    const int rows = 256 * int(weights.size());
    std::vector<uint8_t> src(size_t(rows) * 256), mask(src.size()), dst0(src.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 256; ++c) {
            src[size_t(r) * 256 + c] = uint8_t(r % 256);
            mask[size_t(r) * 256 + c] = uint8_t(weights[size_t(r / 256)]);
            dst0[size_t(r) * 256 + c] = uint8_t(c);
        }
    for (const BlendMultiplyScreenCube8Case& k : kCube8) {
        // Each routine starts from a fresh copy, since it writes in place; dst0 keeps the original
        // d that the reference needs.
        std::vector<uint8_t> dst = dst0;
        Run8(k, src.data(), dst.data(), mask.data(), rows, 256);
        // src[i] and mask[i] serve every form here, because a row's constant or opacity equals
        // each sample of that row. Plain references ignore the weight.
        for (size_t i = 0; i < dst.size(); ++i)
            ASSERT_EQ(int(dst[i]), k.ref(src[i], dst0[i], mask[i]))
                << k.name << " s=" << int(src[i]) << " d=" << int(dst0[i]) << " w=" << int(mask[i]);
    }
}

TEST(BlendMultiplyScreenCube, SignedConstantsOfDarkenAndLighten)
{
    InitBottleneckTables();
    // Values outside 0..255 compare as signed numbers: a negative value is
    // below every sample, a large one above every sample.
    std::vector<uint8_t> d(256), m(256, 255);
    for (int i = 0; i < 256; ++i)
        d[size_t(i)] = uint8_t(i);
    // The full mask of 255 gives the constant its whole effect, so a wrong comparison would show
    // in the result.
    std::vector<uint8_t> lighter = d;
    // Lightening with -1 must change nothing. Cut down to eight bits, -1 would become 255 and
    // raise every sample below that.
    Routine(kLightenByConstant8Slot)(int16_t(-1), lighter.data(), m.data(), 1, 256, 256, 256);
    EXPECT_EQ(lighter, d);
    std::vector<uint8_t> darker = d;
    // Darkening with 300 must change nothing either. Cut down to eight bits, 300 would become 44
    // and pull down every sample above 44.
    Routine(kDarkenByConstant8Slot)(int16_t(300), darker.data(), m.data(), 1, 256, 256, 256);
    EXPECT_EQ(darker, d);
}

// ---- 16-bit boundary values and random samples

struct BlendMultiplyScreenCase16 {
    const char* name;
    int slot;
    BlendMultiplyScreenForm form;
    std::function<int(int s, int d)> value;  // the blended value before weighting
};

// Unlike the 8-bit references, these give the unweighted blend. The tests apply the mask or
// opacity afterwards with RefLerp16, so the weighting is stated once for the masked and opacity
// rows.
const BlendMultiplyScreenCase16 kBlendMultiplyScreenCases16[] = {
    {"MultiplyByMask16", kMultiplyByMask16, BlendMultiplyScreenForm::Masked,
     [](int s, int d) { return RefMul16(s, d); }},
    {"ScreenByMask16", kScreenByMask16, BlendMultiplyScreenForm::Masked,
     [](int s, int d) { return s + d - RefMul16(s, d); }},
    {"Multiply16", kMultiply16, BlendMultiplyScreenForm::Plain, [](int s, int d) { return RefMul16(s, d); }},
    {"Screen16", kScreen16, BlendMultiplyScreenForm::Plain, [](int s, int d) { return s + d - RefMul16(s, d); }},
    {"Darken16", kDarken16, BlendMultiplyScreenForm::Plain, [](int s, int d) { return std::min(s, d); }},
    {"Lighten16", kLighten16, BlendMultiplyScreenForm::Plain, [](int s, int d) { return std::max(s, d); }},
    {"MultiplyByOpacity16", kMultiplyByOpacity16, BlendMultiplyScreenForm::Opacity,
     [](int s, int d) { return RefMul16(s, d); }},
    {"ScreenByOpacity16", kScreenByOpacity16, BlendMultiplyScreenForm::Opacity,
     [](int s, int d) { return s + d - RefMul16(s, d); }},
};

TEST(BlendMultiplyScreen16, BoundaryAndRandomValues)
{
    InitBottleneckTables();
    std::vector<int> values(std::begin(kBoundary16), std::end(kBoundary16));
    // The fixed seed gives the same samples on each run, so a failure can be repeated.
    std::mt19937 rng(22);
    // Modulo 32769 keeps the samples within 0 to 32768, both ends included; 32768 is full scale
    // for these routines.
    for (int i = 0; i < 9; ++i)
        values.push_back(int(rng() % 32769));
    for (const BlendMultiplyScreenCase16& k : kBlendMultiplyScreenCases16)
        for (int s : values)
            for (int d : values) {
                const uint16_t su = uint16_t(s);
                // Calls cover a single sample, with strides of 2 because they count bytes, not
                // samples. out is set back to d before each call, since it is both input and
                // result.
                if (k.form == BlendMultiplyScreenForm::Plain) {
                    uint16_t out = uint16_t(d);
                    BlendMultiplyScreenSlot<SeparablePlainFn<uint16_t>>(k.slot)(&su, &out, 1, 1, 2, 2);
                    ASSERT_EQ(int(out), k.value(s, d)) << k.name << " " << s << " " << d;
                } else if (k.form == BlendMultiplyScreenForm::Masked) {
                    // Masks have the same 0 to 32768 range as the samples, so the same value list
                    // serves as weights and the boundary values meet in all three roles.
                    for (int m : values) {
                        uint16_t out = uint16_t(d);
                        const uint16_t mu = uint16_t(m);
                        BlendMultiplyScreenSlot<SeparableMaskFn<uint16_t>>(k.slot)(&su, &out, &mu, 1, 1, 2, 2, 2);
                        ASSERT_EQ(int(out), RefLerp16(d, k.value(s, d), m))
                            << k.name << " " << s << " " << d << " " << m;
                    }
                } else {
                    // Opacity stays an 8-bit number even for 16-bit samples. The reference widens
                    // it with RefMaskTo16 before the interpolation.
                    for (int o : kMaskWeights8) {
                        uint16_t out = uint16_t(d);
                        BlendMultiplyScreenSlot<SeparableOpacityFn<uint16_t>>(k.slot)(&su, &out, 1, 1, 2, 2,
                                                                                      uint8_t(o));
                        ASSERT_EQ(int(out), RefLerp16(d, k.value(s, d), RefMaskTo16(o)))
                            << k.name << " " << s << " " << d << " " << o;
                    }
                }
            }
}

TEST(BlendMultiplyScreenFloat, SpecialValues)
{
    InitBottleneckTables();
    // Every ordered pair is tried, so each special value appears both as source and as
    // destination.
    for (float s : kSpecial)
        for (float d : kSpecial) {
            float out = d;
            Routine(kMultiply32fSlot)(&s, &out, 1, 1, 4, 4);
            // Compared through SameFloat because under == a NaN result would not equal even an
            // identical NaN.
            ASSERT_TRUE(SameFloat(out, FMul(s, d))) << s << " " << d;
            out = d;
            Routine(kDarken32fSlot)(&s, &out, 1, 1, 4, 4);
            // The operand order matters: any comparison with NaN is false, so d is kept when
            // either side is NaN, and also when the two are equal. Writing the test as d < s ? d :
            // s would give s in those cases.
            ASSERT_TRUE(SameFloat(out, s < d ? s : d)) << s << " " << d;
            out = d;
            Routine(kLighten32fSlot)(&s, &out, 1, 1, 4, 4);
            ASSERT_TRUE(SameFloat(out, s > d ? s : d)) << s << " " << d;
        }
}

// ---- geometry

class BlendMultiplyScreenGeometry : public ::testing::TestWithParam<Geometry> {
protected:
    // Runs once before the suite's first test, so the parameterized bodies do not repeat the call.
    static void SetUpTestSuite() { InitBottleneckTables(); }

    // run(src, dst, mask, rows, cols, src, dst and mask strides); ref(s, d, m).
    template <class T, class Run, class Ref>
    void Check(const char* name, Run run, Ref ref, uint32_t seed)
    {
        // The source gets the opposite upward flag to the destination, and the three planes get
        // different extra values. A routine that mixed up its strides or walked a plane in the
        // wrong direction would then read or write the wrong samples.
        const Geometry g = GetParam();
        Plane<T> src({g.rows, g.cols, g.extra + 1, !g.upward}, seed);
        Plane<T> mask({g.rows, g.cols, g.extra + 2, g.upward}, seed + 1);
        // Zero weights make sure some samples have to come out equal to d.
        ZeroSomeMask(mask);
        Plane<T> dst(g, seed + 2);
        // The reference needs the old destination, which the routine is about to overwrite.
        Plane<T> before = dst;
        run(src.data(), dst.data(), mask.data(), g.rows, g.cols, src.oddStrideShift(), dst.oddStrideShift(),
            mask.oddStrideShift());
        // A failed ASSERT returns from Check only, not from the test body, so the remaining
        // routines are still run after one mismatch.
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.cols; ++c)
                ASSERT_TRUE(Equal(dst.at(r, c), T(ref(src.at(r, c), before.at(r, c), mask.at(r, c)))))
                    << name << " at " << r << "," << c;
        // Beyond the sample values, the routine may not write outside the destination's samples,
        // nor touch its inputs.
        EXPECT_TRUE(dst.GuardsIntact()) << name;
        EXPECT_TRUE(src.Unchanged()) << name;
        EXPECT_TRUE(mask.Unchanged()) << name;
        Plane<T> untouched(g, seed + 3);
        // Empty and negative sizes must write nothing. The pair -1 and -5 has a positive product,
        // so a routine that tested only rows * cols would not notice it.
        for (auto [rows, cols] : {std::pair{0, g.cols}, {g.rows, 0}, {-1, -5}})
            run(src.data(), untouched.data(), mask.data(), rows, cols, src.stride(), untouched.stride(), mask.stride());
        EXPECT_TRUE(untouched.Unchanged()) << name;
    }
};

TEST_P(BlendMultiplyScreenGeometry, EveryRoutine)
{
    // The slot number doubles as the seed, which gives each routine its own repeatable data. The
    // lambdas may hold k by reference because Check runs them before it returns.
    for (const BlendMultiplyScreenCube8Case& k : kCube8) {
        Check<uint8_t>(
            k.name,
            [&k](const uint8_t* s, uint8_t* d, const uint8_t* m, int32_t rows, int32_t cols, int32_t ss, int32_t ds,
                 int32_t ms) {
                switch (k.form) {
                    case BlendMultiplyScreenForm::Masked:
                        BlendMultiplyScreenSlot<SeparableMaskFn<uint8_t>>(k.slot)(s, d, m, rows, cols, ss, ds, ms);
                        break;
                    case BlendMultiplyScreenForm::Plain:
                        BlendMultiplyScreenSlot<SeparablePlainFn<uint8_t>>(k.slot)(s, d, rows, cols, ss, ds);
                        break;
                    case BlendMultiplyScreenForm::Opacity:
                        // The opacity 99 and the constant 117 are repeated in the reference lambda
                        // below; each pair has to be changed together.
                        BlendMultiplyScreenSlot<SeparableOpacityFn<uint8_t>>(k.slot)(s, d, rows, cols, ss, ds, 99);
                        break;
                    case BlendMultiplyScreenForm::Constant:
                        if (k.slot == kDarkenByConstant8 || k.slot == kLightenByConstant8)
                            BlendMultiplyScreenSlot<SeparableConstant8Fn<int16_t>>(k.slot)(117, d, m, rows, cols, ds,
                                                                                           ms);
                        else
                            BlendMultiplyScreenSlot<SeparableConstant8Fn<uint8_t>>(k.slot)(117, d, m, rows, cols, ds,
                                                                                           ms);
                        break;
                }
            },
            [&k](int s, int d, int m) {
                // The constant form never reads the source plane, so its reference replaces s with
                // 117. The opacity form replaces the mask sample with 99 instead.
                return k.form == BlendMultiplyScreenForm::Constant
                           ? k.ref(117, d, m)
                           : k.ref(s, d, k.form == BlendMultiplyScreenForm::Opacity ? 99 : m);
            },
            uint32_t(k.slot));
    }
    for (const BlendMultiplyScreenCase16& k : kBlendMultiplyScreenCases16) {
        Check<uint16_t>(
            k.name,
            [&k](const uint16_t* s, uint16_t* d, const uint16_t* m, int32_t rows, int32_t cols, int32_t ss, int32_t ds,
                 int32_t ms) {
                if (k.form == BlendMultiplyScreenForm::Masked)
                    BlendMultiplyScreenSlot<SeparableMaskFn<uint16_t>>(k.slot)(s, d, m, rows, cols, ss, ds, ms);
                else if (k.form == BlendMultiplyScreenForm::Plain)
                    BlendMultiplyScreenSlot<SeparablePlainFn<uint16_t>>(k.slot)(s, d, rows, cols, ss, ds);
                else
                    BlendMultiplyScreenSlot<SeparableOpacityFn<uint16_t>>(k.slot)(s, d, rows, cols, ss, ds, 201);
            },
            [&k](int s, int d, int m) {
                if (k.form == BlendMultiplyScreenForm::Plain)
                    return k.value(s, d);
                // Masked samples are already on the 16-bit scale, while the opacity 201 passed
                // above is 8-bit and has to be widened first.
                return RefLerp16(d, k.value(s, d), k.form == BlendMultiplyScreenForm::Masked ? m : RefMaskTo16(201));
            },
            uint32_t(k.slot));
    }
    // These three are plain forms, so the mask plane that Check supplies is ignored by both
    // lambdas.
    const std::pair<int, std::function<float(float, float)>> floats[] = {
        {kMultiply32f, FMul},
        {kDarken32f, [](float s, float d) { return s < d ? s : d; }},
        {kLighten32f, [](float s, float d) { return s > d ? s : d; }},
    };
    // Capturing the structured bindings slot and ref in lambdas needs C++20.
    for (const auto& [slot, ref] : floats)
        Check<float>(
            "float",
            [slot](const float* s, float* d, const float*, int32_t rows, int32_t cols, int32_t ss, int32_t ds,
                   int32_t) { BlendMultiplyScreenSlot<SeparablePlainFn<float>>(slot)(s, d, rows, cols, ss, ds); },
            [&ref](float s, float d, float) { return ref(s, d); }, uint32_t(slot));
}

// Bit planes: the expected rows are built bit by bit from the rule.
TEST_P(BlendMultiplyScreenGeometry, BitPlanesThroughAThresholdMask)
{
    // Source and destination hold packed bits, while the mask holds one byte per pixel. The
    // offsets count bits from the start of a row and include pairs that differ, so bits have to be
    // shifted between the two planes.
    const Geometry g = GetParam();
    for (int slot : {kCopyBitsWhereMask1, kSetBitsWhereMask1, kClearBitsWhereMask1})
        for (auto [so, dof] : {std::pair{0, 0}, {3, 0}, {0, 5}, {7, 9}, {13, 2}}) {
            // Rounds offset plus width up to whole bytes: offset 13 with 10 columns covers bits 13
            // to 22 and needs (13 + 10 + 7) / 8 = 3 bytes. Offsets above 7 begin past the first
            // byte.
            const int sbytes = (so + g.cols + 7) / 8, dbytes = (dof + g.cols + 7) / 8;
            Plane<uint8_t> src({g.rows, sbytes, g.extra, !g.upward}, uint32_t(slot * 7 + so));
            Plane<uint8_t> dst({g.rows, dbytes, g.extra + 1, g.upward}, uint32_t(slot * 11 + dof));
            Plane<uint8_t> mask({g.rows, g.cols, g.extra + 2, g.upward}, uint32_t(slot * 13));
            Plane<uint8_t> before = dst;
            BlendMultiplyScreenSlot<BitsWhereMask1Fn>(slot)(src.data(), dst.data(), mask.data(), g.rows, g.cols, so,
                                                            dof, src.stride(), dst.stride(), mask.stride());
            for (int r = 0; r < g.rows; ++r) {
                // Starts from the old row, so bits before the offset, after the last column or
                // under a low mask are expected to survive even where they share a byte with
                // written ones.
                std::vector<uint8_t> want(static_cast<size_t>(dbytes));
                for (int b = 0; b < dbytes; ++b)
                    want[size_t(b)] = before.at(r, b);
                for (int j = 0; j < g.cols; ++j) {
                    // The threshold lies between 127, which leaves the bit alone, and 128, which
                    // selects it.
                    if (mask.at(r, j) < 128)
                        continue;
                    const int sb = so + j, db = dof + j;
                    // The leftmost pixel is the highest bit: index 3 is shifted down by 4, the bit
                    // of value 16.
                    const int bit = (src.at(r, sb / 8) >> (7 - sb % 8)) & 1;
                    // Set writes only where the source bit is 1 and clear only where it is 0, so
                    // the clear routine takes a 0 in the source as its signal. Copy writes either
                    // value.
                    const int keep = slot == kSetBitsWhereMask1 ? !bit : slot == kClearBitsWhereMask1 ? bit : 0;
                    if (keep)
                        continue;
                    uint8_t& w = want[size_t(db / 8)];
                    // Replaces a single bit and keeps its neighbours: destination index 9 is value
                    // 64 in byte 1.
                    w = uint8_t(bit ? w | (1 << (7 - db % 8)) : w & ~(1 << (7 - db % 8)));
                }
                for (int b = 0; b < dbytes; ++b)
                    ASSERT_EQ(int(dst.at(r, b)), int(want[size_t(b)])) << slot << " row " << r << " byte " << b;
            }
            EXPECT_TRUE(dst.GuardsIntact());
            EXPECT_TRUE(src.Unchanged());
        }
}

// Both parameterized tests above run once for each geometry in this list.
INSTANTIATE_TEST_SUITE_P(Geometries, BlendMultiplyScreenGeometry,
                         ::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()));

// ---- the worked examples

TEST(BlendMultiplyScreenExamples, Table)
{
    InitBottleneckTables();
    struct Row {
        int slot;
        uint8_t s, d;
        int want;
    };
    // The ends of the scale: a source of 255 is neutral for multiply and saturates screen, and a
    // source of 0 does the reverse.
    for (const Row& r : std::vector<Row>{
             {kMultiply8, 255, 77, 77}, {kMultiply8, 0, 77, 0}, {kScreen8, 0, 77, 77}, {kScreen8, 255, 77, 255}}) {
        uint8_t out = r.d;
        BlendMultiplyScreenSlot<SeparablePlainFn<uint8_t>>(r.slot)(&r.s, &out, 1, 1, 1, 1);
        EXPECT_EQ(int(out), r.want) << r.slot;
    }
    // Mask 0 leaves d; mask 255 equals the plain product.
    uint8_t s = 100, d = 200, m0 = 0, m255 = 255;
    uint8_t out = d;
    Routine(kMultiplyByMask8Slot)(&s, &out, &m0, 1, 1, 1, 1, 1);
    EXPECT_EQ(out, 200);
    out = d;
    Routine(kMultiplyByMask8Slot)(&s, &out, &m255, 1, 1, 1, 1, 1);
    EXPECT_EQ(int(out), RefMul8(100, 200));
    // Screen of full scale is full scale.
    for (int x : kBoundary16) {
        const uint16_t full = 32768;
        uint16_t o = uint16_t(x);
        // The sum is 32768 + x minus the product of 32768 and x, which is x again, so x cancels
        // out.
        Routine(kScreen16Slot)(&full, &o, 1, 1, 2, 2);
        EXPECT_EQ(o, 32768) << x;
    }
    // Source bit offset 3, destination offset 0: the bit of value 16 lands on 128.
    const uint8_t srcBits = 0x10, full = 255, m127 = 127;
    // Starting from 0 means the expected 0x80 can come only from the copied bit.
    uint8_t dstBits = 0x00;
    Routine(kCopyBitsWhereMask1Slot)(&srcBits, &dstBits, &full, 1, 1, 3, 0, 1, 1, 1);
    EXPECT_EQ(dstBits, 0x80);
    for (int slot : {kCopyBitsWhereMask1, kSetBitsWhereMask1, kClearBitsWhereMask1}) {
        // The first source bit is 1 and the first destination bit is 0, so copying or setting it
        // would give 0xD5. Mask 127 is the highest value that must still prevent that.
        uint8_t bits = 0x55;
        const uint8_t ones = 0xAA;
        BlendMultiplyScreenSlot<BitsWhereMask1Fn>(slot)(&ones, &bits, &m127, 1, 1, 0, 0, 1, 1, 1);
        EXPECT_EQ(bits, 0x55) << slot;
    }
}

}  // namespace
