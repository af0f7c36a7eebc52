/*
 * Maps the pixels of a multi-plane pixmap onto a grid of virtual heap tiles. SetSize lays out an
 * empty table, and LockTile acquires a tile the first time it is asked for, so untouched areas
 * take no tiles. Callers turn coordinates into a column, row and offset, lock that tile, and pair
 * the call with UnlockTile; until then the heap cannot page it out.
 */
#include "framework/core/CVirtualPixmap.h"

#include <cstring>
#include <mutex>

#include "framework/core/CException.h"
#include "framework/core/CService.h"
#include "framework/core/CVirtualHeap.h"

namespace Tarvik {

namespace {

// C++ division truncates toward zero, which would put pixels just left of the origin into column
// 0. Here -1 / 256 gives 0 with a remainder, the signs differ, and the result becomes -1.
int32_t FloorDivide(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return static_cast<int32_t>(q);
}

CVirtualHeap& VirtualHeapForTiles()
{
    if (CVirtualHeap* heap = CVirtualHeap::GetIfExists())
        return *heap;
    return *CServiceT<CVirtualHeap>::Get(true);
}

}  // namespace

CVirtualPixmap::CVirtualPixmap(uint32_t bitsPerSample, int32_t width, int32_t height, uint32_t planes,
                               int32_t tileWidth, int32_t tileHeight)
    : depth_(static_cast<int32_t>(bitsPerSample)), planes_(static_cast<int32_t>(planes)), tileWidth_(tileWidth),
      tileHeight_(tileHeight)
{
    const bool depthOk = bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 32 || bitsPerSample == 64;
    if (!depthOk || planes < 1 || planes > 64 || tileWidth < 1 || tileHeight < 1)
        throw CSystemError(kErrorInvalidParameter);
    const uint64_t tileBytes = uint64_t(tileWidth) * (bitsPerSample / 8) * uint64_t(tileHeight);
    // Picks the smallest class that holds a whole tile: 100 x 100 samples of 16 bits need 20000
    // bytes, so class 7 (32768) is used. Tiles above 8 MB are refused.
    while (sizeClass_ < kTileClassCount && TileClassBytes(sizeClass_) < tileBytes)
        ++sizeClass_;
    if (sizeClass_ >= kTileClassCount)
        throw CSystemError(kErrorInvalidParameter);
    SetSize(width, height);
}

CVirtualPixmap::~CVirtualPixmap()
{
    ReleaseAllTiles();
}

void CVirtualPixmap::ReleaseAllTiles()
{
    CVirtualHeap* heap = CVirtualHeap::GetIfExists();
    for (CVirtualTile*& tile : tiles_) {
        if (tile != nullptr && heap != nullptr)
            heap->ReleaseTile(tile);
        tile = nullptr;
    }
}

void CVirtualPixmap::SetSize(int32_t width, int32_t height)
{
    if (width == width_ && height == height_)
        return;
    const int32_t w = width < 0 ? 0 : width, h = height < 0 ? 0 : height;
    // Rounds up so that a partial tile at the edge counts: 1000 pixels in tiles of 256 make 4
    // columns.
    const uint64_t columns = (uint64_t(w) + tileWidth_ - 1) / tileWidth_;
    const uint64_t rows = (uint64_t(h) + tileHeight_ - 1) / tileHeight_;
    // Checked before anything is released, so a refused size leaves the old tiles and dimensions
    // in place.
    if (columns * rows * uint64_t(planes_) > kMaxTiles)
        throw CSystemError(kErrorOutOfMemory);
    // A new size drops all pixels; nothing is copied into the new grid.
    ReleaseAllTiles();
    width_ = w;
    height_ = h;
    columns_ = static_cast<int32_t>(columns);
    rows_ = static_cast<int32_t>(rows);
    columnStride_ = 1;
    // Tiles run by column, then row, then plane: with 4 columns and 3 rows, the next row is 4
    // entries on and the next plane 12.
    rowStride_ = columns;
    planeStride_ = columns * rows;
    tiles_.assign(columns * rows * planes_, nullptr);
}

void CVirtualPixmap::GetBounds(Rect& out) const
{
    out = {left_, top_, static_cast<int32_t>(int64_t{left_} + width_), static_cast<int32_t>(int64_t{top_} + height_)};
}

int32_t CVirtualPixmap::GetTileColumn(int32_t x) const
{
    return FloorDivide(int64_t{x} - left_, tileWidth_);
}

int32_t CVirtualPixmap::GetTileRow(int32_t y) const
{
    return FloorDivide(int64_t{y} - top_, tileHeight_);
}

int32_t CVirtualPixmap::GetTileLeft(int32_t x) const
{
    // With left_ 0 and tiles 256 wide, x = -1 is in column -1, whose left edge is -256.
    return static_cast<int32_t>(left_ + int64_t{GetTileColumn(x)} * tileWidth_);
}

int32_t CVirtualPixmap::GetTileTop(int32_t y) const
{
    return static_cast<int32_t>(top_ + int64_t{GetTileRow(y)} * tileHeight_);
}

int32_t CVirtualPixmap::GetOffsetInTileX(int32_t x) const
{
    // Flooring keeps this between 0 and tileWidth_ - 1 even left of the origin: x = -1 in that
    // tile gives 255.
    return static_cast<int32_t>(int64_t{x} - GetTileLeft(x));
}

int32_t CVirtualPixmap::GetOffsetInTileY(int32_t y) const
{
    return static_cast<int32_t>(int64_t{y} - GetTileTop(y));
}

int64_t CVirtualPixmap::GetByteOffset(int32_t x, int32_t y) const
{
    return int64_t{GetOffsetInTileX(x)} * (depth_ / 8) + int64_t{GetOffsetInTileY(y)} * GetRowBytes();
}

// Answers null both outside the grid and for a tile that was never locked.
CVirtualTile* CVirtualPixmap::GetTile(int32_t column, int32_t row, int32_t plane) const
{
    if (column < 0 || column >= columns_ || row < 0 || row >= rows_ || plane < 0 || plane >= planes_)
        return nullptr;
    return tiles_[IndexOf(column, row, plane)];
}

void CVirtualPixmap::TouchTile(int32_t column, int32_t row, int32_t plane)
{
    if (CVirtualTile* tile = GetTile(column, row, plane); tile != nullptr && tile->buffer != nullptr)
        tile->Touch();
}

void CVirtualPixmap::MarkTileModified(int32_t column, int32_t row, int32_t plane)
{
    // Has no effect on a tile that is not in memory, since MarkDirty ignores tiles without a
    // buffer.
    if (CVirtualTile* tile = GetTile(column, row, plane))
        tile->MarkDirty();
}

uint8_t* CVirtualPixmap::LockTile(int32_t column, int32_t row, int32_t plane, void*& handle, bool touch)
{
    if (column < 0 || column >= columns_ || row < 0 || row >= rows_ || plane < 0 || plane >= planes_)
        throw CSystemError(kErrorInvalidParameter);
    // A reference into the table, so the tile acquired below is stored for later calls.
    CVirtualTile*& tile = tiles_[IndexOf(column, row, plane)];
    bool fresh = false;
    if (tile == nullptr) {
        // Equal classes give the tile a file slot as large as its buffer, so it is written back
        // when paged out.
        tile = VirtualHeapForTiles().AcquireTile(sizeClass_, sizeClass_, 1);
        fresh = true;
    }
    tile->Lock(handle, touch);
    // A new tile starts cleared rather than with another tile's leftovers.
    if (fresh)
        std::memset(handle, 0, TileClassBytes(sizeClass_));
    return static_cast<uint8_t*>(handle);
}

void CVirtualPixmap::UnlockTile(int32_t column, int32_t row, int32_t plane, void*& handle, bool modified, bool touch)
{
    if (handle == nullptr)
        return;
    CVirtualTile* tile = GetTile(column, row, plane);
    // The grid may have been resized since the lock, which drops its tiles; only the caller's
    // handle is left to clear.
    if (tile == nullptr) {
        handle = nullptr;
        return;
    }
    tile->Unlock(handle, modified, touch);
}

}  // namespace Tarvik
