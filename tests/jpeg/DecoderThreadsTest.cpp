// Decoders on several threads at once while PVJPEGLibInit runs again, as the thumbnail
// library does when it opens JPEG files on its workers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/jpeg/DecoderTestUtil.h"

TEST(Threads, ConcurrentDecodesAndLibInit)
{
    const jpegtest::Bytes jpeg = jpegtest::Fixture("b420.jpg");
    const jpegtest::Bytes progressive = jpegtest::Fixture("prog420.jpg");
    const auto expected = jpegtest::Decode(jpeg, PVJPEGFormatRGBX, 4);
    const auto expectedProgressive = jpegtest::Decode(progressive, PVJPEGFormatRGBX, 4);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(PVJPEGLibInit(), kPVJPEGNoErr);
                const bool p = (t + i) % 2 == 1;
                const auto got = jpegtest::Decode(p ? progressive : jpeg, PVJPEGFormatRGBX, 4);
                if (got.status != 0 || got.image.pixels != (p ? expectedProgressive : expected).image.pixels)
                    ++mismatches;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}
