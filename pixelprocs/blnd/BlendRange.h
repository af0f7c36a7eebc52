#pragma once

// Slots and routine types of the blnd blending-range family: a weight plane is
// scaled by a band-pass weight of a value (one channel, the luminosity, or the
// luminosity scaled by an alpha), everywhere or through a mask.

#include <cstdint>

namespace pixelprocs::blnd {

enum RangeSlot : int {
    kScaleByRangeTable8 = 98,
    kScaleByRangeTableRGB8 = 99,
    kScaleByRangeTableRGBA8 = 100,
    kApplyBlendRange8 = 107,
    kApplyBlendRangeRGB8 = 108,
    kApplyBlendRangeRGBA8 = 109,
    kScaleByBlendRange16 = 227,
    kScaleByBlendRangeRGB16 = 228,
    kScaleByBlendRangeRGBA16 = 229,
    kApplyBlendRange16 = 230,
    kApplyBlendRangeRGB16 = 231,
    kApplyBlendRangeRGBA16 = 232,
    kScaleByBlendRange32f = 309,
    kScaleByBlendRangeRGB32f = 310,
    kScaleByBlendRangeRGBA32f = 311,
    kApplyBlendRange32f = 312,
    kApplyBlendRangeRGB32f = 313,
    kApplyBlendRangeRGBA32f = 314,
};

// The 8-bit forms take a 256-entry table (R = const uint8_t*); the 16-bit and
// float forms take four signed 16-bit levels on the 8-bit scale (R = const
// int16_t*). The 8-bit apply forms take two spare words after the table.
template <class T, class R>
using ScaleRangeFn = void (*)(const T* src, T* weight, int32_t rows, int32_t cols, int32_t srcStride,
                              int32_t weightStride, R range);
template <class T, class R>
using ScaleRangeRGBFn = void (*)(const T* r, const T* g, const T* b, T* weight, int32_t rows, int32_t cols,
                                 int32_t srcStride, int32_t weightStride, R range);
template <class T, class R>
using ScaleRangeRGBAFn = void (*)(const T* r, const T* g, const T* b, const T* a, T* weight, int32_t rows, int32_t cols,
                                  int32_t srcStride, int32_t weightStride, R range);
template <class T, class R>
using ApplyRangeFn = void (*)(const T* src, T* weight, const T* mask, int32_t rows, int32_t cols, int32_t srcStride,
                              int32_t weightStride, int32_t maskStride, R range);
template <class T, class R>
using ApplyRangeRGBFn = void (*)(const T* r, const T* g, const T* b, T* weight, const T* mask, int32_t rows,
                                 int32_t cols, int32_t srcStride, int32_t weightStride, int32_t maskStride, R range);
template <class T, class R>
using ApplyRangeRGBAFn = void (*)(const T* r, const T* g, const T* b, const T* a, T* weight, const T* mask,
                                  int32_t rows, int32_t cols, int32_t srcStride, int32_t weightStride,
                                  int32_t maskStride, R range);
using ApplyRange8Fn = void (*)(const uint8_t* src, uint8_t* weight, const uint8_t* mask, int32_t rows, int32_t cols,
                               int32_t srcStride, int32_t weightStride, int32_t maskStride, const uint8_t* table,
                               int32_t spare1, int32_t spare2);
using ApplyRangeRGB8Fn = void (*)(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* weight,
                                  const uint8_t* mask, int32_t rows, int32_t cols, int32_t srcStride,
                                  int32_t weightStride, int32_t maskStride, const uint8_t* table, int32_t spare1,
                                  int32_t spare2);
using ApplyRangeRGBA8Fn = void (*)(const uint8_t* r, const uint8_t* g, const uint8_t* b, const uint8_t* a,
                                   uint8_t* weight, const uint8_t* mask, int32_t rows, int32_t cols, int32_t srcStride,
                                   int32_t weightStride, int32_t maskStride, const uint8_t* table, int32_t spare1,
                                   int32_t spare2);

}  // namespace pixelprocs::blnd
