// The area walker: areas of pixmaps cut into the pieces that lie in one tile of
// each, made addressable (tiles locked) and handed to a kernel one set at a time.
// Basic and virtual pixmaps are walked; an area of any other pixmap has no tiles.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/core/CMemoryPixmap.h"
#include "platform/ui/Geometry.h"

namespace Tarvik {

class CVirtualPixmap;

class CPixmapArea {
public:
    using Rect = platform::ui::Rect;

    CPixmapArea(CPixmap& pixmap, int32_t firstPlane, int32_t planeCount);
    CPixmapArea(CPixmap& pixmap, const Rect& rect, int32_t firstPlane, int32_t planeCount);
    CPixmapArea(const CPixmapArea&) = delete;
    CPixmapArea& operator=(const CPixmapArea&) = delete;
    ~CPixmapArea();

    // Both release the tiles first and clip to the pixmap's bounds.
    void SetArea(const Rect& rect);
    void SetAreaXYWH(int32_t x, int32_t y, int32_t w, int32_t h);
    bool HasTiles() const { return columns_ > 0 && rows_ > 0; }
    bool IsMultiTile() const { return columns_ > 1 || rows_ > 1; }
    bool SameTiling(const CPixmapArea& other) const;
    void GetArea(Rect& out) const;
    // Errors while locking reset the area and pass on.
    bool MoveToTile(int32_t column, int32_t row, bool touch);
    bool Advance(bool touch);
    // A window of the current piece into the layout; w or h below 1 run to the piece's end.
    void GetWindow(int32_t x, int32_t y, int32_t w, int32_t h);
    void ReleaseTiles();
    // For kernels that wrote: the current tiles become modified.
    void MarkModified();
    void MoveBeforeFirst();

    CPixmap& GetPixmap() const { return *pixmap_; }
    int32_t GetFirstPlane() const { return firstPlane_; }
    int32_t GetSelectedPlanes() const { return planeCount_; }
    int32_t PieceX() const { return pieceX_; }
    int32_t PieceY() const { return pieceY_; }
    int32_t PieceWidth() const { return pieceW_; }
    int32_t PieceHeight() const { return pieceH_; }
    int32_t AreaX() const { return x_; }
    int32_t AreaY() const { return y_; }
    int32_t AreaWidth() const { return w_; }
    int32_t AreaHeight() const { return h_; }

    CPixelLayout layout;

private:
    void Clear();
    void ClearPiece();
    bool Lock(bool touch);

    CPixmap* pixmap_;
    CBasicPixmap* basic_;
    CVirtualPixmap* virtual_;
    int32_t firstPlane_ = 0, planeCount_ = 0;
    std::vector<void*> handles_;
    std::vector<uint8_t*> pointers_;
    int64_t planeBytes_ = 0;
    int64_t rowStride_ = 0;
    int32_t depth_ = 0;
    int32_t x_ = 0, y_ = 0, w_ = 0, h_ = 0;
    int32_t pieceX_ = 0, pieceY_ = 0, pieceW_ = 0, pieceH_ = 0, pieceOffX_ = 0, pieceOffY_ = 0;
    int32_t tileW_ = 0, tileH_ = 0;
    int32_t firstColumn_ = 0, firstRow_ = 0;
    int32_t columns_ = 0, rows_ = 0;
    int32_t column_ = -1, row_ = 0;
    int32_t offX_ = 0, offY_ = 0;
    int32_t firstWidth_ = 0, lastWidth_ = 0, firstHeight_ = 0, lastHeight_ = 0;
    bool locked_ = false;
};

class CPixmapAreaGroup {
public:
    using Kernel = bool (*)(CPixmapAreaGroup& group, void* argument);

    CPixmapAreaGroup() = default;
    CPixmapAreaGroup(const CPixmapAreaGroup&) = delete;
    CPixmapAreaGroup& operator=(const CPixmapAreaGroup&) = delete;
    ~CPixmapAreaGroup();

    // Answers whether the area was kept.
    bool AddArea(CPixmap& pixmap, const platform::ui::Rect& rect, int32_t firstPlane, int32_t planeCount);
    // Nothing stays locked afterwards, also when a kernel or a lock throws.
    void Walk(Kernel kernel, void* argument);

    // What kernels see, in the order the areas were added.
    size_t Count() const { return inOrder_.size(); }
    CPixmapArea& Area(size_t i) const { return *inOrder_[i]; }

private:
    void ReleaseAll();
    void WalkAreas(Kernel kernel, void* argument);

    std::vector<CPixmapArea*> every_;
    std::vector<CPixmapArea*> inOrder_;
    std::vector<CPixmapArea*> oneTile_;
    std::vector<CPixmapArea*> lockstep_;
    std::vector<CPixmapArea*> secondary_;
    std::vector<CPixmapArea*> copies_;
};

// Copies samples plane by plane for 8-, 16- and 32-bit pixmaps of one depth. The
// source must select at least as many planes as the destination and both areas must
// be kept at the same size, else nothing is written.
void CopyPixmapArea(CPixmap& destination, CPixmap& source, const platform::ui::Rect& destinationRect,
                    const platform::ui::Rect& sourceRect, int32_t destinationFirstPlane, int32_t destinationPlaneCount,
                    int32_t sourceFirstPlane, int32_t sourcePlaneCount);
// values[i] (a sample of the pixmap's depth) goes to selected plane i.
void FillPixmapPlanes(CPixmap& pixmap, const platform::ui::Rect& rect, const void* values, int32_t firstPlane,
                      int32_t planeCount);
void InvertPixmapArea(CPixmap& pixmap, const platform::ui::Rect& rect, int32_t firstPlane, int32_t planeCount);

void FillPixmapArea8(CPixmap& pixmap, const platform::ui::Rect& rect, uint8_t value, int32_t firstPlane,
                     int32_t planeCount);
void FillPixmapArea16(CPixmap& pixmap, const platform::ui::Rect& rect, uint16_t value, int32_t firstPlane,
                      int32_t planeCount);
void FillPixmapArea32(CPixmap& pixmap, const platform::ui::Rect& rect, uint32_t value, int32_t firstPlane,
                      int32_t planeCount);
void FillPixmapArea64(CPixmap& pixmap, const platform::ui::Rect& rect, uint32_t low, uint32_t high, int32_t firstPlane,
                      int32_t planeCount);

}  // namespace Tarvik
