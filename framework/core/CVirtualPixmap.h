// A pixmap whose planes are cut into tiles of the virtual heap, each tile its own
// buffer of tile width x tile height samples. A tile is made on first lock.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/core/CMemoryPixmap.h"

namespace Tarvik {

class CVirtualTile;

class CVirtualPixmap : public CPixmap {
public:
    // Samples of 8, 16, 32 or 64 bits; tiles of at most 8 MB each and at most
    // kMaxTiles of them, else CSystemError.
    static constexpr uint64_t kMaxTiles = uint64_t{1} << 20;

    CVirtualPixmap(uint32_t bitsPerSample, int32_t width, int32_t height, uint32_t planes, int32_t tileWidth,
                   int32_t tileHeight);
    CVirtualPixmap(const CVirtualPixmap&) = delete;
    CVirtualPixmap& operator=(const CVirtualPixmap&) = delete;
    ~CVirtualPixmap() override;

    void GetOrigin(Point& out) const override { out = {left_, top_}; }
    void SetOrigin(const Point& point) override { SetOriginXY(point.x, point.y); }
    void SetOriginXY(int32_t x, int32_t y) override
    {
        left_ = x;
        top_ = y;
    }
    void GetBounds(Rect& out) const override;
    void GetSize(Point& out) const override { out = {width_, height_}; }
    int32_t GetWidth() const override { return width_; }
    int32_t GetHeight() const override { return height_; }
    int32_t GetPlaneCount() const override { return planes_; }
    int32_t GetDepth() const override { return depth_; }
    int32_t GetBytesPerPixel() const override { return depth_ / 8; }
    int64_t GetRowBits() const override { return GetRowBytes() * 8; }
    // Of one tile.
    int64_t GetRowBytes() const override { return int64_t{tileWidth_} * (depth_ / 8); }
    int64_t GetPlaneBits() const override { return 0; }
    int64_t GetPlaneBytes() const override { return 0; }
    int32_t GetTileWidth() const override { return tileWidth_; }
    int32_t GetTileHeight() const override { return tileHeight_; }
    int32_t GetTileLeft(int32_t x) const override;
    int32_t GetTileTop(int32_t y) const override;
    int32_t GetTileColumn(int32_t x) const override;
    int32_t GetTileRow(int32_t y) const override;
    int32_t GetOffsetInTileX(int32_t x) const override;
    int32_t GetOffsetInTileY(int32_t y) const override;
    // Within the tile that holds the pixel.
    int64_t GetBitOffset(int32_t x, int32_t y) const override { return GetByteOffset(x, y) * 8; }
    int64_t GetByteOffset(int32_t x, int32_t y) const override;
    // Drops every tile when the size changes.
    void SetSize(int32_t width, int32_t height) override;

    int32_t GetTileColumns() const { return columns_; }
    int32_t GetTileRows() const { return rows_; }
    // The tile block, null while not made (or out of range).
    CVirtualTile* GetTile(int32_t column, int32_t row, int32_t plane) const;

    void TouchTile(int32_t column, int32_t row, int32_t plane);
    void MarkTileModified(int32_t column, int32_t row, int32_t plane);
    // Makes the tile when missing; its errors pass on.
    uint8_t* LockTile(int32_t column, int32_t row, int32_t plane, void*& handle, bool touch);
    void UnlockTile(int32_t column, int32_t row, int32_t plane, void*& handle, bool modified, bool touch);

private:
    size_t IndexOf(int32_t column, int32_t row, int32_t plane) const
    {
        return static_cast<size_t>(column) * columnStride_ + static_cast<size_t>(row) * rowStride_ +
               static_cast<size_t>(plane) * planeStride_;
    }
    void ReleaseAllTiles();

    int32_t left_ = 0, top_ = 0;
    int32_t depth_;
    int32_t width_ = 0, height_ = 0;
    int32_t planes_;
    int32_t tileWidth_, tileHeight_;
    int32_t columns_ = 0, rows_ = 0;
    size_t columnStride_ = 1, rowStride_ = 0, planeStride_ = 0;
    uint32_t sizeClass_ = 0;
    std::vector<CVirtualTile*> tiles_;
};

}  // namespace Tarvik
