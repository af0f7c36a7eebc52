// blnd family: tone by an amount alone. The request's mask with its opacity is
// the amount; the source and the constant are not read, except where a routine
// builds its own request for the screen, multiply or hard-light routines.

#include "pixelprocs/blnd/BlendTonePush.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/RowWalk.h"
#include "pixelprocs/blnd/BlendRecord8.h"
#include "pixelprocs/blnd/BlendRequest.h"
#include "pixelprocs/blnd/BlendShortcuts.h"
#include "pixelprocs/blnd/BlendTone.h"
#include "pixelprocs/blnd/BlendToneTables.h"
#include "pixelprocs/blnd/BlendWalk.h"

#include <algorithm>

namespace pixelprocs::blnd {

namespace {

// A private copy without a source, so the loops read the destination and the
// mask only.
BlendRequest WithoutSource(const BlendRequest& r)
{
    // The caller's record is const and keeps its source; the change is made to this copy alone.
    BlendRequest q = r;
    q.src = nullptr;
    return q;
}

// ---- per-sample rules; w is the 8-bit or 16-bit weight

uint32_t RaiseByRatio8Value(uint32_t d, uint32_t w)
{
    // The same arithmetic as RaiseByRatio8 in the tone family. ToneDispatch8 picks the plain or
    // the general form by the layout of the request, so a change to one rule has to be made to the
    // other, and likewise for the three rules below.
    return std::min<uint32_t>(255, (d * RatioTable()[w]) >> 15);
}
uint32_t LowerByRatio8Value(uint32_t d, uint32_t w)
{
    return 255 - std::min<uint32_t>(255, ((255 - d) * RatioTable()[w]) >> 15);
}
uint32_t RaiseByCurve8Value(uint32_t d, uint32_t w)
{
    return d + Mul8(RaiseCurve()[d], w);
}
uint32_t LowerByCurve8Value(uint32_t d, uint32_t w)
{
    return d - Mul8(LowerCurve()[d], w);
}
uint32_t PullToMiddle8Value(uint32_t d, uint32_t w)
{
    // Full weight covers half the distance to 128: d = 28 goes to 78 and d = 228 to 178. The shift
    // drops the odd bit, so 127 and 129 do not move.
    return d < 128 ? d + Mul8((128 - d) >> 1, w) : d - Mul8((d - 128) >> 1, w);
}
uint32_t PullToMiddle16Value(uint32_t d, uint32_t w)
{
    return d < 16384 ? d + Mul16((16384 - d) >> 1, w) : d - Mul16((d - 16384) >> 1, w);
}

// ---- 8-bit: general loops and their dispatchers

template <uint32_t (*kRule)(uint32_t, uint32_t)>
void ToneGeneral8(const BlendRequest* r)
{
    Loop8(WithoutSource(*r), [](uint32_t, uint32_t d, uint32_t w) { return kRule(d, w); });
}

// Full opacity through a mask on planes that step one byte at a time goes to
// the plain routine of the amount plane.
template <TypedSlot<ToneByAmount8Fn> kPlainSlot, TypedSlot<RequestFn> kGeneralSlot>
void ToneDispatch8(const BlendRequest* rp)
{
    const BlendRequest& r = *rp;
    if (!Runs(r))
        return;
    // The plain routine has no opacity parameter, hence the test for 255. Negative row steps and
    // other column steps are left to the general loop.
    if (OpacityOf(r) == 255 && r.mask && r.dstColStep == 1 && r.dstRowStep >= 0 && r.maskColStep == 1 &&
        r.maskRowStep >= 0) {
        // The mask plane is passed as the amount plane, so its samples become the weights
        // directly.
        Routine(kPlainSlot)(DstOf<uint8_t>(r), MaskOf<uint8_t>(r), r.rows, r.cols, r.dstRowStep, r.maskRowStep);
        return;
    }
    CallRequest(kGeneralSlot, r);
}

// ---- requests built on a copy of the caller's

void WithConstant(BlendRequest& q, uint32_t constant, TypedSlot<RequestFn> slot)
{
    // q must be the caller's own copy, since it is overwritten. The source steps are cleared along
    // with the pointer so that none of the old source's layout remains.
    q.src = nullptr;
    q.srcRowStep = 0;
    q.srcColStep = 0;
    q.constant = constant;
    CallRequest(slot, q);
}

void BlendRaiseByScreen8(const BlendRequest* r)
{
    BlendRequest8 copy = CopyRequest8(r);
    // Screening with about one half moves a sample about halfway to white at full weight: d = 100
    // goes to roughly 178.
    WithConstant(copy.request, 128, kBlendScreen8Slot);
}

void BlendLowerByMultiply8(const BlendRequest* r)
{
    BlendRequest8 copy = CopyRequest8(r);
    // Multiplying by about one half brings a sample about halfway to black at full weight: d = 200
    // goes to roughly 100.
    WithConstant(copy.request, 127, kBlendMultiply8Slot);
}

void WithItself(BlendRequest& q, TypedSlot<RequestFn> slot)
{
    // Source and destination become the same samples, so the routine behind the slot must read a
    // source sample before it writes that position. The steps are copied too, to keep both walks
    // on the same pixel.
    q.src = q.dst;
    q.srcRowStep = q.dstRowStep;
    q.srcColStep = q.dstColStep;
    CallRequest(slot, q);
}

void BlendPushFromMiddle8(const BlendRequest* r)
{
    BlendRequest8 copy = CopyRequest8(r);
    // Hard light of a sample with itself darkens below the middle and lightens above it: at full
    // weight 64 goes to about 32 and 191 to about 223.
    WithItself(copy.request, kBlendHardLight8Slot);
}

void BlendRaiseByScreen16(const BlendRequest* r)
{
    BlendRequest copy = CopyRequest16(r);
    // 16384 is exactly half of 32768, so at full weight d = 8192 goes to 20480, halfway to the
    // top.
    WithConstant(copy, 16384, kBlendScreen16Slot);
}

void BlendLowerByMultiply16(const BlendRequest* r)
{
    BlendRequest copy = CopyRequest16(r);
    WithConstant(copy, 16383, kBlendMultiply16Slot);
}

void BlendPushFromMiddle16(const BlendRequest* r)
{
    BlendRequest copy = CopyRequest16(r);
    WithItself(copy, kBlendHardLight16Slot);
}

// ---- 16-bit record-driven routines: no shortcuts

template <class Rule>
void Tone16(const BlendRequest* r, Rule rule)
{
    // The request is checked here because these routines are entered straight from their slots,
    // with no dispatcher in front.
    if (!Runs(*r))
        return;
    Loop16(WithoutSource(*r), [rule](int32_t, int32_t d, int32_t w) { return rule(d, w); });
}

void BlendRaiseByRatio16(const BlendRequest* r)
{
    Tone16(r, [](int32_t d, int32_t w) {
        // The product is formed in 64 bits, as a large gain would overflow 32. A gain of 65536
        // doubles the sample, so d = 20000 reaches 40000 and is capped at 32768.
        return int32_t(std::min<int64_t>(32768, (int64_t(d) * InterpolatedGain16(w)) >> 15));
    });
}

void BlendRaiseByCurve16(const BlendRequest* r)
{
    // The same lift as the upper branch of BlendSoftLight16, with the source factor at its full
    // value.
    Tone16(r, [](int32_t d, int32_t w) { return d + int32_t(Mul16(uint32_t(SoftLightDelta16(d)), uint32_t(w))); });
}

void BlendLowerByCurve16(const BlendRequest* r)
{
    Tone16(r, [](int32_t d, int32_t w) {
        // At full weight this leaves d squared on the 32768 scale: d = 16384 loses 8192 and
        // becomes 8192, while 0 and 32768 do not move.
        return d - int32_t(Mul16(Mul16(uint32_t(32768 - d), uint32_t(d)), uint32_t(w)));
    });
}

void BlendLowerByRatio16(const BlendRequest* r)
{
    Tone16(r, [](int32_t d, int32_t w) {
        // The gain acts on the distance from 32768. At a gain of 65536, d = 24576 has distance
        // 8192, which doubles to 16384 and gives 16384; a distance of 32768 or more ends at 0.
        const int64_t rest = (int64_t(uint16_t(32768 - d)) * InterpolatedGain16(w)) >> 15;
        return rest >= 32768 ? 0 : int32_t(32768 - rest);
    });
}

void BlendPullToMiddle16(const BlendRequest* r)
{
    Tone16(r, [](int32_t d, int32_t w) { return int32_t(PullToMiddle16Value(uint32_t(d), uint32_t(w))); });
}

// ---- plain routines over an amount plane

void PullToMiddleByMask8(uint8_t* data, const uint8_t* amount, int32_t rows, int32_t cols, int32_t ds, int32_t as)
{
    CallCoreEnterRoutine();
    Walk2(data, amount, rows, cols, ds, as,
          [](uint8_t d, uint8_t m) { return m == 0 ? d : uint8_t(PullToMiddle8Value(d, m)); });
}

void PullToMiddleByMask16(uint16_t* data, const uint16_t* amount, int32_t rows, int32_t cols, int32_t ds, int32_t as)
{
    CallCoreEnterRoutine();
    Walk2(data, amount, rows, cols, ds, as,
          [](uint16_t d, uint16_t m) { return m == 0 ? d : uint16_t(PullToMiddle16Value(d, m)); });
}

// Moves v away from the middle by the amount; the result may leave the range.
template <int32_t kMiddle, uint32_t (*kMul)(uint32_t, uint32_t)>
int32_t PushedFromMiddle(int32_t v, uint32_t m)
{
    // At full amount the distance from the middle doubles: with the middle at 128, 200 goes to 272
    // and 20 to -88. PushPair brings such values back.
    if (v < kMiddle)
        return v - int32_t(kMul(uint32_t(kMiddle - v), m));
    return v + int32_t(kMul(uint32_t(v - kMiddle), m));
}

// limit / distance is the factor that brings a channel back into range; the 64-bit fields leave
// room for the products in PushPair.
struct LimitAndDistance {
    int64_t limit;
    int64_t distance;
};

template <int32_t kMiddle, int32_t kFull, int32_t kTop>
LimitAndDistance LimitOf(int32_t v)
{
    // The room differs by side: in 8 bits it is 127 above the middle and 128 below it. So 272
    // gives 127 / 144 and -88 gives 128 / 216, while a value in range gives 1 / 1.
    if (v > kFull)
        return {kTop, v - kMiddle};
    if (v < 0)
        return {kMiddle, kMiddle - v};
    return {1, 1};
}

// Both channels scaled by the factor of the one that leaves the range most, so
// the pair keeps its direction about the middle.
template <int32_t kMiddle, int32_t kFull, int32_t kTop, uint32_t (*kMul)(uint32_t, uint32_t)>
void PushPair(int32_t& a, int32_t& b, uint32_t m)
{
    const int32_t pa = PushedFromMiddle<kMiddle, kMul>(a, m), pb = PushedFromMiddle<kMiddle, kMul>(b, m);
    a = pa;
    b = pb;
    if (pa >= 0 && pa <= kFull && pb >= 0 && pb <= kFull)
        return;
    const LimitAndDistance la = LimitOf<kMiddle, kFull, kTop>(pa), lb = LimitOf<kMiddle, kFull, kTop>(pb);
    // Compares the two factors by cross-multiplying, without a division, and takes the smaller.
    // For 272 and -88, 216 * 127 is not below 128 * 144, so the factor of -88 is used.
    const LimitAndDistance k = lb.distance * la.limit < lb.limit * la.distance ? la : lb;
    // Each side is scaled as a positive distance, so adding half the divisor rounds both sides
    // alike. With 128 / 216, 272 becomes 128 + 85 = 213 and -88 becomes 128 - 128 = 0.
    auto scale = [&k](int32_t v) {
        if (v > kMiddle)
            return int32_t(kMiddle + ((v - kMiddle) * k.limit + k.distance / 2) / k.distance);
        return int32_t(kMiddle - ((kMiddle - v) * k.limit + k.distance / 2) / k.distance);
    };
    a = scale(pa);
    b = scale(pb);
}

template <class T, int32_t kMiddle, int32_t kFull, int32_t kTop, uint32_t (*kMul)(uint32_t, uint32_t)>
void PushPairFromMiddle(T* pa, T* pb, const T* amount, int32_t rows, int32_t cols, int32_t ps, int32_t as)
{
    CallCoreEnterRoutine();
    if (rows < 1 || cols < 1)
        return;
    const int64_t pp = SampleStride<T>(ps), ap = SampleStride<T>(as);
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < cols; ++c) {
            const T m = amount[r * ap + c];
            if (m == 0)
                continue;
            // The pair is widened to 32 bits because pushed values may be negative or above the
            // range of T; PushPair returns them within 0..kFull, so the casts back keep them
            // whole.
            int32_t a = pa[r * pp + c], b = pb[r * pp + c];
            PushPair<kMiddle, kFull, kTop, kMul>(a, b, m);
            pa[r * pp + c] = T(a);
            pb[r * pp + c] = T(b);
        }
    }
}

}  // namespace

// The dispatchers name their plain and general routines by slot as template arguments, so a
// pairing is changed here. The plain ratio and curve slots are filled by FillBlendToneSlots, which
// these dispatchers therefore depend on.
void FillBlendTonePushSlots()
{
    FillSlots(kBlnd,
              {
                  {kPullToMiddleByMask8Slot, &PullToMiddleByMask8},
                  {kPushPairFromMiddle8Slot, &PushPairFromMiddle<uint8_t, 128, 255, 127, &Mul8>},
                  {kBlendRaiseByRatio8Slot, &ToneDispatch8<kRaiseByRatio8Slot, kBlendRaiseByRatioGeneral8Slot>},
                  {kBlendRaiseByCurve8Slot, &ToneDispatch8<kRaiseByCurve8Slot, kBlendRaiseByCurveGeneral8Slot>},
                  {kBlendRaiseByScreen8Slot, &BlendRaiseByScreen8},
                  {kBlendLowerByMultiply8Slot, &BlendLowerByMultiply8},
                  {kBlendLowerByCurve8Slot, &ToneDispatch8<kLowerByCurve8Slot, kBlendLowerByCurveGeneral8Slot>},
                  {kBlendLowerByRatio8Slot, &ToneDispatch8<kLowerByRatio8Slot, kBlendLowerByRatioGeneral8Slot>},
                  {kBlendPushFromMiddle8Slot, &BlendPushFromMiddle8},
                  {kBlendPullToMiddle8Slot, &ToneDispatch8<kPullToMiddleByMask8Slot, kBlendPullToMiddleGeneral8Slot>},
                  {kBlendRaiseByRatioGeneral8Slot, &ToneGeneral8<&RaiseByRatio8Value>},
                  {kBlendRaiseByCurveGeneral8Slot, &ToneGeneral8<&RaiseByCurve8Value>},
                  {kBlendLowerByCurveGeneral8Slot, &ToneGeneral8<&LowerByCurve8Value>},
                  {kBlendLowerByRatioGeneral8Slot, &ToneGeneral8<&LowerByRatio8Value>},
                  {kBlendPullToMiddleGeneral8Slot, &ToneGeneral8<&PullToMiddle8Value>},
                  {kBlendRaiseByRatio16Slot, &BlendRaiseByRatio16},
                  {kBlendRaiseByCurve16Slot, &BlendRaiseByCurve16},
                  {kBlendRaiseByScreen16Slot, &BlendRaiseByScreen16},
                  {kBlendLowerByMultiply16Slot, &BlendLowerByMultiply16},
                  {kBlendLowerByCurve16Slot, &BlendLowerByCurve16},
                  {kBlendLowerByRatio16Slot, &BlendLowerByRatio16},
                  {kPushPairFromMiddle16Slot, &PushPairFromMiddle<uint16_t, 16384, 32768, 16383, &Mul16>},
                  {kPullToMiddleByMask16Slot, &PullToMiddleByMask16},
                  {kBlendPullToMiddle16Slot, &BlendPullToMiddle16},
                  {kBlendPushFromMiddle16Slot, &BlendPushFromMiddle16},
              });
}

}  // namespace pixelprocs::blnd
