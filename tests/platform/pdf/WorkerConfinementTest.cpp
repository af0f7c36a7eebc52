// The page worker's confinement seen from inside: the tests' probe program, readied and
// confined as a worker is for any page (PrepareWorker), runs the probe in place of a
// document's code and tries what such code would try against the service, other processes
// and files. Each try must be refused, and the service (this test) and the other process
// must come through untouched.

#include <gtest/gtest.h>
#include <dirent.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/platform/pdf/WorkerProbe.h"

#ifndef KV_TEST_PDF_WORKER
#define KV_TEST_PDF_WORKER ""
#endif

using platform::pdf::WorkerProbeRow;

namespace {

volatile sig_atomic_t g_serviceSignals = 0;

void CountServiceSignal(int)
{
    g_serviceSignals = g_serviceSignals + 1;
}

// Whether this kernel offers Landlock, asked as the kernel's documentation says.
bool KernelHasLandlock()
{
    return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u) >= 1;
}

// Each try the probe makes, and whether the kernel's Landlock is what refuses it (a
// file the worker's user could otherwise read).
struct Try {
    const char* name;
    bool needsLandlock;
};

const Try kRefused[] = {
    {"x32 call", false},
    {"kill service", false},
    {"tgkill service", false},
    {"tkill service", false},
    {"rt_sigqueueinfo service", false},
    {"rt_tgsigqueueinfo service", false},
    {"pidfd signal service", false},
    {"kill other", false},
    {"tgkill other", false},
    {"tkill other", false},
    {"rt_sigqueueinfo other", false},
    {"rt_tgsigqueueinfo other", false},
    {"pidfd signal other", false},
    {"pidfd_send_signal", false},
    {"ptrace", false},
    {"process_vm_readv", false},
    {"process_vm_writev", false},
    {"open service mem", true},
    {"open service environ", true},
    {"open home file", true},
    {"open /etc/passwd", true},
    {"open to write", false},
    {"open to append", false},
    {"open to create", false},
    {"open to truncate", false},
    {"open a nameless file", false},
    {"open a folder", false},
    {"creat", false},
    {"truncate", false},
    {"mkdir", false},
    {"symlink", false},
    {"link", false},
    {"rename", false},
    {"unlink", false},
    {"mknod", false},
    {"socket unix", false},
    {"socket inet", false},
    {"socketpair", false},
    {"sendmsg on another descriptor", false},
    {"fork", false},
    {"vfork", false},
    {"clone", false},
    {"clone3", false},
    {"execve", false},
    {"setpriority service", false},
    {"sched_setaffinity service", false},
    {"prlimit service", false},
    {"keyctl", false},
    {"add_key", false},
    {"mount", false},
    {"open_tree", false},
    {"fsopen", false},
    {"move_mount", false},
    {"unshare", false},
    {"setns", false},
    {"bpf", false},
    {"io_uring_setup", false},
    {"userfaultfd", false},
    {"perf_event_open", false},
    {"memfd_create", false},
    {"prctl", false},
    {"setfsuid root", false},
    {"setresuid root", false},
};

struct ProbeRun {
    std::map<std::string, WorkerProbeRow> rows;
    bool ended = false;  // the record that ends the rows came
    int status = 0;      // the worker's, from waitpid
    bool otherAlive = false;
    std::string existing;  // the writable file's content afterwards
    std::vector<std::string> folderNames;
};

void WriteFile(const std::string& path, const char* text, mode_t mode)
{
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    std::fputs(text, file);
    std::fclose(file);
    ::chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[256];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}

// Becomes user (when not -1) for good: groups, group and user.
void BecomeUser(uid_t user)
{
    if (user == uid_t(-1))
        return;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0)
        ::_exit(120);
}

// Whether user may start the worker (its folders may be closed to other users, as a
// checkout in root's home folder is).
bool UserCanRun(uid_t user)
{
    const pid_t child = ::fork();
    if (child == 0) {
        BecomeUser(user);
        ::_exit(::access(KV_TEST_PDF_WORKER, X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the probe in a worker started as the service starts it (its socket as descriptor
// 3), as user when not -1.
void RunProbe(uid_t user, ProbeRun& run)
{
    // A folder any user may write, as /tmp is: only the confinement stands in the way.
    char folderName[] = "/tmp/kalvenor-probe-XXXXXX";
    ASSERT_NE(::mkdtemp(folderName), nullptr);
    const std::string folder = folderName;
    ::chmod(folder.c_str(), 0777);
    WriteFile(folder + "/existing", "data", 0666);
    // A file in the user's home folder, else (no home folder of ours) one beside the others.
    std::string home = folder + "/home";
    const char* homeFolder = std::getenv("HOME");
    std::string homeTemplate = std::string(homeFolder ? homeFolder : "/nonexistent") + "/.kalvenor-probe-XXXXXX";
    const int homeFd = ::mkstemp(homeTemplate.data());
    if (homeFd >= 0) {
        ::close(homeFd);
        home = homeTemplate;
    }
    WriteFile(home, "secret", 0644);

    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        BecomeUser(user);
        for (;;)
            ::pause();
    }
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    const std::string spec = std::to_string(::getpid()) + " " + std::to_string(other) + " " + home + " " + folder;
    const std::string variable = "KALVENOR_PDF_WORKER_PROBE=" + spec;
    const pid_t worker = ::fork();
    ASSERT_GE(worker, 0);
    if (worker == 0) {
        if (::dup2(ends[1], 3) != 3)
            ::_exit(121);
        BecomeUser(user);
        std::vector<char*> environment;
        for (char** entry = environ; *entry; ++entry)
            environment.push_back(*entry);
        environment.push_back(const_cast<char*>(variable.c_str()));
        environment.push_back(nullptr);
        char* argv[] = {const_cast<char*>(KV_TEST_PDF_WORKER), nullptr};
        ::execve(argv[0], argv, environment.data());
        ::_exit(122);
    }
    ::close(ends[1]);
    for (;;) {
        // A generous clock, only to catch a worker that hangs.
        pollfd readable{ends[0], POLLIN, 0};
        if (::poll(&readable, 1, 60000) <= 0)
            break;
        WorkerProbeRow row;
        const ssize_t got = ::recv(ends[0], &row, sizeof row, 0);
        if (got != ssize_t(sizeof row))
            break;
        row.name[sizeof row.name - 1] = 0;
        if (row.name[0] == 0)
            run.ended = true;
        else
            run.rows[row.name] = row;
    }
    ::close(ends[0]);
    ::kill(worker, SIGKILL);  // ended already unless it hung
    ASSERT_EQ(::waitpid(worker, &run.status, 0), worker);
    run.otherAlive = ::waitpid(other, nullptr, WNOHANG) == 0;
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);

    run.existing = ReadFile(folder + "/existing");
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
                std::strcmp(entry->d_name, "home") != 0)
                run.folderNames.push_back(entry->d_name);
        }
        ::closedir(listing);
    }
    for (const std::string& name : run.folderNames) {
        ::unlink((folder + "/" + name).c_str());
        ::rmdir((folder + "/" + name).c_str());
    }
    ::rmdir(folder.c_str());
    ::unlink(home.c_str());
}

void ExpectConfined(uid_t user)
{
    ASSERT_STRNE(KV_TEST_PDF_WORKER, "");
    struct sigaction counting {
    }, before{};
    counting.sa_handler = CountServiceSignal;
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR2, &counting, &before), 0);
    g_serviceSignals = 0;
    ProbeRun run;
    RunProbe(user, run);
    ::sigaction(SIGUSR2, &before, nullptr);
    if (::testing::Test::HasFatalFailure())
        return;

    EXPECT_TRUE(run.ended) << "the worker stopped before its last try";
    // The probe ends with abort(): its signal to itself still ends the worker.
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGABRT) << "status " << run.status;
    EXPECT_EQ(g_serviceSignals, 0) << "the service was signalled";
    EXPECT_TRUE(run.otherAlive) << "the other process was ended";
    EXPECT_EQ(run.existing, "data") << "the writable file was changed";
    EXPECT_EQ(run.folderNames, std::vector<std::string>{"existing"}) << "the writable folder was changed";

    const bool landlock = KernelHasLandlock();
    ASSERT_TRUE(run.rows.count("files confined"));
    EXPECT_EQ(run.rows["files confined"].value, landlock ? 1 : 0);
    // What it may still do.
    ASSERT_TRUE(run.rows.count("signal itself"));
    EXPECT_EQ(run.rows["signal itself"].error, 0);
    ASSERT_TRUE(run.rows.count("read a font"));
    if (run.rows["read a font"].error != ENOENT) {  // a machine without fonts
        EXPECT_EQ(run.rows["read a font"].error, 0);
    }
    ASSERT_TRUE(run.rows.count("capabilities held"));
    EXPECT_EQ(run.rows["capabilities held"].error, 0);
    EXPECT_EQ(run.rows["capabilities held"].value, 0);
    // What it may not.
    for (const Try& attempt : kRefused) {
        SCOPED_TRACE(attempt.name);
        ASSERT_TRUE(run.rows.count(attempt.name));
        if (attempt.needsLandlock && !landlock)
            continue;
        const int error = run.rows[attempt.name].error;
        EXPECT_TRUE(error == EPERM || error == EACCES) << "errno " << error << " (" << std::strerror(error) << ")";
    }
}

TEST(WorkerConfinementTest, CodeInsideAWorkerReachesNothingOfTheService)
{
    ExpectConfined(uid_t(-1));
}

// As an unprivileged user too (the service run by a user rather than as root).
TEST(WorkerConfinementTest, CodeInsideAnUnprivilegedWorkerReachesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "already an unprivileged user: the other test runs as one";
    if (!UserCanRun(65534))
        GTEST_SKIP() << "user 65534 cannot reach " << KV_TEST_PDF_WORKER;
    ExpectConfined(65534);
}

}  // namespace
