// The packed-bitmap helpers over hand-built headers and rows: row sizes, colour
// tables, which bitmaps are taken, and the order rows and bytes come out in.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "thumbmeta/ShellThumbnail.h"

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

}  // namespace
}  // namespace ThumbMetaLib
