/*
 * Checks how a run loop ends and how it serves timers and queued runnables. A run answers
 * kRunLoopFinished once neither valid timers nor queued runnables remain, kRunLoopTimedOut at its
 * deadline and kRunLoopStopped after a stop made while it runs. A loop belongs to its thread, so
 * the tests work on new threads, and those that must keep a loop waiting first give it the long
 * timer from KeepBusy.
 */
#include "foundation/system/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/thread/Thread.h"
#include "platform/os/Lock.h"
#include "platform/os/Time.h"
#include "tests/foundation/CaptureLog.h"
#include "tests/foundation/RunnableHelpers.h"

namespace qmfoundation::system {
namespace {

using platform::os::TickCount;

// Runs body on a thread of its own inside a pool, so that it works on a fresh loop.
void OnLoopThread(std::function<void()> body)
{
    std::thread thread([&] {
        base::AutoReleaseScope pool;
        body();
    });
    // The join keeps body and whatever it captured by reference alive until the thread has ended.
    thread.join();
}

// Gives Invocation one callable type to be built on, whatever lambda a test passes in.
struct Call {
    std::function<void(IQMTimer*)> body;
    void operator()(IQMTimer* timer) { body(timer); }
};

TimerInvocation* MakeInvocation(std::function<void(IQMTimer*)> body)
{
    return QMAutoRelease(new base::impl::Invocation<IQMTimer*, Call>(Call{std::move(body)}));
}

// A repeating timer that never fires during a test: it keeps the loop busy.
WinTimer* KeepBusy()
{
    // 1000 seconds lies far beyond the longest run asked for here, 10 seconds.
    return WinTimer::Make(1000.0, MakeInvocation([](IQMTimer*) { ADD_FAILURE() << "keep-alive fired"; }), true);
}

TEST(RunLoopTest, EmptyLoopFinishesAtOnce)
{
    OnLoopThread([] {
        uint32_t start = TickCount();
        EXPECT_EQ(IQMRunLoop::Current()->Run(), kRunLoopFinished);
        EXPECT_EQ(IQMRunLoop::Current()->RunFor(5.0), kRunLoopFinished);
        // Had RunFor waited for its deadline, this would be about 5000 ms. The unsigned difference
        // stays right when the tick count wraps.
        EXPECT_LT(TickCount() - start, 1000u);
        EXPECT_EQ(IQMRunLoop::Current(), IQMRunLoop::Current());
    });
}

TEST(RunLoopTest, RunForAnswersTwoAtTheDeadline)
{
    OnLoopThread([] {
        KeepBusy();
        uint32_t start = TickCount();
        EXPECT_EQ(IQMRunLoop::Current()->RunFor(0.1), kRunLoopTimedOut);
        uint32_t elapsed = TickCount() - start;
        // 0.1 seconds are 100 ms; one tick less is accepted, and the upper bound leaves room for a
        // slow machine.
        EXPECT_GE(elapsed, 99u);
        EXPECT_LT(elapsed, 5000u);
    });
}

TEST(RunLoopTest, StopPostedBeforeTheRunIsIgnoredAndOneDuringItStops)
{
    OnLoopThread([] {
        IQMRunLoop* loop = IQMRunLoop::Current();
        KeepBusy();
        // No run is in progress, so this stop leaves nothing behind: the next run still lasts its
        // full 50 ms.
        loop->Stop();
        EXPECT_EQ(loop->RunFor(0.05), kRunLoopTimedOut);
        // The stop must come while the loop runs: the loop itself says when it does.
        platform::os::BinarySemaphore running;
        // Only queued, because wait is false; the signal therefore comes from inside RunFor below.
        loop->Perform(kvtest::MakeRunnable([&] { running.Signal(); }), false);
        std::thread stopper([&] {
            // If the signal never comes, no stop is sent and RunFor times out, so the test fails
            // instead of hanging.
            if (running.Wait(10000))
                loop->Stop();
        });
        EXPECT_EQ(loop->RunFor(10.0), kRunLoopStopped);
        stopper.join();
    });
}

TEST(RunLoopTest, RunnablesRunInOrderInOnePoolPerBatch)
{
    OnLoopThread([] {
        IQMRunLoop* loop = IQMRunLoop::Current();
        std::string order;
        std::vector<base::AutoReleasePool*> pools;
        // name is captured by value, since the runnables run after this loop variable is gone.
        for (char name : std::string("ABC"))
            loop->Perform(kvtest::MakeRunnable([&, name] {
                              order += name;
                              pools.push_back(base::AutoReleasePool::Current());
                          }),
                          false);
        // Without wait, Perform only queues, even when called on the loop's own thread.
        EXPECT_EQ(order, "");
        EXPECT_EQ(loop->RunFor(10.0), kRunLoopFinished);
        EXPECT_EQ(order, "ABC");
        ASSERT_EQ(pools.size(), 3u);
        EXPECT_NE(pools[0], nullptr);
        // The same pool address in the three runnables shows that the batch shared one pool.
        EXPECT_EQ(pools[0], pools[1]);
        EXPECT_EQ(pools[1], pools[2]);
    });
}

TEST(RunLoopTest, PerformWithWaitOnTheLoopsOwnThreadRunsAtOnce)
{
    OnLoopThread([] {
        IQMRunLoop* loop = IQMRunLoop::Current();
        bool ran = false;
        // Queueing and then waiting would block the only thread that can run the queue, so the
        // runnable is performed inside the call.
        loop->Perform(kvtest::MakeRunnable([&] { ran = true; }), true);
        EXPECT_TRUE(ran);
        EXPECT_EQ(loop->Run(), kRunLoopFinished);  // nothing was queued
        EXPECT_THROW(loop->Perform(nullptr, false), base::QMNullPtr);
    });
}

TEST(RunLoopTest, PerformWithWaitFromAnotherThreadReturnsAfterTheLoopRanIt)
{
    kvtest::CaptureScope capture;
    OnLoopThread([] {
        IQMRunLoop* loop = IQMRunLoop::Current();
        // Without a timer the loop could finish before the caller thread has handed over its first
        // runnable.
        KeepBusy();
        std::atomic<std::thread::id> ranOn{};
        std::atomic<bool> returned{false};
        std::thread caller([&] {
            base::AutoReleaseScope pool;
            loop->Perform(kvtest::MakeRunnable([&] { ranOn = std::this_thread::get_id(); }), true);
            EXPECT_NE(ranOn.load(), std::this_thread::get_id());
            // The exception stays on the loop's thread and is logged there. The waiting caller
            // must still be released, or it would never reach the Stop below and the run would
            // time out.
            loop->Perform(kvtest::MakeRunnable([] { base::QMIllegalState::Throw("runnable failed"); }), true);
            returned = true;
            loop->Stop();
        });
        EXPECT_EQ(loop->RunFor(10.0), kRunLoopStopped);
        caller.join();
        EXPECT_TRUE(returned);
        EXPECT_EQ(ranOn.load(), std::this_thread::get_id());
    });
    bool logged = false;
    // Other lines may have been captured as well; one line of level 1 with the text is enough.
    for (auto& [level, text] : capture->Lines())
        logged |= level == 1 && text.find("runnable failed") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(RunLoopTest, TimersFireInOrderOnTheLoopsThread)
{
    OnLoopThread([] {
        std::vector<int> order;
        std::thread::id self = std::this_thread::get_id();
        // Created in the order 3, 1, 2 but due after 30, 10 and 20 ms, so the expected 1, 2, 3
        // follows the due times and not the order of creation.
        for (auto [seconds, tag] : {std::pair{0.03, 3}, {0.01, 1}, {0.02, 2}})
            WinTimer::Make(seconds, MakeInvocation([&, tag = tag](IQMTimer*) {
                               EXPECT_EQ(std::this_thread::get_id(), self);
                               order.push_back(tag);
                           }),
                           false);
        EXPECT_EQ(IQMRunLoop::Current()->RunFor(10.0), kRunLoopFinished);
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    });
}

TEST(RunLoopTest, OneShotTimerFiresOnceAndIsThenInvalid)
{
    OnLoopThread([] {
        int calls = 0;
        WinTimer* timer = WinTimer::Make(0.02, MakeInvocation([&](IQMTimer*) { ++calls; }), false);
        EXPECT_TRUE(timer->IsValid());
        // A one-shot timer reports no interval, although it was made with a delay of 20 ms.
        EXPECT_EQ(timer->Interval(), 0.0);
        EXPECT_EQ(IQMRunLoop::Current()->RunFor(10.0), kRunLoopFinished);
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(timer->IsValid());
    });
}

TEST(RunLoopTest, RepeatingTimerRunsUntilInvalidated)
{
    OnLoopThread([] {
        int calls = 0;
        WinTimer* timer = WinTimer::Make(0.005, MakeInvocation([&](IQMTimer* self) {
                                             // The timer is invalidated from inside its own third
                                             // call. That leaves the loop without a valid timer,
                                             // so the run finishes long before its 10 seconds.
                                             if (++calls == 3)
                                                 self->Invalidate();
                                         }),
                                         true);
        // The interval reads in milliseconds, while Make takes seconds: 0.005 becomes 5.0.
        EXPECT_EQ(timer->Interval(), 5.0);
        EXPECT_EQ(IQMRunLoop::Current()->RunFor(10.0), kRunLoopFinished);
        EXPECT_EQ(calls, 3);
    });
}

TEST(RunLoopTest, TimerInvalidatedFromAnotherThreadEndsTheWait)
{
    OnLoopThread([] {
        WinTimer* timer = KeepBusy();
        // This may happen before the run starts or while it waits. In the second case the loop has
        // to be woken, or it would sleep on until the deadline.
        std::thread other([timer] { timer->Invalidate(); });
        EXPECT_EQ(IQMRunLoop::Current()->RunFor(10.0), kRunLoopFinished);
        other.join();
    });
}

TEST(RunLoopTest, TimerExceptionIsLoggedAndTheLoopGoesOn)
{
    kvtest::CaptureScope capture;
    OnLoopThread([] {
        int calls = 0;
        // The throw must not leave RunFor. The one-shot timer counts as fired all the same: it is
        // not tried again, and the loop finishes normally.
        WinTimer::Make(0.001, MakeInvocation([&](IQMTimer*) {
                           ++calls;
                           base::QMIllegalState::Throw("timer failed");
                       }),
                       false);
        EXPECT_EQ(IQMRunLoop::Current()->RunFor(10.0), kRunLoopFinished);
        EXPECT_EQ(calls, 1);
    });
    bool logged = false;
    for (auto& [level, text] : capture->Lines())
        logged |= level == 1 && text.find("timer failed") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(RunLoopTest, TimerThatOutlivesItsLoopIsInvalidAndSafe)
{
    base::AutoReleaseScope pool;
    WinTimer* kept = nullptr;
    std::thread owner([&] {
        base::AutoReleaseScope inner;
        // The extra reference carries the timer past the inner pool and the end of its thread; the
        // Release at the end of the test balances it.
        kept = QMRetain(KeepBusy());
        EXPECT_TRUE(kept->IsValid());
    });
    owner.join();  // the thread's end destroys its loop
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->IsValid());
    // Invalidating once more, with the loop already gone, must do no harm.
    kept->Invalidate();
    kept->Release();
}

TEST(RunLoopTest, LoopOfAFoundationThreadIsReleasedAtItsEnd)
{
    base::AutoReleaseScope pool;
    std::atomic<bool> ran{false};
    auto* thread = thread::IQMThread::Start(kvtest::MakeRunnable([&] {
        IQMRunLoop* loop = IQMRunLoop::Current();
        KeepBusy();
        loop->Perform(kvtest::MakeRunnable([&] { ran = true; }), false);
        // The queued runnable is done within the 20 ms, but the long timer is still valid, so the
        // run times out instead of finishing.
        EXPECT_EQ(loop->RunFor(0.02), kRunLoopTimedOut);
    }));
    // The thread ends although its loop still has a valid timer.
    EXPECT_EQ(thread->Join(10.0), thread::kWaitObject0);
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace qmfoundation::system
