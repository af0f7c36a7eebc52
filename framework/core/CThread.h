// A thread object whose subclass supplies Run, and a binary semaphore.
//
// Threads: a CThread is driven by its owner's thread; the running flag is cleared
// by the thread itself when Run ends. The object must outlive its thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Tarvik {

class CThread {
public:
    enum Priority : uint32_t { kNormal = 0, kAboveNormal = 1, kBelowNormal = 2, kLowest = 3 };

    CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    // Lets the thread run on (it is detached, not stopped).
    virtual ~CThread();

    // Starts the thread unless it is running; the stack size is a hint and ignored.
    virtual void Start(uint32_t stackSize = 0);
    // A thread cannot be killed here: the object lets go of it, marks it stopped and
    // leaves it to finish on its own.
    virtual void Terminate(uint32_t exitCode);
    virtual uint32_t Run() = 0;
    virtual void Yield();
    // Called on the thread itself: ends Run at once with the code, by unwinding it
    // with an exception that Run must let pass (a catch-all in Run would stop it).
    [[noreturn]] virtual void Exit(uint32_t exitCode);

    bool IsRunning() const { return running_.load(); }
    void SetPriority(uint32_t priority) { priority_ = priority; }
    uint32_t GetPriority() const { return priority_; }
    uint32_t GetThreadID() const { return threadID_.load(); }
    // Waits for the thread to end; answers its exit code (0 when none was started).
    uint32_t Join();

private:
    static uint32_t Entry(CThread* self);

    std::thread thread_;
    std::atomic<uint32_t> threadID_{0};
    std::atomic<bool> running_{false};
    uint32_t priority_ = kNormal;
    std::atomic<uint32_t> exitCode_{0};
};

class CSemaphore {
public:
    enum : uint32_t { kWaitObject0 = 0, kWaitTimeout = 0x102 };

    CSemaphore() = default;
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;

    // 0 waits without limit; answers kWaitObject0 or kWaitTimeout.
    uint32_t Wait(uint32_t milliseconds);
    // Releases one count; the count never exceeds 1.
    void Signal();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signaled_ = false;
};

}  // namespace Tarvik
