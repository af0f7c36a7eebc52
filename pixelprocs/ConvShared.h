#pragma once

// Helpers shared by the conv set's colour families: plane rows, table indexes
// that can never leave their table, and the noise reads of the table-driven
// dithers.

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/RowWalk.h"

#include <cstdint>

namespace pixelprocs::conv {

// Row r of a plane whose stride is used in whole samples, rounded down.
template <class T>
T* PlaneRow(T* base, int64_t r, int32_t strideBytes)
{
    return base + r * SampleStride<T>(strideBytes);
}

// The one way a float becomes a table index: NaN gives 0, everything else is
// clamped to 0..last, so a hostile sample can never index outside the table.
inline int32_t FloatToIndex(double v, int32_t last)
{
    if (!(v > 0.0))
        return 0;
    if (v >= double(last))
        return last;
    return int32_t(v);
}

// The fraction of v beyond index i, NaN-safe and kept in 0..1.
inline double FractionAbove(double v, int32_t i)
{
    double f = v - double(i);
    if (!(f > 0.0))
        return 0.0;
    return f < 1.0 ? f : 1.0;
}

// A 4097-entry 16-bit curve read at v >> 3 with 3-bit interpolation. Samples
// above 32768 are out of range and read the last entry instead of running off
// the table; entry 4097 is never read.
inline uint16_t Curve16At(const uint16_t* table, uint32_t v)
{
    if (v > 32768)
        v = 32768;
    uint32_t i = v >> 3, k = v & 7;
    if (k == 0)
        return table[i];
    int32_t lo = table[i], hi = table[i + 1];
    return uint16_t(lo + (((hi - lo) * int32_t(k) + 4) >> 3));
}

// The noise byte `offset` bytes past the table's start. Offsets past the
// table's end (rows wider than its headroom) move back by whole periods, so
// the read stays inside the table and in-range offsets read what they always did.
inline uint8_t NoiseByteAt(int64_t offset)
{
    const int64_t size = DitherNoiseState.size, period = DitherNoiseState.period;
    if (offset >= size)
        offset -= ((offset - size) / period + 1) * period;
    return DitherNoiseState.base[offset];
}

// A float sample moved toward white (l > 0) or black (l < 0) by l in -1..1;
// samples beyond the end they move away from stay as they are.
float ShiftLightness32f(float v, float l);

inline int64_t NoiseOffsetOf(const void* seedAddress)
{
    return DitherNoiseStart(uint32_t(reinterpret_cast<uintptr_t>(seedAddress))) - DitherNoiseState.base;
}

}  // namespace pixelprocs::conv
