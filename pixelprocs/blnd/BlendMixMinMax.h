#pragma once

// Slots and routine types of the mix by an inverse mask in 16 bits and floats,
// the soft minimum, and the maximum with ratios.

#include "pixelprocs/Registry.h"

#include <cstdint>

namespace pixelprocs::blnd {

enum MixMinMaxSlot : int {
    kMixByInverseMask16 = 114,
    kSoftMinimum8 = 115,
    kMaxWithRatios8 = 127,
    kSoftMinimum16 = 223,
    kMaxWithRatios16 = 224,
    kMixByInverseMask32f = 271,
    kMaxWithRatios32f = 307,
};

// src, dst, 8-bit mask, rows, cols, byte strides.
template <class T>
using MixByInverseMaskFn = void (*)(const T* src, T* dst, const uint8_t* mask, int32_t rows, int32_t cols,
                                    int32_t srcStride, int32_t dstStride, int32_t maskStride);
// a, b, dst, rows, cols, byte strides.
template <class T>
using SoftMinimumFn = void (*)(const T* a, const T* b, T* dst, int32_t rows, int32_t cols, int32_t aStride,
                               int32_t bStride, int32_t dstStride);
// a (in and out), b, ratio planes (one stride), rows, cols, strides, flags.
template <class T>
using MaxWithRatiosFn = void (*)(T* a, const T* b, T* ratioA, T* ratioB, int32_t rows, int32_t cols, int32_t aStride,
                                 int32_t bStride, int32_t ratioStride, int32_t* flagA, int32_t* flagB);

// Typed slots of the routines reached by number alone: plug-ins and the tests call them through
// these, and the set file fills them through the same descriptors.
inline constexpr TypedSlot<MaxWithRatiosFn<uint16_t>> kMaxWithRatios16Slot{kBlnd, kMaxWithRatios16};
inline constexpr TypedSlot<MaxWithRatiosFn<uint8_t>> kMaxWithRatios8Slot{kBlnd, kMaxWithRatios8};
inline constexpr TypedSlot<MixByInverseMaskFn<uint16_t>> kMixByInverseMask16Slot{kBlnd, kMixByInverseMask16};
inline constexpr TypedSlot<SoftMinimumFn<uint8_t>> kSoftMinimum8Slot{kBlnd, kSoftMinimum8};
inline constexpr TypedSlot<SoftMinimumFn<uint16_t>> kSoftMinimum16Slot{kBlnd, kSoftMinimum16};
inline constexpr TypedSlot<MixByInverseMaskFn<float>> kMixByInverseMask32fSlot{kBlnd, kMixByInverseMask32f};
inline constexpr TypedSlot<MaxWithRatiosFn<float>> kMaxWithRatios32fSlot{kBlnd, kMaxWithRatios32f};

}  // namespace pixelprocs::blnd
