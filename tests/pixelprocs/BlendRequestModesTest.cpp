/*
 * Checks the pixel blend routines by calling them through their table slots and comparing the
 * pixels they write with slower reference formulas. The integer modes share one parameterized
 * suite, which feeds each mode random planes, boundary values and requests that must be refused. A
 * second suite pins hand-computed samples and covers the float modes, the table-driven and scaled
 * blends, and a few routines called directly with plain arguments. A typical test fills a job,
 * computes the expected plane, makes the call and then compares. Both suites initialize the slot
 * tables once before their tests, and tests that use the spy clear its shared hit list before the
 * call they observe.
 */
#include "BlendRequestRefs.h"
#include "BlendRequestTestUtil.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendDodgeBurn.h"
#include "pixelprocs/blnd/BlendInterpolated.h"
#include "pixelprocs/blnd/BlendLinear.h"
#include "pixelprocs/blnd/BlendMixMinMax.h"
#include "pixelprocs/blnd/BlendTableScaled.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::blnd;
using namespace pixelprocs::test;

namespace {

// Takes an untyped pointer so that one helper serves the integer, 8-bit and float request structs.
// The cast does not convert anything, so the struct passed must be the one the slot expects. The
// slot is looked up anew on each call.
void BlendRequestModesCall(int slot, const void* request)
{
    SlotAs<RequestFn>(TableOf(kBlnd), slot)(static_cast<const BlendRequest*>(request));
}

std::vector<RequestMode> AllModes()
{
    std::vector<RequestMode> all = InterpolatedModes();
    for (auto& m : DivideModes())
        all.push_back(m);
    for (auto& m : LinearModes())
        all.push_back(m);
    return all;
}

// Runs one mode over a job of its sample type and compares with the reference.
template <class T, class M>
::testing::AssertionResult RunMode(const RequestMode& mode, Job<T, M>& job, int opacity, int64_t constant)
{
    // The weight scale follows the mask type: 16-bit masks count up to 32768, while 8-bit masks
    // count up to 255 even when the samples are 16-bit.
    auto weight = [&](M m) { return mode.form == Form::W16 ? RefWeight16(m, opacity) : RefWeight8(m, opacity); };
    const M full = M(mode.form == Form::W16 ? 32768 : 255);
    // The expectation is built before the call, while the destination still holds its old samples,
    // because the blend writes its result over them.
    auto want =
        job.Expected(T(constant), full, weight, [&mode](int64_t s, int64_t d, int64_t w) { return mode.ref(s, d, w); });
    BlendRequestModesCall(mode.slot, job.Pointer());
    return job.Matches(want);
}

// Tries each combination of geometry, opacity, step and source kind with its own seed, so the data
// differ between jobs but repeat from run to run. The first mismatch ends the function, and the
// message names the combination.
template <class T, class M>
void RandomPlanes(const RequestMode& mode)
{
    uint32_t seed = 100;
    for (const Geometry& g : AwkwardGeometries()) {
        if (g.cols > 100)
            continue;  // long rows add nothing to a per-sample rule; the sweep runs every value
        for (int opacity : {255, 128, 3})
            for (int step : {1, 2})
                for (bool src : {true, false}) {
                    Job<T, M> job(g, seed++, src, true, uint32_t(opacity), step);
                    const int64_t constant = sizeof(T) == 1 ? 77 : 12345;
                    // The high half is filled with junk while the reference uses just 77 or 12345,
                    // so a routine that reads more of the constant than its sample width fails
                    // here.
                    job.Fields().constant = uint32_t(constant) | 0xabcd0000u;
                    ASSERT_TRUE(RunMode(mode, job, opacity, constant))
                        << mode.name << " " << g << " opacity " << opacity << " step " << step << " src " << src;
                }
    }
}

class RequestModes : public ::testing::TestWithParam<RequestMode> {
protected:
    // GoogleTest runs this once before the first test of the suite, so the tables are set up
    // before a slot is looked up.
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

TEST_P(RequestModes, RandomPlanesWithStepsAndGuards)
{
    const RequestMode& mode = GetParam();
    // The request holds untyped sample pointers, so the sample and mask types chosen here must fit
    // the slot. With the wrong pair the routine would step through the planes at the wrong width.
    switch (mode.form) {
        case Form::B8: return RandomPlanes<uint8_t, uint8_t>(mode);
        case Form::W16M8: return RandomPlanes<uint16_t, uint8_t>(mode);
        default: return RandomPlanes<uint16_t, uint16_t>(mode);
    }
}

// Every pair of boundary samples under every boundary weight.
TEST_P(RequestModes, BoundarySamples)
{
    const RequestMode& mode = GetParam();
    if (mode.form == Form::B8)
        return;  // the sweep runs every 8-bit value
    const std::vector<int> values(std::begin(kBoundary16), std::end(kBoundary16));
    const int n = int(values.size());
    for (int opacity : {255, 128}) {
        // A row of n * n columns has room for each ordered pair of boundary values, and there are
        // n rows.
        const Geometry g{n, n * n, 1, false};
        auto run = [&](auto& job, const auto& masks) {
            std::vector<uint16_t> s, d;
            // Entry i takes source value i / n and destination value i % n, which gives each
            // ordered pair once. With n = 3, entry 5 pairs source value 1 with destination value
            // 2.
            for (int i = 0; i < n * n; ++i) {
                s.push_back(uint16_t(values[size_t(i / n)]));
                d.push_back(uint16_t(values[size_t(i % n)]));
            }
            job.src.Set(s);
            job.dst.Set(d);
            job.mask.Set(masks);
            // The constant of 0 plays no part here, since both jobs built below carry a source
            // plane.
            return RunMode(mode, job, opacity, 0);
        };
        if (mode.form == Form::W16) {
            Job<uint16_t, uint16_t> job(g, 1, true, true, uint32_t(opacity));
            std::vector<uint16_t> masks;
            for (int v : values)
                masks.push_back(uint16_t(v));
            ASSERT_TRUE(run(job, masks)) << mode.name << " opacity " << opacity;
        } else {
            Job<uint16_t, uint8_t> job(g, 1, true, true, uint32_t(opacity));
            std::vector<uint8_t> masks;
            for (int v : kMaskWeights8)
                masks.push_back(uint8_t(v));
            ASSERT_TRUE(run(job, masks)) << mode.name << " opacity " << opacity;
        }
    }
}

// Refused requests and neutral constants write nothing and enter no routine.
TEST_P(RequestModes, RefusalsAndNeutralConstant)
{
    const RequestMode& mode = GetParam();
    struct Spoil {
        const char* what;
        std::function<void(BlendRequest&)> apply;
    };
    // Each entry breaks one field of an otherwise valid request. The accepted version for these
    // modes is 2, so both neighbours are tried. The opacity 0x300 has a low byte of 0 and must
    // count as zero opacity although the whole field is nonzero.
    const Spoil spoils[] = {
        {"version 3", [](BlendRequest& r) { r.version = 3; }},
        {"version 1", [](BlendRequest& r) { r.version = 1; }},
        {"rows 0", [](BlendRequest& r) { r.rows = 0; }},
        {"cols 0", [](BlendRequest& r) { r.cols = 0; }},
        {"opacity 0", [](BlendRequest& r) { r.opacity = 0x300; }},
        {"no destination", [](BlendRequest& r) { r.dst = nullptr; }},
        {"negative rows", [](BlendRequest& r) { r.rows = -2; }},
    };
    // The spy lives only for this call, and the hit list is static, so it is cleared first to drop
    // hits from earlier calls. The list is returned by value, which lets the caller inspect it
    // after the spy is gone.
    auto check = [&](auto& job, const char* what) {
        SlotSpy core(kCore, {kCoreEnterRoutine});
        SlotSpy::hits().clear();
        BlendRequestModesCall(mode.slot, job.Pointer());
        EXPECT_TRUE(job.dst.Unchanged()) << mode.name << " " << what;
        return SlotSpy::hits();
    };
    for (const Spoil& k : spoils) {
        if (mode.form == Form::B8) {
            Job<uint8_t, uint8_t> job({2, 5, 1, false}, 3, true, true, 255);
            k.apply(job.Fields());
            const auto hits = check(job, k.what);
            // Negative rows must leave the destination alone, but whether the routine is entered
            // on the way is left open, so the hit list is not checked for that case.
            if (std::string(k.what) != "negative rows") {
                EXPECT_TRUE(hits.empty()) << mode.name << " " << k.what;
            }
        } else {
            // Modes with 16-bit samples and 8-bit masks get this 16-bit mask plane too. That is
            // acceptable because a refused request should never get as far as blending samples.
            Job<uint16_t, uint16_t, BlendRequest> job({2, 5, 1, false}, 3, true, true, 255);
            k.apply(job.Fields());
            const auto hits = check(job, k.what);
            if (std::string(k.what) != "negative rows") {
                EXPECT_TRUE(hits.empty()) << mode.name << " " << k.what;
            }
        }
    }
    // A negative value marks a mode that has no neutral constant. Zero cannot be the marker
    // because it is a possible constant.
    if (mode.neutral < 0)
        return;
    // The job has no source plane, so the constant is what gets blended. One 16-bit job serves the
    // 8-bit modes as well, since the call must return before it touches a sample.
    Job<uint16_t, uint16_t, BlendRequest> job({3, 6, 1, true}, 4, false, true, 200);
    job.Fields().constant = uint32_t(mode.neutral) | 0x70000u;  // only the low bits count
    const auto hits = check(job, "neutral constant");
    EXPECT_TRUE(hits.empty()) << mode.name << ": the neutral constant returns before entering";
}

// GoogleTest builds the test names from the mode names, so these must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, RequestModes, ::testing::ValuesIn(AllModes()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- worked values

class RequestExamples : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

// Blends a single pixel held in local variables and returns the destination. Row strides are 0
// because there is no second row, and the constant is 0 because a source is given. If the call
// writes nothing, the result is simply d.
template <class T, class M>
int64_t BlendRequestModesOneSample(int slot, int64_t s, int64_t d, int64_t m, int64_t o,
                                   const void* extension = nullptr)
{
    T src = T(s), dst = T(d);
    M mask = M(m);
    BlendRequest8 q{};
    q.request = {2,
                 1,
                 1,
                 &src,
                 0,
                 int32_t(sizeof(T)),
                 0,
                 &dst,
                 0,
                 int32_t(sizeof(T)),
                 &mask,
                 0,
                 int32_t(sizeof(M)),
                 uint32_t(o),
                 extension,
                 nullptr,
                 nullptr,
                 nullptr};
    BlendRequestModesCall(slot, &q);
    return dst;
}

TEST_F(RequestExamples, WorkedValues)
{
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendExclusion8, 255, 255, 255, 255)), 0);
    // Pins truncation: a full difference of 32768 at weight 1 of 255 is 128.5, and the expected
    // result is 128, not 129.
    EXPECT_EQ((BlendRequestModesOneSample<uint16_t, uint8_t>(kBlendExclusion16Mask8, 32768, 0, 1, 255)), 128);
    EXPECT_EQ((BlendRequestModesOneSample<uint16_t, uint16_t>(kBlendOverlay16, 0, 16384, 32768, 255)), 0);
    for (int m : {1, 128, 255})
        EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendOverlayInverted8, 128, 200, m, 255)), 200);
    // A destination of 0 stays 0 even under a full source, while a destination of 1 jumps to 255.
    // The burn pair below mirrors this at the top of the range, with 255 staying and 254 dropping
    // to 0.
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendColorDodge8, 255, 0, 255, 255)), 0);
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendColorDodge8, 255, 1, 255, 255)), 255);
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendColorBurn8, 0, 255, 255, 255)), 255);
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendColorBurn8, 0, 254, 255, 255)), 0);
    EXPECT_EQ((BlendRequestModesOneSample<uint16_t, uint16_t>(kBlendColorDodge16, 16384, 16384, 32768, 255)), 32768);
    // The two weights show a hard edge: at full weight a source of 0 takes 255 down to 0, yet one
    // step less weight leaves it at 255.
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendVividLight8, 0, 255, 255, 255)), 0);
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendVividLight8, 0, 255, 254, 255)), 255);
    // The sums sit on either side of the threshold: 128 + 128 = 256 gives 255, and 127 + 127 = 254
    // gives 0.
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendHardMix8, 128, 128, 255, 255)), 255);
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendHardMix8, 127, 127, 255, 255)), 0);
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendLinearDodge8, 255, 1, 255, 255)), 255);
    EXPECT_EQ((BlendRequestModesOneSample<uint16_t, uint8_t>(kBlendLinearBurn16Mask8, 0, 32768, 255, 255)), 0);
    // At full weight these follow d + 2 * s - 256, clamped: 0 + 510 - 256 = 254, then 100 + 510 -
    // 256 = 354 becomes 255, and 100 - 256 becomes 0. In the fourth case the formula's change is
    // zero, but rounding at partial weight costs one step, so 99 is expected.
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendLinearLight8, 255, 0, 255, 255)), 254);
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendLinearLight8, 255, 100, 255, 255)), 255);
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendLinearLight8, 0, 100, 255, 255)), 0);
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendLinearLight8, 128, 100, 100, 255)), 99);
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendCenteredAdd8, 0, 100, 255, 255)), 0);
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendPinLight8, 0, 200, 255, 255)), 0);
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendPinLight8, 255, 20, 255, 255)), 255);
    // The linear burn term is added to the destination: 200 + 100 - 255 = 45, and 100 + 45 = 145.
    EXPECT_EQ((BlendRequestModesOneSample<uint8_t, uint8_t>(kBlendAddLinearBurn8, 200, 100, 255, 255)), 145);
}

// A constant source of 255 is blended by the rule like any other constant.
TEST_F(RequestExamples, AddLinearBurnConstantOf255FollowsTheRule)
{
    uint8_t d[3] = {0, 100, 200};
    BlendRequest8 q{};
    // The null source selects the constant 255, and with a null mask the weight is the opacity,
    // 128. The burn term then equals d itself, so 100 gains 50 and becomes 150, while 200 gains
    // 100 and is clamped from 300 to 255.
    q.request = {2, 1, 3, nullptr, 0, 0, 255, d, 3, 1, nullptr, 0, 0, 128, nullptr, nullptr, nullptr, nullptr};
    BlendRequestModesCall(kBlendAddLinearBurn8, &q);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 100 + RefMul8(100, 128));
    EXPECT_EQ(d[2], std::min(255, 200 + RefMul8(200, 128)));
}

// ---- float modes

struct FloatMode {
    const char* name;
    int slot;
    // NaN is the marker because ordinary values such as 0 and 1 are real neutrals. It must be
    // tested with isnan, since NaN never compares equal, even to itself.
    float neutral;  // NaN: none
    std::function<float(float s, float d, float w)> ref;
};

// Works in double and rounds to float once at the end. Splitting it into float steps could change
// the last bit of the expected value.
float BlendRequestModesFLerp(float d, float f, float w)
{
    return float(double(d) + (double(f) - double(d)) * double(w));
}

const FloatMode kFloatModes[] = {
    {"Multiply32f", kBlendMultiply32f, std::nanf(""),
     [](float s, float d, float w) { return BlendRequestModesFLerp(d, FMul(s, d), w); }},
    {"Difference32f", kBlendDifference32f, 0.0f,
     [](float s, float d, float w) { return BlendRequestModesFLerp(d, std::fabs(FSub(s, d)), w); }},
    {"Lighten32f", kBlendLighten32f, std::nanf(""),
     [](float s, float d, float w) { return s > d ? BlendRequestModesFLerp(d, s, w) : d; }},
    {"Darken32f", kBlendDarken32f, std::nanf(""),
     [](float s, float d, float w) { return s < d ? BlendRequestModesFLerp(d, s, w) : d; }},
    {"Overlay32f", kBlendOverlay32f, std::nanf(""),
     [](float s, float d, float w) {
         // Both branches return d for a source of 0.5: with d = 0.75 the upper one gives 1 - 2 *
         // 0.25 * 0.5 = 0.75.
         const float f =
             d >= 0.5f ? FSub(1.0f, FMul(FMul(2.0f, FSub(1.0f, d)), FSub(1.0f, s))) : FMul(FMul(2.0f, s), d);
         return BlendRequestModesFLerp(d, f, w);
     }},
    {"OverlayInverted32f", kBlendOverlayInverted32f, std::nanf(""),
     [](float s, float d, float w) {
         // The source moves the result from hi at 0 to lo at 1. For d = 0.75, hi is 1 and lo is
         // 0.5, so a source of 0.5 lands on 0.75 and changes nothing.
         const float hi = std::min(FMul(2.0f, d), 1.0f), lo = std::max(FSub(FMul(2.0f, d), 1.0f), 0.0f);
         const float f = s <= 0.0f ? hi : s >= 1.0f ? lo : FAdd(hi, FMul(FSub(lo, hi), s));
         return BlendRequestModesFLerp(d, f, w);
     }},
    {"ColorDodge32f", kBlendColorDodge32f, 0.0f,
     [](float s, float d, float w) {
         // Here the weight scales the source inside the divisor instead of mixing the result with
         // d afterwards. The order of the tests matters: d <= 0 comes first so that black stays
         // black, and d >= q then catches a zero or negative q before the division. With s = 0.5,
         // w = 1 and d = 0.25, q is 0.5 and the result 0.5.
         const float q = float(1.0 - double(w) * s);
         if (d <= 0.0f)
             return 0.0f;
         if (d >= q)
             return 1.0f;
         return std::min(std::max(float(double(d) / q), 0.0f), 1.0f);
     }},
    {"ColorBurn32f", kBlendColorBurn32f, 1.0f,
     [](float s, float d, float w) {
         // The dodge rule applied to the inverted destination, with the inverted source in the
         // divisor. For s = 0.5, w = 1 and d = 0.75, q is 0.5 and x is 0.25, so y is 0.5 and the
         // result is 0.5.
         const float q = float(1.0 - double(w) * (1.0 - double(s))), x = FSub(1.0f, d);
         const float y = x <= 0.0f ? 0.0f : x >= q ? 1.0f : float(double(x) / q);
         return std::min(std::max(FSub(1.0f, y), 0.0f), 1.0f);
     }},
    {"LinearDodge32f", kBlendLinearDodge32f, 0.0f, [](float s, float d, float w) { return FAdd(d, FMul(w, s)); }},
    {"LinearBurn32f", kBlendLinearBurn32f, 1.0f,
     [](float s, float d, float w) {
         // The result stops at 0 but has no upper clamp. A source of 1 makes t zero, which is why
         // 1 is the neutral constant.
         const float t = float(double(w) * (1.0 - double(s)));
         return t >= d ? 0.0f : FSub(d, t);
     }},
};

TEST_F(RequestExamples, FloatModesAgainstTheirRules)
{
    uint32_t seed = 500;
    for (const FloatMode& k : kFloatModes)
        for (const Geometry& g : AwkwardGeometries())
            for (int opacity : {255, 77})
                for (int step : {2, 3}) {
                    Job<float, float, BlendRequest32f> job(g, seed++, true, true, uint32_t(opacity), step);
                    job.src.at(0, 0) = 2.0f;  // outside 0..1 passes through unclamped modes
                    // The weight uses the float reciprocal of 255 widened to double, not the exact
                    // quotient. At opacity 255 and mask 1 the product still rounds to exactly
                    // 1.0f.
                    auto want = job.Expected(
                        0.0f, 1.0f,
                        [opacity](float m) { return float(double(opacity) * double(m) * double(1.0f / 255.0f)); },
                        k.ref);
                    BlendRequestModesCall(k.slot, job.Pointer());
                    ASSERT_TRUE(job.Matches(want)) << k.name << " " << g << " step " << step;
                }
    float s = 2.0f, d = 2.0f, m = 1.0f;
    // Float requests carry version 3. With s = d = 2 the product 4 must be stored unclamped, and
    // the mask-free addition below must likewise give 1.75.
    BlendRequest32f q{3, 1, 1, &s, 4, 4, 0.0f, &d, 4, 4, nullptr, &m, 4, 4, 255};
    BlendRequestModesCall(kBlendMultiply32f, &q);
    EXPECT_EQ(d, 4.0f);
    float s2 = 1.0f, d2 = 0.75f;
    BlendRequest32f q2{3, 1, 1, &s2, 4, 4, 0.0f, &d2, 4, 4, nullptr, nullptr, 0, 0, 255};
    BlendRequestModesCall(kBlendLinearDodge32f, &q2);
    EXPECT_EQ(d2, 1.75f);
}

TEST_F(RequestExamples, FloatNeutralsAndRefusals)
{
    for (const FloatMode& k : kFloatModes) {
        if (std::isnan(k.neutral))
            continue;
        Job<float, float, BlendRequest32f> job({2, 5, 1, false}, 3, false, true, 200);
        job.request.constant = k.neutral;
        BlendRequestModesCall(k.slot, job.Pointer());
        EXPECT_TRUE(job.dst.Unchanged()) << k.name;
    }
    for (const FloatMode& k : kFloatModes) {
        Job<float, float, BlendRequest32f> job({2, 5, 1, false}, 3, true, true, 200);
        // Version 2 is right for the integer modes but must be refused by the float ones.
        job.request.version = 2;
        BlendRequestModesCall(k.slot, job.Pointer());
        EXPECT_TRUE(job.dst.Unchanged()) << k.name;
    }
}

// A NaN mask sample gives a NaN weight, which is not zero: the sample is
// blended, and nothing turns the NaN into an integer.
TEST_F(RequestExamples, NanWeightIsNotSkipped)
{
    float s = 0.5f, d = 0.25f, m = std::nanf("");
    BlendRequest32f q{3, 1, 1, &s, 4, 4, 0.0f, &d, 4, 4, nullptr, &m, 4, 4, 255};
    BlendRequestModesCall(kBlendDifference32f, &q);
    EXPECT_TRUE(std::isnan(d));
}

// ---- tables and scaled add and subtract

TEST_F(RequestExamples, NormalLinearInAWorkingScale)
{
    // A square-law working scale and its inverse.
    std::vector<uint16_t> fwd(256), inv(4097);
    // The last entry is exactly 32768, and the largest product, 255 * 255 * 32768 = 2130739200,
    // still fits a 32-bit int.
    for (int i = 0; i < 256; ++i)
        fwd[size_t(i)] = uint16_t(i * i * 32768 / (255 * 255));
    for (int j = 0; j < 4097; ++j)
        inv[size_t(j)] = uint16_t(std::lround(std::sqrt(double(j * 8) / 32768.0) * 32768.0));
    // The inverse table has one entry per 8 working units, with rounded interpolation between
    // them. For v = 32768 the index is 4096, the last entry, and the remainder is 0, so the entry
    // after it is not read.
    auto inverse = [&](int64_t v) {
        const int64_t j = v >> 3, base = inv[size_t(j)];
        return (v & 7) ? base + (((inv[size_t(j + 1)] - base) * (v & 7) + 4) >> 3) : base;
    };
    Job<uint8_t, uint8_t> job({4, 33, 2, true}, 9, true, true, 180, 2);
    job.Fields().table17 = fwd.data();
    job.Fields().table18 = inv.data();
    auto want = job.Expected(
        0, 255, [](uint8_t m) { return RefWeight8(m, 180); },
        [&](int64_t s, int64_t d, int64_t w) -> int64_t {
            if (w == 255)
                return s;
            // Mixes in the working scale and converts back with rounding. When both samples are
            // 128, the forward value is 8256, the inverse gives 16448, and (16448 * 255 + 16384) /
            // 32768 floors to 128, so the round trip keeps the sample.
            const int64_t v = RefLerp16W8(fwd[size_t(d)], fwd[size_t(s)], w);
            return FloorDiv(inverse(v) * 255 + 16384, 32768);
        });
    BlendRequestModesCall(kBlendNormalLinear8, job.Pointer());
    EXPECT_TRUE(job.Matches(want));

    // 16-bit samples beyond full stay on the last forward entry.
    Job<uint16_t, uint16_t, BlendRequest> j16({3, 20, 1, false}, 4, true, true, 255);
    // For 16-bit samples the forward and inverse tables go into table16 and table17, one field
    // earlier than in the 8-bit job above.
    j16.Fields().table16 = fwd.data();
    j16.Fields().table17 = inv.data();
    j16.src.at(0, 0) = 65535;
    j16.dst.at(0, 1) = 40000;
    j16.src.Resnapshot();
    j16.dst.Resnapshot();
    auto forward16 = [&](int64_t x) -> int64_t {
        // Spreads 0..32768 over table positions 0..255 with 15 fraction bits. For x = 16384, p is
        // 4177920, which is index 127 and fraction 16384, halfway to entry 128. For x = 65535 the
        // index would be 509, so it is capped at 255, and the i < 255 test keeps entry 256 from
        // being read.
        const int64_t p = x * 255, i = std::min<int64_t>(p >> 15, 255), f = p & 32767, base = fwd[size_t(i)];
        return (f && i < 255) ? base + (((fwd[size_t(i + 1)] - base) * f + 16384) >> 15) : base;
    };
    auto want16 = j16.Expected(
        0, 32768, [](uint16_t m) { return RefWeight16(m, 255); },
        [&](int64_t s, int64_t d, int64_t w) -> int64_t {
            // At full weight the source is copied without passing through the tables, so a sample
            // above 32768 survives. Otherwise the mix is capped at 32768 to stay inside the
            // inverse table.
            if (w == 32768)
                return s;
            return inverse(std::min<int64_t>(RefLerp16(forward16(d), forward16(s), w), 32768));
        });
    BlendRequestModesCall(kBlendNormalLinear16, j16.Pointer());
    EXPECT_TRUE(j16.Matches(want16));
}

TEST_F(RequestExamples, NormalLinearWithoutTablesIsTheNormalBlend)
{
    struct Hand {
        int slot, to;
        bool eight;
    };
    for (const Hand& h : {Hand{kBlendNormalLinear8, 77, true}, Hand{kBlendNormalLinear16Mask8, 116, false},
                          Hand{kBlendNormalLinear16, 163, false}}) {
        Job<uint8_t, uint8_t> job({2, 3, 0, false}, 1, true, true, 100);
        std::vector<uint16_t> table(4097);
        // Just one of the two tables is supplied, which must count the same as having none.
        if (h.eight)
            job.Fields().table17 = table.data();  // the other table missing
        else
            job.Fields().table16 = table.data();
        SlotSpy spy(kBlnd, {h.to});
        SlotSpy core(kCore, {kCoreEnterRoutine});
        SlotSpy::hits().clear();
        BlendRequestModesCall(h.slot, job.Pointer());
        // Slot numbers from both spies land in one list, so this equality proves two things: the
        // request was forwarded once to the expected slot, and the core enter routine was not hit.
        EXPECT_EQ(SlotSpy::hits(), std::vector<int>{h.to}) << h.slot;
    }
}

TEST_F(RequestExamples, ScaledAddAndSubtract)
{
    ScaledAddSpec add{1000, 0, 0}, sub{2000, 128, 2};
    EXPECT_EQ((BlendRequestModesOneSample<uint16_t, uint16_t>(kBlendScaledAddSub16, 20000, 20000, 32768, 255, &add)),
              32768);
    // The difference 10000 * 1000 / 2000 is 5000, and the offset 128 becomes (128 * 257 + 1) / 2 =
    // 16448, which together make 21448.
    EXPECT_EQ((BlendRequestModesOneSample<uint16_t, uint16_t>(kBlendScaledAddSub16, 0, 10000, 32768, 255, &sub)),
              21448);
    EXPECT_EQ((BlendRequestModesOneSample<uint16_t, uint8_t>(kBlendScaledAddSub16Mask8, 32768, 0, 1, 255, &add)), 128);
    // The specs cover a unit scale, a negative scale, a scale that does not divide evenly, and the
    // largest int. With the last one the scaled sum truncates to 0, and the offset 255 alone
    // becomes 32768, so the blend value is full for each pixel.
    for (const ScaledAddSpec& spec : {ScaledAddSpec{1000, 0, 0}, ScaledAddSpec{-700, 200, 2}, ScaledAddSpec{333, 17, 2},
                                      ScaledAddSpec{2147483647, 255, 1}}) {
        auto value = [&spec](int64_t s, int64_t d) {
            const int64_t a = spec.operation == 2 ? d - s : s + d;
            return Clamp(a * 1000 / spec.scale + (spec.offset * 257 + 1) / 2, 0, 32768);
        };
        Job<uint16_t, uint16_t, BlendRequest> j16({5, 21, 2, true}, 3, true, true, 200, 2);
        j16.Fields().extension = &spec;
        auto w16 = j16.Expected(
            0, 32768, [](uint16_t m) { return RefWeight16(m, 200); },
            [&](int64_t s, int64_t d, int64_t w) { return int64_t(RefLerp16(d, value(s, d), w)); });
        BlendRequestModesCall(kBlendScaledAddSub16, j16.Pointer());
        EXPECT_TRUE(j16.Matches(w16)) << spec.scale;
        Job<uint16_t, uint8_t, BlendRequest> jm({5, 21, 2, true}, 4, true, true, 200, 1);
        jm.Fields().extension = &spec;
        auto wm = jm.Expected(
            0, 255, [](uint8_t m) { return RefWeight8(m, 200); },
            [&](int64_t s, int64_t d, int64_t w) { return d + (value(s, d) - d) * w / 255; });
        BlendRequestModesCall(kBlendScaledAddSub16Mask8, jm.Pointer());
        EXPECT_TRUE(jm.Matches(wm)) << spec.scale;
    }
}

// A scale of 0 has no division to make: nothing is written.
TEST_F(RequestExamples, ZeroScaleWritesNothing)
{
    ScaledAddSpec zero{0, 10, 0};
    Job<uint16_t, uint16_t, BlendRequest> j16({3, 9, 1, false}, 3, true, true, 255);
    j16.Fields().extension = &zero;
    BlendRequestModesCall(kBlendScaledAddSub16, j16.Pointer());
    EXPECT_TRUE(j16.dst.Unchanged());
    Job<uint16_t, uint8_t, BlendRequest> jm({3, 9, 1, false}, 3, true, true, 255);
    jm.Fields().extension = &zero;
    BlendRequestModesCall(kBlendScaledAddSub16Mask8, jm.Pointer());
    EXPECT_TRUE(jm.dst.Unchanged());
    Job<float, float, BlendRequest32f> jf({3, 9, 1, false}, 3, true, true, 255);
    jf.request.extension = &zero;
    BlendRequestModesCall(kBlendScaledAddSub32f, jf.Pointer());
    EXPECT_TRUE(jf.dst.Unchanged());
}

TEST_F(RequestExamples, ScaledAddSubtractFloat)
{
    const ScaledAddSpec spec{500, 0x1140, 2};  // the offset's low byte counts
    Job<float, float, BlendRequest32f> job({4, 13, 1, true}, 6, true, true, 255, 2);
    job.request.extension = &spec;
    // The factor k is 2 and the offset 64 / 255 is about 0.251. For d = 0.5 and s = 0.25 the value
    // is 0.25 * 2 + 0.251 = 0.751. It is clamped to 0..1 before the weight is applied.
    const float k = float(1000.0 / 500), o = FMul(float(0x40), float(1.0 / 255.0));
    auto want = job.Expected(
        0.0f, 1.0f, [](float m) { return float(255.0 * double(m) * double(1.0f / 255.0f)); },
        [&](float s, float d, float w) {
            float f = float(double(FSub(d, s)) * k + o);
            f = f < 0.0f ? 0.0f : std::min(f, 1.0f);
            return BlendRequestModesFLerp(d, f, w);
        });
    BlendRequestModesCall(kBlendScaledAddSub32f, job.Pointer());
    EXPECT_TRUE(job.Matches(want));
}

// ---- mix by inverse mask, soft minimum, maximum with ratios

TEST_F(RequestExamples, MixByInverseMaskAndSoftMinimum)
{
    Plane<uint16_t> src({4, 40, 3, true}, 1), dst({4, 40, 3, true}, 2);
    Plane<uint8_t> mask({4, 40, 3, true}, 3);
    // The routine overwrites dst, so the expected values need this copy of the old samples.
    Plane<uint16_t> before = dst;
    Routine(kMixByInverseMask16Slot)(src.data(), dst.data(), mask.data(), 4, 40, src.stride(), dst.stride(),
                                     mask.stride());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 40; ++c) {
            const int64_t s = src.at(r, c), d = before.at(r, c), m = mask.at(r, c);
            int64_t want = d;
            if (m == 0)
                want = s;
            else if (m != 255)
                want = s > d ? d + RefW8(s - d, 255 - m) : s + RefW8(d - s, m);
            ASSERT_EQ(dst.at(r, c), want) << r << "," << c;
        }
    EXPECT_TRUE(dst.GuardsIntact());
    uint16_t s1 = 1000, d1 = 0;
    uint8_t m1 = 128;
    Routine(kMixByInverseMask16Slot)(&s1, &d1, &m1, 1, 1, 2, 2, 1);
    EXPECT_EQ(d1, 498);

    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            uint8_t x = uint8_t(a), y = uint8_t(b), out;
            Routine(kSoftMinimum8Slot)(&x, &y, &out, 1, 1, 1, 1, 1);
            const int p = RefMul8(a, b);
            // Lowers the smaller input by the weighted gap between the two. For 64 and 192 the
            // product p is 48, and 64 - RefMul8(128, 16) = 64 - 8 = 56. The result must never fall
            // below p.
            const int want = a <= b ? a - RefMul8(b - a, a - p) : b - RefMul8(a - b, b - p);
            ASSERT_EQ(out, want) << a << "," << b;
            ASSERT_GE(out, p);
        }
    uint8_t a = 64, b = 192, out;
    Routine(kSoftMinimum8Slot)(&a, &b, &out, 1, 1, 1, 1, 1);
    EXPECT_EQ(out, 56);
}

TEST_F(RequestExamples, MaxWithRatios)
{
    uint8_t a[3] = {100, 200, 50}, b[3] = {200, 100, 50}, ra[3], rb[3];
    int32_t fa = 0, fb = 0;
    // The larger sample is written back into a, and each ratio output holds its input's share of
    // that maximum: 100 of 200 gives 128, and 200 of 200 gives 255. The flag of the input that
    // fell below the maximum is set.
    Routine(kMaxWithRatios8Slot)(a, b, ra, rb, 1, 1, 3, 3, 3, &fa, &fb);
    EXPECT_EQ(a[0], 200);
    EXPECT_EQ(ra[0], 128);
    EXPECT_EQ(rb[0], 255);
    EXPECT_EQ(fa, 1);
    EXPECT_EQ(fb, 0);
    // Starts at the second element and covers two columns: the larger a, then a tie. In the tie
    // both ratios are 255.
    Routine(kMaxWithRatios8Slot)(a + 1, b + 1, ra + 1, rb + 1, 1, 2, 3, 3, 3, &fa, &fb);
    EXPECT_EQ(ra[1], 255);
    EXPECT_EQ(rb[1], 128);
    EXPECT_EQ(fb, 1);
    EXPECT_EQ(ra[2], 255);
    EXPECT_EQ(rb[2], 255);
    uint16_t a16 = 16384, b16 = 0, r1, r2;
    int32_t ga = 0, gb = 0;
    // An input of 0 beside a nonzero maximum gets ratio 0 and sets its own flag, while the other
    // flag stays clear.
    Routine(kMaxWithRatios16Slot)(&a16, &b16, &r1, &r2, 1, 1, 2, 2, 2, &ga, &gb);
    EXPECT_EQ(r2, 0);
    EXPECT_EQ(gb, 1);
    EXPECT_EQ(ga, 0);
}

}  // namespace
