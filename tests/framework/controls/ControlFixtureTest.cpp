// The controls' fixture itself: a layout text becomes a window whose panes are found by id,
// whose supervisor is the recorder, whose pixels read back what was drawn, and whose frame
// lands under the test's name where KV_FRAME_DIR says (read back by Pillow).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/panes/CPane.h"
#include "framework/views/CMouseEvent.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/platform/gdi/PillowPixels.h"

namespace ControlFixtureTests {

constexpr char kTwoPanes[] = "CWindow(window_title: 'Kit', width: 50, height: 30, placement: place_row, margin: 4, "
                             "spacing: 2) {\n"
                             "  CPane(view_id: 7, width: 10, height: 12);\n"
                             "  CPane(view_id: 8, width: 14, height: 6);\n"
                             "}";

class ControlFixtureTest : public kvtest::ControlFixture {};

TEST_F(ControlFixtureTest, BuildsTheTextFindsPanesAndReadsWhatWasDrawn)
{
    Tarvik::CWindow& window = Build(kTwoPanes);
    EXPECT_EQ(window.GetSupervisor(), &recorder);
    auto* first = Find<Tarvik::CPane>(7);
    auto* second = Find<Tarvik::CPane>(8);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetParent(), &window);
    EXPECT_EQ(Find<Tarvik::CPane>(9), nullptr);
    EXPECT_EQ(Find<Tarvik::CWindow>(7), nullptr) << "a pane is not a window";

    const platform::ui::Point size = window.GetContentSize();
    const kvtest::PixelMap all = Pixels();
    EXPECT_EQ(all.width, size.x);
    EXPECT_EQ(all.height, size.y);

    // Two colours the desktop does not use, one pixel of each where the test puts them.
    window.FillRectWith({0, 0, size.x, size.y}, kvtest::SolidInk(0x102030));
    window.FillRectWith({5, 3, 6, 4}, kvtest::SolidInk(0xA0B0C0));
    EXPECT_EQ(Pixel(5, 3), 0xA0B0C0u);
    EXPECT_EQ(Pixel(6, 3), 0x102030u);
    const kvtest::PixelMap part = Pixels({4, 2, 7, 5});
    ASSERT_EQ(part.width, 3);
    ASSERT_EQ(part.height, 3);
    EXPECT_EQ(part.At(1, 1), 0xA0B0C0u);
    EXPECT_EQ(part.At(0, 0), 0x102030u);
}

// The built window is live as a window its process opened: enabled and active as a
// messenger, its first tab stop the target, and the chain climbing through it to the recorder.
TEST_F(ControlFixtureTest, TheWindowIsLiveAndTheTargetChainReachesTheRecorder)
{
    Tarvik::CWindow& window = Build("CWindow(width: 50, height: 30, placement: place_row) {\n"
                                    "  CPane(view_id: 7, width: 10, height: 10);\n"
                                    "  CPane(view_id: 8, width: 10, height: 10, view_options: 28);\n"
                                    "}");
    const Tarvik::CMessenger& messenger = window;
    constexpr uint32_t kLive = Tarvik::CMessenger::kEnabled | Tarvik::CMessenger::kActive;
    EXPECT_EQ(messenger.GetState() & kLive, kLive);
    EXPECT_TRUE(window.IsActive());
    auto* tabStop = Find<Tarvik::CPane>(8);
    ASSERT_NE(tabStop, nullptr);
    EXPECT_EQ(Tarvik::CMessenger::GetTarget(), static_cast<Tarvik::CMessenger*>(tabStop));
    EXPECT_EQ(messenger.GetTargetChild(), static_cast<Tarvik::CMessenger*>(tabStop));
    EXPECT_TRUE(recorder.IsOnTargetChain());
    EXPECT_EQ(recorder.GetTargetChild(), &messenger);
    // The recorder passes the chain on but never holds the target itself.
    EXPECT_FALSE(recorder.IsTarget());
}

// Counts the presses that reach it through the window's mouse dispatch.
class PressedPane : public Tarvik::CPane {
public:
    using CPane::CPane;
    void DispatchMouseDownWithBorder(const Tarvik::CMouseEvent& event) override
    {
        ++presses;
        CPane::DispatchMouseDownWithBorder(event);
    }
    int presses = 0;
};

TEST_F(ControlFixtureTest, ClicksReachThePaneUnderThePoint)
{
    Tarvik::CWindow& window = Build(kTwoPanes);
    auto* pane = new PressedPane(&window, {20, 4, 30, 14}, 11, 0, 0);
    pane->SetParentShown(true);
    pane->SetParentEnabled(true);
    Click({25, 9});
    EXPECT_EQ(pane->presses, 1);
    Click({35, 9});
    EXPECT_EQ(pane->presses, 1) << "outside the pane";
    Click({20, 4});
    EXPECT_EQ(pane->presses, 2) << "its top-left pixel";
}

// A fixture of its own, so that the frame it leaves at its end can be looked at here.
class InnerFixture : public kvtest::ControlFixture {
public:
    void TestBody() override {}
    using ControlFixture::Build;
    using ControlFixture::Pixels;
};

TEST_F(ControlFixtureTest, LeavesTheLastFrameUnderTheTestsName)
{
    char folder[] = "/tmp/kv-kit-frames-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("KV_FRAME_DIR", folder, 1);
    kvtest::PixelMap surface;
    {
        InnerFixture inner;
        inner.Build(kTwoPanes);
        surface = inner.Pixels();
    }
    unsetenv("KV_FRAME_DIR");
    const std::string expected = std::string(folder) + "/ControlFixtureTest.LeavesTheLastFrameUnderTheTestsName.png";
    ASSERT_TRUE(std::filesystem::exists(expected));
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1) << "the paints' own frames stay out of the folder";

    const std::string rgb = kvtest::PillowPixels(expected, "RGB");
    std::filesystem::remove_all(folder);
    ASSERT_EQ(rgb.size(), surface.rgb.size() * 6);
    std::string want;
    char hex[8];
    for (uint32_t c : surface.rgb) {
        std::snprintf(hex, sizeof hex, "%06x", c);
        want += hex;
    }
    EXPECT_EQ(rgb, want);
}

}  // namespace ControlFixtureTests
