/*
 * Reads the monotonic and wall clocks and sleeps, with 32-bit tick arithmetic that holds across a
 * wrap.
 */
#include "platform/os/Time.h"

#include <cerrno>
#include <ctime>

#include "platform/os/Environment.h"

namespace platform::os {

uint64_t MonotonicMillis()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

uint32_t TickCount()
{
    return uint32_t(MonotonicMillis());
}

uint32_t MillisUntil(uint32_t deadline, uint32_t now)
{
    // Unsigned subtraction survives the wrap: deadline 0x10 and now 0xFFFFFFF0 leave 0x20, or 32
    // ms.
    uint32_t left = deadline - now;
    return left >= 0x80000000u ? 0 : left;
}

void SleepMilliseconds(uint32_t milliseconds)
{
    timespec left{static_cast<time_t>(milliseconds / 1000u), static_cast<long>(milliseconds % 1000u) * 1000000L};
    // An interrupted nanosleep stores the remainder in left, so the loop sleeps only what is
    // missing.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

LocalTime CurrentLocalTime()
{
    time_t now = time(nullptr);
    tm parts{};
    {
        // localtime_r reads TZ from the environment; keep it apart from SetEnv.
        EnvironmentLock lock;
        localtime_r(&now, &parts);
    }
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

}  // namespace platform::os
