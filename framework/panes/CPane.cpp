/*
 * Implements a view that lives inside a parent view and takes its context, inherited state, fonts
 * and background from it. SetParent makes and breaks that link, and many answers climb through
 * parent_ until a pane has none. Regions build on one another: the border shapes the outer, frame
 * and ring regions, the parent's drawing region limits them, and the results decide what is
 * marked, redrawn, clipped or hit. Drawing enters through the outer or the border area, where an
 * active tracker on the pane takes over from the defaults. Release undoes the links and deletes
 * the subviews and the border.
 */
#include "framework/panes/CPane.h"

#include <algorithm>

#include "framework/panes/CBorder.h"
#include "framework/panes/CGraphic.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/graphics/Placement.h"
#include "framework/views/CContext.h"
#include "framework/views/CCursor.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CTracker.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

// Null both for a view without a context and for one whose context is not a CWindow, so callers
// test the result before using it.
CWindow* PaneWindow(const CView& view)
{
    return dynamic_cast<CWindow*>(view.GetContext());
}

CContext* PaneContextOfParent(const CView* parent)
{
    return parent != nullptr ? parent->GetContext() : nullptr;
}

// The mouse records hold a single active tracker, and it counts here only when it follows this
// very view; one that follows a subview gives null.
CTracker* PaneTracker(const CView* view)
{
    CTracker* tracker = GetViewMouseRecords().activeTracker;
    return tracker != nullptr && tracker->GetTrackedView() == view ? tracker : nullptr;
}

bool IsPaneHotKeyListed(const CWindow& window, const CView* pane)
{
    const std::vector<CView*>& panes = window.GetHotKeyPanes();
    return std::find(panes.begin(), panes.end(), pane) != panes.end();
}

// The inherited state bits a pane copies from its parent.
constexpr uint32_t kPaneInheritedBits =
    CView::kParentShown | CView::kParentEnabled | CView::kActiveBit | CView::kMinimized | CView::kMaximized;

// The parts of a pane that can be marked or drawn: what the surroundings leave visible, the outer
// region within that, and the border ring within that.
enum class PaneArea { kVisible, kOuter, kBorder };

}  // namespace

CPane::CPane(CView* parent, const CViewParams& params)
    : CPane(parent, params, ReadViewFrame(params, parent), ReadViewBoundsWidth(params, 0),
            ReadViewBoundsHeight(params, 0), ReadViewID(params, 0), ReadViewOptions(params, OptionDefaults{}),
            ReadViewBinding(params, 0, 0, 0))
{
}

// The bounds take their size from the frame: left 10 and right 110 give a width of 100.
CPane::CPane(CView* parent, const CViewParams& params, const Rect& frame, uint32_t id, uint32_t options,
             uint32_t binding)
    : CPane(parent, params, frame, WrapSub(frame.right, frame.left), WrapSub(frame.bottom, frame.top), id, options,
            binding)
{
}

CPane::CPane(CView* parent, const CViewParams& params, const Rect& frame, int32_t boundsWidth, int32_t boundsHeight,
             uint32_t id, uint32_t options, uint32_t binding)
    : CView(parent, PaneContextOfParent(parent), frame, options, binding, boundsWidth, boundsHeight, id),
      parent_(parent)
{
    if (parent != nullptr)
        parent->AppendSubview(this);
    ApplyTips(params);
}

CPane::CPane(CView* parent, const Rect& frame, uint32_t id, uint32_t options, uint32_t binding)
    : CView(parent, PaneContextOfParent(parent), frame, options, binding, WrapSub(frame.right, frame.left),
            WrapSub(frame.bottom, frame.top), id),
      parent_(parent)
{
    if (parent != nullptr)
        parent->AppendSubview(this);
}

// The derived parts are gone when this runs, so a class whose overrides matter during release
// calls Release in its own destructor first, as CGridPane does.
CPane::~CPane()
{
    Release();
}

void CPane::ApplyTips(const CViewParams& params)
{
    ReadViewTips(params, *this);
}

// ---- the parent link ----

void CPane::SetParent(CView* parent)
{
    if (parent == nullptr) {
        // The order matters: the window is found through the context and the target link through
        // the supervisor, so both are told before either pointer is cleared. Otherwise the window
        // would go on listing this pane's hot key.
        if (hotKey_ != 0)
            if (CWindow* window = PaneWindow(*this))
                window->RemoveHotKeyPane(this);
        if (CMessenger* supervisor = GetSupervisor())
            supervisor->ForgetTargetChild(this);
        SetSupervisor(nullptr);
        parent_ = nullptr;
        SetContextAndPort(nullptr);
        // Only the copies of the parent's state go with the link; the pane's other state bits
        // survive until it is linked again.
        state_ &= ~kPaneInheritedBits;
        return;
    }
    // The old supervisor has to forget this pane now, since the next call replaces the only
    // pointer to it used here.
    if (CMessenger* supervisor = GetSupervisor())
        supervisor->ForgetTargetChild(this);
    SetSupervisor(parent);
    parent_ = parent;
    SetContextAndPort(parent->GetContext());
    // The bits are copied before the calls below, so that those run with the new parent's state in
    // place and not with the former one's.
    SetStateBit(kParentShown, parent->IsShown());
    SetStateBit(kParentEnabled, parent->IsEnabled());
    SetStateBit(kActiveBit, parent->IsActive());
    SetStateBit(kMinimized, parent->IsMinimized());
    SetStateBit(kMaximized, parent->IsMaximized());
    // A pane moved between two parents of one window must not be listed twice.
    if (hotKey_ != 0)
        if (CWindow* window = PaneWindow(*this); window != nullptr && !IsPaneHotKeyListed(*window, this))
            window->AddHotKeyPane(this);
    ParentInteriorChanged(Rect{0, 0, 0, 0});
    if (IsShown())
        Invalidate();
    UpdateTargetState();
}

// Ignored unless the view is the present parent, so a call from a former parent cannot cut a newer
// link.
void CPane::RemoveFromParent(CView* view)
{
    if (view != nullptr && view == parent_)
        SetParent(nullptr);
}

// The answer 0 stands both for the first place and for no parent; a caller that must tell them
// apart has to check the link itself.
int32_t CPane::GetIndexInParent() const
{
    return parent_ != nullptr ? static_cast<int32_t>(parent_->IndexOfSubview(this)) : 0;
}

// Adds up the offsets along the parent chain: a pane 5 from a parent that lies 20 from the context
// answers 25.
void CPane::GetOffsetToContext(Point& out) const
{
    if (parent_ == nullptr) {
        out = {0, 0};
        return;
    }
    parent_->GetOffsetToContext(out);
    Point own;
    GetOffsetToParent(own);
    out = {WrapAdd(out.x, own.x), WrapAdd(out.y, own.y)};
}

void CPane::GetParentInterior(Rect& out) const
{
    if (parent_ != nullptr)
        parent_->GetInterior(out);
    else
        out = {0, 0, 0, 0};
}

void CPane::GetBackgroundInk(const CInk*& out, Point* patternOrigin) const
{
    if (parent_ == nullptr) {
        CView::GetBackgroundInk(out, patternOrigin);
        return;
    }
    parent_->GetBackgroundInk(out, patternOrigin);
    // The origin comes back in the parent's coordinates. Subtracting the pane's offset keeps the
    // pattern in step across both: an origin of 0 with an offset of 12 becomes -12.
    if (patternOrigin != nullptr) {
        Point offset;
        GetOffsetToParent(offset);
        *patternOrigin = {WrapSub(patternOrigin->x, offset.x), WrapSub(patternOrigin->y, offset.y)};
    }
}

// Only linked panes are asked; an unlinked one has no font to give.
const CFont* CPane::GetTextFont() const
{
    return parent_ != nullptr ? parent_->GetTextFont() : nullptr;
}

const CFont* CPane::GetBoldFont() const
{
    return parent_ != nullptr ? parent_->GetBoldFont() : nullptr;
}

const CFont* CPane::GetControlFont() const
{
    return parent_ != nullptr ? parent_->GetControlFont() : nullptr;
}

const CFont* CPane::GetLabelFont() const
{
    return parent_ != nullptr ? parent_->GetLabelFont() : nullptr;
}

CView* CPane::GetDropTarget(CDragEvent& event)
{
    return parent_ != nullptr ? parent_->GetDropTarget(event) : nullptr;
}

// ---- regions ----

void CPane::GetOuterRegion(CRegion& out) const
{
    // A border answers for all three regions together. Without one, the outer and the frame region
    // are both frame_ and the ring is empty, so code that subtracts the frame from the outer
    // region finds nothing left to draw.
    if (border_ != nullptr)
        border_->GetOuterRegion(out, frame_);
    else
        GetOuterRegionDefault(out);
}

void CPane::GetFrameRegion(CRegion& out) const
{
    if (border_ != nullptr)
        border_->GetInnerRegion(out, frame_);
    else
        GetFrameRegionDefault(out);
}

void CPane::GetBorderRegion(CRegion& out) const
{
    if (border_ != nullptr)
        border_->GetBorderRegion(out, frame_);
    else
        GetBorderRegionDefault(out);
}

void CPane::GetOuterRegionDefault(CRegion& out) const
{
    out.SetToRect(frame_);
}

void CPane::GetFrameRegionDefault(CRegion& out) const
{
    out.SetToRect(frame_);
}

void CPane::GetBorderRegionDefault(CRegion& out) const
{
    out.MakeEmpty();
}

void CPane::GetVisibleRegion(CRegion& out) const
{
    // The region stays untouched here, so callers put a starting region into it first;
    // PaneVisibleAnd and PaneAreaRegion use the outer region for that.
    if (parent_ == nullptr)
        return;
    // For a parent that is itself a pane, GetDrawRegion asks for its visible region in turn, so
    // the limits of the whole chain are gathered here. The result is in the parent's coordinates
    // until the offset below moves it into this pane's.
    parent_->GetDrawRegion(out);
    parent_->ExcludeSubviews(out, this);
    Point offset;
    GetOffsetToParent(offset);
    out.Offset(WrapSub(0, offset.x), WrapSub(0, offset.y));
}

namespace {

// An unlinked pane keeps the starting region as its visible one: its own outer region.
void PaneVisibleAnd(const CPane& pane, const CRegion& other, CRegion& out)
{
    pane.GetOuterRegion(out);
    pane.GetVisibleRegion(out);
    CRegion::Intersect(out, other, out);
}

}  // namespace

void CPane::GetVisibleOuterRegion(CRegion& out) const
{
    CRegion outer;
    GetOuterRegion(outer);
    PaneVisibleAnd(*this, outer, out);
}

void CPane::GetVisibleBorderRegion(CRegion& out) const
{
    CRegion border;
    GetBorderRegion(border);
    PaneVisibleAnd(*this, border, out);
}

void CPane::GetDrawRegion(CRegion& out) const
{
    CRegion frame;
    GetFrameRegion(frame);
    PaneVisibleAnd(*this, frame, out);
}

CView* CPane::HitTest(const Point& point)
{
    CRegion frame;
    GetFrameRegion(frame);
    // A point outside the frame, such as one on the border ring, belongs to the pane itself and is
    // not offered to the subviews.
    if (!frame.Contains(point))
        return this;
    return CView::HitTest(point);
}

// ---- hot keys ----

void CPane::SetHotKey(uint32_t key)
{
    if (key == hotKey_)
        return;
    // The window lists panes and not keys, so only a change from or to 0 touches the list: 0 to 65
    // adds the pane, 65 to 66 leaves the list alone, 66 to 0 removes it. hotKey_ must still hold
    // the old key while this is decided.
    if (CWindow* window = PaneWindow(*this)) {
        if (hotKey_ == 0)
            window->AddHotKeyPane(this);
        else if (key == 0)
            window->RemoveHotKeyPane(this);
    }
    hotKey_ = key;
}

bool CPane::HandleHotKey()
{
    if (!IsShown() || !IsActive() || !IsEnabled())
        return false;
    // From here on the key counts as handled even if the target does not move; only a failed
    // MakeTarget can still answer false.
    if (!IsEnabledAndActive() || IsTarget())
        return true;
    return MakeTarget(IsSuppressSurrenders());
}

// ---- the border and the focus ring ----

void CPane::SetBorder(CBorder* border, bool redraw)
{
    // The pane owns its border and deletes the old one below, so setting the same border again
    // must stop here or border_ would point to a deleted object.
    if (border == border_)
        return;
    CBorder* old = border_;
    if (!IsShown()) {
        border_ = border;
        if (border != nullptr)
            border->SetPane(this);
        delete old;
        return;
    }
    // The old regions are measured while the old border is still installed, because the region
    // getters ask border_.
    CRegion oldRing;
    CRegion oldFrame;
    GetBorderRegion(oldRing);
    GetFrameRegion(oldFrame);
    border_ = border;
    if (border != nullptr)
        border->SetPane(this);
    delete old;
    CRegion newRing;
    CRegion newFrame;
    GetBorderRegion(newRing);
    GetFrameRegion(newFrame);
    CRegion area;
    // Both rings need repainting, and so does the strip that changes sides between frame and
    // content. If the frame's left edge moves from 0 to 3, the Xor yields the strip from 0 to 3;
    // what lies inside both frames is not added.
    CRegion::Union(oldRing, newRing, area);
    CRegion changed;
    CRegion::Xor(oldFrame, newFrame, changed);
    CRegion::Union(area, changed, area);
    CRegion visible;
    PaneVisibleAnd(*this, area, visible);
    InvalidateRegion(visible);
    if (redraw)
        RedrawVisible();
}

void CPane::InstallTargetRing()
{
    // The ring is an ordinary border, so it replaces and deletes any border set before.
    SetBorder(new CFrameBorder(kFrameTargetRing), true);
}

void CPane::RemoveTargetRing()
{
    // Clears whatever border is installed, without checking that it is the ring.
    SetBorder(nullptr, true);
}

void CPane::OnActivated()
{
    CView::OnActivated();
    // The ring needs both an active pane and a place on the target chain. These can come about in
    // either order, so OnEnterTargetChain makes the matching test and whichever comes second
    // installs the ring.
    if (IsOnTargetChain() && HasTargetRing())
        InstallTargetRing();
}

void CPane::OnDeactivated()
{
    // Either condition ending is enough to take the ring away, and it goes before the base class
    // handles the change.
    if (HasTargetRing())
        RemoveTargetRing();
    CView::OnDeactivated();
}

void CPane::OnEnterTargetChain()
{
    CView::OnEnterTargetChain();
    if (IsActive() && HasTargetRing())
        InstallTargetRing();
}

void CPane::OnExitTargetChain()
{
    if (HasTargetRing())
        RemoveTargetRing();
    CView::OnExitTargetChain();
}

// ---- invalidation and drawing now ----

namespace {

void PaneAreaRegion(const CPane& pane, PaneArea area, CRegion& out)
{
    switch (area) {
        case PaneArea::kVisible:
            // GetVisibleRegion leaves its argument alone for an unlinked pane, so the outer region
            // has to be in place first.
            pane.GetOuterRegion(out);
            pane.GetVisibleRegion(out);
            break;
        case PaneArea::kOuter: pane.GetVisibleOuterRegion(out); break;
        case PaneArea::kBorder: pane.GetVisibleBorderRegion(out); break;
    }
}

// The pane's area (within the given region, when one is given) handed to the context in its
// coordinates, to mark or to repaint.
void HandAreaToContext(CPane& pane, PaneArea area, const CRegion* within, bool redraw)
{
    CContext* context = pane.GetContext();
    if (!pane.IsShown() || context == nullptr)
        return;
    CRegion r;
    PaneAreaRegion(pane, area, r);
    // The given region is in the pane's coordinates, like r, so the two are intersected before the
    // offset to the context is applied.
    if (within != nullptr) {
        CRegion::Intersect(r, *within, r);
        if (r.IsEmpty())
            return;
    }
    Point offset;
    pane.GetOffsetToContext(offset);
    r.Offset(offset.x, offset.y);
    if (redraw)
        context->RedrawContextRegion(r);
    else
        context->InvalidateContextRegion(r);
}

}  // namespace

void CPane::InvalidateVisible(const CRegion& region)
{
    HandAreaToContext(*this, PaneArea::kVisible, &region, false);
}

void CPane::InvalidateVisible()
{
    HandAreaToContext(*this, PaneArea::kVisible, nullptr, false);
}

void CPane::InvalidateOuter(const CRegion& region)
{
    HandAreaToContext(*this, PaneArea::kOuter, &region, false);
}

void CPane::InvalidateOuter()
{
    HandAreaToContext(*this, PaneArea::kOuter, nullptr, false);
}

void CPane::InvalidateBorder(const CRegion& region)
{
    HandAreaToContext(*this, PaneArea::kBorder, &region, false);
}

void CPane::InvalidateBorder()
{
    HandAreaToContext(*this, PaneArea::kBorder, nullptr, false);
}

void CPane::RedrawVisible()
{
    HandAreaToContext(*this, PaneArea::kVisible, nullptr, true);
}

void CPane::RedrawOuter()
{
    HandAreaToContext(*this, PaneArea::kOuter, nullptr, true);
}

void CPane::RedrawBorder()
{
    HandAreaToContext(*this, PaneArea::kBorder, nullptr, true);
}

namespace {

// Draws the pane's outer or border area within the region at once, on the context's port
// focused on the pane and clipped to the region.
void DrawPaneAreaNow(CPane& pane, PaneArea area, const CRegion* within)
{
    CContext* context = pane.GetContext();
    if (context == nullptr)
        return;
    CRegion r;
    PaneAreaRegion(pane, area, r);
    if (within != nullptr)
        CRegion::Intersect(r, *within, r);
    // Leaving before the port is touched means there is nothing to restore for an empty area.
    if (r.IsEmpty())
        return;
    Point origin;
    CRegion clip;
    // Drawing moves the origin and narrows the clip again for its parts, so both are saved before
    // FocusPort and put back once the area is drawn.
    context->SaveOriginAndClip(origin, clip);
    pane.FocusPort();
    context->SetClip(r);
    if (area == PaneArea::kBorder)
        pane.DrawBorderArea(r);
    else
        pane.DrawOuterArea(r);
    context->RestoreOriginAndClip(origin, clip);
    context->PrepareDC();
    context->Flush();
}

}  // namespace

void CPane::DrawOuterNow(const CRegion& region, bool now)
{
    if (!IsShown())
        return;
    // Without now the area is only marked and the context paints it later; with it the drawing is
    // finished when the call returns.
    if (!now)
        InvalidateOuter(region);
    else
        DrawPaneAreaNow(*this, PaneArea::kOuter, &region);
}

void CPane::DrawOuterNow(bool now)
{
    if (!IsShown())
        return;
    if (!now)
        InvalidateOuter();
    else
        DrawPaneAreaNow(*this, PaneArea::kOuter, nullptr);
}

void CPane::DrawBorderNow(const CRegion& region, bool now)
{
    if (!IsShown())
        return;
    if (!now)
        InvalidateBorder(region);
    else
        DrawPaneAreaNow(*this, PaneArea::kBorder, &region);
}

void CPane::DrawBorderNow(bool now)
{
    if (!IsShown())
        return;
    if (!now)
        InvalidateBorder();
    else
        DrawPaneAreaNow(*this, PaneArea::kBorder, nullptr);
}

void CPane::MovePortOriginToParent()
{
    if (context_ == nullptr)
        return;
    // Expects the port to be focused on this pane. An origin of (-30, -20) with an offset of (10,
    // 5) becomes (-20, -15), so the parent's coordinates then apply to the same pixels.
    Point origin;
    context_->GetOrigin(origin);
    Point offset;
    GetOffsetToParent(offset);
    context_->SetOrigin({WrapAdd(origin.x, offset.x), WrapAdd(origin.y, offset.y)});
}

void CPane::ClipPortToVisibleOuter()
{
    if (context_ == nullptr)
        return;
    // Replaces the port's clip instead of narrowing it, so a caller that needs the earlier clip
    // has to save it.
    CRegion r;
    GetVisibleOuterRegion(r);
    context_->SetClip(r);
}

void CPane::ClipPortToVisibleBorder()
{
    if (context_ == nullptr)
        return;
    CRegion r;
    GetVisibleBorderRegion(r);
    context_->SetClip(r);
}

// ---- drawing ----

void CPane::DrawOuterArea(const CRegion& region)
{
    if (CTracker* tracker = PaneTracker(this))
        tracker->DrawPaneOuter(region);
    else
        DrawOuterDefault(region);
}

void CPane::DrawBorderArea(const CRegion& region)
{
    if (CTracker* tracker = PaneTracker(this))
        tracker->DrawPaneBorder(region);
    else
        DrawBorderDefault(region);
}

void CPane::DrawOuterDefault(const CRegion& region)
{
    // The region is split at the frame and each part is drawn under its own clip, so content
    // cannot paint over the ring nor the ring over content. The clip is left at the last part
    // drawn; DrawPaneAreaNow restores it afterwards.
    CRegion frame;
    GetFrameRegion(frame);
    CRegion inside;
    CRegion::Intersect(region, frame, inside);
    if (!inside.IsEmpty()) {
        if (port_ != nullptr)
            port_->SetClip(inside);
        // The subviews first, then the pane's own drawing in what they leave.
        DrawArea(inside);
    }
    CRegion rest;
    CRegion::Subtract(region, frame, rest);
    if (!rest.IsEmpty()) {
        if (port_ != nullptr)
            port_->SetClip(rest);
        // Goes through DrawBorderArea and not straight to the default, so a tracker following this
        // pane is asked for the ring as well.
        DrawBorderArea(rest);
    }
}

void CPane::DrawBorderDefault(const CRegion& region)
{
    if (border_ != nullptr)
        border_->Draw(region, frame_);
    else
        DrawWithoutBorder(region);
}

namespace {

// The view draws its own content (not its subviews, among which the asking pane lies)
// within the region given in the pane's coordinates, moved into the view's by offset.
void PaneDrawBehind(CView& behind, CSystemPort* port, const CRegion& region, const Point& offset)
{
    if (port == nullptr)
        return;
    CRegion moved(region);
    moved.Offset(offset.x, offset.y);
    // The clip is saved before the origin moves and set back after the origin has returned, so it
    // is read and written in the same coordinates.
    CRegion saved;
    port->GetClip(saved);
    port->OffsetOrigin(offset);
    port->SetClip(moved);
    behind.DrawContent(moved);
    port->UnoffsetOrigin(offset);
    port->SetClip(saved);
}

}  // namespace

void CPane::DrawParentBehind(const CRegion& region)
{
    if (parent_ == nullptr)
        return;
    Point offset;
    GetOffsetToParent(offset);
    PaneDrawBehind(*parent_, port_, region, offset);
}

void CPane::DrawContextBehind(const CRegion& region)
{
    if (context_ == nullptr)
        return;
    // Both offsets are measured to the same root, so their difference is the pane's place within
    // the context: 40 for the pane and 5 for the context give 35.
    Point own;
    GetOffsetToContext(own);
    Point root;
    context_->GetOffsetToContext(root);
    PaneDrawBehind(*context_, port_, region, {WrapSub(own.x, root.x), WrapSub(own.y, root.y)});
}

// ---- the mouse on the border ----

void CPane::MouseMovedWithBorder(const CMouseLocation& location)
{
    CRegion frame;
    GetFrameRegion(frame);
    if (frame.Contains({location.x, location.y})) {
        DispatchMouseMoved(location);
        return;
    }
    // On the ring the pane itself counts as the view under the mouse and no subview is asked, so
    // the cursor is set here.
    SetMouseOverView(this, location);
    SetDefaultCursor(location);
}

void CPane::SetDefaultCursor(const CMouseLocation& /*location*/)
{
    GetArrowCursor().SetCurrent();
}

namespace {

using PaneDispatch = void (CPane::*)(const CMouseEvent&);

// Inside the frame the event goes to the normal dispatch; on the border the pane takes the
// target first and drops the event when it cannot.
void PaneDispatchWithBorder(CPane& pane, const CMouseEvent& event, PaneDispatch inside, PaneDispatch onBorder)
{
    CContext* context = pane.GetContext();
    CRegion clip;
    if (context != nullptr)
        context->GetClip(clip);
    CRegion frame;
    pane.GetFrameRegion(frame);
    if (frame.Contains({event.x, event.y})) {
        if (context != nullptr) {
            // Each branch narrows the clip to the side of the frame the event fell on, so anything
            // the handler draws stays on that side.
            CRegion::Intersect(frame, clip, clip);
            context->SetClip(clip);
        }
        (pane.*inside)(event);
        return;
    }
    if (context != nullptr) {
        CRegion::Subtract(clip, frame, clip);
        context->SetClip(clip);
    }
    // This applies to a mouse up on the ring as well as to a mouse down, since both come through
    // here.
    if (pane.IsEnabledAndActive() && !pane.IsTarget()) {
        Point origin;
        CRegion saved;
        // Taking the target can run other views' code and install the ring, which may refocus the
        // port, so origin and clip are kept around the call for the handler.
        if (context != nullptr)
            context->SaveOriginAndClip(origin, saved);
        const bool became = pane.BecomeTarget(false);
        if (context != nullptr)
            context->RestoreOriginAndClip(origin, saved);
        if (!became)
            return;
    }
    CView::ResetClickTracking();
    (pane.*onBorder)(event);
}

}  // namespace

void CPane::DispatchMouseDownWithBorder(const CMouseEvent& event)
{
    PaneDispatchWithBorder(*this, event, &CPane::DispatchMouseDown, &CPane::BorderMouseDown);
}

void CPane::DispatchMouseUpWithBorder(const CMouseEvent& event)
{
    PaneDispatchWithBorder(*this, event, &CPane::DispatchMouseUp, &CPane::BorderMouseUp);
}

// ---- tab navigation ----

CView* CPane::FindTabTarget(CView* from, bool forward)
{
    const size_t count = subviews_.size();
    const size_t at = from != nullptr ? IndexOfSubview(from) : count;
    if (forward) {
        // Without a starting view the search begins at the first subview. A view that is not in
        // the list starts at count, which skips the loop and passes the search up. With 4 subviews
        // and from at index 1, forward tries 2 and 3.
        const size_t first = from == nullptr ? 0 : (at < count ? at + 1 : count);
        for (size_t i = first; i < count; ++i)
            if (CView* found = subviews_[i]->FindFirstTabStop())
                return found;
        return parent_ != nullptr ? parent_->FindTabTarget(this, true) : nullptr;
    }
    if (from != nullptr && at < count) {
        // Going backward from index 1 tries subview 0 only. The test runs before the decrement
        // takes effect, so the unsigned index never wraps inside the loop.
        for (size_t i = at; i-- > 0;)
            if (CView* found = subviews_[i]->FindLastTabStop())
                return found;
    }
    // Backward, a pane comes before its own subviews, so it is offered after them. With from null
    // the search set out from this pane, and offering it again would keep the target in place.
    if (from != nullptr && CanTakeTabFocus())
        return this;
    return parent_ != nullptr ? parent_->FindTabTarget(this, false) : nullptr;
}

// ---- release ----

void CPane::Release()
{
    // Every destructor of the class chain calls this; only the first call lets go.
    if (released_)
        return;
    released_ = true;
    // Sent first, while the supervisor link, the subviews and the border are all still there for
    // whoever receives the message.
    if (GetSupervisor() != nullptr) {
        CCommandMessage disposing(this, ids::messageDisposePane);
        PassCommandUp(disposing);
    }
    // Taken out of the list before it goes, so that a plain view (which does not unlink
    // itself) is not met again.
    while (!subviews_.empty()) {
        // A deleted pane finds itself missing from this list during its own release and so only
        // drops its link, without calling RemoveSubview on a parent that is going away.
        CView* last = subviews_.back();
        subviews_.pop_back();
        delete last;
    }
    if (CBorder* border = border_) {
        // The member is cleared before the delete, so region calls made from then on fall back to
        // the defaults and do not reach a dying border.
        border_ = nullptr;
        delete border;
    }
    // Done while the context is still set, as the window is found through it. The key is then 0,
    // so SetParent does not remove the pane from the window a second time.
    SetHotKey(0);
    CView* parent = parent_;
    if (parent == nullptr)
        return;
    // A parent that deletes its subviews (its own release or destructor) has dropped this
    // pane from its list already and may be half destroyed: only the link goes then.
    if (parent->IndexOfSubview(this) < parent->CountSubviews())
        parent->RemoveSubview(this);
    else
        SetParent(nullptr);
    parent_ = nullptr;
}

// ---- the builder ----

CView* CPaneBuilder<CPane>::Create(CView* parent, CViewParams& params)
{
    // With a parent given, the constructor has already appended the pane to it by the time this
    // returns.
    return new CPane(parent, params);
}

}  // namespace Tarvik
