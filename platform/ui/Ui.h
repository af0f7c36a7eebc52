// The headless window system: what the framework expects of a window system
// (handles, window classes and procedures, message records, per-thread queues,
// timers, input state, message boxes, monitors, preferences), without a display.
//
// Threads: every thread that asks for its queue gets one; a window belongs to the
// thread that made it. Posting to a window or thread is safe from any thread;
// SendMessage to a window of another thread waits until that thread takes
// messages, answering messages sent to its own thread meanwhile. A queue's wait handle (an eventfd) becomes readable whenever something
// is posted to it or the clock moves, so a run loop can wait on it beside its own
// sources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::ui {

// Opaque pointer-size handles from one table.
struct HandleTag;
using Handle = HandleTag*;
using HWND = Handle;

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WindowProc = LRESULT (*)(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
using TimerProc = void (*)(HWND window, uint32_t message, uintptr_t id, uint32_t time);

struct Point {
    int32_t x = 0, y = 0;
};
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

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

// Virtual keys that the framework names.
enum : uint32_t {
    kVkLButton = 0x01,
    kVkRButton = 0x02,
    kVkMButton = 0x04,
    kVkBack = 0x08,
    kVkTab = 0x09,
    kVkReturn = 0x0D,
    kVkShift = 0x10,
    kVkControl = 0x11,
    kVkMenu = 0x12,
    kVkCapital = 0x14,
    kVkEscape = 0x1B,
    kVkSpace = 0x20,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
    kVkF1 = 0x70,
    kVkF12 = 0x7B,
    kVkOem4 = 0xDB,  // '['
};

// ---- windows ----
// Registers a window class; false when the name is taken.
bool RegisterWindowClass(const std::string& name, WindowProc proc);
// A window of a registered class, owned by the calling thread; null for an unknown
// class. The procedure receives kMsgCreate before this returns.
HWND CreateWindow(const std::string& className, HWND parent, const Rect& rect);
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
HWND GetParent(HWND window);
// The kernel thread id of the window's thread, 0 for no window.
uint64_t GetWindowThreadId(HWND window);
bool GetWindowRect(HWND window, Rect& out);
// Pointer-size extra words of a window.
uintptr_t GetWindowWord(HWND window, int index);
uintptr_t SetWindowWord(HWND window, int index, uintptr_t value);
// The windows of a thread in creation order.
std::vector<HWND> GetThreadWindows(uint64_t threadId);
HWND GetFocus();
HWND SetFocus(HWND window);
HWND GetForegroundWindow();
bool SetForegroundWindow(HWND window);
bool IsIconic(HWND window);
bool ShowWindow(HWND window, int command);
uint64_t CurrentThreadId();

// ---- painting: class attributes ----
// The class style bits that painting reads (0x1 redraw on a height change, 0x2 on a
// width change, 0x20 one DC per window) and the background brush that the default
// WM_ERASEBKGND fills with (null: none), for the windows of the named class.
bool SetClassPaintStyle(const std::string& className, uint32_t style, Handle background);
enum : uint32_t { kMsgEraseBkgnd = 0x0014 };  // wParam: the DC

// ---- messages ----
bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
bool PostThreadMessage(uint64_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Takes the next message of the calling thread's queue within [first, last] (both 0:
// any) for the window (null: any). Sent messages from other threads are delivered
// first. WM_PAINT comes for a shown window of the thread whose update region is not
// empty once no posted message matches; timer messages when a timer is due and
// nothing else waits.
bool PeekMessage(Msg& out, HWND window, uint32_t first, uint32_t last, uint32_t remove);
// Waits for a message; false for kMsgQuit.
bool GetMessage(Msg& out, HWND window, uint32_t first, uint32_t last);
// Waits at most timeoutMs for something to arrive; true when something did.
bool WaitMessage(int32_t timeoutMs);
bool TranslateMessage(const Msg& msg);
LRESULT DispatchMessage(const Msg& msg);
// The time of the message last taken by GetMessage or PeekMessage with removal.
uint32_t GetMessageTime();
// The eventfd of the calling thread's queue, for run loops to wait on.
int GetQueueWaitHandle();

// ---- timers ----
// Window timers keep the given id; a thread timer (no window) gets a fresh id.
// Answers the id, 0 on failure.
uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t milliseconds, TimerProc proc);
bool KillTimer(HWND window, uintptr_t id);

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

// ---- input ----
// Bit 15: down; bit 0: toggled. Headless input reports nothing pressed unless a test
// injects it.
uint16_t GetKeyState(uint32_t virtualKey);
uint16_t GetAsyncKeyState(uint32_t virtualKey);
Point GetCursorPos();
bool AreMouseButtonsSwapped();
// Type 1: scan code to virtual key; 2: virtual key to character; 0 when none.
uint32_t MapVirtualKey(uint32_t code, uint32_t type);
uint32_t GetDoubleClickTime();

namespace test {
void SetKeyDown(uint32_t virtualKey, bool down);
void SetCursorPos(Point point);
void ResetInput();
}  // namespace test

// ---- message boxes ----
enum : uint32_t {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbAbortRetryIgnore = 0x2,
    kMbYesNoCancel = 0x3,
    kMbYesNo = 0x4,
    kMbRetryCancel = 0x5,
    kMbCancelTryContinue = 0x6,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40,
    kMbDefButton2 = 0x100,
    kMbDefButton3 = 0x200,
    kMbDefButton4 = 0x300,
    kMbSystemModal = 0x1000,
    kMbTaskModal = 0x2000,
    kMbRtlReading = 0x100000,
};
enum : int {
    kIdOk = 1,
    kIdCancel = 2,
    kIdAbort = 3,
    kIdRetry = 4,
    kIdIgnore = 5,
    kIdYes = 6,
    kIdNo = 7,
    kIdTryAgain = 10,
    kIdContinue = 11
};
// Logs the box (standard error and the box log) and answers its default button.
int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, uint32_t type);
void MessageBeep(uint32_t type);
struct LoggedBox {
    std::u16string text, caption;
    uint32_t type = 0;
    int answer = 0;
};
std::vector<LoggedBox> TakeMessageBoxLog();
uint32_t TakeBeepCount();

// ---- monitors ----
struct MonitorInfo {
    Rect monitor;
    Rect work;
    bool primary = false;
    int32_t bitsPerPixel = 0;
    int32_t dpiX = 0, dpiY = 0;
};
// One virtual monitor: 1920 x 1080, 32 bits, 96 dpi.
Handle GetPrimaryMonitor();
Handle MonitorFromPoint(Point point);
bool GetMonitorInfo(Handle monitor, MonitorInfo& out);

// ---- preferences ----
// Keys are paths like "Software/Maker/Product" (either slash), stored as folders
// under $XDG_CONFIG_HOME/kalvenor-preferences; each value is a file. Key parts that
// are empty, "." or ".." are refused.
bool ReadPreferenceValue(const std::string& key, const std::string& name, std::vector<uint8_t>& out);
// Creates the key (folders) when missing; answers whether the key exists afterwards.
bool CreatePreferenceKey(const std::string& key);
bool WritePreferenceValue(const std::string& key, const std::string& name, const std::vector<uint8_t>& data);

}  // namespace platform::ui
