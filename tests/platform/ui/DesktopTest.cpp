// The desktop: monitors that tests set and the choices of a monitor for points,
// rectangles and windows.
#include <gtest/gtest.h>

#include <vector>

#include "MessageLog.h"
#include "platform/ui/Ui.h"

namespace platform::ui {
namespace {

using testing_log::Logged;
using testing_log::MessageLog;

bool SameRect(const Rect& a, const Rect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class DesktopTest : public testing::Test {
protected:
    void TearDown() override
    {
        for (HWND w : made_)
            DestroyWindow(w);
        test::ResetMonitors();
        MessageLog::Get().Only({});
        MessageLog::Get().Clear();
    }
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
const MonitorInfo kMain{Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, true, 32, 96, 96};

TEST_F(DesktopTest, DefaultIsOnePrimaryMonitorWithATaskBar)
{
    std::vector<HMONITOR> all = GetMonitors();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], GetPrimaryMonitor());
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
        EXPECT_EQ(other.rcMonitor.right, 0) << size;
    }
    EXPECT_FALSE(GetMonitorInfoW(all[0], nullptr));
    EXPECT_FALSE(GetMonitorInfoW(nullptr, &record));
}

TEST_F(DesktopTest, TwoMonitorsAnswerAsSet)
{
    HMONITOR before = GetPrimaryMonitor();
    test::SetMonitors({kLeft, kMain});
    MonitorInfoRecord record;
    EXPECT_FALSE(GetMonitorInfoW(before, &record));  // the old desktop's handle is gone

    std::vector<HMONITOR> all = GetMonitors();
    ASSERT_EQ(all.size(), 2u);
    HMONITOR main = all[0], left = all[1];  // the primary one comes first
    EXPECT_EQ(GetPrimaryMonitor(), main);
    MonitorInfo info;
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
    EXPECT_EQ(MonitorFromPoint(Point{-1400, 10}), left);  // the old form picks the nearest

    struct RectCase {
        Rect r;
        uint32_t flags;
        HMONITOR expected;
    };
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
    ASSERT_TRUE(SetWindowPos(w, nullptr, -100, 100, 1000, 300, kSwpNoZOrder | kSwpNoActivate));
    EXPECT_EQ(MonitorFromWindow(w, kMonitorDefaultToNull), main);
}

struct Visit {
    HMONITOR monitor;
    Rect rect;
};

bool RecordVisit(HMONITOR monitor, Handle /*dc*/, Rect* rect, LPARAM data)
{
    auto* visits = reinterpret_cast<std::vector<Visit>*>(data);
    visits->push_back({monitor, *rect});
    return visits->size() < 1;  // 1 means: stop after the first
}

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
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, nullptr, &RecordEveryVisit, reinterpret_cast<LPARAM>(&visits)));
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[0].monitor, all[0]);
    EXPECT_TRUE(SameRect(visits[0].rect, kMain.monitor));
    EXPECT_TRUE(SameRect(visits[1].rect, kLeft.monitor));

    // A clip across the seam gives each monitor its own part of it.
    visits.clear();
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
    EXPECT_EQ(visits[0].monitor, all[0]);

    visits.clear();
    EXPECT_FALSE(EnumDisplayMonitors(nullptr, nullptr, &RecordVisit, reinterpret_cast<LPARAM>(&visits)));
    EXPECT_EQ(visits.size(), 1u);
}

TEST_F(DesktopTest, ChangingMonitorsTellsTopLevelWindows)
{
    HWND w = MakeTopLevel(Rect{10, 10, 110, 110});
    MessageLog::Get().Only({kMsgDisplayChange});
    MessageLog::Get().Clear();
    MonitorInfo wide = kMain;
    wide.monitor = Rect{0, 0, 2560, 1440};
    wide.work = Rect{};  // empty: the whole monitor
    wide.bitsPerPixel = 24;
    test::SetMonitors({kLeft, wide});
    std::vector<Logged> expected = {{w, kMsgDisplayChange, 24, LPARAM{2560 | (1440 << 16)}}};
    EXPECT_EQ(MessageLog::Get().Take(), expected);
    MonitorInfo info;
    ASSERT_TRUE(GetMonitorInfo(GetPrimaryMonitor(), info));
    EXPECT_TRUE(SameRect(info.work, wide.monitor));

    // No monitor marked primary: the first one is.
    test::SetMonitors({kLeft});
    ASSERT_TRUE(GetMonitorInfo(GetPrimaryMonitor(), info));
    EXPECT_TRUE(info.primary);
    EXPECT_EQ(info.monitor.left, -1280);
    expected = {{w, kMsgDisplayChange, 16, LPARAM{1280 | (1024 << 16)}}};
    EXPECT_EQ(MessageLog::Get().Take(), expected);
}

}  // namespace
}  // namespace platform::ui
