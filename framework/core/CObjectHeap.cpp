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
    static HeapReleaser releaser;
    return *heap;
}

size_t CObjectHeap::ListIndex(size_t c)
{
    return c / kObjectClassStep - 1;
}

void CObjectHeap::Prepare()
{
    CCriticalSectionLock lock(m_lock);
    PrepareLocked();
}

void CObjectHeap::PrepareLocked()
{
    if (m_lists != nullptr)
        return;
    auto** lists = static_cast<FreeSpan**>(AllocateMemory(kListCount * sizeof(FreeSpan*), true));
    m_lists = lists;
    try {
        if (m_chunks == nullptr)
            AddChunk(kFirstChunkSize);
    } catch (...) {
        FreeMemory(lists);
        m_lists = nullptr;
        throw;
    }
}

void CObjectHeap::AddChunk(size_t payloadSize)
{
    auto* chunk = static_cast<Chunk*>(AllocateMemory(kChunkHeader + payloadSize));
    chunk->payloadSize = payloadSize;
    chunk->next = m_chunks;
    m_chunks = chunk;
    auto* run = reinterpret_cast<FreeSpan*>(reinterpret_cast<char*>(chunk) + kChunkHeader);
    run->size = payloadSize;
    run->next = m_runs;
    m_runs = run;
}

// First fit in list order; a run is split only when the rest can hold a header.
void* CObjectHeap::Carve(size_t c)
{
    for (FreeSpan** link = &m_runs; *link != nullptr; link = &(*link)->next) {
        FreeSpan* run = *link;
        if (run->size == c) {
            *link = run->next;
            return run;
        }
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
        for (FreeSpan* b = m_lists[i]; b != nullptr; b = b->next)
            spans.emplace_back(reinterpret_cast<char*>(b), b->size);
        m_lists[i] = nullptr;
    }
    for (FreeSpan* r = m_runs; r != nullptr; r = r->next)
        spans.emplace_back(reinterpret_cast<char*>(r), r->size);
    std::sort(spans.begin(), spans.end());
    FreeSpan* head = nullptr;
    FreeSpan** tail = &head;
    for (Chunk* chunk = m_chunks; chunk != nullptr; chunk = chunk->next) {
        char* begin = reinterpret_cast<char*>(chunk) + kChunkHeader;
        char* end = begin + chunk->payloadSize;
        auto it = std::lower_bound(spans.begin(), spans.end(), std::make_pair(begin, size_t{0}));
        FreeSpan* last = nullptr;
        for (; it != spans.end() && it->first < end; ++it) {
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
    m_runs = head;
}

void* CObjectHeap::Allocate(size_t size)
{
    size_t c = ObjectSizeClass(size);
    if (c > kObjectLargestPooled)
        return AllocateMemory(c);
    CCriticalSectionLock lock(m_lock);
    PrepareLocked();
    void* block = nullptr;
    FreeSpan*& list = m_lists[ListIndex(c)];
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
    ++m_live;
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
    CCriticalSectionLock lock(m_lock);
    if (m_lists == nullptr)
        return;
    auto* block = static_cast<FreeSpan*>(p);
    block->size = c;
    block->next = m_lists[ListIndex(c)];
    m_lists[ListIndex(c)] = block;
    --m_live;
}

void* CObjectHeap::Resize(void* p, size_t oldSize, size_t newSize, bool keepBytes)
{
    if (p != nullptr && ObjectSizeClass(oldSize) == ObjectSizeClass(newSize))
        return p;
    void* block = Allocate(newSize);
    if (p != nullptr && keepBytes)
        std::memcpy(block, p, std::min(oldSize, newSize));
    Free(p, oldSize);
    return block;
}

void CObjectHeap::Release()
{
    CCriticalSectionLock lock(m_lock);
    if (m_live == 0) {
        while (m_chunks != nullptr) {
            Chunk* next = m_chunks->next;
            FreeMemory(m_chunks);
            m_chunks = next;
        }
        m_runs = nullptr;
    }
    FreeMemory(m_lists);
    m_lists = nullptr;
}

uint32_t CObjectHeap::GetLiveCount()
{
    CCriticalSectionLock lock(m_lock);
    return m_live;
}

}  // namespace Tarvik
