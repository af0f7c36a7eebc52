/*
 * Serves short-lived buffers by moving a pointer up through a block held per thread, and falls
 * back to the framework heap when too little of the block is left. A ScratchBuffer fetches the
 * arena, takes its bytes at top, and on destruction moves top back to where those bytes began, so
 * buffers must die in reverse order.
 */
#include "thumbmeta/ScratchArena.h"

#include <atomic>
#include <memory>

#include "framework/core/CException.h"
#include "framework/core/Memory.h"

namespace ThumbMetaLib {
namespace {

std::atomic<uint32_t> g_liveArenas{0};

struct ArenaDeleter {
    void operator()(ScratchMem* arena) const { DeleteScratchMem(arena); }
};

thread_local std::unique_ptr<ScratchMem, ArenaDeleter> t_arena;

}  // namespace

ScratchMem::ScratchMem(uint32_t size)
{
    block.SetSize(size, false);
    base = top = block.GetData();
    end = base + size;
    g_liveArenas.fetch_add(1);
}

ScratchMem::~ScratchMem()
{
    block.Clear();
    g_liveArenas.fetch_sub(1);
}

uint32_t ScratchMem::Available() const
{
    // Rounding down to 16 leaves room for the rounding up in Allocate: with 100 bytes left this
    // gives 96, and a request of 90 then takes exactly 96.
    return uint32_t(end - top) & ~15u;
}

uint8_t* ScratchMem::Allocate(uint32_t size)
{
    if (size > Available()) {
        throw Tarvik::CError(
            "$$$/Vantor/AlertText/ScratchBuffers/NoScratch=There is not enough scratch memory available.", false, true);
    }
    uint8_t* result = top;
    // The sum is 64-bit so that adding 15 cannot wrap.
    top += (uint64_t(size) + 15) & ~uint64_t(15);
    return result;
}

void ScratchMem::Free(void* p)
{
    if (p)
        top = static_cast<uint8_t*>(p);
}

ScratchMem* GetThreadArena()
{
    if (t_arena)
        return t_arena.get();
    t_arena.reset(new ScratchMem(ArenaSize));
    return t_arena.get();
}

ScratchMem* PeekThreadArena()
{
    return t_arena.get();
}

void DeleteScratchMem(ScratchMem* arena)
{
    delete arena;
}

uint32_t LiveArenaCount()
{
    return g_liveArenas.load();
}

ScratchBuffer::ScratchBuffer(uint32_t requested) : fromHeap(0), data(nullptr), size(0)
{
    if (requested == 0)
        return;
    ScratchMem* arena = GetThreadArena();
    if (requested <= arena->Available()) {
        data = arena->Allocate(requested);
        fromHeap = 0;
    }
    if (!data) {
        data = static_cast<uint8_t*>(Tarvik::AllocateMemory(requested, false));
        fromHeap = 1;
    }
    size = requested;
}

ScratchBuffer::~ScratchBuffer()
{
    if (!data)
        return;
    if (fromHeap) {
        Tarvik::FreeMemory(data);
        return;
    }
    // PeekThreadArena rather than GetThreadArena, so that destruction never creates an arena.
    if (ScratchMem* arena = PeekThreadArena())
        arena->Free(data);
}

}  // namespace ThumbMetaLib
