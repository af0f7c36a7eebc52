/*
 * Lays out a run of cells as a grid or a single strip inside a scrolling sheet, then draws them,
 * finds them under the mouse and keeps their selection. Layout changes end in Relayout, which
 * stores columns_ and rows_; drawing, hit testing and scrolling derive cell positions from those
 * and from the sizes, so they are stale until it has run. A mouse point becomes a cell index plus
 * offsets in HitWithOffsets and goes to that cell's item, or to a shared default item whose
 * methods call back into the sheet. The selected state lives in the items, not in the sheet, so a
 * cell without an item cannot become selected. Selection changes meet in SetSelection, which
 * redraws the changed cells and sends one value message.
 */
#include "framework/containers/CCellSheet.h"

#include <algorithm>
#include <limits>

#include "framework/controls/CMenu.h"
#include "framework/core/CException.h"
#include "framework/process/Messages.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CColor.h"
#include "framework/graphics/CInk.h"
#include "framework/graphics/CRegion.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CCursor.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

// Layout arithmetic runs in 64 bits and lands in this range, so that huge counts or sizes
// from a layout text cannot wrap coordinates around.
constexpr int64_t kCoordinateLimit = 0x3fffffff;

// The limit is 1073741823, so the sum of two clamped values, at most 2147483646, still fits in 32
// bits.
int32_t Clamp32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, -kCoordinateLimit, kCoordinateLimit));
}

int32_t NonNegative(int32_t value)
{
    return value < 0 ? 0 : value;
}

Rect NonNegative(const Rect& r)
{
    return {NonNegative(r.left), NonNegative(r.top), NonNegative(r.right), NonNegative(r.bottom)};
}

Point NonNegative(const Point& p)
{
    return {NonNegative(p.x), NonNegative(p.y)};
}

CInk OpaqueInk(uint32_t rgb)
{
    // The top byte is forced to FF, so 0xff0000 is passed on as 0xFFFF0000.
    return CInk::CInkFromColor(CColor{0xFF000000u | rgb}, 0);
}

// Right and bottom are exclusive, and an inverted rectangle counts as empty. Intersection relies
// on the second point.
bool IsEmptyRect(const Rect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// Rectangles that do not meet give an inverted result, so test it with IsEmptyRect before use. For
// example, left..right of 0..10 and 20..30 give 20..10.
Rect Intersection(const Rect& a, const Rect& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// An index outside the array is ignored, so callers may pass cells that lie beyond the last item.
void SetEntry(CCellSheet::Selection& selection, int32_t index, uint8_t value)
{
    if (index >= 0 && static_cast<size_t>(index) < selection.size())
        selection[static_cast<size_t>(index)] = value;
}

// Entries past the end read as 0. An empty Selection therefore means that nothing is selected,
// which DeselectAllCells relies on.
uint8_t Entry(const CCellSheet::Selection& selection, int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < selection.size() ? selection[static_cast<size_t>(index)] : 0;
}

}  // namespace

// ---- the item's defaults: what the sheet does for a cell without an item ----

void CCellSheetItem::Draw(CCellSheet& sheet, int32_t index, const Rect& cell, const Rect& frame, CRegion& remaining,
                          CRegion& gap, CRegion& highlight)
{
    // An override that paints the cell itself has to subtract what it painted from remaining.
    // Otherwise CCellSheet::Draw paints the gap, the highlight or the background over it
    // afterwards.
    sheet.DrawCell(index, cell, frame, remaining, gap, highlight);
}

bool CCellSheetItem::HitPart(CCellSheet& sheet, int32_t index, int32_t x, int32_t y, int32_t* part)
{
    return sheet.HitCellPart(index, x, y, part);
}

CMenu* CCellSheetItem::GetContextMenu(CCellSheet& sheet, int32_t index, int32_t x, int32_t y, bool* selectFirst)
{
    return sheet.GetCellContextMenu(index, x, y, selectFirst);
}

void CCellSheetItem::SetCursor(CCellSheet& sheet, const CMouseLocation& location, int32_t index, int32_t x, int32_t y)
{
    sheet.SetCellCursor(location, index, x, y);
}

void CCellSheetItem::SetAltCursor(CCellSheet& sheet, const CMouseLocation& location, int32_t index, int32_t x,
                                  int32_t y)
{
    sheet.SetCellAltCursor(location, index, x, y);
}

void CCellSheetItem::MouseDown(CCellSheet& sheet, const CMouseEvent& event, int32_t index, int32_t x, int32_t y)
{
    sheet.ClickCell(event, index, x, y);
}

void CCellSheetItem::ContextClick(CCellSheet& sheet, const CMouseEvent& event, int32_t index, int32_t x, int32_t y)
{
    sheet.ContextClickCell(event, index, x, y);
}

bool CCellSheetItem::MultiClick(CCellSheet& sheet, const CMouseEvent& event, int32_t count, int32_t index, int32_t x,
                                int32_t y)
{
    return sheet.MultiClickCell(event, count, index, x, y);
}

// ---- construction ----

CCellSheet::CCellSheet(CView* parent, const CViewParams& params) : CSheet(parent, params)
{
    // The ten option bits are stored one place to the left, so option 0x1 is held as 0x2. Code
    // that touches cellState_ directly, as SetLayout does, must shift the option constants in the
    // same way.
    cellState_ = (ReadCellOptions(params, {}) & 0x3ff) << 1;
    // Negative sizes, gaps and counts become 0 here and in SetLayout, so the layout arithmetic and
    // the casts of count_ to size_t need no sign checks.
    margins_ = NonNegative(ReadFrameSize(params, Rect{0, 0, 0, 0}));
    cellSize_ = NonNegative(ReadCellSizePoint(params, Point{0, 0}));
    spacing_ = NonNegative(ReadCellSpacingPoint(params, Point{0, 0}));
    count_ = NonNegative(ReadCellCount(params, 0));
    // Comes last because the grid is computed from the options, margins, sizes and count set
    // above.
    Relayout(true, true, false);
}

CCellSheet::CCellSheet(CView* parent, const CViewParams& params, const Rect& frame, uint32_t options, uint32_t binding,
                       uint32_t id, uint32_t cellOptions, const Rect& margins, const Point& cellSize,
                       const Point& spacing, int32_t count)
    : CSheet(parent, params, frame, options, binding, 0, 0, id)
{
    cellState_ = (cellOptions & 0x3ff) << 1;
    margins_ = NonNegative(margins);
    cellSize_ = NonNegative(cellSize);
    spacing_ = NonNegative(spacing);
    count_ = NonNegative(count);
    Relayout(true, true, false);
}

CCellSheet::~CCellSheet()
{
    // Within a destructor this runs the sheet's own Release, not that of a derived class. If
    // Release has run before, items_ is already null and the item part does nothing.
    Release();
}

// Creates the array on first use. The sheet owns it and deletes it in ReleaseAllItems, so the
// returned reference must not be kept across Clear, Reload or Release.
CCellSheet::ItemArray& CCellSheet::MakeItems()
{
    if (items_ == nullptr)
        items_ = new ItemArray();
    return *items_;
}

// ---- the bases' operations ----

void CCellSheet::OnDispose()
{
    Reload(false);
}

void CCellSheet::ParentInteriorChanged(const Rect& delta)
{
    CSheet::ParentInteriorChanged(delta);
    // ComputeGrid reads the frame, so a new frame size can change the number of columns or rows
    // even though the cells themselves stay the same.
    Relayout(false, true, false);
}

void CCellSheet::Release()
{
    ReleaseAllItems();
    CSheet::Release();
}

void CCellSheet::GetScrollSteps(Point& line, Point& page) const
{
    line = {16, 16};
    if (IsLayoutValid()) {
        if (!HasOption(kCellSheet_OneDimension))
            line = {columns_, rows_};
        else if (HasOption(kCellSheet_FlowRight))
            line = {columns_, 16};
        else
            line = {16, rows_};
    }
    // A page is one line step shorter than the frame: a frame 200 wide with a line step of 16
    // pages by 184.
    page = {FrameWidth() - line.x, FrameHeight() - line.y};
}

void CCellSheet::GetScrollLimits(Point& out) const
{
    // A strip scrolls along its own direction. On the other axis the limit is replaced by the
    // current position, which leaves no distance to scroll there.
    GetScrollRange(out);
    if (!HasOption(kCellSheet_OneDimension))
        return;
    Point position;
    GetScrollPosition(position);
    if (HasOption(kCellSheet_FlowRight))
        out.y = position.y;
    else
        out.x = position.x;
}

// ---- messages: the item of the open context menu first, then the sheet's hooks ----

template <typename Message>
bool CCellSheet::OfferToContextItem(Message& msg, bool (CCellSheetItem::*handler)(Message&))
{
    // contextCell_ is -1 unless a cell's menu is being shown, and GetItem gives null for -1, so at
    // other times the message goes straight to the sheet's hook.
    CCellSheetItem* item = GetItem(contextCell_);
    return item != nullptr && (item->*handler)(msg);
}

bool CCellSheet::HandleMenu(CMenuMessage& msg)
{
    return OfferToContextItem(msg, &CCellSheetItem::OnMenuMessage) || OnMenuMessage(msg);
}

bool CCellSheet::HandleCommand(CCommandMessage& msg)
{
    return OfferToContextItem(msg, &CCellSheetItem::OnCommandMessage) || OnCommandMessage(msg);
}

bool CCellSheet::HandleValue(CValueMessage& msg)
{
    return OfferToContextItem(msg, &CCellSheetItem::OnValueMessage) || OnValueMessage(msg);
}

bool CCellSheet::HandleKey(CKeyboardMessage& msg)
{
    // A hidden, inactive or disabled sheet skips both the item and the hook, but the key still
    // reaches the base class.
    if (IsShown() && IsActive() && IsEnabled() &&
        (OfferToContextItem(msg, &CCellSheetItem::OnKeyMessage) || OnKeyMessage(msg)))
        return true;
    return CSheet::HandleKey(msg);
}

bool CCellSheet::OnKeyMessage(CKeyboardMessage& msg)
{
    // While editing is under way the keys are left to the base class, so arrows do not move the
    // selection.
    if (IsShown() && IsActive() && IsEnabled() && !IsEditing()) {
        const uint32_t bits = msg.modifiers.bits;
        // Shift is left out of this test because it has a meaning of its own for the arrows.
        const bool plain = (bits & (CModifierKeys::kCommand | CModifierKeys::kOption | CModifierKeys::kControl)) == 0;
        const bool shift = (bits & CModifierKeys::kShift) != 0;
        // The arrows move the selection, shift extending it.
        static constexpr struct {
            uint32_t key;
            void (CCellSheet::*move)(bool extend);
        } kArrows[] = {{141, &CCellSheet::SelectNext},
                       {140, &CCellSheet::SelectPrevious},
                       {143, &CCellSheet::SelectDown},
                       {142, &CCellSheet::SelectUp}};
        if (plain) {
            for (const auto& arrow : kArrows) {
                if (msg.IsKeyDown(arrow.key)) {
                    (this->*arrow.move)(shift);
                    return true;
                }
            }
            // These two jumps cannot extend a selection, so with shift held the key falls through
            // to the base class.
            if (!shift && msg.IsKeyDown(132)) {
                SelectFirst();
                return true;
            }
            if (!shift && msg.IsKeyDown(133)) {
                SelectLast();
                return true;
            }
        }
    }
    return CSheet::OnKeyMessage(msg);
}

// ---- items ----

CCellSheetItem* CCellSheet::GetItem(int32_t index) const
{
    // The item array may be shorter than count_ and may hold null entries, and both cases give
    // null. The index is checked against the array, not against count_.
    if (items_ == nullptr || index < 0 || static_cast<size_t>(index) >= items_->size())
        return nullptr;
    return (*items_)[static_cast<size_t>(index)];
}

CCellSheetItem& CCellSheet::ItemOrDefault(int32_t index) const
{
    // The item's defaults are what the sheet does for a cell without an item, so one
    // stateless stand-in serves every such cell.
    class DefaultItem final : public CCellSheetItem {
    public:
        bool IsSelected() const override { return false; }
        void SetSelected(bool /*selected*/) override {}
        Point* GetSize(Point& /*out*/) override { return nullptr; }
    };
    // One instance serves the cells of all sheets, which works because the sheet and the index
    // arrive as arguments and nothing is stored in the item.
    static DefaultItem s_default;
    CCellSheetItem* item = GetItem(index);
    return item != nullptr ? *item : s_default;
}

// Searches from the front, so the cost grows with the number of items. Gives -1 for null, for an
// unknown item and when there is no array.
int32_t CCellSheet::IndexOfItem(const CCellSheetItem* item) const
{
    if (item == nullptr || items_ == nullptr)
        return -1;
    const auto it = std::find(items_->begin(), items_->end(), item);
    if (it == items_->end())
        return -1;
    return static_cast<int32_t>(it - items_->begin());
}

void CCellSheet::ReleaseAllItems()
{
    ItemArray* items = items_;
    // The member is cleared before any item is released, so code called back from ReleaseItem or a
    // destructor finds no items, and a nested call returns at once.
    items_ = nullptr;
    if (items == nullptr)
        return;
    // ReleaseItem is called for the whole array before the first delete, so the other items still
    // exist while one is being released. It also receives the null entries.
    for (CCellSheetItem* item : *items)
        ReleaseItem(item);
    // Deletes from last to first; null entries are harmless to delete.
    for (auto it = items->rbegin(); it != items->rend(); ++it)
        delete *it;
    delete items;
}

void CCellSheet::UpdateItemSizes()
{
    if (items_ == nullptr)
        return;
    // Items at or beyond count_ are left alone, as they have no cell in the layout.
    const size_t n = std::min(items_->size(), static_cast<size_t>(count_));
    for (size_t i = 0; i < n; ++i)
        if (CCellSheetItem* item = (*items_)[i])
            item->UpdateSize();
}

// ---- geometry ----

bool CCellSheet::IsVariableStrip() const
{
    // Both options are needed. In a grid the variable-size option has no effect on the geometry,
    // and the cells share one size.
    return HasOption(kCellSheet_OneDimension) && HasOption(kCellSheet_SizeVariable);
}

// Gives the length of a cell along the strip. An item's own size wins, and a cell without an item
// has the nominal length. When GetSize returns null, whatever it wrote to size is used, or 0 if it
// wrote nothing.
int32_t CCellSheet::StripLength(int32_t index) const
{
    const bool row = HasOption(kCellSheet_FlowRight);
    if (CCellSheetItem* item = GetItem(index)) {
        Point size{0, 0};
        const Point* own = item->GetSize(size);
        if (own == nullptr)
            own = &size;
        return NonNegative(Clamp32(row ? own->x : own->y));
    }
    return row ? cellSize_.x : cellSize_.y;
}

// Gives the number of leading cells that may have items. Cells from here up to count_ have the
// nominal length, which lets the strip code handle them by arithmetic instead of a loop.
int32_t CCellSheet::ItemLimit() const
{
    return items_ == nullptr ? 0 : static_cast<int32_t>(std::min(items_->size(), static_cast<size_t>(count_)));
}

// Distance from the first cell to the given one, without the margin. With item lengths 10 and 30,
// spacing 2 and nominal length 20, cell 4 lies at (10+2) + (30+2) + 2*(20+2) = 88.
int64_t CCellSheet::StripOffset(int32_t index) const
{
    const bool row = HasOption(kCellSheet_FlowRight);
    const int64_t spacing = row ? spacing_.x : spacing_.y;
    const int64_t nominal = row ? cellSize_.x : cellSize_.y;
    const int32_t items = std::min(ItemLimit(), std::max(index, 0));
    int64_t offset = 0;
    for (int32_t i = 0; i < items; ++i)
        offset += StripLength(i) + spacing;
    if (index > items)
        offset += (int64_t{index} - items) * (nominal + spacing);
    return offset;
}

// Returns columns and rows in out but sets the valid flag directly in cellState_. The caller has
// to store the result in columns_ and rows_.
void CCellSheet::ComputeGrid(Point& out)
{
    Rect frame;
    GetFrameRect(frame);
    int64_t w = cellSize_.x;
    int64_t h = cellSize_.y;
    int64_t columns = 0;
    int64_t rows = 0;
    const int64_t frameWidth = int64_t{frame.right} - frame.left;
    const int64_t frameHeight = int64_t{frame.bottom} - frame.top;
    if (HasOption(kCellSheet_OneDimension)) {
        if (HasOption(kCellSheet_FlowRight)) {
            columns = count_;
            rows = 1;
            // A strip cell is stretched across the frame, so a nominal cross size of 0 still gives
            // a valid layout as long as the frame leaves room.
            h = std::max(h, frameHeight - margins_.top - margins_.bottom);
        } else {
            columns = 1;
            rows = count_;
            w = std::max(w, frameWidth - margins_.left - margins_.right);
        }
    } else if (HasOption(kCellSheet_FlowRight)) {
        if (h > 0) {
            // One spacing is added because the last row needs no gap after it. With a frame of
            // 100, margins of 5, cells of 20 and spacing 4, (90+4)/24 gives 3 rows; a fourth would
            // need 92 of the 90 available.
            rows = std::max<int64_t>(0, frameHeight - margins_.top - margins_.bottom + spacing_.y) / (h + spacing_.y);
            // A frame too small for one cell still gets one row, which also keeps the next
            // division from dividing by zero.
            rows = std::max<int64_t>(rows, 1);
            // Rounds up so that a partly filled column counts: 10 cells in 3 rows need (10+2)/3 =
            // 4 columns.
            columns = (count_ + rows - 1) / rows;
        }
    } else if (w > 0) {
        // The same fit as for rows above, taken across the width; here the sheet grows downwards
        // as cells are added.
        columns = std::max<int64_t>(0, frameWidth - margins_.left - margins_.right + spacing_.x) / (w + spacing_.x);
        columns = std::max<int64_t>(columns, 1);
        rows = (count_ + columns - 1) / columns;
    }
    out = {static_cast<int32_t>(columns), static_cast<int32_t>(rows)};
    // The nominal length along a strip is not stretched, so it must be at least 1 even when the
    // items bring their own lengths. Otherwise nothing is drawn or hit.
    const bool valid = count_ >= 1 && w >= 1 && h >= 1;
    cellState_ = valid ? (cellState_ | kLayoutValid) : (cellState_ & ~kLayoutValid);
}

// Gives the size as laid out, which may be larger than cellSize_. With the fill option it reads
// columns_ or rows_, so those must be up to date.
void CCellSheet::GetCellSize(Point& out) const
{
    Rect frame;
    GetFrameRect(frame);
    const int64_t frameWidth = int64_t{frame.right} - frame.left;
    const int64_t frameHeight = int64_t{frame.bottom} - frame.top;
    int64_t w = cellSize_.x;
    int64_t h = cellSize_.y;
    if (HasOption(kCellSheet_OneDimension)) {
        if (HasOption(kCellSheet_FlowRight))
            h = std::max(h, frameHeight - margins_.top - margins_.bottom);
        else
            w = std::max(w, frameWidth - margins_.left - margins_.right);
    } else if (HasOption(kCellSheet_FillEmpty)) {
        // The remainder of the division is left over, not shared out.
        if (HasOption(kCellSheet_FlowRight)) {
            if (rows_ > 0) {
                const int64_t extra =
                    frameHeight - rows_ * (spacing_.y + h) - margins_.top - margins_.bottom + spacing_.y;
                if (extra > 0)
                    h += extra / rows_;
            }
        } else if (columns_ > 0) {
            // Finds the width the columns leave unused. In a frame of 102 without margins, 3
            // columns of 30 with spacing 2 leave 102 - 96 + 2 = 8, so each column grows by 8/3 = 2
            // to 32 and 2 pixels remain.
            const int64_t extra =
                frameWidth - columns_ * (spacing_.x + w) - margins_.left - margins_.right + spacing_.x;
            if (extra > 0)
                w += extra / columns_;
        }
    }
    out = {Clamp32(w), Clamp32(h)};
}

// Margins larger than the interior leave an inverted rectangle. The callers cope with that: no
// point lies inside it, and IsEmptyRect takes it as empty.
void CCellSheet::GetCellArea(Rect& out) const
{
    GetSheetInterior(out);
    if (IsEmptyRect(out))
        return;
    out = {Clamp32(int64_t{out.left} + margins_.left), Clamp32(int64_t{out.top} + margins_.top),
           Clamp32(int64_t{out.right} - margins_.right), Clamp32(int64_t{out.bottom} - margins_.bottom)};
}

// The cell is given as column and row and is not checked against the grid. On a variable strip the
// position is a sum over the items before the cell, so calling this for cell after cell is costly;
// Draw steps along instead.
void CCellSheet::GetCellRect(Rect& out, const Point& cell) const
{
    Point size;
    GetCellSize(size);
    Rect interior;
    GetSheetInterior(interior);
    int64_t x = 0;
    int64_t y = 0;
    int64_t w = size.x;
    int64_t h = size.y;
    if (IsVariableStrip()) {
        // Each cell lies after the lengths of the cells before it.
        if (HasOption(kCellSheet_FlowRight)) {
            x = StripOffset(std::min(cell.x, count_));
            w = StripLength(cell.x);
        } else {
            y = StripOffset(std::min(cell.y, count_));
            h = StripLength(cell.y);
        }
    } else {
        // With width 20 and spacing 4, column 3 starts 72 pixels after the left margin.
        x = (int64_t{spacing_.x} + w) * cell.x;
        y = (int64_t{spacing_.y} + h) * cell.y;
    }
    const int64_t left = int64_t{interior.left} + margins_.left + x;
    const int64_t top = int64_t{interior.top} + margins_.top + y;
    out = {Clamp32(left), Clamp32(top), Clamp32(left + w), Clamp32(top + h)};
}

// The offsets are measured from the cell's own rectangle. HitTestCell also accepts points in the
// spacing around a cell, so x and y can be negative or larger than the cell.
bool CCellSheet::HitWithOffsets(const Point& point, int32_t& index, int32_t& x, int32_t& y) const
{
    if (!HitTestCell(point, &index))
        return false;
    Point cell;
    IndexToCell(cell, index);
    Rect rect;
    GetCellRect(rect, cell);
    x = point.x - rect.left;
    y = point.y - rect.top;
    return true;
}

// Grows the cell by the spacing on all four sides. Frames of neighbours therefore overlap in the
// gap between them, and Draw has to clip the gap region for that reason.
void CCellSheet::GetCellFrame(Rect& out, const Point& cell) const
{
    GetCellRect(out, cell);
    if (IsEmptyRect(out))
        return;
    out = {out.left - spacing_.x, out.top - spacing_.y, out.right + spacing_.x, out.bottom + spacing_.y};
}

Rect CCellSheet::CellFrameAt(int32_t index) const
{
    Point cell;
    IndexToCell(cell, index);
    Rect frame;
    GetCellFrame(frame, cell);
    return frame;
}

void CCellSheet::IndexToCell(Point& out, int32_t index) const
{
    // An invalid layout can have no columns, and the division below would then fail.
    if (columns_ < 1) {
        out = {0, 0};
        return;
    }
    out = {index % columns_, index / columns_};
}

void CCellSheet::GetContentSize(Rect& out) const
{
    out = {0, 0, 0, 0};
    if (!IsLayoutValid())
        return;
    Point size;
    GetCellSize(size);
    // The spacing is counted once per column and then taken off once, as none follows the last.
    // Three columns of 20 with spacing 4 and margins of 5 give 72 + 10 - 4 = 78.
    int64_t w = (int64_t{spacing_.x} + size.x) * columns_ + margins_.left + margins_.right - spacing_.x;
    int64_t h = (int64_t{spacing_.y} + size.y) * rows_ + margins_.top + margins_.bottom - spacing_.y;
    if (IsVariableStrip()) {
        const int32_t items = ItemLimit();
        // Starts with the cells beyond the items at their nominal length; the loop adds the items'
        // own lengths.
        int64_t sum = (int64_t{count_} - items) * (HasOption(kCellSheet_FlowRight) ? cellSize_.x : cellSize_.y);
        for (int32_t i = 0; i < items; ++i)
            sum += StripLength(i);
        if (HasOption(kCellSheet_FlowRight))
            w = int64_t{columns_ - 1} * spacing_.x + margins_.left + margins_.right + sum;
        else
            h = int64_t{rows_ - 1} * spacing_.y + margins_.top + margins_.bottom + sum;
    }
    out.right = NonNegative(Clamp32(w));
    out.bottom = NonNegative(Clamp32(h));
}

bool CCellSheet::HitTestCell(const Point& point, int32_t* index) const
{
    if (index != nullptr)
        *index = -1;
    if (!IsLayoutValid())
        return false;
    Rect interior;
    GetSheetInterior(interior);
    if (IsVariableStrip()) {
        Rect area;
        GetCellArea(area);
        if (point.x < area.left || point.x >= area.right || point.y < area.top || point.y >= area.bottom)
            return false;
        const bool row = HasOption(kCellSheet_FlowRight);
        const int64_t p = row ? int64_t{point.x} - interior.left : int64_t{point.y} - interior.top;
        const int64_t spacing = row ? spacing_.x : spacing_.y;
        int64_t pos = row ? margins_.left : margins_.top;
        // A cell's zone runs on over the gap after it and the first spacing pixels of the next.
        const int32_t items = ItemLimit();
        int32_t i = 0;
        for (; p >= pos && i < items; ++i) {
            // With lengths 10 and 30, spacing 2 and no margin, cell 0 holds points 0 to 13 and the
            // next cell starts at 12. Points 12 and 13 lie in both zones and go to cell 0, because
            // the search stops at the first match.
            const int64_t end = pos + StripLength(i) + 2 * spacing;
            if (p < end) {
                if (index != nullptr)
                    *index = i;
                return true;
            }
            pos = end - spacing;
        }
        // The nominal cells after the items: the first whose zone reaches past p.
        const int64_t pitch = (row ? cellSize_.x : cellSize_.y) + spacing;
        // Stops when the point lies before the current position, or when the nominal cells have no
        // extent and the divisions below would fail.
        if (i < items || p < pos || pitch < 1)
            return false;
        const int64_t zone = pitch + spacing;
        const int64_t d = p - pos;
        // With pitch 22 and spacing 2 the zone is 24: distances 0 to 23 give the first nominal
        // cell, 24 to 45 the second, and 46 starts the third.
        const int64_t k = d < zone ? 0 : (d - zone) / pitch + 1;
        if (k >= int64_t{count_} - items)
            return false;
        if (index != nullptr)
            *index = static_cast<int32_t>(items + k);
        return true;
    }
    Point size;
    GetCellSize(size);
    const auto axis = [](int64_t v, int64_t margin, int64_t spacing, int64_t length, int32_t cells, int32_t& out) {
        const int64_t pitch = length + spacing;
        // Accepts points up to one spacing before the first cell and up to one spacing after the
        // last.
        if (cells < 1 || pitch < 1 || v < margin - spacing || v >= pitch * cells + margin)
            return false;
        // Half the spacing is added so that a gap is split between its neighbours. With length 20
        // and spacing 4, point 21 gives 23/24 = 0 and point 22 gives 24/24 = 1. The clamp keeps
        // the outer edges on the end cells.
        out = static_cast<int32_t>(std::clamp<int64_t>((v - margin + spacing / 2) / pitch, 0, cells - 1));
        return true;
    };
    Point cell;
    if (!axis(int64_t{point.x} - interior.left, margins_.left, spacing_.x, size.x, columns_, cell.x) ||
        !axis(int64_t{point.y} - interior.top, margins_.top, spacing_.y, size.y, rows_, cell.y))
        return false;
    const int32_t found = CellToIndex(cell);
    if (index != nullptr)
        *index = found;
    // The last row may have slots beyond count_. For those the index is filled in although the
    // result is false, so callers must go by the result.
    return found >= 0 && found < count_;
}

// Gives the span of columns and rows whose frames, spacing included, may touch the rectangle. In a
// grid it can include slots beyond count_, so users must check each index, as Draw does.
bool CCellSheet::GetCellsInRect(const Rect& rect, CCellRange& out) const
{
    out = {};
    if (IsEmptyRect(rect) || !IsLayoutValid())
        return false;
    Rect interior;
    GetSheetInterior(interior);
    if (IsVariableStrip()) {
        Rect area;
        GetCellArea(area);
        // The whole rectangle may lie in the margins, where a strip has no cells.
        if (IsEmptyRect(Intersection(rect, area)))
            return false;
        const bool row = HasOption(kCellSheet_FlowRight);
        const int64_t origin = row ? interior.left : interior.top;
        const int64_t lead = (row ? rect.left : rect.top) - origin;
        const int64_t trail = (row ? rect.right : rect.bottom) - origin;
        const int64_t spacing = row ? spacing_.x : spacing_.y;
        int64_t pos = row ? margins_.left : margins_.top;
        int32_t first = -1;
        int32_t last = -1;
        const int32_t items = ItemLimit();
        int32_t i = 0;
        for (; pos < trail && i < items; ++i) {
            // Uses the same zones as HitTestCell, but goes on after the first match to find the
            // last cell that starts before the trailing edge.
            const int64_t end = pos + StripLength(i) + 2 * spacing;
            if (end > lead) {
                if (first < 0)
                    first = i;
                last = i;
            }
            pos = end - spacing;
        }
        // The nominal cells after the items, by arithmetic.
        const int64_t pitch = (row ? cellSize_.x : cellSize_.y) + spacing;
        const int64_t rest = int64_t{count_} - items;
        if (i == items && pos < trail && rest > 0 && pitch >= 1) {
            const int64_t zone = pitch + spacing;
            const int64_t d = lead - pos;
            const int64_t from = d < zone ? 0 : (d - zone) / pitch + 1;
            // Finds the last nominal cell that starts before the trailing edge. With pitch 22, an
            // edge 22 pixels on gives 21/22 = 0 and an edge 23 pixels on gives 22/22 = 1.
            const int64_t to = std::min(rest - 1, (trail - pos - 1) / pitch);
            if (from <= to) {
                if (first < 0)
                    first = static_cast<int32_t>(items + from);
                last = static_cast<int32_t>(items + to);
            }
        }
        if (first < 0)
            return false;
        if (row)
            out = {first, 0, last, 0};
        else
            out = {0, first, 0, last};
        return true;
    }
    Point size;
    GetCellSize(size);
    const auto axis = [](int64_t v0, int64_t v1, int64_t margin, int64_t spacing, int64_t length, int32_t cells,
                         int32_t& first, int32_t& last) {
        const int64_t pitch = length + spacing;
        if (cells < 1 || pitch < 1 || v1 <= margin - spacing || v0 >= pitch * cells + margin)
            return false;
        first = static_cast<int32_t>(std::clamp<int64_t>((v0 - margin) / pitch, 0, cells - 1));
        // A cell's frame begins one spacing before the cell. With length 20 and spacing 4, a
        // rectangle ending at 20 gives 23/24 = 0, while one ending at 21 gives 24/24 = 1 and
        // includes the second cell for its frame.
        last = static_cast<int32_t>(std::clamp<int64_t>((v1 - margin + spacing - 1) / pitch, 0, cells - 1));
        return true;
    };
    CCellRange range;
    if (!axis(int64_t{rect.left} - interior.left, int64_t{rect.right} - interior.left, margins_.left, spacing_.x,
              size.x, columns_, range.firstColumn, range.lastColumn) ||
        !axis(int64_t{rect.top} - interior.top, int64_t{rect.bottom} - interior.top, margins_.top, spacing_.y, size.y,
              rows_, range.firstRow, range.lastRow))
        return false;
    out = range;
    return true;
}

// ---- layout ----

void CCellSheet::Relayout(bool anchorTopLeft, bool update, bool redraw)
{
    // Items must update their sizes first, because the content size below is summed from their
    // lengths.
    if (IsVariableStrip() && HasOption(kCellSheet_VariableResizes))
        UpdateItemSizes();
    Point grid;
    ComputeGrid(grid);
    // Stored before GetContentSize is called, which reads both, directly and through GetCellSize.
    columns_ = grid.x;
    rows_ = grid.y;
    Rect content;
    GetContentSize(content);
    if (anchorTopLeft)
        SetInteriorAnchored(content, Point{content.left, content.top}, 0.0, 0.0, &PassThroughRound, update);
    else
        SetInterior(content, update);
    // The same index may now stand under another point, so the hover state and the remembered
    // click are dropped.
    hotCell_ = -1;
    hotPart_ = 0;
    lastClickCell_ = -1;
    if (update && redraw && IsShown())
        Redraw();
}

// The setters for count and cell size come through here. Unless force is set, nothing happens when
// the new values equal the present ones, not even a redraw.
void CCellSheet::SetLayout(int32_t count, const Point& cellSize, const Point& spacing, const Rect& margins,
                           bool flowRight, bool oneDimension, bool sizeVariable, bool variableResizes, bool update,
                           bool redraw, bool force)
{
    const int32_t newCount = NonNegative(count);
    const Point newSize = NonNegative(cellSize);
    const Point newSpacing = NonNegative(spacing);
    const Rect newMargins = NonNegative(margins);
    const uint32_t layoutBits =
        (kCellSheet_FlowRight | kCellSheet_OneDimension | kCellSheet_SizeVariable | kCellSheet_VariableResizes) << 1;
    uint32_t bits = 0;
    if (flowRight)
        bits |= kCellSheet_FlowRight << 1;
    if (oneDimension)
        bits |= kCellSheet_OneDimension << 1;
    if (sizeVariable)
        bits |= kCellSheet_SizeVariable << 1;
    if (variableResizes)
        bits |= kCellSheet_VariableResizes << 1;
    // Compares the values after negatives have become 0, so asking for -3 cells on a sheet with
    // none counts as no change.
    const bool same = newCount == count_ && newSize.x == cellSize_.x && newSize.y == cellSize_.y &&
                      newSpacing.x == spacing_.x && newSpacing.y == spacing_.y && newMargins.left == margins_.left &&
                      newMargins.top == margins_.top && newMargins.right == margins_.right &&
                      newMargins.bottom == margins_.bottom && (cellState_ & layoutBits) == bits;
    if (same && !force)
        return;
    count_ = newCount;
    cellSize_ = newSize;
    spacing_ = newSpacing;
    margins_ = newMargins;
    // Replaces the four layout options and keeps the rest of the word, such as the selection
    // options and the valid flag.
    cellState_ = (cellState_ & ~layoutBits) | bits;
    Relayout(false, update, redraw);
}

// Cells from firstChanged on are taken as changed. If they all lie after the last cell in view,
// the layout is set without an update, and Relayout then does not redraw either.
void CCellSheet::SetCountFrom(int32_t count, int32_t firstChanged, bool redraw, bool force)
{
    bool visible = true;
    Rect frame;
    GetFrameRect(frame);
    CCellRange range;
    // The visible range has to be taken before SetLayout, while the old layout still matches what
    // is in view. With no cells in view, visible stays true.
    if (GetCellsInRect(frame, range) && firstChanged > CellToIndex({range.lastColumn, range.lastRow}))
        visible = false;
    SetLayout(count, cellSize_, spacing_, margins_, HasOption(kCellSheet_FlowRight), HasOption(kCellSheet_OneDimension),
              HasOption(kCellSheet_SizeVariable), HasOption(kCellSheet_VariableResizes), visible, redraw, force);
}

void CCellSheet::SetCellCount(int32_t count, int32_t firstChanged, bool redraw)
{
    if (NonNegative(count) != count_) {
        SetCountFrom(count, firstChanged, redraw, false);
        return;
    }
    // The count is the same, so only the contents can have changed, and drawing is skipped when
    // the first changed cell lies after those in view.
    Rect frame;
    GetFrameRect(frame);
    CCellRange range;
    if (GetCellsInRect(frame, range) && firstChanged > CellToIndex({range.lastColumn, range.lastRow}))
        return;
    DrawInteriorNow(redraw);
}

void CCellSheet::SetCellSizeValue(const Point& size, bool redraw, bool force)
{
    SetLayoutKeepingOptions(count_, size, redraw, force);
}

void CCellSheet::SetLayoutKeepingOptions(int32_t count, const Point& cellSize, bool redraw, bool force)
{
    SetLayout(count, cellSize, spacing_, margins_, HasOption(kCellSheet_FlowRight), HasOption(kCellSheet_OneDimension),
              HasOption(kCellSheet_SizeVariable), HasOption(kCellSheet_VariableResizes), true, redraw, force);
}

void CCellSheet::Clear(bool redraw)
{
    ResetCells(false, redraw);
}

void CCellSheet::Reload(bool redraw)
{
    ResetCells(true, redraw);
}

void CCellSheet::ResetCells(bool reload, bool redraw)
{
    // Cleared here as well as in Relayout, because SetLayout returns early when the count stays
    // the same and Relayout then does not run.
    hotCell_ = -1;
    lastClickCell_ = -1;
    hotPart_ = 0;
    // Runs while the items still exist, so that selected ones are told they no longer are. The
    // message value 0 keeps SendValue from sending anything.
    DeselectAllCells(0, false);
    ReleaseAllItems();
    // The count to load is asked for only once the old items are gone.
    SetLayoutKeepingOptions(reload ? CountItemsToLoad() : 0, cellSize_, false, false);
    DrawInteriorNow(redraw);
}

// ---- drawing ----

void CCellSheet::Draw(const CRegion& region)
{
    // Holds the area that still needs paint. Cells take out what they have drawn, then the
    // highlight and the gaps take theirs, and what is left is erased, so an area is not painted
    // twice.
    CRegion remaining(region);
    Rect bounds;
    region.GetBounds(bounds);
    CCellRange range;
    if (GetCellsInRect(bounds, range)) {
        CRegion gap;
        CRegion highlight;
        const bool strip = IsVariableStrip();
        const bool row = HasOption(kCellSheet_FlowRight);
        Rect stripCell{};
        for (int32_t r = range.firstRow; r <= range.lastRow; ++r) {
            for (int32_t c = range.firstColumn; c <= range.lastColumn; ++c) {
                const Point cell{c, r};
                const int32_t index = CellToIndex(cell);
                // The range is a full rectangle of slots, and the last row may run past the final
                // cell.
                if (index < 0 || index >= count_)
                    continue;
                Rect rect;
                if (strip && (row ? c : r) > (row ? range.firstColumn : range.firstRow)) {
                    // Step along the strip instead of summing from the first cell for each one.
                    const int32_t length = StripLength(index);
                    if (row) {
                        const int32_t left = Clamp32(int64_t{stripCell.right} + spacing_.x);
                        rect = {left, stripCell.top, Clamp32(int64_t{left} + length), stripCell.bottom};
                    } else {
                        const int32_t top = Clamp32(int64_t{stripCell.bottom} + spacing_.y);
                        rect = {stripCell.left, top, stripCell.right, Clamp32(int64_t{top} + length)};
                    }
                } else {
                    GetCellRect(rect, cell);
                }
                // The next cell of a strip is placed from this rectangle, so it has to be kept for
                // each cell drawn.
                stripCell = rect;
                Rect frame = rect;
                if (!IsEmptyRect(rect))
                    frame = {rect.left - spacing_.x, rect.top - spacing_.y, rect.right + spacing_.x,
                             rect.bottom + spacing_.y};
                ItemOrDefault(index).Draw(*this, index, rect, frame, remaining, gap, highlight);
            }
        }
        // Clipped to the unpainted area so that it cannot cover finished cells. The highlight goes
        // before the gaps and is then taken out of remaining, so it wins where the two overlap.
        CRegion::Intersect(highlight, remaining, highlight);
        if (!highlight.IsEmpty()) {
            FillHighlightRegion(highlight);
            CRegion::Subtract(remaining, highlight, remaining);
        }
        // Without this clip the gaps would paint over the cells, since DrawCell adds whole frames,
        // cell area included.
        CRegion::Intersect(gap, remaining, gap);
        if (!gap.IsEmpty()) {
            FillGapRegion(gap);
            CRegion::Subtract(remaining, gap, remaining);
        }
    }
    // This is the area no cell claimed, such as the margins, or the whole region when no cell is
    // in view.
    if (!remaining.IsEmpty())
        EraseRemainder(remaining);
}

void CCellSheet::DrawCell(int32_t /*index*/, const Rect& cell, const Rect& frame, CRegion& remaining, CRegion& gap,
                          CRegion& /*highlight*/)
{
    WipeCellRect(cell, 0, 0);
    // The full frame goes into gap, but the cell itself is taken out of remaining on the next
    // line. Draw intersects the two, so only the border around the cell is filled.
    CRegion::Union(gap, CRegion(frame), gap);
    CRegion::Subtract(remaining, CRegion(cell), remaining);
}

void CCellSheet::FrameCellRect(const Rect& rect)
{
    if (CSystemPort* port = GetPort())
        port->FrameRectWidths(rect, Rect{1, 1, 1, 1}, OpaqueInk(0));
}

void CCellSheet::WipeCellRect(const Rect& rect, uint32_t /*unused1*/, uint32_t /*unused2*/)
{
    CSystemPort* port = GetPort();
    if (port == nullptr)
        return;
    const CInk* ink = nullptr;
    // The ink stays null when the sheet has no background ink to give, and the port's plain erase
    // is used then.
    GetBackgroundInk(ink, nullptr);
    if (ink != nullptr)
        port->EraseRectWith(rect, *ink);
    else
        port->EraseRect(rect);
}

void CCellSheet::FillGapRegion(const CRegion& region)
{
    if (CSystemPort* port = GetPort())
        port->FillRegionWith(region, OpaqueInk(0));
}

void CCellSheet::FillHighlightRegion(const CRegion& region)
{
    if (CSystemPort* port = GetPort())
        port->FillRegionWith(region, OpaqueInk(0xff0000));
}

void CCellSheet::EraseRemainder(const CRegion& region)
{
    EraseWithBackground(region);
}

// A cell scrolled out of view gives an empty region; an inverted rectangle is not passed to the
// region.
void CCellSheet::ClipToVisibleFrame(const Rect& rect, CRegion& out) const
{
    Rect frame;
    GetFrameRect(frame);
    const Rect clipped = Intersection(rect, frame);
    if (IsEmptyRect(clipped))
        out.MakeEmpty();
    else
        out.SetToRect(clipped);
}

// Covers the cell with its spacing, so gap and highlight around it are redrawn too. An index of -1
// is accepted and ignored, and so is a hidden sheet.
void CCellSheet::InvalidateCell(int32_t index, bool now)
{
    if (index < 0 || index >= count_ || !IsShown())
        return;
    CRegion region;
    ClipToVisibleFrame(CellFrameAt(index), region);
    if (!region.IsEmpty())
        DrawInInteriorNow(region, now);
}

void CCellSheet::RevealCell(int32_t index, bool exact)
{
    if (index < 0 || index >= count_)
        return;
    const Rect frame = CellFrameAt(index);
    if (exact)
        RevealRectWith(frame, true, true, false);
    else
        RevealRectCentered(frame, true, false);
}

// ---- selection ----

bool CCellSheet::HasSelection() const
{
    return GetSelectionRange(nullptr, nullptr, nullptr);
}

// Asks the items each time, as no selection is cached. With cells 2 and 5 selected it gives first
// 2, last 5 and number 2. Without a selection first and last are 0, which is also a valid cell, so
// callers must use the result. Any of the pointers may be null.
bool CCellSheet::GetSelectionRange(int32_t* first, int32_t* last, int32_t* number) const
{
    int32_t lo = -1;
    int32_t hi = -1;
    int32_t n = 0;
    if (items_ != nullptr) {
        const int32_t limit = static_cast<int32_t>(std::min(items_->size(), static_cast<size_t>(count_)));
        for (int32_t i = 0; i < limit; ++i) {
            CCellSheetItem* item = (*items_)[static_cast<size_t>(i)];
            if (item == nullptr || !item->IsSelected())
                continue;
            if (lo < 0)
                lo = i;
            hi = i;
            ++n;
        }
    }
    const bool any = n > 0;
    if (first != nullptr)
        *first = any ? lo : 0;
    if (last != nullptr)
        *last = any ? hi : 0;
    if (number != nullptr)
        *number = n;
    return any;
}

// The array gets one entry per cell, 1 for selected, including cells without items, which stay 0.
bool CCellSheet::GetSelection(Selection& out) const
{
    out.assign(static_cast<size_t>(count_), 0);
    bool any = false;
    if (items_ == nullptr)
        return false;
    const size_t limit = std::min(items_->size(), out.size());
    for (size_t i = 0; i < limit; ++i) {
        CCellSheetItem* item = (*items_)[i];
        if (item != nullptr && item->IsSelected()) {
            out[i] = 1;
            any = true;
        }
    }
    return any;
}

// Makes the items match the array; entries missing at its end count as not selected. Items that
// already match are not touched, and the result tells whether any item changed.
bool CCellSheet::SetSelection(const Selection& selection, uint32_t messageValue, bool redraw)
{
    bool changed = false;
    CRegion changedRegion;
    if (items_ != nullptr) {
        const int32_t limit = static_cast<int32_t>(std::min(items_->size(), static_cast<size_t>(count_)));
        for (int32_t i = 0; i < limit; ++i) {
            CCellSheetItem* item = (*items_)[static_cast<size_t>(i)];
            const bool wanted = Entry(selection, i) != 0;
            if (item == nullptr || item->IsSelected() == wanted)
                continue;
            item->SetSelected(wanted);
            changed = true;
            CRegion part;
            ClipToVisibleFrame(CellFrameAt(i), part);
            // The areas are collected so that the changes are drawn in one pass after the last
            // item has been updated.
            CRegion::Union(changedRegion, part, changedRegion);
        }
    }
    if (!changedRegion.IsEmpty())
        DrawInInteriorNow(changedRegion, redraw);
    // One message covers the whole change, and none is sent if the selection stayed the same.
    if (changed)
        SendValue(messageValue, redraw ? 1 : 0);
    return changed;
}

void CCellSheet::SendValue(uint32_t value, uint32_t /*unused*/)
{
    // A message value of 0 is how callers ask for silence. A sheet without an id sends nothing
    // either.
    if (value == 0 || GetID() == 0)
        return;
    CValueMessage message(this, GetID(), value);
    PassValueUp(message);
}

void CCellSheet::DeselectAllCells(uint32_t messageValue, bool redraw)
{
    anchor_ = -1;
    SetSelection(Selection{}, messageValue, redraw);
}

void CCellSheet::SelectAllCells(uint32_t messageValue, bool redraw)
{
    // On an empty sheet this gives -1, the same as having no anchor.
    anchor_ = count_ - 1;
    const size_t n = items_ != nullptr ? std::min(items_->size(), static_cast<size_t>(count_)) : 0;
    SetSelection(Selection(n, 1), messageValue, redraw);
}

// Builds the wanted selection from the present one and hands it to SetSelection. Without extend or
// toggle the clicked cell replaces the selection. The result is false when nothing changed or the
// index is out of range.
bool CCellSheet::ClickSelect(int32_t index, bool extend, bool toggle, uint32_t messageValue, bool redraw)
{
    if (index < 0 || index >= count_)
        return false;
    // Only cells with items can change, so the working array stops at the item array's end.
    const size_t n = items_ != nullptr ? std::min(items_->size(), static_cast<size_t>(count_)) : 0;
    Selection selection(n, 0);
    const auto justIndex = [&] {
        std::fill(selection.begin(), selection.end(), 0);
        SetEntry(selection, index, 1);
        anchor_ = index;
    };
    const auto toggleIndex = [&] {
        const uint8_t now = Entry(selection, index) != 0 ? 0 : 1;
        SetEntry(selection, index, now);
        // Switching a cell off also drops the anchor, so a following click with both extend and
        // toggle has no start for a range and toggles its cell instead.
        anchor_ = now != 0 ? index : -1;
    };
    int32_t first = 0;
    int32_t last = 0;
    const bool any = GetSelectionRange(&first, &last, nullptr);
    if (any)
        for (size_t i = 0; i < n; ++i)
            if (CCellSheetItem* item = (*items_)[i]; item != nullptr && item->IsSelected())
                selection[i] = 1;
    if (extend) {
        if (!any) {
            justIndex();
        } else if (toggle) {
            // Extend with toggle adds the range from the anchor to the selection already there.
            // With cells 1 and 4 selected and the anchor at 4, clicking 7 gives 1 and 4 to 7.
            if (anchor_ >= 0 && anchor_ < count_) {
                for (int32_t i = std::min(anchor_, index); i <= std::max(anchor_, index); ++i)
                    SetEntry(selection, i, 1);
                anchor_ = index;
            } else {
                toggleIndex();
            }
        } else {
            // Extend alone replaces the selection with one range. With 3 to 6 selected, clicking 9
            // gives 3 to 9, clicking 5 shrinks it to 3 to 5, and clicking 1 gives 1 to 6.
            const int32_t from = index >= first ? first : index;
            const int32_t to = index >= first ? index : last;
            std::fill(selection.begin(), selection.end(), 0);
            for (int32_t i = from; i <= to; ++i)
                SetEntry(selection, i, 1);
            anchor_ = index;
        }
    } else if (toggle) {
        toggleIndex();
    } else {
        justIndex();
    }
    return SetSelection(selection, messageValue, redraw);
}

// ---- keyboard moves ----

void CCellSheet::MoveSelection(int32_t target, bool extend, bool movesLast)
{
    int32_t first = 0;
    int32_t last = 0;
    GetSelectionRange(&first, &last, nullptr);
    // When extending, only the end that moves is compared; otherwise the target must be the sole
    // selected cell. This needs an existing selection, which StepSelection checks first, because
    // the 0 and 0 reported for none would make cell 0 look selected.
    const bool unchanged = extend ? target == (movesLast ? last : first) : (target == first && first == last);
    if (!unchanged) {
        if (extend)
            ClickSelect(target, true, false, 2, false);
        else
            SelectOnly(target);
    }
    // Also done when the selection stays as it is, so a key press brings back a cell that was
    // scrolled away.
    RevealCell(target, false);
}

// Does not check the index; callers pass one below count_. If that cell has no item, the others
// are deselected and none is selected.
void CCellSheet::SelectOnly(int32_t index)
{
    const size_t n = items_ != nullptr ? std::min(items_->size(), static_cast<size_t>(count_)) : 0;
    Selection selection(n, 0);
    SetEntry(selection, index, 1);
    anchor_ = index;
    SetSelection(selection, 2, false);
}

void CCellSheet::StepSelection(int32_t stride, bool extend)
{
    if (count_ < 1)
        return;
    const bool forward = stride > 0;
    int32_t first = 0;
    int32_t last = 0;
    // With nothing selected, a forward step starts at the first cell and a backward step at the
    // last, whatever the stride.
    if (!GetSelectionRange(&first, &last, nullptr)) {
        if (forward)
            SelectFirst();
        else
            SelectLast();
        return;
    }
    // A step past either end stays on the end cell.
    const int32_t from = forward ? last : first;
    const int64_t to = int64_t{from} + stride;
    // With 12 cells in 5 columns, down from cell 9 would reach 14, so the target stays 9. Several
    // selected cells still collapse: with 7 cells and 3 to 6 selected, a plain step forward leaves
    // cell 6 alone.
    MoveSelection(to < 0 || to >= count_ ? from : static_cast<int32_t>(to), extend && HasOption(kCellSheet_MultiSelect),
                  forward);
}

void CCellSheet::SelectNext(bool extend)
{
    StepSelection(1, extend);
}

void CCellSheet::SelectPrevious(bool extend)
{
    StepSelection(-1, extend);
}

void CCellSheet::SelectDown(bool extend)
{
    // A layout without columns would give a stride of 0, hence the minimum of 1. A downward strip
    // has one column, so this equals SelectNext; a rightward strip has count_ columns, so the step
    // runs past the end and the target stays put.
    StepSelection(std::max(columns_, 1), extend);
}

void CCellSheet::SelectUp(bool extend)
{
    StepSelection(-std::max(columns_, 1), extend);
}

void CCellSheet::SelectFirst()
{
    if (count_ < 1)
        return;
    SelectOnly(0);
    RevealCell(0, false);
}

void CCellSheet::SelectLast()
{
    if (count_ < 1)
        return;
    SelectOnly(count_ - 1);
    RevealCell(count_ - 1, false);
}

// ---- mouse ----

void CCellSheet::MouseDownPrimary(const CMouseEvent& event)
{
    if (!IsEnabled() || !IsActive()) {
        // Forgetting the cell keeps a later multiple click from being paired with a press made
        // before the sheet was disabled or inactive.
        lastClickCell_ = -1;
        return;
    }
    int32_t index = -1, x = 0, y = 0;
    if (!HitWithOffsets(Point{event.x, event.y}, index, x, y)) {
        lastClickCell_ = -1;
        ClickOutside(event);
        return;
    }
    // A press on another cell starts a new click sequence there; a repeated press on the same cell
    // leaves the recorded one in place.
    if (index != lastClickCell_) {
        lastClickCell_ = index;
        RecordClick(event);
    }
    ItemOrDefault(index).MouseDown(*this, event, index, x, y);
}

bool CCellSheet::MultiClickPrimary(const CMouseEvent& event, int32_t count)
{
    if (!IsEnabled() || !IsActive())
        return false;
    int32_t index = -1, x = 0, y = 0;
    if (!HitWithOffsets(Point{event.x, event.y}, index, x, y)) {
        lastClickCell_ = -1;
        return false;
    }
    // A quick second press on a different cell is not a multiple click. The count starts again and
    // this cell is remembered, so the next press here can complete one.
    if (index != lastClickCell_) {
        ResetClickCount();
        lastClickCell_ = index;
        return false;
    }
    return ItemOrDefault(index).MultiClick(*this, event, count, index, x, y);
}

void CCellSheet::MouseDownContext(const CMouseEvent& event)
{
    // A context press ends any click sequence, even if the sheet is disabled and nothing else
    // happens.
    lastClickCell_ = -1;
    if (!IsEnabled() || !IsActive())
        return;
    int32_t index = -1, x = 0, y = 0;
    if (!HitWithOffsets(Point{event.x, event.y}, index, x, y)) {
        ContextClickOutside(event);
        return;
    }
    ItemOrDefault(index).ContextClick(*this, event, index, x, y);
}

void CCellSheet::ClickCell(const CMouseEvent& event, int32_t index, int32_t /*x*/, int32_t /*y*/)
{
    const bool multi = HasOption(kCellSheet_MultiSelect);
    const bool extend = multi && (event.modifiers.bits & CModifierKeys::kShift) != 0;
    // Toggling could leave holes in the selection, so the contiguous option turns it off while
    // shift still extends.
    const bool toggle =
        multi && !HasOption(kCellSheet_ContiguousSelect) && (event.modifiers.bits & CModifierKeys::kControl) != 0;
    ClickSelect(index, extend, toggle, 2, true);
}

void CCellSheet::ClickOutside(const CMouseEvent& /*event*/)
{
    if (HasOption(kCellSheet_DeselectOutside))
        DeselectAllCells(2, true);
}

// The index -1 tells PopUpContextMenu that no cell owns the menu, so no item is offered its
// messages.
void CCellSheet::ContextClickOutside(const CMouseEvent& event)
{
    if (CMenu* menu = GetSheetContextMenu())
        PopUpContextMenu(event, menu, -1);
    else
        ClickOutside(event);
}

void CCellSheet::ContextClickCell(const CMouseEvent& event, int32_t index, int32_t x, int32_t y)
{
    // Starts as false because the default GetCellContextMenu does not write to it; an item sets it
    // to have its cell selected before the menu opens.
    bool selectFirst = false;
    CCellSheetItem& item = ItemOrDefault(index);
    CMenu* menu = item.GetContextMenu(*this, index, x, y, &selectFirst);
    if (menu == nullptr) {
        // Without a menu the press is an ordinary one.
        item.MouseDown(*this, event, index, x, y);
        return;
    }
    if (selectFirst)
        ClickSelect(index, false, false, 2, true);
    PopUpContextMenu(event, menu, index);
}

CMenu* CCellSheet::GetCellContextMenu(int32_t /*index*/, int32_t /*x*/, int32_t /*y*/, bool* /*selectFirst*/)
{
    return GetSheetContextMenu();
}

// Shows the menu at the press, converted to screen coordinates. While a cell's menu is up
// contextCell_ names that cell, and this is what routes menu, command, value and key messages to
// its item first.
void CCellSheet::PopUpContextMenu(const CMouseEvent& event, CMenu* menu, int32_t index)
{
    if (menu == nullptr)
        return;
    CMouseEvent copy(event);
    Point offset;
    GetOffsetToScreen(offset);
    copy.x = Clamp32(int64_t{event.x} + offset.x + 4);
    copy.y = Clamp32(int64_t{event.y} + offset.y);
    if (index >= 0) {
        contextCell_ = index;
        InvalidateCell(index, true);
    }
    // Runs on both ways out. If contextCell_ stayed set after an exception, later messages would
    // still go to this item. It is cleared before the redraw so that the cell is drawn as one
    // without a menu.
    const auto closed = [&] {
        contextCell_ = -1;
        if (index >= 0)
            InvalidateCell(index, true);
    };
    try {
        menu->PopUpAt(this, copy, 0.0, 0.0, &PassThroughRound);
    } catch (...) {
        closed();
        throw;
    }
    closed();
}

// ---- hover and cursors ----

void CCellSheet::TrackHot(const CMouseLocation& location)
{
    // Kept even when no cell is hit, because SetAltCursor gets no point of its own and works from
    // this one.
    lastMouse_ = location;
    int32_t part = 0;
    int32_t cell = -1;
    int32_t index = -1, x = 0, y = 0;
    if (IsEnabled() && IsActive() && HitWithOffsets(Point{location.x, location.y}, index, x, y)) {
        const bool hot = ItemOrDefault(index).HitPart(*this, index, x, y, &part);
        cell = hot ? index : -1;
        // An item may write a part and still refuse the hit. Resetting it keeps SetHotCell from
        // seeing a change when no cell is hot.
        if (!hot)
            part = 0;
    }
    SetHotCell(cell, part, true);
}

// Redraws the cell that lost the hover and the one that gained it. If only the part changed, both
// are the same cell and it is invalidated once.
void CCellSheet::SetHotCell(int32_t index, int32_t part, bool redraw)
{
    if (index == hotCell_ && part == hotPart_)
        return;
    const int32_t old = hotCell_;
    // The new state is stored before the cells are invalidated, so drawing caused by that already
    // sees it.
    hotCell_ = index;
    hotPart_ = part;
    bool any = false;
    if (old >= 0 && old != index) {
        InvalidateCell(old, redraw);
        any = true;
    }
    if (index >= 0) {
        InvalidateCell(index, redraw);
        any = true;
    }
    if (redraw && any && IsShown())
        RedrawDraw();
}

// The default treats the whole cell as part 0, so a cell is hot wherever HitTestCell accepts the
// point, spacing included.
bool CCellSheet::HitCellPart(int32_t /*index*/, int32_t /*x*/, int32_t /*y*/, int32_t* part)
{
    if (part != nullptr)
        *part = 0;
    return true;
}

void CCellSheet::SetCursor(const CMouseLocation& location)
{
    lastMouse_ = location;
    int32_t index = -1, x = 0, y = 0;
    if (!HitWithOffsets(Point{location.x, location.y}, index, x, y)) {
        SetOutsideCursor(location);
        return;
    }
    ItemOrDefault(index).SetCursor(*this, location, index, x, y);
}

void CCellSheet::SetAltCursor()
{
    // The view layer gives no point here; the last one the mouse reported stands in.
    const CMouseLocation location = lastMouse_;
    int32_t index = -1, x = 0, y = 0;
    if (!HitWithOffsets(Point{location.x, location.y}, index, x, y)) {
        SetOutsideAltCursor(location);
        return;
    }
    ItemOrDefault(index).SetAltCursor(*this, location, index, x, y);
}

namespace {

// The menu cursor is a resource this system may not ship; a mouse move must not fail for it.
void SetMenuCursor()
{
    // Only CSystemError leads to the arrow cursor; other exceptions pass through to the caller.
    try {
        GetCursor25046().SetCurrent();
    } catch (const CSystemError&) {
        GetArrowCursor().SetCurrent();
    }
}

}  // namespace

void CCellSheet::SetOutsideCursor(const CMouseLocation& /*location*/)
{
    GetArrowCursor().SetCurrent();
}

void CCellSheet::SetOutsideAltCursor(const CMouseLocation& location)
{
    if (GetSheetContextMenu() != nullptr)
        SetMenuCursor();
    else
        SetOutsideCursor(location);
}

void CCellSheet::SetCellCursor(const CMouseLocation& /*location*/, int32_t /*index*/, int32_t /*x*/, int32_t /*y*/)
{
    GetArrowCursor().SetCurrent();
}

void CCellSheet::SetCellAltCursor(const CMouseLocation& location, int32_t index, int32_t x, int32_t y)
{
    CCellSheetItem& item = ItemOrDefault(index);
    // Only the existence of a menu matters here, so selectFirst is null. Overrides of
    // GetContextMenu must therefore check the pointer before writing to it, and they run for
    // cursor updates as well as for presses.
    if (item.GetContextMenu(*this, index, x, y, nullptr) != nullptr)
        SetMenuCursor();
    else
        item.SetCursor(*this, location, index, x, y);
}

}  // namespace Tarvik
