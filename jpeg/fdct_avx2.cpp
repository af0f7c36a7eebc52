// AVX2 build of the forward transform and quantiser: the integer steps of the
// scalar build, eight columns or rows per vector, so the results are identical.
#include "jpeg/fdct.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "jpeg/jpeg_common.h"

namespace PVJPEG {

namespace {

// The target attribute lets these helpers use AVX2 without a compiler flag for the whole file.
// They are forced inline into the one function that has the same target.
#define KV_AVX2 __attribute__((target("avx2"), always_inline)) inline

KV_AVX2 __m256i Descale(__m256i x)
{
    return _mm256_srai_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(127)), 8);
}

// Runs eight independent 1-D transforms, one per 32-bit lane, with x[i] holding point i of each.
// Every Descale must sit where the scalar Butterfly has it, since moving one would change the
// rounding and the two builds would no longer agree.
KV_AVX2 void Butterfly(const __m256i x[8], __m256i out[8])
{
    const __m256i c181 = _mm256_set1_epi32(181), c98 = _mm256_set1_epi32(98);
    const __m256i c139 = _mm256_set1_epi32(139), c334 = _mm256_set1_epi32(334);
    __m256i t0 = _mm256_add_epi32(x[0], x[7]), t7 = _mm256_sub_epi32(x[0], x[7]);
    __m256i t1 = _mm256_add_epi32(x[1], x[6]), t6 = _mm256_sub_epi32(x[1], x[6]);
    __m256i t2 = _mm256_add_epi32(x[2], x[5]), t5 = _mm256_sub_epi32(x[2], x[5]);
    __m256i t3 = _mm256_add_epi32(x[3], x[4]), t4 = _mm256_sub_epi32(x[3], x[4]);

    __m256i a = _mm256_add_epi32(t0, t3), d = _mm256_sub_epi32(t0, t3);
    __m256i b = _mm256_add_epi32(t1, t2), c = _mm256_sub_epi32(t1, t2);
    out[0] = _mm256_add_epi32(a, b);
    out[4] = _mm256_sub_epi32(a, b);
    __m256i z1 = Descale(_mm256_mullo_epi32(_mm256_add_epi32(c, d), c181));
    out[2] = _mm256_add_epi32(d, z1);
    out[6] = _mm256_sub_epi32(d, z1);

    __m256i p = _mm256_add_epi32(t4, t5), q = _mm256_add_epi32(t5, t6), r = _mm256_add_epi32(t6, t7);
    __m256i z5 = _mm256_mullo_epi32(_mm256_sub_epi32(p, r), c98);
    __m256i z2 = _mm256_add_epi32(_mm256_mullo_epi32(p, c139), z5);
    __m256i z4 = _mm256_add_epi32(_mm256_mullo_epi32(r, c334), z5);
    __m256i z3 = _mm256_mullo_epi32(q, c181);
    out[1] = _mm256_add_epi32(t7, Descale(_mm256_add_epi32(z3, z4)));
    out[7] = _mm256_add_epi32(t7, Descale(_mm256_sub_epi32(z3, z4)));
    out[5] = _mm256_add_epi32(t7, Descale(_mm256_sub_epi32(z2, z3)));
    out[3] = _mm256_sub_epi32(t7, Descale(_mm256_add_epi32(z2, z3)));
}

// The unpacks work within 128-bit halves, so b0 holds rows 0 to 3 of column 0 in its low half and
// of column 4 in its high half, and b4 the same for rows 4 to 7. The final permutes join two low
// halves (0x20) or two high halves (0x31) into a full column.
KV_AVX2 void Transpose8(const __m256i in[8], __m256i out[8])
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

// Zigzag position -> index in the column-major coefficient layout.
struct TransposedZigzag {
    uint8_t index[64];
};
constexpr TransposedZigzag MakeTransposedZigzag()
{
    TransposedZigzag table{};
    for (int k = 0; k < 64; ++k) {
        int n = impl::kZigzagToNatural[k];
        // Swaps row and column of the natural index: zigzag position 1 is row 0, column 1, natural
        // index 1, and becomes 8.
        table.index[k] = static_cast<uint8_t>((n & 7) * 8 + (n >> 3));
    }
    return table;
}
constexpr TransposedZigzag kTransposedZigzag = MakeTransposedZigzag();

// Byte shuffles that gather eight zigzag positions from one frequency column:
// mask[i][u] fills output vector i from column u; used[i] marks the columns it needs.
struct ZigzagShuffles {
    uint8_t mask[8][8][16];
    uint8_t used[8];
};
// Worked out at compile time from the transposed zigzag. Position 2 has index 1, which is column
// 0, row 1, so mask[0][0] gets bytes 2 and 3 at places 4 and 5.
constexpr ZigzagShuffles MakeZigzagShuffles()
{
    ZigzagShuffles table{};
    for (int i = 0; i < 8; ++i)
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) {
                int source = kTransposedZigzag.index[i * 8 + x];
                bool here = source / 8 == u;
                // A shuffle byte with its top bit set yields zero, so the shuffled columns can be
                // merged by OR without disturbing one another.
                table.mask[i][u][2 * x] = here ? uint8_t(2 * (source % 8)) : uint8_t{0x80};
                table.mask[i][u][2 * x + 1] = here ? uint8_t(2 * (source % 8) + 1) : uint8_t{0x80};
                // The first eight zigzag positions come from columns 0 to 3, so used[0] is 0x0F
                // and four shuffles are enough for that vector.
                if (here)
                    table.used[i] = uint8_t(table.used[i] | 1u << u);
            }
    return table;
}
constexpr ZigzagShuffles kZigzagShuffles = MakeZigzagShuffles();

#undef KV_AVX2

}  // namespace

// Works in place: the samples are all loaded before the first store, and the block ends up holding
// quantised coefficients in zigzag order. The loads and stores are unaligned, so neither the block
// nor the table needs special alignment.
__attribute__((target("avx2"))) void ForwardDCTQuantizeAVX2(int16_t block[64], const QuantizerTable& table)
{
    // Vertical pass: one vector per row, eight columns wide.
    __m256i rows[8], work[8];
#pragma GCC unroll 8
    // Widened to 32 bits because the sums and products of the passes outgrow 16.
    for (int row = 0; row < 8; ++row)
        rows[row] = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + row * 8)));
    Butterfly(rows, work);
    // Each vector then holds one column's eight vertical frequencies.
    __m256i columns[8], out[8];
    // One transpose is enough. The second pass leaves its result by column, and both the
    // multipliers and the zigzag shuffles are laid out to match.
    Transpose8(work, columns);
    Butterfly(columns, out);  // one vector per horizontal frequency

    __m128i quantized[8];
    const __m256i bias = _mm256_set1_epi32(32767);
#pragma GCC unroll 4
    // Two frequencies at a time, because one pack instruction narrows two vectors of eight 32-bit
    // values into sixteen 16-bit ones.
    for (int u = 0; u < 8; u += 2) {
        __m256i m0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.multipliersTransposed + u * 8));
        __m256i m1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.multipliersTransposed + u * 8 + 8));
        // The second pass's Descale happens here, just before the multiplication, with the same
        // bias and shift as the scalar quantiser.
        __m256i q0 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(Descale(out[u]), m0), bias), 16);
        __m256i q1 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(Descale(out[u + 1]), m1), bias), 16);
        // packs works per 128-bit half; the permute puts each frequency's eight rows together.
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(q0, q1), 0xD8);
        // The pack leaves the quarters as u, u + 1, u, u + 1. Selector 0xD8 reorders them 0, 2, 1,
        // 3, so the low half is frequency u and the high half u + 1.
        quantized[u] = _mm256_castsi256_si128(packed);
        quantized[u + 1] = _mm256_extracti128_si256(packed, 1);
    }
    // Zigzag order by shuffles, which keeps the values in registers.
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        __m128i gathered = _mm_setzero_si128();
#pragma GCC unroll 8
        // Each output lane is filled from exactly one column, so the order in which the columns
        // are merged does not matter.
        for (int u = 0; u < 8; ++u)
            if (kZigzagShuffles.used[i] >> u & 1)
                gathered = _mm_or_si128(gathered,
                                        _mm_shuffle_epi8(quantized[u], _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                                           kZigzagShuffles.mask[i][u]))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i * 8), gathered);
    }
}

}  // namespace PVJPEG

#endif
