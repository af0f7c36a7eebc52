// Internals of the desktop shared by its files.
#pragma once

#include "platform/ui/Ui.h"

namespace platform::ui::detail {

// Replaces the primary monitor's work area; false when the area is empty or
// leaves the monitor.
bool SetPrimaryWorkArea(const Rect& work);
// Sends a message to the calling thread's top-level windows and posts it to the
// others', whose threads may not be taking messages while a test changes the desktop.
void TellTopLevelWindows(uint32_t message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::ui::detail
