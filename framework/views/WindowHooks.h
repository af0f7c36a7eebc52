// What a window reaches in the layers above views: the size box,
// native controls and their notifications, scroll bars, the MDI frame's client
// window, owner-drawn combo-box and radio-popup items, and the current tip's text.
// InstallFramework() fills every member of the one hook record at start-up, each layer its
// own; a member declines by its answer (false, null), and the message goes to the default
// procedure. Calling a member left null ends the process, naming it. Main thread only.
#pragma once

#include <cstdint>

#include "framework/process/CMouseLocation.h"
#include "framework/process/Messages.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Handles.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ToolTips.h"

namespace Tarvik {

class CString;
class CSystemPort;
class CView;
class CWindow;

// One item of a window's menu object. GetID answers the item's command.
class CWindowMenuItem : public CMenuItem {
public:
    ~CWindowMenuItem() override;
    virtual void Invoke(const CMenuChoice& choice) = 0;
    // Owner-drawn items: the record comes preset (width 200, the menu row's height).
    virtual void Measure(CSystemPort& port, platform::ui::MeasureItemStruct& record) = 0;
    virtual void Draw(CSystemPort& port, const platform::ui::Rect& rect,
                      const platform::ui::DrawItemStruct& record) = 0;
};

struct CWindowHooks {
    // Containers: the size grip, a subview of parent with the given frame, binding and id.
    CView* (*makeSizeBox)(CView* parent, const platform::ui::Rect& frame, uint32_t binding, uint32_t id,
                          bool liveResize);
    // Controls: the framework control attached to a native control window handles its
    // WM_COMMAND notification; false when there is none or it declines.
    bool (*forwardNotification)(platform::ui::HWND control, uint32_t code, uint32_t id);
    // Containers: the MDI pane attached to a native window handles the notification.
    bool (*forwardToMDIPane)(platform::ui::HWND control, uint32_t code, uint32_t id);
    // Containers: the framework scroll bar of a native scroll bar handles the scroll.
    bool (*handleScrollMessage)(platform::ui::HWND scrollBar, uint32_t code, uint32_t position);
    // Controls: the framework control of the item's window draws one item of its drop
    // list when it is a combo box (a radio popup); false when it is not.
    bool (*drawComboBoxItem)(platform::ui::HWND control, const platform::ui::DrawItemStruct& record);
    bool (*drawRadioPopupItem)(platform::ui::HWND control, const platform::ui::DrawItemStruct& record);
    // Window kinds: the MDI client window of an MDI frame (its MDI pane's native
    // window), or null when the window is no MDI frame, the frame has no pane or the
    // pane no client. MDI documents are made in their owner's client.
    platform::ui::HWND (*mdiClientOf)(CWindow& frame);
    // Tips: the current tip fills in the tool tip's text.
    void (*fillTipText)(CWindow& window, platform::ui::ToolTipDispInfo& info);
    // Window kinds: whether a view is an MDI pane, and the MDI client window such a pane
    // hosts (null when it has none). The containers' layer, which has the MDI pane, fills
    // both.
    bool (*isMDIPane)(CView& view);
    platform::ui::HWND (*mdiPaneClient)(CView& pane);
};

// The one hook record; layers assign their members, tests assign doubles.
CWindowHooks& GetWindowHooks();
// The member's function, or the end of the process, naming the member, when it is null.
[[noreturn]] void MissingWindowHook(const char* member);
template <typename F>
F WindowHook(F CWindowHooks::*member, const char* name)
{
    F f = GetWindowHooks().*member;
    if (f == nullptr)
        MissingWindowHook(name);
    return f;
}
// Ends the process, naming the first null member, when the record is not whole.
void RequireWholeWindowHooks();

// Set when the system's theme changed; the next theme refresh clears it.
bool IsThemeChangePending();
void SetThemeChangePending(bool pending);

// The window ends of the process's three mouse-event routes (down, up, moved): the
// framework window under a screen point, whether it is active and takes the mouse,
// and its OnMouseEvent1, OnMouseEvent2 and OnMouseEvent3. Whoever installs the core's
// view layer assigns them to its members of the same meaning.
CWindow* WindowAtScreenPoint(int32_t x, int32_t y);
bool IsWindowActive(CWindow* window);
bool WindowAcceptsMouse(CWindow* window);
void RouteMouseEvent1(CWindow* window, const CMouseLocation& location);
void RouteMouseEvent2(CWindow* window, const CMouseLocation& location);
void RouteMouseEvent3(CWindow* window, const CMouseLocation& location);

}  // namespace Tarvik
