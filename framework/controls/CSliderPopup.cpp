/*
 * Sizes a popup around one slider, builds that slider when the native window is realized and
 * deletes it when the contents go. The value and range stay in the popup, so the next opening
 * starts from the last number. Arrow keys step the slider, and its value messages come back
 * through HandleValue, which stores the number before relaying it. Between openings slider_ is
 * null, and the methods that call into it check for that.
 */
#include "framework/controls/CSliderPopup.h"

#include <algorithm>

#include "framework/controls/CKovraSlider.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/core/SystemHelpers.h"

namespace Tarvik {

namespace {

// Arrow keys by virtual key.
constexpr uint32_t kVkLeft = 0x25;
constexpr uint32_t kVkUp = 0x26;
constexpr uint32_t kVkRight = 0x27;
constexpr uint32_t kVkDown = 0x28;

// A layout may ask for any number of positions; the window stays within a size a screen
// can hold.
constexpr int64_t kLongestPopup = 16384;

// Left and right name the side the thumb points to, so both belong to an upright slider.
bool IsVerticalOrientation(int32_t orientation)
{
    return orientation == CCustomSlider::kControlOrient_Vertical || orientation == CCustomSlider::kControlOrient_Left ||
           orientation == CCustomSlider::kControlOrient_Right;
}

// The slider's frame in the window's interior: 6 pixels on the side the thumb points to,
// 3 on the others.
Rect SliderFrame(const Rect& in, int32_t orientation, int32_t thickness)
{
    // With thickness 20 and an interior of 29 by 200, the left-pointing case gives x from 6 to 26
    // and y from 3 to 197. Any value not listed is laid out like a thumb pointing up.
    switch (orientation) {
        case CCustomSlider::kControlOrient_Vertical:
        case CCustomSlider::kControlOrient_Left:
            return {in.left + 6, in.top + 3, in.left + 6 + thickness, in.bottom - 3};
        case CCustomSlider::kControlOrient_Right:
            return {in.left + 3, in.top + 3, in.left + 3 + thickness, in.bottom - 3};
        case CCustomSlider::kControlOrient_Down: return {in.left + 3, in.top + 3, in.right - 3, in.top + 3 + thickness};
        default: return {in.left + 3, in.top + 6, in.right - 3, in.top + 6 + thickness};
    }
}

}  // namespace

CSliderPopup::CSliderPopup(CView* owner, int32_t positions, uint32_t id, int32_t controlSize, int32_t orientation,
                           int32_t ticks, double tickLocation, double value, double minimum, double maximum,
                           double minorIncrement, double majorIncrement)
    : CPopup(nullptr, owner, kWin_CanBullseye, id), CSliderControl(value, minimum, maximum), positions_(positions),
      minorIncrement_(minorIncrement), majorIncrement_(majorIncrement), controlSize_(controlSize),
      orientation_(orientation), ticks_(ticks), tickLocation_(tickLocation)
{
    // The numbers arrive as the caller gave them, so they are constrained before OnRealized can
    // build a slider from them.
    Constrain();
}

CSliderPopup::~CSliderPopup()
{
    // The slider goes with the native window, while this object is still whole.
    Stop();
    // A virtual call made from the base destructor would no longer reach this class's
    // OnDestroyingContents, which deletes the slider.
    DestroyContents();
}

void CSliderPopup::SetAll(double value, double minimum, double maximum)
{
    (void)StoreAll(value, minimum, maximum);
    // Passes the stored members, not the arguments, so both sides hold the same constrained
    // numbers. Without a slider, they wait for OnRealized.
    if (slider_ != nullptr)
        slider_->SetAll(value_, minimum_, maximum_);
}

Point CSliderPopup::GetPopupSize()
{
    // The 9 is the sum of the 6 and 3 pixel margins in SliderFrame; change them together.
    const int64_t thickness = CKovraSlider::GetThickness(controlSize_) + 9;
    // Summed in 64 bits so that a huge position count cannot overflow before the clamp, while a
    // negative one still gives at least 1. SliderFrame takes 6 pixels off this length, so 101
    // positions leave the slider its allowance plus 100, the number of steps between them.
    const int64_t length =
        std::clamp(int64_t{CKovraSlider::GetLengthAllowance(controlSize_)} + positions_ + 5, int64_t{1}, kLongestPopup);
    if (IsVerticalOrientation(orientation_))
        return {static_cast<int32_t>(thickness), static_cast<int32_t>(length)};
    return {static_cast<int32_t>(length), static_cast<int32_t>(thickness)};
}

CView* CSliderPopup::GetMouseTarget()
{
    // Null until OnRealized has run, and again once the contents are destroyed.
    return slider_;
}

void CSliderPopup::OnRealized()
{
    CPopup::OnRealized();
    // A repeated call must not replace the existing slider, whose only owning pointer here is
    // slider_.
    if (slider_ != nullptr)
        return;
    Rect interior;
    GetInterior(interior);
    const Rect frame = SliderFrame(interior, orientation_, CKovraSlider::GetThickness(controlSize_));
    // HandleValue recognises the slider by this id, so the two must agree.
    slider_ = new CKovraSlider(this, frame, kView_Bullseye, kBind_XSizeable | kBind_Top, ids::roleSliderPopupSlider,
                               controlSize_, orientation_, ticks_, tickLocation_, value_, minimum_, maximum_);
}

void CSliderPopup::OnDestroyingContents()
{
    // The member is cleared before the delete, so anything that calls back during destruction
    // finds no slider.
    if (CKovraSlider* slider = slider_) {
        slider_ = nullptr;
        delete slider;
    }
    CPopup::OnDestroyingContents();
}

bool CSliderPopup::HandleValue(CValueMessage& msg)
{
    auto* number = dynamic_cast<CValMsg<CNumber>*>(&msg);
    // Only a numeric message from the popup's own slider is taken; others are reported as
    // unhandled.
    if (number == nullptr || msg.id != ids::roleSliderPopupSlider || slider_ == nullptr)
        return false;
    value_ = number->newValue.value;
    RelayNumber(*this, *number);
    return true;
}

bool CSliderPopup::HandleKey(CKeyboardMessage& msg)
{
    if (!IsShown() || !IsActive() || !IsEnabled() || slider_ == nullptr || msg.id != ids::messageKeyDown)
        return CPopup::HandleKey(msg);
    const uint32_t key = msg.key.virtualKey;
    if (key != kVkLeft && key != kVkUp && key != kVkRight && key != kVkDown)
        return CPopup::HandleKey(msg);
    // With increments of 1 and 10, Down steps forward by 1 and Shift+Down by 10; Left and Up step
    // back. value_ is not written here but in HandleValue.
    const double increment = (msg.modifiers.bits & CModifierKeys::kShift) != 0 ? majorIncrement_ : minorIncrement_;
    if (key == kVkRight || key == kVkDown)
        slider_->StepBy(increment);
    else
        slider_->StepBackBy(increment);
    return true;
}

}  // namespace Tarvik
