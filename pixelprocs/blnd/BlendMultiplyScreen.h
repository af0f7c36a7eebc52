#pragma once

// Slots and routine types of the blnd multiply, screen, darken and lighten
// family, with the threshold-masked bit-plane forms.

#include "pixelprocs/Registry.h"

#include <cstdint>

namespace pixelprocs::blnd {

enum MultiplyScreenSlot : int {
    kCopyBitsWhereMask1 = 6,
    kDarkenByMask8 = 7,
    kDarkenByConstant8 = 8,
    kSetBitsWhereMask1 = 9,
    kLightenByMask8 = 10,
    kLightenByConstant8 = 11,
    kClearBitsWhereMask1 = 12,
    kMultiplyByMask8 = 22,
    kMultiplyByConstant8 = 23,
    kMultiply8 = 24,
    kScreenByMask8 = 25,
    kScreenByConstant8 = 26,
    kScreen8 = 27,
    kLighten8 = 28,
    kDarken8 = 29,
    kMultiplyByOpacity8 = 56,
    kScreenByOpacity8 = 57,
    kMultiply16 = 194,
    kDarken16 = 196,
    kLighten16 = 245,
    kMultiplyByOpacity16 = 256,
    kScreenByOpacity16 = 257,
    kScreen16 = 258,
    kMultiplyByMask16 = 259,
    kScreenByMask16 = 260,
    kMultiply32f = 285,
    kDarken32f = 289,
    kLighten32f = 290,
};

// src, dst, mask, rows, cols, src, dst and mask byte strides.
template <class T>
using SeparableMaskFn = void (*)(const T* src, T* dst, const T* mask, int32_t rows, int32_t cols, int32_t srcStride,
                                 int32_t dstStride, int32_t maskStride);
// value, dst, mask, rows, cols, dst and mask byte strides (V: int16_t for
// darken and lighten, uint8_t for multiply and screen).
template <class V>
using SeparableConstant8Fn = void (*)(V value, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols,
                                      int32_t dstStride, int32_t maskStride);
// src, dst, rows, cols, src and dst byte strides.
template <class T>
using SeparablePlainFn = void (*)(const T* src, T* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                  int32_t dstStride);
// As the plain form with an 8-bit opacity last.
template <class T>
using SeparableOpacityFn = void (*)(const T* src, T* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                    int32_t dstStride, uint8_t opacity);
// src bits, dst bits, 8-bit threshold mask, rows, cols, bit offsets, byte strides.
using BitsWhereMask1Fn = void (*)(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols,
                                  int32_t srcBitOffset, int32_t dstBitOffset, int32_t srcStride, int32_t dstStride,
                                  int32_t maskStride);

// Typed slots of the routines that are called through the table.
inline constexpr TypedSlot<SeparableMaskFn<uint8_t>> kMultiplyByMask8Slot{kBlnd, kMultiplyByMask8};
inline constexpr TypedSlot<SeparableMaskFn<uint8_t>> kScreenByMask8Slot{kBlnd, kScreenByMask8};
inline constexpr TypedSlot<SeparableMaskFn<uint16_t>> kMultiplyByMask16Slot{kBlnd, kMultiplyByMask16};
inline constexpr TypedSlot<SeparableMaskFn<uint16_t>> kScreenByMask16Slot{kBlnd, kScreenByMask16};

inline constexpr TypedSlot<BitsWhereMask1Fn> kCopyBitsWhereMask1Slot{kBlnd, kCopyBitsWhereMask1};
inline constexpr TypedSlot<SeparablePlainFn<uint16_t>> kScreen16Slot{kBlnd, kScreen16};
inline constexpr TypedSlot<BitsWhereMask1Fn> kSetBitsWhereMask1Slot{kBlnd, kSetBitsWhereMask1};
inline constexpr TypedSlot<BitsWhereMask1Fn> kClearBitsWhereMask1Slot{kBlnd, kClearBitsWhereMask1};

}  // namespace pixelprocs::blnd
