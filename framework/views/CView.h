// Views: rectangles of a framework window arranged as a tree. A view is also a
// messenger, so commands, keys and the target chain follow the same tree. Main thread
// only; the process-wide mouse records below are unguarded.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/process/CMessenger.h"
#include "framework/process/CMouseLocation.h"
#include "framework/graphics/CRegion.h"
#include "framework/views/ClickSequence.h"
#include "framework/views/FramePlacement.h"
#include "framework/views/ScrollExtent.h"
#include "framework/views/TipList.h"
#include "platform/ui/Geometry.h"

namespace Tarvik {

using platform::ui::Point;
using platform::ui::Rect;

// Pointers and references to these classes are all this header needs, so declarations are enough
// here. A source file that calls into one of them, or deletes one, has to include its full
// definition.
class CContext;
class CInk;
class CFont;
class CSystemPort;
class CTip;
class CTracker;
class CView;
class CWindow;
class CMouseEvent;
class CKeyboardMessage;
class CDrop;
// Views take the framework's drop event.
using CDragEvent = CDrop;

// Creation options, with bit values of their own. They are not the state_ bits: kView_Target is 4,
// while the state bit kTargetOption is 0x80 and 4 in state_ means kEnabledSelf. Two of them are
// also negative, since kView_Invisible and kView_Disabled stand against the positive kVisible and
// kEnabledSelf. An option word must therefore be translated bit by bit and never copied into
// state_.
enum view_options : uint32_t {
    kView_NoOptions = 0,
    kView_Invisible = 1,
    kView_Disabled = 2,
    kView_Target = 4,
    kView_Bullseye = 8,
    kView_TabStop = 16,
    kView_TargetRing = 32,
    kView_ContextClick = 64,
    kView_InvalidOnActivate = 128,
    kView_DrawBuffer = 256,
    kView_DrawParts = 512,
    kView_ChunkyScroll = 1024,
    kView_EntireScroll = 2048,
    kView_BigCoordinates = 4096,
    kView_IgnoreMouseEvents = 8192,
    kView_MultiOnMouseUp = 16384,
    kView_NoFocusOnClick = 32768,
    kView_NoTabNavigate = 0x10000,
    kView_SupressSurrenders = 0x20000,
};

// Single bits mixed with named combinations. Sizeable is 1 + 2 = 3, Scrollable is 256 + 512 = 768,
// and NoPin is 5120 + 10240 = 15360, which is all four pin bits. A nonzero test against a
// combination succeeds when just one of its bits is set, so a test for the whole combination has
// to compare the masked value with the combination.
enum view_binding : uint32_t {
    kBind_Fixed = 0,
    kBind_XSizeable = 1,
    kBind_YSizeable = 2,
    kBind_Sizeable = 3,
    kBind_XCenter = 4,
    kBind_YCenter = 8,
    kBind_Left = 16,
    kBind_Top = 32,
    kBind_Right = 64,
    kBind_Bottom = 128,
    kBind_XScrollable = 256,
    kBind_YScrollable = 512,
    kBind_Scrollable = 768,
    kBind_PinLeft = 1024,
    kBind_PinTop = 2048,
    kBind_PinTopLeft = 3072,
    kBind_PinRight = 4096,
    kBind_PinBottom = 8192,
    // Both horizontal pin bits together, 1024 + 4096, so a binding with kBind_PinLeft alone
    // already shares a bit with it. kBind_YNoPin is built the same way from 2048 + 8192.
    kBind_XNoPin = 5120,
    kBind_YNoPin = 10240,
    kBind_NoPin = 15360,
    kBind_LimitLeft = 16384,
    kBind_LimitTop = 32768,
    kBind_LimitRight = 0x10000,
    kBind_LimitBottom = 0x20000,
    kBind_PortCoordinates = 0x40000,
};

// The records that outlive single mouse events; a view clears them when it goes away.
struct ViewMouseRecords {
    // These three are plain pointers that own nothing. One left pointing at a deleted view or
    // tracker would be followed by the next mouse event that reads it.
    CView* viewUnderMouse = nullptr;
    CView* dropView = nullptr;
    CTracker* activeTracker = nullptr;
    // Whose clicks are being counted, with which button, how many, and the last one's time and place.
    ClickSequence clicks;
};
// Returns a reference, so a write through the result changes the one set of records that all views
// share.
ViewMouseRecords& GetViewMouseRecords();

// The messenger is a virtual base, with two effects on subclasses. The most derived class's
// constructor initialises CMessenger, and the initialiser in CView's own constructor is skipped
// for it. Getting from a CMessenger pointer back to a CView takes dynamic_cast, because
// static_cast cannot go down from a virtual base. The class is also abstract: a concrete view has
// to supply GetOffsetToContext and GetParentInterior.
class CView : public virtual CMessenger {
public:
    // The bits of state_. Being shown and being enabled each take two bits, one for the view's own
    // setting and one for its parent's, so the answer is read without climbing the tree, and a
    // view keeps its own setting while an ancestor is hidden or disabled. The parent bits are
    // copies and have to be updated whenever the parent's state changes.
    enum : uint32_t {
        kVisible = 0x1,
        kParentShown = 0x2,
        kEnabledSelf = 0x4,
        kParentEnabled = 0x8,
        kActiveBit = 0x10,
        // Minimized and maximized have bits, but restored has none: it is the state with both of
        // these clear. Restoring a window view therefore means clearing both.
        kMinimized = 0x20,
        kMaximized = 0x40,
        kTargetOption = 0x80,
        kBullseyeOption = 0x100,
        kTabStopOption = 0x200,
        kTargetRing = 0x400,
        kInvalidOnActivate = 0x800,
        kDrawBuffered = 0x1000,
        kDrawParts = 0x2000,
        kChunkyScroll = 0x4000,
        kEntireScroll = 0x8000,
        kBigCoordinates = 0x10000,
        kContextClick = 0x20000,
        kIgnoreMouse = 0x40000,
        kMultiOnMouseUp = 0x80000,
        kNoFocusOnClick = 0x100000,
        kNoTabNavigate = 0x200000,
        kSuppressSurrenders = 0x400000,
        kDisposed = 0x800000,
    };

    // Options takes kView_ bits and binding takes kBind_ bits. Both are plain uint32_t, so
    // swapping the two arguments compiles without a warning.
    CView(CMessenger* supervisor, CContext* context, const Rect& frame, uint32_t options, uint32_t binding,
          int32_t boundsWidth, int32_t boundsHeight, uint32_t id);
    // A copy would list the same subview pointers as the original, leaving two views that each
    // claim the same children.
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;
    ~CView() override;

    // The view's virtual operations (overridden by name, so their order here means nothing).
    virtual void OnDispose() {}
    virtual void Dispose();
    virtual bool IsDisposed() const { return (state_ & kDisposed) != 0; }
    // A plain view reports no parent, so a climb through GetParent ends at a class that does not
    // override it.
    virtual CView* GetParent() const { return nullptr; }
    virtual uint32_t CountSubviews() const { return static_cast<uint32_t>(subviews_.size()); }
    // The index is not checked and must be below CountSubviews(); with an empty list no index is
    // valid.
    virtual CView* GetSubview(uint32_t index) const { return subviews_[index]; }
    virtual uint32_t IndexOfSubview(const CView* view) const;
    virtual CView* FindAncestor(uint32_t id, bool deep) const;
    virtual CView* FindSubview(uint32_t id, bool deep) const;
    virtual CTip* FindTip(int32_t kind, int32_t fallbackKind) const;
    virtual void SetTip(const CString& text, int32_t kind);
    virtual void SetTipForRect(const CString& text, const Rect& rect, int32_t kind);
    virtual void AddTip(CTip* tip);
    virtual void DeleteTips();
    virtual void GetScrollOrigin(Point& out) const;
    virtual void GetOffsetToParent(Point& out) const;
    // Pure because how a view reaches its context depends on its place in the tree, which the base
    // does not know.
    virtual void GetOffsetToContext(Point& out) const = 0;
    virtual void GetOffsetToScreen(Point& out) const;
    virtual void GetFrameRegion(CRegion& out) const;
    virtual void GetVisibleFrameRegion(CRegion& out) const;
    virtual void ExcludeSubviews(CRegion& region, const CView* stop) const;
    virtual void GetDrawRegion(CRegion& out) const;
    virtual void GetOwnDrawRegion(CRegion& out) const;
    virtual bool IsDrawBuffered() const { return (state_ & kDrawBuffered) != 0; }
    // The flag has the opposite sense to this answer: SetIgnoreMouseEvents(true) makes it false.
    virtual bool AcceptsMouseEvents() const { return (state_ & kIgnoreMouse) == 0; }
    virtual bool IsNoFocusOnClick() const { return (state_ & kNoFocusOnClick) != 0; }
    virtual bool IsNoTabNavigate() const { return (state_ & kNoTabNavigate) != 0; }
    virtual bool IsSuppressSurrenders() const { return (state_ & kSuppressSurrenders) != 0; }
    // This setter and those after it, down to SetSuppressSurrenders, just flip a bit in state_.
    // Nothing is redrawn and no hook is called, so a change takes effect when the bit is next
    // read, and a caller that needs a repaint has to ask for it.
    virtual void SetInvalidOnActivate(bool on) { SetStateBit(kInvalidOnActivate, on); }
    virtual void SetDrawBuffered(bool on) { SetStateBit(kDrawBuffered, on); }
    virtual void SetDrawParts(bool on) { SetStateBit(kDrawParts, on); }
    virtual void SetContextClick(bool on) { SetStateBit(kContextClick, on); }
    virtual void SetIgnoreMouseEvents(bool on) { SetStateBit(kIgnoreMouse, on); }
    virtual void SetMultiOnMouseUp(bool on) { SetStateBit(kMultiOnMouseUp, on); }
    virtual void SetNoFocusOnClick(bool on) { SetStateBit(kNoFocusOnClick, on); }
    virtual void SetNoTabNavigate(bool on) { SetStateBit(kNoTabNavigate, on); }
    virtual void SetSuppressSurrenders(bool on) { SetStateBit(kSuppressSurrenders, on); }
    virtual void GetScrollMode(bool& entire, bool& chunky) const;
    virtual void SetScrollMode(bool entire, bool chunky);
    // The three named modes cover normal, chunky and entire; none of them turns on both flags at
    // once.
    virtual void SetScrollModeNormal() { SetScrollMode(false, false); }
    virtual void SetScrollModeChunky() { SetScrollMode(false, true); }
    virtual void SetScrollModeEntire() { SetScrollMode(true, false); }
    // Compares with the whole mask because both bits must be set. For a visible view in a hidden
    // parent the masked value is 0x1, not 0x3, so the result is false, although a plain nonzero
    // test would pass.
    virtual bool IsShown() const { return (state_ & (kVisible | kParentShown)) == (kVisible | kParentShown); }
    virtual bool IsVisible() const { return (state_ & kVisible) != 0; }
    virtual bool IsParentShown() const { return (state_ & kParentShown) != 0; }
    virtual void SetParentShown(bool on);
    virtual void SetVisible(bool on);
    virtual void Show();
    virtual void Hide();
    // Not const on purpose: the messenger's own IsEnabled (its target flag) stays separate.
    virtual bool IsEnabled();
    virtual bool IsEnabledSelf() const { return (state_ & kEnabledSelf) != 0; }
    virtual bool IsParentEnabled() const { return (state_ & kParentEnabled) != 0; }
    virtual void SetParentEnabled(bool on);
    void SetEnabled(bool on) override;
    virtual void Enable();
    virtual void Disable();
    virtual bool IsActive() const { return (state_ & kActiveBit) != 0; }
    void SetActive(bool on) override;
    virtual void Activate();
    virtual void Deactivate();
    virtual bool IsRestored() const { return (state_ & (kMinimized | kMaximized)) == 0; }
    virtual void SetRestored();
    virtual bool IsMinimized() const { return (state_ & kMinimized) != 0; }
    virtual void SetMinimized();
    virtual bool IsMaximized() const { return (state_ & kMaximized) != 0; }
    virtual void SetMaximized();
    virtual bool WantsTarget() const { return (state_ & kTargetOption) != 0; }
    virtual bool WantsBullseye() const { return (state_ & kBullseyeOption) != 0; }
    virtual bool IsTabStop() const { return (state_ & kTabStopOption) != 0; }
    // The tab stop option alone is not enough: a disabled or inactive view is passed over but
    // keeps its option, so it can take the focus again once it is enabled and active.
    virtual bool CanTakeTabFocus() const { return IsTabStop() && IsEnabledAndActive(); }
    virtual bool HasTargetRing() const { return (state_ & kTargetRing) != 0; }
    virtual void SetTargetOptions(bool target, bool bullseye, bool tabStop);
    virtual void UpdateTargetState();
    // Goes through the virtual FindFirstTabStop, so overriding that changes both answers, while
    // overriding this one leaves the tab order alone.
    virtual CView* FindFirstTarget() { return FindFirstTabStop(); }
    virtual CView* FindFirstTabStop();
    virtual CView* FindLastTabStop();
    virtual CView* FindTabTarget(CView* from, bool forward);
    virtual bool TakeTabFocus(bool forward);
    virtual bool FocusNextTarget(bool forward);
    // The binding is held by placement_ and has no copy in the view, so there is nothing else to
    // keep in step when it changes.
    virtual void GetBinding(uint32_t& out) const { out = placement_.GetBinding(); }
    virtual void SetBinding(uint32_t binding) { placement_.SetBinding(binding); }
    virtual void PropagateInteriorChange(const Rect& delta);
    virtual void InteriorChanged(const Rect& oldInterior);
    virtual void AdjustFrame(const Rect& delta);
    virtual void ParentInteriorChanged(const Rect& delta);
    virtual void GetParentInterior(Rect& out) const = 0;
    virtual void GetFrameRect(Rect& out) const { out = frame_; }
    virtual void ResizeFrame(int32_t width, int32_t height);
    virtual void GetFrameInParent(Rect& out) const;
    virtual void MoveFrameTo(const Rect& rect);
    virtual void MoveFrameBy(const Rect& delta);
    virtual void GetMinimumSize(Point& out) const { out = {0, 0}; }
    // The largest signed 32-bit value, which in effect means no limit. Adding a border or margin
    // to it in 32-bit arithmetic overflows, so compare against it before doing sums.
    virtual void GetMaximumSize(Point& out) const { out = {0x7fffffff, 0x7fffffff}; }
    // Asks the virtual GetMinimumSize, so a class that overrides only the minimum gets the same
    // preferred size; without either override the result is 0 by 0.
    virtual void GetPreferredSize(Point& out) const { GetMinimumSize(out); }
    virtual void GetInterior(Rect& out) const { out = interior_; }
    virtual void SetInterior(const Rect& rect, bool invalidate);
    // The rounding argument is a plain function pointer from double to double. A lambda can be
    // passed if it captures nothing.
    virtual void SetInteriorAnchored(const Rect& rect, const Point& anchor, double fx, double fy,
                                     double (*rounding)(double), bool invalidate);
    virtual void GetBounds(Rect& out) const { out = extent_.GetBounds(); }
    // The base leaves the rectangle untouched, so a caller has to initialise it first or it may
    // read whatever was there before.
    virtual void GetInteriorOfKind(Rect& /*out*/, int32_t /*kind*/) const {}
    // Scrollability comes from the binding and not from a state bit. The two axes are separate,
    // and SetBinding with a word that lacks kBind_XScrollable ends horizontal scrolling for this
    // test at once.
    virtual bool IsXScrollable() const { return placement_.Binds(kBind_XScrollable); }
    virtual bool IsYScrollable() const { return placement_.Binds(kBind_YScrollable); }
    // Defined as the negation of the virtual IsBigCoordinates, so a class overrides just that one
    // and the two can never both be true.
    virtual bool IsSmallCoordinates() const { return !IsBigCoordinates(); }
    virtual bool IsBigCoordinates() const { return (state_ & kBigCoordinates) != 0; }
    virtual void ConstrainScroll(Point& point) const;
    virtual void SetScrollPosition(const Point& point);
    virtual void OnScrolled(const Point& /*delta*/, const Point& /*position*/, const Point& /*range*/,
                            const Point& /*frameSize*/)
    {
    }
    virtual void ScrollBy(int32_t dx, int32_t dy, bool notify, bool drawNow);
    virtual void ScrollTo(const Point& point, bool notify, bool drawNow);
    virtual void RevealRectCentered(const Rect& rect, bool notify, bool drawNow);
    // The short form, with whole fixed at false. Behaviour belongs in RevealRectWith, because
    // callers of that one do not pass through here.
    virtual void RevealRect(const Rect& rect, bool notify, bool drawNow)
    {
        RevealRectWith(rect, false, notify, drawNow);
    }
    // Three bools stand side by side in the order whole, notify, drawNow, so a call that mixes
    // them up still compiles.
    virtual void RevealRectWith(const Rect& rect, bool whole, bool notify, bool drawNow);
    virtual bool IsOutsideFrame(const Point& point) const;
    virtual void GetContextToLocalOffset(Point& out) const;
    virtual void FocusPort();
    virtual void FocusPortOnSubview(const CView* subview);
    virtual void ClipPortToDrawRegion();
    virtual void ClipPortToOwnRegion();
    virtual void ClipPortToVisibleInterior();
    virtual void GetBackgroundInk(const CInk*& out, Point* patternOrigin) const;
    virtual void SelectBackground();
    // The base has no fonts, so null is a possible answer from this getter and the three below it,
    // and a caller has to be ready for it.
    virtual const CFont* GetTextFont() const { return nullptr; }
    virtual const CFont* GetBoldFont() const { return nullptr; }
    virtual const CFont* GetControlFont() const { return nullptr; }
    virtual const CFont* GetLabelFont() const { return nullptr; }
    virtual void ValidateRegion(const CRegion& region);
    virtual void InvalidateRegion(const CRegion& region);
    // Invalidate, Redraw and DrawNow pass straight on to their Draw counterparts, which are
    // virtual too. An override of InvalidateDraw therefore also serves callers of Invalidate,
    // whereas an override of Invalidate does not reach those who call InvalidateDraw directly.
    virtual void Invalidate() { InvalidateDraw(); }
    virtual void InvalidateInDraw(const CRegion& region);
    virtual void InvalidateDraw();
    virtual void InvalidateInOwnDraw(const CRegion& region);
    virtual void InvalidateOwnDraw();
    virtual void RedrawRegion(const CRegion& region);
    virtual void Redraw() { RedrawDraw(); }
    virtual void RedrawDraw();
    virtual void RedrawOwnDraw();
    virtual void DrawNow(bool now) { DrawDrawNow(now); }
    virtual void DrawInDrawNow(const CRegion& region, bool now);
    virtual void DrawDrawNow(bool now);
    virtual void DrawInOwnDrawNow(const CRegion& region, bool now);
    virtual void DrawOwnDrawNow(bool now);
    virtual void DrawInInteriorNow(const CRegion& region, bool now);
    virtual void DrawInteriorNow(bool now);
    virtual void DrawArea(const CRegion& region);
    virtual void DrawContent(const CRegion& region);
    virtual void DrawInParts(const CRegion& region);
    virtual void DrawWhole(const CRegion& region);
    virtual void DrawInteriorPart(const CRegion& region);
    virtual void DrawExteriorPart(const CRegion& region);
    virtual void DrawSubviews(const CRegion& region);
    virtual void DrawSelf(const CRegion& region);
    virtual void Draw(const CRegion& region);
    virtual void DrawInterior(const CRegion& region);
    virtual void DrawExterior(const CRegion& region);
    // Mouse events arrive in the receiving view's local coordinates.
    virtual CView* HitTest(const Point& point);
    virtual void DispatchMouseMoved(const CMouseLocation& location);
    virtual void HandleMouseMoved(const CMouseLocation& location);
    virtual void MouseEntered(const CMouseLocation& /*location*/) {}
    virtual void MouseWithin(const CMouseLocation& /*location*/) {}
    virtual void MouseHovered(const CMouseLocation& /*location*/) {}
    virtual void MouseExited() {}
    virtual void SetCursor(const CMouseLocation& location);
    virtual void SetAltCursor();
    virtual void ShowTip(const CMouseLocation& location);
    // The tip is ignored here: whichever tip is asked about, the area is the whole frame. A view
    // whose tips belong to smaller parts has to override this.
    virtual void GetTipArea(CTip* /*tip*/, Rect& out) { GetFrameRect(out); }
    // The text comes by non-const reference, so an override edits it in place; the base leaves it
    // as it was.
    virtual void PrepareTipText(CTip* /*tip*/, CString& /*text*/) {}
    virtual void ShowHelpText(const CMouseLocation& location);
    virtual void PrepareHelpText(CTip* /*tip*/, CString& /*text*/) {}
    virtual void DispatchMouseDown(const CMouseEvent& event);
    virtual void HandleMouseDown(const CMouseEvent& event);
    virtual void MouseDownPrimary(const CMouseEvent& /*event*/) {}
    virtual void MouseDownContext(const CMouseEvent& /*event*/) {}
    virtual void MouseDownTertiary(const CMouseEvent& /*event*/) {}
    virtual void MouseDownBackward(const CMouseEvent& /*event*/) {}
    virtual void MouseDownForward(const CMouseEvent& /*event*/) {}
    virtual void DispatchMouseUp(const CMouseEvent& event);
    virtual void HandleMouseUp(const CMouseEvent& event);
    virtual void MouseUpPrimary(const CMouseEvent& /*event*/) {}
    virtual void MouseUpContext(const CMouseEvent& /*event*/) {}
    virtual void MouseUpTertiary(const CMouseEvent& /*event*/) {}
    virtual void MouseUpBackward(const CMouseEvent& /*event*/) {}
    virtual void MouseUpForward(const CMouseEvent& /*event*/) {}
    // True ends the click: the button's own down or up operation is not called.
    virtual bool MultiClickPrimary(const CMouseEvent& /*event*/, int32_t /*count*/) { return false; }
    virtual bool MultiClickContext(const CMouseEvent& /*event*/, int32_t /*count*/) { return false; }
    virtual bool MultiClickTertiary(const CMouseEvent& /*event*/, int32_t /*count*/) { return false; }
    virtual bool MultiClickBackward(const CMouseEvent& /*event*/, int32_t /*count*/) { return false; }
    virtual bool MultiClickForward(const CMouseEvent& /*event*/, int32_t /*count*/) { return false; }
    virtual void ResetClickCount();
    virtual void RecordClick(const CMouseEvent& event);
    virtual bool WaitMouseDistance(const CMouseEvent& event, const Point& distance);
    // The tracker hooks do nothing by default, and those that return a value answer true, so a
    // view overrides just the stages it cares about.
    virtual void TrackBegin(CTracker* /*tracker*/) {}
    virtual bool TrackStart(CTracker* /*tracker*/) { return true; }
    virtual bool TrackMove(CTracker* /*tracker*/, bool /*moved*/, bool /*modifiersChanged*/) { return true; }
    virtual bool TrackKey(CTracker* /*tracker*/, const CKeyboardMessage& /*message*/) { return true; }
    virtual bool TrackMouseDown(CTracker* /*tracker*/, const CMouseEvent& /*event*/) { return true; }
    virtual bool TrackTime(CTracker* /*tracker*/, double /*time*/) { return true; }
    virtual void TrackEnd(CTracker* /*tracker*/, bool /*cancelled*/) {}
    virtual void TrackFinish(CTracker* /*tracker*/) {}
    // A plain view takes no drops: it names no target and answers false to enter, over and drop. A
    // class that accepts drags overrides these as a set, since one left at its default still
    // refuses.
    virtual CView* GetDropTarget(CDragEvent& /*event*/) { return nullptr; }
    virtual bool OnDragEnter(CDragEvent& /*event*/) { return false; }
    virtual bool OnDragOver(CDragEvent& /*event*/) { return false; }
    virtual bool ReleasesDrag(CDragEvent& /*event*/) { return true; }
    virtual void OnDragLeave(CDragEvent& /*event*/) {}
    virtual bool OnDrop(CDragEvent& /*event*/) { return false; }
    // axis 1 horizontal, 2 vertical; lines may be pages (the page-scroll modifier bit).
    virtual bool HandleMouseWheel(int32_t lines, int32_t axis, const CModifierKeys& modifiers);
    virtual void Reset();
    virtual void InsertSubview(uint32_t index, CView* view);
    virtual void RemoveSubview(CView* view);
    virtual void RecalcCoordinates();
    virtual void AncestorScrolled(int32_t /*dx*/, int32_t /*dy*/) {}
    virtual void TellTreeScrolled(int32_t dx, int32_t dy);
    // Unlike AncestorScrolled, which only informs, this one returns an answer; the base says that
    // no redraw is needed.
    virtual bool AncestorScrolledNeedsRedraw(int32_t /*dx*/, int32_t /*dy*/) { return false; }
    virtual bool TellTreeScrolledAny(int32_t dx, int32_t dy);
    virtual void AdjustScrollRegion(CRegion& /*region*/, int32_t /*dx*/, int32_t /*dy*/) {}
    virtual void OnShown() {}
    virtual void OnHidden() {}
    // These two are empty overrides of messenger functions, so whatever the messenger's own
    // versions do is not run for a view unless a subclass calls them by name.
    void OnEnabled() override {}
    void OnDisabled() override {}
    virtual void OnActivated() {}
    virtual void OnDeactivated() {}
    virtual void OnRestored() {}
    virtual void OnMinimized() {}
    virtual void OnMaximized() {}
    virtual bool OnMouseWheel(int32_t /*lines*/, int32_t /*axis*/, const CModifierKeys& /*modifiers*/) { return false; }

    // Hooks a pane overrides (panes live in a layer above); the base is the view itself.
    virtual void SetParentView(CView* /*parent*/) {}
    virtual void LeaveParentView(CView* /*parent*/) {}
    // For a plain view the outer region is its frame region, and DrawOuterArea likewise falls back
    // to DrawArea. A class that adds a border has to change both, or it would draw in one area and
    // report another.
    virtual void GetOuterRegion(CRegion& out) const { GetFrameRegion(out); }
    virtual void DrawOuterArea(const CRegion& region) { DrawArea(region); }
    // A pane's own drawing of its outer area and of its border, which a tracker of the pane
    // draws through; a plain view has neither.
    virtual void DrawOuterDefault(const CRegion& /*region*/) {}
    virtual void DrawBorderDefault(const CRegion& /*region*/) {}
    // Routed mouse events in this view's coordinates; a pane continues the routing into
    // itself or its border.
    virtual void RoutedMouseDown(const CMouseEvent& event) { DispatchMouseDown(event); }
    virtual void RoutedMouseUp(const CMouseEvent& event) { DispatchMouseUp(event); }
    virtual void RoutedMouseMoved(const CMouseLocation& location) { DispatchMouseMoved(location); }
    // Deletes the view itself, so the base version is only for views made with new, and the caller
    // must not touch the pointer afterwards. Being virtual, it lets a class choose another way to
    // let go of itself.
    virtual void ReleaseView() { delete this; }

    CMessenger* FindChildByID(uint32_t id) override;
    // Tab and Shift+Tab move the target through the tab stops.
    bool HandleKey(CKeyboardMessage& msg) override;

    // The process-wide mouse records.
    static CView* ViewAtScreenPoint(const Point& screen);
    // The window layer says whose root view lies under a screen point (the framework
    // window's FromScreenPoint); without it no view is under any screen point.
    using RootViewFinder = CContext* (*)(const Point& screen);
    // Static, so the finder belongs to the process and not to a view. It is a bare function
    // pointer and carries no data of its own.
    static void SetRootViewFinder(RootViewFinder finder);
    static CView* GetMouseOverView();
    static void SetMouseOverView(CView* view, const CMouseLocation& location);
    static void ClearMouseOver();
    static CView* GetDropView();
    static void SetDropView(CView* view);
    static void ResetClickTracking();

    // Appending is insertion at the current count: with three subviews the index passed is 3, one
    // past the last. An InsertSubview override must therefore accept an index equal to the count.
    void AppendSubview(CView* view) { InsertSubview(CountSubviews(), view); }
    // Reads the list directly, unlike the virtual CountSubviews, so a class that overrides the
    // count does not change this answer.
    bool HasSubviews() const { return !subviews_.empty(); }
    CContext* GetContext() const { return context_; }
    CSystemPort* GetPort() const { return port_; }
    // Changes this view's pointer and nothing else; subviews keep the port they had.
    void SetPort(CSystemPort* port) { port_ = port; }
    Point GetPosition() const { return placement_.GetPosition(); }
    uint32_t GetStateWord() const { return state_; }
    int32_t FrameWidth() const;
    int32_t FrameHeight() const;
    // Frame top-left minus bounds top-left, and bounds size minus frame size.
    void GetScrollPosition(Point& out) const;
    void GetScrollRange(Point& out) const;

protected:
    // Sets or clears the bit and leaves the others alone: clearing 0x4 in 0x5 gives 0x5 & ~0x4 =
    // 0x1. A mask of several bits works too. No hook is called, so telling subclasses about the
    // change is left to the caller.
    void SetStateBit(uint32_t bit, bool on) { state_ = on ? (state_ | bit) : (state_ & ~bit); }
    void SetContextAndPort(CContext* context);
    void MouseOverCleanup();
    void SetMessengerEnabled(bool enabled);
    void ToContext(const CRegion& local, CRegion& out) const;
    // The tracker's feedback or the view's own drawing, into the current port.
    void DrawOwnContent(const CRegion& region);
    // After a scroll: OnScrolled when asked, and a redraw when a view below needs one.
    void FinishScroll(int32_t dx, int32_t dy, bool notify);
    // Erases the region in the view's port with the background ink, else with the port's own.
    void EraseWithBackground(const CRegion& region);

    // Has no default value, unlike port_ below, so the constructor has to set it.
    CContext* context_;
    // Null until a port is set, so code that draws has to allow for a view that has none yet.
    CSystemPort* port_ = nullptr;
    // The frame's place in the parent and how it follows the parent.
    FramePlacement placement_;
    // GetFrameRect answers from this field while GetPosition answers from placement_, so a move
    // has to update both or the two will disagree.
    Rect frame_;
    // The content the frame scrolls over.
    ScrollExtent extent_;
    // Kept apart from the bounds in extent_: GetInterior and GetBounds read different members, and
    // setting one does not by itself change the other.
    Rect interior_;
    // The order is the index that GetSubview uses, so inserting or removing a view shifts those
    // after it. The list holds plain pointers, and destroying the vector deletes no views. A loop
    // over it must not hold iterators across a call that can add or remove subviews.
    std::vector<CView*> subviews_;
    // Zero means hidden, disabled, inactive and restored, which is what a view reports until the
    // constructor sets its bits.
    uint32_t state_ = 0;
    TipList tips_;
};

}  // namespace Tarvik
