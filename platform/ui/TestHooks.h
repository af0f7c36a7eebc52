// The window system's test hooks: injected key and cursor state, the input driver
// and the size-move loop, scripted message boxes, replaced monitors, reset system
// settings, foreign windows and a lost activation. Outside the window system only
// tests, fuzz targets and benchmarks include this header (check_layers.py refuses
// it elsewhere), so production code cannot fake input or answer a box.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Handles.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Monitors.h"

namespace platform::ui::test {

// ---- input ----
void SetKeyDown(uint32_t virtualKey, bool down);
void SetCursorPos(Point point);
void ResetInput();

// ---- message boxes ----
// Answers for the boxes to come, first in first out.
void QueueMessageBoxAnswer(int answer);
// Runs while each box is up, with the box's record (answer 0); a nonzero result is
// the box's answer. Null: none.
using MessageBoxScript = std::function<int(const LoggedBox& box)>;
void SetMessageBoxScript(MessageBoxScript script);
// Empties the answer queue, the box log and the beeps, and drops the script.
void ResetMessageBoxes();

// ---- monitors ----
// Replaces the monitors: the entry marked primary, else the first, is primary.
// Old monitor handles stop answering. Top-level windows of the calling thread are
// sent kMsgDisplayChange, those of other threads get it posted. An empty list
// restores the default. Zero depth or resolution reads as 32 bits and 96 dpi, an
// empty work area as the whole monitor.
void SetMonitors(const std::vector<MonitorInfo>& monitors);
void ResetMonitors();

// ---- system settings ----
// Wheel lines and characters back to 3.
void ResetSystemSettings();

// ---- windows and the input driver ----
// A foreign window answers another process's id from GetWindowThreadProcessId.
void SetWindowForeign(HWND window, bool foreign);
// The application loses the activation (as when another application's window is
// activated).
void DeactivateApp();

// The input driver: each call acts as the user would and posts the messages the
// system makes to the target window's queue; the caller dispatches them. Mouse
// messages go to the capture window, else to the window under the cursor (with
// kMsgNcHitTest, kMsgSetCursor, and for presses in an inactive application window
// kMsgMouseActivate and click activation first; a disabled top-level window under
// the cursor gets only kMsgSetCursor with kHtError and the mouse stops there); the wheel and keys go to the
// focus window, else to the active window. Every posted message carries the key
// state of its moment, which GetKeyState answers once the message is taken.
enum class Button { kLeft, kRight, kMiddle, kX1, kX2 };
void MouseMove(Point screen);
void MouseDown(Button button);
void MouseUp(Button button);
void MouseWheel(int32_t delta);
void KeyDown(uint32_t virtualKey);
void KeyUp(uint32_t virtualKey);
// Runs the system's size or move loop on a window: hitCode kHtCaption moves, a
// border code (kHtLeft ... kHtBottomRight) resizes; the frame follows the cursor by
// delta in the given number of steps. Sends kMsgEnterSizeMove, kMsgGetMinMaxInfo
// (the tracking rectangle is clamped to it), per step kMsgSizing or kMsgMoving then
// SetWindowPos, and at the end kMsgCaptureChanged and kMsgExitSizeMove; posted
// messages are dispatched between steps.
void DragFrame(HWND window, int32_t hitCode, Point delta, int32_t steps);

}  // namespace platform::ui::test
