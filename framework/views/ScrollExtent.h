// What a view scrolls over: the extent of its content (its bounds, in local coordinates)
// against the frame through which the content shows. The scroll position is the
// frame's top-left less the bounds' top-left; the range is how much larger the bounds
// are than the frame. Every coordinate wraps at 32 bits; sizes are taken in 64.
#pragma once

#include <cstdint>

#include "platform/ui/Ui.h"

namespace Tarvik {

class ScrollExtent {
public:
    using Point = platform::ui::Point;
    using Rect = platform::ui::Rect;

    // How far to scroll on each axis (in 64 bits: the two rectangles may lie further
    // apart than a coordinate holds).
    struct Delta {
        int64_t x = 0;
        int64_t y = 0;
    };

    ScrollExtent() = default;
    explicit ScrollExtent(const Rect& bounds) : bounds_(bounds) {}

    const Rect& GetBounds() const { return bounds_; }
    void SetBounds(const Rect& bounds) { bounds_ = bounds; }

    Point PositionOf(const Rect& frame) const;
    Point RangeFor(const Rect& frame) const;
    // The position held to 0..range on each axis; content smaller than the frame stays at 0.
    void Constrain(Point& position, const Rect& frame) const;
    // The frame, of the same size, at the position (a view whose frame moves over the content).
    Rect FrameAt(const Point& position, const Rect& frame) const;
    // The content moves by the offset (a view whose frame stays and whose content moves).
    void Shift(int32_t dx, int32_t dy);

    // How far to scroll so that the rectangle comes into the frame: on an axis where it
    // lies partly outside only when whole, and by the nearer edge unless it is at least
    // as wide as the frame.
    static Delta RevealDelta(const Rect& rect, const Rect& frame, bool whole);
    // How far to scroll so that a rectangle partly or wholly outside the frame comes to
    // its centre (or, at least as wide as the frame, to the near edge).
    static Delta CentreDelta(const Rect& rect, const Rect& frame);
    // A rectangle moved by an offset, each coordinate wrapping.
    static Rect Shifted(const Rect& r, int32_t dx, int32_t dy);

private:
    Rect bounds_{};
};

}  // namespace Tarvik
