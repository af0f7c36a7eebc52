/*
 * Checks the printf-like formatter by comparing whole results, as UTF-16 units or as UTF-8 text,
 * with expected strings. Most tests go through the variadic Format helper, which builds a new
 * string object and hands back its units; the last two append to a MutableString instead, to show
 * what is left after a failure and that the format may itself be a string object. Bad specs are
 * expected to surface as QMIllegalArgument with a fixed message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/base/Exceptions.h"
#include "foundation/base/Formatter.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "tests/foundation/ValueTestSupport.h"

namespace {

using namespace qmfoundation;
using kvtest::Units;
using kvtest::Utf8;

// The reference takes over the string from CreateFormattedV, so it is released on return. Every
// va_start needs its va_end in the same function, hence the catch that closes the list and
// rethrows: the refusal tests count on the exception reaching them.
std::u16string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    QMRef<data::IQMString> s;
    try {
        s.Reset(data::IQMString::CreateFormattedV(format, args));
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return Units(s.get());
}

class FormatterTest : public kvtest::PoolTest {};

TEST_F(FormatterTest, GoldenOutputs)
{
    struct Case {
        std::u16string got;
        std::u16string want;
    };
    // Every Format call runs while this array is built, so one throw ends the test before the
    // first comparison. Some results come from narrowing: %hd keeps 16 bits, so 70000 - 65536 =
    // 4464, and %c keeps the low byte of 0x141, which is 0x41 or A, where %C keeps the whole unit.
    // For %s the byte e9 becomes U+00E9 directly, and the width in %5s has no effect.
    const Case cases[] = {
        {Format("plain text"), u"plain text"},
        {Format(""), u""},
        {Format("%%"), u"%"},
        {Format("100%%"), u"100%"},
        {Format("%@", nullptr), u"(null)"},
        {Format("%@", kvtest::Str("caf\xc3\xa9")), u"caf\u00e9"},
        {Format("%@", data::Int::Create(5)), u"5"},
        {Format("%s", static_cast<const char*>(nullptr)), u"(null)"},
        {Format("%s", "\xe9"), u"\u00e9"},
        {Format("%S", u"\u4e2d\U0001F600"), u"\u4e2d\U0001F600"},
        {Format("%S", static_cast<const char16_t*>(nullptr)), u"(null)"},
        {Format("%5s", "ab"), u"ab"},
        {Format("%5d", 42), u"   42"},
        {Format("%-5d|", 42), u"42   |"},
        {Format("%02x", 10), u"0a"},
        {Format("%c", 0x141), u"A"},
        {Format("%C", 0x141), u"\u0141"},
        {Format("%p", nullptr), u"(null)"},
        {Format("%d %i %u %o %X", -1, 7, 3000000000u, 8, 255), u"-1 7 3000000000 10 FF"},
        {Format("%lu", 4294967295u), u"4294967295"},
        {Format("%ld", -5), u"-5"},
        {Format("%hd", 70000), u"4464"},
        {Format("%lld", -9000000000LL), u"-9000000000"},
        {Format("%.3f|%e|%g", 1.5, 1e10, 0.25), u"1.500|1.000000e+10|0.25"},
        {Format("% 00000000005d", 42), u" 0042"},
        {Format("a%sb%dc", "-", 1), u"a-b1c"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST_F(FormatterTest, LongModifiersReadOneIntEach)
{
    // On LP64 the following argument must still be read as the next int.
    EXPECT_EQ(Format("%lu %hd %ld|%d", 1u, 2, 3, 4), u"1 2 3|4");
}

TEST_F(FormatterTest, PointerUsesTheCLibraryForm)
{
    int local = 0;
    char expected[64];
    // The C standard leaves the text of a printed pointer to the library, so the expected value is
    // produced at run time. Going through std::string makes the format a run-time value that
    // compile-time format checks do not look at.
    std::snprintf(expected, sizeof expected, std::string("%#p").c_str(), static_cast<void*>(&local));
    EXPECT_EQ(Utf8(data::IQMString::MakeFormatted("%#p", &local)), expected);
}

TEST_F(FormatterTest, WidthOf300IsCutTo255)
{
    std::u16string s = Format("%300d", 1);
    // Right alignment puts 299 spaces before the digit, so the cut at 255 drops the digit itself.
    EXPECT_EQ(s.size(), 255u);
    EXPECT_EQ(s, std::u16string(255, u' '));
    // The limit applies to the field and not to the whole result: the digit and 254 spaces fill
    // 255 units, and the bar still follows.
    EXPECT_EQ(Format("%-300d|", 1), u"1" + std::u16string(254, u' ') + u"|");
}

TEST_F(FormatterTest, Refusals)
{
    struct Case {
        const char* format;
        const char* message;
    };
    const Case cases[] = {
        {"%*d", "'*' not supported as field width"},
        {"%.*f", "'*' not supported as field precision"},
        {"%q", "Invalid format spec"},
        {"abc%5", "Invalid format spec"},
        {"abc%", "Invalid format spec"},
        {"%n", "Invalid format spec"},
        {"%ln", "Invalid format spec"},
        {"% 000000000042d", "Invalid format spec"},  // 15 characters
        {"%Lf", "Invalid format spec"},
    };
    for (const Case& c : cases) {
        // The two ints are there for specs that might read arguments before they are refused.
        EXPECT_EQ(kvtest::MessageOf<base::QMIllegalArgument>([&] { Format(c.format, 1, 2); }), c.message) << c.format;
    }
}

TEST_F(FormatterTest, TextBeforeAFailureStaysAppended)
{
    QMRef<data::MutableString> out(data::MutableString::Create(0));
    EXPECT_THROW(out->AppendFormat("ok %d then %q", 1), base::QMIllegalArgument);
    // Appending has no rollback. The literal text and the converted 1 are already in the string
    // when %q throws, so a caller that catches must expect a partial result.
    EXPECT_EQ(Units(out.get()), u"ok 1 then ");
}

TEST_F(FormatterTest, FormatStringMayBeAnyString)
{
    QMRef<data::MutableString> out(data::MutableString::Create(0));
    out->AppendFormatString(kvtest::Str("\xc3\xa9=%d"), 3);
    EXPECT_EQ(Units(out.get()), u"\u00e9=3");
}

}  // namespace
