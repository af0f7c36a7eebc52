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
#include <functional>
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
[[nodiscard]] bool RegisterWindowClass(const std::string& name, WindowProc proc);
// A window of a registered class, owned by the calling thread; null for an unknown
// class. The procedure receives kMsgCreate before this returns. The window is a
// borderless kWsPopup owned by parent (CreateWindowEx makes every other kind).
HWND CreateWindow(const std::string& className, HWND parent, const Rect& rect);
[[nodiscard]] bool DestroyWindow(HWND window);
[[nodiscard]] bool IsWindow(HWND window);
HWND GetParent(HWND window);
// The kernel thread id of the window's thread, 0 for no window.
uint64_t GetWindowThreadId(HWND window);
[[nodiscard]] bool GetWindowRect(HWND window, Rect& out);
// Pointer-size extra words of a window.
uintptr_t GetWindowWord(HWND window, int index);
uintptr_t SetWindowWord(HWND window, int index, uintptr_t value);
// The windows of a thread in creation order.
std::vector<HWND> GetThreadWindows(uint64_t threadId);
HWND GetFocus();
// Activates the window's top-level window first when it is not active; sends
// kMsgKillFocus and kMsgSetFocus (below).
HWND SetFocus(HWND window);
// The foreground window is the active window.
HWND GetForegroundWindow();
[[nodiscard]] bool SetForegroundWindow(HWND window);
[[nodiscard]] bool IsIconic(HWND window);
// kSw* commands; answers whether the window was visible.
bool ShowWindow(HWND window, int command);
uint64_t CurrentThreadId();

// ---- painting: class attributes ----
// The class style bits that painting reads (0x1 redraw on a height change, 0x2 on a
// width change, 0x20 one DC per window) and the background brush that the default
// WM_ERASEBKGND fills with (null: none), for the windows of the named class.
[[nodiscard]] bool SetClassPaintStyle(const std::string& className, uint32_t style, Handle background);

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

// ---- input ----
// Bit 15: down; bit 0: toggled. Headless input reports nothing pressed unless a test
// injects it.
uint16_t GetKeyState(uint32_t virtualKey);
uint16_t GetAsyncKeyState(uint32_t virtualKey);
Point GetCursorPos();
[[nodiscard]] bool AreMouseButtonsSwapped();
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
    kMbSetForeground = 0x10000,
    kMbTopmost = 0x40000,
    kMbRight = 0x80000,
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
// Shows a box: while it is up, the top-level window of the owner (task-modal
// without an owner: every enabled top-level window of the thread) is disabled and
// the test script runs; then the box answers the script's nonzero answer, else the
// next queued answer, else its default button. Each box is logged (standard error
// and the box log).
int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, uint32_t type);
void MessageBeep(uint32_t type);
struct LoggedBox {
    std::u16string text, caption;
    uint32_t type = 0;
    int answer = 0;
    // ---- recorded with the box ----
    HWND owner = nullptr;
    uint16_t language = 0;  // of the Ex forms
    bool ansi = false;      // shown by an A form
};
std::vector<LoggedBox> TakeMessageBoxLog();
uint32_t TakeBeepCount();

// ---- message boxes: the system's forms ----
// A null text is empty; a null caption is "Error". The A forms speak UTF-8.
int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type);
int MessageBoxA(HWND owner, const char* text, const char* caption, uint32_t type);
int MessageBoxExW(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type, uint16_t language);
int MessageBoxExA(HWND owner, const char* text, const char* caption, uint32_t type, uint16_t language);
// The types of the beeps since the last take, in order (TakeBeepCount takes them too).
std::vector<uint32_t> TakeBeeps();

namespace test {
// Answers for the boxes to come, first in first out.
void QueueMessageBoxAnswer(int answer);
// Runs while each box is up, with the box's record (answer 0); a nonzero result is
// the box's answer. Null: none.
using MessageBoxScript = std::function<int(const LoggedBox& box)>;
void SetMessageBoxScript(MessageBoxScript script);
// Empties the answer queue, the box log and the beeps, and drops the script.
void ResetMessageBoxes();
}  // namespace test

// ---- monitors ----
struct MonitorInfo {
    Rect monitor;
    Rect work;
    bool primary = false;
    int32_t bitsPerPixel = 0;
    int32_t dpiX = 0, dpiY = 0;
};
// Monitors that tests set; by default one primary 1920 x 1080 monitor, 32 bits,
// 96 dpi, whose work area leaves a 40-pixel task bar at the bottom.
Handle GetPrimaryMonitor();
// The monitor holding the point, else the nearest one.
Handle MonitorFromPoint(Point point);
[[nodiscard]] bool GetMonitorInfo(Handle monitor, MonitorInfo& out);

// ---- desktop: monitors (extended) ----
using HMONITOR = Handle;
enum : uint32_t { kMonitorDefaultToNull = 0, kMonitorDefaultToPrimary = 1, kMonitorDefaultToNearest = 2 };
enum : uint32_t { kMonitorInfoPrimary = 0x1 };
enum : uint32_t { kMsgDisplayChange = 0x007E };  // wParam: bits per pixel; lParam: primary width, height

// The 40-byte monitor record; the size field must say 40.
struct MonitorInfoRecord {
    uint32_t cbSize = 40;
    Rect rcMonitor;
    Rect rcWork;
    uint32_t dwFlags = 0;  // kMonitorInfoPrimary
};
static_assert(sizeof(MonitorInfoRecord) == 40);
// False for an unknown monitor, a null record or a size other than 40.
[[nodiscard]] bool GetMonitorInfoW(HMONITOR monitor, MonitorInfoRecord* info);
// A point inside no monitor falls to the flags' choice: null, the primary monitor,
// or the one at the least distance.
HMONITOR MonitorFromPoint(Point point, uint32_t flags);
// The monitor whose intersection with the rectangle is largest (ties: the earlier).
HMONITOR MonitorFromRect(const Rect& rect, uint32_t flags);
// By the window's screen rectangle (a minimised one by its restored rectangle).
HMONITOR MonitorFromWindow(HWND window, uint32_t flags);
// Visits every monitor, primary first, with its rectangle clipped to clip (screen
// coordinates; null: no clipping); monitors outside clip are skipped. The device
// context is passed through and read as a screen DC, so its coordinates are screen
// coordinates. A false answer from the callback stops and makes the call answer
// false.
using MonitorEnumProc = bool (*)(HMONITOR monitor, Handle dc, Rect* rect, LPARAM data);
[[nodiscard]] bool EnumDisplayMonitors(Handle dc, const Rect* clip, MonitorEnumProc proc, LPARAM data);
// Every monitor, primary first.
std::vector<HMONITOR> GetMonitors();

namespace test {
// Replaces the monitors: the entry marked primary, else the first, is primary.
// Old monitor handles stop answering. Top-level windows of the calling thread are
// sent kMsgDisplayChange, those of other threads get it posted. An empty list
// restores the default. Zero depth or resolution reads as 32 bits and 96 dpi, an
// empty work area as the whole monitor.
void SetMonitors(const std::vector<MonitorInfo>& monitors);
void ResetMonitors();
}  // namespace test

// ---- desktop: system metrics, parameters and colours ----
// GetSystemMetrics indices. Frames, caption and edges match the window manager's
// outsets; screen sizes follow the monitors.
enum : int {
    kSmCxScreen = 0,
    kSmCyScreen = 1,
    kSmCxVScroll = 2,
    kSmCyHScroll = 3,
    kSmCyCaption = 4,
    kSmCxBorder = 5,
    kSmCyBorder = 6,
    kSmCxDlgFrame = 7,
    kSmCyDlgFrame = 8,
    kSmCyVThumb = 9,
    kSmCxHThumb = 10,
    kSmCxIcon = 11,
    kSmCyIcon = 12,
    kSmCxCursor = 13,
    kSmCyCursor = 14,
    kSmCyMenu = 15,
    kSmCxFullScreen = 16,
    kSmCyFullScreen = 17,
    kSmMousePresent = 19,
    kSmCyVScroll = 20,
    kSmCxHScroll = 21,
    kSmSwapButton = 23,
    kSmCxFrame = 32,
    kSmCyFrame = 33,
    kSmCxDoubleClk = 36,
    kSmCyDoubleClk = 37,
    kSmCxIconSpacing = 38,
    kSmCyIconSpacing = 39,
    kSmMenuDropAlignment = 40,
    kSmCMouseButtons = 43,
    kSmCxEdge = 45,
    kSmCyEdge = 46,
    kSmCxSmIcon = 49,
    kSmCySmIcon = 50,
    kSmCySmCaption = 51,
    kSmCxMaximized = 61,
    kSmCyMaximized = 62,
    kSmCxDrag = 68,
    kSmCyDrag = 69,
    kSmCxMenuCheck = 71,
    kSmCyMenuCheck = 72,
    kSmMouseWheelPresent = 75,
    kSmXVirtualScreen = 76,
    kSmYVirtualScreen = 77,
    kSmCxVirtualScreen = 78,
    kSmCyVirtualScreen = 79,
    kSmCMonitors = 80,
    kSmSameDisplayFormat = 81,
};
// 0 for an index not in the list.
int32_t GetSystemMetrics(int index);

// SystemParametersInfoW actions; pvParam points at a uint32_t for numbers, an
// int32_t for yes/no answers, a Rect for the work area.
enum : uint32_t {
    kSpiGetDragFullWindows = 0x0026,
    kSpiSetWorkArea = 0x002F,  // pvParam: the primary monitor's new work area, inside it
    kSpiGetWorkArea = 0x0030,
    kSpiGetScreenReader = 0x0046,
    kSpiGetMouseHoverWidth = 0x0062,
    kSpiGetMouseHoverHeight = 0x0064,
    kSpiGetMouseHoverTime = 0x0066,
    kSpiGetWheelScrollLines = 0x0068,
    kSpiSetWheelScrollLines = 0x0069,  // uiParam: lines per notch or kWheelPageScroll
    kSpiGetMenuShowDelay = 0x006A,
    kSpiGetWheelScrollChars = 0x006C,
    kSpiSetWheelScrollChars = 0x006D,  // uiParam: characters per notch
    kSpiGetKeyboardCues = 0x100A,
    kSpiGetFlatMenu = 0x1022,
};
// A wheel notch scrolls a page.
enum : uint32_t { kWheelPageScroll = 0xFFFFFFFF };
// winIni bits: kSpifSendChange sends kMsgSettingChange (wParam: the action) to the
// top-level windows after a change, as kMsgDisplayChange goes.
enum : uint32_t { kSpifUpdateIniFile = 0x1, kSpifSendChange = 0x2 };
enum : uint32_t { kMsgSettingChange = 0x001A };
// False for an unknown action or a missing or unfit parameter.
[[nodiscard]] bool SystemParametersInfoW(uint32_t action, uint32_t uiParam, void* pvParam, uint32_t winIni);

// System colours of the classic scheme, as 0x00BBGGRR; indices 0-30, others 0.
enum : int {
    kColorScrollBar = 0,
    kColorBackground = 1,
    kColorActiveCaption = 2,
    kColorInactiveCaption = 3,
    kColorMenu = 4,
    kColorWindow = 5,
    kColorWindowFrame = 6,
    kColorMenuText = 7,
    kColorWindowText = 8,
    kColorCaptionText = 9,
    kColorActiveBorder = 10,
    kColorInactiveBorder = 11,
    kColorAppWorkspace = 12,
    kColorHighlight = 13,
    kColorHighlightText = 14,
    kColorBtnFace = 15,
    kColorBtnShadow = 16,
    kColorGrayText = 17,
    kColorBtnText = 18,
    kColorInactiveCaptionText = 19,
    kColorBtnHighlight = 20,
    kColor3dDkShadow = 21,
    kColor3dLight = 22,
    kColorInfoText = 23,
    kColorInfoBk = 24,
    kColorHotLight = 26,
    kColorGradientActiveCaption = 27,
    kColorGradientInactiveCaption = 28,
    kColorMenuHilight = 29,
    kColorMenuBar = 30,
};
uint32_t GetSysColor(int index);

namespace test {
// Wheel lines and characters back to 3.
void ResetSystemSettings();
}  // namespace test

// ---- cursors ----
using HCURSOR = Handle;
// The stock cursors.
enum : uintptr_t {
    kIdcArrow = 32512,
    kIdcIBeam = 32513,
    kIdcWait = 32514,
    kIdcCross = 32515,
    kIdcUpArrow = 32516,
    kIdcSizeNwse = 32642,
    kIdcSizeNesw = 32643,
    kIdcSizeWe = 32644,
    kIdcSizeNs = 32645,
    kIdcSizeAll = 32646,
    kIdcNo = 32648,
    kIdcAppStarting = 32650,
};
// No module: the stock cursor of a kIdc* id, the same handle every time, never
// destroyed. A module (a handle of platform::os, the program's included): a new
// cursor for its "CURS" resource of that numeric id (at most 0xFFFF), which must
// not be empty; null when there is none. The A form is the same.
HCURSOR LoadCursorW(void* module, uintptr_t id);
HCURSOR LoadCursorA(void* module, uintptr_t id);
// Makes the cursor current (null: none) and answers the one before; an unknown
// handle changes nothing and answers null.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Frees a cursor loaded from a module; stock cursors stay and answer true. The
// current cursor destroyed leaves no cursor current.
[[nodiscard]] bool DestroyCursor(HCURSOR cursor);

// ---- keyboard cues ----
// Each window keeps UI-state bits: kUisfHideFocus (focus rectangles hidden),
// kUisfHideAccel (accelerator underlines hidden), kUisfActive. A new top-level window
// starts with none, a new child with its parent's. wParam of the change and update
// messages: the action in the low word, the bits in the high word.
//   kMsgQueryUiState: DefWindowProc answers the window's bits.
//   kMsgChangeUiState: DefWindowProc ignores an action other than kUisSet, kUisClear
//     and kUisInitialize, no bits, or bits outside the three. A child sends the
//     message on to its parent; a top-level window sends itself kMsgUpdateUiState with
//     the same wParam when the action changes its bits, and nothing otherwise.
//   kMsgUpdateUiState: DefWindowProc applies the action to the window's bits, then
//     sends the message to each child, front first (which pass it further down).
//   kUisInitialize acts as kUisSet: the last input of a headless desktop is taken to
//   be the mouse, which hides the cues.
enum : uint32_t { kMsgChangeUiState = 0x0127, kMsgUpdateUiState = 0x0128, kMsgQueryUiState = 0x0129 };
enum : uint32_t { kUisSet = 1, kUisClear = 2, kUisInitialize = 3 };
enum : uint32_t { kUisfHideFocus = 0x1, kUisfHideAccel = 0x2, kUisfActive = 0x4 };

// ---- preferences ----
// Keys are paths like "Software/Maker/Product" (either slash), stored as folders
// under $XDG_CONFIG_HOME/kalvenor-preferences; each value is a file. Key parts that
// are empty, "." or ".." are refused.
[[nodiscard]] bool ReadPreferenceValue(const std::string& key, const std::string& name, std::vector<uint8_t>& out);
// Creates the key (folders) when missing; answers whether the key exists afterwards.
[[nodiscard]] bool CreatePreferenceKey(const std::string& key);
[[nodiscard]] bool WritePreferenceValue(const std::string& key, const std::string& name,
                                        const std::vector<uint8_t>& data);

// ---- window manager: styled windows, geometry, z-order, activation, capture ----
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
//
// Messages, in the order the procedures receive them:
//   CreateWindowEx: kMsgNcCreate, kMsgCreate (lParam: CreateStruct*); a zero answer
//     to the first or -1 to the second destroys the window and answers null.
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
//   Activation of B after A: A kMsgNcActivate(0, 0), A kMsgActivate(kWaInactive, B),
//     every top-level window of B's thread kMsgActivateApp(1, 0) when the
//     application was inactive, B kMsgNcActivate(1, 0), B kMsgActivate(kWaActive or
//     kWaClickActive, A); DefWindowProc of kMsgActivate sets the focus: A's focus
//     window kMsgKillFocus(B), B kMsgSetFocus(old focus).
//   test::DeactivateApp: A kMsgNcActivate(0), A kMsgActivate(kWaInactive, 0),
//     kMsgActivateApp(0, 0) to the thread's top-level windows, kMsgKillFocus(0).
//   EnableWindow, on a change: the focus leaves the window (kMsgKillFocus) when it
//     was inside it, then kMsgEnable(enabled).
//   SetCapture/ReleaseCapture: the window losing the capture gets kMsgCaptureChanged
//     (lParam: the new capture window or 0).

enum : uint32_t {
    kMsgMove = 0x0003,       // lParam: client x in the low, y in the high 16 bits
    kMsgSize = 0x0005,       // wParam: kSize* code; lParam: client width, height
    kMsgActivate = 0x0006,   // wParam low word: kWa* state; lParam: the other window
    kMsgSetFocus = 0x0007,   // wParam: window that lost the focus
    kMsgKillFocus = 0x0008,  // wParam: window that gets the focus
    kMsgEnable = 0x000A,
    kMsgSetText = 0x000C,  // lParam: const char16_t*
    kMsgGetText = 0x000D,  // wParam: capacity in units; lParam: char16_t*
    kMsgGetTextLength = 0x000E,
    kMsgEraseBkgnd = 0x0014,
    kMsgShowWindow = 0x0018,   // wParam: shown; lParam: 0 for ShowWindow
    kMsgActivateApp = 0x001C,  // wParam: gaining activation; lParam: other thread
    kMsgCancelMode = 0x001F,
    kMsgSetCursor = 0x0020,          // wParam: window under the cursor; lParam: hit code, message
    kMsgCommand = 0x0111,            // wParam: notification code in the high, id in the low word
    kMsgMouseActivate = 0x0021,      // wParam: top-level window; lParam: hit code, message
    kMsgGetMinMaxInfo = 0x0024,      // lParam: MinMaxInfo*
    kMsgWindowPosChanging = 0x0046,  // lParam: WindowPos*
    kMsgWindowPosChanged = 0x0047,
    kMsgNcCreate = 0x0081,
    kMsgNcDestroy = 0x0082,
    kMsgNcHitTest = 0x0084,  // lParam: screen x, y
    kMsgNcActivate = 0x0086,
    kMsgNcMouseMove = 0x00A0,
    kMsgNcLButtonUp = 0x00A2,
    kMsgNcRButtonUp = 0x00A5,
    kMsgNcMButtonUp = 0x00A8,
    kMsgNcXButtonUp = 0x00AC,
    kMsgSysCommand = 0x0112,
    kMsgSizing = 0x0214,          // wParam: kWmsz* edge; lParam: Rect* of the window
    kMsgCaptureChanged = 0x0215,  // lParam: the new capture window
    kMsgMoving = 0x0216,
    kMsgEnterSizeMove = 0x0231,
    kMsgExitSizeMove = 0x0232,
};

// Window styles and extended styles.
enum : uint32_t {
    kWsOverlapped = 0x00000000,
    kWsPopup = 0x80000000,
    kWsChild = 0x40000000,
    kWsMinimize = 0x20000000,
    kWsVisible = 0x10000000,
    kWsDisabled = 0x08000000,
    kWsClipSiblings = 0x04000000,
    kWsClipChildren = 0x02000000,
    kWsMaximize = 0x01000000,
    kWsCaption = 0x00C00000,
    kWsBorder = 0x00800000,
    kWsDlgFrame = 0x00400000,
    kWsSysMenu = 0x00080000,
    kWsThickFrame = 0x00040000,
    kWsMinimizeBox = 0x00020000,
    kWsMaximizeBox = 0x00010000,
    kWsExDlgModalFrame = 0x00000001,
    kWsExTopmost = 0x00000008,
    kWsExAcceptFiles = 0x00000010,
    kWsExMdiChild = 0x00000040,
    kWsExToolWindow = 0x00000080,
    kWsExWindowEdge = 0x00000100,
    kWsExClientEdge = 0x00000200,
    kWsExStaticEdge = 0x00020000,
    kWsExLayered = 0x00080000,
    kWsExNoActivate = 0x08000000,
};

// Class styles.
enum : uint32_t { kCsVRedraw = 0x1, kCsHRedraw = 0x2, kCsOwnDc = 0x20 };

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

// Window long indices; indices from 0 are byte offsets of the window's extra
// bytes, one pointer-size word per 8 bytes.
enum : int {
    kGwlpWndProc = -4,
    kGwlpHwndParent = -8,
    kGwlpId = -12,
    kGwlStyle = -16,
    kGwlExStyle = -20,
    kGwlpUserData = -21,
};

// GetAncestor and GetWindow.
enum : uint32_t { kGaParent = 1, kGaRoot = 2, kGaRootOwner = 3 };
enum : uint32_t { kGwHwndFirst = 0, kGwHwndLast = 1, kGwHwndNext = 2, kGwHwndPrev = 3, kGwOwner = 4, kGwChild = 5 };

// Activation states, mouse-activation answers and hit-test codes.
enum : uint32_t { kWaInactive = 0, kWaActive = 1, kWaClickActive = 2 };
enum : uint32_t { kMaActivate = 1, kMaActivateAndEat = 2, kMaNoActivate = 3, kMaNoActivateAndEat = 4 };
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
// Mouse message key bits (wParam) and X buttons (high word of wParam).
enum : uint32_t {
    kMkLButton = 0x1,
    kMkRButton = 0x2,
    kMkShift = 0x4,
    kMkControl = 0x8,
    kMkMButton = 0x10,
    kMkXButton1 = 0x20,
    kMkXButton2 = 0x40,
};
enum : uint32_t { kXButton1 = 1, kXButton2 = 2 };
enum : uint32_t { kVkXButton1 = 0x05, kVkXButton2 = 0x06, kVkF4 = 0x73, kVkF10 = 0x79 };

struct CreateStruct {
    void* createParams = nullptr;
    void* instance = nullptr;
    uintptr_t menu = 0;
    HWND parent = nullptr;
    int32_t cy = 0, cx = 0, y = 0, x = 0;
    uint32_t style = 0;
    const char16_t* name = nullptr;
    const char16_t* className = nullptr;
    uint32_t exStyle = 0;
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

struct WindowClassEx {
    uint32_t style = 0;
    WindowProc proc = nullptr;
    int32_t classExtra = 0;
    int32_t windowExtra = 0;
    void* instance = nullptr;
    Handle background = nullptr;  // the brush the default WM_ERASEBKGND fills with
    std::u16string className;
};

// Registers a class; 0 when the name is taken (errno EEXIST) or the record is
// incomplete, more than 4096 extra bytes included (errno EINVAL).
[[nodiscard]] uint16_t RegisterClassEx(const WindowClassEx& windowClass);
[[nodiscard]] bool UnregisterClass(const std::u16string& className, void* instance);
// The class style of a window (kCs* bits), 0 for no window.
uint32_t GetClassStyle(HWND window);
// x or y kCwUseDefault places a top-level window at (0, 0).
enum : int32_t { kCwUseDefault = INT32_MIN };
HWND CreateWindowEx(uint32_t exStyle, const std::u16string& className, const std::u16string& windowName, uint32_t style,
                    int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, uintptr_t menu, void* instance,
                    void* createParams);
LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

intptr_t GetWindowLongPtr(HWND window, int index);
intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value);
int32_t GetWindowTextLengthW(HWND window);
// Copies at most capacity - 1 units and a terminator; answers the units copied.
int32_t GetWindowTextW(HWND window, char16_t* buffer, int32_t capacity);
[[nodiscard]] bool SetWindowTextW(HWND window, const std::u16string& text);
// The A forms speak UTF-8.
int32_t GetWindowTextA(HWND window, char* buffer, int32_t capacity);
[[nodiscard]] bool SetWindowTextA(HWND window, const std::string& text);
// The thread id; the process id through processId. A window marked foreign by the
// test switch answers a process id other than ours.
uint64_t GetWindowThreadProcessId(HWND window, uint32_t* processId);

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

HWND GetAncestor(HWND window, uint32_t flags);
HWND GetWindow(HWND window, uint32_t command);
[[nodiscard]] bool BringWindowToTop(HWND window);
// The deepest visible, enabled window under a screen point, front first; a
// disabled child yields its parent.
HWND WindowFromPoint(Point point);
using EnumWindowsProc = bool (*)(HWND window, LPARAM lParam);
// The thread's top-level windows, front first, until the callback answers false.
[[nodiscard]] bool EnumThreadWindows(uint64_t threadId, EnumWindowsProc proc, LPARAM lParam);

bool EnableWindow(HWND window, bool enable);  // answers whether it was disabled
[[nodiscard]] bool IsWindowEnabled(HWND window);
HWND GetActiveWindow();
HWND SetActiveWindow(HWND window);
HWND SetCapture(HWND window);
[[nodiscard]] bool ReleaseCapture();
HWND GetCapture();

namespace test {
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
}  // namespace test

}  // namespace platform::ui
