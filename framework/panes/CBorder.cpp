#include "framework/panes/CBorder.h"

#include "framework/panes/CPane.h"
#include "framework/panes/CGraphic.h"
#include "framework/views/CContext.h"

namespace Tarvik {

void CFrameBorder::GetOuterRegion(CRegion& out, const platform::ui::Rect& frame)
{
    out.SetToRect(GetFrameOuterRect(frame, frameStyle_));
}

// The ring lies wholly outside the frame, so the content keeps all of it.
void CFrameBorder::GetInnerRegion(CRegion& out, const platform::ui::Rect& frame)
{
    out.SetToRect(frame);
}

void CFrameBorder::GetBorderRegion(CRegion& out, const platform::ui::Rect& frame)
{
    GetOuterRegion(out, frame);
    CRegion::Subtract(out, CRegion(frame), out);
}

void CFrameBorder::Draw(const CRegion& region, const platform::ui::Rect& frame)
{
    CPane* pane = GetPane();
    if (pane == nullptr || pane->GetContext() == nullptr)
        return;
    CFrameGraphic graphic(GetFrameOuterRect(frame, frameStyle_), frameStyle_);
    // The theme's group box leaves pixels unpainted; what lies behind must show there.
    if (graphic.IsTransparent())
        pane->DrawParentBehind(region);
    pane->GetContext()->DrawObject(graphic);
}

}  // namespace Tarvik
