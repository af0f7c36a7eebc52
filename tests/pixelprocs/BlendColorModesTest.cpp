/*
 * Checks the colour, hue, luminosity and saturation blend routines pixel by pixel against
 * reference arithmetic kept beside the tests. The routines are looked up by slot number in the
 * kBlnd table, and each test or suite calls InitBottleneckTables before its first lookup. For a
 * pixel, the reference builds a target colour from source and destination, then moves the
 * destination towards it by the mask weight. One group of tests combines chosen channel values,
 * one runs random planes of awkward shapes, and the last pins worked results.
 */
#include "BlendTestUtil.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendColorModes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::blnd;
using namespace pixelprocs::test;

namespace {

// A slot number carries no type, so Fn has to match the signature of the routine stored there,
// sample type included. CheckCube and Check keep the two in step by taking their slots from
// SlotsOf<T>.
template <class Fn>
Fn BlendColorModesSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kBlnd), slot);
}

enum class Mode { Color, Hue, Luminosity, Saturation };
// A plain slot of 0 means that the mode has no unmasked form, and both checks then skip form 2.
// Saturation is such a mode, so 0 can't also stand for a real plain routine in this table.
struct ModeSlots {
    const char* name;
    Mode mode;
    int masked8, constant8, plain8, masked16, constant16, plain16, masked32, constant32, plain32;
};
const ModeSlots kModes[] = {
    {"colour", Mode::Color, kColorByMask8, kColorByConstant8, kColor8, kColorByMask16, kColorByConstant16, kColor16,
     kColorByMask32f, kColorByConstant32f, kColor32f},
    {"hue", Mode::Hue, kHueByMask8, kHueByConstant8, kHue8, kHueByMask16, kHueByConstant16, kHue16, kHueByMask32f,
     kHueByConstant32f, kHue32f},
    {"luminosity", Mode::Luminosity, kLuminosityByMask8, kLuminosityByConstant8, kLuminosity8, kLuminosityByMask16,
     kLuminosityByConstant16, kLuminosity16, kLuminosityByMask32f, kLuminosityByConstant32f, kLuminosity32f},
    {"saturation", Mode::Saturation, kSaturationByMask8, kSaturationByConstant8, 0, kSaturationByMask16,
     kSaturationByConstant16, 0, kSaturationByMask32f, kSaturationByConstant32f, 0},
};

// ---- references written from the rules

using C3 = std::array<int64_t, 3>;
using F3 = std::array<float, 3>;

// The weights add up to 16384, so a grey comes back as itself, and the 8192 rounds to nearest.
// Pure 8-bit red gives (4915 * 255 + 8192) / 16384 = 76.
int64_t RefLum(const C3& c)
{
    return FloorDiv(4915 * c[0] + 9667 * c[1] + 1802 * c[2] + 8192, 16384);
}
// The products are summed in long double and narrowed once at the end, so no float rounding
// happens between the terms.
float RefLumF(const F3& c)
{
    const long double sum = (long double)0.30f * c[0] + (long double)0.59f * c[1] + (long double)0.11f * c[2];
    return float(sum);
}

// Greatest, middle and least channel indices (ties in either order give the same result).
std::array<int, 3> Order(const auto& c)
{
    std::array<int, 3> i = {0, 1, 2};
    std::stable_sort(i.begin(), i.end(), [&c](int a, int b) { return c[size_t(a)] > c[size_t(b)]; });
    return i;
}

// Stretches the colour so that its least channel becomes 0 and its greatest s, with the middle one
// keeping its relative place. For (200, 30, 90) and s = 100 the range is 170, the middle becomes
// (60 * 100 + 85) / 170 = 35, and the result is (100, 0, 35).
C3 RefSetSat(C3 c, int64_t s)
{
    const auto [hi, mid, lo] = Order(c);
    const int64_t range = c[size_t(hi)] - c[size_t(lo)];
    C3 out;
    out[size_t(lo)] = 0;
    // A grey has no range to divide by. It becomes black here, and the luminosity shift in
    // RefTarget turns it back into a grey.
    if (range == 0) {
        out[size_t(mid)] = 0;
        out[size_t(hi)] = 0;
    } else {
        out[size_t(mid)] = ((c[size_t(mid)] - c[size_t(lo)]) * s + range / 2) / range;  // C++ truncates towards zero
        out[size_t(hi)] = s;
    }
    return out;
}
F3 RefSetSatF(F3 c, float s)
{
    const auto [hi, mid, lo] = Order(c);
    const float range = FSub(c[size_t(hi)], c[size_t(lo)]);
    F3 out;
    // A NaN range also compares unequal to zero, so it takes this branch: the middle channel
    // becomes NaN while the greatest is still set to s.
    if (range != 0.0f) {
        // The product is rounded to float before the division, while the quotient is formed in
        // double and then narrowed. Changing where the rounding happens could change the last bit
        // of the expected value.
        out[size_t(mid)] = float(double(FMul(FSub(c[size_t(mid)], c[size_t(lo)]), s)) / double(range));
        out[size_t(hi)] = s;
    } else {
        out[size_t(mid)] = FSub(c[size_t(mid)], c[size_t(lo)]);
        out[size_t(hi)] = 0.0f;
    }
    out[size_t(lo)] = 0.0f;
    return out;
}

// Pulls the channels towards the luminosity l until they fit 0..max. It needs 0 <= l <= max: then
// l - n and x - l are positive whenever their branch is taken, and neither division can be by
// zero.
void RefClip(int64_t l, C3& c, int64_t max)
{
    const int64_t n = std::min({c[0], c[1], c[2]});
    // The half is added before a division that truncates towards zero, also for channels below l.
    // The least channel can therefore end at 1 instead of 0: with l = 5 and n = -5 it becomes 5 +
    // (-50 + 5) / 10 = 1.
    if (n < 0)
        for (int64_t& v : c)
            v = l + ((v - l) * l + (l - n) / 2) / (l - n);
    // The maximum is taken after the low clip, because that step has already drawn the high
    // channels closer to l and may have brought them into range.
    const int64_t x = std::max({c[0], c[1], c[2]});
    if (x > max)
        for (int64_t& v : c)
            v = l + ((v - l) * (max - l) + (x - l) / 2) / (x - l);
}

// Colour shifts the source to the destination's luminosity, and luminosity shifts the destination
// to the source's. Hue and saturation first restretch one colour, the shape, to the channel range
// of the other, then shift it to the destination's luminosity. The shift can push channels out of
// range, so the clip comes last.
C3 RefTarget(Mode mode, const C3& s, const C3& d, int64_t max)
{
    const int64_t lumD = RefLum(d);
    C3 t;
    int64_t l = lumD;
    if (mode == Mode::Color || mode == Mode::Luminosity) {
        const int64_t lumS = RefLum(s);
        for (int i = 0; i < 3; ++i)
            t[size_t(i)] = mode == Mode::Color ? s[size_t(i)] + lumD - lumS : d[size_t(i)] + lumS - lumD;
        // The shifted destination now has the source's luminosity, so the clip has to be centred
        // on that value and not on lumD.
        if (mode == Mode::Luminosity)
            l = lumS;
    } else {
        const C3& shape = mode == Mode::Hue ? s : d;
        const C3& other = mode == Mode::Hue ? d : s;
        const C3 c = RefSetSat(shape, std::ranges::max(other) - std::ranges::min(other));
        const int64_t shift = lumD - RefLum(c);
        for (int i = 0; i < 3; ++i)
            t[size_t(i)] = c[size_t(i)] + shift;
    }
    RefClip(l, t, max);
    return t;
}

// Follows the same steps as RefTarget but has no clip, so float targets may lie below 0 or above
// 1.
F3 RefTargetF(Mode mode, const F3& s, const F3& d)
{
    const float lumD = RefLumF(d);
    F3 t;
    if (mode == Mode::Color || mode == Mode::Luminosity) {
        const float lumS = RefLumF(s);
        const float shift = mode == Mode::Color ? FSub(lumD, lumS) : FSub(lumS, lumD);
        for (int i = 0; i < 3; ++i)
            t[size_t(i)] = FAdd(mode == Mode::Color ? s[size_t(i)] : d[size_t(i)], shift);
    } else {
        const F3& shape = mode == Mode::Hue ? s : d;
        const F3& other = mode == Mode::Hue ? d : s;
        // Comparisons with NaN are false, so when a channel is NaN the order in which the channels
        // are listed decides which value wins. Keep red, green, blue.
        const float sat = FSub(std::max({other[0], other[1], other[2]}), std::min({other[0], other[1], other[2]}));
        const F3 c = RefSetSatF(shape, sat);
        const float shift = FSub(lumD, RefLumF(c));
        for (int i = 0; i < 3; ++i)
            t[size_t(i)] = FAdd(c[size_t(i)], shift);
    }
    return t;
}

// The expected destination pixel: unchanged at weight 0, else each channel moved by the weight.
template <class T>
std::array<T, 3> RefPixel(Mode mode, const std::array<T, 3>& s, const std::array<T, 3>& d, double w)
{
    // For floats this can't be folded into the formula below: a NaN or infinite target multiplied
    // by weight 0 would give NaN instead of the old destination.
    if (w == 0)
        return d;
    std::array<T, 3> out;
    if constexpr (std::is_same_v<T, float>) {
        const F3 t = RefTargetF(mode, s, d);
        for (int i = 0; i < 3; ++i)
            out[size_t(i)] =
                float(double(d[size_t(i)]) + (double(t[size_t(i)]) - double(d[size_t(i)])) * double(float(w)));
    } else {
        // Full scale for 16-bit samples is 32768, not 65535, and it is both the clip limit and the
        // weight that means fully covered.
        const int64_t max = sizeof(T) == 1 ? 255 : 32768;
        const C3 t = RefTarget(mode, {s[0], s[1], s[2]}, {d[0], d[1], d[2]}, max);
        for (int i = 0; i < 3; ++i)
            out[size_t(i)] = T(sizeof(T) == 1 ? RefLerp8(int(d[size_t(i)]), int(t[size_t(i)]), int(w))
                                              : RefLerp16(d[size_t(i)], t[size_t(i)], int64_t(w)));
    }
    return out;
}

// Goes through Equal for each channel because the array's own == would reject an expected NaN,
// which never equals itself.
template <class T>
bool SamePixel(const std::array<T, 3>& a, const std::array<T, 3>& b)
{
    for (int i = 0; i < 3; ++i)
        if (!Equal(a[size_t(i)], b[size_t(i)]))
            return false;
    return true;
}

// T appears in no member. It ties a set of slots to one sample type, so slots for uint8_t can't be
// passed where those for float are expected.
template <class T>
struct Slots3 {
    int masked, constant, plain;
};
// Picks by sample size: one byte is 8-bit, two bytes 16-bit, and any other size falls through to
// the float slots.
template <class T>
Slots3<T> SlotsOf(const ModeSlots& m)
{
    if constexpr (sizeof(T) == 1)
        return {m.masked8, m.constant8, m.plain8};
    else if constexpr (sizeof(T) == 2)
        return {m.masked16, m.constant16, m.plain16};
    else
        return {m.masked32, m.constant32, m.plain32};
}

// Every source colour of `values` over every destination colour of `values`
// and every weight, through the masked, constant and plain forms.
template <class T>
void CheckCube(const std::vector<T>& values, const std::vector<T>& weights, T full)
{
    std::vector<std::array<T, 3>> colours;
    for (T r : values)
        for (T g : values)
            for (T b : values)
                colours.push_back({r, g, b});
    // The colour count is the cube of the value count. Eight values give 512 colours, and six
    // weights then give 3072 rows of 512 pixels.
    const int n = int(colours.size());
    const int rows = n * int(weights.size());
    // Strides are passed in bytes, so the sample count is multiplied by the sample size: 729 float
    // colours give 2916.
    const int32_t stride = n * int32_t(sizeof(T));
    std::vector<T> s[3], d0[3], mask(size_t(rows) * size_t(n));
    for (int i = 0; i < 3; ++i) {
        s[i].resize(mask.size());
        d0[i].resize(mask.size());
    }
    // A row holds a single source colour, r % n, and a single weight, r / n, while the columns run
    // over the destination colours. That layout lets the constant form, which takes one colour per
    // call, be driven row by row over the same data.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < n; ++c) {
            const size_t k = size_t(r) * size_t(n) + size_t(c);
            for (int i = 0; i < 3; ++i) {
                s[i][k] = colours[size_t(r % n)][size_t(i)];
                d0[i][k] = colours[size_t(c)][size_t(i)];
            }
            mask[k] = weights[size_t(r / n)];
        }
    for (const ModeSlots& m : kModes) {
        const Slots3<T> slots = SlotsOf<T>(m);
        for (int form = 0; form < 3; ++form) {
            if (form == 2 && slots.plain == 0)
                continue;
            // The routines write in place, so each form starts from a fresh copy and d0 stays
            // available for computing the expected pixel.
            std::vector<T> d[3] = {d0[0], d0[1], d0[2]};
            if (form == 0) {
                BlendColorModesSlot<ColorModeMaskFn<T>>(slots.masked)(s[0].data(), s[1].data(), s[2].data(),
                                                                      d[0].data(), d[1].data(), d[2].data(),
                                                                      mask.data(), rows, n, stride, stride, stride);
            } else if (form == 1) {
                for (int r = 0; r < rows; ++r) {
                    const size_t o = size_t(r) * size_t(n);
                    BlendColorModesSlot<ColorModeConstantFn<T>>(slots.constant)(
                        s[0][o], s[1][o], s[2][o], d[0].data() + o, d[1].data() + o, d[2].data() + o, mask.data() + o,
                        1, n, stride, stride);
                }
            } else {
                // Without a mask, the first n rows already pair each source colour with each
                // destination colour. Later rows would only repeat them for other weights, so they
                // are neither passed in nor checked.
                BlendColorModesSlot<ColorModePlainFn<T>>(slots.plain)(
                    s[0].data(), s[1].data(), s[2].data(), d[0].data(), d[1].data(), d[2].data(), n, n, stride, stride);
            }
            const int checkRows = form == 2 ? n : rows;
            for (int r = 0; r < checkRows; ++r)
                for (int c = 0; c < n; ++c) {
                    const size_t k = size_t(r) * size_t(n) + size_t(c);
                    const std::array<T, 3> sp = {s[0][k], s[1][k], s[2][k]}, dp = {d0[0][k], d0[1][k], d0[2][k]};
                    const std::array<T, 3> got = {d[0][k], d[1][k], d[2][k]};
                    const std::array<T, 3> want =
                        RefPixel<T>(m.mode, sp, dp, form == 2 ? double(full) : double(mask[k]));
                    // The unary plus promotes 8-bit samples to int, so they print as numbers and
                    // not as characters.
                    ASSERT_TRUE(SamePixel(got, want))
                        << m.name << " form " << form << " s=(" << +sp[0] << "," << +sp[1] << "," << +sp[2] << ") d=("
                        << +dp[0] << "," << +dp[1] << "," << +dp[2] << ") w=" << +mask[k] << " got (" << +got[0] << ","
                        << +got[1] << "," << +got[2] << ") want (" << +want[0] << "," << +want[1] << "," << +want[2]
                        << ")";
                }
        }
    }
}

TEST(BlendColorModesCube, EightBit)
{
    InitBottleneckTables();
    // The values cover both ends of the range and the two sides of its midpoint, 127 and 128.
    CheckCube<uint8_t>({0, 1, 17, 127, 128, 200, 254, 255}, {0, 1, 127, 128, 254, 255}, 255);
}

TEST(BlendColorModesCube, SixteenBit)
{
    InitBottleneckTables();
    CheckCube<uint16_t>({0, 1, 16383, 16384, 16385, 32767, 32768, 9001}, {0, 1, 16384, 32767, 32768}, 32768);
}

TEST(BlendColorModesCube, FloatSpecialValues)
{
    InitBottleneckTables();
    // Here 1e-40f is subnormal, and the list also holds both signed zeros, an infinity and a NaN,
    // so the float reference has to agree with the routines outside ordinary numbers too.
    CheckCube<float>({0.0f, -0.0f, 1.0f, 0.5f, 2.0f, -1.0f, 1e-40f, std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()},
                     {0.0f, 0.25f, 1.0f}, 1.0f);
}

// ---- geometry with random colours

class BlendColorModesGeometry : public ::testing::TestWithParam<Geometry> {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }

    template <class T>
    void Check(const ModeSlots& m, uint32_t seed)
    {
        const Geometry g = GetParam();
        const Slots3<T> slots = SlotsOf<T>(m);
        for (int form = 0; form < 3; ++form) {
            if (form == 2 && slots.plain == 0)
                continue;
            std::vector<Plane<T>> src, dst;
            for (int i = 0; i < 3; ++i) {
                // The sources get another extra amount than the destination and the opposite
                // upward flag, and the mask differs again. A routine that steps one plane by
                // another's stride then reads the wrong samples.
                src.emplace_back(Geometry{g.rows, g.cols, g.extra + 1, !g.upward}, seed + uint32_t(i));
                dst.emplace_back(g, seed + 10 + uint32_t(i));
            }
            Plane<T> mask({g.rows, g.cols, g.extra + 2, g.upward}, seed + 20);
            ZeroSomeMask(mask);
            std::vector<Plane<T>> before = dst;
            // The constant form is given the source colour at (0, 0), and the expected pixels
            // below use this same colour for the whole block.
            const std::array<T, 3> constant = {src[0].at(0, 0), src[1].at(0, 0), src[2].at(0, 0)};
            if (form == 0)
                BlendColorModesSlot<ColorModeMaskFn<T>>(slots.masked)(
                    src[0].data(), src[1].data(), src[2].data(), dst[0].data(), dst[1].data(), dst[2].data(),
                    mask.data(), g.rows, g.cols, src[0].oddStrideShift(), dst[0].oddStrideShift(),
                    mask.oddStrideShift());
            else if (form == 1)
                BlendColorModesSlot<ColorModeConstantFn<T>>(slots.constant)(
                    constant[0], constant[1], constant[2], dst[0].data(), dst[1].data(), dst[2].data(), mask.data(),
                    g.rows, g.cols, dst[0].oddStrideShift(), mask.oddStrideShift());
            else
                BlendColorModesSlot<ColorModePlainFn<T>>(slots.plain)(
                    src[0].data(), src[1].data(), src[2].data(), dst[0].data(), dst[1].data(), dst[2].data(), g.rows,
                    g.cols, src[0].oddStrideShift(), dst[0].oddStrideShift());
            const double full = sizeof(T) == 1 ? 255 : (sizeof(T) == 2 ? 32768 : 1.0);
            for (int r = 0; r < g.rows; ++r)
                for (int c = 0; c < g.cols; ++c) {
                    const std::array<T, 3> sp =
                        form == 1 ? constant : std::array<T, 3>{src[0].at(r, c), src[1].at(r, c), src[2].at(r, c)};
                    const std::array<T, 3> dp = {before[0].at(r, c), before[1].at(r, c), before[2].at(r, c)};
                    const std::array<T, 3> got = {dst[0].at(r, c), dst[1].at(r, c), dst[2].at(r, c)};
                    ASSERT_TRUE(SamePixel(got, RefPixel<T>(m.mode, sp, dp, form == 2 ? full : double(mask.at(r, c)))))
                        << m.name << " form " << form << " at " << r << "," << c;
                }
            // Besides the right pixels, a routine must leave the guard samples around the
            // destination alone and must not write to its source or mask.
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(dst[size_t(i)].GuardsIntact()) << m.name << " form " << form;
                EXPECT_TRUE(src[size_t(i)].Unchanged());
            }
            EXPECT_TRUE(mask.Unchanged());
        }
        // Empty counts write nothing.
        std::vector<Plane<T>> untouched;
        // Zero and negative counts are tried through the constant form alone, on fresh planes that
        // must come back unchanged.
        for (int i = 0; i < 3; ++i)
            untouched.emplace_back(g, seed + 30 + uint32_t(i));
        Plane<T> mask(g, seed + 40);
        for (auto [rows, cols] : {std::pair{0, g.cols}, {g.rows, 0}, {-1, -1}})
            BlendColorModesSlot<ColorModeConstantFn<T>>(slots.constant)(
                T(1), T(0), T(0), untouched[0].data(), untouched[1].data(), untouched[2].data(), mask.data(), rows,
                cols, untouched[0].stride(), mask.stride());
        for (const Plane<T>& p : untouched)
            EXPECT_TRUE(p.Unchanged()) << m.name;
    }
};

TEST_P(BlendColorModesGeometry, EveryRoutine)
{
    // The masked slot number doubles as the random seed, so a failure repeats with the same planes
    // on the next run.
    for (const ModeSlots& m : kModes) {
        Check<uint8_t>(m, uint32_t(m.masked8));
        Check<uint16_t>(m, uint32_t(m.masked16));
        Check<float>(m, uint32_t(m.masked32));
    }
}

INSTANTIATE_TEST_SUITE_P(Geometries, BlendColorModesGeometry,
                         ::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()));

// ---- the worked examples

TEST(BlendColorModesExamples, Table)
{
    InitBottleneckTables();
    struct Row {
        int slot;
        std::array<uint8_t, 3> s, d, want;
    };
    const Row rows[] = {
        // Colour of pure red over white: (434, 179, 179) clipped back to white.
        {kColor8, {255, 0, 0}, {255, 255, 255}, {255, 255, 255}},
        // A grey source has no hue: the result is the grey of the destination's luminosity (lum 76 for red).
        {kHue8, {90, 90, 90}, {255, 0, 0}, {76, 76, 76}},
        // Luminosity of black is black.
        {kLuminosity8, {0, 0, 0}, {200, 30, 90}, {0, 0, 0}},
        {kLuminosity8, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}},
    };
    for (const Row& r : rows) {
        std::array<uint8_t, 3> d = r.d;
        BlendColorModesSlot<ColorModePlainFn<uint8_t>>(r.slot)(&r.s[0], &r.s[1], &r.s[2], &d[0], &d[1], &d[2], 1, 1, 1,
                                                               1);
        EXPECT_EQ(d, r.want) << r.slot;
    }
    // A float colour mode may leave 0..1.
    const float s[3] = {1.0f, 0.0f, 0.0f};
    // The luminosities are 0.30 for the source and about 0.9 for the destination, so the shift is
    // about 0.6 and red ends near 1.6.
    float d[3] = {0.9f, 0.9f, 0.9f};
    Routine(kColor32fSlot)(&s[0], &s[1], &s[2], &d[0], &d[1], &d[2], 1, 1, 4, 4);
    EXPECT_GT(d[0], 1.0f);
}

}  // namespace
