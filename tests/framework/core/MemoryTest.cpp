// The process heap, the object heap, blocks and the critical section.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "framework/core/CBlock.h"
#include "framework/core/CCriticalSection.h"
#include "framework/core/CException.h"
#include "framework/core/Memory.h"

using namespace Tarvik;

namespace {

// Counts reallocations of a block.
class CountingBlock : public CObjectBlock {
public:
    CountingBlock(uint32_t size, uint32_t granularity) : CObjectBlock(size, granularity) {}
    int reallocations = 0;

protected:
    // Counting comes first and the base class then does the work, so the block behaves as usual.
    // Calls made while the base constructor runs don't arrive here, because a virtual call reaches
    // this override only once that constructor has finished.
    void Reallocate(uint32_t newCapacity, uint32_t oldCapacity, bool preserve) override
    {
        ++reallocations;
        CObjectBlock::Reallocate(newCapacity, oldCapacity, preserve);
    }
};

}  // namespace

TEST(ObjectHeap, SizeClasses)
{
    // The rows put 1 to 16 in one class and 17 to 24 in the next, and still pair 65529 with 65536
    // at the top.
    struct Case {
        size_t a, b;
        bool same;
    } cases[] = {{1, 8, true}, {1, 16, true}, {16, 17, false}, {17, 24, true}, {65536, 65529, true}};
    for (const Case& c : cases)
        EXPECT_EQ(ObjectSizeClass(c.a) == ObjectSizeClass(c.b), c.same) << c.a << " " << c.b;
    // 65536 is the largest size the pools serve; one byte more gives a class above
    // kObjectLargestPooled.
    EXPECT_LE(ObjectSizeClass(65536), kObjectLargestPooled);
    EXPECT_GT(ObjectSizeClass(65537), kObjectLargestPooled);
}

TEST(ObjectHeap, FreedBlockIsReusedForItsClass)
{
    // 9 and 12 fall into the same size class, so the block just freed is handed out again at the
    // same address.
    void* a = AllocateObject(9);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % sizeof(void*), 0u);
    FreeObject(a, 9);
    void* b = AllocateObject(12);
    EXPECT_EQ(a, b);
    FreeObject(b, 12);
}

TEST(ObjectHeap, LiveCountAndLargeBlocks)
{
    uint32_t before = GetLiveObjectCount();
    void* small = AllocateObject(65536);
    void* large = AllocateObject(65537);
    EXPECT_EQ(GetLiveObjectCount(), before + 1);  // the large one comes from the process heap
    std::memset(large, 0xAB, 65537);
    // The size decides where a block goes back to, so the caller must remember it; the object
    // itself isn't asked.
    FreeObject(large, 65537);
    FreeObject(small, 65536);
    EXPECT_EQ(GetLiveObjectCount(), before);
}

TEST(ObjectHeap, CoalescesAndGrowsUnderChurn)
{
    std::vector<std::pair<void*, size_t>> blocks;
    for (size_t i = 0; i < 4000; ++i) {
        // Sizes run from 8 to 607 in a scattered order, which spreads the blocks over many size
        // classes.
        size_t size = 8 + (i * 37) % 600;
        void* p = AllocateObject(size);
        // Each block is filled with the low byte of its index, so that damage can be recognised
        // later.
        std::memset(p, static_cast<int>(i), size);
        blocks.emplace_back(p, size);
    }
    // Freeing every second block leaves live ones scattered among the free ones while the larger
    // requests are served.
    for (size_t i = 0; i < blocks.size(); i += 2)
        FreeObject(blocks[i].first, blocks[i].second);
    // Larger than any freed block: needs merged runs or new chunks.
    std::vector<void*> big;
    for (int i = 0; i < 20; ++i)
        big.push_back(AllocateObject(5000));
    // A set drops duplicates, so equal sizes mean that no address was handed out twice.
    std::set<void*> distinct(big.begin(), big.end());
    EXPECT_EQ(distinct.size(), big.size());
    for (size_t i = 1; i < blocks.size(); i += 2) {
        auto* p = static_cast<unsigned char*>(blocks[i].first);
        // The first and last bytes of the survivors are the ones that an overlapping neighbour or
        // a badly split block would overwrite first.
        EXPECT_EQ(p[0], static_cast<unsigned char>(i));
        EXPECT_EQ(p[blocks[i].second - 1], static_cast<unsigned char>(i));
        FreeObject(p, blocks[i].second);
    }
    for (void* p : big)
        FreeObject(p, 5000);
}

TEST(ObjectHeap, ReallocateKeepsBytesResizeMayNot)
{
    auto* p = static_cast<char*>(AllocateObject(10));
    std::memcpy(p, "abcdefghij", 10);
    // The old contents must follow the block into its new class. From here on p is no longer valid
    // and q takes its place.
    auto* q = static_cast<char*>(ReallocateObject(p, 10, 100));
    EXPECT_EQ(std::memcmp(q, "abcdefghij", 10), 0);
    // 99 and 100 bytes share a class, so nothing has to move, and the block may later be freed
    // with the new size.
    EXPECT_EQ(ResizeObject(q, 100, 99), q);  // same class keeps the block
    FreeObject(q, 99);
}

TEST(ProcessHeap, AllocationAndResize)
{
    // The second argument asks for memory filled with zeros, which the loop checks byte by byte.
    auto* p = static_cast<unsigned char*>(AllocateMemory(64, true));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(p[i], 0);
    p = static_cast<unsigned char*>(ReallocateMemory(p, 4096));
    p = static_cast<unsigned char*>(ResizeMemory(p, 8192));
    FreeMemory(p);
    FreeMemory(nullptr);
    EXPECT_GT(GetPhysicalMemorySize(), 0u);
    char buffer[16] = "0123456789";
    // The source comes first and the destination second: eight bytes from the start move two
    // places up. The ranges overlap, and a simple forward copy would repeat 01 throughout instead
    // of giving 0101234567.
    MoveMemory(buffer, buffer + 2, 8);
    EXPECT_STREQ(buffer, "0101234567");
}

TEST(Blocks, GranularityLimitsReallocation)
{
    // Capacity grows in steps of 16: size 1 allocates 16, size 16 still fits, and 17 needs 32.
    // Size 0 gives the memory up.
    CountingBlock block(0, 16);
    block.SetSize(1, true);
    EXPECT_EQ(block.reallocations, 1);
    block.SetSize(16, true);
    EXPECT_EQ(block.reallocations, 1);
    block.SetSize(17, true);
    EXPECT_EQ(block.reallocations, 2);
    EXPECT_EQ(block.GetCapacity(), 32u);
    block.SetSize(0, false);
    EXPECT_EQ(block.GetData(), nullptr);
}

TEST(Blocks, EditingOperations)
{
    CObjectBlock a("hello", 0, 5);
    CMemoryBlock b(a);
    EXPECT_EQ(std::memcmp(b.GetData(), "hello", 5), 0);
    // Takes two bytes from offset 3 of b, "lo", and puts them at offset 1 of a, between h and
    // ello.
    a.InsertFrom(1, b, 3, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a.GetData()), a.GetSize()), "hloello");
    a.RemoveRange(1, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a.GetData()), a.GetSize()), "hello");
    a.InsertByte(0, '>');
    a.AppendByte('<');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a.GetData()), a.GetSize()), ">hello<");
    // Removing more than the block holds empties it; the size doesn't wrap below zero.
    a.RemoveFromEnd(100);
    EXPECT_EQ(a.GetSize(), 0u);
    CObjectBlock filled(4, 0x7F, CObjectBlock::FillTag{});
    EXPECT_EQ(filled.GetData()[3], 0x7F);
    CObjectBlock words;
    // Words are stored low byte first, so after the insertion at the front 0x41 stands at offset 0
    // and 0x42 at offset 2.
    words.AppendWord(0x0042);
    words.InsertWord(0, 0x0041);
    EXPECT_EQ(words.GetSize(), 4u);
    EXPECT_EQ(words.GetData()[0], 0x41);
    EXPECT_EQ(words.GetData()[2], 0x42);
    a = a;
    CPointerBlock p(10);
    EXPECT_EQ(p.GetSize(), 10u);
}

TEST(Blocks, PointerArrays)
{
    CObjectBlock list(0, 8 * sizeof(void*));
    int x, y, z;
    list.InsertPointer(0, &x);
    // An index past the end appends. The next insertion at 1 then pushes &z to index 2; indexes
    // count pointers, not bytes.
    list.InsertPointer(99, &z);
    list.InsertPointer(1, &y);
    ASSERT_EQ(list.GetPointerCount(), 3u);
    EXPECT_EQ(list.GetPointer(1), &y);
    uint32_t index = 0;
    EXPECT_TRUE(list.FindPointer(&z, 0, index));
    EXPECT_EQ(index, 2u);
    // The search begins at index 1 and doesn't wrap round, so &x at index 0 is not found.
    EXPECT_FALSE(list.FindPointer(&x, 1, index));
}

// Entered twice, the section stays held until the second leave: another thread waits until then.
TEST(CriticalSection, HeldUntilTheLastOfNestedLeaves)
{
    auto* section = new CCriticalSection;
    section->Enter();
    section->Enter();
    // One Enter is still outstanding after this, so the section must remain held.
    section->Leave();
    std::promise<void> entered;
    std::future<void> enteredLater = entered.get_future();
    std::thread other([&] {
        CCriticalSectionLock lock(*section);
        entered.set_value();
    });
    // A section that let the other thread in now would do so at once; waiting longer proves nothing more.
    EXPECT_EQ(enteredLater.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    section->Leave();
    if (enteredLater.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        other.detach();  // still blocked inside the section, which is left alive for it
        FAIL() << "the other thread never entered after the last leave";
    }
    // The other thread signals while its lock is still held and leaves the section afterwards.
    // Joining first makes sure that it is out before the section is deleted.
    other.join();
    delete section;
}

TEST(ProcessHeap, PlainReallocationKeepsTheBytesAndStartsFromNothing)
{
    auto* p = static_cast<uint8_t*>(ReallocateMemoryPlain(nullptr, 16));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i)
        p[i] = static_cast<uint8_t>(i * 7);
    // Growing from 16 bytes to a megabyte makes it likely that the block moves, so the bytes are
    // checked again.
    p = static_cast<uint8_t*>(ReallocateMemoryPlain(p, 1 << 20));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p[i], static_cast<uint8_t>(i * 7)) << i;
    // Shrinking keeps the bytes that still fit: the last of the four is 3 * 7 = 21.
    p = static_cast<uint8_t*>(ReallocateMemoryPlain(p, 4));
    EXPECT_EQ(p[3], 21);
    FreeMemoryPlain(p);
}

TEST(Blocks, CopiesTakeTheOtherGranularityAndBytes)
{
    const uint8_t bytes[] = {9, 8, 7, 6, 5};
    CMemoryBlock source(0, 64);
    source.SetData(bytes, 0, sizeof bytes);
    // The reference to the base type selects the constructor that accepts any block instead of the
    // one for the same class.
    const CBlock& asBlock = source;
    const CObjectBlock fromAny(asBlock);
    CObjectBlock original(0, 16);
    // The second argument is an offset into the bytes and the third a length, so this block holds
    // 8, 7, 6, 5.
    original.SetData(bytes, 1, 4);
    const CObjectBlock copied(original);
    CPointerBlock pointers(0, 32);
    pointers.SetData(bytes, 2, 3);
    const CPointerBlock pointersCopied(pointers);

    // Holding references lets three different block classes share one table without making further
    // copies.
    const struct {
        const CBlock& block;
        uint32_t granularity;
        std::vector<uint8_t> expected;
    } cases[] = {{fromAny, 64, {9, 8, 7, 6, 5}}, {copied, 16, {8, 7, 6, 5}}, {pointersCopied, 32, {7, 6, 5}}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.block.GetGranularity(), c.granularity);
        ASSERT_EQ(c.block.GetSize(), c.expected.size());
        EXPECT_EQ(std::vector<uint8_t>(c.block.GetData(), c.block.GetData() + c.block.GetSize()), c.expected);
    }
    // The copies own their bytes.
    EXPECT_NE(copied.GetData(), original.GetData());
    original.GetData()[0] = 0;
    EXPECT_EQ(copied.GetData()[0], 8);
}
