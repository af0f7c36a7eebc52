// Focus, activation, enabling and the mouse capture.
#pragma once

#include <cstdint>

#include "platform/ui/Handles.h"

namespace platform::ui {

// Messages, in the order the procedures receive them:
//   Activation of B after A: A kMsgNcActivate(0, 0), A kMsgActivate(kWaInactive, B),
//     every top-level window of B's thread kMsgActivateApp(1, 0) when the
//     application was inactive, B kMsgNcActivate(1, 0), B kMsgActivate(kWaActive or
//     kWaClickActive, A); DefWindowProc of kMsgActivate sets the focus: A's focus
//     window kMsgKillFocus(B), B kMsgSetFocus(old focus).
//   test::DeactivateApp: A kMsgNcActivate(0), A kMsgActivate(kWaInactive, 0),
//     kMsgActivateApp(0, 0) to the thread's top-level windows, kMsgKillFocus(0).
//   EnableWindow, on a change: the focus leaves the window (kMsgKillFocus) when it
//     was inside it, then kMsgEnable(enabled).
//   SetCapture/ReleaseCapture: the window losing the capture gets kMsgCaptureChanged
//     (lParam: the new capture window or 0).

// Activation states (kMsgActivate) and mouse-activation answers (kMsgMouseActivate).
enum : uint32_t { kWaInactive = 0, kWaActive = 1, kWaClickActive = 2 };
enum : uint32_t { kMaActivate = 1, kMaActivateAndEat = 2, kMaNoActivate = 3, kMaNoActivateAndEat = 4 };

HWND GetFocus();
// Activates the window's top-level window first when it is not active; sends
// kMsgKillFocus and kMsgSetFocus (above).
HWND SetFocus(HWND window);
// The foreground window is the active window.
HWND GetForegroundWindow();
[[nodiscard]] bool SetForegroundWindow(HWND window);

bool EnableWindow(HWND window, bool enable);  // answers whether it was disabled
[[nodiscard]] bool IsWindowEnabled(HWND window);
HWND GetActiveWindow();
HWND SetActiveWindow(HWND window);
HWND SetCapture(HWND window);
[[nodiscard]] bool ReleaseCapture();
HWND GetCapture();

}  // namespace platform::ui
