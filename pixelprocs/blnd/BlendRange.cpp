// blnd family: blending ranges. The weight is 0 below the band, rises over the
// soft lower edge, is full inside and falls over the soft upper edge; when the
// edges cross, either edge lets a value through.

#include "pixelprocs/blnd/BlendRange.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"
#include "pixelprocs/blnd/BlendShared.h"

#include <algorithm>
#include <type_traits>

namespace pixelprocs::blnd {

namespace {

// ---- the weights

struct Band16 {
    // The four edges on the scale where 32768 is full: a to b is the soft lower edge, c to d the
    // soft upper one. Sorting happens within each pair only, so a <= b and c <= d hold, but d may
    // be below a.
    int64_t a, b, c, d;
    explicit Band16(const int16_t* l)
    {
        const int64_t l0 = MaskTo16(l[0]), l1 = MaskTo16(l[1]), l2 = MaskTo16(l[2]), l3 = MaskTo16(l[3]);
        a = std::min(l0, l1);
        b = std::max(l0, l1);
        c = std::min(l2, l3);
        d = std::max(l2, l3);
    }
    int64_t Weight(int64_t v) const
    {
        // Widening by one step on each side keeps b - lo and hi - c at 1 or more, so a hard edge
        // (a == b) never divides by zero. It also gives the outermost level some weight: with a =
        // 100 and b = 103, lo is 99, so v = 100 yields 32768 / 4 = 8192 and v = 101 yields 16384.
        const int64_t lo = a - 1, hi = d + 1;
        const int64_t rise = v <= lo ? 0 : v >= b ? 32768 : ((v - lo) * 32768) / (b - lo);
        const int64_t fall = v <= c ? 32768 : v >= hi ? 0 : ((hi - v) * 32768) / (hi - c);
        // Ordinary bands need both edges to let v through, hence the minimum. With crossed edges,
        // say a = b = 200 and c = d = 100, the maximum passes 50 and 250 in full and blocks 150,
        // so the band becomes a gap.
        return d >= a ? std::min(rise, fall) : std::max(rise, fall);
    }
};

struct BandFloat {
    float a, b, c, d, lo, hi;
    explicit BandFloat(const int16_t* l)
    {
        // Only the low byte of a level counts, so it lies in 0 to 255 before it is scaled to 0 to
        // 1.
        auto level = [](int16_t x) { return float(uint8_t(x)) * kInv255f; };
        const float l0 = level(l[0]), l1 = level(l[1]), l2 = level(l[2]), l3 = level(l[3]);
        a = std::min(l0, l1);
        b = std::max(l0, l1);
        c = std::min(l2, l3);
        d = std::max(l2, l3);
        // A margin of 1 / 32768 does here what the single step does in Band16: the divisors in
        // Weight stay above zero when a pair is equal.
        lo = a - 1.0f / 32768.0f;
        hi = d + 1.0f / 32768.0f;
    }
    float Weight(float v) const
    {
        const float rise = v <= lo ? 0.0f : v >= b ? 1.0f : (v - lo) / (b - lo);
        const float fall = v <= c ? 1.0f : v >= hi ? 0.0f : (hi - v) / (hi - c);
        return d >= a ? std::min(rise, fall) : std::max(rise, fall);
    }
};

// ---- the value of a sample: one channel, the luminosity, or the luminosity
// scaled by the alpha

struct Depth8 {
    using T = uint8_t;
    using Range = const uint8_t*;
    static bool Zero(T x) { return x == 0; }
    static int32_t Lum3(T r, T g, T b) { return Lum(r, g, b); }
    static int32_t ByAlpha(T a, int32_t l) { return int32_t(Mul8(a, uint32_t(l))); }
    // Holds the caller's table by pointer, so the table must stay alive for the whole walk. A
    // weight of 255 is full, and the cast to uint8_t keeps the index within the 256 entries.
    struct Weigher {
        const uint8_t* table;
        explicit Weigher(const uint8_t* t) : table(t) {}
        T Scale(int32_t v, T d) const { return T(Mul8(table[uint8_t(v)], d)); }
        // Takes away the mask's share of what Scale would remove: for a table weight of 0, d = 200
        // loses 200 at m = 255 and about 100 at m = 128. Subtracting a share of d keeps the result
        // from going below 0.
        T Apply(int32_t v, T d, T m) const { return T(d - Mul8(Mul8(255 - table[uint8_t(v)], d), m)); }
    };
};

struct Depth16 {
    using T = uint16_t;
    using Range = const int16_t*;
    static bool Zero(T x) { return x == 0; }
    static int32_t Lum3(T r, T g, T b) { return Lum(r, g, b); }
    static int32_t ByAlpha(T a, int32_t l) { return int32_t(Mul16(a, uint32_t(l))); }
    struct Weigher {
        Band16 band;
        explicit Weigher(const int16_t* l) : band(l) {}
        T Scale(int32_t v, T d) const { return T(Mul16(uint32_t(band.Weight(v)), d)); }
        T Apply(int32_t v, T d, T m) const { return T(d - Mul16(Mul16(uint32_t(32768 - band.Weight(v)), d), m)); }
    };
};

struct Depth32f {
    using T = float;
    using Range = const int16_t*;
    // Negative mask samples count as 0 too, so they leave the weight alone instead of raising it.
    static bool Zero(T x) { return x <= 0.0f; }
    static float Lum3(T r, T g, T b) { return LumFloat(r, g, b); }
    static float ByAlpha(T a, float l) { return a * l; }
    struct Weigher {
        BandFloat band;
        explicit Weigher(const int16_t* l) : band(l) {}
        T Scale(float v, T d) const { return band.Weight(v) * d; }
        T Apply(float v, T d, T m) const
        {
            // With weight 0.25, d = 0.8 and m = 0.5 the inverse is 0.75, the part 0.6 and the step
            // 0.3, which leaves 0.5. Nothing is clamped.
            const float inverse = 1.0f - band.Weight(v);
            const float part = inverse * d;
            const float step = part * m;
            return d - step;
        }
    };
};

// Visits the rectangle; Value(row offset of the colour planes, column) gives
// the value, Op(value, weight sample, mask sample) the new weight sample. A null
// mask is never read: the scale forms pass the weight plane as a stand-in.
template <class T, class ValueFn, class Op>
void Visit(T* weight, const T* mask, int32_t rows, int32_t cols, int32_t ss, int32_t ws, int32_t ms, bool skipZero,
           ValueFn value, Op op)
{
    if (rows < 1 || cols < 1)
        return;
    const int64_t sp = SampleStride<T>(ss), wp = SampleStride<T>(ws), mp = SampleStride<T>(ms);
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < cols; ++c) {
            T& d = weight[r * wp + c];
            // With skipZero a weight of 0 is passed over before any colour plane is read, as
            // scaling could not change it. The d < 0 test matters for float alone, where a
            // negative weight is then left as it is.
            if (skipZero && (d == T(0) || d < T(0)))
                continue;
            // The scale forms pass a null mask and stride 0; their Op then gets T(0) as the mask
            // sample and ignores it. The value is worked out before Op runs, so sources are read
            // even where the mask is 0.
            d = op(value(r * sp + c), d, mask ? mask[r * mp + c] : T(0));
        }
    }
}

// ---- scale forms

template <class D>
void ScaleOne(const typename D::T* src, typename D::T* weight, int32_t rows, int32_t cols, int32_t ss, int32_t ws,
              typename D::Range range)
{
    using T = typename D::T;
    const typename D::Weigher w(range);
    // skipZero is false here, so the source is read for each pixel, and negative float weights are
    // scaled too, unlike in the luminosity forms.
    Visit<T>(
        weight, nullptr, rows, cols, ss, ws, 0, false, [src](int64_t i) { return src[i]; },
        [&w](auto v, T d, T) { return w.Scale(v, d); });
}

template <class D>
void ScaleRGB(const typename D::T* r, const typename D::T* g, const typename D::T* b, typename D::T* weight,
              int32_t rows, int32_t cols, int32_t ss, int32_t ws, typename D::Range range)
{
    using T = typename D::T;
    const typename D::Weigher w(range);
    Visit<T>(
        weight, nullptr, rows, cols, ss, ws, 0, true, [=](int64_t i) { return D::Lum3(r[i], g[i], b[i]); },
        [&w](auto v, T d, T) { return w.Scale(v, d); });
}

template <class D>
void ScaleRGBA(const typename D::T* r, const typename D::T* g, const typename D::T* b, const typename D::T* a,
               typename D::T* weight, int32_t rows, int32_t cols, int32_t ss, int32_t ws, typename D::Range range)
{
    using T = typename D::T;
    const typename D::Weigher w(range);
    // The alpha multiplies the luminosity, not the weight: a fully transparent pixel is judged as
    // level 0 by the band.
    Visit<T>(
        weight, nullptr, rows, cols, ss, ws, 0, true,
        [=](int64_t i) { return D::ByAlpha(a[i], D::Lum3(r[i], g[i], b[i])); },
        [&w](auto v, T d, T) { return w.Scale(v, d); });
}

// ---- apply forms: a mask sample of 0 (float: 0 or less) leaves the weight

template <class D, class ValueFn>
void ApplyMasked(typename D::T* weight, const typename D::T* mask, int32_t rows, int32_t cols, int32_t ss, int32_t ws,
                 int32_t ms, bool skipZero, typename D::Range range, ValueFn value)
{
    using T = typename D::T;
    const typename D::Weigher w(range);
    Visit<T>(weight, mask, rows, cols, ss, ws, ms, skipZero, value,
             [&w](auto v, T d, T m) { return D::Zero(m) ? d : w.Apply(v, d, m); });
}

// The depth's slots, for the hand-overs of a null mask or a null alpha.
template <class D>
struct Slots;
// The hand-overs look up the registered routine by slot instead of calling the template, so
// whatever the table holds is what runs. The 8-bit kApplyRGB has a longer argument list than the
// other two depths.
template <>
struct Slots<Depth8> {
    static constexpr auto kScale = kScaleByRangeTable8Slot;
    static constexpr auto kScaleRGB = kScaleByRangeTableRGB8Slot;
    static constexpr auto kScaleRGBA = kScaleByRangeTableRGBA8Slot;
    static constexpr auto kApplyRGB = kApplyBlendRangeRGB8Slot;
};
template <>
struct Slots<Depth16> {
    static constexpr auto kScale = kScaleByBlendRange16Slot;
    static constexpr auto kScaleRGB = kScaleByBlendRangeRGB16Slot;
    static constexpr auto kScaleRGBA = kScaleByBlendRangeRGBA16Slot;
    static constexpr auto kApplyRGB = kApplyBlendRangeRGB16Slot;
};
template <>
struct Slots<Depth32f> {
    static constexpr auto kScale = kScaleByBlendRange32fSlot;
    static constexpr auto kScaleRGB = kScaleByBlendRangeRGB32fSlot;
    static constexpr auto kScaleRGBA = kScaleByBlendRangeRGBA32fSlot;
    static constexpr auto kApplyRGB = kApplyBlendRangeRGB32fSlot;
};

template <class D>
void ApplyOne(const typename D::T* src, typename D::T* weight, const typename D::T* mask, int32_t rows, int32_t cols,
              int32_t ss, int32_t ws, int32_t ms, typename D::Range range)
{
    // No mask means the weight applies everywhere, which is the scale form; the mask and its
    // stride are dropped.
    if (!mask)
        return Routine(Slots<D>::kScale)(src, weight, rows, cols, ss, ws, range);
    ApplyMasked<D>(weight, mask, rows, cols, ss, ws, ms, false, range, [src](int64_t i) { return src[i]; });
}

template <class D>
void ApplyRGB(const typename D::T* r, const typename D::T* g, const typename D::T* b, typename D::T* weight,
              const typename D::T* mask, int32_t rows, int32_t cols, int32_t ss, int32_t ws, int32_t ms,
              typename D::Range range)
{
    if (!mask)
        return Routine(Slots<D>::kScaleRGB)(r, g, b, weight, rows, cols, ss, ws, range);
    ApplyMasked<D>(weight, mask, rows, cols, ss, ws, ms, true, range,
                   [=](int64_t i) { return D::Lum3(r[i], g[i], b[i]); });
}

template <class D>
void ApplyRGBA(const typename D::T* r, const typename D::T* g, const typename D::T* b, const typename D::T* a,
               typename D::T* weight, const typename D::T* mask, int32_t rows, int32_t cols, int32_t ss, int32_t ws,
               int32_t ms, typename D::Range range)
{
    // Alpha has to be tested before the mask: the scale form for four planes reads a at each
    // visited pixel, while the RGB routine handles a null mask by itself, so both being null ends
    // in the RGB scale form.
    if (!a) {
        // The 8-bit slot's routine takes the two spare words as well.
        if constexpr (std::is_same_v<D, Depth8>)
            return Routine(Slots<D>::kApplyRGB)(r, g, b, weight, mask, rows, cols, ss, ws, ms, range, 0, 0);
        else
            return Routine(Slots<D>::kApplyRGB)(r, g, b, weight, mask, rows, cols, ss, ws, ms, range);
    }
    if (!mask)
        return Routine(Slots<D>::kScaleRGBA)(r, g, b, a, weight, rows, cols, ss, ws, range);
    ApplyMasked<D>(weight, mask, rows, cols, ss, ws, ms, true, range,
                   [=](int64_t i) { return D::ByAlpha(a[i], D::Lum3(r[i], g[i], b[i])); });
}

// The 8-bit apply forms carry two spare words that nothing reads.
void ApplyBlendRange8(const uint8_t* src, uint8_t* weight, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ss,
                      int32_t ws, int32_t ms, const uint8_t* table, int32_t, int32_t)
{
    ApplyOne<Depth8>(src, weight, mask, rows, cols, ss, ws, ms, table);
}

void ApplyBlendRangeRGB8(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* weight, const uint8_t* mask,
                         int32_t rows, int32_t cols, int32_t ss, int32_t ws, int32_t ms, const uint8_t* table, int32_t,
                         int32_t)
{
    ApplyRGB<Depth8>(r, g, b, weight, mask, rows, cols, ss, ws, ms, table);
}

void ApplyBlendRangeRGBA8(const uint8_t* r, const uint8_t* g, const uint8_t* b, const uint8_t* a, uint8_t* weight,
                          const uint8_t* mask, int32_t rows, int32_t cols, int32_t ss, int32_t ws, int32_t ms,
                          const uint8_t* table, int32_t spare1, int32_t spare2)
{
    // Tested here although ApplyRGBA does the same, because from here the caller's two words can
    // be passed on, where ApplyRGBA would send 0, 0.
    if (!a)
        return Routine(kApplyBlendRangeRGB8Slot)(r, g, b, weight, mask, rows, cols, ss, ws, ms, table, spare1, spare2);
    ApplyRGBA<Depth8>(r, g, b, a, weight, mask, rows, cols, ss, ws, ms, table);
}

}  // namespace

void FillBlendRangeSlots()
{
    // The 8-bit apply slots need the wrappers above to match their longer signature; the 16-bit
    // and float slots take the templates directly.
    FillSlots(kBlnd, {
                         {kScaleByRangeTable8Slot, &ScaleOne<Depth8>},
                         {kScaleByRangeTableRGB8Slot, &ScaleRGB<Depth8>},
                         {kScaleByRangeTableRGBA8Slot, &ScaleRGBA<Depth8>},
                         {kApplyBlendRange8Slot, &ApplyBlendRange8},
                         {kApplyBlendRangeRGB8Slot, &ApplyBlendRangeRGB8},
                         {kApplyBlendRangeRGBA8Slot, &ApplyBlendRangeRGBA8},
                         {kScaleByBlendRange16Slot, &ScaleOne<Depth16>},
                         {kScaleByBlendRangeRGB16Slot, &ScaleRGB<Depth16>},
                         {kScaleByBlendRangeRGBA16Slot, &ScaleRGBA<Depth16>},
                         {kApplyBlendRange16Slot, &ApplyOne<Depth16>},
                         {kApplyBlendRangeRGB16Slot, &ApplyRGB<Depth16>},
                         {kApplyBlendRangeRGBA16Slot, &ApplyRGBA<Depth16>},
                         {kScaleByBlendRange32fSlot, &ScaleOne<Depth32f>},
                         {kScaleByBlendRangeRGB32fSlot, &ScaleRGB<Depth32f>},
                         {kScaleByBlendRangeRGBA32fSlot, &ScaleRGBA<Depth32f>},
                         {kApplyBlendRange32fSlot, &ApplyOne<Depth32f>},
                         {kApplyBlendRangeRGB32fSlot, &ApplyRGB<Depth32f>},
                         {kApplyBlendRangeRGBA32fSlot, &ApplyRGBA<Depth32f>},
                     });
}

}  // namespace pixelprocs::blnd
