// blnd family: dodge, burn, vivid light and hard mix on requests. The weight
// fades the source towards the mode's neutral value first; the division is
// then applied to the destination with the faded source. Every division goes
// through the division table or the 16-bit ratio, which answer full for a
// divisor that does not exceed the dividend, so none divides by zero.

#include "pixelprocs/blnd/BlendDodgeBurn.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendRequest.h"

#include <algorithm>

namespace pixelprocs::blnd {

namespace {

// The dividend comes first. Nothing is clamped here, so callers must pass values from 0 to 255; a
// negative one would become a huge unsigned number.
int32_t Div8(int32_t a, int32_t b)
{
    return Divide8(uint32_t(a), uint32_t(b));
}
// Negative operands are raised to 0 first, because the unsigned conversion would turn them into
// huge numbers.
int32_t R16(int32_t a, int32_t b)
{
    return int32_t(Ratio16(uint32_t(std::max(a, 0)), uint32_t(std::max(b, 0))));
}
int32_t M8(int32_t a, int32_t b)
{
    return int32_t(Mul8(uint32_t(a), uint32_t(b)));
}
int32_t M16(int32_t a, int32_t b)
{
    return int32_t(Mul16(uint32_t(a), uint32_t(b)));
}
// An amount scaled by an 8-bit weight on the 16-bit scale.
int32_t W8(int32_t x, int32_t w)
{
    // Adding 127 rounds to the nearest step: 32768 at weight 128 gives 4194431 / 255, so 16448.
    // The largest product, 32768 * 255, fits in 32 bits.
    return (x * w + 127) / 255;
}

// True when the request leaves the destination as it is. A negative neutral marks a mode that has
// none. Only a constant source can be compared, since the samples of a source image vary.
template <class Form>
bool Stops(const BlendRequest& r, int32_t neutral)
{
    if (!Runs(r))
        return true;
    return neutral >= 0 && !r.src && int32_t(Form::Constant(r)) == neutral;
}

struct Eight {
    static uint8_t Constant(const BlendRequest& r) { return Constant8(r); }
    template <class Op>
    static void Loop(const BlendRequest& r, Op op)
    {
        Loop8(r, op);
    }
};
struct SixteenMask8 {
    static uint16_t Constant(const BlendRequest& r) { return Constant16(r); }
    template <class Op>
    static void Loop(const BlendRequest& r, Op op)
    {
        Loop16Mask8(r, op);
    }
};
struct Sixteen {
    static uint16_t Constant(const BlendRequest& r) { return Constant16(r); }
    template <class Op>
    static void Loop(const BlendRequest& r, Op op)
    {
        Loop16(r, op);
    }
};

// kRule receives source, destination and weight and returns the new destination. kNeutral must be
// on the sample scale of Form, because it is compared with the constant that Form reads.
template <class Form, int32_t kNeutral, int32_t (*kRule)(int32_t, int32_t, int32_t)>
void Run(const BlendRequest* r)
{
    if (Stops<Form>(*r, kNeutral))
        return;
    Form::Loop(*r, kRule);
}

// ---- colour dodge and burn

int32_t Dodge8(int32_t s, int32_t d, int32_t w)
{
    // A source or weight of 0 leaves the divisor at 255 and so keeps d. With both at 255 the
    // divisor is 0 and the answer is 255, even for a d of 0.
    return Div8(d, 255 - M8(s, w));
}
int32_t Dodge16Mask8(int32_t s, int32_t d, int32_t w)
{
    return R16(d, 32768 - W8(s, w));
}
int32_t Dodge16(int32_t s, int32_t d, int32_t w)
{
    return R16(d, 32768 - M16(s, w));
}
// Burn is the dodge of inverted values, inverted back. A source of 0 at full weight makes the
// divisor 0, so the result is 0 even for a d of 255.
int32_t Burn8(int32_t s, int32_t d, int32_t w)
{
    return 255 - Div8(255 - d, 255 - M8(255 - s, w));
}
int32_t Burn16Mask8(int32_t s, int32_t d, int32_t w)
{
    return 32768 - R16(32768 - d, 32768 - W8(32768 - s, w));
}
int32_t Burn16(int32_t s, int32_t d, int32_t w)
{
    return 32768 - R16(32768 - d, 32768 - M16(32768 - s, w));
}

void BlendColorDodge32f(const BlendRequest32f* r)
{
    if (!Runs(*r) || (!r->src && r->constant == 0.0f))
        return;
    Loop32f(*r, [](float s, float d, float w) {
        const float q = float(1.0 - double(w) * double(s));
        // This test must precede the next one: a black destination stays black even where q is 0,
        // unlike in the integer rules.
        if (d <= 0.0f)
            return 0.0f;
        if (d >= q)
            return 1.0f;
        const float x = d / q;
        return x < 0.0f ? 0.0f : std::min(x, 1.0f);
    });
}

void BlendColorBurn32f(const BlendRequest32f* r)
{
    if (!Runs(*r) || (!r->src && r->constant == 1.0f))
        return;
    Loop32f(*r, [](float s, float d, float w) {
        const float q = float(1.0 - double(w) * (1.0 - double(s))), x = 1.0f - d;
        // A destination of 1 or more gives y = 0 and stays white even when q is 0. The test
        // against q then catches a zero divisor before the division.
        const float y = x <= 0.0f ? 0.0f : x >= q ? 1.0f : x / q;
        const float v = 1.0f - y;
        return v < 0.0f ? 0.0f : std::min(v, 1.0f);
    });
}

// ---- vivid light: burn with the doubled source below the middle, dodge with
// the doubled excess above it; the middle itself is left alone

int32_t Vivid8(int32_t s, int32_t d, int32_t w)
{
    if (s == 128)
        return d;
    // s2 stretches the lower half to 8 bits (64 gives 128), c the upper half (192 gives 129, 255
    // gives 255). Each is meaningful only on its own side of 128.
    const int32_t s2 = (s * 255 + 64) >> 7, t = s - 128, c = 2 * t + (t >> 6);
    if (w == 255) {
        if (s == 0 || s == 255)
            return s;
        return s < 128 ? 255 - Div8(255 - d, s2) : Div8(d, 255 - c);
    }
    // Below full weight the burn source fades towards 255 and the dodge source towards 0, the
    // values at which each division keeps d.
    if (s < 128)
        return 255 - Div8(255 - d, 255 - M8(255 - s2, w));
    return Div8(d, 255 - M8(c, w));
}

// kFull and kScale belong together: 255 with W8 for 8-bit weights, 32768 with M16 for 16-bit ones.
// At full weight, s = 8192 and d = 24576 give c = 16384 and 32768 - 8192 / 16384 of full, so
// 16384.
template <int32_t kFull, int32_t (*kScale)(int32_t, int32_t)>
int32_t Vivid16(int32_t s, int32_t d, int32_t w)
{
    if (s == 16384)
        return d;
    const int32_t c = s < 16384 ? 2 * s : 2 * s - 32768;
    if (w == kFull) {
        if (s == 0 || s == 32768)
            return s;
        return s < 16384 ? 32768 - R16(32768 - d, c) : R16(d, 32768 - c);
    }
    if (s < 16384)
        return 32768 - R16(32768 - d, 32768 - kScale(32768 - c, w));
    return R16(d, 32768 - kScale(c, w));
}

// ---- hard mix: a ramp whose slope follows the weight

int32_t HardMix8(int32_t s, int32_t d, int32_t w)
{
    // Capping k at 254 keeps the divisor at 1 or more. At full weight s = 100 gives x = 154, so d
    // = 154 becomes 0 and d = 155 becomes 255; at weight 0 the ramp returns d.
    const int32_t k = M8(w, 254), x = M8(255 - s, k);
    return d <= x ? 0 : Div8(d - x, 255 - k);
}
int32_t HardMix16Mask8(int32_t s, int32_t d, int32_t w)
{
    const int32_t k = M8(w, 254), x = W8(32768 - s, k);
    if (d <= x)
        return 0;
    // The ramp width is brought from the 8-bit to the 16-bit scale; at full weight k is 254 and
    // the width 129.
    return R16(d - x, (32768 * (255 - k) + 127) / 255);
}
int32_t HardMix16(int32_t s, int32_t d, int32_t w)
{
    // 32639 is 32768 - 129, so at full weight the ramp is as wide as in the 8-bit mask form.
    const int32_t k = M16(w, 32639), x = M16(32768 - s, k);
    return d <= x ? 0 : R16(d - x, 32768 - k);
}

}  // namespace

void FillBlendDodgeBurnSlots()
{
    // The neutral constants follow each form's scale, and hard mix passes -1 because no source
    // value leaves every destination unchanged. The float routines test their neutral constants
    // themselves.
    FillSlots(kBlnd, {
                         {kBlendColorDodge8Slot, &Run<Eight, 0, &Dodge8>},
                         {kBlendColorBurn8Slot, &Run<Eight, 255, &Burn8>},
                         {kBlendVividLight8Slot, &Run<Eight, 128, &Vivid8>},
                         {kBlendHardMix8Slot, &Run<Eight, -1, &HardMix8>},
                         {kBlendColorDodge16Mask8Slot, &Run<SixteenMask8, 0, &Dodge16Mask8>},
                         {kBlendColorBurn16Mask8Slot, &Run<SixteenMask8, 32768, &Burn16Mask8>},
                         {kBlendVividLight16Mask8Slot, &Run<SixteenMask8, 16384, &Vivid16<255, &W8>>},
                         {kBlendHardMix16Mask8Slot, &Run<SixteenMask8, -1, &HardMix16Mask8>},
                         {kBlendColorDodge16Slot, &Run<Sixteen, 0, &Dodge16>},
                         {kBlendColorBurn16Slot, &Run<Sixteen, 32768, &Burn16>},
                         {kBlendVividLight16Slot, &Run<Sixteen, 16384, &Vivid16<32768, &M16>>},
                         {kBlendHardMix16Slot, &Run<Sixteen, -1, &HardMix16>},
                         {kBlendColorBurn32fSlot, &BlendColorBurn32f},
                         {kBlendColorDodge32fSlot, &BlendColorDodge32f},
                     });
}

}  // namespace pixelprocs::blnd
