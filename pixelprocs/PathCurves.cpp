// Cubic Bezier curves of the path set: cut at the extrema of each coordinate so
// that every piece is monotone, then flattened by bounded adaptive halving.

#include "pixelprocs/PathRoutines.h"
#include "pixelprocs/PathShared.h"

#include "pixelprocs/Registry.h"

#include <algorithm>
#include <cstdlib>

namespace pixelprocs::path {

namespace {

// Axis 0 selects v; any other value selects h.
int32_t Coord(const Point& p, int axis)
{
    return axis == 0 ? p.v : p.h;
}

// Writes the control points and end points of one cubic cut where the given
// coordinate has its extrema (the start point is the caller's); returns the
// number of pieces.
int CutAtExtrema(const Point c[4], int axis, Point* out)
{
    // Differences are taken in 64 bits and wrapped back to 32, so distant control points cause no
    // signed overflow.
    auto diff = [axis](const Point& a, const Point& b) { return Wrap(int64_t(Coord(a, axis)) - Coord(b, axis)); };
    // The three differences are the derivative's control values up to a factor of 3, passed end
    // first. For coordinates 0, 40, 40, 0 they are -40, 0, 40 and the root lies at t = 1/2, giving
    // the pieces 0, 20, 30, 30 and 30, 30, 20, 0.
    const int32_t t1 = FindBezierDerivativeRoot(diff(c[3], c[2]), diff(c[2], c[1]), diff(c[1], c[0]));
    if (t1 < 0) {
        std::copy(c + 1, c + 4, out);
        return 1;
    }
    Point left[4], right[4];
    SplitCubicBezierAt(c, Fixed2_30(t1), left, right);
    std::copy(left + 1, left + 4, out);
    // The right piece starts at an extremum: its start slope is taken as 0.
    const int32_t t2 = FindBezierDerivativeRoot(diff(right[3], right[2]), diff(right[2], right[1]), 0);
    if (t2 < 0) {
        std::copy(right + 1, right + 4, out + 3);
        return 2;
    }
    // t2 is a parameter of the right piece, not of the whole curve, so it is the right piece that
    // is split again.
    Point middle[4], last[4];
    SplitCubicBezierAt(right, Fixed2_30(t2), middle, last);
    std::copy(middle + 1, middle + 4, out + 3);
    std::copy(last + 1, last + 4, out + 6);
    return 3;
}

// One pending piece of the curve. Once inside is set, the whole piece lies within the clip, and
// its halves inherit the flag and skip the clip tests.
struct FlattenEntry {
    Point p[4];
    int16_t depth;
    uint8_t inside;
};

constexpr int kFlattenStackSize = 8;
// Pieces are pushed down to depth 1, where a piece that is still curved writes its middle and its
// end: at most 2^6 * 2 = 128 points for each cubic.
constexpr int16_t kFlattenDepth = 7;

Point Average2(Point a, Point b)
{
    return Point{Saturate((int64_t(a.v) + b.v + 1) / 2), Saturate((int64_t(a.h) + b.h + 1) / 2)};
}

// Second-level de Casteljau point, computed straight from the control points so that it is rounded
// once rather than once per averaging.
Point Average4(Point a, Point b, Point c)
{
    return Point{Saturate((int64_t(a.v) + 2 * int64_t(b.v) + c.v + 2) / 4),
                 Saturate((int64_t(a.h) + 2 * int64_t(b.h) + c.h + 2) / 4)};
}

// Curve point at t = 1/2 with the weights 1, 3, 3, 1. Coordinates 0, 40, 40, 0 give (240 + 4) / 8
// = 30.
Point CurveMiddle(const Point p[4])
{
    return Point{Saturate((int64_t(p[0].v) + 3 * int64_t(p[1].v) + 3 * int64_t(p[2].v) + p[3].v + 4) / 8),
                 Saturate((int64_t(p[0].h) + 3 * int64_t(p[1].h) + 3 * int64_t(p[2].h) + p[3].h + 4) / 8)};
}

// Walks the halves depth first on an explicit stack and advances *out past the points written. The
// start point is not written; the caller has to store it. The piece must be monotone in v and h,
// because the clip tests take the box of the two end points as the box of the whole curve.
void FlattenMonotoneCubic(const Point* cubic, const Rect* clip, Point** out)
{
    FlattenEntry stack[kFlattenStackSize];
    int top = 0;
    stack[0] = FlattenEntry{{cubic[0], cubic[1], cubic[2], cubic[3]}, kFlattenDepth, 0};
    Point* o = *out;
    auto emit = [&o](Point p) { *o++ = p; };
    while (top >= 0) {
        FlattenEntry& e = stack[top];
        const Point* p = e.p;
        if (!e.inside) {
            const int32_t vmin = std::min(p[0].v, p[3].v), vmax = std::max(p[0].v, p[3].v);
            const int32_t hmin = std::min(p[0].h, p[3].h), hmax = std::max(p[0].h, p[3].h);
            // A piece wholly beyond one side of the clip is replaced by its end point, which keeps
            // the polyline connected without spending halvings on it. Touching the edge does not
            // count as beyond.
            if (vmax < clip->top || vmin > clip->bottom || hmax < clip->left || hmin > clip->right) {
                emit(p[3]);
                --top;
                continue;
            }
            e.inside = vmin >= clip->top && vmax <= clip->bottom && hmin >= clip->left && hmax <= clip->right;
        }
        Point px[4];
        for (int i = 0; i < 4; ++i)
            px[i] = Point{p[i].v >> 5, p[i].h >> 5};
        // With each control point in the pixel of its neighbouring end point, the chord is taken
        // for the curve.
        if (px[1] == px[0] && px[2] == px[3]) {
            emit(p[3]);
            --top;
            continue;
        }
        const Point c{Wrap(int64_t(px[3].v) - px[0].v), Wrap(int64_t(px[3].h) - px[0].h)};
        const Point d1{Wrap(int64_t(px[1].v) - px[0].v), Wrap(int64_t(px[1].h) - px[0].h)};
        // Measured from the end point rather than the start; the chord passes through both, so the
        // cross product still gives the distance from it.
        const Point d2{Wrap(int64_t(px[2].v) - px[3].v), Wrap(int64_t(px[2].h) - px[3].h)};
        const int64_t av = std::llabs(c.v), ah = std::llabs(c.h);
        // Estimates the chord length without a square root, never too short: 8 and 6 give 11,
        // where the exact length is 10.
        const int64_t length = std::max(av, ah) + std::min(av, ah) / 2;
        // The cross product is distance times chord length, so this accepts control points up to
        // about one pixel off the chord. For a chord of (0, 8), an offset of (1, 3) gives 8 <= 8
        // and passes, while (2, 3) gives 16 and forces a split.
        if (length == 0 || (ChordDeviation(c, d1) <= length && ChordDeviation(c, d2) <= length)) {
            emit(p[3]);
            --top;
            continue;
        }
        const int16_t depth = int16_t(e.depth - 1);
        const Point m = CurveMiddle(p);
        if (depth <= 0) {
            emit(m);
            emit(p[3]);
            --top;
            continue;
        }
        // Both halves are built as full copies first, since storing the right one overwrites the
        // entry that e and p refer to.
        const FlattenEntry left{{p[0], Average2(p[0], p[1]), Average4(p[0], p[1], p[2]), m}, depth, e.inside};
        const FlattenEntry right{{m, Average4(p[1], p[2], p[3]), Average2(p[2], p[3]), p[3]}, depth, e.inside};
        // The depth limit keeps the stack within depth entries; the test keeps
        // a piece that arrived with a larger depth from running past it.
        if (top + 1 >= kFlattenStackSize) {
            emit(m);
            emit(p[3]);
            --top;
            continue;
        }
        // The right half takes the parent's place and the left half goes on top, so points come
        // out in curve order.
        stack[top] = right;
        stack[++top] = left;
    }
    *out = o;
}

}  // namespace

// Magnitude of the cross product of two vectors. A product outside the 32-bit range returns
// INT32_MAX, which exceeds any chord length the flattener compares it with.
int32_t ChordDeviation(Point a, Point b)
{
    __int128 d = __int128(a.h) * b.v - __int128(b.h) * a.v;
    if (d > INT32_MAX || d < INT32_MIN)
        return INT32_MAX;
    return int32_t(d < 0 ? -d : d);
}

// Neighbouring pieces share an end point, so n pieces fill 3n + 1 entries: 10 for the maximum of
// three.
void SplitCubicAtExtremaV(const Point cubic[4], Point out[10], int16_t* pieceCount)
{
    out[0] = cubic[0];
    *pieceCount = int16_t(CutAtExtrema(cubic, 0, out + 1));
}

// Each of up to three cubics can yield three pieces, hence 3 * 9 + 1 = 28 points. Cutting a piece
// that is monotone in v leaves its parts monotone in v, so the results are monotone in both
// coordinates.
void SplitCubicChainAtExtremaH(Point out[28], const Point* chain, int16_t pieceCount, int16_t* outCount)
{
    out[0] = chain[0];
    Point* o = out + 1;
    int16_t total = 0;
    // At most three cubics come from the cut at v extrema.
    for (int16_t i = 0; i < std::min<int16_t>(pieceCount, 3); ++i) {
        const int pieces = CutAtExtrema(chain + 3 * i, 1, o);
        o += 3 * pieces;
        total = int16_t(total + pieces);
    }
    *outCount = total;
}

// Calls the callback once per monotone piece, in curve order, and returns the result of the last
// call; earlier results do not stop the loop. The points live in a local buffer, so the callback
// must not keep the pointer.
int32_t RenderCubicPieces(const Rect& pixelClip, const Point cubic[4], CubicPieceCallback callback, void* context)
{
    // Pixels become 27.5 units to match the curve: an edge at pixel 10 becomes 320.
    const Rect fixedClip{Wrap(int64_t(pixelClip.top) * 32), Wrap(int64_t(pixelClip.left) * 32),
                         Wrap(int64_t(pixelClip.bottom) * 32), Wrap(int64_t(pixelClip.right) * 32)};
    Point byV[10], pieces[28];
    int16_t countV = 0, count = 0;
    SplitCubicAtExtremaV(cubic, byV, &countV);
    SplitCubicChainAtExtremaH(pieces, byV, countV, &count);
    const auto flatten = Routine(kFlattenMonotoneCubicSlot);
    int32_t result = 0;
    for (int16_t i = 0; i < count; ++i) {
        Point points[kMaxPiecePoints];
        // The flattener leaves out the start point, so it is stored here and is included in the
        // count handed on.
        points[0] = pieces[3 * i];
        Point* end = points + 1;
        flatten(pieces + 3 * i, &fixedClip, &end);
        result = callback(points, int32_t(end - points), context);
    }
    return result;
}

// Must run before the first cubic is rendered, because RenderCubicPieces fetches the flattener
// from the table.
void FillPathCurveSlots()
{
    FillSlots(kPath, {
                         {kFlattenMonotoneCubicSlot, &FlattenMonotoneCubic},
                     });
}

}  // namespace pixelprocs::path
