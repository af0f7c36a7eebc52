// Monitors: their rectangles, work areas, depth and resolution, and finding the
// monitor of a point, rectangle or window.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Handles.h"

namespace platform::ui {

struct MonitorInfo {
    Rect monitor;
    Rect work;
    bool primary = false;
    int32_t bitsPerPixel = 0;
    int32_t dpiX = 0, dpiY = 0;
};
// Monitors that tests set; by default one primary 1920 x 1080 monitor, 32 bits,
// 96 dpi, whose work area leaves a 40-pixel task bar at the bottom.
Handle GetPrimaryMonitor();
// The monitor holding the point, else the nearest one.
Handle MonitorFromPoint(Point point);
[[nodiscard]] bool GetMonitorInfo(Handle monitor, MonitorInfo& out);

// ---- desktop: monitors (extended) ----
using HMONITOR = Handle;
enum : uint32_t { kMonitorDefaultToNull = 0, kMonitorDefaultToPrimary = 1, kMonitorDefaultToNearest = 2 };
enum : uint32_t { kMonitorInfoPrimary = 0x1 };
enum : uint32_t { kMsgDisplayChange = 0x007E };  // wParam: bits per pixel; lParam: primary width, height

// The 40-byte monitor record; the size field must say 40.
struct MonitorInfoRecord {
    uint32_t cbSize = 40;
    Rect rcMonitor;
    Rect rcWork;
    uint32_t dwFlags = 0;  // kMonitorInfoPrimary
};
static_assert(sizeof(MonitorInfoRecord) == 40);
// False for an unknown monitor, a null record or a size other than 40.
[[nodiscard]] bool GetMonitorInfoW(HMONITOR monitor, MonitorInfoRecord* info);
// A point inside no monitor falls to the flags' choice: null, the primary monitor,
// or the one at the least distance.
HMONITOR MonitorFromPoint(Point point, uint32_t flags);
// The monitor whose intersection with the rectangle is largest (ties: the earlier).
HMONITOR MonitorFromRect(const Rect& rect, uint32_t flags);
// By the window's screen rectangle (a minimised one by its restored rectangle).
HMONITOR MonitorFromWindow(HWND window, uint32_t flags);
// Visits every monitor, primary first, with its rectangle clipped to clip (screen
// coordinates; null: no clipping); monitors outside clip are skipped. The device
// context is passed through and read as a screen DC, so its coordinates are screen
// coordinates. A false answer from the callback stops and makes the call answer
// false.
using MonitorEnumProc = bool (*)(HMONITOR monitor, Handle dc, Rect* rect, LPARAM data);
[[nodiscard]] bool EnumDisplayMonitors(Handle dc, const Rect* clip, MonitorEnumProc proc, LPARAM data);
// Every monitor, primary first.
std::vector<HMONITOR> GetMonitors();

}  // namespace platform::ui
