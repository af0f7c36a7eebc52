#pragma once
// Locks: a recursive lock, a monitor (recursive lock with a condition whose Wait
// releases every level of recursion and restores it), and a binary semaphore.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/os/Time.h"

namespace platform::os {

// A critical section: the owner may enter again; each Enter needs one Leave.
class RecursiveLock {
public:
    void Enter() { mutex_.lock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    void Leave() { mutex_.unlock(); }
    // BasicLockable, for std::lock_guard.
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex mutex_;
};

// A recursive lock with one condition. Contract:
// - Enter/Leave nest on the owning thread.
// - Wait and Notify are called by the owner. Wait leaves every level of recursion,
//   waits for a Notify (or the time-out), then enters the same number of levels again.
// - Notify wakes at most one current waiter; a Notify with no waiter is lost, and a
//   waiter may wake for a Notify meant for another, so waiters test their condition
//   in a loop.
class Monitor {
public:
    Monitor() = default;
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void Enter();
    void Leave();
    // True when notified, false when timeoutMs (kInfinite: no limit) ran out.
    bool Wait(uint32_t timeoutMs = kInfinite);
    void Notify();
    void NotifyAll();

    // How many levels the owner holds (0 when nobody owns it); for the owner's checks.
    uint32_t RecursionCount() const;
    bool IsOwnedByCaller() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable free_;      // the lock became free
    std::condition_variable notified_;  // a Notify handed out a wake-up
    std::thread::id owner_{};
    uint32_t depth_ = 0;
    uint32_t waiters_ = 0;
    uint32_t wakeups_ = 0;  // wake-ups handed out and not yet taken; never above waiters_
};

// A binary semaphore (an auto-reset event): Signal sets it, one Wait takes it.
class BinarySemaphore {
public:
    void Signal();
    // True when it was taken, false when timeoutMs ran out.
    bool Wait(uint32_t timeoutMs = kInfinite);
    // Takes it when set, without waiting.
    bool TryWait() { return Wait(0); }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    bool set_ = false;
};

}  // namespace platform::os
