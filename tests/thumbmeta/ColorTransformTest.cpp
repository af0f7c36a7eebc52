// Known colours through our profiles and transforms, checked against LittleCMS's own
// transicc tool reading the ICC bytes that we write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "thumbmeta/HWL.h"

namespace ThumbMetaLib {
namespace {

namespace color = platform::color;

// The process id in the name keeps concurrent runs apart. The temporary stream closes at the end
// of its statement, so the file is complete before transicc opens it. The caller removes the file.
std::string WriteProfile(const HWLProfileRef& profile, const char* name)
{
    std::string path = std::string("/tmp/kv-thumbmeta-") + std::to_string(getpid()) + "-" + name + ".icc";
    Tarvik::CMemoryBlock bytes = GetProfileICCData(profile);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    return path;
}

// One line of numbers per input colour.
std::vector<std::vector<double>> Transicc(const std::string& in, const std::string& out, const std::string& lines)
{
    std::string input = std::string("/tmp/kv-thumbmeta-") + std::to_string(getpid()) + "-input.txt";
    std::ofstream(input) << lines;
    // With -n the tool prints bare numbers; -t1 selects relative colorimetric intent and -b black
    // point compensation, matching the intent 1 and kpc option given to MakeColorTransform. Error
    // output is discarded, so a missing tool shows up as an empty result.
    std::string cmd = "transicc -n -t1 -b -i'" + in + "' -o'" + out + "' < '" + input + "' 2>/dev/null";
    std::vector<std::vector<double>> result;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe)) {
            std::istringstream numbers(line);
            std::vector<double> values;
            // Extraction stops at the first text that is not a number; lines that yield no number
            // are dropped, so they do not shift the index of the colours.
            for (double v; numbers >> v;)
                values.push_back(v);
            if (!values.empty())
                result.push_back(values);
        }
        pclose(pipe);
    }
    std::remove(input.c_str());
    return result;
}

// Describes 8-bit samples packed in one buffer. With bgr set the channel order is reversed: for
// three channels, channel 0 is at base + 2 and channel 2 at base.
color::GeneralBuffer Interleaved(uint8_t* base, uint32_t space, uint32_t channels, int32_t step, bool bgr)
{
    color::GeneralBuffer b{};
    b.space = space;
    b.channels = channels;
    b.sampleSize = 1;
    for (uint32_t c = 0; c < channels; ++c) {
        // The step is given in bits and again in bytes: a step of 4 becomes 32 and 4.
        b.channel[c] = {base + (bgr ? channels - 1 - c : c), int32_t(step * 8), step, 0};
    }
    return b;
}

struct Conversion {
    const char* name;
    HWLProfileRef (*destination)();
    uint32_t space;
    uint32_t channels;
    double scale;  // transicc's unit for one 8-bit step
};

TEST(ColorTransform, KnownColoursMatchTransicc)
{
    const uint8_t colours[][3] = {{255, 0, 0}, {0, 128, 255}, {12, 200, 90}, {255, 255, 255}, {40, 40, 40}};
    const size_t n = sizeof colours / sizeof colours[0];
    std::string lines;
    for (const auto& c : colours) {
        // One line per colour, red first, unlike the blue-first source buffer below.
        lines += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
    }
    HWLProfileRef srgb = MakeSRGBProfile();
    std::string srgbPath = WriteProfile(srgb, "srgb");
    // transicc reports RGB as 0 to 255 but CMYK as percentages, hence the factor 100/255 for the
    // second entry.
    const Conversion conversions[] = {
        {"GZ98", MakeProfileGZ98, color::space::kRGB, 3, 1.0},
        {"CMYK", MakeCalibratedCMYKProfile, color::space::kCMYK, 4, 100.0 / 255.0},
    };
    for (const Conversion& conv : conversions) {
        HWLProfileRef destination = conv.destination();
        std::string destinationPath = WriteProfile(destination, conv.name);
        std::vector<std::vector<double>> expected = Transicc(srgbPath, destinationPath, lines);
        std::remove(destinationPath.c_str());
        // The comparison loop indexes expected by colour, so a short answer must end the test
        // here.
        ASSERT_EQ(expected.size(), n) << "transicc gave no answer for " << conv.name;

        color::Transform* transform = nullptr;
        const color::TransformOption kpc{color::kOptionBlackPoint, 1};
        ASSERT_EQ(hwl::GetProcs().MakeColorTransform(&transform, srgb.Get(), destination.Get(), 1, &kpc, 1), 0u);
        // Pixels take four bytes even for RGB, whose fourth byte is not described to the engine.
        // The 0xEE fill keeps unwritten output from passing as zero.
        std::vector<uint8_t> source(n * 4), result(n * 4, 0xEE);
        for (size_t i = 0; i < n; ++i) {
            source[4 * i] = colours[i][2];
            source[4 * i + 1] = colours[i][1];
            source[4 * i + 2] = colours[i][0];
        }
        color::GeneralBuffer in = Interleaved(source.data(), color::space::kRGB, 3, 4, true);
        // Three-channel output is stored blue first, CMYK in its natural order; the index computed
        // in the comparison must follow the same rule.
        color::GeneralBuffer out = Interleaved(result.data(), conv.space, conv.channels, 4, conv.channels == 3);
        ASSERT_EQ(hwl::GetProcs().ApplyGeneral(transform, in, out, 1, uint32_t(n)), 0u);
        hwl::GetProcs().UnReferenceTransform(transform);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(expected[i].size(), conv.channels) << conv.name;
            for (uint32_t c = 0; c < conv.channels; ++c) {
                uint32_t at = conv.channels == 3 ? 2 - c : c;  // RGB results are stored blue first
                // A stored CMYK value of 128 becomes about 50.2 percent, and the tolerance of 2.01
                // steps about 0.79 percent.
                double ours = result[4 * i + at] * conv.scale;
                // 8-bit transforms run through LittleCMS's precalculated tables, which keep
                // white on white; transicc computes in floating point. Two 8-bit steps cover both.
                EXPECT_NEAR(ours, expected[i][c], 2.01 * conv.scale)
                    << conv.name << " colour " << i << " channel " << c;
            }
        }
    }
    // The sRGB file serves both conversions, so it goes after the loop, while each destination
    // file is removed as soon as transicc has read it.
    std::remove(srgbPath.c_str());
}

}  // namespace
}  // namespace ThumbMetaLib
