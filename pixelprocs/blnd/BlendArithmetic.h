#pragma once

// Slots and routine types of the blnd arithmetic family: difference, exclusive
// or, add and subtract with a scale and an offset, linear boost, and the two
// operations on a destination scaled by an integer factor.

#include "pixelprocs/Registry.h"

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

// Typed slots of the routines reached by number alone: plug-ins and the tests call them through
// these, and the set file fills them through the same descriptors.
inline constexpr TypedSlot<ScaledFn<uint8_t>> kAddScaled8Slot{kBlnd, kAddScaled8};
inline constexpr TypedSlot<ArithmeticPlainFn<uint16_t>> kLinearBoost16Slot{kBlnd, kLinearBoost16};
inline constexpr TypedSlot<ArithmeticPlainFn<float>> kLinearBoost32fSlot{kBlnd, kLinearBoost32f};
inline constexpr TypedSlot<ScaledDestinationFn<uint16_t>> kScaleAndSubtract16Slot{kBlnd, kScaleAndSubtract16};
inline constexpr TypedSlot<ScaledDestinationFn<float>> kScaleAndSubtract32fSlot{kBlnd, kScaleAndSubtract32f};
inline constexpr TypedSlot<ScaledDestinationFn<uint8_t>> kScaleAndSubtract8Slot{kBlnd, kScaleAndSubtract8};
inline constexpr TypedSlot<ScaledDestinationFn<uint16_t>> kSplitScaledRange16Slot{kBlnd, kSplitScaledRange16};
inline constexpr TypedSlot<ScaledDestinationFn<float>> kSplitScaledRange32fSlot{kBlnd, kSplitScaledRange32f};
inline constexpr TypedSlot<ScaledDestinationFn<uint8_t>> kSplitScaledRange8Slot{kBlnd, kSplitScaledRange8};
inline constexpr TypedSlot<ScaledFn<uint16_t>> kSubtractScaled16Slot{kBlnd, kSubtractScaled16};
inline constexpr TypedSlot<ScaledFn<uint8_t>> kSubtractScaled8Slot{kBlnd, kSubtractScaled8};
inline constexpr TypedSlot<ArithmeticPlainFn<uint8_t>> kExclusiveOr8Slot{kBlnd, kExclusiveOr8};
inline constexpr TypedSlot<ArithmeticPlainFn<uint8_t>> kLinearBoost8Slot{kBlnd, kLinearBoost8};

}  // namespace pixelprocs::blnd
