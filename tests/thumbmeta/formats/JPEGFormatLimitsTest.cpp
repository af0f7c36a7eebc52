// What one JPEG decode may cost: frames that their data cannot fill, rows sized by the
// decode's channels, profiles gathered over short segments, and the memory budget that
// all decodes share.
#include <gtest/gtest.h>

#include <sstream>

#include "../Fixtures.h"
#include "framework/core/Files.h"
#include "thumbmeta/DecodeBudget.h"
#include "thumbmeta/ThumbError.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/JPEGFileFormat.h"

namespace ThumbMetaLib {
namespace {

using namespace ThumbMetaLib::testing;

class JPEGLimitsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { folder = new TempFolder; }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void TearDown() override { DecodeBudget::Get().SetTotalForTesting(DefaultDecodeBudget()); }

    static std::shared_ptr<Pixels> Thumbnail(const std::string& path, uint32_t size)
    {
        std::shared_ptr<Pixels> out;
        ZFileSpec spec = Spec(path);
        ThumbnailInfo info;
        bool retry = false;
        CreateThumbnail(out, FBJPEGFormat::Instance().get(), spec, size, &info, &retry, false);
        return out;
    }
    static std::shared_ptr<Pixels> DecodeFile(const std::string& path, uint32_t limit)
    {
        Tarvik::CFile file{Tarvik::CString(path.c_str())};
        Tarvik::CFileContainer container(file, 0);
        std::shared_ptr<Pixels> pixels;
        DecodeJPEG(pixels, &container, limit, false);
        return pixels;
    }
    static std::string Crafted(uint32_t width, uint32_t height, uint32_t dataBytes)
    {
        std::ostringstream name;
        name << "crafted-" << width << "x" << height << "-" << dataBytes << ".jpg";
        const std::string path = folder->File(name.str());
        std::ostringstream cmd;
        cmd << "/usr/bin/python3 " << KV_SOURCE_DIR << "/tests/thumbmeta/formats/crafted_frame.py '" << path << "' "
            << width << " " << height << " " << dataBytes;
        EXPECT_EQ(0, Shell(cmd.str()));
        return path;
    }
    static TempFolder* folder;
};
TempFolder* JPEGLimitsTest::folder = nullptr;

TEST_F(JPEGLimitsTest, FramesTheirDataCannotFillAreRefusedOnEveryDecodePath)
{
    // The writer's scan spends two bits a block; a frame of 3 components sampled 2x2,
    // 1x1, 1x1 has 1.5 blocks per 64 pixels. Filled frames decode to mid grey (as djpeg
    // decodes them); frames that need more bits than the data has are refused.
    struct Case {
        uint32_t width, height, dataBytes;
        bool filled;
    } cases[] = {
        {1024, 1024, 70000, true},     // 24,576 blocks, 560,000 bits
        {2048, 2048, 70000, true},     // 98,304 blocks
        {16384, 16384, 70000, false},  // 6,291,456 blocks: the crafted 810 MB request
        {8192, 8192, 70000, false},    // 1,572,864 blocks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const std::string path = Crafted(c.width, c.height, c.dataBytes);
        if (c.filled) {
            std::string djpeg = Capture("djpeg -pnm '" + path + "' | tail -c 3 | od -An -tu1");
            EXPECT_EQ("128 128 128", djpeg.substr(djpeg.find_first_not_of(' '), 11));
        }
        // The format's thumbnail at 1024 and at 256, and decodes with no limit (as
        // document previews and backing-file reloads make them).
        for (uint32_t size : {1024u, 256u}) {
            auto thumb = Thumbnail(path, size);
            ASSERT_EQ(c.filled, thumb != nullptr) << size;
            if (thumb) {
                RGB mid = PixelAt(*thumb, thumb->width / 2, thumb->height / 2);
                EXPECT_NEAR(128, mid.r, 2);
                EXPECT_NEAR(128, mid.g, 2);
                EXPECT_NEAR(128, mid.b, 2);
            }
        }
        EXPECT_EQ(c.filled, DecodeFile(path, 0) != nullptr);
    }
}

TEST_F(JPEGLimitsTest, HighlyCompressedRealFilesStillDecode)
{
    // Flat images, optimised and progressive, are the cheapest valid scans there are.
    struct Case {
        const char* name;
        const char* make;
    } cases[] = {
        {"flat-optimized.jpg", "cjpeg -optimize -quality 30"},
        {"flat-progressive.jpg", "cjpeg -progressive -optimize -quality 30"},
        {"flat-gray-progressive.jpg", "cjpeg -grayscale -progressive -optimize -quality 30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder->File(c.name);
        ASSERT_EQ(0, Shell("convert-im6.q16 -size 2400x1800 xc:'#808080' ppm:- | " + std::string(c.make) +
                           " -outfile '" + path + "'"));
        auto thumb = Thumbnail(path, 1024);
        ASSERT_TRUE(thumb);
        EXPECT_EQ(1024u, thumb->width);
        EXPECT_EQ(768u, thumb->height);
    }
}

TEST_F(JPEGLimitsTest, GreyDecodesTakeOneByteAPixel)
{
    // Widths with and without row padding; values as djpeg decodes them.
    for (uint32_t width : {400u, 401u, 403u}) {
        SCOPED_TRACE(width);
        std::ostringstream name;
        name << "gray-" << width << ".jpg";
        const std::string path = folder->File(name.str()), pgm = path + ".pgm";
        ASSERT_EQ(0, Shell(QuadrantCommand(int(width), 300) + " -colorspace gray pgm:- | cjpeg -grayscale -outfile '" +
                           path + "'"));
        ASSERT_EQ(0, Shell("djpeg -pnm -outfile '" + pgm + "' '" + path + "'"));
        auto pixels = DecodeFile(path, 0);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(1u, pixels->channels);
        EXPECT_EQ(1u, pixels->mode);
        const uint32_t row = ((8 * width + 31) >> 3) & ~3u;
        EXPECT_EQ(row, pixels->rowBytes);
        EXPECT_EQ(uint64_t(row) * 300, pixels->GetByteSize());
        ASSERT_EQ(uint64_t(row) * 300, pixels->GetPixelData()->block->GetSize());
        std::vector<uint8_t> theirs = ReadBytes(pgm);
        ASSERT_GE(theirs.size(), size_t(width) * 300);
        const uint8_t* samples = theirs.data() + theirs.size() - size_t(width) * 300;
        int worst = 0;
        for (uint32_t y = 0; y < 300; ++y)
            for (uint32_t x = 0; x < width; ++x)
                worst = std::max(worst, std::abs(int(pixels->GetAddress()[y * row + x]) - int(samples[y * width + x])));
        EXPECT_LE(worst, 1);  // IDCT rounding between the two decoders
    }
}

TEST_F(JPEGLimitsTest, ShortProfileSegmentsKeepWhatWasGathered)
{
    const std::string gs = "/usr/share/color/icc/ghostscript/srgb.icc";
    const std::string base = folder->File("icc-base.jpg");
    ASSERT_EQ(0, Shell(QuadrantCommand(300, 200) + " -quality 90 '" + base +
                       "' && exiftool -q -overwrite_original '-ICC_Profile<=" + gs + "' '" + base + "'"));
    std::string description = Capture("exiftool -s3 -ProfileDescription '" + gs + "'");
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r'))
        description.pop_back();
    ASSERT_FALSE(description.empty());
    // After the profile's segment: an APP2 of 12 data bytes and one of 13.
    std::vector<uint8_t> bytes = ReadBytes(base);
    size_t at = 2;
    size_t after = 0;
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF && bytes[at + 1] != 0xDA) {
        const size_t length = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (bytes[at + 1] == 0xE2)
            after = at + 2 + length;
        at += 2 + length;
    }
    ASSERT_NE(0u, after);
    const uint8_t sig[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    std::vector<uint8_t> extra;
    for (uint8_t dataBytes : {12, 13}) {
        extra.insert(extra.end(), {0xFF, 0xE2, 0, uint8_t(dataBytes + 2)});
        extra.insert(extra.end(), sig, sig + 12);
        if (dataBytes == 13)
            extra.push_back(1);
    }
    bytes.insert(bytes.begin() + std::ptrdiff_t(after), extra.begin(), extra.end());
    const std::string path = folder->File("icc-short.jpg");
    WriteBytes(path, bytes);
    ASSERT_EQ(0, Shell("djpeg '" + path + "' > /dev/null"));

    ZFileSpec spec = Spec(path);
    ThumbnailInfo info;
    auto pixels = FBJPEGFormat::Instance()->CreateThumbnail(spec, 256, &info);
    ASSERT_TRUE(pixels);
    EXPECT_TRUE(FBJPEGFormat::Instance()->HasColorProfile());
    EXPECT_EQ(description, info.profileName.ToUTF8());
}

// ---- the memory budget of all decodes

TEST_F(JPEGLimitsTest, ADecodeLargerThanTheWholeBudgetIsAnError)
{
    const std::string path = folder->File("budget-large.jpg");
    ASSERT_EQ(0, Shell(QuadrantCommand(1200, 900) + " -quality 90 '" + path + "'"));
    // The full decode holds 1200 x 900 four-byte pixels, 4,320,000 bytes.
    DecodeBudget::Get().SetTotalForTesting(4000000);
    EXPECT_THROW(Thumbnail(path, 1024), ThumbError);
    EXPECT_EQ(0u, DecodeBudget::Get().InUse());
    // The one-eighth decode of a 256 thumbnail fits.
    EXPECT_TRUE(Thumbnail(path, 150));
    DecodeBudget::Get().SetTotalForTesting(4400000);
    EXPECT_TRUE(Thumbnail(path, 1024));
    EXPECT_EQ(0u, DecodeBudget::Get().InUse());
}

// A progressive picture decoded at a reduced scale holds only the coefficients that scale's
// transforms read, and reserves that much. Along an axis, a transform of n samples sums runs of
// 8 / n samples of the whole one, in which the even frequencies cancel: 5 of 8 remain at n = 2,
// 7 at n = 4, the DC alone at n = 1. A kept block has one slot more (for the bits of the others)
// and four values of its mask; a block kept as its DC alone has one value and no mask. At an
// eighth, 4:2:0 colour takes a transform of 2 x 2 only where the thumbnail is larger than the
// colour's own DC grid (a sixteenth of the picture); otherwise its DC alone.
TEST_F(JPEGLimitsTest, ProgressivePicturesReserveTheCoefficientsOfTheirScale)
{
    struct Case {
        uint32_t width, height;  // of the picture
        uint32_t size;
        uint64_t pixels;        // four-byte pixels of the decode
        uint64_t luma, chroma;  // values a block holds, per component kind
    } cases[] = {
        // A quarter: luma 2 x 2 (5 x 5 kept), chroma 4 x 4 (7 x 7 kept).
        {4096, 3072, 1024, 1024 * 768 * 4, 5 * 5 + 1 + 4, 7 * 7 + 1 + 4},
        // An eighth whose colour grid (256 x 192) holds the thumbnail: one value a block.
        {4096, 3072, 256, 512 * 384 * 4, 1, 1},
        // An eighth whose colour grid (128 x 96) is smaller than the thumbnail: chroma 2 x 2.
        {2048, 1536, 256, 256 * 192 * 4, 1, 5 * 5 + 1 + 4},
    };
    for (const Case& c : cases) {
        const std::string path =
            folder->File("budget-progressive-" + std::to_string(c.width) + "-" + std::to_string(c.size) + ".jpg");
        ASSERT_EQ(0, Shell(QuadrantCommand(int(c.width), int(c.height)) +
                           " ppm:- | cjpeg -progressive -sample 2x2 -outfile '" + path + "'"));
        const uint64_t lumaBlocks = uint64_t{c.width / 8} * (c.height / 8);
        const uint64_t chromaBlocks = 2 * uint64_t{c.width / 16} * (c.height / 16);
        const uint64_t need = c.pixels + 2 * (lumaBlocks * c.luma + chromaBlocks * c.chroma);
        // Every coefficient would take 128 bytes a block.
        ASSERT_LT(need + need / 3, c.pixels + 128 * (lumaBlocks + chromaBlocks)) << c.size;
        DecodeBudget::Get().SetTotalForTesting(need - 4096);
        EXPECT_THROW(Thumbnail(path, c.size), ThumbError) << c.size;
        EXPECT_EQ(0u, DecodeBudget::Get().InUse());
        DecodeBudget::Get().SetTotalForTesting(need);
        auto thumb = Thumbnail(path, c.size);
        ASSERT_TRUE(thumb) << c.size;
        EXPECT_EQ(c.size, std::max(thumb->width, thumb->height));
        thumb.reset();  // a thumbnail that is the decode itself holds its pixels' part
        EXPECT_EQ(0u, DecodeBudget::Get().InUse());
    }
}

}  // namespace
}  // namespace ThumbMetaLib
