// Supersampling: box averages computed here, Pillow's reduce, the worked cases of area averaging,
// every build beside the generic one, and sources that end at an unreadable page.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "resize/Resize.h"
#include "resize/ResizeInternal.h"

namespace resize {
namespace {

// Indexed by processor level, with the generic build at 0 as the reference for the others. The
// order has to match the numbers that ResizeSuperSampleLevelAvailable compares and
// ResizeForceProcessorLevelForTesting takes. Tests that call through this table pick a build
// directly and need no forced level.
const ResizeCoreFn kSuperSample[kResizeLevelCount] = {generic::kLevel.superSample, sse::kLevel.superSample,
                                                      sse2::kLevel.superSample, sse3::kLevel.superSample,
                                                      ssse3::kLevel.superSample};

// Treats levels as cumulative: a processor of level n runs builds 0 to n. Callers skip the rest,
// because running a build whose instructions the processor lacks would end the whole test program
// with an illegal instruction.
bool ResizeSuperSampleLevelAvailable(uint32_t level)
{
    return level <= ResizeLevelForType(CpuDetectType());
}

// The same n and seed give the same bytes on every platform, since the standard fixes the output
// of mt19937, so a failing sample can be reproduced.
std::vector<uint8_t> Noise(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    // Keeps the low 8 bits of each 32-bit draw.
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

// Whole factors 1/k: every destination sample is the mean of its k x k block, rounded half up.
TEST(ResizeSuperSample, WholeFactorsGiveTheBoxAverage)
{
    // With the region starting at (2, 3), 51 x 38 pixels remain, which most factors do not divide
    // evenly. For k = 7 the result is 7 x 5, leaving 2 columns and 3 rows over; dw and dh round
    // down so that no partial block is compared.
    const int32_t w = 53, h = 41;
    for (int32_t channels : {1, 3, 4}) {
        const std::vector<uint8_t> src = Noise(static_cast<size_t>(w) * h * channels, 7 + channels);
        // k = 1 is included as the plain copy: each block is one sample and the mean is that
        // sample.
        for (int32_t k : {1, 2, 3, 4, 7}) {
            // The region (2, 3) to the end of the image.
            const int32_t roiX = 2, roiY = 3, dw = (w - roiX) / k, dh = (h - roiY) / k;
            for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
                if (!ResizeSuperSampleLevelAvailable(level))
                    continue;
                // The public entries take no level argument, so the build under test has to be
                // forced before the call.
                ResizeForceProcessorLevelForTesting(level);
                std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh * channels);
                const uint8_t* s = src.data();
                // 1/3 and 1/7 have no exact double, yet the results below must still be those of
                // whole 3 x 3 and 7 x 7 blocks.
                const double f = 1.0 / k;
                // The region size is passed as the full w x h although it starts at (2, 3), so it
                // overhangs the image and has to be cut to it. Steps are in bytes, which for 8-bit
                // samples is the width times the channels.
                const ResizeStatus st = channels == 1   ? ResizeImage8uC1(s, w, h, w, roiX, roiY, w, h, dst.data(), dw,
                                                                          dw, dh, f, f, kResizeSuperSample)
                                        : channels == 3 ? ResizeImage8uC3(s, w, h, w * 3, roiX, roiY, w, h, dst.data(),
                                                                          dw * 3, dw, dh, f, f, kResizeSuperSample)
                                                        : ResizeImage8uC4(s, w, h, w * 4, roiX, roiY, w, h, dst.data(),
                                                                          dw * 4, dw, dh, f, f, kResizeSuperSample);
                ASSERT_EQ(st, kResizeNoError) << level;
                for (int32_t y = 0; y < dh; ++y)
                    for (int32_t x = 0; x < dw; ++x)
                        for (int32_t c = 0; c < channels; ++c) {
                            // The largest sum is 49 x 255 = 12495, so the double holds it exactly.
                            double sum = 0;
                            for (int32_t j = 0; j < k; ++j)
                                for (int32_t i = 0; i < k; ++i)
                                    sum += src[((static_cast<size_t>(roiY) + y * k + j) * w + roiX + x * k + i) *
                                                   channels +
                                               c];
                            // Half up: a 2 x 2 block summing to 6 has mean 1.5 and gives 2. For
                            // odd k a mean is never exactly a half, and the nearest ones are at
                            // least 1/98 away, far more than the error of the division.
                            const double want = std::floor(sum / (k * k) + 0.5);
                            ASSERT_EQ(dst[(static_cast<size_t>(y) * dw + x) * channels + c], want)
                                << "level " << level << " k " << k << " channels " << channels << " at " << x << ","
                                << y;
                        }
            }
        }
    }
    // Puts the generic level back so that later tests do not inherit the last one forced here.
    ResizeForceProcessorLevelForTesting(kResizeLevelGeneric);
}

// Pillow's Image.reduce(k) averages k x k blocks in fixed point: ((sum + k^2/2) x floor(2^24 / k^2))
// >> 24. For powers of two that is the rounded mean exactly; for other k it can fall one short.
TEST(ResizeSuperSample, WholeFactorsMatchPillowReduce)
{
    // A nonzero result covers both a missing interpreter and a missing module; either way there is
    // nothing to compare with, so the test is skipped, not failed.
    if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
        GTEST_SKIP() << "Pillow not available";
    // Pillow rounds the reduced size up and averages a partial block at the edge, so only sizes
    // without a remainder give both sides the same dimensions.
    const int32_t w = 168, h = 96;  // divisible by every k below
    const std::vector<uint8_t> src = Noise(static_cast<size_t>(w) * h * 3, 3);
    // The process id keeps test programs running at the same time from sharing files.
    const std::string base = ::testing::TempDir() + "kv_reduce_" + std::to_string(getpid());
    FILE* f = std::fopen((base + ".in").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(src.data(), 1, src.size(), f);
    // Closing flushes the buffered bytes; the Python process started below reads the file by name
    // and has to find all of it.
    std::fclose(f);
    for (int32_t k : {2, 3, 4, 8}) {
        // Both files hold bare RGB bytes with no padding between rows, which matches the step of w
        // * 3 given to the resizer. The script uses single quotes inside because the shell
        // argument is in double quotes.
        const std::string cmd = "/usr/bin/python3 -c \"from PIL import Image; im = Image.frombytes('RGB', (" +
                                std::to_string(w) + ", " + std::to_string(h) + "), open('" + base +
                                ".in', 'rb').read()); open('" + base + ".out', 'wb').write(im.reduce(" +
                                std::to_string(k) + ").tobytes())\"";
        // The output name is the same for each k, so a failed run would leave the previous, larger
        // result in place, and the size check on reading would still pass.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const int32_t dw = w / k, dh = h / k;
        std::vector<uint8_t> pillow(static_cast<size_t>(dw) * dh * 3);
        FILE* in = std::fopen((base + ".out").c_str(), "rb");
        ASSERT_TRUE(in);
        ASSERT_EQ(std::fread(pillow.data(), 1, pillow.size(), in), pillow.size());
        std::fclose(in);
        for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
            if (!ResizeSuperSampleLevelAvailable(level))
                continue;
            ResizeForceProcessorLevelForTesting(level);
            std::vector<uint8_t> dst(pillow.size());
            ASSERT_EQ(ResizeImage8uC3(src.data(), w, h, w * 3, 0, 0, w, h, dst.data(), dw * 3, dw, dh, 1.0 / k, 1.0 / k,
                                      kResizeSuperSample),
                      kResizeNoError);
            // True for 2, 4 and 8; for 3, 3 & 2 is 2. A power of two makes 2^24 / k^2 a whole
            // number, so Pillow loses nothing to the floor.
            const bool power = (k & (k - 1)) == 0;
            for (size_t i = 0; i < dst.size(); ++i) {
                // The tolerance goes one way only. For k = 3 and a sum of 5, the mean 5/9 rounds
                // to 1, but Pillow computes (5 + 4) x 1864135 = 16777215, one below 2^24, and the
                // shift gives 0.
                if (power)
                    ASSERT_EQ(dst[i], pillow[i]) << "k " << k << " level " << level << " at " << i;
                else
                    ASSERT_TRUE(dst[i] == pillow[i] || dst[i] == pillow[i] + 1)
                        << "k " << k << " level " << level << " at " << i;
            }
        }
    }
    ResizeForceProcessorLevelForTesting(kResizeLevelGeneric);
    std::remove((base + ".in").c_str());
    std::remove((base + ".out").c_str());
}

// The worked cases of area averaging, one column or row of samples each; expectations are the
// footprint's weighted mean (rounded half up for integer samples).
TEST(ResizeSuperSample, WorkedCases)
{
    // Samples are written as doubles whatever the type; dataType decides how src is stored and how
    // the result is read back. The size of want must equal the destination's width times its
    // height.
    struct Row {
        const char* name;
        int32_t dataType, w, h;
        double fx, fy;
        std::vector<double> src, want;
    };
    // Integer cases sit on either side of the rounding point: 0.25 goes down, 1.5 goes up, and
    // 65534.75 goes up to full scale without passing it. The constant cases check that the weights
    // of a footprint add up to its area, since an average of equal samples must return that
    // sample.
    const Row rows[] = {
        {"2x2 mean 1.75", kResize8u, 2, 2, 0.5, 0.5, {1, 2, 2, 2}, {2}},
        {"2x2 mean 1.5 rounds up", kResize8u, 2, 2, 0.5, 0.5, {1, 1, 2, 2}, {2}},
        {"2x2 mean 0.25", kResize8u, 2, 2, 0.5, 0.5, {0, 0, 0, 1}, {0}},
        {"2x2 full scale", kResize8u, 2, 2, 0.5, 0.5, {255, 255, 255, 255}, {255}},
        {"16-bit mean 1000.75", kResize16u, 2, 2, 0.5, 0.5, {1000, 1001, 1001, 1001}, {1001}},
        {"16-bit mean 1000.5", kResize16u, 2, 2, 0.5, 0.5, {1000, 1000, 1001, 1001}, {1001}},
        {"16-bit near full scale", kResize16u, 2, 2, 0.5, 0.5, {65535, 65535, 65535, 65534}, {65535}},
        // rows 100, 200, 400 by 1.5: (100 + 0.5 x 200) / 1.5 and (0.5 x 200 + 400) / 1.5
        {"16-bit rows by 1.5", kResize16u, 1, 3, 1.0, 1 / 1.5, {100, 200, 400}, {133, 333}},
        // columns 1..5 by 2.5: (1 + 2 + 0.5 x 3) / 2.5 and (0.5 x 3 + 4 + 5) / 2.5
        {"float columns by 2.5", kResize32f, 5, 1, 0.4, 1.0, {1, 2, 3, 4, 5}, {1.8, 4.2}},
        {"float 2x2", kResize32f, 2, 2, 0.5, 0.5, {1, 2, 3, 4}, {2.5}},
        {"float constant", kResize32f, 4, 4, 0.5, 0.5, std::vector<double>(16, 0.25), {0.25, 0.25, 0.25, 0.25}},
        {"float negative constant", kResize32f, 5, 5, 0.4, 0.4, std::vector<double>(25, -3.0), {-3, -3, -3, -3}},
        {"8-bit constant, fractional both ways",
         kResize8u,
         7,
         7,
         1 / 2.7,
         1 / 2.3,
         std::vector<double>(49, 255),
         {255, 255, 255, 255, 255, 255}},
    };
    for (const Row& r : rows) {
        const int32_t size = r.dataType == kResize8u ? 1 : r.dataType == kResize16u ? 2 : 4;
        // The 0xEE fill matches none of the expected values, so a sample that the first build
        // leaves unwritten cannot pass, not even where 0 is wanted.
        std::vector<uint8_t> src(r.src.size() * size), dst(r.want.size() * size, 0xEE);
        for (size_t i = 0; i < r.src.size(); ++i) {
            if (size == 1) {
                src[i] = static_cast<uint8_t>(r.src[i]);
            } else if (size == 2) {
                const uint16_t v = static_cast<uint16_t>(r.src[i]);
                // Copied bytewise because the buffer is a byte vector; writing through a uint16_t
                // pointer would break the aliasing rules.
                std::memcpy(&src[2 * i], &v, 2);
            } else {
                const float v = static_cast<float>(r.src[i]);
                std::memcpy(&src[4 * i], &v, 4);
            }
        }
        // The small addend keeps a product that should be whole, such as 3 x (1 / 1.5) = 2, from
        // being cut to 1 by a rounding error. Real fractions still round down: 7 / 2.7 = 2.59
        // gives 2 and 7 / 2.3 = 3.04 gives 3.
        const int32_t dw = static_cast<int32_t>(r.w * r.fx + 1e-7), dh = static_cast<int32_t>(r.h * r.fy + 1e-7);
        // Guards the table itself: the comparison runs over want, so a wrong length would leave
        // samples unchecked or read past dst.
        ASSERT_EQ(static_cast<size_t>(dw) * dh, r.want.size()) << r.name;
        for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
            if (!ResizeSuperSampleLevelAvailable(level))
                continue;
            ASSERT_EQ(kSuperSample[level](src.data(), r.w, r.h, r.w * size, 0, 0, r.w, r.h, dst.data(), dw * size, dw,
                                          dh, r.fx, r.fy, 1, 1, r.dataType, 0, kResizeSuperSample),
                      kResizeNoError)
                << r.name;
            for (size_t i = 0; i < r.want.size(); ++i) {
                double got;
                if (size == 1) {
                    got = dst[i];
                } else if (size == 2) {
                    uint16_t v;
                    std::memcpy(&v, &dst[2 * i], 2);
                    got = v;
                } else {
                    float v;
                    std::memcpy(&v, &dst[4 * i], 4);
                    got = v;
                }
                // Floats get a relative tolerance, with the added 1 keeping it above zero for
                // small values; 4.2 may be off by about 5e-6. Integer samples must match exactly
                // in every build.
                if (size == 4)
                    EXPECT_NEAR(got, r.want[i], 1e-6 * (1 + std::fabs(r.want[i]))) << r.name << " " << i;
                else
                    EXPECT_EQ(got, r.want[i]) << r.name << " level " << level << " " << i;
            }
        }
    }
}

// Footprints of 300 x 300 full-scale 16-bit samples sum past 2^32; the sums do not wrap.
TEST(ResizeSuperSample, LargeFootprintsDoNotWrap)
{
    // The sum is 90000 x 65535 = 5898150000. Kept in 32 bits it would wrap to 1603182704 and the
    // mean would come out near 17813 instead of 65535.
    const int32_t n = 300;
    const std::vector<uint16_t> src(static_cast<size_t>(n) * n, 65535);
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!ResizeSuperSampleLevelAvailable(level))
            continue;
        // Cleared for each level so that the previous build's correct answer cannot stand in for
        // this one's.
        uint16_t out = 0;
        ASSERT_EQ(kSuperSample[level](src.data(), n, n, n * 2, 0, 0, n, n, &out, 2, 1, 1, 1.0 / n, 1.0 / n, 1, 1,
                                      kResize16u, 0, kResizeSuperSample),
                  kResizeNoError);
        EXPECT_EQ(out, 65535) << level;
    }
}

// The entries send a supersampling request to supersampling only when no axis is enlarged.
TEST(ResizeSuperSample, EntriesRouteByFactor)
{
    // Separate zeroed destinations: a takes the accepted request, while b has to stay zero because
    // its request is refused.
    const std::vector<uint8_t> src = Noise(20 * 20, 1);
    std::vector<uint8_t> a(20 * 20, 0), b(20 * 20, 0);
    EXPECT_EQ(ResizeImage8uC1(src.data(), 20, 20, 20, 0, 0, 20, 20, a.data(), 20, 20, 20, 0.5, 1.0, kResizeSuperSample),
              kResizeNoError);
    // The x axis still shrinks here; enlarging y alone is enough to have the request refused.
    EXPECT_EQ(ResizeImage8uC1(src.data(), 20, 20, 20, 0, 0, 20, 20, b.data(), 20, 20, 20, 0.5, 2.0, kResizeSuperSample),
              kResizeBadInterpolation);
    // Halving 20 columns fills 10, so only the left half of each destination row is compared. With
    // y at 1.0 each footprint is two neighbours in one row: 3 and 4 give 3.5, rounded to 4.
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 10; ++x)
            ASSERT_EQ(a[y * 20 + x], std::floor((src[y * 20 + 2 * x] + src[y * 20 + 2 * x + 1]) / 2.0 + 0.5));
    // A refused request must not have written anything.
    EXPECT_EQ(b, std::vector<uint8_t>(20 * 20, 0));
    // The supersampling checks: a region below half a pixel, the region test before the others.
    EXPECT_EQ(ResizeImage8uC1(src.data(), 20, 20, 20, 0, 0, 4, 4, a.data(), 20, 20, 20, 0.12, 1.0, kResizeSuperSample),
              kResizeEmptyDestination);
    // Column 20 is one past the last column, 19. The zero destination width and the zero factor
    // are invalid too, so getting kResizeRoiOutside shows that the region is tested first.
    EXPECT_EQ(ResizeImage8uC1(src.data(), 20, 20, 20, 20, 0, 4, 4, a.data(), 20, 0, 20, 0.0, 1.0, kResizeSuperSample),
              kResizeRoiOutside);
}

// A planar image's planes are reduced one by one; a failure in any plane is the result, not
// hidden under a later plane's success.
int gKernelCalls = 0;
// Stands in for a reduction kernel: it ignores its arguments, writes nothing, and fails on the
// first call only. A driver that kept just the last plane's status would therefore return success.
// The count is a global because a plain function pointer carries no state of its own.
ResizeStatus FailFirstPlane(const void*, void*, int64_t, int64_t, int32_t, int32_t, int32_t, int32_t, double, double,
                            double, int32_t, int32_t)
{
    return gKernelCalls++ == 0 ? kResizeNoMemory : kResizeNoError;
}

TEST(ResizeSuperSample, AFailingPlaneIsReported)
{
    // The stub fills all nine slots, so the outcome does not depend on which one the data type and
    // factors select.
    const ResizeSuperSampleKernel kernels[9] = {FailFirstPlane, FailFirstPlane, FailFirstPlane,
                                                FailFirstPlane, FailFirstPlane, FailFirstPlane,
                                                FailFirstPlane, FailFirstPlane, FailFirstPlane};
    // Everything but the kernels comes from the generic build, so the real ResizeSuperSampleRun is
    // exercised around the stub. The members are filled by position and have to follow the order
    // in ResizeBuild.
    const ResizeBuild build = {generic::kLevel.drivers, ResizeAlignedAlloc32_Generic, ResizeAlignedAlloc16_Generic,
                               generic::ResizeLanczosWeights_Generic, kernels};
    std::vector<uint8_t> planes[3], out[3];
    const uint8_t* src[3];
    uint8_t* dst[3];
    for (int p = 0; p < 3; ++p) {
        planes[p].assign(16 * 16, 9);
        out[p].assign(8 * 8, 0);
        src[p] = planes[p].data();
        dst[p] = out[p].data();
    }
    // Needed when the test is repeated in one process; otherwise the first call would no longer be
    // the failing one.
    gKernelCalls = 0;
    // Three separate 16 x 16 planes, each halved to 8 x 8. src and dst are arrays of plane
    // pointers here, not pointers to samples.
    const ResizeCoreArgs args = {
        src, 16, 16, 16, 0, 0, 16, 16, dst, 8, 8, 8, 0.5, 0.5, 3, 3, kResize8u, 1, kResizeSuperSample};
    EXPECT_EQ(ResizeSuperSampleRun(build, args), kResizeNoMemory);
    // One call means the run stops at the failing plane and does not go on to the other two.
    EXPECT_EQ(gKernelCalls, 1);
}

// Every build against the generic one over a sweep of factors, regions and layouts: whole
// ratios over integer samples give the generic bytes; otherwise the levels round differently,
// integer samples by one at most, float ones in their last bits.
TEST(ResizeSuperSample, EveryBuildFollowsTheGenericOne)
{
    std::mt19937 rng(17);
    // Mixes whole ratios (1, 2 and 8), clearly fractional ones, and one a hair under 3, where
    // treating the ratio as whole or as fractional is a close call.
    const double factors[] = {1.0, 0.5, 1 / 3.7, 0.125, 0.4, 0.77, 1 / 2.99999996};
    // Exact comparison works because each factor is copied unchanged from the list above. The
    // ratio just under 3 does not count as whole, so it gets the tolerance.
    auto wholeRatio = [](double f) { return f == 1.0 || f == 0.5 || f == 0.125; };
    for (int trial = 0; trial < 30; ++trial) {
        const int32_t w = 1 + static_cast<int32_t>(rng() % 60), h = 1 + static_cast<int32_t>(rng() % 40);
        // The start is always inside the image, and the region again overhangs it by being given
        // the full w x h. As no factor exceeds 1, the result is at most 60 x 40 and fits the 64 x
        // 64 destination.
        const int32_t roiX = static_cast<int32_t>(rng() % w), roiY = static_cast<int32_t>(rng() % h);
        const double fx = factors[rng() % 7], fy = factors[rng() % 7];
        for (int32_t dataType : {kResize8u, kResize16u, kResize32f}) {
            const int32_t size = dataType == kResize8u ? 1 : dataType == kResize16u ? 2 : 4;
            // The pair 3, 4 is three channels in pixels of four samples, where the fourth sample
            // must be stepped over and not averaged in.
            for (auto [channels, pixelStep] : {std::pair{1, 1}, {3, 3}, {3, 4}, {4, 4}}) {
                const int32_t step = w * pixelStep * size;
                std::vector<uint8_t> src = Noise(static_cast<size_t>(step) * h, trial);
                // Replaces the noise with floats from -50 to 205. Raw random bits could form NaNs
                // or huge values that make a comparison meaningless; the negative ones let sums
                // partly cancel.
                if (dataType == kResize32f)
                    for (size_t i = 0; i + 4 <= src.size(); i += 4) {
                        const float v = static_cast<float>(src[i]) - 50.0f;
                        std::memcpy(&src[i], &v, 4);
                    }
                // Room for 64 x 64 pixels of four 4-byte samples. Both buffers start from the same
                // fill and are compared to the end, so a build that writes outside the area the
                // generic one fills shows a difference.
                std::vector<uint8_t> ref(64 * 64 * 4 * 4, 0x5A);
                // The status is kept and not required to be success: a narrow region with a small
                // factor may have an empty result, and then every build has to report the same.
                const ResizeStatus rs =
                    kSuperSample[0](src.data(), w, h, step, roiX, roiY, w, h, ref.data(), 64 * 4 * size, 64, 64, fx, fy,
                                    pixelStep, channels, dataType, 0, kResizeSuperSample);
                for (uint32_t level = 1; level < kResizeLevelCount; ++level) {
                    if (!ResizeSuperSampleLevelAvailable(level))
                        continue;
                    std::vector<uint8_t> got(ref.size(), 0x5A);
                    EXPECT_EQ(kSuperSample[level](src.data(), w, h, step, roiX, roiY, w, h, got.data(), 64 * 4 * size,
                                                  64, 64, fx, fy, pixelStep, channels, dataType, 0, kResizeSuperSample),
                              rs);
                    // Compares the whole buffer, including the padding between rows and the part
                    // below the result.
                    if (dataType != kResize32f && wholeRatio(fx) && wholeRatio(fy)) {
                        EXPECT_EQ(got, ref) << "level " << level << " type " << dataType << " " << channels << "/"
                                            << pixelStep << " " << w << "x" << h << " f " << fx << "," << fy;
                        continue;
                    }
                    for (size_t i = 0; i < ref.size(); i += size) {
                        double a, b;
                        if (size == 1) {
                            a = got[i];
                            b = ref[i];
                        } else if (size == 2) {
                            uint16_t x, y;
                            std::memcpy(&x, &got[i], 2);
                            std::memcpy(&y, &ref[i], 2);
                            a = x;
                            b = y;
                        } else {
                            float x, y;
                            std::memcpy(&x, &got[i], 4);
                            std::memcpy(&y, &ref[i], 4);
                            a = x;
                            b = y;
                        }
                        // The added 100 allows for cancellation: a mean near 0 can come from
                        // samples of up to 205 in size, so its error follows the samples, not the
                        // result. At 0 the allowance is 0.001.
                        const double allowed = size == 4 ? 1e-5 * (std::fabs(b) + 100.0) : 1.0;
                        ASSERT_LE(std::fabs(a - b), allowed)
                            << "level " << level << " type " << dataType << " " << channels << "/" << pixelStep << " "
                            << w << "x" << h << " f " << fx << "," << fy << " at " << i;
                    }
                }
            }
        }
    }
}

// Sources whose last byte precedes an unreadable page: one-row and one-column regions at the
// image's last row and column, whose footprints reach past the region, read nothing beyond it.
TEST(ResizeSuperSample, NothingPastTheRegionIsRead)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (int32_t dataType : {kResize8u, kResize16u, kResize32f}) {
        const int32_t size = dataType == kResize8u ? 1 : dataType == kResize16u ? 2 : 4;
        for (auto [channels, pixelStep] : {std::pair{1, 1}, {3, 3}, {3, 4}, {4, 4}}) {
            // Includes a single pixel, a single row and a single column, where a build that loads
            // several samples at once has the least room.
            for (auto [w, h] : {std::pair{1, 1}, {7, 5}, {13, 1}, {1, 9}}) {
                const int32_t step = w * pixelStep * size;
                const size_t bytes = static_cast<size_t>(step) * h;
                // Rounds up to whole pages because protection applies per page: with 4096-byte
                // pages, 105 bytes take one page.
                const size_t body = (bytes + page - 1) / page * page;
                auto* base = static_cast<uint8_t*>(
                    mmap(nullptr, body + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
                ASSERT_NE(base, MAP_FAILED);
                // Any access to this last page now faults and ends the process, so an overrun
                // shows as a crash and not as a failed comparison.
                mprotect(base + body, page, PROT_NONE);
                // Places the image so that its last byte is directly before the protected page:
                // 105 bytes in a 4096-byte body start at offset 3991. A read even one byte past
                // the last pixel is then caught.
                uint8_t* img = base + body - bytes;
                std::memset(img, 0x40, bytes);
                for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
                    if (!ResizeSuperSampleLevelAvailable(level))
                        continue;
                    // At 0.7 a footprint is about 1.43 source pixels wide, so over a one-pixel
                    // region it extends past the last column and has to be cut there.
                    for (auto [fx, fy] : {std::pair{0.7, 0.7}, {1.0, 0.55}, {0.55, 1.0}, {0.3, 0.26}}) {
                        // Starts at the last pixel, the last row, the last column and the origin.
                        for (auto [roiX, roiY] : {std::pair{w - 1, h - 1}, {0, h - 1}, {w - 1, 0}, {0, 0}}) {
                            std::vector<uint8_t> dst(16 * 16 * 4 * 4);
                            const ResizeStatus st =
                                kSuperSample[level](img, w, h, step, roiX, roiY, w, h, dst.data(), 16 * 4 * size, 16,
                                                    16, fx, fy, pixelStep, channels, dataType, 0, kResizeSuperSample);
                            // An empty destination is a valid answer: one pixel at 0.3 is less
                            // than half a sample. The values are not checked, since what matters
                            // here is that the call returns.
                            EXPECT_TRUE(st == kResizeNoError || st == kResizeEmptyDestination) << st;
                        }
                    }
                }
                munmap(base, body + page);
            }
        }
    }
}

}  // namespace
}  // namespace resize
