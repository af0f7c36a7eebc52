// blnd family: arithmetic on alpha and mask planes for compositing layers that
// carry transparency. The alpha left behind by a mix or a union is the weight
// that a following colour step gives the colour it concerns.

#include "pixelprocs/blnd/BlendAlphaMask.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"
#include "pixelprocs/blnd/BlendShared.h"
#include "pixelprocs/blnd/BlendWalk.h"

#include <algorithm>

namespace pixelprocs::blnd {

namespace {

// Op(a, b, c) on the samples of three planes at one position, by reference.
template <class A, class B, class C, class Op>
void WalkThree(A* a, B* b, C* c, int32_t rows, int32_t cols, int32_t as, int32_t bs, int32_t cs, Op op)
{
    // Called ahead of the size check, so it also runs for an empty area.
    CallCoreEnterRoutine();
    if (rows < 1 || cols < 1)
        return;
    // Each stride is converted with its own plane's sample type, since the three planes may differ
    // in type.
    const int64_t ap = SampleStride<A>(as), bp = SampleStride<B>(bs), cp = SampleStride<C>(cs);
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t x = 0; x < cols; ++x)
            op(a[r * ap + x], b[r * bp + x], c[r * cp + x]);
}

// ---- mix and record the source's share

void MixAndRecordShare8(const uint8_t* src, uint8_t* dst, uint8_t* alpha, int32_t rows, int32_t cols, int32_t ss,
                        int32_t ds, int32_t as)
{
    WalkThree(src, dst, alpha, rows, cols, ss, ds, as, [](const uint8_t& s, uint8_t& d, uint8_t& a) {
        // At zero the destination stays and the share is already 0; at 255 the source replaces it
        // and the share is already full. Neither case needs to write the alpha.
        if (a == 0)
            return;
        if (a == 255) {
            d = s;
            return;
        }
        // p is the source's part of the result r, and p / r replaces the mixing weight. For a =
        // 51, s = 200, d = 100: p = 40, r = 40 + 80 = 120, and the alpha becomes 40/120 of 255,
        // which is 85.
        const uint32_t p = Mul8(a, s), r = p + Mul8(255 - a, d);
        d = uint8_t(r);
        a = Divide8(p, r);
    });
}

void MixAndRecordShare16(const uint16_t* src, uint16_t* dst, uint16_t* alpha, int32_t rows, int32_t cols, int32_t ss,
                         int32_t ds, int32_t as)
{
    WalkThree(src, dst, alpha, rows, cols, ss, ds, as, [](const uint16_t& s, uint16_t& d, uint16_t& a) {
        if (a == 0)
            return;
        if (a == 32768) {
            d = s;
            return;
        }
        // r is narrowed to 16 bits first, so the share is measured against the very value stored
        // in d. For a = 8192, s = 32768, d = 16384: p = 8192, r = 20480, a share of two fifths.
        const uint32_t p = Mul16(a, s), r = uint16_t(p + Mul16(32768 - a, d));
        d = uint16_t(r);
        a = uint16_t(Ratio16(p, r));
    });
}

void MixAndRecordShare32f(const float* src, float* dst, float* alpha, int32_t rows, int32_t cols, int32_t ss,
                          int32_t ds, int32_t as)
{
    WalkThree(src, dst, alpha, rows, cols, ss, ds, as, [](const float& s, float& d, float& a) {
        if (a == 0.0f)
            return;
        // An alpha above 1 acts as full and is left as it is, not limited to 1.
        if (a >= 1.0f) {
            d = s;
            return;
        }
        const float p = a * s;
        const float r = p + (1.0f - a) * d;
        d = r;
        // Uses the unrounded p kept from before d was replaced: a = 0.25, s = 1, d = 0.5 gives r =
        // 0.625 and a share of 0.4.
        a = Share(p, r);
    });
}

// The mask is the weight of the old destination.
void MixByInverseMask8(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ss,
                       int32_t ds, int32_t ms)
{
    WalkThree(src, dst, mask, rows, cols, ss, ds, ms, [](const uint8_t& s, uint8_t& d, const uint8_t& m) {
        // The mix starts from the smaller of the two samples, so the difference is never negative.
        // With m = 51, s = 200 over d = 100 gives 100 + 80 = 180, and s = 100 over d = 200 gives
        // 100 + 20 = 120. Equal samples and m = 255 leave d alone.
        if (m == 0)
            d = s;
        else if (m != 255 && s > d)
            d = uint8_t(d + Mul8(s - d, 255 - m));
        else if (m != 255 && s < d)
            d = uint8_t(s + Mul8(d - s, m));
    });
}

// ---- uniting alphas behind

template <class T>
void WalkPairIn(T* a, T* b, int32_t rows, int32_t cols, int32_t as, int32_t bs, void (*op)(T&, T&))
{
    // Follows the same entry order as WalkThree. op gets references because it rewrites both
    // planes.
    CallCoreEnterRoutine();
    if (rows < 1 || cols < 1)
        return;
    const int64_t ap = SampleStride<T>(as), bp = SampleStride<T>(bs);
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t x = 0; x < cols; ++x)
            op(a[r * ap + x], b[r * bp + x]);
}

// Treats a as lying behind b, so a counts only where b leaves room: its part of the union is u -
// b, not the whole of a as in UniteAlpha8. For a = b = 128, u = 192 and a becomes 64/192 of 255,
// which is 85, where UniteAlpha8 leaves 170.
void UniteBehind8(uint8_t& a, uint8_t& b)
{
    const uint32_t u = b - Mul8(b, a) + a;
    // Must come before b is overwritten, because u - b needs the old b. Since a is at least
    // Mul8(b, a), u is not below b and the unsigned difference cannot wrap.
    a = Divide8(u - b, u);
    b = uint8_t(u);
}

void UniteBehind16(uint16_t& a, uint16_t& b)
{
    // The product is rounded by adding half of 32768 before the shift, and even two samples of
    // 65535 fit in 32 bits. For a = b = 16384, u = 24576 and a is left with a third of full.
    const uint32_t u = b - ((uint32_t(a) * b + 16384) >> 15) + a;
    a = uint16_t(Ratio16(u - b, u));
    b = uint16_t(u);
}

void UniteBehind32f(float& a, float& b)
{
    const float u = (a + b) - a * b;
    // Same order as the integer forms: 0.5 behind 0.5 gives u = 0.75 and a share of 0.25 / 0.75.
    a = Share(u - b, u);
    b = u;
}

// Binding kOp as a template argument yields a plain function per depth without an op parameter,
// which is the form the slots take.
template <class T, void (*kOp)(T&, T&)>
void UniteAlphaBehind(T* a, T* b, int32_t rows, int32_t cols, int32_t as, int32_t bs)
{
    WalkPairIn<T>(a, b, rows, cols, as, bs, kOp);
}

// ---- combining masks

template <class T, class Mul, class Inverse>
void CombineMasks(const T* a, const T* b, T* dst, int32_t rows, int32_t cols, int32_t as, int32_t bs, int32_t ds,
                  uint8_t ia, uint8_t ib, uint8_t ir, Mul mul, Inverse inverse)
{
    WalkThree(a, b, dst, rows, cols, as, bs, ds, [=](const T& x0, const T& y0, T& d) {
        // Any nonzero flag inverts. No flags give the product of the masks, ib alone takes b out
        // of a, and all three give the union: 155 and 204 invert to 100 and 51, multiply to 20,
        // and invert back to 235. Both inputs are copied before d is written, so dst may be the
        // same plane as a or b.
        const T x = ia ? inverse(x0) : x0, y = ib ? inverse(y0) : y0;
        const T p = mul(x, y);
        d = ir ? inverse(p) : p;
    });
}

void CombineMasks8(const uint8_t* a, const uint8_t* b, uint8_t* dst, int32_t rows, int32_t cols, int32_t as, int32_t bs,
                   int32_t ds, uint8_t ia, uint8_t ib, uint8_t ir)
{
    CombineMasks(
        a, b, dst, rows, cols, as, bs, ds, ia, ib, ir, [](uint8_t x, uint8_t y) { return uint8_t(Mul8(x, y)); },
        [](uint8_t v) { return uint8_t(255 - v); });
}

void CombineMasks16(const uint16_t* a, const uint16_t* b, uint16_t* dst, int32_t rows, int32_t cols, int32_t as,
                    int32_t bs, int32_t ds, uint8_t ia, uint8_t ib, uint8_t ir)
{
    CombineMasks(
        a, b, dst, rows, cols, as, bs, ds, ia, ib, ir, [](uint16_t x, uint16_t y) { return uint16_t(Mul16(x, y)); },
        [](uint16_t v) { return uint16_t(32768 - v); });
}

// The float inputs are limited to 0..1 before anything else.
void CombineMasks32fLimited(const float* a, const float* b, float* dst, int32_t rows, int32_t cols, int32_t as,
                            int32_t bs, int32_t ds, uint8_t ia, uint8_t ib, uint8_t ir)
{
    WalkThree(a, b, dst, rows, cols, as, bs, ds, [=](const float& a0, const float& b0, float& d) {
        // Inverting an unlimited 1.5 would give -0.5 and a negative product; with the limit,
        // inputs, product and inverse all stay in 0..1.
        const float x0 = std::clamp(a0, 0.0f, 1.0f), y0 = std::clamp(b0, 0.0f, 1.0f);
        const float x = ia ? 1.0f - x0 : x0, y = ib ? 1.0f - y0 : y0;
        const float p = x * y;
        d = ir ? 1.0f - p : p;
    });
}

// ---- stepped mask and fills

void MultiplyByMaskStepped8(const uint8_t* mask, uint8_t* dst, int32_t rows, int32_t cols, int32_t ms, int32_t ds,
                            int32_t mstep, int32_t dstep, uint8_t invert)
{
    CallCoreEnterRoutine();
    if (rows < 1 || cols < 1)
        return;
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < cols; ++c) {
            // Strides and steps are plain sample counts, which for 8-bit data equal bytes, so no
            // stride conversion is needed.
            const uint8_t m = mask[r * ms + c * mstep];
            uint8_t& d = dst[r * ds + c * dstep];
            // The inversion applies to the mask, not the result: m = 51 and d = 100 gives 20, or
            // 204 * 100 / 255 = 80 when inverted.
            d = uint8_t(Mul8(invert ? 255 - m : m, d));
        }
    }
}

// For the unsigned types the test m <= 0 means exactly 0; for float it also catches negative
// masks, while a NaN mask keeps d. Walk2 is given dst ahead of the mask, so the strides are
// swapped to match.
template <class T>
void FillWhereMaskZero(const T* mask, T* dst, int32_t rows, int32_t cols, int32_t ms, int32_t ds, T value)
{
    CallCoreEnterRoutine();
    Walk2(dst, mask, rows, cols, ds, ms, [value](T d, T m) { return m <= T(0) ? value : d; });
}

void FillWhiteWhereMaskZero8(const uint8_t* mask, uint8_t* dst, int32_t rows, int32_t cols, int32_t ms, int32_t ds)
{
    // The explicit template argument is needed: the literal 255 is an int and would clash with the
    // uint8_t deduced from the planes.
    FillWhereMaskZero<uint8_t>(mask, dst, rows, cols, ms, ds, 255);
}

}  // namespace

// Each entry must match its slot in depth and signature. The float combine slot gets the limiting
// version, whereas the integer ones take their inputs as they come.
void FillBlendAlphaMaskSlots()
{
    FillSlots(kBlnd, {
                         {kMixAndRecordShare8Slot, &MixAndRecordShare8},
                         {kMixByInverseMask8Slot, &MixByInverseMask8},
                         {kFillWhiteWhereMaskZero8Slot, &FillWhiteWhereMaskZero8},
                         {kUniteAlphaBehind8Slot, &UniteAlphaBehind<uint8_t, &UniteBehind8>},
                         {kCombineMasks8Slot, &CombineMasks8},
                         {kMultiplyByMaskStepped8Slot, &MultiplyByMaskStepped8},
                         {kFillWhereMaskZero8Slot, &FillWhereMaskZero<uint8_t>},
                         {kCombineMasks16Slot, &CombineMasks16},
                         {kMixAndRecordShare16Slot, &MixAndRecordShare16},
                         {kUniteAlphaBehind16Slot, &UniteAlphaBehind<uint16_t, &UniteBehind16>},
                         {kFillWhereMaskZero16Slot, &FillWhereMaskZero<uint16_t>},
                         {kCombineMasks32fSlot, &CombineMasks32fLimited},
                         {kUniteAlphaBehind32fSlot, &UniteAlphaBehind<float, &UniteBehind32f>},
                         {kMixAndRecordShare32fSlot, &MixAndRecordShare32f},
                         {kFillWhereMaskZero32fSlot, &FillWhereMaskZero<float>},
                     });
}

}  // namespace pixelprocs::blnd
