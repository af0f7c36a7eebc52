// The cell sheet: a scrolling grid of equally shaped cells numbered in reading order, or a
// strip of cells whose lengths come from their items. The sheet owns the geometry (columns,
// rows, where each cell lies, which cell a point hits), the selection rules, hover tracking,
// keyboard moves and context menus; what a cell shows and most of what it does belongs to an
// optional per-cell item supplied by the application. A cell without an item is drawn empty
// and cannot be selected. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/containers/CSheet.h"
#include "framework/process/CMouseLocation.h"

namespace Tarvik {

class CCellSheet;
class CMenu;
class CMouseEvent;
class CRegion;

enum cell_sheet_options : uint32_t {
    kCellSheet_NoOptions = 0,
    kCellSheet_FlowRight = 0x1,
    kCellSheet_OneDimension = 0x2,
    kCellSheet_SizeVariable = 0x4,
    kCellSheet_VariableResizes = 0x8,
    kCellSheet_FillEmpty = 0x10,
    kCellSheet_MultiSelect = 0x20,
    kCellSheet_ContiguousSelect = 0x40,
    kCellSheet_TrackSelect = 0x80,
    kCellSheet_TrackRange = 0x100,
    kCellSheet_DeselectOutside = 0x200,
};

// The per-cell object an application supplies. The selection lives here: a cell is selected
// exactly when its item says so. The operations that act on a cell also receive the sheet,
// so that an item needs no pointer back to it; the defaults do what the sheet does for a
// cell without an item.
class CCellSheetItem {
public:
    CCellSheetItem() = default;
    CCellSheetItem(const CCellSheetItem&) = delete;
    CCellSheetItem& operator=(const CCellSheetItem&) = delete;
    virtual ~CCellSheetItem() = default;

    virtual bool IsSelected() const = 0;
    virtual void SetSelected(bool selected) = 0;
    // The item's own size: x is used by horizontal strips, y by vertical strips.
    virtual Point* GetSize(Point& out) = 0;
    // Recomputes the own size before a relayout (variable sizes that resize).
    virtual void UpdateSize() {}
    // Paints the cell, removes what it painted from remaining and adds to gap or highlight
    // what the sheet fills afterwards.
    virtual void Draw(CCellSheet& sheet, int32_t index, const Rect& cell, const Rect& frame, CRegion& remaining,
                      CRegion& gap, CRegion& highlight);
    // x, y are cell-local; false means the item is not hot there.
    virtual bool HitPart(CCellSheet& sheet, int32_t index, int32_t x, int32_t y, int32_t* part);
    virtual CMenu* GetContextMenu(CCellSheet& sheet, int32_t index, int32_t x, int32_t y, bool* selectFirst);
    virtual void SetCursor(CCellSheet& sheet, const CMouseLocation& location, int32_t index, int32_t x, int32_t y);
    virtual void SetAltCursor(CCellSheet& sheet, const CMouseLocation& location, int32_t index, int32_t x, int32_t y);
    virtual void MouseDown(CCellSheet& sheet, const CMouseEvent& event, int32_t index, int32_t x, int32_t y);
    virtual void ContextClick(CCellSheet& sheet, const CMouseEvent& event, int32_t index, int32_t x, int32_t y);
    // False lets the sheet treat the press as a plain one.
    virtual bool MultiClick(CCellSheet& sheet, const CMouseEvent& event, int32_t count, int32_t index, int32_t x,
                            int32_t y);
    // While the item's context menu is open the item sees the sheet's messages first.
    virtual bool OnMenuMessage(CMenuMessage& /*message*/) { return false; }
    virtual bool OnCommandMessage(CCommandMessage& /*message*/) { return false; }
    virtual bool OnValueMessage(CValueMessage& /*message*/) { return false; }
    virtual bool OnKeyMessage(CKeyboardMessage& /*message*/) { return false; }
};

// First and last column and row of the cells that meet a rectangle.
struct CCellRange {
    int32_t firstColumn = 0;
    int32_t firstRow = 0;
    int32_t lastColumn = 0;
    int32_t lastRow = 0;
};

class CCellSheet : public CSheet {
public:
    using ItemArray = std::vector<CCellSheetItem*>;
    // A selection: one entry per cell, 1 = selected.
    using Selection = std::vector<uint8_t>;

    // "frame_size..." margins, "cell_size...", "cell_spacing...", "cell_count" and
    // "cell_options" besides the sheet's own keys; negative numbers count as 0.
    CCellSheet(CView* parent, const CViewParams& params);
    CCellSheet(CView* parent, const CViewParams& params, const Rect& frame, uint32_t options, uint32_t binding,
               uint32_t id, uint32_t cellOptions, const Rect& margins, const Point& cellSize, const Point& spacing,
               int32_t count);
    ~CCellSheet() override;

    // The bases' operations the sheet changes.
    void OnDispose() override;
    void ParentInteriorChanged(const Rect& delta) override;
    void Draw(const CRegion& region) override;
    void MouseOver(const CMouseLocation& location) override { TrackHot(location); }
    void MouseWithin(const CMouseLocation& location) override { TrackHot(location); }
    void MouseExited() override { SetHotCell(-1, 0, true); }
    void SetCursor(const CMouseLocation& location) override;
    void SetAltCursor() override;
    void MouseDownPrimary(const CMouseEvent& event) override;
    void MouseDownContext(const CMouseEvent& event) override;
    bool MultiClickPrimary(const CMouseEvent& event, int32_t count) override;
    void Release() override;
    void GetScrollSteps(Point& line, Point& page) const override;
    void GetScrollLimits(Point& out) const override;
    bool HandleMenu(CMenuMessage& msg) override;
    bool HandleCommand(CCommandMessage& msg) override;
    bool HandleValue(CValueMessage& msg) override;
    bool HandleKey(CKeyboardMessage& msg) override;
    bool OnKeyMessage(CKeyboardMessage& msg) override;

    // Used by the list box.
    void SetCountFrom(int32_t count, int32_t firstChanged, bool redraw, bool force);
    void SetCellSizeValue(const Point& size, bool redraw, bool force);

    // The item array; null until items are made. The sheet owns the array and its items.
    ItemArray* GetItems() const { return items_; }
    ItemArray& MakeItems();

    int32_t GetCount() const { return count_; }
    int32_t GetColumns() const { return columns_; }
    int32_t GetRows() const { return rows_; }
    int32_t GetAnchor() const { return anchor_; }
    int32_t GetHotCell() const { return hotCell_; }
    int32_t GetHotPart() const { return hotPart_; }
    int32_t GetContextCell() const { return contextCell_; }
    int32_t GetLastClickCell() const { return lastClickCell_; }
    uint32_t GetCellOptions() const { return (cellState_ >> 1) & 0x3ff; }
    bool IsLayoutValid() const { return (cellState_ & kLayoutValid) != 0; }
    const Rect& GetMargins() const { return margins_; }
    const Point& GetNominalCellSize() const { return cellSize_; }
    const Point& GetSpacing() const { return spacing_; }

    // The sheet's own virtual operations (overridden by name, so their order here means nothing).
    virtual void ReleaseItem(CCellSheetItem* /*item*/) {}
    virtual CCellSheetItem* GetItem(int32_t index) const;
    virtual int32_t IndexOfItem(const CCellSheetItem* item) const;
    virtual void GetCellSize(Point& out) const;
    virtual void GetCellArea(Rect& out) const;
    virtual void GetSheetInterior(Rect& out) const { GetInterior(out); }
    virtual void GetCellRect(Rect& out, const Point& cell) const;
    virtual void GetCellFrame(Rect& out, const Point& cell) const;
    virtual void IndexToCell(Point& out, int32_t index) const;
    virtual int32_t CellToIndex(const Point& cell) const { return columns_ * cell.y + cell.x; }
    virtual void SetLayout(int32_t count, const Point& cellSize, const Point& spacing, const Rect& margins,
                           bool flowRight, bool oneDimension, bool sizeVariable, bool variableResizes, bool update,
                           bool redraw, bool force);
    virtual void SetCellCount(int32_t count, int32_t firstChanged, bool redraw);
    virtual void Clear(bool redraw);
    virtual void Reload(bool redraw);
    virtual void UpdateItemSizes();
    virtual bool HasSelection() const;
    virtual bool GetSelectionRange(int32_t* first, int32_t* last, int32_t* number) const;
    virtual bool GetSelection(Selection& out) const;
    virtual bool SetSelection(const Selection& selection, uint32_t messageValue, bool redraw);
    virtual void SendValue(uint32_t value, uint32_t unused);
    virtual void DeselectAllCells(uint32_t messageValue, bool redraw);
    virtual void SelectAllCells(uint32_t messageValue, bool redraw);
    virtual bool ClickSelect(int32_t index, bool extend, bool toggle, uint32_t messageValue, bool redraw);
    virtual void RevealCell(int32_t index, bool exact);
    virtual void InvalidateCell(int32_t index, bool now);
    virtual bool GetCellsInRect(const Rect& rect, CCellRange& out) const;
    virtual void FrameCellRect(const Rect& rect);
    virtual void WipeCellRect(const Rect& rect, uint32_t unused1, uint32_t unused2);
    virtual void DrawCell(int32_t index, const Rect& cell, const Rect& frame, CRegion& remaining, CRegion& gap,
                          CRegion& highlight);
    virtual void FillGapRegion(const CRegion& region);
    virtual void FillHighlightRegion(const CRegion& region);
    virtual void EraseRemainder(const CRegion& region);
    virtual bool HitTestCell(const Point& point, int32_t* index) const;
    virtual void SetHotCell(int32_t index, int32_t part, bool redraw);
    virtual bool HitCellPart(int32_t index, int32_t x, int32_t y, int32_t* part);
    virtual void TrackHot(const CMouseLocation& location);
    virtual CMenu* GetSheetContextMenu() { return GetContextMenu(); }
    virtual CMenu* GetCellContextMenu(int32_t index, int32_t x, int32_t y, bool* selectFirst);
    virtual void PopUpContextMenu(const CMouseEvent& event, CMenu* menu, int32_t index);
    virtual void SetOutsideCursor(const CMouseLocation& location);
    virtual void SetOutsideAltCursor(const CMouseLocation& location);
    virtual void SetCellCursor(const CMouseLocation& location, int32_t index, int32_t x, int32_t y);
    virtual void SetCellAltCursor(const CMouseLocation& location, int32_t index, int32_t x, int32_t y);
    virtual void ClickOutside(const CMouseEvent& event);
    virtual void ContextClickOutside(const CMouseEvent& event);
    virtual void ClickCell(const CMouseEvent& event, int32_t index, int32_t x, int32_t y);
    virtual void ContextClickCell(const CMouseEvent& event, int32_t index, int32_t x, int32_t y);
    virtual bool MultiClickCell(const CMouseEvent& /*event*/, int32_t /*count*/, int32_t /*index*/, int32_t /*x*/,
                                int32_t /*y*/)
    {
        return false;
    }
    virtual void ComputeGrid(Point& out);
    virtual void GetContentSize(Rect& out) const;
    virtual void Relayout(bool anchorTopLeft, bool update, bool redraw);
    // The count a reload lays out. A plain sheet keeps the count it has, so that a layout's
    // "cell_count" survives the disposal pass; a subclass that rebuilds its items answers theirs.
    virtual int32_t CountItemsToLoad() { return count_; }
    virtual void ReleaseAllItems();
    virtual void SelectNext(bool extend);
    virtual void SelectPrevious(bool extend);
    virtual void SelectUp(bool extend);
    virtual void SelectDown(bool extend);
    virtual void SelectFirst();
    virtual void SelectLast();

private:
    // The cell under the point and the point relative to that cell's top-left corner.
    bool HitWithOffsets(const Point& point, int32_t& index, int32_t& x, int32_t& y) const;
    // The cell's item, else a stand-in whose operations are the sheet's own for the cell.
    CCellSheetItem& ItemOrDefault(int32_t index) const;
    template <typename Message>
    bool OfferToContextItem(Message& msg, bool (CCellSheetItem::*handler)(Message&));
    enum : uint32_t { kLayoutValid = 0x1 };

    bool HasOption(uint32_t option) const { return (cellState_ & (option << 1)) != 0; }
    bool IsVariableStrip() const;
    // Length along the strip of cell i: the item's own length, else the nominal one.
    int32_t StripLength(int32_t index) const;
    // Cells past the item array all have the nominal length, so walks over the strip sum the
    // items one by one and step over the rest by arithmetic: a huge count from a layout text
    // costs no more than a small one.
    int32_t ItemLimit() const;
    int64_t StripOffset(int32_t index) const;
    // The cell's rectangle with the spacing around it.
    Rect CellFrameAt(int32_t index) const;
    void SetLayoutKeepingOptions(int32_t count, const Point& cellSize, bool redraw, bool force);
    // Empties the sheet, then lays out no cells or, reloading, the count a subclass gives.
    void ResetCells(bool reload, bool redraw);
    void MoveSelection(int32_t target, bool extend, bool movesLast);
    // Makes the cell the only selected one and the anchor of later extensions.
    void SelectOnly(int32_t index);
    // Moves the selection by a number of cells, forward when positive.
    void StepSelection(int32_t stride, bool extend);
    void ClipToVisibleFrame(const Rect& rect, CRegion& out) const;

    uint32_t cellState_ = 0;
    Rect margins_{};
    ItemArray* items_ = nullptr;
    Point cellSize_{};
    Point spacing_{};
    int32_t count_ = 0;
    int32_t columns_ = 0;
    int32_t rows_ = 0;
    int32_t anchor_ = -1;
    int32_t hotCell_ = -1;
    int32_t hotPart_ = 0;
    int32_t contextCell_ = -1;
    int32_t lastClickCell_ = -1;
    // Where the mouse was last reported; the alternate cursor is asked for without a point.
    CMouseLocation lastMouse_;
};

template <>
struct PaneBuilderParent<CCellSheet> {
    using type = CSheet;
};

}  // namespace Tarvik
