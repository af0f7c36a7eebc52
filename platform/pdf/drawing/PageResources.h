#pragma once
// The memory one drawing operator takes from its page's DrawMemory.

#include <cstdint>

namespace platform::pdf {

class DrawMemory;

// Below this an operator's memory is not counted: taking it would cost more than it tells.
inline constexpr uint64_t kCountedFromBytes = uint64_t(1) << 20;

// Memory taken from a DrawMemory for as long as it lives; nothing without one, or below
// kCountedFromBytes.
class HeldMemory {
public:
    HeldMemory() = default;
    ~HeldMemory();
    HeldMemory(const HeldMemory&) = delete;
    HeldMemory& operator=(const HeldMemory&) = delete;
    // False when the memory refused the bytes.
    bool Take(DrawMemory* memory, uint64_t bytes);

private:
    DrawMemory* memory_ = nullptr;
};

}  // namespace platform::pdf
