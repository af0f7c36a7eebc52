#pragma once

// Slots and routine types of the blnd arithmetic family: difference, exclusive
// or, add and subtract with a scale and an offset, linear boost, and the two
// operations on a destination scaled by an integer factor.

#include <cstdint>

namespace pixelprocs::blnd {

enum ArithmeticSlot : int {
    kDifference8 = 41,
    kAddScaled8 = 42,
    kSubtractScaled8 = 43,
    kExclusiveOr8 = 44,
    kLinearBoost8 = 139,
    kLinearBoost16 = 233,
    kSubtractScaled16 = 261,
    kLinearBoost32f = 315,
    kSplitScaledRange8 = 326,
    kSplitScaledRange16 = 327,
    kSplitScaledRange32f = 328,
    kScaleAndSubtract8 = 329,
    kScaleAndSubtract16 = 330,
    kScaleAndSubtract32f = 331,
};

// Difference, exclusive or and linear boost: src, dst, rows, cols, src and dst byte strides.
template <class T>
using ArithmeticPlainFn = void (*)(const T* src, T* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                   int32_t dstStride);
// As the plain form with a scale in thousandths and an offset in sample units.
template <class T>
using ScaledFn = void (*)(const T* src, T* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
                          int16_t scale, int16_t offset);
// Counts, strides and scale first, then the pointers.
template <class T>
using ScaledDestinationFn = void (*)(int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride, int32_t scale,
                                     const T* src, T* dst);

}  // namespace pixelprocs::blnd
