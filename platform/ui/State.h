// Shared state of the window system: the state lock, windows and thread queues.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/DrawingInterface.h"
#include "platform/ui/HandleTable.h"
#include "platform/ui/Ui.h"

namespace platform::ui::detail {

// The lock and what painting shares with the drawing layer are part of what the window
// system offers it (DrawingInterface.h).
using drawing::StateLock;

struct Window {
    std::string className;
    WindowProc proc = nullptr;
    HWND parent = nullptr;
    uint64_t threadId = 0;
    Rect rect;
    std::vector<uintptr_t> words = std::vector<uintptr_t>(8, 0);
    bool visible = false;
    bool iconic = false;

    // ---- painting ----
    // Set by the drawing layer while the window's update region is not empty.
    bool needsPaint = false;

    // ---- window manager: style, geometry, z-order ----
    uint32_t style = 0;
    uint32_t exStyle = 0;
    uint32_t classStyle = 0;
    HWND owner = nullptr;  // top-level windows only
    uintptr_t id = 0;      // a child's id (the menu argument)
    intptr_t userData = 0;
    std::u16string text;
    bool enabled = true;
    bool zoomed = false;
    bool foreign = false;  // test switch: looks like another process's window
    bool hiddenWithOwner = false;
    Rect normalRect;             // the restored rectangle while minimised or maximised
    std::vector<HWND> children;  // front first

    // ---- keyboard cues ----
    uint32_t uiState = 0;  // kUisf* bits
    // ---- menus: the attached menu bar (top-level windows only) ----
    Handle menu = nullptr;
    uint32_t menuBarDraws = 0;

    // ---- controls: the class's own procedure, the font, the button state ----
    WindowProc classProc = nullptr;
    Handle font = nullptr;
    uint32_t buttonState = 0;  // kBst* check value, kBstPushed, kBstFocus
    uint32_t buttonPress = 0;  // how a press is held: kPressByMouse, kPressByKey bits
    bool destroying = false;
    bool logging = false;
    std::deque<test::LoggedMessage> log;
};

// A message sent from another thread; the sender waits until done.
struct SentMessage {
    Msg msg;
    LRESULT result = 0;
    bool done = false;
    std::mutex lock;
    std::condition_variable finished;
};

struct Timer {
    HWND window = nullptr;
    uintptr_t id = 0;
    uint32_t interval = 0;
    TimerProc proc = nullptr;
    uint64_t due = 0;
};

struct Queue {
    explicit Queue(uint64_t threadId);
    ~Queue();
    void Wake();
    void Drain();

    uint64_t threadId;
    int eventFd = -1;
    std::mutex lock;  // guards everything below
    std::deque<Msg> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    uint32_t lastMessageTime = 0;
};

// The calling thread's queue, made on first use.
Queue& CurrentQueue();
// The queue of a thread, or null when that thread has none.
std::shared_ptr<Queue> QueueOfThread(uint64_t threadId);
Window* WindowOf(HWND window);  // under StateLock()
uint64_t NextSequence();
// A message stamped with the clock's time, the cursor and the next sequence number.
Msg MakeMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// ---- window manager ----
// Top-level windows, front first (under StateLock()).
std::vector<HWND>& TopLevelOrder();
// Called by DestroyWindow: before kMsgDestroy (owned windows go, activation,
// focus and capture move away), and under StateLock() just before the record is
// freed (it leaves the z-order).
void PrepareDestroy(HWND window);
void UnlinkWindow(HWND window);
// The key state as of the message just taken, for GetKeyState.
void NoteMessageTaken(const Msg& msg);

// ---- painting ----
// Update regions, surfaces and window DCs live in the drawing layer, which sits above
// this library. The program installs it at start-up (platform::gdi::InstallDrawing(), or
// the framework's InstallFramework() that calls it), before it makes a window; every
// member must be set. A program of windows without drawing (the window system's own
// tests) says so with RunWithoutDrawingLayer(), and then the window system validates
// and erases nothing. Reaching for the drawing layer when neither was done is fatal. None
// is called with StateLock() held.
using drawing::ControlLook;
using drawing::PaintHooks;
using drawing::SetPaintHooks;
// Fatal when the program neither installed the drawing layer nor said it runs without.
const PaintHooks& RegisteredPaintHooks();
void RunWithoutDrawingLayer();
using drawing::MarkDrawingLayerInstalled;
// The drawing layer's painting checks in and out here: a
// member left null and a call before installation end the process with a message naming
// what is missing, since either is a fault of the program's start-up.
[[noreturn]] void MissingDrawingMember(const char* member);
void RequireDrawingLayer(const char* what);
// Called after every change of a window's client size.
void NoteWindowSized(HWND hwnd, int oldClientW, int oldClientH);
void NoteWindowDestroyed(HWND hwnd);
// Called when a hidden window becomes visible: it is invalidated whole.
void NoteWindowShown(HWND hwnd);
// The default answer to WM_PAINT: validates the update region without drawing.
LRESULT DefaultPaint(HWND hwnd);
// The default answer to WM_ERASEBKGND: fills with the class background brush.
LRESULT DefaultEraseBackground(HWND hwnd, WPARAM dc);
using drawing::InPaintHandling;
using drawing::SetNeedsPaint;
// A window of the thread that waits for WM_PAINT and may get it now (it and its
// ancestors shown), within the filter of PeekMessage; null when none. Under the
// queue's lock or none; takes StateLock().
HWND PaintCandidate(uint64_t threadId, HWND filter, uint32_t first, uint32_t last);

using drawing::ChildWindowsOf;
using drawing::PaintGeometry;
using drawing::PaintGeometryOf;

// ---- system classes: the tool-tip control and the MDI client ----
LRESULT ToolTipWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT MdiClientWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// ---- controls ----
LRESULT ButtonWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT StaticWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// The messages every native control class answers alike: kMsgSetFont and
// kMsgGetFont (stored with the window). Answers false for other messages.
// The look every native control starts from: its class, style and enabled state.
ControlLook BaseLookLocked(const Window& w);
bool DefControlMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT& result);
// Runs a window procedure for a message, logging it first when it is the window's
// class procedure and the window's log is on. Every delivery goes through here.
LRESULT InvokeProc(WindowProc proc, HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Registers the system's own classes once; CreateWindowEx calls it first.
void RegisterSystemClasses();
// ---- menus ----
// The height of the menu row a window's non-client area holds (0 for none).
int32_t MenuRowLocked(const Window& w);
// Destroys a menu and its sub-menus.
void DestroyMenuLocked(Handle menu);

}  // namespace platform::ui::detail
