// The objects behind the drawing layer's handles, shared by its sources.
#pragma once

#include <pixman.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/ui/DrawingInterface.h"

namespace platform::gdi::detail {

using ui::drawing::HandleKind;

// The pixels of a bitmap and its colour table (1 and 8 bits per pixel).
struct Surface {
    int32_t width = 0, height = 0, bitsPerPixel = 0;
    size_t rowBytes = 0;
    bool bottomUp = false;
    std::vector<uint8_t> pixels;
    std::vector<RgbQuad> colors;

    uint8_t* Row(int32_t y) { return pixels.data() + rowBytes * static_cast<size_t>(bottomUp ? height - 1 - y : y); }
    const uint8_t* Row(int32_t y) const
    {
        return pixels.data() + rowBytes * static_cast<size_t>(bottomUp ? height - 1 - y : y);
    }
    // The raw value: a bit, an index or 0xAARRGGBB.
    uint32_t Get(int32_t x, int32_t y) const;
    void Put(int32_t x, int32_t y, uint32_t value);
    // 0xAARRGGBB of a pixel; indexed pixels are opaque.
    uint32_t ColorAt(int32_t x, int32_t y) const;
    // The nearest entry of the colour table (first on ties), or the opaque colour.
    uint32_t Nearest(uint32_t argb) const;
    uint32_t Mask() const { return bitsPerPixel == 32 ? 0xFFFFFFFF : (1u << bitsPerPixel) - 1; }
};

// Row bytes of a width at a depth, padded to `align` bytes; 0 when out of range.
uint64_t RowBytesFor(int64_t width, int64_t bitsPerPixel, int64_t align);
// A zeroed surface, or null when the size is refused.
std::unique_ptr<Surface> MakeSurface(int32_t width, int32_t height, int32_t bitsPerPixel);
// Monochrome surfaces: 0 black, 1 white.
void SetMonochromeColors(Surface& surface);

struct Object {
    explicit Object(HandleKind k) : kind(k) {}
    virtual ~Object() = default;
    HandleKind kind;
    bool stock = false;
    int selections = 0;  // device contexts that hold it
};

struct BitmapObject : Object {
    BitmapObject() : Object(HandleKind::kBitmap) {}
    std::unique_ptr<Surface> surface;
    bool dibSection = false;
    BitmapInfoHeader header;
};

struct BrushObject : Object {
    BrushObject() : Object(HandleKind::kBrush) {}
    LogBrush log;
    std::unique_ptr<Surface> pattern;  // kBsPattern: the brush's own copy
};

struct PenObject : Object {
    PenObject() : Object(HandleKind::kPen) {}
    bool extended = false;
    uint32_t style = 0;
    int32_t width = 0;
    LogBrush brush;
    std::unique_ptr<Surface> pattern;
};

struct PaletteObject : Object {
    PaletteObject() : Object(HandleKind::kPalette) {}
    std::vector<PaletteEntry> entries;
};

struct RegionObject : Object {
    RegionObject() : Object(HandleKind::kRegion) { pixman_region32_init(&region); }
    ~RegionObject() override { pixman_region32_fini(&region); }
    RegionObject(const RegionObject&) = delete;
    RegionObject& operator=(const RegionObject&) = delete;
    pixman_region32_t region;
};

struct FontObject : Object {
    FontObject() : Object(HandleKind::kFont) {}
    LogFontW log;
};

struct PathFigure {
    std::vector<Point> points;  // logical
    bool closed = false;
};

// The plain settings of a DC, which SaveDC copies as they stand.
struct DcSettings {
    Point windowOrigin;
    Point brushOrigin;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = kOpaque;
    int rop2 = kR2CopyPen;
    uint32_t textAlign = 0;
    int stretchMode = kBlackOnWhite;
    Point position;  // the current position, logical
};

// What a DC holds and SaveDC keeps: the objects a kept state names stay selected (not
// deletable) while kept.
struct DcState : DcSettings {
    std::unique_ptr<RegionObject> clip;  // null: none
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    HBITMAP bitmap = nullptr;
    HPALETTE palette = nullptr;
    HFONT font = nullptr;

    // The object slots, in one order for every state.
    std::array<Handle*, 5> ObjectSlots() { return {&brush, &pen, &bitmap, &palette, &font}; }
};

struct DcObject : Object, DcState {
    DcObject() : Object(HandleKind::kDc) {}
    // A path: open between BeginPath and EndPath, then kept until stroked.
    bool pathOpen = false;
    bool pathClosed = false;
    std::vector<PathFigure> path;
    // ---- window DCs ----
    ui::HWND window = nullptr;             // set for a DC over a window's surface
    std::unique_ptr<RegionObject> system;  // the window's part the DC may touch, in device coordinates
    // ---- SaveDC: the kept states, oldest first ----
    std::vector<DcState> saved;
};

struct IconObject : Object {
    IconObject() : Object(HandleKind::kIcon) {}
    bool icon = true;
    uint32_t hotspotX = 0, hotspotY = 0;
    std::unique_ptr<Surface> mask;
    std::unique_ptr<Surface> color;  // null: the mask holds AND and XOR halves
};

// Table access; each takes the window system's state lock.
Handle Register(std::unique_ptr<Object> object);
Object* Lookup(Handle handle);
Object* LookupKind(Handle handle, HandleKind kind);
// The object of a handle of one kind, or null.
template <class T, HandleKind kKind>
struct ObjectOfKind {
    T* operator()(Handle handle) const { return static_cast<T*>(LookupKind(handle, kKind)); }
};
inline constexpr ObjectOfKind<BitmapObject, HandleKind::kBitmap> BitmapOf;
inline constexpr ObjectOfKind<BrushObject, HandleKind::kBrush> BrushOf;
inline constexpr ObjectOfKind<PenObject, HandleKind::kPen> PenOf;
inline constexpr ObjectOfKind<PaletteObject, HandleKind::kPalette> PaletteOf;
inline constexpr ObjectOfKind<RegionObject, HandleKind::kRegion> RegionOf;
inline constexpr ObjectOfKind<IconObject, HandleKind::kIcon> IconOf;
inline constexpr ObjectOfKind<FontObject, HandleKind::kFont> FontOf;
inline constexpr ObjectOfKind<DcObject, HandleKind::kDc> DcOf;
// Removes and destroys the object of a handle.
void Destroy(Handle handle);

// The surface a DC draws into (never null for a live DC).
Surface* SurfaceOf(DcObject& dc);
// A COLORREF as the raw value of a surface, through the DC's palette for indices.
uint32_t DeviceValue(const DcObject& dc, const Surface& surface, COLORREF color);
// 0xFFRRGGBB of a COLORREF (palette indices through the DC's palette).
uint32_t ColorOf(const DcObject& dc, COLORREF color);
// The drawable area of a DC in device coordinates: surface bounds and clip.
void VisibleRegion(DcObject& dc, pixman_region32_t* out);
// Paints the pixels of a device region that the DC may draw with a brush (its pattern
// surface for kBsPattern) under a binary raster operation.
bool PaintDevicePixels(DcObject& dc, pixman_region32_t* region, const LogBrush& brush, const Surface* pattern, int rop);
// Region result codes of a pixman region.
int RegionType(const pixman_region32_t* region);
// A copy of a surface.
std::unique_ptr<Surface> CopySurface(const Surface& source);

// ---- screen DCs ----
// GetDC(null) and ReleaseDC(null, dc): a screen DC that only its release frees.
HDC TakeScreenDc();
bool GiveBackScreenDc(HDC dc);
// ---- menus: DCs for owner-drawn menu items (the window system's hooks) ----
Handle MakeMenuDc(int32_t width, int32_t height);
void ReleaseMenuDc(Handle dc);

// ---- controls: the window system's paint hooks for its native control classes ----
void PaintControl(HWND window, const ui::drawing::ControlLook& look);
void RedrawControlNow(HWND window);
ui::LRESULT EraseWithSysColor(HWND window, ui::WPARAM dc, int colorIndex);
// ---- the window system's hook table, filled by InstallDrawing() ----
void InstallPaintHooks();

}  // namespace platform::gdi::detail
