// Number fields with a slider: the builder's measuring and the children's places (left to
// right and right to left), typing and dragging kept in step and relayed under the pane's
// id, the arrow keys, a label placed inside the pane, and the places offered to labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/controls/CEditNumber.h"
#include "framework/controls/CEditSlider.h"
#include "framework/controls/CKovraSlider.h"
#include "framework/controls/CStaticText.h"
#include "framework/process/CProcess.h"
#include "framework/core/CString.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CWindow.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "rtl/Dextrel.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/ScriptedInput.h"
#include "tests/framework/kit/TrackingFixture.h"

namespace editslidertest {

namespace ui = platform::ui;
using kvtest::FrameInParent;
using Tarvik::CEditNumber;
using Tarvik::CEditSlider;
using Tarvik::CKovraSlider;
using Tarvik::Point;
using Tarvik::Rect;

using Number = std::array<double, 4>;  // word, new, previous, start
using Numbers = std::vector<Number>;

// The layout strings spell this id out as "view_id: 9", so a change here must be made in each of
// those strings too. Sent() also filters on it by default.
constexpr uint32_t kPaneID = 9;

// Rectangles and points compared as their numbers.
using Edges = std::array<int32_t, 4>;
// Turns a rectangle into an array that has equality, so one EXPECT_EQ compares all four sides. The
// order is left, top, right, bottom, and the expected Edges must be written the same way.
Edges E(const Rect& r)
{
    return {r.left, r.top, r.right, r.bottom};
}
std::pair<int32_t, int32_t> P(const Point& p)
{
    return {p.x, p.y};
}

// Switches mirrored layout on for the lifetime of the object. The destructor sets 0 instead of
// restoring an earlier state, so these must not be nested. It has to exist before the pane is
// built, and a test that loops over both directions creates it inside the loop body so that the
// next pass starts unmirrored.
struct RightToLeft {
    RightToLeft() { RTL_Init(1); }
    ~RightToLeft() { RTL_Init(0); }
};

// Tests of messages follow one order: build the window, put the focus where it is needed, clear
// the recorder, act, then compare Sent() with the expected rows. Clearing later would lose
// messages under test, and clearing earlier would let those from building or focusing in.
class EditSliderTest : public kvtest::TrackingFixture {
protected:
    void SetUp() override
    {
        TrackingFixture::SetUp();
        ui::test::ResetMessageBoxes();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the message boxes are reset while the base fixture is still up,
        // and the base is torn down last.
        ui::test::ResetMessageBoxes();
        TrackingFixture::TearDown();
    }

    // A window holding the given panes, shown and active; the pane with id 9 is returned.
    CEditSlider& BuildShown(const std::string& panes)
    {
        Build("CWindow(window_title: 'Sliders', width: 400, height: 160) { " + panes + " }");
        Window().Show();
        // The window is made active after it is shown, so that the tests which focus the field and
        // type start from an active window. Pump then runs before the children are looked up.
        ui::SetActiveWindow(Handle());
        Pump();
        auto* pane = Find<CEditSlider>(kPaneID);
        EXPECT_NE(pane, nullptr);
        EXPECT_NE(pane->GetField(), nullptr);
        EXPECT_NE(pane->GetSlider(), nullptr);
        return *pane;
    }
    // The properties are appended directly after "view_id: 9", so a non-empty string must begin
    // with a comma. An empty string builds the pane with its defaults.
    CEditSlider& BuildOne(const std::string& properties)
    {
        return BuildShown("CEditSlider(view_id: 9" + properties + ");");
    }

    // Sets the focus through the field's native window, the way the platform does it, and not
    // through MakeTarget. The pump afterwards lets the focus change settle before a test types or
    // clears the recorder.
    void Focus(CEditNumber& field)
    {
        ui::SetFocus(field.GetNativeWindow());
        Pump();
    }

    // The number messages with the id that reached the supervisor, in order.
    Numbers Sent(uint32_t id = kPaneID) const
    {
        Numbers out;
        // Keeps the order of the log and drops other kinds, payloads and ids. A row {2, 50, 5, 5}
        // reads as word 2, new value 50, previous value 5, start value 5. The sender is not part
        // of the filter, so a test that cares about it must look at the log itself.
        for (const kvtest::Recorded& r : recorder.log)
            if (r.kind == kvtest::Recorded::kValue && r.payload == "number" && r.id == id)
                out.push_back({double(r.word), r.values[0], r.values[1], r.values[2]});
        return out;
    }

    // The font metrics the field is measured with.
    struct FieldMetrics {
        // Width of the digit "0" in the field's own font; expected field widths are multiples of
        // it.
        int32_t zero = 0;
        int32_t lineHeight = 0;
    };
    // Asks the window's port at run time, since text sizes depend on the font in use and cannot be
    // written as constants. Without a port the expectation fails and zeros are returned, which
    // avoids dereferencing null.
    FieldMetrics MetricsOf(const CEditNumber& field)
    {
        FieldMetrics out;
        Tarvik::CSystemPort* port = Window().GetPort();
        EXPECT_NE(port, nullptr);
        if (port == nullptr)
            return out;
        Tarvik::CFontMetrics metrics;
        port->GetFontMetricsOf(field.GetFont(), metrics);
        out.zero = port->MeasureTextWith(Tarvik::CString("0"), field.GetFont(), 0);
        out.lineHeight = metrics.ascent + metrics.descent + metrics.externalLeading;
        return out;
    }

    // A press on the slider at a point of its own, then the scripted moves and the release.
    void DragSlider(CKovraSlider& slider, Point local, const std::vector<Point>& moves)
    {
        // The whole script is put together first and handed to Press in one call. The moves use
        // the slider's own coordinates, the same as the starting point, so both can be written as
        // offsets from its first thumb position.
        std::vector<Step> steps;
        for (const Point& m : moves)
            steps.push_back(MoveTo(slider, m));
        Press(slider, local, std::move(steps));
    }
};

// The small slider: 13 pixels beyond one per position, 12 across, its positions starting
// half the allowance in.
constexpr int32_t kAllowance = 13;
constexpr int32_t kThickness = 12;
constexpr int32_t kHalf = kAllowance / 2;

// ---- measuring and placing ----

TEST_F(EditSliderTest, TheBuilderMeasuresTheSliderLengthOrTheFieldWithItsIndent)
{
    struct Case {
        const char* properties;
        // Positions of the slider by default, or the text digits the field is asked to hold.
        int32_t positions;
        // Zero stands for a layout without text_digits; the expected width then still counts one
        // digit.
        int32_t digits;
        int32_t indent;
    };
    const Case cases[] = {
        {", slider_maximum: 100", 101, 0, 0},
        {", slider_minimum: -20, slider_maximum: 20", 41, 0, 0},
        // Fewer whole values than 33 still make 33 positions, more than 303 only 303.
        {", slider_maximum: 10", 33, 0, 0},
        {", slider_maximum: 1000", 303, 0, 0},
        {", slider_maximum: 100, slider_positions: 51", 51, 0, 0},
        // A field wider than the slider decides, with its indent.
        {", slider_maximum: 10, text_digits: 30", 33, 30, 0},
        {", slider_maximum: 10, text_digits: 30, edit_indent: 9", 33, 30, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        CEditSlider& pane = BuildOne(c.properties);
        // Measured again for each case, because every case builds its own pane and field.
        const FieldMetrics m = MetricsOf(*pane.GetField());
        // The field: its digits (at least one), white space 1 a side, a 2-pixel frame a side, 2.
        const int32_t fieldWidth = std::max(c.digits, 1) * m.zero + 2 + 4 + 2;
        const int32_t fieldHeight = m.lineHeight + 2 + 4;
        // One position fewer than the count, because n positions span n - 1 pixels, plus the
        // allowance. 101 positions give 100 + 13 = 113, the lower limit of 33 gives 45 and the
        // upper limit of 303 gives 315.
        const int32_t sliderLength = c.positions - 1 + kAllowance;
        const Rect frame = FrameInParent(pane);
        // The wider of the two decides. The 12 is twice the inset of 6 that the placing test finds
        // at the field's end. With a digit 7 pixels wide, 30 digits make a field of 210 + 8 = 218,
        // so the pane wants 230 against the slider's 45, and 239 with an indent of 9.
        EXPECT_EQ(frame.right - frame.left, std::max(sliderLength, fieldWidth + c.indent + 12));
        // The height stacks the field, a gap of 2 and the slider's thickness of 12. It does not
        // depend on the number of digits or on the indent.
        EXPECT_EQ(frame.bottom - frame.top, fieldHeight + 12 + 2);
    }
}

TEST_F(EditSliderTest, OneHundredValuesMeasure113Pixels)
{
    CEditSlider& pane = BuildOne(", slider_minimum: 0, slider_maximum: 100");
    const Rect frame = FrameInParent(pane);
    // A fixed number beside the formula of the previous test: 0 to 100 are 101 positions, so 100 +
    // 13. Other tests rely on this width, as it gives the thumb one pixel per value.
    EXPECT_EQ(frame.right - frame.left, 113);
}

TEST_F(EditSliderTest, TheFieldSitsAtTheSlidersEndMovedAwayByTheIndentAndSix)
{
    for (int32_t indent : {0, 5}) {
        for (bool rtl : {false, true}) {
            SCOPED_TRACE(testing::Message() << "indent " << indent << (rtl ? " right to left" : ""));
            // Declared before the pane is built so that the layout is done mirrored, and destroyed
            // at the end of the pass so that the next left to right pass is not.
            std::unique_ptr<RightToLeft> mirrored = rtl ? std::make_unique<RightToLeft>() : nullptr;
            CEditSlider& pane =
                BuildOne(", width: 200, height: 60, slider_maximum: 100, edit_indent: " + std::to_string(indent));
            const FieldMetrics m = MetricsOf(*pane.GetField());
            // No text_digits are given, so the field holds one digit. The 8 and the 6 are the
            // frame, white space and extra pixels from the measuring test. For an interior from 0
            // to 200, an indent of 5 and a width of 15, the field spans 174 to 189, or 11 to 26
            // when mirrored.
            const int32_t w = m.zero + 8, h = m.lineHeight + 6;
            Rect in;
            pane.GetInterior(in);
            const Rect field = FrameInParent(*pane.GetField());
            if (rtl)
                EXPECT_EQ(E(field), (Edges{in.left + indent + 6, in.top, in.left + indent + 6 + w, in.top + h}));
            else
                EXPECT_EQ(E(field), (Edges{in.right - indent - 6 - w, in.top, in.right - indent - 6, in.top + h}));
            // The slider spans the bottom edge, grown upward by the gap to the field, at most 4.
            const int32_t sliderTop = in.bottom - kThickness - std::clamp(in.bottom - kThickness - field.bottom, 0, 4);
            // With the interior's bottom at 60 and the field's at 21, the gap above the 12-pixel
            // slider is 60 - 12 - 21 = 27, which is cut to 4, so the slider runs from 44 to 60. A
            // field reaching into the slider would make the gap negative, and the clamp turns that
            // into 0.
            EXPECT_EQ(E(FrameInParent(*pane.GetSlider())), (Edges{in.left, sliderTop, in.right, in.bottom}));
            EXPECT_EQ(pane.GetSlider()->GetControlSize(), CKovraSlider::kControlSize_Small);
            EXPECT_TRUE(pane.GetSlider()->IsHorizontal());
        }
    }
}

TEST_F(EditSliderTest, SizesFollowTheChildren)
{
    CEditSlider& pane = BuildOne(", slider_maximum: 100");
    for (bool preferred : {false, true}) {
        SCOPED_TRACE(preferred ? "preferred" : "minimum");
        Point field, slider, own;
        if (preferred) {
            pane.GetField()->GetPreferredSize(field);
            pane.GetSlider()->GetPreferredSize(slider);
            pane.GetPreferredSize(own);
        } else {
            pane.GetField()->GetMinimumSize(field);
            pane.GetSlider()->GetMinimumSize(slider);
            pane.GetMinimumSize(own);
        }
        // The children are stacked, so the widths take the maximum while the heights add up with
        // the gap of 2. Both the minimum and the preferred size must follow this rule, which is
        // why the loop asks for each in turn.
        EXPECT_EQ(P(own), std::make_pair(std::max(field.x, slider.x), field.y + slider.y + 2));
    }
}

// ---- keeping the two in step ----

TEST_F(EditSliderTest, DefaultsShowZeroInBoth)
{
    CEditSlider& pane = BuildOne("");
    EXPECT_EQ(pane.GetValue(), 0.0);
    EXPECT_EQ(pane.GetField()->GetText().ToUTF8(), "0");
    EXPECT_EQ(pane.GetSlider()->GetValue(), 0.0);
    // Without limits in the layout the slider's range is empty, with both ends equal. Code that
    // divides by the span has to cope with this.
    EXPECT_EQ(pane.GetSlider()->GetMinimum(), pane.GetSlider()->GetMaximum());
}

TEST_F(EditSliderTest, TypingMovesTheSliderAtEachKeystroke)
{
    CEditSlider& pane = BuildOne(", slider_minimum: 0, slider_maximum: 100");
    CEditNumber& field = *pane.GetField();
    CKovraSlider& slider = *pane.GetSlider();
    int32_t first = 0, last = 0;
    slider.GetPositionRange(first, last);
    // An ASSERT, because the thumb checks below add the value to the first position, which holds
    // at one pixel per value and no other scale.
    ASSERT_EQ(last - first, 100) << "one pixel per value";
    Focus(field);
    ASSERT_TRUE(field.IsEditing());
    recorder.Clear();

    Type("5");
    EXPECT_EQ(slider.GetValue(), 5.0);
    EXPECT_EQ(slider.GetThumbPosition(), first + 5);
    Type("0");
    EXPECT_EQ(slider.GetValue(), 50.0);
    EXPECT_EQ(slider.GetThumbPosition(), first + 50);
    EXPECT_EQ(pane.GetValue(), 50.0);

    // Each keystroke is a change of its own: the second row has 5 as both previous and start
    // value, not the 0 from before typing began.
    EXPECT_EQ(Sent(), (Numbers{{2, 5, 0, 0}, {2, 50, 5, 5}}));
    EXPECT_TRUE(Sent(Tarvik::ids::roleEditSliderEdit).empty()) << "the children's own messages stay inside";
    // Sent() selects by id alone, so this loop also checks that each value message names the pane
    // as its sender and not the child in which the change began.
    for (const kvtest::Recorded& r : recorder.log) {
        if (r.kind == kvtest::Recorded::kValue) {
            EXPECT_EQ(r.sender, static_cast<Tarvik::CMessenger*>(&pane));
        }
    }
}

TEST_F(EditSliderTest, DraggingTheSliderClearsIndeterminateFocusesTheFieldAndRelays)
{
    BuildShown("CPane(view_id: 5, width: 20, height: 20, view_options: 28);"
               " CEditSlider(view_id: 9, slider_minimum: 0, slider_maximum: 100, slider_value: 20);");
    CEditSlider& pane = *Find<CEditSlider>(kPaneID);
    CEditNumber& field = *pane.GetField();
    CKovraSlider& slider = *pane.GetSlider();
    pane.SetIndeterminate(true);
    ASSERT_TRUE(pane.IsIndeterminate());
    // The focus is first parked on another pane. Otherwise the later check that the field is the
    // target could pass without the drag having moved anything.
    ASSERT_TRUE(Find<Tarvik::CPane>(5)->MakeTarget(false));
    ASSERT_FALSE(field.IsTarget());
    int32_t first = 0, last = 0;
    slider.GetPositionRange(first, last);
    const Rect frame = FrameInParent(slider);
    // Counted up from the bottom edge, because the slider's frame may have grown upward toward the
    // field and its top is then no guide to where the thumb lies.
    const int32_t y = frame.bottom - frame.top - 3;
    recorder.Clear();

    // The pane has its measured width, so one pixel is one value. The press at first + 20 meets
    // the thumb at value 20 and changes nothing yet; the moves then give 30 and 35.
    DragSlider(slider, {first + 20, y}, {{first + 30, y}, {first + 35, y}});
    // Word 5 opens the drag, a 6 follows for each move, then one 2 for the whole change and a 7 to
    // close. The previous value advances with the moves (20, then 30), while the start stays at
    // 20. The closing 2 reports 20 as previous, so a listener sees the drag as a single change.
    EXPECT_EQ(Sent(), (Numbers{{5, 20, 20, 20}, {6, 30, 20, 20}, {6, 35, 30, 20}, {2, 35, 20, 20}, {7, 35, 20, 20}}));
    EXPECT_FALSE(pane.IsIndeterminate());
    EXPECT_EQ(field.GetText().ToUTF8(), "35");
    EXPECT_EQ(field.GetStoredValue(), 35.0);
    EXPECT_TRUE(field.IsTarget()) << "dragging the slider puts the focus into the field";
    EXPECT_EQ(pane.GetValue(), 35.0);
    EXPECT_TRUE(Sent(Tarvik::ids::roleEditSliderSlider).empty());
}

TEST_F(EditSliderTest, APaneThatTakesNoFocusOnClickLeavesTheFocusWhereItIs)
{
    BuildShown("CPane(view_id: 5, width: 20, height: 20, view_options: 28);"
               " CEditSlider(view_id: 9, slider_maximum: 100, slider_value: 20);");
    CEditSlider& pane = *Find<CEditSlider>(kPaneID);
    pane.SetNoFocusOnClick(true);
    auto* before = Find<Tarvik::CPane>(5);
    ASSERT_TRUE(before->MakeTarget(false));
    int32_t first = 0, last = 0;
    pane.GetSlider()->GetPositionRange(first, last);
    const Rect frame = FrameInParent(*pane.GetSlider());
    const int32_t y = frame.bottom - frame.top - 3;
    recorder.Clear();
    DragSlider(*pane.GetSlider(), {first + 20, y}, {{first + 24, y}});
    // The value still reaches the field as usual; the option holds back the focus and nothing
    // else.
    EXPECT_EQ(pane.GetField()->GetText().ToUTF8(), "24");
    EXPECT_TRUE(before->IsTarget());
    EXPECT_FALSE(pane.GetField()->IsTarget());
}

TEST_F(EditSliderTest, UpAndDownStepTheSliderByTheMinorIncrementAndWithShiftByTheMajor)
{
    CEditSlider& pane = BuildOne(", slider_minimum: 0, slider_maximum: 100, slider_value: 40, minor_increment: 2,"
                                 " major_increment: 15");
    CEditNumber& field = *pane.GetField();
    Focus(field);
    recorder.Clear();

    TapKey(ui::kVkUp);
    EXPECT_EQ(field.GetText().ToUTF8(), "42");
    TapWithShift(ui::kVkUp);
    EXPECT_EQ(field.GetText().ToUTF8(), "57");
    TapKey(ui::kVkDown);
    EXPECT_EQ(field.GetText().ToUTF8(), "55");
    TapWithShift(ui::kVkDown);
    EXPECT_EQ(field.GetText().ToUTF8(), "40");
    // 40 + 2 = 42, + 15 = 57, - 2 = 55, - 15 = 40. Previous and start are equal in every row
    // because each key press counts as a change of its own, unlike the moves within a drag.
    EXPECT_EQ(Sent(), (Numbers{{3, 42, 40, 40}, {3, 57, 42, 42}, {3, 55, 57, 57}, {3, 40, 55, 55}}));
    EXPECT_EQ(pane.GetSlider()->GetValue(), 40.0);
    EXPECT_EQ(pane.GetValue(), 40.0);
}

TEST_F(EditSliderTest, StepsStopAtTheMaximumWithoutAMessage)
{
    CEditSlider& pane = BuildOne(", slider_maximum: 100, slider_value: 95");
    Focus(*pane.GetField());
    recorder.Clear();
    TapWithShift(ui::kVkUp);
    TapKey(ui::kVkUp);
    // The step with Shift would pass the maximum and is cut to 100, which is still a change from
    // 95 and is sent. The plain step after it finds the value already at 100, so no second row
    // appears.
    EXPECT_EQ(Sent(), (Numbers{{3, 100, 95, 95}}));
    EXPECT_EQ(pane.GetField()->GetText().ToUTF8(), "100");
}

TEST_F(EditSliderTest, ADisabledPaneIgnoresTheArrowKeys)
{
    CEditSlider& pane = BuildOne(", slider_maximum: 100, slider_value: 30");
    pane.Disable();
    Pump();
    recorder.Clear();
    // The key is given straight to the pane, without going through the focus, so what is tested is
    // the pane's own refusal and not the absence of a focused field.
    Tarvik::CKeyboardMessage up(ui::kMsgKeyDown, ui::kVkUp, 1, false);
    pane.HandleKey(up);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(pane.GetSlider()->GetValue(), 30.0);
}

TEST_F(EditSliderTest, SetAllConstrainsAndShowsInBothWithoutAMessage)
{
    CEditSlider& pane = BuildOne(", slider_maximum: 100, slider_value: 30");
    recorder.Clear();
    // The new limits must take effect before the value is constrained: 150 becomes 120, whereas
    // the old maximum of 100 would have given 100.
    pane.SetAll(150, 0, 120);
    EXPECT_EQ(pane.GetValue(), 120.0);
    EXPECT_EQ(pane.GetField()->GetText().ToUTF8(), "120");
    EXPECT_EQ(pane.GetSlider()->GetValue(), 120.0);
    EXPECT_EQ(pane.GetSlider()->GetMaximum(), 120.0);
    pane.SetAll(-5, 0, 120);
    EXPECT_EQ(pane.GetField()->GetText().ToUTF8(), "0");
    EXPECT_EQ(pane.GetSlider()->GetValue(), 0.0);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(EditSliderTest, OtherMessagesAreNotRelayed)
{
    CEditSlider& pane = BuildOne(", slider_maximum: 100, slider_value: 30");
    recorder.Clear();
    // The sender is the pane's real slider, but the id 77 is not one of the ids its children use.
    // The pane must go by the id, leave the message unhandled and keep 30 although the message
    // carries 60.
    Tarvik::CValMsg<Tarvik::CNumber> stranger(pane.GetSlider(), 77, 2, {60}, {30}, {30});
    EXPECT_FALSE(pane.HandleValue(stranger));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(pane.GetValue(), 30.0);
}

// ---- a label inside the pane ----

TEST_F(EditSliderTest, ALabelInsideBecomesTheFieldsLabel)
{
    CEditSlider& pane = BuildShown("CPane(view_id: 5, width: 20, height: 20, view_options: 28);"
                                   " CEditSlider(view_id: 9, slider_maximum: 100, slider_value: 10) {"
                                   " CStaticText(view_id: 1, text: '&Gain', frame_interior: 1); }");
    auto* label = Find<Tarvik::CStaticText>(1);
    ASSERT_NE(label, nullptr);
    // The label's layout names no targets, so both ids are filled in, with the pane's id and not
    // that of the inner field. The pane then passes focus and scrubbing on to the field.
    EXPECT_EQ(label->GetHotKeyID(), kPaneID);
    EXPECT_EQ(label->GetScrubID(), kPaneID);
    EXPECT_EQ(label->GetScrubTarget(), static_cast<Tarvik::CPane*>(&pane));
    EXPECT_TRUE(label->CanScrubTarget());

    // Its mnemonic focuses the field.
    ASSERT_TRUE(Find<Tarvik::CPane>(5)->MakeTarget(false));
    // The key that follows is a lower case g while the label marks a capital G, so the match must
    // ignore case.
    Window().SetAcceleratorsShown(true);
    Tarvik::CKeyboardMessage key(ui::kMsgChar, u'g', 1, false);
    EXPECT_TRUE(Window().HandleHotKey(key));
    Pump();
    EXPECT_TRUE(pane.GetField()->IsTarget());

    // Scrubbing steps the field by the minor increment per pixel, relayed under the pane's id.
    recorder.Clear();
    // The three calls open, continue and close one scrub; their last arguments 5, 6 and 7 come
    // back as the words of the relayed messages. The middle argument is the distance: 4 pixels at
    // a step of 1 take 10 to 14, and the closing call with 0 adds nothing.
    pane.Scrub(Tarvik::CMouseLocation(0, 0, Tarvik::CModifierKeys{}, 1.0), 0, 5);
    pane.Scrub(Tarvik::CMouseLocation(4, 0, Tarvik::CModifierKeys{}, 1.25), 4, 6);
    pane.Scrub(Tarvik::CMouseLocation(4, 0, Tarvik::CModifierKeys{}, 1.5), 0, 7);
    // Here the 7 comes before the final 2, the opposite of a drag on the slider. Code listening to
    // the pane must accept either order.
    EXPECT_EQ(Sent(), (Numbers{{5, 10, 10, 10}, {6, 14, 10, 10}, {7, 14, 10, 10}, {2, 14, 10, 10}}));
    EXPECT_EQ(pane.GetSlider()->GetValue(), 14.0);
}

TEST_F(EditSliderTest, ALabelWithItsOwnTargetsKeepsThem)
{
    BuildShown("CEditNumber(view_id: 4, width: 40, height: 20);"
               " CEditSlider(view_id: 9, slider_maximum: 100) {"
               " CStaticText(view_id: 1, text: '&Gain', hotkey_id: 4, frame_interior: 1);"
               " CStaticText(view_id: 2, text: 'Other', frame_interior: 2); }");
    auto* label = Find<Tarvik::CStaticText>(1);
    auto* second = Find<Tarvik::CStaticText>(2);
    ASSERT_TRUE(label != nullptr && second != nullptr);
    // The two targets are filled in separately: the hot key id given in the layout stays 4, while
    // the scrub id was left open and so becomes the pane's.
    EXPECT_EQ(label->GetHotKeyID(), 4u);
    EXPECT_EQ(label->GetScrubID(), kPaneID);
    EXPECT_EQ(second->GetHotKeyID(), 0u) << "only the first label is taken";
    EXPECT_EQ(second->GetScrubID(), 0u);
}

TEST_F(EditSliderTest, ThePlacesForLabelsLieBesideAndBeyondTheField)
{
    for (bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        std::unique_ptr<RightToLeft> mirrored = rtl ? std::make_unique<RightToLeft>() : nullptr;
        // The indent of 20 makes room beyond the field. Left to right, that place runs from
        // in.right - 22 to in.right - 6, 16 pixels wide; with no indent its left edge would lie to
        // the right of its right edge.
        CEditSlider& pane = BuildOne(", width: 240, height: 60, slider_maximum: 100, edit_indent: 20");
        Rect in;
        pane.GetInterior(in);
        const Rect field = FrameInParent(*pane.GetField());
        const int32_t sliderTop = FrameInParent(*pane.GetSlider()).top;
        auto kind = [&pane](int32_t k) {
            Rect r;
            pane.GetInteriorOfKind(r, k);
            return E(r);
        };
        if (rtl) {
            // Beyond the field toward the slider's start (the right), and from the left edge
            // to 2 pixels before the field; all down to the slider.
            const Edges beside{field.right + 4, in.top, in.right - 6, sliderTop};
            const Edges before{in.left, in.top, field.left - 2, sliderTop};
            // Mirrored, the kinds of a pair coincide, since both reach down to the slider.
            EXPECT_EQ(kind(0), beside);
            EXPECT_EQ(kind(1), beside);
            EXPECT_EQ(kind(2), before);
            EXPECT_EQ(kind(3), before);
        } else {
            // Kinds 0 and 1 share their left, top and right edges and differ in the bottom: 0
            // reaches down to the slider, 1 stops level with the field. Kinds 2 and 3 differ in
            // the same way on the field's other side.
            EXPECT_EQ(kind(0), (Edges{in.left + 6, in.top, field.left - 4, sliderTop}));
            EXPECT_EQ(kind(1), (Edges{in.left + 6, in.top, field.left - 4, field.bottom}));
            EXPECT_EQ(kind(2), (Edges{field.right + 4, in.top, in.right - 6, sliderTop}));
            EXPECT_EQ(kind(3), (Edges{field.right + 4, in.top, in.right - 6, field.bottom}));
        }
    }
}

}  // namespace editslidertest

namespace editslidertest {

TEST_F(EditSliderTest, HostileLayoutNumbersStayBounded)
{
    // Counts and distances from a layout text: nothing wraps past 32 bits, nothing crashes.
    CEditSlider& pane = BuildOne(", text_digits: 2000000000, edit_indent: 2000000000, white_space: -50,"
                                 " text_lines: 2000000000, slider_maximum: 2000000000");
    const Rect frame = FrameInParent(pane);
    // At two pixels a digit or more, two thousand million digits already exceed the 32-bit limit
    // of 2147483647. A wrapped product could come out negative, and the frame would then have its
    // edges the wrong way round.
    EXPECT_GT(frame.right - frame.left, 0);
    EXPECT_GT(frame.bottom - frame.top, 0);
    const Rect field = FrameInParent(*pane.GetField());
    // Zero is allowed here, unlike for the pane: the field may be squeezed to nothing but must not
    // be inverted.
    EXPECT_GE(field.right - field.left, 0);
    EXPECT_GE(field.bottom - field.top, 0);
    EXPECT_EQ(pane.GetField()->GetWhiteSpace().left, 2) << "negative white space reads as none, inside the frame";
}

}  // namespace editslidertest
