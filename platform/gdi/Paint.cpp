// Window painting: update regions, paint, window surfaces and DCs, window regions and
// frame files.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/gdi/Objects.h"
#include "platform/ui/DrawingInterface.h"
#include "platform/ui/TakeEntry.h"

namespace platform::gdi {
namespace {

using detail::BitmapObject;
using detail::DcObject;
using detail::RegionObject;
using detail::Surface;
using ui::drawing::PaintGeometry;

constexpr uint32_t kClassVRedraw = 0x1;
constexpr uint32_t kClassHRedraw = 0x2;
constexpr uint32_t kClassOwnDc = 0x20;
constexpr int kMaxChildDepth = 64;

struct WindowPaint {
    WindowPaint() { pixman_region32_init(&update); }
    ~WindowPaint() { pixman_region32_fini(&update); }
    WindowPaint(const WindowPaint&) = delete;
    WindowPaint& operator=(const WindowPaint&) = delete;

    pixman_region32_t update;  // client coordinates
    bool erase = false;        // the next paint erases the background first
    HBITMAP surface = nullptr;
    HDC ownDc = nullptr;
    std::vector<HDC> dcs;                  // handed out and not yet released
    std::unique_ptr<RegionObject> region;  // the window region, window coordinates
    bool frameOwed = false;                // a paint ended; its frame is written when it returns
};

// Guards every WindowPaint. Taken before the window system's state lock, never while a
// window procedure runs.
std::mutex& PaintLock()
{
    static std::mutex lock;
    return lock;
}

std::map<HWND, std::unique_ptr<WindowPaint>>& WindowPaints()
{
    static std::map<HWND, std::unique_ptr<WindowPaint>> paints;
    return paints;
}

// A pixman region freed at scope end.
struct ScopedRegion {
    ScopedRegion() { pixman_region32_init(&r); }
    ~ScopedRegion() { pixman_region32_fini(&r); }
    ScopedRegion(const ScopedRegion&) = delete;
    ScopedRegion& operator=(const ScopedRegion&) = delete;
    pixman_region32_t r;
};

WindowPaint* FindPaint(HWND window)
{
    auto it = WindowPaints().find(window);
    return it != WindowPaints().end() ? it->second.get() : nullptr;
}

// Null once the window is gone: its record was removed on destruction and must not
// come back.
WindowPaint* PaintOf(HWND window)
{
    if (WindowPaint* paint = FindPaint(window))
        return paint;
    if (!ui::IsWindow(window))
        return nullptr;
    std::unique_ptr<WindowPaint>& slot = WindowPaints()[window];
    slot = std::make_unique<WindowPaint>();
    return slot.get();
}

void SetBox(pixman_region32_t* out, int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    pixman_region32_fini(out);
    if (left >= right || top >= bottom)
        pixman_region32_init(out);
    else
        pixman_region32_init_rect(out, static_cast<int>(left), static_cast<int>(top),
                                  static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top));
}

// The client part a DC of the window may touch: the client inside the window region.
void ClientRegion(const PaintGeometry& g, const WindowPaint& paint, pixman_region32_t* out)
{
    SetBox(out, 0, 0, g.clientWidth, g.clientHeight);
    if (paint.region) {
        ScopedRegion shape;
        pixman_region32_copy(&shape.r, &paint.region->region);
        pixman_region32_translate(&shape.r, -g.clientInWindow.x, -g.clientInWindow.y);
        pixman_region32_intersect(out, out, &shape.r);
    }
}

// The surface follows the client's size; pixels keep their place.
bool EnsureSurface(const PaintGeometry& g, WindowPaint& paint)
{
    int32_t width = std::max(g.clientWidth, 1);
    int32_t height = std::max(g.clientHeight, 1);
    BitmapObject* bitmap = detail::BitmapOf(paint.surface);
    if (bitmap != nullptr && bitmap->surface->width == width && bitmap->surface->height == height)
        return true;
    std::unique_ptr<Surface> fresh = detail::MakeSurface(width, height, 32);
    if (!fresh)
        return false;
    if (bitmap != nullptr) {
        const Surface& old = *bitmap->surface;
        size_t bytes = static_cast<size_t>(std::min(width, old.width)) * 4;
        for (int32_t y = 0; y < std::min(height, old.height); ++y)
            std::memcpy(fresh->Row(y), old.Row(y), bytes);
        bitmap->surface = std::move(fresh);
        return true;
    }
    auto object = std::make_unique<BitmapObject>();
    // The window owns its surface: DeleteObject leaves it, and every DC of the window
    // holds it at once.
    object->stock = true;
    object->surface = std::move(fresh);
    paint.surface = detail::Register(std::move(object));
    return paint.surface != nullptr;
}

// Limits a window DC to the client part, and to `limit` (client coordinates) when given.
void ResetSystemRegion(HDC dc, const PaintGeometry& g, const WindowPaint& paint, const pixman_region32_t* limit)
{
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr)
        return;
    if (!d->system)
        d->system = std::make_unique<RegionObject>();
    ClientRegion(g, paint, &d->system->region);
    if (limit != nullptr)
        pixman_region32_intersect(&d->system->region, &d->system->region, const_cast<pixman_region32_t*>(limit));
}

void ResetAllSystemRegions(const PaintGeometry& g, const WindowPaint& paint)
{
    if (paint.ownDc != nullptr)
        ResetSystemRegion(paint.ownDc, g, paint, nullptr);
    for (HDC dc : paint.dcs)
        ResetSystemRegion(dc, g, paint, nullptr);
}

HDC MakeWindowDc(HWND window, const PaintGeometry& g, const WindowPaint& paint)
{
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr)
        return nullptr;
    (void)SelectObject(dc, paint.surface);
    detail::DcOf(dc)->window = window;
    ResetSystemRegion(dc, g, paint, nullptr);
    return dc;
}

HDC AcquireDc(HWND window, const PaintGeometry& g, WindowPaint& paint)
{
    if ((g.classStyle & kClassOwnDc) != 0) {
        if (paint.ownDc == nullptr)
            paint.ownDc = MakeWindowDc(window, g, paint);
        return paint.ownDc;
    }
    HDC dc = MakeWindowDc(window, g, paint);
    if (dc != nullptr)
        paint.dcs.push_back(dc);
    return dc;
}

bool ReleaseWindowDc(const PaintGeometry& g, WindowPaint& paint, HDC dc)
{
    if (dc != nullptr && dc == paint.ownDc) {
        ResetSystemRegion(dc, g, paint, nullptr);
        return true;
    }
    auto it = std::find(paint.dcs.begin(), paint.dcs.end(), dc);
    if (it == paint.dcs.end())
        return false;
    paint.dcs.erase(it);
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    (void)DeleteDC(dc);
    return true;
}

// Adds an area to the update region or takes it away, keeping the region inside the
// client and the window's flag for the message queue in step.
void ChangeUpdate(HWND window, const PaintGeometry& g, WindowPaint& paint, pixman_region32_t* area, bool add,
                  bool erase)
{
    if (add) {
        pixman_region32_union(&paint.update, &paint.update, area);
        paint.erase = paint.erase || erase;
    } else {
        pixman_region32_subtract(&paint.update, &paint.update, area);
    }
    ScopedRegion client;
    ClientRegion(g, paint, &client.r);
    pixman_region32_intersect(&paint.update, &paint.update, &client.r);
    bool pending = pixman_region32_not_empty(&paint.update) != 0;
    if (!pending)
        paint.erase = false;
    ui::drawing::SetNeedsPaint(window, pending);
}

// The area a caller names, in client coordinates: the region, else the rectangle, else
// the whole client. False for a region handle that names no region.
bool AreaOf(const PaintGeometry& g, const Rect* rect, HRGN region, pixman_region32_t* out)
{
    if (region != nullptr) {
        RegionObject* r = detail::RegionOf(region);
        if (r == nullptr)
            return false;
        pixman_region32_copy(out, &r->region);
        return true;
    }
    if (rect == nullptr) {
        SetBox(out, 0, 0, g.clientWidth, g.clientHeight);
        return true;
    }
    // Clamped to the client first, so that no coordinate overflows the region's range.
    SetBox(out, std::max<int64_t>(rect->left, 0), std::max<int64_t>(rect->top, 0),
           std::min<int64_t>(rect->right, g.clientWidth), std::min<int64_t>(rect->bottom, g.clientHeight));
    return true;
}

void ApplyRedraw(HWND window, const PaintGeometry& g, pixman_region32_t* area, uint32_t flags, int depth)
{
    {
        std::lock_guard lock(PaintLock());
        WindowPaint* found = PaintOf(window);
        if (found == nullptr)
            return;
        WindowPaint& paint = *found;
        if ((flags & kRdwInvalidate) != 0)
            ChangeUpdate(window, g, paint, area, true, (flags & kRdwErase) != 0);
        if ((flags & kRdwValidate) != 0)
            ChangeUpdate(window, g, paint, area, false, false);
    }
    if ((flags & kRdwAllChildren) == 0 || (flags & kRdwNoChildren) != 0 || depth >= kMaxChildDepth)
        return;
    for (HWND child : ui::drawing::ChildWindowsOf(window)) {
        PaintGeometry cg;
        if (!ui::drawing::PaintGeometryOf(child, cg) || !cg.shown)
            continue;
        ScopedRegion moved;
        pixman_region32_copy(&moved.r, area);
        pixman_region32_translate(&moved.r, -cg.clientInParent.x, -cg.clientInParent.y);
        ApplyRedraw(child, cg, &moved.r, flags, depth + 1);
    }
}

bool HasUpdate(HWND window)
{
    std::lock_guard lock(PaintLock());
    WindowPaint* paint = FindPaint(window);
    return paint != nullptr && pixman_region32_not_empty(&paint->update) != 0;
}

void PaintNow(HWND window, bool children, int depth)
{
    PaintGeometry g;
    if (!ui::drawing::PaintGeometryOf(window, g) || !g.shown)
        return;
    if (HasUpdate(window))
        ui::SendMessage(window, ui::kMsgPaint, 0, 0);
    if (!children || depth >= kMaxChildDepth)
        return;
    for (HWND child : ui::drawing::ChildWindowsOf(window))
        PaintNow(child, true, depth + 1);
}

// Sends WM_ERASEBKGND for the pending update area; a window that answers nonzero has
// erased it.
void EraseNow(HWND window)
{
    PaintGeometry g;
    if (!ui::drawing::PaintGeometryOf(window, g))
        return;
    HDC dc = nullptr;
    {
        std::lock_guard lock(PaintLock());
        WindowPaint* found = PaintOf(window);
        if (found == nullptr)
            return;
        WindowPaint& paint = *found;
        if (!paint.erase || !EnsureSurface(g, paint))
            return;
        dc = AcquireDc(window, g, paint);
        if (dc == nullptr)
            return;
        ResetSystemRegion(dc, g, paint, &paint.update);
    }
    ui::LRESULT erased = ui::SendMessage(window, ui::kMsgEraseBkgnd, reinterpret_cast<ui::WPARAM>(dc), 0);
    std::lock_guard lock(PaintLock());
    if (WindowPaint* paint = FindPaint(window)) {
        if (erased != 0)
            paint->erase = false;
        ReleaseWindowDc(g, *paint, dc);
    }
}

// Copies the boxes of `area` (source coordinates) from one 32-bit surface into another
// at an offset, clipped to the destination.
void CopyBoxes(Surface& dest, const Surface& source, pixman_region32_t* area, int32_t dx, int32_t dy)
{
    ScopedRegion clipped;
    pixman_region32_copy(&clipped.r, area);
    pixman_region32_intersect_rect(&clipped.r, &clipped.r, 0, 0, static_cast<unsigned>(source.width),
                                   static_cast<unsigned>(source.height));
    pixman_region32_translate(&clipped.r, dx, dy);
    pixman_region32_intersect_rect(&clipped.r, &clipped.r, 0, 0, static_cast<unsigned>(dest.width),
                                   static_cast<unsigned>(dest.height));
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&clipped.r, &count);
    for (int i = 0; i < count; ++i)
        for (int32_t y = boxes[i].y1; y < boxes[i].y2; ++y)
            std::memcpy(dest.Row(y) + static_cast<size_t>(boxes[i].x1) * 4,
                        source.Row(y - dy) + static_cast<size_t>(boxes[i].x1 - dx) * 4,
                        static_cast<size_t>(boxes[i].x2 - boxes[i].x1) * 4);
}

// One system colour as a 32-bit surface pixel.
uint32_t SystemPixel(int index)
{
    const COLORREF c = ui::GetSysColor(index);
    return 0xFF000000u | (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
}

void FillBox(Surface& dest, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t pixel)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, dest.width);
    bottom = std::min(bottom, dest.height);
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            std::memcpy(dest.Row(y) + static_cast<size_t>(x) * 4, &pixel, 4);
}

// One ring of a bevel just outside `r`: top and left lines in one colour, bottom and right
// in the other (which owns the two far corners). `r` grows by the ring.
void BevelRing(Surface& dest, Rect& r, uint32_t topLeft, uint32_t bottomRight)
{
    r = Rect{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
    FillBox(dest, r.left, r.top, r.right - 1, r.top + 1, topLeft);
    FillBox(dest, r.left, r.top, r.left + 1, r.bottom - 1, topLeft);
    FillBox(dest, r.left, r.bottom - 1, r.right, r.bottom, bottomRight);
    FillBox(dest, r.right - 1, r.top, r.right, r.bottom, bottomRight);
}

// A child's frame as the classic look draws it around its client, innermost first: the
// client edge (dark inner ring, shadow outer ring), the static edge and the plain border.
// The window surfaces hold clients only, so the frame is drawn where children are composed.
void DrawChildFrame(Surface& dest, const PaintGeometry& cg)
{
    Rect r{cg.clientInParent.x, cg.clientInParent.y, cg.clientInParent.x + cg.clientWidth,
           cg.clientInParent.y + cg.clientHeight};
    if ((cg.exStyle & ui::kWsExClientEdge) != 0) {
        BevelRing(dest, r, SystemPixel(ui::kColor3dDkShadow), SystemPixel(ui::kColor3dLight));
        BevelRing(dest, r, SystemPixel(ui::kColorBtnShadow), SystemPixel(ui::kColorBtnHighlight));
    }
    if ((cg.exStyle & ui::kWsExStaticEdge) != 0)
        BevelRing(dest, r, SystemPixel(ui::kColorBtnShadow), SystemPixel(ui::kColorBtnHighlight));
    const bool framed = (cg.style & (ui::kWsThickFrame | ui::kWsDlgFrame)) != 0;
    if (!framed && (cg.style & ui::kWsBorder) != 0) {
        const uint32_t frame = SystemPixel(ui::kColorWindowFrame);
        BevelRing(dest, r, frame, frame);
    }
}

// The window's client with its shown children composed over it. Under PaintLock().
std::unique_ptr<Surface> Compose(HWND window, const PaintGeometry& g, int depth)
{
    std::unique_ptr<Surface> out = detail::MakeSurface(std::max(g.clientWidth, 1), std::max(g.clientHeight, 1), 32);
    WindowPaint* paint = FindPaint(window);
    if (!out || paint == nullptr)
        return out;
    if (BitmapObject* bitmap = detail::BitmapOf(paint->surface)) {
        ScopedRegion all;
        SetBox(&all.r, 0, 0, out->width, out->height);
        CopyBoxes(*out, *bitmap->surface, &all.r, 0, 0);
    }
    if (depth >= kMaxChildDepth)
        return out;
    for (HWND child : ui::drawing::ChildWindowsOf(window)) {
        PaintGeometry cg;
        WindowPaint* childPaint = FindPaint(child);
        if (childPaint == nullptr || !ui::drawing::PaintGeometryOf(child, cg) || !cg.shown)
            continue;
        std::unique_ptr<Surface> inner = Compose(child, cg, depth + 1);
        if (!inner)
            continue;
        if (!childPaint->region)
            DrawChildFrame(*out, cg);
        ScopedRegion shape;
        ClientRegion(cg, *childPaint, &shape.r);
        CopyBoxes(*out, *inner, &shape.r, cg.clientInParent.x, cg.clientInParent.y);
    }
    return out;
}

std::atomic<uint32_t> g_frameNumber{0};

// Under PaintLock(); the file is written by the caller.
std::unique_ptr<Surface> FrameOf(HWND window, const PaintGeometry& g)
{
    std::unique_ptr<Surface> composed = Compose(window, g, 0);
    WindowPaint* paint = FindPaint(window);
    if (!composed || paint == nullptr || !paint->region)
        return composed;
    // Outside the window region nothing of the window shows.
    std::unique_ptr<Surface> shaped = detail::MakeSurface(composed->width, composed->height, 32);
    if (!shaped)
        return nullptr;
    ScopedRegion shape;
    ClientRegion(g, *paint, &shape.r);
    CopyBoxes(*shaped, *composed, &shape.r, 0, 0);
    return shaped;
}

void WriteFrame(const Surface& frame, const char* folder)
{
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06u.png", ++g_frameNumber);
    SurfaceView view;
    view.width = frame.width;
    view.height = frame.height;
    view.bitsPerPixel = 32;
    view.rowBytes = frame.rowBytes;
    view.bits = const_cast<uint8_t*>(frame.pixels.data());
    (void)WriteSurfacePng(view, std::string(folder) + name);
}

// Writes the frame of a top-level window whose paint has ended, once per paint, when
// KV_FRAME_DIR names a folder.
void WriteOwedFrame(HWND window)
{
    PaintGeometry g;
    if (!ui::drawing::PaintGeometryOf(window, g))
        return;
    const char* folder = std::getenv("KV_FRAME_DIR");
    std::unique_ptr<Surface> frame;
    {
        std::lock_guard lock(PaintLock());
        WindowPaint* paint = FindPaint(window);
        if (paint == nullptr || !paint->frameOwed)
            return;
        paint->frameOwed = false;
        if (folder != nullptr && *folder != '\0')
            frame = FrameOf(window, g);
    }
    if (frame)
        WriteFrame(*frame, folder);
}

// ---- hooks the window system calls ----

void OnWindowSized(HWND window, int oldWidth, int oldHeight)
{
    PaintGeometry g;
    if (!ui::drawing::PaintGeometryOf(window, g))
        return;
    std::lock_guard lock(PaintLock());
    WindowPaint* found = PaintOf(window);
    if (found == nullptr)
        return;
    WindowPaint& paint = *found;
    if (paint.surface != nullptr)
        (void)EnsureSurface(g, paint);
    ResetAllSystemRegions(g, paint);
    ScopedRegion exposed;
    bool widthChanged = g.clientWidth != oldWidth;
    bool heightChanged = g.clientHeight != oldHeight;
    if (((g.classStyle & kClassHRedraw) != 0 && widthChanged) ||
        ((g.classStyle & kClassVRedraw) != 0 && heightChanged)) {
        SetBox(&exposed.r, 0, 0, g.clientWidth, g.clientHeight);
    } else {
        ScopedRegion strip;
        SetBox(&exposed.r, oldWidth, 0, g.clientWidth, g.clientHeight);
        SetBox(&strip.r, 0, oldHeight, g.clientWidth, g.clientHeight);
        pixman_region32_union(&exposed.r, &exposed.r, &strip.r);
    }
    bool any = pixman_region32_not_empty(&exposed.r) != 0;
    ChangeUpdate(window, g, paint, &exposed.r, true, any);
}

void OnWindowDestroyed(HWND window)
{
    const std::unique_ptr<WindowPaint> paint = ui::TakeEntry(PaintLock(), WindowPaints(), window).value_or(nullptr);
    if (paint == nullptr)
        return;
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    for (HDC dc : paint->dcs)
        (void)DeleteDC(dc);
    if (paint->ownDc != nullptr)
        (void)DeleteDC(paint->ownDc);
    if (paint->surface != nullptr)
        detail::Destroy(paint->surface);
}

ui::LRESULT EraseWithClassBrush(HWND window, ui::WPARAM dc)
{
    PaintGeometry g;
    if (!ui::drawing::PaintGeometryOf(window, g) || g.background == nullptr)
        return 0;
    Rect client{0, 0, g.clientWidth, g.clientHeight};
    return FillRect(reinterpret_cast<HDC>(dc), client, g.background) ? 1 : 0;
}

void OnWindowShown(HWND window)
{
    // A repaint request; a window already gone has nothing to repaint.
    (void)InvalidateRect(window, nullptr, true);
}

void PaintNothing(HWND window)
{
    PaintStruct ps;
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    if (BeginPaint(window, &ps) != nullptr)
        (void)EndPaint(window, &ps);
}

}  // namespace

void detail::InstallPaintHooks()
{
    ui::drawing::PaintHooks hooks;
    hooks.sized = &OnWindowSized;
    hooks.destroyed = &OnWindowDestroyed;
    hooks.eraseBackground = &EraseWithClassBrush;
    hooks.shown = &OnWindowShown;
    hooks.defaultPaint = &PaintNothing;
    // ---- menus ----
    hooks.makeMenuDc = &detail::MakeMenuDc;
    hooks.releaseMenuDc = &detail::ReleaseMenuDc;
    // ---- controls ----
    hooks.paintControl = &detail::PaintControl;
    hooks.redrawNow = &detail::RedrawControlNow;
    hooks.painted = &WriteOwedFrame;
    hooks.eraseWithColor = &detail::EraseWithSysColor;
    ui::drawing::SetPaintHooks(hooks);
}

bool RedrawWindow(HWND window, const Rect* rect, HRGN region, uint32_t flags)
{
    PaintGeometry g;
    if (!ui::drawing::PaintGeometryOf(window, g))
        return false;
    ScopedRegion area;
    if (!AreaOf(g, rect, region, &area.r))
        return false;
    ApplyRedraw(window, g, &area.r, flags, 0);
    if ((flags & kRdwUpdateNow) != 0)
        PaintNow(window, (flags & kRdwAllChildren) != 0 && (flags & kRdwNoChildren) == 0, 0);
    return true;
}

bool InvalidateRect(HWND window, const Rect* rect, bool erase)
{
    return RedrawWindow(window, rect, nullptr, kRdwInvalidate | (erase ? uint32_t{kRdwErase} : 0u));
}

bool InvalidateRgn(HWND window, HRGN region, bool erase)
{
    // A null region names the whole client, as a null rectangle does.
    return RedrawWindow(window, nullptr, region, kRdwInvalidate | (erase ? uint32_t{kRdwErase} : 0u));
}

bool ValidateRect(HWND window, const Rect* rect)
{
    return RedrawWindow(window, rect, nullptr, kRdwValidate);
}

bool ValidateRgn(HWND window, HRGN region)
{
    return RedrawWindow(window, nullptr, region, kRdwValidate);
}

bool GetUpdateRect(HWND window, Rect* out, bool erase)
{
    bool pending = false;
    bool erasePending = false;
    {
        std::lock_guard lock(PaintLock());
        WindowPaint* paint = FindPaint(window);
        Rect box;
        if (paint != nullptr && pixman_region32_not_empty(&paint->update)) {
            const pixman_box32_t* b = pixman_region32_extents(&paint->update);
            box = Rect{b->x1, b->y1, b->x2, b->y2};
            pending = true;
            erasePending = paint->erase;
        }
        if (out != nullptr)
            *out = box;
    }
    if (pending && erase && erasePending)
        EraseNow(window);
    return pending;
}

int GetUpdateRgn(HWND window, HRGN region, bool erase)
{
    RegionObject* out = detail::RegionOf(region);
    if (out == nullptr || !ui::IsWindow(window))
        return kRgnError;
    bool erasePending = false;
    {
        std::lock_guard lock(PaintLock());
        WindowPaint* paint = FindPaint(window);
        if (paint != nullptr) {
            pixman_region32_copy(&out->region, &paint->update);
            erasePending = paint->erase;
        } else {
            pixman_region32_clear(&out->region);
        }
    }
    int type = detail::RegionType(&out->region);
    if (type != kNullRegion && erase && erasePending)
        EraseNow(window);
    return type;
}

HDC BeginPaint(HWND window, PaintStruct* paintOut)
{
    if (paintOut == nullptr)
        return nullptr;
    PaintGeometry g;
    if (!ui::drawing::PaintGeometryOf(window, g))
        return nullptr;
    PaintStruct ps;
    bool erase = false;
    {
        std::lock_guard lock(PaintLock());
        WindowPaint* found = PaintOf(window);
        if (found == nullptr)
            return nullptr;
        WindowPaint& paint = *found;
        if (EnsureSurface(g, paint))
            ps.hdc = AcquireDc(window, g, paint);
        if (ps.hdc != nullptr)
            ResetSystemRegion(ps.hdc, g, paint, &paint.update);
        if (pixman_region32_not_empty(&paint.update)) {
            const pixman_box32_t* b = pixman_region32_extents(&paint.update);
            ps.paint = Rect{b->x1, b->y1, b->x2, b->y2};
        }
        erase = paint.erase;
        pixman_region32_clear(&paint.update);
        paint.erase = false;
        ui::drawing::SetNeedsPaint(window, false);
    }
    // Without a surface (a client too large) the update is still taken, so that the
    // window does not get WM_PAINT for ever.
    if (ps.hdc == nullptr)
        return nullptr;
    if (erase)
        ps.erase = ui::SendMessage(window, ui::kMsgEraseBkgnd, reinterpret_cast<ui::WPARAM>(ps.hdc), 0) == 0;
    *paintOut = ps;
    return ps.hdc;
}

bool EndPaint(HWND window, const PaintStruct* paintIn)
{
    if (paintIn == nullptr)
        return false;
    PaintGeometry g;
    if (!ui::drawing::PaintGeometryOf(window, g))
        return false;
    {
        std::lock_guard lock(PaintLock());
        WindowPaint* paint = FindPaint(window);
        if (paint == nullptr)
            return false;
        ReleaseWindowDc(g, *paint, paintIn->hdc);
        if (g.parent == nullptr)
            paint->frameOwed = true;
    }
    // Outside WM_PAINT nothing else draws for this paint.
    if (!ui::drawing::InPaintHandling())
        WriteOwedFrame(window);
    return true;
}

bool UpdateWindow(HWND window)
{
    if (!ui::IsWindow(window))
        return false;
    PaintNow(window, true, 0);
    return true;
}

HDC GetDC(HWND window)
{
    // ---- screen DCs ----
    if (window == nullptr)
        return detail::TakeScreenDc();
    PaintGeometry g;
    if (!ui::drawing::PaintGeometryOf(window, g))
        return nullptr;
    std::lock_guard lock(PaintLock());
    WindowPaint* found = PaintOf(window);
    if (found == nullptr)
        return nullptr;
    WindowPaint& paint = *found;
    if (!EnsureSurface(g, paint))
        return nullptr;
    return AcquireDc(window, g, paint);
}

int ReleaseDC(HWND window, HDC dc)
{
    // ---- screen DCs ----
    if (window == nullptr)
        return detail::GiveBackScreenDc(dc) ? 1 : 0;
    PaintGeometry g;
    if (!ui::drawing::PaintGeometryOf(window, g))
        return 0;
    std::lock_guard lock(PaintLock());
    WindowPaint* paint = FindPaint(window);
    return paint != nullptr && ReleaseWindowDc(g, *paint, dc) ? 1 : 0;
}

int SetWindowRgn(HWND window, HRGN region, bool redraw)
{
    PaintGeometry g;
    if (!ui::drawing::PaintGeometryOf(window, g))
        return 0;
    RegionObject* source = region != nullptr ? detail::RegionOf(region) : nullptr;
    if (region != nullptr && source == nullptr)
        return 0;
    {
        std::lock_guard lock(PaintLock());
        WindowPaint* found = PaintOf(window);
        if (found == nullptr)
            return 0;
        WindowPaint& paint = *found;
        paint.region.reset();
        if (source != nullptr) {
            paint.region = std::make_unique<RegionObject>();
            pixman_region32_copy(&paint.region->region, &source->region);
        }
        ResetAllSystemRegions(g, paint);
    }
    // The system owns the region from now on.
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    if (region != nullptr)
        (void)DeleteObject(region);
    // A repaint request; a window already gone has nothing to repaint.
    if (redraw)
        (void)InvalidateRect(window, nullptr, true);
    return 1;
}

int GetWindowRgn(HWND window, HRGN region)
{
    RegionObject* out = detail::RegionOf(region);
    if (out == nullptr)
        return kRgnError;
    std::lock_guard lock(PaintLock());
    WindowPaint* paint = FindPaint(window);
    if (paint == nullptr || !paint->region)
        return kRgnError;
    pixman_region32_copy(&out->region, &paint->region->region);
    return detail::RegionType(&out->region);
}

}  // namespace platform::gdi
