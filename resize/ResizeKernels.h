// Kernels that one level borrows from another, and the linear kernel tables of every level.
#pragma once

#include <cstdint>

#include "resize/ResizeInternal.h"

namespace resize {

// One level's 8-bit and 16-bit linear kernels, by slot (tests compare each level's with the
// generic ones).
struct LinearIntKernelTable {
    // Horizontal arguments run source, width in pixels, sample offsets, weight pairs, output row.
    // The output must hold width times the channel count.
    void (*horz8uC4)(const uint8_t*, int32_t, const int32_t*, const uint16_t*, uint16_t*);
    // The extra integer after the width is the pixel step, needed because three-channel pixels may
    // be stored three or four samples apart.
    void (*horz8uC3)(const uint8_t*, int32_t, int32_t, const int32_t*, const uint16_t*, uint16_t*);
    void (*horz8uC1)(const uint8_t*, int32_t, const int32_t*, const uint16_t*, uint16_t*);
    // Vertical arguments run destination, sample count, the bottom row's weight out of 16384, top
    // row, bottom row.
    void (*vert8u)(uint8_t*, int32_t, uint32_t, const uint16_t*, const uint16_t*);
    // The count here is in pixels, unlike the entry above, although the two pointer types are
    // identical.
    void (*vert8uC3in4)(uint8_t*, int32_t, uint32_t, const uint16_t*, const uint16_t*);
    // Rows from the 16-bit kernels carry no fraction bits while the 8-bit ones carry six, so a
    // horizontal kernel must be paired with a vertical one of the same sample type.
    void (*horz16uC4)(const uint16_t*, int32_t, const int32_t*, const uint16_t*, uint16_t*);
    void (*horz16uC3)(const uint16_t*, int32_t, int32_t, const int32_t*, const uint16_t*, uint16_t*);
    void (*horz16uC1)(const uint16_t*, int32_t, const int32_t*, const uint16_t*, uint16_t*);
    void (*vert16u)(uint16_t*, int32_t, uint32_t, const uint16_t*, const uint16_t*);
    void (*vert16uC3in4)(uint16_t*, int32_t, uint32_t, const uint16_t*, const uint16_t*);
};

// K needs static members with the ten names used here. Being constexpr, the function can
// initialize a constinit table.
template <class K>
constexpr LinearIntKernelTable LinearIntTableOf()
{
    // The values are matched to the fields by position. Several fields share a type, such as the
    // C4 and C1 horizontal ones, so a swapped pair would still compile and call the wrong kernel.
    return {K::Horz8uC4,  K::Horz8uC3,  K::Horz8uC1,  K::Vert8u,  K::Vert8uC3in4,
            K::Horz16uC4, K::Horz16uC3, K::Horz16uC1, K::Vert16u, K::Vert16uC3in4};
}

// One level's float linear kernels, by slot.
struct LinearFloatKernelTable {
    // Float weights hold one fraction per column, so a weight array laid out in pairs for the
    // integer kernels does not fit here.
    void (*horzC4)(const float*, int32_t, const int32_t*, const float*, float*);
    void (*horzC3)(const float*, int32_t, int32_t, const int32_t*, const float*, float*);
    void (*horzC1)(const float*, int32_t, const int32_t*, const float*, float*);
    // The third argument is the bottom row's share as a fraction: 0 selects the top row for finite
    // samples, 1 the bottom.
    void (*vert)(float*, int32_t, float, const float*, const float*);
    void (*vertC3in4)(float*, int32_t, float, const float*, const float*);
};

template <class K>
constexpr LinearFloatKernelTable LinearFloatTableOf()
{
    // Position decides here too: HorzC4 and HorzC1 have the same type, as do Vert and VertC3in4,
    // so the compiler cannot catch an exchange.
    return {K::HorzC4, K::HorzC3, K::HorzC1, K::Vert, K::VertC3in4};
}

}  // namespace resize

namespace resize::generic {

// The scalar integer kernels, which the SSE level shares.
struct IntKernels {
    static void Horz8uC4(const uint8_t* s, int32_t width, const int32_t* colIndex, const uint16_t* colWeights,
                         uint16_t* out);
    // colIndex must already include pixelStep, which the kernel applies only to reach the second
    // tap.
    static void Horz8uC3(const uint8_t* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                         const uint16_t* colWeights, uint16_t* out);
    static void Horz8uC1(const uint8_t* s, int32_t width, const int32_t* colIndex, const uint16_t* colWeights,
                         uint16_t* out);
    // n is width times channels for a packed row; a count of 0 or less writes nothing.
    static void Vert8u(uint8_t* d, int32_t n, uint32_t w, const uint16_t* top, const uint16_t* bottom);
    // Reads 3 x width samples from each row and spans 4 x width in the destination, without
    // touching the fourth of each pixel.
    static void Vert8uC3in4(uint8_t* d, int32_t width, uint32_t w, const uint16_t* top, const uint16_t* bottom);
    static void Horz16uC4(const uint16_t* s, int32_t width, const int32_t* colIndex, const uint16_t* colWeights,
                          uint16_t* out);
    static void Horz16uC3(const uint16_t* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                          const uint16_t* colWeights, uint16_t* out);
    static void Horz16uC1(const uint16_t* s, int32_t width, const int32_t* colIndex, const uint16_t* colWeights,
                          uint16_t* out);
    static void Vert16u(uint16_t* d, int32_t n, uint32_t w, const uint16_t* top, const uint16_t* bottom);
    static void Vert16uC3in4(uint16_t* d, int32_t width, uint32_t w, const uint16_t* top, const uint16_t* bottom);
};
// A namespace-scope const is internal to its source file by default; this extern declaration, seen
// before the definition, gives the table external linkage.
extern const LinearIntKernelTable kLinearIntKernels;

void ResizeRowLinearHorz32fC4_Generic(const float* s, int32_t width, const int32_t* colIndex, const float* colWeights,
                                      float* out);
// Writes rows packed by three, the layout that the C3in4 vertical kernel below reads.
void ResizeRowLinearHorz32fC3_Generic(const float* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                                      const float* colWeights, float* out);
void ResizeRowLinearHorz32fC1_Generic(const float* s, int32_t width, const int32_t* colIndex, const float* colWeights,
                                      float* out);
// w is the bottom row's fraction, not the 16384-based integer weight of the kernels above.
void ResizeRowLinearVert32f_Generic(float* d, int32_t n, float w, const float* top, const float* bottom);
void ResizeRowLinearVert32fC3in4_Generic(float* d, int32_t width, float w, const float* top, const float* bottom);

}  // namespace resize::generic

// Each vector level's linear kernels.
namespace resize::sse {
// Only a float table is declared for this level, since its integer kernels are the generic ones.
extern const LinearFloatKernelTable kLinearFloatKernels;
}  // namespace resize::sse
namespace resize::sse2 {
// The table names repeat in each level's namespace, so code that compares levels must qualify
// them.
extern const LinearIntKernelTable kLinearIntKernels;
extern const LinearFloatKernelTable kLinearFloatKernels;
}  // namespace resize::sse2
namespace resize::sse3 {
extern const LinearIntKernelTable kLinearIntKernels;
extern const LinearFloatKernelTable kLinearFloatKernels;
}  // namespace resize::sse3
namespace resize::ssse3 {
extern const LinearIntKernelTable kLinearIntKernels;
extern const LinearFloatKernelTable kLinearFloatKernels;
}  // namespace resize::ssse3
