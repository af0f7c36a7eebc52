#include "framework/controls/NativeHost.h"

#include <algorithm>

#include "framework/core/CReporter.h"

namespace Tarvik::native {

namespace ui = platform::ui;

void PlaceOverPane(const CView& view, ui::HWND window, Rect r)
{
    if (window == nullptr)
        return;
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    Point position{kParkedPosition, kParkedPosition};
    if (CView* parent = view.GetParent()) {
        Rect p;
        parent->GetFrameRect(p);
        // The parent's frame from its coordinates into the view's.
        Point parentOffset, ownOffset;
        parent->GetOffsetToContext(parentOffset);
        view.GetOffsetToContext(ownOffset);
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

ui::LRESULT CallReporting(ui::LRESULT (*handler)(void* object, const CNativeMessage& record), void* object,
                          const CNativeMessage& record)
{
    ui::LRESULT result = 0;
    if (!RunReportingExceptions([&] { result = handler(object, record); }))
        return 0;
    return result;
}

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
    if (r.message == ui::kMsgSysKeyDown)
        window->SetAcceleratorsShown(true);
    return window->HandleKeyboardMessage(r, false);
}

void FocusMakesTarget(CView& view, ui::HWND window, bool showCues)
{
    if (window != nullptr && ui::GetFocus() == window)
        view.BecomeTarget(true);
    CWindow* holder = WindowOf(view);
    if (showCues && holder != nullptr)
        holder->SetFocusRectsShown(true);
}

}  // namespace Tarvik::native
