// The mouse event that views, windows and trackers pass around: where and when,
// plus which button and which message, both as registered name ids.
#pragma once

#include <cstdint>

#include "framework/process/CMouseLocation.h"

namespace Tarvik {

class CMouseEvent : public CMouseLocation {
public:
    CMouseEvent() = default;
    CMouseEvent(const platform::ui::Point& point, CModifierKeys modifiers, double time, uint32_t button,
                uint32_t message)
        : CMouseLocation(point.x, point.y, modifiers, time), button(button), message(message)
    {
    }
    CMouseEvent(const CMouseLocation& location, uint32_t button, uint32_t message)
        : CMouseLocation(location), button(button), message(message)
    {
    }

    uint32_t button = 0;
    uint32_t message = 0;
};

}  // namespace Tarvik
