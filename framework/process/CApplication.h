// The process object of a program with windows: it keeps a main window and a front
// window, sends the quit command, runs the program's main executable and reports
// failures. One per program, on the main thread.
#pragma once

#include "framework/process/CProcess.h"

namespace Tarvik {

class CApplication : public CProcess {
public:
    CApplication();
    ~CApplication() override;

    static CApplication* Get() { return s_application; }

    CExecutable* GetExecutable() override;
    platform::ui::HWND GetWindowHandle() override;
    void RunLoop() override { CExecutable::RunLoop(); }
    void OnStart() override;
    void OnStop() override;
    const char* GetWindowClassName(uint32_t kind) override;
    uint32_t GetWindowKindCode(uint32_t kind) override;
    bool IsApplication() override { return true; }
    void GetApplicationFolder(CDirectory& out) override { CProcess::GetApplicationFolder(out); }
    CMessenger* GetFrontMessenger() override;
    bool GetStartupShowCommand(uint32_t& command) override;
    bool UsesFrameworkUIFonts() override { return true; }

    virtual CExecutable* GetFrontWindow() { return frontWindow_; }
    virtual void SetFrontWindow(CExecutable* window);
    virtual void ActivateWindow(CExecutable* window);
    virtual void ForgetFrontWindow(CExecutable* window);
    virtual void OnBeforeRunLoop() {}
    virtual void RefreshFrontWindow() {}
    virtual void Quit();
    virtual void OnAppEvent1() {}
    virtual void OnAppEvent2() {}
    virtual bool Initialize() { return true; }
    virtual void PreRun() {}
    virtual void RunMain() { Execute(); }
    virtual void PostRun() {}
    virtual void Main();
    virtual CExecutable* GetMainWindow() { return mainWindow_; }
    virtual void OnFrontWindowChanged(CExecutable* /*now*/, CExecutable* /*before*/) {}
    // The program's main window (an executable owned by the application), or null.
    virtual CExecutable* CreateMainWindow() { return nullptr; }

private:
    // Framework windows are executables; until the window layer exists the front and
    // main windows are held as such.
    CExecutable* frontWindow_ = nullptr;
    CExecutable* mainWindow_ = nullptr;

    static CApplication* s_application;
};

}  // namespace Tarvik
