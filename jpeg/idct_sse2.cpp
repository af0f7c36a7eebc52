// SSE2 inverse DCT: both passes in 32-bit lanes with the plain transform's constants and
// rounding, so it gives the plain transform's samples for every block of real data.
#include <emmintrin.h>

#include "jpeg/idct.h"

namespace PVJPEG::impl {
namespace {

// ((x + 256) >> 9) * c for a constant 0 < c < 2^15 in every 32-bit lane: the low 32 bits
// of the product from 16-bit multiplies, lo * c + ((hi * c) << 16). `c16` holds c in the
// low and the high half of each lane, `cLow` c in the low half only.
[[gnu::always_inline]] inline __m128i M(__m128i x, __m128i c16, __m128i cLow)
{
    const __m128i y = _mm_srai_epi32(_mm_add_epi32(x, _mm_set1_epi32(256)), 9);
    const __m128i low = _mm_mullo_epi16(y, c16);     // lo16(lo * c) | lo16(hi * c) << 16
    const __m128i carry = _mm_mulhi_epu16(y, cLow);  // hi16(lo * c) in the low half
    return _mm_add_epi32(low, _mm_slli_epi32(carry, 16));
}

[[gnu::always_inline]] inline void Pass(__m128i* v)
{
    const __m128i c1_414 = _mm_set1_epi16(724), c1_847 = _mm_set1_epi16(946);
    const __m128i c1_082 = _mm_set1_epi16(554), c2_613 = _mm_set1_epi16(1338);
    const __m128i l1_414 = _mm_set1_epi32(724), l1_847 = _mm_set1_epi32(946);
    const __m128i l1_082 = _mm_set1_epi32(554), l2_613 = _mm_set1_epi32(1338);
    const __m128i x0 = v[0], x1 = v[1], x2 = v[2], x3 = v[3], x4 = v[4], x5 = v[5], x6 = v[6], x7 = v[7];

    const __m128i t10 = _mm_add_epi32(x0, x4), t11 = _mm_sub_epi32(x0, x4);
    const __m128i t13 = _mm_add_epi32(x2, x6);
    const __m128i t12 = _mm_sub_epi32(M(_mm_sub_epi32(x2, x6), c1_414, l1_414), t13);
    const __m128i e0 = _mm_add_epi32(t10, t13), e3 = _mm_sub_epi32(t10, t13);
    const __m128i e1 = _mm_add_epi32(t11, t12), e2 = _mm_sub_epi32(t11, t12);

    const __m128i z13 = _mm_add_epi32(x5, x3), z10 = _mm_sub_epi32(x5, x3);
    const __m128i z11 = _mm_add_epi32(x1, x7), z12 = _mm_sub_epi32(x1, x7);
    const __m128i o7 = _mm_add_epi32(z11, z13);
    const __m128i o11 = M(_mm_sub_epi32(z11, z13), c1_414, l1_414);
    const __m128i z5 = M(_mm_add_epi32(z10, z12), c1_847, l1_847);
    const __m128i o10 = _mm_sub_epi32(M(z12, c1_082, l1_082), z5);
    // The negative constant as the negated product: equal modulo 2^32.
    const __m128i o12 = _mm_sub_epi32(z5, M(z10, c2_613, l2_613));
    const __m128i o6 = _mm_sub_epi32(o12, o7);
    const __m128i o5 = _mm_sub_epi32(o11, o6);
    const __m128i o4 = _mm_add_epi32(o10, o5);

    v[0] = _mm_add_epi32(e0, o7);
    v[7] = _mm_sub_epi32(e0, o7);
    v[1] = _mm_add_epi32(e1, o6);
    v[6] = _mm_sub_epi32(e1, o6);
    v[2] = _mm_add_epi32(e2, o5);
    v[5] = _mm_sub_epi32(e2, o5);
    v[4] = _mm_add_epi32(e3, o4);
    v[3] = _mm_sub_epi32(e3, o4);
}

[[gnu::always_inline]] inline void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
    const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t1);
    b = _mm_unpackhi_epi64(t0, t1);
    c = _mm_unpacklo_epi64(t2, t3);
    d = _mm_unpackhi_epi64(t2, t3);
}

// lo[r] holds columns 0-3 of row r, hi[r] columns 4-7; afterwards lo[c]/hi[c] hold rows
// 0-3 / 4-7 of column c.
[[gnu::always_inline]] inline void Transpose8(__m128i* lo, __m128i* hi)
{
    Transpose4(lo[0], lo[1], lo[2], lo[3]);
    Transpose4(hi[4], hi[5], hi[6], hi[7]);
    Transpose4(hi[0], hi[1], hi[2], hi[3]);
    Transpose4(lo[4], lo[5], lo[6], lo[7]);
    for (int i = 0; i < 4; ++i) {
        const __m128i t = hi[i];
        hi[i] = lo[i + 4];
        lo[i + 4] = t;
    }
}

}  // namespace

namespace {

// kFour: only the top-left 4 x 4 coefficients may be non-zero. Every result equals the full
// transform's, since a zero input adds nothing and M(0) is 0.
template <bool kFour>
inline void IDCTSSE2(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i lo[8], hi[8];
    constexpr int kRows = kFour ? 4 : 8;
    // Dequantisation, low 32 bits of coefficient x table: with the table split into an
    // unsigned low half l and a high half h, c * l + ((c * h) << 16).
    for (int r = 0; r < kRows; ++r) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r * 8));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table->low + r * 8));
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table->high + r * 8));
        const __m128i productLow = _mm_mullo_epi16(c, l);
        // mulhi treats l as signed; an l of 32768 or more needs c added back.
        const __m128i productHigh = _mm_add_epi16(
            _mm_add_epi16(_mm_mulhi_epi16(c, l), _mm_and_si128(c, _mm_srai_epi16(l, 15))), _mm_mullo_epi16(c, h));
        lo[r] = _mm_unpacklo_epi16(productLow, productHigh);
        if (!kFour)
            hi[r] = _mm_unpackhi_epi16(productLow, productHigh);
    }
    if (kFour) {
        for (int r = 4; r < 8; ++r)
            lo[r] = zero;
        for (int r = 0; r < 8; ++r)
            hi[r] = zero;
    }
    Pass(lo);  // columns 0-3
    if (!kFour)
        Pass(hi);  // columns 4-7 (all zero in the 4 x 4 case)
    Transpose8(lo, hi);
    Pass(lo);  // rows 0-3, one column per vector
    Pass(hi);  // rows 4-7
    const __m128i round = _mm_set1_epi32(32767);
    __m128i rows[8];
    for (int c = 0; c < 8; ++c) {
        const __m128i a = _mm_srai_epi32(_mm_add_epi32(lo[c], round), 16);
        const __m128i b = _mm_srai_epi32(_mm_add_epi32(hi[c], round), 16);
        rows[c] = _mm_packs_epi32(a, b);  // column c, rows 0-7
    }
    // 8x8 transpose of 16-bit lanes back to rows.
    const __m128i a0 = _mm_unpacklo_epi16(rows[0], rows[1]), a1 = _mm_unpackhi_epi16(rows[0], rows[1]);
    const __m128i a2 = _mm_unpacklo_epi16(rows[2], rows[3]), a3 = _mm_unpackhi_epi16(rows[2], rows[3]);
    const __m128i a4 = _mm_unpacklo_epi16(rows[4], rows[5]), a5 = _mm_unpackhi_epi16(rows[4], rows[5]);
    const __m128i a6 = _mm_unpacklo_epi16(rows[6], rows[7]), a7 = _mm_unpackhi_epi16(rows[6], rows[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    const __m128i r[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4), _mm_unpacklo_epi64(b1, b5),
                          _mm_unpackhi_epi64(b1, b5), _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                          _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
    for (int i = 0; i < 8; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * stride), r[i]);
}

}  // namespace

// Which region holds the non-zero coefficients, found with SSE2 compares (any build: SSE2
// is part of x86-64); the chosen transform follows `sse2`.
IDCTFunction ChooseIDCTForBlock(const int16_t* in, bool sse2)
{
    __m128i r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * 8));
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_or_si128(_mm_or_si128(r[0], r[1]), _mm_or_si128(r[2], r[3]));
    const __m128i bottom = _mm_or_si128(_mm_or_si128(r[4], r[5]), _mm_or_si128(r[6], r[7]));
    // Lanes 4-7 of the top rows and every lane of the bottom rows lie outside 4 x 4.
    const int outside4 =
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(bottom, _mm_srli_si128(top, 8)), zero)) != 0xFFFF;
    if (outside4)
        return sse2 ? IDCTFast16SSE2 : IDCTFull;
    // Within 4 x 4, outside 2 x 2: lanes 2-3 of rows 0-1, lanes 0-3 of rows 2-3.
    const __m128i first = _mm_or_si128(r[0], r[1]), second = _mm_or_si128(r[2], r[3]);
    const int mask01 = _mm_movemask_epi8(_mm_cmpeq_epi16(first, zero));
    const int mask23 = _mm_movemask_epi8(_mm_cmpeq_epi16(second, zero));
    if ((mask01 & 0x00F0) != 0x00F0 || (mask23 & 0x00FF) != 0x00FF)
        return sse2 ? IDCT4x4SSE2 : IDCT4x4;
    if (in[1] | in[8] | in[9])
        return sse2 ? IDCT4x4SSE2 : IDCT2x2;
    return sse2 ? IDCTDCOnlySSE2 : IDCTDCOnly;
}

void IDCTFullSSE2(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    IDCTSSE2<false>(in, table, out, stride);
}

void IDCT4x4SSE2(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    IDCTSSE2<true>(in, table, out, stride);
}

void IDCTDCOnlySSE2(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    const __m128i dc = _mm_set1_epi16(DCLevel(in[0], table->q[0]));
    for (int r = 0; r < 8; ++r)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * stride), dc);
}

}  // namespace PVJPEG::impl
