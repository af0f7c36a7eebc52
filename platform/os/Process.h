#pragma once
// Child processes started without a shell, talked to over pipes, and ended when they do
// not end by themselves; pipes that a second descriptor can wake a waiting reader of.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::os {

struct PipeEnds {
    int read = -1;
    int write = -1;
};

// A pipe whose ends are closed on exec; nonBlocking sets O_NONBLOCK on both ends.
[[nodiscard]] int MakePipe(PipeEnds& out, bool nonBlocking);
[[nodiscard]] int SetNonBlocking(int fd);
// One write(2), retried on EINTR: put is what went out. A full non-blocking pipe
// answers EAGAIN.
[[nodiscard]] int WriteSome(int fd, const void* buffer, size_t count, size_t& put);
// Waits without a time-out until fd is readable (or writable), or wakeFd (-1: none) is
// readable; woken tells which. EINTR is retried. 0 or errno.
[[nodiscard]] int WaitReadyOrWoken(int fd, bool forWriting, int wakeFd, bool& woken);

struct ChildProcess {
    pid_t pid = -1;
    int input = -1;   // write end: the child's standard input
    int output = -1;  // read end: the child's standard output and error
};

// Starts path (argv[0] is path itself, then arguments) with this process's environment.
// Both pipe ends kept here are close-on-exec, so a later child does not inherit them and
// hide this one's exit. The child starts with no signal held back. 0 or errno (ENOENT,
// EACCES: the program cannot run).
[[nodiscard]] int SpawnWithPipes(const std::string& path, const std::vector<std::string>& arguments, ChildProcess& out);

// Waits up to graceMs for the process to end, then kills it (SIGKILL); reaps it in both
// cases. True when it ended by itself within the grace.
bool EndChildProcess(pid_t pid, uint32_t graceMs);

// Starts path as ChildProcess does, with no pipes: its standard input reads nothing, its
// output and error go to /dev/null (whatever this process's are, a file the child's limits
// may forbid it to write to, a terminal it should not reach), and socket (one end of a
// socket pair) becomes its descriptor 3. 0 or errno.
[[nodiscard]] int SpawnWithSocket(const std::string& path, const std::vector<std::string>& arguments, int socket,
                                  pid_t& pid);

// Ends the child at once (SIGKILL) and reaps it.
void KillChildProcess(pid_t pid);
// Reaps the child, waiting for it to end; how it ended: the signal that ended it in
// signal (0 when it exited).
void ReapChildProcess(pid_t pid, int& signal);
// Reaps the child if it has ended, without waiting: true then, with how it ended in
// signal as ReapChildProcess tells it.
bool ReapEndedChildProcess(pid_t pid, int& signal);
// The process's state letter as the kernel shows it (R, S, D, T, t, Z ...); 0 when unknown.
char ProcessState(pid_t pid);

// Processor time, user and system, the process has used so far; negative when unknown.
double ProcessCpuSeconds(pid_t pid);
// Bytes of private writable memory (data, heap, anonymous maps) the process holds, as the
// kernel's data limit counts them; 0 when unknown.
uint64_t ProcessDataBytes(pid_t pid);
// Bytes of the process's memory that are resident and its own: resident pages less those
// shared with files or other processes (its libraries, a shared canvas); 0 when unknown.
uint64_t ProcessResidentBytes(pid_t pid);
// Sets the soft limit of the process's data memory (bytes) and processor time (whole
// seconds), their hard limits unlimited (as a child starts with them). 0 or errno.
[[nodiscard]] int SetChildLimits(pid_t pid, uint64_t dataBytes, uint64_t cpuSeconds);

// The cores this process may run on: its affinity, fewer than the machine's when pinned.
int UsableCores();

}  // namespace platform::os
