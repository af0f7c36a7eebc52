// Fills of rectangles and regions with brushes under the sixteen binary raster operations.
#include <algorithm>

#include "platform/gdi/Objects.h"

namespace platform::gdi {

using detail::DcObject;
using detail::Surface;

namespace {

// The binary raster operations by name: P the brush's value, D the surface's.
uint32_t ApplyRop2(int rop, uint32_t p, uint32_t d)
{
    // Works bitwise on raw surface values, and an unlisted operation acts as a copy. The inverting
    // operations set bits above the pixel's depth, so the caller has to mask the result. With p 12
    // and d 10, XOR gives 6 and kR2MaskPenNot gives 4.
    switch (rop) {
        case kR2Black: return 0;
        case kR2NotMergePen: return ~(p | d);
        case kR2MaskNotPen: return ~p & d;
        case kR2NotCopyPen: return ~p;
        case kR2MaskPenNot: return p & ~d;
        case kR2Not: return ~d;
        case kR2XorPen: return p ^ d;
        case kR2NotMaskPen: return ~(p & d);
        case kR2MaskPen: return p & d;
        case kR2NotXorPen: return ~(p ^ d);
        case kR2Nop: return d;
        case kR2MergeNotPen: return ~p | d;
        case kR2MergePenNot: return p | ~d;
        case kR2MergePen: return p | d;
        case kR2White: return ~0u;
        default:  // copy pen
            return p;
    }
}

int32_t Wrap(int64_t v, int32_t size)
{
    // The remainder takes the sign of v, so negative positions need shifting: -3 with size 8 gives
    // -3 and then 5, which continues the tiling to the left of the origin. The size must not be
    // zero.
    int64_t m = v % size;
    return static_cast<int32_t>(m < 0 ? m + size : m);
}

// A brush as the surface's raw values at each device pixel.
class BrushSource {
public:
    BrushSource(const DcObject& dc, const Surface& target, const LogBrush& brush, const Surface* pattern)
        : brush_(brush), origin_(dc.brushOrigin)
    {
        // Worked out once here, since a solid brush has the same value at every pixel. It is also
        // what a pattern brush without a pattern surface paints.
        solid_ = Opaque(target, detail::DeviceValue(dc, target, brush.color));
        if (brush.style != kBsPattern || pattern == nullptr)
            return;
        pattern_ = pattern;
        // A one-bit pattern has no colours of its own: its 0 bits take the DC's text colour and
        // its 1 bits the background colour, as they are when the source is built.
        if (pattern->bitsPerPixel == 1) {
            zero_ = Opaque(target, detail::DeviceValue(dc, target, dc.textColor));
            one_ = Opaque(target, detail::DeviceValue(dc, target, dc.bkColor));
        }
        target_ = &target;
    }

    // A null brush has no value to give, so callers ask this before reading pixels.
    bool Paints() const { return brush_.style != kBsNull; }

    uint32_t At(int32_t x, int32_t y) const
    {
        if (pattern_ == nullptr)
            return solid_;
        // Tiles are anchored at the DC's brush origin, not at the shape, so neighbouring fills
        // with the same pattern line up.
        int32_t px = Wrap(int64_t{x} - origin_.x, pattern_->width);
        int32_t py = Wrap(int64_t{y} - origin_.y, pattern_->height);
        if (pattern_->bitsPerPixel == 1)
            return pattern_->Get(px, py) != 0 ? one_ : zero_;
        return Opaque(*target_, target_->Nearest(pattern_->ColorAt(px, py)));
    }

private:
    // Sets the top byte on 32-bit surfaces so that painted pixels are opaque; lower depths have no
    // such byte.
    static uint32_t Opaque(const Surface& s, uint32_t v) { return s.bitsPerPixel == 32 ? (v | 0xFF000000) : v; }

    // Held by reference, so the brush must outlive this source.
    const LogBrush& brush_;
    Point origin_;
    uint32_t solid_ = 0, zero_ = 0, one_ = 0;
    const Surface* pattern_ = nullptr;
    const Surface* target_ = nullptr;
};

}  // namespace

namespace detail {

// The region is in device coordinates, is left unchanged and stays the caller's to release. Fills,
// strokes and shapes end here, so clipping and raster operations are applied in one place.
bool PaintDevicePixels(DcObject& dc, pixman_region32_t* region, const LogBrush& brush, const Surface* pattern, int rop)
{
    Surface* surface = detail::SurfaceOf(dc);
    if (surface == nullptr)
        return false;
    BrushSource source(dc, *surface, brush, pattern);
    // A null brush paints nothing and counts as success, which lets shapes be drawn as an outline
    // alone.
    if (!source.Paints())
        return true;
    pixman_region32_t area;
    detail::VisibleRegion(dc, &area);
    // Cuts the request down to the DC's visible region, so the loops below need no bounds checks
    // of their own.
    pixman_region32_intersect(&area, &area, region);
    uint32_t mask = surface->Mask();
    uint32_t alpha = surface->bitsPerPixel == 32 ? 0xFF000000 : 0;
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&area, &count);
    for (int i = 0; i < count; ++i)
        for (int32_t y = boxes[i].y1; y < boxes[i].y2; ++y)
            for (int32_t x = boxes[i].x1; x < boxes[i].x2; ++x) {
                uint32_t value = ApplyRop2(rop, source.At(x, y), surface->Get(x, y));
                // On 32-bit surfaces the top byte is forced on after the operation, so even
                // kR2Black writes opaque black. Other depths drop the bits that an inversion set
                // above the pixel's width.
                surface->Put(x, y, alpha != 0 ? ((value & 0xFFFFFF) | alpha) : (value & mask));
            }
    pixman_region32_fini(&area);
    return true;
}

}  // namespace detail

namespace {

bool PaintDeviceRegion(DcObject& dc, pixman_region32_t* region, const detail::BrushObject& brush, int rop)
{
    return detail::PaintDevicePixels(dc, region, brush.log, brush.pattern.get(), rop);
}

// A logical region moved to device coordinates; false when it cannot be moved.
bool ToDevice(const DcObject& dc, const pixman_region32_t* logical, pixman_region32_t* out)
{
    // Initialises out, so the caller must release it with pixman_region32_fini. The copy leaves
    // the region object in its logical coordinates.
    pixman_region32_init(out);
    pixman_region32_copy(out, const_cast<pixman_region32_t*>(logical));
    pixman_region32_translate(out, -dc.windowOrigin.x, -dc.windowOrigin.y);
    return true;
}

bool PaintLogicalRegion(HDC dc, HRGN region, HBRUSH brush, int rop)
{
    DcObject* d = detail::DcOf(dc);
    detail::RegionObject* r = detail::RegionOf(region);
    detail::BrushObject* b = detail::BrushOf(brush);
    if (d == nullptr || r == nullptr || b == nullptr)
        return false;
    pixman_region32_t device;
    ToDevice(*d, &r->region, &device);
    bool ok = PaintDeviceRegion(*d, &device, *b, rop);
    pixman_region32_fini(&device);
    return ok;
}

// Intersects a region with itself moved by -n..n along one axis, by doubling steps.
void Erode(pixman_region32_t* region, int64_t n, bool vertical)
{
    pixman_region32_t shifted;
    pixman_region32_init(&shifted);
    // Walks the bits of n from the lowest, doubling the step, and stops early once the region is
    // empty. A run [0, 10) with n 3 shrinks to [1, 9) and then to [3, 7).
    for (int64_t step = 1; n > 0 && pixman_region32_not_empty(region); step <<= 1) {
        if ((n & 1) != 0) {
            // Capped to keep the shift well within pixman's 32-bit coordinates.
            int32_t s = static_cast<int32_t>(std::min<int64_t>(step, INT32_MAX / 4));
            for (int sign : {1, -1}) {
                pixman_region32_copy(&shifted, region);
                pixman_region32_translate(&shifted, vertical ? 0 : sign * s, vertical ? sign * s : 0);
                pixman_region32_intersect(region, region, &shifted);
            }
        }
        n >>= 1;
    }
    pixman_region32_fini(&shifted);
}

}  // namespace

bool FillRect(HDC dc, const Rect& rect, HBRUSH brush)
{
    DcObject* d = detail::DcOf(dc);
    detail::BrushObject* b = detail::BrushOf(brush);
    if (d == nullptr || b == nullptr)
        return false;
    // An empty or inverted rectangle is a success that paints nothing; its corners are not
    // swapped.
    if (rect.left >= rect.right || rect.top >= rect.bottom)
        return true;
    int64_t left = int64_t{rect.left} - d->windowOrigin.x, top = int64_t{rect.top} - d->windowOrigin.y;
    int64_t right = int64_t{rect.right} - d->windowOrigin.x, bottom = int64_t{rect.bottom} - d->windowOrigin.y;
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(1 << 30), 1 << 30)); };
    pixman_region32_t device;
    pixman_region32_init_rect(&device, clamp(left), clamp(top), static_cast<unsigned>(clamp(right) - clamp(left)),
                              static_cast<unsigned>(clamp(bottom) - clamp(top)));
    // Copies the brush whatever raster operation the DC has, unlike the region fills below.
    bool ok = PaintDeviceRegion(*d, &device, *b, kR2CopyPen);
    pixman_region32_fini(&device);
    return ok;
}

bool PaintRgn(HDC dc, HRGN region)
{
    DcObject* d = detail::DcOf(dc);
    return d != nullptr && PaintLogicalRegion(dc, region, d->brush, d->rop2);
}

bool FillRgn(HDC dc, HRGN region, HBRUSH brush)
{
    DcObject* d = detail::DcOf(dc);
    return d != nullptr && PaintLogicalRegion(dc, region, brush, d->rop2);
}

bool InvertRgn(HDC dc, HRGN region)
{
    // kR2Not ignores the brush value, but a brush that paints is still needed to get through the
    // checks. Inverting the same region again restores the colours.
    return PaintLogicalRegion(dc, region, GetStockObject(kBlackBrush), kR2Not);
}

bool FrameRgn(HDC dc, HRGN region, HBRUSH brush, int32_t width, int32_t height)
{
    DcObject* d = detail::DcOf(dc);
    detail::RegionObject* r = detail::RegionOf(region);
    detail::BrushObject* b = detail::BrushOf(brush);
    if (d == nullptr || r == nullptr || b == nullptr || width < 0 || height < 0)
        return false;
    // The frame is the region minus a copy shrunk by width sideways and by height up and down. A
    // 10 by 10 square with width 1 and height 2 keeps an inner part of 8 by 6, and with both at
    // zero nothing is left to paint.
    pixman_region32_t device, inner;
    ToDevice(*d, &r->region, &device);
    pixman_region32_init(&inner);
    pixman_region32_copy(&inner, &device);
    Erode(&inner, width, false);
    Erode(&inner, height, true);
    pixman_region32_subtract(&device, &device, &inner);
    bool ok = PaintDeviceRegion(*d, &device, *b, d->rop2);
    pixman_region32_fini(&inner);
    pixman_region32_fini(&device);
    return ok;
}

}  // namespace platform::gdi

namespace platform::gdi {

bool DrawFocusRect(HDC dc, const Rect& rect)
{
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr)
        return false;
    Surface* surface = detail::SurfaceOf(*d);
    if (surface == nullptr)
        return false;
    // The edge in device coordinates, cut to one pixel beyond the surface so that the
    // work stays bounded by its size whatever the rectangle.
    auto device = [](int32_t v, int32_t origin, int32_t size) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} - origin, -1, int64_t{size} + 1));
    };
    int32_t left = device(rect.left, d->windowOrigin.x, surface->width);
    int32_t right = device(rect.right, d->windowOrigin.x, surface->width);
    int32_t top = device(rect.top, d->windowOrigin.y, surface->height);
    int32_t bottom = device(rect.bottom, d->windowOrigin.y, surface->height);
    if (left >= right || top >= bottom)
        return true;
    // An edge cut to the limit lies off the surface, so its dots are not collected. The flags are
    // taken from the full 64-bit positions, because the cut values no longer show it.
    bool leftCut = int64_t{rect.left} - d->windowOrigin.x < -1;
    bool topCut = int64_t{rect.top} - d->windowOrigin.y < -1;
    bool rightCut = int64_t{rect.right} - d->windowOrigin.x > int64_t{surface->width} + 1;
    bool bottomCut = int64_t{rect.bottom} - d->windowOrigin.y > int64_t{surface->height} + 1;
    std::vector<pixman_box32_t> dots;
    auto dot = [&dots](int32_t x, int32_t y) {
        // The chequer follows the device position, not the rectangle's corner, so cutting an edge
        // does not shift the dots. With the corner at (3, 2) the top edge has dots at x 4, 6, 8
        // and so on.
        if (((x + y) & 1) == 0)
            dots.push_back(pixman_box32_t{x, y, x + 1, y + 1});
    };
    for (int32_t x = left; x < right; ++x) {
        if (!topCut)
            dot(x, top);
        // A rectangle one row high has its dots from the top edge already; the column test further
        // down does the same for one column.
        if (!bottomCut && bottom - 1 > top)
            dot(x, bottom - 1);
    }
    // Leaves out the first and last row, whose corner dots belong to the horizontal edges.
    for (int32_t y = top + 1; y < bottom - 1; ++y) {
        if (!leftCut)
            dot(left, y);
        if (!rightCut && right - 1 > left)
            dot(right - 1, y);
    }
    if (dots.empty())
        return true;
    pixman_region32_t region;
    pixman_region32_init_rects(&region, dots.data(), static_cast<int>(dots.size()));
    // The colour has no effect under kR2Not; the solid style is what makes the brush paint.
    // Because the dots are inverted regardless of the DC's own operation, drawing the same
    // rectangle again removes them.
    LogBrush black;
    black.style = kBsSolid;
    black.color = 0;
    bool ok = detail::PaintDevicePixels(*d, &region, black, nullptr, kR2Not);
    pixman_region32_fini(&region);
    return ok;
}

}  // namespace platform::gdi
