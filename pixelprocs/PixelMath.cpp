/*
 * Fills the tables that pixel routines share and supplies the number helpers around them: division
 * multipliers, integer powers, clamped rounding and hypotenuse ratios. InitBottleneckTables drives
 * start-up, first the noise bytes, then the quotients. The noise table is published through a core
 * slot rather than directly, so that slot has to be filled before start-up reaches it.
 * DitherNoiseStart reads the published base, so it is usable once that has happened.
 */
#include "pixelprocs/PixelMath.h"

#include "pixelprocs/Registry.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace pixelprocs {

alignas(16) uint8_t DitherNoiseTable[kDitherNoiseSize];
DitherNoiseStateRecord DitherNoiseState;
alignas(16) uint8_t DivisionTable[256 * 256];

void SetDitherNoiseState(uint8_t* table, int32_t size, int32_t period)
{
    DitherNoiseState.base = table;
    DitherNoiseState.size = size;
    DitherNoiseState.period = period;
    DitherNoiseState.periodEnd = table + period;
}

void FillDitherNoiseTable()
{
    // Park-Miller minimal standard generator by Schrage's method; bits 8..15
    // of each new state are the byte.
    int32_t s = 1129900996;
    for (int32_t i = 0; i < kDitherNoiseSize; ++i) {
        // 127773 and 2836 are the quotient and remainder of 2147483647 by 16807, so both products
        // stay inside a signed 32-bit value; a negative difference is brought back by adding the
        // modulus.
        s = 16807 * (s % 127773) - 2836 * (s / 127773);
        if (s < 0)
            s += 2147483647;
        DitherNoiseTable[i] = uint8_t((s >> 8) & 255);
    }
    Routine(kCoreSetDitherNoiseSlot)(DitherNoiseTable, kDitherNoiseSize, kDitherNoisePeriod);
}

bool BuildDivisionTable()
{
    std::memset(DivisionTable, 0, 256);
    for (uint32_t a = 1; a < 256; ++a) {
        uint8_t* row = DivisionTable + a * 256;
        // A denominator no larger than the numerator, zero included, saturates to 255; row 0 stays
        // zero even for 0 / 0.
        for (uint32_t b = 0; b <= a; ++b)
            row[b] = 255;
        for (uint32_t b = a + 1; b < 256; ++b)
            row[b] = uint8_t((a * 255 + b / 2) / b);
    }
    return true;
}

void BuildDivisionTableOrThrow()
{
    if (!BuildDivisionTable())
        ThrowSystemError(-108);
}

void InitBottleneckTables()
{
    FillDitherNoiseTable();
    BuildDivisionTableOrThrow();
}

UnsignedDivisorMagic ComputeUnsignedDivisorMagic(uint32_t d)
{
    uint32_t l = d <= 1 ? 0 : uint32_t(std::bit_width(d - 1));
    if (d <= 1 || std::has_single_bit(d))
        return {0, 0, l};
    // The quotient is taken in double precision and rounded down, as the
    // routines that share these constants expect; it is exact below 2^21.
    double q = std::floor(std::ldexp(1.0, int(32 + l)) / double(d));
    // For d = 7, l is 3 and 2^35 / 7 floors to 4908534052, leaving 613566757 once bit 32 is
    // dropped; DivideByMagic makes up for that bit through its (n - t) term.
    uint64_t multiplier = uint64_t(q) + 1 - (uint64_t(1) << 32);
    return {uint32_t(multiplier), 1, l - 1};
}

SignedDivisorMagic ComputeSignedDivisorMagic(int32_t d)
{
    int32_t signMask = d < 0 ? -1 : 0;
    uint32_t a = d < 0 ? 0u - uint32_t(d) : uint32_t(d);
    uint32_t l = a <= 1 ? 0 : uint32_t(std::bit_width(a - 1));
    if (l < 1)
        l = 1;
    double q = std::floor(std::ldexp(1.0, int(31 + l)) / double(a));
    uint64_t multiplier = uint64_t(q) + 1 - (uint64_t(1) << 32);
    return {int32_t(uint32_t(multiplier)), int32_t(l - 1), signMask};
}

float PowFloatInt(float x, int32_t n)
{
    float r = 1.0f;
    // Negating as unsigned keeps INT32_MIN defined, giving 2^31.
    uint32_t e = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    for (;;) {
        if (e & 1)
            r = r * x;
        e >>= 1;
        if (e == 0)
            break;
        x = x * x;
    }
    if (n < 0)
        return 1.0f / r;
    return r;
}

namespace {

int32_t ClampFloored(double f)
{
    if (std::isnan(f) || f < -2147483648.0)
        return INT32_MIN;
    if (f > 2147483647.0)
        return INT32_MAX;
    return int32_t(f);
}

}  // namespace

int32_t FloorToInt32Clamped(double v)
{
    return ClampFloored(std::floor(v));
}

int32_t RoundToInt32Clamped(double v)
{
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (v >= 0.0)
        return ClampFloored(std::floor(v + 0.5));
    if (v < 0.0)
        return ClampFloored(-std::floor(0.5 - v));
    return INT32_MIN;  // NaN, clamped as the floor form clamps it
}

const uint8_t* DitherNoiseStart(uint32_t seed)
{
    uint32_t mixed = seed * 1103515245u + 12345u;
    return DitherNoiseState.base + (mixed >> 3) % 12281u;
}

const std::array<uint16_t, 257>& HypotRatios()
{
    static const std::array<uint16_t, 257> table = [] {
        std::array<uint16_t, 257> t{};
        for (int i = 0; i <= 256; ++i)
            t[size_t(i)] = uint16_t(std::lround(16384.0 * std::sqrt(1.0 + (i / 256.0) * (i / 256.0))));
        return t;
    }();
    return table;
}

void* ReturnThis(void* self)
{
    return self;
}

}  // namespace pixelprocs
