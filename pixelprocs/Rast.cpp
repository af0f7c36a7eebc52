// The rast set: block sums, table lookups of block sums, averages of covered
// sub-samples, and replication of samples into blocks.

#include "pixelprocs/Rast.h"

#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"

namespace pixelprocs::rast {

namespace {

// Sum of one block; sizes of 0 or less make an empty block.
uint32_t BlockSum(const uint8_t* block, int32_t srcStride, int32_t blockWidth, int32_t blockHeight)
{
    uint32_t sum = 0;
    for (int32_t y = 0; y < blockHeight; ++y) {
        // The stride is that of the whole source image, since a block is a window into it and not
        // a packed copy.
        const uint8_t* row = RowAt(block, y, srcStride);
        for (int32_t x = 0; x < blockWidth; ++x)
            sum += row[x];
    }
    return sum;
}

// Walks adjoining blocks and hands each sum to store together with its output byte. With blocks of
// 2 by 2, output row 1, column 3 sums the block at source row 2, column 6. The callback may leave
// the output untouched.
template <class Store>
void ForEachBlock(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
                  int32_t blockWidth, int32_t blockHeight, Store store)
{
    if (rows < 1 || cols < 1)
        return;
    // Negative sizes count as 0, which keeps the block starts at src. The callback still runs,
    // with a sum of 0.
    const int64_t bw = blockWidth > 0 ? blockWidth : 0, bh = blockHeight > 0 ? blockHeight : 0;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* blockRow = RowAt(src, r * bh, srcStride);
        uint8_t* out = RowAt(dst, r, dstStride);
        for (int32_t c = 0; c < cols; ++c)
            store(r, c, out + c, BlockSum(blockRow + c * bw, srcStride, blockWidth, blockHeight));
    }
}

// A 2 by 2 block of 255 sums to 1020 and is stored as 252.
void SumBlocks8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
                int32_t blockWidth, int32_t blockHeight)
{
    // The sum is kept to 8 bits: it wraps.
    ForEachBlock(src, dst, rows, cols, srcStride, dstStride, blockWidth, blockHeight,
                 [](int32_t, int32_t, uint8_t* out, uint32_t sum) { *out = uint8_t(sum); });
}

// The full sum is the index, so the table needs 255 times the block area plus one entries: 4081
// for 4 by 4 blocks.
void LookupBlockSums8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                      int32_t dstStride, int32_t blockWidth, int32_t blockHeight, const uint8_t* table)
{
    ForEachBlock(src, dst, rows, cols, srcStride, dstStride, blockWidth, blockHeight,
                 [table](int32_t, int32_t, uint8_t* out, uint32_t sum) { *out = table[sum]; });
}

// The coverage plane has one byte per block, the number of covered sub-samples in it, and it is
// addressed by output row and column.
void AverageCoveredBlocks8(const uint8_t* src, uint8_t* dst, const uint8_t* coverage, int32_t rows, int32_t cols,
                           int32_t srcStride, int32_t dstStride, int32_t coverageStride, int32_t blockWidth,
                           int32_t blockHeight)
{
    const uint32_t area = uint32_t(blockWidth > 0 && blockHeight > 0 ? int64_t(blockWidth) * blockHeight : 0);
    ForEachBlock(src, dst, rows, cols, srcStride, dstStride, blockWidth, blockHeight,
                 [&](int32_t r, int32_t c, uint8_t* out, uint32_t sum) {
                     const uint32_t m = RowAt(coverage, r, coverageStride)[c];
                     // Leaving here keeps the old output byte and avoids dividing by zero.
                     // Otherwise, with 4 of 16 covered at 100, the sum 3460 loses 12 * 255 to
                     // become 400, and (2 + 400) / 4 gives 100. The added m / 2 rounds to nearest.
                     if (m == 0)
                         return;
                     // Uncovered sub-samples hold 255 and do not count.
                     if (m < area)
                         sum -= 255 * (area - m);
                     *out = uint8_t((m / 2 + sum) / m);
                 });
}

void ReplicateBlocks8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                      int32_t dstStride, int32_t factorX, int32_t factorY)
{
    if (rows < 1 || cols < 1 || factorX < 1 || factorY < 1)
        return;
    auto fill = Routine(memo::kFillBytesSlot);
    // Runs on across source rows, so each source row fills the next factorY output rows.
    int64_t outRow = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* in = RowAt(src, r, srcStride);
        for (int32_t y = 0; y < factorY; ++y, ++outRow) {
            uint8_t* out = RowAt(dst, outRow, dstStride);
            // With factorX = 3, source column 2 fills output bytes 6 to 8. The output row must
            // hold cols * factorX bytes.
            for (int32_t c = 0; c < cols; ++c)
                fill(out + int64_t(c) * factorX, factorX, in[c]);
        }
    }
}

}  // namespace

// ReplicateBlocks8 also depends on the memo set's fill slot, which this list does not install.
void FillRastSlots()
{
    FillSlots(kRast, {
                         {kSumBlocks8Slot, &SumBlocks8},
                         {kLookupBlockSums8Slot, &LookupBlockSums8},
                         {kAverageCoveredBlocks8Slot, &AverageCoveredBlocks8},
                         {kReplicateBlocks8Slot, &ReplicateBlocks8},
                     });
}

}  // namespace pixelprocs::rast
