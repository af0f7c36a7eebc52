// AVX2 build of the forward transform and quantiser: the integer steps of the
// scalar build, eight columns or rows per vector, so the results are identical.
//
// This unit is built with AVX2 code generation; it calls no inline function of
// a header shared with other units, so that no AVX2 copy of one can be picked
// by the linker for them.
#include "jpeg/FDCT.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "jpeg/FDCTAVX2Inline.h"
#include "jpeg/JPEGCommon.h"

namespace PVJPEG {

namespace {

// Byte shuffles that gather eight zigzag positions from one frequency column:
// mask[i][u] fills output vector i from column u; used[i] marks the columns it needs.
struct ZigzagShuffles {
    uint8_t mask[8][8][16];
    uint8_t used[8];
};
constexpr ZigzagShuffles MakeZigzagShuffles()
{
    ZigzagShuffles table{};
    for (int i = 0; i < 8; ++i)
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) {
                int source = impl::kTransposedZigzag.index[i * 8 + x];
                bool here = source / 8 == u;
                table.mask[i][u][2 * x] = here ? uint8_t(2 * (source % 8)) : uint8_t{0x80};
                table.mask[i][u][2 * x + 1] = here ? uint8_t(2 * (source % 8) + 1) : uint8_t{0x80};
                if (here)
                    table.used[i] = uint8_t(table.used[i] | 1u << u);
            }
    return table;
}
constexpr ZigzagShuffles kZigzagShuffles = MakeZigzagShuffles();

}  // namespace

void ForwardDCTQuantizeAVX2(int16_t block[64], const QuantizerTable& table)
{
    __m256i pairs[4];
    impl::ForwardDCTQuantizePairs(block, table, pairs);
    __m128i quantized[8];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        // Each frequency's eight rows together.
        __m256i pair = _mm256_permute4x64_epi64(pairs[j], 0xD8);
        quantized[2 * j] = _mm256_castsi256_si128(pair);
        quantized[2 * j + 1] = _mm256_extracti128_si256(pair, 1);
    }
    // Zigzag order by shuffles, which keeps the values in registers.
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        __m128i gathered = _mm_setzero_si128();
#pragma GCC unroll 8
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
