/*
 * Tests the dispatchers for 16-bit and float blend requests, including 16-bit planes with an 8-bit
 * mask. A table gives each dispatcher the route it should take for a shape of request and the
 * sample it should produce; both depend on the shape, because specialised routines round
 * differently from the general loop. One template walks through the shapes and runs each request
 * twice, first with spies in the tables to see the route, then with the real routines to compare
 * pixels. Separate tests follow the hard-light constant to the dispatcher it is forwarded to and
 * check a few values worked out by hand.
 */
#include "BlendRequestRefs.h"
#include "BlendRequestTestUtil.h"

#include "pixelprocs/Memo.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendInterpolated.h"
#include "pixelprocs/blnd/BlendLerp.h"
#include "pixelprocs/blnd/BlendMultiplyScreen.h"
#include "pixelprocs/blnd/BlendRequestNormal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::blnd;
using namespace pixelprocs::test;

namespace {

constexpr int kGeneral = 2000 + kCoreEnterRoutine;  // the general loop enters the host
constexpr int kFill16 = 1000 + memo::kFillRectStep16;
constexpr int kCopy16 = 1000 + memo::kCopyRectStep16;
constexpr int kFill32f = 1000 + memo::kFillRectStep32f;
constexpr int kCopy32f = 1000 + memo::kCopyRectStep32f;

void BlendRequestDispatchCall(int slot, const void* request)
{
    SlotAs<RequestFn>(TableOf(kBlnd), slot)(static_cast<const BlendRequest*>(request));
}

// The properties that steer a request. The constant is a double so that one type holds both the
// 16-bit integers and the float values used here exactly.
struct BlendRequestDispatchShape {
    bool src;
    bool mask;
    int o;
    bool contiguous;
    double c;  // the constant
    int Case() const { return (src ? 4 : 0) + (mask ? 2 : 0) + (o < 255 ? 1 : 0); }
};

// The route a request takes: one spied slot, the general loop, or nothing.
using RouteFn = std::function<std::vector<int>(const BlendRequestDispatchShape&)>;
// The new destination sample: s the source or constant, m the mask sample.
using RefFn = std::function<double(const BlendRequestDispatchShape&, double s, double d, double m)>;

// One dispatcher under test. The flag selects float planes in place of 16-bit ones, and ref
// receives the shape as well as the samples because the rounding depends on the route.
struct Dispatcher {
    const char* name;
    int slot;
    bool isFloat;
    RouteFn route;
    RefFn ref;
};

// Looks up the routine for case c. A layout that is not contiguous, or a case without an entry,
// means the general loop, which is recognised by its call into the core table.
std::vector<int> When(bool contiguous, std::map<int, int> cases, int c)
{
    if (contiguous && cases.count(c))
        return {cases[c]};
    return {kGeneral};
}

// The general loop's weight, taken from mask and opacity in one step. Mt16 below converts the
// opacity to 16 bits first, so the two can round differently.
double W16(double m, int o)
{
    return RefWeight16(int64_t(m), o);
}
double Mt16(double m, int o)  // the plain routines' weight: Mul16(m, MaskTo16(o))
{
    return RefMul16(int64_t(m), RefMaskTo16(o));
}
// Weight 0 returns the destination without going through the lerp's arithmetic.
double Lerp(double d, double v, double w)
{
    return w == 0 ? d : double(RefLerp16(int64_t(d), int64_t(v), int64_t(w)));
}
// The product is formed in double and rounded to float once. The factor is the float nearest to
// 1/255, widened again, and not the double quotient; using the latter could change the last bit.
float FW(double m, int o)
{
    return float(double(o) * m * double(1.0f / 255.0f));
}
// The mix is worked out in double from the float value of v and rounded at the end, unlike the
// plain routines, which round after each operation.
float FLerp(double d, double v, float w)
{
    return w == 0 ? float(d) : float(d + (double(float(v)) - d) * double(w));
}

// k = 32768 - MaskTo16(opacity); e = c + k - Mul16(c, k).
int64_t MultiplyFactor16(int64_t c, int o)
{
    // At opacity 255 k is 0 and e equals c. For c = 32768 the two k terms cancel, so e stays 32768
    // at any opacity.
    const int64_t k = 32768 - RefMaskTo16(o);
    return c + k - RefMul16(c, k);
}
float MultiplyFactor32f(float c, int o)
{
    // At opacity 255 the product 255 * float(1/255) is 1 + 127/2^31, which rounds to exactly 1, so
    // k is exactly 0. The comparison of the factor with 0 depends on that.
    const float k = FSub(1.0f, FMul(float(o), float(1.0 / 255.0)));
    return float(double(c) + double(k) - double(c) * double(k));
}

// The dispatchers and their rules. Route and ref have to change together: a case moved to another
// routine may also need that routine's rounding in ref.
const std::vector<Dispatcher>& Dispatchers()
{
    static const std::vector<Dispatcher> all = {
        {"Normal16", kBlendNormal16, false,
         [](const BlendRequestDispatchShape& k) -> std::vector<int> {
             if (!k.mask && k.o == 255)
                 return {k.src ? kCopy16 : kFill16};
             return When(k.contiguous, {{2, kLerpToConstant16}, {6, kLerpByMask16}, {7, kLerpByMaskAndOpacity16}},
                         k.Case());
         },
         [](const BlendRequestDispatchShape& k, double s, double d, double m) {
             // Case 7 in a contiguous layout runs a plain routine with its own weight. The same
             // request with a step or upward rows goes through the general loop and uses W16.
             if (k.contiguous && k.Case() == 7)
                 return Lerp(d, s, Mt16(m, k.o));
             return Lerp(d, s, W16(m, k.o));
         }},
        {"Normal32f", kBlendNormal32f, true,
         [](const BlendRequestDispatchShape& k) -> std::vector<int> {
             if (!k.mask && k.o == 255)
                 return {k.src ? kCopy32f : kFill32f};
             // Case 7 has no entry here, so a masked float source at partial opacity uses the
             // general loop.
             return When(k.contiguous, {{2, kLerpToConstant32f}, {6, kLerpByMask32f}}, k.Case());
         },
         [](const BlendRequestDispatchShape& k, double s, double d, double m) -> double {
             if (k.contiguous && (k.Case() == 2 || k.Case() == 6))  // the plain routine: (s - d) * m + d in floats
                 return FAdd(FMul(FSub(float(s), float(d)), float(m)), float(d));
             return FLerp(d, s, FW(m, k.o));
         }},
        {"Threshold16Mask8", kBlendThreshold16Mask8, false,
         [](const BlendRequestDispatchShape& k) -> std::vector<int> {
             // Without a mask the opacity decides for the whole area, with the cut between 127 and
             // 128. A copy or fill then serves every layout.
             if (!k.mask)
                 return k.o < 128 ? std::vector<int>{} : std::vector<int>{k.src ? kCopy16 : kFill16};
             return {kGeneral};
         },
         [](const BlendRequestDispatchShape& k, double s, double d, double m) {
             // The weight is an 8-bit one although the samples have 16 bits, so the cut is 128. An
             // absent mask counts as 255, which makes the weight equal to the opacity and agrees
             // with the route above.
             return RefWeight8(int(m), k.o) >= 128 ? s : d;
         }},
        {"Threshold16", kBlendThreshold16, false,
         [](const BlendRequestDispatchShape& k) -> std::vector<int> {
             if (!k.mask)
                 return k.o < 128 ? std::vector<int>{} : std::vector<int>{k.src ? kCopy16 : kFill16};
             return {kGeneral};
         },
         [](const BlendRequestDispatchShape& k, double s, double d, double m) { return W16(m, k.o) >= 16384 ? s : d; }},
        {"Threshold32f", kBlendThreshold32f, true,
         [](const BlendRequestDispatchShape& k) -> std::vector<int> {
             if (!k.mask)
                 return k.o < 128 ? std::vector<int>{} : std::vector<int>{k.src ? kCopy32f : kFill32f};
             return {kGeneral};
         },
         [](const BlendRequestDispatchShape& k, double s, double d, double m) { return FW(m, k.o) >= 0.5f ? s : d; }},
        {"Lighten16", kBlendLighten16, false,
         [](const BlendRequestDispatchShape& k) -> std::vector<int> {
             // No 16-bit sample lies below 0, so lightening with it is dropped whatever the mask.
             if (!k.src && k.c == 0)
                 return {};
             // 32768 is full scale; at full weight the result is that value everywhere, hence the
             // fill.
             if (!k.src && k.c == 32768 && k.o == 255 && !k.mask)
                 return {kFill16};
             return When(k.contiguous, {{4, kLighten16}}, k.Case());
         },
         [](const BlendRequestDispatchShape& k, double s, double d, double m) {
             // Equal samples fall to the second branch and keep the destination.
             return s > d ? Lerp(d, s, W16(m, k.o)) : d;
         }},
        {"Darken16", kBlendDarken16, false,
         [](const BlendRequestDispatchShape& k) -> std::vector<int> {
             // Darken mirrors lighten: full scale has no effect, and 0 at full weight is a fill.
             if (!k.src && k.c == 32768)
                 return {};
             if (!k.src && k.c == 0 && k.o == 255 && !k.mask)
                 return {kFill16};
             return When(k.contiguous, {{4, kDarken16}}, k.Case());
         },
         [](const BlendRequestDispatchShape& k, double s, double d, double m) {
             return s < d ? Lerp(d, s, W16(m, k.o)) : d;
         }},
        {"Lighten32f", kBlendLighten32f, true,
         [](const BlendRequestDispatchShape& k) {
             // The float version has no shortcut for a constant. Even 0.0 or 1.0 goes through the
             // general loop.
             return When(k.contiguous, {{4, kLighten32f}}, k.Case());
         },
         [](const BlendRequestDispatchShape& k, double s, double d, double m) -> double {
             return s > d ? FLerp(d, s, FW(m, k.o)) : d;
         }},
        {"Darken32f", kBlendDarken32f, true,
         [](const BlendRequestDispatchShape& k) {
             return When(k.contiguous, {{4, kDarken32f}}, k.Case());
         },
         [](const BlendRequestDispatchShape& k, double s, double d, double m) -> double {
             return s < d ? FLerp(d, s, FW(m, k.o)) : d;
         }},
        {"Multiply16", kBlendMultiply16, false,
         [](const BlendRequestDispatchShape& k) -> std::vector<int> {
             if (!k.src) {
                 // The opacity is already contained in e, so an unmasked constant becomes a single
                 // scaling of the destination.
                 const int64_t e = MultiplyFactor16(int64_t(k.c), k.o);
                 if (e == 32768)
                     return {};
                 // A mask rules out the fill, as samples it covers with 0 must survive.
                 if (e == 0 && !k.mask)
                     return {kFill16};
                 // Without a mask the case is 0 or 1, and using it as the key sends both to the
                 // scaling routine. With a mask the first argument is false, so the general loop
                 // is expected.
                 return When(k.contiguous && !k.mask, {{k.Case(), kScaleByConstant16}}, k.Case());
             }
             return When(k.contiguous, {{4, kMultiply16}, {5, kMultiplyByOpacity16}, {6, kMultiplyByMask16}}, k.Case());
         },
         [](const BlendRequestDispatchShape& k, double s, double d, double m) {
             // Scaling by e rounds once, while the general loop multiplies by the constant and
             // then mixes. A stepped constant therefore falls through to the formula below unless
             // e is 0 and the fill is used.
             if (!k.src && !k.mask && (k.contiguous || MultiplyFactor16(int64_t(k.c), k.o) == 0))
                 return double(RefMul16(int64_t(d), MultiplyFactor16(int64_t(k.c), k.o)));
             const double v = RefMul16(int64_t(s), int64_t(d));
             // The opacity routine takes the converted opacity as its weight, since case 5 has no
             // mask to combine with.
             if (k.contiguous && k.Case() == 5)
                 return Lerp(d, v, RefMaskTo16(k.o));
             return Lerp(d, v, W16(m, k.o));
         }},
        {"Multiply32f", kBlendMultiply32f, true,
         [](const BlendRequestDispatchShape& k) -> std::vector<int> {
             if (!k.src) {
                 const float e = MultiplyFactor32f(float(k.c), k.o);
                 // The exact comparison works for constant 1, where both k terms cancel and e is
                 // exactly 1 at any opacity.
                 if (e == 1.0f)
                     return {};
                 if (e == 0.0f && !k.mask)
                     return {kFill32f};
                 return When(k.contiguous && !k.mask, {{k.Case(), kScaleByConstant32f}}, k.Case());
             }
             return When(k.contiguous, {{4, kMultiply32f}}, k.Case());
         },
         [](const BlendRequestDispatchShape& k, double s, double d, double m) -> double {
             if (!k.src && !k.mask && (k.contiguous || MultiplyFactor32f(float(k.c), k.o) == 0.0f)) {
                 const float e = MultiplyFactor32f(float(k.c), k.o);
                 // The fill writes a plain zero, so the product is not computed here; d times 0
                 // would carry the sign of d.
                 return e == 0.0f ? 0.0f : FMul(float(d), e);
             }
             // The plain routine stores the product directly. Mixing at weight 1 would add and
             // subtract d and could lose its low bits.
             if (k.contiguous && k.Case() == 4)
                 return FMul(float(s), float(d));
             return FLerp(d, FMul(float(s), float(d)), FW(m, k.o));
         }},
        {"Screen16", kBlendScreen16, false,
         [](const BlendRequestDispatchShape& k) -> std::vector<int> {
             if (!k.src) {
                 // The constant is scaled by the opacity. A result of 0 changes nothing, and full
                 // scale without a mask is a fill.
                 const int64_t e = RefWeight16(int64_t(k.c), k.o);
                 if (e == 0)
                     return {};
                 if (e == 32768 && !k.mask)
                     return {kFill16};
             }
             // An unmasked source at full opacity, case 4, has no entry here and goes through the
             // general loop, unlike in multiply.
             return When(k.contiguous, {{5, kScreenByOpacity16}, {6, kScreenByMask16}}, k.Case());
         },
         [](const BlendRequestDispatchShape& k, double s, double d, double m) {
             if (!k.src && !k.mask && RefWeight16(int64_t(k.c), k.o) == 32768)
                 return 32768.0;
             // The sum reaches at most 65536 before the product is taken off, so it is formed in a
             // wide type and not in 16 bits.
             const double v = s + d - RefMul16(int64_t(s), int64_t(d));
             if (k.contiguous && k.Case() == 5)
                 return Lerp(d, v, RefMaskTo16(k.o));
             return Lerp(d, v, W16(m, k.o));
         }},
        {"Difference16", kBlendDifference16, false,
         [](const BlendRequestDispatchShape& k) -> std::vector<int> {
             if (!k.src && RefWeight16(int64_t(k.c), k.o) == 0)
                 return {};
             return {kGeneral};
         },
         [](const BlendRequestDispatchShape& k, double s, double d, double m) {
             // Here the weight mixes the destination with the full difference; the source is not
             // faded first. For s = 200, d = 50 and a weight of 16384 the result is 50 + (150 -
             // 50) / 2 = 100.
             return Lerp(d, std::fabs(s - d), W16(m, k.o));
         }},
    };
    return all;
}

std::vector<int> SpiedBlnd(int except)
{
    std::vector<int> v;
    // Leaves the dispatcher under test in place, so that its own choice is what the other slots
    // record.
    for (int s = 1; s <= 360; ++s)
        if (s != except)
            v.push_back(s);
    return v;
}

class RequestDispatch : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

// Runs one dispatcher through the combinations of source, mask, opacity, layout and constant. T is
// the sample type, M the mask type and Req the request record; the three must fit the slot,
// because the call itself passes an untyped pointer.
template <class T, class M, class Req>
void CheckAllShapes(const Dispatcher& k)
{
    // The 16-bit constants lie at both ends of the scale and around its middle at 16384, where a
    // shortcut or a rounding slip would show.
    const std::vector<double> constants = std::is_same_v<T, float>
                                              ? std::vector<double>{0.0, 0.25, 0.5, 1.0}
                                              : std::vector<double>{0, 1, 16383, 16384, 32767, 32768};
    uint32_t seed = 1;
    for (bool src : {false, true})
        for (bool mask : {false, true})
            for (int o : {255, 200, 128, 127})
                for (int layout = 0; layout < 3; ++layout)  // contiguous, stepped, upward
                    for (double c : constants) {
                        // A source makes the constant irrelevant, so such shapes run once, with
                        // the second constant.
                        if (src && c != constants[1])
                            continue;
                        const int step = layout == 1 ? 2 : 1;
                        // Upward rows keep a column step of 1 but do not count as contiguous, so
                        // they too are expected to miss the specialised routines.
                        const Geometry g{4, 7, 2, layout == 2};
                        const BlendRequestDispatchShape shape{src, mask, o, layout == 0, c};
                        // Both runs of a shape use this to build the same job from the same seed,
                        // so the route and the pixels belong to identical requests.
                        auto make = [&] {
                            Job<T, M, Req> job(g, seed, src, mask, uint32_t(o), step);
                            if constexpr (std::is_same_v<T, float>)
                                job.Fields().constant = float(c);
                            else
                                job.Fields().constant = uint32_t(c);
                            return job;
                        };
                        const std::string what = std::string(k.name) + " src " + std::to_string(src) + " mask " +
                                                 std::to_string(mask) + " opacity " + std::to_string(o) + " layout " +
                                                 std::to_string(layout) + " constant " + std::to_string(c);
                        {
                            // The block limits the life of the spies. They have to be gone before
                            // the second run below, which needs the real routines.
                            auto job = make();
                            SlotSpy blnd(kBlnd, SpiedBlnd(k.slot));
                            SlotSpy memoSpy(kMemo, {memo::kFillRectStep16, memo::kCopyRectStep16,
                                                    memo::kFillRectStep32f, memo::kCopyRectStep32f});
                            // The general loop is seen through this core slot, since it has no
                            // spied slot of its own in the expected route.
                            SlotSpy core(kCore, {kCoreEnterRoutine});
                            SlotSpy::hits().clear();
                            BlendRequestDispatchCall(k.slot, job.Pointer());
                            EXPECT_EQ(SlotSpy::hits(), k.route(shape)) << what;
                        }
                        auto job = make();
                        // The mask value assumed when there is no mask: full coverage in the scale
                        // of the mask type, not of the samples.
                        const double full = std::is_same_v<M, float> ? 1.0 : sizeof(M) == 1 ? 255.0 : 32768.0;
                        job.Remember();
                        // The expected samples are worked out before the call, because the
                        // dispatcher overwrites the destination they are computed from.
                        std::vector<T> expected;
                        for (int32_t y = 0; y < g.rows; ++y)
                            for (int32_t x = 0; x < g.cols; ++x) {
                                const T s = src ? job.src.at(y, x * step) : T(c);
                                const double m = mask ? double(job.mask.at(y, x * step)) : full;
                                const T d = job.dst.at(y, x * step);
                                expected.push_back(T(k.ref(shape, double(s), double(d), m)));
                            }
                        BlendRequestDispatchCall(k.slot, job.Pointer());
                        EXPECT_TRUE(job.Matches(expected)) << what;
                        ++seed;
                    }
}

TEST_P(RequestDispatch, EveryShapeTakesItsRouteAndEndsAsTheRuleSays)
{
    const Dispatcher& k = Dispatchers()[size_t(GetParam())];
    // Picks the types that match the slot. The 8-bit mask is singled out by its slot, as the flag
    // only tells float from 16-bit samples.
    if (k.isFloat)
        CheckAllShapes<float, float, BlendRequest32f>(k);
    else if (k.slot == kBlendThreshold16Mask8)
        CheckAllShapes<uint16_t, uint8_t, BlendRequest>(k);
    else
        CheckAllShapes<uint16_t, uint16_t, BlendRequest>(k);
}

// The range follows the size of the list, so a new entry is tested without a change here.
INSTANTIATE_TEST_SUITE_P(All, RequestDispatch, ::testing::Range(0, int(Dispatchers().size())),
                         [](const auto& info) { return std::string(Dispatchers()[size_t(info.param)].name); });

// The hard-light constant becomes a screen or a multiply with the doubled
// constant on a private copy; the caller's request keeps every field.
TEST(RequestHardLight, ConstantGoesToScreenOrMultiplyOnACopy)
{
    // These tests have no fixture, so they fill the tables themselves before looking up a slot.
    InitBottleneckTables();
    for (uint32_t c : {0u, 1000u, 16383u, 16384u, 20000u, 32768u}) {
        Job<uint16_t, uint16_t, BlendRequest> job({2, 5, 1, false}, 3, false, true, 200);
        job.Fields().constant = c;
        const BlendRequest before = job.request;
        // Static, because a lambda that is turned into a plain function pointer cannot capture
        // locals. The request is copied whole, as the private copy need not outlive the call.
        static BlendRequest seen;
        static int reached;
        ProcPtr* table = TableOf(kBlnd);
        const ProcPtr screen = table[kBlendScreen16], multiply = table[kBlendMultiply16];
        table[kBlendScreen16] = AsProc(+[](const BlendRequest* q) {
            seen = *q;
            reached = kBlendScreen16;
        });
        table[kBlendMultiply16] = AsProc(+[](const BlendRequest* q) {
            seen = *q;
            reached = kBlendMultiply16;
        });
        BlendRequestDispatchCall(kBlendHardLight16, job.Pointer());
        table[kBlendScreen16] = screen;
        table[kBlendMultiply16] = multiply;
        EXPECT_EQ(std::memcmp(&before, &job.request, sizeof before), 0) << c;
        EXPECT_EQ(reached, c >= 16384 ? kBlendScreen16 : kBlendMultiply16) << c;
        // 16383 doubles to 32766 and multiplies; 20000 becomes 40000 - 32768 = 7232 and screens.
        EXPECT_EQ(seen.constant, c >= 16384 ? 2 * c - 32768 : 2 * c) << c;
        EXPECT_EQ(seen.mask, before.mask);
    }
    // 16384 becomes a screen with 0, which changes nothing.
    Job<uint16_t, uint16_t, BlendRequest> job({2, 5, 1, false}, 3, false, true, 255);
    job.Fields().constant = 16384;
    BlendRequestDispatchCall(kBlendHardLight16, job.Pointer());
    EXPECT_TRUE(job.dst.Unchanged());
}

TEST(RequestNormal, WorkedValues)
{
    InitBottleneckTables();
    // A mask of 16384 is half of 32768, so the result lies halfway between 0 and 32768.
    uint16_t s = 32768, d = 0, m = 16384;
    BlendRequest q{2, 1, 1, &s, 2, 2, 0, &d, 2, 2, &m, 2, 2, 255, nullptr, nullptr, nullptr, nullptr};
    BlendRequestDispatchCall(kBlendNormal16, &q);
    EXPECT_EQ(d, 16384);
    uint16_t s8 = 1000, d8 = 0;
    uint8_t m8 = 128;
    // The steps are in bytes: 2 for the 16-bit samples and 1 for the 8-bit mask. The result is
    // 1000 * 128 / 255 = 501.96, rounded to 502.
    BlendRequest q8{2, 1, 1, &s8, 2, 2, 0, &d8, 2, 2, &m8, 1, 1, 255, nullptr, nullptr, nullptr, nullptr};
    BlendRequestDispatchCall(kBlendNormal16Mask8, &q8);
    EXPECT_EQ(d8, 502);
    // Masked threshold copy: Mul8(255, 128) copies, Mul8(255, 127) does not.
    for (uint32_t o : {128u, 127u}) {
        uint16_t ts = 7, td = 9;
        uint8_t tm = 255;
        BlendRequest tq{2, 1, 1, &ts, 2, 2, 0, &td, 2, 2, &tm, 1, 1, o, nullptr, nullptr, nullptr, nullptr};
        BlendRequestDispatchCall(kBlendThreshold16Mask8, &tq);
        EXPECT_EQ(td, o == 128 ? 7 : 9);
    }
    // A zero column step writes every result of the row into one sample; the
    // last one remains.
    uint16_t src[3] = {100, 200, 300}, one = 0;
    // Three columns with a destination step of 0, no mask and opacity 128, so the general loop has
    // to read back the sample it has just written.
    BlendRequest zq{2, 1, 3, src, 6, 2, 0, &one, 6, 0, nullptr, 0, 0, 128, nullptr, nullptr, nullptr, nullptr};
    BlendRequestDispatchCall(kBlendNormal16, &zq);
    uint16_t want = 0;
    // Each mix starts from the previous result, running through roughly 50, 125 and 213. Mixing
    // 300 into the original 0 alone would give about 151.
    for (uint16_t v : src)
        want = uint16_t(RefLerp16(want, v, RefWeight16(32768, 128)));
    EXPECT_EQ(one, want);
}

}  // namespace
