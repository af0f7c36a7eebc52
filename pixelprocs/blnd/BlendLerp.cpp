// blnd family: scaling by a constant, interpolation by a mask or towards a
// constant, mixing by one weight, and copying or filling where a mask is set.

#include "pixelprocs/blnd/BlendLerp.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/RowWalk.h"
#include "pixelprocs/blnd/BlendShared.h"
#include "pixelprocs/blnd/BlendWalk.h"

namespace pixelprocs::blnd {

namespace {

// ---- scaling

void ScaleByConstant8(uint8_t* plane, int32_t rows, int32_t cols, int32_t stride, uint8_t factor)
{
    // The factor is a fraction on the byte scale, where 255 is the full weight, not a plain
    // integer multiplier.
    Walk1(plane, rows, cols, stride, [factor](uint8_t x) { return uint8_t(Mul8(x, factor)); });
}

// As the 8-bit form, but the factor is on the scale whose full value is 32768, the one
// LerpByMaskAndOpacity16 tests for.
void ScaleByConstant16(uint16_t* plane, int32_t rows, int32_t cols, int32_t stride, uint16_t factor)
{
    Walk1(plane, rows, cols, stride, [factor](uint16_t x) { return uint16_t(Mul16(x, factor)); });
}

// A plain product without a clamp: factors above 1 brighten past 1.0, and negative ones change the
// sign.
void ScaleByConstant32f(float* plane, int32_t rows, int32_t cols, int32_t stride, float factor)
{
    Walk1(plane, rows, cols, stride, [factor](float x) { return x * factor; });
}

// ---- interpolation by a mask

void LerpByMask8(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ss,
                 int32_t ds, int32_t ms)
{
    // The walk hands over source, destination, mask, while Lerp8 takes the destination first.
    // Swapping the first two arguments would reverse the meaning of the mask.
    Walk3(src, dst, mask, rows, cols, ss, ds, ms,
          [](uint8_t s, uint8_t d, uint8_t m) { return uint8_t(Lerp8(d, s, m)); });
}

void LerpByMask16(const uint16_t* src, uint16_t* dst, const uint16_t* mask, int32_t rows, int32_t cols, int32_t ss,
                  int32_t ds, int32_t ms)
{
    // Mask samples are weights up to 32768, so a mask on a 65535 scale would overshoot.
    Walk3(src, dst, mask, rows, cols, ss, ds, ms,
          [](uint16_t s, uint16_t d, uint16_t m) { return uint16_t(Lerp16(d, s, m)); });
}

void LerpByMask32f(const float* src, float* dst, const float* mask, int32_t rows, int32_t cols, int32_t ss, int32_t ds,
                   int32_t ms)
{
    // With s = 0.8, d = 0.2 and m = 0.5 the result is 0.5. Nothing limits m, so a mask outside 0
    // to 1 extrapolates beyond the two samples.
    Walk3(src, dst, mask, rows, cols, ss, ds, ms, [](float s, float d, float m) { return (s - d) * m + d; });
}

// ---- interpolation towards a constant

void LerpToConstant8(int16_t value, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ds,
                     int32_t ms)
{
    // The constant arrives as int16_t and reaches Lerp8 in that width; just the result is narrowed
    // to a byte.
    Walk2(dst, mask, rows, cols, ds, ms, [value](uint8_t d, uint8_t m) { return uint8_t(Lerp8(d, value, m)); });
}

void LerpToConstant16(uint16_t value, uint16_t* dst, const uint16_t* mask, int32_t rows, int32_t cols, int32_t ds,
                      int32_t ms)
{
    Walk2(dst, mask, rows, cols, ds, ms, [value](uint16_t d, uint16_t m) { return uint16_t(Lerp16(d, value, m)); });
}

void LerpToConstant16Mask8(uint16_t value, uint16_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ds,
                           int32_t ms)
{
    // The byte mask must be widened to the 16-bit weight scale first. Used raw, a full mask of 255
    // would count as 255 / 32768, less than one percent.
    Walk2(dst, mask, rows, cols, ds, ms,
          [value](uint16_t d, uint8_t m) { return uint16_t(Lerp16(d, value, MaskTo16(m))); });
}

void LerpToConstant32f(float value, float* dst, const float* mask, int32_t rows, int32_t cols, int32_t ds, int32_t ms)
{
    // The same formula as LerpByMask32f with the constant as the target, again without a clamp on
    // the mask or the result.
    Walk2(dst, mask, rows, cols, ds, ms, [value](float d, float m) { return (value - d) * m + d; });
}

void LerpToConstant32fMask8(float value, float* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ds,
                            int32_t ms)
{
    Walk2(dst, mask, rows, cols, ds, ms, [value](float d, uint8_t m) {
        // Turns the byte into a float weight; used raw, a mask of 255 would multiply the
        // difference by 255.
        const float w = MaskToFloat(m);
        return d + (value - d) * w;
    });
}

// ---- interpolation by a mask and an opacity: mask-0 samples are not written

void LerpByMaskAndOpacity8(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols,
                           int32_t ss, int32_t ds, int32_t ms, uint8_t opacity)
{
    // Works on row pointers instead of a per-sample function returning a value, because the loop
    // has to be able to leave a sample unwritten.
    WalkRows3(src, dst, mask, rows, cols, ss, ds, ms, [&](const uint8_t* s, uint8_t* d, const uint8_t* m) {
        for (int32_t c = 0; c < cols; ++c) {
            // Tests the mask alone: with opacity 0 and a non-zero mask the sample still goes
            // through the interpolation, at weight 0.
            if (m[c] == 0)
                continue;
            const uint32_t w = Mul8(m[c], opacity);
            // When mask and opacity are both full the source is copied directly, without passing
            // through the interpolation.
            d[c] = w == 255 ? s[c] : uint8_t(Lerp8(d[c], s[c], int32_t(w)));
        }
    });
}

// Planes and mask are 16-bit, but the opacity stays a byte as in the 8-bit form, so both depths
// take the same opacity argument.
void LerpByMaskAndOpacity16(const uint16_t* src, uint16_t* dst, const uint16_t* mask, int32_t rows, int32_t cols,
                            int32_t ss, int32_t ds, int32_t ms, uint8_t opacity)
{
    if (rows < 1 || cols < 1)
        return;
    // Brings the opacity to the mask's scale once for the whole call. Mul16 needs both factors on
    // that scale for their product to reach 32768.
    const uint32_t o = uint32_t(MaskTo16(opacity));
    // The strides come in bytes while the pointers below advance in samples. Here dst16 is a step,
    // not a pointer.
    const int64_t sst = SampleStride<uint16_t>(ss), dst16 = SampleStride<uint16_t>(ds),
                  mst = SampleStride<uint16_t>(ms);
    for (int32_t r = 0; r < rows; ++r) {
        const uint16_t* s = src + r * sst;
        uint16_t* d = dst + r * dst16;
        const uint16_t* m = mask + r * mst;
        for (int32_t c = 0; c < cols; ++c) {
            if (m[c] == 0)
                continue;
            const uint32_t w = Mul16(m[c], o);
            // 32768 is the full weight at this depth, the counterpart of 255 in the 8-bit form.
            d[c] = w == 32768 ? s[c] : uint16_t(Lerp16(d[c], s[c], int32_t(w)));
        }
    }
}

// ---- mixing, copying and filling

// The weight belongs to the destination: 255 keeps it, 0 copies the source.
void MixByWeight8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds, uint8_t weight)
{
    if (rows < 1 || cols < 1)
        return;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = RowAt(src, r, ss);
        uint8_t* d = RowAt(dst, r, ds);
        // The arguments are in the opposite order to LerpByMask8: the interpolation starts at the
        // source and moves towards the destination, which is what gives the weight to the
        // destination.
        for (int32_t c = 0; c < cols; ++c)
            d[c] = uint8_t(Lerp8(s[c], d[c], weight));
    }
}

void CopyWhereMask8(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ss,
                    int32_t ds, int32_t ms)
{
    // A hard threshold without blending: mask 127 keeps the destination sample and 128 takes the
    // source sample whole.
    Walk3(src, dst, mask, rows, cols, ss, ds, ms, [](uint8_t s, uint8_t d, uint8_t m) { return m >= 128 ? s : d; });
}

void FillWhereMask8(uint8_t value, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ds,
                    int32_t ms)
{
    // Same threshold as CopyWhereMask8, so one mask selects the same samples in both routines.
    Walk2(dst, mask, rows, cols, ds, ms, [value](uint8_t d, uint8_t m) { return m >= 128 ? value : d; });
}

}  // namespace

// Each row pairs a slot with its routine, so the order of rows carries no meaning. A new routine
// needs its own number in LerpSlot, a typed slot and a row here.
void FillBlendLerpSlots()
{
    FillSlots(kBlnd, {
                         {kScaleByConstant8Slot, &ScaleByConstant8},
                         {kLerpByMask8Slot, &LerpByMask8},
                         {kLerpToConstant8Slot, &LerpToConstant8},
                         {kCopyWhereMask8Slot, &CopyWhereMask8},
                         {kFillWhereMask8Slot, &FillWhereMask8},
                         {kMixByWeight8Slot, &MixByWeight8},
                         {kLerpByMaskAndOpacity8Slot, &LerpByMaskAndOpacity8},
                         {kScaleByConstant16Slot, &ScaleByConstant16},
                         {kLerpByMask16Slot, &LerpByMask16},
                         {kLerpToConstant16Slot, &LerpToConstant16},
                         {kLerpByMaskAndOpacity16Slot, &LerpByMaskAndOpacity16},
                         {kScaleByConstant32fSlot, &ScaleByConstant32f},
                         {kLerpByMask32fSlot, &LerpByMask32f},
                         {kLerpToConstant32fSlot, &LerpToConstant32f},
                         {kLerpToConstant16Mask8Slot, &LerpToConstant16Mask8},
                         {kLerpToConstant32fMask8Slot, &LerpToConstant32fMask8},
                     });
}

}  // namespace pixelprocs::blnd
