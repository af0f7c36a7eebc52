#pragma once

// Slots and routine types of the rast set: 8-bit samples moved between a grid
// of sub-samples and the output grid. Blocks are blockWidth x blockHeight
// sub-samples, adjacent along a row, rows a source stride apart.

#include "pixelprocs/Registry.h"

#include <cstdint>

namespace pixelprocs::rast {

enum Slot : int {
    kSumBlocks8 = 0,             // sum of each block, kept to 8 bits
    kLookupBlockSums8 = 1,       // table entry at each block's sum
    kAverageCoveredBlocks8 = 2,  // average of the covered sub-samples
    kReplicateBlocks8 = 3,       // every sample becomes a block of copies
};

using SumBlocks8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                              int32_t dstStride, int32_t blockWidth, int32_t blockHeight);
// The table holds an entry for every sum that can occur.
using LookupBlockSums8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                    int32_t dstStride, int32_t blockWidth, int32_t blockHeight, const uint8_t* table);
// coverage: one byte per output, the number of covered sub-samples of its block.
using AverageCoveredBlocks8Fn = void (*)(const uint8_t* src, uint8_t* dst, const uint8_t* coverage, int32_t rows,
                                         int32_t cols, int32_t srcStride, int32_t dstStride, int32_t coverageStride,
                                         int32_t blockWidth, int32_t blockHeight);
// rows and cols count source samples.
using ReplicateBlocks8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                    int32_t dstStride, int32_t factorX, int32_t factorY);

// Typed slots of the routines reached by number alone: plug-ins and the tests call them through
// these, and the set file fills them through the same descriptors.
inline constexpr TypedSlot<AverageCoveredBlocks8Fn> kAverageCoveredBlocks8Slot{kRast, kAverageCoveredBlocks8};
inline constexpr TypedSlot<LookupBlockSums8Fn> kLookupBlockSums8Slot{kRast, kLookupBlockSums8};
inline constexpr TypedSlot<ReplicateBlocks8Fn> kReplicateBlocks8Slot{kRast, kReplicateBlocks8};
inline constexpr TypedSlot<SumBlocks8Fn> kSumBlocks8Slot{kRast, kSumBlocks8};

}  // namespace pixelprocs::rast
