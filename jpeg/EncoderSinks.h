// The entropy sinks of the encoder's passes: the same walk over a block's
// symbols either counts them (statistics) or writes their codes.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jpeg/FDCT.h"
#include "jpeg/HuffmanEncode.h"

namespace PVJPEG::impl {

// Magnitude bits of a value: its low size bits, or those of value - 1 when negative.
inline uint32_t MagnitudeBits(int32_t value, uint32_t size)
{
    uint32_t bits = static_cast<uint32_t>(value < 0 ? value - 1 : value);
    return size ? bits & ((1u << size) - 1u) : 0u;
}

// Counts the symbols that a block would code.
struct CountingSink {
    HuffmanEncodeTable* dc;
    HuffmanEncodeTable* ac;
    void DC(uint32_t symbol, int32_t, uint32_t) { ++dc->FREQ[symbol]; }
    void AC(uint32_t symbol, int32_t, uint32_t) { ++ac->FREQ[symbol]; }
    void ACRaw(uint32_t symbol, uint32_t, uint32_t) { ++ac->FREQ[symbol]; }
};

// Writes each symbol's code with its magnitude bits in one step.
struct EmittingSink {
    BitWriter* writer;
    const HuffmanEncodeTable* dc;
    const HuffmanEncodeTable* ac;
    void DC(uint32_t symbol, int32_t value, uint32_t size)
    {
        writer->Put((uint32_t{dc->EHUFCO[symbol]} << size) | MagnitudeBits(value, size), dc->EHUFSI[symbol] + size);
    }
    void AC(uint32_t symbol, int32_t value, uint32_t size)
    {
        writer->Put((uint32_t{ac->EHUFCO[symbol]} << size) | MagnitudeBits(value, size), ac->EHUFSI[symbol] + size);
    }
    void ACRaw(uint32_t symbol, uint32_t bits, uint32_t size)
    {
        writer->Put((uint32_t{ac->EHUFCO[symbol]} << size) | bits, ac->EHUFSI[symbol] + size);
    }
};

// The same codes written through a block's local copy of the writer's state.
struct LocalEmittingSink {
    BitWriter::Local bits;
    const HuffmanEncodeTable* dc;
    const HuffmanEncodeTable* ac;
    void DC(uint32_t symbol, int32_t value, uint32_t size)
    {
        bits.Put((uint32_t{dc->EHUFCO[symbol]} << size) | MagnitudeBits(value, size), dc->EHUFSI[symbol] + size);
    }
    void AC(uint32_t symbol, int32_t value, uint32_t size)
    {
        bits.Put((uint32_t{ac->EHUFCO[symbol]} << size) | MagnitudeBits(value, size), ac->EHUFSI[symbol] + size);
    }
    void ACRaw(uint32_t symbol, uint32_t extra, uint32_t size)
    {
        bits.Put((uint32_t{ac->EHUFCO[symbol]} << size) | extra, ac->EHUFSI[symbol] + size);
    }
};

template <class Sink>
inline void CodeDC(const int16_t* block, int16_t& predictor, Sink& sink)
{
    int32_t difference = static_cast<int16_t>(block[0] - predictor);
    predictor = block[0];
    uint32_t size = MagnitudeCategory(difference);
    sink.DC(size, difference, size);
}

// Bit k set when coefficient k of a block is not zero.
inline uint64_t NonZeroMask(const int16_t* block)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i * 16));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i * 16 + 8));
        __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        mask |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(zeros)) ^ 0xFFFFu} << (i * 16);
    }
    return mask;
#else
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k)
        mask |= uint64_t{block[k] != 0} << k;
    return mask;
#endif
}

// The zeros before coefficient k (a ZRL symbol per 16 of them), then the coefficient.
template <class Sink>
inline void CodeRunAndCoefficient(const int16_t* block, uint32_t k, uint32_t run, Sink& sink)
{
    for (; run > 15; run -= 16)
        sink.AC(0xF0, 0, 0);
    int32_t value = block[k];
    uint32_t size = MagnitudeCategory(value);
    sink.AC((run << 4) | size, value, size);
}

// Sequential coding of coefficients 1 to 63 (T.81 F.1.2.2), walking only the
// non-zero coefficients.
template <class Sink>
inline void CodeSequentialAC(const int16_t* block, Sink& sink)
{
    uint64_t mask = NonZeroMask(block) & ~uint64_t{1};
    uint32_t last = 0;
    while (mask) {
        uint32_t k = static_cast<uint32_t>(__builtin_ctzll(mask));
        mask &= mask - 1;
        CodeRunAndCoefficient(block, k, k - last - 1, sink);
        last = k;
    }
    if (last != 63)
        sink.AC(0x00, 0, 0);
}

// EOBn with n = floor(log2(run)) and the low n bits of the run.
template <class Sink>
inline void FlushEndOfBandRun(uint32_t& run, Sink& sink)
{
    if (!run)
        return;
    uint32_t n = 31u - static_cast<uint32_t>(__builtin_clz(run));
    sink.ACRaw(n << 4, run & ((1u << n) - 1u), n);
    run = 0;
}

// Progressive first AC scan of one block, point transform 0 (T.81 G.1.2.2).
template <class Sink>
inline void CodeACBand(const int16_t* block, uint32_t Ss, uint32_t Se, uint32_t& eobRun, Sink& sink)
{
    uint64_t band = (Se == 63 ? ~uint64_t{0} : (uint64_t{1} << (Se + 1)) - 1) & ~((uint64_t{1} << Ss) - 1);
    uint64_t mask = NonZeroMask(block) & band;
    uint32_t last = Ss - 1;
    while (mask) {
        uint32_t k = static_cast<uint32_t>(__builtin_ctzll(mask));
        mask &= mask - 1;
        FlushEndOfBandRun(eobRun, sink);
        CodeRunAndCoefficient(block, k, k - last - 1, sink);
        last = k;
    }
    if (last != Se && ++eobRun == 0x7FFF)
        FlushEndOfBandRun(eobRun, sink);
}

// The per-block operations of the passes, by what they do with the symbols.
inline void CountBlock(const int16_t* block, int16_t& predictor, CountingSink& sink)
{
    CodeDC(block, predictor, sink);
    CodeSequentialAC(block, sink);
}

inline void EncodeBlock(const int16_t* block, int16_t& predictor, EmittingSink& sink)
{
    LocalEmittingSink local{sink.writer->BeginBlock(), sink.dc, sink.ac};
    CodeDC(block, predictor, local);
    CodeSequentialAC(block, local);
    sink.writer->EndBlock(local.bits);
}

inline void TransformAndEncodeBlock(int16_t* block, ForwardDCTQuantizeFunction transform,
                                    const QuantizerTable& quantizer, int16_t& predictor, EmittingSink& sink)
{
    transform(block, quantizer);
    EncodeBlock(block, predictor, sink);
}

inline void EncodeACBand(const int16_t* block, uint32_t Ss, uint32_t Se, uint32_t& eobRun, EmittingSink& sink)
{
    LocalEmittingSink local{sink.writer->BeginBlock(), sink.dc, sink.ac};
    CodeACBand(block, Ss, Se, eobRun, local);
    sink.writer->EndBlock(local.bits);
}

}  // namespace PVJPEG::impl
