// The way from a native window's procedure into the framework window attached to it,
// for sources that cannot see the window class itself.
#pragma once

#include <cstdint>

#include "platform/ui/Handles.h"

namespace Tarvik {

// Hands the message to the framework window of the native window and stores its
// answer; false, with result untouched, when the native window has none.
bool DispatchToFrameworkWindow(platform::ui::HWND window, uint32_t message, platform::ui::WPARAM wParam,
                               platform::ui::LPARAM lParam, platform::ui::LRESULT& result);

}  // namespace Tarvik
