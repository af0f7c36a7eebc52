/*
 * Moves a child frame when its parent's interior changes, treating the horizontal and vertical
 * axes separately with the same code. FollowParent builds the frame from the stored position and
 * the size passed in, lets FollowAxis shift or stretch each axis by the binding bits, then stores
 * the new top-left and returns the edge moves. The size is not stored here, so the caller has to
 * apply its change. PinFrame applies edge moves to a rectangle by the pin bits and leaves the
 * position alone.
 */
#include "framework/views/FramePlacement.h"

#include "framework/graphics/Placement.h"
#include "framework/views/CView.h"

namespace Tarvik {

namespace {

// One axis of how a frame follows its parent's interior; low/high are left/right or top/bottom.
void FollowAxis(uint32_t binding, uint32_t sizeable, uint32_t center, uint32_t low, uint32_t high, int32_t dLow,
                int32_t dHigh, int32_t pLow, int32_t pHigh, int32_t& nLow, int32_t& nHigh)
{
    const bool isSizeable = (binding & sizeable) != 0;
    const bool isLow = (binding & low) != 0;
    const bool isHigh = (binding & high) != 0;
    if ((binding & center) == 0) {
        // The low bit is tested first, so it wins when low and high are both set. A stretching
        // frame with one of them moves that edge and leaves the other in place.
        if (isSizeable && isLow) {
            nLow = WrapAdd(nLow, dLow);
        } else if (isSizeable && isHigh) {
            nHigh = WrapAdd(nHigh, dHigh);
        } else if (isSizeable) {
            nLow = WrapAdd(nLow, dLow);
            nHigh = WrapAdd(nHigh, dHigh);
        } else if (isLow) {
            // A frame that does not stretch moves both edges by the same delta, which keeps its
            // size.
            nLow = WrapAdd(nLow, dLow);
            nHigh = WrapAdd(nHigh, dLow);
        } else if (isHigh) {
            nLow = WrapAdd(nLow, dHigh);
            nHigh = WrapAdd(nHigh, dHigh);
        }
        return;
    }
    // Widened to 64 bits because the sum of two 32-bit edges can overflow.
    const int64_t c = (int64_t(pLow) + pHigh) / 2;
    const int64_t fw = int64_t(nHigh) - nLow;
    int64_t lo = 0;
    int64_t hi = 0;
    if (!isSizeable) {
        if (isLow) {
            lo = c - fw;
            hi = c;
        } else if (isHigh) {
            lo = c;
            hi = c + fw;
        } else {
            // The high edge comes from lo, so an odd size survives the halving: parent 0 to 101
            // and size 25 give c 50, lo 38 and hi 63.
            lo = c - fw / 2;
            hi = lo + fw;
        }
    } else {
        // The old interior is rebuilt from the deltas to see how much each half grew. A parent
        // going from 0..100 to 0..140 has centres 50 and 70, so gL and gR are both 20; a frame
        // 25..75 becomes 25..115 and keeps its margins of 25.
        const int64_t oldLow = int64_t(pLow) - dLow;
        const int64_t oldHigh = int64_t(pHigh) - dHigh;
        const int64_t oc = (oldLow + oldHigh) / 2;
        const int64_t gL = (c - pLow) - (oc - oldLow);
        const int64_t gR = (int64_t(pHigh) - c) - (oldHigh - oc);
        if (isLow) {
            lo = c - gL - fw;
            hi = c;
        } else if (isHigh) {
            lo = c;
            hi = c + fw + gR;
        } else {
            const int64_t x = fw + gL + gR;
            lo = c - x / 2;
            hi = lo + x;
        }
    }
    // Wrapped like every other coordinate, so hostile sizes stay defined.
    nLow = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(lo)));
    nHigh = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(hi)));
}

// One axis of AdjustFrame's pin rule.
void PinAxis(bool pinLow, bool pinHigh, int32_t dLow, int32_t dHigh, int32_t& frameLow, int32_t& frameHigh)
{
    if (pinLow && pinHigh) {
        frameLow = WrapAdd(frameLow, dLow);
        frameHigh = WrapAdd(frameHigh, dHigh);
    } else if (pinHigh) {
        // The high edge stays and the low edge takes the whole size change. With deltas 5 and 15
        // the frame grows by 10, so its low edge moves by -10.
        frameLow = WrapAdd(frameLow, WrapSub(dLow, dHigh));
    } else {
        frameHigh = WrapAdd(frameHigh, WrapSub(dHigh, dLow));
    }
}

}  // namespace

FramePlacement::Rect FramePlacement::InParent(int32_t width, int32_t height) const
{
    return {position_.x, position_.y, WrapAdd(position_.x, width), WrapAdd(position_.y, height)};
}

void FramePlacement::MoveBy(const Rect& delta)
{
    position_ = {WrapAdd(position_.x, delta.left), WrapAdd(position_.y, delta.top)};
}

bool FramePlacement::NeedsParentInterior() const
{
    // Binds answers true for either bit, so centring on one axis is enough.
    return Binds(kBind_XCenter | kBind_YCenter);
}

FramePlacement::Rect FramePlacement::FollowParent(const Rect& parentDelta, const Rect& parentInterior, int32_t width,
                                                  int32_t height)
{
    const Rect old = InParent(width, height);
    Rect next = old;
    FollowAxis(binding_, kBind_XSizeable, kBind_XCenter, kBind_Left, kBind_Right, parentDelta.left, parentDelta.right,
               parentInterior.left, parentInterior.right, next.left, next.right);
    FollowAxis(binding_, kBind_YSizeable, kBind_YCenter, kBind_Top, kBind_Bottom, parentDelta.top, parentDelta.bottom,
               parentInterior.top, parentInterior.bottom, next.top, next.bottom);
    const Rect d{WrapSub(next.left, old.left), WrapSub(next.top, old.top), WrapSub(next.right, old.right),
                 WrapSub(next.bottom, old.bottom)};
    MoveBy(d);
    return d;
}

void FramePlacement::PinFrame(const Rect& delta, Rect& frame) const
{
    PinAxis(Binds(kBind_PinLeft), Binds(kBind_PinRight), delta.left, delta.right, frame.left, frame.right);
    PinAxis(Binds(kBind_PinTop), Binds(kBind_PinBottom), delta.top, delta.bottom, frame.top, frame.bottom);
}

}  // namespace Tarvik
