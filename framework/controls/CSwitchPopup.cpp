/*
 * Keeps a popup's choice and a switch pane's current case in step, in both directions.
 * SelectionChanged carries a choice to the pane, while the Show methods drive the pane first and
 * then set the popup from what the pane reports. Rows count from 1 like the cases, and index 0
 * stands for no case or no pane.
 */
#include "framework/controls/CSwitchPopup.h"

#include <algorithm>

#include "framework/panes/CCasePane.h"
#include "framework/panes/CSwitchPane.h"
#include "framework/views/CContext.h"
#include "framework/views/CViewParams.h"

namespace Tarvik {

CSwitchPopup::CSwitchPopup(CView* parent, const CViewParams& params)
    : CRadioPopup(parent, params), switchID_(params.GetIDOr("switch_id", 0))
{
}

CSwitchPopup::~CSwitchPopup() = default;

void CSwitchPopup::OnDispose()
{
    // The base goes first, and the rows are built before the selection is set, as an index needs
    // its row to point at.
    CRadioPopup::OnDispose();
    BuildItemsFromCases();
    SyncSelectionWithSwitch();
}

CSwitchPane* CSwitchPopup::GetSwitchPane() const
{
    CContext* context = GetContext();
    if (switchID_ == 0 || context == nullptr)
        return nullptr;
    // A view with this id that is not a switch pane gives null, the same as none at all.
    return dynamic_cast<CSwitchPane*>(context->FindSubview(switchID_, true));
}

uint32_t CSwitchPopup::GetSwitchCaseID(uint32_t& out) const
{
    out = 0;
    if (CSwitchPane* pane = GetSwitchPane())
        pane->GetCurrentCaseID(out);
    return out;
}

void CSwitchPopup::ShowSwitchCaseID(uint32_t id)
{
    CSwitchPane* pane = GetSwitchPane();
    if (pane == nullptr) {
        SetSelectedIndex(0, false);
        return;
    }
    pane->ShowCaseID(id);
    // The number is read back from the pane, so the popup shows the case really current even if
    // the pane did not take the id. A negative number becomes 0; cast directly, -1 would turn into
    // 4294967295.
    SetSelectedIndex(static_cast<uint32_t>(std::max(pane->GetCurrentCaseNumber(), 0)), false);
}

int32_t CSwitchPopup::GetSwitchCaseNumber() const
{
    CSwitchPane* pane = GetSwitchPane();
    return pane != nullptr ? pane->GetCurrentCaseNumber() : 0;
}

void CSwitchPopup::ShowSwitchCaseNumber(int32_t number)
{
    CSwitchPane* pane = GetSwitchPane();
    if (pane == nullptr) {
        SetSelectedIndex(0, false);
        return;
    }
    pane->ShowCaseNumber(number);
    SetSelectedIndex(static_cast<uint32_t>(std::max(pane->GetCurrentCaseNumber(), 0)), false);
}

void CSwitchPopup::BuildItemsFromCases()
{
    RemoveAllItems(true, false);
    if (CSwitchPane* pane = GetSwitchPane()) {
        const int32_t count = pane->CountCases();
        for (int32_t n = 1; n <= count; ++n) {
            CString title;
            // A number without a case still gets its (empty) row: rows and numbers stay aligned.
            if (CCasePane* page = pane->GetCaseAt(n))
                page->GetTitleCopy(title);
            AddItem(title, true, false);
        }
    }
    ResyncSelection(false);
}

void CSwitchPopup::SyncSelectionWithSwitch()
{
    SetSelectedIndex(static_cast<uint32_t>(std::max(GetSwitchCaseNumber(), 0)), false);
}

void CSwitchPopup::SelectionChanged(uint32_t start, uint32_t oldIndex, uint32_t newIndex, bool tracking, bool post)
{
    // While tracking is still on, neither the pane nor the base hears of the change.
    if (tracking || newIndex == oldIndex)
        return;
    if (CSwitchPane* pane = GetSwitchPane())
        pane->ShowCaseNumber(static_cast<int32_t>(newIndex));
    CRadioPopup::SelectionChanged(start, oldIndex, newIndex, false, post);
}

}  // namespace Tarvik
