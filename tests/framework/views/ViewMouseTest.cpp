// Views and the mouse: hit testing, routing of moves and clicks, the view under the
// mouse, click counting, focus on click, the wheel, Tab navigation and tips.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "framework/process/Messages.h"
#include "framework/views/CCursor.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CTip.h"
#include "framework/views/CurrentTip.h"
#include "tests/framework/views/ViewTestWindow.h"

namespace {

using Tarvik::CModifierKeys;
using Tarvik::CMouseEvent;
using Tarvik::CMouseLocation;
using Tarvik::CRegion;
using Tarvik::CTip;
using Tarvik::CView;
using Tarvik::Point;
using Tarvik::Rect;

// Points at the running fixture's log from the end of SetUp to the start of TearDown and is null
// otherwise, so hooks that fire while views are built or destroyed leave no lines.
std::vector<std::string>* g_mouseLog = nullptr;

void MouseLog(const std::string& line)
{
    if (g_mouseLog != nullptr)
        g_mouseLog->push_back(line);
}

// The leading space joins straight onto a hook name, so b pressed at its own (5, 5) logs as
// "b.downPrimary 5,5". Expected strings are built with the same helper.
std::string At(int32_t x, int32_t y)
{
    return " " + std::to_string(x) + "," + std::to_string(y);
}

// The index is the button number the tests pass around. The order must match the names array in
// EachButtonReachesItsOwnOperations, which pairs each index with its hook suffix.
constexpr const char* kButtonNames[] = {"Tarvik/MouseButton/Primary", "Tarvik/MouseButton/Context",
                                        "Tarvik/MouseButton/Tertiary", "Tarvik/MouseButton/Backward",
                                        "Tarvik/MouseButton/Forward"};

// The index is not checked, so it has to stay within 0 to 4.
uint32_t ButtonID(int index)
{
    return Tarvik::RegisteredNameID(kButtonNames[index]);
}

// Logs every mouse hook with the view's name; answers and refusals are set per test.
template <class Base>
class Logged : public Base {
public:
    // The arguments after the name go to the base constructor unchanged, so one template serves
    // both the root view and the panes. The base is built before name_, and a virtual call made
    // during that time would not reach these overrides.
    template <class... Args>
    explicit Logged(std::string name, Args&&... args) : Base(std::forward<Args>(args)...), name_(std::move(name))
    {
    }
    const std::string& Name() const { return name_; }

    void MouseEntered(const CMouseLocation& l) override { MouseLog(name_ + ".entered" + At(l.x, l.y)); }
    void MouseExited() override { MouseLog(name_ + ".exited"); }
    void MouseWithin(const CMouseLocation& l) override { MouseLog(name_ + ".within" + At(l.x, l.y)); }
    // The base is not called, so a logged view leaves the system cursor alone. The arrow test uses
    // an unlogged pane for that reason.
    void SetCursor(const CMouseLocation& /*l*/) override { MouseLog(name_ + ".cursor"); }
    // The line is logged before the base runs. The base may pass the request on to the parent, so
    // the log then reads from the child outwards.
    void ShowHelpText(const CMouseLocation& l) override
    {
        MouseLog(name_ + ".help" + At(l.x, l.y));
        Base::ShowHelpText(l);
    }
    void ShowTip(const CMouseLocation& l) override
    {
        MouseLog(name_ + ".tip" + At(l.x, l.y));
        Base::ShowTip(l);
    }
    void MouseDownPrimary(const CMouseEvent& e) override { Down("Primary", e); }
    void MouseDownContext(const CMouseEvent& e) override { Down("Context", e); }
    void MouseDownTertiary(const CMouseEvent& e) override { Down("Tertiary", e); }
    void MouseDownBackward(const CMouseEvent& e) override { Down("Backward", e); }
    void MouseDownForward(const CMouseEvent& e) override { Down("Forward", e); }
    void MouseUpPrimary(const CMouseEvent& e) override { Up("Primary", e); }
    void MouseUpContext(const CMouseEvent& e) override { Up("Context", e); }
    void MouseUpTertiary(const CMouseEvent& e) override { Up("Tertiary", e); }
    void MouseUpBackward(const CMouseEvent& e) override { Up("Backward", e); }
    void MouseUpForward(const CMouseEvent& e) override { Up("Forward", e); }
    // The event is dropped and just the count is logged, as in "p.multiPrimary 2". The returned
    // flag matters on mouse up: with true the up hook that would follow is not called.
    bool MultiClickPrimary(const CMouseEvent& /*e*/, int32_t n) override { return Multi("Primary", n); }
    bool MultiClickContext(const CMouseEvent& /*e*/, int32_t n) override { return Multi("Context", n); }
    bool MultiClickTertiary(const CMouseEvent& /*e*/, int32_t n) override { return Multi("Tertiary", n); }
    bool MultiClickBackward(const CMouseEvent& /*e*/, int32_t n) override { return Multi("Backward", n); }
    bool MultiClickForward(const CMouseEvent& /*e*/, int32_t n) override { return Multi("Forward", n); }
    // The modifiers are logged as their raw bits, which lets a test see that they arrive unchanged
    // at each view on the way up.
    bool OnMouseWheel(int32_t lines, int32_t axis, const CModifierKeys& modifiers) override
    {
        MouseLog(name_ + ".wheel " + std::to_string(lines) + " " + std::to_string(axis) + " " +
                 std::to_string(modifiers.bits));
        return wheelAnswer;
    }
    // The answer ignores whether the surrender is forced. A refusing view that still loses the
    // target therefore shows that the caller overrode the refusal.
    bool CanResignTarget(bool /*force*/) override { return !refusesResign; }

    bool multiAnswer = false;
    bool wheelAnswer = false;
    bool refusesResign = false;
    // The port's clip when the last button went down, in this view's coordinates.
    CRegion clipAtDown;

private:
    // The clip has to be read inside the hook, because Button resets the port as soon as the
    // dispatch returns. Without a context clipAtDown keeps its former value.
    void Down(const char* button, const CMouseEvent& e)
    {
        MouseLog(name_ + ".down" + button + At(e.x, e.y));
        if (Tarvik::CContext* context = this->GetContext())
            context->GetClip(clipAtDown);
    }
    void Up(const char* button, const CMouseEvent& e) { MouseLog(name_ + ".up" + button + At(e.x, e.y)); }
    bool Multi(const char* button, int32_t count)
    {
        MouseLog(name_ + ".multi" + button + " " + std::to_string(count));
        return multiAnswer;
    }

    std::string name_;
};

using MouseRoot = Logged<kvtest::HeldDCRoot>;
using MousePane = Logged<kvtest::ChildPane>;

class ViewMouseFixture : public ::testing::Test {
protected:
    // Click tracking is shared by all views, so it is reset here to keep the last click of one
    // test from pairing with the first of the next. The log is connected last, which leaves
    // building the root out of it. If the window fails, the assertion ends SetUp with root still
    // null, which TearDown can delete.
    void SetUp() override
    {
        window_ = kvtest::MakeQuietWindow({200, 100, 320, 180});
        ASSERT_NE(window_, nullptr);
        root = new MouseRoot("root", window_, 120, 80, uint32_t(Tarvik::kView_Target));
        root->Live();
        CView::ResetClickTracking();
        g_mouseLog = &log;
    }
    // The log is cut off first, since hooks may run while the views are destroyed. The root goes
    // before the window it was built on.
    void TearDown() override
    {
        g_mouseLog = nullptr;
        delete root;
        // Cleanup: a status here changes nothing the test checks.
        (void)kvtest::ui::DestroyWindow(window_);
    }

    // A pane added earlier lies in front of its later siblings. The frame is in the parent's
    // coordinates as left, top, right, bottom, with right and bottom outside. Ids start at 11 and
    // rise, so no two panes of a fixture share one. Tests delete a pane themselves only after
    // removing it from its parent.
    MousePane* AddPane(CView& parent, const char* name, const Rect& frame, uint32_t options = 0)
    {
        auto* pane = new MousePane(name, frame, options, 0, ++ids_);
        parent.AppendSubview(pane);
        return pane;
    }

    // The time is taken when the event is built, so a test must advance the clock before asking
    // for the event. The point is in the root's coordinates, and the dispatch turns it into those
    // of the view it reaches.
    CMouseEvent Event(int32_t x, int32_t y, int button, bool down) const
    {
        return CMouseEvent({x, y}, CModifierKeys{}, Tarvik::GetTickSeconds(), ButtonID(button),
                           Tarvik::RegisteredNameID(down ? "Tarvik/Message/MouseDown" : "Tarvik/Message/MouseUp"));
    }

    // As the window hands a button to its root view: the port focused on the root and
    // clipped to its draw region, reset afterwards.
    void Button(int32_t x, int32_t y, bool down, int button = 0)
    {
        const CMouseEvent e = Event(x, y, button, down);
        root->FocusPort();
        root->ClipPortToDrawRegion();
        if (down)
            root->DispatchMouseDown(e);
        else
            root->DispatchMouseUp(e);
        root->CWindowPort::Reset();
    }

    // Press and release come at the same clock time, so two calls in a row at one spot are a
    // double click with a gap of zero.
    void Click(int32_t x, int32_t y, int button = 0)
    {
        Button(x, y, true, button);
        Button(x, y, false, button);
    }

    // Tests step the time by exact milliseconds, which makes it possible to check a gap of just
    // the double-click time and one millisecond more.
    kvtest::StepClock clock;
    MouseRoot* root = nullptr;
    std::vector<std::string> log;

private:
    kvtest::ui::HWND window_ = nullptr;
    uint32_t ids_ = 10;
};

// ---- hit testing and routing ----

using ViewMouse = ViewMouseFixture;

TEST_F(ViewMouse, IgnoringSubviewSkippedByClicksButStillHit)
{
    // a lies in front of b and ignores the mouse.
    MousePane* a = AddPane(*root, "a", {20, 20, 60, 50}, Tarvik::kView_IgnoreMouseEvents);
    MousePane* b = AddPane(*root, "b", {40, 30, 100, 70});
    // This pane covers the whole root, so a hit test that looked at invisible views would return
    // it for the points where root is expected.
    MousePane* hidden = AddPane(*root, "h", {0, 0, 120, 80}, Tarvik::kView_Invisible);
    const struct {
        Point point;
        CView* expect;
    } hits[] = {{{45, 35}, a}, {{25, 25}, a}, {{80, 60}, b}, {{5, 5}, root}, {{110, 75}, root}};
    // At (45, 35) both a and b contain the point and a wins, being in front, although it ignores
    // the mouse. At (110, 75) b's right edge of 100 has been passed, so the root is left.
    for (const auto& h : hits)
        EXPECT_EQ(root->HitTest(h.point), h.expect) << At(h.point.x, h.point.y);
    (void)hidden;

    // Where a and b overlap, b takes the click, in its own coordinates, with a's area
    // out of its clip.
    Button(45, 35, true);
    ASSERT_EQ(log, std::vector<std::string>{"b.downPrimary" + At(45 - 40, 35 - 30)});
    // The click point itself is outside the clip here: b gets the event, but a still covers that
    // pixel and b must not draw there. The point (70, 55) lies past a's right edge of 60 and stays
    // drawable.
    EXPECT_FALSE(b->clipAtDown.Contains(Point{45 - 40, 35 - 30}));
    EXPECT_TRUE(b->clipAtDown.Contains(Point{70 - 40, 55 - 30}));
    EXPECT_FALSE(b->clipAtDown.Contains(Point{100 - 40, 55 - 30}));  // right edge is outside b
    Button(45, 35, false);
    log.clear();

    // Over a alone the root handles the click; neither a's area nor b's stays in its clip.
    Button(25, 25, true);
    ASSERT_EQ(log, std::vector<std::string>{"root.downPrimary" + At(25, 25)});
    EXPECT_FALSE(root->clipAtDown.Contains(Point{25, 25}));
    EXPECT_FALSE(root->clipAtDown.Contains(Point{80, 60}));
    // The invisible pane covers this point too, so finding it in the clip shows that hidden
    // subviews take no area away from their parent.
    EXPECT_TRUE(root->clipAtDown.Contains(Point{10, 10}));
    EXPECT_TRUE(root->clipAtDown.Contains(Point{110, 75}));
}

// The finder is a plain function pointer and cannot carry state, so the root it returns is handed
// over through this global.
MouseRoot* g_rootUnderScreen = nullptr;

// The point is ignored on purpose: the root is returned even for points beside it. The null
// results expected for such points must then come from the bounds check in ViewAtScreenPoint.
Tarvik::CContext* RootUnderScreen(const Point& /*screen*/)
{
    return g_rootUnderScreen;
}

TEST_F(ViewMouse, ViewAtScreenPointWithinTheWindowOnly)
{
    // The window's client area lies at (200, 100) on the screen, 120 x 80.
    MousePane* outer = AddPane(*root, "outer", {10, 10, 90, 70});
    MousePane* inner = AddPane(*outer, "inner", {20, 20, 60, 50}, Tarvik::kView_IgnoreMouseEvents);
    EXPECT_EQ(CView::ViewAtScreenPoint({235, 135}), nullptr);  // no window layer yet
    g_rootUnderScreen = root;
    CView::SetRootViewFinder(&RootUnderScreen);
    const struct {
        Point screen;
        CView* expect;
    } cases[] = {
        {{200 + 35, 100 + 35}, inner}, {{200 + 15, 100 + 12}, outer},    {{200, 100}, root},
        {{200 + 119, 100 + 79}, root}, {{200 + 120, 100 + 10}, nullptr}, {{200 + 10, 100 + 80}, nullptr},
        {{199, 130}, nullptr},
    };
    // The first case goes from screen (235, 135) to root (35, 35) and outer (25, 25), which lies
    // in inner's frame. The pixel at (319, 179) is the last one inside; x = 320, y = 180 and x =
    // 199 each miss by one. An ignoring view is still found, as in the plain hit test.
    for (const auto& c : cases)
        EXPECT_EQ(CView::ViewAtScreenPoint(c.screen), c.expect) << At(c.screen.x, c.screen.y);
    g_rootUnderScreen = nullptr;
    // The finder is still installed but now answers null, which has to be handled like having no
    // finder.
    EXPECT_EQ(CView::ViewAtScreenPoint({235, 135}), nullptr);
    // The finder is shared by all views and would otherwise outlive this test.
    CView::SetRootViewFinder(nullptr);
}

TEST_F(ViewMouse, MovesReachTheDeepestViewAndChangeTheViewUnderTheMouse)
{
    MousePane* outer = AddPane(*root, "outer", {10, 10, 90, 70});
    MousePane* inner = AddPane(*outer, "inner", {20, 20, 60, 50});
    // The strip covers y 0 to 10 of outer, which is y 10 to 20 of the root.
    AddPane(*outer, "deaf", {0, 0, 80, 10}, Tarvik::kView_IgnoreMouseEvents);
    // The tip lives on the stack, so it must not remain the current one past the end of the test.
    // The change of view below clears it.
    CTip tip(root, "old", CTip::kToolTip);
    Tarvik::SetCurrentTip(&tip);

    root->DispatchMouseMoved(CMouseLocation(35, 35, CModifierKeys{}, 1.0));
    EXPECT_EQ(CView::GetMouseOverView(), inner);
    const std::string in = At(35 - 10 - 20, 35 - 10 - 20);
    // The point (35, 35) is (25, 25) in outer and (5, 5) in inner. No view has a tip, so the help
    // and tip requests climb to the root, each view getting the point in its own coordinates. The
    // other hooks stay with the deepest view.
    EXPECT_EQ(log, (std::vector<std::string>{"inner.entered" + in, "inner.cursor", "inner.help" + in,
                                             "outer.help" + At(25, 25), "root.help" + At(35, 35), "inner.tip" + in,
                                             "outer.tip" + At(25, 25), "root.tip" + At(35, 35), "inner.within" + in}));
    EXPECT_EQ(Tarvik::GetCurrentTip(), nullptr);  // cleared on the change of view

    // A move within the same view keeps it; a move over the deaf strip goes to outer.
    log.clear();
    root->DispatchMouseMoved(CMouseLocation(36, 35, CModifierKeys{}, 1.1));
    // No "inner.entered" line comes first here, which is how the log shows that the view under the
    // mouse was kept.
    EXPECT_EQ(log.front(), "inner.cursor");
    log.clear();
    // The point is (5, 2) in outer, inside the deaf strip. Moves pass over an ignoring view,
    // unlike HitTest, which would return it. The exit has to be logged before the enter.
    root->DispatchMouseMoved(CMouseLocation(15, 12, CModifierKeys{}, 1.2));
    EXPECT_EQ(CView::GetMouseOverView(), outer);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "inner.exited");
    EXPECT_EQ(log[1], "outer.entered" + At(5, 2));

    log.clear();
    CView::ClearMouseOver();
    EXPECT_EQ(log, std::vector<std::string>{"outer.exited"});
    EXPECT_EQ(CView::GetMouseOverView(), nullptr);
    log.clear();
    // With no view under the mouse left, a second call has nobody to tell and must not repeat the
    // exit.
    CView::ClearMouseOver();
    EXPECT_TRUE(log.empty());
}

TEST_F(ViewMouse, EachButtonReachesItsOwnOperations)
{
    AddPane(*root, "p", {0, 0, 50, 50});
    const char* const names[] = {"Primary", "Context", "Tertiary", "Backward", "Forward"};
    for (int button = 0; button < 5; ++button) {
        log.clear();
        // Moves well past the double-click time, so that each button starts with a first click.
        clock.Advance(10000);
        Click(7, 8, button);
        Click(7, 8, button);
        const std::string n = names[button];
        // The second press reports the count before its own down hook. The down still arrives
        // because multiAnswer is false.
        EXPECT_EQ(log, (std::vector<std::string>{"p.down" + n + At(7, 8), "p.up" + n + At(7, 8), "p.multi" + n + " 2",
                                                 "p.down" + n + At(7, 8), "p.up" + n + At(7, 8)}))
            << n;
    }
    // An id that names no button gets nothing.
    log.clear();
    // The event is valid except for its button id, so an empty log can be put down to the id
    // alone.
    CMouseEvent odd = Event(7, 8, 0, true);
    odd.button = Tarvik::RegisteredNameID("Tarvik/MouseButton/Sixth");
    root->DispatchMouseDown(odd);
    EXPECT_TRUE(log.empty());
}

TEST_F(ViewMouse, ViewsShowTheSharedArrow)
{
    auto* plain = new kvtest::ChildPane({0, 0, 50, 50}, 0, 0, 77);
    root->AppendSubview(plain);
    // Clearing the cursor first makes sure that the arrow found afterwards was set by the move and
    // not left from before.
    kvtest::ui::SetCursor(nullptr);
    root->DispatchMouseMoved(CMouseLocation(5, 5, CModifierKeys{}, 0));
    EXPECT_EQ(CView::GetMouseOverView(), plain);
    EXPECT_EQ(kvtest::ui::GetCursor(), Tarvik::GetArrowCursor().GetHandle());
    // The alternate cursor is an application resource, which this system lacks.
    kvtest::ui::SetCursor(nullptr);
    // Failing to load the resource must neither throw nor leave the pointer without a cursor.
    EXPECT_NO_THROW(plain->SetAltCursor());
    EXPECT_NE(kvtest::ui::GetCursor(), nullptr);
}

TEST_F(ViewMouse, WaitMouseDistanceRunsAMouseWait)
{
    MousePane* p = AddPane(*root, "p", {0, 0, 50, 50});
    const CMouseEvent press = Event(10, 10, 0, true);
    EXPECT_TRUE(p->WaitMouseDistance(press, {0, 4}));   // no distance on one axis: at once
    EXPECT_FALSE(p->WaitMouseDistance(press, {4, 4}));  // no button is held: released first
}

// ---- click counting ----

TEST_F(ViewMouse, SecondClickCountsWithinThreePixelsAndTheDoubleClickTime)
{
    MousePane* p = AddPane(*root, "p", {10, 10, 110, 70});
    const uint64_t interval = kvtest::ui::GetDoubleClickTime();
    // Guards the interval - 1 case below: the type is unsigned, and zero would wrap around to a
    // huge gap.
    ASSERT_GT(interval, 1u);
    const struct {
        int32_t dx, dy;
        uint64_t gap;
        int button;
    } cases[] = {
        {2, 0, 0, 0},  {0, 2, 0, 0},  {-2, -2, 10, 0},         {2, -2, interval, 0},    {3, 0, 0, 0},
        {0, -3, 0, 0}, {-3, 2, 0, 0}, {0, 0, interval + 1, 0}, {1, 1, interval - 1, 0}, {0, 0, 0, 1},
        {-2, 0, 0, 1},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh first click. The reset drops the count of the previous case and
        // the long step puts its time out of reach.
        CView::ResetClickTracking();
        clock.Advance(10000);
        Click(50, 40, 0);
        clock.Advance(c.gap);
        log.clear();
        Button(50 + c.dx, 40 + c.dy, true, c.button);
        const bool counted = std::abs(c.dx) < 3 && std::abs(c.dy) < 3 && c.gap <= interval && c.button == 0;
        // The pane starts at (10, 10), so a press at root (52, 40) is logged as 42,30.
        const std::string at = At(50 + c.dx - 10, 40 + c.dy - 10);
        const std::vector<std::string> expected =
            counted ? std::vector<std::string>{"p.multiPrimary 2", "p.downPrimary" + at}
                    : std::vector<std::string>{std::string("p.down") + (c.button == 0 ? "Primary" : "Context") + at};
        EXPECT_EQ(log, expected) << c.dx << "," << c.dy << " after " << c.gap << " ms, button " << c.button;
        // The release keeps presses and releases paired before the next case begins.
        Button(50 + c.dx, 40 + c.dy, false, c.button);
    }
    (void)p;
}

TEST_F(ViewMouse, ThirdClickCountsFromTheSecond)
{
    // Each counted click moves the reference point: three clicks two pixels apart each
    // make a triple click although the first and the last lie four apart.
    AddPane(*root, "p", {0, 0, 100, 60});
    Click(20, 20);
    Click(22, 20);
    log.clear();
    Button(24, 20, true);
    // The third press is 2 pixels from the second but 4 from the first. Measured from the first
    // click it would exceed the limit and no multi-click line would appear.
    EXPECT_EQ(log, (std::vector<std::string>{"p.multiPrimary 3", "p.downPrimary" + At(24, 20)}));
}

TEST_F(ViewMouse, MultiClickOnMouseUpReportsAtTheSecondUp)
{
    for (const bool answer : {false, true}) {
        CView::ResetClickTracking();
        // The pane is made anew on each pass and removed at the end, so the pane from the first
        // pass does not lie in front and take the clicks of the second.
        MousePane* p = AddPane(*root, "p", {0, 0, 100, 60}, Tarvik::kView_MultiOnMouseUp);
        p->multiAnswer = answer;
        log.clear();
        clock.Advance(10000);
        Button(30, 30, true);
        clock.Advance(100);
        Button(30, 30, false);
        clock.Advance(100);
        Button(31, 30, true);
        clock.Advance(100);
        Button(31, 30, false);
        std::vector<std::string> expected{"p.downPrimary" + At(30, 30), "p.upPrimary" + At(30, 30),
                                          "p.downPrimary" + At(31, 30), "p.multiPrimary 2"};
        // An answer of true means the multi-click used up the release, and the ordinary up hook is
        // left out. With false both are called, the count first.
        if (!answer)
            expected.push_back("p.upPrimary" + At(31, 30));
        EXPECT_EQ(log, expected) << "multi-click answer " << answer;

        // The third click is counted at its up as well.
        log.clear();
        clock.Advance(100);
        Click(31, 31);
        // Entry 0 is the press, which reports no count in this mode. The multi-click line
        // therefore comes second for both answers.
        EXPECT_EQ(log[1], "p.multiPrimary 3") << "multi-click answer " << answer;
        root->RemoveSubview(p);
        delete p;
    }
}

TEST_F(ViewMouse, CountingOnMouseUpMeasuresFromTheLastCountedUp)
{
    // Each step is within the double-click time of the last counted click, not of the
    // first: the mouse-up grace carries the first up, and each further up moves the mark.
    const uint64_t interval = kvtest::ui::GetDoubleClickTime();
    // With an interval of 500 ms the presses and releases fall at 0, 250, 300 and 425 ms, and the
    // third click at 675. That is more than 500 after the first press but 250 after the last
    // counted release, so it still counts.
    const uint64_t step = interval / 2;
    AddPane(*root, "p", {0, 0, 100, 60}, Tarvik::kView_MultiOnMouseUp);
    Button(30, 30, true);
    clock.Advance(step);
    Button(30, 30, false);
    clock.Advance(step / 5);
    Button(30, 30, true);
    clock.Advance(step / 2);
    Button(30, 30, false);  // the double click
    clock.Advance(step);
    // Makes sure that the test proves something: if the total were within the interval, counting
    // from the first click would give the same result.
    ASSERT_GT(step + step / 5 + step / 2 + step, interval);
    log.clear();
    Click(30, 30);
    EXPECT_EQ(log,
              (std::vector<std::string>{"p.downPrimary" + At(30, 30), "p.multiPrimary 3", "p.upPrimary" + At(30, 30)}));
}

TEST_F(ViewMouse, ResetClickCountRestartsTheSequence)
{
    // Counting on mouse down the next click is a second one again; counting on mouse up
    // the sequence is forgotten.
    MousePane* down = AddPane(*root, "d", {0, 0, 50, 60});
    MousePane* up = AddPane(*root, "u", {50, 0, 100, 60}, Tarvik::kView_MultiOnMouseUp);
    Click(10, 10);
    Click(10, 10);
    down->ResetClickCount();
    log.clear();
    Button(10, 10, true);
    // Without the reset this third quick press would report 3.
    EXPECT_EQ(log.front(), "d.multiPrimary 2");
    Button(10, 10, false);

    // Keeps the clicks on the other pane apart from those just made.
    clock.Advance(10000);
    Click(60, 10);
    Click(60, 10);
    up->ResetClickCount();
    log.clear();
    Click(60, 10);
    Click(60, 10);
    // The pane starts at x = 50, so root x = 60 is logged as 10. The first click after the reset
    // shows no count at all, and the second reports 2, where an unbroken sequence would have
    // reached 3 and 4.
    EXPECT_EQ(log,
              (std::vector<std::string>{"u.downPrimary" + At(10, 10), "u.upPrimary" + At(10, 10),
                                        "u.downPrimary" + At(10, 10), "u.multiPrimary 2", "u.upPrimary" + At(10, 10)}));
}

// ---- focus on click ----

TEST_F(ViewMouse, FocusOnClickAndRefusedSurrenders)
{
    const uint32_t tab = Tarvik::kView_TabStop;
    const uint32_t noFocus = Tarvik::kView_NoFocusOnClick;
    const uint32_t suppress = Tarvik::kView_SupressSurrenders;
    // The target is asked to resign before the press is delivered. If it refuses and the surrender
    // is not forced, the click is withheld altogether, even from a view that would not have become
    // the target. With kView_NoFocusOnClick a forced surrender lets the click through but leaves
    // the target where it was.
    const struct {
        uint32_t options;
        bool targetRefuses;
        bool clickArrives;
        bool clickedBecomesTarget;
    } cases[] = {
        {tab, false, true, true},
        {tab, true, false, false},
        {tab | suppress, true, true, true},  // the surrender is forced
        {noFocus | tab, false, true, false},
        {noFocus | tab, true, false, false},
        {noFocus | suppress, true, true, false},
        {0, true, false, false},  // a view that takes no target still asks the target
        {0, false, true, false},
    };
    for (const auto& c : cases) {
        MousePane* focused = AddPane(*root, "t", {0, 0, 40, 40}, tab);
        MousePane* clicked = AddPane(*root, "c", {50, 0, 100, 40}, c.options);
        ASSERT_TRUE(focused->MakeTarget(false));
        // Set after MakeTarget, so that the refusal concerns just the click under test.
        focused->refusesResign = c.targetRefuses;
        log.clear();
        clock.Advance(10000);
        Button(60, 10, true);
        // A withheld click leaves the log empty, and back() on an empty vector is undefined, so
        // emptiness is tested first.
        const bool arrived = !log.empty() && log.back() == "c.downPrimary" + At(10, 10);
        EXPECT_EQ(arrived, c.clickArrives) << c.options << " refuses " << c.targetRefuses;
        EXPECT_EQ(clicked->IsTarget(), c.clickedBecomesTarget) << c.options << " refuses " << c.targetRefuses;
        EXPECT_EQ(focused->IsTarget(), !c.clickedBecomesTarget) << c.options << " refuses " << c.targetRefuses;
        Button(60, 10, false);
        // The refusal is lifted before the views are removed, since the target has to leave this
        // pane before it is deleted.
        focused->refusesResign = false;
        root->RemoveSubview(clicked);
        root->RemoveSubview(focused);
        EXPECT_EQ(root->GetTargetChild(), nullptr);  // both are about to go
        delete clicked;
        delete focused;
    }
}

// ---- the wheel ----

TEST_F(ViewMouse, WheelClimbsUntilAViewTakesIt)
{
    MousePane* outer = AddPane(*root, "outer", {0, 0, 100, 60});
    MousePane* inner = AddPane(*outer, "inner", {10, 10, 50, 50});
    CModifierKeys shift;
    shift.SetShift(true);
    outer->wheelAnswer = true;
    // The call starts at inner directly, without hit testing. Shift is the bit value 8 in the log.
    // Since outer answers true, the root is not asked and leaves no line.
    EXPECT_TRUE(inner->HandleMouseWheel(-3, 1, shift));
    EXPECT_EQ(log, (std::vector<std::string>{"inner.wheel -3 1 8", "outer.wheel -3 1 8"}));
    outer->wheelAnswer = false;
    log.clear();
    EXPECT_FALSE(inner->HandleMouseWheel(1, 2, CModifierKeys{}));
    // Nobody takes it: every view up to the root was asked once.
    EXPECT_EQ(log, (std::vector<std::string>{"inner.wheel 1 2 0", "outer.wheel 1 2 0", "root.wheel 1 2 0"}));
}

// ---- Tab navigation ----

// Panes continue a failed search in their parent; the root view wraps around.
class TabPane : public MousePane {
public:
    using MousePane::MousePane;
    // The order walked is a pane, then its subviews, then its next sibling. The subview the search
    // came from is passed as from, and a null from means it did not come from below. Root views
    // and disabled panes leave the search to the base class.
    CView* FindTabTarget(CView* from, bool forward) override
    {
        CView* parent = GetParent();
        if (parent == nullptr || !CMessenger::IsEnabled())
            return MousePane::FindTabTarget(from, forward);
        const uint32_t count = CountSubviews();
        // The index is used only when from is set: forward starts at 0 for a null from, and the
        // backward branch is skipped.
        const uint32_t at = IndexOfSubview(from);
        if (forward) {
            // The pane does not offer itself here, because in forward order it comes before its
            // own subviews.
            for (uint32_t i = from == nullptr ? 0 : at + 1; i < count; ++i)
                if (CView* found = GetSubview(i)->FindFirstTabStop())
                    return found;
        } else if (from != nullptr) {
            // The index is unsigned, so it is tested before it is lowered: with at = 2 the loop
            // visits 1 and 0, and with at = 0 it does not run.
            for (uint32_t i = at; i-- > 0;)
                if (CView* found = GetSubview(i)->FindLastTabStop())
                    return found;
            // Going backward a pane follows its subviews, so it is offered after them. With a null
            // from this is skipped, or the pane would be found as its own predecessor.
            if (CanTakeTabFocus())
                return this;
        }
        // The parent continues from this pane. Going forward from c2 in the test below, group has
        // nothing left and the root goes on after group, passes the disabled pane and finds p4.
        return parent->FindTabTarget(this, forward);
    }
};

using ViewKeys = ViewMouseFixture;

TEST_F(ViewKeys, TabAndShiftTabWrapThroughTheTabStops)
{
    const uint32_t tab = Tarvik::kView_TabStop;
    std::vector<TabPane*> panes;
    // The frames are all alike because the tab order follows the order of appending, not the
    // position.
    auto add = [&](CView& parent, const char* name, uint32_t options) {
        auto* pane = new TabPane(name, Rect{0, 0, 10, 10}, options, 0, uint32_t(100 + panes.size()));
        parent.AppendSubview(pane);
        panes.push_back(pane);
        return pane;
    };
    TabPane* p1 = add(*root, "p1", tab);
    TabPane* group = add(*root, "group", Tarvik::kView_Target);
    TabPane* c1 = add(*group, "c1", tab);
    TabPane* c2 = add(*group, "c2", tab);
    TabPane* off = add(*root, "off", tab | Tarvik::kView_Disabled);
    TabPane* p4 = add(*root, "p4", tab);
    add(*root, "plain", 0);
    (void)off;
    root->Activate();
    ASSERT_TRUE(p1->MakeTarget(false));

    // The key goes to whichever view is the target at that moment, so repeated presses walk the
    // ring. A missing target counts as not handled.
    auto press = [&](uint32_t modifiers) {
        auto* target = dynamic_cast<CView*>(Tarvik::CMessenger::GetCurrentTargetVariable());
        Tarvik::CKeyboardMessage key(0x100, 9, 1, false);
        key.modifiers.bits = modifiers;
        return target != nullptr && target->DispatchKey(key);
    };
    auto target = [] { return Tarvik::CMessenger::GetCurrentTargetVariable(); };
    // Starts from p1. The group takes the target but is no tab stop, so the walk enters its
    // children directly. The step from p4 to p1 is the wrap in the root.
    const std::vector<CView*> forward{c1, c2, p4, p1, c1};
    for (CView* next : forward) {
        EXPECT_TRUE(press(0));
        // Both sides are brought to the same base pointer type, so that one object compares equal
        // to itself whichever base it was reached through.
        EXPECT_EQ(target(), static_cast<Tarvik::CMessenger*>(next)) << dynamic_cast<TabPane*>(next)->Name();
    }
    // Starts at c1, where the forward walk ended, and finishes on p1. The checks below rely on p1
    // being the target.
    const std::vector<CView*> backward{p1, p4, c2, c1, p1};
    for (CView* next : backward) {
        EXPECT_TRUE(press(CModifierKeys::kShift));
        EXPECT_EQ(target(), static_cast<Tarvik::CMessenger*>(next)) << dynamic_cast<TabPane*>(next)->Name();
    }
    // With command, option or control held no view takes the key.
    const uint32_t blocking[] = {CModifierKeys::kControl, CModifierKeys::kOption, CModifierKeys::kCommand,
                                 CModifierKeys::kControl | CModifierKeys::kShift};
    for (uint32_t held : blocking) {
        EXPECT_FALSE(press(held)) << held;
        EXPECT_EQ(target(), static_cast<Tarvik::CMessenger*>(p1)) << held;
    }
    // Another key, a key-up, and a view without tab navigation leave it alone too.
    Tarvik::CKeyboardMessage letter(0x100, 'A', 1, false);
    letter.modifiers.bits = 0;
    EXPECT_FALSE(p1->DispatchKey(letter));
    Tarvik::CKeyboardMessage release(0x101, 9, 1, false);
    release.modifiers.bits = 0;
    EXPECT_FALSE(p1->DispatchKey(release));
    // Navigation is switched off at both the target and the root, and the Tab press must then move
    // nothing and report that it was not handled.
    p1->SetNoTabNavigate(true);
    root->SetNoTabNavigate(true);
    EXPECT_FALSE(press(0));
    EXPECT_EQ(target(), static_cast<Tarvik::CMessenger*>(p1));
}

TEST_F(ViewKeys, FocusNextTargetAnswersWhetherAStopWasFound)
{
    MousePane* only = AddPane(*root, "only", {0, 0, 10, 10}, Tarvik::kView_TabStop);
    root->Activate();
    EXPECT_EQ(root->FindFirstTarget(), only);
    EXPECT_EQ(root->FindLastTabStop(), only);
    // There is no target yet, so even a backward step has to find the single stop.
    EXPECT_TRUE(root->FocusNextTarget(false));
    EXPECT_TRUE(only->IsTarget());
    // A root view that is a tab stop itself comes between the last stop and the first.
    root->SetTargetOptions(true, true, true);
    EXPECT_EQ(root->FindTabTarget(only, false), root);
    EXPECT_EQ(root->FindTabTarget(only, true), root);
    EXPECT_EQ(root->FindTabTarget(nullptr, true), only);  // the subviews come first
    root->SetTargetOptions(true, false, false);
    // The root is no longer a stop and the only pane is disabled, so the search comes back empty
    // and the answer is false.
    only->Disable();
    EXPECT_EQ(root->FindFirstTabStop(), nullptr);
    EXPECT_FALSE(root->FocusNextTarget(true));
}

// ---- tips ----

using ViewTips = ViewMouseFixture;

TEST_F(ViewTips, FindTipPrefersTheKindElseTheOldestFallback)
{
    MousePane* v = AddPane(*root, "v", {0, 0, 10, 10});
    // Added oldest first; the list keeps the newest at its head.
    v->SetTip("any-1", CTip::kToolTip);
    v->SetTipForRect("any-2", {1, 1, 5, 5}, CTip::kToolTip);
    v->SetTip("enabled", CTip::kEnabledToolTip);
    v->SetTip("help", CTip::kHelpText);
    const struct {
        int32_t kind, fallback;
        const char* expect;
    } cases[] = {
        {CTip::kEnabledToolTip, CTip::kToolTip, "enabled"},
        {CTip::kDisabledToolTip, CTip::kToolTip, "any-1"},
        {CTip::kToolTip, CTip::kHelpText, "any-2"},
        {CTip::kEnabledHelpText, CTip::kHelpText, "help"},
        {CTip::kDisabledHelpText, CTip::kDisabledToolTip, nullptr},
    };
    for (const auto& c : cases) {
        CTip* tip = v->FindTip(c.kind, c.fallback);
        if (c.expect == nullptr) {
            EXPECT_EQ(tip, nullptr) << c.kind;
            continue;
        }
        ASSERT_NE(tip, nullptr) << c.kind;
        EXPECT_TRUE(tip->GetText() == c.expect) << c.kind << " wanted " << c.expect;
    }
    CTip* rectTip = v->FindTip(CTip::kToolTip, CTip::kToolTip);
    EXPECT_FALSE(rectTip->CoversWholeView());
    EXPECT_TRUE(v->FindTip(CTip::kHelpText, -1)->CoversWholeView());
    // A tip that goes away stops being current.
    Tarvik::SetCurrentTip(rectTip);
    // This destroys the tip that rectTip points to, so the pointer must not be used afterwards.
    // The current tip has to be cleared at the same time, or it would dangle.
    v->DeleteTips();
    EXPECT_EQ(Tarvik::GetCurrentTip(), nullptr);
    EXPECT_EQ(v->FindTip(CTip::kToolTip, CTip::kToolTip), nullptr);
}

TEST_F(ViewTips, ShowTipAsksTheParentWhenTheViewHasNoTipForItsState)
{
    enum Owner { kNone, kChild, kParent };
    const struct {
        bool childEnabled;
        int32_t childKind;   // -1: no tip
        int32_t parentKind;  // -1: no tip
        Owner shown;
    } cases[] = {
        {true, CTip::kEnabledToolTip, CTip::kToolTip, kChild},
        {false, CTip::kEnabledToolTip, CTip::kToolTip, kParent},
        {false, CTip::kEnabledToolTip, CTip::kEnabledToolTip, kParent},  // the parent itself is enabled
        {false, CTip::kDisabledToolTip, CTip::kToolTip, kChild},
        {false, CTip::kToolTip, -1, kChild},
        {true, CTip::kDisabledToolTip, CTip::kDisabledToolTip, kNone},
        {true, CTip::kHelpText, -1, kNone},
    };
    for (const auto& c : cases) {
        MousePane* parent = AddPane(*root, "parent", {10, 10, 90, 70});
        MousePane* child = AddPane(*parent, "child", {5, 6, 40, 30});
        if (!c.childEnabled)
            child->Disable();
        if (c.childKind >= 0)
            child->SetTip("child", c.childKind);
        if (c.parentKind >= 0)
            parent->SetTip("parent", c.parentKind);
        // A tip from another view is made current first, so the cases that expect none pass only
        // if the old tip is really replaced by null.
        CTip stale(root, "stale", CTip::kToolTip);
        Tarvik::SetCurrentTip(&stale);
        log.clear();
        child->ShowTip(CMouseLocation(3, 4, CModifierKeys{}, 0));
        CTip* current = Tarvik::GetCurrentTip();
        const CView* owner = current != nullptr ? current->GetView() : nullptr;
        const CView* expected = c.shown == kChild ? child : c.shown == kParent ? parent : nullptr;
        EXPECT_EQ(owner, expected) << c.childEnabled << " " << c.childKind << " " << c.parentKind;
        if (c.shown != kChild) {
            ASSERT_GE(log.size(), 2u);
            // Entry 0 is the child's own line. The point (3, 4) is moved by the child's origin (5,
            // 6), so the parent is asked at (8, 10).
            EXPECT_EQ(log[1], "parent.tip" + At(3 + 5, 4 + 6));
        }
        root->RemoveSubview(parent);
        delete parent;
    }
}

TEST_F(ViewTips, HelpTextUsesItsOwnKinds)
{
    MousePane* parent = AddPane(*root, "parent", {0, 0, 90, 70});
    MousePane* child = AddPane(*parent, "child", {5, 5, 40, 30});
    child->SetTip("tool", CTip::kToolTip);
    parent->SetTip("help", CTip::kHelpText);
    // The child's tool tip must not answer a request for help text in spite of being nearer, so
    // the search goes on to the parent's help tip.
    child->Disable();
    child->ShowHelpText(CMouseLocation(1, 1, CModifierKeys{}, 0));
    ASSERT_NE(Tarvik::GetCurrentHelpTip(), nullptr);
    EXPECT_TRUE(Tarvik::GetCurrentHelpTip()->GetText() == "help");
    // With the help tip gone the child's tool tip is still there, and the null result shows that
    // it does not stand in for help.
    parent->DeleteTips();
    child->ShowHelpText(CMouseLocation(1, 1, CModifierKeys{}, 0));
    EXPECT_EQ(Tarvik::GetCurrentHelpTip(), nullptr);
}

}  // namespace
