// Planar pixmaps: the geometry of the graphics layer's pixmap base, the layout
// record through which pixels are addressed, and a pixmap whose pixels live in a
// memory block (planes one after another).
#pragma once

#include <cstdint>

#include "framework/core/CBlock.h"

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

class CBasicPixmap {
public:
    CBasicPixmap(uint32_t bitsPerSample, int32_t width, int32_t height, uint32_t planes, uint32_t rowAlignment);
    CBasicPixmap(const CBasicPixmap&) = default;
    virtual ~CBasicPixmap();

    virtual void MakeEmpty();
    // Recomputes the row bytes.
    virtual void SetSize(int32_t width, int32_t height);
    virtual uint8_t* GetBaseAddress() const = 0;
    virtual void GetPixelBuffer(CPixelLayout& layout) const;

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
    uint8_t* GetBaseAddress() const override { return m_pixels.GetData(); }
    // With a granularity: grows only, rounded up to it; resizes without keeping pixels.
    virtual void ReserveBytes(uint64_t bytes);
    virtual void FreePixels();

    const CMemoryBlock& GetPixels() const { return m_pixels; }
    uint32_t GetGranularity() const { return m_granularity; }

private:
    CMemoryBlock m_pixels;
    uint32_t m_granularity;
};

}  // namespace Tarvik
