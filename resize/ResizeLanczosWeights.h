// Lanczos weights with four-wide single-precision operations: taps 0 to 3, then taps 4 and 5.
// |x| is limited to 3, which reads the two zero entries at the table's end; the sum is formed as
// w0 + w1 + w3 + w2 + w4 + w5. Written once and instantiated by each vector level's unit over
// its lane operations L.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "resize/ResizeInternal.h"

namespace resize {

template <class L>
struct LanczosWeightKernels {
    // Weights of four taps at distances k - 2 - t (k given per lane).
    static __m128 Taps(__m128 k, __m128 t, const float* table)
    {
        const __m128 signMask = _mm_set1_ps(-0.0f);
        __m128 x = _mm_andnot_ps(signMask, _mm_sub_ps(k, t));
        x = _mm_min_ps(x, _mm_set1_ps(3.0f));
        const __m128 s = _mm_mul_ps(x, _mm_set1_ps(100.0f));
        const __m128i j = _mm_cvttps_epi32(s);
        const __m128 frac = _mm_sub_ps(s, _mm_cvtepi32_ps(j));
        alignas(16) int32_t idx[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(idx), j);
        const __m128 t0 = _mm_setr_ps(table[idx[0]], table[idx[1]], table[idx[2]], table[idx[3]]);
        const __m128 t1 = _mm_setr_ps(table[idx[0] + 1], table[idx[1] + 1], table[idx[2] + 1], table[idx[3] + 1]);
        return _mm_add_ps(t0, _mm_mul_ps(frac, _mm_sub_ps(t1, t0)));
    }

    static void Weights(const float* fractions, int32_t count, float* weights, const float* table);

    // The build record's form, over the shared table.
    static void WeightsOfTable(const float* fractions, int32_t count, float* weights)
    {
        Weights(fractions, count, weights, ResizeLanczos3Table);
    }
};

template <class L>
void LanczosWeightKernels<L>::Weights(const float* fractions, int32_t count, float* weights, const float* table)
{
    const __m128 k0 = _mm_setr_ps(-2.0f, -1.0f, 0.0f, 1.0f);
    const __m128 k1 = _mm_setr_ps(2.0f, 3.0f, 3.0f, 3.0f);
    for (int32_t p = 0; p < count; ++p) {
        const __m128 t = _mm_set1_ps(fractions[p]);
        alignas(16) float w[8];
        _mm_store_ps(w, Taps(k0, t, table));
        _mm_store_ps(w + 4, Taps(k1, t, table));
        const float sum = w[0] + w[1] + w[3] + w[2] + w[4] + w[5];
        const __m128 inv = _mm_set1_ps(sum);
        const __m128 a = _mm_div_ps(_mm_load_ps(w), inv);
        const __m128 b = _mm_div_ps(_mm_load_ps(w + 4), inv);
        _mm_storeu_ps(weights + 6 * p, a);
        alignas(16) float rest[4];
        _mm_store_ps(rest, b);
        weights[6 * p + 4] = rest[0];
        weights[6 * p + 5] = rest[1];
    }
}

}  // namespace resize
