// The conv set's gray conversion and premultiplication.

#include "pixelprocs/ConvColor.h"
#include "pixelprocs/ConvShared.h"
#include "pixelprocs/Registry.h"

namespace pixelprocs::conv {

namespace {

// Reduces red, green and blue to one weighted gray sample, for packed pixels and for separate
// planes in 8-bit, 16-bit and float, and multiplies packed pixels by their alpha. The integer
// conversions share one weighted sum. The plane versions run through ForEachRGB, which does the
// row addressing and leaves the arithmetic, and the mask where there is one, to a callable.
uint32_t Gray(uint32_t r, uint32_t g, uint32_t b)
{
    // The weights add up to 16384, so equal channels come back unchanged and the result never
    // exceeds the largest channel, which makes the callers' narrowing casts lossless. Pure red 255
    // gives (4915 * 255 + 8192) >> 14 = 76. Three channels of 65535 still fit in 32 bits.
    return (4915 * r + 9667 * g + 1802 * b + 8192) >> 14;
}

void XRGBToGray8(const uint8_t* src, uint8_t* dst, int32_t count)
{
    // Byte 0 of each pixel is skipped. Output byte i is never ahead of the pixel being read, so
    // dst may equal src.
    for (int32_t i = 0; i < count; ++i)
        dst[i] = uint8_t(Gray(src[4 * i + 1], src[4 * i + 2], src[4 * i + 3]));
}

// Calls fn(red, green, blue, column) -> sample for every pixel of the rectangle.
template <class T, class Fn>
void ForEachRGB(const T* red, const T* green, const T* blue, T* dst, int32_t rows, int32_t cols, int32_t srcRowBytes,
                int32_t dstRowBytes, Fn fn)
{
    if (rows < 1 || cols < 1)
        return;
    for (int32_t r = 0; r < rows; ++r) {
        const T* rr = PlaneRow(red, r, srcRowBytes);
        const T* gg = PlaneRow(green, r, srcRowBytes);
        const T* bb = PlaneRow(blue, r, srcRowBytes);
        T* out = PlaneRow(dst, r, dstRowBytes);
        // The callable gets the row as well as the column, because the masked versions use both to
        // find their mask sample.
        for (int32_t c = 0; c < cols; ++c)
            out[c] = fn(rr[c], gg[c], bb[c], r, c);
    }
}

template <class T>
void RGBToGrayInt(const T* red, const T* green, const T* blue, T* dst, int32_t rows, int32_t cols, int32_t srcRowBytes,
                  int32_t dstRowBytes)
{
    ForEachRGB(red, green, blue, dst, rows, cols, srcRowBytes, dstRowBytes,
               [](T r, T g, T b, int32_t, int32_t) { return T(Gray(r, g, b)); });
}

void RGBToGrayMasked8(const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* mask, uint8_t* dst,
                      int32_t rows, int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes)
{
    ForEachRGB(red, green, blue, dst, rows, cols, srcRowBytes, dstRowBytes,
               [&](uint8_t r, uint8_t g, uint8_t b, int32_t y, int32_t x) {
                   // The mask has no stride of its own and must be laid out with the row stride of
                   // the colour planes.
                   return uint8_t(Mul8(Gray(r, g, b), PlaneRow(mask, y, srcRowBytes)[x]));
               });
}

void RGBToGrayMasked16(const uint16_t* red, const uint16_t* green, const uint16_t* blue, const uint16_t* mask,
                       uint16_t* dst, int32_t rows, int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes)
{
    ForEachRGB(red, green, blue, dst, rows, cols, srcRowBytes, dstRowBytes,
               [&](uint16_t r, uint16_t g, uint16_t b, int32_t y, int32_t x) {
                   return uint16_t(Mul16(Gray(r, g, b), PlaneRow(mask, y, srcRowBytes)[x]));
               });
}

void RGBToGray32f(const float* red, const float* green, const float* blue, float* dst, int32_t rows, int32_t cols,
                  int32_t srcRowBytes, int32_t dstRowBytes)
{
    ForEachRGB(red, green, blue, dst, rows, cols, srcRowBytes, dstRowBytes,
               [](float r, float g, float b, int32_t, int32_t) {
                   // The weights are float constants widened to double, and the sum is rounded to
                   // float once at the end. Writing them as double literals would change the low
                   // bits of results. Nothing is clamped, so values outside 0 to 1 carry through.
                   double sum = double(r) * double(0.3f);
                   sum += double(g) * double(0.59f);
                   sum += double(b) * double(0.11f);
                   return float(sum);
               });
}

void PremultiplyRGBA8(uint8_t* pixels, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* p = pixels + 4 * i;
        const uint32_t a = p[3];
        // The three products are taken before anything is stored, because the colours move up one
        // byte: storing p[1] first would destroy green. The pixel goes from R, G, B, A to 0, R, G,
        // B, so alpha is gone and a second call would take blue for it.
        const uint8_t r = uint8_t(Mul8(p[0], a)), g = uint8_t(Mul8(p[1], a)), b = uint8_t(Mul8(p[2], a));
        p[0] = 0;
        p[1] = r;
        p[2] = g;
        p[3] = b;
    }
}

}  // namespace

void FillConvGraySlots()
{
    FillSlots(kConv, {
                         {kXRGBToGray8Slot, &XRGBToGray8},
                         {kRGBToGray8Slot, &RGBToGrayInt<uint8_t>},
                         {kRGBToGrayMasked8Slot, &RGBToGrayMasked8},
                         {kPremultiplyRGBA8Slot, &PremultiplyRGBA8},
                         {kRGBToGray16Slot, &RGBToGrayInt<uint16_t>},
                         {kRGBToGrayMasked16Slot, &RGBToGrayMasked16},
                         {kRGBToGray32fSlot, &RGBToGray32f},
                     });
}

}  // namespace pixelprocs::conv
