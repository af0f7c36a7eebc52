// Per-thread message queues, sent messages, timers and the replaceable clock.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>

#include "platform/ui/State.h"

namespace platform::ui {
namespace detail {

namespace {

// Guarded by StateLock(). The weak pointers leave ownership with the thread's QueueHolder, plus
// whoever is using a queue at the moment.
std::map<uint64_t, std::weak_ptr<Queue>>& Registry()
{
    static std::map<uint64_t, std::weak_ptr<Queue>> registry;
    return registry;
}

// Shared by all threads; NextSequence increments before it answers, so the first number given out
// is 1.
std::atomic<uint64_t> g_sequence{0};
std::atomic<Clock*> g_clock{nullptr};

// Unregisters the thread's queue when the thread ends.
struct QueueHolder {
    std::shared_ptr<Queue> queue;
    // The lock is released at the end of this body, before the queue member is dropped. Another
    // thread that still holds the queue keeps it and its eventfd alive until it lets go.
    ~QueueHolder()
    {
        if (!queue)
            return;
        std::lock_guard<std::mutex> hold(StateLock());
        Registry().erase(queue->threadId);
    }
};

}  // namespace

// The descriptor is non-blocking, so Drain returns at once when nothing was written. If eventfd
// fails it is negative, and Wake, Drain and the destructor then leave it alone.
Queue::Queue(uint64_t id) : threadId(id), eventFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Queue::~Queue()
{
    if (eventFd >= 0)
        close(eventFd);
}

// Wakes add up in the eventfd's counter: three wakes before a read leave 3, and a single Drain
// takes it back to 0.
void Queue::Wake()
{
    uint64_t one = 1;
    if (eventFd >= 0)
        (void)!write(eventFd, &one, sizeof one);
}

void Queue::Drain()
{
    uint64_t count = 0;
    if (eventFd >= 0)
        (void)!read(eventFd, &count, sizeof count);
}

// The first call on a thread makes and registers its queue, so a thread that has not come through
// here cannot be posted to by others. It takes StateLock(), which the caller must not hold.
Queue& CurrentQueue()
{
    static thread_local QueueHolder holder;
    if (!holder.queue) {
        holder.queue = std::make_shared<Queue>(CurrentThreadId());
        std::lock_guard<std::mutex> hold(StateLock());
        Registry()[holder.queue->threadId] = holder.queue;
    }
    return *holder.queue;
}

std::shared_ptr<Queue> QueueOfThread(uint64_t threadId)
{
    std::lock_guard<std::mutex> hold(StateLock());
    auto it = Registry().find(threadId);
    // Null for a thread without a queue and also for an entry whose queue is already gone.
    return it != Registry().end() ? it->second.lock() : nullptr;
}

uint64_t NextSequence()
{
    return ++g_sequence;
}

Msg MakeMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    Msg msg;
    msg.window = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    msg.pt = GetCursorPos();
    msg.sequence = NextSequence();
    return msg;
}

}  // namespace detail

using namespace detail;

namespace {

bool InRange(uint32_t message, uint32_t first, uint32_t last)
{
    if (first == 0 && last == 0)
        return true;
    return message >= first && message <= last;
}

// Thread messages carry a null window, so they match only when the filter window is null too.
bool Matches(const Msg& msg, HWND window, uint32_t first, uint32_t last)
{
    return (window == nullptr || msg.window == window) && InRange(msg.message, first, last);
}

// The message is stored before the wake, so the woken thread finds it. The shared pointer keeps
// the queue alive even if its thread ends meanwhile.
bool PostTo(uint64_t threadId, const Msg& msg)
{
    std::shared_ptr<Queue> queue = QueueOfThread(threadId);
    if (!queue)
        return false;
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        queue->posted.push_back(msg);
    }
    queue->Wake();
    return true;
}

thread_local int t_paintHandling = 0;

// Counts the WM_PAINT handlings under way on this thread, unwinding included.
struct PaintHandling {
    PaintHandling() { ++t_paintHandling; }
    ~PaintHandling() { --t_paintHandling; }
    PaintHandling(const PaintHandling&) = delete;
    PaintHandling& operator=(const PaintHandling&) = delete;
};

LRESULT CallProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    WindowProc proc = nullptr;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        if (w == nullptr)
            return 0;
        // Only the procedure is copied out under the lock. It must run without StateLock(), since
        // it may well call functions here that lock it again.
        proc = w->proc;
    }
    if (message != kMsgPaint)
        return InvokeProc(proc, window, message, wParam, lParam);
    LRESULT result = 0;
    {
        // The inner scope ends the count before the painted hook runs. If the procedure throws,
        // the count still drops, but the hook is not called.
        PaintHandling handling;
        result = InvokeProc(proc, window, message, wParam, lParam);
    }
    // A paint may draw after EndPaint (the framework redraws its views then): what the
    // paint shows is known only now.
    if (auto painted = RegisteredPaintHooks().painted)
        painted(window);
    return result;
}

// Delivers the messages other threads sent to this one.
void DeliverSent(Queue& queue)
{
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard<std::mutex> hold(queue.lock);
            if (queue.sent.empty())
                return;
            // Taken off the queue before the call and handled without the queue's lock: the
            // procedure may post to this queue, or send and so re-enter DeliverSent, without a
            // deadlock or a second delivery.
            sent = queue.sent.front();
            queue.sent.pop_front();
        }
        LRESULT result = CallProc(sent->msg.window, sent->msg.message, sent->msg.wParam, sent->msg.lParam);
        std::lock_guard<std::mutex> hold(sent->lock);
        // The result is set before done, both under the message's own lock, so the sender waiting
        // in SendMessage reads a finished result.
        sent->result = result;
        sent->done = true;
        sent->finished.notify_all();
    }
}

// A timer message for the first due timer in range; with remove the timer is
// rescheduled one interval from now.
bool TakeTimer(Queue& queue, Msg& out, HWND window, uint32_t first, uint32_t last, bool remove)
{
    if (!InRange(kMsgTimer, first, last))
        return false;
    uint64_t now = GetTickCount64();
    for (Timer& timer : queue.timers) {
        if (timer.due > now || (window != nullptr && timer.window != window))
            continue;
        out = MakeMessage(timer.window, kMsgTimer, timer.id, reinterpret_cast<LPARAM>(timer.proc));
        if (remove)
            timer.due = now + timer.interval;
        return true;
    }
    return false;
}

}  // namespace

bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (window == nullptr)
        return PostThreadMessage(CurrentThreadId(), message, wParam, lParam);
    uint64_t threadId = GetWindowThreadId(window);
    if (threadId == 0)
        return false;
    return PostTo(threadId, MakeMessage(window, message, wParam, lParam));
}

bool PostThreadMessage(uint64_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // Makes the caller's own queue if it has none yet; PostTo would otherwise find nothing and
    // fail.
    if (threadId == CurrentThreadId())
        CurrentQueue();
    return PostTo(threadId, MakeMessage(nullptr, message, wParam, lParam));
}

// Quitting is a flag rather than a posted message, so PeekMessage reports it only once no posted
// message matches. A second call before then replaces the exit code.
void PostQuitMessage(int exitCode)
{
    Queue& queue = CurrentQueue();
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        queue.quit = true;
        queue.quitCode = exitCode;
    }
    queue.Wake();
}

LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    uint64_t threadId = GetWindowThreadId(window);
    if (threadId == 0)
        return 0;
    // Within one thread the procedure is called directly, ahead of everything queued. Across
    // threads the message goes through the target's sent list, which PeekMessage empties.
    if (threadId == CurrentThreadId())
        return CallProc(window, message, wParam, lParam);
    std::shared_ptr<Queue> queue = QueueOfThread(threadId);
    if (!queue)
        return 0;
    auto sent = std::make_shared<SentMessage>();
    sent->msg = MakeMessage(window, message, wParam, lParam);
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        queue->sent.push_back(sent);
    }
    queue->Wake();
    // While it waits, the sender still answers what other threads send to it, so two
    // threads sending to each other do not block for ever.
    Queue& own = CurrentQueue();
    for (;;) {
        DeliverSent(own);
        std::unique_lock<std::mutex> wait(sent->lock);
        // Waits in slices of 5 ms, so messages sent to this thread meanwhile are delivered by the
        // next round.
        if (sent->finished.wait_for(wait, std::chrono::milliseconds(5), [&] { return sent->done; }))
            return sent->result;
    }
}

bool PeekMessage(Msg& out, HWND window, uint32_t first, uint32_t last, uint32_t remove)
{
    Queue& queue = CurrentQueue();
    // Must come before the queue is locked below, since DeliverSent locks it itself and runs
    // window procedures.
    DeliverSent(queue);
    bool take = (remove & kPeekRemove) != 0;
    std::lock_guard<std::mutex> hold(queue.lock);
    // Takes the oldest match; messages that do not match keep their place and order.
    auto it = std::find_if(queue.posted.begin(), queue.posted.end(),
                           [&](const Msg& m) { return Matches(m, window, first, last); });
    if (it != queue.posted.end()) {
        out = *it;
        if (take)
            queue.posted.erase(it);
    } else if (queue.quit && InRange(kMsgQuit, first, last)) {
        out = MakeMessage(nullptr, kMsgQuit, static_cast<WPARAM>(queue.quitCode), 0);
        if (take)
            queue.quit = false;
    } else if (HWND paint = PaintCandidate(queue.threadId, window, first, last); paint != nullptr) {
        // WM_PAINT stays until the window validates its update region.
        out = MakeMessage(paint, kMsgPaint, 0, 0);
    } else if (!TakeTimer(queue, out, window, first, last, take)) {
        return false;
    }
    // Merely looking at a message leaves the time for GetMessageTime unchanged.
    if (take) {
        queue.lastMessageTime = out.time;
        NoteMessageTaken(out);
    }
    return true;
}

// A negative timeout waits without limit. Messages, a quit, a window to paint or a due timer
// already present answer true without sleeping.
bool WaitMessage(int32_t timeoutMs)
{
    Queue& queue = CurrentQueue();
    int32_t wait = timeoutMs;
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        if (!queue.posted.empty() || !queue.sent.empty() || queue.quit)
            return true;
        if (PaintCandidate(queue.threadId, nullptr, 0, 0) != nullptr)
            return true;
        uint64_t now = GetTickCount64();
        for (const Timer& timer : queue.timers) {
            if (timer.due <= now)
                return true;
            // A replaced clock moves only when its owner says so; it wakes the queues then.
            int64_t left = static_cast<int64_t>(timer.due - now);
            // The wait shrinks to the nearest timer: a timer 30 ms away turns -1 into 30 but
            // leaves a timeout of 20 as it is.
            if (g_clock.load() == nullptr && (wait < 0 || left < wait))
                wait = static_cast<int32_t>(left);
        }
    }
    // A wake that arrives between the checks above and this poll is not lost, because the eventfd
    // stays readable until it is drained.
    pollfd fd{queue.eventFd, POLLIN, 0};
    int ready = poll(&fd, 1, wait);
    queue.Drain();
    return ready > 0;
}

bool GetMessage(Msg& out, HWND window, uint32_t first, uint32_t last)
{
    // The loop looks again whatever the wait answers.
    while (!PeekMessage(out, window, first, last, kPeekRemove))
        (void)WaitMessage(-1);
    return out.message != kMsgQuit;
}

// Also true for other messages handled while a WM_PAINT is under way on this thread, as the count
// covers the whole nested call.
bool drawing::InPaintHandling()
{
    return t_paintHandling > 0;
}

LRESULT DispatchMessage(const Msg& msg)
{
    // A timer with its own procedure bypasses the window's procedure and works without a window.
    if (msg.message == kMsgTimer && msg.lParam != 0) {
        reinterpret_cast<TimerProc>(msg.lParam)(msg.window, msg.message, msg.wParam, msg.time);
        return 0;
    }
    if (msg.window == nullptr)
        return 0;
    return CallProc(msg.window, msg.message, msg.wParam, msg.lParam);
}

uint32_t GetMessageTime()
{
    return CurrentQueue().lastMessageTime;
}

int GetQueueWaitHandle()
{
    return CurrentQueue().eventFd;
}

uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t milliseconds, TimerProc proc)
{
    // The timer goes into the calling thread's queue, so a window of another thread is refused.
    if (window != nullptr && GetWindowThreadId(window) != CurrentThreadId())
        return 0;
    static std::atomic<uintptr_t> s_nextThreadTimer{0x7FF0};
    Queue& queue = CurrentQueue();
    // The id passed in is ignored for a thread timer; the first one handed out is 0x7FF1. Callers
    // must keep the answer for KillTimer.
    if (window == nullptr)
        id = ++s_nextThreadTimer;
    // Intervals under 10 ms are raised to 10, so 0 or 1 cannot make a timer that is due all the
    // time.
    Timer timer{window, id, std::max<uint32_t>(milliseconds, 10), proc, 0};
    timer.due = GetTickCount64() + timer.interval;
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        auto it = std::find_if(queue.timers.begin(), queue.timers.end(),
                               [&](const Timer& t) { return t.window == window && t.id == id; });
        // Setting the same window and id again replaces interval and procedure and restarts the
        // countdown.
        if (it != queue.timers.end())
            *it = timer;
        else
            queue.timers.push_back(timer);
    }
    queue.Wake();
    return id;
}

bool KillTimer(HWND window, uintptr_t id)
{
    Queue& queue = CurrentQueue();
    std::lock_guard<std::mutex> hold(queue.lock);
    auto removed = std::erase_if(queue.timers, [&](const Timer& t) { return t.window == window && t.id == id; });
    // Timer messages with this window and id that were posted to the queue go too, but the answer
    // tells only whether a timer was removed.
    std::erase_if(queue.posted,
                  [&](const Msg& m) { return m.message == kMsgTimer && m.window == window && m.wParam == id; });
    return removed != 0;
}

// The clock is not owned: it must outlive its use here, until another one or null is set. It is
// stored before the wake, so woken threads read the new time.
void SetClock(Clock* clock)
{
    g_clock.store(clock);
    WakeAllQueues();
}

uint64_t GetTickCount64()
{
    if (Clock* clock = g_clock.load())
        return clock->NowMilliseconds();
    // Counts from the steady clock's own starting point, so values are good for differences, not
    // as a date.
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

uint32_t GetTickCount()
{
    // Wraps to 0 after 4294967296 ms, about 49.7 days. Timers therefore keep their due times in
    // the 64-bit form.
    return static_cast<uint32_t>(GetTickCount64());
}

void WakeAllQueues()
{
    // Strong references are gathered under the lock and the wakes follow after it, so a queue
    // whose last reference is dropped here is destroyed without StateLock() held.
    std::vector<std::shared_ptr<Queue>> queues;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        for (auto& [id, weak] : Registry())
            if (auto queue = weak.lock())
                queues.push_back(queue);
    }
    for (auto& queue : queues)
        queue->Wake();
}

}  // namespace platform::ui
