#pragma once

// Slots and routine types of the blnd Lab chroma family: hue and saturation on
// the a and b planes of a Lab image.

#include <cstdint>

#include "pixelprocs/Registry.h"

namespace pixelprocs::blnd {

enum LabChromaSlot : int {
    kLabHueByMask8 = 37,
    kLabHueByConstant8 = 38,
    kLabHue8 = 39,
    kLabSaturationByMask8 = 46,
    kLabSaturationByMask16 = 209,
    kLabHueByMask16 = 210,
    kLabHueByConstant16 = 211,
    kLabHue16 = 212,
    kLabSaturationByConstant8 = 240,
    kLabSaturationByConstant16 = 241,
};

// src a, src b, dst a, dst b, mask, rows, cols, src, dst and mask byte strides.
template <class T>
using LabMaskFn = void (*)(const T* srcA, const T* srcB, T* dstA, T* dstB, const T* mask, int32_t rows, int32_t cols,
                           int32_t srcStride, int32_t dstStride, int32_t maskStride);
// a, b, dst a, dst b, mask, rows, cols, dst and mask byte strides.
template <class T>
using LabConstantFn = void (*)(T a, T b, T* dstA, T* dstB, const T* mask, int32_t rows, int32_t cols, int32_t dstStride,
                               int32_t maskStride);
// src a, src b, dst a, dst b, rows, cols, src and dst byte strides; full weight.
template <class T>
using LabPlainFn = void (*)(const T* srcA, const T* srcB, T* dstA, T* dstB, int32_t rows, int32_t cols,
                            int32_t srcStride, int32_t dstStride);

inline constexpr TypedSlot<LabMaskFn<uint8_t>> kLabHueByMask8Slot{kBlnd, kLabHueByMask8};
inline constexpr TypedSlot<LabConstantFn<uint8_t>> kLabHueByConstant8Slot{kBlnd, kLabHueByConstant8};
inline constexpr TypedSlot<LabPlainFn<uint8_t>> kLabHue8Slot{kBlnd, kLabHue8};
inline constexpr TypedSlot<LabMaskFn<uint8_t>> kLabSaturationByMask8Slot{kBlnd, kLabSaturationByMask8};
inline constexpr TypedSlot<LabMaskFn<uint16_t>> kLabSaturationByMask16Slot{kBlnd, kLabSaturationByMask16};
inline constexpr TypedSlot<LabMaskFn<uint16_t>> kLabHueByMask16Slot{kBlnd, kLabHueByMask16};
inline constexpr TypedSlot<LabConstantFn<uint16_t>> kLabHueByConstant16Slot{kBlnd, kLabHueByConstant16};
inline constexpr TypedSlot<LabPlainFn<uint16_t>> kLabHue16Slot{kBlnd, kLabHue16};
inline constexpr TypedSlot<LabConstantFn<uint8_t>> kLabSaturationByConstant8Slot{kBlnd, kLabSaturationByConstant8};
inline constexpr TypedSlot<LabConstantFn<uint16_t>> kLabSaturationByConstant16Slot{kBlnd, kLabSaturationByConstant16};

}  // namespace pixelprocs::blnd
