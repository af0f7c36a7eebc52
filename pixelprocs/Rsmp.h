#pragma once

// Slots and routine types of the rsmp set's two-pass resampler: run averages and
// polyphase filters along rows and down columns. The caller builds and owns the
// resampling table and keeps every tap inside readable memory.

#include "pixelprocs/Registry.h"

#include <cstdint>

namespace pixelprocs::rsmp {

enum Slot : int {
    kResampleNearest8 = 0,          // nearest neighbour through row and column index arrays
    kResampleNearestBitmap = 1,     // the same for bit-packed samples
    kBoxAverageHorz8 = 2,           // run averages along rows
    kBoxAverageVert8 = 3,           // run averages down columns
    kEmpty4 = 4,                    // the registry's empty routine
    kFilterHorz8 = 5,               // polyphase filter along rows
    kFilterVert8 = 6,               // polyphase filter down columns
    kResampleRowsMapped8 = 7,       // every row scaled by its own width and offset
    kRemapAxisClamped8 = 8,         // one axis at 16.16 coordinates, clamped
    kRemap2DClamped8 = 9,           // coordinate pairs, clamped
    kRemapAxisClipped8 = 10,        // one axis, outside coordinates skipped
    kRemap2DClipped8 = 11,          // pairs, outside pairs skipped
    kResampleRowsMapped16 = 12,     // 16-bit kResampleRowsMapped8
    kFilterHorz16 = 13,             // 16-bit kFilterHorz8
    kFilterVert16 = 14,             // 16-bit kFilterVert8
    kBoxAverageHorz16 = 15,         // 16-bit kBoxAverageHorz8
    kBoxAverageVert16 = 16,         // 16-bit kBoxAverageVert8
    kResampleNearest16 = 17,        // 16-bit kResampleNearest8
    kRemapAxisChannels8 = 18,       // kRemapAxisClipped8 over pixels of n channels
    kRemap2DChannels8 = 19,         // kRemap2DClipped8 over pixels of n channels
    kRemapAxisChannelsWide8 = 20,   // kRemapAxisChannels8 with 64-bit coordinates
    kRemap2DChannelsWide8 = 21,     // kRemap2DChannels8 with 64-bit coordinates
    kRemapAxisChannelsWide16 = 22,  // 16-bit kRemapAxisChannelsWide8
    kRemap2DChannelsWide16 = 23,    // 16-bit kRemap2DChannelsWide8
    kBlockAverage8 = 24,            // reduction by whole blocks
    kResampleRowsMapped32f = 25,    // float kResampleRowsMapped8
    kFilterHorz32f = 26,            // float kFilterHorz8, no clamping
    kFilterVert32f = 27,            // float kFilterVert8, no clamping
    kBoxAverageHorz32f = 28,        // float kBoxAverageHorz8
    kBoxAverageVert32f = 29,        // float kBoxAverageVert8
    kResampleNearest32f = 30,       // float kResampleNearest8
    kSampleSpan8 = 31,              // samples a span along a line, no bounds test
    kSampleSpanClipped8 = 32,       // the same, inside the bounds only
    kSampleSpan8To16 = 33,
    kSampleSpanClipped8To16 = 34,
    kSampleSpan16To8 = 35,
    kSampleSpanClipped16To8 = 36,
    kSampleSpan16 = 37,
    kSampleSpanClipped16 = 38,
    kSampleSpan32f = 39,
    kSampleSpanClipped32f = 40,
    kMapTrapezoid = 41,         // drives a span routine over the rows of a trapezoid
    kMapTrapezoidChecked = 42,  // the same, unchecked or clipped span per row
    kFillTrapezoid8 = 43,       // fills the rows of a trapezoid with one value
    kFillTrapezoid16 = 44,
    kFillTrapezoid32f = 45,
};

// Weights are in 1/16384 units, taps entries per phase row, 128 phase rows.
template <class T>
using BoxAverageFn = void (*)(const T* src, T* dst, int32_t rows, int32_t count, const int32_t* runs, int32_t srcStride,
                              int32_t dstStride);
template <class T>
using FilterFn = void (*)(const T* src, T* dst, int32_t rows, int32_t count, const int32_t* starts,
                          const uint8_t* phases, int32_t srcStride, int32_t dstStride, int16_t taps,
                          const int16_t* weights);

using BoxAverage8Fn = BoxAverageFn<uint8_t>;
using BoxAverage16Fn = BoxAverageFn<uint16_t>;
using BoxAverage32fFn = BoxAverageFn<float>;
using Filter8Fn = FilterFn<uint8_t>;
using Filter16Fn = FilterFn<uint16_t>;
using Filter32fFn = FilterFn<float>;

// ---- nearest neighbour, blocks and coordinate maps

// Index arrays hold absolute source coordinates; src addresses (rowOrigin, colOrigin).
template <class T>
using ResampleNearestFn = void (*)(const T* src, T* dst, int32_t rows, int32_t cols, int32_t rowOrigin,
                                   int32_t colOrigin, const int32_t* rowIndex, const int32_t* colIndex,
                                   int32_t srcStride, int32_t dstStride);
using ResampleNearest8Fn = ResampleNearestFn<uint8_t>;
using ResampleNearest16Fn = ResampleNearestFn<uint16_t>;
using ResampleNearest32fFn = ResampleNearestFn<float>;
using ResampleNearestBitmapFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols,
                                         int32_t rowOrigin, int32_t colOrigin, int32_t srcBitOffset,
                                         int32_t dstBitOffset, const int32_t* rowIndex, const int32_t* colIndex,
                                         int32_t srcStride, int32_t dstStride);
using BlockAverage8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcRowStep,
                                 int32_t srcColStep, int32_t dstRowStep, int32_t dstColStep, int32_t blockWidth,
                                 int32_t blockHeight);

// Coordinates are 16.16 fixed point (the wide forms: 64-bit with 16 fraction bits),
// one per output (one axis) or a pair per output (two axes), outer loop first.
using RemapAxis8Fn = void (*)(const int32_t* coords, const uint8_t* src, uint8_t* dst, int32_t outer, int32_t inner,
                              int32_t srcOuterStep, int32_t srcAxisStride, int32_t dstOuterStep, int32_t dstInnerStep,
                              int32_t lo, int32_t hi, int16_t interpolate);
using Remap2D8Fn = void (*)(const int32_t* pairs, const uint8_t* src, uint8_t* dst, int32_t outer, int32_t inner,
                            int32_t firstStride, int32_t secondStride, int32_t dstOuterStep, int32_t dstInnerStep,
                            int32_t firstLo, int32_t firstHi, int32_t secondLo, int32_t secondHi, int16_t interpolate);
template <class C, class T>
using RemapAxisChannelsFn = void (*)(const C* coords, const T* src, T* dst, int32_t outer, int32_t inner,
                                     int32_t channels, int32_t srcOuterStep, int32_t srcAxisStride,
                                     int32_t dstOuterStep, int32_t dstInnerStep, int32_t lo, int32_t hi,
                                     int16_t interpolate);
template <class C, class T>
using Remap2DChannelsFn = void (*)(const C* pairs, const T* src, T* dst, int32_t outer, int32_t inner, int32_t channels,
                                   int32_t firstStride, int32_t secondStride, int32_t dstOuterStep,
                                   int32_t dstInnerStep, int32_t firstLo, int32_t firstHi, int32_t secondLo,
                                   int32_t secondHi, int16_t interpolate);
using RemapAxisChannels8Fn = RemapAxisChannelsFn<int32_t, uint8_t>;
using Remap2DChannels8Fn = Remap2DChannelsFn<int32_t, uint8_t>;
using RemapAxisChannelsWide8Fn = RemapAxisChannelsFn<int64_t, uint8_t>;
using Remap2DChannelsWide8Fn = Remap2DChannelsFn<int64_t, uint8_t>;
using RemapAxisChannelsWide16Fn = RemapAxisChannelsFn<int64_t, uint16_t>;
using Remap2DChannelsWide16Fn = Remap2DChannelsFn<int64_t, uint16_t>;

// ---- mapped rows, spans and trapezoids

// Offsets and widths are in 1/256 output sample; source rows are readable from
// index -3 to srcWidth + 3 (the filtered forms: as far as their taps reach).
template <class T>
using ResampleRowsMappedFn = void (*)(const T* src, T* dst, int32_t rows, int32_t srcWidth, int32_t outWidth,
                                      const int32_t* offsets, const int32_t* widths, int32_t srcStride,
                                      int32_t dstStride, uint8_t nearest, int16_t taps, const int16_t* weights);
using ResampleRowsMapped8Fn = ResampleRowsMappedFn<uint8_t>;
using ResampleRowsMapped16Fn = ResampleRowsMappedFn<uint16_t>;
using ResampleRowsMapped32fFn = ResampleRowsMappedFn<float>;

// bounds: source height (rows), then source width (columns).
using SampleSpanFn = void (*)(float u, float v, float du, float dv, const void* src, void* dst, const int32_t* bounds,
                              int32_t count, int32_t srcStride);

// Six floats per edge, updated in place: x, u, v, dx, du, dv.
struct TrapezoidEdge {
    float x, u, v, dx, du, dv;
};
static_assert(sizeof(TrapezoidEdge) == 24);

using MapTrapezoidFn = void (*)(SampleSpanFn span, const void* src, uint8_t* dstRow, const int32_t* bounds,
                                TrapezoidEdge* first, TrapezoidEdge* second, int32_t lastColumn, int32_t rows,
                                int32_t srcStride, int32_t dstStride, int32_t pixelShift);
using MapTrapezoidCheckedFn = void (*)(SampleSpanFn unclipped, SampleSpanFn clipped, const void* src, uint8_t* dstRow,
                                       const int32_t* bounds, TrapezoidEdge* first, TrapezoidEdge* second,
                                       int32_t lastColumn, int32_t rows, int32_t srcStride, int32_t dstStride,
                                       int32_t pixelShift);
// clip: top, left, bottom (unused), right; dst addresses the clip's top-left pixel.
template <class T>
using FillTrapezoidFn = void (*)(double x1, double dx1, double x2, double dx2, T* dst, const int32_t* clip, T value,
                                 int32_t rows, int32_t dstStride, int32_t firstRow);
using FillTrapezoid8Fn = FillTrapezoidFn<uint8_t>;
using FillTrapezoid16Fn = FillTrapezoidFn<uint16_t>;
using FillTrapezoid32fFn = FillTrapezoidFn<float>;

// Typed slots of the routines that are called through the table.
inline constexpr TypedSlot<BoxAverage8Fn> kBoxAverageHorz8Slot{kRsmp, kBoxAverageHorz8};
inline constexpr TypedSlot<BoxAverage8Fn> kBoxAverageVert8Slot{kRsmp, kBoxAverageVert8};
inline constexpr TypedSlot<Filter8Fn> kFilterHorz8Slot{kRsmp, kFilterHorz8};
inline constexpr TypedSlot<Filter8Fn> kFilterVert8Slot{kRsmp, kFilterVert8};

inline constexpr TypedSlot<BlockAverage8Fn> kBlockAverage8Slot{kRsmp, kBlockAverage8};
inline constexpr TypedSlot<BoxAverage16Fn> kBoxAverageHorz16Slot{kRsmp, kBoxAverageHorz16};
inline constexpr TypedSlot<BoxAverage32fFn> kBoxAverageHorz32fSlot{kRsmp, kBoxAverageHorz32f};
inline constexpr TypedSlot<BoxAverage32fFn> kBoxAverageVert32fSlot{kRsmp, kBoxAverageVert32f};
inline constexpr TypedSlot<FillTrapezoid16Fn> kFillTrapezoid16Slot{kRsmp, kFillTrapezoid16};
inline constexpr TypedSlot<FillTrapezoid32fFn> kFillTrapezoid32fSlot{kRsmp, kFillTrapezoid32f};
inline constexpr TypedSlot<FillTrapezoid8Fn> kFillTrapezoid8Slot{kRsmp, kFillTrapezoid8};
inline constexpr TypedSlot<Filter16Fn> kFilterHorz16Slot{kRsmp, kFilterHorz16};
inline constexpr TypedSlot<Filter32fFn> kFilterHorz32fSlot{kRsmp, kFilterHorz32f};
inline constexpr TypedSlot<Filter16Fn> kFilterVert16Slot{kRsmp, kFilterVert16};
inline constexpr TypedSlot<MapTrapezoidFn> kMapTrapezoidSlot{kRsmp, kMapTrapezoid};
inline constexpr TypedSlot<MapTrapezoidCheckedFn> kMapTrapezoidCheckedSlot{kRsmp, kMapTrapezoidChecked};
inline constexpr TypedSlot<ResampleNearestBitmapFn> kResampleNearestBitmapSlot{kRsmp, kResampleNearestBitmap};
inline constexpr TypedSlot<ResampleRowsMapped16Fn> kResampleRowsMapped16Slot{kRsmp, kResampleRowsMapped16};
inline constexpr TypedSlot<ResampleRowsMapped32fFn> kResampleRowsMapped32fSlot{kRsmp, kResampleRowsMapped32f};
inline constexpr TypedSlot<ResampleRowsMapped8Fn> kResampleRowsMapped8Slot{kRsmp, kResampleRowsMapped8};
inline constexpr TypedSlot<SampleSpanFn> kSampleSpan16To8Slot{kRsmp, kSampleSpan16To8};
inline constexpr TypedSlot<SampleSpanFn> kSampleSpan8Slot{kRsmp, kSampleSpan8};
inline constexpr TypedSlot<SampleSpanFn> kSampleSpan8To16Slot{kRsmp, kSampleSpan8To16};
inline constexpr TypedSlot<CoreVoidFn> kEmpty4Slot{kRsmp, kEmpty4};
inline constexpr TypedSlot<BoxAverage16Fn> kBoxAverageVert16Slot{kRsmp, kBoxAverageVert16};
inline constexpr TypedSlot<Filter32fFn> kFilterVert32fSlot{kRsmp, kFilterVert32f};
inline constexpr TypedSlot<ResampleNearest8Fn> kResampleNearest8Slot{kRsmp, kResampleNearest8};
inline constexpr TypedSlot<RemapAxis8Fn> kRemapAxisClamped8Slot{kRsmp, kRemapAxisClamped8};
inline constexpr TypedSlot<Remap2D8Fn> kRemap2DClamped8Slot{kRsmp, kRemap2DClamped8};
inline constexpr TypedSlot<RemapAxis8Fn> kRemapAxisClipped8Slot{kRsmp, kRemapAxisClipped8};
inline constexpr TypedSlot<Remap2D8Fn> kRemap2DClipped8Slot{kRsmp, kRemap2DClipped8};
inline constexpr TypedSlot<ResampleNearest16Fn> kResampleNearest16Slot{kRsmp, kResampleNearest16};
inline constexpr TypedSlot<RemapAxisChannels8Fn> kRemapAxisChannels8Slot{kRsmp, kRemapAxisChannels8};
inline constexpr TypedSlot<Remap2DChannels8Fn> kRemap2DChannels8Slot{kRsmp, kRemap2DChannels8};
inline constexpr TypedSlot<RemapAxisChannelsWide8Fn> kRemapAxisChannelsWide8Slot{kRsmp, kRemapAxisChannelsWide8};
inline constexpr TypedSlot<Remap2DChannelsWide8Fn> kRemap2DChannelsWide8Slot{kRsmp, kRemap2DChannelsWide8};
inline constexpr TypedSlot<RemapAxisChannelsWide16Fn> kRemapAxisChannelsWide16Slot{kRsmp, kRemapAxisChannelsWide16};
inline constexpr TypedSlot<Remap2DChannelsWide16Fn> kRemap2DChannelsWide16Slot{kRsmp, kRemap2DChannelsWide16};
inline constexpr TypedSlot<ResampleNearest32fFn> kResampleNearest32fSlot{kRsmp, kResampleNearest32f};
inline constexpr TypedSlot<SampleSpanFn> kSampleSpanClipped8Slot{kRsmp, kSampleSpanClipped8};
inline constexpr TypedSlot<SampleSpanFn> kSampleSpanClipped8To16Slot{kRsmp, kSampleSpanClipped8To16};
inline constexpr TypedSlot<SampleSpanFn> kSampleSpanClipped16To8Slot{kRsmp, kSampleSpanClipped16To8};
inline constexpr TypedSlot<SampleSpanFn> kSampleSpan16Slot{kRsmp, kSampleSpan16};
inline constexpr TypedSlot<SampleSpanFn> kSampleSpanClipped16Slot{kRsmp, kSampleSpanClipped16};
inline constexpr TypedSlot<SampleSpanFn> kSampleSpan32fSlot{kRsmp, kSampleSpan32f};
inline constexpr TypedSlot<SampleSpanFn> kSampleSpanClipped32fSlot{kRsmp, kSampleSpanClipped32f};

}  // namespace pixelprocs::rsmp
