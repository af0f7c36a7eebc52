#pragma once

// The tone tables of the blnd set, built once on first use and read-only
// afterwards: a gain of up to two by an 8-bit amount, and the lift and the
// lowering term of the soft-light curve by an 8-bit sample.

#include <cstdint>

namespace pixelprocs::blnd {

// 256 gains, 32768 = 1.0, rising to just under 2.0.
const uint16_t* RatioTable();
// The soft-light lift D(x) - x in 8-bit units.
const uint8_t* RaiseCurve();
// Mul8(i, 255 - i).
const uint8_t* LowerCurve();

// The soft-light lift of a 16-bit sample, computed in double precision.
int32_t SoftLightDelta16(int32_t x);

// The gain for a 16-bit weight, interpolated between neighbouring entries. A
// weight above full reads the last entry instead of running past the table.
int32_t InterpolatedGain16(int32_t w);

}  // namespace pixelprocs::blnd
