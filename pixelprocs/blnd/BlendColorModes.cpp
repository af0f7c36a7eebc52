// blnd family: the non-separable modes hue, saturation, colour and luminosity
// on three RGB planes, through a mask, from a constant colour, or at full
// weight.

#include "pixelprocs/blnd/BlendColorModes.h"

#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"
#include "pixelprocs/blnd/BlendShared.h"

#include <algorithm>
#include <type_traits>

namespace pixelprocs::blnd {

namespace {

// Picks the target formula at compile time, so no mode test is left inside the pixel loops. Color
// and Luminosity only shift three channels by one amount; Hue and Saturation re-spread them first
// and then shift.
enum class Mode { Color, Hue, Luminosity, Saturation };

// Indices of the channels of c from the greatest to the least.
template <class V>
void SortedOrder(const V (&c)[3], int& hi, int& mid, int& lo)
{
    // The three indices stay a permutation of 0, 1, 2 whatever the values are, because they are
    // only ever swapped. The tests are strict, so equal channels keep their order.
    hi = 0, mid = 1, lo = 2;
    if (c[hi] < c[mid])
        std::swap(hi, mid);
    if (c[mid] < c[lo])
        std::swap(mid, lo);
    // The first pair needs a second look, since the greatest value may have started last. With
    // {10, 20, 30} the first two swaps give hi 1, mid 2, lo 0, and only this one puts index 2 on
    // top.
    if (c[hi] < c[mid])
        std::swap(hi, mid);
}

// ---- integer targets (8-bit and 16-bit): returns the luminosity the clip keeps

template <Mode kMode>
int32_t TargetInt(const int32_t (&s)[3], const int32_t (&d)[3], int32_t (&t)[3])
{
    // The work is done in int32_t because a shifted channel may fall below 0 or pass the sample
    // maximum, and must keep that value until ClipToGamut has seen it.
    const int32_t lumD = Lum(d[0], d[1], d[2]);
    if constexpr (kMode == Mode::Color || kMode == Mode::Luminosity) {
        const int32_t lumS = Lum(s[0], s[1], s[2]);
        // The base supplies the colour and the other side the luminosity. In Color mode with lumD
        // 200 and lumS 120 the shift is 80, so a source channel of 180 becomes 260. In Luminosity
        // mode the same pair shifts the destination by -80, and a channel of 50 becomes -30.
        const int32_t(&base)[3] = kMode == Mode::Color ? s : d;
        const int32_t shift = kMode == Mode::Color ? lumD - lumS : lumS - lumD;
        for (int i = 0; i < 3; ++i)
            t[i] = base[i] + shift;
        return kMode == Mode::Color ? lumD : lumS;
    } else {
        // Hue keeps the source's direction at the destination's saturation;
        // saturation the reverse.
        const int32_t(&shape)[3] = kMode == Mode::Hue ? s : d;
        const int32_t(&other)[3] = kMode == Mode::Hue ? d : s;
        // The saturation is the spread between the greatest and least channel: {200, 50, 120}
        // gives 150, and a grey gives 0.
        const int32_t sat = std::max({other[0], other[1], other[2]}) - std::min({other[0], other[1], other[2]});
        int32_t c[3] = {shape[0], shape[1], shape[2]};
        int hi, mid, lo;
        SortedOrder(c, hi, mid, lo);
        // The arguments must go in as greatest, middle, least, which is why the indices are sorted
        // first. The channels keep their places in c, so red stays red.
        SetSaturation(c[hi], c[mid], c[lo], sat);
        // The luminosity of c is measured after the re-spread, since that changes it. If c now has
        // 90 and lumD is 120, each channel rises by 30.
        const int32_t shift = lumD - Lum(c[0], c[1], c[2]);
        for (int i = 0; i < 3; ++i)
            t[i] = c[i] + shift;
        return lumD;
    }
}

// Follows the steps of TargetInt but hands back no luminosity, because Pixel runs no gamut clip on
// floats. A channel of 0.9 shifted by 0.5 reaches the mix as 1.4.
template <Mode kMode>
void TargetFloat(const float (&s)[3], const float (&d)[3], float (&t)[3])
{
    const float lumD = LumFloat(d[0], d[1], d[2]);
    if constexpr (kMode == Mode::Color || kMode == Mode::Luminosity) {
        const float lumS = LumFloat(s[0], s[1], s[2]);
        const float(&base)[3] = kMode == Mode::Color ? s : d;
        const float shift = kMode == Mode::Color ? lumD - lumS : lumS - lumD;
        for (int i = 0; i < 3; ++i)
            t[i] = base[i] + shift;
    } else {
        const float(&shape)[3] = kMode == Mode::Hue ? s : d;
        const float(&other)[3] = kMode == Mode::Hue ? d : s;
        const float sat = std::max({other[0], other[1], other[2]}) - std::min({other[0], other[1], other[2]});
        float c[3] = {shape[0], shape[1], shape[2]};
        int hi, mid, lo;
        SortedOrder(c, hi, mid, lo);
        SetSaturationFloat(c[hi], c[mid], c[lo], sat);
        const float shift = lumD - LumFloat(c[0], c[1], c[2]);
        for (int i = 0; i < 3; ++i)
            t[i] = c[i] + shift;
    }
}

// One pixel: skipped at weight 0 (so the destination stays byte-identical),
// otherwise moved towards the target by the weight.
template <Mode kMode, class T>
void Pixel(const T (&s)[3], T* d0, T* d1, T* d2, std::conditional_t<std::is_same_v<T, float>, float, int32_t> w)
{
    // The weight's type is not deduced from the argument, so an 8-bit or 16-bit mask sample widens
    // to int32_t on the way in.
    if (w == 0)
        return;
    T* out[3] = {d0, d1, d2};
    if constexpr (std::is_same_v<T, float>) {
        // All three destination samples are read before one is stored, because each target channel
        // depends on the whole colour.
        const float d[3] = {*d0, *d1, *d2};
        float t[3];
        TargetFloat<kMode>(s, d, t);
        for (int i = 0; i < 3; ++i)
            *out[i] = LerpFloat(d[i], t[i], w);
    } else {
        // Full scale for 16-bit samples is 32768, not 65535. The mask weight uses the same scale.
        constexpr int32_t kMax = sizeof(T) == 1 ? 255 : 32768;
        const int32_t si[3] = {s[0], s[1], s[2]};
        const int32_t d[3] = {*d0, *d1, *d2};
        int32_t t[3];
        const int32_t l = TargetInt<kMode>(si, d, t);
        // The clip must come before the mix and needs the luminosity that TargetInt returned: lumS
        // in Luminosity mode, lumD in the others.
        ClipToGamut(l, t[0], t[1], t[2], kMax);
        for (int i = 0; i < 3; ++i)
            *out[i] = T(sizeof(T) == 1 ? Lerp8(d[i], t[i], w) : Lerp16(d[i], t[i], w));
    }
}

template <class T>
constexpr auto kFullWeight = sizeof(T) == 1 ? 255 : 32768;
// Floats need their own value: the general form tests only the sample size and would give them
// 32768 as the weight.
template <>
constexpr auto kFullWeight<float> = 1.0f;

// One stride serves the three source planes and one the three destination planes, so the planes of
// each group must share a row layout. The mask has its own.
template <Mode kMode, class T>
void ByMask(const T* sr, const T* sg, const T* sb, T* dr, T* dg, T* db, const T* mask, int32_t rows, int32_t cols,
            int32_t ss, int32_t ds, int32_t ms)
{
    if (rows < 1 || cols < 1)
        return;
    // The strides arrive in bytes but the pointers step in samples, so a 16-bit row of 640 bytes
    // is a step of 320.
    const int64_t sst = SampleStride<T>(ss), dst = SampleStride<T>(ds), mst = SampleStride<T>(ms);
    for (int32_t r = 0; r < rows; ++r) {
        // The row offsets are 64-bit, so row times stride does not overflow on a large plane.
        const int64_t so = r * sst, dof = r * dst;
        const T* m = mask + r * mst;
        for (int32_t c = 0; c < cols; ++c) {
            const T s[3] = {sr[so + c], sg[so + c], sb[so + c]};
            Pixel<kMode, T>(s, dr + dof + c, dg + dof + c, db + dof + c, m[c]);
        }
    }
}

// The same walk as ByMask with one colour for the whole area. The constant must already be on the
// sample scale of T, as it is not checked here.
template <Mode kMode, class T>
void ByConstant(T cr, T cg, T cb, T* dr, T* dg, T* db, const T* mask, int32_t rows, int32_t cols, int32_t ds,
                int32_t ms)
{
    if (rows < 1 || cols < 1)
        return;
    const T s[3] = {cr, cg, cb};
    const int64_t dst = SampleStride<T>(ds), mst = SampleStride<T>(ms);
    for (int32_t r = 0; r < rows; ++r) {
        const int64_t dof = r * dst;
        const T* m = mask + r * mst;
        for (int32_t c = 0; c < cols; ++c)
            Pixel<kMode, T>(s, dr + dof + c, dg + dof + c, db + dof + c, m[c]);
    }
}

// Runs the same Pixel code as the masked form at full weight. That weight is never 0, so each
// pixel of the area is computed and stored.
template <Mode kMode, class T>
void PlainMode(const T* sr, const T* sg, const T* sb, T* dr, T* dg, T* db, int32_t rows, int32_t cols, int32_t ss,
               int32_t ds)
{
    if (rows < 1 || cols < 1)
        return;
    const int64_t sst = SampleStride<T>(ss), dst = SampleStride<T>(ds);
    for (int32_t r = 0; r < rows; ++r) {
        const int64_t so = r * sst, dof = r * dst;
        for (int32_t c = 0; c < cols; ++c) {
            const T s[3] = {sr[so + c], sg[so + c], sb[so + c]};
            Pixel<kMode, T>(s, dr + dof + c, dg + dof + c, db + dof + c, kFullWeight<T>);
        }
    }
}

}  // namespace

// Binds the 33 instantiations to their slots, in the order 8-bit, 16-bit, float.
void FillBlendColorModeSlots()
{
    // The descriptor type checks the call shape and the sample type but not the mode:
    // PlainMode<Mode::Color, uint8_t> would also compile next to kHue8Slot. Check the mode by eye
    // when a row changes.
    FillSlots(kBlnd, {
                         {kColorByMask8Slot, &ByMask<Mode::Color, uint8_t>},
                         {kColorByConstant8Slot, &ByConstant<Mode::Color, uint8_t>},
                         {kColor8Slot, &PlainMode<Mode::Color, uint8_t>},
                         {kHueByMask8Slot, &ByMask<Mode::Hue, uint8_t>},
                         {kHueByConstant8Slot, &ByConstant<Mode::Hue, uint8_t>},
                         {kHue8Slot, &PlainMode<Mode::Hue, uint8_t>},
                         {kLuminosityByMask8Slot, &ByMask<Mode::Luminosity, uint8_t>},
                         {kLuminosityByConstant8Slot, &ByConstant<Mode::Luminosity, uint8_t>},
                         {kLuminosity8Slot, &PlainMode<Mode::Luminosity, uint8_t>},
                         {kSaturationByMask8Slot, &ByMask<Mode::Saturation, uint8_t>},
                         {kSaturationByConstant8Slot, &ByConstant<Mode::Saturation, uint8_t>},
                         {kColorByMask16Slot, &ByMask<Mode::Color, uint16_t>},
                         {kColorByConstant16Slot, &ByConstant<Mode::Color, uint16_t>},
                         {kColor16Slot, &PlainMode<Mode::Color, uint16_t>},
                         {kHueByMask16Slot, &ByMask<Mode::Hue, uint16_t>},
                         {kHueByConstant16Slot, &ByConstant<Mode::Hue, uint16_t>},
                         {kHue16Slot, &PlainMode<Mode::Hue, uint16_t>},
                         {kLuminosityByMask16Slot, &ByMask<Mode::Luminosity, uint16_t>},
                         {kLuminosityByConstant16Slot, &ByConstant<Mode::Luminosity, uint16_t>},
                         {kLuminosity16Slot, &PlainMode<Mode::Luminosity, uint16_t>},
                         {kSaturationByMask16Slot, &ByMask<Mode::Saturation, uint16_t>},
                         {kSaturationByConstant16Slot, &ByConstant<Mode::Saturation, uint16_t>},
                         {kColorByMask32fSlot, &ByMask<Mode::Color, float>},
                         {kColorByConstant32fSlot, &ByConstant<Mode::Color, float>},
                         {kColor32fSlot, &PlainMode<Mode::Color, float>},
                         {kHueByMask32fSlot, &ByMask<Mode::Hue, float>},
                         {kHueByConstant32fSlot, &ByConstant<Mode::Hue, float>},
                         {kHue32fSlot, &PlainMode<Mode::Hue, float>},
                         {kLuminosityByMask32fSlot, &ByMask<Mode::Luminosity, float>},
                         {kLuminosityByConstant32fSlot, &ByConstant<Mode::Luminosity, float>},
                         {kLuminosity32fSlot, &PlainMode<Mode::Luminosity, float>},
                         {kSaturationByMask32fSlot, &ByMask<Mode::Saturation, float>},
                         {kSaturationByConstant32fSlot, &ByConstant<Mode::Saturation, float>},
                     });
}

}  // namespace pixelprocs::blnd
