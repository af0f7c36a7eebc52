// The pntg set's tip sampling: line and rectangle samplers over one pyramid level
// or two blended levels, their screen forms, the unscaled copy and translation,
// and the span rasterizer that walks a dab's outline row by row.

#include "pixelprocs/Memo.h"
#include "pixelprocs/PntgShared.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pixelprocs::pntg {

namespace {

// One level of plane 0 of a pyramid.
template <class T>
struct Level {
    // Points at the first real sample, not the border, which is why row -1 and column -1 are valid
    // to read.
    const uint8_t* origin;
    // The shift equals the level number: callers pass level-0 coordinates in 16.16 form, and each
    // level halves them.
    int32_t rowBytes, height, width, shift;

    Level(const TipPyramid* p, int32_t level)
        : origin(reinterpret_cast<const uint8_t*>(p) + p->origin[level]), rowBytes(p->levelRowBytes[level]),
          height(p->levelSize[2 * level]), width(p->levelSize[2 * level + 1]), shift(level)
    {
    }
    // Sample (row, col); -1 and height/width are the zero border.
    T At(int64_t row, int64_t col) const { return RowAt(reinterpret_cast<const T*>(origin), row, rowBytes)[col]; }
    // The arithmetic shift floors, so positions just left of 0 give -1 and blend with the border.
    // Widening to 64 bits first keeps the shift valid at high levels. At level 1, coordinate 5.5
    // (360448) gives 360448 >> 17 = 2.
    int64_t Index(int32_t c) const { return int64_t(c) >> (16 + shift); }
    // The eight bits just below the index. For 5.5 at level 1, (360448 >> 9) & 255 = 192, which is
    // three quarters of the way from sample 2 to sample 3.
    int32_t Fraction(int32_t c) const { return (c >> (8 + shift)) & 255; }
    // An index of -1 is accepted because its right or lower neighbour is a real sample. The
    // largest accepted index reads the far border as its neighbour, so all four samples of a blend
    // stay within the stored level.
    bool Inside(int64_t ix, int64_t iy) const { return ix >= -1 && iy >= -1 && ix < width && iy < height; }
};

// Rounded division by 255 without a divide. The 16-bit rules rely on it at full scale: 32768 * 255
// comes back as exactly 32768.
int32_t Div255(int32_t t)
{
    return ((t + 128) + ((t + 128) >> 8)) >> 8;
}

constexpr float kOver255 = 1.0f / 255.0f;

// The bilinear value of four samples by the rule of the sample type.
uint8_t Bilinear(uint8_t a, uint8_t b, uint8_t c, uint8_t d, int32_t fx, int32_t fy)
{
    // The weight is (f + 1) / 256, so a fraction of 255 reaches the second sample exactly. A
    // fraction of 0 still moves slightly: from 200 towards 100 the step is -100 >> 8 = -1, giving
    // 199. The signed shift rounds downward.
    const int32_t top = uint8_t(a + (((b - a) * (fx + 1)) >> 8));
    const int32_t bottom = uint8_t(c + (((d - c) * (fx + 1)) >> 8));
    return uint8_t(top + (((bottom - top) * (fy + 1)) >> 8));
}

uint16_t Bilinear(uint16_t a, uint16_t b, uint16_t c, uint16_t d, int32_t fx, int32_t fy)
{
    // The weights 255 - f and f hit both end samples exactly, unlike the 8-bit rule. Each of the
    // two directions rounds once.
    const int32_t top = Div255(a * (255 - fx) + b * fx);
    const int32_t bottom = Div255(c * (255 - fx) + d * fx);
    return uint16_t(Div255(top * (255 - fy) + bottom * fy));
}

float Bilinear(float a, float b, float c, float d, int32_t fx, int32_t fy)
{
    const float wx = float(fx) * kOver255, wy = float(fy) * kOver255;
    const float top = a + (b - a) * wx;
    const float bottom = c + (d - c) * wx;
    return top + (bottom - top) * wy;
}

// Takes the same level-0 coordinates for any level, so two levels can be sampled at one position
// and blended. Positions beyond the border give zero without a read.
template <class T>
T LevelSample(const Level<T>& lv, int32_t x, int32_t y)
{
    const int64_t ix = lv.Index(x), iy = lv.Index(y);
    if (!lv.Inside(ix, iy))
        return T(0);
    return Bilinear(lv.At(iy, ix), lv.At(iy, ix + 1), lv.At(iy + 1, ix), lv.At(iy + 1, ix + 1), lv.Fraction(x),
                    lv.Fraction(y));
}

// Weight of level L + 1 for a scale between W (all level L) and W / 2.
int32_t MixWeight(int32_t level, int32_t scale)
{
    // At level 0, w is 65536 and a scale of 49152 lies halfway to 32768, so the weight is
    // trunc(127.5 + 0.5) = 128. Scales above w clamp to 0 and scales below half of w clamp to 255.
    const int32_t w = 65536 >> level;
    const double k = std::trunc(255.0 / double(w - (w >> 1)) * double(w - scale) + 0.5);
    return int32_t(std::clamp(k, 0.0, 255.0));
}

uint8_t Mix(uint8_t s0, uint8_t s1, int32_t k)
{
    // As in the 8-bit bilinear rule, weight 255 gives s1 exactly, while weight 0 can lower the
    // result by one when s1 is smaller: 100 and 50 give 99.
    return uint8_t(s0 + (((s1 - s0) * (k + 1)) >> 8));
}
uint16_t Mix(uint16_t s0, uint16_t s1, int32_t k)
{
    return uint16_t(Div255(s0 * (255 - k) + s1 * k));
}
float Mix(float s0, float s1, int32_t k)
{
    return s0 + (s1 - s0) * float(float(k) * kOver255);
}

uint8_t Screen(uint8_t d, uint8_t s)
{
    // Screening raises d by the share s of what is left up to 255, so 0 in the tip keeps the
    // destination.
    return uint8_t(d + Mul8(s, 255u - d));
}
uint16_t Screen(uint16_t d, uint16_t s)
{
    // Full scale is 32768 here. With both values at 16384 the added part is 8192 and the result
    // 24576. The largest product, 2 to the 30th plus the rounding term, fits in 32 bits.
    return uint16_t(d + ((uint32_t(s) * (32768u - d) + 16384) >> 15));
}
float Screen(float d, float s)
{
    return s * (1.0f - d) + d;
}

// The trilinear forms blend a level with the next smaller one. The screen forms combine the tip
// with what the destination already holds, so its samples must be initialised.
enum class Mode { kBilinear, kTrilinear, kScreenBilinear, kScreenTrilinear };

// One output sample of a sampler at a position; false when a screen form leaves it.
template <class T, Mode kMode>
struct Sampler {
    // For the forms that use one level, the second is set to the same level, so a call on the last
    // level does not read the size of a level past it. A trilinear caller must pass a level that
    // has a successor.
    Level<T> l0, l1;
    int32_t k;
    Sampler(const TipPyramid* p, int32_t level, int32_t scale)
        : l0(p, level), l1(p, kMode == Mode::kTrilinear || kMode == Mode::kScreenTrilinear ? level + 1 : level),
          k(MixWeight(level, scale))
    {
    }
    void Store(T* out, int32_t x, int32_t y) const
    {
        if constexpr (kMode == Mode::kBilinear) {
            *out = LevelSample(l0, x, y);
        } else if constexpr (kMode == Mode::kTrilinear) {
            *out = Mix(LevelSample(l0, x, y), LevelSample(l1, x, y), k);
        } else if constexpr (kMode == Mode::kScreenBilinear) {
            // Outside the level the destination is not written at all.
            if (l0.Inside(l0.Index(x), l0.Index(y)))
                *out = Screen(*out, LevelSample(l0, x, y));
        } else {
            *out = Screen(*out, Mix(LevelSample(l0, x, y), LevelSample(l1, x, y), k));
        }
    }
};

// The unit-step run of one level-0 row: zeros left of column -1, the columns
// -1 .. w - 1 with fixed fractions, zeros after; a run whose fractions are both
// 0 copies the level's samples.
template <class T>
void UnitStepRow(const Level<T>& lv, T* out, int32_t count, int32_t x0, int32_t y)
{
    // With a step of exactly one level-0 sample, the fractions are the same for the whole run, so
    // they are taken once and only the column index moves.
    const int64_t iy = lv.Index(y);
    const int32_t fx = lv.Fraction(x0), fy = lv.Fraction(y);
    const int64_t first = lv.Index(x0);
    for (int32_t i = 0; i < count; ++i) {
        const int64_t ix = first + i;
        if (iy < -1 || iy >= lv.height || ix < -1 || ix >= lv.width) {
            out[i] = T(0);
        } else if (fx == 0 && fy == 0) {
            // Copying matters for 8-bit samples: the bilinear rule at fraction 0 could return 199
            // for a stored 200.
            out[i] = lv.At(iy, ix);
        } else {
            out[i] = Bilinear(lv.At(iy, ix), lv.At(iy, ix + 1), lv.At(iy + 1, ix), lv.At(iy + 1, ix + 1), fx, fy);
        }
    }
}

// The index picks the pyramid. Positions start at x0, y0 and advance by dx, dy per output sample,
// all in 16.16 level-0 units, so a line may run at any slope.
template <class T, Mode kMode>
void SampleLine(void* dst, int32_t index, int32_t level, int32_t scale, int32_t count, int32_t x0, int32_t dx,
                int32_t y0, int32_t dy, int32_t, int32_t, TipPyramid* const* pyramids)
{
    T* out = static_cast<T*>(dst);
    if (count < 1)
        return;
    // This path may differ by one from the general one for 8-bit samples, since it copies at whole
    // positions. It needs a level row walked at exactly one sample per step.
    if (kMode == Mode::kBilinear && dy == 0 && dx == 65536 && level == 0) {
        UnitStepRow(Level<T>(pyramids[index], 0), out, count, x0, y0);
        return;
    }
    const Sampler<T, kMode> s(pyramids[index], level, scale);
    // Along a row, a row outside level L yields zeros (the screen form leaves its samples).
    constexpr bool kMixes = kMode == Mode::kTrilinear || kMode == Mode::kScreenTrilinear;
    // The next level reaches further out than this one: a height of 4 is followed by 3, so row 5
    // is outside the first but has index 2 in the second. Without this test the smaller level
    // would leak into rows beyond the tip. Sloped lines skip it and judge each sample per level.
    if (kMixes && dy == 0 && (s.l0.Index(y0) < -1 || s.l0.Index(y0) >= s.l0.height)) {
        if (kMode == Mode::kTrilinear)
            std::fill(out, out + count, T(0));
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Each position is computed from the start in unsigned arithmetic, so an overflow wraps in
        // a defined way instead of being undefined for signed values.
        const int32_t x = int32_t(uint32_t(x0) + uint32_t(i) * uint32_t(dx));
        const int32_t y = int32_t(uint32_t(y0) + uint32_t(i) * uint32_t(dy));
        s.Store(out + i, x, y);
    }
}

// An axis-aligned grid: dx applies across columns and dy down rows. The slots install only the
// bilinear and trilinear modes for it.
template <class T, Mode kMode>
void SampleRect(void* dst, int32_t index, int32_t level, int32_t scale, int32_t cols, int32_t rows, int32_t x0,
                int32_t dx, int32_t y0, int32_t dy, int32_t dstRowBytes, int32_t, int32_t, TipPyramid* const* pyramids)
{
    if (rows < 1 || cols < 1)
        return;
    const int64_t stride = SampleStride<T>(dstRowBytes);
    T* out = static_cast<T*>(dst);
    // Unlike the line form, both steps must be one sample before the copying path is taken.
    const bool unit = kMode == Mode::kBilinear && dx == 65536 && dy == 65536 && level == 0;
    const Sampler<T, kMode> s(pyramids[index], level, scale);
    for (int32_t r = 0; r < rows; ++r) {
        T* row = out + r * stride;
        const int32_t y = int32_t(uint32_t(y0) + uint32_t(r) * uint32_t(dy));
        if (unit) {
            UnitStepRow(s.l0, row, cols, x0, y);
            continue;
        }
        // The trilinear forms zero a row whose level-L index lies outside the level.
        const int64_t iy = s.l0.Index(y);
        if (kMode == Mode::kTrilinear && (iy < -1 || iy >= s.l0.height)) {
            std::fill(row, row + cols, T(0));
            continue;
        }
        for (int32_t c = 0; c < cols; ++c)
            s.Store(row + c, int32_t(uint32_t(x0) + uint32_t(c) * uint32_t(dx)), y);
    }
}

// Level L at whole-sample steps with fixed fractions weighted f / 256. Each
// sample is computed on its own, so no row cache limits the run's length.
void TranslateTipRect8(void* dst, int32_t index, int32_t level, int32_t, int32_t cols, int32_t rows, int32_t x0,
                       int32_t, int32_t y0, int32_t, int32_t dstRowBytes, int32_t, int32_t, TipPyramid* const* pyramids)
{
    if (rows < 1 || cols < 1)
        return;
    const Level<uint8_t> lv(pyramids[index], level);
    const int32_t fx = lv.Fraction(x0), fy = lv.Fraction(y0);
    const int64_t ix0 = int64_t(x0 >> 16), iy0 = int64_t(y0 >> 16);
    // Blends two neighbours in one row with weight fx / 256, so a fraction of 0 returns the first
    // sample unchanged. A fraction of 255 stops short of the second: from 0 to 200 it gives 199.
    auto h = [&](int64_t iy, int64_t ix) {
        const int32_t a = lv.At(iy, ix), b = lv.At(iy, ix + 1);
        return int32_t(uint8_t(a + (((b - a) * fx) >> 8)));
    };
    auto* out = static_cast<uint8_t*>(dst);
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* row = RowAt(out, r, dstRowBytes);
        const int64_t iy = iy0 + r;
        for (int32_t c = 0; c < cols; ++c) {
            const int64_t ix = ix0 + c;
            // Testing before the blend keeps the reads at ix + 1 and iy + 1 within the stored
            // border.
            if (!lv.Inside(ix, iy)) {
                row[c] = 0;
                continue;
            }
            const int32_t top = h(iy, ix), bottom = h(iy + 1, ix);
            row[c] = uint8_t(top + (((bottom - top) * fy) >> 8));
        }
    }
}

void CopyTipRect(void* dst, int32_t index, int32_t cols, int32_t rows, int32_t x, int32_t y, int32_t dstRowBytes,
                 int32_t, int32_t, const PlaneSet* set, TipPyramid* const* pyramids)
{
    if (rows < 1 || cols < 1)
        return;
    const TipPyramid* p = pyramids[index];
    // The sample size comes from the plane set, so its depth must match the depth the pyramid was
    // built with.
    const int32_t b = set->depth / 8;
    const uint8_t* origin = reinterpret_cast<const uint8_t*>(p) + p->origin[0];
    const int32_t h = p->levelSize[0], w = p->levelSize[1];
    auto* out = static_cast<uint8_t*>(dst);
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* row = RowAt(out, r, dstRowBytes);
        const int64_t sy = int64_t(y) + r;
        for (int32_t c = 0; c < cols; ++c) {
            const int64_t sx = int64_t(x) + c;
            // Offsets are whole samples and no neighbour is read, so the border is not needed.
            // With x = -2 the first two output columns are zero and the third gets tip column 0.
            if (sy < 0 || sy >= h || sx < 0 || sx >= w)
                std::memset(row + int64_t(c) * b, 0, size_t(b));
            else
                std::memcpy(row + int64_t(c) * b, RowAt(origin, sy, p->levelRowBytes[0]) + sx * b, size_t(b));
        }
    }
}

// A double to 16.16 fixed point, rounded to nearest with ties to even, keeping
// the low 32 bits as the add-a-magic-number conversion does; not-a-number gives 0.
int32_t ToFixed(double v)
{
    // The remainder by 2 to the 32nd keeps the value within the range of the 64-bit cast. An
    // infinite input becomes not-a-number here and is caught by the next test.
    const double r = std::fmod(std::nearbyint(v * 65536.0), 4294967296.0);
    if (!(r == r))
        return 0;
    // Going through unsigned keeps negative values in two's complement: -0.5 becomes -32768.
    return int32_t(uint32_t(int64_t(r)));
}

// Halves after rounding, and the arithmetic shift floors negatives. Given 2x - 0.5 under
// ties-to-even rounding, the result is the floor of x: 3.6 gives 6.7, then 7, then 3.
int64_t RoundShiftHalf(double v)
{
    return int64_t(std::nearbyint(v)) >> 1;
}

void RasterizeTipSpans(double* leftEdge, double* rightEdge, double* leftStep, double* rightStep, uint8_t* dst,
                       SampleTipLineFn span, int32_t rows, int32_t cols, int32_t index, int32_t level, int32_t scale,
                       int32_t dstRowBytes, int32_t bytesPerSample, int32_t extraA, int32_t extraB, uint8_t clear,
                       TipPyramid* const* pyramids)
{
    // Each edge is three doubles: column position, then tip x and tip y. Swapping these pointers
    // leaves the arrays in place, but the additions at the end of each row advance the caller's
    // values.
    double* l = leftEdge;
    double* r = rightEdge;
    double* ls = leftStep;
    double* rs = rightStep;
    for (int32_t row = 0; row < rows; ++row, dst += dstRowBytes) {
        // Crossed edges change places for this row and every row after it.
        if (l[0] > r[0]) {
            std::swap(l, r);
            std::swap(ls, rs);
        }
        // The span starts at the floor of the left edge and ends at the ceiling of the right one,
        // both clipped to the row. Edges at 3.2 and 6.3 give columns 3 to 7, a count of 5.
        const int64_t first = std::max<int64_t>(RoundShiftHalf(2.0 * l[0] - 0.5), 0);
        const int64_t last = std::min<int64_t>(-RoundShiftHalf(-0.5 - 2.0 * r[0]), int64_t(cols) - 1);
        const int64_t count = last - first + 1;
        if (clear)
            std::memset(dst, 0, size_t(std::min<int64_t>(first, cols)) * size_t(bytesPerSample));
        // An empty or fully clipped span makes no call, yet the edges still advance below.
        if (count > 0) {
            const double width = r[0] - l[0];
            // Edges that meet would divide by zero, so the inverse becomes 1 for them.
            const double inv = width == 0.0 ? 1.0 : 1.0 / width;
            // Distance from the true edge to the first column drawn: -0.2 for an edge at 3.2, or
            // positive when the left side was clipped. It shifts the starting tip position to
            // match that column.
            const double t = double(first) - l[0];
            const double du = (r[1] - l[1]) * inv, dv = (r[2] - l[2]) * inv;
            span(dst + first * bytesPerSample, index, level, scale, int32_t(count), ToFixed(l[1] + du * t), ToFixed(du),
                 ToFixed(l[2] + dv * t), ToFixed(dv), extraA, extraB, pyramids);
        }
        // The clear also takes the span's last sample (a quirk callers rely on).
        if (clear) {
            // With last = 7 in a row of 10, columns 7 to 9 are cleared. If the span ends left of
            // the row, the whole row is.
            const int64_t from = std::max<int64_t>(last, 0);
            if (from < cols)
                std::memset(dst + from * bytesPerSample, 0, size_t(cols - from) * size_t(bytesPerSample));
        }
        for (int i = 0; i < 3; ++i) {
            l[i] += ls[i];
            r[i] += rs[i];
        }
    }
}

}  // namespace

// The line entries share one signature, so a caller can choose a sampler by depth and mode and
// hand it to RasterizeTipSpans as its span function.
void FillPntgTipSlots()
{
    FillSlots(kPntg, {
                         {kSampleTipTrilinear8Slot, &SampleLine<uint8_t, Mode::kTrilinear>},
                         {kSampleTipBilinear8Slot, &SampleLine<uint8_t, Mode::kBilinear>},
                         {kScreenTipTrilinear8Slot, &SampleLine<uint8_t, Mode::kScreenTrilinear>},
                         {kScreenTipBilinear8Slot, &SampleLine<uint8_t, Mode::kScreenBilinear>},
                         {kSampleTipTrilinear16Slot, &SampleLine<uint16_t, Mode::kTrilinear>},
                         {kSampleTipBilinear16Slot, &SampleLine<uint16_t, Mode::kBilinear>},
                         {kScreenTipTrilinear16Slot, &SampleLine<uint16_t, Mode::kScreenTrilinear>},
                         {kScreenTipBilinear16Slot, &SampleLine<uint16_t, Mode::kScreenBilinear>},
                         {kSampleTipTrilinear32fSlot, &SampleLine<float, Mode::kTrilinear>},
                         {kSampleTipBilinear32fSlot, &SampleLine<float, Mode::kBilinear>},
                         {kScreenTipTrilinear32fSlot, &SampleLine<float, Mode::kScreenTrilinear>},
                         {kScreenTipBilinear32fSlot, &SampleLine<float, Mode::kScreenBilinear>},
                         {kSampleTipRectTrilinear8Slot, &SampleRect<uint8_t, Mode::kTrilinear>},
                         {kSampleTipRectBilinear8Slot, &SampleRect<uint8_t, Mode::kBilinear>},
                         {kSampleTipRectTrilinear16Slot, &SampleRect<uint16_t, Mode::kTrilinear>},
                         {kSampleTipRectBilinear16Slot, &SampleRect<uint16_t, Mode::kBilinear>},
                         {kSampleTipRectTrilinear32fSlot, &SampleRect<float, Mode::kTrilinear>},
                         {kSampleTipRectBilinear32fSlot, &SampleRect<float, Mode::kBilinear>},
                         {kTranslateTipRect8Slot, &TranslateTipRect8},
                         {kCopyTipRectSlot, &CopyTipRect},
                         {kRasterizeTipSpansSlot, &RasterizeTipSpans},
                     });
}

}  // namespace pixelprocs::pntg
