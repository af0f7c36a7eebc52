/*
 * Ties a native child window to a framework pane: keeps it placed over the pane and routes its
 * messages. HandleMessage packs the arguments into a record and dispatches it on the host; the
 * handlers then consult the pane, its window or the behaviour_ flags and either answer themselves
 * or fall through to CallDefaultProc, which calls the window's previous procedure. The free
 * functions in the native namespace do the shared work and need no host object.
 */
#include "framework/controls/NativeHost.h"

#include <algorithm>

#include "framework/core/CReporter.h"

namespace Tarvik::native {

namespace ui = platform::ui;

void PlaceOverPane(const CView& view, ui::HWND window, Rect r)
{
    if (window == nullptr)
        return;
    // An inverted rectangle becomes an empty one, so the width and height passed on are never
    // negative.
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    // Used when there is no parent or the pane lies wholly outside it. The window is then moved
    // away rather than hidden, so its visibility is left alone.
    Point position{kParkedPosition, kParkedPosition};
    if (CView* parent = view.GetParent()) {
        Rect p;
        parent->GetFrameRect(p);
        // The parent's frame from its coordinates into the view's.
        Point parentOffset, ownOffset;
        parent->GetOffsetToContext(parentOffset);
        view.GetOffsetToContext(ownOffset);
        // With the parent at offset 0 and the view at 120, a parent frame from 0 to 100 becomes
        // -120 to -20. A pane from 0 to 40 does not meet it, and the window is parked.
        const int32_t dx = parentOffset.x - ownOffset.x, dy = parentOffset.y - ownOffset.y;
        p = {p.left + dx, p.top + dy, p.right + dx, p.bottom + dy};
        const bool meet = std::max(r.left, p.left) < std::min(r.right, p.right) &&
                          std::max(r.top, p.top) < std::min(r.bottom, p.bottom);
        if (meet) {
            const Rect placed = LocalToContext(view, r);
            position = {placed.left, placed.top};
        }
    }
    // A native window gone has no place; the pane keeps its own geometry.
    (void)ui::MoveWindow(window, position.x, position.y, r.right - r.left, r.bottom - r.top,
                         ui::IsWindowVisible(window));
}

// Stops exceptions here so that none travels through the system's message dispatch; a handler that
// throws answers 0.
ui::LRESULT CallReporting(ui::LRESULT (*handler)(void* object, const CNativeMessage& record), void* object,
                          const CNativeMessage& record)
{
    ui::LRESULT result = 0;
    if (!RunReportingExceptions([&] { result = handler(object, record); }))
        return 0;
    return result;
}

// A replaced window procedure has to be called through CallWindowProc, as the stored value need
// not be a plain function address.
ui::LRESULT CallPrevious(ui::WindowProc previous, ui::HWND window, const CNativeMessage& r)
{
    return ui::CallWindowProc(previous, window, r.message, r.wParam, r.lParam);
}

bool DispatchKeyRecord(CView& view, const CNativeMessage& r, bool force)
{
    CWindow* window = WindowOf(view);
    return window != nullptr && window->HandleKeyboardMessage(r, force);
}

bool SysKeyToWindow(CView& view, const CNativeMessage& r)
{
    CWindow* window = WindowOf(view);
    if (window == nullptr)
        return false;
    // Done before the key is handled, and for the key going down only.
    if (r.message == ui::kMsgSysKeyDown)
        window->SetAcceleratorsShown(true);
    return window->HandleKeyboardMessage(r, false);
}

void FocusMakesTarget(CView& view, ui::HWND window, bool showCues)
{
    // The null test matters because GetFocus can itself answer null. The focus may also have moved
    // on by now, and then the view must not become the target.
    if (window != nullptr && ui::GetFocus() == window)
        view.BecomeTarget(true);
    CWindow* holder = WindowOf(view);
    if (showCues && holder != nullptr)
        holder->SetFocusRectsShown(true);
}

}  // namespace Tarvik::native

namespace Tarvik {

namespace ui = platform::ui;

// Swallows the click when another target refuses to give way; otherwise the native control would
// take the focus while that target stays.
ui::LRESULT CNativeHost::GateClick(const CNativeMessage& r)
{
    if (!view_.IsTarget() && !CMessenger::TargetAllowsResign(view_.IsSuppressSurrenders()))
        return 0;
    return CallDefaultProc(r);
}

ui::LRESULT CNativeHost::Click(const CNativeMessage& r)
{
    return behaviour_.gateClicks ? GateClick(r) : CallDefaultProc(r);
}

ui::LRESULT CNativeHost::HandleCancelMode(const CNativeMessage& r)
{
    return CallDefaultProc(r);
}

ui::LRESULT CNativeHost::HandleLButtonDown(const CNativeMessage& r)
{
    return Click(r);
}

ui::LRESULT CNativeHost::HandleLButtonUp(const CNativeMessage& r)
{
    return Click(r);
}

ui::LRESULT CNativeHost::HandleLButtonDblClk(const CNativeMessage& r)
{
    return Click(r);
}

ui::LRESULT CNativeHost::HandleRButtonDown(const CNativeMessage& r)
{
    return Click(r);
}

ui::LRESULT CNativeHost::HandleRButtonUp(const CNativeMessage& r)
{
    return Click(r);
}

ui::LRESULT CNativeHost::HandleRButtonDblClk(const CNativeMessage& r)
{
    return Click(r);
}

ui::LRESULT CNativeHost::HandleSetCursor(const CNativeMessage& r)
{
    // A nonzero answer tells the system that the cursor is already set.
    return behaviour_.keepCursor ? 1 : CallDefaultProc(r);
}

ui::LRESULT CNativeHost::HandleKey(const CNativeMessage& r)
{
    // The framework window gets the key first in either case. An untaken key reaches the native
    // control only with passUntakenKeys; otherwise it ends here with 0.
    const bool taken = native::DispatchKeyRecord(view_, r, false);
    return taken || !behaviour_.passUntakenKeys ? 0 : CallDefaultProc(r);
}

ui::LRESULT CNativeHost::HandleSysKey(const CNativeMessage& r)
{
    // Untaken system keys go on regardless of the flags, so the default handling of Alt
    // combinations still works.
    return native::SysKeyToWindow(view_, r) ? 0 : CallDefaultProc(r);
}

ui::LRESULT CNativeHost::HandleSetFocus(const CNativeMessage& r)
{
    // The control handles the focus first, so the check in FocusMakesTarget sees where the focus
    // ended up.
    const ui::LRESULT result = CallDefaultProc(r);
    native::FocusMakesTarget(view_, HostedWindow(), behaviour_.focusCues);
    return result;
}

ui::LRESULT CNativeHost::HandleKillFocus(const CNativeMessage& r)
{
    return CallDefaultProc(r);
}

ui::LRESULT CNativeHost::HandleOtherMessage(const CNativeMessage& r)
{
    return CallDefaultProc(r);
}

ui::LRESULT CNativeHost::CallDefaultProc(const CNativeMessage& r)
{
    return native::CallPrevious(HostedPrevious(), HostedWindow(), r);
}

ui::LRESULT CNativeHost::HandleMessage(uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    return native::DispatchNativeMessage(*this, CNativeMessage{message, wParam, lParam});
}

}  // namespace Tarvik
