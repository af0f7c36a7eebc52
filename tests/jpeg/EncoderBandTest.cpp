// The sampled mode's fast passes (blocks transformed and coded or counted in
// one step, 64-bit bit buffer, wide colour conversion) against the plain
// path in the same run, on pictures whose coded data spans several flushes of
// the output buffer and is full of bytes that need stuffing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "jpeg/EncoderPaths.h"
#include "jpeg/PVJPEG.h"
#include "tests/jpeg/EncodeSupport.h"

using namespace kvtest;

namespace {

struct Writes {
    std::vector<uint8_t> bytes;
    size_t largest = 0;
};

bool Append(void* refcon, const void* buffer, uint32_t count, uint32_t*)
{
    auto* writes = static_cast<Writes*>(refcon);
    writes->largest = std::max<size_t>(writes->largest, count);
    writes->bytes.insert(writes->bytes.end(), static_cast<const uint8_t*>(buffer),
                         static_cast<const uint8_t*>(buffer) + count);
    return true;
}

// bgrx: the pixels as blue, green, red and an unused byte, the buffer ending
// at the last pixel's red so that a read of the unused byte after it is caught
// by the address sanitizer.
Writes EncodeOn(PVJPEG::EncoderPath path, const Image& image, PVJPEGEncodeOptions options, bool bgrx = false)
{
    PVJPEG::SetEncoderPathLimit(path);
    Writes writes;
    PVJPEGEncoder* encoder = nullptr;
    EXPECT_EQ(PVJPEGEncoderCreate(PVJPEGWriter{&writes, Append, nullptr}, options, &encoder), 0);
    auto* base = const_cast<uint8_t*>(image.pixels.data());
    PVJPEGImageContent content{{base, base + 1, base + 2, nullptr},
                               static_cast<int32_t>(image.channels),
                               static_cast<int32_t>(image.width * image.channels),
                               static_cast<uint8_t>(image.channels)};
    std::unique_ptr<uint8_t[]> padded;
    if (bgrx) {
        const size_t pixels = size_t{image.width} * image.height;
        padded = std::make_unique<uint8_t[]>(pixels * 4 - 1);
        for (size_t i = 0; i < pixels; ++i)
            for (uint32_t k = 0; k < 4; ++k)
                if (i * 4 + k < pixels * 4 - 1)
                    padded[i * 4 + k] = k == 3 ? uint8_t{0x5A} : image.pixels[i * 3 + 2 - k];
        content = PVJPEGImageContent{
            {padded.get() + 2, padded.get() + 1, padded.get(), nullptr}, 4, static_cast<int32_t>(image.width * 4), 4};
    }
    PVJPEGHeader header{static_cast<uint16_t>(image.width), static_cast<uint16_t>(image.height), 3, PVJPEGFormatRGB};
    EXPECT_EQ(PVJPEGEncoderWriteContent(encoder, header, content), 0);
    PVJPEGEncoderRelease(encoder);
    PVJPEG::SetEncoderPathLimit(PVJPEG::EncoderPath::kBest);
    return writes;
}

Image Noise(uint32_t width, uint32_t height, uint32_t seed)
{
    Image image{width, height, 3, std::vector<uint8_t>(size_t{width} * height * 3)};
    for (auto& value : image.pixels) {
        seed = seed * 1103515245u + 12345u;
        value = static_cast<uint8_t>(seed >> 23);
    }
    return image;
}

// Uniform colour with one isolated dot per 16 x 16 square: blocks whose only
// AC coefficients sit after long zero runs.
Image Dots(uint32_t width, uint32_t height)
{
    Image image{width, height, 3, std::vector<uint8_t>(size_t{width} * height * 3, 90)};
    for (uint32_t y = 5; y < height; y += 16)
        for (uint32_t x = 11; x < width; x += 16)
            for (uint32_t k = 0; k < 3; ++k)
                image.at(x, y, k) = static_cast<uint8_t>(255 - 60 * k);
    return image;
}

// A page: flat squares of side `side` whose colours come from a few values
// (the same flat block again and again, as a background) or, every fourth
// square, from the whole range; the rest of each row of squares is text-like
// noise. Flat blocks of one value repeat, alternate and change in every component.
Image FlatSquares(uint32_t width, uint32_t height, uint32_t side, uint32_t seed)
{
    Image image{width, height, 3, std::vector<uint8_t>(size_t{width} * height * 3)};
    const uint8_t palette[] = {255, 0, 128, 127, 254, 1};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t square = (y / side) * 7919u + (x / side) * 104729u + seed;
            uint32_t mix = square * 2654435761u;
            for (uint32_t k = 0; k < 3; ++k) {
                uint32_t pick = mix >> (8 * k) & 255;
                uint8_t value = (square & 3) == 0 ? static_cast<uint8_t>(pick) : palette[pick % 6];
                if ((x / side) % 5 == 4)  // a column of busy squares
                    value = static_cast<uint8_t>((x * 37 + y * 91 + k * 13) * 2654435761u >> 24);
                image.at(x, y, k) = value;
            }
        }
    return image;
}

TEST(SampledFastPasses, GiveThePlainPathsBytes)
{
    struct Case {
        const char* name;
        Image image;
        uint32_t quality;
    };
    const Case cases[] = {
        {"noise 4:4:4 finest", Noise(640, 480, 1), 12},
        {"noise 4:2:0", Noise(1000, 300, 2), 6},
        {"noise 4:2:0 odd size", Noise(333, 77, 3), 6},
        {"photo 4:4:4", MakeTestImage(517, 389, 3, 4), 8},
        {"dots 4:2:0", Dots(300, 200), 6},
        {"dots 4:4:4", Dots(300, 200), 12},
        {"flat blocks 4:4:4", FlatSquares(256, 331, 8, 1), 7},
        {"flat blocks 4:2:0", FlatSquares(256, 331, 16, 2), 6},
        {"flat blocks 4:4:4 coarsest", FlatSquares(203, 97, 8, 3), 0},
        {"flat blocks 4:4:4 finest", FlatSquares(203, 97, 24, 4), 12},
    };
    for (const Case& c : cases) {
        Writes plain = EncodeOn(PVJPEG::EncoderPath::kPlain, c.image, PVJPEGEncodeOptions{c.quality, 0, 0});
        Writes best = EncodeOn(PVJPEG::EncoderPath::kBest, c.image, PVJPEGEncodeOptions{c.quality, 0, 0});
        ASSERT_FALSE(plain.bytes.empty()) << c.name;
        EXPECT_TRUE(plain.bytes == best.bytes) << c.name << ": " << plain.bytes.size() << " / " << best.bytes.size();
        // The output buffer hands the writer at most 64 KB at a time.
        EXPECT_LE(best.largest, size_t{65536}) << c.name;
    }
}

// Pixels with an unused fourth byte, the image's last pixel without it: the
// runs of pixels that end a row are read without touching the byte after the
// image, in every width class of the wide (32 pixels), the 16- and the
// 8-pixel routines, for both samplings and the sampled statistics' runs.
TEST(SampledFastPasses, PaddedPixelsEndingARowGiveThePlainPathsBytes)
{
    for (uint32_t width : {1u, 8u, 9u, 16u, 24u, 32u, 40u, 64u, 96u, 100u, 256u, 257u}) {
        for (uint32_t quality : {6u, 7u}) {
            Image image = FlatSquares(width, 37, 8, width);
            Writes plain = EncodeOn(PVJPEG::EncoderPath::kPlain, image, PVJPEGEncodeOptions{quality, 0, 0}, true);
            Writes best = EncodeOn(PVJPEG::EncoderPath::kBest, image, PVJPEGEncodeOptions{quality, 0, 0}, true);
            Writes interleaved = EncodeOn(PVJPEG::EncoderPath::kPlain, image, PVJPEGEncodeOptions{quality, 0, 0});
            ASSERT_FALSE(plain.bytes.empty()) << width;
            EXPECT_TRUE(plain.bytes == interleaved.bytes) << width << " q" << quality;
            EXPECT_TRUE(plain.bytes == best.bytes) << width << " q" << quality;
        }
    }
}

// The largest cases really cross buffer flushes and stuff bytes, so the test
// above reaches the fast coder's room checks and its slow byte path.
TEST(SampledFastPasses, CasesReachFlushesAndStuffing)
{
    Writes best = EncodeOn(PVJPEG::EncoderPath::kBest, Noise(640, 480, 1), PVJPEGEncodeOptions{12, 0, 0});
    EXPECT_GT(best.bytes.size(), size_t{3} * 65536);
    size_t stuffed = 0;
    for (size_t i = 0; i + 1 < best.bytes.size(); ++i)
        stuffed += best.bytes[i] == 0xFF && best.bytes[i + 1] == 0x00;
    EXPECT_GT(stuffed, size_t{1000});
}

}  // namespace
