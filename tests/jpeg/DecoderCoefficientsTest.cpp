// Our quantised coefficients against libjpeg-turbo's jpeg_read_coefficients.
#include <gtest/gtest.h>

#include "tests/jpeg/DecoderTestUtil.h"

namespace {

// Runs one test per listed file name, passing the file's bytes to a shared comparison helper; the
// class adds no state of its own.
class Coefficients : public testing::TestWithParam<const char*> {};

TEST_P(Coefficients, EqualLibjpeg)
{
    const jpegtest::Bytes jpeg = jpegtest::Fixture(GetParam());
    // ASSERT ends the test here, so empty input never reaches the comparison.
    ASSERT_FALSE(jpeg.empty());
    jpegtest::ExpectLibjpegCoefficients(jpeg);
}

INSTANTIATE_TEST_SUITE_P(Files, Coefficients,
                         testing::Values("b420.jpg", "b444.jpg", "b422.jpg", "b411v.jpg", "optimized.jpg",
                                         "restart.jpg", "restartb.jpg", "prog420.jpg", "prog444.jpg", "gray.jpg",
                                         "grayprog.jpg", "multiscan.jpg", "q100.jpg", "small.jpg", "wide.jpg",
                                         "im_prog.jpg", "cmyk.jpg", "cmykprog.jpg"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             // GoogleTest allows no dots in test names and needs them unique:
                             // "b420.jpg" gives "b420", so files differing only in extension would
                             // clash.
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
