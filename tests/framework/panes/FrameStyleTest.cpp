// Frame styles and control graphics: every style's classic pixels against a map drawn here
// from the ring and band tables and the desktop's colours, the inset table and its geometry,
// right-to-left dividers, the interface-brightness grey, the themed paths through a recording
// theme, the popup arrow and the draw-state index.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/panes/CGraphic.h"
#include "framework/process/CProcess.h"
#include "framework/graphics/CInk.h"
#include "platform/ui/Ui.h"
#include "rtl/Dextrel.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/ThemeRecorder.h"

namespace FrameStyleTests {

namespace ui = platform::ui;
using Tarvik::DrawFrame;
using Tarvik::GetFrameInsets;
using ui::Rect;

// A colour no system colour has, so that every pixel a frame touches shows.
constexpr uint32_t kUnder = 0x123456;
// Ten by eight leaves a 6 by 4 interior inside two nested one-pixel rings, so paint that strays
// inwards lands on pixels still expected to be kUnder.
constexpr Rect kBox{0, 0, 10, 8};

using kvtest::SystemColour;

// The desktop's colours under the drawing tools' names.
struct Colours {
    // The initialisers run for each Colours object, so a map built later picks up the system
    // colours as they are at that moment.
    uint32_t face = SystemColour(15);
    uint32_t shadow = SystemColour(16);
    uint32_t hilite = SystemColour(20);
    uint32_t darkShadow = SystemColour(21);
    uint32_t dark = 0x000000;
    // Same system index as face, so both names hold one value: the lower right of style 10's inner
    // ring and the outer corners of style 12 come out in the same colour.
    uint32_t background = SystemColour(15);
};

// The map a frame should leave: written from the tables, pixel by pixel.
struct ExpectedMap {
    int32_t width, height;
    // Row-major, one entry per pixel: (x, y) sits at y * width + x.
    std::vector<uint32_t> rgb;

    ExpectedMap(int32_t w, int32_t h, uint32_t fill) : width(w), height(h), rgb(size_t(w) * h, fill) {}
    // Unchecked: the caller keeps x and y inside the map. In a map 10 wide, Set(10, 0) would write
    // index 10, which is pixel (0, 1).
    void Set(int32_t x, int32_t y, uint32_t c) { rgb[size_t(y) * width + x] = c; }
    // Right and bottom are exclusive, as in every Rect used with these maps, so a rectangle with
    // right <= left or bottom <= top paints nothing.
    void Fill(const Rect& r, uint32_t c)
    {
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                Set(x, y, c);
    }
    // Pieces: left edge, top-left, top edge, top-right, right edge, bottom-right, bottom edge,
    // bottom-left; corners single pixels, edges between them.
    void Ring(const Rect& r, const uint32_t (&c)[8])
    {
        // Turns the exclusive right and bottom into the last painted column and row. For kBox that
        // gives R = 9 and B = 7, so the side edges run over y 1 to 6 and the top and bottom edges
        // over x 1 to 8.
        const int32_t L = r.left, T = r.top, R = r.right - 1, B = r.bottom - 1;
        for (int32_t y = T + 1; y < B; ++y) {
            Set(L, y, c[0]);
            Set(R, y, c[4]);
        }
        for (int32_t x = L + 1; x < R; ++x) {
            Set(x, T, c[2]);
            Set(x, B, c[6]);
        }
        Set(L, T, c[1]);
        Set(R, T, c[3]);
        Set(R, B, c[5]);
        Set(L, B, c[7]);
    }
    // Four full-length one-pixel strips; the pair painted last owns the corners.
    void Bevel(const Rect& r, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, bool topLeftLast)
    {
        // The strips overlap at the corners, so the paint order decides them. For {1, 1, 14, 12},
        // pixel (13, 1) belongs to both the top and right strips and (1, 11) to both the left and
        // bottom strips; topLeftLast gives both to the top-left pair.
        const Rect bottomStrip{r.left, r.bottom - 1, r.right, r.bottom};
        const Rect rightStrip{r.right - 1, r.top, r.right, r.bottom};
        const Rect topStrip{r.left, r.top, r.right, r.top + 1};
        const Rect leftStrip{r.left, r.top, r.left + 1, r.bottom};
        if (topLeftLast) {
            Fill(bottomStrip, bottom);
            Fill(rightStrip, right);
            Fill(topStrip, top);
            Fill(leftStrip, left);
        } else {
            Fill(topStrip, top);
            Fill(leftStrip, left);
            Fill(bottomStrip, bottom);
            Fill(rightStrip, right);
        }
    }
};

// Steps from the outer ring to the one directly within it: kBox becomes {1, 1, 9, 7}. The styles
// with two rings draw their second ring on this rectangle.
Rect Inset1(const Rect& r)
{
    return {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
}

// The grey of the brightness dividers, worked the documented way in single precision.
uint32_t UIBGrey(double brightness)
{
    // The processor's truncation of a NaN gives 0x80000000, whose low byte is 0.
    if (std::isnan(brightness))
        return 0;
    // Narrowing comes before the comparison, so that 0.47 becomes the same float as the 0.47f
    // threshold and takes the darkening branch: 0.23 * 255 = 58.65, giving 58.
    const float b = float(brightness);
    const float v = b >= 0.47f ? b - 0.24f : b + 0.24f;
    // The fraction is cut, not rounded: 1.0 gives 0.76 * 255 = 193.8, hence 193. Going through
    // int32_t keeps small negative results defined, and the mask then keeps only the low byte, so
    // a result above 255 wraps instead of saturating.
    const uint32_t g = uint32_t(int32_t(v * 255.0f)) & 0xFF;
    return (g << 16) | (g << 8) | g;
}

// Each band is two pixels thick, so its bevel fills it completely with a shadow line beside a
// highlight line. Right and bottom are painted last: in {0, 0, 2, 8}, column 0 is shadow except
// for its lowest pixel, and column 1 is highlight throughout.
void DrawBands(ExpectedMap& m, const std::vector<Rect>& bands, const Colours& c)
{
    for (const Rect& band : bands)
        m.Bevel(band, c.shadow, c.shadow, c.hilite, c.hilite, false);
}

// The classic map of a style drawn over kUnder in r.
ExpectedMap ClassicMap(int32_t style, const Rect& r, int32_t w, int32_t h)
{
    const Colours c;
    const uint32_t S = c.shadow, H = c.hilite, F = c.face, D = c.darkShadow, B = c.background;
    // Whatever the switch leaves alone stays kUnder, so style 0 and unknown styles yield an
    // untouched map, and the interior of a frame is expected to be left unpainted.
    ExpectedMap m(w, h, kUnder);
    const int32_t L = r.left, T = r.top, R = r.right, Bo = r.bottom;
    // Scales each channel to three quarters with integer division before shifting it back into
    // place; * and / bind tighter than <<. A channel of 128 becomes 384 / 4 = 96, or 0x60.
    const uint32_t target =
        (((S >> 16) & 0xFF) * 3 / 4 << 16) | (((S >> 8) & 0xFF) * 3 / 4 << 8) | ((S & 0xFF) * 3 / 4);
    // Styles 60 to 63 are expected at full brightness, which makes this 193 in each channel. Other
    // brightness values have their own test with a process that supplies them.
    const uint32_t grey = UIBGrey(1.0);
    switch (style) {
        case 1:
        case 2:
        case 6:
        case 7:
        case 11:
        case 13:
            // Shadow on the left and top outside, highlight on the right and bottom, then the same
            // pieces swapped one pixel further in: an etched line. The top-right and bottom-left
            // corners go with the right and bottom edges.
            m.Ring(r, {S, S, S, H, H, H, H, H});
            m.Ring(Inset1(r), {H, H, H, S, S, S, S, S});
            break;
        case 3: m.Ring(r, {c.dark, c.dark, c.dark, c.dark, c.dark, c.dark, c.dark, c.dark}); break;
        case 4: m.Ring(r, {S, S, S, S, S, S, S, S}); break;
        case 5: m.Ring(r, {H, H, H, H, H, H, H, H}); break;
        // The reverse lighting of style 9, but not a plain swap of colours: the top-right and
        // bottom-left corners are highlight in both styles.
        case 8: m.Ring(r, {H, H, H, H, S, S, S, H}); break;
        case 9: m.Ring(r, {S, S, S, H, H, H, H, H}); break;
        case 10:
            m.Ring(r, {S, S, S, H, H, H, H, H});
            m.Ring(Inset1(r), {D, D, D, B, B, B, B, B});
            break;
        case 12:
            // Edges and corners alternate in the piece order, so the even entries are edges and
            // the odd ones corners. The outer corners take the face colour, while the inner
            // corners keep the full shadow and only the inner edges are dimmed.
            m.Ring(r, {S, F, S, F, S, F, S, F});
            m.Ring(Inset1(r), {target, S, target, S, target, S, target, S});
            break;
        // The bands lie inside r, against the side they divide, and the shadow line is the left or
        // upper one of the pair on whichever side the band sits.
        case 50: DrawBands(m, {{L, T, L + 2, Bo}}, c); break;
        case 51: DrawBands(m, {{L, T, R, T + 2}}, c); break;
        case 52: DrawBands(m, {{R - 2, T, R, Bo}}, c); break;
        case 53: DrawBands(m, {{L, Bo - 2, R, Bo}}, c); break;
        case 54: DrawBands(m, {{L, T, L + 2, Bo}, {R - 2, T, R, Bo}}, c); break;
        case 55: DrawBands(m, {{L, T, R, T + 2}, {L, Bo - 2, R, Bo}}, c); break;
        case 60: m.Fill({L, T, L + 1, Bo}, grey); break;
        case 61: m.Fill({L, T, R, T + 1}, grey); break;
        case 62: m.Fill({R - 1, T, R, Bo}, grey); break;
        case 63: m.Fill({L, Bo - 1, R, Bo}, grey); break;
        default: break;
    }
    return m;
}

// The image is filled with kUnder first, matching the starting fill of ClassicMap. The defaults
// belong together: another r needs a w and h that contain it, and the expected map must be built
// with the same size.
kvtest::PixelMap Drawn(int32_t style, const Rect& r = kBox, int32_t w = 10, int32_t h = 8)
{
    kvtest::OffscreenImage image(w, h);
    image.Fill(kUnder);
    DrawFrame(&image.Port(), r, style);
    return image.Pixels();
}

// Returns an empty string when the images agree, so that comparing with "" makes a failing test
// print each wrong pixel rather than a bare false.
std::string Differences(const kvtest::PixelMap& got, const ExpectedMap& want)
{
    // Comes before the loops because they walk the expected size and would otherwise read got
    // outside its own bounds.
    if (got.width != want.width || got.height != want.height)
        return "size differs";
    std::string out;
    char line[80];
    for (int32_t y = 0; y < want.height; ++y)
        for (int32_t x = 0; x < want.width; ++x)
            if (got.At(x, y) != want.rgb[size_t(y) * want.width + x]) {
                std::snprintf(line, sizeof line, "(%d,%d) got %06x want %06x\n", x, y, got.At(x, y),
                              want.rgb[size_t(y) * want.width + x]);
                out += line;
            }
    return out;
}

class FrameStyleTest : public kvtest::ControlFixture {
protected:
    // Puts the direction back to left-to-right even when a test leaves early through a failed
    // ASSERT, so a mirrored setting cannot leak into the next test.
    ~FrameStyleTest() override { RTL_Init(0); }

    // Draws a frame on the window's own port, outside a paint, over a known background.
    kvtest::PixelMap DrawOnWindow(int32_t style, const Rect& r)
    {
        // Covers the whole 40 by 30 window that kPlainWindow describes, wiping the previous frame
        // so that calls can follow one another. The window must have been built first. The pixels
        // returned are counted from r's top-left corner, not the window's.
        Window().FillRectWith({0, 0, 40, 30}, kvtest::SolidInk(kUnder));
        DrawFrame(&Window(), r, style);
        return Pixels(r);
    }
};

// Style 0 is listed although it paints nothing: it is in the table with zero insets, and its
// expected map is the plain fill.
constexpr int32_t kDrawnStyles[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                    12, 13, 50, 51, 52, 53, 54, 55, 60, 61, 62, 63};
// The neighbours just outside the runs 0 to 13, 50 to 55 and 60 to 63, plus negative and extreme
// values that would expose a table lookup without a range check.
constexpr int32_t kEmptyStyles[] = {14, 49, 56, 59, 64, -1, 100, INT32_MIN, INT32_MAX};

TEST_F(FrameStyleTest, ClassicPixelsOfEveryStyleFollowTheRingAndBandTables)
{
    for (int32_t style : kDrawnStyles) {
        SCOPED_TRACE(style);
        EXPECT_EQ(Differences(Drawn(style), ClassicMap(style, kBox, 10, 8)), "");
    }
    // Away from the corner of the port, a frame stays inside its rectangle.
    const Rect inside{3, 2, 13, 10};
    // One or two styles of each kind: double rings (10, 12), a two-pixel band (53) and a single
    // line (62). The rectangle is as large as kBox, with margins of 3 columns and 2 rows around it
    // that must stay kUnder.
    for (int32_t style : {10, 12, 53, 62}) {
        SCOPED_TRACE(style);
        EXPECT_EQ(Differences(Drawn(style, inside, 16, 12), ClassicMap(style, inside, 16, 12)), "");
    }
}

TEST_F(FrameStyleTest, StylesOutsideTheTableHaveNoInsetsAndDrawNothing)
{
    const ExpectedMap untouched(10, 8, kUnder);
    for (int32_t style : kEmptyStyles) {
        SCOPED_TRACE(style);
        const Rect insets = GetFrameInsets(style);
        // The OR of four integers is zero only if each of them is zero, so one check covers all
        // the sides, negative values included.
        EXPECT_EQ(insets.left | insets.top | insets.right | insets.bottom, 0);
        EXPECT_EQ(Differences(Drawn(style), untouched), "");
        EXPECT_FALSE(Tarvik::IsTransparentFrameStyle(style));
    }
}

TEST_F(FrameStyleTest, InsetTableAndTheGeometryBuiltOnIt)
{
    const struct {
        int32_t style;
        // Used as four thicknesses in left, top, right, bottom order, not as a position: style 50
        // takes two pixels from the left and none elsewhere.
        Rect insets;
    } table[] = {{0, {0, 0, 0, 0}},  {1, {2, 2, 2, 2}},  {2, {2, 2, 2, 2}},  {3, {1, 1, 1, 1}},  {4, {1, 1, 1, 1}},
                 {5, {1, 1, 1, 1}},  {6, {2, 2, 2, 2}},  {7, {2, 2, 2, 2}},  {8, {1, 1, 1, 1}},  {9, {1, 1, 1, 1}},
                 {10, {2, 2, 2, 2}}, {11, {2, 2, 2, 2}}, {12, {2, 2, 2, 2}}, {13, {2, 2, 2, 2}}, {50, {2, 0, 0, 0}},
                 {51, {0, 2, 0, 0}}, {52, {0, 0, 2, 0}}, {53, {0, 0, 0, 2}}, {54, {2, 0, 2, 0}}, {55, {0, 2, 0, 2}},
                 {60, {1, 0, 0, 0}}, {61, {0, 1, 0, 0}}, {62, {0, 0, 1, 0}}, {63, {0, 0, 0, 1}}};
    // Off the origin and with a negative left edge, so a wrong sign or a result measured from zero
    // shows up.
    const Rect r{-5, 7, 30, 19};
    for (const auto& row : table) {
        SCOPED_TRACE(row.style);
        const Rect in = GetFrameInsets(row.style);
        EXPECT_EQ(std::vector<int32_t>({in.left, in.top, in.right, in.bottom}),
                  std::vector<int32_t>({row.insets.left, row.insets.top, row.insets.right, row.insets.bottom}));
        // Growing moves left and top down and right and bottom up. Style 53 turns the bottom 19
        // into 21 and leaves the other edges; style 50 turns the left -5 into -7.
        const Rect outer = Tarvik::GetFrameOuterRect(r, row.style);
        EXPECT_EQ(outer.left, r.left - row.insets.left);
        EXPECT_EQ(outer.bottom, r.bottom + row.insets.bottom);
        Rect outset = r;
        Tarvik::OutsetRectByFrame(outset, row.style);
        EXPECT_EQ(std::vector<int32_t>({outset.left, outset.top, outset.right, outset.bottom}),
                  std::vector<int32_t>({outer.left, outer.top, outer.right, outer.bottom}));
        // Shrinking the grown rectangle by the same style must give back r on all four sides, so
        // both functions have to use the same insets.
        const Rect back = Tarvik::GetFrameInnerRect(outer, row.style);
        EXPECT_EQ(std::vector<int32_t>({back.left, back.top, back.right, back.bottom}),
                  std::vector<int32_t>({r.left, r.top, r.right, r.bottom}));
        Tarvik::CFrameGraphic graphic(outer, row.style);
        const Rect inner = graphic.GetInnerRect();
        EXPECT_EQ(inner.left, r.left);
        EXPECT_EQ(inner.right, r.right);
        // Narrower than the group that shares the etched rings: ClassicMap draws 11 exactly like
        // these five, yet it does not count as transparent.
        const bool transparent =
            row.style == 1 || row.style == 2 || row.style == 6 || row.style == 7 || row.style == 13;
        EXPECT_EQ(graphic.IsTransparent(), transparent);
    }
    // Edges at the ends of the range wrap rather than overflow.
    const Rect extreme{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // With insets of 2, the left INT32_MIN wraps to INT32_MAX - 1 and the right INT32_MAX wraps to
    // INT32_MIN + 1. Shrinking wraps them back, so the round trip holds even here.
    const Rect grown = Tarvik::GetFrameOuterRect(extreme, 1);
    const Rect shrunk = Tarvik::GetFrameInnerRect(grown, 1);
    EXPECT_EQ(shrunk.left, INT32_MIN);
    EXPECT_EQ(shrunk.right, INT32_MAX);
}

TEST_F(FrameStyleTest, RightToLeftMirrorsTheOneSidedDividers)
{
    RTL_Init(1);
    const struct {
        int32_t style;
        // The left-to-right style whose map is expected. ClassicMap knows nothing of direction, so
        // the mirroring is written into the table; 51 and 54 look the same when mirrored and keep
        // their own number.
        int32_t drawnAs;
        Rect insets;
    } table[] = {{50, 52, {0, 0, 2, 0}}, {52, 50, {2, 0, 0, 0}}, {60, 62, {0, 0, 1, 0}},
                 {62, 60, {1, 0, 0, 0}}, {51, 51, {0, 2, 0, 0}}, {54, 54, {2, 0, 2, 0}}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.style);
        const Rect in = GetFrameInsets(row.style);
        EXPECT_EQ(std::vector<int32_t>({in.left, in.top, in.right, in.bottom}),
                  std::vector<int32_t>({row.insets.left, row.insets.top, row.insets.right, row.insets.bottom}));
        EXPECT_EQ(Differences(Drawn(row.style), ClassicMap(row.drawnAs, kBox, 10, 8)), "");
    }
    // Switching back within the test lets the next check show that the insets follow the current
    // direction instead of keeping the mirrored answer.
    RTL_Init(0);
    EXPECT_EQ(GetFrameInsets(52).right, 2);
}

TEST_F(FrameStyleTest, TargetRingOfTheDesktopShadowHasInnerEdgesAtThreeQuarters)
{
    // The literals below are worked from this value, 128 * 3 / 4 = 96 = 0x60, so with another
    // shadow colour they would mean nothing and the test stops.
    ASSERT_EQ(SystemColour(16), 0x808080u) << "the desktop's shadow colour is (128, 128, 128)";
    const kvtest::PixelMap got = Drawn(Tarvik::kFrameTargetRing);
    // The inner ring of kBox has its edges at x = 1 and 8 and y = 1 and 6. These four points take
    // one pixel from each edge, clear of the corners, which keep the full shadow.
    EXPECT_EQ(got.At(1, 3), 0x606060u);
    EXPECT_EQ(got.At(4, 1), 0x606060u);
    EXPECT_EQ(got.At(8, 4), 0x606060u);
    EXPECT_EQ(got.At(5, 6), 0x606060u);
    EXPECT_EQ(got.At(1, 1), 0x808080u);
}

// The test passes this object to no call; GetUIBDividerInk and DrawFrame have to reach its
// override by themselves while it is in scope.
class BrightnessProcess : public Tarvik::CProcess {
public:
    double GetInterfaceBrightness() override { return brightness; }
    double brightness = 1.0;
};

TEST_F(FrameStyleTest, DividerGreyFollowsTheProcessBrightnessInSinglePrecision)
{
    BrightnessProcess process;
    const struct {
        double brightness;
        uint32_t grey;
    } table[] = {{1.0, 193}, {0.4, 163}, {0.47, 58}, {0.0, 61}, {NAN, 0}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.brightness);
        process.brightness = row.brightness;
        // Checks the helper against worked numbers first, since ClassicMap relies on it. For 0.4
        // the sum is 0.64 * 255 = 163.2, so 163; for 0.0 it is 61.2, so 61.
        EXPECT_EQ(UIBGrey(row.brightness), (row.grey << 16) | (row.grey << 8) | row.grey);
        Tarvik::CInk ink = Tarvik::CInk::CInkWithMode(0);
        ASSERT_TRUE(Tarvik::GetUIBDividerInk(Tarvik::kDividerTopUIB, ink));
        EXPECT_EQ(ink.Record().foreColor.argb, 0xFF000000u | (row.grey << 16) | (row.grey << 8) | row.grey);
        const kvtest::PixelMap got = Drawn(Tarvik::kDividerBottomUIB);
        // Row 7 is the last row of kBox and holds the whole divider; the row above must still show
        // the fill.
        EXPECT_EQ(got.At(4, 7), (row.grey << 16) | (row.grey << 8) | row.grey);
        EXPECT_EQ(got.At(4, 6), kUnder);
    }
    // Any other style leaves the ink alone.
    Tarvik::CInk ink = Tarvik::CInk::CInkFromColor(Tarvik::CColor{0xFF010203}, 0);
    // The numbers on either side of 60 to 63, an ordinary divider and the empty style: each must
    // return false and leave the colour set above as it was.
    for (int32_t style : {59, 64, 50, 0}) {
        EXPECT_FALSE(Tarvik::GetUIBDividerInk(style, ink));
        EXPECT_EQ(ink.Record().foreColor.argb, 0xFF010203u);
    }
}

constexpr char kPlainWindow[] = "CWindow(window_title: 'Frames', width: 40, height: 30) {}";

TEST_F(FrameStyleTest, GroupFrameGoesThroughTheButtonThemeOnlyOnAWindowPort)
{
    kvtest::ThemeRecorder theme;
    // Offscreen: the etched rings, and the theme is never opened.
    EXPECT_EQ(Differences(Drawn(Tarvik::kFramePrimaryGroup), ClassicMap(1, kBox, 10, 8)), "");
    EXPECT_TRUE(theme.opened.empty());
    EXPECT_TRUE(theme.draws.empty());

    Build(kPlainWindow);
    // Drops whatever building the window recorded, so that the single draw expected below can only
    // come from DrawFrame.
    theme.Clear();
    // As large as kBox but away from the origin: the theme must receive window coordinates, while
    // the pixels read back still line up with a map made for kBox.
    const Rect r{3, 4, 13, 12};
    const kvtest::PixelMap got = DrawOnWindow(Tarvik::kFramePrimaryGroup, r);
    ASSERT_EQ(theme.draws.size(), 1u);
    EXPECT_EQ(theme.draws[0].classList, u"BUTTON");
    EXPECT_EQ(theme.draws[0].part, 4);
    EXPECT_EQ(theme.draws[0].state, 1);
    EXPECT_EQ(std::vector<int32_t>({theme.draws[0].rect.left, theme.draws[0].rect.top, theme.draws[0].rect.right,
                                    theme.draws[0].rect.bottom}),
              std::vector<int32_t>({3, 4, 13, 12}));
    EXPECT_EQ(theme.OpenCount(), 0) << "released within the call";
    // The recorder paints nothing, so the classic rings were not drawn either.
    EXPECT_EQ(Differences(got, ExpectedMap(10, 8, kUnder)), "");

    // A window whose button class does not open draws the classic rings.
    theme.refused.insert(u"BUTTON");
    // Empties the record but not the refusals, so BUTTON still fails to open in the next call.
    theme.Clear();
    EXPECT_EQ(Differences(DrawOnWindow(Tarvik::kFramePlacard, r), ClassicMap(13, kBox, 10, 8)), "");
    EXPECT_TRUE(theme.draws.empty());
}

TEST_F(FrameStyleTest, ThemedDividersUseTheSeparatorColours)
{
    kvtest::ThemeRecorder theme;
    // Two colours that differ from each other and from kUnder, so a divider that asks for the
    // wrong part shows up in its pixels.
    constexpr uint32_t kVertical = 0x11AA22, kHorizontal = 0xCC3311;
    theme.SetColor(u"TOOLBAR", 5, 1, 3821, kVertical);
    theme.SetColor(u"TOOLBAR", 6, 1, 3821, kHorizontal);
    Build(kPlainWindow);
    const Rect r{5, 6, 15, 14};
    const uint32_t back = Colours().background;
    const struct {
        int32_t style;
        // Columns (x) or rows (y) of r, from its left or top, and their colours.
        std::vector<std::pair<int32_t, uint32_t>> columns, rows;
    } table[] = {
        {50, {{0, kVertical}, {1, back}}, {}},
        {52, {{9, kVertical}, {8, back}}, {}},
        {51, {}, {{0, kHorizontal}, {1, back}}},
        {53, {}, {{7, kHorizontal}, {6, back}}},
        {54, {{0, kVertical}, {1, back}, {8, back}, {9, kVertical}}, {}},
        {55, {}, {{0, kHorizontal}, {1, back}, {6, back}, {7, kHorizontal}}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.style);
        const kvtest::PixelMap got = DrawOnWindow(row.style, r);
        ExpectedMap want(10, 8, kUnder);
        for (const auto& [x, c] : row.columns)
            want.Fill({x, 0, x + 1, 8}, c);
        for (const auto& [y, c] : row.rows)
            want.Fill({0, y, 10, y + 1}, c);
        EXPECT_EQ(Differences(got, want), "");
    }
    EXPECT_EQ(theme.OpenCount(), 0);
    // A colour the theme lacks reads as opaque black.
    kvtest::ThemeRecorder bare;
    // The newer recorder takes the queries although the first is still in scope. It has no colours
    // set, and the line must come out black rather than fall back to the classic bevel.
    const kvtest::PixelMap got = DrawOnWindow(Tarvik::kDividerTop, r);
    EXPECT_EQ(got.At(4, 0), 0x000000u);
    EXPECT_EQ(got.At(4, 1), back);
    ASSERT_FALSE(bare.colorQueries.empty());
    EXPECT_EQ(bare.colorQueries[0].part, 6);
    EXPECT_EQ(bare.colorQueries[0].property, 3821);
}

// The inner area's arrow pixels: those in colour, as points.
std::set<std::pair<int32_t, int32_t>> PixelsIn(const kvtest::PixelMap& map, const Rect& r, uint32_t colour)
{
    // A set makes the comparison independent of scan order. The points keep the map's own
    // coordinates, not offsets from r.
    std::set<std::pair<int32_t, int32_t>> out;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            if (map.At(x, y) == colour)
                out.insert({x, y});
    return out;
}

kvtest::PixelMap DrawnArrow(int32_t direction, int32_t state)
{
    // Odd sides give the button a true middle pixel, (7, 6), which the centring test relies on.
    kvtest::OffscreenImage image(15, 13);
    image.Fill(kUnder);
    Tarvik::CPopupGraphic graphic({0, 0, 15, 13}, direction, state);
    image.Port().DrawObject(graphic);
    return image.Pixels();
}

TEST_F(FrameStyleTest, PressedPopupArrowMovesOneRightAndDownAndBevelsInShadow)
{
    const Colours c;
    // Leaves out the one-pixel ring and the one-pixel bevel. The ring is drawn in the same dark
    // ink, so a wider search would count it as part of the arrow.
    const Rect inside{2, 2, 13, 11};
    for (int32_t direction : {1, 2, 3, 4}) {
        SCOPED_TRACE(direction);
        const kvtest::PixelMap normal = DrawnArrow(direction, 0);
        const kvtest::PixelMap pressed = DrawnArrow(direction, 1);
        const auto arrow = PixelsIn(normal, inside, c.dark);
        // Without this, two empty drawings would pass the shift check, because an empty set moved
        // by one is still empty.
        ASSERT_FALSE(arrow.empty());
        std::set<std::pair<int32_t, int32_t>> moved;
        for (const auto& [x, y] : arrow)
            moved.insert({x + 1, y + 1});
        EXPECT_EQ(PixelsIn(pressed, inside, c.dark), moved);

        ExpectedMap frameNormal(15, 13, kUnder), framePressed(15, 13, kUnder);
        for (ExpectedMap* m : {&frameNormal, &framePressed}) {
            m->Ring({0, 0, 15, 13}, {c.dark, c.dark, c.dark, c.dark, c.dark, c.dark, c.dark, c.dark});
            m->Fill(inside, c.face);
        }
        // The top-left pair is painted last, so highlight owns the corners at (13, 1) and (1, 11).
        frameNormal.Bevel({1, 1, 14, 12}, c.hilite, c.hilite, c.shadow, c.shadow, true);
        framePressed.Bevel({1, 1, 14, 12}, c.shadow, c.shadow, c.shadow, c.shadow, true);
        // The arrow's points come from the normal drawing itself, so these maps check all that
        // surrounds it and its shift when pressed, not its shape.
        for (const auto& [x, y] : arrow) {
            frameNormal.Set(x, y, c.dark);
            framePressed.Set(x + 1, y + 1, c.dark);
        }
        EXPECT_EQ(Differences(normal, frameNormal), "");
        EXPECT_EQ(Differences(pressed, framePressed), "");
    }
    // Inactive and disabled: flat face, with frame and arrow in shadow where the normal look
    // has them in the dark ink.
    const kvtest::PixelMap normal = DrawnArrow(4, 0);
    for (int32_t state : {3, 4, 5}) {
        SCOPED_TRACE(state);
        const kvtest::PixelMap flat = DrawnArrow(4, state);
        ExpectedMap want(15, 13, kUnder);
        want.Ring({0, 0, 15, 13}, {c.shadow, c.shadow, c.shadow, c.shadow, c.shadow, c.shadow, c.shadow, c.shadow});
        // Starts right inside the ring, so the face colour also covers the pixels where the other
        // states have their bevel.
        want.Fill({1, 1, 14, 12}, c.face);
        for (const auto& [x, y] : PixelsIn(normal, inside, c.dark))
            want.Set(x, y, c.shadow);
        EXPECT_EQ(Differences(flat, want), "");
    }
}

TEST_F(FrameStyleTest, PopupArrowIsCentredOnTheButton)
{
    // The arrow's box centre (left + width / 2, truncated) lands on the middle pixel of the
    // button; the right arrow one further right.
    const struct {
        int32_t direction;
        // Expected middle of the arrow: 15 / 2 = 7 and 13 / 2 = 6 after truncation, with direction
        // 2 one column further right.
        int32_t cx, cy;
    } table[] = {{1, 7, 6}, {2, 8, 6}, {3, 7, 6}, {4, 7, 6}, {0, 7, 6}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.direction);
        const auto arrow = PixelsIn(DrawnArrow(row.direction, 0), {2, 2, 13, 11}, 0x000000);
        ASSERT_FALSE(arrow.empty());
        // Starts with an inverted box so that the first point sets every side. Right and bottom
        // are kept exclusive: an arrow over columns 5 to 9 gives left 5, right 10 and a centre of
        // 5 + 5 / 2 = 7.
        int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        for (const auto& [x, y] : arrow) {
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
        EXPECT_EQ(left + (right - left) / 2, row.cx);
        EXPECT_EQ(top + (bottom - top) / 2, row.cy);
    }
}

TEST_F(FrameStyleTest, DrawStatePrecedence)
{
    // Rows leave the lower-ranking flags on to show that they are ignored: disabled outranks
    // inactive, then pressed, then rollover. Only a disabled control splits further by activity,
    // into 4 when active and 5 when not.
    const struct {
        bool enabled, active, pressed, rollover;
        int32_t state;
    } table[] = {
        {false, false, true, true, 5}, {false, true, true, true, 4}, {true, false, true, true, 3},
        {true, true, true, true, 1},   {true, true, false, true, 2}, {true, true, false, false, 0},
    };
    for (const auto& row : table)
        EXPECT_EQ(Tarvik::ComputeDrawState(row.enabled, row.active, row.pressed, row.rollover), row.state);
}

}  // namespace FrameStyleTests
