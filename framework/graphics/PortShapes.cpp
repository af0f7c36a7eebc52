// The port's shapes, frames, pictures, pixmaps and device copies. Drawing reports no
// errors: null tools, empty rectangles and pixmaps that cannot be drawn are skipped.
#include <algorithm>
#include <memory>

#include "framework/core/CMemoryPixmap.h"
#include "framework/core/PixmapArea.h"
#include "framework/graphics/CBlendTable.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/CPicture.h"
#include "framework/graphics/CPixScaler.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/graphics/PixelConversions.h"
#include "framework/graphics/Placement.h"

namespace Tarvik {

namespace gdi = platform::gdi;

namespace {

bool ShapeRectEmpty(const platform::ui::Rect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// Wrapped, so that extreme edges stay defined; the drawing refuses what comes out negative.
int32_t ShapeWidth(const platform::ui::Rect& r)
{
    return WrapSub(r.right, r.left);
}

int32_t ShapeHeight(const platform::ui::Rect& r)
{
    return WrapSub(r.bottom, r.top);
}

// Halftone when the destination is narrower or lower than the source.
int ShapeStretchMode(const platform::ui::Rect& source, const platform::ui::Rect& destination)
{
    return ShapeWidth(destination) < ShapeWidth(source) || ShapeHeight(destination) < ShapeHeight(source)
               ? gdi::kHalftone
               : gdi::kBlackOnWhite;
}

// An icon's size from its bitmaps: the colour bitmap's, else the mask's upper half; (0, 0)
// when the icon cannot be read. The copies the reading makes are deleted again.
void ShapeReadIconSize(gdi::HICON icon, int32_t& width, int32_t& height)
{
    width = 0;
    height = 0;
    gdi::IconInfo info;
    if (!gdi::GetIconInfo(icon, &info))
        return;
    gdi::Bitmap bits;
    if (info.color != nullptr) {
        if (gdi::GetObject(info.color, sizeof bits, &bits) != 0) {
            width = bits.width;
            height = bits.height;
        }
    } else if (info.mask != nullptr && gdi::GetObject(info.mask, sizeof bits, &bits) != 0) {
        width = bits.width;
        height = bits.height / 2;
    }
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    if (info.color != nullptr)
        (void)gdi::DeleteObject(info.color);
    if (info.mask != nullptr)
        (void)gdi::DeleteObject(info.mask);
}

// Which of fill, frame and back a shape is painted with.
enum : int32_t { kShapeNothing = 0, kShapeFillAndFrame, kShapeFill, kShapeFrame, kShapeBack };

}  // namespace

CInk CSystemPort::InvertInk()
{
    if (CDrawTools* tools = CServiceT<CDrawTools>::Get(true))
        return *tools->GetInvertInk();
    return CInk::CInkWithMode(2);
}

// Selects what the shape is painted with into the DC.
int32_t CSystemPort::SelectForShape(const CInk* fill, const CPen* frame, const CInk* back, HDC& dc)
{
    if (fill != nullptr && frame != nullptr) {
        dc = SelectFillAndFrame(*fill, *frame);
        return kShapeFillAndFrame;
    }
    if (fill != nullptr) {
        dc = SelectFillInk(*fill);
        return kShapeFill;
    }
    if (frame != nullptr) {
        dc = SelectFramePen(*frame);
        return kShapeFrame;
    }
    if (back != nullptr) {
        dc = SelectBackInk(*back);
        return kShapeBack;
    }
    return kShapeNothing;
}

void CSystemPort::DrawRect(const Rect& rect, const CInk* fill, const CPen* frame, const CInk* back)
{
    HDC dc = nullptr;
    const int32_t how = SelectForShape(fill, frame, back, dc);
    if (how == kShapeFillAndFrame || how == kShapeFrame) {
        // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
        (void)gdi::Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
        return;
    }
    if (how == kShapeNothing)
        return;
    const CInk& ink = how == kShapeFill ? *fill : *back;
    if (ink.Record().transferMode == 0) {
        // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
        (void)gdi::FillRect(dc, rect, ink.Record().brush);
        return;
    }
    // Painting a region applies the DC's mix mode; a brush fill would not.
    CRegion region(rect);
    // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
    (void)gdi::PaintRgn(dc, region.GetHandle());
}

void CSystemPort::DrawOval(const Rect& rect, const CInk* fill, const CPen* frame, const CInk* back)
{
    HDC dc = nullptr;
    if (SelectForShape(fill, frame, back, dc) == kShapeNothing)
        return;
    // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
    if (frame != nullptr && frame->Record().cosmetic)
        (void)gdi::Ellipse(dc, rect.left, rect.top, rect.right, rect.bottom);
    else
        (void)gdi::Ellipse(dc, rect.left - 1, rect.top - 1, rect.right, rect.bottom);
}

void CSystemPort::DrawRoundRect(const Rect& rect, const CInk* fill, const CPen* frame, const CInk* back,
                                int32_t cornerWidth, int32_t cornerHeight)
{
    const int32_t cw = cornerWidth < 0 ? 0 : cornerWidth;
    const int32_t ch = cornerHeight < 0 ? cw : cornerHeight;
    HDC dc = nullptr;
    if (SelectForShape(fill, frame, back, dc) == kShapeNothing)
        return;
    // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
    (void)gdi::RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, std::max(cw - 1, 0), std::max(ch - 1, 0));
}

void CSystemPort::DrawRegion(const CRegion& region, const CInk* fill, const CPen* frame, const CInk* back)
{
    auto frameIt = [&]() {
        HDC dc = SelectFramePen(*frame);
        // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
        (void)gdi::FrameRgn(dc, region.GetHandle(), frame->Record().brush, frame->Record().width,
                            frame->Record().height);
    };
    if (fill != nullptr) {
        HDC dc = SelectFillInk(*fill);
        (void)gdi::PaintRgn(dc, region.GetHandle());
        if (frame != nullptr)
            frameIt();
    } else if (frame != nullptr) {
        frameIt();
    } else if (back != nullptr) {
        HDC dc = SelectBackInk(*back);
        // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
        (void)gdi::PaintRgn(dc, region.GetHandle());
    }
}

void CSystemPort::FrameRectEdges(const Rect& rect, const Rect& widths, const CInk* left, const CInk* topLeft,
                                 const CInk* top, const CInk* topRight, const CInk* right, const CInk* bottomRight,
                                 const CInk* bottom, const CInk* bottomLeft)
{
    const int32_t il = rect.left + widths.left, it = rect.top + widths.top;
    const int32_t ir = rect.right - widths.right, ib = rect.bottom - widths.bottom;
    const std::pair<const CInk*, Rect> pieces[] = {
        {left, {rect.left, it, il, ib}},     {topLeft, {rect.left, rect.top, il, it}},
        {top, {il, rect.top, ir, it}},       {topRight, {ir, rect.top, rect.right, it}},
        {right, {ir, it, rect.right, ib}},   {bottomRight, {ir, ib, rect.right, rect.bottom}},
        {bottom, {il, ib, ir, rect.bottom}}, {bottomLeft, {rect.left, ib, il, rect.bottom}},
    };
    for (const auto& [ink, piece] : pieces)
        if (ink != nullptr)
            FillRectWith(piece, *ink);
}

void CSystemPort::FrameRectBevel(const Rect& rect, const Rect& widths, const CInk* left, const CInk* top,
                                 const CInk* right, const CInk* bottom, bool cornersToTopLeft)
{
    const int32_t il = rect.left + widths.left, it = rect.top + widths.top;
    const int32_t ir = rect.right - widths.right, ib = rect.bottom - widths.bottom;
    const std::pair<const CInk*, Rect> l{left, {rect.left, rect.top, il, rect.bottom}};
    const std::pair<const CInk*, Rect> t{top, {rect.left, rect.top, rect.right, it}};
    const std::pair<const CInk*, Rect> r{right, {ir, rect.top, rect.right, rect.bottom}};
    const std::pair<const CInk*, Rect> b{bottom, {rect.left, ib, rect.right, rect.bottom}};
    // The band painted last owns the corners it shares.
    const std::pair<const CInk*, Rect> order[4] = {cornersToTopLeft ? b : t, cornersToTopLeft ? r : l,
                                                   cornersToTopLeft ? t : b, cornersToTopLeft ? l : r};
    for (const auto& [ink, band] : order)
        if (ink != nullptr)
            FillRectWith(band, *ink);
}

void CSystemPort::FrameRectWidths(const Rect& rect, const Rect& widths, const CInk& ink)
{
    const CRegion outer(rect);
    const CRegion inner(rect.left + widths.left, rect.top + widths.top, rect.right - widths.right,
                        rect.bottom - widths.bottom);
    const CRegion ring(outer, inner, &CRegion::Subtract);
    FillRegionWith(ring, ink);
}

void CSystemPort::DrawIcon(const CIconRecord& icon, const Rect& rect)
{
    if (icon.icon == nullptr)
        return;
    HDC dc = PrepareDC();
    // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
    (void)gdi::DrawIconEx(dc, rect.left, rect.top, icon.icon, ShapeWidth(rect), ShapeHeight(rect), 0, nullptr,
                          gdi::kDiNormal);
}

void CSystemPort::DrawIconAligned(CIconRecord& icon, const Point& anchor, double fx, double fy, double (*round)(double))
{
    if (icon.width < 0 && icon.height < 0)
        ShapeReadIconSize(icon.icon, icon.width, icon.height);
    DrawIcon(icon, PlaceRectAtAnchor(anchor, icon.width, icon.height, fx, fy, round));
}

void CSystemPort::DrawPicture(const CPicture& picture, const Rect& rect)
{
    if (const CMemoryPixmap* pixmap = picture.GetPixmap())
        DrawPixmap(*pixmap, pixmap->Bounds(), rect);
}

void CSystemPort::DrawPictureAligned(const CPicture& picture, const Point& anchor, double fx, double fy,
                                     double (*round)(double))
{
    DrawPicture(picture, PlaceRectAtAnchor(anchor, picture.GetWidth(), picture.GetHeight(), fx, fy, round));
}

void CSystemPort::DrawPictureScaled(const CPicture& picture, const Rect& rect, const CInk& ink, bool invert)
{
    if (const CMemoryPixmap* pixmap = picture.GetPixmap())
        DrawPixmapScaled(*pixmap, pixmap->Bounds(), rect, ink, invert ? 1 : 0);
}

void CSystemPort::DrawPictureScaledAligned(const CPicture& picture, const Point& anchor, const CInk& ink, bool invert,
                                           double fx, double fy, double (*round)(double))
{
    DrawPictureScaled(picture, PlaceRectAtAnchor(anchor, picture.GetWidth(), picture.GetHeight(), fx, fy, round), ink,
                      invert);
}

void CSystemPort::DrawBitmap(const CBitmapRecord& bitmap, const Rect& rect)
{
    if (bitmap.bitmap == nullptr)
        return;
    HDC dc = PrepareDC();
    gdi::Bitmap size;
    if (gdi::GetObject(bitmap.bitmap, sizeof size, &size) == 0)
        return;
    HDC memory = gdi::CreateCompatibleDC(dc);
    if (memory == nullptr)
        return;
    gdi::HGDIOBJ first = gdi::SelectObject(memory, bitmap.bitmap);
    const Rect whole{0, 0, size.width, size.height};
    gdi::SetStretchBltMode(dc, ShapeStretchMode(whole, rect));
    // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
    (void)gdi::StretchBlt(dc, rect.left, rect.top, ShapeWidth(rect), ShapeHeight(rect), memory, 0, 0, size.width,
                          size.height, gdi::kSrcCopy);
    gdi::SelectObject(memory, first);
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    (void)gdi::DeleteDC(memory);
}

void CSystemPort::DrawBitmapAligned(const CBitmapRecord& bitmap, const Point& anchor, double fx, double fy,
                                    double (*round)(double))
{
    DrawBitmap(bitmap, PlaceRectAtAnchor(anchor, bitmap.width, bitmap.height, fx, fy, round));
}

void CSystemPort::DrawPixmap(const CMemoryPixmap& pixmap, const Rect& source, const Rect& destination)
{
    if (ShapeRectEmpty(source) || ShapeRectEmpty(destination) || pixmap.GetDepth() != 8)
        return;
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    const int32_t planes = pixmap.GetPlaneCount();
    if (tools == nullptr || planes < 1 || planes > 4)
        return;
    const Rect size{0, 0, ShapeWidth(source), ShapeHeight(source)};
    CImage* image = planes == 1 ? tools->GetScratchImageB(size) : tools->GetScratchImageA(size);
    if (image == nullptr)
        return;
    // The image's DC addresses its pixmap in the pixmap's own coordinates.
    CDisplayPixmap& pixels = image->GetImagePixmap();
    const Rect b = pixels.Bounds();
    const Rect into{b.left, b.top, b.left + size.right, b.top + size.bottom};
    switch (planes) {
        case 1: ConvertGreyToIndexed8(pixmap, pixels, source, into); break;
        case 2: ConvertGreyAlphaToPremultiplied32(pixmap, pixels, source, into); break;
        case 3: ConvertRGBToBGRX32(pixmap, pixels, source, into); break;
        default: ConvertRGBAToPremultiplied32(pixmap, pixels, source, into); break;
    }
    HDC dc = PrepareDC();
    gdi::SetStretchBltMode(dc, ShapeStretchMode(source, destination));
    const bool perPixel = planes == 2 || planes == 4;
    // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
    (void)gdi::AlphaBlend(
        dc, destination.left, destination.top, ShapeWidth(destination), ShapeHeight(destination), image->GetDC(),
        into.left, into.top, size.right, size.bottom,
        gdi::BlendFunction{gdi::kAcSrcOver, 0, 255, static_cast<uint8_t>(perPixel ? gdi::kAcSrcAlpha : 0)});
}

void CSystemPort::DrawPixmapScaled(const CMemoryPixmap& pixmap, const Rect& source, const Rect& destination,
                                   const CInk& ink, uint8_t invert)
{
    if (ShapeRectEmpty(source) || ShapeRectEmpty(destination) || pixmap.GetDepth() != 8 || pixmap.GetPlaneCount() < 1)
        return;
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    CImage* image = tools != nullptr ? tools->GetScratchImageA(destination) : nullptr;
    if (image == nullptr)
        return;
    image->FillRectWith(destination, ink);
    const CPixmapRect maskBounds{destination.left, destination.top, destination.right, destination.bottom};
    CMemoryPixmap mask(maskBounds, 8, 1, 4, 0);
    CMemoryPixmap& from = const_cast<CMemoryPixmap&>(pixmap);
    CPixmapScaler scaler(&mask, &from, destination, source, kPixSamples8, 0, 1, pixmap.GetPlaneCount() - 1, 1);
    (void)scaler.FinishCells(0, 0, scaler.GetColumns(), scaler.GetRows());
    if (invert != 0)
        InvertPixmapArea(mask, destination, 0, 1);
    // The image's pixmap lies where the scratch image was asked for: at the destination.
    CDisplayPixmap& pixels = image->GetImagePixmap();
    const Rect b = pixels.Bounds();
    const Rect inImage{b.left, b.top, b.left + ShapeWidth(destination), b.top + ShapeHeight(destination)};
    PremultiplyByMask32(mask, pixels, destination, inImage);
    HDC dc = PrepareDC();
    gdi::SetStretchBltMode(dc, gdi::kBlackOnWhite);
    // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
    (void)gdi::AlphaBlend(dc, destination.left, destination.top, ShapeWidth(destination), ShapeHeight(destination),
                          image->GetDC(), inImage.left, inImage.top, ShapeWidth(destination), ShapeHeight(destination),
                          gdi::BlendFunction{gdi::kAcSrcOver, 0, 255, gdi::kAcSrcAlpha});
}

void CSystemPort::DrawObject(CDrawable& object)
{
    object.Draw(this);
}

void CSystemPort::ScrollRect(const Rect& rect, int32_t dx, int32_t dy, CRegion& updateRegion)
{
    HDC dc = PrepareDC();
    // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
    (void)gdi::ScrollDC(dc, dx, dy, &rect, &rect, updateRegion.GetHandle(), nullptr);
    const Point o = Origin();
    updateRegion.Offset(o.x, o.y);
}

void CSystemPort::CopyFromPort(CSystemPort& port, const Rect& source, const Rect& destination)
{
    HDC dc = PrepareDC();
    gdi::SetStretchBltMode(dc, ShapeStretchMode(source, destination));
    // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
    (void)gdi::StretchBlt(dc, destination.left, destination.top, ShapeWidth(destination), ShapeHeight(destination),
                          port.GetDC(), source.left, source.top, ShapeWidth(source), ShapeHeight(source),
                          gdi::kSrcCopy);
}

}  // namespace Tarvik
