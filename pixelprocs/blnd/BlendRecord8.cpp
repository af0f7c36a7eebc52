// blnd family: the record-driven 8-bit modes. A dispatcher refuses what the
// request rules refuse, stops early on a constant that changes nothing, sends
// contiguous common cases to the tight plain routines and everything else to
// its general loop, through the slots.

#include "pixelprocs/blnd/BlendRecord8.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendArithmetic.h"
#include "pixelprocs/blnd/BlendLerp.h"
#include "pixelprocs/blnd/BlendMultiplyScreen.h"
#include "pixelprocs/blnd/BlendOverlay.h"
#include "pixelprocs/blnd/BlendRequest.h"
#include "pixelprocs/blnd/BlendShared.h"
#include "pixelprocs/blnd/BlendShortcuts.h"

#include <cstdlib>

namespace pixelprocs::blnd {

namespace {

bool Contiguous8(const BlendRequest& r)
{
    return Contiguous<uint8_t, uint8_t>(r);
}

// Replaces the pixels outright, without looking at mask or opacity, so callers must have settled
// both first. A null src marks a request with a constant.
void FillOrCopy8(const BlendRequest& r)
{
    if (r.src)
        CopyRequest8(r);
    else
        FillRequest8(r, Constant8(r));
}

// ---- general loops

void NormalGeneral8(const BlendRequest* r)
{
    Loop8(*r, [](int32_t s, int32_t d, int32_t w) { return Lerp8(d, s, w); });
}

void MultiplyGeneral8(const BlendRequest* r)
{
    // Takes off w's share of what multiplying removes: s = 204 and d = 100 lose 20 at w = 255,
    // giving 80, and lose 4 at w = 51, giving 96. The loss is at most d, so the unsigned
    // subtraction can't wrap.
    Loop8(*r, [](uint32_t s, uint32_t d, uint32_t w) { return d - Mul8(Mul8(255 - s, d), w); });
}

void ScreenGeneral8(const BlendRequest* r)
{
    // Adds a share of the room left up to 255, so the sum stays within 8 bits: d = 204 and s = 100
    // add 20 at w = 255.
    Loop8(*r, [](uint32_t s, uint32_t d, uint32_t w) { return d + Mul8(Mul8(255 - d, s), w); });
}

void OverlayGeneral8(const BlendRequest* r)
{
    Loop8(*r, [](uint32_t s, uint32_t d, uint32_t w) {
        // The destination picks the half, with the upper one computed on inverted samples; 2 *
        // (255 - d) is at most 254 there. For d = 51 and s = 100, v is 40.
        const uint32_t v = d < 128 ? Mul8(2 * d, s) : 255 - Mul8(2 * (255 - d), 255 - s);
        // The values are unsigned, so the larger one is put first and the branch chooses the
        // direction of the step.
        return v >= d ? d + Mul8(v - d, w) : d - Mul8(d - v, w);
    });
}

void HardLightGeneral8(const BlendRequest* r)
{
    Loop8(*r, [](uint32_t s, uint32_t d, uint32_t w) {
        // Written as a screen with 2 * s - 256 or a multiply with 2 * s, the same doubling
        // BlendHardLight8 applies to a constant. At s = 128 the factor is 0 and d stays.
        if (s >= 128)
            return d + Mul8(Mul8(2 * s - 256, 255 - d), w);
        return d - Mul8(Mul8(255 - 2 * s, d), w);
    });
}

// The weight fades the source before the difference is taken.
void DifferenceGeneral8(const BlendRequest* r)
{
    // d is taken as signed so that the difference can go negative before abs. Weight 0 gives |0 -
    // d| = d, and s = 200 at w = 51 counts as 40.
    Loop8(*r, [](uint32_t s, int32_t d, uint32_t w) { return std::abs(int32_t(Mul8(s, w)) - d); });
}

void DarkenGeneral8(const BlendRequest* r)
{
    Loop8(*r, [](uint32_t s, uint32_t d, uint32_t w) { return s < d ? d - Mul8(d - s, w) : d; });
}

void LightenGeneral8(const BlendRequest* r)
{
    Loop8(*r, [](uint32_t s, uint32_t d, uint32_t w) { return s > d ? d + Mul8(s - d, w) : d; });
}

void ThresholdGeneral8(const BlendRequest* r)
{
    Loop8(*r, [](int32_t s, int32_t d, int32_t w) { return w >= 128 ? s : d; });
}

void BlendByTable8(const BlendRequest* r)
{
    // This routine fills a dispatcher slot itself, with no dispatcher in front of it, so it has to
    // make the Runs check that the other loops leave to theirs.
    if (!Runs(*r))
        return;
    const auto* table = static_cast<const uint8_t*>(r->extension);
    // Each source level owns a row of 256 bytes indexed by the destination, 65536 bytes in all: s
    // = 2 and d = 10 read entry 522.
    Loop8(*r, [table](int32_t s, int32_t d, int32_t w) { return Lerp8(d, table[s * 256 + d], w); });
}

// ---- dispatchers

// The routines of a mode that blends a source: plain, faded by the opacity, through a mask,
// and the general loop for the rest.
struct SourceSlots8 {
    TypedSlot<SourcePlainFn<uint8_t>> plain;
    TypedSlot<SourceWeightedFn<uint8_t>> byOpacity;
    TypedSlot<SourceMaskedFn<uint8_t, uint8_t>> byMask;
    TypedSlot<RequestFn> general;
};

void SourceCasesOrGeneral8(const BlendRequest& r, const SourceSlots8& slots)
{
    if (Contiguous8(r)) {
        // Case 4 is a source alone, 5 a source with an opacity and 6 a source with a mask. A
        // source with both, and constants, end in the general loop.
        switch (CaseOf(r)) {
            case 4: return CallSourcePlain<uint8_t>(slots.plain, r);
            case 5: return CallSourceWeighted<uint8_t>(slots.byOpacity, r, uint8_t(OpacityOf(r)));
            case 6: return CallSourceMasked<uint8_t, uint8_t>(slots.byMask, r);
            default: break;
        }
    }
    CallRequest(slots.general, r);
}

void BlendNormal8(const BlendRequest* rp)
{
    const BlendRequest& r = *rp;
    if (!Runs(r))
        return;
    const uint32_t o = OpacityOf(r);
    if (!r.mask && o == 255)
        return FillOrCopy8(r);
    if (Contiguous8(r)) {
        switch (CaseOf(r)) {
            case 2: return CallConstantMasked<int16_t, uint8_t, uint8_t>(kLerpToConstant8Slot, r, Constant8(r));
            // This slot is given the complement of the opacity, 191 for an opacity of 64, while
            // case 7 passes the opacity itself.
            case 5: return CallSourceWeighted<uint8_t>(kMixByWeight8Slot, r, uint8_t(255 - o));
            case 6: return CallSourceMasked<uint8_t, uint8_t>(kLerpByMask8Slot, r);
            case 7: return CallSourceMaskedWeighted<uint8_t, uint8_t>(kLerpByMaskAndOpacity8Slot, r, uint8_t(o));
            default: break;
        }
    }
    CallRequest(kBlendNormalGeneral8Slot, r);
}

void BlendMultiply8(const BlendRequest* rp)
{
    const BlendRequest& r = *rp;
    if (!Runs(r))
        return;
    const uint32_t o = OpacityOf(r);
    const bool contiguous = Contiguous8(r);
    if (!r.src) {
        // The constant faded towards white by the opacity.
        const uint32_t c = Constant8(r);
        // 255 - k is the constant's darkening scaled by the opacity, so one number replaces both:
        // c = 100 at o = 204 gives 100 + 51 - 20 = 131. k is 255 when nothing would change and 0
        // only for a black constant at full opacity.
        const uint8_t k = uint8_t(c + (255 - o) - Mul8(c, 255 - o));
        if (k == 255)
            return;
        if (k == 0 && !r.mask)
            return FillRequest8(r, 0);
        if (contiguous && !r.mask)
            return CallConstantPlain<uint8_t, uint8_t>(kScaleByConstant8Slot, r, k);
        if (contiguous)
            return CallConstantMasked<uint8_t, uint8_t, uint8_t>(kMultiplyByConstant8Slot, r, k);
        // The general loop gets the request as it came, not k, because it weighs by the opacity
        // itself.
        return CallRequest(kBlendMultiplyGeneral8Slot, r);
    }
    SourceCasesOrGeneral8(r,
                          {kMultiply8Slot, kMultiplyByOpacity8Slot, kMultiplyByMask8Slot, kBlendMultiplyGeneral8Slot});
}

void BlendScreen8(const BlendRequest* rp)
{
    const BlendRequest& r = *rp;
    if (!Runs(r))
        return;
    const uint32_t o = OpacityOf(r);
    const bool contiguous = Contiguous8(r);
    if (!r.src) {
        // The opacity is folded into the constant: c = 200 at o = 51 screens like 40 at full
        // opacity.
        const uint8_t k = uint8_t(Mul8(Constant8(r), o));
        if (k == 0)
            return;
        if (k == 255 && !r.mask)
            return FillRequest8(r, 255);
        if (contiguous && r.mask)
            return CallConstantMasked<uint8_t, uint8_t, uint8_t>(kScreenByConstant8Slot, r, k);
        return CallRequest(kBlendScreenGeneral8Slot, r);
    }
    SourceCasesOrGeneral8(r, {kScreen8Slot, kScreenByOpacity8Slot, kScreenByMask8Slot, kBlendScreenGeneral8Slot});
}

void BlendOverlay8(const BlendRequest* rp)
{
    const BlendRequest& r = *rp;
    if (!Runs(r))
        return;
    // 128 is the middle of the scale and is taken as neutral whatever the mask or opacity.
    if (!r.src && Constant8(r) == 128)
        return;
    if (Contiguous8(r) && CaseOf(r) == 2)
        return CallConstantMasked<uint8_t, uint8_t, uint8_t>(kOverlayByConstant8Slot, r, Constant8(r));
    SourceCasesOrGeneral8(r, {kOverlay8Slot, kOverlayByOpacity8Slot, kOverlayByMask8Slot, kBlendOverlayGeneral8Slot});
}

// A constant source is a screen (upper half) or a multiply (lower half) with
// the doubled constant; 128 becomes a screen with 0, which changes nothing.
void BlendHardLight8(const BlendRequest* rp)
{
    const BlendRequest& r = *rp;
    if (!Runs(r))
        return;
    if (!r.src) {
        // Given the pointer, CopyRequest8 yields a copy of the record, not of the pixels as in
        // FillOrCopy8; the caller's request is const and must keep its constant.
        BlendRequest8 copy = CopyRequest8(rp);
        const uint32_t c = Constant8(r);
        // 200 becomes a screen with 144, 50 a multiply with 100. Opacity and mask stay in the copy
        // for the called dispatcher to apply.
        copy.request.constant = c >= 128 ? 2 * c - 256 : 2 * c;
        return CallRequest(c >= 128 ? kBlendScreen8Slot : kBlendMultiply8Slot, copy.request);
    }
    SourceCasesOrGeneral8(
        r, {kHardLight8Slot, kHardLightByOpacity8Slot, kHardLightByMask8Slot, kBlendHardLightGeneral8Slot});
}

void BlendDifference8(const BlendRequest* rp)
{
    const BlendRequest& r = *rp;
    if (!Runs(r))
        return;
    if (!r.src && Mul8(OpacityOf(r), Constant8(r)) == 0)
        return;
    if (Contiguous8(r) && CaseOf(r) == 4)
        return CallSourcePlain<uint8_t>(kDifference8Slot, r);
    CallRequest(kBlendDifferenceGeneral8Slot, r);
}

// Darken and lighten differ in the neutral constant, the constant that fills,
// and their plain routines.
struct DarkenMode {
    // The smaller of d and 255 is d, and the smaller of d and 0 is 0; LightenMode mirrors this
    // with the larger.
    static constexpr uint8_t kNeutral = 255, kFills = 0;
    static constexpr auto kByConstant = kDarkenByConstant8Slot;
    static constexpr auto kPlain = kDarken8Slot;
    static constexpr auto kByMask = kDarkenByMask8Slot;
    static constexpr auto kGeneral = kBlendDarkenGeneral8Slot;
};
struct LightenMode {
    static constexpr uint8_t kNeutral = 0, kFills = 255;
    static constexpr auto kByConstant = kLightenByConstant8Slot;
    static constexpr auto kPlain = kLighten8Slot;
    static constexpr auto kByMask = kLightenByMask8Slot;
    static constexpr auto kGeneral = kBlendLightenGeneral8Slot;
};

template <class Mode>
void BlendDarkenOrLighten8(const BlendRequest* rp)
{
    const BlendRequest& r = *rp;
    if (!Runs(r))
        return;
    if (!r.src) {
        if (Constant8(r) == Mode::kNeutral)
            return;
        // Filling is right only at full opacity and without a mask; otherwise each pixel is a mix
        // of the old value and the constant.
        if (Constant8(r) == Mode::kFills && OpacityOf(r) == 255 && !r.mask)
            return FillRequest8(r, Mode::kFills);
    }
    if (Contiguous8(r)) {
        switch (CaseOf(r)) {
            case 2: return CallConstantMasked<int16_t, uint8_t, uint8_t>(Mode::kByConstant, r, Constant8(r));
            case 4: return CallSourcePlain<uint8_t>(Mode::kPlain, r);
            case 6: return CallSourceMasked<uint8_t, uint8_t>(Mode::kByMask, r);
            default: break;
        }
    }
    CallRequest(Mode::kGeneral, r);
}

void BlendThreshold8(const BlendRequest* rp)
{
    const BlendRequest& r = *rp;
    if (!Runs(r))
        return;
    if (!r.mask) {
        // Without a mask the opacity alone is the weight, so the whole rectangle is written at 128
        // and left alone at 127.
        if (OpacityOf(r) >= 128)
            FillOrCopy8(r);
        return;
    }
    if (Contiguous8(r)) {
        switch (CaseOf(r)) {
            case 2: return CallConstantMasked<uint8_t, uint8_t, uint8_t>(kFillWhereMask8Slot, r, Constant8(r));
            case 6: return CallSourceMasked<uint8_t, uint8_t>(kCopyWhereMask8Slot, r);
            default: break;
        }
    }
    CallRequest(kBlendThresholdGeneral8Slot, r);
}

}  // namespace

void FillBlendRecord8Slots()
{
    // Dispatchers and their general loops are registered together since the former find the latter
    // through the table. The tight routines sit in slots filled elsewhere, such as by
    // FillBlendOverlaySlots, so those must be filled before a dispatcher is called.
    FillSlots(kBlnd, {
                         {kBlendNormal8Slot, &BlendNormal8},
                         {kBlendMultiply8Slot, &BlendMultiply8},
                         {kBlendScreen8Slot, &BlendScreen8},
                         {kBlendOverlay8Slot, &BlendOverlay8},
                         {kBlendHardLight8Slot, &BlendHardLight8},
                         {kBlendDifference8Slot, &BlendDifference8},
                         {kBlendDarken8Slot, &BlendDarkenOrLighten8<DarkenMode>},
                         {kBlendLighten8Slot, &BlendDarkenOrLighten8<LightenMode>},
                         {kBlendThreshold8Slot, &BlendThreshold8},
                         {kBlendByTable8Slot, &BlendByTable8},
                         {kBlendNormalGeneral8Slot, &NormalGeneral8},
                         {kBlendMultiplyGeneral8Slot, &MultiplyGeneral8},
                         {kBlendScreenGeneral8Slot, &ScreenGeneral8},
                         {kBlendOverlayGeneral8Slot, &OverlayGeneral8},
                         {kBlendHardLightGeneral8Slot, &HardLightGeneral8},
                         {kBlendDifferenceGeneral8Slot, &DifferenceGeneral8},
                         {kBlendDarkenGeneral8Slot, &DarkenGeneral8},
                         {kBlendLightenGeneral8Slot, &LightenGeneral8},
                         {kBlendThresholdGeneral8Slot, &ThresholdGeneral8},
                     });
}

}  // namespace pixelprocs::blnd
