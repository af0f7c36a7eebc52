#include "platform/pdf/workerhost/StructureReading.h"

#include "platform/pdf/workerhost/Deadlines.h"
#include "platform/pdf/workerhost/PageWorker.h"
#include "platform/xmp/XMPCore.h"

namespace platform::pdf::host {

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

}  // namespace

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

}  // namespace platform::pdf::host

namespace platform::pdf {

using host::Clock;
using host::NoteNotStarted;
using host::PageTime;
using host::Seconds;
using host::t_refused;
using host::WorkerJustNotStarted;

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
