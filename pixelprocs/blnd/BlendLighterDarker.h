#pragma once

// Slots and routine types of the blnd lighter-colour and darker-colour family.
// The RGB forms take the argument lists of the hue, saturation, colour and
// luminosity family (BlendColorModes.h).

#include "pixelprocs/blnd/BlendColorModes.h"

#include <cstdint>

namespace pixelprocs::blnd {

enum LighterDarkerSlot : int {
    kLighterColorByMask8 = 335,
    kLighterColorByConstant8 = 336,
    kLighterColor8 = 337,
    kLighterColorByMask16 = 338,
    kLighterColorByConstant16 = 339,
    kLighterColor16 = 340,
    kLighterColorByMask32f = 341,
    kLighterColorByConstant32f = 342,
    kLighterColor32f = 343,
    kDarkerColorByMask8 = 344,
    kDarkerColorByConstant8 = 345,
    kDarkerColor8 = 346,
    kDarkerColorByMask16 = 347,
    kDarkerColorByConstant16 = 348,
    kDarkerColor16 = 349,
    kDarkerColorByMask32f = 350,
    kDarkerColorByConstant32f = 351,
    kDarkerColor32f = 352,
    kLighterColorAlphaByMask8 = 353,
    kLighterColorAlphaByMask16 = 354,
    kDarkerColorAlphaByMask8 = 355,
    kDarkerColorAlphaByMask16 = 356,
    kLighterFirstChannelByMask8 = 357,
    kLighterFirstChannelByMask16 = 358,
    kDarkerFirstChannelByMask8 = 359,
    kDarkerFirstChannelByMask16 = 360,
};

// src R, G, B, A, dst R, G, B, A, mask, rows, cols, src, dst and mask byte strides.
template <class T>
using ColorAlphaMaskFn = void (*)(const T* srcR, const T* srcG, const T* srcB, const T* srcA, T* dstR, T* dstG, T* dstB,
                                  T* dstA, const T* mask, int32_t rows, int32_t cols, int32_t srcStride,
                                  int32_t dstStride, int32_t maskStride);
// The first-channel forms: three planes each side, as ColorModeMaskFn.

// Typed slots of the routines reached by number alone: plug-ins and the tests call them through
// these, and the set file fills them through the same descriptors.
inline constexpr TypedSlot<ColorAlphaMaskFn<uint8_t>> kDarkerColorAlphaByMask8Slot{kBlnd, kDarkerColorAlphaByMask8};
inline constexpr TypedSlot<ColorModeMaskFn<uint8_t>> kDarkerColorByMask8Slot{kBlnd, kDarkerColorByMask8};
inline constexpr TypedSlot<ColorModePlainFn<uint8_t>> kLighterColor8Slot{kBlnd, kLighterColor8};
inline constexpr TypedSlot<ColorAlphaMaskFn<uint8_t>> kLighterColorAlphaByMask8Slot{kBlnd, kLighterColorAlphaByMask8};
inline constexpr TypedSlot<ColorModeMaskFn<uint8_t>> kLighterFirstChannelByMask8Slot{kBlnd,
                                                                                     kLighterFirstChannelByMask8};

}  // namespace pixelprocs::blnd
