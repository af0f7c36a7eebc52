/*
 * Checks regions, rectangle placement, colours and modifier keys of the framework through small
 * numeric cases. Region shapes are compared pixel by pixel with an independent polygon test, so a
 * shape that is off by one along an edge fails at the exact pixel. The placement functions take a
 * rounding callback, and the tests choose between two helpers to make the rounding step visible.
 * Extreme coordinates get their own tests, where overflow has to end in a defined result.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "framework/core/CException.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CColor.h"
#include "framework/graphics/CRegion.h"
#include "framework/graphics/Placement.h"

namespace RegionTests {

using platform::ui::Point;
using platform::ui::Rect;
using Tarvik::CColor;
using Tarvik::CModifierKeys;
using Tarvik::CRegion;

// Leaves the fraction in place, so that a test using it sees the conversion to integer done by the
// code under test.
double RegionIdentity(double v)
{
    return v;
}

// Halves go upward on both sides of zero: 10.5 gives 11 and -10.5 gives -10.
double RegionRoundHalfUp(double v)
{
    return std::floor(v + 0.5);
}

// Even-odd test of the pixel centre, written independently of the region code.
bool RegionCentreInside(const std::vector<Point>& poly, int x, int y)
{
    const double px = x + 0.5, py = y + 0.5;
    bool inside = false;
    // j trails i by one vertex and starts at the last, which closes the outline. The tables also
    // repeat their first vertex; that zero-length edge spans no row and changes nothing.
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const double xi = poly[i].x, yi = poly[i].y, xj = poly[j].x, yj = poly[j].y;
        // The first condition also guards the division, since an edge that passes it has yi != yj.
        // The strict comparison settles ties: a centre exactly on a left edge is inside, one on a
        // right edge is outside.
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

void ExpectRegionMatchesPolygon(const CRegion& region, const std::vector<Point>& poly)
{
    // The range leaves a margin around the polygons used here, whose coordinates lie between 1 and
    // 15, so stray pixels outside a shape are caught too.
    for (int y = -5; y < 30; ++y)
        for (int x = -5; x < 30; ++x)
            EXPECT_EQ(region.Contains({x, y}), RegionCentreInside(poly, x, y)) << x << "," << y;
}

TEST(Region, EmptyAndBounds)
{
    CRegion r;
    EXPECT_TRUE(r.IsEmpty());
    // Left equals right, so the height of 15 does not matter: zero width is empty.
    r.SetBounds(5, 5, 5, 20);
    EXPECT_TRUE(r.IsEmpty());
    r.SetToRect({1, 2, 11, 12});
    EXPECT_FALSE(r.IsEmpty());
    Rect box;
    r.GetBounds(box);
    EXPECT_EQ(box.left, 1);
    EXPECT_EQ(box.bottom, 12);
    // Right and bottom are exclusive: with right at 11, x = 10 is the last column inside.
    EXPECT_TRUE(r.Contains({10, 11}));
    EXPECT_FALSE(r.Contains({11, 11}));
}

TEST(Region, SubtractFromItselfLeavesEmpty)
{
    CRegion a(0, 0, 10, 10);
    // Source and destination are the same object, so the operands must be read before the result
    // replaces them. The return value is false for an empty result.
    EXPECT_FALSE(CRegion::Subtract(a, a, a));
    EXPECT_TRUE(a.IsEmpty());
}

TEST(Region, CombinationsAndCopies)
{
    const CRegion a(0, 0, 10, 10), b(5, 5, 15, 15);
    const CRegion both(a, b, CRegion::Intersect);
    Rect box;
    both.GetBounds(box);
    EXPECT_EQ(box.left, 5);
    EXPECT_EQ(box.right, 10);
    CRegion u;
    EXPECT_TRUE(CRegion::Union(a, b, u));
    EXPECT_TRUE(u.Contains({14, 14}));
    // (14, 0) lies in the union's bounding box but in neither square, which tells a real union
    // from a box.
    EXPECT_FALSE(u.Contains({14, 0}));
    CRegion x;
    CRegion::Xor(a, b, x);
    EXPECT_FALSE(x.Contains({7, 7}));
    EXPECT_TRUE(x.Contains({1, 1}));
    CRegion copy(u);
    // Moving the copy must leave u where it was, which holds only if the two do not share a
    // handle.
    copy.Offset(100, 0);
    EXPECT_TRUE(u.Contains({1, 1}));
    EXPECT_NE(copy.GetHandle(), u.GetHandle());
    // Self-assignment must not release the handle it is about to copy; (101, 1) is the old (1, 1)
    // after the offset.
    copy = copy;
    EXPECT_TRUE(copy.Contains({101, 1}));
    CRegion frame;
    frame.SetToFrame({0, 0, 10, 10}, {2, 2, 8, 8});
    EXPECT_TRUE(frame.Contains({1, 5}));
    EXPECT_FALSE(frame.Contains({5, 5}));
}

TEST(Region, LiveHandleCountReturnsToStart)
{
    // Counts are compared with this baseline, as other regions may be alive in the process. The
    // inner scope makes the destructors run before the last check.
    const int64_t start = CRegion::LiveHandleCount();
    {
        CRegion a(0, 0, 4, 4);
        CRegion b(a);
        CRegion c(a, b, CRegion::Union);
        EXPECT_EQ(CRegion::LiveHandleCount(), start + 3);
    }
    EXPECT_EQ(CRegion::LiveHandleCount(), start);
}

TEST(Region, ShapesFollowTheirVertexTables)
{
    struct Case {
        int kind;
        std::vector<Point> poly;
    };
    const int x = 10, y = 10, s = 3;
    // Outlines are in absolute coordinates. For kind 4, row 10 has its centres at y = 10.5, where
    // the slanted edge crosses x = 12.5; pixel 12 sits on that edge and is out, leaving 10 and 11.
    const Case cases[] = {
        {0, {{x, y}, {x + s, y - s}, {x + s, y + s}, {x, y}}},
        {1, {{10, 10}, {7, 13}, {14, 13}, {11, 10}}},
        {2, {{x + 1, y}, {x - s + 1, y - s}, {x - s + 1, y + s}, {x + 1, y}}},
        {3, {{x + 1, y + 1}, {x - s + 1, y - s + 1}, {x + s, y - s + 1}, {x, y + 1}}},
        {4, {{x, y}, {x + s, y}, {x, y + s}, {x, y}}},
        {5, {{x, y}, {x - s, y}, {x, y + s}, {x, y}}},
        {6, {{x, y}, {x - s - 1, y}, {x, y - s - 1}, {x, y}}},
        {7, {{x, y}, {x + s + 1, y}, {x, y - s - 1}, {x, y}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CRegion r;
        r.SetToShape({x, y}, s, c.kind);
        ExpectRegionMatchesPolygon(r, c.poly);
    }
    // A kind outside 0 to 7 leaves the region as it was, so the original square must survive.
    CRegion unknown(0, 0, 3, 3);
    unknown.SetToShape({x, y}, s, 8);
    EXPECT_TRUE(unknown.Contains({1, 1}));
}

TEST(Region, CornerTriangles)
{
    const int l = 2, t = 3, r = 12, b = 15;
    // Indexed by corner: top left, top right, bottom left, bottom right. The two bottom triangles
    // reach one further along both legs, hence r + 1, l - 1 and t - 1.
    const std::vector<Point> polys[] = {
        {{l, t}, {r, t}, {l, b}, {l, t}},
        {{r, t}, {l, t}, {r, b}, {r, t}},
        {{l, b}, {r + 1, b}, {l, t - 1}, {l, b}},
        {{r, b}, {l - 1, b}, {r, t - 1}, {r, b}},
    };
    for (int corner = 0; corner < 4; ++corner) {
        SCOPED_TRACE(corner);
        CRegion region;
        region.SetToCornerTriangle({l, t, r, b}, corner);
        ExpectRegionMatchesPolygon(region, polys[corner]);
    }
}

TEST(Region, HostileCoordinatesStayDefined)
{
    CRegion r(0, 0, 2, 2);
    r.SetToShape({INT32_MAX, INT32_MIN}, INT32_MAX, 1);
    r.SetToCornerTriangle({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 2);
    CRegion m(0, 0, 2, 2);
    // Either outcome is accepted, a completed move or a CException; another exception type would
    // fail the test.
    try {
        m.MoveAnchorTo({INT32_MIN, INT32_MAX}, 0.5, 0.5, RegionIdentity);
    } catch (const Tarvik::CException&) {
    }
    // What is asked here is that the sanitizer build (halting on overflow) gets this
    // far; the regions must still answer.
    Rect box;
    r.GetBounds(box);
    EXPECT_LE(box.left, box.right);
    EXPECT_LE(box.top, box.bottom);
}

TEST(Region, MoveAnchorToPlacesTheFraction)
{
    CRegion r(10, 20, 30, 40);
    // Half of the width 20 puts left at 0 - 10, and the full height 20 puts top at 0 - 20, so the
    // bottom edge lands on the anchor.
    r.MoveAnchorTo({0, 0}, 0.5, 1.0, RegionIdentity);
    Rect box;
    r.GetBounds(box);
    EXPECT_EQ(box.left, -10);
    EXPECT_EQ(box.top, -20);
    EXPECT_EQ(box.bottom, 0);
}

TEST(Placement, FormulasPerEdge)
{
    // Only left and top are rounded; right and bottom follow by adding the size, so rounding
    // cannot change the width or height.
    const Rect placed = Tarvik::PlaceRectAtAnchor({100, 50}, 21, 11, 0.5, 0.5, RegionRoundHalfUp);
    EXPECT_EQ(placed.left, 100 - 11);  // 10.5 rounds to 11
    EXPECT_EQ(placed.top, 50 - 6);
    EXPECT_EQ(placed.right, placed.left + 21);
    EXPECT_EQ(placed.bottom, placed.top + 11);
    const Point p = Tarvik::PointAtFraction({0, 0, 9, 7}, 0.5, 0.5, RegionIdentity);
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(p.y, 3);
    const Point n = Tarvik::PointAtFraction({-9, -9, 0, 0}, 0.5, 0.5, RegionIdentity);
    EXPECT_EQ(n.x, -4);  // cut toward zero
    Rect m{10, 10, 20, 30};
    // Horizontally the scale is 200 / 100, so 10 becomes 50 + 20 = 70; vertically it is 1, so 10
    // becomes 60.
    Tarvik::MapRectBetween(m, {0, 0, 100, 100}, {50, 50, 250, 150}, RegionIdentity);
    EXPECT_EQ(m.left, 70);
    EXPECT_EQ(m.right, 90);
    EXPECT_EQ(m.top, 60);
    EXPECT_EQ(m.bottom, 80);
    Rect z{3, 4, 8, 9};
    // The source has no width to scale by, so both x edges collapse onto the target's left, 40,
    // while y still maps normally.
    Tarvik::MapRectBetween(z, {5, 0, 5, 10}, {40, 0, 60, 10}, RegionIdentity);
    EXPECT_EQ(z.left, 40);
    EXPECT_EQ(z.right, 40);
    EXPECT_EQ(z.top, 4);
}

TEST(Placement, HostileEdgesSaturateOrWrap)
{
    // A fraction of -1 moves left by +INT32_MAX, giving -1. The null callback must be accepted as
    // well.
    const Rect placed = Tarvik::PlaceRectAtAnchor({INT32_MIN, INT32_MAX}, INT32_MAX, INT32_MAX, -1.0, -1.0, nullptr);
    EXPECT_EQ(placed.left, static_cast<int32_t>(static_cast<uint32_t>(INT32_MIN) + INT32_MAX));
    // Twice the full span lies far beyond the 32-bit range, so the result stops at INT32_MAX.
    const Point p = Tarvik::PointAtFraction({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 2.0, 2.0, RegionIdentity);
    EXPECT_EQ(p.x, INT32_MAX);
    Rect m{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // The source's left and right are reversed, and its height of 1 scales y by ten; top would
    // fall below the range and stays at INT32_MIN.
    Tarvik::MapRectBetween(m, {INT32_MAX, 0, INT32_MIN, 1}, {0, 0, 10, 10}, RegionIdentity);
    EXPECT_EQ(m.top, INT32_MIN);
}

TEST(Color, ConvertsBothWays)
{
    const CColor c = CColor::FromCOLORREF(platform::gdi::Rgb(0x99, 0x66, 0x33));
    EXPECT_EQ(c.argb, 0xFF996633u);
    CColor d;
    // The high byte 0x12 is dropped and alpha becomes 0xFF, which makes d equal to c.
    d.Assign(0x12336699u);
    EXPECT_EQ(d, c);
    // COLORREF keeps red in the low byte, so the channels swap. The high byte comes back as 0x02,
    // so a round trip is not bit-equal to the Rgb value.
    EXPECT_EQ(c.ToCOLORREF(), 0x02336699u);
    platform::gdi::COLORREF out = 0;
    c.GetCOLORREF(&out);
    EXPECT_EQ(out, 0x02336699u);
}

TEST(ModifierKeys, SettersAndComparison)
{
    CModifierKeys k;
    k.SetCommand(true);
    k.SetPageScroll(true);
    EXPECT_EQ(k.bits, 0x41u);
    k.SetPageScroll(false);
    k.SetShift(true);
    k.SetCapsLock(true);
    k.SetSpaceBar(true);
    // Command's 0x01 is still set from before; clearing page scroll removed 0x40, and the three
    // new keys add 0x38.
    EXPECT_EQ(k.bits, 0x39u);
    CModifierKeys other;
    other.SetShift(true);
    // k also has command, caps lock and space bar set, which this comparison ignores.
    EXPECT_TRUE(k.SameOptionControlShift(other));
    other.SetOption(true);
    EXPECT_FALSE(k.SameOptionControlShift(other));
    // Option is cleared again so that control alone causes the next mismatch.
    other.SetOption(false);
    other.SetControl(true);
    EXPECT_FALSE(k.SameOptionControlShift(other));
}

}  // namespace RegionTests
