// The round fly-out button: the drawing tools' fly-out picture of one draw state, themed or
// classic.
#pragma once

#include <cstdint>

#include "framework/panes/CGraphic.h"

namespace Tarvik {

class CFlyoutGraphic : public CGraphic {
public:
    // state: the six-state draw index (ComputeDrawState).
    CFlyoutGraphic(const platform::ui::Rect& rect, int32_t state) : rect_(rect), state_(state) {}
    void Draw(CSystemPort* port) override;

    platform::ui::Rect rect_;
    int32_t state_;
};

}  // namespace Tarvik
