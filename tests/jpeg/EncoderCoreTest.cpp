// The encoder's building blocks: transform and quantiser, colour conversion,
// Huffman table fitting and the bit writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "jpeg/EncoderColor.h"
#include "jpeg/EncoderStream.h"
#include "jpeg/EncoderTables.h"
#include "jpeg/FDCT.h"
#include "jpeg/HuffmanEncode.h"
#include "jpeg/JPEGCommon.h"

using namespace PVJPEG;

namespace {

// Takes the quantiser from a setup for one component, where table 0 serves luminance. The level
// must be one that Choose accepts; a refusal is reported but does not stop the caller.
QuantizerTable LuminanceQuantizer(uint32_t level)
{
    QuantizationSetup setup;
    EXPECT_TRUE(setup.Choose(level, 1));
    QuantizerTable table{};
    ComputeQuantizer(setup.tables[0], table);
    return table;
}

// The transform takes samples shifted down by 128 and scaled by 256: 0 becomes -32768, 128 becomes
// 0 and 255 becomes 32512, all within 16 bits.
void FillConstant(int16_t block[64], int pixel)
{
    for (int i = 0; i < 64; ++i)
        block[i] = static_cast<int16_t>((pixel - 128) * 256);
}

}  // namespace

// A flat block holds no frequency but zero, so a nonzero value elsewhere would be arithmetic error
// leaking into the AC positions. The quotients are multiples of 4/3 and never exact halves, so the
// rule for ties plays no part: pixel 77 gives 8 * -51 / 6 = -68, and pixel 255 gives 169.33, hence
// 169.
TEST(EncoderTransform, ConstantBlockHasOnlyDC)
{
    QuantizerTable table = LuminanceQuantizer(8);
    for (int pixel : {0, 77, 128, 200, 255}) {
        int16_t block[64];
        FillConstant(block, pixel);
        ForwardDCTQuantize(block, table);
        for (int k = 1; k < 64; ++k)
            EXPECT_EQ(block[k], 0) << "pixel " << pixel << " position " << k;
        // DC = 8 (pixel - 128) / 6, rounded.
        EXPECT_EQ(block[0], static_cast<int16_t>(std::floor(8.0 * (pixel - 128) / 6.0 + 0.5)));
    }
}

// The input is zero throughout, so a nonzero coefficient could come only from a rounding bias,
// which the small divisors of this level would show soonest.
TEST(EncoderTransform, FlatMidGreyAtLevel12IsAllZero)
{
    QuantizerTable table = LuminanceQuantizer(12);
    int16_t block[64];
    FillConstant(block, 128);
    ForwardDCTQuantize(block, table);
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(block[k], 0);
}

TEST(EncoderTransform, HalvesRoundTowardsMinusInfinity)
{
    // Level 0 has a DC value of 32: a constant block of 130 gives 0.5, of 126 gives -0.5.
    QuantizerTable table = LuminanceQuantizer(0);
    int16_t up[64], down[64];
    FillConstant(up, 130);
    FillConstant(down, 126);
    ForwardDCTQuantize(up, table);
    ForwardDCTQuantize(down, table);
    // Ties go down: 0.5 becomes 0 and -0.5 becomes -1. Adding a half and taking the floor would
    // give 1 and 0 instead.
    EXPECT_EQ(up[0], 0);
    EXPECT_EQ(down[0], -1);
}

// The transform against a floating-point DCT of T.81 A.3.3: within one step
// of the rounded quotient at the finest level.
TEST(EncoderTransform, MatchesReferenceDCT)
{
    QuantizationSetup setup;
    ASSERT_TRUE(setup.Choose(12, 1));
    QuantizerTable table{};
    ComputeQuantizer(setup.tables[0], table);
    uint32_t state = 7;
    int worst = 0, exact = 0;
    for (int trial = 0; trial < 200; ++trial) {
        int pixels[64];
        for (int i = 0; i < 64; ++i) {
            state = state * 1664525u + 1013904223u;
            // Extremes and checkerboards as well as noise.
            pixels[i] = trial % 3 == 0 ? ((i / 8 + i) % 2) * 255 : static_cast<int>(state >> 24);
        }
        int16_t block[64];
        for (int i = 0; i < 64; ++i)
            block[i] = static_cast<int16_t>((pixels[i] - 128) * 256);
        ForwardDCTQuantize(block, table);
        for (int k = 0; k < 64; ++k) {
            // The block comes back in zigzag order, while the sums and the quantisation table use
            // natural order. For k = 2 the natural index is 8, so u = 0 and v = 1, the first
            // vertical frequency.
            int n = impl::kZigzagToNatural[k], u = n & 7, v = n >> 3;
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    sum += (pixels[y * 8 + x] - 128) * std::cos((2 * x + 1) * u * M_PI / 16) *
                           std::cos((2 * y + 1) * v * M_PI / 16);
            double cu = u ? 1.0 : M_SQRT1_2, cv = v ? 1.0 : M_SQRT1_2;
            double reference = 0.25 * cu * cv * sum / setup.tables[0][n];
            int difference = std::abs(block[k] - static_cast<int>(std::lround(reference)));
            worst = std::max(worst, difference);
            exact += difference == 0;
        }
    }
    // Ties alone can cause a difference of one, since lround rounds halves away from zero and the
    // transform rounds them down. More than 11520 of the 12800 coefficients must still agree
    // exactly.
    EXPECT_LE(worst, 1);
    EXPECT_GT(exact, 200 * 64 * 9 / 10);
}

// Both builds of the transform give the same coefficients, extremes included.
TEST(EncoderTransform, SSE2BuildEqualsScalar)
{
    uint32_t state = 99;
    for (uint32_t level : {0u, 6u, 8u, 12u}) {
        QuantizerTable table = LuminanceQuantizer(level);
        for (int trial = 0; trial < 2000; ++trial) {
            int16_t a[64], b[64];
            for (int i = 0; i < 64; ++i) {
                state = state * 1664525u + 1013904223u;
                // A quarter of the trials are checkerboards whose polarity flips through trial /
                // 4, a quarter are random mixes of 0 and 255, and the rest is noise.
                int pixel = trial % 4 == 0   ? ((i / 8 + i + trial / 4) % 2) * 255
                            : trial % 4 == 1 ? (state >> 31) * 255
                                             : static_cast<int>(state >> 24);
                a[i] = b[i] = static_cast<int16_t>((pixel - 128) * 256);
            }
            ForwardDCTQuantizeScalar(a, table);
#if defined(__SSE2__)
            ForwardDCTQuantizeSSE2(b, table);
            ASSERT_EQ(std::vector<int16_t>(a, a + 64), std::vector<int16_t>(b, b + 64)) << "trial " << trial;
#endif
        }
    }
}

// 12 is the highest level accepted and 13 the first one refused. The largest unsigned value would
// turn into -1 in a signed comparison and slip under an upper bound.
TEST(EncoderQuality, LevelOutsideTablesIsRefused)
{
    QuantizationSetup setup;
    EXPECT_TRUE(setup.Choose(12, 3));
    EXPECT_FALSE(setup.Choose(13, 3));
    EXPECT_FALSE(setup.Choose(0xFFFFFFFFu, 1));
}

// Three components are sampled 2 x 2 at level 6 and without reduction at level 7, with a second
// table for chroma. One and four components keep factor 1 and a single table even at level 3,
// where three components would be subsampled.
TEST(EncoderQuality, ComponentLayoutFollowsLevel)
{
    struct Case {
        uint32_t level;
        uint8_t components;
        uint8_t tables;
        uint8_t lumaFactor;
    } cases[] = {{0, 3, 2, 2}, {6, 3, 2, 2}, {7, 3, 2, 1}, {12, 3, 2, 1}, {3, 1, 1, 1}, {3, 4, 1, 1}};
    for (const Case& c : cases) {
        QuantizationSetup setup;
        ASSERT_TRUE(setup.Choose(c.level, c.components));
        EXPECT_EQ(setup.tableCount, c.tables);
        EXPECT_EQ(setup.components[0].h, c.lumaFactor);
        EXPECT_EQ(setup.components[0].v, c.lumaFactor);
        for (int k = 1; k < c.components; ++k) {
            EXPECT_EQ(setup.components[k].h, 1);
            EXPECT_EQ(setup.components[k].tableSelector, c.components == 3 ? 1 : 0);
        }
    }
}

namespace {

// Converts a one-pixel image of one MCU and returns the samples per component.
std::vector<std::vector<int16_t>> ConvertPixel(ColorConverter& converter, std::vector<uint8_t> pixel, int components,
                                               int blocksPerMcu0)
{
    PVJPEGImageContent content{};
    for (size_t k = 0; k < pixel.size(); ++k)
        content.planes[k] = &pixel[k];
    content.columnStep = static_cast<int32_t>(pixel.size());
    content.rowStep = static_cast<int32_t>(pixel.size());
    std::vector<std::vector<int16_t>> out(components);
    int16_t* planes[4] = {};
    for (int c = 0; c < components; ++c) {
        // The fill value makes samples that Convert leaves unwritten stand out in the comparisons.
        // The first component gets the number of blocks its sampling needs, the others one.
        out[c].assign(64 * (c == 0 ? blocksPerMcu0 : 1), 0x5555);
        planes[c] = out[c].data();
    }
    converter.Convert(content, 0, 0, 1, 1, planes);
    return out;
}

}  // namespace

// The luma weights 77, 150 and 29 add up to 256, so white gives 255 * 256 - 32768 = 32512 and
// black -32768, while the chroma weights cancel for greys. All 64 samples are checked because the
// single pixel must be repeated to fill the block.
TEST(EncoderColor, WhiteAndBlackAndEdgeRepetition)
{
    ColorConverterLayout layout{1, 1, 1, 1, 1};
    ColorConverterRGB rgb(layout);
    auto white = ConvertPixel(rgb, {255, 255, 255}, 3, 1);
    auto black = ConvertPixel(rgb, {0, 0, 0}, 3, 1);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(white[0][i], 32512);
        EXPECT_EQ(white[1][i], 0);
        EXPECT_EQ(white[2][i], 0);
        EXPECT_EQ(black[0][i], -32768);
    }
    ColorConverterGrey grey(layout);
    auto g = ConvertPixel(grey, {200}, 1, 1);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(g[0][i], (200 - 128) * 256);
}

TEST(EncoderColor, SubsampledFillsFourLumaBlocksAndOneChroma)
{
    ColorConverterLayout layout{1, 1, 1, 2, 2};
    ColorConverterRGB rgb(layout);
    auto out = ConvertPixel(rgb, {10, 100, 250}, 3, 4);
    // Luma comes to 23020 - 32768 = -9748 and cb to 23070, both within 16 bits. Averaging repeated
    // copies of one pixel leaves the chroma value unchanged.
    int16_t y = static_cast<int16_t>(77 * 10 + 150 * 100 + 29 * 250 - 32768);
    int16_t cb = static_cast<int16_t>(-43 * 10 - 85 * 100 + 128 * 250);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(out[0][i], y);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(out[1][i], cb);
}

// An ink value of 0 comes out as (255 - 128) * 256, the inverted sample, while black keeps its
// direction: 40 gives -22528.
TEST(EncoderColor, CMYKInvertsColourButKeepsBlack)
{
    ColorConverterLayout layout{1, 1, 1, 1, 1};
    ColorConverterCMYK cmyk(layout);
    auto out = ConvertPixel(cmyk, {0, 0, 0, 40}, 4, 1);
    EXPECT_EQ(out[0][0], 32512);  // no ink: white
    EXPECT_EQ(out[3][0], (40 - 128) * 256);
}

// The SSE2 and scalar conversions give the same samples, edges included.
TEST(EncoderColor, VectorAndScalarAgree)
{
    // Neither side is a multiple of 8 or 16, so the right and the bottom edge both need padding.
    const uint32_t width = 37, height = 21;
    std::vector<uint8_t> pixels(width * height * 4);
    uint32_t state = 5;
    for (auto& p : pixels) {
        state = state * 1664525u + 1013904223u;
        p = static_cast<uint8_t>(state >> 24);
    }
    struct Case {
        uint8_t maxH, maxV;
        int components;
        bool cmyk;
    } cases[] = {{1, 1, 3, false}, {2, 2, 3, false}, {1, 1, 4, true}};
    for (const Case& c : cases) {
        // The MCU count is rounded up: 37 pixels need 5 MCUs of 8 pixels, or 3 of 16.
        ColorConverterLayout layout{width, height, (width + 8u * c.maxH - 1) / (8u * c.maxH), c.maxH, c.maxV};
        PVJPEGImageContent content{{pixels.data(), pixels.data() + 1, pixels.data() + 2, pixels.data() + 3},
                                   4,
                                   static_cast<int32_t>(width * 4),
                                   4};
        std::vector<int16_t> results[2][4];
        for (int pass = 0; pass < 2; ++pass) {
            // The switch belongs to the class and not to one converter. It is set before the
            // converter is built, with pass 1 as the scalar one, and put back to false after the
            // passes so that later tests are not left on the scalar code.
            ColorConverter::ForceScalar(pass == 1);
            std::unique_ptr<ColorConverter> converter;
            if (c.cmyk)
                converter = std::make_unique<ColorConverterCMYK>(layout);
            else
                converter = std::make_unique<ColorConverterRGB>(layout);
            int16_t* planes[4] = {};
            for (int k = 0; k < c.components; ++k) {
                size_t blocks = size_t{layout.mcusPerRow} * (k == 0 ? c.maxH * c.maxV : 1);
                results[pass][k].assign(blocks * 64, 0);
                planes[k] = results[pass][k].data();
            }
            // The second band reaches past the image: rows repeat the last one.
            converter->Convert(content, 0, 0, 1, layout.mcusPerRow, planes);
            // Both bands go into the same planes, so the first component's first band is saved
            // before the second overwrites it. It is appended after the last Convert, since the
            // insert may move the buffer planes[0] points to. For the other components the second
            // band alone is compared.
            auto first = results[pass][0];
            converter->Convert(content, 16, 0, 1, layout.mcusPerRow, planes);
            results[pass][0].insert(results[pass][0].end(), first.begin(), first.end());
        }
        ColorConverter::ForceScalar(false);
        for (int k = 0; k < c.components; ++k)
            EXPECT_EQ(results[0][k], results[1][k]) << "component " << k << " layout " << int(c.maxH);
    }
}

// ---------------------------------------------------------------- Huffman

namespace {

// Checks that the table's codes are a prefix code of at most 16 bits that
// leaves the all-ones code free, and returns each symbol's length.
std::vector<int> CheckCanonical(const HuffmanEncodeTable& table)
{
    std::vector<int> lengths(256, 0);
    // A code of length i takes 2^(16 - i) of the 65536 units. A total of 65536 would be a complete
    // code, whose last word is all ones; lengths 2, 2, 2 and 3 take 57344 and leave it free.
    uint64_t kraft = 0;  // in units of 2^-16
    for (int i = 1; i <= 16; ++i)
        kraft += uint64_t{table.BITS[i]} << (16 - i);
    EXPECT_LT(kraft, uint64_t{1} << 16) << "code space must keep the all-ones code free";
    for (int i = 17; i <= 32; ++i)
        EXPECT_EQ(table.BITS[i], 0);
    // HUFFVAL is indexed by code position, EHUFSI and EHUFCO by symbol. Symbols without a code
    // keep length 0 in the returned list.
    for (int k = 0; k < table.codeCount; ++k) {
        int symbol = table.HUFFVAL[k];
        lengths[symbol] = table.EHUFSI[symbol];
        EXPECT_GE(table.EHUFSI[symbol], 1);
        EXPECT_LE(table.EHUFSI[symbol], 16);
        EXPECT_NE(table.EHUFCO[symbol], (1u << table.EHUFSI[symbol]) - 1) << "all-ones code used";
    }
    return lengths;
}

}  // namespace

// libjpeg's table fitting: exported by the library, not declared in its public header.
extern "C" void jpeg_gen_optimal_table(j_compress_ptr info, JHUFF_TBL* table, long freq[]);

// libjpeg fits its tables with the same figures of T.81 Annex K: the code lengths and the
// symbol order must come out equal for counts with many ties and with codes past 16 bits.
TEST(EncoderHuffman, FittedTablesEqualLibjpegs)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    std::mt19937 random(99);
    for (int round = 0; round < 300; ++round) {
        HuffmanEncodeTable ours;
        ours.Reset();
        // libjpeg uses entry 256 for its reserved code point and sets that count itself.
        long theirs[257] = {};
        const int symbols = 1 + static_cast<int>(random() % 256);
        for (int n = 0; n < symbols; ++n) {
            const int symbol = static_cast<int>(random() % 256);
            // Small counts tie often; powers of two make lengths past 16 bits.
            const uint32_t count = round % 3 == 0   ? 1 + random() % 4
                                   : round % 3 == 1 ? 1u << (random() % 24)
                                                    : 1 + random() % 100000;
            // Assigned and not added, so a symbol drawn again keeps its latest count on both
            // sides.
            ours.FREQ[symbol] = count;
            theirs[symbol] = static_cast<long>(count);
        }
        ours.Optimize();
        JHUFF_TBL* table = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&info));
        jpeg_gen_optimal_table(&info, table, theirs);
        int total = 0;
        for (int i = 1; i <= 16; ++i) {
            ASSERT_EQ(ours.BITS[i], table->bits[i]) << "round " << round << " length " << i;
            total += table->bits[i];
        }
        ASSERT_EQ(ours.codeCount, total) << "round " << round;
        for (int k = 0; k < total; ++k)
            ASSERT_EQ(ours.HUFFVAL[k], table->huffval[k]) << "round " << round << " code " << k;
    }
    jpeg_destroy_compress(&info);
}

// With no symbol counted, the reserved point has nothing to merge with, and it must not turn up as
// a code itself.
TEST(EncoderHuffman, OnlyReservedPointGivesEmptyTable)
{
    HuffmanEncodeTable table;
    table.Reset();
    table.Optimize();
    EXPECT_EQ(table.codeCount, 0);
    for (int i = 1; i <= 16; ++i)
        EXPECT_EQ(table.BITS[i], 0);
}

// The symbol merges with the reserved point, which gives both one bit: the symbol takes 0, and the
// all-ones code 1 stays unused.
TEST(EncoderHuffman, SingleSymbolGetsOneBit)
{
    HuffmanEncodeTable table;
    table.Reset();
    table.FREQ[0x11] = 1000;
    table.Optimize();
    ASSERT_EQ(table.codeCount, 1);
    EXPECT_EQ(table.EHUFSI[0x11], 1);
    EXPECT_EQ(table.EHUFCO[0x11], 0);
}

// The reserved point, with count 1, merges first and takes symbol 3, the largest of those tied at
// 2, for a sum of 3. Then 2 merges with 1, and 0 joins the group of sum 3. The lengths are thus 2,
// 2, 2 and 3, and the other 3-bit code stays free.
TEST(EncoderHuffman, TiesMergeTheLargerSymbolFirst)
{
    HuffmanEncodeTable table;
    table.Reset();
    for (int symbol = 0; symbol < 4; ++symbol)
        table.FREQ[symbol] = 2;
    table.Optimize();
    auto lengths = CheckCanonical(table);
    EXPECT_EQ(lengths[0], 2);
    EXPECT_EQ(lengths[1], 2);
    EXPECT_EQ(lengths[2], 2);
    EXPECT_EQ(lengths[3], 3);
}

TEST(EncoderHuffman, LongCodesAreLimitedTo16Bits)
{
    HuffmanEncodeTable table;
    table.Reset();
    // Fibonacci counts make the unlimited code about 30 bits deep.
    uint32_t a = 1, b = 1;
    for (int symbol = 0; symbol < 30; ++symbol) {
        table.FREQ[symbol * 3] = a;
        uint32_t next = a + b;
        a = b;
        b = next;
    }
    table.Optimize();
    auto lengths = CheckCanonical(table);
    EXPECT_EQ(table.codeCount, 30);
    int longest = 0;
    for (int symbol = 0; symbol < 30; ++symbol) {
        EXPECT_GT(lengths[symbol * 3], 0);
        longest = std::max(longest, lengths[symbol * 3]);
    }
    EXPECT_EQ(longest, 16);
    // More frequent symbols never get longer codes (the first two counts tie).
    for (int symbol = 2; symbol < 30; ++symbol)
        EXPECT_LE(lengths[symbol * 3], lengths[(symbol - 1) * 3]);
}

// Adding 1 keeps symbol 0 in use. The counts reach 16581376 and add up to 1065369856, within 32
// bits. Even with all 256 symbols coded, the all-ones code must stay free.
TEST(EncoderHuffman, AllSymbolsInUseStayDecodable)
{
    HuffmanEncodeTable table;
    table.Reset();
    for (int symbol = 0; symbol < 256; ++symbol)
        table.FREQ[symbol] = 1u + static_cast<uint32_t>(symbol * symbol * symbol);
    table.Optimize();
    CheckCanonical(table);
    EXPECT_EQ(table.codeCount, 256);
}

// ---------------------------------------------------------------- bit writer

namespace {

struct Collected {
    std::vector<uint8_t> bytes;
    static bool Write(void* refcon, const void* buffer, uint32_t count, uint32_t*)
    {
        auto* self = static_cast<Collected*>(refcon);
        const auto* p = static_cast<const uint8_t*>(buffer);
        self->bytes.insert(self->bytes.end(), p, p + count);
        return true;
    }
};

}  // namespace

// Bits fill a byte from the top, and an 0xFF byte is followed by 0x00. In the fourth case 3 + 5
// ones make 0xFF, the stuffed 0x00 follows, and the last bit is padded with seven zeros to 0x80.
TEST(EncoderBits, StuffsAndPadsWithZeroBits)
{
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> puts;  // value, size
        std::vector<uint8_t> expected;
    } cases[] = {
        {{{0xFF, 8}}, {0xFF, 0x00}},
        {{{0x5, 3}}, {0xA0}},
        {{{0x12FF3456, 32}}, {0x12, 0xFF, 0x00, 0x34, 0x56}},
        {{{0x7, 3}, {0x1F, 5}, {0x1, 1}}, {0xFF, 0x00, 0x80}},
        {{{0xFFFF, 16}, {0xFFFF, 16}, {0x3, 2}}, {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xC0}},
    };
    for (const Case& c : cases) {
        Collected collected;
        JPEGOutputStream stream(&collected, &Collected::Write, nullptr);
        BitWriter writer(stream);
        writer.ReserveBlock();
        for (auto [value, size] : c.puts)
            writer.Put(value, size);
        // The order matters: the writer first pads its last partial byte and passes it to the
        // stream, and then the stream hands its buffer to the callback. The other way round, those
        // last bytes would still sit in the stream at the comparison.
        writer.Flush();
        stream.Flush();
        EXPECT_EQ(collected.bytes, c.expected);
    }
}

// The writer sees 64 KB pieces: the buffer flushes only when a full 64 KB buffer is full or
// lacks the room asked for, however the bytes arrive, and the bytes keep their order.
TEST(EncoderStream, WritesInPiecesOf64KB)
{
    struct Pieces {
        std::vector<uint32_t> sizes;
        std::vector<uint8_t> bytes;
        static bool Write(void* refcon, const void* buffer, uint32_t count, uint32_t*)
        {
            auto* self = static_cast<Pieces*>(refcon);
            self->sizes.push_back(count);
            const auto* p = static_cast<const uint8_t*>(buffer);
            self->bytes.insert(self->bytes.end(), p, p + count);
            return true;
        }
    };
    constexpr uint32_t k64 = 65536;
    // In the case with room short, 65436 bytes leave 100 free, less than the 520 asked for, so
    // they go out first and the last byte follows alone. With room enough, 1000 are free and all
    // 64537 bytes go out together. The large chunk is split where the buffer ends and not passed
    // on whole.
    struct Case {
        const char* name;
        uint32_t singles;  // bytes put one by one first
        uint32_t chunk;    // then chunks of this size
        uint32_t total;    // until this many bytes
        uint32_t reserve;  // then room asked for (0: none)
        std::vector<uint32_t> sizes;
    } cases[] = {
        {"small", 10, 100, 5000, 0, {5000}},
        {"bytes", 150000, 1, 150000, 0, {k64, k64, 150000 - 2 * k64}},
        {"chunks", 3, 7000, 200003, 0, {k64, k64, k64, 200003 - 3 * k64}},
        {"one large chunk", 1, 100000, 100001, 0, {k64, 100001 - k64}},
        {"room short", 0, 1000, k64 - 100, 520, {k64 - 100, 1}},
        {"room enough", 0, 1000, k64 - 1000, 520, {k64 - 999}},
    };
    for (const Case& c : cases) {
        Pieces pieces;
        std::vector<uint8_t> expected;
        {
            JPEGOutputStream stream(&pieces, &Pieces::Write, nullptr);
            uint32_t n = 0;
            for (; n < c.singles; ++n) {
                stream.PutByte(static_cast<uint8_t>(n * 7));
                expected.push_back(static_cast<uint8_t>(n * 7));
            }
            while (n < c.total) {
                // The last chunk is cut to reach the total exactly: 200003 bytes are 3 singles, 28
                // chunks of 7000 and one of 4000.
                std::vector<uint8_t> chunk(std::min(c.chunk, c.total - n));
                for (auto& b : chunk)
                    b = static_cast<uint8_t>(n++ * 7);
                stream.PutBytes(chunk.data(), static_cast<uint32_t>(chunk.size()));
                expected.insert(expected.end(), chunk.begin(), chunk.end());
            }
            if (c.reserve) {
                stream.Reserve(c.reserve);
                // Once room has been reserved, the next byte may not cause a write; a flush that
                // is needed has to happen inside Reserve.
                std::vector<uint32_t> before = pieces.sizes;
                stream.PutByte(1);
                expected.push_back(1);
                EXPECT_EQ(pieces.sizes, before) << c.name;
            }
            stream.Flush();
        }
        EXPECT_EQ(pieces.sizes, c.sizes) << c.name;
        EXPECT_EQ(pieces.bytes, expected) << c.name;
    }
}
