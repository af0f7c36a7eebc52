// The process heap with one retry after the virtual heap made room, and the object
// heap: a size-class allocator for blocks of up to 64 KB.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarvik {

void* AllocateMemory(size_t size, bool clear = false);
void* ReallocateMemory(void* p, size_t size);
void* ResizeMemory(void* p, size_t size);
void FreeMemory(void* p);
void* AllocateMemoryPlain(size_t size, bool clear = false);
void* ReallocateMemoryPlain(void* p, size_t size);
void FreeMemoryPlain(void* p);
uint64_t GetPhysicalMemorySize();
void MoveMemory(const void* source, void* destination, size_t count);

// The virtual heap installs this when it exists: asked to free enough memory for a
// failed request of size bytes before the one retry.
using MakeRoomHandler = void (*)(size_t size);
void SetMakeRoomHandler(MakeRoomHandler handler);

void PrepareObjectHeap();
void* AllocateObject(size_t size);
void FreeObject(void* p, size_t size);
void* ResizeObject(void* p, size_t oldSize, size_t newSize);
void* ReallocateObject(void* p, size_t oldSize, size_t newSize);

// Size classes: requests round up to the pointer size and to at least two words, so
// that every block is pointer-aligned and a freed block can hold its list header.
constexpr size_t kObjectClassStep = sizeof(void*);
constexpr size_t kObjectMinimumSize = 2 * sizeof(void*);
constexpr size_t kObjectLargestPooled = 0x10000;
constexpr size_t ObjectSizeClass(size_t size)
{
    size_t c = (size + kObjectClassStep - 1) / kObjectClassStep * kObjectClassStep;
    return c < kObjectMinimumSize ? kObjectMinimumSize : c;
}
// Blocks of the object heap currently handed out (for tests and diagnostics).
uint32_t GetLiveObjectCount();

}  // namespace Tarvik
