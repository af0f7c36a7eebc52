// Cursors: the stock ones and those of a module's resources, and the current one.
#pragma once

#include <cstdint>

#include "platform/ui/Handles.h"

namespace platform::ui {

using HCURSOR = Handle;
// The stock cursors.
enum : uintptr_t {
    kIdcArrow = 32512,
    kIdcIBeam = 32513,
    kIdcWait = 32514,
    kIdcCross = 32515,
    kIdcUpArrow = 32516,
    kIdcSizeNwse = 32642,
    kIdcSizeNesw = 32643,
    kIdcSizeWe = 32644,
    kIdcSizeNs = 32645,
    kIdcSizeAll = 32646,
    kIdcNo = 32648,
    kIdcAppStarting = 32650,
};
// No module: the stock cursor of a kIdc* id, the same handle every time, never
// destroyed. A module (a handle of platform::os, the program's included): a new
// cursor for its "CURS" resource of that numeric id (at most 0xFFFF), which must
// not be empty; null when there is none. The A form is the same.
HCURSOR LoadCursorW(void* module, uintptr_t id);
HCURSOR LoadCursorA(void* module, uintptr_t id);
// Makes the cursor current (null: none) and answers the one before; an unknown
// handle changes nothing and answers null.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Frees a cursor loaded from a module; stock cursors stay and answer true. The
// current cursor destroyed leaves no cursor current.
[[nodiscard]] bool DestroyCursor(HCURSOR cursor);

}  // namespace platform::ui
