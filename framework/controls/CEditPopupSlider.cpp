/*
 * Joins a number field with a drop-down button that opens a slider popup, so that one value can be
 * typed, stepped, scrubbed or dragged. The pane keeps the value and its bounds, and the field and
 * the popup hold copies of them. A change in either control arrives as a message in HandleValue,
 * which stores it, copies it to the other control and relays it upwards. The popup is built on the
 * first press of the button and kept for later ones, while open_ records whether the button looks
 * pressed. The builder at the end works out a default size from the font and the range.
 */
#include "framework/controls/CEditPopupSlider.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "framework/controls/CEditNumber.h"
#include "framework/panes/CGraphic.h"
#include "framework/controls/CKovraSlider.h"
#include "framework/controls/CSliderPopup.h"
#include "framework/core/CTheme.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CContext.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

constexpr uint32_t kPopupFieldTarget = 0x4;
constexpr uint32_t kPopupFieldInvalidOnActivate = 0x80;
constexpr uint32_t kPopupFieldTabStop = 0x10;
constexpr uint32_t kPopupFieldSizeable = 0x3;
// Goes into the field's text options, a set of bits apart from the view options, so sharing 0x4
// with kPopupFieldTarget is no clash.
constexpr uint32_t kPopupFieldNoFrame = 0x4;
// The Windows virtual-key codes of the Up and Down arrow keys.
constexpr uint32_t kPopupFieldVkUp = 0x26;
constexpr uint32_t kPopupFieldVkDown = 0x28;
// The field's frame and the sunken frame round everything: 2 on each side.
constexpr int32_t kPopupFieldFrameInset = 2;
// The button overlaps the field's frame area by the frame's width.
constexpr int32_t kPopupFieldButtonOverlap = 2;
// Pixels between the bottom of the pane and the point where the popup is anchored.
constexpr int32_t kPopupFieldGap = 3;
const Rect kPopupFieldOneEachSide{1, 1, 1, 1};

// Theme parts and states of the edit box and the combo-box button.
constexpr int kPopupFieldEditPartText = 1;
constexpr int kPopupFieldEditStateNormal = 1;
constexpr int kPopupFieldEditStateDisabled = 4;
constexpr int kPopupFieldComboPartDropDown = 1;
constexpr int kPopupFieldComboStateNormal = 1;
constexpr int kPopupFieldComboStateHot = 2;
constexpr int kPopupFieldComboStatePressed = 3;
constexpr int kPopupFieldComboStateDisabled = 4;

// Moves each edge inwards: {10, 10, 50, 30} by 2 gives {12, 12, 48, 28}.
Rect PopupFieldInset(const Rect& r, int32_t by)
{
    return {WrapAdd(r.left, by), WrapAdd(r.top, by), WrapSub(r.right, by), WrapSub(r.bottom, by)};
}

bool PopupFieldContains(const Rect& r, const Point& p)
{
    // The right and bottom edges lie outside: with right at 50, x = 49 is a hit and 50 is not. The
    // subtraction is done in 64 bits so that the lowest 32-bit edge cannot overflow.
    return p.x >= r.left && p.y >= r.top && p.x <= int64_t{r.right} - 1 && p.y <= int64_t{r.bottom} - 1;
}

// The count of decimal digits of a non-negative number; 0 has one.
int32_t PopupFieldDecimalDigitsOf(int64_t n)
{
    // Starts at 1 so that 0 still counts one digit; 255 goes to 25 and then 2, which makes 3.
    int32_t digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// Half away from zero, held within 32 bits; a NaN counts as 0.
int64_t PopupFieldRoundToInt32(double v)
{
    // Must come before the cast, because a NaN passes through clamp unchanged and converting it to
    // an integer is undefined.
    if (std::isnan(v))
        return 0;
    const double r = std::round(v);
    // Clamping first keeps the conversion defined for huge values and infinities; 1e12 becomes
    // 2147483647.
    return static_cast<int64_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

}  // namespace

CEditPopupSlider::CEditPopupSlider(CView* parent, const CViewParams& params, bool /*mostDerived*/)
    : CPane(parent, params, ReadViewFrame(params, parent), ReadViewID(params, 0),
            ReadViewOptions(params, OptionDefaults{0, kPopupFieldTarget | kPopupFieldInvalidOnActivate, 0}),
            ReadViewBinding(params, 0, 0, 0)),
      CSliderControl(ReadControlValue(params, 0.0), ReadControlMinimum(params, 0.0), ReadControlMaximum(params, 0.0)),
      font_(*ReadControlFont(params)), positions_(ReadSliderPositions(params, 101)),
      minorIncrement_(ReadMinorIncrement(params, 1.0)), majorIncrement_(ReadMajorIncrement(params)),
      ticks_(ReadSliderTicks(params, 0)), tickLocation_(ReadSliderTickLoc(params, 0.0))
{
    // Runs before the field is built, so that the field starts from the same value and bounds as
    // the pane.
    Constrain();
    Rect area;
    GetFieldRect(area);
    // Starts one pixel further in than the area at the left and top but ends with it: in an
    // interior from 0 to 20 high, the area runs from 2 to 18 and the field from 3 to 18.
    const Rect frame{WrapAdd(area.left, 1), WrapAdd(area.top, 1), area.right, area.bottom};
    // A subview: the pane owns it from here on.
    field_ =
        new CEditNumber(this, frame, kPopupFieldOneEachSide, kPopupFieldTabStop, kPopupFieldSizeable,
                        ids::roleEditPopupSliderEdit, kPopupFieldNoFrame, font_, ReadTextAlignX(params, 0),
                        ReadMaxCharacters(params, 0), ReadNumberFormat(params, OptionDefaults{}),
                        ReadDecimalDigits(params, 2), value_, minimum_, maximum_, minorIncrement_, majorIncrement_);
    // Up and Down come to the pane, which steps the field.
    field_->SetPassVerticalArrows(true);
}

CEditPopupSlider::~CEditPopupSlider()
{
    CEditPopupSlider::Release();
}

// The popup is owned here and destroyed first. The field belongs to the pane as a subview, so its
// pointer is only cleared, and the methods that test field_ then take their path without a field.
void CEditPopupSlider::Release()
{
    popup_.reset();
    field_ = nullptr;
    CPane::Release();
}

// ---- values ----

void CEditPopupSlider::SetAll(double value, double minimum, double maximum)
{
    (void)StoreAll(value, minimum, maximum);
    // Passes on the stored members, not the arguments, so that both controls get what StoreAll
    // kept. The popup may not exist yet; EnsurePopup builds it from the same members.
    if (field_ != nullptr)
        field_->SetAll(value_, minimum_, maximum_);
    if (popup_)
        popup_->SetAll(value_, minimum_, maximum_);
}

// Steps the field and leaves value_ alone. When the step changes the value the field reports it,
// and HandleValue stores the result; at a bound without wrap-around nothing changes and nothing is
// reported.
void CEditPopupSlider::IncrementField(bool major)
{
    if (field_ != nullptr)
        field_->Increment(major ? majorIncrement_ : minorIncrement_);
}

void CEditPopupSlider::DecrementField(bool major)
{
    if (field_ != nullptr)
        field_->Decrement(major ? majorIncrement_ : minorIncrement_);
}

bool CEditPopupSlider::HandleValue(CValueMessage& msg)
{
    // The two inner controls are told apart by their ids. A message from elsewhere, or one that
    // does not carry a CNumber, goes to the base class.
    const bool fromField = msg.id == ids::roleEditPopupSliderEdit;
    const bool fromPopup = msg.id == ids::roleEditPopupSliderPopup;
    auto* number = dynamic_cast<CValMsg<CNumber>*>(&msg);
    if ((!fromField && !fromPopup) || number == nullptr)
        return CPane::HandleValue(msg);
    value_ = number->newValue.value;
    // Just the other control is updated. Writing back to the field while the user types would
    // reformat the text under the caret.
    if (fromField && popup_) {
        popup_->SetValue(value_);
        popup_->Redraw();
    }
    if (fromPopup && field_ != nullptr) {
        // The field keeps its indeterminate state and the focus stays where it is.
        field_->SetValue(value_);
        field_->Redraw();
    }
    // Comes last, so that a receiver that asks the pane for its value finds the new one already
    // stored and the other control in step.
    RelayNumber(*this, *number);
    return true;
}

bool CEditPopupSlider::HandleCommand(CCommandMessage& msg)
{
    // Accepts the closing notice from this pane's own popup and no other. The cast makes both
    // sides of the comparison pointers to the same base, since the address of a derived object can
    // differ from that of its base.
    if (msg.id != ids::messagePopupClosed || !popup_ || msg.sender != static_cast<CMessenger*>(popup_.get()))
        return CPane::HandleCommand(msg);
    // Already false when ClosePopup started the closing; that method's callers redraw the button
    // themselves.
    if (open_) {
        open_ = false;
        DrawButtonNow();
    }
    return true;
}

bool CEditPopupSlider::HandleKey(CKeyboardMessage& msg)
{
    if (IsShown() && IsActive() && IsEnabled() && field_ != nullptr && msg.id == ids::messageKeyDown &&
        (msg.key.virtualKey == kPopupFieldVkUp || msg.key.virtualKey == kPopupFieldVkDown)) {
        // Shift selects the major increment: with increments of 1 and 10, Up takes 40 to 41 and
        // Shift+Up takes it to 50.
        const bool major = (msg.modifiers.bits & CModifierKeys::kShift) != 0;
        if (msg.key.virtualKey == kPopupFieldVkUp)
            IncrementField(major);
        else
            DecrementField(major);
        return true;
    }
    return CPane::HandleKey(msg);
}

// ---- the target ----

CMessenger* CEditPopupSlider::FieldTarget()
{
    // Null sends both callers back to the choice of CPane. That happens without a field, when
    // clicks must not take the focus, and when the field is not enabled and active.
    if (field_ == nullptr || IsNoFocusOnClick() || !field_->IsEnabledAndActive())
        return nullptr;
    return field_;
}

CMessenger* CEditPopupSlider::GetEligibleSelf()
{
    CMessenger* field = FieldTarget();
    return field != nullptr ? field : CPane::GetEligibleSelf();
}

CMessenger* CEditPopupSlider::FindPreferredTarget()
{
    CMessenger* field = FieldTarget();
    return field != nullptr ? field : CPane::FindPreferredTarget();
}

bool CEditPopupSlider::HandleHotKey()
{
    return field_ != nullptr ? field_->HandleHotKey() : CPane::HandleHotKey();
}

bool CEditPopupSlider::CanScrub()
{
    return field_ != nullptr && IsShown() && IsActive() && IsEnabled();
}

void CEditPopupSlider::Scrub(const CMouseLocation& location, int32_t deltaX, uint32_t phase)
{
    // A pane that takes no focus on a click scrubs without moving the target. Otherwise the field
    // must first become the target, and does not scrub if it cannot.
    if (field_ != nullptr)
        field_->ScrubForOwner(location, deltaX, phase, !IsNoFocusOnClick());
}

// ---- geometry ----

void CEditPopupSlider::GetFieldFrameRect(Rect& out) const
{
    GetInterior(out);
    out.right = WrapSub(out.right, kButtonWidth);
}

void CEditPopupSlider::GetFieldRect(Rect& out) const
{
    GetFieldFrameRect(out);
    out = PopupFieldInset(out, kPopupFieldFrameInset);
}

void CEditPopupSlider::GetButtonRect(Rect& out) const
{
    GetInterior(out);
    // Begins exactly where the field's rectangle ends. With the interior's right edge at 100 the
    // frame ends at 100 - kButtonWidth, and both the inset field and the button's left edge lie 2
    // before that.
    out.left = WrapSub(out.right, kButtonWidth + kPopupFieldButtonOverlap);
}

void CEditPopupSlider::GetMinimumSize(Point& out) const
{
    if (field_ == nullptr) {
        out = {0, 0};
        return;
    }
    field_->GetMinimumSize(out);
    // Adds back what GetFieldRect takes off: a field asking for 40 by 16 gives a pane 44 +
    // kButtonWidth wide and 20 high.
    out = {WrapAdd(out.x, 2 * kPopupFieldFrameInset + kButtonWidth), WrapAdd(out.y, 2 * kPopupFieldFrameInset)};
}

void CEditPopupSlider::GetPreferredSize(Point& out) const
{
    if (field_ == nullptr) {
        out = {0, 0};
        return;
    }
    field_->GetPreferredSize(out);
    out = {WrapAdd(out.x, 2 * kPopupFieldFrameInset + kButtonWidth), WrapAdd(out.y, 2 * kPopupFieldFrameInset)};
}

// ---- drawing ----

void CEditPopupSlider::DrawButtonNow()
{
    Rect button;
    GetButtonRect(button);
    DrawInOwnDrawNow(CRegion(button), true);
}

void CEditPopupSlider::Draw(const CRegion& /*region*/)
{
    Rect interior;
    GetInterior(interior);
    const bool live = IsEnabled() && IsActive();
    auto* window = dynamic_cast<CWindow*>(GetContext());
    const void* handle = window != nullptr ? window->GetHandle() : nullptr;
    CTheme edit = CTheme::Open(handle, u"EDIT");
    CTheme combo = CTheme::Open(handle, u"COMBOBOX");
    // Both themes are needed; with just one of them the whole control is drawn the classic way, so
    // the two styles do not mix.
    if (edit.IsOpen() && combo.IsOpen()) {
        if (CSystemPort* port = GetPort()) {
            void* dc = port->PrepareDC();
            edit.DrawBackground(dc, kPopupFieldEditPartText,
                                live ? kPopupFieldEditStateNormal : kPopupFieldEditStateDisabled, &interior, nullptr);
            // The order of the tests sets the priority: disabled wins over pressed, and pressed
            // over hot, so an open popup keeps the button pressed under the pointer.
            const int state = !live       ? kPopupFieldComboStateDisabled
                              : open_     ? kPopupFieldComboStatePressed
                              : rollover_ ? kPopupFieldComboStateHot
                                          : kPopupFieldComboStateNormal;
            // Lies one pixel inside the edit box's border at the top, right and bottom, and is
            // exactly kButtonWidth wide.
            const Rect button{WrapSub(interior.right, kButtonWidth + 1), WrapAdd(interior.top, 1),
                              WrapSub(interior.right, 1), WrapSub(interior.bottom, 1)};
            combo.DrawBackground(dc, kPopupFieldComboPartDropDown, state, &button, nullptr);
        }
    } else {
        DrawClassic(interior, live);
    }
    // Released on both paths, since one theme may have opened when the other did not.
    edit.Release();
    combo.Release();
}

void CEditPopupSlider::DrawClassic(const Rect& interior, bool live)
{
    CSystemPort* port = GetPort();
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    if (port == nullptr || tools == nullptr)
        return;
    Rect field;
    GetFieldRect(field);
    Rect area;
    GetButtonRect(area);
    // Leaves the outermost pixel free at the top, right and bottom but covers the second one. The
    // frames are therefore drawn after the arrow, so that the inner ring stays on top.
    CPopupGraphic arrow({area.left, WrapAdd(area.top, 1), WrapSub(area.right, 1), WrapSub(area.bottom, 1)}, 2, 0);
    Rect r = interior;
    if (live) {
        port->FillRectWith(field, *tools->GetWindowInk());
        arrow.state_ = open_ ? 1 : 0;
        port->DrawObject(arrow);
        port->FrameRectBevel(r, kPopupFieldOneEachSide, tools->GetShadowInk(), tools->GetShadowInk(),
                             tools->GetHiliteInk(), tools->GetHiliteInk(), false);
        // The second ring lies one pixel further in; together the two fill the 2 pixels that
        // GetFieldRect leaves round the field.
        r = PopupFieldInset(r, 1);
        port->FrameRectWidths(r, kPopupFieldOneEachSide, *tools->GetBlackInk());
    } else {
        port->FillRectWith(field, *tools->GetFaceInk());
        arrow.state_ = 3;
        port->DrawObject(arrow);
        port->FrameRectWidths(r, kPopupFieldOneEachSide, *tools->GetFaceInk());
        r = PopupFieldInset(r, 1);
        port->FrameRectWidths(r, kPopupFieldOneEachSide, *tools->GetShadowInk());
    }
}

// ---- the mouse ----

void CEditPopupSlider::UpdateRollover(const Point& point)
{
    Rect button;
    GetButtonRect(button);
    // A disabled or inactive pane counts as not under the pointer, so the next mouse move also
    // clears a highlight left from before.
    const bool over = IsEnabled() && IsActive() && PopupFieldContains(button, point);
    // Mouse moves come in a stream; the button is redrawn only when the state flips.
    if (over == rollover_)
        return;
    rollover_ = over;
    DrawButtonNow();
}

void CEditPopupSlider::MouseOver(const CMouseLocation& location)
{
    UpdateRollover({location.x, location.y});
}

void CEditPopupSlider::MouseWithin(const CMouseLocation& location)
{
    UpdateRollover({location.x, location.y});
}

void CEditPopupSlider::MouseExited()
{
    if (!rollover_)
        return;
    rollover_ = false;
    DrawButtonNow();
}

bool CEditPopupSlider::EnsurePopup()
{
    if (popup_)
        return true;
    // Only running out of memory is turned into false; any other exception from the constructor
    // reaches the caller.
    try {
        popup_ = std::make_unique<CSliderPopup>(this, positions_, ids::roleEditPopupSliderPopup,
                                                CKovraSlider::kControlSize_Small,
                                                CKovraSlider::kControlOrient_Horizontal, ticks_, tickLocation_, value_,
                                                minimum_, maximum_, minorIncrement_, majorIncrement_);
    } catch (const std::bad_alloc&) {
        // Without a popup the press has nothing to open: the button stays idle.
        return false;
    }
    return true;
}

void CEditPopupSlider::ClosePopup()
{
    // Cleared before the dismissal, so that HandleCommand finds nothing to do if the closing
    // notice arrives during it. The caller must redraw the button afterwards.
    open_ = false;
    CPopup::DismissThrough(popup_.get(), false);
}

void CEditPopupSlider::MouseDownPrimary(const CMouseEvent& event)
{
    Rect button;
    GetButtonRect(button);
    if (!IsEnabled() || !IsActive() || !PopupFieldContains(button, {event.x, event.y})) {
        // The argument is the popup that this pane itself sits in, or null when its context is not
        // a popup.
        CPopup::DismissOthers(dynamic_cast<CPopup*>(GetContext()), false);
        return;
    }
    if (!EnsurePopup())
        return;
    // A press on the button while the popup is running closes it: open_ becomes false, and the
    // method returns after the redraw.
    if (popup_->IsRunning()) {
        ClosePopup();
    } else {
        open_ = true;
        rollover_ = false;
    }
    // Done before the popup opens, because OpenAtMouseDown may hold on to the press until the
    // button is released.
    DrawButtonNow();
    if (!open_)
        return;

    Rect interior;
    GetInterior(interior);
    // The event is const and in the pane's coordinates, while the popup needs screen coordinates,
    // so a copy is shifted. With an offset of (300, 200) a press at (90, 10) becomes (390, 210),
    // and an anchor for an interior ending at (100, 20) goes from (100, 23) to (400, 223).
    CMouseEvent press(event);
    Point anchor{interior.right, WrapAdd(interior.bottom, kPopupFieldGap)};
    Point offset;
    GetOffsetToScreen(offset);
    press.x = WrapAdd(press.x, offset.x);
    press.y = WrapAdd(press.y, offset.y);
    anchor = {WrapAdd(anchor.x, offset.x), WrapAdd(anchor.y, offset.y)};
    popup_->SetAll(value_, minimum_, maximum_);
    bool gesture = false;
    try {
        gesture = popup_->OpenAtMouseDown(press, anchor, 1.0, 0.0, &PassThroughRound);
    } catch (...) {
        // A popup that failed to open must not leave the button looking pressed.
        ClosePopup();
        DrawButtonNow();
        throw;
    }
    // The popup stays open after a short press; a later press or the popup's closing notice resets
    // the button.
    if (!gesture)
        return;
    // A press held past the double-click interval was a press-drag-release: it ends here.
    ClosePopup();
    DrawButtonNow();
}

// ---- builder ----

template <>
void CPaneBuilder<CEditPopupSlider>::Measure(CView* container, CViewParams& params)
{
    if (params.width == CViewParams::kUnset || params.height == CViewParams::kUnset) {
        const CFont& font = *ReadControlFont(params);
        CSystemPort* port = container != nullptr ? container->GetPort() : nullptr;
        CFontMetrics metrics;
        int32_t digit = 0;
        // Without a port digit stays 0, so neither the range nor the digit count adds to the
        // width.
        if (port != nullptr) {
            port->GetFontMetricsOf(font, metrics);
            digit = port->MeasureTextWith(CString("0"), font, 0);
        }
        // Counts come from a layout text: keep the sums inside 32 bits.
        auto bounded = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 0x3FFFFFFF)); };
        // With an ascent of 12, a descent of 3, no leading and no padding this gives 12 + 3 + 0 +
        // 2 + 4 = 21.
        if (params.height == CViewParams::kUnset)
            params.height = bounded(int64_t{metrics.ascent} + metrics.descent + metrics.externalLeading + 2 + 4 +
                                    ReadPadHeight(params, 0));
        if (params.width == CViewParams::kUnset) {
            // The width must hold the longest whole number in the range. For -50 to 1000 the
            // larger magnitude is 1000, so 4 digits, and the negative minimum adds one digit's
            // width for the sign: 5 in all. The magnitudes are 64-bit, so that -2147483648 has a
            // positive counterpart.
            const int64_t m = PopupFieldRoundToInt32(ReadControlMinimum(params, 0.0));
            const int64_t big =
                std::max(std::abs(m), std::abs(PopupFieldRoundToInt32(ReadControlMaximum(params, 0.0))));
            int64_t w = int64_t{digit} * PopupFieldDecimalDigitsOf(big);
            if (m < 0)
                w += digit;
            // A digit count from the layout can widen the field but not make it narrower than the
            // range needs.
            const int32_t digits = ReadTextDigits(params, 0);
            if (digits > 0)
                w = std::max(w, int64_t{digits} * digit);
            // Characters may be wider than digits, so they are counted at the font's maximum
            // width.
            const int32_t characters = ReadTextCharacters(params, 0);
            if (characters > 0)
                w = std::max(w, int64_t{characters} * metrics.maxCharWidth);
            params.width = bounded(w + 6 + CEditPopupSlider::kButtonWidth + 2 + ReadPadWidth(params, 0));
        }
    }
    // Runs even when both sizes were given, and after the unset ones are filled in, so that the
    // base sees final numbers.
    CPaneBuilder<CPane>::Measure(container, params);
}

}  // namespace Tarvik
