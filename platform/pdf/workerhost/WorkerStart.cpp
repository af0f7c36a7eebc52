#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/os/Process.h"
#include "platform/pdf/workerhost/Exchange.h"
#include "platform/pdf/workerhost/WorkerPool.h"

#ifndef KV_PDF_WORKER_PATH
#define KV_PDF_WORKER_PATH ""
#endif

namespace platform::pdf::host {

namespace {

std::string WorkerProgram()
{
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string path(self, size_t(length));
        path = path.substr(0, path.rfind('/') + 1) + "KalvenorLx4PdfWorker";
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    // Programs built in the tree (tests) find it where the build put it.
    return KV_PDF_WORKER_PATH;
}

}  // namespace

// Starts a worker and waits for it to say it is ready, until end and while the client
// is there: raises kErrHungUp, or kErrNotStarted when it does not start in time (which
// says nothing of the document).
PageWorker::Process* Start(Clock::time_point end)
{
    const std::string program = WorkerProgram();
    if (program.empty())
        Raise(kErrNotStarted);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        Raise(kErrNoMemory);
    std::unique_ptr<PageWorker::Process> process(new PageWorker::Process);
    process->socket = ends[0];
    pid_t pid = -1;
    const int error = platform::os::SpawnWithSocket(program, {}, ends[1], pid);
    ::close(ends[1]);
    if (error != 0)
        Raise(kErrNotStarted);
    process->pid = pid;
    CountStarted();
    AwaitReady(*process, end);
    process->idleData = platform::os::ProcessDataBytes(pid);
    process->idleResident = platform::os::ProcessResidentBytes(pid);
    return process.release();
}

}  // namespace platform::pdf::host
