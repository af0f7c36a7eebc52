/*
 * Implements buttons that stand for one tool or a whole tool set and show whether it is the
 * current one. Handlers sit in a global list; a button finds its own by tool set ID while being
 * constructed, so the handler must be linked before that. A press goes to the tool and then to the
 * handler's SelectTool, while the on state is set separately by UpdateSelection from the handler's
 * current set and tool. Draw picks one of three looks, and all of them end in DrawToolLook, which
 * paints with the system theme or with plain edges.
 */
#include "framework/controls/CToolButton.h"

#include <cstdint>

#include "framework/panes/PaneFields.h"
#include "framework/controls/ControlSizes.h"
#include "framework/core/CService.h"
#include "framework/core/CTheme.h"
#include "framework/process/Messages.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/CRegion.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

// The tool-bar button part of the "TOOLBAR" theme class and its states.
constexpr int kToolbarButtonPart = 1;
// These are the theme's own state numbers, passed straight to DrawBackground, so they cannot be
// renumbered.
constexpr int kToolbarNormal = 1;
constexpr int kToolbarHot = 2;
constexpr int kToolbarPressed = 3;
constexpr int kToolbarDisabled = 4;
constexpr int kToolbarChecked = 5;
constexpr int kToolbarHotChecked = 6;

// Head of a list chained through each handler's next field. The list does not own the handlers;
// unlinking deletes nothing.
CToolHandler* s_firstToolHandler = nullptr;

uint32_t DefaultToolSetID()
{
    return RegisteredNameID("tarvik/tool/set/default");
}

// Leaves out the one-unit bevel: 0, 0, 24, 20 becomes 1, 1, 23, 19.
Rect InsetToolRect(const Rect& r)
{
    return Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
}

// What the three looks share: the background from the theme or the edges, then the icon.
struct ToolLook {
    int themeState = kToolbarNormal;
    // Without visual styles.
    void (*drawPlain)(CSystemPort& port, CDrawTools& tools, const Rect& r, bool rollover) = nullptr;
    // Distance of the icon from the top left corner. The down look uses 2 where the others use 1,
    // so the icon shifts by one when the button goes down.
    int32_t iconOffset = 1;
};

void DrawToolLook(CToolButton& button, const ToolLook& look, bool rollover, const CPicture* icon)
{
    CSystemPort* port = button.GetPort();
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    if (port == nullptr || tools == nullptr)
        return;
    Rect r;
    button.GetInterior(r);
    auto* window = dynamic_cast<CWindow*>(button.GetContext());
    CTheme theme = CTheme::Open(window != nullptr ? window->GetHandle() : nullptr, u"TOOLBAR");
    if (theme.IsOpen()) {
        // The background is filled first because a theme part may leave some of the rectangle
        // uncovered.
        port->FillRectWith(r, *tools->GetBackgroundInk());
        theme.DrawBackground(port->PrepareDC(), kToolbarButtonPart, look.themeState, &r, nullptr);
    } else {
        look.drawPlain(*port, *tools, r, rollover);
    }
    if (icon != nullptr)
        port->DrawPictureAligned(*icon, Point{r.left + look.iconOffset, r.top + look.iconOffset}, 0.0, 0.0,
                                 PassThroughRound);
    theme.Release();
}

// Without rollover the button is flat and shows only the background; the raised edge appears under
// the mouse.
void PlainUp(CSystemPort& port, CDrawTools& tools, const Rect& r, bool rollover)
{
    if (!rollover) {
        port.FillRectWith(r, *tools.GetBackgroundInk());
        return;
    }
    port.FrameRectBevel(r, Rect{1, 1, 1, 1}, tools.GetHiliteInk(), tools.GetHiliteInk(), tools.GetDarkShadowInk(),
                        tools.GetDarkShadowInk(), false);
    port.FillRectWith(InsetToolRect(r), *tools.GetFaceInk());
}

void PlainDown(CSystemPort& port, CDrawTools& tools, const Rect& r, bool rollover)
{
    port.FrameRectBevel(r, Rect{1, 1, 1, 1}, tools.GetBlackColorInk(), tools.GetBlackColorInk(), tools.GetShadowInk(),
                        tools.GetShadowInk(), true);
    port.FillRectWith(InsetToolRect(r), rollover ? *tools.GetFaceInk() : *tools.GetWindowInk());
}

void PlainDisabled(CSystemPort& port, CDrawTools& tools, const Rect& r, bool /*rollover*/)
{
    port.FillRectWith(r, *tools.GetBackgroundInk());
}

}  // namespace

// Linking adds at the front, so of two handlers with the same ID the one linked last is found.
CToolHandler* FindToolHandler(uint32_t id)
{
    for (CToolHandler* handler = s_firstToolHandler; handler != nullptr; handler = handler->next)
        if (handler->GetToolSetID() == id)
            return handler;
    return nullptr;
}

void LinkToolHandler(CToolHandler* handler)
{
    if (handler == nullptr)
        return;
    // Taking the handler out first makes a second link a move to the front. Without it, linking
    // the current head again would point its next at itself and FindToolHandler could loop
    // forever.
    UnlinkToolHandler(handler);
    handler->next = s_firstToolHandler;
    s_firstToolHandler = handler;
}

void UnlinkToolHandler(CToolHandler* handler)
{
    // Walking the links instead of the handlers lets the head and a later entry be removed by the
    // same assignment. A handler that is not in the list changes nothing.
    for (CToolHandler** link = &s_firstToolHandler; *link != nullptr; link = &(*link)->next) {
        if (*link == handler) {
            *link = handler->next;
            handler->next = nullptr;
            return;
        }
    }
}

CToolButton::CToolButton(CView* parent, const CViewParams& params)
    : CToolButton(parent, params, ReadPaneFields(parent, params, 0))
{
}

CToolButton::CToolButton(CView* parent, const CViewParams& params, const PaneFields& fields)
    : CCustomButton(parent, params, fields.frame, fields.id, fields.options, fields.binding, kRadioButton, kButtonOff),
      handler_(FindToolHandler(ReadToolSet(params, DefaultToolSetID())))
{
    // Without a handler set_ and tool_ stay null, so the button is never on through
    // UpdateSelection and its action does nothing.
    if (handler_ == nullptr)
        return;
    handler_->AddToolButton(this);
    // Has to come before UpdateSelection, which compares set_ and tool_ with the current
    // selection. No redraw is asked for during construction.
    handler_->LookUpTool(GetID(), set_, tool_);
    UpdateSelection(handler_->GetCurrentToolSet(), handler_->GetCurrentTool(), false);
}

CToolButton::~CToolButton()
{
    Release();
}

void CToolButton::Release()
{
    if (CToolHandler* handler = handler_) {
        // Cleared before the handler is called, so a call back into the button finds no handler,
        // and a second Release does not remove the button twice.
        handler_ = nullptr;
        handler->RemoveToolButton(this);
    }
    CCustomButton::Release();
}

// Returns the stored handler whether or not it matched; the link is cut only on a match.
CToolHandler* CToolButton::DetachToolHandler(CToolHandler* handler)
{
    CToolHandler* stored = handler_;
    if (stored == handler)
        handler_ = nullptr;
    return stored;
}

// A button for a whole set has no tool of its own and takes the set's selected one, so its icon
// and action follow that selection.
CTool* CToolButton::GetTool() const
{
    if (tool_ != nullptr)
        return tool_;
    return set_ != nullptr ? set_->GetSelectedTool() : nullptr;
}

CPictureSet* CToolButton::GetToolIcon() const
{
    CTool* tool = GetTool();
    return tool != nullptr ? tool->GetIcon() : nullptr;
}

void CToolButton::UpdateSelection(CToolSet* set, CTool* tool, bool redraw)
{
    // A button that stands for nothing is never the current tool.
    const bool on = set_ != nullptr && set_ == set && (tool_ == nullptr || tool_ == tool);
    // Read before SetOn, which would otherwise hide the change. For example, a button with set A
    // and no tool stays on when the selection moves between two tools of A, and is not redrawn.
    const bool changed = IsOn() != on;
    SetOn(on);
    if (redraw && changed)
        RedrawOwnDraw();
}

void CToolButton::UpdateFromHandler(bool redraw)
{
    if (handler_ != nullptr)
        UpdateSelection(handler_->GetCurrentToolSet(), handler_->GetCurrentTool(), redraw);
}

void CToolButton::MouseDownPrimary(const CMouseEvent& event)
{
    if (!IsActive() || !IsEnabled())
        return;
    // The tool sees the press before it is selected. A missing tool skips only this step; the
    // action still runs.
    if (CTool* tool = GetTool())
        tool->ToolMouseDown(*this, event);
    PerformAction();
}

bool CToolButton::MultiClickPrimary(const CMouseEvent& /*event*/, int32_t count)
{
    // A button that ignores presses ignores their repeats as well.
    if (!IsActive() || !IsEnabled())
        return false;
    CTool* tool = GetTool();
    return tool != nullptr && tool->ToolMultiClick(count);
}

void CToolButton::PerformAction()
{
    if (handler_ != nullptr)
        handler_->SelectTool(GetTool());
}

void CToolButton::Draw(const CRegion& region)
{
    // Tested first, so an unusable button looks disabled even when it is on.
    if (!IsActive() || !IsEnabled()) {
        DrawDisabled(region);
        return;
    }
    const bool rollover = (GetFlags() & kFlagRollover) != 0;
    if (IsOn() || (GetFlags() & kFlagPressed) != 0)
        DrawDown(rollover);
    else
        DrawUp(rollover);
}

void CToolButton::DrawUp(bool rollover)
{
    CPictureSet* icons = GetToolIcon();
    // The picture is a local that must outlive DrawToolLook, which gets its address; null there
    // means no icon.
    const CPicture picture =
        icons != nullptr ? icons->GetForState(IsEnabled(), IsActive(), false, rollover) : CPicture();
    const ToolLook look{rollover ? kToolbarHot : kToolbarNormal, PlainUp, 1};
    DrawToolLook(*this, look, rollover, icons != nullptr ? &picture : nullptr);
}

void CToolButton::DrawDown(bool rollover)
{
    CPictureSet* icons = GetToolIcon();
    const CPicture picture =
        icons != nullptr ? icons->GetForState(IsEnabled(), IsActive(), false, rollover) : CPicture();
    // Pressed outranks checked: a button that is on draws state 5, with rollover 6, and while held
    // down 3 in either case.
    int state = rollover ? kToolbarHotChecked : kToolbarChecked;
    if ((GetFlags() & kFlagPressed) != 0)
        state = kToolbarPressed;
    const ToolLook look{state, PlainDown, 2};
    DrawToolLook(*this, look, rollover, icons != nullptr ? &picture : nullptr);
}

void CToolButton::DrawDisabled(const CRegion& /*region*/)
{
    CPictureSet* icons = GetToolIcon();
    const CPicture picture = icons != nullptr ? icons->GetDisabled() : CPicture();
    const ToolLook look{kToolbarDisabled, PlainDisabled, 1};
    // Rollover is passed as false, so an unusable button does not react to the mouse.
    DrawToolLook(*this, look, false, icons != nullptr ? &picture : nullptr);
}

template <>
void CPaneBuilder<CToolButton>::Measure(CView* container, CViewParams& params)
{
    // Goes before the general button measuring, which then finds the size already filled in; a
    // size given in the parameters is kept.
    FillUnsetSize(params, 24, 20);
    CPaneBuilder<CCustomButton>::Measure(container, params);
}

}  // namespace Tarvik
