#include "platform/pdf/workerhost/WorkerPool.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os/Environment.h"
#include "platform/os/Process.h"
#include "platform/pdf/workerhost/Exchange.h"

namespace platform::pdf::host {

namespace {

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

}  // namespace

// Whether a kept worker can still answer: not ended (killed from outside, as the
// out-of-memory killer does) and not stopped.
bool Usable(const PageWorker::Process& process)
{
    const char state = platform::os::ProcessState(process.pid);
    return state != 'Z' && state != 'X' && state != 'T' && state != 't';
}

void CountStarted()
{
    ++g_live;
}

void CountReaped()
{
    --g_live;
}

void NoteMostInUse(int most)
{
    g_mostInUse.store(most);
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

namespace {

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
                CountReaped();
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
            process->letGo = true;
            if (!TellLetGo(*process)) {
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

}  // namespace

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

}  // namespace platform::pdf::host

namespace platform::pdf {

PageWorker::Process::~Process()
{
    DropCanvas();
    if (socket >= 0)
        ::close(socket);
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        {
            std::lock_guard<std::mutex> guard(host::g_idleLock);
            host::g_ending->push_back(pid);
        }
        host::g_idleChanged->notify_one();
        host::StartKeeper();
    }
}

}  // namespace platform::pdf
