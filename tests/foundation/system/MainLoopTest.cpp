/*
 * Runs the main thread's GUI loop until a second thread quits it, after that thread has had a
 * runnable performed on the main loop.
 */
#include <gtest/gtest.h>

#include <thread>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/system/RunLoop.h"
#include "foundation/thread/Thread.h"
#include "tests/foundation/RunnableHelpers.h"

namespace qmfoundation::system {
namespace {

TEST(MainLoopTest, QuitFromAnotherThreadEndsTheGuiLoopWithOne)
{
    base::AutoReleaseScope pool;
    ASSERT_TRUE(thread::IQMThread::IsMainThread());
    EXPECT_EQ(IQMRunLoop::Current(), IQMRunLoop::Main());
    bool performed = false;
    std::thread other([&] {
        base::AutoReleaseScope inner;
        // Waits until the main loop has run the lambda, so the quit that follows cannot come
        // first.
        IQMRunLoop::PerformOnMain(kvtest::MakeRunnable([&] { performed = true; }), true);
        IQMRunLoop::QuitGUILoop();
    });
    // A deadline that fails instead of hanging.
    struct Watchdog {
        bool* fired;
        void operator()(IQMTimer*)
        {
            *fired = true;
            IQMRunLoop::Main()->Stop();
        }
    };
    bool watchdogFired = false;
    WinTimer::Make(10.0, QMAutoRelease(new base::impl::Invocation<IQMTimer*, Watchdog>(Watchdog{&watchdogFired})),
                   false);
    // A Stop from the watchdog could end the run with the same answer, so the flag is checked too.
    EXPECT_EQ(IQMRunLoop::RunGUILoop(), kRunLoopStopped);
    EXPECT_FALSE(watchdogFired);
    other.join();
    EXPECT_TRUE(performed);
}

}  // namespace
}  // namespace qmfoundation::system
