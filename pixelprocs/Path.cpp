// The path set: coordinate types, exact wide products, rounding division,
// rect mappings and the small geometry slots. Coordinates wrap in 32 bits
// where the set adds or multiplies them without a saturation rule.

#include "pixelprocs/PathGeometry.h"
#include "pixelprocs/PathShared.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"

#include <algorithm>
#include <utility>

namespace pixelprocs::path {

namespace {

__int128 CeilDiv(__int128 n, __int128 d)
{
    // Division truncates toward zero, which is already the ceiling for a negative quotient. Only a
    // positive quotient with a remainder needs one more: 7 / 2 goes from 3 to 4, while -7 / 2
    // stays at -3. The divisor must not be zero.
    __int128 q = n / d;
    if (n % d != 0 && ((n < 0) == (d < 0)))
        ++q;
    return q;
}

// Axis 0 is vertical and any other value horizontal, the same convention as in RectExtent.
int32_t& Axis(Point& p, int axis)
{
    return axis == 0 ? p.v : p.h;
}

int32_t Axis(const Point& p, int axis)
{
    return axis == 0 ? p.v : p.h;
}

// One mapping shared by the two accessors below, which return references to it: a new
// InitIdentityPointMapping call changes what earlier callers see, and nothing here guards it
// between threads.
RectMapping gIdentityPointMapping;

}  // namespace

// ---- wide products

void WideNormalize(WideInt64& w)
{
    // Limbs run from the lowest 16 bits up. Going upward lets one pass carry all the way: 0x1FFFF
    // in limb 0 leaves 0xFFFF there and adds 1 to limb 1. A carry out of the top limb is dropped,
    // so values are modulo 2 to the 64th.
    for (int i = 0; i < 3; ++i) {
        w.limb[i + 1] += w.limb[i] >> 16;
        w.limb[i] &= 0xFFFF;
    }
    w.limb[3] &= 0xFFFF;
}

void WideNegate(WideInt64& w)
{
    // Two's complement by inverting the limbs and adding one at the bottom. For zero, the one
    // carries through all four limbs and falls off the top, giving zero again.
    for (int i = 1; i < 4; ++i)
        w.limb[i] = ~w.limb[i] & 0xFFFF;
    w.limb[0] = (~w.limb[0] & 0xFFFF) + 1;
    WideNormalize(w);
}

void WideAdd(WideInt64& out, const WideInt64& a, const WideInt64& b)
{
    // A limb of both inputs is read before the same limb of out is written, so out may be a or b.
    for (int i = 0; i < 4; ++i)
        out.limb[i] = a.limb[i] + b.limb[i];
    WideNormalize(out);
}

void WideMul32(WideInt64& out, int32_t a, int32_t b)
{
    out = WideInt64{{0, 0, 0, 0}};
    if (a == 0 || b == 0)
        return;
    // Negating in unsigned arithmetic gives the right magnitude even for the lowest int32_t, whose
    // positive counterpart does not fit in 32 signed bits.
    const uint32_t ma = a < 0 ? 0u - uint32_t(a) : uint32_t(a);
    const uint32_t mb = b < 0 ? 0u - uint32_t(b) : uint32_t(b);
    const uint32_t al = ma & 0xFFFF, ah = ma >> 16, bl = mb & 0xFFFF, bh = mb >> 16;
    // Each partial product is split over two limbs so that no limb overflows.
    auto add = [&out](int limb, uint32_t product) {
        out.limb[limb] += product & 0xFFFF;
        out.limb[limb + 1] += product >> 16;
    };
    // A limb index stands for a shift of 16 bits, so the two cross products go to limb 1 and the
    // product of the high halves to limb 2. For 65537 * 3, limbs 0 and 1 both receive 3, which is
    // 196611.
    add(0, al * bl);
    add(1, al * bh);
    add(1, ah * bl);
    add(2, ah * bh);
    WideNormalize(out);
    if ((a < 0) != (b < 0))
        WideNegate(out);
}

int64_t WideToInt64(const WideInt64& w)
{
    // The limbs hold a two's complement pattern, so joining them and converting gives the sign
    // without a separate step.
    uint64_t v = uint64_t(w.limb[0] & 0xFFFF) | (uint64_t(w.limb[1] & 0xFFFF) << 16) |
                 (uint64_t(w.limb[2] & 0xFFFF) << 32) | (uint64_t(w.limb[3] & 0xFFFF) << 48);
    return int64_t(v);
}

int32_t CompareProducts(int32_t a, int32_t b, int32_t c, int32_t d)
{
    // The product of two 32-bit factors always fits in 64 bits, so the comparison is exact; the
    // result is 1, 0 or -1.
    const int64_t ab = int64_t(a) * b, cd = int64_t(c) * d;
    return (ab > cd) - (ab < cd);
}

int32_t LerpFixed30(int32_t a, Fixed2_30 t, int32_t b)
{
    // t is the weight of a, not of b, in units where 2 to the 30th is one. Adding 2 to the 29th
    // before the floor rounds to nearest with halves upward: a 10, b 20 and a weight of one
    // quarter give 17.5, rounded to 18.
    const int64_t weightA = int64_t(t), weightB = (int64_t(1) << 30) - weightA;
    const __int128 sum = __int128(a) * weightA + __int128(b) * weightB + (int64_t(1) << 29);
    return Wrap(int64_t(FloorDiv(sum, __int128(1) << 30)));
}

// ---- Bezier helpers

int32_t FindBezierDerivativeRoot(int32_t end, int32_t middle, int32_t start)
{
    // Widening first keeps the sign changes below exact for the lowest int32_t. Flipping all three
    // values leaves the crossing where it is, so the search has to handle only a start of zero or
    // more.
    int64_t e = end, m = middle, s = start;
    if (s < 0) {
        e = -e;
        m = -m;
        s = -s;
    } else if (s == 0) {
        // A start at zero takes its sign from the end, which is made negative. With both ends at
        // zero the answer is -1.
        if (e == 0)
            return -1;
        if (e > 0) {
            e = -e;
            m = -m;
        }
    }
    // If neither the middle nor the end lies below zero, the curve stays at or above zero and
    // there is no crossing to find.
    if (e >= 0 && m >= 0)
        return -1;
    if (s == 0 && e < 0 && m <= 0)
        return -1;
    // With the start at or above zero, a half whose control values dip below
    // zero is the one that may hold the first crossing.
    auto crosses = [](int64_t, int64_t mid, int64_t last) { return last < 0 || mid < 0; };
    int32_t result = 0;
    // Each step halves the curve and appends one bit, 0 for the left half and 1 for the right, so
    // 30 steps give a fraction of 2 to the 30th. Start 8, middle 0 and end -8 go right once and
    // then left 29 times, giving 2 to the 29th, one half.
    for (int step = 0; step < 30; ++step) {
        const int64_t leftMid = (s + m) >> 1, rightMid = (m + e) >> 1, centre = (leftMid + rightMid) >> 1;
        // The left half is tried first, so the search heads for the earliest crossing.
        if (crosses(s, leftMid, centre)) {
            m = leftMid;
            e = centre;
            result <<= 1;
        } else if (crosses(centre, rightMid, e)) {
            s = centre;
            m = rightMid;
            result = (result << 1) | 1;
        } else {
            return -1;
        }
    }
    return result;
}

void SplitCubicBezierCoord(const int32_t c[4], Fixed2_30 t, int32_t left[4], int32_t right[4])
{
    // Interpolating from p to q at t gives q the weight t.
    const int32_t p01 = LerpFixed30(c[1], t, c[0]);
    const int32_t p12 = LerpFixed30(c[2], t, c[1]);
    const int32_t p23 = LerpFixed30(c[3], t, c[2]);
    const int32_t p012 = LerpFixed30(p12, t, p01);
    const int32_t p123 = LerpFixed30(p23, t, p12);
    const int32_t mid = LerpFixed30(p123, t, p012);
    // Both halves are built in locals before anything is written, so left or right may be the same
    // array as c. They share mid and therefore meet exactly: 0, 8, 8, 0 split at one half gives 0,
    // 4, 6, 6 and 6, 6, 4, 0.
    const int32_t l[4] = {c[0], p01, p012, mid};
    const int32_t r[4] = {mid, p123, p23, c[3]};
    std::copy(l, l + 4, left);
    std::copy(r, r + 4, right);
}

void SplitCubicBezierAt(const Point cubic[4], Fixed2_30 t, Point left[4], Point right[4])
{
    int32_t v[4], h[4], lv[4], lh[4], rv[4], rh[4];
    // Copying the coordinates out first lets left or right overwrite cubic.
    for (int i = 0; i < 4; ++i) {
        v[i] = cubic[i].v;
        h[i] = cubic[i].h;
    }
    SplitCubicBezierCoord(v, t, lv, rv);
    SplitCubicBezierCoord(h, t, lh, rh);
    for (int i = 0; i < 4; ++i) {
        left[i] = Point{lv[i], lh[i]};
        right[i] = Point{rv[i], rh[i]};
    }
}

// ---- conversions and rects

Fixed27_5 DoubleToFixed27_5(double x)
{
    // One unit is 1/32, and adding half a unit before the floor rounds to nearest with halves
    // upward, so 1.5 becomes 48.
    return FloorToInt32Clamped(x * 32 + 0.5);
}

Point PointToFixed27_5(const DoublePoint& p)
{
    return Point{DoubleToFixed27_5(p.v), DoubleToFixed27_5(p.h)};
}

void ConstructArrayElements(void* first, size_t elementSize, int32_t count, void* (*construct)(void*))
{
    auto* p = static_cast<uint8_t*>(first);
    // Elements are built in ascending address order and the pointer returned by construct is
    // ignored. A count of zero or less builds nothing.
    for (int32_t i = 0; i < count; ++i)
        construct(p + size_t(i) * elementSize);
}

Rect16 RectToRect16(const Rect& r)
{
    // A bare cast would turn 40000 into -25536; clamping gives 32767 and keeps the edges in order.
    auto clamp16 = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); };
    return Rect16{clamp16(r.top), clamp16(r.left), clamp16(r.bottom), clamp16(r.right)};
}

Rect OffsetRectBy(const Rect& r, Point by)
{
    return Rect{Wrap(int64_t(r.top) + by.v), Wrap(int64_t(r.left) + by.h), Wrap(int64_t(r.bottom) + by.v),
                Wrap(int64_t(r.right) + by.h)};
}

Rect OffsetRectByNegative(const Rect& r, Point by)
{
    // Subtracting in 64 bits avoids negating by, which could not represent the opposite of the
    // lowest int32_t.
    return Rect{Wrap(int64_t(r.top) - by.v), Wrap(int64_t(r.left) - by.h), Wrap(int64_t(r.bottom) - by.v),
                Wrap(int64_t(r.right) - by.h)};
}

Rect SectRect32(const Rect& a, const Rect& b)
{
    Rect r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom), std::min(a.right, b.right)};
    // Rectangles that only touch are not treated as disjoint: horizontal spans 0 to 10 and 10 to
    // 20 give an empty rectangle with left and right at 10, not kZeroRect.
    if (r.left > r.right || r.top > r.bottom)
        return kZeroRect;
    return r;
}

Rect16 UnionRect16(const Rect16& a, const Rect16& b)
{
    // Empty inputs get no special treatment, so a zero rectangle still pulls the union out to the
    // origin.
    return Rect16{std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
                  std::max(a.right, b.right)};
}

int32_t SaturatingSubtract(int32_t a, int32_t b)
{
    return Saturate(__int128(a) - b);
}

int32_t RectExtent(const Rect& r, uint8_t axis)
{
    // The extent saturates instead of wrapping, so a very wide rectangle does not come out with a
    // negative size. An inverted one does give a negative extent.
    return axis == 0 ? SaturatingSubtract(r.bottom, r.top) : SaturatingSubtract(r.right, r.left);
}

Point RectSize(const Rect& r)
{
    return Point{RectExtent(r, 0), RectExtent(r, 1)};
}

void ScaleRect(Rect& r, int32_t vertical, int32_t horizontal)
{
    // Multiplying as unsigned makes overflow wrap, where signed overflow would be undefined.
    r.top = int32_t(uint32_t(r.top) * uint32_t(vertical));
    r.bottom = int32_t(uint32_t(r.bottom) * uint32_t(vertical));
    r.left = int32_t(uint32_t(r.left) * uint32_t(horizontal));
    r.right = int32_t(uint32_t(r.right) * uint32_t(horizontal));
}

Rect FixedRectToPixelRect(const Rect& f)
{
    // The near edges round down and the far edges up, so partly covered pixels are included: 33
    // becomes 1 as a top and 2 as a bottom. The far edges are widened because adding 31 could pass
    // the 32-bit limit.
    return Rect{f.top >> 5, f.left >> 5, int32_t((int64_t(f.bottom) + 31) >> 5), int32_t((int64_t(f.right) + 31) >> 5)};
}

// ---- rounding division and mappings

int32_t MulDivRound(int32_t a, int32_t b, int32_t d, int32_t mode)
{
    // In MapCoordinate a and d are the destination and source sizes and b the offset. When both
    // sizes are zero the offset passes through unchanged, so such an axis only shifts.
    if (d == 0) {
        if (a == 0)
            return b;
        return b > 0 ? INT32_MAX : b == 0 ? 0 : INT32_MIN;
    }
    // Numerator and denominator are doubled so that the half steps of modes 1, 3 and 4 stay whole
    // numbers.
    const __int128 twoAB = __int128(2) * a * b, twoD = __int128(2) * d;
    switch (mode) {
        // For 7 * 1 / 2 = 3.5, mode 1 gives 4 (nearest, halves up), mode 2 gives 4 (ceiling), mode
        // 4 gives 3 (nearest, halves down) and the default 3 (floor). Mode 3 floors a * (b + 1/2)
        // / d, here 5.25, to 5.
        case 1: return Saturate(FloorDiv(twoAB + d, twoD));
        case 2: return Saturate(CeilDiv(twoAB, twoD));
        case 3: return Saturate(FloorDiv(twoAB + a, twoD));
        case 4: return Saturate(CeilDiv(twoAB - d, twoD));
        default: return Saturate(FloorDiv(twoAB, twoD));
    }
}

RectMapping MakeRectMapping(const Rect& source, const Rect& destination)
{
    return RectMapping{Point{source.top, source.left}, Point{destination.top, destination.left}, RectSize(source),
                       RectSize(destination)};
}

void CopyRectMapping(const RectMapping& source, RectMapping& destination)
{
    destination = source;
}

bool IsIdentityMapping(const RectMapping& m)
{
    return m.sourceSize == m.destinationSize && m.sourceOrigin == m.destinationOrigin;
}

void GetMappingRects(const RectMapping& m, Rect& source, Rect& destination)
{
    // Far edges are rebuilt as origin plus size, so an extent that saturated in MakeRectMapping
    // does not return the original edge.
    auto rectOf = [](Point origin, Point size) {
        return Rect{origin.v, origin.h, Wrap(int64_t(origin.v) + size.v), Wrap(int64_t(origin.h) + size.h)};
    };
    source = rectOf(m.sourceOrigin, m.sourceSize);
    destination = rectOf(m.destinationOrigin, m.destinationSize);
}

int32_t MapCoordinate(const RectMapping& m, int axis, int32_t value, int32_t mode)
{
    // The source origin comes off before scaling and the destination origin goes on after it. From
    // origin 10 and size 20 to origin 100 and size 50, value 14 becomes offset 4, scaled to 10,
    // and lands on 110.
    const int32_t offset = Wrap(int64_t(value) - Axis(m.sourceOrigin, axis));
    const int32_t scaled = MulDivRound(Axis(m.destinationSize, axis), offset, Axis(m.sourceSize, axis), mode);
    return Wrap(int64_t(Axis(m.destinationOrigin, axis)) + scaled);
}

Point MapPoint(const RectMapping& m, Point p, int32_t mode)
{
    Point out{};
    Axis(out, 0) = MapCoordinate(m, 0, p.v, mode);
    Axis(out, 1) = MapCoordinate(m, 1, p.h, mode);
    return out;
}

Rect MapRect(const RectMapping& m, const Rect& r)
{
    // The top left uses the floor and the bottom right the ceiling, so with positive sizes a
    // fractional result widens the rectangle instead of cutting it.
    const Point topLeft = MapPoint(m, Point{r.top, r.left}, 0);
    const Point bottomRight = MapPoint(m, Point{r.bottom, r.right}, 2);
    return Rect{topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
}

// The destination size comes first in the arguments. Both origins are zero, so the mapping scales
// and never shifts.
const RectMapping& InitIdentityPointMapping(Point destinationSize, Point sourceSize)
{
    gIdentityPointMapping = RectMapping{kZeroPoint, kZeroPoint, sourceSize, destinationSize};
    return gIdentityPointMapping;
}

const RectMapping& IdentityPointMapping()
{
    return gIdentityPointMapping;
}

// ---- geometry slots

namespace {

int32_t ReverseRuns(int32_t* runs, int32_t count)
{
    // The middle entry of an odd count stays in place; the return value is the number of swaps, 2
    // for five entries.
    const int32_t half = count / 2;
    for (int32_t i = 0; i < half; ++i)
        std::swap(runs[i], runs[count - 1 - i]);
    return half;
}

void AlignFixedBoundsH(Rect* r)
{
    // Clearing the low five bits rounds down for negative values as well, and adding 31 first
    // rounds up: 40 to 65 becomes 32 to 96.
    r->left &= ~31;
    r->right = Wrap(int64_t(r->right) + 31) & ~31;
}

void ExpandFixedBounds(Rect* r)
{
    // Vertically the bounds grow by 8 and then out to multiples of 16, the 23 being 8 plus 15 for
    // rounding up: a top of 20 becomes 0 and a bottom of 20 becomes 32. Horizontally they grow by
    // 16, and the slot call then aligns them to 32.
    r->top = Wrap(int64_t(r->top) - 8) & ~15;
    r->left = Wrap(int64_t(r->left) - 16);
    r->bottom = Wrap(int64_t(r->bottom) + 23) & ~15;
    r->right = Wrap(int64_t(r->right) + 16);
    Routine(kAlignFixedBoundsHSlot)(r);
}

int32_t MaskBufferSize(Point size)
{
    // These constants are the largest growth ExpandFixedBounds can cause: 2 * (16 + 31) = 94
    // across and 8 + 15 + 23 = 46 down. The result thus bounds MaskBandBytes for an expanded
    // rectangle of this size, wherever it lies. Height 20 and width 40 give 16 bytes by 64 rows,
    // 1024.
    const uint32_t rowBytes = uint32_t((Wrap(int64_t(size.h) + 94) >> 3) & ~3);
    const uint32_t rows = uint32_t(Wrap(int64_t(size.v) + 46) & ~15);
    return int32_t(rowBytes * rows);
}

int32_t MaskBandBytes(const Rect* r)
{
    // A byte covers eight units of width and a remainder is dropped, so the width should be a
    // multiple of 8, as it is after AlignFixedBoundsH.
    const int32_t rowBytes = Wrap(int64_t(r->right) - r->left) >> 3;
    return int32_t(uint32_t(rowBytes) * uint32_t(Wrap(int64_t(r->bottom) - r->top)));
}

int32_t FitMaskBandRows(Rect* r, int32_t byteCount)
{
    const int32_t rowBytes = Wrap(int64_t(r->right) - r->left) >> 3;
    // A band narrower than one byte of mask has no rows to fit.
    if (rowBytes <= 0)
        return 0;
    // The result counts the rows that fit in byteCount, even when the band has fewer. The bottom
    // only ever moves up: a width of 128 takes 16 bytes a row, so 100 bytes hold 6 rows and a
    // taller band is cut to top + 6.
    const int32_t rows = byteCount / rowBytes;
    if (int64_t(rows) < int64_t(r->bottom) - r->top)
        r->bottom = Wrap(int64_t(r->top) + rows);
    return rows;
}

// Maps in fixed coordinates first and converts to pixels last. Rounding to pixels earlier would
// lose the fraction before the scaling.
void MapRectToDevice(const MaskContext* context, const Rect* fixedRect, Rect* out)
{
    *out = FixedRectToPixelRect(MapRect(context->fixedMapping, *fixedRect));
}

}  // namespace

// ExpandFixedBounds calls the horizontal alignment through its slot, so a replacement there must
// still align outward to 32, or the bound computed by MaskBufferSize no longer matches.
void FillPathGeometrySlots()
{
    FillSlots(kPath, {
                         {kReverseRunsSlot, &ReverseRuns},
                         {kExpandFixedBoundsSlot, &ExpandFixedBounds},
                         {kMaskBufferSizeSlot, &MaskBufferSize},
                         {kPathNoOp19Slot, &ReturnNothing},
                         {kPathNoOp25Slot, &ReturnNothing},
                         {kPathReturnZero27Slot, &ReturnZero16},
                         {kAlignFixedBoundsHSlot, &AlignFixedBoundsH},
                         {kMaskBandBytesSlot, &MaskBandBytes},
                         {kFitMaskBandRowsSlot, &FitMaskBandRows},
                         {kPathNoOp35Slot, &ReturnNothing},
                         {kMapRectToDeviceSlot, &MapRectToDevice},
                         {kPathNoOp40Slot, &ReturnNothing},
                     });
}

}  // namespace pixelprocs::path
