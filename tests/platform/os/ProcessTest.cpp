#include "platform/os/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/File.h"
#include "platform/os/Signals.h"

namespace platform::os {
namespace {

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[256];
    for (;;) {
        size_t got = 0;
        if (ReadFile(fd, buffer, sizeof buffer, got) != 0 || got == 0)
            return text;
        text.append(buffer, got);
    }
}

bool IsCloseOnExec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

TEST(ProcessTest, TalksToAChildOverItsPipes)
{
    ChildProcess child;
    ASSERT_EQ(SpawnWithPipes("/bin/cat", {}, child), 0);
    EXPECT_GT(child.pid, 0);
    EXPECT_TRUE(IsCloseOnExec(child.input));
    EXPECT_TRUE(IsCloseOnExec(child.output));
    const std::string text = "three words here\n";
    size_t put = 0;
    ASSERT_EQ(WriteSome(child.input, text.data(), text.size(), put), 0);
    EXPECT_EQ(put, text.size());
    ASSERT_EQ(CloseFile(child.input), 0);
    // The pipe's write end lives in the child alone, so the end of cat ends the read.
    EXPECT_EQ(ReadAll(child.output), text);
    EXPECT_TRUE(EndChildProcess(child.pid, 60000));
    EXPECT_EQ(CloseFile(child.output), 0);
}

TEST(ProcessTest, StandardErrorJoinsTheOutputAndArgumentsArriveAsWords)
{
    ChildProcess child;
    ASSERT_EQ(SpawnWithPipes("/bin/sh", {"-c", "echo \"$0\" 1>&2; echo out", "one word"}, child), 0);
    ASSERT_EQ(CloseFile(child.input), 0);
    EXPECT_EQ(ReadAll(child.output), "one word\nout\n");
    EXPECT_TRUE(EndChildProcess(child.pid, 60000));
    EXPECT_EQ(CloseFile(child.output), 0);
}

TEST(ProcessTest, ProgramsThatCannotRunAnswerTheirErrno)
{
    char folder[] = "/tmp/kvprocXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string plain = std::string(folder) + "/plain";
    FILE* f = std::fopen(plain.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("#!/bin/sh\n", f);
    std::fclose(f);
    ASSERT_EQ(::chmod(plain.c_str(), 0644), 0);
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {std::string(folder) + "/missing", ENOENT},
        {plain, EACCES},
        {folder, EACCES},
    };
    for (const auto& c : cases) {
        ChildProcess child;
        EXPECT_EQ(SpawnWithPipes(c.path, {}, child), c.error) << c.path;
        EXPECT_EQ(child.input, -1) << c.path;
        EXPECT_EQ(child.output, -1) << c.path;
    }
    ::unlink(plain.c_str());
    ::rmdir(folder);
}

TEST(ProcessTest, AChildThatDoesNotEndIsKilledAndReaped)
{
    ChildProcess child;
    ASSERT_EQ(SpawnWithPipes("/bin/sleep", {"600"}, child), 0);
    EXPECT_FALSE(EndChildProcess(child.pid, 5));
    // Reaped: the process is no child of ours any more.
    errno = 0;
    EXPECT_EQ(::waitpid(child.pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(CloseFile(child.input), 0);
    EXPECT_EQ(CloseFile(child.output), 0);
    EXPECT_FALSE(EndChildProcess(-1, 0));
}

// A process that holds its stop signals back for a thread of its own (the service)
// starts children that SIGTERM still ends.
TEST(ProcessDeathTest, AChildOfAProcessHoldingItsStopSignalsEndsOnSIGTERM)
{
    EXPECT_EXIT(
        {
            ChildProcess child;
            if (HoldStopSignals() != 0 || SpawnWithPipes("/bin/sleep", {"600"}, child) != 0)
                _exit(1);
            ::kill(child.pid, SIGTERM);
            // A child that held SIGTERM back too would sleep on: killed after 10 s.
            if (EndChildProcess(child.pid, 10000))
                _exit(7);
            _exit(3);
        },
        testing::ExitedWithCode(7), "");
}

TEST(ProcessTest, AWaitEndsForDataOrForTheWakePipe)
{
    PipeEnds data, wake;
    ASSERT_EQ(MakePipe(data, false), 0);
    ASSERT_EQ(MakePipe(wake, true), 0);
    EXPECT_TRUE(IsCloseOnExec(data.read) && IsCloseOnExec(data.write));
    EXPECT_EQ(::fcntl(wake.read, F_GETFL) & O_NONBLOCK, O_NONBLOCK);
    EXPECT_EQ(::fcntl(data.read, F_GETFL) & O_NONBLOCK, 0);
    size_t put = 0;
    ASSERT_EQ(WriteSome(wake.write, "w", 1, put), 0);
    bool woken = false;
    ASSERT_EQ(WaitReadyOrWoken(data.read, false, wake.read, woken), 0);
    EXPECT_TRUE(woken);
    char byte;
    size_t got = 0;
    ASSERT_EQ(ReadFile(wake.read, &byte, 1, got), 0);
    ASSERT_EQ(WriteSome(data.write, "d", 1, put), 0);
    ASSERT_EQ(WaitReadyOrWoken(data.read, false, wake.read, woken), 0);
    EXPECT_FALSE(woken);
    // An empty pipe is writable at once, with no wake pipe at all.
    ASSERT_EQ(WaitReadyOrWoken(wake.write, true, -1, woken), 0);
    EXPECT_FALSE(woken);
    for (int fd : {data.read, data.write, wake.read, wake.write})
        EXPECT_EQ(CloseFile(fd), 0);
}

TEST(ProcessTest, AFullNonBlockingPipeAnswersEAGAIN)
{
    PipeEnds ends;
    ASSERT_EQ(MakePipe(ends, false), 0);
    ASSERT_EQ(SetNonBlocking(ends.write), 0);
    const std::string block(4096, 'x');
    size_t total = 0;
    int error = 0;
    // A pipe holds at most 1 MB unless raised by root; stop well past that.
    while (total < (size_t(64) << 20)) {
        size_t put = 0;
        error = WriteSome(ends.write, block.data(), block.size(), put);
        if (error != 0)
            break;
        total += put;
    }
    EXPECT_EQ(error, EAGAIN);
    EXPECT_GT(total, 0u);
    EXPECT_EQ(CloseFile(ends.read), 0);
    size_t put = 0;
    // With the reader gone the write fails (SIGPIPE ignored for the check).
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(WriteSome(ends.write, "x", 1, put), EPIPE);
    EXPECT_EQ(CloseFile(ends.write), 0);
    EXPECT_EQ(SetNonBlocking(-1), EBADF);
    EXPECT_EQ(WriteSome(-1, "x", 1, put), EBADF);
}

}  // namespace
}  // namespace platform::os
