// The AVX2 forward transform and quantiser up to the quantised coefficients,
// shared by the zigzag build of FDCTAVX2.cpp and the band coder that codes
// blocks straight from the coefficients in registers. Include only from
// units built with AVX2 code generation, and there only from functions of
// that unit: these are inlined, never called across units.
#pragma once

#include <immintrin.h>

#include "jpeg/FDCT.h"
#include "jpeg/FDCTKernels.h"

namespace PVJPEG::impl {

// The lane operations of the shared transform arithmetic: eight 32-bit lanes.
struct FDCTLanesAVX2 {
    using V = __m256i;
    [[gnu::always_inline]] static V Add(V a, V b) { return _mm256_add_epi32(a, b); }
    [[gnu::always_inline]] static V Sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    // The constant passes through an empty asm so that the product stays a
    // multiplication: the compiler's shift-and-add forms take more instructions.
    template <int16_t C>
    [[gnu::always_inline]] static V Scale(V x)
    {
        __m256i constant = _mm256_set1_epi32(C);
        asm("" : "+x"(constant));
        return _mm256_mullo_epi32(x, constant);
    }
    [[gnu::always_inline]] static V Descale(V x)
    {
        return _mm256_srai_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(127)), 8);
    }
};

[[gnu::always_inline]] inline void FdctTranspose8(const __m256i in[8], __m256i out[8])
{
    __m256i a0 = _mm256_unpacklo_epi32(in[0], in[1]), a1 = _mm256_unpackhi_epi32(in[0], in[1]);
    __m256i a2 = _mm256_unpacklo_epi32(in[2], in[3]), a3 = _mm256_unpackhi_epi32(in[2], in[3]);
    __m256i a4 = _mm256_unpacklo_epi32(in[4], in[5]), a5 = _mm256_unpackhi_epi32(in[4], in[5]);
    __m256i a6 = _mm256_unpacklo_epi32(in[6], in[7]), a7 = _mm256_unpackhi_epi32(in[6], in[7]);
    __m256i b0 = _mm256_unpacklo_epi64(a0, a2), b1 = _mm256_unpackhi_epi64(a0, a2);
    __m256i b2 = _mm256_unpacklo_epi64(a1, a3), b3 = _mm256_unpackhi_epi64(a1, a3);
    __m256i b4 = _mm256_unpacklo_epi64(a4, a6), b5 = _mm256_unpackhi_epi64(a4, a6);
    __m256i b6 = _mm256_unpacklo_epi64(a5, a7), b7 = _mm256_unpackhi_epi64(a5, a7);
    out[0] = _mm256_permute2x128_si256(b0, b4, 0x20);
    out[1] = _mm256_permute2x128_si256(b1, b5, 0x20);
    out[2] = _mm256_permute2x128_si256(b2, b6, 0x20);
    out[3] = _mm256_permute2x128_si256(b3, b7, 0x20);
    out[4] = _mm256_permute2x128_si256(b0, b4, 0x31);
    out[5] = _mm256_permute2x128_si256(b1, b5, 0x31);
    out[6] = _mm256_permute2x128_si256(b2, b6, 0x31);
    out[7] = _mm256_permute2x128_si256(b3, b7, 0x31);
}

// Transforms and quantises one block of samples (row-major). pairs[j] holds
// the quantised coefficients of horizontal frequencies 2j and 2j + 1 as
// 16-bit values: in its low half vertical frequencies 0 to 3 of 2j, then of
// 2j + 1; in its high half frequencies 4 to 7 of each.
[[gnu::always_inline]] inline void ForwardDCTQuantizePairs(const int16_t* block, const QuantizerTable& table,
                                                           __m256i pairs[4])
{
    // Vertical pass: one vector per row, eight columns wide.
    __m256i rows[8], work[8];
#pragma GCC unroll 8
    for (int row = 0; row < 8; ++row)
        rows[row] = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + row * 8)));
    FDCTButterfly<FDCTLanesAVX2>(rows, work);
    // Each vector then holds one column's eight vertical frequencies.
    __m256i columns[8], out[8];
    FdctTranspose8(work, columns);
    FDCTButterfly<FDCTLanesAVX2>(columns, out);  // one vector per horizontal frequency

    const __m256i bias = _mm256_set1_epi32(32767);
#pragma GCC unroll 4
    for (int u = 0; u < 8; u += 2) {
        __m256i m0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.multipliersTransposed + u * 8));
        __m256i m1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.multipliersTransposed + u * 8 + 8));
        __m256i q0 =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(FDCTLanesAVX2::Descale(out[u]), m0), bias), 16);
        __m256i q1 =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(FDCTLanesAVX2::Descale(out[u + 1]), m1), bias), 16);
        pairs[u / 2] = _mm256_packs_epi32(q0, q1);
    }
}

}  // namespace PVJPEG::impl
