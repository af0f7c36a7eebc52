// A frame's placement on its own: where it sits in the parent and how its binding makes
// it follow a change of the parent's interior, and the pin rule. No window and no view.
#include <gtest/gtest.h>

#include <cstdint>

#include "framework/views/CView.h"
#include "framework/views/FramePlacement.h"

namespace {

using Tarvik::FramePlacement;
using PlacementRect = FramePlacement::Rect;

// A frame of 100 x 50 at (10, 20), in a parent whose interior grows by 8 at the left,
// 6 at the top, 30 at the right and 40 at the bottom (left and top move out: -8, -6).
constexpr int32_t kPlacedW = 100;
constexpr int32_t kPlacedH = 50;
constexpr PlacementRect kParentGrowth{-8, -6, 30, 40};
constexpr PlacementRect kParentInterior{0, 0, 300, 200};

TEST(FramePlacement, TheFrameSitsAtItsPositionInTheParent)
{
    FramePlacement p({10, 20}, Tarvik::kBind_Fixed);
    const PlacementRect r = p.InParent(kPlacedW, kPlacedH);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 110);
    EXPECT_EQ(r.bottom, 70);
    p.MoveBy({-15, 5, 99, 99});
    EXPECT_EQ(p.GetPosition().x, -5);
    EXPECT_EQ(p.GetPosition().y, 25);
    p.MoveBy({INT32_MAX, 0, 0, 0});
    EXPECT_EQ(p.GetPosition().x, static_cast<int32_t>(int64_t(-5) + INT32_MAX));
}

// How the frame's left and right edges move (the top and bottom follow the same rules
// with the Y bits; the X cases leave them where they are).
TEST(FramePlacement, TheBindingSaysWhichEdgesFollowTheParent)
{
    struct Case {
        const char* what;
        uint32_t binding;
        int32_t dLeft;
        int32_t dRight;
    };
    const int32_t dl = kParentGrowth.left;
    const int32_t dr = kParentGrowth.right;
    // Centring: the interior's middle is 150 and the frame is 100 wide.
    const Case cases[] = {
        {"fixed", Tarvik::kBind_Fixed, 0, 0},
        {"left", Tarvik::kBind_Left, dl, dl},
        {"right", Tarvik::kBind_Right, dr, dr},
        {"sizeable", Tarvik::kBind_XSizeable, dl, dr},
        {"sizeable from the left", Tarvik::kBind_XSizeable | Tarvik::kBind_Left, dl, 0},
        {"sizeable from the right", Tarvik::kBind_XSizeable | Tarvik::kBind_Right, 0, dr},
        {"centred", Tarvik::kBind_XCenter, (150 - 100 / 2) - 10, (150 + 100 / 2) - 110},
        {"centred, left of the middle", Tarvik::kBind_XCenter | Tarvik::kBind_Left, (150 - 100) - 10, 150 - 110},
        {"centred, right of the middle", Tarvik::kBind_XCenter | Tarvik::kBind_Right, 150 - 10, (150 + 100) - 110},
    };
    for (const Case& c : cases) {
        FramePlacement p({10, 20}, c.binding);
        EXPECT_EQ(p.NeedsParentInterior(), (c.binding & Tarvik::kBind_XCenter) != 0) << c.what;
        const PlacementRect d = p.FollowParent(kParentGrowth, kParentInterior, kPlacedW, kPlacedH);
        EXPECT_EQ(d.left, c.dLeft) << c.what;
        EXPECT_EQ(d.right, c.dRight) << c.what;
        EXPECT_EQ(d.top, 0) << c.what;
        EXPECT_EQ(d.bottom, 0) << c.what;
        EXPECT_EQ(p.GetPosition().x, 10 + c.dLeft) << c.what;
        EXPECT_EQ(p.GetPosition().y, 20) << c.what;
    }
}

TEST(FramePlacement, TheVerticalBindingFollowsTheTopAndBottom)
{
    FramePlacement p({10, 20}, Tarvik::kBind_YSizeable | Tarvik::kBind_Bottom);
    const PlacementRect d = p.FollowParent(kParentGrowth, kParentInterior, kPlacedW, kPlacedH);
    EXPECT_EQ(d.top, 0);
    EXPECT_EQ(d.bottom, kParentGrowth.bottom);
    EXPECT_EQ(d.left, 0);
    FramePlacement q({10, 20}, Tarvik::kBind_Top);
    const PlacementRect e = q.FollowParent(kParentGrowth, kParentInterior, kPlacedW, kPlacedH);
    EXPECT_EQ(e.top, kParentGrowth.top);
    EXPECT_EQ(e.bottom, kParentGrowth.top);
    EXPECT_EQ(q.GetPosition().y, 20 + kParentGrowth.top);
}

// The pin rule: both pins move each edge by its own delta; a right pin keeps the right
// edge and moves the left by the difference; otherwise the left stays and the width
// changes by the difference.
TEST(FramePlacement, PinsSayWhichEdgesOfTheFrameMove)
{
    struct Case {
        const char* what;
        uint32_t binding;
        PlacementRect frame;
    };
    const PlacementRect delta{5, 6, 7, 9};
    const Case cases[] = {
        {"no pins", Tarvik::kBind_Fixed, {0, 0, 100 + (7 - 5), 50 + (9 - 6)}},
        {"left and top", Tarvik::kBind_PinTopLeft, {0, 0, 100 + (7 - 5), 50 + (9 - 6)}},
        {"right and bottom", Tarvik::kBind_PinRight | Tarvik::kBind_PinBottom, {5 - 7, 6 - 9, 100, 50}},
        {"all four", Tarvik::kBind_NoPin, {5, 6, 107, 59}},
    };
    for (const Case& c : cases) {
        const FramePlacement p({0, 0}, c.binding);
        PlacementRect frame{0, 0, 100, 50};
        p.PinFrame(delta, frame);
        EXPECT_EQ(frame.left, c.frame.left) << c.what;
        EXPECT_EQ(frame.top, c.frame.top) << c.what;
        EXPECT_EQ(frame.right, c.frame.right) << c.what;
        EXPECT_EQ(frame.bottom, c.frame.bottom) << c.what;
    }
}

}  // namespace
