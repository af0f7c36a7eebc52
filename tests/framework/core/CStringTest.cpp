// The framework string: UTF-8 rules, iteration, comparison, mutation, paths.
#include <gtest/gtest.h>

#include <string>

#include "framework/core/CBlock.h"
#include "framework/core/CString.h"

using Tarvik::CObjectBlock;
using Tarvik::CString;

namespace {

// Checks the string class against exact expected results, often from tables of cases. Many tests
// build a string from escaped UTF-8, change it and read the stored bytes back through these
// helpers. Lengths and iterator indexes count characters, while byte lengths and byte offsets
// count UTF-8 bytes, so the two differ as soon as a character is not ASCII. Mutators take their
// position as an iterator over the string, and the tests build a new one for each call because the
// previous change moved the text.
std::string Bytes(const CString& s)
{
    return s.ToUTF8();
}

// Text with high bytes has to come through SetUTF8, because the plain char constructor turns each
// such byte into a question mark.
CString Utf8(const char* text)
{
    CString s;
    s.SetUTF8(text);
    return s;
}

// Passes the byte count along, so the input may stop in the middle of a character and the end
// comes from the count, not from a terminator.
CString Utf8(const std::string& bytes)
{
    CString s;
    s.SetUTF8(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return s;
}

}  // namespace

TEST(CString, SetUTF16TakesUnitsFromStartAndGetUTF8AnswersTheBytes)
{
    // "aé😀b": U+00E9 is C3 A9 in UTF-8; U+1F600 is the pair D83D DE00, F0 9F 98 80 in UTF-8.
    const char16_t units[] = {u'a', 0x00E9, 0xD83D, 0xDE00, u'b'};
    // Start and count are in UTF-16 units, not characters: start 2 with count 2 picks the two
    // surrogates, which become one character of four bytes.
    const struct {
        uint32_t start, count;
        std::string utf8;
    } cases[] = {
        {0, 5,
         "a\xC3\xA9\xF0\x9F\x98\x80"
         "b"},
        {1, 1, "\xC3\xA9"},
        {2, 2, "\xF0\x9F\x98\x80"},
        {4, 1, "b"},
        {0, 0, ""},
    };
    for (const auto& c : cases) {
        // The old text must be gone afterwards, even in the case where zero units are taken.
        CString text("stale");
        text.SetUTF16(units, c.start, c.count);
        CObjectBlock block;
        EXPECT_EQ(text.GetUTF8(block), c.utf8.size()) << c.start << "+" << c.count;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.GetData()), block.GetSize()), c.utf8)
            << c.start << "+" << c.count;
    }
}

TEST(CString, SevenBitConstructorTurnsHighBytesIntoQuestionMarks)
{
    CString s("Gr\xFC\xDF");
    EXPECT_EQ(Bytes(s), "Gr??");
    EXPECT_EQ(s.GetLength(), 4u);
}

TEST(CString, SetUTF8RepairsStrayBytes)
{
    struct Case {
        std::string in;
        std::string bytes;
        uint32_t chars;
    } cases[] = {
        {"A\xA9"
         "B",
         "AcB", 3},
        {"A\x80"
         "B",
         "A?B", 3},
        {"\xC3\xA9", "\xC3\xA9", 1},
        {"\xC3"
         "A",
         "\xC3"
         "A",
         1},
        // A final character cut short becomes one '?': nothing may decode past the data.
        {"A\xE2\x82", "A?", 2},
        {"\xF0", "?", 1},
    };
    for (const Case& c : cases) {
        CString s = Utf8(c.in);
        EXPECT_EQ(Bytes(s), c.bytes);
        EXPECT_EQ(s.GetLength(), c.chars);
    }
}

TEST(CString, SurrogatesAndLoneSurrogatesRoundTrip)
{
    // The pair decodes as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, so it must be stored as one
    // character of four bytes and not as two of three.
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    CString p(pair);
    EXPECT_EQ(p.GetLength(), 1u);
    EXPECT_EQ(p.GetByteLength(), 4u);
    EXPECT_EQ(CString::Iterator(p).Current(), 0x1F600u);
    std::u16string back;
    p.GetWString(back);
    EXPECT_EQ(back, std::u16string(pair));

    // Strict UTF-8 has no form for a lone surrogate, but the string keeps it in three bytes so
    // that the same unit comes back out.
    const char16_t lone[] = {0xD800, 0};
    CString l(lone);
    EXPECT_EQ(l.GetLength(), 1u);
    EXPECT_EQ(l.GetByteLength(), 3u);
    l.GetWString(back);
    EXPECT_EQ(back, std::u16string(lone));
}

TEST(CString, EncodingOfOutOfRangeCodePointGivesReplacementCharacter)
{
    // A number above U+10FFFF cannot be encoded and turns into U+FFFD, whose bytes are EF BF BD.
    EXPECT_EQ(Bytes(CString(0x7FFFFFFFu)), "\xEF\xBF\xBD");
    EXPECT_EQ(Bytes(CString(0xE9u)), "\xC3\xA9");
}

TEST(CString, IterationForwardAndBackward)
{
    // The characters take 1, 2, 3, 4 and 1 bytes, so they start at offsets 0, 1, 3, 6 and 10.
    CString s = Utf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
    const uint32_t expected[] = {'a', 0xE9, 0x20AC, 0x1F600, 'z'};
    CString::Iterator it(s);
    for (uint32_t ch : expected)
        EXPECT_EQ(it.CurrentThenNext(), ch);
    EXPECT_TRUE(it.IsAtEnd());
    // The iterator stands past the last character here, so each round must step back before it
    // reads.
    for (int i = 4; i >= 0; --i) {
        it.Previous();
        EXPECT_EQ(it.Current(), expected[i]);
    }
    EXPECT_FALSE(it.HasPrevious());
    CString::Iterator mid(s, 3);
    EXPECT_EQ(mid.GetByteOffset(), 6u);
    // This constructor moves relative to another iterator: index 3 minus 2 is index 1, the é.
    EXPECT_EQ(CString::Iterator(mid, -2).Current(), 0xE9u);
    // An index beyond the text stops at the end instead of failing.
    EXPECT_TRUE(CString::Iterator(s, 99).IsAtEnd());
    EXPECT_FALSE(CString::Iterator(s, 4).IsNotLast());
}

TEST(CString, IteratorFinds)
{
    CString s("abcabc");
    CString::Iterator it(s, 1);
    EXPECT_TRUE(it.FindForward('a'));
    EXPECT_EQ(it.GetIndex(), 3u);
    // The search starts from index 3, where the forward search stopped, and finds the c just
    // before it.
    EXPECT_TRUE(it.FindBackward('c'));
    EXPECT_EQ(it.GetIndex(), 2u);
    // A failed search does not put the iterator back: backward it ends at index 0, and the failed
    // string search below ends at the end. Code that needs the old position must keep a copy.
    EXPECT_FALSE(it.FindBackward('z'));
    EXPECT_EQ(it.GetIndex(), 0u);
    CString::Iterator f(s, 1);
    EXPECT_TRUE(f.Find(CString("ca")));
    EXPECT_EQ(f.GetIndex(), 2u);
    EXPECT_FALSE(f.FindString(CString("zz")));
    EXPECT_TRUE(f.IsAtEnd());
}

TEST(CString, EmptyStringComparisons)
{
    CString e;
    EXPECT_EQ(e.GetLength(), 0u);
    EXPECT_TRUE(e == static_cast<const char*>(nullptr));
    // Emptiness depends on how it is asked. Operator == matches an empty string with a null
    // pointer but not with "", while Compare and EqualBytes do treat "" as equal, and
    // StartsWith("") is false here.
    EXPECT_FALSE(e == "");
    EXPECT_EQ(e.Compare(""), 0);
    EXPECT_EQ(e.Compare("a"), -1);
    EXPECT_FALSE(e.StartsWith(""));
    EXPECT_TRUE(e.EqualBytes(CString("")));
}

TEST(CString, CompareFoldsOnlyAsciiLetters)
{
    // C3 84 is Ä and C3 A4 is ä. Without case sensitivity B matches b, but Ä still differs from ä.
    CString s = Utf8("\xC3\x84"
                     "B");
    EXPECT_EQ(s.Compare("\xC3\x84"
                        "b",
                        false),
              0);
    EXPECT_NE(s.Compare("\xC3\xA4"
                        "B",
                        false),
              0);
    EXPECT_EQ(CString("abc").Compare("abd"), -1);
    EXPECT_EQ(CString("abc").Compare("ab"), 1);
    EXPECT_TRUE(CString("Hello").StartsWith("hE", false));
    EXPECT_FALSE(CString("Hello").StartsWith("hE", true));
    EXPECT_TRUE(CString("Hello").Contains("LL", false));
    EXPECT_FALSE(CString("He").StartsWith("Hello"));
}

TEST(CString, CaseMappingTable)
{
    // The rows cover mappings that a fixed offset would get wrong: ÿ leaves Latin-1 for U+0178,
    // and final sigma shares its capital with the ordinary one. The signs × and ÷ lie 0x20 apart
    // just like a letter pair, yet must not be mapped to each other.
    struct Case {
        const char* in;
        const char* upper;
    } cases[] = {
        {"abc xyz", "ABC XYZ"},
        {"\xC3\xA9\xC3\xBF", "\xC3\x89\xC5\xB8"},                  // é ÿ
        {"\xC4\x81\xC5\x82\xC5\xBE", "\xC4\x80\xC5\x81\xC5\xBD"},  // ā ł ž
        {"\xCE\xB1\xCF\x82\xCE\xAC", "\xCE\x91\xCE\xA3\xCE\x86"},  // α ς ά
        {"\xD0\xB6\xD1\x91", "\xD0\x96\xD0\x81"},                  // ж ё
        {"\xC3\x97\xC3\xB7", "\xC3\x97\xC3\xB7"},                  // × ÷ stay
    };
    for (const Case& c : cases) {
        CString s = Utf8(c.in);
        s.MakeUpper();
        EXPECT_EQ(Bytes(s), c.upper) << c.in;
    }
    CString m = Utf8("MiXeD \xC3\x89");
    m.MakeLowerASCII();
    EXPECT_EQ(Bytes(m), "mixed \xC3\x89");
}

TEST(CString, CompareLocaleByLevels)
{
    // The second argument makes case count and the third makes accents count. With case off, a
    // equals A; with accents off, été equals ete.
    EXPECT_EQ(CString("a").CompareLocale(CString("A"), false, true), 0);
    EXPECT_EQ(CString("a").CompareLocale(CString("A"), true, true), -1);
    EXPECT_EQ(Utf8("\xC3\xA9t\xC3\xA9").CompareLocale(CString("ete"), true, false), 0);
    EXPECT_EQ(Utf8("\xC3\xA9t\xC3\xA9").CompareLocale(CString("ete"), true, true), 1);
    EXPECT_EQ(Utf8("\xC3\xA9").CompareLocale(CString("f"), true, true), -1);  // accents sort with their letter
    EXPECT_EQ(CString().CompareLocale(CString("a"), true, true), -1);
    EXPECT_EQ(CString("a").CompareLocale(CString(), true, true), 1);
}

TEST(CString, AppendSharingAndCopyOnWrite)
{
    CString a("ab");
    // The argument is the very string being changed, so its old text must be added exactly once.
    a.Append(a);
    EXPECT_EQ(Bytes(a), "abab");
    CString b(a);
    // The copy may share its bytes with the original, so a change to b must leave a as it was.
    b.Append(CString("!"));
    EXPECT_EQ(Bytes(a), "abab");
    EXPECT_EQ(Bytes(b), "abab!");
    EXPECT_EQ(Bytes(CString("x") + CString("y")), "xy");
    CString d = Utf8("\xC3\xA9\xC3\xA9");
    // The count is in characters, so 2 removes all four bytes.
    d.Delete(d.Begin(), 2);
    EXPECT_TRUE(d.IsEmpty());
    // A string emptied this way answers null for its bytes, not a pointer to an empty text.
    EXPECT_EQ(d.GetBytes(), nullptr);
}

TEST(CString, Mutators)
{
    CString s("hello");
    // Two é go in before index 1, giving 1 + 2 + 4 = 7 characters in 9 bytes.
    s.InsertChar(CString::Iterator(s, 1), 0xE9, 2);
    EXPECT_EQ(Bytes(s), "h\xC3\xA9\xC3\xA9"
                        "ello");
    EXPECT_EQ(s.GetLength(), 7u);
    s.ReplaceChars(CString::Iterator(s, 1), 2, 'E', 1);
    EXPECT_EQ(Bytes(s), "hEello");
    s.Replace(CString::Iterator(s, 0), 2, CString("JJJ"));
    EXPECT_EQ(Bytes(s), "JJJello");
    CString cut = s.Cut(CString::Iterator(s, 3), 4);
    EXPECT_EQ(Bytes(cut), "ello");
    EXPECT_EQ(Bytes(s), "JJJ");
    // Source and target are the same string, and the count of 5 runs past the end: from index 1 of
    // JJJ only two characters are left.
    s.SetSubstring(s, CString::Iterator(s, 1), 5);
    EXPECT_EQ(Bytes(s), "JJ");
    s.PrependCharRepeated('-', 2);
    s.AppendCharRepeated('+', 1);
    EXPECT_EQ(Bytes(s), "--JJ+");
    // Left stops before the iterator's character and Right starts with it, so both halves together
    // give the entire text.
    EXPECT_EQ(Bytes(s.Left(CString::Iterator(s, 2))), "--");
    EXPECT_EQ(Bytes(s.Right(CString::Iterator(s, 2))), "JJ+");
}

TEST(CString, TrimsAndTrailers)
{
    struct Case {
        const char* in;
        // A member pointer lets one loop run different operations on their own inputs.
        void (CString::*op)();
        const char* out;
    } cases[] = {
        {"   ", &CString::TrimSpaces, ""},
        {" a b ", &CString::TrimSpaces, "a b"},
        {"Open...", &CString::RemoveTrailingEllipsis, "Open"},
        {"Open\xE2\x80\xA6", &CString::RemoveTrailingEllipsis, "Open"},
        {"Open..", &CString::RemoveTrailingEllipsis, "Open.."},
    };
    for (const Case& c : cases) {
        CString s = Utf8(c.in);
        (s.*c.op)();
        EXPECT_EQ(Bytes(s), c.out) << c.in;
    }
    CString n;
    n.EnsureTrailingNul();
    EXPECT_EQ(n.GetByteLength(), 1u);
    // The NUL is counted in the byte length, and a second call adds none because one is already
    // there.
    n.EnsureTrailingNul();
    EXPECT_EQ(n.GetByteLength(), 1u);
    n.TrimTrailingNuls();
    EXPECT_TRUE(n.IsEmpty());
    EXPECT_TRUE(CString("   ").IsBlank());
    EXPECT_TRUE(CString().IsBlank());
    EXPECT_FALSE(CString(" x").IsBlank());
}

TEST(CString, Mnemonics)
{
    // A doubled ampersand stands for a literal one, and a single one marks the next character and
    // is dropped. A marker in parentheses goes with its parentheses, but the space before it
    // stays. An ampersand at the very end marks nothing and is kept.
    struct Case {
        const char* in;
        const char* stripped;
    } cases[] = {
        {"&&Save", "&Save"}, {"Sa&ve", "Save"}, {"File (&F)", "File "}, {"Open (&O)", "Open "},
        {"Plain", "Plain"},  {"End&", "End&"},  {"A&&B&c", "A&Bc"},
    };
    for (const Case& c : cases) {
        CString s(c.in);
        s.StripMnemonic();
        EXPECT_EQ(Bytes(s), c.stripped) << c.in;
    }
    // The doubled ampersand is skipped, so the answer is c and not B; a text without a marker
    // gives 0.
    EXPECT_EQ(CString("A&&B&c").GetMnemonic(), static_cast<uint32_t>('c'));
    EXPECT_EQ(CString("&&").GetMnemonic(), 0u);
}

TEST(CString, PathComponentRemoval)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\a\\b", "C:\\a\\"},
        {"C:\\a\\b\\", "C:\\a\\"},
        {"C:\\", "C:\\"},
        {"\\\\", "\\\\"},
        {"\\\\server", "\\\\server"},
        {"\\\\server\\", "\\\\server"},
        {"name\\", "name"},
        {"/a/b/", "/a/"},
        {"/a", ""},
    };
    for (const Case& c : cases) {
        CString s(c.in);
        s.RemoveLastPathComponent();
        EXPECT_EQ(Bytes(s), c.out) << c.in;
    }
}

TEST(CString, PathLeafAndExtension)
{
    EXPECT_EQ(Bytes(CString("C:\\a\\b\\").GetPathLeaf()), "b");
    EXPECT_EQ(Bytes(CString("name").GetPathLeaf()), "name");
    CString base, ext;
    // Only the last dot splits the leaf, so tar stays in the base name.
    CString("x/archive.tar.gz").SplitLeafExtension(base, ext);
    EXPECT_EQ(Bytes(base), "archive.tar");
    EXPECT_EQ(Bytes(ext), "gz");
    // The variable still holds gz from the call before, so this also shows that a missing
    // extension clears it.
    CString("x/README").SplitLeafExtension(base, ext);
    EXPECT_EQ(Bytes(base), "README");
    EXPECT_TRUE(ext.IsEmpty());
    CString("/p/q.jpeg").GetPathExtension(ext);
    EXPECT_EQ(Bytes(ext), "jpeg");

    CString p("a/b");
    p.AppendPathSeparator();
    EXPECT_EQ(Bytes(p), "a/b/");
    // The separator follows the text: a path with a drive and backslash gets a backslash, the one
    // with a slash above gets a slash.
    CString w("C:\\a");
    w.AppendPathSeparator();
    EXPECT_EQ(Bytes(w), "C:\\a\\");
    EXPECT_TRUE(CString("C:\\").IsPathRoot());
    EXPECT_TRUE(CString("/").IsPathRoot());
    EXPECT_FALSE(CString("/a").IsPathRoot());
}

TEST(CString, ConversionsIntoBlocks)
{
    CString s = Utf8("h\xC3\xA9");
    CObjectBlock block;
    // The answer counts UTF-16 units while the block size counts bytes, hence 2 and 4; the call
    // that reads the block back takes units again.
    EXPECT_EQ(s.GetUTF16(block), 2u);
    EXPECT_EQ(block.GetSize(), 4u);
    CString back;
    back.AssignUTF16Block(block, 0, 2);
    EXPECT_TRUE(back == s);
    EXPECT_STREQ(s.GetCString(block), "h\xC3\xA9");
    // The block still holds the text from the call before, and an empty string must bring its size
    // down to 0.
    EXPECT_EQ(CString().GetUTF16(block), 0u);
    EXPECT_EQ(block.GetSize(), 0u);
}

TEST(CString, CodePages)
{
    // The bytes are read by the given code page, so the single byte E9 becomes the two UTF-8 bytes
    // of é.
    CString latin(std::string("caf\xE9"), 1252);
    EXPECT_EQ(Bytes(latin), "caf\xC3\xA9");
    EXPECT_EQ(latin.ToStdString(1252), "caf\xE9");
    EXPECT_EQ(Utf8("\xE2\x98\x83").ToStdString(1252), "?");  // no snowman in 1252
    EXPECT_EQ(latin.ToStdString(), "caf\xC3\xA9");           // the system code page is UTF-8
    CObjectBlock block;
    EXPECT_EQ(CString().GetCodePage(block, 1252), 0u);
}

TEST(CString, NextThenCurrentDecodesAfterTheStep)
{
    CString s = Utf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    CString::Iterator it(s);
    // The step comes before the read, so the first character is never returned. After three steps
    // the iterator stands on the last character, at byte 1 + 2 + 3 = 6.
    EXPECT_EQ(it.NextThenCurrent(), 0xE9u);
    EXPECT_EQ(it.NextThenCurrent(), 0x20ACu);
    EXPECT_EQ(it.NextThenCurrent(), 0x1F600u);
    EXPECT_EQ(it.GetByteOffset(), 6u);
}

TEST(CString, InsertAtAnIteratorSplicesCharacters)
{
    const struct {
        const char* into;
        // The position counts characters: in the last row index 1 is byte 2, and a dash put in at
        // byte 1 would cut the first é in two.
        uint32_t at;
        const char* other;
        const char* expected;
        uint32_t length;
    } cases[] = {{"ab", 1, "\xC3\xA9\xE2\x82\xAC",
                  "a\xC3\xA9\xE2\x82\xAC"
                  "b",
                  4},
                 {"ab", 0, "x", "xab", 3},
                 {"ab", 2, "x", "abx", 3},
                 {"", 0, "x", "x", 1},
                 {"ab", 1, "", "ab", 2},
                 {"\xC3\xA9\xC3\xA9", 1, "-", "\xC3\xA9-\xC3\xA9", 3}};
    for (const auto& c : cases) {
        CString s = Utf8(c.into);
        s.Insert(CString::Iterator(s, c.at), Utf8(c.other));
        EXPECT_EQ(Bytes(s), c.expected) << c.into << " at " << c.at;
        EXPECT_EQ(s.GetLength(), c.length) << c.into << " at " << c.at;
    }
    CString self = Utf8("xy");
    // Inserting a string into itself must use its text from before the change: x, then xy, then y.
    self.Insert(CString::Iterator(self, 1), self);
    EXPECT_EQ(Bytes(self), "xxyy");
    EXPECT_EQ(self.GetLength(), 4u);
}

TEST(CString, AssignUTF16Text)
{
    CString s = Utf8("old");
    s = u"a\u00E9\U0001F600";
    EXPECT_EQ(Bytes(s), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(s.GetLength(), 3u);  // the surrogate pair is one character
    // A null pointer is accepted and empties the string.
    s = static_cast<const char16_t*>(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    // Fills the string again, so that the next assignment has something to clear.
    s = u"x";
    s = u"";
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CString, CodePageBytesFromABlock)
{
    // Windows-1252 bytes 0x80 0xE9 0x9F are U+20AC U+00E9 U+0178 (Python's cp1252 codec agrees).
    const char bytes[] = "x\x80\xE9\x9Fy";
    // The length 5 leaves out the terminating NUL of the array.
    const CObjectBlock block(bytes, 0, 5);
    const struct {
        uint32_t start, length;
        const char* expected;
    } cases[] = {{1, 3, "\xE2\x82\xAC\xC3\xA9\xC5\xB8"},
                 {3, 99, "\xC5\xB8y"},  // the length stops at the block's end
                 {9, 2, ""},            // a start beyond the block gives nothing
                 {0, 0, ""}};
    for (const auto& c : cases) {
        // Text from before must not survive, even when the range yields no bytes.
        CString s = Utf8("before");
        s.SetCodePage(block, c.start, c.length, 1252);
        EXPECT_EQ(Bytes(s), c.expected) << c.start << "+" << c.length;
    }
}
