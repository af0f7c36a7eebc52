// Threads, semaphores and the shared structures used from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/CString.h"
#include "framework/core/CThread.h"
#include "framework/core/Memory.h"
#include "framework/core/SystemHelpers.h"

using namespace Tarvik;

namespace {

// Runs real threads against the thread class, the semaphore, and the string table and object heap
// that threads share. A worker counts its run, waits on its semaphore and then ends in the way its
// mode selects: by returning 42, by throwing, or through Exit. The test therefore decides when the
// thread may finish, and has to signal before it joins. Join hands back the exit code that tells
// the endings apart.
class Worker : public CThread {
public:
    explicit Worker(int mode) : mode_(mode) {}
    std::atomic<int> runs{0};
    CSemaphore go;

    uint32_t Run() override
    {
        ++runs;
        // The limit of ten seconds ends a worker that is never signalled with 99, so a failing
        // test does not hang in Join.
        if (go.Wait(10000) != CSemaphore::kWaitObject0)
            return 99;
        if (mode_ == 1)
            throw std::runtime_error("boom");
        // Exit does not come back here: Join sees 7 and not the 42 below.
        if (mode_ == 2)
            Exit(7);
        return 42;
    }

private:
    int mode_;
};

}  // namespace

TEST(Thread, StartTwiceMakesOneThread)
{
    Worker w(0);
    w.SetPriority(CThread::kBelowNormal);
    w.Start();
    // The worker is still waiting on its semaphore, so this second Start is sure to meet an
    // unfinished thread.
    w.Start();
    EXPECT_TRUE(w.IsRunning());
    w.go.Signal();
    EXPECT_EQ(w.Join(), 42u);
    EXPECT_EQ(w.runs.load(), 1);
    EXPECT_FALSE(w.IsRunning());
}

TEST(Thread, ExceptionsAndExitEndTheThread)
{
    Worker thrower(1);
    thrower.Start();
    thrower.go.Signal();
    // An exception leaving Run ends just that thread, with all bits of the exit code set.
    EXPECT_EQ(thrower.Join(), 0xFFFFFFFFu);
    Worker exiter(2);
    exiter.Start();
    exiter.go.Signal();
    EXPECT_EQ(exiter.Join(), 7u);
}

TEST(Semaphore, WaitWithoutLimitBlocksUntilSignal)
{
    CSemaphore s;
    std::atomic<bool> passed{false};
    std::thread t([&] {
        // Zero means no time limit here, not a poll that returns at once.
        s.Wait(0);
        passed = true;
    });
    // Gives the thread time to slip through, should the wait fail to block.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(passed.load());
    s.Signal();
    t.join();
    EXPECT_TRUE(passed.load());
    // The signal was used up by the thread above, so this wait runs into its limit of 1 ms.
    EXPECT_EQ(s.Wait(1), CSemaphore::kWaitTimeout);
    s.Signal();
    s.Signal();  // binary: the second signal adds nothing
    EXPECT_EQ(s.Wait(1), CSemaphore::kWaitObject0);
    EXPECT_EQ(s.Wait(1), CSemaphore::kWaitTimeout);
}

TEST(Shared, LocalizeAndObjectHeapFromManyThreads)
{
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    CString shared("shared text");
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // i % 50 brings each key round six times in 300 steps, in eight threads at once,
                // so they keep meeting on the same table entries.
                std::string text = "$$$/Threads/Key" + std::to_string(i % 50) + "=value " + std::to_string(i % 50);
                CString s(text.c_str());
                s.Localize();
                if (s.ToUTF8() != "value " + std::to_string(i % 50))
                    ++wrong;
                CString copy(shared);
                // Changes the copy only. The source is read by the other threads at the same time
                // and must still say "shared text" at the end.
                copy.AppendChar('!');
                // Sizes run from 8 to 207; t = 1 and i = 0 give 8 + 31 = 39. FreeObject needs the
                // size that was asked for, so both lines use the same formula.
                void* p = AllocateObject(static_cast<size_t>(8 + (t * 31 + i) % 200));
                FreeObject(p, static_cast<size_t>(8 + (t * 31 + i) % 200));
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(shared.ToUTF8(), "shared text");
}
