/*
 * Measures and draws one text, and passes hot keys and sideways drags on to other panes found by
 * id. Size is worked out twice over: the builder's Measure fills unset layout sizes from the
 * parameters, while GetMinimumSize measures the live label and caches the result until a setter
 * that affects it clears cacheValid_. Both add one unit of space on each side of the text, which
 * Draw takes off again. A drag runs from MouseDownPrimary through a tracker into TrackStart,
 * TrackMove and TrackEnd, each of which looks its target up afresh.
 */
#include "framework/controls/CStaticText.h"

#include <algorithm>
#include <cstdint>

#include "framework/panes/PaneFields.h"
#include "framework/controls/ControlSizes.h"
#include "framework/core/CTheme.h"
#include "framework/graphics/CDevicePorts.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CCursor.h"
#include "framework/views/CContext.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CTracker.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "framework/views/ViewReaders.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace {

// Text option bits a label hands the port: always the first.
constexpr uint32_t kLabelTextBase = 0x1;
// A box narrower than this wraps at kLabelWrapWidth instead.
constexpr int32_t kLabelNarrowBox = 17;
constexpr int32_t kLabelWrapWidth = 256;
// The group box's theme part, state and text-colour property.
constexpr int kGroupBoxPart = 4;
constexpr int kGroupBoxState = 1;
constexpr int kThemeTextColor = 3803;

int32_t LabelLineHeight(CSystemPort& port, const CFont& font)
{
    CFontMetrics metrics;
    port.GetFontMetricsOf(font, metrics);
    return metrics.ascent + metrics.descent + metrics.externalLeading;
}

// Tries the parent's port, then the target window's, then that of the window being created. With a
// null result the builder measures nothing and leaves unset sizes to the base builder.
CSystemPort* LabelMeasuringPort(const CView* parent, const CViewParams& params)
{
    if (parent != nullptr && parent->GetPort() != nullptr)
        return parent->GetPort();
    if (params.targetWindow != nullptr)
        return params.targetWindow->GetPort();
    return params.createdWindow != nullptr ? params.createdWindow->GetPort() : nullptr;
}

}  // namespace

// Reads the pane fields once and delegates, so that frame, bounds, id, options and binding all
// come from the same reading.
CStaticText::CStaticText(CView* parent, const CViewParams& params)
    : CStaticText(parent, ReadPaneFields(parent, params, kView_InvalidOnActivate), params)
{
}

CStaticText::CStaticText(CView* parent, const PaneFields& fields, const CViewParams& params)
    : CPane(parent, params, fields.frame, fields.boundsWidth, fields.boundsHeight, fields.id, fields.options,
            fields.binding),
      text_(ReadText(params, CString(""))), alignX_(ReadTextAlignX(params, 0)), alignY_(ReadTextAlignY(params, 0)),
      trim_(ReadTextTrim(params, 0)), hotKeyID_(params.GetIDOr("hotkey_id", 0)), scrubID_(params.GetIDOr("scrub_id", 0))
{
    // Localizing comes before GetMnemonic below, because the hot key must be the marked letter of
    // the text that is shown, not of the raw layout string.
    text_.Localize();
    if (const CFont* font = ReadTextFont(params))
        font_ = *font;
    const uint32_t options = ReadStaticOptions(params, OptionDefaults{});
    wrap_ = (options & kStatic_Wrap) != 0;
    groupTitle_ = (options & kStatic_GroupTitle) != 0;
    if (hotKeyID_ != 0)
        SetHotKey(text_.GetMnemonic());
}

CStaticText::~CStaticText()
{
    Release();
}

// ---- setters ----

void CStaticText::SetText(const CString& text, bool drawNow)
{
    text_ = text;
    text_.Localize();
    cacheValid_ = false;
    if (hotKeyID_ != 0)
        SetHotKey(text_.GetMnemonic());
    DrawOwnDrawNow(drawNow);
}

void CStaticText::SetFont(const CFont& font, bool drawNow)
{
    Restyle(font_, font, true, drawNow);
}

void CStaticText::SetAlignX(int32_t value, bool drawNow)
{
    Restyle(alignX_, value, true, drawNow);
}

void CStaticText::SetAlignY(int32_t value, bool drawNow)
{
    Restyle(alignY_, value, true, drawNow);
}

void CStaticText::SetTrim(int32_t value, bool drawNow)
{
    // Trimming leaves the cache valid, since GetMinimumSize measures the whole text and only Draw
    // shortens it.
    Restyle(trim_, value, false, drawNow);
}

void CStaticText::SetHotKeyID(uint32_t id, bool drawNow)
{
    hotKeyID_ = id;
    // Whether there is a hot key id decides if the text is measured with kTextMnemonic, so the
    // cached width may no longer hold.
    cacheValid_ = false;
    // Id 0 clears the hot key as well; otherwise the letter would stay registered with no target
    // to go to.
    SetHotKey(id != 0 ? text_.GetMnemonic() : 0);
    DrawOwnDrawNow(drawNow);
}

void CStaticText::SetScrubID(uint32_t id, bool drawNow)
{
    Restyle(scrubID_, id, false, drawNow);
}

void CStaticText::SetWrap(bool wrap, bool drawNow)
{
    Restyle(wrap_, wrap, true, drawNow);
}

void CStaticText::SetGroupTitle(bool groupTitle, bool drawNow)
{
    Restyle(groupTitle_, groupTitle, false, drawNow);
}

// ---- targets ----

CPane* CStaticText::FindTargetPane(uint32_t id) const
{
    CView* parent = GetParent();
    if (id == 0 || parent == nullptr)
        return nullptr;
    // An ancestor wins over a view below the parent. If the ancestor found is not a pane, the cast
    // gives null and the search goes on below the parent.
    if (auto* pane = dynamic_cast<CPane*>(FindAncestor(id, true)))
        return pane;
    return dynamic_cast<CPane*>(parent->FindSubview(id, true));
}

CPane* CStaticText::GetHotKeyTarget() const
{
    return FindTargetPane(hotKeyID_);
}

CPane* CStaticText::GetScrubTarget() const
{
    return FindTargetPane(scrubID_);
}

bool CStaticText::CanScrubTarget() const
{
    CPane* target = GetScrubTarget();
    // The target must be shown, active, enabled and willing, all at the time of asking; SetCursor
    // and MouseDownPrimary both rely on this test, so the cursor promises only what a press will
    // do.
    return target != nullptr && target->IsShown() && target->IsActive() && target->IsEnabled() && target->CanScrub();
}

// ---- measuring and drawing ----

void CStaticText::GetMinimumSize(Point& out) const
{
    // The context is checked before the port is asked for. Without a port the last cached size is
    // returned, 0 by 0 if nothing was measured yet, and cacheValid_ stays false so that a later
    // call measures.
    CSystemPort* port = GetContext() != nullptr ? GetPort() : nullptr;
    if (!cacheValid_ && port != nullptr) {
        const uint32_t options = hotKeyID_ != 0 ? kLabelTextBase | kTextMnemonic : kLabelTextBase;
        Rect interior;
        GetInterior(interior);
        // The 2 is the space Draw keeps free at the sides, added back to the width below. An
        // interior 100 wide wraps at 98; one 18 wide leaves 16, below 17, and wraps at 256
        // instead.
        const int32_t available = ClampToInt32(int64_t{interior.right} - interior.left - 2);
        const int32_t lineHeight = LabelLineHeight(*port, font_);
        int32_t width = 0, height = 0;
        if (wrap_) {
            platform::gdi::Size box;
            port->MeasureTextBox(box, text_, font_, available < kLabelNarrowBox ? kLabelWrapWidth : available,
                                 options | kTextWrap);
            width = box.cx + 2;
            height = box.cy;
        } else {
            width = port->MeasureTextWith(text_, font_, options) + 2;
            height = lineHeight;
        }
        cachedWidth_ = width;
        // At least one line high, even when the text box measures less, as it may for an empty
        // text.
        cachedHeight_ = std::max(height, lineHeight);
        cacheValid_ = true;
    }
    out = {cachedWidth_, cachedHeight_};
}

void CStaticText::Draw(const CRegion& region)
{
    // Text and font are copied because truncation rewrites the text and the theme recolours the
    // font; the label's own stay as they were set and the next Draw starts from them.
    CString text = text_;
    CFont font = font_;
    Rect r;
    GetInterior(r);
    r.left += 1;
    r.right -= 1;
    const bool enabledActive = IsActive() && IsEnabled();
    uint32_t options = kLabelTextBase;
    auto* window = dynamic_cast<CWindow*>(GetContext());
    if (groupTitle_ && window != nullptr) {
        CTheme theme = CTheme::Open(window->GetHandle(), u"BUTTON");
        // The theme colour applies only to an enabled, active title. Otherwise the disabled option
        // decides the look, just as for a plain label.
        if (theme.IsOpen() && enabledActive)
            font.SetColor(CColor{theme.GetColor(kGroupBoxPart, kGroupBoxState, kThemeTextColor)});
        if (!enabledActive)
            options = kLabelTextBase | kTextDisabled;
        theme.Release();
    } else if (!enabledActive) {
        options = kLabelTextBase | kTextDisabled;
    }
    // Each flag is added at most once to a value that does not hold it yet, so the sums here act
    // as a bitwise or. Adding one twice would carry into other bits.
    if (hotKeyID_ != 0)
        options += kTextMnemonic;
    if (window == nullptr || !window->AreAcceleratorsShown())
        options += kTextHideMnemonic;
    CSystemPort* port = GetPort();
    // The background comes before the text: a buffered label erases the region with its own ink,
    // any other lets the parent draw behind it.
    if (IsDrawBuffered()) {
        const CInk* ink = nullptr;
        GetBackgroundInk(ink, nullptr);
        if (ink != nullptr && port != nullptr)
            port->EraseRegionWith(region, *ink);
    } else {
        DrawParentBehind(region);
    }
    if (port == nullptr)
        return;
    if (wrap_) {
        // In a right-to-left layout default and left become right, while centre, right and full
        // stay. The wrapped path ends here and uses neither trim_ nor alignY_.
        int32_t align = alignX_;
        if (RTL_IsRTL() != 0 && (align == kAlign_Default || align == kAlign_Left))
            align = kAlign_Right;
        port->DrawTextInBoxWithFont(text, r, font, align, options + kTextWrap);
        return;
    }
    // The width passed is already narrowed by the 2 units above, so the shortened text fits the
    // box it is drawn in.
    if (trim_ != kTrim_None)
        port->TruncateTextWith(text, font, r.right - r.left, trim_, options);
    port->DrawTextClippedWith(text, r, font, alignX_, alignY_, options);
}

// ---- scrubbing and hot keys ----

void CStaticText::SetCursor(const CMouseLocation& /*location*/)
{
    if (IsActive() && IsEnabled() && CanScrubTarget())
        GetCursor25066().SetCurrent();
    else
        GetArrowCursor().SetCurrent();
}

void CStaticText::MouseDownPrimary(const CMouseEvent& event)
{
    if (!IsActive() || !IsEnabled() || !CanScrubTarget())
        return;
    CViewTracker tracker(this, 0, 0);
    tracker.TrackPart(event, 0);
}

bool CStaticText::TrackStart(CTracker* tracker)
{
    // The last argument tells the target the stage of the drag: 5 at the start, 6 for a move, 7 at
    // the end.
    if (CPane* target = GetScrubTarget())
        target->Scrub(tracker->GetCurrentLocation(), 0, 5);
    return true;
}

bool CStaticText::TrackMove(CTracker* tracker, bool /*moved*/, bool modifiersChanged)
{
    const CMouseLocation& current = tracker->GetCurrentLocation();
    // Only the step since the previous location counts: from x 100 to 107 gives 7, back to 104
    // gives -3.
    const int32_t dx = static_cast<int32_t>(int64_t{current.x} - tracker->GetPreviousLocation().x);
    CPane* target = GetScrubTarget();
    // A purely vertical move gives 0 and is not passed on, but a modifier change is, even with a
    // step of 0.
    if (target != nullptr && (modifiersChanged || dx != 0))
        target->Scrub(current, dx, 6);
    return true;
}

void CStaticText::TrackEnd(CTracker* tracker, bool /*cancelled*/)
{
    // The target gets the closing call after a cancelled drag too, so each start it received is
    // matched while it can still be found.
    if (CPane* target = GetScrubTarget())
        target->Scrub(tracker->GetCurrentLocation(), 0, 7);
}

bool CStaticText::HandleHotKey()
{
    CPane* target = GetHotKeyTarget();
    return target != nullptr && target->HandleHotKey();
}

// ---- the builder ----

template <>
void CPaneBuilder<CStaticText>::Measure(CView* parent, CViewParams& params)
{
    constexpr int32_t kUnset = CViewParams::kUnset;
    CSystemPort* port = LabelMeasuringPort(parent, params);
    // Text and font are read and measured only when a size is missing; sizes set by the layout are
    // kept.
    if (port != nullptr && (params.width == kUnset || params.height == kUnset)) {
        CString text = ReadText(params, CString(""));
        text.Localize();
        CFont font;
        if (const CFont* read = ReadTextFont(params))
            font = *read;
        const bool wrap = (ReadStaticOptions(params, OptionDefaults{}) & CStaticText::kStatic_Wrap) != 0;
        const uint32_t options = params.GetIDOr("hotkey_id", 0) != 0 ? kLabelTextBase | kTextMnemonic : kLabelTextBase;
        const int32_t lineHeight = LabelLineHeight(*port, font);
        // Carries the height that comes with measuring the width, and stays 0 when the layout gave
        // the width.
        int32_t provisional = 0;
        if (params.width == kUnset) {
            int32_t width = 0;
            if (wrap) {
                platform::gdi::Size box;
                port->MeasureTextBox(box, text, font, kLabelWrapWidth, options | kTextWrap);
                width = box.cx + 2;
                provisional = std::max(box.cy, lineHeight);
            } else {
                width = port->MeasureTextWith(text, font, options) + 2;
                provisional = lineHeight;
            }
            // Padding may be negative: -50 on a text width of 30 clamps to 0. The 64-bit sum keeps
            // large padding from overflowing.
            params.width =
                static_cast<int32_t>(std::clamp<int64_t>(int64_t{ReadPadWidth(params, 0)} + width, 0, INT32_MAX));
        }
        if (params.height == kUnset) {
            int32_t height = lineHeight;
            // A width measured above has already settled the height, so the text is not measured a
            // second time.
            if (provisional >= lineHeight) {
                // With a given width, wrapping is measured only if the box exceeds two of the
                // widest characters plus the side space. At a maxCharWidth of 10 a width of 22
                // keeps one line, while 23 is measured at 21. The short-circuit on wrap skips the
                // metrics call for unwrapped labels.
                height = provisional;
            } else if (CFontMetrics metrics;
                       wrap &&
                       int64_t{params.width} > 2 * int64_t{port->GetFontMetricsOf(font, metrics).maxCharWidth} + 2) {
                platform::gdi::Size box;
                port->MeasureTextBox(box, text, font, params.width - 2, options | kTextWrap);
                height = std::max(box.cy, lineHeight);
            }
            params.height =
                static_cast<int32_t>(std::clamp<int64_t>(int64_t{ReadPadHeight(params, 0)} + height, 0, INT32_MAX));
        }
    }
    CPaneBuilder<CPane>::Measure(parent, params);
}

}  // namespace Tarvik
