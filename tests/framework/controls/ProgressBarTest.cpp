// Progress bars in a live headless window: the value is kept at most 1, a known value fills
// a rounded share of the bar, an unknown one paints diagonal stripes that step one pixel at
// most every 50 ms of the window system's clock, auto-hide gives the area back to the parent
// at 1, and the system look frames the bar with a sunken bevel and a face-coloured gap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "framework/controls/CProgressBar.h"
#include "framework/graphics/CRegion.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"

namespace progressbartest {

namespace ui = platform::ui;
using Tarvik::CProgressBar;
using Tarvik::CSystemProgress;
using Tarvik::Rect;

// A clock that moves only when the test says so.
class StepClock : public ui::Clock {
public:
    uint64_t NowMilliseconds() override { return ms; }
    uint64_t ms = 5'000'000;
};

// Counts the redraw requests and the bar paints.
class CountingBar : public CProgressBar {
public:
    using CProgressBar::CProgressBar;
    void ProgressChanged(double oldValue, double newValue, bool now) override
    {
        ++changes;
        CProgressBar::ProgressChanged(oldValue, newValue, now);
    }
    void DrawBar(const Tarvik::CRegion& region) override
    {
        ++barPaints;
        CProgressBar::DrawBar(region);
    }
    int changes = 0;
    int barPaints = 0;
};

// The stripes at phase 0, top row first; bit 7 is the leftmost pixel.
constexpr uint8_t kStripes[8] = {0x87, 0xC3, 0xE1, 0xF0, 0x78, 0x3C, 0x1E, 0x0F};

class ProgressBarTest : public kvtest::ControlFixture {
protected:
    void SetUp() override
    {
        ui::SetClock(&clock_);
        Build("CWindow(width: 200, height: 60) {}");
        highlight_ = kvtest::SystemColour(ui::kColorHighlight);
        window_ = kvtest::SystemColour(ui::kColorWindow);
        face_ = kvtest::SystemColour(ui::kColorBtnFace);
        ASSERT_NE(highlight_, window_);
        ASSERT_NE(highlight_, face_);
        ASSERT_NE(0xFFFFFFu, highlight_);
    }
    void TearDown() override { ui::SetClock(nullptr); }

    CountingBar& AddBar(const Rect& frame, bool autoHide = false)
    {
        auto* bar = new CountingBar(&Window(), frame, 0, 0, 7, autoHide);
        Paint();
        bar->changes = 0;
        bar->barPaints = 0;
        return *bar;
    }

    // The stripe colour expected at a pixel (x, y) of the view for a phase: the pattern
    // repeats every 8 pixels from the view's own origin, where its drawing port starts; set
    // bits are the highlight, clear ones white.
    uint32_t StripeAt(int32_t x, int32_t y, uint32_t phase) const
    {
        const uint8_t row = kStripes[(static_cast<uint32_t>(y) + phase) % 8];
        return (row >> (7 - x % 8)) & 1 ? highlight_ : 0xFFFFFFu;
    }

    void ExpectStripes(const Rect& r, uint32_t phase)
    {
        const kvtest::PixelMap pixels = Pixels(r);
        ASSERT_EQ(pixels.width, r.right - r.left);
        int wrong = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                if (pixels.At(x - r.left, y - r.top) != StripeAt(x - r.left, y - r.top, phase) && ++wrong < 5)
                    ADD_FAILURE() << "phase " << phase << " at " << x << ", " << y;
        EXPECT_EQ(wrong, 0);
    }

    StepClock clock_;
    uint32_t highlight_ = 0;
    uint32_t window_ = 0;
    uint32_t face_ = 0;
};

TEST_F(ProgressBarTest, ValuesAboveOneAreKeptAtOneAndRepeatingOneRedrawsNothing)
{
    CountingBar& bar = AddBar({10, 10, 60, 20});
    bar.SetProgress(1.5, true);
    EXPECT_EQ(bar.GetProgress(), 1.0);
    EXPECT_EQ(bar.changes, 1);
    const int paints = bar.barPaints;
    EXPECT_GE(paints, 1);
    bar.SetProgress(1.0, true);
    Pump();
    EXPECT_EQ(bar.changes, 1);
    EXPECT_EQ(bar.barPaints, paints);

    bar.SetProgress(0.25, true);
    bar.SetProgress(std::numeric_limits<double>::quiet_NaN(), true);
    EXPECT_EQ(bar.GetProgress(), 1.0) << "not a number counts as done";
    bar.SetProgress(std::numeric_limits<double>::infinity(), true);
    EXPECT_EQ(bar.GetProgress(), 1.0);
}

TEST_F(ProgressBarTest, AKnownValueFillsARoundedShareFromTheLeft)
{
    struct Case {
        int32_t width;
        double value;
    } const kCases[] = {{101, 0.5}, {10, 0.25}, {10, 0.0}, {10, 1.0}, {37, 0.7}, {50, 0.01}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.value);
        Build("CWindow(width: 200, height: 60) {}");
        const Rect frame{10, 10, 10 + c.width, 16};
        CountingBar& bar = AddBar(frame);
        bar.SetProgress(c.value, true);
        // Halves round away from zero.
        const int32_t filled = static_cast<int32_t>(std::floor(c.width * c.value + 0.5));
        const kvtest::PixelMap pixels = Pixels(frame);
        ASSERT_EQ(pixels.width, c.width);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(pixels.At(x, y), x < filled ? highlight_ : window_) << x << ", " << y;
    }
}

TEST_F(ProgressBarTest, ZeroIsAnEmptyBarNotStripes)
{
    const Rect frame{10, 10, 42, 18};
    CountingBar& bar = AddBar(frame);
    bar.SetProgress(0.6, true);
    bar.SetProgress(0.0, true);
    for (uint32_t p : Pixels(frame).rgb)
        ASSERT_EQ(p, window_);
}

TEST_F(ProgressBarTest, StripesStepOnePixelAtMostEveryFiftyMilliseconds)
{
    const Rect frame{13, 10, 53, 21};
    CountingBar& bar = AddBar(frame);
    bar.SetProgress(-1.0, true);
    EXPECT_EQ(bar.GetAnimationStep(), 0u);
    ExpectStripes(frame, 0);

    clock_.ms += 30;
    const int changes = bar.changes;
    const int paints = bar.barPaints;
    bar.SetProgress(-1.0, true);
    Pump();
    EXPECT_EQ(bar.changes, changes) << "within 50 ms nothing is redrawn";
    EXPECT_EQ(bar.barPaints, paints);
    ExpectStripes(frame, 0);

    // 60 ms after the last step (the bar's construction).
    clock_.ms += 30;
    bar.SetProgress(-0.5, true);
    EXPECT_EQ(bar.GetAnimationStep(), 1u);
    ExpectStripes(frame, 1);

    clock_.ms += 50;
    bar.SetProgress(-1.0, true);
    EXPECT_EQ(bar.GetAnimationStep(), 1u) << "exactly 50 ms is not more than 50 ms";
    clock_.ms += 1;
    bar.SetProgress(-1.0, true);
    EXPECT_EQ(bar.GetAnimationStep(), 2u);
    ExpectStripes(frame, 2);

    // A known value ends the stripes.
    bar.SetProgress(0.0, true);
    for (uint32_t p : Pixels(frame).rgb)
        ASSERT_EQ(p, window_);
}

TEST_F(ProgressBarTest, AutoHideShowsTheParentAtOneAndTheBarAgainBelow)
{
    const Rect frame{10, 10, 110, 20};
    CountingBar& bar = AddBar(frame, true);
    bar.SetProgress(0.5, true);
    EXPECT_EQ(Pixel(12, 12), highlight_);
    // Hidden, the area shows the window behind, whose background is the face colour; shown,
    // a full bar would be all highlight.
    bar.SetProgress(1.0, true);
    for (uint32_t p : Pixels(frame).rgb)
        ASSERT_EQ(p, face_);
    Paint();
    for (uint32_t p : Pixels(frame).rgb)
        ASSERT_EQ(p, face_);
    bar.SetProgress(0.9, true);
    const kvtest::PixelMap pixels = Pixels(frame);
    for (int32_t x = 0; x < 100; ++x)
        ASSERT_EQ(pixels.At(x, 5), x < 90 ? highlight_ : window_) << x;
}

TEST_F(ProgressBarTest, TheSystemLookIsAHundredByFourteenWithBevelAndFaceGap)
{
    Build("CWindow(width: 200, height: 60) { CSystemProgress(view_id: 8); }");
    auto* bar = Find<CSystemProgress>(8);
    ASSERT_NE(bar, nullptr);
    Rect f;
    bar->GetFrameInParent(f);
    EXPECT_EQ(f.right - f.left, 100);
    EXPECT_EQ(f.bottom - f.top, 14);
    ui::Point minimum{}, preferred{};
    bar->GetMinimumSize(minimum);
    bar->GetPreferredSize(preferred);
    EXPECT_EQ(minimum.x, 16);
    EXPECT_EQ(minimum.y, 14);
    EXPECT_EQ(preferred.x, 100);
    EXPECT_EQ(preferred.y, 14);

    bar->SetProgress(0.5, true);
    Paint();
    const uint32_t shadow = kvtest::SystemColour(ui::kColorBtnShadow);
    const uint32_t hilite = kvtest::SystemColour(ui::kColorBtnHighlight);
    ASSERT_NE(shadow, face_);
    ASSERT_NE(hilite, face_);
    const kvtest::PixelMap pixels = Pixels(f);
    ASSERT_EQ(pixels.width, 100);
    ASSERT_EQ(pixels.height, 14);
    // The bar inside the 2-pixel frame: 96 wide, half of it filled.
    const int32_t split = 2 + static_cast<int32_t>(std::floor(96 * 0.5 + 0.5));
    for (int32_t y = 0; y < 14; ++y)
        for (int32_t x = 0; x < 100; ++x) {
            uint32_t want;
            // The bevel: shadow left and top, highlight right and bottom, which own the
            // corners they share with the others.
            if (x == 99 || y == 13)
                want = hilite;
            else if (x == 0 || y == 0)
                want = shadow;
            else if (x == 1 || y == 1 || x == 98 || y == 12)
                want = face_;
            else
                want = x < split ? highlight_ : face_;
            ASSERT_EQ(pixels.At(x, y), want) << x << ", " << y;
        }
    EXPECT_EQ(CSystemProgress::GetStandardHeight(), 14);
}

TEST_F(ProgressBarTest, LayoutsChooseAutoHideAndStartEmpty)
{
    Build("CWindow(width: 200, height: 60) {"
          " CProgressBar(view_id: 9, width: 50, height: 8, progress_auto_hide: true);"
          " CProgressBar(view_id: 10, width: 50, height: 8); }");
    auto* hiding = Find<CProgressBar>(9);
    auto* plain = Find<CProgressBar>(10);
    ASSERT_NE(hiding, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(hiding->IsAutoHide());
    EXPECT_FALSE(plain->IsAutoHide());
    EXPECT_EQ(plain->GetProgress(), 0.0);
    Rect f;
    plain->GetFrameInParent(f);
    EXPECT_EQ(f.right - f.left, 50);
    for (uint32_t p : Pixels(f).rgb)
        ASSERT_EQ(p, window_);
}

}  // namespace progressbartest
