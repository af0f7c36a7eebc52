// Integer linear kernels for 8-bit and 16-bit samples, written once over a level's lane
// operations L and instantiated by each vector level's unit, so each level compiles its own copy
// with its own flags. L gives Hadd32 (pairwise 32-bit sums of two vectors) and, when it has byte
// shuffles, kByteShuffle and ShufflePairs. Every result is bit-identical to the scalar kernels
// under the weight rule.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace resize {

// Pairwise 32-bit sums from two shuffles and an add, for levels without horizontal additions;
// Level only keeps each level's copy apart.
template <class Level>
struct ShufflePairwiseSums {
    // For a = (1, 2, 3, 4) and b = (5, 6, 7, 8) the result is (3, 7, 11, 15): the first shuffle
    // takes the even lanes of both vectors, the second the odd ones. The casts to float relabel
    // the bits to reach the two-source shuffle; no float arithmetic touches them.
    static __m128i Hadd32(__m128i a, __m128i b)
    {
        const __m128 x = _mm_castsi128_ps(a);
        const __m128 y = _mm_castsi128_ps(b);
        return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0))),
                             _mm_castps_si128(_mm_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1))));
    }
};

// Two-tap blending in fixed point, where 16384 stands for a weight of 1. For 8-bit samples the
// horizontal pass shifts by 8 and leaves sample x 64 in 16 bits (255 becomes 16320, still positive
// as a signed value); the vertical pass removes the other 20 bits. For 16-bit samples both passes
// shift by 14 and return to full sample scale. colIndex holds sample offsets, colWeights two
// weights per column with the first tap's first, and the rows between the passes are packed
// without a gap after three-channel pixels.
template <class L>
struct LinearIntKernels {
    // The copy through memcpy allows an address of any alignment and keeps to the aliasing rules.
    static uint32_t Load32(const void* p)
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static uint64_t Load64(const void* p)
    {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    // Reads exactly 8 bytes and clears the upper half of the vector.
    static __m128i Load64v(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }

    // (w0, w1) of one column broadcast to every 32-bit lane.
    static __m128i WeightPair(const uint16_t* colWeights, int32_t i)
    {
        // Little-endian order puts w0 in the low half of each lane, where the pair layouts keep
        // the first tap, so the multiply-add forms a x w0 + b x w1.
        return _mm_set1_epi32(static_cast<int32_t>(Load32(colWeights + 2 * i)));
    }

    // 8 bytes a0..a3 b0..b3 -> 16-bit pairs (a0 b0 a1 b1 a2 b2 a3 b3).
    static __m128i Pairs8u(__m128i bytes)
    {
        // After widening, v holds a0 a1 a2 a3 b0 b1 b2 b3 in 16 bits; the shift by 8 bytes brings
        // the b half down so that the unpack can interleave the two.
        const __m128i v = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
        return _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
    }

    // The two tap pixels of a three-channel column as a0 a1 a2 . b0 b1 b2 . ; with a pixel step
    // other than 4 exactly the six bytes of the two pixels are read.
    static __m128i Load8uC3(const uint8_t* p, int32_t pixelStep)
    {
        // With step 4 the fourth byte of each pixel comes along, and its result is dropped when
        // three values are stored. Every other step is handled as 3, with the second pixel
        // starting at p[3].
        if (pixelStep == 4)
            return Load64v(p);
        // x holds p[0] to p[5] in its low 48 bits. The next line moves p[3], p[4], p[5] up by one
        // byte to positions 4 to 6, leaving bytes 3 and 7 zero, so the layout matches the step-4
        // load.
        const uint64_t x = Load32(p) | (static_cast<uint64_t>(p[4]) << 32) | (static_cast<uint64_t>(p[5]) << 40);
        const uint64_t v = (x & 0xFFFFFF) | (((x >> 24) & 0xFFFFFF) << 32);
        return _mm_cvtsi64_si128(static_cast<int64_t>(v));
    }

    // Blends up to four tap pairs and rounds to sample x 64. Samples 100 and 200 with weights
    // 12288 and 4096 give 1228800 + 819200 = 2048000, and (2048000 + 128) >> 8 = 8000, which is
    // 125 x 64.
    static __m128i Horz8uColumn(__m128i pairs, __m128i weights)
    {
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(pairs, weights), _mm_set1_epi32(128));
        return _mm_srai_epi32(sum, 8);
    }

    // Writes exactly six bytes, so the lane after a three-channel pixel never reaches the output,
    // not even past the end of the row.
    static void Store3x16(uint16_t* out, __m128i v)
    {
        const uint64_t x = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
        std::memcpy(out, &x, 6);
    }

    // Two columns' tap pixels at a time, gathered into 16-bit pairs by one byte shuffle each.
    template <class Load>
    static void Horz8uTwoColumns(Load load, int32_t width, const uint16_t* colWeights, uint16_t* out, int32_t ch)
    {
        int32_t i = 0;
        for (; i + 2 <= width; i += 2) {
            __m128i p0, p1;
            // The first column's pixels sit in the low 8 bytes and the second's in the high 8; p0
            // and p1 must come back as the 16-bit pairs of each, in the layout Pairs8u produces.
            L::ShufflePairs(_mm_unpacklo_epi64(load(i), load(i + 1)), p0, p1);
            const __m128i a = Horz8uColumn(p0, WeightPair(colWeights, i));
            const __m128i b = Horz8uColumn(p1, WeightPair(colWeights, i + 1));
            const __m128i packed = _mm_packs_epi32(a, b);
            // Four channels fill the whole vector, and i is even, so the aligned store needs out
            // itself to be 16-byte aligned. Three channels leave lanes 3 and 7 unused, so each
            // pixel is stored on its own.
            if (ch == 4) {
                _mm_store_si128(reinterpret_cast<__m128i*>(out + 4 * i), packed);
            } else {
                Store3x16(out + 3 * i, packed);
                Store3x16(out + 3 * i + 3, _mm_srli_si128(packed, 8));
            }
        }
        // An odd width leaves one column. Its pairs land in p0, p1 is ignored, and half a vector
        // is written so that nothing beyond the pixel is touched.
        if (i < width) {
            __m128i p0, p1;
            L::ShufflePairs(load(i), p0, p1);
            const __m128i a = Horz8uColumn(p0, WeightPair(colWeights, i));
            const __m128i packed = _mm_packs_epi32(a, a);
            if (ch == 4)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * i), packed);
            else
                Store3x16(out + 3 * i, packed);
        }
    }

    static void Horz8uC4(const uint8_t* s, int32_t width, const int32_t* colIndex, const uint16_t* colWeights,
                         uint16_t* out);

    static void Horz8uC3(const uint8_t* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                         const uint16_t* colWeights, uint16_t* out);

    // The signed type merely suits the 16-bit lane intrinsics; the two bytes are later separated
    // as unsigned values.
    static int16_t Load16(const void* p)
    {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }

    // Eight one-channel columns: each column's two bytes as one 16-bit word, spread to the 16-bit
    // pairs of the low four and the high four columns.
    static void Horz8uC1Pairs(const uint8_t* s, const int32_t* colIndex, __m128i& low, __m128i& high)
    {
        // In each word the low byte is the first tap and the high byte the second, so interleaving
        // with zero bytes yields the (a, b) pairs directly.
        const __m128i words = _mm_setr_epi16(Load16(s + colIndex[0]), Load16(s + colIndex[1]), Load16(s + colIndex[2]),
                                             Load16(s + colIndex[3]), Load16(s + colIndex[4]), Load16(s + colIndex[5]),
                                             Load16(s + colIndex[6]), Load16(s + colIndex[7]));
        low = _mm_unpacklo_epi8(words, _mm_setzero_si128());
        high = _mm_unpackhi_epi8(words, _mm_setzero_si128());
    }

    // The four-column form of the same gathering, for the remainder of a row. Result lane k
    // belongs to colIndex[k], and weights must hold the four matching pairs in that order.
    static __m128i Horz8uC1Four(const uint8_t* s, const int32_t* colIndex, __m128i weights)
    {
        __m128i words = _mm_cvtsi32_si128(static_cast<uint16_t>(Load16(s + colIndex[0])));
        words = _mm_insert_epi16(words, Load16(s + colIndex[1]), 1);
        words = _mm_insert_epi16(words, Load16(s + colIndex[2]), 2);
        words = _mm_insert_epi16(words, Load16(s + colIndex[3]), 3);
        return Horz8uColumn(_mm_unpacklo_epi8(words, _mm_setzero_si128()), weights);
    }

    static void Horz8uC1(const uint8_t* s, int32_t width, const int32_t* colIndex, const uint16_t* colWeights,
                         uint16_t* out);

    // Eight vertical results of 8-bit samples, as 32-bit lanes in two vectors.
    static __m128i Vert8uEight(__m128i top, __m128i bottom, __m128i weights)
    {
        // Half of 2^20, for rounding. The shift by 20 removes 14 bits of vertical weight and the 6
        // bits left by the horizontal pass: 8000 and 4800 at equal weights of 8192 sum to
        // 104857600, which is exactly 100 x 2^20, so the result is 100.
        const __m128i round = _mm_set1_epi32(1 << 19);
        const __m128i lo =
            _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(top, bottom), weights), round), 20);
        const __m128i hi =
            _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(top, bottom), weights), round), 20);
        return _mm_packs_epi32(lo, hi);
    }

    static void Vert8u(uint8_t* d, int32_t n, uint32_t w, const uint16_t* top, const uint16_t* bottom);

    // Two pixels per step: each pixel's three values and the one after (discarded); byte 3 of each
    // destination pixel is read and written back unchanged.
    static void Vert8uC3in4(uint8_t* d, int32_t width, uint32_t w, const uint16_t* top, const uint16_t* bottom);

    // Full 32-bit products of unsigned 16-bit values: low four and high four lanes.
    static void Mul16x16(__m128i a, __m128i b, __m128i& lo, __m128i& hi)
    {
        // The low and high halves of each product are computed apart and interleaved. The signed
        // multiply-add used for 8-bit data would read samples above 32767 as negative.
        const __m128i pl = _mm_mullo_epi16(a, b);
        const __m128i ph = _mm_mulhi_epu16(a, b);
        lo = _mm_unpacklo_epi16(pl, ph);
        hi = _mm_unpackhi_epi16(pl, ph);
    }

    // The low 16 bits of each 32-bit lane of two vectors, packed.
    static __m128i PackLow16(__m128i lo, __m128i hi)
    {
        // The signed pack would clamp 55000 to 32767. Sign-extending the low 16 bits first turns
        // it into -10536, which passes the pack unchanged and has the same 16 bits as 55000.
        lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
        hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
        return _mm_packs_epi32(lo, hi);
    }

    // Two columns of four 16-bit samples: a = both columns' first taps, b = their second taps.
    static __m128i Horz16uTwo(__m128i a, __m128i b, const uint16_t* colWeights, int32_t i)
    {
        // Doubling each weight gives 32-bit lanes (w0 w0) (w1 w1) for column i, then the same for
        // column i + 1. The two shuffles spread them so that four copies of a column's weight face
        // its four samples. The load takes four weights, so column i + 1 must exist in the table.
        const __m128i pairs = _mm_unpacklo_epi16(Load64v(colWeights + 2 * i), Load64v(colWeights + 2 * i));
        const __m128i w0 = _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128i w1 = _mm_shuffle_epi32(pairs, _MM_SHUFFLE(3, 3, 1, 1));
        __m128i alo, ahi, blo, bhi;
        Mul16x16(a, w0, alo, ahi);
        Mul16x16(b, w1, blo, bhi);
        // Half of 16384. Samples 60000 and 40000 with weights 12288 and 4096 sum to 901120000,
        // giving 55000. The largest sum, 65535 x 16384 + 8192, stays below 2^31, so the arithmetic
        // shift sees no negative lane.
        const __m128i round = _mm_set1_epi32(8192);
        const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(alo, blo), round), 14);
        const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(ahi, bhi), round), 14);
        return PackLow16(lo, hi);
    }

    // One column's weights twice, so that Horz16uTwo can serve a single column.
    static void Horz16uOne(__m128i a, __m128i b, const uint16_t* colWeights, int32_t i, uint16_t* out, int32_t count)
    {
        // The copy keeps the four-weight load inside valid memory when the last column has no
        // successor.
        alignas(16)
            uint16_t w[4] = {colWeights[2 * i], colWeights[2 * i + 1], colWeights[2 * i], colWeights[2 * i + 1]};
        const __m128i r = Horz16uTwo(a, b, w, 0);
        const uint64_t x = static_cast<uint64_t>(_mm_cvtsi128_si64(r));
        // Stores count samples, 3 or 4 from the callers here, out of the low four lanes; the upper
        // lanes carry no wanted result.
        std::memcpy(out, &x, static_cast<size_t>(count) * 2);
    }

    static void Horz16uC4(const uint16_t* s, int32_t width, const int32_t* colIndex, const uint16_t* colWeights,
                          uint16_t* out);

    // The two tap pixels of a three-channel 16-bit column as two 64-bit halves; with a pixel step
    // other than 4 exactly the six samples of the two pixels are read.
    static void Load16uC3(const uint16_t* p, int32_t pixelStep, uint64_t& a, uint64_t& b)
    {
        if (pixelStep == 4) {
            a = Load64(p);
            b = Load64(p + 4);
            return;
        }
        // x holds p[0] to p[3] and y holds p[4] and p[5]. The first pixel is the low 48 bits of x;
        // the second joins p[3] from the top of x with y moved up one sample. The fourth sample of
        // both is zero.
        const uint64_t x = Load64(p);
        const uint64_t y = Load32(p + 4);
        a = x & 0xFFFFFFFFFFFFull;
        b = (x >> 48) | (y << 16);
    }

    static void Horz16uC3(const uint16_t* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                          const uint16_t* colWeights, uint16_t* out);

    // Four one-channel 16-bit columns: each column's two samples as one 32-bit word, multiplied by
    // its weight pair, the two products of each column summed pairwise.
    static __m128i Horz16uC1Four(const uint16_t* s, const int32_t* colIndex, __m128i weights)
    {
        // The arguments run from the highest lane down, so column 0 ends up in lane 0. Each lane
        // is (a, b), facing a (w0, w1) pair in weights.
        const __m128i words =
            _mm_set_epi32(static_cast<int32_t>(Load32(s + colIndex[3])), static_cast<int32_t>(Load32(s + colIndex[2])),
                          static_cast<int32_t>(Load32(s + colIndex[1])), static_cast<int32_t>(Load32(s + colIndex[0])));
        __m128i lo, hi;
        Mul16x16(words, weights, lo, hi);
        // Lanes of lo are a0 x w0, b0 x w1, a1 x w0, b1 x w1, each column with its own weights,
        // and hi continues with columns 2 and 3; the pairwise sum therefore restores column order.
        // Results stay in 32 bits until the caller packs them.
        const __m128i sum = L::Hadd32(lo, hi);
        return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(8192)), 14);
    }

    static void Horz16uC1(const uint16_t* s, int32_t width, const int32_t* colIndex, const uint16_t* colWeights,
                          uint16_t* out);

    // Blends eight samples of two rows with w0 on top and w1 on bottom, using full unsigned
    // products because both rows hold values up to 65535.
    static __m128i Vert16uEight(__m128i top, __m128i bottom, __m128i w0, __m128i w1)
    {
        __m128i tlo, thi, blo, bhi;
        Mul16x16(top, w0, tlo, thi);
        Mul16x16(bottom, w1, blo, bhi);
        const __m128i round = _mm_set1_epi32(8192);
        const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(tlo, blo), round), 14);
        const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(thi, bhi), round), 14);
        return PackLow16(lo, hi);
    }

    static void Vert16u(uint16_t* d, int32_t n, uint32_t w, const uint16_t* top, const uint16_t* bottom);

    static void Vert16uC3in4(uint16_t* d, int32_t width, uint32_t w, const uint16_t* top, const uint16_t* bottom);
};

// The entries are defined outside the class so that, like the helpers they call, they are not
// marked inline: the drivers inline them only where they did as plain functions.
template <class L>
void LinearIntKernels<L>::Horz8uC4(const uint8_t* s, int32_t width, const int32_t* colIndex, const uint16_t* colWeights,
                                   uint16_t* out)
{
    // The test is made at compile time and depends on L, so a level without byte shuffles need not
    // supply ShufflePairs.
    if constexpr (L::kByteShuffle) {
        Horz8uTwoColumns([&](int32_t i) { return Load64v(s + colIndex[i]); }, width, colWeights, out, 4);
        return;
    }
    int32_t i = 0;
    for (; i + 2 <= width; i += 2) {
        // The 8 bytes loaded are the first tap's four channels followed by the second tap's, so
        // the pixel after each offset must be readable whatever its weight.
        const __m128i a = Horz8uColumn(Pairs8u(Load64v(s + colIndex[i])), WeightPair(colWeights, i));
        const __m128i b = Horz8uColumn(Pairs8u(Load64v(s + colIndex[i + 1])), WeightPair(colWeights, i + 1));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packs_epi32(a, b));
    }
    if (i < width) {
        const __m128i a = Horz8uColumn(Pairs8u(Load64v(s + colIndex[i])), WeightPair(colWeights, i));
        // The duplicate in the upper half is discarded; just the last pixel's four values are
        // written.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packs_epi32(a, a));
    }
}

template <class L>
void LinearIntKernels<L>::Horz8uC3(const uint8_t* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                                   const uint16_t* colWeights, uint16_t* out)
{
    if constexpr (L::kByteShuffle) {
        // The step-dependent load is passed in as a lambda, so one two-column loop serves both
        // channel counts.
        Horz8uTwoColumns([&](int32_t i) { return Load8uC3(s + colIndex[i], pixelStep); }, width, colWeights, out, 3);
        return;
    }
    int32_t i = 0;
    for (; i + 2 <= width; i += 2) {
        const __m128i a = Horz8uColumn(Pairs8u(Load8uC3(s + colIndex[i], pixelStep)), WeightPair(colWeights, i));
        const __m128i b =
            Horz8uColumn(Pairs8u(Load8uC3(s + colIndex[i + 1], pixelStep)), WeightPair(colWeights, i + 1));
        // The packed lanes are three values of column i, one to discard, three of column i + 1,
        // one to discard; the 8-byte shift brings the second group down for its store.
        const __m128i packed = _mm_packs_epi32(a, b);
        Store3x16(out + 3 * i, packed);
        Store3x16(out + 3 * i + 3, _mm_srli_si128(packed, 8));
    }
    if (i < width) {
        const __m128i a = Horz8uColumn(Pairs8u(Load8uC3(s + colIndex[i], pixelStep)), WeightPair(colWeights, i));
        Store3x16(out + 3 * i, _mm_packs_epi32(a, a));
    }
}

template <class L>
void LinearIntKernels<L>::Horz8uC1(const uint8_t* s, int32_t width, const int32_t* colIndex, const uint16_t* colWeights,
                                   uint16_t* out)
{
    int32_t i = 0;
    for (; i + 8 <= width; i += 8) {
        // These loads and the store of the results are aligned, so colWeights and out must both
        // start on a 16-byte boundary. Eight columns use sixteen weights, hence two vectors.
        const __m128i w0 = _mm_load_si128(reinterpret_cast<const __m128i*>(colWeights + 2 * i));
        const __m128i w1 = _mm_load_si128(reinterpret_cast<const __m128i*>(colWeights + 2 * i + 8));
        __m128i low, high;
        Horz8uC1Pairs(s, colIndex + i, low, high);
        const __m128i a = Horz8uColumn(low, w0);
        const __m128i b = Horz8uColumn(high, w1);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
    }
    // Fewer than eight columns remain, so this step runs at most once and leaves up to three for
    // the scalar loop.
    if (i + 4 <= width) {
        const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colWeights + 2 * i));
        const __m128i a = Horz8uC1Four(s, colIndex + i, w0);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, a));
        i += 4;
    }
    for (; i < width; ++i) {
        const uint8_t* p = s + colIndex[i];
        // Same rounding and shift as the vector path, so a column gives the same value whichever
        // loop handles it.
        out[i] = static_cast<uint16_t>((colWeights[2 * i] * p[0] + colWeights[2 * i + 1] * p[1] + 128u) >> 8);
    }
}

template <class L>
void LinearIntKernels<L>::Vert8u(uint8_t* d, int32_t n, uint32_t w, const uint16_t* top, const uint16_t* bottom)
{
    // The top row's weight goes in the low half and the bottom row's in the high half, matching
    // the interleaved (top, bottom) pairs. w must lie in 0 to 16384: a larger value would make
    // 16384 - w wrap and spill into the high half.
    const __m128i weights = _mm_set1_epi32(static_cast<int32_t>((w << 16) | (16384 - w)));
    auto load = [](const uint16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };
    int32_t j = 0;
    // Aligned loads require top and bottom on 16-byte boundaries, whereas d may be unaligned.
    for (; j + 16 <= n; j += 16) {
        const __m128i a = Vert8uEight(load(top + j), load(bottom + j), weights);
        const __m128i b = Vert8uEight(load(top + j + 8), load(bottom + j + 8), weights);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), _mm_packus_epi16(a, b));
    }
    if (j + 8 <= n) {
        const __m128i a = Vert8uEight(load(top + j), load(bottom + j), weights);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + j), _mm_packus_epi16(a, a));
        j += 8;
    }
    const uint32_t w0 = 16384 - w;
    // Up to seven samples remain. The largest sum, 16320 x 16384 plus the rounding term, fits in
    // 32 bits.
    for (; j < n; ++j)
        d[j] = static_cast<uint8_t>((w0 * top[j] + w * bottom[j] + (1u << 19)) >> 20);
}

template <class L>
void LinearIntKernels<L>::Vert8uC3in4(uint8_t* d, int32_t width, uint32_t w, const uint16_t* top,
                                      const uint16_t* bottom)
{
    const __m128i weights = _mm_set1_epi32(static_cast<int32_t>((w << 16) | (16384 - w)));
    int32_t q = 0;
    for (; q + 2 <= width; q += 2) {
        // Each load takes one value beyond its pixel. With an even width the last pair reads index
        // 3 * width, so both rows need one readable sample past their data.
        const __m128i t = _mm_unpacklo_epi64(Load64v(top + 3 * q), Load64v(top + 3 * q + 3));
        const __m128i b = _mm_unpacklo_epi64(Load64v(bottom + 3 * q), Load64v(bottom + 3 * q + 3));
        const __m128i r = Vert8uEight(t, b, weights);
        const uint64_t bytes = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(r, r)));
        const uint64_t old = Load64(d + 4 * q);
        // The mask selects bytes 3 and 7, the fourth byte of both pixels. Because they are read
        // and then stored again, a change made to them by another thread in between would be lost.
        const uint64_t keep = 0xFF000000FF000000ull;
        const uint64_t merged = (old & keep) | (bytes & ~keep);
        std::memcpy(d + 4 * q, &merged, 8);
    }
    const uint32_t w0 = 16384 - w;
    // An odd last pixel is written byte by byte, leaving its fourth byte alone.
    for (; q < width; ++q)
        for (int c = 0; c < 3; ++c)
            d[4 * q + c] = static_cast<uint8_t>((w0 * top[3 * q + c] + w * bottom[3 * q + c] + (1u << 19)) >> 20);
}

template <class L>
void LinearIntKernels<L>::Horz16uC4(const uint16_t* s, int32_t width, const int32_t* colIndex,
                                    const uint16_t* colWeights, uint16_t* out)
{
    int32_t i = 0;
    for (; i + 2 <= width; i += 2) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + colIndex[i]));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + colIndex[i + 1]));
        // x and y each hold both taps of one column, so the low halves together form the first
        // taps and the high halves the second taps.
        const __m128i r = Horz16uTwo(_mm_unpacklo_epi64(x, y), _mm_unpackhi_epi64(x, y), colWeights, i);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 4 * i), r);
    }
    if (i < width) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + colIndex[i]));
        // The upper half of x also holds samples here, but they affect just the lanes that
        // Horz16uOne does not store.
        Horz16uOne(x, _mm_unpackhi_epi64(x, x), colWeights, i, out + 4 * i, 4);
    }
}

template <class L>
void LinearIntKernels<L>::Horz16uC3(const uint16_t* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                                    const uint16_t* colWeights, uint16_t* out)
{
    int32_t i = 0;
    for (; i + 2 <= width; i += 2) {
        uint64_t a0, b0, a1, b1;
        Load16uC3(s + colIndex[i], pixelStep, a0, b0);
        Load16uC3(s + colIndex[i + 1], pixelStep, a1, b1);
        // The arguments run high half first, so column i takes the low four lanes and column i + 1
        // the high four.
        const __m128i a = _mm_set_epi64x(static_cast<int64_t>(a1), static_cast<int64_t>(a0));
        const __m128i b = _mm_set_epi64x(static_cast<int64_t>(b1), static_cast<int64_t>(b0));
        const __m128i r = Horz16uTwo(a, b, colWeights, i);
        Store3x16(out + 3 * i, r);
        Store3x16(out + 3 * i + 3, _mm_srli_si128(r, 8));
    }
    if (i < width) {
        uint64_t a0, b0;
        Load16uC3(s + colIndex[i], pixelStep, a0, b0);
        // Three samples are requested, so the last pixel does not write beyond the packed row.
        Horz16uOne(_mm_cvtsi64_si128(static_cast<int64_t>(a0)), _mm_cvtsi64_si128(static_cast<int64_t>(b0)), colWeights,
                   i, out + 3 * i, 3);
    }
}

template <class L>
void LinearIntKernels<L>::Horz16uC1(const uint16_t* s, int32_t width, const int32_t* colIndex,
                                    const uint16_t* colWeights, uint16_t* out)
{
    int32_t i = 0;
    for (; i + 8 <= width; i += 8) {
        // As with the 8-bit version, colWeights and out must be 16-byte aligned for the
        // eight-column loop.
        const __m128i w0 = _mm_load_si128(reinterpret_cast<const __m128i*>(colWeights + 2 * i));
        const __m128i w1 = _mm_load_si128(reinterpret_cast<const __m128i*>(colWeights + 2 * i + 8));
        const __m128i r = PackLow16(Horz16uC1Four(s, colIndex + i, w0), Horz16uC1Four(s, colIndex + i + 4, w1));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + i), r);
    }
    if (i + 4 <= width) {
        const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colWeights + 2 * i));
        const __m128i a = Horz16uC1Four(s, colIndex + i, w0);
        // Packing a with itself fills both halves alike, and the store writes the low four
        // columns.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), PackLow16(a, a));
        i += 4;
    }
    for (; i < width; ++i) {
        const uint16_t* p = s + colIndex[i];
        out[i] = static_cast<uint16_t>(
            (colWeights[2 * i] * uint32_t{p[0]} + colWeights[2 * i + 1] * uint32_t{p[1]} + 8192u) >> 14);
    }
}

template <class L>
void LinearIntKernels<L>::Vert16u(uint16_t* d, int32_t n, uint32_t w, const uint16_t* top, const uint16_t* bottom)
{
    // Both weights fit in a signed 16-bit lane, since 16384 is below 32767; the products are then
    // taken as unsigned.
    const __m128i w0 = _mm_set1_epi16(static_cast<int16_t>(16384 - w));
    const __m128i w1 = _mm_set1_epi16(static_cast<int16_t>(w));
    int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(top + j));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(bottom + j));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), Vert16uEight(t, b, w0, w1));
    }
    // The half loads leave the upper lanes zero, and the half store drops them, so exactly four
    // samples are read from each row and written.
    if (j + 4 <= n) {
        const __m128i r = Vert16uEight(Load64v(top + j), Load64v(bottom + j), w0, w1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + j), r);
        j += 4;
    }
    const uint32_t u = 16384 - w;
    // Up to three samples remain, with the same rounding as the vector steps.
    for (; j < n; ++j)
        d[j] = static_cast<uint16_t>((u * top[j] + w * bottom[j] + 8192u) >> 14);
}

template <class L>
void LinearIntKernels<L>::Vert16uC3in4(uint16_t* d, int32_t width, uint32_t w, const uint16_t* top,
                                       const uint16_t* bottom)
{
    const __m128i w0 = _mm_set1_epi16(static_cast<int16_t>(16384 - w));
    const __m128i w1 = _mm_set1_epi16(static_cast<int16_t>(w));
    int32_t q = 0;
    for (; q + 2 <= width; q += 2) {
        // As in the 8-bit version, the second load reads one sample past its pixel, so an even
        // width needs one readable sample after each row.
        const __m128i t = _mm_unpacklo_epi64(Load64v(top + 3 * q), Load64v(top + 3 * q + 3));
        const __m128i b = _mm_unpacklo_epi64(Load64v(bottom + 3 * q), Load64v(bottom + 3 * q + 3));
        __m128i r = Vert16uEight(t, b, w0, w1);
        // Lanes 3 and 7 were computed from samples that do not belong to the pixel. Putting the
        // destination's own fourth samples there before the full store leaves them as they were.
        r = _mm_insert_epi16(r, d[4 * q + 3], 3);
        r = _mm_insert_epi16(r, d[4 * q + 7], 7);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * q), r);
    }
    const uint32_t u = 16384 - w;
    // The odd last pixel writes three samples and skips the fourth.
    for (; q < width; ++q)
        for (int c = 0; c < 3; ++c)
            d[4 * q + c] = static_cast<uint16_t>((u * top[3 * q + c] + w * bottom[3 * q + c] + 8192u) >> 14);
}

}  // namespace resize
