/*
 * Checks that signals given before a wait merge into one, that a signal from another thread ends a
 * wait, and that a wait without one times out.
 */
#include "platform/os/WakeEvent.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform::os {
namespace {

TEST(WakeEventTest, SignalsMergeUntilTheWait)
{
    WakeEvent event;
    EXPECT_FALSE(event.Wait(0));
    EXPECT_EQ(event.Signal(), 0);
    EXPECT_EQ(event.Signal(), 0);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Clear());
}

TEST(WakeEventTest, AnotherThreadWakesABlockedWait)
{
    WakeEvent event;
    std::thread signaller([&] { EXPECT_EQ(event.Signal(), 0); });
    // Passes whichever thread runs first, as a signal stays pending.
    EXPECT_TRUE(event.Wait(10000));
    signaller.join();
}

TEST(WakeEventTest, TimedWaitRunsOut)
{
    WakeEvent event;
    uint32_t start = TickCount();
    EXPECT_FALSE(event.Wait(30));
    EXPECT_GE(TickCount() - start, 29u);
}

}  // namespace
}  // namespace platform::os
