// Mask contexts of the path set: a 1-bit pixel map placed at a device origin,
// with the slots that clear, combine, pattern, stamp and show it.

#include "pixelprocs/PathRoutines.h"
#include "pixelprocs/PathShared.h"

#include "pixelprocs/Disp.h"
#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"

#include <algorithm>
#include <cstring>

namespace pixelprocs::path {

namespace {

// The top bit of the 16-bit field is not part of the byte count, so a stored 0x8010 yields 16.
int32_t RowBytes(const MaskPixMap& map)
{
    return map.rowBytes & 0x7FFF;
}

uint32_t LoadWord(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

void StoreWord(uint8_t* p, uint32_t w)
{
    std::memcpy(p, &w, 4);
}

// Edge masks are built most significant bit first and swapped to match the
// bytes of a little-endian word load.
uint32_t SwappedMask(uint32_t msbFirst)
{
    // 0x7FFFFFFF, which is every pixel but the first, becomes 0xFFFFFF7F, whose low byte is the
    // one lying first in memory.
    return __builtin_bswap32(msbFirst);
}

// Keeps pixel x and those right of it within its byte: x = 3 gives 0x1F.
uint8_t LeftByteMask(int32_t x)
{
    return uint8_t(0xFF >> (x & 7));
}

// Taking xEnd - 1 first makes a multiple of 8 select its whole last byte: 5 gives 0xF8, 8 gives
// 0xFF.
uint8_t RightByteMask(int32_t xEnd)  // xEnd exclusive
{
    return uint8_t(0xFF << (7 - ((xEnd - 1) & 7)));
}

// Mask-relative rect of a device rect, clipped to the mask.
bool ClipToMask(const MaskContext& c, const Rect& device, Rect& local)
{
    const Rect r = SectRect32(MaskDeviceBounds(c), device);
    // On an empty section local stays unwritten. On success it spans at least one row and column,
    // so right - 1 is a valid column.
    if (r.right <= r.left || r.bottom <= r.top)
        return false;
    const Rect b = MaskDeviceBounds(c);
    local = Rect{r.top - b.top, r.left - b.left, r.bottom - b.top, r.right - b.left};
    return true;
}

// Sets bits [x0, x1) of one row; callers pass a span inside the row.
void SetRowBits(uint8_t* row, int32_t x0, int32_t x1)
{
    const int32_t b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
    // With both ends in one byte the edge masks must be ANDed: [2, 5) gives 0x3F & 0xF8 = 0x38,
    // while ORing them in separately would set the whole byte.
    if (b0 == b1) {
        row[b0] |= uint8_t(LeftByteMask(x0) & RightByteMask(x1));
        return;
    }
    row[b0] |= LeftByteMask(x0);
    if (b1 > b0 + 1)
        std::memset(row + b0 + 1, 0xFF, size_t(b1 - b0 - 1));
    row[b1] |= RightByteMask(x1);
}

// The position goes into the 32-bit origin and the 16-bit bounds are taken relative to it. The
// bits at base are neither cleared nor copied, so the caller prepares that memory and keeps it
// alive while the context is in use.
void InitMaskContext(const Rect* device, const Rect* source, const Rect* destination, uint8_t* base, uint32_t userValue,
                     MaskContext* out)
{
    out->origin = Point{device->top, device->left};
    out->userValue = userValue;
    InitMaskPixMap(out->pixMap, RectToRect16(OffsetRectByNegative(*device, out->origin)), base);
    out->pixelMapping = MakeRectMapping(*source, *destination);
    Rect s = *source, d = *destination;
    // The second mapping joins the same rects times 32, so that StampMarker can map 27.5 points
    // directly.
    ScaleRect(s, 32, 32);
    ScaleRect(d, 32, 32);
    out->fixedMapping = MakeRectMapping(s, d);
}

uint32_t GetMaskUserValue(const MaskContext* c)
{
    return c->userValue;
}

void GetMaskBounds(const MaskContext* c, Rect* out)
{
    if (out)
        *out = MaskDeviceBounds(*c);
}

void GetMaskMappingRects(const MaskContext* c, Rect* source, Rect* destination)
{
    GetMappingRects(c->pixelMapping, *source, *destination);
}

// Clears whole bytes, so *rect is rewritten to the area really cleared, or to the zero rect when
// nothing overlaps the mask.
void ClearMaskRect(MaskContext* c, Rect* rect)
{
    const Rect device = MaskDeviceBounds(*c);
    const Rect s = SectRect32(device, *rect);
    const Rect16 r =
        RectToRect16(Rect{s.top - device.top, s.left - device.left, s.bottom - device.top, s.right - device.left});
    if (r.right <= r.left || r.bottom <= r.top) {
        *rect = kZeroRect;
        return;
    }
    // Columns 5 to 18 become 0 to 24, three bytes. InitMaskPixMap pads rows to 32 pixels, so this
    // stays inside the row, though it can pass the mask's right edge.
    const int32_t left = r.left & ~7, right = (r.right + 7) & ~7;
    const int32_t rowBytes = RowBytes(c->pixMap);
    Routine(memo::kFillRect8Slot)(c->pixMap.baseAddress + r.top * rowBytes + left / 8, r.bottom - r.top,
                                  (right - left) / 8, rowBytes, 0);
    *rect = Rect{r.top + device.top, left + device.left, r.bottom + device.top, right + device.left};
}

// Shifts without clipping, so a rect that overhangs the mask still overhangs it in the result.
Rect16 ToPixMapRect(const MaskContext& c, const Rect& device)
{
    const Rect16 r = RectToRect16(OffsetRectByNegative(device, c.origin));
    const Rect16& b = c.pixMap.bounds;
    return Rect16{int16_t(r.top - b.top), int16_t(r.left - b.left), int16_t(r.bottom - b.top),
                  int16_t(r.right - b.left)};
}

void DisplayMaskEx(const MaskContext* c, const Rect* device, uint32_t value, int16_t flag)
{
    const Rect16 r = ToPixMapRect(*c, *device);
    Routine(disp::kDisplayMaskPixMapSlot)(&c->pixMap, &r, value, 0, flag != 0);
}

// Goes through the table rather than calling DisplayMaskEx directly, so the routine installed in
// that slot serves both.
void DisplayMask(const MaskContext* c, const Rect* device, uint32_t value)
{
    Routine(kDisplayMaskExSlot)(c, device, value, 0);
}

// `count` (1..8) source bits starting at a bit position, most significant
// first, in the top bits of the result; no byte past the last bit is read.
uint8_t LoadBits(const uint8_t* row, int64_t bit, int count)
{
    const int64_t byte = bit >> 3;
    const int shift = int(bit & 7);
    // Bit 13 with count 5 runs two bits into byte 2, so both bytes are joined and shifted right by
    // 3. Lower result bits may hold later pixels, which the caller masks off.
    uint32_t v = uint32_t(row[byte]) << 8;
    if (shift + count > 8)
        v |= row[byte + 1];
    return uint8_t(v >> (8 - shift));
}

// ANDs source pixels into the rect and leaves the mask outside it alone. The rect is clipped to
// the mask but not to the source, so the source has to cover it.
void IntersectMask(MaskContext* c, const Rect* device, const MaskPixMap* source, Point16 sourcePoint)
{
    if (!c || !device || !source || !c->pixMap.baseAddress || !source->baseAddress)
        return;
    Rect local;
    if (!ClipToMask(*c, *device, local))
        return;
    const Rect maskDevice = MaskDeviceBounds(*c);
    // Device pixel (y, x) pairs with source pixel (y + dv, x + dh); source
    // pixels are counted from the source map's bounds.
    const int64_t dv = int64_t(sourcePoint.v) - device->top, dh = int64_t(sourcePoint.h) - device->left;
    // Device column 100 paired with source column 10 gives dh = -90. In a mask starting at 96 that
    // is local column 4, so srcLeft is 4 + 96 - 90 = 10 when the source bounds start at 0.
    const int64_t srcTop = local.top + maskDevice.top + dv - source->bounds.top;
    const int64_t srcLeft = local.left + maskDevice.left + dh - source->bounds.left;
    const int32_t maskRowBytes = RowBytes(c->pixMap), srcRowBytes = RowBytes(*source);
    for (int32_t y = local.top; y < local.bottom; ++y) {
        uint8_t* dst = c->pixMap.baseAddress + int64_t(y) * maskRowBytes;
        const uint8_t* src = source->baseAddress + (srcTop + (y - local.top)) * srcRowBytes;
        // Words can be combined without shifting when both positions have the same bit offset in a
        // word and both strides are whole words.
        if (maskRowBytes % 4 == 0 && srcRowBytes % 4 == 0 && (local.left & 31) == (srcLeft & 31)) {
            const int32_t w0 = local.left >> 5, w1 = (local.right - 1) >> 5;
            const int64_t s0 = srcLeft >> 5;
            const uint32_t first = 0xFFFFFFFFu >> (local.left & 31);
            const uint32_t last = 0xFFFFFFFFu << (31 - ((local.right - 1) & 31));
            for (int32_t w = w0; w <= w1; ++w) {
                uint32_t edge = 0xFFFFFFFFu;
                if (w == w0)
                    edge &= first;
                if (w == w1)
                    edge &= last;
                const uint32_t s = LoadWord(src + (s0 + (w - w0)) * 4);
                // Ones replace the source bits outside the edge, so the AND leaves those mask
                // pixels as they were.
                StoreWord(dst + w * 4, LoadWord(dst + w * 4) & (s | ~SwappedMask(edge)));
            }
            continue;
        }
        // Byte path: the source bits are shifted into the mask's bit position.
        const int32_t b0 = local.left >> 3, b1 = (local.right - 1) >> 3;
        for (int32_t b = b0; b <= b1; ++b) {
            uint8_t edge = 0xFF;
            if (b == b0)
                edge &= LeftByteMask(local.left);
            if (b == b1)
                edge &= RightByteMask(local.right);
            // Source bit of mask bit 8b: srcLeft + (8b - local.left); read the
            // eight bits of this byte, never bits left of the rect.
            const int32_t x0 = std::max(b * 8, local.left), x1 = std::min(b * 8 + 8, local.right);
            // With local.left = 3 the first byte loads five bits from srcLeft on, and the shift by
            // 3 puts them under mask bits 3 to 7.
            const int64_t srcBit = srcLeft + (x0 - local.left);
            const uint8_t bits = uint8_t(LoadBits(src, srcBit, x1 - x0) >> (x0 - b * 8));
            dst[b] &= uint8_t(bits | ~edge);
        }
    }
}

// Narrows a device rect to both masks and 32-pixel words; false when nothing
// is left to combine.
struct CombineWalk {
    uint8_t* dst;
    const uint8_t* src;
    int32_t rows, words, dstStride, srcStride;
};

// Clips the rect to both masks and widens it to 32-pixel columns. *device receives the new left
// and right but keeps its top and bottom, and is untouched if the clipped rect is empty.
bool PrepareMaskCombine(MaskContext* c, Rect* device, const MaskContext* source, CombineWalk& walk)
{
    Rect r = SectRect32(SectRect32(*device, MaskDeviceBounds(*c)), MaskDeviceBounds(*source));
    if (r.right <= r.left || r.bottom <= r.top)
        return false;
    // Columns 40 to 70 become 32 to 96, two words; -5 rounds down to -32.
    r.left &= ~31;
    r.right = Wrap(int64_t(r.right) + 31) & ~31;
    device->left = r.left;
    device->right = r.right;
    if (r.right - r.left < 32)
        return false;
    const Rect dstBounds = MaskDeviceBounds(*c), srcBounds = MaskDeviceBounds(*source);
    walk.dstStride = RowBytes(c->pixMap);
    walk.srcStride = RowBytes(source->pixMap);
    // The distance to each mask's left edge is counted in whole words, which is exact when that
    // edge is a multiple of 32: edge 64 with r.left = 128 gives 2 words, 8 bytes.
    walk.dst = c->pixMap.baseAddress + int64_t(r.top - dstBounds.top) * walk.dstStride +
               int64_t((r.left - dstBounds.left) >> 5) * 4;
    walk.src = source->pixMap.baseAddress + int64_t(r.top - srcBounds.top) * walk.srcStride +
               int64_t((r.left - srcBounds.left) >> 5) * 4;
    walk.rows = r.bottom - r.top;
    walk.words = (r.right - r.left) / 32;
    return true;
}

// Works on whole words, the columns added by widening included. No byte swap is needed, because a
// bitwise op treats the bytes independently.
template <class Op>
void CombineMask(MaskContext* c, Rect* device, const MaskContext* source, Op op)
{
    CombineWalk w{};
    if (!PrepareMaskCombine(c, device, source, w))
        return;
    for (int32_t y = 0; y < w.rows; ++y) {
        uint8_t* d = w.dst + int64_t(y) * w.dstStride;
        const uint8_t* s = w.src + int64_t(y) * w.srcStride;
        for (int32_t i = 0; i < w.words; ++i)
            StoreWord(d + 4 * i, op(LoadWord(d + 4 * i), LoadWord(s + 4 * i)));
    }
}

void XorMask(MaskContext* c, Rect* device, const MaskContext* source)
{
    CombineMask(c, device, source, [](uint32_t d, uint32_t s) { return d ^ s; });
}

void UnionMask(MaskContext* c, Rect* device, const MaskContext* source)
{
    CombineMask(c, device, source, [](uint32_t d, uint32_t s) { return d | s; });
}

void SubtractMask(MaskContext* c, Rect* device, const MaskContext* source)
{
    CombineMask(c, device, source, [](uint32_t d, uint32_t s) { return d & ~s; });
}

// Merges a marker of `size` columns and rows; each row is `bytesPerRow` bytes
// whose top `size` bits are its columns.
void StampMarker(MaskContext* c, Point fixedPoint, const uint8_t* data, const uint8_t* mask, int size, int bytesPerRow)
{
    // Mapped values are still 27.5; the shifts below round them down to pixels, and subtracting
    // half (3 for size 7, 7 for size 15) centres the marker.
    const Point mapped = MapPoint(c->fixedMapping, fixedPoint, 1);
    const Rect b = MaskDeviceBounds(*c);
    const int half = size / 2;
    const int64_t top = int64_t(mapped.v >> 5) - half - b.top;
    const int64_t left = int64_t(mapped.h >> 5) - half - b.left;
    const int64_t width = int64_t(b.right) - b.left, height = int64_t(b.bottom) - b.top;
    // Past this test at least one row and column are visible, which keeps the shift counts 32 -
    // visible and -x below 32.
    if (left <= -size || left >= width || top <= -size || top >= height)
        return;
    const uint32_t columns = ~0u << (32 - size);
    const int32_t rowBytes = RowBytes(c->pixMap);
    for (int row = 0; row < size; ++row) {
        const int64_t y = top + row;
        if (y < 0 || y >= height)
            continue;
        uint32_t d = 0, m = 0;
        for (int i = 0; i < bytesPerRow; ++i) {
            d |= uint32_t(data[row * bytesPerRow + i]) << (24 - 8 * i);
            m |= uint32_t(mask[row * bytesPerRow + i]) << (24 - 8 * i);
        }
        d &= columns;
        m &= columns;
        // Columns past the mask's right edge are left alone, so a marker near
        // the edge never writes beyond the row.
        const int64_t visible = std::min<int64_t>(size, width - left);
        // With width 100 and left 97 three columns remain, 0xE0000000. This cut must precede the
        // left shift below, while marker column 0 is still in the top bit.
        const uint32_t keep = visible >= 32 ? ~0u : ~0u << (32 - visible);
        d &= keep;
        m &= keep;
        int64_t x = left;
        if (x < 0) {
            d <<= -x;
            m <<= -x;
            x = 0;
        }
        uint8_t* rowBase = c->pixMap.baseAddress + y * rowBytes;
        const int shift = int(x & 7);
        // The wider copy keeps bits that the shift pushes out of 32, and its top byte lines up
        // with byte x >> 3. Four bytes suffice, as 15 columns plus 7 make 22 bits.
        const uint64_t d64 = uint64_t(d) << (32 - shift), m64 = uint64_t(m) << (32 - shift);
        for (int i = 0; i < 4 && (x >> 3) + i < rowBytes; ++i) {
            const uint8_t db = uint8_t(d64 >> (56 - 8 * i)), mb = uint8_t(m64 >> (56 - 8 * i));
            if (mb == 0 && db == 0)
                continue;
            uint8_t& target = rowBase[(x >> 3) + i];
            // Mask bits clear first and data bits are set after, so a data bit shows even where
            // its mask bit is 0.
            target = uint8_t((target & ~mb) | db);
        }
    }
}

void StampMarker7(MaskContext* c, Point fixedPoint, const uint8_t* data, const uint8_t* mask)
{
    StampMarker(c, fixedPoint, data, mask, 7, 1);
}

void StampMarker15(MaskContext* c, Point fixedPoint, const uint8_t* data, const uint8_t* mask)
{
    StampMarker(c, fixedPoint, data, mask, 15, 2);
}

void AndPatternIntoMask(MaskContext* c, const Rect* device, const uint8_t* pattern)
{
    Rect local;
    if (!ClipToMask(*c, *device, local))
        return;
    const Rect b = MaskDeviceBounds(*c);
    const int32_t rowBytes = RowBytes(c->pixMap);
    const int32_t b0 = local.left >> 3, b1 = (local.right - 1) >> 3;
    for (int32_t y = local.top; y < local.bottom; ++y) {
        uint8_t* row = c->pixMap.baseAddress + int64_t(y) * rowBytes;
        // The row follows the device coordinate, so masks at different heights show the pattern in
        // step; v = -1 takes row 7.
        const uint8_t p = pattern[(y + b.top) & 7];
        for (int32_t i = b0; i <= b1; ++i) {
            uint8_t edge = 0xFF;
            if (i == b0)
                edge &= LeftByteMask(local.left + b.left);
            if (i == b1)
                edge &= RightByteMask(local.right + b.left);
            row[i] &= uint8_t(p | ~edge);
        }
    }
}

// Flips pixels by XOR, so a second call with the same arguments restores them. Nothing is clipped:
// destinationRect must fit the destination and its counterpart the mask. Of device, just the
// top-left corner matters.
void HighlightMask32Ex(const MaskContext* c, const Rect* device, const MaskPixMap* destination,
                       const Rect16* destinationRect, int16_t mode)
{
    if (destination->pixelSize != 32)
        return;
    const Rect16 at = ToPixMapRect(*c, *device);
    const uint32_t flip = mode == 1 ? 4294967040u : 2155905024u;
    const int32_t maskRowBytes = RowBytes(c->pixMap), dstRowBytes = RowBytes(*destination);
    const int32_t pixelsPerRow = dstRowBytes / 4;
    const Rect16& r = *destinationRect;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const uint8_t* maskRow = c->pixMap.baseAddress + int64_t(at.top + (y - r.top)) * maskRowBytes;
        uint8_t* dstRow = destination->baseAddress + int64_t(y - destination->bounds.top) * pixelsPerRow * 4;
        for (int32_t x = r.left; x < r.right; ++x) {
            const int64_t bit = int64_t(at.left) + (x - r.left);
            const uint8_t byte = maskRow[bit >> 3];
            // The skip needs a byte boundary and eight remaining pixels, so that the byte covers
            // exactly what is passed over; the loop's ++x adds the eighth step.
            if (byte == 0 && (bit & 7) == 0 && x + 8 <= r.right) {
                x += 7;  // a whole clear byte: eight pixels left alone
                continue;
            }
            if (!((byte >> (7 - (bit & 7))) & 1))
                continue;
            uint8_t* px = dstRow + int64_t(x - destination->bounds.left) * 4;
            StoreWord(px, LoadWord(px) ^ flip);
        }
    }
}

void HighlightMask32(const MaskContext* c, const Rect* device, const MaskPixMap* destination,
                     const Rect16* destinationRect)
{
    Routine(kHighlightMask32ExSlot)(c, device, destination, destinationRect, 0);
}

}  // namespace

void InitMaskPixMap(MaskPixMap& map, const Rect16& bounds, uint8_t* base)
{
    map = MaskPixMap{};
    map.baseAddress = base;
    // Rows are padded to whole 32-bit words: width 32 gives 4 bytes, 33 gives 8. The word loops of
    // the combine routines depend on this.
    map.rowBytes = int16_t(((int32_t(bounds.right) - bounds.left + 31) >> 3) & ~3);
    map.bounds = bounds;
    map.hRes = 4718592;
    map.vRes = 4718592;
    map.pixelSize = 1;
    map.cmpCount = 1;
    map.cmpSize = 1;
}

// Adds the origin back to the stored bounds, undoing the shift made in InitMaskContext; clipping
// to a mask starts from this rect.
Rect MaskDeviceBounds(const MaskContext& c)
{
    const Rect16& b = c.pixMap.bounds;
    return OffsetRectBy(Rect{b.top, b.left, b.bottom, b.right}, c.origin);
}

void SetMaskPixel(MaskContext& c, Point device)
{
    const Rect b = MaskDeviceBounds(c);
    if (device.v < b.top || device.v >= b.bottom || device.h < b.left || device.h >= b.right)
        return;
    const int32_t y = device.v - b.top, x = device.h - b.left;
    c.pixMap.baseAddress[int64_t(y) * RowBytes(c.pixMap) + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
}

// ClipToMask supplies the non-empty span inside the row that SetRowBits relies on. Bits are set
// and none cleared, so overlapping calls form a union.
void FillMaskRectBits(MaskContext& c, const Rect& device)
{
    Rect local;
    if (!ClipToMask(c, device, local))
        return;
    const int32_t rowBytes = RowBytes(c.pixMap);
    for (int32_t y = local.top; y < local.bottom; ++y)
        SetRowBits(c.pixMap.baseAddress + int64_t(y) * rowBytes, local.left, local.right);
}

// The routines above have internal linkage, so other sources reach them through the table, and
// this must run before such calls.
void FillPathMaskSlots()
{
    FillSlots(kPath, {
                         {kInitMaskContextSlot, &InitMaskContext},
                         {kGetMaskUserValueSlot, &GetMaskUserValue},
                         {kGetMaskBoundsSlot, &GetMaskBounds},
                         {kGetMaskMappingRectsSlot, &GetMaskMappingRects},
                         {kClearMaskRectSlot, &ClearMaskRect},
                         {kDisplayMaskSlot, &DisplayMask},
                         {kIntersectMaskSlot, &IntersectMask},
                         {kXorMaskSlot, &XorMask},
                         {kUnionMaskSlot, &UnionMask},
                         {kSubtractMaskSlot, &SubtractMask},
                         {kStampMarker7Slot, &StampMarker7},
                         {kAndPatternIntoMaskSlot, &AndPatternIntoMask},
                         {kHighlightMask32Slot, &HighlightMask32},
                         {kStampMarker15Slot, &StampMarker15},
                         {kDisplayMaskExSlot, &DisplayMaskEx},
                         {kHighlightMask32ExSlot, &HighlightMask32Ex},
                     });
}

}  // namespace pixelprocs::path
