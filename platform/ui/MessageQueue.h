// Messages, the per-thread queues, timers and the clock.
//
// Threads: every thread that asks for its queue gets one; a window belongs to the
// thread that made it. Posting to a window or thread is safe from any thread;
// SendMessage to a window of another thread waits until that thread takes
// messages, answering messages sent to its own thread meanwhile. A queue's wait handle (an eventfd) becomes readable whenever something
// is posted to it or the clock moves, so a run loop can wait on it beside its own
// sources.
#pragma once

#include <cstdint>

#include "platform/ui/Geometry.h"
#include "platform/ui/Handles.h"

namespace platform::ui {

// A queued message: window, message, the two parameters, time in milliseconds of
// the clock and the cursor position when it was posted; the sequence number orders
// messages across kinds.
struct Msg {
    HWND window = nullptr;
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0;
    Point pt;
    uint64_t sequence = 0;
};

// Message numbers, with their usual meanings of wParam and lParam.
enum : uint32_t {
    kMsgNull = 0x0000,
    kMsgCreate = 0x0001,
    kMsgDestroy = 0x0002,
    kMsgPaint = 0x000F,
    kMsgClose = 0x0010,
    kMsgQuit = 0x0012,  // wParam: exit code
    kMsgKeyFirst = 0x0100,
    kMsgKeyDown = 0x0100,  // wParam: virtual key; lParam bits 16-23: scan code
    kMsgKeyUp = 0x0101,
    kMsgChar = 0x0102,  // wParam: character
    kMsgDeadChar = 0x0103,
    kMsgSysKeyDown = 0x0104,
    kMsgSysKeyUp = 0x0105,
    kMsgSysChar = 0x0106,
    kMsgSysDeadChar = 0x0107,
    kMsgKeyLast = 0x0109,
    kMsgTimer = 0x0113,  // wParam: timer id; lParam: TimerProc or 0
    kMsgMouseFirst = 0x0200,
    kMsgMouseMove = 0x0200,  // wParam: MK_ bits; lParam: x in the low, y in the high 16 bits
    kMsgLButtonDown = 0x0201,
    kMsgLButtonUp = 0x0202,
    kMsgLButtonDblClk = 0x0203,
    kMsgRButtonDown = 0x0204,
    kMsgRButtonUp = 0x0205,
    kMsgRButtonDblClk = 0x0206,
    kMsgMButtonDown = 0x0207,
    kMsgMButtonUp = 0x0208,
    kMsgMButtonDblClk = 0x0209,
    kMsgMouseWheel = 0x020A,
    kMsgXButtonDown = 0x020B,
    kMsgXButtonUp = 0x020C,
    kMsgXButtonDblClk = 0x020D,
    kMsgMouseLast = 0x020D,
    kMsgNcLButtonDown = 0x00A1,
    kMsgNcLButtonDblClk = 0x00A3,
    kMsgNcRButtonDown = 0x00A4,
    kMsgNcRButtonDblClk = 0x00A6,
    kMsgNcMButtonDown = 0x00A7,
    kMsgNcMButtonDblClk = 0x00A9,
    kMsgNcXButtonDown = 0x00AB,
    kMsgNcXButtonDblClk = 0x00AD,
    kMsgUser = 0x0400,
};

// PeekMessage options.
enum : uint32_t { kPeekNoRemove = 0, kPeekRemove = 1 };

// ---- messages ----
[[nodiscard]] bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
[[nodiscard]] bool PostThreadMessage(uint64_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Takes the next message of the calling thread's queue within [first, last] (both 0:
// any) for the window (null: any). Sent messages from other threads are delivered
// first. WM_PAINT comes for a shown window of the thread whose update region is not
// empty once no posted message matches; timer messages when a timer is due and
// nothing else waits.
[[nodiscard]] bool PeekMessage(Msg& out, HWND window, uint32_t first, uint32_t last, uint32_t remove);
// Waits for a message; false for kMsgQuit.
[[nodiscard]] bool GetMessage(Msg& out, HWND window, uint32_t first, uint32_t last);
// Waits at most timeoutMs for something to arrive; true when something did.
[[nodiscard]] bool WaitMessage(int32_t timeoutMs);
bool TranslateMessage(const Msg& msg);
LRESULT DispatchMessage(const Msg& msg);
// The time of the message last taken by GetMessage or PeekMessage with removal.
uint32_t GetMessageTime();
// The eventfd of the calling thread's queue, for run loops to wait on.
int GetQueueWaitHandle();
// The kernel thread id of the calling thread.
uint64_t CurrentThreadId();

// ---- timers ----
// Window timers keep the given id; a thread timer (no window) gets a fresh id.
// Answers the id, 0 on failure.
[[nodiscard]] uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t milliseconds, TimerProc proc);
[[nodiscard]] bool KillTimer(HWND window, uintptr_t id);

// ---- clock ----
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t NowMilliseconds() = 0;
};
// Replaces the clock (null: the steady system clock); every queue is woken.
void SetClock(Clock* clock);
// Milliseconds of the clock, cut to 32 bits.
uint32_t GetTickCount();
uint64_t GetTickCount64();
// Wakes every queue (a test clock calls it after it moved).
void WakeAllQueues();

}  // namespace platform::ui
