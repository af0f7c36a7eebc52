/*
 * Fits a pane into one band of its parent's frame and paints it in two parts. The constructor
 * reads the pane fields, builds the base and then widens the chosen band of the parent if the
 * insert needs more room. At draw time GetInsertRegions splits the frame into the surroundings of
 * the shown children and the rest, and Draw fills the two from different levels of the view chain.
 * GetBackgroundInk follows the same idea and asks the grandparent, moving the pattern origin into
 * this pane's coordinates.
 */
#include "framework/containers/CFrameInsert.h"

#include <algorithm>
#include <cstdint>

#include "framework/panes/CFramePane.h"
#include "framework/panes/PaneFields.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CViewParams.h"

namespace Tarvik {

namespace {

// Callers add up in 64 bits and clamp here: a right edge at INT32_MAX plus an offset of 10 stays
// at INT32_MAX and does not wrap to a negative one.
int32_t ClampInsertCoordinate(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

CFrameInsert::CFrameInsert(CView* parent, const CViewParams& params)
    : CFrameInsert(parent, ReadPaneFields(parent, params, kView_Target), params)
{
}

CFrameInsert::CFrameInsert(CView* parent, const PaneFields& fields, const CViewParams& params)
    : CPane(parent, params, fields.frame, fields.boundsWidth, fields.boundsHeight, fields.id, fields.options,
            fields.binding)
{
    // Runs after the base constructor, because it asks for the parent and the interior.
    FitIntoFrame(params);
}

CFrameInsert::~CFrameInsert()
{
    Release();
}

void CFrameInsert::FitIntoFrame(const CViewParams& params)
{
    enum Side { kLeft, kTop, kRight, kBottom };
    // Vertical alignment wins over horizontal: vertical start with horizontal end gives the top
    // band. With neither at an edge the top band is used too.
    Side side = kTop;
    if (params.vertical == CViewParams::kAlign_Start)
        side = kTop;
    else if (params.vertical == CViewParams::kAlign_End)
        side = kBottom;
    else if (params.horizontal == CViewParams::kAlign_Start)
        side = kLeft;
    else if (params.horizontal == CViewParams::kAlign_End)
        side = kRight;
    auto* frame = dynamic_cast<CFramePane*>(GetParent());
    if (frame == nullptr)
        return;
    Rect interior;
    GetInterior(interior);
    const int64_t width = int64_t{interior.right} - interior.left;
    const int64_t height = int64_t{interior.bottom} - interior.top;
    Rect size;
    frame->GetFrameSize(size);
    // Points into the local copy, so that SetFrameSize changes one side and hands back the other
    // three as they were.
    int32_t* band = side == kLeft ? &size.left : side == kTop ? &size.top : side == kRight ? &size.right : &size.bottom;
    const int64_t wanted = side == kLeft || side == kRight ? width : height;
    // The band is widened but not narrowed: an insert 18 high turns a top band of 4 into 18 and
    // leaves one of 24 alone.
    if (*band >= wanted)
        return;
    *band = ClampInsertCoordinate(wanted);
    frame->SetFrameSize(size);
}

void CFrameInsert::GetInsertRegions(CRegion& background, CRegion& content) const
{
    content.MakeEmpty();
    for (CView* child : subviews_) {
        if (!child->IsShown())
            continue;
        CRegion outer;
        child->GetOuterRegion(outer);
        Rect bounds;
        outer.GetBounds(bounds);
        // An empty child is skipped before the growth; otherwise the gap alone would cut a 4 by 4
        // hole into the line.
        if (bounds.left >= bounds.right || bounds.top >= bounds.bottom)
            continue;
        Point offset;
        child->GetOffsetToParent(offset);
        // Child coordinates become this pane's by adding the offset: bounds from 0 to 50 at offset
        // 10 give 8 to 62.
        const CRegion grown(ClampInsertCoordinate(int64_t{bounds.left} + offset.x - kLineGap),
                            ClampInsertCoordinate(int64_t{bounds.top} + offset.y - kLineGap),
                            ClampInsertCoordinate(int64_t{bounds.right} + offset.x + kLineGap),
                            ClampInsertCoordinate(int64_t{bounds.bottom} + offset.y + kLineGap));
        CRegion::Union(content, grown, content);
    }
    const CRegion frame(frame_);
    // Clipped before the subtraction, so the two regions do not overlap and together cover the
    // frame.
    CRegion::Intersect(content, frame, content);
    CRegion::Subtract(frame, content, background);
}

void CFrameInsert::GetBackgroundInk(const CInk*& out, Point* patternOrigin) const
{
    CView* parent = GetParent();
    CView* grandparent = parent != nullptr ? parent->GetParent() : nullptr;
    if (grandparent == nullptr) {
        CPane::GetBackgroundInk(out, patternOrigin);
        return;
    }
    grandparent->GetBackgroundInk(out, patternOrigin);
    if (patternOrigin == nullptr)
        return;
    Point parentOffset, ownOffset;
    parent->GetOffsetToParent(parentOffset);
    GetOffsetToParent(ownOffset);
    // The origin comes in grandparent coordinates and goes down two levels: 0 with a parent offset
    // of 10 and an own offset of 5 becomes -15.
    patternOrigin->x -= parentOffset.x + ownOffset.x;
    patternOrigin->y -= parentOffset.y + ownOffset.y;
}

void CFrameInsert::Draw(const CRegion& region)
{
    CRegion background, content;
    GetInsertRegions(background, content);
    CRegion::Intersect(background, region, background);
    CRegion::Intersect(content, region, content);
    if (!background.IsEmpty())
        DrawParentBehind(background);
    auto* parent = dynamic_cast<CPane*>(GetParent());
    CSystemPort* port = GetPort();
    if (content.IsEmpty() || parent == nullptr || port == nullptr)
        return;
    // What lies behind the parent shows through here, so the frame line stops short of the
    // children.
    Point offset;
    GetOffsetToParent(offset);
    // The region and the port origin move by the same offset, since the parent paints in its own
    // coordinates. UnoffsetOrigin must follow with the same value, or later drawing would be
    // displaced.
    content.Offset(offset.x, offset.y);
    port->OffsetOrigin(offset);
    parent->DrawParentBehind(content);
    port->UnoffsetOrigin(offset);
}

}  // namespace Tarvik
