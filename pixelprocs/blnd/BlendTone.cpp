// blnd family: tone by an amount plane, saturation by a mask, thresholds,
// posterizing and per-pixel scaling.

#include "pixelprocs/blnd/BlendTone.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/RowWalk.h"
#include "pixelprocs/blnd/BlendShared.h"
#include "pixelprocs/blnd/BlendToneTables.h"
#include "pixelprocs/blnd/BlendWalk.h"

#include <algorithm>
#include <cmath>

namespace pixelprocs::blnd {

namespace {

// ---- raise and lower by an amount plane; an amount of 0 leaves the sample

template <class Op>
void ByAmount(uint8_t* dst, const uint8_t* amount, int32_t rows, int32_t cols, int32_t ds, int32_t as, Op op)
{
    // The result is cast to 8 bits without a clamp, so op must return 0..255 itself. Its arguments
    // arrive widened to 32 bits, which leaves room for products with table entries.
    Walk2(dst, amount, rows, cols, ds, as, [op](uint8_t d, uint8_t a) { return a == 0 ? d : uint8_t(op(d, a)); });
}

void RaiseByRatio8(uint8_t* dst, const uint8_t* amount, int32_t rows, int32_t cols, int32_t ds, int32_t as)
{
    const uint16_t* ratio = RatioTable();
    // Ratios are fixed point with 32768 as 1. With a ratio of 49152 (1.5), d = 100 becomes 4915200
    // >> 15 = 150; larger products stop at 255.
    ByAmount(dst, amount, rows, cols, ds, as,
             [ratio](uint32_t d, uint32_t a) { return std::min<uint32_t>(255, (d * ratio[a]) >> 15); });
}

void LowerByRatio8(uint8_t* dst, const uint8_t* amount, int32_t rows, int32_t cols, int32_t ds, int32_t as)
{
    const uint16_t* ratio = RatioTable();
    // The ratio scales the distance from 255 instead of the sample. At 1.5, d = 155 has distance
    // 100, which grows to 150 and gives 105; the limit on the distance keeps the result from
    // passing below 0.
    ByAmount(dst, amount, rows, cols, ds, as,
             [ratio](uint32_t d, uint32_t a) { return 255 - std::min<uint32_t>(255, ((255 - d) * ratio[a]) >> 15); });
}

void RaiseByCurve8(uint8_t* dst, const uint8_t* amount, int32_t rows, int32_t cols, int32_t ds, int32_t as)
{
    const uint8_t* curve = RaiseCurve();
    // The curve gives the full change for d and the amount takes a share of it. Nothing clamps the
    // sum, so the range depends on the table.
    ByAmount(dst, amount, rows, cols, ds, as, [curve](uint32_t d, uint32_t a) { return d + Mul8(curve[d], a); });
}

void LowerByCurve8(uint8_t* dst, const uint8_t* amount, int32_t rows, int32_t cols, int32_t ds, int32_t as)
{
    const uint8_t* curve = LowerCurve();
    ByAmount(dst, amount, rows, cols, ds, as, [curve](uint32_t d, uint32_t a) { return d - Mul8(curve[d], a); });
}

// ---- saturation by a mask, keeping the luminosity

template <class T, class Op>
void WalkRgb(T* r, T* g, T* b, const T* mask, int32_t rows, int32_t cols, int32_t cs, int32_t ms, Op op)
{
    CallCoreEnterRoutine();
    if (rows < 1 || cols < 1)
        return;
    // The three colour planes are indexed with one stride and must share it; the mask has its own.
    const int64_t cp = SampleStride<T>(cs), mp = SampleStride<T>(ms);
    for (int64_t y = 0; y < rows; ++y) {
        for (int64_t x = 0; x < cols; ++x) {
            const int64_t i = y * cp + x;
            const T m = mask[y * mp + x];
            // op gets references into the planes and works in place. Where the mask is 0 it is not
            // called, so those pixels keep their exact values.
            if (m != 0)
                op(r[i], g[i], b[i], uint32_t(m));
        }
    }
}

// Each channel rises by half its gap to the largest one, scaled by the mask; then the luminosity
// of the three rises is taken off again. At full mask 200, 100, 100 rises by 0, 50, 50, so the
// spread shrinks from 100 to 50 while the luminosity stays about the same.
template <class T, uint32_t (*kMul)(uint32_t, uint32_t)>
void Desaturate(T* r, T* g, T* b, const T* mask, int32_t rows, int32_t cols, int32_t cs, int32_t ms)
{
    WalkRgb(r, g, b, mask, rows, cols, cs, ms, [](T& cr, T& cg, T& cb, uint32_t m) {
        const uint32_t mx = std::max({cr, cg, cb});
        // The three rises are computed before the first write, because cr, cg and cb refer to the
        // planes themselves.
        const int32_t hr = int32_t(kMul(mx - cr, m) >> 1), hg = int32_t(kMul(mx - cg, m) >> 1),
                      hb = int32_t(kMul(mx - cb, m) >> 1);
        const int32_t lh = Lum(hr, hg, hb);
        cr = T(cr + hr - lh);
        cg = T(cg + hg - lh);
        cb = T(cb + hb - lh);
    });
}

// The opposite of Desaturate: each channel gains its distance from the smallest one, scaled by the
// mask, less the luminosity of the gains. At full mask 200, 100, 100 gains 100, 0, 0, so the
// spread doubles from 100 to 200.
template <class T, uint32_t (*kMul)(uint32_t, uint32_t), int32_t kMax>
void Saturate(T* r, T* g, T* b, const T* mask, int32_t rows, int32_t cols, int32_t cs, int32_t ms)
{
    WalkRgb(r, g, b, mask, rows, cols, cs, ms, [](T& cr, T& cg, T& cb, uint32_t m) {
        const int32_t l = Lum(cr, cg, cb);
        const uint32_t mn = std::min({cr, cg, cb});
        const int32_t gr = int32_t(kMul(cr - mn, m)), gg = int32_t(kMul(cg - mn, m)), gb = int32_t(kMul(cb - mn, m));
        int32_t lg = Lum(gr, gg, gb);
        if constexpr (sizeof(T) == 1)
            lg &= 255;
        int32_t nr = cr + gr - lg, ng = cg + gg - lg, nb = cb + gb - lg;
        // The widened spread can leave 0..kMax on either side. The clip has to come before the
        // casts to T, which would wrap, and it gets the luminosity taken before the change.
        ClipToGamut(l, nr, ng, nb, kMax);
        cr = T(nr);
        cg = T(ng);
        cb = T(nb);
    });
}

// ---- thresholds

template <class T, int32_t kFullInt>
void Threshold(const T* src, T* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds, T level, uint8_t invert)
{
    const T full = T(kFullInt);
    // The level itself counts as above, and invert swaps the two outputs. A float sample that is
    // NaN fails the comparison and takes the below value.
    const T above = invert ? T(0) : full, below = invert ? full : T(0);
    Walk2(dst, src, rows, cols, ds, ss, [=](T, T s) { return s >= level ? above : below; });
}

// The noise byte of row r, column j.
struct DitherNoise {
    const uint8_t* table;
    // Seed and row enter this hash with the same multiplier, so row r under seed s equals row 0
    // under seed s + r. A plane handled in bands keeps its pattern if each band adds its first row
    // to the seed.
    uint32_t rowHash;
    // Added to the column, so a strip that starts at column n continues the pattern by passing n.
    uint32_t offset;
    uint8_t At(int32_t j) const
    {
        // The arithmetic is unsigned, so its overflow wraps in a defined way. The mask limits k to
        // 0..16383, so the table must hold 16384 bytes.
        const uint32_t k = ((((rowHash >> 3) ^ (uint32_t(j) + offset)) * 20077u + 12345u) >> 3) & 16383u;
        return table[k];
    }
};

template <class T, class Test>
void DitherThreshold(T* plane, uint32_t seed, int32_t offset, int32_t rows, int32_t cols, int32_t stride, Test test)
{
    if (rows < 1 || cols < 1)
        return;
    const int64_t sp = SampleStride<T>(stride);
    for (int32_t r = 0; r < rows; ++r) {
        const DitherNoise noise{DitherNoiseState.base, seed * 413293u + 12345u + uint32_t(r) * 413293u,
                                uint32_t(offset)};
        T* p = plane + r * sp;
        for (int32_t j = 0; j < cols; ++j) {
            // Samples of 0 are skipped, since a noise byte of 0 would otherwise turn them full. A
            // float NaN also fails this test and stays as it is.
            if (p[j] > T(0))
                p[j] = test(p[j], noise.At(j));
        }
    }
}

void DitherThreshold8(uint8_t* plane, uint32_t seed, int32_t offset, int32_t rows, int32_t cols, int32_t stride)
{
    DitherThreshold(plane, seed, offset, rows, cols, stride,
                    [](uint8_t v, uint8_t n) { return v >= n ? uint8_t(255) : uint8_t(0); });
}

void DitherThreshold16(uint16_t* plane, uint32_t seed, int32_t offset, int32_t rows, int32_t cols, int32_t stride)
{
    DitherThreshold(plane, seed, offset, rows, cols, stride, [](uint16_t v, uint8_t n) {
        // Brings the 0..32768 sample to the 0..255 range of the noise, rounded: 16384 gives
        // 4194304 >> 15 = 128.
        const uint32_t t = (uint32_t(v) * 255 + 16384) >> 15;
        return t >= n ? uint16_t(32768) : uint16_t(0);
    });
}

// The 8-bit level is compared in double, so no float becomes an integer.
void DitherThreshold32f(float* plane, uint32_t seed, int32_t offset, int32_t rows, int32_t cols, int32_t stride)
{
    DitherThreshold(plane, seed, offset, rows, cols, stride, [](float v, uint8_t n) {
        const double t = std::trunc(double(v) * 255 + 0.5);
        return t >= n ? 1.0f : 0.0f;
    });
}

// ---- posterize; fewer than two levels has no division to make

void Posterize16(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds,
                 uint16_t levels)
{
    // This return writes nothing, so the source is not copied to dst either.
    if (levels < 2)
        return;
    const UnsignedDivisorMagic magic = ComputeUnsignedDivisorMagic(uint32_t(levels) - 1);
    Walk2(dst, src, rows, cols, ds, ss, [levels, magic](uint16_t, uint16_t s) {
        // Full scale must skip the formula: with 4 levels, 32768 would give 131072 / 3 = 43690,
        // above the top value.
        if (s == 32768 || s == 0)
            return s;
        // Clearing the low 15 bits keeps the whole level index times 32768. With 4 levels, s =
        // 20000 gives 80000, cut to 65536 (index 2), and 65536 / 3 = 21845.
        return uint16_t(DivideByMagic((uint32_t(levels) * s) & ~32767u, magic));
    });
}

void ScaleThreeSamples16(uint16_t* pixels, int32_t rows, int32_t cols, int32_t stride, ThreeFactors16 f)
{
    if (rows < 1 || cols < 1)
        return;
    const int64_t sp = SampleStride<uint16_t>(stride);
    for (int64_t r = 0; r < rows; ++r) {
        uint16_t* p = pixels + r * sp;
        // A pixel is four samples wide; p[0] is left untouched.
        for (int64_t c = 0; c < cols; ++c, p += 4) {
            p[1] = uint16_t(Mul16(p[1], f.factor1));
            p[2] = uint16_t(Mul16(p[2], f.factor2));
            p[3] = uint16_t(Mul16(p[3], f.factor3));
        }
    }
}

void ColorMatrix32f(const float* s0, const float* s1, const float* s2, float* d0, float* d1, float* d2, int32_t rows,
                    int32_t cols, int32_t ss, int32_t ds, const float* m)
{
    if (rows < 1 || cols < 1)
        return;
    const int64_t sp = SampleStride<float>(ss), dp = SampleStride<float>(ds);
    float* const dst[3] = {d0, d1, d2};
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < cols; ++c) {
            // The three inputs are read before the first write, so a destination plane may be the
            // matching source plane when the strides agree.
            const float a = s0[r * sp + c], b = s1[r * sp + c], e = s2[r * sp + c];
            for (int i = 0; i < 3; ++i) {
                // The matrix is row by row, three factors to an output. The additions keep a fixed
                // order because float rounding depends on it, and the sum is not clamped.
                float sum = m[3 * i] * a;
                sum = sum + m[3 * i + 1] * b;
                sum = sum + m[3 * i + 2] * e;
                dst[i][r * dp + c] = sum;
            }
        }
    }
}

}  // namespace

void FillBlendToneSlots()
{
    FillSlots(kBlnd, {
                         {kDitherThreshold8Slot, &DitherThreshold8},
                         {kRaiseByRatio8Slot, &RaiseByRatio8},
                         {kLowerByRatio8Slot, &LowerByRatio8},
                         {kRaiseByCurve8Slot, &RaiseByCurve8},
                         {kLowerByCurve8Slot, &LowerByCurve8},
                         {kDesaturateByMask8Slot, &Desaturate<uint8_t, &Mul8>},
                         {kSaturateByMask8Slot, &Saturate<uint8_t, &Mul8, 255>},
                         {kSaturateByMask16Slot, &Saturate<uint16_t, &Mul16, 32768>},
                         {kDesaturateByMask16Slot, &Desaturate<uint16_t, &Mul16>},
                         {kThreshold8Slot, &Threshold<uint8_t, 255>},
                         {kThreshold16Slot, &Threshold<uint16_t, 32768>},
                         {kDitherThreshold16Slot, &DitherThreshold16},
                         {kPosterize16Slot, &Posterize16},
                         {kScaleThreeSamples16Slot, &ScaleThreeSamples16},
                         {kThreshold32fSlot, &Threshold<float, 1>},
                         {kColorMatrix32fSlot, &ColorMatrix32f},
                         {kDitherThreshold32fSlot, &DitherThreshold32f},
                     });
}

}  // namespace pixelprocs::blnd
