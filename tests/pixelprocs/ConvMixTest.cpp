/*
 * Checks the channel mixers and the colour-corner mapping against slow reference formulas written
 * out in plain arithmetic. CheckMixers and CheckCorners set up planes for one geometry, run the
 * routine under test, then recompute each pixel with RefMix, RefMixInverted or RefCorners and
 * demand exact equality. Both are templates: a one-byte sample has a full scale of 255, a wider
 * one 32768. The parameterized suites feed them the awkward geometries, while the plain tests pin
 * hand-computed values, in-place use and the reference weights themselves.
 */
#include "ConvTestUtil.h"
#include "PlaneTestUtil.h"

#include "pixelprocs/ConvColor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

using namespace pixelprocs;
using namespace pixelprocs::conv;
using pixelprocs::test::ConvSlot;
using pixelprocs::test::Geometry;
using pixelprocs::test::Plane;

namespace {

// Rows of five: four input weights, then a constant that is multiplied by full scale. 1024 stands
// for 1.0, so the ones sit at indices 0, 6, 12 and 18.
std::vector<int16_t> IdentityMatrix()
{
    std::vector<int16_t> m(20, 0);
    for (int k = 0; k < 4; ++k)
        m[5 * k + k] = 1024;
    return m;
}

TEST(ConvMix, WorkedExamples)
{
    auto m = IdentityMatrix();
    uint8_t a = 0, b = 0, c = 0;
    m[4] = 100;  // constant of output 0
    m[0] = 0;
    // Inputs and outputs are the same variables, so this also covers mixing in place. With m[0]
    // cleared, output 0 depends on the constant alone.
    Routine(kMixChannels8Slot)(&a, &b, &c, &a, &b, &c, m.data(), 1, 1, 1, 1);
    EXPECT_EQ(a, 25);  // (255 x 100 + 512) >> 10

    // Weights summing above 1024 clamp at 255, negative sums at 0.
    std::vector<int16_t> hot = {1024, 1024, 0, 0, 0, -2048, 0, 0, 0, 0, 0, 0, 1024, 0, 0};
    // Output 0 is 200 + 200 = 400, held to 255; output 1 is -2 x 200 = -400, held to 0; output 2
    // passes 7 through. The outputs start at 1, which is none of the expected values, so an
    // unwritten one fails.
    uint8_t r = 200, g = 200, bl = 7, o0 = 1, o1 = 1, o2 = 1;
    Routine(kMixChannels8Slot)(&r, &g, &bl, &o0, &o1, &o2, hot.data(), 1, 1, 1, 1);
    EXPECT_EQ((std::array<int, 3>{o0, o1, o2}), (std::array<int, 3>{255, 0, 7}));

    // A float constant of 1024 adds 0.5 where the 8-bit mixer adds 255.
    auto mf = IdentityMatrix();
    mf[4] = 1024;
    float x = 0.25f, y = 0.5f, z = 0.75f;
    Routine(kMixChannels32fSlot)(&x, &y, &z, &x, &y, &z, mf.data(), 1, 1, 4, 4);
    EXPECT_FLOAT_EQ(x, 0.75f);
    EXPECT_FLOAT_EQ(y, 0.5f);
}

// Reference mixers from the formulas, with floor division for the shifts.
int RefMix(const int16_t* m, const int* v, int one)
{
    // m[3] is left out because this mixer has three inputs. The 512 rounds to nearest before the
    // division by 1024. A double holds the sum exactly: four products of at most 2^30 in size stay
    // far below 2^53.
    const double sum = m[0] * double(v[0]) + m[1] * double(v[1]) + m[2] * double(v[2]) + one * double(m[4]) + 512;
    return std::clamp(int(std::floor(sum / 1024.0)), 0, one);
}
int RefMixInverted(const int16_t* m, const int* v, int one)
{
    // Equals mixing the complements one - v and complementing the result. For an identity row with
    // v = 200 and one = 255 the sum is 55 x 1024 + 512, which gives 55, and 255 - 55 returns 200.
    double sum = one * double(m[0] + m[1] + m[2] + m[3] + m[4]) + 512;
    for (int j = 0; j < 4; ++j)
        sum -= m[j] * double(v[j]);
    return one - std::clamp(int(std::floor(sum / 1024.0)), 0, one);
}

// A failed ASSERT returns from this function only, so the calling test still goes on to its next
// sample size.
template <class T>
void CheckMixers(const Geometry& g, const std::vector<int16_t>& matrix, int one)
{
    // The outputs get a larger extra and the opposite upward flag, so a routine that mixed up the
    // input and output strides would not match.
    const Geometry og{g.rows, g.cols, g.extra + 1, !g.upward};
    Plane<T> i0(g, 1), i1(g, 2), i2(g, 3), i3(g, 4), o0(og, 5), o1(og, 6), o2(og, 7), o3(og, 8);
    Plane<T> p0(og, 9), p1(og, 10), p2(og, 11);
    const int32_t inStride = sizeof(T) == 1 ? i0.stride() : i0.oddStrideShift();
    ConvSlot<MixChannelsFn<T>>(sizeof(T) == 1 ? kMixChannels8 : kMixChannels16)(
        i0.data(), i1.data(), i2.data(), p0.data(), p1.data(), p2.data(), matrix.data(), g.rows, g.cols, inStride,
        p0.stride());
    ConvSlot<MixChannelsInvertedFn<T>>(sizeof(T) == 1 ? kMixChannelsInverted8 : kMixChannelsInverted16)(
        i0.data(), i1.data(), i2.data(), i3.data(), o0.data(), o1.data(), o2.data(), o3.data(), matrix.data(), g.rows,
        g.cols, inStride, o0.stride());
    Plane<T>* plain[3] = {&p0, &p1, &p2};
    Plane<T>* inverted[4] = {&o0, &o1, &o2, &o3};
    for (int32_t y = 0; y < g.rows; ++y)
        for (int32_t x = 0; x < g.cols; ++x) {
            const int v[4] = {i0.at(y, x), i1.at(y, x), i2.at(y, x), i3.at(y, x)};
            // Row k of the matrix starts at 5 * k. The plain mixer has three outputs and so three
            // rows; the inverted one uses all four.
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(plain[k]->at(y, x), RefMix(&matrix[5 * k], v, one)) << k;
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(inverted[k]->at(y, x), RefMixInverted(&matrix[5 * k], v, one)) << k;
        }
    for (Plane<T>* p : {&p0, &p1, &p2, &o0, &o3})
        EXPECT_TRUE(p->GuardsIntact());
}

class ConvMixGeometry : public ::testing::TestWithParam<Geometry> {};

TEST_P(ConvMixGeometry, MixersMatchTheFormulas)
{
    std::mt19937 rng(31);
    std::vector<int16_t> matrix(20);
    // The cast to int comes before the subtraction because rng() is unsigned and would wrap.
    // Weights run from -2000 to 2999, about -1.95 to 2.93, so sums can leave the range at both
    // ends.
    for (auto& v : matrix)
        v = int16_t(int(rng() % 5000) - 2000);
    CheckMixers<uint8_t>(GetParam(), matrix, 255);
    // Large 16-bit weights: the sums pass 32 bits.
    for (auto& v : matrix)
        v = int16_t(rng());
    CheckMixers<uint16_t>(GetParam(), matrix, 32768);
}

INSTANTIATE_TEST_SUITE_P(Awkward, ConvMixGeometry, ::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()));

TEST(ConvMix, IdentityMatricesInPlace)
{
    const auto m = IdentityMatrix();
    auto a = pixelprocs::test::RandomBytes(500, 1), b = pixelprocs::test::RandomBytes(500, 2),
         c = pixelprocs::test::RandomBytes(500, 3), d = pixelprocs::test::RandomBytes(500, 4);
    const auto a0 = a, b0 = b, c0 = c, d0 = d;
    Routine(kMixChannels8Slot)(a.data(), b.data(), c.data(), a.data(), b.data(), c.data(), m.data(), 5, 100, 100, 100);
    // The inverted mixer complements twice, so an identity matrix must also give back the same
    // bytes here.
    Routine(kMixChannelsInverted8Slot)(a.data(), b.data(), c.data(), d.data(), a.data(), b.data(), c.data(), d.data(),
                                       m.data(), 5, 100, 100, 100);
    EXPECT_EQ(a, a0);
    EXPECT_EQ(b, b0);
    EXPECT_EQ(c, c0);
    EXPECT_EQ(d, d0);
    std::vector<float> f(300);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = float(i) / 299.0f;
    const auto f0 = f;
    // One vector holds three channels of 100 floats each. There is a single row, so no step to a
    // next row is needed and both strides are 0.
    Routine(kMixChannels32fSlot)(&f[0], &f[100], &f[200], &f[0], &f[100], &f[200], m.data(), 1, 100, 0, 0);
    EXPECT_EQ(f, f0);
}

// ---- colour corners

template <class T>
struct Curves {
    // Nine corners times four outputs: the curve for a corner and output is at 4 * corner +
    // output.
    std::vector<std::vector<T>> curves;
    // Holds raw pointers into curves, so a copied object would still point at the storage of the
    // one it was copied from.
    ColorCornerTables<T> tables{};
    Curves(uint32_t seed, bool identity)
    {
        // A 16-bit curve has a knot every 8 steps: 4096 x 8 = 32768, and the extra entry holds
        // that end point.
        const int size = sizeof(T) == 1 ? 256 : 4097;
        std::mt19937 rng(seed);
        curves.assign(36, std::vector<T>(size));
        for (int j = 0; j < 36; ++j) {
            for (int i = 0; i < size; ++i)
                curves[j][i] = identity ? T(sizeof(T) == 1 ? i : 8 * i) : T(rng() % (sizeof(T) == 1 ? 256 : 32769));
            tables.curve[j] = curves[j].data();
        }
    }
};

// Corner weights by the rules: primary, secondary, white, gray, black.
template <class T>
std::array<int64_t, 5> RefWeights(int mx, int mid, int mn)
{
    // The five weights add up to one. For (200, 100, 50) in 8 bits they are 100, 50, 0, 105 and 0,
    // which sum to 255. The gray formula changes at half so that this holds on both sides.
    const int one = sizeof(T) == 1 ? 255 : 32768, half = sizeof(T) == 1 ? 128 : 16384;
    int64_t gray = mx < half ? mn + mx : mn < half ? one + mn - mx : 2 * one - mn - mx;
    int64_t black = sizeof(T) == 1 ? std::max(255 - 2 * mx, 0) : std::max(2 * (16384 - mx), 0);
    return {mx - mid, mid - mn, std::max(2 * mn - one, 0), gray, black};
}

template <class T>
int RefCurve(const std::vector<T>& c, int v)
{
    if (sizeof(T) == 1)
        return c[v];
    // The k == 0 case is needed at v = 32768, where i is 4096 and c[i + 1] would lie past the end.
    // Floor matters on falling segments: from 100 to 90 with k = 4, (-40 + 4) / 8 = -4.5 becomes
    // -5, giving 95.
    const int i = v / 8, k = v % 8;
    return k == 0 ? c[i] : c[i] + int(std::floor(((c[i + 1] - c[i]) * k + 4) / 8.0));
}

template <class T>
std::array<int, 4> RefCorners(const Curves<T>& cv, std::array<int, 4> in, bool fourth)
{
    const int r = in[0], g = in[1], b = in[2];
    const int one = sizeof(T) == 1 ? 255 : 32768;
    // Corners: 0 red, 1 yellow, 2 green, 3 cyan, 4 blue, 5 magenta, 6 white, 7 gray, 8 black.
    int mx, mid, mn, primary, secondary;
    // Ties may go to either corner, because the weight that would differ is then mx - mid or mid -
    // mn, which is zero.
    if (g >= b && r < b)
        mx = g, mid = b, mn = r, primary = 2, secondary = 3;
    else if (g >= b)
        mn = b, secondary = 1, (r < g ? (mx = g, mid = r, primary = 2) : (mx = r, mid = g, primary = 0));
    else if (r < g)
        mx = b, mid = g, mn = r, primary = 4, secondary = 3;
    else
        mn = g, secondary = 5, (r < b ? (mx = b, mid = r, primary = 4) : (mx = r, mid = b, primary = 0));
    // Only the values that make the weights are scaled; the curves are still read at the unscaled
    // input. A fourth input of 0 makes all three 0, which puts the full weight on black.
    if (fourth) {
        auto mul = [&](int v) { return int(std::floor(double(v) * in[3] / one + 0.5)); };
        mx = mul(mx), mid = mul(mid), mn = mul(mn);
    }
    const auto w = RefWeights<T>(mx, mid, mn);
    // Same order as the weights from RefWeights.
    const int corner[5] = {primary, secondary, 6, 7, 8};
    std::array<int, 4> out{};
    for (int c = 0; c < (fourth ? 4 : 3); ++c) {
        int64_t sum = 0;
        for (int j = 0; j < 5; ++j)
            sum += int64_t(RefCurve(cv.curves[4 * corner[j] + c], in[c])) * w[j];
        out[c] = sizeof(T) == 1 ? int((sum + 127) / 255) : int((sum + 16384) >> 15);
    }
    return out;
}

TEST(ConvCorners, WeightsOfPureAndGrayColours)
{
    EXPECT_EQ(RefWeights<uint8_t>(255, 0, 0), (std::array<int64_t, 5>{255, 0, 0, 0, 0}));
    // 127 and 128 lie on either side of the switch in the gray formula: 127 gives gray 254 and
    // black 1, 128 gives white 1 and gray 254.
    for (int v : {0, 60, 127, 128, 200, 255}) {
        const auto w = RefWeights<uint8_t>(v, v, v);
        EXPECT_EQ(w[0] + w[1], 0);
        EXPECT_EQ(w[2] + w[3] + w[4], 255);
    }
}

template <class T>
void CheckCorners(const Geometry& g, uint32_t seed)
{
    const Geometry og{g.rows, g.cols, g.extra + 2, g.upward};
    for (bool identity : {true, false}) {
        const Curves<T> cv(seed, identity);
        for (bool fourth : {false, true}) {
            Plane<T> r(g, 1), gr(g, 2), b(g, 3), k(g, 4), o0(og, 5), o1(og, 6), o2(og, 7), o3(og, 8);
            ConvSlot<MapByColorCornersFn<T>>(sizeof(T) == 1 ? kMapByColorCorners8 : kMapByColorCorners16)(
                r.data(), gr.data(), b.data(), fourth ? k.data() : nullptr, o0.data(), o1.data(), o2.data(), o3.data(),
                &cv.tables, g.rows, g.cols, r.stride(), o0.stride());
            for (int32_t y = 0; y < g.rows; ++y)
                for (int32_t x = 0; x < g.cols; ++x) {
                    const std::array<int, 4> in{r.at(y, x), gr.at(y, x), b.at(y, x), k.at(y, x)};
                    const auto want = RefCorners(cv, in, fourth);
                    ASSERT_EQ(o0.at(y, x), want[0]);
                    ASSERT_EQ(o1.at(y, x), want[1]);
                    ASSERT_EQ(o2.at(y, x), want[2]);
                    if (fourth) {
                        ASSERT_EQ(o3.at(y, x), want[3]);
                    }
                    // Identity curves give the input back: the weights sum to one.
                    if (identity && !fourth) {
                        ASSERT_EQ((std::array<int, 3>{o0.at(y, x), o1.at(y, x), o2.at(y, x)}),
                                  (std::array<int, 3>{in[0], in[1], in[2]}));
                    }
                }
            // The fourth output is passed even when the fourth input is null, and must then be
            // left alone.
            if (!fourth) {
                EXPECT_TRUE(o3.Unchanged());
            }
            EXPECT_TRUE(o0.GuardsIntact());
            EXPECT_TRUE(o2.GuardsIntact());
        }
    }
}

class ConvCornersGeometry : public ::testing::TestWithParam<Geometry> {};

TEST_P(ConvCornersGeometry, MatchTheRules)
{
    CheckCorners<uint8_t>(GetParam(), 41);
    CheckCorners<uint16_t>(GetParam(), 43);
}

INSTANTIATE_TEST_SUITE_P(Awkward, ConvCornersGeometry, ::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()));

}  // namespace
