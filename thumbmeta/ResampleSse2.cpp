// The SSE2 build of the resampler's weighted sums (compiled with SSE2 only). Pairs of
// taps go through one multiply-add of 16-bit samples and weights into 32-bit sums, so
// the sums are the generic build's exactly.
#include "thumbmeta/ResampleKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstring>

namespace ThumbMetaLib::resample::sse2 {
namespace {

__m128i Load4(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

// (sum + 8192) >> 14 of four 32-bit sums, clamped to bytes, in the low four bytes.
__m128i Round(__m128i sum)
{
    sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(8192)), 14);
    const __m128i words = _mm_packs_epi32(sum, sum);
    return _mm_packus_epi16(words, words);
}

__m128i PairWeights(const int16_t* w)
{
    return _mm_set1_epi32(int32_t(uint32_t(uint16_t(w[0])) | (uint32_t(uint16_t(w[1])) << 16)));
}

// Three or four bytes a pixel: each pair of taps interleaves its two pixels' samples
// (a0 b0 a1 b1 ...) against the repeated weight pair, one 32-bit sum per channel.
template <int C>
void FilterRowPixels(const uint8_t* row, uint8_t* out, int32_t count, const int32_t* first, const uint8_t* phase,
                     const int16_t* weights, int32_t taps)
{
    const __m128i zero = _mm_setzero_si128();
    for (int32_t j = 0; j < count; ++j) {
        const uint8_t* at = row + int64_t(first[j]) * C;
        const int16_t* w = weights + int32_t(phase[j]) * taps;
        __m128i sum = zero;
        for (int32_t k = 0; k < taps; k += 2) {
            const __m128i pair = _mm_unpacklo_epi8(Load4(at + k * C), Load4(at + (k + 1) * C));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi8(pair, zero), PairWeights(w + k)));
        }
        const int32_t bytes = _mm_cvtsi128_si32(Round(sum));
        if (C == 4 || j + 1 < count) {
            std::memcpy(out + j * C, &bytes, 4);  // a three-byte pixel's fourth byte is the next one's
        } else {
            std::memcpy(out + j * C, &bytes, C);
        }
    }
}

// One byte a pixel: eight taps at a time against the phase's weights.
void FilterRowGray(const uint8_t* row, uint8_t* out, int32_t count, const int32_t* first, const uint8_t* phase,
                   const int16_t* weights, int32_t taps)
{
    const __m128i zero = _mm_setzero_si128();
    for (int32_t j = 0; j < count; ++j) {
        const uint8_t* at = row + first[j];
        const int16_t* w = weights + int32_t(phase[j]) * taps;
        __m128i sum = zero;
        int32_t k = 0;
        for (; k + 8 <= taps; k += 8) {
            const __m128i samples = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + k)), zero);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(samples, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k))));
        }
        for (; k < taps; k += 2) {
            const __m128i samples = _mm_unpacklo_epi8(Load4(at + k), zero);  // two used, two weighted by zero
            const __m128i pair =
                _mm_cvtsi32_si128(int32_t(uint32_t(uint16_t(w[k])) | (uint32_t(uint16_t(w[k + 1])) << 16)));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(samples, pair));
        }
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        out[j] = uint8_t(_mm_cvtsi128_si32(Round(sum)));
    }
}

void FilterColumns(const uint8_t* const* rows, uint8_t* out, int32_t bytes, const int16_t* w, int32_t taps)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(8192);
    int32_t x = 0;
    for (; x + 16 <= bytes; x += 16) {
        __m128i s0 = half, s1 = half, s2 = half, s3 = half;
        for (int32_t k = 0; k < taps; k += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + x));
            const __m128i wk = PairWeights(w + k);
            const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), wk));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), wk));
            s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), wk));
            s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), wk));
        }
        const __m128i w01 = _mm_packs_epi32(_mm_srai_epi32(s0, 14), _mm_srai_epi32(s1, 14));
        const __m128i w23 = _mm_packs_epi32(_mm_srai_epi32(s2, 14), _mm_srai_epi32(s3, 14));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(w01, w23));
    }
    for (; x < bytes; ++x) {
        int32_t sum = 8192;
        for (int32_t k = 0; k < taps; ++k)
            sum += int32_t(w[k]) * rows[k][x];
        sum >>= 14;
        out[x] = uint8_t(sum < 0 ? 0 : sum > 255 ? 255 : sum);
    }
}

}  // namespace
}  // namespace ThumbMetaLib::resample::sse2

namespace ThumbMetaLib::resample {

const Kernels& Sse2Kernels()
{
    static const Kernels kernels{sse2::FilterRowGray, sse2::FilterRowPixels<3>, sse2::FilterRowPixels<4>,
                                 sse2::FilterColumns};
    return kernels;
}

}  // namespace ThumbMetaLib::resample

#else

namespace ThumbMetaLib::resample {

const Kernels& Sse2Kernels()
{
    static const Kernels kernels{};
    return kernels;
}

}  // namespace ThumbMetaLib::resample

#endif
