/*
 * Keeps the main window, which it owns, and the front window, which it only points to, and answers
 * framework queries from whichever is set. OnStart creates and starts the main window; OnStop
 * stops and deletes it. Main wraps the program's whole run in the exception reporter.
 */
#include "framework/process/CApplication.h"

#include "framework/core/CReporter.h"
#include "framework/process/Framework.h"
#include "platform/ui/Activation.h"

namespace Tarvik {

CApplication* CApplication::s_application = nullptr;

CApplication::CApplication()
{
    s_application = this;
}

CApplication::~CApplication()
{
    // Covers a main window that OnStop did not already delete; after OnStop the pointer is null
    // and the delete does nothing.
    delete mainWindow_;
    mainWindow_ = nullptr;
    frontWindow_ = nullptr;
    s_application = nullptr;
}

CExecutable* CApplication::GetExecutable()
{
    if (frontWindow_ != nullptr)
        return frontWindow_;
    if (mainWindow_ != nullptr)
        return mainWindow_->GetExecutable();
    return this;
}

// Prefers the main window, whereas GetExecutable prefers the front one.
platform::ui::HWND CApplication::GetWindowHandle()
{
    if (mainWindow_ != nullptr)
        return mainWindow_->GetWindowHandle();
    if (frontWindow_ != nullptr)
        return frontWindow_->GetExecutable()->GetWindowHandle();
    return CMessenger::GetWindowHandle();
}

void CApplication::OnStart()
{
    mainWindow_ = CreateMainWindow();
    if (mainWindow_ == nullptr)
        return;
    try {
        // A window that CreateMainWindow has already started is not started again.
        if (mainWindow_->IsStopped())
            mainWindow_->Start();
    } catch (...) {
        CExecutable* window = mainWindow_;
        // The field is cleared before the window is torn down, so nothing can reach the dying
        // window through GetMainWindow. The rethrow lets the caller see the failed start.
        mainWindow_ = nullptr;
        window->Stop();
        delete window;
        throw;
    }
}

void CApplication::OnStop()
{
    CExecutable* window = mainWindow_;
    if (window == nullptr)
        return;
    // Stopped while mainWindow_ is still set, so code run by the stop can still find it. Both
    // pointers are then dropped before the delete, the front one without calling
    // OnFrontWindowChanged.
    window->Stop();
    mainWindow_ = nullptr;
    if (frontWindow_ == window)
        frontWindow_ = nullptr;
    delete window;
}

const char* CApplication::GetWindowClassName(uint32_t kind)
{
    switch (kind) {
        case 2: return "TarvikApp_ModalClass";
        case 3: return "TarvikApp_FloatingClass";
        case 4: return "TarvikApp_PopupClass";
        case 5: return "TarvikApp_LayeredClass";
        case 6: return "TarvikApp_MDIFrameClass";
        case 7: return "TarvikApp_MDIChildClass";
        case 8: return "TarvikApp_ChildClass";
        default: return "TarvikApp_WindowClass";
    }
}

uint32_t CApplication::GetWindowKindCode(uint32_t kind)
{
    switch (kind) {
        case 1: return FourCharCode("JaVw");
        case 2: return FourCharCode("JaCo");
        case 3: return FourCharCode("JaRp");
        case 4: return FourCharCode("JaCb");
        default: return FourCharCode("JaWi");
    }
}

CMessenger* CApplication::GetFrontMessenger()
{
    return frontWindow_ != nullptr ? static_cast<CMessenger*>(frontWindow_) : CProcess::GetFrontMessenger();
}

bool CApplication::GetStartupShowCommand(uint32_t& command)
{
    CStartupInfo info;
    GetStartupInfo(info);
    // The caller's command is left untouched when the result is false.
    if (!(info.flags & 1))
        return false;
    command = info.showWindow;
    return true;
}

void CApplication::SetFrontWindow(CExecutable* window)
{
    if (window == frontWindow_)
        return;
    CExecutable* before = frontWindow_;
    // Stored before the hook runs, so GetFrontWindow already returns the new window there, and the
    // old one is available only as the argument.
    frontWindow_ = window;
    OnFrontWindowChanged(window, before);
}

// Leaves frontWindow_ as it is; that changes only through SetFrontWindow.
void CApplication::ActivateWindow(CExecutable* window)
{
    if (window == nullptr)
        return;
    CExecutable* executable = window->GetExecutable();
    platform::ui::HWND handle = executable != nullptr ? executable->GetWindowHandle() : nullptr;
    // A request to the window system; a refusal leaves another window in front.
    if (handle != nullptr)
        (void)platform::ui::SetForegroundWindow(handle);
}

void CApplication::ForgetFrontWindow(CExecutable* window)
{
    // A late call for a window that is no longer in front must not clear its successor.
    if (window == frontWindow_)
        SetFrontWindow(nullptr);
}

void CApplication::Quit()
{
    uint32_t quit = 0;
    RegisterCommandID(quit, "tarvik/command/quit");
    CCommandMessage message(this, quit);
    // The command goes to the current target rather than straight to the application; with no
    // target nothing is sent.
    if (CMessenger* target = CMessenger::GetTarget())
        target->DispatchCommand(message);
}

void CApplication::Main()
{
    RunReportingExceptions([this] {
        // A false result skips the rest, PostRun included; an exception from PreRun or RunMain
        // skips PostRun too.
        if (!Initialize())
            return;
        PreRun();
        RunMain();
        PostRun();
    });
}

}  // namespace Tarvik
