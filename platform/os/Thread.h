#pragma once
// Operating-system threads: start with a stack size, join with a time-out, names,
// scheduling (nice values) and the calling thread's identity.
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/os/Time.h"

namespace platform::os {

// What other threads may do with one thread while it lives. Shared between the thread
// itself and every handle to it, so it outlives the thread. Contract: the thread marks
// itself ended (MarkEnded) as the last thing it does; after that, naming and scheduling
// calls do nothing and answer ESRCH, so they never reach a reused thread id.
class ThreadState {
public:
    // tid 0: not known yet; the new thread fills it in (SetTid) as it starts.
    explicit ThreadState(pid_t tid = 0) : tid_(tid) {}

    bool IsAlive() const;
    // True once the thread has ended; false when timeoutMs (kInfinite: no limit) ran out.
    bool WaitEnded(uint32_t timeoutMs) const;
    // The kernel's thread id; waits until the starting thread has reported it (0 when
    // the thread ended or never started).
    pid_t Tid() const;

    // The name that tools such as ps and gdb show; the kernel keeps 15 bytes of it.
    // Returns 0 or errno.
    [[nodiscard]] int SetSystemName(const std::string& name);
    // The thread's nice value (-20 to 19; higher runs less). Returns 0 or errno; raising
    // the priority again (a lower value) needs privileges that a service lacks (EACCES).
    [[nodiscard]] int SetNice(int nice);
    [[nodiscard]] int GetNice(int* nice) const;

    void SetTid(pid_t tid);
    void MarkEnded();

private:
    // Waits under lock until the id is known; false when the thread has ended.
    bool WaitForTid(std::unique_lock<std::mutex>& lock) const;

    pid_t tid_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;  // the id arrived or the thread ended
    bool ended_ = false;
};

using ThreadRef = std::shared_ptr<ThreadState>;

// Starts body(arg) on a new thread with the given stack size (0: the default). state is
// a new ThreadState that the caller made (and may publish) before the thread runs; the
// thread is detached and marks it ended when body returns. Returns 0 or errno; on
// failure the state is marked ended.
[[nodiscard]] int StartThread(void (*body)(void*), void* arg, size_t stackSize, const ThreadRef& state);

// The calling thread's state, made on first use; a thread not started by StartThread
// is marked ended when it exits.
ThreadRef CurrentThread();

// The kernel's id of the calling thread.
pid_t CurrentThreadId();

}  // namespace platform::os
