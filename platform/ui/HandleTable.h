// The one table behind every handle of the window system. A handle packs a slot
// index and a generation, so a stale handle never reaches a new object.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/DrawingInterface.h"
#include "platform/ui/Ui.h"

namespace platform::ui::detail {

// The kinds and the three calls the drawing layer shares (DrawingInterface.h).
using drawing::AllocateHandle;
using drawing::FreeHandle;
using drawing::HandleKind;
using drawing::LookupHandle;
// Every live handle of a kind, in slot order.
std::vector<Handle> HandlesOfKind(HandleKind kind);

}  // namespace platform::ui::detail
