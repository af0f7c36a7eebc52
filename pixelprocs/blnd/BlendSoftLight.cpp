// blnd family: soft light. The 8-bit forms read the lift and the lowering term
// from two 256-entry tables; the 16-bit forms compute the lift per sample.

#include "pixelprocs/blnd/BlendSoftLight.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendRequest.h"
#include "pixelprocs/blnd/BlendShortcuts.h"
#include "pixelprocs/blnd/BlendToneTables.h"
#include "pixelprocs/blnd/BlendWalk.h"

#include <algorithm>

namespace pixelprocs::blnd {

namespace {

// Upper branch: factor 2s - 256 on the lift; lower branch: factor 255 - 2s on
// the lowering term; w scales the change.
uint8_t Raise8(uint32_t d, uint32_t factor, uint32_t w)
{
    // The cast wraps instead of clamping, so the sum stays in range only while the curve's entry
    // at d is no more than 255 - d.
    return uint8_t(d + Mul8(Mul8(RaiseCurve()[d], factor), w));
}
uint8_t Lower8(uint32_t d, uint32_t factor, uint32_t w)
{
    // The mirrored condition holds here: the entry at d must not exceed d, or the difference wraps
    // below 0.
    return uint8_t(d - Mul8(Mul8(factor, LowerCurve()[d]), w));
}

uint8_t SoftLight8Value(uint32_t s, uint32_t d, uint32_t w)
{
    // The middle, s = 128, gives factor 0 and so no change. Above it the factor grows to 254 at s
    // = 255; below it, from 1 at s = 127 to 255 at s = 0.
    return s >= 128 ? Raise8(d, 2 * s - 256, w) : Lower8(d, 255 - 2 * s, w);
}

void SoftLightByMask8(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ss,
                      int32_t ds, int32_t ms)
{
    CallCoreEnterRoutine();
    Walk3(src, dst, mask, rows, cols, ss, ds, ms,
          [](uint8_t s, uint8_t d, uint8_t m) { return m == 0 ? d : SoftLight8Value(s, d, m); });
}

void SoftLightByConstant8(int32_t value, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ds,
                          int32_t ms)
{
    CallCoreEnterRoutine();
    // The narrowing decides the branch: a value whose low 16 bits are negative counts as below 128
    // and lowers.
    const int16_t v = int16_t(value);
    if (v == 128)
        return;
    // One masked value serves both branches. For v = 200, 400 & 255 is 144, which equals 2 * 200 -
    // 256; for v = 100 it is 200, and the lower branch takes 255 - 200 = 55.
    const uint32_t doubled = uint32_t(2 * v) & 255;
    if (v > 128) {
        Walk2(dst, mask, rows, cols, ds, ms,
              [doubled](uint8_t d, uint8_t m) { return m == 0 ? d : Raise8(d, doubled, m); });
        return;
    }
    Walk2(dst, mask, rows, cols, ds, ms,
          [doubled](uint8_t d, uint8_t m) { return m == 0 ? d : Lower8(d, 255 - doubled, m); });
}

void SoftLight8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    CallCoreEnterRoutine();
    // Walk2 gets the destination first, so the strides and the lambda's arguments are in the order
    // d, s. Without a weight, the second Mul8 of Raise8 and Lower8 drops out.
    Walk2(dst, src, rows, cols, ds, ss, [](uint8_t d, uint8_t s) {
        if (s >= 128)
            return uint8_t(d + Mul8(RaiseCurve()[d], 2u * s - 256));
        return uint8_t(d - Mul8(255u - 2 * s, LowerCurve()[d]));
    });
}

void SoftLightByOpacity8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds,
                         uint8_t opacity)
{
    CallCoreEnterRoutine();
    // The one opacity stands where the mask sample stands in SoftLightByMask8, so both forms share
    // the same arithmetic.
    Walk2(dst, src, rows, cols, ds, ss, [opacity](uint8_t d, uint8_t s) { return SoftLight8Value(s, d, opacity); });
}

void BlendSoftLightGeneral8(const BlendRequest* r)
{
    Loop8(*r, [](uint32_t s, uint32_t d, uint32_t w) { return SoftLight8Value(s, d, w); });
}

void BlendSoftLight8(const BlendRequest* rp)
{
    const BlendRequest& r = *rp;
    if (!Runs(r))
        return;
    // A constant of 128 has factor 0 and would rewrite the destination with itself. The test needs
    // the missing source, since with a source the constant does not decide the result.
    if (!r.src && Constant8(r) == 128)
        return;
    if (Contiguous<uint8_t, uint8_t>(r)) {
        // The plain routines cover a masked constant and a source that is unweighted, weighted by
        // opacity or masked. Other cases, and requests that are not contiguous, fall through to
        // the general loop below.
        switch (CaseOf(r)) {
            case 2: return CallConstantMasked<int32_t, uint8_t, uint8_t>(kSoftLightByConstant8Slot, r, Constant8(r));
            case 4: return CallSourcePlain<uint8_t>(kSoftLight8Slot, r);
            case 5: return CallSourceWeighted<uint8_t>(kSoftLightByOpacity8Slot, r, uint8_t(OpacityOf(r)));
            case 6: return CallSourceMasked<uint8_t, uint8_t>(kSoftLightByMask8Slot, r);
            default: break;
        }
    }
    CallRequest(kBlendSoftLightGeneral8Slot, r);
}

// The 16-bit routines run their loop at once: no request checks, no shortcuts.
void BlendSoftLight16Mask8(const BlendRequest* r)
{
    Loop16Mask8(*r, [](int32_t s, int32_t d, int32_t w) {
        // The middle is 16384 on a scale where 32768 is full. At s = 16384 the lower branch runs
        // with factor 32768 - 32768 = 0, so the middle leaves d as it is.
        if (s > 16384) {
            const int32_t q = int32_t(Mul16(uint32_t(2 * s - 32768), uint32_t(SoftLightDelta16(d))));
            // The weight is 8-bit while the samples are 16-bit, hence the division by 255; adding
            // 127 rounds to nearest, and w = 255 gives back exactly q.
            return d + (q * w + 127) / 255;
        }
        const uint32_t t = Mul16(uint32_t(32768 - d), uint32_t(d));
        const int32_t x = std::min(2 * s, 32768);
        const int32_t q = int32_t(Mul16(uint32_t(32768 - x), t));
        return d - (q * w + 127) / 255;
    });
}

void BlendSoftLight16(const BlendRequest* r)
{
    // Here the weight is on the 32768 scale too, so a further Mul16 applies it in place of the
    // division by 255.
    Loop16(*r, [](int32_t s, int32_t d, int32_t w) {
        if (s > 16384)
            return d + int32_t(Mul16(Mul16(uint32_t(2 * s - 32768), uint32_t(SoftLightDelta16(d))), uint32_t(w)));
        return d - int32_t(Mul16(Mul16(uint32_t(32768 - 2 * s), Mul16(uint32_t(32768 - d), uint32_t(d))), uint32_t(w)));
    });
}

}  // namespace

// BlendSoftLight8 reaches the plain routines and the general loop through their slots, so they are
// registered together with it.
void FillBlendSoftLightSlots()
{
    FillSlots(kBlnd, {
                         {kSoftLightByMask8Slot, &SoftLightByMask8},
                         {kSoftLightByConstant8Slot, &SoftLightByConstant8},
                         {kSoftLight8Slot, &SoftLight8},
                         {kSoftLightByOpacity8Slot, &SoftLightByOpacity8},
                         {kBlendSoftLight8Slot, &BlendSoftLight8},
                         {kBlendSoftLightGeneral8Slot, &BlendSoftLightGeneral8},
                         {kBlendSoftLight16Mask8Slot, &BlendSoftLight16Mask8},
                         {kBlendSoftLight16Slot, &BlendSoftLight16},
                     });
}

}  // namespace pixelprocs::blnd
