#pragma once
// One exchange of records with a page worker: the one place that sends it an ask and waits
// for its answer, under the ask's deadline and the kernel's limits on the worker, watching
// for the client's hang-up and for a worker that ended, stopped or floods; also the wait for
// a started worker's first record and the keeper's word to let go. Internal to this folder.

#include <cstdint>

#include "platform/pdf/worker/PageWorkerWire.h"
#include "platform/pdf/workerhost/WorkerPool.h"

namespace platform::pdf::host {

// How an exchange with a worker ended: failure is kErrNone once the answer is in; gone
// when the worker could not be asked or closed its end before it answered.
struct Outcome {
    int32_t failure = kErrNone;
    bool gone = false;
};

// Sends the ask and waits for its answer until end, while the client is there. A drawing
// answered past seconds from start is late.
Outcome Exchange(PageWorker::Process& process, wire::Ask& ask, int fd, wire::Answer& answer, Clock::time_point start,
                 Clock::time_point end, double seconds, bool drawing);

// The service's own limits on the worker for an ask of seconds and reserve bytes. The
// reserve is a ceiling on the resident memory the worker takes above its idle size, held
// by a look at it between the waits for its answer; the kernel's data limit is a backstop
// at twice the reserve, since a worker's data runs a third or more above what it has
// resident. Set again only when they change: most pages of a request ask the same.
void SetLimits(PageWorker::Process& process, double seconds, uint64_t reserve);

// Waits for a worker just started to say it is ready, until end and while the client is
// there: raises kErrHungUp, or kErrNotStarted when it does not answer as a worker does.
void AwaitReady(PageWorker::Process& process, Clock::time_point end);

// Tells a kept worker to let go of its document, without waiting; false when it cannot take
// the record at once.
bool TellLetGo(PageWorker::Process& process);

}  // namespace platform::pdf::host
