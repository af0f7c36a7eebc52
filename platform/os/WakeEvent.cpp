/*
 * Wraps an eventfd so that one thread can sleep in poll until another adds to the counter.
 */
#include "platform/os/WakeEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform::os {

WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // A loop without its wake-up could never be reached by other threads.
    if (fd_ < 0)
        abort();
}

WakeEvent::~WakeEvent()
{
    close(fd_);
}

int WakeEvent::Signal()
{
    uint64_t one = 1;
    for (;;) {
        if (write(fd_, &one, sizeof one) == ssize_t(sizeof one))
            return 0;
        if (errno == EINTR)
            continue;
        // EAGAIN: the counter is saturated, which still reads as signalled.
        return errno == EAGAIN ? 0 : errno;
    }
}

bool WakeEvent::Wait(uint32_t timeoutMs)
{
    pollfd entry{fd_, POLLIN, 0};
    int timeout = timeoutMs == kInfinite ? -1 : timeoutMs > uint32_t(INT_MAX) ? INT_MAX : int(timeoutMs);
    uint32_t start = TickCount();
    for (;;) {
        int n = poll(&entry, 1, timeout);
        if (n > 0)
            break;
        if (n == 0)
            return false;
        if (errno != EINTR)
            return false;
        // poll would start over with the full time-out after an interruption, so the time spent is
        // taken off: 500 ms asked and 200 spent leave 300.
        if (timeout >= 0) {
            uint32_t spent = TickCount() - start;
            timeout = spent >= timeoutMs ? 0 : int(timeoutMs - spent);
        }
    }
    uint64_t value = 0;
    // Reading resets the counter to 0, so several signals end as one wake-up. The descriptor is
    // non-blocking, so the read fails instead of hanging if the counter is already 0.
    return read(fd_, &value, sizeof value) == ssize_t(sizeof value);
}

}  // namespace platform::os
