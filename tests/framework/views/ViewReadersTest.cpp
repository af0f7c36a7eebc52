// The property readers: sides mirrored for right-to-left interfaces, frames and measures from
// the cushions, the saved window state from the layout, and the easing of animated sizes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "framework/views/CViewBuilder.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "framework/views/CWindowState.h"
#include "framework/views/ViewReaders.h"
#include "rtl/Dextrel.h"
#include "tests/framework/views/ViewTestWindow.h"

namespace {

using Tarvik::CViewParams;
using Tarvik::Rect;

constexpr int32_t kUnset = CViewParams::kUnset;

// A layout box as the solver leaves it in the parameters; unnamed fields stay unset.
struct Box {
    int32_t left = kUnset, top = kUnset, width = kUnset, height = kUnset;
    int32_t cushion = kUnset, cushionX = kUnset, cushionY = kUnset;
    int32_t cushionLeft = kUnset, cushionRight = kUnset, cushionBottom = kUnset;

    void Into(CViewParams& params) const
    {
        params.left = left;
        params.top = top;
        params.width = width;
        params.height = height;
        params.cushion = cushion;
        params.cushionX = cushionX;
        params.cushionY = cushionY;
        params.cushionLeft = cushionLeft;
        params.cushionRight = cushionRight;
        params.cushionBottom = cushionBottom;
    }
};

class ViewReadersTest : public ::testing::Test {
protected:
    void TearDown() override { RTL_Init(0); }
};

// Left and right attachments trade places in a right-to-left interface unless the view is
// kept left to right; the set and clear bits apply before mirroring.
TEST_F(ViewReadersTest, BindingsAreMirroredRightToLeft)
{
    using namespace Tarvik;
    const struct {
        bool rtl;
        bool alwaysL2R;
        uint32_t fallback, set, clear;
        uint32_t expected;
    } cases[] = {
        {false, false, kBind_Right, 0, 0, kBind_Right},
        {true, false, kBind_Right, 0, 0, kBind_Left},
        {true, false, kBind_Left, 0, 0, kBind_Right},
        {true, true, kBind_Right, 0, 0, kBind_Right},
        {true, true, kBind_Left, 0, 0, kBind_Left},
        // Both sides attached keeps only the left one.
        {true, false, kBind_Left | kBind_Right | kBind_Top, 0, 0, kBind_Left | kBind_Top},
        // Other bits travel along untouched.
        {true, false, kBind_Right | kBind_XCenter | kBind_XSizeable | kBind_PinTop, 0, 0,
         kBind_Left | kBind_XCenter | kBind_XSizeable | kBind_PinTop},
        {true, false, kBind_XCenter | kBind_YCenter, 0, 0, kBind_XCenter | kBind_YCenter},
        // The set bit is mirrored too; a cleared right bit leaves nothing to mirror.
        {true, false, kBind_Fixed, kBind_Right, 0, kBind_Left},
        {true, false, kBind_Top | kBind_Right, 0, kBind_Right, kBind_Top},
        {false, false, kBind_Top | kBind_Right, kBind_XSizeable, kBind_Top, kBind_Right | kBind_XSizeable},
    };
    for (const auto& c : cases) {
        RTL_Init(c.rtl ? 1 : 0);
        CViewParams params;
        params.alwaysL2R = c.alwaysL2R;
        EXPECT_EQ(ReadViewBinding(params, c.fallback, c.set, c.clear), c.expected)
            << c.rtl << c.alwaysL2R << " " << c.fallback;
    }
}

// The frame handed to a new view: the layout box less its cushions, at the box's place
// plus the near cushions, moved into the parent's interior.
TEST_F(ViewReadersTest, FramesAreTheBoxLessItsCushions)
{
    const struct {
        Box box;
        Rect expected;
        int32_t width, height;  // ReadViewWidth / ReadViewHeight
    } cases[] = {
        {{.left = 10, .top = 20, .width = 100, .height = 40, .cushion = 5}, {15, 25, 105, 55}, 90, 30},
        {{.left = 10, .top = 20, .width = 100, .height = 40}, {10, 20, 110, 60}, 100, 40},
        // The side wins over its axis, the axis over the plain cushion.
        {{.left = 0, .top = 0, .width = 100, .height = 40, .cushion = 9, .cushionX = 3, .cushionLeft = 1},
         {1, 9, 97, 31},
         96,
         22},
        {{.left = 0, .top = 0, .width = 100, .height = 40, .cushion = 9, .cushionY = 2, .cushionRight = 6},
         {9, 2, 94, 38},
         85,
         36},
        // An unset place starts at 0 without the near cushion; an unset size is empty.
        {{.width = 100, .height = 40, .cushion = 5}, {0, 0, 90, 30}, 90, 30},
        {{.left = 10, .top = 20, .cushion = 5}, {15, 25, 15, 25}, 0, 0},
    };
    for (const auto& c : cases) {
        CViewParams params;
        c.box.Into(params);
        const Rect frame = Tarvik::ReadViewFrame(params, nullptr);
        EXPECT_EQ(frame.left, c.expected.left) << c.box.left << "," << c.box.width;
        EXPECT_EQ(frame.top, c.expected.top) << c.box.left << "," << c.box.width;
        EXPECT_EQ(frame.right, c.expected.right) << c.box.left << "," << c.box.width;
        EXPECT_EQ(frame.bottom, c.expected.bottom) << c.box.left << "," << c.box.width;
        EXPECT_EQ(Tarvik::ReadViewWidth(params, nullptr), c.width);
        EXPECT_EQ(Tarvik::ReadViewHeight(params, nullptr), c.height);
    }
}

TEST_F(ViewReadersTest, FrameIsPlacedInTheParentsInterior)
{
    kvtest::ChildPane parent({0, 0, 200, 100}, 0, Tarvik::kBind_Scrollable, 1);
    parent.SetInterior({30, 40, 230, 140}, false);
    CViewParams params;
    params.left = 10;
    params.top = 5;
    params.width = 100;
    params.height = 50;
    params.cushion = 5;
    const Rect frame = Tarvik::ReadViewFrame(params, &parent);
    EXPECT_EQ(frame.left, 15 + 30);
    EXPECT_EQ(frame.top, 10 + 40);
    EXPECT_EQ(frame.right, 105 + 30);
    EXPECT_EQ(frame.bottom, 50 + 40);
}

// Hostile sizes never overflow: the frame is clamped to 32 bits.
TEST_F(ViewReadersTest, HugeBoxesAreClamped)
{
    CViewParams params;
    params.left = INT32_MAX;
    params.width = INT32_MAX;
    params.cushion = -5;
    const Rect frame = Tarvik::ReadViewFrame(params, nullptr);
    EXPECT_EQ(frame.left, INT32_MAX - 5);
    EXPECT_EQ(frame.right, INT32_MAX);
    EXPECT_EQ(Tarvik::ReadViewWidth(params, nullptr), INT32_MAX);
}

class MeasureProbeBuilder : public Tarvik::CPaneBuilderBase {
public:
    MeasureProbeBuilder() : CPaneBuilderBase("ViewReadersMeasureProbe") {}
    Tarvik::CView* Create(Tarvik::CView* /*parent*/, CViewParams& /*params*/) override { return nullptr; }
    void PrepareParams(CViewParams& params) override { widthSeenByPrepare = params.width; }
    int32_t widthSeenByPrepare = 0;
};

// The solver sees a pane's box: its size plus the cushions on both sides; the builder's own
// defaults come after.
TEST_F(ViewReadersTest, PanesMeasureWithTheirCushions)
{
    const struct {
        Box box;
        int32_t expectedWidth, expectedHeight;
    } cases[] = {
        {{.width = 50, .height = 20, .cushion = 4}, 58, 28},
        {{.width = 50, .height = 20}, 50, 20},
        {{.width = 50, .height = 20, .cushion = 4, .cushionX = 1}, 52, 28},
        {{.width = 50, .height = 20, .cushion = 4, .cushionX = 1, .cushionY = 2, .cushionLeft = 10, .cushionBottom = 7},
         50 + 10 + 1,
         20 + 2 + 7},
        {{.height = 20, .cushion = 4}, kUnset, 28},
        {{.width = 50, .cushion = 4}, 58, kUnset},
    };
    MeasureProbeBuilder builder;
    for (const auto& c : cases) {
        CViewParams params;
        c.box.Into(params);
        builder.Measure(nullptr, params);
        EXPECT_EQ(params.width, c.expectedWidth) << c.box.width << "," << c.box.cushion;
        EXPECT_EQ(params.height, c.expectedHeight) << c.box.height << "," << c.box.cushion;
        EXPECT_EQ(builder.widthSeenByPrepare, c.expectedWidth);
    }
}

// from + round((to - from) * sin(t * pi/2)), half pi taken as a float, kept between the ends.
TEST_F(ViewReadersTest, EaseSineFollowsTheQuarterSine)
{
    const auto formula = [](int32_t from, int32_t to, double t) {
        const double halfPi = static_cast<float>(M_PI / 2);
        double v = from + std::round((double(to) - from) * std::sin(t * halfPi));
        return static_cast<int32_t>(std::max<double>(std::min<double>(v, to), from));
    };
    const struct {
        int32_t from, to;
        double t;
        int32_t expected;
    } cases[] = {
        {0, 100, 1.0, 100}, {0, 100, 0.5, 71}, {0, 100, 0.0, 0},  {20, 40, 0.25, 20 + 8},
        {0, 100, 2.0, 0},   {0, 100, 3.0, 0},  {0, 100, 1.5, 71}, {-10, 10, 0.5, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tarvik::EaseSine(c.from, c.to, c.t), c.expected) << c.from << ".." << c.to << " at " << c.t;
        EXPECT_EQ(Tarvik::EaseSine(c.from, c.to, c.t), formula(c.from, c.to, c.t));
    }
    // A step that is no number lands on an end, never on an undefined value.
    EXPECT_EQ(Tarvik::EaseSine(0, 100, std::nan("")), 100);
}

TEST_F(ViewReadersTest, SwapFramesExchangesPlacesInTheParent)
{
    kvtest::ChildPane a({0, 0, 10, 20}, 0, 0, 1);
    kvtest::ChildPane b({0, 0, 30, 5}, 0, 0, 2);
    a.MoveFrameTo({3, 4, 13, 24});
    b.MoveFrameTo({50, 60, 80, 65});
    Tarvik::SwapFrames(a, b);
    Rect ra, rb;
    a.GetFrameInParent(ra);
    b.GetFrameInParent(rb);
    EXPECT_EQ(ra.left, 50);
    EXPECT_EQ(ra.top, 60);
    EXPECT_EQ(ra.right, 80);
    EXPECT_EQ(ra.bottom, 65);
    EXPECT_EQ(rb.left, 3);
    EXPECT_EQ(rb.top, 4);
    EXPECT_EQ(rb.right, 13);
    EXPECT_EQ(rb.bottom, 24);
}

// Without any "window_..." key the layout's own size becomes the saved size, and every
// other field takes its documented default.
TEST_F(ViewReadersTest, SavedStateTakesTheLayoutSizeWhenNoKeysAreSet)
{
    const struct {
        int32_t width, height;
        int32_t sizeX, sizeY;
    } cases[] = {{300, 200, 300, 200}, {kUnset, kUnset, 0, 0}, {kUnset, 120, 0, 120}};
    for (const auto& c : cases) {
        CViewParams params;
        params.width = c.width;
        params.height = c.height;
        const Tarvik::CWindowState state(params);
        EXPECT_EQ(state.sizeX, c.sizeX);
        EXPECT_EQ(state.sizeY, c.sizeY);
        EXPECT_EQ(state.state, 0u);
        EXPECT_EQ(state.monitor, 0u);
        EXPECT_EQ(state.positionX, 0);
        EXPECT_EQ(state.positionY, 0);
        EXPECT_EQ(state.slopX, 2);
        EXPECT_EQ(state.slopY, 2);
        EXPECT_EQ(state.lastRect.right, 0);
        EXPECT_EQ(state.userRect.bottom, 0);
    }
}

// A window made from parameters that name nothing is a plain document window.
TEST_F(ViewReadersTest, WindowFromEmptyParametersTakesTheDefaults)
{
    CViewParams params;
    Tarvik::CWindow window(nullptr, params);
    EXPECT_EQ(window.GetStyle(), Tarvik::kWin_Document);
    EXPECT_EQ(window.GetFeatures(), 0u);
    EXPECT_EQ(window.GetID(), 0u);
    EXPECT_FALSE(window.StartsWithOwner());
    EXPECT_FALSE(window.DeletesWhenStopped());
    Tarvik::CWindow ofKind(nullptr, Tarvik::kWin_Dialog, params);
    EXPECT_EQ(ofKind.GetStyle(), Tarvik::kWin_Dialog);
}

}  // namespace
