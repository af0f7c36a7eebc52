// Blits between device contexts: copies and stretches across depths, alpha blending
// and scrolling.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/gdi/Objects.h"

namespace platform::gdi {

using detail::DcObject;
using detail::Surface;

namespace {

// Divides by 255 to the nearest whole number: 382 gives 509 / 255 = 1, while 383 gives 510 / 255 =
// 2. A multiple of 255 comes back exactly, so scaling a channel by 255 leaves it unchanged.
uint32_t Div255(uint32_t v)
{
    return (v + 127) / 255;
}

uint32_t Channel(uint32_t argb, int shift)
{
    return (argb >> shift) & 0xFF;
}

// Source raw values as the destination's: exact copies within one format, text and
// background colours for monochrome sources, the background test for monochrome
// destinations, and the nearest colour otherwise.
class Converter {
public:
    // Keeps references to both surfaces, so they must outlive the converter. The two DCs are read
    // only here, for their colours.
    Converter(const DcObject& dstDc, const Surface& dst, const DcObject& srcDc, const Surface& src)
        : dst_(dst), src_(src)
    {
        // The alpha byte is masked off because Store compares only red, green and blue with this
        // value.
        srcBackground_ = detail::ColorOf(srcDc, srcDc.bkColor) & 0xFFFFFF;
        text_ = detail::ColorOf(dstDc, dstDc.textColor);
        background_ = detail::ColorOf(dstDc, dstDc.bkColor);
        // Raw values may be copied untouched between two 32-bit or two 1-bit surfaces whatever
        // their colours; at other equal depths entry n must mean the same colour on both sides.
        identity_ = src.bitsPerPixel == dst.bitsPerPixel &&
                    (src.bitsPerPixel == 32 || src.bitsPerPixel == 1 || SameColors(src, dst));
        // Sources of up to 8 bits have few raw values, so each is converted once here and the
        // nearest-colour search isn't repeated for every pixel.
        if (!identity_ && src.bitsPerPixel <= 8)
            for (uint32_t raw = 0; raw <= src.Mask(); ++raw)
                table_.push_back(Store(SourceColor(raw)));
    }

    // 0xAARRGGBB of a source raw value, as it lands on the destination.
    uint32_t SourceColor(uint32_t raw) const
    {
        // The source's own colour table is ignored here: a clear bit takes the destination DC's
        // text colour and a set bit its background colour.
        if (src_.bitsPerPixel == 1 && dst_.bitsPerPixel != 1)
            return raw != 0 ? background_ : text_;
        if (src_.bitsPerPixel == 32)
            return raw;
        // A raw value past the end of the colour table reads as opaque black instead of indexing
        // outside it.
        if (raw >= src_.colors.size())
            return 0xFF000000;
        const RgbQuad& c = src_.colors[raw];
        return 0xFF000000 | (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
    }

    // A colour as a destination raw value.
    uint32_t Store(uint32_t argb) const
    {
        // A bit is set only where the colour equals the source DC's background, so two different
        // foreground colours both become 0.
        if (dst_.bitsPerPixel == 1 && src_.bitsPerPixel != 1)
            return (argb & 0xFFFFFF) == srcBackground_ ? 1 : 0;
        // Only a 32-bit source brings an alpha of its own; a pixel from any other depth is stored
        // as opaque.
        if (dst_.bitsPerPixel == 32)
            return src_.bitsPerPixel == 32 ? argb : (argb | 0xFF000000);
        return dst_.Nearest(argb);
    }

    // Tries the cheapest way first: the raw copy, then the prepared table, then a cache that fills
    // as new colours turn up. The cache serves deeper sources, whose raw value goes to Store
    // directly as a colour.
    uint32_t operator()(uint32_t raw)
    {
        if (identity_)
            return raw;
        if (!table_.empty())
            return table_[raw];
        auto found = cache_.find(raw);
        if (found != cache_.end())
            return found->second;
        uint32_t value = Store(raw);
        cache_.emplace(raw, value);
        return value;
    }

    const Surface& Destination() const { return dst_; }

private:
    // Position counts as well as content: the same colours in another order would make copied raw
    // values point at the wrong entries.
    static bool SameColors(const Surface& a, const Surface& b)
    {
        return a.colors.size() == b.colors.size() &&
               std::equal(a.colors.begin(), a.colors.end(), b.colors.begin(), [](const RgbQuad& x, const RgbQuad& y) {
                   return x.red == y.red && x.green == y.green && x.blue == y.blue;
               });
    }

    const Surface& dst_;
    const Surface& src_;
    uint32_t srcBackground_ = 0, text_ = 0, background_ = 0;
    bool identity_ = false;
    std::vector<uint32_t> table_;
    std::unordered_map<uint32_t, uint32_t> cache_;
};

// Which source pixels [first, last) make destination pixel i along one axis.
struct Axis {
    // Indexed by the distance from the destination rectangle's start, while the values are source
    // surface coordinates with mirroring already applied.
    std::vector<int64_t> first, last;
};

// Expects positive sizes, as MakeGeometry leaves them. The result covers the whole destination
// extent, including parts that are clipped away later.
Axis MapAxis(int64_t source, int64_t sourceSize, int64_t destSize, bool mirror, bool average)
{
    Axis axis;
    axis.first.resize(static_cast<size_t>(destSize));
    axis.last.resize(static_cast<size_t>(destSize));
    for (int64_t i = 0; i < destSize; ++i) {
        int64_t a, b;
        // Neighbouring blocks share an edge, so no source pixel is skipped or counted twice: 5
        // pixels onto 2 give [0, 2) and [2, 5). Since the source is larger here, a block is never
        // empty, which AverageColor needs for its division.
        if (average && sourceSize > destSize) {
            a = i * sourceSize / destSize;
            b = (i + 1) * sourceSize / destSize;
        } else {
            // Takes the one source pixel under the destination pixel's centre. Stretching 2 onto 4
            // picks 0, 0, 1, 1; shrinking 4 onto 2 picks 1 and 3; equal sizes pick i itself.
            a = (2 * i + 1) * sourceSize / (2 * destSize);
            b = a + 1;
        }
        // Reflection swaps the ends of the half-open range: in a source of 4, [0, 1) becomes [3,
        // 4).
        if (mirror) {
            int64_t t = sourceSize - b;
            b = sourceSize - a;
            a = t;
        }
        axis.first[static_cast<size_t>(i)] = source + a;
        axis.last[static_cast<size_t>(i)] = source + b;
    }
    return axis;
}

// A blit's rectangles in device coordinates with positive sizes.
struct Geometry {
    // Held in 64 bits so that subtracting a window origin or adding a size to a position can't
    // overflow.
    int64_t x, y, width, height;
    int64_t sourceX, sourceY, sourceWidth, sourceHeight;
    bool mirrorX = false, mirrorY = false;
};

// Largest destination or source extent a blit accepts along an axis.
constexpr int64_t kMaxBlitExtent = 1 << 20;

// Returns false for a zero or oversized extent, on which both callers give up before drawing.
bool MakeGeometry(const DcObject& dst, int32_t x, int32_t y, int32_t w, int32_t h, const DcObject& src, int32_t sx,
                  int32_t sy, int32_t sw, int32_t sh, Geometry& g)
{
    g = Geometry{int64_t{x} - dst.windowOrigin.x,  int64_t{y} - dst.windowOrigin.y,  w,  h,
                 int64_t{sx} - src.windowOrigin.x, int64_t{sy} - src.windowOrigin.y, sw, sh};
    // Turns a negative size into a positive one over the same stretch: position 10 with size -4
    // becomes position 6 with size 4, and the mirror flag flips.
    auto normalise = [](int64_t& at, int64_t& size, bool& mirror) {
        if (size < 0) {
            at += size;
            size = -size;
            mirror = !mirror;
        }
    };
    // Destination and source share one flag per axis, so negative sizes on both sides cancel out
    // and the image isn't mirrored.
    normalise(g.x, g.width, g.mirrorX);
    normalise(g.sourceX, g.sourceWidth, g.mirrorX);
    normalise(g.y, g.height, g.mirrorY);
    normalise(g.sourceY, g.sourceHeight, g.mirrorY);
    // The limit also bounds the vectors MapAxis allocates and keeps its products well within 64
    // bits.
    for (int64_t v : {g.width, g.height, g.sourceWidth, g.sourceHeight})
        if (v == 0 || v > kMaxBlitExtent)
            return false;
    return true;
}

// The destination pixels a blit may touch: its rectangle within what the DC may draw.
void DestinationArea(DcObject& dc, const Geometry& g, pixman_region32_t* out)
{
    // The region is set up by this call, so callers pass it in uninitialised and must finish it
    // themselves.
    detail::VisibleRegion(dc, out);
    // Clamping to half the 32-bit range makes the casts fit and keeps x2 - x1 and y2 - y1 at
    // INT32_MAX or less. Order is preserved, so neither difference turns negative.
    pixman_box32_t box{static_cast<int32_t>(std::clamp<int64_t>(g.x, INT32_MIN / 2, INT32_MAX / 2)),
                       static_cast<int32_t>(std::clamp<int64_t>(g.y, INT32_MIN / 2, INT32_MAX / 2)),
                       static_cast<int32_t>(std::clamp<int64_t>(g.x + g.width, INT32_MIN / 2, INT32_MAX / 2)),
                       static_cast<int32_t>(std::clamp<int64_t>(g.y + g.height, INT32_MIN / 2, INT32_MAX / 2))};
    pixman_region32_intersect_rect(out, out, box.x1, box.y1, static_cast<unsigned>(box.x2 - box.x1),
                                   static_cast<unsigned>(box.y2 - box.y1));
}

// The average colour of a source block, channel by channel, rounded.
uint32_t AverageColor(const Surface& src, Converter& convert, int64_t x0, int64_t x1, int64_t y0, int64_t y1)
{
    // Blocks are averaged as colours, not raw values, because the mean of two palette indexes
    // means nothing. The block must lie inside the surface and hold at least one pixel.
    uint64_t sum[4] = {};
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x) {
            uint32_t c = convert.SourceColor(src.Get(static_cast<int32_t>(x), static_cast<int32_t>(y)));
            for (int k = 0; k < 4; ++k)
                sum[k] += Channel(c, 8 * k);
        }
    uint64_t n = static_cast<uint64_t>((x1 - x0) * (y1 - y0));
    uint32_t out = 0;
    // Adding n / 2 rounds to nearest: channel values 10 and 13 sum to 23, and (23 + 1) / 2 stores
    // 12.
    for (int k = 0; k < 4; ++k)
        out |= static_cast<uint32_t>((sum[k] + n / 2) / n) << (8 * k);
    return out;
}

// The upper bounds are exclusive, so x1 may equal the width and y1 the height.
bool Inside(const Surface& s, int64_t x0, int64_t x1, int64_t y0, int64_t y1)
{
    return x0 >= 0 && y0 >= 0 && x1 <= s.width && y1 <= s.height;
}

// Calls f(y, x1, x2) for each row span [x1, x2) of the blit's destination area.
template <class F>
void ForEachDestinationSpan(DcObject& dst, const Geometry& g, F&& f)
{
    pixman_region32_t area;
    DestinationArea(dst, g, &area);
    int count = 0;
    // The boxes belong to the region, so it is finished only after the last span has been handed
    // out.
    const pixman_box32_t* boxes = pixman_region32_rectangles(&area, &count);
    for (int i = 0; i < count; ++i)
        for (int32_t y = boxes[i].y1; y < boxes[i].y2; ++y)
            f(y, boxes[i].x1, boxes[i].x2);
    pixman_region32_fini(&area);
}

// Calls f(x, y, sourceX0, sourceX1, sourceY0, sourceY1) for each destination pixel
// of the blit whose source block lies inside the source surface.
template <class F>
void ForEachMapped(DcObject& dst, const Geometry& g, const Surface& src, bool average, F&& f)
{
    // The axes are built for the full rectangle and looked up relative to g.x and g.y, so clipping
    // never shifts which source pixel a destination pixel gets.
    Axis ax = MapAxis(g.sourceX, g.sourceWidth, g.width, g.mirrorX, average);
    Axis ay = MapAxis(g.sourceY, g.sourceHeight, g.height, g.mirrorY, average);
    ForEachDestinationSpan(dst, g, [&](int32_t y, int32_t x1, int32_t x2) {
        auto iy = static_cast<size_t>(y - g.y);
        for (int32_t x = x1; x < x2; ++x) {
            auto ix = static_cast<size_t>(x - g.x);
            // A block that sticks out of the source even partly is skipped, and its destination
            // pixel keeps its old value.
            if (Inside(src, ax.first[ix], ax.last[ix], ay.first[iy], ay.last[iy]))
                f(x, y, ax.first[ix], ax.last[ix], ay.first[iy], ay.last[iy]);
        }
    });
}

// The pointers are borrowed; only the copy belongs to the pair, so the pair must live as long as
// the surface that Readable returns is in use.
struct BlitPair {
    DcObject* dst = nullptr;
    DcObject* src = nullptr;
    Surface* dstSurface = nullptr;
    Surface* srcSurface = nullptr;
    Surface copy;

    // Reading from a copy keeps a blit within one surface from reading what it wrote.
    const Surface& Readable()
    {
        // Surfaces are compared, not DCs, so two DCs drawing on one surface get the copy as well.
        if (srcSurface != dstSurface)
            return *srcSurface;
        copy = *srcSurface;
        return copy;
    }
};

// On failure the pair may be partly filled, so callers must not use it then.
bool Resolve(HDC dest, HDC source, BlitPair& pair)
{
    pair.dst = detail::DcOf(dest);
    pair.src = detail::DcOf(source);
    if (pair.dst == nullptr || pair.src == nullptr)
        return false;
    pair.dstSurface = detail::SurfaceOf(*pair.dst);
    pair.srcSurface = detail::SurfaceOf(*pair.src);
    return pair.dstSurface != nullptr && pair.srcSurface != nullptr;
}

// One pixel of source over destination: S' = S x constant, D = S' + D x (255 - w) / 255
// with w the scaled source alpha (per-pixel) or the constant, each term rounded.
uint32_t BlendPixel(uint32_t s, uint32_t d, uint32_t constant, bool perPixel)
{
    // Source colours aren't multiplied by their own alpha here, so per-pixel blending expects them
    // premultiplied. With a constant of 128 and no per-pixel alpha, source 200 over destination
    // 100 gives 100 + 50 = 150.
    uint32_t sa = constant == 255 ? (s >> 24) : Div255((s >> 24) * constant);
    uint32_t inverse = 255 - (perPixel ? sa : constant);
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sc = shift == 24 ? sa : constant == 255 ? Channel(s, shift) : Div255(Channel(s, shift) * constant);
        // A source colour larger than its alpha can push the sum past 255; without the cap it
        // would spill into the next channel.
        result |= std::min<uint32_t>(255, sc + Div255(Channel(d, shift) * inverse)) << shift;
    }
    return result;
}

// Blending without stretching between 32-bit surfaces, row by row.
void BlendUnscaled(DcObject& dst, const Geometry& g, const Surface& src, Surface& out, uint32_t constant, bool perPixel)
{
    // No bounds or mirror test is made here: the caller has already checked that the source
    // rectangle lies inside, that sizes match and that nothing is mirrored.
    ForEachDestinationSpan(dst, g, [&](int32_t y, int32_t x1, int32_t x2) {
        uint8_t* d = out.Row(y) + 4 * static_cast<size_t>(x1);
        // The source start moves by as much as clipping cut off the destination, so the two stay
        // aligned.
        const uint8_t* s =
            src.Row(static_cast<int32_t>(g.sourceY + (y - g.y))) + 4 * static_cast<size_t>(g.sourceX + (x1 - g.x));
        for (int32_t x = x1; x < x2; ++x, d += 4, s += 4) {
            uint32_t sv, dv;
            std::memcpy(&sv, s, 4);
            std::memcpy(&dv, d, 4);
            dv = BlendPixel(sv, dv, constant, perPixel);
            std::memcpy(d, &dv, 4);
        }
    });
}

}  // namespace

bool StretchBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sourceX,
                int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight, uint32_t rop)
{
    BlitPair p;
    Geometry g;
    // The order matters: MakeGeometry dereferences the DCs, which are known to exist only once
    // Resolve has succeeded.
    if (rop != kSrcCopy || !Resolve(dest, source, p) ||
        !MakeGeometry(*p.dst, x, y, width, height, *p.src, sourceX, sourceY, sourceWidth, sourceHeight, g))
        return false;
    // Taken after the checks, so a refused blit doesn't pay for a copy. The converter must be
    // given this same surface.
    const Surface* src = &p.Readable();
    Converter convert(*p.dst, *p.dstSurface, *p.src, *src);
    Surface& out = *p.dstSurface;
    bool halftone = p.dst->stretchMode == kHalftone;
    ForEachMapped(*p.dst, g, *src, halftone,
                  [&](int32_t dx, int32_t dy, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
                      // A single pixel goes through as a raw value, which keeps same-format copies
                      // exact; an averaged block is a new colour and has to be stored as one.
                      if (x1 - x0 == 1 && y1 - y0 == 1)
                          out.Put(dx, dy, convert(src->Get(static_cast<int32_t>(x0), static_cast<int32_t>(y0))));
                      else
                          out.Put(dx, dy, convert.Store(AverageColor(*src, convert, x0, x1, y0, y1)));
                  });
    return true;
}

bool BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sourceX, int32_t sourceY,
            uint32_t rop)
{
    // Equal sizes map pixels one to one, and a negative size reaches both sides alike, so it never
    // mirrors.
    return StretchBlt(dest, x, y, width, height, source, sourceX, sourceY, width, height, rop);
}

bool AlphaBlend(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sourceX,
                int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight, BlendFunction blend)
{
    BlitPair p;
    Geometry g;
    if (blend.blendOp != kAcSrcOver || width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0 ||
        !Resolve(dest, source, p) ||
        !MakeGeometry(*p.dst, x, y, width, height, *p.src, sourceX, sourceY, sourceWidth, sourceHeight, g))
        return false;
    if ((blend.alphaFormat & kAcSrcAlpha) != 0 && p.srcSurface->bitsPerPixel != 32)
        return false;
    // A source rectangle reaching outside its surface fails the whole call before anything is
    // written, unlike StretchBlt, which skips just the pixels concerned.
    if (!Inside(*p.srcSurface, g.sourceX, g.sourceX + g.sourceWidth, g.sourceY, g.sourceY + g.sourceHeight))
        return false;
    const Surface* src = &p.Readable();
    Converter convert(*p.dst, *p.dstSurface, *p.src, *src);
    Surface& out = *p.dstSurface;
    uint32_t constant = blend.sourceConstantAlpha;
    bool perPixel = (blend.alphaFormat & kAcSrcAlpha) != 0;
    // With both sides at 32 bits and equal sizes, neither colour conversion nor axis mapping is
    // needed.
    if (src->bitsPerPixel == 32 && out.bitsPerPixel == 32 && g.width == g.sourceWidth && g.height == g.sourceHeight &&
        !g.mirrorX && !g.mirrorY) {
        BlendUnscaled(*p.dst, g, *src, out, constant, perPixel);
        return true;
    }
    bool halftone = p.dst->stretchMode == kHalftone;
    ForEachMapped(
        *p.dst, g, *src, halftone, [&](int32_t dx, int32_t dy, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
            uint32_t result =
                BlendPixel(AverageColor(*src, convert, x0, x1, y0, y1), out.ColorAt(dx, dy), constant, perPixel);
            // The result is a finished colour, so Converter::Store is bypassed: it would force
            // alpha to opaque for sources below 32 bits and apply the background test on a
            // monochrome destination.
            out.Put(dx, dy, out.bitsPerPixel == 32 ? result : out.Nearest(result));
        });
    return true;
}

bool ScrollDC(HDC dc, int32_t dx, int32_t dy, const Rect* scroll, const Rect* clip, HRGN update, Rect* updateRect)
{
    DcObject* d = detail::DcOf(dc);
    detail::RegionObject* updateRegion = update != nullptr ? detail::RegionOf(update) : nullptr;
    Surface* surface = d != nullptr ? detail::SurfaceOf(*d) : nullptr;
    // An update handle that doesn't resolve fails the call before any pixel moves.
    if (surface == nullptr || (update != nullptr && updateRegion == nullptr))
        return false;
    // A null rectangle stands for the whole surface, already in device coordinates; a given one is
    // shifted by the window origin.
    auto toDevice = [&](const Rect* r, pixman_region32_t* out) {
        if (r == nullptr) {
            pixman_region32_init_rect(out, 0, 0, static_cast<unsigned>(surface->width),
                                      static_cast<unsigned>(surface->height));
            return;
        }
        HRGN rect = CreateRectRgn(r->left, r->top, r->right, r->bottom);
        detail::RegionObject* ro = detail::RegionOf(rect);
        pixman_region32_init(out);
        pixman_region32_copy(out, &ro->region);
        pixman_region32_translate(out, -d->windowOrigin.x, -d->windowOrigin.y);
        (void)DeleteObject(rect);
    };
    // Beyond this distance nothing of any surface stays in view; it also keeps the
    // moved boxes within pixman's coordinates.
    dx = std::clamp(dx, -(1 << 30), 1 << 30);
    dy = std::clamp(dy, -(1 << 30), 1 << 30);
    pixman_region32_t visible, scrollArea, clipArea, moved, uncovered;
    detail::VisibleRegion(*d, &visible);
    toDevice(scroll, &scrollArea);
    toDevice(clip, &clipArea);
    pixman_region32_init(&moved);
    pixman_region32_init(&uncovered);
    // Limited to the visible part before it is moved, so pixels hidden in this DC are never
    // scrolled into view.
    pixman_region32_intersect(&scrollArea, &scrollArea, &visible);
    pixman_region32_copy(&moved, &scrollArea);
    pixman_region32_translate(&moved, dx, dy);
    pixman_region32_intersect(&moved, &moved, &clipArea);
    pixman_region32_intersect(&moved, &moved, &visible);
    // Reading from a snapshot makes the order of rows and columns irrelevant, though source and
    // target usually overlap.
    Surface before = *surface;
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&moved, &count);
    for (int i = 0; i < count; ++i)
        for (int32_t y = boxes[i].y1; y < boxes[i].y2; ++y)
            for (int32_t x = boxes[i].x1; x < boxes[i].x2; ++x)
                surface->Put(x, y, before.Get(x - dx, y - dy));
    // What was scrolled away from and not covered again needs repainting. Scrolling 0 to 100 by 10
    // within the same clip fills 10 to 100 and leaves 0 to 10 uncovered.
    pixman_region32_intersect(&uncovered, &scrollArea, &clipArea);
    pixman_region32_subtract(&uncovered, &uncovered, &moved);
    // The region's former contents are replaced, not added to.
    if (updateRegion != nullptr)
        pixman_region32_copy(&updateRegion->region, &uncovered);
    if (updateRect != nullptr) {
        *updateRect = Rect{};
        // The rectangle is the bounding box of the uncovered area and stays empty if nothing was
        // uncovered.
        if (pixman_region32_not_empty(&uncovered)) {
            const pixman_box32_t* e = pixman_region32_extents(&uncovered);
            *updateRect = Rect{e->x1, e->y1, e->x2, e->y2};
        }
    }
    // All five regions are initialised by now and nothing returns in between, so each is released
    // exactly once.
    for (pixman_region32_t* r : {&visible, &scrollArea, &clipArea, &moved, &uncovered})
        pixman_region32_fini(r);
    return true;
}

}  // namespace platform::gdi
