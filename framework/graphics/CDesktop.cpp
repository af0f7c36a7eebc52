/*
 * Keeps a list of display records, answers unions over it and picks a display for a rectangle.
 * Enumerate builds the list from the current monitor source at construction and on each Refresh,
 * with the primary display in front. The choosing methods share Choose and differ in the scoring
 * function they pass. Modal nesting and the drag window live in the process-wide desktop state,
 * not in the object, so separate CDesktop objects see the same values.
 */
#include "framework/graphics/CDesktop.h"

#include <algorithm>
#include <atomic>

#include "framework/process/CProcess.h"
#include "framework/process/ViewLayer.h"
#include "platform/ui/Ui.h"

namespace Tarvik {

namespace {

// The data word carries the address of the output vector. The answer is true even for a monitor
// that could not be read, since false would end the walk.
bool CollectMonitor(platform::ui::HMONITOR monitor, platform::ui::Handle, platform::ui::Rect*,
                    platform::ui::LPARAM data)
{
    platform::ui::MonitorInfoRecord record;
    // The system requires the record's size to be set before the call.
    record.cbSize = 40;
    if (platform::ui::GetMonitorInfoW(monitor, &record))
        reinterpret_cast<std::vector<CDesktop::Monitor>*>(data)->push_back(
            {monitor, (record.dwFlags & platform::ui::kMonitorInfoPrimary) != 0});
    return true;
}

void SystemMonitors(std::vector<CDesktop::Monitor>& out)
{
    // Monitors the walk did not reach stay out of the list; the caller falls back on the desktop.
    (void)platform::ui::EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor,
                                            reinterpret_cast<platform::ui::LPARAM>(&out));
}

std::atomic<CDesktop::MonitorSource> g_monitorSource{&SystemMonitors};

Rect RectOf(const CDisplayRect& r)
{
    return Rect{r.left, r.top, r.right, r.bottom};
}

bool IsEmptyRect(const Rect& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

// Disjoint rectangles give an inverted result: x ranges 0 to 100 and 200 to 300 give left 200 and
// right 100. IsEmptyRect recognizes it, so callers test before using the edges.
Rect Intersection(const Rect& a, const Rect& b)
{
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// The emptiness test comes first because a rectangle inverted on both axes would have a positive
// product. Widening to double before subtracting avoids integer overflow.
double AreaOf(const Rect& r)
{
    return IsEmptyRect(r) ? 0.0 : (double(r.right) - r.left) * (double(r.bottom) - r.top);
}

using RectOfDisplay = const CDisplayRect& (*)(const CDisplayInfo& display);
const CDisplayRect& MonitorRectOf(const CDisplayInfo& d)
{
    return d.monitorRect;
}
const CDisplayRect& WorkRectOf(const CDisplayInfo& d)
{
    return d.workArea;
}
const CDisplayRect& UsableRectOf(const CDisplayInfo& d)
{
    return d.workArea2;
}

void UnionOf(const std::vector<std::unique_ptr<CDisplayInfo>>& displays, RectOfDisplay pick, Rect& out)
{
    bool any = false;
    out = Rect{};
    for (const auto& d : displays) {
        const Rect r = RectOf(pick(*d));
        // An empty rectangle covers nothing, yet its edges would still stretch the union.
        if (IsEmptyRect(r))
            continue;
        out = any ? Rect{std::min(out.left, r.left), std::min(out.top, r.top), std::max(out.right, r.right),
                         std::max(out.bottom, r.bottom)}
                  : r;
        any = true;
    }
}

void RegionOf(const std::vector<std::unique_ptr<CDisplayInfo>>& displays, RectOfDisplay pick, CRegion& out)
{
    out.MakeEmpty();
    for (const auto& d : displays)
        CRegion::Union(out, CRegion(RectOf(pick(*d))), out);
}

double CoveredArea(const CDisplayInfo& d, const Rect& rect)
{
    return AreaOf(Intersection(RectOf(d.monitorRect), rect));
}

// The rectangle goes unused; the parameter is there to fit the Score signature.
double DisplayArea(const CDisplayInfo& d, const Rect&)
{
    return AreaOf(RectOf(d.monitorRect));
}

double DisplayDepth(const CDisplayInfo& d, const Rect&)
{
    return d.bitsPerPixel;
}

}  // namespace

// The source is shared by the process and read at the next Enumerate, so existing desktops keep
// their list until Refresh.
void CDesktop::SetMonitorSource(MonitorSource source)
{
    g_monitorSource.store(source != nullptr ? source : &SystemMonitors);
}

CDesktop::CDesktop()
{
    Enumerate();
}

CDesktop::~CDesktop() = default;

// Clearing the list destroys the old records, so pointers from GetDisplay and the choosing methods
// do not survive a Refresh.
void CDesktop::Enumerate()
{
    displays_.clear();
    std::vector<Monitor> monitors;
    g_monitorSource.load()(monitors);
    for (const Monitor& m : monitors) {
        try {
            auto record = std::make_unique<CDisplayInfo>(m.handle);
            if (m.primary)
                displays_.insert(displays_.begin(), std::move(record));
            else
                displays_.push_back(std::move(record));
        } catch (...) {
            // One display that cannot be described leaves the others usable.
        }
    }
    if (!displays_.empty())
        return;
    // With no usable monitor a default record marked primary stands in, so the list is not empty
    // after a successful run. If that fails too, the exception reaches the caller.
    try {
        auto fallback = std::make_unique<CDisplayInfo>();
        fallback->flags |= CDisplayInfo::kPrimary;
        displays_.push_back(std::move(fallback));
    } catch (...) {
        displays_.clear();
        throw;
    }
}

void CDesktop::Refresh()
{
    Enumerate();
}

void CDesktop::GetScreenBounds(Rect& out)
{
    UnionOf(displays_, &MonitorRectOf, out);
}

void CDesktop::GetScreenRegion(CRegion& out)
{
    RegionOf(displays_, &MonitorRectOf, out);
}

void CDesktop::GetWorkBounds(Rect& out)
{
    UnionOf(displays_, &WorkRectOf, out);
}

void CDesktop::GetWorkRegion(CRegion& out)
{
    RegionOf(displays_, &WorkRectOf, out);
}

void CDesktop::GetUsableBounds(Rect& out)
{
    UnionOf(displays_, &UsableRectOf, out);
}

void CDesktop::GetUsableRegion(CRegion& out)
{
    RegionOf(displays_, &UsableRectOf, out);
}

uint32_t CDesktop::CountDisplays()
{
    return static_cast<uint32_t>(displays_.size());
}

// An index out of range answers null rather than reading past the list.
CDisplayInfo* CDesktop::GetDisplay(uint32_t index)
{
    return index < displays_.size() ? displays_[index].get() : nullptr;
}

CDisplayInfo* CDesktop::GetPrimaryDisplay()
{
    for (const auto& d : displays_)
        if (d->flags & CDisplayInfo::kPrimary)
            return d.get();
    return displays_.empty() ? nullptr : displays_.front().get();
}

CDisplayInfo* CDesktop::GetDisplayForWindow(CWindow*)
{
    return GetPrimaryDisplay();
}

// A display that merely touches the rectangle's edge does not count, as the intersection then has
// no width or no height.
uint32_t CDesktop::CountDisplaysMeeting(const Rect& rect)
{
    uint32_t n = 0;
    for (const auto& d : displays_)
        n += IsEmptyRect(Intersection(RectOf(d->monitorRect), rect)) ? 0 : 1;
    return n;
}

CDisplayInfo* CDesktop::Choose(const Rect& rect, Score score)
{
    CDisplayInfo* best = nullptr;
    double bestScore = 0;
    for (const auto& d : displays_) {
        if (IsEmptyRect(Intersection(RectOf(d->monitorRect), rect)))
            continue;
        const double s = score(*d, rect);
        // On equal scores the primary display wins: if a rectangle covers 100 by 100 pixels on
        // each of two displays, GetDisplayMostCovering answers the primary one. Between two others
        // the earlier one stays.
        if (best == nullptr || s > bestScore || (s == bestScore && (d->flags & CDisplayInfo::kPrimary))) {
            best = d.get();
            bestScore = s;
        }
    }
    // A rectangle that meets no display falls to the primary one.
    return best != nullptr ? best : GetPrimaryDisplay();
}

CDisplayInfo* CDesktop::GetDisplayMostCovering(const Rect& rect)
{
    return Choose(rect, &CoveredArea);
}

CDisplayInfo* CDesktop::GetLargestDisplayMeeting(const Rect& rect)
{
    return Choose(rect, &DisplayArea);
}

CDisplayInfo* CDesktop::GetDeepestDisplayMeeting(const Rect& rect)
{
    return Choose(rect, &DisplayDepth);
}

// Begin and end both send (0, 1); the process takes the second word as its modal flag.
void CDesktop::NotifyModalChange(uint32_t, uint32_t b)
{
    if (CProcess* process = CProcess::Get())
        process->NotifyModalChange(b != 0);
}

void CDesktop::BeginModal()
{
    // Only the outermost begin notifies. ShowNativeAlert raises the same count, so a begin made
    // during an alert takes it from 1 to 2 and stays silent.
    if (++GetDesktopState().modalCount != 1)
        return;
    OnModalBegin();
    NotifyModalChange(0, 1);
}

void CDesktop::EndModal()
{
    CDesktopState& state = GetDesktopState();
    // An end without a matching begin is ignored, which keeps the count from passing below zero.
    if (state.modalCount == 0)
        return;
    if (--state.modalCount != 0)
        return;
    OnModalEnd();
    NotifyModalChange(0, 1);
}

uint32_t CDesktop::GetModalCount() const
{
    return GetDesktopState().modalCount;
}

CWindow* CDesktop::GetDragWindow() const
{
    return GetDesktopState().dragOverWindow;
}

void CDesktop::SetDragWindow(CWindow* window)
{
    GetDesktopState().dragOverWindow = window;
}

}  // namespace Tarvik
