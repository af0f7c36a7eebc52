// A radio popup that chooses which case of a switch pane is shown: item n stands for case
// number n, the popup's choice follows the pane's current case, and a user's choice shows
// the case before the change is reported. The pane is looked up by "switch_id" each time,
// so panes made, replaced or removed later are found or missed accordingly.
#pragma once

#include <cstdint>

#include "framework/controls/CRadioPopup.h"

namespace Tarvik {

class CSwitchPane;

class CSwitchPopup : public CRadioPopup {
public:
    CSwitchPopup(CView* parent, const CViewParams& params);
    ~CSwitchPopup() override;

    // Once the layout is built: the items from the cases, the choice from the pane.
    void OnDispose() override;
    void SelectionChanged(uint32_t start, uint32_t oldIndex, uint32_t newIndex, bool tracking, bool post) override;

    // Null without a switch id, a context, or a switch pane under that id.
    virtual CSwitchPane* GetSwitchPane() const;
    virtual uint32_t GetSwitchCaseID(uint32_t& out) const;
    virtual void ShowSwitchCaseID(uint32_t id);
    virtual int32_t GetSwitchCaseNumber() const;
    virtual void ShowSwitchCaseNumber(int32_t number);
    virtual void BuildItemsFromCases();
    virtual void SyncSelectionWithSwitch();

    uint32_t GetSwitchID() const { return switchID_; }

private:
    uint32_t switchID_ = 0;
};

template <>
struct PaneBuilderParent<CSwitchPopup> {
    using type = CRadioPopup;
};

}  // namespace Tarvik
