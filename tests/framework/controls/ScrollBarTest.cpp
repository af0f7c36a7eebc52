// The native scroll bar pane in a live headless window: how its value model is shown on the
// system control's 16-bit positions (read back from the class's log), what a user's arrow
// click and thumb drag pass up as value messages, the builder's sizes, and that changes made
// by code are silent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/controls/CScrollBar.h"
#include "framework/process/CProcess.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/RecordingSupervisor.h"

namespace scrollbartest {

namespace ui = platform::ui;
using kvtest::Recorded;
using Tarvik::CScrollBar;

constexpr uint32_t kBarID = 5;

// A value message as {word, new, old, start}.
struct Word {
    uint32_t word = 0;
    double values[3] = {0, 0, 0};
    bool operator==(const Word& o) const
    {
        return word == o.word && values[0] == o.values[0] && values[1] == o.values[1] && values[2] == o.values[2];
    }
};

std::ostream& operator<<(std::ostream& out, const Word& w)
{
    return out << w.word << " {" << w.values[0] << ", " << w.values[1] << ", " << w.values[2] << "}";
}

// The scroll-unit mapping written out: N units for the range, at most 32767; Round is half
// away from zero, which std::round is.
struct Mapped {
    int32_t units, page, position;
};
Mapped Expect(double value, double minimum, double maximum, double page)
{
    const double range = maximum - minimum;
    const int32_t units = range == 0 ? 0 : static_cast<int32_t>(std::min(std::ceil(std::fabs(range)), 32767.0));
    if (range == 0)
        return {0, 0, 0};
    return {units, static_cast<int32_t>(std::round(page * units / std::fabs(range))),
            static_cast<int32_t>(std::round((value - minimum) * units / range))};
}

class ScrollBarTest : public kvtest::ControlFixture {
protected:
    CScrollBar& BuildBar(const std::string& properties)
    {
        Build("CWindow(width: 240, height: 240) { CScrollBar(view_id: 5, " + properties + "); }");
        CScrollBar* bar = Find<CScrollBar>(kBarID);
        EXPECT_NE(bar, nullptr);
        recorder.Clear();
        // What the construction set is the log's first entry.
        construction_ = ui::test::TakeScrollInfos(bar->GetNativeWindow());
        return *bar;
    }
    std::vector<Word> Words() const
    {
        std::vector<Word> out;
        for (const Recorded& r : recorder.log)
            if (r.kind == Recorded::kValue) {
                EXPECT_EQ(r.id, kBarID);
                EXPECT_EQ(r.payload, "number");
                out.push_back({r.word, {r.values[0], r.values[1], r.values[2]}});
            }
        return out;
    }
    // A point of the native bar's client area, on the screen.
    static ui::Point OnBar(const CScrollBar& bar, ui::Point local)
    {
        ui::Rect r;
        EXPECT_TRUE(ui::GetWindowRect(bar.GetNativeWindow(), r));
        return {r.left + local.x, r.top + local.y};
    }
    void MoveTo(ui::Point screen)
    {
        ui::test::MouseMove(screen);
        Pump();
    }
    void Down()
    {
        ui::test::MouseDown(ui::test::Button::kLeft);
        Pump();
    }
    void Up()
    {
        ui::test::MouseUp(ui::test::Button::kLeft);
        Pump();
    }

    Tarvik::CProcess process_;
    std::vector<ui::ScrollInfo> construction_;
};

TEST_F(ScrollBarTest, TheModelIsShownInSixteenBitUnits)
{
    struct Case {
        const char* name;
        double value, minimum, maximum, page;
    } const kCases[] = {
        {"page of 20 over 0..100", 30, 0, 100, 20},     {"range of 100000 in 32767 units", 50000, 0, 100000, 0},
        {"range below one unit", 0.4, 0, 0.4, 0},       {"negative minimum with a fractional page", 0, -5, 5, 2.5},
        {"page of one unit adds nothing", 3, 0, 10, 1}, {"empty range", 7, 7, 7, 3},
    };
    CScrollBar& bar = BuildBar("height: 180, slider_orientation: 2");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        bar.SetAllWithPage(c.value, c.minimum, c.maximum, c.page);
        const std::vector<ui::ScrollInfo> infos = ui::test::TakeScrollInfos(bar.GetNativeWindow());
        ASSERT_EQ(infos.size(), 1u);
        const Mapped m = Expect(c.value, c.minimum, c.maximum, c.page);
        const ui::ScrollInfo& info = infos[0];
        EXPECT_EQ(info.size, 28u);
        EXPECT_EQ(info.mask, ui::kSifRange | ui::kSifPage | ui::kSifPos | ui::kSifDisableNoScroll);
        EXPECT_EQ(info.minimum, 0);
        EXPECT_EQ(info.maximum, m.units + (m.page > 1 ? m.page - 1 : 0));
        EXPECT_EQ(info.page, static_cast<uint32_t>(m.page));
        EXPECT_EQ(info.position, m.position);
        // The native bar takes input only while there is a range.
        EXPECT_EQ(ui::IsWindowEnabled(bar.GetNativeWindow()), c.minimum < c.maximum);
    }
    EXPECT_TRUE(Words().empty());
}

TEST_F(ScrollBarTest, AnEmptyRangeStaysDisabledAndEveryPositionIsTheMinimum)
{
    CScrollBar& bar = BuildBar("height: 180, slider_orientation: 2, slider_minimum: 12, slider_maximum: 12");
    EXPECT_FALSE(ui::IsWindowEnabled(bar.GetNativeWindow()));
    // Neither enabling nor activating the pane again wakes the native bar.
    bar.Disable();
    bar.Enable();
    bar.Deactivate();
    bar.Activate();
    EXPECT_FALSE(ui::IsWindowEnabled(bar.GetNativeWindow()));
    for (int16_t position : {int16_t{0}, int16_t{1}, int16_t{9999}, int16_t{32767}})
        EXPECT_EQ(CScrollBar::ValueOf(position, 12, 12), 12);
    CScrollBar::HandleScrollMessage(bar.GetNativeWindow(), ui::kSbThumbPosition, 32767);
    EXPECT_EQ(bar.GetValue(), 12);
}

TEST_F(ScrollBarTest, DraggingTheThumbToItsEndGivesExactlyTheMaximum)
{
    CScrollBar& bar = BuildBar("height: 180, slider_orientation: 2, slider_maximum: 100000, slider_value: 0");
    ASSERT_TRUE(ui::IsWindowEnabled(bar.GetNativeWindow()));
    // The thumb of an empty page is as long as an arrow: it starts just below the top arrow.
    MoveTo(OnBar(bar, {8, CScrollBar::kThickness + 4}));
    Down();
    MoveTo(OnBar(bar, {8, 100}));
    MoveTo(OnBar(bar, {8, 600}));
    Up();
    const std::vector<Word> words = Words();
    ASSERT_GE(words.size(), 4u);
    EXPECT_EQ(words.front(), (Word{5, {0, 0, 0}}));
    EXPECT_EQ(words[words.size() - 2], (Word{2, {100000, 0, 0}}));
    EXPECT_EQ(words.back().word, 7u);
    EXPECT_EQ(words.back().values[0], 100000);
    EXPECT_EQ(bar.GetValue(), 100000);
    EXPECT_EQ(ui::GetScrollPos(bar.GetNativeWindow(), ui::kSbCtl), 32767);
    // The native SB_ENDSCROLL after the release closed nothing more.
    recorder.Clear();
    CScrollBar::HandleScrollMessage(bar.GetNativeWindow(), ui::kSbEndScroll, 0);
    EXPECT_TRUE(Words().empty());
}

TEST_F(ScrollBarTest, ArrowClicksAreWholeGesturesAndAtTheEndOnlyBeginAndEnd)
{
    CScrollBar& bar = BuildBar("height: 180, slider_orientation: 2, slider_maximum: 100, slider_value: 99, "
                               "scroll_button_increment: 1");
    const ui::Point downArrow = OnBar(bar, {8, 180 - 4});
    MoveTo(downArrow);
    Down();
    Up();
    EXPECT_EQ(Words(),
              (std::vector<Word>{{5, {99, 99, 99}}, {6, {100, 99, 99}}, {2, {100, 99, 99}}, {7, {100, 99, 99}}}));
    EXPECT_EQ(ui::GetScrollPos(bar.GetNativeWindow(), ui::kSbCtl), 100);

    // Already at the maximum: tracking began and ended, nothing changed.
    recorder.Clear();
    Down();
    Up();
    EXPECT_EQ(Words(), (std::vector<Word>{{5, {100, 100, 100}}, {7, {100, 100, 100}}}));
}

TEST_F(ScrollBarTest, ThumbTrackingIsOneGestureClosedByThePosition)
{
    CScrollBar& bar = BuildBar("height: 180, slider_orientation: 2, slider_maximum: 100, slider_value: 10");
    const ui::HWND native = bar.GetNativeWindow();
    for (uint32_t position : {15u, 25u, 40u})
        CScrollBar::HandleScrollMessage(native, ui::kSbThumbTrack, position);
    // Tracking leaves the native position to the thumb.
    EXPECT_EQ(ui::GetScrollPos(native, ui::kSbCtl), 10);
    CScrollBar::HandleScrollMessage(native, ui::kSbThumbPosition, 40);
    CScrollBar::HandleScrollMessage(native, ui::kSbEndScroll, 0);
    EXPECT_EQ(Words(), (std::vector<Word>{{5, {10, 10, 10}},
                                          {6, {15, 10, 10}},
                                          {6, {25, 15, 10}},
                                          {6, {40, 25, 10}},
                                          {2, {40, 10, 10}},
                                          {7, {40, 40, 10}}}));
    EXPECT_EQ(ui::GetScrollPos(native, ui::kSbCtl), 40);

    // A window handle that is no scroll bar pane is declined.
    EXPECT_FALSE(CScrollBar::HandleScrollMessage(Handle(), ui::kSbLineDown, 0));
    EXPECT_FALSE(CScrollBar::HandleScrollMessage(nullptr, ui::kSbLineDown, 0));
}

TEST_F(ScrollBarTest, TheBuilderSizesUnsetSidesByOrientation)
{
    struct Case {
        const char* properties;
        int32_t width, height;
        bool vertical;
    } const kCases[] = {
        {"slider_orientation: 2", 16, 64, true},
        {"slider_orientation: 1", 64, 16, false},
        {"slider_orientation: 0", 16, 16, false},
        {"slider_orientation: 0, height: 40", 16, 40, true},
        {"slider_orientation: 1, height: 40", 64, 40, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.properties);
        CScrollBar& bar = BuildBar(c.properties);
        Tarvik::Rect frame;
        bar.GetFrameRect(frame);
        EXPECT_EQ(frame.right - frame.left, c.width);
        EXPECT_EQ(frame.bottom - frame.top, c.height);
        EXPECT_EQ(bar.IsVertical(), c.vertical);
        const auto style = static_cast<uint32_t>(ui::GetWindowLongPtr(bar.GetNativeWindow(), ui::kGwlStyle));
        // WS_CHILD | WS_CLIPSIBLINGS, shown and (an empty range) disabled.
        EXPECT_EQ(style & 0xFFFF0000u, 0x44000000u | ui::kWsVisible | ui::kWsDisabled);
        ASSERT_EQ(construction_.size(), 1u);
        EXPECT_EQ(construction_[0].maximum, 0);
        EXPECT_EQ(style & ui::kSbsVert, c.vertical ? ui::kSbsVert : 0u);
    }
}

TEST_F(ScrollBarTest, SettingTheSameFourValuesChangesAndInvalidatesNothing)
{
    CScrollBar& bar = BuildBar("height: 180, slider_orientation: 2, slider_maximum: 100, slider_value: 10");
    Paint();
    (void)ui::test::TakeScrollInfos(bar.GetNativeWindow());
    ui::Rect dirty;
    ASSERT_FALSE(platform::gdi::GetUpdateRect(Handle(), &dirty, false));
    bar.SetAllWithPage(10, 0, 100, 0);
    EXPECT_FALSE(platform::gdi::GetUpdateRect(Handle(), &dirty, false));
    EXPECT_TRUE(ui::test::TakeScrollInfos(bar.GetNativeWindow()).empty());
    // A real change does invalidate (so the check above could see one).
    bar.SetAllWithPage(11, 0, 100, 0);
    EXPECT_TRUE(platform::gdi::GetUpdateRect(Handle(), &dirty, false));
    EXPECT_EQ(ui::test::TakeScrollInfos(bar.GetNativeWindow()).size(), 1u);
    EXPECT_TRUE(Words().empty());
}

}  // namespace scrollbartest

namespace scrollbartest {

class StandingClock : public ui::Clock {
public:
    uint64_t NowMilliseconds() override { return now; }
    uint64_t now = 4000000;
};

// Puts the system clock back however the test ends.
struct ClockInUse {
    explicit ClockInUse(ui::Clock* clock) { ui::SetClock(clock); }
    ~ClockInUse() { ui::SetClock(nullptr); }
};

// A held arrow repeats on the window system's clock; every repeat is a whole gesture.
TEST_F(ScrollBarTest, AHeldArrowRepeatsWholeGestures)
{
    StandingClock clock;
    ClockInUse inUse(&clock);
    CScrollBar& bar = BuildBar("height: 180, slider_orientation: 2, slider_maximum: 100, slider_value: 50, "
                               "scroll_button_increment: 2");
    MoveTo(OnBar(bar, {8, 180 - 4}));
    Down();
    for (uint64_t t = 0; t < ui::kScrollFirstDelayMs + ui::kScrollRepeatMs; ++t) {
        clock.now += 1;
        Pump();
    }
    Up();
    std::vector<Word> want;
    for (double v : {50.0, 52.0, 54.0})
        for (Word w : {Word{5, {v, v, v}}, Word{6, {v + 2, v, v}}, Word{2, {v + 2, v, v}}, Word{7, {v + 2, v, v}}})
            want.push_back(w);
    EXPECT_EQ(Words(), want);
    EXPECT_EQ(ui::GetScrollPos(bar.GetNativeWindow(), ui::kSbCtl), 56);
}

}  // namespace scrollbartest

namespace scrollbartest {

// A bar that goes away in the middle of a thumb drag leaves no gesture open behind it.
TEST_F(ScrollBarTest, ABarGoneMidGestureDoesNotLendItsStartToTheNext)
{
    Build("CWindow(width: 240, height: 240) {"
          " CScrollBar(view_id: 5, height: 180, slider_orientation: 2, slider_maximum: 100, slider_value: 10);"
          " CScrollBar(view_id: 6, height: 180, slider_orientation: 2, slider_maximum: 100, slider_value: 70); }");
    CScrollBar* first = Find<CScrollBar>(5);
    CScrollBar* second = Find<CScrollBar>(6);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    CScrollBar::HandleScrollMessage(first->GetNativeWindow(), ui::kSbThumbTrack, 30);
    delete first;
    recorder.Clear();
    CScrollBar::HandleScrollMessage(second->GetNativeWindow(), ui::kSbLineDown, 0);
    std::vector<Word> words;
    for (const Recorded& r : recorder.log)
        if (r.kind == Recorded::kValue && r.id == 6)
            words.push_back({r.word, {r.values[0], r.values[1], r.values[2]}});
    EXPECT_EQ(words, (std::vector<Word>{{5, {70, 70, 70}}, {6, {71, 70, 70}}, {2, {71, 70, 70}}, {7, {71, 70, 70}}}));
}

}  // namespace scrollbartest
