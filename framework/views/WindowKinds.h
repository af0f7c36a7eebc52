// The window kinds a layout text can name besides the plain window and the popup. Each
// differs from CWindow only in its kind, which picks the native class and styles, and in a
// few handlers; each is built with (owner, parameters) and closes itself before it dies.
#pragma once

#include <cstdint>

#include "framework/views/CWindow.h"

namespace Tarvik {

class CMenuMessage;
class CViewParams;

class CAlert : public CWindow {
public:
    CAlert(CExecutable* owner, const CViewParams& params);
    ~CAlert() override;
};

class CDialog : public CWindow {
public:
    CDialog(CExecutable* owner, const CViewParams& params);
    ~CDialog() override;
    bool HandleMenu(CMenuMessage& msg) override;
};

// A floating palette: it draws its background with the view's background ink, not the
// port's.
class CFloater : public CWindow {
public:
    CFloater(CExecutable* owner, const CViewParams& params);
    ~CFloater() override;
    void Draw(const CRegion& region) override;
};

class CToolbar : public CWindow {
public:
    CToolbar(CExecutable* owner, const CViewParams& params);
    ~CToolbar() override;
    // Return hands the keyboard target back before the window handles the key, so that
    // typing in a toolbar field ends with the focus where the user was working.
    bool HandleKey(CKeyboardMessage& msg) override;
    void Draw(const CRegion& region) override;
};

// A document's window: an MDI document inside an MDI frame, a top-level window elsewhere.
class CDocumentWindow : public CWindow {
public:
    CDocumentWindow(CExecutable* owner, const CViewParams& params);
    ~CDocumentWindow() override;
    bool HandleCommand(CCommandMessage& msg) override;
    bool HandleMenu(CMenuMessage& msg) override;
};

class CMDIFrame : public CWindow {
public:
    CMDIFrame(CExecutable* owner, const CViewParams& params);
    ~CMDIFrame() override;
    bool HandleCommand(CCommandMessage& msg) override;
    // The descendant view whose id is the MDI pane id, when it is an MDI pane; null when it
    // is not, or when the id is 0.
    virtual CView* GetMDIPane();
    uint32_t GetMDIPaneID() const { return mdiPaneId_; }

private:
    uint32_t mdiPaneId_ = 0;
};

// The owner's window when it is an MDI frame; null when it is not, or the owner is null.
CMDIFrame* IsInMDIFrame(CExecutable* owner);

// Gives the window layer the MDI client of a frame, through the frame's MDI pane. The
// window layer's start-up runs it; tests that replace the hook record call it again.
void InstallWindowKindHooks();

}  // namespace Tarvik
