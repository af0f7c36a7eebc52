#pragma once
// The clock of the service's side of the page workers: a page's time, what is left of it,
// and how often a wait looks up to see whether the client hung up. Internal to this folder.

#include <algorithm>
#include <chrono>

#include "platform/pdf/drawing/PdfEngine.h"

namespace platform::pdf::host {

using Clock = std::chrono::steady_clock;

// The longest a wait goes without asking whether the client hung up.
constexpr double kHangUpCheckSeconds = 0.05;

inline Clock::duration Seconds(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

inline double Until(Clock::time_point end)
{
    return std::chrono::duration<double>(end - Clock::now()).count();
}

// The time since start, in seconds.
inline double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A page's time, from the opening of its document (for the first page) or the finding of
// the page to its drawing: the page's limit, but a second at least, as a limit lowered to
// nothing is meant for the drawing alone.
inline double PageTime()
{
    return std::max(1.0, DrawTimeLimit());
}

}  // namespace platform::pdf::host
