// What the five builds of the resizer share: the driver table shape, the build record that a
// core works from, and the functions that one build borrows from another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "resize/Resize.h"

namespace resize {

enum ResizeDataType : int32_t { kResize8u = 0, kResize16u = 1, kResize32f = 2 };

// How a build's cubic and Lanczos kernels evaluate: the generic build in double precision, the
// SSE build in single precision, the SSE2 and SSSE3 builds with one vector evaluation, and the
// SSE3 build with that evaluation except for its float Lanczos rows' edge columns, which it
// evaluates in double precision.
enum ResizeFamily : int {
    kResizeFamilyGeneric = 0,
    kResizeFamilySse = 1,
    kResizeFamilyVector = 2,
    kResizeFamilyVectorSse3 = 3,
};

// Row offsets are 64-bit: rows times a step can exceed 32 bits on large images.
using ResizeRowOffset = std::ptrdiff_t;

// Steps, offsets, pixelStep and channels count samples of the driver's type.
using ResizeNearestDriver = void (*)(const void* src, void* dst, int32_t dstStep, int32_t width, int32_t height,
                                     const ResizeRowOffset* rowIndex, const int32_t* colIndex, int32_t pixelStep);
using ResizeLinearDriver = void (*)(const void* src, void* dst, int32_t srcStep, int32_t dstStep, int32_t width,
                                    int32_t height, const ResizeRowOffset* rowIndex, const int32_t* colIndex,
                                    const void* rowWeights, const void* colWeights, void* buffer0, void* buffer1,
                                    int32_t pixelStep, int32_t channels);
using ResizeCubicDriver = void (*)(const void* src, void* dst, int32_t srcStep, int32_t dstStep, int32_t width,
                                   int32_t height, const ResizeRowOffset* rowIndex, const int32_t* colIndex,
                                   const float* rowFractions, const float* colFractions, float* buffer0, float* buffer1,
                                   float* buffer2, float* buffer3, int32_t pixelStep, int32_t channels);
using ResizeLanczosDriver = void (*)(const void* src, void* dst, int32_t srcStep, int32_t dstStep, int32_t width,
                                     int32_t height, const ResizeRowOffset* rowIndex, const int32_t* colIndex,
                                     const float* rowWeights, const float* colWeights, float* const* buffers,
                                     int32_t leftRoom, int32_t topRoom, int32_t rightExtent, int32_t bottomExtent,
                                     int32_t upscaling, int32_t pixelStep, int32_t channels);
using ResizeLanczosInteriorDriver = void (*)(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                             int32_t width, int32_t height, const ResizeRowOffset* rowIndex,
                                             const int32_t* colIndex, const float* rowWeights, const float* colWeights,
                                             float* const* buffers, int32_t pixelStep, int32_t channels);

// The 33 slots, slot = 3 x kind + data type, grouped by argument list. An empty slot is a
// driver that is not built; the core refuses that kind.
struct ResizeDriverTable {
    ResizeNearestDriver nearest[9];           // slots 0-8: C3, C1, C4
    ResizeLinearDriver linear[6];             // slots 9-14: Cn, C1
    ResizeCubicDriver cubic[6];               // slots 15-20: Cn, C1
    ResizeLanczosDriver lanczos[6];           // slots 21-26: Cn, C1
    ResizeLanczosInteriorDriver interior[6];  // slots 27-32: Cn, C1 (never selected)
};

using ResizeAllocFn = void* (*)(int64_t count);
// The supersampling kernels' column-sum services: a byte buffer, a zero fill with its status, and
// a row summation (source, byte step, pixels, rows, 16-byte-aligned slots, three-channel pixel
// step).
using ResizeAlloc8Fn = void* (*)(int32_t bytes);
using ResizeSetZeroFn = int32_t (*)(void* p, int32_t bytes);
using ResizeSumRowsFn = void (*)(const void* src, int32_t srcStep, int32_t width, int32_t rows, void* sums,
                                 int32_t pixelStep);
using ResizeLanczosWeightsFn = void (*)(const float* fractions, int32_t count, float* weights);

// One supersampling kernel: the region's first sample, the destination, byte steps, the source
// columns and rows the kernel may read (counted from the region's origin), the destination size,
// source pixels per destination pixel on each axis, the factor that turns a footprint's sum into
// its mean, the pixel step of three-channel images and the ratio mode (1: the vertical ratio has
// a fraction, 2: the horizontal one, 3: both). Returns 0, or kResizeNoMemory.
using ResizeSuperSampleKernel = ResizeStatus (*)(const void* src, void* dst, int64_t srcStep, int64_t dstStep,
                                                 int32_t srcColumns, int32_t srcRows, int32_t dstWidth,
                                                 int32_t dstHeight, double xRatio, double yRatio, double areaScale,
                                                 int32_t pixelStep, int32_t ratioMode);

// One level's supersampling parts, for the tests: its zero fill, buffers, the row summations and
// the kernels (both by sample type, then one, three and four channels).
struct ResizeSuperSampleParts {
    ResizeSetZeroFn setZero;
    ResizeAlloc8Fn alloc8;
    ResizeAllocFn alloc32;
    const ResizeSumRowsFn* sumRows;
    const ResizeSuperSampleKernel* kernels;
};

// What distinguishes one build's core from another.
struct ResizeBuild {
    const ResizeDriverTable* drivers;
    ResizeAllocFn alloc32;
    ResizeAllocFn alloc16;
    ResizeLanczosWeightsFn lanczosWeights;
    const ResizeSuperSampleKernel* superSample;  // 9: 8u, 16u, 32f by C1, C3, C4; null: none built
};

// The core's arguments in their order.
struct ResizeCoreArgs {
    const void* src;
    int32_t srcWidth, srcHeight, srcStep;
    int32_t roiX, roiY, roiWidth, roiHeight;
    void* dst;
    int32_t dstStep, dstWidth, dstHeight;
    double xFactor, yFactor;
    int32_t pixelStep, channels, dataType, planar, interpolation;
};

ResizeStatus ResizeCoreRun(const ResizeBuild& build, const ResizeCoreArgs& args);
// The supersampling entry: the core's checks (without the kind), the destination size, the ratios
// and their mode, then one kernel call (one per plane).
ResizeStatus ResizeSuperSampleRun(const ResizeBuild& build, const ResizeCoreArgs& args);

// Aligned working memory (counts of 4-byte or 2-byte elements); ResizeAlignedFree takes
// any of them, or null.
void* ResizeAlignedAlloc32_Generic(int64_t count);
void* ResizeAlignedAlloc16_Generic(int64_t count);
void ResizeAlignedFree(void* block);
// A byte buffer: null for fewer than one byte.
void* ResizeAlignedAlloc8_Generic(int32_t bytes);
// -8 for a null pointer (before -6 for a count below 1), else the bytes are cleared and 0.
[[nodiscard]] int32_t ResizeSetZero8u_Generic(void* p, int32_t bytes);
// Shared by the SSE3 pair: the block placement without the prefetch.
void* ResizeAlignedAllocBytes(int64_t count, int64_t elementSize);

// Whether, under the caller's rounding mode, rounding the double product s x scale to the nearest
// integer gives every float sum s >= 0 the byte that adding 0.5 to the product and truncating
// gives (255 for everything from 255 up).
[[nodiscard]] bool ResizeNearestScalingHolds(double scale);

inline constexpr int kResizeLanczosTableSize = 302;
extern const float ResizeLanczos3Table[kResizeLanczosTableSize];

// Copies n floats; -8 for a null pointer before -6 for n below 1, else 0.
[[nodiscard]] int32_t ResizeCopy32fChecked(const float* from, float* to, int32_t n);

using ResizeCoreFn = ResizeStatus (*)(const void* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                      int32_t roiX, int32_t roiY, int32_t roiWidth, int32_t roiHeight, void* dst,
                                      int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor,
                                      double yFactor, int32_t pixelStep, int32_t channels, int32_t dataType,
                                      int32_t planar, int32_t interpolation);

// The per-level entry of one layout: plane-pointer checks, then the build's supersampling entry
// for a supersampling request that enlarges neither axis, else the build's core.
ResizeStatus ResizeEntryRun(ResizeCoreFn core, ResizeCoreFn superSample, const void* src, int32_t srcWidth,
                            int32_t srcHeight, int32_t srcStep, int32_t roiX, int32_t roiY, int32_t roiWidth,
                            int32_t roiHeight, const void* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                            double xFactor, double yFactor, int32_t interpolation, int32_t pixelStep, int32_t channels,
                            bool planar);

// What the dispatch and the tests reach of one level: its driver table, its core, its
// supersampling entry, its five entries and its checked float row copy.
using ResizeInterleavedFn = ResizeStatus (*)(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                             int32_t roiX, int32_t roiY, int32_t roiWidth, int32_t roiHeight,
                                             uint8_t* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                                             double xFactor, double yFactor, int32_t interpolation);
using ResizePlanarFn = ResizeStatus (*)(const uint8_t* const* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                        int32_t roiX, int32_t roiY, int32_t roiWidth, int32_t roiHeight,
                                        uint8_t* const* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                                        double xFactor, double yFactor, int32_t interpolation);
struct ResizeLevelRecord {
    const ResizeDriverTable* drivers;
    ResizeCoreFn core;
    ResizeCoreFn superSample;
    ResizeInterleavedFn c1, c3, c4;
    ResizePlanarFn p3, p4;
    int32_t (*copy32f)(const float* from, float* to, int32_t n);
    const ResizeSuperSampleParts* superParts;
};

}  // namespace resize

// The generic and SSE weight functions read the kernel table themselves; the vector levels'
// take it as an argument.
namespace resize::generic {
extern const ResizeLevelRecord kLevel;
void ResizeLanczosWeights_Generic(const float* fractions, int32_t count, float* weights);
}  // namespace resize::generic
namespace resize::sse {
extern const ResizeLevelRecord kLevel;
void ResizeLanczosWeights_SSE(const float* fractions, int32_t count, float* weights);
}  // namespace resize::sse
namespace resize::sse2 {
extern const ResizeLevelRecord kLevel;
void ResizeLanczosWeights_SSE2(const float* fractions, int32_t count, float* weights, const float* table);
}  // namespace resize::sse2
namespace resize::sse3 {
extern const ResizeLevelRecord kLevel;
void ResizeLanczosWeights_SSE3(const float* fractions, int32_t count, float* weights, const float* table);
void* ResizeAlignedAlloc32_SSE3(int64_t count);
void* ResizeAlignedAlloc16_SSE3(int64_t count);
void* ResizeAlignedAlloc8_SSE3(int32_t bytes);
}  // namespace resize::sse3
namespace resize::ssse3 {
extern const ResizeLevelRecord kLevel;
void ResizeLanczosWeights_SSSE3(const float* fractions, int32_t count, float* weights, const float* table);
}  // namespace resize::ssse3
