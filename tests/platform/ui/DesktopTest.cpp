// The desktop: monitors that tests set and the choices of a monitor for points,
// rectangles and windows.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "MessageLog.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"

namespace platform::ui {
namespace {

using testing_log::Logged;
using testing_log::MessageLog;

// Compares all four edges exactly, so two empty rectangles at different places count as different.
bool SameRect(const Rect& a, const Rect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class DesktopTest : public testing::Test {
protected:
    // Runs after each test, since monitors and system settings live outside the fixture and would
    // carry over into the next one. The log is emptied last, so that nothing recorded while the
    // windows go and the settings return is left in it.
    void TearDown() override
    {
        // Cleanup: a status here changes nothing the test checks.
        for (HWND w : made_)
            (void)DestroyWindow(w);
        test::ResetMonitors();
        test::ResetSystemSettings();
        MessageLog::Get().Only({});
        MessageLog::Get().Clear();
    }
    // Takes edges, while CreateWindowEx wants a position and a size: Rect{-900, 100, 100, 400}
    // becomes x -900, y 100, width 1000, height 300. The popup has no frame style and is not
    // shown. Its handle goes into made_, which hands the destruction to TearDown.
    HWND MakeTopLevel(Rect r)
    {
        HWND w = CreateWindowEx(0, MessageLog::ClassName(), u"", kWsPopup, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, nullptr, 0, nullptr, nullptr);
        made_.push_back(w);
        return w;
    }
    std::vector<HWND> made_;
};

// The secondary monitor sits left of the primary one, so its coordinates are negative.
const MonitorInfo kLeft{Rect{-1280, 0, 0, 1024}, Rect{-1280, 0, 0, 984}, false, 16, 120, 120};
// The two monitors meet at x 0 and differ in size, colour depth and dpi, so an answer taken from
// the wrong one shows up. Each work area is 40 rows shorter than its monitor.
const MonitorInfo kMain{Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, true, 32, 96, 96};

TEST_F(DesktopTest, DefaultIsOnePrimaryMonitorWithATaskBar)
{
    std::vector<HMONITOR> all = GetMonitors();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], GetPrimaryMonitor());
    // The record keeps the cbSize it is constructed with, which is the size the call accepts; the
    // loop below overwrites it with others.
    MonitorInfoRecord record;
    ASSERT_TRUE(GetMonitorInfoW(all[0], &record));
    EXPECT_TRUE(SameRect(record.rcMonitor, Rect{0, 0, 1920, 1080}));
    EXPECT_TRUE(SameRect(record.rcWork, Rect{0, 0, 1920, 1040}));
    EXPECT_EQ(record.dwFlags, kMonitorInfoPrimary);
    // Only the 40-byte record is filled; a larger or smaller size is refused.
    for (uint32_t size : {0u, 39u, 41u, 72u, 104u}) {
        MonitorInfoRecord other;
        other.cbSize = size;
        EXPECT_FALSE(GetMonitorInfoW(all[0], &other)) << size;
        // A refused call must leave the record untouched: a filled one would have 1920 here.
        EXPECT_EQ(other.rcMonitor.right, 0) << size;
    }
    EXPECT_FALSE(GetMonitorInfoW(all[0], nullptr));
    EXPECT_FALSE(GetMonitorInfoW(nullptr, &record));
}

TEST_F(DesktopTest, TwoMonitorsAnswerAsSet)
{
    // Taken before the change, to show that a new set of monitors invalidates handles that callers
    // still hold.
    HMONITOR before = GetPrimaryMonitor();
    test::SetMonitors({kLeft, kMain});
    MonitorInfoRecord record;
    EXPECT_FALSE(GetMonitorInfoW(before, &record));  // the old desktop's handle is gone

    std::vector<HMONITOR> all = GetMonitors();
    ASSERT_EQ(all.size(), 2u);
    // kLeft was passed first, so the list is not in the order given to SetMonitors. The checks
    // below rely on these two names.
    HMONITOR main = all[0], left = all[1];  // the primary one comes first
    EXPECT_EQ(GetPrimaryMonitor(), main);
    MonitorInfo info;
    // This form also reports colour depth and dpi; the record read further down is checked for its
    // rectangle and flags.
    ASSERT_TRUE(GetMonitorInfo(left, info));
    EXPECT_TRUE(SameRect(info.monitor, kLeft.monitor));
    EXPECT_TRUE(SameRect(info.work, kLeft.work));
    EXPECT_FALSE(info.primary);
    EXPECT_EQ(info.bitsPerPixel, 16);
    EXPECT_EQ(info.dpiX, 120);
    ASSERT_TRUE(GetMonitorInfoW(left, &record));
    EXPECT_EQ(record.dwFlags, 0u);
    EXPECT_EQ(record.rcMonitor.left, -1280);

    struct PointCase {
        Point p;
        uint32_t flags;
        HMONITOR expected;
    };
    // Left and top edges belong to a monitor, right and bottom edges do not: x -1 is on the left
    // one, x 0 already on the main one, x -1280 is the first column and -1281 is outside. The flag
    // matters only for a point on no monitor, where it picks null, the primary monitor or the
    // nearest one.
    const PointCase kPoints[] = {
        {{-1, 500}, kMonitorDefaultToNull, left},
        {{0, 500}, kMonitorDefaultToNull, main},
        {{-1280, 0}, kMonitorDefaultToNull, left},
        {{-1281, 0}, kMonitorDefaultToNull, nullptr},
        {{-500, 1050}, kMonitorDefaultToNull, nullptr},  // below the shorter left monitor
        {{-500, 1050}, kMonitorDefaultToPrimary, main},
        // Nearest: (-500, 1050) is 26 below the left monitor and 500 left of the main one.
        {{-500, 1050}, kMonitorDefaultToNearest, left},
        {{-10, 1070}, kMonitorDefaultToNearest, main},  // 10 from main, 46 below left
        {{5000, -3}, kMonitorDefaultToNearest, main},
    };
    for (const PointCase& c : kPoints)
        EXPECT_EQ(MonitorFromPoint(c.p, c.flags), c.expected) << c.p.x << "," << c.p.y << " " << c.flags;
    // The point is 120 columns left of the left monitor's edge, so it lies on neither.
    EXPECT_EQ(MonitorFromPoint(Point{-1400, 10}), left);  // the old form picks the nearest

    struct RectCase {
        Rect r;
        uint32_t flags;
        HMONITOR expected;
    };
    // The monitor with the larger shared area wins, so moving the same 500 columns by 100 turns
    // the choice: 30000 against 20000 pixels one way, then the other. The flag again counts only
    // where nothing is shared: columns -3000 to -2000 end 720 short of the left monitor and 2000
    // short of the main one, so the left is nearest.
    const RectCase kRects[] = {
        // 300 x 100 on the left against 200 x 100 on the main monitor.
        {{-300, 0, 200, 100}, kMonitorDefaultToNull, left},
        {{-200, 0, 300, 100}, kMonitorDefaultToNull, main},
        // Below the left monitor the whole rectangle lies on the main one.
        {{-200, 1030, 300, 1070}, kMonitorDefaultToNull, main},
        {{-3000, -3000, -2000, -2000}, kMonitorDefaultToNull, nullptr},
        {{-3000, -3000, -2000, -2000}, kMonitorDefaultToPrimary, main},
        {{-3000, 100, -2000, 200}, kMonitorDefaultToNearest, left},
        {{-40, 10, -40, 10}, kMonitorDefaultToNull, left},  // empty: its corner decides
    };
    for (const RectCase& c : kRects)
        EXPECT_EQ(MonitorFromRect(c.r, c.flags), c.expected) << c.r.left << "," << c.r.top;

    HWND w = MakeTopLevel(Rect{-900, 100, 100, 400});  // 900 of its 1000 columns on the left
    EXPECT_EQ(MonitorFromWindow(w, kMonitorDefaultToNull), left);
    // The arguments are x, y, width and height, so the window now spans -100 to 900: 100 columns
    // on the left monitor and 900 on the main one.
    ASSERT_TRUE(SetWindowPos(w, nullptr, -100, 100, 1000, 300, kSwpNoZOrder | kSwpNoActivate));
    EXPECT_EQ(MonitorFromWindow(w, kMonitorDefaultToNull), main);
}

// One callback call. The rectangle is stored by value, because the callback gets only a pointer to
// it.
struct Visit {
    HMONITOR monitor;
    Rect rect;
};

// The data argument carries the address of the test's vector. The size is read after the push, so
// it is at least 1 and the result is false from the first call on, which ends the enumeration.
bool RecordVisit(HMONITOR monitor, Handle /*dc*/, Rect* rect, LPARAM data)
{
    auto* visits = reinterpret_cast<std::vector<Visit>*>(data);
    visits->push_back({monitor, *rect});
    return visits->size() < 1;  // 1 means: stop after the first
}

// Returns true every time, so the enumeration runs through all monitors that the clip leaves.
bool RecordEveryVisit(HMONITOR monitor, Handle /*dc*/, Rect* rect, LPARAM data)
{
    reinterpret_cast<std::vector<Visit>*>(data)->push_back({monitor, *rect});
    return true;
}

TEST_F(DesktopTest, EnumerationClipsAndStops)
{
    test::SetMonitors({kLeft, kMain});
    std::vector<HMONITOR> all = GetMonitors();
    std::vector<Visit> visits;
    // With no clip each monitor is reported with its full area, in the order GetMonitors gives:
    // the primary one first, although kLeft was set first.
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, nullptr, &RecordEveryVisit, reinterpret_cast<LPARAM>(&visits)));
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[0].monitor, all[0]);
    EXPECT_TRUE(SameRect(visits[0].rect, kMain.monitor));
    EXPECT_TRUE(SameRect(visits[1].rect, kLeft.monitor));

    // A clip across the seam gives each monitor its own part of it.
    visits.clear();
    // 100 columns on each side of x 0 and 10 rows, all within both monitors' heights, so only the
    // seam cuts it.
    Rect clip{-100, 50, 100, 60};
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, &clip, &RecordEveryVisit, reinterpret_cast<LPARAM>(&visits)));
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_TRUE(SameRect(visits[0].rect, Rect{0, 50, 100, 60}));
    EXPECT_TRUE(SameRect(visits[1].rect, Rect{-100, 50, 0, 60}));

    // A clip on the main monitor alone skips the other.
    visits.clear();
    clip = Rect{10, 10, 20, 20};
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, &clip, &RecordEveryVisit, reinterpret_cast<LPARAM>(&visits)));
    ASSERT_EQ(visits.size(), 1u);
    // The rectangle shares nothing with the left monitor, so the callback is not called for it at
    // all, rather than called with an empty part.
    EXPECT_EQ(visits[0].monitor, all[0]);

    visits.clear();
    // False here reports that the callback stopped the enumeration, not that an argument was bad;
    // the single visit confirms it.
    EXPECT_FALSE(EnumDisplayMonitors(nullptr, nullptr, &RecordVisit, reinterpret_cast<LPARAM>(&visits)));
    EXPECT_EQ(visits.size(), 1u);
}

TEST_F(DesktopTest, ChangingMonitorsTellsTopLevelWindows)
{
    // The window has to exist before the change, as it is the one expected to receive the message.
    HWND w = MakeTopLevel(Rect{10, 10, 110, 110});
    // Restricts the log to the one message under test and drops what creating the window recorded,
    // so that the comparisons below can be exact.
    MessageLog::Get().Only({kMsgDisplayChange});
    MessageLog::Get().Clear();
    MonitorInfo wide = kMain;
    wide.monitor = Rect{0, 0, 2560, 1440};
    wide.work = Rect{};  // empty: the whole monitor
    wide.bitsPerPixel = 24;
    test::SetMonitors({kLeft, wide});
    // The message carries the primary monitor's colour depth in wParam and its size in lParam,
    // width in the low 16 bits and height in the high ones. The left monitor's 16 bits and the
    // joint width of both do not appear.
    std::vector<Logged> expected = {{w, kMsgDisplayChange, 24, LPARAM{2560 | (1440 << 16)}}};
    // Take also empties the log, so the second comparison below sees only the second change.
    EXPECT_EQ(MessageLog::Get().Take(), expected);
    MonitorInfo info;
    ASSERT_TRUE(GetMonitorInfo(GetPrimaryMonitor(), info));
    // The empty work area was replaced by the full 2560 x 1440, without the 40 rows kept free in
    // kMain.
    EXPECT_TRUE(SameRect(info.work, wide.monitor));

    // No monitor marked primary: the first one is.
    test::SetMonitors({kLeft});
    ASSERT_TRUE(GetMonitorInfo(GetPrimaryMonitor(), info));
    // kLeft itself says false; the flag is set on the monitor's stored description.
    EXPECT_TRUE(info.primary);
    EXPECT_EQ(info.monitor.left, -1280);
    // The size is 1280 x 1024 even though the monitor starts at -1280: lParam holds extents, not
    // coordinates.
    expected = {{w, kMsgDisplayChange, 16, LPARAM{1280 | (1024 << 16)}}};
    EXPECT_EQ(MessageLog::Get().Take(), expected);
}

TEST_F(DesktopTest, WindowsOfAnotherThreadGetTheNoticePosted)
{
    // Two handshakes fix the order: made passes the handle over once the window exists, and
    // changed keeps the other thread from looking into its queue until SetMonitors has returned.
    std::promise<HWND> made;
    std::promise<void> changed;
    std::vector<Msg> taken;
    std::thread other([&] {
        // A window belongs to the thread that creates it: its posted messages go to that thread's
        // queue, and only that thread can destroy it. So it is destroyed in the lambda and not put
        // into made_.
        HWND w = CreateWindowEx(0, MessageLog::ClassName(), u"", kWsPopup, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr);
        made.set_value(w);
        // The thread handles no messages while it waits here. If SetMonitors sent the notice and
        // waited for an answer, neither thread could go on.
        changed.get_future().wait();
        Msg msg;
        // The equal bounds let through only this message, and the null window means any window of
        // the calling thread. Looping until the queue has no more of them would reveal a notice
        // posted twice.
        while (PeekMessage(msg, nullptr, kMsgDisplayChange, kMsgDisplayChange, kPeekRemove))
            taken.push_back(msg);
        // Cleanup: a status here changes nothing the test checks.
        (void)DestroyWindow(w);
    });
    HWND w = made.get_future().get();
    test::SetMonitors({kMain, kLeft});  // returns without waiting for the other thread
    changed.set_value();
    // The vector is filled by the other thread without a lock, so it may be read only after the
    // join.
    other.join();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].window, w);
    EXPECT_EQ(taken[0].wParam, 32u);
    EXPECT_EQ(taken[0].lParam, LPARAM{1920 | (1080 << 16)});
}

TEST_F(DesktopTest, MetricsFollowTheFramesAndTheMonitors)
{
    constexpr uint32_t kSizable = kWsCaption | kWsSysMenu | kWsThickFrame;
    // The outsets are signed distances from the client area: right is the frame's width, while top
    // is negative and covers frame and caption together. That is why the checks below negate top
    // and add two metrics to match it.
    Rect sizable = NonClientOutsets(kSizable, 0);
    Rect tool = NonClientOutsets(kWsCaption | kWsThickFrame, kWsExToolWindow);
    Rect dialog = NonClientOutsets(kWsPopup | kWsDlgFrame, 0);
    Rect bordered = NonClientOutsets(kWsPopup | kWsBorder, 0);
    Rect edged = NonClientOutsets(kWsPopup, kWsExClientEdge);
    EXPECT_EQ(GetSystemMetrics(kSmCxFrame), sizable.right);
    EXPECT_EQ(GetSystemMetrics(kSmCyFrame) + GetSystemMetrics(kSmCyCaption), -sizable.top);
    // A tool window has the small caption, so its top outset pairs with the small caption metric
    // and the same frame height.
    EXPECT_EQ(GetSystemMetrics(kSmCyFrame) + GetSystemMetrics(kSmCySmCaption), -tool.top);
    EXPECT_EQ(GetSystemMetrics(kSmCxDlgFrame), dialog.right);
    EXPECT_EQ(GetSystemMetrics(kSmCxBorder), bordered.right);
    EXPECT_EQ(GetSystemMetrics(kSmCxEdge), edged.right);

    // The classic sizes at 96 dpi.
    const std::pair<int, int32_t> kFixed[] = {
        {kSmCyMenu, 19},
        {kSmCxIcon, 32},
        {kSmCyIcon, 32},
        {kSmCxSmIcon, 16},
        {kSmCySmIcon, 16},
        {kSmCxCursor, 32},
        {kSmCxVScroll, 17},
        {kSmCyHScroll, 17},
        {kSmCxDoubleClk, 4},
        {kSmCyDoubleClk, 4},
        {kSmCxDrag, 4},
        {kSmMouseWheelPresent, 1},
        {kSmSwapButton, 0},
        {kSmCxScreen, 1920},
        {kSmCyScreen, 1080},
        {kSmCMonitors, 1},
        {kSmXVirtualScreen, 0},
        {kSmCxVirtualScreen, 1920},
        {kSmCyFullScreen, 1040 - 19},
        {9999, 0},
    };
    // Most rows are plain sizes. The full screen height is derived from the work area, 1040 - 19 =
    // 1021, not from the monitor's 1080 rows, and the unknown index 9999 yields 0.
    for (auto [index, value] : kFixed)
        EXPECT_EQ(GetSystemMetrics(index), value) << index;

    // A maximised sizable window covers what the metric says.
    HWND w = CreateWindowEx(0, MessageLog::ClassName(), u"", kSizable, 10, 10, 300, 200, nullptr, 0, nullptr, nullptr);
    // MakeTopLevel creates plain popups only, so this framed window is added by hand for TearDown
    // to destroy.
    made_.push_back(w);
    ShowWindow(w, kSwShowMaximized);
    Rect r;
    ASSERT_TRUE(GetWindowRect(w, r));
    // Only extents are compared, so the check does not depend on where the maximised window is
    // placed.
    EXPECT_EQ(r.right - r.left, GetSystemMetrics(kSmCxMaximized));
    EXPECT_EQ(r.bottom - r.top, GetSystemMetrics(kSmCyMaximized));

    test::SetMonitors({kLeft, kMain});
    // The union of {-1280, 0, 0, 1024} and {0, 0, 1920, 1080}.
    EXPECT_EQ(GetSystemMetrics(kSmXVirtualScreen), -1280);
    EXPECT_EQ(GetSystemMetrics(kSmYVirtualScreen), 0);
    EXPECT_EQ(GetSystemMetrics(kSmCxVirtualScreen), 1280 + 1920);
    // Both monitors start at row 0, so the taller one, 1080 against 1024, sets the height.
    EXPECT_EQ(GetSystemMetrics(kSmCyVirtualScreen), 1080);
    EXPECT_EQ(GetSystemMetrics(kSmCMonitors), 2);
    EXPECT_EQ(GetSystemMetrics(kSmSameDisplayFormat), 0);  // 16 and 32 bits
    EXPECT_EQ(GetSystemMetrics(kSmCxScreen), 1920);        // the primary one
}

TEST_F(DesktopTest, WheelLinesAndWorkAreaAreSettable)
{
    uint32_t lines = 0;
    ASSERT_TRUE(SystemParametersInfoW(kSpiGetWheelScrollLines, 0, &lines, 0));
    EXPECT_EQ(lines, 3u);
    // Setting passes the value in the second argument and no pointer, while getting writes through
    // the pointer. The page value has all bits set and must come back unchanged, not cut to some
    // largest line count.
    ASSERT_TRUE(SystemParametersInfoW(kSpiSetWheelScrollLines, kWheelPageScroll, nullptr, 0));
    ASSERT_TRUE(SystemParametersInfoW(kSpiGetWheelScrollLines, 0, &lines, 0));
    EXPECT_EQ(lines, 0xFFFFFFFFu);

    HWND w = MakeTopLevel(Rect{10, 10, 110, 110});
    MessageLog::Get().Only({kMsgSettingChange});
    MessageLog::Get().Clear();
    ASSERT_TRUE(SystemParametersInfoW(kSpiSetWheelScrollLines, 7, nullptr, kSpifSendChange));
    ASSERT_TRUE(SystemParametersInfoW(kSpiSetWheelScrollChars, 2, nullptr, 0));  // no notice asked for
    // Both calls above succeed, but only the one with kSpifSendChange leaves an entry.
    std::vector<Logged> expected = {{w, kMsgSettingChange, 0x69, 0}};
    EXPECT_EQ(MessageLog::Get().Take(), expected);
    ASSERT_TRUE(SystemParametersInfoW(kSpiGetWheelScrollLines, 0, &lines, 0));
    EXPECT_EQ(lines, 7u);
    test::ResetSystemSettings();
    ASSERT_TRUE(SystemParametersInfoW(kSpiGetWheelScrollLines, 0, &lines, 0));
    // The reset brings back the 3 lines seen at the start, which the next test depends on.
    EXPECT_EQ(lines, 3u);

    Rect work;
    ASSERT_TRUE(SystemParametersInfoW(kSpiGetWorkArea, 0, &work, 0));
    EXPECT_TRUE(SameRect(work, Rect{0, 0, 1920, 1040}));
    Rect smaller{100, 0, 1920, 1000};
    ASSERT_TRUE(SystemParametersInfoW(kSpiSetWorkArea, 0, &smaller, 0));
    MonitorInfo info;
    ASSERT_TRUE(GetMonitorInfo(GetPrimaryMonitor(), info));
    // Setting the work area changes the primary monitor's own description, so both ways of asking
    // agree.
    EXPECT_TRUE(SameRect(info.work, smaller));
    // The first starts one column left of the monitor. The second has 10 rows but no columns, as
    // its left and right are both 50.
    Rect outside{-1, 0, 100, 100}, empty{50, 50, 50, 60};
    EXPECT_FALSE(SystemParametersInfoW(kSpiSetWorkArea, 0, &outside, 0));
    EXPECT_FALSE(SystemParametersInfoW(kSpiSetWorkArea, 0, &empty, 0));
    EXPECT_FALSE(SystemParametersInfoW(kSpiSetWorkArea, 0, nullptr, 0));
    EXPECT_FALSE(SystemParametersInfoW(kSpiGetWorkArea, 0, nullptr, 0));
    EXPECT_FALSE(SystemParametersInfoW(0x7777, 0, &lines, 0));
    // The refused calls must not have changed anything, so the last accepted area is still in
    // force.
    ASSERT_TRUE(SystemParametersInfoW(kSpiGetWorkArea, 0, &work, 0));
    EXPECT_TRUE(SameRect(work, smaller));
}

TEST_F(DesktopTest, SystemColoursAreTheClassicScheme)
{
    // Red sits in the lowest byte: rgb(10, 36, 106) is 0x6A240A.
    auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); };
    // The colours the drawing tools read.
    const std::pair<int, uint32_t> kColours[] = {
        {kColorWindow, rgb(255, 255, 255)},
        {kColorAppWorkspace, rgb(128, 128, 128)},
        {kColorHighlight, rgb(10, 36, 106)},
        {kColorHighlightText, rgb(255, 255, 255)},
        {kColorBtnFace, rgb(212, 208, 200)},
        {kColorBtnShadow, rgb(128, 128, 128)},
        {kColorGrayText, rgb(128, 128, 128)},
        {kColorBtnText, rgb(0, 0, 0)},
        {kColorBtnHighlight, rgb(255, 255, 255)},
        {kColor3dDkShadow, rgb(64, 64, 64)},
        {kColor3dLight, rgb(212, 208, 200)},
        {kColorInfoBk, rgb(255, 255, 225)},
        {kColorMenuBar, rgb(212, 208, 200)},
        {31, 0},
        {-1, 0},
    };
    // The last two indexes lie outside the known colours and yield 0. That is also the value of
    // black, so the result alone cannot tell an unknown index from kColorBtnText.
    for (auto [index, colour] : kColours)
        EXPECT_EQ(GetSysColor(index), colour) << index;
}

}  // namespace
}  // namespace platform::ui
