/*
 * Checks the overlay and hard light routines in their masked, constant, plain and opacity forms
 * against one scalar reference. RunCase turns a case into the right typed call and Ref gives the
 * expected sample, so the cube and geometry tests share both. The cube test covers every source
 * and destination pair at a set of weights, and the geometry test covers awkward plane shapes,
 * guard areas and empty sizes. Each group calls InitBottleneckTables before its first routine.
 */
#include "BlendTestUtil.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendOverlay.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::blnd;
using namespace pixelprocs::test;

namespace {

// The slot number carries no type, so the caller has to name the function type that fits the
// routine; RunCase derives it from the case's form.
template <class Fn>
Fn BlendOverlaySlot(int slot)
{
    return SlotAs<Fn>(TableOf(kBlnd), slot);
}

// Multiply by twice x below the middle, screen with 2x - 255 from the middle up.
int RefHardLight(int x, int y)
{
    // Splitting at 128 keeps both factors within 8 bits: x=127 gives 254 here, and x=128 gives 1
    // in the branch below.
    if (x < 128)
        return RefMul8(2 * x, y);
    const int a = 2 * x - 255;
    // Screen of a and y. At x=128 and y=0 this is 1 + 0 - 0 = 1, so the upper half does not begin
    // at zero.
    return a + y - RefMul8(a, y);
}

enum class BlendOverlayForm { Masked, Constant, Plain, Opacity };
struct BlendOverlayCase {
    const char* name;
    int slot;
    BlendOverlayForm form;
    bool overlay;  // the destination chooses
};

// Both modes appear in the same four forms. A row's form has to fit its slot, since RunCase casts
// by it.
const BlendOverlayCase kCases[] = {
    {"OverlayByMask8", kOverlayByMask8, BlendOverlayForm::Masked, true},
    {"OverlayByConstant8", kOverlayByConstant8, BlendOverlayForm::Constant, true},
    {"Overlay8", kOverlay8, BlendOverlayForm::Plain, true},
    {"OverlayByOpacity8", kOverlayByOpacity8, BlendOverlayForm::Opacity, true},
    {"HardLightByMask8", kHardLightByMask8, BlendOverlayForm::Masked, false},
    {"HardLightByConstant8", kHardLightByConstant8, BlendOverlayForm::Constant, false},
    {"HardLight8", kHardLight8, BlendOverlayForm::Plain, false},
    {"HardLightByOpacity8", kHardLightByOpacity8, BlendOverlayForm::Opacity, false},
};

// s: source or constant; w: mask or opacity (unused by the plain forms).
int Ref(const BlendOverlayCase& k, int s, int d, int w)
{
    // Overlay is hard light with the operands exchanged. For s=0, d=128 overlay takes the screen
    // half and gives 1, while hard light takes the multiply half and gives 0.
    const int v = k.overlay ? RefHardLight(d, s) : RefHardLight(s, d);
    if (k.form == BlendOverlayForm::Plain)
        return v;
    // Weight 0 returns d directly, so the result does not depend on how the interpolation rounds.
    if (w == 0)
        return d;
    return RefLerp8(d, v, w);
}

// Calls the routine over a block; the constant and opacity forms take the
// scalars given.
void RunCase(const BlendOverlayCase& k, const uint8_t* s, uint8_t* d, const uint8_t* m, int32_t rows, int32_t cols,
             int32_t ss, int32_t ds, int32_t ms, int constant, int opacity)
{
    // Arguments that a form does not use are ignored: constant forms skip s and opacity, opacity
    // forms skip m and constant, and plain forms skip m and both scalars.
    switch (k.form) {
        case BlendOverlayForm::Masked:
            BlendOverlaySlot<SeparableMaskFn<uint8_t>>(k.slot)(s, d, m, rows, cols, ss, ds, ms);
            break;
        case BlendOverlayForm::Plain:
            BlendOverlaySlot<SeparablePlainFn<uint8_t>>(k.slot)(s, d, rows, cols, ss, ds);
            break;
        case BlendOverlayForm::Constant:
            // Both constant routines take a uint8_t, so one cast serves the two modes.
            BlendOverlaySlot<SeparableConstant8Fn<uint8_t>>(k.slot)(uint8_t(constant), d, m, rows, cols, ds, ms);
            break;
        case BlendOverlayForm::Opacity:
            BlendOverlaySlot<SeparableOpacityFn<uint8_t>>(k.slot)(s, d, rows, cols, ss, ds, uint8_t(opacity));
            break;
    }
}

TEST(BlendOverlayCube, EverySourceDestinationAndWeight)
{
    InitBottleneckTables();
    std::vector<int> weights(std::begin(kMaskWeights8), std::end(kMaskWeights8));
    // Adds 5, 30, 55 and so on up to 255 to the fixed weights.
    for (int w = 5; w < 256; w += 25)
        weights.push_back(w);
    // Each weight gets 256 rows, one per source value, and the 256 columns step through d.
    const int rows = 256 * int(weights.size());
    std::vector<uint8_t> src(size_t(rows) * 256), mask(src.size()), dst0(src.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 256; ++c) {
            src[size_t(r) * 256 + c] = uint8_t(r % 256);
            mask[size_t(r) * 256 + c] = uint8_t(weights[size_t(r / 256)]);
            dst0[size_t(r) * 256 + c] = uint8_t(c);
        }
    for (const BlendOverlayCase& k : kCases) {
        std::vector<uint8_t> dst = dst0;
        // Masked and plain forms take the whole block in one call. The scalar forms need a call
        // per row, with the scalars read from the row's first source and mask samples, which equal
        // the rest of the row.
        if (k.form == BlendOverlayForm::Masked || k.form == BlendOverlayForm::Plain) {
            RunCase(k, src.data(), dst.data(), mask.data(), rows, 256, 256, 256, 256, 0, 0);
        } else {
            for (int r = 0; r < rows; ++r) {
                const size_t o = size_t(r) * 256;
                RunCase(k, src.data() + o, dst.data() + o, mask.data() + o, 1, 256, 256, 256, 256, src[o], mask[o]);
            }
        }
        for (size_t i = 0; i < dst.size(); ++i)
            ASSERT_EQ(int(dst[i]), Ref(k, src[i], dst0[i], mask[i]))
                << k.name << " s=" << int(src[i]) << " d=" << int(dst0[i]) << " w=" << int(mask[i]);
    }
}

class BlendOverlayGeometry : public ::testing::TestWithParam<Geometry> {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

TEST_P(BlendOverlayGeometry, EveryRoutine)
{
    const Geometry g = GetParam();
    // As a hard light constant, 0 and 1 fall in the multiply half, while 128 is the first value of
    // the screen half. As an opacity, 0 is the case that must leave the destination alone.
    for (const BlendOverlayCase& k : kCases)
        for (int scalar : {0, 1, 128, 203}) {
            Plane<uint8_t> src({g.rows, g.cols, g.extra + 1, !g.upward}, uint32_t(k.slot));
            Plane<uint8_t> mask({g.rows, g.cols, g.extra + 2, g.upward}, uint32_t(k.slot + 1));
            ZeroSomeMask(mask);
            Plane<uint8_t> dst(g, uint32_t(k.slot + 2));
            Plane<uint8_t> before = dst;
            // The same scalar is passed as constant and opacity, which is unambiguous because a
            // form reads at most one of them.
            RunCase(k, src.data(), dst.data(), mask.data(), g.rows, g.cols, src.stride(), dst.stride(), mask.stride(),
                    scalar, scalar);
            for (int r = 0; r < g.rows; ++r)
                for (int c = 0; c < g.cols; ++c) {
                    // Picks the source and weight the routine really used, so Ref needs no
                    // knowledge of where they came from.
                    const int s = k.form == BlendOverlayForm::Constant ? scalar : src.at(r, c);
                    const int w = k.form == BlendOverlayForm::Opacity ? scalar : mask.at(r, c);
                    ASSERT_EQ(int(dst.at(r, c)), Ref(k, s, before.at(r, c), w)) << k.name << " " << r << "," << c;
                }
            EXPECT_TRUE(dst.GuardsIntact()) << k.name;
            EXPECT_TRUE(src.Unchanged());
            EXPECT_TRUE(mask.Unchanged());
            if (k.form == BlendOverlayForm::Opacity && scalar == 0) {
                EXPECT_TRUE(dst.Unchanged()) << k.name;
            }
            Plane<uint8_t> untouched(g, 9);
            // The sizes -3 and -1 multiply to a positive number, so each has to be rejected by
            // itself. The scalar 77 is not zero, so an unchanged plane cannot be put down to zero
            // opacity.
            for (auto [rows, cols] : {std::pair{0, g.cols}, {g.rows, 0}, {-3, -1}})
                RunCase(k, src.data(), untouched.data(), mask.data(), rows, cols, src.stride(), untouched.stride(),
                        mask.stride(), 77, 77);
            EXPECT_TRUE(untouched.Unchanged()) << k.name;
        }
}

INSTANTIATE_TEST_SUITE_P(Geometries, BlendOverlayGeometry, ::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()));

TEST(BlendOverlayExamples, Table)
{
    InitBottleneckTables();
    struct Row {
        int slot;
        int s, d, want;
    };
    // For overlay, d=0 gives 0 and d=255 gives 255 whatever the source, since 255 + s - s = 255.
    // At d=128 with a black source the result is 1, the first step of the screen half.
    const Row rows[] = {
        {kOverlay8, 0, 0, 0},        {kOverlay8, 200, 0, 0},
        {kOverlay8, 0, 255, 255},    {kOverlay8, 90, 255, 255},
        {kOverlay8, 0, 128, 1},      {kHardLight8, 0, 99, 0},
        {kHardLight8, 255, 99, 255}, {kHardLight8, 127, 99, RefMul8(254, 99)},
    };
    for (const Row& r : rows) {
        const uint8_t s = uint8_t(r.s);
        uint8_t d = uint8_t(r.d);
        BlendOverlaySlot<SeparablePlainFn<uint8_t>>(r.slot)(&s, &d, 1, 1, 1, 1);
        EXPECT_EQ(int(d), r.want) << r.slot << " s=" << r.s << " d=" << r.d;
    }
    // Opacity 255 equals the plain overlay.
    for (int s = 0; s < 256; s += 15)
        for (int d = 0; d < 256; d += 17) {
            // Steps of 15 and 17 both divide 255, so the grid includes 0 and 255 on each axis.
            const uint8_t su = uint8_t(s);
            uint8_t a = uint8_t(d), b = uint8_t(d);
            Routine(kOverlayByOpacity8Slot)(&su, &a, 1, 1, 1, 1, 255);
            Routine(kOverlay8Slot)(&su, &b, 1, 1, 1, 1);
            EXPECT_EQ(a, b) << s << " " << d;
        }
}

}  // namespace
