// Freed heap memory goes back to the system once more than the threshold is held.
#include "platform/os/Memory.h"

#include <gtest/gtest.h>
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

}  // namespace
}  // namespace platform::os
