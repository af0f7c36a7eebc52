// The pntg set's coverage accumulation: a mask merged into a coverage buffer
// with the ratio plane of what it added, plane scaling, premultiplication by a
// coverage plane, and colour bled into uncovered neighbours.

#include "pixelprocs/PntgShared.h"
#include "pixelprocs/blnd/BlendMatte.h"

#include <cmath>

namespace pixelprocs::pntg {

namespace {

// Share of the new coverage c that the added amount w accounts for. Callers pass the coverage
// after it has been updated, so c already contains w's contribution. The 8-bit form leaves
// rounding and edge cases to Divide8.
uint8_t Ratio(uint8_t w, uint8_t c)
{
    return Divide8(w, c);
}
// The 16-bit scale has 32768 as one. w = 8192 against c = 16384 gives (8192 + 8192 * 32768) /
// 16384 = 16384, one half.
uint16_t Ratio(uint16_t w, uint16_t c)
{
    // Zero is settled first because w = 0 with c = 0 would otherwise fall through to the full
    // share below.
    if (w == 0)
        return 0;
    // c > w means c is at least 1, so the division is defined, and adding half of c rounds to
    // nearest. When w reaches or exceeds c the result is held at 32768.
    if (c > w)
        return uint16_t(((uint32_t(c) >> 1) + (uint32_t(w) << 15)) / c);
    return 32768;
}

// Walks a rectangle of the mask plane, the ratio plane (and an opacity plane)
// beside the coverage buffer; step(m, d, R, o) works one sample.
template <class T, class Step>
void CoverageWalk(int32_t mask, int32_t ratio, int32_t opacity, int32_t top, int32_t left, int32_t rows, int32_t cols,
                  T* coverage, int32_t coverageRowBytes, const PlaneSet* set, Step step)
{
    // The planes are prepared before the empty-rectangle test, so a call with no rows or columns
    // still prepares them.
    Prepare(mask, 1, set);
    Prepare(ratio, 1, set);
    if (opacity >= 0)
        Prepare(opacity, 1, set);
    if (rows < 1 || cols < 1)
        return;
    // The coverage buffer has its own stride and its first sample matches (top, left) of the
    // planes, which is why top and left never enter its addressing.
    const int64_t cs = SampleStride<T>(coverageRowBytes);
    for (int32_t r = 0; r < rows; ++r) {
        // Widening top before adding r keeps the row sum from overflowing 32 bits.
        const T* m = PlaneAt<T>(set, mask, int64_t(top) + r, left);
        T* ratioRow = PlaneAt<T>(set, ratio, int64_t(top) + r, left);
        const T* o = opacity >= 0 ? PlaneAt<T>(set, opacity, int64_t(top) + r, left) : nullptr;
        T* d = coverage + r * cs;
        step.BeginRow();
        for (int32_t c = 0; c < cols; ++c) {
            // An empty mask keeps the coverage and adds no share.
            if (m[c] == T(0)) {
                ratioRow[c] = T(0);
                continue;
            }
            // The step updates d through the reference and then writes the ratio from the new d.
            // Without an opacity plane it receives 0 as o, which the steps used that way ignore.
            step(m[c], d[c], ratioRow[c], o ? o[c] : T(0));
        }
        // Called for every row, even one whose mask is wholly empty, so a dithering step wraps its
        // noise once per row whatever the content.
        step.EndRow();
    }
}

// Empty row hooks for the steps that do not dither, since CoverageWalk calls both on any step.
struct NoNoise {
    void BeginRow() {}
    void EndRow() {}
};

// Screen merge with dither. Noise is drawn only for samples with a non-zero mask, because
// CoverageWalk skips the others before calling the step.
struct Screen8 {
    Noise noise;
    void BeginRow() {}
    void EndRow() { noise.Wrap(); }
    void operator()(uint8_t m, uint8_t& d, uint8_t& ratio, uint8_t)
    {
        // Multiplies the two uncovered parts and takes the complement, so coverage approaches 255
        // without a sum that could pass it.
        d = uint8_t(255 - DitherScale8(255u - d, 255u - m, noise.Next()));
        ratio = Ratio(m, d);
    }
};

struct Screen16 : NoNoise {
    void operator()(uint16_t m, uint16_t& d, uint16_t& ratio, uint16_t)
    {
        // m + d - m * d on the 32768 scale, with 16384 added to round. Two halves, m = d = 16384,
        // give 32768 - 8192 = 24576, and the ratio is then 21845, about two thirds.
        d = uint16_t(m + d - ((uint32_t(m) * d + 16384) >> 15));
        ratio = Ratio(m, d);
    }
};

struct Screen32f : NoNoise {
    void operator()(float m, float& d, float& ratio, float)
    {
        // Worked in double, and the ratio divides by this unrounded value. With m and d in 0 to 1
        // it cannot be 0, since CoverageWalk never passes an empty mask: m = d = 0.5 gives 0.75
        // and a ratio of about 0.667.
        const double merged = double(d) + double(m) - double(d) * double(m);
        d = float(merged);
        ratio = float(double(m) / merged);
    }
};

// The coverage rises towards the opacity and stops there.
struct Limit8 {
    Noise noise;
    uint8_t opacity;
    bool fromPlane;
    void BeginRow() {}
    void EndRow() { noise.Wrap(); }
    void operator()(uint8_t m, uint8_t& d, uint8_t& ratio, uint8_t planeOpacity)
    {
        const uint32_t o = fromPlane ? planeOpacity : opacity;
        // One noise value serves both scalings below. It is drawn before the test, so the sequence
        // advances the same whether or not the coverage rises.
        const uint32_t n = noise.Next();
        if (o > d)
            d = uint8_t(d + DitherScale8(o - d, m, n));
        // The added amount is the mask scaled by the opacity, not the mask alone. It is measured
        // against d even when d was already at or above the opacity and stayed unchanged.
        ratio = Ratio(uint8_t(DitherScale8(m, o, n)), d);
    }
};

// Same rule as Limit8, with rounding in place of dither. fromPlane selects the per-sample opacity
// over the constant one.
struct Limit16 : NoNoise {
    uint16_t opacity;
    bool fromPlane;
    void operator()(uint16_t m, uint16_t& d, uint16_t& ratio, uint16_t planeOpacity)
    {
        const uint32_t o = fromPlane ? planeOpacity : opacity;
        // Moves d towards o by the fraction m. With m = 16384, o = 24576 and d = 8192 it becomes
        // 16384; the amount is then 12288 and the ratio 24576. A full mask of 32768 lands exactly
        // on o.
        if (o > d)
            d = uint16_t((o * m + uint32_t(d) * (32768u - m) + 16384) >> 15);
        ratio = Ratio(uint16_t((uint32_t(m) * o + 16384) >> 15), d);
    }
};

struct Limit32f : NoNoise {
    float opacity;
    bool fromPlane;
    void operator()(float m, float& d, float& ratio, float planeOpacity)
    {
        const float o = fromPlane ? planeOpacity : opacity;
        // Coverage already above the opacity is kept, never pulled down to it.
        if (o > d)
            d = (o - d) * m + d;
        // A coverage still at 0 has no share to divide: store 0 as the integer forms do.
        ratio = d == 0.0f ? 0.0f : float(double(m) * double(o) / double(d));
    }
};

void ScreenCoverageRatio8(int32_t mask, int32_t ratio, int32_t top, int32_t left, int32_t rows, int32_t cols,
                          uint8_t* coverage, int32_t coverageRowBytes, const PlaneSet* set)
{
    // The -1 says there is no opacity plane. The Noise is built anew for each call from the
    // coverage address and travels by value inside the step.
    CoverageWalk(mask, ratio, -1, top, left, rows, cols, coverage, coverageRowBytes, set, Screen8{Noise(coverage)});
}

void ScreenCoverageRatio16(int32_t mask, int32_t ratio, int32_t top, int32_t left, int32_t rows, int32_t cols,
                           uint16_t* coverage, int32_t coverageRowBytes, const PlaneSet* set)
{
    CoverageWalk(mask, ratio, -1, top, left, rows, cols, coverage, coverageRowBytes, set, Screen16{});
}

// The 32f forms take coverageRowBytes before the coverage pointer, the reverse of the 8 and 16 bit
// forms.
void ScreenCoverageRatio32f(int32_t mask, int32_t ratio, int32_t top, int32_t left, int32_t rows, int32_t cols,
                            int32_t coverageRowBytes, float* coverage, const PlaneSet* set)
{
    CoverageWalk(mask, ratio, -1, top, left, rows, cols, coverage, coverageRowBytes, set, Screen32f{});
}

void LimitCoverageRatio8(int32_t mask, int32_t ratio, int32_t top, int32_t left, int32_t rows, int32_t cols,
                         uint8_t* coverage, int32_t coverageRowBytes, uint8_t opacity, const PlaneSet* set)
{
    CoverageWalk(mask, ratio, -1, top, left, rows, cols, coverage, coverageRowBytes, set,
                 Limit8{Noise(coverage), opacity, false});
}

void LimitCoverageRatio16(int32_t mask, int32_t ratio, int32_t top, int32_t left, int32_t rows, int32_t cols,
                          uint16_t* coverage, int32_t coverageRowBytes, uint16_t opacity, const PlaneSet* set)
{
    Limit16 step;
    step.opacity = opacity;
    step.fromPlane = false;
    CoverageWalk(mask, ratio, -1, top, left, rows, cols, coverage, coverageRowBytes, set, step);
}

// Here the constant opacity comes last, after the plane set, unlike the integer forms.
void LimitCoverageRatio32f(int32_t mask, int32_t ratio, int32_t top, int32_t left, int32_t rows, int32_t cols,
                           int32_t coverageRowBytes, float* coverage, const PlaneSet* set, float opacity)
{
    Limit32f step;
    step.opacity = opacity;
    step.fromPlane = false;
    CoverageWalk(mask, ratio, -1, top, left, rows, cols, coverage, coverageRowBytes, set, step);
}

// In the by-plane forms opacity is a plane index, not a value. It must not be negative:
// CoverageWalk would take that as no plane and hand every step an opacity of 0.
void LimitCoverageByPlaneRatio8(int32_t mask, int32_t ratio, int32_t opacity, int32_t top, int32_t left, int32_t rows,
                                int32_t cols, uint8_t* coverage, int32_t coverageRowBytes, const PlaneSet* set)
{
    // The constant 0 is only a filler, as fromPlane makes the step read the plane's opacity
    // instead.
    CoverageWalk(mask, ratio, opacity, top, left, rows, cols, coverage, coverageRowBytes, set,
                 Limit8{Noise(coverage), 0, true});
}

void LimitCoverageByPlaneRatio16(int32_t mask, int32_t ratio, int32_t opacity, int32_t top, int32_t left, int32_t rows,
                                 int32_t cols, uint16_t* coverage, int32_t coverageRowBytes, const PlaneSet* set)
{
    Limit16 step;
    step.opacity = 0;
    step.fromPlane = true;
    CoverageWalk(mask, ratio, opacity, top, left, rows, cols, coverage, coverageRowBytes, set, step);
}

void LimitCoverageByPlaneRatio32f(int32_t mask, int32_t ratio, int32_t opacity, int32_t top, int32_t left, int32_t rows,
                                  int32_t cols, int32_t coverageRowBytes, float* coverage, const PlaneSet* set)
{
    Limit32f step;
    step.opacity = 0.0f;
    step.fromPlane = true;
    CoverageWalk(mask, ratio, opacity, top, left, rows, cols, coverage, coverageRowBytes, set, step);
}

// ---- scaling and premultiplication

template <class T, class Scale>
void ScalePlane(int32_t src, int32_t dst, int32_t top, int32_t left, int32_t rows, int32_t cols, const PlaneSet* set,
                Scale scale)
{
    Prepare(src, 1, set);
    Prepare(dst, 1, set);
    if (rows < 1 || cols < 1)
        return;
    for (int32_t r = 0; r < rows; ++r) {
        const T* s = PlaneAt<T>(set, src, int64_t(top) + r, left);
        T* d = PlaneAt<T>(set, dst, int64_t(top) + r, left);
        // Zero samples bypass the scale, so they stay exactly 0 and draw no noise. Each sample is
        // read before its own position is written, so src and dst may be the same plane.
        for (int32_t c = 0; c < cols; ++c)
            d[c] = s[c] == T(0) ? T(0) : scale(s[c]);
        scale.EndRow();
    }
}

void ScalePlaneToPlane8(int32_t src, int32_t dst, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t factor,
                        const PlaneSet* set)
{
    struct Step {
        Noise noise;
        uint32_t factor;
        uint8_t operator()(uint8_t s) { return uint8_t(DitherScale8(s, factor, noise.Next())); }
        void EndRow() { noise.Wrap(); }
    } step{Noise(PlaneAt<uint8_t>(set, src, top, left)), factor};
    ScalePlane<uint8_t>(src, dst, top, left, rows, cols, set, step);
}

void ScalePlaneToPlane16(int32_t src, int32_t dst, int32_t top, int32_t left, int32_t rows, int32_t cols,
                         uint16_t factor, const PlaneSet* set)
{
    struct Step {
        uint32_t factor;
        // Rounded product on the 32768 scale: s = 16384 with factor 16384 gives 8192, and a factor
        // of 32768 returns s unchanged.
        uint16_t operator()(uint16_t s) const { return uint16_t((s * factor + 16384) >> 15); }
        void EndRow() {}
    } step{factor};
    ScalePlane<uint16_t>(src, dst, top, left, rows, cols, set, step);
}

void ScalePlaneToPlane32f(int32_t src, int32_t dst, int32_t top, int32_t left, int32_t rows, int32_t cols,
                          const PlaneSet* set, float factor)
{
    struct Step {
        float factor;
        // No clamping, so a factor above 1 can carry samples past 1.
        float operator()(float s) const { return s * factor; }
        void EndRow() {}
    } step{factor};
    ScalePlane<float>(src, dst, top, left, rows, cols, set, step);
}

// Runs one matte routine over each plane from first up to first + count, in place, with the mask
// plane as the matte. Keep the mask outside that range: on its own turn it would be rewritten, and
// the planes after it would be worked with the changed values.
template <class T>
void MatteByPlane(int32_t first, int32_t count, int32_t mask, int32_t top, int32_t left, int32_t rows, int32_t cols,
                  const PlaneSet* set, TypedSlot<blnd::MatteFn<T>> slot)
{
    Prepare(first, count, set);
    Prepare(mask, 1, set);
    if (rows < 1 || cols < 1)
        return;
    // Looked up once through the slot, so the whole range uses whichever routine that slot holds.
    auto matte = Routine(slot);
    for (int32_t p = first; p < first + count; ++p) {
        T* plane = PlaneAt<T>(set, p, top, left);
        // Source, destination and mask all lie in the same plane set, hence the same rowBytes
        // three times.
        matte(plane, plane, PlaneAt<T>(set, mask, top, left), rows, cols, set->rowBytes, set->rowBytes, set->rowBytes);
    }
}

void MultiplyPlanesByMask8(int32_t first, int32_t count, int32_t mask, int32_t top, int32_t left, int32_t rows,
                           int32_t cols, const PlaneSet* set)
{
    MatteByPlane<uint8_t>(first, count, mask, top, left, rows, cols, set, blnd::kAddBlackMatte8Slot);
}
void MultiplyPlanesByMask16(int32_t first, int32_t count, int32_t mask, int32_t top, int32_t left, int32_t rows,
                            int32_t cols, const PlaneSet* set)
{
    MatteByPlane<uint16_t>(first, count, mask, top, left, rows, cols, set, blnd::kAddBlackMatte16Slot);
}
// The inverse direction differs only in the slot. What happens where the mask is 0 is decided by
// the routine in that slot.
void DividePlanesByMask8(int32_t first, int32_t count, int32_t mask, int32_t top, int32_t left, int32_t rows,
                         int32_t cols, const PlaneSet* set)
{
    MatteByPlane<uint8_t>(first, count, mask, top, left, rows, cols, set, blnd::kRemoveBlackMatte8Slot);
}
void DividePlanesByMask16(int32_t first, int32_t count, int32_t mask, int32_t top, int32_t left, int32_t rows,
                          int32_t cols, const PlaneSet* set)
{
    MatteByPlane<uint16_t>(first, count, mask, top, left, rows, cols, set, blnd::kRemoveBlackMatte16Slot);
}

// ---- bleeding colour into uncovered samples

template <class T>
void BleedColorIntoClear(int32_t first, int32_t count, int32_t mask, int32_t, int32_t, int32_t rows, int32_t cols,
                         const PlaneSet* set)
{
    Prepare(first, count, set);
    Prepare(mask, 1, set);
    if (rows < 1 || cols < 1)
        return;
    // Any non-zero mask value counts as covered, however faint.
    auto covered = [&](int32_t y, int32_t x) { return *PlaneAt<T>(set, mask, y, x) != T(0); };
    // A copy moves the samples of every plane of the range together.
    auto copy = [&](int32_t fy, int32_t fx, int32_t ty, int32_t tx) {
        for (int32_t p = first; p < first + count; ++p)
            *PlaneAt<T>(set, p, ty, tx) = *PlaneAt<T>(set, p, fy, fx);
    };
    // Tests a neighbouring pair in both directions and copies from the covered sample to the clear
    // one. Two covered or two clear samples are left alone, so covered colour is never
    // overwritten.
    auto pair = [&](int32_t ay, int32_t ax, int32_t by, int32_t bx) {
        const bool a = covered(ay, ax), b = covered(by, bx);
        if (a && !b)
            copy(ay, ax, by, bx);
        else if (!a && b)
            copy(by, bx, ay, ax);
    };
    // The passes run diagonal, vertical, horizontal, and a later copy replaces an earlier one.
    // With a mask outside the copied range, a side neighbour therefore wins over one above or
    // below, and that over a diagonal one. Changing the order changes the colours.
    for (int32_t y = 0; y + 1 < rows; ++y)
        for (int32_t x = 0; x + 1 < cols; ++x) {
            pair(y, x, y + 1, x + 1);
            pair(y, x + 1, y + 1, x);
        }
    for (int32_t y = 0; y + 1 < rows; ++y)
        for (int32_t x = 0; x < cols; ++x)
            pair(y, x, y + 1, x);
    // Within a pass the later pair wins too. For covered 10, clear, covered 30, the first pair
    // writes 10 into the middle and the second replaces it with 30.
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x + 1 < cols; ++x)
            pair(y, x, y, x + 1);
}

}  // namespace

// Enters the routines above in the pntg slots. They sit in an unnamed namespace, so other source
// files reach them only through the pointers handed over here.
void FillPntgCoverageSlots()
{
    // Each slot is paired with its function by hand, so a changed parameter list, such as the
    // differing order of the 32f forms, must be matched by whatever calls through that slot.
    FillSlots(kPntg, {
                         {kScreenCoverageRatio8Slot, &ScreenCoverageRatio8},
                         {kScreenCoverageRatio16Slot, &ScreenCoverageRatio16},
                         {kScreenCoverageRatio32fSlot, &ScreenCoverageRatio32f},
                         {kLimitCoverageRatio8Slot, &LimitCoverageRatio8},
                         {kLimitCoverageRatio16Slot, &LimitCoverageRatio16},
                         {kLimitCoverageRatio32fSlot, &LimitCoverageRatio32f},
                         {kLimitCoverageByPlaneRatio8Slot, &LimitCoverageByPlaneRatio8},
                         {kLimitCoverageByPlaneRatio16Slot, &LimitCoverageByPlaneRatio16},
                         {kLimitCoverageByPlaneRatio32fSlot, &LimitCoverageByPlaneRatio32f},
                         {kScalePlaneToPlane8Slot, &ScalePlaneToPlane8},
                         {kScalePlaneToPlane16Slot, &ScalePlaneToPlane16},
                         {kScalePlaneToPlane32fSlot, &ScalePlaneToPlane32f},
                         {kMultiplyPlanesByMask8Slot, &MultiplyPlanesByMask8},
                         {kMultiplyPlanesByMask16Slot, &MultiplyPlanesByMask16},
                         {kDividePlanesByMask8Slot, &DividePlanesByMask8},
                         {kDividePlanesByMask16Slot, &DividePlanesByMask16},
                         {kBleedColorIntoClear8Slot, &BleedColorIntoClear<uint8_t>},
                         {kBleedColorIntoClear16Slot, &BleedColorIntoClear<uint16_t>},
                         {kBleedColorIntoClear32fSlot, &BleedColorIntoClear<float>},
                     });
}

}  // namespace pixelprocs::pntg
