// Reduced decodes of progressive files keep only the coefficients their scale's transforms
// read (the DC alone where a block becomes one pixel) and pass over the AC scans of components
// kept as their DC; the whole-coefficient decode (forced through the test hook), with and
// without the AVX2 paths, is the reference at 1/8, 1/4 and 1/2: statuses and pixels must agree on intact files and on
// damaged ones, whose refinement scans still take the bits of coefficients not kept.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "jpeg/DecoderCore.h"
#include "tests/jpeg/DecoderTestUtil.h"

namespace {

using jpegtest::Bytes;
using jpegtest::Decode;
using jpegtest::Fixture;

struct Outcome {
    int32_t header, status;
    Bytes pixels;
};

// scale 8: the one-pixel-per-block decode (0: the same with subsampled colour at its DC, whose
// AC scans are passed over); 2 or 4: the decoder's scale.
// plain: without the AVX2 paths, whose reduced transforms read only the coefficients they
// depend on; the plain ones run the full factorisation over every coefficient.
Outcome ReducedDecode(const Bytes& jpeg, bool whole, bool reportWarnings, int32_t format, uint32_t channels,
                      uint32_t scale, bool plain = false)
{
    PVJPEG::impl::SetForceWholeCoefficients(whole);
    PVJPEG::impl::SetForceNoAVX2(plain);
    const bool eighth = scale == 8 || scale == 0;
    const auto r = Decode(jpeg, format, channels, eighth, reportWarnings, eighth ? 1 : scale, scale != 0);
    PVJPEG::impl::SetForceNoAVX2(false);
    PVJPEG::impl::SetForceWholeCoefficients(false);
    return {r.headerStatus, r.status, r.image.pixels};
}

// alsoPlain: the plain paths' whole-coefficient decode as a second reference (intact files).
void ExpectSame(const Bytes& jpeg, const std::string& what, bool alsoPlain, int32_t format = PVJPEGFormatRGB,
                uint32_t channels = 3)
{
    for (uint32_t scale : {8u, 0u, 4u, 2u})
        for (bool reportWarnings : {false, true}) {
            const std::string how = what + (scale == 0 ? " at 1/8, colour at DC" : " at 1/" + std::to_string(scale)) +
                                    (reportWarnings ? " forgiving" : " strict");
            const Outcome kept = ReducedDecode(jpeg, false, reportWarnings, format, channels, scale);
            for (bool plain : {false, alsoPlain}) {
                const Outcome whole = ReducedDecode(jpeg, true, reportWarnings, format, channels, scale, plain);
                EXPECT_EQ(kept.header, whole.header) << how << (plain ? " plain" : "");
                EXPECT_EQ(kept.status, whole.status) << how << (plain ? " plain" : "");
                if (kept.status == whole.status) {
                    EXPECT_TRUE(kept.pixels == whole.pixels) << how << (plain ? " plain" : "");
                }
            }
        }
}

// Progressive files of every kind the fixtures have: 4:2:0, 4:4:4 with restarts, grey,
// ImageMagick's, CMYK, RGB-named components; and one with successive approximation of the DC.
const char* const kFiles[] = {"prog420.jpg", "prog444.jpg",  "grayprog.jpg",
                              "im_prog.jpg", "cmykprog.jpg", "rgbprog.jpg"};

TEST(ReducedProgressive, IntactFilesMatchTheWholeCoefficientDecode)
{
    for (const char* file : kFiles) {
        const Bytes jpeg = Fixture(file);
        ExpectSame(jpeg, file, true);
        ExpectSame(jpeg, std::string(file) + " grey", true, PVJPEGFormatGray, 1);
    }
    // DC in two steps (Al 1, then a refinement scan): the reduced pixel takes both.
    jpegtest::Run("cd '" + jpegtest::FixtureDir() + "' && printf '0,1,2: 0-0, 0, 1;\\n0: 1-63, 0, 0;\\n" +
                  "1: 1-63, 0, 0;\\n2: 1-63, 0, 0;\\n0,1,2: 0-0, 1, 0;\\n' > dcsa.txt && " +
                  "cjpeg -scans dcsa.txt src.ppm > dcsa.jpg");
    const Bytes refined = jpegtest::ReadFile(jpegtest::FixtureDir() + "/dcsa.jpg");
    ASSERT_GT(refined.size(), 1000u);
    ExpectSame(refined, "dcsa.jpg", true);
    // Colour halved across only or down only: 2 x 1 and 1 x 2 transforms at the eighth.
    for (const char* sampling : {"2x1", "1x2"}) {
        const std::string name = std::string("prog") + sampling + ".jpg";
        jpegtest::Run("cd '" + jpegtest::FixtureDir() + "' && cjpeg -progressive -sample " + sampling + " src.ppm > " +
                      name);
        const Bytes file = jpegtest::ReadFile(jpegtest::FixtureDir() + "/" + name);
        ASSERT_GT(file.size(), 1000u) << name;
        ExpectSame(file, name, true);
    }
}

TEST(ReducedProgressive, DamagedFilesMatchTheWholeCoefficientDecode)
{
    std::mt19937 random(4321);
    for (const char* file : kFiles) {
        const Bytes jpeg = Fixture(file);
        for (int round = 0; round < 50; ++round) {
            Bytes bad = jpeg;
            if (round % 5 == 4) {
                bad.resize(random() % bad.size());  // truncated
            } else {
                const int changes = 1 + static_cast<int>(random() % 6);
                for (int i = 0; i < changes; ++i) {
                    const size_t at = random() % bad.size();
                    bad[at] = static_cast<uint8_t>(random() % 4 == 0 ? 0xFF : random());
                }
            }
            ExpectSame(bad, std::string(file) + " round " + std::to_string(round), false);
        }
    }
}

}  // namespace
