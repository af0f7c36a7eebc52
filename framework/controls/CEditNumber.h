// The number field: a single-line text field that holds a value between a minimum and a
// maximum, shows it as an integer or a decimal number, takes only the characters a number
// can have, steps with the arrow keys, is scrubbed by a label, and corrects an entry out of
// range when the user commits it. Every change reaches the supervisor as a CValMsg<CNumber>
// with the words 2 (typed or clicked), 3 (stepped), 4 (committed) and 5 to 7 (scrubbed).
// Main thread only.
#pragma once

#include <cstdint>

#include "framework/controls/CEditString.h"
#include "framework/core/CString.h"
#include "framework/graphics/CFont.h"

namespace Tarvik {

class CEditNumber : public CEditString {
public:
    // Format bits of the layout vocabulary.
    enum : uint32_t {
        kNumber_Default = 0,
        kNumber_Integer = 0,
        kNumber_Decimal = 0x1,
        kNumber_FixedDecimal = 0x2,
        kNumber_PadInteger = 0x4,
        kNumber_ShowPlus = 0x8,
        kNumber_WrapAround = 0x10
    };

    CEditNumber(CView* parent, const CViewParams& params, bool mostDerived = true);
    CEditNumber(CView* parent, const Rect& frame, const Rect& whiteSpace, uint32_t options, uint32_t binding,
                uint32_t id, uint32_t textOptions, const CFont& font, int32_t alignment, int32_t maxCharacters,
                uint32_t format, int32_t decimalDigits, double value, double minimum, double maximum,
                double minorIncrement, double majorIncrement, bool mostDerived = true);
    ~CEditNumber() override;

    // The field's own virtual operations (overridden by name, so their order here means nothing).
    // The text read as a number, not clamped; the stored value while indeterminate.
    virtual void GetTextValue(double& out);
    // The text's value clamped, which becomes the stored value.
    virtual void GetValue(double& out);
    virtual void GetMinimum(double& out) const;
    virtual void GetMaximum(double& out) const;
    // Stores the value clamped and shows it formatted (nothing while indeterminate).
    virtual void SetValue(double value);
    virtual void SetMinimum(double minimum);
    virtual void SetMaximum(double maximum);
    virtual bool IsIndeterminate() const;
    // An indeterminate field shows no text and is no tab stop.
    virtual void SetIndeterminate(bool indeterminate);
    virtual void SetRange(double minimum, double maximum);
    virtual void SetAll(double value, double minimum, double maximum);
    virtual void SetDecimal(bool on);
    virtual void SetFixedDecimal(bool on);
    virtual void SetPadInteger(bool on);
    virtual void SetShowPlus(bool on);
    virtual void SetDecimalDigits(int32_t digits);
    virtual void StepValue(double& out, double value, double step);
    // Steps the value and reports word 3 when it changed.
    virtual void Increment(double step);
    virtual void Decrement(double step);
    // Phase 5 begins, 6 moves by deltaX pixels, 7 ends.
    virtual void ScrubValue(const CMouseLocation& location, int32_t deltaX, uint32_t phase, bool takeTarget);
    // A compound control scrubbing its field: with takeTarget the field first becomes the target,
    // and a field that cannot does not scrub.
    void ScrubForOwner(const CMouseLocation& location, int32_t deltaX, uint32_t phase, bool takeTarget);
    // True when the alert was shown: only for a live field of an interactive process.
    virtual bool ShowOutOfRangeAlert();

    // The pane's and the text field's operations.
    void MouseDownPrimary(const CMouseEvent& event) override;
    bool CanScrub() override;
    void Scrub(const CMouseLocation& location, int32_t deltaX, uint32_t phase) override;
    void NotifyTextChanged() override;
    bool Commit() override;
    bool IsAcceptedCharacter(const CKeyboardMessage& message) override;
    bool HandleEditKey(const CKeyboardMessage& message, bool& passToWindow) override;

    // The messenger's operations.
    bool CanResignTarget(bool force) override;
    void OnMadeTarget() override;
    void OnBecameTarget() override;

    double GetValue()
    {
        double v = 0;
        GetValue(v);
        return v;
    }
    double GetStoredValue() const { return value_; }
    double GetMinorIncrement() const { return minorIncrement_; }
    double GetMajorIncrement() const { return majorIncrement_; }
    uint32_t GetNumberFormat() const { return format_; }
    int32_t GetDecimalDigits() const { return decimalDigits_; }

private:
    void SetFormatBit(uint32_t bit, bool on);
    void SendNumber(uint32_t word, double newValue, double oldValue, double startValue,
                    const CMouseLocation* when = nullptr);
    // Leaves the indeterminate state because the user reached for the field.
    void EndIndeterminateByUser();
    // The field's window, or the window that owns it when that is a popup or floating.
    platform::ui::HWND AlertOwner();

    double value_ = 0;
    double minimum_ = 0;
    double maximum_ = 0;
    bool indeterminate_ = false;
    double minorIncrement_ = 1;
    double majorIncrement_ = 10;
    double scrubStart_ = 0;
    uint32_t format_ = kNumber_Integer;
    int32_t decimalDigits_ = 2;
};

template <>
struct PaneBuilderParent<CEditNumber> {
    using type = CEditString;
};

// The field's text rules, apart from any window.
namespace number_field {

// value held within the bounds (whichever way round they were given); a NaN reads as 0 first.
double Clamp(double value, double minimum, double maximum);
// The text shown for value: a decimal rounded half away from zero to digits places (trailing
// zeros kept only when fixed), else a 32-bit integer padded with zeros after its sign to
// digits digits; a '+' in front of what shows as positive with kNumber_ShowPlus. The
// locale's decimal separator.
CString Format(double value, uint32_t format, int32_t digits);
// The longest prefix of text that reads as a number (the locale's separator or '.'); 0 when
// none does or when it reads as not-a-number.
double Parse(const CString& text);
// Within the bounds, whichever way round they were given.
bool IsInRange(double value, double minimum, double maximum);
// Control characters, digits, the decimal point of a decimal field, '+' with kNumber_ShowPlus
// when the upper bound is not negative, '-' when the lower bound is.
bool IsAccepted(uint32_t character, uint32_t format, double minimum, double maximum);
// value + step, clamped; with wrap the range is a circle from the lower bound to the upper.
double Step(double value, double step, double minimum, double maximum, bool wrap);

}  // namespace number_field

}  // namespace Tarvik
