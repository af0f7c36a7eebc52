// The page the tests' build of the PDF page worker crashes on.

#include <cstdlib>

#include "platform/pdf/worker/PageWorkerProcess.h"

// The page index KALVENOR_PDF_WORKER_FAULT names, else none.
int WorkerFaultPage()
{
    if (const char* text = std::getenv("KALVENOR_PDF_WORKER_FAULT"))
        return std::atoi(text);
    return platform::pdf::kNoFaultPage;
}
