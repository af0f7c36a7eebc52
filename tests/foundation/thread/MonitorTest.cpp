/*
 * Checks that monitor locks nest, wait and exclude other threads, for objects and for plain
 * addresses used as keys, and that the shared cache reuses its entries. The cache test compares
 * counts for the whole process, so no other monitor may be held while it runs.
 */
#include "foundation/thread/Monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/data/String.h"
#include "platform/os/Lock.h"

namespace qmfoundation::thread {
namespace {

// An object that borrows its monitor from the cache.
class Plain final : public util::QMRefCountT<IQMType> {};

TEST(MonitorTest, WaitReleasesBothLevelsForAnotherThread)
{
    QMRef<Plain> object(new Plain());
    std::atomic<bool> entered{false};
    MonitorLock outer(object.get());
    // A second lock by the same thread nests. Wait has to give up both levels, or the other thread
    // could never enter.
    MonitorLock inner(object.get());
    std::thread other([&] {
        MonitorLock lock(object.get());
        entered = true;
        lock.Notify();
    });
    uint32_t deadline = platform::os::TickCount() + 10000;
    // The flag is tested again after each wait, with only the time left. It is set under the
    // monitor, so the notification cannot slip in between test and wait.
    while (!entered && platform::os::MillisUntil(deadline, platform::os::TickCount()) > 0)
        inner.Wait(platform::os::MillisUntil(deadline, platform::os::TickCount()));
    EXPECT_TRUE(entered);
    other.join();
}

TEST(MonitorTest, TimedWaitRunsOut)
{
    QMRef<Plain> object(new Plain());
    MonitorLock lock(object.get());
    EXPECT_FALSE(lock.Wait(20));
}

TEST(MonitorTest, CacheEntriesAreReusedBeforeNewOnesAreMade)
{
    MonitorCache& cache = MonitorCache::Shared();
    const int before = cache.EntryCount();
    ASSERT_GE(before, MonitorCache::kPreallocated);
    ASSERT_EQ(cache.FreeEntryCount(), before);  // an idle process holds no monitor
    // One lock more than there are entries forces the cache to make exactly one.
    const int n = before + 1;
    std::vector<QMRef<Plain>> objects;
    for (int i = 0; i < n; ++i)
        objects.emplace_back(new Plain());
    auto lockAllAtOnce = [&] {
        platform::os::BinarySemaphore release;
        std::atomic<int> holding{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                MonitorLock lock(objects[size_t(i)].get());
                ++holding;
                // Holders block here so that the n monitors are in use at the same moment; one
                // signal then frees them in a chain.
                release.Wait(10000);
                release.Signal();  // pass it on to the next holder
            });
        uint32_t deadline = platform::os::TickCount() + 10000;
        while (holding < n && platform::os::MillisUntil(deadline, platform::os::TickCount()) > 0)
            std::this_thread::yield();
        EXPECT_EQ(holding, n);
        EXPECT_EQ(cache.FreeEntryCount(), cache.EntryCount() - n);
        release.Signal();
        for (auto& t : threads)
            t.join();
    };
    lockAllAtOnce();
    EXPECT_EQ(cache.EntryCount(), n);  // the preallocated ones plus exactly one more
    EXPECT_EQ(cache.FreeEntryCount(), n);
    // This round again needs n entries, and now that many are free, so the count must not grow.
    lockAllAtOnce();
    EXPECT_EQ(cache.EntryCount(), n);
}

TEST(MonitorTest, KeyLockExcludesLikeAnObjectLock)
{
    static int global = 0;
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 1000; ++i) {
            MonitorLock lock(MonitorLock::Key{&global});
            // The counter is a plain int: without exclusion, updates could be lost and the sum
            // fall below 2000.
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 2000);
}

}  // namespace
}  // namespace qmfoundation::thread
