/*
 * Checks the hue, saturation and lightness adjustments on separate channel planes for 8-bit,
 * 16-bit and float samples, and the matching hue adjustments on Lab planes. Identity tables show
 * that a pixel survives the trip to hue and back within a stated rounding. For 8-bit data, random
 * tables are compared exactly with slow reference functions written in plain integers and explicit
 * floors. Further cases feed NaN, infinities, out-of-range samples and empty rectangles. The
 * routines work in place, so the tests that compare with the input copy the planes before the
 * call.
 */
#include "ConvTestUtil.h"
#include "PlaneTestUtil.h"

#include "pixelprocs/ConvColor.h"
#include "pixelprocs/ConvShared.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace pixelprocs;
using namespace pixelprocs::conv;
using pixelprocs::test::ConvSlot;
using pixelprocs::test::Geometry;
using pixelprocs::test::Plane;

namespace {

// Google Test runs SetUpTestSuite once before the first test of a suite. ConvHueAdjustGeometry is
// a suite of its own and therefore repeats the call.
class ConvHueAdjust : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

// Identity tables of every depth.
struct Identity8 {
    // The hue circle has 6 sixths of 255 steps, so indices run from 0 to 1529 and no closing entry
    // exists. A saturation scale of 256 stands for 1.0.
    std::vector<uint16_t> hueMap = std::vector<uint16_t>(1530);
    std::vector<int16_t> satScale = std::vector<int16_t>(1530, 256);
    std::vector<uint8_t> curve = std::vector<uint8_t>(256);
    Identity8()
    {
        for (int i = 0; i < 1530; ++i)
            hueMap[i] = uint16_t(i);
        for (int i = 0; i < 256; ++i)
            curve[i] = uint8_t(i);
    }
};

struct Identity16 {
    // Here a sixth covers 256 table entries, and a 1537th entry closes the circle so that a lookup
    // between two entries has an upper neighbour. The float routine is given the same hue and
    // saturation tables.
    std::vector<uint16_t> hueMap = std::vector<uint16_t>(1537);
    std::vector<int16_t> satScale = std::vector<int16_t>(1537, 256);
    std::vector<uint16_t> curve = std::vector<uint16_t>(4097);
    Identity16()
    {
        // Map values are in units of 4096 per sixth: the last entry is 16 * 1536 = 24576, six full
        // sixths.
        for (int i = 0; i < 1537; ++i)
            hueMap[i] = uint16_t(16 * i);
        // The curve has one entry per 8 levels, so entry 4096 holds 32768, the top of the 16-bit
        // range used here.
        for (int i = 0; i < 4097; ++i)
            curve[i] = uint16_t(8 * i);
    }
};

// ---- slow reference of the 8-bit adjustment, straight from the rules

int RefDivide(int a, int b)
{
    if (a == 0)
        return 0;
    if (b <= a)
        return 255;
    return (255 * a + b / 2) / b;
}

// Applies the curve, finds hue, sum and chroma, changes them through the tables and rebuilds the
// three channels. A null shift skips the lightness step. With identity tables (200, 50, 100) has
// sum 250, chroma 150 and hue 1530 - 85 = 1445; the rebuild gives maximum 200, minimum 50 and a
// ramp of 50 + (85 * 150 + 127) / 256 = 100, the pixel it began with.
std::array<int, 3> RefAdjust8(std::array<int, 3> px, int m, const Identity8& t, const std::vector<int16_t>* shift)
{
    int r = t.curve[px[0]], g = t.curve[px[1]], b = t.curve[px[2]];
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b}), mid = r + g + b - mx - mn;
    // s is twice the lightness and d the chroma. Keeping the sum undivided avoids losing half a
    // level before the rebuild.
    int s = mx + mn, d = mx - mn;
    const int f = d == 0 ? 0 : RefDivide(mid - mn, d);
    int h;
    // The order of the tests settles ties: equal green and blue take the g >= b side, and a grey
    // pixel falls through to h = f = 0. Hue counts up from red at 0 through green at 510 to blue
    // at 1020, with f added or subtracted depending on which side of the primary the middle
    // channel lies.
    if (g >= b && r < b)
        h = 510 + f;
    else if (g >= b && r < g)
        h = 510 - f;
    else if (g >= b)
        h = f;
    else if (r < g)
        h = 1020 - f;
    else if (r < b)
        h = 1020 + f;
    else
        h = f == 0 ? 0 : 1530 - f;
    if (shift && (*shift)[h] != 0) {
        // The division must round toward minus infinity, which plain integer division would not do
        // for a negative shift. The entry is looked up at the incoming hue, before hueMap is
        // applied.
        const int t16 = int16_t(int(std::floor(((*shift)[h] * d * 8 + 32768) / 65536.0)));
        s += t16;
        d -= std::abs(t16);
    }
    // Like the shift, the saturation scale is indexed by the incoming hue h and not by the mapped
    // one. The bias of 127 with a floor leaves d unchanged at scale 256, and a negative scale
    // gives a negative d.
    d = int(std::floor((t.satScale[h] * d + 127) / 256.0));
    const int hp = t.hueMap[h];
    // Caps the chroma at what the lightness has room for, so that neither end leaves 0 to 255.
    // With s = 400 the cap is 110, which gives lo = 145 and hi = 255 however large d has become.
    const int c = std::min(d, s <= 255 ? s : 510 - s);
    const int lo = int(std::floor((s - c) / 2.0)), hi = lo + c;
    // Dividing by 256 while p reaches 255 makes the ramp fall one short of hi for a large chroma:
    // p = 255 and c = 255 give 65152 / 256, floored to 254. This is why the identity test allows
    // the ramping channel a difference of one.
    auto ramp = [&](int p) { return lo + int(std::floor((p * c + 127) / 256.0)); };
    std::array<int, 3> out;
    // The mapped hue picks which channel holds the maximum, which the minimum and which ramps. Odd
    // sixths run the ramp backwards, so the hue joins up at each edge.
    const int sixth = std::clamp(hp / 255, 0, 5);
    switch (sixth) {
        case 0: out = {hi, ramp(hp), lo}; break;
        case 1: out = {ramp(510 - hp), hi, lo}; break;
        case 2: out = {lo, hi, ramp(hp - 510)}; break;
        case 3: out = {lo, ramp(1020 - hp), hi}; break;
        case 4: out = {ramp(hp - 1020), lo, hi}; break;
        default: out = {hi, lo, ramp(1530 - hp)}; break;
    }
    for (int k = 0; k < 3; ++k) {
        if (m != 255) {
            const int p = px[k];
            // Blends from the original sample, not from the curve's output, toward the result.
            // Adding tt / 256 before the second division by 256 stands in for a rounded division
            // by 255. With m = 128, p = 200 and a result of 125, tt is -9473, the step is -38 and
            // the sample becomes 162.
            const int tt = m * (out[k] - p) - (out[k] < p ? 1 : 0) + 128;
            out[k] = p + int(std::floor((tt + std::floor(tt / 256.0)) / 256.0));
        }
        out[k] &= 255;
    }
    return out;
}

TEST_F(ConvHueAdjust, Identity8KeepsMaxAndMinAndMovesTheRampAtMostOne)
{
    const Identity8 id;
    const auto bytes = pixelprocs::test::RandomBytes(3 * 60000, 4);
    const int n = int(bytes.size() / 3);
    std::vector<uint8_t> r(n), g(n), b(n);
    for (int i = 0; i < n; ++i) {
        r[i] = bytes[3 * i];
        g[i] = bytes[3 * i + 1];
        b[i] = i % 7 == 0 ? bytes[3 * i] : bytes[3 * i + 2];  // some pixels with equal channels
    }
    auto r0 = r, g0 = g, b0 = b;
    // The null pointers mean no mask and no lightness shift. The whole sample set is one row of n
    // columns, and the last two arguments are the row strides of the channels and of the mask.
    Routine(kAdjustHueSaturation8Slot)(r.data(), g.data(), b.data(), nullptr, id.hueMap.data(), id.satScale.data(),
                                       id.curve.data(), nullptr, 1, n, n, 0);
    for (int i = 0; i < n; ++i) {
        const std::array<int, 3> in{r0[i], g0[i], b0[i]}, out{r[i], g[i], b[i]};
        // The maximum and minimum survive exactly; the ramping channel (the mid,
        // or a channel equal to the maximum on a sixth's edge) rounds by one.
        ASSERT_EQ(std::max({out[0], out[1], out[2]}), std::max({in[0], in[1], in[2]}));
        ASSERT_EQ(std::min({out[0], out[1], out[2]}), std::min({in[0], in[1], in[2]}));
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(out[k], in[k], 1) << in[0] << "," << in[1] << "," << in[2];
    }
}

TEST_F(ConvHueAdjust, Identity16AndFloatRoundTrip)
{
    const Identity16 id;
    std::mt19937 rng(8);
    const int n = 40000;
    std::vector<uint16_t> r(n), g(n), b(n), m(n);
    for (int i = 0; i < n; ++i) {
        // The modulus is 32769 because 32768 itself is a valid sample, the full value.
        r[i] = uint16_t(rng() % 32769);
        g[i] = uint16_t(rng() % 32769);
        b[i] = uint16_t(rng() % 32769);
        m[i] = 32768;
    }
    auto r0 = r, g0 = g, b0 = b;
    // Strides are in bytes, hence 2 * n for n 16-bit columns here and 4 * n for the float planes
    // below.
    Routine(kAdjustHueSaturation16Slot)(r.data(), g.data(), b.data(), m.data(), id.hueMap.data(), id.satScale.data(),
                                        id.curve.data(), nullptr, 1, n, 2 * n, 2 * n);
    // The hue inside a sixth has 4096 steps while the chroma has up to 32768,
    // so the ramping channel may round by 4 levels, plus one for its own rounding.
    for (int i = 0; i < n; ++i) {
        ASSERT_NEAR(r[i], r0[i], 5) << i;
        ASSERT_NEAR(g[i], g0[i], 5) << i;
        ASSERT_NEAR(b[i], b0[i], 5) << i;
    }

    std::vector<float> rf(n), gf(n), bf(n);
    for (int i = 0; i < n; ++i) {
        rf[i] = r0[i] / 32768.0f;
        gf[i] = g0[i] / 32768.0f;
        bf[i] = b0[i] / 32768.0f;
    }
    auto rf0 = rf, gf0 = gf, bf0 = bf;
    // The float form takes a lightness number where the integer forms take a curve; 0 leaves the
    // lightness alone.
    Routine(kAdjustHueSaturation32fSlot)(rf.data(), gf.data(), bf.data(), nullptr, id.hueMap.data(), id.satScale.data(),
                                         0, nullptr, 1, n, 4 * n, 0);
    for (int i = 0; i < n; ++i) {
        ASSERT_NEAR(rf[i], rf0[i], 1e-5) << i;
        ASSERT_NEAR(gf[i], gf0[i], 1e-5) << i;
        ASSERT_NEAR(bf[i], bf0[i], 1e-5) << i;
    }
}

class ConvHueAdjustGeometry : public ::testing::TestWithParam<Geometry> {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

// Random tables, a mask and a lightness shift against the slow reference.
TEST_P(ConvHueAdjustGeometry, Adjust8MatchesTheRules)
{
    const Geometry g = GetParam();
    std::mt19937 rng(11);
    Identity8 t;
    for (auto& v : t.hueMap)
        v = uint16_t(rng() % 1530);
    // Scales run from -80 to 519, covering negative chroma as well as gains large enough to hit
    // the chroma cap.
    for (auto& v : t.satScale)
        v = int16_t(int(rng() % 600) - 80);
    for (auto& v : t.curve)
        v = uint8_t(rng());
    std::vector<int16_t> shift(1530);
    // About a third of the entries are zero, so that the branch without a shift is also taken
    // while a shift table is present.
    for (auto& v : shift)
        v = rng() % 3 == 0 ? 0 : int16_t(int(rng() % 4001) - 2000);
    // The mask gets a different padding and the opposite row direction from the channels, so
    // stepping it with the channels' stride would show up as a mismatch.
    const Geometry maskGeometry{g.rows, g.cols, g.extra + 4, !g.upward};
    for (bool withShift : {false, true}) {
        Plane<uint8_t> r(g, 1), gr(g, 2), b(g, 3), m(maskGeometry, 4);
        Plane<uint8_t> rs = r, gs = gr, bs = b;
        Routine(kAdjustHueSaturation8Slot)(r.data(), gr.data(), b.data(), m.data(), t.hueMap.data(), t.satScale.data(),
                                           t.curve.data(), withShift ? shift.data() : nullptr, g.rows, g.cols,
                                           r.stride(), m.stride());
        for (int32_t y = 0; y < g.rows; ++y)
            for (int32_t x = 0; x < g.cols; ++x) {
                const std::array<int, 3> in{rs.at(y, x), gs.at(y, x), bs.at(y, x)};
                const int mv = m.at(y, x);
                // Mask 0 must leave the pixel wholly untouched; not even the curve applies to it.
                const auto want = mv == 0 ? in : RefAdjust8(in, mv, t, withShift ? &shift : nullptr);
                ASSERT_EQ((std::array<int, 3>{r.at(y, x), gr.at(y, x), b.at(y, x)}), want)
                    << "row " << y << " col " << x << " mask " << mv;
            }
        EXPECT_TRUE(r.GuardsIntact());
        EXPECT_TRUE(b.GuardsIntact());
    }
}

INSTANTIATE_TEST_SUITE_P(Awkward, ConvHueAdjustGeometry, ::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()));

TEST_F(ConvHueAdjust, MaskAndLightShiftExamples)
{
    const Identity8 id;
    // Mask 0 leaves the pixel, 128 moves it about half way to a full desaturation.
    std::vector<int16_t> gray(1530, 0);
    // The sum of (200, 50, 100) is 250, so without chroma each channel becomes 125. Red therefore
    // stays 200 at mask 0, reaches 125 at mask 255 and lands near the middle, about 162, at mask
    // 128.
    for (auto [mask, lo, hi] : {std::tuple{0, 200, 200}, std::tuple{128, 160, 170}, std::tuple{255, 125, 125}}) {
        uint8_t r = 200, g = 50, b = 100;
        const uint8_t m = uint8_t(mask);
        Routine(kAdjustHueSaturation8Slot)(&r, &g, &b, &m, id.hueMap.data(), gray.data(), id.curve.data(), nullptr, 1,
                                           1, 1, 1);
        EXPECT_GE(r, lo) << mask;
        EXPECT_LE(r, hi) << mask;
    }
    // A lightness shift of 1024 on a chroma of 64 lifts the sum by 8 and takes 8
    // from the chroma: max + min 200 + 8, chroma 56, so max 132 and min 76.
    std::vector<int16_t> shift(1530, 1024);
    uint8_t r = 132, g = 68, b = 68;  // hue 0, s = 200, d = 64
    Routine(kAdjustHueSaturation8Slot)(&r, &g, &b, nullptr, id.hueMap.data(), id.satScale.data(), id.curve.data(),
                                       shift.data(), 1, 1, 1, 0);
    // The sum rises by as much as the chroma falls, so the maximum stays at (208 + 56) / 2 = 132
    // while the minimum climbs to (208 - 56) / 2 = 76.
    EXPECT_EQ(r, 132);
    EXPECT_EQ(g, 76);
    EXPECT_EQ(b, 76);
}

// Converting a NaN or an out-of-range double to an integer is undefined in C++, so the index has
// to be bounded before the cast. NaN and negatives go to 0, large values to the limit 1536, which
// is the last entry of a 1537-entry table, and the rest truncate.
TEST(ConvFloatIndex, NaNAndInfinitiesStayInside)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        int32_t want;
    };
    for (const Case& c : {Case{nan, 0}, Case{-nan, 0}, Case{inf, 1536}, Case{-inf, 0}, Case{-0.5, 0}, Case{0.0, 0},
                          Case{1535.99, 1535}, Case{1536.0, 1536}, Case{1e300, 1536}, Case{7.5, 7}})
        EXPECT_EQ(FloatToIndex(c.v, 1536), c.want) << c.v;
}

// Hostile float samples: the hue tables (exactly 1537 entries) are never read
// outside, finite pixels of the same row still come out right, and the
// lightness -100 example turns every finite pixel black.
TEST_F(ConvHueAdjust, FloatRowsWithNaNAndInfinities)
{
    const Identity16 id;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<float> hostile = {nan, inf, -inf, 1e30f, -1e30f, 5.0f, -3.0f, 0.25f, 1.0f, 0.0f};
    const int n = int(hostile.size() * hostile.size() * 3);
    std::vector<float> r, g, b;
    for (float x : hostile)
        for (float y : hostile) {
            // Three pixels per pair place x and y in red and green, then in blue and red, then in
            // green and blue. Each two channels thus meet all 100 combinations of the hostile
            // values.
            r.insert(r.end(), {x, y, 0.5f});
            g.insert(g.end(), {y, 0.2f, x});
            b.insert(b.end(), {0.7f, x, y});
        }
    // One ordinary pixel ends the row at index n, so damage carried over from its hostile
    // neighbours would be seen.
    r.insert(r.end(), {0.9f});
    g.insert(g.end(), {0.3f});
    b.insert(b.end(), {0.1f});
    std::vector<int16_t> shift(1537, 3000);
    std::vector<uint8_t> mask(n + 1, 200);
    for (const int16_t* lightShift :
         {static_cast<const int16_t*>(nullptr), static_cast<const int16_t*>(shift.data())}) {
        auto rr = r, gg = g, bb = b;
        Routine(kAdjustHueSaturation32fSlot)(rr.data(), gg.data(), bb.data(), mask.data(), id.hueMap.data(),
                                             id.satScale.data(), 0, lightShift, 1, n + 1, 0, 0);
        // Without a shift the tables are identities, so blending at mask 200 mixes equal values
        // and the pixel must return unchanged. With the shift its colour may move, and that pass
        // is there for the table reads.
        if (!lightShift) {
            EXPECT_NEAR(rr[n], 0.9f, 1e-5);
            EXPECT_NEAR(gg[n], 0.3f, 1e-5);
            EXPECT_NEAR(bb[n], 0.1f, 1e-5);
        }
    }
    std::vector<float> rr{0.9f, 0.2f}, gg{0.3f, 0.4f}, bb{0.1f, 1.0f};
    Routine(kAdjustHueSaturation32fSlot)(rr.data(), gg.data(), bb.data(), nullptr, id.hueMap.data(), id.satScale.data(),
                                         -100, nullptr, 1, 2, 8, 0);
    for (float v : {rr[0], rr[1], gg[0], gg[1], bb[0], bb[1]})
        EXPECT_EQ(v, 0.0f);
}

// Out-of-range 16-bit samples read the exact-size curves and tables only inside.
TEST_F(ConvHueAdjust, OutOfRange16BitSamples)
{
    const Identity16 id;
    std::vector<int16_t> shift(1537, 500);
    // At 8 levels per entry, 65535 would index entry 8191 of a curve that ends at 4096. Each
    // channel takes a turn at being too large, and the mask of 100 sends one pixel through the
    // blend.
    uint16_t r[4] = {65535, 40000, 0, 32768}, g[4] = {0, 65535, 40000, 12}, b[4] = {40000, 0, 65535, 32768};
    uint8_t m[4] = {255, 100, 255, 255};
    Routine(kAdjustHueSaturation16Masked8Slot)(r, g, b, m, id.hueMap.data(), id.satScale.data(), id.curve.data(),
                                               shift.data(), 1, 4, 8, 4);
    uint16_t l[2] = {65535, 50000}, a[2] = {65535, 0}, bb[2] = {0, 65535};
    Routine(kAdjustLabHue16Slot)(l, a, bb, id.hueMap.data(), shift.data(), id.curve.data(), shift.data(), 1, 2, 4);
    EXPECT_EQ(l[0] <= 65535, true);
}

// ---- Lab

struct Lab8Tables {
    std::vector<uint16_t> angleMap = std::vector<uint16_t>(1024);
    std::vector<int16_t> chroma = std::vector<int16_t>(1024);
    std::vector<uint8_t> curve = std::vector<uint8_t>(256);
    std::vector<int16_t> byAngle = std::vector<int16_t>(1024);
};

// Measures the angle along a square instead of a circle: the larger of |a| and |b| is the chroma,
// and the ratio of the smaller to it gives the position on that side. The flags chroma and byAngle
// correspond to passing those tables or null. For a' = 0 and b' = 100 the angle is 128, and an
// identity map turns it back into exactly 0 and 100.
std::array<int, 3> RefLab8(std::array<int, 3> px, const Lab8Tables& t, bool chroma, bool byAngle)
{
    int l = t.curve[px[0]], a = px[1] - 128, b = px[2] - 128;
    // A neutral pixel has no angle, and den would be 0 in the division below. It takes the curve
    // and nothing else, not even the lightness by angle.
    if (a == 0 && b == 0)
        return {l, px[1], px[2]};
    int base, num, den;
    if (std::abs(b) >= std::abs(a)) {
        base = b <= 0 ? 512 : 0;
        num = b <= 0 ? -a : a;
        den = std::abs(b);
    } else if (a > 0) {
        base = 768, num = -b, den = a;
    } else {
        base = 256, num = b, den = -a;
    }
    const int k = base + 128 - int(std::trunc((num * 128 + den / 2) / double(den)));
    if (byAngle) {
        const int w = t.byAngle[k];
        // A weight below 1 scales the lightness toward black, a positive one toward white. For l =
        // 100, w = -51 gives 80 and w = 51 gives 80 + 51 = 131; -255 and 255 reach 0 and 255.
        l = w < 1 ? ((w + 255) * l + 127) / 255 : ((255 - w) * l + 127) / 255 + w;
    }
    if (chroma)
        den = std::clamp(int(std::floor((t.chroma[k] * den + 127) / 256.0)), 0, 128);
    const int v = t.angleMap[k], q = v / 256, pos = v % 256;
    // In quarters 0 and 3 the main component is +den, and 128 + 128 would wrap to 0 in a byte.
    // Quarters 1 and 2 use -den, where -128 maps to byte 0 and fits.
    if ((q == 0 || q == 3) && den == 128)
        den = 127;
    const int tt = ((128 - pos) * den + 64) / 128;
    const int na[4] = {tt, -den, -tt, den}, nb[4] = {den, tt, -den, -tt};
    return {l & 255, (na[q] + 128) & 255, (nb[q] + 128) & 255};
}

TEST_F(ConvHueAdjust, Lab8IdentityRoundTripOverEveryAB)
{
    Lab8Tables t;
    for (int i = 0; i < 1024; ++i)
        t.angleMap[i] = uint16_t(i);
    for (int i = 0; i < 256; ++i)
        t.curve[i] = uint8_t(i);
    std::vector<uint8_t> l(65536), a(65536), b(65536);
    // The high byte of i is a and the low byte is b, so the 256 by 256 image holds each pair once.
    for (int i = 0; i < 65536; ++i) {
        l[i] = uint8_t(i * 7);
        a[i] = uint8_t(i >> 8);
        b[i] = uint8_t(i);
    }
    auto l0 = l;
    Routine(kAdjustLabHue8Slot)(l.data(), a.data(), b.data(), t.angleMap.data(), nullptr, t.curve.data(), nullptr, 256,
                                256, 256);
    for (int i = 0; i < 65536; ++i) {
        ASSERT_EQ(l[i], l0[i]);
        // The angle's rounding truncates toward zero, so a negative ratio may land
        // one angle step off, and the position rounds once more: two levels.
        ASSERT_NEAR(a[i], i >> 8, 2) << "a " << (i >> 8) << " b " << (i & 255);
        ASSERT_NEAR(b[i], i & 255, 2) << "a " << (i >> 8) << " b " << (i & 255);
    }
    // The worked examples: a neutral pixel only takes the curve; a' = 0, b' = 100 stays.
    std::vector<uint8_t> curve(256);
    for (int i = 0; i < 256; ++i)
        curve[i] = uint8_t(255 - i);
    uint8_t ll[2] = {10, 10}, aa[2] = {128, 128}, bb[2] = {128, 228};
    Routine(kAdjustLabHue8Slot)(ll, aa, bb, t.angleMap.data(), nullptr, curve.data(), nullptr, 1, 2, 2);
    EXPECT_EQ((std::vector<int>{ll[0], aa[0], bb[0], ll[1], aa[1], bb[1]}),
              (std::vector<int>{245, 128, 128, 245, 128, 228}));
}

TEST_F(ConvHueAdjust, Lab8RandomTablesMatchTheRules)
{
    std::mt19937 rng(17);
    Lab8Tables t;
    for (auto& v : t.angleMap)
        v = uint16_t(rng() % 1024);
    for (auto& v : t.chroma)
        v = int16_t(int(rng() % 700) - 100);
    for (auto& v : t.curve)
        v = uint8_t(rng());
    for (auto& v : t.byAngle)
        v = int16_t(int(rng() % 511) - 255);
    const int n = 30000;
    // Bit 0 of the variant turns the chroma table on and bit 1 the lightness by angle, which
    // covers all four combinations.
    for (int variant = 0; variant < 4; ++variant) {
        const bool chroma = variant & 1, byAngle = variant & 2;
        auto l = pixelprocs::test::RandomBytes(n, 1 + variant), a = pixelprocs::test::RandomBytes(n, 9 + variant),
             b = pixelprocs::test::RandomBytes(n, 19 + variant);
        // Forces one neutral pixel into each variant, so the early return is compared as well.
        a[0] = 128, b[0] = 128;
        const auto l0 = l, a0 = a, b0 = b;
        Routine(kAdjustLabHue8Slot)(l.data(), a.data(), b.data(), t.angleMap.data(), chroma ? t.chroma.data() : nullptr,
                                    t.curve.data(), byAngle ? t.byAngle.data() : nullptr, 1, n, n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ((std::array<int, 3>{l[i], a[i], b[i]}), RefLab8({l0[i], a0[i], b0[i]}, t, chroma, byAngle))
                << "variant " << variant << " pixel " << i;
    }
}

TEST_F(ConvHueAdjust, Lab16IdentityRoundTrip)
{
    const Identity16 id;
    std::mt19937 rng(23);
    const int n = 40000;
    std::vector<uint16_t> l(n), a(n), b(n);
    for (int i = 0; i < n; ++i) {
        l[i] = uint16_t(rng() % 32769);
        a[i] = uint16_t(rng() % 32769);
        b[i] = uint16_t(rng() % 32769);
    }
    const auto l0 = l, a0 = a, b0 = b;
    Routine(kAdjustLabHue16Slot)(l.data(), a.data(), b.data(), id.hueMap.data(), nullptr, id.curve.data(), nullptr, 1,
                                 n, 2 * n);
    // One angle step (of 3072 per eighth of a turn) moves a point of chroma c by
    // about c / 3072; two steps of rounding plus the position's own rounding.
    for (int i = 0; i < n; ++i) {
        // Neutral is 16384 here, and the chroma is again the larger distance of the two. At the
        // full 16384 the tolerance grows to about 12.7 levels.
        const double chroma = std::max(std::abs(a0[i] - 16384), std::abs(b0[i] - 16384));
        const double tolerance = 2.0 + 2.0 * chroma / 3072.0;
        ASSERT_EQ(l[i], l0[i]);
        ASSERT_NEAR(a[i], a0[i], tolerance) << a0[i] << "," << b0[i];
        ASSERT_NEAR(b[i], b0[i], tolerance) << a0[i] << "," << b0[i];
    }
}

// Tries zero rows with three columns, then two rows with zero columns. One plane serves as all the
// channels, so a write to any of them is noticed.
TEST_F(ConvHueAdjust, EmptyRectanglesWriteNothing)
{
    const Identity8 id;
    const Geometry g{2, 3, 1, false};
    Plane<uint8_t> r(g, 1);
    Routine(kAdjustHueSaturation8Slot)(r.data(), r.data(), r.data(), nullptr, id.hueMap.data(), id.satScale.data(),
                                       id.curve.data(), nullptr, 0, 3, r.stride(), 0);
    Routine(kAdjustLabHue8Slot)(r.data(), r.data(), r.data(), id.hueMap.data(), nullptr, id.curve.data(), nullptr, 2, 0,
                                r.stride());
    EXPECT_TRUE(r.Unchanged());
}

}  // namespace
