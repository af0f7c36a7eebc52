// Slider popups and popup slider buttons: the popup's size from its positions and the
// slider's frame inside it, arrow keys relayed under the popup's id, and the button's
// press-drag-release and click gestures followed on a test clock, with the popup placed at
// its anchor.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/controls/CKovraSlider.h"
#include "framework/controls/CPopupSlider.h"
#include "framework/controls/CSliderPopup.h"
#include "framework/process/CProcess.h"
#include "framework/process/Registries.h"
#include "framework/views/CMouseEvent.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/ScriptedInput.h"
#include "tests/framework/kit/TrackingFixture.h"

namespace sliderpopuptest {

namespace ui = platform::ui;
using kvtest::Edges;
using kvtest::FrameInParent;
using Tarvik::CKovraSlider;
using Tarvik::CPopupSlider;
using Tarvik::CSliderPopup;
using Tarvik::Rect;

constexpr uint32_t kOwnerID = 9;
constexpr uint32_t kPopupID = 77;
constexpr uint32_t kButtonID = 3;

using kvtest::WordsOf;

class SliderPopupTest : public kvtest::TrackingFixture {
protected:
    void SetUp() override
    {
        TrackingFixture::SetUp();
        clearLogOnPress_ = true;
    }

    Tarvik::CView* BuildOwner()
    {
        Build("CWindow(width: 160, height: 120) { CPane(view_id: 9, width: 20, height: 20); }");
        return Find<Tarvik::CPane>(kOwnerID);
    }
    // A popup of 0 ... 100 at 50, steps 1 and 10, opened with its top left at a point of the
    // screen.
    std::unique_ptr<CSliderPopup> Open(Tarvik::CView* owner, int32_t positions, int32_t size, int32_t orientation)
    {
        auto popup =
            std::make_unique<CSliderPopup>(owner, positions, kPopupID, size, orientation, 0, 0.0, 50, 0, 100, 1, 10);
        popup->OpenAt({300, 200}, 0, 0, &Tarvik::PassThroughRound);
        Pump();
        return popup;
    }
};

TEST_F(SliderPopupTest, TheWindowFitsOnePixelPerPosition)
{
    // Length = allowance + positions + 5, thickness = slider thickness + 9; the slider stands
    // 6 pixels off the side its thumb points to and 3 off the others.
    const struct {
        const char* name;
        int32_t positions, size, orientation;
        int32_t width, height;
        Rect slider;
    } cases[] = {
        {"normal",
         101,
         CKovraSlider::kControlSize_Normal,
         CKovraSlider::kControlOrient_Default,
         13 + 101 + 5,
         12 + 9,
         {3, 6, 119 - 3, 6 + 12}},
        {"pointing down",
         101,
         CKovraSlider::kControlSize_Normal,
         CKovraSlider::kControlOrient_Down,
         119,
         21,
         {3, 3, 119 - 3, 3 + 12}},
        {"large vertical",
         51,
         CKovraSlider::kControlSize_Large,
         CKovraSlider::kControlOrient_Vertical,
         16 + 9,
         17 + 51 + 5,
         {6, 3, 6 + 16, 73 - 3}},
        {"large pointing right",
         51,
         CKovraSlider::kControlSize_Large,
         CKovraSlider::kControlOrient_Right,
         25,
         73,
         {3, 3, 3 + 16, 73 - 3}},
    };
    Tarvik::CView* owner = BuildOwner();
    ASSERT_NE(owner, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CSliderPopup> popup = Open(owner, c.positions, c.size, c.orientation);
        const Tarvik::Point size = popup->GetPopupSize();
        EXPECT_EQ(size.x, c.width);
        EXPECT_EQ(size.y, c.height);
        ASSERT_TRUE(popup->IsRunning());
        Rect client;
        ASSERT_TRUE(ui::GetClientRect(popup->GetHandle(), client));
        EXPECT_EQ(client.right - client.left, c.width);
        EXPECT_EQ(client.bottom - client.top, c.height);
        CKovraSlider* slider = popup->GetSlider();
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(Edges(FrameInParent(*slider)), Edges(c.slider));
        EXPECT_EQ(slider->GetID(), Tarvik::ids::roleSliderPopupSlider);
        int32_t first = 0, last = 0;
        slider->GetPositionRange(first, last);
        EXPECT_EQ(last - first + 1, c.positions) << "one position per pixel";
        popup->Stop();
        EXPECT_EQ(popup->GetSlider(), nullptr) << "the slider goes with the window";
    }
}

TEST_F(SliderPopupTest, ArrowKeysStepTheSliderAndTheOwnerHearsThePopup)
{
    Tarvik::CView* owner = BuildOwner();
    ASSERT_NE(owner, nullptr);
    std::unique_ptr<CSliderPopup> popup = Open(owner, 101, 0, 0);
    ASSERT_NE(popup->GetSlider(), nullptr);
    const struct {
        uint32_t key;
        bool shift;
        double expected;
    } cases[] = {
        {0x26, true, 40},   // Up with Shift: back by the major step
        {0x27, false, 41},  // Right: on by the minor step
        {0x28, true, 51},   // Down with Shift
        {0x25, false, 50},  // Left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        recorder.Clear();
        Tarvik::CKeyboardMessage key(ui::kMsgKeyDown, c.key, 1, false);
        key.modifiers = {};
        key.modifiers.SetShift(c.shift);
        const double before = popup->GetValue();
        EXPECT_TRUE(popup->HandleKey(key));
        EXPECT_DOUBLE_EQ(popup->GetValue(), c.expected);
        EXPECT_DOUBLE_EQ(popup->GetSlider()->GetValue(), c.expected);
        ASSERT_EQ(recorder.log.size(), 1u);
        const kvtest::Recorded& sent = recorder.log[0];
        EXPECT_EQ(sent.id, kPopupID);
        EXPECT_EQ(sent.word, 3u);
        EXPECT_EQ(sent.sender, static_cast<Tarvik::CMessenger*>(popup.get()));
        EXPECT_DOUBLE_EQ(sent.values[0], c.expected);
        EXPECT_DOUBLE_EQ(sent.values[1], before);
        EXPECT_DOUBLE_EQ(sent.values[2], before);
    }
    // Other keys are not the popup's; new numbers reach the slider at once.
    Tarvik::CKeyboardMessage other(ui::kMsgKeyDown, 'A', 1, false);
    recorder.Clear();
    EXPECT_FALSE(popup->HandleKey(other));
    popup->SetAll(250, 0, 200);
    EXPECT_DOUBLE_EQ(popup->GetSlider()->GetValue(), 200);
    EXPECT_DOUBLE_EQ(popup->GetSlider()->GetMaximum(), 200);
}

class PopupSliderTest : public SliderPopupTest {
protected:
    CPopupSlider* BuildButton(const std::string& properties = "")
    {
        Build("CWindow(width: 160, height: 120) { CPopupSlider(view_id: 3, slider_maximum: 100, slider_value: 50" +
              (properties.empty() ? std::string() : ", " + properties) + "); }");
        return Find<CPopupSlider>(kButtonID);
    }
    Rect ScreenInterior(const CPopupSlider& button)
    {
        Rect r;
        button.GetInterior(r);
        Tarvik::Point offset;
        button.GetOffsetToScreen(offset);
        return {r.left + offset.x, r.top + offset.y, r.right + offset.x, r.bottom + offset.y};
    }
    // The screen point over the popup's slider at thumb position p, the popup's top left
    // lying at the anchor: the slider starts 3 in and 6 down; its middle row.
    static ui::Point OverSlider(ui::Point anchor, int32_t p) { return {anchor.x + 3 + p, anchor.y + 6 + 6}; }
    // Lets more than a double-click interval pass on the test clock.
    Step Linger()
    {
        return [this] { clock_.tenths += 10ull * (ui::GetDoubleClickTime() + 100); };
    }
    static bool IsOpen(const CPopupSlider& button)
    {
        uint32_t state = 0;
        button.GetButtonState(state);
        return (state & CPopupSlider::kPopupOpen) != 0;
    }
};

TEST_F(PopupSliderTest, PressDragAndLateReleaseClosesThePopupAndRelaysUnderTheButtonsID)
{
    CPopupSlider* button = BuildButton();
    ASSERT_NE(button, nullptr);
    const Rect interior = ScreenInterior(*button);
    const ui::Point anchor{interior.left, interior.bottom};
    // Thumb positions run from 6, one value per pixel of 0 ... 100.
    Press(*button, {4, 4},
          {MoveToScreen(OverSlider(anchor, 6 + 20)), MoveToScreen(OverSlider(anchor, 6 + 30)), Linger()});
    const std::vector<std::pair<uint32_t, double>> expected{{5, 50}, {6, 20}, {6, 30}, {2, 30}, {7, 30}};
    EXPECT_EQ(WordsOf(recorder.log, kButtonID), expected);
    for (const kvtest::Recorded& r : recorder.log)
        if (r.kind == kvtest::Recorded::kValue && r.id == kButtonID) {
            EXPECT_EQ(r.sender, static_cast<Tarvik::CMessenger*>(button));
            EXPECT_DOUBLE_EQ(r.values[2], 50) << "the value at the press";
        }
    EXPECT_DOUBLE_EQ(button->GetValue(), 30);
    ASSERT_NE(button->GetPopup(), nullptr);
    EXPECT_FALSE(button->GetPopup()->IsRunning());
    EXPECT_FALSE(IsOpen(*button));
}

TEST_F(PopupSliderTest, AQuickClickLeavesThePopupOpenAtTheAnchorAndASecondPressClosesIt)
{
    CPopupSlider* button = BuildButton();
    ASSERT_NE(button, nullptr);
    Press(*button, {4, 4});
    ASSERT_NE(button->GetPopup(), nullptr);
    EXPECT_TRUE(button->GetPopup()->IsRunning());
    EXPECT_TRUE(IsOpen(*button)) << "the button keeps its pressed look";
    EXPECT_TRUE(WordsOf(recorder.log, kButtonID).empty());
    // The defaults put the popup's top left on the interior's bottom left.
    const Rect interior = ScreenInterior(*button);
    Rect bounds;
    button->GetPopup()->GetScreenBounds(bounds);
    EXPECT_EQ(bounds.left, interior.left);
    EXPECT_EQ(bounds.top, interior.bottom);
    EXPECT_EQ(bounds.right - bounds.left, 119);
    EXPECT_DOUBLE_EQ(button->GetPopup()->GetSlider()->GetValue(), 50);
    // New numbers for the button reach the open popup's slider at once.
    button->SetAll(70, 0, 100);
    EXPECT_DOUBLE_EQ(button->GetPopup()->GetSlider()->GetValue(), 70);

    Press(*button, {4, 4});
    EXPECT_FALSE(button->GetPopup()->IsRunning());
    EXPECT_FALSE(IsOpen(*button));

    // Opened again by a click, Escape-like closing through the popup tells the button.
    Press(*button, {4, 4});
    ASSERT_TRUE(button->GetPopup()->IsRunning());
    button->GetPopup()->Stop();
    EXPECT_FALSE(IsOpen(*button));
}

TEST_F(PopupSliderTest, TheAnchorFollowsThePlacementFractions)
{
    // The anchor at the interior's bottom right, the popup's top right on it.
    CPopupSlider* button = BuildButton("popup_pos_x: 1, menu_pos_x: 1");
    ASSERT_NE(button, nullptr);
    Press(*button, {4, 4});
    ASSERT_NE(button->GetPopup(), nullptr);
    const Rect interior = ScreenInterior(*button);
    Rect bounds;
    button->GetPopup()->GetScreenBounds(bounds);
    EXPECT_EQ(bounds.right, interior.right);
    EXPECT_EQ(bounds.top, interior.bottom);
}

TEST_F(PopupSliderTest, PressesOutsideOrOnADisabledButtonOpenNothing)
{
    CPopupSlider* button = BuildButton();
    ASSERT_NE(button, nullptr);
    Rect interior;
    button->GetInterior(interior);
    Press(*button, {interior.right, 4});
    EXPECT_EQ(button->GetPopup(), nullptr);
    button->Disable();
    Press(*button, {4, 4});
    EXPECT_EQ(button->GetPopup(), nullptr);
    EXPECT_FALSE(IsOpen(*button));
}

TEST_F(PopupSliderTest, UnsetSizesComeFromTheGraphicAndTheInteriorWidth)
{
    Build("CWindow(width: 200, height: 80, placement: place_row) {"
          " CPopupSlider(view_id: 1); CPopupSlider(view_id: 2, interior_width: 30); }");
    auto* plain = Find<CPopupSlider>(1);
    auto* wide = Find<CPopupSlider>(2);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(plain->GetGraphic(), nullptr);
    const Rect insets = Tarvik::CButtonGraphic::GetContentInsetsOf(*plain->GetGraphic());
    const int32_t content = plain->GetGraphic()->GetDefaultContentWidth();
    const Rect a = FrameInParent(*plain), b = FrameInParent(*wide);
    EXPECT_EQ(a.right - a.left, content + insets.left + insets.right);
    EXPECT_EQ(b.right - b.left, 30 + insets.left + insets.right);
}

}  // namespace sliderpopuptest
