// A frame pane that is also a radio group: it keeps one of its radio-button children on,
// moves the focus between its buttons with the arrow keys (wrapping at the ends) and
// reports the chosen button's id as a value message {new, old, old}.
#pragma once

#include <cstdint>

#include "framework/panes/CFramePane.h"

namespace Tarvik {

class CButtonControl;

class CGroupPane : public CFramePane {
public:
    CGroupPane(CView* parent, const CViewParams& params);
    ~CGroupPane() override;

    // Radio clicks; the command always goes on up the chain.
    bool HandleCommand(CCommandMessage& msg) override;
    // The arrow keys move the focus; other keys navigate as any view does.
    bool HandleKey(CKeyboardMessage& msg) override;

    // The id of the first radio child that is on; 0 when none.
    virtual uint32_t GetSelectedID(uint32_t& out) const;
    virtual void SelectID(uint32_t id);
    virtual CView* FindFirstButton();
    virtual CView* FindLastButton();
    // Wraps to the first (forward) or last button when there is no further one.
    virtual CView* FindAdjacentButton(CView* from, bool forward);
    virtual void RadioClicked(CButtonControl* button);

private:
    bool IsUsableButton(CView* child) const;
};

template <>
struct PaneBuilderParent<CGroupPane> {
    using type = CFramePane;
};

}  // namespace Tarvik
