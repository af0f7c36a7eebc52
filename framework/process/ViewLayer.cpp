/*
 * Forwards the framework's window, popup, mouse, tip and key requests to whichever table of
 * function pointers SetViewLayer last stored, so callers here need no link to the window code
 * itself. The forwarding functions read one shared atomic pointer and fall back to a fixed answer
 * while it is null. Alerts take a similar route: InstallAlertHooks gives CReporter the hooks, and
 * HookedAlert passes each alert to the procedure held in a second atomic pointer. The mouse
 * location, the view cache's owning lists and the shared desktop state are also implemented here.
 */
#include "framework/process/ViewLayer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "framework/core/CException.h"
#include "framework/core/CReporter.h"
#include "framework/process/Messages.h"
#include "platform/ui/MessageBoxes.h"

namespace Tarvik {

namespace {

std::atomic<const CViewLayer*> g_layer{nullptr};

// Without a window layer (a program with no framework windows) there is nothing to
// ask; an installed layer has every member.
template <typename F, typename... A>
auto CallLayer(F CViewLayer::*member, A... args)
{
    // One load serves both the null test and the call, so a concurrent SetViewLayer cannot swap
    // the pointer between them.
    const CViewLayer* layer = g_layer.load();
    using R = decltype((*(layer->*member))(args...));
    // R() is a value-initialized result: false for a bool member such as isPopupOpen, and simply
    // nothing for a void one.
    if (layer == nullptr)
        return R();
    return (*(layer->*member))(args...);
}

[[noreturn]] void MissingLayerMember(const char* member)
{
    std::fprintf(stderr, "fatal: a window layer was installed without CViewLayer::%s\n", member);
    std::abort();
}

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use; null uninstalls the layer.
void SetViewLayer(const CViewLayer* layer)
{
    if (layer != nullptr) {
        // CallLayer does not test the member it calls, so a pointer added to CViewLayer needs a
        // row here too, or a null one would go unnoticed until its first call.
        const std::pair<bool, const char*> members[] = {
            {layer->windowFromScreenPoint != nullptr, "windowFromScreenPoint"},
            {layer->isWindowLive != nullptr, "isWindowLive"},
            {layer->acceptsMouse != nullptr, "acceptsMouse"},
            {layer->contentRect != nullptr, "contentRect"},
            {layer->routeMouseDown != nullptr, "routeMouseDown"},
            {layer->routeMouseUp != nullptr, "routeMouseUp"},
            {layer->routeMouseMoved != nullptr, "routeMouseMoved"},
            {layer->windowOfMessenger != nullptr, "windowOfMessenger"},
            {layer->defaultButton != nullptr, "defaultButton"},
            {layer->pressButton != nullptr, "pressButton"},
            {layer->notifyViewWindow != nullptr, "notifyViewWindow"},
            {layer->clearMouseOver != nullptr, "clearMouseOver"},
            {layer->setArrowCursor != nullptr, "setArrowCursor"},
            {layer->isPopupOpen != nullptr, "isPopupOpen"},
            {layer->offerPressToPopups != nullptr, "offerPressToPopups"},
            {layer->closeAllPopups != nullptr, "closeAllPopups"},
            {layer->recordIdleTime != nullptr, "recordIdleTime"},
            {layer->showTip != nullptr, "showTip"},
            {layer->relayToTip != nullptr, "relayToTip"},
            {layer->nativeHandleOf != nullptr, "nativeHandleOf"},
            {layer->forwardHotKeyToFloating != nullptr, "forwardHotKeyToFloating"},
        };
        for (const auto& [set, name] : members)
            if (!set)
                MissingLayerMember(name);
    }
    // Stored only after the whole check, so other threads never see an incomplete table.
    g_layer.store(layer);
}
const CViewLayer* GetViewLayer()
{
    return g_layer.load();
}

// The message time is in milliseconds and becomes seconds, so 2500 gives 2.5. The modifiers are
// queried at construction, not taken from the message.
CMouseLocation::CMouseLocation(const platform::ui::Msg& msg)
    : x(msg.pt.x), y(msg.pt.y), modifiers(CModifierKeys::GetCurrent(true)), time(msg.time / 1000.0)
{
}

CTrackingInterface::~CTrackingInterface() = default;
CViewCache::Node::~Node()
{
    // The layout goes before the pixels it points into.
    layout.Reset();
    // Members are destroyed only after this body ends, so without the explicit reset the layout
    // would outlast the pixmap.
    delete pixmap;
}

CViewCache::~CViewCache()
{
    Clear();
}

// Takes ownership of the node in every case, deleting it when the list number is out of range. The
// node must not already be in a list, because its links are overwritten.
void CViewCache::Append(uint32_t list, Node* node)
{
    if (node == nullptr)
        return;
    if (list >= kListCount) {
        delete node;
        return;
    }
    List& l = lists[list];
    node->next = nullptr;
    node->previous = l.last;
    (l.last != nullptr ? l.last->next : l.first) = node;
    l.last = node;
}

void CViewCache::Clear()
{
    for (List& l : lists) {
        // Unlinks the head before deleting it. With A and B, removing A makes B first with a null
        // previous; removing B leaves first and last null, ready for Append.
        while (Node* node = l.first) {
            (node->previous != nullptr ? node->previous->next : l.first) = node->next;
            (node->next != nullptr ? node->next->previous : l.last) = node->previous;
            node->previous = node->next = nullptr;
            delete node;
        }
    }
}

CDesktopState& GetDesktopState()
{
    static CDesktopState desktop;
    return desktop;
}

// ---- popups, mouse and keys ------------------------------------------------

void ClearMouseOver()
{
    CallLayer(&CViewLayer::clearMouseOver);
}
bool IsPopupOpen()
{
    return CallLayer(&CViewLayer::isPopupOpen);
}
bool OfferPressToPopups(platform::ui::HWND window, const platform::ui::Msg& msg)
{
    const CViewLayer* layer = g_layer.load();
    // The answer without a layer is true, where CallLayer would give false.
    if (layer == nullptr)
        return true;
    return layer->offerPressToPopups(window, msg);
}
bool CloseAllPopups(bool notify)
{
    return CallLayer(&CViewLayer::closeAllPopups, notify);
}
void RelayToTip(const platform::ui::Msg& msg)
{
    CallLayer(&CViewLayer::relayToTip, msg);
}
void RecordIdleTime(double seconds)
{
    CallLayer(&CViewLayer::recordIdleTime, seconds);
}

bool OfferKeyToThreadWindows(CKeyboardMessage& msg)
{
    const CViewLayer* layer = g_layer.load();
    // CallLayer takes arguments by value and would pass on a copy of msg; this call uses the
    // caller's own object.
    return layer != nullptr && layer->forwardHotKeyToFloating(msg);
}

// ---- alerts ----------------------------------------------------------------

void Beep()
{
    platform::ui::MessageBeep(0x30);
}

namespace {

std::atomic<NativeAlertProc> g_nativeAlert{nullptr};

void HookedAlert(const CString& title, const CString& message, const CString& explanation, int buttonSet, int icon,
                 int modality)
{
    NativeAlertProc alert = g_nativeAlert.load();
    if (alert == nullptr)
        return;
    // The procedure requires somewhere to put its answer, but the hook returns nothing, so the
    // value is dropped.
    uint32_t answer = 0;
    alert(answer, static_cast<uint32_t>(buttonSet), static_cast<uint32_t>(icon), static_cast<uint32_t>(modality),
          message, explanation, title, 0, nullptr);
}

const CAlertHooks kAlertHooks{&Beep, &HookedAlert};

}  // namespace

void SetNativeAlertProc(NativeAlertProc proc)
{
    g_nativeAlert.store(proc);
}

void InstallAlertHooks()
{
    CReporter::SetAlertHooks(&kAlertHooks);
}

}  // namespace Tarvik
