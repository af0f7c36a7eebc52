// The page output device's strokes: each taken from the drawing's memory before it is made,
// and a path of more dashes than the renderer should hold at once stroked a batch at a time.
#include "platform/pdf/drawing/PageOutput.h"

#include <Function.h>
#include <Gfx.h>
#include <GfxFont.h>
#include <GfxState.h>
#include <Object.h>
#include <Stream.h>
#include <goo/gmem.h>
#include <splash/Splash.h>
#include <splash/SplashBitmap.h>
#include <splash/SplashClip.h>
#include <splash/SplashFont.h>
#include <splash/SplashGlyphBitmap.h>
#include <splash/SplashMath.h>
#include <splash/SplashPath.h>
#include <splash/SplashPattern.h>
#include <splash/SplashXPath.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "platform/pdf/drawing/OutputDetail.h"
#include "platform/pdf/drawing/PageResources.h"
#include "platform/pdf/drawing/PdfEngine.h"

namespace platform::pdf {
namespace {

// The dash segments the renderer would cut the path into: its dashes are in user space.
double DashSegments(GfxState* state, double length)
{
    double start = 0;
    const std::vector<double>& dash = state->getLineDash(&start);
    double period = 0;
    for (double d : dash)
        period += std::max(0.0, d);
    if (dash.empty() || !(period > 0))
        return 0;
    return (length / period + 1) * double(dash.size());
}

// A stroke of more dashes than this is drawn a batch at a time: the renderer holds some
// hundreds of bytes for each dash of a path it strokes.
constexpr int kDashesAtOnce = 1 << 15;
// A curve cut into dashes is first made into lines of at most this many device pixels.
constexpr double kCurveStepPixels = 2;
constexpr int kMaxCurveSteps = 1024;

// Hands the path's dashes on (lines from `moveTo` through `lineTo`) as the renderer cuts
// them: along the path in user space, curves made into lines, the pattern starting again
// at `phase` with each subpath; it ends where `lineTo` answers false. False when the
// pattern draws nothing.
template <typename MoveTo, typename LineTo>
bool CutDashes(const GfxPath* path, const double* ctm, std::vector<double> dash, double phase, const MoveTo& moveTo,
               const LineTo& lineTo)
{
    double total = 0;
    for (double& d : dash) {
        d = std::max(0.0, d);
        total += d;
    }
    if (dash.empty() || !(total > 0) || !std::isfinite(total) || !std::isfinite(phase))
        return false;
    phase -= std::floor(phase / total) * total;
    bool startOn = true;
    size_t startIndex = 0;
    if (phase > 0) {
        while (startIndex < dash.size() && phase >= dash[startIndex]) {
            startOn = !startOn;
            phase -= dash[startIndex];
            ++startIndex;
        }
        if (startIndex == dash.size())
            return false;
    }
    for (int i = 0; i < path->getNumSubpaths(); ++i) {
        const GfxSubpath* sub = path->getSubpath(i);
        bool on = startOn, fresh = true;
        size_t index = startIndex;
        double left = dash[index] - phase;
        double x0 = sub->getX(0), y0 = sub->getY(0);
        bool going = true;
        const auto segment = [&](double x1, double y1) {
            double length = std::hypot(x1 - x0, y1 - y0);
            while (length > 0 && going) {
                if (left >= length) {
                    if (on) {
                        if (fresh)
                            moveTo(x0, y0);
                        fresh = false;
                        going = going && lineTo(x1, y1);
                    }
                    left -= length;
                    length = 0;
                } else {
                    const double xa = x0 + (left / length) * (x1 - x0), ya = y0 + (left / length) * (y1 - y0);
                    if (on) {
                        if (fresh)
                            moveTo(x0, y0);
                        fresh = false;
                        going = going && lineTo(xa, ya);
                    }
                    x0 = xa, y0 = ya;
                    length -= left;
                    left = 0;
                }
                if (left <= 0) {
                    on = !on;
                    index = index + 1 == dash.size() ? 0 : index + 1;
                    left = dash[index];
                    fresh = true;
                }
            }
            x0 = x1, y0 = y1;
        };
        const int n = sub->getNumPoints();
        for (int j = 1; j < n && going;) {
            if (sub->getCurve(j) && j + 2 < n) {
                const double px[4] = {x0, sub->getX(j), sub->getX(j + 1), sub->getX(j + 2)};
                const double py[4] = {y0, sub->getY(j), sub->getY(j + 1), sub->getY(j + 2)};
                double reach = 0;
                for (int k = 1; k < 4; ++k) {
                    const double dx = px[k] - px[k - 1], dy = py[k] - py[k - 1];
                    reach += std::hypot(ctm[0] * dx + ctm[2] * dy, ctm[1] * dx + ctm[3] * dy);
                }
                const int steps = int(std::clamp(std::ceil(reach / kCurveStepPixels), 1.0, double(kMaxCurveSteps)));
                for (int k = 1; k <= steps && going; ++k) {
                    const double t = double(k) / steps, u = 1 - t;
                    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                    segment(a * px[0] + b * px[1] + c * px[2] + d * px[3],
                            a * py[0] + b * py[1] + c * py[2] + d * py[3]);
                }
                j += 3;
            } else {
                segment(sub->getX(j), sub->getY(j));
                ++j;
            }
        }
        if (going && sub->isClosed() && n > 1 && (sub->getX(n - 1) != sub->getX(0) || sub->getY(n - 1) != sub->getY(0)))
            segment(sub->getX(0), sub->getY(0));
        if (!going)
            break;
    }
    return true;
}

}  // namespace

// A path's points, flags and stroke adjustment hints, which the renderer reads as a friend.
struct PointsTag {
    using Member = SplashPathPoint* SplashPath::*;
    friend Member MemberOf(PointsTag);
};
struct FlagsTag {
    using Member = unsigned char* SplashPath::*;
    friend Member MemberOf(FlagsTag);
};
struct HintsTag {
    using Member = SplashPathHint* SplashPath::*;
    friend Member MemberOf(HintsTag);
};
struct HintCountTag {
    using Member = int SplashPath::*;
    friend Member MemberOf(HintCountTag);
};
template struct FunctionsOf<PointsTag, &SplashPath::pts>;
template struct FunctionsOf<FlagsTag, &SplashPath::flags>;
template struct FunctionsOf<HintsTag, &SplashPath::hints>;
template struct FunctionsOf<HintCountTag, &SplashPath::hintsLength>;

namespace {

// One edge of a path on the device, kept as the renderer keeps it to fill.
struct Edge {
    double x0, y0, x1, y1, dxdy;
    unsigned flags;
};

void AddEdge(std::vector<Edge>* edges, double x0, double y0, double x1, double y1)
{
    Edge edge{x0, y0, x1, y1, 0, 0};
    if (y1 == y0) {
        edge.flags |= splashXPathHoriz;
        if (x1 == x0)
            edge.flags |= splashXPathVert;
    } else if (x1 == x0) {
        edge.flags |= splashXPathVert;
    } else {
        edge.dxdy = (x1 - x0) / (y1 - y0);
    }
    if (y0 > y1)
        edge.flags |= splashXPathFlip;
    edges->push_back(edge);
}

// A curve made into edges as the renderer flattens it: halved until its control points
// lie within `flatness` of its chord's midpoint, at most ten times.
void AddCurveEdges(std::vector<Edge>* edges, const double* x, const double* y, double flatness2, int depth)
{
    const double mx = (x[0] + x[3]) * 0.5, my = (y[0] + y[3]) * 0.5;
    const double d1 = (x[1] - mx) * (x[1] - mx) + (y[1] - my) * (y[1] - my);
    const double d2 = (x[2] - mx) * (x[2] - mx) + (y[2] - my) * (y[2] - my);
    if (depth == 10 || (d1 <= flatness2 && d2 <= flatness2)) {
        AddEdge(edges, x[0], y[0], x[3], y[3]);
        return;
    }
    const double xl1 = (x[0] + x[1]) * 0.5, yl1 = (y[0] + y[1]) * 0.5;
    const double xh = (x[1] + x[2]) * 0.5, yh = (y[1] + y[2]) * 0.5;
    const double xl2 = (xl1 + xh) * 0.5, yl2 = (yl1 + yh) * 0.5;
    const double xr2 = (x[2] + x[3]) * 0.5, yr2 = (y[2] + y[3]) * 0.5;
    const double xr1 = (xh + xr2) * 0.5, yr1 = (yh + yr2) * 0.5;
    const double xr0 = (xl2 + xr1) * 0.5, yr0 = (yl2 + yr1) * 0.5;
    const double lx[4] = {x[0], xl1, xl2, xr0}, ly[4] = {y[0], yl1, yl2, yr0};
    const double rx[4] = {xr0, xr1, xr2, x[3]}, ry[4] = {yr0, yr1, yr2, y[3]};
    AddCurveEdges(edges, lx, ly, flatness2, depth + 1);
    AddCurveEdges(edges, rx, ry, flatness2, depth + 1);
}

// The path's edges on the device, in samples, each subpath closed, its stroke adjustment
// hints applied as the renderer applies them when it fills.
void PathEdges(SplashPath* path, const double* m, double flatness, std::vector<Edge>* edges)
{
    edges->clear();
    const int n = path->getLength();
    const SplashPathPoint* points = path->*MemberOf(PointsTag{});
    const unsigned char* flags = path->*MemberOf(FlagsTag{});
    std::vector<SplashPathPoint> pts(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        pts[size_t(i)].x = points[i].x * m[0] + points[i].y * m[2] + m[4];
        pts[size_t(i)].y = points[i].x * m[1] + points[i].y * m[3] + m[5];
    }
    const SplashPathHint* hints = path->*MemberOf(HintsTag{});
    const int hintCount = hints ? path->*MemberOf(HintCountTag{}) : 0;
    struct Adjust {
        double x0a, x0b, xma, xmb, x1a, x1b, x0, x1, xm;
        int first, last;
        bool vert;
    };
    std::vector<Adjust> adjusts;
    for (int i = 0; i < hintCount; ++i) {
        const SplashPathHint& hint = hints[i];
        if (hint.ctrl0 + 1 >= n || hint.ctrl1 + 1 >= n) {
            adjusts.clear();
            break;
        }
        const SplashPathPoint &p0 = pts[size_t(hint.ctrl0)], &p1 = pts[size_t(hint.ctrl0 + 1)];
        const SplashPathPoint &p2 = pts[size_t(hint.ctrl1)], &p3 = pts[size_t(hint.ctrl1 + 1)];
        Adjust adjust{};
        double adj0 = 0, adj1 = 0;
        if (p0.x == p1.x && p2.x == p3.x) {
            adjust.vert = true, adj0 = p0.x, adj1 = p2.x;
        } else if (p0.y == p1.y && p2.y == p3.y) {
            adjust.vert = false, adj0 = p0.y, adj1 = p2.y;
        } else {
            adjusts.clear();
            break;
        }
        if (adj0 > adj1)
            std::swap(adj0, adj1);
        adjust.x0a = adj0 - 0.01, adjust.x0b = adj0 + 0.01;
        adjust.xma = 0.5 * (adj0 + adj1) - 0.01, adjust.xmb = 0.5 * (adj0 + adj1) + 0.01;
        adjust.x1a = adj1 - 0.01, adjust.x1b = adj1 + 0.01;
        const int r0 = splashRound(adj0);
        int r1 = splashRound(adj1);
        if (r1 == r0)
            ++r1;
        adjust.x0 = r0, adjust.x1 = double(r1) - 0.01, adjust.xm = 0.5 * (adjust.x0 + adjust.x1);
        adjust.first = hint.firstPt, adjust.last = hint.lastPt;
        adjusts.push_back(adjust);
    }
    for (const Adjust& adjust : adjusts) {
        for (int j = std::max(adjust.first, 0); j <= adjust.last && j < n; ++j) {
            double& v = adjust.vert ? pts[size_t(j)].x : pts[size_t(j)].y;
            if (v > adjust.x0a && v < adjust.x0b)
                v = adjust.x0;
            else if (v > adjust.xma && v < adjust.xmb)
                v = adjust.xm;
            else if (v > adjust.x1a && v < adjust.x1b)
                v = adjust.x1;
        }
    }
    double x0 = 0, y0 = 0, xsp = 0, ysp = 0;
    int subpath = 0;
    for (int i = 0; i < n;) {
        if (flags[i] & splashPathFirst) {
            x0 = xsp = pts[size_t(i)].x;
            y0 = ysp = pts[size_t(i)].y;
            subpath = i++;
            continue;
        }
        if ((flags[i] & splashPathCurve) && i + 2 < n) {
            const double cx[4] = {x0, pts[size_t(i)].x, pts[size_t(i + 1)].x, pts[size_t(i + 2)].x};
            const double cy[4] = {y0, pts[size_t(i)].y, pts[size_t(i + 1)].y, pts[size_t(i + 2)].y};
            AddCurveEdges(edges, cx, cy, flatness * flatness, 0);
            x0 = cx[3], y0 = cy[3];
            i += 3;
        } else {
            AddEdge(edges, x0, y0, pts[size_t(i)].x, pts[size_t(i)].y);
            x0 = pts[size_t(i)].x, y0 = pts[size_t(i)].y;
            ++i;
        }
        if ((flags[i - 1] & splashPathLast) &&
            (pts[size_t(i - 1)].x != pts[size_t(subpath)].x || pts[size_t(i - 1)].y != pts[size_t(subpath)].y))
            AddEdge(edges, x0, y0, xsp, ysp);
    }
    for (Edge& edge : *edges) {
        edge.x0 *= splashAASize, edge.y0 *= splashAASize;
        edge.x1 *= splashAASize, edge.y1 *= splashAASize;
    }
}

// Where an edge of a path crosses one row of samples, as the renderer's scanner keeps it.
struct Crossing {
    int y, x0, x1, count;
};

// Sets in `covered` (a bit a sample, `rowBytes` a row, from sample row `yFirst`) the
// samples of rows yFirst..yLast inside the edges by the nonzero rule, as the renderer's
// scanner sets them for anti-aliasing; the edges' coordinates are in samples. The painted
// sample rows and columns widen `box` (x0, y0, x1, y1). False when an edge is not a number.
bool CoverSamples(const std::vector<Edge>& edges, int yFirst, int yLast, int sampleWidth, size_t rowBytes,
                  std::vector<Crossing>* crossings, uint8_t* covered, int* box)
{
    crossings->clear();
    const auto add = [&](double segYMin, double segYMax, int y, int x0, int x1, int count) {
        const bool within = segYMin <= y && double(y) < segYMax;
        crossings->push_back({y, std::min(x0, x1), std::max(x0, x1), within ? count : 0});
    };
    for (const Edge& seg : edges) {
        if (std::isnan(seg.x0) || std::isnan(seg.x1) || std::isnan(seg.y0) || std::isnan(seg.y1))
            return false;
        const bool flip = seg.flags & splashXPathFlip;
        const double segYMin = flip ? seg.y1 : seg.y0, segYMax = flip ? seg.y0 : seg.y1;
        const int count = flip ? 1 : -1;
        if (seg.flags & splashXPathHoriz) {
            const int y = splashFloor(seg.y0);
            if (y >= yFirst && y <= yLast)
                add(segYMin, segYMax, y, splashFloor(seg.x0), splashFloor(seg.x1), 0);
            continue;
        }
        const int y0 = std::max(splashFloor(segYMin), yFirst), y1 = std::min(splashFloor(segYMax), yLast);
        if (seg.flags & splashXPathVert) {
            const int x = splashFloor(seg.x0);
            for (int y = y0; y <= y1; ++y)
                add(segYMin, segYMax, y, x, x, count);
            continue;
        }
        const double segXMin = std::min(seg.x0, seg.x1), segXMax = std::max(seg.x0, seg.x1);
        const double xBase = seg.x0 - seg.y0 * seg.dxdy;
        int x0 = splashFloor(std::clamp(xBase + double(y0) * seg.dxdy, segXMin, segXMax));
        for (int y = y0; y <= y1; ++y) {
            const int x1 = splashFloor(std::clamp(xBase + double(y + 1) * seg.dxdy, segXMin, segXMax));
            add(segYMin, segYMax, y, x0, x1, count);
            x0 = x1;
        }
    }
    std::sort(crossings->begin(), crossings->end(),
              [](const Crossing& a, const Crossing& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; });
    for (size_t i = 0; i < crossings->size();) {
        const int y = (*crossings)[i].y;
        int winding = 0;
        while (i < crossings->size() && (*crossings)[i].y == y) {
            int xx0 = (*crossings)[i].x0, xx1 = (*crossings)[i].x1;
            winding += (*crossings)[i].count;
            ++i;
            while (i < crossings->size() && (*crossings)[i].y == y && ((*crossings)[i].x0 <= xx1 || winding != 0)) {
                xx1 = std::max(xx1, (*crossings)[i].x1);
                winding += (*crossings)[i].count;
                ++i;
            }
            xx0 = std::max(xx0, 0);
            xx1 = std::min(xx1 + 1, sampleWidth);
            if (xx0 >= xx1)
                continue;
            uint8_t* row = covered + size_t(y - yFirst) * rowBytes;
            for (int x = xx0; x < xx1; ++x)
                row[x >> 3] |= uint8_t(0x80 >> (x & 7));
            box[0] = std::min(box[0], xx0), box[2] = std::max(box[2], xx1 - 1);
            box[1] = std::min(box[1], y), box[3] = std::max(box[3], y);
        }
    }
    return true;
}

}  // namespace

void PageOutput::stroke(GfxState* state)
{
    StrokeBounded(state, false, [this, state] { SplashOutputDev::stroke(state); });
}

void PageOutput::clipToStrokePath(GfxState* state)
{
    StrokeBounded(state, true, [this, state] { SplashOutputDev::clipToStrokePath(state); });
}

template <typename Stroke>
void PageOutput::StrokeBounded(GfxState* state, bool clipping, const Stroke& strokePath)
{
    if (Stopped())
        return;
    double points = 0, length = 0;
    MeasurePath(state->getPath(), &points, &length);
    const double dashes = DashSegments(state, length);
    HeldMemory held;
    if (dashes <= kDashesAtOnce) {
        if (TakeMemory(&held, uint64_t(points * kPathPointBytes + dashes * kDashSegmentBytes)))
            strokePath();
        return;
    }
    if (!TakeMemory(&held, uint64_t(points * kPathPointBytes)))
        return;
    if (!clipping) {
        StrokeDashesInBatches(state);
        return;
    }
    // A clip is made of the path whole; so many dashes make it the line's own shape.
    double start = 0;
    std::vector<double> dash = state->getLineDash(&start);
    state->setLineDash({}, 0);
    updateLineDash(state);
    strokePath();
    state->setLineDash(std::move(dash), start);
    updateLineDash(state);
}

void PageOutput::StrokeDashesInBatches(GfxState* state)
{
    Splash* splash = getSplash();
    SplashBitmap* page = getBitmap();
    if (!splash || !page || state->getStrokeColorSpace()->isNonMarking())
        return;
    double matrix[6];
    std::copy_n(splash->getMatrix(), 6, matrix);
    const double lineWidth = splash->getLineWidth();
    double phase = 0;
    const std::vector<double>& dash = state->getLineDash(&phase);
    auto batch = std::make_unique<SplashPath>();
    int dashes = 0;
    const auto moveTo = [&](double x, double y) {
        ++dashes;
        batch->moveTo(x, y);
    };
    const auto lineTo = [&](double x, double y) { batch->lineTo(x, y); };

    if (lineWidth == 0) {
        // Hairline dashes are drawn one by one anyway, each pixel laid on its own.
        std::vector<SplashCoord> none;
        splash->setLineDash(std::move(none), 0);
        CutDashes(state->getPath(), matrix, dash, phase, moveTo, [&](double x, double y) {
            lineTo(x, y);
            if (dashes < kDashesAtOnce)
                return true;
            if (Stopped())
                return false;
            splash->stroke(batch.get());
            batch = std::make_unique<SplashPath>();
            dashes = 0;
            batch->moveTo(x, y);
            return true;
        });
        if (batch->getLength() > 1 && !Stopped())
            splash->stroke(batch.get());
        updateLineDash(state);
        return;
    }

    // The renderer fills the dashes' outlines as one path: each pixel's coverage is of all
    // dashes together. So the batches' coverage is gathered here, bit by bit of its 4x4
    // samples, and laid on the page once, in the stroke's colour, as the renderer lays it.
    SplashClip* clip = splash->getClip();
    const int yMin = std::max(0, clip->getYMinI()), yMax = std::min(page->getHeight() - 1, clip->getYMaxI());
    if (yMin > yMax)
        return;
    const size_t rowBytes = (size_t(page->getWidth()) * splashAASize + 7) / 8, bandBytes = rowBytes * splashAASize;
    const size_t bands = size_t(yMax - yMin + 1);
    HeldMemory held;
    if (!TakeMemory(&held, uint64_t(bandBytes * bands + size_t(page->getWidth()) * bands +
                                    double(kDashesAtOnce) * kDashSegmentBytes)))
        return;
    std::vector<uint8_t> covered(bandBytes * bands, 0);
    // The painted samples' box, in samples.
    int box[4] = {INT_MAX, INT_MAX, -1, -1};
    std::vector<Crossing> crossings;
    std::vector<Edge> edges;
    const auto gather = [&] {
        if (batch->getLength() < 2 || Stopped())
            return;
        std::unique_ptr<SplashPath> outline(splash->makeStrokePath(batch.get(), lineWidth, false));
        PathEdges(outline.get(), matrix, splash->getFlatness(), &edges);
        CoverSamples(edges, yMin * splashAASize, (yMax + 1) * splashAASize - 1, splashAASize * page->getWidth(),
                     rowBytes, &crossings, covered.data(), box);
    };
    const bool drawn = CutDashes(state->getPath(), matrix, dash, phase, moveTo, [&](double x, double y) {
        lineTo(x, y);
        if (dashes < kDashesAtOnce)
            return true;
        if (Stopped())
            return false;
        gather();
        batch = std::make_unique<SplashPath>();
        dashes = 0;
        batch->moveTo(x, y);
        return true;
    });
    gather();
    crossings = std::vector<Crossing>();
    edges = std::vector<Edge>();
    if (!drawn || box[3] < 0 || Stopped())
        return;
    const int xFrom = box[0] / splashAASize, xTo = box[2] / splashAASize;
    const int yFrom = box[1] / splashAASize, yTo = box[3] / splashAASize;

    // Each pixel's shape from its samples covered, through the renderer's gamma.
    uint8_t shapeOf[splashAASize * splashAASize + 1];
    for (int i = 0; i <= splashAASize * splashAASize; ++i)
        shapeOf[i] = uint8_t(std::lround(std::pow(double(i) / (splashAASize * splashAASize), 1.5) * 255));
    const int width = xTo - xFrom + 1, height = yTo - yFrom + 1;
    std::vector<uint8_t> shapes(size_t(width) * size_t(height), 0);
    // The samples outside the clip's box are left out, as the renderer leaves them out; a
    // clip path is tested pixel by pixel as the coverage is laid.
    const int sampleFrom = splashFloor(clip->getXMin() * splashAASize);
    const int sampleTo = splashFloor(clip->getXMax() * splashAASize);
    for (int y = yFrom; y <= yTo; ++y) {
        const uint8_t* band = covered.data() + size_t(y - yMin) * bandBytes;
        uint8_t* shape = shapes.data() + size_t(y - yFrom) * size_t(width);
        for (int x = xFrom; x <= xTo; ++x) {
            int count = 0;
            for (int sx = x * splashAASize; sx < (x + 1) * splashAASize; ++sx) {
                if (sx < sampleFrom || sx > sampleTo)
                    continue;
                for (int r = 0; r < splashAASize; ++r)
                    count += (band[size_t(r) * rowBytes + size_t(sx >> 3)] >> (7 - (sx & 7))) & 1;
            }
            shape[x - xFrom] = shapeOf[count];
        }
    }
    SplashGlyphBitmap coverage{-xFrom, -yFrom, width, height, true, shapes.data(), false};
    std::unique_ptr<SplashPattern> fill(splash->getFillPattern()->copy());
    const double fillAlpha = splash->getFillAlpha();
    splash->setFillPattern(splash->getStrokePattern()->copy());
    splash->setFillAlpha(splash->getStrokeAlpha());
    SplashCoord identity[6] = {1, 0, 0, 1, 0, 0};
    splash->setMatrix(identity);
    splash->fillGlyph(0, 0, &coverage);
    splash->setMatrix(matrix);
    splash->setFillPattern(fill.release());
    splash->setFillAlpha(fillAlpha);
}

}  // namespace platform::pdf
