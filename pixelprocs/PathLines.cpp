// Line clipping and run stepping of the path set: a 27.5 segment becomes two
// clipped pixel end points and a walk of unit moves recorded as run lengths.

#include "pixelprocs/PathRoutines.h"
#include "pixelprocs/PathShared.h"

#include "pixelprocs/Registry.h"

#include <cstdlib>
#include <utility>

namespace pixelprocs::path {

namespace {

// Pixel column where the line through q with direction dir meets the boundary
// at first coordinate 32k. The caller never passes a zero dir.v.
int32_t AxisIntersection(int32_t k, Point q, Point dir)
{
    const __int128 numerator = (__int128(32) * k - q.v) * dir.h + __int128(q.h) * dir.v;
    const __int128 h = FloorDiv(numerator, dir.v);
    return Saturate(FloorDiv(h, 32));
}

// Clips two pixel end points along their first coordinate to [lo, hi].
bool ClipSegmentAxis(int32_t lo, int32_t hi, Point q, Point dir, Point& a, Point& b)
{
    Point& low = a.v <= b.v ? a : b;
    Point& high = a.v <= b.v ? b : a;
    if (high.v < lo || low.v > hi)
        return false;
    // Distinct pixel rows imply a non-zero dir.v: the coordinates are odd.
    if (low.v < lo) {
        low.v = lo;
        if (dir.h != 0)
            low.h = AxisIntersection(lo, q, dir);
    }
    if (high.v > hi) {
        high.v = hi;
        if (dir.h != 0)
            high.h = AxisIntersection(Wrap(int64_t(hi) + 1), q, dir);
    }
    return true;
}

uint8_t ClipLineFixed(Point* a, Point* b, const Rect* clip, Point* pixelA, Point* pixelB, Point* clippedA,
                      Point* clippedB)
{
    a->v |= 1;
    a->h |= 1;
    b->v |= 1;
    b->h |= 1;
    // Odd coordinates never lie on a pixel boundary; the smaller h is made even
    // so that the two ends of a sloped segment are told apart consistently.
    if (a->h < b->h)
        a->h &= ~1;
    else if (b->h < a->h)
        b->h &= ~1;
    const Point pa{a->v >> 5, a->h >> 5}, pb{b->v >> 5, b->h >> 5};
    *pixelA = pa;
    *pixelB = pb;
    const Point dir{Wrap(int64_t(b->v) - a->v), Wrap(int64_t(b->h) - a->h)};
    Point ca = pa, cb = pb;
    if (!ClipSegmentAxis(clip->top, clip->bottom, *a, dir, ca, cb))
        return 0;
    Point ta = TransposePoint(ca), tb = TransposePoint(cb);
    if (!ClipSegmentAxis(clip->left, clip->right, TransposePoint(*a), TransposePoint(dir), ta, tb))
        return 0;
    *clippedA = TransposePoint(ta);
    *clippedB = TransposePoint(tb);
    return 1;
}

void StepLineRuns(const Point* a, const Point* b, const Point* clippedA, const Point* clippedB, int32_t** runPointer)
{
    GenerateLineRuns(runPointer, *a, *b, *clippedA, *clippedB);
}

void StepLineRunsTransposed(const Point* a, const Point* b, const Point* clippedA, const Point* clippedB,
                            int32_t** runPointer)
{
    GenerateLineRuns(runPointer, TransposePoint(*a), TransposePoint(*b), TransposePoint(*clippedA),
                     TransposePoint(*clippedB));
}

}  // namespace

void GenerateLineRuns(int32_t** runPointer, Point a, Point b, Point c, Point d)
{
    const int64_t n = std::llabs(int64_t(d.v) - c.v) + std::llabs(int64_t(d.h) - c.h);
    if (n <= 0)
        return;
    const int64_t dv = int64_t(b.v) - a.v, dh = int64_t(b.h) - a.h;
    const int64_t cornerV = (int64_t(c.v) + (dv >= 0 ? 1 : 0)) * 32;
    const int64_t cornerH = (int64_t(c.h) + (dh >= 0 ? 1 : 0)) * 32;
    const __int128 cross = __int128(cornerV - a.v) * dh - __int128(cornerH - a.h) * dv;
    // The error walks in 64 bits so that long segments cannot overflow it.
    int64_t e = Saturate(cross >> 5);
    if ((dh < 0 && dv >= 0) || (dv < 0 && dh > 0) || (dv < 0 && dh == 0))
        e = -e;
    const int64_t horizontalStep = std::llabs(dv), verticalStep = std::llabs(dh);
    int32_t* p = *runPointer;
    int32_t run = *p;
    for (int64_t i = 0; i < n; ++i) {
        if (e >= 0) {
            ++run;
            e -= horizontalStep;
        } else {
            *p++ = run;
            run = 0;
            e += verticalStep;
        }
    }
    *p = run;
    *runPointer = p;
}

void FillPathLineSlots()
{
    FillSlots(kPath, {
                         {kClipLineFixedSlot, &ClipLineFixed},
                         {kStepLineRunsSlot, &StepLineRuns},
                         {kStepLineRunsTransposedSlot, &StepLineRunsTransposed},
                     });
}

}  // namespace pixelprocs::path
