/*
 * Checks how signals end the process, fail a write or wait to be collected. Each case runs in a
 * child process through EXPECT_EXIT, so changed signal handling and exits never reach the test
 * runner. The exit code tells which path the child took.
 */
#include "platform/os/Signals.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace platform::os {
namespace {

TEST(SignalsDeathTest, ExitImmediatelyEndsWithTheCode)
{
    EXPECT_EXIT(ExitImmediately(7), testing::ExitedWithCode(7), "");
}

TEST(SignalsDeathTest, FaultsEndTheProcessWithTheGivenCode)
{
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS}) {
        // 99 can come only from the fault handling: 1 means the setup failed, and 2 that raise
        // returned and the process lived on.
        EXPECT_EXIT(
            {
                if (EndOnFaultsAndIgnoreBrokenPipes(99) != 0)
                    _exit(1);
                ::raise(signal);
                _exit(2);
            },
            testing::ExitedWithCode(99), "")
            << signal;
    }
}

TEST(SignalsDeathTest, AClosedPipeFailsTheWriteInsteadOfEndingTheProcess)
{
    // A process killed by SIGPIPE has no exit code at all, so 5 proves both that it survived and
    // that the write failed with EPIPE.
    EXPECT_EXIT(
        {
            int ends[2];
            if (::pipe(ends) != 0 || EndOnFaultsAndIgnoreBrokenPipes(99) != 0)
                _exit(1);
            ::close(ends[0]);
            const bool failed = ::write(ends[1], "x", 1) < 0 && errno == EPIPE;
            _exit(failed ? 5 : 3);
        },
        testing::ExitedWithCode(5), "");
}

// A stop signal sent to the process waits for the thread that asks for it, whichever
// thread it was sent to.
TEST(SignalsDeathTest, StopSignalsWaitForTheirTaker)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // The signal is sent before anyone waits for it, so it has to stay pending until
        // WaitForStopSignal takes it.
        EXPECT_EXIT(
            {
                if (HoldStopSignals() != 0)
                    _exit(1);
                ::kill(::getpid(), signal);
                _exit(WaitForStopSignal() == signal ? 6 : 2);
            },
            testing::ExitedWithCode(6), "")
            << StopSignalName(signal);
    }
    EXPECT_STREQ(StopSignalName(SIGTERM), "SIGTERM");
    EXPECT_STREQ(StopSignalName(SIGINT), "SIGINT");
    EXPECT_STREQ(StopSignalName(SIGHUP), "SIGHUP");
}

}  // namespace
}  // namespace platform::os
