// Every 8-bit source, destination and weight through every 8-bit record-driven
// mode, and every 8-bit weight over the boundary 16-bit samples of the forms
// with an 8-bit mask. Long: labelled as a sweep.

#include "BlendRequestRefs.h"
#include "BlendRequestTestUtil.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::blnd;
using namespace pixelprocs::test;

namespace {

// The untyped pointer lets both tests share this call. Whatever record the caller built is handed
// on as a BlendRequest, so it must be readable as one from its first byte.
void Call(int slot, const void* request)
{
    SlotAs<RequestFn>(TableOf(kBlnd), slot)(static_cast<const BlendRequest*>(request));
}

// The general loops of the record-driven 8-bit modes and soft light.
std::vector<RequestMode> GeneralLoops8()
{
    // Gives the rise of the soft light curve above the destination. The cubic and the root both
    // equal 0.5 at x 0.25, so they join without a jump, and the rise is never negative, as the
    // unsigned-style multiplies below expect. For d 64 it is 64.
    auto lift = [](int64_t d) {
        const double x = double(d) / 255.0;
        const double f = x <= 0.25 ? ((16 * x - 12) * x + 4) * x : std::sqrt(x);
        return int64_t(std::floor((f - x) * 255 + 0.5));
    };
    auto m8 = [](int64_t a, int64_t b) { return int64_t(RefMul8(int(a), int(b))); };
    // Most of these weight a change and apply it to d, with a rounding at each multiply.
    // Difference weights the source instead: s 200 at weight 128 counts as 100, so over d 100 it
    // gives 0. Threshold does not mix at all and switches to s from weight 128.
    return {
        {"NormalGeneral8", 140, Form::B8, -1,
         [](int64_t s, int64_t d, int64_t w) { return int64_t(RefLerp8(int(d), int(s), int(w))); }},
        {"MultiplyGeneral8", 141, Form::B8, -1,
         [=](int64_t s, int64_t d, int64_t w) { return d - m8(m8(255 - s, d), w); }},
        {"ScreenGeneral8", 142, Form::B8, -1,
         [=](int64_t s, int64_t d, int64_t w) { return d + m8(m8(255 - d, s), w); }},
        {"OverlayGeneral8", 143, Form::B8, -1,
         [=](int64_t s, int64_t d, int64_t w) {
             const int64_t v = d < 128 ? m8(2 * d, s) : 255 - m8(2 * (255 - d), 255 - s);
             return v >= d ? d + m8(v - d, w) : d - m8(d - v, w);
         }},
        {"HardLightGeneral8", 144, Form::B8, -1,
         [=](int64_t s, int64_t d, int64_t w) {
             // The upper factor is 0 at s 128 and only 254 at s 255, while the lower one runs from
             // 255 at s 0 to 1 at s 127.
             return s >= 128 ? d + m8(m8(2 * s - 256, 255 - d), w) : d - m8(m8(255 - 2 * s, d), w);
         }},
        {"SoftLightGeneral8", 145, Form::B8, -1,
         [=](int64_t s, int64_t d, int64_t w) {
             return s >= 128 ? d + m8(m8(lift(d), 2 * s - 256), w) : d - m8(m8(255 - 2 * s, m8(d, 255 - d)), w);
         }},
        {"DifferenceGeneral8", 146, Form::B8, -1,
         [=](int64_t s, int64_t d, int64_t w) { return std::abs(m8(s, w) - d); }},
        {"DarkenGeneral8", 147, Form::B8, -1,
         [=](int64_t s, int64_t d, int64_t w) { return s < d ? d - m8(d - s, w) : d; }},
        {"LightenGeneral8", 148, Form::B8, -1,
         [=](int64_t s, int64_t d, int64_t w) { return s > d ? d + m8(s - d, w) : d; }},
        {"ThresholdGeneral8", 149, Form::B8, -1, [](int64_t s, int64_t d, int64_t w) { return w >= 128 ? s : d; }},
    };
}

// Gathers the general loops and every B8 entry of the three builders, so a B8 mode added to a
// builder is swept without a change here.
std::vector<RequestMode> EightBitModes()
{
    std::vector<RequestMode> all = GeneralLoops8();
    for (auto* list : {&InterpolatedModes, &DivideModes, &LinearModes})
        for (auto& m : (*list)())
            if (m.form == Form::B8)
                all.push_back(m);
    return all;
}

// Only W16M8 entries are taken; W16 entries, with weights up to 32768, do not fit a loop over
// 8-bit weights.
std::vector<RequestMode> SixteenMask8Modes()
{
    std::vector<RequestMode> all;
    for (auto* list : {&InterpolatedModes, &DivideModes, &LinearModes})
        for (auto& m : (*list)())
            if (m.form == Form::W16M8)
                all.push_back(m);
    return all;
}

class Sweep8 : public ::testing::TestWithParam<RequestMode> {
protected:
    // Runs once before the cases of the suite, ahead of the first slot lookup in Call.
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

// Rows are sources, columns destinations; the opacity is the weight under a
// full mask.
TEST_P(Sweep8, EverySourceDestinationAndWeight)
{
    const RequestMode& mode = GetParam();
    std::vector<uint8_t> src(65536), dst(65536), out(65536);
    // The high byte of the index is the source and the low byte the destination, so 256 rows of
    // 256 hold each pair once; index 4660 is s 18 over d 52.
    for (int i = 0; i < 65536; ++i) {
        src[size_t(i)] = uint8_t(i >> 8);
        dst[size_t(i)] = uint8_t(i);
    }
    // Weight 0 stays out, since not every reference describes it: LinearLight8 would give d - 1
    // there.
    for (int w = 1; w < 256; ++w) {
        // The routine blends in place, so each weight needs the original destination back.
        out = dst;
        BlendRequest8 q{};
        // The fields are filled by position: version, rows, columns, then pointer, row step and
        // column step of the source, and later the same for the destination. The mask pointer is
        // null.
        q.request = {2, 256,     256, src.data(), 256,         1,       0,       out.data(), 256,
                     1, nullptr, 0,   0,          uint32_t(w), nullptr, nullptr, nullptr,    nullptr};
        Call(mode.slot, &q);
        for (int i = 0; i < 65536; ++i)
            ASSERT_EQ(out[size_t(i)], mode.ref(src[size_t(i)], dst[size_t(i)], w))
                << mode.name << " s " << (i >> 8) << " d " << (i & 255) << " w " << w;
    }
}

// The mode name becomes the test name, so it must be unique in the list and hold only characters
// that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(All, Sweep8, ::testing::ValuesIn(EightBitModes()),
                         [](const auto& info) { return std::string(info.param.name); });

class Sweep16Mask8 : public ::testing::TestWithParam<RequestMode> {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

TEST_P(Sweep16Mask8, EveryWeightOverBoundarySamples)
{
    const RequestMode& mode = GetParam();
    std::vector<uint16_t> values;
    for (int v : kBoundary16)
        values.push_back(uint16_t(v));
    // Adds 33 evenly spaced samples, from 0 to 32672. A value already in the boundary list merely
    // repeats some pairs.
    for (int v = 0; v <= 32768; v += 1021)
        values.push_back(uint16_t(v));
    const size_t n = values.size();
    std::vector<uint16_t> src, dst;
    // Forms the full product of samples: the quotient picks the source and the remainder the
    // destination.
    for (size_t i = 0; i < n * n; ++i) {
        src.push_back(values[i / n]);
        dst.push_back(values[i % n]);
    }
    for (int w = 1; w < 256; ++w) {
        std::vector<uint16_t> out = dst;
        // All pairs lie in one row, so the row steps can be 0. Column steps count bytes, hence 2
        // for 16-bit samples, and the opacity stays on the 8-bit scale.
        BlendRequest q{2, 1, int32_t(n * n), src.data(), 0,       2,       0,      out.data(), 0, 2, nullptr,
                       0, 0, uint32_t(w),    nullptr,    nullptr, nullptr, nullptr};
        Call(mode.slot, &q);
        for (size_t i = 0; i < n * n; ++i)
            ASSERT_EQ(out[i], mode.ref(src[i], dst[i], w))
                << mode.name << " s " << src[i] << " d " << dst[i] << " w " << w;
    }
}

INSTANTIATE_TEST_SUITE_P(All, Sweep16Mask8, ::testing::ValuesIn(SixteenMask8Modes()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
