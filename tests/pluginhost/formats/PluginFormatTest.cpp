// A format plug-in driven through the plug-in file format.
#include <mutex>

#include "pluginhost/host/MessageInfo.h"
#include "tests/pluginhost/formats/FormatFixture.h"

namespace {

using namespace pluginhost_testing;
using Honeyvine::PluginFileFormat;

TEST_F(FormatTest, ThumbnailCarriesThePluginsPatternAndInformation)
{
    ZFileSpec file = File("picture.tst");
    ThumbMetaLib::ThumbnailInfo info;
    auto pixels = format->CreateThumbnail(file, 256, &info);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(pixels->width, 64u);
    ASSERT_EQ(pixels->height, 48u);
    ASSERT_EQ(pixels->channels, 3u);
    const uint8_t* base = pixels->GetAddress();
    // Mismatches are counted and checked once, because an EXPECT for each of the 64 * 48 * 3 =
    // 9216 samples could flood the log.
    int wrong = 0;
    for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < 48; ++y) {
            // The planes follow one another, each 48 rows of rowBytes. The sample at plane 1, row
            // 10, column 0 is therefore at (48 + 10) * rowBytes. Rows are stepped by rowBytes and
            // not by the width, as they may be padded.
            for (int x = 0; x < 64; ++x)
                wrong += base[size_t(p) * 48 * pixels->rowBytes + size_t(y) * pixels->rowBytes + size_t(x)] !=
                         ExpectedSample(p, x, y);
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(info.width, 64u);
    EXPECT_EQ(info.height, 48u);
    EXPECT_EQ(info.status, 77);
    EXPECT_EQ(info.filled, 2u);
    EXPECT_NE(info.xmp.packet.find("image/x-tst"), std::string::npos);
    EXPECT_EQ(info.colorMode, 3);
    EXPECT_FALSE(format->HasColorProfile());
    EXPECT_EQ(pixels->converted, 1);
    // The records made for the messages must all be gone when the call returns.
    EXPECT_EQ(Honeyvine::MessageInfoRecordCount(), 0u);
}

TEST_F(FormatTest, WithoutMetadataWantedTheReportedImageModeIsMapped)
{
    ZFileSpec file = File("picture.tst");
    ThumbMetaLib::ThumbnailInfo info;
    // Clearing the flags asks for no metadata. The filled value then stops at 1 instead of 2 and
    // no packet is stored, so the colour mode has to come from the image mode.
    info.flags = 0;
    ASSERT_NE(format->CreateThumbnail(file, 256, &info), nullptr);
    EXPECT_EQ(info.filled, 1u);
    EXPECT_EQ(info.colorMode, 3);  // image mode 11
    EXPECT_TRUE(info.xmp.packet.empty());
}

TEST_F(FormatTest, ImageModesMapToColourModes)
{
    // Each pair is an image mode and its expected colour mode. The values -1, 0 and 9 pass through
    // unchanged, while 10 to 18 are translated. Several share a result, such as 11, 16 and 18
    // giving 3, so the mapping cannot be reversed.
    const int32_t cases[][2] = {{-1, -1}, {0, 0},  {9, 9},  {10, 1}, {11, 3}, {12, 9},
                                {13, 4},  {14, 7}, {15, 8}, {16, 3}, {17, 1}, {18, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(Honeyvine::ColorModeForImageMode(c[0]), c[1]) << c[0];
}

TEST_F(FormatTest, AcceptanceAskesThePlugin)
{
    ZFileSpec mine = File("mine.tst");
    ZFileSpec refused = File("refuse.tst");
    EXPECT_TRUE(format->Accepts(mine, 0, 0, Tarvik::CString("tst")));
    EXPECT_FALSE(format->Accepts(refused, 0, 0, Tarvik::CString("tst")));
    // The same file is refused once the extension argument is jpg, so the argument counts and not
    // just the name on disk.
    EXPECT_FALSE(format->Accepts(mine, 0, 0, Tarvik::CString("jpg")));
}

TEST_F(FormatTest, XMPIsReadThroughTheHostString)
{
    ZFileSpec file = File("picture.tst");
    ThumbMetaLib::ThumbnailXMP xmp;
    bool writable = false;
    ASSERT_TRUE(format->SupportsDirectXMPRead());
    EXPECT_EQ(format->ReadXMP(file, xmp, &writable), 0);
    EXPECT_NE(xmp.packet.find("image/x-tst"), std::string::npos);
    EXPECT_TRUE(writable);
}

TEST_F(FormatTest, OneSessionBeginsBeforeTheFirstMessageAndEndsOnce)
{
    ZFileSpec file = File("picture.tst");
    // Three thumbnails and one acceptance share a single session, which stays open between calls
    // until EndSession. A second EndSession finds nothing to end and sends no further message.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(format->CreateThumbnail(file, 128, nullptr), nullptr);
    EXPECT_TRUE(format->Accepts(file, 0, 0, Tarvik::CString("tst")));
    EXPECT_EQ(Counter("SessionBegins"), 1);
    EXPECT_EQ(Counter("SessionEnds"), 0);
    format->EndSession();
    format->EndSession();
    EXPECT_EQ(Counter("SessionEnds"), 1);
}

TEST_F(FormatTest, ACancellingPluginAbortsTheThumbnail)
{
    ZFileSpec file = File("cancel.tst");
    EXPECT_THROW(format->CreateThumbnail(file, 256, nullptr), Tarvik::CAbort);
    // The flag has to be cleared on the way out of an exception too. If it stayed set, later calls
    // would be turned away as re-entry.
    EXPECT_FALSE(PluginFileFormat::BusyFlag());
    ThumbMetaLib::ThumbnailXMP xmp;
    EXPECT_THROW(format->ReadXMP(file, xmp, nullptr), Tarvik::CAbort);
    EXPECT_FALSE(PluginFileFormat::BusyFlag());
}

TEST_F(FormatTest, ReentryIsRefusedByTheBusyFlag)
{
    ZFileSpec file = File("picture.tst");
    const int readsBefore = Counter("PixelReads");
    {
        // The flag is changed only while the call lock is held, so no other thread sees it set by
        // this test. The lock is recursive, which lets the calls below pass it on this same thread
        // and reach the flag instead of deadlocking.
        std::lock_guard<std::recursive_timed_mutex> hold(PluginFileFormat::CallLock());
        PluginFileFormat::BusyFlag() = true;  // as inside a plug-in's own call on this thread
        EXPECT_EQ(format->CreateThumbnail(file, 256, nullptr), nullptr);
        EXPECT_EQ(format->GetEmbeddedThumbnail(file, nullptr), nullptr);
        EXPECT_FALSE(format->Accepts(file, 0, 0, Tarvik::CString("tst")));
        // The second argument is the answer to fall back on, so a refused query returns -5. The
        // same query gives the plug-in's 4242 once the flag is down.
        EXPECT_EQ(format->QueryPluginValue(file, -5), -5);
        ThumbMetaLib::ThumbnailXMP xmp;
        EXPECT_THROW(format->ReadXMP(file, xmp, nullptr), Tarvik::CAbort);
        EXPECT_THROW(format->WriteXMP(file, xmp, 0), Tarvik::CAbort);
        // Reset before the lock is released, or the next call would be refused.
        PluginFileFormat::BusyFlag() = false;
    }
    // An unchanged counter shows that the refused calls never reached the plug-in's pixel code.
    EXPECT_EQ(Counter("PixelReads"), readsBefore);
    EXPECT_EQ(format->QueryPluginValue(file, -5), 4242);
}

TEST_F(FormatTest, TypeListsFollowTheFormatFlags)
{
    EXPECT_GT(format->GetTypeList().GetExtensionCount(), 0u);
    EXPECT_EQ(format->GetTypeList2().GetExtensionCount(), 0u);
    // With no flags the first list becomes empty as well, although the registered extensions were
    // there a moment ago. The list is thus worked out from the current flags.
    format->SetFlags(0);
    EXPECT_EQ(format->GetTypeList().GetExtensionCount(), 0u);
    EXPECT_EQ(format->GetTypeList().GetTypeCount(), 0u);
    EXPECT_EQ(format->priority, 7);
}

TEST_F(FormatTest, EmbeddedThumbnailAsksAt256)
{
    ZFileSpec file = File("picture.tst");
    ThumbMetaLib::ThumbnailInfo info;
    auto pixels = format->GetEmbeddedThumbnail(file, &info);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(info.width, 64u);
    EXPECT_EQ(info.colorMode, 3);
}

// Four files with the bytes of one plug-in: the plug-in and its format come once, and
// that format still makes thumbnails.
class CopiedPluginTest : public FormatTest {
protected:
    // Set in the constructor because gtest runs it before SetUp.
    CopiedPluginTest() { copies = 4; }
};

TEST_F(CopiedPluginTest, CopiesOfOnePluginRegisterOneFormat)
{
    EXPECT_EQ(testFormats, 1);
    ZFileSpec file = File("picture.tst");
    ThumbMetaLib::ThumbnailInfo info;
    auto pixels = format->CreateThumbnail(file, 256, &info);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->width, 64u);
}

TEST_F(FormatTest, OnePluginRegistersOneFormat)
{
    // The same count as with four copies, which makes this the baseline for the test above.
    EXPECT_EQ(testFormats, 1);
}

}  // namespace
