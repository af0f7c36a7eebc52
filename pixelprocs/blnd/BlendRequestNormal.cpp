// blnd family: the normal blend and the threshold copy on requests of 16-bit
// and float samples. Without a mask at full opacity the job is a fill or a
// copy; contiguous masked jobs go to the plain interpolations.

#include "pixelprocs/blnd/BlendRequestNormal.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendLerp.h"
#include "pixelprocs/blnd/BlendRequest.h"
#include "pixelprocs/blnd/BlendShared.h"
#include "pixelprocs/blnd/BlendShortcuts.h"

namespace pixelprocs::blnd {

namespace {

void FillOrCopy16(const BlendRequest& r)
{
    if (r.src)
        CopyRequest16(r);
    else
        FillRequest16(r, Constant16(r));
}

void FillOrCopy32f(const BlendRequest32f& r)
{
    if (r.src)
        CopyRequest32f(r);
    else
        FillRequest32f(r, r.constant);
}

void BlendNormal16Mask8(const BlendRequest* r)
{
    if (!Runs(*r))
        return;
    Loop16Mask8(*r, [](int32_t s, int32_t d, int32_t w) { return Lerp16W8(d, s, w); });
}

// The plain routine of case 7 widens the opacity its own way, so it can end a
// step away from the general loop.
void BlendNormal16(const BlendRequest* rp)
{
    const BlendRequest& r = *rp;
    if (!Runs(r))
        return;
    const uint32_t o = OpacityOf(r);
    if (!r.mask && o == 255)
        return FillOrCopy16(r);
    if (Contiguous<uint16_t, uint16_t>(r)) {
        switch (CaseOf(r)) {
            case 2: return CallConstantMasked<uint16_t, uint16_t, uint16_t>(kLerpToConstant16Slot, r, Constant16(r));
            case 6: return CallSourceMasked<uint16_t, uint16_t>(kLerpByMask16Slot, r);
            case 7: return CallSourceMaskedWeighted<uint16_t, uint16_t>(kLerpByMaskAndOpacity16Slot, r, uint8_t(o));
            default: break;
        }
    }
    Loop16(r, [](int32_t s, int32_t d, int32_t w) { return Lerp16(d, s, w); });
}

void BlendNormal32f(const BlendRequest32f* rp)
{
    const BlendRequest32f& r = *rp;
    if (!Runs(r))
        return;
    if (!r.mask && OpacityOf(r) == 255)
        return FillOrCopy32f(r);
    if (Contiguous<float, float>(r)) {
        switch (CaseOf(r)) {
            case 2: return CallConstantMasked<float, float, float>(kLerpToConstant32fSlot, r, r.constant);
            case 6: return CallSourceMasked<float, float>(kLerpByMask32fSlot, r);
            default: break;
        }
    }
    Loop32f(r, [](float s, float d, float w) { return LerpFloat(d, s, w); });
}

// Without a mask the opacity alone decides, all or nothing, and nothing is left for the
// masked loop to do.
template <class Req, class FillOrCopy>
bool ThresholdNeedsMaskLoop(const Req& r, FillOrCopy fillOrCopy)
{
    if (!Runs(r))
        return false;
    if (r.mask)
        return true;
    if (OpacityOf(r) >= 128)
        fillOrCopy(r);
    return false;
}

void BlendThreshold16Mask8(const BlendRequest* r)
{
    if (!ThresholdNeedsMaskLoop(*r, FillOrCopy16))
        return;
    Loop16Mask8(*r, [](int32_t s, int32_t d, int32_t w) { return w >= 128 ? s : d; });
}

void BlendThreshold16(const BlendRequest* r)
{
    if (!ThresholdNeedsMaskLoop(*r, FillOrCopy16))
        return;
    Loop16(*r, [](int32_t s, int32_t d, int32_t w) { return w >= 16384 ? s : d; });
}

void BlendThreshold32f(const BlendRequest32f* r)
{
    if (!ThresholdNeedsMaskLoop(*r, FillOrCopy32f))
        return;
    Loop32f(*r, [](float s, float d, float w) { return w >= 0.5f ? s : d; });
}

}  // namespace

void FillBlendRequestNormalSlots()
{
    FillSlots(kBlnd, {
                         {kBlendNormal16Mask8Slot, &BlendNormal16Mask8},
                         {kBlendThreshold16Mask8Slot, &BlendThreshold16Mask8},
                         {kBlendNormal16Slot, &BlendNormal16},
                         {kBlendThreshold16Slot, &BlendThreshold16},
                         {kBlendNormal32fSlot, &BlendNormal32f},
                         {kBlendThreshold32fSlot, &BlendThreshold32f},
                     });
}

}  // namespace pixelprocs::blnd
