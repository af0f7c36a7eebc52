// The value side of sliders and scroll bars, which the controls mix into their pane class
// (the button's is CButtonControl). Value changes go up as CValMsg messages.
#pragma once

#include <cstdint>

#include "framework/process/Messages.h"
#include "framework/views/CButtonControl.h"

namespace Tarvik {

// x below lower becomes lower, else above upper becomes upper; NaN stays.
void ClampToRange(double& x, double lower, double upper);

// Passes a part's number message up as the owner's own: the owner's id, the part's word,
// values, modifiers and time.
void RelayNumber(CMessenger& owner, const CValMsg<CNumber>& number);

class CSliderControl {
public:
    // Stored as given; the classes that want it constrain in their own constructors.
    CSliderControl(double value, double minimum, double maximum) : value_(value), minimum_(minimum), maximum_(maximum)
    {
    }
    virtual ~CSliderControl() = default;
    virtual void SetID(uint32_t id) = 0;
    virtual uint32_t GetID() const = 0;
    virtual double GetValue() { return value_; }
    virtual double GetMinimum() { return minimum_; }
    virtual double GetMaximum() { return maximum_; }
    virtual void SetValue(double value) { SetAll(value, minimum_, maximum_); }
    virtual void SetMinimum(double minimum) { SetAll(value_, minimum, maximum_); }
    virtual void SetMaximum(double maximum) { SetAll(value_, minimum_, maximum); }
    virtual void SetRange(double minimum, double maximum) { SetAll(value_, minimum, maximum); }
    // Stores, constrains and shows the three.
    virtual void SetAll(double value, double minimum, double maximum) = 0;
    // Sets the value and sends value word 2 {new, old, old}: always with notify, else only
    // when the value changed.
    virtual void ChangeValue(double value, bool notify);
    virtual void Constrain();

protected:
    // Stores and constrains the three; true when any of them differs from before (a NaN
    // always counts as a change).
    bool StoreAll(double value, double minimum, double maximum);

    double value_;
    double minimum_;
    double maximum_;
};

class CScrollbarControl : public CSliderControl {
public:
    CScrollbarControl(double value, double minimum, double maximum, double pageSize, double buttonIncrement,
                      double pageIncrement);
    void SetAll(double value, double minimum, double maximum) override
    {
        SetAllWithPage(value, minimum, maximum, pageSize_);
    }
    virtual double GetPageSize() { return pageSize_; }
    virtual double GetButtonIncrement() { return buttonIncrement_; }
    virtual double GetPageIncrement() { return pageIncrement_; }
    virtual void SetPageSize(double pageSize) { SetAllWithPage(value_, minimum_, maximum_, pageSize); }
    virtual void SetButtonIncrement(double increment) { buttonIncrement_ = increment; }
    virtual void SetPageIncrement(double increment) { pageIncrement_ = increment; }
    // Stores, constrains and shows the four.
    virtual void SetAllWithPage(double value, double minimum, double maximum, double pageSize) = 0;

protected:
    // StoreAll with the page size as the fourth.
    bool StoreAllWithPage(double value, double minimum, double maximum, double pageSize);

    double pageSize_;
    double buttonIncrement_;
    double pageIncrement_;
};

}  // namespace Tarvik
