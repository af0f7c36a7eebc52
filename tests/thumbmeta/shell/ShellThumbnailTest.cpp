// The packed-bitmap helpers over hand-built headers and rows: row sizes, colour
// tables, which bitmaps are taken, and the order rows and bytes come out in; and
// transparent pictures of every kind the fallback decodes, shown over white.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "../Fixtures.h"
#include "thumbmeta/FileFormat.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/ShellThumbnail.h"

namespace ThumbMetaLib {
namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// A 40-byte header with the fields that matter here.
std::vector<uint8_t> ShellThumbnailHeader(int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0,
                                          uint32_t colorsUsed = 0, uint16_t planes = 1)
{
    std::vector<uint8_t> h(40, 0);
    Put32(h, 0, 40);
    Put32(h, 4, uint32_t(width));
    Put32(h, 8, uint32_t(height));
    Put16(h, 12, planes);
    Put16(h, 14, bits);
    Put32(h, 16, compression);
    Put32(h, 32, colorsUsed);
    return h;
}

// The 12-byte core header: 16-bit width and height, planes, bits.
std::vector<uint8_t> CoreHeader(uint16_t width, uint16_t height, uint16_t bits)
{
    std::vector<uint8_t> h(12, 0);
    Put32(h, 0, 12);
    Put16(h, 4, width);
    Put16(h, 6, height);
    Put16(h, 8, 1);
    Put16(h, 10, bits);
    return h;
}

TEST(DIBHelpers, RowBytesAreBitsPaddedToFourByteWords)
{
    struct Case {
        std::vector<uint8_t> header;
        uint32_t want;
    } cases[] = {
        {ShellThumbnailHeader(1, 1, 24), 4},          // 3 bytes, padded
        {ShellThumbnailHeader(4, 1, 24), 12},         // 12 bytes, already whole words
        {ShellThumbnailHeader(5, 1, 24), 16},         // 15 bytes
        {ShellThumbnailHeader(9, 1, 1), 4},           // 9 bits
        {ShellThumbnailHeader(33, 1, 1), 8},          // 33 bits
        {ShellThumbnailHeader(3, 1, 32), 12},         //
        {ShellThumbnailHeader(3, 1, 8, 0, 0, 2), 8},  // two planes double the bits
        {CoreHeader(5, 1, 24), 16},                   // core header fields
    };
    for (const Case& c : cases)
        EXPECT_EQ(DIBRowBytes(c.header.data(), c.header.size()), c.want);
    std::vector<uint8_t> cut = ShellThumbnailHeader(5, 1, 24);
    EXPECT_EQ(DIBRowBytes(cut.data(), 20), 0u);
}

TEST(DIBHelpers, ColourTablesByColoursUsedElseByBitCount)
{
    struct Case {
        std::vector<uint8_t> header;
        uint32_t colors, paletteBytes;
    } cases[] = {
        {ShellThumbnailHeader(1, 1, 1), 2, 8},
        {ShellThumbnailHeader(1, 1, 4), 16, 64},
        {ShellThumbnailHeader(1, 1, 8), 256, 1024},
        {ShellThumbnailHeader(1, 1, 8, 0, 17), 17, 68},
        {ShellThumbnailHeader(1, 1, 24), 0, 0},
        {ShellThumbnailHeader(1, 1, 24, 0, 5), 5, 20},
        {CoreHeader(1, 1, 8), 256, 768},
        {CoreHeader(1, 1, 4), 16, 48},
        {CoreHeader(1, 1, 24), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DIBColorCount(c.header.data(), c.header.size()), c.colors);
        EXPECT_EQ(DIBPaletteSize(c.header.data(), c.header.size()), c.paletteBytes);
    }
}

// A 2 x 2 bitmap whose four pixels differ; rows of 8 bytes (6 and 2 of padding).
PackedDIB TwoByTwo(int32_t height, uint16_t bits = 24, uint32_t compression = 0)
{
    PackedDIB dib = ShellThumbnailHeader(2, height, bits, compression);
    const uint8_t rows[2][8] = {{1, 2, 3, 4, 5, 6, 0xEE, 0xEE}, {7, 8, 9, 10, 11, 12, 0xEE, 0xEE}};
    for (const auto& row : rows)
        dib.insert(dib.end(), row, row + 8);
    return dib;
}

std::vector<uint8_t> ShellThumbnailBytes(const std::shared_ptr<Pixels>& pixels)
{
    const uint8_t* p = pixels->GetAddress();
    return std::vector<uint8_t>(p, p + size_t(pixels->rowBytes) * pixels->height);
}

TEST(DIBHelpers, BottomUpRowsAreFlippedAndTopDownRowsCopied)
{
    // Stored first is the bottom row of a positive height, the top row of a negative one.
    const std::vector<uint8_t> storedFirstLast = {7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 255};
    const std::vector<uint8_t> storedFirstFirst = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
    struct Case {
        int32_t height;
        const std::vector<uint8_t>& want;
    } cases[] = {{2, storedFirstLast}, {-2, storedFirstFirst}};
    for (const Case& c : cases) {
        std::shared_ptr<Pixels> pixels = DIBToPixels(TwoByTwo(c.height));
        ASSERT_TRUE(pixels) << c.height;
        EXPECT_EQ(pixels->width, 2u);
        EXPECT_EQ(pixels->height, 2u);
        EXPECT_EQ(pixels->rowBytes, 8u);
        EXPECT_EQ(pixels->channels, 4u);
        EXPECT_EQ(pixels->mode, 3u);
        EXPECT_EQ(ShellThumbnailBytes(pixels), c.want) << c.height;
    }
}

TEST(DIBHelpers, OnlyUncompressed24BitBitmapsWithRowsAreTaken)
{
    PackedDIB cut = TwoByTwo(2);
    cut.resize(cut.size() - 1);
    PackedDIB wide = TwoByTwo(2);
    Put32(wide, 4, 0x40000000);  // rows far past the block
    struct Case {
        const char* name;
        PackedDIB dib;
    } cases[] = {
        {"32 bits", TwoByTwo(2, 32)},
        {"compressed", TwoByTwo(2, 24, 1)},
        {"zero height", TwoByTwo(0)},
        {"rows cut short", cut},
        {"width past the block", wide},
        {"header only", ShellThumbnailHeader(2, 2, 24)},
        {"shorter than a header", PackedDIB(39, 0)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(DIBToPixels(c.dib)) << c.name;
    PackedDIB widest = TwoByTwo(2);
    Put32(widest, 4, 0x7fffffff);  // a row size past 32 bits
    EXPECT_FALSE(DIBToPixels(widest));
    PackedDIB zeroWidth = TwoByTwo(2);
    Put32(zeroWidth, 4, 0);
    EXPECT_FALSE(DIBToPixels(zeroWidth));
}

// Least PSNR (dB) against Pillow's picture over white at our size: the two reductions
// (FFmpeg's bicubic of the flattened picture, Pillow's bicubic) differ by a little at
// the sharp edges of the fixtures' bands (40 to 52 dB). A road that drops the alpha
// shows the black under it, far below.
constexpr double kMinOverWhiteDb = 36.0;

TEST(ShellThumbnailTest, TransparentPicturesShowOverWhite)
{
    using namespace ThumbMetaLib::testing;
    if (Shell("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
        GTEST_SKIP() << "Pillow missing";
    TempFolder folder;
    const std::string script = KV_SOURCE_DIR "/tests/thumbmeta/shell/transparent_images.py";
    std::istringstream made(Capture("/usr/bin/python3 " + script + " make '" + folder.path + "'"));
    std::vector<std::string> names;
    for (std::string name; made >> name;)
        names.push_back(name);
    ASSERT_GE(names.size(), 10u);
    // One picture again through the service's entry, which finds no format of its own
    // for it and takes the fallback.
    ASSERT_EQ(0, Shell("cp '" + folder.File("rgba8.png") + "' '" + folder.File("service.png") + "'"));
    names.push_back("service.png");
    InstallShellThumbnailHooks();
    std::string list;
    for (const std::string& name : names) {
        ZFileSpec spec(Tarvik::CString(folder.File(name).c_str()));
        std::shared_ptr<Pixels> thumb;
        if (name == "service.png") {
            ThumbnailInfo info;
            bool retry = false;
            CreateThumbnail(thumb, FBUnknownFileFormat::Instance().get(), spec, 128, &info, &retry, false);
        } else {
            thumb = CreateShellThumbnail(spec, 128);
        }
        ASSERT_TRUE(thumb) << name;
        ASSERT_EQ(128u, thumb->width) << name;
        std::vector<uint8_t> ppm;
        const std::string head =
            "P6\n" + std::to_string(thumb->width) + " " + std::to_string(thumb->height) + "\n255\n";
        ppm.assign(head.begin(), head.end());
        for (uint32_t y = 0; y < thumb->height; ++y)
            for (uint32_t x = 0; x < thumb->width; ++x) {
                const RGB c = PixelAt(*thumb, x, y);
                ppm.insert(ppm.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)});
            }
        WriteBytes(folder.File(name + ".ppm"), ppm);
        list += " " + name;
        if (name == "clear.png")
            for (uint32_t y = 0; y < thumb->height; ++y)
                for (uint32_t x = 0; x < thumb->width; ++x) {
                    const RGB c = PixelAt(*thumb, x, y);
                    ASSERT_TRUE(c.r == 255 && c.g == 255 && c.b == 255)
                        << "a clear picture is white, " << x << "," << y;
                }
    }
    std::istringstream figures(Capture("/usr/bin/python3 " + script + " measure '" + folder.path + "'" + list));
    for (const std::string& name : names) {
        double db = 0;
        ASSERT_TRUE(figures >> db) << name;
        std::printf("%s: %.2f dB\n", name.c_str(), db);
        EXPECT_GE(db, kMinOverWhiteDb) << name;
    }
}

}  // namespace
}  // namespace ThumbMetaLib
