/*
 * Combines a mutex, a flag and a condition variable into a signal that lets one waiter through and
 * then resets; repeated signals before a wait count as one.
 */
#include "framework/core/CThread.h"

namespace Tarvik {

uint32_t CSemaphore::Wait(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Zero waits without limit.
    if (milliseconds == 0) {
        cv_.wait(lock, [this] { return signaled_; });
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return signaled_; })) {
        return kWaitTimeout;
    }
    signaled_ = false;
    return kWaitObject0;
}

void CSemaphore::Signal()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signaled_ = true;
    }
    cv_.notify_one();
}

}  // namespace Tarvik
