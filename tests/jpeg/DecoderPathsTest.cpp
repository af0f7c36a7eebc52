// The decoder's processor paths side by side in one run: plain, SSE2 and AVX2 (the last two
// the same on a processor without AVX2). The AVX2 routines must give exactly what the SSE2
// ones give; both stay within rounding of the plain path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "jpeg/ColorConvert.h"
#include "jpeg/DecoderCore.h"
#include "jpeg/IDCT.h"
#include "tests/jpeg/DecoderTestUtil.h"

namespace {

using namespace PVJPEG::impl;
using jpegtest::Bytes;

bool HasAVX2()
{
    return __builtin_cpu_supports("avx2");
}

enum class Path { Plain, SSE2, AVX2 };
const char* Name(Path p)
{
    return p == Path::Plain ? "plain" : p == Path::SSE2 ? "SSE2" : "AVX2";
}

// Forces a path for the decodes made while it lives.
class ForcePath {
public:
    explicit ForcePath(Path p)
    {
        SetForceScalar(p == Path::Plain);
        SetForceNoAVX2(p == Path::SSE2);
    }
    ~ForcePath()
    {
        SetForceScalar(false);
        SetForceNoAVX2(false);
    }
};

TEST(ProcessorPaths, SwitchesSelectThePaths)
{
    {
        ForcePath p(Path::Plain);
        EXPECT_FALSE(SSE2Enabled());
        EXPECT_FALSE(AVX2Enabled());
    }
    {
        ForcePath p(Path::SSE2);
        EXPECT_TRUE(SSE2Enabled());
        EXPECT_FALSE(AVX2Enabled());
    }
    EXPECT_EQ(AVX2Enabled(), HasAVX2());
}

// --- inverse transforms ---

struct DecoderPathsBlock {
    int16_t coefficients[64];
    IDCTTable table;
};

// Non-zero coefficients only within the top-left size x size. `hostile`: any 16-bit
// coefficients and table entries, as damaged files can hold; otherwise values of real 8-bit
// data (|F| <= 1024 after dequantisation) and quantisers of at least 2.
DecoderPathsBlock DecoderPathsRandomBlock(std::mt19937& random, int size, bool hostile)
{
    static const double kScale[8] = {1.0, 1.387039845, 1.306562965, 1.175875602,
                                     1.0, 0.785694958, 0.541196100, 0.275899379};
    DecoderPathsBlock b{};
    for (int n = 0; n < 64; ++n) {
        const bool inside = (n >> 3) < size && (n & 7) < size;
        const int q = hostile ? 1 + static_cast<int>(random() % 255) : 2 + static_cast<int>(random() % 60);
        b.table.q[n] = static_cast<int32_t>(q * kScale[n >> 3] * kScale[n & 7] * 65536.0 + 0.5);
        if (!inside || random() % 4 == 0)
            continue;
        if (hostile) {
            b.coefficients[n] = static_cast<int16_t>(random());
        } else {
            const int limit = 1024 / q / (n == 0 ? 1 : 4);
            b.coefficients[n] = static_cast<int16_t>(static_cast<int>(random() % (2 * limit + 1)) - limit);
        }
    }
    SplitIDCTTable(b.table);
    b.table.fast16 = true;
    return b;
}

TEST(ProcessorPaths, ExactAVX2TransformsEqualThePlainOne)
{
    if (!HasAVX2())
        GTEST_SKIP() << "no AVX2 on this processor";
    struct Case {
        const char* name;
        IDCTFunction avx2;
        int size;
    };
    const Case cases[] = {{"2x2", IDCT2x2AVX2, 2}, {"4x4", IDCT4x4AVX2, 4}, {"full", IDCTFullAVX2, 8}};
    std::mt19937 random(7);
    for (const Case& c : cases)
        for (bool hostile : {false, true})
            for (int round = 0; round < 2000; ++round) {
                const DecoderPathsBlock b = DecoderPathsRandomBlock(random, c.size, hostile);
                // Samples land in a wider buffer to catch writes outside the block.
                int16_t plain[64], avx2[8 * 12];
                std::fill(std::begin(avx2), std::end(avx2), int16_t{0x5A5A});
                IDCTFull(b.coefficients, &b.table, plain, 8);
                c.avx2(b.coefficients, &b.table, avx2, 12);
                for (int r = 0; r < 8; ++r) {
                    ASSERT_EQ(0, std::memcmp(plain + r * 8, avx2 + r * 12, 16))
                        << c.name << (hostile ? " hostile" : "") << " round " << round << " row " << r;
                    for (int x = 8; x < 12; ++x)
                        ASSERT_EQ(avx2[r * 12 + x], 0x5A5A) << c.name;
                }
            }
}

// Two blocks of one table through one call: the exact 4 x 4 pair equals the plain transform,
// the 16-bit pair the SSE2 16-bit transform, block by block.
TEST(ProcessorPaths, PairedTransformsEqualTheSingleOnes)
{
    if (!HasAVX2())
        GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 random(8);
    for (bool hostile : {false, true})
        for (int round = 0; round < 3000; ++round) {
            const int size = round % 2 ? 4 : 2;
            const DecoderPathsBlock a = DecoderPathsRandomBlock(random, size, hostile);
            const DecoderPathsBlock b = DecoderPathsRandomBlock(random, size, hostile);
            int16_t single[2][64], pair[2][64];
            IDCTFull(a.coefficients, &a.table, single[0], 8);
            IDCTFull(b.coefficients, &a.table, single[1], 8);
            IDCT4x4PairAVX2(a.coefficients, b.coefficients, &a.table, pair[0], pair[1], 8);
            ASSERT_EQ(0, std::memcmp(single, pair, sizeof single)) << "4x4, " << (hostile ? "hostile " : "") << round;

            const DecoderPathsBlock c = DecoderPathsRandomBlock(random, 8, hostile);
            const DecoderPathsBlock d = DecoderPathsRandomBlock(random, 8, hostile);
            IDCTFast16SSE2(c.coefficients, &c.table, single[0], 8);
            IDCTFast16SSE2(d.coefficients, &c.table, single[1], 8);
            IDCTFast16PairAVX2(c.coefficients, d.coefficients, &c.table, pair[0], pair[1], 8);
            ASSERT_EQ(0, std::memcmp(single, pair, sizeof single))
                << "16-bit, " << (hostile ? "hostile " : "") << round;
        }
}

// --- colour conversion ---

// A row's planes inside one buffer: columnStep and the offset of each channel's first byte.
struct Layout {
    const char* name;
    int32_t columnStep;
    int channels;
    ptrdiff_t offsets[4];
};

const Layout kLayouts[] = {
    {"planar RGB", 1, 3, {0, 200, 400, 0}},
    {"planar RGBX", 1, 4, {0, 200, 400, 600}},
    {"RGBA", 4, 4, {0, 1, 2, 3}},
    {"BGRA", 4, 4, {2, 1, 0, 3}},
    {"RGB in four bytes", 4, 3, {0, 1, 2, 0}},
    {"RGB after a kept byte", 4, 3, {1, 2, 3, 0}},
    {"GBR with fill", 4, 4, {2, 0, 1, 3}},
    {"RGB packed", 3, 3, {0, 1, 2, 0}},
};

using HalfConvert = void (*)(const int16_t* const*, uint32_t, const StoreLayout&, const RowOutput&);

std::vector<uint8_t> ConvertInto(const Layout& l, const int16_t* const* rows, uint32_t count, bool half, bool avx2)
{
    // The buffer ends at the row's last byte, so that the address sanitizer sees any store
    // past it (a kept byte is stored back unchanged, which a comparison cannot see).
    ptrdiff_t end = 0;
    for (int k = 0; k < l.channels; ++k)
        end = std::max(end, l.offsets[k] + (count ? static_cast<ptrdiff_t>(count - 1) * l.columnStep + 1 : 0));
    std::vector<uint8_t> buffer(8 + end, 0xC3);
    RowOutput out{};
    out.columnStep = l.columnStep;
    for (int k = 0; k < l.channels; ++k)
        out.planes[k] = buffer.data() + 8 + l.offsets[k];
    const bool fill = l.channels == 4;
    if (avx2) {
        const StoreLayout layout = DescribeStore(out, fill);
        (half ? ConvertYCCHalfToRGBAVX2 : ConvertYCCToRGBAVX2)(rows, count, layout, out);
        return buffer;
    }
    const uint32_t done =
        half ? ConvertYCCHalfToRGBSSE2(rows, count, fill, out) : ConvertYCCToRGBSSE2(rows, count, fill, out);
    EXPECT_EQ(done, count);
    return buffer;
}

TEST(ProcessorPaths, AVX2ColourConversionEqualsSSE2)
{
    if (!HasAVX2())
        GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 random(9);
    // Samples of real images and samples far outside the tables' range.
    auto sample = [&](bool wild) {
        return wild ? static_cast<int16_t>(random()) : static_cast<int16_t>(static_cast<int>(random() % 2400) - 1200);
    };
    for (const Layout& l : kLayouts)
        for (bool half : {false, true})
            for (uint32_t count : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 63u, 64u, 65u, 100u, 130u}) {
                for (bool wild : {false, true}) {
                    std::vector<int16_t> samples[3];
                    for (auto& s : samples) {
                        s.resize(count + 48);
                        for (auto& v : s)
                            v = sample(wild);
                    }
                    const int16_t* rows[4] = {samples[0].data(), samples[1].data(), samples[2].data(), nullptr};
                    const auto sse2 = ConvertInto(l, rows, count, half, false);
                    const auto avx2 = ConvertInto(l, rows, count, half, true);
                    ASSERT_EQ(sse2, avx2) << l.name << (half ? ", half chroma" : "") << ", " << count << " pixels"
                                          << (wild ? ", wild samples" : "");
                }
            }
}

// The AVX2 routines that take the plain path's arithmetic give exactly its pixels, in every
// layout, from sample rows allocated at their exact length (so that the address sanitizer sees
// a read past a row's end), with samples of real images and samples of any 16-bit value.
struct ExactKind {
    const char* name;
    ColorKind kind;
    int components;
    int channels;  // written
    bool fill;
    void (*avx2)(const int16_t* const*, uint32_t, const StoreLayout&, const RowOutput&);
};

void GrayToRGB(const int16_t* const* rows, uint32_t count, const StoreLayout& layout, const RowOutput& out)
{
    ConvertGrayToRGBAVX2(rows[0], count, layout, out);
}

const ExactKind kExactKinds[] = {
    {"grey to RGB", ColorKind::GrayToRGB, 1, 3, false, GrayToRGB},
    {"grey to RGBX", ColorKind::GrayToRGB, 1, 4, true, GrayToRGB},
    {"three levels", ColorKind::Raw3, 3, 3, false, ConvertLevels3AVX2},
    {"RGB to RGBX", ColorKind::RGBToRGB, 3, 4, true, ConvertLevels3AVX2},
    {"CMYK", ColorKind::CMYK4, 4, 4, false, ConvertLevels4AVX2},
    {"CMYK to RGB", ColorKind::CMYKToRGB, 4, 3, false, ConvertCMYKToRGBAVX2},
    {"CMYK to RGBX", ColorKind::CMYKToRGB, 4, 4, true, ConvertCMYKToRGBAVX2},
    {"YCCK to RGB", ColorKind::YCCKToRGB, 4, 3, false, ConvertYCCKToRGBAVX2},
    {"YCCK to RGBX", ColorKind::YCCKToRGB, 4, 4, true, ConvertYCCKToRGBAVX2},
    {"YCCK to CMYK", ColorKind::YCCKToCMYK, 4, 4, false, ConvertYCCKToCMYKAVX2},
};

// A row of count pixels laid out as l inside a buffer that ends at its last byte.
struct RowBuffer {
    std::vector<uint8_t> bytes;
    RowOutput out{};
    RowBuffer(const Layout& l, uint32_t count)
    {
        ptrdiff_t end = 0;
        for (int k = 0; k < l.channels; ++k)
            end = std::max(end, l.offsets[k] + (count ? static_cast<ptrdiff_t>(count - 1) * l.columnStep + 1 : 0));
        bytes.assign(8 + end, 0xC3);
        out.columnStep = l.columnStep;
        for (int k = 0; k < l.channels; ++k)
            out.planes[k] = bytes.data() + 8 + l.offsets[k];
    }
};

const uint32_t kRowLengths[] = {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, 130u};

TEST(ProcessorPaths, ExactAVX2ColourConversionEqualsThePlainPath)
{
    if (!HasAVX2())
        GTEST_SKIP() << "no AVX2 on this processor";
    EXPECT_EQ(PVJPEGLibInit(), kPVJPEGNoErr);
    std::mt19937 random(11);
    for (const ExactKind& e : kExactKinds)
        for (const Layout& l : kLayouts) {
            if (l.channels != e.channels)
                continue;
            for (uint32_t count : kRowLengths)
                for (bool wild : {false, true}) {
                    std::vector<int16_t> samples[4];
                    const int16_t* rows[4] = {};
                    for (int k = 0; k < e.components; ++k) {
                        samples[k].resize(count);
                        for (auto& v : samples[k])
                            v = wild ? static_cast<int16_t>(random())
                                     : static_cast<int16_t>(static_cast<int>(random() % 2400) - 1200);
                        rows[k] = samples[k].data();
                    }
                    RowBuffer plain(l, count), avx2(l, count);
                    ConvertRow(e.kind, e.fill, rows, count, plain.out, false);
                    e.avx2(rows, count, DescribeStore(avx2.out, e.channels == 4), avx2.out);
                    ASSERT_EQ(plain.bytes, avx2.bytes)
                        << e.name << ", " << l.name << ", " << count << " pixels" << (wild ? ", wild samples" : "");
                }
        }
}

// Every luma sample against K levels spread over 0 to 255, with chroma of both signs: every
// red, green and blue before the division by 255 meets many K.
TEST(ProcessorPaths, AVX2YCCKEqualsThePlainPathOverTheLumaRange)
{
    if (!HasAVX2())
        GTEST_SKIP() << "no AVX2 on this processor";
    EXPECT_EQ(PVJPEGLibInit(), kPVJPEGNoErr);
    const uint32_t count = 16384 + 5;
    std::vector<int16_t> samples[4];
    for (auto& s : samples)
        s.resize(count);
    const Layout& bgra = kLayouts[3];
    for (int round = 0; round < 12; ++round) {
        for (uint32_t i = 0; i < count; ++i) {
            samples[0][i] = static_cast<int16_t>(static_cast<int>(i) - 8192);
            samples[1][i] = static_cast<int16_t>((round % 3 - 1) * 300 + static_cast<int>(i % 7));
            samples[2][i] = static_cast<int16_t>((round % 4 - 2) * 250 - static_cast<int>(i % 5));
            samples[3][i] = static_cast<int16_t>(static_cast<int>((i * 37 + round * 11) % 256) * 8 - 1024);
        }
        const int16_t* rows[4] = {samples[0].data(), samples[1].data(), samples[2].data(), samples[3].data()};
        for (const ExactKind& e : kExactKinds) {
            if (e.kind != ColorKind::YCCKToRGB && e.kind != ColorKind::YCCKToCMYK)
                continue;
            const Layout& l = e.channels == 4 ? bgra : kLayouts[4];
            RowBuffer plain(l, count), avx2(l, count);
            ConvertRow(e.kind, e.fill, rows, count, plain.out, false);
            e.avx2(rows, count, DescribeStore(avx2.out, e.channels == 4), avx2.out);
            ASSERT_EQ(plain.bytes, avx2.bytes) << e.name << ", round " << round;
        }
    }
}

TEST(ProcessorPaths, AVX2GreyLevelsEqualThePlainPath)
{
    if (!HasAVX2())
        GTEST_SKIP() << "no AVX2 on this processor";
    EXPECT_EQ(PVJPEGLibInit(), kPVJPEGNoErr);
    std::mt19937 random(12);
    for (uint32_t count : kRowLengths)
        for (int round = 0; round < 4; ++round) {
            std::vector<int16_t> samples(count);
            for (auto& v : samples)
                v = round % 2 ? static_cast<int16_t>(random())
                              : static_cast<int16_t>(static_cast<int>(random() % 2400) - 1200);
            const int16_t* rows[4] = {samples.data()};
            std::vector<uint8_t> plain(count, 0xC3), avx2(count, 0xC3);
            RowOutput out{};
            out.columnStep = 1;
            out.planes[0] = plain.data();
            ConvertRow(ColorKind::GrayToGray, false, rows, count, out, false);
            ConvertGrayAVX2(samples.data(), count, avx2.data());
            ASSERT_EQ(plain, avx2) << count << " pixels, round " << round;
        }
}

// Replication by 1 to 4 from a source row of exactly the samples it needs, into a row of
// exactly count samples.
TEST(ProcessorPaths, AVX2WideningReplicates)
{
    if (!HasAVX2())
        GTEST_SKIP() << "no AVX2 on this processor";
    for (uint32_t factor = 1; factor <= 4; ++factor)
        for (uint32_t count : kRowLengths) {
            std::vector<int16_t> src((count + factor - 1) / factor);
            for (size_t i = 0; i < src.size(); ++i)
                src[i] = static_cast<int16_t>(i * 977 + 3);
            std::vector<int16_t> wide(count, 0x5A5A);
            WidenAVX2(src.data(), factor, count, wide.data());
            for (uint32_t x = 0; x < count; ++x)
                ASSERT_EQ(wide[x], src[x / factor]) << "factor " << factor << ", " << count << " samples, at " << x;
        }
}

// --- whole decodes ---

// Decodes into a buffer laid out as `l` (rows of width pixels), filled beforehand with a
// value that no path writes over by accident.
std::vector<uint8_t> DecodeWith(const Bytes& jpeg, int32_t format, const Layout& l, int32_t* status)
{
    EXPECT_EQ(PVJPEGLibInit(), kPVJPEGNoErr);
    PVJPEGDecoder* decoder = nullptr;
    EXPECT_EQ(PVJPEGDecoderCreateUsingData({jpeg.data(), static_cast<uint32_t>(jpeg.size())}, {1, 1}, false, nullptr,
                                           &decoder),
              0);
    PVJPEGHeader header{};
    *status = PVJPEGDecoderReadHeader(decoder, nullptr, &header);
    std::vector<uint8_t> pixels;
    if (*status == 0 && uint64_t{header.width} * header.height <= 4000000) {
        const size_t plane = size_t{header.width} * header.height;
        const bool planar = l.columnStep == 1;
        pixels.assign(planar ? plane * 4 : plane * l.columnStep, 0xA7);
        PVJPEGImageContent content{};
        for (int k = 0; k < l.channels; ++k)
            content.planes[k] = pixels.data() + (planar ? k * plane : static_cast<size_t>(l.offsets[k]));
        content.columnStep = l.columnStep;
        content.rowStep = static_cast<int32_t>(planar ? header.width : header.width * l.columnStep);
        content.planeCount = static_cast<uint8_t>(l.channels);
        *status = PVJPEGDecoderReadContent(decoder, format, content);
    }
    PVJPEGDecoderRelease(decoder);
    return pixels;
}

int DecoderPathsMaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int d = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

const char* const kDecoderPathsFiles[] = {"b420.jpg",    "b444.jpg",    "b422.jpg", "b411v.jpg",     "restart.jpg",
                                          "prog420.jpg", "prog444.jpg", "q100.jpg", "multiscan.jpg", "small.jpg",
                                          "wide.jpg",    "im_prog.jpg", "gray.jpg", "cmyk.jpg",      "rgb.jpg"};

TEST(ProcessorPaths, EveryPathAgainstThePlainPath)
{
    for (const char* file : kDecoderPathsFiles) {
        const Bytes jpeg = jpegtest::Fixture(file);
        for (const Layout& l : kLayouts) {
            const int32_t format = l.channels == 4 ? PVJPEGFormatRGBX : PVJPEGFormatRGB;
            std::vector<uint8_t> out[3];
            int32_t status[3] = {};
            for (Path p : {Path::Plain, Path::SSE2, Path::AVX2}) {
                ForcePath force(p);
                out[static_cast<int>(p)] = DecodeWith(jpeg, format, l, &status[static_cast<int>(p)]);
            }
            for (Path p : {Path::SSE2, Path::AVX2}) {
                EXPECT_EQ(status[static_cast<int>(p)], status[0]) << file << ", " << l.name << ", " << Name(p);
                // The vector paths round dense blocks' transforms (within half a level) and
                // colour conversion (within a level) their own way; together, and through
                // CMYK's products, within two levels of the plain path.
                EXPECT_LE(DecoderPathsMaxDifference(out[0], out[static_cast<int>(p)]), 2)
                    << file << ", " << l.name << ", " << Name(p);
            }
            EXPECT_TRUE(out[1] == out[2]) << file << ", " << l.name << ": AVX2 differs from SSE2";
        }
    }
}

// Sampling factors that are widened by 3 and 4, made here by cjpeg from the fixtures' source.
Bytes WideFactorFixture(const char* sample)
{
    jpegtest::Fixture("b420.jpg");
    const std::string name = std::string("sample") + sample + ".jpg";
    jpegtest::Run("cd '" + jpegtest::FixtureDir() + "' && cjpeg -quality 90 -sample " + sample + " src.ppm > " + name);
    return jpegtest::ReadFile(jpegtest::FixtureDir() + "/" + name);
}

// The output formats other than RGB: grey, the first component, three levels, CMYK from YCCK
// and from CMYK (the same file with its APP14 transform set to none), and wide sampling factors.
TEST(ProcessorPaths, OtherFormatsAndFactorsOnEveryPath)
{
    const Layout grey{"grey", 1, 1, {0, 0, 0, 0}};
    Bytes cmykNoTransform = jpegtest::Fixture("cmyk.jpg");
    const size_t app14 = jpegtest::FindSegment(cmykNoTransform, 0xEE);
    ASSERT_NE(app14, std::string::npos);
    // FF EE, length, "Adobe", version, flags0, flags1, transform.
    ASSERT_EQ(cmykNoTransform[app14 + 15], 2);
    cmykNoTransform[app14 + 15] = 0;
    struct Case {
        const char* name;
        Bytes jpeg;
        int32_t format;
        int channels;
    };
    const Case cases[] = {
        {"grey", jpegtest::Fixture("gray.jpg"), PVJPEGFormatGray, 1},
        {"first component", jpegtest::Fixture("b444.jpg"), PVJPEGFormatGray, 1},
        {"three levels", jpegtest::Fixture("b420.jpg"), PVJPEGFormatRaw3, 3},
        {"YCCK to CMYK", jpegtest::Fixture("cmyk.jpg"), PVJPEGFormatCMYK, 4},
        {"CMYK", cmykNoTransform, PVJPEGFormatCMYK, 4},
        {"CMYK to RGBX", cmykNoTransform, PVJPEGFormatRGBX, 4},
        {"CMYK to RGB", cmykNoTransform, PVJPEGFormatRGB, 3},
        {"4x1 to RGBX", WideFactorFixture("4x1"), PVJPEGFormatRGBX, 4},
        {"3x1 to RGB", WideFactorFixture("3x1"), PVJPEGFormatRGB, 3},
        {"4x2 to RGBX", WideFactorFixture("4x2"), PVJPEGFormatRGBX, 4},
    };
    for (const Case& c : cases)
        for (const Layout& l : kLayouts) {
            if (l.channels != c.channels && !(c.channels == 1 && &l == kLayouts))
                continue;
            const Layout& used = c.channels == 1 ? grey : l;
            std::vector<uint8_t> out[3];
            int32_t status[3] = {};
            for (Path p : {Path::Plain, Path::SSE2, Path::AVX2}) {
                ForcePath force(p);
                out[static_cast<int>(p)] = DecodeWith(c.jpeg, c.format, used, &status[static_cast<int>(p)]);
            }
            EXPECT_EQ(status[0], 0) << c.name;
            ASSERT_FALSE(out[0].empty()) << c.name;
            for (Path p : {Path::SSE2, Path::AVX2}) {
                EXPECT_EQ(status[static_cast<int>(p)], status[0]) << c.name << ", " << used.name << ", " << Name(p);
                // The vector transforms' rounding, carried through YCC's factors (up to 1.772).
                EXPECT_LE(DecoderPathsMaxDifference(out[0], out[static_cast<int>(p)]), 3)
                    << c.name << ", " << used.name << ", " << Name(p);
            }
            EXPECT_TRUE(out[1] == out[2]) << c.name << ", " << used.name << ": AVX2 differs from SSE2";
        }
}

// Damaged files drive hostile coefficients and samples through every routine.
TEST(ProcessorPaths, AVX2EqualsSSE2OnDamagedFiles)
{
    const Layout& bgra = kLayouts[3];
    const Layout& planar = kLayouts[0];
    for (const char* file : {"b420.jpg", "b444.jpg", "prog420.jpg", "q100.jpg", "restart.jpg"}) {
        const Bytes jpeg = jpegtest::Fixture(file);
        std::mt19937 random(static_cast<uint32_t>(jpeg.size()));
        for (int copy = 0; copy < 12; ++copy) {
            Bytes bad = jpeg;
            // Past the first few hundred bytes: mostly entropy-coded data.
            const size_t from = std::min<size_t>(600, bad.size() / 2);
            for (int i = 0; i < 3; ++i)
                bad[from + random() % (bad.size() - from)] = static_cast<uint8_t>(random());
            for (const Layout* l : {&bgra, &planar}) {
                const int32_t format = l->channels == 4 ? PVJPEGFormatRGBX : PVJPEGFormatRGB;
                int32_t sse2Status = 0, avx2Status = 0;
                std::vector<uint8_t> sse2, avx2;
                {
                    ForcePath force(Path::SSE2);
                    sse2 = DecodeWith(bad, format, *l, &sse2Status);
                }
                avx2 = DecodeWith(bad, format, *l, &avx2Status);
                EXPECT_EQ(sse2Status, avx2Status) << file << " copy " << copy;
                EXPECT_TRUE(sse2 == avx2) << file << " copy " << copy << ", " << l->name;
            }
        }
    }
}

}  // namespace
