/*
 * Checks the shared blend arithmetic against formulas written another way and against values
 * worked out by hand. Interpolation and mask widening are run over whole ranges or dense grids,
 * while luminosity, gamut clipping and saturation use chosen cases. The tests keep no common state
 * and can run in any order. Most comparisons are exact, so a change of rounding in a helper shows
 * up even when the result is only one unit off.
 */
#include "pixelprocs/blnd/BlendShared.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pixelprocs::blnd;

namespace {

// d + w (s - d) / 255 rounded to nearest, from exact rationals.
int BlendSharedRefLerp8(int d, int s, int w)
{
    // The product is an integer and 255 is odd, so the quotient is never exactly a half and no tie
    // rule matters. From 10 to 0 at weight 128, floor(-5.02 + 0.5) is -5, giving 5.
    return d + int(std::floor(double(w) * (s - d) / 255.0 + 0.5));
}

TEST(BlendShared, Lerp8EveryTriple)
{
    for (int d = 0; d < 256; ++d)
        for (int s = 0; s < 256; ++s)
            for (int w = 0; w < 256; ++w)
                ASSERT_EQ(Lerp8(d, s, w), BlendSharedRefLerp8(d, s, w)) << d << " " << s << " " << w;
    for (int d = 0; d < 256; ++d)
        for (int s = 0; s < 256; ++s) {
            // Both ends must be exact, so that a zero weight leaves d and a full weight replaces
            // it.
            ASSERT_EQ(Lerp8(d, s, 0), d);
            ASSERT_EQ(Lerp8(d, s, 255), s);
        }
}

TEST(BlendShared, Lerp16BothFormsAgree)
{
    for (int d = 0; d <= 32768; d += 97)
        for (int s = 0; s <= 32768; s += 89)
            for (int w : {0, 1, 128, 16384, 16448, 32767, 32768}) {
                // The shift rounds down after adding a half, also for negative distances. The
                // product stays within 2^30 in magnitude, so it fits an int.
                int alt = d + (((s - d) * w + 16384) >> 15);
                ASSERT_EQ(Lerp16(d, s, w), alt);
            }
    // The strides above stop short of 32768, so the full-scale source is checked here.
    EXPECT_EQ(Lerp16(5, 32768, 32768), 32768);
    EXPECT_EQ(Lerp16(5, 32768, 0), 5);
}

TEST(BlendShared, MaskWidening)
{
    EXPECT_EQ(MaskTo16(0), 0);
    EXPECT_EQ(MaskTo16(128), 16448);
    EXPECT_EQ(MaskTo16(255), 32768);
    for (int m = 0; m < 256; ++m) {
        // For m 128 this is 32897 / 2 = 16448, and for 255 it is 65536 / 2, exactly full scale.
        ASSERT_EQ(MaskTo16(m), (m * 257 + 1) / 2);
        ASSERT_EQ(MaskToFloat(uint8_t(m)), float(m) * (1.0f / 255.0f));
    }
    EXPECT_EQ(MaskToFloat(0), 0.0f);
    // A product with the rounded reciprocal of 255 need not be exactly 1, hence the tolerance.
    EXPECT_NEAR(MaskToFloat(255), 1.0f, 1e-7);
    EXPECT_EQ(LerpFloat(0.25f, 0.75f, 0.5f), 0.5f);
}

TEST(BlendShared, Luminosity)
{
    EXPECT_EQ(Lum(255, 255, 255), 255);
    EXPECT_EQ(Lum(32768, 32768, 32768), 32768);
    EXPECT_EQ(Lum(0, 0, 0), 0);
    // The red share is 76.497, which rounds to 76.
    EXPECT_EQ(Lum(255, 0, 0), (4915 * 255 + 8192) >> 14);
    EXPECT_FLOAT_EQ(LumFloat(1.0f, 1.0f, 1.0f), 1.0f);
    EXPECT_EQ(LumFloat(1.0f, 0.0f, 0.0f), 0.30f);
}

TEST(BlendShared, ClipToGamutKeepsTheLuminosity)
{
    // The lowest channel is 120 below the luminosity and only 100 are available, so distances
    // shrink by 100 / 120. Red becomes 100 + (-12000 + 60) / 120, where the quotient truncates to
    // -99, so it ends at 1 and not 0.
    int r = -20, g = 150, b = 200;
    ClipToGamut(100, r, g, b, 255);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 142);
    EXPECT_EQ(b, 183);

    int hr = 300, hg = 200, hb = 100;
    ClipToGamut(200, hr, hg, hb, 255);
    // c' = L + ((c - L)(max - L) + (x - L)/2) / (x - L), truncating.
    EXPECT_EQ(hr, 200 + (100 * 55 + 50) / 100);
    EXPECT_EQ(hg, 200);
    EXPECT_EQ(hb, 200 + (-100 * 55 + 50) / 100);

    int ir = 10, ig = 20, ib = 30;
    ClipToGamut(20, ir, ig, ib, 255);  // in range: untouched
    EXPECT_EQ(ir, 10);
    EXPECT_EQ(ib, 30);
}

TEST(BlendShared, SetSaturation)
{
    int mx = 200, md = 120, mn = 40;
    SetSaturation(mx, md, mn, 100);
    EXPECT_EQ(mx, 100);
    // The lowest channel drops to 0, the highest takes the new saturation, and the middle keeps
    // its relative place: 8080 / 160 truncates to 50.
    EXPECT_EQ(md, (80 * 100 + 80) / 160);
    EXPECT_EQ(mn, 0);
    // Equal channels have a range of 0, which cannot be divided by; all three become 0 whatever
    // saturation is asked for.
    int gx = 90, gd = 90, gn = 90;
    SetSaturation(gx, gd, gn, 77);
    EXPECT_EQ(gx, 0);
    EXPECT_EQ(gd, 0);
    EXPECT_EQ(gn, 0);
    float fx = 0.8f, fd = 0.5f, fn = 0.2f;
    SetSaturationFloat(fx, fd, fn, 0.3f);
    EXPECT_EQ(fx, 0.3f);
    // The exact comparison relies on the same order of operations, multiplying before dividing.
    EXPECT_EQ(fd, (0.5f - 0.2f) * 0.3f / (0.8f - 0.2f));
    EXPECT_EQ(fn, 0.0f);
    float ex = 0.4f, ed = 0.4f, en = 0.4f;
    SetSaturationFloat(ex, ed, en, 0.9f);
    EXPECT_EQ(ex, 0.0f);
    EXPECT_EQ(ed, 0.0f);
}

}  // namespace
