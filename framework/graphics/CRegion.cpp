/*
 * Owns GDI region handles and does the shape arithmetic on them. Constructors get their handle
 * from CreateRegionHandle and the destructor returns it through DeleteRegionHandle, so these two
 * keep the process-wide live count and last error. The setters refill the handle a region already
 * has instead of replacing it, and the set operations go through CombineInto, which writes into an
 * existing destination. Failures of GDI calls are mostly raised through the exception helpers,
 * while a polygon that cannot be created just leaves the region empty.
 */
#include "framework/graphics/CRegion.h"

#include <atomic>
#include <cmath>

#include "framework/core/CException.h"
#include "framework/graphics/Placement.h"

namespace Tarvik {

namespace gdi = platform::gdi;

namespace {

constexpr uint32_t kRegionNoMemory = 14;

// Shared by all regions on all threads, hence atomic. Temporary polygon handles in SetToPolygon
// are not counted.
std::atomic<int64_t> gRegionLiveCount{0};
std::atomic<uint32_t> gRegionLastError{0};

// Records the system error before raising, and counts a handle only once it exists, so a failed
// creation leaves the count alone.
HRGN CreateRegionHandle(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    HRGN h = gdi::CreateRectRgn(left, top, right, bottom);
    if (h == nullptr) {
        gRegionLastError = GetLastError();
        ThrowIfNoMemory(h);
    }
    ++gRegionLiveCount;
    return h;
}

void DeleteRegionHandle(HRGN h)
{
    // A null handle counts as nothing to free, so neither the count nor the last error changes.
    if (h == nullptr)
        return;
    if (gdi::DeleteObject(h))
        --gRegionLiveCount;
    else
        gRegionLastError = GetLastError();
}

// The destination must already have a handle, because CombineRgn fills an existing region. It may
// be the same object as a or b, which SetToFrame relies on.
bool CombineInto(const CRegion& a, const CRegion& b, CRegion& destination, int mode)
{
    const int result = gdi::CombineRgn(destination.GetHandle(), a.GetHandle(), b.GetHandle(), mode);
    ThrowCodeIfFailed(result != gdi::kRgnError, kRegionNoMemory);
    return result != gdi::kNullRegion;
}

}  // namespace

int64_t CRegion::LiveHandleCount()
{
    return gRegionLiveCount.load();
}

// Keeps the code of the latest failed creation or deletion. Later successes do not clear it, and
// failed combines do not set it.
uint32_t CRegion::LastHandleError()
{
    return gRegionLastError.load();
}

CRegion::CRegion() : handle_(CreateRegionHandle(0, 0, 0, 0)) {}

CRegion::CRegion(const CRegion& other) : handle_(CreateRegionHandle(0, 0, 0, 0))
{
    // A constructor that throws never gets its destructor run, so the fresh handle must be freed
    // here before raising.
    if (gdi::CombineRgn(handle_, other.handle_, nullptr, gdi::kRgnCopy) == gdi::kRgnError) {
        DeleteRegionHandle(handle_);
        handle_ = nullptr;
        ThrowSystemError(kRegionNoMemory);
    }
}

CRegion::CRegion(const Rect& rect) : handle_(CreateRegionHandle(rect.left, rect.top, rect.right, rect.bottom)) {}

CRegion::CRegion(int32_t left, int32_t top, int32_t right, int32_t bottom)
    : handle_(CreateRegionHandle(left, top, right, bottom))
{
}

CRegion::CRegion(const CRegion& a, const CRegion& b, Combiner combine) : handle_(CreateRegionHandle(0, 0, 0, 0))
{
    // The combiner gets this object as its destination while it is still being built, which works
    // because handle_ is already set. If it throws, the handle is freed here, since the destructor
    // will not run.
    try {
        combine(a, b, *this);
    } catch (...) {
        DeleteRegionHandle(handle_);
        handle_ = nullptr;
        throw;
    }
}

CRegion::~CRegion()
{
    DeleteRegionHandle(handle_);
}

CRegion& CRegion::operator=(const CRegion& other)
{
    // Copies the area into the existing handle, so a value taken earlier from GetHandle stays
    // valid after an assignment.
    if (this != &other)
        ThrowCodeIfFailed(gdi::CombineRgn(handle_, other.handle_, nullptr, gdi::kRgnCopy) != gdi::kRgnError,
                          kRegionNoMemory);
    return *this;
}

void CRegion::MakeEmpty()
{
    SetBounds(0, 0, 0, 0);
}

void CRegion::SetBounds(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    ThrowCodeIfFailed(gdi::SetRectRgn(handle_, left, top, right, bottom), kRegionNoMemory);
}

void CRegion::SetToRect(const Rect& rect)
{
    SetBounds(rect.left, rect.top, rect.right, rect.bottom);
}

// Fills the outer rectangle first, then cuts the inner one out in place. Outer {0, 0, 10, 10} with
// inner {2, 2, 8, 8} leaves a border two units wide; parts of inner outside outer have no effect.
void CRegion::SetToFrame(const Rect& outer, const Rect& inner)
{
    SetToRect(outer);
    const CRegion hole(inner);
    Subtract(*this, hole, *this);
}

// Builds a temporary region and copies it over, so handle_ itself stays the same. If the polygon
// cannot be created the region becomes empty without an error; if the copy fails it is emptied and
// an error is raised.
void CRegion::SetToPolygon(const Point* points, int count)
{
    HRGN polygon = gdi::CreatePolygonRgn(points, count, gdi::kAlternate);
    if (polygon == nullptr) {
        MakeEmpty();
        return;
    }
    const bool copied = gdi::CombineRgn(handle_, polygon, nullptr, gdi::kRgnCopy) != gdi::kRgnError;
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    (void)gdi::DeleteObject(polygon);
    if (!copied) {
        MakeEmpty();
        ThrowSystemError(kRegionNoMemory);
    }
}

void CRegion::SetToCornerTriangle(const Rect& rect, int32_t corner)
{
    const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    Point p[4];
    switch (corner) {
        case 0: p[0] = {l, t}, p[1] = {r, t}, p[2] = {l, b}, p[3] = {l, t}; break;
        case 1: p[0] = {r, t}, p[1] = {l, t}, p[2] = {r, b}, p[3] = {r, t}; break;
        // Corners 2 and 3 reach one unit beyond rect at the top and on one side. For {0, 0, 10,
        // 10}, corner 2 uses (0, 10), (11, 10) and (0, -1).
        case 2: p[0] = {l, b}, p[1] = {WrapAdd(r, 1), b}, p[2] = {l, WrapSub(t, 1)}, p[3] = {l, b}; break;
        case 3: p[0] = {r, b}, p[1] = {WrapSub(l, 1), b}, p[2] = {r, WrapSub(t, 1)}, p[3] = {r, b}; break;
        // An unknown corner leaves the region as it was.
        default: return;
    }
    SetToPolygon(p, 4);
}

void CRegion::SetToShape(const Point& point, int32_t size, int32_t kind)
{
    const int32_t x = point.x, y = point.y, s = size;
    // Adds an offset and an optional one-unit correction with wrapping sums. For kind 1 at (10,
    // 10) with size 4, the points are (10, 10), (6, 14), (15, 14) and (11, 10), so the tip is a
    // short edge rather than a single point.
    auto at = [](int32_t base, int32_t a, int32_t b = 0) { return WrapAdd(WrapAdd(base, a), b); };
    Point p[4];
    switch (kind) {
        case 0: p[0] = {x, y}, p[1] = {at(x, s), at(y, -s)}, p[2] = {at(x, s), at(y, s)}, p[3] = {x, y}; break;
        case 1:
            p[0] = {x, y}, p[1] = {at(x, -s), at(y, s)}, p[2] = {at(x, s, 1), at(y, s)}, p[3] = {at(x, 1), y};
            break;
        case 2:
            p[0] = {at(x, 1), y}, p[1] = {at(x, -s, 1), at(y, -s)}, p[2] = {at(x, -s, 1), at(y, s)},
            p[3] = {at(x, 1), y};
            break;
        case 3:
            p[0] = {at(x, 1), at(y, 1)}, p[1] = {at(x, -s, 1), at(y, -s, 1)}, p[2] = {at(x, s), at(y, -s, 1)},
            p[3] = {x, at(y, 1)};
            break;
        case 4: p[0] = {x, y}, p[1] = {at(x, s), y}, p[2] = {x, at(y, s)}, p[3] = {x, y}; break;
        case 5: p[0] = {x, y}, p[1] = {at(x, -s), y}, p[2] = {x, at(y, s)}, p[3] = {x, y}; break;
        case 6: p[0] = {x, y}, p[1] = {at(x, -s, -1), y}, p[2] = {x, at(y, -s, -1)}, p[3] = {x, y}; break;
        case 7: p[0] = {x, y}, p[1] = {at(x, s, 1), y}, p[2] = {x, at(y, -s, -1)}, p[3] = {x, y}; break;
        default: return;
    }
    SetToPolygon(p, 4);
}

bool CRegion::IsEmpty() const
{
    Rect box;
    return gdi::GetRgnBox(handle_, &box) == gdi::kNullRegion || box.left >= box.right || box.top >= box.bottom;
}

void CRegion::GetBounds(Rect& out) const
{
    out = {};
    // A region that cannot answer has empty bounds (set above).
    (void)gdi::GetRgnBox(handle_, &out);
}

bool CRegion::Contains(const Point& point) const
{
    return gdi::PtInRegion(handle_, point.x, point.y);
}

void CRegion::Offset(int32_t dx, int32_t dy)
{
    ThrowCodeIfFailed(gdi::OffsetRgn(handle_, dx, dy) != gdi::kRgnError, 0);
}

// Measures the current bounds, finds the anchor in them and shifts by the difference. With an
// anchor at (5, 5) and a target of (20, 30), Offset gets (15, 25).
void CRegion::MoveAnchorTo(const Point& point, double fx, double fy, double (*rounding)(double))
{
    Rect box;
    GetBounds(box);
    const Point anchor = PointAtFraction(box, fx, fy, rounding);
    // The distance may exceed 32 bits for hostile points; it wraps rather than overflows.
    Offset(WrapSub(point.x, anchor.x), WrapSub(point.y, anchor.y));
}

bool CRegion::Union(const CRegion& a, const CRegion& b, CRegion& destination)
{
    return CombineInto(a, b, destination, gdi::kRgnOr);
}

bool CRegion::Intersect(const CRegion& a, const CRegion& b, CRegion& destination)
{
    return CombineInto(a, b, destination, gdi::kRgnAnd);
}

// Order matters here, unlike in the other three operations: the result is the part of a that lies
// outside b.
bool CRegion::Subtract(const CRegion& a, const CRegion& b, CRegion& destination)
{
    return CombineInto(a, b, destination, gdi::kRgnDiff);
}

bool CRegion::Xor(const CRegion& a, const CRegion& b, CRegion& destination)
{
    return CombineInto(a, b, destination, gdi::kRgnXor);
}

}  // namespace Tarvik
