// The window hook record for tests of a window without the layers above views: every
// member declines (no size box, no control or pane takes a notification or a scroll, no
// owner-drawn row, no MDI client, no tip text), and the scope that puts back the
// installed record when a test ends.
#pragma once

#include "framework/views/WindowHooks.h"

namespace kvtest {

inline Tarvik::CWindowHooks DecliningWindowHooks()
{
    namespace ui = platform::ui;
    Tarvik::CWindowHooks hooks{};
    hooks.makeSizeBox = [](Tarvik::CView*, const ui::Rect&, uint32_t, uint32_t, bool) -> Tarvik::CView* {
        return nullptr;
    };
    hooks.forwardNotification = [](ui::HWND, uint32_t, uint32_t) { return false; };
    hooks.forwardToMDIPane = [](ui::HWND, uint32_t, uint32_t) { return false; };
    hooks.handleScrollMessage = [](ui::HWND, uint32_t, uint32_t) { return false; };
    hooks.drawComboBoxItem = [](ui::HWND, const ui::DrawItemStruct&) { return false; };
    hooks.drawRadioPopupItem = [](ui::HWND, const ui::DrawItemStruct&) { return false; };
    hooks.mdiClientOf = [](Tarvik::CWindow&) -> ui::HWND { return nullptr; };
    hooks.fillTipText = [](Tarvik::CWindow&, ui::ToolTipDispInfo&) {};
    hooks.isMDIPane = [](Tarvik::CView&) { return false; };
    hooks.mdiPaneClient = [](Tarvik::CView&) -> ui::HWND { return nullptr; };
    return hooks;
}

// Sets the declining record for the scope's life and then puts back what was there.
class DecliningWindowHooksScope {
public:
    DecliningWindowHooksScope() : saved_(Tarvik::GetWindowHooks())
    {
        Tarvik::GetWindowHooks() = DecliningWindowHooks();
    }
    ~DecliningWindowHooksScope() { Tarvik::GetWindowHooks() = saved_; }
    DecliningWindowHooksScope(const DecliningWindowHooksScope&) = delete;
    DecliningWindowHooksScope& operator=(const DecliningWindowHooksScope&) = delete;

private:
    const Tarvik::CWindowHooks saved_;
};

}  // namespace kvtest
