#pragma once
// Monitors: recursive locks with a condition. Most objects borrow one from the
// process-wide cache, keyed by their address; classes built on QMMonitorT own one.
//
// Contract: a monitor is handed out already entered (IQMType::Monitor) and left with
// Exit. Wait and Notify are called by the thread that holds it; Wait releases every
// level of recursion while it waits and restores them. A Notify with no waiter is
// lost and a waiter may wake for an earlier Notify, so waiters test their condition
// in a loop under the monitor.
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/base/IQMType.h"
#include "platform/os/Lock.h"
#include "platform/os/Time.h"

namespace qmfoundation::thread {

// Every monitor that the foundation hands out.
class QMMonitor : public IQMMonitor {
public:
    // True when notified, false when timeoutMillis (kInfiniteMillis: none) ran out.
    bool Wait(uint32_t timeoutMillis);
    void Notify() { state_.Notify(); }
    void NotifyAll() { state_.NotifyAll(); }
    // Levels held by the owner (0 when free).
    uint32_t RecursionCount() const { return state_.RecursionCount(); }

    void Enter() { state_.Enter(); }

protected:
    QMMonitor() = default;
    ~QMMonitor() = default;
    void Leave() { state_.Leave(); }

private:
    platform::os::Monitor state_;
};

constexpr uint32_t kInfiniteMillis = platform::os::kInfinite;

// The process-wide cache of monitors for objects that own none. Entries are made on
// demand and never freed; an entry serves one key while it has users and is then free
// for any other key.
class MonitorCache {
public:
    class Mon final : public QMMonitor {
    public:
        void Exit() override;

    private:
        friend class MonitorCache;
        Mon* next_ = nullptr;
        uint32_t users_ = 0;
        const void* key_ = nullptr;
    };

    static constexpr int kPreallocated = 5;

    static MonitorCache& Shared();
    // The entry that serves key, its user count raised, not entered. A null key gets
    // one process-wide entry of its own, so it still excludes.
    Mon* Acquire(const void* key);
    // Acquire, then enter.
    Mon* Enter(const void* key);

    // For checks: entries in the list, and how many of them are free.
    int EntryCount();
    int FreeEntryCount();

private:
    MonitorCache();
    void Release(Mon* entry);

    std::mutex lock_;
    Mon* head_ = nullptr;
    Mon nullKeyEntry_;
};

// The monitor that an object of a QMMonitorT class owns.
class OwnMonitor final : public QMMonitor {
public:
    void Exit() override { Leave(); }
};

// Gives the objects of a class a monitor of their own instead of a cache entry.
template <class T>
class QMMonitorT : public T {
public:
    IQMMonitor* Monitor() const override
    {
        own_->Enter();
        return own_.get();
    }

protected:
    using T::T;
    QMMonitorT() = default;

private:
    std::unique_ptr<OwnMonitor> own_ = std::make_unique<OwnMonitor>();
};

// Holds an object's monitor for a scope.
class MonitorLock {
public:
    // Enters the object's own monitor (its slot 7).
    explicit MonitorLock(const IQMType* object);
    // Enters the cache monitor of an address that is not an object (a global).
    struct Key {
        const void* address;
    };
    explicit MonitorLock(Key key);
    ~MonitorLock() { monitor_->Exit(); }
    MonitorLock(const MonitorLock&) = delete;
    MonitorLock& operator=(const MonitorLock&) = delete;

    // Without a limit: returns when notified. With one: false when it ran out.
    void Wait() { monitor_->Wait(kInfiniteMillis); }
    bool Wait(uint32_t timeoutMillis) { return monitor_->Wait(timeoutMillis); }
    void Notify() { monitor_->Notify(); }
    void NotifyAll() { monitor_->NotifyAll(); }

private:
    QMMonitor* monitor_;
};

}  // namespace qmfoundation::thread
