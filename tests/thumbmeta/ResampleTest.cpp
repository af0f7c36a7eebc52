// The two-pass resampler: its plans (sizes, boxes, tap counts) and its output against
// ImageMagick's Catmull-Rom resize of the same image.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <sstream>

#include "Fixtures.h"
#include "resize/Resize.h"
#include "thumbmeta/Resample.h"
#include "thumbmeta/ThumbError.h"

namespace ThumbMetaLib {
namespace {

using namespace ThumbMetaLib::testing;

// The longer side becomes the limit and the other follows in proportion, cut down to a whole
// number but never below 1. 300x2 at 256 gives 2 * 256 / 300 = 1.7, so a height of 1; 3x5000 gives
// 0.15 for the width, which is raised to 1. An image whose longer side already equals the limit
// yields a null result, the answer for nothing to do.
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
        // The last argument asks for pixel memory at once; the tests that pass false either adopt
        // a block of their own or want a source without pixels.
        auto p = Pixels::Create(c.w, c.h, false, 1, kLayoutPlanar, 0, 1, true);
        std::memset(p->GetAddress(), 128, p->GetByteSize());
        auto scaled = p->ScaleToFit(c.limit, ScaleChoice::kTwoPassCubic);
        // ASSERT rather than EXPECT, because the branch below trusts that a non-null result
        // belongs to a case with expected sizes.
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
    // A reduction by r reads the cubic over |j - t| < 2 / r source samples: the taps are
    // the integers j for which that holds at some phase t in [0, 1), that is 2k for an
    // integer k = 2 / r and 2 floor(k) + 2 otherwise.
    struct Case {
        FilterKind kind;
        int32_t S, D;
        bool box, filtering;
        int32_t intermediate;
        int16_t taps;
    } cases[] = {
        {FilterKind::kCubic, 1000, 200, true, true, 800, 16},   // box to 4D, then r = 0.25: k = 8
        {FilterKind::kCubic, 1000, 600, false, true, 1000, 8},  // r = 0.6: k = 3.33
        {FilterKind::kCubic, 640, 160, false, true, 640, 16},   // S is not above 4D: no box; k = 8
        {FilterKind::kCubic, 1000, 1, true, false, 1, 0},       // one sample averages the whole axis
        {FilterKind::kLinear, 1000, 200, true, false, 200, 0},  // the linear kind boxes straight to D
        {FilterKind::kCubic, 100, 50, false, true, 100, 8},     // s = 0.5 is no box; k = 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.S << "->" << c.D << " kind " << uint32_t(c.kind));
        // The destination size comes before the source size, the reverse of the table's S, D
        // order. The two ranges after them cover both axes in full, so the plan is for a whole,
        // uncropped axis.
        auto plan = TResizeTable::Create(c.kind, c.D, c.S, 0, c.S, 0, c.D);
        EXPECT_EQ(c.box, plan->box != 0);
        EXPECT_EQ(c.filtering, plan->filtering != 0);
        // The size between the box step and the filter step. With a box before the filter it is 4D
        // (800 for 1000 to 200), without a box it stays S, and where the box does all the work it
        // is already D.
        EXPECT_EQ(c.intermediate, plan->intermediateSize);
        ASSERT_EQ(c.filtering, plan->filter != nullptr);
        if (c.filtering) {
            int16_t taps = 0;
            std::vector<int16_t> weights;
            plan->filter->CopyWeights(taps, weights);
            EXPECT_EQ(c.taps, taps);
            // The table holds 128 phases of taps weights each, one phase after another, and 8
            // further values behind them: 16 taps give 2056 entries.
            EXPECT_EQ(size_t(128 * taps + 8), weights.size());
            for (int p = 0; p < 128; ++p) {
                int sum = 0;
                for (int k = 0; k < taps; ++k)
                    sum += weights[p * taps + k];
                // The weights of each phase must add up to 16384. They are integers, so rounding
                // is allowed for with one unit per tap: a 16-tap phase may sum to anything from
                // 16368 to 16400.
                EXPECT_NEAR(16384, sum, taps);
            }
        }
        // The counts are the lengths of the source runs that are averaged. Their sum must be S: a
        // smaller total would leave source samples out, a larger one would read past the axis or
        // use samples twice.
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
        // Between the two ends a moves linearly with s, by 1.6 per unit: at 0.625 it is -2.2 + 1.6
        // * (0.625 - 0.25) = -1.6. The case at 0.2 lies below the lower end and must stay at -2.2.
        double s, a;
    } cases[] = {{0.25, -2.2}, {0.625, -1.6}, {0.2, -2.2}};
    for (const Case& c : cases) {
        ResampleFilter f(FilterKind::kWideCubicAdaptive);
        f.BuildScaled(0.5, c.s);
        ResampleFilter ref(FilterKind::kWideCubicAdaptive);
        // The reference has the expected a put into both parameters by hand before its build.
        // Everything else, kind, phase argument and scale, is the same as for f, so the weight
        // tables can be compared for exact equality.
        ref.p2 = ref.p3 = c.a;
        ref.BuildScaled(0.5, c.s);
        EXPECT_EQ(ref.weights, f.weights) << c.s;
    }
}

// A flat colour must come through the filter unchanged, and the four bytes of a pixel all differ,
// so a swapped or mixed channel shows at once. Only the width shrinks here.
TEST(ResampleTest, InterleavedSourceKeepsItsPixelsAndTheirOrder)
{
    auto p = Pixels::Create(100, 100, false, 3, kLayoutInterleaved, 0, 4, true);
    for (uint32_t i = 0; i < 100 * 100; ++i) {
        // Pixels are addressed without regard to rows, which works because 100 pixels of 4 bytes
        // fill a 400-byte row with no padding.
        uint8_t* px = p->GetAddress() + 4 * i;
        px[0] = 30, px[1] = 20, px[2] = 10, px[3] = 255;  // blue, green, red, filler
    }
    auto s = p->Scale(50, 100, ScaleChoice::kTwoPassCubic);
    ASSERT_TRUE(s);
    EXPECT_EQ(kLayoutInterleaved, s->layout);
    EXPECT_EQ(4u, s->channels);
    EXPECT_EQ(200u, s->rowBytes);
    // The last pixel of the last row, at 99 * 200 + 49 * 4 = 19996. Checking it along with the
    // first one catches a pass that stops short of the right or bottom edge.
    const uint8_t* last = s->GetAddress() + 99 * s->rowBytes + 49 * 4;
    for (const uint8_t* px : {static_cast<const uint8_t*>(s->GetAddress()), last}) {
        EXPECT_EQ(30, px[0]);
        EXPECT_EQ(20, px[1]);
        EXPECT_EQ(10, px[2]);
        EXPECT_EQ(255, px[3]);
    }
}

// Peak signal-to-noise ratio in decibels for 8-bit samples; higher means closer. The loop runs
// over a's length, so b must be at least as long and a must not be empty; the caller asserts the
// size of the reference before it gets here.
double PSNR(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i)
        se += double(a[i] - b[i]) * (a[i] - b[i]);
    double mse = se / double(a.size());
    // Equal images have no error to divide by, so they get a fixed 99. A mean squared error of 1
    // gives about 48.1 dB, and the 45 dB asked for below corresponds to an error of about 2.06, or
    // roughly 1.4 levels a sample.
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
    // The raster is taken from the end of the file, since it is the last 1200 * 900 bytes at 8
    // bits a sample. That way the length of the PGM header does not matter.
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
        auto ours = p->Scale(c.w, c.h, ScaleChoice::kTwoPassCubic);
        ASSERT_TRUE(ours);
        std::ostringstream size;
        size << c.w << "x" << c.h;
        const std::string out = folder.File("im-" + size.str() + ".gray");
        // The exclamation mark makes ImageMagick use exactly this size instead of fitting the
        // image within it. The gray: format has no header, so the file must be exactly w * h
        // bytes, as asserted below.
        ASSERT_EQ(0, Shell("convert-im6.q16 '" + src + "' -filter Catrom -resize " + size.str() +
                           "! -depth 8 'gray:" + out + "'"));
        std::vector<uint8_t> theirs = ReadBytes(out), mine;
        ASSERT_EQ(size_t(c.w) * c.h, theirs.size());
        // Rows are copied one at a time without their padding, because ImageMagick's raw output
        // has none and the two arrays are compared index by index.
        for (uint32_t y = 0; y < c.h; ++y)
            mine.insert(mine.end(), ours->GetAddress() + y * ours->rowBytes,
                        ours->GetAddress() + y * ours->rowBytes + c.w);
        const double psnr = PSNR(mine, theirs);
        RecordProperty("psnr_" + size.str(), std::to_string(psnr));
        EXPECT_GT(psnr, c.minPSNR);
    }
}

// ---- the resizer road

// Noise, so that every interpolation gives other pixels.
std::shared_ptr<Pixels> NoiseSource(uint32_t w, uint32_t h, uint32_t layout, uint32_t channels)
{
    // Created without memory, because the row size is set by hand next and the block has to be
    // allocated to match it. The rule rounds a row up to 4 bytes: 301 one-byte pixels give (2408 +
    // 31) >> 3 = 304.
    auto p = Pixels::Create(w, h, false, channels == 1 ? 1 : 3, layout, 0, int32_t(channels), false);
    // Rows as the road's own rule gives them, 8 bits a sample.
    p->rowBytes = layout == kLayoutPlanar ? ((8 * w + 31) >> 3) & ~3u : ((8 * channels * w + 31) >> 3) & ~3u;
    // A planar row holds one channel, so the block needs a full set of rows for each plane. An
    // interleaved row already counts all channels.
    const uint64_t size = uint64_t(p->rowBytes) * h * (layout == kLayoutPlanar ? channels : 1);
    p->AdoptPixelBlock(new Tarvik::CMemoryBlock(uint32_t(size)));
    // The fixed start value gives the same pixels on every run and for every call with the same
    // size, layout and channel count.
    uint32_t state = 12345;
    for (uint64_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after very few
        // steps.
        p->GetAddress()[i] = uint8_t(state >> 24);
    }
    return p;
}

// The kP entries take one pointer per plane, the kC entries a single pointer to interleaved
// pixels. One plane and one interleaved channel are the same bytes in memory, so kC1 serves both
// layouts.
enum class Entry { kP3, kP4, kC1, kC3, kC4 };

// The resizer entry called straight, with the arguments the road is to pass: the whole
// source as region of interest, factors destination over source, rows on 4 bytes.
std::vector<uint8_t> Direct(Entry entry, const Pixels& src, int32_t dw, int32_t dh, int32_t interpolation,
                            int32_t* statusOut = nullptr)
{
    const int32_t sw = int32_t(src.width), sh = int32_t(src.height);
    const bool planar = entry == Entry::kP3 || entry == Entry::kP4;
    const uint32_t channels = entry == Entry::kP4 || entry == Entry::kC4 ? 4 : entry == Entry::kC1 ? 1 : 3;
    // The expected destination row, rounded up to 4 bytes: 97 grey pixels take 100 bytes, and 101
    // samples of a plane take 104.
    const int32_t row = int32_t(((8 * (planar ? 1 : channels) * uint32_t(dw) + 31) >> 3) & ~3u);
    std::vector<uint8_t> out(size_t(row) * dh * (planar ? channels : 1), 0);
    const double fx = double(dw) / sw, fy = double(dh) / sh;
    const uint8_t* base = src.GetAddress();
    // Planes lie directly behind one another, so plane k starts k whole planes after the base, in
    // the source as in the destination.
    const uint64_t srcPlane = uint64_t(src.rowBytes) * src.height, dstPlane = uint64_t(row) * dh;
    const uint8_t* sp[4] = {base, base + srcPlane, base + 2 * srcPlane, base + 3 * srcPlane};
    uint8_t* dp[4] = {out.data(), out.data() + dstPlane, out.data() + 2 * dstPlane, out.data() + 3 * dstPlane};
    const int32_t step = int32_t(src.rowBytes);
    int32_t status = -1;
    switch (entry) {
        case Entry::kP3:
            status = resize::ResizeImage8uP3(sp, sw, sh, step, 0, 0, sw, sh, dp, row, dw, dh, fx, fy, interpolation);
            break;
        case Entry::kP4:
            status = resize::ResizeImage8uP4(sp, sw, sh, step, 0, 0, sw, sh, dp, row, dw, dh, fx, fy, interpolation);
            break;
        case Entry::kC1:
            status =
                resize::ResizeImage8uC1(base, sw, sh, step, 0, 0, sw, sh, dp[0], row, dw, dh, fx, fy, interpolation);
            break;
        case Entry::kC3:
            status =
                resize::ResizeImage8uC3(base, sw, sh, step, 0, 0, sw, sh, dp[0], row, dw, dh, fx, fy, interpolation);
            break;
        case Entry::kC4:
            status =
                resize::ResizeImage8uC4(base, sw, sh, step, 0, 0, sw, sh, dp[0], row, dw, dh, fx, fy, interpolation);
            break;
    }
    // A caller that passes statusOut judges the status itself, which the interpolation test needs
    // because a refusal is a valid outcome there. For other callers any status but 0 fails the
    // test.
    if (statusOut)
        *statusOut = status;
    else
        EXPECT_EQ(0, status);
    return out;
}

// Row padding is included, so a comparison with Direct, whose buffer starts out as zeros, also
// checks the row size and the padding bytes and not just the visible pixels.
std::vector<uint8_t> Bytes(const Pixels& p)
{
    return std::vector<uint8_t>(p.GetAddress(), p.GetAddress() + p.GetByteSize());
}

TEST(ResizerRoadTest, EachLayoutAndChannelCountTakesItsEntry)
{
    struct Case {
        uint32_t layout, channels;
        int32_t w, h, dw, dh;
        Entry entry;
    } cases[] = {
        {kLayoutInterleaved, 4, 300, 200, 150, 100, Entry::kC4},  // factors 0.5 and 0.5
        {kLayoutInterleaved, 3, 300, 200, 100, 50, Entry::kC3},   // factors 1/3 and 1/4
        {kLayoutInterleaved, 1, 301, 199, 97, 55, Entry::kC1},    // one channel: pixel step 1
        {kLayoutPlanar, 1, 300, 200, 150, 100, Entry::kC1},      {kLayoutPlanar, 3, 300, 200, 150, 100, Entry::kP3},
        {kLayoutPlanar, 4, 257, 130, 101, 33, Entry::kP4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "layout " << c.layout << ", " << c.channels << " channels");
        auto src = NoiseSource(uint32_t(c.w), uint32_t(c.h), c.layout, c.channels);
        auto out = ResizeWithResizer(c.dw, c.dh, ResizerChoice::kLinear, false, src);
        ASSERT_TRUE(out);
        EXPECT_EQ(uint32_t(c.dw), out->width);
        EXPECT_EQ(uint32_t(c.dh), out->height);
        EXPECT_EQ(c.layout, out->layout);
        EXPECT_EQ(c.channels, out->channels);
        // Byte-for-byte equality with the straight call shows that the road picked the right entry
        // and passed the same sizes, steps and factors.
        EXPECT_EQ(Direct(c.entry, *src, c.dw, c.dh, resize::kResizeLinear), Bytes(*out));
    }
}

TEST(ResizerRoadTest, ChoicesMapToTheResizersInterpolations)
{
    // Each choice gives what the resizer gives for its interpolation, and an
    // interpolation that the resizer refuses is an error, never pixels it did not write.
    struct Case {
        ResizerChoice choice;
        int32_t interpolation;
    } cases[] = {{ResizerChoice::kNearest, 1}, {ResizerChoice::kLinear, 2}, {ResizerChoice::kCubic, 4}};
    for (Entry entry : {Entry::kC4, Entry::kC1}) {
        // The four-channel case is the example of 300 x 200 to 150 x 100.
        auto src = entry == Entry::kC4 ? NoiseSource(300, 200, kLayoutInterleaved, 4)
                                       : NoiseSource(300, 200, kLayoutPlanar, 1);
        std::vector<std::vector<uint8_t>> made;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "entry " << int(entry) << ", interpolation " << c.interpolation);
            int32_t status = 0;
            std::vector<uint8_t> expected = Direct(entry, *src, 150, 100, c.interpolation, &status);
            // The resizer itself decides what is expected: if it refuses the interpolation for
            // this entry, the road must throw. Such a case adds nothing to made, so only real
            // outputs are compared with each other below.
            if (status < 0) {
                EXPECT_THROW(ResizeWithResizer(150, 100, c.choice, false, src), ThumbError);
                continue;
            }
            auto out = ResizeWithResizer(150, 100, c.choice, false, src);
            ASSERT_TRUE(out);
            EXPECT_EQ(expected, Bytes(*out));
            made.push_back(Bytes(*out));
        }
        // On noise two interpolations never agree, so each comparison above saw its own.
        for (size_t i = 1; i < made.size(); ++i)
            EXPECT_NE(made[i - 1], made[i]);
        // The server's road (ScaleToFit with the resizer) is the linear one.
        auto fit = src->ScaleToFit(150, ScaleChoice::kResizer);
        ASSERT_TRUE(fit);
        // Fitting 300x200 into 150 gives 150x100, so the result can be held against the straight
        // call with interpolation 2, the linear one.
        EXPECT_EQ(Direct(entry, *src, 150, 100, 2), Bytes(*fit));
    }
}

// Takes the resizer's place and reports a lack of memory without touching the destination, so the
// road has only the status to tell it that no pixels were written.
int32_t FailingResizer(ResizerChoice, int32_t, int32_t, uint32_t, const uint8_t* const*, int32_t, uint8_t* const*,
                       const ResampleRect&, const ResampleRect&)
{
    return resize::kResizeNoMemory;
}

TEST(ResizerRoadTest, FailuresAreErrorsNeverUnwrittenPixels)
{
    struct Case {
        const char* what;
        // A function rather than a finished image, so each source is built only when its own case
        // runs.
        std::function<std::shared_ptr<Pixels>()> source;
        bool failingResizer;
    } cases[] = {
        {"no memory", [] { return Pixels::Create(300, 200, false, 3, kLayoutInterleaved, 0, 4, false); }, false},
        {"two interleaved channels", [] { return NoiseSource(300, 200, kLayoutInterleaved, 2); }, false},
        {"two planes", [] { return NoiseSource(300, 200, kLayoutPlanar, 2); }, false},
        {"no layout",
         [] {
             // Built as a valid three-plane image first, so that memory and row size are in order
             // and the layout is the only thing wrong.
             auto p = NoiseSource(300, 200, kLayoutPlanar, 3);
             p->layout = kLayoutNone;
             return p;
         },
         false},
        {"the resizer fails", [] { return NoiseSource(300, 200, kLayoutInterleaved, 4); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetResizerCallForTesting(c.failingResizer ? FailingResizer : nullptr);
        auto src = c.source();
        EXPECT_THROW(ResizeWithResizer(150, 100, ResizerChoice::kLinear, false, src), ThumbError);
        // The server's road reports it too, instead of an empty "nothing to do".
        EXPECT_THROW(src->ScaleToFit(150, ScaleChoice::kResizer), ThumbError);
        // Takes the replacement out again so that later cases and tests reach the real resizer.
        // The checks above are EXPECTs, which do not leave the loop when they fail, so this line
        // is still reached.
        SetResizerCallForTesting(nullptr);
    }
}

TEST(ResampleTest, SourceWithoutMemoryIsAnErrorOnTheTwoPassRoad)
{
    auto src = Pixels::Create(300, 200, false, 1, kLayoutPlanar, 0, 1, false);
    // The three kinds take different ways through a plan: the linear kind may box straight to the
    // final size, while the cubic ones filter. Each has to notice the missing pixels.
    for (FilterKind kind : {FilterKind::kCubic, FilterKind::kWideCubicAdaptive, FilterKind::kLinear}) {
        EXPECT_THROW(TwoPassResample(150, 100, kind, false, src), ThumbError) << uint32_t(kind);
        // With the width unchanged only the vertical pass has work to do, so the error must not
        // depend on the horizontal pass running first.
        EXPECT_THROW(TwoPassResample(300, 20, kind, false, src), ThumbError) << uint32_t(kind);
    }
    // An empty result would read as nothing to do, so the missing memory has to surface as an
    // exception here too.
    EXPECT_THROW(src->ScaleToFit(100, ScaleChoice::kTwoPassCubic), ThumbError);
}

}  // namespace
}  // namespace ThumbMetaLib
