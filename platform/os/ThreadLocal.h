#pragma once
// Thread-local slots whose value is cleaned up when its thread exits.

namespace platform::os {

// One pointer per thread. When a thread that holds a non-null value exits, atThreadExit
// runs on that thread with the value (the slot already reads null by then). Slots live
// for the whole process; make them once, during start-up.
class ThreadLocalSlot {
public:
    explicit ThreadLocalSlot(void (*atThreadExit)(void*));
    ThreadLocalSlot(const ThreadLocalSlot&) = delete;
    ThreadLocalSlot& operator=(const ThreadLocalSlot&) = delete;

    void* Get() const;
    // Returns 0 or errno.
    [[nodiscard]] int Set(void* value);

private:
    unsigned key_;
};

}  // namespace platform::os
