// The view fields a pane constructor reads from its layout parameters, for the pane classes
// that force option bits of their own before the pane is made.
#pragma once

#include <cstdint>

#include "platform/ui/Geometry.h"

namespace Tarvik {

class CView;
class CViewParams;

struct PaneFields {
    platform::ui::Rect frame{};
    int32_t boundsWidth = 0;
    int32_t boundsHeight = 0;
    uint32_t id = 0;
    uint32_t options = 0;
    uint32_t binding = 0;
};

// "view_id", the bounds (the frame's size when unset), "view_binding", "view_options" with
// forceOn applied, and the frame in the parent.
PaneFields ReadPaneFields(const CView* parent, const CViewParams& params, uint32_t forceOn);

}  // namespace Tarvik
