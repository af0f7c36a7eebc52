/*
 * Exercises lines, origin and clip, saved state, text truncation and text drawing on a port backed
 * by memory, largely by reading pixels back. Expected values come from rules worked out here, such
 * as a separate line stepper and a search over truncation candidates, and not from the port's own
 * drawing. Each test makes its own port, and those that draw several cases on one port clear it
 * before each, since leftover dark pixels would be counted with the next case. The right-to-left
 * switch lies outside the port, so the test that turns it on must turn it off again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "framework/graphics/CSystemPort.h"
#include "rtl/Dextrel.h"
#include "tests/framework/graphics/GraphicsTestSupport.h"

namespace PortTests {

namespace gdi = platform::gdi;
using platform::gdi::HDC;
using platform::ui::Point;
using platform::ui::Rect;
using Tarvik::CColor;
using Tarvik::CFont;
using Tarvik::CInk;
using Tarvik::CPen;
using Tarvik::CRegion;
using Tarvik::CString;

using MemoryPort = GraphicsTestSupport::GraphicsTestPort;

// The cosmetic line rule of the drawing layer, evaluated here on its own: n steps along
// the larger axis, the other rounded with halves away from the start, end left out.
std::set<std::pair<int, int>> PortCosmeticPixels(int x0, int y0, int x1, int y1)
{
    std::set<std::pair<int, int>> out;
    const int dx = x1 - x0, dy = y1 - y0;
    const int n = std::max(std::abs(dx), std::abs(dy));
    // A line of no length gives n = 0, so the loop is skipped, the division by major is not
    // reached and the set stays empty.
    for (int i = 0; i < n; ++i) {
        const bool xMajor = std::abs(dx) >= std::abs(dy);
        const int major = xMajor ? std::abs(dx) : std::abs(dy);
        const int minor = xMajor ? std::abs(dy) : std::abs(dx);
        // Rounds i x minor / major to the nearest integer with halves going up. Between (0, 0) and
        // (11, 6), step 10 gives 5.45 and so 5. Because the sign is applied afterwards, a half
        // moves away from the start in either direction.
        const int along = static_cast<int>(std::floor((2.0 * i * minor / major + 1) / 2));
        const int sMaj = (xMajor ? dx : dy) < 0 ? -1 : 1, sMin = (xMajor ? dy : dx) < 0 ? -1 : 1;
        if (xMajor)
            out.insert({x0 + sMaj * i, y0 + sMin * along});
        else
            out.insert({x0 + sMin * along, y0 + sMaj * i});
    }
    return out;
}

TEST(Port, CosmeticLinesReachTheirEndPoint)
{
    // x2 and y2 are what the port is given; ex and ey are one further on each axis that moves,
    // because the rule leaves its end out. Stepping to (11, 6) therefore still includes (10, 5).
    const struct {
        int x2, y2, ex, ey;
    } cases[] = {{10, 0, 11, 0}, {10, 5, 11, 6}, {3, 10, 3, 11}, {0, 7, 0, 8}};
    MemoryPort port(16, 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x2 * 100 + c.y2);
        port.Clear();
        port.DrawLine(0, 0, c.x2, c.y2);
        // The pen must rest on the end point that was passed in, not on the extended one.
        EXPECT_EQ(port.GetPenPosition().x, c.x2);
        EXPECT_EQ(port.GetPenPosition().y, c.y2);
        const auto expected = PortCosmeticPixels(0, 0, c.ex, c.ey);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(port.Dark(x, y), expected.count({x, y}) == 1) << x << "," << y;
    }
}

TEST(Port, ZeroLengthLineIsADotOfThePenSize)
{
    MemoryPort port(20, 20);
    // A pen 3 wide and 3 high centred on 10 covers columns and rows 9 to 11.
    const CPen pen = CPen::CPenFromColor(CColor{0xFF000000}, 3, 3, 0);
    port.DrawLineWith(10, 10, 10, 10, pen);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(port.Dark(x, y), x >= 9 && x < 12 && y >= 9 && y < 12) << x << "," << y;
    // Drawing with an explicit pen also leaves that pen selected as the frame pen.
    EXPECT_TRUE(port.GetFramePen().SharesRecordWith(pen));
}

TEST(Port, OriginMovesBrushAndClip)
{
    MemoryPort port(20, 20);
    port.SetOrigin({13, -5});
    Point brush;
    EXPECT_TRUE(gdi::GetBrushOrgEx(port.GetDC(), &brush));
    // The expected brush origin is the negated port origin brought into 0 to 7: -13 + 16 = 3, and
    // 5 stays 5.
    EXPECT_EQ(brush.x, 3);
    EXPECT_EQ(brush.y, 5);
    port.SetPatternOrigin(15, 2);
    EXPECT_TRUE(gdi::GetBrushOrgEx(port.GetDC(), &brush));
    // The pattern origin is given in port coordinates, so the port origin is subtracted: 15 - 13 =
    // 2 and 2 + 5 = 7.
    EXPECT_EQ(brush.x, 2);
    EXPECT_EQ(brush.y, 7);
    port.SetClip(CRegion(20, 0, 25, 5));
    CRegion device;
    // The device holds the clip in its own coordinates: left 20 - 13 = 7 and top 0 + 5 = 5.
    // GetClip has to add the origin back, which gives 20 again.
    ASSERT_EQ(gdi::GetClipRgn(port.GetDC(), device.GetHandle()), 1);
    Rect box;
    device.GetBounds(box);
    EXPECT_EQ(box.left, 7);
    EXPECT_EQ(box.top, 5);
    CRegion local;
    port.GetClip(local);
    local.GetBounds(box);
    EXPECT_EQ(box.left, 20);
    EXPECT_EQ(box.bottom, 5);
    port.ResetOriginAndClip();
    port.GetClip(local);
    local.GetBounds(box);
    // After the reset the clip is the whole surface, 20 pixels wide.
    EXPECT_EQ(box.right, 20);
    // Hostile offsets wrap in 32 bits (UBSan halts on an overflow): twice 2^31 - 1 is -2.
    Point before;
    port.GetOrigin(before);
    port.OffsetOrigin({INT32_MAX, INT32_MAX});
    port.OffsetOrigin({INT32_MAX, INT32_MAX});
    Point after;
    port.GetOrigin(after);
    EXPECT_EQ(after.x, before.x - 2);
    EXPECT_EQ(after.y, before.y - 2);
}

TEST(Port, SelectionsBecomeCurrentAndStateRestores)
{
    MemoryPort port(4, 4);
    Tarvik::CPortState state;
    // This word belongs to the caller; neither saving nor restoring may touch it.
    state.callerWords[0] = 7;
    port.SaveState(state);
    const CInk ink = CInk::CInkFromColor(CColor{0xFF00FF00}, 6);
    port.SelectFillInk(ink);
    EXPECT_TRUE(port.GetFillInk().SharesRecordWith(ink));
    // Selecting the ink changes the device's raster operation at once, so there is something for
    // RestoreState to undo.
    EXPECT_EQ(gdi::GetROP2(port.GetDC()), gdi::kR2XorPen);
    port.RestoreState(state);
    EXPECT_EQ(gdi::GetROP2(port.GetDC()), state.rop2);
    EXPECT_EQ(state.callerWords[0], 7u);
}

TEST(Port, TruncationCandidates)
{
    const CString dots("...");
    // The number is how many characters of the text are kept, dots not counted. Mode 2 splits them
    // around the dots and gives the odd one to the front, 3 + 2 here; mode 1 keeps the end and
    // mode 3 the start.
    EXPECT_EQ(Tarvik::TruncationCandidate("abcdefghij", 5, 2, dots), CString("abc...ij"));
    EXPECT_EQ(Tarvik::TruncationCandidate("abcdefghij", 4, 1, dots), CString("...ghij"));
    EXPECT_EQ(Tarvik::TruncationCandidate("abcdefghij", 4, 3, dots), CString("abcd..."));
}

TEST(Port, TruncateTextGivesTheLongestFittingCandidate)
{
    MemoryPort port(4, 4);
    const CFont font(CString("DejaVu Sans"), 12, 0, 0);
    port.SelectFont(font);
    // The fixed seed repeats the same texts on every run, so a failing trace can be reproduced.
    std::mt19937 random(1234);
    const std::string alphabet = "aW iMl.x";
    const CString dots("...");
    for (int trial = 0; trial < 12; ++trial) {
        std::string seed;
        const int length = 1 + static_cast<int>(random() % 14);
        for (int i = 0; i < length; ++i)
            seed += alphabet[random() % alphabet.size()];
        for (int32_t mode = 1; mode <= 3; ++mode) {
            for (int32_t width : {0, 1, 15, 30, 45, 70}) {
                SCOPED_TRACE(seed + " " + std::to_string(mode) + " " + std::to_string(width));
                CString text(seed.c_str());
                port.TruncateText(text, width, mode, 0);
                // Two pixels of the width are held back, but the limit does not drop below 1: a
                // width of 15 allows 13, and widths 0 and 1 both allow 1.
                const int32_t limit = std::max(width - 2, 1);
                CString expected(seed.c_str());
                if (port.MeasureText(expected, 0) > limit) {
                    expected = CString();
                    // Counts upwards and keeps the last candidate that fits, so it does not rely
                    // on widths growing steadily with k. If none fits the result is empty, and as
                    // k starts at 1 the dots alone are not a candidate.
                    for (uint32_t k = 1; k < static_cast<uint32_t>(length); ++k) {
                        const CString c = Tarvik::TruncationCandidate(CString(seed.c_str()), k, mode, dots);
                        if (port.MeasureText(c, 0) <= limit)
                            expected = c;
                    }
                }
                EXPECT_EQ(text, expected);
            }
        }
    }
    // A single character that does not fit has no shorter candidate, so the text becomes empty.
    CString one("W");
    port.TruncateText(one, 1, 2, 0);
    EXPECT_TRUE(one.IsEmpty());
    CString untouched("WWWWWWWW");
    // Mode 0 means no truncation, even for text far too wide.
    port.TruncateText(untouched, 1, 0, 0);
    EXPECT_EQ(untouched, CString("WWWWWWWW"));
}

int PortDarkBelow(const MemoryPort& port, int fromRow)
{
    int count = 0;
    for (int y = fromRow; y < port.Height(); ++y)
        for (int x = 0; x < port.Width(); ++x)
            count += port.Dark(x, y) ? 1 : 0;
    return count;
}

TEST(Port, MnemonicUnderlineFollowsTheOptions)
{
    MemoryPort port(80, 30);
    const CFont font(CString("DejaVu Sans"), 16, 0, 0);
    Tarvik::CFontMetrics m;
    port.GetFontMetricsOf(font, m);
    const int baseline = 20;
    auto below = [&](uint32_t options) {
        // Each variant starts on a clean surface, or the underline of the first would be counted
        // in the second.
        port.Clear();
        port.DrawTextWith("&Hi", {2, baseline}, font, 0, 3, options);
        return PortDarkBelow(port, baseline + 1);
    };
    const int underlined = below(Tarvik::kTextMnemonic);
    const int hidden = below(Tarvik::kTextMnemonic | Tarvik::kTextHideMnemonic);
    // The letters are the same in both drawings, so the additional dark pixels below the baseline
    // come from the underline.
    EXPECT_GT(underlined, hidden);
    // Without the mnemonic option the ampersand is an ordinary character and adds its width; with
    // it, the text measures the same as plain "Hi".
    EXPECT_GT(port.MeasureTextWith("&Hi", font, 0), port.MeasureTextWith("&Hi", font, Tarvik::kTextMnemonic));
    EXPECT_EQ(port.MeasureTextWith("&Hi", font, Tarvik::kTextMnemonic),
              port.MeasureTextWith("Hi", font, Tarvik::kTextMnemonic));
}

TEST(Port, ClippedTextStaysInItsRectangle)
{
    MemoryPort port(60, 30);
    const CFont font(CString("DejaVu Sans"), 16, 0, 0);
    port.DrawTextClippedWith("WWWWWWWW", {10, 5, 30, 25}, font, 0, 0, 0);
    int inside = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool in = x >= 10 && x < 30 && y >= 5 && y < 25;
            if (!in) {
                EXPECT_FALSE(port.Dark(x, y)) << x << "," << y;
            }
            inside += in && port.Dark(x, y) ? 1 : 0;
        }
    // Without this, a port that drew nothing would pass the check on the outside pixels.
    EXPECT_GT(inside, 0);
    CRegion clip;
    port.GetClip(clip);
    Rect box;
    clip.GetBounds(box);
    // The text rectangle was a temporary clip; afterwards the clip must reach the full width of 60
    // again.
    EXPECT_EQ(box.right, 60);
}

// Leftmost and rightmost dark columns, or {-1, -1}.
std::pair<int, int> PortDarkColumns(const MemoryPort& port)
{
    int first = -1, last = -1;
    for (int x = 0; x < port.Width(); ++x)
        for (int y = 0; y < port.Height(); ++y)
            if (port.Dark(x, y)) {
                first = first < 0 ? x : first;
                // Columns are visited from left to right, so the last assignment is the rightmost
                // dark one; one dark pixel settles a column.
                last = x;
                break;
            }
    return {first, last};
}

// With the right-to-left switch on, right becomes left, centre stays and anything else
// becomes right; the switch is the library's, and is put back off.
TEST(Port, ClippedTextAlignmentSwapsRightToLeft)
{
    // The destructor turns the switch off at the end of the inner block, before the comparison
    // drawing and before other tests run.
    struct SwitchOn {
        SwitchOn() { RTL_Init(1); }
        ~SwitchOn() { RTL_Init(0); }
    };
    MemoryPort port(120, 30);
    const CFont font(CString("DejaVu Sans"), 16, 0, 0);
    const Rect box{10, 0, 110, 30};
    // The middle of the box, (10 + 110) / 2, which separates left from right in the checks.
    const int mid = 60;
    struct {
        int32_t hAlign;
        int side;  // -1: within the left half, 0: across the middle, 1: within the right half
    } cases[] = {{0, 1}, {1, 1}, {3, -1}, {2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hAlign);
        port.Clear();
        {
            SwitchOn on;
            port.DrawTextClippedWith("ii", box, font, c.hAlign, 0, 0);
        }
        auto [first, last] = PortDarkColumns(port);
        // An empty drawing yields -1 for both columns, which would otherwise pass as lying in the
        // left half.
        ASSERT_GE(first, 0);
        if (c.side < 0) {
            EXPECT_LT(last, mid);
        } else if (c.side > 0) {
            EXPECT_GT(first, mid);
        } else {
            EXPECT_TRUE(first < mid && last > mid);
        }
        // Switched off, the same alignment falls on the other side (centre excepted).
        port.Clear();
        port.DrawTextClippedWith("ii", box, font, c.hAlign, 0, 0);
        auto [offFirst, offLast] = PortDarkColumns(port);
        if (c.side > 0) {
            EXPECT_LT(offLast, mid);
        } else if (c.side < 0) {
            EXPECT_GT(offFirst, mid);
        }
    }
}

// One pixel of exactly this colour is enough, so blended shades at the edges of letters do no
// harm.
bool PortHasPixel(const MemoryPort& port, uint32_t rgb)
{
    for (int y = 0; y < port.Height(); ++y)
        for (int x = 0; x < port.Width(); ++x)
            if (port.Rgb(x, y) == rgb)
                return true;
    return false;
}

TEST(Port, TextColourOptionsInOrder)
{
    MemoryPort port(60, 30);
    const CFont font(CString("DejaVu Sans"), 20, 0, 0);
    // Fill ink and pen get colours that differ from each other and from black text, so the colour
    // found tells which source was used.
    port.SelectFillInk(CInk::CInkFromColor(CColor{0xFF00FF00}, 0));
    port.SelectFramePen(CPen::CPenFromColor(CColor{0xFFFF0000}, 1, 1, 0));
    // With neither option the text stays black despite the selected ink and pen; with both, the
    // fill colour takes precedence.
    const struct {
        uint32_t options;
        uint32_t rgb;
    } cases[] = {{0, 0x000000},
                 {Tarvik::kTextFillColor, 0x00FF00},
                 {Tarvik::kTextPenColor, 0xFF0000},
                 {Tarvik::kTextFillColor | Tarvik::kTextPenColor, 0x00FF00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        port.Clear();
        port.DrawTextWith("HH", {2, 2}, font, 0, 0, c.options);
        EXPECT_TRUE(PortHasPixel(port, c.rgb));
    }
}

}  // namespace PortTests
