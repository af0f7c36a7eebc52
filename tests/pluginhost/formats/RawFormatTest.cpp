// The raw converter's format over a test converter plug-in that offers the library suite
// (and a build of it that does not).
#include <string>

#include "framework/core/CException.h"
#include "tests/pluginhost/formats/RawFixture.h"
#include "tests/thumbmeta/Fixtures.h"

namespace {

using namespace ThumbMetaLib;
using namespace Honeyvine;
using pluginhost_testing::RawFormatTest;

TEST_F(RawFormatTest, RegistrationMakesTheRawFormatAndPreloadsIt)
{
    BringUp("fp_raw");
    EXPECT_EQ(CameraRawFormat::GetRawFormat(), static_cast<CameraRawFormat*>(format));
    EXPECT_EQ(format->GetKindName(), "Dusklens");
    EXPECT_TRUE(format->IsLibraryAvailable());
    StartRawFormatSession();
    EXPECT_EQ(CameraRawFormat::GetRawFormat(), static_cast<CameraRawFormat*>(format));
    format->PreloadPlugin();
    // Starting the session and asking for a preload outright still lead to one preload in all.
    EXPECT_EQ(Counter("RawPreloads"), 1);
    EXPECT_EQ(Counter("RawPreloadBits"), 32);

    // A second converter of the same priority leaves the first as the raw format.
    auto second = std::make_shared<CameraRawPluginFormat>(format->Plugin(), Tarvik::CString("Dusklens"), 0x1);
    // On equal priority the format that came first stays.
    EXPECT_EQ(second->priority, format->priority);
    EXPECT_EQ(CameraRawFormat::GetRawFormat(), static_cast<CameraRawFormat*>(format));
}

TEST_F(RawFormatTest, ClassificationTable)
{
    BringUp("fp_raw");
    // The extension decides whether the converter is asked at all, and its case does not matter.
    // For the same answer from the converter the result can differ: the "_dev" files give 2 as
    // JPEG but 3 as TIFF or DNG. A "_raw" file gives 1 even when it is a jpg. With png, psd or no
    // extension the result is 0 without a call.
    const struct {
        const char* name;
        const char* extension;
        int32_t expected;
        bool asked;  // whether the converter is called
    } cases[] = {
        {"a_raw.nef", "nef", 1, true},   {"a_raw.NEF", "NEF", 1, true},     {"b_dev.JPG", "JPG", 2, true},
        {"b_dev.jpeg", "jpeg", 2, true}, {"b_dev.Jpe", "Jpe", 2, true},     {"c_dev.tif", "tif", 3, true},
        {"c_dev.TIFF", "TIFF", 3, true}, {"c_dev.dng", "dng", 3, true},     {"d_raw.jpg", "jpg", 1, true},
        {"plain.nef", "nef", 0, true},   {"plain.jpg", "jpg", 0, true},     {"e_raw.png", "png", 0, false},
        {"e_dev.psd", "psd", 0, false},  {"noextension_raw", "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZFileSpec file = File(c.name);
        // The counter runs on over all rows, so each row compares it with its own starting value.
        const int before = Counter("RawRequests");
        EXPECT_EQ(format->ClassifyFile(file, Tarvik::CString(c.extension)), c.expected);
        EXPECT_EQ(Counter("RawRequests") - before, c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(Counter("RawLastFlags"), 0x1);
        }
        // Accepts comes after the counter check, so that a request it makes is not counted for
        // ClassifyFile. Any class other than 0 is accepted.
        EXPECT_EQ(format->Accepts(file, 0, 0, Tarvik::CString(c.extension)), c.expected != 0);
    }
}

TEST_F(RawFormatTest, ThumbnailsAndTheirInformation)
{
    BringUp("fp_raw");
    ZFileSpec file = File("shot_raw.nef");
    ThumbnailInfo info;
    std::shared_ptr<Pixels> pixels = format->CreateThumbnail(file, 320, &info);
    // The two parts join to 0xF6: 0x34 for the pixels and 0xC2 for the metadata.
    EXPECT_EQ(Counter("RawLastFlags"), 0x34 | 0xC2);
    EXPECT_EQ(Counter("RawLastSide"), 320);
    EXPECT_EQ(Counter("RawLastPreview"), 0);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->width, 6u);
    EXPECT_EQ(pixels->height, 4u);
    EXPECT_EQ(pixels->channels, 4u);
    EXPECT_EQ(pixels->layout, uint32_t(kLayoutInterleaved));
    EXPECT_EQ(pixels->mode, 3u);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 6; ++x) {
            // The samples are interleaved, four bytes to a pixel, so x = 5, y = 3 is at 3 *
            // rowBytes + 20. The largest expected values are 5 * 40 = 200 and 3 * 60 = 180, which
            // fit a byte. The fourth byte is not checked.
            const uint8_t* p = pixels->GetAddress() + y * pixels->rowBytes + x * 4;
            EXPECT_EQ(p[0], x * 40);
            EXPECT_EQ(p[1], y * 60);
            EXPECT_EQ(p[2], 200);
        }
    }
    EXPECT_EQ(info.orientation, 6);
    // This is the size of the full picture, not that of the 6 by 4 thumbnail.
    EXPECT_EQ(info.width, 6000u);
    EXPECT_EQ(info.height, 4000u);
    EXPECT_EQ(info.bitsPerChannel, 14u);
    EXPECT_EQ(info.colorMode, 3);
    EXPECT_EQ(info.status, -1);
    EXPECT_EQ(info.filled, 2u);
    EXPECT_NE(info.xmp.packet.find("image/x-raw-test"), std::string::npos);
    EXPECT_EQ(info.flag0, 1);
    EXPECT_EQ(info.flag1, 1);
    EXPECT_EQ(info.text2, "Test camera");
    // A digest is stored as hexadecimal text, two digits a byte, so 16 bytes give 32 characters.
    EXPECT_EQ(info.text0, "000102030405060708090A0B0C0D0E0F");
    EXPECT_EQ(info.text1, "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF");

    // Without the metadata bit only the pixel flags go out.
    ThumbnailInfo bare;
    bare.flags = 0;
    EXPECT_NE(format->GetEmbeddedThumbnail(file, &bare), nullptr);
    EXPECT_EQ(Counter("RawLastFlags"), 0x2C);
    // An embedded preview is asked for with a side of 1 and the preview mark set, where the
    // thumbnail above sent its own side of 320 and no mark.
    EXPECT_EQ(Counter("RawLastSide"), 1);
    EXPECT_EQ(Counter("RawLastPreview"), 1);
    EXPECT_EQ(bare.filled, 0u);
    // The digest arrives even though filled stays 0, so filled says nothing about the digests.
    EXPECT_EQ(bare.text0, "000102030405060708090A0B0C0D0E0F");
}

TEST_F(RawFormatTest, WhatTheConverterHandsBackIsChecked)
{
    BringUp("fp_raw");
    {
        // No pixels: nothing, but the digests are kept.
        ThumbnailInfo info;
        ZFileSpec file = File("nopix_raw.nef");
        EXPECT_EQ(format->CreateThumbnail(file, 256, &info), nullptr);
        // The digests have to be stored before the missing pixels end the call.
        EXPECT_EQ(info.text0, "000102030405060708090A0B0C0D0E0F");
        EXPECT_EQ(info.text1, "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF");
    }
    {
        // A width far beyond the block is not read.
        ThumbnailInfo info;
        ZFileSpec file = File("huge_raw.nef");
        EXPECT_EQ(format->CreateThumbnail(file, 256, &info), nullptr);
    }
    {
        // A negative packet length leaves the packet out.
        ThumbnailInfo info;
        ZFileSpec file = File("badxmp_raw.nef");
        EXPECT_NE(format->CreateThumbnail(file, 256, &info), nullptr);
        EXPECT_TRUE(info.xmp.packet.empty());
        // Pixels are still returned, but filled stops at 1 where a good packet brings it to 2.
        EXPECT_EQ(info.filled, 1u);
    }
    ZFileSpec oom = File("oom_raw.nef");
    // Written out as a try block because the code inside the exception is checked, which
    // EXPECT_THROW does not do. The ADD_FAILURE line catches the case where nothing is thrown.
    try {
        format->CreateThumbnail(oom, 256, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const Tarvik::CSystemError& e) {
        EXPECT_EQ(e.GetCode(), 14u);
    }
}

TEST_F(RawFormatTest, PreviewsTheConverterLacksComeFromTheJPEG)
{
    BringUp("fp_raw");
    const std::string path = service.File("nopix_dev.jpg", "");
    // The file has to be a real JPEG here, because the preview is decoded from it when the
    // converter returns no pixels.
    ASSERT_EQ(ThumbMetaLib::testing::Shell("convert-im6.q16 -size 600x400 xc:'#20a040' -quality 95 " + path), 0);
    ZFileSpec file(Tarvik::CString(path.c_str()));
    ThumbnailInfo info;
    std::shared_ptr<Pixels> pixels = format->GetEmbeddedThumbnail(file, &info);
    // The converter was still asked first, and the JPEG is only the second choice.
    EXPECT_EQ(Counter("RawLastPreview"), 1);
    ASSERT_NE(pixels, nullptr);
    EXPECT_LE(pixels->width, 600u);
    const ThumbMetaLib::testing::RGB at =
        ThumbMetaLib::testing::PixelAt(*pixels, pixels->width / 2, pixels->height / 2);
    // JPEG is lossy, so each channel may be off by up to 8.
    EXPECT_NEAR(at.r, 0x20, 8);
    EXPECT_NEAR(at.g, 0xa0, 8);
    EXPECT_NEAR(at.b, 0x40, 8);

    // A thumbnail is not looked for elsewhere.
    EXPECT_EQ(format->CreateThumbnail(file, 256, nullptr), nullptr);
}

TEST_F(RawFormatTest, XMPThroughTheSuiteIsAlwaysWritable)
{
    BringUp("fp_raw");
    ZFileSpec file = File("shot_raw.nef");
    ThumbnailXMP xmp;
    bool writable = false;
    EXPECT_EQ(format->ReadXMP(file, xmp, &writable), 0);
    EXPECT_EQ(Counter("RawLastFlags"), 0x2);
    EXPECT_TRUE(writable);
    EXPECT_NE(xmp.packet.find("image/x-raw-test"), std::string::npos);

    ThumbnailXMP refused;
    // Put back to false so that the check below cannot pass on the value left by the first read.
    writable = false;
    ZFileSpec bad = File("badxmp_raw.nef");
    // A packet with a negative length is left out without an error: the result is 0, the packet
    // stays empty and the file still counts as writable.
    EXPECT_EQ(format->ReadXMP(bad, refused, &writable), 0);
    EXPECT_TRUE(refused.packet.empty());
    EXPECT_TRUE(writable);
}

TEST_F(RawFormatTest, WithoutTheSuiteTheFormatIsRemovedAtStart)
{
    BringUp("fp_raw_nosuite");
    EXPECT_FALSE(format->IsLibraryAvailable());
    ZFileSpec file = File("a_raw.nef");
    EXPECT_EQ(format->ClassifyFile(file, Tarvik::CString("nef")), 0);  // the plug-in refuses it
    // The refusal comes before any request is made through the library suite.
    EXPECT_EQ(Counter("RawRequests"), 0);
    const uint32_t count = FormatRegistry::Count();
    // Starting the session takes a raw format without its library out of the registry, so the
    // count falls by one. In the first test, where the library is there, the format stays.
    StartRawFormatSession();
    EXPECT_EQ(FormatRegistry::Count(), count - 1);
    // The registry has let go of the format, so the fixture's plain pointer must not be used
    // again.
    format = nullptr;
}

}  // namespace
