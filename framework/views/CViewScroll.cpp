// CView: scrolling. Small coordinates move the frame over the content; big coordinates
// keep the frame and move the bounds and the interior the other way.
#include <algorithm>
#include <cstdlib>

#include "framework/graphics/Placement.h"
#include "framework/views/CContext.h"
#include "framework/views/CView.h"

namespace Tarvik {

namespace {

Rect ShiftedRect(const Rect& r, int32_t dx, int32_t dy)
{
    return {WrapAdd(r.left, dx), WrapAdd(r.top, dy), WrapAdd(r.right, dx), WrapAdd(r.bottom, dy)};
}

int64_t Extent(int32_t low, int32_t high)
{
    return int64_t(high) - low;
}

// A 64-bit difference held to 32 bits the way every other coordinate wraps.
int32_t Wrapped(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// One axis of RevealRectWith: how far to scroll so that the rectangle comes into the frame.
int64_t RevealAxis(int32_t rLow, int32_t rHigh, int32_t frameLow, int32_t frameHigh, bool whole)
{
    const bool atLeastAsWide = Extent(rLow, rHigh) >= Extent(frameLow, frameHigh);
    if (rLow < frameLow && (whole || rHigh <= frameLow))
        return atLeastAsWide ? int64_t(rHigh) - frameHigh : int64_t(rLow) - frameLow;
    if (frameHigh < rHigh && (whole || frameHigh <= rLow))
        return atLeastAsWide ? int64_t(rLow) - frameLow : int64_t(rHigh) - frameHigh;
    return 0;
}

// One axis of RevealRectCentered; both centres are halved with truncation toward zero.
int64_t CentreAxis(int32_t rLow, int32_t rHigh, int32_t frameLow, int32_t frameHigh)
{
    const bool atLeastAsWide = Extent(rLow, rHigh) >= Extent(frameLow, frameHigh);
    const int64_t centring = (int64_t(rLow) + rHigh) / 2 - (int64_t(frameLow) + frameHigh) / 2;
    if (rLow < frameLow && rHigh < frameHigh)
        return atLeastAsWide ? int64_t(rHigh) - frameHigh : centring;
    if (rLow >= frameLow && rHigh > frameHigh)
        return atLeastAsWide ? int64_t(rLow) - frameLow : centring;
    return 0;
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
    out = {WrapSub(frame_.left, bounds_.left), WrapSub(frame_.top, bounds_.top)};
}

void CView::GetScrollRange(Point& out) const
{
    out = {Wrapped(Extent(bounds_.left, bounds_.right) - Extent(frame_.left, frame_.right)),
           Wrapped(Extent(bounds_.top, bounds_.bottom) - Extent(frame_.top, frame_.bottom))};
}

void CView::ConstrainScroll(Point& point) const
{
    const int64_t maxX = Extent(bounds_.left, bounds_.right) - Extent(frame_.left, frame_.right);
    const int64_t maxY = Extent(bounds_.top, bounds_.bottom) - Extent(frame_.top, frame_.bottom);
    // The upper limit first: content smaller than the frame stays at 0.
    point.x = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(point.x, maxX), 0));
    point.y = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(point.y, maxY), 0));
}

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
        const int32_t dx = WrapSub(now.x, to.x);
        const int32_t dy = WrapSub(now.y, to.y);
        bounds_ = ShiftedRect(bounds_, dx, dy);
        interior_ = ShiftedRect(interior_, dx, dy);
    } else {
        const int32_t w = FrameWidth();
        const int32_t h = FrameHeight();
        frame_.left = WrapAdd(bounds_.left, to.x);
        frame_.top = WrapAdd(bounds_.top, to.y);
        frame_.right = WrapAdd(frame_.left, w);
        frame_.bottom = WrapAdd(frame_.top, h);
    }
    InteriorChanged(oldInterior);
    if (IsShown())
        InvalidateDraw();
}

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
    const int64_t dx = RevealAxis(rect.left, rect.right, frame_.left, frame_.right, whole);
    const int64_t dy = RevealAxis(rect.top, rect.bottom, frame_.top, frame_.bottom, whole);
    if (dx == 0 && dy == 0)
        return;
    Point now;
    GetScrollPosition(now);
    ScrollTo({Wrapped(now.x + dx), Wrapped(now.y + dy)}, notify, drawNow);
}

void CView::RevealRectCentered(const Rect& rect, bool notify, bool drawNow)
{
    const int64_t dx = CentreAxis(rect.left, rect.right, frame_.left, frame_.right);
    const int64_t dy = CentreAxis(rect.top, rect.bottom, frame_.top, frame_.bottom);
    if (dx == 0 && dy == 0)
        return;
    Point now;
    GetScrollPosition(now);
    ScrollTo({Wrapped(now.x + dx), Wrapped(now.y + dy)}, notify, drawNow);
}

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
            bounds_ = ShiftedRect(bounds_, WrapSub(0, dx), WrapSub(0, dy));
            interior_ = ShiftedRect(interior_, WrapSub(0, dx), WrapSub(0, dy));
        } else {
            frame_ = ShiftedRect(frame_, dx, dy);
        }
        InteriorChanged(oldInterior);
    };
    if (!IsShown() || context_ == nullptr) {
        TellTreeScrolled(dx, dy);
        applyMove();
        FinishScroll(dx, dy, notify);
        return;
    }
    CContext& port = *context_;
    Point origin;
    CRegion clip;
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
    const bool blit = (state_ & kEntireScroll) == 0 && std::llabs(int64_t(dx)) < Extent(box.left, box.right) &&
                      std::llabs(int64_t(dy)) < Extent(box.top, box.bottom);
    if (blit) {
        // Invalid parts would be carried along by the blit: they are drawn first.
        CRegion inContext;
        ToContext(areas.rest, inContext);
        port.RedrawContextRegion(inContext);
        port.SetOrigin(origin);
        port.SetClip(moved);
        port.ScrollRect(box, -dx, -dy, areas.rest);
        if ((state_ & kChunkyScroll) != 0)
            SplitStrips(box, dx, dy, moved, areas);
    } else {
        ValidateRegion(areas.rest);
        areas.rest = moved;
    }
    applyMove();
    origin = {WrapAdd(origin.x, ldx), WrapAdd(origin.y, ldy)};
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
