/*
 * Lays out, paints and tracks a scroll bar made of a track, a thumb and two arrows. CalcPartRects
 * is the centre: painting, hit testing, invalidation and the conversion between thumb offset and
 * value all rest on its rectangles, so they agree with each other. The rollover part, the pressed
 * part and the value are the shared state, and changes to them invalidate the parts concerned
 * before one redraw. A press creates a CScrollbarTracker, which moves the value through
 * SetTrackingState and sends the messages itself, because that method is silent.
 */
#include "framework/controls/CCustomScrollbar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/controls/ControlSizes.h"
#include "framework/process/CMessenger.h"
#include "framework/process/CProcess.h"
#include "framework/core/CService.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CCursor.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

// The debugging look of the plain styles. Written without alpha; GDI brushes ignore
// alpha, so they are drawn opaque.
constexpr uint32_t kTrackColour = 0xFFFF00;
constexpr uint32_t kArrowColour = 0x0000FF;
constexpr uint32_t kThumbColour = 0xFF0000;
constexpr uint32_t kPressedColour = 0xFF00FF;
constexpr uint32_t kRolloverColour = 0x00FF00;
// The picture thumbs' end caps are this long.
constexpr int32_t kThumbCap = 3;

bool HasArea(const Rect& r)
{
    return r.left < r.right && r.top < r.bottom;
}

bool Contains(const Rect& r, const Point& p)
{
    // The right and bottom edges lie outside, so neighbouring parts never both claim a point and
    // an empty rectangle contains none. The 64-bit step keeps the subtraction from overflowing at
    // the lowest coordinate.
    return r.left <= p.x && p.x <= int64_t{r.right} - 1 && r.top <= p.y && p.y <= int64_t{r.bottom} - 1;
}

CInk OpaqueInk(uint32_t rgb)
{
    // The colour constants have no alpha, so it is added here: 0xFF0000 becomes 0xFFFF0000.
    return CInk::CInkFromColor(CColor{0xFF000000u | rgb}, 0);
}

double Brightness()
{
    CProcess* process = CProcess::Get();
    return process != nullptr ? process->GetInterfaceBrightness() : 1.0;
}

// Integer-division centre of two edges, as the pictures are placed.
int32_t Centre(int32_t a, int32_t b)
{
    // The difference is taken in 64 bits, as two far edges could overflow 32. The half is cut
    // towards a: 10 and 17 give 13.
    return static_cast<int32_t>(a + (int64_t{b} - a) / 2);
}

// A double to a pixel count without overflow.
int32_t ClampToInt(double x)
{
    // Only NaN differs from itself. It must be caught here, since clamp would let it through and
    // converting it to an integer is undefined.
    if (!(x == x))
        return 0;
    return static_cast<int32_t>(std::clamp(x, -1.0e9, 1.0e9));
}

}  // namespace

CCustomScrollbar::Metrics CCustomScrollbar::MetricsOf(int32_t style)
{
    switch (style) {
        case kScrollbarStyle_Vantor: return {15, 14, 15};
        case kScrollbarStyle_VantorMini: return {11, 10, 8};
        default: return {16, 18, 18};
    }
}

CCustomScrollbar::CCustomScrollbar(CView* parent, const CViewParams& params)
    : CPane(parent, params),
      CScrollbarControl(ReadControlValue(params, 0.0), ReadControlMinimum(params, 0.0), ReadControlMaximum(params, 0.0),
                        ReadScrollPage(params, 0.0), ReadScrollButtonIncrement(params, 1.0),
                        ReadScrollPageIncrement(params, 10.0)),
      style_(ReadScrollbarStyle(params, 0))
{
    Finish(ReadSliderOrientation(params, 0));
}

CCustomScrollbar::CCustomScrollbar(CView* parent, const Rect& frame, uint32_t options, uint32_t binding, uint32_t id,
                                   int32_t style, int32_t orientation, double value, double minimum, double maximum,
                                   double pageSize, bool wholeValues)
    : CPane(parent, frame, id, options, binding), CScrollbarControl(value, minimum, maximum, pageSize, 1.0, 10.0),
      style_(style), wholeValues_(wholeValues)
{
    Finish(orientation);
}

// The common end of both constructors. It runs in their bodies, when the pane base is built and
// its frame can be asked for.
void CCustomScrollbar::Finish(int32_t orientation)
{
    if (orientation == kSlider_Horizontal) {
        vertical_ = false;
    } else if (orientation == kSlider_Vertical) {
        vertical_ = true;
    } else {
        Rect frame;
        GetFrameRect(frame);
        // Without a set orientation the longer side decides. A square frame counts as horizontal,
        // because the height must be strictly greater.
        vertical_ = int64_t{frame.bottom} - frame.top > int64_t{frame.right} - frame.left;
    }
    SetInvalidOnActivate(true);
    SetDrawBuffered(true);
    Constrain();
}

CCustomScrollbar::~CCustomScrollbar()
{
    Release();
}

void CCustomScrollbar::SetAllWithPage(double value, double minimum, double maximum, double pageSize)
{
    // The store comes first in the condition, so a hidden bar still takes the new values and only
    // the invalidation is skipped.
    if (StoreAllWithPage(value, minimum, maximum, pageSize) && IsShown())
        InvalidateOwnDraw();
}

void CCustomScrollbar::GetMinimumSize(Point& out) const
{
    const int32_t b = MetricsOf(style_).breadth;
    // The breadth goes across the bar and the shortest length along it.
    out = vertical_ ? Point{b, kShortestBar} : Point{kShortestBar, b};
}

bool CCustomScrollbar::CanScroll()
{
    // False for an empty range and also for a NaN bound, as NaN is not greater than 0.
    // CalcPartRects draws the same line, so a bar that cannot scroll has no thumb either.
    return std::fabs(maximum_ - minimum_) > 0;
}

// The four numbers are arguments rather than read from the members, so that GetThumbOffset and
// GetValueForThumbOffset can ask where the thumb would be for another value. Null outputs are
// skipped.
void CCustomScrollbar::CalcPartRects(double value, double minimum, double maximum, double pageSize, Rect* track,
                                     Rect* thumb, Rect* firstArrow, Rect* secondArrow) const
{
    Rect f;
    GetInterior(f);
    const Metrics m = MetricsOf(style_);
    double range = maximum - minimum;
    double p = value - minimum;
    const double page = std::fabs(pageSize);
    // A reversed range is mirrored so that the rest can work with positive numbers: minimum 10,
    // maximum 0 and value 7 give a range of 10 and a position of 3.
    if (range < 0) {
        range = -range;
        p = -p;
    }
    const Rect empty{0, 0, 0, 0};
    // NaN counts as nothing to scroll.
    if (!(range > 0)) {
        // With nothing to scroll the track takes the whole interior, and the thumb and both arrows
        // are empty. Callers recognise this case by a thumb without area.
        if (track != nullptr)
            *track = f;
        for (Rect* r : {thumb, firstArrow, secondArrow})
            if (r != nullptr)
                *r = empty;
        return;
    }
    // The range counts only the positions the value can take, so the page is added to get the
    // whole content. A page of 25 with a range of 0 to 75 shows 25 of 100, and the thumb takes a
    // quarter of the track.
    const double fraction = std::min(page / (page + range), 1.0);
    // Written as a negation so that a NaN position also lands at the start.
    if (!(p > 0))
        p = 0;
    else if (p >= range)
        p = range;
    const double q = p / range;
    const int32_t a = m.arrow;
    // Frames come from layouts: every sum is kept within the coordinate range.
    Rect first, second, t;
    int32_t length = 0;
    if (!vertical_) {
        first = {f.left, f.top, ClampedSum(f.left, a), f.bottom};
        second = {ClampedSum(f.right, -a), f.top, f.right, f.bottom};
        t = {ClampedSum(f.left, a), f.top, ClampedSum(f.right, -a), f.bottom};
        length = ClampedSum(t.right, -int64_t{t.left});
    } else {
        first = {f.left, f.top, f.right, ClampedSum(f.top, a)};
        second = {f.left, ClampedSum(f.bottom, -a), f.right, f.bottom};
        t = {f.left, ClampedSum(f.top, a), f.right, ClampedSum(f.bottom, -a)};
        length = ClampedSum(t.bottom, -int64_t{t.top});
    }
    // On a track 100 long, a page of 25 and a range of 0 to 75 give a thumb of 25. That leaves 75
    // to travel, so value 30, which is 0.4 of the range, puts the thumb 30 past the track's start.
    int32_t thumbLength = ClampToInt(Round(fraction * length));
    if (thumbLength < m.shortestThumb)
        thumbLength = m.shortestThumb;
    else if (thumbLength > length)
        thumbLength = length;
    // The offset is a share of the track left over by the thumb, not of the whole track; this way
    // the thumb's end meets the track's end exactly at the maximum.
    const int32_t offset = ClampToInt(Round(double(int64_t{length} - thumbLength) * q));
    const int32_t start = ClampedSum(vertical_ ? t.top : t.left, offset);
    Rect th = vertical_ ? Rect{f.left, start, f.right, ClampedSum(start, thumbLength)}
                        : Rect{start, f.top, ClampedSum(start, thumbLength), f.bottom};
    if (track != nullptr)
        *track = t;
    if (thumb != nullptr)
        *thumb = th;
    if (firstArrow != nullptr)
        *firstArrow = first;
    if (secondArrow != nullptr)
        *secondArrow = second;
}

void CCustomScrollbar::GetPartRects(Rect* track, Rect* thumb, Rect* firstArrow, Rect* secondArrow) const
{
    CalcPartRects(value_, minimum_, maximum_, pageSize_, track, thumb, firstArrow, secondArrow);
}

// The distance from the track's start to the thumb's start for the given value, which need not be
// the current one. It is 0 when there is no thumb.
int32_t CCustomScrollbar::GetThumbOffset(double value)
{
    Rect track, thumb;
    CalcPartRects(value, minimum_, maximum_, pageSize_, &track, &thumb, nullptr, nullptr);
    if (!HasArea(thumb))
        return 0;
    return ClampToInt(vertical_ ? double(thumb.top) - track.top : double(thumb.left) - track.left);
}

double CCustomScrollbar::GetValueForThumbOffset(int32_t offset)
{
    Rect track, thumb;
    // Laying the bar out at its maximum gives the longest way the thumb can travel, with the
    // shortest thumb length already counted in.
    CalcPartRects(maximum_, minimum_, maximum_, pageSize_, &track, &thumb, nullptr, nullptr);
    if (!HasArea(thumb))
        return minimum_;
    const int32_t travel = ClampToInt(vertical_ ? double(thumb.top) - track.top : double(thumb.left) - track.left);
    // A thumb that fills the track cannot move; this also keeps the division below from dividing
    // by zero.
    if (travel <= 0)
        return minimum_;
    // A pointer dragged past either end gives the value of that end. With a range of 0 to 150 and
    // a travel of 75, offset 30 gives 60, and offset 90 is held at 75 and gives 150.
    offset = std::clamp(offset, 0, travel);
    const double value = minimum_ + (maximum_ - minimum_) * offset / travel;
    return wholeValues_ ? Round(value) : value;
}

// With toThumbCentre the two page areas meet under the middle of the thumb, otherwise they stop at
// its edges. For a thumb from 40 to 60, the area before it ends at 50 or at 40, and the one after
// it starts at 50 or at 60. Parts without area come out as an empty rectangle.
void CCustomScrollbar::GetPartRect(int32_t part, Rect& out, bool toThumbCentre) const
{
    Rect track, thumb, first, second;
    GetPartRects(&track, &thumb, &first, &second);
    out = {0, 0, 0, 0};
    switch (part) {
        case kScrollbarPart_Track: out = track; break;
        case kScrollbarPart_Thumb: out = thumb; break;
        case kScrollbarPart_FirstArrow: out = first; break;
        case kScrollbarPart_SecondArrow: out = second; break;
        case kScrollbarPart_PageBefore:
        case kScrollbarPart_PageAfter: {
            if (!HasArea(thumb))
                break;
            const int32_t start = vertical_ ? thumb.top : thumb.left;
            const int32_t end = vertical_ ? thumb.bottom : thumb.right;
            const int32_t centre = Centre(start, end);
            out = track;
            const bool before = part == kScrollbarPart_PageBefore;
            const int32_t cut = toThumbCentre ? centre : (before ? start : end);
            // One reference picks the edge to move: the far edge of the area before the thumb, or
            // the near edge of the area after it. The other three edges stay those of the track.
            int32_t& edge = vertical_ ? (before ? out.bottom : out.top) : (before ? out.right : out.left);
            edge = cut;
            break;
        }
        default: break;
    }
}

int32_t CCustomScrollbar::HitTestPart(const Point& point) const
{
    Rect track, thumb, first, second;
    GetPartRects(&track, &thumb, &first, &second);
    // The thumb is tested first, so it wins wherever it overlaps another part. The page areas are
    // cut at the thumb's edges here, not at its centre, and the plain track is the last resort.
    // RolloverAt and MouseDownPrimary ask CanScroll beforehand, since the cuts mean nothing
    // without a thumb.
    if (Contains(thumb, point))
        return kScrollbarPart_Thumb;
    if (Contains(first, point))
        return kScrollbarPart_FirstArrow;
    if (Contains(second, point))
        return kScrollbarPart_SecondArrow;
    Rect before = track, after = track;
    if (vertical_) {
        before.bottom = thumb.top;
        after.top = thumb.bottom;
    } else {
        before.right = thumb.left;
        after.left = thumb.right;
    }
    if (Contains(before, point))
        return kScrollbarPart_PageBefore;
    if (Contains(after, point))
        return kScrollbarPart_PageAfter;
    if (Contains(track, point))
        return kScrollbarPart_Track;
    return kScrollbarPart_None;
}

void CCustomScrollbar::InvalidatePart(int32_t part, bool now)
{
    if (part == kScrollbarPart_None)
        return;
    Rect r;
    // The area up to the thumb's centre is used, matching what DrawSolid paints for a page part.
    GetPartRect(part, r, true);
    if (HasArea(r))
        DrawInOwnDrawNow(CRegion(r), now);
}

bool CCustomScrollbar::ChangePart(int32_t& field, int32_t part)
{
    if (field == part)
        return false;
    // The part that loses the state and the part that gains it both change their look, so both are
    // invalidated. Nothing is redrawn yet: the callers do that once, after all their changes.
    InvalidatePart(field, false);
    field = part;
    InvalidatePart(field, false);
    return true;
}

void CCustomScrollbar::SetRolloverPart(int32_t part, bool redraw)
{
    if (ChangePart(rolloverPart_, part) && redraw && IsShown())
        RedrawOwnDraw();
}

void CCustomScrollbar::SetPressedPart(int32_t part, bool redraw)
{
    if (ChangePart(pressedPart_, part) && redraw && IsShown())
        RedrawOwnDraw();
}

void CCustomScrollbar::SetRolloverAndPressedParts(int32_t rollover, int32_t pressed, bool redraw)
{
    // Two separate statements, because joining the calls with || would skip the second change
    // whenever the first one reports true.
    const bool a = ChangePart(rolloverPart_, rollover);
    const bool b = ChangePart(pressedPart_, pressed);
    if ((a || b) && redraw && IsShown())
        RedrawOwnDraw();
}

// Moves the value during tracking without SetAll and without a message; the tracker compares
// GetValue before and after and sends what is needed. The value is held in the range first, so a
// step past an end stops there.
void CCustomScrollbar::SetTrackingState(double value, int32_t rollover, int32_t pressed, bool redraw)
{
    if (value < minimum_)
        value = minimum_;
    else if (value > maximum_)
        value = maximum_;
    const bool a = ChangePart(rolloverPart_, rollover);
    const bool b = ChangePart(pressedPart_, pressed);
    bool changed = a || b;
    if (value != value_) {
        value_ = value;
        // The thumb and both page areas move with the value, and all of them lie along the track,
        // so the whole track is invalidated.
        InvalidatePart(kScrollbarPart_Track, false);
        changed = true;
    }
    if (changed && redraw && IsShown())
        RedrawOwnDraw();
}

void CCustomScrollbar::RolloverAt(const CMouseLocation& location)
{
    // A bar with nothing to scroll shows no rollover, and one that was showing is cleared.
    SetRolloverPart(CanScroll() ? HitTestPart({location.x, location.y}) : kScrollbarPart_None, true);
}

void CCustomScrollbar::MouseOver(const CMouseLocation& location)
{
    RolloverAt(location);
}

void CCustomScrollbar::MouseWithin(const CMouseLocation& location)
{
    RolloverAt(location);
}

void CCustomScrollbar::MouseExited()
{
    SetRolloverPart(kScrollbarPart_None, true);
}

void CCustomScrollbar::SetAltCursor()
{
    GetArrowCursor().SetCurrent();
}

void CCustomScrollbar::MouseDownPrimary(const CMouseEvent& event)
{
    if (!CanScroll() || !IsActive() || !IsEnabled())
        return;
    CScrollbarTracker tracker(this);
    tracker.Track(event);
}

void CCustomScrollbar::Draw(const CRegion& region)
{
    CSystemPort* port = GetPort();
    if (port == nullptr)
        return;
    Rect track, thumb, first, second;
    GetPartRects(&track, &thumb, &first, &second);
    if (style_ == kScrollbarStyle_Vantor || style_ == kScrollbarStyle_VantorMini)
        DrawPictures(*port, region, track, thumb, first, second);
    else
        DrawSolid(*port, track, thumb, first, second);
}

void CCustomScrollbar::DrawSolid(CSystemPort& port, const Rect& track, const Rect& thumb, const Rect& first,
                                 const Rect& second)
{
    // Pressed is tested before rollover and so wins when a part is both.
    auto colourOf = [this](int32_t part, uint32_t normal) {
        if (pressedPart_ == part)
            return kPressedColour;
        if (rolloverPart_ == part)
            return kRolloverColour;
        return normal;
    };
    auto fill = [&port](const Rect& r, uint32_t rgb) {
        if (HasArea(r))
            port.FillRectWith(r, OpaqueInk(rgb));
    };
    // The order matters: the page areas go over the track and run on beneath the thumb to its
    // centre, so the thumb has to be painted last to cover them.
    fill(track, colourOf(kScrollbarPart_Track, kTrackColour));
    for (int32_t part : {kScrollbarPart_PageBefore, kScrollbarPart_PageAfter}) {
        if (pressedPart_ != part && rolloverPart_ != part)
            continue;
        Rect r;
        GetPartRect(part, r, true);
        // Without a thumb there is no place to split the track, so GetPartRect gives an empty area
        // and the whole track is filled instead.
        if (!HasArea(thumb))
            r = track;
        fill(r, colourOf(part, kTrackColour));
    }
    fill(first, colourOf(kScrollbarPart_FirstArrow, kArrowColour));
    fill(second, colourOf(kScrollbarPart_SecondArrow, kArrowColour));
    fill(thumb, colourOf(kScrollbarPart_Thumb, kThumbColour));
}

void CCustomScrollbar::DrawPictures(CSystemPort& port, const CRegion& region, const Rect& track, const Rect& thumb,
                                    const Rect& first, const Rect& second)
{
    // The grey behind the pictures follows the square of the brightness. A brightness of 1.0 gives
    // 15 * 15 = 225, less 1 is 224, or 0xE0E0E0; 0 stays black, and high values stop at 255.
    const double b = Brightness() * 15.0;
    auto g = static_cast<int32_t>(std::clamp(b * b, 0.0, 256.0));
    if (g != 0)
        g -= 1;
    g = std::clamp(g, 0, 255);
    const auto level = static_cast<uint32_t>(g);
    port.FillRegionWith(region, OpaqueInk((level << 16) | (level << 8) | level));

    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    // Without the drawing tools the bar is left as the plain grey background.
    if (tools == nullptr)
        return;
    const bool enabled = IsEnabled();
    const bool mini = style_ == kScrollbarStyle_VantorMini;
    struct Sets {
        CPictureSet* track;
        CPictureSet* first;
        CPictureSet* second;
        CPictureSet* start;
        CPictureSet* middle;
        CPictureSet* end;
        CPictureSet* grip;
    };
    // The mini style has no grip picture, and its null entry is skipped further down.
    const Sets sets =
        mini ? (vertical_ ? Sets{tools->GetSBVBackgroundPictures(), tools->GetSBVBtnUpPictures(),
                                 tools->GetSBVBtnDownPictures(), tools->GetSBVThumbTopPictures(),
                                 tools->GetSBVThumbMidPictures(), tools->GetSBVThumbBottomPictures(), nullptr}
                          : Sets{tools->GetSBHBackgroundPictures(), tools->GetSBHBtnLeftPictures(),
                                 tools->GetSBHBtnRightPictures(), tools->GetSBHThumbLeftPictures(),
                                 tools->GetSBHThumbMidPictures(), tools->GetSBHThumbRightPictures(), nullptr})
             : (vertical_ ? Sets{tools->GetVSB1VTrackPictures(), tools->GetVSB1VBtnUpPictures(),
                                 tools->GetVSB1VBtnDownPictures(), tools->GetVSB1VThumbTopPictures(),
                                 tools->GetVSB1VThumbMidPictures(), tools->GetVSB1VThumbBottomPictures(),
                                 tools->GetVSB1VGripPictures()}
                          : Sets{tools->GetVSB1HTrackPictures(), tools->GetVSB1HBtnLeftPictures(),
                                 tools->GetVSB1HBtnRightPictures(), tools->GetVSB1HThumbLeftPictures(),
                                 tools->GetVSB1HThumbMidPictures(), tools->GetVSB1HThumbRightPictures(),
                                 tools->GetVSB1HGripPictures()});
    auto draw = [&](CPictureSet* set, const Rect& r, int32_t part) {
        if (set == nullptr || !HasArea(r))
            return;
        // A part of 0 is never drawn pressed or rolled over, even while pressedPart_ or
        // rolloverPart_ is 0 as well.
        port.DrawPicture(
            set->GetForState(enabled, true, part != 0 && pressedPart_ == part, part != 0 && rolloverPart_ == part), r);
    };
    draw(sets.track, track, kScrollbarPart_None);
    draw(sets.first, first, kScrollbarPart_FirstArrow);
    draw(sets.second, second, kScrollbarPart_SecondArrow);
    if (!HasArea(thumb))
        return;
    Rect start, middle, end;
    if (vertical_) {
        // The two caps keep their fixed length and the middle takes what is left: a thumb from 40
        // to 65 is split at 43 and 62.
        start = {thumb.left, thumb.top, thumb.right, thumb.top + kThumbCap};
        end = {thumb.left, thumb.bottom - kThumbCap, thumb.right, thumb.bottom};
        middle = {thumb.left, start.bottom, thumb.right, end.top};
    } else {
        start = {thumb.left, thumb.top, thumb.left + kThumbCap, thumb.bottom};
        end = {thumb.right - kThumbCap, thumb.top, thumb.right, thumb.bottom};
        middle = {start.right, thumb.top, end.left, thumb.bottom};
    }
    draw(sets.start, start, kScrollbarPart_Thumb);
    draw(sets.middle, middle, kScrollbarPart_Thumb);
    draw(sets.end, end, kScrollbarPart_Thumb);
    if (sets.grip != nullptr && enabled) {
        const int32_t cx = Centre(thumb.left, thumb.right), cy = Centre(thumb.top, thumb.bottom);
        // The grip is 5 pixels across the bar and 7 along it. The extra pixel on the far side
        // allows for the open right and bottom edges: on a thumb from 0 to 15 the centre is 7 and
        // the grip runs from 5 to 10, with 5 left on each side.
        const Rect grip = vertical_ ? Rect{cx - 2, cy - 3, cx + 3, cy + 4} : Rect{cx - 3, cy - 2, cx + 4, cy + 3};
        draw(sets.grip, grip, kScrollbarPart_Thumb);
    }
}

// ---- tracking ----

CScrollbarTracker::CScrollbarTracker(CCustomScrollbar* bar) : CTracker(bar, kOptionWantsTime), bar_(bar) {}

CScrollbarTracker::~CScrollbarTracker() = default;

// The three numbers are the new value, the old one and the one at the start of tracking. The
// location supplies the modifiers and the time, and the bar, not the tracker, is the sender.
void CScrollbarTracker::Send(const CMouseLocation& when, uint32_t word, double a, double b, double c)
{
    CValMsg<CNumber> message(bar_, when.modifiers, when.time, bar_->GetID(), word, CNumber{a}, CNumber{b}, CNumber{c});
    (void)bar_->PassValueUp(message);
}

// Takes the first step at the press itself, without waiting for idle time. A press on none of the
// five handled parts answers false before any message is sent.
bool CScrollbarTracker::TrackStart()
{
    const CMouseEvent& press = GetStartEvent();
    // TrackIdle shortens the delay as it repeats, so each press starts again from the first one.
    repeatDelay_ = firstDelay_;
    lastStepTime_ = press.time;
    const Point at{press.x, press.y};
    startPart_ = currentPart_ = bar_->HitTestPart(at);
    startValue_ = bar_->GetValue();
    switch (startPart_) {
        case kScrollbarPart_Thumb:
            // This is the thumb's own offset at the press, not the pointer's place within the
            // thumb; TrackMove adds the distance moved to it.
            grabOffset_ = bar_->GetThumbOffset(startValue_);
            bar_->SetRolloverAndPressedParts(kScrollbarPart_None, kScrollbarPart_Thumb, true);
            break;
        case kScrollbarPart_FirstArrow:
        case kScrollbarPart_SecondArrow:
            step_ = startPart_ == kScrollbarPart_FirstArrow ? -bar_->GetButtonIncrement() : bar_->GetButtonIncrement();
            bar_->SetTrackingState(startValue_ + step_, kScrollbarPart_None, startPart_, true);
            break;
        case kScrollbarPart_PageBefore:
        case kScrollbarPart_PageAfter:
            step_ = startPart_ == kScrollbarPart_PageBefore ? -bar_->GetPageIncrement() : bar_->GetPageIncrement();
            bar_->SetTrackingState(startValue_ + step_, kScrollbarPart_None, startPart_, true);
            break;
        default: return false;
    }
    // The first step may have brought the thumb under the pointer. The press then counts as off
    // its part, which stops the repeating until TrackMove finds the pointer on the start part
    // again.
    if (IsRepeatingPart(startPart_) && bar_->HitTestPart(at) != startPart_) {
        currentPart_ = kScrollbarPart_None;
        bar_->SetRolloverAndPressedParts(kScrollbarPart_None, kScrollbarPart_None, true);
    }
    // The begin message carries the value from before the first step, although the bar has moved
    // already; the step follows as a tracking message of its own, so receivers see them in order.
    Send(press, CValMsg<CNumber>::kTrackBegin, startValue_, startValue_, startValue_);
    const double now = bar_->GetValue();
    if (now != startValue_)
        Send(press, CValMsg<CNumber>::kTracking, now, startValue_, startValue_);
    return true;
}

bool CScrollbarTracker::TrackMove(bool /*moved*/, bool modifiersChanged)
{
    const CMouseLocation& at = GetCurrentLocation();
    if (startPart_ == kScrollbarPart_Thumb) {
        const CMouseEvent& press = GetStartEvent();
        // The distance is measured from the press and not from the last move, so rounding does not
        // add up during a long drag.
        const int64_t d = bar_->IsHorizontal() ? int64_t{at.x} - press.x : int64_t{at.y} - press.y;
        const int64_t offset = std::clamp<int64_t>(grabOffset_ + d, INT32_MIN, INT32_MAX);
        // Back at the press position the start value is used as it was, because going through
        // pixels would lose precision. With a range of 0 to 1000 and a travel of 75, value 510
        // sits at offset 38, which would read back as about 506.7.
        const double value = d != 0 ? bar_->GetValueForThumbOffset(static_cast<int32_t>(offset)) : startValue_;
        const double previous = bar_->GetValue();
        bar_->SetTrackingState(value, kScrollbarPart_None, kScrollbarPart_Thumb, true);
        const double now = bar_->GetValue();
        // A changed modifier key is reported even if the value stands still.
        if (now != previous || modifiersChanged)
            Send(at, CValMsg<CNumber>::kTracking, now, previous, startValue_);
        return true;
    }
    // Leaving the pressed part drops its pressed look and pauses the repeating; coming back
    // restores both. The value does not change here, as TrackIdle does the stepping.
    currentPart_ = bar_->HitTestPart({at.x, at.y}) == startPart_ ? startPart_ : kScrollbarPart_None;
    bar_->SetRolloverAndPressedParts(kScrollbarPart_None, currentPart_, true);
    return true;
}

void CScrollbarTracker::TrackIdle(double time)
{
    if (!IsRepeatingPart(currentPart_) || time - lastStepTime_ < repeatDelay_)
        return;
    const double previous = bar_->GetValue();
    lastStepTime_ = time;
    // Each repeat halves the wait, so the steps speed up: 0.4 would become 0.2 and then 0.1, but
    // never less than shortestDelay_.
    repeatDelay_ = std::max(repeatDelay_ * 0.5, shortestDelay_);
    bar_->SetTrackingState(previous + step_, kScrollbarPart_None, currentPart_, true);
    const CMouseLocation& at = GetCurrentLocation();
    // Tested after the step, because the thumb moves and the pointer does not: paging ends once
    // the thumb has reached the pointer.
    if (bar_->HitTestPart({at.x, at.y}) != startPart_) {
        currentPart_ = kScrollbarPart_None;
        bar_->SetRolloverAndPressedParts(kScrollbarPart_None, kScrollbarPart_None, true);
    }
    const double now = bar_->GetValue();
    // At the end of the range a step leaves the value as it was, and no message goes out.
    if (now != previous)
        Send(at, CValMsg<CNumber>::kTracking, now, previous, startValue_);
}

// Cancelling puts the start value back. For a drag from 10 to 30, a cancel sends tracking 10 and
// then the end message with 10; a normal release sends changed 30 and then the end message with
// 30. The end message goes out either way and comes last.
void CScrollbarTracker::TrackEnd(bool cancelled)
{
    const double current = bar_->GetValue();
    bar_->SetTrackingState(cancelled ? startValue_ : current, kScrollbarPart_None, kScrollbarPart_None, true);
    const double final = bar_->GetValue();
    const CMouseLocation& at = GetCurrentLocation();
    if (final != current)
        Send(at, CValMsg<CNumber>::kTracking, final, current, startValue_);
    if (final != startValue_)
        Send(at, CValMsg<CNumber>::kChanged, final, startValue_, startValue_);
    Send(at, CValMsg<CNumber>::kTrackEnd, final, startValue_, startValue_);
}

// ---- builder ----

template <>
void CPaneBuilder<CCustomScrollbar>::Measure(CView* parent, CViewParams& params)
{
    constexpr int32_t kUnset = CViewParams::kUnset;
    if (params.width == kUnset || params.height == kUnset) {
        const int32_t b = CCustomScrollbar::MetricsOf(ReadScrollbarStyle(params, 0)).breadth;
        const int32_t orientation = ReadSliderOrientation(params, 0);
        // Without a set orientation both sides start from the breadth. Only unset sides are
        // filled, so a layout that gives just a height of 200 gets the breadth as its width.
        int32_t w = b, h = b;
        if (orientation == CCustomScrollbar::kSlider_Horizontal)
            w = CCustomScrollbar::kShortestBar;
        else if (orientation == CCustomScrollbar::kSlider_Vertical)
            h = CCustomScrollbar::kShortestBar;
        if (params.width == kUnset)
            params.width = w;
        if (params.height == kUnset)
            params.height = h;
    }
    CPaneBuilder<CPane>::Measure(parent, params);
}

}  // namespace Tarvik
