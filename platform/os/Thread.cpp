/*
 * Lets threads be started, waited for with a time-out, renamed and rescheduled through a shared
 * ThreadState. StartThread hands Trampoline the state; the new thread reports its id, runs the
 * body and marks the state ended. Other threads wait on one condition variable for either event.
 * The naming and nice calls keep mutex_ through the system call, which holds back MarkEnded and so
 * keeps the id from being reused meanwhile.
 */
#include "platform/os/Thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace platform::os {
namespace {

// Marks a thread that nobody started through StartThread as ended when it exits.
struct CurrentHolder {
    ThreadRef state;
    ~CurrentHolder()
    {
        if (state)
            state->MarkEnded();
    }
};

thread_local CurrentHolder t_current;

struct StartArgs {
    void (*body)(void*);
    void* arg;
    ThreadRef state;
};

void* Trampoline(void* raw)
{
    StartArgs* start = static_cast<StartArgs*>(raw);
    auto body = start->body;
    void* arg = start->arg;
    ThreadRef state = std::move(start->state);
    delete start;
    state->SetTid(CurrentThreadId());
    // Set before body runs, so that CurrentThread() inside it answers the starter's state instead
    // of making a second one.
    t_current.state = state;
    body(arg);
    state->MarkEnded();
    return nullptr;
}

}  // namespace

bool ThreadState::IsAlive() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !ended_;
}

bool ThreadState::WaitEnded(uint32_t timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Taken as a number, kInfinite would run out after about 49.7 days.
    if (timeoutMs == kInfinite) {
        changed_.wait(lock, [&] { return ended_; });
        return true;
    }
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ended_; });
}

bool ThreadState::WaitForTid(std::unique_lock<std::mutex>& lock) const
{
    changed_.wait(lock, [&] { return tid_ != 0 || ended_; });
    return !ended_;
}

// An ended thread's id stays readable, so a nonzero answer does not show that the thread is alive.
pid_t ThreadState::Tid() const
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return tid_ != 0 || ended_; });
    return tid_;
}

int ThreadState::SetSystemName(const std::string& name)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!WaitForTid(lock))
        return ESRCH;
    std::string shortName = name.substr(0, 15);
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/comm", int(tid_));
    FILE* comm = fopen(path, "w");
    if (!comm)
        return errno;
    bool ok = fputs(shortName.c_str(), comm) >= 0;
    // The text is buffered until fclose, so a refusal by the kernel may show only here.
    int closeFailed = fclose(comm);
    return ok && closeFailed == 0 ? 0 : EIO;
}

int ThreadState::SetNice(int nice)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!WaitForTid(lock))
        return ESRCH;
    return setpriority(PRIO_PROCESS, id_t(tid_), nice) == 0 ? 0 : errno;
}

int ThreadState::GetNice(int* nice) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!WaitForTid(lock))
        return ESRCH;
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells it from a failure.
    errno = 0;
    int value = getpriority(PRIO_PROCESS, id_t(tid_));
    if (value == -1 && errno != 0)
        return errno;
    *nice = value;
    return 0;
}

void ThreadState::SetTid(pid_t tid)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tid_ = tid;
    }
    changed_.notify_all();
}

void ThreadState::MarkEnded()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

pid_t CurrentThreadId()
{
    return pid_t(syscall(SYS_gettid));
}

ThreadRef CurrentThread()
{
    if (!t_current.state)
        t_current.state = std::make_shared<ThreadState>(CurrentThreadId());
    return t_current.state;
}

int StartThread(void (*body)(void*), void* arg, size_t stackSize, const ThreadRef& state)
{
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0)
        return rc;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0) {
        // Round up to whole pages and to the smallest stack the system accepts.
        size_t page = size_t(sysconf(_SC_PAGESIZE));
        // With 4096-byte pages, 10000 becomes (10000 + 4095) / 4096 = 3 pages, or 12288 bytes.
        size_t size = (stackSize + page - 1) / page * page;
        if (size < size_t(PTHREAD_STACK_MIN))
            size = PTHREAD_STACK_MIN;
        rc = pthread_attr_setstacksize(&attr, size);
    }
    if (rc == 0) {
        auto* start = new StartArgs{body, arg, state};
        pthread_t thread;
        rc = pthread_create(&thread, &attr, Trampoline, start);
        // Trampoline frees start, but it never runs when creation fails.
        if (rc != 0)
            delete start;
    }
    pthread_attr_destroy(&attr);
    // Wakes anyone already waiting in Tid(), who would otherwise wait forever for an id.
    if (rc != 0)
        state->MarkEnded();
    return rc;
}

}  // namespace platform::os
