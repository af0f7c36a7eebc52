// Our quantised coefficients against libjpeg-turbo's jpeg_read_coefficients.
#include <gtest/gtest.h>

#include "tests/jpeg/decoder_test_util.h"

namespace {

// Decodes the listed fixtures twice, through libjpeg-turbo and through our decoder, and expects
// the same quantised coefficients in each component. The counts are asserted before the values are
// read, so the comparison can't run past either array.
class Coefficients : public testing::TestWithParam<const char*> {};

TEST_P(Coefficients, EqualLibjpeg)
{
    const jpegtest::Bytes jpeg = jpegtest::Fixture(GetParam());
    ASSERT_FALSE(jpeg.empty());
    const auto theirs = jpegtest::LibjpegCoefficients(jpeg);
    // Starts at a failing value, so a call that leaves the status unset can't pass for a success.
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
        // A block is 64 consecutive coefficients, so a first mismatch at index 130 is reported as
        // block 2, coefficient 2.
        EXPECT_EQ(mismatches, 0u) << "component " << k << " first at block " << first / 64 << " coefficient "
                                  << first % 64;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Coefficients,
                         testing::Values("b420.jpg", "b444.jpg", "b422.jpg", "b411v.jpg", "optimized.jpg",
                                         "restart.jpg", "restartb.jpg", "prog420.jpg", "prog444.jpg", "gray.jpg",
                                         "grayprog.jpg", "multiscan.jpg", "q100.jpg", "small.jpg", "wide.jpg",
                                         "im_prog.jpg", "cmyk.jpg", "cmykprog.jpg"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // gtest takes only letters, digits and underscores in a test name, so
                             // b420.jpg becomes b420.
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
