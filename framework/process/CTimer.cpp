#include "framework/process/CTimer.h"

#include <algorithm>
#include <utility>

#include "framework/core/CException.h"
#include "framework/core/CReporter.h"
#include "framework/core/SystemHelpers.h"
#include "framework/process/Messages.h"
#include "framework/process/ViewLayer.h"
#include "platform/os/Time.h"

namespace Tarvik {

namespace {

// One walk of RunDueTimers over the timers scheduled when it began, from next to
// end. Walks nest when a timer runs a loop of its own.
struct TimerWalk {
    CTimer* next;
    CTimer* end;
    TimerWalk* outer;
};

// The idle task whose Run is under way, cleared when the task is destroyed.
struct IdleTaskRun {
    CIdleTask* task;
    IdleTaskRun* outer;
};

CTimer* g_timerHead = nullptr;
CTimer* g_timerTail = nullptr;
TimerWalk* g_timerWalks = nullptr;

CIdleTask* g_taskHead = nullptr;
CIdleTask* g_taskTail = nullptr;
IdleTaskRun* g_taskRuns = nullptr;

// Times are whole milliseconds of the tick clock turned into seconds; half a
// millisecond absorbs the rounding of that conversion, so that a timer is due on
// the first tick at least its period after the last firing.
constexpr double kHalfTick = 0.0005;

platform::ui::HWND NativeWindowOf(CWindow* window)
{
    const CViewLayer* layer = GetViewLayer();
    if (window == nullptr || layer == nullptr || layer->nativeHandleOf == nullptr)
        return nullptr;
    return layer->nativeHandleOf(window);
}

}  // namespace

// ---- timers ----------------------------------------------------------------

CTimer::CTimer(double period, CWindow* window) : period_(period), lastFire_(GetTickSeconds()), window_(window) {}

CTimer::CTimer(Callback callback, void* context, CWindow* window)
    : period_(1.0), lastFire_(GetTickSeconds()), callback_(callback), context_(context), window_(window)
{
}

CTimer::~CTimer()
{
    if (IsScheduled()) {
        Unlink();
        flags_ &= ~kScheduled;
        KillNativeTimer();
    }
    callback_ = nullptr;
    context_ = nullptr;
}

void CTimer::OnStarted() {}
void CTimer::OnStopped() {}

void CTimer::Fire(double now, double elapsed)
{
    if (callback_ != nullptr)
        callback_(*this, now, elapsed, context_);
}

void CTimer::Start()
{
    if (IsScheduled())
        return;
    StartNativeTimer();
    lastFire_ = GetTickSeconds();
    previous_ = g_timerTail;
    next_ = nullptr;
    (g_timerTail != nullptr ? g_timerTail->next_ : g_timerHead) = this;
    g_timerTail = this;
    flags_ |= kScheduled;
    OnStarted();
}

void CTimer::Stop()
{
    if (!IsScheduled())
        return;
    Unlink();
    flags_ &= ~kScheduled;
    KillNativeTimer();
    OnStopped();
}

void CTimer::StartNativeTimer()
{
    uint32_t milliseconds = SecondsToMilliseconds(period_);
    platform::ui::HWND native = NativeWindowOf(window_);
    uintptr_t id = native != nullptr ? platform::ui::SetTimer(native, reinterpret_cast<uintptr_t>(this), milliseconds,
                                                              &TimerProcedure)
                                     : platform::ui::SetTimer(nullptr, 0, milliseconds, nullptr);
    if (id == 0) {
        if (uint32_t code = GetLastError(); code != 0)
            throw CSystemError(code);
        return;
    }
    nativeID_ = id;
    if (native != nullptr)
        flags_ |= kNativeTimer;
}

void CTimer::KillNativeTimer()
{
    if (nativeID_ != 0) {
        // A native window that is gone took its timers with it.
        platform::ui::HWND native = HasNativeTimer() ? NativeWindowOf(window_) : nullptr;
        // Stops a timer that may not be running; either way none runs after this.
        if (!HasNativeTimer() || native != nullptr)
            (void)platform::ui::KillTimer(native, nativeID_);
    }
    nativeID_ = 0;
    flags_ &= ~kNativeTimer;
}

void CTimer::Unlink()
{
    for (TimerWalk* walk = g_timerWalks; walk != nullptr; walk = walk->outer) {
        if (walk->next == this)
            walk->next = walk->end == this ? nullptr : next_;
        if (walk->end == this)
            walk->end = previous_;
    }
    (previous_ != nullptr ? previous_->next_ : g_timerHead) = next_;
    (next_ != nullptr ? next_->previous_ : g_timerTail) = previous_;
    previous_ = next_ = nullptr;
}

void CTimer::RunDueTimers(double now)
{
    // Timers started while the walk runs join behind its end and wait for the next.
    TimerWalk walk{g_timerHead, g_timerTail, g_timerWalks};
    g_timerWalks = &walk;
    struct Leave {
        TimerWalk* walk;
        ~Leave() { g_timerWalks = walk->outer; }
    } leave{&walk};
    while (CTimer* timer = walk.next) {
        walk.next = timer == walk.end ? nullptr : timer->next_;
        if (timer->HasNativeTimer())
            continue;
        double elapsed = now - timer->lastFire_;
        if (elapsed < timer->period_ - kHalfTick)
            continue;
        timer->lastFire_ = now;
        // The timer may be gone when Fire returns.
        timer->Fire(now, elapsed);
    }
}

void CTimer::Tick(double now)
{
    if (!IsScheduled())
        return;
    double elapsed = now - lastFire_;
    lastFire_ = now;
    Fire(now, elapsed);
}

void CTimer::TimerProcedure(platform::ui::HWND /*window*/, uint32_t /*message*/, uintptr_t id, uint32_t time)
{
    // The id is trusted only as a scheduled timer's address: a timer message taken
    // before its timer was destroyed names nothing.
    CTimer* timer = g_timerHead;
    while (timer != nullptr && reinterpret_cast<uintptr_t>(timer) != id)
        timer = timer->next_;
    if (timer == nullptr)
        return;
    double now = time / 1000.0;
    RunReportingExceptions([timer, now] { timer->Tick(now); });
}

// ---- idle tasks ------------------------------------------------------------

CIdleTask::~CIdleTask()
{
    if (IsQueued())
        Unlink();
    for (IdleTaskRun* run = g_taskRuns; run != nullptr; run = run->outer)
        if (run->task == this)
            run->task = nullptr;
}

void CIdleTask::Unused() {}
void CIdleTask::OnRemoved() {}

void CIdleTask::Queue()
{
    if (IsQueued())
        return;
    flags_ |= kQueued;
    Insert();
}

void CIdleTask::Insert()
{
    CIdleTask* before = g_taskHead;
    while (before != nullptr && before->priority_ >= priority_)
        before = before->next_;
    next_ = before;
    previous_ = before != nullptr ? before->previous_ : g_taskTail;
    (previous_ != nullptr ? previous_->next_ : g_taskHead) = this;
    (before != nullptr ? before->previous_ : g_taskTail) = this;
}

void CIdleTask::Unlink()
{
    (previous_ != nullptr ? previous_->next_ : g_taskHead) = next_;
    (next_ != nullptr ? next_->previous_ : g_taskTail) = previous_;
    previous_ = next_ = nullptr;
}

bool CIdleTask::HasIdleTasks()
{
    return g_taskHead != nullptr;
}

bool CIdleTask::RunNextIdleTask()
{
    CIdleTask* task = g_taskHead;
    if (task == nullptr)
        return false;
    task->Unlink();
    task->Insert();
    IdleTaskRun run{task, g_taskRuns};
    g_taskRuns = &run;
    bool keep = true;
    bool returned = RunReportingExceptions([task, &keep] { keep = task->Run(); });
    g_taskRuns = run.outer;
    // run.task is null when Run destroyed its own task.
    if (returned && !keep && run.task != nullptr)
        Remove(run.task);
    return g_taskHead != nullptr;
}

void CIdleTask::Remove(CIdleTask* task)
{
    if (task == nullptr || !task->IsQueued())
        return;
    task->Unlink();
    task->flags_ &= ~kQueued;
    task->OnRemoved();
}

namespace {

SleepHook& TestSleepHook()
{
    static SleepHook hook;
    return hook;
}

}  // namespace

void SleepSeconds(double seconds)
{
    if (!(seconds > 0))
        return;
    int64_t milliseconds = std::min<int64_t>(SecondsToMilliseconds64(seconds), platform::os::kInfinite - 1);
    if (const SleepHook& hook = TestSleepHook()) {
        hook(static_cast<uint32_t>(milliseconds));
        return;
    }
    platform::os::SleepMilliseconds(static_cast<uint32_t>(milliseconds));
}

void SetSleepHookForTesting(SleepHook hook)
{
    TestSleepHook() = std::move(hook);
}

}  // namespace Tarvik
