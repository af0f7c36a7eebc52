/*
 * Gives each kind of drawing port (window, desktop, wrapped DC, image) its bounds and its mapping
 * between coordinate systems. Port coordinates start at 0, 0 in the port's top left corner; adding
 * the origin makes them local, and adding the screen origin makes them screen coordinates. The
 * desktop port shifts origin and clip by the desktop's corner, which can be negative. An image
 * port owns a memory DC and keeps its selected bitmap, origins and clip in step with an attached
 * pixmap.
 */
#include "framework/graphics/CDevicePorts.h"

#include <vector>

#include "framework/core/CException.h"
#include "framework/graphics/CDesktop.h"
#include "platform/ui/WindowGeometry.h"

namespace Tarvik {

namespace gdi = platform::gdi;
namespace ui = platform::ui;

namespace {

Rect MovedBy(const Rect& r, const Point& p)
{
    return Rect{r.left + p.x, r.top + p.y, r.right + p.x, r.bottom + p.y};
}

}  // namespace

// ---- screen ports ------------------------------------------------------------

CScreenPort::~CScreenPort() = default;

void CScreenPort::GetScreenBounds(Rect& out)
{
    GetBounds(out);
    out = MovedBy(out, ScreenOrigin());
}

Point CScreenPort::ScreenOrigin()
{
    Point p;
    GetScreenOrigin(p);
    return p;
}

// Local to screen goes through port coordinates: take off the origin, add the screen origin. With
// a screen origin of 100, 50 and an origin of 10, 20 the offset is 90, 30, so local 15, 25 is
// screen 105, 55.
void CScreenPort::GetLocalToScreenOffset(Point& out)
{
    const Point s = ScreenOrigin(), o = Origin();
    out = {s.x - o.x, s.y - o.y};
}

Point CScreenPort::PortPointToScreen(const Point& point)
{
    const Point s = ScreenOrigin();
    return {point.x + s.x, point.y + s.y};
}

Point CScreenPort::ScreenPointToPort(const Point& point)
{
    const Point s = ScreenOrigin();
    return {point.x - s.x, point.y - s.y};
}

Rect CScreenPort::ScreenRectToPort(const Rect& rect)
{
    const Point s = ScreenOrigin();
    return Rect{rect.left - s.x, rect.top - s.y, rect.right - s.x, rect.bottom - s.y};
}

Point CScreenPort::ScreenPointToLocal(const Point& point)
{
    Point offset;
    GetLocalToScreenOffset(offset);
    return {point.x - offset.x, point.y - offset.y};
}

// ---- window ports ------------------------------------------------------------

void CWindowPort::GetBounds(Rect& out)
{
    if (!ui::GetClientRect(GetWindowHandle(), out))
        out = Rect{};
}

void CWindowPort::GetLocalBounds(Rect& out)
{
    GetBounds(out);
    out = MovedBy(out, Origin());
}

void CWindowPort::GetScreenOrigin(Point& out)
{
    out = Point{};
    if (!ui::ClientToScreen(GetWindowHandle(), out))
        out = Point{};
}

void CWindowPort::GetWindowRegion(CRegion& out)
{
    Rect client;
    GetBounds(client);
    ui::HWND window = GetWindowHandle();
    CRegion shape;
    Rect windowRect;
    const int kind = gdi::GetWindowRgn(window, shape.GetHandle());
    if (kind != gdi::kRgnError && ui::GetWindowRect(window, windowRect)) {
        // The system gives the shape relative to the window's corner, not the client area's. The
        // corner in port coordinates is the shift needed: a client area 8 right of and 30 below
        // the corner gives -8, -30. The frame is then cut off by the client rectangle.
        const Point at = ScreenPointToPort(Point{windowRect.left, windowRect.top});
        shape.Offset(at.x, at.y);
        CRegion::Intersect(shape, CRegion(client), out);
        return;
    }
    // Without a window region the whole client area is visible shape.
    out.SetToRect(client);
}

// ---- the desktop -------------------------------------------------------------

// The headless window system has no screen surface: the display DC is a memory DC,
// which gives the desktop's coordinates and clip without pixels behind them.
CDesktopPort::CDesktopPort()
{
    CDesktop* desktop = CServiceT<CDesktop>::Get(true);
    if (desktop == nullptr)
        throw CSystemError(kErrorOutOfMemory);
    // The list is refreshed first, so that the bounds and the region below describe the same
    // current layout.
    desktop->Refresh();
    desktop->GetScreenBounds(desktop_);
    dc_ = gdi::CreateCompatibleDC(nullptr);
    if (dc_ == nullptr)
        throw CSystemError(kErrorOutOfMemory);
    // Device coordinates are screen coordinates here, so the clip needs no shift. The window
    // origin puts logical 0 at the desktop's corner: with left = -1920 the origin is 1920, and
    // logical 0 falls on device -1920.
    CRegion screen;
    desktop->GetScreenRegion(screen);
    // Sets up a DC in hand; it fails only for a dead DC, whose drawing is lost anyway.
    (void)gdi::SetWindowOrgEx(dc_, -desktop_.left, -desktop_.top, nullptr);
    (void)gdi::SelectClipRgn(dc_, screen.GetHandle());
}

CDesktopPort::~CDesktopPort()
{
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    (void)gdi::DeleteDC(dc_);
}

void CDesktopPort::GetBounds(Rect& out)
{
    out = Rect{0, 0, desktop_.right - desktop_.left, desktop_.bottom - desktop_.top};
}

void CDesktopPort::GetLocalBounds(Rect& out)
{
    GetBounds(out);
    out = MovedBy(out, Origin());
}

void CDesktopPort::GetOrigin(Point& out)
{
    CSystemPort::GetOrigin(out);
    out = {out.x + desktop_.left, out.y + desktop_.top};
}

// Passes the origin on less the desktop's corner; GetOrigin adds the corner back, so the two must
// change together.
void CDesktopPort::SetOrigin(const Point& point)
{
    CSystemPort::SetOrigin(Point{point.x - desktop_.left, point.y - desktop_.top});
}

void CDesktopPort::GetClip(CRegion& out)
{
    // A result of 1 means that the DC has a clip region, in device coordinates. Adding the origin
    // less the corner makes it local: with left = -1920 and origin 0, device -1920 becomes 0.
    // SetClip applies the opposite shift.
    if (gdi::GetClipRgn(dc_, out.GetHandle()) == 1) {
        const Point o = Origin();
        out.Offset(o.x - desktop_.left, o.y - desktop_.top);
        return;
    }
    Rect bounds;
    GetLocalBounds(bounds);
    out.SetToRect(bounds);
}

void CDesktopPort::SetClip(const CRegion& region)
{
    const Point o = Origin();
    CRegion device(region);
    device.Offset(-(o.x - desktop_.left), -(o.y - desktop_.top));
    // Sets up a DC in hand; it fails only for a dead DC, whose drawing is lost anyway.
    (void)gdi::SelectClipRgn(dc_, device.GetHandle());
}

void CDesktopPort::RestoreOriginAndClip(const Point& point, const CRegion& region)
{
    // The origin goes first, because SetClip converts the region with the origin in force.
    SetOrigin(point);
    SetClip(region);
}

// ---- wrapper ports -------------------------------------------------------------

void CWrapperPort::GetBounds(Rect& out)
{
    gdi::Size extent;
    out = gdi::GetViewportExtEx(dc_, &extent) ? Rect{0, 0, extent.cx, extent.cy} : Rect{};
}

void CWrapperPort::GetLocalBounds(Rect& out)
{
    GetBounds(out);
    out = MovedBy(out, Origin());
}

// ---- image ports ---------------------------------------------------------------

CImagePort::CImagePort(int32_t paletteKind, int32_t depth) : paletteKind_(paletteKind), depth_(depth)
{
    const bool wantsPalette = paletteKind == 1 || paletteKind == 2;
    // 2^depth entries: no palette holds more than 256, and the grey ramp divides by
    // n - 1, so it needs two entries at least.
    if (wantsPalette && (depth < 0 || depth > 8 || (paletteKind == 2 && depth < 1)))
        throw CSystemError(kErrorInvalidParameter);
    dc_ = gdi::CreateCompatibleDC(nullptr);
    if (dc_ == nullptr)
        throw CSystemError(kErrorOutOfMemory);
    // The DC's first bitmap and palette are remembered so that they can be selected back: an
    // object still selected in a DC cannot be properly deleted.
    firstBitmap_ = gdi::GetCurrentObject(dc_, gdi::kObjBitmap);
    firstPalette_ = gdi::GetCurrentObject(dc_, gdi::kObjPal);
    if (!wantsPalette)
        return;
    const uint32_t n = 1u << depth;
    std::vector<uint8_t> storage(sizeof(gdi::LogPalette) + n * sizeof(gdi::PaletteEntry), 0);
    auto* logical = reinterpret_cast<gdi::LogPalette*>(storage.data());
    logical->version = 0x300;
    logical->numEntries = static_cast<uint16_t>(n);
    for (uint32_t i = 0; i < n; ++i) {
        gdi::PaletteEntry& e = logical->entries[i];
        // Kind 1 starts all black; kind 2 is a grey ramp from white down to black, rounded to
        // nearest. Depth 2 has four entries: 255, 170, 85, 0.
        const auto v = paletteKind == 1 ? uint8_t{0} : static_cast<uint8_t>(255 - (i * 255 + (n - 1) / 2) / (n - 1));
        e.red = e.green = e.blue = v;
        e.flags = 0;
    }
    palette_ = gdi::CreatePalette(logical);
    // The destructor does not run for an object whose constructor throws, so the DC is freed here.
    if (palette_ == nullptr) {
        // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
        (void)gdi::DeleteDC(dc_);
        throw CSystemError(kErrorOutOfMemory);
    }
    gdi::SelectPalette(dc_, palette_, false);
    gdi::RealizePalette(dc_);
}

CImagePort::~CImagePort()
{
    Release();
}

// The selections are undone before the palette and the DC are deleted. Clearing dc_ makes a second
// call do nothing.
void CImagePort::Release()
{
    if (dc_ == nullptr)
        return;
    if (firstBitmap_ != nullptr)
        gdi::SelectObject(dc_, firstBitmap_);
    if (firstPalette_ != nullptr)
        gdi::SelectPalette(dc_, firstPalette_, false);
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    if (palette_ != nullptr)
        (void)gdi::DeleteObject(palette_);
    (void)gdi::DeleteDC(dc_);
    dc_ = nullptr;
    palette_ = nullptr;
}

void CImagePort::GetPixmapBounds(Rect& out)
{
    out = pixmap_ != nullptr ? pixmap_->Bounds() : Rect{};
}

void CImagePort::GetLocalBounds(Rect& out)
{
    GetPixmapBounds(out);
}

void CImagePort::GetBounds(Rect& out)
{
    GetPixmapBounds(out);
    out = Rect{0, 0, out.right - out.left, out.bottom - out.top};
}

// The port borrows the pixmap and does not delete it, so it must be detached before the pixmap
// goes away. Null selects the first bitmap again and resets the DC.
void CImagePort::AttachPixmap(CDisplayPixmap* pixmap)
{
    pixmap_ = pixmap;
    if (pixmap == nullptr) {
        gdi::SelectObject(dc_, firstBitmap_);
        DetachDC();
        return;
    }
    gdi::SelectObject(dc_, pixmap->GetDIBSection());
    SyncToPixmap();
}

void CImagePort::SyncToPixmap()
{
    if (pixmap_ == nullptr || dc_ == nullptr)
        return;
    // The window origin maps the pixmap's top left corner to device 0, 0, which is why the clip
    // starts at zero. The brush origin keeps 8-pixel patterns anchored to local coordinates: with
    // left = 3, (-3) & 7 = 5, and local 8 also falls on device 5. The mask works for negative
    // edges too.
    const Rect b = pixmap_->Bounds();
    // Sets up a DC in hand; it fails only for a dead DC, whose drawing is lost anyway.
    (void)gdi::SetWindowOrgEx(dc_, b.left, b.top, nullptr);
    (void)gdi::SetBrushOrgEx(dc_, (-b.left) & 7, (-b.top) & 7, nullptr);
    CRegion clip(0, 0, b.right - b.left, b.bottom - b.top);
    (void)gdi::SelectClipRgn(dc_, clip.GetHandle());
}

void CImagePort::DetachDC()
{
    (void)gdi::SetWindowOrgEx(dc_, 0, 0, nullptr);
    (void)gdi::SetBrushOrgEx(dc_, 0, 0, nullptr);
    CRegion none;
    (void)gdi::SelectClipRgn(dc_, none.GetHandle());
}

void CImagePort::SetPixmapBounds(const Rect& rect)
{
    if (pixmap_ == nullptr)
        return;
    // The bitmap is selected out first, as SetBounds may have to replace it; the handle is then
    // fetched anew and the DC's origins and clip are set for the new bounds.
    gdi::SelectObject(dc_, firstBitmap_);
    pixmap_->SetBounds(rect);
    gdi::SelectObject(dc_, pixmap_->GetDIBSection());
    SyncToPixmap();
}

void CImagePort::SetOrigin(const Point& point)
{
    CSystemPort::SetOrigin(point);
    // The pixmap gets the same origin as the DC, since local bounds are read from the pixmap.
    if (pixmap_ != nullptr)
        pixmap_->SetOrigin(point);
}

void CImagePort::RestoreOriginAndClip(const Point& point, const CRegion& region)
{
    CSystemPort::RestoreOriginAndClip(point, region);
    if (pixmap_ != nullptr)
        pixmap_->SetOrigin(point);
}

// ---- images ----------------------------------------------------------------------

CImage::CImage(int32_t paletteKind, int32_t depth, int32_t width, int32_t height)
    : CImagePort(paletteKind, depth), pixmap_(static_cast<uint32_t>(depth), width, height)
{
    pixmap_.AttachPort(this);
}

CImage::~CImage()
{
    // This runs while port and pixmap are both alive: the member is destroyed after this body, and
    // the CImagePort base after that.
    pixmap_.AttachPort(nullptr);
}

}  // namespace Tarvik
