/*
 * Checks what a file format does before any real codec is involved: cleaning up extension lists,
 * matching a file by creator, type and extension, exporting a type list, and the answers a format
 * gives by default. Nearly all of it runs on a TestFormat built inside the test, so one test's
 * extensions and codes don't reach another; the last test uses the shared null and unknown
 * instances instead. Paths point at a folder that need not exist, because no case depends on file
 * content.
 */
#include <gtest/gtest.h>

#include "TestFormats.h"
#include "thumbmeta/FileFormat.h"

namespace ThumbMetaLib {
namespace {

using testing::TestFormat;

// Packs four characters with the first in the top byte, so Code("JPEG") is 0x4A504547. The uint8_t
// cast comes first because a negative char would otherwise spread its sign bits over the higher
// bytes. The parameter takes exactly four characters plus the terminator: "TIF" doesn't compile
// and has to be written "TIF ".
constexpr uint32_t Code(const char (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint8_t(c[3]);
}

// Keeps the stored order, so comparing against a vector checks order as well as content.
std::vector<std::string> Extensions(const FBFileFormat& f)
{
    std::vector<std::string> out;
    for (const auto& e : f.extensions)
        out.push_back(e.ToUTF8());
    return out;
}

TEST(FileFormat, ExtensionListsParse)
{
    // Empty entries between commas disappear, spaces and tabs are trimmed and case is folded.
    // "tiffs" is the one entry whose letters change: it is stored as "tiff". A null list adds
    // nothing, just like an empty one.
    struct Case {
        const char* list;
        std::vector<std::string> expected;
    } cases[] = {
        {"  ,jpeg,, jpg , jpe ", {"jpeg", "jpg", "jpe"}},
        {"PSD, PDD ,psb", {"psd", "pdd", "psb"}},
        {"tiffs", {"tiff"}},
        {"", {}},
        {"\t jp2 \t", {"jp2"}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        TestFormat f("f");
        f.AddExtensionList(c.list);
        EXPECT_EQ(Extensions(f), c.expected) << (c.list ? c.list : "(null)");
    }
}

TEST(FileFormat, AddExtensionTrimsAndLowerCases)
{
    TestFormat f("f");
    f.AddExtension(Tarvik::CString("  JPG "));
    EXPECT_EQ(Extensions(f), std::vector<std::string>{"jpg"});
    EXPECT_EQ(f.GetPrimaryExtension().ToUTF8(), "jpg");
}

TEST(FileFormat, MatchingByExtensionPairsAndTypes)
{
    // This format has no codes, so the extension alone decides. "jpgx" shows that the whole
    // extension is compared, not a prefix, and an empty extension matches nothing.
    TestFormat jpg("jpg", 0, "jpg");
    EXPECT_TRUE(jpg.HasExtension(Tarvik::CString("JPG")));
    EXPECT_TRUE(jpg.MatchesTypeCreator(0, 0, Tarvik::CString("JPG")));
    EXPECT_FALSE(jpg.MatchesTypeCreator(0, 0, Tarvik::CString("jpgx")));
    EXPECT_FALSE(jpg.MatchesTypeCreator(0, 0, Tarvik::CString()));

    // A pair of two wildcards matches even when codes and extension are all absent.
    TestFormat any("any");
    any.AddTypeCreator(kAnyCode, kAnyCode);
    EXPECT_TRUE(any.MatchesTypeCreator(0, 0, Tarvik::CString("whatever")));
    EXPECT_TRUE(any.MatchesTypeCreator(0, 0, Tarvik::CString()));

    // Both calls take the creator before the type. XXXX/TIFF passes through the any-creator pair,
    // KVRA/ABCD through the any-type pair, and 0/JPEG through the plain file type. XXXX/8BPS fails
    // because both halves must match within one pair.
    TestFormat typed("typed");
    typed.AddTypeCreator(Code("8BIM"), Code("8BPS"));
    typed.AddTypeCreator(kAnyCode, Code("TIFF"));
    typed.AddTypeCreator(Code("KVRA"), kAnyCode);
    typed.AddFileType(Code("JPEG"));
    struct Case {
        uint32_t creator, type;
        bool expected;
    } cases[] = {
        {Code("8BIM"), Code("8BPS"), true},
        {Code("8BIM"), Code("TIFF"), true},
        {Code("XXXX"), Code("TIFF"), true},
        {Code("KVRA"), Code("ABCD"), true},
        {0, Code("JPEG"), true},
        {Code("XXXX"), Code("8BPS"), false},
        {0, 0, false},
    };
    // "abc" is not an extension of this format, so only the codes can produce a match.
    for (const Case& c : cases) {
        EXPECT_EQ(typed.MatchesTypeCreator(c.creator, c.type, Tarvik::CString("abc")), c.expected)
            << std::hex << c.creator << " " << c.type;
    }
    TestFormat anyType("anyType");
    anyType.AddFileType(kAnyCode);
    EXPECT_TRUE(anyType.MatchesTypeCreator(0, 0, Tarvik::CString("xyz")));
}

TEST(FileFormat, TypeListLeavesOutWildcards)
{
    // A space separates entries here, just as a comma does in the other lists.
    TestFormat f("f", 0, "jpeg tif");
    f.AddTypeCreator(kAnyCode, kAnyCode);
    f.AddFileType(kAnyCode);
    f.AddTypeCreator(Code("8BIM"), Code("8BPS"));
    f.AddFileType(Code("TIFF"));
    // Anything holding a wildcard is dropped from the exported set. That leaves one creator, 8BIM,
    // and the types 8BPS and TIFF in the order they were added.
    Tarvik::CFileTypeSet set = f.GetTypeList();
    ASSERT_TRUE(set.IsValid());
    ASSERT_EQ(set.GetCreatorCount(), 1u);
    EXPECT_EQ(set.GetCreator(0), Code("8BIM"));
    ASSERT_EQ(set.GetTypeCount(), 2u);
    EXPECT_EQ(set.GetType(0), Code("8BPS"));
    EXPECT_EQ(set.GetType(1), Code("TIFF"));
    ASSERT_EQ(set.GetExtensionCount(), 2u);
    // Extensions are exported as four-character codes in upper case, padded with spaces: "tif"
    // becomes "TIF ".
    EXPECT_EQ(set.GetExtension(0), Code("JPEG"));
    EXPECT_EQ(set.GetExtension(1), Code("TIF "));
    EXPECT_EQ(f.GetTypeList2().GetExtensionCount(), 2u);
}

TEST(FileFormat, BaseAnswersAndPageDefault)
{
    TestFormat f("f", 0, "jpg");
    ZFileSpec file(Tarvik::CString("/nonexistent/a.jpg"));
    EXPECT_EQ(f.WriteXMP(file, ThumbnailXMP{}, 0), -1);
    EXPECT_EQ(f.GetPageCount(file), 1);
    EXPECT_FALSE(f.SupportsPages());
    EXPECT_FALSE(f.HasColorProfile());
    HWLProfileRef untouched;
    f.GetColorProfile(untouched);
    EXPECT_TRUE(untouched.IsNull());
    // The outputs start with other values to show that they are overwritten even though the call
    // returns false: 9 becomes 0, "x" becomes empty, and the last three become 3, 8 and 72.
    uint32_t w = 9, h = 9;
    Tarvik::CString name("x");
    int32_t mode = 0, bits = 0, res = 0;
    EXPECT_FALSE(f.GetImageInfo(file, w, h, name, mode, bits, res));
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(res, 72);

    // A page above 0 is refused before decoding, so the counter stays at 0. Page 0 and the
    // negative page -3 both go on to a decode, which takes it to 1 and then 2.
    EXPECT_EQ(f.CreatePageThumbnail(file, 1, 16), nullptr);
    EXPECT_EQ(f.decodes, 0);
    auto page0 = f.CreatePageThumbnail(file, 0, 16);
    ASSERT_NE(page0, nullptr);
    EXPECT_EQ(page0->width, 16u);
    EXPECT_EQ(f.decodes, 1);
    EXPECT_NE(f.CreatePageThumbnail(file, -3, 8), nullptr);
    EXPECT_EQ(f.decodes, 2);
}

TEST(FileFormat, NullAndUnknownFormats)
{
    auto null = FBNullFileFormat::Instance();
    auto unknown = FBUnknownFileFormat::Instance();
    // Each call returns the same object, so callers can recognise these two formats by comparing
    // addresses.
    EXPECT_EQ(null, FBNullFileFormat::Instance());
    EXPECT_EQ(unknown, FBUnknownFileFormat::Instance());
    EXPECT_NE(null.get(), unknown.get());
    EXPECT_TRUE(null->SupportsQuickThumbnail());
    EXPECT_TRUE(null->SupportsDirectXMPRead());
    EXPECT_FALSE(unknown->SupportsQuickThumbnail());
    EXPECT_FALSE(unknown->SupportsDirectXMPRead());
    ZFileSpec file(Tarvik::CString("/nonexistent/a.jpg"));
    ThumbnailInfo info;
    EXPECT_EQ(null->CreateThumbnail(file, 64, &info), nullptr);
    EXPECT_EQ(unknown->GetEmbeddedThumbnail(file, &info), nullptr);
    EXPECT_TRUE(null->GetKindName().IsEmpty());
    EXPECT_TRUE(null->extensions.empty());
    EXPECT_EQ(unknown->priority, 0);
}

}  // namespace
}  // namespace ThumbMetaLib
