#include "platform/os/Memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::os {

namespace {
constexpr uint64_t kHugePage = uint64_t(2) << 20;
}  // namespace

void* MapHugeAligned(uint64_t bytes, uint64_t& mappedBytes)
{
    if (bytes == 0 || bytes > (uint64_t(1) << 46))
        return nullptr;
    // A mapping a huge page longer than asked, cut down to the aligned part.
    const uint64_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* m = ::mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(m);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
    if (aligned > start)
        ::munmap(m, aligned - start);
    const uintptr_t tail = start + rounded + kHugePage - (aligned + rounded);
    if (tail)
        ::munmap(reinterpret_cast<void*>(aligned + rounded), tail);
    void* p = reinterpret_cast<void*>(aligned);
    // Advice only: without transparent huge pages the mapping works with small ones.
    (void)::madvise(p, rounded, MADV_HUGEPAGE);
    mappedBytes = rounded;
    return p;
}

void UnmapMemory(void* address, uint64_t mappedBytes)
{
    if (address != nullptr && mappedBytes != 0)
        ::munmap(address, mappedBytes);
}

size_t AllocatedBlockSize(void* block)
{
    return ::malloc_usable_size(block);
}

uint64_t PhysicalMemoryBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return (pages > 0 && pageSize > 0) ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
}

// Under a sanitizer the allocator is the sanitizer's own: the C library's arenas are not
// in use, and walking them is not safe while other threads allocate.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KV_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KV_OWN_ALLOCATOR 1
#endif
#endif

size_t HeldFreeHeapBytes()
{
#ifdef KV_OWN_ALLOCATOR
    return 0;
#else
    // Memory handed out by mmap goes back to the system when freed; what stays is the
    // free space inside the arenas.
    return mallinfo2().fordblks;
#endif
}

bool ReturnFreedMemory(size_t threshold)
{
    if (HeldFreeHeapBytes() <= threshold)
        return false;
    return malloc_trim(0) != 0;
}

bool MapBlocksFrom(size_t bytes)
{
#ifdef KV_OWN_ALLOCATOR
    (void)bytes;
    return false;
#else
    return bytes <= size_t(INT32_MAX) && mallopt(M_MMAP_THRESHOLD, int(bytes)) == 1;
#endif
}

bool KeepFreedMemoryUpTo(size_t bytes)
{
#ifdef KV_OWN_ALLOCATOR
    (void)bytes;
    return false;
#else
    return bytes <= size_t(INT32_MAX) && mallopt(M_TRIM_THRESHOLD, int(bytes)) == 1;
#endif
}

bool LimitHeapsTo(int count)
{
#ifdef KV_OWN_ALLOCATOR
    (void)count;
    return false;
#else
    return count > 0 && mallopt(M_ARENA_MAX, count) == 1;
#endif
}

}  // namespace platform::os
