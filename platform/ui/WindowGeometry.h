// Window geometry: window and client rectangles, the non-client outsets,
// coordinate mapping, positions and sizes, the z-order, showing and placement.
//
// Geometry. A top-level window's rectangle is in screen coordinates, a child's
// (kWsChild) in its parent's client coordinates. The client area is the window
// rectangle less the non-client outsets that the style gives, by this table
// (pixels; the frames of the classic look at 96 dpi):
//   frame, each side: kWsThickFrame 4; else kWsDlgFrame (part of kWsCaption) or
//                     kWsExDlgModalFrame 3; else kWsBorder 1; else 0
//   caption, top:     (style & kWsCaption) == kWsCaption: 19, with kWsExToolWindow 15
//   edges, each side: kWsExClientEdge 2, kWsExStaticEdge 1 (added to the frame)
// A minimised window has an empty client area at its window's top-left.
//
// Z-order. Top-level windows: topmost ones (kWsExTopmost, or owned by a topmost
// window) in front of the others; an owned window stays in front of its owner; a
// new window starts in front of its band. Children: a new child goes behind its
// siblings, so siblings made first are in front.
#pragma once

#include <cstdint>

#include "platform/ui/Geometry.h"
#include "platform/ui/Handles.h"

namespace platform::ui {

// Messages, in the order the procedures receive them:
//   SetWindowPos/MoveWindow: kMsgWindowPosChanging (WindowPos*), kMsgGetMinMaxInfo
//     (when the size changes and the style has kWsThickFrame or is neither kWsPopup
//     nor kWsChild; the size is clamped to the tracking sizes), kMsgWindowPosChanged;
//     DefWindowProc of the last sends kMsgMove (client origin in the parent's
//     client or screen coordinates) when the client moved and kMsgSize (kSize*
//     code, client width and height) when it was resized or changed state.
//   kMsgGetMinMaxInfo defaults, with the outsets O of the style and the monitor's
//     work area W: maximised size W grown by the side frame on every side, at W's
//     top-left less that frame; minimum tracking size (O width + 1, O height + 1);
//     maximum tracking size the monitor's size plus O's width and height.
//   ShowWindow: kMsgShowWindow (visible, 0) when visibility changes; when
//     maximising kMsgGetMinMaxInfo; the SetWindowPos messages (minimised: parked at
//     kMinimizedPosition, 160 x 24, kSizeMinimized with an empty client area);
//     then, unless the command does not activate, activation. Hiding the active
//     window activates its owner, else the frontmost shown, enabled, restored
//     top-level window, else nothing (the hidden window's kMsgNcActivate(0),
//     kMsgActivate(kWaInactive, 0) and the focus window's kMsgKillFocus(0)).
//   Minimising a window sends its shown owned windows kMsgShowWindow(0,
//     kSwParentClosing), restoring it sends those kMsgShowWindow(1,
//     kSwParentOpening); DefWindowProc hides or shows them (position messages only).
//   Activation raises the window in the z-order without position messages.

// ShowWindow commands.
enum : int {
    kSwHide = 0,
    kSwShowNormal = 1,
    kSwShowMinimized = 2,
    kSwShowMaximized = 3,
    kSwShowNoActivate = 4,
    kSwShow = 5,
    kSwMinimize = 6,
    kSwShowMinNoActive = 7,
    kSwShowNa = 8,
    kSwRestore = 9,
};

// kMsgShowWindow's lParam when an owner is minimised or restored.
enum : uint32_t { kSwParentClosing = 1, kSwParentOpening = 3 };

// kMsgSize codes.
enum : uint32_t { kSizeRestored = 0, kSizeMinimized = 1, kSizeMaximized = 2 };

// SetWindowPos flags; kSwpNoClientSize and kSwpNoClientMove are set by the system in
// the records it sends, kSwpStateChanged when the window was minimised, maximised
// or restored.
enum : uint32_t {
    kSwpNoSize = 0x0001,
    kSwpNoMove = 0x0002,
    kSwpNoZOrder = 0x0004,
    kSwpNoRedraw = 0x0008,
    kSwpNoActivate = 0x0010,
    kSwpFrameChanged = 0x0020,
    kSwpShowWindow = 0x0040,
    kSwpHideWindow = 0x0080,
    kSwpNoOwnerZOrder = 0x0200,
    kSwpNoSendChanging = 0x0400,
    kSwpNoClientSize = 0x0800,
    kSwpNoClientMove = 0x1000,
    kSwpStateChanged = 0x8000,
};

// Insert-after values of SetWindowPos.
inline const HWND kHwndTop = nullptr;
inline const HWND kHwndBottom = reinterpret_cast<HWND>(1);
inline const HWND kHwndTopmost = reinterpret_cast<HWND>(-1);
inline const HWND kHwndNoTopmost = reinterpret_cast<HWND>(-2);

// Hit-test codes (kMsgNcHitTest).
enum : int32_t {
    kHtError = -2,
    kHtTransparent = -1,
    kHtNowhere = 0,
    kHtClient = 1,
    kHtCaption = 2,
    kHtLeft = 10,
    kHtRight = 11,
    kHtTop = 12,
    kHtTopLeft = 13,
    kHtTopRight = 14,
    kHtBottom = 15,
    kHtBottomLeft = 16,
    kHtBottomRight = 17,
    kHtBorder = 18,
};
// kMsgSizing edges.
enum : uint32_t {
    kWmszLeft = 1,
    kWmszRight = 2,
    kWmszTop = 3,
    kWmszTopLeft = 4,
    kWmszTopRight = 5,
    kWmszBottom = 6,
    kWmszBottomLeft = 7,
    kWmszBottomRight = 8,
};

struct WindowPos {
    HWND window = nullptr;
    HWND insertAfter = nullptr;
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t flags = 0;
};

struct MinMaxInfo {
    Point reserved;
    Point maxSize;
    Point maxPosition;
    Point minTrackSize;
    Point maxTrackSize;
};

struct WindowPlacement {
    uint32_t length = 44;
    uint32_t flags = 0;
    uint32_t showCmd = 0;
    Point minPosition;
    Point maxPosition;
    Rect normalPosition;
};

[[nodiscard]] bool GetWindowRect(HWND window, Rect& out);
[[nodiscard]] bool IsIconic(HWND window);
// kSw* commands; answers whether the window was visible.
bool ShowWindow(HWND window, int command);

// Outsets of the non-client area for a style (the table above): frame = client
// grown by them, left and top negative.
Rect NonClientOutsets(uint32_t style, uint32_t exStyle);
[[nodiscard]] bool GetClientRect(HWND window, Rect& out);
[[nodiscard]] bool ClientToScreen(HWND window, Point& point);
[[nodiscard]] bool ScreenToClient(HWND window, Point& point);
// Maps points from one window's client coordinates to another's (null: the
// screen); answers the horizontal offset in the low and the vertical in the high
// 16 bits.
int32_t MapWindowPoints(HWND from, HWND to, Point* points, uint32_t count);
[[nodiscard]] bool SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy,
                                uint32_t flags);
[[nodiscard]] bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
[[nodiscard]] bool GetWindowPlacement(HWND window, WindowPlacement& out);
[[nodiscard]] bool IsZoomed(HWND window);
[[nodiscard]] bool IsWindowVisible(HWND window);
// Where minimised windows are parked.
enum : int32_t { kMinimizedPosition = -32000 };

[[nodiscard]] bool BringWindowToTop(HWND window);
// The deepest visible, enabled window under a screen point, front first; a
// disabled child yields its parent.
HWND WindowFromPoint(Point point);

}  // namespace platform::ui
