// The one table behind every handle of the window system. A handle packs a slot
// index and a generation, so a stale handle never reaches a new object.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/Ui.h"

namespace platform::ui::detail {

// The drawing layer's objects (device contexts, bitmaps, brushes, pens, palettes,
// regions) live in the same table as windows.
enum class HandleKind : uint8_t {
    kFree = 0,
    kWindow,
    kMonitor,
    kDc,
    kBitmap,
    kBrush,
    kPen,
    kPalette,
    kRegion,
    kIcon,
    kFont,
    // ---- cursors ----
    kCursor,
    // ---- menus ----
    kMenu
};

// Callers hold StateLock() around these.
Handle AllocateHandle(HandleKind kind, void* object);
void* LookupHandle(Handle handle, HandleKind kind);
void FreeHandle(Handle handle);
// Every live handle of a kind, in slot order.
std::vector<Handle> HandlesOfKind(HandleKind kind);

}  // namespace platform::ui::detail
