// Number formatting and parsing, as glibc formats them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "framework/core/CString.h"
#include "framework/core/SystemHelpers.h"
#include "framework/process/Messages.h"
#include "platform/ui/Ui.h"

using Tarvik::CString;

namespace {

std::string Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

class Separators : public ::testing::Test {
protected:
    void TearDown() override { Tarvik::SetLocaleCharacters('.', ','); }
};

}  // namespace

// The forms are printf's ("%.13g" general, "%.*f" fixed, "%d", "%u"): snprintf gives the expected text.
TEST(Numbers, FormattingFollowsPrintf)
{
    struct Case {
        CString got;
        std::string want;
    } cases[] = {
        {CString::FromDouble(0.1), Printf("%.13g", 0.1)},
        {CString::FromDouble(1e20), Printf("%.13g", 1e20)},
        {CString::FromDouble(1.0 / 3), Printf("%.13g", 1.0 / 3)},
        {CString::FromDouble(-2.5e-7), Printf("%.13g", -2.5e-7)},
        {CString::FromLong(-2147483647 - 1), Printf("%d", -2147483647 - 1)},
        {CString::FromULong(4294967295u), Printf("%u", 4294967295u)},
        {CString::FromNumber(1234.5678, 2, false), Printf("%.13g", 1234.57)},
        {CString::FromNumber(1234.5678, 1, true), Printf("%.1f", 1234.6)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got.ToUTF8(), c.want);
}

// FromNumber rounds to the places first, halves away from zero (std::round), where printf alone
// would round a tie to even ("%.0f" of 2.5 is "2").
TEST(Numbers, FixedFormRoundsHalvesAwayFromZero)
{
    struct Case {
        double value;
        int32_t decimals;
    } cases[] = {{2.5, 0}, {-2.5, 0}, {0.125, 2}, {-0.125, 2}, {0.5, 0}, {3.5, 0}, {1.0625, 3}};
    for (const Case& c : cases) {
        double scale = std::pow(10.0, c.decimals);
        EXPECT_EQ(CString::FromNumber(c.value, c.decimals, true).ToUTF8(),
                  Printf("%.*f", c.decimals, std::round(c.value * scale) / scale))
            << c.value << " to " << c.decimals;
    }
}

TEST(Numbers, HugeFixedValuesAreNotCut)
{
    // 1e300 has 301 digits before the point, then ".00".
    CString s = CString::FromNumber(1e300, 2, true);
    EXPECT_EQ(s.GetByteLength(), 304u);
    EXPECT_TRUE(s.StartsWith("1000000000"));
}

// The framework's own reading, unlike strtol: an optional sign, then every character counts as
// a digit, a non-digit as 0, and the value wraps modulo 2^32.
TEST(Numbers, ToLong)
{
    struct Case {
        const char* in;
        int32_t want;
    } cases[] = {
        {"-42", -42},
        {"+", 0},
        {"12a", 120},
        {"1 2", 102},
        {"", 0},
        {"4294967297", static_cast<int32_t>(4294967297ull % (1ull << 32))},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", static_cast<int32_t>(2147483648ull - (1ull << 32))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CString::ToLong(CString(c.in)), c.want) << c.in;
        EXPECT_EQ(Tarvik::ParseInteger(CString(c.in)), c.want) << c.in;
    }
}

// strtod in the C locale is the reference; the test runs in it.
TEST(Numbers, ToDoubleFollowsStrtod)
{
    for (const char* in : {"  3.25xyz", "abc", "-1e3", "0x1p-3", "inf", "-0", "1e-320", "1e999", ".5", "1,5"}) {
        double want = std::strtod(in, nullptr);
        double got = CString::ToDouble(CString(in));
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << in;
        EXPECT_EQ(got, want) << in;
    }
}

TEST(Times, DoubleClickSecondsAreTheWindowSystemsTimeInSeconds)
{
    EXPECT_DOUBLE_EQ(Tarvik::GetDoubleClickSeconds(), platform::ui::GetDoubleClickTime() / 1000.0);
    EXPECT_GT(Tarvik::GetDoubleClickSeconds(), 0.0);
}

TEST_F(Separators, CommaLocale)
{
    Tarvik::SetLocaleCharacters(',', '.');
    EXPECT_EQ(CString::FromLocalizedNumber(1.5, 1, true).ToUTF8(), "1,5");
    // The general form with its last '.' turned into the separator.
    std::string general = Printf("%.13g", 1.0 / 3);
    general[general.rfind('.')] = ',';
    EXPECT_EQ(CString::FromLocalizedDouble(1.0 / 3).ToUTF8(), general);
    EXPECT_EQ(CString::FromLocalizedDouble(-2.5e-7).ToUTF8(), "-2,5e-07");
    EXPECT_EQ(CString::FromLocalizedDouble(7).ToUTF8(), "7");
    EXPECT_DOUBLE_EQ(CString::ParseLocalizedDouble(CString("1,5")), 1.5);
    // (text, value): the separator read as '.', the longest number at the front, else 0.
    const std::pair<const char*, double> numbers[] = {
        {"2,25", 2.25}, {"-0,5e1", -5.0}, {"12kg", 12.0}, {"x1", 0.0}, {"", 0.0}};
    for (const auto& [text, value] : numbers)
        EXPECT_DOUBLE_EQ(CString::ParseLocalizedNumber(CString(text)), value) << text;
    CString s("1.000.5");
    CString::LocalizeDecimalPoint(s);
    EXPECT_EQ(s.ToUTF8(), "1.000,5");
}

TEST_F(Separators, DotLocaleLeavesTextAlone)
{
    Tarvik::SetLocaleCharacters('.', ',');
    EXPECT_EQ(CString::FromLocalizedNumber(1.5, 1, true).ToUTF8(), "1.5");
    EXPECT_EQ(CString::FromLocalizedDouble(0.1).ToUTF8(), Printf("%.13g", 0.1));
    CString s("1,5");
    CString::DelocalizeDecimalPoint(s);
    EXPECT_EQ(s.ToUTF8(), "1,5");
}
