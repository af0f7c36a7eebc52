#pragma once
// Memory straight from the system: large mappings aligned for huge pages, the size the
// C library's allocator really gave a block, and the machine's memory.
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

}  // namespace platform::os
