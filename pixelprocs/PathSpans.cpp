// Span buffers of the path set: polygon and curve edges become per-row
// crossings, which a fill rule and a boolean merge turn into spans, which in
// turn become 8-bit coverage or mask bits.

#include "pixelprocs/PathRoutines.h"
#include "pixelprocs/PathShared.h"

#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace pixelprocs::path {

namespace {

SpanBufferHeader& Header(void* buffer)
{
    return *static_cast<SpanBufferHeader*>(buffer);
}

int64_t Height(const SpanBufferHeader& h)
{
    return int64_t(h.rect.bottom) - h.rect.top;
}

// Index Height is valid too: SpanBufferSize adds one record, which ResolveSpanRows uses as
// scratch. With stride 10, row 3 starts at byte 64 + 3 * 40 = 184.
int32_t* Row(void* buffer, int64_t index)
{
    const SpanBufferHeader& h = Header(buffer);
    return reinterpret_cast<int32_t*>(static_cast<uint8_t*>(buffer) + sizeof(SpanBufferHeader)) + index * h.stride;
}

// Boundaries and pending crossings of a record, each cut back so that the two
// together never exceed what the record holds.
int32_t BoundaryCount(const int32_t* row, int32_t stride)
{
    // Words 0 and 1 hold the counts, which leaves stride - 2 entries: with stride 10 and 6
    // boundaries, at most 2 crossings fit.
    return std::clamp(row[0], 0, std::max(stride - 2, 0));
}

int32_t CrossingCount(const int32_t* row, int32_t stride)
{
    return std::clamp(row[1], 0, std::max(stride - 2 - BoundaryCount(row, stride), 0));
}

// Appends one crossing to a row (relative to the buffer's top). A crossing
// that would run into the row's boundaries, or a row outside the buffer, is
// dropped.
void AppendCrossing(void* buffer, int64_t row, int64_t value)
{
    const SpanBufferHeader& h = Header(buffer);
    if (h.stride < 2 || row < 0 || row >= Height(h))
        return;
    int32_t* r = Row(buffer, row);
    const int32_t used = BoundaryCount(r, h.stride) + CrossingCount(r, h.stride);
    if (used >= h.stride - 2)
        return;
    r[1] = CrossingCount(r, h.stride) + 1;
    // Crossings fill the record from its end, the first in word stride - 1 and the next below it,
    // where ResolveSpanRows picks them up as one block.
    r[h.stride - r[1]] = Wrap(value);
}

int32_t SpanBufferSize(int32_t height, int32_t entries, int32_t vFactor)
{
    // Height 10, vFactor 4 and 8 entries give (40 + 1) * 10 * 4 + 64 = 1704 bytes. The work is
    // done in 128 bits so that the product cannot overflow before the test.
    const __int128 size = (__int128(height) * vFactor + 1) * (__int128(entries) + 2) * 4 + 64;
    // A size that does not fit is reported as the largest, never as a small
    // wrapped value that a caller would allocate and overrun.
    if (size > INT32_MAX)
        return INT32_MAX;
    return int32_t(std::max<__int128>(size, 64));
}

void InitSpanBuffer(void* buffer, const Rect* pixelRect, int32_t entries, const Rect* source, const Rect* destination,
                    int32_t hFactor, int32_t vFactor)
{
    SpanBufferHeader& h = Header(buffer);
    h.unused = 0;
    h.rect = *pixelRect;
    ScaleRect(h.rect, vFactor, hFactor);
    h.stride = Wrap(int64_t(entries) + 2);
    Rect s = *source, d = *destination;
    ScaleRect(s, 32, 32);
    // Mapped points come out in 27.5 sub-samples: with hFactor 4, destination column 3 becomes 3 *
    // 4 * 32 = 384, which is sub-sample 12.
    ScaleRect(d, Wrap(int64_t(vFactor) * 32), Wrap(int64_t(hFactor) * 32));
    h.mapping = MakeRectMapping(s, d);
    h.hFactor = hFactor;
    h.vFactor = vFactor;
    if (h.stride < 2)
        return;
    // Clearing the two counts is enough, since entries beyond them are not read before they are
    // written.
    for (int64_t y = 0; y < Height(h); ++y) {
        int32_t* r = Row(buffer, y);
        r[0] = 0;
        r[1] = 0;
    }
}

// Gives each row one span over the full width and drops pending crossings. Positions count from
// the rect's left edge, so the span runs from 0 to width.
void FillSpanBufferRows(void* buffer)
{
    const SpanBufferHeader& h = Header(buffer);
    // A record narrower than one span has no room for it.
    if (h.stride < 4)
        return;
    const int32_t width = Wrap(int64_t(h.rect.right) - h.rect.left);
    for (int64_t y = 0; y < Height(h); ++y) {
        int32_t* r = Row(buffer, y);
        r[0] = 2;
        r[1] = 0;
        r[2] = 0;
        r[3] = width;
    }
}

// ---- adding edges

void AddBoundaryCrossings(void* buffer, Point a, Point b, int direction)
{
    // Stands in for a part of a chain that lies outside the clip: crossings at position 0 or width
    // on the rows it passes keep the winding inside the rect right.
    const SpanBufferHeader& h = Header(buffer);
    if (a.v == b.v)
        return;
    const Point upper = a.v < b.v ? a : b, lower = a.v < b.v ? b : a;
    const Rect& r = h.rect;
    if (lower.v <= r.top || upper.v >= r.bottom)
        return;
    const int64_t width = int64_t(r.right) - r.left;
    // An end inside the rows picks the side by its column. If neither end is, and they are not
    // both beyond the same side, the line's column at the top row decides, cross-multiplied to
    // avoid a division: from v -10, h 0 to v 10, h 300 with top 0 it is 150.
    int64_t position;
    if (upper.v >= r.top)
        position = upper.h > r.left ? width : 0;
    else if (lower.v <= r.bottom)
        position = lower.h > r.left ? width : 0;
    else if (upper.h <= r.left && lower.h <= r.left)
        position = 0;
    else if (upper.h >= r.right && lower.h >= r.right)
        position = width;
    else
        position = CompareProducts(Wrap(int64_t(r.right) - upper.h), Wrap(int64_t(lower.v) - upper.v),
                                   Wrap(int64_t(r.top) - upper.v), Wrap(int64_t(lower.h) - upper.h)) < 0
                       ? width
                       : 0;
    const int64_t from = std::max(upper.v, r.top), to = std::min(lower.v, r.bottom);
    for (int64_t v = from; v < to; ++v)
        AppendCrossing(buffer, v - r.top, 2 * position + direction);
}

void AddShallowEdgeCrossings(void* buffer, Point first, Point last, int32_t* runs, int direction)
{
    const SpanBufferHeader& h = Header(buffer);
    const int64_t rows = std::llabs(int64_t(last.v) - first.v);
    Point start = first, end = last;
    if (last.h < first.h) {
        // Runs are read left to right, so a chain going left has them reversed and its ends
        // swapped. direction stays as it is, because it belongs to the chain and not to this walk.
        Routine(kReverseRunsSlot)(runs, int32_t(rows + 1));
        std::swap(start, end);
    }
    const int step = end.v >= start.v ? 1 : -1;
    // Going up from v = 5 to 2 crosses rows 4, 3 and 2, hence the start one row higher.
    int64_t row = step > 0 ? start.v : int64_t(start.v) - 1;
    int64_t value = direction + 2 * (int64_t(start.h) - h.rect.left);
    for (int64_t i = 0; i < rows; ++i, row += step) {
        // Values are twice the position plus the direction bit: offset 10, direction 1 and runs 3
        // and 4 give 21, then 27 and 35, which are positions 13 and 17.
        value += 2 * int64_t(runs[i]);
        AppendCrossing(buffer, row - h.rect.top, value);
    }
}

// Here a run counts the rows spent in one column, so the value holds through a run and moves by
// one column, 2 in doubled units, after it.
void AddSteepEdgeCrossings(void* buffer, Point first, Point last, const int32_t* runs, int direction)
{
    const SpanBufferHeader& h = Header(buffer);
    const int64_t columns = std::llabs(int64_t(last.h) - first.h) + 1;
    const int step = last.v >= first.v ? 1 : -1;
    const int columnStep = last.h >= first.h ? 2 : -2;
    int64_t row = step > 0 ? first.v : int64_t(first.v) - 1;
    int64_t value = direction + 2 * (int64_t(first.h) - h.rect.left);
    for (int64_t i = 0; i < columns; ++i, value += columnStep) {
        for (int32_t k = 0; k < runs[i]; ++k, row += step)
            AppendCrossing(buffer, row - h.rect.top, value);
    }
}

struct EdgeChain : ChainCourse {
    bool any = false;
    Point firstUnclipped{}, lastUnclipped{};
};

// v is 27.5 while the rect is in whole sub-samples, hence the 32. Both edges belong to the middle
// zone: with bottom 10, v = 320 gives 0 and 321 gives 1.
int Zone(const Rect& r, int32_t v)
{
    if (int64_t(v) < int64_t(r.top) * 32)
        return -1;
    if (int64_t(v) > int64_t(r.bottom) * 32)
        return 1;
    return 0;
}

// Gathers consecutive segments that keep one course into a chain and emits its crossings when it
// ends. No edge joins the last point to the first, so a closed outline must repeat its first
// point.
template <class PointAt>
void AddEdges(void* buffer, int32_t count, int32_t* runs, PointAt pointAt)
{
    if (count < 2)
        return;
    const SpanBufferHeader& h = Header(buffer);
    const Rect clip = h.rect;
    const auto clipLine = Routine(kClipLineFixedSlot);
    const auto fillBytes = Routine(memo::kFillBytesSlot);
    int32_t* runPointer = runs;
    EdgeChain chain;
    auto close = [&]() {
        if (!chain.any)
            return;
        const int direction = chain.signV > 0 ? 1 : 0;
        if (chain.visible) {
            if (!(chain.firstUnclipped == chain.firstClipped))
                AddBoundaryCrossings(buffer, chain.firstUnclipped, chain.firstClipped, direction);
            if (chain.shallow)
                AddShallowEdgeCrossings(buffer, chain.firstClipped, chain.lastClipped, runs, direction);
            else
                AddSteepEdgeCrossings(buffer, chain.firstClipped, chain.lastClipped, runs, direction);
            if (!(chain.lastClipped == chain.lastUnclipped))
                AddBoundaryCrossings(buffer, chain.lastClipped, chain.lastUnclipped, direction);
            // Zeroes the used runs and the one at runPointer, so the next chain starts from
            // cleared entries at the front of the scratch.
            fillBytes(runs, int32_t((runPointer - runs + 1) * 4), 0);
            runPointer = runs;
        } else if (!(chain.firstUnclipped == chain.lastUnclipped)) {
            AddBoundaryCrossings(buffer, chain.firstUnclipped, chain.lastUnclipped, direction);
        }
        chain = EdgeChain{};
    };
    Point previous = pointAt(0);
    for (int32_t i = 1; i < count; ++i) {
        const Point p = pointAt(i);
        const SegmentStep step(previous, p);
        if (step.Empty())
            continue;
        const bool crossesZones = Zone(clip, previous.v) != Zone(clip, p.v);
        if (chain.open) {
            if (crossesZones || chain.Breaks(step))
                close();
        }
        // This must follow the possible close above, so that the first step of a new chain sets
        // its course.
        chain.Follow(step);
        // Edges are sampled at sub-sample centres.
        Point a{Wrap(int64_t(previous.v) + 16), Wrap(int64_t(previous.h) + 16)};
        Point b{Wrap(int64_t(p.v) + 16), Wrap(int64_t(p.h) + 16)};
        Point pixelA, pixelB, clippedA, clippedB;
        const bool visible = clipLine(&a, &b, &clip, &pixelA, &pixelB, &clippedA, &clippedB);
        if (!chain.any)
            chain.firstUnclipped = pixelA;
        chain.any = true;
        chain.lastUnclipped = pixelB;
        if (visible) {
            chain.TakeVisible(clippedA, clippedB);
            // The chain's course decides, not the segment's: a diagonal segment fits either, and
            // the runs of one chain must all count along the same axis.
            Routine(chain.shallow ? kStepLineRunsSlot : kStepLineRunsTransposedSlot)(&a, &b, &clippedA, &clippedB,
                                                                                     &runPointer);
        }
        previous = p;
        // A segment that changes zone is a chain of its own.
        if (crossesZones)
            close();
    }
    close();
}

Point MapToBuffer(const SpanBufferHeader& h, const double* p)
{
    const Point fixed = PointToFixed27_5(DoublePoint{p[0], p[1]});
    return IsIdentityMapping(h.mapping) ? fixed : MapPoint(h.mapping, fixed, 1);
}

void AddPolygonEdges(void* buffer, const DoublePoint* points, int32_t count, int32_t* runs)
{
    const SpanBufferHeader& h = Header(buffer);
    AddEdges(buffer, count, runs, [&](int32_t i) { return MapToBuffer(h, &points[i].v); });
}

struct CubicEdgesContext {
    void* buffer;
    int32_t* runs;
};

int32_t AddPieceEdges(const Point* points, int32_t count, void* context)
{
    auto* c = static_cast<CubicEdgesContext*>(context);
    AddPolygonEdgesFixed(c->buffer, points, count, c->runs);
    return 0;
}

void AddCubicEdges(void* buffer, const double* p0, const double* p1, const double* p2, const double* p3, int32_t* runs)
{
    const SpanBufferHeader& h = Header(buffer);
    // Control points are mapped before flattening, so the pieces arrive in sub-sample units and
    // AddPolygonEdgesFixed need not map them again.
    const Point cubic[4] = {MapToBuffer(h, p0), MapToBuffer(h, p1), MapToBuffer(h, p2), MapToBuffer(h, p3)};
    CubicEdgesContext context{buffer, runs};
    RenderCubicPieces(h.rect, cubic, &AddPieceEdges, &context);
}

// ---- resolving rows

void CombSort(uint32_t* v, int32_t n)
{
    int64_t gap = n;
    for (;;) {
        // From n = 20 the gaps are 12, 7, 4, 2, 1. At gap 1 the passes repeat until none swaps,
        // which is what guarantees a sorted result.
        gap = std::max<int64_t>(gap * 11 / 17, 1);
        bool exchanged = false;
        for (int64_t i = 0; i + gap < n; ++i) {
            if (v[i] > v[i + gap]) {
                std::swap(v[i], v[i + gap]);
                exchanged = true;
            }
        }
        if (gap == 1 && !exchanged)
            return;
    }
}

// The column is the merge state: bit 0 is set inside the new shape, bit 1 inside the existing
// spans. Column 0 holds 0 in each row, so a place outside both is not filled.
constexpr uint8_t kMergeTables[5][4] = {
    {0, 1, 1, 1},  // union
    {0, 0, 1, 0},  // existing minus new
    {0, 0, 0, 1},  // intersection
    {0, 1, 1, 0},  // exclusive or
    {0, 0, 1, 1},  // any other operation keeps the existing spans
};

void ResolveSpanRows(void* buffer, int32_t operation, uint8_t nonZero)
{
    const SpanBufferHeader& h = Header(buffer);
    if (h.stride < 2)
        return;
    const uint8_t* table = kMergeTables[operation >= 0 && operation <= 3 ? operation : 4];
    const int64_t height = Height(h);
    // This is the record past the last row. Merging straight into r could overwrite existing
    // boundaries not yet read.
    int32_t* scratch = Row(buffer, height);
    for (int64_t y = 0; y < height; ++y) {
        int32_t* r = Row(buffer, y);
        const int32_t existing = BoundaryCount(r, h.stride);
        const int32_t n = CrossingCount(r, h.stride);
        // No crossings means an empty new shape, which empties the row for an intersection and
        // leaves it alone for the other operations.
        if (n == 0) {
            if (operation == 2)
                r[0] = 0;
            r[1] = 0;
            continue;
        }
        auto* crossings = reinterpret_cast<uint32_t*>(r + h.stride - n);
        CombSort(crossings, n);
        // Fill rule, written in place: the output never overtakes the input.
        int32_t emitted = 0;
        int64_t winding = 0;
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t c = crossings[i];
            if (nonZero) {
                // A boundary is a change between zero and nonzero winding: positions 2 and 5 going
                // down, then 8 and 9 going up, give 2 and 9.
                const bool before = winding != 0;
                winding += (c & 1) ? 1 : -1;
                if ((winding != 0) != before)
                    crossings[emitted++] = c >> 1;
            } else {
                crossings[emitted++] = c >> 1;
            }
        }
        // Coincident boundaries: an even run cancels, an odd run leaves one.
        int32_t kept = 0;
        for (int32_t i = 0; i < emitted;) {
            int32_t j = i;
            while (j < emitted && crossings[j] == crossings[i])
                ++j;
            if ((j - i) & 1)
                crossings[kept++] = crossings[i];
            i = j;
        }
        const int32_t* old = r + 2;
        int32_t* out = scratch + 2;
        int32_t produced = 0, i = 0, j = 0;
        int state = 0, current = 0;
        while (i < kept || j < existing) {
            const int64_t pn = i < kept ? int64_t(int32_t(crossings[i])) : INT64_MAX;
            const int64_t po = j < existing ? int64_t(old[j]) : INT64_MAX;
            // Every boundary at p is toggled before the table is read, so coinciding ones make no
            // empty span. Taking new 4, 6 from existing 0, 10 yields 0, 4, 6, 10.
            const int64_t p = std::min(pn, po);
            while (i < kept && int64_t(int32_t(crossings[i])) == p) {
                state ^= 1;
                ++i;
            }
            while (j < existing && int64_t(old[j]) == p) {
                state ^= 2;
                ++j;
            }
            if (table[state] != current) {
                out[produced++] = int32_t(p);
                current = table[state];
            }
        }
        // Each output uses up at least one input, so produced is at most kept + existing and fits
        // the record. Zeroing the crossing count afterwards readies the row for another shape.
        std::copy(out, out + produced, r + 2);
        r[0] = produced;
        r[1] = 0;
    }
}

// ---- output

void* AccumulateCoverage8(void* buffer, uint8_t* destination, const Rect* pixelRect, int32_t rowBytes)
{
    // Adds to the bytes already in destination, so the caller clears them first. A fully covered
    // pixel gains hFactor * vFactor, and the sums fit a byte while that product is at most 255.
    // Null means that no rows were walked.
    const SpanBufferHeader& h = Header(buffer);
    const int64_t hf = h.hFactor, vf = h.vFactor;
    // Without whole sub-samples per pixel there is nothing to count.
    if (hf <= 0 || vf <= 0 || h.stride < 2)
        return nullptr;
    const int64_t width = (int64_t(pixelRect->right) - pixelRect->left) * hf;
    int64_t sub = int64_t(pixelRect->top) * vf;
    if (sub >= h.rect.bottom)
        return nullptr;
    const int64_t rows = int64_t(pixelRect->bottom) - pixelRect->top;
    int64_t y = 0, k = 0;
    uint8_t* row = destination;
    // Sub-rows above the buffer are stepped over one by one, which keeps k and row in line with
    // sub.
    while (sub < h.rect.top) {
        ++sub;
        if (++k == vf) {
            k = 0;
            ++y;
            row += rowBytes;
        }
    }
    // Rebases spans from the buffer's left edge to the pixel rect's: buffer left 40, pixel left 8
    // and hf 4 give 40 - 32 = 8.
    const int64_t shift = int64_t(h.rect.left) - int64_t(pixelRect->left) * hf;
    for (; y < rows && sub < h.rect.bottom; ++sub) {
        const int32_t* r = Row(buffer, sub - h.rect.top);
        const int32_t count = BoundaryCount(r, h.stride);
        for (int32_t s = 0; s + 1 < count; s += 2) {
            int64_t x0 = r[2 + s] + shift, x1 = r[3 + s] + shift;
            if (x1 < 1 || x0 >= width)
                continue;
            x0 = std::clamp<int64_t>(x0, 0, width);
            x1 = std::clamp<int64_t>(x1, 0, width);
            if (x0 >= x1)
                continue;
            // With hf = 4, the span 6 to 13 adds 2, 4 and 1 to pixels 1, 2 and 3.
            const int64_t p0 = x0 / hf, f0 = x0 - p0 * hf, p1 = x1 / hf, f1 = x1 - p1 * hf;
            if (p0 != p1) {
                row[p0] = uint8_t(row[p0] + (hf - f0));
                for (int64_t p = p0 + 1; p < p1; ++p)
                    row[p] = uint8_t(row[p] + hf);
                // When x1 falls on a pixel boundary, p1 may be one past the last pixel of the row
                // and must not be touched.
                if (f1 != 0)
                    row[p1] = uint8_t(row[p1] + f1);
            } else {
                row[p0] = uint8_t(row[p0] + (f1 - f0));
            }
        }
        if (++k == vf) {
            k = 0;
            ++y;
            row += rowBytes;
        }
    }
    return buffer;
}

// Takes sub-sample positions as device pixels without dividing, which fits a buffer whose factors
// are both 1.
void DrawSpansIntoMask(MaskContext* context, const Rect* clip, void* buffer)
{
    const SpanBufferHeader& h = Header(buffer);
    if (h.stride < 2)
        return;
    for (int64_t y = std::max(clip->top, h.rect.top); y < clip->bottom && y < h.rect.bottom; ++y) {
        const int32_t* r = Row(buffer, y - h.rect.top);
        const int32_t count = BoundaryCount(r, h.stride);
        for (int32_t s = 0; s + 1 < count; s += 2) {
            const int64_t x0 = int64_t(r[2 + s]) + h.rect.left, x1 = int64_t(r[3 + s]) + h.rect.left;
            const int64_t left = std::max<int64_t>(x0, clip->left), right = std::min<int64_t>(x1, clip->right);
            if (left < right)
                FillMaskRectBits(*context, Rect{Wrap(y), Wrap(left), Wrap(y + 1), Wrap(right)});
        }
    }
}

}  // namespace

void AddPolygonEdgesFixed(void* buffer, const Point* points, int32_t count, int32_t* runs)
{
    AddEdges(buffer, count, runs, [points](int32_t i) { return points[i]; });
}

void FillPathSpanSlots()
{
    FillSlots(kPath, {
                         {kSpanBufferSizeSlot, &SpanBufferSize},
                         {kInitSpanBufferSlot, &InitSpanBuffer},
                         {kAddPolygonEdgesSlot, &AddPolygonEdges},
                         {kResolveSpanRowsSlot, &ResolveSpanRows},
                         {kAccumulateCoverage8Slot, &AccumulateCoverage8},
                         {kAddCubicEdgesSlot, &AddCubicEdges},
                         {kDrawSpansIntoMaskSlot, &DrawSpansIntoMask},
                         {kFillSpanBufferRowsSlot, &FillSpanBufferRows},
                     });
}

}  // namespace pixelprocs::path
