// The visible menu popup: a small round fly-out button.
#pragma once

#include <cstdint>

#include "framework/controls/CMenuPopup.h"

namespace Tarvik {

// Both sides of a fly-out button.
constexpr int32_t GetFlyoutSize()
{
    return 15;
}

class CFlyoutPopup : public CMenuPopup {
public:
    CFlyoutPopup(CView* parent, const CViewParams& params) : CMenuPopup(parent, params) {}
    ~CFlyoutPopup() override;

    void GetMinimumSize(Point& out) const override { out = {GetFlyoutSize(), GetFlyoutSize()}; }
    void Draw(const CRegion& region) override;
};

template <>
struct PaneBuilderParent<CFlyoutPopup> {
    using type = CMenuPopup;
};
// Unset sizes become the fly-out's; a right-to-left interface mirrors the horizontal alignment.
template <>
void CPaneBuilder<CFlyoutPopup>::Measure(CView* container, CViewParams& params);

}  // namespace Tarvik
