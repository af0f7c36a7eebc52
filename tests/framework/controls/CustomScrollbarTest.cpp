// The self-drawn scroll bar: its parts' rectangles worked out here from the style's arrow
// length and shortest thumb, the order in which overlapping parts answer a point, the
// value words of arrow, page and thumb presses on the test clock (the repeat intervals from
// the halving formula), and the pixels of the plain and the picture styles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/controls/CCustomScrollbar.h"
#include "framework/process/CProcess.h"
#include "framework/process/Registries.h"
#include "framework/core/SystemHelpers.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CWindow.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/ScriptedInput.h"
#include "tests/framework/kit/TrackingFixture.h"

namespace scrollbartest {

namespace ui = platform::ui;
using Tarvik::CCustomScrollbar;
using Tarvik::Rect;

// Half away from zero, as the bar rounds.
int32_t RoundHalfAway(double x)
{
    // Negative input is mirrored around zero, so -2.5 gives -3; floor(x + 0.5) alone would give
    // -2.
    return static_cast<int32_t>(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}

// Rectangles in the bar's own coordinates, with exclusive right and bottom edges.
struct Expected {
    Rect track, thumb, first, second;
};

// The parts of a horizontal bar of the given length (interior from x = 0), from the style's
// arrow length a and shortest thumb m.
Expected HorizontalParts(int32_t length, int32_t breadth, int32_t a, int32_t m, double value, double minimum,
                         double maximum, double page)
{
    // The range is a divisor here, so callers must pass a maximum above the minimum; the bar with
    // nothing to scroll has its expected rectangles written out in its own test.
    const double range = maximum - minimum;
    // Example: length 236 and arrows of 18 leave a track of 200. A page of 10 over a range of 90
    // takes 10/100 of it, a thumb of 20. The value 45 is halfway, so the thumb is offset by half
    // of the remaining 180 and spans 108..128.
    const int32_t l = length - 2 * a;
    int32_t t = RoundHalfAway(page / (page + range) * l);
    // The shortest thumb wins even over the track length: on a track of 4 the thumb is still 18
    // and reaches over the second arrow. The cap at the track applies to longer thumbs.
    t = t < m ? m : std::min(t, l);
    const double q = std::clamp((value - minimum) / range, 0.0, 1.0);
    const int32_t o = RoundHalfAway((l - t) * q);
    return {{a, 0, length - a, breadth},
            {a + o, 0, a + o + t, breadth},
            {0, 0, a, breadth},
            {length - a, 0, length, breadth}};
}

// Compares edge by edge, so a failure says which edge is off and by how much.
void ExpectRect(const Rect& got, const Rect& want)
{
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
}

class ScrollbarFixture : public kvtest::TrackingFixture {
protected:
    // The bar's corner in the window. Part rectangles and presses through Press use the bar's
    // coordinates; Pixel and MoveMouse need these offsets added.
    static constexpr int32_t kLeft = 10, kTop = 10;
    static constexpr uint32_t kBarID = 41;

    void SetUp() override
    {
        TrackingFixture::SetUp();
        clearLogOnPress_ = true;
        Build("CWindow(width: 300, height: 80) {}");
    }

    // A horizontal bar of the length at (kLeft, kTop).
    CCustomScrollbar* Add(int32_t style, int32_t length, double value, double minimum, double maximum, double page)
    {
        // The frame gets exactly the style's breadth, so a picture style is 15 or 11 pixels high
        // and y = 7 lies inside a bar of each style.
        const int32_t breadth = CCustomScrollbar::MetricsOf(style).breadth;
        auto* bar =
            new CCustomScrollbar(&Window(), Rect{kLeft, kTop, kLeft + length, kTop + breadth}, 0, 0, kBarID, style,
                                 CCustomScrollbar::kSlider_Horizontal, value, minimum, maximum, page, true);
        Pump();
        return bar;
    }
    // The three numbers of a value message are the new value, the value before it and the value at
    // the press. Word 5 opens a press, 6 reports a step, 2 the overall change and 7 closes it; in
    // 2 and 7 the second number is the value at the press too.
    static void ExpectSent(const kvtest::Recorded& r, uint32_t word, double a, double b, double c)
    {
        EXPECT_EQ(r.word, word);
        EXPECT_EQ(r.values[0], a);
        EXPECT_EQ(r.values[1], b);
        EXPECT_EQ(r.values[2], c);
    }
};

// ---- geometry and hit testing ----

TEST_F(ScrollbarFixture, PartRectanglesFollowTheStyleMetricsAndTheValue)
{
    // In the small style with value 7 the page takes 3/13 of a track of 100, a thumb of 23, and
    // half of the remaining 77 is 38.5. Rounding away from zero makes that 39, so the thumb starts
    // at 49; this row would catch a different rounding.
    const struct {
        const char* name;
        int32_t style, length, a, m;
        double value, minimum, maximum, page;
    } cases[] = {
        {"picture style, no page: shortest thumb, at 50 it starts at 100", 2, 215, 14, 15, 50, 0, 100, 0},
        {"picture style at the minimum", 2, 215, 14, 15, 0, 0, 100, 0},
        {"picture style at the maximum", 2, 215, 14, 15, 100, 0, 100, 0},
        {"page 10 over a range of 90", 0, 236, 18, 18, 45, 0, 90, 10},
        {"a page longer than the range fills the track", 1, 100, 18, 18, 3, 0, 10, 500},
        {"small picture style", 3, 120, 10, 8, 7, 2, 12, 3},
        {"value beyond the maximum is held at it", 3, 120, 10, 8, 40, 2, 12, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCustomScrollbar* bar = Add(c.style, c.length, c.value, c.minimum, c.maximum, c.page);
        const int32_t breadth = CCustomScrollbar::MetricsOf(c.style).breadth;
        const Expected want =
            HorizontalParts(c.length, breadth, c.a, c.m, std::min(c.value, c.maximum), c.minimum, c.maximum, c.page);
        Rect track, thumb, first, second;
        bar->GetPartRects(&track, &thumb, &first, &second);
        ExpectRect(track, want.track);
        ExpectRect(thumb, want.thumb);
        ExpectRect(first, want.first);
        ExpectRect(second, want.second);
        delete bar;
    }
    // The case worked by hand: a track of 187 from 14, a thumb of 15 starting at 100.
    CCustomScrollbar* bar = Add(2, 215, 50, 0, 100, 0);
    Rect track, thumb;
    // Parts that are not wanted may be passed as null.
    bar->GetPartRects(&track, &thumb, nullptr, nullptr);
    EXPECT_EQ(track.left, 14);
    EXPECT_EQ(track.right - track.left, 187);
    EXPECT_EQ(thumb.right - thumb.left, 15);
    // With no page the thumb is the shortest, 15, and leaves a travel of 187 - 15 = 172. Half of
    // that is 86, and 14 + 86 = 100.
    EXPECT_EQ(thumb.left, 100);
}

TEST_F(ScrollbarFixture, UprightBarsLayTheirPartsTopToBottom)
{
    // A stated orientation beats the frame's shape: the last row is a tall frame that still lies
    // horizontal. Auto goes by the longer side, and the unnamed orientation 7 on a tall frame
    // comes out upright.
    const struct {
        int32_t orientation;
        Rect frame;
        bool vertical;
    } cases[] = {
        {CCustomScrollbar::kSlider_Vertical, {10, 5, 26, 205}, true},
        {CCustomScrollbar::kSlider_AutoOrient, {10, 5, 26, 205}, true},
        {CCustomScrollbar::kSlider_AutoOrient, {10, 5, 210, 21}, false},
        {7, {10, 5, 26, 205}, true},
        {CCustomScrollbar::kSlider_Horizontal, {10, 5, 26, 205}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        auto* bar = new CCustomScrollbar(&Window(), c.frame, 0, 0, kBarID, 0, c.orientation, 30, 0, 60, 20, true);
        EXPECT_EQ(bar->IsVertical(), c.vertical);
        if (c.vertical) {
            // The horizontal case's rectangles with x and y exchanged.
            const Expected h = HorizontalParts(200, 16, 18, 18, 30, 0, 60, 20);
            // Exchanging x and y keeps top-to-bottom order: the horizontal thumb at 80..121
            // becomes one from y = 80 to 121 across the full breadth of 16.
            auto swap = [](const Rect& r) { return Rect{r.top, r.left, r.bottom, r.right}; };
            Rect track, thumb, first, second;
            bar->GetPartRects(&track, &thumb, &first, &second);
            ExpectRect(track, swap(h.track));
            ExpectRect(thumb, swap(h.thumb));
            ExpectRect(first, swap(h.first));
            ExpectRect(second, swap(h.second));
            Tarvik::Point minimum;
            bar->GetMinimumSize(minimum);
            EXPECT_EQ(minimum.x, 16);
            EXPECT_EQ(minimum.y, 64);
        }
        delete bar;
    }
}

TEST_F(ScrollbarFixture, TheBuilderMeasuresUnsetSizesFromStyleAndOrientation)
{
    Build("CWindow(width: 300, height: 200) {"
          " CCustomScrollbar(view_id: 51, scrollbar_style: kScrollbarStyle_Vantor, slider_orientation: 1);"
          " CCustomScrollbar(view_id: 52, scrollbar_style: kScrollbarStyle_VantorMini, slider_orientation: 2);"
          " CCustomScrollbar(view_id: 53);"
          " CCustomScrollbar(view_id: 54, scrollbar_style: 3, width: 90, slider_maximum: 40, slider_value: 12,"
          " scroll_page: 4);"
          " }");
    // A size left out of the layout is measured: 64 along the bar when an orientation is given and
    // the style's breadth across it. Bar 53 gives neither style nor orientation and gets 16 both
    // ways; bar 54 keeps its stated width of 90 and has only its height measured.
    const struct {
        uint32_t id;
        int32_t width, height;
    } cases[] = {{51, 64, 15}, {52, 11, 64}, {53, 16, 16}, {54, 90, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto* bar = Find<CCustomScrollbar>(c.id);
        ASSERT_NE(bar, nullptr);
        Rect r;
        bar->GetFrameRect(r);
        EXPECT_EQ(r.right - r.left, c.width);
        EXPECT_EQ(r.bottom - r.top, c.height);
    }
    auto* read = Find<CCustomScrollbar>(54);
    EXPECT_EQ(read->GetStyle(), 3);
    EXPECT_EQ(read->GetMaximum(), 40);
    EXPECT_EQ(read->GetValue(), 12);
    EXPECT_EQ(read->GetPageSize(), 4);
    // The layout names no increments, so 1 and 10 are the defaults.
    EXPECT_EQ(read->GetButtonIncrement(), 1);
    EXPECT_EQ(read->GetPageIncrement(), 10);
}

TEST_F(ScrollbarFixture, NothingToScrollLeavesOnlyTheTrackAndIgnoresPresses)
{
    // Minimum and maximum are equal, which leaves no range to place a thumb in. The track then
    // takes the whole 215 pixels, the arrows' places included, and the thumb and first arrow come
    // back as empty rectangles.
    CCustomScrollbar* bar = Add(2, 215, 0, 0, 0, 0);
    Rect track, thumb, first, second;
    bar->GetPartRects(&track, &thumb, &first, &second);
    ExpectRect(track, {0, 0, 215, 15});
    ExpectRect(thumb, {0, 0, 0, 0});
    ExpectRect(first, {0, 0, 0, 0});
    EXPECT_FALSE(bar->CanScroll());
    Press(*bar, {100, 7}, {});
    EXPECT_TRUE(Values(kBarID).empty());
    // Called directly, since a hover must be ignored as well as a press: the rollover part stays
    // 0, meaning none.
    bar->MouseWithin(Tarvik::CMouseLocation(100, 7, {}, 0));
    EXPECT_EQ(bar->GetRolloverPart(), 0);
}

TEST_F(ScrollbarFixture, TheThumbAnswersFirstThenTheArrowsThenThePageAreas)
{
    // Style 0 on 40 pixels: a track of 4 under a thumb of 18, which covers part of the
    // second arrow.
    CCustomScrollbar* small = Add(0, 40, 0, 0, 100, 0);
    // Style 2, 0..100 at 50: the thumb spans 100..114 of a track 14..201.
    CCustomScrollbar* bar = Add(2, 215, 50, 0, 100, 0);
    // Part 2 is the thumb, 3 and 4 the first and second arrow, 5 and 6 the page areas before and
    // after the thumb, 0 is no part. On the small bar the thumb covers 18..36 and the second arrow
    // 22..40, so x = 25 is in both and the thumb answers, while 37 is left to the arrow. The other
    // rows probe both sides of each edge: 114 is thumb, 115 is not.
    const struct {
        CCustomScrollbar* bar;
        int32_t x;
        int32_t part;
    } cases[] = {
        {small, 25, 2}, {small, 37, 4}, {small, 2, 3}, {bar, 100, 2}, {bar, 114, 2}, {bar, 13, 3},  {bar, 14, 5},
        {bar, 99, 5},   {bar, 115, 6},  {bar, 200, 6}, {bar, 201, 4}, {bar, 214, 4}, {bar, 215, 0}, {bar, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(c.bar->HitTestPart({c.x, 7}), c.part);
    }
    // One row below the last: the bar is 15 high, so y = 15 is already outside.
    EXPECT_EQ(bar->HitTestPart({50, 15}), 0);
}

// ---- tracking ----

TEST_F(ScrollbarFixture, ClicksOfEitherButtonThroughTheWindowStepTheBar)
{
    CCustomScrollbar* bar = Add(0, 236, 5, 0, 100, 0);
    // The second arrow at 218..236: one step of the button increment at the press.
    const struct {
        ui::test::Button button;
        double before, after;
    } cases[] = {{ui::test::Button::kLeft, 5, 6}, {ui::test::Button::kRight, 6, 7}};
    // The rows share one bar and depend on their order: the left click leaves the value at 6,
    // where the right click starts.
    for (const auto& c : cases) {
        recorder.Clear();
        actions_->Load({}, c.button);
        // Real mouse input takes window coordinates; 226 along the bar is inside the arrow at
        // 218..236.
        MoveMouse({kLeft + 226, kTop + 8});
        ui::test::MouseDown(c.button);
        Pump();
        ui::test::ResetInput();
        Pump();
        const std::vector<kvtest::Recorded> sent = Values(kBarID);
        ASSERT_EQ(sent.size(), 4u);
        ExpectSent(sent[0], 5, c.before, c.before, c.before);
        ExpectSent(sent[1], 6, c.after, c.before, c.before);
        ExpectSent(sent[2], 2, c.after, c.before, c.before);
        ExpectSent(sent[3], 7, c.after, c.before, c.before);
    }
    EXPECT_EQ(bar->GetValue(), 7);
}

TEST_F(ScrollbarFixture, AnArrowAtTheEndSendsOnlyBeginAndEnd)
{
    CCustomScrollbar* bar = Add(0, 236, 0, 0, 100, 0);
    // The first arrow can only lower the value, which is already at the minimum. With nothing
    // changed there is neither a step (6) nor a change message (2).
    Press(*bar, {5, 8}, {});
    const std::vector<kvtest::Recorded> sent = Values(kBarID);
    ASSERT_EQ(sent.size(), 2u);
    ExpectSent(sent[0], 5, 0, 0, 0);
    ExpectSent(sent[1], 7, 0, 0, 0);
}

TEST_F(ScrollbarFixture, AHeldArrowRepeatsAfterDelaysThatHalveDownToAMillisecond)
{
    // The maximum of 1000 is far enough away that the repeats do not run into it during the hold,
    // which would end the series of steps.
    CCustomScrollbar* bar = Add(0, 236, 0, 0, 1000, 0);
    // Each scripted step is one timer tick of 10 ms or more: 100 of them hold the arrow for
    // a second, past the 0.666 s the halving delays add up to.
    double pressTime = 0;
    Press(*bar, {230, 8}, std::vector<Step>(100, Hold()), {.pressTime = &pressTime});
    std::vector<kvtest::Recorded> steps;
    for (const kvtest::Recorded& r : Values(kBarID))
        if (r.word == 6)
            steps.push_back(r);
    // The loop below reads steps 0 to 15, so fewer must stop the test here.
    ASSERT_GE(steps.size(), 16u);
    // The first step happens at the press.
    ExpectSent(steps[0], 6, 1, 0, 0);
    EXPECT_EQ(steps[0].time, pressTime);
    // The expected waits are 0.333 s, 0.1665 s, 0.08325 s and so on. The ninth is about 0.0013 s;
    // the next half would be 0.00065 s, so from the tenth on the floor of 0.001 s holds.
    double delay = 0.333;
    for (size_t k = 1; k < 16; ++k) {
        SCOPED_TRACE(k);
        ExpectSent(steps[k], 6, double(k + 1), double(k), 0);
        const double interval = steps[k].time - steps[k - 1].time;
        // Due at the delay; the loop samples the clock often enough to be within 2 ms of it.
        EXPECT_GE(interval, delay - 1e-9);
        EXPECT_LT(interval, delay + 0.002);
        delay = std::max(delay * 0.5, 0.001);
    }
    const std::vector<kvtest::Recorded> all = Values(kBarID);
    // After the release the last two messages are the change and the end, both measured from the
    // value 0 at the press, however many steps came between.
    ExpectSent(all.back(), 7, bar->GetValue(), 0, 0);
    ExpectSent(all[all.size() - 2], 2, bar->GetValue(), 0, 0);
}

TEST_F(ScrollbarFixture, APageAreaStopsUnderTheThumbAndResumesWhenThePointerIsBack)
{
    // Style 0, 236 long: track 18..218 (200), thumb 18, travel 182; the thumb offset of v is
    // round(1.82 v). Pointer at track offset 150: covered from v = 80 (offset 146).
    CCustomScrollbar* bar = Add(0, 236, 0, 0, 100, 0);
    const int32_t travel = 200 - 18;
    // Finds the first multiple of ten, the page increment, at which the thumb lies over the
    // pointer, given as an offset in the track. For 150: at 70 the thumb covers 127..145 and
    // misses, at 80 it covers 146..164 and hits. For 190 the thumb gets there only at 100,
    // covering 182..200.
    auto coveredAt = [&](int32_t pointer) {
        for (int v = 0; v <= 100; v += 10) {
            const int32_t o = RoundHalfAway(travel * v / 100.0);
            if (o <= pointer && pointer < o + 18)
                return v;
        }
        return -1;
    };
    const int32_t firstStop = coveredAt(150), secondStop = coveredAt(190);
    ASSERT_EQ(firstStop, 80);
    ASSERT_EQ(secondStop, 100);
    // Neither -1 is an expected result, so both checks fail if the scripted step that fills them
    // in does not run.
    int32_t pressedWhilePaused = -1;
    double valueWhilePaused = -1;
    // Eighty ticks of at least 10 ms outlast the waits before the eight steps to 80, so the bar is
    // already paused when the next step looks at it.
    std::vector<Step> steps(80, Hold());
    steps.push_back([&] {
        pressedWhilePaused = bar->GetPressedPart();
        valueWhilePaused = bar->GetValue();
    });
    // Track offset 190 is beyond the thumb's 146..164, so the pointer is over the page area again
    // and paging goes on with the button still held.
    steps.push_back(MoveTo(*bar, {18 + 190, 8}));
    for (int i = 0; i < 40; ++i)
        steps.push_back(Hold());
    Press(*bar, {18 + 150, 8}, steps);
    // While the thumb covers the pointer, no part counts as pressed, though the button is down.
    EXPECT_EQ(pressedWhilePaused, 0);
    EXPECT_EQ(valueWhilePaused, firstStop);
    std::vector<double> values;
    for (const kvtest::Recorded& r : Values(kBarID))
        if (r.word == 6)
            values.push_back(r.values[0]);
    std::vector<double> expected;
    // Each ten from 10 to 100 exactly once: the pause at 80 neither repeats a step nor skips one.
    for (int v = 10; v <= secondStop; v += 10)
        expected.push_back(v);
    EXPECT_EQ(values, expected);
    EXPECT_EQ(bar->GetPressedPart(), 0);
}

TEST_F(ScrollbarFixture, DraggingTheThumbToEitherEndGivesTheBounds)
{
    CCustomScrollbar* bar = Add(2, 215, 10, 10, 20, 0);
    // The press at 20 is on the thumb, which starts at 14. The first move is 100 pixels; the
    // second goes far past the bar's end at 215, and the value must stop at the maximum.
    Press(*bar, {20, 7}, {MoveTo(*bar, {120, 7}), MoveTo(*bar, {400, 7})});
    EXPECT_EQ(bar->GetValue(), 20);
    std::vector<kvtest::Recorded> sent = Values(kBarID);
    ASSERT_EQ(sent.size(), 5u);
    ExpectSent(sent.front(), 5, 10, 10, 10);
    // 100 pixels of a travel of 187 - 15: a whole value.
    ExpectSent(sent[1], 6, RoundHalfAway(10 + 10 * 100 / 172.0), 10, 10);
    // The second number is the value of the step before, while the third stays at the 10 of the
    // press.
    ExpectSent(sent[2], 6, 20, sent[1].values[0], 10);
    ExpectSent(sent[sent.size() - 2], 2, 20, 10, 10);
    ExpectSent(sent.back(), 7, 20, 10, 10);

    Rect thumb;
    // The first drag left the thumb at the right end, so its present place is asked for before it
    // can be pressed again.
    bar->GetPartRect(2, thumb, false);
    Press(*bar, {thumb.left + 5, 7}, {MoveTo(*bar, {-300, 7})});
    EXPECT_EQ(bar->GetValue(), 10);
    sent = Values(kBarID);
    ASSERT_GE(sent.size(), 3u);
    ExpectSent(sent[sent.size() - 2], 2, 10, 20, 20);
    ExpectSent(sent.back(), 7, 10, 20, 20);
}

TEST_F(ScrollbarFixture, AModifierChangeAloneDuringAThumbDragSendsEqualValues)
{
    CCustomScrollbar* bar = Add(2, 215, 50, 0, 100, 0);
    // The pointer stays on the thumb at 100..115 while Shift goes down and later up. Each change
    // of the key sends a step with equal values; as the value ends where it began, no change
    // message (2) follows.
    Press(*bar, {105, 7},
          {[] { ui::test::SetKeyDown(ui::kVkShift, true); }, Hold(), Hold(),
           [] { ui::test::SetKeyDown(ui::kVkShift, false); }, Hold()});
    const std::vector<kvtest::Recorded> sent = Values(kBarID);
    ASSERT_EQ(sent.size(), 4u);
    ExpectSent(sent[0], 5, 50, 50, 50);
    ExpectSent(sent[1], 6, 50, 50, 50);
    ExpectSent(sent[2], 6, 50, 50, 50);
    // One step was recorded with Shift down and the other with it up.
    EXPECT_NE(sent[1].modifiers, sent[2].modifiers);
    ExpectSent(sent[3], 7, 50, 50, 50);
}

TEST_F(ScrollbarFixture, TheProgramsChangesSendNothing)
{
    CCustomScrollbar* bar = Add(0, 236, 0, 0, 100, 0);
    recorder.Clear();
    bar->SetValue(40);
    bar->SetPageSize(10);
    // The new range leaves 40 above its maximum, so the value is pulled to 30, and even that
    // correction is not reported.
    bar->SetRange(5, 30);
    EXPECT_EQ(bar->GetValue(), 30);
    EXPECT_TRUE(Values(kBarID).empty());
}

// ---- pixels ----

TEST_F(ScrollbarFixture, ThePlainStyleFillsEachPartInItsColourAndMarksPressedAndRollover)
{
    constexpr uint32_t kYellow = 0xFFFF00, kBlue = 0x0000FF, kRed = 0xFF0000, kMagenta = 0xFF00FF, kGreen = 0x00FF00;
    CCustomScrollbar* bar = Add(0, 236, 50, 0, 100, 0);
    const Expected parts = HorizontalParts(236, 16, 18, 18, 50, 0, 100, 0);
    Paint();
    // Samples the row halfway down the bar, turning the bar's x into the window's.
    auto at = [&](int32_t x) { return Pixel(kLeft + x, kTop + 8); };
    auto middle = [](const Rect& r) { return (r.left + r.right) / 2; };
    EXPECT_EQ(at(parts.track.left), kYellow);
    EXPECT_EQ(at(parts.track.right - 1), kYellow);
    EXPECT_EQ(at(parts.first.left), kBlue);
    EXPECT_EQ(at(parts.second.right - 1), kBlue);
    EXPECT_EQ(at(parts.thumb.left), kRed);
    EXPECT_EQ(at(parts.thumb.right - 1), kRed);

    bar->SetRolloverPart(4, true);
    Paint();
    EXPECT_EQ(at(middle(parts.second)), kGreen);
    EXPECT_EQ(at(middle(parts.first)), kBlue);

    // The thumb is both rolled over and pressed, and the pressed colour wins. The second arrow
    // goes back to blue, as the rollover has moved off it.
    bar->SetRolloverAndPressedParts(2, 2, true);
    Paint();
    EXPECT_EQ(at(middle(parts.thumb)), kMagenta);
    EXPECT_EQ(at(middle(parts.second)), kBlue);

    // A rolled-over page area runs from the thumb's centre; the thumb covers its first half.
    bar->SetRolloverAndPressedParts(6, 3, true);
    Paint();
    EXPECT_EQ(at(parts.thumb.right), kGreen);
    EXPECT_EQ(at(parts.track.right - 1), kGreen);
    // The thumb is 109..127 and the marked area starts at its centre, so the pixel just left of
    // the thumb keeps the track's colour.
    EXPECT_EQ(at(parts.thumb.left - 1), kYellow);
    EXPECT_EQ(at(middle(parts.thumb)), kRed);
    EXPECT_EQ(at(middle(parts.first)), kMagenta);
}

TEST_F(ScrollbarFixture, ThePictureStylesFillGreyBehindTheirPictures)
{
    // Grey level from the interface brightness b = 1: (15 b)^2 - 1.
    const double b = 1.0;
    // 15 * 15 is 225, less 1 gives 224, which is 0xE0 in each of the three channels.
    const auto level = static_cast<uint32_t>(static_cast<int32_t>(15 * b * 15 * b) - 1);
    const uint32_t grey = level << 16 | level << 8 | level;
    ASSERT_EQ(grey, 0xE0E0E0u);
    const struct {
        int32_t style, a;
    } cases[] = {{2, 14}, {3, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        // At 50 the thumb is near the middle of the 200 pixels, so the points sampled just past
        // the first arrow show bare track.
        CCustomScrollbar* bar = Add(c.style, 200, 50, 0, 100, 0);
        const int32_t breadth = CCustomScrollbar::MetricsOf(c.style).breadth;
        Paint();
        // The track's picture is a line along its middle; above it the grey shows.
        EXPECT_EQ(Pixel(kLeft + c.a + 3, kTop + 1), grey);
        EXPECT_EQ(Pixel(kLeft + c.a + 3, kTop + breadth / 2), 0xA0A0A0u);
        // The arrow pictures leave their corners transparent.
        EXPECT_EQ(Pixel(kLeft, kTop), grey);
        EXPECT_EQ(Pixel(kLeft + 200 - 1, kTop + breadth - 1), grey);
        delete bar;
    }
}

}  // namespace scrollbartest
