// Freed heap memory goes back to the system once more than the threshold is held.
#include "platform/os/Memory.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace platform::os {
namespace {

size_t ResidentBytes()
{
    size_t pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

TEST(Memory, FreedHeapAboveTheThresholdIsGivenBack)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers bring allocators of their own";
#endif
    // Blocks below the allocator's mmap threshold, with one kept block above them so
    // that the heap cannot simply shrink from its top.
    constexpr size_t kBlock = 32 * 1024, kBlocks = 6400;  // 200 MB
    std::vector<char*> blocks;
    for (size_t i = 0; i < kBlocks; ++i) {
        blocks.push_back(static_cast<char*>(std::malloc(kBlock)));
        std::memset(blocks.back(), 1, kBlock);
    }
    char* keep = static_cast<char*>(std::malloc(64));
    for (char* block : blocks)
        std::free(block);
    ASSERT_GT(HeldFreeHeapBytes(), kBlock * kBlocks / 2);
    EXPECT_FALSE(ReturnFreedMemory(kBlock * kBlocks * 2));

    const size_t before = ResidentBytes();
    EXPECT_TRUE(ReturnFreedMemory(kBlock * kBlocks / 4));
    EXPECT_LT(ResidentBytes() + kBlock * kBlocks / 2, before);
    std::free(keep);
}

// Ends the process with 0 when 64 MB of large blocks had mappings of their own while
// they lived and left the resident memory the moment they were freed.
void FreeLargeBlocksAndExit(size_t mappedFrom)
{
    constexpr size_t kBlock = size_t(4) << 20, kBlocks = 16;
    bool ok = MapBlocksFrom(mappedFrom);
    // A larger block freed once: left to itself, the allocator would now take blocks up
    // to its size from the heap.
    std::free(std::malloc(2 * kBlock));
    std::vector<char*> blocks;
    for (size_t i = 0; i < kBlocks; ++i) {
        blocks.push_back(static_cast<char*>(std::malloc(kBlock)));
        std::memset(blocks.back(), 1, kBlock);
    }
    ok = ok && mallinfo2().hblkhd >= kBlock * kBlocks;
    const size_t full = ResidentBytes();
    for (char* block : blocks)
        std::free(block);
    ok = ok && ResidentBytes() + kBlock * kBlocks * 9 / 10 < full;
    std::_Exit(ok ? 0 : 1);
}

TEST(Memory, LargeBlocksGoBackTheMomentTheyAreFreed)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers bring allocators of their own";
#endif
    // In child processes: the allocator's setting is the whole process's.
    EXPECT_EXIT(FreeLargeBlocksAndExit(size_t(1) << 20), ::testing::ExitedWithCode(0), "");
    // Blocks below the size come from the heap.
    EXPECT_EXIT(FreeLargeBlocksAndExit(size_t(16) << 20), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace platform::os
