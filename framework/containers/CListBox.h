// The list box: a one-column cell sheet of list items addressed by 1-based positions. It
// keeps the items in display order, inserts and removes them, makes its rows as wide as the
// widest item and as high as a line of its font plus 2, and turns the list options into cell
// sheet options. Selection, keys, context menus, drawing and the selection message are the
// cell sheet's. Main thread only.
#pragma once

#include <cstdint>

#include "framework/containers/CCellSheet.h"
#include "framework/graphics/CFont.h"

namespace Tarvik {

enum list_box_options : uint32_t {
    kListBox_NoOptions = 0,
    kListBox_MultiSelect = 0x1,
    kListBox_ContiguousSelect = 0x2,
    kListBox_TrackSelect = 0x4,
    kListBox_TrackRange = 0x8,
    kListBox_DeselectOutside = 0x10,
};

// The items of a list box; the application supplies them. The list box uses their width
// (GetSize) and the cell item operations.
class CListBoxItem : public CCellSheetItem {};

class CListBox : public CCellSheet {
public:
    // "list_options" and its flag keys, "view_id", "view_binding", "view_options", the frame and
    // "control_font".
    CListBox(CView* parent, const CViewParams& params);
    ~CListBox() override;

    // The cell sheet's operations the list box changes.
    bool HitCellPart(int32_t index, int32_t x, int32_t y, int32_t* part) override;
    int32_t CountItemsToLoad() override;

    // The list box's own virtual operations (overridden by name, so their order here means nothing).
    virtual int32_t GetItemCount() const;
    // index is 0-based; null outside the list or for an entry that is not a list item.
    virtual CListBoxItem* GetListItem(int32_t index) const;
    // position is 1-based; null for 0.
    virtual CListBoxItem* GetItemAt(int32_t position) const;
    // 0 both for the first item and for an item not in the list: GetItemPosition tells them
    // apart.
    virtual int32_t GetItemIndex(const CListBoxItem* item) const;
    // 1-based; 0 when the item is not in the list.
    virtual int32_t GetItemPosition(const CListBoxItem* item) const;
    // 1-based; 0 without a selection.
    virtual int32_t GetSelectedPosition() const;
    // Selects the one row without a value message; a position outside the list clears the
    // selection.
    virtual void SelectPosition(int32_t position, bool redraw);
    virtual void AppendItem(CListBoxItem* item, bool update, bool drawNow);
    virtual void PrependItem(CListBoxItem* item, bool update, bool drawNow);
    // The list takes ownership. Position 0 inserts at the top, one past the end or beyond
    // appends.
    virtual void InsertItem(CListBoxItem* item, int32_t position, bool update, bool drawNow);
    // Position 0 removes the first item, one beyond the end the last; an empty list stays so.
    virtual void RemoveItem(int32_t position, bool update, bool drawNow);
    virtual void RemoveAllItems(bool update, bool drawNow);
    // Makes the cells follow the item list; items and their selection stay.
    virtual void ReloadList(bool drawNow);
    // Drops everything and refills through FillItems.
    virtual void RebuildList(bool drawNow);
    virtual void FillItems(ItemArray& /*items*/) {}
    virtual void UpdateCellWidth();
    virtual void InvalidateWidthCache() { widestItem_ = -1; }
    virtual int32_t ComputeMaxItemWidth() const;
    virtual int32_t GetMaxItemWidth();
    // A line of the list's font plus 2.
    virtual int32_t GetLineHeight();

    const CFont& GetFont() const { return font_; }

private:
    CListBox(CView* parent, const CViewParams& params, const Rect& frame, uint32_t options, uint32_t binding,
             uint32_t id, uint32_t cellOptions);

    CFont font_;
    int32_t widestItem_ = -1;
};

template <>
struct PaneBuilderParent<CListBox> {
    using type = CCellSheet;
};

}  // namespace Tarvik
