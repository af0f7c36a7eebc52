// Multiple-document windows: the "MDICLIENT" system class that hosts document
// windows (children made with kWsExMdiChild), and the default procedures of the
// frame and of the documents.
//
// The client keeps its active document. Activating a document (kMsgMdiActivate
// to the client with the document in wParam) sends, in this order: the old one
// kMsgNcActivate(0) and kMsgMdiActivate(old, new); the new one is raised among its
// siblings, gets kMsgNcActivate(1) and kMsgMdiActivate(old, new), and the focus when
// the frame is the active window. A document is made active when it is created
// (DefMDIChildProcW's kMsgCreate). kMsgMdiDestroy activates the next document, front
// first, when the active one goes, then destroys the document.
#pragma once

#include <cstdint>

#include "platform/ui/Ui.h"

namespace platform::ui {

inline constexpr char16_t kMdiClientClassName[] = u"MDICLIENT";

enum : uint32_t {
    kMsgChildActivate = 0x0022,
    kMsgMdiDestroy = 0x0221,    // wParam: the document
    kMsgMdiActivate = 0x0222,   // to the client: wParam the document; to documents: wParam old, lParam new
    kMsgMdiGetActive = 0x0229,  // lParam: bool* set when maximised; answers the active document
};

// The createParams of the client's CreateWindowEx. Documents get ids from
// firstChildId up, in creation order; a kMsgCommand with such an id given to
// DefFrameProcW activates that document.
struct ClientCreateStruct {
    Handle windowMenu = nullptr;
    uint32_t firstChildId = 0;
};

// The frame's default: kMsgCommand with a document's id activates it; kMsgSetFocus
// moves the focus to the client; kMsgSize fits the client to the frame's client
// area. Everything else, and every message when client is not an MDI client, goes
// to DefWindowProc.
LRESULT DefFrameProcW(HWND frame, HWND client, uint32_t message, WPARAM wParam, LPARAM lParam);
// A document's default: kMsgCreate makes it the active document; kMsgClose asks the
// client to destroy it; kMsgSetFocus and kMsgChildActivate make it active when it is
// not. Everything else goes to DefWindowProc.
LRESULT DefMDIChildProcW(HWND child, uint32_t message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::ui
