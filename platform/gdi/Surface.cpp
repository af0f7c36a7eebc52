// Surfaces and bitmaps: creation with bounded sizes, copies, object queries, PNG output.
#include <png.h>

#include <cstdio>
#include <cstring>

#include "platform/gdi/Objects.h"

namespace platform::gdi {
namespace detail {

// Creates, copies, queries and exports pixel surfaces of 1, 8 or 32 bits per pixel. The creation
// functions check their input, get zeroed storage from MakeSurface and register a BitmapObject
// that owns the surface; GetObject, CopyImage and GetSurfaceView later reach it through its
// handle. Get and Put move raw pixel values, while ColorAt and Nearest translate between those
// values and ARGB by way of the colour table. PNG output reads a borrowed SurfaceView, converts
// one row at a time to RGBA, and turns libpng errors into an exception that ends as a false
// result.
uint32_t Surface::Get(int32_t x, int32_t y) const
{
    const uint8_t* row = Row(y);
    switch (bitsPerPixel) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 8: return row[x];
        default: {
            uint32_t value;
            std::memcpy(&value, row + 4 * static_cast<size_t>(x), 4);
            return value;
        }
    }
}

void Surface::Put(int32_t x, int32_t y, uint32_t value)
{
    uint8_t* row = Row(y);
    switch (bitsPerPixel) {
        case 1: {
            uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            // Only the low bit of value counts, and the other seven pixels in the byte are
            // preserved.
            row[x >> 3] = static_cast<uint8_t>((value & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
            return;
        }
        case 8: row[x] = static_cast<uint8_t>(value); return;
        default: std::memcpy(row + 4 * static_cast<size_t>(x), &value, 4);
    }
}

// At 32 bits the stored value is returned as it is, top byte included. Indexed pixels come back
// opaque, and an index past the colour table reads as opaque black.
uint32_t Surface::ColorAt(int32_t x, int32_t y) const
{
    uint32_t value = Get(x, y);
    if (bitsPerPixel == 32)
        return value;
    if (value >= colors.size())
        return 0xFF000000;
    const RgbQuad& c = colors[value];
    return 0xFF000000 | (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
}

uint32_t Surface::Nearest(uint32_t argb) const
{
    if (bitsPerPixel == 32)
        return argb;
    int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    uint32_t best = 0;
    int bestDistance = 1 << 30;
    // Mask() keeps the result within what a pixel can hold even if the table is longer. An empty
    // table yields index 0.
    for (size_t i = 0; i < colors.size() && i <= Mask(); ++i) {
        int dr = r - colors[i].red, dg = g - colors[i].green, db = b - colors[i].blue;
        int distance = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index among equally near colours. The largest
        // possible distance is 3 * 255 * 255 = 195075, so the first entry always beats the
        // starting value.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<uint32_t>(i);
        }
    }
    return best;
}

// Rounds the bits up to bytes, then the bytes up to a multiple of align, which must not be zero.
// Ten pixels at 1 bit need 2 bytes: 2 with align 2, 4 with align 4. A width out of range gives 0,
// which MakeSurface treats as failure.
uint64_t RowBytesFor(int64_t width, int64_t bitsPerPixel, int64_t align)
{
    if (width <= 0 || width > INT32_MAX)
        return 0;
    uint64_t bytes = (static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerPixel) + 7) / 8;
    return (bytes + static_cast<uint64_t>(align) - 1) / static_cast<uint64_t>(align) * static_cast<uint64_t>(align);
}

std::unique_ptr<Surface> MakeSurface(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    if (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 32)
        return nullptr;
    uint64_t rowBytes = RowBytesFor(width, bitsPerPixel, 4);
    if (rowBytes == 0 || height <= 0)
        return nullptr;
    // The row size is below 2^33 and the height below 2^31, so the product fits in 64 bits and the
    // limit test is reliable.
    if (rowBytes * static_cast<uint64_t>(height) >= kMaxSurfaceBytes)
        return nullptr;
    auto surface = std::make_unique<Surface>();
    surface->width = width;
    surface->height = height;
    surface->bitsPerPixel = bitsPerPixel;
    surface->rowBytes = static_cast<size_t>(rowBytes);
    // Pixels start at zero and the colour table is left for the caller to fill, since its source
    // differs for each kind of bitmap.
    surface->pixels.assign(surface->rowBytes * static_cast<size_t>(height), 0);
    return surface;
}

void SetMonochromeColors(Surface& surface)
{
    // Index 0 is black and index 1 is white.
    surface.colors = {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};
}

std::unique_ptr<Surface> CopySurface(const Surface& source)
{
    return std::make_unique<Surface>(source);
}

}  // namespace detail

using detail::BitmapObject;
using detail::Surface;

namespace {

// Accepts a null surface and passes the failure on as a null handle. Otherwise ownership moves
// into the registered object.
HBITMAP RegisterSurface(std::unique_ptr<Surface> surface, bool dibSection)
{
    if (!surface)
        return nullptr;
    auto object = std::make_unique<BitmapObject>();
    object->surface = std::move(surface);
    object->dibSection = dibSection;
    return detail::Register(std::move(object));
}

// Source rows of CreateBitmap are padded to 2 bytes.
void CopyWordAlignedRows(Surface& surface, const uint8_t* bits)
{
    // A source row is never longer than a surface row, because surfaces pad to 4 bytes: 40 pixels
    // at 1 bit take 6 bytes here and 8 in the surface.
    size_t sourceRow = static_cast<size_t>(detail::RowBytesFor(surface.width, surface.bitsPerPixel, 2));
    for (int32_t y = 0; y < surface.height; ++y)
        std::memcpy(surface.Row(y), bits + sourceRow * static_cast<size_t>(y), sourceRow);
}

// The colour table of a DIB, read from behind its header.
bool ReadColorTable(HDC dc, const BitmapInfo* info, uint32_t usage, Surface& surface)
{
    const BitmapInfoHeader& h = info->header;
    // A clrUsed of zero means a full table, 256 entries at 8 bits. The shift relies on the caller
    // passing only depths up to 8.
    uint32_t count = h.clrUsed != 0 ? h.clrUsed : (1u << h.bitCount);
    if (count > (1u << h.bitCount))
        return false;
    // The table starts after the size the header states, so longer header variants are skipped
    // correctly.
    const uint8_t* table = reinterpret_cast<const uint8_t*>(info) + h.size;
    surface.colors.resize(count);
    if (usage == kDibRgbColors) {
        std::memcpy(surface.colors.data(), table, count * sizeof(RgbQuad));
        // The caller's reserved bytes are cleared so that they don't travel with the table.
        for (auto& c : surface.colors)
            c.reserved = 0;
        return true;
    }
    if (usage != kDibPalColors)
        return false;
    detail::DcObject* dcObject = detail::DcOf(dc);
    detail::PaletteObject* palette = dcObject != nullptr ? detail::PaletteOf(dcObject->palette) : nullptr;
    // Without a usable DC, or with no palette found through it, the stock default palette supplies
    // the colours.
    if (palette == nullptr)
        palette = detail::PaletteOf(GetStockObject(kDefaultPalette));
    for (uint32_t i = 0; i < count; ++i) {
        // In this mode the table holds 16-bit palette indexes instead of colours. They are
        // resolved once, here, so later palette changes don't affect the surface; an index out of
        // range takes entry 0.
        uint16_t index;
        std::memcpy(&index, table + 2 * i, 2);
        const PaletteEntry& e = palette->entries[index < palette->entries.size() ? index : 0];
        surface.colors[i] = RgbQuad{e.blue, e.green, e.red, 0};
    }
    return true;
}

// Nearest-pixel resampling for CopyImage to another size.
std::unique_ptr<Surface> Resample(const Surface& source, int32_t width, int32_t height)
{
    auto out = detail::MakeSurface(width, height, source.bitsPerPixel);
    if (!out)
        return nullptr;
    // Put copies raw indexes below, which keep their meaning only with the same colour table.
    out->colors = source.colors;
    for (int32_t y = 0; y < height; ++y) {
        // Maps the centre of the target row to a source row. Shrinking 4 rows to 2 picks rows 1
        // and 3; enlarging 2 to 4 picks 0, 0, 1, 1. As 2y + 1 is less than 2 * height, the result
        // stays below source.height, and 64 bits keep the product from overflowing.
        int32_t sy = static_cast<int32_t>((2 * int64_t{y} + 1) * source.height / (2 * int64_t{height}));
        for (int32_t x = 0; x < width; ++x) {
            int32_t sx = static_cast<int32_t>((2 * int64_t{x} + 1) * source.width / (2 * int64_t{width}));
            out->Put(x, y, source.Get(sx, sy));
        }
    }
    return out;
}

void FillBitmapRecord(const Surface& s, Bitmap& out)
{
    out.type = 0;
    out.width = s.width;
    out.height = s.height;
    out.widthBytes = static_cast<int32_t>(s.rowBytes);
    out.planes = 1;
    out.bitsPixel = static_cast<uint16_t>(s.bitsPerPixel);
    // Callers fill in the pixel pointer themselves, and do so only for DIB sections.
    out.bits = nullptr;
}

int GetBitmapObject(BitmapObject& bitmap, int size, void* out)
{
    const Surface& s = *bitmap.surface;
    if (out == nullptr)
        return bitmap.dibSection ? static_cast<int>(sizeof(DibSection)) : static_cast<int>(sizeof(Bitmap));
    // A buffer too small for the full DibSection record falls through and gets the plain Bitmap
    // record if that fits.
    if (bitmap.dibSection && size >= static_cast<int>(sizeof(DibSection))) {
        DibSection section;
        FillBitmapRecord(s, section.bitmap);
        // This points into the bitmap's own storage, so it must not be used after the bitmap is
        // gone.
        section.bitmap.bits = bitmap.surface->pixels.data();
        section.header = bitmap.header;
        std::memcpy(out, &section, sizeof section);
        return static_cast<int>(sizeof section);
    }
    if (size < static_cast<int>(sizeof(Bitmap)))
        return 0;
    Bitmap record;
    FillBitmapRecord(s, record);
    if (bitmap.dibSection)
        record.bits = bitmap.surface->pixels.data();
    std::memcpy(out, &record, sizeof record);
    return static_cast<int>(sizeof record);
}

// An object's record into the caller's buffer: its size when out is null, 0 when the
// buffer is too small.
template <class T>
int CopyRecord(const T& record, int size, void* out)
{
    if (out == nullptr)
        return sizeof record;
    if (size < static_cast<int>(sizeof record))
        return 0;
    std::memcpy(out, &record, sizeof record);
    return sizeof record;
}

}  // namespace

HBITMAP CreateBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bitCount, const void* bits)
{
    if (planes != 1 || (bitCount != 1 && bitCount != 32))
        return nullptr;
    auto surface = detail::MakeSurface(width, height, static_cast<int32_t>(bitCount));
    if (!surface)
        return nullptr;
    if (bitCount == 1)
        detail::SetMonochromeColors(*surface);
    if (bits != nullptr)
        CopyWordAlignedRows(*surface, static_cast<const uint8_t*>(bits));
    return RegisterSurface(std::move(surface), false);
}

HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height)
{
    detail::DcObject* dcObject = detail::DcOf(dc);
    // A null DC is allowed and leads to a 32-bit surface, but a non-null handle that doesn't
    // resolve is an error.
    if (dc != nullptr && dcObject == nullptr)
        return nullptr;
    const Surface* like = dcObject != nullptr ? detail::SurfaceOf(*dcObject) : nullptr;
    auto surface = detail::MakeSurface(width, height, like != nullptr ? like->bitsPerPixel : 32);
    if (!surface)
        return nullptr;
    // The new bitmap shares the depth of the DC's surface, so it needs the same colours for its
    // indexes to mean the same.
    if (like != nullptr)
        surface->colors = like->colors;
    return RegisterSurface(std::move(surface), false);
}

HBITMAP CreateDIBSection(HDC dc, const BitmapInfo* info, uint32_t usage, void** bits, Handle section,
                         uint32_t /*offset*/)
{
    // Cleared before any check, so every failure leaves the caller with a null pointer.
    if (bits != nullptr)
        *bits = nullptr;
    if (info == nullptr || section != nullptr)
        return nullptr;
    const BitmapInfoHeader& h = info->header;
    // INT32_MIN is refused because the next step negates a negative height, and that value has no
    // positive counterpart.
    if (h.size < 40 || h.size > 1024 || h.planes != 1 || h.compression != 0 || h.height == INT32_MIN)
        return nullptr;
    auto surface = detail::MakeSurface(h.width, h.height < 0 ? -h.height : h.height, h.bitCount);
    if (!surface)
        return nullptr;
    // A positive height means the rows are stored bottom-up, a negative one top-down.
    surface->bottomUp = h.height > 0;
    if (h.bitCount <= 8 && !ReadColorTable(dc, info, usage, *surface))
        return nullptr;
    auto object = std::make_unique<BitmapObject>();
    object->dibSection = true;
    object->header = h;
    // Only the basic 40-byte header is kept, so its size field must say so even if the caller
    // passed a longer one.
    object->header.size = 40;
    object->surface = std::move(surface);
    // Fetched before the object is moved away. Moving the unique_ptr doesn't move the pixels, so
    // the address remains good after registration.
    void* pixels = object->surface->pixels.data();
    HBITMAP handle = detail::Register(std::move(object));
    if (handle != nullptr && bits != nullptr)
        *bits = pixels;
    return handle;
}

Handle CopyImage(Handle image, uint32_t type, int32_t width, int32_t height, uint32_t flags)
{
    BitmapObject* source = detail::BitmapOf(image);
    if (type != kImageBitmap || source == nullptr || width < 0 || height < 0)
        return nullptr;
    const Surface& s = *source->surface;
    // A zero width or height means that of the source, each on its own.
    bool sameSize = (width == 0 || width == s.width) && (height == 0 || height == s.height);
    auto surface =
        sameSize ? detail::CopySurface(s) : Resample(s, width == 0 ? s.width : width, height == 0 ? s.height : height);
    if (!surface)
        return nullptr;
    auto object = std::make_unique<BitmapObject>();
    object->dibSection = source->dibSection;
    object->header = source->header;
    object->header.width = surface->width;
    // The sign follows the new surface, not the source header, because Resample builds a fresh
    // surface and doesn't carry bottomUp over. Both fields must be set before the surface is moved
    // out below.
    object->header.height = surface->bottomUp ? surface->height : -surface->height;
    object->surface = std::move(surface);
    Handle copy = detail::Register(std::move(object));
    // The original is deleted only once the copy has a handle, so a failed copy never loses the
    // image.
    if (copy != nullptr && (flags & kLrCopyDeleteOrg) != 0)
        (void)DeleteObject(image);  // a selected original stays, as the system leaves it
    return copy;
}

int GetObject(HGDIOBJ object, int size, void* out)
{
    detail::Object* o = detail::Lookup(object);
    if (o == nullptr || size < 0)
        return 0;
    switch (o->kind) {
        case detail::HandleKind::kBitmap: return GetBitmapObject(*static_cast<BitmapObject*>(o), size, out);
        case detail::HandleKind::kBrush: return CopyRecord(static_cast<detail::BrushObject*>(o)->log, size, out);
        case detail::HandleKind::kPen: {
            auto* pen = static_cast<detail::PenObject*>(o);
            if (pen->extended)
                return CopyRecord(ExtLogPen{pen->style, static_cast<uint32_t>(pen->width), pen->brush.style,
                                            pen->brush.color, pen->brush.hatch, 0},
                                  size, out);
            // LogPen holds its width as a point, of which only x is used.
            return CopyRecord(LogPen{pen->style, Point{pen->width, 0}, pen->brush.color}, size, out);
        }
        case detail::HandleKind::kFont: return CopyRecord(static_cast<detail::FontObject*>(o)->log, size, out);
        case detail::HandleKind::kPalette: {
            // A palette reports just its entry count, as 2 bytes, not the entries themselves.
            if (out == nullptr || size < 2)
                return out == nullptr ? 2 : 0;
            auto count = static_cast<uint16_t>(static_cast<detail::PaletteObject*>(o)->entries.size());
            std::memcpy(out, &count, 2);
            return 2;
        }
        default: return 0;
    }
}

// The view borrows the pixel and colour pointers from the bitmap, so it is valid only while the
// bitmap lives and its storage isn't reallocated.
bool GetSurfaceView(HBITMAP bitmap, SurfaceView& out)
{
    BitmapObject* object = detail::BitmapOf(bitmap);
    if (object == nullptr)
        return false;
    Surface& s = *object->surface;
    out = SurfaceView{s.width,         s.height,   s.bitsPerPixel,  s.rowBytes,
                      s.pixels.data(), s.bottomUp, s.colors.data(), static_cast<int32_t>(s.colors.size())};
    return true;
}

namespace {

// One RGBA row of any surface view.
void ToRgba(const SurfaceView& s, int32_t y, std::vector<uint8_t>& row)
{
    const uint8_t* in = s.Row(y);
    for (int32_t x = 0; x < s.width; ++x) {
        uint8_t* px = &row[4 * static_cast<size_t>(x)];
        if (s.bitsPerPixel == 32) {
            // 32-bit pixels lie in memory as blue, green, red, alpha; PNG wants red first, and
            // alpha passes through unchanged. The bytes 10, 20, 30, 255 become 30, 20, 10, 255.
            px[0] = in[4 * x + 2], px[1] = in[4 * x + 1], px[2] = in[4 * x], px[3] = in[4 * x + 3];
            continue;
        }
        uint32_t index = s.bitsPerPixel == 1 ? (in[x >> 3] >> (7 - (x & 7))) & 1 : in[x];
        // An index outside the table gives black, and indexed pixels are written opaque.
        RgbQuad c = index < static_cast<uint32_t>(s.colorCount) ? s.colors[index] : RgbQuad{};
        px[0] = c.red, px[1] = c.green, px[2] = c.blue, px[3] = 255;
    }
}

// Owns the file and the libpng state for one write, so early returns and the exception path
// release both. Members are null until acquired, and the destructor handles any partial setup.
struct PngFile {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngFile()
    {
        if (png != nullptr)
            png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        if (file != nullptr)
            std::fclose(file);
    }
};

// libpng requires its error handler not to return, so this throws to unwind out of the write. The
// pointer's type is what the catch clause matches; its value is not used there.
[[noreturn]] void PngError(png_structp png, png_const_charp /*message*/)
{
    throw static_cast<PngFile*>(png_get_error_ptr(png));
}

void PngWarning(png_structp, png_const_charp) {}

}  // namespace

bool WriteSurfacePng(const SurfaceView& surface, const std::string& path)
{
    if (surface.bits == nullptr || surface.width <= 0 || surface.height <= 0)
        return false;
    PngFile out;
    out.file = std::fopen(path.c_str(), "wb");
    if (out.file == nullptr)
        return false;
    out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, PngError, PngWarning);
    if (out.png == nullptr || (out.info = png_create_info_struct(out.png)) == nullptr)
        return false;
    try {
        png_init_io(out.png, out.file);
        png_set_IHDR(out.png, out.info, static_cast<png_uint_32>(surface.width),
                     static_cast<png_uint_32>(surface.height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(out.png, out.info);
        std::vector<uint8_t> row(4 * static_cast<size_t>(surface.width));
        for (int32_t y = 0; y < surface.height; ++y) {
            ToRgba(surface, y, row);
            png_write_row(out.png, row.data());
        }
        png_write_end(out.png, out.info);
    } catch (PngFile*) {
        return false;
    }
    // The file is taken from the guard before closing, so the destructor won't close it twice.
    // Buffered data may reach the disk only at fclose, so its result decides success.
    FILE* file = out.file;
    out.file = nullptr;
    return std::fclose(file) == 0;
}

bool WriteSurfacePng(HBITMAP bitmap, const std::string& path)
{
    SurfaceView view;
    return GetSurfaceView(bitmap, view) && WriteSurfacePng(view, path);
}

}  // namespace platform::gdi
