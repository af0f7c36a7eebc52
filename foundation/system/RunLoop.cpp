/*
 * Runs queued work and timers on the thread that owns the loop, while other threads add to its
 * lists under the loop's monitor. A run repeats three steps: Pump dispatches what is ready,
 * NothingToDo decides whether the run is over, and wake_ blocks until a signal, the earliest timer
 * or the deadline. Threads that post change the lists first and signal afterwards, so a woken loop
 * finds the change. Locks are taken loop first, then timer: NothingToDo asks for validity while
 * holding the loop's monitor, so timer code leaves its own monitor before calling the loop.
 */
#include "foundation/system/RunLoop.h"

#include <algorithm>
#include <mutex>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/base/SystemError.h"
#include "foundation/data/String.h"
#include "foundation/system/RuntimeText.h"
#include "foundation/thread/Thread.h"
#include "foundation/thread/WaitableRunnable.h"
#include "platform/os/Time.h"

namespace qmfoundation::system {
namespace {

using thread::MonitorLock;

// Earliest due first; equal times in the order they were scheduled.
bool LaterThan(const auto& a, const auto& b)
{
    // The standard heap functions keep the greatest element in front, so ordering by "later" puts
    // the earliest timer there. With dues 500, 300, 300 and sequences 1, 2, 3 the front is
    // sequence 2.
    return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
}

std::mutex& MainLoopLock()
{
    // Allocated and never freed, so the lock still works while static objects are destroyed at
    // exit.
    static auto* lock = new std::mutex();
    return *lock;
}

WinRunLoop* g_mainLoop = nullptr;  // lives for the whole process

}  // namespace

data::IQMString* RunLoopPropertyKey()
{
    return impl::QMLiteral::Intern("qmfoundation::system::IQMRunLoop");
}

// ---- IQMRunLoop statics

IQMRunLoop* IQMRunLoop::Main()
{
    // Any thread may be the first to ask, for example through PerformOnMain; without the lock two
    // threads could each create a main loop.
    std::lock_guard<std::mutex> guard(MainLoopLock());
    if (!g_mainLoop)
        g_mainLoop = WinRunLoop::Create();
    return g_mainLoop;
}

IQMRunLoop* IQMRunLoop::Current()
{
    if (thread::IQMThread::IsMainThread())
        return Main();
    data::IQMMutableMap* properties = thread::IQMThread::Current()->Properties();
    IQMType* found = impl::MapGet(properties, RunLoopPropertyKey());
    if (found)
        return base::QMCast<IQMRunLoop>(found);
    // QMRef gives up the creator's reference on return. The thread's property map keeps the loop
    // alive, so the result is borrowed from that map.
    QMRef<WinRunLoop> loop(WinRunLoop::Create());
    impl::MapPut(properties, RunLoopPropertyKey(), loop.get());
    return loop.get();
}

int32_t IQMRunLoop::RunGUILoop()
{
    struct KeepAlive {
        void operator()(IQMTimer*) {}
    };
    auto* keepAlive = QMAutoRelease(new base::impl::Invocation<IQMTimer*, KeepAlive>());
    // A repeating timer stays valid after each call, so NothingToDo does not end the run while it
    // is attached; a stop or quit message does.
    WinTimer::Make(2147483.647, keepAlive, true);
    return Current()->Run();
}

void IQMRunLoop::QuitGUILoop()
{
    struct Ripper {
        void operator()() { Main()->PostQuit(); }
    };
    auto* ripper = QMAutoRelease(new thread::impl::Runnable<Ripper>());
    // The quit is posted by a queued runnable, so work queued earlier on the main loop runs first.
    Main()->Perform(ripper, false);
}

void IQMRunLoop::PerformOnMain(thread::IQMRunnable* runnable, bool wait)
{
    Main()->Perform(runnable, wait);
}

// ---- WinRunLoop

WinRunLoop* WinRunLoop::Create()
{
    return new WinRunLoop();
}

WinRunLoop::~WinRunLoop()
{
    for (thread::IQMRunnable* runnable : queue_)
        runnable->Release();
    for (base::IQMDisposable* disposable : disposables_) {
        // LoopGone must come before Release: the last reference runs the timer's destructor, whose
        // Invalidate would otherwise call back into this half-destroyed loop.
        if (auto* timer = dynamic_cast<WinTimer*>(disposable))
            timer->LoopGone();
        disposable->Release();
    }
    for (TimerEntry& entry : timers_) {
        entry.timer->LoopGone();
        entry.timer->Release();
    }
}

void WinRunLoop::Post(Message message)
{
    {
        MonitorLock lock(this);
        messages_.push_back(message);
    }
    if (int rc = wake_.Signal())
        ThrowLastError("PostMessage", rc);
}

void WinRunLoop::Stop()
{
    Post(Message::kStop);
}

void WinRunLoop::Wake()
{
    Post(Message::kRunQueue);
}

void WinRunLoop::PostQuit()
{
    Post(Message::kQuit);
}

void WinRunLoop::Enqueue(thread::IQMRunnable* runnable)
{
    {
        MonitorLock lock(this);
        // This reference passes to RunQueue, which gives it back after the call, or to the
        // destructor if the loop never gets to it.
        queue_.push_back(QMRetain(runnable));
    }
    Wake();
}

void WinRunLoop::Perform(thread::IQMRunnable* runnable, bool wait)
{
    if (!runnable)
        base::QMNullPtr::Throw();
    if (!wait) {
        Enqueue(runnable);
        return;
    }
    // Waiting here on the loop's own thread would deadlock, since nobody else drains the queue.
    // The direct call overtakes runnables already queued, and its exceptions reach the caller.
    if (IQMRunLoop::Current() == this) {
        runnable->Run();
        return;
    }
    thread::WaitableRunnable* waitable = thread::WaitableRunnable::Make(runnable);
    Enqueue(waitable);
    waitable->Wait();
}

void WinRunLoop::Attach(base::IQMDisposable* disposable)
{
    if (!disposable)
        base::QMNullPtr::Throw();
    MonitorLock lock(this);
    disposables_.push_back(QMRetain(disposable));
}

int32_t WinRunLoop::Run()
{
    return RunUntil(false, 0);
}

int32_t WinRunLoop::RunFor(double seconds)
{
    uint32_t millis = thread::SecondsToMillis(seconds);
    // Durations beyond the 32-bit range mean no limit.
    if (millis == thread::kInfiniteMillis)
        return RunUntil(false, 0);
    // RunFor(1.5) sets the deadline 1500 ms ahead. Zero, negative or NaN seconds give 0 ms, yet
    // ready work is still dispatched once, because Pump comes before the deadline test.
    return RunUntil(true, platform::os::TickCount() + millis);
}

int32_t WinRunLoop::RunUntil(bool hasDeadline, uint32_t deadline)
{
    {
        // A stop posted before this run started does not end it.
        MonitorLock lock(this);
        // Only stops are removed; a quit posted earlier stays and ends this run with code 1.
        messages_.erase(std::remove(messages_.begin(), messages_.end(), Message::kStop), messages_.end());
    }
    for (;;) {
        int32_t code;
        if (Pump(&code))
            return code;
        if (NothingToDo())
            return kRunLoopFinished;
        uint32_t timeout = MillisToNextTimer();
        if (hasDeadline)
            timeout = std::min(timeout, platform::os::MillisUntil(deadline, platform::os::TickCount()));
        bool woken = wake_.Wait(timeout);
        // A time-out before the deadline, or without one, means that a timer should be due; the
        // next Pump takes it.
        if (!woken && hasDeadline && platform::os::MillisUntil(deadline, platform::os::TickCount()) == 0)
            return kRunLoopTimedOut;
    }
}

bool WinRunLoop::Pump(int32_t* code)
{
    for (;;) {
        Message message;
        if (TakeMessage(&message)) {
            if (message == Message::kRunQueue) {
                RunQueue();
                continue;
            }
            *code = kRunLoopStopped;
            return true;
        }
        // Timers come after the posted messages, as the system's timer messages do.
        WinTimer* timer = TakeDueTimer();
        if (!timer)
            return false;
        // Takes over the reference that the heap entry held, so the timer survives its own Fire
        // even if the callback invalidates it.
        QMRef<WinTimer> held(timer);
        timer->Fire();
    }
}

bool WinRunLoop::TakeMessage(Message* message)
{
    MonitorLock lock(this);
    if (messages_.empty())
        return false;
    *message = messages_.front();
    messages_.pop_front();
    return true;
}

WinTimer* WinRunLoop::TakeDueTimer()
{
    MonitorLock lock(this);
    if (timers_.empty() || timers_.front().due > platform::os::MonotonicMillis())
        return nullptr;
    // pop_heap moves the earliest entry to the back, where it can be removed cheaply. Its
    // reference goes to the caller.
    std::pop_heap(timers_.begin(), timers_.end(), LaterThan<TimerEntry, TimerEntry>);
    WinTimer* timer = timers_.back().timer;
    timers_.pop_back();
    return timer;
}

uint32_t WinRunLoop::MillisToNextTimer()
{
    MonitorLock lock(this);
    if (timers_.empty())
        return platform::os::kInfinite;
    uint64_t now = platform::os::MonotonicMillis();
    uint64_t due = timers_.front().due;
    if (due <= now)
        return 0;
    uint64_t left = due - now;
    // kInfinite is reserved for "no timer", so a very distant one is capped just below it. Due
    // 1500 at time 1200 gives 300.
    return left >= platform::os::kInfinite ? platform::os::kInfinite - 1 : uint32_t(left);
}

void WinRunLoop::RunQueue()
{
    base::AutoReleaseScope pool;
    for (;;) {
        thread::IQMRunnable* runnable;
        {
            MonitorLock lock(this);
            if (queue_.empty())
                return;
            runnable = queue_.front();
            queue_.pop_front();
        }
        // The pool holds the queue's reference until the drain ends, also when Run throws. Run is
        // called outside the monitor, so other threads can enqueue meanwhile, and this same drain
        // picks up their work.
        QMAutoRelease(runnable);
        try {
            runnable->Run();
        } catch (base::IQMException& e) {
            e.Log(1);
        }
    }
}

bool WinRunLoop::NothingToDo()
{
    std::vector<base::IQMDisposable*> dropped;
    bool nothing;
    {
        MonitorLock lock(this);
        // Walking backwards keeps the indexes still to be visited correct after an erase.
        for (size_t i = disposables_.size(); i-- > 0;) {
            if (!disposables_[i]->IsValid()) {
                dropped.push_back(disposables_[i]);
                disposables_.erase(disposables_.begin() + ptrdiff_t(i));
            }
        }
        // timers_ is not consulted: a pending timer keeps the run alive through its entry in
        // disposables_, made by WinTimer::Make.
        nothing = queue_.empty() && disposables_.empty();
    }
    // Released outside the monitor, because a last release can run a destructor that calls back
    // into the loop.
    for (base::IQMDisposable* disposable : dropped)
        disposable->Release();
    return nothing;
}

void WinRunLoop::ScheduleTimer(WinTimer* timer, uint32_t millis)
{
    // Removing the old entry first keeps at most one per timer. The caller must hold its own
    // reference, as this may drop the heap's.
    CancelTimer(timer);
    {
        MonitorLock lock(this);
        timers_.push_back(TimerEntry{platform::os::MonotonicMillis() + millis, ++timerSequence_, QMRetain(timer)});
        std::push_heap(timers_.begin(), timers_.end(), LaterThan<TimerEntry, TimerEntry>);
    }
    // Fails only when the loop cannot be woken at all; the timer then runs at its next wake-up.
    (void)wake_.Signal();
}

void WinRunLoop::CancelTimer(WinTimer* timer)
{
    std::vector<WinTimer*> dropped;
    {
        MonitorLock lock(this);
        auto kept = std::partition(timers_.begin(), timers_.end(),
                                   [&](const TimerEntry& entry) { return entry.timer != timer; });
        for (auto it = kept; it != timers_.end(); ++it)
            dropped.push_back(it->timer);
        timers_.erase(kept, timers_.end());
        // The partition disturbs the heap order, so it is rebuilt before the next pop or push
        // relies on it.
        std::make_heap(timers_.begin(), timers_.end(), LaterThan<TimerEntry, TimerEntry>);
    }
    for (WinTimer* held : dropped)
        held->Release();
}

// ---- WinTimer

WinTimer::WinTimer(WinRunLoop* loop, double seconds, TimerInvocation* invocation, bool repeat)
    : invocation_(QMRetain(invocation)), loop_(loop), interval_(0)
{
    uint32_t millis = thread::SecondsToMillis(seconds);
    // A one-shot timer keeps interval 0, which Fire reads as "do not schedule again". A repeat
    // period under one millisecond, such as 0.0004 s, also truncates to 0.
    if (repeat)
        interval_ = millis;
    loop->ScheduleTimer(this, millis);
}

WinTimer::~WinTimer()
{
    Invalidate();
}

WinTimer* WinTimer::Make(double seconds, TimerInvocation* invocation, bool repeat)
{
    auto* loop = static_cast<WinRunLoop*>(IQMRunLoop::Current());
    auto* timer = QMAutoRelease(new WinTimer(loop, seconds, invocation, repeat));
    // The schedule and the attachment each hold a reference, so the timer outlives the pool even
    // if the caller drops the pointer.
    loop->Attach(timer);
    return timer;
}

bool WinTimer::IsValid() const
{
    MonitorLock lock(this);
    return loop_ != nullptr;
}

double WinTimer::Interval() const
{
    return interval_;
}

void WinTimer::Invalidate()
{
    WinRunLoop* loop;
    TimerInvocation* invocation;
    {
        MonitorLock lock(this);
        loop = loop_;
        invocation = invocation_;
        // Both fields are taken and cleared in one step, so a second call finds no loop and stops
        // early.
        loop_ = nullptr;
        invocation_ = nullptr;
    }
    QMRelease(invocation);
    if (!loop)
        return;
    loop->CancelTimer(this);
    // A loop that waits tests again whether it has anything left to do.
    loop->Wake();
}

void WinTimer::LoopGone()
{
    MonitorLock lock(this);
    loop_ = nullptr;
}

void WinTimer::Fire()
{
    TimerInvocation* invocation;
    {
        MonitorLock lock(this);
        // Retained under the monitor, so an Invalidate during the callback cannot free the
        // invocation while it runs.
        invocation = QMRetain(invocation_);
    }
    QMRef<TimerInvocation> held(invocation);
    if (invocation) {
        base::AutoReleaseScope pool;
        try {
            invocation->Invoke(this);
        } catch (base::IQMException& e) {
            e.Log(1);
        }
    }
    // The next period counts from the end of this call.
    WinRunLoop* loop;
    {
        MonitorLock lock(this);
        // Read again after the callback, which may have invalidated the timer. With a 1000 ms
        // interval and a 300 ms callback, calls start about 1300 ms apart.
        loop = interval_ > 0 ? loop_ : nullptr;
    }
    if (loop)
        loop->ScheduleTimer(this, interval_);
    else
        Invalidate();
}

}  // namespace qmfoundation::system
