/*
 * Checks the routines that blend hue and saturation on the two chroma channels of Lab pixels, in 8
 * and 16 bits, against an integer reference. A Case names a slot, the mode and the calling form,
 * and Call turns it into the matching signature, so the same loops can drive masked, constant and
 * plain routines. The cube tests cover chosen and random pairs, the geometry tests cover strides,
 * guards and empty sizes, and a small table pins single pixels. The dispatch tables are
 * initialised before any slot is fetched.
 */
#include "BlendTestUtil.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendLabChroma.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::blnd;
using namespace pixelprocs::test;

namespace {

template <class Fn>
Fn BlendLabChromaSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kBlnd), slot);
}

// Quotient truncated towards zero, from magnitudes.
int64_t TruncDiv(int64_t n, int64_t d)
{
    // The divisor must not be zero, and the reference tests cs or cd before calling. The sign is
    // put back after the division, so -7 by 2 gives -3 and not -4.
    const int64_t q = std::llabs(n) / std::llabs(d);
    return (n < 0) != (d < 0) ? -q : q;
}

enum class BlendLabChromaForm { Masked, Constant, Plain };
// When hue is false the case is a saturation routine. The form has to agree with the slot, because
// Call picks the function signature from it alone.
struct Case {
    int slot;
    bool hue;
    BlendLabChromaForm form;
};

// Saturation has no plain entry for either sample size, which leaves five cases per type.
template <class T>
std::vector<Case> CasesOf()
{
    if constexpr (sizeof(T) == 1)
        return {{kLabHueByMask8, true, BlendLabChromaForm::Masked},
                {kLabHueByConstant8, true, BlendLabChromaForm::Constant},
                {kLabHue8, true, BlendLabChromaForm::Plain},
                {kLabSaturationByMask8, false, BlendLabChromaForm::Masked},
                {kLabSaturationByConstant8, false, BlendLabChromaForm::Constant}};
    else
        return {{kLabHueByMask16, true, BlendLabChromaForm::Masked},
                {kLabHueByConstant16, true, BlendLabChromaForm::Constant},
                {kLabHue16, true, BlendLabChromaForm::Plain},
                {kLabSaturationByMask16, false, BlendLabChromaForm::Masked},
                {kLabSaturationByConstant16, false, BlendLabChromaForm::Constant}};
}

// Measures chroma as the larger distance of the two channels from neutral. Hue keeps the source's
// direction and scales it to the destination's chroma, while saturation keeps the destination's
// direction and scales it to the source's. The result is then mixed into the destination by w.
template <class T>
std::array<int64_t, 2> BlendLabChromaRefPixel(bool hue, int64_t sa, int64_t sb, int64_t da, int64_t db, int64_t w)
{
    const int64_t n = sizeof(T) == 1 ? 128 : 16384, top = sizeof(T) == 1 ? 255 : 32768;
    if (w == 0)
        return {da, db};
    // In 8 bits the distances are lopsided: 0 lies 128 below neutral, but 255 only 127 above it. A
    // chroma of 0 means that both channels are exactly neutral.
    const int64_t cs = std::max(std::llabs(sa - n), std::llabs(sb - n));
    const int64_t cd = std::max(std::llabs(da - n), std::llabs(db - n));
    // Neutral is the target when the colour that supplies the direction has no chroma. This also
    // keeps a zero divisor away from TruncDiv.
    int64_t ta = n, tb = n;
    if (hue && cs != 0) {
        // The upper limit matters in 8 bits: with cd = 128 and a source of (255, 128), the sum is
        // 128 * 127 / 127 + 128 = 256, which is held at 255.
        ta = std::clamp<int64_t>(TruncDiv(cd * (sa - n), cs) + n, 0, top);
        tb = std::clamp<int64_t>(TruncDiv(cd * (sb - n), cs) + n, 0, top);
    } else if (!hue && cd != 0) {
        // Half the divisor is added whatever the sign, and the quotient then truncates towards
        // zero. For da = 110, cs = 72 and cd = 18 this is (-1296 + 9) / 18 = -71, so the target is
        // 57 where an exact ratio would give 56. No lower limit is needed, since the offset can't
        // go below -cs and cs is at most n.
        ta = std::min<int64_t>(TruncDiv(cs * (da - n) + cd / 2, cd) + n, top);
        tb = std::min<int64_t>(TruncDiv(cs * (db - n) + cd / 2, cd) + n, top);
    }
    if (sizeof(T) == 1)
        return {RefLerp8(int(da), int(ta), int(w)), RefLerp8(int(db), int(tb), int(w))};
    return {RefLerp16(da, ta, w), RefLerp16(db, tb, w)};
}

// Gives the three forms one parameter list. The constant form receives the first source pair by
// value and ignores ss, and the plain form ignores the mask and its stride.
template <class T>
void Call(const Case& k, const T* sa, const T* sb, T* da, T* db, const T* m, int32_t rows, int32_t cols, int32_t ss,
          int32_t ds, int32_t ms)
{
    if (k.form == BlendLabChromaForm::Masked)
        BlendLabChromaSlot<LabMaskFn<T>>(k.slot)(sa, sb, da, db, m, rows, cols, ss, ds, ms);
    else if (k.form == BlendLabChromaForm::Constant)
        BlendLabChromaSlot<LabConstantFn<T>>(k.slot)(sa[0], sb[0], da, db, m, rows, cols, ds, ms);
    else
        BlendLabChromaSlot<LabPlainFn<T>>(k.slot)(sa, sb, da, db, rows, cols, ss, ds);
}

// Every source pair of `values` over every destination pair and weight, one
// row per source pair and weight so that the constant forms fit too; then
// random pairs.
template <class T>
void BlendLabChromaCheckCube(const std::vector<int>& values, const std::vector<int>& weights, uint32_t seed)
{
    const int top = sizeof(T) == 1 ? 255 : 32768;
    std::vector<std::array<int, 2>> pairs;
    for (int a : values)
        for (int b : values)
            pairs.push_back({a, b});
    // The fixed seed makes the random pairs, and the weight drawn after them, the same on every
    // run.
    std::mt19937 rng(seed);
    for (int i = 0; i < 300; ++i)
        pairs.push_back({int(rng() % uint32_t(top + 1)), int(rng() % uint32_t(top + 1))});
    // Nine listed values give 81 pairs, so with the 300 random ones n is 381. The 8-bit test then
    // has seven weights and 2667 rows.
    const int n = int(pairs.size());
    std::vector<int> ws = weights;
    ws.push_back(int(rng() % uint32_t(top + 1)));
    const int rows = n * int(ws.size());
    std::vector<T> sa(size_t(rows) * size_t(n)), sb(sa.size()), da0(sa.size()), db0(sa.size()), m(sa.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < n; ++c) {
            const size_t at = size_t(r) * size_t(n) + size_t(c);
            sa[at] = T(pairs[size_t(r % n)][0]);
            sb[at] = T(pairs[size_t(r % n)][1]);
            da0[at] = T(pairs[size_t(c)][0]);
            db0[at] = T(pairs[size_t(c)][1]);
            m[at] = T(ws[size_t(r / n)]);
        }
    const int32_t stride = n * int32_t(sizeof(T));
    for (const Case& k : CasesOf<T>()) {
        std::vector<T> da = da0, db = db0;
        // Calling one row at a time suits all three forms, since a row holds a single source pair
        // and weight. Strides have no effect with one row, so they are left to the geometry tests.
        for (int r = 0; r < rows; ++r) {
            const size_t o = size_t(r) * size_t(n);
            Call<T>(k, sa.data() + o, sb.data() + o, da.data() + o, db.data() + o, m.data() + o, 1, n, stride, stride,
                    stride);
        }
        for (size_t at = 0; at < sa.size(); ++at) {
            // The plain form takes no mask and is expected to act at full weight, whatever the
            // mask plane holds.
            const auto want = BlendLabChromaRefPixel<T>(k.hue, sa[at], sb[at], da0[at], db0[at],
                                                        k.form == BlendLabChromaForm::Plain ? top : m[at]);
            ASSERT_EQ(int64_t(da[at]), want[0]) << k.slot << " s=(" << sa[at] << "," << sb[at] << ") d=(" << da0[at]
                                                << "," << db0[at] << ") w=" << m[at];
            ASSERT_EQ(int64_t(db[at]), want[1]) << k.slot;
        }
    }
}

TEST(BlendLabChromaCube, EightBit)
{
    InitBottleneckTables();
    // The list includes neutral 128 and its two neighbours, where the chroma is 0 or 1 and the
    // scaling divides by the smallest possible values.
    BlendLabChromaCheckCube<uint8_t>({0, 1, 64, 127, 128, 129, 200, 254, 255}, {0, 1, 127, 128, 254, 255}, 8);
}

TEST(BlendLabChromaCube, SixteenBit)
{
    InitBottleneckTables();
    BlendLabChromaCheckCube<uint16_t>({0, 1, 16383, 16384, 16385, 32767, 32768}, {0, 1, 16384, 32767, 32768}, 16);
}

class BlendLabChromaGeometry : public ::testing::TestWithParam<Geometry> {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }

    template <class T>
    void Check(uint32_t seed)
    {
        const Geometry g = GetParam();
        const int top = sizeof(T) == 1 ? 255 : 32768;
        for (const Case& k : CasesOf<T>()) {
            // Source planes run the other way from the destination and have a different extra
            // amount, so mixed-up strides show as wrong samples.
            Plane<T> sa({g.rows, g.cols, g.extra + 1, !g.upward}, seed),
                sb({g.rows, g.cols, g.extra + 1, !g.upward}, seed + 1);
            Plane<T> da(g, seed + 2), db(g, seed + 3);
            Plane<T> mask({g.rows, g.cols, g.extra + 2, g.upward}, seed + 4);
            ZeroSomeMask(mask);
            // Taken before the call, because the routine overwrites both destination channels and
            // the reference needs their old values.
            Plane<T> a0 = da, b0 = db;
            Call<T>(k, sa.data(), sb.data(), da.data(), db.data(), mask.data(), g.rows, g.cols, sa.oddStrideShift(),
                    da.oddStrideShift(), mask.oddStrideShift());
            for (int r = 0; r < g.rows; ++r)
                for (int c = 0; c < g.cols; ++c) {
                    // Call hands the constant routines just the first sample of each source plane,
                    // so the expected value reads (0, 0) for the whole block.
                    const bool constant = k.form == BlendLabChromaForm::Constant;
                    const auto want = BlendLabChromaRefPixel<T>(
                        k.hue, constant ? sa.at(0, 0) : sa.at(r, c), constant ? sb.at(0, 0) : sb.at(r, c), a0.at(r, c),
                        b0.at(r, c), k.form == BlendLabChromaForm::Plain ? top : mask.at(r, c));
                    ASSERT_EQ(int64_t(da.at(r, c)), want[0]) << k.slot << " at " << r << "," << c;
                    ASSERT_EQ(int64_t(db.at(r, c)), want[1]) << k.slot << " at " << r << "," << c;
                }
            EXPECT_TRUE(da.GuardsIntact()) << k.slot;
            EXPECT_TRUE(db.GuardsIntact()) << k.slot;
            EXPECT_TRUE(sa.Unchanged());
            EXPECT_TRUE(sb.Unchanged());
            // Each case, whatever its form, is also called with zero and negative counts, and must
            // leave these new planes untouched.
            Plane<T> ua(g, seed + 5), ub(g, seed + 6);
            for (auto [rows, cols] : {std::pair{0, g.cols}, {g.rows, 0}, {-1, -1}})
                Call<T>(k, sa.data(), sb.data(), ua.data(), ub.data(), mask.data(), rows, cols, sa.stride(),
                        ua.stride(), mask.stride());
            EXPECT_TRUE(ua.Unchanged()) << k.slot;
            EXPECT_TRUE(ub.Unchanged()) << k.slot;
        }
    }
};

TEST_P(BlendLabChromaGeometry, EveryRoutine)
{
    Check<uint8_t>(1);
    Check<uint16_t>(2);
}

INSTANTIATE_TEST_SUITE_P(Geometries, BlendLabChromaGeometry,
                         ::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()));

TEST(BlendLabChromaExamples, Table)
{
    InitBottleneckTables();
    struct Row {
        int slot;
        uint8_t sa, sb, da, db;
        int wa, wb;
    };
    // In the second row cd is the larger of 28 and 22, so a becomes 28 * 127 / 127 + 128 = 156,
    // and b, whose source is neutral, becomes 128.
    const Row rows[] = {
        {kLabHue8, 128, 128, 30, 240, 128, 128},               // a neutral source makes the destination neutral
        {kLabHue8, 255, 128, 100, 150, 156, 128},              // cd = 28, cs = 127
        {kLabSaturationByMask8, 90, 7, 128, 128, 128, 128},    // a neutral destination stays neutral
        {kLabSaturationByMask8, 128, 200, 110, 128, 57, 128},  // cs = 72, cd = 18
    };
    for (const Row& r : rows) {
        uint8_t a = r.da, b = r.db;
        const uint8_t full = 255;
        // Any slot other than kLabHue8 is called with the masked signature, so a new row must use
        // one of the two or extend this choice.
        if (r.slot == kLabHue8)
            BlendLabChromaSlot<LabPlainFn<uint8_t>>(r.slot)(&r.sa, &r.sb, &a, &b, 1, 1, 1, 1);
        else
            BlendLabChromaSlot<LabMaskFn<uint8_t>>(r.slot)(&r.sa, &r.sb, &a, &b, &full, 1, 1, 1, 1, 1);
        EXPECT_EQ(int(a), r.wa) << r.slot;
        EXPECT_EQ(int(b), r.wb) << r.slot;
    }
}

}  // namespace
