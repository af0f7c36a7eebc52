// A window's geometry over real headless native windows: the size and move
// notifications, the minimum and maximum sizes it gives the system, centring, keeping
// on screen, proportional placement, fitting to the work area, saving the placement,
// and the menu bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "framework/core/CService.h"
#include "framework/process/Framework.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/graphics/CDesktop.h"
#include "framework/graphics/CRegion.h"
#include "framework/graphics/Placement.h"
#include "framework/views/CWindow.h"
#include "framework/views/WindowHooks.h"
#include "platform/ui/Mdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "rtl/Dextrel.h"
#include "tests/framework/kit/WindowHookDoubles.h"
#include "tests/platform/ui/PumpMessages.h"

namespace WindowGeometryTests {

namespace ui = platform::ui;
using Tarvik::CWindow;
using Tarvik::CWindowMessage;
using Tarvik::CWindowState;
using Tarvik::Point;
using Tarvik::Rect;

constexpr int32_t kNoLimit = 0x7FFFFFFF;

// One value message the window sent itself: its id and phase.
using Note = std::pair<uint32_t, uint32_t>;

// A document window placed at a given content rectangle, with the root view's
// minimum and maximum sizes a test chooses, that records its value messages.
class GeometryWindow : public CWindow {
public:
    explicit GeometryWindow(const Rect& content, int32_t style = Tarvik::kWin_Document,
                            uint32_t features = Tarvik::kWin_CanSize, CWindow* owner = nullptr)
        : CWindow(owner, style, features | Tarvik::kWin_OpenHidden,
                  CWindowState(CWindowState::kWinState_Normal, content), 91, false)
    {
    }
    ~GeometryWindow() override { Close(); }

    void GetMinimumSize(Point& out) const override { out = minimum; }
    void GetMaximumSize(Point& out) const override { out = maximum; }
    bool HandleValue(Tarvik::CValueMessage& msg) override
    {
        notes.emplace_back(msg.id, msg.value);
        return true;
    }
    void Draw(const Tarvik::CRegion& /*region*/) override { ++draws; }
    ui::LRESULT DefaultProc(CWindowMessage& msg) override
    {
        defaults.push_back(msg.message);
        return CWindow::DefaultProc(msg);
    }

    // Realised at its saved rectangle, shown, enabled and active.
    void Bring()
    {
        Start();
        Show();
        Enable();
        Activate();
        notes.clear();
        defaults.clear();
    }
    std::vector<uint32_t> Phases(uint32_t id) const
    {
        std::vector<uint32_t> out;
        for (const Note& n : notes)
            if (n.first == id)
                out.push_back(n.second);
        return out;
    }

    Point minimum{0, 0};
    Point maximum{kNoLimit, kNoLimit};
    std::vector<Note> notes;
    std::vector<uint32_t> defaults;
    int draws = 0;
};

// The window system's own rectangles, read without the framework.
Rect NativeFrame(ui::HWND window)
{
    Rect r;
    EXPECT_TRUE(ui::GetWindowRect(window, r));
    return r;
}

Rect NativeContent(ui::HWND window)
{
    Rect r;
    EXPECT_TRUE(ui::GetClientRect(window, r));
    Point origin{0, 0};
    EXPECT_TRUE(ui::ClientToScreen(window, origin));
    return {r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y};
}

Rect NativeOutsets(ui::HWND window)
{
    const Rect f = NativeFrame(window), c = NativeContent(window);
    return {f.left - c.left, f.top - c.top, f.right - c.right, f.bottom - c.bottom};
}

int32_t Width(const Rect& r)
{
    return r.right - r.left;
}
int32_t Height(const Rect& r)
{
    return r.bottom - r.top;
}

void ExpectRect(const Rect& actual, const Rect& expected, const char* what)
{
    EXPECT_EQ(actual.left, expected.left) << what;
    EXPECT_EQ(actual.top, expected.top) << what;
    EXPECT_EQ(actual.right, expected.right) << what;
    EXPECT_EQ(actual.bottom, expected.bottom) << what;
}

void Pump()
{
    kvtest::PumpMessages(kvtest::Keys::AsPosted);
}

// The displays a test sets, read again by the desktop; the defaults come back at
// the end.
class GeometryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Displays are read through the framework's own source.
        Tarvik::InitFramework();
        RefreshDesktop();
    }
    void TearDown() override
    {
        ui::test::ResetMonitors();
        RefreshDesktop();
        RTL_Init(0);
    }
    kvtest::DecliningWindowHooksScope declining_;
    static void SetMonitor(const Rect& monitor, const Rect& work)
    {
        ui::MonitorInfo info;
        info.monitor = monitor;
        info.work = work;
        info.primary = true;
        ui::test::SetMonitors({info});
        RefreshDesktop();
    }
    static void RefreshDesktop()
    {
        if (Tarvik::CDesktop* desktop = Tarvik::CServiceT<Tarvik::CDesktop>::Get(true))
            desktop->Refresh();
    }
};

// ---- notifications ----------------------------------------------------------------

TEST_F(GeometryTest, OneMoveOrResizeSendsBeginStepEndAndChanged)
{
    GeometryWindow window({100, 100, 500, 400});
    window.Bring();
    ui::HWND native = window.GetHandle();
    const Rect f = NativeFrame(native);
    const uint32_t move = Tarvik::ids::messageWindowMove, resize = Tarvik::ids::messageWindowResize;
    const std::vector<uint32_t> once{5, 6, 7, 2};
    const struct {
        const char* what;
        Rect frame;
        std::vector<uint32_t> moves, resizes;
    } cases[] = {
        {"move", {f.left + 30, f.top + 20, f.right + 30, f.bottom + 20}, once, {}},
        {"resize", {f.left + 30, f.top + 20, f.right + 80, f.bottom + 60}, {}, once},
        {"both", {f.left, f.top, f.right, f.bottom}, once, once},
    };
    for (const auto& c : cases) {
        window.notes.clear();
        // The checks below see the outcome; the status adds nothing.
        (void)ui::MoveWindow(native, c.frame.left, c.frame.top, Width(c.frame), Height(c.frame), true);
        EXPECT_EQ(window.Phases(move), c.moves) << c.what;
        EXPECT_EQ(window.Phases(resize), c.resizes) << c.what;
        EXPECT_FALSE(window.IsMoving()) << c.what;
        EXPECT_FALSE(window.IsResizing()) << c.what;
        // The root view follows the client area.
        const Rect content = NativeContent(native);
        EXPECT_EQ(window.FrameWidth(), Width(content)) << c.what;
        EXPECT_EQ(window.FrameHeight(), Height(content)) << c.what;
    }

    // A hidden root view hears nothing.
    window.Hide();
    window.notes.clear();
    // The checks below see the outcome; the status adds nothing.
    (void)ui::MoveWindow(native, f.left + 5, f.top + 5, Width(f) + 5, Height(f), false);
    EXPECT_TRUE(window.notes.empty());
}

TEST_F(GeometryTest, DragSendsBeginOnceAStepEachThenEndAndChanged)
{
    GeometryWindow window({100, 100, 500, 400});
    window.Bring();
    ui::HWND native = window.GetHandle();
    const uint32_t move = Tarvik::ids::messageWindowMove, resize = Tarvik::ids::messageWindowResize;
    constexpr int32_t kSteps = 3;
    const struct {
        const char* what;
        int32_t hit;
        uint32_t grows, stays;
    } cases[] = {
        {"move", ui::kHtCaption, move, resize},
        {"resize", ui::kHtBottomRight, resize, move},
    };
    for (const auto& c : cases) {
        window.notes.clear();
        const Rect before = NativeFrame(native);
        ui::test::DragFrame(native, c.hit, {30, 21}, kSteps);
        Pump();
        std::vector<uint32_t> expected{5};
        expected.insert(expected.end(), kSteps, 6);
        expected.push_back(7);
        expected.push_back(2);
        EXPECT_EQ(window.Phases(c.grows), expected) << c.what;
        EXPECT_TRUE(window.Phases(c.stays).empty()) << c.what;
        EXPECT_FALSE(window.IsMoving()) << c.what;
        EXPECT_FALSE(window.IsResizing()) << c.what;
        EXPECT_EQ(window.GetStateBits() & CWindow::kState_InSizeMove, 0u) << c.what;
        const Rect after = NativeFrame(native);
        EXPECT_EQ(after.right - before.right, 30) << c.what;
        EXPECT_EQ(after.bottom - before.bottom, 21) << c.what;
    }
}

// ---- minimum and maximum sizes ------------------------------------------------------

TEST_F(GeometryTest, TrackingSizesFollowTheRootViewWithinTheSystemsLimits)
{
    const struct {
        const char* what;
        Rect monitor;
        Point maximum;
        // Expected frame extents on a request far beyond every limit, as functions of
        // the monitor and the outsets' extents dx, dy.
        bool systemMaximum;
        int32_t cap;
    } cases[] = {
        // No maximum keeps the system's tracking size: the monitor plus the outsets.
        {"none", {0, 0, 1920, 1080}, {kNoLimit, kNoLimit}, true, 0},
        // A maximum beyond what the system takes is held to 32767.
        {"50000", {0, 0, 40000, 40000}, {50000, 50000}, false, 32767},
        {"small", {0, 0, 1920, 1080}, {300, 200}, false, 0},
    };
    for (const auto& c : cases) {
        SetMonitor(c.monitor, c.monitor);
        GeometryWindow window({100, 100, 250, 200});
        window.maximum = c.maximum;
        window.Bring();
        ui::HWND native = window.GetHandle();
        const Rect o = NativeOutsets(native);
        const int32_t dx = o.right - o.left, dy = o.bottom - o.top;
        // The checks below see the outcome; the status adds nothing.
        (void)ui::MoveWindow(native, 0, 0, 60000, 60000, true);
        const Rect f = NativeFrame(native);
        int32_t w = 0, h = 0;
        if (c.systemMaximum) {
            w = Width(c.monitor) + dx;
            h = Height(c.monitor) + dy;
        } else if (c.cap != 0) {
            w = h = c.cap;
        } else {
            w = c.maximum.x + dx;
            h = c.maximum.y + dy;
        }
        EXPECT_EQ(Width(f), w) << c.what;
        EXPECT_EQ(Height(f), h) << c.what;
        window.Close();
        ui::test::ResetMonitors();
        RefreshDesktop();
    }
}

TEST_F(GeometryTest, MinimumTrackingSizeIsTheMinimumPlusOutsetsAndAtLeastOne)
{
    // A borderless window has no outsets; its minimum of 0 still asks for one pixel.
    GeometryWindow bare({100, 100, 300, 300}, 10, 0);
    bare.Bring();
    ASSERT_EQ(Width(NativeFrame(bare.GetHandle())), Width(NativeContent(bare.GetHandle())));
    ui::MinMaxInfo info;
    info.maxSize = {5000, 5000};
    info.maxTrackSize = {5000, 5000};
    ui::SendMessage(bare.GetHandle(), ui::kMsgGetMinMaxInfo, 0, reinterpret_cast<ui::LPARAM>(&info));
    EXPECT_EQ(info.minTrackSize.x, 1);
    EXPECT_EQ(info.minTrackSize.y, 1);
    // The maximised position is the system's.
    info.maxPosition = {-7, -9};
    ui::SendMessage(bare.GetHandle(), ui::kMsgGetMinMaxInfo, 0, reinterpret_cast<ui::LPARAM>(&info));
    EXPECT_EQ(info.maxPosition.x, -7);
    EXPECT_EQ(info.maxPosition.y, -9);
    EXPECT_TRUE(std::find(bare.defaults.begin(), bare.defaults.end(), ui::kMsgGetMinMaxInfo) != bare.defaults.end());

    // A framed window cannot be made smaller than its minimum content.
    GeometryWindow framed({100, 100, 500, 400});
    framed.minimum = {220, 130};
    framed.Bring();
    ui::HWND native = framed.GetHandle();
    // The checks below see the outcome; the status adds nothing.
    (void)ui::MoveWindow(native, 50, 50, 10, 10, true);
    const Rect content = NativeContent(native);
    EXPECT_EQ(Width(content), 220);
    EXPECT_EQ(Height(content), 130);
}

// ---- placement ------------------------------------------------------------------

TEST_F(GeometryTest, CenterUsesTheWorkAreaNotTheScreen)
{
    // The task bar takes the top 60 pixels.
    const Rect work{0, 60, 1920, 1080};
    SetMonitor({0, 0, 1920, 1080}, work);
    GeometryWindow window({10, 500, 611, 901});
    window.Bring();
    ui::HWND native = window.GetHandle();
    window.Center(1);
    const Rect f = NativeFrame(native);
    const Rect c = NativeContent(native);
    // Each half rounds toward zero.
    EXPECT_EQ(c.left, work.left + Width(work) / 2 - Width(f) / 2);
    EXPECT_EQ(c.top, work.top + Height(work) / 2 - Height(f) / 2);
    EXPECT_EQ(Width(c), 601);
    EXPECT_EQ(Height(c), 401);

    // Other modes leave the window where it is.
    window.Center(3);
    ExpectRect(NativeContent(native), c, "mode 3");

    // Mode 2 centres over the owner's frame; without an owner it is mode 1.
    GeometryWindow owned({0, 0, 200, 100}, Tarvik::kWin_Document, Tarvik::kWin_CanSize, &window);
    owned.Bring();
    ASSERT_EQ(owned.GetOwnerHandle(), native);
    owned.Center(2);
    const Rect of = NativeFrame(owned.GetHandle());
    const Rect oc = NativeContent(owned.GetHandle());
    EXPECT_EQ(oc.left, f.left + Width(f) / 2 - Width(of) / 2);
    EXPECT_EQ(oc.top, f.top + Height(f) / 2 - Height(of) / 2);
    window.Center(2);
    ExpectRect(NativeContent(native), c, "mode 2 without an owner");
}

// An MDI document's global coordinates are its client's, and its work area is the
// client's area.
TEST_F(GeometryTest, MDIDocumentPlacesItselfInsideItsClient)
{
    GeometryWindow frame({100, 100, 1000, 800});
    frame.Start();
    static ui::HWND client;
    client = ui::CreateWindowEx(0, ui::kMdiClientClassName, u"", ui::kWsChild | ui::kWsVisible, 0, 0, 800, 600,
                                frame.GetHandle(), 0, nullptr, nullptr);
    ASSERT_NE(client, nullptr);
    Tarvik::GetWindowHooks().mdiClientOf = [](CWindow&) { return client; };
    const Rect clientArea{0, 0, 800, 600};

    GeometryWindow document({50, 40, 350, 240}, Tarvik::kWin_MDIDocument, Tarvik::kWin_CanSize, &frame);
    document.Bring();
    ASSERT_EQ(document.GetOwnerHandle(), client);
    Rect r;
    document.GetContentRect(r);
    ExpectRect(r, {50, 40, 350, 240}, "content");
    document.GetWorkArea(r);
    ExpectRect(r, clientArea, "work area");
    document.GetMonitorWorkArea(0, r);
    ExpectRect(r, clientArea, "monitor work area");
    const Rect o = NativeOutsets(document.GetHandle());
    Rect frameRect;
    document.GetWindowFrameRect(frameRect);
    ExpectRect(frameRect, {50 + o.left, 40 + o.top, 350 + o.right, 240 + o.bottom}, "frame");

    // Partly outside the client: pulled back in, right and bottom on the client's.
    document.SetContentRect({700, 500, 1000, 700});
    document.KeepOnScreen(false);
    document.GetWindowFrameRect(frameRect);
    ExpectRect(frameRect, {800 - (300 + o.right - o.left), 600 - (200 + o.bottom - o.top), 800, 600}, "kept");

    // Proportional placement takes the client's area too.
    document.PlaceProportionally(0.0, 0.0);
    document.GetWindowFrameRect(frameRect);
    EXPECT_EQ(frameRect.left, 0);
    EXPECT_EQ(frameRect.top, 0);
    document.Close();
    // Cleanup: a status here changes nothing the test checks.
    (void)ui::DestroyWindow(client);
}

TEST_F(GeometryTest, KeepOnScreenMovesInsideAndShrinksNoFurtherThanTheMinimum)
{
    const Rect work{0, 100, 1600, 1000};
    const struct {
        const char* what;
        Rect content;
        Point minimum;
        bool shrink;
        bool outside;
    } cases[] = {
        {"inside", {300, 300, 700, 600}, {0, 0}, true, false},
        {"shrunk", {200, 200, 2700, 1700}, {1800, 300}, true, true},
        {"moved", {200, 200, 2700, 1700}, {1800, 300}, false, true},
        {"small and off", {1500, 900, 1700, 1050}, {0, 0}, true, true},
    };
    for (const auto& c : cases) {
        SetMonitor({0, 0, 3000, 2000}, work);
        GeometryWindow window(c.content);
        window.minimum = c.minimum;
        window.Bring();
        ui::HWND native = window.GetHandle();
        const Rect o = NativeOutsets(native);
        const Rect before = NativeFrame(native);
        window.KeepOnScreen(c.shrink);
        const Rect after = NativeFrame(native);
        if (!c.outside) {
            ExpectRect(after, before, c.what);
        } else {
            int32_t w = Width(before), h = Height(before);
            if (c.shrink) {
                w = std::min(w, std::max(Width(work), window.minimum.x + o.right - o.left));
                h = std::min(h, std::max(Height(work), window.minimum.y + o.bottom - o.top));
            }
            // Right and bottom are pulled in first; left and top win.
            int32_t left = std::min(before.left, work.right - w), top = std::min(before.top, work.bottom - h);
            left = std::max(left, work.left);
            top = std::max(top, work.top);
            ExpectRect(after, {left, top, left + w, top + h}, c.what);
        }
        window.Close();
    }
}

TEST_F(GeometryTest, PlaceProportionallyRoundsHalfAwayFromZero)
{
    const Rect work{0, 0, 1920, 1040};
    SetMonitor({0, 0, 1920, 1080}, work);
    const struct {
        double x, y;
        int32_t width;
    } cases[] = {{0.5, 0.5, 900}, {0.5, 0.5, 901}, {0.0, 1.0, 700}, {0.25, 0.75, 333}, {0.5, 0.5, 1917}};
    for (const auto& c : cases) {
        GeometryWindow window({10, 10, 10 + c.width, 610});
        window.Bring();
        ui::HWND native = window.GetHandle();
        const Rect f = NativeFrame(native);
        window.PlaceProportionally(c.x, c.y);
        const Rect after = NativeFrame(native);
        const double freeW = Width(work) - Width(f), freeH = Height(work) - Height(f);
        // std::round rounds halves away from zero.
        EXPECT_EQ(after.left, work.left + static_cast<int32_t>(std::round(freeW * c.x))) << c.width;
        EXPECT_EQ(after.top, work.top + static_cast<int32_t>(std::round(freeH * c.y))) << c.width;
        EXPECT_EQ(Width(after), Width(f)) << c.width;
        window.Close();
    }
}

TEST_F(GeometryTest, FitRectToWorkAreaKeepsTheOriginWithinMarginsAndMaximum)
{
    const Rect work{0, 0, 1920, 1040};
    SetMonitor({0, 0, 1920, 1080}, work);
    GeometryWindow probe({100, 100, 300, 300});
    probe.Bring();
    const Rect o = NativeOutsets(probe.GetHandle());
    probe.Close();
    const Rect allowed{work.left + 2 - o.left, work.top + 2 - o.top, work.right - 2 - o.right,
                       work.bottom - 2 - o.bottom};
    const struct {
        const char* what;
        Rect content;
        Point maximum;
        Rect expected;
        bool same;
    } cases[] = {
        {"maximum", {100, 100, 700, 600}, {300, 200}, {100, 100, 400, 300}, false},
        {"no maximum", {100, 100, 700, 600}, {kNoLimit, kNoLimit}, allowed, false},
        {"already fits", allowed, {kNoLimit, kNoLimit}, allowed, true},
        {"pulled in",
         {1700, 900, 1800, 1000},
         {300, 200},
         {allowed.right - 300, allowed.bottom - 200, allowed.right, allowed.bottom},
         false},
    };
    for (const auto& c : cases) {
        GeometryWindow window(c.content);
        window.Bring();
        window.maximum = c.maximum;
        Rect out;
        EXPECT_EQ(window.FitRectToWorkArea(out), c.same) << c.what;
        ExpectRect(out, c.expected, c.what);
        window.Close();
    }
}

TEST_F(GeometryTest, SetContentSizeKeepsTheLeadingEdge)
{
    for (int rtl : {0, 1}) {
        GeometryWindow window({300, 200, 700, 500});
        window.Bring();
        ui::HWND native = window.GetHandle();
        const Rect before = NativeContent(native);
        RTL_Init(rtl);
        window.SetContentSize(250, 120);
        RTL_Init(0);
        const Rect after = NativeContent(native);
        const Rect expected = rtl != 0 ? Rect{before.right - 250, before.top, before.right, before.top + 120}
                                       : Rect{before.left, before.top, before.left + 250, before.top + 120};
        ExpectRect(after, expected, rtl != 0 ? "right to left" : "left to right");
        EXPECT_EQ(window.FrameWidth(), 250);
        EXPECT_EQ(window.FrameHeight(), 120);
        // Nothing for a size that is not positive.
        window.SetContentSize(0, 50);
        ExpectRect(NativeContent(native), expected, "zero width");
        window.Close();
    }
}

// A buffered window draws its new size at once; another waits for the paint.
TEST_F(GeometryTest, BufferedWindowRedrawsAtOnceWhenResized)
{
    for (const bool buffered : {false, true}) {
        GeometryWindow window({100, 100, 400, 300});
        window.Bring();
        Pump();
        window.SetWindowBuffered(buffered);
        window.draws = 0;
        window.SetContentSize(350, 260);
        EXPECT_EQ(window.draws > 0, buffered) << buffered;
        window.draws = 0;
        // The checks below see the outcome; the status adds nothing.
        (void)ui::MoveWindow(window.GetHandle(), 100, 100, 500, 400, true);
        EXPECT_EQ(window.draws > 0, buffered) << buffered;
        window.Close();
    }
}

TEST_F(GeometryTest, ConstrainSizeRaisesToTheMinimumThenLowersToTheMaximum)
{
    const struct {
        Point minimum, maximum;
        int32_t width, height;
    } cases[] = {{{400, 300}, {kNoLimit, kNoLimit}, 400, 300},
                 {{0, 0}, {150, 90}, 150, 90},
                 // Each axis on its own.
                 {{400, 0}, {kNoLimit, 80}, 400, 80},
                 {{0, 0}, {kNoLimit, kNoLimit}, 200, 100}};
    for (const auto& c : cases) {
        GeometryWindow window({100, 100, 300, 200});
        window.Bring();
        window.minimum = c.minimum;
        window.maximum = c.maximum;
        window.ConstrainSize();
        const Rect content = NativeContent(window.GetHandle());
        EXPECT_EQ(Width(content), c.width);
        EXPECT_EQ(Height(content), c.height);
        EXPECT_EQ(content.left, 100);
        EXPECT_EQ(content.top, 100);
        window.Close();
    }
}

TEST_F(GeometryTest, SavedPlacementFollowsTheWindowsShowState)
{
    const Rect start{120, 130, 520, 430};
    const struct {
        const char* what;
        int command;  // 0: left hidden
        uint32_t state;
    } cases[] = {
        {"hidden", 0, CWindowState::kWinState_Default},
        {"shown", ui::kSwShowNormal, CWindowState::kWinState_Normal},
        {"maximised", ui::kSwShowMaximized, CWindowState::kWinState_Maximized},
        {"minimised", ui::kSwShowMinimized, CWindowState::kWinState_Minimized},
    };
    for (const auto& c : cases) {
        GeometryWindow window(start);
        window.Start();
        // The saved state the window started with is set aside to see what is saved.
        CWindowState marker;
        marker.lastRect = {1, 2, 3, 4};
        window.SetSavedState(marker);
        if (c.command != 0)
            ui::ShowWindow(window.GetHandle(), c.command);
        window.SavePlacement();
        CWindowState saved;
        window.GetSavedState(saved);
        EXPECT_EQ(saved.state, c.state) << c.what;
        // Maximised and minimised windows keep their restored content rectangle.
        ExpectRect(saved.lastRect, c.command == 0 ? Rect{1, 2, 3, 4} : start, c.what);
        window.Close();
    }
}

// ---- the menu bar ---------------------------------------------------------------

class TestMenu : public Tarvik::CWindowMenu {
public:
    TestMenu() : menu_(ui::CreateMenu()) { ui::AppendMenuW(menu_, 0, 4001, u"Item"); }
    ~TestMenu() override { ui::DestroyMenu(menu_); }
    uintptr_t GetNativeMenu() override { return reinterpret_cast<uintptr_t>(menu_); }
    void SetWindow(CWindow* window) override { this->window = window; }
    Tarvik::CWindowMenuItem* FindItem(uint32_t /*command*/) override { return nullptr; }
    void Update(uint32_t a, uint32_t b) override { updates.emplace_back(a, b); }

    ui::HMENU Handle() const { return menu_; }
    CWindow* window = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> updates;

private:
    ui::HMENU menu_;
};

TEST_F(GeometryTest, MenuBarAttachesDetachesAndIsUpdated)
{
    TestMenu first, second;
    {
        GeometryWindow window({100, 100, 500, 400});
        window.Bring();
        ui::HWND native = window.GetHandle();
        const Rect frame = NativeFrame(native);
        const uint32_t draws = ui::test::MenuBarDrawCount(native);

        window.SetMenu(&first);
        EXPECT_EQ(first.window, &window);
        EXPECT_EQ(ui::GetMenu(native), first.Handle());
        EXPECT_EQ(ui::test::MenuBarDrawCount(native), draws + 1);
        // The menu row comes out of the client area: the outsets grow by it.
        Rect outsets;
        window.GetFrameOutsets(outsets);
        ExpectRect(outsets, NativeOutsets(native), "outsets with a menu");
        ExpectRect(NativeFrame(native), frame, "frame with a menu");
        EXPECT_EQ(window.FrameHeight(), Height(NativeContent(native)));

        // The menu hears the menu's initialisation and the window's state changes.
        first.updates.clear();
        ui::SendMessage(native, ui::kMsgInitMenu, reinterpret_cast<ui::WPARAM>(first.Handle()), 0);
        window.Disable();
        window.Enable();
        window.Deactivate();
        window.Activate();
        const std::vector<std::pair<uint32_t, uint32_t>> expected{{0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 1}};
        EXPECT_EQ(first.updates, expected);

        // Another menu takes the place; the first loses its back reference.
        window.SetMenu(&second);
        EXPECT_EQ(first.window, nullptr);
        EXPECT_EQ(second.window, &window);
        EXPECT_EQ(ui::GetMenu(native), second.Handle());

        window.SetMenu(nullptr);
        EXPECT_EQ(second.window, nullptr);
        EXPECT_EQ(ui::GetMenu(native), nullptr);
        EXPECT_EQ(window.GetMenu(), nullptr);

        // Closing detaches the native menu first, so the window system does not take
        // it with the window.
        window.SetMenu(&first);
        window.Close();
        EXPECT_TRUE(ui::IsMenu(first.Handle()));
        EXPECT_EQ(first.window, nullptr);
    }
    EXPECT_TRUE(ui::IsMenu(second.Handle()));
}

TEST_F(GeometryTest, MDIFrameSizeLeavesTheDefaultProcedureOut)
{
    GeometryWindow frame({100, 100, 600, 500}, Tarvik::kWin_MDIFrame);
    frame.Bring();
    const Rect client = NativeContent(frame.GetHandle());
    const ui::LPARAM size = static_cast<ui::LPARAM>(Width(client) | (Height(client) << 16));
    EXPECT_EQ(ui::SendMessage(frame.GetHandle(), ui::kMsgSize, ui::kSizeMaximized, size), 0);
    EXPECT_TRUE(std::find(frame.defaults.begin(), frame.defaults.end(), ui::kMsgSize) == frame.defaults.end());
    EXPECT_TRUE(frame.IsMaximized());
    EXPECT_EQ(frame.Phases(Tarvik::ids::messageWindowResize), (std::vector<uint32_t>{5, 6, 7, 2}));
}

// ---- moving a rectangle inside bounds ----------------------------------------------

TEST(RectInsideBounds, RightAndBottomFirstThenLeftAndTop)
{
    const Rect bounds{10, 20, 110, 220};
    const struct {
        Rect in, out;
    } cases[] = {
        {{30, 40, 60, 70}, {30, 40, 60, 70}},            // inside: unchanged
        {{90, 200, 130, 240}, {70, 180, 110, 220}},      // beyond right and bottom
        {{0, 5, 40, 45}, {10, 20, 50, 60}},              // before left and top
        {{50, 50, 250, 400}, {10, 20, 210, 370}},        // larger: left and top win
        {{-500, -900, -400, -800}, {10, 20, 110, 120}},  // far off
    };
    for (const auto& c : cases) {
        Rect r = c.in;
        Tarvik::MoveRectInside(r, bounds);
        ExpectRect(r, c.out, "");
    }
}

}  // namespace WindowGeometryTests
