#pragma once
// A reading of a document's structure in the service's own process, bounded: first made in
// a page worker, which is ended at the page's limit, then bounded here by the same limit;
// and what one request learnt of a file that could not be read or for which no worker
// started, so that the request's next road does not wait for it again.

#include <sys/stat.h>

#include <cstdint>
#include <functional>

namespace platform::pdf {

// What the structure roads (links, XMP) call before qpdf reads a document in this
// process: qpdf's repair of some files costs time that grows with the square of their
// size, so the reading is first made in a worker, which is ended at the page's limit.
// Raises as PageWorker::ReadStructure, but kErrDamaged for a reading that ran out of its
// time ("The document is damaged and cannot be repaired") and kErrNoMemory for one past its
// memory; a file this request was refused (the same inode, size and times) is refused
// again at once, so that a request that tries a second road does not wait a second limit;
// a later request reads it again.
void BoundStructureReading(int fd);

// The check that bounds a reading of a document's structure in this process (qpdf through
// FdInputSource::Bound), whatever a worker said of it: kErrCancelled once the page's limit
// from the request's first such reading has passed, kErrHungUp once the client hung up,
// else 0.
std::function<int32_t()> ReadingBound();

}  // namespace platform::pdf

namespace platform::pdf::host {

// Whether this thread's structure reading of the file (the same inode, size and times) just
// ran out of its time, or found that no worker starts.
bool ReadingTimedOut(const struct stat& info);
bool WorkerJustNotStarted(const struct stat& info);
void NoteNotStarted(const struct stat& info);

}  // namespace platform::pdf::host
