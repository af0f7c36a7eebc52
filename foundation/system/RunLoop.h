#pragma once
// Run loops and timers.
//
// Contract: each thread that needs one has a run loop. Any thread may Perform, Wake,
// Stop or Attach; runnables, timers and the loop's own messages all run on the loop's
// thread, one at a time. A loop runs until it is stopped (its stop message or the
// thread's quit message: end code 1), until a deadline passes (2) or until it has
// nothing left to wait for: no queued runnable and no valid disposable (0). Between
// runs it is idle and may run again. It blocks in the system while it waits (an
// eventfd for posted messages, the earliest timer for its time-out); it never polls.
#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/base/IQMType.h"
#include "foundation/thread/Monitor.h"
#include "foundation/thread/Runnable.h"
#include "platform/os/WakeEvent.h"

namespace qmfoundation::base {

class IQMDisposable : public IQMType {
public:
    virtual bool IsValid() const = 0;
    virtual void Invalidate() = 0;
};

}  // namespace qmfoundation::base

namespace qmfoundation::system {

class IQMTimer;
class WinTimer;

constexpr int32_t kRunLoopFinished = 0;  // nothing left to do
constexpr int32_t kRunLoopStopped = 1;   // stop or quit message
constexpr int32_t kRunLoopTimedOut = 2;  // the deadline passed

class IQMRunLoop : public IQMType {
public:
    // Posts the loop's stop message: a running loop returns 1. A stop posted before a
    // run starts is dropped by that run.
    virtual void Stop() = 0;
    // Posts the loop's run-queue message.
    virtual void Wake() = 0;
    // Hands a runnable to the loop. Without wait it is queued. With wait, on the loop's
    // own thread it runs at once; from another thread it is queued and the caller
    // blocks until the loop has run it (exceptions are the loop's to log).
    virtual void Perform(thread::IQMRunnable* runnable, bool wait) = 0;
    virtual int32_t RunFor(double seconds) = 0;
    virtual int32_t Run() = 0;
    // Keeps a disposable (a timer) while it is valid.
    virtual void Attach(base::IQMDisposable* disposable) = 0;
    // Posts the thread's quit message to this loop: a running loop returns 1, and a
    // quit posted before a run is kept for it.
    virtual void PostQuit() = 0;

    // The calling thread's loop, made on first use; not owned by the caller.
    static IQMRunLoop* Current();
    // The main thread's loop.
    static IQMRunLoop* Main();
    // Runs the calling thread's loop until it is told to quit.
    static int32_t RunGUILoop();
    // Asks the main loop to quit; returns at once.
    static void QuitGUILoop();
    static void PerformOnMain(thread::IQMRunnable* runnable, bool wait);
};

// The key of a thread's loop in its property map.
data::IQMString* RunLoopPropertyKey();

class RunLoopBase : public util::QMRefCountT<IQMRunLoop> {};

class WinRunLoop final : public thread::QMMonitorT<RunLoopBase> {
public:
    // A new loop (count 1).
    static WinRunLoop* Create();

    void Stop() override;
    void Wake() override;
    void Perform(thread::IQMRunnable* runnable, bool wait) override;
    int32_t RunFor(double seconds) override;
    int32_t Run() override;
    void Attach(base::IQMDisposable* disposable) override;
    void PostQuit() override;

    // The timer service: Fire of the timer after millis, on this loop's thread.
    // Scheduling again replaces the previous schedule; Cancel drops it.
    void ScheduleTimer(WinTimer* timer, uint32_t millis);
    void CancelTimer(WinTimer* timer);

private:
    enum class Message { kRunQueue, kStop, kQuit };
    struct TimerEntry {
        uint64_t due;
        uint64_t sequence;
        WinTimer* timer;  // retained
    };

    WinRunLoop() = default;
    ~WinRunLoop() override;
    void Post(Message message);
    void Enqueue(thread::IQMRunnable* runnable);
    int32_t RunUntil(bool hasDeadline, uint32_t deadline);
    // Dispatches posted messages and due timers; true with *code set when the run ends.
    bool Pump(int32_t* code);
    bool TakeMessage(Message* message);
    WinTimer* TakeDueTimer();
    void RunQueue();
    bool NothingToDo();
    // Milliseconds to the earliest timer, kInfinite when there is none.
    uint32_t MillisToNextTimer();

    std::deque<thread::IQMRunnable*> queue_;         // retained
    std::vector<base::IQMDisposable*> disposables_;  // retained
    std::deque<Message> messages_;
    std::vector<TimerEntry> timers_;  // a heap, earliest first
    uint64_t timerSequence_ = 0;
    platform::os::WakeEvent wake_;
};

class IQMTimer : public base::IQMDisposable {
public:
    // Milliseconds between calls; 0 for a one-shot timer.
    virtual double Interval() const = 0;
    virtual void Fire() = 0;
};

using TimerInvocation = base::IQMInvocation<IQMTimer*>;

class WinTimer final : public thread::QMMonitorT<util::QMRefCountT<IQMTimer>> {
public:
    // A timer on the calling thread's loop, attached to it; autoreleased.
    static WinTimer* Make(double seconds, TimerInvocation* invocation, bool repeat);

    bool IsValid() const override;
    void Invalidate() override;
    double Interval() const override;
    void Fire() override;

private:
    friend class WinRunLoop;
    WinTimer(WinRunLoop* loop, double seconds, TimerInvocation* invocation, bool repeat);
    ~WinTimer() override;
    // The loop is being destroyed: forget it without calling back into it.
    void LoopGone();

    TimerInvocation* invocation_;  // retained; null after invalidation
    WinRunLoop* loop_;             // not retained; set exactly while valid
    uint32_t interval_;
};

}  // namespace qmfoundation::system
