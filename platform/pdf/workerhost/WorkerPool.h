#pragma once
// A page worker process as the service holds it, and the pool that keeps the idle ones
// ready between pages: started here (WorkerStart.cpp), given back when a page is done, told
// to let go of its document and ended by the keeper thread once idle a while, reaped by it
// once ended. Internal to this folder.

#include <sys/mman.h>
#include <sys/types.h>

#include <cstdint>

#include "platform/pdf/workerhost/Deadlines.h"
#include "platform/pdf/workerhost/PageWorker.h"

namespace platform::pdf {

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
    host::Clock::time_point idleSince{};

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

}  // namespace platform::pdf

namespace platform::pdf::host {

// Starts a worker and waits for it to say it is ready, until end and while the client
// is there: raises kErrHungUp, or kErrNotStarted when it does not start in time (which
// says nothing of the document).
PageWorker::Process* Start(Clock::time_point end);

// A kept worker that can still answer (the one given back last, whose document and
// canvas are the likeliest to be wanted again), else a new one (started until end).
PageWorker::Process* Acquire(Clock::time_point end);

// Gives a worker back after its page: kept for the next pages while it may be, else ended.
void Return(PageWorker::Process* process);

// Whether a kept worker can still answer: not ended (killed from outside, as the
// out-of-memory killer does) and not stopped.
bool Usable(const PageWorker::Process& process);

// Counts a worker process started, and one reaped, among those alive.
void CountStarted();
void CountReaped();

// Tells the pool how many workers may be in use at once lately.
void NoteMostInUse(int most);

}  // namespace platform::pdf::host
