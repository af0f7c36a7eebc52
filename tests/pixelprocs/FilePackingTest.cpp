/*
 * Checks the routines that move samples between packed and byte form: 1, 2, 4 and 12-bit samples,
 * RGB555 words, bit planes, sign flips, row differencing, channel tests and alpha recovery.
 * Routines are fetched from the registry and called directly on small buffers. Expected results
 * are either written out or recomputed with plain arithmetic in the test, and inverse pairs must
 * also restore their input. Many output buffers are longer than needed and filled with 0xEE, so
 * that a write past the requested samples shows up.
 */
#include "pixelprocs/File.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::file;

namespace {

// The caller supplies the function type and nothing here checks it against the slot, so the two
// must be kept in agreement at each call.
template <class Fn>
Fn FilePackingSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kFile), slot);
}

using FilePackingBytes = std::vector<uint8_t>;

// Two guard bytes follow the samples and are returned with them, so expected results include them.
// Both strides are 0 because there is one row.
FilePackingBytes Unpack(int slot, const FilePackingBytes& src, int32_t cols, int32_t first, int32_t step, bool scale)
{
    FilePackingBytes out(size_t(cols) + 2, 0xEE);
    FilePackingSlot<UnpackSamplesFn>(slot)(src.data(), out.data(), 1, cols, first, step, 0, 0, scale);
    return out;
}

}  // namespace

TEST(FileUnpack, DocumentedBytes)
{
    // 0xA5 is 10100101, read from the most significant bit. As 2-bit samples it is 2, 2, 1, 1 and
    // as nibbles 10, 5. Scaling maps the largest sample to 255, so the factors are 255, 85 and 17:
    // 2 * 85 = 170 and 10 * 17 = 170.
    struct Case {
        int slot;
        bool scale;
        int32_t cols;
        FilePackingBytes want;
    } cases[] = {
        {kUnpackOneBitSamples, false, 8, {1, 0, 1, 0, 0, 1, 0, 1, 0xEE, 0xEE}},
        {kUnpackOneBitSamples, true, 8, {255, 0, 255, 0, 0, 255, 0, 255, 0xEE, 0xEE}},
        {kUnpackTwoBits, false, 4, {2, 2, 1, 1, 0xEE, 0xEE}},
        {kUnpackTwoBits, true, 4, {170, 170, 85, 85, 0xEE, 0xEE}},
        {kUnpackNibbles, false, 2, {10, 5, 0xEE, 0xEE}},
        {kUnpackNibbles, true, 2, {170, 85, 0xEE, 0xEE}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Unpack(c.slot, {0xA5}, c.cols, 0, 1, c.scale), c.want) << c.slot << " " << c.scale;
}

TEST(FileUnpack, FirstIndexAndStepPickInterleavedSamples)
{
    std::mt19937 rng(23);
    for (int bits : {1, 2, 4}) {
        const int slot = bits == 1 ? kUnpackOneBitSamples : bits == 2 ? kUnpackTwoBits : kUnpackNibbles;
        FilePackingBytes row(40);
        for (auto& b : row)
            b = uint8_t(rng());
        for (int32_t step : {1, 2, 3}) {
            for (int32_t first = 0; first < 3; ++first) {
                // Keeps the last sample inside the row: 40 bytes hold 80 nibbles, and with first 2
                // and step 3 this gives 26 columns, the last at index 77.
                const int32_t cols = (int32_t(row.size()) * 8 / bits - first) / step;
                const FilePackingBytes got = Unpack(slot, row, cols, first, step, false);
                for (int32_t k = 0; k < cols; ++k) {
                    // Samples fill each byte from the top. With 2 bits, first 1 and step 3, k = 1
                    // is sample 4, at bit 8, which is byte 1 shifted right by 6.
                    const int64_t bit = int64_t(first + k * step) * bits;
                    const int v = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
                    ASSERT_EQ(got[k], v) << bits << " " << step << " " << first << " " << k;
                }
                ASSERT_EQ(got[cols], 0xEE);
            }
        }
    }
    // The one-row forms: no scaling, step 1.
    FilePackingBytes out(3, 0xEE);
    // The last argument is the index of the first sample: starting at 1 skips the nibble 1 and
    // yields 2 and 3.
    Routine(kUnpackNibbleRowSlot)(FilePackingBytes{0x12, 0x34}.data(), out.data(), 2, 1);
    EXPECT_EQ(out, (FilePackingBytes{2, 3, 0xEE}));
    Routine(kUnpackTwoBitRowSlot)(FilePackingBytes{0x1B}.data(), out.data(), 3, 1);
    EXPECT_EQ(out, (FilePackingBytes{1, 2, 3}));
}

TEST(FileUnpack, TwelveBitSamplesScaleToSixteen)
{
    // Samples 0xFFF, 0x000, 0x001, 0x800 packed as nibbles.
    const FilePackingBytes src = {0xFF, 0xF0, 0x00, 0x00, 0x18, 0x00};
    std::vector<uint16_t> out(5, 0xEEEE);
    // Full scale is 32768 rather than 65535, and the result is rounded as (v * 32768 + 2047) /
    // 4095. Sample 1 gives 34815 / 4095 = 8, and 0x800 gives 16388.
    Routine(kUnpack12To16Slot)(src.data(), out.data(), 1, 4, 0, 1, 0, 0);
    EXPECT_EQ(out, (std::vector<uint16_t>{32768, 0, 8, uint16_t((2048 * 32768 + 2047) / 4095), 0xEEEE}));
    // Starting at 1 with step 2 picks samples 1 and 3, which are 0x000 and 0x800.
    Routine(kUnpack12To16Slot)(src.data(), out.data(), 1, 2, 1, 2, 0, 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], uint16_t((2048 * 32768 + 2047) / 4095));
}

TEST(FilePack, DocumentedBytesAndRoundTrips)
{
    FilePackingBytes out(3, 0xEE);
    // Samples enter from the top and unused low bits become zero: 3, 0, 2 is 11 00 10 and then 00,
    // which is 0xC8.
    Routine(kPackTwoBitsSlot)(FilePackingBytes{3, 0, 2}.data(), out.data(), 3);
    EXPECT_EQ(out[0], 0xC8);
    Routine(kPackTwoBitsSlot)(FilePackingBytes{1, 2, 3, 0}.data(), out.data(), 4);
    EXPECT_EQ(out[0], 0x6C);
    Routine(kPackNibblesSlot)(FilePackingBytes{1, 2, 3}.data(), out.data(), 3);
    EXPECT_EQ(out, (FilePackingBytes{0x12, 0x30, 0xEE}));

    std::mt19937 rng(5);
    for (int bits : {2, 4}) {
        // 37 samples leave the last byte partly filled for both widths, so the tail is part of the
        // round trip.
        FilePackingBytes samples(37);
        for (auto& s : samples)
            s = uint8_t(rng() & ((1 << bits) - 1));
        FilePackingBytes packed(20, 0), back(37 + 1, 0xEE);
        FilePackingSlot<PackRowFn>(bits == 2 ? kPackTwoBits : kPackNibbles)(samples.data(), packed.data(), 37);
        FilePackingSlot<UnpackSamplesFn>(bits == 2 ? kUnpackTwoBits : kUnpackNibbles)(packed.data(), back.data(), 1, 37,
                                                                                      0, 1, 0, 0, 0);
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), back.begin()));
    }
}

TEST(FilePack, Rgb555WordsAreBigEndian)
{
    uint8_t r, g, b;
    // 0x7C00 has the bits 14 to 10 set, which is red at 31; the high byte comes first in memory.
    Routine(kUnpackRGB555Slot)(FilePackingBytes{0x7C, 0x00}.data(), &r, &g, &b, 1);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    // Every 5-bit triple survives a round trip, and the widening is c * 255 / 31 rounded within one.
    FilePackingBytes red(32768), green(32768), blue(32768), words(65536), back(65536);
    // Runs through the 32768 words with bit 15 clear. Comparing the repacked words therefore also
    // requires the packer to leave that bit at zero.
    for (uint32_t w = 0; w < 32768; ++w) {
        words[2 * w] = uint8_t(w >> 8);
        words[2 * w + 1] = uint8_t(w);
    }
    Routine(kUnpackRGB555Slot)(words.data(), red.data(), green.data(), blue.data(), 32768);
    Routine(kPackRGB555Slot)(red.data(), green.data(), blue.data(), back.data(), 32768);
    EXPECT_EQ(back, words);
    for (uint32_t w = 0; w < 32768; w += 33) {
        const uint32_t c = (w >> 10) & 31;
        EXPECT_NEAR(red[w], c * 255.0 / 31.0, 1.0);
    }
}

TEST(FileBits, BitPlanesAndSignFlip)
{
    // Three planes, most significant first, assemble 3-bit samples.
    const int32_t rows = 2, cols = 5, stride = 7;
    // The planes are shifted into this buffer, so it must start at zero.
    FilePackingBytes value(size_t(rows) * stride, 0), guard(value.size(), 0);
    std::mt19937 rng(9);
    std::vector<int> want(value.size(), 0);
    // Each call moves the earlier bits up by one: the plane passed first ends with weight 4, the
    // last with weight 1. The order of the calls is thus part of the result.
    for (int plane = 2; plane >= 0; --plane) {
        FilePackingBytes bits(value.size(), 0);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) {
                bits[r * stride + c] = uint8_t(rng() & 1);
                want[r * stride + c] |= bits[r * stride + c] << plane;
            }
        Routine(kShiftInBitPlaneSlot)(bits.data(), value.data(), rows, cols, stride);
    }
    for (size_t i = 0; i < value.size(); ++i)
        EXPECT_EQ(value[i], want[i]) << i;

    FilePackingBytes buf = {0x00, 0x11, 0x7F, 0x22, 0x80, 0x33, 0xFF};
    // Step 2 and four samples: bytes 0, 2, 4 and 6 have their top bit flipped, and the bytes
    // between them stay.
    Routine(kFlipSignBit8Slot)(buf.data(), 2, 4);
    EXPECT_EQ(buf, (FilePackingBytes{0x80, 0x11, 0xFF, 0x22, 0x00, 0x33, 0x7F}));
}

TEST(FilePredictor, DifferencingRoundTripsWithAnyChannelCount)
{
    std::mt19937 rng(21);
    for (int16_t channels : {1, 2, 3, 4, 7}) {
        const int32_t rows = 3, cols = 11;
        FilePackingBytes data(size_t(rows) * cols * channels);
        for (auto& x : data)
            x = uint8_t(rng());
        FilePackingBytes work = data;
        Routine(kDifferenceRows8Slot)(work.data(), rows, cols, channels);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t i = 0; i < cols * channels; ++i) {
                const size_t at = size_t(r) * cols * channels + size_t(i);
                // The left neighbour is the same channel of the previous pixel, so the first pixel
                // of a row is kept as it is. Differences wrap modulo 256, which is what lets the
                // inverse restore them.
                const uint8_t left = i >= channels ? data[at - size_t(channels)] : 0;
                ASSERT_EQ(work[at], uint8_t(data[at] - left));
            }
        Routine(kUndifferenceRows8Slot)(work.data(), rows, cols, channels);
        EXPECT_EQ(work, data);

        std::vector<uint16_t> wide(data.size()), wideWork;
        for (auto& x : wide)
            x = uint16_t(rng());
        wideWork = wide;
        Routine(kDifferenceRows16Slot)(wideWork.data(), rows, cols, channels);
        EXPECT_EQ(wideWork[size_t(channels)], uint16_t(wide[size_t(channels)] - wide[0]));
        Routine(kUndifferenceRows16Slot)(wideWork.data(), rows, cols, channels);
        EXPECT_EQ(wideWork, wide);
    }
    FilePackingBytes one = {5, 9};
    // Two rows of one pixel: differencing starts afresh in each row, so the 9 is not reduced by
    // the 5 before it.
    Routine(kDifferenceRows8Slot)(one.data(), 2, 1, 1);
    EXPECT_EQ(one, (FilePackingBytes{5, 9}));
}

TEST(FileTests, ChannelQuestions)
{
    // Pixels have four bytes. Equality compares the last three, and the nonzero question looks at
    // the first, as 0 and 9 there show. The binary question passes with 254 in the third byte, so
    // it does not examine that one.
    struct Case {
        FilePackingBytes pixels;
        bool equal, binary, nonzero;
    } cases[] = {
        {{0, 7, 7, 7, 0, 1, 1, 1}, true, false, false},
        {{0, 0, 0, 0, 9, 255, 255, 255}, true, true, true},
        {{0, 255, 254, 255}, false, true, false},
        {{1, 3, 3, 4}, false, false, true},
    };
    for (const auto& c : cases) {
        const int32_t cols = int32_t(c.pixels.size() / 4);
        EXPECT_EQ(Routine(kTestEqualChannels8Slot)(c.pixels.data(), 1, cols, 0), c.equal);
        EXPECT_EQ(Routine(kTestBinaryChannel8Slot)(c.pixels.data(), 1, cols, 0), c.binary);
        EXPECT_EQ(Routine(kTestAnyNonzeroChannel8Slot)(c.pixels.data(), 1, cols, 0), c.nonzero);
    }
    const FilePackingBytes mixed = {1, 3, 3, 4};
    // With no rows, equal and binary hold because nothing contradicts them, and the nonzero test
    // finds nothing.
    EXPECT_TRUE(Routine(kTestEqualChannels8Slot)(mixed.data(), 0, 1, 0));
    EXPECT_TRUE(Routine(kTestBinaryChannel8Slot)(mixed.data(), 0, 1, 0));
    EXPECT_FALSE(Routine(kTestAnyNonzeroChannel8Slot)(mixed.data(), 0, 1, 0));
}

TEST(FileAlpha, RecoversAlphaFromDarkAndLightRenderings)
{
    // An image of colour c and alpha a over black gives c*a, over white c*a + 255 - a.
    struct Case {
        // The pixel is the rendering over black and the plane the one over white, so alpha is 255
        // minus their difference: 255 - (160 - 60) = 155. Afterwards the planes hold the dark
        // values, except at alpha 0, where they stay 255.
        uint8_t pixel[3], plane[3];
        uint8_t alpha, planeAfter[3];
        uint8_t partial, gray, binary;
    } cases[] = {
        {{0, 0, 0}, {255, 255, 255}, 0, {255, 255, 255}, 1, 1, 1},
        {{100, 100, 100}, {100, 100, 100}, 255, {100, 100, 100}, 0, 1, 0},
        {{60, 30, 10}, {160, 130, 110}, 155, {60, 30, 10}, 1, 0, 0},
        {{0, 0, 0}, {128, 128, 128}, 127, {0, 0, 0}, 1, 1, 0},
        {{255, 255, 255}, {255, 255, 255}, 255, {255, 255, 255}, 0, 1, 1},
    };
    for (const auto& c : cases) {
        const uint8_t px[4] = {0, c.pixel[0], c.pixel[1], c.pixel[2]};
        uint8_t p1 = c.plane[0], p2 = c.plane[1], p3 = c.plane[2], alpha = 0;
        // The flags start in the state of an opaque, gray, binary image; the third case turns over
        // all three.
        uint8_t partial = 0, gray = 1, binary = 1;
        Routine(kExtractAlphaFromPair8Slot)(px, &p1, &p2, &p3, &alpha, 1, 1, 4, 1, &partial, &gray, &binary);
        EXPECT_EQ(alpha, c.alpha);
        EXPECT_EQ(p1, c.planeAfter[0]);
        EXPECT_EQ(p2, c.planeAfter[1]);
        EXPECT_EQ(p3, c.planeAfter[2]);
        EXPECT_EQ(partial, c.partial);
        EXPECT_EQ(gray, c.gray);
        EXPECT_EQ(binary, c.binary);
    }
}
