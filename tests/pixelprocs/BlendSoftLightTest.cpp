/*
 * Checks the soft-light blend routines against references computed from the blending formula.
 * Lift8 and Lift16 supply the brightening term, BlendSoftLightRef8 turns it into a wanted sample,
 * and the tests compare that with what the slots write: single samples first, then byte pairs at
 * four weights, constants, the dispatcher's choice of loop, and finally the stepped and 16-bit
 * loops. Routines are reached through the slot tables, so InitBottleneckTables must run before the
 * first lookup, which the fixture does once for the suite.
 */
#include "BlendRequestTestUtil.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendMultiplyScreen.h"
#include "pixelprocs/blnd/BlendSoftLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::blnd;
using namespace pixelprocs::test;

namespace {

void BlendSoftLightCall(int slot, const void* request)
{
    SlotAs<RequestFn>(TableOf(kBlnd), slot)(static_cast<const BlendRequest*>(request));
}

// The soft-light lift and lowering term from the function itself.
int Lift8(int d)
{
    const double x = d / 255.0;
    // The cubic and the square root meet at x = 0.25, where both give 0.5, so the lift has no jump
    // there. It is also largest there: 0.25 * 255 = 63.75, which rounds to 64.
    const double f = x <= 0.25 ? ((16 * x - 12) * x + 4) * x : std::sqrt(x);
    return int(std::floor((f - x) * 255 + 0.5));
}
int BlendSoftLightRef8(int s, int d, int w)
{
    // Sources from 128 up brighten, lower ones darken. At 128 the factor 2 * s - 256 is 0 and d
    // stays. Each product is rounded on its own before the next one, and merging them would change
    // some results by one.
    if (s >= 128)
        return d + RefMul8(RefMul8(Lift8(d), 2 * s - 256), w);
    return d - RefMul8(RefMul8(255 - 2 * s, RefMul8(d, 255 - d)), w);
}
int Lift16(int x)
{
    const double f = x / 32768.0;
    // Here 32768 stands for 1.0, so 8192 is the quarter where the cubic hands over to the root.
    // The lift is not negative between 0 and 32768, which lets the int cast after adding 0.5 round
    // to nearest.
    const double d = x <= 8192 ? ((16 * f - 12) * f + 4) * f : std::sqrt(f);
    return int((d - f) * 32768 + 0.5);
}

class SoftLight : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

TEST_F(SoftLight, PlainWorkedValues)
{
    struct Row {
        int s, d, want;
    };
    // For 200 over 100 the lift is 60 and the factor 2 * 200 - 256 = 144; 60 * 144 / 255 rounds to
    // 34, giving 134. For 50 over 100 the term is 100 * 155 / 255 = 61, scaled by 155 / 255 to 37,
    // giving 63.
    for (const Row& k : {Row{255, 64, 128}, Row{0, 128, 64}, Row{200, 100, 134}, Row{50, 100, 63}}) {
        uint8_t s = uint8_t(k.s), d = uint8_t(k.d);
        Routine(kSoftLight8Slot)(&s, &d, 1, 1, 1, 1);
        EXPECT_EQ(d, k.want) << k.s << " over " << k.d;
    }
}

TEST_F(SoftLight, EveryPairAndWeightAgainstTheFunction)
{
    // The pairs form a 256 by 256 plane: the row number is the source value and the column number
    // the destination value.
    std::vector<uint8_t> src(65536), dst(65536);
    for (int i = 0; i < 65536; ++i) {
        src[size_t(i)] = uint8_t(i >> 8);
        dst[size_t(i)] = uint8_t(i);
    }
    for (int w : {1, 77, 128, 255}) {
        // The routine writes in place, so each weight needs a fresh copy of the destination.
        std::vector<uint8_t> d = dst;
        Routine(kSoftLightByOpacity8Slot)(src.data(), d.data(), 256, 256, 256, 256, uint8_t(w));
        for (int i = 0; i < 65536; ++i)
            ASSERT_EQ(d[size_t(i)], BlendSoftLightRef8(src[size_t(i)], dst[size_t(i)], w)) << i << " w " << w;
    }
    std::vector<uint8_t> d = dst;
    Routine(kSoftLight8Slot)(src.data(), d.data(), 256, 256, 256, 256);
    for (int i = 0; i < 65536; ++i) {
        const int s = src[size_t(i)], x = dst[size_t(i)];
        // Same rule without the weight step. Multiplying by 255 in RefMul8 returns the other
        // factor, so this equals the reference at weight 255.
        const int want = s >= 128 ? x + RefMul8(Lift8(x), 2 * s - 256) : x - RefMul8(255 - 2 * s, RefMul8(x, 255 - x));
        ASSERT_EQ(d[size_t(i)], want) << i;
    }
}

TEST_F(SoftLight, ConstantOfTheMiddleChangesNothing)
{
    Plane<uint8_t> dst({3, 20, 1, false}, 4), mask({3, 20, 1, false}, 5);
    Routine(kSoftLightByConstant8Slot)(128, dst.data(), mask.data(), 3, 20, dst.stride(), mask.stride());
    EXPECT_TRUE(dst.Unchanged());
    // 0 and 60 take the darkening branch, 200 and 255 the brightening one.
    for (int v : {0, 60, 200, 255}) {
        Plane<uint8_t> d2({3, 20, 1, true}, 6), m2({3, 20, 1, true}, 7);
        ZeroSomeMask(m2);
        // The wanted value depends on the old destination, so it is saved before the call
        // overwrites it.
        Plane<uint8_t> before = d2;
        Routine(kSoftLightByConstant8Slot)(v, d2.data(), m2.data(), 3, 20, d2.stride(), m2.stride());
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 20; ++c)
                ASSERT_EQ(d2.at(r, c), BlendSoftLightRef8(v, before.at(r, c), m2.at(r, c))) << v;
        EXPECT_TRUE(d2.GuardsIntact());
    }
}

TEST_F(SoftLight, DispatcherCases)
{
    struct Want {
        bool src, mask;
        int opacity, step;
        int slot;
    };
    // With a source, the three plain loops cover full opacity, opacity alone and mask alone. Mask
    // and partial opacity together, or a step of 2, fall to the general loop. Without a source,
    // only a mask at full opacity and step 1 reaches the constant routine.
    const Want wants[] = {
        {false, true, 255, 1, kSoftLightByConstant8},    {false, true, 200, 1, kBlendSoftLightGeneral8},
        {false, false, 255, 1, kBlendSoftLightGeneral8}, {true, false, 255, 1, kSoftLight8},
        {true, false, 200, 1, kSoftLightByOpacity8},     {true, true, 255, 1, kSoftLightByMask8},
        {true, true, 200, 1, kBlendSoftLightGeneral8},   {true, false, 255, 2, kBlendSoftLightGeneral8},
    };
    for (const Want& k : wants) {
        Job<uint8_t, uint8_t> job({2, 3, 0, false}, 1, k.src, k.mask, uint32_t(k.opacity), k.step);
        job.Fields().constant = 30;
        std::vector<int> spied;
        // The dispatcher's own slot is left out of the spied ones, so its real code runs and the
        // slot it picks is recorded.
        for (int s = 1; s <= 160; ++s)
            if (s != kBlendSoftLight8)
                spied.push_back(s);
        SlotSpy spy(kBlnd, spied);
        // The hit list is static and shared between cases, so earlier hits must be cleared before
        // the call.
        SlotSpy::hits().clear();
        BlendSoftLightCall(kBlendSoftLight8, job.Pointer());
        EXPECT_EQ(SlotSpy::hits(), std::vector<int>{k.slot}) << k.src << k.mask << k.opacity << k.step;
    }
    // The spies went out of scope with the loop, so this call runs the real blend. The constant
    // 128 gives a factor of 0, which must hold at partial opacity too.
    Job<uint8_t, uint8_t> job({2, 3, 0, false}, 1, false, true, 100, 2);
    job.Fields().constant = 128;
    BlendSoftLightCall(kBlendSoftLight8, job.Pointer());
    EXPECT_TRUE(job.dst.Unchanged());
}

TEST_F(SoftLight, GeneralAnd16BitLoops)
{
    uint32_t seed = 70;
    for (const Geometry& g : AwkwardGeometries())
        for (int opacity : {255, 100}) {
            Job<uint8_t, uint8_t> j8(g, seed++, true, true, uint32_t(opacity), 2);
            auto w8 = j8.Expected(
                0, 255, [opacity](uint8_t m) { return RefWeight8(m, opacity); }, BlendSoftLightRef8);
            BlendSoftLightCall(kBlendSoftLightGeneral8, j8.Pointer());
            ASSERT_TRUE(j8.Matches(w8)) << g;

            Job<uint16_t, uint8_t, BlendRequest> jm(g, seed++, true, true, uint32_t(opacity), 2);
            auto wm = jm.Expected(
                0, 255, [opacity](uint8_t m) { return RefWeight8(m, opacity); },
                [](int s, int d, int w) {
                    // The mask has 8 bits while the samples have 16, so the last step divides by
                    // 255. Adding 127 first rounds to nearest: 1000 at weight 128 gives 128127 /
                    // 255 = 502.
                    if (s > 16384)
                        return d + (RefMul16(2 * s - 32768, Lift16(d)) * w + 127) / 255;
                    const int t = RefMul16(32768 - d, d), x = std::min(2 * s, 32768);
                    return d - (RefMul16(32768 - x, t) * w + 127) / 255;
                });
            BlendSoftLightCall(kBlendSoftLight16Mask8, jm.Pointer());
            ASSERT_TRUE(jm.Matches(wm)) << g;

            Job<uint16_t, uint16_t, BlendRequest> j16(g, seed++, true, true, uint32_t(opacity), 1);
            auto w16 = j16.Expected(
                0, 32768, [opacity](uint16_t m) { return RefWeight16(m, opacity); },
                [](int s, int d, int w) {
                    // With a 16-bit mask the weight is in units of 1 / 32768, so RefMul16 serves
                    // for the last step as well. At s = 16384 the other branch has the factor
                    // 32768 - 2 * s = 0, so the two branches agree at the border.
                    if (s > 16384)
                        return d + RefMul16(RefMul16(2 * s - 32768, Lift16(d)), w);
                    return d - RefMul16(RefMul16(32768 - 2 * s, RefMul16(32768 - d, d)), w);
                });
            BlendSoftLightCall(kBlendSoftLight16, j16.Pointer());
            ASSERT_TRUE(j16.Matches(w16)) << g;
        }
    // A source of the middle leaves every sample.
    Job<uint16_t, uint16_t, BlendRequest> mid({3, 9, 1, false}, 3, false, true, 255);
    mid.Fields().constant = 16384;
    BlendSoftLightCall(kBlendSoftLight16, mid.Pointer());
    EXPECT_TRUE(mid.dst.Unchanged());
}

}  // namespace
