/*
 * Works out where a frame stands over its content, how far it may go, and how far to scroll to
 * show a rectangle. PositionOf and FrameAt are inverses of each other, both measured from the
 * stored bounds, and Constrain limits a position before it is turned into a frame. The reveal and
 * centre calculations use no stored state and treat the two axes separately through one helper
 * each.
 */
#include "framework/views/ScrollExtent.h"

#include <algorithm>

#include "framework/graphics/Placement.h"

namespace Tarvik {

namespace {

// Widened before subtracting, since an extent across the full 32-bit range reaches 4294967295.
int64_t ExtentOf(int32_t low, int32_t high)
{
    return int64_t(high) - low;
}

// A 64-bit difference held to 32 bits the way every other coordinate wraps.
int32_t WrappedTo32(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Without whole, a rectangle that merely touches the frame's edge still counts as outside. With
// the frame at 0 to 100, a rectangle at 90 to 130 gives 30 when whole and 0 otherwise; a wide one
// at -200 to -50 gives -150, the shorter way to fill the frame.
int64_t RevealAxis(int32_t rLow, int32_t rHigh, int32_t frameLow, int32_t frameHigh, bool whole)
{
    const bool atLeastAsWide = ExtentOf(rLow, rHigh) >= ExtentOf(frameLow, frameHigh);
    if (rLow < frameLow && (whole || rHigh <= frameLow))
        return atLeastAsWide ? int64_t(rHigh) - frameHigh : int64_t(rLow) - frameLow;
    if (frameHigh < rHigh && (whole || frameHigh <= rLow))
        return atLeastAsWide ? int64_t(rLow) - frameLow : int64_t(rHigh) - frameHigh;
    return 0;
}

// Both centres are halved with truncation toward zero.
int64_t CentreAxis(int32_t rLow, int32_t rHigh, int32_t frameLow, int32_t frameHigh)
{
    const bool atLeastAsWide = ExtentOf(rLow, rHigh) >= ExtentOf(frameLow, frameHigh);
    // With the frame at 0 to 100 and the rectangle at 120 to 140, the centres are 50 and 130, so
    // the delta is 80.
    const int64_t centring = (int64_t(rLow) + rHigh) / 2 - (int64_t(frameLow) + frameHigh) / 2;
    if (rLow < frameLow && rHigh < frameHigh)
        return atLeastAsWide ? int64_t(rHigh) - frameHigh : centring;
    if (rLow >= frameLow && rHigh > frameHigh)
        return atLeastAsWide ? int64_t(rLow) - frameLow : centring;
    return 0;
}

}  // namespace

ScrollExtent::Rect ScrollExtent::Shifted(const Rect& r, int32_t dx, int32_t dy)
{
    return {WrapAdd(r.left, dx), WrapAdd(r.top, dy), WrapAdd(r.right, dx), WrapAdd(r.bottom, dy)};
}

ScrollExtent::Point ScrollExtent::PositionOf(const Rect& frame) const
{
    return {WrapSub(frame.left, bounds_.left), WrapSub(frame.top, bounds_.top)};
}

// The range is negative when the content is smaller than the frame: 80 against 100 gives -20.
// Constrain handles that case itself.
ScrollExtent::Point ScrollExtent::RangeFor(const Rect& frame) const
{
    return {WrappedTo32(ExtentOf(bounds_.left, bounds_.right) - ExtentOf(frame.left, frame.right)),
            WrappedTo32(ExtentOf(bounds_.top, bounds_.bottom) - ExtentOf(frame.top, frame.bottom))};
}

void ScrollExtent::Constrain(Point& position, const Rect& frame) const
{
    const int64_t maxX = ExtentOf(bounds_.left, bounds_.right) - ExtentOf(frame.left, frame.right);
    const int64_t maxY = ExtentOf(bounds_.top, bounds_.bottom) - ExtentOf(frame.top, frame.bottom);
    // The upper limit first: content smaller than the frame stays at 0.
    position.x = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(position.x, maxX), 0));
    // The result lies between 0 and the old position or is 0, so the cast back to 32 bits loses
    // nothing.
    position.y = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(position.y, maxY), 0));
}

ScrollExtent::Rect ScrollExtent::FrameAt(const Point& position, const Rect& frame) const
{
    const int32_t w = WrapSub(frame.right, frame.left);
    const int32_t h = WrapSub(frame.bottom, frame.top);
    Rect out;
    out.left = WrapAdd(bounds_.left, position.x);
    out.top = WrapAdd(bounds_.top, position.y);
    out.right = WrapAdd(out.left, w);
    out.bottom = WrapAdd(out.top, h);
    return out;
}

// With the frame still, the position moves the opposite way: a dx of -10 raises x by 10.
void ScrollExtent::Shift(int32_t dx, int32_t dy)
{
    bounds_ = Shifted(bounds_, dx, dy);
}

ScrollExtent::Delta ScrollExtent::RevealDelta(const Rect& rect, const Rect& frame, bool whole)
{
    return {RevealAxis(rect.left, rect.right, frame.left, frame.right, whole),
            RevealAxis(rect.top, rect.bottom, frame.top, frame.bottom, whole)};
}

ScrollExtent::Delta ScrollExtent::CentreDelta(const Rect& rect, const Rect& frame)
{
    return {CentreAxis(rect.left, rect.right, frame.left, frame.right),
            CentreAxis(rect.top, rect.bottom, frame.top, frame.bottom)};
}

}  // namespace Tarvik
