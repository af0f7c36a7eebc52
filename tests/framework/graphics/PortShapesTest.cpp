// The port's shapes, frames and pixmaps on a white memory surface, against per-pixel formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/core/CMemoryPixmap.h"
#include "framework/graphics/CSystemPort.h"
#include "tests/framework/graphics/GraphicsTestSupport.h"

namespace PortShapeTests {

using platform::gdi::HDC;
using platform::ui::Point;
using platform::ui::Rect;
using Tarvik::CColor;
using Tarvik::CInk;
using Tarvik::CMemoryPixmap;

using ShapePort = GraphicsTestSupport::GraphicsTestPort;

CInk ShapeInk(uint32_t rgb)
{
    return CInk::CInkFromColor(CColor{0xFF000000u | rgb}, 0);
}

TEST(PortShapes, FillAndInvertCoverExactlyTheRectangle)
{
    ShapePort port(12, 12);
    const Rect rect{2, 3, 7, 9};
    port.FillRectWith(rect, ShapeInk(0x000000));
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 12; ++x) {
            const bool inside = x >= 2 && x < 7 && y >= 3 && y < 9;
            EXPECT_EQ(port.Rgb(x, y), inside ? 0x000000u : 0xFFFFFFu) << x << "," << y;
        }
    port.InvertRect({0, 0, 12, 12});
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 12; ++x) {
            const bool inside = x >= 2 && x < 7 && y >= 3 && y < 9;
            EXPECT_EQ(port.Rgb(x, y), inside ? 0xFFFFFFu : 0x000000u) << x << "," << y;
        }
}

TEST(PortShapes, BevelCornersBelongToTheBandPaintedLast)
{
    const uint32_t left = 0x110000, top = 0x002200, right = 0x000033, bottom = 0x444444;
    const CInk l = ShapeInk(left), t = ShapeInk(top), r = ShapeInk(right), b = ShapeInk(bottom);
    struct Corner {
        int32_t x, y;
        uint32_t toTopLeft, otherwise;
    };
    const Corner corners[] = {{2, 2, left, left}, {9, 2, top, right}, {9, 9, right, right}, {2, 9, left, bottom}};
    for (const bool toTopLeft : {true, false}) {
        ShapePort port(12, 12);
        port.FrameRectBevel({2, 2, 10, 10}, {1, 1, 1, 1}, &l, &t, &r, &b, toTopLeft);
        for (const Corner& c : corners)
            EXPECT_EQ(port.Rgb(c.x, c.y), toTopLeft ? c.toTopLeft : c.otherwise) << c.x << "," << c.y;
        EXPECT_EQ(port.Rgb(5, 2), top);
        EXPECT_EQ(port.Rgb(5, 9), bottom);
        EXPECT_EQ(port.Rgb(5, 5), 0xFFFFFFu);
    }
}

// Samples of plane p at (x, y) of a 8-bit pixmap.
void PutSample(CMemoryPixmap& pixmap, int32_t plane, int32_t x, int32_t y, uint8_t v)
{
    pixmap.GetBaseAddress()[int64_t{pixmap.rowBytes} * pixmap.height * plane + int64_t{pixmap.rowBytes} * y + x] = v;
}

// Source-over of a colour with alpha a onto white, channel by channel.
int OverWhite(int c, int a)
{
    return static_cast<int>(std::lround(c * a / 255.0 + 255.0 * (255 - a) / 255.0));
}

TEST(PortShapes, PixmapsOfOneToFourPlanesBlendOverTheSurface)
{
    const int32_t w = 3, h = 2;
    for (uint32_t planes = 1; planes <= 4; ++planes) {
        CMemoryPixmap pixmap(8, w, h, planes, 4, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (uint32_t p = 0; p < planes; ++p)
                    PutSample(pixmap, static_cast<int32_t>(p), x, y,
                              static_cast<uint8_t>(40 + 70 * x + 23 * y + 31 * p));
        ShapePort port(8, 8);
        port.DrawPixmap(pixmap, {0, 0, w, h}, {4, 5, 4 + w, 5 + h});
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                auto sample = [&](uint32_t p) { return (40 + 70 * x + 23 * y + 31 * static_cast<int>(p)) & 0xFF; };
                const bool hasAlpha = planes == 2 || planes == 4;
                const int a = hasAlpha ? sample(planes - 1) : 255;
                const int red = sample(0);
                const int green = planes >= 3 ? sample(1) : sample(0);
                const int blue = planes >= 3 ? sample(2) : sample(0);
                const uint32_t got = port.Rgb(4 + x, 5 + y);
                EXPECT_NEAR(int(got >> 16), OverWhite(red, a), 1) << planes << " " << x << "," << y;
                EXPECT_NEAR(int((got >> 8) & 0xFF), OverWhite(green, a), 1) << planes << " " << x << "," << y;
                EXPECT_NEAR(int(got & 0xFF), OverWhite(blue, a), 1) << planes << " " << x << "," << y;
            }
        EXPECT_EQ(port.Rgb(3, 5), 0xFFFFFFu);
        EXPECT_EQ(port.Rgb(4, 4), 0xFFFFFFu);
    }
}

TEST(PortShapes, ScaledPixmapPaintsTheInkThroughItsLastPlane)
{
    const int32_t w = 4, h = 2;
    CMemoryPixmap pixmap(8, w, h, 2, 4, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            PutSample(pixmap, 0, x, y, 99);
            PutSample(pixmap, 1, x, y, static_cast<uint8_t>(x * 85 + y * 20));
        }
    const CInk red = ShapeInk(0xFF0000);
    for (const uint8_t invert : {uint8_t{0}, uint8_t{1}}) {
        ShapePort port(10, 10);
        port.DrawPixmapScaled(pixmap, {0, 0, w, h}, {3, 4, 3 + w, 4 + h}, red, invert);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int coverage = (x * 85 + y * 20) & 0xFF;
                const int a = invert != 0 ? 255 - coverage : coverage;
                const uint32_t got = port.Rgb(3 + x, 4 + y);
                EXPECT_NEAR(int(got >> 16), OverWhite(255, a), 1) << int(invert) << " " << x << "," << y;
                EXPECT_NEAR(int((got >> 8) & 0xFF), OverWhite(0, a), 1) << int(invert) << " " << x << "," << y;
            }
        EXPECT_EQ(port.Rgb(2, 4), 0xFFFFFFu);
    }
}

}  // namespace PortShapeTests
