#pragma once

// Shared pixel arithmetic and the two tables built at start-up. Routines of every
// set call these directly (they are the only calls that bypass the tables).

#include <array>
#include <cstdint>

namespace pixelprocs {

constexpr int32_t kDitherNoiseSize = 16384;
constexpr int32_t kDitherNoisePeriod = 12281;

// Read by every dithering routine; written once by core slot 3 at start-up.
struct DitherNoiseStateRecord {
    const uint8_t* base;
    int32_t size;
    int32_t period;
    const uint8_t* periodEnd;
};

extern uint8_t DitherNoiseTable[kDitherNoiseSize];
extern DitherNoiseStateRecord DitherNoiseState;
// 256 x 256 bytes, row = numerator, column = denominator.
extern uint8_t DivisionTable[256 * 256];

// Start-up: fills the noise table and the division table. Called once before
// any routine runs; throws through the system-error seam when the table fails.
void InitBottleneckTables();
void FillDitherNoiseTable();
bool BuildDivisionTable();
void BuildDivisionTableOrThrow();

// Used by core slot 3.
void SetDitherNoiseState(uint8_t* table, int32_t size, int32_t period);

// Entry i: 16384 x sqrt(1 + (i / 256)^2), the length of (a, b) over a for b <= a.
const std::array<uint16_t, 257>& HypotRatios();

inline uint32_t Mul8(uint32_t a, uint32_t b)
{
    uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

inline uint32_t Mul16(uint32_t a, uint32_t b)
{
    return (a * b + 16384) >> 15;
}

inline uint32_t Ratio16(uint32_t a, uint32_t b)
{
    if (a == 0)
        return 0;
    if (b <= a)
        return 32768;
    return uint32_t((uint64_t(a) * 32768 + (b >> 1)) / b);
}

inline uint8_t Divide8(uint32_t numerator, uint32_t denominator)
{
    return DivisionTable[((numerator & 255) << 8) | (denominator & 255)];
}

struct UnsignedDivisorMagic {
    uint32_t multiplier;
    uint32_t firstShift;
    uint32_t secondShift;
};

struct SignedDivisorMagic {
    int32_t multiplier;
    int32_t shift;
    int32_t signMask;
};

UnsignedDivisorMagic ComputeUnsignedDivisorMagic(uint32_t d);
SignedDivisorMagic ComputeSignedDivisorMagic(int32_t d);

inline uint32_t DivideByMagic(uint32_t n, const UnsignedDivisorMagic& m)
{
    uint32_t t = uint32_t((uint64_t(m.multiplier) * n) >> 32);
    return (t + ((n - t) >> m.firstShift)) >> m.secondShift;
}

inline int32_t DivideByMagic(int32_t n, const SignedDivisorMagic& m)
{
    int32_t high = int32_t((int64_t(m.multiplier) * n) >> 32);
    int32_t q0 = int32_t(uint32_t(n) + uint32_t(high));
    q0 = (q0 >> m.shift) - (n < 0 ? -1 : 0);
    return (q0 ^ m.signMask) - m.signMask;
}

float PowFloatInt(float x, int32_t n);
int32_t FloorToInt32Clamped(double v);
int32_t RoundToInt32Clamped(double v);

// First noise byte of a dithering routine for its seed.
const uint8_t* DitherNoiseStart(uint32_t seed);

// An empty method body that answers the object it is called on.
void* ReturnThis(void* self);

}  // namespace pixelprocs
