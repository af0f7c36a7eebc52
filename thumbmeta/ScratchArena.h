#pragma once
// Per-thread scratch arena: 2 MiB per thread for short-lived buffers, handed out
// in 16-byte steps and given back last in, first out. A request that does not fit
// in what is left goes to the framework heap. The arena is made on a thread's
// first request and returned to the heap when the thread ends.
//
// Threading: each thread touches only its own arena; no locks. A ScratchBuffer is
// made and destroyed on the same thread, in reverse order of making.

#include <cstdint>

#include "framework/core/CBlock.h"

namespace ThumbMetaLib {

constexpr uint32_t ArenaSize = 0x200000;

struct ScratchMem {
    explicit ScratchMem(uint32_t size);
    ~ScratchMem();
    ScratchMem(const ScratchMem&) = delete;
    ScratchMem& operator=(const ScratchMem&) = delete;

    // Throws a CError ("...NoScratch...") when size exceeds Available().
    uint8_t* Allocate(uint32_t size);
    // Gives back this allocation and every later one; null does nothing.
    void Free(void* p);
    uint32_t Available() const;

    Tarvik::CMemoryBlock block;
    uint8_t* base;
    uint8_t* end;
    uint8_t* top;
};

// The calling thread's arena, made on first use.
ScratchMem* GetThreadArena();
// The calling thread's arena, or null when it has none yet.
ScratchMem* PeekThreadArena();
// The thread-exit clean-up.
void DeleteScratchMem(ScratchMem* arena);
// Arenas alive in the process (for tests).
uint32_t LiveArenaCount();

class ScratchBuffer {
public:
    explicit ScratchBuffer(uint32_t size);
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    uint8_t fromHeap;
    uint8_t* data;
    uint32_t size;
};

}  // namespace ThumbMetaLib
