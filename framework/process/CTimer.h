// Deferred work the message loop runs on the main thread: periodic framework timers
// and a priority queue of idle tasks.
//
// Lifetime: a timer or task may stop, start, remove or delete any timer or task,
// itself included, from inside Fire or Run; the walks over the lists step past
// whatever is unlinked under them and never touch a timer or task after its call.
// Everything here belongs to the thread that runs the loop; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui/Handles.h"

namespace Tarvik {

class CWindow;

class CTimer {
public:
    using Callback = void (*)(CTimer& timer, const double& now, const double& elapsed, void* context);

    // No callback; the period in seconds.
    CTimer(double period, CWindow* window);
    // A period of one second.
    CTimer(Callback callback, void* context, CWindow* window);
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;
    virtual ~CTimer();

    virtual void OnStarted();
    virtual void OnStopped();
    // The default calls the callback.
    virtual void Fire(double now, double elapsed);

    // A timer whose window has a native window runs on a native timer of that
    // window; any other wakes the loop with a thread timer and fires from
    // RunDueTimers. Throws the system error when the native timer cannot be made.
    void Start();
    void Stop();

    bool IsScheduled() const { return (flags_ & kScheduled) != 0; }
    bool HasNativeTimer() const { return (flags_ & kNativeTimer) != 0; }
    double GetPeriod() const { return period_; }
    double GetLastFire() const { return lastFire_; }
    CWindow* GetWindow() const { return window_; }
    uintptr_t GetNativeID() const { return nativeID_; }

    // Fires every scheduled timer without a native timer whose period has passed.
    // What Fire throws goes to the caller.
    static void RunDueTimers(double now);

    enum : uint32_t { kScheduled = 0x1, kNativeTimer = 0x2 };

private:
    void StartNativeTimer();
    void KillNativeTimer();
    void Unlink();
    void Tick(double now);
    static void TimerProcedure(platform::ui::HWND window, uint32_t message, uintptr_t id, uint32_t time);

    CTimer* previous_ = nullptr;
    CTimer* next_ = nullptr;
    uint32_t flags_ = 0;
    double period_;
    double lastFire_;
    Callback callback_ = nullptr;
    void* context_ = nullptr;
    CWindow* window_;
    // The native timer's id; a window timer's is the timer's own address.
    uintptr_t nativeID_ = 0;
};

class CIdleTask {
public:
    explicit CIdleTask(int16_t priority) : priority_(priority) {}
    CIdleTask(const CIdleTask&) = delete;
    CIdleTask& operator=(const CIdleTask&) = delete;
    // A queued task leaves the queue without OnRemoved.
    virtual ~CIdleTask();

    virtual void Unused();
    virtual void OnRemoved();
    // False takes the task out of the queue.
    virtual bool Run() = 0;

    // Sets the queued bit and inserts the task behind the queued tasks of its
    // priority or higher; nothing when already queued.
    void Queue();
    bool IsQueued() const { return (flags_ & kQueued) != 0; }
    int16_t GetPriority() const { return priority_; }

    static bool HasIdleTasks();
    // Runs the head task once (it moves behind its equals first); what Run throws is
    // reported and the task stays queued. Answers whether tasks remain.
    static bool RunNextIdleTask();
    // Unlinks a queued task and calls its OnRemoved.
    static void Remove(CIdleTask* task);

    enum : uint16_t { kQueued = 0x1 };

private:
    void Insert();
    void Unlink();

    CIdleTask* previous_ = nullptr;
    CIdleTask* next_ = nullptr;
    uint16_t flags_ = 0;
    int16_t priority_;
};

// Waits the seconds, rounded to milliseconds; nothing for a negative time.
void SleepSeconds(double seconds);
// Tests take the waits of SleepSeconds instead: the hook gets the milliseconds and the
// thread does not sleep. An empty hook restores the real wait.
using SleepHook = std::function<void(uint32_t milliseconds)>;
void SetSleepHookForTesting(SleepHook hook);

}  // namespace Tarvik
