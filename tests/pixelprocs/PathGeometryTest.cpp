/*
 * Exercises integer and fixed-point path geometry, partly through direct calls and partly through
 * routines fetched by slot number. Arithmetic is compared with floating-point, 64-bit or 128-bit
 * reference results over constant-seeded random input, so a failing case recurs on the next run,
 * while shape and mapping code is held to hand-worked values. Points are written v before h, and
 * rectangles as top, left, bottom, right. Coordinates with five fraction bits count 32 units to a
 * pixel, while curve parameters count 2^30 as 1.
 */
#include "pixelprocs/PathGeometry.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace pixelprocs;
using namespace pixelprocs::path;

namespace {

TEST(PathGeometry, MulDivRoundExamples)
{
    // The exact quotients are 7.5 and -7.5, so the modes differ: 0 floors, 1 rounds halves upward,
    // 2 takes the ceiling, 4 rounds halves downward. Mode 3 biases by the first factor: (60 + 10)
    // / 8 = 8.75 floors to 8, and (-60 + 10) / 8 = -6.25 floors to -7.
    const int32_t positive[] = {7, 8, 8, 8, 7};
    const int32_t negative[] = {-8, -7, -7, -7, -8};
    for (int mode = 0; mode < 5; ++mode) {
        EXPECT_EQ(MulDivRound(10, 3, 4, mode), positive[mode]) << mode;
        EXPECT_EQ(MulDivRound(10, -3, 4, mode), negative[mode]) << mode;
        // With a zero divisor, a zero first factor hands back the second factor. Otherwise the
        // sign of the second factor picks the upper limit, 0 or the lower limit.
        EXPECT_EQ(MulDivRound(0, 5, 0, mode), 5);
        EXPECT_EQ(MulDivRound(7, 5, 0, mode), 2147483647);
        EXPECT_EQ(MulDivRound(7, 0, 0, mode), 0);
        EXPECT_EQ(MulDivRound(7, -5, 0, mode), -2147483647 - 1);
        // A quotient too large for 32 bits saturates instead of wrapping, in every mode.
        EXPECT_EQ(MulDivRound(2000000000, 2000000000, 3, mode), 2147483647);
        EXPECT_EQ(MulDivRound(2000000000, -2000000000, 3, mode), -2147483647 - 1);
    }
    EXPECT_EQ(MulDivRound(10, 3, 4, 99), 7);  // unknown modes floor
}

TEST(PathGeometry, MulDivRoundMatchesExactQuotients)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 200000; ++i) {
        // These ranges keep each quotient within 2^30 in magnitude, so saturation never hides a
        // rounding error, and the divisor is never 0.
        int32_t a = int32_t(rng() % 32768), b = int32_t(rng() % 65536) - 32768, d = int32_t(rng() % 32767) + 1;
        double twoAB = 2.0 * a * b;
        // Doubling numerator and denominator turns the half-unit bias into a whole d, so both
        // operands stay exact integers in double.
        const double expected[] = {std::floor(twoAB / (2.0 * d)), std::floor((twoAB + d) / (2.0 * d)),
                                   std::ceil(twoAB / (2.0 * d)), std::floor((twoAB + a) / (2.0 * d)),
                                   std::ceil((twoAB - d) / (2.0 * d))};
        for (int mode = 0; mode < 5; ++mode)
            ASSERT_EQ(MulDivRound(a, b, d, mode), int32_t(expected[mode])) << a << "*" << b << "/" << d << " " << mode;
    }
}

TEST(PathGeometry, WideIntegersAreExact)
{
    std::mt19937 rng(11);
    std::vector<std::pair<int32_t, int32_t>> pairs = {
        {INT32_MIN, INT32_MIN}, {INT32_MIN, -1}, {INT32_MIN, 1}, {INT32_MAX, INT32_MAX},
        {INT32_MAX, INT32_MIN}, {0, 5},          {-1, -1},       {65536, 65536},
        {-65535, 65535}};
    for (int i = 0; i < 100000; ++i)
        pairs.push_back({int32_t(rng()), int32_t(rng())});
    for (auto [a, b] : pairs) {
        WideInt64 w;
        WideMul32(w, a, b);
        ASSERT_EQ(WideToInt64(w), int64_t(a) * b) << a << "*" << b;
        // Limbs are 32-bit words holding 16 bits each, so a carry left in the upper half would
        // fail here even when the total is right.
        for (uint32_t limb : w.limb)
            ASSERT_LE(limb, 0xFFFFu);
        WideInt64 n = w;
        WideNegate(n);
        // The expected negation is taken in unsigned arithmetic, which cannot overflow. The
        // largest product, INT32_MIN squared, is 2^62, so its negative fits too.
        ASSERT_EQ(WideToInt64(n), int64_t(uint64_t(0) - uint64_t(int64_t(a) * b)));
        WideInt64 sum;
        WideAdd(sum, w, n);
        ASSERT_EQ(WideToInt64(sum), 0);
    }
    EXPECT_EQ(CompareProducts(3, 4, 2, 6), 0);
    // 2^62 against (2^31 - 1)^2: the comparison needs the full 64-bit products.
    EXPECT_EQ(CompareProducts(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 1);
    EXPECT_EQ(CompareProducts(-3, 4, 2, 6), -1);
}

TEST(PathGeometry, LerpFixed30)
{
    const uint32_t one = 1u << 30, half = 1u << 29;
    EXPECT_EQ(LerpFixed30(100, one, -7), 100);
    EXPECT_EQ(LerpFixed30(100, 0, -7), -7);
    EXPECT_EQ(LerpFixed30(3, half, 0), 2);    // 1.5 rounds upward
    EXPECT_EQ(LerpFixed30(-3, half, 0), -1);  // -1.5 rounds upward
    std::mt19937 rng(13);
    for (int i = 0; i < 100000; ++i) {
        int32_t a = int32_t(rng()), b = int32_t(rng());
        // The modulus is one + 1 so that t can also equal one, the end where the first value is
        // returned whole.
        uint32_t t = rng() % (one + 1);
        __int128 sum = __int128(a) * t + __int128(b) * (int64_t(one) - t) + half;
        __int128 q = sum / one;
        // Division truncates toward zero, so a negative inexact quotient must step down to become
        // a floor: -0.5 truncates to 0 but floors to -1.
        if (sum % one != 0 && sum < 0)
            --q;
        ASSERT_EQ(LerpFixed30(a, t, b), int32_t(q));
    }
}

TEST(PathGeometry, BezierDerivativeRoot)
{
    // The arguments run end, middle, start. Going from -100 to 100 through 0 crosses zero halfway,
    // which is 2^29; -1 means no crossing inside the interval.
    EXPECT_EQ(FindBezierDerivativeRoot(100, 0, -100), 536870912);
    EXPECT_EQ(FindBezierDerivativeRoot(2, -1, 3), -1);
    EXPECT_EQ(FindBezierDerivativeRoot(0, 0, 0), -1);
    EXPECT_EQ(FindBezierDerivativeRoot(5, 6, 7), -1);
    EXPECT_EQ(FindBezierDerivativeRoot(-5, -6, 0), -1);  // leaves 0 downward and stays
    // Large control values: the root of s(1-t)^2 + 2m t(1-t) + e t^2.
    const std::tuple<double, double, double> quads[] = {
        {1e9, 0, -2e9}, {-1e9, 2e8, 5e8}, {0, 1e9, -1e9}, {1e9, -2e9, 1e9 / 2}};
    for (auto [s, m, e] : quads) {
        int32_t got = FindBezierDerivativeRoot(int32_t(e), int32_t(m), int32_t(s));
        double a = s - 2 * m + e, b = 2 * (m - s), c = s;
        // 2.0 lies outside the interval, so the first accepted root always replaces it and
        // std::min then keeps the earlier one. The last quad has roots near 0.21 and 0.89 and
        // expects the first.
        double root = 2.0;
        if (std::fabs(a) < 1e-9) {
            root = -c / b;
        } else {
            double disc = std::sqrt(b * b - 4 * a * c);
            for (double r : {(-b - disc) / (2 * a), (-b + disc) / (2 * a)})
                if (r > 0 && r < 1)
                    root = std::min(root, r);
        }
        ASSERT_GE(got, 0) << s << " " << m << " " << e;
        EXPECT_NEAR(got / 1073741824.0, root, 1e-6) << s << " " << m << " " << e;
    }
}

TEST(PathGeometry, SplitCubic)
{
    const int32_t c[4] = {0, 320, 640, 960};
    int32_t l[4], r[4];
    SplitCubicBezierCoord(c, 1u << 29, l, r);
    EXPECT_EQ(l[0], 0);
    EXPECT_EQ(l[1], 160);
    EXPECT_EQ(l[2], 320);
    EXPECT_EQ(l[3], 480);
    EXPECT_EQ(r[0], 480);
    EXPECT_EQ(r[3], 960);
    const Point p[4] = {{0, 0}, {0, 33}, {33, 33}, {33, 0}};
    Point lp[4], rp[4];
    SplitCubicBezierAt(p, 1u << 29, lp, rp);
    EXPECT_EQ(lp[1], (Point{0, 17}));   // 16.5 rounds upward
    EXPECT_EQ(lp[3], (Point{17, 25}));  // (0 + 3*0 + 3*33 + 33)/8 = 16.5 -> 17; h: 24.75 -> 25
    EXPECT_EQ(rp[0], lp[3]);
}

TEST(PathGeometry, ConversionsAndRects)
{
    EXPECT_EQ(DoubleToFixed27_5(1.5), 48);
    // -1/64 is -0.5 units of 1/32.
    EXPECT_EQ(DoubleToFixed27_5(-1.0 / 64), 0);  // halves upward
    EXPECT_EQ(DoubleToFixed27_5(1e12), 2147483647);
    EXPECT_EQ(DoubleToFixed27_5(std::numeric_limits<double>::quiet_NaN()), -2147483647 - 1);
    EXPECT_EQ(PointToFixed27_5(DoublePoint{2.0, -0.25}), (Point{64, -8}));

    EXPECT_EQ(RectToRect16(Rect{-40000, 5, 40000, 70000}), (Rect16{-32768, 5, 32767, 32767}));
    // Rectangles that share only an edge give a zero-width result at that edge. A real gap, as in
    // the next check, gives kZeroRect.
    EXPECT_EQ(SectRect32(Rect{0, 0, 10, 10}, Rect{0, 10, 10, 20}), (Rect{0, 10, 10, 10}));
    EXPECT_EQ(SectRect32(Rect{0, 0, 10, 10}, Rect{0, 11, 10, 20}), kZeroRect);
    EXPECT_EQ(SectRect32(Rect{0, 0, 10, 10}, Rect{3, -5, 7, 4}), (Rect{3, 0, 7, 4}));
    EXPECT_EQ(UnionRect16(Rect16{-3, 4, 5, 6}, Rect16{0, -9, 2, 30}), (Rect16{-3, -9, 5, 30}));
    EXPECT_EQ(OffsetRectBy(Rect{1, 2, 3, 4}, Point{10, 20}), (Rect{11, 22, 13, 24}));
    EXPECT_EQ(OffsetRectByNegative(Rect{1, 2, 3, 4}, Point{10, 20}), (Rect{-9, -18, -7, -16}));
    EXPECT_EQ(SaturatingSubtract(INT32_MAX, -5), INT32_MAX);
    EXPECT_EQ(SaturatingSubtract(INT32_MIN, 5), INT32_MIN);
    EXPECT_EQ(RectSize(Rect{-10, 3, 30, 7}), (Point{40, 4}));
    EXPECT_EQ(RectExtent(Rect{INT32_MIN, 0, INT32_MAX, 1}, 0), INT32_MAX);
    Rect s{1, 2, 3, 4};
    ScaleRect(s, 32, 10);
    EXPECT_EQ(s, (Rect{32, 20, 96, 40}));
    // Top and left round down while bottom and right round up, so partly covered pixels are
    // included: 33/32 becomes 1 and 65/32 becomes 3.
    EXPECT_EQ(FixedRectToPixelRect(Rect{-1, 33, 64, 65}), (Rect{-1, 1, 2, 3}));

    int calls = 0;
    // The lambda captures nothing, which lets it convert to a plain function pointer, so it
    // reaches the local count through this static pointer.
    static int* counter;
    counter = &calls;
    int32_t elements[5];
    ConstructArrayElements(elements, sizeof(int32_t), 5, [](void* p) -> void* {
        ++*counter;
        *static_cast<int32_t*>(p) = 7;
        return p;
    });
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(elements[4], 7);
}

TEST(PathGeometry, Mappings)
{
    RectMapping m = MakeRectMapping(Rect{10, 20, 110, 220}, Rect{0, 0, 50, 50});
    EXPECT_EQ(m.sourceOrigin, (Point{10, 20}));
    EXPECT_EQ(m.sourceSize, (Point{100, 200}));
    EXPECT_FALSE(IsIdentityMapping(m));
    EXPECT_EQ(MapPoint(m, Point{110, 220}, 0), (Point{50, 50}));
    // Offsets 1 and 3 scale to 0.5 and 0.75, and mode 0 floors both.
    EXPECT_EQ(MapPoint(m, Point{11, 23}, 0), (Point{0, 0}));
    EXPECT_EQ(MapRect(m, Rect{11, 23, 12, 24}), (Rect{0, 0, 1, 1}));  // covers the mapped area
    Rect src, dst;
    GetMappingRects(m, src, dst);
    EXPECT_EQ(src, (Rect{10, 20, 110, 220}));
    EXPECT_EQ(dst, (Rect{0, 0, 50, 50}));
    RectMapping copy{};
    CopyRectMapping(m, copy);
    EXPECT_EQ(copy.destinationSize, m.destinationSize);

    RectMapping same = MakeRectMapping(Rect{5, 5, 25, 45}, Rect{5, 5, 25, 45});
    EXPECT_TRUE(IsIdentityMapping(same));
    for (int mode = 0; mode < 5; ++mode)
        for (int32_t v : {-1000, 0, 7, 13, 99999}) {
            ASSERT_EQ(MapCoordinate(same, 0, v, mode), v);
            ASSERT_EQ(MapCoordinate(same, 1, v, mode), v);
        }
    RectMapping empty = MakeRectMapping(Rect{3, 4, 3, 4}, Rect{10, 20, 10, 20});
    // With zero sizes on both sides the mapping only translates: 10 + (5 - 3) = 12 and 20 + (5 -
    // 4) = 21.
    EXPECT_EQ(MapPoint(empty, Point{5, 5}, 2), (Point{12, 21}));

    const RectMapping& identity = InitIdentityPointMapping(Point{1, 1}, Point{1, 1});
    // Comparing addresses shows that both functions return the same object, not equal copies.
    EXPECT_EQ(&identity, &IdentityPointMapping());
    EXPECT_EQ(identity.sourceOrigin, kZeroPoint);
    EXPECT_EQ(identity.destinationOrigin, kZeroPoint);
    EXPECT_EQ(identity.sourceSize, (Point{1, 1}));
    EXPECT_TRUE(IsIdentityMapping(identity));
}

TEST(PathGeometry, GeometrySlots)
{
    int32_t runs[4] = {1, 2, 3, 4};
    // The result is the number of swaps made, so a single run gives 0 and an odd middle entry
    // stays where it is.
    EXPECT_EQ(Routine(kReverseRunsSlot)(runs, 1), 0);
    EXPECT_EQ(runs[0], 1);
    EXPECT_EQ(Routine(kReverseRunsSlot)(runs, 4), 2);
    EXPECT_EQ(runs[0], 4);
    EXPECT_EQ(runs[1], 3);
    EXPECT_EQ(runs[3], 1);
    int32_t odd[3] = {1, 2, 3};
    EXPECT_EQ(Routine(kReverseRunsSlot)(odd, 3), 1);
    EXPECT_EQ(odd[0], 3);
    EXPECT_EQ(odd[1], 2);

    Rect r{100, 100, 200, 200};
    Routine(kExpandFixedBoundsSlot)(&r);
    // top (92 & ~15) = 80, left 84 then & ~31 = 64, bottom 223 & ~15 = 208, right 216 + 31 & ~31 = 224.
    EXPECT_EQ(r, (Rect{80, 64, 208, 224}));
    Rect a{-5, -5, 33, 33};
    Routine(kAlignFixedBoundsHSlot)(&a);
    // Only h is aligned to 32: left moves down to -32, right up from 33 to 64, and v is untouched.
    EXPECT_EQ(a, (Rect{-5, -32, 33, 64}));

    EXPECT_EQ(Routine(kMaskBufferSizeSlot)(Point{10, 100}), 24 * 48);
    EXPECT_EQ(Routine(kMaskBufferSizeSlot)(Point{1, 1}), 8 * 32);
    Rect band{0, 0, 10, 64};
    // 64 columns at one bit each take 8 bytes per row, so 10 rows need 80. A 40-byte budget then
    // holds 5 rows and the band is cut to match.
    EXPECT_EQ(Routine(kMaskBandBytesSlot)(&band), 80);
    EXPECT_EQ(Routine(kFitMaskBandRowsSlot)(&band, 40), 5);
    EXPECT_EQ(band, (Rect{0, 0, 5, 64}));
    Rect big{0, 0, 10, 64};
    // The return value is the capacity, 800 / 8 = 100 rows, but a band that already fits is not
    // enlarged.
    EXPECT_EQ(Routine(kFitMaskBandRowsSlot)(&big, 800), 100);
    EXPECT_EQ(big, (Rect{0, 0, 10, 64}));
    Rect narrow{0, 0, 10, 7};
    // Seven columns make no whole byte per row, and the expected answer is 0 rows.
    EXPECT_EQ(Routine(kFitMaskBandRowsSlot)(&narrow, 800), 0);

    MaskContext ctx{};
    // This halves v and quarters h. Top 325 becomes 162, in pixel 5, and right 673 becomes about
    // 168, which rounds up to pixel edge 6.
    ctx.fixedMapping = MakeRectMapping(Rect{0, 0, 32 * 100, 32 * 100}, Rect{0, 0, 32 * 50, 32 * 25});
    Rect fixed{32 * 10 + 5, 32 * 10, 32 * 20, 32 * 21 + 1}, device{};
    Routine(kMapRectToDeviceSlot)(&ctx, &fixed, &device);
    Rect mapped = MapRect(ctx.fixedMapping, fixed);
    EXPECT_EQ(device, FixedRectToPixelRect(mapped));
    EXPECT_EQ(device, (Rect{5, 2, 10, 6}));

    EXPECT_EQ(SlotAs<int16_t (*)()>(TableOf(kPath), 27)(), 0);
    // Nothing is asserted about these slots beyond the calls returning.
    for (int s : {19, 25, 35, 40})
        SlotAs<void (*)()>(TableOf(kPath), s)();
}

}  // namespace
