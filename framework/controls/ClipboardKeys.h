// The clipboard shortcuts the framework's text controls share. Main thread only.
#pragma once

#include <cstdint>

#include "framework/process/Messages.h"

namespace Tarvik {

// Ctrl+X, C, V and A go to the editor's Cut, Copy, Paste (only when it can paste) and
// SelectAll; true when the key was one of them, also when nothing could be pasted.
template <typename Editor>
bool HandleClipboardKey(Editor& editor, const CKeyboardMessage& message, bool allowRepeat)
{
    // Framework key codes of X, C, V and A.
    enum : uint32_t { kKeyCodeX = 33, kKeyCodeC = 12, kKeyCodeV = 31, kKeyCodeA = 10 };
    CModifierKeys control;
    control.SetControl(true);
    if (message.IsKeyDownWith(kKeyCodeX, control, allowRepeat)) {
        editor.Cut();
    } else if (message.IsKeyDownWith(kKeyCodeC, control, allowRepeat)) {
        editor.Copy();
    } else if (message.IsKeyDownWith(kKeyCodeV, control, allowRepeat)) {
        if (editor.CanPaste())
            editor.Paste();
    } else if (message.IsKeyDownWith(kKeyCodeA, control, allowRepeat)) {
        editor.SelectAll();
    } else {
        return false;
    }
    return true;
}

}  // namespace Tarvik
