// The service's side of the launcher.

#include "platform/pdf/WorkerLauncher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/os/Process.h"
#include "platform/pdf/PageWorkerWire.h"

namespace platform::pdf {

namespace {

using Clock = std::chrono::steady_clock;

// The longest a launcher is waited for: its start (the program's, as a worker's) and its
// answer to a start (a fork), whatever time the page has.
constexpr double kLauncherStartSeconds = 5.0;
constexpr double kLaunchSeconds = 1.0;

std::mutex g_lock;
pid_t g_pid = -1;
int g_control = -1;
uint32_t g_sequence = 0;
Clock::time_point g_retryAfter{};
std::vector<pid_t>* g_ended = new std::vector<pid_t>;  // launchers killed, not yet reaped
std::atomic<uint64_t> g_launched{0};

Clock::time_point Sooner(Clock::time_point end, double seconds)
{
    return std::min(end,
                    Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

// Reaps the launchers killed before that have ended since; none is waited for.
void ReapEnded()
{
    std::vector<pid_t>& ended = *g_ended;
    ended.erase(std::remove_if(ended.begin(), ended.end(),
                               [](pid_t pid) {
                                   int signal = 0;
                                   return platform::os::ReapEndedChildProcess(pid, signal);
                               }),
                ended.end());
}

// Ends the launcher (it is reaped at a later start) and starts no other before the retry.
void Drop()
{
    if (g_control >= 0)
        ::close(g_control);
    g_control = -1;
    if (g_pid > 0) {
        ::kill(g_pid, SIGKILL);
        g_ended->push_back(g_pid);
    }
    g_pid = -1;
    g_retryAfter = Clock::now() +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kLauncherRetrySeconds));
}

// Receives one launcher record until end: false when none came, or not a whole one.
bool Await(launcher::Record& record, Clock::time_point end)
{
    for (;;) {
        const double left = std::chrono::duration<double>(end - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd readable{g_control, POLLIN, 0};
        const int polled = ::poll(&readable, 1, int(std::ceil(left * 1000)));
        if (polled < 0 && errno != EINTR)
            return false;
        if (polled > 0)
            break;
    }
    int stray = -1;
    const ssize_t got = wire::Receive(g_control, &record, sizeof record, &stray);
    if (stray >= 0)
        ::close(stray);
    return got == ssize_t(sizeof record) && record.magic == launcher::kMagic;
}

// Whether program is one this system built (a script stands in for it in some tests):
// only such a program can be a launcher, and nothing else is started as one.
bool Compiled(const std::string& program)
{
    const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    static const char kElf[4] = {0x7f, 'E', 'L', 'F'};
    char head[4] = {};
    const bool elf = ::read(fd, head, sizeof head) == ssize_t(sizeof head) && std::memcmp(head, kElf, 4) == 0;
    ::close(fd);
    return elf;
}

// Whether this process takes the orphans of its descendants. The workers' middle
// processes end at once: their children, the workers, then come to this process. Set only
// while a worker is started (and while the launcher is, which its descendants learn
// then): orphans of other programs this process starts are not its to reap.
bool TakeOrphans(bool take)
{
    return ::prctl(PR_SET_CHILD_SUBREAPER, take ? 1 : 0, 0, 0, 0) == 0;
}

struct TakingOrphans {
    bool taking = TakeOrphans(true);
    ~TakingOrphans() { (void)TakeOrphans(false); }
};

bool StartLauncher(const std::string& program, Clock::time_point end)
{
    if (!Compiled(program))
        return false;
    const TakingOrphans orphans;
    if (!orphans.taking)
        return false;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    pid_t pid = -1;
    const int error = platform::os::SpawnWithSocket(program, {kLauncherArgument}, ends[1], pid);
    ::close(ends[1]);
    if (error != 0) {
        ::close(ends[0]);
        return false;
    }
    g_pid = pid;
    g_control = ends[0];
    launcher::Record hello;
    if (!Await(hello, Sooner(end, kLauncherStartSeconds)) || hello.kind != launcher::kHello || hello.pid != pid) {
        Drop();
        return false;
    }
    return true;
}

}  // namespace

pid_t LaunchWorker(const std::string& program, int socket, Clock::time_point end)
{
    std::lock_guard<std::mutex> guard(g_lock);
    ReapEnded();
    if (g_pid > 0) {
        // Ended or stopped from outside: it would not answer.
        const char state = platform::os::ProcessState(g_pid);
        if (state == 0 || state == 'Z' || state == 'X' || state == 'T' || state == 't')
            Drop();
    }
    if (g_pid < 0) {
        if (Clock::now() < g_retryAfter)
            return -1;
        g_retryAfter = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(kLauncherRetrySeconds));
        if (!StartLauncher(program, end))
            return -1;
    }
    launcher::Record ask;
    ask.kind = launcher::kStart;
    if (++g_sequence == 0)
        ++g_sequence;
    ask.sequence = g_sequence;
    launcher::Record started;
    const TakingOrphans orphans;
    if (!orphans.taking || !wire::Send(g_control, &ask, sizeof ask, socket) ||
        !Await(started, Sooner(end, kLaunchSeconds)) || started.kind != launcher::kStarted ||
        started.sequence != ask.sequence) {
        Drop();
        return -1;
    }
    if (started.pid <= 0)
        return -1;  // a fork that failed: the program may still start
    // Only a child of this process is limited, watched and reaped here.
    if (platform::os::ParentProcess(pid_t(started.pid)) != ::getpid()) {
        Drop();
        return -1;
    }
    g_launched.fetch_add(1, std::memory_order_relaxed);
    return pid_t(started.pid);
}

pid_t LauncherPid()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_pid;
}

uint64_t LaunchedWorkers()
{
    return g_launched.load(std::memory_order_relaxed);
}

}  // namespace platform::pdf
