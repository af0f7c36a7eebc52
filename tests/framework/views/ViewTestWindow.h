// View trees over a real headless window, for the mouse and scrolling tests.
#pragma once

#include <cstdint>

#include "framework/views/CContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Ui.h"

namespace kvtest {

namespace ui = platform::ui;
namespace gdi = platform::gdi;

// A window whose procedure draws nothing: its surface keeps what the views drew, and
// each paint (BeginPaint to EndPaint) writes a frame when KV_FRAME_DIR is set.
inline ui::LRESULT QuietWindowProc(ui::HWND window, uint32_t message, ui::WPARAM, ui::LPARAM)
{
    if (message == ui::kMsgPaint) {
        gdi::PaintStruct ps;
        gdi::BeginPaint(window, &ps);
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::EndPaint(window, &ps);
        return 0;
    }
    return message == ui::kMsgEraseBkgnd ? 1 : 0;
}

inline ui::HWND MakeQuietWindow(const ui::Rect& rect)
{
    // A class an earlier test registered answers false; it is there either way.
    (void)ui::RegisterWindowClass("KvViewTestQuiet", &QuietWindowProc);
    return ui::CreateWindow("KvViewTestQuiet", nullptr, rect);
}

// A root view over a window. It holds one window DC for its life, so that drawing
// outside a paint keeps the port's origin and clip between calls.
class HeldDCRoot : public Tarvik::CContext {
public:
    HeldDCRoot(ui::HWND window, int32_t width, int32_t height, uint32_t options)
        : CContext(nullptr, ui::Rect{0, 0, width, height}, options, 1), window_(window), dc_(gdi::GetDC(window))
    {
    }
    // Cleanup: a status here changes nothing the test checks.
    ~HeldDCRoot() override { (void)gdi::ReleaseDC(window_, dc_); }
    Tarvik::HDC GetDC() override { return dc_; }
    ui::HWND GetWindowHandle() override { return window_; }

    // Shown, enabled and active, as a window's root view is once its window runs.
    void Live()
    {
        SetParentShown(true);
        SetParentEnabled(true);
        Activate();
    }

private:
    ui::HWND window_;
    Tarvik::HDC dc_;
};

// A pane as the containers' layer makes them: it knows its parent and takes over its
// context, its shown and enabled states and its place on the target chain.
class ChildPane : public Tarvik::CView {
public:
    ChildPane(const ui::Rect& frame, uint32_t options, uint32_t binding, uint32_t id)
        : CView(nullptr, nullptr, frame, options, binding, frame.right - frame.left, frame.bottom - frame.top, id)
    {
    }
    Tarvik::CView* GetParent() const override { return parent_; }
    void SetParentView(Tarvik::CView* parent) override
    {
        parent_ = parent;
        SetSupervisor(parent);
        SetContextAndPort(parent != nullptr ? parent->GetContext() : nullptr);
        if (parent != nullptr) {
            SetParentShown(parent->IsShown());
            SetParentEnabled(parent->IsEnabled());
            if (parent->IsActive())
                Activate();
        }
    }
    void LeaveParentView(Tarvik::CView* /*parent*/) override { SetParentView(nullptr); }
    void GetOffsetToContext(ui::Point& out) const override
    {
        GetOffsetToParent(out);
        if (parent_ != nullptr) {
            ui::Point p;
            parent_->GetOffsetToContext(p);
            out = {out.x + p.x, out.y + p.y};
        }
    }
    void GetParentInterior(ui::Rect& out) const override
    {
        out = {};
        if (parent_ != nullptr)
            parent_->GetInterior(out);
    }

private:
    Tarvik::CView* parent_ = nullptr;
};

// A clock that moves only when the test says so.
class StepClock : public ui::Clock {
public:
    StepClock() { ui::SetClock(this); }
    ~StepClock() override { ui::SetClock(nullptr); }
    uint64_t NowMilliseconds() override { return now; }
    void Advance(uint64_t milliseconds) { now += milliseconds; }

    uint64_t now = 5000000;
};

}  // namespace kvtest
