// AVX2 inverse DCT. The exact forms run both passes in 32-bit lanes with the plain
// transform's constants, eight columns or rows per vector; the 16-bit form runs the SSE2 16-bit
// transform's steps on two blocks at once, one per 128-bit half. Each gives, bit for bit, the
// samples of the form it stands in for.
//
// This unit is built with AVX2 code generation: it instantiates the shared arithmetic only over
// its own lane type and calls no other inline function of a shared header, so that no AVX2 copy
// of one can be picked by the linker for the other units.
#include <immintrin.h>

#include "jpeg/IDCT.h"
#include "jpeg/IDCTKernels.h"

namespace PVJPEG::impl {
namespace {

// The lane operations of the shared transform arithmetic: 256-bit vectors, two blocks' rows or
// eight columns at once; unpacks and packs work within 128-bit halves.
struct IDCTLanesAVX2 {
    using V = __m256i;
    static V Add(V a, V b) { return _mm256_add_epi32(a, b); }
    static V Sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    // ((x + 256) >> 9) * c, low 32 bits, as the plain transform's unsigned arithmetic gives.
    template <int16_t C>
    static V Scale(V x)
    {
        return _mm256_mullo_epi32(_mm256_srai_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(256)), 9),
                                  _mm256_set1_epi32(C));
    }
    static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V MulLo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V MulHi16(V a, V b) { return _mm256_mulhi_epi16(a, b); }
    template <int16_t F>
    static V Times(V x)
    {
        return _mm256_mulhi_epi16(x, _mm256_set1_epi16(F));
    }
    static V And(V a, V b) { return _mm256_and_si256(a, b); }
    template <int N>
    static V Sar16(V x)
    {
        return _mm256_srai_epi16(x, N);
    }
    static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
    template <int N>
    static V Sar32(V x)
    {
        return _mm256_srai_epi32(x, N);
    }
    static V PackSigned32(V a, V b) { return _mm256_packs_epi32(a, b); }
    static V Set16(int16_t x) { return _mm256_set1_epi16(x); }
    static V Set32(int32_t x) { return _mm256_set1_epi32(x); }
    static V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V UnpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V UnpackLo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V UnpackHi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    static V UnpackLo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    static V UnpackHi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
};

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
[[gnu::always_inline]] inline __m256i Dequantise(const int16_t* in, const int32_t* table, int r)
{
    const __m256i c = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r * 8)));
    return _mm256_mullo_epi32(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + r * 8)));
}

[[gnu::always_inline]] inline __m256i Dequantise(const int16_t* in, const IDCTTable* table, int r)
{
    return Dequantise(in, table->q, r);
}

// 8 x 8 transpose of 32-bit lanes (v is used up): x[c] holds column c of rows 0-7.
[[gnu::always_inline]] inline void Transpose8x8(__m256i* v, __m256i* x)
{
    IDCTTranspose4x32<IDCTLanesAVX2>(v[0], v[1], v[2], v[3]);
    IDCTTranspose4x32<IDCTLanesAVX2>(v[4], v[5], v[6], v[7]);
#pragma GCC unroll 8
    for (int c = 0; c < 4; ++c) {
        x[c] = _mm256_permute2x128_si256(v[c], v[c + 4], 0x20);
        x[c + 4] = _mm256_permute2x128_si256(v[c], v[c + 4], 0x31);
    }
}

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
    IDCTPass<IDCTLanesAVX2>(v);
    // Row r (columns 0-3) beside row r + 4, then transposed in each half: x[c] holds
    // column c of rows 0-7.
    __m256i x[8];
#pragma GCC unroll 8
    for (int r = 0; r < 4; ++r)
        x[r] = _mm256_permute2x128_si256(v[r], v[r + 4], 0x20);
    IDCTTranspose4x32<IDCTLanesAVX2>(x[0], x[1], x[2], x[3]);
#pragma GCC unroll 8
    for (int c = kSize; c < 8; ++c)
        x[c] = _mm256_setzero_si256();
    IDCTPass<IDCTLanesAVX2>(x);
    StoreColumns(x, out, stride);
}

// The reduced transform of IDCTScaled in the plain unit, eight columns, then eight rows, a
// vector at a time.
template <int kW, int kH>
void IDCTScaledAVX2(const int16_t* in, const int32_t* table, int16_t* out, ptrdiff_t stride)
{
    __m256i v[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r)
        v[r] = Dequantise(in, table, r);
    IDCTReducedPass<IDCTLanesAVX2, kH>(v);
#pragma GCC unroll 8
    for (int r = kH; r < 8; ++r)
        v[r] = _mm256_setzero_si256();
    __m256i x[8];
    Transpose8x8(v, x);
    IDCTReducedPass<IDCTLanesAVX2, kW>(x);
    // x[c] holds output column c of rows 0 to kH - 1.
    alignas(32) int32_t column[8];
#pragma GCC unroll 8
    for (int c = 0; c < kW; ++c) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(column),
                           _mm256_srai_epi32(_mm256_add_epi32(x[c], _mm256_set1_epi32(32767)), 16));
#pragma GCC unroll 8
        for (int r = 0; r < kH; ++r)
            out[r * stride + c] = static_cast<int16_t>(column[r]);
    }
}

// Row i of the rows a reduced transform of kW x kH (each 1 or 2) reads, times the table, with
// column c in lane c: from a whole block, or from a compact one (the kept positions alone, in
// natural order: columns 0, 1, 3, 5, 7, or 0 alone for kW = 1). Lanes of unread columns are
// left as they come.
template <int kW, bool kCompact>
[[gnu::always_inline]] inline __m256i KeptRow(const int16_t* in, const int32_t* table, int i)
{
    constexpr int kRowOf[5] = {0, 1, 3, 5, 7};
    const int r = kRowOf[i];
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + r * 8));
    if constexpr (!kCompact)
        return Dequantise(in, table, r);
    else if constexpr (kW == 1)
        return _mm256_mullo_epi32(_mm256_setr_epi32(in[i], 0, 0, 0, 0, 0, 0, 0), t);
    else {
        // Five values, read no further than the block's own.
        const int16_t* p = in + i * 5;
        const __m128i v = _mm_insert_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), p[4], 4);
        const __m256i c =
            _mm256_permutevar8x32_epi32(_mm256_cvtepi16_epi32(v), _mm256_setr_epi32(0, 1, 7, 2, 7, 3, 7, 4));
        return _mm256_mullo_epi32(c, t);
    }
}

// IDCTScaledAVX2 for kW, kH of 1 or 2 (not both 1), from the rows and columns 0, 1, 3, 5, 7
// alone (0 alone along a side of 1): the same samples, bit for bit (see IDCTOddSum).
template <int kW, int kH, bool kCompact>
void IDCTKeptAVX2(const int16_t* in, const int32_t* table, int16_t* out, ptrdiff_t stride)
{
    using L = IDCTLanesAVX2;
    // s[r]: reduced row r, column c in lane c.
    __m256i s[2];
    const __m256i x0 = KeptRow<kW, kCompact>(in, table, 0);
    const __m256i x0x2 = L::Add(x0, x0), x0x4 = L::Add(x0x2, x0x2);
    if constexpr (kH == 1) {
        s[0] = L::Add(x0x4, x0x4);
        s[1] = s[0];
    } else {
        const __m256i odd = IDCTOddSum<L>(KeptRow<kW, kCompact>(in, table, 1), KeptRow<kW, kCompact>(in, table, 2),
                                          KeptRow<kW, kCompact>(in, table, 3), KeptRow<kW, kCompact>(in, table, 4));
        s[0] = L::Add(x0x4, odd);
        s[1] = L::Sub(x0x4, odd);
    }
    // Lanes 0 and 1 of y<c>: column c of rows 0 and 1.
    const __m256i lo = _mm256_unpacklo_epi32(s[0], s[1]), hi = _mm256_unpackhi_epi32(s[0], s[1]);
    const __m256i y0x2 = L::Add(lo, lo), y0x4 = L::Add(y0x2, y0x2);
    __m256i column[2];
    if constexpr (kW == 1) {
        column[0] = L::Add(y0x4, y0x4);
    } else {
        const __m256i odd = IDCTOddSum<L>(_mm256_srli_si256(lo, 8), _mm256_srli_si256(hi, 8),
                                          _mm256_permute4x64_epi64(lo, 3), _mm256_permute4x64_epi64(hi, 3));
        column[0] = L::Add(y0x4, odd);
        column[1] = L::Sub(y0x4, odd);
    }
    const __m256i round = _mm256_set1_epi32(32767);
#pragma GCC unroll 2
    for (int c = 0; c < kW; ++c) {
        const __m256i d = _mm256_srai_epi32(_mm256_add_epi32(column[c], round), 16);
        out[c] = static_cast<int16_t>(_mm256_cvtsi256_si32(d));
        if constexpr (kH == 2)
            out[stride + c] = static_cast<int16_t>(_mm256_extract_epi32(d, 1));
    }
}

template <int kW>
constexpr ScaledIDCTFunction kScaledAVX2ByHeight[4] = {IDCTScaledAVX2<kW, 1>, IDCTScaledAVX2<kW, 2>,
                                                       IDCTScaledAVX2<kW, 4>, IDCTScaledAVX2<kW, 8>};

int ScaledSizeIndexAVX2(uint32_t n)
{
    return n >= 8 ? 3 : n >= 4 ? 2 : n >= 2 ? 1 : 0;
}

}  // namespace

ScaledIDCTFunction ChooseScaledIDCTAVX2(uint32_t width, uint32_t height)
{
    if (ScaledSizeIndexAVX2(width) < 2 && ScaledSizeIndexAVX2(height) < 2 && width * height > 1)
        return ChooseKeptScaledIDCTAVX2(width, height, false);
    static constexpr const ScaledIDCTFunction* kByWidth[4] = {kScaledAVX2ByHeight<1>, kScaledAVX2ByHeight<2>,
                                                              kScaledAVX2ByHeight<4>, kScaledAVX2ByHeight<8>};
    return kByWidth[ScaledSizeIndexAVX2(width)][ScaledSizeIndexAVX2(height)];
}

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
    IDCTPass<IDCTLanesAVX2>(v);
    __m256i x[8], y[8];
#pragma GCC unroll 8
    for (int r = 0; r < 4; ++r) {
        x[r] = _mm256_permute2x128_si256(v[r], v[r + 4], 0x20);
        y[r] = _mm256_permute2x128_si256(v[r], v[r + 4], 0x31);
    }
    IDCTTranspose4x32<IDCTLanesAVX2>(x[0], x[1], x[2], x[3]);
    IDCTTranspose4x32<IDCTLanesAVX2>(y[0], y[1], y[2], y[3]);
#pragma GCC unroll 8
    for (int c = 4; c < 8; ++c)
        x[c] = y[c] = _mm256_setzero_si256();
    IDCTPass<IDCTLanesAVX2>(x);
    IDCTPass<IDCTLanesAVX2>(y);
    StoreColumns(x, out0, stride);
    StoreColumns(y, out1, stride);
}

void IDCTFullAVX2(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    __m256i v[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r)
        v[r] = Dequantise(in, table, r);
    IDCTPass<IDCTLanesAVX2>(v);
    __m256i x[8];
    Transpose8x8(v, x);
    IDCTPass<IDCTLanesAVX2>(x);
    StoreColumns(x, out, stride);
}

void IDCTFast16PairAVX2(const int16_t* in0, const int16_t* in1, const IDCTTable* table, int16_t* out0, int16_t* out1,
                        ptrdiff_t stride)
{
    __m256i v[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        const __m256i c = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in0 + r * 8))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in1 + r * 8)), 1);
        const __m256i l =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table->low + r * 8)));
        const __m256i h =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table->high + r * 8)));
        v[r] = IDCTDequantise16<IDCTLanesAVX2>(c, l, h);
    }
    IDCTFast16<IDCTLanesAVX2>(v);
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out0 + r * stride), _mm256_castsi256_si128(v[r]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out1 + r * stride), _mm256_extracti128_si256(v[r], 1));
    }
}

ScaledIDCTFunction ChooseKeptScaledIDCTAVX2(uint32_t width, uint32_t height, bool compact)
{
    static constexpr ScaledIDCTFunction kWhole[3] = {IDCTKeptAVX2<2, 1, false>, IDCTKeptAVX2<1, 2, false>,
                                                     IDCTKeptAVX2<2, 2, false>};
    static constexpr ScaledIDCTFunction kCompact[3] = {IDCTKeptAVX2<2, 1, true>, IDCTKeptAVX2<1, 2, true>,
                                                       IDCTKeptAVX2<2, 2, true>};
    const int size = width == 2 && height == 1 ? 0 : width == 1 && height == 2 ? 1 : width == 2 && height == 2 ? 2 : -1;
    if (size < 0)
        return nullptr;
    return compact ? kCompact[size] : kWhole[size];
}

}  // namespace PVJPEG::impl
