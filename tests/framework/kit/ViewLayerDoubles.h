// A window layer for tests of the core: every entry point answers as a process without
// framework windows would (no window under the mouse, no popup, no default button, no
// native window, no floating window taking a key); a test sets the entries it plays.
#pragma once

#include "framework/process/ViewLayer.h"

namespace kvtest {

inline Tarvik::CViewLayer InertViewLayer()
{
    namespace ui = platform::ui;
    using Tarvik::CMouseLocation;
    using Tarvik::CWindow;
    Tarvik::CViewLayer layer{};
    layer.windowFromScreenPoint = [](int32_t, int32_t) -> CWindow* { return nullptr; };
    layer.isWindowLive = [](CWindow*) { return false; };
    layer.acceptsMouse = [](CWindow*) { return false; };
    layer.contentRect = [](CWindow*, ui::Rect&) {};
    layer.routeMouseDown = [](CWindow*, const CMouseLocation&) {};
    layer.routeMouseUp = [](CWindow*, const CMouseLocation&) {};
    layer.routeMouseMoved = [](CWindow*, const CMouseLocation&) {};
    layer.windowOfMessenger = [](Tarvik::CMessenger*) -> CWindow* { return nullptr; };
    layer.defaultButton = [](CWindow*) -> Tarvik::CButtonControl* { return nullptr; };
    layer.pressButton = [](Tarvik::CButtonControl*) {};
    layer.notifyViewWindow = [](CWindow*, uintptr_t, Tarvik::CView*) {};
    layer.clearMouseOver = [] {};
    layer.setArrowCursor = [] {};
    layer.isPopupOpen = [] { return false; };
    layer.offerPressToPopups = [](ui::HWND, const ui::Msg&) { return true; };
    layer.closeAllPopups = [](bool) { return false; };
    layer.recordIdleTime = [](double) {};
    layer.showTip = [] {};
    layer.relayToTip = [](const ui::Msg&) {};
    layer.nativeHandleOf = [](CWindow*) -> ui::HWND { return nullptr; };
    layer.forwardHotKeyToFloating = [](Tarvik::CKeyboardMessage&) { return false; };
    return layer;
}

}  // namespace kvtest
