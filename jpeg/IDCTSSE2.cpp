// SSE2 inverse DCT. The exact forms run both passes in 32-bit lanes with the plain transform's
// constants and rounding, so they give the plain transform's samples for every block of real
// data. The 16-bit form keeps one fraction bit (after an exact dequantisation) and takes the
// constants as high-half multiplications; it differs from the plain transform by rounding only (a
// fraction of a level), and is the fast road for dense blocks.
#include <emmintrin.h>

#include "jpeg/IDCT.h"
#include "jpeg/IDCTKernels.h"

namespace PVJPEG::impl {
namespace {

// The lane operations of the shared transform arithmetic: 128-bit vectors, SSE2 only.
struct IDCTLanesSSE2 {
    using V = __m128i;
    static V Add(V a, V b) { return _mm_add_epi32(a, b); }
    static V Sub(V a, V b) { return _mm_sub_epi32(a, b); }
    // The low 32 bits of ((x + 256) >> 9) * c from 16-bit multiplies: lo * c + ((hi * c) << 16).
    template <int16_t C>
    static V Scale(V x)
    {
        const V y = _mm_srai_epi32(_mm_add_epi32(x, _mm_set1_epi32(256)), 9);
        const V low = _mm_mullo_epi16(y, _mm_set1_epi16(C));    // lo16(lo * c) | lo16(hi * c) << 16
        const V carry = _mm_mulhi_epu16(y, _mm_set1_epi32(C));  // hi16(lo * c) in the low half
        return _mm_add_epi32(low, _mm_slli_epi32(carry, 16));
    }
    static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V MulLo16(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V MulHi16(V a, V b) { return _mm_mulhi_epi16(a, b); }
    template <int16_t F>
    static V Times(V x)
    {
        return _mm_mulhi_epi16(x, _mm_set1_epi16(F));
    }
    static V And(V a, V b) { return _mm_and_si128(a, b); }
    template <int N>
    static V Sar16(V x)
    {
        return _mm_srai_epi16(x, N);
    }
    static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
    template <int N>
    static V Sar32(V x)
    {
        return _mm_srai_epi32(x, N);
    }
    static V PackSigned32(V a, V b) { return _mm_packs_epi32(a, b); }
    static V Set16(int16_t x) { return _mm_set1_epi16(x); }
    static V Set32(int32_t x) { return _mm_set1_epi32(x); }
    static V UnpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V UnpackHi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V UnpackLo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V UnpackHi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
    static V UnpackLo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
    static V UnpackHi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
};

// lo[r] holds columns 0-3 of row r, hi[r] columns 4-7; afterwards lo[c]/hi[c] hold rows
// 0-3 / 4-7 of column c.
[[gnu::always_inline]] inline void Transpose8(__m128i* lo, __m128i* hi)
{
    IDCTTranspose4x32<IDCTLanesSSE2>(lo[0], lo[1], lo[2], lo[3]);
    IDCTTranspose4x32<IDCTLanesSSE2>(hi[4], hi[5], hi[6], hi[7]);
    IDCTTranspose4x32<IDCTLanesSSE2>(hi[0], hi[1], hi[2], hi[3]);
    IDCTTranspose4x32<IDCTLanesSSE2>(lo[4], lo[5], lo[6], lo[7]);
    for (int i = 0; i < 4; ++i) {
        const __m128i t = hi[i];
        hi[i] = lo[i + 4];
        lo[i + 4] = t;
    }
}

// kFour: only the top-left 4 x 4 coefficients may be non-zero. Every result equals the full
// transform's, since a zero input adds nothing and a scaled zero is 0.
template <bool kFour>
inline void IDCTSSE2(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i lo[8], hi[8];
    constexpr int kRows = kFour ? 4 : 8;
    for (int r = 0; r < kRows; ++r) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r * 8));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table->low + r * 8));
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table->high + r * 8));
        __m128i productLow, productHigh;
        IDCTProducts<IDCTLanesSSE2>(c, l, h, productLow, productHigh);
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
    IDCTPass<IDCTLanesSSE2>(lo);  // columns 0-3
    if (!kFour)
        IDCTPass<IDCTLanesSSE2>(hi);  // columns 4-7 (all zero in the 4 x 4 case)
    Transpose8(lo, hi);
    IDCTPass<IDCTLanesSSE2>(lo);  // rows 0-3, one column per vector
    IDCTPass<IDCTLanesSSE2>(hi);  // rows 4-7
    const __m128i round = _mm_set1_epi32(32767);
    __m128i rows[8];
    for (int c = 0; c < 8; ++c) {
        const __m128i a = _mm_srai_epi32(_mm_add_epi32(lo[c], round), 16);
        const __m128i b = _mm_srai_epi32(_mm_add_epi32(hi[c], round), 16);
        rows[c] = _mm_packs_epi32(a, b);  // column c, rows 0-7
    }
    IDCTTranspose16<IDCTLanesSSE2>(rows);  // back to rows
    for (int i = 0; i < 8; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * stride), rows[i]);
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

void IDCTFast16SSE2(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    __m128i v[8];
    for (int r = 0; r < 8; ++r)
        v[r] = IDCTDequantise16<IDCTLanesSSE2>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r * 8)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(table->low + r * 8)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(table->high + r * 8)));
    IDCTFast16<IDCTLanesSSE2>(v);
    for (int r = 0; r < 8; ++r)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * stride), v[r]);
}

}  // namespace PVJPEG::impl
