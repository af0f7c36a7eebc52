/*
 * Paints a button by handing its state, value and rectangle to a graphic object, then lets
 * subclasses draw the content on top. The constructors widen the given frame by the graphic's
 * margins and Draw takes the same margins off the interior again. Once Release has dropped the
 * graphic, Draw shows only the parent's background and GetMinimumSize answers a fixed 16 by 16.
 */
#include "framework/controls/CButton.h"

#include "framework/views/CContext.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

Rect GrowByMargins(const Rect& frame, const Rect& margins)
{
    return {frame.left - margins.left, frame.top - margins.top, frame.right + margins.right,
            frame.bottom + margins.bottom};
}

}  // namespace

// Base classes are built before graphic_, so the margins come from a temporary graphic made from
// the same params; graphic_ then gets a second one of the same kind.
CButton::CButton(CView* parent, const CViewParams& params)
    : CCustomButton(parent, params, GrowByMargins(ReadViewFrame(params, parent), GetButtonMarginsForParams(params)),
                    ReadViewID(params, 0), ReadViewOptions(params, OptionDefaults{}), ReadViewBinding(params, 0, 0, 0),
                    ReadButtonKind(params, kPushButton),
                    static_cast<EButtonValue>(static_cast<uint32_t>(ReadButtonValue(params, kButtonOff)))),
      graphic_(CreateButtonGraphic(params)), style_(ReadButtonStyle(params, kButtonStyle_Default))
{
}

CButton::CButton(CView* parent, const Rect& frame, uint32_t id, uint32_t options, uint32_t binding, int32_t style,
                 int32_t kind, EButtonValue value)
    : CCustomButton(parent, GrowByMargins(frame, GetDefaultButtonMargins(style)), id, options, binding, kind, value),
      graphic_(CreateButtonGraphicForStyle(style)), style_(style)
{
}

CButton::~CButton()
{
    // Qualified because virtual dispatch in a destructor stops at this class anyway;
    // graphic_.reset() does nothing when Release has already run.
    CButton::Release();
}

void CButton::Release()
{
    CPane::Release();
    graphic_.reset();
}

void CButton::Draw(const CRegion& region)
{
    if (!graphic_) {
        DrawParentBehind(region);
        return;
    }
    Rect r;
    GetInterior(r);
    const Rect margins = CButtonGraphic::GetMarginsOf(*graphic_);
    r = {r.left + margins.left, r.top + margins.top, r.right - margins.right, r.bottom - margins.bottom};
    // Margins can use up a small interior, which leaves no rectangle to paint the graphic in.
    if (r.left >= r.right || r.top >= r.bottom) {
        DrawParentBehind(region);
        return;
    }
    const uint32_t flags = GetFlags();
    // State and rectangle must be set before GetContentRect, since some graphics shift the content
    // by a pixel while pressed.
    graphic_->SetState(IsEnabled(), IsActive(), (flags & kFlagPressed) != 0, (flags & kFlagRollover) != 0);
    graphic_->value_ = static_cast<int32_t>(GetValue());
    graphic_->rect_ = r;
    Rect content;
    graphic_->GetContentRect(content);
    if (graphic_->IsTransparent()) {
        DrawParentBehind(region);
    } else {
        // An opaque graphic covers r itself, so the parent paints only the part of the region
        // outside it.
        const CRegion outside(region, CRegion(r), &CRegion::Subtract);
        if (!outside.IsEmpty())
            DrawParentBehind(outside);
    }
    if (CContext* context = GetContext())
        static_cast<CSystemPort*>(context)->DrawObject(*graphic_);
    DrawButtonContent(region, content);
}

void CButton::GetMinimumSize(Point& out) const
{
    if (!graphic_) {
        out = {16, 16};
        return;
    }
    const Rect insets = CButtonGraphic::GetContentInsetsOf(*graphic_);
    const Rect margins = CButtonGraphic::GetMarginsOf(*graphic_);
    // With the base graphic this is 22 + 2 + 2 = 26 wide and 18 + 3 + 2 = 23 high.
    out = {graphic_->GetDefaultContentWidth() + insets.right + insets.left + margins.right + margins.left,
           graphic_->GetDefaultContentHeight() + insets.bottom + insets.top + margins.bottom + margins.top};
}

void CButton::DrawButtonContent(const CRegion& /*region*/, const Rect& /*content*/) {}

// ---- builder ----

template <>
void CPaneBuilder<CButton>::Measure(CView* container, CViewParams& params)
{
    // Runs first so that the parent builder already finds both sizes filled in; 16 is the content
    // side used when no graphic could be allocated.
    MeasureButtonGraphicControl(params, 16);
    CPaneBuilder<CCustomButton>::Measure(container, params);
}

}  // namespace Tarvik
