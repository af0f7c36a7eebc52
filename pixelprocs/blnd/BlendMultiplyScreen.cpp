// blnd family: multiply, screen, darken and lighten, channel by channel, and
// copying, setting or clearing bits of a bit plane through a threshold mask.

#include "pixelprocs/blnd/BlendMultiplyScreen.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendShared.h"
#include "pixelprocs/blnd/BlendWalk.h"

namespace pixelprocs::blnd {

namespace {

// ---- per-sample values. The 8-bit weighted forms move d by a share of a
// distance that is never negative, so one Mul8 on 0..255 does it.

uint8_t MultiplyToward8(uint32_t s, uint32_t d, uint32_t w)
{
    // The product never exceeds d, so the inner difference cannot wrap below zero. With s 51 and d
    // 200 the product is 40 and the distance 160; weight 51, a fifth, takes off 32 and gives 168.
    return uint8_t(d - Mul8(w, d - Mul8(s, d)));
}

uint8_t ScreenToward8(uint32_t s, uint32_t d, uint32_t w)
{
    // Screen is s + d - s * d / 255, so its distance above d is just s less the product. With s
    // 200 and d 51 that is 160; weight 51 adds 32 and gives 83.
    return uint8_t(d + Mul8(w, s - Mul8(s, d)));
}

// Mul16 works on unsigned values; the signed result lets callers subtract and mix without further
// casts.
int32_t Product16(int32_t s, int32_t d)
{
    return int32_t(Mul16(uint32_t(s), uint32_t(d)));
}

int32_t Screen16Value(int32_t s, int32_t d)
{
    // Stays within 32768 for samples in range: two samples of 16384 give 32768 - 8192 = 24576.
    return s + d - Product16(s, d);
}

// ---- masked

void MultiplyByMask8(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ss,
                     int32_t ds, int32_t ms)
{
    // The lambda's return value becomes the new destination sample, and the mask sample serves as
    // the weight.
    Walk3(src, dst, mask, rows, cols, ss, ds, ms,
          [](uint8_t s, uint8_t d, uint8_t m) { return MultiplyToward8(s, d, m); });
}

void ScreenByMask8(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ss,
                   int32_t ds, int32_t ms)
{
    Walk3(src, dst, mask, rows, cols, ss, ds, ms,
          [](uint8_t s, uint8_t d, uint8_t m) { return ScreenToward8(s, d, m); });
}

void MultiplyByMask16(const uint16_t* src, uint16_t* dst, const uint16_t* mask, int32_t rows, int32_t cols, int32_t ss,
                      int32_t ds, int32_t ms)
{
    // The mask is 16 bits wide and goes to Lerp16 unconverted, so it must already be on the 0 to
    // 32768 scale, unlike the 8-bit opacity of the forms further down.
    Walk3(src, dst, mask, rows, cols, ss, ds, ms,
          [](uint16_t s, uint16_t d, uint16_t m) { return uint16_t(Lerp16(d, Product16(s, d), m)); });
}

void ScreenByMask16(const uint16_t* src, uint16_t* dst, const uint16_t* mask, int32_t rows, int32_t cols, int32_t ss,
                    int32_t ds, int32_t ms)
{
    // Here the target lies at or above d, where the multiply's lies at or below it; Lerp16 is
    // given the end value, so one call shape covers both directions.
    Walk3(src, dst, mask, rows, cols, ss, ds, ms,
          [](uint16_t s, uint16_t d, uint16_t m) { return uint16_t(Lerp16(d, Screen16Value(s, d), m)); });
}

void DarkenByMask8(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ss,
                   int32_t ds, int32_t ms)
{
    // The comparison comes first so that d - s is positive before it is made unsigned. With s 100,
    // d 151 and mask 85, a third of 51 is taken off and d becomes 134.
    Walk3(src, dst, mask, rows, cols, ss, ds, ms,
          [](uint8_t s, uint8_t d, uint8_t m) { return s < d ? uint8_t(d - Mul8(m, uint32_t(d - s))) : d; });
}

void LightenByMask8(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ss,
                    int32_t ds, int32_t ms)
{
    // The mirror of the darken rule: s 151 over d 100 with mask 85 adds 17 and gives 117.
    Walk3(src, dst, mask, rows, cols, ss, ds, ms,
          [](uint8_t s, uint8_t d, uint8_t m) { return s > d ? uint8_t(d + Mul8(m, uint32_t(s - d))) : d; });
}

// ---- constant through a mask

void MultiplyByConstant8(uint8_t value, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ds,
                         int32_t ms)
{
    // The constant stands in for the source sample at each position, while the mask still varies
    // the weight.
    Walk2(dst, mask, rows, cols, ds, ms, [value](uint8_t d, uint8_t m) { return MultiplyToward8(value, d, m); });
}

void ScreenByConstant8(uint8_t value, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ds,
                       int32_t ms)
{
    Walk2(dst, mask, rows, cols, ds, ms, [value](uint8_t d, uint8_t m) { return ScreenToward8(value, d, m); });
}

// The value is compared as a signed 16-bit number.
void DarkenByConstant8(int16_t value, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ds,
                       int32_t ms)
{
    // A value of 255 or more leaves every sample unchanged, as none is above it. The distance fits
    // the 8-bit weighting for values from 0 to 255, which is the range to pass.
    Walk2(dst, mask, rows, cols, ds, ms,
          [value](uint8_t d, uint8_t m) { return value < d ? uint8_t(d - Mul8(m, uint32_t(d - value))) : d; });
}

void LightenByConstant8(int16_t value, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ds,
                        int32_t ms)
{
    // A value of 0 or less changes nothing, since no sample lies below it; 0 to 255 is again the
    // range to pass.
    Walk2(dst, mask, rows, cols, ds, ms,
          [value](uint8_t d, uint8_t m) { return value > d ? uint8_t(d + Mul8(m, uint32_t(value - d))) : d; });
}

// ---- plain

void Multiply8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    WalkSource(src, dst, rows, cols, ss, ds, [](uint8_t s, uint8_t d) { return uint8_t(Mul8(s, d)); });
}

void Multiply16(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    WalkSource(src, dst, rows, cols, ss, ds, [](uint16_t s, uint16_t d) { return uint16_t(Product16(s, d)); });
}

void Multiply32f(const float* src, float* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    // No clamp: factors above 1 can carry the product past 1.
    WalkSource(src, dst, rows, cols, ss, ds, [](float s, float d) { return s * d; });
}

void Screen8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    // s + d is formed as an int and may reach 510; taking off the product brings it back to 255 or
    // less. With s 200 and d 51 the result is 251 - 40 = 211.
    WalkSource(src, dst, rows, cols, ss, ds, [](uint8_t s, uint8_t d) { return uint8_t(s + d - Mul8(s, d)); });
}

void Screen16(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    WalkSource(src, dst, rows, cols, ss, ds, [](uint16_t s, uint16_t d) { return uint16_t(Screen16Value(s, d)); });
}

// Strict comparisons: equal samples, and a NaN on either side, keep d.
template <class T>
void Darken(const T* src, T* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    WalkSource(src, dst, rows, cols, ss, ds, [](T s, T d) { return s < d ? s : d; });
}

// Like Darken it uses no full value or scale, so one body serves bytes, 16-bit samples and floats.
template <class T>
void Lighten(const T* src, T* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    WalkSource(src, dst, rows, cols, ss, ds, [](T s, T d) { return s > d ? s : d; });
}

// ---- one opacity

void MultiplyByOpacity8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds,
                        uint8_t opacity)
{
    // The opacity takes the place of the mask sample, so each position gets the same weight and
    // the formula is shared with the masked form.
    WalkSource(src, dst, rows, cols, ss, ds,
               [opacity](uint8_t s, uint8_t d) { return MultiplyToward8(s, d, opacity); });
}

void ScreenByOpacity8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds,
                      uint8_t opacity)
{
    WalkSource(src, dst, rows, cols, ss, ds, [opacity](uint8_t s, uint8_t d) { return ScreenToward8(s, d, opacity); });
}

void MultiplyByOpacity16(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds,
                         uint8_t opacity)
{
    // Lerp16 needs a weight on the 16-bit scale. The opacity is converted once, outside the walk,
    // because it is the same for each sample.
    const int32_t w = MaskTo16(opacity);
    WalkSource(src, dst, rows, cols, ss, ds,
               [w](uint16_t s, uint16_t d) { return uint16_t(Lerp16(d, Product16(s, d), w)); });
}

void ScreenByOpacity16(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds,
                       uint8_t opacity)
{
    // Skipping this conversion would leave full opacity at 255 of 32768, less than a hundredth of
    // the effect.
    const int32_t w = MaskTo16(opacity);
    WalkSource(src, dst, rows, cols, ss, ds,
               [w](uint16_t s, uint16_t d) { return uint16_t(Lerp16(d, Screen16Value(s, d), w)); });
}

// ---- bit planes through a threshold mask. Column j is bit (offset + j) of
// its row, most significant bit first.

enum class BitOp { Copy, Set, Clear };

// Copy writes ones and zeros from the source. Set writes only the ones, which ORs the source into
// the destination, and Clear writes only the zeros, which ANDs it in.
template <BitOp kOp>
void BitsWhereMask1(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols,
                    int32_t srcBitOffset, int32_t dstBitOffset, int32_t ss, int32_t ds, int32_t ms)
{
    // Callers never pass negative offsets; refusing them keeps every access
    // inside the rows the caller named.
    if (srcBitOffset < 0 || dstBitOffset < 0)
        return;
    // Walks by row rather than by sample, because one byte holds eight columns and the bit
    // position depends on the column.
    WalkRows3(src, dst, mask, rows, cols, ss, ds, ms, [&](const uint8_t* s, uint8_t* d, const uint8_t* m) {
        for (int32_t c = 0; c < cols; ++c) {
            // The mask only switches a column on or off: 127 leaves the destination bit as it was
            // and 128 lets the operation act.
            if (m[c] < 128)
                continue;
            // Widened first so that offset plus column cannot overflow. With offset 5, column 6 is
            // bit 11: byte 1, mask 0x80 >> 3 = 0x10.
            const int64_t sb = int64_t(srcBitOffset) + c, db = int64_t(dstBitOffset) + c;
            const bool bit = (s[sb >> 3] & (0x80 >> (sb & 7))) != 0;
            // The destination has its own bit position, since the two offsets may differ and the
            // rows need not line up within a byte.
            const uint8_t dbit = uint8_t(0x80 >> (db & 7));
            // The byte is read again for each column, so its other seven bits, including those
            // just written, are kept. Bits the chosen operation does not touch cause no write at
            // all.
            if (bit && kOp != BitOp::Clear)
                d[db >> 3] = uint8_t(d[db >> 3] | dbit);
            else if (!bit && kOp != BitOp::Set)
                d[db >> 3] = uint8_t(d[db >> 3] & ~dbit);
        }
    });
}

}  // namespace

// Several entries differ only in a template argument or in argument order, so check a new row's
// signature: masked forms take a mask plane, opacity forms end with a byte, and the darken and
// lighten constants are 16-bit signed values.
void FillBlendMultiplyScreenSlots()
{
    FillSlots(kBlnd, {
                         {kCopyBitsWhereMask1Slot, &BitsWhereMask1<BitOp::Copy>},
                         {kDarkenByMask8Slot, &DarkenByMask8},
                         {kDarkenByConstant8Slot, &DarkenByConstant8},
                         {kSetBitsWhereMask1Slot, &BitsWhereMask1<BitOp::Set>},
                         {kLightenByMask8Slot, &LightenByMask8},
                         {kLightenByConstant8Slot, &LightenByConstant8},
                         {kClearBitsWhereMask1Slot, &BitsWhereMask1<BitOp::Clear>},
                         {kMultiplyByMask8Slot, &MultiplyByMask8},
                         {kMultiplyByConstant8Slot, &MultiplyByConstant8},
                         {kMultiply8Slot, &Multiply8},
                         {kScreenByMask8Slot, &ScreenByMask8},
                         {kScreenByConstant8Slot, &ScreenByConstant8},
                         {kScreen8Slot, &Screen8},
                         {kLighten8Slot, &Lighten<uint8_t>},
                         {kDarken8Slot, &Darken<uint8_t>},
                         {kMultiplyByOpacity8Slot, &MultiplyByOpacity8},
                         {kScreenByOpacity8Slot, &ScreenByOpacity8},
                         {kMultiply16Slot, &Multiply16},
                         {kDarken16Slot, &Darken<uint16_t>},
                         {kLighten16Slot, &Lighten<uint16_t>},
                         {kMultiplyByOpacity16Slot, &MultiplyByOpacity16},
                         {kScreenByOpacity16Slot, &ScreenByOpacity16},
                         {kScreen16Slot, &Screen16},
                         {kMultiplyByMask16Slot, &MultiplyByMask16},
                         {kScreenByMask16Slot, &ScreenByMask16},
                         {kMultiply32fSlot, &Multiply32f},
                         {kDarken32fSlot, &Darken<float>},
                         {kLighten32fSlot, &Lighten<float>},
                     });
}

}  // namespace pixelprocs::blnd
