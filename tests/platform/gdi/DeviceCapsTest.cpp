// Screen DCs and what every DC reports of the display: the primary monitor's
// size, depth and resolution, with sizes in millimetres by 25.4 mm to the inch.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/gdi/Gdi.h"
#include "platform/ui/TestHooks.h"

namespace platform::gdi {
namespace {

// Rounds to the nearest millimetre with halves going up: 1920 pixels at 96 dpi are exactly 508 mm,
// while 1080 come to 285.75 and give 286.
int ExpectedMillimetres(int pixels, int dpi)
{
    return static_cast<int>(std::floor(pixels * 25.4 / dpi + 0.5));
}

class DeviceCapsTest : public testing::Test {
protected:
    // The monitor list set in a test outlives its body, and TearDown runs even after an ASSERT
    // returns early, so the next test starts from the reset list.
    void TearDown() override { ui::test::ResetMonitors(); }
};

TEST_F(DeviceCapsTest, ScreenDcsAnswerForThePrimaryMonitor)
{
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    // The device name is matched whole and without regard to case: "display" and "DISPLAY" give a
    // DC, "DISPLAYS" below does not.
    HDC display = CreateDCW(u"display", nullptr, nullptr, nullptr);
    ASSERT_NE(display, nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ASSERT_NE(memory, nullptr);
    for (HDC dc : {screen, display, memory}) {
        EXPECT_EQ(GetDeviceCaps(dc, kHorzRes), 1920);
        EXPECT_EQ(GetDeviceCaps(dc, kVertRes), 1080);
        EXPECT_EQ(GetDeviceCaps(dc, kBitsPixel), 32);
        EXPECT_EQ(GetDeviceCaps(dc, kPlanes), 1);
        EXPECT_EQ(GetDeviceCaps(dc, kLogPixelsX), 96);
        EXPECT_EQ(GetDeviceCaps(dc, kHorzSize), ExpectedMillimetres(1920, 96));
        EXPECT_EQ(GetDeviceCaps(dc, kVertSize), ExpectedMillimetres(1080, 96));
        EXPECT_EQ(GetDeviceCaps(dc, kNumColors), -1);
        EXPECT_EQ(GetDeviceCaps(dc, kSizePalette), 0);
        EXPECT_EQ(GetDeviceCaps(dc, kTechnology), kDtRasDisplay);
    }

    // A primary monitor of 8 bits at 120 dpi, placed second in the list.
    ui::MonitorInfo side{ui::Rect{1280, 0, 3200, 1200}, ui::Rect{1280, 0, 3200, 1200}, false, 32, 96, 96};
    // Unequal dpi and a work area shorter than the monitor tell the axes and the two rectangles
    // apart: 1280 * 25.4 / 120 = 270.9 gives 271 and 1024 * 25.4 / 144 = 180.6 gives 181.
    ui::MonitorInfo primary{ui::Rect{0, 0, 1280, 1024}, ui::Rect{0, 0, 1280, 1000}, true, 8, 120, 144};
    ui::test::SetMonitors({side, primary});
    // The DC was made before the monitors changed, so the values must be read at the call and not
    // kept in the DC.
    EXPECT_EQ(GetDeviceCaps(screen, kHorzRes), 1280);
    EXPECT_EQ(GetDeviceCaps(screen, kBitsPixel), 8);
    EXPECT_EQ(GetDeviceCaps(screen, kLogPixelsY), 144);
    EXPECT_EQ(GetDeviceCaps(screen, kHorzSize), ExpectedMillimetres(1280, 120));
    EXPECT_EQ(GetDeviceCaps(screen, kVertSize), ExpectedMillimetres(1024, 144));
    EXPECT_EQ(GetDeviceCaps(screen, kSizePalette), 256);
    EXPECT_NE(GetDeviceCaps(screen, kRasterCaps) & 0x100, 0);  // palette support

    EXPECT_EQ(GetDeviceCaps(screen, 9999), 0);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0);  // already gone
    EXPECT_EQ(GetDeviceCaps(screen, kHorzRes), 0);
    // A refused release leaves the memory DC alive, which is why DeleteDC still succeeds on it.
    EXPECT_EQ(ReleaseDC(nullptr, memory), 0);  // not a screen DC
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteDC(display));
    EXPECT_EQ(CreateDCW(u"WINSPOOL", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateDCW(u"DISPLAYS", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateDCW(nullptr, nullptr, nullptr, nullptr), nullptr);
    HDC ansi = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(ansi, nullptr);
    EXPECT_TRUE(DeleteDC(ansi));
}

}  // namespace
}  // namespace platform::gdi
