#pragma once
// Monotonic milliseconds and local time.
#include <cstdint>

namespace platform::os {

// A time-out that never runs out.
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Milliseconds on the monotonic clock, truncated to 32 bits: the value wraps about
// every 49.7 days, so deadlines are compared with MillisUntil, never with "<".
uint32_t TickCount();

// Milliseconds on the monotonic clock, 64 bits: for ordering events that lie far apart.
uint64_t MonotonicMillis();

// Milliseconds left from now until deadline. A difference of 0x80000000 or more means
// the deadline lies behind us (wrapped), which gives 0.
uint32_t MillisUntil(uint32_t deadline, uint32_t now);

// Suspends the calling thread for at least the given milliseconds (signals do not
// cut the wait short).
void SleepMilliseconds(uint32_t milliseconds);

struct LocalTime {
    int year;    // four digits
    int month;   // 1 to 12
    int day;     // 1 to 31
    int hour;    // 0 to 23
    int minute;  // 0 to 59
    int second;  // 0 to 60
};

// The current wall-clock time in the local time zone.
LocalTime CurrentLocalTime();

}  // namespace platform::os
