/*
 * Ties each slot number to the call shape of the routine behind it, so that the code filling a
 * slot and the code calling it agree on the signature at compile time. There are three shapes,
 * chosen by where the colour and the weight come from: source planes with a mask, a constant
 * colour with a mask, or source planes at full weight. Each shape is a template on the sample
 * type, and the 8-bit, 16-bit and float slots of a mode differ only in that argument and in their
 * number. BlendColorModes.cpp supplies the routines.
 */
#pragma once

// Slots and routine types of the blnd non-separable modes on RGB planes: hue,
// saturation, colour and luminosity.

#include "pixelprocs/Registry.h"

#include <cstdint>

namespace pixelprocs::blnd {

// These numbers index the kBlnd set, which other headers share: BlendArithmetic.h holds 41 to 44,
// right below the 45 used here. A new entry needs a number that is free across the set, and
// changing an existing one redirects callers that go by number.
enum ColorModeSlot : int {
    kColorByMask8 = 13,
    kColorByConstant8 = 14,
    kColor8 = 15,
    kHueByMask8 = 16,
    kHueByConstant8 = 17,
    kHue8 = 18,
    kLuminosityByMask8 = 19,
    kLuminosityByConstant8 = 20,
    kLuminosity8 = 21,
    // Saturation has mask and constant forms only; there is no full-weight slot for it at any
    // depth.
    kSaturationByMask8 = 45,
    kColorByMask16 = 199,
    kColorByConstant16 = 200,
    kColor16 = 201,
    kHueByMask16 = 202,
    kHueByConstant16 = 203,
    kHue16 = 204,
    kLuminosityByMask16 = 205,
    kLuminosityByConstant16 = 206,
    kLuminosity16 = 207,
    kSaturationByMask16 = 208,
    // The constant saturation slots for 8 and 16 bits sit apart from their mask forms at 45 and
    // 208, so a number cannot be worked out from its neighbour.
    kSaturationByConstant8 = 236,
    kSaturationByConstant16 = 237,
    // The float slots run without a gap from 291 to 301.
    kColorByMask32f = 291,
    kColorByConstant32f = 292,
    kColor32f = 293,
    kHueByMask32f = 294,
    kHueByConstant32f = 295,
    kHue32f = 296,
    kLuminosityByMask32f = 297,
    kLuminosityByConstant32f = 298,
    kLuminosity32f = 299,
    kSaturationByMask32f = 300,
    kSaturationByConstant32f = 301,
};

// src R, G, B, dst R, G, B, mask, rows, cols, src, dst and mask byte strides.
template <class T>
using ColorModeMaskFn = void (*)(const T* srcR, const T* srcG, const T* srcB, T* dstR, T* dstG, T* dstB, const T* mask,
                                 int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride, int32_t maskStride);
// r, g, b, dst R, G, B, mask, rows, cols, dst and mask byte strides.
template <class T>
using ColorModeConstantFn = void (*)(T r, T g, T b, T* dstR, T* dstG, T* dstB, const T* mask, int32_t rows,
                                     int32_t cols, int32_t dstStride, int32_t maskStride);
// src R, G, B, dst R, G, B, rows, cols, src and dst byte strides; full weight.
template <class T>
using ColorModePlainFn = void (*)(const T* srcR, const T* srcG, const T* srcB, T* dstR, T* dstG, T* dstB, int32_t rows,
                                  int32_t cols, int32_t srcStride, int32_t dstStride);

// Typed slots of the routines reached by number alone: plug-ins and the tests call them through
// these, and the set file fills them through the same descriptors.
inline constexpr TypedSlot<ColorModePlainFn<float>> kColor32fSlot{kBlnd, kColor32f};
// The mask has the sample type of the planes, with 255 as full weight here.
inline constexpr TypedSlot<ColorModeMaskFn<uint8_t>> kColorByMask8Slot{kBlnd, kColorByMask8};
// The colour goes in as three values ahead of the pointers, so this shape has no source stride.
inline constexpr TypedSlot<ColorModeConstantFn<uint8_t>> kColorByConstant8Slot{kBlnd, kColorByConstant8};
inline constexpr TypedSlot<ColorModePlainFn<uint8_t>> kColor8Slot{kBlnd, kColor8};
inline constexpr TypedSlot<ColorModeMaskFn<uint8_t>> kHueByMask8Slot{kBlnd, kHueByMask8};
inline constexpr TypedSlot<ColorModeConstantFn<uint8_t>> kHueByConstant8Slot{kBlnd, kHueByConstant8};
inline constexpr TypedSlot<ColorModePlainFn<uint8_t>> kHue8Slot{kBlnd, kHue8};
inline constexpr TypedSlot<ColorModeMaskFn<uint8_t>> kLuminosityByMask8Slot{kBlnd, kLuminosityByMask8};
inline constexpr TypedSlot<ColorModeConstantFn<uint8_t>> kLuminosityByConstant8Slot{kBlnd, kLuminosityByConstant8};
inline constexpr TypedSlot<ColorModePlainFn<uint8_t>> kLuminosity8Slot{kBlnd, kLuminosity8};
inline constexpr TypedSlot<ColorModeMaskFn<uint8_t>> kSaturationByMask8Slot{kBlnd, kSaturationByMask8};
inline constexpr TypedSlot<ColorModeConstantFn<uint8_t>> kSaturationByConstant8Slot{kBlnd, kSaturationByConstant8};
// Samples and mask run from 0 to 32768 in the 16-bit slots; half weight is 16384.
inline constexpr TypedSlot<ColorModeMaskFn<uint16_t>> kColorByMask16Slot{kBlnd, kColorByMask16};
// The constant is on the 16-bit scale too, so an 8-bit colour has to be converted before the call.
inline constexpr TypedSlot<ColorModeConstantFn<uint16_t>> kColorByConstant16Slot{kBlnd, kColorByConstant16};
inline constexpr TypedSlot<ColorModePlainFn<uint16_t>> kColor16Slot{kBlnd, kColor16};
inline constexpr TypedSlot<ColorModeMaskFn<uint16_t>> kHueByMask16Slot{kBlnd, kHueByMask16};
inline constexpr TypedSlot<ColorModeConstantFn<uint16_t>> kHueByConstant16Slot{kBlnd, kHueByConstant16};
inline constexpr TypedSlot<ColorModePlainFn<uint16_t>> kHue16Slot{kBlnd, kHue16};
inline constexpr TypedSlot<ColorModeMaskFn<uint16_t>> kLuminosityByMask16Slot{kBlnd, kLuminosityByMask16};
inline constexpr TypedSlot<ColorModeConstantFn<uint16_t>> kLuminosityByConstant16Slot{kBlnd, kLuminosityByConstant16};
inline constexpr TypedSlot<ColorModePlainFn<uint16_t>> kLuminosity16Slot{kBlnd, kLuminosity16};
inline constexpr TypedSlot<ColorModeMaskFn<uint16_t>> kSaturationByMask16Slot{kBlnd, kSaturationByMask16};
inline constexpr TypedSlot<ColorModeConstantFn<uint16_t>> kSaturationByConstant16Slot{kBlnd, kSaturationByConstant16};
// Float masks use 1.0 as full weight, and the float results are not clipped to the range 0 to 1.
inline constexpr TypedSlot<ColorModeMaskFn<float>> kColorByMask32fSlot{kBlnd, kColorByMask32f};
inline constexpr TypedSlot<ColorModeConstantFn<float>> kColorByConstant32fSlot{kBlnd, kColorByConstant32f};
inline constexpr TypedSlot<ColorModeMaskFn<float>> kHueByMask32fSlot{kBlnd, kHueByMask32f};
inline constexpr TypedSlot<ColorModeConstantFn<float>> kHueByConstant32fSlot{kBlnd, kHueByConstant32f};
inline constexpr TypedSlot<ColorModePlainFn<float>> kHue32fSlot{kBlnd, kHue32f};
inline constexpr TypedSlot<ColorModeMaskFn<float>> kLuminosityByMask32fSlot{kBlnd, kLuminosityByMask32f};
inline constexpr TypedSlot<ColorModeConstantFn<float>> kLuminosityByConstant32fSlot{kBlnd, kLuminosityByConstant32f};
inline constexpr TypedSlot<ColorModePlainFn<float>> kLuminosity32fSlot{kBlnd, kLuminosity32f};
inline constexpr TypedSlot<ColorModeMaskFn<float>> kSaturationByMask32fSlot{kBlnd, kSaturationByMask32f};
inline constexpr TypedSlot<ColorModeConstantFn<float>> kSaturationByConstant32fSlot{kBlnd, kSaturationByConstant32f};

}  // namespace pixelprocs::blnd
