// Where and when a mouse event happened: a point, the modifier keys and the time
// in seconds.
#pragma once

#include <cstdint>

#include "framework/core/SystemHelpers.h"
#include "platform/ui/MessageQueue.h"

namespace Tarvik {

struct CMouseLocation {
    CMouseLocation() = default;
    CMouseLocation(int32_t x, int32_t y, CModifierKeys modifiers, double time)
        : x(x), y(y), modifiers(modifiers), time(time)
    {
    }
    explicit CMouseLocation(const platform::ui::Msg& msg);
    void CopyFrom(const CMouseLocation& other) { *this = other; }

    int32_t x = 0, y = 0;
    CModifierKeys modifiers;
    double time = 0;
};

}  // namespace Tarvik
