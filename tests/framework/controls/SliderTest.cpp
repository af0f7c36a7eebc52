// Sliders: the value/position mapping worked out here from the linear formula with rounding
// half away from zero, right-to-left mirroring and the mapper hook; the styled slider's sizes,
// positions, groove, thumb and hit strip from its pixel measures; drags scripted as mouse
// samples on a test clock with the value messages they send; and the styled slider's pixels
// where its pictures land.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "framework/controls/CCustomSlider.h"
#include "framework/controls/CKovraSlider.h"
#include "framework/process/CProcess.h"
#include "framework/process/CTimer.h"
#include "framework/process/Registries.h"
#include "framework/graphics/CRegion.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CWindow.h"
#include "platform/ui/Ui.h"
#include "rtl/Dextrel.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/ScriptedInput.h"
#include "tests/framework/kit/TrackingFixture.h"

namespace slidertest {

namespace ui = platform::ui;
using kvtest::Edges;
using Tarvik::CCustomSlider;
using Tarvik::CKovraSlider;
using Tarvik::CRegion;
using Rect = platform::ui::Rect;

// The linear mapping with the rounding the slider promises (std::round: halves away from zero).
int32_t ExpectedPosition(double value, double minimum, double maximum, int32_t first, int32_t last)
{
    // Equal bounds would divide by zero below, so the first position stands in for whatever value
    // was asked.
    if (minimum == maximum)
        return first;
    // The factor (last - first) meets a double before the division, so nothing is cut to an
    // integer early: 5 in 0 .. 10 over 6 .. 106 gives 6 + round(100 * 5 / 10) = 56. There is no
    // clamp, so values outside the bounds give positions outside first .. last.
    return first + static_cast<int32_t>(std::round((last - first) * (value - minimum) / (maximum - minimum)));
}

// A slider whose positions run over a range the test chooses; its groove and thumb are plain
// rectangles and it paints nothing of its own.
class RangeSlider : public CCustomSlider {
public:
    // The view id is fixed at 9, and StepBySendsWordThreeOnlyWhenTheValueMoves looks for that id
    // in the recorded messages.
    RangeSlider(Tarvik::CView* parent, const Rect& frame, int32_t orientation, double value, double minimum,
                double maximum, int32_t first, int32_t last)
        : CCustomSlider(parent, frame, 0, 0, 9, kControlSize_Normal, orientation, value, minimum, maximum),
          first_(first), last_(last)
    {
    }
    // Release runs here, while virtual calls still reach the overrides below; once the base
    // destructor runs they would no longer dispatch to this class.
    ~RangeSlider() override { Release(); }
    // Answers from the two fields on each call, so a test can change the range of a living slider
    // by writing to them.
    void GetPositionRange(int32_t& first, int32_t& last) override
    {
        first = first_;
        last = last_;
    }
    void GetTrackRegion(CRegion& out) override
    {
        Rect interior;
        GetInterior(interior);
        out.SetToRect(interior);
    }
    // The region is 5 pixels along the slider's axis and fills the interior across it. The right
    // or bottom edge is exclusive: position 46 covers pixels 44 .. 48.
    void GetThumbRegion(CRegion& out, int32_t position) override
    {
        Rect interior;
        GetInterior(interior);
        out.SetToRect(IsHorizontal() ? Rect{position - 2, interior.top, position + 3, interior.bottom}
                                     : Rect{interior.left, position - 2, interior.right, position + 3});
    }
    void DrawThumb(const CRegion&, const CRegion&, int32_t) override {}
    void DrawTrack(const CRegion&, const CRegion&) override {}

    // Public on purpose of use: the mapping test sets both to the same number to collapse the
    // range to one position.
    int32_t first_;
    int32_t last_;
};

// Turns the right-to-left user interface on for one scope.
struct RightToLeft {
    // The setting outlives the object unless it is undone, so the destructor switches it back even
    // when an ASSERT leaves the test early. It sets 0 rather than the earlier state, so an inner
    // scope would also end an outer one.
    RightToLeft() { RTL_Init(1); }
    ~RightToLeft() { RTL_Init(0); }
};

class SliderMappingTest : public kvtest::ControlFixture {
protected:
    void SetUp() override { Build("CWindow(width: 240, height: 160) {}"); }

    // Each slider gets the same 120 x 20 frame at the window's origin, so the loops delete theirs
    // before adding the next one.
    RangeSlider* Add(int32_t orientation, double value, double minimum, double maximum, int32_t first, int32_t last)
    {
        auto* slider = new RangeSlider(&Window(), {0, 0, 120, 20}, orientation, value, minimum, maximum, first, last);
        Pump();
        return slider;
    }
};

TEST_F(SliderMappingTest, ValuesMapLinearlyWithHalvesRoundedAwayFromZero)
{
    // Worked through: 100 * 0.5 = 50 gives 56; 1 * 0.25 rounds to 0 and gives 6; 1 * 0.5 rounds to
    // 1 and gives 7; -0.5 rounds to -1 and gives 5; 9 * 5 / 40 = 1.125 gives 1.
    const struct {
        double value, minimum, maximum;
        int32_t first, last;
    } cases[] = {
        {5, 0, 10, 6, 106},    // the middle
        {2.5, 0, 10, 6, 7},    // a quarter step rounds down
        {5, 0, 10, 6, 7},      // a half step rounds up
        {-5, 0, 10, 6, 7},     // below the minimum: -0.5 rounds to -1
        {-15, -20, 20, 0, 9},  // 1.125 steps
        {7, 3, 3, 6, 106},     // no range: the first position
        {100, 0, 100, 6, 106},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The slider is made with its minimum as the value, while c.value goes only to
        // ValueToPosition. The result therefore depends on the argument and not on the stored
        // value, and -5 can be asked although the range starts at 0.
        RangeSlider* slider =
            Add(CCustomSlider::kControlOrient_Horizontal, c.minimum, c.minimum, c.maximum, c.first, c.last);
        EXPECT_EQ(slider->ValueToPosition(c.value), ExpectedPosition(c.value, c.minimum, c.maximum, c.first, c.last));
        delete slider;
    }
    // Back from positions: linear in doubles, the minimum when the range is one position.
    RangeSlider* slider = Add(CCustomSlider::kControlOrient_Horizontal, 0, 0, 10, 6, 106);
    // -1 lies outside 0 .. 10, so a call that wrote nothing would fail the first check.
    double value = -1;
    // Position 56 is 50 steps past the first of 100, so half of the 0 .. 10 range comes back.
    slider->PositionToValue(value, 56);
    EXPECT_EQ(value, 5.0);
    slider->PositionToValue(value, 31);
    EXPECT_EQ(value, 10.0 * 25 / 100);
    // With first equal to last the inverse formula would divide by zero; the slider has to answer
    // its minimum, 0, instead.
    slider->first_ = slider->last_ = 40;
    slider->PositionToValue(value, 40);
    EXPECT_EQ(value, 0.0);
}

TEST_F(SliderMappingTest, RightToLeftMirrorsHorizontalSlidersOnly)
{
    // Declared before the sliders so that the mirrored setting covers both their construction and
    // the mapping calls.
    RightToLeft rtl;
    RangeSlider* horizontal = Add(CCustomSlider::kControlOrient_Horizontal, 0, 0, 10, 6, 106);
    EXPECT_EQ(horizontal->ValueToPosition(0), 106);
    EXPECT_EQ(horizontal->ValueToPosition(10), 6);
    // Mirroring is first + last minus the linear position: 3 maps to 36 linearly, and 112 - 36 =
    // 76.
    EXPECT_EQ(horizontal->ValueToPosition(3), 6 + 106 - ExpectedPosition(3, 0, 10, 6, 106));
    double value = -1;
    horizontal->PositionToValue(value, 106);
    EXPECT_EQ(value, 0.0);
    // The inverse mirrors first: 96 becomes 112 - 96 = 16, ten steps past 6, which is 1.0.
    horizontal->PositionToValue(value, 96);
    EXPECT_EQ(value, 1.0);

    // Left and Right count as upright orientations here, so they keep the plain mapping just as
    // Vertical does.
    for (int32_t orientation : {CCustomSlider::kControlOrient_Vertical, CCustomSlider::kControlOrient_Left,
                                CCustomSlider::kControlOrient_Right}) {
        SCOPED_TRACE(orientation);
        RangeSlider* vertical = Add(orientation, 0, 0, 10, 6, 106);
        EXPECT_EQ(vertical->ValueToPosition(0), 6);
        vertical->PositionToValue(value, 106);
        EXPECT_EQ(value, 10.0);
        delete vertical;
    }
}

// Squares the fraction on the way to the position and takes the root on the way back; a
// data word of 1 throws the offset far beyond the range, one of 2 answers no value.
void SquareMapper(int32_t* offset, double* value, bool toValue, Tarvik::CSliderControl& slider, int32_t range,
                  uint32_t data)
{
    // The offset counts from the first position and range is the distance between first and last,
    // so the slider adds the first position itself. With 6 .. 106 and 0 .. 10, value 5 is the
    // fraction 0.5, its square 0.25 gives offset 25, and the position is 31.
    const double minimum = slider.GetMinimum(), maximum = slider.GetMaximum();
    if (!toValue) {
        const double fraction = (*value - minimum) / (maximum - minimum);
        *offset = data == 1 ? 100000 : static_cast<int32_t>(std::lround(range * fraction * fraction));
    } else {
        // Only the way back to a value answers NaN for a data word of 2; the way to a position
        // still squares. For 1 the value is four times the maximum, 40 in the test, which the
        // slider must bring back to 10.
        if (data == 2)
            *value = std::nan("");
        else
            *value = data == 1 ? maximum * 4 : minimum + (maximum - minimum) * std::sqrt(double(*offset) / range);
    }
}

// One slider passes through three data words and then loses its mapper, so each block depends on
// the SetPositionMapper call before it.
TEST_F(SliderMappingTest, TheMapperReplacesTheLinearStepAndItsResultsAreClamped)
{
    RangeSlider* slider = Add(CCustomSlider::kControlOrient_Horizontal, 0, 0, 10, 6, 106);
    slider->SetPositionMapper(&SquareMapper, 7);
    EXPECT_EQ(slider->GetMapperData(), 7u);
    // A linear mapping would give 56 here, so 31 shows that the mapper replaced the linear step
    // and was not added to it.
    EXPECT_EQ(slider->ValueToPosition(5), 6 + 25);
    double value = -1;
    slider->PositionToValue(value, 6 + 25);
    EXPECT_EQ(value, 5.0);

    slider->SetPositionMapper(&SquareMapper, 1);
    // The mapper's offset of 100000 is held at the last position, 106.
    EXPECT_EQ(slider->ValueToPosition(5), 106);
    // Linearly 56 would be 5, so the 10 expected next can come only from the mapper's 40 being
    // clamped.
    slider->PositionToValue(value, 56);
    EXPECT_EQ(value, 10.0);

    // A mapper that answers no number leaves the linear value; so does SetState for its value.
    slider->SetPositionMapper(&SquareMapper, 2);
    // The mapper's NaN is set aside and the linear result used: 25 of 100 steps over 0 .. 10 is
    // 2.5.
    slider->PositionToValue(value, 31);
    EXPECT_EQ(value, 2.5);
    slider->SetState(0, std::nan(""), 0, false);
    // The slider was made with the value 0, and NaN must not be stored in its place. NaN compares
    // unequal to everything, so it would fail this check.
    EXPECT_EQ(slider->GetValue(), 0.0);

    // No mapper: the data word is dropped and a value outside the range maps outside.
    slider->SetPositionMapper(nullptr, 7);
    EXPECT_EQ(slider->GetMapperData(), 0u);
    // Clamping belongs to the mapper's path only: the plain linear result for 20 is 6 + 200 = 206,
    // well past the last position.
    EXPECT_EQ(slider->ValueToPosition(20), ExpectedPosition(20, 0, 10, 6, 106));
}

TEST_F(SliderMappingTest, SetAllWithTheSameNumbersInvalidatesNothingAndNeverSends)
{
    RangeSlider* slider = Add(CCustomSlider::kControlOrient_Horizontal, 4, 0, 10, 6, 106);
    // Painting empties the invalid region and Clear drops the messages recorded so far, so what is
    // seen later comes from the SetAll calls alone. The ASSERT below confirms that starting point.
    Paint();
    recorder.Clear();
    CRegion invalid;
    Window().GetInvalidRegion(invalid);
    ASSERT_TRUE(invalid.IsEmpty());

    slider->SetAll(4, 0, 10);
    Window().GetInvalidRegion(invalid);
    EXPECT_TRUE(invalid.IsEmpty());

    // Only the maximum changes, yet the value 4 now belongs at 26 instead of 46, and the whole 120
    // x 20 slider is expected to be redrawn.
    slider->SetAll(4, 0, 20);
    Window().GetInvalidRegion(invalid);
    Rect bounds;
    invalid.GetBounds(bounds);
    EXPECT_EQ(Edges(bounds), Edges({0, 0, 120, 20}));
    // Out of order numbers are put in order: the maximum rises to the minimum, the value is held.
    slider->SetAll(30, 5, 2);
    // The maximum is settled before the value: 2 rises to the minimum 5, then 30 is held in 5 ..
    // 5. No message goes out for this either, although the value changed.
    EXPECT_EQ(slider->GetMaximum(), 5.0);
    EXPECT_EQ(slider->GetValue(), 5.0);
    EXPECT_TRUE(recorder.Words().empty());
}

TEST_F(SliderMappingTest, AMoveRedrawsTheTwoThumbsAndABitChangeTheWholeSlider)
{
    // Thumbs are 5 pixels wide around the position (p - 2 .. p + 2), the slider 120 x 20.
    RangeSlider* slider = Add(CCustomSlider::kControlOrient_Horizontal, 4, 0, 10, 6, 106);
    Paint();
    CRegion invalid;
    Rect bounds;
    // The positions are 46 and 76, so the two thumbs reach from 44 to the exclusive edge 79.
    // GetBounds gives only the outer edges, which is why a single rectangle is compared.
    const int32_t from = ExpectedPosition(4, 0, 10, 6, 106), to = ExpectedPosition(7, 0, 10, 6, 106);
    slider->SetState(0, 7, 0, false);
    Window().GetInvalidRegion(invalid);
    invalid.GetBounds(bounds);
    EXPECT_EQ(Edges(bounds), Edges({from - 2, 0, to + 3, 20}));
    EXPECT_EQ(slider->GetValue(), 7.0);
    // Each Paint in this test empties the invalid region, so the next check sees just the change
    // that follows it.
    Paint();

    // The same value and bits: nothing to redraw; values beyond the range are clamped.
    slider->SetState(0, 7, 0, false);
    Window().GetInvalidRegion(invalid);
    EXPECT_TRUE(invalid.IsEmpty());
    slider->SetState(0, 25, 0, false);
    EXPECT_EQ(slider->GetValue(), 10.0);
    Paint();

    // The mouse-over bit is not set yet, so leaving changes no bit and must not cause a redraw.
    slider->MouseExited();
    Window().GetInvalidRegion(invalid);
    EXPECT_TRUE(invalid.IsEmpty());
    // The value stays at 10, so only the bit differs; a bit can change how the slider looks, and
    // the whole frame becomes invalid rather than the thumb's strip.
    slider->SetState(CCustomSlider::kStateMouseOver, 10, 0, false);
    Window().GetInvalidRegion(invalid);
    invalid.GetBounds(bounds);
    EXPECT_EQ(Edges(bounds), Edges({0, 0, 120, 20}));
    EXPECT_EQ(slider->GetStateBits(), uint32_t{CCustomSlider::kStateMouseOver});
    slider->MouseExited();
    EXPECT_EQ(slider->GetStateBits(), 0u);

    // While tracking the stored position is the thumb's, held inside the range.
    slider->SetState(CCustomSlider::kStateTracking, 3, 500, false);
    // 500 is held at the last position while the value stays 3, which would sit at 36. Thumb
    // position and value are separate during tracking.
    EXPECT_EQ(slider->GetThumbPosition(), 106);
    EXPECT_EQ(slider->GetValue(), 3.0);
    EXPECT_TRUE(recorder.Words().empty());
}

TEST_F(SliderMappingTest, StepBySendsWordThreeOnlyWhenTheValueMoves)
{
    // The value starts at the maximum, so the first StepBy(1) is clamped back to 10 and must
    // neither send nor redraw.
    RangeSlider* slider = Add(CCustomSlider::kControlOrient_Horizontal, 10, 0, 10, 6, 106);
    Paint();
    recorder.Clear();
    slider->StepBy(1);
    EXPECT_TRUE(recorder.log.empty());
    CRegion invalid;
    Window().GetInvalidRegion(invalid);
    EXPECT_TRUE(invalid.IsEmpty());

    slider->StepBackBy(2.5);
    slider->StepBy(-100);
    ASSERT_EQ(recorder.log.size(), 2u);
    // Each row is new value, previous value, start value. 10 - 2.5 = 7.5, and 7.5 - 100 is held at
    // 0. A step is no gesture, so its start value is simply the value before the step.
    const double expected[2][3] = {{7.5, 10, 10}, {0, 7.5, 7.5}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(recorder.log[i].word, 3u);
        EXPECT_EQ(recorder.log[i].id, 9u);
        EXPECT_EQ(recorder.log[i].payload, "number");
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(recorder.log[i].values[k], expected[i][k]);
    }
    EXPECT_EQ(slider->GetValue(), 0.0);
}

// ---- the styled slider's measures ----

using KovraGeometryTest = kvtest::ControlFixture;

// max(n - 1, 0) + allowance, n the count of positions.
int32_t LengthFor(int32_t n, int32_t allowance)
{
    // n positions have n - 1 gaps of one pixel; the allowance is the room at the two ends. 101
    // positions with 13 give 113, and the max keeps a count of 0 from shortening the result below
    // the allowance.
    return std::max(n - 1, 0) + allowance;
}

// The count of positions is the number of whole values, kept within 33 .. 303: a maximum of 10 has
// 11 values but is measured as 33, giving 45 pixels, and 1000 stops at 303, giving 315. An
// explicit slider_positions is taken as it is, so 5 gives 17, and explicit width and height
// replace the measure.
TEST_F(KovraGeometryTest, TheBuilderMeasuresOnePixelPerWholeValueWithinBounds)
{
    Build("CWindow(width: 900, height: 500) {"
          " CKovraSlider(view_id: 1, slider_maximum: 100);"
          " CKovraSlider(view_id: 2, slider_maximum: 10);"
          " CKovraSlider(view_id: 3, number_maximum: 1000);"
          " CKovraSlider(view_id: 4, slider_maximum: 100, slider_positions: 5);"
          " CKovraSlider(view_id: 5, slider_minimum: -20, slider_maximum: 20, control_orient: kControlOrient_Left,"
          "   control_size: kControlSize_Large);"
          " CKovraSlider(view_id: 6, slider_maximum: 100, width: 50, height: 30);"
          "}");
    const struct {
        uint32_t id;
        int32_t width, height;
    } cases[] = {
        {1, LengthFor(101, 13), 12},
        {2, LengthFor(33, 13), 12},
        {3, LengthFor(303, 13), 12},
        {4, LengthFor(5, 13), 12},
        {5, 16, LengthFor(static_cast<int32_t>(std::round(20.0) - std::round(-20.0)) + 1, 17)},
        {6, 50, 30},
    };
    // A literal beside the computed table, so that a mistake in LengthFor cannot pass unnoticed on
    // both sides.
    EXPECT_EQ(cases[0].width, 113);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto* slider = Find<CKovraSlider>(c.id);
        ASSERT_NE(slider, nullptr);
        Rect frame;
        slider->GetFrameRect(frame);
        EXPECT_EQ(frame.right - frame.left, c.width);
        EXPECT_EQ(frame.bottom - frame.top, c.height);
    }
    // The base class has a builder but makes nothing.
    Build("CWindow(width: 100, height: 100) { CCustomSlider(view_id: 7, width: 40, height: 10); }");
    // The window itself is still built; only the lookup of the child comes back null.
    EXPECT_EQ(Find<CCustomSlider>(7), nullptr);
}

// slider_value wins over number_value when both are given (30, not 70), and the number_ names
// count when the slider_ ones are absent. Values are held in range, so 500 becomes 100, and a
// maximum of 20 under a minimum of 50 rises to 50 and takes the value with it.
TEST_F(KovraGeometryTest, TheLayoutGivesValueRangeTickSizeAndOrientationInOrder)
{
    Build("CWindow(width: 900, height: 500) {"
          " CKovraSlider(view_id: 1, slider_value: 30, number_value: 70, slider_maximum: 100,"
          "   slider_ticks: kTicks_OneLoc, slider_tick_loc: 40, control_size: kControlSize_Large,"
          "   control_orient: kControlOrient_Right);"
          " CKovraSlider(view_id: 2, number_value: 70, number_minimum: 10, number_maximum: 100);"
          " CKovraSlider(view_id: 3, slider_value: 500, slider_maximum: 100);"
          " CKovraSlider(view_id: 4, slider_value: 10, slider_minimum: 50, slider_maximum: 20);"
          "}");
    // Row 2 names no tick, size or orientation, so its zeros are the defaults the builder must
    // supply.
    const struct {
        uint32_t id;
        double value, minimum, maximum;
        int32_t ticks;
        double tickLocation;
        int32_t size, orientation;
    } cases[] = {
        {1, 30, 0, 100, 1, 40, CCustomSlider::kControlSize_Large, CCustomSlider::kControlOrient_Right},
        {2, 70, 10, 100, 0, 0, 0, 0},
        {3, 100, 0, 100, 0, 0, 0, 0},
        {4, 50, 50, 50, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto* slider = Find<CKovraSlider>(c.id);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->GetValue(), c.value);
        EXPECT_EQ(slider->GetMinimum(), c.minimum);
        EXPECT_EQ(slider->GetMaximum(), c.maximum);
        EXPECT_EQ(slider->GetTicks(), c.ticks);
        EXPECT_EQ(slider->GetTickLocation(), c.tickLocation);
        EXPECT_EQ(slider->GetControlSize(), c.size);
        EXPECT_EQ(slider->GetOrientation(), c.orientation);
        EXPECT_TRUE(slider->IsDrawBuffered());
    }
}

TEST_F(KovraGeometryTest, MinimumAndPreferredLengthsBoundTheCountOfPositions)
{
    Build("CWindow(width: 100, height: 100) {}");
    // The minimum size counts at most 101 positions and the preferred one between 51 and 201. So
    // 1001 values give 101 and 201, 11 give 11 and 51, 151 give 101 and 151, and a range of a
    // single value gives 1 and 51.
    const struct {
        double maximum;
        int32_t orientation, size;
        int32_t minimumN, preferredN;
    } cases[] = {
        {1000, CCustomSlider::kControlOrient_Default, CCustomSlider::kControlSize_Normal, 101, 201},
        {10, CCustomSlider::kControlOrient_Default, CCustomSlider::kControlSize_Normal, 11, 51},
        {150, CCustomSlider::kControlOrient_Vertical, CCustomSlider::kControlSize_Large, 101, 151},
        {0, CCustomSlider::kControlOrient_Up, CCustomSlider::kControlSize_Small, 1, 51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maximum);
        // A local slider with the window as its parent: it is destroyed at the end of each pass,
        // while the window is still there. Its 40 x 40 frame plays no part in the expected sizes.
        CKovraSlider slider(&Window(), {0, 0, 40, 40}, 0, 0, 1, c.size, c.orientation, 0, 0.0, 0, 0, c.maximum);
        const bool large = c.size == CCustomSlider::kControlSize_Large;
        // Small shares the measures of Normal; only Large is thicker and needs more room at the
        // ends.
        const int32_t thickness = large ? 16 : 12, allowance = large ? 17 : 13;
        // Vertical is the one upright orientation in the table. A row with Left or Right would
        // need this test widened, or its x and y would be compared the wrong way round.
        const bool vertical = c.orientation == CCustomSlider::kControlOrient_Vertical;
        Tarvik::Point minimum{0, 0}, preferred{0, 0};
        slider.GetMinimumSize(minimum);
        slider.GetPreferredSize(preferred);
        const int32_t minimumLength = LengthFor(c.minimumN, allowance);
        const int32_t preferredLength = LengthFor(c.preferredN, allowance);
        EXPECT_EQ(vertical ? minimum.y : minimum.x, minimumLength);
        EXPECT_EQ(vertical ? minimum.x : minimum.y, thickness);
        EXPECT_EQ(vertical ? preferred.y : preferred.x, preferredLength);
        EXPECT_EQ(vertical ? preferred.x : preferred.y, thickness);
    }
    // The same limits again in plain numbers: 101 positions give 100 + 13 = 113 as the minimum,
    // and 51 give 50 + 13 = 63 as the preferred length.
    CKovraSlider wide(&Window(), {0, 0, 40, 40}, 0, 0, 1, 0, 0, 0, 0.0, 0, 0, 1000);
    Tarvik::Point minimum{0, 0};
    wide.GetMinimumSize(minimum);
    EXPECT_EQ(minimum.x, 113);
    CKovraSlider narrow(&Window(), {0, 0, 40, 40}, 0, 0, 1, 0, 0, 0, 0.0, 0, 0, 10);
    narrow.GetPreferredSize(minimum);
    EXPECT_EQ(minimum.x, 63);
}

TEST_F(KovraGeometryTest, PositionsGrooveThumbAndTickStandOnTheBaseEdge)
{
    Build("CWindow(width: 300, height: 300) {}");
    // Normal size on a 120 x 30 interior (vertical: 30 x 120); p = 50.
    const int32_t p = 50;
    // Rectangles have exclusive right and bottom edges. Down measures from the top edge and
    // Default from the bottom, so the groove rows 3 .. 7 of a 30-pixel interior become 23 .. 27;
    // upright rows swap the axes. The last position leaves 7 pixels at size 0 (120 - 7 = 113) and
    // 9 at size 2 (100 - 9 = 91). In the 10-pixel row 10 - 7 = 3 falls below the first position,
    // so both are 6.
    const struct {
        int32_t orientation, size;
        Rect frame;
        int32_t first, last;
        Rect groove, thumb, tick;
    } cases[] = {
        {CCustomSlider::kControlOrient_Down,
         0,
         {0, 0, 120, 30},
         6,
         113,
         {4, 3, 116, 7},
         {p - 3, 1, p + 4, 12},
         {p, 0, p + 1, 12}},
        {CCustomSlider::kControlOrient_Default,
         0,
         {0, 0, 120, 30},
         6,
         113,
         {4, 23, 116, 27},
         {p - 3, 18, p + 4, 29},
         {p, 18, p + 1, 30}},
        {CCustomSlider::kControlOrient_Right,
         0,
         {0, 0, 30, 120},
         6,
         113,
         {3, 4, 7, 116},
         {1, p - 3, 12, p + 4},
         {0, p, 12, p + 1}},
        {CCustomSlider::kControlOrient_Left,
         2,
         {0, 0, 16, 100},
         8,
         91,
         {7, 6, 11, 94},
         {0, 46, 16, 55},
         {0, p, 16, p + 1}},
        {CCustomSlider::kControlOrient_Up,
         2,
         {0, 0, 120, 30},
         8,
         111,
         {6, 21, 114, 25},
         {p - 4, 14, p + 5, 30},
         {p, 14, p + 1, 30}},
        // Too short for its thumb: one position.
        {CCustomSlider::kControlOrient_Down,
         0,
         {0, 0, 10, 12},
         6,
         6,
         {4, 3, 6, 7},
         {p - 3, 1, p + 4, 12},
         {p, 0, p + 1, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation * 10 + c.size);
        CKovraSlider slider(&Window(), c.frame, 0, 0, 1, c.size, c.orientation, 0, 0.0, 0, 0, 100);
        int32_t first = -1, last = -1;
        slider.GetPositionRange(first, last);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        Rect r;
        slider.GetGrooveRect(r);
        EXPECT_EQ(Edges(r), Edges(c.groove));
        slider.GetThumbRect(r, p);
        EXPECT_EQ(Edges(r), Edges(c.thumb));
        slider.GetTickRect(r, p);
        EXPECT_EQ(Edges(r), Edges(c.tick));
        CRegion region;
        // The region that is drawn and hit must have the same bounds as the measured rectangle,
        // although its shape may be smaller inside them.
        slider.GetThumbRegion(region, p);
        region.GetBounds(r);
        EXPECT_EQ(Edges(r), Edges(c.thumb));
    }
}

TEST_F(KovraGeometryTest, TheHitStripNextToTheBaseEdgeIsTheTrack)
{
    Build("CWindow(width: 300, height: 300) {}");
    // The strip is 14 pixels deep at size 0 and 18 at size 2, two more than the slider's
    // thickness. From the top that is rows 0 .. 13; from the bottom of 30 pixels it starts at row
    // 16. Each pair of points straddles that edge, and the last pair shows that the strip runs the
    // full length, 0 .. 119.
    const struct {
        int32_t orientation, size;
        Rect frame;
        Tarvik::Point inside, outside;
    } cases[] = {
        {CCustomSlider::kControlOrient_Down, 0, {0, 0, 120, 30}, {0, 13}, {0, 14}},
        {CCustomSlider::kControlOrient_Default, 0, {0, 0, 120, 30}, {119, 16}, {119, 15}},
        {CCustomSlider::kControlOrient_Right, 2, {0, 0, 30, 120}, {17, 119}, {18, 119}},
        {CCustomSlider::kControlOrient_Left, 0, {0, 0, 30, 120}, {16, 0}, {15, 0}},
        {CCustomSlider::kControlOrient_Down, 0, {0, 0, 120, 30}, {119, 0}, {120, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        CKovraSlider slider(&Window(), c.frame, 0, 0, 1, c.size, c.orientation, 0, 0.0, 0, 0, 100);
        EXPECT_TRUE(slider.IsPointInTrack(c.inside));
        EXPECT_FALSE(slider.IsPointInTrack(c.outside));
    }
}

// ---- dragging ----

class SliderTrackingTest : public kvtest::TrackingFixture {
protected:
    // A normal slider pointing up, 0 .. 100 over positions 6 .. 106, 30 pixels tall so that
    // the strip (16 .. 29) leaves room above it.
    static constexpr Rect kSlider{20, 20, 133, 50};
    // In the slider's own coordinates, inside the strip, so a press at this height starts a drag.
    static constexpr int32_t kStripY = 22;
    static constexpr uint32_t kSliderID = 41;

    void SetUp() override
    {
        TrackingFixture::SetUp();
        // Each Press starts with an empty log, so a second Press in the same test is compared
        // against its own messages only.
        clearLogOnPress_ = true;
        Build("CWindow(width: 240, height: 160) {}");
        slider_ = new CKovraSlider(&Window(), kSlider, 0, 0, kSliderID, CCustomSlider::kControlSize_Normal,
                                   CCustomSlider::kControlOrient_Default, 0, 0.0, 50, 0, 100);
        Pump();
    }

    // The value messages of the slider as {word, new, previous, start}.
    std::vector<std::array<double, 4>> Sent() const
    {
        // In the expected lists word 5 opens a gesture, 6 reports a new value during it, 2 reports
        // the final value if it differs from the start, and 7 closes it.
        std::vector<std::array<double, 4>> out;
        for (const kvtest::Recorded& r : Values(kSliderID))
            out.push_back({double(r.word), r.values[0], r.values[1], r.values[2]});
        return out;
    }
    // Position 6 + value: one pixel per step.
    static int32_t At(double value) { return 6 + static_cast<int32_t>(value); }

    CKovraSlider* slider_ = nullptr;
};

using Sends = std::vector<std::array<double, 4>>;

TEST_F(SliderTrackingTest, TheGrabOffsetIsKeptWhileDragging)
{
    // 3 pixels right of the thumb's centre, then 10 to the right: the centre moves 10.
    Press(*slider_, {At(50) + 3, kStripY}, {MoveTo(*slider_, {At(50) + 13, kStripY})});
    // The press lands at 59 with the thumb at 56, so an offset of 3 is kept: the pointer at 69
    // puts the centre at 66, which is value 60. Without the offset the value would be 63.
    EXPECT_EQ(Sent(), (Sends{{5, 50, 50, 50}, {6, 60, 50, 50}, {2, 60, 50, 50}, {7, 60, 50, 50}}));
    EXPECT_EQ(slider_->GetValue(), 60.0);
    EXPECT_EQ(slider_->GetThumbPosition(), At(60));
    // The pointer ends over the slider, so the mouse-over bit may remain; the mask hides it and
    // checks that the pressed, following and tracking bits are gone.
    EXPECT_EQ(slider_->GetStateBits() & ~uint32_t{CCustomSlider::kStateMouseOver}, 0u);

    // A press on the groove away from the thumb jumps there; the far end holds the thumb.
    Press(*slider_, {At(20), kStripY}, {MoveTo(*slider_, {At(100) + 40, kStripY})});
    // The jump to 20 is sent from the press itself, before any move. Words 2 and 7 give the start
    // value 60 as the previous one, not the 20 that came before 100.
    EXPECT_EQ(Sent(), (Sends{{5, 60, 60, 60}, {6, 20, 60, 60}, {6, 100, 20, 60}, {2, 100, 60, 60}, {7, 100, 60, 60}}));
}

TEST_F(SliderTrackingTest, LeavingTheZoneReturnsTheStartValueUntilThePointerComesBack)
{
    // The zone reaches 50 pixels below the slider; 60 is outside it.
    Press(*slider_, {At(50), kStripY},
          {MoveTo(*slider_, {At(70), kStripY}), MoveTo(*slider_, {At(70), 30 + 60}),
           MoveTo(*slider_, {At(80), 30 + 49}), MoveTo(*slider_, {At(80), 30 + 60})});
    // Each time the pointer leaves, 50 is sent as a new value, and coming back sends 80 with 50 as
    // its previous value. The release happens outside, so the value equals the start, word 2 is
    // left out and only word 7 follows.
    EXPECT_EQ(
        Sent(),
        (Sends{{5, 50, 50, 50}, {6, 70, 50, 50}, {6, 50, 70, 50}, {6, 80, 50, 50}, {6, 50, 80, 50}, {7, 50, 50, 50}}));
    EXPECT_EQ(slider_->GetValue(), 50.0);
}

TEST_F(SliderTrackingTest, ReleasingAtTheStartValueSendsNoChange)
{
    Press(*slider_, {At(50), kStripY}, {MoveTo(*slider_, {At(60), kStripY}), MoveTo(*slider_, {At(50), kStripY})});
    // The final value is compared with the start and not with the last one sent, so going to 60
    // and back ends without word 2.
    EXPECT_EQ(Sent(), (Sends{{5, 50, 50, 50}, {6, 60, 50, 50}, {6, 50, 60, 50}, {7, 50, 50, 50}}));
    Press(*slider_, {At(50), kStripY}, {});
    // A press on the thumb's centre moves nothing, which leaves just the opening and closing
    // messages.
    EXPECT_EQ(Sent(), (Sends{{5, 50, 50, 50}, {7, 50, 50, 50}}));
}

TEST_F(SliderTrackingTest, APressOutsideTheStripSendsNothingAndAPressInItDrags)
{
    // Row 15 is above the 14-pixel strip of the 30-pixel slider, row 16 its first row.
    Press(*slider_, {At(30), 15}, {MoveTo(*slider_, {At(40), 15})});
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(slider_->GetValue(), 50.0);
    EXPECT_EQ(slider_->GetStateBits() & ~uint32_t{CCustomSlider::kStateMouseOver}, 0u);

    Press(*slider_, {At(30), 16}, {});
    EXPECT_EQ(Sent(), (Sends{{5, 50, 50, 50}, {6, 30, 50, 50}, {2, 30, 50, 50}, {7, 30, 50, 50}}));

    // A press outside that reaches the strip later starts the gesture there.
    Press(*slider_, {At(30), 5}, {MoveTo(*slider_, {At(40), 20})});
    // The opening message appears only once the pointer is in the strip, and the thumb then jumps
    // from 30 to the pointer at 40.
    EXPECT_EQ(Sent(), (Sends{{5, 30, 30, 30}, {6, 40, 30, 30}, {2, 40, 30, 30}, {7, 40, 30, 30}}));
}

TEST_F(SliderTrackingTest, TheContextButtonDragsLikeThePrimaryOne)
{
    Press(*slider_, {At(50), kStripY}, {MoveTo(*slider_, {At(45), kStripY})}, {.context = true});
    EXPECT_EQ(Sent(), (Sends{{5, 50, 50, 50}, {6, 45, 50, 50}, {2, 45, 50, 50}, {7, 45, 50, 50}}));

    // Disabled: no drag.
    slider_->Disable();
    // The pointer moves as in a working drag, from the thumb's centre to 10, so the silence can
    // come only from the slider being disabled.
    Press(*slider_, {At(45), kStripY}, {MoveTo(*slider_, {At(10), kStripY})});
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(slider_->GetValue(), 45.0);
}

TEST_F(SliderTrackingTest, TheMessagesComeFromTheSliderWithTheSampleTime)
{
    Press(*slider_, {At(50), kStripY}, {MoveTo(*slider_, {At(51), kStripY})});
    // Press, change, final value and close make four; the ASSERT guards the index 3 used below.
    ASSERT_EQ(recorder.log.size(), 4u);
    for (const kvtest::Recorded& r : recorder.log) {
        EXPECT_EQ(r.sender, static_cast<Tarvik::CMessenger*>(slider_));
        EXPECT_EQ(r.payload, "number");
        EXPECT_GT(r.time, 0.0);
    }
    // Equal times are accepted; only a close that is earlier than its opening would fail.
    EXPECT_LE(recorder.log[0].time, recorder.log[3].time);
}

// ---- the styled slider's pixels ----

// The colours the picture script gives the groove rows, top to bottom, and the thumb states.
constexpr uint32_t kGrooveShadow = 0x808080, kGrooveDark = 0x404040, kGrooveFace = 0xD4D0C8, kGrooveLight = 0xFFFFFF;
// These must agree with the colours in the picture script; the drawing tests compare pixels with
// them exactly.
constexpr uint32_t kThumbOutline = 0x000000, kThumbFace = 0xC0C0C0;
constexpr uint32_t kThumbOutlineDisabled = 0xA0A0A0;

class KovraDrawingTest : public kvtest::ControlFixture {
protected:
    // Normal, pointing down, 0 .. 100 at 50: positions 6 .. 106, the thumb at 56.
    static constexpr int32_t kLeft = 10, kTop = 20;

    CKovraSlider* Add(int32_t ticks, double tickLocation)
    {
        Build("CWindow(width: 200, height: 80) {}");
        // 113 pixels hold positions 6 .. 106 at one pixel per value, so value v is drawn at column
        // 6 + v and 50 at 56.
        auto* slider = new CKovraSlider(&Window(), {kLeft, kTop, kLeft + 113, kTop + 12}, 0, 0, 5,
                                        CCustomSlider::kControlSize_Normal, CCustomSlider::kControlOrient_Down, ticks,
                                        tickLocation, 50, 0, 100);
        Paint();
        return slider;
    }
    // Takes coordinates relative to the slider and shifts them to the window, so the numbers in
    // the tests match the geometry ones.
    uint32_t At(int32_t x, int32_t y) { return Pixel(kLeft + x, kTop + y); }
};

TEST_F(KovraDrawingTest, TheGrooveLiesUnderTheThumbAndTheCapsCloseIt)
{
    Add(CKovraSlider::kTicks_None, 0);
    // Row 1 is above the groove and column 1 is left of groove and thumb, so this pixel shows what
    // lies behind the slider.
    const uint32_t background = At(1, 1);
    // Groove band rows 3 .. 6 from the top edge, columns 4 .. 108; caps 4 .. 5 and 107 .. 108.
    const uint32_t rows[4] = {kGrooveShadow, kGrooveDark, kGrooveFace, kGrooveLight};
    // Column 5 belongs to the cap yet already shows the row colours; only the outermost columns, 4
    // and 108, are shadow in all four rows.
    for (int32_t row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(At(20, 3 + row), rows[row]);
        EXPECT_EQ(At(100, 3 + row), rows[row]);
        EXPECT_EQ(At(5, 3 + row), rows[row]);
        EXPECT_EQ(At(4, 3 + row), kGrooveShadow);
        EXPECT_EQ(At(108, 3 + row), kGrooveShadow);
        EXPECT_EQ(At(3, 3 + row), background);
        EXPECT_EQ(At(109, 3 + row), background);
    }
    EXPECT_EQ(At(20, 2), background);
    EXPECT_EQ(At(20, 7), background);
    // The thumb at 56: columns 53 .. 59, rows 1 .. 11, drawn over the groove.
    EXPECT_EQ(At(53, 1), kThumbOutline);
    EXPECT_EQ(At(59, 1), kThumbOutline);
    EXPECT_EQ(At(56, 4), kThumbFace);
    EXPECT_EQ(At(54, 5), kThumbFace);
    EXPECT_EQ(At(56, 11), kThumbOutline);  // the tip
    EXPECT_EQ(At(53, 11), background);     // beside the tip the picture is clear
    // Columns 52 and 60 are the first on either side of the thumb, so the groove must show there
    // right up to its edge.
    EXPECT_EQ(At(52, 4), kGrooveDark);
    EXPECT_EQ(At(60, 4), kGrooveDark);
}

TEST_F(KovraDrawingTest, TheTickStandsOverTheGrooveUnderTheThumbOnlyWhenEnabled)
{
    CKovraSlider* slider = Add(CKovraSlider::kTicks_OneLoc, 20);
    const uint32_t shadow = kvtest::SystemColour(16);
    // The tick's value 20 maps to column 26, far enough from the thumb's 53 .. 59 for its full
    // height to be seen.
    const int32_t tick = 6 + 20;
    for (int32_t y = 0; y < 12; ++y)
        EXPECT_EQ(At(tick, y), shadow) << y;
    EXPECT_EQ(At(tick + 1, 4), kGrooveDark);

    // Under the thumb the thumb wins.
    slider->SetTickMark(CKovraSlider::kTicks_OneLoc, 50, true);
    Paint();
    // Row 4 lies under the thumb, which is drawn last. Row 0 is above the thumb's first row, so
    // the tick shows there, and column 26 must be plain groove again.
    EXPECT_EQ(At(56, 4), kThumbFace);
    EXPECT_EQ(At(56, 0), shadow);
    EXPECT_EQ(At(26, 4), kGrooveDark);

    slider->Disable();
    Paint();
    // A disabled slider drops its tick, so the pixel that was shadow now equals the background,
    // and the thumb takes its disabled outline.
    EXPECT_EQ(At(56, 0), At(1, 1));
    EXPECT_EQ(At(53, 1), kThumbOutlineDisabled);
}

TEST_F(KovraDrawingTest, TheLargeUprightSliderTurnsItsGrooveAndPointsItsThumbLeft)
{
    Build("CWindow(width: 200, height: 160) {}");
    new CKovraSlider(&Window(), {kLeft, kTop, kLeft + 16, kTop + 100}, 0, 0, 6, CCustomSlider::kControlSize_Large,
                     CCustomSlider::kControlOrient_Left, CKovraSlider::kTicks_None, 0, 50, 0, 100);
    Paint();
    const uint32_t background = At(1, 1);
    // Groove columns 7 .. 10 (right - 9 .. right - 6), rows 6 .. 93 with caps 6 .. 7 and 92 .. 93.
    const uint32_t columns[4] = {kGrooveShadow, kGrooveDark, kGrooveFace, kGrooveLight};
    // The groove's four colours now run from left to right instead of top to bottom, and the caps
    // close it above and below.
    for (int32_t column = 0; column < 4; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(At(7 + column, 20), columns[column]);
        EXPECT_EQ(At(7 + column, 7), columns[column]);
        EXPECT_EQ(At(7 + column, 6), kGrooveShadow);
        EXPECT_EQ(At(7 + column, 93), kGrooveShadow);
        EXPECT_EQ(At(7 + column, 5), background);
        EXPECT_EQ(At(7 + column, 94), background);
    }
    EXPECT_EQ(At(6, 20), background);
    EXPECT_EQ(At(11, 20), background);
    // Positions 8 .. 91; 50 of 0 .. 100 sits at 8 + round(83 / 2). The thumb is 16 x 9 around
    // it, its tip at the left edge in the middle row.
    const int32_t p = 8 + static_cast<int32_t>(std::round(83 * 0.5));
    EXPECT_EQ(At(0, p), kThumbOutline);
    // At the left edge only the tip is painted, so the corner 4 rows above it stays clear, while
    // both corners on the right edge belong to the outline.
    EXPECT_EQ(At(0, p - 4), background);
    EXPECT_EQ(At(15, p - 4), kThumbOutline);
    EXPECT_EQ(At(15, p + 4), kThumbOutline);
    EXPECT_EQ(At(8, p), kThumbFace);
    EXPECT_EQ(At(8, p - 5), kGrooveDark);
    EXPECT_EQ(At(8, p + 5), kGrooveDark);
}

TEST_F(KovraDrawingTest, TheThumbShowsPressedWhileFollowingAndRolloverWhileTheMouseIsOver)
{
    CKovraSlider* slider = Add(CKovraSlider::kTicks_None, 0);
    const struct {
        uint32_t bits;
        int32_t position;
        uint32_t outline, face;
    } cases[] = {
        {CCustomSlider::kStateMouseOver, 56, 0x0054E3, 0xDCE6FA},
        {CCustomSlider::kStatePressed | CCustomSlider::kStateFollowing | CCustomSlider::kStateTracking, 56, 0x000000,
         0x96BEF0},
        // Tracking alone: the stored position is shown, with the normal picture.
        {CCustomSlider::kStateTracking, 76, kThumbOutline, kThumbFace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        // The position argument counts only while the tracking bit is set; in the mouse-over row
        // the thumb stands at 56 because the value is 50.
        slider->SetState(c.bits, 50, c.position, true);
        Paint();
        EXPECT_EQ(At(c.position - 3, 1), c.outline);
        EXPECT_EQ(At(c.position, 4), c.face);
    }
    // Relies on the last table row leaving the thumb at 76: although the value is still 50, its
    // own position shows bare groove.
    EXPECT_EQ(At(56, 4), kGrooveDark);
    // Without the tracking bit the stored position no longer counts, so the thumb goes back to the
    // value's 56 and column 76 is uncovered.
    slider->SetState(0, 50, 0, true);
    Paint();
    EXPECT_EQ(At(56, 4), kThumbFace);
    EXPECT_EQ(At(76, 4), kGrooveDark);
}

}  // namespace slidertest
