// blnd family: additive modes on requests. The weight scales the amount added
// or subtracted, and the integer forms clamp to the sample range.

#include "pixelprocs/blnd/BlendLinear.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendRequest.h"

#include <algorithm>

namespace pixelprocs::blnd {

namespace {

// The forms differ in how an amount is scaled by the weight, the full value,
// the constant's width and the loop.
struct LinearEight {
    static constexpr int32_t kFull = 255, kMiddle = 128;
    static int32_t Scale(int32_t x, int32_t w) { return int32_t(Mul8(uint32_t(x), uint32_t(w))); }
    static int32_t Constant(const BlendRequest& r) { return Constant8(r); }
    template <class Op>
    static void Loop(const BlendRequest& r, Op op)
    {
        Loop8(r, op);
    }
};
// Samples run to 32768 but the weight is an 8-bit mask value, so full weight is 255, not kFull.
struct LinearSixteenMask8 {
    static constexpr int32_t kFull = 32768, kMiddle = 16384;
    // The 127 rounds to nearest and weight 255 returns x itself: 16384 at weight 128 gives
    // (2097152 + 127) / 255 = 8224.
    static int32_t Scale(int32_t x, int32_t w) { return (x * w + 127) / 255; }
    static int32_t Constant(const BlendRequest& r) { return Constant16(r); }
    template <class Op>
    static void Loop(const BlendRequest& r, Op op)
    {
        Loop16Mask8(r, op);
    }
};
// Samples and weight share the 0 to 32768 scale here.
struct LinearSixteen {
    static constexpr int32_t kFull = 32768, kMiddle = 16384;
    static int32_t Scale(int32_t x, int32_t w) { return int32_t(Mul16(uint32_t(x), uint32_t(w))); }
    static int32_t Constant(const BlendRequest& r) { return Constant16(r); }
    template <class Op>
    static void Loop(const BlendRequest& r, Op op)
    {
        Loop16(r, op);
    }
};

template <class Form>
int32_t AddClamped(int32_t d, int32_t a)
{
    // Compares with the room left below full: at 8 bits d 200 leaves 55, so an amount of 54 gives
    // 254 and 100 gives 255. A d above full comes back as full.
    return a < Form::kFull - d ? d + a : Form::kFull;
}
int32_t SubtractClamped(int32_t d, int32_t a)
{
    return a < d ? d - a : 0;
}

// ---- the rules per form

template <class Form>
int32_t LinearDodge(int32_t s, int32_t d, int32_t w)
{
    // The weight scales the source before the clamp, so this is no mix toward the clamped sum: s
    // 255 at half weight still lifts d 200 to 255.
    return AddClamped<Form>(d, Form::Scale(s, w));
}

template <class Form>
int32_t LinearBurn(int32_t s, int32_t d, int32_t w)
{
    // The source's distance from full is subtracted, so a full source changes nothing.
    return SubtractClamped(d, Form::Scale(Form::kFull - s, w));
}

// Full weight gives d + 2s - 256: the middle source lowers d by one, as the
// mode always has.
int32_t LinearLight8(int32_t s, int32_t d, int32_t w)
{
    // x runs from -255 to 255. The 1 taken off below is not weighted: at full weight s 128 gives x
    // 1 and returns d, and s 255 adds 254.
    const int32_t x = 2 * s - 255;
    const int32_t step = int32_t(Mul8(uint32_t(w), uint32_t(x < 0 ? -x : x)));
    return std::clamp(d + (x < 0 ? -step : step) - 1, 0, 255);
}

template <class Form>
int32_t LinearLight16(int32_t s, int32_t d, int32_t w)
{
    // Splitting at the middle keeps the scaled amount from going negative. At full weight s 24576
    // adds 16384, s 8192 subtracts 16384, and s 16384 subtracts 0.
    if (s > 16384)
        return AddClamped<Form>(d, Form::Scale(2 * s - 32768, w));
    return SubtractClamped(d, Form::Scale(32768 - 2 * s, w));
}

int32_t CenteredAdd8(int32_t s, int32_t d, int32_t w)
{
    // Half the reach of linear light: full weight adds at most 127 or subtracts at most 128, and s
    // 128 leaves d alone.
    const int32_t x = s - 128;
    const int32_t step = int32_t(Mul8(uint32_t(w), uint32_t(x < 0 ? -x : x)));
    return std::clamp(d + (x < 0 ? -step : step), 0, 255);
}

template <class Form>
int32_t CenteredAdd16(int32_t s, int32_t d, int32_t w)
{
    if (s > 16384)
        return AddClamped<Form>(d, Form::Scale(s - 16384, w));
    return SubtractClamped(d, Form::Scale(16384 - s, w));
}

int32_t PinLight8(int32_t s, int32_t d, int32_t w)
{
    if (s < 128) {
        // Stretches the lower half over the range: 0 gives 0, 64 gives 128 and 127 gives 253. The
        // destination is only ever lowered toward this limit.
        const int32_t s2 = (s * 255 + 64) >> 7;
        return s2 < d ? d - int32_t(Mul8(uint32_t(d - s2), uint32_t(w))) : d;
    }
    if (s > 128) {
        // The term t >> 6 adds 1 from t 64 upward, so that s 255 reaches 254 + 1 = 255. The
        // destination is only raised toward c.
        const int32_t t = s - 128, c = 2 * t + (t >> 6);
        return d < c ? d + int32_t(Mul8(uint32_t(c - d), uint32_t(w))) : d;
    }
    return d;
}

// kMove takes from, to and weight in that order, and must expect the weight scale of the form it
// is paired with in the slot table.
template <int32_t (*kMove)(int32_t, int32_t, int32_t)>
int32_t PinLight16(int32_t s, int32_t d, int32_t w)
{
    if (s > 16384) {
        const int32_t c = 2 * s - 32768;
        return d < c ? kMove(d, c, w) : d;
    }
    const int32_t c = 2 * s;
    return c < d ? kMove(d, c, w) : d;
}

int32_t Lerp16Form(int32_t d, int32_t s, int32_t w)
{
    // Adding 16384, half the divisor, rounds halves up: d 1000 and s 3001 at weight 16384 give
    // 2001. Weight 0 returns d and 32768 returns s.
    return int32_t((int64_t(32768 - w) * d + int64_t(w) * s + 16384) >> 15);
}

// A constant source of 255 is treated like any other: the rule moves every
// destination above 0.
int32_t AddLinearBurn8(int32_t s, int32_t d, int32_t w)
{
    // Pushes d away from a by the weighted distance between them. With s 100, a is 155: at full
    // weight d 200 becomes 245 and d 100 becomes 45.
    const int32_t a = 255 - s;
    if (a < d)
        return std::min(255, d + int32_t(Mul8(uint32_t(d - a), uint32_t(w))));
    return std::max(0, d - int32_t(Mul8(uint32_t(a - d), uint32_t(w))));
}

template <class Form, int32_t kNeutral, int32_t (*kRule)(int32_t, int32_t, int32_t)>
void RunLinear(const BlendRequest* r)
{
    if (!Runs(*r))
        return;
    // kNeutral is the constant source that leaves the destination as it is, on the form's own
    // scale; -1 switches the test off. It applies only without a source plane, whose samples can
    // differ.
    if (kNeutral >= 0 && !r->src && Form::Constant(*r) == kNeutral)
        return;
    Form::Loop(*r, kRule);
}

// ---- float forms: the dodge does not clamp

void BlendLinearDodge32f(const BlendRequest32f* r)
{
    if (!Runs(*r) || (!r->src && r->constant == 0.0f))
        return;
    Loop32f(*r, [](float s, float d, float w) { return d + w * s; });
}

void BlendLinearBurn32f(const BlendRequest32f* r)
{
    if (!Runs(*r) || (!r->src && r->constant == 1.0f))
        return;
    Loop32f(*r, [](float s, float d, float w) {
        // A source above 1 makes t negative and so raises d; only the lower end is clamped. With w
        // 0.5 and s 0.5, t is 0.25, which takes d 0.75 to 0.5 and d 0.2 to 0.
        const float t = float(double(w) * (1.0 - double(s)));
        return t >= d ? 0.0f : d - t;
    });
}

}  // namespace

// Form, neutral value and rule must agree in each row: the burn's neutral is 255 at 8 bits but
// 32768 at 16.
void FillBlendLinearSlots()
{
    FillSlots(
        kBlnd,
        {
            {kBlendAddLinearBurn8Slot, &RunLinear<LinearEight, -1, &AddLinearBurn8>},
            {kBlendLinearDodge8Slot, &RunLinear<LinearEight, 0, &LinearDodge<LinearEight>>},
            {kBlendLinearBurn8Slot, &RunLinear<LinearEight, 255, &LinearBurn<LinearEight>>},
            {kBlendLinearLight8Slot, &RunLinear<LinearEight, 128, &LinearLight8>},
            {kBlendCenteredAdd8Slot, &RunLinear<LinearEight, 128, &CenteredAdd8>},
            {kBlendLinearDodge16Mask8Slot, &RunLinear<LinearSixteenMask8, 0, &LinearDodge<LinearSixteenMask8>>},
            {kBlendLinearBurn16Mask8Slot, &RunLinear<LinearSixteenMask8, 32768, &LinearBurn<LinearSixteenMask8>>},
            {kBlendLinearLight16Mask8Slot, &RunLinear<LinearSixteenMask8, 16384, &LinearLight16<LinearSixteenMask8>>},
            {kBlendCenteredAdd16Mask8Slot, &RunLinear<LinearSixteenMask8, 16384, &CenteredAdd16<LinearSixteenMask8>>},
            {kBlendPinLight8Slot, &RunLinear<LinearEight, 128, &PinLight8>},
            {kBlendPinLight16Mask8Slot, &RunLinear<LinearSixteenMask8, 16384, &PinLight16<&Lerp16W8>>},
            {kBlendLinearDodge16Slot, &RunLinear<LinearSixteen, 0, &LinearDodge<LinearSixteen>>},
            {kBlendLinearBurn16Slot, &RunLinear<LinearSixteen, 32768, &LinearBurn<LinearSixteen>>},
            {kBlendLinearLight16Slot, &RunLinear<LinearSixteen, 16384, &LinearLight16<LinearSixteen>>},
            {kBlendCenteredAdd16Slot, &RunLinear<LinearSixteen, 16384, &CenteredAdd16<LinearSixteen>>},
            {kBlendPinLight16Slot, &RunLinear<LinearSixteen, 16384, &PinLight16<&Lerp16Form>>},
            {kBlendLinearDodge32fSlot, &BlendLinearDodge32f},
            {kBlendLinearBurn32fSlot, &BlendLinearBurn32f},
        });
}

}  // namespace pixelprocs::blnd
