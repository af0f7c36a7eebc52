#pragma once
// Large buffers that every thumbnail request needs for its whole length (the reduced
// decode's pixels, the file's read window), kept per thread for the next request.
// Fresh memory costs a page fault per page at its first write, and the heap hands
// freed megabytes back to the system between requests: a request that makes its
// buffers anew pays for their pages every time, more so when several threads fault
// at once.
//
// Threading: each thread keeps a few blocks of its own; a block goes back to the keep
// of the thread that drops the last reference to it (so a block made on one thread
// and dropped on another moves), and is freed when that keep is full, too small for
// it, or already gone at thread exit. No locks.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/core/CBlock.h"

namespace ThumbMetaLib {

// Blocks larger than this are never kept; a thread keeps at most this many bytes.
constexpr uint32_t kMaxKeptBlockBytes = 4u << 20;
constexpr uint32_t kMaxKeptBytesPerThread = 6u << 20;

// A block of exactly `size` bytes whose contents are undefined: one that this thread
// kept, when it kept one of that size, else a new one (exhausted memory raises as a
// new block does). Dropping the last reference gives it back as said above.
std::shared_ptr<Tarvik::CMemoryBlock> TakeKeptBlock(uint32_t size);

// What the calling thread keeps now (tests and measurements).
uint32_t KeptBlockCount();
uint64_t KeptBlockBytes();
// Frees what the calling thread keeps.
void DropKeptBlocks();

}  // namespace ThumbMetaLib
