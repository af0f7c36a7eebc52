// The click sequence on its own: which clicks continue it, how it counts, and what
// forgetting and a departing owner leave behind. No window and no view.
#include <gtest/gtest.h>

#include <cstdint>

#include "framework/views/ClickSequence.h"

namespace {

using Tarvik::ClickSequence;

// Owners are compared only; any two distinct addresses do.
const int g_clickOwnerA = 0;
const int g_clickOwnerB = 0;

constexpr uint32_t kClickPrimary = 11;
constexpr uint32_t kClickContext = 12;
constexpr double kClickInterval = 0.5;

ClickSequence StartedAt(int32_t x, int32_t y, double time)
{
    ClickSequence s;
    s.Start(&g_clickOwnerA, {kClickPrimary, x, y, time});
    return s;
}

TEST(ClickSequence, ANewSequenceHasNoOwnerAndContinuesNothing)
{
    const ClickSequence s;
    EXPECT_EQ(s.GetOwner(), nullptr);
    EXPECT_EQ(s.GetCount(), 0);
    EXPECT_FALSE(s.Continues(nullptr, {}, kClickInterval));
    EXPECT_FALSE(s.Continues(&g_clickOwnerA, {}, kClickInterval));
}

TEST(ClickSequence, StartCountsOneClickAtItsPlace)
{
    const ClickSequence s = StartedAt(100, -40, 7.25);
    EXPECT_EQ(s.GetOwner(), &g_clickOwnerA);
    EXPECT_EQ(s.GetButton(), kClickPrimary);
    EXPECT_EQ(s.GetCount(), 1);
    EXPECT_EQ(s.GetX(), 100);
    EXPECT_EQ(s.GetY(), -40);
    EXPECT_EQ(s.GetTime(), 7.25);
}

// A later click continues the sequence only with the same owner and button, closer
// than the slop on each axis (|d| < 3) and no later than the interval after the last.
TEST(ClickSequence, ContinuesOnlyNearSoonAndWithTheSameOwnerAndButton)
{
    struct Case {
        const char* what;
        const void* owner;
        uint32_t button;
        int32_t dx;
        int32_t dy;
        double dt;
        bool continues;
    };
    const Case cases[] = {
        {"same place, at once", &g_clickOwnerA, kClickPrimary, 0, 0, 0.0, true},
        {"two to the right and up", &g_clickOwnerA, kClickPrimary, 2, -2, 0.1, true},
        {"three to the right", &g_clickOwnerA, kClickPrimary, 3, 0, 0.1, false},
        {"three down", &g_clickOwnerA, kClickPrimary, 0, 3, 0.1, false},
        {"three to the left", &g_clickOwnerA, kClickPrimary, -3, 0, 0.1, false},
        {"exactly the interval later", &g_clickOwnerA, kClickPrimary, 0, 0, 0.5, true},
        {"just after the interval", &g_clickOwnerA, kClickPrimary, 0, 0, 0.5001, false},
        {"earlier than the last", &g_clickOwnerA, kClickPrimary, 0, 0, -1.0, true},
        {"another owner", &g_clickOwnerB, kClickPrimary, 0, 0, 0.0, false},
        {"another button", &g_clickOwnerA, kClickContext, 0, 0, 0.0, false},
    };
    for (const Case& c : cases) {
        const ClickSequence s = StartedAt(50, 60, 10.0);
        const ClickSequence::Click next{c.button, 50 + c.dx, 60 + c.dy, 10.0 + c.dt};
        EXPECT_EQ(s.Continues(c.owner, next, kClickInterval), c.continues) << c.what;
    }
}

// The distance is taken in 64 bits: points at opposite ends of the coordinate range
// are far apart, not near by wrapping.
TEST(ClickSequence, FarCoordinatesDoNotWrapIntoNear)
{
    const ClickSequence s = StartedAt(INT32_MIN, INT32_MAX, 0.0);
    EXPECT_FALSE(s.Continues(&g_clickOwnerA, {kClickPrimary, INT32_MAX, INT32_MIN, 0.0}, kClickInterval));
    EXPECT_TRUE(s.Continues(&g_clickOwnerA, {kClickPrimary, INT32_MIN + 2, INT32_MAX - 2, 0.0}, kClickInterval));
}

// The last counted place moves with each click taken, so a slow drift of small steps
// stays one sequence while a jump of the same total does not.
TEST(ClickSequence, TakingThePlaceMovesWhereTheNextClickMustLand)
{
    ClickSequence s = StartedAt(0, 0, 0.0);
    for (int32_t step = 1; step <= 4; ++step) {
        const ClickSequence::Click click{kClickPrimary, 2 * step, 0, 0.4 * step};
        ASSERT_TRUE(s.Continues(&g_clickOwnerA, click, kClickInterval)) << step;
        s.TakePlace(click);
        s.AddClick();
    }
    EXPECT_EQ(s.GetCount(), 5);
    EXPECT_EQ(s.GetX(), 8);
    EXPECT_EQ(s.GetTime(), 1.6);
    EXPECT_FALSE(StartedAt(0, 0, 0.0).Continues(&g_clickOwnerA, {kClickPrimary, 8, 0, 0.4}, kClickInterval));
}

TEST(ClickSequence, ForgettingEndsTheSequenceButKeepsTheLastPlace)
{
    ClickSequence s = StartedAt(5, 6, 2.0);
    s.AddClick();
    s.Forget();
    EXPECT_EQ(s.GetOwner(), nullptr);
    EXPECT_EQ(s.GetButton(), 0u);
    EXPECT_EQ(s.GetCount(), 0);
    EXPECT_EQ(s.GetX(), 5);
    EXPECT_EQ(s.GetY(), 6);
    EXPECT_EQ(s.GetTime(), 2.0);
    EXPECT_FALSE(s.Continues(&g_clickOwnerA, {kClickPrimary, 5, 6, 2.0}, kClickInterval));
}

TEST(ClickSequence, RecordStartsAtOneClickWithoutMovingThePlace)
{
    ClickSequence s = StartedAt(5, 6, 2.0);
    s.AddClick();
    s.Record(&g_clickOwnerB, kClickContext, 9.0);
    EXPECT_EQ(s.GetOwner(), &g_clickOwnerB);
    EXPECT_EQ(s.GetButton(), kClickContext);
    EXPECT_EQ(s.GetCount(), 1);
    EXPECT_EQ(s.GetTime(), 9.0);
    EXPECT_EQ(s.GetX(), 5);
    EXPECT_EQ(s.GetY(), 6);
    EXPECT_TRUE(s.Continues(&g_clickOwnerB, {kClickContext, 6, 7, 9.5}, kClickInterval));
}

TEST(ClickSequence, RestartingKeepsOwnerButtonAndPlace)
{
    ClickSequence s = StartedAt(5, 6, 2.0);
    s.AddClick();
    s.AddClick();
    s.RestartCount();
    EXPECT_EQ(s.GetCount(), 1);
    EXPECT_TRUE(s.Continues(&g_clickOwnerA, {kClickPrimary, 5, 6, 2.1}, kClickInterval));
}

// Only the departing owner is let go of; no click of anyone continues its sequence after.
TEST(ClickSequence, ADepartingOwnerLeavesNothingToContinue)
{
    ClickSequence s = StartedAt(5, 6, 2.0);
    s.ForgetOwner(&g_clickOwnerB);
    EXPECT_EQ(s.GetOwner(), &g_clickOwnerA);
    s.ForgetOwner(&g_clickOwnerA);
    EXPECT_EQ(s.GetOwner(), nullptr);
    EXPECT_FALSE(s.Continues(&g_clickOwnerA, {kClickPrimary, 5, 6, 2.0}, kClickInterval));
    EXPECT_FALSE(s.Continues(nullptr, {kClickPrimary, 5, 6, 2.0}, kClickInterval));
}

}  // namespace
