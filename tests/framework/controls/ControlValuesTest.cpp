// The value sides of controls: buttons' three states, sliders' range rules and the change
// message, scroll bars' page setters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/controls/CControlValues.h"
#include "tests/framework/kit/RecordingSupervisor.h"

namespace {

using Tarvik::EButtonValue;

// Keeps the button's state in a public field, so a test can plant a starting value, an invalid one
// included, and read back what the base class stored through SetValue. IsOn and Toggle are not
// overridden here, so the checks run the framework's own logic.
class TestButtonValue : public Tarvik::CMessenger, public Tarvik::CButtonControl {
public:
    explicit TestButtonValue(int32_t kind) : CButtonControl(kind) {}
    // Both id calls go to the messenger base, which leaves the control with a single id rather
    // than one per base.
    void SetID(uint32_t id) override { CMessenger::SetID(id); }
    uint32_t GetID() const override { return CMessenger::GetID(); }
    bool Click() override { return false; }
    EButtonValue GetValue() override { return value; }
    void SetValue(EButtonValue v) override { value = v; }
    EButtonValue value = Tarvik::kButtonOff;
};

// A slider that shows nothing: SetAll stores and constrains.
class TestSlider : public Tarvik::CMessenger, public Tarvik::CScrollbarControl {
public:
    // While the base constructor runs, the SetAllWithPage override below cannot be reached,
    // because C++ dispatches to the class under construction. Any constraining that a fresh slider
    // shows therefore comes from CScrollbarControl itself.
    TestSlider(double value, double minimum, double maximum, double page = 0)
        : CScrollbarControl(value, minimum, maximum, page, 1, 10)
    {
    }
    void SetID(uint32_t id) override { CMessenger::SetID(id); }
    uint32_t GetID() const override { return CMessenger::GetID(); }
    // Stores the four numbers raw and calls Constrain last, because it works on the stored
    // members; called earlier it would adjust the previous values.
    void SetAllWithPage(double value, double minimum, double maximum, double page) override
    {
        ++setCalls;
        value_ = value;
        minimum_ = minimum;
        maximum_ = maximum;
        pageSize_ = page;
        Constrain();
    }
    int setCalls = 0;
};

TEST(ControlValuesTest, ButtonValuesToggleAndCountMixedAsOff)
{
    struct Case {
        EButtonValue from;
        EButtonValue toggled;
        bool on;
    };
    // Toggle gives on from off and mixed, and off from the other two: 7 names no state, counts as
    // not on, and still toggles to off.
    const Case cases[] = {
        {Tarvik::kButtonOff, Tarvik::kButtonOn, false},
        {Tarvik::kButtonOn, Tarvik::kButtonOff, true},
        {Tarvik::kButtonMixed, Tarvik::kButtonOn, false},
        {static_cast<EButtonValue>(7), Tarvik::kButtonOff, false},
    };
    for (const Case& c : cases) {
        TestButtonValue button(Tarvik::CButtonControl::kCheckBox);
        button.value = c.from;
        EXPECT_EQ(button.IsOn(), c.on) << c.from;
        button.Toggle();
        EXPECT_EQ(button.value, c.toggled) << c.from;
    }
    EXPECT_TRUE(TestButtonValue(2).IsRadio());
    EXPECT_FALSE(TestButtonValue(1).IsRadio());
    EXPECT_FALSE(TestButtonValue(1).IsTriState());
}

TEST(ControlValuesTest, RangeRules)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // (value, minimum, maximum) -> constrained (value, minimum, maximum)
    struct Case {
        double v, lo, hi;
        double ev, elo, ehi;
    };
    // In the first row the minimum 10 exceeds the maximum 5, so the maximum becomes 10; the value
    // 7 lies below the range 10..10 and ends at 10 as well.
    const Case cases[] = {
        {7, 10, 5, 10, 10, 10},  // minimum above maximum: the maximum follows
        {-3, 0, 100, 0, 0, 100},
        {130, 0, 100, 100, 0, 100},
        {50, 0, 100, 50, 0, 100},
    };
    for (const Case& c : cases) {
        TestSlider slider(c.v, c.lo, c.hi);  // scroll bars constrain on construction
        EXPECT_EQ(slider.GetValue(), c.ev);
        EXPECT_EQ(slider.GetMinimum(), c.elo);
        EXPECT_EQ(slider.GetMaximum(), c.ehi);
    }
    // A NaN minimum is neither above nor below 3. A plain check for minimum > maximum would be
    // false and keep the 3; the expected NaN pins that the maximum follows unless the two are
    // properly ordered.
    TestSlider unordered(5, nan, 3);
    EXPECT_TRUE(std::isnan(unordered.GetMaximum()));

    // ClampToRange: below, above, inside, NaN left alone.
    const double clampCases[][4] = {{-1, 0, 10, 0}, {11, 0, 10, 10}, {4, 0, 10, 4}};
    for (const auto& c : clampCases) {
        double x = c[0];
        Tarvik::ClampToRange(x, c[1], c[2]);
        EXPECT_EQ(x, c[3]);
    }
    double x = nan;
    Tarvik::ClampToRange(x, 0, 10);
    EXPECT_TRUE(std::isnan(x));
}

TEST(ControlValuesTest, ChangeValueReportsOnTheSupervisor)
{
    // (start, new value, notify) -> messages {new, old, old}
    struct Case {
        double start, to;
        bool notify;
        bool sends;
        double reported;
    };
    const Case cases[] = {
        {40, 40, false, false, 0},    // no change, not asked: silent
        {40, 40, true, true, 40},     // asked: always reports
        {40, 60, false, true, 60},    // a real change reports anyway
        {40, 250, false, true, 100},  // beyond the maximum: the constrained value
    };
    for (const Case& c : cases) {
        // A new recorder per row starts with an empty log. Declared before the slider, it is
        // destroyed after it, so the slider's pointer to it stays valid.
        kvtest::RecordingSupervisor supervisor;
        TestSlider slider(c.start, 0, 100);
        slider.SetSupervisor(&supervisor);
        slider.SetID(77);
        slider.ChangeValue(c.to, c.notify);
        // Has to be an ASSERT, since log[0] is read below when a message is expected.
        ASSERT_EQ(supervisor.log.size(), c.sends ? 1u : 0u) << c.to;
        if (!c.sends)
            continue;
        const kvtest::Recorded& r = supervisor.log[0];
        EXPECT_EQ(r.kind, kvtest::Recorded::kValue);
        EXPECT_EQ(r.id, 77u);
        EXPECT_EQ(r.word, 2u);
        EXPECT_EQ(r.payload, "number");
        EXPECT_EQ(r.values[0], c.reported);
        EXPECT_EQ(r.values[1], c.start);
        EXPECT_EQ(r.values[2], c.start);
        EXPECT_EQ(r.sender, &slider);
    }
}

TEST(ControlValuesTest, ScrollbarSettersGoThroughSetAllWithPage)
{
    TestSlider bar(5, 0, 100, 20);
    bar.setCalls = 0;
    bar.SetPageSize(30);
    EXPECT_EQ(bar.setCalls, 1);
    EXPECT_EQ(bar.GetPageSize(), 30);
    bar.SetValue(500);  // SetAll ends in SetAllWithPage with the current page
    EXPECT_EQ(bar.setCalls, 2);
    EXPECT_EQ(bar.GetValue(), 100);
    EXPECT_EQ(bar.GetPageSize(), 30);
    bar.SetButtonIncrement(3);
    bar.SetPageIncrement(33);
    EXPECT_EQ(bar.setCalls, 2);  // increments are only stored
    EXPECT_EQ(bar.GetButtonIncrement(), 3);
    EXPECT_EQ(bar.GetPageIncrement(), 33);
}

}  // namespace
