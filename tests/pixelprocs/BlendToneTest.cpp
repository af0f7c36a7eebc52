/*
 * Checks the tone routines, which lighten, darken or shift samples by an amount. The lookup tables
 * are compared with their formulas first, because the ratio references later read RatioTable
 * themselves and so are only as good as that check. The plain routines follow, then the
 * record-driven dispatchers and general loops, which reuse the rules of kAmountCases through
 * kToneDispatch. The last tests cover requests rebuilt for another blend, the 16-bit loops and the
 * push of a sample pair. InitBottleneckTables runs once before them, since slots are looked up in
 * the tables it sets up.
 */
#include "BlendRequestTestUtil.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendRecord8.h"
#include "pixelprocs/blnd/BlendTone.h"
#include "pixelprocs/blnd/BlendTonePush.h"
#include "pixelprocs/blnd/BlendToneTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::blnd;
using namespace pixelprocs::test;

namespace {

template <class Fn>
Fn BlendToneSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kBlnd), slot);
}

class Tone : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

// ---- tables against their formulas

double SoftD(double x)
{
    // Both branches give 0.5 at x = 0.25, so the curve is continuous where it switches.
    return x <= 0.25 ? ((16 * x - 12) * x + 4) * x : std::sqrt(x);
}

TEST_F(Tone, RatioTableFollowsItsFormulaAndListedEntries)
{
    const uint16_t* t = RatioTable();
    // Entries are gains with 32768 as 1.0. Entry 1 is 32768 * 510 / 509 = 32832.4, stored as
    // 32832.
    const int listed[][2] = {{0, 32768},   {1, 32832},   {2, 32897},   {16, 33829},  {32, 34962}, {64, 37470},
                             {128, 43748}, {192, 52552}, {224, 58432}, {254, 65279}, {255, 65535}};
    for (const auto& e : listed)
        EXPECT_EQ(t[e[0]], e[1]) << e[0];
    for (int i = 0; i < 256; ++i) {
        // Only entry 255 needs the cap: 510 / 255 is exactly 2, and 65536 does not fit in 16 bits.
        const double exact = std::min(65535.0, std::round(32768.0 * 510 / (510 - i)));
        // A difference of one is allowed because not each entry is the rounded quotient: for 254
        // the formula gives 65280, while the listed entry is 65279.
        EXPECT_LE(std::abs(t[i] - exact), 1.0) << i;
        // Neighbouring entries must rise strictly, so a larger amount gives a larger gain.
        if (i > 0) {
            EXPECT_GT(t[i], t[i - 1]) << i;
        }
    }
}

TEST_F(Tone, CurvesFollowTheirFormulas)
{
    const uint8_t* raise = RaiseCurve();
    const uint8_t* lower = LowerCurve();
    for (int i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        EXPECT_EQ(raise[i], int(std::floor((SoftD(x) - x) * 255 + 0.5))) << i;
        EXPECT_EQ(lower[i], RefMul8(i, 255 - i)) << i;
        // The curve peaks at a quarter of the range with 63.75, and values from 63.5 up round to
        // 64. That makes a plateau from 54 to 71 instead of a single top entry.
        EXPECT_EQ(raise[i] == 64, i >= 54 && i <= 71) << i;
    }
    EXPECT_EQ(raise[0], 0);
    EXPECT_EQ(raise[255], 0);
    EXPECT_EQ(lower[128], 64);
}

TEST_F(Tone, SoftLightDeltaOf16BitSamples)
{
    EXPECT_EQ(SoftLightDelta16(0), 0);
    // A quarter has the square root one half, so the delta is again a quarter, 8192. For 16384 it
    // is (0.70711 - 0.5) * 32768 = 6786.4, rounded to 6786.
    EXPECT_EQ(SoftLightDelta16(8192), 8192);
    EXPECT_EQ(SoftLightDelta16(16384), 6786);
    EXPECT_EQ(SoftLightDelta16(32768), 0);
}

// The gain of a weight between two table positions is interpolated; a weight
// above full stays on the last entry rather than reading past the table.
TEST_F(Tone, InterpolatedGainStaysInsideTheTable)
{
    const uint16_t* t = RatioTable();
    EXPECT_EQ(InterpolatedGain16(32768), 65535);
    EXPECT_EQ(InterpolatedGain16(0), 32768);
    // p = w * 255 half-way between entries 10 and 11.
    const int w = (10 * 32768 + 16384 + 254) / 255;
    const int64_t p = int64_t(w) * 255, f = p & 32767;
    EXPECT_EQ(InterpolatedGain16(w), t[10] + int(((t[11] - t[10]) * f + 16384) >> 15));
    // Without a limit, a weight of 65535 would give position 65535 * 255 >> 15 = 509, far beyond
    // the last entry, 255.
    for (int over : {32769, 40000, 65535})
        EXPECT_EQ(InterpolatedGain16(over), 65535) << over;
}

// ---- plain tone routines

struct AmountCase {
    const char* name;
    int slot;
    // Takes the old sample d and the amount a, 0 to 255, and returns the wanted sample.
    std::function<int(int d, int a)> ref;
};

// The order matters: kToneDispatch picks these rules by index. The ratio rules call RatioTable
// inside the lambda, so the table is read when a test runs and not during static initialization,
// before the tables are set up. The lowering ratio rule scales the distance from white and mirrors
// it back. The pull to the middle halves the distance in integers before applying the amount.
const AmountCase kAmountCases[] = {
    {"RaiseByRatio8", kRaiseByRatio8,
     [](int d, int a) { return std::min(255, int((int64_t(d) * RatioTable()[a]) >> 15)); }},
    {"LowerByRatio8", kLowerByRatio8,
     [](int d, int a) { return 255 - std::min(255, int((int64_t(255 - d) * RatioTable()[a]) >> 15)); }},
    {"RaiseByCurve8", kRaiseByCurve8, [](int d, int a) { return d + RefMul8(RaiseCurve()[d], a); }},
    {"LowerByCurve8", kLowerByCurve8, [](int d, int a) { return d - RefMul8(RefMul8(d, 255 - d), a); }},
    {"PullToMiddleByMask8", kPullToMiddleByMask8,
     [](int d, int a) { return d < 128 ? d + RefMul8((128 - d) / 2, a) : d - RefMul8((d - 128) / 2, a); }},
};

TEST_F(Tone, AmountRoutinesAgainstTheirRules)
{
    uint32_t seed = 3;
    for (const AmountCase& k : kAmountCases) {
        for (const Geometry& g : AwkwardGeometries()) {
            Plane<uint8_t> dst(g, seed++), amount(g, seed++);
            // Puts zeros at known places so the untouched-sample case is met in each geometry.
            ZeroSomeMask(amount);
            Plane<uint8_t> before = dst;
            BlendToneSlot<ToneByAmount8Fn>(k.slot)(dst.data(), amount.data(), g.rows, g.cols, dst.stride(),
                                                   amount.stride());
            for (int r = 0; r < g.rows; ++r)
                for (int c = 0; c < g.cols; ++c) {
                    const int a = amount.at(r, c), d = before.at(r, c);
                    // An amount of 0 must leave the sample exactly as it was, so that case
                    // bypasses the rule and compares with the old value.
                    ASSERT_EQ(dst.at(r, c), a == 0 ? d : k.ref(d, a)) << k.name << " " << g << " " << r << "," << c;
                }
            ASSERT_TRUE(dst.GuardsIntact()) << k.name;
        }
    }
}

TEST_F(Tone, WorkedValues)
{
    // Runs a routine on a plane of one sample and returns the result.
    auto one = [](int slot, int d, int a) {
        uint8_t x = uint8_t(d), m = uint8_t(a);
        BlendToneSlot<ToneByAmount8Fn>(slot)(&x, &m, 1, 1, 1, 1);
        return int(x);
    };
    // The top gain 65535 is just under 2, and the shift truncates: 100 * 65535 >> 15 is 199, not
    // 200. In the same way 127 gives 253 and 128 gives 255.
    EXPECT_EQ(one(kRaiseByRatio8, 100, 255), 199);
    EXPECT_EQ(one(kRaiseByRatio8, 127, 255), 253);
    EXPECT_EQ(one(kRaiseByRatio8, 128, 255), 255);
    EXPECT_EQ(one(kRaiseByRatio8, 77, 0), 77);
    // Both curves are 0 at these samples, so no amount can move them. For 254 the raise term is
    // about 0.4995, which still rounds down to 0.
    for (int a : {1, 128, 255}) {
        EXPECT_EQ(one(kLowerByCurve8, 0, a), 0);
        EXPECT_EQ(one(kLowerByCurve8, 255, a), 255);
        EXPECT_EQ(one(kRaiseByCurve8, 254, a), 254);
        EXPECT_EQ(one(kRaiseByCurve8, 255, a), 255);
    }
}

TEST_F(Tone, SaturationKeepsLuminosity)
{
    uint8_t r = 200, g = 100, b = 0, m = 255;
    Routine(kDesaturateByMask8Slot)(&r, &g, &b, &m, 1, 1, 1, 1);
    // With a full mask each sample ends half way to one common value, 120: 200 goes to 160, 100 to
    // 110 and 0 to 60.
    EXPECT_EQ(r, 160);
    EXPECT_EQ(g, 110);
    EXPECT_EQ(b, 60);
    // Three equal samples have no colour to strengthen, so they must come back unchanged.
    uint8_t gr = 90, gg = 90, gb = 90;
    Routine(kSaturateByMask8Slot)(&gr, &gg, &gb, &m, 1, 1, 1, 1);
    EXPECT_EQ(gr, 90);
    EXPECT_EQ(gg, 90);
    EXPECT_EQ(gb, 90);
}

TEST_F(Tone, ThresholdsAndInvert)
{
    uint8_t src[4] = {0, 99, 100, 255}, dst[4];
    // A sample equal to the threshold counts as reached, so 100 turns white. The last argument
    // inverts the result when it is not zero; 7 is used to show that it need not be 1.
    Routine(kThreshold8Slot)(src, dst, 1, 4, 4, 4, 100, 0);
    EXPECT_EQ(std::vector<int>(dst, dst + 4), (std::vector<int>{0, 0, 255, 255}));
    Routine(kThreshold8Slot)(src, dst, 1, 4, 4, 4, 100, 7);
    EXPECT_EQ(std::vector<int>(dst, dst + 4), (std::vector<int>{255, 255, 0, 0}));
    // With a threshold of 0 even a black sample reaches it, so the whole row turns white.
    Routine(kThreshold8Slot)(src, dst, 1, 4, 4, 4, 0, 0);
    EXPECT_EQ(std::vector<int>(dst, dst + 4), (std::vector<int>{255, 255, 255, 255}));
    float fs[3] = {0.25f, 0.5f, std::nanf("")}, fd[3];
    // The steps are in bytes, 12 for three floats. NaN must count as below the threshold and give
    // 0.
    Routine(kThreshold32fSlot)(fs, fd, 1, 3, 12, 12, 0.5f, 0);
    EXPECT_EQ(fd[0], 0.0f);
    EXPECT_EQ(fd[1], 1.0f);
    EXPECT_EQ(fd[2], 0.0f);
}

TEST_F(Tone, DitherThresholdAgainstTheNoiseRule)
{
    Plane<uint8_t> p({6, 40, 3, true}, 5);
    Plane<uint8_t> before = p;
    const uint32_t seed = 12345;
    const int32_t offset = 7;
    Routine(kDitherThreshold8Slot)(p.data(), seed, offset, 6, 40, p.stride());
    for (int r = 0; r < 6; ++r) {
        // Unsigned arithmetic wraps by design. The row enters just like the seed, so row r with
        // seed s gets the same hash as row 0 with seed s + r.
        const uint32_t h = seed * 413293u + 12345u + uint32_t(r) * 413293u;
        for (int j = 0; j < 40; ++j) {
            // The mask keeps the index between 0 and 16383, and adding the offset to the column
            // shifts the noise sideways.
            const uint32_t k = ((((h >> 3) ^ uint32_t(j + offset)) * 20077u + 12345u) >> 3) & 16383u;
            const int v = before.at(r, j);
            // Black is tested first so that it stays black even where the noise value is 0, which
            // v >= noise would otherwise turn white.
            const int want = v == 0 ? 0 : (v >= DitherNoiseTable[k] ? 255 : 0);
            ASSERT_EQ(p.at(r, j), want) << r << "," << j;
        }
    }
    EXPECT_TRUE(p.GuardsIntact());
    // Huge and NaN floats neither overflow an integer nor change the rule.
    float f[4] = {std::nanf(""), 1e30f, -5.0f, 0.0f};
    // The samples that are not above zero, and the NaN, come back as they went in; only 1e30 is
    // replaced, by 1.
    Routine(kDitherThreshold32fSlot)(f, 1, 0, 1, 4, 16);
    EXPECT_TRUE(std::isnan(f[0]));
    EXPECT_EQ(f[1], 1.0f);
    EXPECT_EQ(f[2], -5.0f);
    EXPECT_EQ(f[3], 0.0f);
}

TEST_F(Tone, PosterizeAndTooFewLevels)
{
    uint16_t src[6] = {0, 1, 16383, 16384, 32767, 32768}, dst[6];
    Routine(kPosterize16Slot)(src, dst, 1, 6, 12, 12, 2);
    // With two levels the switch is at 16384: 2 * 16384 = 32768 keeps one whole step, while 2 *
    // 16383 = 32766 is masked to 0.
    EXPECT_EQ(std::vector<int>(dst, dst + 6), (std::vector<int>{0, 0, 0, 32768, 32768, 32768}));
    for (int levels : {3, 5, 255, 65535}) {
        Routine(kPosterize16Slot)(src, dst, 1, 6, 12, 12, uint16_t(levels));
        for (int i = 0; i < 6; ++i) {
            const int s = src[i];
            // The mask drops the fraction of levels * s / 32768, and dividing by levels - 1
            // spreads the steps over the full range. For 3 levels, 16384 gives 49152, masked to
            // 32768, halved to 16384. Full scale is kept apart because it would give 98304 / 2 =
            // 49152, above the range. The product fits 32 bits even at 65535 levels.
            const int want = (s == 0 || s == 32768) ? s : int(((uint32_t(levels) * s) & ~32767u) / (levels - 1));
            EXPECT_EQ(dst[i], want) << levels << " " << s;
        }
    }
    // No division to make: the destination stays as it was.
    for (int levels : {0, 1}) {
        // The value 9 marks the destination, so a write of even one sample shows.
        uint16_t keep[6] = {9, 9, 9, 9, 9, 9};
        Routine(kPosterize16Slot)(src, keep, 1, 6, 12, 12, uint16_t(levels));
        for (uint16_t v : keep)
            EXPECT_EQ(v, 9) << levels;
    }
}

TEST_F(Tone, ScaleThreeSamplesAndColorMatrix)
{
    // Two pixels of four samples each; the first of each four is left alone and the other three
    // are scaled. Halving 3 gives 1.5, which must round up to 2.
    uint16_t px[8] = {1, 32768, 16384, 100, 7, 2, 3, 4};
    Routine(kScaleThreeSamples16Slot)(px, 1, 2, 16, {32768, 16384, 0});
    EXPECT_EQ(std::vector<int>(px, px + 8), (std::vector<int>{1, 32768, 8192, 0, 7, 2, 2, 0}));
    const float m[9] = {1, 2, 3, 0, 1, 0, 0.5f, 0.25f, -1};
    float s0 = 0.1f, s1 = 0.2f, s2 = 0.3f, d0, d1, d2;
    Routine(kColorMatrix32fSlot)(&s0, &s1, &s2, &d0, &d1, &d2, 1, 1, 4, 4, m);
    // The sum is formed left to right with a rounding to float after each step. Another order, or
    // a fused multiply-add, could differ in the last bit, and the comparison is exact.
    EXPECT_EQ(d0, FAdd(FAdd(FMul(1, s0), FMul(2, s1)), FMul(3, s2)));
    EXPECT_EQ(d1, s1);
    EXPECT_EQ(d2, FAdd(FAdd(FMul(0.5f, s0), FMul(0.25f, s1)), FMul(-1, s2)));
}

// ---- record-driven tone routines

void BlendToneCall(int slot, const void* request)
{
    // The pointer is untyped so callers can hand over a BlendRequest8 as well as what a Job
    // returns; the slot is called with it as a BlendRequest.
    SlotAs<RequestFn>(TableOf(kBlnd), slot)(static_cast<const BlendRequest*>(request));
}

// Ties a dispatcher slot to the two slots it may choose between and to the rule that both follow.
struct ToneDispatch {
    const char* name;
    int dispatcher, plain, general;
    std::function<int(int d, int w)> ref;
};

// The rules are copied from kAmountCases during static initialization. This works because objects
// in one source file are initialized in the order of their definitions, so this array must stay
// below that one.
const ToneDispatch kToneDispatch[] = {
    {"RaiseByRatio", kBlendRaiseByRatio8, kRaiseByRatio8, kBlendRaiseByRatioGeneral8, kAmountCases[0].ref},
    {"LowerByRatio", kBlendLowerByRatio8, kLowerByRatio8, kBlendLowerByRatioGeneral8, kAmountCases[1].ref},
    {"RaiseByCurve", kBlendRaiseByCurve8, kRaiseByCurve8, kBlendRaiseByCurveGeneral8, kAmountCases[2].ref},
    {"LowerByCurve", kBlendLowerByCurve8, kLowerByCurve8, kBlendLowerByCurveGeneral8, kAmountCases[3].ref},
    {"PullToMiddle", kBlendPullToMiddle8, kPullToMiddleByMask8, kBlendPullToMiddleGeneral8, kAmountCases[4].ref},
};

// The plain routine takes full opacity through a mask on planes that step one
// byte and walk down; everything else runs the general loop.
TEST_F(Tone, DispatchersChooseByOpacityMaskAndSteps)
{
    for (const ToneDispatch& k : kToneDispatch)
        for (bool mask : {false, true})
            for (int opacity : {255, 254})
                for (int step : {1, 2})
                    for (bool upward : {false, true}) {
                        Job<uint8_t, uint8_t> job({3, 4, 1, upward}, 5, false, mask, uint32_t(opacity), step);
                        const bool plain = mask && opacity == 255 && step == 1 && !upward;
                        std::vector<int> spied;
                        for (int s = 1; s <= 160; ++s)
                            if (s != k.dispatcher)
                                spied.push_back(s);
                        SlotSpy spy(kBlnd, spied);
                        SlotSpy::hits().clear();
                        BlendToneCall(k.dispatcher, job.Pointer());
                        // Comparing with a list of one slot also fails when the dispatcher calls
                        // nothing or calls two routines.
                        EXPECT_EQ(SlotSpy::hits(), std::vector<int>{plain ? k.plain : k.general})
                            << k.name << " mask " << mask << " opacity " << opacity << " step " << step;
                    }
}

TEST_F(Tone, GeneralLoopsReadNoSourceAndFollowTheRule)
{
    uint32_t seed = 40;
    for (const ToneDispatch& k : kToneDispatch)
        for (const Geometry& g : AwkwardGeometries())
            for (int opacity : {255, 90}) {
                // The step of 2 rules out the plain routine, so calling the dispatcher leads to
                // the general loop.
                Job<uint8_t, uint8_t> job(g, seed++, false, true, uint32_t(opacity), 2);
                job.Fields().src = reinterpret_cast<const void*>(uintptr_t(16));  // never read
                auto want = job.Expected(
                    0, 255, [opacity](uint8_t m) { return RefWeight8(m, opacity); },
                    [&k](int, int d, int w) { return k.ref(d, w); });
                BlendToneCall(k.dispatcher, job.Pointer());
                ASSERT_TRUE(job.Matches(want)) << k.name << " " << g;
            }
}

TEST_F(Tone, RequestWorkedValues)
{
    // Builds a record for a single sample without a source, with mask m and opacity o, runs the
    // slot and returns the sample.
    auto one = [](int slot, int d, int m, int o) {
        uint8_t x = uint8_t(d), mm = uint8_t(m);
        BlendRequest8 q{};
        q.request = {2, 1, 1, nullptr, 0, 0, 0, &x, 1, 2, &mm, 1, 2, uint32_t(o), nullptr, nullptr, nullptr, nullptr};
        BlendToneCall(slot, &q);
        return int(x);
    };
    EXPECT_EQ(one(kBlendRaiseByRatioGeneral8, 100, 255, 255), 199);
    // The mirror of the raising case: 255 - 155 = 100 grows to 199, and 255 - 199 = 56.
    EXPECT_EQ(one(kBlendLowerByRatioGeneral8, 155, 255, 255), 56);
    EXPECT_EQ(one(kBlendLowerByRatioGeneral8, 127, 255, 255), 0);
    // Integer halving makes the ends differ: 0 moves by 128 / 2 = 64, while 255 moves by 127 / 2 =
    // 63 to 192.
    EXPECT_EQ(one(kBlendPullToMiddle8, 0, 255, 255), 64);
    EXPECT_EQ(one(kBlendPullToMiddle8, 255, 255, 255), 192);
    EXPECT_EQ(one(kBlendPullToMiddle8, 128, 255, 255), 128);
    EXPECT_EQ(one(kBlendRaiseByScreen8, 0, 255, 255), 128);
    EXPECT_EQ(one(kBlendRaiseByScreen8, 255, 255, 255), 255);
    // Black, middle and white are fixed points; samples between them move away from the middle, as
    // the next two checks show.
    for (int d : {0, 128, 255})
        EXPECT_EQ(one(kBlendPushFromMiddle8, d, 255, 255), d);
    EXPECT_GT(one(kBlendPushFromMiddle8, 200, 255, 255), 200);
    EXPECT_LT(one(kBlendPushFromMiddle8, 50, 255, 255), 50);
}

// Requests built on a private copy hand the copy on and leave the caller's.
TEST_F(Tone, BuiltRequestsLeaveTheCallersRecord)
{
    // The routine in slot builds a new request and passes it to the blend in to. When itself is
    // true the destination serves as its own source; otherwise the source is a constant, and only
    // then is constant compared.
    struct Built {
        int slot;
        int to;
        uint32_t constant;
        bool itself;
    };
    const Built built[] = {
        {kBlendRaiseByScreen8, kBlendScreen8, 128, false},
        {kBlendLowerByMultiply8, kBlendMultiply8, 127, false},
        {kBlendPushFromMiddle8, kBlendHardLight8, 5, true},
    };
    for (const Built& k : built) {
        Job<uint8_t, uint8_t> job({2, 3, 1, false}, 8, true, true, 200);
        job.Fields().constant = 5;
        job.request.spare = 77;
        const BlendRequest8 before = job.request;
        // The lambda must be captureless to become a plain function pointer, so it can only reach
        // the record through a static.
        static BlendRequest8 seen;
        ProcPtr* table = TableOf(kBlnd);
        // The real entry is saved and put back right after the call, because the table is shared
        // with the other tests.
        const ProcPtr saved = table[k.to];
        table[k.to] = AsProc(+[](const BlendRequest8* q) { seen = *q; });
        BlendToneCall(k.slot, job.Pointer());
        table[k.to] = saved;
        EXPECT_EQ(std::memcmp(&before, &job.request, sizeof before), 0) << k.slot;
        EXPECT_EQ(seen.spare, 77u) << "all 19 fields are copied";
        if (k.itself) {
            EXPECT_EQ(seen.request.src, job.Fields().dst);
            EXPECT_EQ(seen.request.srcRowStep, job.Fields().dstRowStep);
            EXPECT_EQ(seen.request.srcColStep, job.Fields().dstColStep);
        } else {
            EXPECT_EQ(seen.request.src, nullptr);
            EXPECT_EQ(seen.request.srcRowStep, 0);
            EXPECT_EQ(seen.request.srcColStep, 0);
            EXPECT_EQ(seen.request.constant, k.constant);
        }
    }
}

TEST_F(Tone, SixteenBitToneRoutines)
{
    struct Rule {
        const char* name;
        int slot;
        std::function<int(int d, int w)> ref;
    };
    auto gain = [](int w) {
        // Splits w * 255 into a table position and a 15-bit fraction. For w = 16384 that is
        // position 127 with fraction 16384, half way to entry 128. The position stops at 255, and
        // there or at fraction 0 no next entry is read.
        const int64_t p = int64_t(w) * 255, i = std::min<int64_t>(p >> 15, 255), f = p & 32767;
        const int g = RatioTable()[i];
        return (f == 0 || i == 255) ? g : g + int(((RatioTable()[i + 1] - g) * f + 16384) >> 15);
    };
    const Rule rules[] = {
        {"RaiseByRatio16", kBlendRaiseByRatio16,
         [&](int d, int w) { return int(std::min<int64_t>(32768, (int64_t(d) * gain(w)) >> 15)); }},
        {"LowerByRatio16", kBlendLowerByRatio16,
         [&](int d, int w) {
             // The cast makes the distance wrap as a 16-bit value when d is above 32768. For d =
             // 40000 it becomes 58304, and the result is then 0.
             const int64_t r = (int64_t(uint16_t(32768 - d)) * gain(w)) >> 15;
             return r >= 32768 ? 0 : int(32768 - r);
         }},
        {"RaiseByCurve16", kBlendRaiseByCurve16, [](int d, int w) { return d + RefMul16(SoftLightDelta16(d), w); }},
        {"LowerByCurve16", kBlendLowerByCurve16, [](int d, int w) { return d - RefMul16(RefMul16(32768 - d, d), w); }},
        {"PullToMiddle16", kBlendPullToMiddle16,
         [](int d, int w) { return d < 16384 ? d + RefMul16((16384 - d) / 2, w) : d - RefMul16((d - 16384) / 2, w); }},
    };
    uint32_t seed = 90;
    for (const Rule& k : rules)
        for (const Geometry& g : AwkwardGeometries())
            for (int opacity : {255, 77}) {
                Job<uint16_t, uint16_t> job(g, seed++, false, true, uint32_t(opacity), 2);
                // Mask samples above full must not run past the gain table.
                job.mask.at(0, 0) = 65535;
                auto want = job.Expected(
                    0, 32768, [opacity](uint16_t m) { return RefWeight16(m, opacity); },
                    [&k](int, int d, int w) { return k.ref(d, w); });
                BlendToneCall(k.slot, job.Pointer());
                ASSERT_TRUE(job.Matches(want)) << k.name << " " << g;
            }
}

// ---- pushing a pair away from the middle

TEST_F(Tone, PairPushKeepsDirection)
{
    struct Row {
        int a, b, m, wantA, wantB;
    };
    // In the first row the offsets from 128 are 72 and -68. Doubled they are 144 and -136, too far
    // for a byte, so both shrink by 127 / 144 to 127 and -120, giving 255 and 8. In the fourth row
    // the gain is 1 + 128 / 255, which takes 72 to 108 and -28 to -42 without hitting the limit.
    const Row rows[] = {
        {200, 60, 255, 255, 8},   {250, 128, 255, 255, 128}, {0, 255, 255, 0, 255},
        {200, 100, 128, 236, 86}, {77, 99, 0, 77, 99},
    };
    for (const Row& k : rows) {
        uint8_t a = uint8_t(k.a), b = uint8_t(k.b), m = uint8_t(k.m);
        Routine(kPushPairFromMiddle8Slot)(&a, &b, &m, 1, 1, 1, 1);
        EXPECT_EQ(a, k.wantA) << k.a << "," << k.b;
        EXPECT_EQ(b, k.wantB) << k.a << "," << k.b;
    }
    // A sample at 32768 comes back as 32767 even with a mask of 1, while its partner in the exact
    // middle has no offset to scale and stays.
    for (int m : {1, 100, 32768}) {
        uint16_t a = 32768, b = 16384, mm = uint16_t(m);
        Routine(kPushPairFromMiddle16Slot)(&a, &b, &mm, 1, 1, 2, 2);
        EXPECT_EQ(a, 32767) << m;
        EXPECT_EQ(b, 16384) << m;
    }
}

}  // namespace
