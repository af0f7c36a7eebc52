/*
 * Runs the alpha routines (uniting, knocking out, matting, premultiplying, mixing and masking) and
 * compares them with scalar rules written out here or with results worked by hand. A routine is
 * looked up by slot in tables that the fixture fills once, before the first test. Full scale is
 * 255 for 8-bit samples, 32768 for 16-bit ones and 1.0 for floats. Many routines overwrite their
 * inputs, so the tests keep copies or the original numbers to compute the expected results from.
 */
#include "BlendTestUtil.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendAlpha.h"
#include "pixelprocs/blnd/BlendAlphaMask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::blnd;
using namespace pixelprocs::test;

namespace {

// The division table's rule, from its definition.
int BlendAlphaRefDiv8(int a, int b)
{
    // Must come first: with both values 0 the next test would give 255.
    if (a == 0)
        return 0;
    // Also catches b == 0, so the division below never has a zero divisor.
    if (b <= a)
        return 255;
    // Adding b / 2 rounds to nearest, but b / 2 is itself truncated: for 128 and 192 it is (32640
    // + 96) / 192 = 170.5, cut to 170.
    return (255 * a + b / 2) / b;
}
int BlendAlphaRefRatio16(int64_t a, int64_t b)
{
    if (a == 0)
        return 0;
    if (b <= a)
        return 32768;
    return int((a * 32768 + b / 2) / b);
}

class Alpha : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

// Every pair of 8-bit alphas, united and knocked out, against the rules.
TEST_F(Alpha, UniteAndKnockOutEveryPair8)
{
    std::vector<uint8_t> s(65536), d(65536);
    for (int i = 0; i < 65536; ++i) {
        // The high byte of the index is the source alpha and the low byte the destination alpha,
        // so index 0x80C0 holds the pair 128, 192.
        s[size_t(i)] = uint8_t(i >> 8);
        d[size_t(i)] = uint8_t(i);
    }
    // Both routines write to both planes, so each gets its own copies and s and d stay as the
    // inputs for the rules below.
    std::vector<uint8_t> us = s, ud = d, ks = s, kd = d;
    Routine(kUniteAlpha8Slot)(us.data(), ud.data(), 256, 256, 256, 256);
    Routine(kKnockOutAlpha8Slot)(ks.data(), kd.data(), 256, 256, 256, 256);
    for (int i = 0; i < 65536; ++i) {
        const int a = s[size_t(i)], b = d[size_t(i)];
        // The union is a + b - a * b / 255. The destination receives it, and the source receives
        // its own share of that union.
        const int u = a + b - RefMul8(a, b);
        ASSERT_EQ(ud[size_t(i)], u) << a << "," << b;
        ASSERT_EQ(us[size_t(i)], BlendAlphaRefDiv8(a, u)) << a << "," << b;
        int wantS = a, wantD = b;
        // An opaque source clears the destination and stays 255; a zero source leaves both as they
        // were.
        if (a == 255) {
            wantD = 0;
        } else if (a != 0) {
            if (b == 0) {
                wantS = 0;
            } else {
                // The destination keeps the part the source doesn't cover. The source ends as a
                // flag: 255 if nothing of the destination is left, otherwise 0. With a = 254 and b
                // = 1, 1 * 1 / 255 rounds to 0, so the flag is 255.
                wantD = RefMul8(255 - a, b);
                wantS = wantD == 0 ? 255 : 0;
            }
        }
        ASSERT_EQ(kd[size_t(i)], wantD) << a << "," << b;
        ASSERT_EQ(ks[size_t(i)], wantS) << a << "," << b;
    }
}

TEST_F(Alpha, WorkedValues)
{
    uint8_t s = 128, d = 128;
    Routine(kUniteAlpha8Slot)(&s, &d, 1, 1, 1, 1);
    // 128 + 128 - 64 = 192, and the source's share of it, 128 / 192, is 170 on the 255 scale.
    EXPECT_EQ(d, 192);
    EXPECT_EQ(s, 170);
    uint8_t px[8] = {255, 1, 2, 3, 0, 10, 20, 30};
    Routine(kMatteWhiteInterleaved8Slot)(px, 2);
    EXPECT_EQ(std::vector<int>(px, px + 8), (std::vector<int>{255, 1, 2, 3, 0, 255, 255, 255}));
    uint16_t lab[4] = {0, 100, 200, 30000};
    Routine(kMatteWhiteLabInterleaved16Slot)(lab, 1);
    // White in Lab is full lightness with both colour channels at their neutral middle, 16384, not
    // all three at full scale.
    EXPECT_EQ(std::vector<int>(lab, lab + 4), (std::vector<int>{0, 32768, 16384, 16384}));
    uint8_t grey[3] = {10, 128, 250}, out[3];
    uint8_t a0 = 0, a255 = 255;
    Routine(kMatteGreyCopy8Slot)(grey, out, &a0, 3, 1);
    EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{128, 128, 128}));
    Routine(kMatteGreyCopy8Slot)(grey, out, &a255, 3, 1);
    EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{10, 128, 250}));
    uint8_t keep[2] = {7, 7};
    Routine(kMatteGreyCopy8Slot)(grey, keep, &a0, 2, 1);  // two channels: nothing
    EXPECT_EQ(keep[0], 7);
    uint16_t pd = 255;
    uint8_t pa = 128;
    Routine(kPremultiplyStepped16Slot)(&pa, &pd, 1, 1, 1, 1, 1, 1);
    // The alpha scale of 255 divides out: 255 * 128 / 255 = 128.
    EXPECT_EQ(pd, 128);
}

TEST_F(Alpha, MattesAgainstTheirRules)
{
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; c += 5) {
            // Alpha comes first in the interleaved pixel, followed by three colour samples.
            uint8_t px[4] = {uint8_t(a), uint8_t(c), uint8_t(255 - c), uint8_t(c / 2)};
            uint8_t lab[4] = {uint8_t(a), uint8_t(c), uint8_t(c), uint8_t(255 - c)};
            Routine(kMatteWhiteInterleaved8Slot)(px, 1);
            Routine(kMatteWhiteLabInterleaved8Slot)(lab, 1);
            // The distance from white shrinks with alpha: c = 155 and a = 51 give 255 - 100 * 51 /
            // 255 = 235.
            const int white = a == 255 ? c : a == 0 ? 255 : 255 - RefMul8(255 - c, a);
            ASSERT_EQ(px[1], white) << a << "," << c;
            // The interleaved matte also rewrites alpha: all values but 255 become 0.
            ASSERT_EQ(px[0], a == 255 ? 255 : 0);
            ASSERT_EQ(lab[1], white);
            // The colour channels of Lab fade towards 128, their neutral value, while lightness
            // fades towards white.
            ASSERT_EQ(lab[2], a == 255 ? c : RefLerp8(128, c, a)) << a << "," << c;
            uint8_t src[1] = {uint8_t(c)}, b[1], w[1], g[1], al = uint8_t(a);
            Routine(kMatteBlackCopy8Slot)(src, b, &al, 1, 1);
            Routine(kMatteWhiteCopy8Slot)(src, w, &al, 1, 1);
            Routine(kMatteGreyCopy8Slot)(src, g, &al, 1, 1);
            ASSERT_EQ(b[0], RefMul8(c, a));
            ASSERT_EQ(w[0], 255 - RefMul8(255 - c, a));
            // The distance from 128 is scaled on either side, so no negative product arises: with
            // a = 51, c = 228 gives 128 + 20 = 148 and c = 28 gives 28 + 80 = 108.
            ASSERT_EQ(g[0], c >= 128 ? 128 + RefMul8(c - 128, a) : c + RefMul8(128 - c, 255 - a));
        }
}

TEST_F(Alpha, PremultiplyWithSteps)
{
    // Alpha every byte of a four-byte pixel run, destination every fourth float.
    const uint8_t alpha[6] = {0, 128, 255, 51, 1, 200};
    float dst[24];
    for (int i = 0; i < 24; ++i)
        dst[i] = float(i) / 24.0f;
    std::vector<float> before(dst, dst + 24);
    // Strides 3 and 12 and steps 1 and 4 count samples, not bytes: row 1, column 2 pairs alpha[5]
    // with dst[20].
    Routine(kPremultiplyStepped32fSlot)(alpha, dst, 2, 3, 3, 12, 1, 4);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            const int i = r * 12 + c * 4;
            const int a = alpha[r * 3 + c];
            // The product is formed in double and rounded to float once, which the exact
            // comparison below depends on. Alpha 255 needs its own case because 255 times the
            // float 1/255 isn't exactly 1.
            const float want = (before[size_t(i)] == 0 || a == 255)
                                   ? before[size_t(i)]
                                   : float(double(a) * double(before[size_t(i)]) * double(1.0f / 255.0f));
            EXPECT_EQ(dst[i], want) << r << "," << c;
            EXPECT_EQ(dst[i + 1], before[size_t(i + 1)]);
        }
}

TEST_F(Alpha, MixRecordAndInverseMask)
{
    uint8_t s = 200, d = 100, a = 128;
    // The source adds 100 and the destination 50, which makes 150. Alpha is replaced by the
    // source's share of that sum, 100 / 150, or 170.
    Routine(kMixAndRecordShare8Slot)(&s, &d, &a, 1, 1, 1, 1, 1);
    EXPECT_EQ(d, 150);
    EXPECT_EQ(a, 170);
    for (int m = 0; m < 256; ++m)
        for (int sv = 0; sv < 256; sv += 3)
            for (int dv = 0; dv < 256; dv += 7) {
                uint8_t ss = uint8_t(sv), dd = uint8_t(dv), mm = uint8_t(m);
                Routine(kMixByInverseMask8Slot)(&ss, &dd, &mm, 1, 1, 1, 1, 1);
                // Mask 0 takes the source and 255 keeps the destination. In between, the rule
                // starts from the smaller value and adds part of the difference, so the products
                // stay non-negative; equal values stay put.
                int want = dv;
                if (m == 0)
                    want = sv;
                else if (m != 255 && sv > dv)
                    want = dv + RefMul8(sv - dv, 255 - m);
                else if (m != 255 && sv < dv)
                    want = sv + RefMul8(dv - sv, m);
                ASSERT_EQ(dd, want) << sv << "," << dv << "," << m;
            }
    uint8_t s1 = 200, d1 = 100, s2 = 100, d2 = 200, m = 128;
    Routine(kMixByInverseMask8Slot)(&s1, &d1, &m, 1, 1, 1, 1, 1);
    Routine(kMixByInverseMask8Slot)(&s2, &d2, &m, 1, 1, 1, 1, 1);
    EXPECT_EQ(d1, 150);
    EXPECT_EQ(d2, 150);
}

TEST_F(Alpha, MixRecord16AgainstTheRule)
{
    Plane<uint16_t> src({4, 30, 2, true}, 1), dst({4, 30, 2, true}, 2), alpha({4, 30, 2, true}, 3);
    // Pins the two alphas that have their own branch in the rule, which random values might miss.
    alpha.at(0, 0) = 0;
    alpha.at(0, 1) = 32768;
    alpha.Resnapshot();
    // The routine overwrites destination and alpha, so the rule needs the values from before the
    // call.
    Plane<uint16_t> d0 = dst, a0 = alpha;
    Routine(kMixAndRecordShare16Slot)(src.data(), dst.data(), alpha.data(), 4, 30, src.stride(), dst.stride(),
                                      alpha.stride());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 30; ++c) {
            const int s = src.at(r, c), d = d0.at(r, c), a = a0.at(r, c);
            int wd = d, wa = a;
            if (a == 32768) {
                wd = s;
            } else if (a != 0) {
                // p is the source's contribution and rr the mixed sample. With a = 16384, s =
                // 20000 and d = 10000, p is 10000, rr is 15000 and alpha becomes 21845, two thirds
                // of 32768.
                const int p = RefMul16(a, s), rr = (p + RefMul16(32768 - a, d)) & 0xffff;
                wd = rr;
                wa = BlendAlphaRefRatio16(p, rr);
            }
            ASSERT_EQ(dst.at(r, c), wd) << r << "," << c;
            ASSERT_EQ(alpha.at(r, c), wa) << r << "," << c;
        }
    EXPECT_TRUE(dst.GuardsIntact());
    EXPECT_TRUE(alpha.GuardsIntact());
}

TEST_F(Alpha, UniteBehindCombineAndFill)
{
    uint8_t a = 128, b = 128;
    Routine(kUniteAlphaBehind8Slot)(&a, &b, 1, 1, 1, 1);
    EXPECT_EQ(b, 192);
    // Behind the destination the source adds only 192 - 128 = 64, and 64 / 192 is 85 on the 255
    // scale.
    EXPECT_EQ(a, 85);
    uint8_t a0 = 0, b0 = 90;
    Routine(kUniteAlphaBehind8Slot)(&a0, &b0, 1, 1, 1, 1);
    EXPECT_EQ(b0, 90);
    EXPECT_EQ(a0, 0);
    uint8_t a1 = 77, b1 = 0;
    Routine(kUniteAlphaBehind8Slot)(&a1, &b1, 1, 1, 1, 1);
    EXPECT_EQ(b1, 77);
    EXPECT_EQ(a1, 255);
    struct Flags {
        uint8_t ia, ib, ir;
        int want;
    };
    // The flags invert the first input, the second input and the result. For 200 and 100 the plain
    // product is 78 and its inverse 177; with all three set it is 255 - 55 * 155 / 255 = 222.
    for (const Flags& f : {Flags{0, 0, 0, 78}, Flags{0, 0, 1, 177}, Flags{1, 1, 1, 222}, Flags{0, 1, 0, 122}}) {
        uint8_t x = 200, y = 100, out = 0;
        Routine(kCombineMasks8Slot)(&x, &y, &out, 1, 1, 1, 1, 1, f.ia, f.ib, f.ir);
        EXPECT_EQ(out, f.want) << int(f.ia) << int(f.ib) << int(f.ir);
    }
    float fx = 2.0f, fy = -1.0f, fo = 5;
    Routine(kCombineMasks32fSlot)(&fx, &fy, &fo, 1, 1, 4, 4, 4, 0, 1, 0);
    EXPECT_EQ(fo, 1.0f);  // limited to 1 and 1 - 0
    // A negative mask counts as zero here, so the first two samples are filled and only the one
    // under 0.25 stays.
    float mask[3] = {-0.5f, 0.0f, 0.25f}, dst[3] = {1, 2, 3};
    Routine(kFillWhereMaskZero32fSlot)(mask, dst, 1, 3, 12, 12, 9.0f);
    EXPECT_EQ(std::vector<float>(dst, dst + 3), (std::vector<float>{9, 9, 3}));
    uint8_t m8[3] = {0, 1, 0}, d8[3] = {5, 5, 5};
    Routine(kFillWhiteWhereMaskZero8Slot)(m8, d8, 1, 3, 3, 3);
    EXPECT_EQ(std::vector<int>(d8, d8 + 3), (std::vector<int>{255, 5, 255}));
    // One byte of each four-byte pixel is scaled, the other three left.
    uint8_t px[8] = {200, 200, 200, 200, 100, 100, 100, 100}, mk[8] = {128, 9, 9, 9, 255, 9, 9, 9};
    // Mask and pixels both advance four bytes at a time, so the 9s are skipped: 200 * 128 / 255
    // gives 100, and mask 255 leaves the second pixel's 100 alone.
    Routine(kMultiplyByMaskStepped8Slot)(mk, px, 1, 2, 8, 8, 4, 4, 0);
    EXPECT_EQ(std::vector<int>(px, px + 8), (std::vector<int>{100, 200, 200, 200, 100, 100, 100, 100}));
}

}  // namespace
