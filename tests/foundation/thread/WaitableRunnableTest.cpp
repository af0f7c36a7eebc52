/*
 * Checks that a WaitableRunnable runs once and that Wait returns when that run is over, whether it
 * succeeded or threw. Misuse is refused with QMIllegalState: a second run, or a wait from inside
 * the run itself.
 */
#include "foundation/thread/WaitableRunnable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/String.h"
#include "tests/foundation/RunnableHelpers.h"

namespace qmfoundation::thread {
namespace {

std::string MessageOf(const base::QMException& e)
{
    return e.Message()->UTF8String();
}

TEST(WaitableRunnableTest, SecondRunIsRefused)
{
    base::AutoReleaseScope pool;
    int runs = 0;
    WaitableRunnable* waitable = WaitableRunnable::Make(kvtest::MakeRunnable([&] { ++runs; }));
    waitable->Run();
    // The run is already over, so this returns at once.
    waitable->Wait();
    try {
        waitable->Run();
        FAIL() << "second run accepted";
    } catch (const base::QMIllegalState& e) {
        EXPECT_EQ(MessageOf(e), "Already Running");
    }
    EXPECT_EQ(runs, 1);
}

TEST(WaitableRunnableTest, WaitFromInsideItsOwnRunIsRefused)
{
    base::AutoReleaseScope pool;
    WaitableRunnable* waitable = nullptr;
    std::string message;
    // waitable is captured by reference because it gets its value only after the lambda has been
    // made.
    waitable = WaitableRunnable::Make(kvtest::MakeRunnable([&] {
        try {
            // Waiting here could never end, since the run is over only when this lambda returns.
            waitable->Wait();
        } catch (const base::QMIllegalState& e) {
            message = MessageOf(e);
        }
    }));
    waitable->Run();
    EXPECT_EQ(message, "Deadlock prevented");
}

TEST(WaitableRunnableTest, WaitReturnsOnceAnotherThreadHasRunIt)
{
    base::AutoReleaseScope pool;
    std::atomic<bool> ran{false};
    WaitableRunnable* waitable = WaitableRunnable::Make(kvtest::MakeRunnable([&] { ran = true; }));
    std::thread runner([&] {
        base::AutoReleaseScope inner;
        waitable->Run();
    });
    // The runner may not have started yet or may already be done; Wait has to work in both orders.
    waitable->Wait();
    EXPECT_TRUE(ran);
    runner.join();
}

TEST(WaitableRunnableTest, AFailedRunCountsAsDone)
{
    base::AutoReleaseScope pool;
    WaitableRunnable* waitable =
        WaitableRunnable::Make(kvtest::MakeRunnable([] { base::QMIllegalState::Throw("inner"); }));
    std::thread runner([&] {
        base::AutoReleaseScope inner;
        // Run passes the exception on to its caller, while Wait on the other thread returns
        // without throwing.
        EXPECT_THROW(waitable->Run(), base::QMIllegalState);
    });
    waitable->Wait();
    runner.join();
    EXPECT_THROW(WaitableRunnable::Make(nullptr), base::QMNullPtr);
}

}  // namespace
}  // namespace qmfoundation::thread
