// Number formatting and parsing, as glibc formats them.
#include <gtest/gtest.h>

#include "framework/core/CString.h"
#include "framework/core/SystemHelpers.h"

using Tarvik::CString;

namespace {

class Separators : public ::testing::Test {
protected:
    void TearDown() override { Tarvik::SetLocaleCharacters('.', ','); }
};

}  // namespace

TEST(Numbers, Formatting)
{
    struct Case {
        CString got;
        const char* want;
    } cases[] = {
        {CString::FromNumber(2.5, 0, true), "3"},
        {CString::FromNumber(-2.5, 0, true), "-3"},
        {CString::FromNumber(0.125, 2, true), "0.13"},
        {CString::FromNumber(-0.125, 2, true), "-0.13"},
        {CString::FromNumber(1234.5678, 2, false), "1234.57"},
        {CString::FromDouble(0.1), "0.1"},
        {CString::FromDouble(1e20), "1e+20"},  // glibc writes two exponent digits
        {CString::FromDouble(1.0 / 3), "0.3333333333333"},
        {CString::FromLong(-2147483647 - 1), "-2147483648"},
        {CString::FromULong(4294967295u), "4294967295"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got.ToUTF8(), c.want);
}

TEST(Numbers, HugeFixedValuesAreNotCut)
{
    CString s = CString::FromNumber(1e300, 2, true);
    EXPECT_EQ(s.GetByteLength(), 304u);
    EXPECT_TRUE(s.StartsWith("1000000000"));
}

TEST(Numbers, ToLong)
{
    struct Case {
        const char* in;
        int32_t want;
    } cases[] = {{"-42", -42}, {"+", 0}, {"12a", 120}, {"1 2", 102}, {"", 0}, {"4294967297", 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(CString::ToLong(CString(c.in)), c.want) << c.in;
        EXPECT_EQ(Tarvik::ParseInteger(CString(c.in)), c.want) << c.in;
    }
}

TEST(Numbers, ToDouble)
{
    EXPECT_DOUBLE_EQ(CString::ToDouble(CString("  3.25xyz")), 3.25);
    EXPECT_DOUBLE_EQ(CString::ToDouble(CString("abc")), 0.0);
    EXPECT_DOUBLE_EQ(CString::ToDouble(CString("-1e3")), -1000.0);
}

TEST_F(Separators, CommaLocale)
{
    Tarvik::SetLocaleCharacters(',', '.');
    EXPECT_EQ(CString::FromLocalizedNumber(1.5, 1, true).ToUTF8(), "1,5");
    EXPECT_DOUBLE_EQ(CString::ParseLocalizedDouble(CString("1,5")), 1.5);
    CString s("1.000.5");
    CString::LocalizeDecimalPoint(s);
    EXPECT_EQ(s.ToUTF8(), "1.000,5");
}

TEST_F(Separators, DotLocaleLeavesTextAlone)
{
    Tarvik::SetLocaleCharacters('.', ',');
    EXPECT_EQ(CString::FromLocalizedNumber(1.5, 1, true).ToUTF8(), "1.5");
    CString s("1,5");
    CString::DelocalizeDecimalPoint(s);
    EXPECT_EQ(s.ToUTF8(), "1,5");
}
