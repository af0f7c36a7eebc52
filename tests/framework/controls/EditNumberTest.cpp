// Number fields: the text rules (formats, parsing, accepted characters, stepping) alone, and
// the field in a real headless window: typing, arrow keys, wrapping, the out-of-range alert,
// the indeterminate state and scrubbing by a label.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/controls/CEditNumber.h"
#include "framework/controls/CStaticText.h"
#include "framework/process/CProcess.h"
#include "framework/core/CString.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CWindow.h"
#include "platform/controls/Edit.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"

namespace editnumbertest {

// ---- the text rules alone ----

struct FormatCase {
    double value;
    uint32_t format;
    // With kNumber_Decimal this counts the places after the separator. With kNumber_PadInteger it
    // is the least number of digits, sign left out: 7 with 3 gives "007" and -5 with 3 gives
    // "-005". In the plain integer rows it changes nothing.
    int32_t digits;
    const char* text;
};

TEST(NumberFieldText, FormatsAsTheFormatBitsSay)
{
    using namespace Tarvik;
    // Ties round away from zero, and 2.125, 2.5 and 0.25 are exact in binary, so these rows hold
    // real ties: 2.125 gives 2.13, not 2.12. The sign is chosen after rounding: -0.001 shows as
    // "0.00" and 0.001 with kNumber_ShowPlus as plain "0". Without kNumber_FixedDecimal trailing
    // zeros go. An integer format holds the value to the 32-bit range, so 1e12 shows as
    // 2147483647.
    const FormatCase cases[] = {
        {0, CEditNumber::kNumber_Integer, 2, "0"},
        {1.5, CEditNumber::kNumber_Decimal, 2, "1.5"},
        {1.5, CEditNumber::kNumber_Decimal | CEditNumber::kNumber_FixedDecimal, 2, "1.50"},
        {2.125, CEditNumber::kNumber_Decimal, 2, "2.13"},
        {-2.125, CEditNumber::kNumber_Decimal, 2, "-2.13"},
        {2.5, CEditNumber::kNumber_Integer, 2, "3"},
        {-2.5, CEditNumber::kNumber_Integer, 2, "-3"},
        {7, CEditNumber::kNumber_PadInteger, 3, "007"},
        {1234, CEditNumber::kNumber_PadInteger, 3, "1234"},
        {-5, CEditNumber::kNumber_PadInteger, 3, "-005"},
        {5, CEditNumber::kNumber_ShowPlus, 2, "+5"},
        {0, CEditNumber::kNumber_ShowPlus, 2, "0"},
        {-5, CEditNumber::kNumber_ShowPlus, 2, "-5"},
        {7, CEditNumber::kNumber_PadInteger | CEditNumber::kNumber_ShowPlus, 3, "+007"},
        {0.25, CEditNumber::kNumber_Decimal | CEditNumber::kNumber_ShowPlus, 1, "+0.3"},
        {-0.001, CEditNumber::kNumber_Decimal | CEditNumber::kNumber_FixedDecimal, 2, "0.00"},
        {0.001, CEditNumber::kNumber_Decimal | CEditNumber::kNumber_ShowPlus, 2, "0"},
        {3, CEditNumber::kNumber_Decimal | CEditNumber::kNumber_FixedDecimal, 0, "3"},
        {2147483647.0, CEditNumber::kNumber_Integer, 2, "2147483647"},
        {-2147483648.0, CEditNumber::kNumber_Integer, 2, "-2147483648"},
        {1e12, CEditNumber::kNumber_Integer, 2, "2147483647"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " format " << c.format << " digits " << c.digits);
        EXPECT_EQ(number_field::Format(c.value, c.format, c.digits), CString(c.text));
    }
}

TEST(NumberFieldText, HostileDigitsStayBounded)
{
    using namespace Tarvik;
    // A layout may ask for any count; the text must stay short and the value readable.
    const CString padded = number_field::Format(7, CEditNumber::kNumber_PadInteger, 2000000000);
    // Only an upper limit on the length is fixed here, not the exact count of zeros; reading the
    // text back then shows that the cut took padding and not the value.
    EXPECT_LE(padded.GetLength(), 64u);
    EXPECT_EQ(number_field::Parse(padded), 7.0);
    const CString decimal =
        number_field::Format(1.25, CEditNumber::kNumber_Decimal | CEditNumber::kNumber_FixedDecimal, 2000000000);
    EXPECT_LE(decimal.GetLength(), 64u);
    EXPECT_DOUBLE_EQ(number_field::Parse(decimal), 1.25);
    // A negative count acts as no places at all, so 1.25 loses its fraction and no separator is
    // left behind.
    EXPECT_EQ(number_field::Format(1.25, CEditNumber::kNumber_Decimal | CEditNumber::kNumber_FixedDecimal, -4),
              CString("1"));
    // Written out in full, 1e300 would take 301 digits, so a decimal format must change to
    // exponent form to stay short.
    EXPECT_EQ(number_field::Format(1e300, CEditNumber::kNumber_Decimal, 2), CString("1e+300"));
}

TEST(NumberFieldText, EveryPaddedIntegerReadsBackAsItself)
{
    using namespace Tarvik;
    // The odd stride of 7 makes v alternate between even and odd, so signed and unsigned formats
    // take turns on both sides of zero. The values have one to four digits, which gives numbers
    // both shorter and longer than most of the pad widths.
    for (int32_t digits : {0, 1, 3, 6}) {
        for (int32_t v = -1200; v <= 1200; v += 7) {
            const uint32_t format =
                CEditNumber::kNumber_PadInteger | (v % 2 == 0 ? uint32_t{CEditNumber::kNumber_ShowPlus} : 0u);
            const CString text = number_field::Format(v, format, digits);
            // ASSERT ends the test at the first value that does not read back; with EXPECT a
            // single broken rule could print hundreds of failures.
            ASSERT_EQ(number_field::Parse(text), double(v)) << text.ToUTF8();
            const std::string s = text.ToUTF8();
            // The sign does not count towards the width: -3 padded to 3 is "-003", four characters
            // less one. The check is "at least", because 1200 padded to 3 keeps all its four
            // digits.
            const size_t sign = (s[0] == '-' || s[0] == '+') ? 1 : 0;
            EXPECT_GE(s.size() - sign, size_t(digits)) << s;
        }
    }
}

TEST(NumberFieldText, ParsesTheLongestNumberPrefix)
{
    using namespace Tarvik;
    // Leading spaces, one sign and an exponent are read, and reading stops at the first character
    // that no longer fits, so "4.5.6" gives 4.5. Text without a leading number gives 0. That
    // includes "nan", which must not turn into a NaN, as a NaN would slip through later range
    // comparisons.
    const std::pair<const char*, double> cases[] = {
        {"12", 12}, {"  -3.5", -3.5}, {"+7", 7}, {"1e3", 1000}, {"4.5.6", 4.5}, {"12abc", 12},
        {"", 0},    {"abc", 0},       {"-", 0},  {".", 0},      {"nan", 0},     {"007", 7},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(number_field::Parse(CString(text)), value) << text;
}

// Locale characters for one test, put back after it.
class DecimalComma {
public:
    // The member initialiser runs before the body, so the old separator is read before it is
    // replaced.
    DecimalComma() : saved_(Tarvik::GetDecimalSeparator()) { Tarvik::SetLocaleCharacters(',', '.'); }
    // Only the decimal separator was saved; the second character is worked out from it, so that
    // the two always differ. As a destructor this also runs when an ASSERT leaves the test early,
    // which keeps the comma out of later tests.
    ~DecimalComma() { Tarvik::SetLocaleCharacters(saved_, saved_ == ',' ? '.' : ','); }

private:
    uint32_t saved_;
};

TEST(NumberFieldText, TheLocaleDecimalCommaShowsAndReads)
{
    using namespace Tarvik;
    DecimalComma comma;
    EXPECT_EQ(number_field::Format(1.5, CEditNumber::kNumber_Decimal, 2), CString("1,5"));
    EXPECT_EQ(number_field::Format(-2.125, CEditNumber::kNumber_Decimal | CEditNumber::kNumber_FixedDecimal, 2),
              CString("-2,13"));
    EXPECT_EQ(number_field::Parse(CString("2,25")), 2.25);
    EXPECT_EQ(number_field::Parse(CString("2.25")), 2.25) << "the point typed on the keypad still reads";
    // In a decimal field both characters are let through, in step with Parse, which reads both.
    // The integer format refuses the separator whatever the locale.
    EXPECT_TRUE(number_field::IsAccepted(',', CEditNumber::kNumber_Decimal, 0, 10));
    EXPECT_TRUE(number_field::IsAccepted('.', CEditNumber::kNumber_Decimal, 0, 10));
    EXPECT_FALSE(number_field::IsAccepted(',', CEditNumber::kNumber_Integer, 0, 10));
}

TEST(NumberFieldText, AcceptedCharactersFollowTheBounds)
{
    using namespace Tarvik;
    struct Case {
        uint32_t character;
        uint32_t format;
        double minimum, maximum;
        bool accepted;
    };
    // A '-' needs the lower of the two bounds to be below 0, and the bounds may come in either
    // order: 10..-5 accepts it. A '+' needs kNumber_ShowPlus and an upper bound of at least 0, so
    // -10..0 accepts it and -10..-1 does not. The control codes 8, 13 and 127 pass, as editing
    // depends on them. 'e' is refused as a typed character although Parse reads an exponent.
    const Case cases[] = {
        {'0', 0, 0, 10, true},
        {'9', 0, 0, 10, true},
        {8, 0, 0, 10, true},
        {13, 0, 0, 10, true},
        {127, 0, 0, 10, true},
        {'a', 0, -10, 10, false},
        {' ', 0, -10, 10, false},
        {'e', CEditNumber::kNumber_Decimal, -10, 10, false},
        {'.', 0, 0, 10, false},
        {'.', CEditNumber::kNumber_Decimal, 0, 10, true},
        {'-', 0, 0, 10, false},
        {'-', 0, -1, 10, true},
        {'-', 0, -10, -1, true},
        {'-', 0, 10, -5, true},
        {'+', 0, 0, 10, false},
        {'+', CEditNumber::kNumber_ShowPlus, 0, 10, true},
        {'+', CEditNumber::kNumber_ShowPlus, -10, 0, true},
        {'+', CEditNumber::kNumber_ShowPlus, -10, -1, false},
        {0x0661, 0, 0, 10, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(number_field::IsAccepted(c.character, c.format, c.minimum, c.maximum), c.accepted)
            << "character " << c.character << " format " << c.format << " in " << c.minimum << ".." << c.maximum;
}

TEST(NumberFieldText, SteppingClampsOrWraps)
{
    using namespace Tarvik;
    struct Case {
        double value, step, minimum, maximum;
        bool wrap;
        double result;
    };
    // Without wrapping the sum is held at the nearer bound. With wrapping the range is a circle on
    // which the maximum is the same place as the minimum: 350 + 20 = 370 becomes 10, and 340 + 20
    // = 360 becomes 0, not 360. Reversed bounds are put in order first, so 9 + 3 = 12 in 10..0
    // becomes 2. Equal bounds leave a range of width 0, which must give the bound itself and not a
    // division by zero.
    const Case cases[] = {
        {95, 10, 0, 100, false, 100},
        {100, 10, 0, 100, false, 100},
        {5, -10, 0, 100, false, 0},
        {350, 20, 0, 360, true, 10},
        {340, 20, 0, 360, true, 0},
        {0, -1, 0, 360, true, 359},
        {10, -725, 0, 360, true, 10 - 725 + 2 * 360},
        {5, 3, 10, 0, true, 8},
        {9, 3, 10, 0, true, 2},
        {4, 1, 7, 7, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " + " << c.step << " in " << c.minimum << ".." << c.maximum);
        const double result = number_field::Step(c.value, c.step, c.minimum, c.maximum, c.wrap);
        EXPECT_DOUBLE_EQ(result, c.result);
    }
}

TEST(NumberFieldText, AHugeWrappingStepEndsInRange)
{
    // Adding the range until the value is positive would take for ever here.
    const double result = Tarvik::number_field::Step(0, -1e300, 0, 360, true);
    // Near 1e300 neighbouring doubles lie much further apart than 360, so no exact remainder can
    // be expected, only one within the bounds. A NaN would fail as well, since both comparisons
    // would be false.
    EXPECT_TRUE(result >= 0 && result <= 360) << result;
}

// ---- the field in a window ----

namespace ui = platform::ui;
using Tarvik::Point;
using Tarvik::Rect;

// A number message as the supervisor saw it.
struct Number {
    // What kind of change is reported. In these tests 2 follows typing, pasting or the end of the
    // indeterminate state, 3 an arrow key or a call to Increment or Decrement, and 4 a commit. A
    // scrub sends 5 at its start, 6 for each sample and 7 at its end, then a closing 2.
    uint32_t word;
    // The new value, the value before this message and the value at the start of the gesture. For
    // single keys the last two agree; within a scrub they part: {6, 25, 18, 10} went from 18 to 25
    // in a drag that began at 10.
    double value, previous, start;
    bool operator==(const Number&) const = default;
};

// Lets a failed EXPECT_EQ print the numbers instead of raw bytes. It has to stay in the namespace
// of Number, or the lookup by argument type would not find it.
std::ostream& operator<<(std::ostream& out, const Number& n)
{
    return out << "{" << n.word << ": " << n.value << ", " << n.previous << ", " << n.start << "}";
}

// Injected drag for the label's tracking loop: each timer message takes the next step, and
// after the last the button goes up.
struct DragSteps {
    std::vector<Point> screenMoves;
    size_t next = 0;
    bool released = false;
};
// The window procedure gets no context of its own, so it finds the drag here. It points to a local
// variable of the test and must be null again before that variable goes away.
DragSteps* g_drag = nullptr;

ui::LRESULT DragStepProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (message != ui::kMsgTimer || g_drag == nullptr)
        return ui::DefWindowProc(window, message, wParam, lParam);
    // One step for each timer message, so the tracking loop sees every move on its own rather than
    // only the last position.
    if (g_drag->next < g_drag->screenMoves.size()) {
        ui::test::MouseMove(g_drag->screenMoves[g_drag->next++]);
    } else if (!g_drag->released) {
        // Set before the button goes up, so that another timer message arriving during or after
        // the call cannot send a second release.
        g_drag->released = true;
        ui::test::MouseUp(ui::test::Button::kLeft);
    }
    return 0;
}

class EditNumberTest : public kvtest::ControlFixture {
protected:
    void SetUp() override
    {
        // The injected keys and cursor and the log of alerts belong to the test hooks, not to the
        // fixture, so they would carry over from one test to the next. They are cleared on both
        // sides of each test.
        ui::test::ResetInput();
        ui::test::ResetMessageBoxes();
    }
    void TearDown() override
    {
        ui::test::ResetInput();
        ui::test::ResetMessageBoxes();
    }

    // A window holding the given panes, shown and active.
    void BuildShown(const std::string& panes)
    {
        // The panes go into the layout text as they stand, so each one must bring its own closing
        // semicolon.
        Build("CWindow(window_title: 'Numbers', width: 300, height: 120) { " + panes + " }");
        Window().Show();
        ui::SetActiveWindow(Handle());
        Pump();
    }
    // One field with id 7 and the given properties.
    Tarvik::CEditNumber& BuildField(const std::string& properties)
    {
        // The properties are appended directly after the height, so a string that is not empty has
        // to begin with a comma.
        BuildShown("CEditNumber(view_id: 7, width: 90, height: 22" + properties + ");");
        Tarvik::CEditNumber* field = Find<Tarvik::CEditNumber>(7);
        EXPECT_NE(field, nullptr);
        return *field;
    }
    void Focus(Tarvik::CEditNumber& field)
    {
        // Goes through the native focus, as a user's click or Tab would, and the pump then
        // delivers what follows from it. Afterwards the whole text is selected, so the first typed
        // character replaces it: "12" typed over "0" gives "12", not "012".
        ui::SetFocus(field.GetNativeWindow());
        Pump();
    }
    static std::string TextOf(const Tarvik::CEditNumber& field) { return field.GetText().ToUTF8(); }
    // The number messages of the field with the id that reached the supervisor, in order.
    std::vector<Number> Numbers(uint32_t id = 7) const
    {
        std::vector<Number> out;
        // Messages of other kinds, payloads or panes are passed over, so a test can compare the
        // complete list and would notice an extra or a missing number message.
        for (const kvtest::Recorded& r : recorder.log)
            if (r.kind == kvtest::Recorded::kValue && r.payload == "number" && r.id == id)
                out.push_back({r.word, r.values[0], r.values[1], r.values[2]});
        return out;
    }
    size_t Commands() const
    {
        size_t n = 0;
        for (const kvtest::Recorded& r : recorder.log)
            n += r.kind == kvtest::Recorded::kCommand ? 1 : 0;
        return n;
    }
    Point ClientToScreenPoint(Point p)
    {
        EXPECT_TRUE(ui::ClientToScreen(Handle(), p));
        return p;
    }
    // The result is in the parent's coordinates, which match the window's only for a view placed
    // directly in the window.
    static Point CentreOf(Tarvik::CView& view)
    {
        Rect frame;
        view.GetFrameInParent(frame);
        return {(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
    }

    Tarvik::CProcess process_;
};

TEST_F(EditNumberTest, LayoutPropertiesChooseTheShownText)
{
    struct Case {
        const char* properties;
        const char* text;
    };
    // The layout follows the same rules as Format and also holds the value to its bounds at once:
    // 150 in 0..100 shows "100". Where no digit count is given, two places are used, as "2.13"
    // shows. The decimal format can be asked for by decimal_number or by number_format.
    const Case cases[] = {
        {"", "0"},
        {", number_value: '1.5', decimal_number: true", "1.5"},
        {", number_value: '1.5', decimal_number: true, decimal_fixed: true", "1.50"},
        {", number_value: '2.125', number_format: kNumber_Decimal", "2.13"},
        {", number_value: '-2.125', number_format: kNumber_Decimal", "-2.13"},
        {", number_value: 7, integer_pad: true, decimal_digits: 3", "007"},
        {", number_value: 5, show_plus: true", "+5"},
        {", number_value: -5, show_plus: true", "-5"},
        {", number_value: 150, number_minimum: 0, number_maximum: 100", "100"},
        // Four characters in quotes read as a four-character code: the values carry five.
        {", number_value: '1.260', decimal_number: true, decimal_digits: 1", "1.3"},
        {", number_value: '-0.04', decimal_number: true, decimal_digits: 1", "0"},
        {", number_value: '2.5'", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        Tarvik::CEditNumber* field = nullptr;
        ASSERT_NO_THROW(field = &BuildField(c.properties));
        EXPECT_EQ(TextOf(*field), c.text);
    }
}

TEST_F(EditNumberTest, TypingReportsEachNewValue)
{
    Tarvik::CEditNumber& field = BuildField("");
    Focus(field);
    ASSERT_TRUE(field.IsEditing());
    // Cleared after the field has the focus, so that only what the keys cause is compared.
    recorder.Clear();
    Type("12");
    // Every key that changes the value is reported separately, and each one starts from the value
    // the last key left: "1" goes from 0 to 1, then "2" makes it 12 from 1.
    const std::vector<Number> expected = {{2, 1, 0, 0}, {2, 12, 1, 1}};
    EXPECT_EQ(Numbers(), expected);
    EXPECT_EQ(TextOf(field), "12");
}

TEST_F(EditNumberTest, RefusedCharactersNeverReachTheText)
{
    Tarvik::CEditNumber& field = BuildField(", number_minimum: 0, number_maximum: 100");
    Focus(field);
    recorder.Clear();
    // The whole "0" is selected: '-' and 'x' are refused, '5' replaces it.
    Type("-x5");
    EXPECT_EQ(TextOf(field), "5");
    const std::vector<Number> expected = {{2, 5, 0, 0}};
    EXPECT_EQ(Numbers(), expected);
}

TEST_F(EditNumberTest, ShiftUpStepsByTheMajorIncrementUpToTheMaximum)
{
    Tarvik::CEditNumber& field = BuildField(", number_value: 95, number_minimum: 0, number_maximum: 100");
    // No increments are given in the layout, so the step below rests on this default: 95 + 10 =
    // 105, held at 100.
    ASSERT_EQ(field.GetMajorIncrement(), 10 * field.GetMinorIncrement());
    Focus(field);
    recorder.Clear();
    TapWithShift(ui::kVkUp);
    const std::vector<Number> expected = {{3, 100, 95, 95}};
    EXPECT_EQ(Numbers(), expected);
    EXPECT_EQ(TextOf(field), "100");
    TapWithShift(ui::kVkUp);
    EXPECT_EQ(Numbers(), expected) << "at the maximum nothing changes and nothing is sent";
}

TEST_F(EditNumberTest, ArrowKeysWrapAround)
{
    struct Case {
        const char* properties;
        uint32_t key;
        Number sent;
    };
    // The message carries the wrapped value, not the raw sum: from 0 one step down is reported as
    // 359, not as -1.
    const Case cases[] = {
        {", number_value: 350, minor_increment: 20", ui::kVkUp, {3, 10, 350, 350}},
        {", number_value: 340, minor_increment: 20", ui::kVkUp, {3, 0, 340, 340}},
        {", number_value: 0, minor_increment: 1", ui::kVkDown, {3, 359, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        Tarvik::CEditNumber& field =
            BuildField(std::string(", number_minimum: 0, number_maximum: 360, wrap_around: true") + c.properties);
        Focus(field);
        recorder.Clear();
        TapKey(c.key);
        const std::vector<Number> expected = {c.sent};
        EXPECT_EQ(Numbers(), expected);
        EXPECT_EQ(TextOf(field), std::to_string(static_cast<int>(c.sent.value)));
    }
}

TEST_F(EditNumberTest, ReturnWithAnEntryOutOfRangeCorrectsItAndAlerts)
{
    Tarvik::CEditNumber& field = BuildField(", number_minimum: 0, number_maximum: 100");
    Focus(field);
    // The text may leave the range while it is being typed, but the held value may not: at "150"
    // the field already holds 100. That is why the commit further down reports 100 as the previous
    // value too.
    Type("150");
    recorder.Clear();
    ui::TakeMessageBoxLog();
    Type("\r");
    EXPECT_EQ(TextOf(field), "100");
    const std::vector<ui::LoggedBox> boxes = ui::TakeMessageBoxLog();
    // A fatal check, because the lines below read the first entry and must not do so on an empty
    // list.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"A value between 0 and 100 is\rrequired. Closest value inserted.");
    EXPECT_EQ(boxes[0].caption, u"Out of Range");
    // MB_OK with MB_ICONHAND, application-modal.
    EXPECT_EQ(boxes[0].type, 0x10u);
    EXPECT_EQ(boxes[0].owner, Handle());
    EXPECT_EQ(Commands(), 0u) << "a corrected entry sends no command";
    const std::vector<Number> expected = {{4, 100, 100, 100}};
    EXPECT_EQ(Numbers(), expected);
}

TEST_F(EditNumberTest, ReturnWithAnEntryInRangeCommitsAndSendsTheCommand)
{
    Tarvik::CEditNumber& field = BuildField(", number_minimum: 0, number_maximum: 100");
    Focus(field);
    Type("42");
    recorder.Clear();
    Type("\r");
    EXPECT_TRUE(ui::TakeMessageBoxLog().empty());
    // All three numbers are 42: the keys have already reported the change, and the commit only
    // confirms it.
    EXPECT_EQ(Numbers(), (std::vector<Number>{{4, 42, 42, 42}}));
    EXPECT_EQ(Commands(), 1u);
}

TEST_F(EditNumberTest, IndeterminateShowsNothingIsSkippedByTabAndAClickEndsIt)
{
    BuildShown("CPane(view_id: 5, width: 20, height: 20, view_options: 28);"
               " CEditNumber(view_id: 7, width: 60, height: 22, number_value: 42);"
               " CEditNumber(view_id: 8, width: 60, height: 22, number_value: 3);");
    auto* before = Find<Tarvik::CPane>(5);
    auto* field = Find<Tarvik::CEditNumber>(7);
    auto* after = Find<Tarvik::CEditNumber>(8);
    ASSERT_TRUE(before != nullptr && field != nullptr && after != nullptr);
    // Only the shown text goes away. GetTextValue still gives 42, and that is what lets the click
    // below bring the number back.
    field->SetIndeterminate(true);
    EXPECT_EQ(TextOf(*field), "");
    double typed = 0;
    field->GetTextValue(typed);
    EXPECT_EQ(typed, 42.0) << "the value is kept";

    // The pane just before the field becomes the target, so that one Tab would land on the field
    // if it were not skipped.
    ASSERT_TRUE(before->MakeTarget(false));
    TapKey(ui::kVkTab);
    EXPECT_TRUE(after->IsTarget()) << "Tab goes past the indeterminate field";
    EXPECT_FALSE(field->IsTarget());

    recorder.Clear();
    Click(CentreOf(*field));
    EXPECT_TRUE(field->IsTarget());
    EXPECT_FALSE(field->IsIndeterminate());
    EXPECT_EQ(TextOf(*field), "42");
    const std::vector<Number> numbers = Numbers();
    ASSERT_FALSE(numbers.empty());
    // Only the first message is compared. Ending the indeterminate state is reported with word 2
    // although the value stays at 42, so here a message does not mean that the number differs.
    EXPECT_EQ(numbers[0], (Number{2, 42, 42, 42}));

    // Back to indeterminate while it is the target: it gives the target up.
    field->SetIndeterminate(true);
    EXPECT_FALSE(field->IsTarget());
    EXPECT_EQ(TextOf(*field), "");
}

TEST_F(EditNumberTest, DraggingTheLabelScrubsTheField)
{
    BuildShown("CStaticText(view_id: 1, text: '&Amount', hotkey_id: 7, scrub_id: 7);"
               " CEditNumber(view_id: 7, width: 90, height: 22, number_value: 10, number_minimum: 0,"
               " number_maximum: 25, minor_increment: 2);");
    auto* label = Find<Tarvik::CStaticText>(1);
    auto* field = Find<Tarvik::CEditNumber>(7);
    ASSERT_TRUE(label != nullptr && field != nullptr);
    ASSERT_TRUE(label->CanScrubTarget());
    recorder.Clear();

    Rect frame;
    label->GetFrameInParent(frame);
    // The cursor and the injected moves use screen coordinates, while the mouse event further down
    // carries the same point relative to the label, {3, 3}.
    const Point press = ClientToScreenPoint({frame.left + 3, frame.top + 3});
    // 4 pixels right, then only down (no sample), then 6 more: 10 pixels in all.
    DragSteps drag;
    drag.screenMoves = {{press.x + 4, press.y}, {press.x + 4, press.y + 2}, {press.x + 10, press.y}};
    g_drag = &drag;
    // A class an earlier test registered answers false; it is there either way.
    (void)ui::RegisterWindowClass("KvEditNumberDrag", &DragStepProc);
    // MouseDownPrimary tracks the mouse in a loop of its own and returns only after the release.
    // The moves therefore have to come from inside that loop, as timer messages to this small
    // helper window, and the timer must be running before the press.
    ui::HWND driver = ui::CreateWindow("KvEditNumberDrag", nullptr, Rect{0, 0, 1, 1});
    EXPECT_NE(ui::SetTimer(driver, 1, 1, nullptr), 0u);
    ui::test::SetCursorPos(press);
    // The button must already count as held when the tracking starts, or the drag could end before
    // its first move.
    ui::test::SetKeyDown(ui::kVkLButton, true);
    label->FocusPort();
    label->MouseDownPrimary(Tarvik::CMouseEvent(Point{3, 3}, Tarvik::CModifierKeys::GetCurrent(false),
                                                Tarvik::GetTickSeconds(), Tarvik::ids::mouseButtonPrimary,
                                                Tarvik::ids::messageMouseDown));
    // Cleanup: a status here changes nothing the test checks.
    (void)ui::KillTimer(driver, 1);
    (void)ui::DestroyWindow(driver);
    g_drag = nullptr;

    // Each sample steps by minor increment x pixels: 10 + 2 x 4 = 18, then 18 + 2 x 6 = 30,
    // held at the maximum 25, which still reports its sample.
    const std::vector<Number> expected = {
        {5, 10, 10, 10}, {6, 18, 10, 10}, {6, 25, 18, 10}, {7, 25, 10, 10}, {2, 25, 10, 10}};
    // The two closing messages give 10 as the previous value, the number at the press, and not the
    // last sample. A receiver can thus take the whole drag as one change from 10 to 25.
    EXPECT_EQ(Numbers(), expected);
    EXPECT_EQ(TextOf(*field), "25");
}

TEST_F(EditNumberTest, ScrubbingWithShiftStepsByTheMajorIncrementAndCarriesTheMoment)
{
    Tarvik::CEditNumber& field = BuildField(", number_value: 40, minor_increment: 1, major_increment: 5");
    ASSERT_TRUE(field.CanScrub());
    Tarvik::CModifierKeys shift;
    shift.SetShift(true);
    recorder.Clear();
    // The second argument is the number of pixels moved since the last sample, not since the
    // press, and the third is the word the message will carry: 5 to begin, 6 for a sample, 7 to
    // end.
    field.Scrub(Tarvik::CMouseLocation(0, 0, shift, 12.5), 0, 5);
    field.Scrub(Tarvik::CMouseLocation(3, 0, shift, 12.75), 3, 6);
    // Shift is up again here, so the same scrub goes on with the minor increment: the modifiers
    // are read afresh for each sample.
    field.Scrub(Tarvik::CMouseLocation(1, 0, Tarvik::CModifierKeys{}, 13.0), -2, 6);
    field.Scrub(Tarvik::CMouseLocation(1, 0, Tarvik::CModifierKeys{}, 13.25), 0, 7);
    // 40 + 3 x 5 = 55, then 55 - 2 x 1 = 53.
    const std::vector<Number> expected = {
        {5, 40, 40, 40}, {6, 55, 40, 40}, {6, 53, 55, 40}, {7, 53, 40, 40}, {2, 53, 40, 40}};
    EXPECT_EQ(Numbers(), expected);
    std::vector<std::pair<uint32_t, double>> moments;
    for (const kvtest::Recorded& r : recorder.log)
        if (r.payload == "number")
            moments.emplace_back(r.modifiers & Tarvik::CModifierKeys::kShift, r.time);
    // Each message takes the modifiers and time of the call that caused it, and the closing 2
    // shares those of the release. The times are exact in binary, so they can be compared for
    // equality.
    const std::vector<std::pair<uint32_t, double>> expectedMoments = {
        {8, 12.5}, {8, 12.75}, {0, 13.0}, {0, 13.25}, {0, 13.25}};
    EXPECT_EQ(moments, expectedMoments);
}

TEST_F(EditNumberTest, TheLabelsMnemonicFocusesTheField)
{
    BuildShown("CPane(view_id: 5, width: 20, height: 20, view_options: 28);"
               " CStaticText(view_id: 1, text: '&Amount', hotkey_id: 7);"
               " CEditNumber(view_id: 7, width: 90, height: 22, number_value: 12);");
    auto* label = Find<Tarvik::CStaticText>(1);
    auto* field = Find<Tarvik::CEditNumber>(7);
    ASSERT_TRUE(label != nullptr && field != nullptr);
    // The key after '&' is stored as a capital, while the message below carries a small 'a': the
    // match must not depend on case.
    EXPECT_EQ(label->GetHotKey(), uint32_t{'A'});
    ASSERT_TRUE(Find<Tarvik::CPane>(5)->MakeTarget(false));
    ASSERT_FALSE(field->IsTarget());
    Window().SetAcceleratorsShown(true);
    Tarvik::CKeyboardMessage key(ui::kMsgChar, u'a', 1, false);
    EXPECT_TRUE(Window().HandleHotKey(key));
    Pump();
    // The target goes to the pane named by hotkey_id, not to the label that owns the mnemonic.
    EXPECT_TRUE(field->IsTarget());
    EXPECT_TRUE(field->IsEditing());
}

TEST_F(EditNumberTest, SetAllClampsAndShowsTheValue)
{
    Tarvik::CEditNumber& field = BuildField("");
    recorder.Clear();
    field.SetAll(150, 0, 100);
    EXPECT_EQ(TextOf(field), "100");
    EXPECT_EQ(field.GetValue(), 100.0);
    // A new range applies at once to the value already held: 100 lies above -10..-5 and moves to
    // the nearer bound, -5.
    field.SetRange(-10, -5);
    EXPECT_EQ(TextOf(field), "-5");
    field.SetAll(3, 10, 0);
    EXPECT_EQ(TextOf(field), "3") << "bounds given the other way round";
    EXPECT_TRUE(Numbers().empty()) << "set by code: no messages";
}

TEST_F(EditNumberTest, LeavingWithAnEntryOutOfRangeKeepsTheTargetOnce)
{
    BuildShown("CEditNumber(view_id: 7, width: 60, height: 22, number_minimum: 0, number_maximum: 100);"
               " CPane(view_id: 5, width: 20, height: 20, view_options: 28);");
    auto* field = Find<Tarvik::CEditNumber>(7);
    auto* other = Find<Tarvik::CPane>(5);
    ASSERT_TRUE(field != nullptr && other != nullptr);
    Focus(*field);
    Type("-7");
    EXPECT_EQ(TextOf(*field), "7") << "'-' is refused when the minimum is 0";
    // The refused '-' left "7", so two zeros make 700, which is above the maximum and sets up the
    // refusal below.
    Type("00");
    ASSERT_EQ(TextOf(*field), "700");
    ui::TakeMessageBoxLog();
    recorder.Clear();

    // The first try is refused with the alert and corrects the entry; the second goes through.
    EXPECT_FALSE(other->MakeTarget(false));
    EXPECT_TRUE(field->IsTarget());
    EXPECT_EQ(TextOf(*field), "100");
    EXPECT_EQ(ui::TakeMessageBoxLog().size(), 1u);
    EXPECT_TRUE(other->MakeTarget(false));
    EXPECT_TRUE(other->IsTarget());
    EXPECT_TRUE(ui::TakeMessageBoxLog().empty());
    // A single commit message for two attempts: the first try has already put 100 in the field, so
    // the second finds nothing to correct and sends nothing.
    const std::vector<Number> expected = {{4, 100, 100, 100}};
    EXPECT_EQ(Numbers(), expected);
}

TEST_F(EditNumberTest, AFieldTheUserCannotSeeIsCorrectedSilently)
{
    Tarvik::CEditNumber& field = BuildField(", number_minimum: 0, number_maximum: 100");
    field.SetText(Tarvik::CString("250"), false, false);
    field.Hide();
    recorder.Clear();
    // Commit answers true although it had to correct the entry. With the alert left out there is
    // nothing for the user to go back to, so the field does not hold on to the target.
    EXPECT_TRUE(field.Commit());
    EXPECT_TRUE(ui::TakeMessageBoxLog().empty());
    EXPECT_EQ(TextOf(field), "100");
    const std::vector<Number> expected = {{4, 100, 100, 100}};
    EXPECT_EQ(Numbers(), expected);
}

TEST_F(EditNumberTest, ADecimalCommaIsShownTypedAndRead)
{
    DecimalComma comma;
    // The layout writes its numbers with a point whatever the locale; only the shown and typed
    // text uses the comma.
    Tarvik::CEditNumber& field = BuildField(", number_value: '1.500', decimal_number: true");
    EXPECT_EQ(TextOf(field), "1,5");
    Focus(field);
    recorder.Clear();
    Type("2,25");
    EXPECT_EQ(TextOf(field), "2,25");
    const std::vector<Number> numbers = Numbers();
    ASSERT_FALSE(numbers.empty());
    // The last key takes "2,2" to "2,25", so the previous value is 2.2. Only the last message is
    // compared, which leaves open what the comma by itself sends.
    EXPECT_EQ(numbers.back(), (Number{2, 2.25, 2.2, 2.2}));
}

TEST_F(EditNumberTest, TheBuilderMeasuresAnUnsizedField)
{
    BuildShown("CEditNumber(view_id: 7, text_digits: 4);"
               " CEditNumber(view_id: 8, text_digits: 4, text_options: kEdit_NoFrame);");
    for (uint32_t id : {7u, 8u}) {
        SCOPED_TRACE(id);
        auto* field = Find<Tarvik::CEditNumber>(id);
        ASSERT_NE(field, nullptr);
        Tarvik::CSystemPort* port = Window().GetPort();
        ASSERT_NE(port, nullptr);
        Tarvik::CFontMetrics metrics;
        port->GetFontMetricsOf(field->GetFont(), metrics);
        // Measured with the field's own font, so the sums below hold for whichever font is
        // installed. With a frame the width is four zeros plus 8, without one four zeros plus 4.
        const int32_t zero = port->MeasureTextWith(Tarvik::CString("0"), field->GetFont(), 0);
        // Four digits' width, white space 1 a side, a 2-pixel frame a side when framed, and 2.
        const int32_t frame = id == 7 ? 2 : 0;
        Rect r;
        field->GetFrameInParent(r);
        EXPECT_EQ(r.right - r.left, 4 * zero + 2 + 2 * frame + 2);
        EXPECT_EQ(r.bottom - r.top, metrics.ascent + metrics.descent + metrics.externalLeading + 2 + 2 * frame);
    }
}

TEST_F(EditNumberTest, AFieldMadeInCodeIsSingleLineAndStepsByItsIncrements)
{
    BuildShown("CPane(view_id: 5, width: 20, height: 20);");
    using Field = Tarvik::CEditNumber;
    auto* field = new Field(&Window(), Rect{40, 10, 120, 32}, Rect{1, 1, 1, 1}, 0, 0, 9,
                            Tarvik::CEditString::kEdit_MultiLine, *Tarvik::CDrawTools::GetFontByKind(Tarvik::kFont_UI),
                            0, 0, Field::kNumber_Decimal | Field::kNumber_FixedDecimal, 1, 2.25, 0, 10, 0.5, 2);
    // The constructor was asked for kEdit_MultiLine and has to drop it: a number field stays on
    // one line whatever its creator passes.
    EXPECT_EQ(field->GetTextState() & Field::kTextMultiLine, 0u);
    EXPECT_NE(field->GetTextState() & Field::kTextPassRefusedCharacters, 0u);
    EXPECT_EQ(TextOf(*field), "2.3") << "2.25 rounds half away from zero";
    recorder.Clear();
    // Steps start from the stored value, not from the rounded text: the field shows "2.3" but
    // holds 2.25, so 0.5 more gives 2.75. The last step, 0.75 + 100, is held at 10.
    field->Increment(0.5);
    field->Decrement(2);
    field->Increment(100);
    const std::vector<Number> expected = {{3, 2.75, 2.25, 2.25}, {3, 0.75, 2.75, 2.75}, {3, 10, 0.75, 0.75}};
    EXPECT_EQ(Numbers(9), expected);
    EXPECT_EQ(TextOf(*field), "10.0");
}

TEST_F(EditNumberTest, FormatSettersReformatTheShownValue)
{
    Tarvik::CEditNumber& field = BuildField(", number_value: 7, number_minimum: -100, number_maximum: 100");
    recorder.Clear();
    // The steps build on one another, so their order matters. "07" shows a default of two digits.
    // Going decimal drops the zero padding, "-0007" to "-7", and the digit count then means
    // places. The minimum -5 lifts -7 to -5. A maximum of -6 lies below that minimum, so the range
    // is read as -6..-5 and the value stays.
    const std::pair<std::function<void()>, const char*> steps[] = {
        {[&] { field.SetPadInteger(true); }, "07"},   {[&] { field.SetDecimalDigits(4); }, "0007"},
        {[&] { field.SetShowPlus(true); }, "+0007"},  {[&] { field.SetValue(-7); }, "-0007"},
        {[&] { field.SetDecimal(true); }, "-7"},      {[&] { field.SetFixedDecimal(true); }, "-7.0000"},
        {[&] { field.SetDecimalDigits(1); }, "-7.0"}, {[&] { field.SetMinimum(-5); }, "-5.0"},
        {[&] { field.SetMaximum(-6); }, "-5.0"},
    };
    for (const auto& [step, text] : steps) {
        step();
        EXPECT_EQ(TextOf(field), text);
    }
    EXPECT_TRUE(Numbers().empty()) << "changes made in code send nothing";
}

TEST_F(EditNumberTest, PastedTextIsReadAsFarAsItIsANumber)
{
    Tarvik::CEditNumber& field = BuildField(", number_value: 5, number_minimum: 0, number_maximum: 100");
    Focus(field);
    struct Case {
        // Kept to ASCII, because the trace below copies it to narrow characters one by one.
        std::u16string pasted;
        Number sent;
    };
    // Each paste replaces the whole text; "x7" reads as 0, the value already held.
    const Case cases[] = {
        {u"42abc", {2, 42, 5, 5}},
        {u"250", {2, 100, 42, 42}},
        {u"-3", {2, 0, 100, 100}},
        {u"x7", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pasted.begin(), c.pasted.end()));
        ASSERT_TRUE(ui::OpenClipboard(Handle()));
        ui::EmptyClipboard();
        ui::SetClipboardText(c.pasted);
        ui::CloseClipboard();
        // With everything selected the paste takes the place of the old text; otherwise it would
        // be inserted into what the previous row left.
        field.SelectAll();
        recorder.Clear();
        field.Paste();
        Pump();
        const std::vector<Number> expected = c.sent.word == 0 ? std::vector<Number>{} : std::vector<Number>{c.sent};
        EXPECT_EQ(Numbers(), expected) << "nothing when the value stays";
    }
}

}  // namespace editnumbertest
