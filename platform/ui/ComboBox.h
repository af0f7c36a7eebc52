// The system's "COMBOBOX" class: a closed field that drops a list of rows.
//
// The window is created as tall as its dropped list would be; its closed field is
// the top kCbSetItemHeight(-1) pixels (by default the font's line height + 6). An
// editable box (kCbsDropDown) holds an "EDIT" child at client (4, 4) that takes the
// text, the text messages and the clipboard messages; a drop-down list
// (kCbsDropDownList) shows the chosen row's text in the field. Only one list is
// dropped in the process at a time.
//
// Notifications go to the parent as kMsgCommand (wParam: the code in the high word,
// the control's id in the low word; lParam: the control).
#pragma once

#include <cstdint>

#include "platform/ui/Menu.h"
#include "platform/ui/Ui.h"

namespace platform::ui {

inline constexpr char16_t kComboBoxClassName[] = u"COMBOBOX";

// Styles (the low 16 bits of the window style).
enum : uint32_t {
    kCbsSimple = 0x1,
    kCbsDropDown = 0x2,
    kCbsDropDownList = 0x3,
    kCbsTypeMask = 0x3,
    kCbsOwnerDrawFixed = 0x10,
    kCbsAutoHScroll = 0x40,
    kCbsHasStrings = 0x200,
};

enum : uint32_t {
    kCbGetEditSel = 0x0140,    // wParam, lParam: null or uint32_t*; answers start | end << 16
    kCbLimitText = 0x0141,     // wParam: units for the edit child, 0 for the most
    kCbSetEditSel = 0x0142,    // lParam: start in the low, end in the high word (-1: end)
    kCbAddString = 0x0143,     // lParam: const char16_t*; answers the index
    kCbDeleteString = 0x0144,  // wParam: index; answers the count left, kCbErr outside
    kCbGetCount = 0x0146,
    kCbGetCurSel = 0x0147,  // kCbErr for none
    kCbGetLbText = 0x0148,  // wParam: index; lParam: char16_t* with room for the length + 1
    kCbGetLbTextLen = 0x0149,
    kCbInsertString = 0x014A,  // wParam: index (-1: the end); lParam: const char16_t*
    kCbResetContent = 0x014B,
    kCbSetCurSel = 0x014E,     // wParam: index (-1: none); sends no notification
    kCbShowDropDown = 0x014F,  // wParam: nonzero drops, zero closes
    kCbGetItemData = 0x0150,
    kCbSetItemData = 0x0151,            // wParam: index; lParam: the row's data
    kCbGetDroppedControlRect = 0x0152,  // lParam: Rect* in screen coordinates
    kCbSetItemHeight = 0x0153,          // wParam: row index, or -1 for the closed field; lParam: height
    kCbGetItemHeight = 0x0154,
    kCbSetExtendedUi = 0x0155,  // wParam: nonzero: Down opens the list, F4 does not
    kCbGetExtendedUi = 0x0156,
    kCbGetDroppedState = 0x0157,
    kCbFindStringExact = 0x0158,  // wParam: start after (-1: from the top); lParam: text
};

// Answers of the list messages.
inline constexpr LRESULT kCbErr = -1;
inline constexpr LRESULT kCbErrSpace = -2;

// Notifications (kMsgCommand high word).
enum : uint32_t {
    kCbnSelChange = 1,
    kCbnDblClk = 2,
    kCbnSetFocus = 3,
    kCbnKillFocus = 4,
    kCbnEditChange = 5,
    kCbnEditUpdate = 6,
    kCbnDropDown = 7,
    kCbnCloseUp = 8,
    kCbnSelEndOk = 9,
    kCbnSelEndCancel = 10,
};

// Owner-drawn boxes (kCbsOwnerDrawFixed): the parent gets kMsgDrawItem with a
// DrawItemStruct of control type kOdtComboBox for the closed field (item -1 when
// nothing is chosen, state kOdsComboBoxEdit) and for each row of the dropped list.
enum : uint32_t { kOdtComboBox = 3 };
enum : uint32_t { kOdsFocus = 0x10, kOdsComboBoxEdit = 0x1000 };

}  // namespace platform::ui
