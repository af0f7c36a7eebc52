/*
 * Tests the 8-bit blend dispatchers, which look at a request's source, mask, opacity, constant and
 * layout and pass it to a specialised routine, a fill or copy, a general loop or nothing. A table
 * of modes pairs a dispatcher with its general loop, a reference formula and a rule predicting the
 * route. Parameterised tests put spies into the routine tables to compare the route taken with the
 * predicted one, then run the real routines and compare the pixels with the formula. The remaining
 * tests trace single values by hand. The tables have to be initialised before a slot is looked up,
 * which the fixtures do once per suite.
 */
#include "BlendRequestTestUtil.h"

#include "pixelprocs/Memo.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendArithmetic.h"
#include "pixelprocs/blnd/BlendLerp.h"
#include "pixelprocs/blnd/BlendMultiplyScreen.h"
#include "pixelprocs/blnd/BlendOverlay.h"
#include "pixelprocs/blnd/BlendRecord8.h"
#include "pixelprocs/blnd/BlendSoftLight.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::blnd;
using namespace pixelprocs::test;

namespace {

// Spies report hits in the memo table 1000 above the slot number, which keeps them apart from the
// blend slots 1 to 160 in the same list.
constexpr int kMemoFill = 1000 + memo::kFillRectStep8;
constexpr int kMemoCopy = 1000 + memo::kCopyRectStep8;

// Takes an untyped pointer so that larger records can be passed too. The cast reads the start of
// the record as a BlendRequest, so a wrapping record must hold its request first.
void BlendRecord8Call(int slot, const void* request)
{
    SlotAs<RequestFn>(TableOf(kBlnd), slot)(static_cast<const BlendRequest*>(request));
}

// What a request looks like to the case selection.
struct Shape {
    bool src;
    bool mask;
    int opacity;
    bool contiguous;
    int constant;
    // Source counts 4, mask 2 and partial opacity 1, so a masked source at opacity 200 is case 7
    // and an unmasked constant at full opacity is case 0.
    int Case() const { return (src ? 4 : 0) + (mask ? 2 : 0) + (opacity < 255 ? 1 : 0); }
};

using Route = std::function<std::vector<int>(const Shape&)>;

// One blend mode under test. The formula takes source or constant, destination and the combined
// weight of mask and opacity; the route gives the slots expected to be hit, an empty list meaning
// that the request is dropped.
struct BlendRecord8Mode {
    const char* name;
    int dispatcher;
    int general;
    std::function<int(int s, int d, int w)> ref;
    Route route;
};

// A table of routes by case number for contiguous requests; anything missing,
// and every request that is not contiguous, goes to the general loop.
std::vector<int> ByCase(const Shape& k, std::map<int, int> cases, int general)
{
    // The count comes first because indexing a map with a missing key would insert slot 0 and
    // return it as a route.
    if (k.contiguous && cases.count(k.Case()))
        return {cases[k.Case()]};
    return {general};
}

// Hard light, chosen by the source: from 128 up it screens with 2s - 256, below that it multiplies
// by 2s. For s = 200 the screen factor is 144; for s = 128 it is 0, so the destination stays.
int Hl(int s, int d, int w)
{
    if (s >= 128)
        return d + RefMul8(RefMul8(2 * s - 256, 255 - d), w);
    return d - RefMul8(RefMul8(255 - 2 * s, d), w);
}

// The position in this list is the test parameter, so the range given to the suite below has to
// grow along with it.
const std::vector<BlendRecord8Mode>& Modes()
{
    static const std::vector<BlendRecord8Mode> modes = {
        {"Normal", kBlendNormal8, kBlendNormalGeneral8, [](int s, int d, int w) { return RefLerp8(d, s, w); },
         [](const Shape& k) -> std::vector<int> {
             // At full weight the result is the source or constant itself, so a fill or copy
             // serves stepped layouts as well and is tested before the contiguous cases.
             if (!k.mask && k.opacity == 255)
                 return {k.src ? kMemoCopy : kMemoFill};
             // Cases 1 and 3, a constant at partial opacity, have no entry and use the general
             // loop even when contiguous.
             return ByCase(k,
                           {{2, kLerpToConstant8}, {5, kMixByWeight8}, {6, kLerpByMask8}, {7, kLerpByMaskAndOpacity8}},
                           kBlendNormalGeneral8);
         }},
        {"Multiply", kBlendMultiply8, kBlendMultiplyGeneral8,
         [](int s, int d, int w) { return d - RefMul8(RefMul8(255 - s, d), w); },
         [](const Shape& k) -> std::vector<int> {
             if (!k.src) {
                 // Opacity is folded into the constant by moving it towards white. Constant 0 at
                 // opacity 200 gives fade 55 and factor 55; constant 255 stays 255 at any opacity.
                 const int fade = 255 - k.opacity;
                 const int e = k.constant + fade - RefMul8(k.constant, fade);
                 // Multiplying by 255 changes nothing, so no routine is expected, with or without
                 // a mask.
                 if (e == 255)
                     return {};
                 // Factor 0 needs constant 0 at full opacity. A mask rules out the fill, because
                 // samples under a zero mask must keep their value.
                 if (e == 0 && !k.mask)
                     return {kMemoFill};
                 return ByCase(k,
                               {{0, kScaleByConstant8},
                                {1, kScaleByConstant8},
                                {2, kMultiplyByConstant8},
                                {3, kMultiplyByConstant8}},
                               kBlendMultiplyGeneral8);
             }
             return ByCase(k, {{4, kMultiply8}, {5, kMultiplyByOpacity8}, {6, kMultiplyByMask8}},
                           kBlendMultiplyGeneral8);
         }},
        {"Screen", kBlendScreen8, kBlendScreenGeneral8,
         [](int s, int d, int w) { return d + RefMul8(RefMul8(255 - d, s), w); },
         [](const Shape& k) -> std::vector<int> {
             if (!k.src) {
                 // Screening fades the constant towards black instead, and rounding can finish it
                 // off: constant 1 at opacity 127 becomes 0 and the request is dropped, while at
                 // opacity 200 it stays 1.
                 const int e = RefMul8(k.constant, k.opacity);
                 if (e == 0)
                     return {};
                 if (e == 255 && !k.mask)
                     return {kMemoFill};
             }
             return ByCase(k,
                           {{2, kScreenByConstant8},
                            {3, kScreenByConstant8},
                            {4, kScreen8},
                            {5, kScreenByOpacity8},
                            {6, kScreenByMask8}},
                           kBlendScreenGeneral8);
         }},
        {"Overlay", kBlendOverlay8, kBlendOverlayGeneral8,
         [](int s, int d, int w) {
             // Overlay picks its half by the destination, not the source. Constant 128 hands the
             // destination back, for example Mul8(200, 128) = 100 for d = 100, which is why the
             // route drops it.
             const int v = d < 128 ? RefMul8(2 * d, s) : 255 - RefMul8(2 * (255 - d), 255 - s);
             // The difference is taken in the direction that keeps it positive, so the rounding is
             // the same for lightening and darkening.
             return v >= d ? d + RefMul8(v - d, w) : d - RefMul8(d - v, w);
         },
         [](const Shape& k) -> std::vector<int> {
             if (!k.src && k.constant == 128)
                 return {};
             return ByCase(k, {{2, kOverlayByConstant8}, {4, kOverlay8}, {5, kOverlayByOpacity8}, {6, kOverlayByMask8}},
                           kBlendOverlayGeneral8);
         }},
        {"HardLight", kBlendHardLight8, kBlendHardLightGeneral8, Hl,
         [](const Shape& k) -> std::vector<int> {
             // A constant is handed to another mode's dispatcher, whatever the mask, opacity or
             // layout. The spy sits on that dispatcher, so its slot is the one recorded.
             if (!k.src)
                 return {k.constant >= 128 ? kBlendScreen8 : kBlendMultiply8};
             return ByCase(k, {{4, kHardLight8}, {5, kHardLightByOpacity8}, {6, kHardLightByMask8}},
                           kBlendHardLightGeneral8);
         }},
        {"Difference", kBlendDifference8, kBlendDifferenceGeneral8,
         [](int s, int d, int w) { return std::abs(RefMul8(s, w) - d); },
         [](const Shape& k) -> std::vector<int> {
             // The source is faded by the weight before the difference is taken, so a product that
             // rounds to 0, such as constant 1 at opacity 100, leaves the destination as it was.
             if (!k.src && RefMul8(k.opacity, k.constant) == 0)
                 return {};
             return ByCase(k, {{4, kDifference8}}, kBlendDifferenceGeneral8);
         }},
        {"Darken", kBlendDarken8, kBlendDarkenGeneral8,
         [](int s, int d, int w) { return s < d ? d - RefMul8(d - s, w) : d; },
         [](const Shape& k) -> std::vector<int> {
             // No sample exceeds 255, so darkening with it has nothing to do.
             if (!k.src && k.constant == 255)
                 return {};
             // Darkening with 0 at full weight sets the whole area to 0, which a fill can do; a
             // mask or partial opacity needs the old samples.
             if (!k.src && k.constant == 0 && k.opacity == 255 && !k.mask)
                 return {kMemoFill};
             return ByCase(k, {{2, kDarkenByConstant8}, {4, kDarken8}, {6, kDarkenByMask8}}, kBlendDarkenGeneral8);
         }},
        {"Lighten", kBlendLighten8, kBlendLightenGeneral8,
         [](int s, int d, int w) { return s > d ? d + RefMul8(s - d, w) : d; },
         [](const Shape& k) -> std::vector<int> {
             // The mirror of darken: 0 has no effect and 255 at full weight is a fill.
             if (!k.src && k.constant == 0)
                 return {};
             if (!k.src && k.constant == 255 && k.opacity == 255 && !k.mask)
                 return {kMemoFill};
             return ByCase(k, {{2, kLightenByConstant8}, {4, kLighten8}, {6, kLightenByMask8}}, kBlendLightenGeneral8);
         }},
        {"Threshold", kBlendThreshold8, kBlendThresholdGeneral8, [](int s, int d, int w) { return w >= 128 ? s : d; },
         [](const Shape& k) -> std::vector<int> {
             // Without a mask the opacity alone decides for the whole area. From 128 up the source
             // or constant is written in full, so opacity 200 does not mix.
             if (!k.mask) {
                 if (k.opacity < 128)
                     return {};
                 return {k.src ? kMemoCopy : kMemoFill};
             }
             return ByCase(k, {{2, kFillWhereMask8}, {6, kCopyWhereMask8}}, kBlendThresholdGeneral8);
         }},
    };
    return modes;
}

// Every 8-bit slot but the dispatcher under test.
std::vector<int> SpiedSlotsBut(int dispatcher)
{
    std::vector<int> v;
    // The dispatcher itself keeps its real entry, since its choice is what is being observed; a
    // spy there would take the call before a choice was made.
    for (int s = 1; s <= 160; ++s)
        if (s != dispatcher)
            v.push_back(s);
    return v;
}

// Runs its tests once per mode, with the mode's index as the parameter.
class RecordDispatch : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

// Every shape of request reaches the routine the selection rule names, and no
// other; the hard-light constant is the doubled constant modulo 256.
TEST_P(RecordDispatch, ChoosesTheRoutineOfItsCase)
{
    const BlendRecord8Mode& mode = Modes()[size_t(GetParam())];
    for (bool src : {false, true})
        for (bool mask : {false, true})
            for (int opacity : {255, 200, 127, 100})
                for (int step : {1, 2})
                    for (int constant : {0, 1, 100, 127, 128, 200, 255}) {
                        // With a source present the constant plays no part in the expected route,
                        // so one value is enough.
                        if (src && constant != 0)
                            continue;
                        Job<uint8_t, uint8_t> job({3, 5, 2, false}, 7, src, mask, uint32_t(opacity), step);
                        job.Fields().constant = uint32_t(constant);
                        const Shape k{src, mask, opacity, step == 1, constant};
                        std::vector<int> want = mode.route(k);
                        SlotSpy blnd(kBlnd, SpiedSlotsBut(mode.dispatcher));
                        SlotSpy memoSpy(kMemo, {memo::kFillRectStep8, memo::kCopyRectStep8});
                        // The hit list is shared by all spies and has to be emptied before the
                        // call, or hits from the previous shape would be counted again.
                        SlotSpy::hits().clear();
                        BlendRecord8Call(mode.dispatcher, job.Pointer());
                        const std::vector<int> got = SlotSpy::hits();
                        EXPECT_EQ(got, want) << mode.name << " src " << src << " mask " << mask << " opacity "
                                             << opacity << " step " << step << " constant " << constant;
                    }
}

// The general loop against the formula, on every geometry, with column steps.
TEST_P(RecordDispatch, GeneralLoopMatchesTheFormula)
{
    const BlendRecord8Mode& mode = Modes()[size_t(GetParam())];
    uint32_t seed = 11;
    for (const Geometry& g : AwkwardGeometries())
        for (bool src : {false, true})
            for (int opacity : {255, 128, 37})
                for (int step : {1, 3}) {
                    // The mask is kept on throughout, because the loop is called by its own slot
                    // and no selection takes place.
                    Job<uint8_t, uint8_t> job(g, seed++, src, true, uint32_t(opacity), step);
                    job.Fields().constant = 0x1200 | 77;  // the low byte is the constant
                    auto want = job.Expected(
                        77, 255, [opacity](uint8_t m) { return RefWeight8(m, opacity); }, mode.ref);
                    BlendRecord8Call(mode.general, job.Pointer());
                    ASSERT_TRUE(job.Matches(want)) << mode.name << " " << g << " step " << step;
                }
}

// Whatever route a dispatcher takes, a request that is not contiguous ends as
// the formula says, and a refused request writes nothing.
TEST_P(RecordDispatch, StridedRequestsEndAsTheFormulaSays)
{
    const BlendRecord8Mode& mode = Modes()[size_t(GetParam())];
    for (bool src : {false, true})
        for (bool mask : {false, true})
            for (int opacity : {255, 100}) {
                // A column step of 2 rules out the contiguous routines, leaving the general loop,
                // a fill or copy, a forwarded constant or a dropped request. All of these must
                // agree with one formula.
                Job<uint8_t, uint8_t> job({4, 9, 1, true}, 5, src, mask, uint32_t(opacity), 2);
                job.Fields().constant = 60;
                auto want = job.Expected(
                    60, 255, [opacity](uint8_t m) { return RefWeight8(m, opacity); }, mode.ref);
                const bool threshold = mode.dispatcher == kBlendThreshold8;
                if (threshold && !mask)  // no mask: all or nothing by the opacity alone
                    want = job.Expected(
                        60, 255, [](uint8_t) { return 1; },
                        [opacity](int s, int d, int) { return opacity >= 128 ? s : d; });
                BlendRecord8Call(mode.dispatcher, job.Pointer());
                EXPECT_TRUE(job.Matches(want)) << mode.name << " src " << src << " mask " << mask;
            }
}

TEST_P(RecordDispatch, RefusedRequestsWriteNothing)
{
    const BlendRecord8Mode& mode = Modes()[size_t(GetParam())];
    // One way to spoil an otherwise valid request, so that a write can be blamed on that field
    // alone.
    struct Refusal {
        const char* what;
        std::function<void(BlendRequest&)> spoil;
    };
    // Version 2 is the one the other tests use. The opacity 0x100 has a low byte of 0, so it must
    // count as zero opacity and not as 256.
    const Refusal refusals[] = {
        {"version 3", [](BlendRequest& r) { r.version = 3; }},
        {"rows 0", [](BlendRequest& r) { r.rows = 0; }},
        {"cols 0", [](BlendRequest& r) { r.cols = 0; }},
        {"opacity 0", [](BlendRequest& r) { r.opacity = 0x100; }},
    };
    for (const Refusal& k : refusals) {
        Job<uint8_t, uint8_t> job({3, 7, 1, false}, 9, true, true, 255);
        k.spoil(job.Fields());
        BlendRecord8Call(mode.dispatcher, job.Pointer());
        EXPECT_TRUE(job.dst.Unchanged()) << mode.name << " " << k.what;
    }
    Job<uint8_t, uint8_t> job({3, 7, 1, false}, 9, true, true, 255);
    // There is no plane to compare here; the test passes by returning without a crash.
    job.Fields().dst = nullptr;
    BlendRecord8Call(mode.dispatcher, job.Pointer());  // must not touch memory
}

// The upper bound must equal the number of modes: a smaller one would leave modes untested, a
// larger one would index past the end of the list.
INSTANTIATE_TEST_SUITE_P(Modes, RecordDispatch, ::testing::Range(0, 9),
                         [](const auto& info) { return std::string(Modes()[size_t(info.param)].name); });

class RecordExamples : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

// Builds a version 2 request for one sample with byte steps of 1. Callers that want more samples
// widen cols and the steps afterwards. A null source selects the constant and a null mask means
// full coverage.
BlendRequest8 OneSample(uint8_t* src, uint8_t* dst, uint8_t* mask, uint32_t opacity, uint32_t constant = 0)
{
    BlendRequest8 q{};
    q.request = {2, 1, 1, src, 1, 1, constant, dst, 1, 1, mask, 1, 1, opacity, nullptr, nullptr, nullptr, nullptr};
    return q;
}

TEST_F(RecordExamples, WorkedValues)
{
    struct Row {
        const char* what;
        int slot;
        int s, d, m, o;
        int want;
    };
    // Difference at opacity 128 fades 200 to 100 first, giving |100 - 50| = 50, where mixing 50
    // with the full difference of 150 would give about 100. The threshold rows sit on both sides
    // of weight 128.
    const Row rows[] = {
        {"difference full", kBlendDifferenceGeneral8, 200, 50, 255, 255, 150},
        {"difference half weight fades the source", kBlendDifferenceGeneral8, 200, 50, 255, 128, 50},
        {"threshold mask 255 opacity 128", kBlendThresholdGeneral8, 9, 1, 255, 128, 9},
        {"threshold mask 128 opacity 255", kBlendThresholdGeneral8, 9, 1, 128, 255, 9},
        {"threshold mask 127 opacity 255", kBlendThresholdGeneral8, 9, 1, 127, 255, 1},
        {"hard light at 128 changes nothing", kBlendHardLightGeneral8, 128, 77, 255, 255, 77},
    };
    for (const Row& k : rows) {
        uint8_t s = uint8_t(k.s), d = uint8_t(k.d), m = uint8_t(k.m);
        BlendRequest8 q = OneSample(&s, &d, &m, uint32_t(k.o));
        BlendRecord8Call(k.slot, &q);
        EXPECT_EQ(d, k.want) << k.what;
    }
}

TEST_F(RecordExamples, MultiplyConstantFadesTowardsWhite)
{
    // k = 100 + 127 - Mul8(100, 127) = 177, applied by scaling.
    std::vector<uint8_t> plane(64);
    for (size_t i = 0; i < plane.size(); ++i)
        plane[i] = uint8_t(i * 4);
    // Opacity 128 leaves a fade of 255 - 128 = 127, the second number in the sum above.
    BlendRequest8 q = OneSample(nullptr, plane.data(), nullptr, 128, 100);
    q.request.cols = 64;
    q.request.dstRowStep = 64;
    BlendRecord8Call(kBlendMultiply8, &q);
    for (size_t i = 0; i < plane.size(); ++i)
        EXPECT_EQ(plane[i], RefMul8(int(i * 4), 177)) << i;
}

TEST_F(RecordExamples, FillReachesEveryStepOfAWidePlane)
{
    uint8_t plane[16] = {};
    BlendRequest8 q = OneSample(nullptr, plane, nullptr, 255, 42);
    // Four columns four bytes apart span 16 bytes. The bytes in between must stay 0, which a fill
    // ignoring the step would overwrite.
    q.request.cols = 4;
    q.request.dstColStep = 4;
    BlendRecord8Call(kBlendNormal8, &q);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(plane[i], i % 4 == 0 ? 42 : 0) << i;
}

TEST_F(RecordExamples, HardLightConstantLeavesTheCallersRequest)
{
    for (uint32_t c : {0u, 100u, 128u, 200u, 255u}) {
        uint8_t d[8] = {0, 30, 60, 90, 128, 160, 200, 255};
        uint8_t mask[8] = {255, 255, 128, 0, 255, 90, 255, 255};
        BlendRequest8 q = OneSample(nullptr, d, mask, 255, c);
        q.request.cols = 8;
        // Marks the space behind the request, so that the comparison also notices a write beyond
        // the request's own fields.
        q.spare = 0xdeadbeef;
        const BlendRequest8 before = q;
        BlendRecord8Call(kBlendHardLight8, &q);
        // Doubling the constant in place would show up here, since the whole record is compared
        // byte by byte.
        EXPECT_EQ(std::memcmp(&before, &q, sizeof q), 0) << c;
        for (int i = 0; i < 8; ++i) {
            // The starting values are repeated because d has been overwritten by the call.
            const int dd = std::vector<int>{0, 30, 60, 90, 128, 160, 200, 255}[size_t(i)];
            // A constant below the middle multiplies by 2c, above it screens with 2c - 256.
            const int want = c >= 128 ? dd + RefMul8(RefMul8(255 - dd, int(2 * c - 256)), mask[i])
                                      : dd - RefMul8(RefMul8(255 - int(2 * c), dd), mask[i]);
            EXPECT_EQ(d[i], want) << c << " " << i;
        }
    }
}

TEST_F(RecordExamples, ByTableLooksUpSourceRowAndDestinationColumn)
{
    std::vector<uint8_t> table(65536);
    for (int s = 0; s < 256; ++s)
        for (int d = 0; d < 256; ++d)
            table[size_t(s * 256 + d)] = uint8_t((s * 3 + d * 7) & 255);
    Job<uint8_t, uint8_t> job({5, 40, 2, true}, 3, true, true, 200, 2);
    job.Fields().extension = table.data();
    // The looked-up value is then mixed into the destination by the weight of mask and opacity
    // 200. The constant 0 plays no part because there is a source.
    auto want = job.Expected(
        0, 255, [](uint8_t m) { return RefWeight8(m, 200); },
        [&table](int s, int d, int w) { return RefLerp8(d, table[size_t(s * 256 + d)], w); });
    BlendRecord8Call(kBlendByTable8, job.Pointer());
    EXPECT_TRUE(job.Matches(want));
}

}  // namespace
