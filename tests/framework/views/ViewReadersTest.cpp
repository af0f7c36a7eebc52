// The property readers: sides mirrored for right-to-left interfaces, frames and measures from
// the cushions, the saved window state from the layout, and the easing of animated sizes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/CFont.h"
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

// Marks a parameter nobody has set. The tables below use it both for inputs left out and for
// results that must stay unset, so it has to be the parameters' own marker and not a zero, which
// is a real size or place.
constexpr int32_t kUnset = CViewParams::kUnset;

// A layout box as the solver leaves it in the parameters; unnamed fields stay unset.
struct Box {
    // Every member starts unset, so a case names only what it is about, as in {.width = 50,
    // .cushion = 4}. Designated initializers must follow the declaration order, so moving a member
    // here can stop the tables from compiling.
    int32_t left = kUnset, top = kUnset, width = kUnset, height = kUnset;
    // Cushions run from general to particular: one for all sides, one per axis, one per side.
    // There is no member for the top side, so in these cases the top cushion comes from cushionY
    // or, failing that, from cushion.
    int32_t cushion = kUnset, cushionX = kUnset, cushionY = kUnset;
    int32_t cushionLeft = kUnset, cushionRight = kUnset, cushionBottom = kUnset;

    // Writes all ten fields, the unset ones included, so nothing the parameters held in them
    // before survives. A member added to Box needs its line here as well, or cases that set it
    // would have no effect.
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
    // RTL_Init sets a direction that belongs to no object and so outlives the test that chose it.
    // Going back to 0 here, which also happens after a failed assertion, lets the next test start
    // left to right.
    void TearDown() override { RTL_Init(0); }
};

// Left and right attachments trade places in a right-to-left interface unless the view is
// kept left to right; the set and clear bits apply before mirroring.
TEST_F(ViewReadersTest, BindingsAreMirroredRightToLeft)
{
    using namespace Tarvik;
    // The parameters in these cases carry no binding of their own, so the word starts from
    // fallback. In the last row Top and Right gain XSizeable and lose Top, which leaves Right and
    // XSizeable, and without a right-to-left interface nothing trades places.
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
        // Set on each turn, for false as well as true, because the direction chosen by the row
        // before would otherwise still be in force. It must come before the read, which looks at
        // it.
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
    // In the first row the left edge is 10 + 5 = 15 and the width 100 - 5 - 5 = 90, so the right
    // edge is 105; down the other axis 20 + 5 = 25 and 40 - 10 = 30 give 55. In the third row the
    // left side takes its own 1 and the right side the axis value 3, so the width is 96, while top
    // and bottom fall back to 9 and leave 22.
    const struct {
        Box box;
        Rect expected;
        // Equal to the extent of the expected rectangle in each row, since the size readers and
        // the frame reader must take off the same cushions. The last row shows the floor: an unset
        // size less two cushions of 5 gives 0, not -10.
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
        // With no parent there is no interior to move into, so the result stays in the coordinates
        // of the box itself.
        const Rect frame = Tarvik::ReadViewFrame(params, nullptr);
        EXPECT_EQ(frame.left, c.expected.left) << c.box.left << "," << c.box.width;
        EXPECT_EQ(frame.top, c.expected.top) << c.box.left << "," << c.box.width;
        EXPECT_EQ(frame.right, c.expected.right) << c.box.left << "," << c.box.width;
        EXPECT_EQ(frame.bottom, c.expected.bottom) << c.box.left << "," << c.box.width;
        // Read from the same untouched parameters as the frame, so the two ways to a size are
        // compared on equal input.
        EXPECT_EQ(Tarvik::ReadViewWidth(params, nullptr), c.width);
        EXPECT_EQ(Tarvik::ReadViewHeight(params, nullptr), c.height);
    }
}

// The box alone gives {15, 10, 105, 50}: place plus cushion, then 100 - 10 = 90 across and 50 - 10
// = 40 down. The interior starts at 30, 40, so the frame becomes {45, 50, 135, 90}; the
// expectations keep the two parts apart to show which one went wrong.
TEST_F(ViewReadersTest, FrameIsPlacedInTheParentsInterior)
{
    kvtest::ChildPane parent({0, 0, 200, 100}, 0, Tarvik::kBind_Scrollable, 1);
    // Places the interior away from the origin at the same 200 by 100 size as the pane, so only
    // its offset can change the expected frame.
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
    // A negative cushion widens the box instead of shrinking it. The left edge becomes INT32_MAX -
    // 5, which still fits, but the width would be INT32_MAX + 10 and the right edge larger still,
    // so both must stop at INT32_MAX.
    params.cushion = -5;
    const Rect frame = Tarvik::ReadViewFrame(params, nullptr);
    EXPECT_EQ(frame.left, INT32_MAX - 5);
    EXPECT_EQ(frame.right, INT32_MAX);
    EXPECT_EQ(Tarvik::ReadViewWidth(params, nullptr), INT32_MAX);
}

// A pane builder that exists only to be measured. Create answers null because Measure is called
// directly and no view is wanted; what matters is the moment at which PrepareParams gets the
// parameters.
class MeasureProbeBuilder : public Tarvik::CPaneBuilderBase {
public:
    MeasureProbeBuilder() : CPaneBuilderBase("ViewReadersMeasureProbe") {}
    Tarvik::CView* Create(Tarvik::CView* /*parent*/, CViewParams& /*params*/) override { return nullptr; }
    // Notes the width as it stands when the builder's turn comes. For a width of 50 with cushions
    // of 4 it must already be 58, which proves that the cushions are added before a builder
    // applies its own defaults.
    void PrepareParams(CViewParams& params) override { widthSeenByPrepare = params.width; }
    int32_t widthSeenByPrepare = 0;
};

// The solver sees a pane's box: its size plus the cushions on both sides; the builder's own
// defaults come after.
TEST_F(ViewReadersTest, PanesMeasureWithTheirCushions)
{
    // The fourth row mixes all levels: the left side has its own 10 and the right takes the axis
    // value 1, giving 61; the top takes the axis value 2 and the bottom its own 7, giving 29. In
    // the last two rows an unset size must stay unset, for adding cushions to the marker would
    // turn it into a false size.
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
    // One builder serves all rows and keeps the last width it saw. Neighbouring rows expect
    // different widths, and the first differs from the initial 0, so a call that skipped
    // PrepareParams would leave a stale number and fail.
    MeasureProbeBuilder builder;
    for (const auto& c : cases) {
        CViewParams params;
        c.box.Into(params);
        // Measure answers through the parameters, replacing width and height in place, so each row
        // needs a fresh set; a second call on the same one would start from sizes that already
        // hold the cushions.
        builder.Measure(nullptr, params);
        EXPECT_EQ(params.width, c.expectedWidth) << c.box.width << "," << c.box.cushion;
        EXPECT_EQ(params.height, c.expectedHeight) << c.box.height << "," << c.box.cushion;
        EXPECT_EQ(builder.widthSeenByPrepare, c.expectedWidth);
    }
}

// from + round((to - from) * sin(t * pi/2)), half pi taken as a float, kept between the ends.
TEST_F(ViewReadersTest, EaseSineFollowsTheQuarterSine)
{
    // A second computation of the curve to hold against the reader. The bounds are applied as a
    // minimum with to and then a maximum with from, which keeps the value between the ends only
    // while from is not above to, as in all the cases here.
    const auto formula = [](int32_t from, int32_t to, double t) {
        // The float is slightly larger than the true half pi, so at t = 2 the sine comes out a
        // hair below zero and rounds to no movement. The reference uses the same narrowed value so
        // that both sides round alike.
        const double halfPi = static_cast<float>(M_PI / 2);
        double v = from + std::round((double(to) - from) * std::sin(t * halfPi));
        return static_cast<int32_t>(std::max<double>(std::min<double>(v, to), from));
    };
    // From 0 to 100 at 0.5 the sine is 0.7071, so 70.71 rounds to 71. From 20 to 40 at 0.25 it is
    // 0.3827, and 7.65 rounds to 8. Past t = 1 the curve turns back: 1.5 gives 71 again, and at 3
    // the sine is -1, whose -100 is raised to the starting value 0.
    const struct {
        int32_t from, to;
        double t;
        int32_t expected;
    } cases[] = {
        {0, 100, 1.0, 100}, {0, 100, 0.5, 71}, {0, 100, 0.0, 0},  {20, 40, 0.25, 20 + 8},
        {0, 100, 2.0, 0},   {0, 100, 3.0, 0},  {0, 100, 1.5, 71}, {-10, 10, 0.5, 4},
    };
    for (const auto& c : cases) {
        // The written-out numbers guard against a mistake shared by the reader and the formula,
        // and the formula below shows that the numbers come from the curve described above.
        EXPECT_EQ(Tarvik::EaseSine(c.from, c.to, c.t), c.expected) << c.from << ".." << c.to << " at " << c.t;
        EXPECT_EQ(Tarvik::EaseSine(c.from, c.to, c.t), formula(c.from, c.to, c.t));
    }
    // A step that is no number lands on an end, never on an undefined value.
    EXPECT_EQ(Tarvik::EaseSine(0, 100, std::nan("")), 100);
}

// Place and size travel together: the 10 by 20 pane ends up 30 by 5 and the other way round. All
// eight coordinates differ, so an edge that stayed behind or was exchanged with the wrong one
// shows up.
TEST_F(ViewReadersTest, SwapFramesExchangesPlacesInTheParent)
{
    kvtest::ChildPane a({0, 0, 10, 20}, 0, 0, 1);
    kvtest::ChildPane b({0, 0, 30, 5}, 0, 0, 2);
    // The target rectangles have the sizes the panes were made with, so this step only gives them
    // different places to exchange.
    a.MoveFrameTo({3, 4, 13, 24});
    b.MoveFrameTo({50, 60, 80, 65});
    Tarvik::SwapFrames(a, b);
    // Read back in the parent's coordinates, the same ones MoveFrameTo was given, so the numbers
    // compare directly.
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
    // Each axis is settled by itself, as the last row shows with only a height. A missing size
    // must arrive as 0: the unset marker is not a size and must not reach the saved state.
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
        // The slop is the one default checked here that is not zero, so a state that was merely
        // cleared would fail at this point.
        EXPECT_EQ(state.slopX, 2);
        EXPECT_EQ(state.slopY, 2);
        EXPECT_EQ(state.lastRect.right, 0);
        EXPECT_EQ(state.userRect.bottom, 0);
    }
}

// A window made from parameters that name nothing is a plain document window.
TEST_F(ViewReadersTest, WindowFromEmptyParametersTakesTheDefaults)
{
    // Left untouched on purpose and shared by both windows below, so whatever they report comes
    // from defaults or from the constructor's own arguments.
    CViewParams params;
    Tarvik::CWindow window(nullptr, params);
    EXPECT_EQ(window.GetStyle(), Tarvik::kWin_Document);
    EXPECT_EQ(window.GetFeatures(), 0u);
    EXPECT_EQ(window.GetID(), 0u);
    EXPECT_FALSE(window.StartsWithOwner());
    EXPECT_FALSE(window.DeletesWhenStopped());
    // The constructor that is given a style keeps it when the layout names none, instead of
    // falling back to the document style.
    Tarvik::CWindow ofKind(nullptr, Tarvik::kWin_Dialog, params);
    EXPECT_EQ(ofKind.GetStyle(), Tarvik::kWin_Dialog);
}

// ---- readers over a real layout text ----

// A window class whose builder hands the parameters of its view to the test while the view
// is measured, with the layout's values and the vocabulary in scope.
class ProbeWindowBuilder : public Tarvik::CWindowBuilder<Tarvik::CWindow> {
public:
    // The name is how a layout text asks for this class. Probe writes the same word at the start
    // of its text, so the two must be changed together.
    ProbeWindowBuilder() : CWindowBuilder<Tarvik::CWindow>("ViewReadersProbe") {}
    // Called while the layout is built, when the layout's values can be read from the parameters.
    // Outside a Probe call the function is empty, and calling an empty std::function throws, hence
    // the test.
    void PrepareParams(CViewParams& params) override
    {
        if (probe)
            probe(params);
    }
    // Set by Probe for the length of one build. What it holds refers to Probe's local variables,
    // so it must not stay in place after Probe returns.
    std::function<void(const CViewParams&)> probe;
};

// Has to exist before a text naming it is built. Nothing in these tests passes it along, so
// constructing it under its name is what lets the layout find it. It is a single shared object, so
// one Probe call must not run inside another.
ProbeWindowBuilder g_probeBuilder;

// Builds "ViewReadersProbe(arguments);" and runs the check on its parameters; answers the
// window the layout made, owned by the caller.
std::unique_ptr<Tarvik::CWindow> Probe(const std::string& arguments,
                                       const std::function<void(const CViewParams&)>& check)
{
    // Tells a check that ran from one that was skipped. A text that fails to parse or never
    // reaches the builder would otherwise pass quietly, with the expectations inside the check not
    // evaluated at all.
    bool checked = false;
    g_probeBuilder.probe = [&](const CViewParams& params) {
        checked = true;
        check(params);
    };
    // Only starts the build. The check gets the parameters of the view named in the text, not
    // necessarily this outer set.
    CViewParams params;
    // Probe("width: 10", check) builds the text "ViewReadersProbe(width: 10);". The arguments go
    // in unchanged, so a caller writes them in the layout's own syntax, quotes around strings
    // included.
    const std::string text = "ViewReadersProbe(" + arguments + ");";
    // The check has already run by the time this line is done. The cast gives null when the layout
    // made no window, so a caller that uses the result must test it first.
    std::unique_ptr<Tarvik::CWindow> window(dynamic_cast<Tarvik::CWindow*>(params.GenerateFromText(text.c_str())));
    // Drops the references to checked and check before they go out of scope; a later build of the
    // same class then finds no function and does nothing.
    g_probeBuilder.probe = nullptr;
    EXPECT_TRUE(checked) << text;
    return window;
}

using OptionReader = uint32_t (*)(const CViewParams&, const Tarvik::OptionDefaults&);

// The mask key or the default starts the word, flag keys set or clear their bits in the
// table's order, and the forced bits apply last.
TEST_F(ViewReadersTest, OptionWordsCombineMaskFlagsAndForcedBits)
{
    // In the first row the mask gives 0x10 and the disabled flag adds 0x2. The second row forces
    // 0x2 off, and as the forced bits come last they beat the flag, leaving 0x10. In the row with
    // all window features, 0x7f loses 0x2 and becomes 0x7d.
    const struct {
        const char* arguments;
        OptionReader reader;
        // Three words in order: the starting word used when the mask key is missing, the bits
        // forced on and the bits forced off. Thus {0x40, 0x1, 0} with no option key gives 0x41.
        Tarvik::OptionDefaults defaults;
        uint32_t expected;
    } cases[] = {
        {"view_options: kView_TabStop, view_disabled: true", Tarvik::ReadViewOptions, {}, 0x10 | 0x2},
        {"view_options: kView_TabStop, view_disabled: true", Tarvik::ReadViewOptions, {0, 0, 2}, 0x10},
        {"view_options: kView_TabStop + kView_Target, view_target: false", Tarvik::ReadViewOptions, {}, 0x10},
        {"width: 10", Tarvik::ReadViewOptions, {0x40, 0x1, 0}, 0x40 | 0x1},
        {"view_invisible: 1", Tarvik::ReadViewOptions, {0x40, 0, 0x1}, 0x40},
        {"view_supress_surrenders: 1", Tarvik::ReadViewOptions, {}, 0x20000},
        // Framed is the opposite of the word's no-frame bit.
        {"text_framed: false", Tarvik::ReadTextOptions, {}, 0x4},
        {"text_options: kEdit_NoFrame + kEdit_ReadOnly, text_framed: true", Tarvik::ReadTextOptions, {}, 0x8},
        {"text_framed: true", Tarvik::ReadTextOptions, {0x4 | 0x1, 0, 0}, 0x1},
        // Zoom and maximize share a bit: the later key wins.
        {"window_can_zoom: true, window_can_maximize: false", Tarvik::ReadWindowFeatures, {}, 0},
        {"window_can_maximize: true, window_can_zoom: false", Tarvik::ReadWindowFeatures, {}, 0x20},
        {"window_features: kWin_AllFeatures, window_can_move: false", Tarvik::ReadWindowFeatures, {}, 0x7f & ~0x2u},
        {"static_group_title: 1", Tarvik::ReadStaticOptions, {0x1, 0, 0}, 0x3},
        {"scroller_attributes: kScroller_AllControls, scroller_size_box: 0", Tarvik::ReadScrollerAttributes, {}, 0x3},
        {"number_format: kNumber_Decimal, show_plus: 1", Tarvik::ReadNumberFormat, {}, 0x9},
        {"radio_custom_items: 1", Tarvik::ReadRadioOptions, {}, 0x1},
        {"combo_options: kCombo_Editable, combo_custom_items: 1", Tarvik::ReadComboOptions, {}, 0x3},
        {"list_deselect_outside: 1", Tarvik::ReadListOptions, {}, 0x10},
        {"angle_slider_clockwise: 1", Tarvik::ReadAngleSliderOptions, {0x4, 0, 0}, 0x5},
        {"cell_options: kCellSheet_DeselectOutside, cell_flow_right: 1", Tarvik::ReadCellOptions, {}, 0x201},
    };
    for (const auto& c : cases) {
        // A value no row expects. Some rows expect 0, so starting from 0 would let a reader that
        // was not called pass.
        uint32_t got = 0xdeadbeef;
        // The reader has to run inside the check, while the layout's values are in scope; only its
        // result is carried out through the captured variable.
        auto window = Probe(c.arguments, [&](const CViewParams& params) { got = c.reader(params, c.defaults); });
        EXPECT_EQ(got, c.expected) << c.arguments;
    }
}

// A right-to-left interface mirrors the layout's bindings and scroller gaps unless the view is
// kept left to right.
TEST_F(ViewReadersTest, LayoutBindingsAndGapsAreMirroredRightToLeft)
{
    // The gaps written in the text are the same for each row, 3 on the left and 9 on the right.
    // They trade places by the direction and alwaysL2R alone, whichever side the view is attached
    // to. Top, bottom and the bottom attachment stay as they are.
    const struct {
        bool rtl;
        const char* arguments;
        uint32_t binding;
        int32_t gapLeft, gapRight;
    } cases[] = {
        {false, "view_binding: kBind_FixedRight", Tarvik::kBind_Right, 3, 9},
        {true, "view_binding: kBind_FixedRight", Tarvik::kBind_Left, 9, 3},
        {true, "view_binding: kBind_FixedLeft", Tarvik::kBind_Right, 9, 3},
        {true, "view_binding: kBind_FixedRight, alwaysL2R: true", Tarvik::kBind_Right, 3, 9},
        {true, "view_binding: kBind_FixedBottomRight", Tarvik::kBind_Left | Tarvik::kBind_Bottom, 9, 3},
    };
    for (const auto& c : cases) {
        // Must come before Probe, because both readers run while the layout is being built.
        RTL_Init(c.rtl ? 1 : 0);
        uint32_t binding = 0;
        Rect gap;
        const std::string arguments = std::string(c.arguments) + ", scroller_gap_left: 3, scroller_gap_right: 9, " +
                                      "scroller_gap_top: 4, scroller_gap_bottom: 5";
        auto window = Probe(arguments, [&](const CViewParams& params) {
            // With no fallback and no bits to set or clear, the answer can come only from the
            // view_binding key, after mirroring.
            binding = Tarvik::ReadViewBinding(params, 0, 0, 0);
            gap = Tarvik::ReadScrollerGap(params, {});
        });
        EXPECT_EQ(binding, c.binding) << c.arguments;
        EXPECT_EQ(gap.left, c.gapLeft) << c.arguments;
        EXPECT_EQ(gap.right, c.gapRight) << c.arguments;
        EXPECT_EQ(gap.top, 4);
        EXPECT_EQ(gap.bottom, 5);
    }
}

// Stands in for the view that receives the tips and writes down each call instead of showing
// anything, so a test can check both what was set and in which order.
class TipRecorder : public kvtest::ChildPane {
public:
    TipRecorder() : ChildPane({0, 0, 10, 10}, 0, 0, 9) {}
    // The text is kept as UTF-8 in a plain string, so the pairs can be compared with literals.
    void SetTip(const Tarvik::CString& text, int32_t kind) override { tips.emplace_back(kind, text.ToUTF8()); }
    std::vector<std::pair<int32_t, std::string>> tips;
};

// Every tip kind takes its "_win" text over the plain one; kinds without text get none.
TEST_F(ViewReadersTest, WindowsTipTextsWinOverPlainOnes)
{
    // A pane of its own, separate from the window the text builds: the parameters come from the
    // layout, the tips go to the recorder. It is declared before Probe runs because the check
    // refers to it.
    TipRecorder view;
    auto window = Probe("view_tip_win: 'from windows', view_tip: 'plain tip', view_help: 'plain help', "
                        "view_tip_disabled_win: 'off here', view_help_disabled_win: 'help off'",
                        [&](const CViewParams& params) { Tarvik::ReadViewTips(params, view); });
    // The vectors are compared whole, so order and number count as well as content: an extra call
    // with an empty text, or a tip sent under the wrong kind, fails. Kind 0 had both texts and
    // takes the Windows one, while kind 10 had only the plain one.
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {0, "from windows"}, {2, "off here"}, {10, "plain help"}, {12, "help off"}};
    EXPECT_EQ(view.tips, expected);
}

// Chains take the first key found, then the default.
TEST_F(ViewReadersTest, ChainsTakeTheFirstKeyFound)
{
    // The major increment shows a chain with arithmetic: its own key is taken as it is, then ten
    // times the minor increment, then ten times the increment, then 10. With minor 3 and increment
    // 2 the answer is 30, not 20. The order of the chain decides, not that of the text:
    // slider_value gives 4 although number_value is written first.
    const struct {
        const char* arguments;
        // Lambdas that capture nothing convert to this pointer type, so readers with different
        // results fit one table once their answer is turned into a double. The default passed
        // along, such as 9 or -1, differs from the row's key values, which shows when it was used.
        double (*read)(const CViewParams&);
        double expected;
    } cases[] = {
        {"width: 1", [](const CViewParams& p) { return Tarvik::ReadMajorIncrement(p); }, 10.0},
        {"increment: 2", [](const CViewParams& p) { return Tarvik::ReadMajorIncrement(p); }, 20.0},
        {"minor_increment: 3, increment: 2", [](const CViewParams& p) { return Tarvik::ReadMajorIncrement(p); }, 30.0},
        {"major_increment: 7, increment: 2", [](const CViewParams& p) { return Tarvik::ReadMajorIncrement(p); }, 7.0},
        {"frame_size: 1, frame_size_x: 2", [](const CViewParams& p) { return double(Tarvik::ReadFrameSizeLeft(p, 9)); },
         2.0},
        {"frame_size: 1, frame_size_x: 2", [](const CViewParams& p) { return double(Tarvik::ReadFrameSizeTop(p, 9)); },
         1.0},
        {"frame_size_bottom: 5, frame_size_y: 2",
         [](const CViewParams& p) { return double(Tarvik::ReadFrameSizeBottom(p, 9)); }, 5.0},
        {"width: 1", [](const CViewParams& p) { return double(Tarvik::ReadFrameSizeRight(p, 9)); }, 9.0},
        {"text_align: kAlign_Center", [](const CViewParams& p) { return double(Tarvik::ReadTextAlignX(p, 0)); }, 2.0},
        {"ok_button: true", [](const CViewParams& p) { return double(Tarvik::ReadDefaultButton(p, false)); }, 1.0},
        {"number_value: 12, slider_value: 4", [](const CViewParams& p) { return Tarvik::ReadControlValue(p, -1.0); },
         4.0},
        {"resolution: 72, resolution_y: 96", [](const CViewParams& p) { return Tarvik::ReadBaseResolutionY(p, 0.0); },
         96.0},
        {"resolution: 72, resolution_y: 96", [](const CViewParams& p) { return Tarvik::ReadLocalResolutionX(p, 0.0); },
         72.0},
        {"zoom: '2.125'", [](const CViewParams& p) { return Tarvik::ReadZoom(p, 0.0); }, 2.125},
        {"white_space: 3, white_space_y: 6",
         [](const CViewParams& p) { return double(Tarvik::ReadWhiteSpace(p, {}).bottom); }, 6.0},
        {"white_space: 3, white_space_y: 6",
         [](const CViewParams& p) { return double(Tarvik::ReadWhiteSpace(p, {}).left); }, 3.0},
        {"icon_offset: 3, icon_offset_x: 8",
         [](const CViewParams& p) { return double(Tarvik::ReadIconOffset(p, {}).x); }, 8.0},
        {"cell_size: 16, cell_size_y: 20",
         [](const CViewParams& p) { return double(Tarvik::ReadCellSizePoint(p, {}).y); }, 20.0},
    };
    for (const auto& c : cases) {
        // No row expects this number, so it marks a reader that did not run. The exact comparison
        // below is sound because the expected values, 2.125 included, have exact binary forms.
        double got = -99.0;
        auto window = Probe(c.arguments, [&](const CViewParams& params) { got = c.read(params); });
        EXPECT_EQ(got, c.expected) << c.arguments;
    }
}

TEST_F(ViewReadersTest, FontsComeByKindWithTheirDefaults)
{
    using Tarvik::CDrawTools;
    // Filled inside the check and compared after Probe has returned, so the fonts must outlive the
    // build.
    Tarvik::CFont* fonts[4] = {};
    auto window = Probe("text_font: kFont_UIBold, control_font: kFont_UISmall", [&](const CViewParams& params) {
        fonts[0] = Tarvik::ReadTextFont(params);
        fonts[1] = Tarvik::ReadMenuFont(params);
        fonts[2] = Tarvik::ReadLabelFont(params);
        fonts[3] = Tarvik::ReadBoldLabelFont(params);
    });
    // Fonts are compared by address, which relies on GetFontByKind answering the same object for
    // the same kind. The label font is kind 2 although text_font asked for kind 3, so it does not
    // follow that key.
    EXPECT_EQ(fonts[0], CDrawTools::GetFontByKind(3));
    EXPECT_EQ(fonts[1], CDrawTools::GetFontByKind(14));
    EXPECT_EQ(fonts[2], CDrawTools::GetFontByKind(2));
    EXPECT_EQ(fonts[3], CDrawTools::GetFontByKind(3));
    // A text names no font kind: the default stands.
    Tarvik::CFont* named = nullptr;
    auto other =
        Probe("text_font: 'bold face'", [&](const CViewParams& params) { named = Tarvik::ReadTextFont(params); });
    // Had the quoted text been taken as a number or left the result empty, the pointer would
    // differ from the default font's.
    EXPECT_EQ(named, CDrawTools::GetFontByKind(2));
}

// Every saved-state key reaches its field; the slop keeps 16 bits.
TEST_F(ViewReadersTest, SavedStateKeysAreReadFromTheLayout)
{
    // Made with its defaults and then filled through ReadFrom, where the earlier test went through
    // the constructor that takes parameters.
    Tarvik::CWindowState state;
    auto window = Probe("width: 200, height: 100, window_state: kWinState_Maximized, window_monitor: kMonitor_Wide, "
                        "window_size_x: 300, window_size_y: -50, window_position_x: -50, window_position_y: 7, "
                        "window_slop_x: 0, window_slop_y: 65537, window_last_left: 1, window_last_top: 2, "
                        "window_last_right: 3, window_last_bottom: 4, window_user_left: 5, window_user_top: 6, "
                        "window_user_right: 7, window_user_bottom: 8",
                        [&](const CViewParams& params) { state.ReadFrom(params); });
    // The window_size keys differ from the layout's 200 by 100, so the expected 300 and -50 prove
    // that the keys win over the layout's own size and that a negative number passes unchanged.
    EXPECT_EQ(state.state, 3u);
    EXPECT_EQ(state.monitor, 7u);
    EXPECT_EQ(state.sizeX, 300);
    EXPECT_EQ(state.sizeY, -50);
    EXPECT_EQ(state.positionX, -50);
    EXPECT_EQ(state.positionY, 7);
    // An explicit 0 must not be mistaken for a missing key, which would give the default 2.
    EXPECT_EQ(state.slopX, 0);
    // 65537 is 0x10001, so its low 16 bits leave 1.
    EXPECT_EQ(state.slopY, static_cast<int16_t>(65537 & 0xffff));
    const int32_t last[] = {state.lastRect.left, state.lastRect.top, state.lastRect.right, state.lastRect.bottom};
    const int32_t user[] = {state.userRect.left, state.userRect.top, state.userRect.right, state.userRect.bottom};
    // The eight edges were numbered 1 to 4 and 5 to 8 in the order left, top, right, bottom, so a
    // key that reached the wrong field shows as a wrong number.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(last[i], i + 1);
        EXPECT_EQ(user[i], i + 5);
    }
    // Without size keys the layout's own size is the saved size.
    auto sized = Probe("width: 200, height: 100", [&](const CViewParams& params) { state.ReadFrom(params); });
    // The state still held 300 and -50 from the first read, so these values also prove that
    // ReadFrom replaces what was there before.
    EXPECT_EQ(state.sizeX, 200);
    EXPECT_EQ(state.sizeY, 100);
}

// A window made from its layout takes its id, style, features and start flag from the keys.
TEST_F(ViewReadersTest, WindowsTakeTheirSettingsFromTheLayout)
{
    // The features arrive by two roads, a mask key and a single flag key, and must end up in one
    // word. The check is empty because the finished window is examined here, not its parameters.
    auto window = Probe("view_id: 61, window_auto_open: true, window_style: kWin_Palette, "
                        "window_features: kWin_CanTabStop + kWin_AutoDelete, window_can_close: 1",
                        [](const CViewParams&) {});
    // Stops the test here when no window was made, since the lines below dereference it.
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetStyle(), Tarvik::kWin_Palette);
    EXPECT_EQ(window->GetID(), 61u);
    EXPECT_TRUE(window->StartsWithOwner());
    // Follows from kWin_AutoDelete in the feature mask; no separate key asks for it.
    EXPECT_TRUE(window->DeletesWhenStopped());
    // The tab stop brings the weaker targeting features along.
    EXPECT_EQ(window->GetFeatures(), uint32_t{0x200 | 0x100 | 0x80 | 0x800 | 0x1});
}

// The names layout texts use stand for the same numbers as the framework's own constants, and
// no name is defined twice (a second definition would silently replace the first).
TEST_F(ViewReadersTest, VocabularyAgreesWithTheFrameworksConstants)
{
    uint32_t count = 0;
    const Tarvik::LayoutConstant* vocabulary = Tarvik::GetLayoutVocabulary(count);
    // emplace keeps an entry that is already there and reports false, so the loop below finds a
    // repeated name. Filling the map by index would overwrite the first value and hide the
    // repetition.
    std::map<std::string, int32_t> byName;
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_TRUE(byName.emplace(vocabulary[i].name, vocabulary[i].value).second) << vocabulary[i].name;
// Makes the text and the value from one spelling, so a pair cannot name one constant and hold
// another, and a constant that no longer exists fails to compile.
#define KV_CODE(name)                                                                                                  \
    {                                                                                                                  \
#name, static_cast < int64_t>(Tarvik::name)                                                                    \
    }
// The same pairing for constants that live inside CWindowState, while the text still holds the
// bare name, as a layout writes it.
#define KV_STATE(name)                                                                                                 \
    {                                                                                                                  \
#name, static_cast < int64_t>(Tarvik::CWindowState::name)                                                      \
    }
    // Held in 64 bits so that signed and unsigned constants both keep their value, and a number
    // whose sign differs in the vocabulary does not compare equal. Only the names listed here are
    // compared; the loop above checks the rest of the vocabulary just for repetition, so a new
    // constant needs its own entry.
    const std::pair<const char*, int64_t> codes[] = {
        KV_CODE(kView_NoOptions),
        KV_CODE(kView_Invisible),
        KV_CODE(kView_Disabled),
        KV_CODE(kView_Target),
        KV_CODE(kView_Bullseye),
        KV_CODE(kView_TabStop),
        KV_CODE(kView_TargetRing),
        KV_CODE(kView_ContextClick),
        KV_CODE(kView_InvalidOnActivate),
        KV_CODE(kView_DrawBuffer),
        KV_CODE(kView_DrawParts),
        KV_CODE(kView_ChunkyScroll),
        KV_CODE(kView_EntireScroll),
        KV_CODE(kView_BigCoordinates),
        KV_CODE(kView_IgnoreMouseEvents),
        KV_CODE(kView_MultiOnMouseUp),
        KV_CODE(kView_NoFocusOnClick),
        KV_CODE(kView_NoTabNavigate),
        KV_CODE(kView_SupressSurrenders),
        KV_CODE(kBind_Fixed),
        KV_CODE(kBind_XSizeable),
        KV_CODE(kBind_YSizeable),
        KV_CODE(kBind_Sizeable),
        KV_CODE(kBind_XCenter),
        KV_CODE(kBind_YCenter),
        KV_CODE(kBind_Left),
        KV_CODE(kBind_Top),
        KV_CODE(kBind_Right),
        KV_CODE(kBind_Bottom),
        KV_CODE(kBind_XScrollable),
        KV_CODE(kBind_YScrollable),
        KV_CODE(kBind_Scrollable),
        KV_CODE(kBind_PinLeft),
        KV_CODE(kBind_PinTop),
        KV_CODE(kBind_PinTopLeft),
        KV_CODE(kBind_PinRight),
        KV_CODE(kBind_PinBottom),
        KV_CODE(kBind_XNoPin),
        KV_CODE(kBind_YNoPin),
        KV_CODE(kBind_NoPin),
        KV_CODE(kBind_LimitLeft),
        KV_CODE(kBind_LimitTop),
        KV_CODE(kBind_LimitRight),
        KV_CODE(kBind_LimitBottom),
        KV_CODE(kBind_PortCoordinates),
        KV_CODE(kWin_Document),
        KV_CODE(kWin_Alert),
        KV_CODE(kWin_Dialog),
        KV_CODE(kWin_Palette),
        KV_CODE(kWin_Toolbar),
        KV_CODE(kWin_Popup),
        KV_CODE(kWin_MDIFrame),
        KV_CODE(kWin_MDIDocument),
        KV_CODE(kWin_DocumentSeamless),
        KV_CODE(kWin_NoFeatures),
        KV_CODE(kWin_CanClose),
        KV_CODE(kWin_CanMove),
        KV_CODE(kWin_CanSize),
        KV_CODE(kWin_HasSizeBox),
        KV_CODE(kWin_LiveResize),
        KV_CODE(kWin_CanZoom),
        KV_CODE(kWin_CanMaximize),
        KV_CODE(kWin_CanCollapse),
        KV_CODE(kWin_CanMinimize),
        KV_CODE(kWin_AllFeatures),
        KV_CODE(kWin_CanTarget),
        KV_CODE(kWin_CanBullseye),
        KV_CODE(kWin_CanTabStop),
        KV_CODE(kWin_AllTargeting),
        KV_CODE(kWin_OpenHidden),
        KV_CODE(kWin_AutoDelete),
        KV_CODE(kWin_DisableOwner),
        KV_CODE(kWin_DropFiles),
        KV_CODE(kWin_ResolutionIndependent),
        KV_CODE(kFont_System),
        KV_CODE(kFont_Application),
        KV_CODE(kFont_UI),
        KV_CODE(kFont_UIBold),
        KV_CODE(kFont_UIItalic),
        KV_CODE(kFont_UIBoldItalic),
        KV_CODE(kFont_UILarge),
        KV_CODE(kFont_UILargeBold),
        KV_CODE(kFont_UILargeItalic),
        KV_CODE(kFont_UILargeBoldItalic),
        KV_CODE(kFont_UIMedium),
        KV_CODE(kFont_UIMediumBold),
        KV_CODE(kFont_UIMediumItalic),
        KV_CODE(kFont_UIMediumBoldItalic),
        KV_CODE(kFont_UISmall),
        KV_CODE(kFont_UISmallBold),
        KV_CODE(kFont_UISmallItalic),
        KV_CODE(kFont_UISmallBoldItalic),
        KV_CODE(kFont_UIMicro),
        KV_CODE(kFont_UIMicroBold),
        KV_CODE(kFont_UIMicroItalic),
        KV_CODE(kFont_UIMicroBoldItalic),
        KV_STATE(kWinState_Default),
        KV_STATE(kWinState_Normal),
        KV_STATE(kWinState_Minimized),
        KV_STATE(kWinState_Maximized),
    };
#undef KV_CODE
#undef KV_STATE
    for (const auto& [name, value] : codes) {
        const auto found = byName.find(name);
        // Ends the test at the first name the vocabulary lacks, because the next line reads
        // through the iterator, and the end iterator must not be dereferenced. A wrong value only
        // records a failure, and the loop goes on to the other names.
        ASSERT_NE(found, byName.end()) << name;
        EXPECT_EQ(found->second, value) << name;
    }
}

}  // namespace
