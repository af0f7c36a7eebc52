// Input state: virtual keys, the key state, the cursor position and the mouse
// buttons as the mouse messages carry them.
#pragma once

#include <cstdint>

#include "platform/ui/Geometry.h"

namespace platform::ui {

// Virtual keys that the framework names.
enum : uint32_t {
    kVkLButton = 0x01,
    kVkRButton = 0x02,
    kVkMButton = 0x04,
    kVkBack = 0x08,
    kVkTab = 0x09,
    kVkReturn = 0x0D,
    kVkShift = 0x10,
    kVkControl = 0x11,
    kVkMenu = 0x12,
    kVkCapital = 0x14,
    kVkEscape = 0x1B,
    kVkSpace = 0x20,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
    kVkF1 = 0x70,
    kVkF12 = 0x7B,
    kVkOem4 = 0xDB,  // '['
};
enum : uint32_t { kVkXButton1 = 0x05, kVkXButton2 = 0x06, kVkF4 = 0x73, kVkF10 = 0x79 };
// Mouse message key bits (wParam) and X buttons (high word of wParam).
enum : uint32_t {
    kMkLButton = 0x1,
    kMkRButton = 0x2,
    kMkShift = 0x4,
    kMkControl = 0x8,
    kMkMButton = 0x10,
    kMkXButton1 = 0x20,
    kMkXButton2 = 0x40,
};
enum : uint32_t { kXButton1 = 1, kXButton2 = 2 };

// Bit 15: down; bit 0: toggled. Headless input reports nothing pressed unless a test
// injects it.
uint16_t GetKeyState(uint32_t virtualKey);
uint16_t GetAsyncKeyState(uint32_t virtualKey);
Point GetCursorPos();
[[nodiscard]] bool AreMouseButtonsSwapped();
// Type 1: scan code to virtual key; 2: virtual key to character; 0 when none.
uint32_t MapVirtualKey(uint32_t code, uint32_t type);
uint32_t GetDoubleClickTime();

}  // namespace platform::ui
