// Kernels and drivers that one build borrows from another, and the named kernels of every build.
#pragma once

#include <cstdint>

#include "resize/ResizeInternal.h"

namespace resize::generic {

void ResizeRowLinearHorz8uC4_Generic(const uint8_t* s, int32_t width, const int32_t* colIndex,
                                     const uint16_t* colWeights, uint16_t* out);
void ResizeRowLinearHorz8uC3_Generic(const uint8_t* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                                     const uint16_t* colWeights, uint16_t* out);
void ResizeRowLinearHorz8uC1_Generic(const uint8_t* s, int32_t width, const int32_t* colIndex,
                                     const uint16_t* colWeights, uint16_t* out);
void ResizeRowLinearVert8u_Generic(uint8_t* d, int32_t n, uint32_t w, const uint16_t* top, const uint16_t* bottom);
void ResizeRowLinearVert8uC3in4_Generic(uint8_t* d, int32_t width, uint32_t w, const uint16_t* top,
                                        const uint16_t* bottom);

void ResizeRowLinearHorz16uC4_Generic(const uint16_t* s, int32_t width, const int32_t* colIndex,
                                      const uint16_t* colWeights, uint16_t* out);
void ResizeRowLinearHorz16uC3_Generic(const uint16_t* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                                      const uint16_t* colWeights, uint16_t* out);
void ResizeRowLinearHorz16uC1_Generic(const uint16_t* s, int32_t width, const int32_t* colIndex,
                                      const uint16_t* colWeights, uint16_t* out);
void ResizeRowLinearVert16u_Generic(uint16_t* d, int32_t n, uint32_t w, const uint16_t* top, const uint16_t* bottom);
void ResizeRowLinearVert16uC3in4_Generic(uint16_t* d, int32_t width, uint32_t w, const uint16_t* top,
                                         const uint16_t* bottom);

void ResizeRowLinearHorz32fC4_Generic(const float* s, int32_t width, const int32_t* colIndex, const float* colWeights,
                                      float* out);
void ResizeRowLinearHorz32fC3_Generic(const float* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                                      const float* colWeights, float* out);
void ResizeRowLinearHorz32fC1_Generic(const float* s, int32_t width, const int32_t* colIndex, const float* colWeights,
                                      float* out);
void ResizeRowLinearVert32f_Generic(float* d, int32_t n, float w, const float* top, const float* bottom);
void ResizeRowLinearVert32fC3in4_Generic(float* d, int32_t width, float w, const float* top, const float* bottom);

#define KV_RESIZE_NEAREST_DECL(NAME)                                                                                   \
    void NAME(const void* src, void* dst, int32_t dstStep, int32_t width, int32_t height,                              \
              const ResizeRowOffset* rowIndex, const int32_t* colIndex, int32_t pixelStep)

KV_RESIZE_NEAREST_DECL(ResizeDriverNearest8uC3_Generic);
KV_RESIZE_NEAREST_DECL(ResizeDriverNearest16uC3_Generic);
KV_RESIZE_NEAREST_DECL(ResizeDriverNearest32fC3_Generic);
KV_RESIZE_NEAREST_DECL(ResizeDriverNearest8uC1_Generic);
KV_RESIZE_NEAREST_DECL(ResizeDriverNearest16uC1_Generic);
KV_RESIZE_NEAREST_DECL(ResizeDriverNearest32fC1_Generic);
KV_RESIZE_NEAREST_DECL(ResizeDriverNearest8uC4_Generic);
KV_RESIZE_NEAREST_DECL(ResizeDriverNearest16uC4_Generic);
KV_RESIZE_NEAREST_DECL(ResizeDriverNearest32fC4_Generic);

}  // namespace resize::generic

namespace resize::sse2 {
KV_RESIZE_NEAREST_DECL(ResizeDriverNearest8uC4_SSE2);
KV_RESIZE_NEAREST_DECL(ResizeDriverNearest16uC4_SSE2);
KV_RESIZE_NEAREST_DECL(ResizeDriverNearest32fC4_SSE2);
}  // namespace resize::sse2

namespace resize::sse3 {
KV_RESIZE_NEAREST_DECL(ResizeDriverNearest8uC3_SSE3);
KV_RESIZE_NEAREST_DECL(ResizeDriverNearest16uC3_SSE3);
KV_RESIZE_NEAREST_DECL(ResizeDriverNearest32fC3_SSE3);
KV_RESIZE_NEAREST_DECL(ResizeDriverNearest8uC1_SSE3);
KV_RESIZE_NEAREST_DECL(ResizeDriverNearest16uC1_SSE3);
KV_RESIZE_NEAREST_DECL(ResizeDriverNearest32fC1_SSE3);
}  // namespace resize::sse3

// The linear kernels of the vector builds, by their names (tests compare them with the
// generic ones).
#define KV_RESIZE_DECLARE_INT_KERNELS(S)                                                                               \
    void ResizeRowLinearHorz8uC4_##S(const uint8_t*, int32_t, const int32_t*, const uint16_t*, uint16_t*);             \
    void ResizeRowLinearHorz8uC3_##S(const uint8_t*, int32_t, int32_t, const int32_t*, const uint16_t*, uint16_t*);    \
    void ResizeRowLinearHorz8uC1_##S(const uint8_t*, int32_t, const int32_t*, const uint16_t*, uint16_t*);             \
    void ResizeRowLinearVert8u_##S(uint8_t*, int32_t, uint32_t, const uint16_t*, const uint16_t*);                     \
    void ResizeRowLinearVert8uC3in4_##S(uint8_t*, int32_t, uint32_t, const uint16_t*, const uint16_t*);                \
    void ResizeRowLinearHorz16uC4_##S(const uint16_t*, int32_t, const int32_t*, const uint16_t*, uint16_t*);           \
    void ResizeRowLinearHorz16uC3_##S(const uint16_t*, int32_t, int32_t, const int32_t*, const uint16_t*, uint16_t*);  \
    void ResizeRowLinearHorz16uC1_##S(const uint16_t*, int32_t, const int32_t*, const uint16_t*, uint16_t*);           \
    void ResizeRowLinearVert16u_##S(uint16_t*, int32_t, uint32_t, const uint16_t*, const uint16_t*);                   \
    void ResizeRowLinearVert16uC3in4_##S(uint16_t*, int32_t, uint32_t, const uint16_t*, const uint16_t*)
#define KV_RESIZE_DECLARE_FLOAT_KERNELS(S)                                                                             \
    void ResizeRowLinearHorz32fC1_##S(const float*, int32_t, const int32_t*, const float*, float*);                    \
    void ResizeRowLinearVert32f_##S(float*, int32_t, float, const float*, const float*);                               \
    void ResizeRowLinearVert32fC3in4_##S(float*, int32_t, float, const float*, const float*)
#define KV_RESIZE_DECLARE_FLOAT_CN_KERNELS(S)                                                                          \
    void ResizeRowLinearHorz32fC4_##S(const float*, int32_t, const int32_t*, const float*, float*);                    \
    void ResizeRowLinearHorz32fC3_##S(const float*, int32_t, int32_t, const int32_t*, const float*, float*)

namespace resize::sse {
KV_RESIZE_DECLARE_FLOAT_KERNELS(SSE);
KV_RESIZE_DECLARE_FLOAT_CN_KERNELS(SSE);
}  // namespace resize::sse
namespace resize::sse2 {
KV_RESIZE_DECLARE_INT_KERNELS(SSE2);
KV_RESIZE_DECLARE_FLOAT_KERNELS(SSE2);
KV_RESIZE_DECLARE_FLOAT_CN_KERNELS(SSE2);
}  // namespace resize::sse2
namespace resize::sse3 {
KV_RESIZE_DECLARE_INT_KERNELS(SSE3);
KV_RESIZE_DECLARE_FLOAT_KERNELS(SSE3);
KV_RESIZE_DECLARE_FLOAT_CN_KERNELS(SSE3);
}  // namespace resize::sse3
namespace resize::ssse3 {
KV_RESIZE_DECLARE_INT_KERNELS(SSSE3);
KV_RESIZE_DECLARE_FLOAT_KERNELS(SSSE3);
}  // namespace resize::ssse3
