// The fixture of the list controls' tests: a window built from a layout text under a
// process (whose posted events the tests run themselves), a recording supervisor above it,
// keys and clicks through the input driver, and the dropped list's geometry.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/containers/PaneBuilders.h"
#include "framework/controls/CSystemControl.h"
#include "framework/process/CProcess.h"
#include "framework/core/CString.h"
#include "framework/process/Framework.h"
#include "framework/process/Registries.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "framework/views/ViewReaders.h"
#include "platform/gdi/Gdi.h"
#include "platform/controls/ComboBox.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/RecordingSupervisor.h"
#include "tests/platform/ui/PumpMessages.h"

namespace listtest {

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using kvtest::Recorded;
using Tarvik::CString;
using Tarvik::Rect;

// Messages are pumped in the key mode that translates key presses, which keyboard tests of an
// editable field rely on.
inline void Pump()
{
    kvtest::PumpMessages(kvtest::Keys::Translated);
}

using kvtest::ControlFontLine;

class ListWindowTest : public ::testing::Test {
protected:
    // The order matters: framework and pane builders come before BuildFromText, and the recorder
    // goes in last, after the queued messages and events have run, so nothing from building and
    // showing the window lands in its log.
    void Open(const char* layout)
    {
        Tarvik::InitFramework();
        Tarvik::ForceLinkPaneBuilders();
        Pump();
        ui::test::ResetInput();
        window_ = std::make_unique<Tarvik::CWindow>(&process_, Tarvik::kWin_Document,
                                                    Tarvik::kWin_CanTarget | Tarvik::kWin_CanBullseye,
                                                    Tarvik::CWindowState(), 0, false);
        window_->BuildFromText(CString(layout));
        window_->MoveContentTo({50, 60});
        window_->SetContentSize(260, 240);
        window_->Show();
        ui::SetActiveWindow(window_->GetHandle());
        Pump();
        RunEvents();
        // The recorder takes over the window's present supervisor before it becomes the window's
        // own, so it sits between the two; read the other way round, it would get itself.
        recorder_.SetSupervisor(window_->GetSupervisor());
        window_->SetSupervisor(&recorder_);
        // The count is read to be dropped: beeps from opening the window must not reach a test's
        // own count.
        ui::TakeBeepCount();
    }
    void TearDown() override
    {
        // The window goes first, so that whatever its destruction queues is still handled while
        // the process and the recorder exist.
        window_.reset();
        Pump();
        RunEvents();
    }

    template <typename T>
    T& Control(uint32_t id)
    {
        // An unknown id and a control of another type both end as null here. It throws because a
        // reference has to be returned and there is none to give.
        auto* found = dynamic_cast<T*>(window_->FindSubview(id, true));
        if (found == nullptr)
            throw std::runtime_error("no control " + std::to_string(id));
        return *found;
    }

    // The process's posted events (the popups' value messages) run.
    void RunEvents()
    {
        // The limit keeps events that post further events from hanging the test; what is left
        // after 1000 stays queued.
        for (int i = 0; i < 1000 && process_.PeekEvent() != nullptr; ++i)
            process_.RunNextEvent();
    }

    void Key(uint32_t virtualKey)
    {
        ui::test::KeyDown(virtualKey);
        ui::test::KeyUp(virtualKey);
        Pump();
    }

    // Window messages are pumped here but not the process's events, so a test that waits for a
    // popup's value message calls RunEvents afterwards.
    void ClickAt(const ui::Point& screen)
    {
        ui::test::MouseMove(screen);
        ui::test::MouseDown(ui::test::Button::kLeft);
        ui::test::MouseUp(ui::test::Button::kLeft);
        Pump();
    }

    // A press and release on the closed field: it drops the list.
    void Drop(Tarvik::CSystemControl& control)
    {
        Rect r;
        EXPECT_TRUE(ui::GetWindowRect(control.GetNativeWindow(), r));
        ClickAt({r.left + 10, (r.top + r.bottom) / 2});
    }

    // The centre of a 0-based row of the dropped list, in screen coordinates.
    ui::Point RowCentre(Tarvik::CSystemControl& control, int32_t row)
    {
        Rect list;
        EXPECT_TRUE(ui::GetWindowRect(ui::test::DroppedComboList(), list));
        const auto height =
            static_cast<int32_t>(ui::SendMessage(control.GetNativeWindow(), ui::kCbGetItemHeight, 0, 0));
        // The 1 steps over the list's border. With the list's top at 100 and rows 16 high, row 2
        // gives 100 + 1 + 32 + 8 = 141. Rows are counted from the top edge, so the list must be
        // dropped and not scrolled.
        return {(list.left + list.right) / 2, list.top + 1 + row * height + height / 2};
    }

    // Value messages in the order they arrived. Nothing is cleared here, so a second call returns
    // the earlier ones again.
    std::vector<Recorded> Values() const
    {
        std::vector<Recorded> out;
        for (const Recorded& r : recorder_.log)
            if (r.kind == Recorded::kValue)
                out.push_back(r);
        return out;
    }

    // Messages about disposing of a pane are commands too; they are left out so that tests compare
    // just the commands a control sent.
    std::vector<uint32_t> Commands() const
    {
        std::vector<uint32_t> out;
        for (const Recorded& r : recorder_.log)
            if (r.kind == Recorded::kCommand && r.id != Tarvik::ids::messageDisposePane)
                out.push_back(r.id);
        return out;
    }

    // Asks the native combo box itself, so a test can check it against what the framework's
    // control reports.
    static int64_t NativeSelection(Tarvik::CSystemControl& control)
    {
        return ui::SendMessage(control.GetNativeWindow(), ui::kCbGetCurSel, 0, 0);
    }

    // Members are destroyed from the last up, so the window goes before the recorder and the
    // process it was given.
    Tarvik::CProcess process_;
    kvtest::RecordingSupervisor recorder_;
    std::unique_ptr<Tarvik::CWindow> window_;
};

}  // namespace listtest
