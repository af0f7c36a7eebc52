// CView: scrolling. Small coordinates move the frame over the content; big coordinates
// keep the frame and move the bounds and the interior the other way.
#include <cstdlib>
#include <utility>

#include "framework/graphics/Placement.h"
#include "framework/views/CContext.h"
#include "framework/views/CView.h"

namespace Tarvik {

namespace {

// The subtraction runs in 64 bits because a 32-bit one can overflow: from -2000000000 to
// 2000000000 the extent is 4000000000.
int64_t Extent(int32_t low, int32_t high)
{
    return int64_t(high) - low;
}

// A 64-bit difference held to 32 bits the way every other coordinate wraps.
int32_t Wrapped(int64_t value)
{
    // Keeps the low 32 bits, so 2147483648 becomes -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// The areas that a scroll leaves to be drawn, in local coordinates before the move: the
// horizontal strip (top or bottom), the vertical strip and the rest.
struct ExposedAreas {
    CRegion horizontal;
    CRegion vertical;
    CRegion rest;
};

// Chunky mode draws the uncovered strips on their own; the vertical strip gives up
// the rows that the horizontal one takes.
void SplitStrips(const Rect& box, int32_t dx, int32_t dy, const CRegion& moved, ExposedAreas& areas)
{
    // A zero delta leaves its strip without width or height, and the loop below skips it. With box
    // {0, 0, 100, 80}, dx 10 and dy 20, v starts as {90, 0, 100, 80}, h is {0, 60, 100, 80} and
    // v.bottom drops to 60, so the shared corner belongs to h alone.
    Rect v{};
    if (dx > 0)
        v = {box.right - dx, box.top, box.right, box.bottom};
    else if (dx < 0)
        v = {box.left, box.top, box.left - dx, box.bottom};
    Rect h{};
    if (dy > 0) {
        h = {box.left, box.bottom - dy, box.right, box.bottom};
        v.bottom -= dy;
    } else if (dy < 0) {
        h = {box.left, box.top, box.right, box.top - dy};
        v.top -= dy;
    }
    for (auto [rect, region] : {std::pair{v, &areas.vertical}, std::pair{h, &areas.horizontal}}) {
        if (rect.left >= rect.right || rect.top >= rect.bottom)
            continue;
        CRegion::Intersect(CRegion(rect), moved, *region);
        // Taking the strip out of the rest keeps its pixels from being drawn a second time with
        // the rest.
        CRegion::Subtract(areas.rest, *region, areas.rest);
    }
}

}  // namespace

void CView::GetScrollMode(bool& entire, bool& chunky) const
{
    entire = (state_ & kEntireScroll) != 0;
    chunky = (state_ & kChunkyScroll) != 0;
}

void CView::SetScrollMode(bool entire, bool chunky)
{
    SetStateBit(kEntireScroll, entire);
    SetStateBit(kChunkyScroll, chunky);
}

void CView::GetScrollPosition(Point& out) const
{
    out = extent_.PositionOf(frame_);
}

void CView::GetScrollRange(Point& out) const
{
    out = extent_.RangeFor(frame_);
}

void CView::ConstrainScroll(Point& point) const
{
    extent_.Constrain(point, frame_);
}

// Jumps to the constrained position without copying pixels or calling OnScrolled; a shown view is
// invalidated instead. ScrollTo is the way that goes through ScrollBy.
void CView::SetScrollPosition(const Point& point)
{
    Point to = point;
    ConstrainScroll(to);
    Point now;
    GetScrollPosition(now);
    if (to.x == now.x && to.y == now.y)
        return;
    const Rect oldInterior = interior_;
    if (IsBigCoordinates()) {
        // The deltas are now minus to because the bounds and the interior move against the scroll:
        // going from 0 to 30 shifts them by -30.
        const int32_t dx = WrapSub(now.x, to.x);
        const int32_t dy = WrapSub(now.y, to.y);
        extent_.Shift(dx, dy);
        interior_ = ScrollExtent::Shifted(interior_, dx, dy);
    } else {
        frame_ = extent_.FrameAt(to, frame_);
    }
    InteriorChanged(oldInterior);
    if (IsShown())
        InvalidateDraw();
}

// ScrollBy applies its deltas as given, so the limits are enforced here. A point that is held back
// to the current position gives zero deltas, and ScrollBy then returns without drawing or
// notifying.
void CView::ScrollTo(const Point& point, bool notify, bool drawNow)
{
    Point to = point;
    ConstrainScroll(to);
    Point now;
    GetScrollPosition(now);
    ScrollBy(WrapSub(to.x, now.x), WrapSub(to.y, now.y), notify, drawNow);
}

void CView::RevealRectWith(const Rect& rect, bool whole, bool notify, bool drawNow)
{
    const ScrollExtent::Delta d = ScrollExtent::RevealDelta(rect, frame_, whole);
    if (d.x == 0 && d.y == 0)
        return;
    Point now;
    GetScrollPosition(now);
    ScrollTo({Wrapped(now.x + d.x), Wrapped(now.y + d.y)}, notify, drawNow);
}

void CView::RevealRectCentered(const Rect& rect, bool notify, bool drawNow)
{
    const ScrollExtent::Delta d = ScrollExtent::CentreDelta(rect, frame_);
    if (d.x == 0 && d.y == 0)
        return;
    Point now;
    GetScrollPosition(now);
    ScrollTo({Wrapped(now.x + d.x), Wrapped(now.y + d.y)}, notify, drawNow);
}

// Tells the tree, copies the pixels that stay visible, moves the coordinates, draws the uncovered
// pieces and then notifies. The regions up to applyMove are in the old local coordinates; those
// drawn afterwards are offset by ldx and ldy.
void CView::ScrollBy(int32_t dx, int32_t dy, bool notify, bool drawNow)
{
    if (dx == 0 && dy == 0)
        return;
    const Rect oldInterior = interior_;
    const bool big = IsBigCoordinates();
    // Small coordinates: the frame moves with the scroll, so a pixel's local coordinates
    // change by the move; big coordinates leave them.
    const int32_t ldx = big ? 0 : dx;
    const int32_t ldy = big ? 0 : dy;
    auto applyMove = [&] {
        if (big) {
            extent_.Shift(WrapSub(0, dx), WrapSub(0, dy));
            interior_ = ScrollExtent::Shifted(interior_, WrapSub(0, dx), WrapSub(0, dy));
        } else {
            frame_ = ScrollExtent::Shifted(frame_, dx, dy);
        }
        InteriorChanged(oldInterior);
    };
    // With nothing on screen there are no pixels to copy, but the tree, the coordinates and the
    // notification still have to follow the scroll.
    if (!IsShown() || context_ == nullptr) {
        TellTreeScrolled(dx, dy);
        applyMove();
        FinishScroll(dx, dy, notify);
        return;
    }
    CContext& port = *context_;
    Point origin;
    CRegion clip;
    // With drawNow the port's present origin and clip bound the work and are put back at the end.
    // Otherwise both are worked out for this view and the port is reset afterwards.
    if (drawNow) {
        port.SaveOriginAndClip(origin, clip);
    } else {
        GetContextToLocalOffset(origin);
        GetDrawRegion(clip);
        port.SetOrigin(origin);
        port.SetClip(clip);
    }
    TellTreeScrolled(dx, dy);
    CRegion moved(clip);
    AdjustScrollRegion(moved, dx, dy);
    Rect box;
    moved.GetBounds(box);
    ExposedAreas areas;
    areas.rest = moved;
    // Copying pays only if part of the box stays visible: in a box 100 wide, dx 99 keeps one
    // column and dx 100 none. Widening before llabs keeps the lowest 32-bit value from
    // overflowing.
    const bool blit = (state_ & kEntireScroll) == 0 && std::llabs(int64_t(dx)) < Extent(box.left, box.right) &&
                      std::llabs(int64_t(dy)) < Extent(box.top, box.bottom);
    if (blit) {
        // Invalid parts would be carried along by the blit: they are drawn first.
        CRegion inContext;
        ToContext(areas.rest, inContext);
        port.RedrawContextRegion(inContext);
        port.SetOrigin(origin);
        port.SetClip(moved);
        // Pixels move against the scroll: dx 10 shifts the picture by -10 and uncovers the right
        // edge.
        port.ScrollRect(box, -dx, -dy, areas.rest);
        if ((state_ & kChunkyScroll) != 0)
            SplitStrips(box, dx, dy, moved, areas);
    } else {
        // Without a copy the whole moved region is drawn again below, so its invalid parts need no
        // separate drawing first.
        ValidateRegion(areas.rest);
        areas.rest = moved;
    }
    applyMove();
    origin = {WrapAdd(origin.x, ldx), WrapAdd(origin.y, ldy)};
    // Pieces run from top to bottom: scrolling up uncovers the horizontal strip at the top, which
    // goes first, and scrolling down uncovers it at the bottom, which goes last.
    const CRegion* order[] = {dy < 0 ? &areas.horizontal : nullptr, &areas.vertical, &areas.rest,
                              dy > 0 ? &areas.horizontal : nullptr};
    for (const CRegion* piece : order) {
        if (piece == nullptr || piece->IsEmpty())
            continue;
        CRegion local(*piece);
        local.Offset(ldx, ldy);
        port.SetOrigin(origin);
        port.SetClip(local);
        DrawArea(local);
    }
    if (drawNow) {
        // The saved clip is in the old local coordinates, so it moves with the origin before both
        // are restored.
        clip.Offset(ldx, ldy);
        port.RestoreOriginAndClip(origin, clip);
        port.PrepareDC();
    } else {
        port.CWindowPort::Reset();
    }
    FinishScroll(dx, dy, notify);
}

void CView::FinishScroll(int32_t dx, int32_t dy, bool notify)
{
    if (notify) {
        // Position and range are read after the move, so the handler gets the new values together
        // with the deltas that were asked for.
        Point position;
        GetScrollPosition(position);
        Point range;
        GetScrollRange(range);
        OnScrolled({dx, dy}, position, range, {FrameWidth(), FrameHeight()});
    }
    if (TellTreeScrolledAny(dx, dy) && IsShown())
        RedrawDraw();
}

}  // namespace Tarvik
