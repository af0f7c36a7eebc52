// AVX2 inverse DCT. The exact forms run both passes in 32-bit lanes with the plain
// transform's constants, eight columns or rows per vector; the 16-bit form runs the SSE2 16-bit
// transform's steps on two blocks at once, one per 128-bit half. Each gives, bit for bit, the
// samples of the form it stands in for.
//
// This unit is built with AVX2 code generation: it calls no inline function of a shared header,
// so that no AVX2 copy of one can be picked by the linker for the other units.
#include <immintrin.h>

#include "jpeg/idct.h"

namespace PVJPEG::impl {
namespace {

// ((x + 256) >> 9) * c, low 32 bits, as the plain transform's unsigned arithmetic gives.
[[gnu::always_inline]] inline __m256i M(__m256i x, int32_t c)
{
    return _mm256_mullo_epi32(_mm256_srai_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(256)), 9), _mm256_set1_epi32(c));
}

// One AAN pass over v[0..7] (one vector per input index), in place.
[[gnu::always_inline]] inline void Pass(__m256i* v)
{
    const __m256i x0 = v[0], x1 = v[1], x2 = v[2], x3 = v[3], x4 = v[4], x5 = v[5], x6 = v[6], x7 = v[7];
    const __m256i t10 = _mm256_add_epi32(x0, x4), t11 = _mm256_sub_epi32(x0, x4);
    const __m256i t13 = _mm256_add_epi32(x2, x6);
    const __m256i t12 = _mm256_sub_epi32(M(_mm256_sub_epi32(x2, x6), 724), t13);
    const __m256i e0 = _mm256_add_epi32(t10, t13), e3 = _mm256_sub_epi32(t10, t13);
    const __m256i e1 = _mm256_add_epi32(t11, t12), e2 = _mm256_sub_epi32(t11, t12);

    const __m256i z13 = _mm256_add_epi32(x5, x3), z10 = _mm256_sub_epi32(x5, x3);
    const __m256i z11 = _mm256_add_epi32(x1, x7), z12 = _mm256_sub_epi32(x1, x7);
    const __m256i o7 = _mm256_add_epi32(z11, z13);
    const __m256i o11 = M(_mm256_sub_epi32(z11, z13), 724);
    const __m256i z5 = M(_mm256_add_epi32(z10, z12), 946);
    const __m256i o10 = _mm256_sub_epi32(M(z12, 554), z5);
    const __m256i o12 = _mm256_add_epi32(M(z10, -1338), z5);
    const __m256i o6 = _mm256_sub_epi32(o12, o7);
    const __m256i o5 = _mm256_sub_epi32(o11, o6);
    const __m256i o4 = _mm256_add_epi32(o10, o5);

    v[0] = _mm256_add_epi32(e0, o7);
    v[7] = _mm256_sub_epi32(e0, o7);
    v[1] = _mm256_add_epi32(e1, o6);
    v[6] = _mm256_sub_epi32(e1, o6);
    v[2] = _mm256_add_epi32(e2, o5);
    v[5] = _mm256_sub_epi32(e2, o5);
    v[4] = _mm256_add_epi32(e3, o4);
    v[3] = _mm256_sub_epi32(e3, o4);
}

// In each 128-bit half, a 4 x 4 transpose of 32-bit lanes.
[[gnu::always_inline]] inline void Transpose4x4Halves(__m256i& a, __m256i& b, __m256i& c, __m256i& d)
{
    const __m256i t0 = _mm256_unpacklo_epi32(a, b), t1 = _mm256_unpacklo_epi32(c, d);
    const __m256i t2 = _mm256_unpackhi_epi32(a, b), t3 = _mm256_unpackhi_epi32(c, d);
    a = _mm256_unpacklo_epi64(t0, t1);
    b = _mm256_unpackhi_epi64(t0, t1);
    c = _mm256_unpacklo_epi64(t2, t3);
    d = _mm256_unpackhi_epi64(t2, t3);
}

// v[c] holds output column c of rows 0-7: descale, narrow to 16 bits and store as rows.
[[gnu::always_inline]] inline void StoreColumns(const __m256i* v, int16_t* out, ptrdiff_t stride)
{
    const __m256i round = _mm256_set1_epi32(32767);
    __m256i d[8];
#pragma GCC unroll 8
    for (int c = 0; c < 8; ++c)
        d[c] = _mm256_srai_epi32(_mm256_add_epi32(v[c], round), 16);
    // Each half: columns c and c + 1 for rows 0-3 (low half) or 4-7 (high half).
    const __m256i p01 = _mm256_packs_epi32(d[0], d[1]), p23 = _mm256_packs_epi32(d[2], d[3]);
    const __m256i p45 = _mm256_packs_epi32(d[4], d[5]), p67 = _mm256_packs_epi32(d[6], d[7]);
    const __m256i u0 = _mm256_unpacklo_epi16(p01, p23), u1 = _mm256_unpackhi_epi16(p01, p23);
    const __m256i u2 = _mm256_unpacklo_epi16(p45, p67), u3 = _mm256_unpackhi_epi16(p45, p67);
    const __m256i w0 = _mm256_unpacklo_epi16(u0, u1), w1 = _mm256_unpackhi_epi16(u0, u1);
    const __m256i w2 = _mm256_unpacklo_epi16(u2, u3), w3 = _mm256_unpackhi_epi16(u2, u3);
    // rows[r] holds row r in its low half and row r + 4 in its high half.
    const __m256i rows[4] = {_mm256_unpacklo_epi64(w0, w2), _mm256_unpackhi_epi64(w0, w2),
                             _mm256_unpacklo_epi64(w1, w3), _mm256_unpackhi_epi64(w1, w3)};
#pragma GCC unroll 8
    for (int r = 0; r < 4; ++r) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * stride), _mm256_castsi256_si128(rows[r]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (r + 4) * stride), _mm256_extracti128_si256(rows[r], 1));
    }
}

// Row r of coefficients times the table, eight 32-bit lanes.
[[gnu::always_inline]] inline __m256i Dequantise(const int16_t* in, const IDCTTable* table, int r)
{
    const __m256i c = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r * 8)));
    return _mm256_mullo_epi32(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table->q + r * 8)));
}

// 16-bit transform of two blocks, one per 128-bit half (the SSE2 16-bit steps).
[[gnu::always_inline]] inline __m256i Times16(__m256i x, int16_t fraction)
{
    return _mm256_mulhi_epi16(x, _mm256_set1_epi16(fraction));
}

[[gnu::always_inline]] inline void Pass16(__m256i* v)
{
    const __m256i x0 = v[0], x1 = v[1], x2 = v[2], x3 = v[3], x4 = v[4], x5 = v[5], x6 = v[6], x7 = v[7];
    const __m256i d26 = _mm256_sub_epi16(x2, x6);
    const __m256i t10 = _mm256_add_epi16(x0, x4), t11 = _mm256_sub_epi16(x0, x4);
    const __m256i t13 = _mm256_add_epi16(x2, x6);
    const __m256i t12 = _mm256_sub_epi16(_mm256_add_epi16(d26, Times16(d26, 27146)), t13);
    const __m256i e0 = _mm256_add_epi16(t10, t13), e3 = _mm256_sub_epi16(t10, t13);
    const __m256i e1 = _mm256_add_epi16(t11, t12), e2 = _mm256_sub_epi16(t11, t12);

    const __m256i z13 = _mm256_add_epi16(x5, x3), z10 = _mm256_sub_epi16(x5, x3);
    const __m256i z11 = _mm256_add_epi16(x1, x7), z12 = _mm256_sub_epi16(x1, x7);
    const __m256i o7 = _mm256_add_epi16(z11, z13);
    const __m256i d1113 = _mm256_sub_epi16(z11, z13);
    const __m256i o11 = _mm256_add_epi16(d1113, Times16(d1113, 27146));
    const __m256i s1012 = _mm256_add_epi16(z10, z12);
    const __m256i z5 = _mm256_add_epi16(_mm256_add_epi16(s1012, s1012), Times16(s1012, -9977));
    const __m256i o10 = _mm256_sub_epi16(_mm256_add_epi16(z12, Times16(z12, 5400)), z5);
    const __m256i z10x3 = _mm256_add_epi16(_mm256_add_epi16(z10, z10), z10);
    const __m256i o12 = _mm256_add_epi16(_mm256_sub_epi16(Times16(z10, 25354), z10x3), z5);
    const __m256i o6 = _mm256_sub_epi16(o12, o7);
    const __m256i o5 = _mm256_sub_epi16(o11, o6);
    const __m256i o4 = _mm256_add_epi16(o10, o5);

    v[0] = _mm256_add_epi16(e0, o7);
    v[7] = _mm256_sub_epi16(e0, o7);
    v[1] = _mm256_add_epi16(e1, o6);
    v[6] = _mm256_sub_epi16(e1, o6);
    v[2] = _mm256_add_epi16(e2, o5);
    v[5] = _mm256_sub_epi16(e2, o5);
    v[4] = _mm256_add_epi16(e3, o4);
    v[3] = _mm256_sub_epi16(e3, o4);
}

// In each 128-bit half, an 8 x 8 transpose of 16-bit lanes.
[[gnu::always_inline]] inline void Transpose16(__m256i* v)
{
    const __m256i a0 = _mm256_unpacklo_epi16(v[0], v[1]), a1 = _mm256_unpackhi_epi16(v[0], v[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(v[2], v[3]), a3 = _mm256_unpackhi_epi16(v[2], v[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(v[4], v[5]), a5 = _mm256_unpackhi_epi16(v[4], v[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(v[6], v[7]), a7 = _mm256_unpackhi_epi16(v[6], v[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
    v[0] = _mm256_unpacklo_epi64(b0, b4);
    v[1] = _mm256_unpackhi_epi64(b0, b4);
    v[2] = _mm256_unpacklo_epi64(b1, b5);
    v[3] = _mm256_unpackhi_epi64(b1, b5);
    v[4] = _mm256_unpacklo_epi64(b2, b6);
    v[5] = _mm256_unpackhi_epi64(b2, b6);
    v[6] = _mm256_unpacklo_epi64(b3, b7);
    v[7] = _mm256_unpackhi_epi64(b3, b7);
}

}  // namespace

namespace {

// Only the top-left kSize x kSize coefficients may be non-zero. The column pass runs over rows
// 0 to kSize - 1 (the others are zero); only columns 0 to kSize - 1 can be non-zero after it,
// since a column of zero inputs gives zero outputs. Zero inputs are left for the compiler to
// fold away.
template <int kSize>
[[gnu::always_inline]] inline void IDCTRegion(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    __m256i v[8];
#pragma GCC unroll 8
    for (int r = 0; r < kSize; ++r)
        v[r] = Dequantise(in, table, r);
#pragma GCC unroll 8
    for (int r = kSize; r < 8; ++r)
        v[r] = _mm256_setzero_si256();
    Pass(v);
    // Row r (columns 0-3) beside row r + 4, then transposed in each half: x[c] holds
    // column c of rows 0-7.
    __m256i x[8];
#pragma GCC unroll 8
    for (int r = 0; r < 4; ++r)
        x[r] = _mm256_permute2x128_si256(v[r], v[r + 4], 0x20);
    Transpose4x4Halves(x[0], x[1], x[2], x[3]);
#pragma GCC unroll 8
    for (int c = kSize; c < 8; ++c)
        x[c] = _mm256_setzero_si256();
    Pass(x);
    StoreColumns(x, out, stride);
}

}  // namespace

void IDCT2x2AVX2(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    IDCTRegion<2>(in, table, out, stride);
}

void IDCT4x4AVX2(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    IDCTRegion<4>(in, table, out, stride);
}

void IDCT4x4PairAVX2(const int16_t* in0, const int16_t* in1, const IDCTTable* table, int16_t* out0, int16_t* out1,
                     ptrdiff_t stride)
{
    // One column pass for both blocks: columns 0-3 of the first beside those of the second.
    __m256i v[8];
#pragma GCC unroll 8
    for (int r = 0; r < 4; ++r) {
        const __m128i c = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in0 + r * 8)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in1 + r * 8)));
        const __m256i q =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table->q + r * 8)));
        v[r] = _mm256_mullo_epi32(_mm256_cvtepi16_epi32(c), q);
    }
#pragma GCC unroll 8
    for (int r = 4; r < 8; ++r)
        v[r] = _mm256_setzero_si256();
    Pass(v);
    __m256i x[8], y[8];
#pragma GCC unroll 8
    for (int r = 0; r < 4; ++r) {
        x[r] = _mm256_permute2x128_si256(v[r], v[r + 4], 0x20);
        y[r] = _mm256_permute2x128_si256(v[r], v[r + 4], 0x31);
    }
    Transpose4x4Halves(x[0], x[1], x[2], x[3]);
    Transpose4x4Halves(y[0], y[1], y[2], y[3]);
#pragma GCC unroll 8
    for (int c = 4; c < 8; ++c)
        x[c] = y[c] = _mm256_setzero_si256();
    Pass(x);
    Pass(y);
    StoreColumns(x, out0, stride);
    StoreColumns(y, out1, stride);
}

void IDCTFullAVX2(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    __m256i v[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r)
        v[r] = Dequantise(in, table, r);
    Pass(v);
    // 8 x 8 transpose of 32-bit lanes: x[c] holds column c of rows 0-7.
    Transpose4x4Halves(v[0], v[1], v[2], v[3]);
    Transpose4x4Halves(v[4], v[5], v[6], v[7]);
    __m256i x[8];
#pragma GCC unroll 8
    for (int c = 0; c < 4; ++c) {
        x[c] = _mm256_permute2x128_si256(v[c], v[c + 4], 0x20);
        x[c + 4] = _mm256_permute2x128_si256(v[c], v[c + 4], 0x31);
    }
    Pass(x);
    StoreColumns(x, out, stride);
}

void IDCTFast16PairAVX2(const int16_t* in0, const int16_t* in1, const IDCTTable* table, int16_t* out0, int16_t* out1,
                        ptrdiff_t stride)
{
    __m256i v[8];
    const __m256i round = _mm256_set1_epi32(1 << 14);
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        const __m256i c = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in0 + r * 8))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in1 + r * 8)), 1);
        const __m256i l =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table->low + r * 8)));
        const __m256i h =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table->high + r * 8)));
        const __m256i productLow = _mm256_mullo_epi16(c, l);
        const __m256i productHigh =
            _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(c, l), _mm256_and_si256(c, _mm256_srai_epi16(l, 15))),
                             _mm256_mullo_epi16(c, h));
        const __m256i a =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_unpacklo_epi16(productLow, productHigh), round), 15);
        const __m256i b =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_unpackhi_epi16(productLow, productHigh), round), 15);
        v[r] = _mm256_packs_epi32(a, b);
    }
    Pass16(v);
    Transpose16(v);
    Pass16(v);
    Transpose16(v);
    const __m256i one = _mm256_set1_epi16(1);
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        const __m256i s = _mm256_srai_epi16(_mm256_add_epi16(v[r], one), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out0 + r * stride), _mm256_castsi256_si128(s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out1 + r * stride), _mm256_extracti128_si256(s, 1));
    }
}

}  // namespace PVJPEG::impl
