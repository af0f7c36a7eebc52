/*
 * Draws and runs the zoom field with its two buttons, and the strip that pairs it with a progress
 * bar. All geometry is cut from the pane's interior: 38 pixels of buttons on the left, then the
 * field, whose last 19 pixels are the arrow. SetZoom and SetMenu invalidate the field for a later
 * Draw, while mouse movement and presses go through SetButtonState, which redraws just the arrow.
 * Draw reads the zoom, the state bits and the enabled and active flags afresh, so callers change
 * state first and ask for painting afterwards.
 */
#include "framework/controls/CZoomPanel.h"

#include <cmath>

#include "framework/controls/CButtonGraphic.h"
#include "framework/panes/CGraphic.h"
#include "framework/controls/CIconButton.h"
#include "framework/controls/CMenu.h"
#include "framework/controls/CProgressBar.h"
#include "framework/controls/ControlSizes.h"
#include "framework/core/CService.h"
#include "framework/core/CTheme.h"
#include "framework/process/Registries.h"
#include "framework/panes/PaneFields.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace {

// The two buttons share the strip left of the field, each as wide as the arrow.
constexpr int32_t kButtonsWidth = 38;
constexpr int32_t kButtonsHeight = 18;
constexpr int32_t kButtonWidth = 19;
constexpr int32_t kArrowWidth = 19;
// Narrower than kArrowWidth by 2: the classic field frame reaches 2 pixels into the arrow graphic.
constexpr int32_t kArrowCell = 17;
// 38 pixels of buttons and 75 of field. In a scroll gap the panel is one pixel narrower and
// kGapHeight high.
constexpr int32_t kPanelWidth = 113;
constexpr int32_t kPanelHeight = 18;
constexpr int32_t kProgressWidth = 120;
constexpr int32_t kGapHeight = 16;
// The bits SetButtonState compares and replaces; others in buttonState_ stay as they are.
constexpr uint32_t kStateBits = CZoomPanel::kStatePressed | CZoomPanel::kStateOverArrow;

// Visual-style parts and states of the field and its drop-down button.
constexpr int kThemeEditText = 1;
constexpr int kThemeDropDown = 1;
constexpr int kThemeNormal = 1;
constexpr int kThemeHot = 2;
constexpr int kThemePressed = 3;
constexpr int kThemeDisabled = 4;
constexpr int32_t kTextNormal = 1;
constexpr int32_t kTextDimmed = 3;
constexpr int32_t kAlignCentre = 2;
constexpr int32_t kPopupRight = 2;

constexpr uint32_t kBindLeft = 0x10;
constexpr uint32_t kBindTop = 0x20;
constexpr uint32_t kBindRight = 0x40;
constexpr uint32_t kBindBottom = 0x80;
constexpr uint32_t kBindXSizeable = 0x01;
constexpr uint32_t kBindYSizeable = 0x02;

// Callers check the answer for null and then paint nothing or report no ink.
CDrawTools* Tools()
{
    return CServiceT<CDrawTools>::Get(true);
}

// Null when the view's context is not a CWindow; the themes are then opened without a window.
void* WindowHandleOf(const CView& view)
{
    auto* window = dynamic_cast<CWindow*>(view.GetContext());
    return window != nullptr ? window->GetHandle() : nullptr;
}

// Both panes answer GetBackgroundInk from here. The ink is null without drawing tools, so users of
// it must check; the pattern origin is optional.
void ToolsBackgroundInk(const CInk*& out, Point* patternOrigin)
{
    CDrawTools* tools = Tools();
    out = tools != nullptr ? tools->GetBackgroundInk() : nullptr;
    if (patternOrigin != nullptr)
        *patternOrigin = {0, 0};
}

}  // namespace

// ---- the panel ----

CZoomPanel::CZoomPanel(CView* parent, const CViewParams& params)
    : CPane(parent, params), back_(CPictureSet::CPictureSetNamed("ZoomBack.png")),
      inScrollGap_(params.GetBool("in_scroll_gap", false))
{
    BuildChildren();
}

CZoomPanel::CZoomPanel(CView* parent, const Rect& frame, uint32_t options, uint32_t binding, uint32_t id,
                       bool inScrollGap)
    : CPane(parent, frame, id, options, binding), back_(CPictureSet::CPictureSetNamed("ZoomBack.png")),
      inScrollGap_(inScrollGap)
{
    BuildChildren();
}

CZoomPanel::~CZoomPanel()
{
    Release();
}

// Both constructors end here, after the base has its frame, since the buttons are placed from the
// interior. The child pointers are not kept; GetDecButton and GetIncButton search for the ids
// given here, so those must stay in step.
void CZoomPanel::BuildChildren()
{
    template_ = CString("$$$/Tarvik/ZoomPanel/ZoomStr=^0%");
    template_.Localize();
    Rect in;
    GetInterior(in);
    new CIconButton(this, Rect{in.left, in.top, in.left + kButtonWidth, in.bottom}, ids::roleZoomPanelDecButton, 0,
                    kBindLeft | kBindBottom, CPictureSet::CPictureSetNamed("ZoomMinus.png"), Point{2, 0},
                    kButtonStyle_None, 0, kButtonOff);
    new CIconButton(this, Rect{in.left + kButtonWidth, in.top, in.left + kButtonsWidth, in.bottom},
                    ids::roleZoomPanelIncButton, 0, kBindRight | kBindBottom,
                    CPictureSet::CPictureSetNamed("ZoomPlus.png"), Point{0, 0}, kButtonStyle_None, 0, kButtonOff);
}

// Null when no subview has the id or when the one found is not an icon button.
CIconButton* CZoomPanel::GetIncButton() const
{
    return dynamic_cast<CIconButton*>(FindSubview(ids::roleZoomPanelIncButton, true));
}

CIconButton* CZoomPanel::GetDecButton() const
{
    return dynamic_cast<CIconButton*>(FindSubview(ids::roleZoomPanelDecButton, true));
}

void CZoomPanel::GetPanelRect(Rect& out) const
{
    GetInterior(out);
}

void CZoomPanel::GetComboRect(Rect& out) const
{
    GetPanelRect(out);
    out.left += kButtonsWidth;
}

void CZoomPanel::GetButtonRect(Rect& out) const
{
    GetPanelRect(out);
    out.left = out.right - kArrowWidth;
}

// The height is a fixed 18 whatever the panel's own height, as this is the rectangle the
// background picture is drawn into.
void CZoomPanel::GetZoomButtonsRect(Rect& out) const
{
    GetPanelRect(out);
    out.right = out.left + kButtonsWidth;
    out.bottom = out.top + kButtonsHeight;
}

// A hidden panel needs no invalidation: the new value is already stored and the next Draw picks it
// up.
void CZoomPanel::InvalidateCombo()
{
    if (!IsShown())
        return;
    Rect combo;
    GetComboRect(combo);
    InvalidateInOwnDraw(CRegion(combo));
}

void CZoomPanel::SetZoom(double zoom)
{
    // Compared as values, so that a NaN never equals what is stored.
    if (zoom == zoom_)
        return;
    zoom_ = zoom;
    InvalidateCombo();
}

// The pointer is kept as given and used on a later press, so the menu must stay alive until it is
// replaced or set to null. With null, presses on the field do nothing.
void CZoomPanel::SetMenu(CMenu* menu)
{
    menu_ = menu;
    InvalidateCombo();
}

// Compares only the two state bits, so the repeated calls made while the mouse moves inside the
// arrow draw nothing. With 4 stored, passing 6 stores 6 and redraws, and passing 6 again returns
// early.
void CZoomPanel::SetButtonState(uint32_t bits, bool now)
{
    if ((bits & kStateBits) == (buttonState_ & kStateBits))
        return;
    // Stored before the visibility test, so a panel shown later draws the right state.
    buttonState_ = (buttonState_ & ~kStateBits) | (bits & kStateBits);
    if (!IsShown())
        return;
    Rect arrow;
    GetButtonRect(arrow);
    DrawInOwnDrawNow(CRegion(arrow), now);
}

// The right and bottom edges are outside: in a panel 113 wide at 0 the arrow spans 94 to 113, and
// x counts as over from 94 to 112. The pressed bit is passed through unchanged.
void CZoomPanel::UpdateRollover(const Point& point)
{
    Rect arrow;
    GetButtonRect(arrow);
    const bool over =
        point.x >= arrow.left && point.x <= arrow.right - 1 && point.y >= arrow.top && point.y <= arrow.bottom - 1;
    SetButtonState(over ? (buttonState_ | kStateOverArrow) : (buttonState_ & ~kStateOverArrow), true);
}

// Works on a copy, so template_ keeps its ^0 placeholder for the next zoom. A zoom of 0.5 puts 50
// into the label.
CString CZoomPanel::GetLabel() const
{
    CString label = template_;
    label.ReplaceParam(0, CString::FromLocalizedNumber(zoom_ * 100.0, 1, false));
    return label;
}

// 112 x 16 in a scroll gap, otherwise 113 x 18.
void CZoomPanel::GetMinimumSize(Point& out) const
{
    out = inScrollGap_ ? Point{kPanelWidth - 1, kGapHeight} : Point{kPanelWidth, kPanelHeight};
}

void CZoomPanel::GetBackgroundInk(const CInk*& out, Point* patternOrigin) const
{
    ToolsBackgroundInk(out, patternOrigin);
}

void CZoomPanel::DrawEmptyArea(const CRegion& area)
{
    if (inScrollGap_) {
        CDrawTools* tools = Tools();
        if (CSystemPort* port = GetPort(); port != nullptr && tools != nullptr)
            port->FillRegionWith(area, *tools->GetFaceInk());
    } else {
        DrawParentBehind(area);
    }
}

// Paints from back to front: the strip behind the buttons, the field and its arrow, then the
// label. The field comes from the system's visual styles when available, else from the framework's
// own inks and graphics.
void CZoomPanel::Draw(const CRegion& region)
{
    CSystemPort* port = GetPort();
    CDrawTools* tools = Tools();
    if (port == nullptr || tools == nullptr)
        return;
    // Both are needed for the normal look; MouseDownPrimary applies the same two tests before it
    // opens the menu.
    const bool live = IsEnabled() && IsActive();
    const bool pressed = (buttonState_ & kStatePressed) != 0;
    const bool over = (buttonState_ & kStateOverArrow) != 0;
    const uint32_t textOptions = live ? kTextNormal : kTextDimmed;

    // For a 113 x 18 panel at 0,0 the field area k is 38,0 to 113,18. From it come the classic
    // frame, 38 to 96 across, the text, 40,2 to 94,16, and the arrow cell, 96 to 113.
    Rect k;
    GetComboRect(k);
    Rect z;
    GetZoomButtonsRect(z);
    Rect field{k.left, k.top, k.right - kArrowCell, k.bottom};
    const Rect text{k.left + 2, k.top + 2, k.right - kArrowWidth, k.bottom - 2};
    const Rect cell{k.right - kArrowCell, k.top, k.right, k.bottom};

    // Skipped when the region misses the buttons, as it does for the arrow-only redraw from
    // SetButtonState.
    CRegion behindButtons;
    CRegion::Intersect(region, CRegion(z), behindButtons);
    if (!behindButtons.IsEmpty()) {
        DrawEmptyArea(behindButtons);
        port->DrawPicture(back_.GetNormal(), z);
    }

    const void* window = WindowHandleOf(*this);
    CTheme edit = CTheme::Open(window, u"EDIT");
    CTheme combo = CTheme::Open(window, u"COMBOBOX");
    // Both styles must open, since one themed half beside one classic half would not match.
    if (edit.IsOpen() && combo.IsOpen()) {
        void* dc = port->PrepareDC();
        // The edit background covers the whole field including the arrow's place, so the drop-down
        // button has to be drawn after it.
        edit.DrawBackground(dc, kThemeEditText, live ? kThemeNormal : kThemeDisabled, &k, nullptr);
        // Disabled wins over pressed, and pressed over hot, so a press with the mouse still over
        // the arrow shows as pressed.
        const int state = !live ? kThemeDisabled : pressed ? kThemePressed : over ? kThemeHot : kThemeNormal;
        const Rect button{k.right - 18, k.top + 1, k.right - 1, k.bottom - 1};
        combo.DrawBackground(dc, kThemeDropDown, state, &button, nullptr);
    } else {
        // The classic arrow graphic stops one pixel short of the cell's right, top and bottom
        // edges, so what lies behind is painted first.
        CRegion behindArrow;
        CRegion::Intersect(region, CRegion(cell), behindArrow);
        if (!behindArrow.IsEmpty())
            DrawEmptyArea(behindArrow);
        const Rect arrow{k.right - kArrowWidth, k.top + 1, k.right - 1, k.bottom - 1};
        const Rect ones{1, 1, 1, 1};
        // The classic look has no hot state: the over-arrow bit changes nothing in this branch.
        if (live) {
            port->FillRectWith(text, *tools->GetWindowInk());
            CPopupGraphic graphic(arrow, kPopupRight, pressed ? 1 : 0);
            port->DrawObject(graphic);
            // The arrow is drawn before the frames on purpose. In the 113-pixel panel it begins at
            // x 94 and the field frame ends at 96, so the outer and inner frame lines cover the
            // arrow's first two columns.
            port->FrameRectBevel(field, ones, tools->GetShadowInk(), tools->GetShadowInk(), tools->GetHiliteInk(),
                                 tools->GetHiliteInk(), false);
            // One pixel in on each side for the second frame, here 39,1 to 95,17.
            field = {field.left + 1, field.top + 1, field.right - 1, field.bottom - 1};
            port->FrameRectWidths(field, ones, *tools->GetBlackColorInk());
        } else {
            port->FillRectWith(text, *tools->GetFaceInk());
            CPopupGraphic graphic(arrow, kPopupRight, 3);
            port->DrawObject(graphic);
            port->FrameRectWidths(field, ones, *tools->GetFaceInk());
            field = {field.left + 1, field.top + 1, field.right - 1, field.bottom - 1};
            port->FrameRectWidths(field, ones, *tools->GetShadowInk());
        }
    }

    // Last, because the themed background and the classic fills both cover the text rectangle.
    // Without a small font the field stays unlabelled.
    if (const CFont* font = tools->GetUISmallFont(); font != nullptr)
        port->DrawTextClippedWith(GetLabel(), text, *font, kAlignCentre, kAlignCentre, textOptions);
    // Both are released on either path, as one may have opened although the other did not.
    edit.Release();
    combo.Release();
}

void CZoomPanel::MouseOver(const CMouseLocation& location)
{
    UpdateRollover({location.x, location.y});
}

void CZoomPanel::MouseWithin(const CMouseLocation& location)
{
    UpdateRollover({location.x, location.y});
}

// No position comes with this call, so the bit is cleared directly and a pressed bit is kept.
void CZoomPanel::MouseExited()
{
    SetButtonState(buttonState_ & ~kStateOverArrow, true);
}

// A press anywhere in the field opens the menu, not just one on the arrow. Presses left of it,
// over the button strip, are ignored here.
void CZoomPanel::MouseDownPrimary(const CMouseEvent& event)
{
    if (menu_ == nullptr || !IsActive() || !IsEnabled())
        return;
    Rect combo;
    GetComboRect(combo);
    if (event.x < combo.left || event.x >= combo.right || event.y < combo.top || event.y >= combo.bottom)
        return;
    // Keeps the press that dismissed the menu from opening it again at once.
    if (menu_->WasJustClosed(event.time))
        return;
    // The menu's bottom-left corner goes on the field's top-left, so it opens above the field.
    const uint32_t prior = buttonState_;
    // The first callback shows the arrow pressed, the second puts back the earlier state without
    // the over-arrow bit: 4 becomes 6, then 0. The next mouse movement over the arrow sets that
    // bit again. Both capture locals by reference, so they may run only during this call.
    PopUpMenuForPress(
        *menu_, this, *this, event, Point{combo.left, combo.top}, 0.0, 1.0,
        [&] { SetButtonState(prior | kStatePressed, true); }, [&] { SetButtonState(prior & ~kStateOverArrow, true); });
}

// ---- the strip with the progress bar ----

CZoomProgressCombo::CZoomProgressCombo(CView* parent, const CViewParams& params)
    : CZoomProgressCombo(parent, params, ReadPaneFields(parent, params, kView_Target))
{
}

// Takes the fields already read, because the base needs several of them at once and they carry the
// added kView_Target.
CZoomProgressCombo::CZoomProgressCombo(CView* parent, const CViewParams& params, const PaneFields& fields)
    : CPane(parent, params, fields.frame, fields.boundsWidth, fields.boundsHeight, fields.id, fields.options,
            fields.binding),
      inScrollGap_(params.GetBool("in_scroll_gap", false))
{
    BuildChildren();
}

CZoomProgressCombo::~CZoomProgressCombo()
{
    Release();
}

// In a 233 x 18 strip the panel takes x 0 to 113 and the progress bar 114 to 232, one pixel clear
// of the panel and of the edge. Right to left, the panel takes 120 to 233 and the bar 1 to 119.
// The panel is bound to its own side while the bar is sizeable in x, so extra width goes to the
// bar.
void CZoomProgressCombo::BuildChildren()
{
    Rect in;
    GetInterior(in);
    const int32_t w = inScrollGap_ ? kPanelWidth - 1 : kPanelWidth;
    // The bar keeps this height whatever the strip's own height.
    const int32_t h = CSystemProgress::GetStandardHeight();
    Rect panel{in.left, in.top, in.left + w, in.bottom};
    uint32_t panelBinding = kBindLeft | kBindYSizeable;
    Rect progress{in.left + w + 1, in.top + 2, in.right - 1, in.top + 2 + h};
    if (RTL_IsRTL() != 0) {
        panel = {in.right - w, in.top, in.right, in.bottom};
        panelBinding = kBindRight | kBindYSizeable;
        progress = {in.left + 1, in.top + 2, in.right - w - 1, in.top + 2 + h};
    }
    new CZoomPanel(this, panel, 0, panelBinding, ids::roleZoomProgressComboZoom, inScrollGap_);
    new CSystemProgress(this, progress, 0, kBindTop | kBindXSizeable, ids::roleZoomProgressComboProgress, true);
}

void CZoomProgressCombo::GetBoxRect(Rect& out) const
{
    GetInterior(out);
    if (inScrollGap_)
        out.left -= 1;
}

// The panel's minimum plus 120 for the progress part: 232 x 16 in a scroll gap, otherwise 233 x
// 18.
void CZoomProgressCombo::GetMinimumSize(Point& out) const
{
    out = inScrollGap_ ? Point{kProgressWidth + kPanelWidth - 1, kGapHeight}
                       : Point{kProgressWidth + kPanelWidth, kPanelHeight};
}

void CZoomProgressCombo::GetBackgroundInk(const CInk*& out, Point* patternOrigin) const
{
    ToolsBackgroundInk(out, patternOrigin);
}

// Repaints the whole box whatever the region. The fill is one pixel smaller on each side than the
// frame, so the frame line survives it.
void CZoomProgressCombo::Draw(const CRegion& /*region*/)
{
    CSystemPort* port = GetPort();
    CDrawTools* tools = Tools();
    if (port == nullptr || tools == nullptr)
        return;
    Rect box;
    GetBoxRect(box);
    port->FrameRectWith(box, *tools->GetShadowPen());
    box = {box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
    const CInk* ink = nullptr;
    // Asked through the virtual method, so an override changes the fill too; with a null ink only
    // the frame is drawn.
    GetBackgroundInk(ink, nullptr);
    if (ink != nullptr)
        port->FillRectWith(box, *ink);
}

// ---- builders ----

namespace {

// Unset sizes take the control's own; "in_scroll_gap" is read only when one is unset.
void MeasureZoomStrip(CViewParams& params, int32_t extraWidth)
{
    if (params.width != CViewParams::kUnset && params.height != CViewParams::kUnset)
        return;
    const bool gap = params.GetBool("in_scroll_gap", false);
    // For the progress strip in a gap this offers 112 + 120 = 232 by 16; a size the layout did set
    // is left alone.
    FillUnsetSize(params, (gap ? kPanelWidth - 1 : kPanelWidth) + extraWidth, gap ? kGapHeight : kPanelHeight);
}

}  // namespace

template <>
void CPaneBuilder<CZoomPanel>::DefineConstants(CViewParams& params)
{
    // Comes to 112, the width in a scroll gap, not the 113 used elsewhere.
    params.DefineConstant("kZoomPanel_DefaultWidth", kPanelWidth - 1);
}

template <>
void CPaneBuilder<CZoomPanel>::Measure(CView* container, CViewParams& params)
{
    MeasureZoomStrip(params, 0);
    CPaneBuilder<CPane>::Measure(container, params);
}

template <>
void CPaneBuilder<CZoomProgressCombo>::DefineConstants(CViewParams& params)
{
    // 232, again the scroll-gap width.
    params.DefineConstant("kZoomCombo_DefaultWidth", kPanelWidth - 1 + kProgressWidth);
}

template <>
void CPaneBuilder<CZoomProgressCombo>::Measure(CView* container, CViewParams& params)
{
    MeasureZoomStrip(params, kProgressWidth);
    CPaneBuilder<CPane>::Measure(container, params);
}

}  // namespace Tarvik
