#pragma once

// Slots and routine types of the blnd alpha-and-mask arithmetic family: mixing
// by an alpha and recording the source's share, mixing by an inverse mask,
// uniting alphas behind, combining masks, multiplying by a stepped mask and
// filling where a mask is zero.

#include "pixelprocs/Registry.h"

#include <cstdint>

namespace pixelprocs::blnd {

enum AlphaMaskSlot : int {
    kMixAndRecordShare8 = 72,
    kMixByInverseMask8 = 73,
    kFillWhiteWhereMaskZero8 = 95,
    kUniteAlphaBehind8 = 96,
    kCombineMasks8 = 97,
    kMultiplyByMaskStepped8 = 102,
    kFillWhereMaskZero8 = 106,
    kCombineMasks16 = 195,
    kMixAndRecordShare16 = 197,
    kUniteAlphaBehind16 = 198,
    kFillWhereMaskZero16 = 222,
    kCombineMasks32f = 279,
    kUniteAlphaBehind32f = 284,
    kMixAndRecordShare32f = 286,
    kFillWhereMaskZero32f = 308,
};

// src, dst (in/out), alpha (in/out), rows, cols, byte strides.
template <class T>
using MixAndRecordShareFn = void (*)(const T* src, T* dst, T* alpha, int32_t rows, int32_t cols, int32_t srcStride,
                                     int32_t dstStride, int32_t alphaStride);
using MixByInverseMask8Fn = void (*)(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols,
                                     int32_t srcStride, int32_t dstStride, int32_t maskStride);
// new alpha (in/out), old alpha (in/out), rows, cols, byte strides.
template <class T>
using UniteAlphaBehindFn = void (*)(T* newAlpha, T* oldAlpha, int32_t rows, int32_t cols, int32_t newStride,
                                    int32_t oldStride);
// a, b, dst, rows, cols, byte strides, invert a, invert b, invert result.
template <class T>
using CombineMasksFn = void (*)(const T* a, const T* b, T* dst, int32_t rows, int32_t cols, int32_t aStride,
                                int32_t bStride, int32_t dstStride, uint8_t invertA, uint8_t invertB,
                                uint8_t invertResult);
using MultiplyByMaskStepped8Fn = void (*)(const uint8_t* mask, uint8_t* dst, int32_t rows, int32_t cols,
                                          int32_t maskStride, int32_t dstStride, int32_t maskStep, int32_t dstStep,
                                          uint8_t invert);
using FillWhiteWhereMaskZero8Fn = void (*)(const uint8_t* mask, uint8_t* dst, int32_t rows, int32_t cols,
                                           int32_t maskStride, int32_t dstStride);
template <class T>
using FillWhereMaskZeroFn = void (*)(const T* mask, T* dst, int32_t rows, int32_t cols, int32_t maskStride,
                                     int32_t dstStride, T value);

// Typed slots of the routines reached by number alone: plug-ins and the tests call them through
// these, and the set file fills them through the same descriptors.
inline constexpr TypedSlot<CombineMasksFn<float>> kCombineMasks32fSlot{kBlnd, kCombineMasks32f};
inline constexpr TypedSlot<CombineMasksFn<uint8_t>> kCombineMasks8Slot{kBlnd, kCombineMasks8};
inline constexpr TypedSlot<FillWhereMaskZeroFn<float>> kFillWhereMaskZero32fSlot{kBlnd, kFillWhereMaskZero32f};
inline constexpr TypedSlot<FillWhiteWhereMaskZero8Fn> kFillWhiteWhereMaskZero8Slot{kBlnd, kFillWhiteWhereMaskZero8};
inline constexpr TypedSlot<MixAndRecordShareFn<uint16_t>> kMixAndRecordShare16Slot{kBlnd, kMixAndRecordShare16};
inline constexpr TypedSlot<MixAndRecordShareFn<uint8_t>> kMixAndRecordShare8Slot{kBlnd, kMixAndRecordShare8};
inline constexpr TypedSlot<MixByInverseMask8Fn> kMixByInverseMask8Slot{kBlnd, kMixByInverseMask8};
inline constexpr TypedSlot<MultiplyByMaskStepped8Fn> kMultiplyByMaskStepped8Slot{kBlnd, kMultiplyByMaskStepped8};
inline constexpr TypedSlot<UniteAlphaBehindFn<uint8_t>> kUniteAlphaBehind8Slot{kBlnd, kUniteAlphaBehind8};
inline constexpr TypedSlot<FillWhereMaskZeroFn<uint8_t>> kFillWhereMaskZero8Slot{kBlnd, kFillWhereMaskZero8};
inline constexpr TypedSlot<CombineMasksFn<uint16_t>> kCombineMasks16Slot{kBlnd, kCombineMasks16};
inline constexpr TypedSlot<UniteAlphaBehindFn<uint16_t>> kUniteAlphaBehind16Slot{kBlnd, kUniteAlphaBehind16};
inline constexpr TypedSlot<FillWhereMaskZeroFn<uint16_t>> kFillWhereMaskZero16Slot{kBlnd, kFillWhereMaskZero16};
inline constexpr TypedSlot<UniteAlphaBehindFn<float>> kUniteAlphaBehind32fSlot{kBlnd, kUniteAlphaBehind32f};
inline constexpr TypedSlot<MixAndRecordShareFn<float>> kMixAndRecordShare32fSlot{kBlnd, kMixAndRecordShare32f};

}  // namespace pixelprocs::blnd
