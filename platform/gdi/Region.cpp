// Regions: rectangle algebra on pixman's banded regions, and polygons scanned by
// pixel centres.
#include <algorithm>
#include <vector>

#include "platform/gdi/Objects.h"

namespace platform::gdi {
namespace detail {

// Builds regions as banded pixman boxes behind handles, combines and moves them, and answers hit
// and extent queries. Rectangles enter through SetRect; polygons become edges, are scanned row by
// row into half-open spans, and pixman joins the resulting boxes into one region. Functions that
// take an existing region resolve it through detail::RegionOf first and report failure when that
// yields null. Stored coordinates stay within plus or minus kRegionLimit, so OffsetRgn refuses a
// move that would leave that range. The int results classify a region by its box count: none, one
// or several.
int RegionType(const pixman_region32_t* region)
{
    int count = pixman_region32_n_rects(const_cast<pixman_region32_t*>(region));
    return count == 0 ? kNullRegion : count == 1 ? kSimpleRegion : kComplexRegion;
}

}  // namespace detail

using detail::RegionObject;

namespace {

// Coordinates beyond this would overflow pixman's boxes when regions are moved.
constexpr int64_t kRegionLimit = INT32_MAX / 2;

// Takes 64 bits so that a polygon crossing outside int32 is clamped before it is narrowed.
int32_t ClampCoordinate(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, -kRegionLimit, kRegionLimit));
}

// The region must already be initialised, because its old contents are released before the new
// ones are set. Corners may come in any order.
void SetRect(pixman_region32_t* region, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    int32_t l = ClampCoordinate(std::min(left, right)), r = ClampCoordinate(std::max(left, right));
    int32_t t = ClampCoordinate(std::min(top, bottom)), b = ClampCoordinate(std::max(top, bottom));
    pixman_region32_fini(region);
    // Tested after clamping, so a rectangle wholly beyond the limit becomes empty: left 2000000000
    // and right 2100000000 both clamp to 1073741823.
    if (l == r || t == b)
        pixman_region32_init(region);
    else
        pixman_region32_init_rect(region, l, t, static_cast<unsigned>(r - l), static_cast<unsigned>(b - t));
}

struct Edge {
    int64_t x0, y0, x1, y1;
    int direction;  // +1 downwards, -1 upwards
};

int64_t FloorDiv(int64_t a, int64_t b)
{
    // C++ division truncates towards zero, so a negative inexact quotient needs one less: -7 / 2
    // gives -3, the floor is -4.
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The first pixel x whose centre x + 0.5 lies at or right of the edge's crossing
// with row y: the smallest x with 2x + 1 >= 2 * crossing.
int64_t FirstPixelRightOf(const Edge& e, int64_t y)
{
    int64_t dy = e.y1 - e.y0;  // non-zero
    // num / dy is twice the crossing's x at the row centre y + 0.5, kept in integers to stay
    // exact. For the edge (0,0)-(4,4) and y = 1, num = 12 and dy = 4, so the crossing is 1.5 and
    // the result is ceil(8 / 8) = 1.
    int64_t num = 2 * e.x0 * dy + (2 * y + 1 - 2 * e.y0) * (e.x1 - e.x0);
    if (dy < 0) {
        num = -num;
        dy = -dy;
    }
    // crossing doubled = num / dy; want ceil((num / dy - 1) / 2) = ceil((num - dy) / (2 dy))
    return -FloorDiv(-(num - dy), 2 * dy);
}

// x is already rounded to a pixel, so two crossings with equal x have no pixel centre between
// them.
struct Crossing {
    int64_t x;
    int direction;
};

// The spans of one row by the fill rule, as half-open [x0, x1) pairs.
void RowSpans(const std::vector<Edge>& edges, int64_t y, int fillMode, std::vector<Crossing>& crossings,
              std::vector<pixman_box32_t>& out)
{
    crossings.clear();
    for (const Edge& e : edges) {
        int64_t twiceY = 2 * y + 1;
        // 2 * y + 1 is odd and the doubled ends are even, so a row centre never hits a vertex and
        // edges sharing one are not counted twice. An edge from y 2 to 5 crosses rows 2, 3 and 4.
        bool crosses = (2 * e.y0 <= twiceY) != (2 * e.y1 <= twiceY);
        if (crosses)
            crossings.push_back(Crossing{FirstPixelRightOf(e, y), e.direction});
    }
    std::sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    int winding = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
        // Two nested loops of the same direction give windings 1, 2, 1, 0, which fills the inner
        // loop; counting crossings gives 1, 2, 3, 4, which leaves it a hole.
        winding += fillMode == kWinding ? crossings[i].direction : 1;
        bool inside = fillMode == kWinding ? winding != 0 : (winding & 1) != 0;
        if (inside && crossings[i].x < crossings[i + 1].x)
            out.push_back(pixman_box32_t{ClampCoordinate(crossings[i].x), static_cast<int32_t>(y),
                                         ClampCoordinate(crossings[i + 1].x), static_cast<int32_t>(y + 1)});
    }
}

}  // namespace

HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    auto object = std::make_unique<RegionObject>();
    SetRect(&object->region, left, top, right, bottom);
    return detail::Register(std::move(object));
}

HRGN CreateRectRgnIndirect(const Rect& rect)
{
    return CreateRectRgn(rect.left, rect.top, rect.right, rect.bottom);
}

HRGN CreatePolygonRgn(const Point* points, int count, int fillMode)
{
    if (points == nullptr || count < 2 || count > 65536 || (fillMode != kAlternate && fillMode != kWinding))
        return nullptr;
    std::vector<Edge> edges;
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    for (int i = 0; i < count; ++i) {
        const Point& a = points[i];
        // The modulo joins the last point to the first, so the outline is always closed.
        const Point& b = points[(i + 1) % count];
        top = std::min<int64_t>(top, a.y);
        bottom = std::max<int64_t>(bottom, a.y);
        // Horizontal edges cross no row centre and would make FirstPixelRightOf divide by zero.
        if (a.y != b.y)
            edges.push_back(Edge{a.x, a.y, b.x, b.y, b.y > a.y ? 1 : -1});
    }
    // Only y is checked here, since RowSpans clamps x but narrows y directly.
    if (top < -kRegionLimit || bottom > kRegionLimit)
        return nullptr;
    // Bounds rows times edges, and so the scan time: 1000 edges allow at most 67041 rows. The
    // bounded height also keeps the products in FirstPixelRightOf within 64 bits.
    if ((bottom - top) * static_cast<int64_t>(edges.size() + 1) > (int64_t{1} << 26))
        return nullptr;
    std::vector<pixman_box32_t> boxes;
    std::vector<Crossing> crossings;
    for (int64_t y = top; y < bottom; ++y)
        RowSpans(edges, y, fillMode, crossings, boxes);
    auto object = std::make_unique<RegionObject>();
    pixman_region32_fini(&object->region);
    if (!pixman_region32_init_rects(&object->region, boxes.data(), static_cast<int>(boxes.size())))
        return nullptr;
    return detail::Register(std::move(object));
}

bool SetRectRgn(HRGN region, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    RegionObject* r = detail::RegionOf(region);
    if (r == nullptr)
        return false;
    SetRect(&r->region, left, top, right, bottom);
    return true;
}

int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode)
{
    RegionObject* d = detail::RegionOf(destination);
    RegionObject* a = detail::RegionOf(source1);
    // Copy mode ignores source2, so reusing a lets the null check below pass.
    RegionObject* b = mode == kRgnCopy ? a : detail::RegionOf(source2);
    if (d == nullptr || a == nullptr || b == nullptr)
        return kRgnError;
    // Working in a temporary lets the destination also be a source, and leaves it untouched if the
    // operation fails.
    pixman_region32_t result;
    pixman_region32_init(&result);
    bool ok = true;
    switch (mode) {
        case kRgnAnd: ok = pixman_region32_intersect(&result, &a->region, &b->region); break;
        case kRgnOr: ok = pixman_region32_union(&result, &a->region, &b->region); break;
        case kRgnDiff: ok = pixman_region32_subtract(&result, &a->region, &b->region); break;
        case kRgnCopy: ok = pixman_region32_copy(&result, &a->region); break;
        case kRgnXor: {
            pixman_region32_t back;
            pixman_region32_init(&back);
            // Xor is (a - b) joined with (b - a): [0,10) and [5,15) leave [0,5) and [10,15).
            ok = pixman_region32_subtract(&result, &a->region, &b->region) &&
                 pixman_region32_subtract(&back, &b->region, &a->region) &&
                 pixman_region32_union(&result, &result, &back);
            pixman_region32_fini(&back);
            break;
        }
        default: ok = false;
    }
    if (ok)
        ok = pixman_region32_copy(&d->region, &result);
    pixman_region32_fini(&result);
    return ok ? detail::RegionType(&d->region) : kRgnError;
}

int OffsetRgn(HRGN region, int32_t dx, int32_t dy)
{
    RegionObject* r = detail::RegionOf(region);
    if (r == nullptr)
        return kRgnError;
    if (pixman_region32_not_empty(&r->region)) {
        const pixman_box32_t* e = pixman_region32_extents(&r->region);
        // The sums are made in 64 bits so the test itself cannot overflow; a refused move leaves
        // the region where it was.
        if (int64_t{e->x1} + dx < -kRegionLimit || int64_t{e->x2} + dx > kRegionLimit ||
            int64_t{e->y1} + dy < -kRegionLimit || int64_t{e->y2} + dy > kRegionLimit)
            return kRgnError;
    }
    pixman_region32_translate(&r->region, dx, dy);
    return detail::RegionType(&r->region);
}

int GetRgnBox(HRGN region, Rect* out)
{
    RegionObject* r = detail::RegionOf(region);
    if (r == nullptr || out == nullptr)
        return kRgnError;
    *out = Rect{};
    if (pixman_region32_not_empty(&r->region)) {
        const pixman_box32_t* e = pixman_region32_extents(&r->region);
        *out = Rect{e->x1, e->y1, e->x2, e->y2};
    }
    return detail::RegionType(&r->region);
}

bool PtInRegion(HRGN region, int32_t x, int32_t y)
{
    RegionObject* r = detail::RegionOf(region);
    return r != nullptr && pixman_region32_contains_point(&r->region, x, y, nullptr);
}

bool RectInRegion(HRGN region, const Rect& rect)
{
    RegionObject* r = detail::RegionOf(region);
    if (r == nullptr)
        return false;
    pixman_box32_t box{std::min(rect.left, rect.right), std::min(rect.top, rect.bottom),
                       std::max(rect.left, rect.right), std::max(rect.top, rect.bottom)};
    // A partial overlap counts as a hit too.
    return pixman_region32_contains_rectangle(&r->region, &box) != PIXMAN_REGION_OUT;
}

bool EqualRgn(HRGN a, HRGN b)
{
    RegionObject* ra = detail::RegionOf(a);
    RegionObject* rb = detail::RegionOf(b);
    // Two handles that don't resolve are not equal.
    return ra != nullptr && rb != nullptr && pixman_region32_equal(&ra->region, &rb->region);
}

}  // namespace platform::gdi
