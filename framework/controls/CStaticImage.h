// A frame pane that shows one six-state picture set centred inside its frame.
// Main thread only.
#pragma once

#include "framework/panes/CFramePane.h"
#include "framework/graphics/CPicture.h"

namespace Tarvik {

class CStaticImage : public CFramePane {
public:
    CStaticImage(CView* parent, const CViewParams& params);
    ~CStaticImage() override;

    // Shares the set; repaints now or invalidates.
    virtual void SetIcon(const CPictureSet& image, bool drawNow);
    const CPictureSet& GetIcon() const { return image_; }

    void GetMinimumSize(Point& out) const override;
    void Draw(const CRegion& region) override;

private:
    CPictureSet image_;
};

template <>
struct PaneBuilderParent<CStaticImage> {
    using type = CFramePane;
};
template <>
void CPaneBuilder<CStaticImage>::Measure(CView* parent, CViewParams& params);

}  // namespace Tarvik
