/*
 * Keeps one number in step between a text field near a pane's top edge and a slider along its
 * bottom edge. The constructor settles the number and its bounds, measures the field from the
 * layout's parameters, places both children and records the distances that GetInteriorOfKind turns
 * into label areas. Changes from outside go down to both children through SetAll; a child's number
 * message comes up through HandleValue, which stores it, updates the other child and sends it on
 * under the pane's id. Release clears both child pointers, so the methods that use them test for
 * null.
 */
#include "framework/controls/CEditSlider.h"

#include <algorithm>

#include "framework/controls/CEditNumber.h"
#include "framework/controls/CKovraSlider.h"
#include "framework/controls/CStaticText.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace {

constexpr uint32_t kEditSliderViewOptionsOn = kView_Target | kView_InvalidOnActivate;
constexpr int32_t kEditSliderWhiteSpace = 1;
constexpr int32_t kEditSliderFrame = 2;
// Layouts are untrusted: white space, indent and counts are held to sizes no window
// reaches, so that no sum over them leaves 32 bits.
constexpr int32_t kEditSliderMostSpace = 4096;
constexpr int64_t kEditSliderMostSide = 0x3FFFFFFF;
constexpr uint32_t kEditSliderVkUp = 0x26;
constexpr uint32_t kEditSliderVkDown = 0x28;

// Narrows a 64-bit sum by clamping instead of wrapping: 2,000,000,000 becomes 1,073,741,823. Two
// results can still be added to each other without leaving 32 bits.
int32_t Bounded(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, -kEditSliderMostSide, kEditSliderMostSide));
}

Rect EditSliderWhiteSpace(const CViewParams& params)
{
    const Rect r = ReadWhiteSpace(
        params, {kEditSliderWhiteSpace, kEditSliderWhiteSpace, kEditSliderWhiteSpace, kEditSliderWhiteSpace});
    return {std::clamp(r.left, 0, kEditSliderMostSpace), std::clamp(r.top, 0, kEditSliderMostSpace),
            std::clamp(r.right, 0, kEditSliderMostSpace), std::clamp(r.bottom, 0, kEditSliderMostSpace)};
}

int32_t EditSliderIndent(const CViewParams& params)
{
    return std::clamp(params.GetInt("edit_indent", 0), 0, kEditSliderMostSpace);
}

CFont EditSliderFont(const CViewParams& params)
{
    const CFont* font = ReadControlFont(params);
    return font != nullptr ? *font : CFont();
}

// The field's size as a framed text field measures it for these parameters, without any pad.
Point MeasureEditSliderField(CSystemPort* port, const CViewParams& params, const CFont& font, const Rect& space)
{
    CFontMetrics metrics;
    int64_t zero = 0;
    if (port != nullptr) {
        port->GetFontMetricsOf(font, metrics);
        zero = port->MeasureTextWith(CString("0"), font, 0);
    }
    // The text width is the largest of the stated width, one zero, the digit count times a zero
    // and the character count times the widest character. With a 7-pixel zero, 5 digits ask for
    // 35; 3 characters of 12 ask for 36, so 36 wins. Without a port a zero measures 0 and the
    // digits add nothing.
    int64_t text = std::max<int64_t>(ReadTextWidth(params, 0), zero);
    const int64_t digits = ReadTextDigits(params, 0);
    if (digits > 0)
        text = std::max(text, digits * zero);
    const int64_t characters = ReadTextCharacters(params, 0);
    if (characters > 0)
        text = std::max(text, characters * metrics.maxCharWidth);
    text = std::clamp<int64_t>(text, 0, kEditSliderMostSide);
    // A 36-pixel text with white space of 1 on each side gives 36 + 1 + 1 + 4 + 2 = 44.
    const int64_t width = text + space.left + space.right + 2 * kEditSliderFrame + 2;
    const int64_t lines = std::clamp<int64_t>(ReadTextLines(params, 1), 1, kEditSliderMostSide);
    const int64_t lineHeight =
        std::max<int64_t>(int64_t{metrics.ascent} + metrics.descent + metrics.externalLeading, 0);
    // One line of 13 pixels with white space of 1 above and below gives 13 + 4 + 1 + 1 = 19.
    const int64_t height =
        std::min(lines * lineHeight, kEditSliderMostSide) + 2 * kEditSliderFrame + space.top + space.bottom;
    return {Bounded(width), Bounded(height)};
}

}  // namespace

// ---- construction ----

CEditSlider::CEditSlider(CView* parent, const CViewParams& params)
    : CPane(parent, params, ReadViewFrame(params, parent), ReadViewID(params, 0),
            ReadViewOptions(params, OptionDefaults{0, kEditSliderViewOptionsOn, 0}), ReadViewBinding(params, 0, 0, 0)),
      CSliderControl(ReadControlValue(params, 0.0), ReadControlMinimum(params, 0.0), ReadControlMaximum(params, 0.0)),
      minorIncrement_(ReadMinorIncrement(params, 1.0)), majorIncrement_(ReadMajorIncrement(params))
{
    // Must come before the children are made, since both are built from value_, minimum_ and
    // maximum_ as they stand after this call.
    Constrain();
    const Rect space = EditSliderWhiteSpace(params);
    const CFont font = EditSliderFont(params);
    const int32_t indent = EditSliderIndent(params);
    const int32_t thickness = CKovraSlider::GetThickness(CCustomSlider::kControlSize_Small);
    const int32_t half = CKovraSlider::GetLengthAllowance(CCustomSlider::kControlSize_Small) / 2;
    const bool rtl = RTL_IsRTL() != 0;
    const Point size = MeasureEditSliderField(GetPort(), params, font, space);

    Rect in;
    GetInterior(in);
    // The field sits at the slider's end, moved away from it by the indent and half the
    // slider's allowance so that it clears the thumb at the maximum.
    const int32_t away = indent + half;
    Rect fieldFrame{0, in.top, 0, Bounded(int64_t{in.top} + size.y)};
    if (rtl) {
        fieldFrame.left = Bounded(int64_t{in.left} + away);
        fieldFrame.right = Bounded(int64_t{fieldFrame.left} + size.x);
    } else {
        // With an interior from 0 to 200, an indent of 10, half an allowance of 6 and a field 44
        // wide, the field runs from 140 to 184. The right-to-left branch mirrors this and puts it
        // from 16 to 60.
        fieldFrame.right = Bounded(int64_t{in.right} - away);
        fieldFrame.left = Bounded(int64_t{fieldFrame.right} - size.x);
    }
    Rect sliderFrame{in.left, in.bottom - thickness, in.right, in.bottom};
    // The slider takes up to 4 pixels of the gap under the field: a gap of 10 gives it 4, a gap of
    // 3 gives it 3, and a field that already reaches into the slider's place gives it none.
    sliderFrame.top -= std::clamp(sliderFrame.top - fieldFrame.bottom, 0, 4);

    // The left distance spans the wide side before the field and the right distance the narrow
    // side beyond it, in either reading direction. For a field from 140 to 184 in 0 to 200 they
    // are 140 and 16; mirrored, with the field from 16 to 60, they are again 140 and 16.
    fieldLeftDistance_ = rtl ? in.right - fieldFrame.right : fieldFrame.left - in.left;
    fieldRightDistance_ = rtl ? fieldFrame.left - in.left : in.right - fieldFrame.right;
    fieldHeight_ = fieldFrame.bottom - in.top;
    sliderTop_ = sliderFrame.top - in.top;

    // The field keeps to its end of the pane when the pane is resized: the right end, or the
    // left one for a right-to-left interface.
    const uint32_t fieldBinding = kBind_Top | (rtl ? kBind_Left : kBind_Right);
    field_ =
        new CEditNumber(this, fieldFrame, space, kView_TabStop, fieldBinding, ids::roleEditSliderEdit,
                        CEditString::kEdit_NoOptions, font, ReadTextAlignX(params, CEditString::kAlign_Default),
                        ReadMaxCharacters(params, 0), ReadNumberFormat(params, OptionDefaults{}),
                        ReadDecimalDigits(params, 2), value_, minimum_, maximum_, minorIncrement_, majorIncrement_);
    // Up and Down go on to the pane, which steps the slider.
    field_->SetPassVerticalArrows(true);
    slider_ = new CKovraSlider(this, sliderFrame, 0, kBind_XSizeable | kBind_Bottom, ids::roleEditSliderSlider,
                               CCustomSlider::kControlSize_Small, CCustomSlider::kControlOrient_Horizontal,
                               ReadSliderTicks(params, 0), ReadSliderTickLoc(params, 0.0), value_, minimum_, maximum_);
}

CEditSlider::~CEditSlider()
{
    // The qualified name states which Release runs here; a virtual call from a destructor would
    // not reach a derived class anyway.
    CEditSlider::Release();
}

void CEditSlider::Release()
{
    // The children go with the subviews; nothing may reach them on the way.
    field_ = nullptr;
    slider_ = nullptr;
    CPane::Release();
}

// ---- values ----

void CEditSlider::SetAll(double value, double minimum, double maximum)
{
    (void)StoreAll(value, minimum, maximum);
    // The children get the stored members, not the arguments, so that both show the numbers as
    // StoreAll left them.
    if (field_ != nullptr)
        field_->SetAll(value_, minimum_, maximum_);
    if (slider_ != nullptr)
        slider_->SetAll(value_, minimum_, maximum_);
}

void CEditSlider::SetPositionMapper(CSliderPositionMapper mapper, uint32_t data)
{
    // The mapper is not kept by the pane, so a call after Release has no effect.
    if (slider_ != nullptr)
        slider_->SetPositionMapper(mapper, data);
}

bool CEditSlider::IsIndeterminate() const
{
    // The indeterminate state lives in the field alone; value_ keeps its last number meanwhile.
    return field_ != nullptr && field_->IsIndeterminate();
}

void CEditSlider::SetIndeterminate(bool indeterminate)
{
    if (field_ != nullptr)
        field_->SetIndeterminate(indeterminate);
}

bool CEditSlider::HandleValue(CValueMessage& msg)
{
    const bool fromField = field_ != nullptr && msg.id == ids::roleEditSliderEdit;
    const bool fromSlider = slider_ != nullptr && msg.id == ids::roleEditSliderSlider;
    // A message from a child that carries something other than a number, such as a plain value
    // word, is left to CPane, as is a message with another id.
    auto* number = dynamic_cast<CValMsg<CNumber>*>(&msg);
    if (number == nullptr || (!fromField && !fromSlider))
        return CPane::HandleValue(msg);
    // The value is stored directly and not through SetAll, which would also write it back into the
    // child that has just reported it and might still be in the middle of an edit or a drag.
    value_ = number->newValue.value;
    if (fromField) {
        if (slider_ != nullptr) {
            slider_->SetValue(value_);
            slider_->Redraw();
        }
    } else if (field_ != nullptr) {
        // The slider stands at a definite number, so the indeterminate state has to end before
        // that number is shown in the field.
        field_->SetIndeterminate(false);
        field_->SetValue(value_);
        field_->Redraw();
        // Dragging the slider puts the focus into the field.
        if (!IsNoFocusOnClick() && field_->IsEnabledAndActive() && !field_->IsTarget())
            (void)field_->BecomeTarget(false);
    }
    // The child's own message stops here; the supervisor gets the number from the pane instead, so
    // the children's ids stay an inner matter.
    RelayNumber(*this, *number);
    return true;
}

bool CEditSlider::HandleKey(CKeyboardMessage& msg)
{
    if (IsShown() && IsActive() && IsEnabled() && slider_ != nullptr && msg.id == ids::messageKeyDown) {
        const uint32_t key = msg.key.virtualKey;
        // Shift selects the major step. Only the slider is moved here; value_ and the field follow
        // when the slider's number message arrives in HandleValue.
        if (key == kEditSliderVkUp || key == kEditSliderVkDown) {
            const bool major = (msg.modifiers.bits & CModifierKeys::kShift) != 0;
            const double increment = major ? majorIncrement_ : minorIncrement_;
            if (key == kEditSliderVkUp)
                slider_->StepBy(increment);
            else
                slider_->StepBackBy(increment);
            return true;
        }
    }
    return CPane::HandleKey(msg);
}

// ---- the label, the hot key and scrubbing ----

void CEditSlider::OnDispose()
{
    CPane::OnDispose();
    // Only the first static text among the subviews is bound, and an id it already carries is
    // kept. The ids are the pane's own, so the label's hot key and scrubbing are directed at this
    // pane, which hands both on to the field.
    for (uint32_t i = 0; i < CountSubviews(); ++i) {
        auto* label = dynamic_cast<CStaticText*>(GetSubview(i));
        if (label == nullptr)
            continue;
        if (label->GetHotKeyID() == 0)
            label->SetHotKeyID(GetID(), false);
        if (label->GetScrubID() == 0)
            label->SetScrubID(GetID(), false);
        break;
    }
}

bool CEditSlider::HandleHotKey()
{
    return field_ != nullptr ? field_->HandleHotKey() : CPane::HandleHotKey();
}

bool CEditSlider::CanScrub()
{
    // Without the slider, that is after Release, there is nothing to scrub, whatever state the
    // pane is in.
    return slider_ != nullptr && IsShown() && IsActive() && IsEnabled();
}

void CEditSlider::Scrub(const CMouseLocation& location, int32_t deltaX, uint32_t phase)
{
    // The field does the scrubbing; the last argument applies the same no-focus-on-click setting
    // that HandleValue respects for slider drags.
    if (field_ != nullptr)
        field_->ScrubForOwner(location, deltaX, phase, !IsNoFocusOnClick());
}

// ---- sizes ----

void CEditSlider::GetMinimumSize(Point& out) const
{
    if (field_ == nullptr || slider_ == nullptr) {
        out = {0, 0};
        return;
    }
    Point field, slider;
    field_->GetMinimumSize(field);
    slider_->GetMinimumSize(slider);
    // The children are stacked, so widths compete and heights add up: a field of 44 by 19 over a
    // slider of 60 by 20 needs 60 by 41.
    out = {std::max(field.x, slider.x), Bounded(int64_t{slider.y} + field.y + 2)};
}

void CEditSlider::GetPreferredSize(Point& out) const
{
    if (field_ == nullptr || slider_ == nullptr) {
        out = {0, 0};
        return;
    }
    Point field, slider;
    field_->GetPreferredSize(field);
    slider_->GetPreferredSize(slider);
    out = {std::max(field.x, slider.x), Bounded(int64_t{slider.y} + field.y + 2)};
}

void CEditSlider::GetInteriorOfKind(Rect& out, int32_t kind) const
{
    Rect in;
    GetInterior(in);
    const int32_t a = fieldLeftDistance_, b = fieldRightDistance_;
    const int32_t fieldBottom = in.top + fieldHeight_, sliderTop = in.top + sliderTop_;
    // Right to left, the area before the field lies at the right edge and the one beyond it at the
    // left, and both reach down to the slider whichever kind is asked for.
    if (RTL_IsRTL() != 0) {
        if (kind == 2 || kind == 3)
            out = {in.left, in.top, in.left + b - 2, sliderTop};
        else
            out = {in.right - a + 4, in.top, in.right - 6, sliderTop};
        return;
    }
    // Kinds 1 and 3 end at the field's bottom, kind 2 and the default at the slider's top. With an
    // interior from 0 to 200 and distances of 140 and 16, kind 1 spans 6 to 136 and kind 2 spans
    // 188 to 194.
    switch (kind) {
        case 1: out = {in.left + 6, in.top, in.left + a - 4, fieldBottom}; break;
        case 2: out = {in.right - b + 4, in.top, in.right - 6, sliderTop}; break;
        case 3: out = {in.right - b + 4, in.top, in.right - 6, fieldBottom}; break;
        default: out = {in.left + 6, in.top, in.left + a - 4, sliderTop}; break;
    }
}

// ---- builder ----

template <>
void CPaneBuilder<CEditSlider>::Measure(CView* container, CViewParams& params)
{
    const bool widthUnset = params.width == CViewParams::kUnset;
    const bool heightUnset = params.height == CViewParams::kUnset;
    if (widthUnset || heightUnset) {
        CSystemPort* port = container != nullptr ? container->GetPort() : nullptr;
        const Point field = MeasureEditSliderField(port, params, EditSliderFont(params), EditSliderWhiteSpace(params));
        // A 44-pixel field with an indent of 10 asks for 44 + 10 + 12 = 66, which counts only when
        // the slider's default length is shorter. A size given by the layout is left alone.
        if (widthUnset)
            params.width =
                Bounded(std::max<int64_t>(CKovraSlider::GetDefaultLength(params, CCustomSlider::kControlSize_Small),
                                          int64_t{field.x} + EditSliderIndent(params) + 12));
        if (heightUnset)
            params.height = Bounded(int64_t{field.y} + 12 + 2);
    }
    CPaneBuilder<CPane>::Measure(container, params);
}

}  // namespace Tarvik
