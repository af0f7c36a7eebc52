#pragma once
// The canvas a page worker draws into: shared memory made and sealed here, given to the
// worker once (and anew only when a page needs more), and read back from here. Internal to
// this folder.

#include <cstdint>

#include "platform/pdf/workerhost/Exchange.h"

namespace platform::pdf::host {

// Gives the worker a canvas of bytes at least (a multiple of kCanvasStep), sealed at its
// size so that the worker can neither shrink it under this process's reading nor grow it;
// the smaller one it had is let go on both sides.
Outcome GiveCanvas(PageWorker::Process& process, uint64_t bytes, Clock::time_point start, Clock::time_point end,
                   double seconds);

}  // namespace platform::pdf::host
