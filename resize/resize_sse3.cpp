// The SSE3 build: vector integer kernels, float kernels partly in double precision, nearest
// drivers that copy two pixels per step, and prefetching allocators.
#include <pmmintrin.h>

#include <cstring>

#include "resize/ResizeDrivers.h"
#include "resize/ResizeKernels.h"

namespace resize::sse3 {

#include "resize/ResizeLinear32f.inc"
#include "resize/ResizeLinearInt.inc"
#include "resize/ResizeLanczosVec.inc"

// The four- and three-channel horizontal kernels evaluate in double precision.
namespace {
inline void Horz32fDouble(const float* s, int32_t width, int32_t step, int32_t ch, const int32_t* colIndex,
                          const float* colWeights, float* out)
{
    for (int32_t i = 0; i < width; ++i) {
        const float* a = s + colIndex[i];
        const double t = colWeights[i];
        for (int32_t c = 0; c < ch; ++c) {
            const double x = a[c];
            out[i * ch + c] = static_cast<float>(x + (static_cast<double>(a[step + c]) - x) * t);
        }
    }
}
}  // namespace

void ResizeRowLinearHorz32fC4_SSE3(const float* s, int32_t width, const int32_t* colIndex, const float* colWeights,
                                   float* out)
{
    Horz32fDouble(s, width, 4, 4, colIndex, colWeights, out);
}
void ResizeRowLinearHorz32fC3_SSE3(const float* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                                   const float* colWeights, float* out)
{
    Horz32fDouble(s, width, pixelStep, 3, colIndex, colWeights, out);
}
void ResizeRowLinearHorz32fC1_SSE3(const float* s, int32_t width, const int32_t* colIndex, const float* colWeights,
                                   float* out)
{
    Horz32fC1Single(s, width, colIndex, colWeights, out);
}
void ResizeRowLinearVert32f_SSE3(float* d, int32_t n, float w, const float* top, const float* bottom)
{
    Vert32fSingle(d, n, w, top, bottom);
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

#define KV_RESIZE_SUFFIX SSE3
#define KV_RESIZE_HORZ32F_C4 ResizeRowLinearHorz32fC4_SSE3
#define KV_RESIZE_HORZ32F_C3 ResizeRowLinearHorz32fC3_SSE3
#include "resize/ResizeVectorNames.inc"

#define KV_NEAREST(NAME, S, CH)                                                                                        \
    KV_RESIZE_NEAREST_DECL(NAME)                                                                                       \
    {                                                                                                                  \
        ResizeDriverNearestImpl<Tag, S, CH, true>(src, dst, dstStep, width, height, rowIndex, colIndex, pixelStep);    \
    }
KV_NEAREST(ResizeDriverNearest8uC3_SSE3, uint8_t, 3)
KV_NEAREST(ResizeDriverNearest16uC3_SSE3, uint16_t, 3)
KV_NEAREST(ResizeDriverNearest32fC3_SSE3, uint32_t, 3)
KV_NEAREST(ResizeDriverNearest8uC1_SSE3, uint8_t, 1)
KV_NEAREST(ResizeDriverNearest16uC1_SSE3, uint16_t, 1)
KV_NEAREST(ResizeDriverNearest32fC1_SSE3, uint32_t, 1)
#undef KV_NEAREST

const ResizeDriverTable ResizeDriverTable_SSE3 = {
    {ResizeDriverNearest8uC3_SSE3, ResizeDriverNearest16uC3_SSE3, ResizeDriverNearest32fC3_SSE3,
     ResizeDriverNearest8uC1_SSE3, ResizeDriverNearest16uC1_SSE3, ResizeDriverNearest32fC1_SSE3,
     sse2::ResizeDriverNearest8uC4_SSE2, sse2::ResizeDriverNearest16uC4_SSE2, sse2::ResizeDriverNearest32fC4_SSE2},
    KV_RESIZE_LINEAR_SLOTS,
    {},
    {},
    {},
};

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

namespace {
const ResizeBuild kBuild = {&ResizeDriverTable_SSE3, ResizeAlignedAlloc32_SSE3, ResizeAlignedAlloc16_SSE3,
                            LanczosWeightsOfBuild};
}

KV_RESIZE_DEFINE_BUILD(SSE3, kBuild)

}  // namespace resize::sse3
