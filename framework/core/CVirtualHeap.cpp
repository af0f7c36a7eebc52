#include "framework/core/CVirtualHeap.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "framework/core/CException.h"
#include "framework/core/Memory.h"
#include "framework/core/SystemHelpers.h"
#include "platform/os/Folder.h"
#include "platform/os/SpecialFolders.h"
#include "platform/os/TempFile.h"

namespace Tarvik {

namespace {

std::atomic<CVirtualHeap*> g_heap{nullptr};

// The memory layer's retry: make room for the failed request.
void ReleaseMemoryHook(size_t size)
{
    if (CVirtualHeap* heap = g_heap.load())
        heap->ReleaseMemory(size);
}

CVirtualHeap& HeapOf()
{
    CVirtualHeap* heap = g_heap.load();
    if (heap == nullptr)
        throw CError("$$$/Tarvik/VirtualHeap/AcquireTileError=No more virtual tiles can be allocated.", false, true);
    return *heap;
}

}  // namespace

// ---- tiles -----------------------------------------------------------------

void CVirtualTile::Lock(void*& data, bool touch)
{
    std::lock_guard<std::recursive_mutex> hold(HeapOf().Lock());
    Load();
    ++lockCount;
    data = buffer->data;
    if (touch)
        Touch();
}

void CVirtualTile::Unlock(void*& data, bool dirty, bool touch)
{
    std::lock_guard<std::recursive_mutex> hold(HeapOf().Lock());
    if (data == nullptr)
        return;
    if (lockCount > 0)
        --lockCount;
    data = nullptr;
    if (dirty)
        MarkDirty();
    else if (touch)
        Touch();
}

void CVirtualTile::MarkDirty()
{
    if (buffer == nullptr)
        return;
    flags |= kDirty;
    Touch();
}

void CVirtualTile::Touch()
{
    if (buffer != nullptr)
        HeapOf().Touch(this);
}

void CVirtualTile::Load()
{
    if (buffer != nullptr)
        return;
    CVirtualHeap& heap = HeapOf();
    std::lock_guard<std::recursive_mutex> hold(heap.Lock());
    heap.AttachBuffer(this);
    if ((flags & kOnDisk) && !(flags & kNoRead))
        heap.ReadTile(this);
}

void CVirtualTile::Save()
{
    if (buffer == nullptr || !(flags & kDirty))
        return;
    if (!(flags & kNotWrittenBack))
        HeapOf().WriteTile(this);
    flags = static_cast<uint8_t>((flags | kOnDisk) & ~kDirty);
}

void CVirtualTile::PageOut()
{
    if (buffer == nullptr)
        return;
    Save();
    HeapOf().DetachBuffer(this);
}

// ---- backing files ---------------------------------------------------------

CTileFile::CTileFile(const CFile& file, uint32_t index) : file(file), index(index)
{
    port.Open(file, 1);
    port.SetSize(0);
}

CTileFile::~CTileFile() = default;

uint32_t CTileFile::Grow(uint32_t diskClass, uint32_t count, CVirtualTile*& first, CVirtualTile*& last)
{
    uint64_t tileBytes = TileClassBytes(diskClass);
    uint64_t volumeFree = CVolume(file).GetFreeBytes();
    uint64_t room = std::min(largestSize - usedSize, volumeFree > reserve ? volumeFree - reserve : 0);
    uint64_t start = usedSize;
    uint32_t made = 0;
    first = last = nullptr;
    try {
        while (room >= tileBytes && made < count) {
            auto* tile = new CVirtualTile;
            tile->location = (index << 28) | static_cast<uint32_t>(usedSize / 256);
            tile->classes = static_cast<uint8_t>(diskClass << 4);
            (last != nullptr ? last->link : first) = tile;
            last = tile;
            usedSize += tileBytes;
            room -= tileBytes;
            ++made;
        }
        if (made != 0)
            port.SetSize(usedSize);
    } catch (...) {
        for (CVirtualTile* t = first; t != nullptr;) {
            CVirtualTile* next = t->link;
            delete t;
            t = next;
        }
        first = last = nullptr;
        usedSize = start;
        throw;
    }
    return made;
}

void CTileFile::Remove()
{
    if (port.IsOpen()) {
        port.SetSize(0);
        port.Close();
    }
    file.Delete();
}

// ---- the heap --------------------------------------------------------------

uint64_t CVirtualHeap::ComputeBudget(uint64_t physicalBytes)
{
    uint64_t half = physicalBytes / 2 + (physicalBytes & 1);  // half, rounded away from zero
    return std::max(half, kMinimumBudget);
}

CVirtualHeap::CVirtualHeap() : m_budget(ComputeBudget(GetPhysicalMemorySize()))
{
    std::string temp;
    if (platform::os::GetTemporaryFolder(temp) != 0)
        temp = "/tmp";
    Create(CString(temp.c_str()));
}

CVirtualHeap::CVirtualHeap(const CString& parentFolder, uint64_t budget)
    : m_budget(budget != 0 ? budget : ComputeBudget(GetPhysicalMemorySize()))
{
    Create(parentFolder);
}

CVirtualHeap* CVirtualHeap::GetIfExists()
{
    return g_heap.load();
}

// All backing files live in one private folder on the temporary folder's volume:
// the files are named "<ticks>_JVM_<index>.tmp" as before, sixteen in all.
void CVirtualHeap::Create(const CString& parentFolder)
{
    std::string folder;
    if (int error = platform::os::CreatePrivateFolder(parentFolder.ToUTF8(), "kvheap-", folder)) {
        throw CSystemError(MapErrno(error));
    }
    m_folderPath = CString(folder.c_str());
    CString stem = CString::FromULong(static_cast<uint32_t>(GetTickSeconds() * 1000.0));
    stem += CString("_JVM_");
    try {
        CDirectory directory(m_folderPath);
        for (uint32_t i = 0; i < kMaxFiles; ++i) {
            CString name(stem);
            name += CString::FromULong(i);
            name += CString(".tmp");
            m_files.push_back(new CTileFile(CFile(directory, name, true), i));
        }
    } catch (...) {
        for (CTileFile* file : m_files) {
            file->Remove();
            delete file;
        }
        m_files.clear();
        // The first failure is the one that propagates; an empty folder left behind is harmless.
        (void)platform::os::RemoveFolder(folder);
        throw;
    }
    g_heap.store(this);
    SetMakeRoomHandler(&ReleaseMemoryHook);
}

CVirtualHeap::~CVirtualHeap()
{
    SetMakeRoomHandler(nullptr);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (CTileBuffer*& head : m_freeBuffers) {
        while (head != nullptr) {
            CTileBuffer* next = head->next;
            FreeBuffer(head);
            head = next;
        }
    }
    // Tiles still held by pixmaps belong to them; they lose their buffers.
    while (m_lruHead != nullptr) {
        CTileBuffer* next = m_lruHead->next;
        if (m_lruHead->tile != nullptr)
            m_lruHead->tile->buffer = nullptr;
        FreeBuffer(m_lruHead);
        m_lruHead = next;
    }
    for (CVirtualTile*& head : m_freeHead) {
        while (head != nullptr) {
            CVirtualTile* next = head->link;
            delete head;
            head = next;
        }
    }
    for (auto it = m_files.rbegin(); it != m_files.rend(); ++it) {
        try {
            (*it)->Remove();
        } catch (...) {
            // A destructor: a tile file that cannot be removed goes with its folder below.
        }
        delete *it;
    }
    m_files.clear();
    // A destructor has no one to tell: a folder that cannot be removed is left behind.
    (void)platform::os::RemoveFolder(m_folderPath.ToUTF8());
    CVirtualHeap* self = this;
    g_heap.compare_exchange_strong(self, nullptr);
}

CVirtualTile* CVirtualHeap::AcquireTile(uint32_t memoryClass, uint32_t diskClass, uint32_t countHint)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (memoryClass >= kTileClassCount || diskClass >= kTileClassCount)
        throw CSystemError(kErrorInvalidParameter);
    if (m_freeHead[diskClass] == nullptr) {
        uint32_t least = diskClass < 8 ? 1u << (8 - diskClass) : 1u;
        ReserveTiles(diskClass, std::max(countHint, least));
    }
    CVirtualTile* tile = m_freeHead[diskClass];
    if (tile == nullptr)
        throw CError("$$$/Tarvik/VirtualHeap/AcquireTileError=No more virtual tiles can be allocated.", false, true);
    m_freeHead[diskClass] = tile->link;
    if (m_freeHead[diskClass] == nullptr)
        m_freeTail[diskClass] = nullptr;
    --m_freeCount[diskClass];
    tile->link = nullptr;
    tile->buffer = nullptr;
    tile->lockCount = 0;
    tile->classes = static_cast<uint8_t>((diskClass << 4) | memoryClass);
    tile->flags = CVirtualTile::kAcquired | (diskClass < memoryClass ? CVirtualTile::kNotWrittenBack : 0);
    return tile;
}

void CVirtualHeap::ReleaseTile(CVirtualTile* tile)
{
    if (tile == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    DetachBuffer(tile);
    uint32_t diskClass = tile->DiskClass();
    tile->flags = 0;
    tile->lockCount = 0;
    tile->link = nullptr;
    (m_freeTail[diskClass] != nullptr ? m_freeTail[diskClass]->link : m_freeHead[diskClass]) = tile;
    m_freeTail[diskClass] = tile;
    ++m_freeCount[diskClass];
}

uint32_t CVirtualHeap::ReserveTiles(uint32_t diskClass, uint32_t count)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (CTileFile* file : m_files) {
        if (m_freeCount[diskClass] >= count)
            break;
        CVirtualTile *first = nullptr, *last = nullptr;
        uint32_t made = file->Grow(diskClass, count - m_freeCount[diskClass], first, last);
        if (made == 0)
            continue;
        (m_freeTail[diskClass] != nullptr ? m_freeTail[diskClass]->link : m_freeHead[diskClass]) = first;
        m_freeTail[diskClass] = last;
        m_freeCount[diskClass] += made;
    }
    return m_freeCount[diskClass];
}

void CVirtualHeap::ReleaseMemory(uint64_t size)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    uint64_t amount = size + std::clamp<uint64_t>(size / 16, 4096, 65536);
    if (amount > m_freeBufferBytes)
        PageOutTiles(amount - m_freeBufferBytes);
    TrimFreeBuffers(amount);
}

void CVirtualHeap::MakeRoom(uint64_t bytes)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (bytes > m_freeBufferBytes)
        PageOutTiles(bytes - m_freeBufferBytes);
    TrimFreeBuffers(bytes);
}

uint64_t CVirtualHeap::PageOutTiles(uint64_t bytes)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    uint64_t paged = 0;
    for (CTileBuffer* buffer = m_lruHead; buffer != nullptr && paged < bytes;) {
        CTileBuffer* next = buffer->next;
        CVirtualTile* tile = buffer->tile;
        if (tile != nullptr && tile->lockCount == 0) {
            paged += TileClassBytes(buffer->sizeClass);
            tile->PageOut();
        }
        buffer = next;
    }
    return paged;
}

void CVirtualHeap::TrimFreeBuffers(uint64_t bytes)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    uint64_t freed = 0;
    for (uint32_t c = 0; c < kTileClassCount && freed < bytes; ++c) {
        while (m_freeBuffers[c] != nullptr && freed < bytes) {
            CTileBuffer* buffer = m_freeBuffers[c];
            m_freeBuffers[c] = buffer->next;
            freed += TileClassBytes(c);
            m_freeBufferBytes -= TileClassBytes(c);
            FreeBuffer(buffer);
        }
    }
}

void CVirtualHeap::Touch(CVirtualTile* tile)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (tile == nullptr || tile->buffer == nullptr)
        return;
    UnlinkInMemory(tile->buffer);
    AppendInMemory(tile->buffer);
}

CTileBuffer* CVirtualHeap::TakeFreeBuffer(uint32_t sizeClass)
{
    CTileBuffer* buffer = m_freeBuffers[sizeClass];
    if (buffer == nullptr)
        return nullptr;
    m_freeBuffers[sizeClass] = buffer->next;
    buffer->next = buffer->previous = nullptr;
    m_freeBufferBytes -= TileClassBytes(sizeClass);
    return buffer;
}

CTileBuffer* CVirtualHeap::MakeBuffer(uint32_t sizeClass)
{
    uint64_t need = TileClassBytes(sizeClass);
    auto* buffer = new CTileBuffer;
    buffer->sizeClass = static_cast<uint8_t>(sizeClass);
    try {
        try {
            buffer->data = static_cast<uint8_t*>(AllocateMemoryPlain(need));
        } catch (const CException&) {
            MakeRoom(need);
            buffer->data = static_cast<uint8_t*>(AllocateMemoryPlain(need));
        }
    } catch (...) {
        delete buffer;
        throw;
    }
    m_bytesMade += need;
    return buffer;
}

void CVirtualHeap::AttachBuffer(CVirtualTile* tile)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    uint32_t c = tile->MemoryClass();
    uint64_t need = TileClassBytes(c);
    CTileBuffer* buffer = TakeFreeBuffer(c);
    if (buffer == nullptr) {
        uint64_t headroom = m_budget > m_bytesMade ? m_budget - m_bytesMade : 0;
        if (need > m_freeBufferBytes + headroom) {
            PageOutTiles(need - (m_freeBufferBytes + headroom));
            buffer = TakeFreeBuffer(c);
        }
    }
    if (buffer == nullptr) {
        uint64_t headroom = m_budget > m_bytesMade ? m_budget - m_bytesMade : 0;
        if (need > headroom)
            TrimFreeBuffers(need - headroom);
        buffer = MakeBuffer(c);
    }
    AppendInMemory(buffer);
    buffer->tile = tile;
    tile->buffer = buffer;
}

void CVirtualHeap::DetachBuffer(CVirtualTile* tile)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    CTileBuffer* buffer = tile->buffer;
    if (buffer == nullptr)
        return;
    UnlinkInMemory(buffer);
    buffer->tile = nullptr;
    tile->buffer = nullptr;
    buffer->next = m_freeBuffers[buffer->sizeClass];
    buffer->previous = nullptr;
    m_freeBuffers[buffer->sizeClass] = buffer;
    m_freeBufferBytes += TileClassBytes(buffer->sizeClass);
}

namespace {

// Keeps a tile locked while its file is read or written.
struct TileIOLock {
    explicit TileIOLock(CVirtualTile* tile) : tile(tile) { ++tile->lockCount; }
    ~TileIOLock() { --tile->lockCount; }
    CVirtualTile* tile;
};

}  // namespace

void CVirtualHeap::ReadTile(CVirtualTile* tile)
{
    TileIOLock busy(tile);
    CTileFile* file = m_files.at(tile->FileIndex());
    uint32_t bytes = static_cast<uint32_t>(TileClassBytes(tile->DiskClass()));
    file->port.ReadAt(tile->buffer->data, bytes, tile->FileOffset());
}

void CVirtualHeap::WriteTile(CVirtualTile* tile)
{
    TileIOLock busy(tile);
    CTileFile* file = m_files.at(tile->FileIndex());
    uint32_t bytes = static_cast<uint32_t>(TileClassBytes(tile->DiskClass()));
    file->port.WriteAt(tile->buffer->data, bytes, tile->FileOffset());
}

void CVirtualHeap::AppendInMemory(CTileBuffer* buffer)
{
    buffer->next = nullptr;
    buffer->previous = m_lruTail;
    (m_lruTail != nullptr ? m_lruTail->next : m_lruHead) = buffer;
    m_lruTail = buffer;
}

void CVirtualHeap::UnlinkInMemory(CTileBuffer* buffer)
{
    (buffer->previous != nullptr ? buffer->previous->next : m_lruHead) = buffer->next;
    (buffer->next != nullptr ? buffer->next->previous : m_lruTail) = buffer->previous;
    buffer->next = buffer->previous = nullptr;
}

void CVirtualHeap::FreeBuffer(CTileBuffer* buffer)
{
    m_bytesMade -= TileClassBytes(buffer->sizeClass);
    FreeMemoryPlain(buffer->data);
    delete buffer;
}

}  // namespace Tarvik
