// Framing of the path set: polylines and cubic curves drawn into a mask as
// one-pixel lines. Segments that run the same way share one run array.

#include "pixelprocs/PathRoutines.h"
#include "pixelprocs/PathShared.h"

#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pixelprocs::path {

namespace {

// Sets the pixel only if the point lies in the diamond around its centre. Within the pixel, (8, 8)
// is 8 + 8 = 16 units away and is set; (8, 7) is 17 away and is not. The bottom and right clip
// edges are exclusive.
void PlotFixedPoint(Point p, const Rect& clip, MaskContext& c)
{
    const Point pixel{p.v >> 5, p.h >> 5};
    if (pixel.v < clip.top || pixel.v >= clip.bottom || pixel.h < clip.left || pixel.h >= clip.right)
        return;
    const int32_t dv = 16 - (p.v & 31), dh = 16 - (p.h & 31);
    if (std::abs(dv) + std::abs(dh) < 17)
        SetMaskPixel(c, pixel);
}

// Sets mask pixels [x0, x1) of one device row, clipped to the mask.
void SetDeviceRun(MaskContext& c, int64_t row, int64_t x0, int64_t x1)
{
    if (x1 <= x0)
        return;
    FillMaskRectBits(c, Rect{Wrap(row), Wrap(std::max<int64_t>(x0, INT32_MIN)), Wrap(row + 1),
                             Wrap(std::min<int64_t>(x1, INT32_MAX))});
}

// Each run is the number of pixels in one row, starting at the column where the previous row
// stopped. From (2, 5) to (3, 9), runs of 3 and 1 set columns 5 to 7 of row 2 and column 8 of row
// 3; the end column 9 stays unset.
void DrawRunsHorizontal(MaskContext* c, const Point* first, const Point* last, int32_t* runs)
{
    Point a = *first, b = *last;
    if (a.h == b.h)
        return;
    const int64_t rows = std::llabs(int64_t(b.v) - a.v) + 1;
    // Rows are filled left to right, so a leftward chain swaps its ends and reverses the runs in
    // place; the caller's array is changed.
    if (b.h < a.h) {
        Routine(kReverseRunsSlot)(runs, int32_t(rows));
        std::swap(a, b);
    }
    const int step = b.v >= a.v ? 1 : -1;
    int64_t column = a.h, row = a.v;
    for (int64_t i = 0; i < rows; ++i, row += step) {
        const int64_t run = runs[i];
        if (run > 0)
            SetDeviceRun(*c, row, column, column + run);
        column += run;
    }
}

// Counterpart for steep chains: each run is the number of rows covered in one column.
void DrawRunsVertical(MaskContext* c, const Point* first, const Point* last, int32_t* runs)
{
    Point a = *first, b = *last;
    if (a.v == b.v)
        return;
    const int64_t columns = std::llabs(int64_t(b.h) - a.h) + 1;
    if (a.h > b.h) {
        Routine(kReverseRunsSlot)(runs, int32_t(columns));
        std::swap(a, b);
    }
    const int step = b.v >= a.v ? 1 : -1;
    // Going up starts one row higher, so both directions cover the same rows. Between rows 5 and
    // 9, a run of 4 sets 5 to 8 downwards and 8 to 5 upwards.
    int64_t row = step > 0 ? a.v : int64_t(a.v) - 1, column = a.h;
    for (int64_t i = 0; i < columns; ++i, ++column) {
        for (int32_t k = 0; k < runs[i]; ++k, row += step)
            SetDeviceRun(*c, row, column, column + 1);
    }
}

// Frames the outline as chains: runs of consecutive segments with the same major axis and
// directions, each drawn once it ends.
template <class PointAt>
void FrameChains(MaskContext& c, const Rect& clip, int32_t count, int32_t* runs, PointAt pointAt)
{
    if (count < 1)
        return;
    const Rect r = SectRect32(MaskDeviceBounds(c), clip);
    // The line clipper treats its limits as inclusive. The last row is therefore taken off, while
    // the right edge stays, since a horizontal run ends before its end column. The steep clip
    // swaps these roles.
    const Rect shallowClip{r.top, r.left, Wrap(int64_t(r.bottom) - 1), r.right};
    const Rect steepClip{r.top, r.left, r.bottom, Wrap(int64_t(r.right) - 1)};
    const auto clipLine = Routine(kClipLineFixedSlot);
    const auto fillBytes = Routine(memo::kFillBytesSlot);
    int32_t* runPointer = runs;
    ChainCourse chain;
    // Draws the finished chain and makes the array ready for the next one.
    auto drawAndClear = [&]() {
        if (chain.visible) {
            Routine(chain.shallow ? kDrawRunsHorizontalSlot : kDrawRunsVerticalSlot)(&c, &chain.firstClipped,
                                                                                     &chain.lastClipped, runs);
            // The entry at runPointer is in use too, hence the + 1: two entries in, 12 bytes are
            // cleared. Stepping adds to the value it finds in the first entry, so a leftover would
            // lengthen the next chain's first run. For the same reason the caller must pass in a
            // zeroed array.
            fillBytes(runs, int32_t((runPointer - runs + 1) * 4), 0);
            runPointer = runs;
        }
    };
    Point previous = pointAt(0);
    // Runs stop short of their end pixel, so the outline's two ends and the joints between chains
    // are plotted separately.
    PlotFixedPoint(previous, r, c);
    for (int32_t i = 1; i < count; ++i) {
        const Point p = pointAt(i);
        const SegmentStep step(previous, p);
        if (step.Empty())
            continue;
        if (chain.open) {
            if (chain.Breaks(step)) {
                // The old chain must be drawn before it is reset, as its clipped ends and
                // direction are needed for drawing.
                drawAndClear();
                PlotFixedPoint(previous, r, c);
                chain = ChainCourse{};
            }
        }
        chain.Follow(step);
        // Works on copies, because the shift and the clipper both alter the coordinates, while
        // previous has to stay the true point.
        Point a = previous, b = p;
        if (chain.shallow) {
            // Half a pixel along the major axis moves the column change to the pixel centre: h =
            // 40 stays in column 1 (56 >> 5), but h = 50 starts in column 2 (66 >> 5).
            a.h = Wrap(int64_t(a.h) + 16);
            b.h = Wrap(int64_t(b.h) + 16);
        } else {
            a.v = Wrap(int64_t(a.v) + 16);
            b.v = Wrap(int64_t(b.v) + 16);
        }
        Point pixelA, pixelB, clippedA, clippedB;
        if (clipLine(&a, &b, chain.shallow ? &shallowClip : &steepClip, &pixelA, &pixelB, &clippedA, &clippedB)) {
            chain.TakeVisible(clippedA, clippedB);
            // Takes a and b as the clipper adjusted them. runPointer is left on the last, still
            // open run, so the next segment of the chain extends it: a run of 3 followed by 2 more
            // pixels in the same row becomes 5.
            Routine(chain.shallow ? kStepLineRunsSlot : kStepLineRunsTransposedSlot)(&a, &b, &clippedA, &clippedB,
                                                                                     &runPointer);
        }
        previous = p;
    }
    // No later segment breaks the last chain, so it is drawn here.
    drawAndClear();
    PlotFixedPoint(previous, r, c);
}

// p addresses a v, h pair. The point is converted to 27.5 first and then mapped with rounding to
// nearest, a step the identity mapping skips.
Point MapSourcePoint(const MaskContext& c, const double* p)
{
    const Point fixed = PointToFixed27_5(DoublePoint{p[0], p[1]});
    return IsIdentityMapping(c.fixedMapping) ? fixed : MapPoint(c.fixedMapping, fixed, 1);
}

void FramePolyline(MaskContext* c, const Rect* clip, const DoublePoint* points, int32_t count, int32_t* runs)
{
    FrameChains(*c, *clip, count, runs, [&](int32_t i) { return MapSourcePoint(*c, &points[i].v); });
}

// Carries the arguments of FrameCubic through the untyped callback pointer. It holds plain
// pointers and is used only while RenderCubicPieces runs.
struct FrameCubicContext {
    MaskContext* mask;
    const Rect* clip;
    int32_t* runs;
};

// Frames each monotone piece as a polyline of its own, so chains end at piece borders and all
// pieces can reuse one run array.
int32_t FramePiece(const Point* points, int32_t count, void* context)
{
    auto* f = static_cast<FrameCubicContext*>(context);
    FramePolylineFixed(*f->mask, *f->clip, points, count, f->runs);
    return 0;
}

void FrameCubic(MaskContext* c, const Rect* clip, const double* p0, const double* p1, const double* p2,
                const double* p3, int32_t* runs)
{
    // An empty intersection returns before any mapping or flattening is done.
    const Rect r = SectRect32(MaskDeviceBounds(*c), *clip);
    if (r.bottom <= r.top || r.right <= r.left)
        return;
    const Point cubic[4] = {MapSourcePoint(*c, p0), MapSourcePoint(*c, p1), MapSourcePoint(*c, p2),
                            MapSourcePoint(*c, p3)};
    FrameCubicContext context{c, clip, runs};
    RenderCubicPieces(r, cubic, &FramePiece, &context);
}

}  // namespace

// For points already in 27.5 device coordinates; unlike FramePolyline it applies no mapping.
void FramePolylineFixed(MaskContext& context, const Rect& clip, const Point* points, int32_t count, int32_t* runs)
{
    FrameChains(context, clip, count, runs, [points](int32_t i) { return points[i]; });
}

// FrameChains reaches both run drawing routines through these slots, so they must be filled before
// anything is framed.
void FillPathFrameSlots()
{
    FillSlots(kPath, {
                         {kDrawRunsHorizontalSlot, &DrawRunsHorizontal},
                         {kDrawRunsVerticalSlot, &DrawRunsVertical},
                         {kFramePolylineSlot, &FramePolyline},
                         {kFrameCubicSlot, &FrameCubic},
                     });
}

}  // namespace pixelprocs::path
