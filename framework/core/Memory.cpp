// The process heap and the object heap's free functions.
#include "framework/core/Memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "framework/core/CException.h"
#include "framework/core/CObjectHeap.h"
#include "platform/os/Memory.h"

namespace Tarvik {

namespace {

std::atomic<MakeRoomHandler> g_makeRoom{nullptr};

void* SystemAllocate(size_t size, bool clear)
{
    // malloc(0) may return null, which the callers would take for a failure.
    if (size == 0)
        size = 1;
    return clear ? std::calloc(1, size) : std::malloc(size);
}

// One plain attempt; when it fails and a virtual heap exists, that heap makes room
// for the size and the call is made once more.
template <typename Call>
void* WithRetry(size_t size, Call call)
{
    void* p = call();
    if (p != nullptr)
        return p;
    // Loaded once, so the handler tested is the handler called.
    MakeRoomHandler makeRoom = g_makeRoom.load();
    if (makeRoom == nullptr)
        return nullptr;
    makeRoom(size);
    // The second result is returned as it is, null included; the callers check it.
    return call();
}

}  // namespace

void SetMakeRoomHandler(MakeRoomHandler handler)
{
    // Passing null turns the retry off again.
    g_makeRoom.store(handler);
}

void* AllocateMemory(size_t size, bool clear)
{
    void* p = WithRetry(size, [&] { return SystemAllocate(size, clear); });
    ThrowIfNoMemory(p);
    return p;
}

void* ReallocateMemory(void* p, size_t size)
{
    if (p == nullptr)
        return AllocateMemory(size, false);
    // A failed realloc leaves the old block intact, so the same p can be passed again on the
    // retry.
    void* q = WithRetry(size, [&] { return std::realloc(p, size ? size : 1); });
    ThrowIfNoMemory(q);
    return q;
}

// Compares the request with the size the platform reports for the block. If that is 64, a request
// for 64 returns p unchanged, 40 shrinks with a plain realloc and no retry, and 100 grows through
// ReallocateMemory.
void* ResizeMemory(void* p, size_t size)
{
    if (p == nullptr)
        return AllocateMemory(size, false);
    size_t current = platform::os::AllocatedBlockSize(p);
    if (current == size)
        return p;
    if (size <= current) {
        // realloc with size 0 may free the block and return null, so at least one byte is asked
        // for.
        void* q = std::realloc(p, size ? size : 1);
        ThrowIfNoMemory(q);
        return q;
    }
    return ReallocateMemory(p, size);
}

void FreeMemory(void* p)
{
    std::free(p);
}

// The plain family never calls the make-room handler, so a failure here cannot re-enter it. Its
// blocks come from the same C heap as those of AllocateMemory.
void* AllocateMemoryPlain(size_t size, bool clear)
{
    void* p = SystemAllocate(size, clear);
    ThrowIfNoMemory(p);
    return p;
}

void* ReallocateMemoryPlain(void* p, size_t size)
{
    if (p == nullptr)
        return AllocateMemoryPlain(size, false);
    void* q = std::realloc(p, size ? size : 1);
    ThrowIfNoMemory(q);
    return q;
}

void FreeMemoryPlain(void* p)
{
    std::free(p);
}

uint64_t GetPhysicalMemorySize()
{
    return platform::os::PhysicalMemoryBytes();
}

// Overlapping ranges are allowed. The source comes first, the reverse of memmove's order.
void MoveMemory(const void* source, void* destination, size_t count)
{
    if (count != 0)
        std::memmove(destination, source, count);
}

void PrepareObjectHeap()
{
    GetObjectHeap().Prepare();
}
void* AllocateObject(size_t size)
{
    return GetObjectHeap().Allocate(size);
}
void FreeObject(void* p, size_t size)
{
    GetObjectHeap().Free(p, size);
}
// Differs from ReallocateObject only in the last argument given to Resize.
void* ResizeObject(void* p, size_t oldSize, size_t newSize)
{
    return GetObjectHeap().Resize(p, oldSize, newSize, false);
}
void* ReallocateObject(void* p, size_t oldSize, size_t newSize)
{
    return GetObjectHeap().Resize(p, oldSize, newSize, true);
}
uint32_t GetLiveObjectCount()
{
    return GetObjectHeap().GetLiveCount();
}

}  // namespace Tarvik
