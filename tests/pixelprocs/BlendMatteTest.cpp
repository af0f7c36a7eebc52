/*
 * Checks the routines that add or remove a black, grey or white matte, for 8-bit, 16-bit and float
 * channels. Reference functions compute each expected pixel from one colour and one alpha, and
 * case tables pair them with slots of the kBlnd table. A fixture run over many plane geometries
 * feeds those tables to separate, in-place and empty calls, and covers the stepped 8-bit removals
 * too. A second fixture works on single pixels, on all 8-bit pairs, and on the entry hook in the
 * kCore table. Both fixtures call InitBottleneckTables once, before their first test.
 */
#include "PlaneTestUtil.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendMatte.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace pixelprocs;
using namespace pixelprocs::blnd;
using pixelprocs::test::Geometry;
using pixelprocs::test::Plane;

namespace {

// Fn can't be deduced and is named by the caller; it has to agree with the signature of the
// routine in that slot.
template <class Fn>
Fn BlendMatteSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kBlnd), slot);
}

// ---- references from exact rationals

// Rounded 255 x / a, saturated: the division table's entry.
int BlendMatteRefDiv8(int x, int a)
{
    // The order of these tests defines alpha 0: a zero x stays 0, and anything above it saturates.
    // Past both tests a is greater than x, so the division never sees zero.
    if (x == 0)
        return 0;
    if (a <= x)
        return 255;
    // Adding half the divisor rounds to nearest: 78 over 100 is (39780 + 100) / 200 = 199.
    return (510 * x + a) / (2 * a);
}
int BlendMatteRefMul8(int x, int a)
{
    // Rounded x * a / 255, doubled to stay in integers: 200 * 100 gives (40000 + 255) / 510 = 78.
    // An exact half can't occur, because 2 * x * a is even and 255 is odd.
    return (2 * x * a + 255) / 510;
}
int BlendMatteRefRatio16(int64_t x, int64_t a)
{
    // Same order as the 8-bit division, with 32768 as full scale: 0 over 0 is 0, any other x over
    // 0 is 32768.
    if (x == 0)
        return 0;
    if (a <= x)
        return 32768;
    return int((2 * 32768 * x + a) / (2 * a));
}
int BlendMatteRefMul16(int64_t x, int64_t a)
{
    // Full scale is a power of two, so the division is a shift. Unlike the 8-bit product, exact
    // halves do occur here, and they round up.
    return int((x * a + 16384) >> 15);
}

using Ref8 = std::function<int(int, int)>;
// Pairs a slot with its reference, which takes the colour first and the alpha second.
struct Case8 {
    int slot;
    Ref8 ref;
};

// The order matters: the stepped test picks its references from this table by index, 0 for black,
// 1 for white and 2 for grey. The 16-bit and float tables list grey before white.
const Case8 kCases8[] = {
    {kRemoveBlackMatte8, [](int c, int a) { return BlendMatteRefDiv8(c, a); }},
    {kRemoveWhiteMatte8, [](int c, int a) { return 255 - BlendMatteRefDiv8(255 - c, a); }},
    {kRemoveGreyMatte8,
     [](int c, int a) {
         // Scales the distance from 128 and clamps, since the quotient alone can reach 255. Colour
         // 90 at alpha 100 is 38 below grey, which scales to 97 and gives 31; colour 200 would
         // give 128 + 184 and is held at 255.
         return c >= 128 ? std::min(255, 128 + BlendMatteRefDiv8(c - 128, a))
                         : std::max(0, 128 - BlendMatteRefDiv8(128 - c, a));
     }},
    {kAddBlackMatte8, [](int c, int a) { return BlendMatteRefMul8(c, a); }},
    {kAddWhiteMatte8, [](int c, int a) { return 255 - BlendMatteRefMul8(255 - c, a); }},
    {kAddGreyMatte8,
     [](int c, int a) {
         // Below grey the colour is raised by the share that alpha leaves out: 30 at alpha 100
         // gains 98 * 155 / 255, rounded to 60, and becomes 90.
         return c >= 128 ? 128 + BlendMatteRefMul8(c - 128, a) : c + BlendMatteRefMul8(128 - c, 255 - a);
     }},
};

using Ref16 = std::function<int(int, int)>;
struct Case16 {
    int slot;
    Ref16 ref;
};

// Scales the distance from the midpoint 16384 and clamps to 0..32768. Colour 8192 at alpha 16384
// is 8192 below, which doubles to 16384 and lands on 0. The midpoint itself stays put even at
// alpha 0.
int RefRemoveGrey16(int c, int a)
{
    if (c >= 16384) {
        int x = c - 16384;
        return x == 0 ? 16384 : std::min(32768, 16384 + BlendMatteRefRatio16(x, a));
    }
    int x = 16384 - c;
    return std::max(0, 16384 - BlendMatteRefRatio16(x, a));
}

const Case16 kCases16[] = {
    {kRemoveBlackMatte16, [](int c, int a) { return BlendMatteRefRatio16(c, a); }},
    {kRemoveGreyMatte16, RefRemoveGrey16},
    {kRemoveWhiteMatte16, [](int c, int a) { return 32768 - BlendMatteRefRatio16(32768 - c, a); }},
    {kAddBlackMatte16, [](int c, int a) { return BlendMatteRefMul16(c, a); }},
    {kAddGreyMatte16,
     [](int c, int a) {
         // The lower branch must round the amount added, not the distance left. For colour 16383
         // at alpha 16384 the added half rounds up to 1 and gives 16384; subtracting the rounded
         // distance from 16384 would give 16383.
         return c >= 16384 ? 16384 + BlendMatteRefMul16(c - 16384, a) : c + BlendMatteRefMul16(16384 - c, 32768 - a);
     }},
    {kAddWhiteMatte16, [](int c, int a) { return 32768 - BlendMatteRefMul16(32768 - c, a); }},
};

float RefRemoveBlack32f(float c, float a)
{
    // NaN needs its own test because every comparison with it is false. The colour is checked
    // first, so a NaN colour gives 0 whatever the alpha is.
    if (std::isnan(c) || c <= 0.0f)
        return 0.0f;
    if (std::isnan(a) || c >= a)
        return 1.0f;
    return c / a;  // single-precision division is correctly rounded
}

float RefRemoveGrey32f(float c, float a)
{
    bool above = c >= 0.5f;
    float x = above ? c - 0.5f : 0.5f - c;
    if (x <= 0.0f)
        return 0.5f;
    // x is above zero here, so this also catches a zero or negative alpha before the division.
    if (x >= a)
        return above ? 1.0f : 0.0f;
    float r = x / a;
    // A scaled distance of half or more has reached the end of the range: 0.75 at alpha 0.5 gives
    // 0.25 / 0.5 = 0.5 and so 1.0.
    if (r >= 0.5f)
        return above ? 1.0f : 0.0f;
    return above ? 0.5f + r : 0.5f - r;
}

struct Case32 {
    int slot;
    std::function<float(float, float)> ref;
};

// Results are compared exactly, so the order of operations in these expressions counts. An
// algebraically equal form may round differently and fail.
const Case32 kCases32[] = {
    {kRemoveBlackMatte32f, RefRemoveBlack32f},
    {kRemoveGreyMatte32f, RefRemoveGrey32f},
    {kRemoveWhiteMatte32f, [](float c, float a) { return 1.0f - RefRemoveBlack32f(1.0f - c, a); }},
    {kAddBlackMatte32f, [](float c, float a) { return c * a; }},
    {kAddGreyMatte32f,
     [](float c, float a) { return c >= 0.5f ? (c - 0.5f) * a + 0.5f : c + (0.5f - c) * (1.0f - a); }},
    {kAddWhiteMatte32f, [](float c, float a) { return 1.0f - (1.0f - c) * a; }},
};

class BlendMatte : public ::testing::TestWithParam<Geometry> {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }

    // Tests one case on one geometry: separate planes against the reference, then colour and
    // destination as one plane, then empty counts. The later steps reuse colour and alpha, which
    // the first step must leave unchanged.
    template <class T, class Case>
    void Check(const Case& c, uint32_t seed)
    {
        const Geometry g = GetParam();
        Plane<T> colour({g.rows, g.cols, g.extra + 1, !g.upward}, seed);
        Plane<T> alpha({g.rows, g.cols, g.extra + 4, g.upward}, seed + 1);
        Plane<T> dst(g, seed + 2);
        auto fn = BlendMatteSlot<MatteFn<T>>(c.slot);
        // The pointers go colour, destination, alpha, and the three strides follow the same order.
        // The colour rows run in the opposite direction to the destination rows.
        fn(colour.data(), dst.data(), alpha.data(), g.rows, g.cols, colour.oddStrideShift(), dst.oddStrideShift(),
           alpha.oddStrideShift());
        for (int r = 0; r < g.rows; ++r)
            for (int k = 0; k < g.cols; ++k)
                ASSERT_EQ(dst.at(r, k), T(c.ref(colour.at(r, k), alpha.at(r, k))))
                    << "slot " << c.slot << " at " << r << "," << k;
        EXPECT_TRUE(dst.GuardsIntact()) << c.slot;
        EXPECT_TRUE(colour.Unchanged());
        EXPECT_TRUE(alpha.Unchanged());

        // In place: colour and destination are the same plane.
        Plane<T> same = colour;
        fn(same.data(), same.data(), alpha.data(), g.rows, g.cols, same.stride(), same.stride(), alpha.stride());
        // dst has already been matched with the reference, so it serves as the expected result for
        // the in-place call.
        for (int r = 0; r < g.rows; ++r)
            for (int k = 0; k < g.cols; ++k)
                ASSERT_EQ(same.at(r, k), dst.at(r, k));
        EXPECT_TRUE(same.GuardsIntact());

        // Empty counts write nothing.
        Plane<T> untouched(g, seed + 3);
        fn(colour.data(), untouched.data(), alpha.data(), 0, g.cols, colour.stride(), untouched.stride(),
           alpha.stride());
        fn(colour.data(), untouched.data(), alpha.data(), g.rows, 0, colour.stride(), untouched.stride(),
           alpha.stride());
        fn(colour.data(), untouched.data(), alpha.data(), -2, -2, colour.stride(), untouched.stride(), alpha.stride());
        EXPECT_TRUE(untouched.Unchanged());
    }
};

TEST_P(BlendMatte, EightBit)
{
    for (const Case8& c : kCases8)
        Check<uint8_t>(c, uint32_t(c.slot));
}

TEST_P(BlendMatte, SixteenBit)
{
    for (const Case16& c : kCases16)
        Check<uint16_t>(c, uint32_t(c.slot));
}

TEST_P(BlendMatte, Float)
{
    for (const Case32& c : kCases32)
        Check<float>(c, uint32_t(c.slot));
}

TEST_P(BlendMatte, InPlaceAndSteppedRemoval)
{
    const Geometry g = GetParam();
    // The references are taken from the 8-bit table by position, so grey is index 2 and white
    // index 1.
    const std::pair<int, Ref8> cases[] = {
        {kRemoveBlackMatteStepped8, kCases8[0].ref},
        {kRemoveGreyMatteStepped8, kCases8[2].ref},
        {kRemoveWhiteMatteStepped8, kCases8[1].ref},
    };
    for (int32_t step : {1, 4, 3}) {
        for (const auto& [slot, ref] : cases) {
            // The width stops at the last addressed pixel: three columns at step 4 need 9 bytes,
            // at offsets 0, 4 and 8. A routine that wrote one step further would land outside the
            // row's pixels.
            Plane<uint8_t> alpha({g.rows, (g.cols - 1) * step + 1, g.extra + 2, !g.upward}, 40);
            Plane<uint8_t> data({g.rows, (g.cols - 1) * step + 1, g.extra, g.upward}, 41);
            Plane<uint8_t> before = data;
            // These routines take alpha first and then the data they overwrite, the reverse of the
            // colour and alpha order in the three-plane calls.
            BlendMatteSlot<MatteStepped8Fn>(slot)(alpha.data(), data.data(), g.rows, g.cols, alpha.stride(),
                                                  data.stride(), step, step);
            // Bytes between the steps must keep their old value; the others are computed from the
            // copy made before the call.
            for (int r = 0; r < g.rows; ++r)
                for (int k = 0; k < data.cols(); ++k)
                    ASSERT_EQ(data.at(r, k), k % step ? before.at(r, k) : ref(before.at(r, k), alpha.at(r, k)));
            EXPECT_TRUE(data.GuardsIntact());
        }
    }
    Plane<uint8_t> alpha({g.rows, g.cols, g.extra + 1, g.upward}, 42);
    Plane<uint8_t> data(g, 43);
    Plane<uint8_t> before = data;
    Routine(kRemoveBlackMatteInPlace8Slot)(alpha.data(), data.data(), g.rows, g.cols, alpha.stride(), data.stride());
    for (int r = 0; r < g.rows; ++r)
        for (int k = 0; k < g.cols; ++k)
            ASSERT_EQ(data.at(r, k), BlendMatteRefDiv8(before.at(r, k), alpha.at(r, k)));
    EXPECT_TRUE(data.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Geometries, BlendMatte, ::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()));

class BlendMatteExamples : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }

    // Runs one pixel through a slot. Strides are in bytes, hence 1 here and 2 and 4 in the wider
    // versions.
    static uint8_t Run8(int slot, uint8_t c, uint8_t a)
    {
        uint8_t out = 0;
        BlendMatteSlot<Matte8Fn>(slot)(&c, &out, &a, 1, 1, 1, 1, 1);
        return out;
    }
    static uint16_t Run16(int slot, uint16_t c, uint16_t a)
    {
        uint16_t out = 0;
        BlendMatteSlot<Matte16Fn>(slot)(&c, &out, &a, 1, 1, 2, 2, 2);
        return out;
    }
    static float Run32(int slot, float c, float a)
    {
        // No test here expects -9, so a routine that writes nothing can't pass by luck.
        float out = -9;
        BlendMatteSlot<Matte32fFn>(slot)(&c, &out, &a, 1, 1, 4, 4, 4);
        return out;
    }
};

TEST_F(BlendMatteExamples, EveryEightBitPair)
{
    // The whole 256 x 256 space in one call per slot, colour along rows and
    // alpha down columns, in place as the image sink calls them.
    std::vector<uint8_t> alpha(256 * 256);
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
            alpha[a * 256 + c] = uint8_t(a);
    for (const Case8& k : kCases8) {
        // Rebuilt for every slot, because the call overwrites the colours. The check below
        // therefore takes the colour from the loop counter, not from the plane.
        std::vector<uint8_t> plane(256 * 256);
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                plane[a * 256 + c] = uint8_t(c);
        BlendMatteSlot<Matte8Fn>(k.slot)(plane.data(), plane.data(), alpha.data(), 256, 256, 256, 256, 256);
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                ASSERT_EQ(plane[a * 256 + c], k.ref(c, a)) << "slot " << k.slot << " c " << c << " a " << a;
    }
}

TEST_F(BlendMatteExamples, ExampleValues)
{
    // Full alpha must hand back every colour exactly, for adding and removing alike: the rounded
    // product and quotient both come to (510 * c + 255) / 510 = c.
    for (int c = 0; c < 256; ++c)
        for (const Case8& k : kCases8)
            ASSERT_EQ(Run8(k.slot, uint8_t(c), 255), c) << k.slot;
    // At alpha 0 adding lands on the matte colour itself. Removing pushes the colour to the end of
    // the range away from the matte, except for a colour equal to the matte, which stays.
    for (int c : {0, 1, 77, 127, 128, 129, 254, 255}) {
        EXPECT_EQ(Run8(kAddBlackMatte8, uint8_t(c), 0), 0);
        EXPECT_EQ(Run8(kAddWhiteMatte8, uint8_t(c), 0), 255);
        EXPECT_EQ(Run8(kAddGreyMatte8, uint8_t(c), 0), 128);
        EXPECT_EQ(Run8(kRemoveBlackMatte8, uint8_t(c), 0), c == 0 ? 0 : 255);
        EXPECT_EQ(Run8(kRemoveWhiteMatte8, uint8_t(c), 0), c == 255 ? 255 : 0);
        EXPECT_EQ(Run8(kRemoveGreyMatte8, uint8_t(c), 0), c == 128 ? 128 : c > 128 ? 255 : 0);
    }
    struct Example {
        int slot, colour, alpha, expected;
    };
    // Adding and then removing a matte isn't exact in 8 bits: 200 at alpha 100 becomes 78 and
    // comes back as 199, and over grey 30 becomes 90 and comes back as 31.
    const Example examples8[] = {
        {kAddBlackMatte8, 200, 100, 78},  {kRemoveBlackMatte8, 78, 100, 199}, {kAddGreyMatte8, 30, 100, 90},
        {kRemoveGreyMatte8, 90, 100, 31}, {kRemoveGreyMatte8, 200, 100, 255},
    };
    for (const Example& e : examples8)
        EXPECT_EQ(Run8(e.slot, uint8_t(e.colour), uint8_t(e.alpha)), e.expected) << e.slot;
    const Example examples16[] = {
        {kAddBlackMatte16, 16384, 16384, 8192},
        {kRemoveBlackMatte16, 8192, 16384, 16384},
    };
    for (const Example& e : examples16)
        EXPECT_EQ(Run16(e.slot, uint16_t(e.colour), uint16_t(e.alpha)), e.expected) << e.slot;
    for (int c : {0, 1, 16383, 16384, 16385, 32767, 32768})
        for (const Case16& k : kCases16)
            ASSERT_EQ(Run16(k.slot, uint16_t(c), 32768), c) << k.slot;

    // The exact check demands the single-precision quotient of these two floats, and the near
    // check pins that quotient to about one half.
    EXPECT_EQ(Run32(kRemoveBlackMatte32f, 0.3f, 0.6f), 0.3f / 0.6f);
    EXPECT_NEAR(Run32(kRemoveBlackMatte32f, 0.3f, 0.6f), 0.5f, 1e-7);
    EXPECT_EQ(Run32(kRemoveBlackMatte32f, 0.7f, 0.6f), 1.0f);
    EXPECT_EQ(Run32(kRemoveBlackMatte32f, -0.1f, 0.3f), 0.0f);
    // These colours are exact binary fractions, so forms such as 1 - (1 - c) return them without
    // rounding error and an exact comparison is fair.
    for (float c : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
        for (const Case32& k : kCases32)
            ASSERT_EQ(Run32(k.slot, c, 1.0f), c) << k.slot;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The NaN rule is not symmetric: a NaN colour gives 0, while a NaN alpha under a positive
    // colour gives 1.
    EXPECT_EQ(Run32(kRemoveBlackMatte32f, nan, 0.5f), 0.0f);
    EXPECT_EQ(Run32(kRemoveBlackMatte32f, 0.5f, nan), 1.0f);
}

TEST_F(BlendMatteExamples, SteppedRemovalTouchesOnlyTheAddressedByte)
{
    // Each row holds two four-byte pixels, and only the last byte of each is to be changed.
    uint8_t pixels[2][8] = {{10, 20, 30, 100, 40, 50, 60, 200}, {1, 2, 3, 50, 4, 5, 6, 0}};
    const uint8_t alpha[2][2] = {{200, 100}, {100, 0}};
    // Data starts at byte 3 with a step of 4 and a stride of 8; alpha is tightly packed, with step
    // 1 and stride 2.
    Routine(kRemoveBlackMatteStepped8Slot)(&alpha[0][0], &pixels[0][3], 2, 2, 2, 8, 1, 4);
    EXPECT_EQ(pixels[0][3], BlendMatteRefDiv8(100, 200));
    EXPECT_EQ(pixels[0][7], 255);
    // Row 1 shows both strides at work: 50 over 100 gives (25500 + 100) / 200 = 128, and the 0
    // over alpha 0 stays 0.
    EXPECT_EQ(pixels[1][3], 128);
    EXPECT_EQ(pixels[1][7], 0);
    EXPECT_EQ(pixels[0][2], 30);
    EXPECT_EQ(pixels[0][4], 40);
}

TEST_F(BlendMatteExamples, EveryRoutineEntersTheHostFirst)
{
    // The core table is shared by the whole process, so the entry replaced here is saved and put
    // back.
    ProcPtr* core = TableOf(kCore);
    ProcPtr saved = core[kCoreEnterRoutine];
    static int entries;
    // The counter is static because a lambda that becomes a plain function pointer can't capture.
    // It is reset here since a static keeps its value if the test runs again.
    entries = 0;
    core[kCoreEnterRoutine] = AsProc(+[] { ++entries; });
    uint8_t b = 0;
    uint16_t w = 0;
    float f = 0;
    // Every call below has a zero or negative count, so the entry hook must run even when there
    // are no pixels to process. One variable can therefore stand for all the planes.
    for (const Case8& k : kCases8)
        BlendMatteSlot<Matte8Fn>(k.slot)(&b, &b, &b, 0, 0, 1, 1, 1);
    for (const Case16& k : kCases16)
        BlendMatteSlot<Matte16Fn>(k.slot)(&w, &w, &w, -1, 1, 2, 2, 2);
    for (const Case32& k : kCases32)
        BlendMatteSlot<Matte32fFn>(k.slot)(&f, &f, &f, 1, 0, 4, 4, 4);
    Routine(kRemoveBlackMatteInPlace8Slot)(&b, &b, 0, 0, 1, 1);
    for (int s : {kRemoveBlackMatteStepped8, kRemoveGreyMatteStepped8, kRemoveWhiteMatteStepped8})
        BlendMatteSlot<MatteStepped8Fn>(s)(&b, &b, 0, 0, 1, 1, 1, 1);
    // Restored before the check, so later tests get the real routine whatever the count turns out
    // to be.
    core[kCoreEnterRoutine] = saved;
    // Six cases at each of three depths make 18, plus one in-place and three stepped routines.
    // Adding a case to any table changes this total.
    EXPECT_EQ(entries, 22);
}

}  // namespace
