// The window system's side of a client size change: the drawing layer resizes the
// window's surface and invalidates what the change exposed.
#include "platform/ui/State.h"

namespace platform::ui::detail {

void NoteWindowSized(HWND hwnd, int oldClientW, int oldClientH)
{
    if (auto sized = RegisteredPaintHooks().sized)
        sized(hwnd, oldClientW, oldClientH);
}

}  // namespace platform::ui::detail
