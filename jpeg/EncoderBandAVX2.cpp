// AVX2 passes of the sampled mode: each block is transformed and quantised
// into registers (a flat block's coefficients are those of the last flat block
// of its value), its non-zero coefficients found in zigzag order by byte
// shuffles of their flags, and its symbols counted or its codes put through a
// 64-bit bit buffer that writes eight bytes at a time.
//
// This unit is built with AVX2, BMI and LZCNT code generation; it calls no
// inline function of a header shared with other units (the writer and its
// stream are reached through EncoderBand.cpp), so that no such copy of one can
// be picked by the linker for them.
#include "jpeg/EncoderBand.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "jpeg/FDCTAVX2Inline.h"
#include "jpeg/JPEGCommon.h"

namespace PVJPEG::impl {

namespace {

// The scratch block holds the transform's pairs one after another: the coefficient of
// vertical frequency v and horizontal frequency u at 16 (u / 2) + 8 (v / 4) + 4 (u % 2) + v % 4.
constexpr ZigzagLayout kScratchZigzag =
    MakeZigzagLayout([](int u, int v) { return 16 * (u >> 1) + 8 * (v >> 2) + 4 * (u & 1) + (v & 3); });

// The coefficients saturated to bytes sit in four 16-byte pieces: pieces 0
// and 1 hold horizontal frequencies 0 to 3, pieces 2 and 3 4 to 7, the even
// pieces vertical frequencies 0 to 3 and the odd ones 4 to 7, four bytes per
// horizontal frequency. mask[z][s] picks, for zigzag positions 32z to
// 32z + 31, the bytes that piece s holds; 0x80 gives zero.
struct FlagShuffles {
    uint8_t mask[2][4][32];
};
constexpr FlagShuffles MakeFlagShuffles()
{
    FlagShuffles table{};
    for (int z = 0; z < 2; ++z)
        for (int s = 0; s < 4; ++s)
            for (int p = 0; p < 32; ++p) {
                int n = kZigzagToNatural[32 * z + p];
                int u = n & 7, v = n >> 3;
                int piece = (u >> 2) * 2 + (v >> 2);
                int byte = (u & 3) * 4 + (v & 3);
                table.mask[z][s][p] = piece == s ? static_cast<uint8_t>(byte) : uint8_t{0x80};
            }
    return table;
}
alignas(32) constexpr FlagShuffles kFlagShuffles = MakeFlagShuffles();

[[gnu::always_inline]] inline void EmitWord64(uint64_t word, uint8_t*& cursor)
{
    // A byte 0xFF is a zero byte of the complement.
    if (((~word - 0x0101010101010101ull) & word & 0x8080808080808080ull) == 0) {
        uint64_t bigEndian = __builtin_bswap64(word);
        std::memcpy(cursor, &bigEndian, 8);
        cursor += 8;
        return;
    }
    for (int shift = 56; shift >= 0; shift -= 8) {
        uint8_t byte = static_cast<uint8_t>(word >> shift);
        *cursor++ = byte;
        if (byte == 0xFF)
            *cursor++ = 0;
    }
}

// code holds size bits (size at most 32).
[[gnu::always_inline]] inline void Put(BandCoder& coder, uint32_t code, uint32_t size)
{
    int32_t left = coder.free - static_cast<int32_t>(size);
    if (left >= 0) {
        coder.buffer = (coder.buffer << size) | code;
        coder.free = left;
        return;
    }
    EmitWord64((coder.buffer << coder.free) | (uint64_t{code} >> -left), coder.cursor);
    coder.buffer = code;
    coder.free = left + 64;
}

// Transforms and quantises one block into scratch (laid out as above, the DC
// coefficient first) and returns the flags of its non-zero coefficients in
// zigzag order.
[[gnu::always_inline]] inline uint64_t TransformBlock(const int16_t* samples, const QuantizerTable& quantizer,
                                                      int16_t scratch[64])
{
    __m256i pairs[4];
    ForwardDCTQuantizePairs(samples, quantizer, pairs);
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j)
        _mm256_store_si256(reinterpret_cast<__m256i*>(scratch + 16 * j), pairs[j]);

    // Each piece is copied to both halves so that the in-half byte shuffles can reach it.
    __m256i low = _mm256_packs_epi16(pairs[0], pairs[1]), high = _mm256_packs_epi16(pairs[2], pairs[3]);
    const __m256i pieces[4] = {_mm256_permute2x128_si256(low, low, 0x00), _mm256_permute2x128_si256(low, low, 0x11),
                               _mm256_permute2x128_si256(high, high, 0x00),
                               _mm256_permute2x128_si256(high, high, 0x11)};
    const __m256i zero = _mm256_setzero_si256();
    uint64_t zeros = 0;
#pragma GCC unroll 2
    for (int z = 0; z < 2; ++z) {
        __m256i gathered = zero;
#pragma GCC unroll 4
        for (int s = 0; s < 4; ++s) {
            __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(kFlagShuffles.mask[z][s]));
            gathered = _mm256_or_si256(gathered, _mm256_shuffle_epi8(pieces[s], mask));
        }
        uint32_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(gathered, zero)));
        zeros |= uint64_t{bits} << (32 * z);
    }
    return ~zeros;
}

// The blocks of a page's background are flat: every block of one value has the
// same coefficients, so the last flat value's transform is kept per component
// and reused, and such a block costs a comparison instead of a transform.
struct FlatBlockMemo {
    int32_t value = INT32_MIN;  // no sample has it
    uint64_t nonzero = 0;
    alignas(32) int16_t scratch[64];
};

[[gnu::always_inline]] inline bool IsFlat(const int16_t* samples)
{
    // Opposite corners first: most blocks that are not flat differ there.
    if (samples[0] != samples[63])
        return false;
    const __m256i first = _mm256_set1_epi16(samples[0]);
    __m256i differ = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j)
        differ = _mm256_or_si256(
            differ, _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + 16 * j)), first));
    return _mm256_testz_si256(differ, differ);
}

// The memo holding the coefficients of a flat block.
[[gnu::always_inline]] inline const FlatBlockMemo& Recall(const int16_t* samples, const QuantizerTable& quantizer,
                                                          FlatBlockMemo& memo)
{
    if (memo.value != samples[0]) {
        memo.nonzero = TransformBlock(samples, quantizer, memo.scratch);
        memo.value = samples[0];
    }
    return memo;
}

// The coefficients of a block as TransformBlock lays them out, in scratch or,
// for a flat block, in the memo; nonzero gets their flags.
[[gnu::always_inline]] inline const int16_t* TransformOrRecall(const int16_t* samples, const QuantizerTable& quantizer,
                                                               int16_t scratch[64], FlatBlockMemo& memo,
                                                               uint64_t& nonzero)
{
    if (!IsFlat(samples)) {
        nonzero = TransformBlock(samples, quantizer, scratch);
        return scratch;
    }
    const FlatBlockMemo& recalled = Recall(samples, quantizer, memo);
    nonzero = recalled.nonzero;
    return recalled.scratch;
}

// Writes each symbol's code with its magnitude bits.
struct CodeSink {
    const HuffmanEncodeTable* dc;
    const HuffmanEncodeTable* ac;
    BandCoder* coder;
};
[[gnu::always_inline]] inline void EmitDC(CodeSink& sink, uint32_t size, uint32_t bits)
{
    Put(*sink.coder, (uint32_t{sink.dc->EHUFCO[size]} << size) | bits, sink.dc->EHUFSI[size] + size);
}
[[gnu::always_inline]] inline void EmitAC(CodeSink& sink, uint32_t symbol, uint32_t size, uint32_t bits)
{
    Put(*sink.coder, (uint32_t{sink.ac->EHUFCO[symbol]} << size) | bits, sink.ac->EHUFSI[symbol] + size);
}

// Counts the symbols instead.
struct CountSink {
    uint32_t* dc;
    uint32_t* ac;
};
[[gnu::always_inline]] inline void EmitDC(CountSink& sink, uint32_t size, uint32_t)
{
    ++sink.dc[size];
}
[[gnu::always_inline]] inline void EmitAC(CountSink& sink, uint32_t symbol, uint32_t, uint32_t)
{
    ++sink.ac[symbol];
}

// The magnitude bits and bit counts of all coefficients of a block at once,
// in the scratch layout: cheaper than one at a time in blocks with many.
struct CodedValues {
    alignas(32) int32_t size[64];  // bits of the magnitude, for the non-zero coefficients
    alignas(32) int16_t bits[64];  // the value, less one if negative: its low size bits are coded
};
constexpr int kManyCoefficients = 12;

[[gnu::always_inline]] inline void PrepareValues(const int16_t scratch[64], CodedValues& values)
{
    const __m256i exponentBias = _mm256_set1_epi32(126);
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        __m256i value = _mm256_load_si256(reinterpret_cast<const __m256i*>(scratch + 16 * j));
        _mm256_store_si256(reinterpret_cast<__m256i*>(values.bits + 16 * j),
                           _mm256_add_epi16(value, _mm256_srai_epi16(value, 15)));
        __m256i magnitude = _mm256_abs_epi16(value);
        // A float holding a non-zero magnitude has its bit count + 126 as exponent.
        __m256i low = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(magnitude));
        __m256i high = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(magnitude, 1));
        low = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(low)), 23), exponentBias);
        high = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(high)), 23), exponentBias);
        _mm256_store_si256(reinterpret_cast<__m256i*>(values.size + 16 * j), low);
        _mm256_store_si256(reinterpret_cast<__m256i*>(values.size + 16 * j + 8), high);
    }
}

// Sequential symbols of a block (DC difference, run/size, ZRL, EOB); the AC
// coefficients' bits from values where given.
template <class Sink>
[[gnu::always_inline]] inline void WalkBlock(const int16_t scratch[64], uint64_t nonzero, int16_t& predictor,
                                             Sink& sink, const CodedValues* values = nullptr)
{
    int32_t difference = static_cast<int16_t>(scratch[0] - predictor);
    predictor = scratch[0];
    {
        uint32_t sign = static_cast<uint32_t>(difference >> 31);
        uint32_t magnitude = (static_cast<uint32_t>(difference) ^ sign) - sign;
        uint32_t size = 32 - _lzcnt_u32(magnitude);
        EmitDC(sink, size, _bzhi_u32(static_cast<uint32_t>(difference) + sign, size));
    }

    uint64_t mask = nonzero & ~uint64_t{1};
    uint32_t last = 0;
    while (mask) {
        uint32_t k = static_cast<uint32_t>(_tzcnt_u64(mask));
        mask = _blsr_u64(mask);
        uint32_t run = k - last - 1;
        last = k;
        for (; run > 15; run -= 16)
            EmitAC(sink, 0xF0, 0, 0);
        if (values) {
            uint32_t place = kScratchZigzag.index[k];
            uint32_t size = static_cast<uint32_t>(values->size[place]);
            EmitAC(sink, run << 4 | size, size, _bzhi_u32(static_cast<uint16_t>(values->bits[place]), size));
            continue;
        }
        int32_t value = scratch[kScratchZigzag.index[k]];
        uint32_t sign = static_cast<uint32_t>(value >> 31);
        uint32_t magnitude = (static_cast<uint32_t>(value) ^ sign) - sign;
        uint32_t size = 32 - _lzcnt_u32(magnitude);
        EmitAC(sink, run << 4 | size, size, _bzhi_u32(static_cast<uint32_t>(value) + sign, size));
    }
    if (last != 63)
        EmitAC(sink, 0x00, 0, 0);
}

}  // namespace

// WalkBlock of a transformed block, its coded values found for all coefficients at once
// where it has many.
template <class Sink>
[[gnu::always_inline]] inline void WalkTransformed(const int16_t coefficients[64], uint64_t nonzero, int16_t& predictor,
                                                   Sink& sink)
{
    if (__builtin_popcountll(nonzero) >= kManyCoefficients) {
        CodedValues values;
        PrepareValues(coefficients, values);
        WalkBlock(coefficients, nonzero, predictor, sink, &values);
    } else {
        WalkBlock(coefficients, nonzero, predictor, sink);
    }
}

void EncodeBandBlocksAVX2(const SequentialBand& band, BandCoder& state, BandRefill refill, void* context)
{
    constexpr uint32_t kRoom = kBandBlockRoom;
    BandCoder coder = state;
    FlatBlockMemo memos[4];
    // A block of no AC coefficient and its neighbour's DC value (the rest of a
    // background) is two codes, a DC difference of size 0 and EOB: one put.
    uint32_t repeatCode[4], repeatSize[4];
    for (uint32_t c = 0; c < band.componentCount; ++c) {
        repeatCode[c] = uint32_t{band.dc[c]->EHUFCO[0]} << band.ac[c]->EHUFSI[0] | band.ac[c]->EHUFCO[0];
        repeatSize[c] = uint32_t{band.dc[c]->EHUFSI[0]} + band.ac[c]->EHUFSI[0];
    }
    for (uint32_t mcu = 0; mcu < band.mcuCount; ++mcu) {
        for (uint32_t c = 0; c < band.componentCount; ++c) {
            uint32_t perMcu = band.blocksPerMcu[c];
            const int16_t* block = band.planes[c] + size_t{mcu} * perMcu * 64;
            for (uint32_t b = 0; b < perMcu; ++b, block += 64) {
                if (static_cast<size_t>(coder.limit - coder.cursor) < kRoom)
                    refill(context, coder.cursor, coder.limit);
                CodeSink sink{band.dc[c], band.ac[c], &coder};
                if (IsFlat(block)) {
                    const FlatBlockMemo& memo = Recall(block, *band.quantizers[c], memos[c]);
                    if ((memo.nonzero & ~uint64_t{1}) == 0 && memo.scratch[0] == band.predictors[c])
                        Put(coder, repeatCode[c], repeatSize[c]);
                    else
                        WalkBlock(memo.scratch, memo.nonzero, band.predictors[c], sink);
                    continue;
                }
                alignas(32) int16_t scratch[64];
                const int16_t* coefficients = scratch;
                uint64_t nonzero = TransformBlock(block, *band.quantizers[c], scratch);
                WalkTransformed(coefficients, nonzero, band.predictors[c], sink);
            }
        }
    }
    state = coder;
}

void TransformAndCountBandAVX2(const SequentialBand& band, uint32_t* const dcCounts[4], uint32_t* const acCounts[4])
{
    FlatBlockMemo memos[4];
    for (uint32_t mcu = 0; mcu < band.mcuCount; ++mcu) {
        for (uint32_t c = 0; c < band.componentCount; ++c) {
            uint32_t perMcu = band.blocksPerMcu[c];
            const int16_t* block = band.planes[c] + size_t{mcu} * perMcu * 64;
            CountSink sink{dcCounts[c], acCounts[c]};
            for (uint32_t b = 0; b < perMcu; ++b, block += 64) {
                alignas(32) int16_t scratch[64];
                uint64_t nonzero;
                const int16_t* coefficients = TransformOrRecall(block, *band.quantizers[c], scratch, memos[c], nonzero);
                if (mcu == 0 && b == 0)
                    band.predictors[c] = coefficients[0];  // the run's start has no neighbour counted
                WalkTransformed(coefficients, nonzero, band.predictors[c], sink);
            }
        }
    }
}

}  // namespace PVJPEG::impl

#endif
