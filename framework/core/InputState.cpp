// Key, button and cursor state from the installed input source; key-code translation.
#include "framework/core/SystemHelpers.h"

#include <atomic>

namespace Tarvik {

namespace {

// Holds a pointer, not a copy, so an installed source must stay alive until another one or null
// replaces it.
std::atomic<const CInputSource*> g_input{nullptr};

enum : uint32_t { kVkLButton = 0x01, kVkRButton = 0x02, kVkMButton = 0x04 };

// Loads the pointer once, so the null test and the call see the same source even if another thread
// installs a new one in between. With no source or no keyState callback the state is 0, which
// reads as up and untoggled.
uint16_t SourceKeyState(uint32_t vk, bool asOfMessage)
{
    const CInputSource* s = g_input.load();
    return (s && s->keyState) ? s->keyState(vk, asOfMessage) : 0;
}

bool Swapped()
{
    const CInputSource* s = g_input.load();
    return s && s->buttonsSwapped && s->buttonsSwapped();
}

}  // namespace

void SetInputSource(const CInputSource* source)
{
    g_input.store(source);
}

bool IsKeyDown(uint32_t virtualKey, bool asOfMessage)
{
    // Bit 15 carries the held state. A state of 0x0001 answers false, 0x8001 true.
    return (SourceKeyState(virtualKey, asOfMessage) & 0x8000) != 0;
}
bool IsPrimaryButtonDown(bool asOfMessage)
{
    // The swap is undone here, so the source has to report the buttons by their unswapped codes.
    return IsKeyDown(Swapped() ? kVkRButton : kVkLButton, asOfMessage);
}
bool IsPrimaryButtonDown()
{
    return IsPrimaryButtonDown(false);
}
bool IsPrimaryMouseButtonDown()
{
    return IsPrimaryButtonDown(false);
}
bool IsSecondaryButtonDown(bool asOfMessage)
{
    return IsKeyDown(Swapped() ? kVkLButton : kVkRButton, asOfMessage);
}
bool IsTertiaryButtonDown(bool asOfMessage)
{
    return IsKeyDown(kVkMButton, asOfMessage);
}

void GetCursorPosition(int32_t& x, int32_t& y)
{
    // Zeroed first, so both outputs are defined when no source can answer.
    x = y = 0;
    const CInputSource* s = g_input.load();
    if (s && s->cursorPosition)
        s->cursorPosition(x, y);
}

CModifierKeys CModifierKeys::GetCurrent(bool asOfMessage)
{
    CModifierKeys k;
    // One key sets two bits, so a test for either kCommand or kControl succeeds.
    if (IsKeyDown(17, asOfMessage))
        k.bits |= kCommand | kControl;
    if (IsKeyDown(18, asOfMessage))
        k.bits |= kOption;
    if (IsKeyDown(16, asOfMessage))
        k.bits |= kShift;
    if (IsKeyDown(32, asOfMessage))
        k.bits |= kSpace;
    // Unlike the keys above, this one also counts when only the low bit is set, and it is read
    // with asOfMessage true whatever the caller passed.
    if (SourceKeyState(20, true) & 0x8001)
        k.bits |= kCapsLock;
    return k;
}

// Single codes are matched by the switch, runs of codes by the ranges after it. Several codes can
// share a result (4 and 167 both give 0x0D), so the mapping cannot be inverted.
uint32_t KeyCodeToVirtualKey(uint32_t code)
{
    static constexpr uint8_t kPunctuation[11] = {0xC0, 0xBD, 0xBB, 0xDB, 0xDD, 0xDC, 0xBA, 0xDE, 0xBC, 0xBE, 0xBF};
    static constexpr uint8_t kEditing[6] = {0x2D, 0x2E, 0x24, 0x23, 0x21, 0x22};
    static constexpr uint8_t kArrows[4] = {0x25, 0x27, 0x26, 0x28};
    static constexpr uint8_t kKeypadOps[5] = {0x6E, 0x6B, 0x6D, 0x6A, 0x6F};
    switch (code) {
        case 1: return 0x20;
        case 2: return 0x08;
        case 3: return 0x09;
        case 4:
        case 167: return 0x0D;
        // Zero stands outside the digit runs because they start at 0x31 for code 40 or 50.
        case 49:
        case 59: return 0x30;
        case 99: return 0x1B;
        case 112: return 0x2C;
        case 113: return 0x91;
        case 114: return 0x13;
        case 159: return 0x60;
        case 166: return 0x90;
        default: break;
    }
    if (code >= 10 && code <= 35)
        return 0x41 + (code - 10);
    if (code >= 40 && code <= 48)
        return 0x31 + (code - 40);
    if (code >= 50 && code <= 58)
        return 0x31 + (code - 50);
    // Each table has exactly as many entries as its range has codes: 60 to 70 needs 11. Codes 61
    // and 81 both read entry 1.
    if (code >= 60 && code <= 70)
        return kPunctuation[code - 60];
    if (code >= 80 && code <= 90)
        return kPunctuation[code - 80];
    if (code >= 100 && code <= 111)
        return 0x70 + (code - 100);
    if (code >= 130 && code <= 135)
        return kEditing[code - 130];
    if (code >= 140 && code <= 143)
        return kArrows[code - 140];
    if (code >= 150 && code <= 158)
        return 0x61 + (code - 150);
    if (code >= 160 && code <= 164)
        return kKeypadOps[code - 160];
    // Codes in the gaps, such as 71 to 79, end here too.
    return 255;
}

}  // namespace Tarvik
