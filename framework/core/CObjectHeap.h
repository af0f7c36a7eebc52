// The object heap: pooled blocks of up to 64 KB by size class, carved first-fit from
// 64 KB chunks, with free neighbours merged only when carving fails. Blocks carry
// no header: the caller gives a block's size back when it frees or resizes it.
//
// Threads: shared by all threads; every list is changed under its critical section.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/core/CCriticalSection.h"

namespace Tarvik {

class CObjectHeap {
public:
    CObjectHeap() = default;
    CObjectHeap(const CObjectHeap&) = delete;
    CObjectHeap& operator=(const CObjectHeap&) = delete;

    void Prepare();
    void* Allocate(size_t size);
    void Free(void* p, size_t size);
    void* Resize(void* p, size_t oldSize, size_t newSize, bool keepBytes);
    // Frees the chunks when no block is live, and the table in any case.
    void Release();
    uint32_t GetLiveCount();

private:
    struct Chunk {
        size_t payloadSize;
        Chunk* next;
    };
    // A free run and a freed block both begin with their size and a link.
    struct FreeSpan {
        size_t size;
        FreeSpan* next;
    };

    static constexpr size_t kChunkHeader = sizeof(Chunk);
    static constexpr size_t kGrowthChunkSize = 0x10000;
    static constexpr size_t kFirstChunkSize = 0x10000;

    void PrepareLocked();
    void AddChunk(size_t payloadSize);
    void* Carve(size_t c);
    void Coalesce();
    static size_t ListIndex(size_t c);

    CCriticalSection lock_;
    Chunk* chunks_ = nullptr;
    FreeSpan* runs_ = nullptr;
    FreeSpan** lists_ = nullptr;
    uint32_t live_ = 0;
};

CObjectHeap& GetObjectHeap();

}  // namespace Tarvik
