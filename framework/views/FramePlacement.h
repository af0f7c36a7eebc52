// Where a view's frame sits in its parent and how it follows the parent's interior:
// the frame's top-left in the parent's coordinates and the binding (which edges follow,
// which sizes stretch, centring, pinning). Coordinates wrap at 32 bits like every other.
#pragma once

#include <cstdint>

#include "platform/ui/Ui.h"

namespace Tarvik {

class FramePlacement {
public:
    using Point = platform::ui::Point;
    using Rect = platform::ui::Rect;

    FramePlacement() = default;
    FramePlacement(const Point& position, uint32_t binding) : position_(position), binding_(binding) {}

    Point GetPosition() const { return position_; }
    uint32_t GetBinding() const { return binding_; }
    void SetBinding(uint32_t binding) { binding_ = binding; }
    bool Binds(uint32_t bits) const { return (binding_ & bits) != 0; }

    // The frame of the given size at the position, in the parent's coordinates.
    Rect InParent(int32_t width, int32_t height) const;
    // The position moves by the delta's top-left (the other two edges are the size's).
    void MoveBy(const Rect& delta);
    // Centring needs the parent's interior itself, not only how it changed.
    bool NeedsParentInterior() const;
    // The parent's interior changed by parentDelta (and is now parentInterior, read only
    // when centring): the frame's place follows as its binding says. Answers how each
    // edge of the frame moved; the position has moved by its top-left.
    Rect FollowParent(const Rect& parentDelta, const Rect& parentInterior, int32_t width, int32_t height);
    // The frame's own rectangle under a move of its edges by delta: pinned edges follow
    // their own side, else the size changes and the other edge stays.
    void PinFrame(const Rect& delta, Rect& frame) const;
    void Reset() { position_ = {}; }

private:
    Point position_{};
    uint32_t binding_ = 0;
};

}  // namespace Tarvik
