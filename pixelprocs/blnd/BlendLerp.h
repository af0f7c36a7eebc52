#pragma once

// Slots and routine types of the blnd interpolation family: scaling a plane by
// a constant, moving a plane towards a source or a constant by a mask, mixing
// two planes by one weight, and copying or filling where a mask is set.

#include "pixelprocs/Registry.h"

#include <cstdint>

namespace pixelprocs::blnd {

enum LerpSlot : int {
    kScaleByConstant8 = 1,
    kLerpByMask8 = 2,
    kLerpToConstant8 = 3,
    kCopyWhereMask8 = 30,
    kFillWhereMask8 = 31,
    kMixByWeight8 = 40,
    kLerpByMaskAndOpacity8 = 55,
    kScaleByConstant16 = 193,
    kLerpByMask16 = 235,
    kLerpToConstant16 = 239,
    kLerpByMaskAndOpacity16 = 255,
    kScaleByConstant32f = 273,
    kLerpByMask32f = 316,
    kLerpToConstant32f = 332,
    kLerpToConstant16Mask8 = 333,
    kLerpToConstant32fMask8 = 334,
};

// plane, rows, cols, byte stride, factor.
using Scale8Fn = void (*)(uint8_t* plane, int32_t rows, int32_t cols, int32_t stride, uint8_t factor);
using Scale16Fn = void (*)(uint16_t* plane, int32_t rows, int32_t cols, int32_t stride, uint16_t factor);
using Scale32fFn = void (*)(float* plane, int32_t rows, int32_t cols, int32_t stride, float factor);

// src, dst, mask, rows, cols, then the three byte strides.
template <class T, class M>
using LerpByMaskFn = void (*)(const T* src, T* dst, const M* mask, int32_t rows, int32_t cols, int32_t srcStride,
                              int32_t dstStride, int32_t maskStride);
using LerpByMask8Fn = LerpByMaskFn<uint8_t, uint8_t>;
using LerpByMask16Fn = LerpByMaskFn<uint16_t, uint16_t>;
using LerpByMask32fFn = LerpByMaskFn<float, float>;
using CopyWhereMask8Fn = LerpByMask8Fn;

// value, dst, mask, rows, cols, dst and mask byte strides.
template <class V, class T, class M>
using LerpToConstantFn = void (*)(V value, T* dst, const M* mask, int32_t rows, int32_t cols, int32_t dstStride,
                                  int32_t maskStride);
using LerpToConstant8Fn = LerpToConstantFn<int16_t, uint8_t, uint8_t>;
using LerpToConstant16Fn = LerpToConstantFn<uint16_t, uint16_t, uint16_t>;
using LerpToConstant16Mask8Fn = LerpToConstantFn<uint16_t, uint16_t, uint8_t>;
using LerpToConstant32fFn = LerpToConstantFn<float, float, float>;
using LerpToConstant32fMask8Fn = LerpToConstantFn<float, float, uint8_t>;
using FillWhereMask8Fn = LerpToConstantFn<uint8_t, uint8_t, uint8_t>;

// As LerpByMaskFn with an 8-bit opacity last.
template <class T>
using LerpByMaskAndOpacityFn = void (*)(const T* src, T* dst, const T* mask, int32_t rows, int32_t cols,
                                        int32_t srcStride, int32_t dstStride, int32_t maskStride, uint8_t opacity);
using LerpByMaskAndOpacity8Fn = LerpByMaskAndOpacityFn<uint8_t>;
using LerpByMaskAndOpacity16Fn = LerpByMaskAndOpacityFn<uint16_t>;

using MixByWeight8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                int32_t dstStride, uint8_t weight);

// Typed slots of the routines that are called through the table.
inline constexpr TypedSlot<LerpToConstant8Fn> kLerpToConstant8Slot{kBlnd, kLerpToConstant8};

inline constexpr TypedSlot<LerpToConstant16Mask8Fn> kLerpToConstant16Mask8Slot{kBlnd, kLerpToConstant16Mask8};
inline constexpr TypedSlot<LerpToConstant32fMask8Fn> kLerpToConstant32fMask8Slot{kBlnd, kLerpToConstant32fMask8};

}  // namespace pixelprocs::blnd
