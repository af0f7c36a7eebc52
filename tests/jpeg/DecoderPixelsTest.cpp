// Pixels against djpeg and turbojpeg; reduced sizes; bands; output formats; both processor paths.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstring>
#include <fstream>
#include <map>

#include "tests/jpeg/DecoderTestUtil.h"
#include "jpeg/DecoderCore.h"

namespace {

using jpegtest::Bytes;
using jpegtest::Compare;
using jpegtest::Decode;
using jpegtest::Fixture;
using jpegtest::Image;

// Runs body once on the SSE2 paths and once on the plain ones.
class BothPaths : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { PVJPEG::impl::SetForceScalar(GetParam()); }
    void TearDown() override { PVJPEG::impl::SetForceScalar(false); }
};

struct RGBCase {
    const char* file;
    // Against djpeg -dct int -nosmooth (accurate transform, chroma replicated as ours is).
    int maxDifferenceAccurate;
    // Against plain djpeg (accurate transform, smooth chroma upsampling): PSNR floor.
    double psnrDefault;
};

// Regression floors, measured on our own output: against the accurate, replicated djpeg output every file is within 3 levels at
// about 52 dB PSNR on the plain path, within 4 levels at 51.3 dB or more on the SSE2 path
// (its 16-bit transform of dense blocks rounds coarser), except ImageMagick's 70 x 46 rose
// (9 levels at 51 dB, saturated reds). Against plain djpeg, whose chroma upsampling is
// smooth: 4:4:4 files 51.8 dB (max 3); 4:2:0 43.8 dB (max 13); 4:2:2 45.9 dB; the rose
// 34.3 dB (max 47).
const RGBCase kRGBCases[] = {
    {"b420.jpg", 4, 43.5},
    {"b444.jpg", 4, 51.0},
    {"b422.jpg", 4, 45.5},
    {"b411v.jpg", 4, 43.5},
    {"restart.jpg", 4, 44.0},
    {"restartb.jpg", 4, 51.0},
    {"prog420.jpg", 4, 43.5},
    {"prog444.jpg", 4, 51.0},
    {"multiscan.jpg", 4, 44.0},
    {"q100.jpg", 3, 52.0},
    {"wide.jpg", 4, 51.0},
    {"im_prog.jpg", 9, 34.0},
    // Components named 'R', 'G', 'B' (no colour transform), with the 4:4:4 files' bounds.
    {"rgb.jpg", 4, 51.0},
    {"rgbprog.jpg", 4, 51.0},
};

class RGBAgainstDjpeg : public testing::TestWithParam<std::tuple<bool, RGBCase>> {
protected:
    void SetUp() override { PVJPEG::impl::SetForceScalar(std::get<0>(GetParam())); }
    void TearDown() override { PVJPEG::impl::SetForceScalar(false); }
};

TEST_P(RGBAgainstDjpeg, WithinRounding)
{
    const RGBCase& c = std::get<1>(GetParam());
    const Bytes jpeg = Fixture(c.file);
    const auto ours = Decode(jpeg, PVJPEGFormatRGB, 3);
    ASSERT_EQ(ours.headerStatus, 0);
    ASSERT_EQ(ours.status, 0);
    const std::string path = jpegtest::FixtureDir() + "/" + c.file;
    const Image fast = jpegtest::Djpeg(path, "-dct int -nosmooth -ppm");
    const auto dFast = Compare(ours.image, fast);
    EXPECT_LE(dFast.maxDifference, c.maxDifferenceAccurate) << c.file << " PSNR " << dFast.psnr;
    const Image plain = jpegtest::Djpeg(path, "-ppm");
    const auto dPlain = Compare(ours.image, plain);
    EXPECT_GE(dPlain.psnr, c.psnrDefault) << c.file << " max difference " << dPlain.maxDifference;
}

INSTANTIATE_TEST_SUITE_P(Files, RGBAgainstDjpeg, testing::Combine(testing::Bool(), testing::ValuesIn(kRGBCases)));

TEST_P(BothPaths, GreyAgainstDjpeg)
{
    for (const char* file : {"gray.jpg", "grayprog.jpg"}) {
        const auto ours = Decode(Fixture(file), PVJPEGFormatGray, 1);
        ASSERT_EQ(ours.status, 0);
        const Image theirs = jpegtest::Djpeg(jpegtest::FixtureDir() + "/" + file, "-dct fast -pnm");
        EXPECT_LE(Compare(ours.image, theirs).maxDifference, 2) << file;
        // Grey expanded to RGB is the grey value three times.
        const auto rgb = Decode(Fixture(file), PVJPEGFormatRGB, 3);
        ASSERT_EQ(rgb.status, 0);
        for (size_t i = 0; i < ours.image.pixels.size(); ++i)
            ASSERT_EQ(rgb.image.pixels[3 * i + 1], ours.image.pixels[i]);
    }
}

TEST(Paths, SSE2AndPlainAgree)
{
    for (const char* file : {"b420.jpg", "b444.jpg", "prog420.jpg", "gray.jpg", "q100.jpg"}) {
        for (int32_t format : {PVJPEGFormatRGB, PVJPEGFormatRGBX}) {
            const uint32_t channels = format == PVJPEGFormatRGB ? 3 : 4;
            PVJPEG::impl::SetForceScalar(true);
            const auto plain = Decode(Fixture(file), format, channels);
            PVJPEG::impl::SetForceScalar(false);
            const auto sse2 = Decode(Fixture(file), format, channels);
            // The inverse transforms agree exactly; colour conversion rounds differently.
            EXPECT_LE(Compare(plain.image, sse2.image).maxDifference, 1) << file;
        }
    }
}

TEST_P(BothPaths, CMYKAgainstTurbojpeg)
{
    for (const char* file : {"cmyk.jpg", "cmykprog.jpg"}) {
        const Bytes jpeg = Fixture(file);
        const auto ours = Decode(jpeg, PVJPEGFormatCMYK, 4);
        ASSERT_EQ(ours.status, 0);
        EXPECT_EQ(ours.header.colorFormat, PVJPEGFormatCMYK);
        tjhandle tj = tjInitDecompress();
        Bytes theirs(ours.image.pixels.size());
        ASSERT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), theirs.data(), ours.image.width, 0, ours.image.height,
                                TJPF_CMYK, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE),
                  0);
        tjDestroy(tj);
        Image ref = ours.image;
        ref.pixels = theirs;
        // Regression floor, measured on our own output: maximum difference 6; the YCCK conversion rounds twice (RGB, then 255 - x).
        EXPECT_LE(Compare(ours.image, ref).maxDifference, 6) << file;
    }
}

TEST(Formats, APP14IdentifierOfRealFilesSelectsCMYK)
{
    // ImageMagick's CMYK file carries the colour-transform segment with transform 2 (YCCK).
    Bytes jpeg = Fixture("cmyk.jpg");
    ASSERT_EQ(jpeg[2], 0xFF);
    ASSERT_EQ(jpeg[3], 0xEE);
    const uint8_t identifier[5] = {0x41, 0x64, 0x6F, 0x62, 0x65};
    ASSERT_EQ(std::memcmp(&jpeg[6], identifier, 5), 0);
    ASSERT_EQ(jpeg[6 + 11], 2);
    const auto ycck = Decode(jpeg, PVJPEGFormatCMYK, 4);
    // Transform 0 makes the components plain CMYK: written as stored, without conversion.
    jpeg[6 + 11] = 0;
    const auto cmyk = Decode(jpeg, PVJPEGFormatCMYK, 4);
    ASSERT_EQ(cmyk.status, 0);
    EXPECT_GT(Compare(ycck.image, cmyk.image).maxDifference, 50);
    const auto raw = Decode(Fixture("cmyk.jpg"), PVJPEGFormatCMYK, 4);
    EXPECT_EQ(raw.image.pixels, ycck.image.pixels);
    // Another identifier with transform 0 leaves the data YCCK.
    jpeg[6] = 'X';
    EXPECT_EQ(Decode(jpeg, PVJPEGFormatCMYK, 4).image.pixels, ycck.image.pixels);
}

TEST(Formats, RGBXBGRAAndRawLayouts)
{
    const Bytes jpeg = Fixture("b444.jpg");
    const auto rgb = Decode(jpeg, PVJPEGFormatRGB, 3);
    const auto rgbx = Decode(jpeg, PVJPEGFormatRGBX, 4);
    ASSERT_EQ(rgbx.status, 0);
    for (size_t i = 0; i < size_t{rgb.image.width} * rgb.image.height; ++i) {
        ASSERT_EQ(rgbx.image.pixels[4 * i + 3], 255);
        ASSERT_EQ(rgbx.image.pixels[4 * i], rgb.image.pixels[3 * i]);
    }
    // BGRA as the thumbnail library asks for it: planes at offsets 2, 1, 0, 3.
    PVJPEGDecoder* decoder = nullptr;
    ASSERT_EQ(PVJPEGDecoderCreateUsingData({jpeg.data(), uint32_t(jpeg.size())}, {1, 1}, true, nullptr, &decoder), 0);
    PVJPEGHeader header{};
    ASSERT_EQ(PVJPEGDecoderReadHeader(decoder, nullptr, &header), 0);
    Bytes bgra(size_t{header.width} * header.height * 4, 7);
    PVJPEGImageContent c{{bgra.data() + 2, bgra.data() + 1, bgra.data(), bgra.data() + 3}, 4, header.width * 4, 4};
    ASSERT_EQ(PVJPEGDecoderReadContent(decoder, PVJPEGFormatRGBX, c), 0);
    PVJPEGDecoderRelease(decoder);
    for (size_t i = 0; i < size_t{header.width} * header.height; ++i) {
        ASSERT_EQ(bgra[4 * i + 2], rgbx.image.pixels[4 * i]);
        ASSERT_EQ(bgra[4 * i], rgbx.image.pixels[4 * i + 2]);
        ASSERT_EQ(bgra[4 * i + 3], 255);
    }
    // RGB into four-byte pixels leaves the fourth byte alone.
    Bytes keep(size_t{header.width} * header.height * 4, 7);
    ASSERT_EQ(PVJPEGDecoderCreateUsingData({jpeg.data(), uint32_t(jpeg.size())}, {1, 1}, true, nullptr, &decoder), 0);
    PVJPEGImageContent k{{keep.data() + 2, keep.data() + 1, keep.data(), nullptr}, 4, header.width * 4, 3};
    ASSERT_EQ(PVJPEGDecoderReadContent(decoder, PVJPEGFormatRGB, k), 0);
    PVJPEGDecoderRelease(decoder);
    for (size_t i = 0; i < size_t{header.width} * header.height; ++i) {
        ASSERT_EQ(keep[4 * i + 3], 7);
        ASSERT_EQ(keep[4 * i + 1], rgbx.image.pixels[4 * i + 1]);
    }
    // Raw components and the first component (grey) of a colour image.
    const auto raw = Decode(jpeg, PVJPEGFormatRaw3, 3);
    const auto grey = Decode(jpeg, PVJPEGFormatGray, 1);
    ASSERT_EQ(raw.status, 0);
    const Image ycc = jpegtest::Djpeg(jpegtest::FixtureDir() + "/b444.jpg", "-dct fast -rgb -ppm");
    (void)ycc;
    for (size_t i = 0; i < grey.image.pixels.size(); ++i)
        ASSERT_EQ(raw.image.pixels[3 * i], grey.image.pixels[i]);
    // The same for a progressive image: the first component, not nothing.
    const auto progGrey = Decode(Fixture("prog444.jpg"), PVJPEGFormatGray, 1);
    const auto progRaw = Decode(Fixture("prog444.jpg"), PVJPEGFormatRaw3, 3);
    for (size_t i = 0; i < progGrey.image.pixels.size(); ++i)
        ASSERT_EQ(progRaw.image.pixels[3 * i], progGrey.image.pixels[i]);
}

TEST(Formats, UnknownFormatsAreRefused)
{
    const Bytes jpeg = Fixture("b420.jpg");
    for (int32_t format : {3, 7, -1})
        EXPECT_EQ(Decode(jpeg, format, 3).status, kPVJPEGErrParam) << format;
}

struct ReducedCase {
    const char* file;
    uint32_t width, height;  // ceil(w / (8 hMax)) hMax, ceil(h / (8 vMax)) vMax
};

TEST_P(BothPaths, ReducedSizesAndValues)
{
    const ReducedCase cases[] = {{"b420.jpg", 40, 28},     {"b444.jpg", 40, 27}, {"b422.jpg", 40, 27},
                                 {"prog420.jpg", 40, 28},  {"gray.jpg", 40, 27}, {"small.jpg", 4, 2},
                                 {"multiscan.jpg", 40, 28}};
    for (const auto& c : cases) {
        const auto rgb = Decode(Fixture(c.file), PVJPEGFormatRGB, 3, true);
        ASSERT_EQ(rgb.status, 0) << c.file;
        EXPECT_EQ(rgb.header.width, c.width) << c.file;
        EXPECT_EQ(rgb.header.height, c.height) << c.file;
        if (std::string(c.file) == "small.jpg")
            continue;
        // libjpeg's 1/8 scale is also one DC value per luma block (its subsampled chroma gets
        // a 2 x 2 transform instead of our replication), so the luma planes are compared.
        const auto ours = Decode(Fixture(c.file), PVJPEGFormatGray, 1, true);
        ASSERT_EQ(ours.status, 0) << c.file;
        const Image theirs =
            jpegtest::Djpeg(jpegtest::FixtureDir() + "/" + c.file, "-grayscale -scale 1/8 -dct fast -pnm");
        int maxDiff = 0;
        for (uint32_t y = 0; y < std::min(theirs.height, ours.image.height); ++y)
            for (uint32_t x = 0; x < std::min(theirs.width, ours.image.width); ++x)
                maxDiff = std::max(maxDiff, std::abs(int{ours.image.pixels[y * ours.image.width + x]} -
                                                     int{theirs.pixels[y * theirs.width + x]}));
        EXPECT_LE(maxDiff, 1) << c.file;
    }
    // Without chroma subsampling the reduced RGB pixels match libjpeg's 1/8 scale too.
    const auto ours = Decode(Fixture("b444.jpg"), PVJPEGFormatRGB, 3, true);
    const Image theirs = jpegtest::Djpeg(jpegtest::FixtureDir() + "/b444.jpg", "-scale 1/8 -dct fast -ppm");
    EXPECT_LE(Compare(ours.image, theirs).maxDifference, 2);
}
// Files whose components are named 'R', 'G', 'B' hold RGB: no YCbCr transform, in every
// output format and at reduced size (libjpeg's grey is 0.299 R + 0.587 G + 0.114 B too).
TEST_P(BothPaths, RGBComponentsAgainstDjpeg)
{
    struct Case {
        const char* file;
        int32_t format;
        uint32_t channels;
        bool reduced;
        const char* djpegOptions;
        int maxDifference;
    };
    const Case cases[] = {
        {"rgb.jpg", PVJPEGFormatRGB, 3, false, "-dct int -ppm", 4},
        {"rgbprog.jpg", PVJPEGFormatRGB, 3, false, "-dct int -ppm", 4},
        {"rgb.jpg", PVJPEGFormatGray, 1, false, "-dct int -grayscale -pnm", 4},
        {"rgb.jpg", PVJPEGFormatRGB, 3, true, "-scale 1/8 -dct fast -ppm", 2},
        {"rgbprog.jpg", PVJPEGFormatRGB, 3, true, "-scale 1/8 -dct fast -ppm", 2},
    };
    for (const auto& c : cases) {
        const auto ours = Decode(Fixture(c.file), c.format, c.channels, c.reduced);
        ASSERT_EQ(ours.headerStatus, 0) << c.file;
        ASSERT_EQ(ours.status, 0) << c.file;
        const Image theirs = jpegtest::Djpeg(jpegtest::FixtureDir() + "/" + c.file, c.djpegOptions);
        ASSERT_EQ(theirs.width, ours.image.width) << c.file;
        ASSERT_EQ(theirs.height, ours.image.height) << c.file;
        EXPECT_LE(Compare(ours.image, theirs).maxDifference, c.maxDifference) << c.file << " " << c.djpegOptions;
    }
    // A JFIF segment, or a colour-transform segment asking for the transform, names the
    // components YCbCr whatever their identifiers (libjpeg reads the markers first).
    const auto renamed = [](const char* from, const char* to, bool transform) {
        Bytes jpeg = Fixture(from);
        const size_t sof = jpegtest::FindSegment(jpeg, 0xC0), sos = jpegtest::FindSegment(jpeg, 0xDA);
        for (int k = 0; k < 3; ++k)
            jpeg[sof + 10 + 3 * k] = jpeg[sos + 5 + 2 * k] = static_cast<uint8_t>("RGB"[k]);
        if (transform)
            jpeg[jpegtest::FindSegment(jpeg, 0xEE) + 4 + 11] = 1;
        std::ofstream(jpegtest::FixtureDir() + "/" + to, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
        return std::string(to);
    };
    // RGB samples read as YCbCr saturate often, where the conversions' rounding differs more.
    const std::pair<std::string, int> marked[] = {{renamed("b444.jpg", "jfif_rgbids.jpg", false), 4},
                                                  {renamed("rgb.jpg", "transform_rgbids.jpg", true), 10}};
    for (const auto& [file, bound] : marked) {
        const auto ours = Decode(jpegtest::ReadFile(jpegtest::FixtureDir() + "/" + file), PVJPEGFormatRGB, 3);
        ASSERT_EQ(ours.status, 0) << file;
        const Image theirs = jpegtest::Djpeg(jpegtest::FixtureDir() + "/" + file, "-dct int -ppm");
        EXPECT_LE(Compare(ours.image, theirs).maxDifference, bound) << file;
    }
    // RGBX carries the same colours with a filled fourth byte.
    const auto rgb = Decode(Fixture("rgb.jpg"), PVJPEGFormatRGB, 3);
    const auto rgbx = Decode(Fixture("rgb.jpg"), PVJPEGFormatRGBX, 4);
    ASSERT_EQ(rgbx.status, 0);
    for (size_t i = 0; i < size_t{rgb.image.width} * rgb.image.height; ++i) {
        ASSERT_EQ(rgbx.image.pixels[i * 4 + 3], 255) << i;
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(rgbx.image.pixels[i * 4 + k], rgb.image.pixels[i * 3 + k]) << i;
    }
}

// Records every band; checks that they cover the image exactly once.
struct BandRecorder {
    uint32_t bandHeight = 0, width = 0, begins = 0, ends = 0;
    std::vector<std::pair<uint32_t, uint32_t>> bands;  // position, size
    Bytes pixels;
    uint32_t failAt = 0xFFFFFFFF;

    PVJPEGTiledContentWriter Writer()
    {
        return {this,
                [](void* r, uint32_t h, uint32_t w) {
                    auto* self = static_cast<BandRecorder*>(r);
                    self->bandHeight = h;
                    self->width = w;
                    self->begins++;
                    self->pixels.assign(size_t{w} * 70000, 0);
                    return true;
                },
                [](void* r, uint32_t position, uint32_t, PVJPEGImageContent* c) {
                    auto* self = static_cast<BandRecorder*>(r);
                    if (self->bands.size() == self->failAt)
                        return false;
                    *c = PVJPEGImageContent{};
                    c->planes[0] = self->pixels.data() + size_t{position & 0xFFFF} * self->width;
                    c->columnStep = 1;
                    c->rowStep = static_cast<int32_t>(self->width);
                    c->planeCount = 1;
                    return true;
                },
                [](void* r, uint32_t position, uint32_t size, PVJPEGImageContent) {
                    static_cast<BandRecorder*>(r)->bands.emplace_back(position, size);
                    return true;
                },
                [](void* r) { static_cast<BandRecorder*>(r)->ends++; }};
    }
};

int32_t DecodeTiled(const Bytes& jpeg, BandRecorder& rec, bool reduced, PVJPEGHeader* header = nullptr)
{
    PVJPEGDecoder* decoder = nullptr;
    PVJPEGDecodeOptions o{1, 1};
    if (reduced)
        o = {8, 8};
    // Damaged inputs are among the cases: a failure here shows in the content read's status.
    (void)PVJPEGDecoderCreateUsingData({jpeg.data(), uint32_t(jpeg.size())}, o, true, nullptr, &decoder);
    PVJPEGHeader h{};
    (void)PVJPEGDecoderReadHeader(decoder, nullptr, &h);
    if (header)
        *header = h;
    const int32_t status = PVJPEGDecoderReadTiledContent(decoder, PVJPEGFormatGray, rec.Writer());
    PVJPEGDecoderRelease(decoder);
    return status;
}

TEST(Tiles, BandsCoverTheImageOnce)
{
    for (const char* file : {"b420.jpg", "b444.jpg", "prog420.jpg", "multiscan.jpg", "small.jpg", "gray.jpg"}) {
        for (bool reduced : {false, true}) {
            BandRecorder rec;
            PVJPEGHeader h{};
            ASSERT_EQ(DecodeTiled(Fixture(file), rec, reduced, &h), 0) << file;
            EXPECT_EQ(rec.begins, 1u);
            EXPECT_EQ(rec.ends, 1u);
            EXPECT_EQ(rec.width, h.width);
            uint32_t next = 0;
            for (const auto& [position, size] : rec.bands) {
                EXPECT_EQ(position >> 16, 0u);
                EXPECT_EQ(position & 0xFFFF, next) << file;
                EXPECT_EQ(size >> 16, h.width);
                EXPECT_LE(size & 0xFFFF, rec.bandHeight);
                next += size & 0xFFFF;
            }
            EXPECT_EQ(next, h.height) << file << (reduced ? " reduced" : "");
        }
    }
    // 17 x 9 with 2 x 2 luma sampling: one band of 16 rows clipped to 9, 17 columns.
    BandRecorder rec;
    ASSERT_EQ(DecodeTiled(Fixture("small.jpg"), rec, false), 0);
    EXPECT_EQ(rec.bandHeight, 16u);
    ASSERT_EQ(rec.bands.size(), 1u);
    EXPECT_EQ(rec.bands[0].second, (17u << 16) | 9u);
}

TEST(Tiles, FailingBandProcStopsWithStatus)
{
    for (const char* file : {"b420.jpg", "prog420.jpg"}) {
        BandRecorder rec;
        rec.failAt = 2;
        EXPECT_EQ(DecodeTiled(Fixture(file), rec, false), kPVJPEGErrBandCallback);
        EXPECT_EQ(rec.bands.size(), 2u);
        EXPECT_EQ(rec.ends, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, BothPaths, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Plain" : "SSE2"; });

}  // namespace
