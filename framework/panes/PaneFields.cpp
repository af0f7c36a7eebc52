/*
 * Gathers a pane's view fields from its layout parameters into one struct, so that a constructor
 * can adjust them before handing them to its base.
 */
#include "framework/panes/PaneFields.h"

#include <cstdint>

#include "framework/views/CView.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

PaneFields ReadPaneFields(const CView* parent, const CViewParams& params, uint32_t forceOn)
{
    PaneFields fields;
    fields.id = ReadViewID(params, 0);
    fields.frame = ReadViewFrame(params, parent);
    // A pane whose layout gives no bounds scrolls nothing: its interior is its frame.
    const int64_t width = int64_t{fields.frame.right} - fields.frame.left;
    // Subtracted in 64 bits so that extreme edges cannot overflow: -2000000000 to 2000000000 gives
    // 4000000000, which fails the range check and becomes 0.
    const int64_t height = int64_t{fields.frame.bottom} - fields.frame.top;
    fields.boundsHeight = ReadViewBoundsHeight(params, 0);
    fields.boundsWidth = ReadViewBoundsWidth(params, 0);
    // Width and height fall back separately; a frame from 10 to 110 gives 100.
    if (fields.boundsWidth == 0)
        fields.boundsWidth = width > 0 && width <= INT32_MAX ? static_cast<int32_t>(width) : 0;
    if (fields.boundsHeight == 0)
        fields.boundsHeight = height > 0 && height <= INT32_MAX ? static_cast<int32_t>(height) : 0;
    fields.binding = ReadViewBinding(params, 0, 0, 0);
    OptionDefaults defaults;
    defaults.forceOn = forceOn;
    fields.options = ReadViewOptions(params, defaults);
    return fields;
}

}  // namespace Tarvik
