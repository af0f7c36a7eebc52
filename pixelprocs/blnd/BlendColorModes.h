#pragma once

// Slots and routine types of the blnd non-separable modes on RGB planes: hue,
// saturation, colour and luminosity.

#include "pixelprocs/Registry.h"

#include <cstdint>

namespace pixelprocs::blnd {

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
    kSaturationByConstant8 = 236,
    kSaturationByConstant16 = 237,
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

}  // namespace pixelprocs::blnd
