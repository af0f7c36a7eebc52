// Progressive images whose whole-image coefficient buffers are megabytes large (they are mapped
// on their own rather than taken from the heap), against libjpeg-turbo's coefficients.
#include <gtest/gtest.h>

#include <string>

#include "tests/jpeg/DecoderTestUtil.h"

namespace {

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
        jpegtest::ExpectLibjpegCoefficients(jpegtest::ReadFile(dir + "/" + name));
    }
}

}  // namespace
