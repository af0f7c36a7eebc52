#include "platform/pdf/workerhost/Exchange.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/os/Process.h"
#include "platform/xmp/XMPCore.h"

namespace platform::pdf::host {

namespace {

// A worker that closed its end of the socket is let end by itself this long (its end then
// names the error) before it is ended.
constexpr double kEndingSeconds = 0.5;
// What a worker may have sent beyond its answers before an ask: more is a flood.
constexpr int kMostStaleAnswers = 16;
// The kernel's data limit on a worker, as a multiple of its page's memory ceiling.
constexpr uint64_t kDataBackstop = 2;

// The error a page gets when its worker ended without answering: by the processor-time
// backstop, else by what the document made it do. A worker out of its memory says so
// before it ends.
int32_t DeathCode(int signal)
{
    return signal == SIGXCPU ? kErrCancelled : kErrDamaged;
}

// Codes a worker may answer. A hang-up is the client's to tell, never the worker's.
bool KnownCode(int32_t code)
{
    return code == kErrNone || (code >= kErrOpenFile && code <= kErrOverBudget && code != kErrHungUp);
}

// The worker closed its end: how it ended names the error. One that lives on with its end
// closed is ended by the caller.
Outcome Ended(PageWorker::Process& process, Clock::time_point end)
{
    const Clock::time_point until = std::min(end, Clock::now() + Seconds(kEndingSeconds));
    for (;;) {
        int signal = 0;
        if (platform::os::ReapEndedChildProcess(process.pid, signal)) {
            process.pid = -1;
            CountReaped();
            return {DeathCode(signal), true};
        }
        if (kvxmp::XMP_CancelScope::Cancelled())
            return {kErrHungUp, false};
        if (Until(until) <= 0)
            return {kErrDamaged, true};
        ::usleep(5000);
    }
}

// Reads and drops what the worker sent beyond its answers (an answer sent twice); false
// when it closed its end, or sends more than a worker that answers each ask once or twice
// would (a flood is not waited out: the ask then fails within its time).
bool Drain(PageWorker::Process& process)
{
    for (int dropped = 0;; ++dropped) {
        if (dropped >= kMostStaleAnswers)
            return false;
        pollfd readable{process.socket, POLLIN | POLLRDHUP, 0};
        if (::poll(&readable, 1, 0) <= 0)
            return true;
        wire::Answer stale;
        int stray = -1;
        const ssize_t got = wire::Receive(process.socket, &stale, sizeof stale, &stray);
        if (stray >= 0)
            ::close(stray);
        if (got <= 0 && (readable.revents & (POLLHUP | POLLRDHUP)))
            return false;
        if (got < 0)
            return true;
    }
}

}  // namespace

// Sends the ask and waits for its answer until end, while the client is there. A drawing
// answered past seconds from start is late.
Outcome Exchange(PageWorker::Process& process, wire::Ask& ask, int fd, wire::Answer& answer, Clock::time_point start,
                 Clock::time_point end, double seconds, bool drawing)
{
    if (!Drain(process))
        return {kErrDamaged, true};
    if (++process.sequence == 0)
        ++process.sequence;
    ask.sequence = process.sequence;
    if (!wire::Send(process.socket, &ask, sizeof ask, fd))
        return {kErrDamaged, true};
    for (;;) {
        if (kvxmp::XMP_CancelScope::Cancelled())
            return {kErrHungUp, false};
        const double left = Until(end);
        if (left <= 0)
            return {kErrCancelled, false};
        pollfd readable{process.socket, POLLIN | POLLRDHUP, 0};
        // Short waits: the client's hang-up is asked for between them.
        const int polled = ::poll(&readable, 1, int(std::ceil(std::min(left, kHangUpCheckSeconds) * 1000)));
        if (polled < 0 && errno != EINTR)
            return {kErrDamaged, false};
        // A kept worker stopped from outside just before it was asked will not answer.
        if (polled == 0 && process.untried && !Usable(process))
            return {kErrDamaged, true};
        // Past its memory ceiling the worker's answer is that it ran out of memory.
        if (polled == 0 && process.residentCeiling &&
            platform::os::ProcessResidentBytes(process.pid) > process.residentCeiling) {
            answer = wire::Answer{};
            answer.magic = wire::kMagic;
            answer.sequence = ask.sequence;
            answer.code = kErrNoMemory;
            return {};
        }
        if (polled <= 0)
            continue;
        int stray = -1;
        const ssize_t got = wire::Receive(process.socket, &answer, sizeof answer, &stray);
        if (stray >= 0)
            ::close(stray);
        if (got == 0 && (readable.revents & (POLLHUP | POLLRDHUP)))
            return Ended(process, end);
        // An empty record is no answer either.
        if (got != ssize_t(sizeof answer) || answer.magic != wire::kMagic)
            return {kErrDamaged, false};
        // An answer to an earlier ask (sent twice, or after its ask was given up) is not this one's.
        if (answer.sequence != ask.sequence)
            continue;
        if (!KnownCode(answer.code))
            return {kErrDamaged, false};
        // A drawing answered after the limit is no drawing: the page ran out of its time.
        if (answer.code == kErrNone && drawing && Since(start) > seconds)
            return {kErrCancelled, false};
        return {};
    }
}

// The service's own limits on the worker for an ask of seconds and reserve bytes. The
// reserve is a ceiling on the resident memory the worker takes above its idle size, held
// by a look at it between the waits for its answer; the kernel's data limit is a backstop
// at twice the reserve, since a worker's data runs a third or more above what it has
// resident. Set again only when they change: most pages of a request ask the same.
void SetLimits(PageWorker::Process& process, double seconds, uint64_t reserve)
{
    process.residentCeiling = process.idleResident + reserve;
    const double cpu = std::max(0.0, platform::os::ProcessCpuSeconds(process.pid));
    const uint64_t data = process.idleData + kDataBackstop * reserve;
    const uint64_t cpuLimit = uint64_t(std::ceil(cpu + seconds + kPageKillGrace)) + 1;
    if (data != process.dataLimit || cpuLimit > process.cpuLimit || cpuLimit + 2 < process.cpuLimit) {
        if (platform::os::SetChildLimits(process.pid, data, cpuLimit) == 0) {
            process.dataLimit = data;
            process.cpuLimit = cpuLimit;
        }
    }
}

void AwaitReady(PageWorker::Process& process, Clock::time_point end)
{
    for (;;) {
        if (kvxmp::XMP_CancelScope::Cancelled())
            Raise(kErrHungUp);
        const double left = Until(end);
        if (left <= 0)
            Raise(kErrNotStarted);
        pollfd ready{process.socket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(std::ceil(std::min(left, kHangUpCheckSeconds) * 1000)));
        if (polled < 0 && errno != EINTR)
            Raise(kErrNotStarted);
        if (polled > 0)
            break;
    }
    wire::Answer answer;
    int fd = -1;
    const ssize_t got = wire::Receive(process.socket, &answer, sizeof answer, &fd);
    if (fd >= 0)
        ::close(fd);
    if (got != ssize_t(sizeof answer) || answer.magic != wire::kMagic || answer.code != 0 || answer.sequence != 0)
        Raise(kErrNotStarted);
}

bool TellLetGo(PageWorker::Process& process)
{
    wire::Ask ask;
    ask.kind = wire::kLetGo;
    return wire::Send(process.socket, &ask, sizeof ask, -1, false);
}

}  // namespace platform::pdf::host
