// Gradient fills of the memo set, reached through the registry and compared
// with the shape formulas written out directly.

#include "PlaneTestUtil.h"

#include "pixelprocs/Memo.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pixelprocs;
using namespace pixelprocs::memo;
using pixelprocs::test::Geometry;
using pixelprocs::test::Plane;

namespace {

// Fetches a gradient routine by slot number. The shape picks the number from one of the arrays
// below, so the slot is not fixed at compile time, and Fn must be the type belonging to that
// array.
template <class Fn>
Fn MemoGradientSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kMemo), slot);
}

// The values index kShapeNames and the three slot arrays, and GradCases casts 0 to 4 to this type.
// A new shape has to be put at the same place in all of them.
enum MemoGradientShape { kLinear, kRadial, kReflected, kAngle, kDiamond };
const char* kShapeNames[] = {"linear", "radial", "reflected", "angle", "diamond"};
const int kSlots8[] = {kLinearGradient8, kRadialGradient8, kReflectedGradient8, kAngleGradient8, kDiamondGradient8};
const int kSlots16[] = {kLinearGradient16, kRadialGradient16, kReflectedGradient16, kAngleGradient16,
                        kDiamondGradient16};
const int kSlots32f[] = {kLinearGradient32f, kRadialGradient32f, kReflectedGradient32f, kAngleGradient32f,
                         kDiamondGradient32f};

// k = (P' + L'/2) / L' after halving L below 65536 and scaling P by 2^(12 - s).
int64_t RefByDivision(int64_t p, int64_t l)
{
    // Needs l above 0, and callers settle p at or beyond l first. For l = 600 * 600 + 900 * 900 =
    // 1170000 the shift is 5, leaving 36562, and p is multiplied by 128.
    int s = 0;
    while ((l >> s) > 65535)
        ++s;
    const int64_t ls = l >> s;
    const int64_t ps = s < 12 ? p * (int64_t(1) << (12 - s)) : p / (int64_t(1) << (s - 12));
    // Half the divisor is added to round to nearest. Shifting l drops low bits and so enlarges the
    // quotient, which near the end could pass 4096 without the limit.
    return std::min<int64_t>((ps + ls / 2) / ls, 4096);
}

// Direction of (x, y) in units of 4096 to the turn, between -2048 and 2048. Zero points right, and
// positive values turn towards higher rows.
int64_t RefAngle(int64_t x, int64_t y)
{
    // 651 is a little below 2048 / pi, about 651.9, so half a right angle gives 511 and not 512.
    auto t = [](int64_t i) { return int64_t(std::floor(651.0 * std::atan(double(i) / 512.0) + 0.5)); };
    // Without this the division below would be by zero, as 0 <= 0 selects the branch that divides
    // by ax.
    if (x == 0 && y == 0)
        return 0;
    const int64_t ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
    // The smaller side is divided by the larger, so the ratio stays within 0 to 512. Steeper
    // directions are measured back from the quarter turn: x = 0, y = 5 gives 1024 - 0.
    int64_t a = ay <= ax ? t((ay * 512 + ax / 2) / ax) : 1024 - t((ax * 512 + ay / 2) / ay);
    if (x < 0)
        a = 2048 - a;
    return y < 0 ? -a : a;
}

int64_t RefIndex(MemoGradientShape shape, int64_t p0v, int64_t p0h, int64_t p1v, int64_t p1h, int64_t r, int64_t c)
{
    // Points are given vertical first. y and x are the pixel's offsets from the start point, dv
    // and dh those of the end point.
    const int64_t dv = p1v - p0v, dh = p1h - p0h, y = r - p0v, x = c - p0h;
    switch (shape) {
        case kLinear: {
            const int64_t p = y * dv + x * dh, l = dv * dv + dh * dh;
            // p is the projection on the start-to-end line, scaled by its length. Testing p <= 0
            // first makes a zero-length gradient 0 everywhere and keeps l = 0 away from the
            // division.
            return p <= 0 ? 0 : p >= l ? 4096 : RefByDivision(p, l);
        }
        case kReflected: {
            const int64_t p = std::abs(y * dv + x * dh), l = dv * dv + dh * dh;
            // Both sides of the start point count alike. With zero length p >= l holds at once, so
            // the result is 4096, unlike the linear shape.
            return p >= l ? 4096 : RefByDivision(p, l);
        }
        case kDiamond: {
            // a and b are the end vector turned by 45 degrees and halved, rounded with floor
            // because integer division would round negatives towards zero. For dv = 0, dh = 100
            // they are -50 and 50, so l is 5000; 50 pixels to the right p is 2500 and the index
            // 2048.
            const int64_t a = int64_t(std::floor((dv - dh + 1) / 2.0)), b = int64_t(std::floor((dv + dh + 1) / 2.0));
            const int64_t p = std::max(std::abs(y * b - x * a), std::abs(y * a + x * b)), l = a * a + b * b;
            return p >= l ? 4096 : RefByDivision(p, l);
        }
        case kRadial: {
            const double l2 = double(dv * dv + dh * dh), d2 = double(y * y + x * x);
            if (d2 > l2)
                return 4096;
            // Comes before the division by l2, which is 0 when both points coincide; the centre
            // pixel is then the one place with index 0.
            if (d2 == 0)
                return 0;
            // 16777216 is 4096 squared, so the root of v is the distance in 4096ths of the radius.
            // Distance 32 of 64 gives 4194304, whose root is 2048.
            const auto v = int64_t(d2 * (16777216.0 / l2));
            int64_t k = int64_t(std::sqrt(double(v)));
            // The two loops correct the floating-point root to the exact integer one, the largest
            // k whose square does not exceed v.
            while (k * k > v)
                --k;
            while ((k + 1) * (k + 1) <= v)
                ++k;
            return k;
        }
        // The angle is measured from the direction of the end point and wrapped into 0 to 4095, so
        // 4096 does not occur. Coinciding points give a base direction of 0.
        case kAngle: return ((RefAngle(x, y) + 4096 - RefAngle(dh, dv)) % 4096 + 4096) % 4096;
    }
    return -1;
}

// The noise byte of pixel (r, c): the walk starts where the seed hashes to, advances by cols a
// row and steps back a period after passing its end.
std::vector<std::vector<uint8_t>> RefNoise(const void* dst, int32_t rows, int32_t cols)
{
    // The noise depends on the destination address, so it must be computed from the very pointer
    // the routine was given.
    const uint32_t seed = uint32_t(reinterpret_cast<uintptr_t>(dst));
    int64_t p = ((seed * 1103515245u + 12345u) >> 3) % 12281u;
    std::vector<std::vector<uint8_t>> out(static_cast<size_t>(rows));
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            int64_t at = p + c;
            // A position may run past the period up to 16383 before it steps back: 16384 becomes
            // 4103.
            while (at >= 16384)
                at -= 12281;
            out[r].push_back(DitherNoiseTable[at]);
        }
        p += cols;
        // The row start is wrapped only above 12281, so that value itself is kept.
        while (p > 12281)
            p -= 12281;
    }
    return out;
}

struct GradCase {
    MemoGradientShape shape;
    int32_t p0v, p0h, p1v, p1h;
    Geometry g;
};

std::ostream& operator<<(std::ostream& os, const GradCase& k)
{
    return os << kShapeNames[k.shape] << " (" << k.p0v << "," << k.p0h << ")->(" << k.p1v << "," << k.p1h << ") "
              << k.g;
}

std::vector<GradCase> GradCases()
{
    struct Pts {
        int32_t a, b, c, d;
    };
    // The points include a zero-length pair, ends outside the plane, and lengths whose square
    // exceeds 65535 so that the shift in RefByDivision is used.
    const std::vector<Pts> points = {{0, 0, 0, 100}, {3, 50, 0, 100},  {5, 5, 5, 5},    {-20, 7, 40, -13},
                                     {2, 3, 9, 4},   {0, 0, 600, 900}, {1, 1, -700, 2}, {10, 0, 10, 1}};
    const std::vector<Geometry> geos = {{1, 1, 1, false}, {7, 19, 5, true}, {3, 130, 1, false},
                                        {0, 4, 1, false}, {2, 0, 1, true},  {1, 5000, 0, false}};
    std::vector<GradCase> cases;
    for (int s = 0; s < 5; ++s)
        for (size_t i = 0; i < points.size(); ++i) {
            // The shape number shifts the pairing, so a given pair of points meets a different
            // plane size for each shape.
            const Geometry& g = geos[(i + size_t(s)) % geos.size()];
            cases.push_back({MemoGradientShape(s), points[i].a, points[i].b, points[i].c, points[i].d, g});
        }
    return cases;
}

class Gradients : public ::testing::TestWithParam<GradCase> {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

TEST_P(Gradients, EveryTypeWithAndWithoutNoiseMatchesTheFormulas)
{
    const GradCase k = GetParam();
    const Geometry g{std::max(k.g.rows, 1), std::max(k.g.cols, 1), k.g.extra, k.g.upward};
    std::vector<uint16_t> ramp(4097);
    std::vector<float> rampf(4097);
    for (int i = 0; i <= 4096; ++i) {
        // The wrapping multiplication scatters the entries over 0 to 65280, so picking a
        // neighbouring index shows up as a clearly different colour.
        ramp[size_t(i)] = uint16_t((uint32_t(i) * 2654435761u >> 7) % 65281);
        rampf[size_t(i)] = float(ramp[size_t(i)]) / 65280.0f;
    }
    for (uint8_t dither : {0, 1}) {
        Plane<uint8_t> p8(g, 1);
        Plane<uint16_t> p16(g, 2);
        Plane<float> pf(g, 3);
        MemoGradientSlot<Gradient8Fn>(kSlots8[k.shape])(p8.data(), k.p0v, k.p0h, k.p1v, k.p1h, k.g.rows, k.g.cols,
                                                        p8.stride(), ramp.data(), dither);
        MemoGradientSlot<Gradient16Fn>(kSlots16[k.shape])(p16.data(), k.p0v, k.p0h, k.p1v, k.p1h, k.g.rows, k.g.cols,
                                                          p16.oddStrideShift(), ramp.data(), dither);
        MemoGradientSlot<Gradient32fFn>(kSlots32f[k.shape])(pf.data(), k.p0v, k.p0h, k.p1v, k.p1h, k.g.rows, k.g.cols,
                                                            pf.oddStrideShift(), rampf.data(), dither);
        const auto n8 = RefNoise(p8.data(), k.g.rows, k.g.cols);
        const auto n16 = RefNoise(p16.data(), k.g.rows, k.g.cols);
        const auto nf = RefNoise(pf.data(), k.g.rows, k.g.cols);
        for (int32_t r = 0; r < k.g.rows; ++r)
            for (int32_t c = 0; c < k.g.cols; ++c) {
                const int64_t idx = RefIndex(k.shape, k.p0v, k.p0h, k.p1v, k.p1h, r, c);
                ASSERT_GE(idx, 0);
                ASSERT_LE(idx, 4096);
                const uint32_t R = ramp[size_t(idx)];
                // 65280 is 255 * 256. The noise byte takes the place of the rounding constant 128,
                // and even 65280 + 255 shifts down to 255 without overflow.
                const uint32_t e8 = dither ? (R + n8[r][c]) >> 8 : (R + 128) >> 8;
                // The sum peaks near 2.14 billion and fits 32 unsigned bits. 32640 is half the
                // divisor, for rounding.
                const uint32_t e16 = dither ? (32768 * R + 255 * n16[r][c]) / 65280 : (32768 * R + 32640) / 65280;
                // The noise term is narrowed to float before the addition, and this order matters
                // because the comparison is exact.
                const float ef =
                    dither ? rampf[size_t(idx)] + float(nf[r][c] * 1.196767769607843e-7) : rampf[size_t(idx)];
                ASSERT_EQ(p8.at(r, c), e8) << "dither " << int(dither) << " at " << r << "," << c << " k " << idx;
                ASSERT_EQ(p16.at(r, c), e16) << "dither " << int(dither) << " at " << r << "," << c;
                ASSERT_EQ(pf.at(r, c), ef) << "dither " << int(dither) << " at " << r << "," << c;
            }
        if (k.g.rows > 0 && k.g.cols > 0) {
            EXPECT_TRUE(p8.GuardsIntact());
            EXPECT_TRUE(p16.GuardsIntact());
            EXPECT_TRUE(pf.GuardsIntact());
        } else {
            // With no rows or no columns, even the row or column that g adds must stay as it was.
            EXPECT_TRUE(p8.Unchanged());
            EXPECT_TRUE(pf.Unchanged());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Memo, Gradients, ::testing::ValuesIn(GradCases()));

// Ramp index of a one-row or one-column probe: the ramp holds index << 4, so 8-bit output without
// dither is (16k + 128) >> 8 and 16-bit keeps more; the float ramp holds the index itself.
std::vector<float> IndexRow(int slot, int32_t p0v, int32_t p0h, int32_t p1v, int32_t p1h, int32_t rows, int32_t cols)
{
    // Each entry is its own index. Floats hold integers up to 4096 exactly, so the output can be
    // compared without tolerance.
    std::vector<float> ramp(4097);
    for (int i = 0; i <= 4096; ++i)
        ramp[size_t(i)] = float(i);
    std::vector<float> out(size_t(rows) * cols);
    // The stride is in bytes, four per float, with no padding between rows.
    MemoGradientSlot<Gradient32fFn>(slot)(out.data(), p0v, p0h, p1v, p1h, rows, cols, cols * 4, ramp.data(), 0);
    return out;
}

TEST(MemoGradient, WorkedExamples)
{
    // Needed again because the set-up of Gradients runs for that suite only.
    InitBottleneckTables();
    // Linear along a row.
    auto lin = IndexRow(kLinearGradient32f, 0, 0, 0, 100, 3, 130);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(lin[size_t(r) * 130], 0);
        // Halfway, (5000 * 4096 + 5000) / 10000 is 2048.5, cut to 2048.
        EXPECT_EQ(lin[size_t(r) * 130 + 50], 2048);
        EXPECT_EQ(lin[size_t(r) * 130 + 100], 4096);
        EXPECT_EQ(lin[size_t(r) * 130 + 129], 4096);
    }
    auto refl = IndexRow(kReflectedGradient32f, 0, 50, 0, 100, 1, 101);
    // The start lies at column 50 with length 50, so columns 25 and 75 are both half a length
    // away.
    EXPECT_EQ(refl[25], 2048);
    EXPECT_EQ(refl[75], 2048);
    EXPECT_EQ(refl[0], 4096);
    EXPECT_EQ(refl[100], 4096);
    EXPECT_EQ(refl[50], 0);
    auto rad = IndexRow(kRadialGradient32f, 0, 0, 0, 64, 1, 70);
    EXPECT_EQ(rad[32], 2048);
    EXPECT_EQ(rad[64], 4096);
    EXPECT_EQ(rad[69], 4096);
    // Angle around (5, 5) with the end point to the right.
    auto ang = IndexRow(kAngleGradient32f, 5, 5, 5, 9, 11, 11);
    EXPECT_EQ(ang[5 * 11 + 10], 0);
    // Straight down is a quarter turn, since rows count downwards; left is 2048 and up 3072.
    EXPECT_EQ(ang[10 * 11 + 5], 1024);
    EXPECT_EQ(ang[5 * 11 + 0], 2048);
    EXPECT_EQ(ang[0 * 11 + 5], 3072);
    EXPECT_EQ(ang[8 * 11 + 8], 511);
    // Zero length: start colour for linear, end colour for the others, radial's centre excepted.
    for (int slot : {kLinearGradient32f, kReflectedGradient32f, kDiamondGradient32f, kRadialGradient32f}) {
        auto z = IndexRow(slot, 1, 1, 1, 1, 3, 3);
        // Element 4 is pixel (1, 1), the shared start and end point.
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(z[size_t(i)], slot == kLinearGradient32f || (slot == kRadialGradient32f && i == 4) ? 0 : 4096)
                << slot << " " << i;
    }
    auto za = IndexRow(kAngleGradient32f, 1, 1, 1, 1, 3, 3);
    EXPECT_EQ(za[1 * 3 + 2], 0);  // base 4096: straight right is 0
    // Output rounding without dither.
    for (const auto& [entry, e8, e16] : std::vector<std::tuple<uint16_t, uint8_t, uint16_t>>{
             {65280, 255, 32768}, {127, 0, 64}, {128, 1, 64}, {256, 1, 129}}) {
        // A constant ramp makes the index irrelevant, so only the rounding is tested. Entry 127
        // gives 255 >> 8 = 0 and 128 gives 256 >> 8 = 1, while both come to 64 in 16 bits.
        std::vector<uint16_t> ramp(4097, entry);
        uint8_t b = 0;
        uint16_t w = 0;
        Routine(kLinearGradient8Slot)(&b, 0, 0, 0, 1, 1, 1, 1, ramp.data(), 0);
        Routine(kLinearGradient16Slot)(&w, 0, 0, 0, 1, 1, 1, 2, ramp.data(), 0);
        EXPECT_EQ(b, e8) << entry;
        EXPECT_EQ(w, e16) << entry;
    }
}

}  // namespace
