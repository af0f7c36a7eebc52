// The port's shapes, frames and pixmaps on a white memory surface, against per-pixel formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/core/CMemoryPixmap.h"
#include "platform/gdi/Gdi.h"
#include "framework/graphics/CSystemPort.h"
#include "tests/framework/graphics/GraphicsTestSupport.h"

namespace PortShapeTests {

using platform::gdi::HDC;
using platform::ui::Point;
using platform::ui::Rect;
using Tarvik::CColor;
using Tarvik::CInk;
using Tarvik::CMemoryPixmap;
using Tarvik::CPen;
namespace gdi = platform::gdi;

using ShapePort = GraphicsTestSupport::GraphicsTestPort;

// Sets the alpha byte to 0xFF, so the ink is opaque and a painted pixel reads back as exactly the
// given 0xRRGGBB value.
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
            // Right and bottom edges are exclusive: columns 2 to 6 and rows 3 to 8 are painted.
            const bool inside = x >= 2 && x < 7 && y >= 3 && y < 9;
            EXPECT_EQ(port.Rgb(x, y), inside ? 0x000000u : 0xFFFFFFu) << x << "," << y;
        }
    // Inverting the whole surface turns the white ground black and the black rectangle white, so
    // the second loop expects the first picture with its colours exchanged.
    port.InvertRect({0, 0, 12, 12});
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 12; ++x) {
            const bool inside = x >= 2 && x < 7 && y >= 3 && y < 9;
            EXPECT_EQ(port.Rgb(x, y), inside ? 0xFFFFFFu : 0x000000u) << x << "," << y;
        }
}

TEST(PortShapes, BevelCornersBelongToTheBandPaintedLast)
{
    // Four different colours, so a corner pixel tells which band was painted over it last.
    const uint32_t left = 0x110000, top = 0x002200, right = 0x000033, bottom = 0x444444;
    const CInk l = ShapeInk(left), t = ShapeInk(top), r = ShapeInk(right), b = ShapeInk(bottom);
    struct Corner {
        int32_t x, y;
        uint32_t toTopLeft, otherwise;
    };
    // The expected corners fit bands painted bottom, right, top, left when toTopLeft is true, and
    // top, left, bottom, right when it is false. At (9, 2), for example, the top band covers the
    // right one in the first order and is covered by it in the second.
    const Corner corners[] = {{2, 2, left, left}, {9, 2, top, right}, {9, 9, right, right}, {2, 9, left, bottom}};
    for (const bool toTopLeft : {true, false}) {
        ShapePort port(12, 12);
        port.FrameRectBevel({2, 2, 10, 10}, {1, 1, 1, 1}, &l, &t, &r, &b, toTopLeft);
        for (const Corner& c : corners)
            EXPECT_EQ(port.Rgb(c.x, c.y), toTopLeft ? c.toTopLeft : c.otherwise) << c.x << "," << c.y;
        // Away from the corners a band keeps its own colour in both orders, and the inside stays
        // white.
        EXPECT_EQ(port.Rgb(5, 2), top);
        EXPECT_EQ(port.Rgb(5, 9), bottom);
        EXPECT_EQ(port.Rgb(5, 5), 0xFFFFFFu);
    }
}

// Samples of plane p at (x, y) of a 8-bit pixmap.
void PutSample(CMemoryPixmap& pixmap, int32_t plane, int32_t x, int32_t y, uint8_t v)
{
    // Planes follow each other, each taking rowBytes x height bytes. With rowBytes 4 and height 2,
    // plane 1 at (2, 1) is byte 8 + 4 + 2 = 14. Widening to 64 bits before multiplying keeps a
    // large pixmap from overflowing the offset.
    pixmap.GetBaseAddress()[int64_t{pixmap.rowBytes} * pixmap.height * plane + int64_t{pixmap.rowBytes} * y + x] = v;
}

// Source-over of a colour with alpha a onto white, channel by channel.
int OverWhite(int c, int a)
{
    // Both terms stay in floating point and are rounded once, at the end. Colour 40 at alpha 71
    // gives 11.14 + 184 = 195.14, so 195.
    return static_cast<int>(std::lround(c * a / 255.0 + 255.0 * (255 - a) / 255.0));
}

// One plane is grey, two are grey and alpha, three are red, green and blue, and four add alpha to
// those.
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
                // The mask repeats the wrap of the uint8_t cast used when storing: at x = 2, y =
                // 1, plane 3 the sum is 296, which is stored as 40.
                auto sample = [&](uint32_t p) { return (40 + 70 * x + 23 * y + 31 * static_cast<int>(p)) & 0xFF; };
                // With an even number of planes the last one is alpha; with an odd number the
                // pixmap is opaque, which the formula expresses as alpha 255.
                const bool hasAlpha = planes == 2 || planes == 4;
                const int a = hasAlpha ? sample(planes - 1) : 255;
                const int red = sample(0);
                const int green = planes >= 3 ? sample(1) : sample(0);
                const int blue = planes >= 3 ? sample(2) : sample(0);
                const uint32_t got = port.Rgb(4 + x, 5 + y);
                // OverWhite rounds once, whereas a blend may round at several steps, hence the
                // allowance of one.
                EXPECT_NEAR(int(got >> 16), OverWhite(red, a), 1) << planes << " " << x << "," << y;
                EXPECT_NEAR(int((got >> 8) & 0xFF), OverWhite(green, a), 1) << planes << " " << x << "," << y;
                EXPECT_NEAR(int(got & 0xFF), OverWhite(blue, a), 1) << planes << " " << x << "," << y;
            }
        // The neighbours just left of and just above the target must still be white.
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
            // A constant that matches neither the ink nor the ground; it must have no influence,
            // since coverage comes from the last plane.
            PutSample(pixmap, 0, x, y, 99);
            // The first row runs 0, 85, 170, 255, so both extremes of coverage occur. In the
            // second row the last value is 275, which wraps to 19.
            PutSample(pixmap, 1, x, y, static_cast<uint8_t>(x * 85 + y * 20));
        }
    const CInk red = ShapeInk(0xFF0000);
    for (const uint8_t invert : {uint8_t{0}, uint8_t{1}}) {
        ShapePort port(10, 10);
        // Source and target have the same size, so each coverage sample belongs to exactly one
        // pixel and no stretching blurs the comparison.
        port.DrawPixmapScaled(pixmap, {0, 0, w, h}, {3, 4, 3 + w, 4 + h}, red, invert);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int coverage = (x * 85 + y * 20) & 0xFF;
                // Inversion swaps painted and bare areas: coverage 85 becomes alpha 170.
                const int a = invert != 0 ? 255 - coverage : coverage;
                const uint32_t got = port.Rgb(3 + x, 4 + y);
                // Red over white is 255 at any alpha, so this line just guards the ink's colour.
                // The coverage shows in green, where alpha 170 leaves 85.
                EXPECT_NEAR(int(got >> 16), OverWhite(255, a), 1) << int(invert) << " " << x << "," << y;
                EXPECT_NEAR(int((got >> 8) & 0xFF), OverWhite(0, a), 1) << int(invert) << " " << x << "," << y;
            }
        EXPECT_EQ(port.Rgb(2, 4), 0xFFFFFFu);
    }
}

// Pixel centres inside a rounded rectangle whose corners are quarters of an e x e ellipse.
bool InsideRounded(int32_t x, int32_t y, const Rect& box, double e)
{
    // A square corner is handled apart, because the general case divides by the radius.
    if (e <= 0)
        return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
    const double r = e / 2, cx = x + 0.5, cy = y + 0.5;
    // The nearest point of the box shrunk by r on each side; for a pixel away from the corners the
    // distance becomes zero on at least one axis. The box must be at least e wide and high, or the
    // bounds given to clamp would cross.
    const double nearX = std::clamp(cx, box.left + r, box.right - r);
    const double nearY = std::clamp(cy, box.top + r, box.bottom - r);
    // Dividing by r turns the corner into a unit circle. In a box starting at (2, 2), pixel (3, 2)
    // gives 0.25 + 0.69 = 0.94 for e = 6 and is inside, but 0.33 + 0.73 = 1.06 for e = 7 and is
    // outside.
    const double dx = (cx - nearX) / r, dy = (cy - nearY) / r;
    return cx > box.left && cx < box.right && cy > box.top && cy < box.bottom && dx * dx + dy * dy <= 1;
}

// The outline of a 1-pixel frame: the shape's pixels with a neighbour (left, right, above,
// below) outside it.
bool OnRoundedOutline(int32_t x, int32_t y, const Rect& box, double e)
{
    // Diagonal neighbours do not count, so the outline stays one pixel thin where it steps around
    // a corner.
    return InsideRounded(x, y, box, e) && !(InsideRounded(x - 1, y, box, e) && InsideRounded(x + 1, y, box, e) &&
                                            InsideRounded(x, y - 1, box, e) && InsideRounded(x, y + 1, box, e));
}

TEST(PortShapes, RoundRectCornersTakeTheEllipseLessOne)
{
    const CPen pen = CPen::CPenFromColor(CColor{0xFF000000u}, 1, 1, 0);
    const Rect box{2, 2, 14, 12};
    constexpr int32_t kWidth = 16, kHeight = 14;
    // Corner sizes 7 and 10: an ellipse of n and of n - 1 put different pixels on the
    // outline (checked below), so the frame tells the two apart. No corner size: square.
    for (const int32_t corner : {-1, 7, 10}) {
        SCOPED_TRACE(corner);
        // Corner sizes 7 and 10 give ellipses of 6 and 9, while -1 gives 0, which InsideRounded
        // treats as a plain rectangle.
        const double ellipse = corner < 0 ? 0 : corner - 1;
        // Compares the two candidate outlines before anything is drawn. If they were equal for
        // this box, the pixel checks below would pass for either rule.
        if (corner > 0) {
            bool differs = false;
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < kWidth; ++x)
                    differs = differs || OnRoundedOutline(x, y, box, ellipse) != OnRoundedOutline(x, y, box, corner);
            ASSERT_TRUE(differs) << "the case cannot tell the ellipse from one a pixel larger";
        }
        ShapePort port(kWidth, kHeight);
        // With -1 as the last argument, both axes of the corner are expected to follow the one
        // size given.
        port.FrameRoundRectWith(box, pen, corner, -1);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                EXPECT_EQ(port.Rgb(x, y), OnRoundedOutline(x, y, box, ellipse) ? 0x000000u : 0xFFFFFFu)
                    << x << "," << y;
    }
}

// A 2 x 2 pixmap copies each pixel into a 2 x 2 block when enlarged; shrunk to one pixel
// it averages all four.
TEST(PortShapes, PixmapStretchDuplicatesWhenEnlargingAndAveragesWhenShrinking)
{
    // Indexed by row, column and channel, the same order in which the checks below look it up.
    const uint8_t rgb[2][2][3] = {{{10, 200, 40}, {250, 30, 90}}, {{60, 120, 255}, {0, 70, 160}}};
    CMemoryPixmap pixmap(8, 2, 2, 3, 4, 0);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x)
            for (int32_t p = 0; p < 3; ++p)
                PutSample(pixmap, p, x, y, rgb[y][x][p]);
    // Channel 0 is shifted down by 16 bits, channel 1 by 8 and channel 2 by 0, matching red, green
    // and blue in the pixel word.
    auto channel = [](uint32_t v, int32_t p) { return static_cast<int>((v >> (16 - 8 * p)) & 0xFF); };
    {
        ShapePort port(8, 8);
        port.DrawPixmap(pixmap, {0, 0, 2, 2}, {1, 2, 5, 6});
        // Integer halves map target columns 0 and 1 to source column 0, and 2 and 3 to column 1.
        // The match is exact, so any smoothing between source pixels would fail.
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x)
                for (int32_t p = 0; p < 3; ++p)
                    EXPECT_EQ(channel(port.Rgb(1 + x, 2 + y), p), rgb[y / 2][x / 2][p]) << x << "," << y << " " << p;
        EXPECT_EQ(port.Rgb(5, 2), 0xFFFFFFu);
        EXPECT_EQ(port.Rgb(1, 6), 0xFFFFFFu);
    }
    {
        ShapePort port(4, 4);
        port.DrawPixmap(pixmap, {0, 0, 2, 2}, {1, 1, 2, 2});
        for (int32_t p = 0; p < 3; ++p) {
            // The means are 80 for red, 105 for green and 136.25 for blue; the allowance of one
            // covers the fraction.
            const double mean = (rgb[0][0][p] + rgb[0][1][p] + rgb[1][0][p] + rgb[1][1][p]) / 4.0;
            EXPECT_NEAR(channel(port.Rgb(1, 1), p), mean, 1.0) << p;
        }
        EXPECT_EQ(port.Rgb(2, 1), 0xFFFFFFu);
    }
}

// A 32-bit bitmap of 0x00RRGGBB words.
gdi::HBITMAP ShapeBitmap(int32_t w, int32_t h, const uint32_t* words)
{
    // One plane at 32 bits leaves no row padding, so words[w * y + x] is pixel (x, y). The caller
    // owns the handle and must delete it.
    return gdi::CreateBitmap(w, h, 1, 32, words);
}

TEST(PortShapes, IconsDrawAtTheirSizeAndAlignedOnesLearnItOnce)
{
    const uint32_t colour[] = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x0A0B0C};
    const uint16_t clearMask[2 * 2] = {};  // 3 x 2 at one bit, rows of one word; all zero keeps the image
    gdi::IconInfo info;
    info.color = ShapeBitmap(3, 2, colour);
    info.mask = gdi::CreateBitmap(3, 2, 1, 1, clearMask);
    // The icon gets its own copies of the two bitmaps, which is why both can be deleted straight
    // afterwards.
    const gdi::HICON icon = gdi::CreateIconIndirect(&info);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(info.color);
    (void)gdi::DeleteObject(info.mask);
    ASSERT_NE(icon, nullptr);
    // Halves go up, so 1.5 becomes 2. The lambda captures nothing, which lets the unary plus at
    // the calls turn it into a plain function pointer.
    auto roundHalfUp = [](double v) { return std::floor(v + 0.5); };
    {
        ShapePort port(16, 16);
        // A size of -1 stands for not yet known; the draw must look it up and store it in the
        // record.
        Tarvik::CIconRecord record{icon, -1, -1};
        // Left = 10 - round(3 x 0.5) = 8, top = 10 - round(2 x 0.5) = 9.
        port.DrawIconAligned(record, {10, 10}, 0.5, 0.5, +roundHalfUp);
        EXPECT_EQ(record.width, 3);
        EXPECT_EQ(record.height, 2);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x)
                EXPECT_EQ(port.Rgb(8 + x, 9 + y), colour[3 * y + x]) << x << "," << y;
        // The pixels just left of, right of and below the icon show that it was drawn at its own 3
        // x 2 size.
        EXPECT_EQ(port.Rgb(7, 9), 0xFFFFFFu);
        EXPECT_EQ(port.Rgb(11, 9), 0xFFFFFFu);
        EXPECT_EQ(port.Rgb(8, 11), 0xFFFFFFu);
    }
    {
        // A width of 16 counts as learnt although the icon is 3 wide, so the aligned draw must
        // change neither field. A second lookup would overwrite the 16.
        Tarvik::CIconRecord record{icon, 16, -1};
        {
            // Drawn on a port of its own, so the checks that follow begin with a white surface.
            ShapePort scratch(8, 8);
            scratch.DrawIconAligned(record, {0, 0}, 0, 0, +roundHalfUp);
        }
        EXPECT_EQ(record.width, 16);
        EXPECT_EQ(record.height, -1);
        ShapePort port(8, 8);
        // A record without an icon draws nothing, even with a valid size and rectangle.
        port.DrawIcon(Tarvik::CIconRecord{nullptr, 3, 2}, {0, 0, 3, 2});
        EXPECT_EQ(port.Rgb(0, 0), 0xFFFFFFu);
        // Twice the size in both directions: each pixel becomes a 2 x 2 block.
        port.DrawIcon(record, {1, 1, 7, 5});
        // The record still says 16 by -1, so this also shows that the image follows the rectangle
        // and not the stored size.
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 6; ++x)
                EXPECT_EQ(port.Rgb(1 + x, 1 + y), colour[3 * (y / 2) + x / 2]) << x << "," << y;
    }
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DestroyIcon(icon);
    // Without a colour bitmap the mask holds both halves; a handle that is gone reads as 0 x 0.
    const uint16_t maskRows[4] = {};
    gdi::IconInfo maskOnly;
    // Four mask rows make two halves of two rows each, hence the expected height of 2.
    maskOnly.mask = gdi::CreateBitmap(3, 4, 1, 1, maskRows);
    const gdi::HICON monochrome = gdi::CreateIconIndirect(&maskOnly);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(maskOnly.mask);
    ASSERT_NE(monochrome, nullptr);
    struct Case {
        gdi::HICON icon;
        int32_t width, height;
    };
    // The second case uses the icon destroyed above on purpose: the lookup then finds nothing and
    // the record must end as 0 x 0, not stay at -1.
    for (const Case& c : {Case{monochrome, 3, 2}, Case{icon, 0, 0}}) {
        ShapePort port(8, 8);
        Tarvik::CIconRecord record{c.icon, -1, -1};
        port.DrawIconAligned(record, {4, 4}, 0, 0, +roundHalfUp);
        EXPECT_EQ(record.width, c.width);
        EXPECT_EQ(record.height, c.height);
    }
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DestroyIcon(monochrome);
}

TEST(PortShapes, BitmapsStretchIntoTheRectangle)
{
    const uint32_t words[] = {0x204060, 0xE0C0A0, 0x10F010, 0x000000};
    const gdi::HBITMAP bitmap = ShapeBitmap(2, 2, words);
    ASSERT_NE(bitmap, nullptr);
    const Tarvik::CBitmapRecord record{bitmap, 2, 2};
    {
        ShapePort port(10, 10);
        port.DrawBitmap(record, {2, 3, 6, 7});
        // Enlarging 2 x 2 to 4 x 4 repeats each word in a 2 x 2 block, chosen by integer halves of
        // the offsets.
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x)
                EXPECT_EQ(port.Rgb(2 + x, 3 + y), words[2 * (y / 2) + x / 2]) << x << "," << y;
        EXPECT_EQ(port.Rgb(6, 3), 0xFFFFFFu);
        // Anchored at its centre: left = 8 - 1, top = 8 - 1.
        port.DrawBitmapAligned(record, {8, 8}, 0.5, 0.5, [](double v) { return std::floor(v + 0.5); });
        // This copy covers (7, 7) to (8, 8), clear of the stretched one, which ends at column 5
        // and row 6.
        EXPECT_EQ(port.Rgb(7, 7), words[0]);
        EXPECT_EQ(port.Rgb(8, 8), words[3]);
        EXPECT_EQ(port.Rgb(6, 7), 0xFFFFFFu);
    }
    {
        // Shrunk to one pixel: the halftone mean of the four.
        ShapePort port(3, 3);
        port.DrawBitmap(record, {1, 1, 2, 2});
        // For red the mean is (32 + 224 + 16 + 0) / 4 = 68, and for green (64 + 192 + 240 + 0) / 4
        // = 124.
        for (int shift : {16, 8, 0}) {
            double mean = 0;
            for (uint32_t w : words)
                mean += ((w >> shift) & 0xFF) / 4.0;
            EXPECT_NEAR(double((port.Rgb(1, 1) >> shift) & 0xFF), mean, 1.0) << shift;
        }
        port.DrawBitmap(Tarvik::CBitmapRecord{nullptr, 2, 2}, {0, 0, 3, 3});
        // Pixel (0, 0) lay outside the shrunk bitmap, so it is still white unless the null record
        // painted something.
        EXPECT_EQ(port.Rgb(0, 0), 0xFFFFFFu);
    }
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(bitmap);
}

// Paints column 1 and row 1 of a 3 x 3 square and notes which port it was handed, so a test can
// check both the drawing and the call.
class ShapeCross : public Tarvik::CDrawable {
public:
    void Draw(Tarvik::CSystemPort* port) override
    {
        seen = port;
        port->FillRectWith({1, 0, 2, 3}, ShapeInk(0x0000FF));
        port->FillRectWith({0, 1, 3, 2}, ShapeInk(0x0000FF));
    }
    // Not owned; it stays null until Draw runs, so a call that never came is noticed.
    Tarvik::CSystemPort* seen = nullptr;
};

TEST(PortShapes, DrawableObjectsDrawThemselvesOnThePort)
{
    ShapePort port(4, 4);
    ShapeCross cross;
    port.DrawObject(cross);
    // The object must receive the very port that DrawObject was called on, not a copy or a
    // temporary one.
    EXPECT_EQ(cross.seen, &port);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            const bool onCross = (x == 1 && y < 3) || (y == 1 && x < 3);
            EXPECT_EQ(port.Rgb(x, y), onCross ? 0x0000FFu : 0xFFFFFFu) << x << "," << y;
        }
}

}  // namespace PortShapeTests
