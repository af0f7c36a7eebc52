// Selection by lookup tables and by colour ranges: a pixel's selection is the
// smallest of its table weights, or its membership in a fuzzy colour range.

#include "pixelprocs/Sele.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/SeleSamples.h"

#include <algorithm>
#include <cstdlib>

namespace pixelprocs::sele {

namespace {

// ---- tables

template <class T, class Weight>
void ForPixels(uint8_t* dst, int32_t rows, int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes, Weight weight)
{
    // The callback gets a byte offset rather than a sample pointer, so it can address several
    // planes that share srcRowBytes. The destination is 8-bit even for 16-bit sources, which is
    // why dstRowBytes is used without rounding.
    for (int32_t y = 0; y < rows; ++y) {
        // The row index is widened before the multiplication, because rows times stride can pass
        // the 32-bit range on a large image.
        const int64_t o = int64_t(y) * SampleRowBytes<T>(srcRowBytes);
        uint8_t* d = dst + int64_t(y) * dstRowBytes;
        for (int32_t x = 0; x < cols; ++x)
            d[x] = weight(o, x, d[x]);
    }
}

// t holds six 256-entry tables back to back: three for the channels, then three for their
// differences. A difference runs from -255 to 255; adding 256 and halving brings it to 0..255,
// with equal channels at 128. For c0 = 200 and c1 = 50 the index is (150 + 256) >> 1 = 203. The
// smallest weight wins, so one zero entry deselects the pixel.
uint8_t ColorWeight(const uint8_t* t, int c0, int c1, int c2)
{
    return std::min({t[c0], t[256 + c1], t[512 + c2], t[768 + ((c0 - c1 + 256) >> 1)], t[1024 + ((c1 - c2 + 256) >> 1)],
                     t[1280 + ((c2 - c0 + 256) >> 1)]});
}

// Keeps the layout of ColorWeight but skips the 256 entries at 512, and indexes the table at 1024
// by the channel mean instead of a difference. Two channels at 255 give 510 >> 1 = 255, so the
// index stays inside its table.
uint8_t TwoChannelWeight(const uint8_t* t, int c0, int c1)
{
    return std::min({t[c0], t[256 + c1], t[768 + ((c0 - c1 + 256) >> 1)], t[1024 + ((c0 + c1) >> 1)]});
}

// Reduces a sample to 0..255 through the SampleBin overload for T, which lets 8-bit and 16-bit
// planes use the same 256-entry tables.
template <class T>
int Bin(const T* plane, int64_t o, int32_t x)
{
    return SampleBin(At(plane, o)[x]);
}

// Multiplies at full sample depth and bins afterwards; binning first would drop the low bits of
// 16-bit samples before the product.
template <class T>
int PremulBin(const T* plane, const T* a, int64_t o, int32_t x)
{
    return SampleBin(Premultiply(At(plane, o)[x], At(a, o)[x]));
}

// The a plane is addressed with the same byte offset as the colour planes, so all four need the
// same row stride.
template <class T>
void SelectByTablesColorPremul(const T* c0, const T* c1, const T* c2, const T* a, uint8_t* dst, int32_t rows,
                               int32_t cols, int32_t srb, int32_t drb, const uint8_t* t)
{
    ForPixels<T>(dst, rows, cols, srb, drb, [&](int64_t o, int32_t x, uint8_t) {
        return ColorWeight(t, PremulBin(c0, a, o, x), PremulBin(c1, a, o, x), PremulBin(c2, a, o, x));
    });
}

template <class T>
void SelectByTablesColor(const T* c0, const T* c1, const T* c2, uint8_t* dst, int32_t rows, int32_t cols, int32_t srb,
                         int32_t drb, const uint8_t* t)
{
    ForPixels<T>(dst, rows, cols, srb, drb, [&](int64_t o, int32_t x, uint8_t) {
        return ColorWeight(t, Bin(c0, o, x), Bin(c1, o, x), Bin(c2, o, x));
    });
}

template <class T>
void SelectByTablesTwoChannelPremul(const T* c0, const T* c1, const T* a, uint8_t* dst, int32_t rows, int32_t cols,
                                    int32_t srb, int32_t drb, const uint8_t* t)
{
    ForPixels<T>(dst, rows, cols, srb, drb, [&](int64_t o, int32_t x, uint8_t) {
        return TwoChannelWeight(t, PremulBin(c0, a, o, x), PremulBin(c1, a, o, x));
    });
}

template <class T>
void SelectByTablesTwoChannel(const T* c0, const T* c1, uint8_t* dst, int32_t rows, int32_t cols, int32_t srb,
                              int32_t drb, const uint8_t* t)
{
    ForPixels<T>(dst, rows, cols, srb, drb,
                 [&](int64_t o, int32_t x, uint8_t) { return TwoChannelWeight(t, Bin(c0, o, x), Bin(c1, o, x)); });
}

// One 256-entry table is enough here, since a single channel has no differences to weigh.
template <class T>
void SelectByTableGrayPremul(const T* c0, const T* a, uint8_t* dst, int32_t rows, int32_t cols, int32_t srb,
                             int32_t drb, const uint8_t* t)
{
    ForPixels<T>(dst, rows, cols, srb, drb, [&](int64_t o, int32_t x, uint8_t) { return t[PremulBin(c0, a, o, x)]; });
}

template <class T>
void SelectByTableGray(const T* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srb, int32_t drb,
                       const uint8_t* t)
{
    ForPixels<T>(dst, rows, cols, srb, drb, [&](int64_t o, int32_t x, uint8_t) { return t[Bin(src, o, x)]; });
}

// Takes the minimum with the value already in dst, so the destination must hold a selection
// beforehand and can only go down. The other table routines here overwrite it.
template <class T>
void IntersectByTableGray(const T* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srb, int32_t drb,
                          const uint8_t* t)
{
    ForPixels<T>(dst, rows, cols, srb, drb,
                 [&](int64_t o, int32_t x, uint8_t d) { return std::min(t[Bin(src, o, x)], d); });
}

// The three tables are separate 256-entry arrays indexed by the raw samples; channel differences
// play no part.
void SelectByTablesThree8(const uint8_t* c0, const uint8_t* c1, const uint8_t* c2, uint8_t* dst, const uint8_t* t0,
                          const uint8_t* t1, const uint8_t* t2, int32_t rows, int32_t cols, int32_t srb, int32_t drb)
{
    ForPixels<uint8_t>(dst, rows, cols, srb, drb, [&](int64_t o, int32_t x, uint8_t) {
        return std::min({t0[At(c0, o)[x]], t1[At(c1, o)[x]], t2[At(c2, o)[x]]});
    });
}

// A 4097-entry table read at s / 8, interpolated by the low three bits.
// Samples above full scale read the last entry.
int32_t Interpolate4097(const uint16_t* t, uint16_t sample)
{
    // Capping at 32768 holds the index at 4096 or below, the last of the 4097 entries.
    const uint32_t s = std::min<uint32_t>(sample, 32768);
    const uint32_t i = s >> 3;
    // This early return also protects the table end: full scale has low bits of zero, so t[i + 1]
    // is read just for i up to 4095.
    if ((s & 7) == 0)
        return t[i];
    // Adding 4 before the shift rounds to nearest. Between entries 100 and 200 with low bits 3 the
    // step is (300 + 4) >> 3 = 38, giving 138. The entries are made signed first, because a
    // falling table yields a negative step.
    return t[i] + (((int32_t(t[i + 1]) - int32_t(t[i])) * int32_t(s & 7) + 4) >> 3);
}

// The destination holds 16-bit samples here, unlike in ForPixels, so its stride is rounded to
// whole samples as well.
void SelectByTablesThree16(const uint16_t* c0, const uint16_t* c1, const uint16_t* c2, uint16_t* dst,
                           const uint16_t* t0, const uint16_t* t1, const uint16_t* t2, int32_t rows, int32_t cols,
                           int32_t srb, int32_t drb)
{
    for (int32_t y = 0; y < rows; ++y) {
        const int64_t o = int64_t(y) * SampleRowBytes<uint16_t>(srb);
        uint16_t* d = At(dst, int64_t(y) * SampleRowBytes<uint16_t>(drb));
        for (int32_t x = 0; x < cols; ++x)
            d[x] = uint16_t(std::min({Interpolate4097(t0, At(c0, o)[x]), Interpolate4097(t1, At(c1, o)[x]),
                                      Interpolate4097(t2, At(c2, o)[x])}));
    }
}

// ---- colour ranges

using Range = int32_t[5];

// Same scale as FullScale, but typed int32_t so that it mixes with signed range points, which may
// be negative or above full scale.
template <class T>
constexpr int32_t Full()
{
    return std::is_same_v<T, uint8_t> ? 255 : 32768;
}

// Builds five ascending points: outer low, inner low, centre, inner high, outer high. Centre 100
// with t = 20 and z = 10 gives 70, 80, 100, 120, 130. The points are not clamped to the sample
// scale, so a centre near zero gets negative low points and sample 0 can still match.
void MakeRange(Range& r, int32_t centre, int32_t t, int32_t z)
{
    r[2] = centre;
    r[1] = centre - t;
    r[3] = centre + t;
    // Within excludes the outer points, so a margin of at least 1 is needed to keep the inner
    // points selected when z is 0. On integers that gives a hard edge.
    const int32_t f = z > 0 ? z : 1;
    r[0] = r[1] - f;
    r[4] = r[3] + f;
}

// This range has no lower ramp: its full-weight part starts at 0 and reaches up to twice a, capped
// at full scale, plus t. For 8-bit a = 60, t = 10 and z = 5 the upper points are 120, 130, 135.
// Since Within is strict, a fourth sample of 0 is rejected.
template <class T>
void MakeFourthRange(Range& r, int32_t a, int32_t t, int32_t z)
{
    r[0] = r[1] = 0;
    r[2] = std::min(2 * a, Full<T>());
    r[3] = r[2] + t;
    r[4] = r[3] + z;
}

// Component k of a colour: the channels, then their differences.
int32_t Component(const int32_t* c, int k)
{
    switch (k) {
        case 0:
        case 1:
        case 2: return c[k];
        case 3: return c[0] - c[1];
        case 4: return c[1] - c[2];
        // Differences run cyclically, 0-1, 1-2, 2-0. BuildRange and ColorRangeWeight both come
        // through here, so a range and the value tested against it use the same sign.
        default: return c[2] - c[0];
    }
}

// Pulls in one side of one range so that colour b lands on its outer point, where the weight is
// zero. The component in which a and b differ most is chosen; on a tie the lower index stays.
void ExtendColorRange(ColorRange& out, const int32_t* a, const int32_t* b, int32_t t, int32_t z, int components)
{
    int k = -1;
    int32_t m = 0;
    for (int i = 0; i < components; ++i) {
        const int32_t d = std::abs(Component(b, i) - Component(a, i));
        if (d > m) {
            m = d;
            k = i;
        }
    }
    // Equal colours leave k at -1. Past this test m is above 0 and below t + z, so the division
    // that follows has a nonzero divisor.
    if (k < 0 || m >= t + z)
        return;
    // The side facing b keeps its ratio of tolerance to fuzziness over the shorter distance m.
    // With a = 100, b = 120, t = 20 and z = 20, m is 20 and r is 10, so the upper points move from
    // 120 and 140 to 110 and 120.
    const int32_t r = RoundToInt32Clamped(double(m) / double(t + z) * t);
    const int32_t av = Component(a, k), bv = Component(b, k);
    if (bv > av) {
        out.range[k][3] = av + r;
        out.range[k][4] = bv;
    } else if (bv < av) {
        out.range[k][1] = av - r;
        out.range[k][0] = bv;
    }
}

// Maps 0..255 onto 0..32768 with rounding: 255 becomes 65536 >> 1 = 32768 and 128 becomes 32897 >>
// 1 = 16448.
int32_t To16(int32_t x)
{
    return (x * 257 + 1) >> 1;
}

// `channels` 1 (gray) or 3; `differences` builds ranges 3..5 as well.
template <class T>
void BuildRange(const int32_t* colour, int32_t fourth, int32_t tolerance, int32_t fuzziness, const int32_t* second,
                int32_t flag, ColorRange* out, int channels, bool differences)
{
    int32_t t = std::clamp(tolerance, 0, 255), z = std::clamp(fuzziness, 0, 255);
    // Gray callers pass one-element arrays, so elements 1 and 2 are read just for more than one
    // channel.
    int32_t c[3] = {colour[0], channels > 1 ? colour[1] : 0, channels > 1 ? colour[2] : 0};
    int32_t s[3] = {second[0], channels > 1 ? second[1] : 0, channels > 1 ? second[2] : 0};
    // Scaling comes before the ranges are built, so the differences are taken between 16-bit
    // values, as ColorRangeWeight takes them from the planes.
    if constexpr (!std::is_same_v<T, uint8_t>) {
        t = std::clamp(To16(t), 0, 32768);
        z = std::clamp(To16(z), 0, 32768);
        fourth = To16(fourth);
        for (int i = 0; i < 3; ++i) {
            c[i] = To16(c[i]);
            s[i] = To16(s[i]);
        }
    }
    *out = ColorRange{};
    for (int i = 0; i < channels; ++i)
        MakeRange(out->range[i], c[i], t, z);
    // Range 6 is filled for gray as well, because ColorRangeWeight tests it whatever the channel
    // count.
    MakeFourthRange<T>(out->range[6], fourth, t, z);
    if (differences)
        for (int i = 3; i < 6; ++i)
            MakeRange(out->range[i], Component(c, i), t, z);
    // Has to follow the MakeRange calls, since it overwrites points they set. The component count
    // is limited to ranges that were built.
    if (flag > 0)
        ExtendColorRange(*out, c, s, t, z, channels == 1 ? 1 : differences ? 6 : 3);
}

// Pairs with ApplyColorRange, which tests the same six component ranges. second is read even when
// flag is 0, so it must point to three readable bytes.
template <class T>
void InitColorRange(const uint8_t* colour, uint8_t fourth, int32_t t, int32_t z, const uint8_t* second, int32_t flag,
                    ColorRange* out)
{
    const int32_t c[3] = {colour[0], colour[1], colour[2]}, s[3] = {second[0], second[1], second[2]};
    BuildRange<T>(c, fourth, t, z, s, flag, out, 3, true);
}

// Pairs with ApplyColorRangePlain: the difference ranges are not built, so a routine that tests
// them must not use this result.
template <class T>
void InitColorRangePlain(const uint8_t* colour, uint8_t fourth, int32_t t, int32_t z, const uint8_t* second,
                         int32_t flag, ColorRange* out)
{
    const int32_t c[3] = {colour[0], colour[1], colour[2]}, s[3] = {second[0], second[1], second[2]};
    BuildRange<T>(c, fourth, t, z, s, flag, out, 3, false);
}

// Both colours need four bytes here, the last being the multiplier for the other three. The
// product is formed at 8 bits for both sample types, and BuildRange scales it up for 16-bit
// planes.
template <class T>
void InitColorRangePremul(const uint8_t* colour, uint8_t fourth, int32_t t, int32_t z, const uint8_t* second,
                          int32_t flag, ColorRange* out)
{
    int32_t c[3], s[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = int32_t(Mul8(colour[i], colour[3]));
        s[i] = int32_t(Mul8(second[i], second[3]));
    }
    BuildRange<T>(c, fourth, t, z, s, flag, out, 3, true);
}

template <class T>
void InitGrayRange(const uint8_t* value, uint8_t fourth, int32_t t, int32_t z, const uint8_t* second, int32_t flag,
                   ColorRange* out)
{
    const int32_t c[1] = {value[0]}, s[1] = {second[0]};
    BuildRange<T>(c, fourth, t, z, s, flag, out, 1, false);
}

// Lowers w to the ramp value of x in its range's fuzzy margins.
template <class T>
void ApplyRangeRamp(int32_t x, const Range& r, int32_t& w)
{
    // Between the inner points, both included, the weight is left as it is.
    if (w == 0 || (x >= r[1] && x <= r[3]))
        return;
    int64_t d, s;
    if (x < r[1]) {
        d = int64_t(x) - r[0];
        s = int64_t(r[1]) - r[0];
    } else {
        d = int64_t(r[4]) - x;
        s = int64_t(r[4]) - r[3];
    }
    const int64_t full = Full<T>();
    // Compares the ramp value d * full / s with w without dividing. Going on means d * full < w *
    // s, and as w is at most full, a smaller weight results.
    if (d * full >= w * s)
        return;
    // d is below s here; margins wider than 255 are divided directly.
    if (d <= 0)
        w = 0;
    else if (s <= d)
        w = int32_t(full);
    else
        w = int32_t((d * full + s / 2) / s);
}

// Both ends are excluded because the ramp is zero there.
bool Within(int32_t x, const Range& r)
{
    return x > r[0] && x < r[4];
}

template <class T>
int32_t ColorRangeWeight(const int32_t* c, int channels, int32_t fourth, const ColorRange& range, bool differences)
{
    // All membership tests run before the first ramp, so a pixel outside one range returns without
    // a division.
    for (int i = 0; i < channels; ++i)
        if (!Within(c[i], range.range[i]))
            return 0;
    if (!Within(fourth, range.range[6]))
        return 0;
    if (differences)
        for (int i = 3; i < 6; ++i)
            if (!Within(Component(c, i), range.range[i]))
                return 0;
    // Starting at full scale and letting each ramp lower w yields the minimum over the components,
    // not their product. For 8-bit inner and outer points 120 and 130, a value of 127 gives (3 *
    // 255 + 5) / 10 = 77.
    int32_t w = Full<T>();
    for (int i = 0; i < channels; ++i)
        ApplyRangeRamp<T>(c[i], range.range[i], w);
    ApplyRangeRamp<T>(fourth, range.range[6], w);
    if (differences)
        for (int i = 3; i < 6; ++i)
            ApplyRangeRamp<T>(Component(c, i), range.range[i], w);
    return w;
}

// channels and differences must match the ones the range was built with. When premultiplied is
// set, planes needs a fourth entry that holds the multiplier.
template <class T>
void ApplyRange(const T* const* planes, const T* fourthPlane, T* dst, int32_t rows, int32_t cols, int32_t srb,
                int32_t drb, const ColorRange* range, int channels, bool differences, bool premultiplied)
{
    for (int32_t y = 0; y < rows; ++y) {
        const int64_t o = int64_t(y) * SampleRowBytes<T>(srb);
        T* d = At(dst, int64_t(y) * SampleRowBytes<T>(drb));
        for (int32_t x = 0; x < cols; ++x) {
            int32_t c[3] = {0, 0, 0};
            for (int i = 0; i < channels; ++i) {
                const T v = At(planes[i], o)[x];
                c[i] = premultiplied ? int32_t(Premultiply(v, At(planes[3], o)[x])) : int32_t(v);
            }
            // Without a fourth plane each pixel counts as full scale, but it is still tested
            // against range 6. A range with an upper outer point of 135 would then reject all
            // 8-bit pixels.
            const int32_t fourth = fourthPlane ? int32_t(At(fourthPlane, o)[x]) : Full<T>();
            d[x] = T(ColorRangeWeight<T>(c, channels, fourth, *range, differences));
        }
    }
}

template <class T>
void ApplyColorRange(const T* const* planes, const T* fourth, T* dst, int32_t rows, int32_t cols, int32_t srb,
                     int32_t drb, const ColorRange* range)
{
    ApplyRange(planes, fourth, dst, rows, cols, srb, drb, range, 3, true, false);
}

template <class T>
void ApplyColorRangePlain(const T* const* planes, const T* fourth, T* dst, int32_t rows, int32_t cols, int32_t srb,
                          int32_t drb, const ColorRange* range)
{
    ApplyRange(planes, fourth, dst, rows, cols, srb, drb, range, 3, false, false);
}

template <class T>
void ApplyColorRangePremul(const T* const* planes, const T* fourth, T* dst, int32_t rows, int32_t cols, int32_t srb,
                           int32_t drb, const ColorRange* range)
{
    ApplyRange(planes, fourth, dst, rows, cols, srb, drb, range, 3, true, true);
}

// Reads planes[0] alone, and the fourth plane if there is one.
template <class T>
void ApplyGrayRange(const T* const* planes, const T* fourth, T* dst, int32_t rows, int32_t cols, int32_t srb,
                    int32_t drb, const ColorRange* range)
{
    ApplyRange(planes, fourth, dst, rows, cols, srb, drb, range, 1, false, false);
}

}  // namespace

void FillSeleRangeSlots()
{
    // The 16-bit table routines that go through ForPixels still write 8-bit selections;
    // SelectByTablesThree16 and the 16-bit range routines write 16-bit ones. Callers have to size
    // the destination by slot.
    FillSlots(kSele, {
                         {kSelectByTablesColorPremul8Slot, &SelectByTablesColorPremul<uint8_t>},
                         {kSelectByTablesColor8Slot, &SelectByTablesColor<uint8_t>},
                         {kSelectByTablesTwoChannelPremul8Slot, &SelectByTablesTwoChannelPremul<uint8_t>},
                         {kSelectByTablesTwoChannel8Slot, &SelectByTablesTwoChannel<uint8_t>},
                         {kSelectByTableGrayPremul8Slot, &SelectByTableGrayPremul<uint8_t>},
                         {kSelectByTableGray8Slot, &SelectByTableGray<uint8_t>},
                         {kIntersectByTableGray8Slot, &IntersectByTableGray<uint8_t>},
                         {kSelectByTablesThree8Slot, &SelectByTablesThree8},
                         {kSelectByTablesColorPremul16Slot, &SelectByTablesColorPremul<uint16_t>},
                         {kSelectByTablesColor16Slot, &SelectByTablesColor<uint16_t>},
                         {kSelectByTablesTwoChannelPremul16Slot, &SelectByTablesTwoChannelPremul<uint16_t>},
                         {kSelectByTablesTwoChannel16Slot, &SelectByTablesTwoChannel<uint16_t>},
                         {kSelectByTableGrayPremul16Slot, &SelectByTableGrayPremul<uint16_t>},
                         {kSelectByTableGray16Slot, &SelectByTableGray<uint16_t>},
                         {kIntersectByTableGray16Slot, &IntersectByTableGray<uint16_t>},
                         {kSelectByTablesThree16Slot, &SelectByTablesThree16},
                         {kInitColorRange8Slot, &InitColorRange<uint8_t>},
                         {kApplyColorRange8Slot, &ApplyColorRange<uint8_t>},
                         {kInitColorRangePlain8Slot, &InitColorRangePlain<uint8_t>},
                         {kApplyColorRangePlain8Slot, &ApplyColorRangePlain<uint8_t>},
                         {kInitColorRangePremul8Slot, &InitColorRangePremul<uint8_t>},
                         {kApplyColorRangePremul8Slot, &ApplyColorRangePremul<uint8_t>},
                         {kInitGrayRange8Slot, &InitGrayRange<uint8_t>},
                         {kApplyGrayRange8Slot, &ApplyGrayRange<uint8_t>},
                         {kInitColorRange16Slot, &InitColorRange<uint16_t>},
                         {kApplyColorRange16Slot, &ApplyColorRange<uint16_t>},
                         {kInitColorRangePlain16Slot, &InitColorRangePlain<uint16_t>},
                         {kApplyColorRangePlain16Slot, &ApplyColorRangePlain<uint16_t>},
                         {kInitColorRangePremul16Slot, &InitColorRangePremul<uint16_t>},
                         {kApplyColorRangePremul16Slot, &ApplyColorRangePremul<uint16_t>},
                         {kInitGrayRange16Slot, &InitGrayRange<uint16_t>},
                         {kApplyGrayRange16Slot, &ApplyGrayRange<uint16_t>},
                     });
}

}  // namespace pixelprocs::sele
