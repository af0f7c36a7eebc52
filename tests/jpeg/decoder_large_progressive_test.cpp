// Progressive images whose whole-image coefficient buffers are megabytes large (they are mapped
// on their own rather than taken from the heap), against libjpeg-turbo's coefficients.
#include <gtest/gtest.h>

#include <string>

#include "tests/jpeg/decoder_test_util.h"

namespace {

void ExpectLibjpegCoefficients(const jpegtest::Bytes& jpeg)
{
    const auto theirs = jpegtest::LibjpegCoefficients(jpeg);
    int32_t status = -1;
    const auto ours = jpegtest::OurCoefficients(jpeg, theirs, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t k = 0; k < theirs.size(); ++k) {
        ASSERT_EQ(ours[k].blocks.size(), theirs[k].blocks.size());
        size_t mismatches = 0, first = 0;
        for (size_t i = 0; i < theirs[k].blocks.size(); ++i)
            if (ours[k].blocks[i] != theirs[k].blocks[i] && mismatches++ == 0)
                first = i;
        EXPECT_EQ(mismatches, 0u) << "component " << k << " first at block " << first / 64 << " coefficient "
                                  << first % 64;
    }
}

// 1504 x 1000: 23500 blocks, 3 MB, a component at full resolution; 4:2:0 chroma stays under
// 1 MB and comes from the heap.
TEST(LargeProgressive, CoefficientsEqualLibjpeg)
{
    const std::string dir = jpegtest::FixtureDir();
    jpegtest::Run("cd '" + dir +
                  "' && convert-im6.q16 src.ppm -resize 1504x1000! large.ppm"
                  " && cjpeg -progressive -quality 90 -sample 1x1 large.ppm > largeprog444.jpg"
                  " && cjpeg -progressive -quality 75 -sample 2x2 -restart 2 large.ppm > largeprog420.jpg");
    for (const char* name : {"largeprog444.jpg", "largeprog420.jpg"}) {
        SCOPED_TRACE(name);
        ExpectLibjpegCoefficients(jpegtest::ReadFile(dir + "/" + name));
    }
}

}  // namespace
