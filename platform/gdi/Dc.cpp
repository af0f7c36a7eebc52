// The handle table's drawing objects: stock objects, device contexts and their state,
// palettes, brushes and pens, and how colours meet surfaces.
#include <array>
#include <mutex>

#include "platform/gdi/Objects.h"
#include "platform/ui/DrawingInterface.h"

namespace platform::gdi {
namespace detail {

// Passes the table an Object pointer, which it keeps as void*, so Lookup and LookupKind must cast
// back to Object and not straight to a derived type. The unique_ptr lets go only after
// AllocateHandle has returned, so an exception there still frees the object.
Handle Register(std::unique_ptr<Object> object)
{
    std::lock_guard lock(ui::drawing::StateLock());
    HandleKind kind = object->kind;
    Handle handle = ui::drawing::AllocateHandle(kind, object.get());
    object.release();
    return handle;
}

// Finds an object whose kind the caller does not know by asking the table for one kind after
// another; null when none of them matches.
Object* Lookup(Handle handle)
{
    std::lock_guard lock(ui::drawing::StateLock());
    for (HandleKind kind : {HandleKind::kDc, HandleKind::kBitmap, HandleKind::kBrush, HandleKind::kPen,
                            HandleKind::kPalette, HandleKind::kRegion, HandleKind::kIcon, HandleKind::kFont})
        if (void* object = ui::drawing::LookupHandle(handle, kind))
            return static_cast<Object*>(object);
    return nullptr;
}

Object* LookupKind(Handle handle, HandleKind kind)
{
    std::lock_guard lock(ui::drawing::StateLock());
    return static_cast<Object*>(ui::drawing::LookupHandle(handle, kind));
}

// The handle leaves the table before the object is deleted, so a later lookup cannot reach freed
// memory. A handle that does not resolve is ignored. Selection counts are not looked at here;
// DeleteObject and DeleteDC settle those first.
void Destroy(Handle handle)
{
    Object* object = Lookup(handle);
    if (object == nullptr)
        return;
    {
        std::lock_guard lock(ui::drawing::StateLock());
        ui::drawing::FreeHandle(handle);
    }
    delete object;
}

// Turns a COLORREF, which holds red in its lowest byte, into opaque ARGB: 0x00112233 becomes
// 0xFF332211. A top byte of 0x01 marks an index into the DC's palette instead, so 0x01000003 with
// the default palette reads entry 3 and gives 0xFF808000. Any other top byte is ignored.
uint32_t ColorOf(const DcObject& dc, COLORREF color)
{
    if ((color >> 24) == 0x01) {
        PaletteObject* palette = PaletteOf(dc.palette);
        uint32_t index = color & 0xFFFF;
        // An index past the end falls back to entry 0, which exists because CreatePalette refuses
        // empty palettes. Without a palette the result is opaque black.
        if (palette == nullptr || index >= palette->entries.size())
            index = 0;
        if (palette == nullptr)
            return 0xFF000000;
        const PaletteEntry& e = palette->entries[index];
        return 0xFF000000 | (uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | e.blue;
    }
    return 0xFF000000 | ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

// The palette comes from the DC but the match is made against the surface passed in, which need
// not be the one the DC has selected.
uint32_t DeviceValue(const DcObject& dc, const Surface& surface, COLORREF color)
{
    return surface.Nearest(ColorOf(dc, color));
}

// The pointer is borrowed from the selected bitmap and lasts no longer than that bitmap does. It
// is null when the bitmap slot does not resolve.
Surface* SurfaceOf(DcObject& dc)
{
    BitmapObject* bitmap = BitmapOf(dc.bitmap);
    return bitmap != nullptr ? bitmap->surface.get() : nullptr;
}

// Initialises out itself, so the caller passes an uninitialised region and must finish it with
// pixman_region32_fini. It starts from the surface bounds and narrows them by the clip and then
// the system region: a 100 x 50 surface with a clip from (80, 0) to (200, 20) leaves (80, 0) to
// (100, 20). Without a surface the region is empty.
void VisibleRegion(DcObject& dc, pixman_region32_t* out)
{
    Surface* surface = SurfaceOf(dc);
    pixman_region32_init_rect(out, 0, 0, surface != nullptr ? static_cast<unsigned>(surface->width) : 0,
                              surface != nullptr ? static_cast<unsigned>(surface->height) : 0);
    if (dc.clip)
        pixman_region32_intersect(out, out, &dc.clip->region);
    if (dc.system)
        pixman_region32_intersect(out, out, &dc.system->region);
}

}  // namespace detail

using detail::DcObject;
using detail::HandleKind;
using detail::Object;

namespace {

// The sixteen documented colours of the system palette and four of its own.
constexpr std::array<PaletteEntry, 20> kDefaultPaletteEntries{{
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
}};

// Stock objects live as long as the process; a plain array keeps them reachable after
// the handle table itself is destroyed at exit, so that leak checkers do not count them.
Object* g_stockObjects[24] = {};
// The next free slot of the array. It is not checked against the array's size: Stocks makes 13
// objects for the 24 slots, so keep the two in step when adding more. It changes only inside the
// one-time initialiser of Stocks and therefore needs no lock.
int g_stockCount = 0;

// The stock flag is set before the handle exists, so nobody can look the object up while it still
// counts as deletable.
template <class T>
Handle MakeStock(std::unique_ptr<T> object)
{
    object->stock = true;
    g_stockObjects[g_stockCount++] = object.get();
    return detail::Register(std::move(object));
}

Handle StockBrush(uint32_t style, COLORREF color)
{
    auto brush = std::make_unique<detail::BrushObject>();
    brush->log = LogBrush{style, color, 0};
    return MakeStock(std::move(brush));
}

Handle StockPen(uint32_t style, COLORREF color)
{
    auto pen = std::make_unique<detail::PenObject>();
    pen->style = style;
    pen->width = 1;
    pen->brush = LogBrush{kBsSolid, color, 0};
    return MakeStock(std::move(pen));
}

// Copies at most 31 units of the face name and cuts off a longer one.
Handle StockFont(int32_t height, int32_t weight, const char16_t* face)
{
    auto font = std::make_unique<detail::FontObject>();
    font->log.height = height;
    font->log.weight = weight;
    for (size_t i = 0; face[i] != 0 && i < 31; ++i)
        font->log.faceName[i] = face[i];
    return MakeStock(std::move(font));
}

struct Stock {
    // Indices that Stocks does not fill stay null, and GetStockObject hands that null on.
    std::array<Handle, 18> objects{};
    HBITMAP bitmap = nullptr;  // the 1 x 1 monochrome bitmap of a fresh memory DC
};

// Builds the whole set on first use. The language runs the initialiser of a local static once,
// even when several threads arrive together, and later calls return the same handles.
const Stock& Stocks()
{
    static const Stock stock = [] {
        Stock s;
        s.objects[kWhiteBrush] = StockBrush(kBsSolid, Rgb(255, 255, 255));
        s.objects[kLtGrayBrush] = StockBrush(kBsSolid, Rgb(192, 192, 192));
        s.objects[kGrayBrush] = StockBrush(kBsSolid, Rgb(128, 128, 128));
        s.objects[kDkGrayBrush] = StockBrush(kBsSolid, Rgb(64, 64, 64));
        s.objects[kBlackBrush] = StockBrush(kBsSolid, Rgb(0, 0, 0));
        s.objects[kNullBrush] = StockBrush(kBsNull, 0);
        s.objects[kWhitePen] = StockPen(kPsSolid, Rgb(255, 255, 255));
        s.objects[kBlackPen] = StockPen(kPsSolid, Rgb(0, 0, 0));
        s.objects[kNullPen] = StockPen(kPsNull, 0);
        auto palette = std::make_unique<detail::PaletteObject>();
        palette->entries.assign(kDefaultPaletteEntries.begin(), kDefaultPaletteEntries.end());
        s.objects[kDefaultPalette] = MakeStock(std::move(palette));
        // In GDI a positive font height measures the character cell and a negative one the
        // character itself, so 16 and -11 are not on the same scale.
        s.objects[kSystemFont] = StockFont(16, 700, u"System");
        s.objects[kDefaultGuiFont] = StockFont(-11, 400, u"MS Shell Dlg");
        auto bitmap = std::make_unique<detail::BitmapObject>();
        bitmap->surface = detail::MakeSurface(1, 1, 1);
        detail::SetMonochromeColors(*bitmap->surface);
        s.bitmap = MakeStock(std::move(bitmap));
        return s;
    }();
    return stock;
}

// Moves one selection of a DC slot from the old object to the new.
HGDIOBJ Swap(Handle& slot, Handle object)
{
    Handle previous = slot;
    if (Object* old = detail::Lookup(previous))
        --old->selections;
    if (Object* now = detail::Lookup(object))
        ++now->selections;
    slot = object;
    return previous;
}

// Lets go of every object a DC state holds selected.
void LetGoObjects(detail::DcState& state)
{
    for (Handle* slot : state.ObjectSlots())
        (void)Swap(*slot, nullptr);
}

// Runs f on the DC behind the handle, or returns fallback if there is none. The type of fallback
// fixes the return type, which is why callers spell out casts and suffixes.
template <class T, class F>
T WithDc(HDC dc, T fallback, F&& f)
{
    DcObject* object = detail::DcOf(dc);
    return object != nullptr ? f(*object) : fallback;
}

template <class T>
T Exchange(T& field, T value)
{
    T previous = field;
    field = value;
    return previous;
}

// Takes a copy of the pixels, so the caller may redraw or delete the bitmap after making a brush
// or pen from it. Null means that the handle is not a bitmap.
std::unique_ptr<detail::Surface> PatternCopy(HBITMAP bitmap)
{
    detail::BitmapObject* object = detail::BitmapOf(bitmap);
    return object != nullptr ? detail::CopySurface(*object->surface) : nullptr;
}

}  // namespace

HGDIOBJ GetStockObject(int index)
{
    if (index < 0 || index >= static_cast<int>(Stocks().objects.size()))
        return nullptr;
    return Stocks().objects[static_cast<size_t>(index)];
}

// Refuses DCs, since only DeleteDC lets go of the objects they hold. An object still selected, in
// a DC or in one of its saved states, is refused too.
bool DeleteObject(HGDIOBJ object)
{
    Object* o = detail::Lookup(object);
    if (o == nullptr || o->kind == HandleKind::kDc)
        return false;
    // Tested before the selection count, so deleting a stock object reports success even while it
    // is selected, and frees nothing.
    if (o->stock)
        return true;
    if (o->selections > 0)
        return false;
    detail::Destroy(object);
    return true;
}

uint32_t GetObjectType(HGDIOBJ object)
{
    Object* o = detail::Lookup(object);
    if (o == nullptr)
        return 0;
    switch (o->kind) {
        // A DC tied to a window reports as a plain DC, one without a window as a memory DC.
        case HandleKind::kDc: return static_cast<DcObject*>(o)->window != nullptr ? kObjDc : kObjMemDc;
        case HandleKind::kBitmap: return kObjBitmap;
        case HandleKind::kBrush: return kObjBrush;
        case HandleKind::kPen: return static_cast<detail::PenObject*>(o)->extended ? kObjExtPen : kObjPen;
        case HandleKind::kPalette: return kObjPal;
        case HandleKind::kRegion: return kObjRegion;
        case HandleKind::kFont: return kObjFont;
        default: return 0;
    }
}

// Returns the handle that was selected before, which the caller needs to put back later. Palettes
// end in the default case and are refused; they go through SelectPalette.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    DcObject* d = detail::DcOf(dc);
    Object* o = detail::Lookup(object);
    if (d == nullptr || o == nullptr)
        return nullptr;
    switch (o->kind) {
        case HandleKind::kBrush: return Swap(d->brush, object);
        case HandleKind::kPen: return Swap(d->pen, object);
        case HandleKind::kFont: return Swap(d->font, object);
        case HandleKind::kBitmap:
            // A bitmap lives in one memory DC at a time, as the system requires; a window
            // DC keeps its window's surface.
            if (d->window != nullptr)
                return nullptr;
            // Selecting the bitmap this DC already holds is allowed, and the stock bitmap is
            // exempt because every fresh memory DC starts out with it.
            if (o->selections > 0 && !o->stock && d->bitmap != object)
                return nullptr;
            return Swap(d->bitmap, object);
        // A region is copied into the clip and not held, so there is no previous handle to return;
        // the region type comes back in its place.
        case HandleKind::kRegion: return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(dc, object)));
        default: return nullptr;
    }
}

// The argument is only checked to be a DC or null; no setting is taken from it. The new DC draws
// on the 1 x 1 stock bitmap until the caller selects a real one.
HDC CreateCompatibleDC(HDC dc)
{
    if (dc != nullptr && detail::DcOf(dc) == nullptr)
        return nullptr;
    const Stock& stock = Stocks();
    auto object = std::make_unique<DcObject>();
    DcObject* raw = object.get();
    // Register takes ownership, so the raw pointer is kept to fill the slots. They are filled
    // through Swap, which gives each stock object the count that DeleteDC later takes away.
    HDC handle = detail::Register(std::move(object));
    (void)Swap(raw->brush, stock.objects[kWhiteBrush]);
    (void)Swap(raw->pen, stock.objects[kBlackPen]);
    (void)Swap(raw->bitmap, stock.bitmap);
    (void)Swap(raw->palette, stock.objects[kDefaultPalette]);
    (void)Swap(raw->font, stock.objects[kSystemFont]);
    return handle;
}

// Lets go of the objects in the saved states and in the current one before the DC goes. Without
// that their counts would stay above zero and DeleteObject would refuse them from then on.
bool DeleteDC(HDC dc)
{
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr)
        return false;
    for (detail::DcState& kept : d->saved)
        LetGoObjects(kept);
    d->saved.clear();
    LetGoObjects(*d);
    detail::Destroy(dc);
    return true;
}

// The handle is lent and its selection count does not change. Kinds outside the five listed,
// extended pens and regions among them, give null.
HGDIOBJ GetCurrentObject(HDC dc, uint32_t kind)
{
    return WithDc(dc, HGDIOBJ{nullptr}, [kind](DcObject& d) -> HGDIOBJ {
        switch (kind) {
            case kObjPen: return d.pen;
            case kObjBrush: return d.brush;
            case kObjPal: return d.palette;
            case kObjBitmap: return d.bitmap;
            case kObjFont: return d.font;
            default: return nullptr;
        }
    });
}

// The old origin is written out before the new one is stored; previous may be null. On a bad DC it
// stays untouched.
bool SetWindowOrgEx(HDC dc, int32_t x, int32_t y, Point* previous)
{
    return WithDc(dc, false, [&](DcObject& d) {
        if (previous != nullptr)
            *previous = d.windowOrigin;
        d.windowOrigin = Point{x, y};
        return true;
    });
}

bool GetWindowOrgEx(HDC dc, Point* out)
{
    return WithDc(dc, false, [&](DcObject& d) {
        if (out != nullptr)
            *out = d.windowOrigin;
        return true;
    });
}

// Moves the origin relative to where it is: from (10, 5) an offset of (3, -2) gives (13, 3), and
// previous receives (10, 5).
bool OffsetWindowOrgEx(HDC dc, int32_t dx, int32_t dy, Point* previous)
{
    Point origin;
    return GetWindowOrgEx(dc, &origin) && SetWindowOrgEx(dc, origin.x + dx, origin.y + dy, previous);
}

bool SetBrushOrgEx(HDC dc, int32_t x, int32_t y, Point* previous)
{
    return WithDc(dc, false, [&](DcObject& d) {
        if (previous != nullptr)
            *previous = d.brushOrigin;
        d.brushOrigin = Point{x, y};
        return true;
    });
}

bool GetBrushOrgEx(HDC dc, Point* out)
{
    return WithDc(dc, false, [&](DcObject& d) {
        if (out != nullptr)
            *out = d.brushOrigin;
        return true;
    });
}

// Reports the size of the selected surface, so a fresh memory DC gives 1 x 1. A DC without a
// surface still succeeds, with 0 x 0.
bool GetViewportExtEx(HDC dc, Size* out)
{
    return WithDc(dc, false, [&](DcObject& d) {
        detail::Surface* s = detail::SurfaceOf(d);
        if (out != nullptr)
            *out = Size{s != nullptr ? s->width : 0, s != nullptr ? s->height : 0};
        return true;
    });
}

// The mode is fixed and not stored in the DC; 0 marks a bad handle.
int GetMapMode(HDC dc)
{
    return WithDc(dc, 0, [](DcObject&) { return static_cast<int>(kMmText); });
}

// The DC keeps its own copy, so the caller may change or delete the region afterwards. A null
// region removes the clip and leaves only the surface bounds and the system region in force. A
// handle that is not a region fails before the old clip is touched.
int SelectClipRgn(HDC dc, HRGN region)
{
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr)
        return kRgnError;
    if (region == nullptr) {
        d->clip.reset();
        return kSimpleRegion;
    }
    detail::RegionObject* r = detail::RegionOf(region);
    if (r == nullptr)
        return kRgnError;
    d->clip = std::make_unique<detail::RegionObject>();
    pixman_region32_copy(&d->clip->region, &r->region);
    return detail::RegionType(&d->clip->region);
}

// Returns 1 with the clip copied into the caller's region, 0 when the DC has no clip, and -1 for a
// bad handle. In the last two cases the region keeps its contents. The system region is not
// included.
int GetClipRgn(HDC dc, HRGN region)
{
    DcObject* d = detail::DcOf(dc);
    detail::RegionObject* r = detail::RegionOf(region);
    if (d == nullptr || r == nullptr)
        return -1;
    if (!d->clip)
        return 0;
    pixman_region32_copy(&r->region, &d->clip->region);
    return 1;
}

// The value is stored as given, so a palette index stays an index and is not resolved here.
COLORREF SetTextColor(HDC dc, COLORREF color)
{
    return WithDc(dc, kClrInvalid, [&](DcObject& d) { return Exchange(d.textColor, color); });
}
COLORREF GetTextColor(HDC dc)
{
    return WithDc(dc, kClrInvalid, [](DcObject& d) { return d.textColor; });
}
COLORREF SetBkColor(HDC dc, COLORREF color)
{
    return WithDc(dc, kClrInvalid, [&](DcObject& d) { return Exchange(d.bkColor, color); });
}
COLORREF GetBkColor(HDC dc)
{
    return WithDc(dc, kClrInvalid, [](DcObject& d) { return d.bkColor; });
}
// An unknown mode returns 0 and leaves the current one in place; SetROP2 and SetStretchBltMode
// check their ranges in the same way.
int SetBkMode(HDC dc, int mode)
{
    if (mode != kTransparent && mode != kOpaque)
        return 0;
    return WithDc(dc, 0, [&](DcObject& d) { return Exchange(d.bkMode, mode); });
}
int GetBkMode(HDC dc)
{
    return WithDc(dc, 0, [](DcObject& d) { return d.bkMode; });
}
int SetROP2(HDC dc, int mode)
{
    if (mode < kR2Black || mode > kR2White)
        return 0;
    return WithDc(dc, 0, [&](DcObject& d) { return Exchange(d.rop2, mode); });
}
int GetROP2(HDC dc)
{
    return WithDc(dc, 0, [](DcObject& d) { return d.rop2; });
}
// Failure is all ones because 0 is itself a valid alignment, left and top.
uint32_t SetTextAlign(HDC dc, uint32_t align)
{
    return WithDc(dc, 0xFFFFFFFFu, [&](DcObject& d) { return Exchange(d.textAlign, align); });
}
uint32_t GetTextAlign(HDC dc)
{
    return WithDc(dc, 0xFFFFFFFFu, [](DcObject& d) { return d.textAlign; });
}
int SetStretchBltMode(HDC dc, int mode)
{
    if (mode < kBlackOnWhite || mode > kHalftone)
        return 0;
    return WithDc(dc, 0, [&](DcObject& d) { return Exchange(d.stretchMode, mode); });
}
int GetStretchBltMode(HDC dc)
{
    return WithDc(dc, 0, [](DcObject& d) { return d.stretchMode; });
}

// Copies between 1 and 256 entries. The lower bound matters to ColorOf, which falls back to entry
// 0.
HPALETTE CreatePalette(const LogPalette* palette)
{
    if (palette == nullptr || palette->version != 0x300 || palette->numEntries == 0 || palette->numEntries > 256)
        return nullptr;
    auto object = std::make_unique<detail::PaletteObject>();
    object->entries.assign(palette->entries, palette->entries + palette->numEntries);
    return detail::Register(std::move(object));
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool /*forceBackground*/)
{
    DcObject* d = detail::DcOf(dc);
    // Swap takes handles of any kind, so the check that this one is a palette has to happen here.
    if (d == nullptr || detail::PaletteOf(palette) == nullptr)
        return nullptr;
    return Swap(d->palette, palette);
}

// Nothing is mapped to the display; the result is just the number of entries in the selected
// palette.
uint32_t RealizePalette(HDC dc)
{
    return WithDc(dc, 0xFFFFFFFFu, [](DcObject& d) {
        detail::PaletteObject* p = detail::PaletteOf(d.palette);
        return p != nullptr ? static_cast<uint32_t>(p->entries.size()) : 0u;
    });
}

// Clamps the count to what lies after start: with 20 entries, start 18 and count 10 give 2. With a
// null out the number is still returned and nothing is copied.
uint32_t GetPaletteEntries(HPALETTE palette, uint32_t start, uint32_t count, PaletteEntry* out)
{
    detail::PaletteObject* p = detail::PaletteOf(palette);
    if (p == nullptr || start >= p->entries.size())
        return 0;
    uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(p->entries.size()) - start);
    if (out != nullptr)
        std::copy_n(p->entries.begin() + start, n, out);
    return n;
}

uint32_t GetNearestPaletteIndex(HPALETTE palette, COLORREF color)
{
    detail::PaletteObject* p = detail::PaletteOf(palette);
    if (p == nullptr)
        return 0xFFFFFFFFu;
    // Borrows the colour search of Surface by filling the colour table of a temporary 8-bit
    // surface that has no pixels. The colour is read as plain red, green and blue; a palette index
    // flag in its top byte has no effect here.
    detail::Surface table;
    table.bitsPerPixel = 8;
    for (const PaletteEntry& e : p->entries)
        table.colors.push_back(RgbQuad{e.blue, e.green, e.red, 0});
    return table.Nearest(0xFF000000 | ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF));
}

// For the pattern style the hatch field carries a bitmap handle, whose pixels are copied. Hatched
// and other styles give null, and the unregistered object is freed on the way out.
HBRUSH CreateBrushIndirect(const LogBrush& brush)
{
    auto object = std::make_unique<detail::BrushObject>();
    object->log = brush;
    if (brush.style == kBsPattern) {
        object->pattern = PatternCopy(reinterpret_cast<HBITMAP>(brush.hatch));
        if (!object->pattern)
            return nullptr;
    } else if (brush.style != kBsSolid && brush.style != kBsNull) {
        return nullptr;
    }
    return detail::Register(std::move(object));
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    return CreateBrushIndirect(LogBrush{kBsSolid, color, 0});
}

HBRUSH CreatePatternBrush(HBITMAP pattern)
{
    return CreateBrushIndirect(LogBrush{kBsPattern, 0, reinterpret_cast<uintptr_t>(pattern)});
}

// A negative width becomes 0, and styles beyond kPsInsideFrame are refused.
HPEN CreatePen(int style, int32_t width, COLORREF color)
{
    if (style < 0 || style > static_cast<int>(kPsInsideFrame))
        return nullptr;
    auto object = std::make_unique<detail::PenObject>();
    object->style = static_cast<uint32_t>(style);
    object->width = width < 0 ? 0 : width;
    object->brush = LogBrush{kBsSolid, color, 0};
    return detail::Register(std::move(object));
}

HPEN ExtCreatePen(uint32_t style, uint32_t width, const LogBrush& brush, uint32_t styleCount,
                  const uint32_t* /*styles*/)
{
    // Geometric pens (type 0x10000) of the basic styles; user styles are not drawn here.
    constexpr uint32_t kGeometric = 0x10000, kTypeMask = 0xF0000, kStyleMask = 0xF;
    // Width is stored as a signed 32-bit number, hence the upper limit. Bits outside the two masks
    // are not checked and stay in the stored style.
    if ((style & kTypeMask) != kGeometric || (style & kStyleMask) > kPsInsideFrame || styleCount != 0 ||
        width > INT32_MAX)
        return nullptr;
    if (brush.style != kBsSolid && brush.style != kBsPattern)
        return nullptr;
    auto object = std::make_unique<detail::PenObject>();
    object->extended = true;
    object->style = style;
    object->width = static_cast<int32_t>(width);
    object->brush = brush;
    if (brush.style == kBsPattern) {
        object->pattern = PatternCopy(reinterpret_cast<HBITMAP>(brush.hatch));
        if (!object->pattern)
            return nullptr;
    }
    return detail::Register(std::move(object));
}

namespace {

// Null stays null, because no clip means unrestricted while an empty region would hide everything.
std::unique_ptr<detail::RegionObject> CopyClip(const std::unique_ptr<detail::RegionObject>& clip)
{
    if (!clip)
        return nullptr;
    auto copy = std::make_unique<detail::RegionObject>();
    pixman_region32_copy(&copy->region, &clip->region);
    return copy;
}

}  // namespace

// Returns the new depth of the stack, which RestoreDC accepts as a level, or 0 for a bad DC or a
// full stack.
int SaveDC(HDC dc)
{
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr || d->saved.size() >= static_cast<size_t>(kMaxSavedDcStates))
        return 0;
    detail::DcState kept;
    // Copies only the plain settings. The clip needs a deep copy, and the objects go through Swap
    // so that the saved state counts as a further selection of each.
    static_cast<detail::DcSettings&>(kept) = *d;
    kept.clip = CopyClip(d->clip);
    const auto from = d->ObjectSlots();
    const auto into = kept.ObjectSlots();
    for (size_t i = 0; i < into.size(); ++i)
        (void)Swap(*into[i], *from[i]);
    // The slot pointers in into refer to the local state, so they must be finished with before it
    // is moved into the vector.
    d->saved.push_back(std::move(kept));
    return static_cast<int>(d->saved.size());
}

bool RestoreDC(HDC dc, int level)
{
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr || level == 0)
        return false;
    auto count = static_cast<int64_t>(d->saved.size());
    // A positive level is absolute and a negative one counts back from the newest: with three
    // saved states, -1 means 3 and -3 means 1. The 64-bit sum cannot overflow even for the lowest
    // int.
    int64_t target = level > 0 ? level : count + 1 + int64_t{level};
    if (target < 1 || target > count)
        return false;
    auto index = static_cast<size_t>(target - 1);
    detail::DcState& kept = d->saved[index];
    static_cast<detail::DcSettings&>(*d) = kept;
    d->clip = std::move(kept.clip);
    // The kept objects go back into the DC's slots; what the slots held is let go.
    const auto slots = d->ObjectSlots();
    const auto from = kept.ObjectSlots();
    // Each object is selected into the DC before the saved state lets go of it, so its count does
    // not touch zero in between.
    for (size_t i = 0; i < slots.size(); ++i) {
        (void)Swap(*slots[i], *from[i]);
        (void)Swap(*from[i], nullptr);
    }
    // States above the restored one are discarded, so their objects must be let go before the
    // vector drops them.
    for (size_t i = index + 1; i < d->saved.size(); ++i)
        LetGoObjects(d->saved[i]);
    // Removes the restored state as well: with three saved, restoring level 2 leaves one. The
    // reference kept is invalid from here on.
    d->saved.resize(index);
    return true;
}

}  // namespace platform::gdi
