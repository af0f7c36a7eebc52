// What the combo-box class asks of the drawing layer, which sits above this library
// and installs these hooks at the program's start-up (see State.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/DrawingInterface.h"
#include "platform/ui/Ui.h"

namespace platform::ui::detail {

// The hooks the drawing layer fills (DrawingInterface.h).
using drawing::ComboHooks;
using drawing::SetComboHooks;
const ComboHooks& RegisteredComboHooks();

LRESULT ComboBoxWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT ComboListWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::ui::detail
