/*
 * Exercises the monitor, the binary semaphore and the recursive lock, using second threads where
 * ownership matters. The monitor and the recursive lock count entries by their owner, so each
 * Enter needs its own Leave. A monitor notification is lost when nobody waits, whereas a semaphore
 * signal is kept until a wait takes it.
 */
#include "platform/os/Lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace platform::os {
namespace {

TEST(MonitorTest, WaitReleasesEveryLevelAndRestoresThem)
{
    Monitor monitor;
    std::atomic<bool> otherEntered{false};
    // Two levels are held on purpose: if Wait gave up only one, the other thread could never
    // enter.
    monitor.Enter();
    monitor.Enter();
    std::thread other([&] {
        monitor.Enter();  // only possible while the owner waits
        otherEntered = true;
        monitor.Notify();
        monitor.Leave();
    });
    bool notified = false;
    uint32_t deadline = TickCount() + 10000;
    // A wait may end before the other thread has entered, so the loop tests the flag again and
    // waits only for the rest of the ten seconds.
    while (!otherEntered && MillisUntil(deadline, TickCount()) > 0)
        notified = monitor.Wait(MillisUntil(deadline, TickCount()));
    EXPECT_TRUE(otherEntered);
    EXPECT_TRUE(notified);
    EXPECT_EQ(monitor.RecursionCount(), 2u);
    EXPECT_TRUE(monitor.IsOwnedByCaller());
    monitor.Leave();
    monitor.Leave();
    EXPECT_EQ(monitor.RecursionCount(), 0u);
    other.join();
}

TEST(MonitorTest, TimedWaitRunsOutAndKeepsTheLock)
{
    Monitor monitor;
    monitor.Enter();
    EXPECT_FALSE(monitor.Wait(30));
    EXPECT_TRUE(monitor.IsOwnedByCaller());
    monitor.Leave();
}

TEST(MonitorTest, NotifyWithoutWaiterIsLost)
{
    Monitor monitor;
    monitor.Enter();
    monitor.Notify();
    EXPECT_FALSE(monitor.Wait(10));
    monitor.Leave();
}

TEST(MonitorTest, ExcludesOtherThreads)
{
    Monitor monitor;
    int counter = 0;  // guarded by the monitor only
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            // The inner Leave must not free the monitor, or increments could overlap and the total
            // fall short of 3 x 2000.
            monitor.Enter();
            monitor.Enter();
            ++counter;
            monitor.Leave();
            monitor.Leave();
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(counter, 6000);
}

TEST(BinarySemaphoreTest, SignalsMergeAndOneWaitTakesThem)
{
    BinarySemaphore semaphore;
    semaphore.Signal();
    semaphore.Signal();
    EXPECT_TRUE(semaphore.Wait(0));
    // The two signals left a single one pending, and the wait above has used it up.
    EXPECT_FALSE(semaphore.TryWait());
    std::thread signaller([&] { semaphore.Signal(); });
    EXPECT_TRUE(semaphore.Wait(10000));
    signaller.join();
}

TEST(RecursiveLockTest, OwnerEntersAgain)
{
    RecursiveLock lock;
    lock.Enter();
    EXPECT_TRUE(lock.TryEnter());
    // The attempt needs another thread, since the owner's own attempt succeeds.
    std::thread other([&] { EXPECT_FALSE(lock.TryEnter()); });
    other.join();
    lock.Leave();
    lock.Leave();
}

}  // namespace
}  // namespace platform::os
