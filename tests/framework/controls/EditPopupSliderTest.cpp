// Number fields with a popup slider: measuring from the digits of the range, the field and
// button areas, the popup opened right-aligned under the control for a press-drag-release
// gesture or a click, every change relayed under the pane's id, arrow keys, rollover, the
// target landing in the field, and the classic and themed looks.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/controls/CEditNumber.h"
#include "framework/controls/CEditPopupSlider.h"
#include "framework/controls/CKovraSlider.h"
#include "framework/controls/CSliderPopup.h"
#include "framework/process/CProcess.h"
#include "framework/process/Registries.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/ScriptedInput.h"
#include "tests/framework/kit/TrackingFixture.h"
#include "tests/framework/kit/ThemeRecorder.h"

namespace editpopupslidertest {

namespace ui = platform::ui;
using kvtest::Edges;
using kvtest::FrameInParent;
using Tarvik::CEditPopupSlider;
using Tarvik::Rect;

constexpr uint32_t kPaneID = 3;
constexpr int kFace = 15, kShadow = 16, kHilite = 20, kWindow = 5;

using kvtest::WordsOf;

class EditPopupSliderTest : public kvtest::TrackingFixture {
protected:
    void SetUp() override
    {
        TrackingFixture::SetUp();
        clearLogOnPress_ = true;
    }

    CEditPopupSlider* BuildPane(const std::string& properties = "")
    {
        Build("CWindow(width: 200, height: 120) { CEditPopupSlider(view_id: 3, width: 80, height: 22,"
              " slider_maximum: 100, slider_value: 50" +
              (properties.empty() ? std::string() : ", " + properties) + "); }");
        return Find<CEditPopupSlider>(kPaneID);
    }
    static Rect ScreenInterior(const CEditPopupSlider& pane)
    {
        Rect r;
        pane.GetInterior(r);
        Tarvik::Point offset;
        pane.GetOffsetToScreen(offset);
        return {r.left + offset.x, r.top + offset.y, r.right + offset.x, r.bottom + offset.y};
    }
    // The screen point over the open popup's slider where its thumb stands for value v of
    // 0 ... 100: one position per value from the first one, on the slider's middle row.
    static ui::Point OverSlider(const CEditPopupSlider& pane, int32_t v)
    {
        Tarvik::CSliderPopup* popup = pane.GetPopup();
        if (popup == nullptr || popup->GetSlider() == nullptr)
            return {0, 0};
        Rect bounds;
        popup->GetScreenBounds(bounds);
        const Rect slider = FrameInParent(*popup->GetSlider());
        int32_t first = 0, last = 0;
        popup->GetSlider()->GetPositionRange(first, last);
        return {bounds.left + slider.left + first + v, bounds.top + (slider.top + slider.bottom) / 2};
    }
    static Step MoveToValue(CEditPopupSlider& pane, int32_t v)
    {
        return [&pane, v] { ui::test::MouseMove(OverSlider(pane, v)); };
    }
    // Lets more than a double-click interval pass on the test clock.
    Step Linger()
    {
        return [this] { clock_.tenths += 10ull * (ui::GetDoubleClickTime() + 100); };
    }
    // A point well inside the arrow button.
    static ui::Point OnButton(const CEditPopupSlider& pane)
    {
        Rect r;
        pane.GetInterior(r);
        return {r.right - 8, (r.top + r.bottom) / 2};
    }
};

TEST_F(EditPopupSliderTest, AnUnsizedPaneMeasuresTheDigitsOfItsRange)
{
    // d = the width of "0", line = ascent + descent + leading of the control font.
    const struct {
        const char* properties;
        int32_t digits;  // digit widths expected
        int32_t pad;     // "pad_width"
    } cases[] = {
        {"slider_maximum: 100", 3, 0},
        {"slider_minimum: -100, slider_maximum: 100", 3 + 1, 0},
        {"number_minimum: -5, number_maximum: 20", 2 + 1, 0},
        {"slider_maximum: 99999", 5, 0},
        {"slider_maximum: '9.5'", 2, 0},
        {"slider_maximum: 0", 1, 0},
        {"slider_maximum: 100, text_digits: 7", 7, 0},
        {"slider_maximum: 100, pad_width: 9", 3, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.properties);
        Build(std::string("CWindow(width: 300, height: 80) { CEditPopupSlider(view_id: 3, ") + c.properties + "); }");
        auto* pane = Find<CEditPopupSlider>(kPaneID);
        ASSERT_NE(pane, nullptr);
        Tarvik::CSystemPort* port = Window().GetPort();
        ASSERT_NE(port, nullptr);
        const Tarvik::CFont& font = *Tarvik::ReadControlFont(Tarvik::CViewParams());
        Tarvik::CFontMetrics metrics;
        port->GetFontMetricsOf(font, metrics);
        const int32_t d = port->MeasureTextWith(Tarvik::CString("0"), font, 0);
        ASSERT_GT(d, 0);
        const Rect r = FrameInParent(*pane);
        EXPECT_EQ(r.right - r.left, c.digits * d + 6 + 17 + 2 + c.pad);
        EXPECT_EQ(r.bottom - r.top, metrics.ascent + metrics.descent + metrics.externalLeading + 2 + 4);
    }
}

TEST_F(EditPopupSliderTest, TheFieldSitsInsideTheFrameLeftOfTheButton)
{
    CEditPopupSlider* pane = BuildPane();
    ASSERT_NE(pane, nullptr);
    Rect i;
    pane->GetInterior(i);
    Rect fieldFrame, field, button;
    pane->GetFieldFrameRect(fieldFrame);
    pane->GetFieldRect(field);
    pane->GetButtonRect(button);
    EXPECT_EQ(Edges(fieldFrame), Edges(Rect{i.left, i.top, i.right - 17, i.bottom}));
    EXPECT_EQ(Edges(field), Edges(Rect{i.left + 2, i.top + 2, i.right - 17 - 2, i.bottom - 2}));
    EXPECT_EQ(Edges(button), Edges(Rect{i.right - 19, i.top, i.right, i.bottom}));
    Tarvik::CEditNumber* number = pane->GetField();
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->GetID(), Tarvik::ids::roleEditPopupSliderEdit);
    // The field's own frame starts one pixel further in at the left and top.
    EXPECT_EQ(Edges(FrameInParent(*number)), Edges(Rect{field.left + 1, field.top + 1, field.right, field.bottom}));
    EXPECT_DOUBLE_EQ(number->GetStoredValue(), 50);
    // The target never stays on the pane itself.
    EXPECT_EQ(pane->GetEligibleSelf(), static_cast<Tarvik::CMessenger*>(number));
    EXPECT_EQ(pane->FindPreferredTarget(), static_cast<Tarvik::CMessenger*>(number));
    // A pane that keeps the focus off on clicks is its own candidate again.
    pane->SetNoFocusOnClick(true);
    EXPECT_NE(pane->GetEligibleSelf(), static_cast<Tarvik::CMessenger*>(number));
    EXPECT_NE(pane->FindPreferredTarget(), static_cast<Tarvik::CMessenger*>(number));
}

TEST_F(EditPopupSliderTest, PressDragAndLateReleaseRelaysUnderThePanesIDAndClosesThePopup)
{
    CEditPopupSlider* pane = BuildPane();
    ASSERT_NE(pane, nullptr);
    Press(*pane, OnButton(*pane), {MoveToValue(*pane, 20), MoveToValue(*pane, 30), Linger()});
    // The field held the focus: handing it to the popup commits it (word 4) first.
    const std::vector<std::pair<uint32_t, double>> expected{{4, 50}, {5, 50}, {6, 20}, {6, 30}, {2, 30}, {7, 30}};
    EXPECT_EQ(WordsOf(recorder.log, kPaneID), expected);
    EXPECT_TRUE(WordsOf(recorder.log, Tarvik::ids::roleEditPopupSliderPopup).empty());
    EXPECT_TRUE(WordsOf(recorder.log, Tarvik::ids::roleSliderPopupSlider).empty());
    for (const kvtest::Recorded& r : recorder.log) {
        if (r.kind != kvtest::Recorded::kValue || r.id != kPaneID)
            continue;
        EXPECT_EQ(r.sender, static_cast<Tarvik::CMessenger*>(pane));
        EXPECT_DOUBLE_EQ(r.values[2], 50) << "the value at the press";
    }
    EXPECT_DOUBLE_EQ(pane->GetValue(), 30);
    ASSERT_NE(pane->GetField(), nullptr);
    EXPECT_DOUBLE_EQ(pane->GetField()->GetStoredValue(), 30) << "the field follows the popup";
    ASSERT_NE(pane->GetPopup(), nullptr);
    EXPECT_EQ(pane->GetPopup()->GetID(), Tarvik::ids::roleEditPopupSliderPopup);
    EXPECT_FALSE(pane->GetPopup()->IsRunning());
    EXPECT_FALSE(pane->IsOpen());
}

TEST_F(EditPopupSliderTest, AClickOpensThePopupRightAlignedThreeBelowAndASecondPressClosesIt)
{
    CEditPopupSlider* pane = BuildPane();
    ASSERT_NE(pane, nullptr);
    Press(*pane, OnButton(*pane));
    ASSERT_NE(pane->GetPopup(), nullptr);
    EXPECT_TRUE(pane->GetPopup()->IsRunning());
    EXPECT_TRUE(pane->IsOpen()) << "the button keeps its pressed look";
    const std::vector<std::pair<uint32_t, double>> committed{{4, 50}};
    EXPECT_EQ(WordsOf(recorder.log, kPaneID), committed) << "only the field's commit as the popup takes the focus";
    const Rect interior = ScreenInterior(*pane);
    Rect bounds;
    pane->GetPopup()->GetScreenBounds(bounds);
    EXPECT_EQ(bounds.right, interior.right);
    EXPECT_EQ(bounds.top, interior.bottom + 3);
    ASSERT_NE(pane->GetPopup()->GetSlider(), nullptr);
    EXPECT_DOUBLE_EQ(pane->GetPopup()->GetSlider()->GetValue(), 50);

    // New numbers reach the field and the open popup's slider at once.
    pane->SetAll(70, 0, 100);
    EXPECT_DOUBLE_EQ(pane->GetPopup()->GetSlider()->GetValue(), 70);
    EXPECT_DOUBLE_EQ(pane->GetField()->GetStoredValue(), 70);

    Press(*pane, OnButton(*pane));
    EXPECT_FALSE(pane->GetPopup()->IsRunning());
    EXPECT_FALSE(pane->IsOpen());

    // Opened again, a popup closed from its own side tells the pane.
    Press(*pane, OnButton(*pane));
    ASSERT_TRUE(pane->GetPopup()->IsRunning());
    EXPECT_TRUE(pane->IsOpen());
    pane->GetPopup()->Stop();
    EXPECT_FALSE(pane->IsOpen());
}

TEST_F(EditPopupSliderTest, PressesOffTheButtonOrOnADisabledPaneOpenNothing)
{
    CEditPopupSlider* pane = BuildPane();
    ASSERT_NE(pane, nullptr);
    Rect button;
    pane->GetButtonRect(button);
    Press(*pane, {button.left - 1, 5});
    EXPECT_EQ(pane->GetPopup(), nullptr);
    Press(*pane, {button.right, 5});
    EXPECT_EQ(pane->GetPopup(), nullptr);
    pane->Disable();
    Press(*pane, OnButton(*pane));
    EXPECT_EQ(pane->GetPopup(), nullptr);
    EXPECT_FALSE(pane->IsOpen());
}

TEST_F(EditPopupSliderTest, OddLayoutNumbersStillGiveAWorkingPopup)
{
    // Position counts from a layout are bounded by the popup; numbers out of range are held.
    for (const char* properties : {"slider_positions: -7", "slider_positions: 2000000000",
                                   "slider_minimum: 10, slider_maximum: 20", "slider_positions: 0"}) {
        SCOPED_TRACE(properties);
        CEditPopupSlider* pane = BuildPane(properties);
        ASSERT_NE(pane, nullptr);
        EXPECT_GE(pane->GetValue(), pane->GetMinimum());
        EXPECT_LE(pane->GetValue(), pane->GetMaximum());
        Press(*pane, OnButton(*pane));
        ASSERT_NE(pane->GetPopup(), nullptr);
        EXPECT_TRUE(pane->GetPopup()->IsRunning());
        Press(*pane, OnButton(*pane));
        EXPECT_FALSE(pane->GetPopup()->IsRunning());
    }
}

TEST_F(EditPopupSliderTest, ArrowKeysStepTheFieldAndThePopupFollows)
{
    CEditPopupSlider* pane = BuildPane("minor_increment: 2, major_increment: 15");
    ASSERT_NE(pane, nullptr);
    Press(*pane, OnButton(*pane));
    ASSERT_NE(pane->GetPopup(), nullptr);
    ASSERT_NE(pane->GetPopup()->GetSlider(), nullptr);
    const struct {
        uint32_t key;
        bool shift;
        double expected;
    } cases[] = {
        {0x26, false, 52},  // Up: the minor step
        {0x26, true, 67},   // Shift+Up: the major step
        {0x28, false, 65},  // Down
        {0x28, true, 50},   // Shift+Down
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << (c.shift ? " with Shift" : ""));
        recorder.Clear();
        const double before = pane->GetValue();
        Tarvik::CKeyboardMessage key(ui::kMsgKeyDown, c.key, 1, false);
        key.modifiers = {};
        key.modifiers.SetShift(c.shift);
        EXPECT_TRUE(pane->HandleKey(key));
        EXPECT_DOUBLE_EQ(pane->GetValue(), c.expected);
        EXPECT_DOUBLE_EQ(pane->GetField()->GetStoredValue(), c.expected);
        EXPECT_DOUBLE_EQ(pane->GetPopup()->GetSlider()->GetValue(), c.expected);
        const std::vector<std::pair<uint32_t, double>> words{{3, c.expected}};
        EXPECT_EQ(WordsOf(recorder.log, kPaneID), words);
        ASSERT_FALSE(recorder.log.empty());
        EXPECT_DOUBLE_EQ(recorder.log.back().values[1], before);
    }
    // Other keys are not the pane's to step with; a disabled pane steps nothing.
    Tarvik::CKeyboardMessage other(ui::kMsgKeyDown, 'A', 1, false);
    recorder.Clear();
    (void)pane->HandleKey(other);
    EXPECT_TRUE(WordsOf(recorder.log, kPaneID).empty());
    pane->Disable();
    Tarvik::CKeyboardMessage up(ui::kMsgKeyDown, 0x26, 1, false);
    (void)pane->HandleKey(up);
    EXPECT_DOUBLE_EQ(pane->GetValue(), 50);
}

TEST_F(EditPopupSliderTest, ScrubbingStepsTheFieldByTheIncrementPerPixelAndRelaysUnderThePanesID)
{
    CEditPopupSlider* pane = BuildPane("minor_increment: 2");
    ASSERT_NE(pane, nullptr);
    Press(*pane, OnButton(*pane));
    ASSERT_NE(pane->GetPopup(), nullptr);
    ASSERT_TRUE(pane->CanScrub());
    recorder.Clear();
    Tarvik::CMouseLocation at;
    pane->Scrub(at, 0, 5);
    pane->Scrub(at, 3, 6);   // 3 pixels: 50 + 3 x 2
    pane->Scrub(at, -1, 6);  // back one: 56 - 2
    pane->Scrub(at, 0, 7);
    const std::vector<std::pair<uint32_t, double>> expected{{5, 50}, {6, 56}, {6, 54}, {7, 54}, {2, 54}};
    EXPECT_EQ(WordsOf(recorder.log, kPaneID), expected);
    EXPECT_DOUBLE_EQ(pane->GetValue(), 54);
    EXPECT_DOUBLE_EQ(pane->GetPopup()->GetValue(), 54) << "the popup follows the field";
    EXPECT_TRUE(pane->GetField()->IsTarget()) << "scrubbing puts the focus into the field";
    pane->Disable();
    EXPECT_FALSE(pane->CanScrub());
}

TEST_F(EditPopupSliderTest, RolloverFollowsThePointerOverALiveButton)
{
    CEditPopupSlider* pane = BuildPane();
    ASSERT_NE(pane, nullptr);
    Rect button;
    pane->GetButtonRect(button);
    const struct {
        Tarvik::Point point;
        bool over;
    } cases[] = {
        {{button.left, button.top}, true},         {{button.right - 1, button.bottom - 1}, true},
        {{button.right, button.top}, false},       {{button.left - 1, button.top + 2}, false},
        {{button.left + 2, button.bottom}, false}, {{button.left + 2, button.top + 2}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y);
        pane->UpdateRollover(c.point);
        EXPECT_EQ(pane->IsRollover(), c.over);
    }
    pane->MouseExited();
    EXPECT_FALSE(pane->IsRollover());
    pane->Disable();
    pane->UpdateRollover({button.left + 2, button.top + 2});
    EXPECT_FALSE(pane->IsRollover());
}

// Classic look, the window's own surface: rings of the interior and the field area's fill.
TEST_F(EditPopupSliderTest, TheClassicLookLiveAndDisabled)
{
    CEditPopupSlider* pane = BuildPane();
    ASSERT_NE(pane, nullptr);
    const Rect f = FrameInParent(*pane);
    const int32_t x0 = f.left, y0 = f.top, x1 = f.right, y1 = f.bottom;
    const int32_t mx = x0 + 10, my = (y0 + y1) / 2;
    Paint();
    // Live: shadow at the left and top, highlight at the right and bottom, black inside it,
    // the window colour in the field area.
    EXPECT_EQ(Pixel(x0, my), kvtest::SystemColour(kShadow));
    EXPECT_EQ(Pixel(mx, y0), kvtest::SystemColour(kShadow));
    EXPECT_EQ(Pixel(x1 - 1, my), kvtest::SystemColour(kHilite));
    EXPECT_EQ(Pixel(mx, y1 - 1), kvtest::SystemColour(kHilite));
    EXPECT_EQ(Pixel(x0 + 1, my), 0x000000u);
    EXPECT_EQ(Pixel(mx, y0 + 1), 0x000000u);
    EXPECT_EQ(Pixel(x1 - 2, my), 0x000000u);
    EXPECT_EQ(Pixel(mx, y1 - 2), 0x000000u);
    EXPECT_EQ(Pixel(x0 + 2, my), kvtest::SystemColour(kWindow));
    EXPECT_EQ(Pixel(mx, y0 + 2), kvtest::SystemColour(kWindow));

    pane->Disable();
    Paint();
    // Disabled: face outside, shadow inside it, a face-coloured field area and the greyed
    // arrow button, whose edge is drawn in the shadow colour.
    const uint32_t face = kvtest::SystemColour(kFace), shadow = kvtest::SystemColour(kShadow);
    for (const auto& p : {ui::Point{x0, my}, ui::Point{mx, y0}, ui::Point{x1 - 1, my}, ui::Point{mx, y1 - 1},
                          ui::Point{x0, y0}, ui::Point{x1 - 1, y1 - 1}})
        EXPECT_EQ(Pixel(p.x, p.y), face) << "outer ring at " << p.x << ", " << p.y;
    for (const auto& p : {ui::Point{x0 + 1, my}, ui::Point{mx, y0 + 1}, ui::Point{x1 - 2, my}, ui::Point{mx, y1 - 2}})
        EXPECT_EQ(Pixel(p.x, p.y), shadow) << "inner ring at " << p.x << ", " << p.y;
    // The field's own window covers the field area but for its left column and top row.
    for (const auto& p : {ui::Point{x0 + 2, y0 + 2}, ui::Point{x0 + 2, my}, ui::Point{mx, y0 + 2},
                          ui::Point{x1 - 20, y0 + 2}, ui::Point{x0 + 2, y1 - 3}})
        EXPECT_EQ(Pixel(p.x, p.y), face) << "field area at " << p.x << ", " << p.y;
    // The button rectangle starts 19 from the right, one below the top: its edge, then a
    // face bevel and fill.
    EXPECT_EQ(Pixel(x1 - 19, y0 + 4), shadow);
    EXPECT_EQ(Pixel(x1 - 18, y0 + 4), face);
    EXPECT_EQ(Pixel(x1 - 17, y0 + 4), face);
}

TEST_F(EditPopupSliderTest, TheThemedLookDrawsTheEditBoxAndTheComboButton)
{
    kvtest::ThemeRecorder theme;
    CEditPopupSlider* pane = BuildPane();
    ASSERT_NE(pane, nullptr);
    Rect i;
    pane->GetInterior(i);
    const Rect button{i.right - 18, i.top + 1, i.right - 1, i.bottom - 1};
    auto drawsOf = [&] {
        Pump();
        theme.draws.clear();
        pane->DrawNow(true);
        Pump();
        std::vector<std::array<int32_t, 6>> out;
        for (const kvtest::ThemeDraw& d : theme.draws) {
            EXPECT_FALSE(d.clipped);
            const int32_t kind = d.classList == u"EDIT" ? 1 : d.classList == u"COMBOBOX" ? 2 : 0;
            out.push_back(
                {kind * 100 + d.part * 10 + d.state, d.rect.left, d.rect.top, d.rect.right, d.rect.bottom, 0});
        }
        return out;
    };
    using Draws = std::vector<std::array<int32_t, 6>>;
    auto expect = [&](int editState, int comboState) {
        return Draws{{100 + 10 + editState, i.left, i.top, i.right, i.bottom, 0},
                     {200 + 10 + comboState, button.left, button.top, button.right, button.bottom, 0}};
    };
    EXPECT_EQ(drawsOf(), expect(1, 1)) << "normal";
    pane->UpdateRollover({button.left + 2, button.top + 2});
    EXPECT_EQ(drawsOf(), expect(1, 2)) << "hot";
    Press(*pane, OnButton(*pane));
    ASSERT_TRUE(pane->IsOpen());
    EXPECT_EQ(drawsOf(), expect(1, 3)) << "pressed while open";
    Tarvik::CPopup::DismissAll(false);
    EXPECT_FALSE(pane->IsOpen());
    pane->Disable();
    EXPECT_EQ(drawsOf(), expect(4, 4)) << "disabled";

    // Without the combo-box class the pane falls back to the classic look.
    theme.refused.insert(u"COMBOBOX");
    EXPECT_TRUE(drawsOf().empty());
}

}  // namespace editpopupslidertest
