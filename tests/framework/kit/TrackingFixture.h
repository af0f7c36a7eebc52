// The controls' fixture for press-and-drag gestures: a spinning test clock, scripted actions
// that a timer hands out while a tracking loop runs, and a press delivered to a view as the
// window's mouse-down reaches it. The loop ends with the scripted release; a loop that does
// not end by itself fails the test when the clock's cap lets the button go.
//
//     class DialTest : public kvtest::TrackingFixture {};
//     TEST_F(DialTest, Turns)
//     {
//         Build("CWindow(width: 60, height: 60) { CAngleSlider(view_id: 7, ...); }");
//         auto* dial = Find<Tarvik::CAngleSlider>(7);
//         Press(*dial, {10, 10}, {MoveTo(*dial, {30, 10})});
//     }
//
// A test that overrides SetUp or TearDown calls the fixture's first (SetUp) or last (TearDown).
// Steps are made of view points (MoveTo), window client points (ScreenOfClient) or screen
// points (MoveToScreen); Values(id) reads back what a control sent. A test whose checks
// read only the latest gesture sets clearLogOnPress_ in its SetUp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "framework/process/CProcess.h"
#include "framework/process/Registries.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CPopup.h"
#include "framework/views/CView.h"
#include "platform/ui/TestHooks.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/ScriptedInput.h"

namespace kvtest {

// What else a press holds: the context button instead of the primary one, keys held down
// (kVkControl, kVkShift, kVkMenu …) and where to leave the press time, when the test needs it.
struct PressOptions {
    bool context = false;
    std::vector<uint32_t> keys = {};
    double* pressTime = nullptr;
};

class TrackingFixture : public ControlFixture {
protected:
    using Step = ScriptedActions::Step;

    void SetUp() override
    {
        platform::ui::test::ResetInput();
        platform::ui::SetClock(&clock_);
        actions_ = std::make_unique<ScriptedActions>();
    }
    void TearDown() override
    {
        // A popup a gesture left open would outlive the window it belongs to.
        Tarvik::CPopup::DismissAll(false);
        actions_.reset();
        // Cleanup: a status here changes nothing the test checks.
        (void)platform::ui::ReleaseCapture();
        platform::ui::test::ResetInput();
        platform::ui::SetClock(nullptr);
        EXPECT_FALSE(clock_.expired) << "the tracking loop did not end by itself";
    }

    // A point of the view in screen coordinates.
    static platform::ui::Point ScreenOf(const Tarvik::CView& view, Tarvik::Point local)
    {
        Tarvik::Point origin{0, 0};
        view.GetOffsetToScreen(origin);
        return {origin.x + local.x, origin.y + local.y};
    }
    // A step that moves the mouse to a point of the view.
    static Step MoveTo(const Tarvik::CView& view, Tarvik::Point local) { return MoveToScreen(ScreenOf(view, local)); }
    // A point of the window's client area in screen coordinates.
    platform::ui::Point ScreenOfClient(Tarvik::Point client)
    {
        platform::ui::Point p{client.x, client.y};
        EXPECT_TRUE(platform::ui::ClientToScreen(Handle(), p));
        return p;
    }
    // A step that moves the mouse to a point of the screen.
    static Step MoveToScreen(platform::ui::Point screen)
    {
        return [screen] { platform::ui::test::MouseMove(screen); };
    }
    // A step in which the mouse stays where it is (one tick of the clock passes).
    static Step Hold()
    {
        return [] {};
    }

    // Presses the view at a local point and runs the scripted gesture to its release; the
    // messages the gesture sends are dispatched before it returns.
    void Press(Tarvik::CView& view, Tarvik::Point local, std::vector<Step> steps = {}, const PressOptions& options = {})
    {
        namespace test = platform::ui::test;
        if (clearLogOnPress_)
            recorder.Clear();
        actions_->Load(std::move(steps), options.context ? test::Button::kRight : test::Button::kLeft);
        test::SetCursorPos(ScreenOf(view, local));
        test::SetKeyDown(options.context ? platform::ui::kVkRButton : platform::ui::kVkLButton, true);
        for (uint32_t key : options.keys)
            test::SetKeyDown(key, true);
        const double when = Tarvik::GetTickSeconds();
        if (options.pressTime != nullptr)
            *options.pressTime = when;
        const Tarvik::CMouseEvent event(local, Tarvik::CModifierKeys::GetCurrent(false), when,
                                        options.context ? Tarvik::ids::mouseButtonContext
                                                        : Tarvik::ids::mouseButtonPrimary,
                                        Tarvik::ids::messageMouseDown);
        view.FocusPort();
        if (options.context)
            view.MouseDownContext(event);
        else
            view.MouseDownPrimary(event);
        test::ResetInput();
        Pump();
    }

    // What one messenger id sent up, in order (the recording supervisor's log filtered).
    std::vector<Recorded> From(uint32_t id) const
    {
        std::vector<Recorded> out;
        for (const Recorded& r : recorder.log)
            if (r.id == id)
                out.push_back(r);
        return out;
    }
    // The value messages one messenger id sent up, in order.
    std::vector<Recorded> Values(uint32_t id) const
    {
        std::vector<Recorded> out;
        for (const Recorded& r : recorder.log)
            if (r.kind == Recorded::kValue && r.id == id)
                out.push_back(r);
        return out;
    }

    // Set by a test whose checks read only what the latest press sent.
    bool clearLogOnPress_ = false;
    Tarvik::CProcess process_;
    SpinClock clock_;
    std::unique_ptr<ScriptedActions> actions_;
};

}  // namespace kvtest
