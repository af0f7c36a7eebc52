// blnd family: lighter colour and darker colour. The whole source pixel
// replaces the destination pixel (moved by the weight) when its luminosity is
// strictly greater (lighter) or strictly less (darker); otherwise the pixel is
// left alone.

#include "pixelprocs/blnd/BlendLighterDarker.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"
#include "pixelprocs/blnd/BlendShared.h"

#include <type_traits>

namespace pixelprocs::blnd {

namespace {

// Chooses what decides the comparison: luminosity of three channels, that luminosity scaled by the
// fourth channel, or channel 0 as it stands. It does not change which channels are written.
enum class Key { Rgb, RgbAlpha, FirstChannel };

// Integer samples use int32_t, which holds the full 16-bit weight of 32768 as well as signed
// differences; float samples keep float weights. KeyOf also returns this type for the
// first-channel key.
template <class T>
using Weight = std::conditional_t<std::is_same_v<T, float>, float, int32_t>;

template <class T>
constexpr Weight<T> kFull = sizeof(T) == 1 ? 255 : 32768;
// Needed because the general form tells depths apart by size alone and would give float a full
// weight of 32768.
template <>
constexpr Weight<float> kFull<float> = 1.0f;

// The value compared between source and destination.
template <Key kKey, class T>
auto KeyOf(const T* c)
{
    // In the alpha form a bright but thin pixel can lose: luminosity 200 with c[3] = 64 gives a
    // key near 50, below luminosity 100 with c[3] = 255. That form reads c[3], so it needs four
    // channels; the luminosity forms need three.
    if constexpr (kKey == Key::FirstChannel)
        return Weight<T>(c[0]);
    else if constexpr (std::is_same_v<T, float>)
        return LumFloat(c[0], c[1], c[2]);
    else if constexpr (kKey == Key::Rgb)
        return Lum(c[0], c[1], c[2]);
    else if constexpr (sizeof(T) == 1)
        return int32_t(Mul8(uint32_t(Lum(c[0], c[1], c[2])), c[3]));
    else
        return int32_t(Mul16(uint32_t(Lum(c[0], c[1], c[2])), c[3]));
}

// The destination goes first and the source second, so weight 0 stands for the old value and the
// full weight for the source.
template <class T>
T ExtremumMove(T d, T s, Weight<T> w)
{
    if constexpr (std::is_same_v<T, float>)
        return LerpFloat(d, s, w);
    else if constexpr (sizeof(T) == 1)
        return T(Lerp8(d, s, w));
    else
        return T(Lerp16(d, s, w));
}

// Decides once for the whole pixel, then moves all kN channels or none, so the result never mixes
// channels picked separately from the two sides.
template <bool kLighter, Key kKey, int kN, class T>
void ExtremumPixel(const T (&s)[kN], T* const (&d)[kN], int64_t at, Weight<T> w)
{
    if (w == 0)
        return;
    // The channels lie in separate planes, so they are gathered into one array: KeyOf needs them
    // side by side, and the move below needs the values from before the writes.
    T dv[kN];
    for (int i = 0; i < kN; ++i)
        dv[i] = d[i][at];
    const auto ls = KeyOf<kKey>(s), ld = KeyOf<kKey>(dv);
    // The negated tests matter. Equal keys, such as 120 against 120, leave the pixel alone in both
    // modes, and so does a float NaN, for which each comparison is false. Rewriting them as <= or
    // >= would let NaN pixels through.
    if (kLighter ? !(ls > ld) : !(ls < ld))
        return;
    // In the alpha form this covers the fourth plane too, so destination alpha moves by the same
    // weight as the colour.
    for (int i = 0; i < kN; ++i)
        d[i][at] = ExtremumMove<T>(dv[i], s[i], w);
}

// Source planes (or a constant colour when src is null), destination planes,
// and a mask (full weight when null).
template <bool kLighter, Key kKey, int kN, class T>
void ExtremumWalk(const T* const (&src)[kN], const T (&constant)[kN], T* const (&dst)[kN], const T* mask, int32_t rows,
                  int32_t cols, int32_t ss, int32_t ds, int32_t ms)
{
    if (rows < 1 || cols < 1)
        return;
    // Steps are in samples and shared by the planes of one side: all source planes must have the
    // same byte stride, and so must all destination planes.
    const int64_t sst = SampleStride<T>(ss), dstep = SampleStride<T>(ds), mst = SampleStride<T>(ms);
    for (int32_t r = 0; r < rows; ++r) {
        T* drow[kN];
        for (int i = 0; i < kN; ++i)
            drow[i] = dst[i] + r * dstep;
        for (int32_t c = 0; c < cols; ++c) {
            T s[kN];
            // Just src[0] is tested, so the source planes must be all set or all null; a null
            // among the later ones would be dereferenced.
            for (int i = 0; i < kN; ++i)
                s[i] = src[0] ? src[i][r * sst + c] : constant[i];
            const Weight<T> w = mask ? Weight<T>(mask[r * mst + c]) : kFull<T>;
            ExtremumPixel<kLighter, kKey, kN, T>(s, drow, c, w);
        }
    }
}

template <bool kLighter, class T>
void ExtremumByMask(const T* sr, const T* sg, const T* sb, T* dr, T* dg, T* db, const T* mask, int32_t rows,
                    int32_t cols, int32_t ss, int32_t ds, int32_t ms)
{
    // The empty braces zero the constant colour, which is not read as long as sr is set.
    ExtremumWalk<kLighter, Key::Rgb, 3, T>({sr, sg, sb}, {}, {dr, dg, db}, mask, rows, cols, ss, ds, ms);
}

template <bool kLighter, class T>
void ExtremumByConstant(T r, T g, T b, T* dr, T* dg, T* db, const T* mask, int32_t rows, int32_t cols, int32_t ds,
                        int32_t ms)
{
    // Null planes switch the walk to the constant colour, so the source stride of 0 is not used to
    // reach any sample.
    ExtremumWalk<kLighter, Key::Rgb, 3, T>({nullptr, nullptr, nullptr}, {r, g, b}, {dr, dg, db}, mask, rows, cols, 0,
                                           ds, ms);
}

template <bool kLighter, class T>
void ExtremumPlainMode(const T* sr, const T* sg, const T* sb, T* dr, T* dg, T* db, int32_t rows, int32_t cols,
                       int32_t ss, int32_t ds)
{
    // The null mask makes the walk use kFull for each pixel, which leaves the mask stride of 0
    // without effect.
    ExtremumWalk<kLighter, Key::Rgb, 3, T>({sr, sg, sb}, {}, {dr, dg, db}, nullptr, rows, cols, ss, ds, 0);
}

template <bool kLighter, class T>
void AlphaByMask(const T* sr, const T* sg, const T* sb, const T* sa, T* dr, T* dg, T* db, T* da, const T* mask,
                 int32_t rows, int32_t cols, int32_t ss, int32_t ds, int32_t ms)
{
    ExtremumWalk<kLighter, Key::RgbAlpha, 4, T>({sr, sg, sb, sa}, {}, {dr, dg, db, da}, mask, rows, cols, ss, ds, ms);
}

template <bool kLighter, class T>
void FirstChannelByMask(const T* s0, const T* s1, const T* s2, T* d0, T* d1, T* d2, const T* mask, int32_t rows,
                        int32_t cols, int32_t ss, int32_t ds, int32_t ms)
{
    // The first plane alone decides, yet all three move. In the lighter form s0 = 90 over d0 = 80
    // replaces the pixel even if s1 and s2 are below d1 and d2.
    ExtremumWalk<kLighter, Key::FirstChannel, 3, T>({s0, s1, s2}, {}, {d0, d1, d2}, mask, rows, cols, ss, ds, ms);
}

}  // namespace

// The RGB key is registered at three depths, each with mask, constant and plain forms. The alpha
// and first-channel keys have just mask forms, at 8 and 16 bits.
void FillBlendLighterDarkerSlots()
{
    FillSlots(kBlnd, {
                         {kLighterColorByMask8Slot, &ExtremumByMask<true, uint8_t>},
                         {kLighterColorByConstant8Slot, &ExtremumByConstant<true, uint8_t>},
                         {kLighterColor8Slot, &ExtremumPlainMode<true, uint8_t>},
                         {kLighterColorByMask16Slot, &ExtremumByMask<true, uint16_t>},
                         {kLighterColorByConstant16Slot, &ExtremumByConstant<true, uint16_t>},
                         {kLighterColor16Slot, &ExtremumPlainMode<true, uint16_t>},
                         {kLighterColorByMask32fSlot, &ExtremumByMask<true, float>},
                         {kLighterColorByConstant32fSlot, &ExtremumByConstant<true, float>},
                         {kLighterColor32fSlot, &ExtremumPlainMode<true, float>},
                         {kDarkerColorByMask8Slot, &ExtremumByMask<false, uint8_t>},
                         {kDarkerColorByConstant8Slot, &ExtremumByConstant<false, uint8_t>},
                         {kDarkerColor8Slot, &ExtremumPlainMode<false, uint8_t>},
                         {kDarkerColorByMask16Slot, &ExtremumByMask<false, uint16_t>},
                         {kDarkerColorByConstant16Slot, &ExtremumByConstant<false, uint16_t>},
                         {kDarkerColor16Slot, &ExtremumPlainMode<false, uint16_t>},
                         {kDarkerColorByMask32fSlot, &ExtremumByMask<false, float>},
                         {kDarkerColorByConstant32fSlot, &ExtremumByConstant<false, float>},
                         {kDarkerColor32fSlot, &ExtremumPlainMode<false, float>},
                         {kLighterColorAlphaByMask8Slot, &AlphaByMask<true, uint8_t>},
                         {kLighterColorAlphaByMask16Slot, &AlphaByMask<true, uint16_t>},
                         {kDarkerColorAlphaByMask8Slot, &AlphaByMask<false, uint8_t>},
                         {kDarkerColorAlphaByMask16Slot, &AlphaByMask<false, uint16_t>},
                         {kLighterFirstChannelByMask8Slot, &FirstChannelByMask<true, uint8_t>},
                         {kLighterFirstChannelByMask16Slot, &FirstChannelByMask<true, uint16_t>},
                         {kDarkerFirstChannelByMask8Slot, &FirstChannelByMask<false, uint8_t>},
                         {kDarkerFirstChannelByMask16Slot, &FirstChannelByMask<false, uint16_t>},
                     });
}

}  // namespace pixelprocs::blnd
