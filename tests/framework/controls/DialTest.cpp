// Angle sliders: presses at points around the centre turned into values by the angle rules
// (offset, direction, the gap of a short arc), wrapping and pinned steps, the value words of
// a drag, and the line drawn from the centre, checked pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "framework/controls/CAngleSlider.h"
#include "framework/process/CProcess.h"
#include "framework/process/Registries.h"
#include "framework/views/CMouseEvent.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/ScriptedInput.h"
#include "tests/framework/kit/TrackingFixture.h"

namespace dialtest {

namespace ui = platform::ui;
using Tarvik::CAngleSlider;

constexpr uint32_t kDialID = 5;
// A 36 x 36 dial's centre.
constexpr ui::Point kCentre{18, 18};

// The point at a distance from the centre in a direction (degrees counter-clockwise from
// three o'clock, y down on the screen), rounded to whole pixels.
ui::Point At(double degrees, double distance)
{
    const double r = degrees * std::numbers::pi / 180.0;
    return {kCentre.x + static_cast<int32_t>(std::lround(std::cos(r) * distance)),
            kCentre.y - static_cast<int32_t>(std::lround(std::sin(r) * distance))};
}

// The direction of a point seen from the centre, in [0, 360).
double DirectionOf(ui::Point p)
{
    const double d = std::atan2(double(kCentre.y - p.y), double(p.x - kCentre.x)) * 180.0 / std::numbers::pi;
    return d < 0 ? d + 360.0 : d;
}

class DialTest : public kvtest::TrackingFixture {
protected:
    void SetUp() override
    {
        TrackingFixture::SetUp();
        clearLogOnPress_ = true;
    }

    CAngleSlider* BuildDial(const std::string& properties)
    {
        Build("CWindow(width: 90, height: 70) { CAngleSlider(view_id: 5" +
              (properties.empty() ? std::string() : ", " + properties) + "); }");
        return Find<CAngleSlider>(kDialID);
    }
};

TEST_F(DialTest, ThePressedDirectionBecomesTheValue)
{
    const struct {
        const char* properties;
        ui::Point press;
        double expected;
    } cases[] = {
        // Counter-clockwise from three o'clock, 0 ... 360.
        {"slider_maximum: 360", {30, 18}, 0},
        {"slider_maximum: 360", {18, 6}, 90},
        {"slider_maximum: 360", {6, 18}, 180},
        {"slider_maximum: 360", {18, 30}, 270},
        // Clockwise: straight below is a quarter turn.
        {"slider_maximum: 360, angle_slider_clockwise: true", {18, 30}, 90},
        // The arc starts straight above.
        {"slider_maximum: 360, angle_offset: 90", {18, 6}, 0},
        {"slider_maximum: 360, angle_offset: 90", {30, 18}, 270},
        // An offset beyond a turn counts modulo 360.
        {"slider_maximum: 360, angle_offset: 450", {18, 6}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.properties) + " at " + std::to_string(c.press.x) + "," + std::to_string(c.press.y));
        CAngleSlider* dial = BuildDial(c.properties);
        ASSERT_NE(dial, nullptr);
        Press(*dial, c.press);
        EXPECT_DOUBLE_EQ(dial->GetValue(), c.expected);
        const std::vector<kvtest::Recorded> sent = Values(kDialID);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().word, 7u);
        EXPECT_DOUBLE_EQ(sent.back().values[0], c.expected);
    }
}

TEST_F(DialTest, APressInTheGapOfAShortArcGoesToTheNearerEnd)
{
    // Range 270 over 0 ... 270, so values are angles; the gap runs from 270 to 360 with its
    // middle at 315, which goes to the end of the arc.
    const ui::Point nearEnd = At(300, 17);
    const ui::Point nearStart = At(330, 17);
    const ui::Point middle{28, 28};
    ASSERT_LT(DirectionOf(nearEnd) - 270, 45);
    ASSERT_GT(DirectionOf(nearStart) - 270, 45);
    ASSERT_DOUBLE_EQ(DirectionOf(middle), 315);
    const struct {
        ui::Point press;
        double expected;
    } cases[] = {{nearEnd, 270}, {nearStart, 0}, {middle, 270}, {At(135, 10), DirectionOf(At(135, 10))}};
    for (const auto& c : cases) {
        SCOPED_TRACE(DirectionOf(c.press));
        CAngleSlider* dial = BuildDial("slider_maximum: 270, angle_range: 270");
        ASSERT_NE(dial, nullptr);
        Press(*dial, c.press);
        EXPECT_DOUBLE_EQ(dial->GetValue(), c.expected);
    }
}

TEST_F(DialTest, StepsWrapAroundUnlessPinned)
{
    const struct {
        const char* properties;
        double delta;
        double expected;
    } cases[] = {
        {"slider_maximum: 100, slider_value: 90", 30, 20},
        {"slider_maximum: 100, slider_value: 90, angle_slider_pin_value: true", 30, 100},
        {"slider_maximum: 100, slider_value: 10", -30, 80},
        {"slider_maximum: 100, slider_value: 10, angle_slider_pin_value: true", -30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.properties);
        CAngleSlider* dial = BuildDial(c.properties);
        ASSERT_NE(dial, nullptr);
        const double before = dial->GetValue();
        recorder.Clear();
        dial->StepBy(c.delta);
        EXPECT_DOUBLE_EQ(dial->GetValue(), c.expected);
        const std::vector<kvtest::Recorded> sent = Values(kDialID);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].word, 3u);
        EXPECT_DOUBLE_EQ(sent[0].values[0], c.expected);
        EXPECT_DOUBLE_EQ(sent[0].values[1], before);
        EXPECT_DOUBLE_EQ(sent[0].values[2], before);
    }
    // Pinned at an end, a step further changes nothing and says nothing.
    CAngleSlider* dial = BuildDial("slider_maximum: 100, slider_value: 100, angle_slider_pin_value: true");
    recorder.Clear();
    dial->StepBy(5);
    EXPECT_TRUE(Values(kDialID).empty());
}

TEST_F(DialTest, ADragReportsItsWordsAndARelease)
{
    CAngleSlider* dial = BuildDial("slider_maximum: 360");
    ASSERT_NE(dial, nullptr);
    // Press right (0), turn to above (90) and on to the left (180), let go there.
    Press(*dial, {30, 18}, {MoveTo(*dial, {18, 6}), MoveTo(*dial, {6, 18})});
    const std::vector<std::pair<uint32_t, double>> expected{{5, 0}, {6, 90}, {6, 180}, {2, 180}, {7, 180}};
    std::vector<std::pair<uint32_t, double>> words;
    for (const kvtest::Recorded& r : Values(kDialID))
        words.emplace_back(r.word, r.values[0]);
    EXPECT_EQ(words, expected);
    const std::vector<kvtest::Recorded> sent = Values(kDialID);
    ASSERT_EQ(sent.size(), expected.size());
    EXPECT_DOUBLE_EQ(sent[2].values[1], 90) << "the previous value";
    EXPECT_DOUBLE_EQ(sent[2].values[2], 0) << "the value at the press";
    EXPECT_EQ(dial->GetStateBits() & (CAngleSlider::kStatePressed | CAngleSlider::kStateTracking), 0u);

    // Dragged far away the dial still follows (its zone is everywhere); let go at the value
    // it had at the press, it sends 7 but no 2. The context button drags too.
    Press(*dial, {30, 18}, {MoveTo(*dial, {18, -200}), MoveTo(*dial, {6, 18})}, {.context = true});
    words.clear();
    for (const kvtest::Recorded& r : Values(kDialID))
        words.emplace_back(r.word, r.values[0]);
    EXPECT_EQ(words, (std::vector<std::pair<uint32_t, double>>{{5, 180}, {6, 0}, {6, 90}, {6, 180}, {7, 180}}));
}

TEST_F(DialTest, ACancelledDragRestoresTheValueAtThePress)
{
    CAngleSlider* dial = BuildDial("slider_maximum: 360, slider_value: 180");
    ASSERT_NE(dial, nullptr);
    Press(*dial, {30, 18}, {MoveTo(*dial, {18, 6}), actions_->Cancel()});
    std::vector<std::pair<uint32_t, double>> words;
    for (const kvtest::Recorded& r : Values(kDialID))
        words.emplace_back(r.word, r.values[0]);
    // The last value shown was 90: back to 180 with word 6, no 2, and the end.
    EXPECT_EQ(words, (std::vector<std::pair<uint32_t, double>>{{5, 180}, {6, 0}, {6, 90}, {6, 180}, {7, 180}}));
    EXPECT_DOUBLE_EQ(dial->GetValue(), 180);
    EXPECT_EQ(dial->GetStateBits() & CAngleSlider::kStateTracking, 0u);
}

TEST_F(DialTest, APressOutsideTheDialSendsNothing)
{
    CAngleSlider* dial = BuildDial("slider_maximum: 360, slider_value: 45");
    ASSERT_NE(dial, nullptr);
    Press(*dial, {36, 18});
    EXPECT_TRUE(Values(kDialID).empty());
    EXPECT_DOUBLE_EQ(dial->GetValue(), 45);

    dial->Disable();
    Press(*dial, {30, 18});
    EXPECT_TRUE(Values(kDialID).empty());
    EXPECT_DOUBLE_EQ(dial->GetValue(), 45);
}

TEST_F(DialTest, TheLineRunsFromTheCentreToTheRimOverTheDialPictures)
{
    CAngleSlider* dial = BuildDial("slider_maximum: 360, slider_value: 90");
    ASSERT_NE(dial, nullptr);
    ASSERT_TRUE(dial->IsActive());
    Tarvik::Point origin;
    dial->GetOffsetToContext(origin);
    // The build script's dial: a face inside radius 16.2 of the picture's middle (17.5, 17.5),
    // a ring out to 17.6, in the colours of the state; the hub a 3 x 3 square of the ring
    // colour around the centre.
    struct Look {
        uint32_t line, face, ring;
    };
    const auto check = [&](const Look& look) {
        Paint();
        // Radius (36 / 2) - 1 = 17: the tip at (18, 18 - 17); the end pixel is drawn.
        for (int32_t y = 1; y <= 18; ++y)
            EXPECT_EQ(Pixel(origin.x + 18, origin.y + y), look.line) << "y " << y;
        EXPECT_NE(Pixel(origin.x + 18, origin.y), look.line) << "one beyond the tip";
        EXPECT_EQ(Pixel(origin.x + 17, origin.y + 10), look.face) << "beside the line";
        EXPECT_EQ(Pixel(origin.x + 19, origin.y + 10), look.face) << "beside the line";
        EXPECT_EQ(Pixel(origin.x + 5, origin.y + 18), look.face);
        EXPECT_EQ(Pixel(origin.x + 0, origin.y + 18), look.ring);
        for (const ui::Point hub : {ui::Point{17, 17}, ui::Point{19, 19}, ui::Point{17, 19}, ui::Point{19, 18}})
            EXPECT_EQ(Pixel(origin.x + hub.x, origin.y + hub.y), look.ring) << "hub " << hub.x << "," << hub.y;
        EXPECT_NE(Pixel(origin.x + 20, origin.y + 18), look.ring) << "beyond the hub";
    };
    check({0x555555, 0xECECEC, 0x808080});
    // The pointer over the dial shows the rollover pictures; leaving shows the normal ones.
    dial->MouseEntered(Tarvik::CMouseLocation(18, 18, Tarvik::CModifierKeys(), 0));
    EXPECT_NE(dial->GetStateBits() & CAngleSlider::kStateMouseOver, 0u);
    check({0x555555, 0xF6F6F6, 0x0054E3});
    dial->MouseExited();
    check({0x555555, 0xECECEC, 0x808080});
    dial->Disable();
    check({0xBBBBBB, 0xF4F4F4, 0xB0B0B0});
}

TEST_F(DialTest, AtOtherAnglesTheTipIsRoundedAndBidirectionalLinesCrossTheCentre)
{
    // At 0 the tip is (18 + 17, 18); bidirectional, the line starts at (18 - 17, 18).
    CAngleSlider* dial = BuildDial("slider_maximum: 360, angle_slider_bidirectional: true");
    ASSERT_NE(dial, nullptr);
    Tarvik::Point origin;
    dial->GetOffsetToContext(origin);
    Paint();
    for (int32_t x = 1; x <= 35; ++x)
        EXPECT_EQ(Pixel(origin.x + x, origin.y + 18), 0x555555u) << "x " << x;

    // At 45 degrees the tip is (18 + round(17 cos 45), 18 - round(17 sin 45)) = (30, 6).
    dial->SetValue(45);
    Paint();
    const int32_t d = static_cast<int32_t>(std::lround(17 * std::cos(std::numbers::pi / 4)));
    EXPECT_EQ(Pixel(origin.x + 18 + d, origin.y + 18 - d), 0x555555u);
    EXPECT_EQ(Pixel(origin.x + 18 - d, origin.y + 18 + d), 0x555555u);
}

TEST_F(DialTest, UnsetSizesMeasureAsTheDial)
{
    CAngleSlider* dial = BuildDial("");
    ASSERT_NE(dial, nullptr);
    Tarvik::Rect frame;
    dial->GetFrameInParent(frame);
    EXPECT_EQ(frame.right - frame.left, 36);
    EXPECT_EQ(frame.bottom - frame.top, 36);
    Tarvik::Point minimum;
    dial->GetMinimumSize(minimum);
    EXPECT_EQ(minimum.x, 36);
    EXPECT_EQ(minimum.y, 36);
}

}  // namespace dialtest
