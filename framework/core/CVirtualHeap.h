// Memory for large tiled pixmaps beyond what the process can hold: each tile lives
// in a memory buffer while in use and is paged out to one of up to sixteen backing
// files when memory runs short. The heap is also the process heap's pressure
// valve: while it exists, a failed allocation asks it to make room once.
//
// Threads: one recursive lock serialises the heap, its tiles and the allocation
// retry, which may run on any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "framework/core/CString.h"
#include "framework/core/Files.h"

namespace Tarvik {

class CVirtualHeap;
class CVirtualTile;

// Size class c stands for 256 x 2^c bytes (256 bytes to 8 MB).
constexpr uint32_t kTileClassCount = 16;
constexpr uint64_t TileClassBytes(uint32_t sizeClass)
{
    return uint64_t{256} << sizeClass;
}

struct CTileBuffer {
    CTileBuffer* next = nullptr;
    CTileBuffer* previous = nullptr;
    CVirtualTile* tile = nullptr;
    uint8_t* data = nullptr;
    uint8_t sizeClass = 0;
};

class CVirtualTile {
public:
    enum : uint8_t { kAcquired = 1, kOnDisk = 2, kDirty = 4, kNotWrittenBack = 8, kNoRead = 16 };

    void Lock(void*& data, bool touch);
    void Unlock(void*& data, bool dirty, bool touch);
    void MarkDirty();
    void Touch();
    void Load();
    void Save();
    void PageOut();

    uint32_t DiskClass() const { return classes >> 4; }
    uint32_t MemoryClass() const { return classes & 0xF; }
    uint32_t FileIndex() const { return location >> 28; }
    uint64_t FileOffset() const { return uint64_t{location & 0x0FFFFFFFu} * 256; }

    CVirtualTile* link = nullptr;
    CTileBuffer* buffer = nullptr;
    uint32_t location = 0;  // file index in the top 4 bits, offset / 256 below
    uint16_t lockCount = 0;
    uint8_t flags = 0;
    uint8_t classes = 0;  // disk class high, memory class low
};

class CTileFile {
public:
    static constexpr uint64_t kVolumeReserve = 8ull << 20;
    static constexpr uint64_t kLargestSize = 16ull << 32;

    CTileFile(const CFile& file, uint32_t index);
    ~CTileFile();
    // Makes up to count tiles of the class at the end of the file; answers how many.
    uint32_t Grow(uint32_t diskClass, uint32_t count, CVirtualTile*& first, CVirtualTile*& last);
    void Remove();

    CFile file;
    CFilePort port;
    uint32_t index;
    uint64_t reserve = kVolumeReserve;
    uint64_t largestSize = kLargestSize;
    uint64_t usedSize = 0;
};

class CVirtualHeap {
public:
    static constexpr uint32_t kMaxFiles = 16;
    static constexpr uint64_t kMinimumBudget = 0x1000000;

    // Backing files go in a private folder (mode 0700) made in the temporary folder.
    CVirtualHeap();
    // For tests: the folder in which the private folder is made, and a budget (0: the
    // machine's).
    CVirtualHeap(const CString& parentFolder, uint64_t budget);
    CVirtualHeap(const CVirtualHeap&) = delete;
    CVirtualHeap& operator=(const CVirtualHeap&) = delete;
    ~CVirtualHeap();

    // The heap of the process, when it exists (never made by this call).
    static CVirtualHeap* GetIfExists();
    // Half the physical memory, at least 16 MB, in 64 bits.
    static uint64_t ComputeBudget(uint64_t physicalBytes);

    CVirtualTile* AcquireTile(uint32_t memoryClass, uint32_t diskClass, uint32_t countHint);
    // Gives a tile back: its buffer to the free buffers, itself to the free tiles.
    void ReleaseTile(CVirtualTile* tile);
    uint32_t ReserveTiles(uint32_t diskClass, uint32_t count);
    void ReleaseMemory(uint64_t size);
    void MakeRoom(uint64_t bytes);
    uint64_t PageOutTiles(uint64_t bytes);
    void TrimFreeBuffers(uint64_t bytes);
    void Touch(CVirtualTile* tile);

    // Tile operations that need the heap.
    void AttachBuffer(CVirtualTile* tile);
    void DetachBuffer(CVirtualTile* tile);
    void ReadTile(CVirtualTile* tile);
    void WriteTile(CVirtualTile* tile);

    std::recursive_mutex& Lock() { return lock_; }
    uint64_t GetBudget() const { return budget_; }
    uint64_t GetBytesMade() const { return bytesMade_; }
    uint64_t GetFreeBufferBytes() const { return freeBufferBytes_; }
    uint32_t GetFreeTileCount(uint32_t diskClass) const { return freeCount_[diskClass]; }
    const std::vector<CTileFile*>& GetFiles() const { return files_; }
    const CString& GetFolderPath() const { return folderPath_; }

private:
    void Create(const CString& parentFolder);
    CTileBuffer* TakeFreeBuffer(uint32_t sizeClass);
    CTileBuffer* MakeBuffer(uint32_t sizeClass);
    void AppendInMemory(CTileBuffer* buffer);
    void UnlinkInMemory(CTileBuffer* buffer);
    void FreeBuffer(CTileBuffer* buffer);

    std::recursive_mutex lock_;
    std::vector<CTileFile*> files_;
    CVirtualTile* freeHead_[kTileClassCount] = {};
    CVirtualTile* freeTail_[kTileClassCount] = {};
    uint32_t freeCount_[kTileClassCount] = {};
    CTileBuffer* freeBuffers_[kTileClassCount] = {};
    CTileBuffer* lruHead_ = nullptr;
    CTileBuffer* lruTail_ = nullptr;
    uint64_t bytesMade_ = 0;
    uint64_t freeBufferBytes_ = 0;
    uint64_t budget_;
    CString folderPath_;
};

}  // namespace Tarvik
