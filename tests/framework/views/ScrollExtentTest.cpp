// The scroll extent on its own: position, range and their limits, placing the frame,
// and how far a reveal or a centring scrolls. No window and no view.
#include <gtest/gtest.h>

#include <cstdint>

#include "framework/views/ScrollExtent.h"

namespace {

using Tarvik::ScrollExtent;
using ExtentPoint = ScrollExtent::Point;
using ExtentRect = ScrollExtent::Rect;

// The position is the frame's top left less that of the bounds, and the range is the content's
// size less the frame's. With bounds starting at -50 and the frame at -10, the position is 40. The
// range is not cut at zero: content 50 wide in a frame of 100 gives -50.
TEST(ScrollExtent, PositionAndRangeCompareTheFrameWithTheBounds)
{
    struct Case {
        const char* what;
        ExtentRect bounds;
        ExtentRect frame;
        ExtentPoint position;
        ExtentPoint range;
    };
    const Case cases[] = {
        {"at the origin", {0, 0, 300, 200}, {0, 0, 100, 100}, {0, 0}, {300 - 100, 200 - 100}},
        {"scrolled in", {0, 0, 300, 200}, {40, 30, 140, 130}, {40, 30}, {200, 100}},
        {"bounds off the origin", {-50, 20, 250, 220}, {-10, 25, 90, 125}, {-10 - -50, 25 - 20}, {200, 100}},
        {"content smaller than the frame", {0, 0, 50, 60}, {0, 0, 100, 100}, {0, 0}, {50 - 100, 60 - 100}},
    };
    for (const Case& c : cases) {
        const ScrollExtent extent(c.bounds);
        const ExtentPoint position = extent.PositionOf(c.frame);
        const ExtentPoint range = extent.RangeFor(c.frame);
        EXPECT_EQ(position.x, c.position.x) << c.what;
        EXPECT_EQ(position.y, c.position.y) << c.what;
        EXPECT_EQ(range.x, c.range.x) << c.what;
        EXPECT_EQ(range.y, c.range.y) << c.what;
    }
}

// Each axis is held between 0 and its range, with zero winning when the range is negative. A range
// of 200, 100 turns 250, 101 into 200, 100, and content smaller than the frame stays at 0 whatever
// is asked.
TEST(ScrollExtent, ConstrainHoldsThePositionBetweenZeroAndTheRange)
{
    struct Case {
        const char* what;
        ExtentRect bounds;
        ExtentPoint asked;
        ExtentPoint held;
    };
    const ExtentRect frame{0, 0, 100, 100};
    const Case cases[] = {
        {"inside", {0, 0, 300, 200}, {120, 60}, {120, 60}},
        {"below zero", {0, 0, 300, 200}, {-5, -1}, {0, 0}},
        {"past the range", {0, 0, 300, 200}, {250, 101}, {200, 100}},
        {"content smaller stays at zero", {0, 0, 50, 60}, {30, -30}, {0, 0}},
        {"extremes", {0, 0, 300, 200}, {INT32_MAX, INT32_MIN}, {200, 0}},
        // Every coordinate as content: its range does not fit 32 bits, so no position
        // reaches it and none is cut.
        {"content of every coordinate", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {INT32_MAX, 7}, {INT32_MAX, 7}},
    };
    for (const Case& c : cases) {
        // Constrain changes the point it is given, so it works on a copy of the table's entry.
        ExtentPoint p = c.asked;
        ScrollExtent(c.bounds).Constrain(p, frame);
        EXPECT_EQ(p.x, c.held.x) << c.what;
        EXPECT_EQ(p.y, c.held.y) << c.what;
    }
}

TEST(ScrollExtent, TheFrameIsPlacedAtThePositionKeepingItsSize)
{
    const ScrollExtent extent({-10, -20, 400, 300});
    // The given frame supplies its size alone, 100 by 50; its own place is dropped. Position 5, 7
    // in bounds starting at -10, -20 puts the new frame at -5, -13, and PositionOf turns that back
    // into 5, 7.
    const ExtentRect frame = extent.FrameAt({5, 7}, {60, 70, 160, 120});
    EXPECT_EQ(frame.left, -10 + 5);
    EXPECT_EQ(frame.top, -20 + 7);
    EXPECT_EQ(frame.right, -10 + 5 + 100);
    EXPECT_EQ(frame.bottom, -20 + 7 + 50);
    EXPECT_EQ(extent.PositionOf(frame).x, 5);
    EXPECT_EQ(extent.PositionOf(frame).y, 7);
}

// Moving the content the other way gives the same position as moving the frame.
TEST(ScrollExtent, ShiftingTheContentScrollsLikeMovingTheFrame)
{
    const ExtentRect frame{0, 0, 100, 100};
    ScrollExtent extent({0, 0, 300, 200});
    // The bounds now start at -40, -30, so the unmoved frame stands at 40, 30. The content keeps
    // its size, and so the range stays 200.
    extent.Shift(-40, -30);
    EXPECT_EQ(extent.PositionOf(frame).x, 40);
    EXPECT_EQ(extent.PositionOf(frame).y, 30);
    EXPECT_EQ(extent.RangeFor(frame).x, 200);
    extent.Shift(1, INT32_MIN);
    EXPECT_EQ(extent.GetBounds().left, -39);
    // The sum wraps around in 32 bits: -30 + INT32_MIN is -2147483678, and adding 2^32 gives
    // 2147483618.
    EXPECT_EQ(extent.GetBounds().top, static_cast<int32_t>(int64_t(-30) + INT32_MIN + (int64_t(1) << 32)));
}

// One axis each; the other axis of every rectangle lies inside the frame.
TEST(ScrollExtent, RevealScrollsByTheNearEdgeOrTheFarOneWhenAsWide)
{
    // low and high are the rectangle's edges on the tested axis, and whole asks for all of it to
    // show, not just a part. The delta has 64 bits because the distance between two 32-bit edges
    // may need more than 32.
    struct Case {
        const char* what;
        int32_t low;
        int32_t high;
        bool whole;
        int64_t delta;
    };
    // The frame spans 0..100 on the axis.
    const Case cases[] = {
        {"inside", 10, 20, false, 0},
        {"wholly before", -30, -10, false, -30 - 0},
        {"partly before, part enough", -30, 20, false, 0},
        {"partly before, whole asked", -30, 20, true, -30 - 0},
        {"wholly after", 150, 170, false, 170 - 100},
        {"partly after, whole asked", 90, 120, true, 120 - 100},
        {"before and as wide", -150, -10, false, -10 - 100},
        {"after and as wide", 110, 300, false, 110 - 0},
        {"far before, beyond 32 bits of distance", INT32_MIN, INT32_MIN + 10, false, int64_t(INT32_MIN) - 0},
    };
    const ExtentRect frame{0, 0, 100, 100};
    for (const Case& c : cases) {
        // Each row runs once per axis, with 40 to 60 on the other one. That span lies inside the
        // frame, so a scroll there would mean the axes were mixed up.
        const ScrollExtent::Delta x = ScrollExtent::RevealDelta({c.low, 40, c.high, 60}, frame, c.whole);
        const ScrollExtent::Delta y = ScrollExtent::RevealDelta({40, c.low, 60, c.high}, frame, c.whole);
        EXPECT_EQ(x.x, c.delta) << c.what;
        EXPECT_EQ(x.y, 0) << c.what;
        EXPECT_EQ(y.x, 0) << c.what;
        EXPECT_EQ(y.y, c.delta) << c.what;
    }
}

// A rectangle that lies inside the frame, or covers it past both edges, does not scroll. One that
// sticks out is centred if it is narrower than the frame: for -41 to -20 the sum -61 halves to
// -30, and -30 - 50 = -80. One at least as wide is aligned by an edge instead: -150 to 10 gives 10
// - 100 = -90, and 20 to 200 gives 20. Unlike a reveal, a partly visible rectangle still moves.
TEST(ScrollExtent, CentringBringsTheMiddlesTogetherTruncatingTowardZero)
{
    struct Case {
        const char* what;
        int32_t low;
        int32_t high;
        int64_t delta;
    };
    // The frame spans 0..100 on the axis; its middle is 50.
    const Case cases[] = {
        {"inside", 10, 20, 0},
        {"wholly before", -40, -20, -60 / 2 - 50},
        {"odd sum before truncates toward zero", -41, -20, -30 - 50},
        {"partly before", -20, 30, 10 / 2 - 50},
        {"wholly after", 150, 170, 320 / 2 - 50},
        {"partly after", 80, 130, 210 / 2 - 50},
        {"before and as wide", -150, 10, 10 - 100},
        {"after and as wide", 20, 200, 20 - 0},
        {"over both edges", -10, 110, 0},
    };
    const ExtentRect frame{0, 0, 100, 100};
    for (const Case& c : cases) {
        const ScrollExtent::Delta x = ScrollExtent::CentreDelta({c.low, 40, c.high, 60}, frame);
        const ScrollExtent::Delta y = ScrollExtent::CentreDelta({40, c.low, 60, c.high}, frame);
        EXPECT_EQ(x.x, c.delta) << c.what;
        EXPECT_EQ(x.y, 0) << c.what;
        EXPECT_EQ(y.y, c.delta) << c.what;
    }
}

}  // namespace
