/*
 * Shows one case child and hides the others, walking the subview list and telling cases from other
 * children by dynamic_cast. The constructor only records the wanted id; OnDispose applies it once
 * the children exist. The current case is kept as an id, not a pointer, so it is searched for
 * again when asked for, and 0 means no case. Numbers pass through the two mapping hooks, so a
 * subclass can reorder cases without touching the searches.
 */
#include "framework/panes/CSwitchPane.h"

#include <vector>

#include "framework/panes/CCasePane.h"
#include "framework/panes/PaneFields.h"
#include "framework/views/CViewParams.h"

namespace Tarvik {

CSwitchPane::CSwitchPane(CView* parent, const CViewParams& params)
    : CSwitchPane(parent, ReadPaneFields(parent, params, kView_Target), params)
{
}

// Taking fields already read lets the target option be forced on before CPane is constructed.
CSwitchPane::CSwitchPane(CView* parent, const PaneFields& fields, const CViewParams& params)
    : CPane(parent, params, fields.frame, fields.boundsWidth, fields.boundsHeight, fields.id, fields.options,
            fields.binding),
      currentCaseID_(params.GetIDOr("case_id", 0))
{
}

CSwitchPane::~CSwitchPane()
{
    Release();
}

void CSwitchPane::OnDispose()
{
    CPane::OnDispose();
    ShowCaseID(currentCaseID_);
}

int32_t CSwitchPane::CountCases() const
{
    int32_t count = 0;
    for (CView* child : subviews_)
        if (dynamic_cast<CCasePane*>(child) != nullptr)
            ++count;
    return count;
}

// Counts in plain subview order, before any mapping: with children case A, a label and case B,
// number 2 gives B.
CCasePane* CSwitchPane::GetCaseAtRaw(int32_t number) const
{
    if (number <= 0)
        return nullptr;
    int32_t position = 0;
    for (CView* child : subviews_)
        if (auto* page = dynamic_cast<CCasePane*>(child))
            if (++position == number)
                return page;
    return nullptr;
}

CCasePane* CSwitchPane::GetCaseAt(int32_t number) const
{
    return GetCaseAtRaw(number > 0 ? MapCaseNumber(number) : number);
}

uint32_t CSwitchPane::GetCaseIDAt(uint32_t& out, int32_t number) const
{
    const CCasePane* page = GetCaseAt(number);
    out = page != nullptr ? page->GetID() : 0;
    return out;
}

int32_t CSwitchPane::GetCaseNumberOfID(uint32_t id) const
{
    if (id == 0)
        return 0;
    int32_t position = 0;
    for (CView* child : subviews_) {
        auto* page = dynamic_cast<CCasePane*>(child);
        if (page == nullptr)
            continue;
        ++position;
        // Maps the position back to a number, so an overridden MapCaseIndex must be the inverse of
        // MapCaseNumber or GetCaseAt will return another case.
        if (page->GetID() == id)
            return MapCaseIndex(position);
    }
    return 0;
}

CCasePane* CSwitchPane::FindCaseByID(uint32_t id) const
{
    if (id == 0)
        return nullptr;
    for (CView* child : subviews_)
        if (auto* page = dynamic_cast<CCasePane*>(child); page != nullptr && page->GetID() == id)
            return page;
    return nullptr;
}

void CSwitchPane::ShowCaseID(uint32_t id)
{
    // Cleared first, so an id that matches no case leaves every case hidden and the current id 0.
    // OnDispose can pass the field itself because id is a copy.
    currentCaseID_ = 0;
    // Showing and hiding may run code of the cases; the list is copied first.
    const std::vector<CView*> children = subviews_;
    for (CView* child : children) {
        auto* page = dynamic_cast<CCasePane*>(child);
        if (page == nullptr)
            continue;
        if (id != 0 && page->GetID() == id) {
            currentCaseID_ = id;
            page->Show();
        } else {
            page->Hide();
        }
    }
}

void CSwitchPane::ShowCaseNumber(int32_t number)
{
    currentCaseID_ = 0;
    const int32_t position = number > 0 ? MapCaseNumber(number) : 0;
    const std::vector<CView*> children = subviews_;
    int32_t index = 0;
    for (CView* child : children) {
        auto* page = dynamic_cast<CCasePane*>(child);
        if (page == nullptr)
            continue;
        // The index advances only for a positive position, so 0 or less hides every case. For
        // position 2 of three cases, the first is hidden, the second shown and the third hidden.
        if (position > 0 && ++index == position) {
            currentCaseID_ = page->GetID();
            page->Show();
        } else {
            page->Hide();
        }
    }
}

}  // namespace Tarvik
