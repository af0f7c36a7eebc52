#pragma once
// What the page output device's units share: the memory the renderer makes of a path, and
// the way to the renderer's private members. Internal to the drawing.

#include <GfxState.h>

#include <cmath>

namespace platform::pdf {

// What the renderer makes of one point of a path it fills or strokes (its path, the
// flattened curve and the scan segments), and of one dash segment (a subpath of two
// points, its stroked outline and their scan segments).
constexpr double kPathPointBytes = 96;
constexpr double kDashSegmentBytes = 320;

// A path's points, and its length in user space; a curve counts its control polygon,
// which is no shorter than the curve.
inline void MeasurePath(const GfxPath* path, double* points, double* length)
{
    *points = 0;
    *length = 0;
    for (int i = 0; i < path->getNumSubpaths(); ++i) {
        const GfxSubpath* sub = path->getSubpath(i);
        const int n = sub->getNumPoints();
        *points += n;
        for (int j = 1; j < n; ++j)
            *length += std::hypot(sub->getX(j) - sub->getX(j - 1), sub->getY(j) - sub->getY(j - 1));
        if (sub->isClosed() && n > 1)
            *length += std::hypot(sub->getX(0) - sub->getX(n - 1), sub->getY(0) - sub->getY(n - 1));
    }
}

// The renderer keeps some members private (a shading's functions, a font's file and
// matrices, a path's points). Access is not checked in an explicit instantiation, so one
// may name them, and a friend it defines hands them out; each tag is instantiated once, in
// the unit that uses it.
template <typename Tag, typename Tag::Member kMember>
struct FunctionsOf {
    friend typename Tag::Member MemberOf(Tag) { return kMember; }
};

}  // namespace platform::pdf
