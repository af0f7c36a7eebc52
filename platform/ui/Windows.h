// Windows and their classes: registering classes, creating and destroying windows,
// styles, extra words, text, the window tree, keyboard cues, and the numbers of the
// messages the window manager sends. Positions, sizes and showing are in
// WindowGeometry.h; focus, activation and capture in Activation.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Handles.h"

namespace platform::ui {

// Messages, in the order the procedures receive them:
//   CreateWindowEx: kMsgNcCreate, kMsgCreate (lParam: CreateStruct*); a zero answer
//     to the first or -1 to the second destroys the window and answers null.

// Message numbers of the window manager, with their usual meanings of wParam and
// lParam.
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

struct WindowClassEx {
    uint32_t style = 0;
    WindowProc proc = nullptr;
    int32_t classExtra = 0;
    int32_t windowExtra = 0;
    void* instance = nullptr;
    Handle background = nullptr;  // the brush the default WM_ERASEBKGND fills with
    std::u16string className;
};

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
// Pointer-size extra words of a window.
uintptr_t GetWindowWord(HWND window, int index);
uintptr_t SetWindowWord(HWND window, int index, uintptr_t value);
// The windows of a thread in creation order.
std::vector<HWND> GetThreadWindows(uint64_t threadId);

// ---- painting: class attributes ----
// The class style bits that painting reads (0x1 redraw on a height change, 0x2 on a
// width change, 0x20 one DC per window) and the background brush that the default
// WM_ERASEBKGND fills with (null: none), for the windows of the named class.
[[nodiscard]] bool SetClassPaintStyle(const std::string& className, uint32_t style, Handle background);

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

HWND GetAncestor(HWND window, uint32_t flags);
HWND GetWindow(HWND window, uint32_t command);
using EnumWindowsProc = bool (*)(HWND window, LPARAM lParam);
// The thread's top-level windows, front first, until the callback answers false.
[[nodiscard]] bool EnumThreadWindows(uint64_t threadId, EnumWindowsProc proc, LPARAM lParam);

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

}  // namespace platform::ui
