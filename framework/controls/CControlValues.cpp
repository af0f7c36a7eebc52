/*
 * Keeps a control's number inside its range and reports its changes as messages. The setters end
 * in SetAll, which the concrete control supplies and which can store through StoreAll or
 * StoreAllWithPage, whose answer tells whether a redraw is due. ChangeValue goes the same way,
 * then sends the outcome up.
 */
#include "framework/controls/CControlValues.h"

#include "framework/process/CMessenger.h"

namespace Tarvik {

void ClampToRange(double& x, double lower, double upper)
{
    if (x < lower)
        x = lower;
    else if (x > upper)
        x = upper;
}

void RelayNumber(CMessenger& owner, const CValMsg<CNumber>& number)
{
    CValMsg<CNumber> relayed(&owner, number.modifiers, number.time, owner.GetID(), number.GetWord(), number.newValue,
                             number.oldValue, number.startValue);
    (void)owner.PassValueUp(relayed);
}

void CSliderControl::Constrain()
{
    // A NaN bound compares false both ways: the maximum follows the minimum then too.
    if (!(minimum_ <= maximum_))
        maximum_ = minimum_;
    if (value_ < minimum_)
        value_ = minimum_;
    else if (value_ > maximum_)
        value_ = maximum_;
}

bool CSliderControl::StoreAll(double value, double minimum, double maximum)
{
    // The old three are kept before storing because Constrain may change the new ones: with a
    // range of 0 to 10, storing 15 over 10 ends at 10 and counts as no change.
    const double oldValue = value_, oldMinimum = minimum_, oldMaximum = maximum_;
    value_ = value;
    minimum_ = minimum;
    maximum_ = maximum;
    Constrain();
    return !(value_ == oldValue && minimum_ == oldMinimum && maximum_ == oldMaximum);
}

void CSliderControl::ChangeValue(double value, bool notify)
{
    const double old = value_;
    SetAll(value, minimum_, maximum_);
    // Read back after SetAll, so the message carries the constrained value and not the one asked
    // for.
    const double now = GetValue();
    if (!notify && now == old)
        return;
    auto* messenger = dynamic_cast<CMessenger*>(this);
    if (messenger == nullptr)
        return;
    CValMsg<CNumber> message(messenger, GetID(), CValMsg<CNumber>::kChanged, CNumber{now}, CNumber{old}, CNumber{old});
    (void)messenger->PassValueUp(message);
}

CScrollbarControl::CScrollbarControl(double value, double minimum, double maximum, double pageSize,
                                     double buttonIncrement, double pageIncrement)
    : CSliderControl(value, minimum, maximum), pageSize_(pageSize), buttonIncrement_(buttonIncrement),
      pageIncrement_(pageIncrement)
{
    Constrain();
}

bool CScrollbarControl::StoreAllWithPage(double value, double minimum, double maximum, double pageSize)
{
    const bool pageChanged = !(pageSize == pageSize_);
    pageSize_ = pageSize;
    // StoreAll stands on the left of the || so that it runs even when the page size alone has
    // changed.
    return StoreAll(value, minimum, maximum) || pageChanged;
}

}  // namespace Tarvik
