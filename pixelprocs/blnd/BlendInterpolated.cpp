// blnd family: interpolated modes on requests. The value of a mode comes from
// the source and destination samples; the form (8-bit, 16-bit with an 8-bit or
// a 16-bit mask, float) decides the weight and how the destination moves
// towards the value.

#include "pixelprocs/blnd/BlendInterpolated.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendLerp.h"
#include "pixelprocs/blnd/BlendMultiplyScreen.h"
#include "pixelprocs/blnd/BlendRequest.h"
#include "pixelprocs/blnd/BlendShared.h"
#include "pixelprocs/blnd/BlendShortcuts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pixelprocs::blnd {

namespace {

// ---- forms

struct Form16Mask8 {
    // Op is called with source, destination and weight and returns the new destination. The weight
    // arrives on the 8-bit scale, which is why Move uses Lerp16W8.
    template <class Op>
    static void Loop(const BlendRequest& r, Op op)
    {
        Loop16Mask8(r, op);
    }
    static int32_t Move(int32_t d, int32_t f, int32_t w) { return Lerp16W8(d, f, w); }
};

// Same shape as Form16Mask8, but the weight is on the 16-bit scale. Loop and Move must agree on
// that scale, since Interpolate passes the weight from one to the other untouched.
struct Form16 {
    template <class Op>
    static void Loop(const BlendRequest& r, Op op)
    {
        Loop16(r, op);
    }
    static int32_t Move(int32_t d, int32_t f, int32_t w) { return Lerp16(d, f, w); }
};

// ---- mode values on 16-bit samples (32768 = 1.0) and on floats

int32_t P16(int32_t a, int32_t b)
{
    return int32_t(Mul16(uint32_t(a), uint32_t(b)));
}

// Equal samples count as not written, so the destination is returned without passing through the
// interpolation. Value is asked for only after Writes has said yes, so it need not compare again.
struct Lighten {
    static bool Writes(int32_t s, int32_t d) { return s > d; }
    static int32_t Value(int32_t s, int32_t) { return s; }
};
struct Darken {
    static bool Writes(int32_t s, int32_t d) { return s < d; }
    static int32_t Value(int32_t s, int32_t) { return s; }
};
// Base for modes that change the destination at every sample; they inherit Writes and add only a
// Value.
struct Always {
    static bool Writes(int32_t, int32_t) { return true; }
};
struct Difference : Always {
    static int32_t Value(int32_t s, int32_t d) { return std::abs(s - d); }
};
struct Multiply : Always {
    static int32_t Value(int32_t s, int32_t d) { return P16(s, d); }
};
// The product is taken off so that the sum cannot pass full: two samples of 16384 give 32768 -
// 8192 = 24576.
struct Screen : Always {
    static int32_t Value(int32_t s, int32_t d) { return s + d - P16(s, d); }
};
struct HardLight : Always {
    static int32_t Value(int32_t s, int32_t d)
    {
        // Above the middle this is a screen with the doubled excess, otherwise a multiply with the
        // doubled source. At exactly 16384 the multiply factor is 32768, so d is kept and the
        // halves join without a step.
        if (s > 16384) {
            const int32_t c = 2 * s - 32768;
            return c + d - P16(c, d);
        }
        return P16(2 * s, d);
    }
};
struct Overlay : Always {
    static int32_t Value(int32_t s, int32_t d)
    {
        // Here the destination picks the half. A source of 16384 returns d on both sides: 24576
        // gives 32768 - 8192, and 8192 gives half of 16384. That makes 16384 the neutral constant.
        if (d >= 16384)
            return 32768 - P16(2 * (32768 - d), 32768 - s);
        return P16(2 * d, s);
    }
};

// The destination moves only where the mode writes.
template <class Form, class Mode>
void Interpolate(const BlendRequest& r)
{
    Form::Loop(r, [](int32_t s, int32_t d, int32_t w) {
        return Mode::Writes(s, d) ? Form::Move(d, Mode::Value(s, d), w) : d;
    });
}

// False whenever there is a source image, so the constant is not looked at in that case.
bool IsConstant16(const BlendRequest& r, uint16_t value)
{
    return !r.src && Constant16(r) == value;
}

// Routines without shortcuts: the request checks, an optional neutral
// constant, then the general loop.
template <class Form, class Mode, int32_t kNeutral = -1>
void Plainly(const BlendRequest* r)
{
    if (!Runs(*r))
        return;
    // The default of -1 switches the test off; the sign check comes first because -1 cast to
    // uint16_t would be 65535.
    if (kNeutral >= 0 && IsConstant16(*r, uint16_t(kNeutral)))
        return;
    Interpolate<Form, Mode>(*r);
}

// ---- exclusion

int32_t Exclusion16Value(int32_t s, int32_t d)
{
    // A source of 0 returns d and a source of 32768 returns 32768 - d, so the source sets how far
    // the destination is inverted.
    return s + d - 2 * P16(s, d);
}

void BlendExclusion8(const BlendRequest* r)
{
    if (!Runs(*r) || (!r->src && Constant8(*r) == 0))
        return;
    Loop8(*r, [](int32_t s, int32_t d, int32_t w) {
        return Lerp8(d, s + d - 2 * int32_t(Mul8(uint32_t(s), uint32_t(d))), w);
    });
}

// The step is truncated towards zero, not rounded.
void BlendExclusion16Mask8(const BlendRequest* r)
{
    if (!Runs(*r) || IsConstant16(*r, 0))
        return;
    // Multiplying before dividing keeps the fraction until the end: from d = 100 towards 0 at
    // weight 128 the step is -12800 / 255, so -50. At weight 255 the value is reached exactly.
    Loop16Mask8(*r, [](int32_t s, int32_t d, int32_t w) { return d + (Exclusion16Value(s, d) - d) * w / 255; });
}

void BlendExclusion16(const BlendRequest* r)
{
    if (!Runs(*r) || IsConstant16(*r, 0))
        return;
    // Lerp16Symmetric takes the place of Form16::Move here, so this mode cannot go through
    // Interpolate without changing how it moves.
    Loop16(*r, [](int32_t s, int32_t d, int32_t w) { return Lerp16Symmetric(d, Exclusion16Value(s, d), w); });
}

// ---- lighten and darken: a constant that changes nothing returns, the full
// constant at full opacity without a mask fills

template <class Mode, uint16_t kNeutral, uint16_t kFills, TypedSlot<SourcePlainFn<uint16_t>> kPlainSlot>
void LightenOrDarken16(const BlendRequest* rp)
{
    const BlendRequest& r = *rp;
    if (!Runs(r))
        return;
    if (!r.src) {
        if (Constant16(r) == kNeutral)
            return;
        // Replacing every sample is right only at full opacity without a mask; otherwise the
        // destination moves part of the way and needs a loop.
        if (Constant16(r) == kFills && OpacityOf(r) == 255 && !r.mask)
            return FillRequest16(r, kFills);
    }
    // Case 4 is served by a routine that receives neither an opacity nor a mask. It also needs
    // contiguous samples; other requests take the general loop.
    if (Contiguous<uint16_t, uint16_t>(r) && CaseOf(r) == 4)
        return CallSourcePlain<uint16_t>(kPlainSlot, r);
    Interpolate<Form16, Mode>(r);
}

template <bool kLighten>
void LightenOrDarken32f(const BlendRequest32f* rp)
{
    const BlendRequest32f& r = *rp;
    if (!Runs(r))
        return;
    if (Contiguous<float, float>(r) && CaseOf(r) == 4)
        return CallSourcePlain<float>(kLighten ? kLighten32fSlot : kDarken32fSlot, r);
    Loop32f(r, [](float s, float d, float w) {
        // Both comparisons are strict, and one with a NaN is false, so equal or NaN samples keep d
        // in this loop.
        const bool writes = kLighten ? s > d : s < d;
        return writes ? LerpFloat(d, s, w) : d;
    });
}

// ---- difference

void BlendDifference16(const BlendRequest* r)
{
    if (!Runs(*r))
        return;
    // The constant is tested after the opacity has been applied, so a small constant at a low
    // opacity can end the call as well as a zero one.
    if (!r->src && OpacityWeight16(Constant16(*r), OpacityOf(*r)) == 0)
        return;
    Interpolate<Form16, Difference>(*r);
}

void BlendDifference32f(const BlendRequest32f* r)
{
    if (!Runs(*r) || (!r->src && r->constant == 0.0f))
        return;
    Loop32f(*r, [](float s, float d, float w) { return LerpFloat(d, std::fabs(s - d), w); });
}

// ---- multiply and screen

void BlendMultiply16(const BlendRequest* rp)
{
    const BlendRequest& r = *rp;
    if (!Runs(r))
        return;
    const uint32_t o = OpacityOf(r);
    const bool contiguous = Contiguous<uint16_t, uint16_t>(r);
    if (!r.src) {
        // The constant faded towards white by the opacity.
        const uint32_t c = Constant16(r), k = 32768 - uint32_t(MaskTo16(int32_t(o)));
        // This equals 1 - opacity * (1 - c). With c and the opacity both at half, k is 16384 and e
        // = 32768 - 8192 = 24576.
        const uint32_t e = c + k - Mul16(c, k);
        // A factor of full changes nothing. This holds with a mask too, since a mask can only
        // weaken the effect further.
        if (e == 32768)
            return;
        if (e == 0 && !r.mask)
            return FillRequest16(r, 0);
        // e already contains the opacity, so the routine needs only the factor. It has no place
        // for a mask, so masked requests go on to the loop with the original constant and opacity.
        if (contiguous && !r.mask)
            return CallConstantPlain<uint16_t, uint16_t>(kScaleByConstant16Slot, r, uint16_t(e));
        return Interpolate<Form16, Multiply>(r);
    }
    if (contiguous) {
        // Case 4 needs no weight, case 5 a single opacity and case 6 a mask, as the arguments
        // show. Other cases fall through to the general loop.
        switch (CaseOf(r)) {
            case 4: return CallSourcePlain<uint16_t>(kMultiply16Slot, r);
            case 5: return CallSourceWeighted<uint16_t>(kMultiplyByOpacity16Slot, r, uint8_t(o));
            case 6: return CallSourceMasked<uint16_t, uint16_t>(kMultiplyByMask16Slot, r);
            default: break;
        }
    }
    Interpolate<Form16, Multiply>(r);
}

void BlendMultiply32f(const BlendRequest32f* rp)
{
    const BlendRequest32f& r = *rp;
    if (!Runs(r))
        return;
    const bool contiguous = Contiguous<float, float>(r);
    if (!r.src) {
        const float o = float(OpacityOf(r)) * kInv255;
        const float k = 1.0f - o;
        const float c = r.constant;
        // Same fading as in BlendMultiply16, worked out in double and narrowed once, so the exact
        // comparisons with 1 and 0 see as little rounding as possible.
        const float e = float(double(c) + double(k) - double(c) * double(k));
        if (e == 1.0f)
            return;
        if (e == 0.0f && !r.mask)
            return FillRequest32f(r, 0.0f);
        if (contiguous && !r.mask)
            return CallConstantPlain<float, float>(kScaleByConstant32fSlot, r, e);
    } else if (contiguous && CaseOf(r) == 4) {
        return CallSourcePlain<float>(kMultiply32fSlot, r);
    }
    Loop32f(r, [](float s, float d, float w) { return LerpFloat(d, s * d, w); });
}

void BlendScreen16(const BlendRequest* rp)
{
    const BlendRequest& r = *rp;
    if (!Runs(r))
        return;
    const uint32_t o = OpacityOf(r);
    if (!r.src) {
        // A screen fades its constant towards black, where multiply fades towards white, so here 0
        // means no change and 32768 a fill.
        const uint32_t e = OpacityWeight16(Constant16(r), o);
        if (e == 0)
            return;
        if (e == 32768 && !r.mask)
            return FillRequest16(r, 32768);
    }
    if (Contiguous<uint16_t, uint16_t>(r)) {
        // Case 4 has no shortcut in this routine; a plain source runs the general loop.
        switch (CaseOf(r)) {
            case 5: return CallSourceWeighted<uint16_t>(kScreenByOpacity16Slot, r, uint8_t(o));
            case 6: return CallSourceMasked<uint16_t, uint16_t>(kScreenByMask16Slot, r);
            default: break;
        }
    }
    Interpolate<Form16, Screen>(r);
}

// A constant source is a screen (upper half) or a multiply (lower half) with
// the doubled constant, on a private copy of the request.
void BlendHardLight16(const BlendRequest* rp)
{
    const BlendRequest& r = *rp;
    if (!Runs(r))
        return;
    if (!r.src) {
        BlendRequest copy = CopyRequest16(rp);
        const uint32_t c = Constant16(r);
        // A constant of 24576 becomes a screen with 16384, and 8192 a multiply with 16384. The
        // middle value becomes a screen with 0, which changes nothing. The routine called then
        // applies the opacity, the mask and its own shortcuts.
        copy.constant = c >= 16384 ? 2 * c - 32768 : 2 * c;
        return CallRequest(c >= 16384 ? kBlendScreen16Slot : kBlendMultiply16Slot, copy);
    }
    Interpolate<Form16, HardLight>(r);
}

void BlendOverlay32f(const BlendRequest32f* r)
{
    if (!Runs(*r))
        return;
    Loop32f(*r, [](float s, float d, float w) {
        // At d = 0.5 both formulas give s, so the halves meet. Nothing here clamps f.
        const float f = d >= 0.5f ? 1.0f - 2.0f * (1.0f - d) * (1.0f - s) : 2.0f * s * d;
        return LerpFloat(d, f, w);
    });
}

// ---- overlay with the inverted source: the overlay of d with 1 - s

int32_t OverlayInverted8Value(int32_t s, int32_t d)
{
    // hi is the result for a source of 0 and lo for a source of 255; the sources between lie on a
    // straight line, which covers both halves of the overlay without a branch on d.
    const int32_t hi = std::min(2 * d, 255), lo = std::max(2 * d - 255, 0);
    if (s == 0)
        return hi;
    if (s == 255)
        return lo;
    const int32_t t = hi * (255 - s) + lo * s + 128;
    // Together with the 128 added above, this divides by 255 with rounding. For d = 64 and s =
    // 128, t is 16384 and the result 64.
    return (t + (t >> 8)) >> 8;
}

int32_t OverlayInverted16Value(int32_t s, int32_t d)
{
    const int32_t hi = std::min(2 * d, 32768), lo = std::max(2 * d - 32768, 0);
    if (s == 0)
        return hi;
    if (s == 32768)
        return lo;
    // The two weights add up to 32768, so the shift by 15 completes the mean and 16384 rounds it.
    // For d = 24576 and s = 16384 the ends are 32768 and 16384, and the mean returns d.
    return int32_t((int64_t(32768 - s) * hi + int64_t(s) * lo + 16384) >> 15);
}

void BlendOverlayInverted8(const BlendRequest* r)
{
    if (!Runs(*r))
        return;
    Loop8(*r, [](int32_t s, int32_t d, int32_t w) {
        // The weights add up to 255, so t stays at or below 65153. Weight 0 gives d back and
        // weight 255 the overlay value.
        const int32_t t = (255 - w) * d + w * OverlayInverted8Value(s, d) + 128;
        return (t + (t >> 8)) >> 8;
    });
}

void BlendOverlayInverted16Mask8(const BlendRequest* r)
{
    if (!Runs(*r))
        return;
    // The weight is widened to 16 bits for Lerp16, unlike Form16Mask8::Move, which keeps it at 8
    // bits.
    Loop16Mask8(*r,
                [](int32_t s, int32_t d, int32_t w) { return Lerp16(d, OverlayInverted16Value(s, d), MaskTo16(w)); });
}

void BlendOverlayInverted16(const BlendRequest* r)
{
    if (!Runs(*r))
        return;
    Loop16(*r, [](int32_t s, int32_t d, int32_t w) { return Lerp16(d, OverlayInverted16Value(s, d), w); });
}

void BlendOverlayInverted32f(const BlendRequest32f* r)
{
    if (!Runs(*r))
        return;
    Loop32f(*r, [](float s, float d, float w) {
        const float hi = std::min(2.0f * d, 1.0f), lo = std::max(2.0f * d - 1.0f, 0.0f);
        // Sources outside 0 to 1 are held at the nearer end, so the line between hi and lo is not
        // extended.
        const float f = s <= 0.0f ? hi : s >= 1.0f ? lo : hi + (lo - hi) * s;
        return LerpFloat(d, f, w);
    });
}

}  // namespace

void FillBlendInterpolatedSlots()
{
    // Lighten and darken swap their neutral and filling constants. Only the 16-bit mask form of
    // overlay passes its neutral value; with an 8-bit mask a constant of 16384 still runs the
    // loop. The screen and multiply slots filled here are also the ones BlendHardLight16 calls for
    // a constant source.
    FillSlots(kBlnd, {
                         {kBlendExclusion8Slot, &BlendExclusion8},
                         {kBlendLighten16Mask8Slot, &Plainly<Form16Mask8, Lighten>},
                         {kBlendDarken16Mask8Slot, &Plainly<Form16Mask8, Darken>},
                         {kBlendDifference16Mask8Slot, &Plainly<Form16Mask8, Difference>},
                         {kBlendMultiply16Mask8Slot, &Plainly<Form16Mask8, Multiply>},
                         {kBlendScreen16Mask8Slot, &Plainly<Form16Mask8, Screen>},
                         {kBlendHardLight16Mask8Slot, &Plainly<Form16Mask8, HardLight>},
                         {kBlendOverlay16Mask8Slot, &Plainly<Form16Mask8, Overlay>},
                         {kBlendExclusion16Mask8Slot, &BlendExclusion16Mask8},
                         {kBlendLighten16Slot, &LightenOrDarken16<Lighten, 0, 32768, kLighten16Slot>},
                         {kBlendDarken16Slot, &LightenOrDarken16<Darken, 32768, 0, kDarken16Slot>},
                         {kBlendDifference16Slot, &BlendDifference16},
                         {kBlendMultiply16Slot, &BlendMultiply16},
                         {kBlendScreen16Slot, &BlendScreen16},
                         {kBlendHardLight16Slot, &BlendHardLight16},
                         {kBlendOverlay16Slot, &Plainly<Form16, Overlay, 16384>},
                         {kBlendExclusion16Slot, &BlendExclusion16},
                         {kBlendMultiply32fSlot, &BlendMultiply32f},
                         {kBlendDifference32fSlot, &BlendDifference32f},
                         {kBlendLighten32fSlot, &LightenOrDarken32f<true>},
                         {kBlendDarken32fSlot, &LightenOrDarken32f<false>},
                         {kBlendOverlay32fSlot, &BlendOverlay32f},
                         {kBlendOverlayInverted8Slot, &BlendOverlayInverted8},
                         {kBlendOverlayInverted16Mask8Slot, &BlendOverlayInverted16Mask8},
                         {kBlendOverlayInverted16Slot, &BlendOverlayInverted16},
                         {kBlendOverlayInverted32fSlot, &BlendOverlayInverted32f},
                     });
}

}  // namespace pixelprocs::blnd
