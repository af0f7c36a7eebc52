// The encoder's and the rotation's output must not move when their inner
// routines are made faster: every case below is hashed and compared with the
// digest its bytes had before the fast paths existed, on every processor path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "jpeg/EncoderColor.h"
#include "jpeg/EncoderPaths.h"
#include "jpeg/EncoderTables.h"
#include "jpeg/FDCT.h"
#include "jpeg/PVJPEG.h"
#include "tests/jpeg/MemoryReader.h"
#include "tests/jpeg/EncodeSupport.h"

using namespace kvtest;

namespace {

// 64-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^64 as
// unsigned arithmetic does. An empty vector hashes to the starting constant, a valid-looking
// digest, so the comparison checks for empty output separately.
uint64_t Fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The refcon is the vector that collects the output, so the vector must stay in place until the
// encoder is done. It reports success on each call and leaves the fourth parameter untouched.
bool EncoderDifferentialAppendProc(void* refcon, const void* buffer, uint32_t count, uint32_t*)
{
    auto* out = static_cast<std::vector<uint8_t>*>(refcon);
    out->insert(out->end(), static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + count);
    return true;
}

// Uniform noise: large coefficients and every magnitude category.
Image NoiseImage(uint32_t width, uint32_t height, uint32_t channels, uint32_t seed)
{
    Image image{width, height, channels, std::vector<uint8_t>(size_t{width} * height * channels)};
    // The picture depends on nothing but its size, channel count and seed. The digests rest on
    // that: another multiplier, shift or order of filling would change every noise case.
    uint32_t state = seed;
    for (auto& value : image.pixels) {
        state = state * 1103515245u + 12345u;
        // The byte comes from bits 23 to 30 of the state; the cast drops bit 31. The low bits of a
        // generator modulo 2^32 repeat after short periods and would make poor noise.
        value = static_cast<uint8_t>(state >> 23);
    }
    return image;
}

// How the pixels are laid out in memory: interleaved as the image holds
// them, one plane after another, interleaved with a padding byte per pixel
// before the channels, or in reverse order (BGR, and BGR with a padding byte
// after, the buffer ending at the last pixel's last channel).
enum class Layout { kInterleaved, kPlanar, kPadded, kReversed, kReversedPadded };

// Copies the picture into the wanted layout, describes it with one pointer per channel and two
// byte steps, and encodes it. The pointers refer to the local storage, so the storage must not be
// resized once they are taken and must outlive the write call. Any failure comes back as an empty
// vector.
std::vector<uint8_t> EncodeLaid(const Image& image, int32_t format, PVJPEGEncodeOptions options, Layout layout)
{
    std::vector<uint8_t> storage;
    PVJPEGImageContent content{};
    uint32_t channels = image.channels;
    if (layout == Layout::kInterleaved) {
        storage = image.pixels;
        for (uint32_t k = 0; k < channels; ++k)
            content.planes[k] = storage.data() + k;
        content.columnStep = static_cast<int32_t>(channels);
        content.rowStep = static_cast<int32_t>(image.width * channels);
    } else if (layout == Layout::kPlanar) {
        // Channel k starts k planes into the storage. For 75 x 61 pixels a plane is 4575 bytes, so
        // the third channel starts at 9150, with a column step of 1 and a row step of 75.
        size_t plane = size_t{image.width} * image.height;
        storage.resize(plane * channels);
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x)
                for (uint32_t k = 0; k < channels; ++k)
                    storage[k * plane + size_t{y} * image.width + x] = image.at(x, y, k);
        for (uint32_t k = 0; k < channels; ++k)
            content.planes[k] = storage.data() + k * plane;
        content.columnStep = 1;
        content.rowStep = static_cast<int32_t>(image.width);
    } else if (layout == Layout::kReversed || layout == Layout::kReversedPadded) {
        uint32_t step = channels + (layout == Layout::kReversedPadded ? 1 : 0);
        // The last pixel gets no padding byte. For 17 x 9 RGB at step 4 that is 153 * 4 - 1 = 611
        // bytes, and channel 0 of the last pixel is at 152 * 4 + 2 = 610, the final byte. Code
        // that loads four bytes at the last pixel would run past the end.
        storage.assign(size_t{image.width} * image.height * step - (step - channels), 0x5A);
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x)
                for (uint32_t k = 0; k < channels; ++k)
                    storage[(size_t{y} * image.width + x) * step + (channels - 1 - k)] = image.at(x, y, k);
        // Channel 0 has the highest address within a pixel and the last channel the lowest, while
        // the column step stays positive. The order of the planes alone tells the encoder that the
        // pixels are reversed.
        for (uint32_t k = 0; k < channels; ++k)
            content.planes[k] = storage.data() + (channels - 1 - k);
        content.columnStep = static_cast<int32_t>(step);
        content.rowStep = static_cast<int32_t>(image.width * step);
    } else {
        uint32_t step = channels + 1;
        // The filler is visible to an encoder that takes a padding byte for a sample, since its
        // output would then change. The last sample lands just before the five extra bytes, so
        // those are never part of the picture.
        storage.assign(size_t{image.width} * image.height * step + 5, 0xA5);
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x)
                for (uint32_t k = 0; k < channels; ++k)
                    storage[(size_t{y} * image.width + x) * step + 1 + k] = image.at(x, y, k);
        for (uint32_t k = 0; k < channels; ++k)
            content.planes[k] = storage.data() + 1 + k;
        content.columnStep = static_cast<int32_t>(step);
        content.rowStep = static_cast<int32_t>(image.width * step);
    }
    content.planeCount = static_cast<uint8_t>(channels);
    std::vector<uint8_t> out;
    PVJPEGEncoder* encoder = nullptr;
    if (PVJPEGEncoderCreate(PVJPEGWriter{&out, EncoderDifferentialAppendProc, nullptr}, options, &encoder) != 0)
        return {};
    // Width and height are narrowed to 16 bits here, so a test picture may be at most 65535 pixels
    // on a side.
    PVJPEGHeader header{static_cast<uint16_t>(image.width), static_cast<uint16_t>(image.height),
                        static_cast<uint8_t>(channels), format};
    int32_t status = PVJPEGEncoderWriteContent(encoder, header, content);
    // Released before the status is looked at, so that a failed write does not leak the encoder.
    PVJPEGEncoderRelease(encoder);
    if (status != 0)
        return {};
    return out;
}

// The name is the key into the digest table, so it must be unique and must spell out every setting
// that tells one case from another.
struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The result becomes part of a case name; changing one of these words breaks the lookup of its
// digest. Any format other than grey and CMYK is called rgb.
const char* FormatName(int32_t format)
{
    return format == PVJPEGFormatGray ? "grey" : format == PVJPEGFormatCMYK ? "cmyk" : "rgb";
}

// Every encoded case: sizes with partial MCUs at both edges, single rows and
// columns, all levels on one picture, the three processes and both kinds of
// statistics, three input layouts, and rotations of some of the results.
std::vector<Case> MakeCases()
{
    // The loops below give 176 cases over the sizes, 26 over the levels, 16 over the layouts, 64
    // for grey and CMYK and 48 rotations: 330 in all, which the digest table has to match.
    std::vector<Case> cases;
    // Runs again for each path setting, so a repeated initialisation must keep reporting success.
    EXPECT_EQ(PVJPEGLibInit(), kPVJPEGNoErr);
    const uint32_t sizes[][2] = {{1, 1},   {7, 5},   {8, 8},     {16, 16},   {17, 9},   {31, 33},
                                 {100, 1}, {1, 100}, {129, 130}, {256, 192}, {255, 191}};
    // The three numbers are quality, process and statistics, in the order in which the case names
    // print them.
    const PVJPEGEncodeOptions modes[] = {{6, 0, 0}, {8, 0, 0}, {6, 0, 2}, {8, 0, 2},
                                         {6, 3, 0}, {8, 3, 0}, {6, 2, 2}, {12, 1, 0}};
    char name[160];
    for (const auto& size : sizes) {
        for (int picture = 0; picture < 2; ++picture) {
            Image rgb = picture ? NoiseImage(size[0], size[1], 3, size[0] * 31 + size[1])
                                : MakeTestImage(size[0], size[1], 3, size[0] + size[1]);
            for (const auto& mode : modes) {
                std::snprintf(name, sizeof(name), "%ux%u %s q%u p%u s%u", size[0], size[1], picture ? "noise" : "photo",
                              mode.quality, mode.process, mode.statistics);
                cases.push_back({name, EncodeLaid(rgb, PVJPEGFormatRGB, mode, Layout::kInterleaved)});
            }
        }
    }
    // Every level, and the other layouts and formats, on a few pictures.
    Image photo = MakeTestImage(75, 61, 3, 9);
    for (uint32_t level = 0; level <= 12; ++level)
        for (uint32_t statistics : {0u, 2u}) {
            std::snprintf(name, sizeof(name), "levels q%u s%u", level, statistics);
            cases.push_back({name, EncodeLaid(photo, PVJPEGFormatRGB, {level, 0, statistics}, Layout::kInterleaved)});
        }
    // The two reversed layouts have no digests here; the layout test below compares them with the
    // plain path directly.
    for (Layout layout : {Layout::kPlanar, Layout::kPadded})
        for (const auto& mode : modes) {
            std::snprintf(name, sizeof(name), "layout %d q%u p%u s%u", static_cast<int>(layout), mode.quality,
                          mode.process, mode.statistics);
            cases.push_back({name, EncodeLaid(photo, PVJPEGFormatRGB, mode, layout)});
        }
    for (int32_t format : {PVJPEGFormatGray, PVJPEGFormatCMYK}) {
        uint32_t channels = format == PVJPEGFormatGray ? 1 : 4;
        // The array type is spelled out because a range-for over nested braces alone could not
        // deduce an element type.
        for (const auto& size : {std::array<uint32_t, 2>{33, 17}, std::array<uint32_t, 2>{256, 192}}) {
            Image image = MakeTestImage(size[0], size[1], channels, 3);
            for (const auto& mode : modes)
                for (Layout layout : {Layout::kInterleaved, Layout::kPadded}) {
                    std::snprintf(name, sizeof(name), "%s %ux%u q%u p%u s%u layout %d", FormatName(format), size[0],
                                  size[1], mode.quality, mode.process, mode.statistics, static_cast<int>(layout));
                    cases.push_back({name, EncodeLaid(image, format, mode, layout)});
                }
        }
    }
    // Rotations of baseline and progressive sources, 4:2:0 and 4:4:4, with sizes
    // that are and are not whole MCUs.
    const uint32_t rotated[][2] = {{64, 48}, {77, 53}, {256, 192}};
    for (const auto& size : rotated) {
        Image image = MakeTestImage(size[0], size[1], 3, 5);
        for (const PVJPEGEncodeOptions& source : {PVJPEGEncodeOptions{6, 0, 2}, PVJPEGEncodeOptions{8, 3, 0}}) {
            // One source serves eight rotations, four turns by two targets. Its bytes go through
            // the same encoder, so a change in encoding also shows up in the rotation digests.
            std::vector<uint8_t> jpeg = EncodeLaid(image, PVJPEGFormatRGB, source, Layout::kInterleaved);
            for (uint32_t rotation = 0; rotation < 4; ++rotation)
                for (const PVJPEGEncodeOptions& target : {PVJPEGEncodeOptions{8, 0, 2}, PVJPEGEncodeOptions{8, 3, 0}}) {
                    MemoryReader reader{&jpeg};
                    std::vector<uint8_t> out;
                    int32_t status = PVJPEGRotateImage(
                        PVJPEGReader{&reader, MemoryReader::Skip, MemoryReader::Read, MemoryReader::Done},
                        PVJPEGWriter{&out, EncoderDifferentialAppendProc, nullptr},
                        PVJPEGRotateOptions{rotation, target});
                    // A quarter turn of a picture with partial 4:2:0 MCUs is refused, which must stay so.
                    if (status != 0)
                        out.assign(1, static_cast<uint8_t>(-status));
                    // The target's quality is left out of the name because both targets use 8; a
                    // target of another quality would need it to keep the names unique.
                    std::snprintf(name, sizeof(name), "rotate %ux%u q%u p%u -> %u p%u", size[0], size[1],
                                  source.quality, source.process, rotation, target.process);
                    cases.push_back({name, out});
                }
        }
    }
    return cases;
}

// The digests of the cases above as the encoder wrote them before its fast paths.
const std::map<std::string, uint64_t>& Expected()
{
    // Built once, on first use. The included lines are map entries in the very form the print mode
    // writes: a quoted name and a 64-bit hexadecimal digest.
    static const std::map<std::string, uint64_t> digests = {
#include "tests/jpeg/EncoderDifferentialDigests.inc"
    };
    return digests;
}

// One way to run the whole set of cases. The name also becomes the test's suffix, so it may hold
// only letters, digits and underscores.
struct PathSetting {
    const char* name;
    bool scalarColor;
    PVJPEG::EncoderPath limit;
};

class EncoderDifferential : public testing::TestWithParam<PathSetting> {
protected:
    void TearDown() override
    {
        // Both settings outlive the test, so they are put back here; otherwise later tests would
        // run on the limited paths. TearDown also runs after a failed ASSERT.
        PVJPEG::ColorConverter::ForceScalar(false);
        PVJPEG::SetEncoderPathLimit(PVJPEG::EncoderPath::kBest);
    }
};

TEST_P(EncoderDifferential, OutputIsTheSameAsBefore)
{
    // Must come before the cases are made, since that is where the encoding happens.
    PVJPEG::ColorConverter::ForceScalar(GetParam().scalarColor);
    PVJPEG::SetEncoderPathLimit(GetParam().limit);
    std::vector<Case> cases = MakeCases();
    // KV_PRINT_ENCODER_DIGESTS=1 prints the table instead (for writing it from a trusted build).
    if (std::getenv("KV_PRINT_ENCODER_DIGESTS")) {
        for (const Case& c : cases)
            std::printf("{\"%s\", 0x%016" PRIx64 "ull},\n", c.name.c_str(), Fnv1a(c.bytes));
        // Nothing is compared in this mode. The test runs once per path setting, so an unfiltered
        // run prints the table four times.
        return;
    }
    const auto& expected = Expected();
    // Two cases with one name collapse into a single map entry, so a duplicate shows up as a
    // difference in size.
    ASSERT_EQ(expected.size(), cases.size()) << "case names must be unique and all listed";
    for (const Case& c : cases) {
        auto found = expected.find(c.name);
        ASSERT_NE(found, expected.end()) << c.name;
        EXPECT_FALSE(c.bytes.empty()) << c.name;
        EXPECT_EQ(Fnv1a(c.bytes), found->second) << c.name << " on " << GetParam().name;
    }
}

// The transform's builds on blocks of the extremes a converter can give (8-bit
// values shifted by 128 with 8 fraction bits) and on random ones, under the
// coarsest, a middle and the finest tables.
TEST(ForwardTransformBuilds, AgreeWithThePlainBuild)
{
    // Processor support for AVX2 is asked at run time, because calling that build without it would
    // stop on an illegal instruction. Where neither build is compiled in, the list is empty and
    // nothing is compared.
    std::vector<std::pair<const char*, PVJPEG::ForwardDCTQuantizeFunction>> builds;
#if defined(__SSE2__)
    builds.emplace_back("sse2", PVJPEG::ForwardDCTQuantizeSSE2);
#endif
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        builds.emplace_back("avx2", PVJPEG::ForwardDCTQuantizeAVX2);
#endif
    // 0 becomes -32768, 128 becomes 0 and 255 becomes 32512, so the whole range just fits in
    // int16_t.
    auto sample = [](uint32_t value) { return static_cast<int16_t>((static_cast<int32_t>(value) - 128) * 256); };
    std::vector<std::vector<int16_t>> blocks;
    for (uint32_t value : {0u, 255u, 128u})
        blocks.emplace_back(64, sample(value));
    std::vector<int16_t> checker(64), stripes(64);
    for (int n = 0; n < 64; ++n) {
        // Row plus column parity: n >> 3 is the row, and n has the same lowest bit as its column.
        // So 0 is dark, 1 is bright and 8, the start of the next row, is bright again. The stripes
        // use the column alone.
        checker[n] = sample(((n >> 3) + n) & 1 ? 255 : 0);
        stripes[n] = sample(n & 1 ? 255 : 0);
    }
    blocks.push_back(checker);
    blocks.push_back(stripes);
    uint32_t state = 99;
    for (int b = 0; b < 2000; ++b) {
        std::vector<int16_t> block(64);
        for (auto& value : block) {
            state = state * 1664525u + 1013904223u;
            value = sample(state >> 24);
        }
        blocks.push_back(block);
    }
    for (uint32_t level : {0u, 6u, 12u}) {
        uint16_t values[64];
        for (int n = 0; n < 64; ++n)
            values[n] = PVJPEG::kLuminanceQuantTables[level][n];
        PVJPEG::QuantizerTable table{};
        PVJPEG::ComputeQuantizer(values, table);
        for (const auto& block : blocks) {
            int16_t expected[64];
            // The transform works in place, so each build gets a fresh copy and the plain result
            // stays as the reference.
            std::copy(block.begin(), block.end(), expected);
            PVJPEG::ForwardDCTQuantizeScalar(expected, table);
            for (const auto& [name, build] : builds) {
                int16_t actual[64];
                std::copy(block.begin(), block.end(), actual);
                build(actual, table);
                ASSERT_TRUE(std::equal(expected, expected + 64, actual)) << name << " level " << level;
            }
        }
    }
}

// However the caller lays out its pixels, the bytes are those of the plain
// path reading them interleaved; sizes put whole and partial MCUs at the right edge.
TEST(EncoderLayouts, EveryLayoutGivesThePlainPathsBytes)
{
    EXPECT_EQ(PVJPEGLibInit(), kPVJPEGNoErr);
    const uint32_t sizes[][2] = {{15, 16}, {16, 16}, {17, 9}, {33, 31}, {255, 191}, {256, 192}};
    const PVJPEGEncodeOptions modes[] = {{6, 0, 0}, {8, 0, 0}, {6, 3, 0}, {8, 0, 2}};
    for (const auto& size : sizes) {
        // 16 x 16 gives a seed of 0, which still yields noise because the generator adds a
        // constant at each step.
        Image image = NoiseImage(size[0], size[1], 3, size[0] ^ size[1]);
        for (const auto& mode : modes) {
            PVJPEG::ColorConverter::ForceScalar(true);
            PVJPEG::SetEncoderPathLimit(PVJPEG::EncoderPath::kPlain);
            std::vector<uint8_t> expected = EncodeLaid(image, PVJPEGFormatRGB, mode, Layout::kInterleaved);
            // The defaults come back before the assertion, so leaving the test early cannot leave
            // the plain path in force.
            PVJPEG::ColorConverter::ForceScalar(false);
            PVJPEG::SetEncoderPathLimit(PVJPEG::EncoderPath::kBest);
            ASSERT_FALSE(expected.empty());
            for (Layout layout :
                 {Layout::kInterleaved, Layout::kPlanar, Layout::kPadded, Layout::kReversed, Layout::kReversedPadded})
                EXPECT_EQ(EncodeLaid(image, PVJPEGFormatRGB, mode, layout), expected)
                    << size[0] << "x" << size[1] << " level " << mode.quality << " layout " << static_cast<int>(layout);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, EncoderDifferential,
                         testing::Values(PathSetting{"plain", true, PVJPEG::EncoderPath::kPlain},
                                         PathSetting{"sse2", false, PVJPEG::EncoderPath::kSSE2},
                                         PathSetting{"ssse3", false, PVJPEG::EncoderPath::kSSSE3},
                                         PathSetting{"best", false, PVJPEG::EncoderPath::kBest}),
                         [](const testing::TestParamInfo<PathSetting>& info) { return info.param.name; });

}  // namespace
