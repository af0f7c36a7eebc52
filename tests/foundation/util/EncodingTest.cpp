/*
 * Checks the conversions between bytes and UTF-16 units for UTF8, UTF8Escaped and ASCII. Decode
 * and Encode return how much input they consumed and report the amount of output through their
 * last argument. They stop before a character that does not fit, so a caller can go on from the
 * consumed count. A null output with a maximum of 0 only counts, without a limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/util/Encoding.h"

namespace {

using qmfoundation::util::ASCII;
using qmfoundation::util::UTF8;
using qmfoundation::util::UTF8Escaped;

struct Decoded {
    int32_t consumed;
    std::u16string units;
};

Decoded DecodeUTF8(const std::string& bytes, int32_t maxUnits)
{
    std::u16string out(static_cast<size_t>(maxUnits > 0 ? maxUnits : 1), u'\0');
    // Should the decoder leave this unset, -1 turns into a huge size and the resize below throws.
    int32_t produced = -1;
    int32_t consumed = UTF8::Shared()->Decode(reinterpret_cast<const uint8_t*>(bytes.data()),
                                              static_cast<int32_t>(bytes.size()), out.data(), maxUnits, &produced);
    out.resize(static_cast<size_t>(produced));
    return {consumed, out};
}

TEST(UTF8Decode, Table)
{
    struct Case {
        std::string bytes;
        int32_t maxUnits;
        int32_t consumed;
        std::u16string units;
    };
    // Consumed counts bytes and maxUnits counts UTF-16 units. In "abc\xc3" the last byte starts a
    // sequence that is not finished, so 3 of 4 bytes are consumed and the caller can supply the
    // rest later. The four bytes of U+1F600 need two units; with room for one, nothing is
    // consumed.
    const Case cases[] = {
        {"", 10, 0, u""},
        {"abc", 10, 3, u"abc"},
        {"\xc3\xa9", 10, 2, u"\u00e9"},
        {"\xe2\x82\xac", 10, 3, u"\u20ac"},
        {"\xF0\x9F\x98\x80", 10, 4, u"\U0001F600"},  // surrogate pair
        {"\xF0\x9F\x98\x80", 1, 0, u""},             // the pair does not fit
        {"abc\xc3", 10, 3, u"abc"},                  // incomplete tail left
        {"\xe2\x82", 10, 0, u""},
        {"\x80\xbf", 10, 2, u"\u0080\u00bf"},            // stray trail bytes stand for themselves
        {"\xc0\x80", 10, 2, std::u16string(1, u'\0')},   // overlong accepted
        {"\xed\xa0\x80", 10, 3, u"\xd800"},              // surrogate passes through
        {"\xF4\x90\x80\x80", 10, 4, u"\ufffd"},          // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", 10, 5, u"\ufffd"},      // five bytes, whole
        {"\xFC\x84\x80\x80\x80\x80", 10, 6, u"\ufffd"},  // six bytes, whole
        {"abcdef", 3, 3, u"abc"},                        // stops at the maximum
        {"abc", 0, 0, u""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Decoded d = DecodeUTF8(cases[i].bytes, cases[i].maxUnits);
        EXPECT_EQ(d.consumed, cases[i].consumed) << "case " << i;
        EXPECT_EQ(d.units, cases[i].units) << "case " << i;
    }
}

TEST(UTF8Decode, CountsWithoutOutput)
{
    std::string bytes = "a\xF0\x9F\x98\x80";
    int32_t produced = 0;
    EXPECT_EQ(UTF8::Shared()->Decode(reinterpret_cast<const uint8_t*>(bytes.data()), 5, nullptr, 0, &produced), 5);
    // One unit for the letter and two for the surrogate pair.
    EXPECT_EQ(produced, 3);
}

TEST(UTF8Encode, Table)
{
    struct Case {
        std::u16string units;
        int32_t maxBytes;
        int32_t consumed;
        std::string bytes;
    };
    const Case cases[] = {
        {u"", 10, 0, ""},
        {u"abc", 10, 3, "abc"},
        {u"\u00e9\u20ac", 10, 2, "\xc3\xa9\xe2\x82\xac"},
        {u"\U0001F600", 10, 2, "\xF0\x9F\x98\x80"},
        {u"\U0001F600", 3, 0, ""},           // a pair that does not fit is not split
        {u"\xd800", 10, 1, "\xed\xa0\x80"},  // lone high surrogate
        {u"\xdc00\xd800", 10, 2, "\xed\xb0\x80\xed\xa0\x80"},
        {u"a\u00e9", 2, 1, "a"},  // stops before a character that does not fit
        {u"abc", 0, 0, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::string out(16, '\0');
        int32_t written = -1;
        int32_t consumed = UTF8::Shared()->Encode(c.units.data(), static_cast<int32_t>(c.units.size()), 0,
                                                  reinterpret_cast<uint8_t*>(out.data()), c.maxBytes, &written);
        out.resize(static_cast<size_t>(written));
        EXPECT_EQ(consumed, c.consumed) << "case " << i;
        EXPECT_EQ(out, c.bytes) << "case " << i;
    }
}

TEST(UTF8, RoundTripOfEveryBMPUnitOutsideSurrogates)
{
    std::u16string all;
    // The counter is wider than 16 bits, because a char16_t could never exceed 0xFFFF and the loop
    // would not end.
    for (char32_t c = 1; c <= 0xFFFF; ++c) {
        if (c < 0xD800 || c > 0xDFFF)
            all.push_back(static_cast<char16_t>(c));
    }
    // The lowest and the highest code point that need a surrogate pair.
    all += u"\U00010000\U0010FFFF";
    int32_t bytes = 0;
    // The first pass only counts, so that the buffer can be made to fit: 127 + 2 * 1920 + 3 *
    // 61440 + 2 * 4 = 188295 bytes.
    UTF8::Shared()->Encode(all.data(), static_cast<int32_t>(all.size()), 0, nullptr, 0, &bytes);
    std::vector<uint8_t> encoded(static_cast<size_t>(bytes));
    // bytes serves as limit and as result; the limit is passed by value, so writing the result
    // does not alter it.
    EXPECT_EQ(UTF8::Shared()->Encode(all.data(), static_cast<int32_t>(all.size()), 0, encoded.data(), bytes, &bytes),
              static_cast<int32_t>(all.size()));
    std::u16string back(all.size(), u'\0');
    int32_t produced = 0;
    EXPECT_EQ(UTF8::Shared()->Decode(encoded.data(), bytes, back.data(), static_cast<int32_t>(back.size()), &produced),
              bytes);
    EXPECT_EQ(back, all);
    // Three bytes a unit are enough for any text, as a pair takes four bytes for two units.
    EXPECT_EQ(UTF8::Shared()->MaxBytes(5), 15);
}

// Bytes that are not UTF-8 come back as themselves; the units are those of Python's
// bytes.decode("utf-8", "surrogateescape").
TEST(UTF8Escaped, EveryByteStringComesBackWhole)
{
    struct Case {
        std::string bytes;
        std::u16string units;
    };
    // A byte that is not part of well-formed UTF-8 becomes 0xDC00 plus its value: 0xE9 gives
    // 0xDCE9. Unlike UTF8, this decoder rejects overlong forms and also consumes a sequence cut
    // short at the end. The literals with "b" are split because b is a hex digit and would
    // otherwise belong to the escape before it.
    const Case cases[] = {
        {"caf\xe9.jpg", u"caf\xdce9.jpg"},  // Latin-1
        {"a\x80"
         "b",
         u"a\xdc80"
         "b"},                                              // a lone continuation byte
        {"\xed\xb2\x80", u"\xdced\xdcb2\xdc80"},            // an encoded surrogate
        {"\xc0\x80", u"\xdcc0\xdc80"},                      // overlong
        {"\xe0\x80\xaf", u"\xdce0\xdc80\xdcaf"},            // overlong, three bytes
        {"x\xe2\x82", u"x\xdce2\xdc82"},                    // cut short at the end
        {"\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"},  // above U+10FFFF
        {"\xff\xfe", u"\xdcff\xdcfe"},
        {"\xc3", u"\xdcc3"},
        {"\xf0\x9f\x98\x80 \xe2\x82\xac \xc3\xa9", u"\U0001F600 \u20ac \u00e9"},  // well-formed
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        const auto count = static_cast<int32_t>(c.bytes.size());
        std::u16string units(c.bytes.size(), u'\0');
        int32_t produced = -1;
        // count also serves as the room for units, since no input gives more units than it has
        // bytes.
        EXPECT_EQ(UTF8Escaped::Shared()->Decode(bytes, count, units.data(), count, &produced), count) << c.bytes;
        units.resize(static_cast<size_t>(produced));
        EXPECT_EQ(units, c.units) << c.bytes;
        // Plain UTF-8 encoding gives the same bytes back.
        std::string back(units.size() * 3, '\0');
        int32_t written = -1;
        // Lone units from U+DC80 to U+DCFF are written as one byte: \xdced\xdcb2\xdc80 gives ED B2
        // 80, three bytes and not nine.
        UTF8::Shared()->Encode(units.data(), produced, 0, reinterpret_cast<uint8_t*>(back.data()),
                               static_cast<int32_t>(back.size()), &written);
        back.resize(static_cast<size_t>(written));
        EXPECT_EQ(back, c.bytes);
    }
    // A unit outside U+DC80-U+DCFF that stands alone is written as before.
    const std::u16string other = u"\xdc7f";
    uint8_t out[4] = {};
    int32_t written = 0;
    // U+DC7F lies just below the escape range, so it takes the ordinary three-byte form ED B1 BF.
    UTF8Escaped::Shared()->Encode(other.data(), 1, 0, out, 4, &written);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(written)), "\xed\xb1\xbf");
}

TEST(ASCIIEncoding, LossByteAndLimits)
{
    const std::u16string units = u"a\u00e9b";
    uint8_t out[8] = {};
    int32_t written = -1;
    // With a loss byte, the unit outside ASCII is replaced and counts as consumed.
    EXPECT_EQ(ASCII::Shared()->Encode(units.data(), 3, '?', out, 8, &written), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "a?b");
    // A loss byte of 0 means no replacement: encoding stops before the unit it cannot write, after
    // the "a".
    EXPECT_EQ(ASCII::Shared()->Encode(units.data(), 3, 0, out, 8, &written), 1);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(ASCII::Shared()->Encode(units.data(), 3, '?', out, 2, &written), 2);
    EXPECT_EQ(ASCII::Shared()->Encode(units.data(), 3, '?', nullptr, 0, &written), 3);

    const uint8_t bytes[] = {'x', 0xE9, 0xFF};
    char16_t decoded[3] = {};
    int32_t produced = 0;
    // Bytes above 0x7F are not refused; they become the unit with the same value, so 0xE9 gives
    // U+00E9.
    EXPECT_EQ(ASCII::Shared()->Decode(bytes, 3, decoded, 3, &produced), 3);
    EXPECT_EQ(std::u16string(decoded, 3), u"x\u00e9\u00ff");
    // A maximum other than 0 still limits the count when there is no output.
    EXPECT_EQ(ASCII::Shared()->Decode(bytes, 3, nullptr, 2, &produced), 2);
    EXPECT_TRUE(ASCII::Shared()->IsASCIICompatible());
    EXPECT_TRUE(UTF8::Shared()->IsASCIICompatible());
}

}  // namespace
