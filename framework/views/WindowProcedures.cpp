// The procedures of the framework's window classes. Kept apart from the classes: the
// framework window's header and the process object's cannot share a unit.
#include "framework/core/CReporter.h"
#include "framework/views/CWinClass.h"
#include "framework/views/CWindow.h"
#include "platform/ui/Mdi.h"

namespace Tarvik {

namespace {

namespace ui = platform::ui;

ui::LRESULT DispatchToFrameworkWindow(ui::HWND hwnd, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam,
                                      ui::WindowProc fallback)
{
    ui::LRESULT result = 0;
    try {
        (void)RunReportingExceptions([&] {
            CWindow* window = CWindow::WindowFromHandle(hwnd);
            result = window != nullptr ? window->HandleMessage(message, wParam, lParam)
                                       : fallback(hwnd, message, wParam, lParam);
        });
    } catch (...) {
        // Reporting failed as well; the window system must still not see it.
        result = 0;
    }
    return result;
}

}  // namespace

ui::LRESULT FrameworkWindowProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    return DispatchToFrameworkWindow(window, message, wParam, lParam, &ui::DefWindowProc);
}

ui::LRESULT MDIChildWindowProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    return DispatchToFrameworkWindow(window, message, wParam, lParam, &ui::DefMDIChildProcW);
}

}  // namespace Tarvik
