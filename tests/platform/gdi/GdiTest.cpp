/*
 * Checks the drawing layer against answers worked out a second way: truth tables, blending and
 * distance formulas, pixel sets for regions, pixman, FreeType and Pillow. Many tests draw through
 * the DC of a Canvas, which owns a bitmap and gives raw access to its pixels, and then compare the
 * whole surface, so paint outside the target fails too. A selected object cannot be deleted, so
 * the old or a stock object goes back into the DC first. Random input comes from fixed seeds,
 * which makes a failure repeat. Text tests need the font configuration set before the first font
 * lookup.
 */
#include "platform/gdi/Gdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/gdi/PillowPixels.h"
#include "tests/platform/gdi/RegionReference.h"

namespace gdi = platform::gdi;
using gdi::Rgb;

namespace {

// A DC over a fresh top-down DIB section; colour tables for indexed depths.
struct Canvas {
    gdi::HDC dc = nullptr;
    gdi::HBITMAP bitmap = nullptr;
    // The bitmap the DC came with; the destructor selects it again, because DeleteObject refuses a
    // bitmap that is still selected.
    gdi::HGDIOBJ previous = nullptr;
    // Looks straight at the section's pixels, so it is valid only as long as bitmap lives.
    gdi::SurfaceView view;

    Canvas(int32_t width, int32_t height, int bits, const std::vector<gdi::RgbQuad>& colors = {})
    {
        dc = gdi::CreateCompatibleDC(nullptr);
        // Room for the 40-byte header and the largest colour table; the zero fill makes each entry
        // that colors does not supply black.
        std::vector<uint8_t> info(40 + 4 * 256);
        gdi::BitmapInfoHeader header;
        header.width = width;
        header.height = -height;
        header.bitCount = static_cast<uint16_t>(bits);
        header.clrUsed = static_cast<uint32_t>(colors.size());
        std::memcpy(info.data(), &header, 40);
        std::memcpy(info.data() + 40, colors.data(), 4 * colors.size());
        void* pixels = nullptr;
        bitmap = gdi::CreateDIBSection(dc, reinterpret_cast<gdi::BitmapInfo*>(info.data()), gdi::kDibRgbColors, &pixels,
                                       nullptr, 0);
        previous = gdi::SelectObject(dc, bitmap);
        EXPECT_TRUE(gdi::GetSurfaceView(bitmap, view));
    }
    ~Canvas()
    {
        gdi::SelectObject(dc, previous);
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::DeleteObject(bitmap);
        (void)gdi::DeleteDC(dc);
    }
    // Returns the stored value without any colour conversion: a bit, an index or 0xAARRGGBB. In a
    // 1-bit row the leftmost pixel is the highest bit, so x = 10 is bit 5 of byte 1. The 32-bit
    // read goes through memcpy because the row is a byte pointer.
    uint32_t Raw(int32_t x, int32_t y) const
    {
        const uint8_t* row = view.Row(y);
        if (view.bitsPerPixel == 1)
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        if (view.bitsPerPixel == 8)
            return row[x];
        uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
    // The counterpart of Raw, past the DC and its raster mode. Any nonzero value sets a 1-bit
    // pixel and an 8-bit one keeps the low byte; the neighbours in a shared byte stay as they are.
    void SetRaw(int32_t x, int32_t y, uint32_t v)
    {
        uint8_t* row = view.Row(y);
        if (view.bitsPerPixel == 1) {
            uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            row[x >> 3] = static_cast<uint8_t>(v ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
        } else if (view.bitsPerPixel == 8) {
            row[x] = static_cast<uint8_t>(v);
        } else {
            std::memcpy(row + 4 * x, &v, 4);
        }
    }
};

// Level and index are the same number in this table, so a test can name the expected index by its
// grey.
std::vector<gdi::RgbQuad> GreyRamp()
{
    std::vector<gdi::RgbQuad> colors(256);
    for (int i = 0; i < 256; ++i)
        colors[i] = gdi::RgbQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    return colors;
}

// 0x00RRGGBB of a COLORREF, as a 32-bit surface stores it.
uint32_t DeviceRgb(gdi::COLORREF c)
{
    // Rgb(10, 20, 30) is the COLORREF 0x001E140A and is stored as 0x000A141E.
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// The binary raster operation from its truth table: result bit = bit (2P + D) of code - 1.
uint32_t Rop2ByTable(int code, uint32_t p, uint32_t d, int bits)
{
    // Code 7 as an example: 7 - 1 is binary 0110, so the result is 1 for P = 0, D = 1 and for P =
    // 1, D = 0, which is exclusive or. Each bit position is looked up alone.
    uint32_t out = 0;
    for (int b = 0; b < bits; ++b) {
        uint32_t pb = (p >> b) & 1, db = (d >> b) & 1;
        out |= ((static_cast<uint32_t>(code - 1) >> (2 * pb + db)) & 1) << b;
    }
    return out;
}

TEST(GdiRop2, EveryCodeOnColoursFollowsItsTruthTable)
{
    std::mt19937 random(7);
    Canvas canvas(16, 1, 32);
    gdi::HRGN strip = gdi::CreateRectRgn(0, 0, 16, 1);
    for (int code = 1; code <= 16; ++code) {
        for (int trial = 0; trial < 4; ++trial) {
            gdi::COLORREF pen = random() & 0xFFFFFF;
            std::vector<uint32_t> before(16);
            for (int x = 0; x < 16; ++x) {
                before[x] = random() & 0xFFFFFF;
                // The top byte starts as 0x5A and must end as 0xFF, even for code 11, which leaves
                // the colour itself alone: a raster operation works on 24 bits and makes the pixel
                // opaque.
                canvas.SetRaw(x, 0, before[x] | 0x5A000000);
            }
            gdi::HBRUSH brush = gdi::CreateSolidBrush(pen);
            gdi::SelectObject(canvas.dc, brush);
            gdi::SetROP2(canvas.dc, code);
            // PaintRgn takes the brush from the DC, in contrast to FillRgn in the next test, which
            // is handed one. The white stock brush then replaces it so that it can be deleted.
            ASSERT_TRUE(gdi::PaintRgn(canvas.dc, strip));
            gdi::SelectObject(canvas.dc, gdi::GetStockObject(gdi::kWhiteBrush));
            // Cleanup: a status here changes nothing the test checks.
            (void)gdi::DeleteObject(brush);
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(canvas.Raw(x, 0), 0xFF000000 | Rop2ByTable(code, DeviceRgb(pen), before[x], 24))
                    << "code " << code << " x " << x;
        }
    }
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(strip);
}

TEST(GdiRop2, EveryCodeOnIndicesFollowsItsTruthTable)
{
    // With a grey ramp, grey level p is index p, so the brush's index is known.
    Canvas canvas(32, 2, 8, GreyRamp());
    gdi::HRGN area = gdi::CreateRectRgn(0, 0, 32, 2);
    for (int code = 1; code <= 16; ++code) {
        for (uint32_t p : {0x00u, 0xFFu, 0x5Au, 0xC3u, 0x0Fu}) {
            // The start indices x * 8 + y * 3 run from 0 to 251 and are all different, so between
            // them they hold each bit both set and clear. They are written again for each brush
            // because the last one overwrote them.
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < 32; ++x)
                    canvas.SetRaw(x, y, static_cast<uint32_t>(x * 8 + y * 3) & 0xFF);
            gdi::HBRUSH brush = gdi::CreateSolidBrush(Rgb(p, p, p));
            // FillRgn obeys the mode set here, whereas FillRect copies whatever the mode, as the
            // next test shows.
            gdi::SetROP2(canvas.dc, code);
            ASSERT_TRUE(gdi::FillRgn(canvas.dc, area, brush));
            // Cleanup: a status here changes nothing the test checks.
            (void)gdi::DeleteObject(brush);
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < 32; ++x)
                    ASSERT_EQ(canvas.Raw(x, y), Rop2ByTable(code, p, static_cast<uint32_t>(x * 8 + y * 3) & 0xFF, 8))
                        << "code " << code << " p " << p << " x " << x;
        }
    }
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(area);
}

TEST(GdiFill, RectanglesExcludeRightAndBottomAndFollowTheWindowOrigin)
{
    Canvas canvas(20, 20, 32);
    gdi::HBRUSH brush = gdi::CreateSolidBrush(Rgb(10, 20, 30));
    gdi::SetROP2(canvas.dc, gdi::kR2XorPen);  // FillRect copies whatever the mode
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::SetWindowOrgEx(canvas.dc, -4, 3, nullptr);
    ASSERT_TRUE(gdi::FillRect(canvas.dc, gdi::Rect{2, 5, 7, 11}, brush));
    ASSERT_TRUE(gdi::FillRect(canvas.dc, gdi::Rect{9, 9, 9, 15}, brush));  // empty
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            // Device is logical minus window origin: with the origin at (-4, 3) the columns 2 to 7
            // move to 6 to 11 and the rows 5 to 11 to 2 to 8. The second rectangle has equal left
            // and right edges and paints nothing.
            bool inside = x >= 2 + 4 && x < 7 + 4 && y >= 5 - 3 && y < 11 - 3;
            ASSERT_EQ(canvas.Raw(x, y), inside ? 0xFF0A141Eu : 0u) << x << "," << y;
        }
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(brush);
}

TEST(GdiFill, MonochromePatternsTakeTextAndBackgroundColoursFromTheBrushOrigin)
{
    // Rows of a CreateBitmap bitmap are 16-bit words; this pattern has no symmetry.
    auto bit = [](int x, int y) { return ((x * 3 + y * 5 + x * y) % 7) < 3; };
    uint8_t rows[16] = {};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (bit(x, y))
                rows[2 * y] |= static_cast<uint8_t>(0x80 >> x);
    gdi::HBITMAP pattern = gdi::CreateBitmap(8, 8, 1, 1, rows);
    ASSERT_NE(pattern, nullptr);
    gdi::HBRUSH brush = gdi::CreatePatternBrush(pattern);
    ASSERT_TRUE(gdi::DeleteObject(pattern));  // the brush keeps its own copy
    for (int bits : {32, 8}) {
        Canvas canvas(21, 19, bits, bits == 8 ? GreyRamp() : std::vector<gdi::RgbQuad>{});
        gdi::SetTextColor(canvas.dc, Rgb(40, 40, 40));
        gdi::SetBkColor(canvas.dc, Rgb(200, 200, 200));
        // One origin lies inside the pattern and one is partly negative and beyond its 8 pixels,
        // so the wrap is tried in both directions.
        for (gdi::Point origin : {gdi::Point{0, 0}, gdi::Point{3, 5}, gdi::Point{-2, 11}}) {
            // The checks below see the outcome; the status adds nothing.
            (void)gdi::SetBrushOrgEx(canvas.dc, origin.x, origin.y, nullptr);
            ASSERT_TRUE(gdi::FillRect(canvas.dc, gdi::Rect{0, 0, 21, 19}, brush));
            for (int32_t y = 0; y < 19; ++y)
                for (int32_t x = 0; x < 21; ++x) {
                    // Adding 8 before the second remainder keeps a negative difference in range: x
                    // = 0 with an origin of 3 gives -3 % 8 + 8 = 5.
                    bool one = bit(((x - origin.x) % 8 + 8) % 8, ((y - origin.y) % 8 + 8) % 8);
                    // Set bits show the background colour and clear bits the text colour. On the
                    // 8-bit canvas the grey level is also the expected index.
                    uint32_t grey = one ? 200 : 40;
                    uint32_t expected = bits == 8 ? grey : (0xFF000000 | grey * 0x010101);
                    ASSERT_EQ(canvas.Raw(x, y), expected) << bits << " bits at " << x << "," << y;
                }
        }
    }
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(brush);
}

TEST(GdiFill, ColourPatternsRepeatFromTheBrushOrigin)
{
    Canvas pattern(3, 2, 32);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            pattern.SetRaw(x, y, 0xFF000000 | static_cast<uint32_t>(x * 0x40 + y * 0x4000));
    gdi::HBRUSH brush = gdi::CreatePatternBrush(pattern.bitmap);
    Canvas canvas(10, 7, 32);
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::SetBrushOrgEx(canvas.dc, 1, -3, nullptr);
    gdi::HRGN region = gdi::CreateRectRgn(0, 0, 10, 7);
    ASSERT_TRUE(gdi::FillRgn(canvas.dc, region, brush));
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            // With the origin at (1, -3) pixel (0, 0) falls on pattern column 2 and row 1. Blue
            // encodes the column and green the row, so a shift by one in either direction changes
            // the colour.
            int px = ((x - 1) % 3 + 3) % 3, py = ((y + 3) % 2 + 2) % 2;
            ASSERT_EQ(canvas.Raw(x, y), 0xFF000000 | static_cast<uint32_t>(px * 0x40 + py * 0x4000));
        }
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(region);
    (void)gdi::DeleteObject(brush);
}

TEST(GdiFill, FrameRgnPaintsTheBandWithinWidthAndHeightOfTheEdge)
{
    // An L shape: a pixel is framed when some pixel within (w, h) of it lies outside.
    Canvas canvas(30, 30, 8, GreyRamp());
    gdi::HRGN shape = gdi::CreateRectRgn(2, 2, 20, 8);
    // The leg joins the bar at row 8, and the inner corner at (9, 8) is where a frame made from
    // the bounding box or from the two rectangles singly would differ.
    gdi::HRGN leg = gdi::CreateRectRgn(2, 8, 9, 27);
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::CombineRgn(shape, shape, leg, gdi::kRgnOr);
    gdi::HBRUSH brush = gdi::CreateSolidBrush(Rgb(255, 255, 255));
    const int32_t w = 2, h = 3;
    ASSERT_TRUE(gdi::FrameRgn(canvas.dc, shape, brush, w, h));
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            // Brute force over the (2w + 1) * (2h + 1) = 35 pixels around each one: the band is 2
            // wide along upright edges and 3 high along level ones. Pixels outside the shape stay
            // unpainted even next to it.
            bool framed = false;
            if (gdi::PtInRegion(shape, x, y))
                for (int32_t qy = y - h; qy <= y + h; ++qy)
                    for (int32_t qx = x - w; qx <= x + w; ++qx)
                        framed = framed || !gdi::PtInRegion(shape, qx, qy);
            ASSERT_EQ(canvas.Raw(x, y), framed ? 255u : 0u) << x << "," << y;
        }
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(brush);
    (void)gdi::DeleteObject(leg);
    (void)gdi::DeleteObject(shape);
}

TEST(GdiFill, InvertRgnComplementsEveryBitInsideOnly)
{
    Canvas canvas(6, 3, 8, GreyRamp());
    Canvas colour(6, 3, 32);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            canvas.SetRaw(x, y, static_cast<uint32_t>(x * 40 + y));
            // The top byte 0x11 survives outside the region and becomes 0xFF inside, where the 24
            // colour bits are complemented. On the indexed canvas the index is complemented, not
            // the colour behind it.
            colour.SetRaw(x, y, 0x11000000u | static_cast<uint32_t>(x * 0x102030 + y));
        }
    gdi::HRGN region = gdi::CreateRectRgn(1, 1, 5, 3);
    ASSERT_TRUE(gdi::InvertRgn(canvas.dc, region));
    ASSERT_TRUE(gdi::InvertRgn(colour.dc, region));
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            bool inside = x >= 1 && x < 5 && y >= 1;
            uint32_t index = static_cast<uint32_t>(x * 40 + y), rgb = static_cast<uint32_t>(x * 0x102030 + y);
            ASSERT_EQ(canvas.Raw(x, y), inside ? (~index & 0xFF) : index);
            ASSERT_EQ(colour.Raw(x, y), inside ? (0xFF000000u | (~rgb & 0xFFFFFF)) : (0x11000000u | rgb));
        }
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(region);
}

TEST(GdiFill, PaletteRelativeColoursTakeTheNearestEntry)
{
    std::vector<gdi::RgbQuad> colors = {
        {0, 0, 0, 0}, {0, 0, 255, 0}, {0, 200, 0, 0}, {90, 90, 90, 0}, {255, 255, 255, 0}};
    Canvas canvas(4, 1, 8, colors);
    struct Case {
        uint8_t r, g, b;
    };
    for (Case c : {Case{250, 10, 10}, Case{100, 80, 95}, Case{10, 150, 30}, Case{200, 210, 220}, Case{5, 5, 5}}) {
        // The high byte 2 asks for a colour relative to the palette, so the fill looks for the
        // nearest entry of the canvas's table.
        gdi::HBRUSH brush = gdi::CreateSolidBrush(0x02000000 | Rgb(c.r, c.g, c.b));
        ASSERT_TRUE(gdi::FillRect(canvas.dc, gdi::Rect{0, 0, 4, 1}, brush));
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::DeleteObject(brush);
        uint32_t best = 0;
        int bestDistance = INT32_MAX;
        for (uint32_t i = 0; i < colors.size(); ++i) {
            int dr = c.r - colors[i].red, dg = c.g - colors[i].green, db = c.b - colors[i].blue;
            // Squared distance over the three channels; the strict comparison keeps the lowest
            // index on a tie. (100, 80, 95) is 100 + 100 + 25 = 225 away from the grey 90 and
            // takes index 3.
            if (dr * dr + dg * dg + db * db < bestDistance) {
                bestDistance = dr * dr + dg * dg + db * db;
                best = i;
            }
        }
        EXPECT_EQ(canvas.Raw(0, 0), best) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(GdiBlit, MonochromeToColourUsesTextAndBackgroundAndBack)
{
    // Each row is a 16-bit word whose first byte holds the 8 pixels. 0xA5 is 10100101, so row 0
    // starts with a set pixel, painted in the background colour blue, and a clear one in the text
    // colour red.
    uint8_t rows[8] = {0xA5, 0x00, 0x3C, 0x00, 0xF0, 0x00, 0x0F, 0x00};
    gdi::HBITMAP mono = gdi::CreateBitmap(8, 4, 1, 1, rows);
    gdi::HDC monoDc = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ old = gdi::SelectObject(monoDc, mono);
    Canvas canvas(10, 6, 32);
    gdi::SetTextColor(canvas.dc, Rgb(255, 0, 0));
    gdi::SetBkColor(canvas.dc, Rgb(0, 0, 255));
    ASSERT_TRUE(gdi::BitBlt(canvas.dc, 1, 1, 8, 4, monoDc, 0, 0, gdi::kSrcCopy));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            bool one = (rows[2 * y] >> (7 - x)) & 1;
            ASSERT_EQ(canvas.Raw(x + 1, y + 1), one ? 0xFF0000FFu : 0xFFFF0000u) << x << "," << y;
        }
    ASSERT_EQ(canvas.Raw(0, 0), 0u);
    // Back to monochrome: pixels of the source DC's background colour become 1.
    gdi::SetBkColor(canvas.dc, Rgb(0, 0, 255));
    // Compatible with monoDc, which has a 1-bit bitmap selected, so the new bitmap is 1-bit as
    // well; the depth is checked below before whole bytes are compared.
    gdi::HBITMAP back = gdi::CreateCompatibleBitmap(monoDc, 8, 4);
    gdi::HDC backDc = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ oldBack = gdi::SelectObject(backDc, back);
    ASSERT_TRUE(gdi::BitBlt(backDc, 0, 0, 8, 4, canvas.dc, 1, 1, gdi::kSrcCopy));
    gdi::SurfaceView view;
    ASSERT_TRUE(gdi::GetSurfaceView(back, view));
    EXPECT_EQ(view.bitsPerPixel, 1);
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(view.Row(y)[0], rows[2 * y]) << y;
    gdi::SelectObject(backDc, oldBack);
    gdi::SelectObject(monoDc, old);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteDC(backDc);
    (void)gdi::DeleteDC(monoDc);
    (void)gdi::DeleteObject(back);
    (void)gdi::DeleteObject(mono);
}

// Source index of destination pixel i when stretching s pixels onto d.
int64_t NearestIndex(int64_t i, int64_t s, int64_t d)
{
    // Pixel centres are mapped, not left edges: from 7 to 17 pixels, i = 8 gives 8.5 * 7 / 17 =
    // 3.5 and so index 3, and the last, i = 16, gives 6.79 and so index 6, inside the source.
    return static_cast<int64_t>(std::floor((i + 0.5) * static_cast<double>(s) / static_cast<double>(d)));
}

TEST(GdiBlit, NearestStretchingTakesTheSourcePixelUnderTheCentre)
{
    // Each source pixel holds its own coordinates, y in bits 8 to 15 and x below, so a wrong pick
    // can be read off the failing value; the top byte 0x80 must be copied too.
    Canvas source(7, 5, 32);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x)
            source.SetRaw(x, y, 0x80000000u | static_cast<uint32_t>(y << 8 | x));
    struct Case {
        int mode;
        int32_t w, h;
    };
    // The cases enlarge and shrink each axis, mirror with a negative width, and enlarge in
    // halftone mode, which then also takes the nearest pixel.
    for (Case c : {Case{gdi::kColorOnColor, 17, 3}, Case{gdi::kBlackOnWhite, 4, 11}, Case{gdi::kColorOnColor, -9, 5},
                   Case{gdi::kHalftone, 20, 13}}) {
        Canvas canvas(24, 16, 32);
        gdi::SetStretchBltMode(canvas.dc, c.mode);
        // A width of -9 from x = 11 runs leftwards over columns 2 to 10, so the checked area
        // begins at column 2 as for positive widths, with the source column mirrored to 6 - sx.
        int32_t x0 = c.w < 0 ? 2 - c.w : 2;
        ASSERT_TRUE(gdi::StretchBlt(canvas.dc, x0, 1, c.w, c.h, source.dc, 0, 0, 7, 5, gdi::kSrcCopy));
        int32_t w = std::abs(c.w);
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                int64_t sx = NearestIndex(x, 7, w), sy = NearestIndex(y, 5, c.h);
                if (c.w < 0)
                    sx = 6 - sx;
                ASSERT_EQ(canvas.Raw(2 + x, 1 + y), 0x80000000u | static_cast<uint32_t>(sy << 8 | sx))
                    << "case " << c.w << "x" << c.h << " at " << x << "," << y;
            }
    }
}

TEST(GdiBlit, NearestStretchingCopiesIndicesBetweenEqualPalettes)
{
    // Values 1 to 15 leave out 0, the value of an untouched pixel. The width grows from 5 to 13
    // while the height shrinks from 3 to 2, and the rows picked are 0 and 2.
    Canvas source(5, 3, 8, GreyRamp());
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            source.SetRaw(x, y, static_cast<uint32_t>(y * 5 + x + 1));
    Canvas canvas(13, 2, 8, GreyRamp());
    ASSERT_TRUE(gdi::StretchBlt(canvas.dc, 0, 0, 13, 2, source.dc, 0, 0, 5, 3, gdi::kSrcCopy));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 13; ++x)
            ASSERT_EQ(canvas.Raw(x, y), static_cast<uint32_t>(NearestIndex(y, 3, 2) * 5 + NearestIndex(x, 5, 13) + 1));
}

TEST(GdiBlit, HalftoneAveragesWholeBlocksWhenShrinking)
{
    std::mt19937 random(11);
    Canvas source(12, 8, 32);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 12; ++x)
            source.SetRaw(x, y, random());
    struct Case {
        int32_t w, h;
    };
    // The blocks are 3 by 4 pixels, then 2 by 1 with the height kept, then 4 by 1 with the height
    // doubled. An axis that does not shrink takes the nearest row, so ky is 1 there.
    for (Case c : {Case{4, 2}, Case{6, 8}, Case{3, 16}}) {
        Canvas canvas(6, 16, 32);
        gdi::SetStretchBltMode(canvas.dc, gdi::kHalftone);
        ASSERT_TRUE(gdi::StretchBlt(canvas.dc, 0, 0, c.w, c.h, source.dc, 0, 0, 12, 8, gdi::kSrcCopy));
        int kx = 12 / c.w;  // whole ratio on a shrinking axis
        bool shrinkY = c.h < 8;
        int ky = shrinkY ? 8 / c.h : 1;
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) {
                int32_t sy0 = shrinkY ? y * ky : static_cast<int32_t>(NearestIndex(y, 8, c.h));
                uint32_t expected = 0;
                for (int channel = 0; channel < 4; ++channel) {
                    uint32_t sum = 0;
                    for (int32_t sy = sy0; sy < sy0 + ky; ++sy)
                        for (int32_t sx = x * kx; sx < (x + 1) * kx; ++sx)
                            sum += (source.Raw(sx, sy) >> (8 * channel)) & 0xFF;
                    uint32_t n = static_cast<uint32_t>(kx * ky);
                    // All four bytes are averaged, the top one included, and halves round up: a
                    // sum of 5 over 2 pixels is 2.5 and gives 3. The small term keeps a quotient
                    // just under a half from going down.
                    expected |= static_cast<uint32_t>(std::lround(static_cast<double>(sum) / n + 1e-9))
                                << (8 * channel);
                }
                ASSERT_EQ(canvas.Raw(x, y), expected) << c.w << "x" << c.h << " at " << x << "," << y;
            }
    }
}

// A premultiplied source and an opaque-or-not destination of random pixels.
void FillPremultiplied(Canvas& canvas, std::mt19937& random)
{
    for (int32_t y = 0; y < canvas.view.height; ++y)
        for (int32_t x = 0; x < canvas.view.width; ++x) {
            uint32_t a = random() & 0xFF;
            // Column 0 alternates between alpha 0 and 255, so the two ends of the formula are
            // tried whatever the seed yields.
            if (x == 0)
                a = y % 2 == 0 ? 0 : 255;
            uint32_t v = a << 24;
            // No colour exceeds its alpha, as premultiplied pixels require. Without that bound,
            // source plus weighted destination could pass 255 and carry into the next channel.
            for (int c = 0; c < 3; ++c)
                v |= static_cast<uint32_t>(a == 0 ? 0 : random() % (a + 1)) << (8 * c);
            canvas.SetRaw(x, y, v);
        }
}

TEST(GdiAlphaBlend, PerPixelAlphaMatchesTheFormulaAndPixmanOver)
{
    std::mt19937 random(5);
    Canvas source(16, 9, 32), canvas(16, 9, 32);
    FillPremultiplied(source, random);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 16; ++x)
            canvas.SetRaw(x, y, random());
    // Kept because the blend reads and overwrites the destination; both references below start
    // from this copy.
    std::vector<uint32_t> before(16 * 9);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 16; ++x)
            before[y * 16 + x] = canvas.Raw(x, y);
    // 255 as the constant alpha leaves the pixel's own alpha as the only weight.
    gdi::BlendFunction blend{gdi::kAcSrcOver, 0, 255, gdi::kAcSrcAlpha};
    ASSERT_TRUE(gdi::AlphaBlend(canvas.dc, 0, 0, 16, 9, source.dc, 0, 0, 16, 9, blend));

    // The same pixels through pixman's OVER operator.
    std::vector<uint32_t> src(16 * 9), dst(before);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 16; ++x)
            src[y * 16 + x] = source.Raw(x, y);
    // The last argument is the row length in bytes, 16 pixels of 4.
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 16, 9, src.data(), 64);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, 16, 9, dst.data(), 64);
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, 16, 9);
    pixman_image_unref(s);
    pixman_image_unref(d);

    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            // For a source value of 100 with alpha 128 over 200 the result is 100 + round(200 *
            // 127 / 255) = 100 + 100 = 200. The fourth channel, alpha, follows the same rule.
            uint32_t sp = src[y * 16 + x], dp = before[y * 16 + x], sa = sp >> 24;
            uint32_t expected = 0;
            for (int c = 0; c < 4; ++c) {
                double sc = (sp >> (8 * c)) & 0xFF, dc = (dp >> (8 * c)) & 0xFF;
                expected |= static_cast<uint32_t>(sc + std::lround(dc * (255 - sa) / 255.0)) << (8 * c);
            }
            ASSERT_EQ(canvas.Raw(x, y), expected) << x << "," << y;
            ASSERT_EQ(canvas.Raw(x, y), dst[y * 16 + x]) << "pixman at " << x << "," << y;
        }
}

// D = S + D x (255 - Sa) / 255, channel by channel, the product rounded.
uint32_t OverByFormula(uint32_t s, uint32_t d)
{
    // Expects a premultiplied source, whose colours do not exceed sa; then sc plus the weighted
    // destination stays within 255 and needs no clamp.
    uint32_t out = 0, sa = s >> 24;
    for (int c = 0; c < 4; ++c) {
        double sc = (s >> (8 * c)) & 0xFF, dc = (d >> (8 * c)) & 0xFF;
        out |= static_cast<uint32_t>(sc + std::lround(dc * (255 - sa) / 255.0)) << (8 * c);
    }
    return out;
}

TEST(GdiAlphaBlend, StretchingFollowsTheStretchMode)
{
    std::mt19937 random(21);
    Canvas source(10, 6, 32);
    FillPremultiplied(source, random);
    struct Case {
        int mode;
        int32_t w, h;
    };
    // Nearest pixels at 23 by 9, whole 2 by 2 blocks at 5 by 3, and at 2 by 12 blocks 5 wide with
    // each source row used twice.
    for (Case c : {Case{gdi::kColorOnColor, 23, 9}, Case{gdi::kHalftone, 5, 3}, Case{gdi::kHalftone, 2, 12}}) {
        Canvas canvas(24, 12, 32);
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 24; ++x)
                canvas.SetRaw(x, y, random());
        std::vector<uint32_t> before(24 * 12);
        for (int i = 0; i < 24 * 12; ++i)
            before[i] = canvas.Raw(i % 24, i / 24);
        gdi::SetStretchBltMode(canvas.dc, c.mode);
        ASSERT_TRUE(gdi::AlphaBlend(canvas.dc, 1, 0, c.w, c.h, source.dc, 0, 0, 10, 6,
                                    gdi::BlendFunction{gdi::kAcSrcOver, 0, 255, gdi::kAcSrcAlpha}));
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) {
                // Halftone averages whole blocks on a shrinking axis; elsewhere the nearest pixel.
                bool shrinkX = c.mode == gdi::kHalftone && c.w < 10, shrinkY = c.mode == gdi::kHalftone && c.h < 6;
                int32_t kx = shrinkX ? 10 / c.w : 1, ky = shrinkY ? 6 / c.h : 1;
                int32_t sx0 = shrinkX ? x * kx : static_cast<int32_t>(NearestIndex(x, 10, c.w));
                int32_t sy0 = shrinkY ? y * ky : static_cast<int32_t>(NearestIndex(y, 6, c.h));
                uint32_t s = 0;
                for (int ch = 0; ch < 4; ++ch) {
                    uint32_t sum = 0;
                    for (int32_t sy = sy0; sy < sy0 + ky; ++sy)
                        for (int32_t sx = sx0; sx < sx0 + kx; ++sx)
                            sum += (source.Raw(sx, sy) >> (8 * ch)) & 0xFF;
                    // The source is averaged and rounded to whole bytes first and blended
                    // afterwards; blending each pixel and then averaging would round differently.
                    s |= static_cast<uint32_t>(std::lround(static_cast<double>(sum) / (kx * ky) + 1e-9)) << (8 * ch);
                }
                // The target starts at column 1, hence the offset of 1 in both canvas and copy;
                // pixel (0, 0) to its left must stay as it was.
                ASSERT_EQ(canvas.Raw(1 + x, y), OverByFormula(s, before[y * 24 + 1 + x]))
                    << c.w << "x" << c.h << " at " << x << "," << y;
            }
        ASSERT_EQ(canvas.Raw(0, 0), before[0]);
    }
}

TEST(GdiAlphaBlend, ConstantAlphaMixesSourceAndDestination)
{
    std::mt19937 random(9);
    Canvas source(8, 4, 32), canvas(8, 4, 32);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            source.SetRaw(x, y, random());
            canvas.SetRaw(x, y, random());
        }
    std::vector<uint32_t> before(32);
    for (int i = 0; i < 32; ++i)
        before[i] = canvas.Raw(i % 8, i / 8);
    // With the last field 0 the source's own alpha is no weight. Source and destination parts are
    // rounded singly and then added: 255 over 255 gives 77 + 178 = 255, so the sum cannot pass a
    // byte.
    const uint32_t k = 77;
    ASSERT_TRUE(gdi::AlphaBlend(canvas.dc, 0, 0, 8, 4, source.dc, 0, 0, 8, 4,
                                gdi::BlendFunction{gdi::kAcSrcOver, 0, static_cast<uint8_t>(k), 0}));
    for (int i = 0; i < 32; ++i) {
        uint32_t sp = source.Raw(i % 8, i / 8), dp = before[i], expected = 0;
        for (int c = 0; c < 4; ++c) {
            double sc = (sp >> (8 * c)) & 0xFF, dc = (dp >> (8 * c)) & 0xFF;
            expected |= static_cast<uint32_t>(std::lround(sc * k / 255.0) + std::lround(dc * (255 - k) / 255.0))
                        << (8 * c);
        }
        ASSERT_EQ(canvas.Raw(i % 8, i / 8), expected) << i;
    }
    // A source area outside the source surface is refused.
    EXPECT_FALSE(gdi::AlphaBlend(canvas.dc, 0, 0, 8, 4, source.dc, 1, 0, 8, 4,
                                 gdi::BlendFunction{gdi::kAcSrcOver, 0, 255, gdi::kAcSrcAlpha}));
}

TEST(GdiScroll, UpdateRegionIsTheScrolledAreaWithinTheClipMinusWhatMoved)
{
    struct Case {
        int32_t dx, dy;
        gdi::Rect scroll, clip;
        gdi::Point origin;
    };
    // The cases are a shift with a clip that cuts the scroll area, a plain downward shift, one
    // with a moved window origin, and a shift of 25 on a surface 20 wide, where nothing moves and
    // the whole area is left to repaint.
    for (Case c :
         {Case{3, -2, {2, 3, 15, 12}, {4, 2, 18, 14}, {0, 0}}, Case{0, 5, {0, 0, 20, 16}, {0, 0, 20, 16}, {0, 0}},
          Case{-4, 1, {5, 5, 12, 10}, {5, 5, 12, 10}, {-3, 2}}, Case{25, 0, {1, 1, 19, 15}, {0, 0, 20, 16}, {0, 0}}}) {
        Canvas canvas(20, 16, 32);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 20; ++x)
                canvas.SetRaw(x, y, static_cast<uint32_t>(y << 8 | x));
        // The checks below see the outcome; the status adds nothing.
        (void)gdi::SetWindowOrgEx(canvas.dc, c.origin.x, c.origin.y, nullptr);
        gdi::HRGN update = gdi::CreateRectRgn(0, 0, 0, 0);
        gdi::Rect box;
        ASSERT_TRUE(gdi::ScrollDC(canvas.dc, c.dx, c.dy, &c.scroll, &c.clip, update, &box));
        // Adds the window origin to turn a device pixel into a logical point, and also rejects
        // pixels off the surface, which can neither supply nor take a value.
        auto in = [&](const gdi::Rect& r, int32_t x, int32_t y) {
            // rectangles are logical; pixels are device
            return x + c.origin.x >= r.left && x + c.origin.x < r.right && y + c.origin.y >= r.top &&
                   y + c.origin.y < r.bottom && x >= 0 && y >= 0 && x < 20 && y < 16;
        };
        gdi::Rect expectedBox{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                // The clip limits where pixels land, not where they come from. In the first case
                // (5, 2) takes its value from (2, 4), left of the clip, while (4, 3) would come
                // from (1, 5), outside the scroll area, and so is uncovered.
                bool moved = in(c.clip, x, y) && in(c.scroll, x - c.dx, y - c.dy);
                bool uncovered = in(c.scroll, x, y) && in(c.clip, x, y) && !moved;
                uint32_t expected =
                    moved ? static_cast<uint32_t>((y - c.dy) << 8 | (x - c.dx)) : static_cast<uint32_t>(y << 8 | x);
                ASSERT_EQ(canvas.Raw(x, y), expected) << x << "," << y;
                ASSERT_EQ(gdi::PtInRegion(update, x, y), uncovered) << x << "," << y;
                if (uncovered)
                    expectedBox = {std::min(expectedBox.left, x), std::min(expectedBox.top, y),
                                   std::max(expectedBox.right, x + 1), std::max(expectedBox.bottom, y + 1)};
            }
        // If nothing is uncovered the box still has its start values, and the expected answer is
        // the zero rectangle. Region and box are in device pixels although the rectangles passed
        // in are logical.
        if (expectedBox.left == INT32_MAX)
            expectedBox = {};
        EXPECT_EQ(box.left, expectedBox.left);
        EXPECT_EQ(box.top, expectedBox.top);
        EXPECT_EQ(box.right, expectedBox.right);
        EXPECT_EQ(box.bottom, expectedBox.bottom);
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::DeleteObject(update);
    }
}

TEST(GdiRegion, CombinationsMatchPixelSetsOnSeededRandomRectangles)
{
    std::mt19937 random(1234);
    // From -8 to 51 in either order, so some rectangles can come with swapped corners and some can
    // be empty.
    auto coordinate = [&] { return static_cast<int32_t>(random() % 60) - 8; };
    for (int round = 0; round < 50; ++round) {
        int32_t r[8];
        for (int32_t& v : r)
            v = coordinate();
        gdi::HRGN a = gdi::CreateRectRgn(r[0], r[1], r[2], r[3]);
        gdi::HRGN b = gdi::CreateRectRgn(r[4], r[5], r[6], r[7]);
        kvtest::PixelRegion ra = kvtest::PixelRegion::FromRect(r[0], r[1], r[2], r[3]);
        kvtest::PixelRegion rb = kvtest::PixelRegion::FromRect(r[4], r[5], r[6], r[7]);
        for (int step = 0; step < 6; ++step) {
            int mode = 1 + static_cast<int>(random() % 5);
            bool intoA = random() % 2 == 0;
            // When dest is a, the result is written over one of its own operands, which must still
            // give the right set; otherwise both operands have to survive unchanged.
            gdi::HRGN dest = intoA ? a : gdi::CreateRectRgn(0, 0, 1, 1);
            int type = gdi::CombineRgn(dest, a, b, mode);
            kvtest::PixelRegion expected = ra.Combine(rb, mode);
            gdi::Point where;
            ASSERT_FALSE(expected.Differs(dest, &where))
                << "round " << round << " mode " << mode << " at " << where.x << "," << where.y;
            ASSERT_EQ(type, expected.Type()) << "round " << round << " mode " << mode;
            gdi::Rect box, expectedBox = expected.Box();
            ASSERT_EQ(gdi::GetRgnBox(dest, &box), expected.Type());
            ASSERT_EQ(box.left, expectedBox.left);
            ASSERT_EQ(box.top, expectedBox.top);
            ASSERT_EQ(box.right, expectedBox.right);
            ASSERT_EQ(box.bottom, expectedBox.bottom);
            if (intoA) {
                ra = expected;
            } else {
                // After the swap a is the old second operand, which is freed; the old first
                // operand lives on as b and the result becomes a. The pixel sets are swapped
                // along, or they would no longer describe the handles.
                std::swap(a, b);  // keep both operands in play
                std::swap(ra, rb);
                // Cleanup: a status here changes nothing the test checks.
                (void)gdi::DeleteObject(a);
                a = dest;
                ra = expected;
            }
            // Moved forward and back, a region is equal to itself.
            int32_t dx = static_cast<int32_t>(random() % 7) - 3, dy = static_cast<int32_t>(random() % 7) - 3;
            // The checks below see the outcome; the status adds nothing.
            (void)gdi::OffsetRgn(b, dx, dy);
            // The pixel set moves with the region, so an error in OffsetRgn shows both now and in
            // the later combinations.
            rb = rb.Offset(dx, dy);
            ASSERT_FALSE(rb.Differs(b));
        }
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::DeleteObject(a);
        (void)gdi::DeleteObject(b);
    }
}

TEST(GdiRegion, EqualRegionsAndTheEmptyRectangleRule)
{
    gdi::HRGN a = gdi::CreateRectRgn(0, 0, 10, 10);
    gdi::HRGN b = gdi::CreateRectRgn(10, 10, 0, 0);  // corners in either order
    // Left equals right, so this region holds no pixel; its box must come back as zeros and
    // overwrite the values put in below.
    gdi::HRGN empty = gdi::CreateRectRgn(5, 5, 5, 9);
    EXPECT_TRUE(gdi::EqualRgn(a, b));
    EXPECT_FALSE(gdi::PtInRegion(a, 10, 5));
    EXPECT_FALSE(gdi::PtInRegion(a, 5, 10));
    EXPECT_TRUE(gdi::PtInRegion(a, 9, 9));
    gdi::Rect box{1, 2, 3, 4};
    EXPECT_EQ(gdi::GetRgnBox(empty, &box), gdi::kNullRegion);
    EXPECT_EQ(box.right, 0);
    // Two halves make the whole, and XOR of equal regions is empty.
    gdi::HRGN left = gdi::CreateRectRgn(0, 0, 4, 10), right = gdi::CreateRectRgn(4, 0, 10, 10);
    // The two halves share the edge x = 4 and must merge into one rectangle: a simple region,
    // equal to the one made whole.
    EXPECT_EQ(gdi::CombineRgn(left, left, right, gdi::kRgnOr), gdi::kSimpleRegion);
    EXPECT_TRUE(gdi::EqualRgn(left, a));
    EXPECT_EQ(gdi::CombineRgn(b, a, left, gdi::kRgnXor), gdi::kNullRegion);
    EXPECT_TRUE(gdi::SetRectRgn(b, 2, 2, 3, 3));
    // Taking one pixel out of the middle leaves a rectangle with a hole, which no single rectangle
    // describes.
    EXPECT_EQ(gdi::CombineRgn(a, a, b, gdi::kRgnDiff), gdi::kComplexRegion);
    EXPECT_EQ(gdi::CombineRgn(a, a, nullptr, gdi::kRgnCopy), gdi::kComplexRegion);
    // kRgnCopy takes no second source, so null is accepted above; kRgnOr needs one and answers
    // with the error value.
    EXPECT_EQ(gdi::CombineRgn(a, a, nullptr, gdi::kRgnOr), gdi::kRgnError);
    for (gdi::HRGN r : {a, b, empty, left, right})
        EXPECT_TRUE(gdi::DeleteObject(r));
}

TEST(GdiRegion, PolygonsHoldThePixelsWhoseCentresAreInside)
{
    std::mt19937 random(99);
    for (int round = 0; round < 80; ++round) {
        // 3 to 8 corners anywhere from -6 to 63 give polygons that can cross themselves, which is
        // where the alternate and winding modes differ.
        int count = 3 + static_cast<int>(random() % 6);
        std::vector<gdi::Point> points(static_cast<size_t>(count));
        for (auto& p : points)
            p = gdi::Point{static_cast<int32_t>(random() % 70) - 6, static_cast<int32_t>(random() % 70) - 6};
        for (int mode : {gdi::kAlternate, gdi::kWinding}) {
            gdi::HRGN polygon = gdi::CreatePolygonRgn(points.data(), count, mode);
            ASSERT_NE(polygon, nullptr);
            kvtest::PixelRegion expected = kvtest::PixelRegion::FromPolygon(points, mode == gdi::kWinding);
            gdi::Point where;
            ASSERT_FALSE(expected.Differs(polygon, &where))
                << "round " << round << " mode " << mode << " at " << where.x << "," << where.y;
            // Cleanup: a status here changes nothing the test checks.
            (void)gdi::DeleteObject(polygon);
        }
    }
    // A triangle with a horizontal top edge: row 0 spans x in [0, 8).
    gdi::Point triangle[3] = {{0, 0}, {8, 0}, {0, 8}};
    // Row y has its centres at y + 0.5, so x + 0.5 must be below 7.5 in row 0 and below 6.5 in row
    // 1: the last pixels are 6 and 5.
    gdi::HRGN t = gdi::CreatePolygonRgn(triangle, 3, gdi::kAlternate);
    EXPECT_TRUE(gdi::PtInRegion(t, 0, 0));
    EXPECT_TRUE(gdi::PtInRegion(t, 6, 0));   // centre (6.5, 0.5) left of x + y = 8
    EXPECT_FALSE(gdi::PtInRegion(t, 7, 0));  // centre on the slanted edge: spans are half-open
    EXPECT_TRUE(gdi::PtInRegion(t, 5, 1));
    EXPECT_FALSE(gdi::PtInRegion(t, 6, 1));
    EXPECT_TRUE(gdi::PtInRegion(t, 0, 6));
    EXPECT_FALSE(gdi::PtInRegion(t, 0, 7));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(t);
    std::vector<gdi::Point> tall = {{0, -40000000}, {1, 40000000}, {2, 0}};
    EXPECT_EQ(gdi::CreatePolygonRgn(tall.data(), 3, gdi::kAlternate), nullptr);  // too many rows
}

TEST(GdiBitmap, DibSectionsHaveTopDownPaddedRowsAndBoundedSizes)
{
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    struct Case {
        int32_t width;
        int bits;
        int32_t rowBytes;
    };
    // Rows are padded to whole 4-byte units: 33 pixels of 1 bit need 33 bits and take 8 bytes, 5
    // pixels of 8 bits take 8, and 3 pixels of 32 bits fill 12 without padding.
    for (Case c : {Case{10, 1, 4}, Case{33, 1, 8}, Case{5, 8, 8}, Case{3, 32, 12}, Case{1, 8, 4}}) {
        std::vector<uint8_t> info(40 + 4 * 256, 0);
        gdi::BitmapInfoHeader header;
        header.width = c.width;
        header.height = -3;
        header.bitCount = static_cast<uint16_t>(c.bits);
        std::memcpy(info.data(), &header, 40);
        void* bits = nullptr;
        gdi::HBITMAP dib = gdi::CreateDIBSection(dc, reinterpret_cast<gdi::BitmapInfo*>(info.data()),
                                                 gdi::kDibRgbColors, &bits, nullptr, 0);
        ASSERT_NE(dib, nullptr);
        gdi::DibSection section;
        ASSERT_EQ(gdi::GetObject(dib, sizeof section, &section), static_cast<int>(sizeof section));
        EXPECT_EQ(section.bitmap.widthBytes, c.rowBytes);
        // The pointer handed out by CreateDIBSection and the one in the record must be the same
        // memory, and the header keeps the sign of the height, from which a caller can tell the
        // row order.
        EXPECT_EQ(section.bitmap.bits, bits);
        EXPECT_EQ(section.header.height, -3);
        EXPECT_EQ(section.bitmap.bitsPixel, c.bits);
        EXPECT_EQ(gdi::GetObjectType(dib), gdi::kObjBitmap);
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::DeleteObject(dib);
    }
    {
        // A positive height stores the rows bottom-up: row 0 is last in memory.
        std::vector<uint8_t> info(40 + 4 * 256, 0);
        gdi::BitmapInfoHeader header;
        header.width = 4;
        header.height = 3;
        header.bitCount = 8;
        std::memcpy(info.data(), &header, 40);
        void* bits = nullptr;
        gdi::HBITMAP dib = gdi::CreateDIBSection(dc, reinterpret_cast<gdi::BitmapInfo*>(info.data()),
                                                 gdi::kDibRgbColors, &bits, nullptr, 0);
        ASSERT_NE(dib, nullptr);
        gdi::HGDIOBJ old = gdi::SelectObject(dc, dib);
        auto* bytes = static_cast<uint8_t*>(bits);
        // Three rows of 4 bytes. After the fill of the top row only the last four bytes, 8 to 11,
        // may have turned from 7 to 0.
        std::memset(bytes, 7, 12);
        // Every entry of the zeroed colour table is black, so black is index 0.
        // The checks below see the outcome; the status adds nothing.
        (void)gdi::FillRect(dc, gdi::Rect{0, 0, 4, 1}, gdi::GetStockObject(gdi::kBlackBrush));
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(bytes[i], i >= 8 ? 0 : 7) << i;
        gdi::SelectObject(dc, old);
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::DeleteObject(dib);
    }
    struct Bad {
        int32_t width, height;
        uint16_t bits;
    };
    // Refused are a zero width or height, 32768 by 32768 at 4 bytes, which is 4 GiB, the largest
    // width, a height whose sign cannot be flipped in 32 bits, a depth of 24 and a negative width.
    for (Bad b : {Bad{0, -1, 32}, Bad{1, 0, 32}, Bad{1 << 15, -(1 << 15), 32}, Bad{INT32_MAX, -1, 32},
                  Bad{8, INT32_MIN, 8}, Bad{8, -8, 24}, Bad{-8, -8, 8}}) {
        std::vector<uint8_t> info(40 + 4 * 256, 0);
        gdi::BitmapInfoHeader header;
        header.width = b.width;
        header.height = b.height;
        header.bitCount = b.bits;
        std::memcpy(info.data(), &header, 40);
        // Starts as something other than null, so the null checked below was written by the
        // failing call.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(gdi::CreateDIBSection(dc, reinterpret_cast<gdi::BitmapInfo*>(info.data()), gdi::kDibRgbColors, &bits,
                                        nullptr, 0),
                  nullptr)
            << b.width << "x" << b.height;
        EXPECT_EQ(bits, nullptr);
    }
    // 65536 * 16384 pixels of 4 bytes are 2^32 bytes, too many for CreateBitmap just as for a DIB
    // section.
    EXPECT_EQ(gdi::CreateBitmap(1 << 16, 1 << 14, 1, 32, nullptr), nullptr);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteDC(dc);
}

TEST(GdiBitmap, PaletteIndexTablesResolveThroughTheSelectedPalette)
{
    // The inverted grey ramp of an 8-bit image port: entry i = 255 - (i * 255 + 127) / 255.
    std::vector<uint8_t> storage(sizeof(gdi::LogPalette) + 256 * sizeof(gdi::PaletteEntry));
    auto* palette = reinterpret_cast<gdi::LogPalette*>(storage.data());
    palette->version = 0x300;
    palette->numEntries = 256;
    for (int i = 0; i < 256; ++i) {
        // 127 / 255 is lost in the integer division, so the entry is simply 255 - i: 0 gives 255,
        // 128 gives 127 and 255 gives 0, the values expected from the colour table below.
        auto v = static_cast<uint8_t>(255 - (i * 255 + 127) / 255);
        palette->entries[i] = gdi::PaletteEntry{v, v, v, 0};
    }
    gdi::HPALETTE hpal = gdi::CreatePalette(palette);
    ASSERT_NE(hpal, nullptr);
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    // The palette has to be selected before CreateDIBSection, which looks the indices up through
    // the DC.
    gdi::HPALETTE oldPal = gdi::SelectPalette(dc, hpal, false);
    EXPECT_EQ(gdi::RealizePalette(dc), 256u);
    // For kDibPalColors the table behind the header holds 16-bit palette indices and not colours,
    // hence 2 bytes for each of the 256.
    std::vector<uint8_t> info(40 + 2 * 256);
    gdi::BitmapInfoHeader header;
    header.width = 4;
    header.height = -2;
    header.bitCount = 8;
    std::memcpy(info.data(), &header, 40);
    for (uint16_t i = 0; i < 256; ++i)
        std::memcpy(info.data() + 40 + 2 * i, &i, 2);
    gdi::HBITMAP dib = gdi::CreateDIBSection(dc, reinterpret_cast<gdi::BitmapInfo*>(info.data()), gdi::kDibPalColors,
                                             nullptr, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    gdi::SurfaceView view;
    ASSERT_TRUE(gdi::GetSurfaceView(dib, view));
    ASSERT_EQ(view.colorCount, 256);
    EXPECT_EQ(view.colors[0].red, 255);
    EXPECT_EQ(view.colors[128].green, 127);
    EXPECT_EQ(view.colors[255].blue, 0);
    // GetObject on a palette yields its number of entries as a 16-bit value.
    uint16_t entries = 0;
    EXPECT_EQ(gdi::GetObject(hpal, 2, &entries), 2);
    EXPECT_EQ(entries, 256);
    EXPECT_FALSE(gdi::DeleteObject(hpal));  // still selected
    // Selecting the old palette frees this one for deletion. The refused delete before it changed
    // nothing.
    gdi::SelectPalette(dc, oldPal, false);
    EXPECT_TRUE(gdi::DeleteObject(hpal));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(dib);
    (void)gdi::DeleteDC(dc);
    // Only the count changes; 257 is one more than the most.
    palette->numEntries = 257;
    EXPECT_EQ(gdi::CreatePalette(palette), nullptr);
}

TEST(GdiBitmap, CreateBitmapRowsAreWordsAndCopiesAreIndependent)
{
    uint8_t rows[16];
    for (int i = 0; i < 8; ++i) {
        // Row 0 is ~0x11 = 0xEE and row 3 is ~0x88 = 0x77. The second byte of each word lies past
        // the 8 pixels and must not reach the picture.
        rows[2 * i] = static_cast<uint8_t>(~(0x11 << (i % 4)));
        rows[2 * i + 1] = 0xFF;
    }
    gdi::HBITMAP bitmap = gdi::CreateBitmap(8, 8, 1, 1, rows);
    gdi::Bitmap record;
    ASSERT_EQ(gdi::GetObject(bitmap, sizeof record, &record), static_cast<int>(sizeof record));
    EXPECT_EQ(record.width, 8);
    EXPECT_EQ(record.height, 8);
    EXPECT_EQ(record.bitsPixel, 1);
    // 0 by 0 asks for the original size. The write through the original's view further down shows
    // that the copy has pixels of its own.
    gdi::HBITMAP copy = gdi::CopyImage(bitmap, gdi::kImageBitmap, 0, 0, gdi::kLrCopyReturnOrg);
    ASSERT_NE(copy, nullptr);
    gdi::SurfaceView original, copied;
    ASSERT_TRUE(gdi::GetSurfaceView(bitmap, original));
    ASSERT_TRUE(gdi::GetSurfaceView(copy, copied));
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(original.Row(y)[0], rows[2 * y]);
        EXPECT_EQ(copied.Row(y)[0], rows[2 * y]);
    }
    original.Row(0)[0] = 0;
    EXPECT_EQ(copied.Row(0)[0], rows[0]);
    gdi::HBITMAP wide = gdi::CopyImage(bitmap, gdi::kImageBitmap, 16, 8, 0);
    gdi::SurfaceView wideView;
    ASSERT_TRUE(gdi::GetSurfaceView(wide, wideView));
    EXPECT_EQ(wideView.width, 16);
    uint8_t firstByte = 0;
    // Doubling the width shows each source pixel twice, so the first output byte comes from the
    // first four pixels: row 3 holds 0x77, whose 0111 widens to 00111111 = 0x3F.
    for (int x = 0; x < 8; ++x)
        firstByte |= static_cast<uint8_t>(((rows[6] >> (7 - NearestIndex(x, 8, 16))) & 1) << (7 - x));
    EXPECT_EQ(wideView.Row(3)[0], firstByte);
    // Cleanup: a status here changes nothing the test checks.
    for (gdi::HBITMAP b : {bitmap, copy, wide})
        (void)gdi::DeleteObject(b);
}

TEST(GdiDc, StateDefaultsClipCopiesAndStockObjects)
{
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    EXPECT_EQ(gdi::GetTextColor(dc), 0u);
    EXPECT_EQ(gdi::GetBkColor(dc), 0xFFFFFFu);
    EXPECT_EQ(gdi::GetBkMode(dc), gdi::kOpaque);
    EXPECT_EQ(gdi::GetROP2(dc), gdi::kR2CopyPen);
    EXPECT_EQ(gdi::GetStretchBltMode(dc), gdi::kBlackOnWhite);
    EXPECT_EQ(gdi::GetMapMode(dc), gdi::kMmText);
    gdi::Size extent;
    // The viewport extent follows the selected bitmap: 1 by 1 for the one a memory DC starts with,
    // 640 by 480 once fresh is selected.
    ASSERT_TRUE(gdi::GetViewportExtEx(dc, &extent));
    EXPECT_EQ(extent.cx, 1);
    EXPECT_EQ(extent.cy, 1);
    gdi::HBITMAP fresh = gdi::CreateCompatibleBitmap(dc, 640, 480);
    gdi::Bitmap record;
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::GetObject(fresh, sizeof record, &record);
    EXPECT_EQ(record.bitsPixel, 1);  // the format of a fresh memory DC's bitmap
    gdi::HGDIOBJ stockBitmap = gdi::SelectObject(dc, fresh);
    ASSERT_TRUE(gdi::GetViewportExtEx(dc, &extent));
    EXPECT_EQ(extent.cx, 640);
    EXPECT_EQ(extent.cy, 480);
    EXPECT_FALSE(gdi::DeleteObject(fresh));  // selected

    gdi::HRGN clip = gdi::CreateRectRgn(0, 0, 5, 5), out = gdi::CreateRectRgn(0, 0, 0, 0);
    // The return value tells the cases apart: 0 when the DC has no clip, 1 when one was copied
    // into out.
    EXPECT_EQ(gdi::GetClipRgn(dc, out), 0);
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::SelectClipRgn(dc, clip);
    (void)gdi::SetRectRgn(clip, 100, 100, 200, 200);  // the DC kept a copy
    EXPECT_EQ(gdi::GetClipRgn(dc, out), 1);
    gdi::Rect box;
    EXPECT_EQ(gdi::GetRgnBox(out, &box), gdi::kSimpleRegion);
    EXPECT_EQ(box.right, 5);
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::SelectClipRgn(dc, nullptr);
    EXPECT_EQ(gdi::GetClipRgn(dc, out), 0);

    for (int stock :
         {gdi::kWhiteBrush, gdi::kBlackBrush, gdi::kNullBrush, gdi::kBlackPen, gdi::kNullPen, gdi::kDefaultPalette}) {
        gdi::HGDIOBJ object = gdi::GetStockObject(stock);
        // Deleting a stock object reports success and does nothing, so code that frees whatever it
        // had selected needs no special case, and the handle keeps its type.
        EXPECT_TRUE(gdi::DeleteObject(object));
        EXPECT_NE(gdi::GetObjectType(object), 0u) << stock;
    }
    gdi::LogBrush brush;
    EXPECT_EQ(gdi::GetObject(gdi::GetStockObject(gdi::kLtGrayBrush), sizeof brush, &brush),
              static_cast<int>(sizeof brush));
    EXPECT_EQ(brush.color, Rgb(192, 192, 192));

    gdi::SelectObject(dc, stockBitmap);
    EXPECT_TRUE(gdi::DeleteObject(fresh));
    // A freed handle has object type 0, and a second delete is refused.
    EXPECT_EQ(gdi::GetObjectType(fresh), 0u);
    EXPECT_FALSE(gdi::DeleteObject(fresh));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(clip);
    (void)gdi::DeleteObject(out);
    EXPECT_TRUE(gdi::DeleteDC(dc));
}

TEST(GdiDc, PensKeepTheirStylesAndBrushes)
{
    gdi::HPEN cosmetic = gdi::CreatePen(gdi::kPsSolid, 1, Rgb(1, 2, 3));
    gdi::LogPen logPen;
    ASSERT_EQ(gdi::GetObject(cosmetic, sizeof logPen, &logPen), static_cast<int>(sizeof logPen));
    EXPECT_EQ(logPen.color, Rgb(1, 2, 3));
    EXPECT_EQ(logPen.width.x, 1);
    EXPECT_EQ(gdi::GetObjectType(cosmetic), gdi::kObjPen);
    uint8_t rows[16] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
    gdi::HBITMAP pattern = gdi::CreateBitmap(8, 8, 1, 1, rows);
    // The pattern bitmap is passed as a number in the last field of the LogBrush. The style must
    // be read back unchanged.
    gdi::HPEN geometric = gdi::ExtCreatePen(
        0x12106, 3, gdi::LogBrush{gdi::kBsPattern, Rgb(9, 9, 9), reinterpret_cast<uintptr_t>(pattern)}, 0, nullptr);
    ASSERT_NE(geometric, nullptr);
    // A pen from ExtCreatePen has a type and record of its own, so GetObject fills an ExtLogPen
    // and not a LogPen.
    EXPECT_EQ(gdi::GetObjectType(geometric), gdi::kObjExtPen);
    gdi::ExtLogPen extPen;
    ASSERT_EQ(gdi::GetObject(geometric, sizeof extPen, &extPen), static_cast<int>(sizeof extPen));
    EXPECT_EQ(extPen.penStyle, 0x12106u);
    EXPECT_EQ(extPen.width, 3u);
    EXPECT_EQ(extPen.brushStyle, gdi::kBsPattern);
    EXPECT_EQ(gdi::ExtCreatePen(0x00106, 3, gdi::LogBrush{}, 0, nullptr), nullptr);  // cosmetic type
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, geometric);
    // GetCurrentObject is asked for kObjPen although the pen's own type is kObjExtPen: both kinds
    // share the DC's one pen slot.
    EXPECT_EQ(gdi::GetCurrentObject(dc, gdi::kObjPen), geometric);
    gdi::SelectObject(dc, old);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteDC(dc);
    for (gdi::HGDIOBJ o : {gdi::HGDIOBJ(cosmetic), gdi::HGDIOBJ(geometric), gdi::HGDIOBJ(pattern)})
        EXPECT_TRUE(gdi::DeleteObject(o));
}

TEST(GdiPng, PillowReadsBackTheSamePixelsAtEveryDepth)
{
    std::mt19937 random(3);
    std::vector<gdi::RgbQuad> colors(256);
    for (auto& c : colors)
        c = gdi::RgbQuad{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                         0};
    for (int bits : {32, 8, 1}) {
        // 13 pixels fill neither whole bytes at 1 bit nor a 4-byte unit at 8 bits, so padding that
        // leaked into the file would shift the rows.
        Canvas canvas(13, 7, bits,
                      bits == 8   ? colors
                      : bits == 1 ? std::vector<gdi::RgbQuad>{{0, 0, 0, 0}, {255, 255, 255, 0}}
                                  : std::vector<gdi::RgbQuad>{});
        std::string expected;
        char hex[9];
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 13; ++x) {
                // The mask keeps the value within the depth, 0 to 255 or 0 to 1. Indexed pixels
                // have no alpha and are expected as opaque.
                uint32_t raw = random() & (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1);
                canvas.SetRaw(x, y, raw);
                uint8_t r, g, b, a = 255;
                if (bits == 32) {
                    b = raw & 0xFF, g = (raw >> 8) & 0xFF, r = (raw >> 16) & 0xFF, a = raw >> 24;
                } else {
                    const gdi::RgbQuad& c =
                        bits == 8 ? colors[raw] : (raw ? gdi::RgbQuad{255, 255, 255, 0} : gdi::RgbQuad{});
                    r = c.red, g = c.green, b = c.blue;
                }
                std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", r, g, b, a);
                expected += hex;
            }
        std::string path = ::testing::TempDir() + "gdi_surface_" + std::to_string(bits) + ".png";
        ASSERT_TRUE(gdi::WriteSurfacePng(canvas.bitmap, path));
        EXPECT_EQ(kvtest::PillowPixels(path), expected) << bits << " bits";
        std::remove(path.c_str());
    }
    // The handle must be a bitmap; with a brush the call reports failure.
    EXPECT_FALSE(gdi::WriteSurfacePng(gdi::GetStockObject(gdi::kBlackBrush), "/tmp/never.png"));
}

// ---- lines, paths, shapes and icons ----

constexpr uint32_t kWhite32 = 0xFFFFFFFF, kRed32 = 0xFFFF0000;

void Clear(Canvas& c, uint32_t value)
{
    // Writes the pixels directly, so the raster mode left in the DC has no say.
    for (int32_t y = 0; y < c.view.height; ++y)
        for (int32_t x = 0; x < c.view.width; ++x)
            c.SetRaw(x, y, value);
}

// Pixels a cosmetic line paints, by the textbook rule: step the longer axis, round the
// other to the nearest pixel, halves away from the start, end point left out.
std::vector<std::pair<int, int>> BresenhamReference(int x0, int y0, int x1, int y1)
{
    std::vector<std::pair<int, int>> out;
    int dx = x1 - x0, dy = y1 - y0;
    // For an end at (4, 2) the steps are (0, 0), (1, 1), (2, 1) and (3, 2): the halves at steps 1
    // and 3 go away from the start, and working on absolute values makes that hold in each
    // direction. With equal points n is 0 and no pixel is painted.
    int n = std::max(std::abs(dx), std::abs(dy));
    for (int i = 0; i < n; ++i) {
        double fx = static_cast<double>(i) * std::abs(dx) / n, fy = static_cast<double>(i) * std::abs(dy) / n;
        int ox = static_cast<int>(std::floor(fx + 0.5)), oy = static_cast<int>(std::floor(fy + 0.5));
        out.emplace_back(x0 + (dx < 0 ? -ox : ox), y0 + (dy < 0 ? -oy : oy));
    }
    return out;
}

TEST(GdiLine, CosmeticLinesInEveryOctantLeaveOutTheLastPixel)
{
    Canvas c(64, 64, 32);
    gdi::HPEN pen = gdi::CreatePen(gdi::kPsSolid, 1, Rgb(255, 0, 0));
    gdi::HGDIOBJ old = gdi::SelectObject(c.dc, pen);
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::SetWindowOrgEx(c.dc, -3, 2, nullptr);
    // One end in each octant, then slopes of one half that hit the ties, upright, level and
    // diagonal lines, and a line of no length.
    const int ends[][2] = {{20, 6}, {20, -6}, {-20, 6}, {-20, -6}, {6, 20}, {-6, 20}, {6, -20}, {-6, -20},
                           {4, 2},  {-4, -2}, {2, 4},   {0, 9},    {9, 0},  {-9, 9},  {7, 7},   {0, 0}};
    for (const auto& e : ends) {
        Clear(c, kWhite32);
        // The checks below see the outcome; the status adds nothing.
        (void)gdi::MoveToEx(c.dc, 29, 31, nullptr);
        ASSERT_TRUE(gdi::LineTo(c.dc, 29 + e[0], 31 + e[1]));
        gdi::Point at;
        EXPECT_TRUE(gdi::GetCurrentPositionEx(c.dc, &at));
        EXPECT_EQ(at.x, 29 + e[0]);
        std::vector<uint8_t> expected(64 * 64);
        // The window origin (-3, 2) turns the logical start (29, 31) into the device pixel (32,
        // 29). The current position above is checked in logical units.
        for (auto [x, y] : BresenhamReference(32, 29, 32 + e[0], 29 + e[1]))
            expected[static_cast<size_t>(y * 64 + x)] = 1;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(c.Raw(x, y), expected[static_cast<size_t>(y * 64 + x)] ? kRed32 : kWhite32)
                    << "end " << e[0] << "," << e[1] << " pixel " << x << "," << y;
    }
    gdi::SelectObject(c.dc, old);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(pen);
}

TEST(GdiLine, XorLinesUndoThemselvesAndLongLinesClipWithoutWalkingOffSurface)
{
    Canvas c(32, 32, 32);
    Clear(c, 0xFF123456);
    gdi::SetROP2(c.dc, gdi::kR2XorPen);
    gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kWhitePen));
    // Drawing the same line twice with exclusive or must restore the surface, and it does so only
    // if both passes paint the same pixels. The ends lie 4e9 apart, more than a signed 32-bit
    // difference can hold.
    for (int pass = 0; pass < 2; ++pass) {
        // The checks below see the outcome; the status adds nothing.
        (void)gdi::MoveToEx(c.dc, -2000000000, 5, nullptr);
        (void)gdi::LineTo(c.dc, 2000000000, 20);
        if (pass == 0)
            for (int x = 0; x < 32; ++x) {  // 5 + (x + 2e9) * 15 / 4e9, rounded half up
                // Clipping must not shift the slope: at x = 0 the line is 7.5 rows below its
                // start, which rounds to y = 13. 0x123456 turned over by white is 0xEDCBA9.
                int y = 5 + static_cast<int>(std::floor((x + 2e9) * 15 / 4e9 + 0.5));
                EXPECT_EQ(c.Raw(x, y), 0xFFEDCBA9u) << x;
            }
    }
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(c.Raw(x, y), 0xFF123456u);
    gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kBlackPen));
}

// Signed distance from a point to the inside of a convex polygon's edges: positive inside.
double InsideMargin(const std::vector<std::pair<double, double>>& poly, double px, double py)
{
    // The sign of the shoelace sum tells which way the corners run, so either order works. Each
    // cross product divided by the edge's length is the distance to that edge, and the least of
    // them is the margin: (1, 2) in a 4 by 4 square at the origin has margin 1.
    double area = 0, margin = 1e9;
    for (size_t i = 0; i < poly.size(); ++i) {
        auto [ax, ay] = poly[i];
        auto [bx, by] = poly[(i + 1) % poly.size()];
        area += ax * by - ay * bx;
    }
    for (size_t i = 0; i < poly.size(); ++i) {
        auto [ax, ay] = poly[i];
        auto [bx, by] = poly[(i + 1) % poly.size()];
        double len = std::hypot(bx - ax, by - ay);
        double cross = ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / len;
        margin = std::min(margin, area > 0 ? cross : -cross);
    }
    return margin;
}

TEST(GdiPath, SquareCappedStrokesCoverThePixelsWhoseCentresAreInTheRotatedRectangle)
{
    Canvas c(80, 80, 32);
    gdi::HPEN pen = gdi::ExtCreatePen(0x12106, 7, gdi::LogBrush{gdi::kBsSolid, Rgb(255, 0, 0), 0}, 0, nullptr);
    gdi::SelectObject(c.dc, pen);
    const int segs[][4] = {{10, 12, 62, 41}, {70, 8, 15, 66}, {40, 10, 44, 70}, {12, 50, 66, 47}};
    for (const auto& s : segs) {
        Clear(c, kWhite32);
        // The checks below see the outcome; the status adds nothing.
        (void)gdi::BeginPath(c.dc);
        (void)gdi::MoveToEx(c.dc, s[0], s[1], nullptr);
        (void)gdi::LineTo(c.dc, s[2], s[3]);
        (void)gdi::EndPath(c.dc);
        ASSERT_TRUE(gdi::StrokePath(c.dc));
        // The line joins pixel centres; the pen reaches 3.5 to each side and past each end.
        double ax = s[0] + 0.5, ay = s[1] + 0.5, bx = s[2] + 0.5, by = s[3] + 0.5;
        // ux, uy is the direction of the line scaled to half the pen width, 3.5. Adding it along
        // and across at both ends gives the rectangle of the stroke with its square caps.
        double len = std::hypot(bx - ax, by - ay), ux = (bx - ax) / len * 3.5, uy = (by - ay) / len * 3.5;
        std::vector<std::pair<double, double>> poly{{ax - ux - uy, ay - uy + ux},
                                                    {bx + ux - uy, by + uy + ux},
                                                    {bx + ux + uy, by + uy - ux},
                                                    {ax - ux + uy, ay - uy - ux}};
        int checked = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x) {
                double m = InsideMargin(poly, x + 0.5, y + 0.5);
                // Centres within a thousandth of an edge are left out, as rounding may put them on
                // either side. The count below makes sure that more than 6000 of the 6400 pixels
                // were compared.
                if (std::fabs(m) < 1e-3)
                    continue;
                ++checked;
                ASSERT_EQ(c.Raw(x, y), m > 0 ? kRed32 : kWhite32) << x << "," << y;
            }
        EXPECT_GT(checked, 6000);
    }
    EXPECT_FALSE(gdi::StrokePath(c.dc));  // the path is gone
    gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kBlackPen));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(pen);
}

TEST(GdiPath, MitredJoinsFillTheOuterCornerAndPatternPensPaintTheirBrush)
{
    Canvas c(60, 60, 32);
    const uint8_t rows[16] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
    gdi::HBITMAP pattern = gdi::CreateBitmap(8, 8, 1, 1, rows);
    for (bool patterned : {false, true}) {
        // The bitmap handle is passed in both rounds; with kBsSolid it has no effect.
        gdi::LogBrush brush{patterned ? gdi::kBsPattern : gdi::kBsSolid, Rgb(255, 0, 0),
                            reinterpret_cast<uintptr_t>(pattern)};
        gdi::HPEN pen = gdi::ExtCreatePen(0x12106, 5, brush, 0, nullptr);
        gdi::SelectObject(c.dc, pen);
        gdi::SetTextColor(c.dc, Rgb(0, 0, 255));
        gdi::SetBkColor(c.dc, Rgb(0, 255, 0));
        Clear(c, kWhite32);
        // The checks below see the outcome; the status adds nothing.
        (void)gdi::BeginPath(c.dc);
        (void)gdi::MoveToEx(c.dc, 10, 10, nullptr);
        (void)gdi::LineTo(c.dc, 40, 10);
        (void)gdi::LineTo(c.dc, 40, 40);
        (void)gdi::EndPath(c.dc);
        ASSERT_TRUE(gdi::StrokePath(c.dc));
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x) {
                // A pen 5 wide reaches 2 pixels to each side of the path, so the level arm covers
                // rows 8 to 12 and, with its cap and the mitre, columns 8 to 42. Both arms contain
                // the outer corner, which a bevelled join would leave open.
                bool top = x >= 8 && x <= 42 && y >= 8 && y <= 12;
                bool right = x >= 38 && x <= 42 && y >= 8 && y <= 42;
                uint32_t ink = kRed32;
                if (patterned)  // set bits take the background colour, clear bits the text colour
                    ink = ((rows[2 * (y % 8)] >> (7 - x % 8)) & 1) ? 0xFF00FF00u : 0xFF0000FFu;
                ASSERT_EQ(c.Raw(x, y), top || right ? ink : kWhite32) << x << "," << y << " " << patterned;
            }
        gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kBlackPen));
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::DeleteObject(pen);
    }
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(pattern);
}

TEST(GdiShape, RectanglesPaintAnInsideBandWithThePenAndTheRestWithTheBrushUnderRop2)
{
    Canvas c(48, 40, 32);
    gdi::HBRUSH brush = gdi::CreateSolidBrush(Rgb(0, 0x0F, 0xF0));
    gdi::SelectObject(c.dc, brush);
    struct Case {
        gdi::HPEN pen;
        // How deep the pen's frame goes into the rectangle: a width of 0 still gives 1, and the
        // null pen gives none, so the brush fills all of it.
        int band;
    } cases[] = {{gdi::CreatePen(gdi::kPsSolid, 0, Rgb(0xFF, 0, 0x0F)), 1},
                 {gdi::CreatePen(gdi::kPsInsideFrame, 4, Rgb(0xFF, 0, 0x0F)), 4},
                 {gdi::ExtCreatePen(0x12106, 3, gdi::LogBrush{gdi::kBsSolid, Rgb(0xFF, 0, 0x0F), 0}, 0, nullptr), 3},
                 {gdi::CreatePen(gdi::kPsNull, 1, 0), 0}};
    // Exclusive or shows painting twice, because a pixel hit by both pen and brush would get both
    // colours mixed in.
    gdi::SetROP2(c.dc, gdi::kR2XorPen);
    for (const Case& k : cases) {
        gdi::SelectObject(c.dc, k.pen);
        Clear(c, 0xFF336699);
        ASSERT_TRUE(gdi::Rectangle(c.dc, 35, 30, 6, 4));  // corners in any order
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 48; ++x) {
                bool in = x >= 6 && x < 35 && y >= 4 && y < 30;
                // The distance to the nearest side, 0 on the rim; right and bottom are left out,
                // hence 34 and 29 for a box to 35 and 30.
                int edge = std::min({x - 6, 34 - x, y - 4, 29 - y});
                uint32_t expected = 0xFF336699;
                if (in)
                    expected ^= edge < k.band ? 0xFF000F : 0x000FF0;
                ASSERT_EQ(c.Raw(x, y), expected) << x << "," << y << " band " << k.band;
            }
        gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kBlackPen));
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::DeleteObject(k.pen);
    }
    gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kWhiteBrush));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(brush);
}

TEST(GdiShape, EllipsesFollowTheEllipseEquationAndOutlinesAreSymmetric)
{
    Canvas c(90, 70, 32);
    gdi::HBRUSH brush = gdi::CreateSolidBrush(Rgb(0, 0, 255));
    gdi::HPEN pen = gdi::CreatePen(gdi::kPsSolid, 1, Rgb(255, 0, 0));
    gdi::SelectObject(c.dc, brush);
    // A large box, a flat one with an odd width, a tall one and a single pixel.
    const int boxes[][4] = {{5, 7, 80, 60}, {10, 10, 31, 20}, {20, 3, 27, 66}, {40, 40, 41, 41}};
    for (const auto& b : boxes) {
        gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kNullPen));
        Clear(c, kWhite32);
        ASSERT_TRUE(gdi::Ellipse(c.dc, b[0], b[1], b[2], b[3]));
        double cx = (b[0] + b[2]) / 2.0, cy = (b[1] + b[3]) / 2.0, a = (b[2] - b[0]) / 2.0, e = (b[3] - b[1]) / 2.0;
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 90; ++x) {
                // Below 1 the pixel's centre lies inside the ellipse; centres on the curve itself
                // are skipped, since either answer is fair. For the single pixel v is 0, so it is
                // filled.
                double v = std::pow((x + 0.5 - cx) / a, 2) + std::pow((y + 0.5 - cy) / e, 2);
                if (std::fabs(v - 1) < 1e-9)
                    continue;
                ASSERT_EQ(c.Raw(x, y), v < 1 ? 0xFF0000FFu : kWhite32) << x << "," << y;
            }
        gdi::SelectObject(c.dc, pen);
        Clear(c, kWhite32);
        ASSERT_TRUE(gdi::Ellipse(c.dc, b[0], b[1], b[2], b[3]));
        int outline = 0;
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 90; ++x) {
                uint32_t v = c.Raw(x, y);
                if (x < b[0] || x >= b[2] || y < b[1] || y >= b[3]) {
                    ASSERT_EQ(v, kWhite32);
                    continue;
                }
                outline += v == kRed32;
                // The mirror of x in a box from b[0] to b[2] is b[0] + b[2] - 1 - x, because the
                // right edge is excluded: 5 and 79 swap in the first box.
                ASSERT_EQ(v, c.Raw(b[0] + b[2] - 1 - x, y));
                ASSERT_EQ(v, c.Raw(x, b[1] + b[3] - 1 - y));
            }
        EXPECT_GT(outline, 0);
        // The outline closes: no brush pixel touches one outside.
        for (int y = 1; y < 69; ++y)
            for (int x = 1; x < 89; ++x)
                if (c.Raw(x, y) == 0xFF0000FFu) {
                    ASSERT_TRUE(c.Raw(x - 1, y) != kWhite32 && c.Raw(x + 1, y) != kWhite32 &&
                                c.Raw(x, y - 1) != kWhite32 && c.Raw(x, y + 1) != kWhite32)
                        << x << "," << y;
                }
    }
    gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kBlackPen));
    gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kWhiteBrush));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(pen);
    (void)gdi::DeleteObject(brush);
}

TEST(GdiShape, RoundedCornersAreQuarterEllipsesAndMirrorEachOther)
{
    Canvas c(64, 48, 32);
    gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kBlackBrush));
    gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kNullPen));
    // Corners wider than high, round ones, a width of 0, which makes square corners, and an
    // ellipse larger than the box.
    const int corners[][2] = {{12, 8}, {7, 7}, {0, 10}, {200, 200}};
    for (const auto& k : corners) {
        Clear(c, kWhite32);
        ASSERT_TRUE(gdi::RoundRect(c.dc, 4, 6, 60, 40, k[0], k[1]));
        // A corner ellipse is cut to the box, 56 by 34, so with 200 by 200 the whole shape is one
        // ellipse.
        double ew = std::min(k[0], 56), eh = std::min(k[1], 34);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                uint32_t v = c.Raw(x, y);
                bool in = x >= 4 && x < 60 && y >= 6 && y < 40;
                if (!in) {
                    ASSERT_EQ(v, kWhite32);
                    continue;
                }
                ASSERT_EQ(v, c.Raw(63 - x, y));
                ASSERT_EQ(v, c.Raw(x, 45 - y));
                // The top-left quarter of the corner ellipse's box against its equation.
                if (ew > 0 && eh > 0 && x < 4 + ew / 2 && y < 6 + eh / 2) {
                    // q is the ellipse equation about the centre of the corner's box; one quarter
                    // is enough, because the mirror checks above carry it to the other three.
                    double q =
                        std::pow((x + 0.5 - 4 - ew / 2) / (ew / 2), 2) + std::pow((y + 0.5 - 6 - eh / 2) / (eh / 2), 2);
                    if (std::fabs(q - 1) > 1e-9) {
                        ASSERT_EQ(v, q < 1 ? 0xFF000000u : kWhite32) << x << "," << y;
                    }
                } else if (x >= 4 + ew / 2 && x < 60 - ew / 2) {
                    ASSERT_EQ(v, 0xFF000000u);  // between the corners the box is full
                }
            }
    }
    gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kBlackPen));
    gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kWhiteBrush));
}

TEST(GdiIcon, DrawIconExAndsTheMaskThenXorsTheImageAndCopiesComeBack)
{
    std::mt19937 rng(7);
    uint8_t maskRows[12] = {};
    for (int r = 0; r < 6; ++r)
        maskRows[2 * r] = static_cast<uint8_t>(rng() & 0xFC);  // 6 pixels a row
    gdi::HBITMAP mask = gdi::CreateBitmap(6, 6, 1, 1, maskRows);
    std::vector<uint32_t> colours(36);
    for (uint32_t& v : colours)
        v = rng() | 0xFF000000;
    gdi::HBITMAP colour = gdi::CreateBitmap(6, 6, 1, 32, colours.data());
    gdi::IconInfo info;
    info.mask = mask;
    info.color = colour;
    // The icon has to keep copies, since both bitmaps are deleted before it is drawn.
    gdi::HICON icon = gdi::CreateIconIndirect(&info);
    ASSERT_NE(icon, nullptr);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(mask);
    (void)gdi::DeleteObject(colour);

    Canvas c(40, 30, 32);
    std::vector<uint32_t> before(40 * 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            before[static_cast<size_t>(y * 40 + x)] = rng() | 0xFF000000;
            c.SetRaw(x, y, before[static_cast<size_t>(y * 40 + x)]);
        }
    // A size of 0 by 0 draws the icon at its own 6 by 6.
    ASSERT_TRUE(gdi::DrawIconEx(c.dc, 3, 2, icon, 0, 0, 0, nullptr, gdi::kDiNormal));
    ASSERT_TRUE(gdi::DrawIconEx(c.dc, 15, 10, icon, 18, 12, 0, nullptr, gdi::kDiNormal));  // 3x, 2x
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            uint32_t d = before[static_cast<size_t>(y * 40 + x)];
            // -1 means outside both icons. Otherwise sx and sy name the icon pixel, with the
            // second drawing enlarged 3 times across and 2 times down: x = 20 shows column 1.
            int sx = -1, sy = -1;
            if (x >= 3 && x < 9 && y >= 2 && y < 8) {
                sx = x - 3;
                sy = y - 2;
            } else if (x >= 15 && x < 33 && y >= 10 && y < 22) {
                sx = (x - 15) / 3;
                sy = (y - 10) / 2;
            }
            if (sx >= 0) {
                uint32_t m = ((maskRows[2 * sy] >> (7 - sx)) & 1) ? 0xFFFFFF : 0;
                // Where the mask bit is 1 the destination survives and is exclusive-ored with the
                // colour; where it is 0 the colour stands alone. The result is opaque.
                d = 0xFF000000 | ((d & m) ^ (colours[static_cast<size_t>(sy * 6 + sx)] & 0xFFFFFF));
            }
            ASSERT_EQ(c.Raw(x, y), d) << x << "," << y;
        }

    gdi::IconInfo back;
    // The caller receives new bitmaps and has to delete both; that leaves the icon itself intact
    // for DestroyIcon.
    ASSERT_TRUE(gdi::GetIconInfo(icon, &back));
    EXPECT_NE(back.mask, mask);
    gdi::Bitmap bm;
    ASSERT_EQ(gdi::GetObject(back.color, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.width, 6);
    EXPECT_EQ(bm.bitsPixel, 32);
    EXPECT_TRUE(gdi::DeleteObject(back.mask));
    EXPECT_TRUE(gdi::DeleteObject(back.color));
    EXPECT_TRUE(gdi::DestroyIcon(icon));
    EXPECT_FALSE(gdi::DestroyIcon(icon));
    EXPECT_FALSE(gdi::DrawIconEx(c.dc, 0, 0, icon, 0, 0, 0, nullptr, gdi::kDiNormal));
}

// ---- fonts and text ----

// Before any font is looked up: only the test's fonts, every family DejaVu Sans.
const bool g_testFonts = [] {
    // Runs while statics are initialised, before main, and overwrites a value from the
    // environment, so the expected widths do not depend on the fonts of the machine.
    setenv("FONTCONFIG_FILE", KV_GDI_TEST_FONTCONFIG, 1);
    return true;
}();

// DejaVu Sans read with FreeType directly, sized as a font's height asks.
class Reference {
public:
    explicit Reference(int32_t height)
    {
        EXPECT_EQ(FT_Init_FreeType(&library_), 0);
        EXPECT_EQ(FT_New_Face(library_, KV_GDI_TEST_FONT, 0, &face_), 0);
        FT_Size_RequestRec request{};
        // A positive height asks for the whole cell, ascent and descent together, a negative one
        // for the em size. FreeType takes sizes in 64ths, hence the factor.
        request.type = height > 0 ? FT_SIZE_REQUEST_TYPE_REAL_DIM : FT_SIZE_REQUEST_TYPE_NOMINAL;
        request.height = std::abs(height) * 64;
        EXPECT_EQ(FT_Request_Size(face_, &request), 0);
    }
    ~Reference()
    {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    // Metrics are in 64ths of a pixel and round up: 961 gives 16. The descender is negative below
    // the baseline, so the next method negates it first.
    int Ascent() const { return static_cast<int>((face_->size->metrics.ascender + 63) / 64); }
    int Descent() const { return static_cast<int>((-face_->size->metrics.descender + 63) / 64); }
    // Rounded to the nearest pixel: 600 / 64 = 9.4 gives 9 and 620 / 64 = 9.7 gives 10. Render
    // moves its pen by the same amount.
    int Advance(uint32_t c) const
    {
        EXPECT_EQ(FT_Load_Char(face_, c, FT_LOAD_DEFAULT), 0);
        return static_cast<int>((face_->glyph->advance.x + 32) / 64);
    }
    // A sum of single advances without kerning, one for each UTF-16 unit, so text with surrogate
    // pairs has to be measured with Advance.
    int Width(const std::u16string& s) const
    {
        int w = 0;
        for (char16_t c : s)
            w += Advance(c);
        return w;
    }
    // Black glyphs on white at pen positions, as grey levels 255 - coverage.
    std::vector<int> Render(const std::vector<uint32_t>& visual, int x, int baseline, int width, int height) const
    {
        // visual lists the code points from left to right, as drawn. Glyphs are placed from the
        // pen and the baseline with FreeType's own offsets, and whatever falls off the surface is
        // dropped.
        std::vector<int> out(static_cast<size_t>(width * height), 255);
        for (uint32_t c : visual) {
            EXPECT_EQ(FT_Load_Char(face_, c, FT_LOAD_RENDER), 0);
            const FT_Bitmap& b = face_->glyph->bitmap;
            for (unsigned r = 0; r < b.rows; ++r)
                for (unsigned k = 0; k < b.width; ++k) {
                    int px = x + face_->glyph->bitmap_left + static_cast<int>(k);
                    int py = baseline - face_->glyph->bitmap_top + static_cast<int>(r);
                    int cover = b.buffer[r * static_cast<unsigned>(b.pitch) + k];
                    // Uncovered glyph pixels are skipped, or the empty part of one glyph's box
                    // would wipe out ink of the one before it.
                    if (px >= 0 && py >= 0 && px < width && py < height && cover > 0)
                        out[static_cast<size_t>(py * width + px)] = 255 - cover;
                }
            x += static_cast<int>((face_->glyph->advance.x + 32) / 64);
        }
        return out;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

gdi::HFONT MakeFont(int32_t height, const char16_t* face = u"Tahoma", uint8_t underline = 0)
{
    // The name must fit faceName with room for a terminator; the copy stops before the terminator
    // and relies on the zeros a new LogFontW starts with.
    gdi::LogFontW log;
    log.height = height;
    log.weight = 400;
    log.underline = underline;
    for (size_t i = 0; face[i] != 0; ++i)
        log.faceName[i] = face[i];
    return gdi::CreateFontIndirectW(&log);
}

TEST(GdiText, MetricsAndExtentsMatchFreeTypeAtBothHeightSigns)
{
    Canvas c(8, 8, 32);
    for (int32_t height : {-8, -11, -13, -16, -24, -40, 12, 16, 21, 33}) {
        gdi::HFONT font = MakeFont(height);
        gdi::HGDIOBJ old = gdi::SelectObject(c.dc, font);
        Reference ref(height);
        gdi::TextMetricW tm;
        ASSERT_TRUE(gdi::GetTextMetricsW(c.dc, &tm));
        EXPECT_EQ(tm.ascent, ref.Ascent()) << height;
        EXPECT_EQ(tm.descent, ref.Descent()) << height;
        EXPECT_EQ(tm.height, tm.ascent + tm.descent);
        if (height > 0) {
            // Ascent and descent are each rounded up, so the cell may differ by a pixel from the
            // height asked for.
            EXPECT_NEAR(tm.height, height, 1);
        }
        const std::u16string text = u"Hello, World! 0123 WAVE";
        gdi::Size size;
        ASSERT_TRUE(gdi::GetTextExtentPoint32W(c.dc, text.data(), static_cast<int>(text.size()), &size));
        EXPECT_EQ(size.cx, ref.Width(text)) << height;  // no kerning: "WAVE" stays the plain sum
        EXPECT_EQ(size.cy, tm.height);
        gdi::LogFontW back;
        // GetObject returns the font as it was asked for: the name stays "Tahoma" though the test
        // configuration draws with DejaVu Sans.
        ASSERT_EQ(gdi::GetObject(font, sizeof back, &back), static_cast<int>(sizeof back));
        EXPECT_EQ(back.height, height);
        EXPECT_EQ(std::u16string(back.faceName), u"Tahoma");
        gdi::SelectObject(c.dc, old);
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::DeleteObject(font);
    }
    gdi::LogFontW system;
    ASSERT_TRUE(gdi::GetObject(gdi::GetStockObject(gdi::kSystemFont), sizeof system, &system));
    EXPECT_EQ(system.weight, 700);
    EXPECT_EQ(gdi::GetObjectType(gdi::GetStockObject(gdi::kDefaultGuiFont)), gdi::kObjFont);
}

TEST(GdiText, FormatCharactersTakeNoWidthAndLoneSurrogatesStandForTheReplacement)
{
    Canvas c(8, 8, 32);
    gdi::HFONT font = MakeFont(-14, u"Some Family, with:odd=chars");  // never parsed as a pattern
    gdi::SelectObject(c.dc, font);
    Reference ref(-14);
    auto width = [&](const std::u16string& s) {
        gdi::Size size;
        EXPECT_TRUE(gdi::GetTextExtentPoint32W(c.dc, s.data(), static_cast<int>(s.size()), &size));
        return size.cx;
    };
    // U+200E, U+FEFF, U+206E and U+202B steer layout or mark order and draw nothing, so only A, B
    // and C count.
    EXPECT_EQ(width(u"A\u200EB\uFEFFC\u206E\u202B"), ref.Width(u"ABC"));
    // Half a pair without its partner measures as U+FFFD, and the letters around it keep their
    // widths.
    EXPECT_EQ(width(std::u16string{u'x', char16_t(0xD800), u'y'}), ref.Width(u"xy") + ref.Advance(0xFFFD));
    EXPECT_EQ(width(std::u16string{char16_t(0xDC00)}), ref.Advance(0xFFFD));
    EXPECT_EQ(width(u"\U0001D400"), ref.Advance(0x1D400));  // one pair, one character
    gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kSystemFont));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(font);
}

TEST(GdiText, AlignmentPlacesTheFreeTypeGlyphsAndOpaqueBoxesBlendTwoColours)
{
    Canvas c(120, 60, 32);
    gdi::HFONT font = MakeFont(-17);
    gdi::SelectObject(c.dc, font);
    Reference ref(-17);
    const std::u16string text = u"Hxg&q";
    int width = ref.Width(text), ascent = ref.Ascent(), descent = ref.Descent();
    const uint32_t aligns[] = {gdi::kTaLeft | gdi::kTaTop, gdi::kTaCenter | gdi::kTaBaseline,
                               gdi::kTaRight | gdi::kTaBottom};
    for (uint32_t align : aligns) {
        gdi::SetTextAlign(c.dc, align);
        int left = 60, baseline = 30;
        // The bits of kTaRight are contained in kTaCenter, so the masked value is compared whole;
        // testing single bits would take centred text for right-aligned.
        if ((align & gdi::kTaCenter) == gdi::kTaCenter)
            left -= width / 2;
        else if ((align & gdi::kTaCenter) == gdi::kTaRight)
            left -= width;
        // The reference draws from the baseline: for top alignment it lies ascent below y = 30,
        // for bottom alignment descent above it.
        if ((align & gdi::kTaBaseline) == gdi::kTaTop)
            baseline += ascent;
        else if ((align & gdi::kTaBaseline) == gdi::kTaBottom)
            baseline -= descent;
        // Transparent black on white: the FreeType glyphs at their pen positions.
        Clear(c, kWhite32);
        gdi::SetBkMode(c.dc, gdi::kTransparent);
        gdi::SetTextColor(c.dc, Rgb(0, 0, 0));
        ASSERT_TRUE(gdi::TextOutW(c.dc, 60, 30, text.data(), static_cast<int>(text.size())));
        std::vector<uint32_t> cps(text.begin(), text.end());
        std::vector<int> expected = ref.Render(cps, left, baseline, 120, 60);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x) {
                uint32_t v = expected[static_cast<size_t>(y * 120 + x)];
                ASSERT_EQ(c.Raw(x, y), 0xFF000000 | v << 16 | v << 8 | v) << x << "," << y << " align " << align;
            }
        // Opaque red on blue: the box is filled and every pixel in it mixes the two.
        Clear(c, kWhite32);
        gdi::SetBkMode(c.dc, gdi::kOpaque);
        gdi::SetTextColor(c.dc, Rgb(255, 0, 0));
        gdi::SetBkColor(c.dc, Rgb(0, 0, 255));
        ASSERT_TRUE(gdi::TextOutW(c.dc, 60, 30, text.data(), static_cast<int>(text.size())));
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x) {
                uint32_t v = c.Raw(x, y);
                bool in = x >= left && x < left + width && y >= baseline - ascent && y < baseline + descent;
                if (!in) {
                    ASSERT_EQ(v, kWhite32) << x << "," << y;
                    continue;
                }
                uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
                ASSERT_EQ(g, 0u);
                // Coverage k gives about k red and 255 - k blue. The two are rounded singly, so
                // their sum may miss 255 by one; green is in neither colour and stays 0.
                ASSERT_NEAR(static_cast<int>(r + b), 255, 1) << x << "," << y;
            }
    }
    gdi::SetTextAlign(c.dc, 0);
    gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kSystemFont));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(font);
}

TEST(GdiDrawText, WordBreakCalcRectAndLineCountsFollowTheGreedyRule)
{
    Canvas c(8, 8, 32);
    gdi::HFONT font = MakeFont(-12);
    gdi::SelectObject(c.dc, font);
    Reference ref(-12);
    const std::u16string text = u"alpha beta gamma delta epsilon zeta eta theta iota kappa";
    std::vector<int> words;
    // Collects the widths of the single words. For the last one end is the text's size, so start
    // becomes size + 1 and the loop stops.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(u' ', start);
        if (end == std::u16string::npos)
            end = text.size();
        words.push_back(ref.Width(text.substr(start, end - start)));
        start = end + 1;
    }
    int space = ref.Advance(' '), lineHeight = ref.Ascent() + ref.Descent();
    for (int box : {10, 40, 60, 97, 150, 1000}) {
        // current is the width of the line so far, and -1 means no word yet. Hence a first word is
        // taken even when it alone is wider than the box, as at 10 pixels, and widest may then
        // exceed box.
        int lines = 1, current = -1, widest = 0;
        for (int w : words) {
            if (current >= 0 && current + space + w > box) {
                ++lines;
                current = -1;
            }
            current = current < 0 ? w : current + space + w;
            widest = std::max(widest, current);
        }
        gdi::Rect r{5, 7, 5 + box, 100};
        // A count of -1 lets the text end at its terminator. kDtCalcRect only measures: it sets
        // right and bottom from the upper left corner (5, 7), and the call returns the height.
        int height = gdi::DrawTextW(c.dc, text.data(), -1, &r, gdi::kDtWordBreak | gdi::kDtCalcRect);
        EXPECT_EQ(height, lines * lineHeight) << box;
        EXPECT_EQ(r.bottom, 7 + lines * lineHeight) << box;
        EXPECT_EQ(r.right, 5 + widest) << box;
    }
    gdi::Rect r{0, 0, 1000, 100};
    // \r\n, \n and \r each count as one break, so three breaks give four lines.
    EXPECT_EQ(gdi::DrawTextW(c.dc, u"a\r\nb\nc\rd", -1, &r, gdi::kDtCalcRect), 4 * lineHeight);
    r = gdi::Rect{0, 0, 1000, 100};
    EXPECT_EQ(gdi::DrawTextW(c.dc, u"a\r\nb\nc", -1, &r, gdi::kDtCalcRect | gdi::kDtSingleLine), lineHeight);
    // "&&" is one ampersand, "&x" is x; without prefixes both stay as written.
    r = gdi::Rect{0, 0, 1000, 100};
    // "a&&b&c" reads as "a&bc" with the c marked; the mark adds no width.
    gdi::DrawTextW(c.dc, u"a&&b&c", -1, &r, gdi::kDtCalcRect);
    EXPECT_EQ(r.right, ref.Width(u"a&bc"));
    r = gdi::Rect{0, 0, 1000, 100};
    gdi::DrawTextA(c.dc, "a&&b&c", 6, &r, gdi::kDtCalcRect | gdi::kDtNoPrefix);
    EXPECT_EQ(r.right, ref.Width(u"a&&b&c"));
    gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kSystemFont));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(font);
}

TEST(GdiDrawText, PrefixUnderlinesTheNextCharacterAndAlignmentsPlaceTheLine)
{
    Canvas c(200, 40, 32);
    gdi::HFONT font = MakeFont(-16);
    gdi::SelectObject(c.dc, font);
    Reference ref(-16);
    gdi::SetBkMode(c.dc, gdi::kTransparent);
    gdi::SetTextColor(c.dc, Rgb(0, 0, 0));
    auto inkColumns = [&](int y) {
        std::vector<int> xs;
        for (int x = 0; x < 200; ++x)
            if (c.Raw(x, y) != kWhite32)
                xs.push_back(x);
        return xs;
    };
    for (uint32_t align : {gdi::kDtLeft, gdi::kDtCenter, gdi::kDtRight}) {
        Clear(c, kWhite32);
        gdi::Rect r{10, 2, 190, 38};
        gdi::DrawTextW(c.dc, u"Hom&er", -1, &r, align | gdi::kDtSingleLine | gdi::kDtVCenter);
        int width = ref.Width(u"Homer"), lineHeight = ref.Ascent() + ref.Descent();
        // The box is 180 wide and 36 high, from 10 to 190 and 2 to 38. The line is centred in
        // height for all three alignments.
        int left = align == gdi::kDtLeft ? 10 : align == gdi::kDtCenter ? 10 + (180 - width) / 2 : 190 - width;
        int top = 2 + (36 - lineHeight) / 2;
        // The mark spans the advance of 'e', from behind "Hom"; first, last and number of inked
        // columns together prove an unbroken stroke of that length.
        int underX = left + ref.Width(u"Hom"), underEnd = underX + ref.Advance('e');
        // "Homer" has no descenders: ink below the baseline is the underline alone.
        bool found = false;
        for (int y = top + ref.Ascent(); y < top + lineHeight; ++y) {
            std::vector<int> xs = inkColumns(y);
            if (xs.empty())
                continue;
            found = true;
            EXPECT_EQ(xs.front(), underX) << align;
            EXPECT_EQ(xs.back(), underEnd - 1) << align;
            EXPECT_EQ(static_cast<int>(xs.size()), underEnd - underX);
        }
        EXPECT_TRUE(found) << align;
        Clear(c, kWhite32);
        // kDtHidePrefix keeps the stroke away, so no ink is left below the baseline.
        gdi::DrawTextW(c.dc, u"Hom&er", -1, &r, align | gdi::kDtSingleLine | gdi::kDtVCenter | gdi::kDtHidePrefix);
        for (int y = top + ref.Ascent(); y < top + lineHeight; ++y)
            EXPECT_TRUE(inkColumns(y).empty()) << y;
    }
    gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kSystemFont));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(font);
}

TEST(GdiDrawText, RightToLeftReadingShowsMixedHebrewAndLatinInVisualOrder)
{
    Canvas c(160, 30, 32);
    gdi::HFONT font = MakeFont(-15);
    gdi::SelectObject(c.dc, font);
    Reference ref(-15);
    gdi::SetBkMode(c.dc, gdi::kTransparent);
    gdi::SetTextColor(c.dc, Rgb(0, 0, 0));
    Clear(c, kWhite32);
    // Logical: alef, bet, space, 'c', 'd', '1'. The paragraph runs right to left; the Latin
    // run keeps its own order, the space between the runs takes the paragraph's direction.
    const std::u16string text = u"\u05D0\u05D1 cd1";
    gdi::Rect r{4, 2, 156, 28};
    gdi::DrawTextW(c.dc, text.data(), static_cast<int>(text.size()), &r, gdi::kDtSingleLine | gdi::kDtRtlReading);
    // The expected order from left to right. It starts at x = 4, the left side of the box:
    // kDtRtlReading alone changes the order and not the alignment.
    std::vector<uint32_t> visual{'c', 'd', '1', ' ', 0x05D1, 0x05D0};
    std::vector<int> expected = ref.Render(visual, 4, 2 + ref.Ascent(), 160, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 160; ++x) {
            uint32_t v = expected[static_cast<size_t>(y * 160 + x)];
            ASSERT_EQ(c.Raw(x, y), 0xFF000000 | v << 16 | v << 8 | v) << x << "," << y;
        }
    gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kSystemFont));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(font);
}

TEST(GdiText, IndexedSurfacesThresholdCoverageAndAnsiFontsTakeUtf8Names)
{
    Canvas c(100, 30, 8, GreyRamp());
    gdi::LogFontA log;
    log.height = -16;
    // The bytes C3 A9 are one accented e in UTF-8; read as single characters they would come back
    // as two.
    std::strcpy(log.faceName, "Caf\xC3\xA9 Sans");
    gdi::HFONT font = gdi::CreateFontIndirectA(&log);
    gdi::LogFontW back;
    ASSERT_EQ(gdi::GetObject(font, sizeof back, &back), static_cast<int>(sizeof back));
    EXPECT_EQ(std::u16string(back.faceName), u"Caf\u00E9 Sans");
    gdi::SelectObject(c.dc, font);
    Reference ref(-16);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x)
            c.SetRaw(x, y, 255);
    gdi::SetBkMode(c.dc, gdi::kTransparent);
    gdi::SetTextColor(c.dc, Rgb(0, 0, 0));
    ASSERT_TRUE(gdi::TextOutW(c.dc, 3, 2, u"Quartz", 6));
    std::vector<uint32_t> cps{'Q', 'u', 'a', 'r', 't', 'z'};
    // Render gives 255 - coverage, so a level of 127 or less means coverage of 128 or more. The
    // surface may hold the indices 0 and 255 only, without blended greys.
    std::vector<int> expected = ref.Render(cps, 3, 2 + ref.Ascent(), 100, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x)  // coverage of at least half paints the text colour
            ASSERT_EQ(c.Raw(x, y), expected[static_cast<size_t>(y * 100 + x)] <= 127 ? 0u : 255u) << x << "," << y;
    gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kSystemFont));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(font);
}

TEST(GdiText, SpacingArraysPlaceEachCharacterAndPairsTakeBothEntries)
{
    Canvas c(160, 30, 32);
    gdi::HFONT font = MakeFont(-14);
    gdi::SelectObject(c.dc, font);
    Reference ref(-14);
    gdi::SetBkMode(c.dc, gdi::kTransparent);
    gdi::SetTextColor(c.dc, Rgb(0, 0, 0));
    Clear(c, kWhite32);
    const std::u16string text = u"AB\U0001D400C";  // a pair between B and C
    const int32_t spacing[] = {25, 31, 10, 7, 0};
    ASSERT_TRUE(gdi::ExtTextOutW(c.dc, 5, 4, 0, nullptr, text.data(), static_cast<int>(text.size()), spacing));
    // A at 5, B at 30, the pair at 61, C at 61 + 10 + 7.
    std::vector<int> expected(160 * 30, 255);
    const std::pair<uint32_t, int> placed[] = {{'A', 5}, {'B', 30}, {0x1D400, 61}, {'C', 78}};
    // Each glyph is rendered alone at its own position, and the darker value wins where glyph
    // boxes meet. The last spacing entry, 0, moves only the pen behind C and shows nowhere.
    for (auto [cp, x] : placed) {
        std::vector<int> one = ref.Render({cp}, x, 4 + ref.Ascent(), 160, 30);
        for (size_t i = 0; i < one.size(); ++i)
            expected[i] = std::min(expected[i], one[i]);
    }
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 160; ++x) {
            uint32_t v = expected[static_cast<size_t>(y * 160 + x)];
            ASSERT_EQ(c.Raw(x, y), 0xFF000000 | v << 16 | v << 8 | v) << x << "," << y;
        }
    gdi::SelectObject(c.dc, gdi::GetStockObject(gdi::kSystemFont));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(font);
}

}  // namespace
