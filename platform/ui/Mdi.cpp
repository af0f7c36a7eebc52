// The MDI client's window procedure and the frame's and documents' defaults.
#include "platform/ui/Mdi.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/ui/WindowManager.h"

namespace platform::ui {

namespace {

// The state of one client window, kept from its kMsgNcCreate to its kMsgNcDestroy.
struct MdiClient {
    HWND active = nullptr;
    uint32_t firstChildId = 0;
    uint32_t made = 0;  // documents made so far, for their ids
};

// No SendMessage call runs under this lock: the receiving procedure may come back to IsClient or
// ActiveOf, and a std::mutex can't be locked twice by one thread.
std::mutex& ClientsLock()
{
    static std::mutex lock;
    return lock;
}

std::map<HWND, MdiClient>& Clients()
{
    static std::map<HWND, MdiClient> clients;
    return clients;
}

bool IsClient(HWND window)
{
    std::lock_guard<std::mutex> hold(ClientsLock());
    return Clients().count(window) != 0;
}

// The parent is compared as well as liveness, so a document moved to another parent no longer
// counts.
bool IsDocumentOf(HWND child, HWND client)
{
    return child != nullptr && IsWindow(child) && GetAncestor(child, kGaParent) == client;
}

// The active document; one destroyed behind the client's back is forgotten.
HWND ActiveOf(HWND client)
{
    HWND active = nullptr;
    {
        std::lock_guard<std::mutex> hold(ClientsLock());
        auto it = Clients().find(client);
        if (it == Clients().end())
            return nullptr;
        active = it->second.active;
    }
    return IsDocumentOf(active, client) ? active : nullptr;
}

// Stores the new active document and returns the one before it. Without an entry for the client,
// nothing is stored and the result is null.
HWND SwapActive(HWND client, HWND active)
{
    std::lock_guard<std::mutex> hold(ClientsLock());
    auto it = Clients().find(client);
    return it != Clients().end() ? std::exchange(it->second.active, active) : nullptr;
}

// Moves activation from the old document to child, or to none when child is null. Both documents
// receive the same old and new pair in kMsgMdiActivate, the old one first.
void ActivateDocument(HWND client, HWND child)
{
    if (child != nullptr && !IsDocumentOf(child, client))
        return;
    HWND old = ActiveOf(client);
    if (old == child)
        return;
    // Recorded before any message goes out, so a handler that asks for the active document gets
    // the new one, and a nested request for the same child returns early.
    SwapActive(client, child);
    auto oldParam = reinterpret_cast<WPARAM>(old);
    auto newParam = reinterpret_cast<LPARAM>(child);
    if (old != nullptr) {
        SendMessage(old, kMsgNcActivate, 0, 0);
        SendMessage(old, kMsgMdiActivate, oldParam, newParam);
    }
    if (child == nullptr)
        return;
    // Only the order changes; a child already gone has none.
    (void)SetWindowPos(child, kHwndTop, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize | kSwpNoActivate);
    SendMessage(child, kMsgNcActivate, 1, 0);
    SendMessage(child, kMsgMdiActivate, oldParam, newParam);
    // Focus follows only when the client's top-level window is active, so activating a document in
    // a background frame takes no focus from elsewhere.
    if (GetActiveWindow() != nullptr && GetActiveWindow() == GetAncestor(client, kGaRoot))
        SetFocus(child);
}

// The frontmost other document, for the activation to pass to.
HWND NextDocument(HWND client, HWND leaving)
{
    for (HWND w = GetWindow(client, kGwChild); w != nullptr; w = GetWindow(w, kGwHwndNext))
        if (w != leaving)
            return w;
    return nullptr;
}

// Activation leaves the document before it is destroyed, so it still receives its deactivation
// messages as a live window. A handle that is not a document of this client is ignored.
void DestroyDocument(HWND client, HWND child)
{
    if (!IsDocumentOf(child, client))
        return;
    if (ActiveOf(client) == child) {
        if (HWND next = NextDocument(client, child)) {
            ActivateDocument(client, next);
        } else {
            // With no other document to take over, the record is cleared and the child gets the
            // deactivation messages here, with a null successor.
            SwapActive(client, nullptr);
            SendMessage(child, kMsgNcActivate, 0, 0);
            SendMessage(child, kMsgMdiActivate, reinterpret_cast<WPARAM>(child), 0);
        }
    }
    // Destroys a window of ours; one already gone needs nothing more.
    (void)DestroyWindow(child);
}

// Gives a new document of the client its id and makes it active.
void AdoptDocument(HWND child)
{
    HWND client = GetAncestor(child, kGaParent);
    {
        std::lock_guard<std::mutex> hold(ClientsLock());
        auto it = Clients().find(client);
        if (it == Clients().end())
            return;
        // With a first id of 100, the third document gets 102. The count never goes down, so
        // closing a document does not free its id for the next one. A first id of 0 leaves the ids
        // as they were created.
        if (it->second.firstChildId != 0)
            SetWindowLongPtr(child, kGwlpId, it->second.firstChildId + it->second.made);
        ++it->second.made;
    }
    // Called after the lock is released, because ActivateDocument takes it again and sends
    // messages.
    ActivateDocument(client, child);
}

HWND DocumentWithId(HWND client, uintptr_t id)
{
    for (HWND w = GetWindow(client, kGwChild); w != nullptr; w = GetWindow(w, kGwHwndNext))
        if (static_cast<uintptr_t>(GetWindowLongPtr(w, kGwlpId)) == id)
            return w;
    return nullptr;
}

}  // namespace

LRESULT detail::MdiClientWindowProc(HWND client, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case kMsgNcCreate: {
            const auto* cs = reinterpret_cast<const CreateStruct*>(lParam);
            const auto* params = cs != nullptr ? static_cast<const ClientCreateStruct*>(cs->createParams) : nullptr;
            {
                std::lock_guard<std::mutex> hold(ClientsLock());
                // Creates the entry that makes IsClient true; missing creation parameters count as
                // a first id of 0.
                Clients()[client].firstChildId = params != nullptr ? params->firstChildId : 0;
            }
            return DefWindowProc(client, message, wParam, lParam);
        }
        case kMsgNcDestroy: {
            std::lock_guard<std::mutex> hold(ClientsLock());
            // From here on IsClient is false, so the frame and any remaining documents fall back
            // to DefWindowProc.
            Clients().erase(client);
            return 0;
        }
        case kMsgMdiActivate: ActivateDocument(client, reinterpret_cast<HWND>(wParam)); return 0;
        case kMsgMdiDestroy: DestroyDocument(client, reinterpret_cast<HWND>(wParam)); return 0;
        case kMsgMdiGetActive: {
            HWND active = ActiveOf(client);
            // The out parameter is optional; without an active document it is set to false.
            if (auto* maximised = reinterpret_cast<bool*>(lParam))
                *maximised = active != nullptr && IsZoomed(active);
            return reinterpret_cast<LRESULT>(active);
        }
        case kMsgSetFocus:
            // The client passes focus on to its active document, and does nothing more when there
            // is none.
            if (HWND active = ActiveOf(client))
                SetFocus(active);
            return 0;
        default: return DefWindowProc(client, message, wParam, lParam);
    }
}

// Handles the frame's part of the work and passes the rest to DefWindowProc, as it does with
// everything when client is not a registered MDI client.
LRESULT DefFrameProcW(HWND frame, HWND client, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (!IsClient(client))
        return DefWindowProc(frame, message, wParam, lParam);
    switch (message) {
        case kMsgCommand:
            // The low 16 bits of wParam are matched against the document ids, so 0x10065 selects
            // document 101. A command that matches none goes on to DefWindowProc.
            if (lParam == 0)
                if (HWND child = DocumentWithId(client, wParam & 0xFFFF)) {
                    ActivateDocument(client, child);
                    return 0;
                }
            break;
        case kMsgSetFocus: SetFocus(client); return 0;
        // The low word is the width and the high word the height: 0x02580320 makes the client 800
        // by 600. A minimised frame leaves the client's size alone.
        case kMsgSize:
            // The client is the frame's own child; it is gone only while the frame is destroyed.
            if (!IsIconic(frame))
                (void)MoveWindow(client, 0, 0, static_cast<int32_t>(lParam & 0xFFFF),
                                 static_cast<int32_t>((lParam >> 16) & 0xFFFF), true);
            return 0;
        default: break;
    }
    return DefWindowProc(frame, message, wParam, lParam);
}

LRESULT DefMDIChildProcW(HWND child, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    HWND client = GetAncestor(child, kGaParent);
    if (!IsClient(client))
        return DefWindowProc(child, message, wParam, lParam);
    switch (message) {
        // This is where a document gets its id and becomes active, so a document procedure with
        // its own kMsgCreate handling must still pass the message here.
        case kMsgCreate: AdoptDocument(child); return 0;
        // Closing goes through the client, so that activation passes to another document before
        // this one is destroyed.
        case kMsgClose: SendMessage(client, kMsgMdiDestroy, reinterpret_cast<WPARAM>(child), 0); return 0;
        case kMsgSetFocus:
        case kMsgChildActivate:
            // Focus reaching a document by another way, such as a click, also makes it the active
            // one. When ActivateDocument itself set the focus, the record already names this child
            // and nothing is repeated.
            if (ActiveOf(client) != child)
                ActivateDocument(client, child);
            break;
        default: break;
    }
    return DefWindowProc(child, message, wParam, lParam);
}

}  // namespace platform::ui
