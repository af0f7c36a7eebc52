#include "framework/containers/CMDIPane.h"

#include "framework/core/CException.h"
#include "framework/process/Framework.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"
#include "framework/views/WindowHooks.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Mdi.h"

namespace Tarvik {

namespace ui = platform::ui;

namespace {

constexpr uint32_t kClientStyle = ui::kWsChild | ui::kWsClipSiblings | ui::kWsClipChildren;

bool ViewIsMDIPane(CView& view)
{
    return dynamic_cast<CMDIPane*>(&view) != nullptr;
}

ui::HWND ClientOfPane(CView& view)
{
    auto* pane = dynamic_cast<CMDIPane*>(&view);
    return pane != nullptr ? pane->GetClientWindow() : nullptr;
}

CMDIPane* PaneOfClient(ui::HWND window)
{
    if (!native::HasKindCode(window, native::kMDIClientCode))
        return nullptr;
    return reinterpret_cast<CMDIPane*>(ui::GetWindowLongPtr(window, ui::kGwlpUserData));
}

}  // namespace

void InstallMDIPaneHooks()
{
    CWindowHooks& hooks = GetWindowHooks();
    hooks.isMDIPane = &ViewIsMDIPane;
    hooks.mdiPaneClient = &ClientOfPane;
    hooks.forwardToMDIPane = &CMDIPane::ForwardToMDIPane;
}

CMDIPane::CMDIPane(CView* parent, const CViewParams& params, bool /*mostDerived*/)
    : CPane(parent, params, ReadViewFrame(params, parent), ReadViewID(params, 0),
            ReadViewOptions(params, OptionDefaults{0, kView_InvalidOnActivate, 0}),
            ReadViewBinding(params, 0, kBind_PortCoordinates, 0)),
      // Clicks, the cursor and keys the framework leaves are the client window's own business.
      CNativeHost(*this, {.gateClicks = false, .keepCursor = false, .passUntakenKeys = true, .focusCues = false})
{
    CreateClientWindow();
}

CMDIPane::~CMDIPane()
{
    if (client_ != nullptr) {
        if (CWindow* window = native::WindowOf(*this))
            window->UnregisterNativeChild(this);
        // The class's procedure comes back first, so that the window's last messages reach it alone.
        ui::SetWindowLongPtr(client_, ui::kGwlpUserData, 0);
        ui::SetWindowLongPtr(client_, ui::kGwlpWndProc, reinterpret_cast<intptr_t>(previous_));
        ui::HWND client = client_;
        client_ = nullptr;
        // Destroys a window of ours; one already gone needs nothing more.
        (void)ui::DestroyWindow(client);
    }
    Release();
}

void CMDIPane::CreateClientWindow()
{
    CWindow* window = native::WindowOf(*this);
    if (window == nullptr)
        return;
    Rect interior;
    GetInterior(interior);
    const Rect r = native::LocalToContext(*this, interior);
    ui::ClientCreateStruct create;
    create.windowMenu = nullptr;
    create.firstChildId = 0;
    client_ = ui::CreateWindowEx(0, ui::kMdiClientClassName, u"", kClientStyle, r.left, r.top,
                                 r.right > r.left ? r.right - r.left : 0, r.bottom > r.top ? r.bottom - r.top : 0,
                                 window->GetHandle(), native::kMDIClientCode, GetAppInstance(), &create);
    ThrowIfNull(client_);
    ui::SetWindowLongPtr(client_, ui::kGwlpUserData, reinterpret_cast<intptr_t>(this));
    previous_ = reinterpret_cast<ui::WindowProc>(
        ui::SetWindowLongPtr(client_, ui::kGwlpWndProc, reinterpret_cast<intptr_t>(&ClientWindowProc)));
    window->RegisterNativeChild(this);
    ui::ShowWindow(client_, IsShown() ? ui::kSwShow : ui::kSwHide);
    ui::EnableWindow(client_, IsEnabled());
}

ui::LRESULT CMDIPane::ClientWindowProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    return native::OwnerWindowProc<CMDIPane>(window, native::kMDIClientCode, message, wParam, lParam);
}

bool CMDIPane::ForwardToMDIPane(ui::HWND window, uint32_t code, uint32_t /*id*/)
{
    CMDIPane* pane = PaneOfClient(window);
    return pane != nullptr && pane->HandleNotification(code & 0xFFFF);
}

// ---- the client follows the pane ----

void CMDIPane::AdjustFrame(const Rect& delta)
{
    CPane::AdjustFrame(delta);
    if (client_ == nullptr)
        return;
    // No parking and no clamping: the client follows the frame exactly.
    Rect frame;
    GetFrameRect(frame);
    const Rect r = native::LocalToContext(*this, frame);
    // The client is the pane's own child; a failure leaves it where it was.
    (void)ui::MoveWindow(client_, r.left, r.top, r.right - r.left, r.bottom - r.top, ui::IsWindowVisible(client_));
}

void CMDIPane::Draw(const CRegion& /*region*/)
{
    if (client_ == nullptr)
        return;
    Rect client;
    // On failure the point or rectangle keeps its value: a window gone has no place to map.
    (void)ui::GetClientRect(client_, client);
    // A repaint request; a window already gone has nothing to repaint.
    (void)platform::gdi::InvalidateRect(client_, &client, false);
    (void)platform::gdi::UpdateWindow(client_);
}

void CMDIPane::OnShown()
{
    CPane::OnShown();
    if (client_ != nullptr)
        ui::ShowWindow(client_, ui::kSwShow);
}

void CMDIPane::OnHidden()
{
    if (client_ != nullptr)
        ui::ShowWindow(client_, ui::kSwHide);
    CPane::OnHidden();
}

void CMDIPane::OnEnabled()
{
    CPane::OnEnabled();
    // Unlike the native controls, an inactive window keeps its client enabled.
    if (client_ != nullptr)
        ui::EnableWindow(client_, true);
}

void CMDIPane::OnDisabled()
{
    if (client_ != nullptr)
        ui::EnableWindow(client_, false);
    CPane::OnDisabled();
}

ui::HWND CMDIPane::GetNativeHandle()
{
    return client_ != nullptr ? client_ : CPane::GetNativeHandle();
}

// ---- the client's messages ----

bool CMDIPane::HandleNotification(uint32_t /*code*/)
{
    return false;
}

}  // namespace Tarvik
