#pragma once
// The memory one drawing operator takes from its page's DrawMemory, and the bound on a
// stroke's dashes: the renderer's own loop over a dash pattern's segments asks no abort
// check.

#include <cstdint>

namespace platform::pdf {

class DrawMemory;

// Dash segments of one stroke (320 bytes each to the renderer); past it the path is
// stroked as a solid line, which is what so many dashes look like at any size a page is
// drawn at. Nothing is refused here: the cap keeps the stroke within a page's memory.
inline constexpr double kMaxDashSegments = double(1 << 20);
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
