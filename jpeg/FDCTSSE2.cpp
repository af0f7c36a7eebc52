// SSE2 build of the forward transform and quantiser: the same integer steps as
// the scalar build, four columns or rows per vector, so the results are identical.
#include "jpeg/FDCT.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "jpeg/FDCTKernels.h"
#include "jpeg/JPEGCommon.h"

namespace PVJPEG {

namespace {

// Low 32 bits of the lane products; they are the same for signed operands.
__attribute__((always_inline)) inline __m128i Multiply(__m128i a, __m128i b)
{
    __m128i even = _mm_mul_epu32(a, b);
    __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

// x * c for a constant 0 < c < 2^15, the low 32 bits from 16-bit multiplies:
// lo * c + ((hi * c) << 16). `both` holds c in both halves of each lane,
// `low` in the low half only.
__attribute__((always_inline)) inline __m128i MultiplyConstant(__m128i x, __m128i both, __m128i low)
{
    __m128i product = _mm_mullo_epi16(x, both);  // lo16(lo * c) | lo16(hi * c) << 16
    __m128i carry = _mm_mulhi_epu16(x, low);     // hi16(lo * c) in the low half
    return _mm_add_epi32(product, _mm_slli_epi32(carry, 16));
}

// The lane operations of the shared transform arithmetic: four 32-bit lanes.
struct FDCTLanesSSE2 {
    using V = __m128i;
    static V Add(V a, V b) { return _mm_add_epi32(a, b); }
    static V Sub(V a, V b) { return _mm_sub_epi32(a, b); }
    template <int16_t C>
    static V Scale(V x)
    {
        return MultiplyConstant(x, _mm_set1_epi16(C), _mm_set1_epi32(C));
    }
    static V Descale(V x) { return _mm_srai_epi32(_mm_add_epi32(x, _mm_set1_epi32(127)), 8); }
};

inline void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0);
    b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1);
    d = _mm_unpackhi_epi64(ab1, cd1);
}

}  // namespace

void ForwardDCTQuantizeSSE2(int16_t block[64], const QuantizerTable& table)
{
    // Vertical pass: lo holds columns 0-3, hi columns 4-7, one vector per row.
    __m128i lo[8], hi[8];
    for (int row = 0; row < 8; ++row) {
        __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + row * 8));
        lo[row] = _mm_srai_epi32(_mm_unpacklo_epi16(samples, samples), 16);
        hi[row] = _mm_srai_epi32(_mm_unpackhi_epi16(samples, samples), 16);
    }
    __m128i workLo[8], workHi[8];
    FDCTButterfly<FDCTLanesSSE2>(lo, workLo);
    FDCTButterfly<FDCTLanesSSE2>(hi, workHi);

    // Transpose so that each vector holds one column of four rows.
    Transpose4(workLo[0], workLo[1], workLo[2], workLo[3]);
    Transpose4(workHi[0], workHi[1], workHi[2], workHi[3]);
    Transpose4(workLo[4], workLo[5], workLo[6], workLo[7]);
    Transpose4(workHi[4], workHi[5], workHi[6], workHi[7]);
    __m128i top[8] = {workLo[0], workLo[1], workLo[2], workLo[3], workHi[0], workHi[1], workHi[2], workHi[3]};
    __m128i bottom[8] = {workLo[4], workLo[5], workLo[6], workLo[7], workHi[4], workHi[5], workHi[6], workHi[7]};
    __m128i outTop[8], outBottom[8];
    FDCTButterfly<FDCTLanesSSE2>(top, outTop);        // rows 0-3, one vector per horizontal frequency
    FDCTButterfly<FDCTLanesSSE2>(bottom, outBottom);  // rows 4-7

    // Quantise in column-major order, then gather into zigzag order.
    alignas(16) int16_t quantized[64];
    const __m128i bias = _mm_set1_epi32(32767);
    for (int u = 0; u < 8; ++u) {
        __m128i m0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.multipliersTransposed + u * 8));
        __m128i m1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.multipliersTransposed + u * 8 + 4));
        __m128i q0 = _mm_srai_epi32(_mm_add_epi32(Multiply(FDCTLanesSSE2::Descale(outTop[u]), m0), bias), 16);
        __m128i q1 = _mm_srai_epi32(_mm_add_epi32(Multiply(FDCTLanesSSE2::Descale(outBottom[u]), m1), bias), 16);
        _mm_store_si128(reinterpret_cast<__m128i*>(quantized + u * 8), _mm_packs_epi32(q0, q1));
    }
    for (int k = 0; k < 64; ++k)
        block[k] = quantized[impl::kTransposedZigzag.index[k]];
}

}  // namespace PVJPEG

#endif
