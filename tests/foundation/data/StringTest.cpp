/*
 * Checks the string classes: interned literals, inline UTF-16 strings, wrappers around a buffer,
 * ASCII views and mutable strings. They differ in storage but must agree on characters, equality
 * and hash, so the cases send the same text through several of them and compare. Others cover
 * decoding and encoding with their failures, range checks and their messages, editing in place,
 * and who owns a buffer after it is wrapped or taken. Several limits, such as 128 characters for a
 * separate buffer, are tested from both sides.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "foundation/base/Allocator.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "tests/foundation/ValueTestSupport.h"

namespace {

using namespace qmfoundation;
using data::IQMString;
using data::MutableString;
using kvtest::MessageOf;
using kvtest::Units;
using kvtest::Utf8;

class StringTest : public kvtest::PoolTest {};

// Interning returns the same object for the same text, so literals can be compared by pointer and
// need no release.
IQMString* Lit(const char* text)
{
    return impl::QMLiteral::Intern(text);
}

TEST_F(StringTest, HashValues)
{
    struct Case {
        std::u16string units;
        uint32_t hash;
    };
    // The hash starts with the length, multiplies by 257 and adds each unit, then adds the result
    // shifted left by the length to itself. For "a": 1*257+97 = 354, and (354 << 1) + 354 = 1062.
    const Case cases[] = {
        {u"", 0},
        {u"a", 1062},
        // h = 2 -> 2*257+97 = 611 -> 611*257+98 = 157125; (157125 << 2) + 157125
        {u"ab", 785625},
    };
    for (const Case& c : cases) {
        IQMString* s = IQMString::Make(c.units.data(), static_cast<int32_t>(c.units.size()));
        EXPECT_EQ(s->Hash(), c.hash);
    }
}

TEST_F(StringTest, HashReadsOnlyTheFirstAndLastEightOfLongStrings)
{
    std::u16string a(20, u'x');
    std::u16string b = a;
    // Units 8 to 11 of 20 lie between the first eight and the last eight, so changing them leaves
    // the hash as it was. Such strings collide and only Equals separates them.
    for (int i = 8; i < 12; ++i)
        b[i] = u'y';
    IQMString* sa = IQMString::Make(a.data(), 20);
    IQMString* sb = IQMString::Make(b.data(), 20);
    EXPECT_EQ(sa->Hash(), sb->Hash());
    EXPECT_FALSE(sa->Equals(sb));
    // Index 12 is the first of the last eight units, so a change there must alter the hash.
    b[12] = u'z';
    EXPECT_NE(sa->Hash(), IQMString::Make(b.data(), 20)->Hash());
}

TEST_F(StringTest, EveryClassIsEqualAndHashesAlike)
{
    IQMString* literal = Lit("abc");
    IQMString* utf16 = IQMString::Make(u"abc", 3);
    data::IQMMutableString* mutableString = data::IQMMutableString::MakeCopy(utf16);
    impl::QMASCIIWrapper view("abc");
    IQMString* wrapped = IQMString::Make("abc", 3, util::UTF8::Shared());
    // The pairs run in both orders and include each string with itself. The hash may depend on the
    // characters alone; otherwise a map entry made with one class could not be found with another.
    IQMString* all[] = {literal, utf16, mutableString, &view, wrapped};
    for (IQMString* x : all) {
        for (IQMString* y : all) {
            EXPECT_TRUE(x->Equals(y));
            EXPECT_EQ(x->Hash(), y->Hash());
        }
    }
    EXPECT_FALSE(literal->Equals(nullptr));
    EXPECT_FALSE(literal->Equals(data::Int::Create(3)));
    // One string differs in its last unit and the other in length, so neither a matching prefix
    // nor equal length is enough.
    EXPECT_FALSE(utf16->Equals(IQMString::Make(u"abd", 3)));
    EXPECT_FALSE(utf16->Equals(IQMString::Make(u"ab", 2)));
}

TEST_F(StringTest, InterningGivesOneLiteralPerText)
{
    // Two separate arrays are used so that the same result can only come from comparing the text,
    // not the address.
    const char first[] = "key";
    const char second[] = "key";
    IQMString* a = impl::QMLiteral::Intern(first, 3);
    EXPECT_EQ(a, impl::QMLiteral::Intern(second, 3));
    // A length of 0 gives the shared empty string whatever the pointer refers to.
    EXPECT_EQ(impl::QMLiteral::Intern("anything", 0), IQMString::Empty());
    EXPECT_EQ(IQMString::Empty()->Length(), 0);
    EXPECT_EQ(a->RetainCount(), 2147483647u);
    EXPECT_NE(a, impl::QMLiteral::Intern("kez"));
    // A literal cannot change, so Copy and Description answer the object itself.
    EXPECT_EQ(a->Copy(), a);
    EXPECT_EQ(a->Description(), a);
}

TEST_F(StringTest, DecodingSmallGivesInlineStringLargeGivesWrapper)
{
    // 127 and 128 characters lie on either side of the limit: the shorter text is stored inside
    // the string object, the longer one in a separate buffer that the string wraps.
    std::string ascii127(127, 'q');
    std::string ascii128(128, 'q');
    IQMString* small = IQMString::Make(ascii127.data(), 127, util::ASCII::Shared());
    IQMString* large = IQMString::Make(ascii128.data(), 128, util::ASCII::Shared());
    EXPECT_EQ(Utf8(impl::ClassName(small)), "class qmfoundation::data::UTF16String");
    EXPECT_EQ(Utf8(impl::ClassName(large)), "class qmfoundation::data::UTF16Wrapper");
    EXPECT_TRUE(small->Equals(Lit(ascii127.c_str())));
    EXPECT_TRUE(large->Equals(Lit(ascii128.c_str())));
    EXPECT_EQ(large->Length(), 128);
    // A zero follows the last character at index 128 and is not counted in the length.
    EXPECT_EQ(large->Characters()[128], 0);
}

TEST_F(StringTest, DecodingFailuresAndChecks)
{
    // 0xC3 opens a two-byte UTF-8 sequence whose second byte is not there. The whole creation
    // fails; the three good letters are not returned.
    EXPECT_EQ(MessageOf<base::QMIllegalArgument>([] { IQMString::Create("abc\xc3", 4, util::UTF8::Shared()); }),
              "Unable to decode characters");
    EXPECT_EQ(MessageOf<base::QMIllegalArgument>([] { IQMString::Create("a", -1, util::UTF8::Shared()); }),
              "length < 0");
    EXPECT_THROW(IQMString::Create(static_cast<const void*>(nullptr), 1, util::UTF8::Shared()), base::QMNullPtr);
    EXPECT_THROW(IQMString::Create("a", 1, nullptr), base::QMNullPtr);
    // A null pointer is accepted when the length is 0 and gives the shared empty string; the same
    // pointer with length 1 throws.
    EXPECT_EQ(IQMString::Create(static_cast<const void*>(nullptr), 0, util::UTF8::Shared()), IQMString::Empty());
    EXPECT_EQ(MessageOf<base::QMIllegalArgument>([] { IQMString::Create(u"a", -1); }), "length < 0");
    EXPECT_EQ(MessageOf<base::QMIllegalArgument>([] { MutableString::Create(-1); }), "capacity < 0");
}

TEST_F(StringTest, SurrogatePairRoundTrip)
{
    // U+1F600 takes four bytes in UTF-8 but two units in UTF-16, so the string has length 2.
    IQMString* s = IQMString::MakeFromUTF8("\xF0\x9F\x98\x80");
    EXPECT_EQ(Units(s), u"\U0001F600");
    EXPECT_EQ(std::string(s->UTF8String()), "\xF0\x9F\x98\x80");
    uint8_t out[8] = {};
    // Starting at -1 shows that GetBytes sets the count even when it converts nothing.
    int32_t written = -1;
    // Three bytes cannot hold the four of this character. Nothing is written and 0 units are
    // reported, because a character is never split.
    EXPECT_EQ(s->GetBytes(0, 2, util::UTF8::Shared(), 0, out, 3, &written), 0);
    EXPECT_EQ(written, 0);
}

TEST_F(StringTest, LossyASCIIConversions)
{
    IQMString* s = IQMString::Make(u"\u00e9", 1);
    uint8_t out[4] = {};
    int32_t written = 0;
    // The substitute byte stands in for what ASCII cannot express. A substitute of 0 means none,
    // so the second call stops at the character and converts 0 units.
    EXPECT_EQ(s->GetBytes(0, 1, util::ASCII::Shared(), '?', out, 4, &written), 1);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(out[0], '?');
    EXPECT_EQ(s->GetBytes(0, 1, util::ASCII::Shared(), 0, out, 4, &written), 0);
    // CString throws when the text cannot be converted, while GetCString reports false and leaves
    // an empty string in the buffer.
    EXPECT_EQ(MessageOf<base::QMException>([&] { s->CString(util::ASCII::Shared()); }), "IQMString::CString failed");
    char buffer[8] = {'x', 'x', 'x'};
    EXPECT_FALSE(s->GetCString(buffer, sizeof buffer, util::ASCII::Shared()));
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(
        MessageOf<base::QMIllegalArgument>([&] { s->GetBytes(0, 1, util::ASCII::Shared(), 0, out, -1, nullptr); }),
        "maxLength < 0");
}

TEST_F(StringTest, GetBytesOfAViewWorksInWindows)
{
    std::string text(300, 'w');
    // The differing last character makes a lost or repeated stretch at the end of the text
    // visible.
    text[299] = 'z';
    impl::QMASCIIWrapper view(text.c_str());
    std::string out(300, '\0');
    int32_t written = 0;
    // The return value counts converted units and the out parameter counts bytes; both are 300
    // here because ASCII text takes one byte per unit in UTF-8.
    EXPECT_EQ(view.GetBytes(0, 300, util::UTF8::Shared(), 0, out.data(), 300, &written), 300);
    EXPECT_EQ(written, 300);
    EXPECT_EQ(out, text);
    // Cut by the maximum in the middle of a window.
    EXPECT_EQ(view.GetBytes(0, 300, util::UTF8::Shared(), 0, out.data(), 100, &written), 100);
    EXPECT_EQ(written, 100);
}

TEST_F(StringTest, IndexOutOfBoundsMessages)
{
    IQMString* s = IQMString::Make(u"abc", 3);
    char16_t buffer[8];
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // The message names the offending index. GetCharacters with 2 and 5 reports the end, 7, but a
    // negative count is reported itself, although 2 - 1 would lie in range. Insertion shows the
    // limit 4 for a string of 3, because inserting at the very end is allowed.
    const Case cases[] = {
        {[&] { s->CharAt(3); }, "index out of bounds 3  [0:3]"},
        {[&] { s->CharAt(-1); }, "index out of bounds -1  [0:3]"},
        {[&] { s->GetCharacters(buffer, 2, 5); }, "index out of bounds 7  [0:3]"},
        {[&] { s->GetCharacters(buffer, -1, 1); }, "index out of bounds -1  [0:3]"},
        {[&] { s->GetCharacters(buffer, 2, -1); }, "index out of bounds -1  [0:3]"},
        {[&] { Lit("abc")->CharAt(3); }, "index out of bounds 3  [0:3]"},
        {[&] { data::IQMMutableString::MakeCopy(s)->InsertCharacters(5, u"x", 1); }, "index out of bounds 5  [0:4]"},
        {[&] { data::IQMMutableString::MakeCopy(s)->Delete(1, 3); }, "index out of bounds 4  [0:3]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageOf<base::QMOutOfRange>(c.call), c.message);
}

TEST_F(StringTest, IndexOfStaysInsideTheRange)
{
    IQMString* s = Lit("abc");
    data::QMRange found = s->IndexOf(Lit("b"), 0, 3);
    EXPECT_EQ(found.location, 1);
    EXPECT_EQ(found.length, 1);
    // The range starting at 0 with 2 as last argument covers only "ab". A match for "bc" would
    // need index 2, so the answer is -1 with length 0.
    found = s->IndexOf(Lit("bc"), 0, 2);
    EXPECT_EQ(found.location, -1);
    EXPECT_EQ(found.length, 0);
    // An empty pattern is found at the start of the range, but with a last argument of 0 there is
    // nothing to search and the answer is -1.
    EXPECT_EQ(s->IndexOf(IQMString::Empty(), 1, 2).location, 1);
    EXPECT_EQ(s->IndexOf(IQMString::Empty(), 1, 0).location, -1);
    EXPECT_THROW(s->IndexOf(nullptr, 0, 3), base::QMNullPtr);
}

TEST_F(StringTest, ReplaceAllTrimAndBackslashes)
{
    auto m = data::IQMMutableString::MakeCopy(Lit("a/b/c"));
    EXPECT_EQ(m->ReplaceAll(Lit("/"), Lit("\\")), 2);
    EXPECT_EQ(Units(m), u"a\\b\\c");
    auto growing = data::IQMMutableString::MakeCopy(Lit("xx"));
    // Inserted text is not searched again. "xx" has two matches and becomes "xxxx"; rescanning
    // would find a new match after each replacement and never end.
    EXPECT_EQ(growing->ReplaceAll(Lit("x"), Lit("xx")), 2);
    EXPECT_EQ(Units(growing), u"xxxx");

    auto t = data::IQMMutableString::MakeCopy(Lit(" \tx \r\n"));
    // Spaces, tabs, carriage returns and line feeds go from both ends, and a string made only of
    // blanks becomes empty.
    EXPECT_EQ(Units(t->Trim()), u"x");
    auto blanks = data::IQMMutableString::MakeCopy(Lit("    "));
    EXPECT_EQ(blanks->Trim()->Length(), 0);

    // A slash only in the interior leaves the text unchanged. Once the text begins or ends with a
    // slash, the inner ones are converted as well.
    EXPECT_EQ(Units(Lit("a/b")->ToBackslashes()), u"a/b");
    EXPECT_EQ(Units(Lit("/a/b")->ToBackslashes()), u"\\a\\b");
    EXPECT_EQ(Units(Lit("a/b/")->ToBackslashes()), u"a\\b\\");
}

TEST_F(StringTest, TakeStringHandsOverLargeBuffers)
{
    QMRef<MutableString> big(MutableString::Create(0));
    std::u16string units(200, u'k');
    big->AppendCharacters(units.data(), 200);
    // At 200 units the buffer itself passes to the new string, so the mutable string is left with
    // length 0 and capacity 0 and must allocate again before its next use.
    QMRef<IQMString> taken(big->TakeString());
    EXPECT_EQ(taken->Length(), 200);
    EXPECT_EQ(big->Length(), 0);
    EXPECT_EQ(big->Capacity(), 0);
    EXPECT_EQ(Utf8(impl::ClassName(taken.get())), "class qmfoundation::data::UTF16Wrapper");

    QMRef<MutableString> small(MutableString::Create(0));
    small->AppendCharacters(units.data(), 10);
    // A short text is copied out instead, so the mutable string is emptied but keeps its buffer.
    // The capacity is noted first to compare it afterwards.
    int32_t capacity = small->Capacity();
    QMRef<IQMString> copy(small->TakeString());
    EXPECT_EQ(copy->Length(), 10);
    EXPECT_EQ(small->Length(), 0);
    EXPECT_EQ(small->Capacity(), capacity);
    EXPECT_EQ(Utf8(impl::ClassName(copy.get())), "class qmfoundation::data::UTF16String");
}

TEST_F(StringTest, MutableStringCapacityGrowth)
{
    struct Case {
        int32_t initial;
        int32_t append;
        int32_t capacity;
    };
    // A request is rounded up, so 1 gives 32, 33 gives 64 and 100 gives 128, while an exact 32
    // stays 32. A capacity of 0 stays 0 until something is appended.
    const Case cases[] = {{0, 1, 32}, {100, 0, 128}, {1, 0, 32}, {32, 0, 32}, {33, 0, 64}, {0, 33, 64}, {0, 0, 0}};
    for (const Case& c : cases) {
        QMRef<MutableString> m(MutableString::Create(c.initial));
        std::u16string units(static_cast<size_t>(c.append), u'u');
        m->AppendCharacters(units.data(), c.append);
        EXPECT_EQ(m->Capacity(), c.capacity) << c.initial << "+" << c.append;
        EXPECT_EQ(m->Length(), c.append);
        // The terminating zero is read even in the row with capacity 0, so Characters() has to
        // point at a readable zero before any buffer exists.
        EXPECT_EQ(m->Characters()[c.append], 0);
    }
}

TEST_F(StringTest, InsertionsAppendsAndSelfInsert)
{
    auto m = data::IQMMutableString::Make(0);
    // The editing calls return the string they changed, which is what allows the chain.
    m->AppendString(Lit("held"))->InsertCharacters(0, u"<", 1)->AppendCharacter(u'>');
    EXPECT_EQ(Units(m), u"<held>");
    // Source and target are the same string, and opening the gap moves the very units to be
    // copied. Units 1 to 4 of "<held>" must arrive as "held", giving "<heldheld>".
    m->InsertString(1, m, 1, 4);
    EXPECT_EQ(Units(m), u"<heldheld>");
    // The first call appends UTF-16 units and the second decodes UTF-8 bytes; both add the same
    // single character.
    m->AppendWCString(u"\u00e9")->AppendCString("\xc3\xa9", util::UTF8::Shared());
    EXPECT_EQ(Units(m), u"<heldheld>\u00e9\u00e9");
    m->AppendSubstring(Lit("xyz"), 1, 1);
    EXPECT_EQ(Units(m), u"<heldheld>\u00e9\u00e9y");
    EXPECT_EQ(MessageOf<base::QMIllegalArgument>([&] { m->AppendBytes("abc\xc3", 4, util::UTF8::Shared()); }),
              "decode failed");
    // A failed append is not undone: the three letters decoded before the broken sequence remain.
    // A caller that catches the exception must expect a partly extended string.
    EXPECT_EQ(Units(m), u"<heldheld>\u00e9\u00e9yabc");
    EXPECT_EQ(MessageOf<base::QMIllegalArgument>([&] { m->AppendBytes("a", -1, util::UTF8::Shared()); }),
              "cStrLen < 0");
    EXPECT_THROW(m->InsertString(0, nullptr), base::QMNullPtr);
    EXPECT_THROW(m->AppendWCString(nullptr), base::QMNullPtr);
    // ToString hands over the contents and leaves the mutable string empty, so it is no plain
    // read.
    EXPECT_EQ(Units(m->ToString()), u"<heldheld>\u00e9\u00e9yabc");
    EXPECT_EQ(m->Length(), 0);
}

// strtol's reading (leading blanks, a sign, digits up to the first other character, 0 for none),
// held to 32 bits: values beyond saturate at INT32_MAX and INT32_MIN.
TEST_F(StringTest, IntValueParsesLikeStrtol)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    // The reading is decimal, so "0x1F" stops at the x and gives 0. 2147483648 is one beyond the
    // maximum and saturates. The minimum is written as a subtraction because 2147483648 does not
    // fit an int.
    const Case cases[] = {
        {" -42x", -42}, {"abc", 0},  {"+17", 17},  {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
        {"", 0},        {"0x1F", 0}, {"\t12", 12}, {"2147483648", 2147483647}};
    for (const Case& c : cases) {
        EXPECT_EQ(Lit(c.text)->IntValue(), c.value) << c.text;
        // The C library agrees wherever the value fits.
        long reference = std::strtol(c.text, nullptr, 10);
        // Where long has 64 bits, strtol returns the large values unclamped and they are skipped
        // here. Where it has 32 bits, strtol saturates at the same limits.
        if (reference >= INT32_MIN && reference <= INT32_MAX) {
            EXPECT_EQ(c.value, reference) << c.text;
        }
    }
    // The escape takes exactly four hex digits, so the text is one accented letter followed by
    // "12". The letter ends the reading before any digit is seen.
    EXPECT_EQ(IQMString::Make(u"\u00e912", 3)->IntValue(), 0);
}

TEST_F(StringTest, PrefixSuffixConcatAndCopies)
{
    IQMString* s = Lit("prefix-body");
    EXPECT_TRUE(s->HasPrefix(Lit("prefix")));
    EXPECT_TRUE(s->HasPrefix(IQMString::Empty()));
    // A prefix longer than the string answers false and does not raise a range error.
    EXPECT_FALSE(s->HasPrefix(Lit("prefix-body-longer")));
    EXPECT_TRUE(s->HasSuffix(Lit("body")));
    EXPECT_FALSE(s->HasSuffix(Lit("prefix")));
    EXPECT_THROW(s->HasSuffix(nullptr), base::QMNullPtr);
    EXPECT_EQ(Units(s->Concat(Lit("!"))), u"prefix-body!");
    EXPECT_THROW(s->Concat(nullptr), base::QMNullPtr);

    const char16_t* wide = s->WCString();
    EXPECT_EQ(std::u16string(wide), u"prefix-body");
    // WithDirectStorage yields a string whose UTF-16 units can be read through Characters(). A
    // string that already stores them answers itself, so no copy is made.
    IQMString* direct = s->WithDirectStorage();
    EXPECT_NE(direct->Characters(), nullptr);
    EXPECT_TRUE(direct->Equals(s));
    IQMString* utf16 = IQMString::Make(u"z", 1);
    EXPECT_EQ(utf16->WithDirectStorage(), utf16);
    EXPECT_EQ(utf16->Description(), utf16);
}

TEST_F(StringTest, WrappingTakesOverTheBuffer)
{
    // The buffer comes from the same allocator that is passed along with it. The string owns it
    // from then on, so the test must not free it.
    auto buffer = static_cast<char16_t*>(base::Malloc::Shared()->Allocate(4 * sizeof(char16_t)));
    buffer[0] = u'o';
    buffer[1] = u'k';
    IQMString* s = IQMString::MakeWrapping(buffer, base::Malloc::Shared());
    EXPECT_EQ(Units(s), u"ok");
    // The same address proves that the characters were taken over and not copied.
    EXPECT_EQ(s->Characters(), buffer);
    EXPECT_THROW(IQMString::CreateWrapping(nullptr, base::Malloc::Shared()), base::QMNullPtr);
    EXPECT_EQ(Units(IQMString::MakeFromWCString(u"wide")), u"wide");
}

TEST_F(StringTest, LowerCase)
{
    EXPECT_EQ(Units(Lit("MiXeD 123")->LowerCase()), u"mixed 123");
    // Accented Latin, Polish and Greek capitals show that the mapping reaches beyond ASCII.
    EXPECT_EQ(Units(IQMString::Make(u"\u00c9\u0141\u0391", 3)->LowerCase()), u"\u00e9\u0142\u03b1");
    // A pair maps as one code point (DESERET CAPITAL LONG I to its small form).
    EXPECT_EQ(Units(IQMString::Make(u"\U00010400", 2)->LowerCase()), u"\U00010428");
}

TEST_F(StringTest, FormattedStringsAreNewOrAutoreleased)
{
    QMRef<IQMString> created(IQMString::CreateFormatted("%d-%s", 1, "x"));
    // A created string starts with count 1, which belongs to the caller, so the QMRef takes it
    // over without a further retain.
    EXPECT_EQ(created->RetainCount(), 1u);
    EXPECT_EQ(Units(created.get()), u"1-x");
    // The format "%@" inserts the text of a string object. It needs the raw pointer, which is why
    // get() is passed.
    EXPECT_EQ(Units(IQMString::MakeFormatted("%@!", created.get())), u"1-x!");
}

}  // namespace
