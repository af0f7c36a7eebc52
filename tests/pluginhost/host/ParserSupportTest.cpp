// Size fitting and page matrices of the parser support suite.
#include <gtest/gtest.h>

#include "pluginhost/host/ParserSupport.h"

namespace {

using namespace Honeyvine;

TEST(ParserSupportTest, FitRenderSizeKeepsRendersWithin1024)
{
    // Oversized pairs shrink by the longer side: 1000 x 3000 becomes 1000 * 1024 / 3000 = 341 by
    // 1024. 800 x 600 isn't enlarged, the 1 in 1025 x 1 doesn't drop to 0, and a negative width
    // answers 0 by 1024.
    const struct {
        int32_t w, h, fw, fh;
    } cases[] = {
        {2048, 1024, 1024, 512},  {1000, 3000, 341, 1024}, {800, 600, 800, 600},
        {1024, 1024, 1024, 1024}, {1025, 1, 1024, 1},      {-5, 10, 0, 1024},
    };
    for (const auto& c : cases) {
        int32_t w = c.w, h = c.h;
        FitRenderSize(w, h);
        EXPECT_EQ(w, c.fw) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.fh) << c.w << "x" << c.h;
    }
}

TEST(ParserSupportTest, FitRectIntoDegenerateRectangles)
{
    // Rectangles are scaled to fit and centred: 200 x 100 grows by 5.12 to 1024 x 512, leaving
    // (1024 - 512) / 2 = 256 above and below. A single zero side stays zero, on the centre line at
    // 512.
    const FitRect box{0, 0, 1024, 1024};
    const struct {
        FitRect in, out;
    } cases[] = {
        {{0, 0, 0, 10}, {512, 0, 512, 1024}},    {{0, 0, 0, 0}, {512, 512, 512, 512}},
        {{0, 0, 10, 0}, {0, 512, 1024, 512}},    {{0, 0, 200, 100}, {0, 256, 1024, 768}},
        {{0, 0, 100, 200}, {256, 0, 768, 1024}},
    };
    for (const auto& c : cases) {
        const FitRect r = FitRectInto(box, c.in);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
    }
}

void Apply(const PageMatrix& m, float x, float y, float& ox, float& oy)
{
    ox = m.a * x + m.c * y + m.tx;
    oy = m.b * x + m.d * y + m.ty;
}

TEST(ParserSupportTest, PageMatrixPutsTheBoxTopLeftAtTheOrigin)
{
    float x = 0, y = 0;
    // Same size: translation and flip only.
    const PageMatrix same = PageMatrixFor(100, 50, 10, 20, 110, 70);
    // The 100 x 50 box equals the pixel size, so a point maps to (x - 10, 70 - y): the box's top,
    // y = 70, goes to 0.
    EXPECT_FLOAT_EQ(same.a, 1);
    EXPECT_FLOAT_EQ(same.d, -1);
    Apply(same, 10, 70, x, y);
    EXPECT_FLOAT_EQ(x, 0);
    EXPECT_FLOAT_EQ(y, 0);
    Apply(same, 110, 20, x, y);
    EXPECT_FLOAT_EQ(x, 100);
    EXPECT_FLOAT_EQ(y, 50);
    // Scaled: the box's corners land on the pixel rectangle's corners.
    const PageMatrix scaled = PageMatrixFor(200, 200, 0, 0, 100, 50);
    // Each axis has its own scale, 200 / 100 = 2 across and 200 / 50 = 4 down.
    Apply(scaled, 0, 50, x, y);
    EXPECT_FLOAT_EQ(x, 0);
    EXPECT_FLOAT_EQ(y, 0);
    Apply(scaled, 100, 0, x, y);
    EXPECT_FLOAT_EQ(x, 200);
    EXPECT_FLOAT_EQ(y, 200);
}

TEST(ParserSupportTest, ConcatAppliesTheSecondMatrixFirst)
{
    const PageMatrix scale{2, 0, 0, 3, 0, 0};
    const PageMatrix shift{1, 0, 0, 1, 5, 7};
    float x = 0, y = 0;
    // (1, 1) shifts to (6, 8) and scales to (12, 24); the other order would give (7, 10).
    Apply(ConcatMatrix(scale, shift), 1, 1, x, y);  // shift, then scale
    EXPECT_FLOAT_EQ(x, 12);
    EXPECT_FLOAT_EQ(y, 24);
}

}  // namespace
