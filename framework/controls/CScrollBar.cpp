/*
 * Maps a double range onto the native control's thumb positions and turns the user's scroll codes
 * into value messages. Code that sets values goes through SetAllWithPage(), which stores the model
 * and pushes range, page and position to the control without a message. User input arrives at
 * HandleScrollMessage(), which finds the bar and calls HandleScroll() to compute, clamp, store and
 * report the new value. The start value and owner of the running gesture are process-wide, so
 * Release() clears them when the owner goes.
 */
#include "framework/controls/CScrollBar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CRegion.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"
#include "framework/views/WindowHooks.h"
#include "platform/ui/ScrollBar.h"

namespace Tarvik {

namespace ui = platform::ui;

namespace {

// The native thumb position is a 16-bit value.
constexpr double kMaxUnits = 32767.0;
constexpr uint32_t kBarStyle = ui::kWsChild | ui::kWsClipSiblings;
constexpr uint32_t kControlKind = 2;
// The process-wide start of the running gesture; this mark means none runs.
constexpr double kNoGesture = -2147483648.0;
double g_gestureStart = kNoGesture;
// The bar whose gesture runs; a bar that goes away mid-gesture closes it silently, so that
// the next bar's gesture does not start from its value.
const CScrollBar* g_gestureOwner = nullptr;

const CFont& ParentControlFont(const CView* parent)
{
    // The static font lets a reference be returned even when there is no parent or it has no
    // control font.
    static const CFont fallback;
    const CFont* font = parent != nullptr ? parent->GetControlFont() : nullptr;
    return font != nullptr ? *font : fallback;
}

int32_t ToInt(double x)
{
    // NaN and values out of the int range have no position; the mapping keeps them at 0.
    if (!(std::fabs(x) < 2147483647.0))
        return 0;
    return static_cast<int32_t>(x);
}

}  // namespace

void InstallScrollBarHooks()
{
    GetWindowHooks().handleScrollMessage = &CScrollBar::HandleScrollMessage;
}

template <>
void CPaneBuilder<CScrollBar>::Measure(CView* container, CViewParams& params)
{
    if (params.width == CViewParams::kUnset || params.height == CViewParams::kUnset) {
        // A horizontal bar defaults to 64 by 16 and a vertical one to 16 by 64; with orientation
        // left to the shape, both unset sides become 16.
        const int32_t orientation = ReadSliderOrientation(params, CScrollBar::kOrientByShape);
        if (params.width == CViewParams::kUnset)
            params.width =
                orientation == CScrollBar::kOrientHorizontal ? CScrollBar::kShortestLength : CScrollBar::kThickness;
        if (params.height == CViewParams::kUnset)
            params.height =
                orientation == CScrollBar::kOrientVertical ? CScrollBar::kShortestLength : CScrollBar::kThickness;
    }
    CPaneBuilder<CPane>::Measure(container, params);
}

// ---- the scroll-unit mapping ----

int32_t CScrollBar::UnitsOf(double minimum, double maximum)
{
    // One position per whole unit of range, rounded up and capped: 0..100 gives 100, 0..0.5 gives
    // 1 and 0..100000 gives 32767. An empty or NaN range gives 0.
    const double range = std::fabs(maximum - minimum);
    if (!(range > 0))
        return 0;
    return static_cast<int32_t>(std::min(std::ceil(range), kMaxUnits));
}

int32_t CScrollBar::PositionOf(double value, double minimum, double maximum)
{
    // The signed range makes a reversed one work too: value 4 between minimum 10 and maximum 0
    // gives (4 - 10) * 10 / -10 = 6.
    const double range = maximum - minimum;
    if (range == 0 || std::isnan(range))
        return 0;
    return ToInt(Round((value - minimum) * UnitsOf(minimum, maximum) / range));
}

int32_t CScrollBar::PageUnitsOf(double pageSize, double minimum, double maximum)
{
    const double range = std::fabs(maximum - minimum);
    if (range == 0 || std::isnan(range))
        return 0;
    return ToInt(Round(pageSize * UnitsOf(minimum, maximum) / range));
}

double CScrollBar::ValueOf(int32_t position, double minimum, double maximum)
{
    // Inverse of PositionOf() up to rounding. With 0..0.5 there is one unit, so position 0 gives 0
    // and position 1 gives 0.5; detail between the two is lost. No units at all would mean
    // dividing by zero, so the minimum is answered.
    const int32_t units = UnitsOf(minimum, maximum);
    if (units < 1)
        return minimum;
    return (maximum - minimum) * position / units + minimum;
}

// ---- construction ----

CScrollBar::CScrollBar(CView* parent, const CViewParams& params, bool mostDerived)
    : CSystemControl(parent, params, Rect{0, 0, 0, 0}, mostDerived),
      CScrollbarControl(ReadControlValue(params, 0), ReadControlMinimum(params, 0), ReadControlMaximum(params, 0),
                        ReadScrollPage(params, 0), ReadScrollButtonIncrement(params, 1.0),
                        ReadScrollPageIncrement(params, 10.0))
{
    // Done in the body because the native window is filled from the value model, which the second
    // base class has set up by now.
    MakeNativeWindow(ReadSliderOrientation(params, kOrientByShape));
}

CScrollBar::CScrollBar(CView* parent, const Rect& frame, uint32_t options, uint32_t binding, uint32_t id,
                       int32_t orientation, double value, double minimum, double maximum, double pageSize,
                       bool mostDerived)
    : CSystemControl(parent, frame, Rect{0, 0, 0, 0}, options, binding, id, ParentControlFont(parent), mostDerived),
      CScrollbarControl(value, minimum, maximum, pageSize, 1.0, 10.0)
{
    MakeNativeWindow(orientation);
}

CScrollBar::~CScrollBar()
{
    Release();
}

void CScrollBar::Release()
{
    if (g_gestureOwner == this) {
        g_gestureOwner = nullptr;
        g_gestureStart = kNoGesture;
    }
    CSystemControl::Release();
}

void CScrollBar::MakeNativeWindow(int32_t orientation)
{
    Rect frame;
    GetFrameRect(frame);
    if (orientation == kOrientHorizontal)
        vertical_ = false;
    else if (orientation == kOrientVertical)
        vertical_ = true;
    else
        vertical_ = frame.bottom - frame.top > frame.right - frame.left;
    // The orientation is settled before this exit, so GetMinimumSize() is right even for a bar
    // without a native window.
    CWindow* window = native::WindowOf(*this);
    if (window == nullptr)
        return;
    CreateNativeWindow(ui::kScrollBarClassName, kBarStyle | (vertical_ ? ui::kSbsVert : ui::kSbsHorz), 0, kControlKind,
                       window->GetHandle());
    ShowScrollInfo();
    ui::ShowWindow(GetNativeWindow(), IsShown() ? ui::kSwShow : ui::kSwHide);
    ui::EnableWindow(GetNativeWindow(), IsActive() && IsEnabled() && HasRange());
}

void CScrollBar::ShowScrollInfo()
{
    if (GetNativeWindow() == nullptr)
        return;
    ui::ScrollInfo info;
    info.mask = ui::kSifRange | ui::kSifPage | ui::kSifPos | ui::kSifDisableNoScroll;
    info.minimum = 0;
    const int32_t page = PageUnitsOf(pageSize_, minimum_, maximum_);
    // A negative page from the model becomes 0, as the native field is unsigned.
    info.page = page > 0 ? static_cast<uint32_t>(page) : 0u;
    info.position = PositionOf(value_, minimum_, maximum_);
    info.trackPosition = 0;
    // The highest thumb position stays N; a page past the int range keeps the highest end.
    const int64_t highest = int64_t{UnitsOf(minimum_, maximum_)} + (page > 1 ? page - 1 : 0);
    info.maximum = static_cast<int32_t>(std::min<int64_t>(highest, INT32_MAX));
    ui::SetScrollInfo(GetNativeWindow(), ui::kSbCtl, info, false);
}

// ---- the pane ----

void CScrollBar::GetMinimumSize(Point& out) const
{
    out = vertical_ ? Point{kThickness, kShortestLength} : Point{kShortestLength, kThickness};
}

// The native bar stays disabled while there is nothing to scroll, whatever the pane's state.
void CScrollBar::OnEnabled()
{
    CPane::OnEnabled();
    // OnActivated() makes the matching test of IsEnabled(), so whichever of the two states comes
    // last switches the native bar on.
    if (GetNativeWindow() != nullptr && IsActive() && HasRange())
        ui::EnableWindow(GetNativeWindow(), true);
}

void CScrollBar::OnActivated()
{
    CPane::OnActivated();
    if (GetNativeWindow() != nullptr && IsEnabled() && HasRange())
        ui::EnableWindow(GetNativeWindow(), true);
}

void CScrollBar::SetAllWithPage(double value, double minimum, double maximum, double pageSize)
{
    // A refused store leaves the native control as it is.
    if (!StoreAllWithPage(value, minimum, maximum, pageSize))
        return;
    const bool shown = IsShown();
    ShowScrollInfo();
    // The new limits may have opened or closed the range, so the enabled state is worked out
    // again.
    if (GetNativeWindow() != nullptr)
        ui::EnableWindow(GetNativeWindow(), IsActive() && IsEnabled() && HasRange());
    if (shown)
        InvalidateOwnDraw();
}

// ---- scrolling ----

void CScrollBar::HandleScroll(int16_t code, int16_t position)
{
    const double old = value_;
    double next = value_;
    bool final = true, began = false, changed = false, closes = false;
    // The first code of a gesture records the value it starts from. A drag keeps this start over
    // many codes, while an arrow click opens and closes its gesture in a single call.
    if (g_gestureStart == kNoGesture) {
        g_gestureStart = value_;
        g_gestureOwner = this;
        began = true;
    }
    switch (code) {
        case ui::kSbLineUp:
            next = value_ - buttonIncrement_;
            changed = closes = true;
            break;
        case ui::kSbLineDown:
            next = value_ + buttonIncrement_;
            changed = closes = true;
            break;
        case ui::kSbPageUp:
            next = value_ - pageIncrement_;
            changed = closes = true;
            break;
        case ui::kSbPageDown:
            next = value_ + pageIncrement_;
            changed = closes = true;
            break;
        case ui::kSbThumbPosition:
            next = ValueOf(position, minimum_, maximum_);
            changed = closes = true;
            break;
        // The user still holds the thumb, so final is false and the native position is not written
        // back; the gesture stays open until the thumb position code.
        case ui::kSbThumbTrack:
            next = ValueOf(position, minimum_, maximum_);
            final = false;
            changed = true;
            break;
        case ui::kSbTop:
            next = minimum_;
            changed = closes = true;
            break;
        case ui::kSbBottom:
            next = maximum_;
            changed = closes = true;
            break;
        // Codes such as SB_ENDSCROLL carry no value. The start that may have been recorded just
        // above is dropped again, so no begin message goes out for them.
        default:
            final = false;
            g_gestureStart = kNoGesture;
            began = false;
            break;
    }
    // From 95 in 0..100, a page of 10 aims at 105 and lands on 100. Paging again at 100 changes
    // nothing: the begin and end messages are sent, but no tracking or changed message.
    ClampToRange(next, minimum_, maximum_);
    if (next == old)
        changed = false;
    if (!began && !changed && !closes)
        return;
    const double start = g_gestureStart;
    // Stored before the messages go up, so a receiver that asks the bar already gets the new
    // value.
    value_ = next;
    CSystemPort* port = GetPort();
    Point origin{0, 0};
    CRegion clip;
    // The port's origin and clip are put back after the messages, whatever the receivers did to
    // them.
    if (port != nullptr)
        port->SaveOriginAndClip(origin, clip);
    if (final && GetNativeWindow() != nullptr)
        ui::SetScrollPos(GetNativeWindow(), ui::kSbCtl, PositionOf(next, minimum_, maximum_), true);
    const uint32_t id = GetID();
    if (began) {
        CValMsg<CNumber> message(this, id, CValMsg<CNumber>::kTrackBegin, CNumber{start}, CNumber{start},
                                 CNumber{start});
        (void)PassValueUp(message);
    }
    if (changed) {
        CValMsg<CNumber> message(this, id, CValMsg<CNumber>::kTracking, CNumber{next}, CNumber{old}, CNumber{start});
        (void)PassValueUp(message);
    }
    // Dragging from 10 over 20 to 30 and letting go sends begin at 10, tracking 20 (old 10) and
    // tracking 30 (old 20). The release then sends changed 30 (old 10) and end 30. A thumb brought
    // back to 10 ends without a changed message.
    if (closes) {
        if (next != start) {
            CValMsg<CNumber> message(this, id, CValMsg<CNumber>::kChanged, CNumber{next}, CNumber{start},
                                     CNumber{start});
            (void)PassValueUp(message);
        }
        CValMsg<CNumber> message(this, id, CValMsg<CNumber>::kTrackEnd, CNumber{next}, CNumber{old}, CNumber{start});
        (void)PassValueUp(message);
    }
    if (port != nullptr)
        port->RestoreOriginAndClip(origin, clip);
    if (closes)
        g_gestureStart = kNoGesture;
}

bool CScrollBar::HandleScrollMessage(ui::HWND scrollBar, uint32_t code, uint32_t position)
{
    // A window with no attached object or one of another class gives null here, and the code is
    // left to the caller.
    auto* bar = dynamic_cast<CScrollBar*>(FromWindow(scrollBar));
    if (bar == nullptr)
        return false;
    // Only the low 16 bits are kept and read as signed, which is why positions are capped at
    // 32767.
    bar->HandleScroll(static_cast<int16_t>(code & 0xFFFF), static_cast<int16_t>(position & 0xFFFF));
    return true;
}

}  // namespace Tarvik
