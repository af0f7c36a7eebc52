/*
 * Implements a divider that resizes the two panes beside it by dragging, by code or by a
 * double-click that closes one pane and opens it again. The panes are named by ID and looked up
 * anew for each operation, then put in screen order, which a right-to-left interface exchanges.
 * MoveTo() and ToggleSnap() both end in PlaceAt(), which moves the bar and makes the panes meet
 * its edges. Dragging is left to a tracker object; afterwards the bar compares its frame and snap
 * distance with those before the drag to keep the snapped state. The preset vertical and
 * horizontal bars only read their parameters under other names.
 */
#include "framework/controls/CSizeBar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "framework/panes/PaneFields.h"
#include "framework/controls/ControlSizes.h"
#include "framework/process/CProcess.h"
#include "framework/core/CService.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CContext.h"
#include "framework/views/CCursor.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "framework/views/ViewReaders.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace {

// Below this interface brightness the dark icon is shown.
constexpr double kDarkInterface = 0.47;
// The icon set's normal and rollover pictures.
constexpr int32_t kIconNormal = 0;
constexpr int32_t kIconRollover = 2;
// Thickness across the bar and length along it that a bar measures when the layout sets none.
constexpr int32_t kBarThickness = 7;
constexpr int32_t kBarLength = 11;
// More frames than any display shows in the animation's time.
constexpr int32_t kMostAnimationFrames = 10000;

double BarBrightness()
{
    CProcess* process = CProcess::Get();
    // Without a process the brightness is 1.0: colours stay unscaled and the normal icon is used.
    return process != nullptr ? process->GetInterfaceBrightness() : 1.0;
}

CInk ScaledInk(const CColor* colour, double b)
{
    CColor c{0xFF000000u};
    if (colour != nullptr) {
        // Each channel is clamped so that it cannot spill into its neighbour when the three are
        // packed: 192 at brightness 0.5 becomes 96, at 2.0 it stops at 255. A missing colour
        // leaves opaque black.
        auto scale = [b](uint8_t v) { return static_cast<uint32_t>(std::clamp(v * b, 0.0, 255.0)); };
        c.argb = 0xFF000000u | (scale(colour->Red()) << 16) | (scale(colour->Green()) << 8) | scale(colour->Blue());
    }
    CInk ink = CInk::CInkFromColor(c, 0);
    ink.SetColor(c);
    return ink;
}

bool BarHasArea(const Rect& r)
{
    return r.left < r.right && r.top < r.bottom;
}

int32_t BarCentre(int32_t a, int32_t b)
{
    // The difference is taken in 64 bits, so far-apart coordinates do not overflow. Between 0 and
    // 7 the centre is 3.
    return static_cast<int32_t>(a + (int64_t{b} - a) / 2);
}

}  // namespace

CSizeBar::CSizeBar(CView* parent, const CViewParams& params) : CPane(parent, params)
{
    orientation_ = params.GetInt("orientation", 0) != 0 ? kSizeBar_Horizontal : kSizeBar_Vertical;
    snapDirection_ = params.GetInt("snap_direction", 0);
    limitKind_ = params.GetInt("limit_kind", 0);
    firstID_ = params.GetIDOr("left_id", 0);
    secondID_ = params.GetIDOr("right_id", 0);
    firstMinimum_ = params.GetInt("left_min", 0);
    secondMinimum_ = params.GetInt("right_min", 0);
    animated_ = params.GetBool("animated", false);
    ReadLook(params);
}

CSizeBar::CSizeBar(CView* parent, const CViewParams& params, const Rect& frame, uint32_t options, uint32_t binding,
                   uint32_t id, const Settings& settings)
    : CPane(parent, params, frame, id, options | kView_InvalidOnActivate, binding),
      orientation_(settings.orientation != 0 ? kSizeBar_Horizontal : kSizeBar_Vertical),
      snapDirection_(settings.snapDirection), limitKind_(settings.limitKind), firstID_(settings.firstID),
      secondID_(settings.secondID), firstMinimum_(settings.firstMinimum), secondMinimum_(settings.secondMinimum),
      animated_(settings.animated)
{
    ReadLook(params);
}

void CSizeBar::ReadLook(const CViewParams& params)
{
    // Both constructors come here, so every bar gets its icons and direction flag from the
    // parameters even when its other settings arrive as a structure.
    iconOffset_ = ReadIconOffset(params, Point{0, 0});
    alwaysL2R_ = params.GetBool("alwaysL2R", false);
    icon_ = ReadIcon(params);
    darkIcon_ = params.GetIcon("icon_dbg");
}

CSizeBar::~CSizeBar()
{
    Release();
}

int32_t CSizeBar::Ease(int32_t n, double x)
{
    const double halfPi = static_cast<double>(1.5707963705062866f);
    // A quarter sine wave starts fast and slows towards the end: for a distance of 100, a third of
    // the time already covers sin(30 degrees) * 100 = 50. The result is held within 0..n, and a
    // NaN gives 0.
    const double eased = Round(std::sin(x * halfPi) * n);
    if (!(eased > 0))
        return 0;
    return eased >= n ? n : static_cast<int32_t>(eased);
}

void CSizeBar::GetMinimumSize(Point& out) const
{
    out = IsUpright() ? Point{kBarThickness, kBarLength} : Point{kBarLength, kBarThickness};
}

bool CSizeBar::RolesExchanged() const
{
    return RTL_IsRTL() != 0 && !alwaysL2R_;
}

CView* CSizeBar::FindPane(uint32_t id) const
{
    // An ID of 0 stands for a side without a pane.
    if (id == 0)
        return nullptr;
    CContext* context = GetContext();
    if (context == nullptr)
        return nullptr;
    CView* pane = context->FindSubview(id, true);
    // The bar itself is no pane it sizes.
    return pane == this ? nullptr : pane;
}

void CSizeBar::FindPanes(CView*& first, CView*& second) const
{
    first = FindPane(firstID_);
    second = FindPane(secondID_);
    // From here on first is the pane before the bar on screen and second the one after it, which
    // PlaceAt() relies on. In a mirrored interface the pane named by "left_id" therefore comes out
    // as second.
    if (RolesExchanged())
        std::swap(first, second);
}

int32_t CSizeBar::GetMinimumBefore()
{
    // A minimum stays with its own pane: when the roles are exchanged, the "left_min" value is
    // answered by GetMinimumAfter().
    return RolesExchanged() ? secondMinimum_ : firstMinimum_;
}

int32_t CSizeBar::GetMinimumAfter()
{
    return RolesExchanged() ? firstMinimum_ : secondMinimum_;
}

void CSizeBar::GetRect(const CView* view, Rect& out) const
{
    view->GetFrameInParent(out);
}

Rect CSizeBar::Shifted(const Rect& r, int32_t by) const
{
    Rect out = r;
    // The bar moves only across its own length: sideways when upright, up or down when lying.
    if (IsUpright()) {
        out.left += by;
        out.right += by;
    } else {
        out.top += by;
        out.bottom += by;
    }
    return out;
}

void CSizeBar::SetPaneFrame(CView* pane, const Rect& rect)
{
    if (pane == nullptr)
        return;
    // A pane squeezed to nothing is hidden before it gets its empty frame, and one that has room
    // again is moved before it is shown, so it does not appear at a stale place.
    if (BarHasArea(rect)) {
        pane->MoveFrameTo(rect);
        pane->Show();
        return;
    }
    pane->Hide();
    pane->MoveFrameTo(rect);
}

void CSizeBar::PlaceAt(const Rect& b, int32_t offset, CView* first, CView* second)
{
    // The offset counts from b, not from where the bar is now, so repeated calls with the same b
    // do not add up. An upright bar at 100..107 moved by -30 lands on 70..77; the first pane then
    // ends at 70 and the second starts at 77. Their outer edges stay, and both panes must exist.
    const Rect bar = Shifted(b, offset);
    MoveFrameTo(bar);
    Rect f, s;
    GetRect(first, f);
    GetRect(second, s);
    if (IsUpright()) {
        f.right = bar.left;
        s.left = bar.right;
    } else {
        f.bottom = bar.top;
        s.top = bar.bottom;
    }
    SetPaneFrame(first, f);
    SetPaneFrame(second, s);
}

int32_t CSizeBar::GetPosition()
{
    Rect r;
    GetFrameInParent(r);
    // Mirrored positions count from the right edge of the context: with a width of 800 and the
    // bar's left at 500, the position is 300. MoveTo() turns 300 back into 500 the same way.
    if (RolesExchanged()) {
        if (CContext* context = GetContext()) {
            Rect root;
            context->GetFrameRect(root);
            return root.right - root.left - r.left;
        }
    }
    return r.left;
}

void CSizeBar::MoveTo(int32_t position)
{
    CView *first = nullptr, *second = nullptr;
    FindPanes(first, second);
    if (RolesExchanged()) {
        if (CContext* context = GetContext()) {
            Rect root;
            context->GetFrameRect(root);
            position = root.right - root.left - position;
        }
    }
    // With only one pane found nothing moves, not even the bar.
    if (first == nullptr || second == nullptr)
        return;
    Rect b;
    GetFrameInParent(b);
    PlaceAt(b, static_cast<int32_t>(int64_t{position} - Start(b)), first, second);
}

int32_t CSizeBar::SnapDistance(CView* first, CView* second) const
{
    // A result of 0 can mean no snapping, a missing pane or a pane that is already closed, so
    // MouseDownPrimary() tests the first two separately.
    if (snapDirection_ == kSizeBar_SnapNone || first == nullptr || second == nullptr)
        return 0;
    Rect b, f, s;
    GetFrameInParent(b);
    GetRect(first, f);
    GetRect(second, s);
    // The distance is the room left in the pane that would close: a first pane starting at 0 and a
    // bar at 150 give 150.
    if (snapDirection_ == kSizeBar_SnapLeft)
        return Start(b) - Start(f);
    if (snapDirection_ == kSizeBar_SnapRight)
        return End(s) - End(b);
    return 0;
}

CSizeBarTracker* CSizeBar::CreateTracker()
{
    CView* first = FindPane(firstID_);
    CView* second = FindPane(secondID_);
    // The tracker exchanges the panes itself in a right-to-left interface; a bar that is
    // never mirrored hands them over exchanged so that they come out in their own places.
    if (RTL_IsRTL() != 0 && alwaysL2R_)
        std::swap(first, second);
    // The tracker belongs to the caller; MouseDownPrimary() holds it in a unique_ptr for the
    // length of the drag.
    return new CSizeBarTracker(this, first, second, IsUpright());
}

void CSizeBar::MouseDownPrimary(const CMouseEvent& event)
{
    if (!IsActive() || !IsEnabled())
        return;
    CView *first = nullptr, *second = nullptr;
    FindPanes(first, second);
    // One pane is enough to start a drag, but the snap distance needs both.
    if (first == nullptr && second == nullptr)
        return;
    std::unique_ptr<CSizeBarTracker> tracker(CreateTracker());
    Rect b0;
    GetFrameInParent(b0);
    const bool both = first != nullptr && second != nullptr;
    // Measured before the drag, because this is the size a later double-click has to bring back.
    const int32_t d0 = both ? SnapDistance(first, second) : 0;
    Point offset{0, 0};
    GetOffsetToScreen(offset);
    CMouseEvent onScreen = event;
    onScreen.x = static_cast<int32_t>(int64_t{event.x} + offset.x);
    onScreen.y = static_cast<int32_t>(int64_t{event.y} + offset.y);
    tracker->Track(onScreen);
    // The panes may have gone while the drag ran.
    FindPanes(first, second);
    const int32_t d1 = SnapDistance(first, second);
    Rect b1;
    GetFrameInParent(b1);
    // The drag closed the pane: the distance fell from, say, 150 to 0. The bar now counts as
    // snapped with 150 remembered, so ToggleSnap() opens it to that size.
    if (snapDirection_ != kSizeBar_SnapNone && first != nullptr && second != nullptr && d1 == 0 && d0 > 0) {
        snapped_ = true;
        sizeBeforeSnapping_ = d0;
    } else if (b1.left != b0.left || b1.top != b0.top || b1.right != b0.right || b1.bottom != b0.bottom) {
        // Any other movement ends the snapped state. A press that moves nothing keeps it, so a
        // double-click can still open a closed pane.
        snapped_ = false;
    }
}

bool CSizeBar::MultiClickPrimary(const CMouseEvent& /*event*/, int32_t count)
{
    if (count != 2 || !IsActive() || !IsEnabled())
        return false;
    ToggleSnap();
    return true;
}

void CSizeBar::ToggleSnap()
{
    CView *first = nullptr, *second = nullptr;
    FindPanes(first, second);
    if (snapDirection_ == kSizeBar_SnapNone || first == nullptr || second == nullptr)
        return;
    Rect b, f, s;
    GetFrameInParent(b);
    GetRect(first, f);
    GetRect(second, s);
    const bool rtl = RTL_IsRTL() != 0;
    // The side turns round with the interface direction: kSizeBar_SnapLeft moves the bar towards
    // the first pane normally and towards the second in a right-to-left interface.
    const bool towardsFirst =
        (snapDirection_ == kSizeBar_SnapLeft && !rtl) || (snapDirection_ == kSizeBar_SnapRight && rtl);
    int32_t t = 0;
    if (towardsFirst) {
        if (!snapped_) {
            snapped_ = true;
            // With the first pane starting at 0 and the bar at 150, the bar moves by -150 and 150
            // is remembered; the next toggle moves it by +150, back to where it was.
            sizeBeforeSnapping_ = Start(b) - Start(f);
            t = -sizeBeforeSnapping_;
        } else {
            snapped_ = false;
            t = sizeBeforeSnapping_;
        }
    } else {
        if (!snapped_) {
            snapped_ = true;
            // The mirror case: a second pane ending at 800 and a bar ending at 600 close by moving
            // +200.
            sizeBeforeSnapping_ = End(s) - End(b);
            t = sizeBeforeSnapping_;
        } else {
            snapped_ = false;
            t = -sizeBeforeSnapping_;
        }
    }
    if (t == 0)
        return;
    if (animated_ && IsShown()) {
        // The context need not be a window; without one the frames are still set, only the forced
        // redraw is left out.
        CWindow* window = dynamic_cast<CWindow*>(GetContext());
        const double t0 = GetTickSeconds();
        // The absolute value of INT32_MIN does not fit an int, so it is taken as INT32_MAX.
        const int32_t n = t == INT32_MIN ? INT32_MAX : std::abs(t);
        // A clock that stands still or runs backwards must not hold the animation for ever.
        int32_t frames = 0;
        // Steps follow the clock and not a frame count, so a slow display shows fewer steps in the
        // same time. Each one is placed from the original frame b.
        for (double e = 0; e < kAnimationSeconds && frames < kMostAnimationFrames; e = GetTickSeconds() - t0) {
            ++frames;
            if (e < 0)
                break;
            const int32_t o = Ease(n, e / kAnimationSeconds);
            // Ease() works on the distance alone; the direction is put back here.
            PlaceAt(b, t < 0 ? -o : o, first, second);
            if (window != nullptr) {
                // Redrawn and flushed at each step, because the loop does not return to its caller
                // until the animation is over.
                window->Redraw();
                if (CSystemPort* port = window->GetPort())
                    port->Flush();
            }
        }
    }
    // Sets the exact end position. The loop stops once the time is up, so its last step can fall
    // short; without animation this is the only move.
    PlaceAt(b, t, first, second);
}

void CSizeBar::MouseEntered(const CMouseLocation& /*location*/)
{
    // Draw() picks the rollover picture from this bit, so it has to be set before the redraw.
    stateBits_ |= kSizeBarPointed;
    DrawOwnDrawNow(false);
}

void CSizeBar::MouseExited()
{
    stateBits_ &= ~kSizeBarPointed;
    DrawOwnDrawNow(false);
}

void CSizeBar::SetCursor(const CMouseLocation& /*location*/)
{
    // The same condition as in MouseDownPrimary(): the sizing cursor appears only where a press
    // may start a drag.
    if (IsActive() && IsEnabled())
        (IsUpright() ? GetCursor25021() : GetCursor25022()).SetCurrent();
    else
        GetArrowCursor().SetCurrent();
}

void CSizeBar::Draw(const CRegion& /*region*/)
{
    CSystemPort* port = GetPort();
    if (port == nullptr)
        return;
    const double b = BarBrightness();
    Rect i;
    GetInterior(i);
    // The normal icon alone decides between the picture and the drawn bar, even when the dark one
    // is then shown.
    if (icon_.GetWidth() > 0) {
        // The parent's background goes down first, since the picture need not cover the whole
        // interior.
        if (CView* parent = GetParent()) {
            const CInk* background = nullptr;
            parent->GetBackgroundInk(background, nullptr);
            if (background != nullptr)
                port->EraseRectWith(i, *background);
        }
        const CPictureSet& set = b < kDarkInterface ? darkIcon_ : icon_;
        const CPicture picture = set.GetByIndex((stateBits_ & kSizeBarPointed) != 0 ? kIconRollover : kIconNormal);
        // Offsets come from the layout: kept within the coordinate range.
        const int32_t left = ClampedSum(i.left, iconOffset_.x), top = ClampedSum(i.top, iconOffset_.y);
        port->DrawPicture(picture,
                          Rect{left, top, ClampedSum(left, picture.GetWidth()), ClampedSum(top, picture.GetHeight())});
        return;
    }
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    if (tools == nullptr)
        return;
    const CInk darkShadow = ScaledInk(tools->GetDarkShadowColor(), b);
    const CInk hilite = ScaledInk(tools->GetHiliteColor(), b);
    const CInk light = ScaledInk(tools->GetLightColor(), b);
    const CInk face = ScaledInk(tools->GetFaceColor(), b);
    const CInk shadow = ScaledInk(tools->GetShadowColor(), b);
    const int32_t cx = BarCentre(i.left, i.right), cy = BarCentre(i.top, i.bottom);
    // On a bar too thin for all its layers some rectangles come out empty or reversed; these are
    // skipped.
    auto fill = [port](const Rect& r, const CInk& ink) {
        if (BarHasArea(r))
            port->FillRectWith(r, ink);
    };
    if (IsUpright()) {
        // For an interior 7 wide starting at 0, the centre is 3: column 0 is dark shadow, 1 and 2
        // hilite, 3 light, 4 and 5 face, 6 shadow. The two grip lines are 11 long and come last,
        // because they lie over the hilite and face at columns 2 and 4.
        fill({i.left, i.top, i.left + 1, i.bottom}, darkShadow);
        fill({i.left + 1, i.top, cx, i.bottom}, hilite);
        fill({cx, i.top, cx + 1, i.bottom}, light);
        fill({cx + 1, i.top, i.right - 1, i.bottom}, face);
        fill({i.right - 1, i.top, i.right, i.bottom}, shadow);
        fill({cx - 1, cy - 5, cx, cy + 6}, shadow);
        fill({cx + 1, cy - 5, cx + 2, cy + 6}, shadow);
    } else {
        // The same layers turned by a quarter: rows from top to bottom, with the grip lines lying
        // along the bar.
        fill({i.left, i.top, i.right, i.top + 1}, darkShadow);
        fill({i.left, i.top + 1, i.right, cy}, hilite);
        fill({i.left, cy, i.right, cy + 1}, light);
        fill({i.left, cy + 1, i.right, i.bottom - 1}, face);
        fill({i.left, i.bottom - 1, i.right, i.bottom}, shadow);
        fill({cx - 5, cy - 1, cx + 6, cy}, shadow);
        fill({cx - 5, cy + 1, cx + 6, cy + 2}, shadow);
    }
}

// ---- the preset bars ----

struct CVerticalSizeBar::Built {
    CSizeBar::Settings settings;
    PaneFields pane;
};

namespace {

// Reads all settings before the base class is built, as its constructor needs the frame and the
// settings together. It is a template because each preset bar has its own Built type.
template <class Built>
Built ReadPresetBar(const CView* parent, const CViewParams& params, int32_t orientation, const char* firstID,
                    const char* secondID, const char* firstMinimum, const char* secondMinimum)
{
    Built out;
    out.settings.orientation = orientation;
    out.settings.animated = params.GetBool("animated", false);
    out.settings.secondMinimum = params.GetInt(secondMinimum, 0);
    out.settings.firstMinimum = params.GetInt(firstMinimum, 0);
    out.settings.limitKind = params.GetInt("limit_kind", 0);
    out.settings.snapDirection = params.GetInt("snap_direction", 0);
    out.settings.secondID = params.GetIDOr(secondID, 0);
    out.settings.firstID = params.GetIDOr(firstID, 0);
    out.pane = ReadPaneFields(parent, params, 0);
    return out;
}

}  // namespace

// Delegates so that one Built value, read once, can feed all the arguments of the CSizeBar
// constructor.
CVerticalSizeBar::CVerticalSizeBar(CView* parent, const CViewParams& params)
    : CVerticalSizeBar(
          parent, params,
          ReadPresetBar<Built>(parent, params, kSizeBar_Vertical, "left_id", "right_id", "left_min", "right_min"))
{
}

CVerticalSizeBar::CVerticalSizeBar(CView* parent, const CViewParams& params, const Built& built)
    : CSizeBar(parent, params, built.pane.frame, built.pane.options, built.pane.binding, built.pane.id, built.settings)
{
}

struct CHorizontalSizeBar::Built {
    CSizeBar::Settings settings;
    PaneFields pane;
};

// "top_id" and "top_min" fill the first pane's settings and the "bottom" ones the second's, so the
// shared code needs no case for this bar.
CHorizontalSizeBar::CHorizontalSizeBar(CView* parent, const CViewParams& params)
    : CHorizontalSizeBar(
          parent, params,
          ReadPresetBar<Built>(parent, params, kSizeBar_Horizontal, "top_id", "bottom_id", "top_min", "bottom_min"))
{
}

CHorizontalSizeBar::CHorizontalSizeBar(CView* parent, const CViewParams& params, const Built& built)
    : CSizeBar(parent, params, built.pane.frame, built.pane.options, built.pane.binding, built.pane.id, built.settings)
{
}

// ---- builders ----

template <>
void CPaneBuilder<CSizeBar>::DefineConstants(CViewParams& params)
{
    params.DefineConstant("kSizeBar_LimitNone", 0);
    params.DefineConstant("kSizeBar_LimitHard", 1);
    params.DefineConstant("kSizeBar_LimitSoft", 2);
    params.DefineConstant("kSizeBar_SnapNone", 0);
    params.DefineConstant("kSizeBar_SnapLeft", 1);
    params.DefineConstant("kSizeBar_SnapRight", 2);
    params.DefineConstant("kSizeBar_Vertical", 0);
    params.DefineConstant("kSizeBar_Horizontal", 1);
}

template <>
void CPaneBuilder<CSizeBar>::Measure(CView* parent, CViewParams& params)
{
    const bool lying = params.GetInt("orientation", 0) > 0;
    // A lying bar measures 11 by 7 and an upright one 7 by 11.
    FillUnsetSize(params, lying ? kBarLength : kBarThickness, lying ? kBarThickness : kBarLength);
    CPaneBuilder<CPane>::Measure(parent, params);
}

template <>
void CPaneBuilder<CVerticalSizeBar>::DefineConstants(CViewParams& params)
{
    params.DefineConstant("kVerticalSizeBar_SnapNone", 0);
    params.DefineConstant("kVerticalSizeBar_SnapLeft", 1);
    params.DefineConstant("kVerticalSizeBar_SnapRight", 2);
}

template <>
void CPaneBuilder<CVerticalSizeBar>::Measure(CView* parent, CViewParams& params)
{
    FillUnsetSize(params, kBarThickness, kBarLength);
    CPaneBuilder<CSizeBar>::Measure(parent, params);
}

template <>
void CPaneBuilder<CHorizontalSizeBar>::DefineConstants(CViewParams& params)
{
    // Up and down have the same values 1 and 2 as the base bar's left and right, so a single snap
    // direction field serves both orientations.
    params.DefineConstant("kHorizontalSizeBar_SnapNone", 0);
    params.DefineConstant("kHorizontalSizeBar_SnapUp", 1);
    params.DefineConstant("kHorizontalSizeBar_SnapDown", 2);
}

template <>
void CPaneBuilder<CHorizontalSizeBar>::Measure(CView* parent, CViewParams& params)
{
    // Filled before the CSizeBar builder runs, because that one goes by "orientation" and would
    // choose the upright 7 by 11 when the parameter is absent.
    FillUnsetSize(params, kBarLength, kBarThickness);
    CPaneBuilder<CSizeBar>::Measure(parent, params);
}

}  // namespace Tarvik
