// The two-pass resampler: its plans (sizes, boxes, tap counts) and its output against
// ImageMagick's Catmull-Rom resize of the same image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "Fixtures.h"
#include "thumbmeta/Resample.h"

namespace ThumbMetaLib {
namespace {

using namespace ThumbMetaLib::testing;

TEST(ResampleTest, ScaleToFitSizes)
{
    struct Case {
        uint32_t w, h, limit, ew, eh;
        bool empty;
    } cases[] = {
        {2000, 1000, 256, 256, 128, false}, {1000, 2000, 256, 128, 256, false}, {1000, 1000, 256, 256, 256, false},
        {300, 2, 256, 256, 1, false},       {3, 5000, 256, 1, 256, false},      {256, 100, 256, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        auto p = Pixels::Create(c.w, c.h, false, 1, kLayoutPlanar, 0, 1, true);
        std::memset(p->GetAddress(), 128, p->GetByteSize());
        auto scaled = p->ScaleToFit(c.limit, 1);
        ASSERT_EQ(c.empty, scaled == nullptr);
        if (scaled) {
            EXPECT_EQ(c.ew, scaled->width);
            EXPECT_EQ(c.eh, scaled->height);
            EXPECT_EQ(kLayoutPlanar, scaled->layout);
        }
    }
}

TEST(ResampleTest, PlansBoxAndTapCounts)
{
    struct Case {
        uint32_t kind;
        int32_t S, D;
        bool box, filtering;
        int32_t intermediate;
        int16_t taps;
    } cases[] = {
        {2, 1000, 200, true, true, 800, 16},   // box to 4D, then r = 0.25: 20 taps trimmed to 16
        {2, 1000, 600, false, true, 1000, 8},  // s = 0.6: 10 taps trimmed to 8
        {2, 640, 160, false, true, 640, 16},   // S is not above 4D: no box
        {2, 1000, 1, true, false, 1, 0},       // one sample averages the whole axis
        {1, 1000, 200, true, false, 200, 0},   // kind 1 boxes straight to D
        {2, 100, 50, false, true, 100, 0},     // tap count checked below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.S << "->" << c.D << " kind " << c.kind);
        auto plan = TResizeTable::Create(c.kind, c.D, c.S, 0, c.S, 0, c.D);
        EXPECT_EQ(c.box, plan->box != 0);
        EXPECT_EQ(c.filtering, plan->filtering != 0);
        EXPECT_EQ(c.intermediate, plan->intermediateSize);
        if (c.taps) {
            int16_t taps = 0;
            std::vector<int16_t> weights;
            plan->filter->CopyWeights(taps, weights);
            EXPECT_EQ(c.taps, taps);
            EXPECT_EQ(size_t(128 * taps + 8), weights.size());
            for (int p = 0; p < 128; ++p) {
                int sum = 0;
                for (int k = 0; k < taps; ++k)
                    sum += weights[p * taps + k];
                EXPECT_NEAR(16384, sum, taps);
            }
        }
        if (c.box) {
            int64_t total = 0;
            for (int32_t n : plan->counts)
                total += n;
            EXPECT_EQ(c.S, total);
        }
    }
}

TEST(ResampleTest, KindFourParameterMovesWithTheScale)
{
    // a = -2.2 at s <= 0.25, -1.0 at s = 1, -1.6 at s = 0.625: the kernel value at
    // distance 1.5 scales with a.
    struct Case {
        double s, a;
    } cases[] = {{0.25, -2.2}, {0.625, -1.6}, {0.2, -2.2}};
    for (const Case& c : cases) {
        ResampleFilter f(4);
        f.BuildScaled(0.5, c.s);
        ResampleFilter ref(4);
        ref.p2 = ref.p3 = c.a;
        ref.BuildScaled(0.5, c.s);
        EXPECT_EQ(ref.weights, f.weights) << c.s;
    }
}

TEST(ResampleTest, InterleavedSourceGivesPlanesFillerThenRedGreenBlue)
{
    auto p = Pixels::Create(100, 100, false, 3, kLayoutInterleaved, 0, 4, true);
    for (uint32_t i = 0; i < 100 * 100; ++i) {
        uint8_t* px = p->GetAddress() + 4 * i;
        px[0] = 30, px[1] = 20, px[2] = 10, px[3] = 255;  // blue, green, red, filler
    }
    auto s = p->Scale(50, 100, 1);
    ASSERT_TRUE(s);
    EXPECT_EQ(kLayoutPlanar, s->layout);
    const uint64_t plane = uint64_t(s->rowBytes) * s->height;
    EXPECT_EQ(255, s->GetAddress()[0]);
    EXPECT_EQ(10, s->GetAddress()[plane]);
    EXPECT_EQ(20, s->GetAddress()[2 * plane]);
    EXPECT_EQ(30, s->GetAddress()[3 * plane]);
}

double PSNR(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i)
        se += double(a[i] - b[i]) * (a[i] - b[i]);
    double mse = se / double(a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(ResampleTest, CloseToImageMagickCatmullRom)
{
    TempFolder folder;
    const std::string src = folder.File("src.pgm");
    // A photograph-like grey image: smooth plasma with some fine detail.
    ASSERT_EQ(0, Shell("convert-im6.q16 -seed 7 -size 1200x900 plasma:grey50-grey50 -blur 0x1 -colorspace gray "
                       "-depth 8 '" +
                       src + "'"));
    std::vector<uint8_t> file = ReadBytes(src);
    const size_t pixels = 1200 * 900;
    ASSERT_GE(file.size(), pixels);
    const uint8_t* data = file.data() + file.size() - pixels;
    auto p = Pixels::Create(1200, 900, false, 1, kLayoutPlanar, 0, 1, true);
    for (uint32_t y = 0; y < 900; ++y)
        std::memcpy(p->GetAddress() + y * p->rowBytes, data + y * 1200, 1200);
    struct Case {
        uint32_t w, h;
        double minPSNR;
    } cases[] = {{256, 192, 45}, {600, 450, 45}, {100, 75, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        auto ours = p->Scale(c.w, c.h, 1);
        ASSERT_TRUE(ours);
        std::ostringstream size;
        size << c.w << "x" << c.h;
        const std::string out = folder.File("im-" + size.str() + ".gray");
        ASSERT_EQ(0, Shell("convert-im6.q16 '" + src + "' -filter Catrom -resize " + size.str() +
                           "! -depth 8 'gray:" + out + "'"));
        std::vector<uint8_t> theirs = ReadBytes(out), mine;
        ASSERT_EQ(size_t(c.w) * c.h, theirs.size());
        for (uint32_t y = 0; y < c.h; ++y)
            mine.insert(mine.end(), ours->GetAddress() + y * ours->rowBytes,
                        ours->GetAddress() + y * ours->rowBytes + c.w);
        const double psnr = PSNR(mine, theirs);
        RecordProperty("psnr_" + size.str(), std::to_string(psnr));
        EXPECT_GT(psnr, c.minPSNR);
    }
}

}  // namespace
}  // namespace ThumbMetaLib
