// The ZString suite's conversions and edits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pluginhost/host/SuiteProvider.h"

namespace {

using namespace Honeyvine;

// Exercises the ZString suite through its function table, comparing what goes in with the text
// that comes out. Z() reaches the table, FromText makes a handle from narrow text and Text reads
// one back, so a conversion is judged by an ordinary string comparison. Handles belong to the
// caller: a test releases one before its variable takes the next. Later tests cover bounded
// copies, edits that keep the same handle, dictionary defaults and null arguments.
const HVZStringSuite& Z()
{
    return *ZStringTable();
}

std::string Text(HVZStringRef s)
{
    char buffer[1024];
    EXPECT_EQ(Z().AsCString(s, buffer, sizeof buffer), HV_NO_ERROR);
    return buffer;
}

HVZStringRef FromText(const char* text)
{
    HVZStringRef s = nullptr;
    // Widens char by char without decoding, so this helper suits ASCII text only. The length
    // passed below is in bytes, two per unit.
    const std::u16string units(text, text + std::strlen(text));
    EXPECT_EQ(Z().MakeFromUnicode(reinterpret_cast<const uint16_t*>(units.data()), intptr_t(units.size() * 2), &s),
              HV_NO_ERROR);
    return s;
}

TEST(ZStringTest, MakingFromBytesAndNumbers)
{
    HVZStringRef s = nullptr;
    // There is no terminator, so the length of 4 alone ends the text. The last byte lies outside
    // ASCII and reads back as a question mark.
    const char cafe[] = {0x63, 0x61, 0x66, char(0xE9)};
    ASSERT_EQ(Z().MakeFromCString(cafe, 4, &s), HV_NO_ERROR);
    EXPECT_EQ(Text(s), "caf?");
    Z().Release(s);
    // 0x00018000 is 1.5 in 16.16 fixed point (98304 / 65536). No places rounds it to 2, and three
    // places add no trailing zeros.
    const struct {
        int16_t places;
        const char* text;
    } fixed[] = {{1, "1.5"}, {0, "2"}, {3, "1.5"}};
    for (const auto& f : fixed) {
        ASSERT_EQ(Z().MakeFromFixed(0x00018000, f.places, 0, 0, &s), HV_NO_ERROR);
        EXPECT_EQ(Text(s), f.text) << f.places;
        Z().Release(s);
    }
    // -1.5 must give -2, which rules out rounding by adding a half and flooring, since that would
    // give -1.
    ASSERT_EQ(Z().MakeFromFixed(-0x00018000, 0, 0, 0, &s), HV_NO_ERROR);
    EXPECT_EQ(Text(s), "-2");
    Z().Release(s);
    ASSERT_EQ(Z().MakeFromFloat(0.1, &s), HV_NO_ERROR);
    EXPECT_EQ(Text(s), "0.1000000014901");  // 0.1 in single precision, 13 significant digits
    Z().Release(s);
    ASSERT_EQ(Z().MakeFromInteger(-42, &s), HV_NO_ERROR);
    EXPECT_EQ(Text(s), "-42");
    Z().Release(s);
    const uint8_t counted[] = {3, 'a', 'b', 'c', 'd'};
    ASSERT_EQ(Z().MakeFromCountedString(counted, 0, &s), HV_NO_ERROR);
    EXPECT_EQ(Text(s), "abc");
    Z().Release(s);
}

TEST(ZStringTest, CopyOutIsBounded)
{
    HVZStringRef s = FromText("abcdef");
    uint16_t units[8];
    // The fill shows where writing stops: three units and a zero are written, and units[4] keeps
    // 0xFFFF. The limit of 3 leaves out the terminator, whereas AsCString below counts it in its
    // size of 4.
    std::memset(units, 0xFF, sizeof units);
    ASSERT_EQ(Z().AsUnicode(s, units, 3), HV_NO_ERROR);
    EXPECT_EQ(units[0], 'a');
    EXPECT_EQ(units[2], 'c');
    EXPECT_EQ(units[3], 0);
    EXPECT_EQ(units[4], 0xFFFF);
    EXPECT_EQ(Z().LengthAsUnicode(s), 7);
    char small[4];
    ASSERT_EQ(Z().AsCString(s, small, sizeof small), HV_NO_ERROR);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(Z().AsCString(s, small, 0), -1);
    Z().Release(s);

    const std::string long300(300, 'x');
    HVZStringRef big = FromText(long300.c_str());
    uint8_t counted[512];
    std::memset(counted, 0xAB, sizeof counted);
    // The count is a single byte, so 300 characters are cut to 255 although 400 bytes are offered.
    // Text fills bytes 1 to 255 and byte 256 stays untouched, yet the length query still reports
    // 300.
    ASSERT_EQ(Z().AsCountedString(big, counted, 400), HV_NO_ERROR);
    EXPECT_EQ(counted[0], 255);
    EXPECT_EQ(counted[255], 'x');
    EXPECT_EQ(counted[256], 0xAB);
    EXPECT_EQ(Z().LengthAsCountedString(big), 300);
    Z().Release(big);
}

TEST(ZStringTest, EditsInPlace)
{
    // For accelerators, a doubled ampersand becomes a literal one, a bracketed one goes with its
    // brackets but leaves the space before it, and only the first marker is dropped.
    const struct {
        int which;  // 0 ellipsis, 1 spaces, 2 accelerators
        const char* in;
        const char* out;
    } cases[] = {
        {0, "Open...", "Open"},
        {0, "Open..", "Open.."},
        {0, "Open\xE2\x80\xA6", "Open"},
        {1, "  a b  ", "a b"},
        {1, "   ", ""},
        {2, "Save && &Close", "Save & Close"},
        {2, "Datei (&D)", "Datei "},
        {2, "&File &Edit", "File &Edit"},
    };
    for (const auto& c : cases) {
        HVZStringRef s = nullptr;
        ASSERT_EQ(Z().MakeFromCString(c.in, intptr_t(std::strlen(c.in)), &s), HV_NO_ERROR);
        // The narrow bytes only flag this case; the real ellipsis has to come in as UTF-16. The
        // first handle is released before s is overwritten, and 10 bytes are five units.
        if (c.which == 0 && std::strstr(c.in, "\xE2")) {
            Z().Release(s);
            const std::u16string units = u"Open\u2026";
            ASSERT_EQ(Z().MakeFromUnicode(reinterpret_cast<const uint16_t*>(units.data()), 10, &s), HV_NO_ERROR);
        }
        const HVError e = c.which == 0   ? Z().TrimEllipsis(s)
                          : c.which == 1 ? Z().TrimSpaces(s)
                                         : Z().RemoveAccelerators(s);
        EXPECT_EQ(e, HV_NO_ERROR);
        EXPECT_EQ(Text(s), c.out) << c.in;
        Z().Release(s);
    }
}

TEST(ZStringTest, DictionaryFallsBackToTheDefaultText)
{
    HVZStringRef s = nullptr;
    ASSERT_EQ(ZStringDictionaryTable()->GetString(nullptr, "$$$/No/Table/Has/This=Shown Text", &s), HV_NO_ERROR);
    EXPECT_EQ(Text(s), "Shown Text");
    Z().Release(s);
    ASSERT_EQ(ZStringDictionaryTable()->GetString(nullptr, "plain", &s), HV_NO_ERROR);
    EXPECT_EQ(Text(s), "plain");
    Z().Release(s);
}

TEST(ZStringTest, InvalidHandlesAnswerFailures)
{
    EXPECT_EQ(Z().Release(nullptr), -1);
    EXPECT_EQ(Z().IsEmpty(nullptr), 0);
    EXPECT_EQ(Z().LengthAsCString(nullptr), 0);
    HVZStringRef s = nullptr;
    EXPECT_EQ(Z().MakeFromCString(nullptr, 3, &s), -1);
    EXPECT_EQ(Z().MakeFromInteger(1, nullptr), -1);
}

}  // namespace
