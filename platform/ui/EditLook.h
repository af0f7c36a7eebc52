// What the edit control asks of the drawing layer, which sits above this library
// and installs these hooks at the program's start-up (see State.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Ui.h"

namespace platform::ui::detail {

// One laid-out line: units [start, start + length) of the shown text, and where it
// starts in client coordinates.
struct EditLine {
    size_t start = 0, length = 0;
    int32_t x = 0, y = 0;
    // Where the line's unit edges start in the view's offsets (length + 1 of them).
    size_t firstOffset = 0;
};

// Everything a paint of the control needs, in client coordinates.
struct EditPaintView {
    HWND window = nullptr;
    Handle font = nullptr;  // null: the default GUI font
    std::u16string shown;   // the text, or its masks
    std::vector<EditLine> lines;
    std::vector<int32_t> offsets;  // per line: x of each unit's left edge from the line's start, and its end
    size_t selStart = 0, selEnd = 0;
    bool caret = false;  // focused: draw the caret at caretIndex
    size_t caretIndex = 0;
    int32_t lineHeight = 16;
    Rect format;
    bool grey = false;
};

struct EditHooks {
    // The advance of each unit of text in the font (the second unit of a pair 0);
    // false when the font cannot be measured.
    bool (*advances)(Handle font, const char16_t* text, size_t count, int32_t* out) = nullptr;
    // Ascent plus descent plus external leading; 0 when unknown.
    int32_t (*lineHeight)(Handle font) = nullptr;
    // Answers WM_PAINT.
    void (*paint)(const EditPaintView& view) = nullptr;
    // Marks the whole client for repainting.
    void (*invalidate)(HWND window) = nullptr;
};
void SetEditHooks(const EditHooks& hooks);
const EditHooks& RegisteredEditHooks();

LRESULT EditWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::ui::detail
