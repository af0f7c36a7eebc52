/*
 * Checks which file extensions ThumbnailLibrary maps to formats that handle XMP directly, how a
 * failed direct write is reported, and what the list of supported formats looks like in the log.
 * Each test registers its DirectFormat objects first and only then builds a MapOnly library or
 * asks for the list. Lookups are compared with the registered objects by pointer. The registry is
 * shared through static calls, so it is cleared on both sides of each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/util/Log.h"

#include "foundation/base/AutoReleasePool.h"
#include "server/ThumbnailLibrary.h"
#include "ServerTestSupport.h"
#include "thumbmeta/FormatRegistry.h"

namespace qmvantor {
namespace {

using testing::DirectFormat;
using ThumbMetaLib::FormatRegistry;

class ThumbnailLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { FormatRegistry::ClearForTesting(); }
    void TearDown() override { FormatRegistry::ClearForTesting(); }
    // Hands the same pointer back, so a test can register a format and keep it for comparison in
    // one statement.
    std::shared_ptr<DirectFormat> Add(std::shared_ptr<DirectFormat> format)
    {
        FormatRegistry::Add(format);
        return format;
    }
    qmfoundation::base::AutoReleaseScope pool_;
};

TEST_F(ThumbnailLibraryTest, TheFirstDirectFormatInRegistryOrderKeepsAnExtension)
{
    // Both formats claim abc. Early is added second but has the lower priority number, 10 against
    // 20, and keeps the extension. Late still gets "one", which nobody else claims.
    auto late = Add(std::make_shared<DirectFormat>("Late", 20, "abc, one"));
    auto early = Add(std::make_shared<DirectFormat>("Early", 10, "abc"));
    // Plain offers neither direct reading nor direct writing, so pln is not mapped. Writer only
    // writes, and that is enough for wrt.
    auto plain = Add(std::make_shared<DirectFormat>("Plain", 5, "pln", false, false));
    auto writer = Add(std::make_shared<DirectFormat>("Writer", 30, "wrt", false, true));
    ThumbnailLibrary library{ThumbnailLibrary::MapOnly{}};
    ASSERT_NE(library.LookupDirectXMPFormat("abc"), nullptr);
    EXPECT_EQ(library.LookupDirectXMPFormat("abc")->Format(), early.get());
    EXPECT_EQ(library.LookupDirectXMPFormat("ONE")->Format(), late.get());
    EXPECT_EQ(library.LookupDirectXMPFormat("pln"), nullptr);
    EXPECT_EQ(library.LookupDirectXMPFormat("wrt")->Format(), writer.get());
    EXPECT_EQ(library.LookupDirectXMPFormat("xyz"), nullptr);
}

TEST_F(ThumbnailLibraryTest, IllustrationDocumentsGoToThePdfFormat)
{
    // Other claims ai with a lower priority number than Pdf and still does not get it: ai and ait
    // follow whichever format holds pdf. No format here registers ait.
    auto other = Add(std::make_shared<DirectFormat>("Other", 1, "ai"));
    auto pdf = Add(std::make_shared<DirectFormat>("Pdf", 2, "pdf"));
    ThumbnailLibrary library{ThumbnailLibrary::MapOnly{}};
    EXPECT_EQ(library.LookupDirectXMPFormat("PDF")->Format(), pdf.get());
    EXPECT_EQ(library.LookupDirectXMPFormat("ai")->Format(), pdf.get());
    EXPECT_EQ(library.LookupDirectXMPFormat("AIT")->Format(), pdf.get());
}

TEST_F(ThumbnailLibraryTest, WithoutADirectPdfFormatIllustrationDocumentsAreNotMapped)
{
    // Pdf is registered but has no direct XMP support, so there is no pdf entry for ai to follow.
    Add(std::make_shared<DirectFormat>("Pdf", 2, "pdf", false, false));
    ThumbnailLibrary library{ThumbnailLibrary::MapOnly{}};
    EXPECT_EQ(library.LookupDirectXMPFormat("ai"), nullptr);
}

TEST_F(ThumbnailLibraryTest, TheCameraRawKindIsMarkedAndDescribed)
{
    // The kind name is compared with its case: "Dusklens" is camera raw and "dusklens" is not.
    Add(std::make_shared<DirectFormat>("Dusklens", 1, "crw"));
    Add(std::make_shared<DirectFormat>("dusklens", 1, "nef"));
    ThumbnailLibrary library{ThumbnailLibrary::MapOnly{}};
    EXPECT_TRUE(library.LookupDirectXMPFormat("crw")->IsCameraRaw());
    EXPECT_FALSE(library.LookupDirectXMPFormat("nef")->IsCameraRaw());
    EXPECT_STREQ(library.LookupDirectXMPFormat("crw")->Description()->UTF8String(), "[TMLFormat Dusklens]");
}

TEST_F(ThumbnailLibraryTest, AFailedDirectWriteThrowsWithTheFormatPathAndResult)
{
    auto format = Add(std::make_shared<DirectFormat>("Direct", 1, "dfx"));
    // A non-zero result becomes an exception whose message joins the format's description, the
    // path and the number. DirectFormat does not open the file, so the path need not exist.
    format->writeResult = -3;
    ThumbnailLibrary library{ThumbnailLibrary::MapOnly{}};
    try {
        library.LookupDirectXMPFormat("dfx")->DoDirectXMPWrite("/no/such.dfx", kvxmp::TXMPMeta(), 0);
        FAIL() << "no exception";
    } catch (qmfoundation::base::QMException& e) {
        EXPECT_STREQ(e.Message()->UTF8String(), "[TMLFormat Direct]::DoDirectXMPWrite(/no/such.dfx) failed <-3>");
    }
}

// Keeps every line written to it.
class LinesLog final : public qmfoundation::util::QMRefCountT<qmfoundation::impl::AbstractLog> {
public:
    void Write(int32_t, qmfoundation::data::IQMString* message) override { lines.push_back(message->UTF8String()); }
    std::vector<std::string> lines;
};

TEST_F(ThumbnailLibraryTest, TheSupportedFormatListShowsEveryFormatAsRegistered)
{
    // The four formats cover the combinations of direct reading and writing: neither, read only,
    // write only, both.
    Add(std::make_shared<DirectFormat>("Zero", 1, "aaa", false, false));
    Add(std::make_shared<DirectFormat>("One", 2, "BbB, cc", true, false));
    Add(std::make_shared<DirectFormat>("Two", 3, "dd", false, true));
    Add(std::make_shared<DirectFormat>("Three", 14, "ee", true, true));
    auto* log = new LinesLog;
    qmfoundation::util::IQMLog* previous = qmfoundation::util::SharedLog();
    // Setting another shared log may drop the last reference to the previous one, so the test
    // holds its own until that log is back in place.
    previous->Retain();
    qmfoundation::util::SetSharedLog(log);
    ThumbnailLibrary::LogSupportedFormats();
    qmfoundation::util::SetSharedLog(previous);
    previous->Release();
    // Each entry shows its position, the kind name, the priority in angle brackets, the
    // extensions, and then the direct capabilities the format has.
    const std::vector<std::string> want = {
        "----    Supported FileFormats     ----",
        // Extension codes are kept in upper case; the list shows them so.
        " 0. 'Zero'<1> AAA",
        " 1. 'One'<2> BBB CC DirectXMPRead",
        " 2. 'Two'<3> DD DirectXMPWrite",
        " 3. 'Three'<14> EE DirectXMPRead DirectXMPWrite",
        "---- End of Supported FileFormats ----",
    };
    EXPECT_EQ(log->lines, want);
    // Gives up the test's own reference, held since the log was created, and so only after the
    // lines have been compared.
    log->Release();
}

}  // namespace
}  // namespace qmvantor
