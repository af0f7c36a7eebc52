/*
 * Hands out small blocks from one free list per size class and passes larger requests to the
 * general allocator. Allocate tries the class's list, then carves a run, then merges all free
 * memory and carves again, and adds a chunk only as the last resort. Free pushes a block onto its
 * list, and the live count tells Release whether the chunks may go. The private helpers that touch
 * the lists expect the lock to be held already.
 */
#include "framework/core/CObjectHeap.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "framework/core/Memory.h"

namespace Tarvik {

namespace {

constexpr size_t kListCount = kObjectLargestPooled / kObjectClassStep + 1;

struct HeapReleaser {
    ~HeapReleaser() { GetObjectHeap().Release(); }
};

}  // namespace

CObjectHeap& GetObjectHeap()
{
    // Never destroyed: blocks freed during exit find the heap released, not gone.
    static CObjectHeap* heap = new CObjectHeap;
    // Its destructor runs at exit and calls GetObjectHeap again, which works because the heap
    // pointer was set first and is never destroyed.
    static HeapReleaser releaser;
    return *heap;
}

// Expects a class of at least one step: one step gives index 0, and anything smaller would wrap
// around.
size_t CObjectHeap::ListIndex(size_t c)
{
    return c / kObjectClassStep - 1;
}

void CObjectHeap::Prepare()
{
    CCriticalSectionLock lock(lock_);
    PrepareLocked();
}

// Builds the table on first use and again after Release has dropped it. Chunks that survived a
// Release are kept, so a first chunk is added only when there are none.
void CObjectHeap::PrepareLocked()
{
    if (lists_ != nullptr)
        return;
    auto** lists = static_cast<FreeSpan**>(AllocateMemory(kListCount * sizeof(FreeSpan*), true));
    lists_ = lists;
    // A table that is not null marks the heap as prepared, so when the first chunk fails the table
    // is taken back and the next call starts over.
    try {
        if (chunks_ == nullptr)
            AddChunk(kFirstChunkSize);
    } catch (...) {
        FreeMemory(lists);
        lists_ = nullptr;
        throw;
    }
}

void CObjectHeap::AddChunk(size_t payloadSize)
{
    auto* chunk = static_cast<Chunk*>(AllocateMemory(kChunkHeader + payloadSize));
    chunk->payloadSize = payloadSize;
    chunk->next = chunks_;
    chunks_ = chunk;
    auto* run = reinterpret_cast<FreeSpan*>(reinterpret_cast<char*>(chunk) + kChunkHeader);
    run->size = payloadSize;
    run->next = runs_;
    runs_ = run;
}

// First fit in list order; a run is split only when the rest can hold a header.
void* CObjectHeap::Carve(size_t c)
{
    for (FreeSpan** link = &runs_; *link != nullptr; link = &(*link)->next) {
        FreeSpan* run = *link;
        if (run->size == c) {
            *link = run->next;
            return run;
        }
        // A run only slightly larger than c is passed over, not handed out whole: Free works out
        // the size from the class alone, so the extra tail would be lost.
        if (run->size >= c + kObjectMinimumSize) {
            auto* rest = reinterpret_cast<FreeSpan*>(reinterpret_cast<char*>(run) + c);
            rest->size = run->size - c;
            rest->next = run->next;
            *link = rest;
            return run;
        }
    }
    return nullptr;
}

// Pours every freed block and run into a new run list, chunk by chunk in address
// order, merging neighbours that touch within one chunk.
void CObjectHeap::Coalesce()
{
    std::vector<std::pair<char*, size_t>> spans;
    for (size_t i = 0; i < kListCount; ++i) {
        for (FreeSpan* b = lists_[i]; b != nullptr; b = b->next)
            spans.emplace_back(reinterpret_cast<char*>(b), b->size);
        lists_[i] = nullptr;
    }
    for (FreeSpan* r = runs_; r != nullptr; r = r->next)
        spans.emplace_back(reinterpret_cast<char*>(r), r->size);
    std::sort(spans.begin(), spans.end());
    FreeSpan* head = nullptr;
    FreeSpan** tail = &head;
    for (Chunk* chunk = chunks_; chunk != nullptr; chunk = chunk->next) {
        char* begin = reinterpret_cast<char*>(chunk) + kChunkHeader;
        char* end = begin + chunk->payloadSize;
        // Size 0 sorts before a real span at the same address, so a span that starts exactly at
        // begin is found too.
        auto it = std::lower_bound(spans.begin(), spans.end(), std::make_pair(begin, size_t{0}));
        FreeSpan* last = nullptr;
        for (; it != spans.end() && it->first < end; ++it) {
            // A span of 32 bytes at offset 0 followed by one of 64 at offset 32 becomes a single
            // run of 96.
            if (last != nullptr && reinterpret_cast<char*>(last) + last->size == it->first) {
                last->size += it->second;
                continue;
            }
            last = reinterpret_cast<FreeSpan*>(it->first);
            last->size = it->second;
            last->next = nullptr;
            *tail = last;
            tail = &last->next;
        }
    }
    runs_ = head;
}

void* CObjectHeap::Allocate(size_t size)
{
    size_t c = ObjectSizeClass(size);
    // Blocks above the pooled limit bypass the lock, the lists and live_. Free makes the same
    // test, so the size given back must fall in the class that was allocated.
    if (c > kObjectLargestPooled)
        return AllocateMemory(c);
    CCriticalSectionLock lock(lock_);
    PrepareLocked();
    void* block = nullptr;
    FreeSpan*& list = lists_[ListIndex(c)];
    if (list != nullptr) {
        block = list;
        list = list->next;
    }
    if (block == nullptr)
        block = Carve(c);
    if (block == nullptr) {
        Coalesce();
        block = Carve(c);
    }
    if (block == nullptr) {
        try {
            AddChunk(kGrowthChunkSize);
        } catch (...) {
            // No room for a growth chunk: one just large enough may still fit (and throws if not).
            AddChunk(c);
        }
        block = Carve(c);
    }
    ++live_;
    return block;
}

void CObjectHeap::Free(void* p, size_t size)
{
    if (p == nullptr)
        return;
    size_t c = ObjectSizeClass(size);
    if (c > kObjectLargestPooled) {
        FreeMemory(p);
        return;
    }
    CCriticalSectionLock lock(lock_);
    // No table means that Release has run: the block is left where it lies and stays in the live
    // count.
    if (lists_ == nullptr)
        return;
    auto* block = static_cast<FreeSpan*>(p);
    block->size = c;
    block->next = lists_[ListIndex(c)];
    lists_[ListIndex(c)] = block;
    --live_;
}

void* CObjectHeap::Resize(void* p, size_t oldSize, size_t newSize, bool keepBytes)
{
    if (p != nullptr && ObjectSizeClass(oldSize) == ObjectSizeClass(newSize))
        return p;
    // The new block is obtained before the old one is freed, so if Allocate throws, the caller's
    // block is still intact.
    void* block = Allocate(newSize);
    if (p != nullptr && keepBytes)
        std::memcpy(block, p, std::min(oldSize, newSize));
    Free(p, oldSize);
    return block;
}

void CObjectHeap::Release()
{
    CCriticalSectionLock lock(lock_);
    if (live_ == 0) {
        while (chunks_ != nullptr) {
            Chunk* next = chunks_->next;
            FreeMemory(chunks_);
            chunks_ = next;
        }
        // The runs lie inside the chunks just freed, so the list must go with them.
        runs_ = nullptr;
    }
    FreeMemory(lists_);
    lists_ = nullptr;
}

uint32_t CObjectHeap::GetLiveCount()
{
    CCriticalSectionLock lock(lock_);
    return live_;
}

}  // namespace Tarvik
