// The SSE3 build: vector integer kernels, float kernels partly in double precision, nearest
// drivers that copy two pixels per step, and prefetching allocators.
#include <pmmintrin.h>

#include <cstring>

#include "resize/ResizeKernels.h"
#include "resize/ResizeLevel.h"
#include "resize/ResizeLanczosWeights.h"
#include "resize/ResizeLinearFloat.h"
#include "resize/ResizeLinearInt.h"

namespace resize::sse3 {

// The lane operations this level's kernels are written over.
struct Lanes : ShufflePairwiseSums<Lanes> {
    static constexpr bool kByteShuffle = false;
};
using IntKernels = LinearIntKernels<Lanes>;
constinit const LinearIntKernelTable kLinearIntKernels = LinearIntTableOf<IntKernels>();

// The four- and three-channel horizontal kernels evaluate in double precision, as the generic
// build's do; the three-in-four vertical kernel rounds 1 - w to float and carries the products
// and the sum in double precision.
struct FloatKernels : LinearFloatKernels<Lanes> {
    static constexpr auto HorzC4 = generic::ResizeRowLinearHorz32fC4_Generic;
    static constexpr auto HorzC3 = generic::ResizeRowLinearHorz32fC3_Generic;
    static void VertC3in4(float* d, int32_t width, float w, const float* top, const float* bottom);
};
void FloatKernels::VertC3in4(float* d, int32_t width, float w, const float* top, const float* bottom)
{
    const double u = static_cast<float>(1.0f - w);
    const double t = w;
    for (int32_t q = 0; q < width; ++q)
        for (int c = 0; c < 3; ++c)
            d[4 * q + c] = static_cast<float>(top[3 * q + c] * u + bottom[3 * q + c] * t);
}
constinit const LinearFloatKernelTable kLinearFloatKernels = LinearFloatTableOf<FloatKernels>();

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

// The byte buffer of the supersampling kernels, with the same prefetch.
void* ResizeAlignedAlloc8_SSE3(int32_t bytes)
{
    void* p = ResizeAlignedAllocBytes(bytes, 1);
    if (p)
        _mm_prefetch(static_cast<const char*>(p) + 128, _MM_HINT_T0);
    return p;
}

void ResizeLanczosWeights_SSE3(const float* fractions, int32_t count, float* weights, const float* table)
{
    LanczosWeightKernels<Lanes>::Weights(fractions, count, weights, table);
}

namespace {
struct Tag {};
}  // namespace

// The zero fill of the supersampling kernels: 16-byte stores, any alignment.
void* ResizeSetZeroBytes_SSE3(void* dst, int32_t n)
{
    return SuperSums<Tag, kResizeLevelSse3>::SetZeroBytesVector(dst, n);
}
int32_t ResizeSetZero8u_SSE3(void* p, int32_t n)
{
    return ResizeSetZeroChecked(p, n, ResizeSetZeroBytes_SSE3);
}

namespace {
using Build = ResizeLevelBuild<Tag, IntKernels, FloatKernels, kResizeFamilyVectorSse3, true, ResizeAlignedAlloc32_SSE3,
                               ResizeAlignedAlloc16_SSE3, LanczosWeightKernels<Lanes>::WeightsOfTable, kResizeLevelSse3,
                               ResizeAlignedAlloc8_SSE3, ResizeSetZero8u_SSE3>;
}  // namespace
constinit const ResizeLevelRecord kLevel = Build::kLevel;

}  // namespace resize::sse3
