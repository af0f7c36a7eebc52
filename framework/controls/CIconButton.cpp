/*
 * Draws a button whose content is one picture, centred in the content rectangle and shifted by a
 * stored offset. Each draw chooses again, first between the normal and the dark set and then by
 * the button's state, so neither choice is cached and a change shows at the next draw. The setters
 * only store their value and hand the redraw request on.
 */
#include "framework/controls/CIconButton.h"

#include "framework/process/CProcess.h"
#include "framework/core/SystemHelpers.h"
#include "framework/views/CContext.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

bool HasPictures(const CPictureSet& set)
{
    // A set of zero width counts as absent, which is how an icon that was never given is
    // recognised.
    return set.GetWidth() != 0;
}

}  // namespace

bool IsDarkInterface()
{
    CProcess* process = CProcess::Get();
    // Without a process the brightness is taken as 1.0, so the normal pictures are used.
    const double brightness = process != nullptr ? process->GetInterfaceBrightness() : 1.0;
    return brightness < 0.47;
}

Point CentreOf(const Rect& rect)
{
    // The subtraction is done in double because the difference of two extreme int32_t edges could
    // overflow. Edges 0 and 15 give 7.
    return {static_cast<int32_t>(rect.left + (double(rect.right) - rect.left) * 0.5),
            static_cast<int32_t>(rect.top + (double(rect.bottom) - rect.top) * 0.5)};
}

CIconButton::CIconButton(CView* parent, const CViewParams& params)
    : CButton(parent, params), icon_(ReadIcon(params)), offset_(ReadIconOffset(params, {0, 0}))
{
    (void)params.FindIcon("icon_dbg", darkIcon_);
}

CIconButton::CIconButton(CView* parent, const Rect& frame, uint32_t id, uint32_t options, uint32_t binding,
                         const CPictureSet& icon, const Point& offset, int32_t style, int32_t kind, EButtonValue value)
    : CButton(parent, frame, id, options, binding, style, kind, value), icon_(icon), offset_(offset)
{
}

CIconButton::~CIconButton()
{
    Release();
}

void CIconButton::SetIcon(const CPictureSet& icon, bool drawNow)
{
    icon_ = icon;
    DrawOwnDrawNow(drawNow);
}

void CIconButton::SetDarkIcon(const CPictureSet& icon, bool drawNow)
{
    darkIcon_ = icon;
    DrawOwnDrawNow(drawNow);
}

void CIconButton::SetIconOffset(const Point& offset, bool drawNow)
{
    offset_ = offset;
    DrawOwnDrawNow(drawNow);
}

CPictureSet CIconButton::GetCurrentIcon()
{
    return HasPictures(darkIcon_) && IsDarkInterface() ? darkIcon_ : icon_;
}

void CIconButton::GetMinimumSize(Point& out) const
{
    // The size comes from the normal icon alone, so switching to the dark set never changes the
    // layout.
    out = {icon_.GetWidth(), icon_.GetHeight()};
    const CButtonGraphic* graphic = GetGraphic();
    if (graphic == nullptr)
        return;
    const Rect insets = CButtonGraphic::GetContentInsetsOf(*graphic);
    const Rect margins = CButtonGraphic::GetMarginsOf(*graphic);
    out.x += insets.left + insets.right + margins.left + margins.right;
    out.y += insets.top + insets.bottom + margins.top + margins.bottom;
}

CPicture CIconButton::PictureForState(const CPictureSet& set)
{
    const uint32_t flags = GetFlags();
    return set.GetForState(IsEnabled(), IsActive(), (flags & kFlagPressed) != 0,
                           (flags & kFlagRollover) != 0 || IsOn());
}

void CIconButton::DrawCentred(const CPicture& picture, const Point& point)
{
    if (CContext* context = GetContext())
        static_cast<CSystemPort*>(context)->DrawPictureAligned(picture, point, 0.5, 0.5, &PassThroughRound);
}

void CIconButton::DrawButtonContent(const CRegion& /*region*/, const Rect& content)
{
    // The offset is added after the centre has been truncated: a 40 by 20 content at the origin
    // with offset (2, -1) puts the picture's centre on (22, 9).
    const Point centre = CentreOf(content);
    DrawCentred(PictureForState(GetCurrentIcon()), {centre.x + offset_.x, centre.y + offset_.y});
}

}  // namespace Tarvik
