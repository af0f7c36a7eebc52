// The SSSE3 build: byte shuffles gather the tap pairs of the 8-bit horizontal kernels and
// horizontal additions sum the 16-bit products; float four- and three-channel rows use the SSE2
// build's kernels; nearest drivers come from the SSE3 and SSE2 builds.
#include <tmmintrin.h>

#include <cstring>

#include "resize/ResizeDrivers.h"
#include "resize/ResizeKernels.h"

namespace resize::ssse3 {

#define KV_RESIZE_SUFFIX SSSE3
#define KV_RESIZE_NO_HORZ32F_CN_SINGLE
// Horizontal addition of (a0 a1 a2 a3) and (b0 b1 b2 b3) gives (a0+a1, a2+a3, b0+b1, b2+b3). The
// includes below can only see this macro if it is defined before them.
#define KV_RESIZE_HADD_EPI32(a, b) _mm_hadd_epi32(a, b)
#include "resize/ResizeLinear32f.inc"
#include "resize/ResizeLinearInt.inc"
#include "resize/ResizeLanczosVec.inc"

namespace {

// Two columns' tap pixels (a0..a3 b0..b3 | c0..c3 d0..d3) to the 16-bit pairs of each column.
inline void ShufflePairs(__m128i bytes, __m128i& first, __m128i& second)
{
    // An index of -1 has its top bit set, which makes the shuffle write a zero byte, so each
    // sample is widened to 16 bits without sign. The result is a0 b0 a1 b1 a2 b2 a3 b3: the two
    // taps of a channel lie side by side, as a pairwise multiply-and-add needs them.
    const __m128i lo = _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    // The same pattern moved up by eight bytes, for the column in the upper half.
    const __m128i hi = _mm_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    first = _mm_shuffle_epi8(bytes, lo);
    second = _mm_shuffle_epi8(bytes, hi);
}

// Works on two columns per step and finishes an odd last one alone: a width of 5 takes columns 0-1
// and 2-3 in the loop and column 4 in the tail. The loader supplies a column's two tap pixels in
// its low eight bytes, and ch, 4 or 3, sets only how the results are stored.
template <class Load>
inline void Horz8uTwoColumns(Load load, int32_t width, const uint16_t* colWeights, uint16_t* out, int32_t ch)
{
    int32_t i = 0;
    for (; i + 2 <= width; i += 2) {
        __m128i p0, p1;
        ShufflePairs(_mm_unpacklo_epi64(load(i), load(i + 1)), p0, p1);
        const __m128i a = Horz8uColumn(p0, WeightPair(colWeights, i));
        const __m128i b = Horz8uColumn(p1, WeightPair(colWeights, i + 1));
        // Narrowing saturates to signed 16 bits and keeps the order: column i in the low four
        // lanes, column i + 1 in the high four.
        const __m128i packed = _mm_packs_epi32(a, b);
        if (ch == 4) {
            // This store needs a 16-byte aligned address. As i is even here, the offset of 8 * i
            // bytes is a multiple of 16, so an aligned out stays aligned at every step.
            _mm_store_si128(reinterpret_cast<__m128i*>(out + 4 * i), packed);
        } else {
            Store3x16(out + 3 * i, packed);
            // Shifting by eight bytes brings the second column's lanes to the bottom; its output
            // starts three values after the first's.
            Store3x16(out + 3 * i + 3, _mm_srli_si128(packed, 8));
        }
    }
    // Only the first shuffled half is used here, since a single column was loaded.
    if (i < width) {
        __m128i p0, p1;
        ShufflePairs(load(i), p0, p1);
        const __m128i a = Horz8uColumn(p0, WeightPair(colWeights, i));
        const __m128i packed = _mm_packs_epi32(a, a);
        if (ch == 4)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * i), packed);
        else
            Store3x16(out + 3 * i, packed);
    }
}

}  // namespace

void ResizeRowLinearHorz8uC4_SSSE3(const uint8_t* s, int32_t width, const int32_t* colIndex, const uint16_t* colWeights,
                                   uint16_t* out)
{
    // colIndex is added to a byte pointer, so its entries are byte offsets and not pixel numbers.
    Horz8uTwoColumns([&](int32_t i) { return Load64v(s + colIndex[i]); }, width, colWeights, out, 4);
}
void ResizeRowLinearHorz8uC3_SSSE3(const uint8_t* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                                   const uint16_t* colWeights, uint16_t* out)
{
    Horz8uTwoColumns([&](int32_t i) { return Load8uC3(s + colIndex[i], pixelStep); }, width, colWeights, out, 3);
}
void ResizeRowLinearHorz8uC1_SSSE3(const uint8_t* s, int32_t width, const int32_t* colIndex, const uint16_t* colWeights,
                                   uint16_t* out)
{
    Horz8uC1Vec(s, width, colIndex, colWeights, out);
}

#define KV_RESIZE_OWN_HORZ8U
#include "resize/ResizeVectorNames.inc"

#define KV_RESIZE_INT_KERNEL(base) base##_SSSE3
#define KV_RESIZE_F32_KERNEL(base) base##_SSSE3
// The namespace is part of the pasted name, so rows of several channels resolve to the SSE2
// functions while the setting above keeps this build's own.
#define KV_RESIZE_F32CN_KERNEL(base) sse2::base##_SSE2
#define KV_RESIZE_NEAREST_KERNEL(base) sse3::base##_SSE3
#define KV_RESIZE_NEAREST_C4_KERNEL(base) sse2::base##_SSE2
#define KV_RESIZE_ALLOC32 ResizeAlignedAlloc32_Generic
#define KV_RESIZE_ALLOC16 ResizeAlignedAlloc16_Generic
#define KV_RESIZE_LANCZOS_WEIGHTS LanczosWeightsOfBuild
#define KV_RESIZE_FAMILY kResizeFamilyVector
#include "resize/ResizeLevel.inc"

}  // namespace resize::ssse3
