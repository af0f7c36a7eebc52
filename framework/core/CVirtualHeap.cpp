/*
 * Pages fixed-size tiles between memory buffers and slots in the backing files. A tile comes from
 * the free list of its disk class, gets a buffer when it is first loaded, and then sits in a list
 * ordered by last use. When a new buffer would pass the budget, or an allocation elsewhere fails,
 * unlocked tiles are paged out from the oldest end and their buffers are reused or freed. Tiles
 * carry no heap pointer and reach the heap through one global, which Create sets and the
 * destructor clears.
 */
#include "framework/core/CVirtualHeap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "framework/core/CException.h"
#include "framework/core/Memory.h"
#include "framework/core/SystemHelpers.h"
#include "platform/os/Folder.h"
#include "platform/os/SpecialFolders.h"
#include "platform/os/TempFile.h"
#include "platform/os/Time.h"

namespace Tarvik {

namespace {

std::atomic<CVirtualHeap*> g_heap{nullptr};

// The memory layer's retry: make room for the failed request.
void ReleaseMemoryHook(size_t size)
{
    if (CVirtualHeap* heap = g_heap.load())
        heap->ReleaseMemory(size);
}

// Throws when no heap is registered, so a tile's Lock and Unlock work only between Create and the
// heap's destruction.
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
    // Held through loading and counting, so no other thread can page the tile out before its lock
    // count protects it. If Load throws, the count has not been raised and the caller owes no
    // Unlock.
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
    // Stops at zero, because an extra Unlock would otherwise wrap the 16-bit count to 65535 and
    // keep the tile in memory.
    if (lockCount > 0)
        --lockCount;
    // Clearing the caller's pointer turns a second Unlock with the same variable into a no-op.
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
    // A tile that was never saved has nothing in its file, so it keeps whatever bytes the attached
    // buffer already held; callers that need zeros must clear it themselves.
    if ((flags & kOnDisk) && !(flags & kNoRead))
        heap.ReadTile(this);
}

// The flags change only after the write, so a write that throws leaves the tile dirty and its
// buffer still attached.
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
    // Must come before the detach: a detached buffer goes to the free list, where another tile may
    // take and overwrite it.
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

// Appends tiles to the file and returns them as a chain through link, from first to last. Only the
// location and disk class are filled in; AcquireTile sets the rest.
uint32_t CTileFile::Grow(uint32_t diskClass, uint32_t count, CVirtualTile*& first, CVirtualTile*& last)
{
    uint64_t tileBytes = TileClassBytes(diskClass);
    uint64_t volumeFree = CVolume(file).GetFreeBytes();
    // Keeps the reserve free on the volume: with 10 MB free and 8 MB reserved, 2 MB remain, enough
    // for 32 tiles of 64 KB. The comparison avoids an unsigned wrap when less than the reserve is
    // free.
    uint64_t room = std::min(largestSize - usedSize, volumeFree > reserve ? volumeFree - reserve : 0);
    uint64_t start = usedSize;
    uint32_t made = 0;
    first = last = nullptr;
    try {
        while (room >= tileBytes && made < count) {
            auto* tile = new CVirtualTile;
            // Tile sizes are multiples of 256, so the division loses nothing, and offsets below
            // kLargestSize (2^36) fit in 28 bits. File 3 at offset 65536 gives 0x30000100.
            tile->location = (index << 28) | static_cast<uint32_t>(usedSize / 256);
            tile->classes = static_cast<uint8_t>(diskClass << 4);
            (last != nullptr ? last->link : first) = tile;
            last = tile;
            usedSize += tileBytes;
            room -= tileBytes;
            ++made;
        }
        // The file is extended once for the whole batch, after the tiles exist.
        if (made != 0)
            port.SetSize(usedSize);
    } catch (...) {
        // Undoes the batch, so the caller sees no tiles and the next Grow starts at the old
        // offset.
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
    // Adding the odd bit after halving cannot overflow, as adding 1 before it could; 5 bytes give
    // 3. A machine with 20 MB would get 10 MB and is raised to the 16 MB minimum.
    uint64_t half = physicalBytes / 2 + (physicalBytes & 1);  // half, rounded away from zero
    return std::max(half, kMinimumBudget);
}

CVirtualHeap::CVirtualHeap() : budget_(ComputeBudget(GetPhysicalMemorySize()))
{
    std::string temp;
    if (platform::os::GetTemporaryFolder(temp) != 0)
        temp = "/tmp";
    Create(CString(temp.c_str()));
}

CVirtualHeap::CVirtualHeap(const CString& parentFolder, uint64_t budget)
    : budget_(budget != 0 ? budget : ComputeBudget(GetPhysicalMemorySize()))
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
    folderPath_ = CString(folder.c_str());
    // Taken once, so all the file names share one tick count and differ only in the index.
    CString stem = CString::FromULong(platform::os::TickCount());
    stem += CString("_JVM_");
    try {
        CDirectory directory(folderPath_);
        for (uint32_t i = 0; i < kMaxFiles; ++i) {
            CString name(stem);
            name += CString::FromULong(i);
            name += CString(".tmp");
            files_.push_back(new CTileFile(CFile(directory, name, true), i));
        }
    } catch (...) {
        for (CTileFile* file : files_) {
            file->Remove();
            delete file;
        }
        files_.clear();
        // The first failure is the one that propagates; an empty folder left behind is harmless.
        (void)platform::os::RemoveFolder(folder);
        throw;
    }
    // Registered last: if making the files fails, neither the global nor the handler ever points
    // at a half-built heap.
    g_heap.store(this);
    SetMakeRoomHandler(&ReleaseMemoryHook);
}

CVirtualHeap::~CVirtualHeap()
{
    // Removed before anything is freed, so that later allocation failures no longer turn to this
    // heap.
    SetMakeRoomHandler(nullptr);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (CTileBuffer*& head : freeBuffers_) {
        while (head != nullptr) {
            CTileBuffer* next = head->next;
            FreeBuffer(head);
            head = next;
        }
    }
    // Tiles still held by pixmaps belong to them; they lose their buffers.
    while (lruHead_ != nullptr) {
        // Read before FreeBuffer deletes the node that holds it.
        CTileBuffer* next = lruHead_->next;
        if (lruHead_->tile != nullptr)
            lruHead_->tile->buffer = nullptr;
        FreeBuffer(lruHead_);
        lruHead_ = next;
    }
    for (CVirtualTile*& head : freeHead_) {
        while (head != nullptr) {
            CVirtualTile* next = head->link;
            delete head;
            head = next;
        }
    }
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
        try {
            (*it)->Remove();
        } catch (...) {
            // A destructor: a tile file that cannot be removed goes with its folder below.
        }
        delete *it;
    }
    files_.clear();
    // A destructor has no one to tell: a folder that cannot be removed is left behind.
    (void)platform::os::RemoveFolder(folderPath_.ToUTF8());
    CVirtualHeap* self = this;
    // Clears the global only if it still names this heap, so a heap registered later stays in
    // place.
    g_heap.compare_exchange_strong(self, nullptr);
}

CVirtualTile* CVirtualHeap::AcquireTile(uint32_t memoryClass, uint32_t diskClass, uint32_t countHint)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (memoryClass >= kTileClassCount || diskClass >= kTileClassCount)
        throw CSystemError(kErrorInvalidParameter);
    if (freeHead_[diskClass] == nullptr) {
        // Small classes are reserved in batches of at least 64 KB: class 4 (4 KB) asks for 16
        // tiles, while class 8 and above ask for one.
        uint32_t least = diskClass < 8 ? 1u << (8 - diskClass) : 1u;
        ReserveTiles(diskClass, std::max(countHint, least));
    }
    CVirtualTile* tile = freeHead_[diskClass];
    if (tile == nullptr)
        throw CError("$$$/Tarvik/VirtualHeap/AcquireTileError=No more virtual tiles can be allocated.", false, true);
    // Tiles leave at the head and come back at the tail, so the slot that has been free longest is
    // reused first. The tail must be cleared with the last tile, or the next release would link
    // onto a tile already handed out.
    freeHead_[diskClass] = tile->link;
    if (freeHead_[diskClass] == nullptr)
        freeTail_[diskClass] = nullptr;
    --freeCount_[diskClass];
    tile->link = nullptr;
    tile->buffer = nullptr;
    tile->lockCount = 0;
    // Disk class 8 with memory class 9 packs to 0x89.
    tile->classes = static_cast<uint8_t>((diskClass << 4) | memoryClass);
    // Assigned, not added to, so a reused tile carries no kOnDisk and its first Load does not read
    // the previous owner's data.
    tile->flags = CVirtualTile::kAcquired | (diskClass < memoryClass ? CVirtualTile::kNotWrittenBack : 0);
    return tile;
}

void CVirtualHeap::ReleaseTile(CVirtualTile* tile)
{
    if (tile == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Detaches without saving, so the contents are dropped even when dirty.
    DetachBuffer(tile);
    // The tile keeps its place in the file, whose size is fixed by the disk class, so it must
    // return to that class's list.
    uint32_t diskClass = tile->DiskClass();
    tile->flags = 0;
    tile->lockCount = 0;
    tile->link = nullptr;
    (freeTail_[diskClass] != nullptr ? freeTail_[diskClass]->link : freeHead_[diskClass]) = tile;
    freeTail_[diskClass] = tile;
    ++freeCount_[diskClass];
}

// The count is the total of free tiles wanted, not the number to add. With 3 free and 8 wanted,
// the first file is asked for 5; if it makes 2, the next is asked for 3. The answer can be below
// count when the files have no room.
uint32_t CVirtualHeap::ReserveTiles(uint32_t diskClass, uint32_t count)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (CTileFile* file : files_) {
        if (freeCount_[diskClass] >= count)
            break;
        CVirtualTile *first = nullptr, *last = nullptr;
        uint32_t made = file->Grow(diskClass, count - freeCount_[diskClass], first, last);
        if (made == 0)
            continue;
        (freeTail_[diskClass] != nullptr ? freeTail_[diskClass]->link : freeHead_[diskClass]) = first;
        freeTail_[diskClass] = last;
        freeCount_[diskClass] += made;
    }
    return freeCount_[diskClass];
}

void CVirtualHeap::ReleaseMemory(uint64_t size)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Asks for a sixteenth more than the request, held between 4 KB and 64 KB: 32 KB becomes 36
    // KB, and 16 MB becomes 16 MB + 64 KB.
    uint64_t amount = size + std::clamp<uint64_t>(size / 16, 4096, 65536);
    // Paging out only moves buffers to the free lists; the trim that follows is what returns their
    // memory to the allocator.
    if (amount > freeBufferBytes_)
        PageOutTiles(amount - freeBufferBytes_);
    TrimFreeBuffers(amount);
}

// Works as ReleaseMemory does but without the margin. With 64 KB in free buffers and 256 KB asked
// for, it pages out at least 192 KB if enough tiles are unlocked.
void CVirtualHeap::MakeRoom(uint64_t bytes)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (bytes > freeBufferBytes_)
        PageOutTiles(bytes - freeBufferBytes_);
    TrimFreeBuffers(bytes);
}

uint64_t CVirtualHeap::PageOutTiles(uint64_t bytes)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    uint64_t paged = 0;
    for (CTileBuffer* buffer = lruHead_; buffer != nullptr && paged < bytes;) {
        // Must be read first: PageOut moves the buffer to a free list and reuses its next pointer,
        // which would lead the walk out of the in-memory list.
        CTileBuffer* next = buffer->next;
        CVirtualTile* tile = buffer->tile;
        // Locked tiles are passed over because callers hold pointers into their buffers, so the
        // result can fall short of the request.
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
    std::lock_guard<std::recursive_mutex> hold(lock_);
    uint64_t freed = 0;
    // Starts with the smallest class and frees whole buffers, so it may go past the request: 300
    // bytes costs two 256-byte buffers.
    for (uint32_t c = 0; c < kTileClassCount && freed < bytes; ++c) {
        while (freeBuffers_[c] != nullptr && freed < bytes) {
            CTileBuffer* buffer = freeBuffers_[c];
            freeBuffers_[c] = buffer->next;
            freed += TileClassBytes(c);
            freeBufferBytes_ -= TileClassBytes(c);
            FreeBuffer(buffer);
        }
    }
}

void CVirtualHeap::Touch(CVirtualTile* tile)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (tile == nullptr || tile->buffer == nullptr)
        return;
    // Moves the buffer to the tail, the end that PageOutTiles reaches last.
    UnlinkInMemory(tile->buffer);
    AppendInMemory(tile->buffer);
}

CTileBuffer* CVirtualHeap::TakeFreeBuffer(uint32_t sizeClass)
{
    CTileBuffer* buffer = freeBuffers_[sizeClass];
    if (buffer == nullptr)
        return nullptr;
    freeBuffers_[sizeClass] = buffer->next;
    buffer->next = buffer->previous = nullptr;
    freeBufferBytes_ -= TileClassBytes(sizeClass);
    return buffer;
}

CTileBuffer* CVirtualHeap::MakeBuffer(uint32_t sizeClass)
{
    uint64_t need = TileClassBytes(sizeClass);
    auto buffer = std::make_unique<CTileBuffer>();
    buffer->sizeClass = static_cast<uint8_t>(sizeClass);
    // Tries again once after making room. A second failure propagates; the unique_ptr then frees
    // the record, and bytesMade_ has not yet counted it.
    try {
        buffer->data = static_cast<uint8_t*>(AllocateMemoryPlain(need));
    } catch (const CException&) {
        MakeRoom(need);
        buffer->data = static_cast<uint8_t*>(AllocateMemoryPlain(need));
    }
    bytesMade_ += need;
    return buffer.release();
}

void CVirtualHeap::AttachBuffer(CVirtualTile* tile)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    uint32_t c = tile->MemoryClass();
    uint64_t need = TileClassBytes(c);
    CTileBuffer* buffer = TakeFreeBuffer(c);
    if (buffer == nullptr) {
        // Budget not yet turned into buffers, or zero when locked tiles have already pushed the
        // total past it.
        uint64_t headroom = budget_ > bytesMade_ ? budget_ - bytesMade_ : 0;
        if (need > freeBufferBytes_ + headroom) {
            // With a 16 MB budget, 15.5 MB made and no free buffers, a 1 MB tile pages out at
            // least 0.5 MB where it can. One of the paged buffers may be of the right class and is
            // then taken as it is.
            PageOutTiles(need - (freeBufferBytes_ + headroom));
            buffer = TakeFreeBuffer(c);
        }
    }
    if (buffer == nullptr) {
        // Free buffers of other classes still count against the budget, so enough are freed to fit
        // the new one. If too few exist the buffer is made anyway: the budget steers paging and is
        // not a hard limit.
        uint64_t headroom = budget_ > bytesMade_ ? budget_ - bytesMade_ : 0;
        if (need > headroom)
            TrimFreeBuffers(need - headroom);
        buffer = MakeBuffer(c);
    }
    // Joined to the list only now, after the paging above, so the walk in PageOutTiles never meets
    // a half-attached buffer.
    AppendInMemory(buffer);
    buffer->tile = tile;
    tile->buffer = buffer;
}

void CVirtualHeap::DetachBuffer(CVirtualTile* tile)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    CTileBuffer* buffer = tile->buffer;
    if (buffer == nullptr)
        return;
    UnlinkInMemory(buffer);
    buffer->tile = nullptr;
    tile->buffer = nullptr;
    // Goes on top of its class's free list and is the next one taken. Its memory stays in
    // bytesMade_ and is now counted in freeBufferBytes_ as well.
    buffer->next = freeBuffers_[buffer->sizeClass];
    buffer->previous = nullptr;
    freeBuffers_[buffer->sizeClass] = buffer;
    freeBufferBytes_ += TileClassBytes(buffer->sizeClass);
}

namespace {

// Keeps a tile locked while its file is read or written.
struct TileIOLock {
    // The heap lock is recursive, so an allocation that fails during the transfer could re-enter
    // PageOutTiles on this thread; the raised count makes it skip this tile. The destructor lowers
    // it even when the transfer throws.
    explicit TileIOLock(CVirtualTile* tile) : tile(tile) { ++tile->lockCount; }
    ~TileIOLock() { --tile->lockCount; }
    CVirtualTile* tile;
};

}  // namespace

void CVirtualHeap::ReadTile(CVirtualTile* tile)
{
    TileIOLock busy(tile);
    CTileFile* file = files_.at(tile->FileIndex());
    uint32_t bytes = static_cast<uint32_t>(TileClassBytes(tile->DiskClass()));
    file->port.ReadAt(tile->buffer->data, bytes, tile->FileOffset());
}

void CVirtualHeap::WriteTile(CVirtualTile* tile)
{
    TileIOLock busy(tile);
    CTileFile* file = files_.at(tile->FileIndex());
    uint32_t bytes = static_cast<uint32_t>(TileClassBytes(tile->DiskClass()));
    file->port.WriteAt(tile->buffer->data, bytes, tile->FileOffset());
}

void CVirtualHeap::AppendInMemory(CTileBuffer* buffer)
{
    buffer->next = nullptr;
    buffer->previous = lruTail_;
    (lruTail_ != nullptr ? lruTail_->next : lruHead_) = buffer;
    lruTail_ = buffer;
}

// The buffer must be in the list. With both links null it is taken for the sole entry, and head
// and tail are cleared.
void CVirtualHeap::UnlinkInMemory(CTileBuffer* buffer)
{
    (buffer->previous != nullptr ? buffer->previous->next : lruHead_) = buffer->next;
    (buffer->next != nullptr ? buffer->next->previous : lruTail_) = buffer->previous;
    buffer->next = buffer->previous = nullptr;
}

// Does not unlink the buffer or adjust freeBufferBytes_; callers take it off its list first.
void CVirtualHeap::FreeBuffer(CTileBuffer* buffer)
{
    bytesMade_ -= TileClassBytes(buffer->sizeClass);
    FreeMemoryPlain(buffer->data);
    delete buffer;
}

}  // namespace Tarvik
