// What the combo-box class asks of the drawing layer, which sits above this library
// and installs these hooks at the program's start-up (see State.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/Ui.h"

namespace platform::ui::detail {

struct ComboHooks {
    // Ascent plus descent plus external leading of the font (null: the default GUI
    // font); 0 when unknown.
    int32_t (*lineHeight)(Handle font) = nullptr;
    // Answers WM_PAINT: runs draw between BeginPaint and EndPaint with the font
    // selected into the DC.
    void (*paint)(HWND window, Handle font, const std::function<void(Handle dc)>& draw) = nullptr;
    // Fills a rectangle with a system colour.
    void (*fill)(Handle dc, const Rect& rect, int colorIndex) = nullptr;
    // One line of text in a system colour, from the rectangle's left edge, centred
    // vertically and clipped to it, on a transparent background.
    void (*text)(Handle dc, const Rect& rect, const std::u16string& text, int colorIndex) = nullptr;
    // The dotted focus rectangle.
    void (*focusRect)(Handle dc, const Rect& rect) = nullptr;
    // Marks the whole client for repainting.
    void (*invalidate)(HWND window) = nullptr;
};
void SetComboHooks(const ComboHooks& hooks);
const ComboHooks& RegisteredComboHooks();

LRESULT ComboBoxWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT ComboListWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::ui::detail
