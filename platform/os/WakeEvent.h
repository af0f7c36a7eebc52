#pragma once
// A wake-up that one thread waits on and any thread sets (an eventfd).
#include <cstdint>

#include "platform/os/Time.h"

namespace platform::os {

// Contract: any thread may Signal; one thread waits. Signals before the wait are kept
// (they merge into one), so a wake-up is never lost between a test and the wait.
class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Returns 0 or errno.
    [[nodiscard]] int Signal();
    // Blocks until signalled or timeoutMs (kInfinite: no limit) ran out; clears the
    // signal. True when signalled.
    bool Wait(uint32_t timeoutMs);
    // Clears a pending signal without waiting; true when there was one.
    bool Clear() { return Wait(0); }
    int Descriptor() const { return fd_; }

private:
    int fd_;
};

}  // namespace platform::os
