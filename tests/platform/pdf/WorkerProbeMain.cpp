// The probe program: a page worker's start, its preparation and confinement included, with
// the probe in place of the serving of pages. Started as the service starts a worker, with
// its socket as descriptor 3 and the probe's spec in KALVENOR_PDF_WORKER_PROBE.

#include <cstdlib>

#include "platform/pdf/worker/PageWorkerProcess.h"
#include "tests/platform/pdf/WorkerProbe.h"

int main()
{
    constexpr int kSocket = 3;
    const char* spec = std::getenv("KALVENOR_PDF_WORKER_PROBE");
    if (!spec || !platform::pdf::PrepareWorker(kSocket))
        platform::pdf::EndWorker(1);
    platform::pdf::EndWorker(platform::pdf::RunWorkerProbe(kSocket, spec));
}
