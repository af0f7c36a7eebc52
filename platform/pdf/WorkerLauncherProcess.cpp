// The launcher's side: a pre-started, partly confined worker that forks the workers the
// service asks for.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pdf/PageWorker.h"
#include "platform/pdf/PageWorkerWire.h"
#include "platform/pdf/WorkerConfinement.h"
#include "platform/pdf/WorkerLauncher.h"

namespace platform::pdf {

namespace {

// The name the program was started under, which its workers take back: the launcher's
// own is kLauncherName, so that it is told apart from them.
char g_workerName[17] = {};

// The threads of this process, from the kernel's count; 0 when unknown.
int ThreadCount()
{
    FILE* file = std::fopen("/proc/self/status", "re");
    if (!file)
        return 0;
    char line[256];
    int threads = 0;
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "Threads:", 8) == 0) {
            threads = std::atoi(line + 8);
            break;
        }
    }
    std::fclose(file);
    return threads;
}

// Receives one record of exactly sizeof *record with exactly one descriptor, a socket;
// anything else is dropped (its descriptors closed). 1: a record in *record and *fd;
// 0: dropped; -1: the service is gone.
int ReceiveStart(int control, launcher::Record* record, int* fd)
{
    *fd = -1;
    iovec part{record, sizeof *record};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int) * 4)];
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    ssize_t got;
    while ((got = ::recvmsg(control, &message, MSG_CMSG_CLOEXEC | MSG_TRUNC)) < 0 && errno == EINTR) {}
    if (got <= 0)
        return -1;
    int count = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t held = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < held; ++i) {
            int received;
            std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            if (++count == 1)
                *fd = received;
            else
                ::close(received);
        }
    }
    struct stat info;
    const bool sound = got == ssize_t(sizeof *record) && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
                       count == 1 && record->magic == launcher::kMagic && record->kind == launcher::kStart &&
                       ::fstat(*fd, &info) == 0 && S_ISSOCK(info.st_mode);
    if (!sound) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
        return 0;
    }
    return 1;
}

// Forks a worker on socket through a middle process that ends at once, so that the
// worker becomes the service's child. Its pid, -1 when a fork failed. told is memory
// shared with the middle process, where it leaves the worker's pid.
pid_t Launch(int control, int socket, volatile pid_t* told)
{
    *told = -1;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The middle process borrows the launcher's memory while the launcher waits: a copy of
    // its own would cost a second copy of the page tables, and their teardown, per worker.
    // (A sanitizer's runtime is kept to the forks it knows.)
    const pid_t middle = ::vfork();
#else
    const pid_t middle = ::fork();
#endif
    if (middle < 0)
        return -1;
    if (middle == 0) {
        const pid_t worker = ::fork();
        if (worker == 0) {
            // The launcher's memory for pids is not the worker's to write; its socket
            // becomes descriptor 3, over the control socket (the rest is closed as it
            // confines itself).
            ::munmap(const_cast<pid_t*>(told), sizeof(pid_t));
            (void)::prctl(PR_SET_NAME, g_workerName, 0, 0, 0);
            (void)control;
            if (::dup2(socket, 3) != 3)
                EndWorker(1);
            EndWorker(RunLaunchedWorker(3));
        }
        *told = worker;
        EndWorker(0);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {}
    return *told;
}

}  // namespace

int RunWorkerLauncher(int control)
{
    // Each worker would otherwise bind the libraries' symbols it calls on its first page,
    // a cost paid again in every fork: bound once here, at the start of the program
    // (started again for it, its control socket kept). A failed start goes on unbound.
    if (!std::getenv("LD_BIND_NOW") && ::setenv("LD_BIND_NOW", "1", 1) == 0) {
        char self[4096];
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (length > 0) {
            self[length] = 0;
            char* argv[] = {self, const_cast<char*>(kLauncherArgument), nullptr};
            ::execv(self, argv);
        }
    }
    if (!PrepareWorker())
        return 1;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A fork copies only the thread that calls it: a lock another thread held would stay
    // held in the worker. (A sanitizer's own thread is the sanitizer's to handle at a fork.)
    if (ThreadCount() != 1)
        return 1;
#else
    (void)ThreadCount;
#endif
    void* shared = ::mmap(nullptr, sizeof(pid_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return 1;
    volatile pid_t* told = static_cast<volatile pid_t*>(shared);
    if (::prctl(PR_GET_NAME, g_workerName, 0, 0, 0) != 0 || ::prctl(PR_SET_NAME, kLauncherName, 0, 0, 0) != 0)
        return 1;
    if (!ConfineLauncher(control))
        return 1;
    launcher::Record hello;
    hello.kind = launcher::kHello;
    hello.pid = int32_t(::getpid());
    if (!wire::Send(control, &hello, sizeof hello, -1))
        return 1;
    for (;;) {
        launcher::Record ask;
        int socket = -1;
        const int got = ReceiveStart(control, &ask, &socket);
        if (got < 0)
            return 0;  // the service is gone
        if (got == 0)
            continue;
        const pid_t worker = Launch(control, socket, told);
        ::close(socket);
        launcher::Record started;
        started.kind = launcher::kStarted;
        started.sequence = ask.sequence;
        started.pid = int32_t(worker);
        if (!wire::Send(control, &started, sizeof started, -1))
            return 0;
    }
}

}  // namespace platform::pdf
