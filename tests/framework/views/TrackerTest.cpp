// Mouse tracking over a real headless window, driven by the input driver on a test
// clock: hook order and pairs, cancelling, autoscroll amounts, mouse waits, the zoom
// band and the panner's axis rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/process/CProcess.h"
#include "framework/process/Framework.h"
#include "framework/process/Registries.h"
#include "framework/graphics/CColor.h"
#include "framework/graphics/CInk.h"
#include "framework/views/CContext.h"
#include "framework/views/CPanner.h"
#include "framework/views/CTracker.h"
#include "framework/views/CZoomTracker.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/graphics/GraphicsTestSupport.h"

namespace trackertest {

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using Tarvik::CContext;
using Tarvik::CMouseEvent;
using Tarvik::CMouseWait;
using Tarvik::CRegion;
using Tarvik::CTracker;
using Tarvik::CView;
using Tarvik::Point;
using Tarvik::Rect;

constexpr int32_t kWidth = 120, kHeight = 100;
constexpr Rect kWindowRect{30, 40, 30 + kWidth, 40 + kHeight};
constexpr gdi::COLORREF kContent = gdi::Rgb(0, 128, 255);

// Time moves a tenth of a millisecond per reading, so the script's timer comes due
// while the tracking loop spins. Past the cap the button is let go: a test that would
// spin for ever fails instead.
class ScriptClock : public ui::Clock {
public:
    uint64_t NowMilliseconds() override
    {
        ++reads;
        if (reads > kReadCap && !expired) {
            expired = true;
            ui::test::SetKeyDown(ui::kVkLButton, false);
        }
        tenths += 1;
        return tenths / 10;
    }
    static constexpr uint64_t kReadCap = 20'000'000;
    uint64_t tenths = 50'000'000;
    uint64_t reads = 0;
    bool expired = false;
};

// What the user does, one step per timer message; after the last step the button is
// released.
struct Script {
    std::vector<std::function<void()>> steps;
    size_t next = 0;
    bool released = false;
    void Advance()
    {
        if (next < steps.size()) {
            steps[next++]();
            return;
        }
        if (!released) {
            released = true;
            ui::test::MouseUp(ui::test::Button::kLeft);
        }
    }
};

Script* g_script = nullptr;

// The window does for the tracker what the window layer does: a cancel-mode message
// finishes it. Timer messages play the script.
ui::LRESULT TrackWindowProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    switch (message) {
        case ui::kMsgTimer:
            if (g_script != nullptr)
                g_script->Advance();
            return 0;
        case ui::kMsgCancelMode:
            if (CTracker* tracker = Tarvik::GetViewMouseRecords().activeTracker)
                tracker->Finish();
            return 0;
        case ui::kMsgPaint: {
            gdi::PaintStruct ps;
            gdi::BeginPaint(window, &ps);
            // Cleanup: a status here changes nothing the test checks.
            (void)gdi::EndPaint(window, &ps);
            return 0;
        }
        default: return ui::DefWindowProc(window, message, wParam, lParam);
    }
}

// The root view of the window, scrollable within [0, limit] on the axes it allows; it
// logs the tracking hooks that reach it.
class TrackRoot : public CContext {
public:
    explicit TrackRoot(ui::HWND window) : CContext(nullptr, Rect{0, 0, kWidth, kHeight}, 0, 1), window_(window)
    {
        dc_ = gdi::GetDC(window);
    }
    // Cleanup: a status here changes nothing the test checks.
    ~TrackRoot() override { (void)gdi::ReleaseDC(window_, dc_); }
    Tarvik::HDC GetDC() override { return dc_; }
    ui::HWND GetWindowHandle() override { return window_; }

    bool IsXScrollable() const override { return xScrollable; }
    bool IsYScrollable() const override { return yScrollable; }
    bool IsSmallCoordinates() const override { return !bigCoordinates; }
    void GetScrollOrigin(Point& out) const override { out = scroll; }
    void ConstrainScroll(Point& point) const override
    {
        point.x = std::clamp(point.x, 0, limit.x);
        point.y = std::clamp(point.y, 0, limit.y);
    }
    void ScrollBy(int32_t dx, int32_t dy, bool, bool) override
    {
        scrolls.push_back({dx, dy});
        scroll = {scroll.x + dx, scroll.y + dy};
    }
    void Draw(const CRegion& region) override
    {
        FillRegionWith(region, Tarvik::CInk::CInkFromColor(Tarvik::CColor::FromCOLORREF(kContent), 0));
    }

    void TrackBegin(CTracker* tracker) override
    {
        Log("begin");
        activeAtBegin = Tarvik::GetViewMouseRecords().activeTracker == tracker;
    }
    bool TrackStart(CTracker*) override
    {
        Log("start");
        return !refuseStart;
    }
    bool TrackMove(CTracker*, bool moved, bool modifiersChanged) override
    {
        Log("move(" + std::to_string(moved) + "," + std::to_string(modifiersChanged) + ")");
        capturedInMove = ui::GetCapture() == window_;
        return true;
    }
    void TrackEnd(CTracker*, bool cancelled) override
    {
        Log("end(" + std::to_string(cancelled) + ")");
        capturedAtEnd = ui::GetCapture() != nullptr;
    }
    void TrackFinish(CTracker*) override
    {
        Log("finish");
        capturedAtFinish = ui::GetCapture() != nullptr;
    }

    bool xScrollable = false, yScrollable = false;
    bool bigCoordinates = false;
    Point scroll{0, 0};
    Point limit{1000, 1000};
    std::vector<Point> scrolls;
    bool refuseStart = false;
    std::vector<std::string> log;
    bool activeAtBegin = false, capturedInMove = false, capturedAtEnd = true, capturedAtFinish = true;

private:
    void Log(const std::string& what) { log.push_back(what); }

    ui::HWND window_;
    Tarvik::HDC dc_ = nullptr;
};

class TrackerTest : public testing::Test {
protected:
    void SetUp() override
    {
        Tarvik::InitFramework();
        ui::Msg msg;
        while (ui::PeekMessage(msg, nullptr, 0, 0, ui::kPeekRemove)) {}
        ui::test::ResetInput();
        ui::SetClock(&clock_);
        // A class an earlier test registered answers false; it is there either way.
        (void)ui::RegisterWindowClass("KvTrackWindow", &TrackWindowProc);
        window_ = ui::CreateWindow("KvTrackWindow", nullptr, kWindowRect);
        root_ = new TrackRoot(window_);
        g_script = &script_;
        EXPECT_NE(ui::SetTimer(window_, 1, 10, nullptr), 0u);
    }
    void TearDown() override
    {
        g_script = nullptr;
        // Cleanup: a status here changes nothing the test checks.
        (void)ui::KillTimer(window_, 1);
        delete root_;
        (void)ui::ReleaseCapture();
        (void)ui::DestroyWindow(window_);
        ui::test::ResetInput();
        ui::SetClock(nullptr);
        EXPECT_FALSE(clock_.expired) << "the tracking loop did not end by itself";
    }

    Point Screen(Point local) const
    {
        EXPECT_TRUE(ui::ClientToScreen(window_, local));
        return local;
    }
    // The press that starts the tracking, at a point of the root view.
    CMouseEvent Press(Point local)
    {
        ui::test::SetCursorPos(Screen(local));
        ui::test::SetKeyDown(ui::kVkLButton, true);
        return CMouseEvent(local, Tarvik::CModifierKeys(), Tarvik::GetTickSeconds(), Tarvik::ids::mouseButtonPrimary,
                           Tarvik::ids::messageMouseDown);
    }
    std::function<void()> MoveTo(Point local)
    {
        return [this, local] { ui::test::MouseMove(Screen(local)); };
    }
    std::function<void()> Idle()
    {
        return [] {};
    }
    std::function<void()> Cancel()
    {
        return [this] { ui::SendMessage(window_, ui::kMsgCancelMode, 0, 0); };
    }
    // The window's pixels as 0xRRGGBB, row by row.
    std::vector<uint32_t> WindowPixels()
    {
        GraphicsTestSupport::GraphicsTestSurface surface(kWidth, kHeight);
        gdi::HDC dc = gdi::GetDC(window_);
        // Setup and cleanup; the checks below see their outcome.
        (void)gdi::BitBlt(surface.Dc(), 0, 0, kWidth, kHeight, dc, 0, 0, gdi::kSrcCopy);
        (void)gdi::ReleaseDC(window_, dc);
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                pixels.push_back(surface.Rgb(x, y));
        return pixels;
    }
    // A mouse-down handler finds the port reset and the queue empty; earlier tracks
    // leave the port moved and their last messages waiting.
    void ResetPort()
    {
        ui::Msg msg;
        while (ui::PeekMessage(msg, nullptr, 0, 0, ui::kPeekRemove)) {}
        Tarvik::CSystemPort& port = *root_;
        port.ResetOriginAndClip();
    }
    // Paints the whole root view through its port, as a fresh redraw does.
    void Repaint()
    {
        ResetPort();
        root_->ClipPortToDrawRegion();
        CRegion all(Rect{0, 0, kWidth, kHeight});
        root_->DrawArea(all);
    }

    Tarvik::CProcess process_;
    ScriptClock clock_;
    Script script_;
    ui::HWND window_ = nullptr;
    TrackRoot* root_ = nullptr;
};

TEST_F(TrackerTest, HooksComeInPairsAndMovesOnlyWhenSomethingChanged)
{
    Tarvik::CViewTracker tracker(root_, 0, 0);
    const CMouseEvent press = Press({10, 10});
    // Still, moved 5 right, still, Shift pressed without moving, still.
    script_.steps = {Idle(), MoveTo({15, 10}), Idle(), Idle(), [] { ui::test::KeyDown(ui::kVkShift); }, Idle(), Idle()};
    tracker.TrackPart(press, 7);
    const std::vector<std::string> expected = {"begin", "start", "move(1,0)", "move(0,1)", "end(0)", "finish"};
    EXPECT_EQ(root_->log, expected);
    EXPECT_EQ(tracker.GetPart(), 7u);
    EXPECT_TRUE(root_->activeAtBegin);
    EXPECT_TRUE(root_->capturedInMove);
    EXPECT_FALSE(root_->capturedAtEnd);
    EXPECT_EQ(Tarvik::GetViewMouseRecords().activeTracker, nullptr);
    EXPECT_EQ(ui::GetCapture(), nullptr);
    EXPECT_EQ(tracker.GetFlags() & (CTracker::kTrackRunning | CTracker::kTrackCaptured | CTracker::kTrackBegun |
                                    CTracker::kTrackStarted),
              0u);
    EXPECT_TRUE(script_.released);
}

TEST_F(TrackerTest, ARefusedStartTakesNoCaptureAndSkipsTheEnd)
{
    root_->refuseStart = true;
    Tarvik::CViewTracker tracker(root_, 0, 0);
    script_.steps = {MoveTo({20, 20})};
    tracker.Track(Press({10, 10}));
    const std::vector<std::string> expected = {"begin", "start", "finish"};
    EXPECT_EQ(root_->log, expected);
    EXPECT_FALSE(root_->capturedAtFinish);
    EXPECT_EQ(script_.next, 0u);  // no loop ran
    EXPECT_EQ(tracker.GetFlags() & CTracker::kTrackLive, 0u);
    EXPECT_EQ(Tarvik::GetViewMouseRecords().activeTracker, nullptr);
}

TEST_F(TrackerTest, CancelModeEndsTheTrackingAsCancelled)
{
    Tarvik::CViewTracker tracker(root_, 0, 0);
    script_.steps = {MoveTo({14, 10}), Cancel(), MoveTo({30, 30}), Idle()};
    tracker.Track(Press({10, 10}));
    const std::vector<std::string> expected = {"begin", "start", "move(1,0)", "end(1)", "finish"};
    EXPECT_EQ(root_->log, expected);
    EXPECT_FALSE(root_->capturedAtEnd);
    EXPECT_EQ(script_.next, 2u);  // nothing ran after the cancel
    EXPECT_NE(tracker.GetFlags() & CTracker::kTrackFinished, 0u);
    EXPECT_EQ(Tarvik::GetViewMouseRecords().activeTracker, nullptr);
}

TEST_F(TrackerTest, AutoscrollAmountsFollowTheEdgeDistanceAndTheStep)
{
    // The frame is (0, 0, 120, 100); right and bottom are exclusive.
    const struct {
        bool x, y;
        int32_t step;
        Point mouse;
        Point expected;
    } cases[] = {
        {true, true, 0, {kWidth, 50}, {1, 0}},
        {true, true, 0, {kWidth + 4, 50}, {5, 0}},
        {true, true, 16, {kWidth, 50}, {16, 0}},
        {true, true, 16, {kWidth + 4, 50}, {16, 0}},
        {true, true, 0, {-3, 50}, {-3, 0}},
        {true, true, 16, {-3, 50}, {-16, 0}},
        {true, true, 0, {60, kHeight + 2}, {0, 3}},
        {true, true, 0, {-2, -7}, {-2, -7}},
        {true, false, 0, {kWidth + 4, kHeight + 4}, {5, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mouse " << c.mouse.x << "," << c.mouse.y << " step " << c.step);
        root_->xScrollable = c.x;
        root_->yScrollable = c.y;
        root_->scroll = {100, 100};
        root_->scrolls.clear();
        ResetPort();
        script_ = {};
        CTracker tracker(root_, CTracker::kOptionAutoscrollX | CTracker::kOptionAutoscrollY);
        tracker.SetAutoscrollStep(c.step, c.step);
        EXPECT_EQ((tracker.GetFlags() & CTracker::kTrackAutoscrollY) != 0, c.y);
        EXPECT_TRUE(tracker.WouldAutoscroll(Screen(c.mouse)));
        EXPECT_FALSE(tracker.WouldAutoscroll(Screen({60, 50})));
        script_.steps = {MoveTo(c.mouse)};
        tracker.Track(Press({60, 50}));
        ASSERT_FALSE(root_->scrolls.empty());
        EXPECT_EQ(root_->scrolls[0].x, c.expected.x);
        EXPECT_EQ(root_->scrolls[0].y, c.expected.y);
    }
}

// Records the shifts of its points that a scroll of big coordinates asks for.
class ShiftRecorder : public CTracker {
public:
    using CTracker::CTracker;
    void ShiftTrackPoints(int32_t dx, int32_t dy) override { shifts.push_back({dx, dy}); }
    std::vector<Point> shifts;
};

// Kept inside, the point a scroll leaves outside the view is held at its interior's edge.
// A view of big coordinates keeps its port where it is: the tracker's own points move by the
// scroll instead.
TEST_F(TrackerTest, AutoscrollKeepsThePointInsideAndShiftsThePointsOfBigCoordinates)
{
    const struct {
        const char* what;
        bool keepInside, big;
    } cases[] = {{"kept inside", true, false}, {"left outside", false, false}, {"big coordinates", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        root_->xScrollable = root_->yScrollable = true;
        root_->bigCoordinates = c.big;
        root_->scroll = {100, 100};
        root_->scrolls.clear();
        ResetPort();
        script_ = {};
        ShiftRecorder tracker(root_, CTracker::kOptionAutoscrollX | CTracker::kOptionAutoscrollY |
                                         (c.keepInside ? CTracker::kOptionKeepInside : 0u));
        script_.steps = {MoveTo({kWidth + 4, 50})};
        tracker.Track(Press({60, 50}));
        ASSERT_FALSE(root_->scrolls.empty());
        EXPECT_EQ(root_->scrolls[0].x, 5);
        EXPECT_EQ(root_->scrolls[0].y, 0);
        Rect interior;
        root_->GetInterior(interior);
        const Tarvik::CMouseLocation& at = tracker.GetCurrentLocation();
        if (c.keepInside) {
            EXPECT_EQ(at.x, interior.right - 1);
        } else {
            EXPECT_GE(at.x, interior.right) << "the point stays where the mouse is";
        }
        EXPECT_EQ(at.y, 50);
        if (c.big) {
            // One shift per scroll (the mouse stays out until released), each against it.
            ASSERT_EQ(tracker.shifts.size(), root_->scrolls.size());
            int32_t shifted = 0;
            for (size_t i = 0; i < tracker.shifts.size(); ++i) {
                EXPECT_EQ(tracker.shifts[i].x, -root_->scrolls[i].x) << i;
                EXPECT_EQ(tracker.shifts[i].y, -root_->scrolls[i].y) << i;
                shifted += tracker.shifts[i].x;
            }
            EXPECT_EQ(tracker.GetStartEvent().x, 60 + shifted);
            EXPECT_EQ(tracker.GetStartEvent().y, 50);
        } else {
            EXPECT_TRUE(tracker.shifts.empty());
            EXPECT_EQ(tracker.GetStartEvent().x, 60);
        }
    }
    root_->bigCoordinates = false;
}

TEST_F(TrackerTest, AutoscrollStopsAtTheScrollLimit)
{
    root_->xScrollable = root_->yScrollable = true;
    root_->scroll = {0, 0};
    CTracker tracker(root_, CTracker::kOptionAutoscrollX | CTracker::kOptionAutoscrollY);
    EXPECT_FALSE(tracker.WouldAutoscroll(Screen({-5, -5})));
    script_.steps = {MoveTo({-5, -5}), Idle(), Idle()};
    tracker.Track(Press({60, 50}));
    EXPECT_TRUE(root_->scrolls.empty());

    // Neither axis scrollable: the options leave no autoscroll at all.
    root_->xScrollable = root_->yScrollable = false;
    CTracker fixed(root_, CTracker::kOptionAutoscrollX | CTracker::kOptionAutoscrollY);
    EXPECT_EQ(fixed.GetFlags() & (CTracker::kTrackAutoscroll | CTracker::kTrackAutoscrollX), 0u);
}

TEST_F(TrackerTest, MouseWaitsAnswerWhetherTheMouseWentFarEnoughInTime)
{
    enum class Kind { kDistance, kTime };
    const struct {
        const char* name;
        Kind kind;
        Point distance;
        double seconds;
        std::vector<Point> moves;  // from the press, one per step; then release
        bool cancel;
        bool expected;
        size_t stepsRun;
    } cases[] = {
        {"no distance on one axis", Kind::kDistance, {0, 4}, 0, {{9, 9}}, false, true, 0},
        {"far enough", Kind::kDistance, {4, 4}, 0, {{3, 0}, {4, 0}, {9, 0}}, false, true, 2},
        {"far enough down", Kind::kDistance, {4, 4}, 0, {{0, -3}, {1, -4}, {9, 0}}, false, true, 2},
        {"released first", Kind::kDistance, {4, 4}, 0, {{2, 0}, {3, 3}}, false, false, 2},
        {"cancelled", Kind::kDistance, {4, 4}, 0, {{1, 0}}, true, false, 2},
        {"time passed", Kind::kTime, {0, 0}, 0.05, std::vector<Point>(20, Point{0, 0}), false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_ = {};
        ResetPort();
        for (const Point& m : c.moves)
            script_.steps.push_back(MoveTo({40 + m.x, 30 + m.y}));
        if (c.cancel)
            script_.steps.push_back(Cancel());
        CMouseWait wait(root_);
        const CMouseEvent press = Press({40, 30});
        const double start = press.time;
        const bool answer =
            c.kind == Kind::kTime ? wait.WaitTime(press, c.seconds) : wait.WaitDistance(press, c.distance);
        EXPECT_EQ(answer, c.expected);
        if (c.kind == Kind::kTime) {
            EXPECT_GE(wait.GetCurrentLocation().time - start, c.seconds);
            EXPECT_LT(script_.next, c.moves.size());
        } else {
            EXPECT_EQ(script_.next, c.stepsRun);
        }
        // The wait keeps screen coordinates: the start point is the press on the screen.
        EXPECT_EQ(wait.GetStartEvent().x, Screen({40, 30}).x);
        EXPECT_EQ(ui::GetCapture(), nullptr);
        ui::test::SetKeyDown(ui::kVkLButton, false);
    }
}

// Records each phase change of the band's pattern with its time and the band's top
// edge as it stands in the window then.
class ZoomProbe : public Tarvik::CZoomTracker {
public:
    ZoomProbe(CView* view, std::function<std::vector<uint32_t>()> read)
        : CZoomTracker(view, kOptionWantsTime), read_(std::move(read))
    {
    }
    bool TrackTime(double time) override
    {
        const uint32_t before = GetPhase();
        const bool answer = CZoomTracker::TrackTime(time);
        if (GetPhase() != before)
            changes.push_back({time, GetPhase(), read_()});
        return answer;
    }
    struct Change {
        double time;
        uint32_t phase;
        std::vector<uint32_t> pixels;
    };
    std::vector<Change> changes;

private:
    std::function<std::vector<uint32_t>()> read_;
};

TEST_F(TrackerTest, ZoomBandSpansBothPointsMarchesAndLeavesNoTrace)
{
    Repaint();
    const Rect band{20, 50, 51, 81};
    std::vector<uint32_t> during;
    auto topEdge = [this, band] {
        std::vector<uint32_t> all = WindowPixels();
        return std::vector<uint32_t>(all.begin() + band.top * kWidth + band.left,
                                     all.begin() + band.top * kWidth + band.right);
    };
    ZoomProbe tracker(root_, topEdge);
    script_.steps = {MoveTo({35, 65}), MoveTo({20, 80}), [&] { during = WindowPixels(); }};
    for (int i = 0; i < 60; ++i)
        script_.steps.push_back(Idle());
    tracker.Track(Press({50, 50}));

    Rect got;
    tracker.GetBand(got);
    EXPECT_EQ(got.left, band.left);
    EXPECT_EQ(got.top, band.top);
    EXPECT_EQ(got.right, band.right);
    EXPECT_EQ(got.bottom, band.bottom);

    // While tracking, the band's one-pixel outline covers the content; inside and
    // outside it the content shows.
    ASSERT_EQ(during.size(), size_t(kWidth * kHeight));
    auto at = [&](int32_t x, int32_t y) { return during[size_t(y) * kWidth + x]; };
    const uint32_t content = 0x0080FF;
    for (int32_t x = band.left; x < band.right; ++x) {
        EXPECT_NE(at(x, band.top), content) << x;
        EXPECT_NE(at(x, band.bottom - 1), content) << x;
    }
    for (int32_t y = band.top; y < band.bottom; ++y) {
        EXPECT_NE(at(band.left, y), content) << y;
        EXPECT_NE(at(band.right - 1, y), content) << y;
    }
    EXPECT_EQ(at(band.left + 1, band.top + 1), content);
    EXPECT_EQ(at(35, 65), content);
    EXPECT_EQ(at(band.left - 1, 65), content);
    EXPECT_EQ(at(band.right, 65), content);
    EXPECT_EQ(at(35, band.top - 1), content);
    EXPECT_EQ(at(35, band.bottom), content);

    // At most one phase per 50 ms, through all eight and round again; each phase moves
    // the outline's pattern, and eight phases bring it back.
    ASSERT_GE(tracker.changes.size(), 9u);
    for (size_t i = 0; i < tracker.changes.size(); ++i) {
        const auto& c = tracker.changes[i];
        EXPECT_EQ(c.phase, (i + 1) % 8) << i;
        if (i > 0) {
            EXPECT_GE(c.time - tracker.changes[i - 1].time, 0.05 - 1e-9) << i;
            EXPECT_NE(c.pixels, tracker.changes[i - 1].pixels) << i;
        }
        if (i >= 8) {
            EXPECT_EQ(c.pixels, tracker.changes[i - 8].pixels) << i;
        }
    }

    // After the end the window equals a fresh redraw: no band left.
    const std::vector<uint32_t> after = WindowPixels();
    Repaint();
    EXPECT_EQ(after, WindowPixels());
    EXPECT_EQ(after, std::vector<uint32_t>(size_t(kWidth * kHeight), content));
}

class PanProbe : public Tarvik::CPanner {
public:
    using CPanner::CPanner;
    bool DidPan() override
    {
        ++pans;
        return CPanner::DidPan();
    }
    int pans = 0;
};

TEST_F(TrackerTest, PannerFollowsTheMouseOnTheAxesItMay)
{
    constexpr uint32_t kBoth = Tarvik::CPanner::kPanHorizontal | Tarvik::CPanner::kPanVertical;
    const struct {
        uint32_t axes;
        std::vector<uint32_t> keys;
        Point move;
        Point expected;  // the content follows the mouse: the scroll goes the other way
    } cases[] = {
        {kBoth, {}, {10, 3}, {-10, -3}},
        {kBoth, {ui::kVkShift}, {10, 3}, {-10, 0}},
        {kBoth, {ui::kVkShift}, {3, 10}, {0, -10}},
        {kBoth, {ui::kVkShift}, {5, -5}, {0, 5}},
        {kBoth, {ui::kVkShift, ui::kVkMenu}, {3, 10}, {-3, 0}},
        {kBoth, {ui::kVkShift, ui::kVkControl}, {10, 3}, {0, -3}},
        {Tarvik::CPanner::kPanHorizontal, {ui::kVkShift}, {3, 10}, {-3, 0}},
        {Tarvik::CPanner::kPanVertical, {}, {10, 3}, {0, -3}},
        {0, {ui::kVkShift}, {10, 3}, {-10, -3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "axes " << c.axes << " keys " << c.keys.size() << " move " << c.move.x << ","
                                        << c.move.y);
        ui::test::ResetInput();
        root_->xScrollable = root_->yScrollable = true;
        root_->scroll = {50, 50};
        root_->limit = {100, 100};
        root_->scrolls.clear();
        ResetPort();
        script_ = {};
        for (uint32_t key : c.keys)
            script_.steps.push_back([key] { ui::test::KeyDown(key); });
        script_.steps.push_back(MoveTo({40 + c.move.x, 30 + c.move.y}));
        script_.steps.push_back(Idle());
        PanProbe panner(root_, c.axes);
        panner.Track(Press({40, 30}));
        EXPECT_EQ(root_->scroll.x, 50 + c.expected.x);
        EXPECT_EQ(root_->scroll.y, 50 + c.expected.y);
        EXPECT_EQ(panner.pans, 1);
        EXPECT_EQ(root_->scrolls.size(), 1u);
    }
}

TEST_F(TrackerTest, PannerStopsAtTheScrollLimit)
{
    root_->xScrollable = root_->yScrollable = true;
    root_->scroll = {10, 50};
    root_->limit = {100, 100};
    PanProbe panner(root_, Tarvik::CPanner::kPanHorizontal);
    script_.steps = {MoveTo({70, 30}), Idle(), MoveTo({90, 30}), Idle()};
    panner.Track(Press({40, 30}));
    ASSERT_EQ(root_->scrolls.size(), 1u);
    EXPECT_EQ(root_->scrolls[0].x, -10);
    EXPECT_EQ(root_->scrolls[0].y, 0);
    EXPECT_EQ(root_->scroll.x, 0);
    EXPECT_EQ(panner.pans, 1);
}

}  // namespace trackertest
