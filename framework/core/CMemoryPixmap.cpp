/*
 * Works out where the samples of planar pixmaps lie and holds the memory behind them. The basic
 * pixmap derives its row bytes from depth, width and alignment, and fills a layout with one
 * pointer per plane, counted from its base address. The memory pixmap supplies that address from a
 * block and adjusts the block when the size changes. A layout owns its pointer table but not the
 * pixels, so it must be fetched again after a resize.
 */
#include "framework/core/CMemoryPixmap.h"

#include <algorithm>
#include <cstring>

#include "framework/core/CException.h"
#include "framework/core/Memory.h"
#include "framework/core/PixmapArea.h"

namespace Tarvik {

// ---- pixel layout ----------------------------------------------------------

CPixelLayout::CPixelLayout(const CPixelLayout& other)
{
    *this = other;
}

CPixelLayout& CPixelLayout::operator=(const CPixelLayout& other)
{
    if (this == &other)
        return *this;
    // SetPlanes must run before the geometry is copied: it reads the old planeCount to learn the
    // size of the table it may have to free.
    SetPlanes(other.firstPlane, other.planeCount);
    std::copy_n(other.planes, planeCount, planes);
    CPixelGeometry::operator=(other);
    return *this;
}

CPixelLayout::~CPixelLayout()
{
    Reset();
}

void CPixelLayout::SetPlanes(int32_t first, int32_t count)
{
    if (count < 0)
        count = 0;
    // Going from 3 planes to 4 keeps the table of four entries; going to 5 replaces it with one of
    // eight.
    uint32_t oldCapacity = Capacity(planeCount), newCapacity = Capacity(count);
    if (oldCapacity != newCapacity) {
        if (planes != nullptr)
            FreeObject(planes, oldCapacity * sizeof(uint8_t*));
        planes = newCapacity != 0 ? static_cast<uint8_t**>(AllocateObject(newCapacity * sizeof(uint8_t*))) : nullptr;
    }
    if (planes != nullptr)
        std::memset(planes, 0, newCapacity * sizeof(uint8_t*));
    firstPlane = first;
    planeCount = count;
}

void CPixelLayout::Reset()
{
    // The table's size follows from planeCount, so it is freed before the geometry is zeroed.
    // Afterwards a null table and a count of 0 agree, and SetPlanes can start afresh.
    if (planes != nullptr)
        FreeObject(planes, Capacity(planeCount) * sizeof(uint8_t*));
    planes = nullptr;
    CPixelGeometry::operator=(CPixelGeometry());
}

// ---- pixmap ----------------------------------------------------------------

CPixmap::~CPixmap() = default;

platform::ui::Point CPixmap::Origin() const
{
    Point p;
    GetOrigin(p);
    return p;
}

platform::ui::Rect CPixmap::Bounds() const
{
    Rect r;
    GetBounds(r);
    return r;
}

platform::ui::Point CPixmap::Size() const
{
    Point p;
    GetSize(p);
    return p;
}

void CPixmap::SetBounds(const Rect& rect)
{
    // The differences are taken in 64 bits because right minus left can exceed the 32-bit range.
    // If SetSize throws, the origin has not moved yet.
    SetSize(static_cast<int32_t>(int64_t{rect.right} - rect.left),
            static_cast<int32_t>(int64_t{rect.bottom} - rect.top));
    SetOriginXY(rect.left, rect.top);
}

void CPixmap::SetSizePoint(const Point& point)
{
    SetSize(point.x, point.y);
}

void CPixmap::MakeEmpty()
{
    SetSize(0, 0);
    SetOriginXY(0, 0);
}

// 64-bit samples are cleared too: a pixmap told to zero its pixels should not keep
// old ones because the plane fill has no kernel of that size.
void CPixmap::ZeroPixels()
{
    const Rect bounds = Bounds();
    switch (GetDepth()) {
        case 8: FillPixmapArea8(*this, bounds, 0, 0, -1); break;
        case 16: FillPixmapArea16(*this, bounds, 0, 0, -1); break;
        case 32: FillPixmapArea32(*this, bounds, 0, 0, -1); break;
        case 64: FillPixmapArea64(*this, bounds, 0, 0, 0, -1); break;
        default: break;
    }
}

// ---- basic pixmap ----------------------------------------------------------

uint64_t CBasicPixmap::ComputeRowBytes(uint32_t bitsPerPixel, int32_t width, uint32_t alignment)
{
    if (width <= 0)
        return 0;
    // Bits round up to whole bytes, then bytes to the alignment: 10 pixels of 1 bit take 2 bytes,
    // or 4 with an alignment of 4. The division also works for alignments that are not powers of
    // two, and 0 counts as 1.
    uint64_t bytes = (uint64_t{bitsPerPixel} * static_cast<uint64_t>(width) + 7) / 8;
    uint64_t a = alignment == 0 ? 1 : alignment;
    return (bytes + a - 1) / a * a;
}

CBasicPixmap::CBasicPixmap(uint32_t bitsPerSample, int32_t width, int32_t height, uint32_t planes,
                           uint32_t rowAlignment)
    : bitsPerPixel(bitsPerSample), width(width), height(height), planes(planes), rowAlignment(rowAlignment)
{
    uint64_t bytes = ComputeRowBytes(bitsPerPixel, width, rowAlignment);
    if (bytes > UINT32_MAX)
        throw CSystemError(kErrorOutOfMemory);
    rowBytes = static_cast<uint32_t>(bytes);
}

CBasicPixmap::~CBasicPixmap() = default;

void CBasicPixmap::GetBounds(Rect& out) const
{
    out = {left, top, static_cast<int32_t>(int64_t{left} + width), static_cast<int32_t>(int64_t{top} + height)};
}

void CBasicPixmap::SetSize(int32_t newWidth, int32_t newHeight)
{
    if (newWidth == width && newHeight == height)
        return;
    // The new row is checked before a field changes, so a size refused here leaves the geometry as
    // it was.
    uint64_t bytes = ComputeRowBytes(bitsPerPixel, newWidth, rowAlignment);
    if (bytes > UINT32_MAX)
        throw CSystemError(kErrorOutOfMemory);
    width = newWidth;
    height = newHeight;
    rowBytes = static_cast<uint32_t>(bytes);
}

int32_t CBasicPixmap::GetPixelBuffer(CPixelLayout& layout) const
{
    layout.zero = 0;
    layout.left = left;
    layout.top = top;
    layout.width = width;
    layout.height = height;
    layout.SetRowBytes(static_cast<int32_t>(rowBytes));
    layout.SetPixelBits(static_cast<int32_t>(bitsPerPixel));
    layout.SetPlanes(0, static_cast<int32_t>(planes));
    // Without a base address the entries stay null, as SetPlanes left them. With 12 row bytes and
    // a height of 5, plane 2 starts 120 bytes in.
    uint8_t* base = GetBaseAddress();
    for (uint32_t i = 0; i < planes && base != nullptr; ++i)
        layout.planes[i] = base + uint64_t{i} * static_cast<uint64_t>(height) * rowBytes;
    return static_cast<int32_t>(planes);
}

void ClampPlaneRange(int32_t planeTotal, int32_t firstPlane, int32_t planeCount, int32_t& first, int32_t& count)
{
    if (planeTotal < 1) {
        first = 0;
        count = 0;
        return;
    }
    // Of 4 planes, a request for 5 from plane 2 gives planes 2 and 3, and so does a count of -1. A
    // count of 0 fits and stays 0, which makes GetPixelBufferOfArea reset the layout.
    first = std::clamp(firstPlane, 0, planeTotal - 1);
    count = planeCount >= 0 && planeCount <= planeTotal - first ? planeCount : planeTotal - first;
}

void CBasicPixmap::GetPixelBufferOfArea(CPixelLayout& layout, int32_t x, int32_t y, int32_t w, int32_t h,
                                        int32_t firstPlane, int32_t planeCount) const
{
    int32_t first = 0, count = 0;
    ClampPlaneRange(static_cast<int32_t>(planes), firstPlane, planeCount, first, count);
    uint8_t* base = GetBaseAddress();
    if (count < 1 || base == nullptr) {
        layout.Reset();
        return;
    }
    // Pixels may start inside a byte: at 1 bit and x = 13 the pointers move 1 byte and zero holds
    // the remaining 5 bits. Position x, y must lie in the buffer; GetPixelBufferOfRect clips
    // before it calls.
    const int64_t bitPosition = int64_t{bitsPerPixel} * x;
    layout.zero = static_cast<uint32_t>(bitPosition & 7);
    layout.left = static_cast<int32_t>(int64_t{left} + x);
    layout.top = static_cast<int32_t>(int64_t{top} + y);
    layout.width = w < 1 ? width - x : w;
    layout.height = h < 1 ? height - y : h;
    layout.SetRowBytes(static_cast<int32_t>(rowBytes));
    layout.SetPixelBits(static_cast<int32_t>(bitsPerPixel));
    layout.SetPlanes(first, count);
    // Entry 0 of the table is plane first, not plane 0. With 8 bits, 12 row bytes, height 5, x =
    // 3, y = 2 and first = 1, it points 24 + 3 + 60 = 87 bytes past the base.
    const int64_t planeBytes = int64_t{rowBytes} * (height < 0 ? 0 : height);
    for (int32_t i = 0; i < count; ++i)
        layout.planes[i] = base + int64_t{rowBytes} * y + bitPosition / 8 + (first + i) * planeBytes;
}

void CBasicPixmap::GetPixelBufferOfRect(CPixelLayout& layout, const Rect& rect, int32_t firstPlane,
                                        int32_t planeCount) const
{
    Rect bounds;
    GetBounds(bounds);
    const Rect r{std::max(rect.left, bounds.left), std::max(rect.top, bounds.top), std::min(rect.right, bounds.right),
                 std::min(rect.bottom, bounds.bottom)};
    // An empty overlap must stop here, because GetPixelBufferOfArea takes a width or height below
    // 1 as running to the end.
    if (r.left >= r.right || r.top >= r.bottom) {
        layout.Reset();
        return;
    }
    // Turns pixmap coordinates into buffer ones: with the pixmap's left at 10, a clipped left of
    // 12 becomes x = 2.
    GetPixelBufferOfArea(layout, static_cast<int32_t>(int64_t{r.left} - left),
                         static_cast<int32_t>(int64_t{r.top} - top), static_cast<int32_t>(int64_t{r.right} - r.left),
                         static_cast<int32_t>(int64_t{r.bottom} - r.top), firstPlane, planeCount);
}

// ---- memory pixmap ---------------------------------------------------------

CMemoryPixmap::CMemoryPixmap(uint32_t bitsPerSample, int32_t width, int32_t height, uint32_t planes,
                             uint32_t rowAlignment, uint32_t granularity)
    : CBasicPixmap(bitsPerSample, width, height, planes, rowAlignment), granularity_(granularity)
{
    // The base constructor has set the row bytes by now. During construction this call reaches
    // this class's ReserveBytes, not a derived override.
    ReserveBytes(GetPixelBytes());
}

CMemoryPixmap::CMemoryPixmap(const CPixmapRect& rect, uint32_t bitsPerSample, uint32_t planes, uint32_t rowAlignment,
                             uint32_t granularity)
    : CMemoryPixmap(bitsPerSample, rect.right - rect.left, rect.bottom - rect.top, planes, rowAlignment, granularity)
{
    left = rect.left;
    top = rect.top;
}

CMemoryPixmap::~CMemoryPixmap() = default;

void CMemoryPixmap::MakeEmpty()
{
    CBasicPixmap::MakeEmpty();
    // With a granularity, shrinking to nothing keeps the block, so it is released explicitly;
    // without one, SetSize has already cut it to 0.
    if (granularity_ != 0 && (width < 1 || height < 1))
        FreePixels();
}

void CMemoryPixmap::SetSize(int32_t newWidth, int32_t newHeight)
{
    // Compared first, since the base call overwrites width and height.
    bool changed = newWidth != width || newHeight != height;
    CBasicPixmap::SetSize(newWidth, newHeight);
    if (changed)
        ReserveBytes(GetPixelBytes());
}

void CMemoryPixmap::ReserveBytes(uint64_t bytes)
{
    if (bytes > kMaxPixelBytes)
        throw CSystemError(kErrorOutOfMemory);
    // A granularity of 4096 turns 5000 bytes into 8192, and later requests up to 8192 return at
    // once. With 0 the block takes the exact size, smaller ones included.
    if (granularity_ != 0) {
        if (pixels_.GetSize() >= bytes)
            return;
        bytes = (bytes + granularity_ - 1) / granularity_ * granularity_;
    }
    pixels_.SetSize(static_cast<uint32_t>(bytes), false);
}

void CMemoryPixmap::FreePixels()
{
    // Width and height stay as they are, and SetSize to that same size reserves nothing;
    // ReserveBytes brings the memory back.
    pixels_.SetSize(0, false);
}

}  // namespace Tarvik
