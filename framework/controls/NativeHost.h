// What the panes that own a native window share: the one table that sends each window
// message to its handler, the guard that keeps exceptions inside a window procedure, the
// placement of a native window over a pane, and the window-system numbers the controls use.
// Main thread only.
#pragma once

#include <cstdint>

#include "framework/views/CView.h"
#include "framework/views/CWindow.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Handles.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Windows.h"

namespace Tarvik {

// The message record the handlers take: message, wParam and lParam as the window procedure
// received them, pointer-sized.
using CNativeMessage = CWindowMessage;

namespace native {

enum : uint32_t {
    kMsgSetFont = platform::ui::kMsgSetFont,
    kMsgButtonGetCheck = platform::ui::kMsgBmGetCheck,
    kMsgButtonSetCheck = platform::ui::kMsgBmSetCheck,
    kMsgButtonSetStyle = platform::ui::kMsgBmSetStyle,
    kNotifyClicked = platform::ui::kBnClicked,
    kNotifySetFocus = platform::ui::kBnSetFocus,
    kStyleNotifyMultiline = platform::ui::kBsNotify | platform::ui::kBsMultiLine,
    kStyleDefaultPush = platform::ui::kBsDefPushButton,
    kStyleCheckBox = platform::ui::kBsCheckBox,
    kStyleThreeState = platform::ui::kBs3State,
    kStyleRadio = platform::ui::kBsRadioButton,
    kCheckOff = platform::ui::kBstUnchecked,
    kCheckOn = platform::ui::kBstChecked,
    kCheckMixed = platform::ui::kBstIndeterminate,
    kVirtualKeySpace = 0x20,
};

// Where a native window goes when its pane lies outside its parent's frame.
inline constexpr int32_t kParkedPosition = 4096;

// 'Jmdi': the MDI client window's identifier, first character in the high byte.
inline constexpr uint32_t kMDIClientCode = 0x4A6D6469;

// The framework window that holds a view, or null.
inline CWindow* WindowOf(const CView& view)
{
    return dynamic_cast<CWindow*>(static_cast<CView*>(view.GetContext()));
}

// A rectangle in the view's local coordinates moved into its context's.
inline Rect LocalToContext(const CView& view, const Rect& r)
{
    Point offset;
    view.GetOffsetToContext(offset);
    return {r.left + offset.x, r.top + offset.y, r.right + offset.x, r.bottom + offset.y};
}

// Whether the window's identifier is the given kind code.
inline bool HasKindCode(platform::ui::HWND window, uint32_t code)
{
    return window != nullptr && static_cast<uint32_t>(static_cast<uintptr_t>(
                                    platform::ui::GetWindowLongPtr(window, platform::ui::kGwlpId))) == code;
}

// Moves the native window over r (local coordinates, never negative in size); parked far
// outside the visible area when r and the parent's frame do not meet.
void PlaceOverPane(const CView& view, platform::ui::HWND window, Rect r);

// Runs the handler and keeps every exception inside: it is reported and 0 answered.
platform::ui::LRESULT CallReporting(platform::ui::LRESULT (*handler)(void* object, const CNativeMessage& record),
                                    void* object, const CNativeMessage& record);

// The messages of one native window to the handlers of its owner, one handler each.
template <typename T>
platform::ui::LRESULT DispatchNativeMessage(T& owner, const CNativeMessage& r)
{
    switch (r.message) {
        case platform::ui::kMsgSetFocus: return owner.HandleSetFocus(r);
        case platform::ui::kMsgKillFocus: return owner.HandleKillFocus(r);
        case platform::ui::kMsgCancelMode: return owner.HandleCancelMode(r);
        case platform::ui::kMsgSetCursor: return owner.HandleSetCursor(r);
        case platform::ui::kMsgKeyDown:
        case platform::ui::kMsgKeyUp:
        case platform::ui::kMsgChar:
        case platform::ui::kMsgDeadChar: return owner.HandleKey(r);
        case platform::ui::kMsgSysKeyDown:
        case platform::ui::kMsgSysKeyUp:
        case platform::ui::kMsgSysChar:
        case platform::ui::kMsgSysDeadChar: return owner.HandleSysKey(r);
        case platform::ui::kMsgLButtonDown: return owner.HandleLButtonDown(r);
        case platform::ui::kMsgLButtonUp: return owner.HandleLButtonUp(r);
        case platform::ui::kMsgLButtonDblClk: return owner.HandleLButtonDblClk(r);
        case platform::ui::kMsgRButtonDown: return owner.HandleRButtonDown(r);
        case platform::ui::kMsgRButtonUp: return owner.HandleRButtonUp(r);
        case platform::ui::kMsgRButtonDblClk: return owner.HandleRButtonDblClk(r);
        default: return owner.HandleOtherMessage(r);
    }
}

}  // namespace native

// The handler table of a pane that owns a native window: every message of the window to one
// virtual handler of the pane (DispatchNativeMessage), with the defaults the owners share. The
// owners differ only in what Behaviour says; a subclass overrides a handler to take a message.
class CNativeHost {
public:
    struct Behaviour {
        // Presses reach the window only while the pane is the target or the target may resign
        // (a field holding an invalid entry keeps the click from the window).
        bool gateClicks = true;
        // WM_SETCURSOR answers TRUE: the framework's cursor stays, the window never sets its own.
        bool keepCursor = true;
        // A key the framework's window did not take goes on to the native window; else every
        // key stops at the framework (Return would otherwise press the default button twice).
        bool passUntakenKeys = false;
        // Taking the focus shows the window's focus cues.
        bool focusCues = true;
    };

    CNativeHost(const CNativeHost&) = delete;
    CNativeHost& operator=(const CNativeHost&) = delete;

    virtual platform::ui::LRESULT HandleCancelMode(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleLButtonDown(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleLButtonUp(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleLButtonDblClk(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleRButtonDown(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleRButtonUp(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleRButtonDblClk(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleSetCursor(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleKey(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleSysKey(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleSetFocus(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleKillFocus(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleOtherMessage(const CNativeMessage& r);
    // The window's procedure from before subclassing.
    virtual platform::ui::LRESULT CallDefaultProc(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleMessage(uint32_t message, platform::ui::WPARAM wParam,
                                                platform::ui::LPARAM lParam);

protected:
    // view is the owner itself, as a pane.
    CNativeHost(CView& view, Behaviour behaviour) : view_(view), behaviour_(behaviour) {}
    virtual ~CNativeHost() = default;

    // The click gate of the six mouse-button handlers.
    platform::ui::LRESULT GateClick(const CNativeMessage& r);

private:
    // The owner's native window and the procedure it had before subclassing.
    virtual platform::ui::HWND HostedWindow() const = 0;
    virtual platform::ui::WindowProc HostedPrevious() const = 0;
    platform::ui::LRESULT Click(const CNativeMessage& r);

    CView& view_;
    const Behaviour behaviour_;
};

namespace native {

// The window procedure's common part: the owner kept in the window's user data when the
// identifier is code, its HandleMessage with exceptions reported; else 0.
template <typename T>
platform::ui::LRESULT OwnerWindowProc(platform::ui::HWND window, uint32_t code, uint32_t message,
                                      platform::ui::WPARAM wParam, platform::ui::LPARAM lParam)
{
    if (!HasKindCode(window, code))
        return 0;
    auto* owner = reinterpret_cast<T*>(platform::ui::GetWindowLongPtr(window, platform::ui::kGwlpUserData));
    if (owner == nullptr)
        return 0;
    const CNativeMessage record{message, wParam, lParam};
    return CallReporting(
        [](void* object, const CNativeMessage& r) {
            return static_cast<T*>(object)->HandleMessage(r.message, r.wParam, r.lParam);
        },
        owner, record);
}

// Sends the record on to a window procedure kept from before subclassing; 0 without one.
platform::ui::LRESULT CallPrevious(platform::ui::WindowProc previous, platform::ui::HWND window,
                                   const CNativeMessage& r);

// The window's keyboard part with a key record; false without a window.
bool DispatchKeyRecord(CView& view, const CNativeMessage& r, bool force);
// An Alt key to the window's keyboard part, the keyboard cues shown on its key-down; true when
// the window handled it (never without a window).
bool SysKeyToWindow(CView& view, const CNativeMessage& r);
// After the native window took the focus: the view becomes the target when the focus stayed
// there; the window shows its focus cues when asked.
void FocusMakesTarget(CView& view, platform::ui::HWND window, bool showCues);

}  // namespace native
}  // namespace Tarvik
