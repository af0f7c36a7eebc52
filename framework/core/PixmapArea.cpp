/*
 * Walks a rectangle of a pixmap tile by tile, gives kernels direct pointers to the pixels, and
 * builds copy, fill and invert on that walk. CPixmapArea clips the rectangle, keeps the selected
 * planes of one tile position locked at a time, and GetWindow describes the current piece in its
 * layout. CPixmapAreaGroup moves several areas together and cuts their windows to a common size
 * even where the tilings differ. Layout pointers hold only until the area moves or releases its
 * tiles, so a kernel must finish its writes and call MarkModified before it returns.
 */
#include "framework/core/PixmapArea.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>

#include "framework/core/CVirtualPixmap.h"

namespace Tarvik {

using platform::ui::Rect;

// ---- one area --------------------------------------------------------------

CPixmapArea::CPixmapArea(CPixmap& pixmap, int32_t firstPlane, int32_t planeCount)
    : pixmap_(&pixmap), basic_(dynamic_cast<CBasicPixmap*>(&pixmap)), virtual_(dynamic_cast<CVirtualPixmap*>(&pixmap))
{
    // The lists are sized after clamping, so index i means the selected plane firstPlane_ + i
    // throughout. The geometry below is copied once; a later change to the pixmap's layout would
    // not be noticed.
    ClampPlaneRange(pixmap.GetPlaneCount(), firstPlane, planeCount, firstPlane_, planeCount_);
    handles_.assign(static_cast<size_t>(planeCount_), nullptr);
    pointers_.assign(static_cast<size_t>(planeCount_), nullptr);
    planeBytes_ = pixmap.GetPlaneBytes();
    rowStride_ = pixmap.GetRowBytes();
    depth_ = pixmap.GetDepth();
    tileW_ = pixmap.GetTileWidth();
    tileH_ = pixmap.GetTileHeight();
}

CPixmapArea::CPixmapArea(CPixmap& pixmap, const Rect& rect, int32_t firstPlane, int32_t planeCount)
    : CPixmapArea(pixmap, firstPlane, planeCount)
{
    SetArea(rect);
}

CPixmapArea::~CPixmapArea()
{
    ReleaseTiles();
}

void CPixmapArea::ClearPiece()
{
    pieceX_ = pieceY_ = pieceW_ = pieceH_ = pieceOffX_ = pieceOffY_ = 0;
}

void CPixmapArea::Clear()
{
    // Must come first: unlocking names the tile by firstColumn_, firstRow_, column_ and row_,
    // which the lines below reset.
    ReleaseTiles();
    x_ = y_ = w_ = h_ = 0;
    ClearPiece();
    firstColumn_ = firstRow_ = columns_ = rows_ = 0;
    // Column -1 of row 0 is the position before the first tile, so the next Advance lands on tile
    // 0, 0.
    column_ = -1;
    row_ = 0;
    offX_ = offY_ = firstWidth_ = lastWidth_ = firstHeight_ = lastHeight_ = 0;
}

void CPixmapArea::SetAreaXYWH(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Summed in 64 bits and clamped, so a huge width reaches the far edge instead of wrapping. A
    // negative width puts right before x, which SetArea treats as empty.
    const int64_t right = int64_t{x} + w, bottom = int64_t{y} + h;
    SetArea(Rect{x, y, static_cast<int32_t>(std::clamp<int64_t>(right, INT32_MIN, INT32_MAX)),
                 static_cast<int32_t>(std::clamp<int64_t>(bottom, INT32_MIN, INT32_MAX))});
}

namespace {

// Along one axis, the extents of the first and last tiles that an area covers (one
// tile: the first alone).
std::pair<int32_t, int32_t> EdgeExtents(int32_t count, int32_t extent, int32_t offset, int32_t tile)
{
    // A single tile holds the whole extent, so tile and offset play no part.
    if (count == 1)
        return {extent, 0};
    // An extent of 100 at offset 10 in tiles of 32 covers 4 tiles: the first gives 32 - 10 = 22,
    // two whole ones give 64, and the last gets 100 - 64 - 22 = 14.
    const int32_t first = tile - offset;
    return {first, static_cast<int32_t>(extent - int64_t{count - 2} * tile - first)};
}

// Along one axis, the tile at an index of the area's count: where it starts, its offset
// into its tile and its extent. The first and last tiles are cut to the area.
std::tuple<int32_t, int32_t, int32_t> TileSpan(int32_t index, int32_t count, int32_t start, int32_t firstOffset,
                                               int32_t first, int32_t last, int32_t tile)
{
    if (index == 0)
        return {start, firstOffset, first};
    // With start 10 and a first extent of 22, index 2 in tiles of 32 begins at 10 + 22 + 32 = 64,
    // a tile boundary, hence the offset of 0.
    const int64_t before = int64_t{first} + int64_t{index - 1} * tile;
    return {static_cast<int32_t>(start + before), 0, index == count - 1 ? last : tile};
}

}  // namespace

void CPixmapArea::SetArea(const Rect& rect)
{
    // Clearing before the tests leaves an empty area when the rectangle is rejected or lies
    // outside the pixmap.
    Clear();
    const Rect b = pixmap_->Bounds();
    const int32_t l = std::max(rect.left, b.left), t = std::max(rect.top, b.top);
    const int32_t r = std::min(rect.right, b.right), bt = std::min(rect.bottom, b.bottom);
    // Without addressable pixels (no buffer, an unknown kind of pixmap, no planes, or
    // a tile size that cannot hold a pixel) there is nothing to walk.
    const bool addressable = planeCount_ > 0 && tileW_ > 0 && tileH_ > 0 &&
                             ((basic_ != nullptr && basic_->GetBaseAddress() != nullptr) || virtual_ != nullptr);
    if (!addressable || l >= r || t >= bt)
        return;
    x_ = l;
    y_ = t;
    w_ = static_cast<int32_t>(int64_t{r} - l);
    h_ = static_cast<int32_t>(int64_t{bt} - t);
    firstColumn_ = pixmap_->GetTileColumn(x_);
    firstRow_ = pixmap_->GetTileRow(y_);
    // Asks for the tile of the last covered pixel, since r is exclusive. With tiles of 32 starting
    // at 0, r = 64 looks up pixel 63, so no tile beyond the edge is counted.
    columns_ = pixmap_->GetTileColumn(r - 1) + 1 - firstColumn_;
    rows_ = pixmap_->GetTileRow(bt - 1) + 1 - firstRow_;
    offX_ = pixmap_->GetOffsetInTileX(x_);
    offY_ = pixmap_->GetOffsetInTileY(y_);
    std::tie(firstWidth_, lastWidth_) = EdgeExtents(columns_, w_, offX_, tileW_);
    std::tie(firstHeight_, lastHeight_) = EdgeExtents(rows_, h_, offY_, tileH_);
}

// Compares how the areas are cut, not where they lie, so areas at different positions can still
// advance together piece by piece.
bool CPixmapArea::SameTiling(const CPixmapArea& other) const
{
    if (columns_ != other.columns_ || rows_ != other.rows_ || firstWidth_ != other.firstWidth_ ||
        lastWidth_ != other.lastWidth_ || firstHeight_ != other.firstHeight_ || lastHeight_ != other.lastHeight_)
        return false;
    // Whole tiles lie between the edges only from three tiles on. With one or two, the edge
    // extents already fix the cuts.
    if (columns_ >= 3 && tileW_ != other.tileW_)
        return false;
    return rows_ < 3 || tileH_ == other.tileH_;
}

void CPixmapArea::GetArea(Rect& out) const
{
    out = {x_, y_, static_cast<int32_t>(int64_t{x_} + w_), static_cast<int32_t>(int64_t{y_} + h_)};
}

// Rewinds the walk but keeps the rectangle, unlike Clear.
void CPixmapArea::MoveBeforeFirst()
{
    ReleaseTiles();
    column_ = -1;
    row_ = 0;
    ClearPiece();
}

bool CPixmapArea::MoveToTile(int32_t column, int32_t row, bool touch)
{
    // Allows one step outside on either side, so -1 and columns_ stand for before and after the
    // tiles. Such positions hold no lock and answer false.
    column = std::clamp(column, -1, columns_);
    row = std::clamp(row, -1, rows_);
    const bool valid = column >= 0 && column < columns_ && row >= 0 && row < rows_;
    // Already on this tile with its locks held, so there is no unlock and relock; a virtual pixmap
    // only has its tiles touched when asked.
    if (column == column_ && row == row_ && locked_) {
        if (valid && touch && virtual_ != nullptr)
            for (int32_t i = 0; i < planeCount_; ++i)
                virtual_->TouchTile(firstColumn_ + column, firstRow_ + row, firstPlane_ + i);
        return valid;
    }
    // Released before column_ and row_ change, because the unlock uses them to name the old tile.
    ReleaseTiles();
    column_ = column;
    row_ = row;
    if (!valid) {
        ClearPiece();
        return false;
    }
    std::tie(pieceX_, pieceOffX_, pieceW_) = TileSpan(column, columns_, x_, offX_, firstWidth_, lastWidth_, tileW_);
    std::tie(pieceY_, pieceOffY_, pieceH_) = TileSpan(row, rows_, y_, offY_, firstHeight_, lastHeight_, tileH_);
    try {
        return Lock(touch);
    } catch (...) {
        // Unlocks the planes locked before the failure and leaves an empty area, so nothing stays
        // half locked.
        Clear();
        throw;
    }
}

bool CPixmapArea::Lock(bool touch)
{
    if (virtual_ != nullptr) {
        for (int32_t i = 0; i < planeCount_; ++i) {
            pointers_[i] =
                virtual_->LockTile(firstColumn_ + column_, firstRow_ + row_, firstPlane_ + i, handles_[i], touch);
            // Set inside the loop so that a throw on a later plane still lets ReleaseTiles unlock
            // the earlier ones.
            locked_ = true;
        }
    } else {
        uint8_t* base = basic_->GetBaseAddress();
        // Planes follow one another planeBytes_ apart. The row and column offsets are added later
        // by GetWindow.
        for (int32_t i = 0; i < planeCount_; ++i)
            pointers_[i] = base + (firstPlane_ + i) * planeBytes_;
    }
    locked_ = true;
    return true;
}

// Goes along a row, then down. In an area of 3 columns and 2 rows, (2, 0) leads to (0, 1), and (2,
// 1) leads to (3, 1), which answers false. Further calls stay there.
bool CPixmapArea::Advance(bool touch)
{
    int32_t column = column_ + 1, row = row_;
    if (column >= columns_) {
        column = 0;
        ++row;
    }
    if (row >= rows_) {
        column = columns_;
        row = rows_ - 1;
    }
    return MoveToTile(column, row, touch);
}

// Coordinates are relative to the current piece, and a width or height below 1 means the rest of
// the piece. Nothing is clipped here, so the caller must keep the window inside the piece, with
// its tile locked.
void CPixmapArea::GetWindow(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Counted in bits so that depths below 8 work. At depth 1 with piece offset 10 and x = 3, bit
    // 13 lies in byte 1 and layout.zero is 5.
    const int64_t bitPosition = (int64_t{pieceOffX_} + x) * depth_;
    const int64_t byteOffset = (int64_t{pieceOffY_} + y) * rowStride_ + bitPosition / 8;
    layout.zero = static_cast<uint32_t>(bitPosition & 7);
    layout.left = pieceX_ + x;
    layout.top = pieceY_ + y;
    layout.width = w < 1 ? pieceW_ - x : w;
    layout.height = h < 1 ? pieceH_ - y : h;
    layout.SetRowBytes(static_cast<int32_t>(rowStride_));
    layout.SetPixelBits(depth_);
    layout.SetPlanes(firstPlane_, planeCount_);
    for (int32_t i = 0; i < planeCount_; ++i)
        layout.planes[i] = pointers_[i] != nullptr ? pointers_[i] + byteOffset : nullptr;
}

// Does nothing when no tile is held, so repeated calls are harmless. It nulls pointers_ but not
// layout.planes, which must not be used afterwards until GetWindow fills it again.
void CPixmapArea::ReleaseTiles()
{
    if (!locked_)
        return;
    locked_ = false;
    for (int32_t i = 0; i < planeCount_; ++i) {
        if (virtual_ != nullptr && handles_[i] != nullptr)
            virtual_->UnlockTile(firstColumn_ + column_, firstRow_ + row_, firstPlane_ + i, handles_[i], false, false);
        pointers_[i] = nullptr;
    }
}

// Works on the tile held now, so it has to be called before the area moves on. Without a virtual
// pixmap or a lock it does nothing.
void CPixmapArea::MarkModified()
{
    if (virtual_ == nullptr || !locked_)
        return;
    for (int32_t i = 0; i < planeCount_; ++i)
        virtual_->MarkTileModified(firstColumn_ + column_, firstRow_ + row_, firstPlane_ + i);
}

// ---- groups ----------------------------------------------------------------

CPixmapAreaGroup::~CPixmapAreaGroup()
{
    // Ownership lies with copies_ and every_; the other lists hold the same pointers. Deleting an
    // area unlocks its tiles, so the pixmaps must outlive the group.
    for (CPixmapArea* area : copies_)
        delete area;
    for (CPixmapArea* area : every_)
        delete area;
}

// Sorts an area by how it can be walked: within one tile, cut like the lockstep areas, or cut in a
// second way. A refused area is deleted and the group stays as it was.
bool CPixmapAreaGroup::AddArea(CPixmap& pixmap, const Rect& rect, int32_t firstPlane, int32_t planeCount)
{
    auto* area = new CPixmapArea(pixmap, rect, firstPlane, planeCount);
    auto drop = [&] {
        delete area;
        return false;
    };
    if (!area->HasTiles())
        return drop();
    if (every_.empty()) {
        every_.push_back(area);
        inOrder_.push_back(area);
        (area->IsMultiTile() ? lockstep_ : oneTile_).push_back(area);
        return true;
    }
    const CPixmapArea& first = *every_.front();
    // Sizes are compared after clipping, so an area that lost a strip at its pixmap's edge no
    // longer matches an unclipped one.
    if (area->AreaWidth() != first.AreaWidth() || area->AreaHeight() != first.AreaHeight())
        return drop();
    // A one-tile area fits any tiling, because GetWindow can pick any part of its single piece.
    if (!area->IsMultiTile()) {
        every_.push_back(area);
        oneTile_.push_back(area);
        inOrder_.push_back(area);
        return true;
    }
    if (lockstep_.empty() || area->SameTiling(*lockstep_.front())) {
        every_.push_back(area);
        lockstep_.push_back(area);
        inOrder_.push_back(area);
        return true;
    }
    // One tiling besides the lockstep one is supported; a third is refused.
    if (!secondary_.empty() && !area->SameTiling(*secondary_.front()))
        return drop();
    every_.push_back(area);
    secondary_.push_back(area);
    // The copy starts without a rectangle. WalkAreas gives it the part of the secondary area that
    // matches each lockstep piece, while the area itself only keeps the full position.
    auto* copy = new CPixmapArea(area->GetPixmap(), area->GetFirstPlane(), area->GetSelectedPlanes());
    copies_.push_back(copy);
    // The copy takes the area's place in the order, because it is the one whose layout is filled
    // during the walk.
    inOrder_.push_back(copy);
    return true;
}

void CPixmapAreaGroup::ReleaseAll()
{
    for (CPixmapArea* area : every_)
        area->ReleaseTiles();
    for (CPixmapArea* area : copies_)
        area->ReleaseTiles();
}

void CPixmapAreaGroup::Walk(Kernel kernel, void* argument)
{
    try {
        WalkAreas(kernel, argument);
    } catch (...) {
        // Tiles are released on this path as well, so an exception from a lock or a kernel leaves
        // none held by the group.
        ReleaseAll();
        throw;
    }
    ReleaseAll();
}

namespace {

bool AdvanceEach(const std::vector<CPixmapArea*>& areas)
{
    // Advance stands before all in the test, so an area that has ended does not keep the others
    // from moving. An empty list answers true, so loops over such a list need a guard beforehand.
    bool all = true;
    for (CPixmapArea* area : areas)
        all = area->Advance(true) && all;
    return all;
}

}  // namespace

void CPixmapAreaGroup::WalkAreas(Kernel kernel, void* argument)
{
    for (CPixmapArea* area : every_)
        area->MoveBeforeFirst();
    // An empty rectangle drops tiles and positions left by an earlier walk.
    for (CPixmapArea* area : copies_)
        area->SetAreaXYWH(0, 0, 0, 0);
    if (every_.empty())
        return;
    // These areas advance once and keep their tile for the whole walk; only their windows move.
    if (!AdvanceEach(oneTile_))
        return;
    // Also keeps the loop below from running without end on an empty lockstep list.
    if (lockstep_.empty() && secondary_.empty()) {
        for (CPixmapArea* area : oneTile_)
            area->GetWindow(0, 0, 0, 0);
        kernel(*this, argument);
        return;
    }
    // Secondary areas exist only beside lockstep ones.
    while (AdvanceEach(lockstep_)) {
        const CPixmapArea& lead = *lockstep_.front();
        // The offset is taken from the area's own corner, so it applies to each area of the group
        // wherever it lies. An area starting at 10 with its piece at 32 gives dx = 22.
        const int32_t dx = lead.PieceX() - lead.AreaX(), dy = lead.PieceY() - lead.AreaY();
        const int32_t w = lead.PieceWidth(), h = lead.PieceHeight();
        if (secondary_.empty()) {
            for (CPixmapArea* area : oneTile_)
                area->GetWindow(dx, dy, w, h);
            for (CPixmapArea* area : lockstep_)
                area->GetWindow(0, 0, 0, 0);
            // A kernel ends the walk early by answering false.
            if (!kernel(*this, argument))
                return;
            continue;
        }
        // copies_[i] and secondary_[i] are added together, so the index pairs them.
        for (size_t i = 0; i < copies_.size(); ++i)
            copies_[i]->SetAreaXYWH(secondary_[i]->AreaX() + dx, secondary_[i]->AreaY() + dy, w, h);
        // Cuts the lockstep piece again by the second tiling. If the piece has dx = 22 and width
        // 32 and the secondary area starts at 0 in tiles of 48, the copy yields 26 pixels up to
        // the boundary, then 6 with sx = 26.
        while (AdvanceEach(copies_)) {
            const CPixmapArea& copy = *copies_.front();
            const int32_t sx = copy.PieceX() - copy.AreaX(), sy = copy.PieceY() - copy.AreaY();
            const int32_t sw = copy.PieceWidth(), sh = copy.PieceHeight();
            // One-tile areas need both offsets, from the area to the lockstep piece and from there
            // to the sub-piece; lockstep areas already stand on the piece and need only the
            // second.
            for (CPixmapArea* area : oneTile_)
                area->GetWindow(dx + sx, dy + sy, sw, sh);
            for (CPixmapArea* area : lockstep_)
                area->GetWindow(sx, sy, sw, sh);
            for (CPixmapArea* area : copies_)
                area->GetWindow(0, 0, 0, 0);
            if (!kernel(*this, argument))
                return;
        }
    }
}

// ---- transfers -------------------------------------------------------------

namespace {

// Width, height and plane count come from the destination, so the source layout must be at least
// as large. Planes pair up by selection index, not by plane number.
void CopyRows(const CPixelLayout& to, const CPixelLayout& from)
{
    const size_t bytes = static_cast<size_t>(to.width) * static_cast<size_t>(to.pixelBytes);
    for (int32_t p = 0; p < to.planeCount; ++p)
        for (int32_t y = 0; y < to.height; ++y)
            std::memmove(to.planes[p] + int64_t{y} * to.rowBytes, from.planes[p] + int64_t{y} * from.rowBytes, bytes);
}

bool CopyKernel(CPixmapAreaGroup& group, void*)
{
    // Relies on CopyPixmapArea adding the destination first and the source second.
    CPixmapArea& to = group.Area(0);
    const CPixelLayout& from = group.Area(1).layout;
    CopyRows(to.layout, from);
    to.MarkModified();
    return true;
}

// Rows need not be aligned to the sample size (row alignment 1 is allowed), so samples
// move through memcpy, which compiles to plain loads and stores.
template <typename T>
bool FillKernel(CPixmapAreaGroup& group, void* argument)
{
    CPixmapArea& area = group.Area(0);
    const CPixelLayout& l = area.layout;
    // The values are packed without gaps, one sample of type T for each selected plane.
    const auto* values = static_cast<const uint8_t*>(argument);
    for (int32_t p = 0; p < l.planeCount; ++p) {
        T value;
        std::memcpy(&value, values + size_t(p) * sizeof(T), sizeof(T));
        for (int32_t y = 0; y < l.height; ++y) {
            uint8_t* row = l.planes[p] + int64_t{y} * l.rowBytes;
            for (int32_t x = 0; x < l.width; ++x)
                std::memcpy(row + size_t(x) * sizeof(T), &value, sizeof(T));
        }
    }
    area.MarkModified();
    return true;
}

template <typename T>
bool InvertKernel(CPixmapAreaGroup& group, void*)
{
    CPixmapArea& area = group.Area(0);
    const CPixelLayout& l = area.layout;
    for (int32_t p = 0; p < l.planeCount; ++p) {
        for (int32_t y = 0; y < l.height; ++y) {
            uint8_t* row = l.planes[p] + int64_t{y} * l.rowBytes;
            for (int32_t x = 0; x < l.width; ++x) {
                T v;
                std::memcpy(&v, row + size_t(x) * sizeof(T), sizeof(T));
                // The complement of a small type is computed as int, so the cast cuts it back:
                // 0x0F becomes 0xF0 for 8 bits.
                v = static_cast<T>(~v);
                std::memcpy(row + size_t(x) * sizeof(T), &v, sizeof(T));
            }
        }
    }
    area.MarkModified();
    return true;
}

bool IsWalkedDepth(int32_t depth)
{
    // Limits copying. Filling also accepts depth 64, while inverting has cases for these three
    // depths.
    return depth == 8 || depth == 16 || depth == 32;
}

}  // namespace

void CopyPixmapArea(CPixmap& destination, CPixmap& source, const Rect& destinationRect, const Rect& sourceRect,
                    int32_t destinationFirstPlane, int32_t destinationPlaneCount, int32_t sourceFirstPlane,
                    int32_t sourcePlaneCount)
{
    // Samples of another size would be read past the source's rows.
    if (!IsWalkedDepth(destination.GetDepth()) || source.GetDepth() != destination.GetDepth())
        return;
    CPixmapAreaGroup group;
    // Both rectangles are clipped on their own, so if they end up different in size, nothing is
    // copied.
    if (!group.AddArea(destination, destinationRect, destinationFirstPlane, destinationPlaneCount) ||
        !group.AddArea(source, sourceRect, sourceFirstPlane, sourcePlaneCount))
        return;
    // CopyRows indexes the source by the destination's plane count, so fewer source planes would
    // run past its list. Extra source planes are ignored.
    if (group.Area(1).GetSelectedPlanes() < group.Area(0).GetSelectedPlanes())
        return;
    group.Walk(&CopyKernel, nullptr);
}

void FillPixmapPlanes(CPixmap& pixmap, const Rect& rect, const void* values, int32_t firstPlane, int32_t planeCount)
{
    CPixmapAreaGroup group;
    if (values == nullptr || !group.AddArea(pixmap, rect, firstPlane, planeCount))
        return;
    // Value i belongs to selected plane i.
    void* argument = const_cast<void*>(values);
    // The sample type follows the depth, and values must hold samples of that size. Another depth
    // leaves the pixmap unchanged.
    switch (pixmap.GetDepth()) {
        case 8: group.Walk(&FillKernel<uint8_t>, argument); break;
        case 16: group.Walk(&FillKernel<uint16_t>, argument); break;
        case 32: group.Walk(&FillKernel<uint32_t>, argument); break;
        case 64: group.Walk(&FillKernel<uint64_t>, argument); break;
        default: break;
    }
}

void InvertPixmapArea(CPixmap& pixmap, const Rect& rect, int32_t firstPlane, int32_t planeCount)
{
    CPixmapAreaGroup group;
    if (!group.AddArea(pixmap, rect, firstPlane, planeCount))
        return;
    // Other depths, 64 included, are left unchanged.
    switch (pixmap.GetDepth()) {
        case 8: group.Walk(&InvertKernel<uint8_t>, nullptr); break;
        case 16: group.Walk(&InvertKernel<uint16_t>, nullptr); break;
        case 32: group.Walk(&InvertKernel<uint32_t>, nullptr); break;
        default: break;
    }
}

namespace {

// One value per plane of the pixmap, so that any selection finds its values from 0.
template <typename T>
void FillAllPlanesWith(CPixmap& pixmap, const Rect& rect, T value, int32_t firstPlane, int32_t planeCount)
{
    // The value's type must match the depth exactly: FillPixmapArea8 on a 16-bit pixmap changes
    // nothing.
    if (pixmap.GetDepth() != static_cast<int32_t>(sizeof(T) * 8))
        return;
    // The pixmap's plane count bounds any selection, so the kernel cannot read past the end
    // whatever planeCount was passed.
    std::vector<T> values(static_cast<size_t>(std::max(pixmap.GetPlaneCount(), 1)), value);
    FillPixmapPlanes(pixmap, rect, values.data(), firstPlane, planeCount);
}

}  // namespace

void FillPixmapArea8(CPixmap& pixmap, const Rect& rect, uint8_t value, int32_t firstPlane, int32_t planeCount)
{
    FillAllPlanesWith<uint8_t>(pixmap, rect, value, firstPlane, planeCount);
}

void FillPixmapArea16(CPixmap& pixmap, const Rect& rect, uint16_t value, int32_t firstPlane, int32_t planeCount)
{
    FillAllPlanesWith<uint16_t>(pixmap, rect, value, firstPlane, planeCount);
}

void FillPixmapArea32(CPixmap& pixmap, const Rect& rect, uint32_t value, int32_t firstPlane, int32_t planeCount)
{
    FillAllPlanesWith<uint32_t>(pixmap, rect, value, firstPlane, planeCount);
}

void FillPixmapArea64(CPixmap& pixmap, const Rect& rect, uint32_t low, uint32_t high, int32_t firstPlane,
                      int32_t planeCount)
{
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. Low 1 and high 2
    // give 0x0000000200000001.
    FillAllPlanesWith<uint64_t>(pixmap, rect, (uint64_t{high} << 32) | low, firstPlane, planeCount);
}

}  // namespace Tarvik
