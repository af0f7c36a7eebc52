/*
 * Checks inks, pens and bitmap patterns through the GDI objects in their records, the state they
 * leave in a DC and, in one test, the painted pixels. Applying an ink or pen selects its objects
 * into the DC of an InkSurface. GDI cannot delete a selected object, so a test has to call
 * Deselect while the ink or pen is still alive. Copies share a record, and its objects, until a
 * setter gives one of them a record of its own.
 */
#include <gtest/gtest.h>

#include "framework/graphics/CInk.h"
#include "tests/framework/graphics/GraphicsTestSupport.h"

namespace InkTests {

namespace gdi = platform::gdi;
using gdi::HBITMAP;
using gdi::HBRUSH;
using gdi::HPEN;
using gdi::HRGN;
using Tarvik::CBitmapPattern;
using Tarvik::CColor;
using Tarvik::CInk;
using Tarvik::CPen;

using InkSurface = GraphicsTestSupport::GraphicsTestSurface;

TEST(Ink, TransferModesMapToRasterOperations)
{
    // Several modes share an operation: 1 and 7 both merge, and 3 and 5 both merge the inverted
    // pen. Values with no entry of their own, such as 9 and -1, fall back to plain copying.
    const struct {
        int32_t mode;
        int rop;
    } cases[] = {{0, gdi::kR2CopyPen},    {1, gdi::kR2MergePen},    {2, gdi::kR2NotXorPen}, {3, gdi::kR2MergeNotPen},
                 {4, gdi::kR2NotCopyPen}, {5, gdi::kR2MergeNotPen}, {6, gdi::kR2XorPen},    {7, gdi::kR2MergePen},
                 {9, gdi::kR2CopyPen},    {-1, gdi::kR2CopyPen}};
    InkSurface s(4, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(Tarvik::TransferModeToROP2(c.mode), c.rop);
        const CInk ink = CInk::CInkWithMode(c.mode);
        ink.ApplyTo(s.Dc());
        EXPECT_EQ(gdi::GetROP2(s.Dc()), c.rop);
        EXPECT_EQ(gdi::GetBkMode(s.Dc()), gdi::kOpaque);
        s.Deselect();
    }
}

TEST(Ink, OneBitPatternLeavesClearBitsInTheBackColour)
{
    InkSurface s(8, 8);
    // Each bit is one pixel, row by row from the highest bit of the first word. Only the lowest
    // bit of the second word is clear, which is the pixel at x 7, y 7, so that one alone stays
    // white.
    const CInk ink = CInk::CInkFromPattern(0xFFFFFFFF, 0xFFFFFFFE, 0);
    EXPECT_TRUE(ink.Record().onePattern);
    CInk blue(ink);
    blue.SetColor(CColor{0xFF0000FF});
    blue.ApplyTo(s.Dc());
    HRGN all = gdi::CreateRectRgn(0, 0, 8, 8);
    ASSERT_TRUE(gdi::PaintRgn(s.Dc(), all));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(all);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(s.Rgb(x, y), x == 7 && y == 7 ? 0xFFFFFFu : 0x0000FFu) << x << "," << y;
    s.Deselect();
}

TEST(Ink, SetColorOnASharedInkLeavesTheOther)
{
    const CInk a = CInk::CInkFromColor(CColor{0xFF102030}, 0);
    CInk b(a);
    const HBRUSH brush = a.Record().brush;
    // The change gives b a new brush and a new pen, as both carry the colour, while a keeps its
    // handles.
    b.SetColor(CColor{0xFFFFFFFF});
    EXPECT_FALSE(a.SharesRecordWith(b));
    EXPECT_EQ(a.Record().brush, brush);
    EXPECT_EQ(a.Record().foreColor.argb, 0xFF102030u);
    EXPECT_NE(b.Record().brush, brush);
    EXPECT_NE(b.Record().pen, a.Record().pen);
    // The alpha is dropped, and the 0x02 in the top byte marks the PALETTERGB form of a COLORREF.
    EXPECT_EQ(b.Record().foreColorRef, 0x02FFFFFFu);
}

TEST(Ink, LastReleaseDeletesTheObjects)
{
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    {
        const CInk a = CInk::CInkFromPattern(Tarvik::kCheckerPatternWord, Tarvik::kCheckerPatternWord, 0);
        brush = a.Record().brush;
        pen = a.Record().pen;
        {
            CInk b(a);
            b = a;
        }
        // The copy and the assignment inside the inner scope both refer to a's record, so their
        // end must not delete the brush.
        EXPECT_EQ(gdi::GetObjectType(brush), gdi::kObjBrush);
    }
    EXPECT_EQ(gdi::GetObjectType(brush), 0u);
    EXPECT_EQ(gdi::GetObjectType(pen), 0u);
}

TEST(Pen, KindsOfPenByWidthAndPaint)
{
    const CPen thin = CPen::CPenFromColor(CColor{0xFF000000}, 1, 1, 0);
    // Only the solid pen of width 1 is cosmetic and an ordinary pen object. A width of 2, or a
    // pattern even at width 1, needs an extended pen.
    EXPECT_TRUE(thin.Record().cosmetic);
    EXPECT_EQ(gdi::GetObjectType(thin.Record().pen), gdi::kObjPen);
    const CPen wide = CPen::CPenFromColor(CColor{0xFF000000}, 2, 2, 0);
    EXPECT_FALSE(wide.Record().cosmetic);
    EXPECT_EQ(gdi::GetObjectType(wide.Record().pen), gdi::kObjExtPen);
    const CPen pattern = CPen::CPenFromPattern(Tarvik::kCheckerPatternWord, Tarvik::kCheckerPatternWord, 1, 1, 0);
    EXPECT_FALSE(pattern.Record().cosmetic);
    EXPECT_TRUE(pattern.Record().onePattern);
    EXPECT_EQ(gdi::GetObjectType(pattern.Record().pen), gdi::kObjExtPen);
    const CPen square = CPen::CPenWithMode(3, -1, 0);
    // The height was given as -1 and takes over the width, 3.
    EXPECT_EQ(square.Record().height, 3);
}

TEST(Pen, BitmapPatternWinsOverWords)
{
    // CreateBitmap expects rows padded to 16 bits, so each row of 8 pixels takes two bytes and the
    // second is filler.
    const uint8_t rows[16] = {0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0x0F, 0, 0x0F, 0, 0x0F, 0, 0x0F, 0};
    CBitmapPattern pattern(gdi::CreateBitmap(8, 8, 1, 1, rows), 8, 8);
    const HBITMAP original = pattern.GetBitmap();
    pattern = pattern;
    EXPECT_EQ(pattern.GetBitmap(), original);
    CBitmapPattern copy(pattern);
    // Unlike inks, patterns do not share: a copy has a bitmap of its own, and so does the ink made
    // from the pattern.
    EXPECT_NE(copy.GetBitmap(), original);
    const CInk ink = CInk::CInkFromBitmapPattern(pattern, 0);
    EXPECT_FALSE(ink.Record().onePattern);
    EXPECT_EQ(ink.Record().patternWidth, 8);
    EXPECT_NE(ink.Record().patternBitmap.GetBitmap(), original);
}

TEST(Pen, ApplyWithPenPicksColours)
{
    InkSurface s(4, 4);
    const CPen checkerPen = CPen::CPenFromPattern(Tarvik::kCheckerPatternWord, Tarvik::kCheckerPatternWord, 1, 1, 0);
    const CInk solid = CInk::CInkFromColor(CColor{0xFF00FF00}, 1);
    CInk::ApplyWithPen(solid, s.Dc(), checkerPen);
    // A solid ink leaves the pattern pen's text colour black instead of passing on its green; what
    // it contributes is its mode, 1, seen as the merge operation. The patterned ink below does
    // pass on its green.
    EXPECT_EQ(gdi::GetTextColor(s.Dc()), 0x02000000u);
    EXPECT_EQ(gdi::GetROP2(s.Dc()), gdi::kR2MergePen);
    const CInk checker = CInk::CInkFromPattern(Tarvik::kCheckerPatternWord, Tarvik::kCheckerPatternWord, 0);
    CInk green(checker);
    green.SetColor(CColor{0xFF00FF00});
    CInk::ApplyWithPen(green, s.Dc(), checkerPen);
    EXPECT_EQ(gdi::GetTextColor(s.Dc()), 0x0200FF00u);
    checkerPen.ApplyTo(s.Dc());
    // A pen applied alone puts in the null brush, so shapes drawn with it are outlined but not
    // filled.
    EXPECT_EQ(gdi::GetCurrentObject(s.Dc(), gdi::kObjBrush), gdi::GetStockObject(gdi::kNullBrush));
    s.Deselect();
}

}  // namespace InkTests
