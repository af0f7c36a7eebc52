// The displays attached to the system, their unions, the choice of a display for a
// rectangle, and the nesting count of modal windows and dialogs. It sits with the
// drawing ports because the desktop port reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/core/CDisplayInfo.h"
#include "framework/core/CService.h"
#include "framework/graphics/CRegion.h"

namespace Tarvik {

class CWindow;

class CDesktop {
public:
    // The monitors of the system, each with whether it is the primary one; the window
    // system's by default (a monitor whose information cannot be read is left out).
    // Null restores the default.
    struct Monitor {
        const void* handle = nullptr;
        bool primary = false;
    };
    using MonitorSource = void (*)(std::vector<Monitor>& out);
    static void SetMonitorSource(MonitorSource source);

    CDesktop();
    CDesktop(const CDesktop&) = delete;
    CDesktop& operator=(const CDesktop&) = delete;
    virtual ~CDesktop();

    virtual void Refresh();
    // Unions of the monitor, work and second work rectangles; {0, 0, 0, 0} without any.
    virtual void GetScreenBounds(Rect& out);
    virtual void GetScreenRegion(CRegion& out);
    virtual void GetWorkBounds(Rect& out);
    virtual void GetWorkRegion(CRegion& out);
    virtual void GetUsableBounds(Rect& out);
    virtual void GetUsableRegion(CRegion& out);
    virtual uint32_t CountDisplays();
    virtual CDisplayInfo* GetDisplay(uint32_t index);
    virtual CDisplayInfo* GetPrimaryDisplay();
    // The primary display; the window is not consulted.
    virtual CDisplayInfo* GetDisplayForWindow(CWindow* window);
    virtual uint32_t CountDisplaysMeeting(const Rect& rect);
    virtual CDisplayInfo* GetDisplayMostCovering(const Rect& rect);
    virtual CDisplayInfo* GetLargestDisplayMeeting(const Rect& rect);
    virtual CDisplayInfo* GetDeepestDisplayMeeting(const Rect& rect);
    virtual void NotifyModalChange(uint32_t a, uint32_t b);
    virtual void OnModalBegin() {}
    virtual void OnModalEnd() {}
    virtual void BeginModal();
    virtual void EndModal();

    uint32_t GetModalCount() const;
    CWindow* GetDragWindow() const;
    // Only a window's drop target sets and clears it.
    void SetDragWindow(CWindow* window);

private:
    using Score = double (*)(const CDisplayInfo& display, const Rect& rect);
    CDisplayInfo* Choose(const Rect& rect, Score score);
    void Enumerate();

    std::vector<std::unique_ptr<CDisplayInfo>> displays_;
};

}  // namespace Tarvik
