/*
 * Gives the lighter and darker colour routines their numbers in the blnd set and ties each number
 * to a function type. A caller picks a typed slot, which carries the set, the number and the
 * argument list together, and the fill function in BlendLighterDarker.cpp puts a routine behind
 * the same slot. Argument lists come from the colour mode family except for the alpha forms, whose
 * fourth plane on each side needs a type of its own. Number, slot type and routine signature have
 * to change together.
 */
#pragma once

// Slots and routine types of the blnd lighter-colour and darker-colour family.
// The RGB forms take the argument lists of the hue, saturation, colour and
// luminosity family (BlendColorModes.h).

#include "pixelprocs/blnd/BlendColorModes.h"

#include <cstdint>

#include "pixelprocs/Registry.h"

namespace pixelprocs::blnd {

// The values are table positions that callers use, so they must not be renumbered. The RGB part is
// regular: 335, plus 9 for darker, plus 3 for each depth step, plus 0, 1 or 2 for mask, constant
// or plain. Darker by constant at 16 bits is 335 + 9 + 3 + 1 = 348.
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
    // From here on there are just mask forms at two depths, so the darker entry lies 2 above its
    // lighter one, as 355 does to 353.
    kLighterColorAlphaByMask8 = 353,
    kLighterColorAlphaByMask16 = 354,
    kDarkerColorAlphaByMask8 = 355,
    kDarkerColorAlphaByMask16 = 356,
    // Same layout as the alpha group: lighter at 8 and 16 bits, then darker.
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
// The plain type has neither a mask nor a mask stride; the routine behind it applies the full
// weight to each pixel.
inline constexpr TypedSlot<ColorModePlainFn<uint8_t>> kLighterColor8Slot{kBlnd, kLighterColor8};
inline constexpr TypedSlot<ColorAlphaMaskFn<uint8_t>> kLighterColorAlphaByMask8Slot{kBlnd, kLighterColorAlphaByMask8};
// Has the same function type as the RGB mask slot, since both take three planes a side. Just the
// number tells them apart, so a mixed-up number would compile and compare by the wrong key.
inline constexpr TypedSlot<ColorModeMaskFn<uint8_t>> kLighterFirstChannelByMask8Slot{kBlnd,
                                                                                     kLighterFirstChannelByMask8};
inline constexpr TypedSlot<ColorModeMaskFn<uint8_t>> kLighterColorByMask8Slot{kBlnd, kLighterColorByMask8};
// The constant type takes three colour values in place of the source planes and has no source
// stride.
inline constexpr TypedSlot<ColorModeConstantFn<uint8_t>> kLighterColorByConstant8Slot{kBlnd, kLighterColorByConstant8};
// At this depth mask samples are weights up to 32768.
inline constexpr TypedSlot<ColorModeMaskFn<uint16_t>> kLighterColorByMask16Slot{kBlnd, kLighterColorByMask16};
inline constexpr TypedSlot<ColorModeConstantFn<uint16_t>> kLighterColorByConstant16Slot{kBlnd,
                                                                                        kLighterColorByConstant16};
inline constexpr TypedSlot<ColorModePlainFn<uint16_t>> kLighterColor16Slot{kBlnd, kLighterColor16};
// Float masks are weights with 1.0 as full.
inline constexpr TypedSlot<ColorModeMaskFn<float>> kLighterColorByMask32fSlot{kBlnd, kLighterColorByMask32f};
inline constexpr TypedSlot<ColorModeConstantFn<float>> kLighterColorByConstant32fSlot{kBlnd,
                                                                                      kLighterColorByConstant32f};
inline constexpr TypedSlot<ColorModePlainFn<float>> kLighterColor32fSlot{kBlnd, kLighterColor32f};
inline constexpr TypedSlot<ColorModeConstantFn<uint8_t>> kDarkerColorByConstant8Slot{kBlnd, kDarkerColorByConstant8};
inline constexpr TypedSlot<ColorModePlainFn<uint8_t>> kDarkerColor8Slot{kBlnd, kDarkerColor8};
inline constexpr TypedSlot<ColorModeMaskFn<uint16_t>> kDarkerColorByMask16Slot{kBlnd, kDarkerColorByMask16};
inline constexpr TypedSlot<ColorModeConstantFn<uint16_t>> kDarkerColorByConstant16Slot{kBlnd, kDarkerColorByConstant16};
inline constexpr TypedSlot<ColorModePlainFn<uint16_t>> kDarkerColor16Slot{kBlnd, kDarkerColor16};
inline constexpr TypedSlot<ColorModeMaskFn<float>> kDarkerColorByMask32fSlot{kBlnd, kDarkerColorByMask32f};
inline constexpr TypedSlot<ColorModeConstantFn<float>> kDarkerColorByConstant32fSlot{kBlnd, kDarkerColorByConstant32f};
inline constexpr TypedSlot<ColorModePlainFn<float>> kDarkerColor32fSlot{kBlnd, kDarkerColor32f};
// The 16-bit alpha slots share the template of the 8-bit ones, so colour, alpha and mask samples
// all have the same width.
inline constexpr TypedSlot<ColorAlphaMaskFn<uint16_t>> kLighterColorAlphaByMask16Slot{kBlnd,
                                                                                      kLighterColorAlphaByMask16};
inline constexpr TypedSlot<ColorAlphaMaskFn<uint16_t>> kDarkerColorAlphaByMask16Slot{kBlnd, kDarkerColorAlphaByMask16};
inline constexpr TypedSlot<ColorModeMaskFn<uint16_t>> kLighterFirstChannelByMask16Slot{kBlnd,
                                                                                       kLighterFirstChannelByMask16};
inline constexpr TypedSlot<ColorModeMaskFn<uint8_t>> kDarkerFirstChannelByMask8Slot{kBlnd, kDarkerFirstChannelByMask8};
inline constexpr TypedSlot<ColorModeMaskFn<uint16_t>> kDarkerFirstChannelByMask16Slot{kBlnd,
                                                                                      kDarkerFirstChannelByMask16};

}  // namespace pixelprocs::blnd
