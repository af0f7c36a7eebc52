/*
 * Forwards calls from the core to an optional table of view functions, and holds the view cache
 * lists, the shared desktop state and the native alerts. SetViewLayer publishes the table; until
 * then the forwarding functions give default answers. ShowNativeAlert turns button, icon and
 * modality codes into message box flags and the pressed button back into a registered name, and
 * InstallAlertHooks hands that path to CReporter.
 */
#include "framework/core/ViewLayer.h"

#include <atomic>

#include "framework/core/CException.h"
#include "framework/core/CReporter.h"
#include "framework/core/Messages.h"

namespace Tarvik {

namespace {

std::atomic<const CViewLayer*> g_layer{nullptr};

// Loads the table once, so the null tests and the call see the same one even if SetViewLayer runs
// meanwhile. A missing table or entry gives a value-initialized result: false for a bool, nothing
// for void.
template <typename F, typename... A>
auto CallLayer(F CViewLayer::*member, A... args)
{
    const CViewLayer* layer = g_layer.load();
    using R = decltype((*(layer->*member))(args...));
    if (layer == nullptr || layer->*member == nullptr)
        return R();
    return (*(layer->*member))(args...);
}

}  // namespace

// Stores the pointer alone, so the table must outlive its use; null returns callers to their
// defaults.
void SetViewLayer(const CViewLayer* layer)
{
    g_layer.store(layer);
}
const CViewLayer* GetViewLayer()
{
    return g_layer.load();
}

CMouseLocation::CMouseLocation(const platform::ui::Msg& msg)
    : x(msg.pt.x), y(msg.pt.y), modifiers(CModifierKeys::GetCurrent(true)), time(msg.time / 1000.0)
{
}

CTrackingInterface::~CTrackingInterface() = default;
CViewCache::Node::~Node()
{
    // The layout goes before the pixels it points into.
    layout.Reset();
    delete pixmap;
}

CViewCache::~CViewCache()
{
    Clear();
}

// Takes ownership of the node: it joins the tail of the list, or is deleted at once when the list
// index is out of range, so a caller must not touch it after a bad index.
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
        while (Node* node = l.first) {
            (node->previous != nullptr ? node->previous->next : l.first) = node->next;
            (node->next != nullptr ? node->next->previous : l.last) = node->previous;
            // The node is already out of the list here, so the list is consistent while the node's
            // destructor runs.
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
    // CallLayer would answer false without a table; the default here is true, so the lookup is
    // written out.
    const CViewLayer* layer = g_layer.load();
    if (layer == nullptr || layer->offerPressToPopups == nullptr)
        return true;
    return layer->offerPressToPopups(window, msg);
}
bool CloseAllPopups(bool notify)
{
    return CallLayer(&CViewLayer::closeAllPopups, notify);
}
void RecordIdleTime(double seconds)
{
    CallLayer(&CViewLayer::recordIdleTime, seconds);
}

// Stops at the first window that gives a nonzero answer, so later windows do not see a key already
// taken.
bool OfferKeyToThreadWindows(const platform::ui::Msg& msg)
{
    for (platform::ui::HWND window : platform::ui::GetThreadWindows(platform::ui::CurrentThreadId()))
        if (platform::ui::SendMessage(window, msg.message, msg.wParam, msg.lParam) != 0)
            return true;
    return false;
}

// ---- alerts ----------------------------------------------------------------

void Beep()
{
    platform::ui::MessageBeep(0x30);
}

namespace {

// Several buttons share an answer: OK, Yes and Retry all give Ok, so a caller cannot tell them
// apart.
uint32_t AlertAnswerOf(int button)
{
    switch (button) {
        case platform::ui::kIdCancel:
        case platform::ui::kIdAbort: return RegisteredNameID("Tarvik/Alert/Cancel");
        case platform::ui::kIdIgnore:
        case platform::ui::kIdNo: return RegisteredNameID("Tarvik/Alert/Other");
        default: return RegisteredNameID("Tarvik/Alert/Ok");
    }
}

// Button sets 1 to 7 are the system's button sets 0 to 6; 0 and 8 a single OK.
uint32_t ButtonTypeOf(int buttonSet)
{
    return buttonSet >= 1 && buttonSet <= 7 ? buttonSet - 1 : 0;
}

// The order must be that of the buttons in the box, since ShowNativeAlert uses the position to
// number the default button.
std::vector<int> ButtonsOfType(uint32_t type)
{
    using namespace platform::ui;
    switch (type) {
        case kMbOkCancel: return {kIdOk, kIdCancel};
        case kMbAbortRetryIgnore: return {kIdAbort, kIdRetry, kIdIgnore};
        case kMbYesNoCancel: return {kIdYes, kIdNo, kIdCancel};
        case kMbYesNo: return {kIdYes, kIdNo};
        case kMbRetryCancel: return {kIdRetry, kIdCancel};
        case kMbCancelTryContinue: return {kIdCancel, kIdTryAgain, kIdContinue};
        default: return {kIdOk};
    }
}

uint32_t IconTypeOf(int icon)
{
    static const uint32_t kIcons[] = {0, platform::ui::kMbIconInformation, platform::ui::kMbIconQuestion,
                                      platform::ui::kMbIconWarning, platform::ui::kMbIconError};
    return icon >= 1 && icon <= 4 ? kIcons[icon] : 0;
}

}  // namespace

void ShowNativeAlert(uint32_t& answer, int buttonSet, int icon, int modality, const CString& message,
                     const CString& explanation, const CString& title, uint32_t defaultAnswer, platform::ui::HWND owner)
{
    CString text(message), more(explanation), caption(title);
    text.Localize();
    more.Localize();
    caption.Localize();
    if (!more.IsEmpty()) {
        text += CString("\n\n");
        text += more;
    }
    uint32_t type = ButtonTypeOf(buttonSet) | IconTypeOf(icon);
    type |= modality == 2 ? platform::ui::kMbSystemModal : platform::ui::kMbTaskModal;
    std::vector<int> buttons = ButtonsOfType(ButtonTypeOf(buttonSet));
    // The default button's index goes into the bits from 8 up: with Yes, No, Cancel and a default
    // of Cancel, index 2 adds 0x200. An answer that matches no button leaves the first one as
    // default.
    for (size_t i = 0; defaultAnswer != 0 && i < buttons.size(); ++i) {
        if (AlertAnswerOf(buttons[i]) != defaultAnswer)
            continue;
        type |= static_cast<uint32_t>(i) << 8;
        break;
    }
    std::u16string wideText, wideCaption;
    text.GetWString(wideText);
    caption.GetWString(wideCaption);
    // The count is changed directly and not through CDesktop::BeginModal, so OnModalBegin does not
    // run for an alert.
    ++GetDesktopState().modalCount;
    int pressed = platform::ui::MessageBox(owner, wideText, wideCaption, type);
    --GetDesktopState().modalCount;
    answer = AlertAnswerOf(pressed);
}

namespace {

void HookedAlert(const CString& title, const CString& message, const CString& explanation, int buttonSet, int icon,
                 int modality)
{
    uint32_t answer = 0;
    ShowNativeAlert(answer, buttonSet, icon, modality, message, explanation, title, 0, nullptr);
}

const CAlertHooks kAlertHooks{&Beep, &HookedAlert};

}  // namespace

void InstallAlertHooks()
{
    CReporter::SetAlertHooks(&kAlertHooks);
}

}  // namespace Tarvik
