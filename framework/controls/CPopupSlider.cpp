/*
 * Runs a button that holds a number and edits it through a slider popup. A press creates the popup
 * if needed, hands it the current value and range, and opens it at an anchor worked out from the
 * placement fractions and moved to screen coordinates. Numbers from the popup return through
 * HandleValue, which stores and relays them; its closing message reaches HandleCommand, which
 * clears the open bit. That bit in buttonState_ links the press handling, the popup's life and the
 * pressed look in Draw.
 */
#include "framework/controls/CPopupSlider.h"

#include <new>

#include "framework/controls/CSliderPopup.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CContext.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

constexpr uint32_t kTarget = 0x4;
constexpr uint32_t kInvalidOnActivate = 0x80;
constexpr int32_t kDefaultContentSide = 16;

// Large insets can turn the result inside out, so the caller has to check it for emptiness.
Rect Shrunk(const Rect& r, const Rect& by)
{
    return {r.left + by.left, r.top + by.top, r.right - by.right, r.bottom - by.bottom};
}

}  // namespace

CPopupSlider::CPopupSlider(CView* parent, const CViewParams& params)
    : CPane(parent, params, ReadViewFrame(params, parent), ReadViewID(params, 0),
            ReadViewOptions(params, OptionDefaults{0, kTarget | kInvalidOnActivate, 0}),
            ReadViewBinding(params, 0, 0, 0)),
      CSliderControl(ReadControlValue(params, 0.0), ReadControlMinimum(params, 0.0), ReadControlMaximum(params, 0.0)),
      graphic_(CreateButtonGraphic(params)), controlSize_(ReadControlSize(params, 0)),
      orientation_(ReadControlOrient(params, 0)), ticks_(ReadSliderTicks(params, 0)),
      tickLocation_(ReadSliderTickLoc(params, 0.0)), buttonStyle_(ReadButtonStyle(params, 0)), icon_(ReadIcon(params)),
      iconOffset_(ReadIconOffset(params, {0, 0})), placement_(CMenuPlacement::Read(params)),
      positions_(ReadSliderPositions(params, 101)), minorIncrement_(ReadMinorIncrement(params, 1.0)),
      majorIncrement_(ReadMajorIncrement(params))
{
    // The value and its limits are read independently of each other, so they are brought into line
    // once all three are known.
    Constrain();
}

CPopupSlider::~CPopupSlider()
{
    // The qualified name fixes which Release runs; an override in a derived class is not reached
    // from here.
    CPopupSlider::Release();
}

void CPopupSlider::Release()
{
    // The popup was constructed with a pointer to this button, so it goes before the pane is
    // released.
    popup_.reset();
    CPane::Release();
    graphic_.reset();
}

// ---- values ----

void CPopupSlider::SetAll(double value, double minimum, double maximum)
{
    (void)StoreAll(value, minimum, maximum);
    // Passes on the stored numbers rather than the arguments, so popup and button agree after
    // constraining.
    if (popup_)
        popup_->SetAll(value_, minimum_, maximum_);
}

bool CPopupSlider::HandleValue(CValueMessage& msg)
{
    auto* number = dynamic_cast<CValMsg<CNumber>*>(&msg);
    if (number == nullptr || msg.id != ids::rolePopupSliderPopup)
        return false;
    // Stored directly instead of through SetAll, which would send the number back to the popup it
    // came from.
    value_ = number->newValue.value;
    RelayNumber(*this, *number);
    return true;
}

bool CPopupSlider::HandleCommand(CCommandMessage& msg)
{
    // Only this button's own popup counts as sender. The cast to the base pointer makes both sides
    // of the comparison refer to the same kind of subobject.
    if (msg.id != ids::messagePopupClosed || !popup_ || msg.sender != static_cast<CMessenger*>(popup_.get()))
        return false;
    SetButtonState(buttonState_ & ~kPopupOpen, true);
    return true;
}

// ---- the button ----

void CPopupSlider::SetPopupPositions(double popupX, double popupY, double menuX, double menuY)
{
    placement_ = {popupX, popupY, menuX, menuY};
}

void CPopupSlider::SetButtonState(uint32_t bits, bool now)
{
    constexpr uint32_t kBits = kPopupOpen | kMouseOver;
    if ((bits & kBits) == (buttonState_ & kBits))
        return;
    // Bits other than these two keep their value.
    buttonState_ = (buttonState_ & ~kBits) | (bits & kBits);
    DrawOwnDrawNow(now);
}

// A rectangle from 10 to 31 with popupX 0.5 gives 10 + 10.5 = 20.5 and so an anchor at 20. The
// edges are widened to double before subtracting, so the width cannot overflow an integer.
void CPopupSlider::GetPopupPlacement(const Rect& rect, Point& anchor, double& fx, double& fy) const
{
    // Truncated, not rounded: the anchor is a pixel of the button.
    anchor = {static_cast<int32_t>(rect.left + (double(rect.right) - rect.left) * placement_.popupX),
              static_cast<int32_t>(rect.top + (double(rect.bottom) - rect.top) * placement_.popupY)};
    fx = placement_.menuX;
    fy = placement_.menuY;
}

void CPopupSlider::GetMinimumSize(Point& out) const
{
    // Each axis falls back on its own: the icon's size, then the graphic's default, then 16. An
    // icon 20 wide with insets of 3 and margins of 1 on both sides needs 28.
    out = {icon_.GetWidth(), icon_.GetHeight()};
    if (out.x <= 0)
        out.x = graphic_ ? graphic_->GetDefaultContentWidth() : kDefaultContentSide;
    if (out.y <= 0)
        out.y = graphic_ ? graphic_->GetDefaultContentHeight() : kDefaultContentSide;
    if (!graphic_)
        return;
    const Rect insets = CButtonGraphic::GetContentInsetsOf(*graphic_);
    const Rect margins = CButtonGraphic::GetMarginsOf(*graphic_);
    out.x += insets.left + insets.right + margins.left + margins.right;
    out.y += insets.top + insets.bottom + margins.top + margins.bottom;
}

void CPopupSlider::Draw(const CRegion& region)
{
    if (!graphic_) {
        DrawParentBehind(region);
        return;
    }
    Rect interior;
    GetInterior(interior);
    const Rect r = Shrunk(interior, CButtonGraphic::GetMarginsOf(*graphic_));
    // When the margins use up the whole interior there is no button to draw, only what lies behind
    // it.
    if (r.left >= r.right || r.top >= r.bottom) {
        DrawParentBehind(region);
        return;
    }
    // State and rectangle are set on the graphic before it is asked for its content area or drawn,
    // because the same object is reused for each drawing.
    graphic_->SetState(IsEnabled(), IsActive(), (buttonState_ & kPopupOpen) != 0, (buttonState_ & kMouseOver) != 0);
    graphic_->value_ = 0;
    graphic_->rect_ = r;
    Rect content;
    graphic_->GetContentRect(content);
    // A transparent graphic needs the parent painted beneath it; an opaque one only around it,
    // which avoids painting the button's area twice.
    if (graphic_->IsTransparent()) {
        DrawParentBehind(region);
    } else {
        const CRegion outside(region, CRegion(r), &CRegion::Subtract);
        if (!outside.IsEmpty())
            DrawParentBehind(outside);
    }
    if (CSystemPort* port = GetPort())
        port->DrawObject(*graphic_);
    // The icon comes last so that it lies on top of the graphic.
    DrawContentIcon(content);
}

void CPopupSlider::DrawContentIcon(const Rect& content)
{
    CSystemPort* port = GetPort();
    if (port == nullptr)
        return;
    const Point centre{
        static_cast<int32_t>(content.left + (double(content.right) - content.left) * 0.5) + iconOffset_.x,
        static_cast<int32_t>(content.top + (double(content.bottom) - content.top) * 0.5) + iconOffset_.y};
    const CPicture picture =
        icon_.GetForState(IsEnabled(), IsActive(), (buttonState_ & kPopupOpen) != 0, (buttonState_ & kMouseOver) != 0);
    port->DrawPictureAligned(picture, centre, 0.5, 0.5, &PassThroughRound);
}

// ---- the mouse ----

void CPopupSlider::MouseOver(const CMouseLocation& /*location*/)
{
    MarkMouseOver();
}

void CPopupSlider::MouseWithin(const CMouseLocation& /*location*/)
{
    MarkMouseOver();
}

void CPopupSlider::MouseExited()
{
    SetButtonState(buttonState_ & ~kMouseOver, true);
}

bool CPopupSlider::EnsurePopup()
{
    // The popup is kept between presses, so it is built only once and brought up to date by SetAll
    // later.
    if (popup_)
        return true;
    try {
        popup_ = std::make_unique<CSliderPopup>(this, positions_, ids::rolePopupSliderPopup, controlSize_, orientation_,
                                                ticks_, tickLocation_, value_, minimum_, maximum_, minorIncrement_,
                                                majorIncrement_);
    } catch (const std::bad_alloc&) {
        // Without a popup the press has nothing to open: the button stays idle.
        return false;
    }
    return true;
}

void CPopupSlider::ClosePopup()
{
    // The bit is cleared without a repaint, which the callers do themselves. Clearing it first
    // also means that a closing message sent during the dismissal finds nothing left to change.
    buttonState_ &= ~kPopupOpen;
    CPopup::DismissThrough(popup_.get(), false);
}

void CPopupSlider::MouseDownPrimary(const CMouseEvent& event)
{
    Rect interior;
    GetInterior(interior);
    // The right and bottom edges are outside: in an interior from 0 to 20, 19 is a hit and 20 is
    // not.
    const bool inside = event.x >= interior.left && event.y >= interior.top && event.x <= interior.right - 1 &&
                        event.y <= interior.bottom - 1;
    if (!IsEnabled() || !IsActive() || !inside) {
        // The cast gives null unless the button itself sits in a popup; that popup is passed along
        // as the one to spare.
        CPopup::DismissOthers(dynamic_cast<CPopup*>(GetContext()), false);
        return;
    }
    if (!EnsurePopup())
        return;
    // A press while the popup is running closes it and ends at the check below, so the button
    // works as a toggle.
    if (popup_->IsRunning())
        ClosePopup();
    else
        buttonState_ |= kPopupOpen;
    // Requested before opening, since the call that opens the popup may last until the mouse
    // button is released.
    DrawOwnDrawNow(true);
    if ((buttonState_ & kPopupOpen) == 0)
        return;

    CMouseEvent press(event);
    Point anchor;
    double fx = 0.0;
    double fy = 0.0;
    GetPopupPlacement(interior, anchor, fx, fy);
    Point offset;
    GetOffsetToScreen(offset);
    // The press and the anchor move by the same offset, so their distance from each other is kept.
    press.x = WrapAdd(press.x, offset.x);
    press.y = WrapAdd(press.y, offset.y);
    anchor = {WrapAdd(anchor.x, offset.x), WrapAdd(anchor.y, offset.y)};
    popup_->SetAll(value_, minimum_, maximum_);
    bool gesture = false;
    try {
        gesture = popup_->OpenAtMouseDown(press, anchor, fx, fy, &PassThroughRound);
    } catch (...) {
        // A popup that failed to open must not leave the button looking pressed.
        ClosePopup();
        DrawOwnDrawNow(true);
        throw;
    }
    // Without a finished gesture the popup stays open and the button stays pressed until
    // HandleCommand or another press clears the bit.
    if (!gesture)
        return;
    // A press held past the double-click interval was a press-drag-release: it ends here.
    ClosePopup();
    DrawOwnDrawNow(true);
}

// ---- builder ----

template <>
void CPaneBuilder<CPopupSlider>::Measure(CView* container, CViewParams& params)
{
    MeasureButtonGraphicControl(params, kDefaultContentSide);
    CPaneBuilder<CPane>::Measure(container, params);
}

}  // namespace Tarvik
