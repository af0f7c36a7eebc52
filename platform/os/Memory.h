#pragma once
// Memory straight from the system: large mappings aligned for huge pages, the size the
// C library's allocator really gave a block, the machine's memory, and the heap's freed
// memory given back. The allocator keeps what a large request freed for later use;
// after a 4K movie or a large PDF page the idle service would otherwise hold hundreds
// of megabytes that no request needs.
#include <cstddef>
#include <cstdint>

namespace platform::os {

// Zeroed memory of at least bytes, rounded up to a multiple of 2 MB and aligned to
// 2 MB so that the kernel may back it with huge pages; mappedBytes is the length to
// give UnmapMemory. Null when the system refuses.
void* MapHugeAligned(uint64_t bytes, uint64_t& mappedBytes);
void UnmapMemory(void* address, uint64_t mappedBytes);

// The usable size of a block from malloc, calloc or realloc (at least what was asked).
size_t AllocatedBlockSize(void* block);

// The machine's physical memory in bytes; 0 when the system does not say.
uint64_t PhysicalMemoryBytes();

// Freed heap bytes that the allocator still holds.
size_t HeldFreeHeapBytes();

// Gives the freed heap back to the system when more than threshold bytes of it are
// held. Answers whether it gave any back.
bool ReturnFreedMemory(size_t threshold);

// Blocks of at least `bytes` get mappings of their own, which go back to the system the
// moment they are freed. Left to itself the allocator takes blocks of up to 32 MB from
// its per-thread heaps once one such block was freed, and keeps the top of those heaps
// through any trim. False when the allocator refuses or is not the C library's.
bool MapBlocksFrom(size_t bytes);

// Freed memory at the top of a heap, up to `bytes`, stays with the process instead of
// going back to the system the moment it is freed. Each return flushes the address
// translations of every thread, which work that takes and frees a few hundred kilobytes
// per item pays on every item. False when the allocator refuses or is not the C library's.
bool KeepFreedMemoryUpTo(size_t bytes);

// At most `count` heaps (the main one included) serve the process's threads; more threads
// share them. Freed memory at the top of a thread heap goes back only when a free there
// passes KeepFreedMemoryUpTo's amount, never by ReturnFreedMemory: each heap can keep up
// to that much when idle. Call before the second thread starts. False when the allocator
// refuses or is not the C library's.
bool LimitHeapsTo(int count);

}  // namespace platform::os
