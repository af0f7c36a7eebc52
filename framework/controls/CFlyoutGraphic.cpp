/*
 * Draws one state of the round fly-out button into its rectangle, either as a themed picture alone
 * or as a classic ring over a filled face.
 */
#include "framework/controls/CFlyoutGraphic.h"

#include "framework/core/CService.h"
#include "framework/core/CTheme.h"
#include "framework/graphics/CDrawTools.h"

namespace Tarvik {

void CFlyoutGraphic::Draw(CSystemPort* port)
{
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    if (port == nullptr || tools == nullptr)
        return;
    if (IsAppThemed()) {
        port->DrawPicture(tools->GetFlyoutXPictures()->GetByIndex(state_), rect_);
        return;
    }
    // The classic pictures are rings: the face shows through their middle.
    const platform::ui::Rect oval{rect_.left + 1, rect_.top + 1, rect_.right - 1, rect_.bottom - 1};
    // Filled before the ring is drawn, or it would paint over it; a 20 by 20 rectangle gives an 18
    // by 18 oval.
    port->FillOvalWith(oval, *tools->GetFaceInk());
    port->DrawPicture(tools->GetFlyoutPictures()->GetByIndex(state_), rect_);
}

}  // namespace Tarvik
