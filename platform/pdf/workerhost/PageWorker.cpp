#include "platform/pdf/workerhost/PageWorker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os/Environment.h"
#include "platform/os/Process.h"
#include "platform/pdf/worker/PageWorkerWire.h"
#include "platform/xmp/XMPCore.h"

#ifndef KV_PDF_WORKER_PATH
#define KV_PDF_WORKER_PATH ""
#endif

namespace platform::pdf {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kDefaultPageCeiling = uint64_t(512) << 20;
// Workers given back are kept for the next pages while requests come: as many as were in
// use at once, at most this many, and none while the workers alive pass the most in use
// (g_mostInUse) plus kSpareWorkers; one idle this long is ended, which gives its memory back,
// but for the kReadyWhileIdle given back last: a document asked after a quiet while finds
// them ready.
constexpr size_t kMostIdleWorkers = 32;
constexpr int kSpareWorkers = 2;
constexpr double kDefaultIdleSeconds = 20.0;
constexpr size_t kReadyWhileIdle = 2;
// A kept worker lets go of its document once idle this long: a file browsed is not held
// open (a drive holding it could not be ejected) while its worker waits. Pages and
// requests of one document that follow at once still find it open.
constexpr double kLetGoSeconds = 0.5;
// A worker whose canvas grew past this (a large drawing) is not kept: its canvas is memory
// that a thumbnail's page does not need.
constexpr uint64_t kMostKeptCanvasBytes = uint64_t(16) << 20;
// Canvases are made in steps of this, the smallest holding a 256-pixel square thumbnail.
constexpr uint64_t kCanvasStep = uint64_t(256) << 10;
// A worker that closed its end of the socket is let end by itself this long (its end then
// names the error) before it is ended.
constexpr double kEndingSeconds = 0.5;
// What a worker may have sent beyond its answers before an ask: more is a flood.
constexpr int kMostStaleAnswers = 16;
// The longest a wait goes without asking whether the client hung up.
constexpr double kHangUpCheckSeconds = 0.05;
// The kernel's data limit on a worker, as a multiple of its page's memory ceiling.
constexpr uint64_t kDataBackstop = 2;

Clock::duration Seconds(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::optional<uint64_t> ByteSize(const std::string& text)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0)
        return std::nullopt;
    int shift = 0;
    if (*end == 'K' || *end == 'k')
        shift = 10, ++end;
    else if (*end == 'M' || *end == 'm')
        shift = 20, ++end;
    else if (*end == 'G' || *end == 'g')
        shift = 30, ++end;
    if (*end != 0 || value > (ULLONG_MAX >> shift))
        return std::nullopt;
    return uint64_t(value) << shift;
}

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

// The time since start, in seconds.
double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A page's time, from the opening of its document (for the first page) or the finding of
// the page to its drawing: the page's limit, but a second at least, as a limit lowered to
// nothing is meant for the drawing alone.
double PageTime()
{
    return std::max(1.0, DrawTimeLimit());
}

}  // namespace

uint64_t PageMemoryCeiling()
{
    static const uint64_t ceiling = [] {
        if (std::optional<std::string> text = platform::os::GetEnv("KALVENOR_PDF_PAGE_MEMORY")) {
            if (std::optional<uint64_t> bytes = ByteSize(*text); bytes && *bytes > 0)
                return *bytes;
        }
        return kDefaultPageCeiling;
    }();
    return ceiling;
}

// ---- the service's side

struct PageWorker::Process {
    pid_t pid = -1;
    int socket = -1;
    uint64_t idleData = 0;                 // its data memory once started, before any document
    uint64_t idleResident = 0;             // and its own resident memory then
    uint64_t residentCeiling = 0;          // the most resident memory of its own; 0: not watched
    uint64_t dataLimit = 0, cpuLimit = 0;  // the limits last set
    uint32_t sequence = 0;                 // of the last ask sent
    bool untried = false;                  // taken warm, and has answered nothing since
    bool letGo = false;                    // told to let go of its document since given back
    // The canvas the worker draws into, mapped here for reading; sealed at its size.
    const uint8_t* canvas = nullptr;
    uint64_t canvasBytes = 0;
    Clock::time_point idleSince{};

    // Ended, never waited for: a worker that closed its socket may live on, and one in an
    // uninterruptible wait (a stalled network file system) would hold the request. It is
    // reaped by the keeper thread.
    ~Process();
    void DropCanvas()
    {
        if (canvas)
            ::munmap(const_cast<uint8_t*>(canvas), size_t(canvasBytes));
        canvas = nullptr;
        canvasBytes = 0;
    }
};

namespace {

// The kept workers, the longest idle first, and the ended ones not yet reaped. Never
// destroyed: the keeper thread waits on them until the process ends.
std::mutex g_idleLock;
std::vector<PageWorker::Process*>* g_idle = new std::vector<PageWorker::Process*>;
std::vector<pid_t>* g_ending = new std::vector<pid_t>;
std::condition_variable* g_idleChanged = new std::condition_variable;
// Worker processes started and not yet reaped, and the most that may be in use at once
// lately: the turns, or the cores where the page threads of "createPageThumbnails" (fewer
// than the cores) each hold one between their pages.
std::atomic<int> g_live{0};
std::atomic<int> g_mostInUse{1};

void StartKeeper();

// Whether a kept worker can still answer: not ended (killed from outside, as the
// out-of-memory killer does) and not stopped.
bool Usable(const PageWorker::Process& process)
{
    const char state = platform::os::ProcessState(process.pid);
    return state != 'Z' && state != 'X' && state != 'T' && state != 't';
}

double Until(Clock::time_point end)
{
    return std::chrono::duration<double>(end - Clock::now()).count();
}

}  // namespace

PageWorker::Process::~Process()
{
    DropCanvas();
    if (socket >= 0)
        ::close(socket);
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        {
            std::lock_guard<std::mutex> guard(g_idleLock);
            g_ending->push_back(pid);
        }
        g_idleChanged->notify_one();
        StartKeeper();
    }
}

namespace {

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
    ++g_live;
    for (;;) {
        if (kvxmp::XMP_CancelScope::Cancelled())
            Raise(kErrHungUp);
        const double left = Until(end);
        if (left <= 0)
            Raise(kErrNotStarted);
        pollfd ready{process->socket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(std::ceil(std::min(left, kHangUpCheckSeconds) * 1000)));
        if (polled < 0 && errno != EINTR)
            Raise(kErrNotStarted);
        if (polled > 0)
            break;
    }
    wire::Answer answer;
    int fd = -1;
    const ssize_t got = wire::Receive(process->socket, &answer, sizeof answer, &fd);
    if (fd >= 0)
        ::close(fd);
    if (got != ssize_t(sizeof answer) || answer.magic != wire::kMagic || answer.code != 0 || answer.sequence != 0)
        Raise(kErrNotStarted);
    process->idleData = platform::os::ProcessDataBytes(pid);
    process->idleResident = platform::os::ProcessResidentBytes(pid);
    return process.release();
}

// A kept worker that can still answer (the one given back last, whose document and
// canvas are the likeliest to be wanted again), else a new one (started until end).
PageWorker::Process* Acquire(Clock::time_point end)
{
    for (;;) {
        PageWorker::Process* process = nullptr;
        {
            std::lock_guard<std::mutex> guard(g_idleLock);
            if (g_idle->empty())
                break;
            process = g_idle->back();
            g_idle->pop_back();
        }
        if (Usable(*process)) {
            process->untried = true;
            return process;
        }
        delete process;
    }
    return Start(end);
}

// How long a kept worker may stay idle: KALVENOR_PDF_WORKER_IDLE_SECONDS when set to a
// number of seconds, else 20.
double IdleSeconds()
{
    if (std::optional<std::string> text = platform::os::GetEnv("KALVENOR_PDF_WORKER_IDLE_SECONDS")) {
        char* end = nullptr;
        const double seconds = std::strtod(text->c_str(), &end);
        if (end && *end == 0 && !text->empty() && std::isfinite(seconds) && seconds >= 0 && seconds < 1e6)
            return seconds;
    }
    return kDefaultIdleSeconds;
}

// The workers there may be alive at once: the most in use and a few more.
int MostLive()
{
    return g_mostInUse.load() + kSpareWorkers;
}

// The keeper: reaps ended workers without a request waiting for them, tells kept ones to
// let go of their documents, and ends them once they have been idle a while (the ones given
// back last are taken first, so the ones a burst no longer needs age out).
[[noreturn]] void Keep()
{
    const double idleSeconds = IdleSeconds();
    std::unique_lock<std::mutex> guard(g_idleLock);
    for (;;) {
        for (size_t i = 0; i < g_ending->size();) {
            int signal = 0;
            const pid_t pid = (*g_ending)[i];
            if (platform::os::ReapEndedChildProcess(pid, signal) || platform::os::ProcessState(pid) == 0) {
                (*g_ending)[i] = g_ending->back();
                g_ending->pop_back();
                --g_live;
            } else {
                ++i;
            }
        }
        Clock::time_point due = Clock::time_point::max();
        const Clock::time_point now = Clock::now();
        PageWorker::Process* gone = nullptr;
        for (size_t i = 0; i < g_idle->size() && !gone; ++i) {
            PageWorker::Process* process = (*g_idle)[i];
            if (process->letGo)
                continue;
            const Clock::time_point letGo = process->idleSince + Seconds(kLetGoSeconds);
            if (now < letGo) {
                due = std::min(due, letGo);
                continue;
            }
            // Never waited for: one that cannot take a record at once is ended.
            wire::Ask ask;
            ask.kind = wire::kLetGo;
            process->letGo = true;
            if (!wire::Send(process->socket, &ask, sizeof ask, -1, false)) {
                gone = process;
                g_idle->erase(g_idle->begin() + ptrdiff_t(i));
            }
        }
        if (!gone && g_idle->size() > kReadyWhileIdle) {
            const Clock::time_point end = g_idle->front()->idleSince + Seconds(idleSeconds);
            if (now >= end) {
                gone = g_idle->front();
                g_idle->erase(g_idle->begin());
            } else {
                due = std::min(due, end);
            }
        }
        if (gone) {
            guard.unlock();
            delete gone;
            guard.lock();
            continue;
        }
        // An ended worker is looked at again soon: a kill takes a moment to land.
        if (!g_ending->empty())
            due = std::min(due, Clock::now() + Seconds(0.02));
        if (due == Clock::time_point::max())
            g_idleChanged->wait(guard);
        else
            g_idleChanged->wait_until(guard, due);
    }
}

void StartKeeper()
{
    static std::once_flag started;
    // Without a thread of its own, ended workers are reaped only with the process.
    try {
        std::call_once(started, [] { std::thread(Keep).detach(); });
    } catch (const std::system_error&) {
    }
}

void Return(PageWorker::Process* process)
{
    std::unique_lock<std::mutex> guard(g_idleLock);
    // Alive and not already ended, this one among them.
    const int alive = g_live.load() - int(g_ending->size());
    if (process->pid > 0 && process->socket >= 0 && g_idle->size() < kMostIdleWorkers && alive <= MostLive() &&
        process->canvasBytes <= kMostKeptCanvasBytes) {
        process->idleSince = Clock::now();
        process->letGo = false;
        g_idle->push_back(process);
        guard.unlock();
        g_idleChanged->notify_one();
        StartKeeper();
        return;
    }
    guard.unlock();
    delete process;
}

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

// How an exchange with a worker ended: failure is kErrNone once the answer is in; gone
// when the worker could not be asked or closed its end before it answered.
struct Outcome {
    int32_t failure = kErrNone;
    bool gone = false;
};

// The worker closed its end: how it ended names the error. One that lives on with its end
// closed is ended by the caller.
Outcome Ended(PageWorker::Process& process, Clock::time_point end)
{
    const Clock::time_point until = std::min(end, Clock::now() + Seconds(kEndingSeconds));
    for (;;) {
        int signal = 0;
        if (platform::os::ReapEndedChildProcess(process.pid, signal)) {
            process.pid = -1;
            --g_live;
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

// Gives the worker a canvas of bytes at least (a multiple of kCanvasStep), sealed at its
// size so that the worker can neither shrink it under this process's reading nor grow it;
// the smaller one it had is let go on both sides.
Outcome GiveCanvas(PageWorker::Process& process, uint64_t bytes, Clock::time_point start, Clock::time_point end,
                   double seconds)
{
    const uint64_t size = std::min(kMaxDrawBytes, (bytes + kCanvasStep - 1) / kCanvasStep * kCanvasStep);
    if (size < bytes)
        return {kErrTooLarge, false};
    const int shared = ::memfd_create("kalvenor-page", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (shared < 0)
        return {kErrNoMemory, false};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{shared};
    if (::ftruncate(shared, off_t(size)) != 0 ||
        ::fcntl(shared, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return {kErrNoMemory, false};
    void* mapped = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, shared, 0);
    if (mapped == MAP_FAILED)
        return {kErrNoMemory, false};
    process.DropCanvas();
    process.canvas = static_cast<const uint8_t*>(mapped);
    process.canvasBytes = size;
    wire::Ask ask;
    ask.kind = wire::kCanvas;
    wire::Answer answer;
    Outcome outcome = Exchange(process, ask, shared, answer, start, end, seconds, false);
    if (outcome.failure == kErrNone && answer.code != kErrNone)
        outcome.failure = answer.code == kErrNoMemory ? kErrNoMemory : kErrDamaged;
    if (outcome.failure != kErrNone)
        process.DropCanvas();
    return outcome;
}

// Pages drawn at once, across the process: no more than the cores this process may run on
// carry, and no more than half the decode budget holds at their ceilings, so that the
// other half stays for the decodes that are not pages. A page waits for its turn before
// its time starts.
std::mutex g_turnLock;
std::condition_variable g_turnFreed;
int g_turnsTaken = 0;
// Turns this thread holds: a thread never waits for a second one (it draws one page at a
// time), so that one holding a turn cannot wait on itself.
thread_local int t_turnsHeld = 0;

void GiveTurn()
{
    std::lock_guard<std::mutex> guard(g_turnLock);
    --g_turnsTaken;
    --t_turnsHeld;
    g_turnFreed.notify_all();
}

int MostPagesAtOnce(const DrawMemory* memory)
{
    uint64_t most = uint64_t(std::max(1, platform::os::UsableCores()));
    if (memory)
        most = std::min(most, memory->Most() / 2 / PageMemoryCeiling());
    return int(std::max<uint64_t>(1, most));
}

}  // namespace

// One page's turn to use a processor, given back when its ask is answered.
struct PageWorker::Turn {
    bool taken = false;
    ~Turn()
    {
        if (taken)
            GiveTurn();
    }
};

namespace {
// Whether this thread's structure reading of the file (the same inode, size and times) just
// ran out of its time, or found that no worker starts.
bool ReadingTimedOut(const struct stat& info);
bool WorkerJustNotStarted(const struct stat& info);
void NoteNotStarted(const struct stat& info);

}  // namespace

// One reservation of the page's memory, given back when the page is answered.
struct PageWorker::Held {
    DrawMemory* memory = nullptr;
    bool taken = false;
    ~Held()
    {
        if (taken)
            memory->Give();
    }
};

PageWorker::PageWorker() = default;

PageWorker::~PageWorker()
{
    if (document_ >= 0)
        ::close(document_);
    if (process_) {
        process_->untried = false;
        Return(process_);
    }
    if (carriedTurn_)
        GiveTurn();
}

uint64_t PageWorker::Reserve(Held& held, Turn& turn)
{
    // Waiting for a turn or for the budget is not the page's time.
    const auto asked = Clock::now();
    if (carriedTurn_) {
        carriedTurn_ = false;
        turn.taken = true;
    } else {
        const int most = MostPagesAtOnce(memory_);
        g_mostInUse.store(std::max(most, platform::os::UsableCores()));
        std::unique_lock<std::mutex> guard(g_turnLock);
        while (g_turnsTaken >= most && t_turnsHeld == 0) {
            if (kvxmp::XMP_CancelScope::Cancelled())
                Raise(kErrHungUp);
            g_turnFreed.wait_for(guard, Seconds(kHangUpCheckSeconds));
        }
        ++g_turnsTaken;
        ++t_turnsHeld;
        turn.taken = true;
    }
    uint64_t bytes = PageMemoryCeiling();
    if (memory_) {
        bytes = std::min(bytes, memory_->Most());
        if (!memory_->Take(bytes))
            Raise(kErrOverBudget);
        held.memory = memory_;
        held.taken = true;
    }
    // A worker is started only at the page's turn, and outside its time.
    Ready();
    pageEnd_ += Clock::now() - asked;
    return bytes;
}

void PageWorker::Ready()
{
    if (!process_)
        process_ = Acquire(Clock::now() + Seconds(PageTime()));
}

void PageWorker::Refused(int32_t code, uint64_t reserve)
{
    // The worker's memory is its limit: what it could not have is past the reservation.
    if (code == kErrNoMemory || code == kErrOverBudget) {
        if (memory_)
            memory_->Exceeded(reserve);
        // What the failed page left in its heap is not given back: the next page gets a
        // fresh worker.
        delete process_;
        process_ = nullptr;
        Raise(kErrOverBudget);
    }
    Raise(code);
}

double PageWorker::Left() const
{
    const double left = Until(pageEnd_);
    if (left <= 0)
        Raise(kErrCancelled);
    return left;
}

int PageWorker::Pid() const
{
    return process_ ? int(process_->pid) : -1;
}

void PageWorker::Ask(wire::Ask& ask, int fd, wire::Answer& answer, double seconds, uint64_t reserve, bool drawing,
                     uint64_t canvasBytes)
{
    // The canvas holds the last drawing only until the next ask.
    drawnIndex_ = -1;
    // A worker started again within the ask is within its time.
    const auto start = Clock::now();
    const auto end = start + Seconds(seconds + kPageKillGrace);
    for (bool retried = false;; retried = true) {
        if (!process_)
            process_ = retried ? Start(end) : Acquire(end);
        Process* process = process_;
        SetLimits(*process, std::max(0.0, Until(end)), reserve);
        Outcome outcome;
        if (canvasBytes > process->canvasBytes)
            outcome = GiveCanvas(*process, canvasBytes, start, end, seconds);
        if (outcome.failure == kErrNone)
            outcome = Exchange(*process, ask, fd, answer, start, end, seconds, drawing);
        if (outcome.failure == kErrNone) {
            process->untried = false;
            return;
        }
        // A kept worker that ended before it answered anything (killed while it waited)
        // tells nothing of the document: a new one is asked once, in the time left.
        const bool again = outcome.gone && outcome.failure == kErrDamaged && process->untried && !retried;
        process_ = nullptr;
        delete process;
        if (!again)
            Raise(outcome.failure);
    }
}

int32_t PageWorker::Open(const std::string& path)
{
    if (document_ >= 0)
        ::close(document_);
    document_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info;
    if (document_ >= 0 && (::fstat(document_, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(document_);
        document_ = -1;
    }
    if (document_ < 0)
        Raise(kErrOpenFile);
    // A document whose structure could not be read in a page's time by this request's
    // first road costs it one limit, not a second one here; nor does a worker that just
    // did not start for it.
    if (ReadingTimedOut(info))
        Raise(kErrCancelled);
    if (WorkerJustNotStarted(info))
        Raise(kErrNotStarted);
    wire::Ask ask;
    ask.kind = wire::kPage;
    ask.index = -1;
    ask.fresh = 1;
    wire::Answer answer;
    Held held;
    Turn turn;
    uint64_t reserve = 0;
    try {
        reserve = Reserve(held, turn);
    } catch (const PdfError& e) {
        if (e.Code() == kErrNotStarted)
            NoteNotStarted(info);
        throw;
    }
    pageEnd_ = Clock::now() + Seconds(PageTime());
    opened_ = true;
    Ask(ask, document_, answer, Left(), reserve, false);
    if (answer.code != kErrNone)
        Refused(answer.code, reserve);
    // The turn goes on to the first page: the worker holding the document is not left
    // waiting for another turn.
    turn.taken = false;
    carriedTurn_ = true;
    if (answer.pageCount < 0 || answer.pageCount > INT32_MAX)
        Raise(kErrDamaged);
    return int32_t(answer.pageCount);
}

void PageWorker::PageSize(int32_t index, int64_t* width, int64_t* height, const PageFit* fit)
{
    if (document_ < 0)
        Raise(kErrOpenFile);
    wire::Ask ask;
    ask.kind = wire::kPage;
    ask.index = index;
    wire::Answer answer;
    Held held;
    Turn turn;
    const uint64_t reserve = Reserve(held, turn);
    // The first page goes on with the opening's time; each later one has its own.
    if (!opened_)
        pageEnd_ = Clock::now() + Seconds(PageTime());
    opened_ = false;
    const double seconds = Left();
    // A thumbnail's page is drawn in the same exchange, into a canvas that holds the
    // largest drawing the limit gives.
    uint64_t canvasBytes = 0;
    if (fit) {
        ask.fit = 1;
        ask.limit = fit->limit;
        ask.mostPixels = fit->mostPixels;
        ask.seconds = std::min(DrawTimeLimit(), seconds);
        if (fit->limit > 0)
            canvasBytes = std::min<uint64_t>(uint64_t(fit->limit) * fit->limit * 4, kMaxDrawBytes);
    }
    Ask(ask, document_, answer, seconds, reserve, fit != nullptr, canvasBytes);
    if (answer.code != kErrNone)
        Refused(answer.code, reserve);
    // A 16.16 extent is below 2^15 pixels a side.
    if (answer.width < 0 || answer.height < 0 || answer.width > 65536 || answer.height > 65536)
        Raise(kErrDamaged);
    *width = answer.width;
    *height = answer.height;
    if (fit && (answer.drawnWidth != 0 || answer.drawnHeight != 0)) {
        // What was drawn must be what the size asked gives, and within the canvas.
        uint32_t expectedWidth = 0, expectedHeight = 0;
        FitPageSize(answer.width, answer.height, fit->limit, fit->mostPixels, &expectedWidth, &expectedHeight);
        if (answer.drawnWidth != expectedWidth || answer.drawnHeight != expectedHeight ||
            !DrawableSize(expectedWidth, expectedHeight) ||
            uint64_t(expectedWidth) * expectedHeight * 4 > process_->canvasBytes)
            Raise(kErrDamaged);
        drawnIndex_ = index;
        drawnWidth_ = expectedWidth;
        drawnHeight_ = expectedHeight;
    }
}

void PageWorker::CopyDrawn(uint32_t width, uint32_t height, uint8_t* pixels, size_t rowBytes) const
{
    // Copied out, so that what the thumbnail is made from is this process's own: the
    // worker can write its canvas at any time.
    const uint8_t* from = process_->canvas;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + size_t(y) * rowBytes;
        const uint8_t* source = from + size_t(y) * width * 4;
        // The alpha is the service's to say: the page is opaque. Two pixels at a time.
        uint32_t x = 0;
        for (; x + 2 <= width; x += 2) {
            uint64_t pair;
            std::memcpy(&pair, source + 4 * size_t(x), 8);
            pair |= 0xFF000000FF000000u;
            std::memcpy(row + 4 * size_t(x), &pair, 8);
        }
        if (x < width) {
            std::memcpy(row + 4 * size_t(x), source + 4 * size_t(x), 3);
            row[4 * size_t(x) + 3] = 255;
        }
    }
}

void PageWorker::DrawBGRA(int32_t index, uint32_t width, uint32_t height, uint8_t* pixels, size_t rowBytes)
{
    if (document_ < 0)
        Raise(kErrOpenFile);
    if (width == 0 || height == 0)
        Raise(kErrPageSize);
    const uint64_t bytes = uint64_t(width) * height * 4;
    if (width > 0x7FFF || height > 0x7FFF || bytes > kMaxDrawBytes || rowBytes < uint64_t(width) * 4)
        Raise(kErrTooLarge);
    // Drawn already with its size.
    if (process_ && drawnIndex_ == index && drawnWidth_ == width && drawnHeight_ == height) {
        drawnIndex_ = -1;
        CopyDrawn(width, height, pixels, rowBytes);
        return;
    }
    Held held;
    Turn turn;
    const uint64_t reserve = Reserve(held, turn);
    wire::Ask ask;
    ask.kind = wire::kDraw;
    ask.index = index;
    ask.width = width;
    ask.height = height;
    ask.seconds = std::min(DrawTimeLimit(), Left());
    wire::Answer answer;
    Ask(ask, -1, answer, ask.seconds, reserve, true, bytes);
    if (answer.code != kErrNone)
        Refused(answer.code, reserve);
    CopyDrawn(width, height, pixels, rowBytes);
}

void PageWorker::ReadStructure(int fd)
{
    wire::Ask ask;
    ask.kind = wire::kStructure;
    ask.seconds = PageTime();
    wire::Answer answer;
    Held held;
    Turn turn;
    const uint64_t reserve = Reserve(held, turn);
    Ask(ask, fd, answer, ask.seconds, reserve, true);
    if (answer.code != kErrNone)
        Refused(answer.code, reserve);
}

namespace {

// What this thread's request learnt of a file (the same inode, size and times): that its
// structure reading ran out of its time or was refused, or that no worker started for it.
// Kept for the request only (its cancel scope): a request that tries a second road does not
// wait a second limit, and a later request, even on the same connection, tries again.
struct Learnt {
    uint64_t request = 0;
    struct stat info {};
    int32_t code = kErrNone;
    bool timedOut = false;

    bool Same(const struct stat& other) const
    {
        return code != kErrNone && request != 0 && request == kvxmp::XMP_CancelScope::Current() &&
               info.st_dev == other.st_dev && info.st_ino == other.st_ino && info.st_size == other.st_size &&
               info.st_mtim.tv_sec == other.st_mtim.tv_sec && info.st_mtim.tv_nsec == other.st_mtim.tv_nsec &&
               info.st_ctim.tv_sec == other.st_ctim.tv_sec && info.st_ctim.tv_nsec == other.st_ctim.tv_nsec;
    }
    void Note(const struct stat& other, int32_t why, bool late)
    {
        request = kvxmp::XMP_CancelScope::Current();
        info = other;
        code = why;
        timedOut = late;
    }
};

thread_local Learnt t_refused;
thread_local Learnt t_notStarted;

bool ReadingTimedOut(const struct stat& info)
{
    return t_refused.timedOut && t_refused.Same(info);
}

bool WorkerJustNotStarted(const struct stat& info)
{
    return t_notStarted.Same(info);
}

void NoteNotStarted(const struct stat& info)
{
    t_notStarted.Note(info, kErrNotStarted, false);
}

}  // namespace

std::function<int32_t()> ReadingBound()
{
    // The roads of one request (its cancel scope) that read the same way share one limit.
    thread_local uint64_t t_request = 0;
    thread_local Clock::time_point t_end{};
    const uint64_t request = kvxmp::XMP_CancelScope::Current();
    if (request == 0 || request != t_request) {
        t_request = request;
        t_end = Clock::now() + Seconds(PageTime());
    }
    const Clock::time_point end = t_end;
    return [end]() -> int32_t {
        if (kvxmp::XMP_CancelScope::Cancelled())
            return kErrHungUp;
        return Clock::now() >= end ? kErrCancelled : kErrNone;
    };
}

void BoundStructureReading(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        Raise(kErrOpenFile);
    if (t_refused.Same(info))
        Raise(t_refused.code);
    if (WorkerJustNotStarted(info))
        Raise(kErrNotStarted);
    try {
        PageWorker worker;
        worker.ReadStructure(fd);
    } catch (const PdfError& e) {
        if (e.Code() == kErrNotStarted)
            NoteNotStarted(info);
        // A structure that qpdf cannot read within a page's time is one that only its
        // repair could read: damaged, as far as these roads are concerned.
        // A reading past its memory is no drawing: told as the memory it ran out of.
        const int32_t code = e.Code() == kErrCancelled    ? kErrDamaged
                             : e.Code() == kErrOverBudget ? kErrNoMemory
                                                          : e.Code();
        // Only what the file made the worker do is the file's: a hang-up or a worker that
        // did not start says nothing of it.
        if (code == kErrDamaged || code == kErrNoMemory)
            t_refused.Note(info, code, e.Code() == kErrCancelled);
        Raise(code);
    }
}

}  // namespace platform::pdf
