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

class CMDIPane : public CPane {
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
    virtual platform::ui::LRESULT HandleCancelMode(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleLButtonDown(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleLButtonUp(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleLButtonDblClk(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleRButtonDown(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleRButtonUp(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleRButtonDblClk(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleSetCursor(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleKey(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleSysKey(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleSetFocus(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleKillFocus(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleOtherMessage(const CNativeMessage& r);
    virtual platform::ui::LRESULT CallDefaultProc(const CNativeMessage& r);
    using CMessenger::HandleMessage;
    virtual platform::ui::LRESULT HandleMessage(uint32_t message, platform::ui::WPARAM wParam,
                                                platform::ui::LPARAM lParam);

    platform::ui::HWND GetClientWindow() const { return client_; }

    static platform::ui::LRESULT ClientWindowProc(platform::ui::HWND window, uint32_t message,
                                                  platform::ui::WPARAM wParam, platform::ui::LPARAM lParam);
    // The frame's WM_COMMAND handling offers a notification of the client window here.
    static bool ForwardToMDIPane(platform::ui::HWND window, uint32_t code, uint32_t id);

private:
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
