// A small pane set into one band of its parent frame pane, typically a title in the frame
// line: it widens that band to its own size once, when it is made, and the frame line is
// left out 2 pixels around its children.
#pragma once

#include "framework/panes/CPane.h"

namespace Tarvik {

struct PaneFields;

class CFrameInsert : public CPane {
public:
    CFrameInsert(CView* parent, const CViewParams& params);
    ~CFrameInsert() override;

    void GetBackgroundInk(const CInk*& out, Point* patternOrigin) const override;
    void Draw(const CRegion& region) override;

    // content: the shown children's outer bounds, each grown by the gap, within the frame;
    // background: the rest of the frame.
    virtual void GetInsertRegions(CRegion& background, CRegion& content) const;

    // How far the frame line keeps from the children.
    static constexpr int32_t kLineGap = 2;

private:
    CFrameInsert(CView* parent, const PaneFields& fields, const CViewParams& params);
    void FitIntoFrame(const CViewParams& params);
};

}  // namespace Tarvik
