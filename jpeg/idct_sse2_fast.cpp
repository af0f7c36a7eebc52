// SSE2 inverse DCT in 16-bit lanes, eight columns or rows at once: the same factorisation with
// one fraction bit kept (after an exact dequantisation) and the constants as high-half multiplications. It differs from the
// plain transform by rounding only (a fraction of a level), and is the fast road for dense
// blocks.
#include <emmintrin.h>

#include "jpeg/idct.h"

namespace PVJPEG::impl {
namespace {

// x * c with c = whole + fraction / 65536, |fraction| < 32768.
[[gnu::always_inline]] inline __m128i Times(__m128i x, int16_t fraction)
{
    return _mm_mulhi_epi16(x, _mm_set1_epi16(fraction));
}

[[gnu::always_inline]] inline void Pass16(__m128i* v)
{
    const __m128i x0 = v[0], x1 = v[1], x2 = v[2], x3 = v[3], x4 = v[4], x5 = v[5], x6 = v[6], x7 = v[7];
    // 1.414213562 = 1 + 27146 / 65536
    const __m128i d26 = _mm_sub_epi16(x2, x6);
    const __m128i t10 = _mm_add_epi16(x0, x4), t11 = _mm_sub_epi16(x0, x4);
    const __m128i t13 = _mm_add_epi16(x2, x6);
    const __m128i t12 = _mm_sub_epi16(_mm_add_epi16(d26, Times(d26, 27146)), t13);
    const __m128i e0 = _mm_add_epi16(t10, t13), e3 = _mm_sub_epi16(t10, t13);
    const __m128i e1 = _mm_add_epi16(t11, t12), e2 = _mm_sub_epi16(t11, t12);

    const __m128i z13 = _mm_add_epi16(x5, x3), z10 = _mm_sub_epi16(x5, x3);
    const __m128i z11 = _mm_add_epi16(x1, x7), z12 = _mm_sub_epi16(x1, x7);
    const __m128i o7 = _mm_add_epi16(z11, z13);
    const __m128i d1113 = _mm_sub_epi16(z11, z13);
    const __m128i o11 = _mm_add_epi16(d1113, Times(d1113, 27146));
    // 1.847759065 = 2 - 9977 / 65536
    const __m128i s1012 = _mm_add_epi16(z10, z12);
    const __m128i z5 = _mm_add_epi16(_mm_add_epi16(s1012, s1012), Times(s1012, -9977));
    // 1.082392200 = 1 + 5400 / 65536
    const __m128i o10 = _mm_sub_epi16(_mm_add_epi16(z12, Times(z12, 5400)), z5);
    // -2.613125930 = -3 + 25354 / 65536
    const __m128i z10x3 = _mm_add_epi16(_mm_add_epi16(z10, z10), z10);
    const __m128i o12 = _mm_add_epi16(_mm_sub_epi16(Times(z10, 25354), z10x3), z5);
    const __m128i o6 = _mm_sub_epi16(o12, o7);
    const __m128i o5 = _mm_sub_epi16(o11, o6);
    const __m128i o4 = _mm_add_epi16(o10, o5);

    v[0] = _mm_add_epi16(e0, o7);
    v[7] = _mm_sub_epi16(e0, o7);
    v[1] = _mm_add_epi16(e1, o6);
    v[6] = _mm_sub_epi16(e1, o6);
    v[2] = _mm_add_epi16(e2, o5);
    v[5] = _mm_sub_epi16(e2, o5);
    v[4] = _mm_add_epi16(e3, o4);
    v[3] = _mm_sub_epi16(e3, o4);
}

[[gnu::always_inline]] inline void Transpose16(__m128i* v)
{
    const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
    const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
    const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
    const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    v[0] = _mm_unpacklo_epi64(b0, b4);
    v[1] = _mm_unpackhi_epi64(b0, b4);
    v[2] = _mm_unpacklo_epi64(b1, b5);
    v[3] = _mm_unpackhi_epi64(b1, b5);
    v[4] = _mm_unpacklo_epi64(b2, b6);
    v[5] = _mm_unpackhi_epi64(b2, b6);
    v[6] = _mm_unpacklo_epi64(b3, b7);
    v[7] = _mm_unpackhi_epi64(b3, b7);
}

}  // namespace

void IDCTFast16SSE2(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    // Dequantisation in 32 bits as in the exact transform (coefficient x 16.16 table), then
    // rounded to one fraction bit in 16-bit lanes (saturating, for hostile values).
    __m128i v[8];
    const __m128i round = _mm_set1_epi32(1 << 14);
    for (int r = 0; r < 8; ++r) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r * 8));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table->low + r * 8));
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table->high + r * 8));
        const __m128i productLow = _mm_mullo_epi16(c, l);
        const __m128i productHigh = _mm_add_epi16(
            _mm_add_epi16(_mm_mulhi_epi16(c, l), _mm_and_si128(c, _mm_srai_epi16(l, 15))), _mm_mullo_epi16(c, h));
        const __m128i a = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(productLow, productHigh), round), 15);
        const __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(productLow, productHigh), round), 15);
        v[r] = _mm_packs_epi32(a, b);
    }
    Pass16(v);  // columns: each vector is a row
    Transpose16(v);
    Pass16(v);  // rows: each vector is now a column
    Transpose16(v);
    const __m128i one = _mm_set1_epi16(1);
    for (int r = 0; r < 8; ++r)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * stride), _mm_srai_epi16(_mm_add_epi16(v[r], one), 1));
}

}  // namespace PVJPEG::impl
