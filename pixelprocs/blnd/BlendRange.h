/*
 * Names the slots through which callers reach the blending-range routines and ties each slot
 * number to the exact function type stored there. A caller picks a slot by depth, by whether it
 * has a mask and by what the value is taken from, then calls the routine through that typed slot.
 * The routines change the weight plane in place and only read the other planes. The argument order
 * is the same throughout: source planes, weight, mask if the form has one, rows, cols, byte
 * strides in the order of the planes, then the range.
 */
#pragma once

// Slots and routine types of the blnd blending-range family: a weight plane is
// scaled by a band-pass weight of a value (one channel, the luminosity, or the
// luminosity scaled by an alpha), everywhere or through a mask.

#include <cstdint>

#include "pixelprocs/Registry.h"

namespace pixelprocs::blnd {

// Each depth has two runs of three, scale and then apply, ordered as one channel, RGB and RGBA.
// The numbers select places in the kBlnd table, so they have to stay distinct there and can't be
// renumbered freely; the 8-bit runs are not adjacent, as 101 to 106 are not used here.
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
// One srcStride covers r, g and b, so the planes must be laid out alike; the band is judged on
// their luminosity, and a weight sample of 0 is left as it is.
template <class T, class R>
using ScaleRangeRGBFn = void (*)(const T* r, const T* g, const T* b, T* weight, int32_t rows, int32_t cols,
                                 int32_t srcStride, int32_t weightStride, R range);
// The alpha plane scales the luminosity before the band is looked up and shares srcStride. It must
// not be null here; the apply form accepts a null alpha.
template <class T, class R>
using ScaleRangeRGBAFn = void (*)(const T* r, const T* g, const T* b, const T* a, T* weight, int32_t rows, int32_t cols,
                                  int32_t srcStride, int32_t weightStride, R range);
// A null mask turns the call into the matching scale form. Otherwise a mask sample of 0 keeps the
// weight sample, and larger ones let through more of the band's effect.
template <class T, class R>
using ApplyRangeFn = void (*)(const T* src, T* weight, const T* mask, int32_t rows, int32_t cols, int32_t srcStride,
                              int32_t weightStride, int32_t maskStride, R range);
template <class T, class R>
using ApplyRangeRGBFn = void (*)(const T* r, const T* g, const T* b, T* weight, const T* mask, int32_t rows,
                                 int32_t cols, int32_t srcStride, int32_t weightStride, int32_t maskStride, R range);
// With a null alpha the value is the plain luminosity, as if the RGB form had been called; a null
// mask is allowed at the same time.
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

// The slots with their routine types.
inline constexpr TypedSlot<ScaleRangeFn<uint8_t, const uint8_t*>> kScaleByRangeTable8Slot{kBlnd, kScaleByRangeTable8};
inline constexpr TypedSlot<ScaleRangeRGBFn<uint8_t, const uint8_t*>> kScaleByRangeTableRGB8Slot{kBlnd,
                                                                                                kScaleByRangeTableRGB8};
inline constexpr TypedSlot<ScaleRangeRGBAFn<uint8_t, const uint8_t*>> kScaleByRangeTableRGBA8Slot{
    kBlnd, kScaleByRangeTableRGBA8};
// The 8-bit apply slots have types of their own because the template types end at the range; a
// call has to give both spare words.
inline constexpr TypedSlot<ApplyRange8Fn> kApplyBlendRange8Slot{kBlnd, kApplyBlendRange8};
inline constexpr TypedSlot<ApplyRangeRGB8Fn> kApplyBlendRangeRGB8Slot{kBlnd, kApplyBlendRangeRGB8};
inline constexpr TypedSlot<ApplyRangeRGBA8Fn> kApplyBlendRangeRGBA8Slot{kBlnd, kApplyBlendRangeRGBA8};
// From here on the range is a pointer to four levels, so passing a 256-entry byte table is a type
// error at compile time.
inline constexpr TypedSlot<ScaleRangeFn<uint16_t, const int16_t*>> kScaleByBlendRange16Slot{kBlnd,
                                                                                            kScaleByBlendRange16};
inline constexpr TypedSlot<ScaleRangeRGBFn<uint16_t, const int16_t*>> kScaleByBlendRangeRGB16Slot{
    kBlnd, kScaleByBlendRangeRGB16};
inline constexpr TypedSlot<ScaleRangeRGBAFn<uint16_t, const int16_t*>> kScaleByBlendRangeRGBA16Slot{
    kBlnd, kScaleByBlendRangeRGBA16};
inline constexpr TypedSlot<ApplyRangeFn<uint16_t, const int16_t*>> kApplyBlendRange16Slot{kBlnd, kApplyBlendRange16};
inline constexpr TypedSlot<ApplyRangeRGBFn<uint16_t, const int16_t*>> kApplyBlendRangeRGB16Slot{kBlnd,
                                                                                                kApplyBlendRangeRGB16};
inline constexpr TypedSlot<ApplyRangeRGBAFn<uint16_t, const int16_t*>> kApplyBlendRangeRGBA16Slot{
    kBlnd, kApplyBlendRangeRGBA16};
inline constexpr TypedSlot<ScaleRangeFn<float, const int16_t*>> kScaleByBlendRange32fSlot{kBlnd, kScaleByBlendRange32f};
inline constexpr TypedSlot<ScaleRangeRGBFn<float, const int16_t*>> kScaleByBlendRangeRGB32fSlot{
    kBlnd, kScaleByBlendRangeRGB32f};
inline constexpr TypedSlot<ScaleRangeRGBAFn<float, const int16_t*>> kScaleByBlendRangeRGBA32fSlot{
    kBlnd, kScaleByBlendRangeRGBA32f};
inline constexpr TypedSlot<ApplyRangeFn<float, const int16_t*>> kApplyBlendRange32fSlot{kBlnd, kApplyBlendRange32f};
inline constexpr TypedSlot<ApplyRangeRGBFn<float, const int16_t*>> kApplyBlendRangeRGB32fSlot{kBlnd,
                                                                                              kApplyBlendRangeRGB32f};
inline constexpr TypedSlot<ApplyRangeRGBAFn<float, const int16_t*>> kApplyBlendRangeRGBA32fSlot{
    kBlnd, kApplyBlendRangeRGBA32f};

}  // namespace pixelprocs::blnd
