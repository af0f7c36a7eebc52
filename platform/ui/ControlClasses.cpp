// The "BUTTON" and "STATIC" classes: our own procedures, never automatic, painted
// through the drawing layer's control hook (the look is described in Controls.h).
#include "platform/ui/WindowManager.h"

namespace platform::ui {

using namespace detail;

namespace {

// How a press is held: the mouse (with the capture) and the space bar may each hold
// it; the pushed look lasts while either does.
constexpr uint32_t kPressByMouse = 0x1;
constexpr uint32_t kPressByKey = 0x2;
// The check value shares buttonState with the pushed and focus bits; this mask picks it out or
// clears it without touching them.
constexpr uint32_t kCheckBits = 0x3;
// Key messages with this lParam bit repeat a key already down.
constexpr LPARAM kRepeatBit = LPARAM{1} << 30;

uint32_t ButtonType(uint32_t style)
{
    return style & kBsTypeMask;
}

bool IsCheckBoxType(uint32_t type)
{
    return type == kBsCheckBox || type == kBsAutoCheckBox || type == kBs3State || type == kBsAuto3State;
}

bool IsRadioType(uint32_t type)
{
    return type == kBsRadioButton || type == kBsAutoRadioButton;
}

// The highest check value a button type keeps; 0: it keeps none.
uint32_t MaxCheck(uint32_t type)
{
    if (type == kBs3State || type == kBsAuto3State)
        return kBstIndeterminate;
    return IsCheckBoxType(type) || IsRadioType(type) ? kBstChecked : kBstUnchecked;
}

// A copy of a button's fields taken under the lock and used after it. It goes stale as soon as the
// state changes or a message is sent, so helpers read their own. For a missing window the defaults
// remain: no bits set and nobody to notify.
struct ButtonRecord {
    bool found = false;
    uint32_t style = 0;
    uint32_t state = 0;
    uint32_t press = 0;
    HWND notifyTo = nullptr;
    uintptr_t id = 0;
    Rect client;
};

ButtonRecord ReadButton(HWND window)
{
    ButtonRecord r;
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr)
        return r;
    r.found = true;
    r.style = w->style;
    r.state = w->buttonState;
    r.press = w->buttonPress;
    // A child reports to its parent, a top-level button to its owner, which may be null.
    r.notifyTo = IsChildLocked(*w) ? w->parent : w->owner;
    r.id = w->id;
    Rect c = ClientInParentLocked(*w);
    // Moved to the origin because mouse positions arrive in client coordinates: a client area from
    // (10, 20) to (90, 44) becomes (0, 0, 80, 24).
    r.client = Rect{0, 0, c.right - c.left, c.bottom - c.top};
    return r;
}

// Changes the state and press bits; answers whether the state (the look) changed.
bool ChangeButton(HWND window, uint32_t clearState, uint32_t setState, uint32_t clearPress, uint32_t setPress)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr)
        return false;
    uint32_t old = w->buttonState;
    // Clearing comes before setting, so a field can be replaced in one call: clearing kCheckBits
    // and setting 1 turns check value 2 into 1. A change in the press bits alone does not count in
    // the answer.
    w->buttonState = (old & ~clearState) | setState;
    w->buttonPress = (w->buttonPress & ~clearPress) | setPress;
    return w->buttonState != old;
}

// Shows or hides the pushed look; answers whether it changed.
bool SetPushedLook(HWND window, bool pushed)
{
    constexpr uint32_t kPushed = kBstPushed;
    return ChangeButton(window, pushed ? 0 : kPushed, pushed ? kPushed : 0, 0, 0);
}

// Call it without StateLock() held, as painting a button reads its state through LookOf, which
// takes that lock. Without a hook nothing is redrawn.
void RedrawNow(HWND window)
{
    if (RegisteredPaintHooks().redrawNow != nullptr)
        RegisteredPaintHooks().redrawNow(window);
}

// The pushed look follows the press bits: shown while any of them holds.
void UpdatePushed(HWND window)
{
    bool pushed = false;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        if (Window* w = WindowOf(window))
            pushed = w->buttonPress != 0;
    }
    // The lock is released by now, which matters because SetPushedLook takes it again.
    if (SetPushedLook(window, pushed))
        RedrawNow(window);
}

// The receiver may do anything in response, even destroy the button, so callers send this as their
// last step. The record is read afresh to reach the present parent or owner.
void Notify(HWND window, uint32_t code)
{
    ButtonRecord r = ReadButton(window);
    if (r.notifyTo == nullptr)
        return;
    // The code goes into the high word and the id into the low one: code 6 from control 7 gives
    // 0x60007. An id above 16 bits is cut.
    WPARAM wParam = (static_cast<WPARAM>(code & 0xFFFF) << 16) | (r.id & 0xFFFF);
    SendMessage(r.notifyTo, kMsgCommand, wParam, reinterpret_cast<LPARAM>(window));
}

bool InsideClient(const Rect& client, LPARAM point)
{
    // The halves are signed, because with the capture held the mouse can be left of or above the
    // button: 0xFFFB means -5. The right and bottom edges lie outside.
    int32_t x = static_cast<int16_t>(point & 0xFFFF);
    int32_t y = static_cast<int16_t>((point >> 16) & 0xFFFF);
    return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
}

void PressWithMouse(HWND window)
{
    // Focus and capture are taken before the press bit is set, so the messages they cause are
    // handled before this press counts as held.
    SetFocus(window);
    SetCapture(window);
    ChangeButton(window, 0, 0, 0, kPressByMouse);
    UpdatePushed(window);
}

// The mouse's press ends: the look comes back first, then a release inside clicks.
void ReleaseMouse(HWND window, LPARAM point)
{
    ButtonRecord r = ReadButton(window);
    // A button released here but pressed elsewhere is no click.
    if ((r.press & kPressByMouse) == 0)
        return;
    // The bit goes before the capture does: ReleaseCapture sends kMsgCaptureChanged back to this
    // window, and its handler would otherwise find a press to cancel.
    ChangeButton(window, 0, 0, kPressByMouse, 0);
    // Gives up capture; with none held there is nothing to give up.
    if (GetCapture() == window)
        (void)ReleaseCapture();
    UpdatePushed(window);
    if (InsideClient(r.client, point))
        Notify(window, kBnClicked);
}

// Drops the given press bits without a click. If the other holder still has its bit, the button
// stays pushed.
void CancelPress(HWND window, uint32_t press)
{
    ChangeButton(window, 0, 0, press, 0);
    UpdatePushed(window);
}

// '+' and '=' check, '-' unchecks: a box already there hears nothing.
void CheckBoxCharacter(HWND window, WPARAM character)
{
    ButtonRecord r = ReadButton(window);
    if (!IsCheckBoxType(ButtonType(r.style)))
        return;
    // The check value is not changed here; the parent hears a click and decides. An indeterminate
    // box differs from both goals, so either character notifies.
    uint32_t check = r.state & kCheckBits;
    if (((character == '+' || character == '=') && check != kBstChecked) ||
        (character == '-' && check != kBstUnchecked))
        Notify(window, kBnClicked);
}

// Tells the dialog code what kind of control this is. Check boxes take the default answer, and a
// group box counts as static because it takes no input.
LRESULT DialogCode(uint32_t type)
{
    switch (type) {
        case kBsPushButton: return kDlgcButton | kDlgcUndefPushButton;
        case kBsDefPushButton: return kDlgcButton | kDlgcDefPushButton;
        case kBsRadioButton:
        case kBsAutoRadioButton: return kDlgcButton | kDlgcRadioButton;
        case kBsGroupBox: return kDlgcStatic;
        default: return kDlgcButton;
    }
}

// Copies everything the painter needs under the lock, so the paint hook runs without it. A window
// that is gone gives an empty look.
ControlLook LookOf(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr)
        return {};
    ControlLook look = BaseLookLocked(*w);
    look.state = w->buttonState;
    look.font = w->font;
    look.text = w->text;
    return look;
}

LRESULT PaintOwnLook(HWND window)
{
    if (RegisteredPaintHooks().paintControl == nullptr)
        return DefaultPaint(window);
    RegisteredPaintHooks().paintControl(window, LookOf(window));
    return 0;
}

LRESULT ButtonMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // Taken before the message is handled: the cases below compare against the state as it was on
    // arrival, even after they have changed it.
    ButtonRecord r = ReadButton(window);
    uint32_t type = ButtonType(r.style);
    // A group box is a frame only: the mouse passes through it and it takes no press.
    bool pressable = type != kBsGroupBox;
    switch (message) {
        case kMsgGetDlgCode: return DialogCode(type);
        case kMsgPaint: return PaintOwnLook(window);
        // The look covers the whole client area.
        case kMsgEraseBkgnd: return 1;
        case kMsgNcHitTest: return pressable ? DefWindowProc(window, message, wParam, lParam) : LRESULT{kHtTransparent};
        case kMsgSetText:
        case kMsgEnable: {
            // The default handling stores the new text first, so the redraw shows it.
            LRESULT result = DefWindowProc(window, message, wParam, lParam);
            RedrawNow(window);
            return result;
        }
        case kMsgLButtonDown:
        case kMsgLButtonDblClk:
            if (pressable)
                PressWithMouse(window);
            return 0;
        case kMsgMouseMove:
            if ((r.press & kPressByMouse) != 0 && GetCapture() == window) {
                bool inside = InsideClient(r.client, lParam);
                bool wasPushed = (r.state & kBstPushed) != 0;
                // Dragging out of the button lifts the look but keeps the press bit, so dragging
                // back in pushes it again. While the space bar also holds the press, the look
                // stays pushed wherever the mouse is.
                if (inside != wasPushed && (r.press & kPressByKey) == 0 && SetPushedLook(window, inside))
                    RedrawNow(window);
            }
            return 0;
        case kMsgLButtonUp: ReleaseMouse(window, lParam); return 0;
        case kMsgCaptureChanged:
            // Another window took the capture in mid-press, so the press ends without a click.
            // After a normal release the bit is already clear and nothing happens.
            if ((r.press & kPressByMouse) != 0)
                CancelPress(window, kPressByMouse);
            return 0;
        case kMsgKeyDown:
            if (wParam == kVkSpace && pressable && (lParam & kRepeatBit) == 0 && (r.press & kPressByKey) == 0) {
                ChangeButton(window, 0, 0, 0, kPressByKey);
                UpdatePushed(window);
            }
            return 0;
        case kMsgKeyUp:
            // A click needs the key to have gone down here. Losing the focus in between clears the
            // bit, so the later key-up does nothing.
            if (wParam == kVkSpace && (r.press & kPressByKey) != 0) {
                CancelPress(window, kPressByKey);
                Notify(window, kBnClicked);
            }
            return 0;
        case kMsgChar: CheckBoxCharacter(window, wParam); return 0;
        case kMsgSetFocus:
            // Redraws when the focus bit is new; a repeated message changes nothing on screen.
            if (ChangeButton(window, 0, kBstFocus, 0, 0))
                RedrawNow(window);
            if ((r.style & kBsNotify) != 0)
                Notify(window, kBnSetFocus);
            return 0;
        case kMsgKillFocus:
            // The key's bit is dropped here directly. A mouse press ends by way of ReleaseCapture
            // below, whose kMsgCaptureChanged comes back to this procedure and cancels it.
            ChangeButton(window, kBstFocus, 0, kPressByKey, 0);
            // Gives up capture; with none held there is nothing to give up.
            if ((r.press & kPressByMouse) != 0 && GetCapture() == window)
                (void)ReleaseCapture();
            UpdatePushed(window);
            RedrawNow(window);
            if ((r.style & kBsNotify) != 0)
                Notify(window, kBnKillFocus);
            return 0;
        case kMsgBmGetCheck: return r.state & kCheckBits;
        case kMsgBmSetCheck: {
            uint32_t max = MaxCheck(type);
            // Types without a check value, such as push buttons and group boxes, ignore the
            // message.
            if (max == kBstUnchecked)
                return 0;
            // Larger values are cut to the type's highest: 2 becomes 1 on a plain check box and
            // stays 2 on a three-state one.
            auto check = static_cast<uint32_t>(std::min<WPARAM>(wParam, max));
            if (ChangeButton(window, kCheckBits, check, 0, 0))
                RedrawNow(window);
            return 0;
        }
        case kMsgBmGetState: return r.state;
        case kMsgBmSetState:
            // Sets the look without any press bit, so the next UpdatePushed brings it back in line
            // with the real presses.
            if (SetPushedLook(window, wParam != 0))
                RedrawNow(window);
            return 0;
        case kMsgBmSetStyle: {
            {
                std::lock_guard<std::mutex> hold(StateLock());
                if (Window* w = WindowOf(window))
                    w->style = (w->style & 0xFFFF0000u) | static_cast<uint32_t>(wParam & 0xFFFF);
            }
            if (lParam != 0)
                RedrawNow(window);
            return 0;
        }
        case kMsgBmClick:
            // Plays a full press, with focus and capture, at point (0, 0), which lies inside any
            // client area that is not empty. A group box ignores the first message, so the second
            // finds no press and no click follows.
            SendMessage(window, kMsgLButtonDown, 0, 0);
            SendMessage(window, kMsgLButtonUp, 0, 0);
            return 0;
        default: return DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace

// The caller holds StateLock(), as the fields are read straight from the window. State, font and
// text are left for the caller to add.
ControlLook detail::BaseLookLocked(const Window& w)
{
    ControlLook look;
    look.className = Utf16OfText(w.className);
    look.style = w.style;
    look.enabled = w.enabled;
    return look;
}

// Handles the font messages that both classes share. True means handled, with `result` set; on
// false `result` is untouched and the caller goes on with its own handling.
bool detail::DefControlMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
        case kMsgSetFont: {
            {
                std::lock_guard<std::mutex> hold(StateLock());
                if (Window* w = WindowOf(window))
                    w->font = reinterpret_cast<Handle>(wParam);
            }
            // The lock has ended by here, so the redraw can read the new font.
            if (lParam != 0)
                RedrawNow(window);
            result = 0;
            return true;
        }
        case kMsgGetFont: {
            std::lock_guard<std::mutex> hold(StateLock());
            Window* w = WindowOf(window);
            result = w != nullptr ? reinterpret_cast<LRESULT>(w->font) : 0;
            return true;
        }
        default: return false;
    }
}

LRESULT detail::ButtonWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (DefControlMessage(window, message, wParam, lParam, result))
        return result;
    return ButtonMessage(window, message, wParam, lParam);
}

// The mouse passes through to what lies behind, as through an empty area.
LRESULT detail::StaticWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (DefControlMessage(window, message, wParam, lParam, result))
        return result;
    switch (message) {
        case kMsgEraseBkgnd:
            // Without the hook the answer is 0, which says that the background was not erased.
            return RegisteredPaintHooks().eraseWithColor != nullptr
                       ? RegisteredPaintHooks().eraseWithColor(window, wParam, kColorBtnFace)
                       : 0;
        case kMsgNcHitTest: return kHtTransparent;
        default: return DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace platform::ui
