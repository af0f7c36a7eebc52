#include "framework/core/CThread.h"

namespace Tarvik {

uint32_t CSemaphore::Wait(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (milliseconds == 0) {
        m_cv.wait(lock, [this] { return m_signaled; });
    } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_signaled; })) {
        return kWaitTimeout;
    }
    m_signaled = false;
    return kWaitObject0;
}

void CSemaphore::Signal()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signaled = true;
    }
    m_cv.notify_one();
}

}  // namespace Tarvik
