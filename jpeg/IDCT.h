// Inverse DCT of one dequantised 8x8 block (integer Arai-Agui-Nakajima factorisation).
//
// Input: 64 coefficients in natural order and the component's 16.16 integer table.
// Output: samples in 1/8 of a level centred on 0, rows `stride` samples apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace PVJPEG::impl {

// A component's dequantisation table: 16.16 values, and the same split into 16-bit halves
// (low half as unsigned bits) for the SSE2 transforms.
struct IDCTTable {
    int32_t q[64];
    int16_t low[64];
    int16_t high[64];
    // Whether the 16-bit transform may serve this table: with quantisers of 1 (quality near
    // 100) the coefficients are large enough for its rounding to show, so those use the exact one.
    bool fast16;
    // The table in natural order as the file gives it, for the reduced transforms' tables.
    uint16_t natural[64];
};

inline void SplitIDCTTable(IDCTTable& t)
{
    for (int n = 0; n < 64; ++n) {
        t.low[n] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(t.q[n]) & 0xFFFF));
        t.high[n] = static_cast<int16_t>(t.q[n] >> 16);
    }
}

using IDCTFunction = void (*)(const int16_t* coefficients, const IDCTTable* table, int16_t* out, ptrdiff_t stride);
// Two blocks of one table at once.
using IDCTPairFunction = void (*)(const int16_t* coefficients0, const int16_t* coefficients1, const IDCTTable* table,
                                  int16_t* out0, int16_t* out1, ptrdiff_t stride);

void IDCTDCOnly(const int16_t* coefficients, const IDCTTable* table, int16_t* out, ptrdiff_t stride);
void IDCT2x2(const int16_t* coefficients, const IDCTTable* table, int16_t* out, ptrdiff_t stride);
void IDCT4x4(const int16_t* coefficients, const IDCTTable* table, int16_t* out, ptrdiff_t stride);
void IDCTFull(const int16_t* coefficients, const IDCTTable* table, int16_t* out, ptrdiff_t stride);
void IDCTFullSSE2(const int16_t* coefficients, const IDCTTable* table, int16_t* out, ptrdiff_t stride);
// The SSE2 forms give exactly the plain forms' samples; the 4 x 4 one also serves 2 x 2 blocks.
void IDCT4x4SSE2(const int16_t* coefficients, const IDCTTable* table, int16_t* out, ptrdiff_t stride);
void IDCTDCOnlySSE2(const int16_t* coefficients, const IDCTTable* table, int16_t* out, ptrdiff_t stride);
// 16-bit lanes: differs from the plain transform by rounding; for dense blocks.
void IDCTFast16SSE2(const int16_t* coefficients, const IDCTTable* table, int16_t* out, ptrdiff_t stride);
// AVX2 forms, each giving exactly the samples of the SSE2 form it stands in for: the exact
// 2 x 2, 4 x 4 and full transforms; the 4 x 4 and the 16-bit ones also for two blocks of one table.
void IDCT2x2AVX2(const int16_t* coefficients, const IDCTTable* table, int16_t* out, ptrdiff_t stride);
void IDCT4x4AVX2(const int16_t* coefficients, const IDCTTable* table, int16_t* out, ptrdiff_t stride);
void IDCTFullAVX2(const int16_t* coefficients, const IDCTTable* table, int16_t* out, ptrdiff_t stride);
void IDCT4x4PairAVX2(const int16_t* coefficients0, const int16_t* coefficients1, const IDCTTable* table, int16_t* out0,
                     int16_t* out1, ptrdiff_t stride);
void IDCTFast16PairAVX2(const int16_t* coefficients0, const int16_t* coefficients1, const IDCTTable* table,
                        int16_t* out0, int16_t* out1, ptrdiff_t stride);

// A block reduced to width x height samples (each 1, 2, 4 or 8), each the mean of the full
// transform's samples over the span it stands for, in their units; the table is
// MakeScaledIDCTTable's.
using ScaledIDCTFunction = void (*)(const int16_t* coefficients, const int32_t* table, int16_t* out, ptrdiff_t stride);
ScaledIDCTFunction ChooseScaledIDCT(uint32_t width, uint32_t height);
// The same samples, bit for bit, on processors with AVX2.
ScaledIDCTFunction ChooseScaledIDCTAVX2(uint32_t width, uint32_t height);
// The same samples for width x height of 2 x 1, 1 x 2 or 2 x 2 (else null), reading only the
// rows and columns 0, 1, 3, 5, 7 (0 alone along a side of 1): from a whole block, or, when
// compact, from a block of those positions alone, in natural order.
ScaledIDCTFunction ChooseKeptScaledIDCTAVX2(uint32_t width, uint32_t height, bool compact);
// 64 entries, natural order.
void MakeScaledIDCTTable(const uint16_t* natural, uint32_t width, uint32_t height, int32_t* table);

// The AVX2 paths: on processors with AVX2, unless the plain paths are forced; the test hook
// turns them off alone, leaving the SSE2 ones.
bool AVX2Enabled();
void SetForceNoAVX2(bool off);

// The transform for a block of which only the first `count` zig-zag positions were written.
inline IDCTFunction ChooseIDCT(int32_t count, bool sse2)
{
    if (count < 2)
        return sse2 ? IDCTDCOnlySSE2 : IDCTDCOnly;
    if (count < 4)
        return sse2 ? IDCT4x4SSE2 : IDCT2x2;
    if (count < 11)
        return sse2 ? IDCT4x4SSE2 : IDCT4x4;
    return sse2 ? IDCTFast16SSE2 : IDCTFull;
}

// The same choice from the block's non-zero coefficients (blocks of whole-image buffers).
IDCTFunction ChooseIDCTForBlock(const int16_t* coefficients, bool sse2);

// (coefficient0 * q0 + 32767) >> 16: the block's DC level, the one-pixel-per-block sample.
inline int16_t DCLevel(int16_t coefficient0, int32_t q0)
{
    const uint32_t x = static_cast<uint32_t>(int32_t{coefficient0}) * static_cast<uint32_t>(q0);
    return static_cast<int16_t>(static_cast<int32_t>(x + 32767u) >> 16);
}

}  // namespace PVJPEG::impl
