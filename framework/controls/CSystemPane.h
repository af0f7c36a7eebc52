// A pane that owns an empty native "STATIC" window in which the application places native
// windows of its own. The pane gives the host window the framework's layout, visibility,
// enabling and target behaviour, dispatches the host's messages as the native controls do,
// and lets the application plug callbacks into activation, tab stops, tab focus and leaving
// the target. While it is the target it claims the standard editing commands, so that they
// reach no other view while the keyboard belongs to the hosted windows. Main thread only.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"
#include "framework/controls/NativeHost.h"

namespace Tarvik {

class CSystemPane : public CPane, public CNativeHost {
public:
    using ActivationCallback = void (*)(bool active, uintptr_t data);
    using TabStopCallback = bool (*)(uintptr_t data);
    using TakeFocusCallback = bool (*)(bool forward, uintptr_t data);
    using ResignCallback = void (*)(uintptr_t data);

    CSystemPane(CView* parent, const CViewParams& params, bool mostDerived);
    ~CSystemPane() override;

    bool IsTabStop() const override;
    bool TakeTabFocus(bool forward) override;
    bool FocusNextTarget(bool forward) override;
    bool HandleKey(CKeyboardMessage& msg) override;
    void AdjustFrame(const Rect& delta) override;
    void Draw(const CRegion& region) override;
    bool AncestorScrolledNeedsRedraw(int32_t dx, int32_t dy) override;
    void OnShown() override;
    void OnHidden() override;
    void OnEnabled() override;
    void OnDisabled() override;
    void OnActivated() override;
    void OnDeactivated() override;
    void Release() override;
    platform::ui::HWND GetNativeHandle() override;
    platform::ui::HWND GetFocusHandle() override { return nullptr; }
    bool HandleCommand(CCommandMessage& msg) override;
    bool HandleMenu(CMenuMessage& msg) override;
    void OnResignedTarget() override;

    // The pane's own virtual operations (overridden by name, so their order here means nothing).
    virtual platform::ui::HWND GetNativeWindow() { return host_; }
    virtual void SetActivationCallback(ActivationCallback callback, uintptr_t data);
    virtual void SetTabStopCallback(TabStopCallback callback, uintptr_t data);
    virtual void SetTakeFocusCallback(TakeFocusCallback callback, uintptr_t data);
    virtual void SetResignCallback(ResignCallback callback, uintptr_t data);
    virtual void ResetKeyRepeat();
    // The native window's messages go to the handlers of CNativeHost.
    using CMessenger::HandleMessage;
    using CNativeHost::HandleKey;
    using CNativeHost::HandleMessage;
    using CPane::HandleKey;
    // Makes the host window; nothing without a framework window holding the pane.
    virtual void CreateNativeWindow();

    static platform::ui::LRESULT SystemPaneWindowProc(platform::ui::HWND window, uint32_t message,
                                                      platform::ui::WPARAM wParam, platform::ui::LPARAM lParam);

private:
    // The eight editing commands the pane claims while it is the target.
    bool IsClaimedCommand(uint32_t id) const;
    platform::ui::HWND HostedWindow() const override { return host_; }
    platform::ui::WindowProc HostedPrevious() const override { return previous_; }

    platform::ui::HWND host_ = nullptr;
    ActivationCallback activation_ = nullptr;
    uintptr_t activationData_ = 0;
    TabStopCallback tabStop_ = nullptr;
    uintptr_t tabStopData_ = 0;
    TakeFocusCallback takeFocus_ = nullptr;
    uintptr_t takeFocusData_ = 0;
    ResignCallback resign_ = nullptr;
    uintptr_t resignData_ = 0;
    bool movingByTab_ = false;
    platform::ui::WindowProc previous_ = nullptr;
};

template <>
inline CView* CPaneBuilder<CSystemPane>::Create(CView* parent, CViewParams& params)
{
    return new CSystemPane(parent, params, true);
}

}  // namespace Tarvik
