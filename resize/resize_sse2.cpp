// The SSE2 build: vector integer kernels, single-precision float kernels, plain-copy nearest
// drivers.
#include <emmintrin.h>

#include <cstring>

#include "resize/ResizeDrivers.h"
#include "resize/ResizeKernels.h"

namespace resize::sse2 {

#include "resize/ResizeLinear32f.inc"
#include "resize/ResizeLinearInt.inc"
#include "resize/ResizeLanczosVec.inc"

void ResizeRowLinearHorz32fC4_SSE2(const float* s, int32_t width, const int32_t* colIndex, const float* colWeights,
                                   float* out)
{
    Horz32fC4Single(s, width, colIndex, colWeights, out);
}
void ResizeRowLinearHorz32fC3_SSE2(const float* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                                   const float* colWeights, float* out)
{
    Horz32fC3Single(s, width, pixelStep, colIndex, colWeights, out);
}
void ResizeRowLinearHorz32fC1_SSE2(const float* s, int32_t width, const int32_t* colIndex, const float* colWeights,
                                   float* out)
{
    Horz32fC1Single(s, width, colIndex, colWeights, out);
}
void ResizeRowLinearVert32f_SSE2(float* d, int32_t n, float w, const float* top, const float* bottom)
{
    Vert32fSingle(d, n, w, top, bottom);
}
void ResizeRowLinearVert32fC3in4_SSE2(float* d, int32_t width, float w, const float* top, const float* bottom)
{
    Vert32fC3in4Single(d, width, w, top, bottom);
}

#define KV_RESIZE_SUFFIX SSE2
#define KV_RESIZE_HORZ32F_C4 ResizeRowLinearHorz32fC4_SSE2
#define KV_RESIZE_HORZ32F_C3 ResizeRowLinearHorz32fC3_SSE2
#include "resize/ResizeVectorNames.inc"

#define KV_NEAREST(NAME, S, CH)                                                                                        \
    KV_RESIZE_NEAREST_DECL(NAME)                                                                                       \
    {                                                                                                                  \
        ResizeDriverNearestImpl<Tag, S, CH, false>(src, dst, dstStep, width, height, rowIndex, colIndex, pixelStep);   \
    }
KV_NEAREST(ResizeDriverNearest8uC3_SSE2, uint8_t, 3)
KV_NEAREST(ResizeDriverNearest16uC3_SSE2, uint16_t, 3)
KV_NEAREST(ResizeDriverNearest32fC3_SSE2, uint32_t, 3)
KV_NEAREST(ResizeDriverNearest8uC1_SSE2, uint8_t, 1)
KV_NEAREST(ResizeDriverNearest16uC1_SSE2, uint16_t, 1)
KV_NEAREST(ResizeDriverNearest32fC1_SSE2, uint32_t, 1)
KV_NEAREST(ResizeDriverNearest8uC4_SSE2, uint8_t, 4)
KV_NEAREST(ResizeDriverNearest16uC4_SSE2, uint16_t, 4)
KV_NEAREST(ResizeDriverNearest32fC4_SSE2, uint32_t, 4)
#undef KV_NEAREST

const ResizeDriverTable ResizeDriverTable_SSE2 = {
    {ResizeDriverNearest8uC3_SSE2, ResizeDriverNearest16uC3_SSE2, ResizeDriverNearest32fC3_SSE2,
     ResizeDriverNearest8uC1_SSE2, ResizeDriverNearest16uC1_SSE2, ResizeDriverNearest32fC1_SSE2,
     ResizeDriverNearest8uC4_SSE2, ResizeDriverNearest16uC4_SSE2, ResizeDriverNearest32fC4_SSE2},
    KV_RESIZE_LINEAR_SLOTS,
    {},
    {},
    {},
};

namespace {
const ResizeBuild kBuild = {&ResizeDriverTable_SSE2, ResizeAlignedAlloc32_Generic, ResizeAlignedAlloc16_Generic,
                            LanczosWeightsOfBuild};
}

KV_RESIZE_DEFINE_BUILD(SSE2, kBuild)

}  // namespace resize::sse2
