// Forward DCT (Arai, Agui and Nakajima, 8-bit fixed point) and quantiser.
#pragma once

#include <cstdint>

namespace PVJPEG {

// One quantiser slot: scaled divisors and the multipliers derived from them,
// both in natural order.
struct QuantizerTable {
    float divisors[64];
    uint32_t multipliers[64];
    uint32_t multipliersTransposed[64];  // column-major, for the SSE2 transform
    bool inUse;
};

// Derives the divisors and multipliers of a table of quantisation values
// given in natural order.
void ComputeQuantizer(const uint16_t values[64], QuantizerTable& table);

// Transforms one block of 64 level-shifted samples with 8 fraction bits
// (row-major) and leaves the 64 quantised coefficients in zigzag order in the
// same storage.
void ForwardDCTQuantize(int16_t block[64], const QuantizerTable& table);

// The transform alone: the AAN-scaled coefficients in natural order.
void ForwardDCT(const int16_t samples[64], int32_t out[64]);

// The builds of ForwardDCTQuantize; they give identical results. The SSE2
// build is used where the compiler targets it (always on x86-64), the AVX2
// one where the processor has it; the encoder's path cap can hold either back.
void ForwardDCTQuantizeScalar(int16_t block[64], const QuantizerTable& table);
void ForwardDCTQuantizeSSE2(int16_t block[64], const QuantizerTable& table);
void ForwardDCTQuantizeAVX2(int16_t block[64], const QuantizerTable& table);

using ForwardDCTQuantizeFunction = void (*)(int16_t block[64], const QuantizerTable& table);
// The build for the encoder's current path; an encoding picks it once.
ForwardDCTQuantizeFunction SelectForwardDCTQuantize();

}  // namespace PVJPEG
