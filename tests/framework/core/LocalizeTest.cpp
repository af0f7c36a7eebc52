// Localisable texts, escapes, parameters and string-table resources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/CService.h"
#include "framework/core/CString.h"
#include "framework/core/CStringTable.h"

using Tarvik::CString;
using Tarvik::CStringTable;

namespace {

// Runs short texts through the localising, escape and parameter functions of CString and through
// CStringTable, and compares the results as UTF-8. Localized and Decoded each apply one in-place
// step to a fresh string, while Resource makes UTF-16 bytes for the table loader and Lookup reads
// an entry back. Localize works with a string table that outlives the single call: the first
// default recorded under a key stays. The tests therefore use keys of their own, and the order of
// calls with the same key matters.
std::string Localized(const char* text)
{
    CString s;
    s.SetUTF8(text);
    s.Localize();
    return s.ToUTF8();
}

// Runs the escape decoder alone, with no key and no table involved.
std::string Decoded(const char* text)
{
    CString s;
    s.SetUTF8(text);
    s.DecodeEscapes();
    return s.ToUTF8();
}

// UTF-16 bytes of text in the byte order asked, with or without a mark.
std::vector<uint8_t> Resource(const std::u16string& text, bool bigEndian, bool mark)
{
    std::vector<uint8_t> out;
    auto put = [&](char16_t u) {
        // Shifting and masking make the bytes independent of the host's own order: 0xFEFF becomes
        // FE FF in big-endian order and FF FE in little-endian order.
        uint8_t hi = static_cast<uint8_t>(u >> 8), lo = static_cast<uint8_t>(u & 0xFF);
        if (bigEndian) {
            out.push_back(hi);
            out.push_back(lo);
        } else {
            out.push_back(lo);
            out.push_back(hi);
        }
    };
    // The mark goes through put like the text, so its own byte order tells the loader how to read
    // the rest.
    if (mark)
        put(0xFEFF);
    for (char16_t u : text)
        put(u);
    return out;
}

// The marker text keeps an absent key apart from a key whose value is empty; LineRules needs both
// answers.
std::string Lookup(CStringTable& table, const char* key)
{
    CString v;
    if (!table.Get(key, v))
        return "<missing>";
    return v.ToUTF8();
}

}  // namespace

TEST(Localize, DefaultTextIsRecordedUnderItsKey)
{
    EXPECT_EQ(Localized("$$$/Test/A/B=Hello"), "Hello");
    // Hello is already recorded under this key, so the default in the second text is passed over.
    EXPECT_EQ(Localized("$$$/Test/A/B=Other"), "Hello");
    CString v;
    // The table's key is the part between $$$ and the equals sign.
    ASSERT_TRUE(Tarvik::GetStringTable(false)->Get("/Test/A/B", v));
    EXPECT_EQ(v.ToUTF8(), "Hello");
}

TEST(Localize, EmptyKeysAndPlainTexts)
{
    // A marked text without an equals sign, or without a key, comes out empty. "$$" is one
    // character short of the mark and is returned unchanged.
    EXPECT_EQ(Localized("$$$/Test/NoEquals"), "");
    EXPECT_EQ(Localized("$$$"), "");
    EXPECT_EQ(Localized("$$$=x"), "");
    EXPECT_EQ(Localized("$$"), "$$");
    EXPECT_EQ(Localized("Plain"), "Plain");
    EXPECT_EQ(Localized("$$$/Test/Esc=^B Item^n"), "\xE2\x80\xA2 Item\n");
}

TEST(Localize, TableValuesWinOverDefaults)
{
    // The entry must be set before Localize sees the key, so that the look-up finds it and the
    // default goes unused.
    Tarvik::GetStringTable(true)->Set("/Test/Preset", CString("from table"), true);
    EXPECT_EQ(Localized("$$$/Test/Preset=default"), "from table");
}

TEST(Localize, Escapes)
{
    // ^+ reads up to four hex digits. If the text ends early, the value is left one digit to the
    // left: ^+4 gives U+0040, ^+41 gives U+0410 and ^+414 gives U+4140. A value of 0 adds no
    // character. Unknown escapes, a caret at the end and parameters such as ^0 stay as they are.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"^B Item^n", "\xE2\x80\xA2 Item\n"},
        {"^+00e9", "\xC3\xA9"},
        {"a^+0000b", "ab"},
        {"^Z", "^Z"},
        {"end^", "end^"},
        {"^+4", "@"},
        {"^+41", "\xD0\x90"},
        {"^+414", "\xE4\x85\x80"},
        {"x^+", "x"},
        {"^0 and ^1", "^0 and ^1"},
        {"^N^O^p^Q^[^]^^", "\r\nControlalt?\xE2\x80\x9C\xE2\x80\x9D^"},
        {"^Ux^U", "\"x\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decoded(c.in), c.out) << c.in;
}

TEST(Localize, ReplaceParam)
{
    CString s("a ^0 b ^0");
    s.ReplaceParam(0, CString("x"));
    // One call fills the first ^0 alone; the second needs another call.
    EXPECT_EQ(s.ToUTF8(), "a x b ^0");
    CString t("^1 files");
    // The value is itself a localisable text, and its default is what gets inserted, without key
    // or mark.
    t.ReplaceParam(1, CString("$$$/Test/Param=three"));
    EXPECT_EQ(t.ToUTF8(), "three files");
    EXPECT_TRUE(CString("at ^12").HasParam(12));
    EXPECT_FALSE(CString("at ^2").HasParam(1));
    CString none("nothing");
    none.ReplaceParam(3, CString("x"));
    EXPECT_EQ(none.ToUTF8(), "nothing");
}

TEST(Localize, FilledTemplatesKeepTheirKeyClean)
{
    // Both strings start from the same key. If filling the first changed the text recorded for
    // that key, the second would already read a.txt and have no ^0 left to fill.
    CString a("$$$/Test/Tmpl=Open ^0 failed");
    a.ReplaceParam(0, CString("a.txt"));
    CString b("$$$/Test/Tmpl=Open ^0 failed");
    b.ReplaceParam(0, CString("b.txt"));
    EXPECT_EQ(a.ToUTF8(), "Open a.txt failed");
    EXPECT_EQ(b.ToUTF8(), "Open b.txt failed");
}

TEST(StringTable, ParsesBothByteOrders)
{
    // The last row has no mark and is big-endian, which is how the loader reads unmarked bytes.
    // The rows also cover a line in quotes and a last line without a line break.
    struct Case {
        std::u16string text;
        bool bigEndian;
        bool mark;
    } cases[] = {
        {u"$$$/K=v\r\n", false, true},
        {u"\"$$$/K=v\"\r\n", false, true},
        {u"$$$/K=v", true, true},
        {u"$$$/K=v\n", true, false},
    };
    for (const Case& c : cases) {
        CStringTable table;
        std::vector<uint8_t> bytes = Resource(c.text, c.bigEndian, c.mark);
        table.LoadResource(bytes.data(), bytes.size());
        EXPECT_EQ(Lookup(table, "/K"), "v");
    }
}

TEST(StringTable, LineRules)
{
    CStringTable table;
    // \r\n, \n and \r each end a line. The first equals sign splits key from value, so /A is 1=2
    // until the later line replaces it. A line without a key adds nothing. For /Q just the outer
    // pair of quotes is dropped, which leaves the inner opening quote in the value.
    std::vector<uint8_t> bytes = Resource(
        u"$$$/A=1=2\r\n=ignored\n\n$$$/NoValue\r$$$/Esc=^e\u00e9\n$$$/A=later\n\"$$$/Q=\"quoted\"", false, true);
    table.LoadResource(bytes.data(), bytes.size());
    EXPECT_EQ(Lookup(table, "/A"), "later");
    EXPECT_EQ(Lookup(table, "/NoValue"), "");
    EXPECT_EQ(Lookup(table, "/Esc"), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(Lookup(table, "/Q"), "\"quoted");
    EXPECT_EQ(Lookup(table, ""), "<missing>");
    uint8_t tiny[2] = {'$', 0};
    table.LoadResource(tiny, sizeof tiny);  // fewer than two units: ignored
}

TEST(StringTable, SetDoesNotReplaceUnlessAsked)
{
    CStringTable table;
    // Set reports whether it stored the value: a new key succeeds, an existing one fails unless
    // replacing is asked for, and the old value then stays.
    EXPECT_TRUE(table.Set("k", CString("1"), false));
    EXPECT_FALSE(table.Set("k", CString("2"), false));
    EXPECT_EQ(Lookup(table, "k"), "1");
    EXPECT_TRUE(table.Set("k", CString("3"), true));
    EXPECT_EQ(Lookup(table, "k"), "3");
}
