// The control trackers over a real headless window, driven through the base tracking
// loop by injected input on a test clock: live resizing from the size box, a size bar
// between two panes, a custom slider's value messages and a custom button's click.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/process/CProcess.h"
#include "framework/process/Framework.h"
#include "framework/process/Registries.h"
#include "framework/views/CWindow.h"
#include "framework/views/ControlTrackers.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "rtl/Dextrel.h"
#include "tests/framework/kit/ScriptedInput.h"
#include "tests/framework/views/ViewTestWindow.h"

namespace controltrackertest {

namespace ui = platform::ui;
using Tarvik::CMouseEvent;
using Tarvik::CNumber;
using Tarvik::CTracker;
using Tarvik::CView;
using Tarvik::CWindow;
using Tarvik::Point;
using Tarvik::Rect;
using Step = std::function<void()>;

constexpr Rect kContent{100, 100, 300, 400};  // 200 x 300 on the screen

// A window whose size limits the test sets.
class LimitedWindow : public CWindow {
public:
    // The content rectangle is not set here; the fixture's SetUp gives the window kContent after
    // Start, and the resize cases set it again.
    LimitedWindow() : CWindow(nullptr, Tarvik::kWin_Document, 0, Tarvik::CWindowState(), 0, false) {}
    void GetMinimumSize(Point& out) const override { out = minimum; }
    void GetMaximumSize(Point& out) const override { out = maximum; }
    Point minimum{0, 0};
    // The largest int32_t on both axes, so a test that sets no maximum sees no limit from the
    // window.
    Point maximum{0x7fffffff, 0x7fffffff};
};

// Shared set-up for the tracker tests: a started, shown window, a test clock and a list of
// scripted steps. A test builds a tracker, makes the mouse-down with Press and hands both to Run,
// which returns when the track is over, so the final state can be checked right after it. Step
// closures may refer to locals of the test because they run inside that call.
class ControlTrackerFixture : public testing::Test {
protected:
    void SetUp() override
    {
        Tarvik::InitFramework();
        ui::Msg msg;
        // Empties the queue first, so that messages left by an earlier test are not taken for
        // input by this test's tracking loop.
        while (ui::PeekMessage(msg, nullptr, 0, 0, ui::kPeekRemove)) {}
        ui::test::ResetInput();
        // The platform layer is given the address of a member, so TearDown has to take the clock
        // out again before the fixture goes away.
        ui::SetClock(&clock_);
        window_ = std::make_unique<LimitedWindow>();
        window_->Start();
        window_->SetContentRect(kContent);
        window_->Show();
        actions_ = std::make_unique<kvtest::ScriptedActions>();
    }
    void TearDown() override
    {
        // The loaded steps hold pointers to this fixture and references to test locals, so they
        // are dropped before the window they act on.
        actions_.reset();
        // The contents go while the window object still exists; the panes a test added with plain
        // new are not deleted by the test itself.
        window_->DestroyContents();
        window_.reset();
        // Cleanup: a status here changes nothing the test checks.
        (void)ui::ReleaseCapture();
        ui::test::ResetInput();
        ui::SetClock(nullptr);
        // Checked after each test, so a track that was cut short by the clock fails even when the
        // values it left happen to match.
        EXPECT_FALSE(clock_.expired) << "the tracking loop did not end by itself";
    }

    Point Screen(Point local) const
    {
        // The conversion writes into the by-value parameter. A failed conversion is reported but
        // does not stop the test, because this helper has to return a point.
        EXPECT_TRUE(ui::ClientToScreen(window_->GetHandle(), local));
        return local;
    }
    // Holds the button down at a point of the window; the event carries the point the
    // tracker expects (screen, or the tracked view's own).
    CMouseEvent Press(Point inWindow, Point eventPoint)
    {
        // Sets the cursor and button state without posting a mouse-down; the returned event is the
        // press, and Run passes it straight to Track. The modifier state is read here too, so keys
        // pressed by a later step are not part of the press event.
        ui::test::SetCursorPos(Screen(inWindow));
        ui::test::SetKeyDown(ui::kVkLButton, true);
        return CMouseEvent(eventPoint, Tarvik::CModifierKeys::GetCurrent(false), Tarvik::GetTickSeconds(),
                           Tarvik::ids::mouseButtonPrimary, Tarvik::ids::messageMouseDown);
    }
    Step MoveTo(Point inWindow)
    {
        // The conversion runs when the step runs, not when the script is written, so the point is
        // relative to where the window is at that moment.
        return [this, inWindow] { ui::test::MouseMove(Screen(inWindow)); };
    }
    Step MoveToScreen(Point screen)
    {
        // Takes a screen point as it is. The resize tests use it because their expected sizes are
        // distances from a fixed corner on the screen, whatever the window does meanwhile.
        return [screen] { ui::test::MouseMove(screen); };
    }
    Step Cancel() { return actions_->Cancel(); }
    static Step Keys(std::vector<uint32_t> keys)
    {
        // The list is copied into the closure, which outlives the argument. The keys get no key-up
        // here; Run resets the input after the track. An empty list makes a step that does
        // nothing, as in the "free" resize case.
        return [keys] {
            for (uint32_t key : keys)
                ui::test::KeyDown(key);
        };
    }
    void Run(CTracker& tracker, const CMouseEvent& press, std::vector<Step> steps)
    {
        // The script must be loaded before Track, which does not return until the loop has ended.
        // Tests add no release step of their own: a list without Cancel stands for a drag that
        // ends with the button let go.
        actions_->Load(std::move(steps));
        // A view's mouse-down hands over the port focused on it.
        if (CView* view = tracker.GetTrackedView())
            view->FocusPort();
        tracker.Track(press);
        // Clears held keys and the button before the queue is drained, so that one case's
        // modifiers do not reach the next.
        ui::test::ResetInput();
        // What the loop left waiting (the release, paints) goes before the next track;
        // bounded, as timers keep coming due on this clock.
        ui::Msg msg;
        for (int i = 0; i < 100 && ui::PeekMessage(msg, nullptr, 0, 0, ui::kPeekRemove); ++i)
            ui::DispatchMessage(msg);
    }

    // Members are destroyed in reverse order, so the process object, declared first, outlives the
    // clock, the script and the window.
    Tarvik::CProcess process_;
    kvtest::SpinClock clock_;
    std::unique_ptr<kvtest::ScriptedActions> actions_;
    std::unique_ptr<LimitedWindow> window_;
};

// ---- live resizing ----

using LiveResizerTest = ControlTrackerFixture;

TEST_F(LiveResizerTest, SizeFollowsTheMouseWithinTheLimitsAndTheModifierRules)
{
    // 200 and 300, the size each case starts from; the expected sizes below are written as changes
    // to these.
    const int32_t width = kContent.right - kContent.left, height = kContent.bottom - kContent.top;
    // The default primary monitor is 1920 x 1080; its usable area leaves 40 pixels at the bottom.
    const int32_t usableBottom = 1080 - 40;
    // With shift one axis moves: the one with the larger distance, the vertical one on a tie (20,
    // 20). Adding option forces the horizontal axis and adding control the vertical one, even
    // against the larger distance; option alone restricts nothing. Limits apply to the resulting
    // size: (-150, -250) would give 50 x 50 and is raised to 120 x 100. In the last case y = 400 +
    // 660 = 1060 is held at 1039, one pixel above the usable bottom of 1040, so the height is 300
    // + 639 = 939.
    const struct {
        const char* name;
        std::vector<uint32_t> keys;
        Point move;  // from the press at the content's bottom-right corner
        Point minimum, maximum;
        Point expected;
    } cases[] = {
        {"free", {}, {30, 20}, {0, 0}, {5000, 5000}, {width + 30, height + 20}},
        {"shift, mostly sideways", {ui::kVkShift}, {30, 10}, {0, 0}, {5000, 5000}, {width + 30, height}},
        {"shift, mostly down", {ui::kVkShift}, {10, 30}, {0, 0}, {5000, 5000}, {width, height + 30}},
        {"shift, equal", {ui::kVkShift}, {20, 20}, {0, 0}, {5000, 5000}, {width, height + 20}},
        {"shift and option", {ui::kVkShift, ui::kVkMenu}, {10, 30}, {0, 0}, {5000, 5000}, {width + 10, height}},
        {"shift and control", {ui::kVkShift, ui::kVkControl}, {30, 10}, {0, 0}, {5000, 5000}, {width, height + 10}},
        {"option alone", {ui::kVkMenu}, {10, 30}, {0, 0}, {5000, 5000}, {width + 10, height + 30}},
        {"below the minimum", {}, {-150, -250}, {120, 100}, {5000, 5000}, {120, 100}},
        {"above the maximum", {}, {200, 200}, {0, 0}, {260, 350}, {260, 350}},
        {"below the usable area",
         {},
         {100, 660},
         {0, 0},
         {5000, 5000},
         {width + 100, height + (usableBottom - 1 - 400)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One window serves all cases, so its size and limits are put back before each tracker is
        // made.
        window_->SetContentRect(kContent);
        window_->minimum = c.minimum;
        window_->maximum = c.maximum;
        Tarvik::CLiveResizer resizer(window_.get());
        // The bottom-right corner in screen coordinates, (300, 400). The press is given twice: as
        // the window point (200, 300) for the cursor and as this screen point for the event.
        const Point corner{kContent.right, kContent.bottom};
        bool resizingDuring = false;
        // The keys go down in a step before the move, so the move is judged with them held. The
        // last step samples the window's resizing state while the loop is still running; after Run
        // it must be off again.
        Run(resizer, Press({width, height}, corner),
            {Keys(c.keys), MoveToScreen({corner.x + c.move.x, corner.y + c.move.y}),
             [&] { resizingDuring = window_->IsResizing(); }});
        EXPECT_TRUE(resizingDuring);
        EXPECT_FALSE(window_->IsResizing());
        const Point size = window_->GetContentSize();
        EXPECT_EQ(size.x, c.expected.x);
        EXPECT_EQ(size.y, c.expected.y);
    }
}

TEST_F(LiveResizerTest, APointOffThePrimaryMonitorIsNotHeldInside)
{
    // x = 2000 lies past the default monitor's right edge (1920), so it is not clamped.
    Tarvik::CLiveResizer resizer(window_.get());
    // The height is left alone by moving along the corner's own y. The width then becomes 200 +
    // (2000 - 300) = 1900.
    const Point corner{kContent.right, kContent.bottom};
    Run(resizer, Press({200, 300}, corner), {MoveToScreen({2000, corner.y})});
    EXPECT_EQ(window_->GetContentSize().x, 200 + (2000 - corner.x));
}

TEST_F(LiveResizerTest, RightToLeftTheBoxGrowsTheWidthLeftwards)
{
    // The direction is set before the tracker is built and put back right after the track, ahead
    // of the checks, so that it does not carry over into other tests.
    RTL_Init(1);
    Tarvik::CLiveResizer resizer(window_.get());
    // In this direction the size box sits at the bottom-left, (100, 400). Moving it to (70, 410)
    // makes the content 230 x 310: going left adds width.
    const Point corner{kContent.left, kContent.bottom};
    Run(resizer, Press({0, 300}, corner), {MoveToScreen({corner.x - 30, corner.y + 10})});
    RTL_Init(0);
    const Point size = window_->GetContentSize();
    EXPECT_EQ(size.x, 200 + 30);
    EXPECT_EQ(size.y, 300 + 10);
}

// ---- size bars ----

// A bar between an upper and a lower pane.
class TestSizeBar : public kvtest::ChildPane, public Tarvik::CTrackedSizeBar {
public:
    explicit TestSizeBar(const Rect& frame) : ChildPane(frame, 0, 0, 0) {}
    // The bar is both the view in the window and the control the tracker asks, so it hands out
    // itself.
    CView& GetControlView() override { return *this; }
    int32_t GetSnappingMode() override { return mode; }
    int32_t GetMinimumBefore() override { return minimumBefore; }
    int32_t GetMinimumAfter() override { return minimumAfter; }
    // With 0 the pane can be dragged shut and may rest below its minimum while dragging; with 1
    // the cases expect the minimum to hold at any position.
    int32_t mode = 0;
    // "Before" is the upper pane and "after" the lower one. Zero leaves a pane without a minimum,
    // so a test sets just the side it is about.
    int32_t minimumBefore = 0, minimumAfter = 0;
};

class SizeBarTest : public ControlTrackerFixture {
protected:
    // The upper pane takes 0 to 150, the bar 150 to 156 and the lower pane 156 to 300, which makes
    // the lower pane 144 high at the start.
    static constexpr int32_t kBarTop = 150, kBarHeight = 6, kHeight = 300;

    void SetUp() override
    {
        // The base set-up comes first because it makes the window the panes are added to.
        ControlTrackerFixture::SetUp();
        upper_ = new kvtest::ChildPane({0, 0, 200, kBarTop}, 0, 0, 0);
        bar_ = new TestSizeBar({0, kBarTop, 200, kBarTop + kBarHeight});
        lower_ = new kvtest::ChildPane({0, kBarTop + kBarHeight, 200, kHeight}, 0, 0, 0);
        window_->AppendSubview(upper_);
        window_->AppendSubview(bar_);
        window_->AppendSubview(lower_);
    }
    void PlaceAtStart()
    {
        upper_->MoveFrameTo({0, 0, 200, kBarTop});
        bar_->MoveFrameTo({0, kBarTop, 200, kBarTop + kBarHeight});
        lower_->MoveFrameTo({0, kBarTop + kBarHeight, 200, kHeight});
        // A case that shut a pane left it hidden, and restoring the frame alone is not relied on
        // to bring it back.
        upper_->Show();
        lower_->Show();
    }
    // Drags the bar so that the upper pane would be the given height without snapping.
    Step UpperAt(int32_t height) { return MoveTo({50, kBarTop + 3 + (height - kBarTop)}); }
    // The press is 3 pixels into the 6-pixel bar, at y = 153, and UpperAt keeps that offset: a
    // height of 95 puts the mouse at y = 98. The event carries the same point in screen
    // coordinates.
    CMouseEvent PressBar() { return Press({50, kBarTop + 3}, Screen({50, kBarTop + 3})); }
    int32_t UpperHeight() const
    {
        Rect r;
        upper_->GetFrameInParent(r);
        return r.bottom - r.top;
    }
    // The bar and the lower pane share the upper pane's edge.
    void ExpectEdgesFollow()
    {
        // Together these checks show that the three views still fill the window without a gap:
        // whatever the upper pane gains the lower one loses, and the bar keeps its height.
        Rect bar, lower;
        bar_->GetFrameInParent(bar);
        lower_->GetFrameInParent(lower);
        EXPECT_EQ(bar.top, UpperHeight());
        EXPECT_EQ(bar.bottom - bar.top, kBarHeight);
        EXPECT_EQ(lower.top, bar.bottom);
        EXPECT_EQ(lower.bottom, kHeight);
    }

    kvtest::ChildPane* upper_ = nullptr;
    TestSizeBar* bar_ = nullptr;
    kvtest::ChildPane* lower_ = nullptr;
};

TEST_F(SizeBarTest, TheUpperPaneSnapsToItsMinimumOrShutsAndSettlesOnRelease)
{
    // Two rules act in turn. While dragging, 95 is near 100 and becomes 100, and 8 is near 0 and
    // becomes 0. On release a height still between 0 and the minimum settles by halves: 40 is
    // under 50 and shuts, 60 is over and opens to 100. 130 is above the minimum and stays. Past
    // the ends, 500 stops at 300 - 6 = 294, which leaves the lower pane no height, and -80 stops
    // at 0.
    const struct {
        const char* name;
        int32_t mode;
        int32_t releasedAt;  // the upper pane's height without snapping
        int32_t expected;
    } cases[] = {
        {"snaps to the minimum", 0, 95, 100},
        {"snaps shut", 0, 8, 0},
        {"released under half the minimum shuts", 0, 40, 0},
        {"released over half the minimum opens", 0, 60, 100},
        {"between the snaps it stays", 0, 130, 130},
        {"hard minimum at 95", 1, 95, 100},
        {"hard minimum at 40", 1, 40, 100},
        {"hard minimum at 0", 1, 0, 100},
        {"not past the lower pane's far edge", 0, 500, kHeight - kBarHeight},
        {"not past the upper pane's far edge", 0, -80, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceAtStart();
        bar_->mode = c.mode;
        bar_->minimumBefore = 100;
        Tarvik::CSizeBarTracker tracker(bar_, upper_, lower_, false);
        Run(tracker, PressBar(), {UpperAt(c.releasedAt)});
        EXPECT_EQ(UpperHeight(), c.expected);
        ExpectEdgesFollow();
        // A pane of height zero must also be hidden, not just empty.
        EXPECT_EQ(upper_->IsVisible(), c.expected > 0);
        EXPECT_FALSE(window_->IsResizing());
    }
}

TEST_F(SizeBarTest, WhileDraggingSnapsReachTenPixels)
{
    bar_->minimumBefore = 100;
    // Both snap zones include the distance of exactly 10: 90 and 110 go to 100 and 10 goes to 0,
    // while 89, 111 and 11 stay as they are.
    const struct {
        int32_t at;  // the upper pane's height without snapping
        int32_t expected;
    } cases[] = {{110, 100}, {111, 111}, {90, 100}, {89, 89}, {11, 11}, {10, 0}, {1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        PlaceAtStart();
        Tarvik::CSizeBarTracker tracker(bar_, upper_, lower_, false);
        // No height is -1, so the check fails if the sampling step did not run.
        int32_t during = -1;
        // The height is read between the move and the cancel. Reading it after a release would
        // hide the result, as 89 would then settle to 100 and 11 to 0.
        Run(tracker, PressBar(), {UpperAt(c.at), [&] { during = UpperHeight(); }, Cancel()});
        EXPECT_EQ(during, c.expected);
    }
}

TEST_F(SizeBarTest, AShutPaneIsHiddenAndShownAgainWhenItGrows)
{
    bar_->minimumBefore = 100;
    Tarvik::CSizeBarTracker tracker(bar_, upper_, lower_, false);
    bool hiddenWhenShut = false;
    bool resizing = false;
    // One track goes shut and open again. The middle step looks at the shut state before the mouse
    // returns; 120 is more than 10 above the minimum, so neither the snap nor the release changes
    // it.
    Run(tracker, PressBar(),
        {UpperAt(8),
         [&] {
             hiddenWhenShut = !upper_->IsVisible() && UpperHeight() == 0;
             resizing = window_->IsResizing();
         },
         UpperAt(120)});
    EXPECT_TRUE(hiddenWhenShut);
    EXPECT_TRUE(resizing);
    EXPECT_TRUE(upper_->IsVisible());
    EXPECT_EQ(UpperHeight(), 120);
    ExpectEdgesFollow();
}

TEST_F(SizeBarTest, TheLowerPaneSnapsToItsMinimumAndACancelKeepsTheFrames)
{
    // The lower pane is 144 high; a minimum of 100 for it.
    bar_->minimumAfter = 100;
    // 300 - 150 - 6 = 144.
    const int32_t lowerStart = kHeight - kBarTop - kBarHeight;
    // The release rule seen from the lower side, with its boundary: exactly half the minimum, 50,
    // opens and 49 shuts. The same 49 ended by a cancel is neither opened nor shut.
    const struct {
        const char* name;
        int32_t lowerAt;  // without snapping
        bool cancel;
        int32_t expectedLower;
    } cases[] = {
        {"snaps to the minimum", 93, false, 100},
        {"snaps shut", 5, false, 0},
        {"released at half opens", 50, false, 100},
        {"released under half shuts", 49, false, 0},
        {"a cancel keeps the frames reached", 49, true, 49},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceAtStart();
        Tarvik::CSizeBarTracker tracker(bar_, upper_, lower_, false);
        // Turns a wanted lower height into an upper one, as the bar moves the other way: for 93 it
        // is 150 + (144 - 93) = 201, and 300 - 6 - 201 gives 93 back.
        std::vector<Step> steps = {UpperAt(kBarTop + (lowerStart - c.lowerAt))};
        if (c.cancel)
            steps.push_back(Cancel());
        Run(tracker, PressBar(), steps);
        // The lower height is worked out from the upper pane here; ExpectEdgesFollow then ties the
        // lower pane's real frame to it.
        EXPECT_EQ(kHeight - kBarHeight - UpperHeight(), c.expectedLower);
        ExpectEdgesFollow();
    }
}

// ---- sliders ----

struct NumberTriple {
    // The value a message reports, the value it changed from and the value at the start of the
    // track.
    double value, from, start;
};

struct SentNumber {
    uint32_t phase;
    NumberTriple number;
    uint32_t id;
    double time;
};

// Takes the slider's value messages where the slider hands them up.
class NumberRecorder : public Tarvik::CMessenger {
public:
    bool PassValueUp(Tarvik::CValueMessage& msg) override
    {
        // A value message of another type gives null and is not logged, so the size checks count
        // number messages alone.
        auto* number = dynamic_cast<Tarvik::CValMsg<CNumber>*>(&msg);
        if (number != nullptr)
            sent.push_back({number->GetWord(),
                            {number->newValue.value, number->oldValue.value, number->startValue.value},
                            number->GetID(),
                            number->time});
        return true;
    }
    std::vector<SentNumber> sent;
};

// A horizontal slider 200 pixels long: the value is half the thumb's position; the
// thumb is 10 pixels wide; the track is the middle 10 pixels of its 20-pixel height.
class TestSlider : public kvtest::ChildPane, public Tarvik::CTrackedSlider {
public:
    static constexpr uint32_t kID = 4711;
    explicit TestSlider(const Rect& frame) : ChildPane(frame, 0, 0, kID) {}
    CView& GetControlView() override { return *this; }
    bool IsHorizontal() override { return true; }
    void GetTrackState(uint32_t& f, double& v, int32_t& p) override
    {
        f = flags;
        v = value;
        p = position;
    }
    bool HitThumb(const Point& p) override { return std::abs(p.x - position) <= 5 && p.y >= 0 && p.y < 20; }
    // Narrower in height than the thumb: with the thumb at 50 the point (50, 2) hits the thumb but
    // not the track. The cases expect no begin message there, so getting on the track is what
    // starts the slider.
    bool HitTrack(const Point& p) override { return p.x >= 0 && p.x < 200 && p.y >= 5 && p.y < 15; }
    // The track's surroundings, 100 pixels to either side and from y = -50 up to but not including
    // 70. Hence (80, -40) is near, (80, -120) is not, and (290, 10) is near though past the end.
    bool IsNearTrack(const Point& p) override { return p.x >= -100 && p.x < 300 && p.y >= -50 && p.y < 70; }
    int32_t GetThumbPosition() override { return position; }
    // Both ends are allowed, so the position 200 gives the largest value, 100.
    int32_t ClampPosition(int32_t p) override { return std::clamp(p, 0, 200); }
    double PositionToValue(int32_t p) override { return p / 2.0; }
    // Stores the state that GetTrackState reports back, and collects the flags of all calls so
    // that a test can see flags that were cleared again before the track ended.
    void SetTrackState(uint32_t f, double v, int32_t p, bool /*notify*/) override
    {
        flags = f;
        value = v;
        position = p;
        flagsSeen |= f;
    }
    uint32_t GetControlID() override { return kID; }
    Tarvik::CMessenger& GetSliderMessenger() override { return recorder; }

    uint32_t flags = 0;
    // Must match the position below under PositionToValue: 50 / 2 = 25.
    double value = 25;
    int32_t position = 50;
    uint32_t flagsSeen = 0;
    NumberRecorder recorder;
};

class SliderTrackerTest : public ControlTrackerFixture {
protected:
    static constexpr Point kOrigin{20, 40};

    void SetUp() override
    {
        ControlTrackerFixture::SetUp();
        slider_ = new TestSlider({kOrigin.x, kOrigin.y, kOrigin.x + 200, kOrigin.y + 20});
        window_->AppendSubview(slider_);
    }
    // Points in the slider's own coordinates.
    CMouseEvent PressSlider(Point local) { return Press({kOrigin.x + local.x, kOrigin.y + local.y}, local); }
    Step SliderTo(Point local) { return MoveTo({kOrigin.x + local.x, kOrigin.y + local.y}); }

    TestSlider* slider_ = nullptr;
};

struct Phase {
    // In the cases below 5 comes first and 7 last, 6 comes with changes during the track, and 2
    // comes before the end when a release leaves a new value.
    uint32_t phase;
    double value, from, start;
};

TEST_F(SliderTrackerTest, PhasesCarryValueFromAndStart)
{
    // In a 6 message "from" is the value before that step; in 2 and 7 it is the starting value.
    // The grab offset is kept: a press at 52 on a thumb at 50 is off by 2, so the mouse at 92 puts
    // the thumb at 90 and the value at 45. Outside the near zone the value returns to 25, and
    // coming back to x = 100 gives 50. A cancel sends a 6 from 45 to 25 and then the end, without
    // a 2. Pressing shift sends a 6 even though the value stays.
    const struct {
        const char* name;
        Point press;
        std::vector<Point> moves;
        bool shiftFirst;
        bool cancel;
        std::vector<Phase> expected;
        double finalValue;
    } cases[] = {
        {"a still thumb sends begin and end only",
         {50, 10},
         {{50, 14}},
         false,
         false,
         {{5, 25, 25, 25}, {7, 25, 25, 25}},
         25},
        {"the thumb follows the mouse from where it was grabbed",
         {52, 10},
         {{92, 10}},
         false,
         false,
         {{5, 25, 25, 25}, {6, 45, 25, 25}, {2, 45, 25, 25}, {7, 45, 25, 25}},
         45},
        {"a press on the track jumps there",
         {150, 10},
         {},
         false,
         false,
         {{5, 25, 25, 25}, {6, 75, 25, 25}, {2, 75, 25, 25}, {7, 75, 25, 25}},
         75},
        {"the near zone: 40 above follows, 120 above goes back, coming back follows",
         {50, 10},
         {{90, 10}, {80, -40}, {80, -120}, {100, 10}},
         false,
         false,
         {{5, 25, 25, 25},
          {6, 45, 25, 25},
          {6, 40, 45, 25},
          {6, 25, 40, 25},
          {6, 50, 25, 25},
          {2, 50, 25, 25},
          {7, 50, 25, 25}},
         50},
        {"beyond the end within 100 pixels the thumb stays clamped",
         {50, 10},
         {{290, 10}},
         false,
         false,
         {{5, 25, 25, 25}, {6, 100, 25, 25}, {2, 100, 25, 25}, {7, 100, 25, 25}},
         100},
        {"a cancel goes back to the start without a change message",
         {50, 10},
         {{90, 10}},
         false,
         true,
         {{5, 25, 25, 25}, {6, 45, 25, 25}, {6, 25, 45, 25}, {7, 25, 25, 25}},
         25},
        {"shift without a value change",
         {50, 10},
         {},
         true,
         false,
         {{5, 25, 25, 25}, {6, 25, 25, 25}, {7, 25, 25, 25}},
         25},
        {"a press beside the track starts when the mouse gets on it",
         {50, 2},
         {{100, 10}},
         false,
         false,
         {{5, 25, 25, 25}, {6, 50, 25, 25}, {2, 50, 25, 25}, {7, 50, 25, 25}},
         50},
        {"a press that never gets on the track sends nothing", {50, 2}, {{100, 18}}, false, false, {}, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The slider lives through all cases, so its state, collected flags and message log start
        // afresh for each.
        slider_->flags = 0;
        slider_->flagsSeen = 0;
        slider_->value = 25;
        slider_->position = 50;
        slider_->recorder.sent.clear();
        std::vector<Step> steps;
        if (c.shiftFirst)
            steps.push_back(Keys({ui::kVkShift}));
        for (const Point& m : c.moves)
            steps.push_back(SliderTo(m));
        if (c.cancel)
            steps.push_back(Cancel());
        Tarvik::CSliderTracker tracker(slider_);
        // Kept in a variable because its time is compared with the first message's below.
        const CMouseEvent press = PressSlider(c.press);
        Run(tracker, press, steps);
        const auto& sent = slider_->recorder.sent;
        // Stops the test on a mismatch, since the loop below indexes both lists by the same i.
        ASSERT_EQ(sent.size(), c.expected.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(sent[i].phase, c.expected[i].phase);
            EXPECT_EQ(sent[i].number.value, c.expected[i].value);
            EXPECT_EQ(sent[i].number.from, c.expected[i].from);
            EXPECT_EQ(sent[i].number.start, c.expected[i].start);
            EXPECT_EQ(sent[i].id, TestSlider::kID);
        }
        // A begin on the press carries the press's time; one on a later move, that move's.
        const bool pressOnTrack = c.press.y >= 5 && c.press.y < 15;
        if (!sent.empty() && pressOnTrack) {
            EXPECT_EQ(sent[0].time, press.time);
        }
        if (!sent.empty() && !pressOnTrack) {
            EXPECT_GT(sent[0].time, press.time);
        }
        EXPECT_EQ(slider_->value, c.finalValue);
        // Position and value must agree at the end too: 45 goes with 90.
        EXPECT_EQ(slider_->position, static_cast<int32_t>(c.finalValue * 2));
        EXPECT_EQ(slider_->flags, 0u);  // the start flags come back
        // A track that never began must not be asked for flags. Otherwise all three must have
        // turned up at some time, though not necessarily in one call.
        if (!c.expected.empty()) {
            EXPECT_EQ(slider_->flagsSeen, Tarvik::CTrackedSlider::kTrackTracking |
                                              Tarvik::CTrackedSlider::kTrackOnSlider |
                                              Tarvik::CTrackedSlider::kTrackNear);
        }
    }
}

// ---- buttons ----

// A button 80 x 30 that logs the states it is given and counts its clicks.
class TestButton : public kvtest::ChildPane, public Tarvik::CTrackedButton {
public:
    explicit TestButton(const Rect& frame) : ChildPane(frame, 0, 0, 0) {}
    CView& GetControlView() override { return *this; }
    // The right and bottom edges are outside: x runs from 0 to 79 and y from 0 to 29.
    bool ContainsPoint(const Point& p) override { return p.x >= 0 && p.x < 80 && p.y >= 0 && p.y < 30; }
    void GetValueAndFlags(Tarvik::EButtonValue& v, uint32_t& f) override
    {
        v = value;
        f = flags;
    }
    void SetValueAndFlags(Tarvik::EButtonValue v, uint32_t f, bool redraw) override
    {
        value = v;
        flags = f;
        // Logged even when nothing differs from the state before, so a superfluous call makes the
        // list too long and fails the comparison.
        states.push_back({f, redraw});
    }
    void PerformAction() override { ++clicks; }

    struct Given {
        uint32_t flags;
        bool redraw;
        // Lets the test compare whole lists of states at once.
        bool operator==(const Given&) const = default;
    };
    // Not the state a click is meant to show: the test checks that tracking hands this value back
    // unchanged, leaving any change to PerformAction.
    Tarvik::EButtonValue value = Tarvik::kButtonOn;
    uint32_t flags = kFlagRollover;
    std::vector<Given> states;
    int clicks = 0;
};

using ButtonTrackerTest = ControlTrackerFixture;

TEST_F(ButtonTrackerTest, ClicksOnlyWhenReleasedInside)
{
    using Given = TestButton::Given;
    constexpr uint32_t kOver = Tarvik::CTrackedButton::kFlagRollover;
    constexpr uint32_t kTrack = Tarvik::CTrackedButton::kFlagTracking;
    constexpr uint32_t kDown = Tarvik::CTrackedButton::kFlagPressed;
    const Point origin{40, 200};
    // The first state comes from the press itself. A move that stays on the same side adds none:
    // (20, 20) is still inside, and (-5, 10) is outside just as (100, 10) was. The last entry puts
    // the starting flags back, with a redraw if the mouse ended outside and without one if it
    // ended inside. A cancel with the mouse inside is expected to count one click, like a release
    // there.
    const struct {
        const char* name;
        std::vector<Point> moves;  // in the button's coordinates
        bool cancel;
        std::vector<Given> expected;
        int clicks;
    } cases[] = {
        {"released inside", {{20, 20}}, false, {{kOver | kTrack | kDown, true}, {kOver, false}}, 1},
        {"left and released outside",
         {{100, 10}},
         false,
         {{kOver | kTrack | kDown, true}, {kOver | kTrack, true}, {kOver, true}},
         0},
        {"left and came back",
         {{100, 10}, {-5, 10}, {10, 10}},
         false,
         {{kOver | kTrack | kDown, true}, {kOver | kTrack, true}, {kOver | kTrack | kDown, true}, {kOver, false}},
         1},
        {"cancelled inside", {{10, 10}}, true, {{kOver | kTrack | kDown, true}, {kOver, false}}, 1},
    };
    auto* button = new TestButton({origin.x, origin.y, origin.x + 80, origin.y + 30});
    window_->AppendSubview(button);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The one button serves all cases, so the flags, the log and the count are reset; the
        // value is not, as no case may change it.
        button->flags = kOver;
        button->states.clear();
        button->clicks = 0;
        std::vector<Step> steps;
        for (const Point& m : c.moves)
            steps.push_back(MoveTo({origin.x + m.x, origin.y + m.y}));
        if (c.cancel)
            steps.push_back(Cancel());
        Tarvik::CButtonTracker tracker(button);
        // The cursor goes to (45, 205) in the window, while the event carries (5, 5) in the
        // button's own coordinates.
        Run(tracker, Press({origin.x + 5, origin.y + 5}, {5, 5}), steps);
        EXPECT_EQ(button->states, c.expected);
        EXPECT_EQ(button->clicks, c.clicks);
        EXPECT_EQ(button->value, Tarvik::kButtonOn);
    }
}

}  // namespace controltrackertest
