// The conv set's hue, saturation and Lab adjustments: every hue (or Lab angle)
// moved, saturated and lightened by its own amount from caller-built tables.

#include "pixelprocs/ConvColor.h"
#include "pixelprocs/ConvShared.h"
#include "pixelprocs/Registry.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

namespace pixelprocs::conv {

namespace {

// Hue of (r, g, b) on a circle of six sixths; fraction(mid - min, max - min)
// gives the position inside a sixth.
template <class V, class Fraction>
V HueOf(V r, V g, V b, V sixth, Fraction fraction)
{
    // Sorts the three channels and measures how far the middle one lies from the nearer primary.
    // In each branch the second argument of fraction is max - min, so it is 0 just for a gray,
    // which ends in the r >= g >= b case. With sixth = 255, pure green (0, 255, 0) takes the r < g
    // branch and gives 510 - 0 = 510.
    if (g >= b) {
        if (r < b)
            return 2 * sixth + fraction(b - r, g - r);
        if (r < g)
            return 2 * sixth - fraction(r - b, g - b);
        return fraction(g - b, r - b);
    }
    if (r < g)
        return 4 * sixth - fraction(g - r, b - r);
    if (r < b)
        return 4 * sixth + fraction(r - g, b - g);
    // Here red is the maximum and blue the middle, so the hue counts back from the full circle. A
    // fraction that rounds to 0 would give 6 * sixth, which is the same hue as 0; it is folded to
    // 0 so that table lookups stay below the end of the circle.
    const V f = fraction(b - g, r - g);
    return f == V(0) ? V(0) : 6 * sixth - f;
}

// Per sixth of the circle: the channel at the maximum, the ramping channel
// and the channel at the minimum, and whether the ramp rises.
constexpr int kMaxChannel[6] = {0, 1, 1, 2, 2, 0};
constexpr int kRampChannel[6] = {1, 0, 2, 1, 0, 2};
constexpr int kMinChannel[6] = {2, 2, 0, 0, 1, 1};

// Distance of h into (rising) or before the end of (falling) its sixth k.
template <class V>
V RampPosition(V h, int k, V sixth)
{
    // Even sixths rise and odd ones fall, so the position is measured from the nearest even
    // multiple of sixth. With sixth = 4096, h = 5000 lies in sixth 1 and gives 8192 - 5000 = 3192.
    switch (k) {
        case 0: return h;
        case 1: return 2 * sixth - h;
        case 2: return h - 2 * sixth;
        case 3: return 4 * sixth - h;
        case 4: return h - 4 * sixth;
        default: return 6 * sixth - h;
    }
}

template <class V>
int SixthOfInt(V h, V sixth)
{
    // A hue of exactly 6 * sixth divides to 6 and is clamped to 5, where RampPosition gives 0: the
    // same pure red as hue 0. The clamp also keeps k inside the six-entry channel tables.
    return int(std::clamp<int64_t>(int64_t(h) / sixth, 0, 5));
}

template <class V, class RampFn>
void HueToChannels(V h, int k, V sixth, V lo, V hi, RampFn ramp, V out[3])
{
    // For each k the three tables name three different channels, so out is filled completely.
    out[kMaxChannel[k]] = hi;
    out[kMinChannel[k]] = lo;
    out[kRampChannel[k]] = ramp(RampPosition(h, k, sixth));
}

// A signed 1537-entry table read at a 16-bit hue (0..24575) with 4-bit
// interpolation; the entry after the last is never read.
int32_t LookupHueTable16(const int16_t* table, int32_t h)
{
    // 24576 is 1536 * 16, so the largest index is 1536 with k = 0. That case returns before
    // table[i + 1] is touched.
    h = std::clamp(h, 0, 24576);
    const int32_t i = h >> 4, k = h & 15, e = table[i];
    if (k == 0)
        return e;
    // Adding 8 before the shift rounds to the nearest step. Between entries 100 and 200 with k = 5
    // this is 100 + (508 >> 4) = 131.
    return e + (((table[i + 1] - e) * k + 8) >> 4);
}

// Interpolates between two hues the short way round the 24576-step circle.
template <class V>
V HueBetween(V e, V next, V k, V kSteps)
{
    // A difference is taken as a wrap past the end of the circle when it exceeds 18432, three
    // quarters of the 24576 steps; smaller ones are interpolated directly. From 24000 to 500 the
    // difference -23500 becomes 1076, and k = 8 gives 24000 + 538 = 24538.
    V diff = next - e;
    if (diff >= V(18433)) {
        // After either wrap the result can reach 24576 or more, so the callers have to fold it
        // back into the circle.
        e += V(24576);
        diff -= V(24576);
    } else if (diff < V(-18432)) {
        diff += V(24576);
    }
    // The integer form has its sixteen steps built into the shift and ignores kSteps.
    if constexpr (std::is_integral_v<V>)
        return e + ((diff * k + 8) >> 4);
    else
        return e + diff * k / kSteps;
}

int32_t LookupHueMap16(const uint16_t* table, int32_t h)
{
    h = std::clamp(h, 0, 24576);
    const int32_t i = h >> 4, k = h & 15;
    int32_t v = table[i];
    if (k != 0)
        v = HueBetween<int32_t>(table[i], table[i + 1], k, 16);
    // Table entries are 16-bit and may exceed the circle, as may the interpolated value. The
    // modulo brings both into 0..24575, so an entry of 24576 reads as hue 0.
    return ((v % 24576) + 24576) % 24576;
}

// Calls adjust(plane, x, m) for each pixel x of each row whose mask value m is not 0; without
// a mask every pixel takes full.
template <class T, class M, class Adjust>
void EachMaskedPixel(T* red, T* green, T* blue, const M* mask, std::type_identity_t<M> full, int32_t rows, int32_t cols,
                     int32_t planeRowBytes, int32_t maskRowBytes, Adjust adjust)
{
    if (rows < 1 || cols < 1)
        return;
    for (int32_t y = 0; y < rows; ++y) {
        T* plane[3] = {PlaneRow(red, y, planeRowBytes), PlaneRow(green, y, planeRowBytes),
                       PlaneRow(blue, y, planeRowBytes)};
        const M* mrow = mask ? PlaneRow(mask, y, maskRowBytes) : nullptr;
        for (int32_t x = 0; x < cols; ++x) {
            // Without a mask, full makes each pixel take the callers' direct-store path rather
            // than a blend.
            const M m = mrow ? mrow[x] : full;
            if (m != 0)
                adjust(plane, x, m);
        }
    }
}

// ---- 8-bit

void AdjustHueSaturation8(uint8_t* red, uint8_t* green, uint8_t* blue, const uint8_t* mask, const uint16_t* hueMap,
                          const int16_t* satScale, const uint8_t* inputCurve, const int16_t* lightShift, int32_t rows,
                          int32_t cols, int32_t planeRowBytes, int32_t maskRowBytes)
{
    // A gray has no hue; returning 0 avoids the division and makes grays use entry 0 of the hue
    // tables.
    auto fraction = [](int32_t num, int32_t den) {
        return den == 0 ? 0 : int32_t(Divide8(uint32_t(num), uint32_t(den)));
    };
    auto pixel = [&](uint8_t* const* plane, int32_t x, int32_t m) {
        // The curve feeds the hue calculation alone. The mask blend further down starts from the
        // untouched plane value, so a partly masked pixel also gets part of the curve's effect.
        const int32_t r = inputCurve[plane[0][x]], g = inputCurve[plane[1][x]], b = inputCurve[plane[2][x]];
        const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
        // s is twice the lightness (0..510) and d the spread between the largest and smallest
        // channel.
        int32_t s = mx + mn, d = mx - mn;
        const int32_t h = HueOf<int32_t>(r, g, b, 255, fraction);
        if (lightShift && lightShift[h] != 0) {
            // The shift is in 8192ths of d, so grays do not move. A shift of 4096 with d = 100
            // gives t = 50. For a positive t, s + d stays the same, so the maximum holds and the
            // minimum rises by t; for a negative t, s - d stays the same, so the minimum holds and
            // the maximum falls.
            const int32_t t = int16_t((lightShift[h] * d * 8 + 32768) >> 16);
            s += t;
            d = t >= 0 ? d - t : d + t;
        }
        // Saturation is in 256ths: 256 leaves d as it is.
        d = (satScale[h] * d + 127) >> 8;
        const int32_t hp = hueMap[h];
        // Limits the spread to what this lightness can hold, so that lo stays at or above 0 and lo
        // + c at or below 255. With s = 400 and d = 200, c becomes 110 and the channels run from
        // 145 to 255.
        const int32_t c = std::min(d, s <= 255 ? s : 510 - s);
        const int32_t lo = (s - c) >> 1;
        int32_t out[3];
        HueToChannels<int32_t>(
            hp, SixthOfInt<int32_t>(hp, 255), 255, lo, lo + c, [&](int32_t p) { return lo + ((p * c + 127) >> 8); },
            out);
        for (int k = 0; k < 3; ++k) {
            if (m == 255) {
                plane[k][x] = uint8_t(out[k]);
                continue;
            }
            const int32_t p = plane[k][x];
            // Divides by 255 with shifts instead of a division. For p = 100, out = 200 and m =
            // 128, t is 12928, and (12928 + 50) >> 8 = 50 gives 150. The extra -1 adjusts the
            // rounding when the value goes down.
            const int32_t t = m * (out[k] - p) - (out[k] < p ? 1 : 0) + 128;
            plane[k][x] = uint8_t(p + ((t + (t >> 8)) >> 8));
        }
    };
    EachMaskedPixel(red, green, blue, mask, 255, rows, cols, planeRowBytes, maskRowBytes, pixel);
}

// ---- 16-bit

int32_t Blend16(int32_t p, int32_t v, uint8_t m)
{
    // The mask's type picks the overload: an 8-bit mask counts in 255ths, a 16-bit one in
    // 32768ths.
    return p + int32_t((int64_t(v - p) * m + 127) / 255);
}
int32_t Blend16(int32_t p, int32_t v, uint16_t m)
{
    // The two weights add up to 32768. With p = 1000, v = 2000 and m = 8192 the result is 1250.
    return int32_t((int64_t(p) * (32768 - int32_t(m)) + int64_t(v) * m + 16384) >> 15);
}
// The argument serves just to select the mask depth; its value is not used.
constexpr int32_t FullMask(uint8_t)
{
    return 255;
}
constexpr int32_t FullMask(uint16_t)
{
    return 32768;
}

// Follows the steps of the 8-bit routine on a 0..32768 scale, with 4096 hue steps to a sixth. The
// tables have 256 entries to a sixth, so they are read with interpolation instead of directly by
// hue. M is the mask's depth, which is independent of the pixels'.
template <class M>
void AdjustHueSaturation16(uint16_t* red, uint16_t* green, uint16_t* blue, const M* mask, const uint16_t* hueMap,
                           const int16_t* satScale, const uint16_t* inputCurve, const int16_t* lightShift, int32_t rows,
                           int32_t cols, int32_t planeRowBytes, int32_t maskRowBytes)
{
    auto fraction = [](int64_t num, int64_t den) { return den == 0 ? int64_t(0) : (num * 4096 + den / 2) / den; };
    auto pixel = [&](uint16_t* const* plane, int32_t x, M m) {
        const int64_t r = Curve16At(inputCurve, plane[0][x]), g = Curve16At(inputCurve, plane[1][x]),
                      b = Curve16At(inputCurve, plane[2][x]);
        const int64_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
        int64_t s = mx + mn, d = mx - mn;
        const int32_t h = int32_t(HueOf<int64_t>(r, g, b, 4096, fraction));
        if (lightShift) {
            const int64_t w = LookupHueTable16(lightShift, h);
            if (w != 0) {
                // The division truncates towards zero, so negative shifts round differently from
                // the 8-bit routine's shift: w = -8192 with d = 100 gives -99 here and -100 there.
                const int64_t t = (w * d + 4096) / 8192;
                s += t;
                d = t >= 0 ? d - t : d + t;
            }
        }
        d = (LookupHueTable16(satScale, h) * d + 128) / 256;
        const int64_t hp = LookupHueMap16(hueMap, h);
        // Same limit as in the 8-bit routine, here keeping the channels within 0..32768.
        const int64_t c = std::min(d, s <= 32768 ? s : 65536 - s);
        const int64_t lo = (s - c) >> 1;
        int64_t out[3];
        HueToChannels<int64_t>(
            hp, SixthOfInt<int64_t>(hp, 4096), 4096, lo, lo + c, [&](int64_t p) { return lo + (p * c + 2048) / 4096; },
            out);
        for (int k = 0; k < 3; ++k) {
            if (m == FullMask(M()))
                plane[k][x] = uint16_t(out[k]);
            else
                plane[k][x] = uint16_t(Blend16(plane[k][x], int32_t(out[k]), m));
        }
    };
    EachMaskedPixel(red, green, blue, mask, FullMask(M()), rows, cols, planeRowBytes, maskRowBytes, pixel);
}

// ---- float

// A 1537-entry table read at a float hue (0..1), interpolated towards the next
// entry. The index goes through FloatToIndex, so a NaN or out-of-range hue
// still reads inside the table.
struct HuePosition {
    int32_t i;
    double frac;
};

HuePosition PositionOf(double h)
{
    const double v = h * 1536.0;
    const int32_t i = FloatToIndex(v, 1536);
    // At the last entry the fraction is forced to 0, so that neither lookup reads table[1537].
    return {i, i == 1536 ? 0.0 : FractionAbove(v, i)};
}

double LookupHueTable32f(const int16_t* table, HuePosition at)
{
    const double e = table[at.i];
    if (at.frac == 0.0)
        return e;
    return e + (double(table[at.i + 1]) - e) * at.frac;
}

double LookupHueMap32f(const uint16_t* table, HuePosition at)
{
    double v = table[at.i];
    if (at.frac != 0.0)
        v = HueBetween<double>(table[at.i], table[at.i + 1], at.frac, 1.0);
    v /= 24576.0;
    // Takes off one turn after a wrapped interpolation. Exactly 1.0 is kept; it falls in the last
    // sixth at position 0, which is the same colour as hue 0.
    return v > 1.0 ? v - 1.0 : v;
}

void AdjustHueSaturation32f(float* red, float* green, float* blue, const uint8_t* mask, const uint16_t* hueMap,
                            const int16_t* satScale, int16_t lightness, const int16_t* lightShift, int32_t rows,
                            int32_t cols, int32_t planeRowBytes, int32_t maskRowBytes)
{
    // lightness is in percent and takes the place of the integer routines' input curve.
    const float l = float(lightness) * 0.01f;
    // The test den > 0.0 is false for a NaN as well as for a gray, so both get hue 0. Dividing by
    // 6 puts the result on a circle of length 1.
    auto fraction = [](double num, double den) { return den > 0.0 ? num / den / 6.0 : 0.0; };
    auto pixel = [&](float* const* plane, int32_t x, int32_t m) {
        const double r = ShiftLightness32f(plane[0][x], l), g = ShiftLightness32f(plane[1][x], l),
                     b = ShiftLightness32f(plane[2][x], l);
        const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
        double s = mx + mn, d = mx - mn;
        const HuePosition at = PositionOf(HueOf<double>(r, g, b, 1.0 / 6.0, fraction));
        if (lightShift) {
            const double w = LookupHueTable32f(lightShift, at);
            if (w != 0.0) {
                const double t = d * (w / 8192.0);
                s += t;
                d = t >= 0.0 ? d - t : d + t;
            }
        }
        d = d * LookupHueTable32f(satScale, at) / 256.0;
        const double hp = LookupHueMap32f(hueMap, at);
        // The spread is not limited by the lightness as in the integer routines, so channels may
        // leave 0..1: s = 1.6 with d = 0.8 gives 0.4 to 1.2.
        const double lo = (s - d) / 2.0;
        double out[3];
        HueToChannels<double>(
            hp, FloatToIndex(hp * 6.0, 5), 1.0 / 6.0, lo, lo + d, [&](double p) { return lo + 6.0 * p * d; }, out);
        for (int k = 0; k < 3; ++k) {
            const double p = plane[k][x];
            plane[k][x] = m == 255 ? float(out[k]) : float(p + (out[k] - p) * m / 255.0);
        }
    };
    EachMaskedPixel(red, green, blue, mask, 255, rows, cols, planeRowBytes, maskRowBytes, pixel);
}

// ---- Lab

// The angle code of (a, b) around the neutral point: a quadrant base plus an
// angle inside it. den comes back as the chroma (the larger of |a| and |b|).
template <int32_t kQuarter>
int32_t LabAngle(int32_t a, int32_t b, int32_t& den)
{
    int32_t base, num;
    // Needs a or b to be non-zero, since den is the divisor; AdjustEachLabPixel keeps neutral
    // pixels away. Ties between |a| and |b| go to the b axis.
    if (std::abs(b) >= std::abs(a)) {
        base = 0;
        if (b <= 0) {
            a = -a;
            b = -b;
            base = 2 * kQuarter;
        }
        num = a;
        den = b;
    } else if (a > 0) {
        base = 3 * kQuarter;
        num = -b;
        den = a;
    } else {
        base = kQuarter;
        num = b;
        den = -a;
    }
    const int32_t half = kQuarter / 2;
    // A colour on its quadrant's axis gets position half; the offset across the axis moves it to
    // either side. With kQuarter = 256, a = 50 and b = 100 give 128 - 64 = 64.
    return base + half - int32_t((int64_t(num) * half + den / 2) / den);
}

// The new (a, b) offsets for a quadrant, a position in it and a chroma.
void LabFromAngle(int32_t quadrant, int32_t t, int32_t den, int32_t& a, int32_t& b)
{
    // Undoes LabAngle: den goes back on the quadrant's axis (+b, -a, -b, +a in order) and t across
    // it, with the matching sign.
    switch (quadrant) {
        case 0:
            a = t;
            b = den;
            break;
        case 1:
            a = -den;
            b = t;
            break;
        case 2:
            a = -t;
            b = -den;
            break;
        default:
            a = den;
            b = -t;
            break;
    }
}

// For each pixel: l, its lightness after curve, and a, b about kCentre. A neutral pixel
// (a = b = 0) takes the new lightness alone; for any other, hue(l, a, b, quadrant, t, den) may
// change l and gives the new hue's quadrant, position t in it and chroma den.
template <class T, int32_t kCentre, class Curve, class Hue>
void AdjustEachLabPixel(T* lightness, T* aPlane, T* bPlane, int32_t rows, int32_t cols, int32_t rowBytes, Curve curve,
                        Hue hue)
{
    if (rows < 1 || cols < 1)
        return;
    for (int32_t y = 0; y < rows; ++y) {
        T *lrow = PlaneRow(lightness, y, rowBytes), *arow = PlaneRow(aPlane, y, rowBytes),
          *brow = PlaneRow(bPlane, y, rowBytes);
        for (int32_t x = 0; x < cols; ++x) {
            // The type that curve returns, 32-bit for 8-bit pixels and 64-bit for 16-bit ones,
            // must match the reference that hue takes for l.
            auto l = curve(lrow[x]);
            const int32_t a = int32_t(arow[x]) - kCentre, b = int32_t(brow[x]) - kCentre;
            if (a == 0 && b == 0) {
                lrow[x] = T(l);
                continue;
            }
            int32_t quadrant, t, den, na, nb;
            hue(l, a, b, quadrant, t, den);
            LabFromAngle(quadrant, t, den, na, nb);
            lrow[x] = T(l);
            arow[x] = T(na + kCentre);
            brow[x] = T(nb + kCentre);
        }
    }
}

void AdjustLabHue8(uint8_t* lightness, uint8_t* aPlane, uint8_t* bPlane, const uint16_t* angleMap,
                   const int16_t* chromaScale, const uint8_t* lightnessCurve, const int16_t* lightnessByAngle,
                   int32_t rows, int32_t cols, int32_t rowBytes)
{
    auto curve = [&](uint8_t v) { return int32_t(lightnessCurve[v]); };
    auto hue = [&](int32_t& l, int32_t a, int32_t b, int32_t& quadrant, int32_t& t, int32_t& den) {
        const int32_t k = LabAngle<256>(a, b, den);
        if (lightnessByAngle) {
            const int32_t w = lightnessByAngle[k];
            // A negative w scales the lightness towards 0 and a positive one moves it towards 255;
            // 0 leaves it unchanged. For l = 100, w = 51 gives 80 + 51 = 131 and w = -51 gives 80.
            l = w < 1 ? ((w + 255) * l + 127) / 255 : ((255 - w) * l + 127) / 255 + w;
        }
        if (chromaScale)
            den = std::clamp((chromaScale[k] * den + 127) >> 8, 0, 128);
        const int32_t v = angleMap[k], pos = v & 255;
        quadrant = (v >> 8) & 3;
        // In these quadrants den itself is stored as a positive offset, and 128 + 128 would wrap
        // to 0 in a byte. This applies without a chroma table too, as a = -128 already has chroma
        // 128.
        if ((quadrant == 0 || quadrant == 3) && den == 128)
            den = 127;
        // Runs from den at position 0 through 0 at 128 towards -den. Position 64 with den = 100
        // gives 50, the inverse of LabAngle's example.
        t = ((128 - pos) * den + 64) / 128;
    };
    AdjustEachLabPixel<uint8_t, 128>(lightness, aPlane, bPlane, rows, cols, rowBytes, curve, hue);
}

void AdjustLabHue16(uint16_t* lightness, uint16_t* aPlane, uint16_t* bPlane, const uint16_t* angleMap,
                    const int16_t* chromaScale, const uint16_t* lightnessCurve, const int16_t* lightnessByAngle,
                    int32_t rows, int32_t cols, int32_t rowBytes)
{
    auto curve = [&](uint16_t v) { return int64_t(Curve16At(lightnessCurve, v)); };
    auto hue = [&](int64_t& l, int32_t a, int32_t b, int32_t& quadrant, int32_t& t, int32_t& den) {
        // Four quarters of 6144 make 24576 codes, the same circle as the 16-bit hues, so the hue
        // table lookups serve for angles too.
        const int32_t k = LabAngle<6144>(a, b, den);
        if (lightnessByAngle) {
            const int64_t w = LookupHueTable16(lightnessByAngle, k);
            // The same rule as in the 8-bit routine with 8192 as the full amount: w = 2048 moves l
            // = 16384 a quarter of the way to 32768, giving 8192 + 12288 = 20480.
            l = w < 1 ? ((w + 8192) * l + 4096) / 8192 : (w * 32768 + 4096) / 8192 + ((8192 - w) * l + 4096) / 8192;
        }
        // A chroma of 16384 added to the centre gives 32768, which fits the 16-bit plane, so no
        // quadrant needs a lower limit.
        if (chromaScale)
            den = int32_t(std::clamp<int64_t>((int64_t(LookupHueTable16(chromaScale, k)) * den + 128) >> 8, 0, 16384));
        const int32_t v = LookupHueMap16(angleMap, k), pos = v % 6144;
        quadrant = v / 6144;
        t = int32_t((int64_t(3072 - pos) * den + 1536) / 3072);
    };
    AdjustEachLabPixel<uint16_t, 16384>(lightness, aPlane, bPlane, rows, cols, rowBytes, curve, hue);
}

}  // namespace

void FillConvHueAdjustSlots()
{
    // The 16-bit hue routine is entered twice, once for each mask depth.
    FillSlots(kConv, {
                         {kAdjustHueSaturation8Slot, &AdjustHueSaturation8},
                         {kAdjustHueSaturation16Masked8Slot, &AdjustHueSaturation16<uint8_t>},
                         {kAdjustHueSaturation16Slot, &AdjustHueSaturation16<uint16_t>},
                         {kAdjustHueSaturation32fSlot, &AdjustHueSaturation32f},
                         {kAdjustLabHue8Slot, &AdjustLabHue8},
                         {kAdjustLabHue16Slot, &AdjustLabHue16},
                     });
}

}  // namespace pixelprocs::conv
