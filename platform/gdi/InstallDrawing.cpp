// The drawing layer's one installation into the window system.
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Objects.h"
#include "platform/ui/DrawingInterface.h"

namespace platform::gdi {

void InstallDrawing()
{
    // Painting first: the looks paint through BeginPaint and InvalidateRect, which it serves.
    detail::InstallPaintHooks();
    detail::InstallEditLook();
    detail::InstallComboLook();
    ui::drawing::MarkDrawingLayerInstalled();
}

}  // namespace platform::gdi
