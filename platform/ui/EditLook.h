// What the edit control asks of the drawing layer, which sits above this library
// and installs these hooks at the program's start-up (see State.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/DrawingInterface.h"
#include "platform/ui/Ui.h"

namespace platform::ui::detail {

// The hooks the drawing layer fills (DrawingInterface.h).
using drawing::EditHooks;
using drawing::EditLine;
using drawing::EditPaintView;
using drawing::SetEditHooks;
const EditHooks& RegisteredEditHooks();

LRESULT EditWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::ui::detail
