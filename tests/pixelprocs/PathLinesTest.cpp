#include "pixelprocs/PathRoutines.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::path;

namespace {

template <class Fn>
Fn PathLinesSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kPath), slot);
}

constexpr Rect kWideClip{-100000, -100000, 100000, 100000};

struct Clipped {
    bool visible;
    Point a, b, pixelA, pixelB, clippedA, clippedB;
};

Clipped Clip(Point a, Point b, const Rect& clip)
{
    Clipped c{};
    c.a = a;
    c.b = b;
    c.clippedA = c.clippedB = Point{-7, -7};
    c.visible = Routine(kClipLineFixedSlot)(&c.a, &c.b, &clip, &c.pixelA, &c.pixelB, &c.clippedA, &c.clippedB) != 0;
    return c;
}

// Runs of one segment, stepped from a cleared array; returns the entries up to
// and including the open one.
std::vector<int32_t> Runs(Point a, Point b, const Rect& clip = kWideClip, bool transposed = false)
{
    Clipped c = Clip(a, b, clip);
    EXPECT_TRUE(c.visible);
    std::vector<int32_t> runs(4096, 0);
    int32_t* p = runs.data();
    PathLinesSlot<StepLineRunsFn>(transposed ? kStepLineRunsTransposed : kStepLineRuns)(&c.a, &c.b, &c.clippedA,
                                                                                        &c.clippedB, &p);
    runs.resize(size_t(p - runs.data()) + 1);
    return runs;
}

TEST(PathLines, SteppingExample)
{
    Clipped c = Clip({17, 16}, {113, 337}, kWideClip);
    ASSERT_TRUE(c.visible);
    EXPECT_EQ(c.pixelA, (Point{0, 0}));
    EXPECT_EQ(c.pixelB, (Point{3, 10}));
    EXPECT_EQ(c.clippedA, (Point{0, 0}));
    EXPECT_EQ(c.clippedB, (Point{3, 10}));
    EXPECT_EQ(Runs({17, 16}, {113, 337}), (std::vector<int32_t>{2, 3, 3, 2}));
}

TEST(PathLines, DegenerateVerticalAndHorizontalSegments)
{
    // Same pixel at both ends: nothing moves.
    Clipped c = Clip({40, 40}, {50, 60}, kWideClip);
    std::vector<int32_t> runs = {5, 0};
    int32_t* p = runs.data();
    Routine(kStepLineRunsSlot)(&c.a, &c.b, &c.clippedA, &c.clippedB, &p);
    EXPECT_EQ(p, runs.data());
    EXPECT_EQ(runs[0], 5);

    EXPECT_EQ(Runs({16, 48}, {16 + 32 * 4, 48}), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Runs({16, 48}, {16, 48 + 32 * 6}), (std::vector<int32_t>{6}));
    EXPECT_EQ(Runs({16, 48 + 32 * 6}, {16, 48}), (std::vector<int32_t>{6}));
}

TEST(PathLines, SegmentsOutsideTheClip)
{
    const Rect clip{0, 0, 9, 9};
    const Point outside[][2] = {
        {{-200, 10}, {-100, 300}}, {{400, 10}, {900, 300}}, {{10, -300}, {300, -100}}, {{10, 400}, {300, 900}}};
    for (const auto& s : outside) {
        Clipped c = Clip(s[0], s[1], clip);
        EXPECT_FALSE(c.visible);
        EXPECT_EQ(c.clippedA, (Point{-7, -7}));
        EXPECT_EQ(c.clippedB, (Point{-7, -7}));
        EXPECT_EQ(c.pixelA, (Point{c.a.v >> 5, c.a.h >> 5}));
        EXPECT_EQ(c.pixelB, (Point{c.b.v >> 5, c.b.h >> 5}));
    }
}

// The column where the line through the adjusted end points crosses v = 32k,
// in long double.
int32_t CrossingColumn(const Clipped& c, int32_t k)
{
    const long double dv = c.b.v - c.a.v, dh = c.b.h - c.a.h;
    const long double h = c.a.h + (32.0L * k - c.a.v) * dh / dv;
    return int32_t(std::floor(std::floor(h) / 32.0L));
}

TEST(PathLines, ClippingTakesTheRowEdgeCrossings)
{
    // Crosses the top edge of row 1 a little left of h = 0: column -1.
    Clipped c = Clip({15, -40}, {79, 30}, Rect{1, -50, 100, 50});
    ASSERT_TRUE(c.visible);
    EXPECT_EQ(c.clippedA, (Point{1, -1}));

    std::mt19937 rng(5);
    for (int i = 0; i < 20000; ++i) {
        const Point a{int32_t(rng() % 2000) - 1000, int32_t(rng() % 2000) - 1000};
        const Point b{int32_t(rng() % 2000) - 1000, int32_t(rng() % 2000) - 1000};
        const Rect clip{-10, -10, 10, 10};
        Clipped r = Clip(a, b, clip);
        if (!r.visible)
            continue;
        ASSERT_GE(r.clippedA.v, clip.top);
        ASSERT_LE(r.clippedA.v, clip.bottom);
        const Point& low = r.pixelA.v <= r.pixelB.v ? r.clippedA : r.clippedB;
        const Point& lowPixel = r.pixelA.v <= r.pixelB.v ? r.pixelA : r.pixelB;
        const Point& high = r.pixelA.v <= r.pixelB.v ? r.clippedB : r.clippedA;
        const Point& highPixel = r.pixelA.v <= r.pixelB.v ? r.pixelB : r.pixelA;
        const bool leftRightClipped = r.clippedA.h != r.pixelA.h || r.clippedB.h != r.pixelB.h;
        if (leftRightClipped || r.a.h == r.b.h)
            continue;  // the h clip moves both coordinates; checked below by the walk
        if (lowPixel.v < clip.top) {
            EXPECT_EQ(low.v, clip.top);
            EXPECT_EQ(low.h, CrossingColumn(r, clip.top)) << i;
        }
        if (highPixel.v > clip.bottom) {
            EXPECT_EQ(high.v, clip.bottom);
            EXPECT_EQ(high.h, CrossingColumn(r, clip.bottom + 1)) << i;
        }
    }
}

// Does the line through a and b pass through the closed square of pixel p,
// grown by one unit? The walk's error term is floored to whole units, so a
// line that misses a corner by less than one unit may step past it.
bool LineTouchesPixel(Point a, Point b, Point p)
{
    const double dv = double(b.v) - a.v, dh = double(b.h) - a.h;
    int above = 0, below = 0;
    for (int cv = 0; cv < 2; ++cv)
        for (int ch = 0; ch < 2; ++ch) {
            const double s =
                (32.0 * (p.v + cv) + (cv ? 1 : -1) - a.v) * dh - (32.0 * (p.h + ch) + (ch ? 1 : -1) - a.h) * dv;
            above += s > 0;
            below += s < 0;
        }
    return above < 4 && below < 4;
}

TEST(PathLines, RunsWalkThePixelsTheLineCrosses)
{
    std::mt19937 rng(9);
    for (int i = 0; i < 3000; ++i) {
        const Point a{int32_t(rng() % 1200) - 600, int32_t(rng() % 1200) - 600};
        const Point b{int32_t(rng() % 1200) - 600, int32_t(rng() % 1200) - 600};
        for (bool transposed : {false, true}) {
            Clipped c = Clip(a, b, kWideClip);
            const std::vector<int32_t> runs = Runs(a, b, kWideClip, transposed);
            // Walk the runs: horizontal moves inside a row, one vertical move
            // between rows (rows and columns exchanged for the transposed walk).
            const Point from = transposed ? TransposePoint(c.clippedA) : c.clippedA;
            const Point to = transposed ? TransposePoint(c.clippedB) : c.clippedB;
            const Point la = transposed ? TransposePoint(c.a) : c.a, lb = transposed ? TransposePoint(c.b) : c.b;
            ASSERT_EQ(runs.size(), size_t(std::abs(to.v - from.v) + 1));
            const int sv = to.v >= from.v ? 1 : -1, sh = to.h >= from.h ? 1 : -1;
            Point p = from;
            for (size_t r = 0; r < runs.size(); ++r) {
                ASSERT_TRUE(LineTouchesPixel(la, lb, p)) << i;
                for (int32_t k = 0; k < runs[r]; ++k) {
                    p.h += sh;
                    ASSERT_TRUE(LineTouchesPixel(la, lb, p)) << i;
                }
                if (r + 1 < runs.size())
                    p.v += sv;
            }
            ASSERT_EQ(p, to) << i;
        }
    }
}

TEST(PathLines, ConsecutiveSegmentsContinueTheOpenRun)
{
    // Two halves of one shallow line give the same runs as the whole line.
    const Point a{17, 16}, m{65, 177}, b{113, 337};
    Clipped first = Clip(a, m, kWideClip), second = Clip(m, b, kWideClip);
    std::vector<int32_t> runs(16, 0);
    int32_t* p = runs.data();
    Routine(kStepLineRunsSlot)(&first.a, &first.b, &first.clippedA, &first.clippedB, &p);
    Routine(kStepLineRunsSlot)(&second.a, &second.b, &second.clippedA, &second.clippedB, &p);
    runs.resize(size_t(p - runs.data()) + 1);
    int32_t total = 0;
    for (int32_t r : runs)
        total += r;
    EXPECT_EQ(runs.size(), 4u);
    EXPECT_EQ(total, 10);
}

// ---- cubic curves

std::vector<Point> Flatten(const Point (&cubic)[4], const Rect& fixedClip)
{
    std::vector<Point> out(kMaxPiecePoints + 8, Point{-1, -1});
    Point* p = out.data();
    Routine(kFlattenMonotoneCubicSlot)(cubic, &fixedClip, &p);
    out.resize(size_t(p - out.data()));
    return out;
}

constexpr Rect kWideFixedClip{-(1 << 28), -(1 << 28), 1 << 28, 1 << 28};

TEST(PathCurves, FlatPiecesGiveOneSegment)
{
    // Control points on the chord.
    const Point straight[4] = {{0, 0}, {320, 640}, {640, 1280}, {960, 1920}};
    EXPECT_EQ(Flatten(straight, kWideFixedClip), (std::vector<Point>{{960, 1920}}));
    // Control points far from the chord, but in the end points' pixels.
    const Point inPixels[4] = {{0, 0}, {31, 0}, {3200, 3231}, {3200, 3200}};
    EXPECT_EQ(Flatten(inPixels, kWideFixedClip).size(), 1u);
    // Four points in one pixel.
    const Point onePixel[4] = {{1, 1}, {9, 30}, {30, 2}, {31, 31}};
    EXPECT_EQ(Flatten(onePixel, kWideFixedClip).size(), 1u);
    // Strongly curved, but wholly outside the clip: its chord.
    const Point outside[4] = {{0, 0}, {0, 32000}, {32000, 32000}, {32000, 32001}};
    EXPECT_EQ(Flatten(outside, Rect{-9000, -9000, -100, -100}), (std::vector<Point>{{32000, 32001}}));
}

TEST(PathCurves, DepthLimitCapsAPieceAt128Segments)
{
    // A quarter circle of 2^19 pixels: no piece of it is flat at any depth.
    const int32_t r = 1 << 24, k = int32_t(0.5523 * r);
    const Point arc[4] = {{0, 0}, {0, k}, {r - k, r}, {r, r}};
    const std::vector<Point> points = Flatten(arc, kWideFixedClip);
    EXPECT_EQ(points.size(), 128u);
    EXPECT_EQ(points.back(), arc[3]);
}

TEST(PathCurves, CutsAtExtrema)
{
    // An S in v: two v extrema, three pieces.
    const Point s[4] = {{0, 0}, {3200, 1000}, {-3200, 2000}, {0, 3000}};
    Point byV[10];
    int16_t count = 0;
    SplitCubicAtExtremaV(s, byV, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(byV[0], s[0]);
    EXPECT_EQ(byV[9], s[3]);
    for (int i = 0; i < count; ++i) {
        const int32_t v0 = byV[3 * i].v, v3 = byV[3 * i + 3].v;
        for (int k = 1; k < 3; ++k) {
            EXPECT_GE(byV[3 * i + k].v, std::min(v0, v3) - 1) << i;
            EXPECT_LE(byV[3 * i + k].v, std::max(v0, v3) + 1) << i;
        }
    }
    // The same S in both coordinates: up to nine pieces.
    const Point both[4] = {{0, 0}, {3200, 3200}, {-3200, -3200}, {0, 0 + 64}};
    Point pieces[28];
    int16_t total = 0;
    SplitCubicAtExtremaV(both, byV, &count);
    SplitCubicChainAtExtremaH(pieces, byV, count, &total);
    EXPECT_GE(total, 3);
    EXPECT_LE(total, 9);
    EXPECT_EQ(pieces[3 * total], both[3]);
}

struct Collected {
    std::vector<std::vector<Point>> pieces;
};

int32_t CollectPiece(const Point* points, int32_t count, void* context)
{
    static_cast<Collected*>(context)->pieces.emplace_back(points, points + count);
    return count;
}

double PointSegmentDistance(double pv, double ph, Point a, Point b)
{
    const double dv = double(b.v) - a.v, dh = double(b.h) - a.h;
    const double len2 = dv * dv + dh * dh;
    double t = len2 > 0 ? ((pv - a.v) * dv + (ph - a.h) * dh) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(pv - (a.v + t * dv), ph - (a.h + t * dh));
}

TEST(PathCurves, FlatteningStaysWithinItsTolerance)
{
    std::mt19937 rng(21);
    double worst = 0;
    for (int i = 0; i < 300; ++i) {
        Point c[4];
        for (Point& p : c)
            p = Point{int32_t(rng() % (300 * 32)), int32_t(rng() % (300 * 32))};
        Collected got;
        const int32_t last = RenderCubicPieces(Rect{0, 0, 300, 300}, c, &CollectPiece, &got);
        ASSERT_FALSE(got.pieces.empty());
        EXPECT_EQ(last, int32_t(got.pieces.back().size()));
        std::vector<Point> line;
        for (const auto& piece : got.pieces) {
            ASSERT_LE(piece.size(), size_t(kMaxPiecePoints));
            if (!line.empty()) {
                EXPECT_EQ(piece.front(), line.back());  // pieces join
            }
            line.insert(line.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(line.front(), c[0]);
        EXPECT_EQ(line.back(), c[3]);
        for (int k = 0; k <= 400; ++k) {
            const double t = k / 400.0, u = 1 - t;
            const double w[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
            double pv = 0, ph = 0;
            for (int j = 0; j < 4; ++j) {
                pv += w[j] * c[j].v;
                ph += w[j] * c[j].h;
            }
            double best = 1e30;
            for (size_t j = 0; j + 1 < line.size(); ++j)
                best = std::min(best, PointSegmentDistance(pv, ph, line[j], line[j + 1]));
            worst = std::max(worst, best);
        }
    }
    // Control points within about one whole pixel of the chord; rounding of
    // pixel positions can add up to one more.
    EXPECT_LE(worst / 32.0, 2.0);
    RecordProperty("worst_distance_pixels", std::to_string(worst / 32.0));
}

}  // namespace
