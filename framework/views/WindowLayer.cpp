// The window layer's entry points into the core: the process finds framework windows,
// routes mouse events and sets cursors through them, timers find a window's native
// window, and the reporter shows native alerts. Installed by InstallFramework().
#include "framework/views/WindowLayer.h"

#include <cstdio>
#include <cstdlib>

#include "framework/process/ViewLayer.h"
#include "framework/views/CButtonControl.h"
#include "framework/views/CCursor.h"
#include "framework/views/CPopup.h"
#include "framework/views/CView.h"
#include "framework/views/CWinClass.h"
#include "framework/views/CWindow.h"
#include "framework/views/CurrentTip.h"
#include "framework/views/WindowHooks.h"
#include "framework/views/WindowKinds.h"

namespace Tarvik {

namespace {

void WindowContentRect(CWindow* window, platform::ui::Rect& out)
{
    window->GetContentRect(out);
}

CWindow* WindowOfMessenger(CMessenger* messenger)
{
    auto* view = dynamic_cast<CView*>(messenger);
    return view != nullptr ? dynamic_cast<CWindow*>(view->GetContext()) : nullptr;
}

platform::ui::HWND NativeHandleOf(CWindow* window)
{
    return window->GetHandle();
}

CContext* RootViewUnder(const Point& screen)
{
    return CWindow::FromScreenPoint(screen);
}

CViewLayer MakeWindowLayer()
{
    CViewLayer layer{};
    layer.windowFromScreenPoint = &WindowAtScreenPoint;
    layer.isWindowLive = &IsWindowActive;
    layer.acceptsMouse = &WindowAcceptsMouse;
    layer.contentRect = &WindowContentRect;
    layer.routeMouseDown = &RouteMouseEvent1;
    layer.routeMouseUp = &RouteMouseEvent2;
    layer.routeMouseMoved = &RouteMouseEvent3;
    layer.windowOfMessenger = &WindowOfMessenger;
    layer.clearMouseOver = &CView::ClearMouseOver;
    layer.setArrowCursor = &SetArrowCursor;
    layer.nativeHandleOf = &NativeHandleOf;
    // Popups and tips.
    layer.isPopupOpen = &CPopup::AnyPopupOpen;
    layer.offerPressToPopups = &OfferPressToOpenPopups;
    layer.closeAllPopups = &CPopup::DismissAll;
    layer.relayToTip = &RelayToCurrentTip;
    // Buttons and floating hot keys.
    layer.defaultButton = [](CWindow* window) -> CButtonControl* {
        return window != nullptr ? window->GetDefaultButtonControl() : nullptr;
    };
    layer.pressButton = [](CButtonControl* button) {
        if (button != nullptr)
            (void)button->Click();
    };
    layer.forwardHotKeyToFloating = &CWindow::ForwardHotKeyToAllFloating;
    // What this window layer takes no part in, so answers by doing nothing: view
    // notifications from the process, the process's tip timer and idle time.
    layer.notifyViewWindow = [](CWindow*, uintptr_t, CView*) {};
    layer.showTip = [] {};
    layer.recordIdleTime = [](double) {};
    return layer;
}

}  // namespace

void InstallWindowLayer()
{
    static const CViewLayer layer = MakeWindowLayer();
    SetViewLayer(&layer);
    GetWindowHooks().fillTipText = &FillCurrentTipText;
    InstallWindowKindHooks();
    CView::SetRootViewFinder(&RootViewUnder);
    // The reporter's alerts become native alerts.
    SetNativeAlertProc(&ShowNativeAlert);
}

void RequireWindowLayer()
{
    if (GetViewLayer() != nullptr)
        return;
    std::fprintf(stderr, "fatal: a framework window before the window layer was installed "
                         "(Tarvik::InstallFramework() at start-up)\n");
    std::abort();
}

}  // namespace Tarvik
