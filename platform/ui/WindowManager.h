// Internals shared by the window manager's files. Functions named ...Locked run
// under StateLock(); the others take it themselves and send messages without it.
#pragma once

#include <functional>

#include "platform/ui/State.h"

namespace platform::ui::detail {

// Size of a minimised window.
constexpr int32_t kMinimizedWidth = 160;
constexpr int32_t kMinimizedHeight = 24;

std::string Utf8Of(const std::u16string& text);
// Text from UTF-8 callers (the A forms); malformed sequences become U+FFFD.
std::u16string Utf16OfText(const std::string& text);

bool IsChildLocked(const Window& w);
Rect OutsetsLocked(const Window& w);
// The client area in the coordinates of the window's own rectangle.
Rect ClientInParentLocked(const Window& w);
// The screen point of (0, 0) of the space the window's rectangle lives in.
Point SpaceOriginLocked(const Window& w);
Rect ScreenRectLocked(const Window& w);
Rect ScreenClientLocked(const Window& w);
HWND RootLocked(HWND window);
bool IsInsideLocked(HWND window, HWND ancestor);  // window is ancestor or below it

// The window that gets the mouse at a screen point; a disabled top-level window
// answers itself with disabled set.
HWND MouseTargetAt(Point point, bool& disabled);

// Z-order.
void RaiseLocked(HWND window);
void ReorderLocked(HWND window, HWND insertAfter);

// The defaults of kMsgGetMinMaxInfo for a window.
MinMaxInfo DefaultMinMax(HWND window);

// An owned window hidden or shown again with its owner, without kMsgShowWindow.
void ShowWithOwner(HWND window, bool show);
// Tells the owned windows of a window that it was minimised (show false) or
// restored from that.
void TellOwnedWindows(HWND owner, bool show);

// Activation: the window (top-level or null) becomes the active one, with
// kWaActive or kWaClickActive.
void ActivateWindow(HWND window, uint32_t how);
// After the window stopped being a candidate (hidden, minimised, destroyed), the
// next window takes the activation when the window had it.
void ActivateNextAfter(HWND window);

// ---- keyboard cues ----
// DefWindowProc of kMsgQueryUiState, kMsgChangeUiState and kMsgUpdateUiState.
bool IsUiStateMessage(uint32_t message);
LRESULT DefUiStateProc(HWND window, uint32_t message, WPARAM wParam);
// ---- menus ----
// Applies a change of the non-client area (as SetWindowPos with kSwpFrameChanged and
// the rectangle kept): the client's new size is told as a resize is.
bool Reframe(HWND window, const std::function<void(Window&)>& change);

}  // namespace platform::ui::detail
