/*
 * Places, moves and maps rectangles and points on integer coordinates. Fractions and scales are
 * worked out in doubles and come back through TruncateRounded, while sums and differences of
 * finished coordinates use the wrapping helpers. MapPointBetween is built on MapRectBetween, so
 * both follow the same rule for edges.
 */
#include "framework/graphics/Placement.h"

#include <cmath>

namespace Tarvik {

int32_t TruncateRounded(double value, RoundingFunction rounding)
{
    double v = rounding != nullptr ? rounding(value) : value;
    // NaN fails both range tests below and would reach the cast.
    if (std::isnan(v))
        return 0;
    v = std::trunc(v);
    // Converting a double outside the range of int32_t is undefined, so the limits are tested
    // before the cast.
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

namespace {

// Shifts both edges of one axis; wrapping keeps hostile coordinates defined.
void ShiftAxis(int32_t& low, int32_t& high, int32_t by)
{
    low = WrapAdd(low, by);
    high = WrapAdd(high, by);
}

}  // namespace

void MoveRectInside(platform::ui::Rect& rect, const platform::ui::Rect& bounds)
{
    // In bounds 0 to 100, an axis from 50 to 200 first moves to -50 to 100, then to 0 to 150.
    // Testing left first would end with its start outside.
    if (rect.right > bounds.right)
        ShiftAxis(rect.left, rect.right, WrapSub(bounds.right, rect.right));
    if (rect.left < bounds.left)
        ShiftAxis(rect.left, rect.right, WrapSub(bounds.left, rect.left));
    if (rect.bottom > bounds.bottom)
        ShiftAxis(rect.top, rect.bottom, WrapSub(bounds.bottom, rect.bottom));
    if (rect.top < bounds.top)
        ShiftAxis(rect.top, rect.bottom, WrapSub(bounds.top, rect.top));
}

platform::ui::Rect PlaceRectAtAnchor(const platform::ui::Point& anchor, int32_t width, int32_t height, double fx,
                                     double fy, RoundingFunction rounding)
{
    platform::ui::Rect r;
    // With a null callback, width 101 at 0.5 gives 50.5, cut to 50.
    r.left = WrapSub(anchor.x, TruncateRounded(static_cast<double>(width) * fx, rounding));
    r.top = WrapSub(anchor.y, TruncateRounded(static_cast<double>(height) * fy, rounding));
    // Derived from the placed left edge, so the size stays exact whatever the rounding did.
    r.right = WrapAdd(r.left, width);
    r.bottom = WrapAdd(r.top, height);
    return r;
}

platform::ui::Point PointAtFraction(const platform::ui::Rect& rect, double fx, double fy, RoundingFunction rounding)
{
    // Extents in doubles: right - left of hostile edges does not fit 32 bits.
    const double w = static_cast<double>(rect.right) - rect.left;
    const double h = static_cast<double>(rect.bottom) - rect.top;
    return {TruncateRounded(rect.left + w * fx, rounding), TruncateRounded(rect.top + h * fy, rounding)};
}

void MapRectBetween(platform::ui::Rect& rect, const platform::ui::Rect& from, const platform::ui::Rect& to,
                    RoundingFunction rounding)
{
    const double fromW = static_cast<double>(from.right) - from.left;
    const double fromH = static_cast<double>(from.bottom) - from.top;
    // An empty axis gets scale 0, which avoids a division by zero.
    const double sx = fromW == 0 ? 0.0 : (static_cast<double>(to.right) - to.left) / fromW;
    const double sy = fromH == 0 ? 0.0 : (static_cast<double>(to.bottom) - to.top) / fromH;
    auto mapEdge = [rounding](int32_t edge, int32_t origin, double scale, int32_t target) {
        // Mapping 0..10 onto 100..200, edge 3 becomes 3 * 10 + 100 = 130.
        return TruncateRounded((static_cast<double>(edge) - origin) * scale + target, rounding);
    };
    rect.left = mapEdge(rect.left, from.left, sx, to.left);
    rect.right = mapEdge(rect.right, from.left, sx, to.left);
    rect.top = mapEdge(rect.top, from.top, sy, to.top);
    rect.bottom = mapEdge(rect.bottom, from.top, sy, to.top);
}

platform::ui::Point MapPointBetween(const platform::ui::Point& point, const platform::ui::Rect& from,
                                    const platform::ui::Rect& to, RoundingFunction rounding)
{
    // A rectangle of no size: both corners map alike, so left and top suffice.
    platform::ui::Rect rect{point.x, point.y, point.x, point.y};
    MapRectBetween(rect, from, to, rounding);
    return {rect.left, rect.top};
}

}  // namespace Tarvik
