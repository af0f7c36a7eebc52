// The drawing layer's one installation into the window system.
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Objects.h"
#include "platform/ui/DrawingInterface.h"

namespace platform::gdi {

void InstallDrawing()
{
    detail::InstallPaintHooks();
    ui::drawing::MarkDrawingLayerInstalled();
}

}  // namespace platform::gdi
