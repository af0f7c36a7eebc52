/*
 * Draws one picture from a state set, centred in the frame's interior, and sizes the pane on two
 * separate paths. The builder's Measure fills the layout parameters without looking at the
 * picture: it uses the interior size the layout gives, or a default. GetMinimumSize asks the
 * picture set itself and adds the frame's margins. Which picture of the set appears is settled at
 * each Draw, from the enabled and active state of that moment.
 */
#include "framework/controls/CStaticImage.h"

#include <algorithm>
#include <cstdint>

#include "framework/panes/CGraphic.h"
#include "framework/controls/ControlSizes.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

// The interior an image gets when the layout gives no size.
constexpr int32_t kDefaultImageInterior = 32;

}  // namespace

CStaticImage::CStaticImage(CView* parent, const CViewParams& params)
    : CFramePane(parent, params), image_(ReadIcon(params))
{
}

CStaticImage::~CStaticImage()
{
    Release();
}

void CStaticImage::SetIcon(const CPictureSet& image, bool drawNow)
{
    image_ = image;
    DrawOwnDrawNow(drawNow);
}

void CStaticImage::GetMinimumSize(Point& out) const
{
    Rect margins;
    GetFrameMargins(margins);
    out = {ClampedSum(image_.GetWidth(), margins.left, margins.right),
           ClampedSum(image_.GetHeight(), margins.top, margins.bottom)};
}

void CStaticImage::Draw(const CRegion& region)
{
    CFramePane::Draw(region);
    CSystemPort* port = GetPort();
    if (port == nullptr)
        return;
    Rect r;
    GetInteriorOfKind(r, kInterior_FrameInterior);
    const CPicture picture = image_.GetForState(IsEnabled(), IsActive(), false, false);
    const int32_t w = picture.GetWidth(), h = picture.GetHeight();
    if (w <= 0 || h <= 0)
        return;
    // Integer halves of the surplus, toward zero, as the layout rounds everywhere else.
    const auto left = static_cast<int32_t>(r.left + (int64_t{r.right} - r.left - w) / 2);
    // A 32 high picture in an interior from 0 to 100 starts at (100 - 32) / 2 = 34. A picture
    // taller than the interior gives a negative surplus and sticks out on both sides. The
    // subtraction runs in 64 bits so that extreme edges cannot overflow.
    const auto top = static_cast<int32_t>(r.top + (int64_t{r.bottom} - r.top - h) / 2);
    port->DrawPicture(picture, Rect{left, top, ClampedSum(left, w), ClampedSum(top, h)});
}

template <>
void CPaneBuilder<CStaticImage>::Measure(CView* parent, CViewParams& params)
{
    const Rect size = ReadFrameSize(params, Rect{0, 0, 0, 0});
    const Rect insets = GetFrameInsets(ReadFrameStyle(params, 0));
    // Each side takes the larger of the layout's frame size and the style's inset: 2 against 5
    // gives 5.
    const int32_t left = std::max(size.left, insets.left), top = std::max(size.top, insets.top);
    const int32_t right = std::max(size.right, insets.right), bottom = std::max(size.bottom, insets.bottom);
    constexpr int32_t kUnset = CViewParams::kUnset;
    // A width set by the layout stays. Unset, with no interior width and sides of 5, it becomes 32
    // + 5 + 5 = 42.
    if (params.width == kUnset)
        params.width = ClampedSum(ReadInteriorWidth(params, kDefaultImageInterior), left, right);
    if (params.height == kUnset)
        params.height = ClampedSum(ReadInteriorHeight(params, kDefaultImageInterior), top, bottom);
    SetUnsetMargins(params, Rect{left, top, right, bottom});
    CPaneBuilder<CFramePane>::Measure(parent, params);
}

}  // namespace Tarvik
