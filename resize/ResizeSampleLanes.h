// Sample loads shared by the vector levels' cubic, Lanczos and supersampling kernels; Tag, a type
// private to each level's unit, keeps each level's copy apart.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "resize/ResizeInternal.h"

namespace resize {

// The families whose cubic, Lanczos and supersampling kernels use four-wide lanes.
constexpr bool IsVectorFamily(int family)
{
    return family == kResizeFamilyVector || family == kResizeFamilyVectorSse3;
}

template <class Tag>
struct SampleLanes {
    // Four consecutive samples as floats, converted exactly.
    template <class S>
    static __m128 LoadFour(const S* p)
    {
        if constexpr (std::is_same_v<S, float>) {
            return _mm_loadu_ps(p);
        } else if constexpr (sizeof(S) == 2) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, _mm_setzero_si128()));
        } else {
            int32_t x;
            std::memcpy(&x, p, 4);
            const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(x), _mm_setzero_si128());
            return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, _mm_setzero_si128()));
        }
    }
};

}  // namespace resize
