// Decodes at 1/2, 1/4 and 1/8 of the size against libjpeg-turbo's own scaled decode (djpeg -scale),
// over every sampling, odd sizes, progressive files and restart intervals; and damaged files
// through the scaled decode end with a status, never outside their buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "jpeg/DecoderContentHandler.h"
#include "jpeg/DecoderCore.h"
#include "jpeg/IDCT.h"
#include "tests/jpeg/DecoderTestUtil.h"

namespace {

using jpegtest::Bytes;
using jpegtest::FixtureDir;

struct ScaledCase {
    const char* name;
    const char* size;     // of the source, ImageMagick geometry
    const char* options;  // cjpeg's
    bool gray;
    double floor;                        // PSNR against djpeg -scale, dB
    double boxFloor;                     // against the whole decode averaged over each output pixel's area
    double eighthFloor, eighthBoxFloor;  // the same at 1/8 (one pixel per luma block)
};

// The mean of each scale x scale area of a djpeg decode (partial at the right and bottom).
jpegtest::Image BoxReduced(const jpegtest::Image& full, uint32_t scale)
{
    jpegtest::Image out;
    out.width = (full.width + scale - 1) / scale;
    out.height = (full.height + scale - 1) / scale;
    out.channels = full.channels;
    out.pixels.resize(size_t{out.width} * out.height * out.channels);
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x)
            for (uint32_t k = 0; k < out.channels; ++k) {
                uint32_t sum = 0, count = 0;
                for (uint32_t v = y * scale; v < std::min(full.height, (y + 1) * scale); ++v)
                    for (uint32_t u = x * scale; u < std::min(full.width, (x + 1) * scale); ++u, ++count)
                        sum += full.pixels[(size_t{v} * full.width + u) * full.channels + k];
                out.pixels[(size_t{y} * out.width + x) * out.channels + k] =
                    static_cast<uint8_t>((sum + count / 2) / count);
            }
    return out;
}

// The top-left width x height of an image (no larger than it).
jpegtest::Image Cropped(const jpegtest::Image& image, uint32_t width, uint32_t height)
{
    jpegtest::Image out;
    out.width = std::min(width, image.width);
    out.height = std::min(height, image.height);
    out.channels = image.channels;
    for (uint32_t y = 0; y < out.height; ++y) {
        const auto row = image.pixels.begin() + static_cast<ptrdiff_t>(size_t{y} * image.width * image.channels);
        out.pixels.insert(out.pixels.end(), row, row + static_cast<ptrdiff_t>(out.width * out.channels));
    }
    return out;
}

// The floors. Both decoders give each reduced sample as the mean of the whole decode over its
// area; libjpeg-turbo reconstructs 4:2:2 and 4:4:0 chroma at half the output's resolution
// along one axis and upsamples it, where ours reaches the output's resolution, nearer the
// mean of the whole decode (whose chroma djpeg upsamples by a triangle, hence the 4:2:0
// box floors). At the eighth, subsampled chroma takes a transform of two samples along each
// subsampled axis; libjpeg-turbo does so for 4:2:0 but keeps 4:2:2 and 4:4:0 chroma at its DC
// (one size for both axes), hence their lower floors against djpeg and high ones against the
// box. (Chroma as the DC alone reached 33 dB at 4:2:0 and 37 dB against the box at 4:2:2.)
const ScaledCase kScaledCases[] = {
    {"s444", "317x213", "-sample 1x1", false, 50, 52, 50, 52},
    {"s422", "317x213", "-sample 2x1", false, 38, 48, 34, 50},
    {"s420", "317x213", "-sample 2x2", false, 50, 46, 50, 49},
    {"s440", "317x213", "-sample 1x2", false, 36, 48, 32, 50},
    {"s420odd", "301x199", "-sample 2x2 -quality 90", false, 50, 45, 50, 50},
    {"s420prog", "317x213", "-sample 2x2 -progressive", false, 50, 46, 50, 49},
    {"s444prog", "301x199", "-sample 1x1 -progressive", false, 50, 52, 50, 52},
    {"s420restart", "317x213", "-sample 2x2 -restart 1", false, 50, 46, 50, 49},
    {"s422restart", "301x199", "-sample 2x1 -restart 3B", false, 38, 48, 34, 50},
    {"gray", "317x213", "-grayscale", true, 58, 55, 58, 58},
    {"grayprog", "301x199", "-grayscale -progressive -restart 1", true, 58, 55, 58, 58},
    {"s420q100", "33x17", "-sample 2x2 -quality 100", false, 50, 36, 49, 41},
};

std::string ScaledFixture(const ScaledCase& c)
{
    const std::string dir = FixtureDir();
    const std::string source = dir + "/scaled-" + c.size + ".ppm";
    jpegtest::Run("test -f '" + source + "' || convert-im6.q16 '" + dir + "/src.ppm' -resize '" + c.size + "!' '" +
                  source + "'");
    const std::string jpeg = dir + "/scaled-" + c.name + ".jpg";
    jpegtest::Run(std::string("cjpeg ") + c.options + " -outfile '" + jpeg + "' '" + source + "'");
    return jpeg;
}

TEST(ScaledDecode, AgainstDjpegScale)
{
    for (const ScaledCase& c : kScaledCases) {
        const std::string file = ScaledFixture(c);
        const Bytes jpeg = jpegtest::ReadFile(file);
        const jpegtest::Image whole = jpegtest::Djpeg(file, "");
        for (uint32_t scale : {2u, 4u, 8u}) {
            SCOPED_TRACE(std::string(c.name) + " at 1/" + std::to_string(scale));
            const jpegtest::Image reference = jpegtest::Djpeg(file, "-scale 1/" + std::to_string(scale));
            const uint32_t channels = c.gray ? 1 : 3;
            // The eighth is the one-pixel-per-block decode of the options.
            const bool eighth = scale == 8;
            const auto ours = jpegtest::Decode(jpeg, c.gray ? PVJPEGFormatGray : PVJPEGFormatRGB, channels, eighth,
                                               true, eighth ? 1 : scale);
            ASSERT_EQ(ours.status, kPVJPEGNoErr);
            // The picture's size divided and rounded up, as libjpeg gives it; the eighth gives
            // whole MCUs, of which the picture's part is compared.
            const jpegtest::Image mine = eighth ? Cropped(ours.image, reference.width, reference.height) : ours.image;
            ASSERT_EQ(mine.width, reference.width);
            ASSERT_EQ(mine.height, reference.height);
            const jpegtest::Difference d = jpegtest::Compare(mine, reference);
            EXPECT_GE(d.psnr, eighth ? c.eighthFloor : c.floor);
            const jpegtest::Difference box = jpegtest::Compare(mine, BoxReduced(whole, scale));
            EXPECT_GE(box.psnr, eighth ? c.eighthBoxFloor : c.boxFloor);
            std::printf("%s 1/%u: %.2f dB against djpeg's, %.2f dB against the box\n", c.name, scale, d.psnr, box.psnr);
        }
    }
}

// Left at its DC, the eighth's subsampled colour changes no luma sample (grey output is the luma
// alone) and stays near libjpeg-turbo's eighth, whose 4:2:0 colour takes two samples a block.
TEST(ScaledDecode, EighthWithColourAtItsDC)
{
    for (const ScaledCase& c : kScaledCases) {
        SCOPED_TRACE(c.name);
        const std::string file = ScaledFixture(c);
        const Bytes jpeg = jpegtest::ReadFile(file);
        const auto detailGray = jpegtest::Decode(jpeg, PVJPEGFormatGray, 1, true, true, 1, true);
        const auto dcGray = jpegtest::Decode(jpeg, PVJPEGFormatGray, 1, true, true, 1, false);
        ASSERT_EQ(dcGray.status, kPVJPEGNoErr);
        EXPECT_TRUE(dcGray.image.pixels == detailGray.image.pixels);
        if (c.gray)
            continue;
        const jpegtest::Image reference = jpegtest::Djpeg(file, "-scale 1/8");
        const auto ours = jpegtest::Decode(jpeg, PVJPEGFormatRGB, 3, true, true, 1, false);
        ASSERT_EQ(ours.status, kPVJPEGNoErr);
        const jpegtest::Difference d =
            jpegtest::Compare(Cropped(ours.image, reference.width, reference.height), reference);
        // 33 dB at 4:2:0 but for the 33 x 17 picture, most of whose blocks are at an edge.
        EXPECT_GE(d.psnr, 29.0);
        std::printf("%s 1/8, colour at its DC: %.2f dB against djpeg's\n", c.name, d.psnr);
    }
}

// A flat block comes out flat at its own level: the reduced transforms keep the DC's scale.
TEST(ScaledDecode, FlatLevels)
{
    const std::string dir = FixtureDir();
    jpegtest::Run("cd '" + dir +
                  "' && convert-im6.q16 -size 40x24 'xc:rgb(200,60,30)' flat.ppm && cjpeg -sample 2x2 "
                  "-quality 95 -outfile flat.jpg flat.ppm");
    const Bytes jpeg = jpegtest::ReadFile(dir + "/flat.jpg");
    const auto full = jpegtest::Decode(jpeg, PVJPEGFormatRGB, 3);
    for (uint32_t scale : {2u, 4u}) {
        const auto ours = jpegtest::Decode(jpeg, PVJPEGFormatRGB, 3, false, true, scale);
        ASSERT_EQ(ours.image.width, 40 / scale);
        for (size_t i = 0; i < ours.image.pixels.size(); ++i)
            EXPECT_NEAR(ours.image.pixels[i], full.image.pixels[i % 3], 1) << i;
    }
}

// The AVX2 reduced transforms give the plain ones' samples bit for bit, at every size, on
// ordinary coefficients and on hostile ones (whose arithmetic wraps alike).
TEST(ScaledDecode, TransformsAgreeOnEveryPath)
{
    if (!PVJPEG::impl::AVX2Enabled())
        GTEST_SKIP() << "no AVX2";
    uint32_t seed = 99;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int trial = 0; trial < 200; ++trial) {
        uint16_t natural[64];
        int16_t block[64];
        const bool hostile = trial % 10 == 9;
        for (int n = 0; n < 64; ++n) {
            natural[n] = static_cast<uint16_t>(hostile ? next() : 1 + next() % 64);
            const int32_t range = hostile ? 65536 : (n == 0 ? 2048 : 256 >> (n / 16));
            block[n] = static_cast<int16_t>(static_cast<int32_t>(next() % range) - range / 2);
        }
        for (uint32_t w : {1u, 2u, 4u, 8u})
            for (uint32_t h : {1u, 2u, 4u, 8u}) {
                int32_t table[64];
                PVJPEG::impl::MakeScaledIDCTTable(natural, w, h, table);
                int16_t plain[64] = {}, vector[64] = {};
                PVJPEG::impl::ChooseScaledIDCT(w, h)(block, table, plain, 8);
                PVJPEG::impl::ChooseScaledIDCTAVX2(w, h)(block, table, vector, 8);
                for (int n = 0; n < 64; ++n)
                    ASSERT_EQ(plain[n], vector[n]) << w << "x" << h << " trial " << trial << " at " << n;
            }
    }
}

// The full-size reduced transform is the full transform itself.
TEST(ScaledDecode, WholeSizeIsTheFullTransform)
{
    uint16_t natural[64];
    int16_t block[64];
    for (int n = 0; n < 64; ++n) {
        natural[n] = static_cast<uint16_t>(2 + n % 13);
        block[n] = static_cast<int16_t>((n * 37) % 61 - 30);
    }
    PVJPEG::impl::IDCTTable full{};
    int32_t table[64];
    PVJPEG::impl::MakeScaledIDCTTable(natural, 8, 8, table);
    std::copy(table, table + 64, full.q);
    int16_t a[64], b[64];
    PVJPEG::impl::IDCTFull(block, &full, a, 8);
    PVJPEG::impl::ChooseScaledIDCT(8, 8)(block, table, b, 8);
    for (int n = 0; n < 64; ++n)
        EXPECT_EQ(a[n], b[n]) << n;
}

TEST(ScaledDecode, Refusals)
{
    const Bytes jpeg = jpegtest::ReadFile(ScaledFixture(kScaledCases[0]));
    PVJPEGDecoder* decoder = nullptr;
    ASSERT_EQ(PVJPEGDecoderCreateUsingData({jpeg.data(), static_cast<uint32_t>(jpeg.size())}, {1, 1}, true, nullptr,
                                           &decoder),
              0);
    for (uint32_t bad : {0u, 3u, 8u, 16u})
        EXPECT_EQ(PVJPEG::SetDecoderScale(decoder, bad), kPVJPEGErrParam) << bad;
    EXPECT_EQ(PVJPEG::SetDecoderScale(nullptr, 2), kPVJPEGErrParam);
    PVJPEGDecoderRelease(decoder);
}

// Damaged copies through the scaled decodes: a status, and under the sanitizers no stray access.
TEST(ScaledDecode, DamagedFiles)
{
    for (int index : {2, 5, 7}) {
        const Bytes jpeg = jpegtest::ReadFile(ScaledFixture(kScaledCases[index]));
        uint32_t seed = 12345;
        for (int trial = 0; trial < 40; ++trial) {
            Bytes damaged = jpeg;
            for (int k = 0; k < 6; ++k) {
                seed = seed * 1103515245u + 12345u;
                damaged[(seed >> 8) % damaged.size()] ^= static_cast<uint8_t>(seed >> 24 | 1);
            }
            if (trial % 4 == 3)
                damaged.resize(damaged.size() * (trial + 1) / 48);
            for (uint32_t scale : {2u, 4u}) {
                const auto r = jpegtest::Decode(damaged, PVJPEGFormatRGBX, 4, false, true, scale);
                EXPECT_LE(r.status, 0);
            }
        }
    }
}

}  // namespace
