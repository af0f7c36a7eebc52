/*
 * Lays out a row of menu titles, draws them and opens the item menu under a press. UpdateLayout
 * measures the titles into layout_ and sets textTop_, lineHeight_ and pad_; GetItemRect and
 * GetItemHiliteRect turn these into the rectangles that drawing, hit testing and invalidation
 * share. HitTestItem looks only at spans already measured, so the pointer, press and drawing
 * handlers call UpdateLayout first. The hot and open indexes change through SetHighlight, which
 * repaints just the titles affected.
 */
#include "framework/controls/CMenuBarPane.h"

#include <algorithm>

#include "framework/panes/CGraphic.h"
#include "framework/controls/CMenu.h"
#include "framework/controls/ControlSizes.h"
#include "framework/core/CService.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/views/CCursor.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

// A bar shows one line of titles; a menu claiming more items than this is read only this far.
constexpr int32_t kMaxBarTitles = 4096;

// Null counts as an empty menu and a negative count becomes 0, so callers can loop over the result
// without checks of their own.
int32_t BarItemCount(CMenu* menu)
{
    return menu == nullptr ? 0 : std::clamp(menu->CountItemMenus(), 0, kMaxBarTitles);
}

// Falls back to a default-constructed font when the reader returns null, so barFont_ can be used
// without a check.
CFont BarFontOf(const CViewParams& params)
{
    const CFont* font = ReadMenuBarFont(params);
    return font != nullptr ? *font : CFont();
}

}  // namespace

CMenuBarPane::CMenuBarPane(CView* parent, const CViewParams& params)
    : CPane(parent, params), barFont_(BarFontOf(params))
{
}

CMenuBarPane::~CMenuBarPane()
{
    Release();
}

void CMenuBarPane::SetMenu(CMenu* menu, bool now)
{
    // The same pointer is ignored even if the menu's titles have changed; a caller that edited
    // them uses InvalidateLayout.
    if (menu == menu_)
        return;
    menu_ = menu;
    InvalidateLayout(now);
}

void CMenuBarPane::InvalidateLayout(bool now)
{
    // Only marks the spans as stale. They stay in place until the next UpdateLayout that finds a
    // port.
    layoutValid_ = false;
    DrawOwnDrawNow(now);
}

void CMenuBarPane::GetItemRect(Rect& out, int32_t index)
{
    Rect interior;
    GetInterior(interior);
    out.top = ClampToInt32(int64_t{interior.top} + textTop_);
    out.bottom = ClampToInt32(int64_t{out.top} + lineHeight_);
    // An index without a span gives a zero-width rectangle at the interior's left edge, still with
    // the line's top and bottom.
    if (index < 0 || static_cast<size_t>(index) >= layout_.size()) {
        out.left = out.right = interior.left;
        return;
    }
    out.left = ClampToInt32(int64_t{interior.left} + layout_[index].x);
    out.right = ClampToInt32(int64_t{out.left} + layout_[index].width);
}

void CMenuBarPane::GetItemHiliteRect(Rect& out, int32_t index)
{
    GetItemRect(out, index);
    Rect interior;
    GetInterior(interior);
    // Widens the title by one pad on each side and takes the full interior height. Titles lie two
    // pads apart, so neighbours touch without overlapping: with a pad of 6 and a first title 40
    // wide, that title spans 12 to 52 and its highlight 6 to 58, while the next title starts at 64
    // and its highlight at 58.
    out = {ClampToInt32(int64_t{out.left} - pad_), interior.top, ClampToInt32(int64_t{out.right} + pad_),
           interior.bottom};
}

void CMenuBarPane::InvalidateItem(int32_t index, bool now)
{
    if (!IsShown())
        return;
    Rect rect;
    GetItemHiliteRect(rect, index);
    DrawInOwnDrawNow(CRegion(rect), now);
}

void CMenuBarPane::SetHighlight(const Highlight& highlight, bool now)
{
    // Both fields are stored before any title is invalidated, so a repaint that runs during the
    // call already sees the new state.
    const int32_t oldHot = hot_;
    const int32_t oldOpen = open_;
    hot_ = highlight.first;
    open_ = highlight.second;
    // Going from {1, -1} to {2, -1} repaints titles 1 and 2 and skips the unchanged open pair.
    for (const auto& [before, after] : {std::pair{oldHot, hot_}, std::pair{oldOpen, open_}}) {
        if (before == after)
            continue;
        if (before >= 0)
            InvalidateItem(before, now);
        if (after >= 0)
            InvalidateItem(after, now);
    }
}

int32_t CMenuBarPane::HitTestItem(const Point& point)
{
    for (size_t i = 0; i < layout_.size(); ++i) {
        Rect r;
        GetItemHiliteRect(r, static_cast<int32_t>(i));
        // The right and bottom edges are excluded, so a point on the border shared by two
        // highlights belongs to the title on the right.
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void CMenuBarPane::SetHotItemAt(const Point& point)
{
    const int32_t index = HitTestItem(point);
    if (index < 0) {
        ClearHighlight();
        return;
    }
    SetHighlight({index, open_}, true);
}

void CMenuBarPane::UpdateLayout(bool force)
{
    if (!force && layoutValid_)
        return;
    // Without a port nothing can be measured; layoutValid_ is left as it was, so a stale layout is
    // tried again on the next call.
    CSystemPort* port = GetPort();
    if (port == nullptr)
        return;
    CFontMetrics metrics;
    port->GetFontMetricsOf(barFont_, metrics);
    lineHeight_ = ClampToInt32(int64_t{metrics.ascent} + metrics.descent);
    // The width of a zero digit is the spacing unit, which lets the gaps grow with the font.
    pad_ = port->MeasureTextWith(CString("0"), barFont_, 0);
    Rect interior;
    GetInterior(interior);
    // Centres the line vertically: an interior 23 high with a line of 15 gives 4. A line taller
    // than the interior gives a negative offset.
    textTop_ = ClampToInt32((int64_t{interior.bottom} - interior.top - lineHeight_) / 2);
    layout_.clear();
    const int32_t count = BarItemCount(menu_);
    int64_t x = int64_t{2} * pad_;
    for (int32_t i = 0; i < count; ++i) {
        CMenu* item = menu_->GetItemMenu(i);
        // A null item keeps a span with an empty title, so that positions in layout_ match item
        // indexes in the menu.
        CString title;
        if (item != nullptr)
            item->GetMenuTitle(title);
        const int32_t width = port->MeasureTextWith(title, barFont_, 0);
        layout_.push_back({ClampToInt32(x), width});
        x = std::clamp<int64_t>(x + width + int64_t{2} * pad_, INT32_MIN, INT32_MAX);
    }
    layoutValid_ = true;
}

int32_t CMenuBarPane::CountLaidOutItems()
{
    // A menu that gained or lost items without InvalidateLayout is measured again, and the bar
    // never reads a title's span past the measured ones.
    const int32_t count = BarItemCount(menu_);
    if (layoutValid_ && static_cast<size_t>(count) != layout_.size())
        UpdateLayout(true);
    // The remeasure does nothing without a port, so the two counts can still differ here and the
    // smaller one is used.
    return std::min(count, static_cast<int32_t>(layout_.size()));
}

void CMenuBarPane::GetBackgroundInk(const CInk*& out, Point* patternOrigin) const
{
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    out = tools != nullptr ? tools->GetBackgroundInk() : nullptr;
    if (patternOrigin != nullptr)
        *patternOrigin = {0, 0};
}

void CMenuBarPane::Draw(const CRegion& region)
{
    UpdateLayout(false);
    CSystemPort* port = GetPort();
    if (port == nullptr)
        return;
    const CInk* ink = nullptr;
    GetBackgroundInk(ink, nullptr);
    if (ink != nullptr)
        port->EraseRegionWith(region, *ink);
    if (menu_ == nullptr)
        return;
    const bool live = IsActive() && IsEnabled();
    const int32_t count = CountLaidOutItems();
    for (int32_t i = 0; i < count; ++i) {
        if (CMenu* item = menu_->GetItemMenu(i))
            DrawTitle(*port, *item, i, live);
    }
}

void CMenuBarPane::DrawTitle(CSystemPort& port, CMenu& item, int32_t index, bool live)
{
    Rect text;
    GetItemRect(text, index);
    Rect interior;
    GetInterior(interior);
    const bool open = live && open_ == index;
    const bool hot = live && hot_ == index;
    // A title gets options 1 only if the bar is active and enabled and its own menu is enabled
    // too.
    const uint32_t options = live && item.IsMenuEnabled() ? 1 : 3;
    CString title;
    item.GetMenuTitle(title);
    if (open || hot) {
        // The frame stays one pixel inside the interior's top and bottom, within the highlight
        // rectangle that InvalidateItem repaints.
        const Rect frame{ClampToInt32(int64_t{text.left} - pad_), interior.top + 1,
                         ClampToInt32(int64_t{text.right} + pad_), interior.bottom - 1};
        CFrameGraphic graphic(frame, open ? kFrameIn3D : kFrameOut3D);
        port.DrawObject(graphic);
    }
    // Open wins over hot. The text moves one pixel right and down to follow the sunken frame.
    if (open) {
        const Rect pressed{text.left + 1, text.top + 1, text.right + 1, text.bottom + 1};
        port.DrawTextClippedWith(title, pressed, barFont_, 1, 1, 1);
        return;
    }
    port.DrawTextClippedWith(title, text, barFont_, 1, 1, options);
}

void CMenuBarPane::FollowPointer(const CMouseLocation& location)
{
    UpdateLayout(false);
    SetHotItemAt({location.x, location.y});
}

void CMenuBarPane::MouseExited()
{
    UpdateLayout(false);
    ClearHighlight();
}

void CMenuBarPane::SetCursor(const CMouseLocation& /*location*/)
{
    UpdateLayout(false);
    GetArrowCursor().SetCurrent();
}

void CMenuBarPane::SetAltCursor()
{
    UpdateLayout(false);
    GetArrowCursor().SetCurrent();
}

void CMenuBarPane::MouseDownPrimary(const CMouseEvent& event)
{
    UpdateLayout(false);
    if (!IsActive() || !IsEnabled() || menu_ == nullptr)
        return;
    // Counting may measure the layout again, so it comes before the hit test that reads the spans.
    const int32_t count = CountLaidOutItems();
    const int32_t index = HitTestItem({event.x, event.y});
    if (index < 0 || index >= count)
        return;
    CMenu* item = menu_->GetItemMenu(index);
    if (item == nullptr || item->WasJustClosed(event.time))
        return;
    Rect hilite;
    GetItemHiliteRect(hilite, index);
    // The menu hangs from the highlight's left edge, one pixel below its bottom.
    const Point anchor{hilite.left, ClampToInt32(int64_t{hilite.bottom} + 1)};
    // Saved before the first callback replaces open_. The second callback puts it back and drops
    // the hot title. Both capture locals by reference, so they are valid only while this method
    // runs.
    const int32_t openBefore = open_;
    PopUpMenuForPress(
        *item, GetMenuTarget(), *this, event, anchor, 0.0, 0.0,
        [&] {
            SetHighlight({hot_, index}, true);
        },
        [&] {
            SetHighlight({-1, openBefore}, true);
        });
}

template <>
void CPaneBuilder<CMenuBarPane>::Measure(CView* container, CViewParams& params)
{
    // The defaults are filled in first so that the pane's own measuring finds a size.
    FillUnsetSize(params, 100, 23);
    CPaneBuilder<CPane>::Measure(container, params);
}

}  // namespace Tarvik
