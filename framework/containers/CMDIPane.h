// The pane that hosts the "MDICLIENT" window of a multiple-document frame, in which the
// document windows live. The pane keeps the framework's side (place in the view tree,
// binding, visibility, enabling, the target chain); the client window does the
// multiple-document work. Keys reach the framework before the client window; clicks,
// cursors and the loss of focus are the client's own business. Main thread only.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"
#include "framework/controls/NativeHost.h"

namespace Tarvik {

class CMDIPane : public CPane, public CNativeHost {
public:
    CMDIPane(CView* parent, const CViewParams& params, bool mostDerived);
    ~CMDIPane() override;

    void AdjustFrame(const Rect& delta) override;
    void Draw(const CRegion& region) override;
    void OnShown() override;
    void OnHidden() override;
    void OnEnabled() override;
    void OnDisabled() override;
    platform::ui::HWND GetNativeHandle() override;

    // The pane's own virtual operations (overridden by name, so their order here means nothing).
    virtual bool HandleNotification(uint32_t code);
    // The native window's messages go to the handlers of CNativeHost.
    using CMessenger::HandleMessage;
    using CNativeHost::HandleKey;
    using CNativeHost::HandleMessage;
    using CPane::HandleKey;

    platform::ui::HWND GetClientWindow() const { return client_; }

    static platform::ui::LRESULT ClientWindowProc(platform::ui::HWND window, uint32_t message,
                                                  platform::ui::WPARAM wParam, platform::ui::LPARAM lParam);
    // The frame's WM_COMMAND handling offers a notification of the client window here.
    static bool ForwardToMDIPane(platform::ui::HWND window, uint32_t code, uint32_t id);

private:
    platform::ui::HWND HostedWindow() const override { return client_; }
    platform::ui::WindowProc HostedPrevious() const override { return previous_; }
    void CreateClientWindow();

    platform::ui::HWND client_ = nullptr;
    platform::ui::WindowProc previous_ = nullptr;
};

template <>
inline CView* CPaneBuilder<CMDIPane>::Create(CView* parent, CViewParams& params)
{
    return new CMDIPane(parent, params, true);
}

// Fills the window hooks through which MDI frames find their pane and its client window; InstallFramework() calls it.
void InstallMDIPaneHooks();

}  // namespace Tarvik
