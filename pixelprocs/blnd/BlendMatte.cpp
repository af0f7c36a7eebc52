// blnd family: matte removal and matte addition for black, white and grey
// backgrounds, in 8-bit, 16-bit and float samples.

#include "pixelprocs/blnd/BlendMatte.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"

#include <type_traits>

namespace pixelprocs::blnd {

namespace {

// ---- per-sample rules

uint8_t RemoveBlack8(uint32_t c, uint32_t a)
{
    // Over black a matted sample is colour times alpha, so dividing by alpha brings the colour
    // back.
    return Divide8(c, a);
}

uint8_t RemoveWhite8(uint32_t c, uint32_t a)
{
    // White is the black case mirrored: alpha scaled the distance from 255, so that distance is
    // divided.
    return uint8_t(255 - Divide8(255 - c, a));
}

// The distance from the middle is divided by alpha and clamped at both ends.
uint8_t RemoveGrey8(uint32_t c, uint32_t a)
{
    // There are 127 steps above the middle and 128 below it, hence the two different limits on k.
    if (c >= 128) {
        uint32_t k = Divide8(c - 128, a);
        return k < 127 ? uint8_t(128 + k) : 255;
    }
    uint32_t k = Divide8(128 - c, a);
    return k < 128 ? uint8_t(128 - k) : 0;
}

uint8_t AddBlack8(uint32_t c, uint32_t a)
{
    return uint8_t(Mul8(c, a));
}

uint8_t AddWhite8(uint32_t c, uint32_t a)
{
    return uint8_t(255 - Mul8(255 - c, a));
}

uint8_t AddGrey8(uint32_t c, uint32_t a)
{
    if (c >= 128)
        return uint8_t(128 + Mul8(c - 128, a));
    // Equals 128 minus the distance times alpha, written as a move up from c: alpha 255 adds
    // nothing and alpha 0 lands on 128.
    return uint8_t(c + Mul8(128 - c, 255 - a));
}

uint16_t RemoveBlack16(uint32_t c, uint32_t a)
{
    return uint16_t(Ratio16(c, a));
}

uint16_t RemoveGrey16(uint32_t c, uint32_t a)
{
    if (c >= 16384) {
        const uint32_t x = c - 16384;
        // This test must come before the alpha test, or the middle grey with alpha 0 would turn
        // into full white instead of staying 16384.
        if (x == 0)
            return 16384;
        // Alpha 0 also ends here, so the division below never has a zero divisor.
        if (a <= x)
            return 32768;
        // Adding a / 2 rounds to nearest. For c 20480 and alpha 16384, x is 4096, r is 8192 and
        // the result 24576. A ratio of 16384 or more would leave the range and is clamped.
        const uint32_t r = (x * 32768 + a / 2) / a;
        return r < 16384 ? uint16_t(16384 + r) : 32768;
    }
    // x is at least 1 on this side, so no zero test is needed; alpha 0 is caught by the next test.
    const uint32_t x = 16384 - c;
    if (a <= x)
        return 0;
    const uint32_t r = (x * 32768 + a / 2) / a;
    return r < 16384 ? uint16_t(16384 - r) : 0;
}

// 32768 - c is formed in 16 bits: samples above full scale wrap.
uint16_t RemoveWhite16(uint32_t c, uint32_t a)
{
    return uint16_t(32768 - Ratio16(uint16_t(32768 - c), a));
}

uint16_t AddBlack16(uint32_t c, uint32_t a)
{
    return uint16_t(Mul16(c, a));
}

uint16_t AddGrey16(uint32_t c, uint32_t a)
{
    if (c >= 16384)
        return uint16_t(16384 + Mul16(c - 16384, a));
    // Adds the share of the distance that alpha does not cover: c 8192 at alpha 16384 gains 4096
    // and becomes 12288.
    return uint16_t(c + Mul16(16384 - c, uint16_t(32768 - a)));
}

uint16_t AddWhite16(uint32_t c, uint32_t a)
{
    return uint16_t(32768 - Mul16(uint16_t(32768 - c), a));
}

// Written with negated tests so that a NaN colour gives 0 and a NaN alpha 1.0.
float RemoveBlack32f(float c, float a)
{
    // The order matters: colour 0 with alpha 0 gives 0, not 1. The division is reached only for 0
    // < c < a, so its divisor is positive.
    if (!(c > 0.0f))
        return 0.0f;
    if (!(c < a))
        return 1.0f;
    return float(double(c) / double(a));
}

float RemoveWhite32f(float c, float a)
{
    // Because the result is mirrored, a NaN colour gives 1 here.
    const float x = 1.0f - c;
    return 1.0f - RemoveBlack32f(x, a);
}

float RemoveGrey32f(float c, float a)
{
    // Half the range lies on each side of the middle, so a ratio of 0.5 already reaches the end: c
    // 0.625 with alpha 0.5 gives 0.25 and returns 0.75.
    if (c >= 0.5f) {
        const float x = c - 0.5f;
        if (!(x > 0.0f))
            return 0.5f;
        if (x >= a)
            return 1.0f;
        const float r = float(double(x) / double(a));
        return r >= 0.5f ? 1.0f : 0.5f + r;
    }
    const float x = 0.5f - c;
    // A NaN colour fails the c >= 0.5 test, arrives here and is turned into 0.5.
    if (!(x > 0.0f))
        return 0.5f;
    if (x >= a)
        return 0.0f;
    const float r = float(double(x) / double(a));
    return r >= 0.5f ? 0.0f : 0.5f - r;
}

float AddBlack32f(float c, float a)
{
    // The float additions do not clamp, so colours outside 0 to 1 can stay outside.
    return c * a;
}

float AddGrey32f(float c, float a)
{
    if (c >= 0.5f) {
        const float x = c - 0.5f;
        const float p = x * a;
        return p + 0.5f;
    }
    const float x = 0.5f - c;
    // The same move toward the middle as in the integer forms: c 0.25 at alpha 0.5 gains 0.125 and
    // gives 0.375.
    const float inverse = 1.0f - a;
    const float p = x * inverse;
    return c + p;
}

float AddWhite32f(float c, float a)
{
    const float x = 1.0f - c;
    const float p = x * a;
    return 1.0f - p;
}

// ---- traversal

// Every routine of the family enters the host before it tests its counts. Each
// sample's colour and alpha are read before its destination is written, so the
// destination may be the colour plane.
template <class T, T (*kRule)(std::conditional_t<std::is_floating_point_v<T>, float, uint32_t>,
                              std::conditional_t<std::is_floating_point_v<T>, float, uint32_t>)>
void Matte(const T* colour, T* dst, const T* alpha, int32_t rows, int32_t cols, int32_t colourStride, int32_t dstStride,
           int32_t alphaStride)
{
    CallCoreEnterRoutine();
    // Only the columns need a test, as the row loop does not run for zero or negative rows.
    if (cols < 1)
        return;
    // Callers pass strides in bytes, while the pointers below advance in samples. The 64-bit type
    // keeps row times stride from overflowing.
    const int64_t cs = SampleStride<T>(colourStride), ds = SampleStride<T>(dstStride),
                  as = SampleStride<T>(alphaStride);
    for (int32_t r = 0; r < rows; ++r) {
        const T* in = colour + r * cs;
        const T* a = alpha + r * as;
        T* out = dst + r * ds;
        for (int32_t c = 0; c < cols; ++c)
            out[c] = kRule(in[c], a[c]);
    }
}

// Works in place on one channel of interleaved data: with dataStep 4, column 10 is the byte at
// offset 40. Alpha may sit in the same pixels as long as it is not the channel being written. The
// steps are widened before multiplying so that long rows do not overflow.
template <uint8_t (*kRule)(uint32_t, uint32_t)>
void MatteStepped8(const uint8_t* alpha, uint8_t* data, int32_t rows, int32_t cols, int32_t alphaStride,
                   int32_t dataStride, int32_t alphaStep, int32_t dataStep)
{
    CallCoreEnterRoutine();
    if (cols < 1)
        return;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* a = RowAt(alpha, r, alphaStride);
        uint8_t* x = RowAt(data, r, dataStride);
        for (int32_t c = 0; c < cols; ++c)
            x[int64_t(c) * dataStep] = kRule(x[int64_t(c) * dataStep], a[int64_t(c) * alphaStep]);
    }
}

void RemoveBlackMatteInPlace8(const uint8_t* alpha, uint8_t* data, int32_t rows, int32_t cols, int32_t alphaStride,
                              int32_t dataStride)
{
    // Steps of 1 mean both planes are packed, which lets this slot do without step arguments.
    MatteStepped8<RemoveBlack8>(alpha, data, rows, cols, alphaStride, dataStride, 1, 1);
}

}  // namespace

// The sample type and the rule in each entry must match the slot's signature; the stepped and
// in-place entries take alpha first, the others third.
void FillBlendMatteSlots()
{
    FillSlots(kBlnd, {
                         {kRemoveBlackMatteInPlace8Slot, &RemoveBlackMatteInPlace8},
                         {kRemoveBlackMatte8Slot, &Matte<uint8_t, RemoveBlack8>},
                         {kRemoveWhiteMatte8Slot, &Matte<uint8_t, RemoveWhite8>},
                         {kRemoveGreyMatte8Slot, &Matte<uint8_t, RemoveGrey8>},
                         {kAddBlackMatte8Slot, &Matte<uint8_t, AddBlack8>},
                         {kAddWhiteMatte8Slot, &Matte<uint8_t, AddWhite8>},
                         {kAddGreyMatte8Slot, &Matte<uint8_t, AddGrey8>},
                         {kRemoveBlackMatteStepped8Slot, &MatteStepped8<RemoveBlack8>},
                         {kRemoveGreyMatteStepped8Slot, &MatteStepped8<RemoveGrey8>},
                         {kRemoveWhiteMatteStepped8Slot, &MatteStepped8<RemoveWhite8>},
                         {kRemoveBlackMatte16Slot, &Matte<uint16_t, RemoveBlack16>},
                         {kRemoveGreyMatte16Slot, &Matte<uint16_t, RemoveGrey16>},
                         {kRemoveWhiteMatte16Slot, &Matte<uint16_t, RemoveWhite16>},
                         {kAddBlackMatte16Slot, &Matte<uint16_t, AddBlack16>},
                         {kAddGreyMatte16Slot, &Matte<uint16_t, AddGrey16>},
                         {kAddWhiteMatte16Slot, &Matte<uint16_t, AddWhite16>},
                         {kAddBlackMatte32fSlot, &Matte<float, AddBlack32f>},
                         {kAddGreyMatte32fSlot, &Matte<float, AddGrey32f>},
                         {kAddWhiteMatte32fSlot, &Matte<float, AddWhite32f>},
                         {kRemoveBlackMatte32fSlot, &Matte<float, RemoveBlack32f>},
                         {kRemoveGreyMatte32fSlot, &Matte<float, RemoveGrey32f>},
                         {kRemoveWhiteMatte32fSlot, &Matte<float, RemoveWhite32f>},
                     });
}

}  // namespace pixelprocs::blnd
