/*
 * Lays out scroll bars, corner box and gaps around one scrolled pane and carries scroll positions
 * between pane and bars. The constructor computes the control frames and the insets once, and
 * children later ask for the remaining area through GetInteriorOfKind. UpdateScrollbars copies
 * position, range and frame size from the pane into the bars; a bar's value message scrolls the
 * pane, and the pane's scroll message moves the bars. Paging and the wheel set the bar first and
 * then scroll the pane. Hidden bars are tracked in state_, and the frames of the pane and the
 * other bar are adjusted to match.
 */
#include "framework/containers/CScroller.h"

#include <cmath>

#include "framework/containers/CScrollPane.h"
#include "framework/panes/PaneFields.h"
#include "framework/controls/CControlValues.h"
#include "framework/controls/CCustomScrollbar.h"
#include "framework/controls/CScrollBar.h"
#include "framework/controls/CSizeBox.h"
#include "framework/panes/CGraphic.h"
#include "framework/process/Messages.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/Placement.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace {

// Framework key codes of the paging keys.
constexpr uint32_t kKeyHome = 132;
constexpr uint32_t kKeyEnd = 133;
constexpr uint32_t kKeyPageUp = 134;
constexpr uint32_t kKeyPageDown = 135;

// The shortest useful bar, and what a size box alone asks for when measured.
constexpr int32_t kMinimumBarLength = 64;
constexpr int32_t kSizeBoxSide = 16;

// Gaps come from layout texts; beyond this no window could show them.
constexpr int32_t kMaxGap = 1 << 20;

// Negative gaps become 0. With the upper limit, two gaps plus a minimum bar length stay far inside
// 32 bits when Measure adds them up.
int32_t ClampGap(int32_t value)
{
    return value < 0 ? 0 : (value > kMaxGap ? kMaxGap : value);
}

uint32_t ReadAttributes(const CViewParams& params)
{
    OptionDefaults defaults;
    defaults.value = CScroller::kScroller_AllControls;
    return ReadScrollerAttributes(params, defaults);
}

// An explicit frame style wins; the well attribute counts only when the style read is 0.
int32_t ReadScrollerFrameStyle(const CViewParams& params, uint32_t attributes)
{
    const int32_t style = ReadFrameStyle(params, 0);
    return style == 0 && (attributes & CScroller::kScroller_WellFrame) != 0 ? kFrameScrollerWell : style;
}

double ToDouble(int32_t value)
{
    return static_cast<double>(value);
}

Point ScrollPositionOf(const CScrollPane& pane)
{
    Point position;
    pane.GetScrollPosition(position);
    return position;
}

Point ScrollRangeOf(const CScrollPane& pane)
{
    Point range;
    pane.GetScrollRange(range);
    return range;
}

// The sign is turned round, so a positive wheel count scrolls towards the start: step 16 and count
// 3 give -48. The product is formed in 64 bits and then limited, so step 100000 with count -30000
// gives 2147483647 instead of overflowing.
int32_t Scaled(int32_t step, int32_t count)
{
    const int64_t value = -int64_t{step} * count;
    return static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : (value > INT32_MAX ? INT32_MAX : value));
}

}  // namespace

// Registered on first use and the same for every scroller, so a bar can be told from another
// scroller's only by searching the scroller's own subviews.
uint32_t CScroller::GetHorizontalBarID()
{
    static const uint32_t id = RegisteredNameID("Tarvik/Scroller/HorizontalBar");
    return id;
}

uint32_t CScroller::GetVerticalBarID()
{
    static const uint32_t id = RegisteredNameID("Tarvik/Scroller/VerticalBar");
    return id;
}

uint32_t CScroller::GetSizeBoxID()
{
    static const uint32_t id = RegisteredNameID("Tarvik/Scroller/SizeBox");
    return id;
}

// The outline style, the default and unknown values all share the thickness of 16.
int32_t CScroller::GetBarThickness(int32_t style)
{
    switch (style) {
        case kScrollbarStyle_Vantor: return 15;
        case kScrollbarStyle_VantorMini: return 11;
        default: return 16;
    }
}

CScroller::CScroller(CView* parent, const CViewParams& params)
    : CScroller(parent, ReadPaneFields(parent, params, kView_Target), params)
{
}

// The base class needs the frame style before attributes_ exists, so the attributes are read from
// the parameters there and once more for the member.
CScroller::CScroller(CView* parent, const PaneFields& fields, const CViewParams& params)
    : CFramePane(parent, fields.frame, fields.id, fields.options, fields.binding,
                 ReadScrollerFrameStyle(params, ReadAttributes(params)), ReadFrameSize(params, Rect{0, 0, 0, 0})),
      attributes_(ReadAttributes(params)), style_(ReadScrollbarStyle(params, kScrollbarStyle_Default))
{
    // The gaps and the direction flag must be set before BuildControls, which uses both to place
    // the bars.
    const Rect gap = ReadScrollerGap(params, Rect{0, 0, 0, 0});
    gap_ = {ClampGap(gap.left), ClampGap(gap.top), ClampGap(gap.right), ClampGap(gap.bottom)};
    alwaysLeftToRight_ = params.alwaysL2R || params.GetBool("alwaysL2R", false);
    BuildControls();
}

CScroller::~CScroller()
{
    Release();
}

bool CScroller::IsMirrored() const
{
    return RTL_IsRTL() != 0 && !alwaysLeftToRight_;
}

void CScroller::BuildControls()
{
    const int32_t thickness = GetBarThickness(style_);
    const bool hasX = (attributes_ & kScroller_XBar) != 0;
    const bool hasY = (attributes_ & kScroller_YBar) != 0;
    const bool hasBox = (attributes_ & kScroller_SizeBox) != 0;
    const bool mirrored = IsMirrored();
    Rect interior;
    GetInterior(interior);
    const Rect c = GetContentRect();
    // The bars first leave the corner free. With content {0, 0, 200, 100} and thickness 16,
    // unmirrored, h is {0, 84, 184, 100}, v is {184, 0, 200, 84} and the corner is {184, 84, 200,
    // 100}. Mirroring moves the vertical bar and the corner to the left.
    Rect h = mirrored ? Rect{c.left + thickness, c.bottom - thickness, c.right, c.bottom}
                      : Rect{c.left, c.bottom - thickness, c.right - thickness, c.bottom};
    Rect v = mirrored ? Rect{c.left, c.top, c.left + thickness, c.bottom - thickness}
                      : Rect{c.right - thickness, c.top, c.right, c.bottom - thickness};
    const Rect corner = mirrored ? Rect{c.left, c.bottom - thickness, c.left + thickness, c.bottom}
                                 : Rect{c.right - thickness, c.bottom - thickness, c.right, c.bottom};
    // With neither a vertical bar nor a size box the corner is empty, so the horizontal bar runs
    // the full width, in the example to 200. The vertical bar does the same below.
    if (!hasY && !hasBox) {
        if (mirrored)
            h.left = c.left;
        else
            h.right = c.right;
    }
    if (!hasX && !hasBox)
        v.bottom = c.bottom;
    // The gaps come off after the bars have their full length, so they lie at the final ends
    // whether or not the corner is taken.
    h.left += gap_.left;
    h.right -= gap_.right;
    v.top += gap_.top;
    v.bottom -= gap_.bottom;
    // The insets cover the border between interior and content plus the thickness of each bar. Two
    // bars of 16 and no border give {0, 0, 16, 16}. A size box alone adds nothing, so the pane's
    // area then includes the corner. The insets stay as built when a bar hides; UpdateBar moves
    // the pane's frame instead.
    insets_ = {c.left - interior.left, c.top - interior.top, interior.right - c.right, interior.bottom - c.bottom};
    if (hasY) {
        if (mirrored)
            insets_.left += thickness;
        else
            insets_.right += thickness;
    }
    if (hasX)
        insets_.bottom += thickness;
    MakeControls(h, v, corner);
}

void CScroller::GetInteriorOfKind(Rect& out, int32_t kind) const
{
    if (kind >= kInterior_FrameInsertTop && kind <= kInterior_FrameInsertRight) {
        CFramePane::GetInteriorOfKind(out, kind);
        return;
    }
    const int32_t t = GetBarThickness(style_);
    const bool mirrored = IsMirrored();
    // A bar stops short of the corner when the other bar or the size box is there. These tests
    // must agree with those in BuildControls, or the gap areas would not meet the ends of the
    // bars.
    const bool besideCorner = (attributes_ & (kScroller_YBar | kScroller_SizeBox)) != 0;
    const bool belowCorner = (attributes_ & (kScroller_XBar | kScroller_SizeBox)) != 0;
    const Rect c = GetContentRect();
    switch (kind) {
        // When mirrored, the left and right kinds trade sides: the left kind is the end away from
        // the vertical bar, and the right kind the end next to it. The sizes do not trade, since
        // BuildControls takes gap_.left off the physical left in both layouts.
        case kInterior_ScrollerGapLeft:
            out = mirrored ? Rect{c.right - gap_.right, c.bottom - t, c.right, c.bottom}
                           : Rect{c.left, c.bottom - t, c.left + gap_.left, c.bottom};
            return;
        case kInterior_ScrollerGapTop:
            out = mirrored ? Rect{c.left, c.top, c.left + t, c.top + gap_.top}
                           : Rect{c.right - t, c.top, c.right, c.top + gap_.top};
            return;
        case kInterior_ScrollerGapRight:
            if (mirrored)
                out = besideCorner ? Rect{c.left + t, c.bottom - t, c.left + t + gap_.left, c.bottom}
                                   : Rect{c.left, c.bottom - t, c.left + gap_.left, c.bottom};
            else
                out = besideCorner ? Rect{c.right - t - gap_.right, c.bottom - t, c.right - t, c.bottom}
                                   : Rect{c.right - gap_.right, c.bottom - t, c.right, c.bottom};
            return;
        case kInterior_ScrollerGapBottom: {
            const int32_t left = mirrored ? c.left : c.right - t;
            const int32_t right = mirrored ? c.left + t : c.right;
            out = belowCorner ? Rect{left, c.bottom - t - gap_.bottom, right, c.bottom - t}
                              : Rect{left, c.bottom - gap_.bottom, right, c.bottom};
            return;
        }
        // The pane's area, also given for kinds not listed above. An interior of {0, 0, 200, 100}
        // with insets {0, 0, 16, 16} leaves {0, 0, 184, 84}.
        default: {
            Rect interior;
            GetInterior(interior);
            out = {interior.left + insets_.left, interior.top + insets_.top, interior.right - insets_.right,
                   interior.bottom - insets_.bottom};
            return;
        }
    }
}

void CScroller::ParentInteriorChanged(const Rect& delta)
{
    // The bars are recomputed after the base class has handled the change, because their page size
    // is the pane's frame size.
    CFramePane::ParentInteriorChanged(delta);
    UpdateScrollbars();
}

// The scroller serves one pane at a time: a later registration replaces the earlier id, and 0
// stands for no pane.
void CScroller::SetScrollPaneID(uint32_t id)
{
    paneID_ = id;
    UpdateScrollbars();
}

// Looked up afresh on each call, so the result is null when no direct subview has the id or the
// one found is not a scroll pane. Callers check for this each time.
CScrollPane* CScroller::GetScrollPane() const
{
    return paneID_ != 0 ? dynamic_cast<CScrollPane*>(FindSubview(paneID_, false)) : nullptr;
}

CScrollbarControl* CScroller::GetHorizontalBar() const
{
    return dynamic_cast<CScrollbarControl*>(FindSubview(GetHorizontalBarID(), false));
}

CScrollbarControl* CScroller::GetVerticalBar() const
{
    return dynamic_cast<CScrollbarControl*>(FindSubview(GetVerticalBarID(), false));
}

// The bar as a view, needed to hide, show, move or redraw it. A view that has the id but is not a
// scroll bar gives null.
CView* CScroller::GetBarView(uint32_t id) const
{
    CView* view = FindSubview(id, false);
    return dynamic_cast<CScrollbarControl*>(view) != nullptr ? view : nullptr;
}

void CScroller::GetSteps(const CScrollPane& pane, Point& line, Point& page)
{
    line = {1, 1};
    page = {10, 10};
    pane.GetScrollSteps(line, page);
}

void CScroller::UpdateScrollbars()
{
    CScrollbarControl* horizontal = GetHorizontalBar();
    CScrollbarControl* vertical = GetVerticalBar();
    CScrollPane* pane = GetScrollPane();
    // Without a pane the bars are zeroed but neither hidden nor shown, since only UpdateBar
    // changes their visibility.
    if (pane == nullptr) {
        for (CScrollbarControl* bar : {horizontal, vertical})
            if (bar != nullptr)
                bar->SetAllWithPage(0.0, 0.0, 0.0, 0.0);
        return;
    }
    Point line;
    Point page;
    GetSteps(*pane, line, page);
    if (horizontal != nullptr)
        UpdateBar(*pane, *horizontal, line, page, false);
    if (vertical != nullptr)
        UpdateBar(*pane, *vertical, line, page, true);
    // Must follow both UpdateBar calls, which set the hidden bits. The box stays while either bar
    // is visible and goes only when both are hidden.
    if (CView* box = GetSizeBoxView()) {
        if ((state_ & (kXBarHidden | kYBarHidden)) == (kXBarHidden | kYBarHidden))
            box->Hide();
        else
            box->Show();
    }
}

void CScroller::UpdateBar(CScrollPane& pane, CScrollbarControl& bar, const Point& line, const Point& page,
                          bool vertical)
{
    // Picks the axis once, so the same code serves both bars. The bar runs from 0 to the pane's
    // scroll range, with the frame size along that axis as its page.
    const auto part = vertical ? &Point::y : &Point::x;
    bar.SetAllWithPage(ToDouble(ScrollPositionOf(pane).*part), 0.0, ToDouble(ScrollRangeOf(pane).*part),
                       ToDouble(vertical ? pane.FrameHeight() : pane.FrameWidth()));
    bar.SetButtonIncrement(line.*part);
    bar.SetPageIncrement(page.*part);
    if ((attributes_ & kScroller_AutoHideScrollBars) == 0)
        return;
    CView* barView = GetBarView(vertical ? GetVerticalBarID() : GetHorizontalBarID());
    CView* other = GetBarView(vertical ? GetHorizontalBarID() : GetVerticalBarID());
    const uint32_t hidden = vertical ? kYBarHidden : kXBarHidden;
    const uint32_t hiding = vertical ? kHidingYBar : kHidingXBar;
    const int32_t t = GetBarThickness(style_);
    // The pane grows over a hidden bar: down over the horizontal one, towards the side the
    // vertical one stands on.
    const Rect outwards = !vertical ? Rect{0, 0, 0, t} : IsMirrored() ? Rect{-t, 0, 0, 0} : Rect{0, 0, t, 0};
    // The exact reverse of the growth, so hiding and showing a bar brings the frames back to where
    // they were. For a horizontal bar of 16 the bottom edges move by 16 and then by -16.
    const Rect inwards{-outwards.left, -outwards.top, -outwards.right, -outwards.bottom};
    const bool nothingToScroll = bar.GetMaximum() == bar.GetMinimum();
    // The hiding bit covers the whole change: if moving the pane leads to another update, that
    // update cannot start hiding the same bar again and grow the pane twice. The hidden bit is set
    // before the move, so such an update can still show the bar if the pane now has something to
    // scroll.
    if (nothingToScroll && (state_ & (hidden | hiding)) == 0) {
        state_ |= hiding;
        barView->Hide();
        state_ |= hidden;
        try {
            pane.MoveFrameBy(outwards);
        } catch (...) {
            // Only the hiding bit is cleared on failure, as leaving it set would keep the bar from
            // ever hiding again. The hidden bit stays because the bar is already hidden.
            state_ &= ~hiding;
            throw;
        }
        state_ &= ~hiding;
        if (other != nullptr)
            other->MoveFrameBy(outwards);
    } else if (!nothingToScroll && (state_ & hidden) != 0) {
        barView->Show();
        if (other != nullptr)
            other->MoveFrameBy(inwards);
        // Cleared before the pane shrinks, so an update during that move does not show the bar and
        // shrink the frames a second time.
        state_ &= ~hidden;
        pane.MoveFrameBy(inwards);
    }
}

bool CScroller::HandleOther(CMessage& msg)
{
    CScrollPane* pane = GetScrollPane();
    auto* scroll = dynamic_cast<CScrollMessage*>(&msg);
    // Only scroll messages sent by the scroller's own pane are taken; everything else goes to the
    // base class.
    if (pane == nullptr || scroll == nullptr || msg.sender != static_cast<CMessenger*>(pane))
        return CFramePane::HandleOther(msg);
    const CScrollPoint& delta = scroll->points[0];
    const CScrollPoint& position = scroll->points[1];
    // Only the value of a bar changes here, and only on an axis that moved. Range and page size
    // are left to UpdateScrollbars.
    if (delta.x != 0)
        if (CScrollbarControl* bar = GetHorizontalBar()) {
            bar->SetValue(position.x);
            GetBarView(GetHorizontalBarID())->RedrawOwnDraw();
        }
    if (delta.y != 0)
        if (CScrollbarControl* bar = GetVerticalBar()) {
            bar->SetValue(position.y);
            GetBarView(GetVerticalBarID())->RedrawOwnDraw();
        }
    return true;
}

bool CScroller::HandleValue(CValueMessage& msg)
{
    const bool horizontal = msg.id == GetHorizontalBarID();
    if (!horizontal && msg.id != GetVerticalBarID())
        return CFramePane::HandleValue(msg);
    auto* number = dynamic_cast<CValMsg<CNumber>*>(&msg);
    CScrollPane* pane = GetScrollPane();
    // A message from one of the bars counts as handled even when there is no number or no pane to
    // scroll.
    if (number == nullptr || pane == nullptr)
        return true;
    const int32_t v = TruncateRounded(number->newValue.value, &Round);
    const Point position = ScrollPositionOf(*pane);
    // A bar knows one axis only, so the other coordinate is the pane's current one.
    pane->ScrollTo(horizontal ? Point{v, position.y} : Point{position.x, v}, false, false);
    return true;
}

bool CScroller::HandleKey(CKeyboardMessage& msg)
{
    if (msg.IsKeyDown(kKeyPageUp))
        PageUp();
    else if (msg.IsKeyDown(kKeyPageDown))
        PageDown();
    else if (msg.IsKeyDown(kKeyHome))
        ScrollHome();
    else if (msg.IsKeyDown(kKeyEnd))
        ScrollEnd();
    // The base class sees every key, including those that have just scrolled, and its answer is
    // the result.
    return CFramePane::HandleKey(msg);
}

void CScroller::StepVertically(bool page, int32_t sign)
{
    CScrollPane* pane = GetScrollPane();
    CScrollbarControl* bar = GetVerticalBar();
    // Paging and line steps need the vertical bar as well as the pane, so without that bar these
    // keys do nothing, while Home and End still work.
    if (pane == nullptr || bar == nullptr)
        return;
    Point lineStep;
    Point pageStep;
    GetSteps(*pane, lineStep, pageStep);
    const Point position = ScrollPositionOf(*pane);
    const int32_t step = page ? pageStep.y : lineStep.y;
    // From position 100 in a pane 200 high with the standard steps, page down gives 100 + 184 =
    // 284 and line up gives 100 - 16 = 84. Bar and pane receive the same value.
    const int32_t y = WrapAdd(position.y, sign < 0 ? -step : step);
    bar->SetAllWithPage(y, 0.0, ScrollRangeOf(*pane).y, pane->FrameHeight());
    pane->ScrollTo(Point{position.x, y}, false, false);
}

void CScroller::PageUp()
{
    StepVertically(true, -1);
}

void CScroller::PageDown()
{
    StepVertically(true, 1);
}

void CScroller::LineUp()
{
    StepVertically(false, -1);
}

void CScroller::LineDown()
{
    StepVertically(false, 1);
}

void CScroller::ScrollBoth(CScrollPane& pane, const Point& position)
{
    // The range is read once, before anything moves. The pane is scrolled even when there are no
    // bars.
    const Point range = ScrollRangeOf(pane);
    if (CScrollbarControl* bar = GetHorizontalBar())
        bar->SetAllWithPage(position.x, 0.0, range.x, pane.FrameWidth());
    if (CScrollbarControl* bar = GetVerticalBar())
        bar->SetAllWithPage(position.y, 0.0, range.y, pane.FrameHeight());
    pane.ScrollTo(position, false, false);
}

void CScroller::ScrollHome()
{
    CScrollPane* pane = GetScrollPane();
    if (pane == nullptr)
        return;
    Point home{0, 0};
    pane->GetHomePosition(home);
    ScrollBoth(*pane, home);
}

void CScroller::ScrollEnd()
{
    CScrollPane* pane = GetScrollPane();
    if (pane == nullptr)
        return;
    Point end = ScrollRangeOf(*pane);
    // A pane that does not override the limits ends at its full range on both axes: a range of
    // (300, 900) scrolls to the lower right, not just down.
    pane->GetScrollLimits(end);
    ScrollBoth(*pane, end);
}

bool CScroller::OnMouseWheel(int32_t count, int32_t axes, const CModifierKeys& modifiers)
{
    CScrollPane* pane = GetScrollPane();
    if (pane == nullptr)
        return false;
    Point line;
    Point page;
    GetSteps(*pane, line, page);
    const Point step = (modifiers.bits & CModifierKeys::kPageScroll) != 0 ? page : line;
    Point delta{Scaled(step.x, count), Scaled(step.y, count)};
    // The pane may change both the delta and the axes, so the axes are tested only after this
    // call. The value 1 means horizontal, 2 vertical and 3 both.
    pane->AdjustWheelScroll(delta, axes, count, modifiers);
    if (axes == 2 || axes == 3)
        if (CScrollbarControl* bar = GetVerticalBar()) {
            const Point position = ScrollPositionOf(*pane);
            const int32_t y = WrapAdd(position.y, delta.y);
            bar->SetAllWithPage(y, 0.0, ScrollRangeOf(*pane).y, pane->FrameHeight());
            pane->ScrollTo(Point{position.x, y}, false, false);
        }
    if (axes == 1 || axes == 3)
        if (CScrollbarControl* bar = GetHorizontalBar()) {
            // The position is read again after the vertical scroll. Reusing the earlier one would
            // undo that scroll when both axes move.
            const Point position = ScrollPositionOf(*pane);
            const int32_t x = WrapAdd(position.x, delta.x);
            bar->SetAllWithPage(x, 0.0, ScrollRangeOf(*pane).x, pane->FrameWidth());
            pane->ScrollTo(Point{x, position.y}, false, false);
        }
    // The wheel counts as handled whenever there is a pane, even if the axis has no bar and
    // nothing scrolled.
    return true;
}

// Fills in only the sizes the layout left unset. A bar asks for its minimum length plus gaps along
// its own axis; across it, the thickness counts only if no other bar sets that size. A horizontal
// bar alone, with no border or gaps, thus measures 64 by 16.
template <>
void CPaneBuilder<CScroller>::Measure(CView* parent, CViewParams& params)
{
    const uint32_t attributes = ReadAttributes(params);
    const int32_t frameStyle = ReadScrollerFrameStyle(params, attributes);
    const int32_t t = CScroller::GetBarThickness(ReadScrollbarStyle(params, CScroller::kScrollbarStyle_Default));
    const Rect size = ReadFrameSize(params, Rect{0, 0, 0, 0});
    const Rect edges = GetFrameInsets(frameStyle);
    // Each side takes the wider of the requested frame size and the inset of the frame style, so 2
    // against 5 gives 5.
    auto band = [](int32_t width, int32_t edge) { return width > edge ? width : edge; };
    const int32_t left = band(size.left, edges.left), top = band(size.top, edges.top);
    const int32_t right = band(size.right, edges.right), bottom = band(size.bottom, edges.bottom);
    const bool hasX = (attributes & CScroller::kScroller_XBar) != 0;
    const bool hasY = (attributes & CScroller::kScroller_YBar) != 0;
    const bool hasBox = (attributes & CScroller::kScroller_SizeBox) != 0;
    constexpr int32_t kUnset = CViewParams::kUnset;
    if (params.width == kUnset || params.height == kUnset) {
        const Rect gap = ReadScrollerGap(params, Rect{0, 0, 0, 0});
        if (params.width == kUnset)
            params.width = left + right +
                           (hasX ? kMinimumBarLength + ClampGap(gap.left) + ClampGap(gap.right)
                                 : (hasY ? t : (hasBox ? kSizeBoxSide : 0)));
        if (params.height == kUnset)
            params.height = top + bottom +
                            (hasY ? kMinimumBarLength + ClampGap(gap.top) + ClampGap(gap.bottom)
                                  : (hasX ? t : (hasBox ? kSizeBoxSide : 0)));
    }
    // The margins make room for the bars but not for a lone size box, as the insets do. They are
    // set before the base class measures, so that it works with the completed values.
    SetUnsetMargins(params, Rect{left, top, right + (hasY ? t : 0), bottom + (hasX ? t : 0)});
    CPaneBuilder<CFramePane>::Measure(parent, params);
}

void CScroller::MakeControls(const Rect& h, const Rect& v, const Rect& corner)
{
    const bool hasX = (attributes_ & kScroller_XBar) != 0;
    const bool hasY = (attributes_ & kScroller_YBar) != 0;
    const bool hasBox = (attributes_ & kScroller_SizeBox) != 0;
    const bool mirrored = IsMirrored();
    // Styles 1 to 3 are drawn by the framework; any other is the system's bar.
    const bool custom = style_ >= kScrollbarStyle_Outline && style_ <= kScrollbarStyle_VantorMini;
    // The controls get this scroller as parent and no pointer is kept; the ids passed here are how
    // they are found later. Their values start at zero until a pane registers.
    auto makeBar = [&](const Rect& frame, uint32_t binding, uint32_t id, int32_t orientation) {
        if (custom)
            new CCustomScrollbar(this, frame, 0, binding, id, style_, orientation, 0.0, 0.0, 0.0, 0.0, true);
        else
            new CScrollBar(this, frame, 0, binding, id, orientation, 0.0, 0.0, 0.0, 0.0, true);
    };
    if (hasX)
        makeBar(h, kBind_Bottom | kBind_XSizeable, GetHorizontalBarID(), 1);
    if (hasY)
        makeBar(v, (mirrored ? kBind_Left : kBind_Right) | kBind_YSizeable, GetVerticalBarID(), 2);
    // Two bars leave an empty corner, so a box is made there even if none was asked for; the last
    // argument marks that case.
    if (hasBox || (hasX && hasY))
        new CSizeBox(this, corner, 0, (mirrored ? kBind_Left : kBind_Right) | kBind_Bottom, GetSizeBoxID(), true,
                     !hasBox);
}

CSizeBox* CScroller::GetSizeBox() const
{
    return dynamic_cast<CSizeBox*>(FindSubview(GetSizeBoxID(), false));
}

CView* CScroller::GetSizeBoxView() const
{
    return GetSizeBox();
}

}  // namespace Tarvik
