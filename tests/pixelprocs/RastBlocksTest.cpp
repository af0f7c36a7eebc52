/*
 * Checks the routines that reduce blocks of 8-bit sub-samples to one byte, by wrapped sum, table
 * lookup or covered average, and the one that expands bytes into blocks. Small blocks with results
 * worked out by hand come first, then random ones against a plain loop. Outputs start from a
 * marker value, so bytes that must stay untouched can be told apart.
 */
#include "pixelprocs/Rast.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::rast;

namespace {

using RastBlocksBytes = std::vector<uint8_t>;

}  // namespace

TEST(RastBlocks, SumsWrapAndLookupsIndexTheFullSum)
{
    RastBlocksBytes ones(16 * 16, 1);
    uint8_t out = 0xEE;
    Routine(kSumBlocks8Slot)(ones.data(), &out, 1, 1, 16, 1, 4, 4);
    EXPECT_EQ(out, 16);
    // The sum 256 does not fit a byte and is stored modulo 256.
    Routine(kSumBlocks8Slot)(ones.data(), &out, 1, 1, 16, 1, 16, 16);
    EXPECT_EQ(out, 0);
    // Empty blocks store 0, or the table's entry 0.
    Routine(kSumBlocks8Slot)(ones.data(), &out, 1, 1, 16, 1, 0, 4);
    EXPECT_EQ(out, 0);

    // Random sub-samples against sums written out here, with guard bytes after every row.
    std::mt19937 rng(3);
    // Source rows hold 15 samples in 19 bytes and output rows 5 in 8. The spare source bytes are
    // random, so a wrong stride would change the sums.
    const int32_t rows = 3, cols = 5, bw = 3, bh = 2, srcStride = cols * bw + 4, dstStride = cols + 3;
    RastBlocksBytes src(size_t(rows * bh) * srcStride);
    for (auto& s : src)
        s = uint8_t(rng());
    // One entry for each possible sum, 0 to 6 x 255 = 1530. The contents differ between a sum and
    // its wrapped byte: entry 300 holds 164, entry 44 holds 61.
    RastBlocksBytes table(bw * bh * 255 + 1);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = uint8_t(i * 7 / 5);
    RastBlocksBytes sums(size_t(rows) * dstStride, 0xEE), looked(sums);
    Routine(kSumBlocks8Slot)(src.data(), sums.data(), rows, cols, srcStride, dstStride, bw, bh);
    Routine(kLookupBlockSums8Slot)(src.data(), looked.data(), rows, cols, srcStride, dstStride, bw, bh, table.data());
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < dstStride; ++c) {
            if (c >= cols) {
                EXPECT_EQ(sums[r * dstStride + c], 0xEE);
                EXPECT_EQ(looked[r * dstStride + c], 0xEE);
                continue;
            }
            uint32_t s = 0;
            for (int32_t y = 0; y < bh; ++y)
                for (int32_t x = 0; x < bw; ++x)
                    s += src[(r * bh + y) * srcStride + c * bw + x];
            EXPECT_EQ(sums[r * dstStride + c], uint8_t(s));
            EXPECT_EQ(looked[r * dstStride + c], table[s]);
        }
    }
}

TEST(RastBlocks, CoveredAveragesSkipUncoveredSubSamples)
{
    // Covered 10 and 20, the other two 255: (1 + 30) / 2 = 15.
    const RastBlocksBytes block = {10, 255, 20, 255};
    // The coverage byte counts covered sub-samples and is the divisor; half of it is added first
    // to round.
    uint8_t cov = 2, out = 0xEE;
    Routine(kAverageCoveredBlocks8Slot)(block.data(), &out, &cov, 1, 1, 2, 1, 1, 2, 2);
    EXPECT_EQ(out, 15);
    // With nothing covered there is no divisor, and the output keeps what it held.
    cov = 0;
    out = 0x5A;
    Routine(kAverageCoveredBlocks8Slot)(block.data(), &out, &cov, 1, 1, 2, 1, 1, 2, 2);
    EXPECT_EQ(out, 0x5A);
    // Fully covered: the rounded mean.
    const RastBlocksBytes full = {1, 2, 2, 2};
    cov = 4;
    Routine(kAverageCoveredBlocks8Slot)(full.data(), &out, &cov, 1, 1, 2, 1, 1, 2, 2);
    // The sum 7 over 4 is 1.75; adding 2 before dividing gives 2, where plain division would give
    // 1.
    EXPECT_EQ(out, 2);
}

TEST(RastBlocks, ReplicationMakesBlocksOfCopies)
{
    const RastBlocksBytes src = {7, 9};
    RastBlocksBytes dst(3 * 6, 0xEE);
    Routine(kReplicateBlocks8Slot)(src.data(), dst.data(), 1, 2, 2, 6, 2, 3);
    // Each source byte becomes 2 columns by 3 rows, and the last two bytes of every 6-byte row lie
    // outside the blocks.
    EXPECT_EQ(dst, (RastBlocksBytes{7, 7, 9, 9, 0xEE, 0xEE, 7, 7, 9, 9, 0xEE, 0xEE, 7, 7, 9, 9, 0xEE, 0xEE}));
    RastBlocksBytes untouched(4, 0xEE);
    // A block width of 0 writes nothing, even though the height is 2.
    Routine(kReplicateBlocks8Slot)(src.data(), untouched.data(), 1, 2, 2, 2, 0, 2);
    EXPECT_EQ(untouched, RastBlocksBytes(4, 0xEE));
}
