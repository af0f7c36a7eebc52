#pragma once

// Slots and routine types of the memo set's copies, fills, inversions and lookups.
// Strides are signed byte distances unless a type says samples.

#include "pixelprocs/Registry.h"

#include <cstdint>

namespace pixelprocs::memo {

enum Slot : int {
    kCopyBytes = 0,           // copies bytes as a memory move (areas may overlap)
    kCopyRect8 = 1,           // copies a rectangle of bytes; nothing when source is destination
    kCopyBits = 2,            // copies a rectangle of bits
    kClearBits = 6,           // clears a rectangle of bits
    kInvertBits = 9,          // inverts a rectangle of bits
    kTransposeBits = 12,      // destination row r takes source bit column srcBit + r
    kExpandBits8 = 13,        // set bit -> 0, clear bit -> 255
    kThresholdToBits8 = 14,   // sample below 128 -> set bit
    kMirrorBits = 22,         // reverses each row's bits
    kFlipBitsVertical = 23,   // reverses the order of the rows
    kTestAndClearBit = 24,    // returns the bit, then clears it
    kFindSetBit = 25,         // offset of the first set bit, -1 when none
    kFindClearBit = 26,       // offset of the first clear bit, -1 when none
    kTileBits = 31,           // repeats the top-left tile of bits over the rectangle
    kSumClearBits = 33,       // 255 x the number of clear bits
    kFillBytes = 3,           // sets bytes to a value
    kFillRect8 = 4,           // fills a rectangle of bytes
    kFillPixels32 = 5,        // writes 4-byte pixels of four given bytes
    kCopyInvertBytes = 7,     // copies the complement of each byte; in place allowed
    kCopyInvertRect8 = 8,     // the same over a rectangle
    kFillRectStep8 = 10,      // sets every step-th byte of each row
    kCopyRectStep8 = 11,      // copies between two strided layouts; source step 0 repeats a byte
    kMapBytes = 15,           // maps bytes through a 256-entry table
    kMapRect8 = 16,           // the same over a rectangle
    kIsFilledBytes = 17,      // every byte equals a value
    kIsFilledRect8 = 18,      // every byte of a rectangle equals a value
    kUniformValueBytes = 19,  // the common byte value, 65535 when none
    kUniformValueRect8 = 20,  // the same over a rectangle
    kEqualRect8 = 21,         // two rectangles hold the same bytes
    kFindBoundsMask8 = 29,    // bounds against background 255 (flag set) or 0
    kTileRect8 = 30,          // repeats the top-left tile of bytes over the rectangle
    kSumRect8 = 32,           // unsigned 32-bit sum of bytes
    kSumMappedRect8 = 34,     // sum of table[byte]
    kSumRectStep8 = 35,       // sum of every step-th byte
    kFindBounds8 = 36,        // bounds of the bytes that differ from a background
    kSumRect16 = 63,          // unsigned 32-bit sum of 16-bit samples
    kInterleave3To4_16 = 69,
    kDeinterleave4To3_16 = 70,
    kInterleave4_16 = 71,
    kDeinterleave4_16 = 72,
    kMaskBounds8 = 73,           // bounding box of the samples on one side of one half
    kReduceAlpha3To8 = 79,       // 4 x 4 alpha-weighted reduction of 4-byte pixels
    kReduceAlpha4To8 = 80,       // the same for 5-byte pixels
    kReduceBlockWeighted8 = 81,  // block average weighted by a second plane
    kReduceBlock8 = 82,          // factor x factor box average
    kUniformValueRect16 = 83,    // the common 16-bit value, -1 when none
    kLinearGradient16 = 84,
    kRadialGradient16 = 85,
    kReflectedGradient16 = 86,
    kAngleGradient16 = 87,
    kDiamondGradient16 = 88,
    kFindBounds16 = 89,    // kFindBounds8 for 16-bit samples
    kMaskBounds16 = 90,    // kMaskBounds8 for 16-bit samples
    kCountNonZero8 = 91,   // bytes that are not 0
    kCountNonZero16 = 92,  // 16-bit samples that are not 0
    kMaskedSum8 = 93,      // adds the count and sum of the samples under a mask
    kMaskedSum16 = 94,     // kMaskedSum8 for 16-bit samples
    kBitsToGray4x16 = 95,  // into 16-bit samples
    kHalveRect8To16 = 96,  // 8-bit samples into 16-bit
    kReduceBlock8To16 = 97,
    kReduceBlockWeighted8To16 = 98,
    kReduceAlpha3To16 = 99,
    kReduceAlpha4To16 = 100,
    kTileRect16 = 101,           // kTileRect8 for 16-bit samples
    kIsFilledRect16 = 102,       // kIsFilledRect8 for 16-bit samples
    kFindBounds32f = 113,        // kFindBounds8 for float samples
    kMaskBounds32f = 114,        // kMaskBounds8 for float samples
    kSumRect32f = 119,           // float sum in two interleaved running sums
    kMaskedSum32f = 120,         // kMaskedSum8 for float samples
    kIsFilledRect32f = 134,      // kIsFilledRect8 for float samples
    kUniformValueRect32f = 135,  // the common float value, -1.0 when none
    kCountNonZero32f = 144,      // float samples that do not equal 0.0
    kLinearGradient8 = 27,       // gradients: ramp position 0..4096 per pixel, optional noise
    kRadialGradient8 = 28,
    kStretch8 = 41,            // nearest-neighbour scaling of bytes
    kStretch32 = 42,           // of 4-byte units (byte distances)
    kStretch3To4_8 = 43,       // three planes into 0, a, b, c pixels
    kStretch4To4_8 = 44,       // four planes into 4-byte pixels
    kStretchBits = 45,         // one-bit planes
    kStretchRangeToBits = 46,  // clears bits over bytes outside lo .. hi
    kApplyCurve16Full = 47,    // 257-entry curve over full-range 16-bit samples
    kBitsToGray4x8 = 38,       // 4 x 4 blocks of bits into 8-bit gray
    kHalveRectMasked8 = 39,    // 2 x 2 reduction counting only masked samples
    kHalveRect8 = 40,          // 2 x 2 reduction of 8-bit samples
    kReflectedGradient8 = 48,
    kAngleGradient8 = 49,
    kDiamondGradient8 = 50,
    kHalveRect16To8 = 56,      // 2 x 2 reduction of 16-bit samples into 8-bit
    kStretch16To8 = 57,        // (v x 255 + 16384) >> 15
    kInterleave3To4_8 = 51,    // planes into 0, p0, p1, p2 pixels
    kInterleave4_8 = 52,       // planes into p0 .. p3 pixels
    kDeinterleave4To3_8 = 53,  // bytes 1..3 of each pixel into planes
    kDeinterleave4_8 = 54,     // bytes 0..3 into planes
    kSwapBytes16 = 58,
    kSwapBytes24 = 59,  // first and third byte of 3-byte units
    kSwapBytes32 = 60,
    kMapRect8B = 61,              // as kMapRect8
    kApplyCurve16 = 62,           // 4097-entry curve over 16-bit samples 0..32768
    kInvertRect16 = 64,           // 32768 - v
    kFill16 = 65,                 // sets 16-bit samples
    kFillRect16 = 66,             // fills a rectangle of 16-bit samples
    kCopyRectStep16 = 67,         // 16-bit kCopyRectStep8, strides and steps in samples
    kFillRectStep16 = 68,         // 16-bit kFillRectStep8, stride in bytes, step in samples
    kStretch64 = 76,              // of 8-byte units
    kStretchBitsTo8 = 74,         // set bit -> 0, clear bit -> 255
    kFill64 = 75,                 // writes a pair of 32-bit words count times
    kStretchBitsTo64 = 78,        // bits into 8-byte pixels of four 16-bit samples
    kOrFill32 = 77,               // ORs a value into 32-bit words
    kHalveRect16 = 103,           // 2 x 2 reduction of 16-bit samples
    kThresholdToBits16 = 104,     // sample below 16384 -> set bit
    kMapColorOf4 = 105,           // in place, maps bytes 0..2 of each 4-byte pixel through a table
    kHalveRectMasked16To8 = 106,  // masked 16-bit reduction into 8-bit
    kHalveRect32f = 107,          // 2 x 2 reduction of float samples
    kFillRect32 = 108,            // fills a rectangle of 32-bit words
    kCopyRectStep32f = 109,       // 32-bit kCopyRectStep8, strides and steps in samples
    kFillRectStep32f = 110,       // float kFillRectStep8, stride in bytes, step in samples
    kFill32 = 111,                // sets 32-bit words
    kInterleave3To4_32f = 121,
    kDeinterleave4To3_32f = 122,
    kBitsToGray4x32f = 123,  // into float samples
    kStretch32fTo8 = 112,    // clamped, v x 255 + 0.5 truncated; NaN as 0
    kSwapBytes64 = 115,
    kStretch16 = 116,        // of 16-bit samples
    kStretch32f = 117,       // of floats (distances in samples)
    kStretch32fTo16 = 118,   // clamped, v x 32768 + 0.5 truncated; NaN as 0
    kInvertRect32f = 124,    // 1.0 - v
    kHalveRect8To32f = 125,  // 8-bit samples into float
    kReduceBlock8To32f = 126,
    kReduceBlockWeighted8To32f = 127,
    kReduceAlpha3To32f = 128,
    kReduceAlpha4To32f = 129,
    kTileRect32f = 131,  // kTileRect8 for 32-bit samples
    kDeinterleave4_32f = 130,
    kExpandBits16 = 132,   // set bit -> 0, clear bit -> 32768
    kExpandBits32f = 133,  // set bit -> 0.0, clear bit -> 1.0
    kFill32B = 136,        // as kFill32
    kFillRect32B = 137,    // as kFillRect32
    kLinearGradient32f = 138,
    kRadialGradient32f = 139,
    kReflectedGradient32f = 140,
    kAngleGradient32f = 141,
    kDiamondGradient32f = 142,
    kApplyCurve32f = 143,      // 4097-entry curve over float samples
    kReverseToOpaque32 = 145,  // b0 b1 b2 b3 -> b3 b2 b1 255, in place
    kExpandBitsSet8 = 146,
    kReverseToOpaqueRect32 = 147,  // the same between rectangles
    kSetOpaqueRect32 = 148,        // copies pixels with the last byte 255
                                   // set bit -> 255, clear bit -> 0
};

using CopyBytesFn = void (*)(const void* src, void* dst, int32_t count);
using CopyRect8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                             int32_t dstStride);
using FillBytesFn = void (*)(void* dst, int32_t count, uint8_t value);
using FillRect8Fn = void (*)(uint8_t* dst, int32_t rows, int32_t cols, int32_t stride, uint8_t value);
using FillPixels32Fn = void (*)(void* dst, int32_t count, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
using CopyInvertBytesFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t count);
using CopyInvertRect8Fn = CopyRect8Fn;
using FillRectStep8Fn = void (*)(uint8_t* dst, int32_t rows, int32_t cols, int32_t stride, int32_t step, uint8_t value);
using CopyRectStep8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                 int32_t dstStride, int32_t srcStep, int32_t dstStep);
using MapBytesFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t count, const uint8_t* table);
using MapRect8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                            int32_t dstStride, const uint8_t* table);
using ApplyCurve16Fn = void (*)(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                int32_t dstStride, const uint16_t* table);
using InvertRect16Fn = void (*)(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                int32_t dstStride);
using Fill16Fn = void (*)(uint16_t* dst, int32_t count, uint16_t value);
using FillRect16Fn = void (*)(uint16_t* dst, int32_t rows, int32_t cols, int32_t stride, uint16_t value);
using CopyRectStep16Fn = void (*)(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                  int32_t dstStride, int32_t srcStep, int32_t dstStep);
using FillRectStep16Fn = void (*)(uint16_t* dst, int32_t rows, int32_t cols, int32_t stride, int32_t step,
                                  uint16_t value);
using Fill64Fn = void (*)(uint32_t* dst, int32_t count, const uint32_t* pattern);
using Fill32Fn = void (*)(uint32_t* dst, int32_t count, uint32_t value);
using OrFill32Fn = Fill32Fn;
using MapColorOf4Fn = void (*)(uint8_t* base, int32_t rows, int32_t cols, const uint8_t* table, int32_t stride);
using FillRect32Fn = void (*)(uint32_t* dst, int32_t rows, int32_t cols, int32_t stride, uint32_t value);
using CopyRectStep32fFn = void (*)(const float* src, float* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                   int32_t dstStride, int32_t srcStep, int32_t dstStep);
using FillRectStep32fFn = void (*)(float* dst, int32_t rows, int32_t cols, int32_t stride, int32_t step, float value);
using InvertRect32fFn = void (*)(const float* src, float* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                 int32_t dstStride);
using ApplyCurve32fFn = void (*)(const float* src, float* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                 int32_t dstStride, const uint16_t* table);

// One-bit planes: bit i of a row is at mask 128 >> (i % 8) of byte i / 8.
using CopyBitsFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t width, int32_t srcBit,
                            int32_t dstBit, int32_t srcStride, int32_t dstStride);
using BitRectFn = void (*)(uint8_t* base, int32_t rows, int32_t width, int32_t firstBit, int32_t stride);
using ClearBitsFn = BitRectFn;
using InvertBitsFn = BitRectFn;
using MirrorBitsFn = BitRectFn;
using FlipBitsVerticalFn = BitRectFn;
using TransposeBitsFn = CopyBitsFn;
using ExpandBits8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t firstBit,
                               int32_t srcStride, int32_t dstStride);
using ExpandBitsSet8Fn = ExpandBits8Fn;
using ExpandBits16Fn = void (*)(const uint8_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t firstBit,
                                int32_t srcStride, int32_t dstStride);
using ExpandBits32fFn = void (*)(const uint8_t* src, float* dst, int32_t rows, int32_t cols, int32_t firstBit,
                                 int32_t srcStride, int32_t dstStride);
using ThresholdToBits8Fn = ExpandBits8Fn;
using ThresholdToBits16Fn = void (*)(const uint16_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t firstBit,
                                     int32_t srcStride, int32_t dstStride);
using TestAndClearBitFn = bool (*)(uint8_t* base, int16_t bitIndex);
using FindBitFn = int16_t (*)(const uint8_t* base, int16_t start, int16_t count);
using TileBitsFn = void (*)(uint8_t* base, int32_t firstBit, int32_t rows, int32_t cols, int32_t tileRows,
                            int32_t tileCols, int32_t stride);
using SumClearBitsFn = uint32_t (*)(const uint8_t* base, int32_t rows, int32_t cols, int32_t stride, int32_t firstBit);

// A plane as the record-driven routines receive it; byte distances may be negative,
// and rowBytes = colBytes = 0 marks a constant plane.
struct PlaneDesc {
    void* data;
    int32_t rows;
    int32_t rowBytes;
    int32_t cols;
    int32_t colBytes;
};

// A one-bit plane: colBytes is the step in bits; a constant plane's value is the top bit at data.
struct BitPlaneDesc {
    PlaneDesc plane;
    int32_t firstBit;
};

using TileRect8Fn = void (*)(uint8_t* base, int32_t rows, int32_t cols, int32_t tileRows, int32_t tileCols,
                             int32_t stride);
using TileRect16Fn = void (*)(uint16_t* base, int32_t rows, int32_t cols, int32_t tileRows, int32_t tileCols,
                              int32_t stride);
using TileRect32fFn = void (*)(uint32_t* base, int32_t rows, int32_t cols, int32_t tileRows, int32_t tileCols,
                               int32_t stride);
// Phases are 0 or 1: a phase of 1 builds the first output row or column from one source row or column.
using HalveRectFn = void (*)(const PlaneDesc* src, const PlaneDesc* dst, int32_t rowPhase, int32_t colPhase);
using HalveRectMaskedFn = void (*)(const PlaneDesc* src, const PlaneDesc* mask, const PlaneDesc* dst, int32_t rowPhase,
                                   int32_t colPhase);
using BitsToGrayFn = void (*)(const BitPlaneDesc* src, const PlaneDesc* dst);

// factor is 1 .. 16; 16-bit and float destinations take rowBytes and colBytes in whole samples.
using ReduceBlockFn = void (*)(const PlaneDesc* src, const PlaneDesc* dst, uint8_t factor);
using ReduceBlockWeightedFn = void (*)(const PlaneDesc* src, const PlaneDesc* weight, const PlaneDesc* dst,
                                       uint8_t factor);
// Alpha first in each source pixel; results are written one after another.
using ReduceAlphaFn = void (*)(const PlaneDesc* src, void* dst);

// Per destination column the source advances colWhole + colNum / colDen columns, starting at
// colInit / colDen; rows likewise.
struct StretchSteps {
    int32_t colWhole, colNum, colInit, colDen;
    int32_t rowWhole, rowNum, rowInit, rowDen;
};
using StretchFn = void (*)(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* steps);

using Stretch3To4_8Fn = void (*)(const PlaneDesc* src0, const PlaneDesc* src1, const PlaneDesc* src2,
                                 const PlaneDesc* dst, const StretchSteps* steps);
using Stretch4To4_8Fn = void (*)(const PlaneDesc* src0, const PlaneDesc* src1, const PlaneDesc* src2,
                                 const PlaneDesc* src3, const PlaneDesc* dst, const StretchSteps* steps);
using StretchBitsFn = void (*)(const BitPlaneDesc* src, const BitPlaneDesc* dst, const StretchSteps* steps);
using StretchRangeToBitsFn = void (*)(const PlaneDesc* src, const BitPlaneDesc* dst, const StretchSteps* steps,
                                      uint8_t lo, uint8_t hi);
using StretchBitsTo8Fn = void (*)(const BitPlaneDesc* src, const PlaneDesc* dst, const StretchSteps* steps);
using StretchBitsTo64Fn = void (*)(const BitPlaneDesc* src, void* dst, int32_t rows, int32_t cols,
                                   const StretchSteps* steps);

template <class T>
using Interleave3Fn = void (*)(const T* p0, const T* p1, const T* p2, T* dst, int32_t rows, int32_t cols,
                               int32_t planeStride, int32_t pixelStride);
template <class T>
using Interleave4Fn = void (*)(const T* p0, const T* p1, const T* p2, const T* p3, T* dst, int32_t rows, int32_t cols,
                               int32_t planeStride, int32_t pixelStride);
template <class T>
using Deinterleave3Fn = void (*)(const T* src, T* p0, T* p1, T* p2, int32_t rows, int32_t cols, int32_t pixelStride,
                                 int32_t planeStride);
template <class T>
using Deinterleave4Fn = void (*)(const T* src, T* p0, T* p1, T* p2, T* p3, int32_t rows, int32_t cols,
                                 int32_t pixelStride, int32_t planeStride);
using SwapBytesFn = void (*)(void* data, int32_t count);
using PixelRect32Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                               int32_t dstStride);

// Bounds are top, left, bottom, right; bottom and right exclusive.
using IsFilledBytesFn = bool (*)(const uint8_t* base, int32_t count, uint8_t value);
using IsFilledRect8Fn = bool (*)(const uint8_t* base, int32_t rows, int32_t cols, int32_t stride, uint8_t value);
using IsFilledRect16Fn = bool (*)(const uint16_t* base, int32_t rows, int32_t cols, int32_t stride, uint16_t value);
using IsFilledRect32fFn = bool (*)(const float* base, int32_t rows, int32_t cols, int32_t stride, float value);
using UniformValueBytesFn = uint16_t (*)(const uint8_t* base, int32_t count);
using UniformValueRect8Fn = uint16_t (*)(const uint8_t* base, int32_t rows, int32_t cols, int32_t stride);
using UniformValueRect16Fn = int32_t (*)(const uint16_t* base, int32_t rows, int32_t cols, int32_t stride);
using UniformValueRect32fFn = double (*)(const float* base, int32_t rows, int32_t cols, int32_t stride);
using EqualRect8Fn = bool (*)(const uint8_t* a, const uint8_t* b, int32_t rows, int32_t cols, int32_t strideA,
                              int32_t strideB);
using FindBounds8Fn = void (*)(const uint8_t* base, int32_t rows, int32_t cols, int32_t stride, uint8_t background,
                               int16_t* out);
using FindBoundsMask8Fn = FindBounds8Fn;
using FindBounds16Fn = void (*)(const uint16_t* base, int32_t rows, int32_t cols, int32_t stride, uint16_t background,
                                int16_t* out);
using FindBounds32fFn = void (*)(const float* base, int32_t rows, int32_t cols, int32_t stride, float background,
                                 int16_t* out);
using SumRect8Fn = uint32_t (*)(const uint8_t* base, int32_t rows, int32_t cols, int32_t stride);
using SumMappedRect8Fn = uint32_t (*)(const uint8_t* base, int32_t rows, int32_t cols, int32_t stride,
                                      const uint8_t* table);
using SumRectStep8Fn = uint32_t (*)(const uint8_t* base, int32_t rows, int32_t cols, int32_t step, int32_t stride);
using SumRect16Fn = uint32_t (*)(const uint16_t* base, int32_t rows, int32_t cols, int32_t stride);
using SumRect32fFn = float (*)(const float* base, int32_t rows, int32_t cols, int32_t stride);
using MaskBoundsFn = bool (*)(const PlaneDesc* plane, int32_t* rect, uint8_t polarity);
using CountNonZero8Fn = uint32_t (*)(const uint8_t* base, int32_t rows, int32_t cols, int32_t stride);
using CountNonZero16Fn = uint32_t (*)(const uint16_t* base, int32_t rows, int32_t cols, int32_t stride);
using CountNonZero32fFn = uint32_t (*)(const float* base, int32_t rows, int32_t cols, int32_t stride);
using MaskedSum8Fn = void (*)(const uint8_t* src, const uint8_t* mask, int32_t rows, int32_t cols, int32_t srcStride,
                              int32_t maskStride, int32_t* count, uint32_t* sum);
using MaskedSum16Fn = void (*)(const uint16_t* src, const uint16_t* mask, int32_t rows, int32_t cols, int32_t srcStride,
                               int32_t maskStride, int32_t* count, uint32_t* sum);
using MaskedSum32fFn = void (*)(const float* src, const float* mask, int32_t rows, int32_t cols, int32_t srcStride,
                                int32_t maskStride, int32_t* count, float* sum);

// Points are (v, h): row, column. 8-bit and 16-bit ramps hold colours with 8 fraction bits.
using Gradient8Fn = void (*)(uint8_t* dst, int32_t p0v, int32_t p0h, int32_t p1v, int32_t p1h, int32_t rows,
                             int32_t cols, int32_t stride, const uint16_t* ramp, uint8_t dither);
using Gradient16Fn = void (*)(uint16_t* dst, int32_t p0v, int32_t p0h, int32_t p1v, int32_t p1h, int32_t rows,
                              int32_t cols, int32_t stride, const uint16_t* ramp, uint8_t dither);
using Gradient32fFn = void (*)(float* dst, int32_t p0v, int32_t p0h, int32_t p1v, int32_t p1h, int32_t rows,
                               int32_t cols, int32_t stride, const float* ramp, uint8_t dither);

// Inverts a run of any length in place; the routine's own count is 32-bit, so a longer run
// goes through it in pieces.
void InvertBytesInPlace(uint8_t* data, uint64_t count);

// Passes its values unchanged to memo slot 110; blend routines use it.
void CallMemoProc110(float* dst, int32_t rows, int32_t cols, int32_t stride, int32_t step, float value);

// Typed slots of the routines that are called through the table.
inline constexpr TypedSlot<CopyBytesFn> kCopyBytesSlot{kMemo, kCopyBytes};
inline constexpr TypedSlot<CopyRect8Fn> kCopyRect8Slot{kMemo, kCopyRect8};
inline constexpr TypedSlot<CopyRectStep8Fn> kCopyRectStep8Slot{kMemo, kCopyRectStep8};
inline constexpr TypedSlot<CopyRectStep16Fn> kCopyRectStep16Slot{kMemo, kCopyRectStep16};
inline constexpr TypedSlot<CopyRectStep32fFn> kCopyRectStep32fSlot{kMemo, kCopyRectStep32f};
inline constexpr TypedSlot<CopyInvertBytesFn> kCopyInvertBytesSlot{kMemo, kCopyInvertBytes};
inline constexpr TypedSlot<CopyInvertRect8Fn> kCopyInvertRect8Slot{kMemo, kCopyInvertRect8};
inline constexpr TypedSlot<CopyBitsFn> kCopyBitsSlot{kMemo, kCopyBits};
inline constexpr TypedSlot<FillBytesFn> kFillBytesSlot{kMemo, kFillBytes};
inline constexpr TypedSlot<FillRect8Fn> kFillRect8Slot{kMemo, kFillRect8};
inline constexpr TypedSlot<FillRectStep8Fn> kFillRectStep8Slot{kMemo, kFillRectStep8};
inline constexpr TypedSlot<FillRectStep16Fn> kFillRectStep16Slot{kMemo, kFillRectStep16};
inline constexpr TypedSlot<FillRectStep32fFn> kFillRectStep32fSlot{kMemo, kFillRectStep32f};
inline constexpr TypedSlot<Fill16Fn> kFill16Slot{kMemo, kFill16};
inline constexpr TypedSlot<Fill32Fn> kFill32Slot{kMemo, kFill32};
inline constexpr TypedSlot<FillRect16Fn> kFillRect16Slot{kMemo, kFillRect16};
inline constexpr TypedSlot<FillRect32Fn> kFillRect32Slot{kMemo, kFillRect32};
inline constexpr TypedSlot<ExpandBits8Fn> kExpandBits8Slot{kMemo, kExpandBits8};
inline constexpr TypedSlot<ThresholdToBits8Fn> kThresholdToBits8Slot{kMemo, kThresholdToBits8};
inline constexpr TypedSlot<StretchFn> kStretch8Slot{kMemo, kStretch8};
inline constexpr TypedSlot<FindBounds8Fn> kFindBounds8Slot{kMemo, kFindBounds8};
inline constexpr TypedSlot<SumRect8Fn> kSumRect8Slot{kMemo, kSumRect8};
inline constexpr TypedSlot<MaskBoundsFn> kMaskBounds8Slot{kMemo, kMaskBounds8};
inline constexpr TypedSlot<MaskBoundsFn> kMaskBounds16Slot{kMemo, kMaskBounds16};
inline constexpr TypedSlot<MaskBoundsFn> kMaskBounds32fSlot{kMemo, kMaskBounds32f};
inline constexpr TypedSlot<IsFilledRect8Fn> kIsFilledRect8Slot{kMemo, kIsFilledRect8};
inline constexpr TypedSlot<IsFilledRect16Fn> kIsFilledRect16Slot{kMemo, kIsFilledRect16};
inline constexpr TypedSlot<IsFilledRect32fFn> kIsFilledRect32fSlot{kMemo, kIsFilledRect32f};
inline constexpr TypedSlot<Interleave3Fn<uint8_t>> kInterleave3To4_8Slot{kMemo, kInterleave3To4_8};
inline constexpr TypedSlot<Interleave4Fn<uint8_t>> kInterleave4_8Slot{kMemo, kInterleave4_8};
inline constexpr TypedSlot<Deinterleave4Fn<uint8_t>> kDeinterleave4_8Slot{kMemo, kDeinterleave4_8};
inline constexpr TypedSlot<HalveRectFn> kHalveRect8Slot{kMemo, kHalveRect8};

inline constexpr TypedSlot<ApplyCurve16Fn> kApplyCurve16Slot{kMemo, kApplyCurve16};
inline constexpr TypedSlot<ApplyCurve16Fn> kApplyCurve16FullSlot{kMemo, kApplyCurve16Full};
inline constexpr TypedSlot<ApplyCurve32fFn> kApplyCurve32fSlot{kMemo, kApplyCurve32f};
inline constexpr TypedSlot<BitsToGrayFn> kBitsToGray4x16Slot{kMemo, kBitsToGray4x16};
inline constexpr TypedSlot<BitsToGrayFn> kBitsToGray4x32fSlot{kMemo, kBitsToGray4x32f};
inline constexpr TypedSlot<BitsToGrayFn> kBitsToGray4x8Slot{kMemo, kBitsToGray4x8};
inline constexpr TypedSlot<CountNonZero16Fn> kCountNonZero16Slot{kMemo, kCountNonZero16};
inline constexpr TypedSlot<CountNonZero32fFn> kCountNonZero32fSlot{kMemo, kCountNonZero32f};
inline constexpr TypedSlot<CountNonZero8Fn> kCountNonZero8Slot{kMemo, kCountNonZero8};
inline constexpr TypedSlot<EqualRect8Fn> kEqualRect8Slot{kMemo, kEqualRect8};
inline constexpr TypedSlot<ExpandBits16Fn> kExpandBits16Slot{kMemo, kExpandBits16};
inline constexpr TypedSlot<ExpandBits32fFn> kExpandBits32fSlot{kMemo, kExpandBits32f};
inline constexpr TypedSlot<ExpandBitsSet8Fn> kExpandBitsSet8Slot{kMemo, kExpandBitsSet8};
inline constexpr TypedSlot<Fill32Fn> kFill32BSlot{kMemo, kFill32B};
inline constexpr TypedSlot<Fill64Fn> kFill64Slot{kMemo, kFill64};
inline constexpr TypedSlot<FillPixels32Fn> kFillPixels32Slot{kMemo, kFillPixels32};
inline constexpr TypedSlot<FindBoundsMask8Fn> kFindBoundsMask8Slot{kMemo, kFindBoundsMask8};
inline constexpr TypedSlot<FindBitFn> kFindClearBitSlot{kMemo, kFindClearBit};
inline constexpr TypedSlot<FindBitFn> kFindSetBitSlot{kMemo, kFindSetBit};
inline constexpr TypedSlot<HalveRectFn> kHalveRect8To16Slot{kMemo, kHalveRect8To16};
inline constexpr TypedSlot<HalveRectFn> kHalveRect8To32fSlot{kMemo, kHalveRect8To32f};
inline constexpr TypedSlot<HalveRectMaskedFn> kHalveRectMasked16To8Slot{kMemo, kHalveRectMasked16To8};
inline constexpr TypedSlot<InvertBitsFn> kInvertBitsSlot{kMemo, kInvertBits};
inline constexpr TypedSlot<InvertRect16Fn> kInvertRect16Slot{kMemo, kInvertRect16};
inline constexpr TypedSlot<InvertRect32fFn> kInvertRect32fSlot{kMemo, kInvertRect32f};
inline constexpr TypedSlot<IsFilledBytesFn> kIsFilledBytesSlot{kMemo, kIsFilledBytes};
inline constexpr TypedSlot<Gradient16Fn> kLinearGradient16Slot{kMemo, kLinearGradient16};
inline constexpr TypedSlot<Gradient8Fn> kLinearGradient8Slot{kMemo, kLinearGradient8};
inline constexpr TypedSlot<MapBytesFn> kMapBytesSlot{kMemo, kMapBytes};
inline constexpr TypedSlot<MapColorOf4Fn> kMapColorOf4Slot{kMemo, kMapColorOf4};
inline constexpr TypedSlot<MaskedSum16Fn> kMaskedSum16Slot{kMemo, kMaskedSum16};
inline constexpr TypedSlot<MaskedSum32fFn> kMaskedSum32fSlot{kMemo, kMaskedSum32f};
inline constexpr TypedSlot<MaskedSum8Fn> kMaskedSum8Slot{kMemo, kMaskedSum8};
inline constexpr TypedSlot<MirrorBitsFn> kMirrorBitsSlot{kMemo, kMirrorBits};
inline constexpr TypedSlot<OrFill32Fn> kOrFill32Slot{kMemo, kOrFill32};
inline constexpr TypedSlot<ReduceAlphaFn> kReduceAlpha3To16Slot{kMemo, kReduceAlpha3To16};
inline constexpr TypedSlot<ReduceAlphaFn> kReduceAlpha3To8Slot{kMemo, kReduceAlpha3To8};
inline constexpr TypedSlot<ReduceBlockFn> kReduceBlock8Slot{kMemo, kReduceBlock8};
inline constexpr TypedSlot<ReduceBlockFn> kReduceBlock8To16Slot{kMemo, kReduceBlock8To16};
inline constexpr TypedSlot<ReduceBlockFn> kReduceBlock8To32fSlot{kMemo, kReduceBlock8To32f};
inline constexpr TypedSlot<ReduceBlockWeightedFn> kReduceBlockWeighted8Slot{kMemo, kReduceBlockWeighted8};
inline constexpr TypedSlot<ReduceBlockWeightedFn> kReduceBlockWeighted8To16Slot{kMemo, kReduceBlockWeighted8To16};
inline constexpr TypedSlot<ReduceBlockWeightedFn> kReduceBlockWeighted8To32fSlot{kMemo, kReduceBlockWeighted8To32f};
inline constexpr TypedSlot<SwapBytesFn> kReverseToOpaque32Slot{kMemo, kReverseToOpaque32};
inline constexpr TypedSlot<StretchFn> kStretch16To8Slot{kMemo, kStretch16To8};
inline constexpr TypedSlot<StretchFn> kStretch32fTo16Slot{kMemo, kStretch32fTo16};
inline constexpr TypedSlot<StretchFn> kStretch32fTo8Slot{kMemo, kStretch32fTo8};
inline constexpr TypedSlot<Stretch3To4_8Fn> kStretch3To4_8Slot{kMemo, kStretch3To4_8};
inline constexpr TypedSlot<Stretch4To4_8Fn> kStretch4To4_8Slot{kMemo, kStretch4To4_8};
inline constexpr TypedSlot<StretchBitsFn> kStretchBitsSlot{kMemo, kStretchBits};
inline constexpr TypedSlot<StretchBitsTo64Fn> kStretchBitsTo64Slot{kMemo, kStretchBitsTo64};
inline constexpr TypedSlot<StretchBitsTo8Fn> kStretchBitsTo8Slot{kMemo, kStretchBitsTo8};
inline constexpr TypedSlot<StretchRangeToBitsFn> kStretchRangeToBitsSlot{kMemo, kStretchRangeToBits};
inline constexpr TypedSlot<SumClearBitsFn> kSumClearBitsSlot{kMemo, kSumClearBits};
inline constexpr TypedSlot<SumMappedRect8Fn> kSumMappedRect8Slot{kMemo, kSumMappedRect8};
inline constexpr TypedSlot<SumRect16Fn> kSumRect16Slot{kMemo, kSumRect16};
inline constexpr TypedSlot<SumRect32fFn> kSumRect32fSlot{kMemo, kSumRect32f};
inline constexpr TypedSlot<SumRectStep8Fn> kSumRectStep8Slot{kMemo, kSumRectStep8};
inline constexpr TypedSlot<SwapBytesFn> kSwapBytes24Slot{kMemo, kSwapBytes24};
inline constexpr TypedSlot<TestAndClearBitFn> kTestAndClearBitSlot{kMemo, kTestAndClearBit};
inline constexpr TypedSlot<ThresholdToBits16Fn> kThresholdToBits16Slot{kMemo, kThresholdToBits16};
inline constexpr TypedSlot<TileBitsFn> kTileBitsSlot{kMemo, kTileBits};
inline constexpr TypedSlot<TileRect8Fn> kTileRect8Slot{kMemo, kTileRect8};
inline constexpr TypedSlot<TransposeBitsFn> kTransposeBitsSlot{kMemo, kTransposeBits};
inline constexpr TypedSlot<UniformValueBytesFn> kUniformValueBytesSlot{kMemo, kUniformValueBytes};
inline constexpr TypedSlot<UniformValueRect16Fn> kUniformValueRect16Slot{kMemo, kUniformValueRect16};
inline constexpr TypedSlot<UniformValueRect32fFn> kUniformValueRect32fSlot{kMemo, kUniformValueRect32f};
inline constexpr TypedSlot<UniformValueRect8Fn> kUniformValueRect8Slot{kMemo, kUniformValueRect8};
inline constexpr TypedSlot<MapRect8Fn> kMapRect8Slot{kMemo, kMapRect8};
inline constexpr TypedSlot<MapRect8Fn> kMapRect8BSlot{kMemo, kMapRect8B};
inline constexpr TypedSlot<FillRect32Fn> kFillRect32BSlot{kMemo, kFillRect32B};
inline constexpr TypedSlot<ClearBitsFn> kClearBitsSlot{kMemo, kClearBits};
inline constexpr TypedSlot<FlipBitsVerticalFn> kFlipBitsVerticalSlot{kMemo, kFlipBitsVertical};
inline constexpr TypedSlot<Gradient8Fn> kRadialGradient8Slot{kMemo, kRadialGradient8};
inline constexpr TypedSlot<Gradient8Fn> kReflectedGradient8Slot{kMemo, kReflectedGradient8};
inline constexpr TypedSlot<Gradient8Fn> kAngleGradient8Slot{kMemo, kAngleGradient8};
inline constexpr TypedSlot<Gradient8Fn> kDiamondGradient8Slot{kMemo, kDiamondGradient8};
inline constexpr TypedSlot<Gradient16Fn> kRadialGradient16Slot{kMemo, kRadialGradient16};
inline constexpr TypedSlot<Gradient16Fn> kReflectedGradient16Slot{kMemo, kReflectedGradient16};
inline constexpr TypedSlot<Gradient16Fn> kAngleGradient16Slot{kMemo, kAngleGradient16};
inline constexpr TypedSlot<Gradient16Fn> kDiamondGradient16Slot{kMemo, kDiamondGradient16};
inline constexpr TypedSlot<Gradient32fFn> kLinearGradient32fSlot{kMemo, kLinearGradient32f};
inline constexpr TypedSlot<Gradient32fFn> kRadialGradient32fSlot{kMemo, kRadialGradient32f};
inline constexpr TypedSlot<Gradient32fFn> kReflectedGradient32fSlot{kMemo, kReflectedGradient32f};
inline constexpr TypedSlot<Gradient32fFn> kAngleGradient32fSlot{kMemo, kAngleGradient32f};
inline constexpr TypedSlot<Gradient32fFn> kDiamondGradient32fSlot{kMemo, kDiamondGradient32f};
inline constexpr TypedSlot<HalveRectMaskedFn> kHalveRectMasked8Slot{kMemo, kHalveRectMasked8};
inline constexpr TypedSlot<HalveRectFn> kHalveRect16To8Slot{kMemo, kHalveRect16To8};
inline constexpr TypedSlot<TileRect16Fn> kTileRect16Slot{kMemo, kTileRect16};
inline constexpr TypedSlot<HalveRectFn> kHalveRect16Slot{kMemo, kHalveRect16};
inline constexpr TypedSlot<HalveRectFn> kHalveRect32fSlot{kMemo, kHalveRect32f};
inline constexpr TypedSlot<TileRect32fFn> kTileRect32fSlot{kMemo, kTileRect32f};
inline constexpr TypedSlot<Deinterleave3Fn<uint8_t>> kDeinterleave4To3_8Slot{kMemo, kDeinterleave4To3_8};
inline constexpr TypedSlot<SwapBytesFn> kSwapBytes16Slot{kMemo, kSwapBytes16};
inline constexpr TypedSlot<SwapBytesFn> kSwapBytes32Slot{kMemo, kSwapBytes32};
inline constexpr TypedSlot<Interleave3Fn<uint16_t>> kInterleave3To4_16Slot{kMemo, kInterleave3To4_16};
inline constexpr TypedSlot<Deinterleave3Fn<uint16_t>> kDeinterleave4To3_16Slot{kMemo, kDeinterleave4To3_16};
inline constexpr TypedSlot<Interleave4Fn<uint16_t>> kInterleave4_16Slot{kMemo, kInterleave4_16};
inline constexpr TypedSlot<Deinterleave4Fn<uint16_t>> kDeinterleave4_16Slot{kMemo, kDeinterleave4_16};
inline constexpr TypedSlot<SwapBytesFn> kSwapBytes64Slot{kMemo, kSwapBytes64};
inline constexpr TypedSlot<Interleave3Fn<float>> kInterleave3To4_32fSlot{kMemo, kInterleave3To4_32f};
inline constexpr TypedSlot<Deinterleave3Fn<float>> kDeinterleave4To3_32fSlot{kMemo, kDeinterleave4To3_32f};
inline constexpr TypedSlot<Deinterleave4Fn<float>> kDeinterleave4_32fSlot{kMemo, kDeinterleave4_32f};
inline constexpr TypedSlot<PixelRect32Fn> kReverseToOpaqueRect32Slot{kMemo, kReverseToOpaqueRect32};
inline constexpr TypedSlot<PixelRect32Fn> kSetOpaqueRect32Slot{kMemo, kSetOpaqueRect32};
inline constexpr TypedSlot<ReduceAlphaFn> kReduceAlpha4To8Slot{kMemo, kReduceAlpha4To8};
inline constexpr TypedSlot<ReduceAlphaFn> kReduceAlpha4To16Slot{kMemo, kReduceAlpha4To16};
inline constexpr TypedSlot<ReduceAlphaFn> kReduceAlpha3To32fSlot{kMemo, kReduceAlpha3To32f};
inline constexpr TypedSlot<ReduceAlphaFn> kReduceAlpha4To32fSlot{kMemo, kReduceAlpha4To32f};
inline constexpr TypedSlot<FindBounds16Fn> kFindBounds16Slot{kMemo, kFindBounds16};
inline constexpr TypedSlot<FindBounds32fFn> kFindBounds32fSlot{kMemo, kFindBounds32f};
inline constexpr TypedSlot<StretchFn> kStretch32Slot{kMemo, kStretch32};
inline constexpr TypedSlot<StretchFn> kStretch64Slot{kMemo, kStretch64};
inline constexpr TypedSlot<StretchFn> kStretch16Slot{kMemo, kStretch16};
inline constexpr TypedSlot<StretchFn> kStretch32fSlot{kMemo, kStretch32f};

}  // namespace pixelprocs::memo
