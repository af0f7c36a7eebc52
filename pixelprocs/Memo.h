#pragma once

// Slots and routine types of the memo set's copies, fills, inversions and lookups.
// Strides are signed byte distances unless a type says samples.

#include <cstdint>

namespace pixelprocs::memo {

enum Slot : int {
    kCopyBytes = 0,
    kCopyRect8 = 1,
    kFillBytes = 3,
    kFillRect8 = 4,
    kFillPixels32 = 5,
    kCopyInvertBytes = 7,
    kCopyInvertRect8 = 8,
    kFillRectStep8 = 10,
    kCopyRectStep8 = 11,
    kMapBytes = 15,
    kMapRect8 = 16,
    kApplyCurve16Full = 47,
    kMapRect8B = 61,
    kApplyCurve16 = 62,
    kInvertRect16 = 64,
    kFill16 = 65,
    kFillRect16 = 66,
    kCopyRectStep16 = 67,
    kFillRectStep16 = 68,
    kFill64 = 75,
    kOrFill32 = 77,
    kMapColorOf4 = 105,
    kFillRect32 = 108,
    kCopyRectStep32f = 109,
    kFillRectStep32f = 110,
    kFill32 = 111,
    kInvertRect32f = 124,
    kFill32B = 136,
    kFillRect32B = 137,
    kApplyCurve32f = 143,
};

using CopyBytesFn = void (*)(const void* src, void* dst, int32_t count);
using CopyRect8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                             int32_t dstStride);
using FillBytesFn = void (*)(void* dst, int32_t count, uint8_t value);
using FillRect8Fn = void (*)(uint8_t* dst, int32_t rows, int32_t cols, int32_t stride, uint8_t value);
using FillPixels32Fn = void (*)(void* dst, int32_t count, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
using CopyInvertBytesFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t count);
using CopyInvertRect8Fn = CopyRect8Fn;
using FillRectStep8Fn = void (*)(uint8_t* dst, int32_t rows, int32_t cols, int32_t stride, int32_t step,
                                 uint8_t value);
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
using CopyRectStep16Fn = void (*)(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t cols,
                                  int32_t srcStride, int32_t dstStride, int32_t srcStep, int32_t dstStep);
using FillRectStep16Fn = void (*)(uint16_t* dst, int32_t rows, int32_t cols, int32_t stride, int32_t step,
                                  uint16_t value);
using Fill64Fn = void (*)(uint32_t* dst, int32_t count, const uint32_t* pattern);
using Fill32Fn = void (*)(uint32_t* dst, int32_t count, uint32_t value);
using OrFill32Fn = Fill32Fn;
using MapColorOf4Fn = void (*)(uint8_t* base, int32_t rows, int32_t cols, const uint8_t* table, int32_t stride);
using FillRect32Fn = void (*)(uint32_t* dst, int32_t rows, int32_t cols, int32_t stride, uint32_t value);
using CopyRectStep32fFn = void (*)(const float* src, float* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                   int32_t dstStride, int32_t srcStep, int32_t dstStep);
using FillRectStep32fFn = void (*)(float* dst, int32_t rows, int32_t cols, int32_t stride, int32_t step,
                                   float value);
using InvertRect32fFn = void (*)(const float* src, float* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                 int32_t dstStride);
using ApplyCurve32fFn = void (*)(const float* src, float* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                 int32_t dstStride, const uint16_t* table);

// Passes its values unchanged to memo slot 110; blend routines use it.
void CallMemoProc110(float* dst, int32_t rows, int32_t cols, int32_t stride, int32_t step, float value);

} // namespace pixelprocs::memo
