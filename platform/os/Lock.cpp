/*
 * Builds a re-entrant monitor and a binary semaphore from standard mutexes and condition
 * variables. The monitor's mutex is held only while its fields change; ownership lies in owner_
 * and depth_, so a thread can own the monitor without holding the mutex. Enter and Leave hand over
 * through free_, while Wait and the notify calls meet through notified_ and two counts.
 */
#include "platform/os/Lock.h"

#include <chrono>

namespace platform::os {
namespace {

// Waits on cond until ready() holds or timeoutMs runs out; returns ready().
template <class Ready>
bool WaitFor(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Ready ready)
{
    if (timeoutMs == kInfinite) {
        cond.wait(lock, ready);
        return true;
    }
    return cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

void Monitor::Enter()
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == self) {
        ++depth_;
        return;
    }
    // The predicate is tested again after each wake, as another thread may have entered first.
    free_.wait(lock, [&] { return depth_ == 0; });
    owner_ = self;
    depth_ = 1;
}

void Monitor::Leave()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A call from a thread that does not own the monitor changes nothing.
    if (depth_ == 0 || owner_ != std::this_thread::get_id())
        return;
    if (--depth_ > 0)
        return;
    owner_ = std::thread::id();
    lock.unlock();
    free_.notify_one();
}

// An owner gives up its whole depth while it waits: depth 3 goes to 0 and is 3 again on return. A
// thread that is not the owner may wait too, and ownership is left alone.
bool Monitor::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto self = std::this_thread::get_id();
    uint32_t saved = depth_;
    bool owner = depth_ > 0 && owner_ == self;
    if (owner) {
        depth_ = 0;
        owner_ = std::thread::id();
        free_.notify_one();
    }
    ++waiters_;
    // Counting wakeups lets a spurious wake go back to sleep.
    bool woken = WaitFor(notified_, lock, timeoutMs, [&] { return wakeups_ > 0; });
    if (woken)
        --wakeups_;
    --waiters_;
    // With two waiters and two wakeups, one waiter leaving by itself must not leave a wakeup that
    // a later Wait would take at once.
    if (wakeups_ > waiters_)
        wakeups_ = waiters_;
    if (owner) {
        // This wait has no time limit, so the call can outlast timeoutMs.
        free_.wait(lock, [&] { return depth_ == 0; });
        owner_ = self;
        depth_ = saved;
    }
    return woken;
}

void Monitor::Notify()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A notification beyond the number of waiters is dropped, not stored.
    if (wakeups_ >= waiters_)
        return;
    ++wakeups_;
    notified_.notify_one();
}

void Monitor::NotifyAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (wakeups_ >= waiters_)
        return;
    wakeups_ = waiters_;
    notified_.notify_all();
}

uint32_t Monitor::RecursionCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return depth_;
}

bool Monitor::IsOwnedByCaller() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return depth_ > 0 && owner_ == std::this_thread::get_id();
}

void BinarySemaphore::Signal()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Signals do not add up: two before a Wait release only one.
        set_ = true;
    }
    cond_.notify_one();
}

bool BinarySemaphore::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!WaitFor(cond_, lock, timeoutMs, [&] { return set_; }))
        return false;
    // Taken under the mutex, so one signal lets one waiter through.
    set_ = false;
    return true;
}

}  // namespace platform::os
