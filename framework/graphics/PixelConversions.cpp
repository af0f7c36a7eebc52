/*
 * Rewrites planar 8-bit samples as packed pixels, and scales samples or colours through a lookup
 * table. Each pixmap conversion first calls TakeBuffers, which either refuses the pair or yields
 * both buffers and their shared size, and then walks that area row by row. The table is read as
 * rows of 256 bytes, the row chosen by alpha, mask or factor and the column by the sample.
 * ScaleSamples8 stands apart: it works in place on a layout its caller already holds.
 */
#include "framework/graphics/PixelConversions.h"

#include <algorithm>

#include "framework/graphics/CBlendTable.h"

namespace Tarvik {

using platform::ui::Rect;

void ScaleSamples8(const CPixelLayout& layout, const uint8_t* table, uint8_t factor)
{
    if (table == nullptr || layout.pixelBits != 8)
        return;
    // The factor picks a row of 256 entries: factor 3 starts at 768, so sample 5 becomes
    // table[773].
    const uint8_t* row = table + (uint32_t{factor} << 8);
    for (int32_t p = 0; p < layout.planeCount; ++p) {
        if (layout.planes[p] == nullptr)
            continue;
        for (int32_t y = 0; y < layout.height; ++y) {
            // Widened to 64 bits before multiplying, since y times rowBytes can exceed 32 bits in
            // a large pixmap.
            uint8_t* s = layout.planes[p] + int64_t{y} * layout.rowBytes;
            for (int32_t x = 0; x < layout.width; ++x)
                s[x] = row[s[x]];
        }
    }
}

namespace {

struct ConversionBuffers {
    CPixelLayout from, to;
    int32_t width = 0, height = 0;
};

// Both buffers with every plane, the source holding at least sourcePlanes planes of
// 8 bits and the destination destinationBits per pixel.
bool TakeBuffers(const CBasicPixmap& source, const CBasicPixmap& destination, const Rect& sourceRect,
                 const Rect& destinationRect, int32_t sourcePlanes, int32_t destinationBits, ConversionBuffers& out)
{
    // Refusal is silent: the callers simply return and the destination keeps its pixels.
    if (source.GetDepth() != 8 || source.GetPlaneCount() < sourcePlanes || destination.GetDepth() != destinationBits)
        return false;
    source.GetPixelBufferOfRect(out.from, sourceRect, 0, -1);
    destination.GetPixelBufferOfRect(out.to, destinationRect, 0, -1);
    // Checked again on the buffers themselves, because the loops index their plane arrays and not
    // the pixmaps.
    if (out.from.planeCount < sourcePlanes || out.to.planeCount < 1)
        return false;
    // The two rectangles may be clipped to different sizes; taking the smaller extent keeps the
    // loops inside both buffers.
    out.width = std::min(out.from.width, out.to.width);
    out.height = std::min(out.from.height, out.to.height);
    return out.width > 0 && out.height > 0;
}

const uint8_t* SourceRow(const ConversionBuffers& b, int32_t plane, int32_t y)
{
    // Expects a plane below the count TakeBuffers was asked for and a y below the shared height;
    // neither is checked here.
    return b.from.planes[plane] + int64_t{y} * b.from.rowBytes;
}

uint8_t* DestinationRow(const ConversionBuffers& b, int32_t y)
{
    return b.to.planes[0] + int64_t{y} * b.to.rowBytes;
}

}  // namespace

void ConvertGreyToIndexed8(const CBasicPixmap& source, CBasicPixmap& destination, const Rect& sourceRect,
                           const Rect& destinationRect)
{
    ConversionBuffers b;
    if (!TakeBuffers(source, destination, sourceRect, destinationRect, 1, 8, b))
        return;
    for (int32_t y = 0; y < b.height; ++y) {
        const uint8_t* grey = SourceRow(b, 0, y);
        uint8_t* to = DestinationRow(b, y);
        for (int32_t x = 0; x < b.width; ++x)
            to[x] = static_cast<uint8_t>(255 - grey[x]);
    }
}

void ConvertRGBToBGRX32(const CBasicPixmap& source, CBasicPixmap& destination, const Rect& sourceRect,
                        const Rect& destinationRect)
{
    ConversionBuffers b;
    if (!TakeBuffers(source, destination, sourceRect, destinationRect, 3, 32, b))
        return;
    for (int32_t y = 0; y < b.height; ++y) {
        const uint8_t *r = SourceRow(b, 0, y), *g = SourceRow(b, 1, y), *bl = SourceRow(b, 2, y);
        uint8_t* to = DestinationRow(b, y);
        for (int32_t x = 0; x < b.width; ++x, to += 4) {
            // The source planes run red, green, blue and the destination bytes blue, green, red,
            // hence the crossed order. Byte 3 is not written, and DrawPixmap blends this format
            // without per-pixel alpha.
            to[0] = bl[x];
            to[1] = g[x];
            to[2] = r[x];
        }
    }
}

void ConvertGreyAlphaToPremultiplied32(const CBasicPixmap& source, CBasicPixmap& destination, const Rect& sourceRect,
                                       const Rect& destinationRect)
{
    ConversionBuffers b;
    if (!TakeBuffers(source, destination, sourceRect, destinationRect, 2, 32, b))
        return;
    const uint8_t* table = GetBlendTable();
    // Without the table nothing is written, so the destination is not left half converted.
    if (table == nullptr)
        return;
    for (int32_t y = 0; y < b.height; ++y) {
        const uint8_t *grey = SourceRow(b, 0, y), *alpha = SourceRow(b, 1, y);
        uint8_t* to = DestinationRow(b, y);
        for (int32_t x = 0; x < b.width; ++x, to += 4) {
            // Alpha forms the high byte of the index and grey the low one: alpha 128 with grey 200
            // reads entry 32968. One lookup serves all three colours.
            const uint8_t v = table[(uint32_t{alpha[x]} << 8) | grey[x]];
            to[0] = to[1] = to[2] = v;
            to[3] = alpha[x];
        }
    }
}

void ConvertRGBAToPremultiplied32(const CBasicPixmap& source, CBasicPixmap& destination, const Rect& sourceRect,
                                  const Rect& destinationRect)
{
    ConversionBuffers b;
    if (!TakeBuffers(source, destination, sourceRect, destinationRect, 4, 32, b))
        return;
    const uint8_t* table = GetBlendTable();
    if (table == nullptr)
        return;
    for (int32_t y = 0; y < b.height; ++y) {
        const uint8_t *r = SourceRow(b, 0, y), *g = SourceRow(b, 1, y), *bl = SourceRow(b, 2, y),
                      *alpha = SourceRow(b, 3, y);
        uint8_t* to = DestinationRow(b, y);
        for (int32_t x = 0; x < b.width; ++x, to += 4) {
            // One alpha holds for the whole pixel, so its table row is found once and used for the
            // three colours.
            const uint8_t* row = table + (uint32_t{alpha[x]} << 8);
            to[0] = row[bl[x]];
            to[1] = row[g[x]];
            to[2] = row[r[x]];
            to[3] = alpha[x];
        }
    }
}

void PremultiplyByMask32(const CBasicPixmap& mask, CBasicPixmap& image, const Rect& maskRect, const Rect& imageRect)
{
    ConversionBuffers b;
    if (!TakeBuffers(mask, image, maskRect, imageRect, 1, 32, b))
        return;
    const uint8_t* table = GetBlendTable();
    if (table == nullptr)
        return;
    for (int32_t y = 0; y < b.height; ++y) {
        const uint8_t* a = SourceRow(b, 0, y);
        uint8_t* to = DestinationRow(b, y);
        for (int32_t x = 0; x < b.width; ++x, to += 4) {
            // Works in place: the pixel's former alpha is ignored and replaced. A second run over
            // the same pixels would scale the colours again.
            const uint8_t* row = table + (uint32_t{a[x]} << 8);
            to[0] = row[to[0]];
            to[1] = row[to[1]];
            to[2] = row[to[2]];
            to[3] = a[x];
        }
    }
}

}  // namespace Tarvik
