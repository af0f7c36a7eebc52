#pragma once

// Slots and routine types of the rsmp set's two-pass resampler: run averages and
// polyphase filters along rows and down columns. The caller builds and owns the
// resampling table and keeps every tap inside readable memory.

#include <cstdint>

namespace pixelprocs::rsmp {

enum Slot : int {
    kBoxAverageHorz8 = 2,
    kBoxAverageVert8 = 3,
    kEmpty4 = 4,
    kFilterHorz8 = 5,
    kFilterVert8 = 6,
    kFilterHorz16 = 13,
    kFilterVert16 = 14,
    kBoxAverageHorz16 = 15,
    kBoxAverageVert16 = 16,
    kFilterHorz32f = 26,
    kFilterVert32f = 27,
    kBoxAverageHorz32f = 28,
    kBoxAverageVert32f = 29,
};

// Weights are in 1/16384 units, taps entries per phase row, 128 phase rows.
template <class T>
using BoxAverageFn = void (*)(const T* src, T* dst, int32_t rows, int32_t count, const int32_t* runs,
                              int32_t srcStride, int32_t dstStride);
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

} // namespace pixelprocs::rsmp
