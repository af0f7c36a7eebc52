// Single-precision float linear kernels (SSE instructions only), written once and instantiated
// by each level's unit over its lane operations L, so each level compiles its own copy with its
// own flags.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

namespace resize {

// Blends two neighbouring float samples, first along a source row and then between two rows. For
// column i the Horz functions take the sample offset colIndex[i] and the weight colWeights[i] of
// the second tap, and write one packed output row. The Vert functions mix two rows of that packed
// layout into destination samples, with w as the weight of the bottom row. No state is kept
// between calls. Vector loops and scalar tails use the same formula, so a sample's place in the
// row does not change its arithmetic.
template <class L>
struct LinearFloatKernels {
    // Every operation rounded to float: a + (b - a) x t.
    static float LerpSingle(float a, float b, float t) { return a + (b - a) * t; }

    static void HorzC4(const float* s, int32_t width, const int32_t* colIndex, const float* colWeights, float* out);

    static void HorzC3(const float* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                       const float* colWeights, float* out);

    static void HorzC1(const float* s, int32_t width, const int32_t* colIndex, const float* colWeights, float* out);

    static void Vert(float* d, int32_t n, float w, const float* top, const float* bottom);

    static void VertC3in4(float* d, int32_t width, float w, const float* top, const float* bottom);
};

// Entries are defined outside the class, not marked inline, so the drivers inline them only where
// they would inline a plain function.
template <class L>
void LinearFloatKernels<L>::HorzC4(const float* s, int32_t width, const int32_t* colIndex, const float* colWeights,
                                   float* out)
{
    // Offsets count floats, not pixels. Eight floats are read from each, so the pixel after the
    // first tap must be readable even where its weight is 0.
    for (int32_t i = 0; i < width; ++i) {
        const float* p = s + colIndex[i];
        const __m128 a = _mm_loadu_ps(p);
        const __m128 b = _mm_loadu_ps(p + 4);
        const __m128 t = _mm_set1_ps(colWeights[i]);
        _mm_storeu_ps(out + 4 * i, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t)));
    }
}

template <class L>
void LinearFloatKernels<L>::HorzC3(const float* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                                   const float* colWeights, float* out)
{
    for (int32_t i = 0; i < width; ++i) {
        const float* p = s + colIndex[i];
        // The second tap lies pixelStep floats further on, while the output stays packed at three
        // floats per column.
        for (int c = 0; c < 3; ++c)
            out[3 * i + c] = LerpSingle(p[c], p[pixelStep + c], colWeights[i]);
    }
}

// Eight columns per step: the two samples of each column in one 8-byte load.
template <class L>
void LinearFloatKernels<L>::HorzC1(const float* s, int32_t width, const int32_t* colIndex, const float* colWeights,
                                   float* out)
{
    // Splits the taps of four columns: v01 = a0 b0 a1 b1 and v23 = a2 b2 a3 b3 become a0 a1 a2 a3
    // and b0 b1 b2 b3. The aligned load and store need colWeights and out on 16-byte boundaries
    // and i a multiple of 4.
    auto four = [&](int32_t i) {
        __m128 v01 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(s + colIndex[i]));
        v01 = _mm_loadh_pi(v01, reinterpret_cast<const __m64*>(s + colIndex[i + 1]));
        __m128 v23 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(s + colIndex[i + 2]));
        v23 = _mm_loadh_pi(v23, reinterpret_cast<const __m64*>(s + colIndex[i + 3]));
        const __m128 a = _mm_shuffle_ps(v01, v23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 b = _mm_shuffle_ps(v01, v23, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 t = _mm_load_ps(colWeights + i);
        _mm_store_ps(out + i, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t)));
    };
    int32_t i = 0;
    for (; i + 8 <= width; i += 8) {
        four(i);
        four(i + 4);
    }
    if (i + 4 <= width) {
        four(i);
        i += 4;
    }
    // At most three columns are left here.
    for (; i < width; ++i) {
        const float* p = s + colIndex[i];
        out[i] = LerpSingle(p[0], p[1], colWeights[i]);
    }
}

template <class L>
void LinearFloatKernels<L>::Vert(float* d, int32_t n, float w, const float* top, const float* bottom)
{
    // Unlike the horizontal form, this rounds two products: with w = 0.25, top 8 and bottom 4 give
    // 6 + 1 = 7.
    const float u = 1.0f - w;
    const __m128 vu = _mm_set1_ps(u);
    const __m128 vw = _mm_set1_ps(w);
    int32_t j = 0;
    // The rows top and bottom must be 16-byte aligned; d may start anywhere.
    for (; j + 8 <= n; j += 8) {
        const __m128 a0 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(top + j), vu), _mm_mul_ps(_mm_load_ps(bottom + j), vw));
        const __m128 a1 =
            _mm_add_ps(_mm_mul_ps(_mm_load_ps(top + j + 4), vu), _mm_mul_ps(_mm_load_ps(bottom + j + 4), vw));
        _mm_storeu_ps(d + j, a0);
        _mm_storeu_ps(d + j + 4, a1);
    }
    if (j + 4 <= n) {
        _mm_storeu_ps(d + j, _mm_add_ps(_mm_mul_ps(_mm_load_ps(top + j), vu), _mm_mul_ps(_mm_load_ps(bottom + j), vw)));
        j += 4;
    }
    for (; j < n; ++j)
        d[j] = top[j] * u + bottom[j] * w;
}

template <class L>
void LinearFloatKernels<L>::VertC3in4(float* d, int32_t width, float w, const float* top, const float* bottom)
{
    const float u = 1.0f - w;
    // The source rows advance by three floats and the destination by four; d[4 * q + 3] is neither
    // read nor written.
    for (int32_t q = 0; q < width; ++q)
        for (int c = 0; c < 3; ++c)
            d[4 * q + c] = top[3 * q + c] * u + bottom[3 * q + c] * w;
}

}  // namespace resize
