// The window procedures of the native controls, for their registration and for the
// combo box, which runs its edit child's procedure under its own.
#pragma once

#include <cstdint>

#include "platform/ui/Ui.h"

namespace platform::ui::native {

LRESULT EditWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT ComboBoxWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT ComboListWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::ui::native
