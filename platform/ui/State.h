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

}  // namespace platform::ui::detail
