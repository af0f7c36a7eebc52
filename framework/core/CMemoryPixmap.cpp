#include "framework/core/CMemoryPixmap.h"

#include <algorithm>
#include <cstring>

#include "framework/core/CException.h"
#include "framework/core/Memory.h"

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
    if (planes != nullptr)
        FreeObject(planes, Capacity(planeCount) * sizeof(uint8_t*));
    planes = nullptr;
    CPixelGeometry::operator=(CPixelGeometry());
}

// ---- basic pixmap ----------------------------------------------------------

uint64_t CBasicPixmap::ComputeRowBytes(uint32_t bitsPerPixel, int32_t width, uint32_t alignment)
{
    if (width <= 0)
        return 0;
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

void CBasicPixmap::MakeEmpty()
{
    SetSize(0, 0);
}

void CBasicPixmap::SetSize(int32_t newWidth, int32_t newHeight)
{
    uint64_t bytes = ComputeRowBytes(bitsPerPixel, newWidth, rowAlignment);
    if (bytes > UINT32_MAX)
        throw CSystemError(kErrorOutOfMemory);
    width = newWidth;
    height = newHeight;
    rowBytes = static_cast<uint32_t>(bytes);
}

void CBasicPixmap::GetPixelBuffer(CPixelLayout& layout) const
{
    layout.zero = 0;
    layout.left = left;
    layout.top = top;
    layout.width = width;
    layout.height = height;
    layout.SetRowBytes(static_cast<int32_t>(rowBytes));
    layout.SetPixelBits(static_cast<int32_t>(bitsPerPixel));
    layout.SetPlanes(0, static_cast<int32_t>(planes));
    uint8_t* base = GetBaseAddress();
    for (uint32_t i = 0; i < planes && base != nullptr; ++i)
        layout.planes[i] = base + uint64_t{i} * static_cast<uint64_t>(height) * rowBytes;
}

// ---- memory pixmap ---------------------------------------------------------

CMemoryPixmap::CMemoryPixmap(uint32_t bitsPerSample, int32_t width, int32_t height, uint32_t planes,
                             uint32_t rowAlignment, uint32_t granularity)
    : CBasicPixmap(bitsPerSample, width, height, planes, rowAlignment), m_granularity(granularity)
{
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
    if (m_granularity != 0 && (width < 1 || height < 1))
        FreePixels();
}

void CMemoryPixmap::SetSize(int32_t newWidth, int32_t newHeight)
{
    bool changed = newWidth != width || newHeight != height;
    CBasicPixmap::SetSize(newWidth, newHeight);
    if (changed)
        ReserveBytes(GetPixelBytes());
}

void CMemoryPixmap::ReserveBytes(uint64_t bytes)
{
    if (bytes > kMaxPixelBytes)
        throw CSystemError(kErrorOutOfMemory);
    if (m_granularity != 0) {
        if (m_pixels.GetSize() >= bytes)
            return;
        bytes = (bytes + m_granularity - 1) / m_granularity * m_granularity;
    }
    m_pixels.SetSize(static_cast<uint32_t>(bytes), false);
}

void CMemoryPixmap::FreePixels()
{
    m_pixels.SetSize(0, false);
}

}  // namespace Tarvik
