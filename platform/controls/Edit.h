// The system's "EDIT" class, a native control with its own painting
// (InstallNativeControls() in NativeControls.h adds it to the system's classes).
//
// The edit control keeps its text (at most its limit, 30000 units unless
// kEmLimitText says otherwise, never more than kMaxEditUnits), a selection
// (anchor and caret), one level of undo and a formatting rectangle. A multi-line
// control without kEsAutoHScroll wraps its lines at word boundaries to the width
// of the formatting rectangle, by the font's advances (a font that cannot be measured
// gives every unit 8 pixels and lines 16 pixels). Lines
// break at "\r\n" or "\n"; Return inserts "\r\n". Up and Down move by unwrapped
// lines, keeping the column.
//
// Look: the window colour behind the text, the text in the window-text colour, the
// selection in the highlight colours, and while focused a one-pixel caret in the
// text colour; a password control shows one '*' per unit; a disabled or read-only
// control draws its text in the grey-text colour. A single-line control scrolls
// sideways so that the caret stays within the rectangle.
//
// Notifications go to the parent as kMsgCommand (wParam: the code in the high word,
// the control's id in the low word; lParam: the control): kEnSetFocus when it takes
// the focus, kEnKillFocus when it loses it, kEnChange once the new text is in place
// after every change (typing, cut, paste, clear, undo and kMsgSetText), kEnMaxText
// when typed or pasted text did not fit the limit.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Clipboard.h"
#include "platform/ui/Ui.h"

namespace platform::ui {

// ---- the edit control ----
inline constexpr char16_t kEditClassName[] = u"EDIT";
inline constexpr size_t kDefaultEditLimit = 30000;
inline constexpr size_t kMaxEditUnits = size_t{1} << 20;

enum : uint32_t {
    kEsLeft = 0x0,
    kEsCenter = 0x1,
    kEsRight = 0x2,
    kEsMultiline = 0x4,
    kEsPassword = 0x20,
    kEsAutoVScroll = 0x40,
    kEsAutoHScroll = 0x80,
    kEsReadOnly = 0x800,
};
enum : uint32_t { kWsHScroll = 0x00100000, kWsVScroll = 0x00200000 };

// The control also answers the font messages (0x0030 set: wParam the font, null for the
// default, lParam nonzero redraws; 0x0031 get).
enum : uint32_t {
    kMsgCut = 0x0300,
    kMsgCopy = 0x0301,
    kMsgPaste = 0x0302,
    kMsgClear = 0x0303,
    kMsgUndo = 0x0304,
};

enum : uint32_t {
    // wParam, lParam: null or uint32_t* for start and end; answers start | end << 16
    // (each cut to 16 bits).
    kEmGetSel = 0x00B0,
    // wParam start, lParam end (-1: the end of the text); start -1 drops the selection
    // and keeps the caret. The caret goes to the end; (0, 0) also scrolls home.
    kEmSetSel = 0x00B1,
    kEmGetRect = 0x00B2,  // lParam: Rect*
    // lParam: Rect* in client coordinates (null: the client less the margins). The
    // rectangle goes back to the client less the margins when the control is resized.
    kEmSetRect = 0x00B3,
    kEmGetLineCount = 0x00BA,
    kEmLimitText = 0x00C5,  // wParam: units, 0 for the most (kMaxEditUnits)
    kEmCanUndo = 0x00C6,
    kEmUndo = 0x00C7,
    kEmEmptyUndoBuffer = 0x00CD,
    kEmSetMargins = 0x00D3,  // wParam: kEc* bits; lParam: left in the low, right in the high word
    kEmGetMargins = 0x00D4,
    kEmGetLimitText = 0x00D5,
};
enum : uint32_t { kEcLeftMargin = 0x1, kEcRightMargin = 0x2 };

enum : uint32_t { kEnSetFocus = 0x0100, kEnKillFocus = 0x0200, kEnChange = 0x0300, kEnMaxText = 0x0501 };

}  // namespace platform::ui
