// The service's PDF page worker: started by the service with its socket as descriptor 3.

#include <cstddef>

#include "platform/pdf/worker/PageWorkerProcess.h"

// The renderer takes a failed allocation for the end of what it was reading and draws on:
// a page cut short by the worker's memory limit would come back as if whole. Every
// allocation of the worker goes through these, which tell the page that one failed. The
// sanitizers put their own allocator in the same place.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

void* malloc(size_t size)
{
    void* block = __libc_malloc(size);
    if (!block && size)
        platform::pdf::NoteAllocationFailure();
    return block;
}

void* calloc(size_t count, size_t size)
{
    void* block = __libc_calloc(count, size);
    if (!block && count && size)
        platform::pdf::NoteAllocationFailure();
    return block;
}

void* realloc(void* block, size_t size)
{
    void* moved = __libc_realloc(block, size);
    if (!moved && size)
        platform::pdf::NoteAllocationFailure();
    return moved;
}
}
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>

#include <cstdlib>

namespace {
// A sanitizer's allocator ends the process when it gets no memory instead of answering
// null: in those builds the worker's death by its sanitizer is told as a failed allocation
// (through the abort that a failed allocation ends in).
void DiedBySanitizer()
{
    platform::pdf::NoteAllocationFailure();
    std::abort();
}
}  // namespace
#endif

#ifdef KV_PDF_WORKER_TEST_HOOKS
// The page the tests' build of the worker crashes on (tests/server/pdf/FaultPage.cpp, a unit
// of its own: the standard library's header would clash with the allocation functions above).
int WorkerFaultPage();
#endif

int main()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    __sanitizer_set_death_callback(DiedBySanitizer);
#endif
    int fault = platform::pdf::kNoFaultPage;
#ifdef KV_PDF_WORKER_TEST_HOOKS
    // The worker the service ships is built without this.
    fault = WorkerFaultPage();
#endif
    // Ended without the exit handlers: what a sanitizer would do at exit (look for leaks
    // from a thread of its own) is what the worker's filter refuses.
    platform::pdf::EndWorker(platform::pdf::RunPageWorker(3, fault));
}
