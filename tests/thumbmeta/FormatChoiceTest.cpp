/*
 * Checks which format a path is given, depending on its name, the raw converter's answer, the
 * built-in slots and the registry. The fixture puts the same three objects into the slots and into
 * the registry, so a format can be reached by either route, and some tests close one route to see
 * what the other does. Slots, registry and raw pointer are process-wide and must be put back after
 * each test. Choose and ChooseAll turn the formats found into names that can be compared.
 */
#include <gtest/gtest.h>

#include "TestFormats.h"
#include "thumbmeta/FormatChoice.h"

namespace ThumbMetaLib {
namespace {

using testing::TestFormat;
using testing::TestRawFormat;

class FormatChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing first means the registry holds exactly jpeg, document and pdf, in that order,
        // whatever was registered before.
        FormatRegistry::ClearForTesting();
        BuiltInFormatSlot(BuiltInSlot::kJPEG) = jpeg;
        BuiltInFormatSlot(BuiltInSlot::kTessariumLib) = document;
        BuiltInFormatSlot(BuiltInSlot::kPDF) = pdf;
        FormatRegistry::Add(jpeg);
        FormatRegistry::Add(document);
        FormatRegistry::Add(pdf);
    }
    void TearDown() override
    {
        FormatRegistry::ClearForTesting();
        // The slots are shared owners too, so clearing the registry alone would keep this test's
        // formats alive and visible to the next test.
        for (auto slot : {BuiltInSlot::kJPEG, BuiltInSlot::kTessariumLib, BuiltInSlot::kPDF}) {
            BuiltInFormatSlot(slot).reset();
        }
        CameraRawFormat::SetRawFormat(nullptr);
    }
    static std::string Choose(const char* path)
    {
        // The braces matter: with parentheses the line would declare a function taking a parameter
        // called path.
        ZFileSpec file{Tarvik::CString(path)};
        FBFileFormat* f = FindFormatForFile(file);
        // Null and unknown are recognised by address, not by name, because the null format's kind
        // name is empty.
        if (f == FBNullFileFormat::Instance().get())
            return "null";
        if (f == FBUnknownFileFormat::Instance().get())
            return "unknown";
        return f->GetKindName().ToUTF8();
    }
    static std::vector<std::string> ChooseAll(const char* path)
    {
        ZFileSpec file{Tarvik::CString(path)};
        std::vector<FBFileFormat*> formats;
        FindFormatsForFile(file, formats);
        std::vector<std::string> out;
        for (FBFileFormat* f : formats) {
            out.push_back(f == FBUnknownFileFormat::Instance().get() ? "unknown" : f->GetKindName().ToUTF8());
        }
        return out;
    }

    // gtest builds a new fixture object for each test, so counters such as asked and extensions
    // added by one test start afresh in the next.
    std::shared_ptr<TestFormat> jpeg = std::make_shared<TestFormat>("jpeg", 0, "jpg, jpeg, jpe");
    std::shared_ptr<TestFormat> document = std::make_shared<TestFormat>("document", 0, "psd, psb, pdd, tif, tiff");
    std::shared_ptr<TestFormat> pdf = std::make_shared<TestFormat>("pdf", 0, "pdf");
};

TEST_F(FormatChoiceTest, WithoutRawConverter)
{
    // Without a raw converter both TIFF spellings give "null", although the document format lists
    // tif and tiff. The "._" prefix outweighs a known extension, as in "._photo.jpg". A name with
    // no extension gives "null", an extension nobody knows gives "unknown".
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/data/IMG_0001.JPG", "jpeg"}, {"/data/photo.jpe", "jpeg"},    {"/data/scan.tif", "null"},
        {"/data/scan.TIFF", "null"},    {"/data/art.psd", "document"},  {"/data/art.PSB", "document"},
        {"/data/doc.PDF", "pdf"},       {"/data/README", "null"},       {"/data/notes.txt", "null"},
        {"/data/._photo.jpg", "null"},  {"/data/._page.html", "null"},  {"/data/Thumbs.ds_store", "null"},
        {"/data/page.idlk", "null"},    {"/data/movie.xyz", "unknown"}, {"/data/archive.ZIP", "null"},
        {"/data/.hidden", "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Choose(c.path), c.expected) << c.path;
}

TEST_F(FormatChoiceTest, ExtensionStepsFallThroughWhileASlotIsEmpty)
{
    BuiltInFormatSlot(BuiltInSlot::kJPEG).reset();
    EXPECT_EQ(Choose("/data/a.jpg"), "jpeg");  // asked as a registered format
    // With the slot and the registry entry both gone the answer is "unknown" rather than "null":
    // jpg is not among the names that are turned down outright.
    FormatRegistry::Remove(jpeg.get());
    EXPECT_EQ(Choose("/data/a.jpg"), "unknown");
}

TEST_F(FormatChoiceTest, RawConverterClassifiesFirst)
{
    // Answer 1 picks the raw converter itself, even for a jpg. Answers 2 and 3 pick the jpeg and
    // document formats whatever the extension says: 2 turns a tif into "jpeg". Answer 0 leaves the
    // choice to the later steps, where a tif now reaches the document format but a txt is still
    // "null".
    struct Case {
        int32_t answer;
        const char* path;
        const char* expected;
    } cases[] = {
        {1, "/data/a.nef", "Camera Raw"}, {1, "/data/a.jpg", "Camera Raw"}, {2, "/data/a.tif", "jpeg"},
        {3, "/data/a.jpg", "document"},   {0, "/data/a.tif", "document"},   {0, "/data/a.jpg", "jpeg"},
        {0, "/data/a.txt", "null"},       {0, "/data/a.xyz", "unknown"},
    };
    for (const Case& c : cases) {
        // The raw pointer doesn't own the converter, so both registrations are undone before the
        // next answer gets a converter of its own.
        auto raw = std::make_shared<TestRawFormat>(c.answer);
        CameraRawFormat::SetRawFormat(raw.get());
        FormatRegistry::Add(raw);
        EXPECT_EQ(Choose(c.path), c.expected) << c.answer << " " << c.path;
        FormatRegistry::Remove(raw.get());
        CameraRawFormat::SetRawFormat(nullptr);
    }
}

TEST_F(FormatChoiceTest, RawConverterSeesTheExtensionAsItStands)
{
    // The converter is not registered here, which shows that it is consulted through the raw
    // pointer alone. It gets the extension without the dot and with its case unchanged.
    auto raw = std::make_shared<TestRawFormat>(0);
    CameraRawFormat::SetRawFormat(raw.get());
    Choose("/data/a.TiF");
    EXPECT_EQ(raw->classified, std::vector<std::string>{"TiF"});
}

TEST_F(FormatChoiceTest, TiffWithRawConverterAnsweringZeroIsAskedOfEveryFormat)
{
    // The document format leaves the registry but keeps its slot. The result is still "unknown",
    // so after answer 0 a tif is looked up among the registered formats and not through the slot.
    // The counters show that jpeg and pdf were each asked once.
    FormatRegistry::Remove(document.get());
    auto raw = std::make_shared<TestRawFormat>(0);
    CameraRawFormat::SetRawFormat(raw.get());
    FormatRegistry::Add(raw);
    EXPECT_EQ(Choose("/data/a.tif"), "unknown");
    EXPECT_EQ(jpeg->asked, 1);
    EXPECT_EQ(pdf->asked, 1);
}

TEST_F(FormatChoiceTest, HigherPriorityFirstEqualPriorityInRegistryOrder)
{
    // The registry sorts upwards by priority, while the choice lists the highest first. Simply
    // reading the registry backwards would put pluginB ahead of pluginA; equal priorities must
    // keep the order in which they were added.
    auto low = std::make_shared<TestFormat>("builtin", 0, "abc");
    auto plugin5 = std::make_shared<TestFormat>("plugin5", 5, "abc");
    auto pluginA = std::make_shared<TestFormat>("pluginA", 2, "abc");
    auto pluginB = std::make_shared<TestFormat>("pluginB", 2, "abc");
    FormatRegistry::Add(low);
    FormatRegistry::Add(pluginA);
    FormatRegistry::Add(plugin5);
    FormatRegistry::Add(pluginB);
    EXPECT_EQ(ChooseAll("/data/x.ABC"), (std::vector<std::string>{"plugin5", "pluginA", "pluginB", "builtin"}));
}

TEST_F(FormatChoiceTest, AcceptThatThrowsEndsTheAsking)
{
    FormatRegistry::ClearForTesting();
    auto first = std::make_shared<TestFormat>("first", 0, "abc");
    auto second = std::make_shared<TestFormat>("second", 0, "zzz");
    auto third = std::make_shared<TestFormat>("third", 0, "abc");
    auto fourth = std::make_shared<TestFormat>("fourth", 0, "abc");
    // The exception doesn't reach the caller. What was collected before it is kept, so the list
    // holds "first", and "fourth" is never asked even though it would match.
    third->throwsOnAccept = true;
    for (auto& f : {first, second, third, fourth})
        FormatRegistry::Add(f);
    EXPECT_EQ(ChooseAll("/data/x.abc"), std::vector<std::string>{"first"});
    EXPECT_EQ(fourth->asked, 0);

    first->AddExtension(Tarvik::CString("ignored"));
    // No format is collected for this extension, so the list gets the unknown format alone.
    EXPECT_EQ(ChooseAll("/data/x.qqq"), std::vector<std::string>{"unknown"});
}

TEST_F(FormatChoiceTest, AnyTypeFormatGetsOnlyTheExtensionsItNames)
{
    // As an image-editor format plug-in registers: read types whose creator is any.
    auto anyType = std::make_shared<TestFormat>("iff", 5, "iff, tdi");
    // On codes alone a wildcard matches any file, as the type matching does for this call.
    // Choosing a format is stricter: the extension must be listed, or these priority 5 formats
    // would take the png, gif and mp4 files below.
    anyType->AddFileType(kAnyCode);
    auto anyPair = std::make_shared<TestFormat>("pairs", 5, "cse");
    anyPair->AddTypeCreator(kAnyCode, kAnyCode);
    FormatRegistry::Add(anyType);
    FormatRegistry::Add(anyPair);
    struct Case {
        const char* path;
        const char* chosen;
    };
    for (const Case& c : {Case{"/d/a.IFF", "iff"}, Case{"/d/a.tdi", "iff"}, Case{"/d/a.cse", "pairs"},
                          Case{"/d/small.png", "unknown"}, Case{"/d/a.gif", "unknown"}, Case{"/d/a.bmp", "unknown"},
                          Case{"/d/a.webp", "unknown"}, Case{"/d/clip.mp4", "unknown"}}) {
        EXPECT_EQ(Choose(c.path), c.chosen) << c.path;
    }
}

TEST_F(FormatChoiceTest, AppendsToWhatTheListHolds)
{
    ZFileSpec file{Tarvik::CString("/data/a.jpg")};
    // The list is not cleared first, so a caller that reuses a vector has to empty it. Here pdf
    // stays at index 0 and the result follows it.
    std::vector<FBFileFormat*> formats{pdf.get()};
    FindFormatsForFile(file, formats);
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[1], jpeg.get());
}

}  // namespace
}  // namespace ThumbMetaLib
