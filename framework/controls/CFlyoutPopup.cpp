/*
 * Paints a menu button as a round fly-out picture chosen from its current state, and gives its
 * builder a default size and an alignment mirrored for right-to-left layouts.
 */
#include "framework/controls/CFlyoutPopup.h"

#include "framework/controls/CFlyoutGraphic.h"
#include "framework/controls/ControlSizes.h"
#include "framework/views/CViewParams.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

CFlyoutPopup::~CFlyoutPopup()
{
    Release();
}

void CFlyoutPopup::Draw(const CRegion& region)
{
    uint32_t state = 0;
    GetButtonState(state);
    // Without a menu the button cannot do anything, so it looks disabled.
    const bool enabled = GetMenu() != nullptr && IsEnabled();
    const int32_t drawState =
        ComputeDrawState(enabled, IsActive(), (state & kMenuOpen) != 0, (state & kMouseOver) != 0);
    // The round picture leaves the corners of the interior uncovered, so the parent has to be
    // painted there first.
    DrawParentBehind(region);
    CSystemPort* port = GetPort();
    if (port == nullptr)
        return;
    Rect interior;
    GetInterior(interior);
    CFlyoutGraphic graphic(interior, drawState);
    port->DrawObject(graphic);
}

template <>
void CPaneBuilder<CFlyoutPopup>::Measure(CView* container, CViewParams& params)
{
    FillUnsetSize(params, GetFlyoutSize(), GetFlyoutSize());
    // Start and End trade places and other alignments stay; the else keeps a Start just turned
    // into End from being turned back.
    if (RTL_IsRTL() != 0) {
        if (params.horizontal == CViewParams::kAlign_Start)
            params.horizontal = CViewParams::kAlign_End;
        else if (params.horizontal == CViewParams::kAlign_End)
            params.horizontal = CViewParams::kAlign_Start;
    }
    CPaneBuilder<CMenuPopup>::Measure(container, params);
}

}  // namespace Tarvik
