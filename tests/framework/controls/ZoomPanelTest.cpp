// The zoom panel and the zoom and progress strip in a live headless window: the percentage the
// field shows, what a zoom change repaints, the sizes the builders give, the arrow's mouse-over
// edge, where a press opens the menu and how a right-to-left interface mirrors the strip.
// Expected values come from the formulas written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "framework/controls/CIconButton.h"
#include "framework/controls/CProgressBar.h"
#include "framework/controls/CZoomPanel.h"
#include "framework/core/CString.h"
#include "framework/process/Registries.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/views/CMouseEvent.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Ui.h"
#include "rtl/Dextrel.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/TestMenu.h"
#include "tests/framework/kit/ThemeRecorder.h"

// fontconfig keeps a few hundred bytes of the configuration it parsed for the first font lookup,
// once per process: not the panes' to free. Read by the leak checker of the sanitizer build.
extern "C" const char* __lsan_default_suppressions()
{
    // A rule has the form "leak:" plus a pattern matched against the names in a leak's stack, so
    // this one drops only leaks whose stack goes through the fontconfig library.
    return "leak:libfontconfig.so\n";
}

namespace zoompaneltest {

namespace ui = platform::ui;
using Tarvik::CZoomPanel;
using Tarvik::CZoomProgressCombo;
using Tarvik::Point;
using Tarvik::Rect;

// The layout strings write this id out as the literal 7, so a change here must be made in them
// too.
constexpr uint32_t kPanelId = 7;

// As a tuple, all four edges are compared by one EXPECT_EQ, and a mismatch prints them together.
std::tuple<int32_t, int32_t, int32_t, int32_t> Tie(const Rect& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

std::tuple<int32_t, int32_t> Tie(const Point& p)
{
    return {p.x, p.y};
}

// The zoom as a percentage with one decimal, rounded half away from zero, trailing zeros
// dropped, with the given separator.
std::string ExpectedLabel(double zoom, char separator)
{
    // Works in tenths of a percent, so a single rounding decides the text: 1/3 gives 333.33, then
    // 333, which splits into 33 and 3 for "33.3%". 0.0625 gives exactly 62.5, which rounds up to
    // 63 for "6.3%". The split holds for zooms of zero or more, the only ones passed here.
    const double tenths = std::round(zoom * 1000.0);
    const long long whole = static_cast<long long>(tenths) / 10;
    const long long tenth = static_cast<long long>(tenths) % 10;
    std::string text = std::to_string(whole);
    // A zero tenth leaves out the separator too: 12.0 gives 12000 tenths, so 1200 and 0, and the
    // text is "1200%".
    if (tenth != 0)
        text += std::string(1, separator) + std::to_string(tenth);
    return text + "%";
}

// Scope guard for the process-wide locale characters: the comma applies while the object lives,
// and leaving the scope restores the old state even when a failed ASSERT returns early. Copying is
// deleted because a second destructor would restore a second time.
class DecimalComma {
public:
    // The initialiser list runs before the body, so the old separator is read before it is
    // replaced.
    DecimalComma() : saved_(Tarvik::GetDecimalSeparator()) { Tarvik::SetLocaleCharacters(',', '.'); }
    // Only the decimal separator was saved; the second character is rebuilt as its counterpart. A
    // saved '.' is restored as the pair '.' and ',', a saved ',' as ',' and '.'.
    ~DecimalComma() { Tarvik::SetLocaleCharacters(saved_, saved_ == ',' ? '.' : ','); }
    DecimalComma(const DecimalComma&) = delete;
    DecimalComma& operator=(const DecimalComma&) = delete;

private:
    uint16_t saved_;
};

class ZoomPanelTest : public kvtest::ControlFixture {
protected:
    // Tests switch the interface direction for the whole process. Resetting it here covers those
    // that stop at a failed ASSERT before their own reset, so the next test starts left to right.
    ~ZoomPanelTest() override { RTL_Init(0); }

    // The keys are further layout attributes, written without a leading comma; an empty string
    // adds nothing after the id. The result is whatever the lookup by id finds, so tests check it
    // for null before using it.
    CZoomPanel* BuildPanel(const std::string& keys = "")
    {
        Build("CWindow(width: 300, height: 80) { CZoomPanel(view_id: 7" + (keys.empty() ? "" : ", " + keys) + "); }");
        return Find<CZoomPanel>(kPanelId);
    }

    // The panel's interior in the window's client area.
    static Rect ClientInterior(const CZoomPanel& panel)
    {
        Rect interior;
        panel.GetInterior(interior);
        Point origin;
        // GetInterior answers in the panel's own coordinates, as the mouse handlers take them.
        // Pixel reads, clicks through the window and the update rectangle count from the client
        // area, hence the shift. Mixing the two systems would probe the wrong place whenever the
        // panel is not at the origin.
        panel.GetOffsetToContext(origin);
        return {interior.left + origin.x, interior.top + origin.y, interior.right + origin.x,
                interior.bottom + origin.y};
    }

    // What is waiting to be painted; empty when nothing is.
    Rect PendingPaint()
    {
        Rect pending{};
        // The answer covers everything pending since the last paint, so callers run Paint() first
        // to leave only what the call under test invalidates.
        if (!platform::gdi::GetUpdateRect(Handle(), &pending, false))
            return {};
        return pending;
    }

    // The point is in the panel's own coordinates. The time matters because the panel hands it on
    // to the menu it opens.
    static Tarvik::CMouseEvent PressAt(const Point& local, double time)
    {
        return Tarvik::CMouseEvent(local, Tarvik::CModifierKeys(), time, 0, 0);
    }
};

TEST_F(ZoomPanelTest, LabelIsThePercentageRoundedToOneDecimal)
{
    CZoomPanel* panel = BuildPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetZoom(), 1.0);
    // A third and two thirds round down and up (33.3 and 66.7), 0.0625 sits exactly on a half, and
    // the others come out whole and must show no decimal.
    const double zooms[] = {1.0, 1.0 / 3.0, 2.0 / 3.0, 0.0625, 12.0, 0.5, 2.5};
    for (const double zoom : zooms) {
        panel->SetZoom(zoom);
        EXPECT_EQ(panel->GetLabel().ToUTF8(), ExpectedLabel(zoom, '.')) << zoom;
    }
    // The rows the control must show whatever the formula above says.
    panel->SetZoom(0.0625);
    EXPECT_EQ(panel->GetLabel().ToUTF8(), "6.3%");
    panel->SetZoom(12.0);
    EXPECT_EQ(panel->GetLabel().ToUTF8(), "1200%");

    // The comma stays in force to the end of the test, so checks that expect a period belong above
    // this line.
    DecimalComma comma;
    panel->SetZoom(1.0 / 3.0);
    EXPECT_EQ(panel->GetLabel().ToUTF8(), ExpectedLabel(1.0 / 3.0, ','));
    EXPECT_EQ(panel->GetLabel().ToUTF8(), "33,3%");
}

TEST_F(ZoomPanelTest, OnlyAChangedZoomRepaintsTheFieldAlone)
{
    CZoomPanel* panel = BuildPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->IsShown());
    const Rect in = ClientInterior(*panel);
    // The two buttons take 19 pixels each, so the field starts at 2 * 19 = 38. A pending rectangle
    // that began further left would mean that the buttons are repainted for nothing.
    const Rect field{in.left + 38, in.top, in.right, in.bottom};

    Paint();
    // A new panel already has the zoom 1.0, so this call changes nothing.
    panel->SetZoom(1.0);
    EXPECT_EQ(Tie(PendingPaint()), Tie(Rect{})) << "the stored zoom again";

    panel->SetZoom(0.5);
    EXPECT_EQ(Tie(PendingPaint()), Tie(field));
    EXPECT_EQ(panel->GetZoom(), 0.5);

    Paint();
    // NaN compares unequal even to itself, so setting it twice must invalidate twice. A comparison
    // of the stored bits would skip the second call and fail here.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    panel->SetZoom(nan);
    EXPECT_EQ(Tie(PendingPaint()), Tie(field));
    Paint();
    panel->SetZoom(nan);
    EXPECT_EQ(Tie(PendingPaint()), Tie(field)) << "a NaN never equals the stored zoom";

    Paint();
    panel->Hide();
    // Clears whatever hiding the panel left pending, so that the check below sees only what
    // SetZoom adds.
    Paint();
    panel->SetZoom(2.0);
    EXPECT_EQ(Tie(PendingPaint()), Tie(Rect{})) << "a hidden panel stores without painting";
    EXPECT_EQ(panel->GetZoom(), 2.0);
}

TEST_F(ZoomPanelTest, BuildersGiveTheControlsTheirOwnSizes)
{
    struct Case {
        const char* layout;
        uint32_t id;
        int32_t width, height;
    };
    // A strip is 120 pixels of progress part plus the panel's width, 113 on its own and 112 in a
    // scroll gap. The last two rows show that a size given in the layout wins over the builder's
    // for that axis, while the other axis keeps its default.
    const Case cases[] = {
        {"CZoomPanel(view_id: 7)", kPanelId, 113, 18},
        {"CZoomPanel(view_id: 7, in_scroll_gap: true)", kPanelId, 112, 16},
        {"CZoomProgressCombo(view_id: 8)", 8, 120 + 113, 18},
        {"CZoomProgressCombo(view_id: 8, in_scroll_gap: true)", 8, 120 + 112, 16},
        {"CZoomPanel(view_id: 7, width: kZoomPanel_DefaultWidth, height: 20)", kPanelId, 112, 20},
        {"CZoomProgressCombo(view_id: 8, width: kZoomCombo_DefaultWidth)", 8, 232, 18},
    };
    for (const Case& c : cases) {
        Build(std::string("CWindow(width: 300, height: 80) { ") + c.layout + "; }");
        Tarvik::CView* view = Find(c.id);
        ASSERT_NE(view, nullptr) << c.layout;
        Rect frame;
        view->GetFrameInParent(frame);
        EXPECT_EQ(frame.right - frame.left, c.width) << c.layout;
        EXPECT_EQ(frame.bottom - frame.top, c.height) << c.layout;
    }
    // The minimum sizes follow the same variants: 112 x 16 in the gap, and 120 + 113 = 233 by 18
    // for the free-standing strip.
    Build("CWindow(width: 300, height: 80) { CZoomPanel(view_id: 7, in_scroll_gap: true); "
          "CZoomProgressCombo(view_id: 8); }");
    Point minimum;
    Find<CZoomPanel>(kPanelId)->GetMinimumSize(minimum);
    EXPECT_EQ(Tie(minimum), Tie(Point{112, 16}));
    Find<CZoomProgressCombo>(8)->GetMinimumSize(minimum);
    EXPECT_EQ(Tie(minimum), Tie(Point{233, 18}));
}

TEST_F(ZoomPanelTest, FillsTheScrollersGapBesideTheHorizontalBar)
{
    // A 200 x 100 scroller with 16-pixel bars: the left gap is the bar's strip, 16 high, as wide
    // as the layout keeps it.
    Build("CWindow(width: 300, height: 200, margin: 0) {"
          "  CScroller(view_id: 1, left: 0, top: 0, width: 200, height: 100,"
          "            scroller_gap_left: kZoomPanel_DefaultWidth) {"
          "    CZoomPanel(view_id: 7, frame_interior: kInterior_ScrollerGapLeft, in_scroll_gap: true);"
          "  }"
          "}");
    CZoomPanel* panel = Find<CZoomPanel>(kPanelId);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->IsInScrollGap());
    Rect frame;
    panel->GetFrameInParent(frame);
    // The frame is relative to the scroller: the bar's strip starts at 100 - 16 = 84 and ends at
    // the bottom edge, and the gap takes its first 112 pixels.
    EXPECT_EQ(Tie(frame), Tie(Rect{0, 100 - 16, 112, 100}));
}

TEST_F(ZoomPanelTest, ArrowBeginsNineteenPixelsFromTheRight)
{
    CZoomPanel* panel = BuildPanel();
    ASSERT_NE(panel, nullptr);
    Rect in;
    panel->GetInterior(in);
    const auto state = [&] {
        uint32_t bits = 0;
        panel->GetButtonState(bits);
        return bits;
    };
    struct Case {
        Point point;
        uint32_t expected;
    };
    // The arrow's area includes its left edge and excludes the interior's right and bottom edges.
    // With an interior from 0 to 113 it covers x 94 to 112, so 94 and 112 hit while 93 and 113
    // miss.
    const Case cases[] = {
        {{in.right - 19, in.top + 5}, CZoomPanel::kStateOverArrow},
        {{in.right - 20, in.top + 5}, 0},
        {{in.right - 1, in.bottom - 1}, CZoomPanel::kStateOverArrow},
        {{in.right, in.top + 5}, 0},
        {{in.right - 10, in.bottom}, 0},
    };
    // The state carries over from case to case. A miss after a hit therefore also proves that
    // moving off the arrow clears the bit.
    for (const Case& c : cases) {
        panel->MouseWithin(Tarvik::CMouseLocation(c.point.x, c.point.y, Tarvik::CModifierKeys(), 0));
        EXPECT_EQ(state(), c.expected) << c.point.x << "," << c.point.y;
    }
    // Entering must do the hit test by itself, without waiting for a later move. The previous case
    // left the bit clear, so only this call can set it.
    panel->MouseEntered(Tarvik::CMouseLocation(in.right - 19, in.top, Tarvik::CModifierKeys(), 0));
    EXPECT_EQ(state(), CZoomPanel::kStateOverArrow);
    panel->MouseExited();
    EXPECT_EQ(state(), 0u) << "leaving clears the mouse-over bit";
    // Only the pressed and over bits are kept.
    panel->SetButtonState(0x1 | 0x8 | CZoomPanel::kStatePressed, false);
    EXPECT_EQ(state(), CZoomPanel::kStatePressed);
}

TEST_F(ZoomPanelTest, PressOpensTheMenuAboveTheFieldLeftAligned)
{
    CZoomPanel* panel = BuildPanel();
    ASSERT_NE(panel, nullptr);
    kvtest::TestMenu menu;
    panel->SetMenu(&menu);
    EXPECT_EQ(panel->GetMenu(), &menu);
    Rect in;
    panel->GetInterior(in);
    Point screen;
    // The menu is placed in screen coordinates, so the expected point is the panel's own point
    // plus this offset.
    panel->GetOffsetToScreen(screen);
    // Sets the mouse-over bit before the first press, which lets the check after the loop see that
    // closing the menu removed it.
    panel->MouseEntered(Tarvik::CMouseLocation(in.right - 5, in.top + 5, Tarvik::CModifierKeys(), 0));
    uint32_t during = 0;
    // Runs inside the pop-up, while MouseDownPrimary has not yet returned. Each press overwrites
    // the value, so after the loop it holds the state seen during the second one.
    menu.onPopUp = [&] { panel->GetButtonState(during); };

    // On the text and on the arrow: the same menu at the same place.
    const Point presses[] = {{in.left + 40, in.top + 9}, {in.right - 3, in.top + 3}};
    for (const Point& press : presses) {
        menu.calls.clear();
        panel->MouseDownPrimary(PressAt(press, 12.5));
        ASSERT_EQ(menu.calls.size(), 1u) << press.x;
        const kvtest::PopUpCall& call = menu.calls[0];
        EXPECT_EQ(call.owner, static_cast<Tarvik::CMessenger*>(panel));
        // The anchor is the field's top left corner whichever part was pressed; the press position
        // must not move the menu.
        EXPECT_EQ(call.point.x, in.left + 38 + screen.x);
        EXPECT_EQ(call.point.y, in.top + screen.y);
        // The two fractions say which point of the menu lies on the anchor: 0 across is its left
        // edge and 1 down is its bottom edge, so the menu extends upwards from the field.
        EXPECT_EQ(call.fx, 0.0);
        EXPECT_EQ(call.fy, 1.0);
        EXPECT_EQ(call.rounding, &Tarvik::PassThroughRound);
        EXPECT_EQ(call.time, 12.5);
    }
    EXPECT_EQ(during, CZoomPanel::kStatePressed) << "pressed while open; the over bit went at the first close";
    // Starts at a non-zero value so that the zero expected below must have been written by the
    // getter.
    uint32_t after = 1;
    panel->GetButtonState(after);
    EXPECT_EQ(after, 0u);

    // A throwing menu still leaves the panel unpressed.
    menu.throws = true;
    // The pressed bit has to be cleared while the exception passes through as well. If it were
    // cleared only after a normal return, the arrow would stay down.
    EXPECT_THROW(panel->MouseDownPrimary(PressAt({in.left + 40, in.top + 9}, 13)), std::runtime_error);
    panel->GetButtonState(after);
    EXPECT_EQ(after, 0u);
}

TEST_F(ZoomPanelTest, PressesThatOpenNothing)
{
    struct Case {
        const char* what;
        bool withMenu, active, enabled, justClosed;
        int32_t x;  // from the interior's left
    };
    // Each row breaks a single condition for opening. The first four press at 60, well inside the
    // field, so only the named condition can stop them; the last meets the others and presses at
    // 37, one pixel before the field's start at 38.
    const Case cases[] = {
        {"no menu", false, true, true, false, 60},          {"inactive", true, false, true, false, 60},
        {"disabled", true, true, false, false, 60},         {"just closed", true, true, true, true, 60},
        {"left of the field", true, true, true, false, 37},
    };
    // A panel is built anew for each case, so one that was deactivated or disabled cannot affect
    // the next.
    for (const Case& c : cases) {
        CZoomPanel* panel = BuildPanel();
        ASSERT_NE(panel, nullptr);
        kvtest::TestMenu menu;
        menu.justClosed = {c.justClosed};
        if (c.withMenu)
            panel->SetMenu(&menu);
        if (!c.active)
            panel->Deactivate();
        if (!c.enabled)
            panel->Disable();
        Rect in;
        panel->GetInterior(in);
        panel->MouseDownPrimary(PressAt({in.left + c.x, in.top + 5}, 3));
        EXPECT_TRUE(menu.calls.empty()) << c.what;
        uint32_t bits = 9;
        panel->GetButtonState(bits);
        EXPECT_EQ(bits, 0u) << c.what;
    }
}

TEST_F(ZoomPanelTest, ButtonsSendTheirIdsAndKeepTheirOrder)
{
    for (const uint8_t rtl : {uint8_t{0}, uint8_t{1}}) {
        // The direction is set before the panel is built, so the buttons' frames come from a
        // layout made in that direction. They must be the same in both: decrease at 0 to 19,
        // increase at 19 to 38.
        RTL_Init(rtl);
        CZoomPanel* panel = BuildPanel();
        ASSERT_NE(panel, nullptr);
        Tarvik::CIconButton* dec = panel->GetDecButton();
        Tarvik::CIconButton* inc = panel->GetIncButton();
        ASSERT_NE(dec, nullptr);
        ASSERT_NE(inc, nullptr);
        Rect in;
        panel->GetInterior(in);
        Rect decFrame, incFrame;
        dec->GetFrameInParent(decFrame);
        inc->GetFrameInParent(incFrame);
        EXPECT_EQ(Tie(decFrame), Tie(Rect{in.left, in.top, in.left + 19, in.bottom})) << int(rtl);
        EXPECT_EQ(Tie(incFrame), Tie(Rect{in.left + 19, in.top, in.left + 38, in.bottom})) << int(rtl);
    }
    RTL_Init(0);
    CZoomPanel* panel = BuildPanel();
    // The clicks go through the window rather than straight to the buttons, so it is shown, made
    // active and its messages are handled first.
    Window().Show();
    ui::SetActiveWindow(Handle());
    Pump();
    const Rect in = ClientInterior(*panel);
    // Drops what building and activating may have recorded, leaving only the clicks.
    recorder.Clear();
    // x 28 lies in the increase button (19 to 37) and x 9 in the decrease button (0 to 18).
    // Increase is clicked first, so the expected ids are in that order.
    Click({in.left + 28, in.top + 9});
    Click({in.left + 9, in.top + 9});
    std::vector<uint32_t> commands;
    for (const kvtest::Recorded& r : recorder.log)
        if (r.kind == kvtest::Recorded::kCommand)
            commands.push_back(r.id);
    const std::vector<uint32_t> expected{Tarvik::ids::roleZoomPanelIncButton, Tarvik::ids::roleZoomPanelDecButton};
    EXPECT_EQ(commands, expected);
}

TEST_F(ZoomPanelTest, RightToLeftPutsThePanelRightOfTheProgressBar)
{
    struct Case {
        uint8_t rtl;
        bool gap;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{0, true}, Case{1, true}}) {
        RTL_Init(c.rtl);
        Build(std::string("CWindow(width: 300, height: 80) { CZoomProgressCombo(view_id: 8, width: 260") +
              (c.gap ? ", in_scroll_gap: true" : "") + "); }");
        auto* combo = Find<CZoomProgressCombo>(8);
        ASSERT_NE(combo, nullptr);
        Rect in;
        combo->GetInterior(in);
        // The panel keeps its own width, and the progress bar gets the rest of the strip.
        const int32_t w = c.gap ? 112 : 113;
        Tarvik::CView* panel = combo->FindSubview(Tarvik::ids::roleZoomProgressComboZoom, false);
        Tarvik::CView* progress = combo->FindSubview(Tarvik::ids::roleZoomProgressComboProgress, false);
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(progress, nullptr);
        // Mirroring changes only the frames; the order of the subviews is the same in both
        // directions.
        EXPECT_EQ(combo->IndexOfSubview(panel), 0u) << "the panel comes first";
        EXPECT_NE(dynamic_cast<CZoomPanel*>(panel), nullptr);
        EXPECT_NE(dynamic_cast<Tarvik::CSystemProgress*>(progress), nullptr);
        Rect panelFrame, progressFrame;
        panel->GetFrameInParent(panelFrame);
        progress->GetFrameInParent(progressFrame);
        const Rect wantPanel = c.rtl != 0 ? Rect{in.right - w, in.top, in.right, in.bottom}
                                          : Rect{in.left, in.top, in.left + w, in.bottom};
        // The bar keeps one pixel free at each end and is 14 high. For an interior 260 wide and a
        // panel of 113 it runs from 114 to 259 left to right, and from 1 to 146 right to left.
        const Rect wantProgress = c.rtl != 0 ? Rect{in.left + 1, in.top + 2, in.right - w - 1, in.top + 16}
                                             : Rect{in.left + w + 1, in.top + 2, in.right - 1, in.top + 16};
        EXPECT_EQ(Tie(panelFrame), Tie(wantPanel)) << int(c.rtl) << c.gap;
        EXPECT_EQ(Tie(progressFrame), Tie(wantProgress)) << int(c.rtl) << c.gap;
        Rect box;
        combo->GetBoxRect(box);
        // In a scroll gap the box begins one pixel before the interior, which puts its left edge
        // outside the strip's own area.
        EXPECT_EQ(Tie(box), Tie(Rect{in.left - (c.gap ? 1 : 0), in.top, in.right, in.bottom}));
    }
}

TEST_F(ZoomPanelTest, ClassicFieldFramesAndButtonPicturesInPixels)
{
    CZoomPanel* panel = BuildPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->IsActive());
    const uint32_t shadow = kvtest::SystemColour(16), hilite = kvtest::SystemColour(20);
    const uint32_t face = kvtest::SystemColour(15), window = kvtest::SystemColour(5);
    const Rect in = ClientInterior(*panel);
    // The field F runs from 38 right of the interior's left to 17 before its right.
    const int32_t fl = in.left + 38, ft = in.top, fr = in.right - 17, fb = in.bottom;
    // Vertical edges are sampled at half height and horizontal ones 5 pixels in from the left,
    // clear of the corners where edges of different colours meet.
    const int32_t midY = (ft + fb) / 2;
    Paint();
    // Live: a sunken bevel, then a black frame inside it, then the window-coloured text box.
    EXPECT_EQ(Pixel(fl, midY), shadow);
    EXPECT_EQ(Pixel(fl + 5, ft), shadow);
    EXPECT_EQ(Pixel(fr - 1, midY), hilite);
    EXPECT_EQ(Pixel(fl + 5, fb - 1), hilite);
    EXPECT_EQ(Pixel(fl + 1, midY), 0x000000u);
    EXPECT_EQ(Pixel(fl + 5, ft + 1), 0x000000u);
    EXPECT_EQ(Pixel(fr - 2, midY), 0x000000u);
    EXPECT_EQ(Pixel(fl + 2, midY), window);

    // The build script's pictures: the strip behind the buttons has a grey outline and a
    // divider at x 19; the minus mark (8 x 8, rows 3 and 4) is centred 2 right of the middle of
    // the decrease button, the plus mark's column (3 and 4) in the middle of the increase button.
    EXPECT_EQ(Pixel(in.left, in.top + 5), 0xA0A0A0u);
    EXPECT_EQ(Pixel(in.left + 19, in.top + 2), 0xA0A0A0u);
    EXPECT_EQ(Pixel(in.left + 3, in.top + 3), 0xECECECu);
    // With integer division the minus mark starts at 9 + 2 - 4 = 7 and both marks' top is 9 - 4 =
    // 5. Rows 3 and 4 of the minus are therefore y 8 and 9, and its 8 columns x 7 to 14.
    const int32_t minusLeft = in.left + 19 / 2 + 2 - 4, markTop = in.top + 18 / 2 - 4;
    EXPECT_EQ(Pixel(minusLeft, markTop + 3), 0x000000u);
    EXPECT_EQ(Pixel(minusLeft + 7, markTop + 4), 0x000000u);
    EXPECT_EQ(Pixel(minusLeft + 3, markTop + 1), 0xECECECu) << "a minus has no column";
    // 19 + 9 - 4 = 24, so the plus mark's column is at x 27 and 28. Its first and last rows are
    // probed to show that it has the full height.
    const int32_t plusLeft = in.left + 19 + 19 / 2 - 4;
    EXPECT_EQ(Pixel(plusLeft + 3, markTop), 0x000000u);
    EXPECT_EQ(Pixel(plusLeft + 4, markTop + 7), 0x000000u);

    // Not live: a face frame, a shadow frame inside it, a face-coloured text box.
    panel->Disable();
    Paint();
    EXPECT_EQ(Pixel(fl, midY), face);
    EXPECT_EQ(Pixel(fr - 1, midY), face);
    EXPECT_EQ(Pixel(fl + 1, midY), shadow);
    EXPECT_EQ(Pixel(fl + 5, fb - 2), shadow);
    EXPECT_EQ(Pixel(fl + 2, midY), face);
}

TEST_F(ZoomPanelTest, ThemedFieldAsksForTheStatesOfTheLook)
{
    kvtest::ThemeRecorder theme;
    CZoomPanel* panel = BuildPanel();
    ASSERT_NE(panel, nullptr);
    Rect k;
    panel->GetComboRect(k);
    struct Case {
        const char* what;
        uint32_t bits;
        bool live;
        int edit, button;
    };
    // The button's states have an order of precedence: disabled beats pressed, and pressed beats
    // mouse-over. The edit part changes only with the panel being live, so hovering and pressing
    // leave it at 1.
    const Case cases[] = {
        {"normal", 0, true, 1, 1},
        {"over the arrow", CZoomPanel::kStateOverArrow, true, 1, 2},
        {"menu open", CZoomPanel::kStatePressed | CZoomPanel::kStateOverArrow, true, 1, 3},
        {"disabled", CZoomPanel::kStatePressed, false, 4, 4},
    };
    for (const Case& c : cases) {
        if (c.live)
            panel->Enable();
        else
            panel->Disable();
        panel->SetButtonState(c.bits, false);
        // Clearing just before the paint keeps the draws of earlier cases, and of the state
        // changes above, out of this one.
        theme.draws.clear();
        Paint();
        const kvtest::ThemeDraw* edit = nullptr;
        const kvtest::ThemeDraw* button = nullptr;
        // If a class is drawn more than once in a paint, the last draw is the one checked.
        for (const kvtest::ThemeDraw& d : theme.draws) {
            if (d.classList == u"EDIT")
                edit = &d;
            if (d.classList == u"COMBOBOX")
                button = &d;
        }
        ASSERT_NE(edit, nullptr) << c.what;
        ASSERT_NE(button, nullptr) << c.what;
        EXPECT_EQ(edit->part, 1);
        EXPECT_EQ(edit->state, c.edit) << c.what;
        EXPECT_EQ(button->part, 1);
        EXPECT_EQ(button->state, c.button) << c.what;
        EXPECT_EQ(Tie(edit->rect), Tie(k)) << c.what;
        // The button part lies inside the edit part's frame: 17 pixels wide, one pixel in from the
        // top, right and bottom.
        EXPECT_EQ(Tie(button->rect), Tie(Rect{k.right - 18, k.top + 1, k.right - 1, k.bottom - 1})) << c.what;
    }
}

TEST_F(ZoomPanelTest, StripFramesItsBoxWithTheShadowAndTakesTheTarget)
{
    Build("CWindow(width: 300, height: 80) { CZoomProgressCombo(view_id: 8, width: 260); }");
    auto* combo = Find<CZoomProgressCombo>(8);
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->WantsTarget()) << "the strip always wants the target";
    Rect in;
    combo->GetInterior(in);
    Point origin;
    combo->GetOffsetToContext(origin);
    const int32_t l = in.left + origin.x, t = in.top + origin.y, r = in.right + origin.x, b = in.bottom + origin.y;
    const uint32_t shadow = kvtest::SystemColour(16);
    Paint();
    // The panel covers the box's left end and the progress bar its middle from t + 2 to t + 16;
    // the frame shows above, below and right of the bar.
    const int32_t w = 113;
    // The probes avoid the children: ten pixels past the panel, in the top and bottom rows, which
    // the bar does not reach. The right edge is free because the bar ends one pixel before it.
    EXPECT_EQ(Pixel(l + w + 10, t), shadow);
    EXPECT_EQ(Pixel(l + w + 10, b - 1), shadow);
    EXPECT_EQ(Pixel(r - 1, t + 8), shadow);
    EXPECT_EQ(Pixel(l + w + 10, t + 1), kvtest::SystemColour(15)) << "the face inside the frame";
}

TEST_F(ZoomPanelTest, LabelIsCentredInTheTextBox)
{
    CZoomPanel* panel = BuildPanel();
    ASSERT_NE(panel, nullptr);
    const Rect in = ClientInterior(*panel);
    // The text box E: the field less the arrow, inset by 2.
    const Rect e{in.left + 38 + 2, in.top + 2, in.right - 19, in.bottom - 2};
    const uint32_t window = kvtest::SystemColour(5);
    for (const double zoom : {1.0, 0.0625, 12.0}) {
        panel->SetZoom(zoom);
        Paint();
        // The bounds start inside out, so a box without any ink leaves minX above maxX and the
        // assertion below the scan reports it.
        int32_t minX = e.right, maxX = e.left - 1, minY = e.bottom, maxY = e.top - 1;
        for (int32_t y = e.top; y < e.bottom; ++y)
            for (int32_t x = e.left; x < e.right; ++x)
                if (Pixel(x, y) != window) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
        ASSERT_LE(minX, maxX) << "the label is drawn at " << zoom;
        // Centred: the ink's middle within a pixel or two of the box's (glyph side bearings).
        EXPECT_LE(std::abs((minX + maxX + 1) - (e.left + e.right)), 4) << zoom;
        // Both sums are twice a middle, which keeps halves out of the integer arithmetic. The
        // limit of 4 therefore allows two pixels.
        EXPECT_LE(std::abs((minY + maxY + 1) - (e.top + e.bottom)), 4) << zoom;
    }
}

TEST_F(ZoomPanelTest, PanelsSmallerThanTheirPartsStillDraw)
{
    // Narrower than the buttons and lower than the frames: every derived rectangle is empty or
    // inside out. The panel still covers each of its own pixels (what no part takes shows what
    // lies behind) and touches none outside.
    constexpr uint32_t kSentinel = 0xFF00FF;
    for (const char* size : {"width: 10, height: 4", "width: 40, height: 1", "width: 1, height: 30"}) {
        SCOPED_TRACE(size);
        CZoomPanel* panel = BuildPanel(size);
        ASSERT_NE(panel, nullptr);
        // Neither value fits an integer type when turned into a percentage, so the label code must
        // cope with both while the panel is also too small for its parts.
        for (double zoom : {1e300, -std::numeric_limits<double>::infinity()}) {
            SCOPED_TRACE(zoom);
            panel->SetZoom(zoom);
            Paint();
            const Rect in = ClientInterior(*panel);
            ASSERT_LT(in.left, in.right);
            ASSERT_LT(in.top, in.bottom);
            // Two pixels of margin reveal drawing outside the panel; the clamp keeps the probes
            // from going to negative client coordinates.
            const ui::Rect around{std::max(in.left - 2, 0), std::max(in.top - 2, 0), in.right + 2, in.bottom + 2};
            platform::gdi::HDC dc = platform::gdi::GetDC(Handle());
            // Must be the same colour as kSentinel. Red and blue are equal, so the order of the
            // channels makes no difference.
            platform::gdi::HBRUSH sentinel = platform::gdi::CreateSolidBrush(platform::gdi::Rgb(255, 0, 255));
            ASSERT_TRUE(platform::gdi::FillRect(dc, around, sentinel));
            // Cleanup: a status here changes nothing the test checks.
            (void)platform::gdi::DeleteObject(sentinel);
            (void)platform::gdi::ReleaseDC(Handle(), dc);

            // The fill went straight to the device context, past the views, and the paint before
            // it had used up the pending area. Without this call Redraw could find nothing to draw
            // and the sentinel would stay.
            panel->Invalidate();
            panel->Redraw();
            for (int32_t y = around.top; y < around.bottom; ++y)
                for (int32_t x = around.left; x < around.right; ++x) {
                    const bool inside = x >= in.left && x < in.right && y >= in.top && y < in.bottom;
                    if (inside)
                        EXPECT_NE(Pixel(x, y), kSentinel) << "left undrawn at " << x << "," << y;
                    else
                        EXPECT_EQ(Pixel(x, y), kSentinel) << "drawn outside at " << x << "," << y;
                }
            Rect local;
            panel->GetInterior(local);
            // Nothing is checked afterwards: the call only has to get through its hit test with an
            // arrow rectangle that is empty or inside out.
            panel->UpdateRollover({local.left, local.top});
        }
    }
}

}  // namespace zoompaneltest
