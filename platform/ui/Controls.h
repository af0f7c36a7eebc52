// The system's native control classes "BUTTON" and "STATIC", and the window calls
// that controls and their subclassers rely on: procedure chaining, child lookup by
// point, fonts, dialog codes, and a per-window message log for tests.
//
// "BUTTON" is never automatic: it reports clicks and leaves every check state to
// its parent (BM_SETCHECK). With the left button or the space bar it behaves so:
//   press inside: the focus comes first (kMsgSetFocus, then BN_SETFOCUS to the
//     parent with BS_NOTIFY), then the capture and the pushed look;
//   moving with the button down: the pushed look follows whether the cursor is
//     inside; release inside: the look is restored (painted) and then the parent
//     gets WM_COMMAND BN_CLICKED; release outside: only the look comes back;
//   a double click presses again, as a first press does;
//   Space down while focused pushes, Space up clicks as a release inside does;
//   losing the focus or the capture cancels a press without a click;
//   check boxes (BS_CHECKBOX, BS_3STATE): the character '+' or '=' on a box that is
//     not checked, and '-' on one that is not unchecked, click the box (our choice:
//     a mixed box answers both).
// Notifications go to the parent as WM_COMMAND with the code in the high and the
// window's id in the low word of wParam, and the button in lParam.
//
// The look, painted at once whenever the state changes (client coordinates, w x h):
//   push buttons: face COLOR_BTNFACE, a COLOR_WINDOWFRAME frame 1 pixel wide (2 for
//     BS_DEFPUSHBUTTON); pushed, the inside of the frame is COLOR_BTNSHADOW and the
//     text moves by (1, 1); focused, a COLOR_BTNTEXT rectangle 1 pixel wide at 4
//     pixels inside the edge; the text centred.
//   check boxes: face COLOR_BTNFACE; a 13 x 13 box at (0, (h - 13) / 2) framed in
//     COLOR_WINDOWFRAME, filled COLOR_WINDOW (COLOR_BTNFACE while pushed); checked: a
//     COLOR_WINDOWTEXT square over box pixels 3..9; mixed: the same square in
//     COLOR_BTNSHADOW; the text from x 17, centred vertically.
//   radio buttons: as check boxes with the box's four corner pixels in the face
//     colour and, when on, the COLOR_WINDOWTEXT square over box pixels 4..8.
//   group boxes: face COLOR_BTNFACE; a COLOR_BTNSHADOW frame 1 pixel wide from half
//     the text height down to the bottom; the text from x 8 on the face colour.
//   text: COLOR_BTNTEXT (COLOR_GRAYTEXT when disabled) in the window's font
//     (WM_SETFONT; none: the stock GUI font); '&' marks a mnemonic.
// "STATIC" is an empty host: it erases its background with COLOR_BTNFACE, paints
// nothing else and holds children.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/Ui.h"

namespace platform::ui {

inline constexpr char16_t kButtonClassName[] = u"BUTTON";
inline constexpr char16_t kStaticClassName[] = u"STATIC";

// Class style: the input driver turns a second press of the same button on the same
// window, within the double-click time (clock of the window system) and the
// double-click rectangle, into the button's double-click message; the press after a
// double click starts afresh. A window that answers kMsgNcHitTest with
// kHtTransparent (STATIC, group boxes) passes the mouse to its parent.
enum : uint32_t { kCsDblClks = 0x8 };

enum : uint32_t {
    kMsgSetFont = 0x0030,     // wParam: font handle; lParam: nonzero redraws
    kMsgGetFont = 0x0031,     // answers the font handle, 0 for none
    kMsgGetDlgCode = 0x0087,  // answers kDlgc* bits
    kMsgBmGetCheck = 0x00F0,  // answers kBst* check value
    kMsgBmSetCheck = 0x00F1,  // wParam: kBst* check value
    kMsgBmGetState = 0x00F2,  // answers the check value | kBstPushed | kBstFocus
    kMsgBmSetState = 0x00F3,  // wParam: nonzero shows the pushed look
    kMsgBmSetStyle = 0x00F4,  // wParam: new button style (low 16 bits); lParam: nonzero redraws
    kMsgBmClick = 0x00F5,     // acts as a press and release inside
};

// Button styles (the low 16 bits of the window style).
enum : uint32_t {
    kBsPushButton = 0x0,
    kBsDefPushButton = 0x1,
    kBsCheckBox = 0x2,
    kBsAutoCheckBox = 0x3,
    kBsRadioButton = 0x4,
    kBs3State = 0x5,
    kBsAuto3State = 0x6,
    kBsGroupBox = 0x7,
    kBsAutoRadioButton = 0x9,
    kBsTypeMask = 0xF,
    kBsMultiLine = 0x2000,
    kBsNotify = 0x4000,
};

// Button notifications (WM_COMMAND high word) and check states.
enum : uint32_t {
    kBnClicked = 0,
    kBnDoubleClicked = 5,
    kBnSetFocus = 6,
    kBnKillFocus = 7,
};
enum : uint32_t {
    kBstUnchecked = 0,
    kBstChecked = 1,
    kBstIndeterminate = 2,
    kBstPushed = 4,
    kBstFocus = 8,
};

// Dialog codes (kMsgGetDlgCode): push buttons answer kDlgcButton with
// kDlgcUndefPushButton or kDlgcDefPushButton, radio buttons kDlgcButton |
// kDlgcRadioButton, check boxes kDlgcButton, group boxes kDlgcStatic.
enum : uint32_t {
    kDlgcWantArrows = 0x1,
    kDlgcWantTab = 0x2,
    kDlgcWantAllKeys = 0x4,
    kDlgcDefPushButton = 0x10,
    kDlgcUndefPushButton = 0x20,
    kDlgcRadioButton = 0x40,
    kDlgcWantChars = 0x80,
    kDlgcStatic = 0x100,
    kDlgcButton = 0x2000,
};

// Calls the procedure for the window as if the message had been delivered to it;
// 0 for a null procedure. This is how a subclassing procedure passes a message on to
// the one it replaced (kGwlpWndProc answers that one when set).
LRESULT CallWindowProc(WindowProc proc, HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// The child of parent, front first, whose rectangle holds the point (parent's
// client coordinates); parent itself when no child does but the client area holds
// it; null outside the client area. ChildWindowFromPoint looks at every child,
// hidden and disabled ones too; the Ex form skips those the flags name. Only direct
// children are searched.
enum : uint32_t { kCwpAll = 0x0, kCwpSkipInvisible = 0x1, kCwpSkipDisabled = 0x2, kCwpSkipTransparent = 0x4 };
HWND ChildWindowFromPoint(HWND parent, Point point);
HWND ChildWindowFromPointEx(HWND parent, Point point, uint32_t flags);

// Destroying a window with children (DestroyWindow): kMsgDestroy goes to the window
// first, then to each child (front first, each before its own children); then
// kMsgNcDestroy to the children (each after its own children) and last to the window.
// Each goes to the procedure installed at that moment.

namespace test {
// A log of the messages a window's class procedure receives, in order: delivered to
// the window while no subclass is installed, or passed on to it by a subclass through
// CallWindowProc. Messages a subclass keeps for itself are not in it. The log is
// started empty (on) or dropped (off); at most 65536 entries are kept, the oldest go.
// The log of a window destroyed while logging stays readable by its old handle
// until taken once.
struct LoggedMessage {
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool operator==(const LoggedMessage&) const = default;
};
void LogWindowMessages(HWND window, bool on);
// The entries so far, emptying the log (which stays on).
std::vector<LoggedMessage> TakeWindowMessages(HWND window);
}  // namespace test

}  // namespace platform::ui
