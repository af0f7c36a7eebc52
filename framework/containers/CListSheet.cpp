/*
 * Shows a tree of rows as one scrollable sheet. Slots are single rows, nodes are rows that own
 * children, and an undrawn root connects the top level to the sheet. Sizes are cached per row and
 * per child list; a change clears the flags upward until it meets a collapsed node or reaches the
 * root, which invalidates the sheet's layout, and the next query measures again. Positions are not
 * stored but summed from the rows above. Mouse input is hit-tested to a row, which by default
 * hands it back to the sheet. The sheet holds bare pointers to rows, so a row must pass through
 * ForgetSlot before it is deleted.
 */
#include "framework/containers/CListSheet.h"

#include <algorithm>
#include <limits>
#include <new>
#include <unordered_set>
#include <utility>

#include "framework/controls/CMenu.h"
#include "framework/process/Messages.h"
#include "framework/graphics/CRegion.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CCursor.h"
#include "framework/views/CMouseEvent.h"

namespace Tarvik {

namespace {

constexpr uint32_t kTreeKeyLeft = 140;
constexpr uint32_t kTreeKeyRight = 141;
constexpr uint32_t kTreeKeyUp = 142;
constexpr uint32_t kTreeKeyDown = 143;

// Heights and widths add up in 64 bits and stop at the int32 limit: a tree of many tall rows
// must not wrap into negative positions.
int32_t AddRowExtents(int32_t a, int32_t b)
{
    // 2147483000 plus 1000 gives 2147483647.
    const int64_t sum = int64_t{a} + int64_t{b};
    return static_cast<int32_t>(
        std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The sheet's full-width band of the height from y down.
Rect RowBand(CListSheet& sheet, int32_t y, int32_t height)
{
    // The left edge comes from the interior and the right one from the bounds, so the band does
    // not depend on the row's measured width.
    Rect interior, bounds;
    sheet.GetInterior(interior);
    sheet.GetBounds(bounds);
    return {interior.left, y, bounds.right, AddRowExtents(y, height)};
}

// The band from the slot's top down, as tall as the size getter says; false while the slot has
// no place in the sheet.
bool SlotBand(CListSheetSlot& slot, CListSheet* sheet, void (CListSheetSlot::*sizeOf)(Point&), Rect& out)
{
    // The getter decides what the band covers: GetSize the row alone, GetTotalSize the row with
    // its expanded children.
    int32_t y = 0;
    if (sheet == nullptr || !slot.GetTop(&y))
        return false;
    Point size;
    (slot.*sizeOf)(size);
    out = RowBand(*sheet, y, size.y);
    return true;
}

int16_t ToRowExtent(int32_t value)
{
    // Row sizes are kept in 16 bits: a measured height of 40000 is stored as 32767.
    return static_cast<int16_t>(
        std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

}  // namespace

// ---- CListSheetSlot ----

CListSheet* CListSheetSlot::GetSheet()
{
    // A row does not store its sheet; the question climbs the parents, and a row outside a tree
    // gets null.
    return parent_ != nullptr ? parent_->GetSheet() : nullptr;
}

CListSheetRoot* CListSheetSlot::GetRoot()
{
    if (parent_ != nullptr)
        return parent_->GetRoot();
    // The topmost row is the root only if it has that type; the top of a detached subtree gives
    // null.
    return dynamic_cast<CListSheetRoot*>(this);
}

// Finds the row above. With A expanded over a1 and a2 and followed by B, the deep previous of B is
// a2, and that of a1 is A if toParent is set, otherwise null.
CListSheetSlot* CListSheetSlot::GetPrevious(bool deep, bool toParent)
{
    if (parent_ == nullptr)
        return nullptr;
    const int32_t index = parent_->FindChild(this);
    if (index < 0)
        return nullptr;
    if (index == 0)
        return toParent ? parent_ : nullptr;
    CListSheetSlot* previous = parent_->GetChild(index - 1);
    while (deep && previous != nullptr) {
        CListSheetNode* node = previous->AsNode();
        // The descent to the last child stops at the first row that is a leaf, collapsed or empty,
        // which is the lowest one on display.
        if (node == nullptr || !node->IsExpanded() || !node->HasChildren())
            break;
        previous = node->GetChild(node->CountChildren() - 1);
    }
    return previous;
}

// Finds the row below: the first child if deep and expanded, then the next sibling, then with
// climb the next sibling of the nearest ancestor that has one.
CListSheetSlot* CListSheetSlot::GetNext(bool deep, bool climb)
{
    if (deep) {
        CListSheetNode* node = AsNode();
        if (node != nullptr && node->IsExpanded() && node->HasChildren())
            return node->GetChild(0);
    }
    if (parent_ == nullptr)
        return nullptr;
    const int32_t index = parent_->FindChild(this);
    if (index >= 0 && index + 1 < parent_->CountChildren())
        return parent_->GetChild(index + 1);
    // Deep is false here, since a deep step from the parent would lead back to its own first
    // child.
    return climb ? parent_->GetNext(false, true) : nullptr;
}

void CListSheetSlot::SetSelected(bool selected)
{
    // Changes the flag alone; the repaint is up to the caller, as in SetSelectedSlot.
    state_ = selected ? (state_ | kSelected) : (state_ & ~kSelected);
}

void CListSheetSlot::InvalidateSize()
{
    // The parent must hear of it as well, because its cached children size contains this row.
    state_ &= ~kSizeValid;
    if (parent_ != nullptr)
        parent_->ChildSizeChanged();
}

bool CListSheetSlot::UpdateSize()
{
    // Measuring happens here, at the first query after an invalidation. The result tells whether
    // the stored size changed, not whether it was measured.
    if ((state_ & kSizeValid) != 0)
        return false;
    Point size{0, 0};
    MeasureSize(size);
    // Negative measures count as nothing: a row cannot cover less than no pixels.
    const int16_t w = ToRowExtent(std::max(size.x, 0));
    const int16_t h = ToRowExtent(std::max(size.y, 0));
    const bool changed = w != width_ || h != height_;
    width_ = w;
    height_ = h;
    state_ |= kSizeValid;
    return changed;
}

void CListSheetSlot::GetSize(Point& out)
{
    UpdateSize();
    out = {width_, height_};
}

bool CListSheetSlot::GetTop(int32_t* y)
{
    // A row without a parent has no place: y is set to 0 and the result is false, so callers must
    // check the result and not y.
    if (parent_ == nullptr) {
        if (y != nullptr)
            *y = 0;
        return false;
    }
    return parent_->GetChildTop(this, y);
}

bool CListSheetSlot::GetRowRect(CListSheet* sheet, Rect& out)
{
    return SlotBand(*this, sheet, &CListSheetSlot::GetSize, out);
}

bool CListSheetSlot::GetTotalRect(CListSheet* sheet, Rect& out)
{
    return SlotBand(*this, sheet, &CListSheetSlot::GetTotalSize, out);
}

bool CListSheetSlot::IsVisible()
{
    // Visible means that the nodes above are expanded; a visible row may still be scrolled out of
    // the frame.
    return parent_ != nullptr && parent_->IsExpanded() && parent_->IsVisible();
}

void CListSheetSlot::Reveal()
{
    if (parent_ == nullptr)
        return;
    // Expands the ancestors from the nearest one up. A node may refuse through CanExpand, and the
    // new layout is left to the caller, as SelectSlot shows.
    parent_->SetExpanded(true);
    parent_->Reveal();
}

void CListSheetSlot::InvalidateRow(bool now)
{
    if (!IsVisible())
        return;
    if (CListSheet* sheet = GetSheet())
        sheet->InvalidateSlotRow(this, now);
}

void CListSheetSlot::Draw(CListSheet* sheet, CRegion* remaining, const Rect* row, int32_t depth)
{
    if (sheet != nullptr)
        sheet->DrawSlot(this, remaining, row, depth);
}

void CListSheetSlot::DrawTree(CListSheet* sheet, CRegion* remaining, int32_t /*top*/, int32_t /*bottom*/, int32_t y,
                              int32_t depth)
{
    if (sheet == nullptr)
        return;
    Point size;
    GetSize(size);
    const Rect row = RowBand(*sheet, y, size.y);
    Draw(sheet, remaining, &row, depth);
    // The row's band is taken out of what remains, so that CListSheet::Draw does not erase over it
    // afterwards.
    if (remaining != nullptr)
        CRegion::Subtract(*remaining, CRegion(row), *remaining);
}

CListSheetSlot* CListSheetSlot::HitTest(const Point* point, int32_t* top)
{
    if (point == nullptr || top == nullptr)
        return nullptr;
    Point size;
    GetSize(size);
    // The lower edge is exclusive: a row at 20 with height 18 takes y from 20 to 37, and 38
    // belongs to the next row.
    return point->y >= *top && point->y < AddRowExtents(*top, size.y) ? this : nullptr;
}

// From here to MultiClick the slot holds no behaviour of its own: the call goes on to the sheet
// with this row as argument, and without a sheet nothing happens.
CMenu* CListSheetSlot::GetContextMenu(CListSheet* sheet, bool* selectFirst)
{
    return sheet != nullptr ? sheet->GetSlotContextMenu(this, selectFirst) : nullptr;
}

void CListSheetSlot::GetMenuPlacement(CListSheet* sheet, CMouseEvent* event, double* xFraction, double* yFraction)
{
    if (sheet != nullptr)
        sheet->GetMenuPlacement(this, event, xFraction, yFraction);
}

void CListSheetSlot::SetCursor(CListSheet* sheet, const CMouseLocation& location, int32_t x, int32_t y)
{
    if (sheet != nullptr)
        sheet->SetSlotCursor(this, location, x, y);
}

void CListSheetSlot::SetAltCursor(CListSheet* sheet, const CMouseLocation& location, int32_t x, int32_t y)
{
    if (sheet != nullptr)
        sheet->SetSlotAltCursor(this, location, x, y);
}

void CListSheetSlot::MouseDown(CListSheet* sheet, const CMouseEvent& event, int32_t x, int32_t y)
{
    if (sheet != nullptr)
        sheet->ClickSlot(this, event, x, y);
}

void CListSheetSlot::ContextClick(CListSheet* sheet, const CMouseEvent& event, int32_t x, int32_t y)
{
    if (sheet != nullptr)
        sheet->ContextClickSlot(this, event, x, y);
}

bool CListSheetSlot::MultiClick(CListSheet* sheet, const CMouseEvent& event, int32_t count, int32_t x, int32_t y)
{
    return sheet != nullptr && sheet->MultiClickSlot(this, event, count, x, y);
}

// ---- CListSheetNode ----

CListSheetNode::~CListSheetNode()
{
    DeleteChildren();
}

void CListSheetNode::SetSelected(bool selected)
{
    CListSheetSlot::SetSelected(selected);
    if (!SelectsChildren())
        return;
    // Children must be loaded before the selection is passed down, or rows built later would miss
    // it.
    LoadChildren();
    // Loops by index with the size read again at each step, because a child's code may change the
    // array and invalidate iterators.
    for (size_t i = 0; i < children_.size(); ++i)
        children_[i]->SetSelected(selected);
}

void CListSheetNode::GetChildrenSize(Point& out)
{
    UpdateChildrenSize();
    out = {childrenWidth_, childrenHeight_};
}

void CListSheetNode::GetTotalSize(Point& out)
{
    GetSize(out);
    // A collapsed node counts as its own row. Expanded, a row of 200 by 18 over children of 240 by
    // 54 gives 240 by 72.
    if (!IsExpanded())
        return;
    Point children;
    GetChildrenSize(children);
    out.x = std::max(out.x, children.x);
    out.y = AddRowExtents(out.y, children.y);
}

void CListSheetNode::DrawTree(CListSheet* sheet, CRegion* remaining, int32_t top, int32_t bottom, int32_t y,
                              int32_t depth)
{
    Point size;
    GetSize(size);
    const int32_t rowBottom = AddRowExtents(y, size.y);
    // A row outside the band is not drawn, but its children are still looked at below, since they
    // may reach into the band.
    if (size.y > 0 && y < bottom && rowBottom > top)
        CListSheetSlot::DrawTree(sheet, remaining, top, bottom, y, depth);
    if (IsExpanded())
        DrawChildren(sheet, remaining, top, bottom, rowBottom, depth + 1);
}

// top comes in as this node's upper edge and goes out as that of the row that was hit; on a miss
// it stays unchanged.
CListSheetSlot* CListSheetNode::HitTest(const Point* point, int32_t* top)
{
    if (point == nullptr || top == nullptr)
        return nullptr;
    Point size;
    GetSize(size);
    const int32_t rowBottom = AddRowExtents(*top, size.y);
    if (point->y >= *top && point->y < rowBottom)
        return this;
    if (!IsExpanded())
        return nullptr;
    int32_t childrenTop = rowBottom;
    CListSheetSlot* hit = HitTestChildren(point, &childrenTop);
    if (hit != nullptr)
        *top = childrenTop;
    return hit;
}

void CListSheetNode::SetExpanded(bool expand)
{
    if (expand && !IsExpanded()) {
        // Loaded first, so that CanExpand is asked when the children are there.
        LoadChildren();
        if (CanExpand()) {
            state_ |= kExpanded;
            // Goes straight to the parent: the children's own size is unchanged, but the parent's
            // sum now includes them.
            PropagateSizeChange();
            OnExpanded();
        }
    } else if (!expand && IsExpanded()) {
        if (CanCollapse()) {
            state_ &= ~kExpanded;
            // ChildSizeChanged would not do here: with the flag already cleared it stops at this
            // node, and the parent would keep the expanded height.
            PropagateSizeChange();
            OnCollapsed();
        }
    }
}

void CListSheetNode::MarkChildrenUnloaded()
{
    // The old rows stay in the array until the next LoadChildren replaces them.
    state_ &= ~kChildrenLoaded;
    ChildSizeChanged();
}

bool CListSheetNode::LoadChildren()
{
    if ((state_ & kChildrenLoaded) != 0)
        return false;
    // Set before the rows are built, so that calls back into LoadChildren from DeleteChildren or
    // BuildChildren return at once and do not start over.
    state_ |= kChildrenLoaded;
    state_ &= ~kChildrenSizeValid;
    DeleteChildren();
    BuildChildren();
    // The row itself is repainted too, as it may look different once its children are known.
    InvalidateRow(false);
    return true;
}

bool CListSheetNode::ReloadChildren()
{
    MarkChildrenUnloaded();
    return LoadChildren();
}

void CListSheetNode::ClearChildren()
{
    // Leaves the node unloaded, so the next query builds the children again. RemoveAllChildren, in
    // contrast, leaves it loaded and empty.
    MarkChildrenUnloaded();
    DeleteChildren();
}

bool CListSheetNode::LoadAllChildren()
{
    bool loaded = LoadChildren();
    // The recursive call stands before the "or", so a child is loaded even when an earlier one
    // already set the result.
    for (size_t i = 0; i < children_.size(); ++i)
        if (CListSheetNode* node = children_[i]->AsNode())
            loaded = node->LoadAllChildren() || loaded;
    return loaded;
}

bool CListSheetNode::LoadExpandedChildren()
{
    bool loaded = LoadChildren();
    // A collapsed node loads its direct children but goes no deeper.
    if (IsExpanded())
        for (size_t i = 0; i < children_.size(); ++i)
            if (CListSheetNode* node = children_[i]->AsNode())
                loaded = node->LoadExpandedChildren() || loaded;
    return loaded;
}

CListSheetSlot* CListSheetNode::GetChild(int32_t index) const
{
    if (index < 0 || index >= CountChildren())
        return nullptr;
    return children_[static_cast<size_t>(index)];
}

int32_t CListSheetNode::FindChild(const CListSheetSlot* slot) const
{
    if (slot == nullptr)
        return -1;
    const auto it = std::find(children_.begin(), children_.end(), slot);
    return it == children_.end() ? -1 : static_cast<int32_t>(it - children_.begin());
}

int32_t CListSheetNode::IndexOfChild(const CListSheetSlot* slot) const
{
    // 0 means the first child or a row that is not here; FindChild tells the two apart with -1.
    return std::max(FindChild(slot), 0);
}

void CListSheetNode::InsertChild(CListSheetSlot* slot, int32_t index, bool update, bool now)
{
    // Loading comes first, because a later load would delete the inserted row together with the
    // old ones. The row's parent is not set here, and positions and sheet lookups go through that
    // parent.
    LoadChildren();
    // A row already in the array would be owned twice and deleted twice.
    if (slot == nullptr || slot == this || FindChild(slot) >= 0)
        return;
    // With 3 children, -5 becomes 0 and 9 becomes 3, which appends.
    const int32_t at = std::clamp(index, 0, CountChildren());
    try {
        if (children_.size() == children_.capacity())
            children_.reserve(children_.size() + 32);
        children_.insert(children_.begin() + at, slot);
    } catch (const std::bad_alloc&) {
        // The node owns the row from here on, so it deletes it when there is no memory to store
        // it; the caller's pointer is then dead.
        delete slot;
        return;
    }
    // Before RequestLayout, which would otherwise work with the old cached size. With update false
    // the layout waits, so several changes can share one request.
    ChildSizeChanged();
    if (update)
        if (CListSheet* sheet = GetSheet())
            sheet->RequestLayout(now);
}

void CListSheetNode::AppendChild(CListSheetSlot* slot, bool update, bool now)
{
    // Needed before CountChildren is read for the call: an unloaded node would give a count that
    // no longer fits after loading.
    LoadChildren();
    InsertChild(slot, CountChildren(), update, now);
}

void CListSheetNode::PrependChild(CListSheetSlot* slot, bool update, bool now)
{
    LoadChildren();
    InsertChild(slot, 0, update, now);
}

void CListSheetNode::MoveChild(CListSheetSlot* slot, int32_t index, bool update, bool now)
{
    LoadChildren();
    if (index < 0 || index >= CountChildren())
        return;
    const int32_t from = FindChild(slot);
    if (from < 0 || from == index)
        return;
    // The index is the final place after the removal: moving A to 2 in A B C D gives B C D, then B
    // C A D. The erase leaves room, so the insert does not allocate.
    children_.erase(children_.begin() + from);
    children_.insert(children_.begin() + index, slot);
    ChildSizeChanged();
    if (update)
        if (CListSheet* sheet = GetSheet())
            sheet->RequestLayout(now);
}

void CListSheetNode::RemoveChild(CListSheetSlot* slot, bool update, bool now)
{
    LoadChildren();
    const int32_t index = FindChild(slot);
    if (index >= 0)
        RemoveChildAt(index, update, now);
}

void CListSheetNode::RemoveChildAt(int32_t index, bool update, bool now)
{
    LoadChildren();
    if (index < 0 || index >= CountChildren())
        return;
    CListSheetSlot* child = children_[static_cast<size_t>(index)];
    CListSheet* sheet = GetSheet();
    // The sheet drops its pointers while the row still exists. This covers the row alone; a node's
    // descendants are forgotten when its destructor deletes them.
    if (sheet != nullptr)
        sheet->ForgetSlot(child);
    children_.erase(children_.begin() + index);
    delete child;
    ChildSizeChanged();
    if (update && sheet != nullptr)
        sheet->RequestLayout(now);
}

void CListSheetNode::RemoveAllChildren(bool update, bool now)
{
    if (HasChildren()) {
        DeleteChildren();
        ChildSizeChanged();
    }
    // Marked as loaded even if it was not, so that BuildChildren does not fill the emptied node
    // again.
    state_ |= kChildrenLoaded;
    if (update)
        if (CListSheet* sheet = GetSheet())
            sheet->RequestLayout(now);
}

bool CListSheetNode::GetChildrenTop(int32_t* y)
{
    int32_t top = 0;
    if (!GetTop(&top)) {
        if (y != nullptr)
            *y = 0;
        return false;
    }
    Point size;
    GetSize(size);
    if (y != nullptr)
        *y = AddRowExtents(top, size.y);
    return true;
}

// Adds up the siblings above: children that start at 40 with totals of 18 and 54 put the third one
// at 112. Children of a collapsed node have no place.
bool CListSheetNode::GetChildTop(const CListSheetSlot* child, int32_t* y)
{
    int32_t top = 0;
    if (!IsExpanded() || !GetChildrenTop(&top)) {
        if (y != nullptr)
            *y = 0;
        return false;
    }
    // A null child asks for the start of the child list and counts as found. For a stranger the
    // walk ends below the last child and returns false.
    bool found = child == nullptr;
    for (size_t i = 0; i < children_.size() && !found; ++i) {
        if (children_[i] == child) {
            found = true;
            break;
        }
        Point total;
        children_[i]->GetTotalSize(total);
        top = AddRowExtents(top, total.y);
    }
    if (y != nullptr)
        *y = top;
    return found;
}

bool CListSheetNode::GetChildrenRect(CListSheet* sheet, Rect& out)
{
    int32_t y = 0;
    // Covers the children without this node's own row, unlike GetTotalRect.
    if (sheet == nullptr || !IsExpanded() || !GetChildrenTop(&y))
        return false;
    Point children;
    GetChildrenSize(children);
    Rect interior, bounds;
    sheet->GetInterior(interior);
    sheet->GetBounds(bounds);
    out = {interior.left, y, bounds.right, AddRowExtents(y, children.y)};
    return true;
}

void CListSheetNode::PropagateSizeChange()
{
    if (parent_ != nullptr)
        parent_->ChildSizeChanged();
}

void CListSheetNode::ChildSizeChanged()
{
    state_ &= ~kChildrenSizeValid;
    // The climb stops at a collapsed node, because its total leaves the children out. Its own
    // cache is cleared all the same, ready for the next expansion.
    if (IsExpanded())
        PropagateSizeChange();
}

bool CListSheetNode::UpdateChildrenSize()
{
    if ((state_ & kChildrenSizeValid) != 0)
        return false;
    Point size{0, 0};
    ComputeChildrenSize(size);
    const bool changed = size.x != childrenWidth_ || size.y != childrenHeight_;
    childrenWidth_ = size.x;
    childrenHeight_ = size.y;
    state_ |= kChildrenSizeValid;
    return changed;
}

void CListSheetNode::InvalidateRowAndChildren(bool now)
{
    if (!IsVisible())
        return;
    if (CListSheet* sheet = GetSheet())
        sheet->InvalidateSlotTree(this, now);
}

void CListSheetNode::DrawChildren(CListSheet* sheet, CRegion* remaining, int32_t top, int32_t bottom, int32_t y,
                                  int32_t depth)
{
    Point children;
    GetChildrenSize(children);
    // Tests the whole block first, so a subtree outside the band costs one comparison and no walk.
    if (children.y < 1 || y >= bottom || AddRowExtents(y, children.y) <= top)
        return;
    LoadChildren();
    for (size_t i = 0; i < children_.size(); ++i) {
        Point total;
        children_[i]->GetTotalSize(total);
        if (total.y <= 0)
            continue;
        // Blocks that end above the band are stepped over by height; the loop ends at the first
        // one that reaches its bottom.
        const int32_t end = AddRowExtents(y, total.y);
        if (end > top)
            children_[i]->DrawTree(sheet, remaining, top, bottom, y, depth);
        y = end;
        if (y >= bottom)
            break;
    }
}

CListSheetSlot* CListSheetNode::HitTestChildren(const Point* point, int32_t* top)
{
    if (point == nullptr || top == nullptr)
        return nullptr;
    Point children;
    GetChildrenSize(children);
    // Like drawing, the search rejects the whole block before it walks the children, and both step
    // by total heights, so a hit matches what is drawn.
    if (children.y < 1 || point->y < *top || point->y >= AddRowExtents(*top, children.y))
        return nullptr;
    LoadChildren();
    int32_t y = *top;
    for (size_t i = 0; i < children_.size() && point->y >= y; ++i) {
        Point total;
        children_[i]->GetTotalSize(total);
        if (total.y <= 0)
            continue;
        const int32_t end = AddRowExtents(y, total.y);
        if (point->y < end) {
            int32_t rowTop = y;
            CListSheetSlot* hit = children_[i]->HitTest(point, &rowTop);
            if (hit != nullptr)
                *top = rowTop;
            // The blocks do not overlap, so the one holding the point gives the final answer, even
            // if that is null.
            return hit;
        }
        y = end;
    }
    return nullptr;
}

void CListSheetNode::DeleteChildren()
{
    if (children_.empty())
        return;
    // Taken out first: a row's destructor or the sheet may look at this node meanwhile.
    std::vector<CListSheetSlot*> doomed;
    doomed.swap(children_);
    // All rows are forgotten before the first is deleted, so no pointer in the sheet refers to a
    // row of this list while the destructors run.
    if (CListSheet* sheet = GetSheet())
        for (CListSheetSlot* child : doomed)
            sheet->ForgetSlot(child);
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        delete *it;
}

void CListSheetNode::ComputeChildrenSize(Point& out)
{
    // Measuring loads the children. Collapsed children are not loaded by this, since their
    // GetTotalSize returns before asking for the children's size.
    LoadChildren();
    out = {0, 0};
    for (size_t i = 0; i < children_.size(); ++i) {
        Point total;
        children_[i]->GetTotalSize(total);
        // Rows lie one below the other, so the width is the widest total and the height the sum.
        out.x = std::max(out.x, total.x);
        out.y = AddRowExtents(out.y, std::max(total.y, 0));
    }
}

// ---- CListSheetRoot ----

CListSheetRoot::~CListSheetRoot()
{
    // Done here and not left to the node's destructor: by then virtual calls no longer reach the
    // root's overrides.
    DeleteChildren();
}

bool CListSheetRoot::GetChildrenTop(int32_t* y)
{
    if (sheet_ == nullptr) {
        if (y != nullptr)
            *y = 0;
        return false;
    }
    Rect interior;
    sheet_->GetInterior(interior);
    // The root has no row of its own on display, so its children start at the interior's top edge.
    if (y != nullptr)
        *y = interior.top;
    return true;
}

void CListSheetRoot::PropagateSizeChange()
{
    // The climb of size changes ends here: the sheet's layout becomes invalid and the next
    // UpdateLayout measures again.
    if (sheet_ != nullptr)
        sheet_->InvalidateLayout();
}

void CListSheetRoot::BuildChildren()
{
    if (sheet_ == nullptr)
        return;
    sheet_->FillRoot(children_);
    // The array came back from application code: nulls and rows named twice would crash the
    // walks or be deleted twice.
    std::unordered_set<CListSheetSlot*> seen;
    std::vector<CListSheetSlot*> kept;
    kept.reserve(children_.size());
    for (CListSheetSlot* slot : children_)
        if (slot != nullptr && slot != this && seen.insert(slot).second)
            kept.push_back(slot);
    children_.swap(kept);
}

// ---- CListSheet ----

CListSheet::CListSheet(CView* parent, const CViewParams& params) : CSheet(parent, params) {}

CListSheet::CListSheet(CView* parent, const CViewParams& params, const Rect& frame, uint32_t options, uint32_t binding,
                       int32_t boundsWidth, int32_t boundsHeight, uint32_t id)
    : CSheet(parent, params, frame, options, binding, boundsWidth, boundsHeight, id)
{
}

CListSheet::~CListSheet()
{
    Release();
    // Anything that asked for the root after the release made a new one.
    delete root_;
    root_ = nullptr;
}

void CListSheet::Release()
{
    if (root_ != nullptr) {
        CListSheetRoot* root = root_;
        // Cleared before the delete, so that code running meanwhile does not reach the dying root
        // through the field.
        root_ = nullptr;
        delete root;
    }
    selected_ = hot_ = contextSlot_ = lastClick_ = nullptr;
    hotPart_ = 0;
    CSheet::Release();
}

void CListSheet::OnDispose()
{
    CSheet::OnDispose();
    // Expanding the root loads the first level through FillRoot; while the root is collapsed, Draw
    // and HitTestSlot find no rows.
    GetRootNode()->SetExpanded(true);
    RequestLayout(false);
}

CListSheetRoot* CListSheet::GetRootNode()
{
    // Made on first use, and again if someone asks after Release.
    if (root_ == nullptr)
        root_ = CreateRoot();
    return root_;
}

CListSheetRoot* CListSheet::CreateRoot()
{
    return new CListSheetRoot(this);
}

// Compares the pointer without looking into the row. A selected row is dropped silently: no
// repaint and no OnSelectionChanged.
void CListSheet::ForgetSlot(const CListSheetSlot* slot)
{
    if (slot == nullptr)
        return;
    if (selected_ == slot)
        selected_ = nullptr;
    if (hot_ == slot) {
        hot_ = nullptr;
        hotPart_ = 0;
    }
    if (lastClick_ == slot)
        lastClick_ = nullptr;
    // Not in the list of references to clear, but a menu open over a row that goes away
    // would hand its messages to a deleted row.
    if (contextSlot_ == slot)
        contextSlot_ = nullptr;
}

void CListSheet::UpdateLayout(bool now)
{
    if (IsLayoutValid())
        return;
    Point size{0, 0};
    // Loads and measures whatever part of the tree has no valid size; the rest comes from the
    // caches.
    GetRootNode()->GetChildrenSize(size);
    // Without any height there is nothing to show, so the interior gets no width either.
    if (size.y == 0)
        size.x = 0;
    SetInterior({0, 0, size.x, size.y}, true);
    state_ |= kLayoutValid;
    DrawInteriorNow(now);
}

void CListSheet::LoadNode(CListSheetNode* node, bool now)
{
    if (node != nullptr && node->LoadChildren())
        RequestLayout(now);
}

void CListSheet::ReloadNode(CListSheetNode* node, bool now)
{
    if (node == nullptr)
        return;
    // Looks for the node among the ancestors of the selected row. If it is one, the selection is
    // cleared while that row still exists. The walk starts at the parent, so a selected node keeps
    // its own selection when it is reloaded.
    for (CListSheetNode* up = selected_ != nullptr ? selected_->GetParentNode() : nullptr; up != nullptr;
         up = up->GetParentNode()) {
        if (up == node) {
            ClearSelection(now);
            break;
        }
    }
    if (node->ReloadChildren())
        RequestLayout(now);
}

void CListSheet::SetNodeExpanded(CListSheetNode* node, bool expand, bool now)
{
    if (node == nullptr || node->IsExpanded() == expand)
        return;
    node->SetExpanded(expand);
    // Requested before the reveal, which needs the sizes after the change to scroll to the right
    // place.
    RequestLayout(now);
    RevealSlotAndChildren(node, true);
}

void CListSheet::SetChildrenExpanded(CListSheetNode* node, bool expand, bool now)
{
    if (node == nullptr)
        return;
    node->LoadChildren();
    bool changed = false;
    // Direct children only; deeper nodes keep their state and show it again when their parent
    // opens.
    for (int32_t i = 0; i < node->CountChildren(); ++i) {
        CListSheetNode* child = node->GetChild(i) != nullptr ? node->GetChild(i)->AsNode() : nullptr;
        if (child != nullptr && child->IsExpanded() != expand) {
            child->SetExpanded(expand);
            changed = true;
        }
    }
    if (changed)
        RequestLayout(now);
}

bool CListSheet::SetSelectedSlot(CListSheetSlot* slot, bool now)
{
    if (slot == selected_)
        return false;
    CListSheetSlot* old = selected_;
    // Set before the rows are told, so code that runs from their SetSelected already sees the new
    // selection. A null slot clears it.
    selected_ = slot;
    auto invalidate = [this, now](CListSheetSlot* row) {
        CListSheetNode* node = row->AsNode();
        // A node that selects its children changes their look as well, so the whole subtree is
        // repainted.
        if (node != nullptr && node->SelectsChildren())
            InvalidateSlotTree(row, now);
        else
            InvalidateSlotRow(row, now);
    };
    if (old != nullptr) {
        old->SetSelected(false);
        invalidate(old);
    }
    if (slot != nullptr) {
        slot->SetSelected(true);
        invalidate(slot);
    }
    OnSelectionChanged(now);
    return true;
}

void CListSheet::RevealSlot(CListSheetSlot* slot, bool exact)
{
    RevealSlotRect(slot, &CListSheetSlot::GetRowRect, exact);
}

void CListSheet::RevealSlotAndChildren(CListSheetSlot* slot, bool exact)
{
    RevealSlotRect(slot, &CListSheetSlot::GetTotalRect, exact);
}

void CListSheet::RevealSlotRect(CListSheetSlot* slot, SlotRectGetter getRect, bool exact)
{
    Rect rect;
    // A row under a collapsed node has no rectangle to scroll to, so nothing happens; SelectSlot
    // therefore opens the ancestors first.
    if (slot == nullptr || !slot->IsVisible() || !(slot->*getRect)(this, rect))
        return;
    if (exact)
        RevealRectWith(rect, true, true, false);
    else
        RevealRectCentered(rect, true, false);
}

void CListSheet::SelectSlot(CListSheetSlot* slot, bool reveal, bool select, bool expand, bool redraw)
{
    if (select)
        SetSelectedSlot(slot, false);
    if (slot == nullptr)
        return;
    bool expanded = false;
    if (expand) {
        CListSheetNode* node = slot->AsNode();
        if (node != nullptr && !node->IsExpanded()) {
            node->SetExpanded(true);
            // Asked again, because CanExpand may have refused.
            expanded = node->IsExpanded();
        }
    }
    const bool wasVisible = slot->IsVisible();
    if (!wasVisible)
        slot->Reveal();
    // Comes before the reveal below, and is left out when neither the row nor its ancestors were
    // opened.
    if (!wasVisible || expanded)
        RequestLayout(false);
    if (redraw && IsShown())
        RedrawDraw();
    if (reveal)
        RevealSlot(slot, false);
}

void CListSheet::InvalidateSlotRow(CListSheetSlot* slot, bool now)
{
    InvalidateSlotRect(slot, &CListSheetSlot::GetRowRect, now);
}

void CListSheet::InvalidateSlotTree(CListSheetSlot* slot, bool now)
{
    InvalidateSlotRect(slot, &CListSheetSlot::GetTotalRect, now);
}

void CListSheet::InvalidateSlotRect(CListSheetSlot* slot, SlotRectGetter getRect, bool now)
{
    Rect rect, frame;
    if (slot == nullptr || !IsShown() || !(slot->*getRect)(this, rect))
        return;
    GetFrameRect(frame);
    CRegion region(rect);
    // Clipped to the frame, so a row that is scrolled out leaves an empty region and causes no
    // painting.
    CRegion::Intersect(region, CRegion(frame), region);
    if (!region.IsEmpty())
        DrawInInteriorNow(region, now);
}

void CListSheet::DrawSlot(CListSheetSlot* /*slot*/, CRegion* /*remaining*/, const Rect* row, int32_t /*depth*/)
{
    if (row == nullptr || GetPort() == nullptr)
        return;
    // The default row is plain background: the background ink if there is one, otherwise a port
    // erase of the same rectangle.
    const CInk* ink = nullptr;
    GetBackgroundInk(ink, nullptr);
    if (ink != nullptr)
        GetPort()->EraseRectWith(*row, *ink);
    else
        GetPort()->EraseRegion(CRegion(*row));
}

void CListSheet::EraseRemainder(const CRegion& region)
{
    EraseWithBackground(region);
}

void CListSheet::Draw(const CRegion& region)
{
    CListSheetRoot* root = GetRootNode();
    // A copy that the rows cut their bands from while they draw. What is left at the end belongs
    // to no row and is erased once, without painting over them.
    CRegion remaining(region);
    if (root->IsExpanded()) {
        Rect band, interior;
        region.GetBounds(band);
        GetInterior(interior);
        root->DrawChildren(this, &remaining, band.top, band.bottom, interior.top, 0);
    }
    if (!remaining.IsEmpty())
        EraseRemainder(remaining);
}

CListSheetSlot* CListSheet::HitTestSlot(const Point* point, int32_t* top)
{
    Rect interior;
    GetInterior(interior);
    // Set before the search, so a miss reports the interior's top edge.
    if (top != nullptr)
        *top = interior.top;
    CListSheetRoot* root = GetRootNode();
    if (point == nullptr || !root->IsExpanded())
        return nullptr;
    int32_t found = interior.top;
    CListSheetSlot* hit = root->HitTestChildren(point, &found);
    if (hit != nullptr && top != nullptr)
        *top = found;
    return hit;
}

CListSheetSlot* CListSheet::HitWithOffsets(const Point& point, int32_t& x, int32_t& y)
{
    int32_t top = 0;
    CListSheetSlot* hit = HitTestSlot(&point, &top);
    Rect interior;
    GetInterior(interior);
    // x counts from the interior's left edge and y from the top of the row: a point at 75 on a row
    // at 60 gives 15. On a miss y counts from the interior's top.
    x = point.x - interior.left;
    y = point.y - top;
    return hit;
}

void CListSheet::SetHotSlot(CListSheetSlot* slot, int32_t part, bool now)
{
    if (slot == hot_ && part == hotPart_)
        return;
    CListSheetSlot* old = hot_;
    hot_ = slot;
    hotPart_ = part;
    // Moving to another part of the same row repaints it once, through the second test below.
    if (old != nullptr && old != slot)
        InvalidateSlotRow(old, now);
    if (slot != nullptr)
        InvalidateSlotRow(slot, now);
}

void CListSheet::TrackHot(const CMouseLocation& location)
{
    CListSheetSlot* hit = nullptr;
    int32_t part = 0;
    // A disabled or inactive sheet finds no hit, so the call below clears the hot row. The same
    // happens where the row's HitPart says no.
    if (IsEnabled() && IsActive()) {
        int32_t x = 0, y = 0;
        hit = HitWithOffsets({location.x, location.y}, x, y);
        if (hit != nullptr && !hit->HitPart(x, y, &part)) {
            hit = nullptr;
            part = 0;
        }
    }
    SetHotSlot(hit, part, true);
}

CMenu* CListSheet::GetSlotContextMenu(CListSheetSlot* /*slot*/, bool* /*selectFirst*/)
{
    return GetSheetContextMenu();
}

void CListSheet::GetMenuPlacement(CListSheetSlot* /*slot*/, CMouseEvent* event, double* xFraction, double* yFraction)
{
    if (xFraction != nullptr)
        *xFraction = 0.0;
    if (yFraction != nullptr)
        *yFraction = 0.0;
    if (event != nullptr)
        event->x += 4;
}

void CListSheet::PopUpContextMenu(const CMouseEvent& event, CMenu* menu, CListSheetSlot* slot)
{
    if (menu == nullptr)
        return;
    // The row may shift the position in the copy, while the original event still goes to the menu
    // call.
    CMouseEvent copy(event);
    double fx = 0.0, fy = 0.0;
    if (slot != nullptr)
        slot->GetMenuPlacement(this, &copy, &fx, &fy);
    else
        copy.x += 4;
    PopUpMenuForPress(
        *menu, this, *this, event, {copy.x, copy.y}, fx, fy,
        [this, slot] {
            // While this is set, OfferToSlots gives the row the messages first.
            contextSlot_ = slot;
            InvalidateSlotRow(slot, true);
        },
        [this] {
            // The menu may have removed the row meanwhile (ForgetSlot then cleared the field).
            CListSheetSlot* still = contextSlot_;
            contextSlot_ = nullptr;
            InvalidateSlotRow(still, true);
        });
}

void CListSheet::SetCursor(const CMouseLocation& location)
{
    int32_t x = 0, y = 0;
    if (CListSheetSlot* hit = HitWithOffsets({location.x, location.y}, x, y))
        hit->SetCursor(this, location, x, y);
    else
        SetOutsideCursor(location);
}

void CListSheet::SetAltCursor()
{
    // The view's alternate cursor comes without a location: the hot row is the one under the
    // mouse.
    const CMouseLocation location;
    if (hot_ != nullptr)
        hot_->SetAltCursor(this, location, 0, 0);
    else
        SetOutsideAltCursor(location);
}

void CListSheet::SetOutsideCursor(const CMouseLocation& /*location*/)
{
    GetArrowCursor().SetCurrent();
}

void CListSheet::SetOutsideAltCursor(const CMouseLocation& location)
{
    if (GetSheetContextMenu() != nullptr)
        GetCursor25046().SetCurrent();
    else
        SetOutsideCursor(location);
}

void CListSheet::SetSlotCursor(CListSheetSlot* /*slot*/, const CMouseLocation& /*location*/, int32_t /*x*/,
                               int32_t /*y*/)
{
    GetArrowCursor().SetCurrent();
}

void CListSheet::SetSlotAltCursor(CListSheetSlot* slot, const CMouseLocation& location, int32_t x, int32_t y)
{
    // Without a context menu the row shows its normal cursor instead.
    if (slot != nullptr && slot->GetContextMenu(this, nullptr) != nullptr)
        GetCursor25046().SetCurrent();
    else if (slot != nullptr)
        slot->SetCursor(this, location, x, y);
}

void CListSheet::ClickOutside(const CMouseEvent& /*event*/)
{
    ClearSelection(true);
}

void CListSheet::ContextClickOutside(const CMouseEvent& event)
{
    // Without a menu the context click acts as a plain click outside and clears the selection.
    if (CMenu* menu = GetSheetContextMenu())
        PopUpContextMenu(event, menu, nullptr);
    else
        ClickOutside(event);
}

void CListSheet::ClickSlot(CListSheetSlot* slot, const CMouseEvent& /*event*/, int32_t /*x*/, int32_t /*y*/)
{
    SetSelectedSlot(slot, true);
}

void CListSheet::ContextClickSlot(CListSheetSlot* slot, const CMouseEvent& event, int32_t x, int32_t y)
{
    if (slot == nullptr)
        return;
    bool selectFirst = false;
    CMenu* menu = slot->GetContextMenu(this, &selectFirst);
    if (menu == nullptr) {
        // A row without a menu treats the context click as an ordinary press, which by default
        // selects it.
        slot->MouseDown(this, event, x, y);
        return;
    }
    // Selected before the menu opens, so that the menu's messages find the row selected.
    if (selectFirst)
        SetSelectedSlot(slot, true);
    PopUpContextMenu(event, menu, slot);
}

bool CListSheet::MultiClickSlot(CListSheetSlot* slot, const CMouseEvent& /*event*/, int32_t count, int32_t /*x*/,
                                int32_t /*y*/)
{
    // A leaf or a single click is not handled. A node switches between open and closed on any
    // count above 1.
    if (count <= 1 || slot == nullptr)
        return false;
    CListSheetNode* node = slot->AsNode();
    if (node == nullptr)
        return false;
    SetNodeExpanded(node, !node->IsExpanded(), true);
    return true;
}

void CListSheet::MouseDownPrimary(const CMouseEvent& event)
{
    if (!IsEnabled() || !IsActive()) {
        lastClick_ = nullptr;
        return;
    }
    int32_t x = 0, y = 0;
    CListSheetSlot* hit = HitWithOffsets({event.x, event.y}, x, y);
    // Stored before the handler runs: if that removes the row, ForgetSlot can still clear the
    // field.
    lastClick_ = hit;
    if (hit != nullptr)
        hit->MouseDown(this, event, x, y);
    else
        ClickOutside(event);
}

bool CListSheet::MultiClickPrimary(const CMouseEvent& event, int32_t count)
{
    if (!IsEnabled() || !IsActive())
        return false;
    int32_t x = 0, y = 0;
    CListSheetSlot* hit = HitWithOffsets({event.x, event.y}, x, y);
    if (hit == nullptr) {
        lastClick_ = nullptr;
        return false;
    }
    // The rows may have moved between two clicks. A click on another row than the last one starts
    // a new count and does not toggle a row that was pressed once.
    if (hit != lastClick_) {
        ResetClickCount();
        lastClick_ = hit;
        return false;
    }
    return hit->MultiClick(this, event, count, x, y);
}

void CListSheet::MouseDownContext(const CMouseEvent& event)
{
    // A context press breaks the run, so the next multi-click does not match a row pressed before
    // it.
    lastClick_ = nullptr;
    if (!IsEnabled() || !IsActive())
        return;
    int32_t x = 0, y = 0;
    if (CListSheetSlot* hit = HitWithOffsets({event.x, event.y}, x, y))
        hit->ContextClick(this, event, x, y);
    else
        ContextClickOutside(event);
}

void CListSheet::GetScrollLimits(Point& out) const
{
    Point position, range;
    GetScrollPosition(position);
    GetScrollRange(range);
    // The horizontal limit is the present position, while the vertical one is the full range.
    out = {position.x, range.y};
}

bool CListSheet::HandleTreeKeys(CKeyboardMessage& msg)
{
    CListSheetRoot* root = GetRootNode();
    if (msg.IsKeyDown(kTreeKeyDown)) {
        // With nothing selected, down starts at the first row and up at the last one on display.
        CListSheetSlot* next = selected_ == nullptr ? root->GetChild(0) : selected_->GetNext(true, true);
        // The root can come back from the walk but has no row, so it is not selected. The key
        // counts as handled even if there is nowhere to go.
        if (next != nullptr && next != root)
            SelectSlot(next, true, true, false, false);
        return true;
    }
    if (msg.IsKeyDown(kTreeKeyUp)) {
        CListSheetSlot* previous = nullptr;
        if (selected_ == nullptr) {
            previous = root->GetChild(root->CountChildren() - 1);
            while (previous != nullptr) {
                CListSheetNode* node = previous->AsNode();
                if (node == nullptr || !node->IsExpanded() || !node->HasChildren())
                    break;
                previous = node->GetChild(node->CountChildren() - 1);
            }
        } else {
            previous = selected_->GetPrevious(true, true);
        }
        if (previous != nullptr && previous != root)
            SelectSlot(previous, true, true, false, false);
        return true;
    }
    CModifierKeys control;
    control.SetControl(true);
    if (msg.IsKeyDownWith(kTreeKeyRight, control, false)) {
        CListSheetNode* node = selected_ != nullptr ? selected_->AsNode() : nullptr;
        if (node != nullptr && !node->IsExpanded()) {
            // An unloaded node does not know its children yet, so they are loaded before
            // HasChildren decides whether it opens.
            node->LoadChildren();
            if (node->HasChildren())
                SetNodeExpanded(node, true, false);
        }
        return true;
    }
    if (msg.IsKeyDownWith(kTreeKeyLeft, control, false)) {
        CListSheetNode* node = selected_ != nullptr ? selected_->AsNode() : nullptr;
        if (node != nullptr && node->IsExpanded())
            SetNodeExpanded(node, false, false);
        return true;
    }
    return false;
}

bool CListSheet::OnKeyMessage(CKeyboardMessage& msg)
{
    return HandleTreeKeys(msg) || CSheet::OnKeyMessage(msg);
}

// The row of the open context menu first, then the selected row.
template <typename Message>
bool CListSheet::OfferToSlots(Message& msg, bool (CListSheetSlot::*handler)(Message&))
{
    // Stops at the first handler that accepts. selected_ is read after the first handler has run,
    // so a row removed by it is already forgotten and not called.
    return (contextSlot_ != nullptr && (contextSlot_->*handler)(msg)) ||
           (selected_ != nullptr && (selected_->*handler)(msg));
}

bool CListSheet::HandleMenu(CMenuMessage& msg)
{
    // Rows come first, then the sheet's own hook, then the base class; the first that returns true
    // ends the chain.
    return OfferToSlots(msg, &CListSheetSlot::OnMenuMessage) || OnMenuMessage(msg) || CSheet::HandleMenu(msg);
}

bool CListSheet::HandleCommand(CCommandMessage& msg)
{
    return OfferToSlots(msg, &CListSheetSlot::OnCommandMessage) || OnCommandMessage(msg) || CSheet::HandleCommand(msg);
}

bool CListSheet::HandleValue(CValueMessage& msg)
{
    return OfferToSlots(msg, &CListSheetSlot::OnValueMessage) || OnValueMessage(msg) || CSheet::HandleValue(msg);
}

bool CListSheet::HandleKey(CKeyboardMessage& msg)
{
    // A hidden, inactive or disabled sheet does not offer keys to its rows, but the base class
    // still gets them.
    if (IsShown() && IsActive() && IsEnabled() &&
        (OfferToSlots(msg, &CListSheetSlot::OnKeyMessage) || OnKeyMessage(msg)))
        return true;
    return CSheet::HandleKey(msg);
}

}  // namespace Tarvik
