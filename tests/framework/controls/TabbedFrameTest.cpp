// Tabbed frames: tab widths and squeezing worked out from the row rules, the tab chosen when
// the current one is hidden, the value words of clicks (and the row's lowest line, which every
// tab reaches into), the grey row and body when no tab is visible, and the labels' inks and
// places, checked pixel by pixel. Tab enclosures and panels as built from a layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/containers/CTabEnclosure.h"
#include "framework/containers/CTabbedFrame.h"
#include "framework/process/CProcess.h"
#include "framework/process/Registries.h"
#include "framework/views/CMouseEvent.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/ScriptedInput.h"
#include "tests/framework/kit/TrackingFixture.h"

namespace tabbedframetest {

namespace ui = platform::ui;
using Tarvik::CTabbedFrame;
using Tarvik::CTabbedPane;
using Tarvik::TabSpan;

constexpr uint32_t kFrameID = 10;
constexpr uint32_t kGrey = 0xB3B3B3;  // the drawing tools' grey ink
constexpr uint32_t kWhite = 0xFFFFFF;

// ---- the row rules alone ----

constexpr int32_t kX0 = 3;
constexpr int32_t kRight = 300;  // the usable right edge: strip right less 22

// LayOutTabRow writes one span per width through the bare pointer, so the output is sized to match
// before the call.
std::vector<TabSpan> LayOut(const std::vector<int32_t>& widths)
{
    std::vector<TabSpan> out(widths.size());
    Tarvik::LayOutTabRow(widths.data(), static_cast<int32_t>(widths.size()), kX0, kRight, out.data());
    return out;
}

TEST(TabRowTest, ASingleTabKeepsBetweenTheMinimumAndTheWholeRow)
{
    struct Case {
        int32_t measured;
        int32_t width;
    };
    // 300 - 3 = 297. The cases step across both limits: 35 and 36 both give 36, while 297 and 298
    // both give 297.
    const int32_t whole = kRight - kX0;
    for (const Case& c : {Case{0, 36}, Case{35, 36}, Case{36, 36}, Case{120, 120}, Case{whole, whole},
                          Case{whole + 1, whole}, Case{100000, whole}}) {
        const std::vector<TabSpan> row = LayOut({c.measured});
        EXPECT_EQ(row[0].left, kX0) << c.measured;
        EXPECT_EQ(row[0].width, c.width) << c.measured;
    }
}

TEST(TabRowTest, TabsThatFitOverlapByTenAndAreNotSqueezed)
{
    // Each start is the previous start plus the previous width less 10, so the tabs begin at 3, 53
    // and 123. The last ends at 173, well before 300, and no squeezing is needed.
    const std::vector<TabSpan> row = LayOut({60, 80, 50});
    EXPECT_EQ(row[0].left, kX0);
    EXPECT_EQ(row[1].left, kX0 + 60 - 10);
    EXPECT_EQ(row[2].left, kX0 + 60 - 10 + 80 - 10);
    EXPECT_EQ(row[2].width, 50);
}

TEST(TabRowTest, TooManyTabsAreSqueezedToEndBeforeTheReserve)
{
    // The row of 66 tabs is the tightest that still fits: 65 steps of 4 and one tab of 36 take 296
    // of the 297 pixels. One more tab would need 300.
    for (const std::vector<int32_t>& widths :
         {std::vector<int32_t>(8, 90), std::vector<int32_t>(40, 60), std::vector<int32_t>{400, 50, 50, 300},
          std::vector<int32_t>(66, 36), std::vector<int32_t>{70, 200, 70, 200, 70, 200}}) {
        const std::vector<TabSpan> row = LayOut(widths);
        const size_t n = row.size();
        // The widest a tab may be with n tabs, at least the minimum.
        const int32_t widest = std::max(36, kRight - kX0 - static_cast<int32_t>(n - 1) * 4);
        // Squeezing moves the starts closer together but leaves the widths alone, apart from this
        // clamping.
        for (size_t k = 0; k < n; ++k)
            EXPECT_EQ(row[k].width, std::clamp(widths[k], 36, widest)) << n << " tabs, tab " << k;
        // A squeezed row ends exactly on the usable edge. It neither runs past it nor leaves a
        // gap.
        EXPECT_EQ(row.back().left + row.back().width, kRight) << n << " tabs";
        EXPECT_GE(row.front().left, kX0);
        for (size_t k = 1; k < n; ++k)
            EXPECT_GE(row[k].left, row[k - 1].left + 4) << n << " tabs, tab " << k;
    }
}

TEST(TabRowTest, ARowTooShortForEvenTheNarrowestTabsKeepsTheFirstInPlace)
{
    // 80 tabs of the minimum need 316 pixels at the least step; the row has 297.
    const std::vector<TabSpan> row = LayOut(std::vector<int32_t>(80, 36));
    // Here the first start and the step of 4 win over the right edge: the last tab starts at 3 +
    // 79 * 4 = 319, already beyond 300.
    EXPECT_EQ(row.front().left, kX0);
    for (size_t k = 1; k < row.size(); ++k)
        EXPECT_EQ(row[k].left, row[k - 1].left + 4) << k;
}

TEST(TabRowTest, SqueezingScalesEachStartTowardsTheFirst)
{
    // Five tabs of 100: starts 0, 90, 180, 270, 360 from x0; the last ends at 460, 163 past
    // the edge (297 from x0), so the starts scale by 197 / 360, rounded to nearest.
    const std::vector<TabSpan> row = LayOut(std::vector<int32_t>(5, 100));
    // d is how far the last tab starts from the first without squeezing. limit is how far it may
    // start: 360 - (3 + 460 - 300) = 197, so that its 100 pixels end at 300.
    const int32_t d = 360, limit = 360 - (kX0 + 460 - kRight);
    for (int32_t k = 0; k < 5; ++k) {
        // Adding d / 2 makes the integer division round to nearest. For k = 1 this is (90 * 197 +
        // 180) / 360 = 49, so the second tab starts at 52. For k = 4 it is 197, so the last starts
        // at 200.
        int32_t left = kX0 + (90 * k * limit + d / 2) / d;
        // The least step still holds as a floor. With five tabs it does not come into play: the
        // second starts 49 pixels along, where the floor asks for 4.
        left = std::max(left, kX0 + 4 * k);
        EXPECT_EQ(row[k].left, left) << k;
    }
}

// ---- frames in a window ----

class TabbedFrameTest : public kvtest::TrackingFixture {
protected:
    void SetUp() override
    {
        // The base sets up first, so that the flag set after it stands. With the flag, the values
        // read after a Press come from that click alone, and a test can check for none after an
        // earlier click sent one.
        TrackingFixture::SetUp();
        clearLogOnPress_ = true;
    }

    // A 300 x 120 frame at (10, 10) with a page per title, ids 11 on; current names a page.
    CTabbedFrame* BuildFrame(const std::vector<std::string>& titles, int32_t current)
    {
        // The margin of 10 around a 300 x 120 frame accounts for the window's 320 x 140.
        std::string text = "CWindow(width: 320, height: 140, margin: 10) { CTabbedFrame(view_id: 10, "
                           "width: 300, height: 120, case_id: " +
                           std::to_string(current) + ") {";
        // Page i gets the id 11 + i while tab numbers count from 1, so tab number n has the id 10
        // + n. The tests convert between the two in this way.
        for (size_t i = 0; i < titles.size(); ++i)
            text += " CTabbedPane(view_id: " + std::to_string(11 + i) + ", title: '" + titles[i] + "');";
        text += " } }";
        Build(text);
        CTabbedFrame* frame = Find<CTabbedFrame>(kFrameID);
        // Lays the tabs out at once, so that tests can read tab rectangles without painting first.
        // The result may be null if the frame was not found, and the callers assert on it.
        if (frame != nullptr)
            frame->LayoutTabs();
        return frame;
    }
    // The frame's strip in the window's client coordinates.
    static Tarvik::Rect StripInWindow(const CTabbedFrame& frame)
    {
        // The strip rectangle is relative to the frame, while Pixel takes window coordinates, so
        // the frame's offset is added to all four sides.
        Tarvik::Rect s;
        frame.GetStripRect(s);
        const Tarvik::Point o = Origin(frame);
        return {s.left + o.x, s.top + o.y, s.right + o.x, s.bottom + o.y};
    }
    static Tarvik::Point Origin(const CTabbedFrame& frame)
    {
        Tarvik::Point o{0, 0};
        frame.GetOffsetToContext(o);
        return o;
    }
    std::vector<uint32_t> ValueWords() const
    {
        std::vector<uint32_t> out;
        for (const kvtest::Recorded& r : Values(kFrameID))
            out.push_back(r.word);
        return out;
    }
    static uint32_t CurrentID(const CTabbedFrame& frame)
    {
        // Stays 0 when no page is current, which is the value that
        // HidingTheCurrentTabPicksTheNearestVisibleOne uses for none.
        uint32_t id = 0;
        return frame.GetCurrentCaseID(id);
    }
};

TEST_F(TabbedFrameTest, WithoutAVisibleTabTheRowAndBodyAreGrey)
{
    CTabbedFrame* frame = BuildFrame({"One", "Two"}, 11);
    ASSERT_NE(frame, nullptr);
    // Tab 1 is current, so hiding it moves the choice to tab 2, and hiding that one leaves nothing
    // to choose.
    frame->SetTabShownByNumber(1, false);
    frame->SetTabShownByNumber(2, false);
    ASSERT_EQ(frame->CountVisibleTabs(), 0);
    Paint();
    const Tarvik::Rect s = StripInWindow(*frame);
    // Samples both edge columns and two between them. The right edge of the strip is exclusive, so
    // its last column is s.right - 1.
    for (int32_t x : {s.left, s.left + 40, (s.left + s.right) / 2, s.right - 1}) {
        for (int32_t y = s.top; y < s.top + 17; ++y)
            EXPECT_EQ(Pixel(x, y), kGrey) << x << ", " << y;
        EXPECT_EQ(Pixel(x, s.top + 17), kWhite) << x;
        for (int32_t y : {s.top + 18, s.top + 19, (s.top + s.bottom) / 2, s.bottom - 1})
            EXPECT_EQ(Pixel(x, y), kGrey) << x << ", " << y;
    }
    // The frame line around the strip.
    EXPECT_EQ(Pixel(s.left - 1, s.top + 30), 0x000000u);
    // s.right is the first column outside the strip, next to the grey one checked above, so the
    // black line touches the strip directly.
    EXPECT_EQ(Pixel(s.right, s.top + 30), 0x000000u);
}

TEST_F(TabbedFrameTest, ASingleTabIsAtLeastTheMinimumAndAtMostTheRow)
{
    CTabbedFrame* frame = BuildFrame({""}, 11);
    ASSERT_NE(frame, nullptr);
    Tarvik::Rect s;
    frame->GetStripRect(s);
    const Tarvik::Rect& empty = frame->GetTab(1)->GetTabRect();
    EXPECT_EQ(empty.left, s.left);
    // An empty title measures less than the minimum, so the width comes out as 36.
    EXPECT_EQ(empty.right - empty.left, 36);
    EXPECT_EQ(empty.top, s.top);
    EXPECT_EQ(empty.bottom, s.top + 18);

    // Eighty wide capitals measure more than the strip is wide, so the tab is cut to the strip
    // less the 22 pixels kept free at its right end.
    frame = BuildFrame({std::string(80, 'W')}, 11);
    ASSERT_NE(frame, nullptr);
    frame->GetStripRect(s);
    const Tarvik::Rect& wide = frame->GetTab(1)->GetTabRect();
    EXPECT_EQ(wide.right - wide.left, (s.right - s.left) - 22);
}

TEST_F(TabbedFrameTest, ManyTabsEndBeforeTheReserve)
{
    CTabbedFrame* frame = BuildFrame(std::vector<std::string>(12, "Settings"), 11);
    ASSERT_NE(frame, nullptr);
    Tarvik::Rect s;
    frame->GetStripRect(s);
    // The last tab ending exactly on this edge shows that the row was squeezed. Tabs that fit are
    // not stretched to reach it.
    EXPECT_EQ(frame->GetTab(12)->GetTabRect().right, s.right - 22);
    // Tab numbers count from 1, so the comparison with the tab before starts at 2.
    for (int32_t n = 2; n <= 12; ++n)
        EXPECT_GE(frame->GetTab(n)->GetTabRect().left, frame->GetTab(n - 1)->GetTabRect().left + 4) << n;
}

TEST_F(TabbedFrameTest, HidingTheCurrentTabPicksTheNearestVisibleOne)
{
    struct Case {
        std::vector<int32_t> hiddenFirst;  // numbers hidden before
        int32_t current;                   // number shown, then hidden
        uint32_t expected;                 // id shown after; 0 for none
    };
    // In the second case tab 2 is already hidden, so hiding tab 3 passes over it to tab 1, id 11.
    // In the third case tabs 1 and 2 are both hidden, so the choice turns right to tab 4, id 14.
    const Case cases[] = {
        {{}, 3, 12},        // left neighbour
        {{2}, 3, 11},       // the nearest visible to the left
        {{1, 2}, 3, 14},    // none left: the right one
        {{}, 1, 12},        // the first: its right neighbour
        {{1, 2, 4}, 3, 0},  // the last visible: no page
    };
    for (const Case& c : cases) {
        CTabbedFrame* frame = BuildFrame({"A", "B", "C", "D"}, 10 + c.current);
        ASSERT_NE(frame, nullptr);
        for (int32_t n : c.hiddenFirst)
            frame->SetTabShownByNumber(n, false);
        // Hiding tabs other than the current one must leave the current one as it is. Otherwise
        // the step below would not test what the case describes.
        ASSERT_EQ(CurrentID(*frame), uint32_t(10 + c.current));
        frame->SetTabShownByNumber(c.current, false);
        EXPECT_EQ(CurrentID(*frame), c.expected) << "current " << c.current;
        // Exactly the page of the chosen tab is visible. With 0 expected no id matches, so all
        // four pages must be hidden.
        for (int32_t n = 1; n <= 4; ++n)
            EXPECT_EQ(frame->GetTab(n)->IsVisible(), uint32_t(10 + n) == c.expected) << n;
    }
}

TEST_F(TabbedFrameTest, ClickingAnotherTabSendsOneChangeAndTheCurrentNothing)
{
    CTabbedFrame* frame = BuildFrame({"Alpha", "Delta", "Gamma"}, 11);
    ASSERT_NE(frame, nullptr);
    // Both rectangles are copied before the first click, so both presses go to the same spot
    // whatever selecting a tab does to the layout.
    const Tarvik::Rect first = frame->GetTab(1)->GetTabRect();
    const Tarvik::Rect third = frame->GetTab(3)->GetTabRect();

    // Eight pixels in from the right end lies clear of the 10 pixels at the left that the third
    // tab shares with the second.
    Press(*frame, {third.right - 8, first.top + 6});
    // The word is not the number of the tab: the third tab sends 2 here, and the first one sends 2
    // as well in the next test.
    EXPECT_EQ(ValueWords(), std::vector<uint32_t>{2});
    EXPECT_EQ(CurrentID(*frame), 13u);
    EXPECT_TRUE(frame->GetTab(3)->IsVisible());
    EXPECT_FALSE(frame->GetTab(1)->IsVisible());
    // The tab held down during the click is forgotten again once the button is up.
    EXPECT_EQ(frame->GetPressedTab(), nullptr);

    Press(*frame, {third.right - 8, first.top + 6});
    EXPECT_TRUE(ValueWords().empty());
    EXPECT_EQ(CurrentID(*frame), 13u);
}

TEST_F(TabbedFrameTest, TheRowsLowestLinePicksTheCurrentTab)
{
    CTabbedFrame* frame = BuildFrame({"Alpha", "Delta", "Gamma"}, 12);
    ASSERT_NE(frame, nullptr);
    Tarvik::Rect s;
    frame->GetStripRect(s);
    const Tarvik::Rect first = frame->GetTab(1)->GetTabRect();
    const Tarvik::Rect third = frame->GetTab(3)->GetTabRect();
    for (int32_t x : {first.left + 3, third.right - 8, s.right - 2}) {
        Press(*frame, {x, s.top + 17});
        EXPECT_TRUE(ValueWords().empty()) << x;
        EXPECT_EQ(CurrentID(*frame), 12u) << x;
    }
    // One line higher the tab under the point is chosen.
    Press(*frame, {first.left + 3, s.top + 16});
    EXPECT_EQ(ValueWords(), std::vector<uint32_t>{2});
    EXPECT_EQ(CurrentID(*frame), 11u);
}

// The box of the label's ink: pixels that differ from the row's grey.
struct InkBox {
    // left starts above and right below any real coordinate, so the first ink pixel sets both. If
    // there is no ink, right stays at -1, which the caller checks for.
    int32_t left = 1 << 30, right = -1, bottom = -1;
    uint32_t darkest = 0xFF;
    bool grey = true;  // every ink pixel has equal channels
};

// x0 and y0 are the window coordinates of the map's first pixel. They are added to each position,
// so the box comes out in window coordinates.
InkBox FindInk(const kvtest::PixelMap& pixels, int32_t x0, int32_t y0)
{
    InkBox box;
    for (int32_t y = 0; y < pixels.height; ++y)
        for (int32_t x = 0; x < pixels.width; ++x) {
            const uint32_t p = pixels.At(x, y);
            // Everything that is not exactly the row's grey counts as ink, including the blended
            // pixels at the edges of the glyphs.
            if (p == kGrey)
                continue;
            const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // Once one pixel has unequal channels this stays false for the rest of the map.
            box.grey = box.grey && r == g && g == b;
            // Looking at red alone is enough for grey ink, where the three channels are equal. The
            // caller checks grey for that reason.
            box.darkest = std::min(box.darkest, r);
            box.left = std::min(box.left, x0 + x);
            box.right = std::max(box.right, x0 + x);
            box.bottom = std::max(box.bottom, y0 + y);
        }
    return box;
}

TEST_F(TabbedFrameTest, LabelsAreGreyBehindAndBlackInFrontOnTheirBaseline)
{
    // Capitals without descenders: the ink ends on the line above the baseline.
    CTabbedFrame* frame = BuildFrame({"HILTH", "HILTH"}, 12);
    ASSERT_NE(frame, nullptr);
    Paint();
    const Tarvik::Point o = Origin(*frame);
    struct Case {
        int32_t number;
        uint32_t ink;
    };
    // Tab 2 is current and so in front with black ink. Tab 1 lies behind it, and the darkest value
    // of its label is 75.
    for (const Case& c : {Case{1, 75}, Case{2, 0}}) {
        const Tarvik::Rect r = frame->GetTab(c.number)->GetTabRect();
        // The label's own span: from the tab's left to where the next tab's label could start.
        const int32_t x0 = o.x + r.left, y0 = o.y + r.top;
        // Neighbouring tabs overlap, so the area of tab 1 stops 12 pixels into tab 2, where that
        // tab's label begins. Without this limit the black ink of the second label could be taken
        // for the first one's.
        const int32_t width = c.number == 1 ? frame->GetTab(2)->GetTabRect().left + 12 - r.left : r.right - r.left;
        // The area ends one line above the bottom of the tab, which leaves the row's lowest line
        // out of the search for ink.
        const InkBox box = FindInk(Pixels({x0, y0, x0 + width, o.y + r.bottom - 1}), x0, y0);
        ASSERT_GE(box.right, 0) << "no label ink in tab " << c.number;
        EXPECT_TRUE(box.grey) << c.number;
        EXPECT_EQ(box.darkest, c.ink) << c.number;
        // The stem of the H stands at x + 12, give or take the glyph's own bearing.
        EXPECT_GE(box.left, o.x + r.left + 12) << c.number;
        EXPECT_LE(box.left, o.x + r.left + 14) << c.number;
        EXPECT_EQ(box.bottom, o.y + r.bottom - 4 - 1) << c.number;
    }
}

// ---- the tab menu, through a test double ----

struct MenuRecord {
    int popUps = 0;
    bool decline = false;
    Tarvik::CMessenger* messenger = nullptr;
    ui::Point point{0, 0};
    // Starts at -1 because the test expects 0.0 for both, so values that were not passed on cannot
    // look right by chance.
    double fx = -1, fy = -1;
    uint32_t stateDuring = 0;
};

class RecordingMenu : public Tarvik::CTabMenu {
public:
    // The frame is held as a reference to the pointer and not as a copy of it. The menu is made
    // while the layout is built, when the pointer is still null, and so it sees the value that the
    // test sets afterwards.
    RecordingMenu(MenuRecord& record, CTabbedFrame*& frame) : record_(record), frame_(frame) {}
    bool DeclinesPopUp(uint32_t /*button*/) override { return record_.decline; }
    // Runs in the middle of the press and reads the button state there. That is how the test can
    // tell what the button looked like while the menu was up.
    void PopUp(Tarvik::CMessenger* messenger, const Tarvik::CMouseEvent& event, double fx, double fy,
               double (* /*round*/)(double)) override
    {
        ++record_.popUps;
        record_.messenger = messenger;
        record_.point = {event.x, event.y};
        record_.fx = fx;
        record_.fy = fy;
        if (frame_ != nullptr)
            frame_->GetButtonState(record_.stateDuring);
    }

private:
    MenuRecord& record_;
    CTabbedFrame*& frame_;
};

// The tab is created by the builder from layout parameters alone, which leaves no way to hand it a
// record. Test and menu therefore share these globals.
MenuRecord g_menuRecord;
CTabbedFrame* g_menuFrame = nullptr;

class MenuTab : public CTabbedPane {
public:
    MenuTab(Tarvik::CView* parent, const Tarvik::CViewParams& params)
        : CTabbedPane(parent, params), menu_(g_menuRecord, g_menuFrame)
    {
    }
    // The getter is const, so menu_ is const in here, while callers expect a menu they can change.
    // The menu is part of the tab and lives exactly as long as it does.
    Tarvik::CTabMenu* GetTabMenu() const override { return const_cast<RecordingMenu*>(&menu_); }

private:
    RecordingMenu menu_;
};

class MenuTabBuilder : public Tarvik::CPaneBuilder<Tarvik::CPane> {
public:
    // The name given here is the one that the layout text uses to ask for this kind of tab.
    MenuTabBuilder() : CPaneBuilder<Tarvik::CPane>("TabTestMenuTab") {}
    Tarvik::CView* Create(Tarvik::CView* parent, Tarvik::CViewParams& params) override
    {
        return new MenuTab(parent, params);
    }
};

// Constructed during static initialization, so the name is known by the time a test builds a
// layout that uses it.
MenuTabBuilder g_menuTabBuilder;

TEST_F(TabbedFrameTest, ThePressedMenuButtonPopsTheCurrentTabsMenuUpBelowIt)
{
    // The record is global and would otherwise keep the counts of an earlier run in the same
    // process.
    g_menuRecord = MenuRecord{};
    Build("CWindow(width: 320, height: 140, margin: 10) { CTabbedFrame(view_id: 10, width: 300, height: 120, "
          "case_id: 11) { TabTestMenuTab(view_id: 11, title: 'Menus'); CTabbedPane(view_id: 12, title: 'Plain'); "
          "} }");
    CTabbedFrame* frame = Find<CTabbedFrame>(kFrameID);
    ASSERT_NE(frame, nullptr);
    // Must come before the press, since the menu reads the button state through this pointer while
    // it is up.
    g_menuFrame = frame;
    Tarvik::Rect button;
    frame->GetButtonRect(button);
    Tarvik::Rect s;
    frame->GetStripRect(s);
    EXPECT_EQ(button.left, s.right - 18);
    EXPECT_EQ(button.top, s.top);
    EXPECT_EQ(button.bottom, s.top + 18);
    // Nine pixels from the right and five from the top, inside the 18 x 18 button.
    const ui::Point inButton{button.right - 9, button.top + 5};

    // Hovering the button lights it; leaving clears it.
    frame->MouseWithin(Tarvik::CMouseLocation(inButton.x, inButton.y, Tarvik::CModifierKeys::GetCurrent(false), 0));
    uint32_t state = 0;
    // The call fills the argument and returns the state as well. Comparing for equality also shows
    // that hovering does not set the pressed bit.
    EXPECT_EQ(frame->GetButtonState(state), uint32_t(CTabbedFrame::kButton_Rollover));
    frame->MouseExited();
    EXPECT_EQ(frame->GetButtonState(state), 0u);

    Press(*frame, inButton);
    ASSERT_EQ(g_menuRecord.popUps, 1);
    // The menu gets its point in screen coordinates, while the button's rectangle is relative to
    // the frame, so the frame's screen offset is added.
    Tarvik::Point screen{0, 0};
    frame->GetOffsetToScreen(screen);
    // One pixel in from the button's left. Vertically it is the button's exclusive bottom, which
    // is the first line below it.
    EXPECT_EQ(g_menuRecord.point.x, screen.x + button.left + 1);
    EXPECT_EQ(g_menuRecord.point.y, screen.y + button.bottom);
    EXPECT_EQ(g_menuRecord.fx, 0.0);
    EXPECT_EQ(g_menuRecord.fy, 0.0);
    EXPECT_EQ(g_menuRecord.stateDuring & CTabbedFrame::kButton_Pressed, uint32_t(CTabbedFrame::kButton_Pressed));
    // Masked to the pressed bit, because the pointer is still over the button and other bits may
    // be set.
    EXPECT_EQ(frame->GetButtonState(state) & CTabbedFrame::kButton_Pressed, 0u);
    // Opening the menu does not change the page, so the frame reports no value.
    EXPECT_TRUE(ValueWords().empty());

    // A menu that declines pops nothing up; a tab without a menu has no button.
    g_menuRecord.decline = true;
    Press(*frame, inButton);
    EXPECT_EQ(g_menuRecord.popUps, 1);
    g_menuRecord.decline = false;
    // The plain tab has no menu, so the same point no longer hits a button. It also lies in the
    // space kept free at the end of the row, where there is no tab to choose.
    frame->SelectTabNumber(2);
    Press(*frame, inButton);
    EXPECT_EQ(g_menuRecord.popUps, 1);
    // The frame does not outlive the window it was built in, so the global must not go on pointing
    // to it.
    g_menuFrame = nullptr;
}

// ---- enclosures and panels ----

class TabEnclosureTest : public kvtest::ControlFixture {};

TEST_F(TabEnclosureTest, AnEnclosureWithoutIndexReportsZeroAndItsInteriorSize)
{
    // The first enclosure leaves out both its width and its index, the second gives everything, so
    // the defaults show up in the first alone.
    Build("CWindow(width: 300, height: 200) { CTabEnclosurePane(view_id: 20, height: 50); "
          "CTabEnclosurePane(view_id: 21, width: 80, height: 40, enclosure_index: 3); }");
    auto* plain = Find<Tarvik::CTabEnclosurePane>(20);
    auto* indexed = Find<Tarvik::CTabEnclosurePane>(21);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(plain->GetEnclosureIndex(), 0);
    EXPECT_EQ(indexed->GetEnclosureIndex(), 3);
    Tarvik::Point size;
    plain->GetEnclosureSize(size);
    // Without a width in the layout the pane comes out 206 wide. The height is the 50 asked for.
    EXPECT_EQ(size.x, 206);
    EXPECT_EQ(size.y, 50);
    indexed->GetEnclosureSize(size);
    EXPECT_EQ(size.x, 80);
    EXPECT_EQ(size.y, 40);
    EXPECT_EQ(plain->GetTabContent(), nullptr);
    EXPECT_EQ(plain->GetTabGroup(), nullptr);
    EXPECT_EQ(plain->GetEnclosureWindow(), &Window());
}

TEST_F(TabEnclosureTest, APanelWithoutGroupIsHiddenBoundLeftTopAndTakesTheBlocksFirstID)
{
    // The first panel asks for view_binding 15 and has no id. The second has an id and leaves the
    // binding out.
    Build("CWindow(width: 300, height: 200) { CPane(view_id: 5, width: 300, height: 200) { "
          "CTabPane(width: 60, height: 30, view_binding: 15); CTabPane(view_id: 31, width: 60, height: 30); } }");
    auto* holder = Find<Tarvik::CPane>(5);
    ASSERT_NE(holder, nullptr);
    // The count is asserted first because the two subviews are then fetched by position, in the
    // order of the layout.
    ASSERT_EQ(holder->CountSubviews(), 2u);
    auto* unnamed = dynamic_cast<Tarvik::CTabPane*>(holder->GetSubview(0));
    auto* named = dynamic_cast<Tarvik::CTabPane*>(holder->GetSubview(1));
    ASSERT_NE(unnamed, nullptr);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(unnamed->GetID(), Tarvik::ids::tabPaneFirst);
    EXPECT_EQ(named->GetID(), 31u);
    for (const Tarvik::CTabPane* panel : {unnamed, named}) {
        EXPECT_FALSE(panel->IsVisible());
        uint32_t binding = 0;
        panel->GetBinding(binding);
        // Both panels end up bound left and top, so the 15 given for the first one does not
        // survive the build.
        EXPECT_EQ(binding, uint32_t(Tarvik::kBind_Left | Tarvik::kBind_Top));
        EXPECT_EQ(panel->GetDock(), nullptr);
        EXPECT_EQ(panel->GetGroup(), nullptr);
    }
}

}  // namespace tabbedframetest
