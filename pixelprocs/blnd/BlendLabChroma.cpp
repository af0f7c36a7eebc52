// blnd family: Lab hue (the source's direction at the destination's chroma)
// and Lab saturation (the source's chroma in the destination's direction).
// Chroma is the larger distance of a and b from neutral.

#include "pixelprocs/blnd/BlendLabChroma.h"

#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"
#include "pixelprocs/blnd/BlendShared.h"

#include <algorithm>
#include <cstdlib>

namespace pixelprocs::blnd {

namespace {

// Neutral sits at the middle of the a and b range, 128 in bytes and 16384 in 16-bit samples.
// Subtracting it gives the signed offsets that the scaling below works on.
template <class T>
constexpr int64_t kNeutral = sizeof(T) == 1 ? 128 : 16384;
// Serves both as the highest sample value and as the full weight. The 16-bit scale ends at 32768,
// not 65535.
template <class T>
constexpr int64_t kTop = sizeof(T) == 1 ? 255 : 32768;

// For a = 148 and b = 98 the offsets are 20 and -30, so the chroma is 30. It is zero just when
// both planes are neutral, which is the case the callers test before dividing by it.
template <class T>
int64_t Chroma(int64_t a, int64_t b)
{
    return std::max(std::abs(a - kNeutral<T>), std::abs(b - kNeutral<T>));
}

template <class T>
T ChromaMove(int64_t d, int64_t t, int32_t w)
{
    if (w == kTop<T>)
        return T(t);
    return T(sizeof(T) == 1 ? Lerp8(int32_t(d), int32_t(t), w) : Lerp16(int32_t(d), int32_t(t), w));
}

// Scales the source offsets by destination chroma over source chroma. Source (148, 98) has chroma
// 30 and destination (168, 128) has 40, so the targets are 40 * 20 / 30 + 128 = 154 and 40 * -30 /
// 30 + 128 = 88.
template <class T>
void HuePixel(int64_t sa, int64_t sb, T& da, T& db, int32_t w)
{
    if (w == 0)
        return;
    constexpr int64_t n = kNeutral<T>;
    int64_t ta = n, tb = n;
    const int64_t cs = Chroma<T>(sa, sb);
    // A neutral source has no direction and would divide by zero; the targets then stay neutral
    // and the weight pulls the destination towards grey.
    if (cs != 0) {
        const int64_t cd = Chroma<T>(da, db);
        // A destination at 0 has chroma 128, and 128 + 128 would overflow a byte, hence the clamp.
        ta = std::clamp<int64_t>(cd * (sa - n) / cs + n, 0, kTop<T>);
        tb = std::clamp<int64_t>(cd * (sb - n) / cs + n, 0, kTop<T>);
    }
    const int64_t a = da, b = db;
    da = ChromaMove<T>(a, ta, w);
    db = ChromaMove<T>(b, tb, w);
}

// Scales the destination's own offsets, so it needs just the source chroma. With cs = 60 and da =
// 158 at chroma 30, ta is (60 * 30 + 15) / 30 + 128 = 188.
template <class T>
void SaturationPixel(int64_t cs, T& da, T& db, int32_t w)
{
    if (w == 0)
        return;
    constexpr int64_t n = kNeutral<T>;
    int64_t ta = n, tb = n;
    const int64_t cd = Chroma<T>(da, db);
    // A neutral destination offers no direction to extend, so its targets equal the values it
    // already holds.
    if (cd != 0) {
        ta = std::min<int64_t>((cs * (da - n) + (cd >> 1)) / cd + n, kTop<T>);
        tb = std::min<int64_t>((cs * (db - n) + (cd >> 1)) / cd + n, kTop<T>);
    }
    const int64_t a = da, b = db;
    da = ChromaMove<T>(a, ta, w);
    db = ChromaMove<T>(b, tb, w);
}

// src planes (null for a constant pair) and a mask (full weight when null).
template <bool kHue, class T>
void ChromaWalk(const T* sa, const T* sb, T ca, T cb, T* da, T* db, const T* mask, int32_t rows, int32_t cols,
                int32_t ss, int32_t ds, int32_t ms)
{
    if (rows < 1 || cols < 1)
        return;
    const int64_t sst = SampleStride<T>(ss), dstep = SampleStride<T>(ds), mst = SampleStride<T>(ms);
    const int64_t constantChroma = Chroma<T>(ca, cb);
    for (int32_t r = 0; r < rows; ++r) {
        T* ra = da + r * dstep;
        T* rb = db + r * dstep;
        for (int32_t c = 0; c < cols; ++c) {
            // The a plane alone decides between planes and constants, so sa and sb must be both
            // set or both null.
            const int64_t a = sa ? sa[r * sst + c] : ca, b = sa ? sb[r * sst + c] : cb;
            const int32_t w = mask ? int32_t(mask[r * mst + c]) : int32_t(kTop<T>);
            if constexpr (kHue)
                HuePixel<T>(a, b, ra[c], rb[c], w);
            else
                SaturationPixel<T>(sa ? Chroma<T>(a, b) : constantChroma, ra[c], rb[c], w);
        }
    }
}

template <bool kHue, class T>
void ChromaByMask(const T* sa, const T* sb, T* da, T* db, const T* mask, int32_t rows, int32_t cols, int32_t ss,
                  int32_t ds, int32_t ms)
{
    ChromaWalk<kHue, T>(sa, sb, T(0), T(0), da, db, mask, rows, cols, ss, ds, ms);
}

template <bool kHue, class T>
void ChromaByConstant(T a, T b, T* da, T* db, const T* mask, int32_t rows, int32_t cols, int32_t ds, int32_t ms)
{
    ChromaWalk<kHue, T>(nullptr, nullptr, a, b, da, db, mask, rows, cols, 0, ds, ms);
}

template <class T>
void HuePlain(const T* sa, const T* sb, T* da, T* db, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    ChromaWalk<true, T>(sa, sb, T(0), T(0), da, db, nullptr, rows, cols, ss, ds, 0);
}

}  // namespace

// Hue is registered with mask, constant and plain forms, saturation with mask and constant forms.
// Row order is free because each row names its slot.
void FillBlendLabChromaSlots()
{
    FillSlots(kBlnd, {
                         {kLabHueByMask8Slot, &ChromaByMask<true, uint8_t>},
                         {kLabHueByConstant8Slot, &ChromaByConstant<true, uint8_t>},
                         {kLabHue8Slot, &HuePlain<uint8_t>},
                         {kLabSaturationByMask8Slot, &ChromaByMask<false, uint8_t>},
                         {kLabSaturationByMask16Slot, &ChromaByMask<false, uint16_t>},
                         {kLabHueByMask16Slot, &ChromaByMask<true, uint16_t>},
                         {kLabHueByConstant16Slot, &ChromaByConstant<true, uint16_t>},
                         {kLabHue16Slot, &HuePlain<uint16_t>},
                         {kLabSaturationByConstant8Slot, &ChromaByConstant<false, uint8_t>},
                         {kLabSaturationByConstant16Slot, &ChromaByConstant<false, uint16_t>},
                     });
}

}  // namespace pixelprocs::blnd
