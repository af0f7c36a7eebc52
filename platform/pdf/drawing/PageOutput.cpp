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

#include "platform/pdf/drawing/FlateImage.h"
#include "platform/pdf/drawing/PageResources.h"
#include "platform/pdf/drawing/PdfEngine.h"
#include "platform/pdf/drawing/ReducedJpeg.h"

namespace platform::pdf {
namespace {

// Pages are drawn over white; the device copies the colour when it is made.
SplashColor g_whitePaper = {0xFF, 0xFF, 0xFF, 0xFF};

// The size the renderer scales an image to before it lays it on the page, from its
// matrix for the image (the unit square onto the device), rounded as it rounds: where the
// matrix only scales (or flips), the box of device pixels the image fills; turned or
// slanted, that box's sides along the image's own. False where it sizes it otherwise, for
// images under two pixels across.
bool RendererScaledSize(const double* mat, double* width, double* height)
{
    if (mat[0] > 0 && mat[1] == 0 && mat[2] == 0 && mat[3] != 0) {
        *width = (std::floor(mat[0] + mat[4]) + 1) - std::floor(mat[4]);
        *height = mat[3] > 0 ? (std::floor(mat[3] + mat[5]) + 1) - std::floor(mat[5])
                             : (std::floor(mat[5]) + 1) - std::floor(mat[3] + mat[5]);
        return true;
    }
    const double vx[4] = {mat[4], mat[2] + mat[4], mat[0] + mat[2] + mat[4], mat[0] + mat[4]};
    const double vy[4] = {mat[5], mat[3] + mat[5], mat[1] + mat[3] + mat[5], mat[1] + mat[5]};
    double xMin = std::floor(vx[0]), xMax = xMin + 1, yMin = std::floor(vy[0]), yMax = yMin + 1;
    for (int i = 1; i < 4; ++i) {
        xMin = std::min(xMin, std::floor(vx[i]));
        xMax = std::max(xMax, std::floor(vx[i]) + 1);
        yMin = std::min(yMin, std::floor(vy[i]));
        yMax = std::max(yMax, std::floor(vy[i]) + 1);
    }
    const bool across = std::fabs(mat[0]) >= std::fabs(mat[1]);
    *width = across ? xMax - xMin : yMax - yMin;
    *height = across ? yMax - yMin : xMax - xMin;
    return *width > 1 && *height > 1;
}

// Averaging blocks of samples is averaging colours only where a sample maps to its colour
// linearly, and where no sample value stands for "not painted".
bool AveragesLinearly(GfxImageColorMap* colorMap, const int* maskColors)
{
    switch (colorMap->getColorSpace()->getMode()) {
        case csDeviceGray:
        case csCalGray:
        case csDeviceRGB:
        case csCalRGB:
        case csDeviceCMYK:
        case csICCBased: return !maskColors;
        default: return false;
    }
}

// As the renderer divides by 255 when it blends.
inline unsigned GlyphDiv255(unsigned x)
{
    return (x + (x >> 8) + 0x80) >> 8;
}

// floor(n / d) for n < 2^16 and 0 < d < 256 by one multiply: ceil(2^32 / d) errs by less
// than 1 / 2^32 per unit of n, too little to carry any such quotient over an integer.
struct Reciprocals {
    uint64_t of[256] = {};
    Reciprocals()
    {
        for (unsigned d = 1; d < 256; ++d)
            of[d] = ((uint64_t(1) << 32) + d - 1) / d;
    }
};
const Reciprocals g_reciprocals;

inline unsigned Divide(unsigned n, unsigned d)
{
    return unsigned((uint64_t(n) * g_reciprocals.of[d]) >> 32);
}

// One glyph pixel of coverage `shape` laid over an RGB pixel with its alpha, as the
// renderer's anti-aliased RGB blend does it with identity transfer.
// Over some alpha, not opaque: kept out of the loop over the glyph, which mostly copies.
__attribute__((noinline)) void BlendGlyphPixelOver(uint8_t* color, uint8_t* alpha, unsigned aSrc, const uint8_t* source)
{
    const unsigned aDest = *alpha;
    const unsigned aResult = aSrc + aDest - GlyphDiv255(aSrc * aDest);
    if (aResult == 0) {
        color[0] = color[1] = color[2] = 0;
        *alpha = 0;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (color[i] != source[i])
            color[i] = uint8_t(Divide((aResult - aSrc) * color[i] + aSrc * source[i], aResult));
    }
    *alpha = uint8_t(aResult);
}

inline void BlendGlyphPixel(uint8_t* color, uint8_t* alpha, unsigned aSrc, const uint8_t* source)
{
    if (aSrc == 255 || (*alpha == 0 && aSrc != 0)) {
        // Over nothing, or opaque: the source colour itself.
        color[0] = source[0];
        color[1] = source[1];
        color[2] = source[2];
        *alpha = uint8_t(aSrc);
        return;
    }
    BlendGlyphPixelOver(color, alpha, aSrc, source);
}

// The clip's test of a glyph's pixels, as the renderer makes it of a glyph from its cache
// (its library does not export the test): inside is the clip's box, less its paths. Either
// way a glyph found inside is drawn whole, and one found outside not at all.
SplashClipResult TestGlyphClip(SplashClip* clip, int x, int y, int w, int h)
{
    const SplashCoord xMin = x, yMin = y, xEnd = SplashCoord(x + w), yEnd = SplashCoord(y + h);
    if (xEnd <= clip->getXMin() || xMin >= clip->getXMax() || yEnd <= clip->getYMin() || yMin >= clip->getYMax())
        return splashClipAllOutside;
    if (xMin >= clip->getXMin() && xEnd <= clip->getXMax() && yMin >= clip->getYMin() && yEnd <= clip->getYMax() &&
        clip->getNumPaths() == 0)
        return splashClipAllInside;
    return splashClipPartial;
}

// What the renderer makes of one point of a path it fills or strokes (its path, the
// flattened curve and the scan segments), and of one dash segment (a subpath of two
// points, its stroked outline and their scan segments).
constexpr double kPathPointBytes = 96;
constexpr double kDashSegmentBytes = 320;
// A shading's function asks the abort check every this many evaluations: one evaluation of
// a PostScript function within its cap takes well under a millisecond.
constexpr unsigned kEvaluationsBetweenChecks = 16;

// A path's points, and its length in user space; a curve counts its control polygon,
// which is no shorter than the curve.
void MeasurePath(const GfxPath* path, double* points, double* length)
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

double ClipArea(GfxState* state)
{
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    state->getClipBBox(&xMin, &yMin, &xMax, &yMax);
    const double area = std::max(0.0, xMax - xMin + 1) * std::max(0.0, yMax - yMin + 1);
    return std::isfinite(area) ? area : 0;
}

// A function that answers at once, with the low ends of its range, once the drawing is
// to end; until then it is the function it wraps.
class StoppingFunction : public Function {
public:
    StoppingFunction(std::unique_ptr<Function> inner, PageOutput* output) : inner_(std::move(inner)), output_(output)
    {
        m = inner_->getInputSize();
        n = inner_->getOutputSize();
        for (int i = 0; i < m; ++i) {
            domain[i][0] = inner_->getDomainMin(i);
            domain[i][1] = inner_->getDomainMax(i);
        }
        hasRange = inner_->getHasRange();
        for (int i = 0; i < n; ++i) {
            range[i][0] = hasRange ? inner_->getRangeMin(i) : 0;
            range[i][1] = hasRange ? inner_->getRangeMax(i) : 0;
        }
    }
    Function* copy() const override { return inner_->copy(); }
    int getType() const override { return inner_->getType(); }
    bool hasDifferentResultSet(const Function* other) const override { return inner_->hasDifferentResultSet(other); }
    bool isOk() const override { return inner_->isOk(); }
    void transform(const double* in, double* out) const override
    {
        if (!stopped_ && ++evaluations_ % kEvaluationsBetweenChecks == 0)
            stopped_ = output_->Stopped();
        if (!stopped_) {
            inner_->transform(in, out);
            return;
        }
        for (int i = 0; i < n; ++i)
            out[i] = range[i][0];
    }

private:
    std::unique_ptr<Function> inner_;
    PageOutput* output_;
    mutable unsigned evaluations_ = 0;
    mutable bool stopped_ = false;
};

// The shadings keep their functions private. Access is not checked in an explicit
// instantiation, so one may name them, and a friend it defines hands them out.
using Functions = std::vector<std::unique_ptr<Function>>;
template <typename Tag, typename Tag::Member kMember>
struct FunctionsOf {
    friend typename Tag::Member MemberOf(Tag) { return kMember; }
};
struct UnivariateTag {
    using Member = Functions GfxUnivariateShading::*;
    friend Member MemberOf(UnivariateTag);
};
struct FunctionShadingTag {
    using Member = Functions GfxFunctionShading::*;
    friend Member MemberOf(FunctionShadingTag);
};
struct GouraudTag {
    using Member = Functions GfxGouraudTriangleShading::*;
    friend Member MemberOf(GouraudTag);
};
struct PatchTag {
    using Member = Functions GfxPatchMeshShading::*;
    friend Member MemberOf(PatchTag);
};
template struct FunctionsOf<UnivariateTag, &GfxUnivariateShading::funcs>;
template struct FunctionsOf<FunctionShadingTag, &GfxFunctionShading::funcs>;
template struct FunctionsOf<GouraudTag, &GfxGouraudTriangleShading::funcs>;
template struct FunctionsOf<PatchTag, &GfxPatchMeshShading::funcs>;
// The font's file and matrices, which make the renderer's font. Read as members, since
// the font's inline getters would be checked by the sanitizer against type information
// its library does not export.
struct FontFileTag {
    using Member = SplashFontFile* SplashFont::*;
    friend Member MemberOf(FontFileTag);
};
struct MatrixTag {
    using Member = SplashCoord (SplashFont::*)[4];
    friend Member MemberOf(MatrixTag);
};
struct TextMatrixTag {
    using Member = SplashCoord (SplashFont::*)[4];
    friend Member MemberOf(TextMatrixTag);
};
template struct FunctionsOf<FontFileTag, &SplashFont::fontFile>;
template struct FunctionsOf<MatrixTag, &SplashFont::mat>;
template struct FunctionsOf<TextMatrixTag, &SplashFont::textMat>;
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

void PageOutput::updateTransfer(GfxState* state)
{
    Function** transfer = state->getTransfer();
    for (int i = 0; i < 4; ++i)
        transferSet_ = transferSet_ || transfer[i];
    SplashOutputDev::updateTransfer(state);
}

void PageOutput::drawChar(GfxState* state, double x, double y, double dx, double dy, double originX, double originY,
                          CharCode code, int nBytes, const Unicode* u, int uLen)
{
    if (fontCurrent_ && FillGlyph(state, x - originX, y - originY, code))
        return;
    SplashOutputDev::drawChar(state, x, y, dx, dy, originX, originY, code, nBytes, u, uLen);
    // Past invisible text the renderer has made its current font.
    fontCurrent_ = fontCurrent_ || state->getRender() != 3;
}

// poppler does not export the type information of its font class, which the sanitizer's
// check of virtual calls would look the font up by.
__attribute__((no_sanitize("vptr"))) bool PageOutput::FillGlyph(GfxState* state, double x, double y, CharCode code)
{
    Splash* splash = getSplash();
    SplashFont* font = getCurrentFont();
    SplashBitmap* bitmap = getBitmap();
    if (state->getRender() != 0 || !font || !splash || !bitmap || transferSet_ || groupDepth_ != 0 ||
        state->getFillOverprint() || !state->getFillColorSpace() || state->getFillColorSpace()->isNonMarking() ||
        bitmap->getMode() != splashModeRGB8 || !bitmap->getDataPtr() || !bitmap->getAlphaPtr() ||
        splash->getSoftMask() || splash->getInNonIsolatedGroup() || splash->getBlendFunc() || !splash->getFillPattern())
        return false;
    SplashPattern* pattern = splash->getFillPattern();
    SplashClip* clip = splash->getClip();
    if (!pattern->isStatic() || !clip)
        return false;
    // What the renderer sets before it fills a glyph, when nothing overprints.
    splash->setOverprintMask(0xffffffff, false);

    const SplashCoord* m = splash->getMatrix();
    const SplashCoord xt = SplashCoord(x) * m[0] + SplashCoord(y) * m[2] + m[4];
    const SplashCoord yt = SplashCoord(x) * m[1] + SplashCoord(y) * m[3] + m[5];
    const int x0 = splashFloor(xt), y0 = splashFloor(yt);
    const int xFrac = splashFloor((xt - x0) * splashFontFraction);
    const int yFrac = splashFloor((yt - y0) * splashFontFraction);
    if (face_ < 0)
        face_ = FindFace(font, state);
    int32_t* slot = glyphs_.Slot(face_, code, xFrac, yFrac);
    if (slot && *slot == GlyphCache::kNoGlyph)
        return true;
    GlyphCache::Glyph held;
    if (slot && *slot >= 0) {
        held = glyphs_.At(*slot);
        const SplashClipResult clipResult = TestGlyphClip(clip, x0 - held.x, y0 - held.y, held.w, held.h);
        if (clipResult == splashClipAllOutside)
            return true;
        if (clipResult != splashClipAllInside)
            return false;
    } else {
        SplashGlyphBitmap glyph;
        SplashClipResult clipResult;
        if (!font->getGlyph(int(code), xFrac, yFrac, &glyph, x0, y0, clip, &clipResult)) {
            // No glyph (a space, or one too small to cover a pixel): nothing drawn, as by
            // the renderer, which would rasterise it again each time. Were it an
            // allocation that failed, the page ends out of memory and the document with it.
            if (slot)
                *slot = GlyphCache::kNoGlyph;
            return true;
        }
        struct Owned {
            SplashGlyphBitmap* glyph;
            ~Owned()
            {
                if (glyph->freeData)
                    gfree(glyph->data);
            }
        } owned{&glyph};
        if (clipResult == splashClipAllOutside)
            return true;
        // Bitmap glyphs, and glyphs the clip cuts through, are left to the renderer, which
        // takes them from its cache again.
        if (!glyph.aa || !glyph.data || glyph.w <= 0 || glyph.h <= 0)
            return false;
        const size_t bytes = size_t(glyph.w) * size_t(glyph.h);
        if (!slot || !GlyphCache::Holdable(bytes)) {
            if (clipResult != splashClipAllInside)
                return false;
            // Too large to hold: laid from the renderer's bitmap.
            LayGlyph(bitmap, glyph.data, glyph.x, glyph.y, glyph.w, glyph.h, x0, y0,
                     SourceAlpha(splash->getFillAlpha()), pattern);
            return true;
        }
        if (glyphs_.MakeRoom(bytes))
            slot = glyphs_.Slot(face_, code, xFrac, yFrac);
        held = glyphs_.Hold(slot, glyph.x, glyph.y, glyph.w, glyph.h, glyph.data);
        if (clipResult != splashClipAllInside)
            return false;
    }
    LayGlyph(bitmap, glyphs_.Coverage(held), held.x, held.y, held.w, held.h, x0, y0,
             SourceAlpha(splash->getFillAlpha()), pattern);
    return true;
}

const uint8_t* PageOutput::SourceAlpha(double fillAlpha)
{
    const unsigned aInput = unsigned(uint8_t(splashRound(fillAlpha * 255)));
    if (sourceAlphaFor_ != aInput) {
        for (unsigned shape = 0; shape < 256; ++shape)
            sourceAlpha_[shape] = uint8_t(GlyphDiv255(aInput * shape));
        sourceAlphaFor_ = aInput;
    }
    return sourceAlpha_;
}

__attribute__((no_sanitize("vptr"))) void PageOutput::LayGlyph(SplashBitmap* bitmap, const uint8_t* data, int glyphX,
                                                               int glyphY, int glyphW, int glyphH, int x0, int y0,
                                                               const uint8_t* sourceAlpha, SplashPattern* pattern)
{
    SplashColor color;
    pattern->getColor(0, 0, color);
    // A copy the bitmap's writes cannot alias, held in registers.
    const uint8_t source[3] = {color[0], color[1], color[2]};

    const unsigned char* p = data;
    int xStart = x0 - glyphX, yStart = y0 - glyphY;
    int columns = glyphW, rows = glyphH;
    if (yStart < 0) {
        p += int64_t(glyphW) * -yStart;
        rows += yStart;
        yStart = 0;
    }
    if (xStart < 0) {
        p += -xStart;
        columns += xStart;
        xStart = 0;
    }
    const int width = bitmap->getWidth(), height = bitmap->getHeight();
    if (columns + xStart >= width)
        columns = width - xStart;
    if (rows + yStart >= height)
        rows = height - yStart;
    if (rows <= 0 || columns <= 0)
        return;
    const int64_t rowSize = bitmap->getRowSize();
    uint8_t* samples = bitmap->getDataPtr() + int64_t(yStart) * rowSize + 3 * int64_t(xStart);
    uint8_t* alpha = bitmap->getAlphaPtr() + int64_t(yStart) * width + xStart;
    for (int yy = 0; yy < rows; ++yy, p += glyphW, samples += rowSize, alpha += width) {
        for (int xx = 0; xx < columns; ++xx) {
            const unsigned shape = p[xx];
            if (shape != 0)
                BlendGlyphPixel(samples + 3 * xx, alpha + xx, sourceAlpha[shape], source);
        }
    }
}

__attribute__((no_sanitize("vptr"))) int PageOutput::FindFace(SplashFont* font, GfxState* state)
{
    const std::shared_ptr<GfxFont>& gfxFont = state->getFont();
    if (!gfxFont)
        return -1;
    GlyphCache::Face face{};
    face.file = font->*MemberOf(FontFileTag{});
    face.refNum = gfxFont->getID()->num;
    face.refGen = gfxFont->getID()->gen;
    const SplashCoord* matrix = font->*MemberOf(MatrixTag{});
    const SplashCoord* textMatrix = font->*MemberOf(TextMatrixTag{});
    for (int i = 0; i < 4; ++i) {
        face.matrix[i] = matrix[i];
        face.textMatrix[i] = textMatrix[i];
    }
    return glyphs_.FindFace(std::move(face));
}

bool PageOutput::DrawFlateImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                                GfxImageColorMap* colorMap, bool interpolate, const int* maskColors)
{
    const int components = colorMap ? colorMap->getNumPixelComps() : 0;
    if (components < 1 || components > 4 || colorMap->getBits() != 8)
        return false;
    const double* ctm = state->getCTM();
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(ctm[i]))
            return false;
    }
    const bool linear = AveragesLinearly(colorMap, maskColors);
    // The renderer's matrix for the image, as it makes it from the state's.
    const double mat[6] = {ctm[0], ctm[1], -ctm[2], -ctm[3], ctm[2] + ctm[4], ctm[3] + ctm[5]};
    double boxWidth = 0, boxHeight = 0;
    const bool shrink =
        linear && RendererScaledSize(mat, &boxWidth, &boxHeight) && boxWidth < width && boxHeight < height;
    const int scaledWidth = shrink ? int(boxWidth) : width, scaledHeight = shrink ? int(boxHeight) : height;
    const bool keyed = ref && ref->isRef();
    const Ref key = keyed ? ref->getRef() : Ref::INVALID();

    auto draw = [&](const uint8_t* data, size_t size, int drawnWidth, int drawnHeight) {
        MemStream pixels(reinterpret_cast<const char*>(data), 0, Goffset(size), str->getDictObject()->copy());
        SplashOutputDev::drawImage(state, ref, &pixels, drawnWidth, drawnHeight, colorMap, interpolate, maskColors,
                                   false);
    };
    if (shrink && keyed) {
        for (const ShrunkImage& image : shrunk_) {
            if (image.ref == key && image.width == scaledWidth && image.height == scaledHeight) {
                draw(image.pixels.data(), image.pixels.size(), scaledWidth, scaledHeight);
                return true;
            }
        }
    }
    ImageSamples inflated;
    const ImageSamples* samples = &samples_;
    if (!keyed || samplesRef_ != key || samples_.width != width || samples_.height != height ||
        samples_.components != components) {
        if (!InflateImage(str, width, height, components, &inflated))
            return false;
        samples = &inflated;
        if (keyed && inflated.Size() <= kMaxHeldSamplesBytes) {
            samples_ = std::move(inflated);
            samplesRef_ = key;
            samples = &samples_;
        }
    }
    if (shrink) {
        std::vector<uint8_t> pixels;
        ShrinkLikeRenderer(*samples, scaledWidth, scaledHeight, &pixels);
        draw(pixels.data(), pixels.size(), scaledWidth, scaledHeight);
        if (keyed && pixels.size() <= kMaxHeldShrunkBytes) {
            if (shrunkBytes_ + pixels.size() > kMaxHeldShrunkBytes) {
                shrunk_.clear();
                shrunkBytes_ = 0;
            }
            shrunkBytes_ += pixels.size();
            shrunk_.push_back({key, scaledWidth, scaledHeight, std::move(pixels)});
        }
        return true;
    }
    draw(samples->Data(), samples->Size(), width, height);
    return true;
}

void PageOutput::ForgetImages()
{
    samples_ = ImageSamples();
    samplesRef_ = Ref::INVALID();
    shrunk_.clear();
    shrunkBytes_ = 0;
}

PageOutput::PageOutput(PDFDoc* doc) : SplashOutputDev(splashModeRGB8, 4, false, g_whitePaper)
{
    setFontAntialias(true);
    setVectorAntialias(true);
    startDoc(doc);
}

void PageOutput::drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                           bool interpolate, const int* maskColors, bool inlineImg)
{
    // An inline image is read by its drawing: the content after it is found where it ends.
    if (!inlineImg && Stopped())
        return;
    const int components = colorMap ? colorMap->getNumPixelComps() : 0;
    Stream* encoded = str->getNextStream();
    if (inlineImg) {
        SplashOutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
        return;
    }
    if (str->getKind() == strFlate && DrawFlateImage(state, ref, str, width, height, colorMap, interpolate, maskColors))
        return;
    // A /ColorTransform of its own would make the renderer convert colours otherwise
    // than libjpeg guesses; such images keep the renderer's decode.
    const Object* dict = str->getDictObject();
    const bool plain =
        dict->isDict() && dict->dictLookupNF("DecodeParms").isNull() && dict->dictLookupNF("DP").isNull();
    if (str->getKind() == strDCT && encoded && plain && (components == 1 || components == 3) &&
        colorMap->getBits() == 8 && DrawJpegImage(state, ref, str, width, height, colorMap, interpolate, maskColors))
        return;
    SplashOutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
}

bool PageOutput::DrawJpegImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                               GfxImageColorMap* colorMap, bool interpolate, const int* maskColors)
{
    const int components = colorMap->getNumPixelComps();
    const double* ctm = state->getCTM();
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(ctm[i]))
            return false;
    }
    // The renderer's matrix for the image, as it makes it from the state's.
    const double mat[6] = {ctm[0], ctm[1], -ctm[2], -ctm[3], ctm[2] + ctm[4], ctm[3] + ctm[5]};
    double boxWidth = 0, boxHeight = 0;
    if (!AveragesLinearly(colorMap, maskColors) || !RendererScaledSize(mat, &boxWidth, &boxHeight) ||
        !(boxWidth < width && boxHeight < height))
        return false;
    const int scaledWidth = int(boxWidth), scaledHeight = int(boxHeight);
    const bool keyed = ref && ref->isRef();
    const Ref key = keyed ? ref->getRef() : Ref::INVALID();
    const auto draw = [&](const std::vector<uint8_t>& pixels) {
        MemStream shrunk(reinterpret_cast<const char*>(pixels.data()), 0, Goffset(pixels.size()),
                         str->getDictObject()->copy());
        SplashOutputDev::drawImage(state, ref, &shrunk, scaledWidth, scaledHeight, colorMap, interpolate, maskColors,
                                   false);
    };
    if (keyed) {
        for (const ShrunkImage& image : shrunk_) {
            if (image.ref == key && image.width == scaledWidth && image.height == scaledHeight) {
                draw(image.pixels);
                return true;
            }
        }
    }
    Stream* encoded = str->getNextStream();
    encoded->reset();
    std::vector<uint8_t> pixels;
    const bool shrunk = DecodeReducedJpeg(encoded, width, height, components, scaledWidth, scaledHeight, &pixels);
    encoded->close();
    if (!shrunk)
        return false;
    draw(pixels);
    if (keyed && pixels.size() <= kMaxHeldShrunkBytes) {
        if (shrunkBytes_ + pixels.size() > kMaxHeldShrunkBytes) {
            shrunk_.clear();
            shrunkBytes_ = 0;
        }
        shrunkBytes_ += pixels.size();
        shrunk_.push_back({key, scaledWidth, scaledHeight, std::move(pixels)});
    }
    return true;
}

bool PageOutput::beginType3Char(GfxState* state, double x, double y, double dx, double dy, CharCode code,
                                const Unicode* u, int uLen)
{
    if (Stopped())
        return true;  // as if drawn from the glyph cache
    return SplashOutputDev::beginType3Char(state, x, y, dx, dy, code, u, uLen);
}

void PageOutput::beginTransparencyGroup(GfxState* state, const double* bbox, GfxColorSpace* blendingColorSpace,
                                        bool isolated, bool knockout, bool forSoftMask)
{
    ForgetFont();
    ++groupDepth_;
    // The group's box on the page, as the renderer cuts its bitmap: colour, alpha and
    // a knockout group's shape.
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    const SplashBitmap* page = getBitmap();
    if (page) {
        xMin = page->getWidth(), yMin = page->getHeight();
        for (int corner = 0; corner < 4; ++corner) {
            double x = 0, y = 0;
            state->transform(bbox[corner & 1 ? 2 : 0], bbox[corner & 2 ? 3 : 1], &x, &y);
            xMin = std::min(xMin, x), yMin = std::min(yMin, y), xMax = std::max(xMax, x), yMax = std::max(yMax, y);
        }
        xMin = std::max(0.0, xMin), yMin = std::max(0.0, yMin);
        xMax = std::min(double(page->getWidth()), xMax), yMax = std::min(double(page->getHeight()), yMax);
    }
    const double area = std::max(0.0, xMax - xMin + 1) * std::max(0.0, yMax - yMin + 1);
    const uint64_t bytes = std::isfinite(area) ? uint64_t(area * 5) : 0;
    bool held = false;
    if (memory_ && bytes >= kCountedFromBytes) {
        held = memory_->Take(bytes);
        memoryRefused_ = memoryRefused_ || !held;
    }
    groupsHeld_.emplace_back(held, masksHeld_.size());
    SplashOutputDev::beginTransparencyGroup(state, bbox, blendingColorSpace, isolated, knockout, forSoftMask);
}

void PageOutput::endTransparencyGroup(GfxState* state)
{
    ForgetFont();
    --groupDepth_;
    SplashOutputDev::endTransparencyGroup(state);
    if (!groupsHeld_.empty()) {
        // The group's own drawing state, and the soft masks set in it, are gone with it.
        GiveMasks(std::numeric_limits<int>::min());
        if (groupsHeld_.back().first)
            memory_->Give();
        groupsHeld_.pop_back();
    }
}

void PageOutput::setSoftMask(GfxState* state, const double* bbox, bool alpha, Function* transferFunc,
                             GfxColor* backdropColor)
{
    // It replaces the mask set at the same depth. It is made even when refused, since
    // that ends its group.
    GiveMasks(stateDepth_);
    const SplashBitmap* on = getBitmap();
    const uint64_t bytes = on ? uint64_t(on->getWidth()) * uint64_t(on->getHeight()) : 0;
    if (memory_ && bytes >= kCountedFromBytes) {
        if (memory_->Take(bytes))
            masksHeld_.push_back(stateDepth_);
        else
            memoryRefused_ = true;
    }
    SplashOutputDev::setSoftMask(state, bbox, alpha, transferFunc, backdropColor);
}

void PageOutput::clearSoftMask(GfxState* state)
{
    SplashOutputDev::clearSoftMask(state);
    GiveMasks(stateDepth_);
}

void PageOutput::GiveMasks(int depth)
{
    const size_t group = groupsHeld_.empty() ? 0 : groupsHeld_.back().second;
    while (masksHeld_.size() > group && masksHeld_.back() >= depth) {
        memory_->Give();
        masksHeld_.pop_back();
    }
}

bool PageOutput::TakeMemory(HeldMemory* held, uint64_t bytes)
{
    if (held->Take(memory_, bytes))
        return true;
    memoryRefused_ = true;
    return false;
}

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

void PageOutput::fill(GfxState* state)
{
    FillBounded(state, [this, state] { SplashOutputDev::fill(state); });
}

void PageOutput::eoFill(GfxState* state)
{
    FillBounded(state, [this, state] { SplashOutputDev::eoFill(state); });
}

template <typename Fill>
void PageOutput::FillBounded(GfxState* state, const Fill& fillPath)
{
    if (Stopped())
        return;
    double points = 0, length = 0;
    MeasurePath(state->getPath(), &points, &length);
    HeldMemory held;
    if (TakeMemory(&held, uint64_t(points * kPathPointBytes)))
        fillPath();
}

// Nor of its pattern class.
__attribute__((no_sanitize("vptr"))) bool PageOutput::tilingPatternFill(GfxState* state, Gfx* gfx, Catalog* catalog,
                                                                        GfxTilingPattern* tPat, const double* mat,
                                                                        int x0, int y0, int x1, int y1, double xStep,
                                                                        double yStep)
{
    // Answered as drawn: the renderer would otherwise draw the cells one by one itself.
    if (Stopped())
        return true;
    const double cells = std::max(0.0, double(x1) - x0) * std::max(0.0, double(y1) - y0);
    const double* box = tPat->getBBox();
    // The renderer draws a pattern whose step is not its box cell by cell, each as a form,
    // and asks no abort check between them.
    const bool cellByCell = xStep != box[2] - box[0] || yStep != box[3] - box[1];
    if (cellByCell) {
        // Drawn here as the renderer would, with a look at the abort check between cells.
        double cell[6] = {mat[0], mat[1], mat[2], mat[3], mat[4], mat[5]};
        for (int yi = y0; yi < y1 && !Stopped(); ++yi) {
            for (int xi = x0; xi < x1 && !Stopped(); ++xi) {
                const double x = xi * xStep, y = yi * yStep;
                cell[4] = x * mat[0] + y * mat[2] + mat[4];
                cell[5] = x * mat[1] + y * mat[3] + mat[5];
                gfx->drawForm(tPat->getContentStream(), tPat->getResDict(), cell, tPat->getBBox());
            }
        }
        return true;
    }
    // The tiles are drawn as one image scaled onto the clip, with its alpha.
    HeldMemory held;
    if (!TakeMemory(&held, uint64_t(ClipArea(state) * 8 + cells * 16)))
        return true;
    return SplashOutputDev::tilingPatternFill(state, gfx, catalog, tPat, mat, x0, y0, x1, y1, xStep, yStep);
}

void PageOutput::StopWithDrawing(std::vector<std::unique_ptr<Function>>& functions)
{
    // Only PostScript functions, and stitching ones that may hold them, cost more than
    // a few operations an evaluation (their size is capped before the page is drawn);
    // the renderer tells a sampled function by its type alone, so none is wrapped.
    for (std::unique_ptr<Function>& function : functions) {
        if (function && (function->getType() == 3 || function->getType() == 4) &&
            !dynamic_cast<StoppingFunction*>(function.get()))
            function = std::make_unique<StoppingFunction>(std::move(function), this);
    }
}

bool PageOutput::functionShadedFill(GfxState* state, GfxFunctionShading* shading)
{
    if (Stopped())
        return true;
    StopWithDrawing(shading->*MemberOf(FunctionShadingTag{}));
    return SplashOutputDev::functionShadedFill(state, shading);
}

bool PageOutput::axialShadedFill(GfxState* state, GfxAxialShading* shading, double tMin, double tMax)
{
    if (Stopped())
        return true;
    StopWithDrawing(static_cast<GfxUnivariateShading*>(shading)->*MemberOf(UnivariateTag{}));
    return SplashOutputDev::axialShadedFill(state, shading, tMin, tMax);
}

bool PageOutput::radialShadedFill(GfxState* state, GfxRadialShading* shading, double sMin, double sMax)
{
    if (Stopped())
        return true;
    StopWithDrawing(static_cast<GfxUnivariateShading*>(shading)->*MemberOf(UnivariateTag{}));
    return SplashOutputDev::radialShadedFill(state, shading, sMin, sMax);
}

bool PageOutput::gouraudTriangleShadedFill(GfxState* state, GfxGouraudTriangleShading* shading)
{
    if (Stopped())
        return true;
    StopWithDrawing(shading->*MemberOf(GouraudTag{}));
    return SplashOutputDev::gouraudTriangleShadedFill(state, shading);
}

bool PageOutput::patchMeshShadedFill(GfxState*, GfxPatchMeshShading* shading)
{
    if (Stopped())
        return true;
    StopWithDrawing(shading->*MemberOf(PatchTag{}));
    return false;
}

}  // namespace platform::pdf
