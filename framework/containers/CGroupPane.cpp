/*
 * Runs a set of radio buttons among the direct children of a frame pane. A click arrives as a
 * command, HandleCommand checks that the sender is a radio, and RadioClicked switches the radios
 * and passes a value message up if the chosen id changed. Arrow keys take another path: HandleKey
 * finds the child that holds the target and makes the adjacent usable button the target. The
 * selection is not stored here but read from the buttons' own state.
 */
#include "framework/containers/CGroupPane.h"

#include <vector>

#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/views/CButtonControl.h"

namespace Tarvik {

namespace {

// Null for buttons of other kinds too, so callers can walk mixed children and skip what is not a
// radio.
CButtonControl* AsRadio(CView* view)
{
    auto* button = dynamic_cast<CButtonControl*>(view);
    return button != nullptr && button->IsRadio() ? button : nullptr;
}

constexpr uint32_t kKeyLeft = 0x25;
constexpr uint32_t kKeyUp = 0x26;
constexpr uint32_t kKeyRight = 0x27;
constexpr uint32_t kKeyDown = 0x28;

}  // namespace

CGroupPane::CGroupPane(CView* parent, const CViewParams& params) : CFramePane(parent, params) {}

CGroupPane::~CGroupPane()
{
    Release();
}

uint32_t CGroupPane::GetSelectedID(uint32_t& out) const
{
    out = 0;
    for (CView* child : subviews_) {
        CButtonControl* radio = AsRadio(child);
        if (radio != nullptr && radio->IsOn()) {
            out = radio->GetID();
            break;
        }
    }
    return out;
}

// An id that no radio has turns all of them off. Unlike RadioClicked, this sends no value message
// itself.
void CGroupPane::SelectID(uint32_t id)
{
    // A copy: a radio that gives up the target may change what the views hold.
    const std::vector<CView*> children = subviews_;
    for (CView* child : children) {
        CButtonControl* radio = AsRadio(child);
        if (radio == nullptr)
            continue;
        const bool on = radio->GetID() == id;
        // The target is passed on before SetOn changes the radio's state.
        if (!on && child->IsTarget())
            child->PassTargetOnIfTarget(true);
        radio->SetOn(on);
    }
}

// Accepts any button control, not just radios, so the arrow keys also stop at other buttons in the
// group.
bool CGroupPane::IsUsableButton(CView* child) const
{
    return dynamic_cast<CButtonControl*>(child) != nullptr && child->IsEnabledAndActive();
}

CView* CGroupPane::FindFirstButton()
{
    if (!CMessenger::IsEnabled())
        return nullptr;
    for (CView* child : subviews_)
        if (IsUsableButton(child))
            return child;
    return nullptr;
}

CView* CGroupPane::FindLastButton()
{
    if (!CMessenger::IsEnabled())
        return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
        if (IsUsableButton(*it))
            return *it;
    return nullptr;
}

CView* CGroupPane::FindAdjacentButton(CView* from, bool forward)
{
    if (!CMessenger::IsEnabled())
        return nullptr;
    const auto count = static_cast<int64_t>(subviews_.size());
    int64_t index = -1;
    for (int64_t i = 0; from != nullptr && i < count; ++i)
        if (subviews_[static_cast<size_t>(i)] == from)
            index = i;
    // With usable buttons at 0 and 2, forward from 2 runs off the end and wraps to 0. A null or
    // unknown start leaves the index at -1 and goes straight to the first or last button.
    if (index >= 0) {
        for (int64_t i = forward ? index + 1 : index - 1; i >= 0 && i < count; i += forward ? 1 : -1)
            if (IsUsableButton(subviews_[static_cast<size_t>(i)]))
                return subviews_[static_cast<size_t>(i)];
    }
    return forward ? FindFirstButton() : FindLastButton();
}

void CGroupPane::RadioClicked(CButtonControl* button)
{
    uint32_t oldID = 0, newID = 0;
    for (CView* child : subviews_) {
        CButtonControl* radio = AsRadio(child);
        if (radio == nullptr)
            continue;
        // The old id is taken before this radio is switched. Clicking the one already on therefore
        // gives equal ids and no message; clicking 7 while 5 is on reports {7, 5, 5}.
        if (radio->IsOn())
            oldID = radio->GetID();
        if (radio == button) {
            radio->TurnOn();
            newID = radio->GetID();
        } else {
            radio->TurnOff();
        }
    }
    RedrawDraw();
    if (newID == oldID)
        return;
    CValMsg<CObjID> msg(this, GetID(), CValMsg<CObjID>::kChanged, CObjID{newID}, CObjID{oldID}, CObjID{oldID});
    PassValueUp(msg);
}

bool CGroupPane::HandleCommand(CCommandMessage& msg)
{
    // Disposal is let through before the sender is looked at.
    if (msg.id == ids::messageDisposePane)
        return false;
    auto* radio = dynamic_cast<CButtonControl*>(msg.sender);
    if (radio != nullptr && radio->IsRadio() && msg.id == radio->GetID())
        RadioClicked(radio);
    return false;
}

bool CGroupPane::HandleKey(CKeyboardMessage& msg)
{
    if (!IsShown() || !IsActive() || !IsEnabled() || msg.id != ids::messageKeyDown)
        return CFramePane::HandleKey(msg);
    const uint32_t key = msg.key.virtualKey;
    if (key != kKeyUp && key != kKeyLeft && key != kKeyDown && key != kKeyRight)
        return CFramePane::HandleKey(msg);
    const bool forward = key == kKeyDown || key == kKeyRight;
    CView* holder = nullptr;
    // The target is compared as a CMessenger pointer, the type GetTargetChild returns. If it is no
    // direct child, holder stays null and the search starts at an end.
    if (CMessenger* targetChild = GetTargetChild())
        for (CView* child : subviews_)
            if (static_cast<CMessenger*>(child) == targetChild)
                holder = child;
    if (CView* next = FindAdjacentButton(holder, forward))
        next->MakeTarget(false);
    // The arrow key counts as handled even when no usable button was found.
    return true;
}

}  // namespace Tarvik
