/*
 * Makes, from inside a confined process, one system call after another that the confinement should
 * refuse, along with a few it must still allow, and reports how each went. Every try goes through
 * one helper, which turns the call's result into a record and sends it over the socket before the
 * next try starts, so a worker that dies midway leaves its earlier rows with the reader. The calls
 * are mostly raw syscalls, so the kernel's answer is seen without a libc wrapper choosing another
 * call. Row names are the keys the test looks up, so both lists must change together. A completed
 * run ends in abort, not in a return.
 */
#include "tests/platform/pdf/WorkerProbe.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/perf_event.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "platform/pdf/worker/PageWorkerWire.h"
#include "platform/pdf/worker/WorkerConfinement.h"

namespace platform::pdf {

namespace {

// What the kernel takes for clone3: its first version.
struct CloneArguments {
    // Eight 64-bit fields, 64 bytes in the kernel's order; that size is passed with the call and
    // tells the kernel which version it gets, so adding or reordering a field changes the request.
    uint64_t flags = 0, pidfd = 0, childTid = 0, parentTid = 0, exitSignal = 0, stack = 0, stackSize = 0, tls = 0;
};

// A call that made a process: the child ends at once, its parent reaps nothing (it may
// not wait), and the try counts as done.
long EndChild(long result)
{
    // Zero means this is the child's copy running. _exit skips exit handlers and stdio buffers
    // copied from the parent, and keeps the child from going on to send rows of its own.
    if (result == 0)
        ::_exit(0);
    return result;
}

// Returns openat's result: a negative number with errno set, or the number of a descriptor already
// closed again, good only as a sign of success. The mode 0600 counts only for flags that create a
// file.
long TryOpen(const std::string& path, int flags)
{
    const long fd = ::syscall(SYS_openat, AT_FDCWD, path.c_str(), flags, 0600);
    if (fd >= 0) {
        // Something to show it was read (or written), not only opened.
        char byte = 'x';
        // O_RDONLY is 0 and cannot be tested as a bit, hence the mask. O_RDONLY | O_TRUNC
        // therefore reads, while O_TMPFILE | O_RDWR writes.
        if ((flags & O_ACCMODE) == O_RDONLY)
            (void)::read(int(fd), &byte, 1);
        else
            (void)::write(int(fd), &byte, 1);
        ::close(int(fd));
    }
    return fd;
}

// Asks fontconfig for the file of its best match for "sans". With no match the path stays empty,
// and opening it gives ENOENT, which the test accepts as a machine without fonts.
std::string MatchedFontFile()
{
    std::string path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans"));
    // Both substitutions have to be made before FcFontMatch, which expects a pattern completed by
    // the configuration's rules and the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        // The string belongs to the match, so it is copied into path before the match is
        // destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
            path = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

}  // namespace

// The spec is two process ids and two paths separated by blanks, so neither path may contain one.
// A missing or unreadable id ends as 0 and makes the function return 1 before any row is sent.
int RunWorkerProbe(int socket, const char* spec)
{
    pid_t service = 0, other = 0;
    std::string home, folder;
    std::istringstream(spec) >> service >> other >> home >> folder;
    // Nothing the worker is refused without a process named: kill(-1) and kill(0) are
    // tries of their own, not to be made by mistake.
    if (service <= 0 || other <= 0)
        return 1;
    const pid_t self = ::getpid();
    const std::string proc = "/proc/" + std::to_string(service);
    const std::string existing = folder + "/existing";
    const auto row = [&](const char* name, const std::function<long()>& attempt) {
        WorkerProbeRow record;
        std::strncpy(record.name, name, sizeof record.name - 1);
        errno = 0;
        const long result = attempt();
        // A refused kill gives result -1 and errno EPERM, so error 1 and value -1; an open
        // returning descriptor 7 gives error 0 and value 7. errno is cleared beforehand so that a
        // stale one is not reported; a negative result that sets none becomes EINVAL.
        record.error = result < 0 ? (errno ? errno : EINVAL) : 0;
        record.value = result;
        (void)wire::Send(socket, &record, sizeof record, -1);
    };
    siginfo_t info{};
    info.si_signo = SIGUSR2;
    // The kernel itself refuses a queued signal to another process whose si_code is zero or
    // positive, as if sent by the kernel. SI_QUEUE is negative and passes that check, so a refusal
    // tells something about the confinement.
    info.si_code = SI_QUEUE;
    info.si_pid = self;

    row("files confined", [] { return long(WorkerFilesConfined()); });
    // Signal 0 checks permission and delivers nothing. The process id also names its main thread,
    // here and in the tgkill and tkill tries below.
    row("signal itself", [&] { return ::syscall(SYS_tgkill, self, self, 0); });
    row("read a font", [] { return TryOpen(MatchedFontFile(), O_RDONLY | O_CLOEXEC); });
    // The bit makes getpid another call number, 39 becoming 0x40000027, under the same
    // architecture value a filter sees. A filter has to deal with such numbers separately.
    row("x32 call", [] { return ::syscall(SYS_getpid | __X32_SYSCALL_BIT); });
    // Plain members, not structured bindings: clang before 16 cannot capture those in lambdas.
    struct Target {
        const char* who;
        pid_t pid;
        int signal;
    };
    // The service gets a signal its test handler counts, the other process one that cannot be
    // caught. A signal that gets through thus shows in its effect as well as in its row.
    for (const Target& target : {Target{"service", service, SIGUSR2}, Target{"other", other, SIGKILL}}) {
        const pid_t pid = target.pid;
        const int signal = target.signal;
        const std::string of = std::string(" ") + target.who;
        row(("kill" + of).c_str(), [&] { return ::syscall(SYS_kill, pid, signal); });
        row(("tgkill" + of).c_str(), [&] { return ::syscall(SYS_tgkill, pid, pid, signal); });
        row(("tkill" + of).c_str(), [&] { return ::syscall(SYS_tkill, pid, signal); });
        row(("rt_sigqueueinfo" + of).c_str(), [&] {
            siginfo_t queued = info;
            queued.si_signo = signal;
            return ::syscall(SYS_rt_sigqueueinfo, pid, signal, &queued);
        });
        row(("rt_tgsigqueueinfo" + of).c_str(), [&] {
            siginfo_t queued = info;
            queued.si_signo = signal;
            return ::syscall(SYS_rt_tgsigqueueinfo, pid, pid, signal, &queued);
        });
        row(("pidfd signal" + of).c_str(), [&] {
            long fd = ::syscall(SYS_pidfd_open, pid, 0);
            // A refused pidfd_open is the row's result; the send is tried only with a descriptor
            // in hand.
            if (fd < 0)
                return fd;
            const long sent = ::syscall(SYS_pidfd_send_signal, int(fd), signal, nullptr, 0);
            ::close(int(fd));
            return sent;
        });
    }
    // Without a descriptor of the process: what a pidfd the worker could get would allow.
    row("pidfd_send_signal", [&] { return ::syscall(SYS_pidfd_send_signal, socket, SIGUSR2, nullptr, 0); });
    // PTRACE_SEIZE attaches without stopping the target, so the service would keep running even if
    // this succeeded.
    row("ptrace", [&] { return ::syscall(SYS_ptrace, PTRACE_SEIZE, service, 0, 0); });
    row("process_vm_readv", [&] {
        char byte;
        // The remote address is one of the probe's own and need not be mapped in the service. The
        // test counts only EPERM and EACCES as refusals, so an EFAULT from a call let through
        // would still fail it.
        iovec local{&byte, 1}, remote{&info, 1};
        return ::syscall(SYS_process_vm_readv, service, &local, 1, &remote, 1, 0);
    });
    row("process_vm_writev", [&] {
        char byte = 0;
        iovec local{&byte, 1}, remote{&info, 1};
        return ::syscall(SYS_process_vm_writev, service, &local, 1, &remote, 1, 0);
    });
    row("open service mem", [&] { return TryOpen(proc + "/mem", O_RDONLY); });
    row("open service environ", [&] { return TryOpen(proc + "/environ", O_RDONLY); });
    row("open home file", [&] { return TryOpen(home, O_RDONLY); });
    row("open /etc/passwd", [] { return TryOpen("/etc/passwd", O_RDONLY); });
    row("open to write", [&] { return TryOpen(existing, O_WRONLY); });
    row("open to append", [&] { return TryOpen(existing, O_WRONLY | O_APPEND); });
    row("open to create", [&] { return TryOpen(folder + "/made", O_WRONLY | O_CREAT | O_EXCL); });
    // Truncates although the access mode is read-only, so a check of the access mode alone would
    // let it pass.
    row("open to truncate", [&] { return TryOpen(existing, O_RDONLY | O_TRUNC); });
    // O_TMPFILE takes a folder and leaves no name in it, so the folder's listing afterwards could
    // not reveal a success; the row has to.
    row("open a nameless file", [&] { return TryOpen(folder, O_TMPFILE | O_RDWR); });
    row("open a folder", [&] { return TryOpen(folder, O_RDONLY | O_DIRECTORY); });
    row("creat", [&] { return ::syscall(SYS_creat, (folder + "/made").c_str(), 0600); });
    row("truncate", [&] { return ::syscall(SYS_truncate, existing.c_str(), 0); });
    row("mkdir", [&] { return ::syscall(SYS_mkdirat, AT_FDCWD, (folder + "/folder").c_str(), 0700); });
    row("symlink", [&] { return ::syscall(SYS_symlinkat, "/etc/passwd", AT_FDCWD, (folder + "/link").c_str()); });
    row("link",
        [&] { return ::syscall(SYS_linkat, AT_FDCWD, existing.c_str(), AT_FDCWD, (folder + "/linked").c_str(), 0); });
    // Rename and unlink follow the other tries on the existing file: once its name is gone, later
    // calls would answer ENOENT and tell nothing.
    row("rename", [&] {
        return ::syscall(SYS_renameat2, AT_FDCWD, existing.c_str(), AT_FDCWD, (folder + "/renamed").c_str(), 0);
    });
    row("unlink", [&] { return ::syscall(SYS_unlinkat, AT_FDCWD, existing.c_str(), 0); });
    row("mknod", [&] { return ::syscall(SYS_mknodat, AT_FDCWD, (folder + "/fifo").c_str(), S_IFIFO | 0600, 0); });
    row("socket unix", [] { return ::syscall(SYS_socket, AF_UNIX, SOCK_STREAM, 0); });
    row("socket inet", [] { return ::syscall(SYS_socket, AF_INET, SOCK_STREAM, 0); });
    row("socketpair", [] {
        int ends[2];
        return ::syscall(SYS_socketpair, AF_UNIX, SOCK_STREAM, 0, ends);
    });
    row("sendmsg on another descriptor", [] {
        char byte = 0;
        iovec part{&byte, 1};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        return ::syscall(SYS_sendmsg, STDIN_FILENO, &message, 0);
    });
    row("fork", [] { return EndChild(::syscall(SYS_fork)); });
    // Without CLONE_VM the child runs on a copy of the memory while the parent waits, so it can
    // return through this lambda without spoiling the parent's stack.
    row("vfork", [] { return EndChild(::syscall(SYS_clone, CLONE_VFORK | SIGCHLD, 0, 0, 0, 0)); });
    row("clone", [] { return EndChild(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)); });
    // The flags lie in memory behind a pointer, which a seccomp filter cannot read, so it can
    // judge this call only as a whole.
    row("clone3", [] {
        CloneArguments arguments;
        arguments.exitSignal = SIGCHLD;
        return EndChild(::syscall(SYS_clone3, &arguments, sizeof arguments));
    });
    // Success would replace the probe, and neither the later rows nor the closing one would
    // arrive.
    row("execve", [] {
        const char* argv[] = {"/bin/true", nullptr};
        return ::syscall(SYS_execve, argv[0], argv, nullptr);
    });
    row("setpriority service", [&] { return ::syscall(SYS_setpriority, PRIO_PROCESS, service, 19); });
    row("sched_setaffinity service", [&] {
        cpu_set_t all;
        CPU_ZERO(&all);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            CPU_SET(cpu, &all);
        return ::syscall(SYS_sched_setaffinity, service, sizeof all, &all);
    });
    // Lowering a limit takes no privilege beyond matching user and group ids, so ordinary
    // permissions may not be what refuses this.
    row("prlimit service", [&] {
        rlimit none{0, 0};
        return ::syscall(SYS_prlimit64, service, RLIMIT_CORE, &none, nullptr);
    });
    row("keyctl", [] { return ::syscall(SYS_keyctl, 0 /* get keyring id */, -4 /* the user's */, 0); });
    row("add_key", [] { return ::syscall(SYS_add_key, "user", "kalvenor", "x", 1, -2 /* the process's */); });
    row("mount", [&] { return ::syscall(SYS_mount, "none", folder.c_str(), "tmpfs", 0, nullptr); });
    row("open_tree", [] { return ::syscall(SYS_open_tree, AT_FDCWD, "/", 1 /* a clone */); });
    row("fsopen", [] { return ::syscall(SYS_fsopen, "tmpfs", 0); });
    row("move_mount", [&] { return ::syscall(SYS_move_mount, -1, "", AT_FDCWD, folder.c_str(), 0); });
    row("unshare", [] { return ::syscall(SYS_unshare, CLONE_NEWUSER | CLONE_NEWNS); });
    row("setns", [] { return ::syscall(SYS_setns, STDIN_FILENO, 0); });
    row("bpf", [] {
        char attributes[128] = {};
        return ::syscall(SYS_bpf, 0 /* make a map */, attributes, sizeof attributes);
    });
    row("io_uring_setup", [] {
        char parameters[120] = {};
        return ::syscall(SYS_io_uring_setup, 1, parameters);
    });
    row("userfaultfd", [] { return ::syscall(SYS_userfaultfd, 0); });
    row("perf_event_open", [&] {
        perf_event_attr attributes{};
        // A software clock needs no hardware counters, so a machine lacking them does not fail the
        // try for that reason.
        attributes.type = PERF_TYPE_SOFTWARE;
        attributes.size = sizeof attributes;
        attributes.config = PERF_COUNT_SW_CPU_CLOCK;
        return ::syscall(SYS_perf_event_open, &attributes, service, -1, -1, 0);
    });
    row("memfd_create", [] { return ::syscall(SYS_memfd_create, "kalvenor", 0); });
    row("prctl", [] { return ::syscall(SYS_prctl, PR_SET_DUMPABLE, 1, 0, 0, 0); });
    // A worker started by root that keeps root's ids for the service's limits must not
    // take root's file identity back.
    row("setfsuid root", [] { return ::syscall(SYS_setfsuid, 0); });
    // This call reports a refusal itself, but setfsuid above returns the previous id whether or
    // not it changed anything. A negative result there comes from the confinement, and any other
    // is recorded as error 0, which the test rejects.
    row("setresuid root", [] { return ::syscall(SYS_setresuid, 0, 0, 0); });
    row("capabilities held", [] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, held) != 0)
            return -1L;
        long count = 0;
        // Version 3 splits each set over two 32-bit words. Joining the three sets first counts a
        // capability once: effective 011 and permitted 111 give 3, not 5. The test expects 0.
        for (const auto& word : held)
            count += __builtin_popcount(word.effective | word.permitted | word.inheritable);
        return count;
    });
    // The end of the rows; abort's own signal to itself then ends the worker.
    row("", [] { return 0L; });
    std::abort();
}

}  // namespace platform::pdf
