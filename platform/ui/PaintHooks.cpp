// Hooks of the window manager into the paint model.
#include "platform/ui/State.h"

namespace platform::ui::detail {

// replaced by the paint model
void NoteWindowSized(HWND /*hwnd*/, int /*oldClientW*/, int /*oldClientH*/) {}

}  // namespace platform::ui::detail
