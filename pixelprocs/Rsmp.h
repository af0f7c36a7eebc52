#pragma once

// Slots and routine types of the rsmp set's two-pass resampler: run averages and
// polyphase filters along rows and down columns. The caller builds and owns the
// resampling table and keeps every tap inside readable memory.

#include <cstdint>

namespace pixelprocs::rsmp {

enum Slot : int {
    kBoxAverageHorz8 = 2,     // run averages along rows
    kBoxAverageVert8 = 3,     // run averages down columns
    kEmpty4 = 4,              // the registry's empty routine
    kFilterHorz8 = 5,         // polyphase filter along rows
    kFilterVert8 = 6,         // polyphase filter down columns
    kFilterHorz16 = 13,       // 16-bit kFilterHorz8
    kFilterVert16 = 14,       // 16-bit kFilterVert8
    kBoxAverageHorz16 = 15,   // 16-bit kBoxAverageHorz8
    kBoxAverageVert16 = 16,   // 16-bit kBoxAverageVert8
    kFilterHorz32f = 26,      // float kFilterHorz8, no clamping
    kFilterVert32f = 27,      // float kFilterVert8, no clamping
    kBoxAverageHorz32f = 28,  // float kBoxAverageHorz8
    kBoxAverageVert32f = 29,  // float kBoxAverageVert8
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

}  // namespace pixelprocs::rsmp
