// blnd family: the normal blend in a working scale, and the scaled add and
// subtract. Table positions never pass the last entry, whatever the samples
// and table values hold; a scale of 0 has no division to make and leaves the
// destination as it is.

#include "pixelprocs/blnd/BlendTableScaled.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendRecord8.h"
#include "pixelprocs/blnd/BlendRequest.h"
#include "pixelprocs/blnd/BlendRequestNormal.h"
#include "pixelprocs/blnd/BlendShared.h"

#include <algorithm>
#include <optional>

namespace pixelprocs::blnd {

namespace {

// ---- the working scale

struct Scale {
    const uint16_t* forward;  // 256 entries
    const uint16_t* inverse;  // 4097 entries

    int32_t Forward8(int32_t x) const { return forward[x & 255]; }

    // A 16-bit sample interpolated between neighbouring forward entries.
    int32_t Forward16(int32_t x) const
    {
        const int64_t p = int64_t(x) * 255, i = std::min<int64_t>(p >> 15, kForwardEntries - 1), f = p & 32767;
        const int32_t base = forward[i];
        if (f == 0 || i == kForwardEntries - 1)
            return base;
        return base + int32_t(((int64_t(uint16_t(forward[i + 1] - base))) * f + 16384) >> 15);
    }

    int32_t Inverse(int32_t v) const
    {
        const int64_t j = std::min<int64_t>(std::max(v, 0) >> 3, kInverseEntries - 1);
        const int32_t base = inverse[j];
        if ((v & 7) == 0 || j == kInverseEntries - 1)
            return base;
        return base + int32_t(((int64_t(uint16_t(inverse[j + 1] - base))) * (v & 7) + 4) >> 3);
    }
};

// Runs body with the working scale of the two tables; without either table the plain normal
// blend of slot stands in.
template <class Body>
void WithScale(const BlendRequest& r, const void* forward, const void* inverse, TypedSlot<RequestFn> plain, Body body)
{
    if (!Runs(r))
        return;
    if (!forward || !inverse)
        return CallRequest(plain, r);
    body(Scale{static_cast<const uint16_t*>(forward), static_cast<const uint16_t*>(inverse)});
}

void BlendNormalLinear8(const BlendRequest* r)
{
    WithScale(*r, r->table17, r->table18, kBlendNormal8Slot, [r](const Scale& k) {
        Loop8(*r, [&k](int32_t s, int32_t d, int32_t w) {
            if (w == 255)
                return s;
            const int32_t v = Lerp16W8(k.Forward8(d), k.Forward8(s), w);
            return int32_t((int64_t(k.Inverse(v)) * 255 + 16384) >> 15);
        });
    });
}

void BlendNormalLinear16Mask8(const BlendRequest* r)
{
    WithScale(*r, r->table16, r->table17, kBlendNormal16Mask8Slot, [r](const Scale& k) {
        Loop16Mask8(*r, [&k](int32_t s, int32_t d, int32_t w) {
            if (w == 255)
                return s;
            return k.Inverse(Lerp16W8(k.Forward16(d), k.Forward16(s), w));
        });
    });
}

void BlendNormalLinear16(const BlendRequest* r)
{
    WithScale(*r, r->table16, r->table17, kBlendNormal16Slot, [r](const Scale& k) {
        Loop16(*r, [&k](int32_t s, int32_t d, int32_t w) {
            if (w == 32768)
                return s;
            return k.Inverse(Lerp16(k.Forward16(d), k.Forward16(s), w));
        });
    });
}

// ---- scaled add and subtract

int64_t SumOrDifference(const ScaledAddSpec& spec, int64_t s, int64_t d)
{
    return spec.operation == kScaledSubtract ? d - s : s + d;
}

// The clamped value of a sample pair on the 16-bit scale.
struct Scaled16 {
    ScaledAddSpec spec;
    int64_t offset;
    explicit Scaled16(const ScaledAddSpec& s) : spec(s), offset((int64_t(s.offset) * 257 + 1) >> 1) {}
    int32_t Value(int32_t s, int32_t d) const
    {
        const int64_t f = SumOrDifference(spec, s, d) * 1000 / spec.scale + offset;
        return int32_t(std::clamp<int64_t>(f, 0, 32768));
    }
};

// The request's scaled add or subtract, or none when the request does not run or its scale is
// 0 (no division to make: the destination stays as it is).
template <class Request>
std::optional<ScaledAddSpec> ScaledAddOf(const Request& r)
{
    if (!Runs(r))
        return std::nullopt;
    const ScaledAddSpec spec = *static_cast<const ScaledAddSpec*>(r.extension);
    if (spec.scale == 0)
        return std::nullopt;
    return spec;
}

void BlendScaledAddSub16Mask8(const BlendRequest* r)
{
    if (const auto add = ScaledAddOf(*r)) {
        const Scaled16 k(*add);
        Loop16Mask8(*r, [&k](int32_t s, int32_t d, int32_t w) { return d + (k.Value(s, d) - d) * w / 255; });
    }
}

void BlendScaledAddSub16(const BlendRequest* r)
{
    if (const auto add = ScaledAddOf(*r)) {
        const Scaled16 k(*add);
        Loop16(*r, [&k](int32_t s, int32_t d, int32_t w) { return Lerp16(d, k.Value(s, d), w); });
    }
}

void BlendScaledAddSub32f(const BlendRequest32f* r)
{
    const auto found = ScaledAddOf(*r);
    if (!found)
        return;
    const ScaledAddSpec spec = *found;
    const float k = float(1000.0 / spec.scale);
    const float o = float(uint8_t(spec.offset)) * kInv255;
    const bool subtract = spec.operation == kScaledSubtract;
    Loop32f(*r, [=](float s, float d, float w) {
        const float a = subtract ? d - s : s + d;
        float f = float(double(a) * k + o);
        if (f < 0.0f)
            f = 0.0f;
        else if (f > 1.0f)
            f = 1.0f;
        return LerpFloat(d, f, w);
    });
}

}  // namespace

void FillBlendTableScaledSlots()
{
    FillSlots(kBlnd, {
                         {kBlendNormalLinear8Slot, &BlendNormalLinear8},
                         {kBlendNormalLinear16Mask8Slot, &BlendNormalLinear16Mask8},
                         {kBlendScaledAddSub16Mask8Slot, &BlendScaledAddSub16Mask8},
                         {kBlendNormalLinear16Slot, &BlendNormalLinear16},
                         {kBlendScaledAddSub16Slot, &BlendScaledAddSub16},
                         {kBlendScaledAddSub32fSlot, &BlendScaledAddSub32f},
                     });
}

}  // namespace pixelprocs::blnd
