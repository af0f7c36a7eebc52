// Which handler of a window cracks which window message. The messages that need a
// look at their parameters before a handler is chosen (notifications and their
// format query) are not in the table; HandleMessage sees to them first, and every
// message the table does not hold goes to HandleOtherMessage.
#pragma once

#include <cstdint>
#include <span>

#include "framework/views/CWindow.h"
#include "platform/ui/Ui.h"

namespace Tarvik {

class CWindowMessageMap {
public:
    using Handler = platform::ui::LRESULT (CWindow::*)(CWindowMessage&);
    struct Entry {
        uint32_t message;
        Handler handler;
    };
    // Window messages that the window system's headers leave to the framework.
    enum : uint32_t { kMsgHScrollBar = 0x0114, kMsgVScrollBar = 0x0115, kMsgThemeChangedNote = 0x031A };

    // The handler of a message, or null when the window leaves it to HandleOtherMessage.
    static Handler Find(uint32_t message);
    // Every entry, in ascending message order.
    static std::span<const Entry> Entries();
};

}  // namespace Tarvik
