// Shared state of the window system: the state lock, windows and thread queues.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/HandleTable.h"
#include "platform/ui/Ui.h"

namespace platform::ui::detail {

// Guards the handle table, the class list, windows and the queue registry. Never
// held while a window procedure or timer procedure runs.
std::mutex& StateLock();

struct Window {
    std::string className;
    WindowProc proc = nullptr;
    HWND parent = nullptr;
    uint64_t threadId = 0;
    Rect rect;
    std::vector<uintptr_t> words = std::vector<uintptr_t>(8, 0);
    bool visible = false;
    bool iconic = false;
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
// focus and capture move away), after it (children go), and under StateLock()
// just before the record is freed (it leaves the z-order).
void PrepareDestroy(HWND window);
void DestroyChildren(HWND window);
void UnlinkWindow(HWND window);
// The key state as of the message just taken, for GetKeyState.
void NoteMessageTaken(const Msg& msg);

// A window's client size changed (the paint model invalidates per class style).
void NoteWindowSized(HWND hwnd, int oldClientW, int oldClientH);

}  // namespace platform::ui::detail
