#include "foundation/util/LogTerminate.h"

#include <exception>

#include "foundation/util/Log.h"

namespace qmfoundation::util {
namespace {

void OnTerminate()
{
    try {
        LogFatal("Terminating due to an uncaught exception!");
    } catch (...) {
        // Nothing more can be reported on the way out.
    }
    // Returning from a terminate handler is not allowed: end as the run time would.
    std::abort();
}

}  // namespace

void InstallTerminateLog()
{
    std::set_terminate(OnTerminate);
}

}  // namespace qmfoundation::util
