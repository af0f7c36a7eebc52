/*
 * Keeps a column of owned items in step with the cell sheet that shows them. Items go in and out
 * of the sheet's item array by 1-based position, while the cells and the internal lookups count
 * from 0. Changing the array does not change the cells: ReloadList does that afterwards, setting
 * the count and the cell width, and callers that pass update as false must call it themselves. The
 * widest item is cached until ReloadList drops the value.
 */
#include "framework/containers/CListBox.h"

#include <algorithm>
#include <memory>

#include "framework/graphics/CSystemPort.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"
#include "platform/gdi/Gdi.h"

namespace Tarvik {

namespace {

namespace gdi = platform::gdi;

constexpr uint32_t kListBinding = kBind_YSizeable | kBind_YScrollable | kBind_LimitLeft | kBind_LimitTop;
// The item array grows in steps of this many entries.
constexpr size_t kItemGrowth = 40;

// A list box is one column of rows of one height; contiguous selection without multi-select
// is passed on as it is, the cell sheet's rules make it single selection.
uint32_t CellOptionsOf(uint32_t listOptions)
{
    // The two option sets have separate flags, so they are translated one by one. One dimension is
    // set whatever the caller asks: multi-select with track-select gives three cell flags.
    uint32_t cell = kCellSheet_OneDimension;
    if ((listOptions & kListBox_MultiSelect) != 0)
        cell |= kCellSheet_MultiSelect;
    if ((listOptions & kListBox_ContiguousSelect) != 0)
        cell |= kCellSheet_ContiguousSelect;
    if ((listOptions & kListBox_TrackSelect) != 0)
        cell |= kCellSheet_TrackSelect;
    if ((listOptions & kListBox_TrackRange) != 0)
        cell |= kCellSheet_TrackRange;
    if ((listOptions & kListBox_DeselectOutside) != 0)
        cell |= kCellSheet_DeselectOutside;
    return cell;
}

// Options read as every sheet reads them: context clicks by default, always invalidated on
// activation, never drawn in parts.
uint32_t ReadListViewOptions(const CViewParams& params)
{
    return ReadViewOptions(params, OptionDefaults{kView_ContextClick, kView_InvalidOnActivate, kView_DrawParts});
}

void ReserveGrowth(CCellSheet::ItemArray& items)
{
    // Acts when the array is full: 40 items in a capacity of 40 reserve 80. The insert that
    // follows then needs no allocation.
    if (items.size() == items.capacity())
        items.reserve(items.size() + kItemGrowth);
}

}  // namespace

CListBox::CListBox(CView* parent, const CViewParams& params)
    : CListBox(parent, params, ReadViewFrame(params, parent), ReadListViewOptions(params),
               ReadViewBinding(params, kListBinding, 0, 0), ReadViewID(params, 0),
               CellOptionsOf(ReadListOptions(params, OptionDefaults{})))
{
    // The font must be in place before GetLineHeight measures it. A cell width or height below 1
    // counts as not given and is worked out from the items or the font.
    font_ = *ReadControlFont(params);
    Point size = GetNominalCellSize();
    const Point before = size;
    if (size.x < 1)
        size.x = GetMaxItemWidth();
    if (size.y < 1)
        size.y = GetLineHeight();
    if (size.x != before.x || size.y != before.y)
        SetCellSizeValue(size, false, false);
}

CListBox::CListBox(CView* parent, const CViewParams& params, const Rect& frame, uint32_t options, uint32_t binding,
                   uint32_t id, uint32_t cellOptions)
    : CCellSheet(parent, params, frame, options, binding, id, cellOptions, Rect{}, Point{}, Point{}, 0)
{
}

CListBox::~CListBox()
{
    Release();
}

bool CListBox::HitCellPart(int32_t /*index*/, int32_t /*x*/, int32_t /*y*/, int32_t* part)
{
    if (part != nullptr)
        *part = 0;
    return false;
}

int32_t CListBox::CountItemsToLoad()
{
    // The cell sheet has released the old array before it asks.
    ItemArray& items = MakeItems();
    // Emptied before FillItems, which appends to what it gets; the count returned is whatever
    // FillItems left in the array.
    items.clear();
    items.reserve(kItemGrowth);
    FillItems(items);
    return GetItemCount();
}

int32_t CListBox::GetItemCount() const
{
    const ItemArray* items = GetItems();
    return items != nullptr ? static_cast<int32_t>(items->size()) : 0;
}

CListBoxItem* CListBox::GetListItem(int32_t index) const
{
    const ItemArray* items = GetItems();
    if (items == nullptr || index < 0 || index >= static_cast<int32_t>(items->size()))
        return nullptr;
    return dynamic_cast<CListBoxItem*>((*items)[static_cast<size_t>(index)]);
}

CListBoxItem* CListBox::GetItemAt(int32_t position) const
{
    return position == 0 ? nullptr : GetListItem(position - 1);
}

int32_t CListBox::GetItemIndex(const CListBoxItem* item) const
{
    // IndexOfItem gives -1 for an unknown item, which becomes 0 here; GetItemPosition adds 1
    // instead, so there 0 means not found.
    return std::max(IndexOfItem(item), 0);
}

int32_t CListBox::GetItemPosition(const CListBoxItem* item) const
{
    return IndexOfItem(item) + 1;
}

int32_t CListBox::GetSelectedPosition() const
{
    int32_t first = 0, last = 0, number = 0;
    // Reports the first selected row when several are selected: rows 2 to 4 give position 3.
    return GetSelectionRange(&first, &last, &number) ? first + 1 : 0;
}

void CListBox::SelectPosition(int32_t position, bool redraw)
{
    if (position >= 1 && position <= GetItemCount())
        ClickSelect(position - 1, false, false, 0, redraw);
    else
        DeselectAllCells(0, redraw);
}

void CListBox::AppendItem(CListBoxItem* item, bool update, bool drawNow)
{
    InsertItem(item, GetItemCount() + 1, update, drawNow);
}

void CListBox::PrependItem(CListBoxItem* item, bool update, bool drawNow)
{
    InsertItem(item, 1, update, drawNow);
}

void CListBox::InsertItem(CListBoxItem* item, int32_t position, bool update, bool drawNow)
{
    if (item == nullptr)
        return;
    // Holds the item while the array is made or enlarged, so an exception there deletes it. It is
    // released once the array has room.
    std::unique_ptr<CListBoxItem> owned(item);
    ItemArray& items = MakeItems();
    const int32_t count = static_cast<int32_t>(items.size());
    // With 3 items, position 0 becomes 1 and position 9 becomes 4, which appends.
    position = std::clamp(position, 1, count + 1);
    ReserveGrowth(items);
    items.insert(items.begin() + (position - 1), owned.release());
    if (update)
        ReloadList(drawNow);
}

void CListBox::RemoveItem(int32_t position, bool update, bool drawNow)
{
    ItemArray* items = GetItems();
    if (items == nullptr || items->empty())
        return;
    const int32_t count = static_cast<int32_t>(items->size());
    position = std::clamp(position, 1, count);
    // The pointer leaves the array before the item is deleted, so the array does not hold a dead
    // item while its destructor runs.
    CCellSheetItem* item = (*items)[static_cast<size_t>(position - 1)];
    items->erase(items->begin() + (position - 1));
    delete item;
    if (update)
        ReloadList(drawNow);
}

void CListBox::RemoveAllItems(bool update, bool drawNow)
{
    Clear(false);
    MakeItems().reserve(kItemGrowth);
    if (update)
        ReloadList(drawNow);
}

void CListBox::ReloadList(bool drawNow)
{
    // The hot cell goes first, because its index may lie past the new end.
    SetHotCell(-1, 0, false);
    SetCountFrom(GetItemCount(), 0, false, false);
    // Must come before UpdateCellWidth, which would otherwise get the old widest width from the
    // cache.
    InvalidateWidthCache();
    UpdateCellWidth();
    DrawInteriorNow(drawNow);
}

void CListBox::RebuildList(bool drawNow)
{
    Reload(drawNow);
}

void CListBox::UpdateCellWidth()
{
    const int32_t width = GetMaxItemWidth();
    const Point size = GetNominalCellSize();
    if (width != size.x)
        SetCellSizeValue(Point{width, size.y}, false, false);
}

int32_t CListBox::ComputeMaxItemWidth() const
{
    int32_t widest = 0;
    const int32_t count = GetItemCount();
    for (int32_t i = 0; i < count; ++i) {
        CListBoxItem* item = GetListItem(i);
        if (item == nullptr)
            continue;
        Point size{};
        // The item may return its own point or null; with null the local size counts, which starts
        // at zero.
        const Point* got = item->GetSize(size);
        widest = std::max(widest, got != nullptr ? got->x : size.x);
    }
    return widest;
}

int32_t CListBox::GetMaxItemWidth()
{
    // -1 marks the width as not yet computed. 0 is a real result, for an empty list for example.
    if (widestItem_ < 0)
        widestItem_ = ComputeMaxItemWidth();
    return widestItem_;
}

int32_t CListBox::GetLineHeight()
{
    CFontMetrics metrics;
    if (CSystemPort* port = GetPort()) {
        port->GetFontMetricsOf(font_, metrics);
    } else {
        // Not in a window yet: the font measured on a memory device.
        gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
        // The old object is kept and selected back before DeleteDC, so that the font is not still
        // selected when the device context goes.
        gdi::HGDIOBJ old = gdi::SelectObject(dc, font_.GetHFONT());
        gdi::TextMetricW tm{};
        // On failure the figures stay zero: what cannot be measured takes no room.
        (void)gdi::GetTextMetricsW(dc, &tm);
        gdi::SelectObject(dc, old);
        // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
        (void)gdi::DeleteDC(dc);
        metrics.ascent = tm.ascent;
        metrics.descent = tm.descent;
        metrics.externalLeading = tm.externalLeading;
    }
    // Ascent 12, descent 3 and no leading give a line of 17.
    return metrics.ascent + metrics.descent + metrics.externalLeading + 2;
}

}  // namespace Tarvik
