// Blocks kept per thread between requests: what comes back, what is refused, and
// blocks that cross threads or outlive their thread's keep.
#include "thumbmeta/KeptBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace ThumbMetaLib {
namespace {

class KeptBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { DropKeptBlocks(); }
    void TearDown() override { DropKeptBlocks(); }
};

TEST_F(KeptBlocksTest, ABlockOfTheSameSizeComesBackAndOtherSizesAreNew)
{
    uint8_t* first = nullptr;
    {
        auto block = TakeKeptBlock(300000);
        ASSERT_EQ(300000u, block->GetSize());
        first = block->GetData();
        block->GetData()[299999] = 7;
    }
    EXPECT_EQ(1u, KeptBlockCount());
    EXPECT_EQ(300000u, KeptBlockBytes());
    {
        auto other = TakeKeptBlock(200000);
        EXPECT_EQ(200000u, other->GetSize());
        EXPECT_EQ(1u, KeptBlockCount());  // the kept one stays for its own size
        auto again = TakeKeptBlock(300000);
        EXPECT_EQ(first, again->GetData());
        EXPECT_EQ(0u, KeptBlockCount());
    }
    EXPECT_EQ(2u, KeptBlockCount());
    EXPECT_EQ(500000u, KeptBlockBytes());
}

TEST_F(KeptBlocksTest, WhatAThreadKeepsStaysBounded)
{
    {
        auto large = TakeKeptBlock(kMaxKeptBlockBytes + 1);
        EXPECT_EQ(kMaxKeptBlockBytes + 1, large->GetSize());
    }
    EXPECT_EQ(0u, KeptBlockCount());
    // Twelve blocks of a megabyte and a little, dropped oldest first: only the newest
    // that fit in the limit stay.
    const uint32_t fit = kMaxKeptBytesPerThread / ((1u << 20) + 11);
    std::vector<std::shared_ptr<Tarvik::CMemoryBlock>> held;
    for (uint32_t i = 0; i < 12; ++i)
        held.push_back(TakeKeptBlock((1u << 20) + i));
    held.clear();
    EXPECT_LE(KeptBlockBytes(), uint64_t(kMaxKeptBytesPerThread));
    ASSERT_EQ(fit, KeptBlockCount());
    auto newest = TakeKeptBlock((1u << 20) + 11);
    EXPECT_EQ(fit - 1, KeptBlockCount());
    auto oldest = TakeKeptBlock(1u << 20);
    EXPECT_EQ(fit - 1, KeptBlockCount());
}

TEST_F(KeptBlocksTest, ABlockDroppedOnAnotherThreadGoesToThatThreadsKeep)
{
    auto block = TakeKeptBlock(100000);
    uint32_t keptThere = 0, keptAfterTaking = 0;
    uint8_t* takenThere = nullptr;
    const uint8_t* data = block->GetData();
    std::thread other([&] {
        block.reset();
        keptThere = KeptBlockCount();
        auto again = TakeKeptBlock(100000);
        takenThere = again->GetData();
        keptAfterTaking = KeptBlockCount();
    });
    other.join();
    EXPECT_EQ(1u, keptThere);
    EXPECT_EQ(data, takenThere);
    EXPECT_EQ(0u, keptAfterTaking);
    EXPECT_EQ(0u, KeptBlockCount());
}

TEST_F(KeptBlocksTest, BlocksDroppedAfterTheKeepIsGoneAtThreadExitAreFreed)
{
    // A thread-local holder made before the thread's keep is destroyed after it; the
    // block it drops then must be freed (the leak and use checks of the sanitizer
    // builds see the difference).
    std::thread worker([] {
        thread_local std::shared_ptr<Tarvik::CMemoryBlock> holder;
        holder.reset();
        holder = TakeKeptBlock(65536);
        auto kept = TakeKeptBlock(4096);
        kept.reset();
        EXPECT_EQ(1u, KeptBlockCount());
    });
    worker.join();
}

TEST_F(KeptBlocksTest, ThreadsTakingAndDroppingAtOnceEachSeeTheirOwnBytes)
{
    std::vector<std::thread> threads;
    std::vector<int> wrong(6, 0);
    std::vector<std::shared_ptr<Tarvik::CMemoryBlock>> handed(6);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                auto block = TakeKeptBlock(8192 + 4096 * uint32_t(i % 3));
                std::fill(block->GetData(), block->GetData() + block->GetSize(), uint8_t(t));
                std::this_thread::yield();
                for (uint32_t k = 0; k < block->GetSize(); k += 512)
                    wrong[size_t(t)] += block->GetData()[k] != uint8_t(t);
                // Now and then a block is left for the main thread to drop.
                if (i % 50 == 0)
                    handed[size_t(t)] = std::move(block);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    handed.clear();
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(0, wrong[size_t(t)]) << t;
}

}  // namespace
}  // namespace ThumbMetaLib
