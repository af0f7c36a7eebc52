// The desktop's monitors: a list that tests replace, each monitor a handle of the
// shared table.
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/Desktop.h"
#include "platform/ui/HandleTable.h"
#include "platform/ui/State.h"
#include "platform/ui/TestHooks.h"

namespace platform::ui {
namespace {

// Keeps the list of monitors and answers which one a point, rectangle or window belongs to. The
// list is built with one default monitor on first use and holds the primary first, which the
// lookups rely on when they take the front entry. A search that finds no hit goes to
// FallbackLocked, where the flags choose between primary, nearest and none. Functions ending in
// Locked expect StateLock() to be held, while callbacks and messages run after it is released,
// since the mutex is not recursive.
struct Monitor {
    Handle handle = nullptr;
    MonitorInfo info;
};

// Primary first. Under StateLock().
std::vector<std::unique_ptr<Monitor>>& Monitors()
{
    // Allocated once and never deleted, so the list stays usable while other static objects are
    // being destroyed at exit.
    static auto* monitors = new std::vector<std::unique_ptr<Monitor>>;
    return *monitors;
}

MonitorInfo DefaultMonitor()
{
    constexpr int32_t kTaskBarHeight = 40;
    // The work area ends at y 1040, leaving the bottom 40 rows to the task bar.
    return MonitorInfo{Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1080 - kTaskBarHeight}, true, 32, 96, 96};
}

bool IsEmpty(const Rect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// Fills in 32 bits per pixel, 96 dpi and a work area equal to the whole monitor where these are
// missing. The primary argument overrides the flag in info, so a list with two marked monitors
// still ends up with one primary.
MonitorInfo Normalised(MonitorInfo info, bool primary)
{
    info.primary = primary;
    if (info.bitsPerPixel <= 0)
        info.bitsPerPixel = 32;
    if (info.dpiX <= 0)
        info.dpiX = 96;
    if (info.dpiY <= 0)
        info.dpiY = 96;
    if (IsEmpty(info.work))
        info.work = info.monitor;
    return info;
}

void ReplaceMonitorsLocked(const std::vector<MonitorInfo>& infos)
{
    auto& monitors = Monitors();
    // The handle table holds raw pointers to these records, so the handles go before the records
    // do.
    for (auto& m : monitors)
        detail::FreeHandle(m->handle);
    monitors.clear();
    auto marked = std::find_if(infos.begin(), infos.end(), [](const MonitorInfo& m) { return m.primary; });
    // The first marked monitor becomes primary, or the first in the list when none is marked.
    size_t primary = marked != infos.end() ? static_cast<size_t>(marked - infos.begin()) : 0;
    for (size_t i = 0; i < infos.size(); ++i) {
        auto m = std::make_unique<Monitor>();
        m->info = Normalised(infos[i], i == primary);
        m->handle = detail::AllocateHandle(detail::HandleKind::kMonitor, m.get());
        // The primary goes to the front and the others keep their order: A, B (primary), C ends as
        // B, A, C.
        monitors.insert(i == primary ? monitors.begin() : monitors.end(), std::move(m));
    }
}

// Under StateLock(): the list, made with the default monitor on first use.
std::vector<std::unique_ptr<Monitor>>& MonitorsLocked()
{
    auto& monitors = Monitors();
    if (monitors.empty())
        ReplaceMonitorsLocked({DefaultMonitor()});
    return monitors;
}

Monitor* MonitorOfLocked(Handle handle)
{
    // Called for its effect: it makes sure the list exists before the handle is looked up.
    MonitorsLocked();
    return static_cast<Monitor*>(detail::LookupHandle(handle, detail::HandleKind::kMonitor));
}

int64_t Overlap(const Rect& a, const Rect& b)
{
    // Widened to 64 bits before subtracting, so far apart coordinates cannot overflow. A negative
    // width or height means a gap and counts as no overlap.
    int64_t w = int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
    int64_t h = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between two rectangles (0 when they touch or overlap).
int64_t DistanceSquared(const Rect& a, const Rect& b)
{
    // At most one of the two gaps per axis is positive. A point at x 2000 beside a monitor ending
    // at 1920 gives dx 80, and with dy 0 the result is 6400.
    int64_t dx = std::max<int64_t>({0, int64_t{a.left} - b.right, int64_t{b.left} - a.right});
    int64_t dy = std::max<int64_t>({0, int64_t{a.top} - b.bottom, int64_t{b.top} - a.bottom});
    return dx * dx + dy * dy;
}

Handle FallbackLocked(const Rect& rect, uint32_t flags)
{
    auto& monitors = MonitorsLocked();
    if (flags == kMonitorDefaultToPrimary)
        return monitors.front()->handle;
    if (flags != kMonitorDefaultToNearest)
        return nullptr;
    Handle best = nullptr;
    int64_t bestDistance = INT64_MAX;
    for (auto& m : monitors) {
        int64_t d = DistanceSquared(rect, m->info.monitor);
        // A strict comparison keeps the earlier monitor on a tie, so the primary wins at equal
        // distance.
        if (d < bestDistance) {
            bestDistance = d;
            best = m->handle;
        }
    }
    return best;
}

Handle MonitorFromPointLocked(Point p, uint32_t flags)
{
    // Right and bottom edges belong to the neighbour: x 1920 is outside a monitor spanning 0 to
    // 1920. Where monitors overlap, the first in the list answers.
    for (auto& m : MonitorsLocked()) {
        const Rect& r = m->info.monitor;
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
            return m->handle;
    }
    // The point becomes a rectangle of no size, which the distance formula handles as it stands.
    return FallbackLocked(Rect{p.x, p.y, p.x, p.y}, flags);
}

void NotifyDisplayChange()
{
    LPARAM size = 0;
    WPARAM depth = 0;
    {
        std::lock_guard<std::mutex> hold(detail::StateLock());
        const MonitorInfo& primary = MonitorsLocked().front()->info;
        depth = static_cast<WPARAM>(primary.bitsPerPixel);
        uint32_t w = static_cast<uint32_t>(primary.monitor.right - primary.monitor.left) & 0xFFFF;
        uint32_t h = static_cast<uint32_t>(primary.monitor.bottom - primary.monitor.top) & 0xFFFF;
        // Width in the low word, height in the high: 1920 x 1080 gives 0x04380780.
        size = static_cast<LPARAM>(w | (h << 16));
    }
    detail::TellTopLevelWindows(kMsgDisplayChange, depth, size);
}

}  // namespace

Handle GetPrimaryMonitor()
{
    std::lock_guard<std::mutex> hold(detail::StateLock());
    return MonitorsLocked().front()->handle;
}

Handle MonitorFromPoint(Point point)
{
    return MonitorFromPoint(point, kMonitorDefaultToNearest);
}

HMONITOR MonitorFromPoint(Point point, uint32_t flags)
{
    std::lock_guard<std::mutex> hold(detail::StateLock());
    return MonitorFromPointLocked(point, flags);
}

HMONITOR MonitorFromRect(const Rect& rect, uint32_t flags)
{
    std::lock_guard<std::mutex> hold(detail::StateLock());
    // An empty rectangle stands for its corner point.
    if (IsEmpty(rect))
        return MonitorFromPointLocked(Point{rect.left, rect.top}, flags);
    Handle best = nullptr;
    int64_t bestArea = 0;
    for (auto& m : MonitorsLocked()) {
        int64_t area = Overlap(rect, m->info.monitor);
        // Starting from zero, a monitor that shares no area is never chosen; equal areas keep the
        // earlier monitor.
        if (area > bestArea) {
            bestArea = area;
            best = m->handle;
        }
    }
    return best != nullptr ? best : FallbackLocked(rect, flags);
}

HMONITOR MonitorFromWindow(HWND window, uint32_t flags)
{
    Rect rect;
    WindowPlacement placement;
    // A minimized window is judged by its restored position, not by where it sits while minimized.
    if (IsIconic(window) && GetWindowPlacement(window, placement))
        rect = placement.normalPosition;
    else if (!GetWindowRect(window, rect))
        return flags == kMonitorDefaultToNull ? nullptr : GetPrimaryMonitor();
    return MonitorFromRect(rect, flags);
}

bool GetMonitorInfo(Handle monitor, MonitorInfo& out)
{
    std::lock_guard<std::mutex> hold(detail::StateLock());
    Monitor* m = MonitorOfLocked(monitor);
    if (m == nullptr)
        return false;
    out = m->info;
    return true;
}

bool GetMonitorInfoW(HMONITOR monitor, MonitorInfoRecord* info)
{
    // The caller must set cbSize beforehand; a mismatch is refused before anything is written.
    if (info == nullptr || info->cbSize != sizeof(MonitorInfoRecord))
        return false;
    MonitorInfo m;
    if (!GetMonitorInfo(monitor, m))
        return false;
    info->rcMonitor = m.monitor;
    info->rcWork = m.work;
    info->dwFlags = m.primary ? uint32_t{kMonitorInfoPrimary} : 0u;
    return true;
}

std::vector<HMONITOR> GetMonitors()
{
    std::lock_guard<std::mutex> hold(detail::StateLock());
    std::vector<HMONITOR> out;
    for (auto& m : MonitorsLocked())
        out.push_back(m->handle);
    return out;
}

bool EnumDisplayMonitors(Handle dc, const Rect* clip, MonitorEnumProc proc, LPARAM data)
{
    if (proc == nullptr)
        return false;
    // Walks a copy of the handles without holding the lock, so the callback may call the monitor
    // functions itself. A monitor replaced in the meantime fails the lookup below and is skipped.
    for (HMONITOR handle : GetMonitors()) {
        MonitorInfo m;
        if (!GetMonitorInfo(handle, m))
            continue;
        Rect r = m.monitor;
        if (clip != nullptr) {
            // The callback gets the part inside the clip: x 1900 to 2000 against a monitor ending
            // at 1920 leaves 1900 to 1920. Monitors outside the clip are passed over.
            r = Rect{std::max(r.left, clip->left), std::max(r.top, clip->top), std::min(r.right, clip->right),
                     std::min(r.bottom, clip->bottom)};
            if (IsEmpty(r))
                continue;
        }
        // A false answer stops the walk and becomes the result.
        if (!proc(handle, dc, &r, data))
            return false;
    }
    return true;
}

namespace detail {

bool SetPrimaryWorkArea(const Rect& work)
{
    std::lock_guard<std::mutex> hold(StateLock());
    MonitorInfo& primary = MonitorsLocked().front()->info;
    const Rect& m = primary.monitor;
    // The work area must be non-empty and lie within the primary monitor; otherwise the old one
    // stays. Nothing is broadcast from here.
    if (IsEmpty(work) || work.left < m.left || work.top < m.top || work.right > m.right || work.bottom > m.bottom)
        return false;
    primary.work = work;
    return true;
}

void TellTopLevelWindows(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    std::vector<HWND> windows;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        // The order is copied under the lock, because the sends below can open, close or reorder
        // windows.
        windows = TopLevelOrder();
    }
    uint64_t self = CurrentThreadId();
    for (HWND window : windows) {
        // Windows of the calling thread handle the message before the loop goes on; those of other
        // threads get it posted, so the caller does not wait for them.
        if (GetWindowThreadId(window) == self)
            SendMessage(window, message, wParam, lParam);
        // A window closed since the list was made no longer needs the broadcast.
        else
            (void)PostMessage(window, message, wParam, lParam);
    }
}

}  // namespace detail

namespace test {

void SetMonitors(const std::vector<MonitorInfo>& monitors)
{
    {
        std::lock_guard<std::mutex> hold(detail::StateLock());
        // Frees the previous monitor handles, so callers must fetch new ones. An empty list brings
        // back the default monitor.
        ReplaceMonitorsLocked(monitors.empty() ? std::vector<MonitorInfo>{DefaultMonitor()} : monitors);
    }
    NotifyDisplayChange();
}

void ResetMonitors()
{
    SetMonitors({});
}

}  // namespace test
}  // namespace platform::ui
