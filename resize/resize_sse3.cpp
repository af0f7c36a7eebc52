// The SSE3 build: vector integer kernels, float kernels partly in double precision, nearest
// drivers that copy two pixels per step, and prefetching allocators.
#include <pmmintrin.h>

#include <cstring>

#include "resize/ResizeDrivers.h"
#include "resize/ResizeKernels.h"
#include "resize/ResizeLinearInt.h"

namespace resize::sse3 {

#define KV_RESIZE_SUFFIX SSE3
#define KV_RESIZE_NO_HORZ32F_CN_SINGLE
#define KV_RESIZE_OWN_VERT32F_C3IN4
#include "resize/ResizeLinear32f.inc"
#include "resize/ResizeLanczosVec.inc"

// The four- and three-channel horizontal kernels evaluate in double precision, as the generic
// build's do.
void ResizeRowLinearHorz32fC4_SSE3(const float* s, int32_t width, const int32_t* colIndex, const float* colWeights,
                                   float* out)
{
    generic::ResizeRowLinearHorz32fC4_Generic(s, width, colIndex, colWeights, out);
}
void ResizeRowLinearHorz32fC3_SSE3(const float* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                                   const float* colWeights, float* out)
{
    generic::ResizeRowLinearHorz32fC3_Generic(s, width, pixelStep, colIndex, colWeights, out);
}
// 1 - w is rounded to float; the products and the sum are carried in double precision.
void ResizeRowLinearVert32fC3in4_SSE3(float* d, int32_t width, float w, const float* top, const float* bottom)
{
    const double u = static_cast<float>(1.0f - w);
    const double t = w;
    for (int32_t q = 0; q < width; ++q)
        for (int c = 0; c < 3; ++c)
            d[4 * q + c] = static_cast<float>(top[3 * q + c] * u + bottom[3 * q + c] * t);
}

#include "resize/ResizeVectorNames.inc"

// The lane operations this level's kernels are written over.
struct Lanes : ShufflePairwiseSums<Lanes> {
    static constexpr bool kByteShuffle = false;
};
using IntKernels = LinearIntKernels<Lanes>;
constinit const LinearIntKernelTable kLinearIntKernels = LinearIntTableOf<IntKernels>();

// The block placement of the generic allocators, then a prefetch of the line 128 bytes on.
void* ResizeAlignedAlloc32_SSE3(int64_t count)
{
    void* p = ResizeAlignedAllocBytes(count, 4);
    if (p)
        _mm_prefetch(static_cast<const char*>(p) + 128, _MM_HINT_T0);
    return p;
}
void* ResizeAlignedAlloc16_SSE3(int64_t count)
{
    void* p = ResizeAlignedAllocBytes(count, 2);
    if (p)
        _mm_prefetch(static_cast<const char*>(p) + 128, _MM_HINT_T0);
    return p;
}

#define KV_RESIZE_INT_KERNELS IntKernels
#define KV_RESIZE_F32_KERNEL(base) base##_SSE3
#define KV_RESIZE_F32CN_KERNEL(base) base##_SSE3
#define KV_RESIZE_NEAREST_PAIRS true
#define KV_RESIZE_NEAREST_KERNEL(base) base##_SSE3
#define KV_RESIZE_NEAREST_C4_KERNEL(base) sse2::base##_SSE2
#define KV_RESIZE_ALLOC32 ResizeAlignedAlloc32_SSE3
#define KV_RESIZE_ALLOC16 ResizeAlignedAlloc16_SSE3
#define KV_RESIZE_LANCZOS_WEIGHTS LanczosWeightsOfBuild
#define KV_RESIZE_FAMILY kResizeFamilyVectorSse3
#include "resize/ResizeLevel.inc"

}  // namespace resize::sse3
