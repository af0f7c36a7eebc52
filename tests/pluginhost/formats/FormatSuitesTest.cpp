// The File Format and Image suites, with values a plug-in could hand in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pluginhost/formats/PluginFileFormat.h"
#include "pluginhost/host/SuiteProvider.h"
#include "pluginhost/manager/Manager.h"
#include "thumbmeta/FormatRegistry.h"
#include "thumbmeta/formats/ImageSink.h"

namespace {

using namespace ThumbMetaLib;
using namespace Honeyvine;
namespace hv = Honeyvine;

// Each test gets an opened manager and one plug-in to own the formats it registers. The registry
// is shared by the whole process, so it is cleared on both sides of a test. That is why a test can
// expect exactly one format after one registration.
class FormatSuitesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FormatRegistry::ClearForTesting();
        ASSERT_EQ(hv::OpenManager(&procs, nullptr, 0), HV_NO_ERROR);
        // The entry answers 0 to every message and does nothing else. The tests call the suite
        // tables themselves and need the plug-in only as the owner passed to Register.
        ASSERT_EQ(hv::AddInternalPlugin(
                      "Formats", [](HVAtom, HVAtom, void*) { return HVError(0); }, 0, &plugin),
                  HV_NO_ERROR);
    }
    void TearDown() override
    {
        FormatRegistry::ClearForTesting();
        EXPECT_EQ(hv::CloseManager(), HV_NO_ERROR);
    }
    // Registers a format the way a plug-in would, through the suite table. The checks here are
    // EXPECT because a fatal gtest assertion cannot be used in a function that returns a value. On
    // failure the handle may still be null, so a caller should test it before use.
    void* Register(const std::string& name, uint32_t type, const char* extensions)
    {
        // The name travels as a counted string, a length byte and then the characters, so "Wild"
        // becomes 4 followed by four letters. One byte can count no further than 255, hence the
        // cut. The record points into this vector, which must therefore live until Register
        // returns.
        std::vector<uint8_t> counted(1, uint8_t(std::min<size_t>(name.size(), 255)));
        counted.insert(counted.end(), name.begin(), name.begin() + counted[0]);
        HVFormatRegistration record{type, 0, counted.data(), 0, extensions};
        void* format = nullptr;
        EXPECT_EQ(FileFormatTable()->Register(plugin, 0, &record, 0x1, &format), HV_NO_ERROR);
        return format;
    }
    HVHostProcs procs{};
    HVPlugin* plugin = nullptr;
};

TEST_F(FormatSuitesTest, WildcardTypesAndExtensionsRoundTrip)
{
    void* format = Register("Wild", uint32_t(HV_WILDCARD_TYPE), "abc, de");
    ASSERT_NE(format, nullptr);
    const HVFileFormatSuite* s = FileFormatTable();
    uint32_t types[4] = {};
    // The count goes in as the room in the array, 4, and comes back as the number of types
    // written, 1.
    int32_t count = 4;
    ASSERT_EQ(s->GetFileTypes(format, &count, types), HV_NO_ERROR);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(types[0], uint32_t(HV_WILDCARD_TYPE));
    // Inside the host the wildcard is kept as kAnyCode, while GetFileTypes above gave back the
    // plug-in side's HV_WILDCARD_TYPE. The value has to be translated in both directions. The cast
    // also shows that the handle is the format object itself.
    EXPECT_EQ(static_cast<FBFileFormat*>(format)->fileTypes[0], kAnyCode);
    char ext[HV_EXTENSION_SIZE];
    // Only the first entry of the list "abc, de" is returned, without the comma.
    ASSERT_EQ(s->GetExtension(format, ext), HV_NO_ERROR);
    EXPECT_STREQ(ext, "abc");
    int32_t formats = 0;
    ASSERT_EQ(s->CountFormats(&formats), HV_NO_ERROR);
    EXPECT_EQ(formats, 1);
    void* first = nullptr;
    ASSERT_EQ(s->FormatAt(0, &first), HV_NO_ERROR);
    EXPECT_EQ(first, format);
    // Indexes start at 0, so with one format registered index 1 is already past the end.
    EXPECT_EQ(s->FormatAt(1, &first), HV_ERR_PARM);
}

TEST_F(FormatSuitesTest, LongKindNamesAreCutTo255)
{
    // 255 is the longest name a length byte can describe. With that byte it fills name exactly:
    // the count sits at index 0 and the last letter at index 255.
    void* format = Register(std::string(255, 'n'), 0, "x");
    uint8_t name[256];
    ASSERT_EQ(FileFormatTable()->GetKindName(format, name), HV_NO_ERROR);
    EXPECT_EQ(name[0], 255);
    EXPECT_EQ(name[255], 'n');
}

TEST_F(FormatSuitesTest, HandlesThatAreNoFormatsAreRefused)
{
    // The address of an int is non-null but was never given out as a format. The suite has to
    // refuse it without reading format fields through it.
    int bogus = 0;
    uint32_t flags = 0;
    HVPlugin* p = nullptr;
    const HVFileFormatSuite* s = FileFormatTable();
    EXPECT_EQ(s->GetFlags(&bogus, &flags), HV_ERR_PARM);
    EXPECT_EQ(s->GetPlugin(nullptr, &p), HV_ERR_PARM);
    char ext[HV_EXTENSION_SIZE];
    EXPECT_EQ(s->GetExtension(&bogus, ext), HV_ERR_PARM);
    EXPECT_EQ(s->SetHostString(nullptr, "x", 1), HV_ERR_PARM);
    // The host string behind the opaque pointer is a std::string. The length argument decides how
    // much is taken, not the terminator, so "abcdef" with 3 stores "abc". A null text with a
    // length of 5 and a negative length are both refused.
    std::string text;
    EXPECT_EQ(s->SetHostString(&text, nullptr, 5), HV_ERR_PARM);
    EXPECT_EQ(s->SetHostString(&text, "abc", -1), HV_ERR_PARM);
    EXPECT_EQ(s->SetHostString(&text, "abcdef", 3), HV_NO_ERROR);
    EXPECT_EQ(text, "abc");
    // The null here is the kind name, which a registration must have.
    HVFormatRegistration record{0, 0, nullptr, 0, "x"};
    void* format = nullptr;
    EXPECT_EQ(s->Register(plugin, 0, &record, 0, &format), HV_ERR_PARM);
    HVFormatRegistration2 many{-1, 0, nullptr, reinterpret_cast<const uint8_t*>("\x01x"), 0, "x"};
    EXPECT_EQ(s->Register2(plugin, 0, &many, 0, &format), HV_NO_ERROR);  // no type list: the count is not read
    uint32_t type = 0;
    // Once there is a type list the count does matter, and -1 is refused.
    many.types = &type;
    EXPECT_EQ(s->Register2(plugin, 0, &many, 0, &format), HV_ERR_PARM);
}

TEST_F(FormatSuitesTest, FormatParametersKeepOnlyEntriesWithBytes)
{
    const uint8_t bytes[] = {1, 2, 3};
    // Only the first entry is kept: the second has no bytes and the third carries a -1. The call
    // still succeeds, so a bad entry is skipped and does not fail the whole list. The later call
    // with null and 0 empties the list again.
    const HVFormatParameter entries[] = {
        {"one", 3, bytes, 3},
        {"none", 4, nullptr, 0},
        {"bad", -1, bytes, 3},
    };
    ASSERT_EQ(FileFormatTable()->SetParameters(entries, 3), HV_NO_ERROR);
    EXPECT_EQ(FormatParameterCount(), 1u);
    ASSERT_EQ(FileFormatTable()->SetParameters(nullptr, 0), HV_NO_ERROR);
    EXPECT_EQ(FormatParameterCount(), 0u);
}

// The table stores its entries without their signatures, so the caller names the type. The
// compiler cannot check it, and a type that does not match the slot makes the call undefined.
template <typename Proc>
Proc Slot(int i)
{
    return reinterpret_cast<Proc>(ImageTable()->procs[i]);
}

// Passes only the mode and size that the tests vary and zero for the rest. The result pointer is
// given a place to go and then dropped.
HVError Configure(void* image, uint32_t mode, int32_t w, int32_t h)
{
    void* out = nullptr;
    return Slot<HVImageConfigureProc>(20)(image, mode, 0, 0, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 0, &out);
}

TEST(ImageSuiteTest, ModesAndConfiguration)
{
    void* image = nullptr;
    ASSERT_EQ(Slot<HVImageNewProc>(3)(0, 0, &image), HV_NO_ERROR);
    // This mode is turned down with a code of its own, not the general HV_ERR_PARM.
    EXPECT_EQ(Configure(image, HV_CODE('i', 'n', 'd', 'l'), 8, 8), HV_CODE('l', 'e', 'r', 'r'));
    EXPECT_EQ(Configure(image, HV_CODE('o', 't', 'h', 'r'), 8, 8), HV_NO_ERROR);
    // A mode the suite does not know is accepted, but the sink records it as all bits set.
    EXPECT_EQ(static_cast<ImageSink*>(image)->mode, uint32_t(-1));
    EXPECT_EQ(Configure(image, HV_CODE('r', 'g', 'b', 'l'), 0, 8), HV_ERR_PARM);
    EXPECT_EQ(Configure(image, HV_CODE('r', 'g', 'b', 'l'), -4, 8), HV_ERR_PARM);
    // Each side fits an int32_t, but the area is 2 to the power 60 pixels, so checking the sides
    // one by one would not be enough.
    EXPECT_EQ(Configure(image, HV_CODE('r', 'g', 'b', 'l'), 1 << 30, 1 << 30), HV_ERR_PARM);
    ASSERT_EQ(Configure(image, HV_CODE('r', 'g', 'b', 'l'), 10, 6), HV_NO_ERROR);
    // Width and height differ, 10 and 6, so swapped slots would show.
    EXPECT_EQ(Slot<HVImageSizeProc>(11)(image), 10);
    EXPECT_EQ(Slot<HVImageSizeProc>(27)(image), 6);
    // Null results are allowed, and the call below returns 72 although no resolution was set.
    EXPECT_EQ(Slot<HVImageResolutionProc>(14)(image, nullptr, nullptr), HV_NO_ERROR);
    float h = 0, v = 0;
    Slot<HVImageResolutionProc>(14)(image, &h, &v);
    EXPECT_FLOAT_EQ(h, 72.0f);
    EXPECT_EQ(Slot<HVImageModeQueryProc>(1)(image, HV_CODE('c', 'm', 'y', 'l')), 1);
    EXPECT_EQ(Slot<HVImageModeQueryProc>(1)(image, HV_CODE('b', 'i', 't', 'l')), 0);
    EXPECT_EQ(Slot<HVImageDisposeProc>(8)(image), HV_NO_ERROR);
    // Some slots are empty, so a caller has to test an entry before calling it.
    EXPECT_EQ(ImageTable()->procs[65], nullptr);
    EXPECT_EQ(ImageTable()->procs[66], nullptr);
}

TEST(ImageSuiteTest, PixelWritesAreCheckedBeforeUse)
{
    ImageSink sink(64);
    ASSERT_EQ(Configure(&sink, HV_CODE('g', 'r', 'y', 'l'), 4, 4), HV_NO_ERROR);
    const uint8_t samples[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    auto put = Slot<HVImagePutRectProc>(51);
    // The sink is 4 by 4 with a single plane, 0. Right and bottom are exclusive, so 0 to 4 covers
    // four columns and a left equal to the right is empty. The valid case runs first, and each
    // later row spoils one argument.
    const struct {
        const char* what;
        int32_t l, t, r, b;
        intptr_t plane;
        const void* src;
        intptr_t row, col;
        HVError code;
    } cases[] = {
        {"whole", 0, 0, 4, 4, 0, samples, 4, 1, HV_NO_ERROR},
        {"past the right", 0, 0, 5, 4, 0, samples, 4, 1, HV_ERR_PARM},
        {"negative", -1, 0, 4, 4, 0, samples, 4, 1, HV_ERR_PARM},
        {"empty", 2, 2, 2, 4, 0, samples, 4, 1, HV_ERR_PARM},
        {"no plane", 0, 0, 4, 4, 1, samples, 4, 1, HV_ERR_PARM},
        {"null samples", 0, 0, 4, 4, 0, nullptr, 4, 1, HV_ERR_PARM},
        {"zero step", 0, 0, 4, 4, 0, samples, 0, 1, HV_ERR_PARM},
        {"huge step", 0, 0, 4, 4, 0, samples, intptr_t(1) << 40, 1, HV_ERR_PARM},
    };
    for (const auto& c : cases)
        EXPECT_EQ(put(&sink, c.l, c.t, c.r, c.b, c.plane, c.src, c.row, c.col), c.code) << c.what;
    // The 9 written by the first case is still there after the refused calls.
    EXPECT_EQ(sink.GetPixels()->GetData()[5], 9);
    EXPECT_EQ(put(nullptr, 0, 0, 4, 4, 0, samples, 4, 1), HV_ERR_PARM);
    // Metadata: only XMP is kept; a profile needs data.
    const char packet[] = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    // A kind that is not kept still answers HV_NO_ERROR, so only xmpPresent shows that the packet
    // was dropped.
    EXPECT_EQ(Slot<HVImageMetadataProc>(77)(&sink, HV_CODE('E', 'X', 'I', 'F'), packet, 5), HV_NO_ERROR);
    EXPECT_FALSE(sink.xmpPresent);
    EXPECT_EQ(Slot<HVImageMetadataProc>(77)(&sink, HV_CODE('x', 'm', 'p', 'd'), packet, -3), HV_ERR_PARM);
    EXPECT_EQ(Slot<HVImageProfileProc>(78)(&sink, nullptr, 10), HV_ERR_PARM);
    // An image the suite did not make is never destroyed through it.
    EXPECT_EQ(Slot<HVImageDisposeProc>(8)(&sink), HV_NO_ERROR);
    EXPECT_EQ(Slot<HVImageMetadataKindProc>(71)(HV_CODE('x', 'm', 'p', 'd')), 1);
    EXPECT_EQ(Slot<HVImageMetadataKindProc>(71)(HV_CODE('i', 'p', 't', 'c')), 0);
}

}  // namespace
