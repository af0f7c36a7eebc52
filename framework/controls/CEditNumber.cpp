/*
 * Turns an edit field into a bounded number: the text is what the user sees and types, value_ the
 * last number taken from it or put into it. SetValue clamps, stores and formats; GetValue parses
 * the text, clamps it and writes the result back to value_, so code that needs the old number must
 * read it first. Typing, arrow keys and scrubbing change the value and report through SendNumber.
 * Commit and CanResignTarget replace an out-of-range entry with the nearest bound and may show an
 * alert. An indeterminate field shows no number but keeps value_.
 */
#include "framework/controls/CEditNumber.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "framework/controls/NativeHost.h"
#include "framework/process/CProcess.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/core/SystemHelpers.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWinClass.h"
#include "framework/views/CWindow.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

// More decimals than a double holds print noise; more pad zeros than this are nobody's
// wish and must not let a layout ask for unbounded text.
constexpr int32_t kNumberMaxDecimals = 15;
constexpr int32_t kNumberMaxPad = 32;
// The default bounds are the 32-bit integer range, which the integer format can show.
constexpr double kNumberDefaultMinimum = -2147483648.0;
constexpr double kNumberDefaultMaximum = 2147483647.0;
constexpr int32_t kNumberWhiteSpace = 1;
constexpr uint32_t kNumberViewOptions = kView_TabStop | kView_InvalidOnActivate;
// The alert: one OK button, the stop icon, modal to the application.
constexpr uint32_t kNumberAlertOkOnly = 0;
constexpr uint32_t kNumberAlertStop = 4;
constexpr uint32_t kNumberAlertAppModal = 0;
// Owner windows are followed out of popups and floating windows; a cycle must end.
constexpr int kNumberOwnerWalk = 16;
constexpr uint32_t kNumberVkUp = 0x26;
constexpr uint32_t kNumberVkDown = 0x28;
constexpr uint32_t kNumberKeyDown = 0x100;
constexpr uint32_t kNumberChar = 0x102;

CFont NumberFieldFont(const CViewParams& params)
{
    const CFont* font = ReadTextFont(params);
    return font != nullptr ? *font : CFont();
}

bool IsNumberControlCharacter(uint32_t c)
{
    // Covers the codes below the space and 127, so that editing characters such as backspace are
    // not refused.
    return c < 32 || c == 127;
}

// The value the field shows after rounding to places decimals, half away from zero; a
// value too large to scale has no decimals left to round.
double NumberRoundedForShow(double value, int32_t places)
{
    const double scaled = value * std::pow(10.0, places);
    // Scaling can overflow to infinity: 1e300 with 15 decimals does.
    if (!std::isfinite(scaled))
        return value;
    return Round(scaled) / std::pow(10.0, places);
}

CString FormatNumberDecimal(double value, uint32_t format, int32_t digits)
{
    const int32_t places = std::clamp(digits, 0, kNumberMaxDecimals);
    const double shown = NumberRoundedForShow(value, places);
    // A value that rounds to zero shows as "0", never "-0".
    if (shown == 0)
        value = 0;
    const bool fixed = (format & CEditNumber::kNumber_FixedDecimal) != 0;
    // Tests the same overflow as the rounding helper, and then asks for no decimals.
    if (!std::isfinite(value * std::pow(10.0, places)))
        return CString::FromLocalizedNumber(value, 0, fixed);
    return CString::FromLocalizedNumber(value, places, fixed);
}

CString FormatNumberInteger(double value, uint32_t format, int32_t digits)
{
    constexpr double kLow = std::numeric_limits<int32_t>::min();
    constexpr double kHigh = std::numeric_limits<int32_t>::max();
    // Clamped before the cast, because converting a double outside the integer type's range is
    // undefined. The 64-bit type also lets -2147483648 be negated on the next line.
    const int64_t whole = static_cast<int64_t>(std::clamp(Round(value), kLow, kHigh));
    std::string text = std::to_string(whole < 0 ? -whole : whole);
    // The zeros go after the sign, so that the text reads back as the value.
    if ((format & CEditNumber::kNumber_PadInteger) != 0) {
        // The width counts digits without the sign: -7 padded to 3 becomes "-007". A negative
        // digit count pads nothing.
        const size_t width = static_cast<size_t>(std::clamp(digits, 0, kNumberMaxPad));
        if (text.size() < width)
            text.insert(0, width - text.size(), '0');
    }
    if (whole < 0)
        text.insert(0, 1, '-');
    return CString(text.c_str());
}

}  // namespace

namespace number_field {

double Clamp(double value, double minimum, double maximum)
{
    // NaN becomes 0 before the bounds apply, so with bounds 5 to 10 it ends as 5.
    if (std::isnan(value))
        value = 0;
    // Bounds given the wrong way round still mean the values between them.
    const double low = std::min(minimum, maximum);
    const double high = std::max(minimum, maximum);
    return std::clamp(value, low, high);
}

CString Format(double value, uint32_t format, int32_t digits)
{
    if (std::isnan(value))
        value = 0;
    const bool decimal = (format & CEditNumber::kNumber_Decimal) != 0;
    CString text = decimal ? FormatNumberDecimal(value, format, digits) : FormatNumberInteger(value, format, digits);
    // The plus sign goes by the number as shown, not as stored: 0.004 at two decimals rounds to 0
    // and gets no plus.
    const double shown =
        decimal ? NumberRoundedForShow(value, std::clamp(digits, 0, kNumberMaxDecimals)) : Round(value);
    if ((format & CEditNumber::kNumber_ShowPlus) != 0 && shown > 0)
        text = CString("+") + text;
    return text;
}

double Parse(const CString& text)
{
    const double value = CString::ParseLocalizedDouble(text);
    // Text that parses to no number counts as 0; the bounds are the caller's business.
    return std::isnan(value) ? 0 : value;
}

bool IsAccepted(uint32_t character, uint32_t format, double minimum, double maximum)
{
    // Judges one character without its place in the text, so "1-2" can be typed; what the whole
    // text means is settled by Parse.
    if (IsNumberControlCharacter(character) || (character >= '0' && character <= '9'))
        return true;
    // The point is accepted beside the local decimal separator.
    if ((format & CEditNumber::kNumber_Decimal) != 0 && (character == '.' || character == GetDecimalSeparator()))
        return true;
    if (character == '+')
        return (format & CEditNumber::kNumber_ShowPlus) != 0 && std::max(minimum, maximum) >= 0;
    // A minus is accepted just when one of the bounds is negative, whichever way round they are
    // given.
    return character == '-' && std::min(minimum, maximum) < 0;
}

double Step(double value, double step, double minimum, double maximum, bool wrap)
{
    if (!wrap)
        return Clamp(value + step, minimum, maximum);
    // An empty range would make fmod divide by zero and answer NaN.
    if (minimum == maximum)
        return minimum;
    // Wrapping works on the distance from the lower bound. With bounds 0 to 360, 350 plus 20 gives
    // fmod(370, 360) = 10. Landing exactly on the upper bound gives the lower one, as 360 leaves
    // 0.
    const double low = std::min(minimum, maximum);
    const double range = std::fabs(maximum - minimum);
    // fmod instead of adding the range until non-negative: a huge step must not spin.
    double v = std::fmod(value + step - low, range);
    // fmod keeps the sign of its first operand: 0 minus 10 in 0 to 360 leaves -10, which becomes
    // 350.
    if (v < 0)
        v += range;
    const double result = v + low;
    // Sums that overflow leave infinity or NaN; the step is then dropped and the old value
    // clamped.
    return std::isfinite(result) ? result : Clamp(value, low, low + range);
}

bool IsInRange(double value, double minimum, double maximum)
{
    return value >= std::min(minimum, maximum) && value <= std::max(minimum, maximum);
}

}  // namespace number_field

}  // namespace Tarvik

namespace Tarvik {

// ---- construction ----

CEditNumber::CEditNumber(CView* parent, const CViewParams& params, bool mostDerived)
    : CEditString(parent, params, ReadViewFrame(params, parent),
                  ReadWhiteSpace(params, {kNumberWhiteSpace, kNumberWhiteSpace, kNumberWhiteSpace, kNumberWhiteSpace}),
                  ReadViewOptions(params, OptionDefaults{0, kNumberViewOptions, 0}), ReadViewBinding(params, 0, 0, 0),
                  ReadViewID(params, 0), ReadTextOptions(params, OptionDefaults{}) & ~kEdit_MultiLine,
                  NumberFieldFont(params), ReadTextAlignX(params, kAlign_Default), ReadMaxCharacters(params, 0),
                  mostDerived),
      minimum_(ReadNumberMinimum(params, kNumberDefaultMinimum)),
      maximum_(ReadNumberMaximum(params, kNumberDefaultMaximum)), minorIncrement_(ReadMinorIncrement(params, 1.0)),
      majorIncrement_(ReadMajorIncrement(params)), format_(ReadNumberFormat(params, OptionDefaults{})),
      decimalDigits_(ReadDecimalDigits(params, 2))
{
    // Set in the body, after the bounds, format and digits are initialised, because SetValue below
    // reads them all.
    SetPassRefusedCharacters(true);
    SetValue(ReadNumberValue(params, 0.0));
}

CEditNumber::CEditNumber(CView* parent, const Rect& frame, const Rect& whiteSpace, uint32_t options, uint32_t binding,
                         uint32_t id, uint32_t textOptions, const CFont& font, int32_t alignment, int32_t maxCharacters,
                         uint32_t format, int32_t decimalDigits, double value, double minimum, double maximum,
                         double minorIncrement, double majorIncrement, bool mostDerived)
    : CEditString(parent, frame, whiteSpace, options, binding, id, textOptions & ~kEdit_MultiLine, font, alignment,
                  maxCharacters, mostDerived),
      minimum_(minimum), maximum_(maximum), minorIncrement_(minorIncrement), majorIncrement_(majorIncrement),
      format_(format), decimalDigits_(decimalDigits)
{
    // The multi-line option is masked out above here as well, so both constructors make a
    // single-line field.
    SetPassRefusedCharacters(true);
    SetValue(value);
}

CEditNumber::~CEditNumber() = default;

// ---- value and bounds ----

void CEditNumber::GetTextValue(double& out)
{
    // An indeterminate field is given empty text, so the number is taken from value_ instead of
    // being parsed.
    out = indeterminate_ ? value_ : number_field::Parse(GetText());
}

void CEditNumber::GetValue(double& out)
{
    double typed = 0;
    GetTextValue(typed);
    // The text is left as typed. With a maximum of 100, typed 250 sets value_ to 100 while the
    // field goes on showing 250, which lets Commit still notice the excess.
    value_ = number_field::Clamp(typed, minimum_, maximum_);
    out = value_;
}

void CEditNumber::GetMinimum(double& out) const
{
    out = minimum_;
}

void CEditNumber::GetMaximum(double& out) const
{
    out = maximum_;
}

void CEditNumber::SetValue(double value)
{
    value_ = number_field::Clamp(value, minimum_, maximum_);
    // value_ keeps its full precision while the text is rounded to the format; a later GetValue
    // takes the rounded number from the text.
    const CString text = indeterminate_ ? CString() : number_field::Format(value_, format_, decimalDigits_);
    SetText(text, false, false);
}

void CEditNumber::SetMinimum(double minimum)
{
    if (minimum == minimum_)
        return;
    minimum_ = minimum;
    // Runs the held number through the new bound, which may move it, and formats it again.
    SetValue(value_);
}

void CEditNumber::SetMaximum(double maximum)
{
    if (maximum == maximum_)
        return;
    maximum_ = maximum;
    SetValue(value_);
}

bool CEditNumber::IsIndeterminate() const
{
    return indeterminate_;
}

void CEditNumber::SetIndeterminate(bool indeterminate)
{
    if (indeterminate == indeterminate_)
        return;
    // Changed before the target moves and before SetValue, since GetTextValue and SetValue both
    // choose by this flag.
    indeterminate_ = indeterminate;
    // A field that shows no value gives up the target and leaves the tab order.
    if (indeterminate && IsTarget()) {
        if (CWindow* window = native::WindowOf(*this))
            (void)window->BecomeTarget(false);
    }
    SetTargetOptions(true, true, !indeterminate);
    // Clears the text or brings the number back, as value_ was kept while the field was
    // indeterminate.
    SetValue(value_);
}

void CEditNumber::SetRange(double minimum, double maximum)
{
    if (minimum == minimum_ && maximum == maximum_)
        return;
    // Both bounds are in place before the value is clamped once; in between, the value would be
    // measured against one old and one new bound.
    minimum_ = minimum;
    maximum_ = maximum;
    SetValue(value_);
}

void CEditNumber::SetAll(double value, double minimum, double maximum)
{
    // The bounds come first: going from 0 to 100 to 200 to 300 with value 250, clamping before the
    // change would turn it into 100.
    minimum_ = minimum;
    maximum_ = maximum;
    SetValue(value);
}

void CEditNumber::SetFormatBit(uint32_t bit, bool on)
{
    const uint32_t format = on ? (format_ | bit) : (format_ & ~bit);
    if (format == format_)
        return;
    format_ = format;
    // Goes through the text and not through value_, so digits typed but not yet committed survive
    // a change of format.
    SetValue(GetValue());
}

void CEditNumber::SetDecimal(bool on)
{
    SetFormatBit(kNumber_Decimal, on);
}

void CEditNumber::SetFixedDecimal(bool on)
{
    SetFormatBit(kNumber_FixedDecimal, on);
}

void CEditNumber::SetPadInteger(bool on)
{
    SetFormatBit(kNumber_PadInteger, on);
}

void CEditNumber::SetShowPlus(bool on)
{
    SetFormatBit(kNumber_ShowPlus, on);
}

void CEditNumber::SetDecimalDigits(int32_t digits)
{
    if (digits == decimalDigits_)
        return;
    decimalDigits_ = digits;
    // Starts from the number as shown: 1.234 shown with two digits reads back as 1.23, and that is
    // what is formatted with the new count.
    SetValue(GetValue());
}

// ---- stepping and scrubbing ----

void CEditNumber::StepValue(double& out, double value, double step)
{
    out = number_field::Step(value, step, minimum_, maximum_, (format_ & kNumber_WrapAround) != 0);
}

void CEditNumber::Increment(double step)
{
    // Steps from value_, which NotifyTextChanged keeps level with the typed text.
    const double old = value_;
    double stepped = old;
    StepValue(stepped, old, step);
    // At a bound without wrapping the step changes nothing, and then no message goes out.
    if (stepped == old)
        return;
    SetValue(stepped);
    if (IsShown())
        RedrawOwnDraw();
    SendNumber(CValMsg<CNumber>::kStepped, value_, old, old);
}

void CEditNumber::Decrement(double step)
{
    Increment(-step);
}

void CEditNumber::ScrubValue(const CMouseLocation& location, int32_t deltaX, uint32_t phase, bool takeTarget)
{
    // A phase other than tracking or end opens a scrub, so the value to measure the whole drag
    // against is noted here.
    if (phase != CValMsg<CNumber>::kTracking && phase != CValMsg<CNumber>::kTrackEnd)
        scrubStart_ = value_;
    // If the field should become the target but cannot, the phase is dropped without a step or
    // message.
    if (takeTarget && IsEnabledAndActive() && !IsTarget() && !MakeTarget(IsSuppressSurrenders()))
        return;
    if (phase == CValMsg<CNumber>::kTrackBegin) {
        SendNumber(phase, value_, value_, value_, &location);
        return;
    }
    if (phase == CValMsg<CNumber>::kTrackEnd) {
        // The end reports the whole drag, then adds a change message if the value differs from the
        // start: a scrub from 10 to 14 sends kTrackEnd and then kChanged, both with 14 as new and
        // 10 as old.
        SendNumber(phase, value_, scrubStart_, scrubStart_, &location);
        if (value_ != scrubStart_)
            SendNumber(CValMsg<CNumber>::kChanged, value_, scrubStart_, scrubStart_, &location);
        return;
    }
    const double before = value_;
    const bool major = (location.modifiers.bits & CModifierKeys::kShift) != 0;
    // The distance multiplies the increment: 3 to the right with a minor increment of 0.5 adds
    // 1.5, and moving left subtracts. Shift selects the major increment.
    const double step = deltaX * (major ? majorIncrement_ : minorIncrement_);
    double stepped = before;
    StepValue(stepped, before, step);
    if (stepped != before) {
        SetValue(stepped);
        if (IsShown())
            RedrawOwnDraw();
    }
    // Sent for each move, even when a bound held the value. The old value is that before this
    // move, the start value that of the whole scrub.
    SendNumber(phase, value_, before, scrubStart_, &location);
}

bool CEditNumber::CanScrub()
{
    return IsShown() && IsActive() && IsEnabled();
}

void CEditNumber::Scrub(const CMouseLocation& location, int32_t deltaX, uint32_t phase)
{
    ScrubValue(location, deltaX, phase, true);
}

void CEditNumber::ScrubForOwner(const CMouseLocation& location, int32_t deltaX, uint32_t phase, bool takeTarget)
{
    // Asked before ScrubValue runs, so a refusal leaves scrubStart_ as it was; inside ScrubValue
    // the start is noted first. Once the field is the target, the same test there passes without
    // asking again.
    if (takeTarget && IsEnabledAndActive() && !IsTarget() && !MakeTarget(IsSuppressSurrenders()))
        return;
    ScrubValue(location, deltaX, phase, takeTarget);
}

// ---- typing, the keys and the target ----

void CEditNumber::NotifyTextChanged()
{
    // ShowOutOfRangeAlert sets this bit around the alert, so text changes during it are not
    // reported.
    if ((GetTextState() & kTextNotificationsSuppressed) != 0)
        return;
    // The value follows the text also without an id: the arrow keys step from what was typed.
    const double old = value_;
    // GetValue overwrites value_, hence the copy of the old number above. Typing that leaves the
    // number equal, such as 5 to 5.0, sends nothing.
    const double now = GetValue();
    if (now != old)
        SendNumber(CValMsg<CNumber>::kChanged, now, old, old);
}

bool CEditNumber::IsAcceptedCharacter(const CKeyboardMessage& message)
{
    if (message.windowMessage != kNumberChar)
        return false;
    return number_field::IsAccepted(message.key.character, format_, minimum_, maximum_);
}

bool CEditNumber::HandleEditKey(const CKeyboardMessage& message, bool& passToWindow)
{
    const bool up = message.key.virtualKey == kNumberVkUp;
    // Key-down of the two arrow keys is taken here; the rest goes to the base class.
    if (message.windowMessage != kNumberKeyDown || (!up && message.key.virtualKey != kNumberVkDown))
        return CEditString::HandleEditKey(message, passToWindow);
    const bool major = (message.modifiers.bits & CModifierKeys::kShift) != 0;
    const double step = major ? majorIncrement_ : minorIncrement_;
    if (up)
        Increment(step);
    else
        Decrement(step);
    return true;
}

void CEditNumber::MouseDownPrimary(const CMouseEvent& /*event*/)
{
    // A click on an indeterminate field brings its number back; otherwise the press does nothing
    // here.
    if (indeterminate_)
        EndIndeterminateByUser();
}

void CEditNumber::EndIndeterminateByUser()
{
    SetIndeterminate(false);
    Redraw();
    // The number itself did not change, so new, old and start value are equal; the message tells
    // that the field shows a value again.
    SendNumber(CValMsg<CNumber>::kChanged, value_, value_, value_);
}

void CEditNumber::OnMadeTarget()
{
    // Reformats what was typed, which selects it all.
    SetValue(GetValue());
}

void CEditNumber::OnBecameTarget()
{
    // The base class finishes its own part first, and then the field leaves the indeterminate
    // state, as it does on a click.
    CEditString::OnBecameTarget();
    if (indeterminate_)
        EndIndeterminateByUser();
}

// ---- validation ----

bool CEditNumber::Commit()
{
    double typed = 0;
    GetTextValue(typed);
    // Must be tested before SetValue, which clamps the number and rewrites the text, after which
    // the excess can no longer be seen.
    const bool outOfRange = !number_field::IsInRange(typed, minimum_, maximum_);
    SetValue(typed);
    // This bit is set while the alert is up, so a commit arriving then neither opens a second
    // alert nor sends a message.
    if ((GetTextState() & kTextCommitting) != 0)
        return true;
    const bool result = !(outOfRange && ShowOutOfRangeAlert());
    // Sent even when the alert was shown, and by then value_ holds the corrected number; the
    // result is false in that case.
    SendNumber(CValMsg<CNumber>::kCommitted, value_, value_, value_);
    return result;
}

bool CEditNumber::CanResignTarget(bool force)
{
    double typed = 0;
    GetTextValue(typed);
    if (number_field::IsInRange(typed, minimum_, maximum_))
        return true;
    // The nearest bound is inserted before the refusal, so a second attempt finds a valid number.
    // With bounds 0 to 100 and 250 typed, the field shows 100, the alert appears and the target
    // stays; the next attempt succeeds.
    SetValue(typed);
    // A forced change of target keeps the correction but skips the alert.
    if (force)
        return true;
    return !ShowOutOfRangeAlert();
}

bool CEditNumber::ShowOutOfRangeAlert()
{
    // False means that no alert was shown, and both callers then carry on as if the entry had been
    // in range.
    if (!IsLiveForUser())
        return false;
    CString message("$$$/Tarvik/Alert/OutOfRange/Message=A value between ^0 and ^1 is^rrequired. Closest value "
                    "inserted.");
    // The text is localized before the bounds go in, so that they fill the places marked in the
    // localized wording.
    message.Localize();
    message.ReplaceParam(0, CString::FromLocalizedDouble(minimum_));
    message.ReplaceParam(1, CString::FromLocalizedDouble(maximum_));
    CString title;
    if (CProcess* process = CProcess::Get())
        process->GetAlertTitle(title);
    if (title.IsEmpty())
        title = CString("$$$/Tarvik/Alert/OutOfRange/Title=Out of Range");
    title.Localize();

    // The bits as they were on entry are noted, because clearing both after the alert would also
    // clear one that a caller had set.
    const uint32_t saved = GetTextState() & (kTextNotificationsSuppressed | kTextCommitting);
    SetTextStateBits(kTextNotificationsSuppressed | kTextCommitting, true);
    uint32_t answer = 0;
    ShowNativeAlert(answer, kNumberAlertOkOnly, kNumberAlertStop, kNumberAlertAppModal, message, CString(), title,
                    ids::alertOk, AlertOwner());
    SetTextStateBits(kTextNotificationsSuppressed | kTextCommitting, false);
    SetTextStateBits(saved, true);
    return true;
}

platform::ui::HWND CEditNumber::AlertOwner()
{
    CWindow* window = native::WindowOf(*this);
    platform::ui::HWND owner = window != nullptr ? window->GetHandle() : nullptr;
    constexpr uint32_t kOwned = CWindow::kState_Popup | CWindow::kState_Floating;
    // Climbs from popup and floating windows to the first window that is neither. If an owner
    // handle belongs to no framework window, the walk stops and that handle is the answer.
    for (int i = 0; window != nullptr && (window->GetStateBits() & kOwned) != 0 && i < kNumberOwnerWalk; ++i) {
        owner = window->GetOwnerHandle();
        window = CWindow::WindowFromHandle(owner);
    }
    return owner;
}

void CEditNumber::SendNumber(uint32_t word, double newValue, double oldValue, double startValue,
                             const CMouseLocation* when)
{
    // A field without an id reports nothing, though its value still changes.
    if (GetID() == 0)
        return;
    // With a mouse location the message carries that event's modifiers and time, as the scrubbing
    // calls want.
    if (when != nullptr) {
        CValMsg<CNumber> message(this, when->modifiers, when->time, GetID(), word, CNumber{newValue}, CNumber{oldValue},
                                 CNumber{startValue});
        (void)PassValueUp(message);
        return;
    }
    CValMsg<CNumber> message(this, GetID(), word, CNumber{newValue}, CNumber{oldValue}, CNumber{startValue});
    (void)PassValueUp(message);
}

}  // namespace Tarvik
