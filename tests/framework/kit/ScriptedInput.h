// Scripted mouse input for tracking loops on a test clock: a hidden window's timer hands out
// one user action per tick while the loop spins, and releases the mouse button after the last.
//
//     kvtest::SpinClock clock;               // installed by the test with ui::SetClock
//     kvtest::ScriptedActions actions;       // after the framework started
//     actions.Load({[] { ui::test::MouseMove(somewhere); }});
//     tracker.Track(press);                  // ends with the scripted release
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "framework/views/CTracker.h"
#include "framework/views/CView.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"

namespace kvtest {

// Time moves a tenth of a millisecond per reading so the script's timer comes due
// while the loop spins; past the cap the button is let go, so a loop that would spin
// for ever fails instead.
class SpinClock : public platform::ui::Clock {
public:
    uint64_t NowMilliseconds() override
    {
        if (++reads > kReadCap && !expired) {
            expired = true;
            platform::ui::test::SetKeyDown(platform::ui::kVkLButton, false);
            platform::ui::test::SetKeyDown(platform::ui::kVkRButton, false);
        }
        return ++tenths / 10;
    }
    static constexpr uint64_t kReadCap = 20'000'000;
    uint64_t tenths = 50'000'000;
    uint64_t reads = 0;
    bool expired = false;
};

class ScriptedActions {
public:
    using Step = std::function<void()>;

    ScriptedActions()
    {
        // A class an earlier test registered answers false; it is there either way.
        (void)platform::ui::RegisterWindowClass("KvScriptedActions", &Procedure);
        window_ = platform::ui::CreateWindow("KvScriptedActions", nullptr, platform::ui::Rect{0, 0, 1, 1});
        Current() = this;
        // The driver window is alive while the script runs, and a window timer fails for nothing else.
        (void)platform::ui::SetTimer(window_, 1, 10, nullptr);
    }
    ~ScriptedActions()
    {
        Current() = nullptr;
        // Cleanup: a status here changes nothing the test checks.
        (void)platform::ui::KillTimer(window_, 1);
        (void)platform::ui::DestroyWindow(window_);
    }
    ScriptedActions(const ScriptedActions&) = delete;
    ScriptedActions& operator=(const ScriptedActions&) = delete;

    // The steps of the next gesture and the button its scripted release lets go.
    void Load(std::vector<Step> steps, platform::ui::test::Button release = platform::ui::test::Button::kLeft)
    {
        steps_ = std::move(steps);
        next_ = 0;
        released_ = false;
        release_ = release;
    }
    // A step that finishes the running tracker as a cancel-mode message would.
    Step Cancel()
    {
        return [this] { platform::ui::SendMessage(window_, platform::ui::kMsgCancelMode, 0, 0); };
    }

private:
    static ScriptedActions*& Current()
    {
        static ScriptedActions* current = nullptr;
        return current;
    }

    static platform::ui::LRESULT Procedure(platform::ui::HWND window, uint32_t message, platform::ui::WPARAM wParam,
                                           platform::ui::LPARAM lParam)
    {
        if (message == platform::ui::kMsgTimer) {
            if (Current() != nullptr)
                Current()->Advance();
            return 0;
        }
        if (message == platform::ui::kMsgCancelMode) {
            if (Tarvik::CTracker* tracker = Tarvik::GetViewMouseRecords().activeTracker)
                tracker->Finish();
            return 0;
        }
        return platform::ui::DefWindowProc(window, message, wParam, lParam);
    }

    void Advance()
    {
        if (next_ < steps_.size()) {
            steps_[next_++]();
        } else if (!released_) {
            released_ = true;
            platform::ui::test::MouseUp(release_);
        }
    }

    platform::ui::HWND window_ = nullptr;
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool released_ = false;
    platform::ui::test::Button release_ = platform::ui::test::Button::kLeft;
};

}  // namespace kvtest
