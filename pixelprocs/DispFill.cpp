// The disp set: display pixels over solid and checkerboard backgrounds, and
// colour and pattern fills of pixel maps.

#include "pixelprocs/Disp.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"

#include <cstring>

namespace pixelprocs::disp {

namespace {

uint8_t ColourByte(uint32_t colour, int k)
{
    // Bytes count from the low end of the word whatever the machine's byte order, so 0x44332211 is
    // stored by StoreWord as 0x11, 0x22, 0x33, 0x44.
    return uint8_t(colour >> (8 * k));
}

void StoreWord(uint8_t* p, uint32_t colour)
{
    for (int k = 0; k < 4; ++k)
        p[k] = ColourByte(colour, k);
}

// A 4-byte pixel over its background colour word.
void Over32(uint8_t* p, uint32_t colour)
{
    const uint32_t a = p[0];
    // A fully transparent pixel takes the whole word, including the colour's low byte in p[0].
    // Every other pixel leaves with p[0] = 0.
    if (a == 0) {
        StoreWord(p, colour);
        return;
    }
    if (a < 255) {
        const uint32_t u = 255 - a;
        for (int k = 1; k < 4; ++k) {
            const uint32_t b = ColourByte(colour, k), c = p[k];
            // The smaller value is subtracted from the larger because the operands are unsigned
            // and a negative difference would wrap. The background's weight is 255 - a.
            p[k] = uint8_t(b > c ? c + Mul8(b - c, u) : c - Mul8(c - b, u));
        }
    }
    p[0] = 0;
}

// One 16-bit channel moved toward b by weight w / 255, rounded to nearest.
uint16_t Toward(uint32_t c, uint32_t b, uint32_t w)
{
    // Weight 0 returns c and weight 255 returns b exactly. With c = 100, b = 200 and w = 51 the
    // step is (5100 + 127) / 255 = 20, giving 120. The largest product, 255 * 65535, fits easily
    // in 32 bits.
    if (b > c)
        return uint16_t(c + (w * (b - c) + 127) / 255);
    return uint16_t(c - (127 + w * (c - b)) / 255);
}

void Over64(uint16_t* p, const uint16_t* record)
{
    // Alpha is the low byte of the first word. Unlike Over32, a partly transparent pixel keeps its
    // first word, while alpha 0 copies all four words of the record.
    const uint32_t a = p[0] & 255;
    if (a == 255)
        return;
    if (a == 0) {
        std::memcpy(p, record, 8);
        return;
    }
    for (int k = 1; k < 4; ++k)
        p[k] = Toward(p[k], record[k], 255 - a);
}

// Walks a board of contiguous rows with 16-bit counters started at the
// rectangle's place within the two-square period, so squares stay aligned to
// absolute coordinates.
template <class Pixel, class Colour, class Apply>
void WalkChecker(Pixel* pixels, int32_t rows, int32_t cols, int16_t top, int16_t left, int16_t checkSize, Colour first,
                 Colour second, int32_t pixelUnits, Apply apply)
{
    if (rows < 1 || cols < 1)
        return;
    // The square size must be a power of two, since the mask and the bit test stand in for
    // division. Size 8 gives the mask 15, so left = -3 starts at 13, inside the second square.
    // Size 0 makes the test below true everywhere, so the whole area takes the first colour.
    const uint16_t size = uint16_t(checkSize);
    const uint16_t period = uint16_t(2 * size - 1);
    uint16_t y = uint16_t(top) & period;
    const uint16_t x0 = uint16_t(left) & period;
    for (int32_t r = 0; r < rows; ++r, ++y) {
        Pixel* p = pixels + int64_t(r) * cols * pixelUnits;
        uint16_t x = x0;
        // The size bit of each counter tells which square it is in; equal bits in x and y select
        // the first colour. The counters may wrap at 65536, which is a whole number of periods.
        for (int32_t c = 0; c < cols; ++c, ++x, p += pixelUnits)
            apply(p, ((x ^ y) & size) == 0 ? first : second);
    }
}

void CompositeOverColor32(uint8_t* pixels, int32_t count, uint32_t colour)
{
    CallCoreEnterRoutine();
    for (int32_t i = 0; i < count; ++i)
        Over32(pixels + int64_t(i) * 4, colour);
}

void CompositeOverChecker32(uint8_t* pixels, int32_t rows, int32_t cols, int16_t top, int16_t left, int16_t checkSize,
                            uint32_t first, uint32_t second)
{
    CallCoreEnterRoutine();
    WalkChecker(pixels, rows, cols, top, left, checkSize, first, second, 4, Over32);
}

void FillChecker32(uint8_t* pixels, int32_t rows, int32_t cols, int16_t top, int16_t left, int16_t checkSize,
                   uint32_t first, uint32_t second)
{
    CallCoreEnterRoutine();
    WalkChecker(pixels, rows, cols, top, left, checkSize, first, second, 4, StoreWord);
}

void InvertAlpha64(uint16_t* pixels, int32_t count)
{
    // Flips the low byte alone, turning alpha a into 255 - a, and leaves the high byte and the
    // colours untouched.
    for (int32_t i = 0; i < count; ++i)
        pixels[int64_t(i) * 4] ^= 0x00FF;
}

void FillTransparent64(uint16_t* pixels, int32_t count, uint16_t c1, uint16_t c2, uint16_t c3)
{
    for (int32_t i = 0; i < count; ++i) {
        uint16_t* p = pixels + int64_t(i) * 4;
        // Only the colour words are replaced; the pixel stays transparent.
        if ((p[0] & 255) == 0) {
            p[1] = c1;
            p[2] = c2;
            p[3] = c3;
        }
    }
}

void CompositeOverChecker64(uint16_t* pixels, int32_t rows, int32_t cols, int16_t top, int16_t left, int16_t checkSize,
                            const uint16_t* first, const uint16_t* second)
{
    WalkChecker(pixels, rows, cols, top, left, checkSize, first, second, 4, Over64);
}

void FillChecker64(uint16_t* pixels, int32_t rows, int32_t cols, int16_t top, int16_t left, int16_t checkSize,
                   const uint16_t* first, const uint16_t* second)
{
    WalkChecker(pixels, rows, cols, top, left, checkSize, first, second, 4,
                [](uint16_t* p, const uint16_t* record) { std::memcpy(p, record, 8); });
}

void CompositeOverColor64(uint16_t* pixels, int32_t count, const uint16_t* record)
{
    for (int32_t i = 0; i < count; ++i)
        Over64(pixels + int64_t(i) * 4, record);
}

void BlendTowardColor64(uint16_t* pixels, int32_t count, uint16_t c1, uint16_t c2, uint16_t c3, uint8_t opacity)
{
    // The leading 0 is padding that lets target and pixel share the index k; word 0 is not
    // written.
    const uint16_t target[4] = {0, c1, c2, c3};
    for (int32_t i = 0; i < count; ++i) {
        uint16_t* p = pixels + int64_t(i) * 4;
        // The weight is the opacity less its product with alpha, so a pixel of alpha 0 moves by
        // the full opacity and the move shrinks as alpha grows.
        const uint32_t w = (opacity - Mul8(p[0] & 255, opacity)) & 255;
        for (int k = 1; k < 4; ++k)
            p[k] = Toward(p[k], target[k], w);
    }
}

void MaskWithPattern(const uint32_t* src, uint32_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                     int32_t dstStride, int32_t firstPatternRow, int32_t phase, const uint8_t* pattern)
{
    if (rows < 1 || cols < 1)
        return;
    // Rounds up to whole words, so 33 columns take 2 words and the destination bits after the last
    // column in that word are overwritten too.
    const int32_t words = int32_t((int64_t(cols) + 31) / 32);
    const int32_t srcStep = srcStride & ~3;
    const int shift = phase & 7;
    for (int32_t r = 0; r < rows; ++r) {
        const uint32_t p = pattern[(firstPatternRow + r) & 7];
        // Rotates the pattern byte left: 0x81 by 1 gives 0x03. With shift 0 the right-hand part is
        // p >> 8, which is 0, so the byte is unchanged.
        const uint32_t rotated = ((p << shift) | (p >> (8 - shift))) & 255;
        // The same byte in all four positions makes the mask independent of the machine's byte
        // order.
        const uint32_t word = rotated * 0x01010101u;
        const uint32_t* s = RowAt(src, r, srcStep);
        uint32_t* d = RowAt(dst, r, dstStride);
        for (int32_t w = 0; w < words; ++w)
            d[w] = s[w] & word;
    }
}

// The pixel maps the fills write: 32 bits per pixel, or 8 for any other size.
struct MapView {
    // The top bit of rowBytes is dropped before use: 0x8190 counts as 400 bytes, or 100 pixels of
    // a 32-bit map.
    explicit MapView(const MaskPixMap& map)
        : base(map.baseAddress), wide(map.pixelSize == 32), rowPixels((map.rowBytes & 0x7FFF) / (wide ? 4 : 1)),
          top(map.bounds.top), left(map.bounds.left)
    {
    }
    uint8_t* At(int32_t y, int32_t x) const
    {
        // Coordinates are in the space of the map's bounds, and nothing is clipped, so callers
        // must stay inside them. With top 10, left 20 and 100 pixels a row, y = 12, x = 25 in a
        // 32-bit map is byte (200 + 5) * 4 = 820.
        return base + ((int64_t(y) - top) * rowPixels + (int64_t(x) - left)) * (wide ? 4 : 1);
    }
    uint8_t* base;
    // Must stay declared before rowPixels: members are initialised in declaration order, and
    // rowPixels is computed from wide.
    bool wide;
    int32_t rowPixels;
    int32_t top, left;
};

void Store(const MapView& view, int32_t y, int32_t x, uint32_t value)
{
    uint8_t* p = view.At(y, x);
    if (view.wide)
        StoreWord(p, value);
    else
        *p = uint8_t(value);
}

// The 8 x 8 pattern expanded once into pixel values: for 8-bit maps a set bit
// is 255; for 32-bit maps a set bit is black (0, 0, 0, 0) and a clear bit white.
void ExpandPattern(const uint8_t* pattern, bool wide, uint32_t out[8][8])
{
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            // The high bit is column 0, so a pattern byte of 0xA0 sets columns 0 and 2.
            const bool set = (pattern[r] >> (7 - c)) & 1;
            out[r][c] = wide ? (set ? 0u : 0xFFFFFF00u) : (set ? 255u : 0u);
        }
}

void FillPatternImpl(const MaskPixMap* map, const uint8_t* pattern, const Rect16* rect, const MaskBitmap* mask)
{
    if (rect->top >= rect->bottom || rect->left >= rect->right)
        return;
    const MapView view(*map);
    uint32_t table[8][8];
    ExpandPattern(pattern, view.wide, table);
    for (int32_t y = rect->top; y < rect->bottom; ++y) {
        const uint8_t* maskRow = nullptr;
        int32_t maskLeft = 0;
        if (mask) {
            // The mask has bounds of its own in the same coordinate space as the rectangle, and
            // must cover the rectangle, as its bits are read without a range check.
            maskRow = mask->baseAddress + (int64_t(y) - mask->bounds.top) * (mask->rowBytes & 0x7FFF);
            maskLeft = mask->bounds.left;
        }
        for (int32_t x = rect->left; x < rect->right;) {
            if (maskRow) {
                const int64_t bit = int64_t(x) - maskLeft;
                const uint8_t byte = maskRow[bit >> 3];
                // The jump is allowed just at the start of a mask byte; from the middle it would
                // skip pixels governed by the next byte. It may carry x past the right edge, where
                // the loop ends.
                if (byte == 0 && (bit & 7) == 0) {
                    x += 8;  // a clear mask byte: eight pixels at once
                    continue;
                }
                if (!((byte >> (7 - (bit & 7))) & 1)) {
                    ++x;
                    continue;
                }
            }
            // The pattern is indexed by absolute coordinates, so rectangles filled separately line
            // up. Clear pattern bits are written as well, not left transparent.
            Store(view, y, x, table[y & 7][x & 7]);
            ++x;
        }
    }
}

void FillPattern(const MaskPixMap* map, const uint8_t* pattern, const Rect16* rect)
{
    FillPatternImpl(map, pattern, rect, nullptr);
}

void FillPatternMasked(const MaskPixMap* map, const uint8_t* pattern, const Rect16* rect, const MaskBitmap* mask)
{
    FillPatternImpl(map, pattern, rect, mask);
}

void FillColor32(const MaskPixMap* map, const uint16_t* rgb, const Rect16* rect)
{
    // Maps of any other depth are left untouched, unlike in the pattern fills.
    if (map->pixelSize != 32 || rect->top >= rect->bottom || rect->left >= rect->right)
        return;
    const MapView view(*map);
    // Keeps the high byte of each 16-bit component and leaves byte 0 at 0: 0xFFFF, 0x8000, 0
    // becomes 0x0080FF00, stored as 0, 255, 128, 0.
    const uint32_t value = (uint32_t(rgb[0] >> 8) << 8) | (uint32_t(rgb[1] >> 8) << 16) | (uint32_t(rgb[2] >> 8) << 24);
    for (int32_t y = rect->top; y < rect->bottom; ++y)
        for (int32_t x = rect->left; x < rect->right; ++x)
            StoreWord(view.At(y, x), value);
}

}  // namespace

void FillDispFillSlots()
{
    FillSlots(kDisp, {
                         {kCompositeOverColor32Slot, &CompositeOverColor32},
                         {kCompositeOverChecker32Slot, &CompositeOverChecker32},
                         {kFillChecker32Slot, &FillChecker32},
                         {kMaskWithPatternSlot, &MaskWithPattern},
                         {kFillPatternSlot, &FillPattern},
                         {kFillPatternMaskedSlot, &FillPatternMasked},
                         {kFillColor32Slot, &FillColor32},
                         {kInvertAlpha64Slot, &InvertAlpha64},
                         {kFillTransparent64Slot, &FillTransparent64},
                         {kCompositeOverChecker64Slot, &CompositeOverChecker64},
                         {kFillChecker64Slot, &FillChecker64},
                         {kCompositeOverColor64Slot, &CompositeOverColor64},
                         {kBlendTowardColor64Slot, &BlendTowardColor64},
                     });
}

}  // namespace pixelprocs::disp
