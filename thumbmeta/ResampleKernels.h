#pragma once
// The two-pass resampler's weighted sums over interleaved pixels: a generic build and
// one for SSE2, which give the same bytes. Weights are 14-bit fixed point; every
// output is clamp((sum + 8192) >> 14, 0, 255).
//
// Threading: pure functions over the caller's memory.

#include <cstdint>

namespace ThumbMetaLib::resample {

// One row along its pixels: output pixel j (of `count`) sums `taps` pixels from
// row[first[j]] on, with the phase row of weights at weights + phase[j] * taps. taps is
// even; the row holds every pixel read plus 16 readable bytes after the last.
using FilterRowFn = void (*)(const uint8_t* row, uint8_t* out, int32_t count, const int32_t* first,
                             const uint8_t* phase, const int16_t* weights, int32_t taps);
// Down rows: output byte x (of `bytes`) sums byte x of the `taps` rows, weighted by w.
// taps is even.
using FilterColumnsFn = void (*)(const uint8_t* const* rows, uint8_t* out, int32_t bytes, const int16_t* w,
                                 int32_t taps);

struct Kernels {
    FilterRowFn row1, row3, row4;  // one, three and four bytes a pixel
    FilterColumnsFn columns;
};

const Kernels& GenericKernels();
// Empty entries when this build has no SSE2 unit.
const Kernels& Sse2Kernels();

}  // namespace ThumbMetaLib::resample
