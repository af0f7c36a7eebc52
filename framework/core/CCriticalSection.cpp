/*
 * Gates a recursive mutex with a flag that the destructor clears by a release store, paired with
 * the acquire loads in Enter and Leave.
 */
#include "framework/core/CCriticalSection.h"

namespace Tarvik {

CCriticalSection::CCriticalSection() : usable_(true) {}

CCriticalSection::~CCriticalSection()
{
    usable_.store(false, std::memory_order_release);
}

void CCriticalSection::Enter()
{
    if (usable_.load(std::memory_order_acquire))
        mutex_.lock();
}

void CCriticalSection::Leave()
{
    if (usable_.load(std::memory_order_acquire))
        mutex_.unlock();
}

}  // namespace Tarvik
