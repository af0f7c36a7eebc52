// blnd family: alpha planes and mattes. Uniting two alphas leaves the source's
// share of the result in the source plane, ready to weight a colour blend.

#include "pixelprocs/blnd/BlendAlpha.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"
#include "pixelprocs/blnd/BlendShared.h"

#include <algorithm>

namespace pixelprocs::blnd {

namespace {

// Rewrites pairs of alpha planes, multiplies colour by an alpha, and flattens colour over white,
// black or grey. The pair routines share WalkPair, which turns byte strides into sample strides
// and hands op both samples by reference, so one pass can update source and destination together.
// Flattening over white rests on one formula per depth, picked by sample type through White, with
// full alpha at 255, 32768 or 1.0. The routines have internal linkage and are handed out through
// the slots that FillBlendAlphaSlots fills.
template <class T, class Op>
void WalkPair(T* src, T* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds, Op op)
{
    if (rows < 1 || cols < 1)
        return;
    const int64_t sp = SampleStride<T>(ss), dp = SampleStride<T>(ds);
    for (int32_t r = 0; r < rows; ++r) {
        T* s = src + r * sp;
        T* d = dst + r * dp;
        for (int32_t c = 0; c < cols; ++c)
            op(s[c], d[c]);
    }
}

// ---- uniting two alphas

void UniteAlpha8(uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    WalkPair(src, dst, rows, cols, ss, ds, [](uint8_t& s, uint8_t& d) {
        // u must be taken before d is overwritten, and s is divided last because it is still an
        // input. With s = d = 128 the product is 64, so d becomes 192 and s becomes 128/192 of
        // full, which is 170.
        const uint32_t u = s + d - Mul8(s, d);
        d = uint8_t(u);
        s = Divide8(s, u);
    });
}

void UniteAlpha16(uint16_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    WalkPair(src, dst, rows, cols, ss, ds, [](uint16_t& s, uint16_t& d) {
        // Same steps with full at 32768: two alphas of 16384 give a union of 24576 and leave the
        // source a share of two thirds.
        const uint32_t u = s + d - Mul16(s, d);
        d = uint16_t(u);
        s = uint16_t(Ratio16(s, u));
    });
}

void UniteAlpha32f(float* src, float* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    WalkPair(src, dst, rows, cols, ss, ds, [](float& s, float& d) {
        const float u = s + d - s * d;
        d = u;
        s = Share(s, u);
    });
}

// ---- knocking one alpha out of another

template <class T, uint32_t kFull, uint32_t (*kMul)(uint32_t, uint32_t)>
void KnockOut(T* src, T* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    WalkPair(src, dst, rows, cols, ss, ds, [](T& s, T& d) {
        // A full source clears d and stays full, while a zero source changes neither plane. The
        // source plane therefore ends up holding just 0 or full.
        if (s == kFull) {
            d = 0;
        } else if (s != 0) {
            // Nothing was there to remove, so the source is reset to 0 instead of being marked
            // full.
            if (d == 0) {
                s = 0;
            } else {
                // With 8-bit s = 55 and d = 51, d becomes 200 * 51 / 255 = 40 and s becomes 0.
                // With s = 254 and d = 100 the product rounds to 0, so s becomes 255 as if the
                // knock-out had been complete. kFull - s is unsigned, so s must not exceed kFull.
                d = T(kMul(kFull - s, d));
                s = d == 0 ? T(kFull) : T(0);
            }
        }
    });
}

void KnockOutAlpha32f(float* src, float* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    WalkPair(src, dst, rows, cols, ss, ds, [](float& s, float& d) {
        if (s >= 1.0f) {
            d = 0.0f;
        } else if (s > 0.0f) {
            // Written as a negated test so that a negative or NaN destination also takes this
            // branch.
            if (!(d > 0.0f)) {
                s = 0.0f;
            } else {
                d = (1.0f - s) * d;
                // 1 - s is above 0 here, so d reaches 0 only if the product underflows.
                s = d == 0.0f ? 1.0f : 0.0f;
            }
        }
    });
}

// ---- premultiplying with column steps

template <class T, class Op>
void PremultiplyWalk(const uint8_t* alpha, T* dst, int32_t rows, int32_t cols, int32_t as, int32_t ds, int32_t astep,
                     int32_t dstep, Op op)
{
    if (rows < 1 || cols < 1)
        return;
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < cols; ++c) {
            // Unlike WalkPair, the strides are used as given: bytes for the alpha, samples for
            // dst. The column steps let either side sit inside interleaved pixels. The 64-bit r
            // and c keep the index products from overflowing int32_t.
            const uint8_t a = alpha[r * as + c * astep];
            T& d = dst[r * ds + c * dstep];
            // Neither a zero sample nor a full alpha would change d, so both skip the
            // multiplication; for float this also keeps d exact under full alpha.
            if (d != T(0) && a != 255)
                d = op(a, d);
        }
    }
}

void PremultiplyStepped8(const uint8_t* alpha, uint8_t* dst, int32_t rows, int32_t cols, int32_t as, int32_t ds,
                         int32_t astep, int32_t dstep)
{
    PremultiplyWalk(alpha, dst, rows, cols, as, ds, astep, dstep,
                    [](uint8_t a, uint8_t d) { return uint8_t(Mul8(a, d)); });
}

void PremultiplyStepped16(const uint8_t* alpha, uint16_t* dst, int32_t rows, int32_t cols, int32_t as, int32_t ds,
                          int32_t astep, int32_t dstep)
{
    // Adding 127 rounds to the nearest value: d = 32768 with a = 128 gives 16448. The largest sum,
    // 65535 * 255 + 127, still fits in 32 bits.
    PremultiplyWalk(alpha, dst, rows, cols, as, ds, astep, dstep,
                    [](uint8_t a, uint16_t d) { return uint16_t((uint32_t(d) * a + 127) / 255); });
}

void PremultiplyStepped32f(const uint8_t* alpha, float* dst, int32_t rows, int32_t cols, int32_t as, int32_t ds,
                           int32_t astep, int32_t dstep)
{
    PremultiplyWalk(alpha, dst, rows, cols, as, ds, astep, dstep,
                    [](uint8_t a, float d) { return float(double(a) * double(d) * double(kInv255f)); });
}

// ---- flattening over white in place

uint8_t OverWhite8(uint32_t c, uint32_t a)
{
    // Scaling the distance from white needs one multiplication instead of two. For c = 55 and a =
    // 51 the distance 200 shrinks to 40, giving 215.
    return uint8_t(255 - Mul8(255 - c, a));
}
uint16_t OverWhite16(uint32_t c, uint32_t a)
{
    // The subtraction is unsigned, so c must lie in 0..32768.
    return uint16_t(32768 - Mul16(32768 - c, a));
}
float OverWhite32f(float c, float a)
{
    return 1.0f - (1.0f - c) * a;
}

// Lets the templates below pick full scale and flattening formula from the sample type alone.
template <class T>
struct White;
template <>
struct White<uint8_t> {
    static constexpr uint8_t kFull = 255;
    static uint8_t Flatten(uint8_t c, uint8_t a) { return OverWhite8(c, a); }
};
template <>
struct White<uint16_t> {
    static constexpr uint16_t kFull = 32768;
    static uint16_t Flatten(uint16_t c, uint16_t a) { return OverWhite16(c, a); }
};
template <>
struct White<float> {
    static constexpr float kFull = 1.0f;
    static float Flatten(float c, float a) { return OverWhite32f(c, a); }
};

// Alpha first, then three colour samples: flatten(p, a) takes each pixel p whose alpha a is
// not full, and the alpha becomes 0.
template <class T, class Flatten>
void EachPartialAlpha(T* pixels, uint32_t count, Flatten flatten)
{
    for (uint64_t i = 0; i < count; ++i) {
        T* p = pixels + 4 * i;
        const T a = p[0];
        if (a == White<T>::kFull)
            continue;
        flatten(p, a);
        // Cleared after flatten has run. The pass must not be repeated on the same pixels: a
        // second run would read this 0 as fully transparent and turn the flattened colour white.
        p[0] = 0;
    }
}

template <class T>
void MatteWhiteInterleaved(T* pixels, uint32_t count)
{
    using W = White<T>;
    EachPartialAlpha(pixels, count, [](T* p, T a) {
        // Zero alpha writes full directly, so an infinite or NaN float colour cannot leak through
        // a multiplication by 0.
        for (int k = 1; k < 4; ++k)
            p[k] = a == T(0) ? W::kFull : W::Flatten(p[k], a);
    });
}

uint8_t TowardNeutral8(int32_t c, int32_t a)
{
    const int32_t x = (c - 128) * a;
    // Adding 128 and folding in t >> 8 divides by 255 with rounding. The extra 1 for negative x
    // makes both sides of 128 round alike: with a = 128, c = 129 stays 129 and c = 127 stays 127,
    // where without it 127 would become 128. The shifts of negative values must be arithmetic.
    const int32_t t = x - (x < 0 ? 1 : 0) + 128;
    return uint8_t(128 + ((t + (t >> 8)) >> 8));
}

uint16_t TowardNeutral16(int32_t c, int32_t a)
{
    // The 1 taken off below the middle makes halves round away from 16384 on both sides: at a =
    // 16384, c = 16383 and c = 16385 both keep their value.
    return uint16_t(16384 + ((int64_t(a) * (c - 16384) - (c < 16384 ? 1 : 0) + 16384) >> 15));
}

template <class T, T (*kNeutral)(int32_t, int32_t)>
void MatteWhiteLab(T* pixels, uint32_t count)
{
    using W = White<T>;
    EachPartialAlpha(pixels, count, [](T* p, T a) {
        // White here means a full first colour sample and neutral second and third ones. Those two
        // need no zero-alpha case, since kNeutral already returns the middle value for a = 0.
        p[1] = a == 0 ? W::kFull : W::Flatten(p[1], a);
        p[2] = kNeutral(p[2], a);
        p[3] = kNeutral(p[3], a);
    });
}

template <class T, int kPerPixel>
void MatteWhiteByAlpha(T* samples, const T* alpha, uint32_t count)
{
    using W = White<T>;
    for (uint64_t i = 0; i < count; ++i) {
        // One alpha serves kPerPixel samples, all of them treated as colour. The alpha run is
        // const and keeps its values, unlike the interleaved form.
        const T a = alpha[i];
        if (a == W::kFull)
            continue;
        T* p = samples + kPerPixel * i;
        for (int k = 0; k < kPerPixel; ++k)
            p[k] = a == T(0) ? W::kFull : W::Flatten(p[k], a);
    }
}

// ---- flattening into a destination

enum class Matte { White, Black, Grey };

// Grey pulls c toward 128 and splits there so that no unsigned difference goes negative. At a =
// 51, c = 228 gives 128 + 20 = 148 and c = 28 gives 28 + 80 = 108.
template <Matte kMatte>
uint8_t Flatten8(uint32_t c, uint32_t a)
{
    if constexpr (kMatte == Matte::White)
        return OverWhite8(c, a);
    else if constexpr (kMatte == Matte::Black)
        return uint8_t(Mul8(c, a));
    else
        return c >= 128 ? uint8_t(128 + Mul8(c - 128, a)) : uint8_t(c + Mul8(128 - c, 255 - a));
}

template <Matte kMatte>
void MatteCopy8(const uint8_t* src, uint8_t* dst, const uint8_t* alpha, int16_t channels, int32_t count)
{
    // Any other channel count returns with dst untouched.
    if (count < 1 || (channels != 1 && channels != 3 && channels != 4))
        return;
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t a = alpha[i];
        // Full alpha is not skipped here as it is in place, because dst still has to receive the
        // sample.
        for (int64_t k = i * channels; k < (i + 1) * channels; ++k)
            dst[k] = Flatten8<kMatte>(src[k], a);
    }
}

}  // namespace

// Each template instance must pair its sample type with the matching full value, multiplier or
// neutral function, and the slot's depth must agree with them. The Lab form is registered for 8
// and 16 bits only.
void FillBlendAlphaSlots()
{
    FillSlots(kBlnd, {
                         {kUniteAlpha8Slot, &UniteAlpha8},
                         {kKnockOutAlpha8Slot, &KnockOut<uint8_t, 255, &Mul8>},
                         {kUniteAlpha16Slot, &UniteAlpha16},
                         {kKnockOutAlpha16Slot, &KnockOut<uint16_t, 32768, &Mul16>},
                         {kMatteWhiteInterleaved8Slot, &MatteWhiteInterleaved<uint8_t>},
                         {kMatteWhiteLabInterleaved8Slot, &MatteWhiteLab<uint8_t, &TowardNeutral8>},
                         {kMatteWhiteByAlpha8x4Slot, &MatteWhiteByAlpha<uint8_t, 4>},
                         {kMatteWhiteByAlpha8Slot, &MatteWhiteByAlpha<uint8_t, 1>},
                         {kPremultiplyStepped8Slot, &PremultiplyStepped8},
                         {kMatteWhiteCopy8Slot, &MatteCopy8<Matte::White>},
                         {kMatteBlackCopy8Slot, &MatteCopy8<Matte::Black>},
                         {kMatteGreyCopy8Slot, &MatteCopy8<Matte::Grey>},
                         {kMatteWhiteInterleaved16Slot, &MatteWhiteInterleaved<uint16_t>},
                         {kMatteWhiteLabInterleaved16Slot, &MatteWhiteLab<uint16_t, &TowardNeutral16>},
                         {kMatteWhiteByAlpha16x4Slot, &MatteWhiteByAlpha<uint16_t, 4>},
                         {kMatteWhiteByAlpha16Slot, &MatteWhiteByAlpha<uint16_t, 1>},
                         {kPremultiplyStepped16Slot, &PremultiplyStepped16},
                         {kMatteWhiteInterleaved32fSlot, &MatteWhiteInterleaved<float>},
                         {kMatteWhiteByAlpha32fSlot, &MatteWhiteByAlpha<float, 1>},
                         {kPremultiplyStepped32fSlot, &PremultiplyStepped32f},
                         {kUniteAlpha32fSlot, &UniteAlpha32f},
                         {kKnockOutAlpha32fSlot, &KnockOutAlpha32f},
                     });
}

}  // namespace pixelprocs::blnd
