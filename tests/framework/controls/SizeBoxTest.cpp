// The size box in a live headless window: a press resizes the window live between the two
// size-box commands, a filler ignores presses and shows the arrow, and the grip is drawn by
// the system (classic) or by the visual-styles theme.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/controls/CSizeBox.h"
#include "framework/process/CProcess.h"
#include "framework/process/Registries.h"
#include "framework/views/CCursor.h"
#include "framework/views/CWindow.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/RecordingSupervisor.h"
#include "tests/framework/kit/ScriptedInput.h"
#include "tests/framework/kit/TrackingFixture.h"
#include "tests/framework/kit/ThemeRecorder.h"

namespace sizeboxtest {

namespace ui = platform::ui;
using Tarvik::CSizeBox;
using Tarvik::Rect;

constexpr uint32_t kBoxID = 9;
// These must match the 200 by 150 written into the window descriptions that the tests build, since
// kBox and the expected sizes are worked out from them.
constexpr int32_t kWidth = 200, kHeight = 150;
// The box in the window's bottom-right corner, in client coordinates.
constexpr Rect kBox{kWidth - 16, kHeight - 16, kWidth, kHeight};

class SizeBoxTest : public kvtest::TrackingFixture {
protected:
    void SetUp() override
    {
        TrackingFixture::SetUp();
        Build("CWindow(width: 200, height: 150) {}");
    }
    // Paints before clearing the log, so whatever creating and first drawing the box recorded is
    // gone and Commands() starts from an empty list. The fixture keeps no pointer to the box; a
    // test that needs it gone before its window must delete it.
    CSizeBox& AddBox(bool filler)
    {
        auto* box = new CSizeBox(&Window(), kBox, 0, 0, kBoxID, true, filler);
        Paint();
        recorder.Clear();
        return *box;
    }
    // Keeps only the command entries of the supervisor's log, in the order they arrived, so a test
    // can compare whole sequences and not just counts.
    std::vector<uint32_t> Commands() const
    {
        std::vector<uint32_t> out;
        for (const kvtest::Recorded& r : recorder.log)
            if (r.kind == kvtest::Recorded::kCommand)
                out.push_back(r.id);
        return out;
    }
    // Width in x and height in y, read from the live window at each call, which lets a scripted
    // step sample the size in the middle of a drag.
    ui::Point ClientSize()
    {
        ui::Rect r;
        EXPECT_TRUE(ui::GetClientRect(Handle(), r));
        return {r.right - r.left, r.bottom - r.top};
    }
};

TEST_F(SizeBoxTest, APressResizesTheWindowLiveBetweenBeginAndEnd)
{
    AddBox(false);
    // Eight pixels into the 16-pixel box on both axes, at client (192, 142).
    const ui::Point start{kBox.left + 8, kBox.top + 8};
    const ui::Point size0 = ClientSize();
    ASSERT_EQ(size0.x, kWidth);
    ASSERT_EQ(size0.y, kHeight);
    ui::Point during{0, 0};
    std::vector<uint32_t> commandsDuring;
    // Converted to screen coordinates before the press, while the window still has its first size.
    // The pointer travels 30 right and 20 down, so 200 by 150 should become 230 by 170.
    const ui::Point moved = ScreenOfClient({start.x + 30, start.y + 20});
    // The script has to be loaded before the press, because the press itself runs the tracking
    // loop that plays it. The second step runs inside that loop after the move, and its captures
    // hold what was true before the button was let go.
    actions_->Load({MoveToScreen(moved), [&] {
                        during = ClientSize();
                        commandsDuring = Commands();
                    }});
    PressMouse(start);
    Pump();
    // Live: the window had its new size while the button was still down, after the begin.
    EXPECT_EQ(during.x, kWidth + 30);
    EXPECT_EQ(during.y, kHeight + 20);
    EXPECT_EQ(commandsDuring, std::vector<uint32_t>{Tarvik::ids::messageSizeBoxBegin});
    EXPECT_EQ(Commands(), (std::vector<uint32_t>{Tarvik::ids::messageSizeBoxBegin, Tarvik::ids::messageSizeBoxEnd}));
    EXPECT_EQ(ClientSize().x, kWidth + 30);
    EXPECT_EQ(ClientSize().y, kHeight + 20);
}

TEST_F(SizeBoxTest, AFillerShowsTheArrowAndIgnoresPresses)
{
    struct Case {
        const char* name;
        bool filler;
        bool enabled;
        bool sizing;  // the sizing cursor and a resize
    } const kCases[] = {
        {"grip", false, true, true},
        {"filler", true, true, false},
        {"disabled grip", false, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new window, since the grip case leaves its window 20 pixels wider and
        // kBox fits only the starting size. The new window also needs the recorder set as its
        // supervisor again.
        Build("CWindow(width: 200, height: 150) {}");
        Window().SetSupervisor(&recorder);
        CSizeBox& box = AddBox(c.filler);
        if (!c.enabled)
            box.Disable();
        box.SetCursor(Tarvik::CMouseLocation{8, 8, Tarvik::CModifierKeys::GetCurrent(false), 0});
        EXPECT_EQ(ui::GetCursor(),
                  c.sizing ? Tarvik::GetSizeNWSECursor().GetHandle() : Tarvik::GetArrowCursor().GetHandle());
        // Measured from the press at (8, 8) in the box, this is a move of 20 right and 10 down.
        const ui::Point moved = ScreenOfClient({kBox.left + 28, kBox.top + 18});
        if (c.sizing) {
            // The tracking loop plays the move and lets go.
            actions_->Load({MoveToScreen(moved)});
            PressMouse({kBox.left + 8, kBox.top + 8});
        } else {
            // No tracking loop is expected here, so nothing would play a script: the press and the
            // release are sent as separate events.
            PressMouse({kBox.left + 8, kBox.top + 8});
            ReleaseMouse({kBox.left + 28, kBox.top + 18});
        }
        if (c.sizing) {
            EXPECT_EQ(Commands(),
                      (std::vector<uint32_t>{Tarvik::ids::messageSizeBoxBegin, Tarvik::ids::messageSizeBoxEnd}));
            EXPECT_EQ(ClientSize().x, kWidth + 20);
        } else {
            EXPECT_TRUE(Commands().empty());
            EXPECT_EQ(ClientSize().x, kWidth);
            EXPECT_EQ(ClientSize().y, kHeight);
        }
    }
}

// The classic grip: the face, then stripes by the distance d = u + v from the bottom-right
// corner: highlight where d % 4 == 3, shadow where it is 1 or 2, up to d = 11.
TEST_F(SizeBoxTest, TheClassicGripIsDrawnBySystemColours)
{
    AddBox(false);
    const uint32_t face = kvtest::SystemColour(ui::kColorBtnFace);
    const uint32_t light = kvtest::SystemColour(ui::kColorBtnHighlight);
    const uint32_t dark = kvtest::SystemColour(ui::kColorBtnShadow);
    // Were either stripe colour equal to the face, the pixel comparison below could pass without
    // any stripes being drawn.
    ASSERT_NE(light, face);
    ASSERT_NE(dark, face);
    const kvtest::PixelMap pixels = Pixels(kBox);
    ASSERT_EQ(pixels.width, 16);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            // In the bottom row, x = 15 gives d = 0 and the face, x = 14 and 13 give shadow, x =
            // 12 gives d = 3 and highlight, and x = 11 gives d = 4 and the face again. The top
            // left corner has d = 30, well past the last stripe.
            const int32_t d = (15 - x) + (15 - y);
            uint32_t want = face;
            if (d >= 1 && d <= 11 && d % 4 == 3)
                want = light;
            else if (d >= 1 && d <= 11 && d % 4 != 0)
                want = dark;
            EXPECT_EQ(pixels.At(x, y), want) << x << ", " << y;
        }
}

TEST_F(SizeBoxTest, AFillerPaintsOnlyTheBackground)
{
    AddBox(true);
    // The box's background is the window's face.
    const uint32_t background = kvtest::SystemColour(ui::kColorBtnFace);
    const kvtest::PixelMap pixels = Pixels(kBox);
    // 16 by 16 pixels; without this check an empty capture would pass the loop.
    ASSERT_EQ(pixels.rgb.size(), 256u);
    for (uint32_t p : pixels.rgb)
        EXPECT_EQ(p, background);
}

TEST_F(SizeBoxTest, WithAThemeTheSizeBoxPartIsDrawnOnce)
{
    kvtest::ThemeRecorder theme;
    theme.fill = 0x2468AC;
    for (bool filler : {false, true}) {
        SCOPED_TRACE(filler ? "filler" : "grip");
        // Cleared before the box is added, because AddBox paints and that painting is what gets
        // counted.
        theme.Clear();
        CSizeBox& box = AddBox(filler);
        std::vector<kvtest::ThemeDraw> boxDraws;
        // Other parts of the window may draw through the theme too, so only draws of the scroll
        // bar class count.
        for (const kvtest::ThemeDraw& d : theme.draws)
            if (d.classList == u"SCROLLBAR")
                boxDraws.push_back(d);
        EXPECT_EQ(theme.OpenCount(), 0);
        if (filler) {
            EXPECT_TRUE(boxDraws.empty());
            continue;
        }
        ASSERT_EQ(boxDraws.size(), 1u);
        EXPECT_EQ(boxDraws[0].part, 10);
        EXPECT_EQ(boxDraws[0].state, 1);
        EXPECT_FALSE(boxDraws[0].clipped);
        // One point near the top left and the very last pixel show that the fill reaches across
        // the box; the next check, one pixel to the left, shows that it stays inside.
        EXPECT_EQ(Pixel(kBox.left + 3, kBox.top + 3), 0x2468ACu);
        EXPECT_EQ(Pixel(kBox.right - 1, kBox.bottom - 1), 0x2468ACu);
        EXPECT_NE(Pixel(kBox.left - 1, kBox.top + 3), 0x2468ACu);
        // The same window serves both rounds. A grip left in it would be painted again in the
        // filler's round and put a draw in a list that must be empty.
        delete &box;
    }
}

}  // namespace sizeboxtest

namespace sizeboxtest {

TEST_F(SizeBoxTest, ASizableWindowAsksForASizeBoxAndGetsOne)
{
    Tarvik::CViewParams params;
    for (bool live : {false, true}) {
        SCOPED_TRACE(live);
        const uint32_t features =
            Tarvik::kWin_CanSize | Tarvik::kWin_HasSizeBox | (live ? Tarvik::kWin_LiveResize : 0u);
        // A separate window from the fixture's, destroyed with its box at the end of each round.
        auto window = std::make_unique<Tarvik::CWindow>(nullptr, Tarvik::kWin_Document, features,
                                                        Tarvik::CWindowState(params), 0, false);
        window->Realize();
        // The cast gives null both when no view has this id and when the view is of another type,
        // so the assertion covers both.
        auto* box = dynamic_cast<CSizeBox*>(window->FindSubview(Tarvik::ids::roleWindowSizeBox, true));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->IsSizeLive(), live);
        EXPECT_FALSE(box->IsFiller());
        Tarvik::Rect frame;
        box->GetFrameRect(frame);
        EXPECT_EQ(frame.right - frame.left, CSizeBox::kSide);
        EXPECT_EQ(frame.bottom - frame.top, CSizeBox::kSide);
    }
}

}  // namespace sizeboxtest
