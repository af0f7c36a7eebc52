// Rectangle and point mapping. The rounding callback shapes each value before it is cut
// toward zero; results outside 32 bits saturate rather than wrap into undefined values.
#pragma once

#include <cstdint>

#include "platform/ui/Geometry.h"

namespace Tarvik {

using RoundingFunction = double (*)(double);

platform::ui::Rect PlaceRectAtAnchor(const platform::ui::Point& anchor, int32_t width, int32_t height, double fx,
                                     double fy, RoundingFunction rounding);
platform::ui::Point PointAtFraction(const platform::ui::Rect& rect, double fx, double fy, RoundingFunction rounding);
void MapRectBetween(platform::ui::Rect& rect, const platform::ui::Rect& from, const platform::ui::Rect& to,
                    RoundingFunction rounding);
// The point's place in from carried linearly onto to, per axis; an empty axis of from maps
// everything onto the start of to.
platform::ui::Point MapPointBetween(const platform::ui::Point& point, const platform::ui::Rect& from,
                                    const platform::ui::Rect& to, RoundingFunction rounding);
// Moves the rectangle, keeping its size, until it lies inside the bounds where it
// fits: right and bottom are pulled in first, then left and top, so that a rectangle
// larger than the bounds keeps its left and top on the bounds' edges. Windows and
// panes share it.
void MoveRectInside(platform::ui::Rect& rect, const platform::ui::Rect& bounds);
// trunc(rounding(value)) held to the signed 32-bit range (NaN gives 0).
int32_t TruncateRounded(double value, RoundingFunction rounding);
// a + b wrapped to 32 bits, so that hostile coordinates stay defined.
constexpr int32_t WrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t WrapSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace Tarvik
