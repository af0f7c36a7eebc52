// blnd family: difference, exclusive or, add and subtract with a scale and an
// offset, linear boost, and the operations on a destination scaled by an
// integer factor (subtracting the source, or splitting it at 1.0).

#include "pixelprocs/blnd/BlendArithmetic.h"

#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendShared.h"
#include "pixelprocs/blnd/BlendWalk.h"

#include <algorithm>

namespace pixelprocs::blnd {

namespace {

int64_t Clamp(int64_t v, int64_t max)
{
    return std::clamp<int64_t>(v, 0, max);
}

// NaN stays NaN: neither comparison holds.
float ClampUnit(float v)
{
    if (v < 0.0f)
        return 0.0f;
    if (v > 1.0f)
        return 1.0f;
    return v;
}

void Difference8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    WalkSource(src, dst, rows, cols, ss, ds, [](uint8_t s, uint8_t d) { return uint8_t(s > d ? s - d : d - s); });
}

void ExclusiveOr8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    WalkSource(src, dst, rows, cols, ss, ds, [](uint8_t s, uint8_t d) { return uint8_t(s ^ d); });
}

// ---- add and subtract with a scale in thousandths. A scale at or below zero
// has no meaning and would divide by zero: the call writes nothing. The sum is
// kept in 32 bits up to the clamp, so a small scale saturates instead of
// wrapping to a dark value.

void AddScaled8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds, int16_t scale,
                int16_t offset)
{
    if (scale <= 0)
        return;
    const uint32_t divisor = uint32_t(scale);
    WalkSource(src, dst, rows, cols, ss, ds, [divisor, offset](uint8_t s, uint8_t d) {
        uint32_t sum = uint32_t(s) + d;
        if (divisor != 1000)
            sum = sum * 1000 / divisor;
        return uint8_t(Clamp(int64_t(sum) + offset, 255));
    });
}

template <class T, int32_t kMax>
void SubtractScaled(const T* src, T* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds, int16_t scale,
                    int16_t offset)
{
    if (scale <= 0)
        return;
    const int32_t divisor = scale;
    WalkSource(src, dst, rows, cols, ss, ds, [divisor, offset](T s, T d) {
        int32_t diff = int32_t(d) - int32_t(s);
        if (divisor != 1000)
            diff = diff * 1000 / divisor;
        return T(Clamp(int64_t(diff) + offset, kMax));
    });
}

// ---- linear boost: 4d + 3s - 3.0, clamped

void LinearBoost8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    WalkSource(src, dst, rows, cols, ss, ds,
               [](uint8_t s, uint8_t d) { return uint8_t(Clamp(4 * int32_t(d) + 3 * int32_t(s) - 765, 255)); });
}

void LinearBoost16(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    WalkSource(src, dst, rows, cols, ss, ds,
               [](uint16_t s, uint16_t d) { return uint16_t(Clamp(4 * int32_t(d) + 3 * int32_t(s) - 98304, 32768)); });
}

void LinearBoost32f(const float* src, float* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    WalkSource(src, dst, rows, cols, ss, ds, [](float s, float d) {
        const float four = 4.0f * d, three = 3.0f * s;
        const float sum = four + three;
        return ClampUnit(sum - 3.0f);
    });
}

// ---- the destination scaled by scale / 1024 (integers) or scale / 4096 (float)

template <class T>
void ScaledWalk(int32_t rows, int32_t cols, int32_t ss, int32_t ds, const T* src, T* dst, auto op)
{
    Walk2(dst, src, rows, cols, ds, ss, [op](T d, T s) { return op(s, d); });
}

int64_t Scaled(int64_t d, int32_t scale)
{
    return (d * scale + 511) >> 10;
}

float FloatFactor(int32_t scale)
{
    return float(double(scale) / 4096.0);
}

template <class T, int32_t kMax>
void ScaleAndSubtract(int32_t rows, int32_t cols, int32_t ss, int32_t ds, int32_t scale, const T* src, T* dst)
{
    ScaledWalk(rows, cols, ss, ds, src, dst,
               [scale](T s, T d) { return T(Clamp(Scaled(d, scale) - int64_t(s), kMax)); });
}

void ScaleAndSubtract32f(int32_t rows, int32_t cols, int32_t ss, int32_t ds, int32_t scale, const float* src,
                         float* dst)
{
    const float f = FloatFactor(scale);
    ScaledWalk(rows, cols, ss, ds, src, dst,
               [f](float s, float d) { return ClampUnit(float(double(f) * double(d) - double(s))); });
}

// A source of 0 keeps the part of t below 1.0, a full source the excess above
// it. A negative scale makes t negative; the stores clamp at 0 rather than wrap.
void SplitScaledRange8(int32_t rows, int32_t cols, int32_t ss, int32_t ds, int32_t scale, const uint8_t* src,
                       uint8_t* dst)
{
    ScaledWalk(rows, cols, ss, ds, src, dst, [scale](uint8_t s, uint8_t d) {
        const int64_t t = Scaled(d, scale);
        if (s == 0)
            return uint8_t(Clamp(t, 255));
        if (s == 255)
            return uint8_t(t < 256 ? 0 : Clamp(t - 255, 255));
        const int64_t w = MaskTo16(s), e = std::max<int64_t>(t - 255, 0);
        return uint8_t(Clamp(((32768 - w) * t + e * w + 16384) >> 15, 255));
    });
}

void SplitScaledRange16(int32_t rows, int32_t cols, int32_t ss, int32_t ds, int32_t scale, const uint16_t* src,
                        uint16_t* dst)
{
    ScaledWalk(rows, cols, ss, ds, src, dst, [scale](uint16_t s, uint16_t d) {
        const int64_t t = Scaled(d, scale);
        if (s == 0)
            return uint16_t(Clamp(t, 32768));
        if (s == 32768)
            return uint16_t(t <= 32768 ? 0 : Clamp(t - 32768, 32768));
        const int64_t e = std::max<int64_t>(t - 32768, 0);
        // The blend is a float expression, each step rounded to float.
        const float w = float(s) / 32768.0f;
        const float tf = float(t), ef = float(e);
        const float v = tf + (ef - tf) * w;
        return uint16_t(Clamp(int64_t(v), 32768));
    });
}

void SplitScaledRange32f(int32_t rows, int32_t cols, int32_t ss, int32_t ds, int32_t scale, const float* src,
                         float* dst)
{
    const float f = FloatFactor(scale);
    ScaledWalk(rows, cols, ss, ds, src, dst, [f](float s, float d) {
        const float t = f * d;
        if (s == 0.0f)
            return std::min(t, 1.0f);
        if (s == 1.0f)
            return t <= 1.0f ? 0.0f : std::min(t - 1.0f, 1.0f);
        const float above = t - 1.0f;
        const float e = above > 0.0f ? above : 0.0f;
        return std::min(float(double(t) + (double(e) - double(t)) * double(s)), 1.0f);
    });
}

}  // namespace

void FillBlendArithmeticSlots()
{
    FillSlots(kBlnd, {
                         {kDifference8Slot, &Difference8},
                         {kAddScaled8Slot, &AddScaled8},
                         {kSubtractScaled8Slot, &SubtractScaled<uint8_t, 255>},
                         {kExclusiveOr8Slot, &ExclusiveOr8},
                         {kLinearBoost8Slot, &LinearBoost8},
                         {kLinearBoost16Slot, &LinearBoost16},
                         {kSubtractScaled16Slot, &SubtractScaled<uint16_t, 32768>},
                         {kLinearBoost32fSlot, &LinearBoost32f},
                         {kSplitScaledRange8Slot, &SplitScaledRange8},
                         {kSplitScaledRange16Slot, &SplitScaledRange16},
                         {kSplitScaledRange32fSlot, &SplitScaledRange32f},
                         {kScaleAndSubtract8Slot, &ScaleAndSubtract<uint8_t, 255>},
                         {kScaleAndSubtract16Slot, &ScaleAndSubtract<uint16_t, 32768>},
                         {kScaleAndSubtract32fSlot, &ScaleAndSubtract32f},
                     });
}

}  // namespace pixelprocs::blnd
