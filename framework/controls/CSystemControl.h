// The pane behind every control that is a real child window of the system: the pane keeps
// the framework's model (frame, binding, visibility, enabling, the target chain, shortcuts),
// the native window does the input and the drawing. The native window is subclassed with
// one procedure that hands every message to a handler of the pane; it is a direct child of
// the top-level window, placed in that window's client coordinates. Main thread only.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"
#include "framework/controls/NativeHost.h"
#include "framework/core/CString.h"
#include "framework/graphics/CFont.h"

namespace Tarvik {

class CSystemControl : public CPane, public CNativeHost {
public:
    // Insets: left, top, right, bottom margins between the interior and the native window.
    CSystemControl(CView* parent, const CViewParams& params, const Rect& insets, bool mostDerived);
    CSystemControl(CView* parent, const CViewParams& params, const Rect& frame, const Rect& insets, uint32_t options,
                   uint32_t binding, uint32_t id, const CFont& font, bool mostDerived);
    CSystemControl(CView* parent, const Rect& frame, const Rect& insets, uint32_t options, uint32_t binding,
                   uint32_t id, const CFont& font, bool mostDerived);
    ~CSystemControl() override;

    // The pane's operations with a window part.
    void AdjustFrame(const Rect& delta) override;
    void GetFrameInParent(Rect& out) const override;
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

    // The control's own virtual operations (overridden by name, so their order here means nothing).
    virtual void SetControlFont(const CFont& font);
    virtual void SetControlText(const CString& text);
    // A notification the native window sent its parent in WM_COMMAND.
    virtual bool HandleNotification(uint32_t code);
    virtual void ResetKeyRepeat();
    // The native window's messages go to the handlers of CNativeHost.
    using CMessenger::HandleMessage;
    using CNativeHost::HandleKey;
    using CNativeHost::HandleMessage;
    using CPane::HandleKey;

    static bool IsControlWindow(platform::ui::HWND window);
    static CSystemControl* FromWindow(platform::ui::HWND window);
    static platform::ui::LRESULT ControlWindowProc(platform::ui::HWND window, uint32_t message,
                                                   platform::ui::WPARAM wParam, platform::ui::LPARAM lParam);
    // The window's WM_COMMAND handling offers the notification here first.
    static bool ForwardNotification(platform::ui::HWND control, uint32_t code, uint32_t id);

    void GetControlText(CString& out) const;
    CString GetControlText() const;
    platform::ui::HWND GetNativeWindow() const { return native_; }
    const Rect& GetInsets() const { return insets_; }
    const CFont& GetFont() const { return font_; }

protected:
    // Makes the native window once (the subclasses' constructors): a child of parent over the
    // interior shrunk by the insets, identified by the kind's code; then Attach. Throws when
    // the system makes none.
    void CreateNativeWindow(const char16_t* className, uint32_t style, uint32_t extendedStyle, uint32_t kind,
                            platform::ui::HWND parent);
    // The native window follows the pane's shown and usable states.
    void SyncNativeState();
    // Subclasses the native window and registers the control with its window.
    void Attach();
    // The native window over the interior shrunk by the insets, in context coordinates.
    Rect NativeRect() const;

private:
    platform::ui::HWND HostedWindow() const override { return native_; }
    platform::ui::WindowProc HostedPrevious() const override { return previous_; }

    platform::ui::HWND native_ = nullptr;
    Rect insets_;
    CFont font_;
    platform::ui::WindowProc previous_ = nullptr;
};

// The builder of plain native-control panes (which have no native window).
template <>
CView* CPaneBuilder<CSystemControl>::Create(CView* parent, CViewParams& params);

// Fills the window's WM_COMMAND routing for native controls; InstallFramework() calls it.
void InstallNativeControlHooks();

}  // namespace Tarvik
