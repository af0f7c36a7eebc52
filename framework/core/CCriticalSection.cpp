#include "framework/core/CCriticalSection.h"

namespace Tarvik {

CCriticalSection::CCriticalSection() : m_usable(true) {}

CCriticalSection::~CCriticalSection()
{
    m_usable.store(false, std::memory_order_release);
}

void CCriticalSection::Enter()
{
    if (m_usable.load(std::memory_order_acquire))
        m_mutex.lock();
}

void CCriticalSection::Leave()
{
    if (m_usable.load(std::memory_order_acquire))
        m_mutex.unlock();
}

}  // namespace Tarvik
