// Planar pixmaps: the geometry of the graphics layer's pixmap base, the layout
// record through which pixels are addressed, and a pixmap whose pixels live in a
// memory block (planes one after another).
#pragma once

#include <cstdint>

#include "framework/core/CBlock.h"
#include "platform/ui/Geometry.h"

namespace Tarvik {

struct CPixmapRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The plain values of a pixel layout.
struct CPixelGeometry {
    uint32_t zero = 0;
    int32_t left = 0, top = 0, width = 0, height = 0;
    int32_t firstPlane = 0, planeCount = 0;
    int32_t rowBits = 0, rowBytes = 0;
    int32_t pixelBits = 0, pixelBytes = 0;
};

// The record through which pixels are addressed: the geometry and a table of plane pointers
// that each copy owns.
class CPixelLayout : public CPixelGeometry {
public:
    CPixelLayout() = default;
    CPixelLayout(const CPixelLayout& other);
    CPixelLayout& operator=(const CPixelLayout& other);
    ~CPixelLayout();

    void SetRowBytes(int32_t bytes)
    {
        rowBytes = bytes;
        rowBits = bytes * 8;
    }
    void SetPixelBits(int32_t bits)
    {
        pixelBits = bits;
        pixelBytes = bits / 8;
    }
    // A negative count counts as 0; every entry is cleared.
    void SetPlanes(int32_t first, int32_t count);
    void Reset();
    uint8_t* Plane(int32_t i) const { return i >= 0 && i < planeCount ? planes[i] : nullptr; }

    uint8_t** planes = nullptr;  // object heap, capacity in units of four entries

private:
    static uint32_t Capacity(int32_t count) { return count <= 0 ? 0 : (static_cast<uint32_t>(count) + 3) / 4 * 4; }
};

// The interface of every pixel store: origin, size, planes of samples and the tiles
// that hold them. Pixels are planar; a sample's offset is the same in every plane.
class CPixmap {
public:
    using Point = platform::ui::Point;
    using Rect = platform::ui::Rect;

    CPixmap() = default;
    CPixmap(const CPixmap&) = default;
    CPixmap& operator=(const CPixmap&) = default;
    virtual ~CPixmap();

    virtual Point Origin() const;
    virtual void GetOrigin(Point& out) const = 0;
    virtual void SetOrigin(const Point& point) = 0;
    virtual void SetOriginXY(int32_t x, int32_t y) = 0;
    virtual Rect Bounds() const;
    virtual void GetBounds(Rect& out) const = 0;
    virtual void SetBounds(const Rect& rect);
    virtual Point Size() const;
    virtual void GetSize(Point& out) const = 0;
    virtual void SetSizePoint(const Point& point);
    virtual void MakeEmpty();
    // Clears every sample of 8, 16, 32 and 64 bits; other depths are left alone.
    virtual void ZeroPixels();
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual int32_t GetPlaneCount() const = 0;
    virtual int32_t GetDepth() const = 0;
    virtual int32_t GetBytesPerPixel() const = 0;
    virtual int64_t GetRowBits() const = 0;
    virtual int64_t GetRowBytes() const = 0;
    virtual int64_t GetPlaneBits() const = 0;
    virtual int64_t GetPlaneBytes() const = 0;
    virtual int32_t GetTileWidth() const = 0;
    virtual int32_t GetTileHeight() const = 0;
    virtual int32_t GetTileLeft(int32_t x) const = 0;
    virtual int32_t GetTileTop(int32_t y) const = 0;
    virtual int32_t GetTileColumn(int32_t x) const = 0;
    virtual int32_t GetTileRow(int32_t y) const = 0;
    virtual int32_t GetOffsetInTileX(int32_t x) const = 0;
    virtual int32_t GetOffsetInTileY(int32_t y) const = 0;
    // x and y count from the buffer's first pixel.
    virtual int64_t GetBitOffset(int32_t x, int32_t y) const = 0;
    virtual int64_t GetByteOffset(int32_t x, int32_t y) const = 0;
    virtual void SetSize(int32_t width, int32_t height) = 0;
};

// One contiguous buffer: plane i follows plane i - 1, row bytes x height apart. The
// whole pixmap is one tile. It owns no memory itself.
class CBasicPixmap : public CPixmap {
public:
    CBasicPixmap(uint32_t bitsPerSample, int32_t width, int32_t height, uint32_t planes, uint32_t rowAlignment);
    CBasicPixmap(const CBasicPixmap&) = default;
    ~CBasicPixmap() override;

    void GetOrigin(Point& out) const override { out = {left, top}; }
    void SetOrigin(const Point& point) override { SetOriginXY(point.x, point.y); }
    void SetOriginXY(int32_t x, int32_t y) override
    {
        left = x;
        top = y;
    }
    void GetBounds(Rect& out) const override;
    void GetSize(Point& out) const override { out = {width, height}; }
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    int32_t GetPlaneCount() const override { return static_cast<int32_t>(planes); }
    int32_t GetDepth() const override { return static_cast<int32_t>(bitsPerPixel); }
    int32_t GetBytesPerPixel() const override { return static_cast<int32_t>(bitsPerPixel / 8); }
    int64_t GetRowBits() const override { return int64_t{rowBytes} * 8; }
    int64_t GetRowBytes() const override { return rowBytes; }
    int64_t GetPlaneBits() const override { return GetPlaneBytes() * 8; }
    int64_t GetPlaneBytes() const override { return planes >= 2 ? int64_t{rowBytes} * (height < 0 ? 0 : height) : 0; }
    int32_t GetTileWidth() const override { return width; }
    int32_t GetTileHeight() const override { return height; }
    int32_t GetTileLeft(int32_t) const override { return left; }
    int32_t GetTileTop(int32_t) const override { return top; }
    int32_t GetTileColumn(int32_t) const override { return 0; }
    int32_t GetTileRow(int32_t) const override { return 0; }
    int32_t GetOffsetInTileX(int32_t x) const override { return static_cast<int32_t>(int64_t{x} - left); }
    int32_t GetOffsetInTileY(int32_t y) const override { return static_cast<int32_t>(int64_t{y} - top); }
    int64_t GetBitOffset(int32_t x, int32_t y) const override
    {
        return int64_t{bitsPerPixel} * x + int64_t{rowBytes} * 8 * y;
    }
    int64_t GetByteOffset(int32_t x, int32_t y) const override
    {
        return int64_t{bitsPerPixel / 8} * x + int64_t{rowBytes} * y;
    }
    // Recomputes the row bytes; nothing when the size is unchanged.
    void SetSize(int32_t width, int32_t height) override;

    int64_t GetPixelCount() const { return int64_t{width} * height; }
    virtual uint8_t* GetBaseAddress() const = 0;
    // Answers the plane count.
    virtual int32_t GetPixelBuffer(CPixelLayout& layout) const;
    // x and y count from the buffer's first pixel; a width or height below 1 runs to
    // the end. Plane ranges out of reach are clamped to the planes there are.
    virtual void GetPixelBufferOfArea(CPixelLayout& layout, int32_t x, int32_t y, int32_t w, int32_t h,
                                      int32_t firstPlane, int32_t planeCount) const;
    virtual void GetPixelBufferOfRect(CPixelLayout& layout, const Rect& rect, int32_t firstPlane,
                                      int32_t planeCount) const;

    // Row bytes rounded up to the alignment, in 64 bits (0 for an empty pixmap).
    static uint64_t ComputeRowBytes(uint32_t bitsPerPixel, int32_t width, uint32_t alignment);
    uint64_t GetPixelBytes() const
    {
        return uint64_t{rowBytes} * planes * static_cast<uint64_t>(height < 0 ? 0 : height);
    }

    int32_t left = 0, top = 0;
    uint32_t bitsPerPixel;
    int32_t width, height;
    uint32_t planes;
    uint32_t rowAlignment;
    uint32_t rowBytes = 0;
};

// The first plane and plane count that a request selects of count planes: the
// first clamped into range, a count that does not fit meaning all from there on.
void ClampPlaneRange(int32_t planes, int32_t firstPlane, int32_t planeCount, int32_t& first, int32_t& count);

class CMemoryPixmap : public CBasicPixmap {
public:
    // Pixmaps larger than this (rows x planes x height) are refused.
    static constexpr uint64_t kMaxPixelBytes = uint64_t{1} << 30;

    CMemoryPixmap(uint32_t bitsPerSample, int32_t width, int32_t height, uint32_t planes, uint32_t rowAlignment,
                  uint32_t granularity);
    CMemoryPixmap(const CPixmapRect& rect, uint32_t bitsPerSample, uint32_t planes, uint32_t rowAlignment,
                  uint32_t granularity);
    CMemoryPixmap(const CMemoryPixmap&) = default;
    ~CMemoryPixmap() override;

    void MakeEmpty() override;
    void SetSize(int32_t width, int32_t height) override;
    uint8_t* GetBaseAddress() const override { return pixels_.GetData(); }
    // With a granularity: grows only, rounded up to it; resizes without keeping pixels.
    virtual void ReserveBytes(uint64_t bytes);
    virtual void FreePixels();

    const CMemoryBlock& GetPixels() const { return pixels_; }
    uint32_t GetGranularity() const { return granularity_; }

private:
    CMemoryBlock pixels_;
    uint32_t granularity_;
};

}  // namespace Tarvik
