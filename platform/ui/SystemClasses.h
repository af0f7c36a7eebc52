// Classes that libraries above the window system add to the system's own (the native
// controls that paint themselves).
#pragma once

#include "platform/ui/Ui.h"

namespace platform::ui {

// Registered with the system's own classes before the first window is made, or at once
// when windows are made already; a name a program took first keeps its own class. A name
// added again keeps its first record.
void AddSystemClass(const WindowClassEx& windowClass);

}  // namespace platform::ui
