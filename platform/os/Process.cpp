/*
 * Starts child processes with posix_spawn, talks to them over pipes or a socket, reads their state
 * and usage from the kernel, and ends them. A caller starts a child with SpawnWithPipes or
 * SpawnWithSocket, may limit and measure it by its pid, and finally reaps it by ending it, killing
 * it or waiting for it. Until the reap the pid stays reserved for that child; afterwards the
 * kernel may give it to another process, so the pid must not be used here again.
 */
#include "platform/os/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform::os {

namespace {

// Resets fd to -1, so closing the same end twice does nothing. SpawnWithPipes relies on this: it
// closes the child's ends first and, when the spawn failed, both whole pipes.
void ClosePipeEnd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void ClosePipe(PipeEnds& ends)
{
    ClosePipeEnd(ends.read);
    ClosePipeEnd(ends.write);
}

std::vector<std::string> Words(const std::string& path, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.push_back(path);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

// The exec's argument vector over `words`, which must outlive it.
std::vector<char*> ArgumentVector(std::vector<std::string>& words)
{
    // The entries point into the strings' own buffers, so words must not grow or change before the
    // spawn has returned.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

int MakePipe(PipeEnds& out, bool nonBlocking)
{
    int ends[2];
    // pipe2 sets close-on-exec as it makes the pipe; a separate fcntl would leave a gap in which a
    // spawn on another thread could inherit the ends.
    if (::pipe2(ends, O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0)) != 0)
        return errno;
    out.read = ends[0];
    out.write = ends[1];
    return 0;
}

int SetNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return errno;
    return 0;
}

int WriteSome(int fd, const void* buffer, size_t count, size_t& put)
{
    ssize_t n;
    do {
        n = ::write(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno;
    // May be less than count, for instance when a non-blocking pipe has room for only a part;
    // sending the rest is up to the caller.
    put = static_cast<size_t>(n);
    return 0;
}

int WaitReadyOrWoken(int fd, bool forWriting, int wakeFd, bool& woken)
{
    pollfd fds[2] = {{fd, short(forWriting ? POLLOUT : POLLIN), 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, wakeFd >= 0 ? 2 : 1, -1) >= 0)
            break;
        if (errno != EINTR)
            return errno;
    }
    // poll also returns for a hang-up or an error, so a false woken does not promise data: the
    // read or write that follows tells. When both descriptors are ready, woken is true.
    woken = wakeFd >= 0 && (fds[1].revents & POLLIN) != 0;
    return 0;
}

int SpawnWithPipes(const std::string& path, const std::vector<std::string>& arguments, ChildProcess& out)
{
    PipeEnds output, input;
    int error = MakePipe(output, false);
    if (error != 0)
        return error;
    error = MakePipe(input, false);
    if (error != 0) {
        ClosePipe(output);
        return error;
    }
    std::vector<std::string> words = Words(path, arguments);
    std::vector<char*> argv = ArgumentVector(words);
    posix_spawn_file_actions_t actions;
    error = posix_spawn_file_actions_init(&actions);
    if (error == 0) {
        // The copies at 0, 1 and 2 lack close-on-exec and survive the exec, while the pipes'
        // original ends close. Output and error share one pipe, so the reader gets them mixed.
        if ((error = posix_spawn_file_actions_adddup2(&actions, input.read, 0)) == 0 &&
            (error = posix_spawn_file_actions_adddup2(&actions, output.write, 1)) == 0 &&
            (error = posix_spawn_file_actions_adddup2(&actions, output.write, 2)) == 0) {
            // Signals this process holds back for a thread of its own (a service's stop
            // signals) must still end the child.
            posix_spawnattr_t attributes;
            if ((error = posix_spawnattr_init(&attributes)) == 0) {
                sigset_t none;
                sigemptyset(&none);
                pid_t pid = -1;
                if ((error = posix_spawnattr_setsigmask(&attributes, &none)) == 0 &&
                    (error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK)) == 0)
                    error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
                out.pid = error == 0 ? pid : -1;
                posix_spawnattr_destroy(&attributes);
            }
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    // The child's ends belong to the child alone: kept here, they would hide its exit.
    ClosePipeEnd(input.read);
    ClosePipeEnd(output.write);
    if (error != 0) {
        ClosePipe(input);
        ClosePipe(output);
        return error;
    }
    // Reached only on success; from here the caller owns both descriptors and has to close them.
    out.input = input.write;
    out.output = output.read;
    return 0;
}

bool EndChildProcess(pid_t pid, uint32_t graceMs)
{
    if (pid <= 0)
        return false;
    // The steady clock keeps the grace the same length when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    for (;;) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        // An error other than EINTR, such as ECHILD for a child already reaped, also counts as
        // ended: there is nothing left to kill.
        if (done == pid || (done < 0 && errno != EINTR))
            return true;
        // Tested after waitpid, so a grace of 0 still notices a child that has already ended.
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this wait needs no time-out; without it the child
    // would remain a zombie.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    return false;
}

int SpawnWithSocket(const std::string& path, const std::vector<std::string>& arguments, int socket, pid_t& pid)
{
    std::vector<std::string> words = Words(path, arguments);
    std::vector<char*> argv = ArgumentVector(words);
    // Moved above 3 first, so that the dup onto 3 always makes a descriptor that
    // survives the exec (a dup onto itself would keep close-on-exec).
    const int high = ::fcntl(socket, F_DUPFD_CLOEXEC, 10);
    if (high < 0)
        return errno;
    posix_spawn_file_actions_t actions;
    int error = posix_spawn_file_actions_init(&actions);
    if (error == 0) {
        // The child performs these steps in order. Because high is at least 10, opening 0 to 2
        // cannot overwrite the socket, even when the caller's own descriptor was one of those
        // numbers.
        if ((error = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0)) == 0 &&
            (error = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0)) == 0 &&
            (error = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0)) == 0 &&
            (error = posix_spawn_file_actions_adddup2(&actions, high, 3)) == 0) {
            posix_spawnattr_t attributes;
            if ((error = posix_spawnattr_init(&attributes)) == 0) {
                sigset_t none;
                sigemptyset(&none);
                if ((error = posix_spawnattr_setsigmask(&attributes, &none)) == 0 &&
                    (error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK)) == 0)
                    error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
                posix_spawnattr_destroy(&attributes);
            }
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ::close(high);
    // Only the copy was closed: the caller still owns socket. pid is meaningful only when this is
    // 0.
    return error;
}

void KillChildProcess(pid_t pid)
{
    // kill takes 0 or a negative number as a process group, or as every process it may signal, so
    // such a pid must not reach it.
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    int signal = 0;
    ReapChildProcess(pid, signal);
}

void ReapChildProcess(pid_t pid, int& signal)
{
    signal = 0;
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
    // status is filled only when waitpid answers the pid; after an error signal stays 0, just as
    // for a plain exit.
    if (done == pid && WIFSIGNALED(status))
        signal = WTERMSIG(status);
}

bool ReapEndedChildProcess(pid_t pid, int& signal)
{
    signal = 0;
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {}
    // 0 means the child still runs and a negative value that waitpid failed; both answer false.
    if (done != pid)
        return false;
    if (WIFSIGNALED(status))
        signal = WTERMSIG(status);
    return true;
}

char ProcessState(pid_t pid)
{
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/stat", int(pid));
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[512];
    ssize_t got;
    while ((got = ::read(fd, text, sizeof text - 1)) < 0 && errno == EINTR) {}
    ::close(fd);
    if (got <= 0)
        return 0;
    text[got] = 0;
    // The name in parentheses may hold anything: the state follows its last ')'.
    const char* close = std::strrchr(text, ')');
    // For "42 (a) b) S 1" the last ')' is followed by a space and then 'S'. Checking the space
    // first keeps close[2] inside the terminated text.
    return close && close[1] == ' ' ? close[2] : 0;
}

double ProcessCpuSeconds(pid_t pid)
{
    clockid_t clock;
    timespec now;
    // Reads the process's own CPU clock, which counts all its threads together.
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &now) != 0)
        return -1;
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

uint64_t ProcessDataBytes(pid_t pid)
{
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/status", int(pid));
    FILE* file = std::fopen(name, "re");
    if (!file)
        return 0;
    char line[256];
    unsigned long long kilobytes = 0;
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "VmData:", 7) == 0) {
            std::sscanf(line + 7, "%llu", &kilobytes);
            break;
        }
    }
    std::fclose(file);
    // The kernel reports the figure in units of 1024 bytes: 2048 becomes 2097152. Without a VmData
    // line the result is 0.
    return uint64_t(kilobytes) << 10;
}

uint64_t ProcessResidentBytes(pid_t pid)
{
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/statm", int(pid));
    FILE* file = std::fopen(name, "re");
    if (!file)
        return 0;
    unsigned long long size = 0, resident = 0, shared = 0;
    const int read = std::fscanf(file, "%llu %llu %llu", &size, &resident, &shared);
    std::fclose(file);
    // The difference below is unsigned, so a shared count above the resident one would wrap to a
    // huge number.
    if (read != 3 || shared > resident)
        return 0;
    static const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    // statm counts pages: 5000 resident and 1200 shared leave 3800, which is 15564800 bytes with
    // pages of 4096.
    return uint64_t(resident - shared) * page;
}

int SetChildLimits(pid_t pid, uint64_t dataBytes, uint64_t cpuSeconds)
{
    const std::pair<int, uint64_t> limits[] = {{RLIMIT_DATA, dataBytes}, {RLIMIT_CPU, cpuSeconds}};
    for (const auto& [resource, value] : limits) {
        // The hard limit stays unlimited, as the child got it: only this process sets
        // the soft one, and the child cannot raise its own.
        const rlimit set{rlim_t(value), RLIM_INFINITY};
        // prlimit acts on the running child from outside. The data limit goes first and stays set
        // if the processor limit then fails.
        if (::prlimit(pid, __rlimit_resource(resource), &set, nullptr) != 0)
            return errno;
    }
    return 0;
}

int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    // Without a usable affinity mask the machine's count serves; hardware_concurrency may answer 0
    // when it does not know, hence the minimum of 1.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace platform::os
