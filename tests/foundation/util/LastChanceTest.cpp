/*
 * Death tests for the last log line of a dying process: one child calls std::terminate, the other
 * lets an int escape from a thread's runnable, and the pattern must match the child's standard
 * error.
 */
#include <gtest/gtest.h>

#include <exception>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/thread/Thread.h"
#include "foundation/util/LogTerminate.h"
#include "tests/foundation/RunnableHelpers.h"

namespace qmfoundation {
namespace {

class LastChanceTest : public ::testing::Test {
protected:
    // This style runs the test binary anew for each child instead of carrying on from a bare fork.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LastChanceTest, TerminateIsLoggedAtLevelZeroBeforeTheAbort)
{
    EXPECT_DEATH(
        {
            util::InstallTerminateLog();
            std::terminate();
        },
        " : Terminating due to an uncaught exception!");
}

TEST_F(LastChanceTest, ForeignExceptionLeavingAThreadIsLoggedAndEndsTheProcess)
{
    EXPECT_DEATH(
        {
            base::AutoReleaseScope pool;
            auto* thread = thread::IQMThread::Start(kvtest::MakeRunnable([] { throw 42; }));
            thread->Join(10.0);
        },
        " : Unknown uncaught exception in thread \"QMThread-[0-9]+\"");
}

}  // namespace
}  // namespace qmfoundation
