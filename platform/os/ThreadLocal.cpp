#include "platform/os/ThreadLocal.h"

#include <pthread.h>

#include <cstdlib>

namespace platform::os {

ThreadLocalSlot::ThreadLocalSlot(void (*atThreadExit)(void*))
{
    pthread_key_t key;
    // Without its slot the process cannot keep per-thread state at all.
    if (pthread_key_create(&key, atThreadExit) != 0)
        abort();
    key_ = key;
}

void* ThreadLocalSlot::Get() const
{
    return pthread_getspecific(pthread_key_t(key_));
}

int ThreadLocalSlot::Set(void* value)
{
    return pthread_setspecific(pthread_key_t(key_), value);
}

}  // namespace platform::os
