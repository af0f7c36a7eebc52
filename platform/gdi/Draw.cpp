// Lines, paths, rectangles, ellipses and rounded rectangles drawn with the DC's pen
// and brush, and icons.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gdi/Objects.h"

namespace platform::gdi {

using detail::DcObject;
using detail::PathFigure;
using detail::PenObject;
using detail::Surface;

namespace {

// Lines, paths and box shapes become a set of surface pixels, which is painted as one device
// region, so overlapping pieces of a stroke meet the raster operation once per pixel. Lines pass
// through DrawFigure to the one-pixel rule or to polygon and disc fills, while rectangles,
// ellipses and rounded rectangles share DrawShape. The DC carries the current position and the
// path between calls; a path is begun, ended and then stroked, in that order. Icons hold their own
// copies of surfaces and are written straight to the target, bypassing the pixel set and the DC's
// raster operation.
constexpr size_t kMaxPathPoints = size_t{1} << 20;
// Bounds the corner test in RoundedBox: with sides up to 2^24 the product w * w * h * h reaches
// 2^96, which fits in 128 bits but not in 64.
constexpr int64_t kMaxShapeSide = int64_t{1} << 24;
// Largest ratio of miter length to pen width; WideStroke bevels a corner that would pass it.
constexpr double kMiterLimit = 10.0;
// Wider pens draw at this width, which keeps the work of a stroke bounded.
constexpr int64_t kMaxPenWidth = 4096;

// The pixels of a surface a drawing touches, turned into a device region to paint.
class PixelSet {
public:
    // One zeroed byte per surface pixel, so creating a set costs the area of the surface however
    // small the drawing is.
    explicit PixelSet(const Surface& surface)
        : width_(surface.width), height_(surface.height),
          bits_(static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height))
    {
    }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // Takes 64-bit coordinates and drops those off the surface, so the fills may run a pixel past
    // its edges without checks of their own.
    void Set(int64_t x, int64_t y)
    {
        if (x >= 0 && y >= 0 && x < width_ && y < height_)
            bits_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] = 1;
    }
    bool Empty() const { return std::find(bits_.begin(), bits_.end(), 1) == bits_.end(); }
    // Initialises out, which the caller must release with pixman_region32_fini. Each unbroken run
    // of set pixels in a row becomes a box one pixel high, so columns 2, 3 and 4 of row 7 give the
    // box (2, 7, 5, 8).
    void ToRegion(pixman_region32_t* out) const
    {
        std::vector<pixman_box32_t> boxes;
        for (int32_t y = 0; y < height_; ++y) {
            const uint8_t* row = bits_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
            for (int32_t x = 0; x < width_;) {
                if (row[x] == 0) {
                    ++x;
                    continue;
                }
                int32_t start = x;
                while (x < width_ && row[x] != 0)
                    ++x;
                boxes.push_back(pixman_box32_t{start, y, x, y + 1});
            }
        }
        pixman_region32_init_rects(out, boxes.data(), static_cast<int>(boxes.size()));
    }

private:
    int32_t width_, height_;
    std::vector<uint8_t> bits_;
};

// Paints with the DC's raster operation. A pixel set twice by overlapping pieces is still one
// pixel of the region, which matters for operations such as XOR, where painting it twice would
// undo it.
bool PaintSet(DcObject& dc, const PixelSet& set, const LogBrush& brush, const Surface* pattern)
{
    pixman_region32_t region;
    set.ToRegion(&region);
    bool ok = detail::PaintDevicePixels(dc, &region, brush, pattern, dc.rop2);
    pixman_region32_fini(&region);
    return ok;
}

bool NullPen(const PenObject& pen)
{
    // The low four bits of the style hold the line kind; the cap and join bits above them must be
    // masked off before comparing.
    return (pen.style & 0xF) == kPsNull;
}

// The width a pen paints, in pixels: cosmetic pens paint 1.
int64_t PenWidth(const PenObject& pen)
{
    // A plain pen of width 0, 1 or less counts as one pixel wide; an extended pen goes through the
    // clamp below instead.
    if (!pen.extended && pen.width < 2)
        return 1;
    return std::clamp<int64_t>(pen.width, 1, kMaxPenWidth);
}

bool Cosmetic(const PenObject& pen)
{
    // An extended pen of width 1 is not cosmetic here, so it goes through WideStroke and keeps its
    // cap and join styles.
    return PenWidth(pen) == 1 && !pen.extended;
}

// The cosmetic line rule of the header, clipped to the surface along the major axis.
void CosmeticLine(PixelSet& set, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    int64_t dx = x1 - x0, dy = y1 - y0;
    bool xMajor = std::llabs(dx) >= std::llabs(dy);
    int64_t n = xMajor ? std::llabs(dx) : std::llabs(dy);
    // A line that ends where it starts paints nothing, and the division by n below needs n above
    // zero.
    if (n == 0)
        return;
    int64_t major0 = xMajor ? x0 : y0, minor0 = xMajor ? y0 : x0;
    int64_t majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
    int64_t minorD = xMajor ? dy : dx;
    int64_t minorStep = minorD < 0 ? -1 : 1;
    int64_t limit = xMajor ? set.Width() : set.Height();
    // Only the steps whose major coordinate lands on the surface.
    int64_t first = majorStep > 0 ? -major0 : major0 - (limit - 1);
    // Solves 0 <= major0 + majorStep * i <= limit - 1 for i. Going right from -5 on a surface 10
    // wide, i runs from 5 to 14.
    int64_t last = majorStep > 0 ? limit - 1 - major0 : major0;
    first = std::max<int64_t>(first, 0);
    // Stops at n - 1, so the end point is left out and the next segment of a polyline begins on
    // it.
    last = std::min<int64_t>(last, n - 1);
    for (int64_t i = first; i <= last; ++i) {
        // Computes i * |minorD| / n rounded to nearest, with halves moving away from the start.
        // From (0, 0) to (4, 2) the offsets are 0, 1, 1, 2, giving pixels (0, 0), (1, 1), (2, 1)
        // and (3, 2). The product of two coordinate differences can exceed 64 bits, hence the
        // wider type.
        auto twice = static_cast<__int128>(2) * i * std::llabs(minorD) + n;
        auto offset = static_cast<int64_t>(twice / (2 * static_cast<__int128>(n)));
        int64_t major = major0 + majorStep * i, minor = minor0 + minorStep * offset;
        if (xMajor)
            set.Set(major, minor);
        else
            set.Set(minor, major);
    }
}

struct Vec {
    double x = 0, y = 0;
};
Vec operator+(Vec a, Vec b)
{
    return {a.x + b.x, a.y + b.y};
}
Vec operator-(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y};
}
Vec operator*(Vec a, double k)
{
    return {a.x * k, a.y * k};
}
// The sign tells which way b turns from a, and zero means they are parallel or one of them is
// zero. FillConvex sums it for area and WideStroke uses it to find the outer side of a corner.
double Cross(Vec a, Vec b)
{
    return a.x * b.y - a.y * b.x;
}

// Pixel (x, y) stands for the point (x, y) + a nudge down and right, so that centres on
// an edge fall to one side consistently.
constexpr double kNudgeX = 1.0 / 4096.0, kNudgeY = 1.0 / 8192.0;

// Fills a convex polygon given in either winding by cutting each row with the half-plane of each
// edge. A concave outline would lose pixels, because every edge is treated as a limit for the
// whole row.
void FillConvex(PixelSet& set, const Vec* points, int count)
{
    double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY, area = 0;
    for (int i = 0; i < count; ++i) {
        minX = std::min(minX, points[i].x);
        maxX = std::max(maxX, points[i].x);
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
        // Adds up twice the signed area; its sign gives the winding, and zero means a degenerate
        // polygon with nothing to fill.
        area += Cross(points[i], points[(i + 1) % count]);
    }
    if (area == 0)
        return;
    double sign = area > 0 ? 1 : -1;
    // Limits the scan to the surface plus a small margin, which bounds the work and keeps the
    // casts in range for far-off points. A shape wholly beyond an edge leaves an empty loop.
    auto x0 = static_cast<int64_t>(std::max(std::floor(minX), -1.0));
    auto x1 = static_cast<int64_t>(std::min(std::ceil(maxX), static_cast<double>(set.Width())));
    auto y0 = static_cast<int64_t>(std::max(std::floor(minY), -1.0));
    auto y1 = static_cast<int64_t>(std::min(std::ceil(maxY), static_cast<double>(set.Height())));
    // Each edge bounds the row's samples from one side; what is left is one run.
    for (int64_t y = y0; y <= y1; ++y) {
        double py = static_cast<double>(y) + kNudgeY, low = static_cast<double>(x0) - 1,
               high = static_cast<double>(x1) + 1;
        bool empty = false;
        for (int i = 0; i < count && !empty; ++i) {
            Vec a = points[i], e = points[(i + 1) % count] - points[i];
            // sign * (e.x * (py - a.y) - e.y * (px - a.x)) > 0, solved for px.
            double k = -sign * e.y, c = sign * (e.x * (py - a.y) + e.y * a.x);
            // A horizontal edge puts no limit on x, so the row lies either wholly on its inner
            // side or wholly outside.
            if (k == 0)
                empty = c <= 0;
            else if (k > 0)
                low = std::max(low, -c / k);
            else
                high = std::min(high, -c / k);
        }
        if (empty)
            continue;
        // Starts at or just left of low, so the test in the body drops samples that are not yet
        // inside. For a square from 0 to 2, low is 0 and high is 2; columns 0 and 1 are set, while
        // column 2 samples just past 2 and is left out.
        for (int64_t x = std::max<int64_t>(x0, static_cast<int64_t>(std::floor(low - kNudgeX)));
             x <= x1 && static_cast<double>(x) + kNudgeX < high; ++x)
            if (static_cast<double>(x) + kNudgeX > low)
                set.Set(x, y);
    }
}

// Sets the pixels whose nudged sample lies strictly within the radius. With radius 1.5 around an
// integer point the squared limit is 2.25, and the diagonal neighbours at about 2 pass, so a pen
// of width 3 gives a 3 by 3 block.
void FillDisc(PixelSet& set, Vec centre, double radius)
{
    auto x0 = static_cast<int64_t>(std::max(std::floor(centre.x - radius), -1.0));
    auto x1 = static_cast<int64_t>(std::min(std::ceil(centre.x + radius), static_cast<double>(set.Width())));
    auto y0 = static_cast<int64_t>(std::max(std::floor(centre.y - radius), -1.0));
    auto y1 = static_cast<int64_t>(std::min(std::ceil(centre.y + radius), static_cast<double>(set.Height())));
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x) {
            double ex = static_cast<double>(x) + kNudgeX - centre.x, ey = static_cast<double>(y) + kNudgeY - centre.y;
            if (ex * ex + ey * ey < radius * radius)
                set.Set(x, y);
        }
}

// Strokes a polyline of device points with a wide pen.
void WideStroke(PixelSet& set, const std::vector<Vec>& points, bool closed, const PenObject& pen)
{
    double half = static_cast<double>(PenWidth(pen)) / 2;
    // Plain pens get round caps and joins whatever their style bits say; the cap and join fields
    // are read from extended pens.
    uint32_t cap = pen.extended ? (pen.style & 0xF00) : kPsEndcapRound;
    uint32_t join = pen.extended ? (pen.style & 0xF000) : kPsJoinRound;
    size_t n = points.size();
    if (n == 0)
        return;
    // A closed figure has one more segment, from the last point back to the first.
    size_t segments = closed ? n : n - 1;
    // A figure with no length has no direction, so the cap alone is drawn: an upright square, a
    // disc, or nothing for a flat cap.
    if (n == 1 || (segments == 1 && points[0].x == points[1].x && points[0].y == points[1].y)) {
        Vec p = points[0];
        if (cap == kPsEndcapSquare) {
            Vec square[4] = {
                {p.x - half, p.y - half}, {p.x + half, p.y - half}, {p.x + half, p.y + half}, {p.x - half, p.y + half}};
            FillConvex(set, square, 4);
        } else if (cap == kPsEndcapRound) {
            FillDisc(set, p, half);
        }
        return;
    }
    // Unit vector along segment i, wrapping at the end of the list. Repeated points give a zero
    // vector instead of a division by zero, and the callers below have to allow for that.
    auto direction = [&](size_t i) {
        Vec d = points[(i + 1) % n] - points[i];
        double len = std::hypot(d.x, d.y);
        return len == 0 ? Vec{} : d * (1 / len);
    };
    for (size_t i = 0; i < segments; ++i) {
        Vec p = points[i], q = points[(i + 1) % n], u = direction(i);
        if (u.x == 0 && u.y == 0)
            continue;
        Vec normal{-u.y, u.x};
        double start = 0, end = 0;
        // A square cap lengthens the first and last segment of an open figure by half the pen
        // width; inner ends stay put because joins cover them.
        if (!closed && cap == kPsEndcapSquare) {
            start = i == 0 ? half : 0;
            end = i + 1 == segments ? half : 0;
        }
        Vec a = p - u * start, b = q + u * end;
        Vec quad[4] = {a + normal * half, b + normal * half, b - normal * half, a - normal * half};
        FillConvex(set, quad, 4);
        if (!closed && cap == kPsEndcapRound) {
            if (i == 0)
                FillDisc(set, p, half);
            if (i + 1 == segments)
                FillDisc(set, q, half);
        }
    }
    // Joins where one segment meets the next.
    for (size_t i = 0; i < n; ++i) {
        // The two ends of an open figure have caps, not joins.
        if (!closed && (i == 0 || i + 1 == n))
            continue;
        size_t before = (i + n - 1) % n;
        Vec u1 = direction(before), u2 = direction(i), v = points[i];
        double turn = Cross(u1, u2);
        // A disc of the pen's width covers a corner of whatever angle, so the direction of the
        // turn is not needed.
        if (join == kPsJoinRound) {
            FillDisc(set, v, half);
            continue;
        }
        // Without a turn there is no wedge between the two segments to fill, and the direction of
        // an outer side would be undefined.
        if (turn == 0)
            continue;
        // The gap opens on the side away from the turn, so the normals are flipped to point there.
        // Here a and b are the outer corners of the two segment quads at v.
        double side = turn > 0 ? -1 : 1;
        Vec n1{-u1.y, u1.x}, n2{-u2.y, u2.x};
        Vec a = v + n1 * (side * half), b = v + n2 * (side * half);
        Vec sum = n1 + n2;
        double sumSquared = sum.x * sum.x + sum.y * sum.y;
        if (join == kPsJoinMiter && sumSquared > 0) {
            // The tip lies along the sum of the normals at distance 2 * half / |sum|. For a right
            // then down turn with half 2, the sum is (-1, 1) and side is -1, so the tip is v + (2,
            // -2).
            Vec tip = v + sum * (side * 2 * half / sumSquared);
            Vec reach = tip - v;
            // Twice the reach is compared with ten pen widths. The right-angle example has 5.66
            // against 40 and keeps its point; a sharper corner over the limit falls through to the
            // bevel triangle.
            if (std::hypot(reach.x, reach.y) * 2 <= kMiterLimit * 2 * half) {
                Vec quad[4] = {v, a, tip, b};
                FillConvex(set, quad, 4);
                continue;
            }
        }
        Vec triangle[3] = {v, a, b};
        FillConvex(set, triangle, 3);
    }
}

Vec DevicePoint(const DcObject& dc, Point p)
{
    // Widens before subtracting, since the difference of two 32-bit values may not fit in 32 bits.
    return {static_cast<double>(int64_t{p.x} - dc.windowOrigin.x),
            static_cast<double>(int64_t{p.y} - dc.windowOrigin.y)};
}

// Draws a figure of logical points with the DC's pen.
bool DrawFigure(DcObject& dc, const PathFigure& figure)
{
    PenObject* pen = detail::PenOf(dc.pen);
    Surface* surface = detail::SurfaceOf(dc);
    if (pen == nullptr || surface == nullptr)
        return false;
    // Nothing to draw counts as success. The check also guards the n - 1 below, which would wrap
    // around for a figure without points.
    if (NullPen(*pen) || figure.points.empty())
        return true;
    PixelSet set(*surface);
    // Cosmetic segments each leave out their last pixel. Along a figure the next segment supplies
    // it, so an open figure misses just its final point and a closed one has no gap.
    if (Cosmetic(*pen)) {
        size_t n = figure.points.size();
        size_t segments = figure.closed ? n : n - 1;
        for (size_t i = 0; i < segments; ++i) {
            Point p = figure.points[i], q = figure.points[(i + 1) % n];
            CosmeticLine(set, int64_t{p.x} - dc.windowOrigin.x, int64_t{p.y} - dc.windowOrigin.y,
                         int64_t{q.x} - dc.windowOrigin.x, int64_t{q.y} - dc.windowOrigin.y);
        }
    } else {
        std::vector<Vec> points;
        points.reserve(figure.points.size());
        for (Point p : figure.points)
            points.push_back(DevicePoint(dc, p));
        WideStroke(set, points, figure.closed, *pen);
    }
    return PaintSet(dc, set, pen->brush, pen->pattern.get());
}

// A box in doubled device coordinates with corner ellipses of a size, for exact tests.
struct RoundedBox {
    int64_t left = 0, top = 0, right = 0, bottom = 0;  // device pixels, exclusive right and bottom
    // Full width and height of the corner ellipse in pixels, which are also its half axes in the
    // doubled coordinates of Contains. DrawShape keeps them within the box sides.
    int64_t cornerW = 0, cornerH = 0;

    bool Contains(int64_t x, int64_t y) const
    {
        if (x < left || x >= right || y < top || y >= bottom)
            return false;
        if (cornerW <= 0 || cornerH <= 0)
            return true;
        // Doubling makes the pixel centre x + 0.5 the integer 2x + 1, so the test needs no
        // rounding.
        int64_t cx = 2 * x + 1, cy = 2 * y + 1;
        // Distance from the centre to the straight part between the corner ellipses, zero within
        // it. A pixel in a side's straight part therefore passes the ellipse test below.
        int64_t dx = std::max<int64_t>({0, 2 * left + cornerW - cx, cx - (2 * right - cornerW)});
        int64_t dy = std::max<int64_t>({0, 2 * top + cornerH - cy, cy - (2 * bottom - cornerH)});
        auto w = static_cast<__int128>(cornerW), h = static_cast<__int128>(cornerH);
        // The ellipse equation multiplied out. In a 4 by 4 circle pixel (0, 0) has dx = dy = 3 and
        // gives 288 against 256, so it is outside; pixel (1, 0) has dx = 1 and gives 160, so it is
        // inside.
        return static_cast<__int128>(dx) * dx * h * h + static_cast<__int128>(dy) * dy * w * w <= w * w * h * h;
    }
    // The first column of a row inside the shape (the row is symmetric), or right when none.
    int64_t RowStart(int64_t y) const
    {
        // Rows above and below the shape report right, which lets DrawShape treat them as fully
        // outside when it looks for the outline.
        if (y < top || y >= bottom)
            return right;
        int64_t lo = left, hi = left + (right - left + 1) / 2;  // search [lo, hi)
        // The middle column is the last one of a row to fall outside, so if it fails the row is
        // empty. This also covers a box of zero width.
        if (!Contains(hi - 1, y))
            return right;
        // Binary search for the first inside column, relying on the left half going from outside
        // to inside once. Contains(hi - 1, y) stays true throughout.
        while (lo < hi - 1) {
            int64_t mid = lo + (hi - 1 - lo) / 2;
            if (Contains(mid, y))
                hi = mid + 1;
            else
                lo = mid + 1;
        }
        return lo;
    }
};

bool DrawShape(HDC handle, int32_t l, int32_t t, int32_t r, int32_t b, int64_t cornerW, int64_t cornerH)
{
    DcObject* dc = detail::DcOf(handle);
    if (dc == nullptr)
        return false;
    Surface* surface = detail::SurfaceOf(*dc);
    PenObject* pen = detail::PenOf(dc->pen);
    detail::BrushObject* brush = detail::BrushOf(dc->brush);
    if (surface == nullptr || pen == nullptr || brush == nullptr)
        return false;
    // The corners may come in any order; after sorting, right and bottom are exclusive.
    RoundedBox box{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b), 0, 0};
    box.left -= dc->windowOrigin.x;
    box.right -= dc->windowOrigin.x;
    box.top -= dc->windowOrigin.y;
    box.bottom -= dc->windowOrigin.y;
    // Refuses sides beyond the range in which the 128-bit corner test is exact.
    if (box.right - box.left > kMaxShapeSide || box.bottom - box.top > kMaxShapeSide)
        return false;
    // Zero gives square corners, and a value at or above the side makes the corners meet, which is
    // how Ellipse gets its shape.
    box.cornerW = std::clamp<int64_t>(cornerW, 0, box.right - box.left);
    box.cornerH = std::clamp<int64_t>(cornerH, 0, box.bottom - box.top);
    int64_t band = NullPen(*pen) ? 0 : PenWidth(*pen);
    // The outline is every pixel of the shape within `band` steps (left, right, up,
    // down) of one outside it, so that a thin outline stays closed on curves.
    band = std::min(band, (std::min(box.right - box.left, box.bottom - box.top) + 1) / 2 + 1);
    PixelSet outline(*surface), inside(*surface);
    int64_t y0 = std::max<int64_t>(box.top, 0), y1 = std::min<int64_t>(box.bottom, surface->height);
    for (int64_t y = y0; y < y1; ++y) {
        int64_t start = box.RowStart(y), end = box.left + box.right - start;
        int64_t innerStart = start, innerEnd = end;
        // For each row within the band, the inside must lie reach columns in from that row's
        // edges, and reach shrinks as the row gets farther away. In a 10 by 10 rectangle at 0 with
        // a pen of 2, row 5 keeps columns 2 to 7 inside, while row 1 sees row -1 as empty and
        // becomes outline throughout.
        for (int64_t dy = -band; dy <= band && band > 0; ++dy) {
            int64_t reach = band - std::llabs(dy), s2 = box.RowStart(y + dy);
            innerStart = std::max(innerStart, s2 + reach);
            innerEnd = std::min(innerEnd, box.left + box.right - s2 - reach);
        }
        int64_t x0 = std::max<int64_t>(start, 0), x1 = std::min<int64_t>(end, surface->width);
        for (int64_t x = x0; x < x1; ++x) {
            if (x >= innerStart && x < innerEnd)
                inside.Set(x, y);
            else
                outline.Set(x, y);
        }
    }
    // The two sets share no pixel, so brush and pen never combine under the raster operation.
    bool ok = PaintSet(*dc, inside, brush->log, brush->pattern.get());
    if (band > 0)
        ok = PaintSet(*dc, outline, pen->brush, pen->pattern.get()) && ok;
    return ok;
}

}  // namespace

bool MoveToEx(HDC dc, int32_t x, int32_t y, Point* previous)
{
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr)
        return false;
    // The old position must be handed out before it is overwritten.
    if (previous != nullptr)
        *previous = d->position;
    d->position = Point{x, y};
    // In an open path a move starts a new figure holding one point, even if the previous figure
    // never got a line.
    if (d->pathOpen) {
        if (d->path.size() >= kMaxPathPoints)
            return false;
        d->path.push_back(PathFigure{{d->position}, false});
    }
    return true;
}

bool LineTo(HDC dc, int32_t x, int32_t y)
{
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr)
        return false;
    Point from = d->position;
    // The position moves even when the drawing or the path limit then makes the call fail.
    d->position = Point{x, y};
    if (d->pathOpen) {
        size_t total = 0;
        for (const PathFigure& f : d->path)
            total += f.points.size();
        // Leaves room for two points, since a new figure adds its start as well as the line's end.
        if (total + 2 > kMaxPathPoints)
            return false;
        // After CloseFigure, or without a prior move, the line starts a new figure at the old
        // position. CloseFigure does not change that position.
        if (d->path.empty() || d->path.back().closed)
            d->path.push_back(PathFigure{{from}, false});
        d->path.back().points.push_back(d->position);
        return true;
    }
    return DrawFigure(*d, PathFigure{{from, d->position}, false});
}

bool GetCurrentPositionEx(HDC dc, Point* out)
{
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr || out == nullptr)
        return false;
    *out = d->position;
    return true;
}

bool BeginPath(HDC dc)
{
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr)
        return false;
    // Discards a path that was still being recorded or waiting to be stroked.
    d->path.clear();
    d->pathOpen = true;
    d->pathClosed = false;
    return true;
}

bool EndPath(HDC dc)
{
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr || !d->pathOpen)
        return false;
    // From here LineTo draws directly again, and StrokePath accepts the recorded path.
    d->pathOpen = false;
    d->pathClosed = true;
    return true;
}

bool CloseFigure(HDC dc)
{
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr || !d->pathOpen || d->path.empty())
        return false;
    // Adds no point; the flag makes the stroke run from the last point back to the first, with a
    // join there instead of two caps.
    d->path.back().closed = true;
    return true;
}

bool AbortPath(HDC dc)
{
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr)
        return false;
    d->path.clear();
    d->pathOpen = false;
    d->pathClosed = false;
    return true;
}

bool StrokePath(HDC dc)
{
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr || !d->pathClosed)
        return false;
    std::vector<PathFigure> figures;
    // Takes the path out of the DC first, so it is used up even if drawing fails, and a second
    // stroke needs a new path.
    figures.swap(d->path);
    d->pathClosed = false;
    bool ok = true;
    // Figures are painted one by one, so where two of them cross the raster operation applies
    // twice. Calling DrawFigure before testing ok lets later figures draw after a failure.
    for (const PathFigure& figure : figures)
        ok = DrawFigure(*d, figure) && ok;
    return ok;
}

bool Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return DrawShape(dc, left, top, right, bottom, 0, 0);
}

bool Ellipse(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // Larger than a permitted side, so DrawShape clamps both corner sizes to the full box and the
    // four corners form one ellipse.
    return DrawShape(dc, left, top, right, bottom, kMaxShapeSide * 2, kMaxShapeSide * 2);
}

bool RoundRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width, int32_t height)
{
    return DrawShape(dc, left, top, right, bottom, width, height);
}

// ---- icons ----

HICON CreateIconIndirect(const IconInfo* info)
{
    if (info == nullptr)
        return nullptr;
    detail::BitmapObject* mask = detail::BitmapOf(info->mask);
    detail::BitmapObject* color = detail::BitmapOf(info->color);
    // The mask is required and the colour bitmap is optional, but a colour handle that does not
    // resolve is refused instead of being treated as absent.
    if (mask == nullptr || (info->color != nullptr && color == nullptr))
        return nullptr;
    auto object = std::make_unique<detail::IconObject>();
    object->icon = info->icon;
    object->hotspotX = info->xHotspot;
    object->hotspotY = info->yHotspot;
    // The icon keeps its own copies, so the caller's bitmaps can be changed or deleted afterwards.
    object->mask = detail::CopySurface(*mask->surface);
    if (color != nullptr)
        object->color = detail::CopySurface(*color->surface);
    if (!object->mask || (color != nullptr && !object->color))
        return nullptr;
    return detail::Register(std::move(object));
}

namespace {

// Registers a new bitmap handle over a copy of the surface; whoever receives the handle has to
// delete it.
HBITMAP BitmapFromSurface(const Surface& surface)
{
    auto object = std::make_unique<detail::BitmapObject>();
    object->surface = detail::CopySurface(surface);
    if (!object->surface)
        return nullptr;
    return detail::Register(std::move(object));
}

}  // namespace

bool GetIconInfo(HICON icon, IconInfo* out)
{
    detail::IconObject* object = detail::IconOf(icon);
    if (object == nullptr || out == nullptr)
        return false;
    IconInfo info;
    info.icon = object->icon;
    info.xHotspot = object->hotspotX;
    info.yHotspot = object->hotspotY;
    info.mask = BitmapFromSurface(*object->mask);
    if (object->color)
        info.color = BitmapFromSurface(*object->color);
    if (info.mask == nullptr || (object->color && info.color == nullptr)) {
        // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
        (void)DeleteObject(info.mask);
        (void)DeleteObject(info.color);
        return false;
    }
    *out = info;
    // The result is written on success alone, and its bitmaps are fresh copies that the caller
    // must delete.
    return true;
}

bool DestroyIcon(HICON icon)
{
    if (detail::IconOf(icon) == nullptr)
        return false;
    detail::Destroy(icon);
    return true;
}

bool DrawIconEx(HDC dc, int32_t x, int32_t y, HICON icon, int32_t width, int32_t height, uint32_t /*step*/,
                HBRUSH /*flickerFree*/, uint32_t flags)
{
    DcObject* d = detail::DcOf(dc);
    detail::IconObject* object = detail::IconOf(icon);
    if (d == nullptr || object == nullptr || width < 0 || height < 0)
        return false;
    Surface* target = detail::SurfaceOf(*d);
    if (target == nullptr)
        return false;
    const Surface& mask = *object->mask;
    const Surface* image = object->color.get();
    int32_t iconW = mask.width, iconH = image != nullptr ? mask.height : mask.height / 2;
    // Without a colour bitmap the mask's lower half is the image.
    int32_t imageTop = image != nullptr ? 0 : iconH;
    if (image == nullptr)
        image = &mask;
    // Keeps the image reads below within the surface, for the lower half of a mask as well as for
    // a colour bitmap smaller than its mask.
    if (image->width < iconW || image->height < imageTop + iconH || iconW <= 0 || iconH <= 0)
        return false;
    if (width == 0)
        width = iconW;
    if (height == 0)
        height = iconH;
    int64_t left = int64_t{x} - d->windowOrigin.x, top = int64_t{y} - d->windowOrigin.y;
    pixman_region32_t area;
    detail::VisibleRegion(*d, &area);
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&area, &count);
    for (int i = 0; i < count; ++i) {
        int64_t y0 = std::max<int64_t>(boxes[i].y1, top), y1 = std::min<int64_t>(boxes[i].y2, top + height);
        int64_t x0 = std::max<int64_t>(boxes[i].x1, left), x1 = std::min<int64_t>(boxes[i].x2, left + width);
        for (int64_t py = y0; py < y1; ++py) {
            // Samples the source row under the centre of the target row. Stretching 2 rows to 4
            // gives source rows 0, 0, 1, 1, and the result stays below iconH because the doubled
            // offset is less than 2 * height.
            auto sy = static_cast<int32_t>(((py - top) * 2 + 1) * iconH / (2 * int64_t{height}));
            for (int64_t px = x0; px < x1; ++px) {
                auto sx = static_cast<int32_t>(((px - left) * 2 + 1) * iconW / (2 * int64_t{width}));
                auto dx = static_cast<int32_t>(px), dy = static_cast<int32_t>(py);
                // With both flags the mask is ANDed and the image XORed: a white mask over a black
                // image keeps the target, and a black mask shows the image. The image flag alone
                // overwrites the target.
                uint32_t value = target->ColorAt(dx, dy) & 0xFFFFFF;
                if ((flags & kDiMask) != 0)
                    value &= mask.ColorAt(sx, sy) & 0xFFFFFF;
                if ((flags & kDiImage) != 0) {
                    uint32_t pixel = image->ColorAt(sx, sy + imageTop) & 0xFFFFFF;
                    value = (flags & kDiMask) != 0 ? value ^ pixel : pixel;
                }
                target->Put(dx, dy,
                            target->bitsPerPixel == 32 ? (value | 0xFF000000) : target->Nearest(value | 0xFF000000));
            }
        }
    }
    pixman_region32_fini(&area);
    return true;
}

}  // namespace platform::gdi
