#pragma once

// Slots and routine types of the blnd tone family: raising and lowering by an
// amount plane, saturating and desaturating by a mask, thresholds, a dither
// threshold, posterizing, scaling three samples of a pixel and a colour matrix.

#include "pixelprocs/Registry.h"

#include <cstdint>

namespace pixelprocs::blnd {

enum ToneSlot : int {
    kDitherThreshold8 = 32,
    kRaiseByRatio8 = 33,
    kLowerByRatio8 = 34,
    kRaiseByCurve8 = 35,
    kLowerByCurve8 = 36,
    kDesaturateByMask8 = 60,
    kSaturateByMask8 = 61,
    kSaturateByMask16 = 213,
    kDesaturateByMask16 = 214,
    kThreshold8 = 225,
    kThreshold16 = 226,
    kDitherThreshold16 = 234,
    kPosterize16 = 238,
    kScaleThreeSamples16 = 254,
    kThreshold32f = 280,
    kColorMatrix32f = 281,
    kDitherThreshold32f = 288,
};

// dst, amount, rows, cols, dst and amount byte strides.
using ToneByAmount8Fn = void (*)(uint8_t* dst, const uint8_t* amount, int32_t rows, int32_t cols, int32_t dstStride,
                                 int32_t amountStride);
// R, G, B (in place), mask, rows, cols, colour and mask byte strides.
template <class T>
using SaturationByMaskFn = void (*)(T* r, T* g, T* b, const T* mask, int32_t rows, int32_t cols, int32_t colorStride,
                                    int32_t maskStride);
// src, dst, rows, cols, byte strides, level, invert flag.
template <class T>
using ThresholdFn = void (*)(const T* src, T* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
                             T level, uint8_t invert);
// plane (in place), seed, column offset, rows, cols, byte stride.
template <class T>
using DitherThresholdFn = void (*)(T* plane, uint32_t seed, int32_t columnOffset, int32_t rows, int32_t cols,
                                   int32_t stride);
using Posterize16Fn = void (*)(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                               int32_t dstStride, uint16_t levels);
struct ThreeFactors16 {
    uint16_t factor1;
    uint16_t factor2;
    uint16_t factor3;
};
// Pixels of four samples; cols counts pixels.
using ScaleThreeSamples16Fn = void (*)(uint16_t* pixels, int32_t rows, int32_t cols, int32_t stride,
                                       ThreeFactors16 factors);
using ColorMatrix32fFn = void (*)(const float* s0, const float* s1, const float* s2, float* d0, float* d1, float* d2,
                                  int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
                                  const float* matrix);

// Typed slots of the routines reached by number alone: plug-ins and the tests call them through
// these, and the set file fills them through the same descriptors.
inline constexpr TypedSlot<ColorMatrix32fFn> kColorMatrix32fSlot{kBlnd, kColorMatrix32f};
inline constexpr TypedSlot<SaturationByMaskFn<uint8_t>> kDesaturateByMask8Slot{kBlnd, kDesaturateByMask8};
inline constexpr TypedSlot<DitherThresholdFn<float>> kDitherThreshold32fSlot{kBlnd, kDitherThreshold32f};
inline constexpr TypedSlot<DitherThresholdFn<uint8_t>> kDitherThreshold8Slot{kBlnd, kDitherThreshold8};
inline constexpr TypedSlot<Posterize16Fn> kPosterize16Slot{kBlnd, kPosterize16};
inline constexpr TypedSlot<SaturationByMaskFn<uint8_t>> kSaturateByMask8Slot{kBlnd, kSaturateByMask8};
inline constexpr TypedSlot<ScaleThreeSamples16Fn> kScaleThreeSamples16Slot{kBlnd, kScaleThreeSamples16};
inline constexpr TypedSlot<ThresholdFn<float>> kThreshold32fSlot{kBlnd, kThreshold32f};
inline constexpr TypedSlot<ThresholdFn<uint8_t>> kThreshold8Slot{kBlnd, kThreshold8};
inline constexpr TypedSlot<SaturationByMaskFn<uint16_t>> kSaturateByMask16Slot{kBlnd, kSaturateByMask16};
inline constexpr TypedSlot<SaturationByMaskFn<uint16_t>> kDesaturateByMask16Slot{kBlnd, kDesaturateByMask16};
inline constexpr TypedSlot<ThresholdFn<uint16_t>> kThreshold16Slot{kBlnd, kThreshold16};
inline constexpr TypedSlot<DitherThresholdFn<uint16_t>> kDitherThreshold16Slot{kBlnd, kDitherThreshold16};

}  // namespace pixelprocs::blnd
