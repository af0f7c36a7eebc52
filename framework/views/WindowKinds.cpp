/*
 * Defines the window kinds as thin layers over CWindow, which gets the kind constant at
 * construction. Their command, key and menu handlers act on a few messages and leave the others to
 * CWindow. A document window's kind depends on its owner: inside an MDI frame it becomes an MDI
 * document. The MDI client is found through the hook record, from the frame to its pane and from
 * the pane to its client.
 */
#include "framework/views/WindowKinds.h"

#include "framework/process/CDocument.h"
#include "framework/process/CProcess.h"
#include "framework/process/Registries.h"
#include "framework/views/CViewBuilder.h"
#include "framework/views/CViewParams.h"
#include "framework/views/WindowHooks.h"

namespace Tarvik {

namespace {

platform::ui::HWND MDIClientOfFrame(CWindow& frame)
{
    auto* mdiFrame = dynamic_cast<CMDIFrame*>(&frame);
    CView* pane = mdiFrame != nullptr ? mdiFrame->GetMDIPane() : nullptr;
    return pane != nullptr ? WindowHook(&CWindowHooks::mdiPaneClient, "mdiPaneClient")(*pane) : nullptr;
}

// Dialogs and document windows keep the application menu's first menu usable while the
// rest of the menu bar follows the target.
bool AnswerAppleMenu(CMenuMessage& msg)
{
    if (msg.id != ids::menuApple)
        return false;
    msg.SetEnabled(true);
    // True ends the || in the callers, so CWindow::HandleMenu never sees this menu.
    return true;
}

int32_t DocumentWindowKind(CExecutable* owner)
{
    // Runs while the constructor's arguments are evaluated, before the CWindow base exists, so it
    // may look only at the owner. A null owner gives kWin_Document.
    return IsInMDIFrame(owner) != nullptr ? kWin_MDIDocument : kWin_Document;
}

}  // namespace

void InstallWindowKindHooks()
{
    // Only the function's address is stored; mdiPaneClient is looked up at each call, so its layer
    // may fill it in after this.
    GetWindowHooks().mdiClientOf = &MDIClientOfFrame;
}

CMDIFrame* IsInMDIFrame(CExecutable* owner)
{
    if (owner == nullptr)
        return nullptr;
    // The cast turns both a missing framework window and one of another kind into null.
    return dynamic_cast<CMDIFrame*>(CWindow::WindowFromHandle(owner->GetWindowHandle()));
}

// ---- alert ----

CAlert::CAlert(CExecutable* owner, const CViewParams& params) : CWindow(owner, kWin_Alert, params) {}

CAlert::~CAlert()
{
    Close();
}

// ---- dialog ----

CDialog::CDialog(CExecutable* owner, const CViewParams& params) : CWindow(owner, kWin_Dialog, params) {}

CDialog::~CDialog()
{
    // Closing here, not in the base destructor, means that virtual calls made by Close still reach
    // this class's overrides.
    Close();
}

bool CDialog::HandleMenu(CMenuMessage& msg)
{
    return AnswerAppleMenu(msg) || CWindow::HandleMenu(msg);
}

// ---- floater ----

CFloater::CFloater(CExecutable* owner, const CViewParams& params) : CWindow(owner, kWin_Palette, params) {}

CFloater::~CFloater()
{
    Close();
}

void CFloater::Draw(const CRegion& region)
{
    EraseWithBackground(region);
}

// ---- toolbar ----

CToolbar::CToolbar(CExecutable* owner, const CViewParams& params) : CWindow(owner, kWin_Toolbar, params) {}

CToolbar::~CToolbar()
{
    Close();
}

bool CToolbar::HandleKey(CKeyboardMessage& msg)
{
    const bool live = IsShown() && IsActive() && IsEnabled();
    // Whether the target moved or not, the key still goes on to CWindow below.
    if (live && msg.id == ids::messageKeyChar && msg.key.IsReturn() && IsOnTargetChain())
        (void)PassTargetOn(false);
    return CWindow::HandleKey(msg);
}

void CToolbar::Draw(const CRegion& region)
{
    EraseWithBackground(region);
}

// ---- document window ----

CDocumentWindow::CDocumentWindow(CExecutable* owner, const CViewParams& params)
    : CWindow(owner, DocumentWindowKind(owner), params)
{
}

CDocumentWindow::~CDocumentWindow()
{
    Close();
}

bool CDocumentWindow::HandleCommand(CCommandMessage& msg)
{
    if (msg.id != ids::roleWindowCloseBox && msg.id != ids::commandClose)
        return CWindow::HandleCommand(msg);
    // Closing a document's window closes the document, which takes its other windows along.
    if (auto* document = dynamic_cast<CDocument*>(GetOwner()))
        document->SetStopRequestedSelf(true);
    else
        SetStopRequestedSelf(true);
    return true;
}

bool CDocumentWindow::HandleMenu(CMenuMessage& msg)
{
    return AnswerAppleMenu(msg) || CWindow::HandleMenu(msg);
}

// ---- MDI frame ----

CMDIFrame::CMDIFrame(CExecutable* owner, const CViewParams& params) : CWindow(owner, kWin_MDIFrame, params)
{
    // An id of 0 means the frame has no pane, and GetMDIPane then answers null without searching.
    mdiPaneId_ = params.GetIDOr("mdi_id", ids::roleMDIPane);
    CProcess* process = CProcess::Get();
    // The cast is unchecked: the process's menu object must really be a CWindowMenu.
    if (auto* menu = process != nullptr ? static_cast<CWindowMenu*>(process->GetMenu()) : nullptr)
        SetMenu(menu);
}

CMDIFrame::~CMDIFrame()
{
    Close();
}

bool CMDIFrame::HandleCommand(CCommandMessage& msg)
{
    if (msg.id != ids::roleWindowCloseBox)
        return CWindow::HandleCommand(msg);
    // The frame is the application's only top-level window: closing it quits.
    if (CProcess* process = CProcess::Get())
        process->SetStopRequested(true);
    return true;
}

CView* CMDIFrame::GetMDIPane()
{
    if (mdiPaneId_ == 0)
        return nullptr;
    CView* found = FindSubview(mdiPaneId_, true);
    // The hook is asked only about a view that was found, so a frame without a pane does not need
    // the member filled.
    return found != nullptr && WindowHook(&CWindowHooks::isMDIPane, "isMDIPane")(*found) ? found : nullptr;
}

}  // namespace Tarvik
