// The window system's handles and the parameter and procedure types of windows and
// timers.
#pragma once

#include <cstdint>

namespace platform::ui {

// Opaque pointer-size handles from one table.
struct HandleTag;
using Handle = HandleTag*;
using HWND = Handle;

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WindowProc = LRESULT (*)(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
using TimerProc = void (*)(HWND window, uint32_t message, uintptr_t id, uint32_t time);

}  // namespace platform::ui
