// Virtual heap: tile reservation, paging under a budget, locks, backing files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/core/CException.h"
#include "framework/core/CVirtualHeap.h"

namespace Tarvik {
namespace {

namespace fs = std::filesystem;

// Fixture whose tests call Make to build a heap inside a folder named after the process id.
// AcquireTile hands out raw pointers that the fixture doesn't track, so each test gives its tiles
// back itself.
class VirtualHeapTest : public testing::Test {
protected:
    void SetUp() override
    {
        parent = fs::temp_directory_path() / ("kv-vheap-" + std::to_string(::getpid()));
        fs::create_directories(parent);
    }
    void TearDown() override
    {
        // The heap goes before the folder because it keeps its backing files there. After a test
        // that has already reset it, this does nothing.
        heap.reset();
        fs::remove_all(parent);
    }
    // The budget is in bytes. Zero makes the heap work out its own, which the budget test checks
    // against the 16 MB floor.
    void Make(uint64_t budget) { heap = std::make_unique<CVirtualHeap>(CString(parent.c_str()), budget); }
    // Locks, fills with a byte, unlocks dirty.
    static void Fill(CVirtualTile* tile, uint8_t value)
    {
        void* data = nullptr;
        tile->Lock(data, true);
        // The length comes from the memory class, not the disk class, since the two can differ for
        // one tile.
        std::memset(data, value, TileClassBytes(tile->MemoryClass()));
        tile->Unlock(data, true, true);
    }
    // Locking brings a paged-out tile back, so this also works when buffer is null. The byte is
    // copied before the unlock, after which the pointer may no longer hold.
    static uint8_t FirstByte(CVirtualTile* tile)
    {
        void* data = nullptr;
        tile->Lock(data, true);
        uint8_t value = *static_cast<uint8_t*>(data);
        tile->Unlock(data, false, false);
        return value;
    }
    fs::path parent;
    std::unique_ptr<CVirtualHeap> heap;
};

TEST_F(VirtualHeapTest, BudgetIsHalfTheMemoryInSixtyFourBits)
{
    // Half of 30 MB is 15 MB, so the 16 MB floor applies.
    EXPECT_EQ(CVirtualHeap::ComputeBudget(30ull << 20), 16ull << 20);
    EXPECT_EQ(CVirtualHeap::ComputeBudget(64ull << 30), 32ull << 30);
    // An odd amount rounds up: half of 8 GB + 1 gives 4 GB + 1.
    EXPECT_EQ(CVirtualHeap::ComputeBudget((8ull << 30) + 1), (4ull << 30) + 1);
    Make(0);
    EXPECT_GE(heap->GetBudget(), 16ull << 20);
}

TEST_F(VirtualHeapTest, FirstTileReservesSixtyFourKilobytes)
{
    Make(1 << 20);
    CVirtualTile* tile = heap->AcquireTile(0, 0, 1);
    ASSERT_NE(tile, nullptr);
    // A class 0 tile takes 256 bytes, so 65536 bytes hold 256 tiles, and one is in use.
    EXPECT_EQ(heap->GetFreeTileCount(0), 255u);
    EXPECT_EQ(heap->GetFiles()[0]->usedSize, 65536u);
    EXPECT_EQ(fs::file_size(heap->GetFiles()[0]->file.GetPath().ToUTF8()), 65536u);
    EXPECT_EQ(heap->GetFiles()[1]->usedSize, 0u);
    EXPECT_EQ(tile->flags, CVirtualTile::kAcquired);
    CVirtualTile* big = heap->AcquireTile(9, 9, 0);
    EXPECT_EQ(heap->GetFreeTileCount(9), 0u);  // classes from 8 up reserve one at a time
    EXPECT_EQ(big->FileIndex(), 0u);
    // The class 9 tile follows the first 64 KB reservation in the same file.
    EXPECT_EQ(big->FileOffset(), 65536u);
    heap->ReleaseTile(tile);
    heap->ReleaseTile(big);
    // Releasing puts the slot back on the free list, so 255 becomes 256.
    EXPECT_EQ(heap->GetFreeTileCount(0), 256u);
}

TEST_F(VirtualHeapTest, PagedOutTilesComeBackFromDisk)
{
    Make(1 << 20);
    CVirtualTile* tile = heap->AcquireTile(2, 2, 0);
    Fill(tile, 0x5A);
    tile->PageOut();
    EXPECT_EQ(tile->buffer, nullptr);
    EXPECT_TRUE(tile->flags & CVirtualTile::kOnDisk);
    // Paging out keeps the 1024-byte buffer in a cache for reuse, and the next lock takes it from
    // there, bringing the count back to zero.
    EXPECT_EQ(heap->GetFreeBufferBytes(), 1024u);
    EXPECT_EQ(FirstByte(tile), 0x5A);
    EXPECT_EQ(heap->GetFreeBufferBytes(), 0u);
    heap->ReleaseTile(tile);
}

TEST_F(VirtualHeapTest, LargerMemoryClassLosesItsPixelsOnPageOut)
{
    Make(1 << 20);
    // Memory class 3 over disk class 2: the pixels are bigger than the slot, so the tile is marked
    // as not written back.
    CVirtualTile* tile = heap->AcquireTile(3, 2, 0);
    EXPECT_TRUE(tile->flags & CVirtualTile::kNotWrittenBack);
    Fill(tile, 0x77);
    tile->PageOut();
    EXPECT_EQ(fs::file_size(heap->GetFiles()[0]->file.GetPath().ToUTF8()), 64u * 1024);
    // The disk copy was never written: the file still reads as zeros.
    EXPECT_NE(FirstByte(tile), 0x77);
    heap->ReleaseTile(tile);
}

TEST_F(VirtualHeapTest, ReachingTheBudgetPagesOutTheLeastRecentlyUsedUnlockedTile)
{
    // Room for three class 2 buffers of 1024 bytes, one fewer than the tiles below.
    Make(3 * 1024);
    CVirtualTile* a = heap->AcquireTile(2, 2, 0);
    CVirtualTile* b = heap->AcquireTile(2, 2, 0);
    CVirtualTile* c = heap->AcquireTile(2, 2, 0);
    CVirtualTile* d = heap->AcquireTile(2, 2, 0);
    Fill(a, 1);
    Fill(b, 2);
    Fill(c, 3);
    void* held = nullptr;
    a->Lock(held, true);  // a is now the most recently used, and locked
    Fill(d, 4);           // over budget: b goes
    EXPECT_NE(a->buffer, nullptr);
    EXPECT_EQ(b->buffer, nullptr);
    EXPECT_NE(c->buffer, nullptr);
    EXPECT_EQ(heap->GetBytesMade(), 3u * 1024);
    // A locked tile is skipped; the others page out.
    EXPECT_EQ(heap->PageOutTiles(1 << 20), 2u * 1024);
    EXPECT_NE(a->buffer, nullptr);
    a->Unlock(held, false, false);
    // Four tiles share three buffers, so these reads page out again. Tile a was last unlocked
    // clean, yet its 1 must survive from the earlier dirty unlock.
    EXPECT_EQ(FirstByte(b), 2);
    EXPECT_EQ(FirstByte(c), 3);
    EXPECT_EQ(FirstByte(d), 4);
    EXPECT_EQ(FirstByte(a), 1);
    for (CVirtualTile* t : {a, b, c, d})
        heap->ReleaseTile(t);
}

TEST_F(VirtualHeapTest, MakeRoomFreesCachedBuffers)
{
    Make(1 << 20);
    CVirtualTile* tile = heap->AcquireTile(4, 4, 0);
    Fill(tile, 9);
    tile->PageOut();
    // Bytes made include cached buffers, so paging out alone doesn't lower the figure.
    EXPECT_EQ(heap->GetBytesMade(), 4096u);
    // Asking for one byte still frees a whole 4096-byte buffer.
    heap->MakeRoom(1);
    EXPECT_EQ(heap->GetBytesMade(), 0u);
    EXPECT_EQ(heap->GetFreeBufferBytes(), 0u);
    EXPECT_EQ(FirstByte(tile), 9);
    heap->ReleaseMemory(1);  // pages the tile out again and frees its buffer
    EXPECT_EQ(tile->buffer, nullptr);
    EXPECT_EQ(heap->GetBytesMade(), 0u);
    heap->ReleaseTile(tile);
}

TEST_F(VirtualHeapTest, NoRoomForTilesGivesTheAcquireError)
{
    Make(1 << 20);
    // With a largest size of zero in each file, none can grow to reserve tiles.
    for (CTileFile* file : heap->GetFiles())
        file->largestSize = 0;
    try {
        heap->AcquireTile(0, 0, 0);
        FAIL() << "no error";
    } catch (const CError& e) {
        CString text;
        e.GetErrorText(text);
        text.Localize();
        EXPECT_EQ(text.ToUTF8(), "No more virtual tiles can be allocated.");
    }
}

TEST_F(VirtualHeapTest, BackingFilesLiveInAPrivateFolderAndGoAway)
{
    Make(1 << 20);
    fs::path folder = heap->GetFolderPath().ToUTF8();
    EXPECT_EQ(folder.parent_path(), parent);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    size_t files = 0;
    for (auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        EXPECT_NE(name.find("_JVM_"), std::string::npos) << name;
        EXPECT_EQ(entry.path().extension(), ".tmp");
        ++files;
    }
    EXPECT_EQ(files, 16u);
    CVirtualTile* tile = heap->AcquireTile(0, 0, 0);
    Fill(tile, 1);
    // The tile is still acquired here. The tile object outlives the heap, and with no heap left to
    // release it to, the test deletes it directly.
    heap.reset();  // the tile's pixels go with the heap
    delete tile;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(CVirtualHeap::GetIfExists(), nullptr);
}

}  // namespace
}  // namespace Tarvik
