/*
 * Checks a 32-bit millisecond tick count, the time left until a deadline on it, and the local time
 * against the C library's. The deadline cases are plain numbers, while the other tests read real
 * clocks and so allow some slack.
 */
#include "platform/os/Time.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/os/Environment.h"

namespace platform::os {
namespace {

TEST(TimeTest, MillisUntilFollowsTheWrapRule)
{
    struct Case {
        uint32_t deadline, now, left;
    } cases[] = {
        {1000, 400, 600},
        {1000, 1000, 0},
        {1000, 1001, 0},       // just passed
        {5, 0xFFFFFFF0u, 21},  // the deadline lies past the wrap
        {0xFFFFFFF0u, 5, 0},   // passed before the wrap
        {0x80000000u, 0, 0},   // half the range away counts as passed
        {0x7FFFFFFFu, 0, 0x7FFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MillisUntil(c.deadline, c.now), c.left) << c.deadline << " " << c.now;
}

TEST(TimeTest, TickCountAdvancesWithTheMonotonicClock)
{
    uint32_t first = TickCount();
    timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    // Unsigned subtraction stays right even if the count wraps during the sleep.
    uint32_t elapsed = TickCount() - first;
    EXPECT_GE(elapsed, 19u);
    EXPECT_LT(elapsed, 5000u);
}

TEST(TimeTest, LocalTimeMatchesTheCLibraryInTheZoneOfTZ)
{
    auto saved = GetEnv("TZ");
    ASSERT_EQ(SetEnv("TZ", "UTC"), 0);
    // The C library rereads TZ here, and again after the old value is restored.
    tzset();
    time_t before = time(nullptr);
    LocalTime now = CurrentLocalTime();
    tm utc{};
    gmtime_r(&before, &utc);
    EXPECT_EQ(now.year, utc.tm_year + 1900);
    EXPECT_EQ(now.month, utc.tm_mon + 1);
    EXPECT_EQ(now.day, utc.tm_mday);
    EXPECT_EQ(now.hour, utc.tm_hour);
    // The clocks are read one after the other, so the seconds may differ slightly.
    EXPECT_NEAR(now.minute * 60 + now.second, utc.tm_min * 60 + utc.tm_sec, 2);
    EXPECT_EQ(SetEnv("TZ", saved ? saved->c_str() : nullptr), 0);
    tzset();
}

}  // namespace
}  // namespace platform::os
