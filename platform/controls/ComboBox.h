// The system's "COMBOBOX" class, a native control with its own painting
// (InstallNativeControls() in NativeControls.h adds it to the system's classes): a closed
// field that drops a list of rows.
//
// Geometry. The window is created as tall as its dropped list would be: that height
// is kept as the dropped height and the window itself takes the closed height, the
// field's height (kCbSetItemHeight with -1; by default the font's line height + 2)
// plus the frame (kWsBorder and kWsExClientEdge: 3 pixels a side), so that the
// client area is the field. Later moves and resizes keep the closed height; a
// height asked with room for at least one row below the closed height becomes the
// new dropped height, a smaller one leaves the dropped height alone. The field's right
// kComboButtonWidth pixels are the drop button. Rows are as high as the field
// unless kCbSetItemHeight gave a row height (1 to 255 pixels). The dropped list is a
// "ComboLBox" pop-up window with a 1-pixel border, as wide as the combo box, below
// it, showing (dropped height - closed height) / row height rows (at least 1, at
// most the row count); it scrolls so that the highlighted row shows.
//
// An editable box (kCbsDropDown; kCbsSimple is treated alike) holds an "EDIT" child
// (id 1001) that covers the field left of the button from (2, 1), so that the point
// (4, 4) finds it; it takes the text, the text messages (kMsgSetText, kMsgGetText,
// kMsgGetTextLength), kCbLimitText, kCbGetEditSel, kCbSetEditSel and the clipboard
// messages sent to the combo box. A drop-down list (kCbsDropDownList) answers the
// chosen row's text and ignores kMsgSetText (kCbErr) and the edit messages.
//
// The user:
//   a press on the field (editable: on the button) drops the list and focuses the
//     box; dragging onto a row and releasing accepts it; a release on the field
//     leaves the list open;
//   while dropped the box holds the capture: moving over a row highlights it; a
//     click on a row accepts it (the release takes the row under the mouse back as
//     the highlight without a notification, should the parent have moved it); a press outside the list cancels (and is eaten),
//     as does a press on the field; Up, Down, Home, End, Page Up and Page Down move
//     the highlight; F4, Alt+Up and Alt+Down accept; Return and Escape accept and
//     cancel (a drop-down list on their key-downs, an editable box on the Return
//     and Escape characters); losing the focus or the capture cancels;
//   while closed: F4 and Alt+Down drop the list (with kCbSetExtendedUi: Down drops
//     it and F4 does nothing); Up, Down (not extended), Left and Right (drop-down
//     lists only), Home, End, Page Up and Page Down choose another row at once;
//     printable characters are not searched in the rows.
// Accepting or choosing puts an editable box's row text into its edit child and
// selects it all; cancelling restores the row chosen when the list dropped (and an
// editable box's text of that moment).
//
// Notifications go to the parent as kMsgCommand (wParam: the code in the high word,
// the control's id in the low word; lParam: the control), in this order:
//   drop: kCbnDropDown (before the list shows);
//   the highlight moved in the open list: kCbnSelChange;
//   accept: kCbnSelEndOk (still dropped), kCbnCloseUp (closed), then kCbnSelChange
//     when the chosen row differs from the one at the drop;
//   cancel: kCbnSelEndCancel (still dropped), kCbnCloseUp;
//   kCbShowDropDown with 0: kCbnCloseUp only, the highlight kept;
//   a key that chooses another row on the closed list: kCbnSelEndOk, kCbnSelChange;
//   focus coming into the box or its edit child: kCbnSetFocus; leaving both:
//     kCbnKillFocus (after a cancel of the dropped list);
//   text typed, cut, pasted or cleared in the edit child: kCbnEditUpdate, then
//     kCbnEditChange; text the box puts there itself (kMsgSetText, a chosen row,
//     kCbResetContent) sends neither.
// Only one list is dropped in the process at a time: dropping another cancels it.
//
// Look (no kCbsOwnerDrawFixed), client coordinates, field w x h, button width B:
//   the button: COLOR_BTNFACE over [w - B, w) x [0, h) with a COLOR_BTNTEXT arrow
//     (COLOR_GRAYTEXT when disabled): rows of 7, 5, 3 and 1 pixels, each centred on
//     x = w - B + B / 2 - 1 (the 7 from x - 3), from y = (h - 4) / 2 down;
//   the field [0, w - B) x [0, h): COLOR_WINDOW (COLOR_BTNFACE when disabled); a
//     drop-down list that has the focus while closed fills [1, w - B - 1) x [1, h - 1)
//     with COLOR_HIGHLIGHT and draws the focus rectangle (DrawFocusRect) on it; the
//     chosen row's text from x 3, centred vertically, in COLOR_WINDOWTEXT
//     (COLOR_HIGHLIGHTTEXT on the highlight, COLOR_GRAYTEXT when disabled);
//   the list: each row [0, list client width) x [row top, + row height) filled
//     COLOR_WINDOW, the highlighted one COLOR_HIGHLIGHT, its text from x 2 in
//     COLOR_WINDOWTEXT or COLOR_HIGHLIGHTTEXT.
// Owner-drawn boxes (kCbsOwnerDrawFixed): nothing above is drawn but the button, the
// field's fill and the list's COLOR_WINDOW background; the parent gets kMsgDrawItem
// (wParam: the id) with a DrawItemStruct {kOdtComboBox, id, row index,
// kOdaDrawEntire, state, the combo box, the DC, the rectangle, the row's data}: for
// the field of a drop-down list the row chosen (item 0xFFFFFFFF when none, data 0),
// rectangle [1, w - B - 1) x [1, h - 1), state kOdsComboBoxEdit, with kOdsSelected |
// kOdsFocus while focused and closed, kOdsDisabled when disabled; for each shown row
// of the list, in the list window's DC and client coordinates, state kOdsSelected |
// kOdsFocus for the highlighted row. kMsgMeasureItem is never sent.
//
// Limits (the rows and texts come from callers): at most kMaxComboRows rows, each
// text at most kMaxComboRowUnits units, all texts together at most
// kMaxComboTotalUnits; an insertion beyond them answers kCbErrSpace.
#pragma once

#include <cstdint>

#include "platform/ui/Menu.h"
#include "platform/ui/Ui.h"

namespace platform::ui {

inline constexpr char16_t kComboBoxClassName[] = u"COMBOBOX";
inline constexpr char16_t kComboListClassName[] = u"ComboLBox";
inline constexpr int32_t kComboButtonWidth = 17;
inline constexpr size_t kMaxComboRows = 32767;
inline constexpr size_t kMaxComboRowUnits = 4096;
inline constexpr size_t kMaxComboTotalUnits = size_t{1} << 20;
// The edit child's id.
inline constexpr uintptr_t kComboEditId = 1001;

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
// Plain constants: they join the menu's owner-draw states (Menu.h) in one state word.
inline constexpr uint32_t kOdsFocus = 0x10, kOdsComboBoxEdit = 0x1000;

namespace test {
// The dropped list's window and the combo box it belongs to; null when no list is
// dropped.
HWND DroppedComboList();
HWND DroppedComboBox();
// The screen point at the centre of a row of the combo box's dropped list, for
// scripted clicks; false when its list is not dropped or the row is scrolled out.
bool DroppedRowPoint(HWND combo, int32_t row, Point& out);
}  // namespace test

}  // namespace platform::ui
