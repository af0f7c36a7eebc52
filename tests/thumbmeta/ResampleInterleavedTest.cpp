// The two-pass resampler over interleaved pixels against the plane road, which runs the
// same filter a plane at a time (the road interleaved sources took before): every
// sample within one level, in the vector build and in the generic one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "Fixtures.h"
#include "framework/core/Files.h"
#include "thumbmeta/JPEGStream.h"
#include "thumbmeta/Resample.h"
#include "thumbmeta/ThumbError.h"

namespace ThumbMetaLib {
namespace {

// Interleaved pixels of c bytes: noise over a smooth ramp, so that both edges and
// flat parts are filtered.
std::shared_ptr<Pixels> Source(uint32_t w, uint32_t h, uint32_t c, uint32_t seed)
{
    const uint32_t mode = c == 1 ? 1 : c == 4 && seed % 2 ? 4 : 3;
    auto p = Pixels::Create(w, h, false, mode, kLayoutInterleaved, 0, int32_t(c), false);
    p->rowBytes = (w * c + 3) & ~3u;
    p->AdoptPixelBlock(new Tarvik::CMemoryBlock(p->rowBytes * h));
    uint32_t state = seed;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w * c; ++x) {
            state = state * 1103515245u + 12345u;
            const uint32_t ramp = (x / c * 255 / w + y * 255 / h) / 2;
            // A quarter of the image is pure noise, the rest gently noisy.
            const uint32_t noise = (state >> 24) % (x < w * c / 4 ? 256 : 24);
            p->GetAddress()[uint64_t(y) * p->rowBytes + x] = uint8_t(std::min<uint32_t>(255, ramp + noise));
        }
    return p;
}

// The same pixels a plane at a time: plane k is byte k of every pixel.
std::shared_ptr<Pixels> Planes(const Pixels& from)
{
    const uint32_t c = from.channels;
    auto p = Pixels::Create(from.width, from.height, false, from.mode, kLayoutPlanar, 0, int32_t(c), true);
    for (uint32_t k = 0; k < c; ++k)
        for (uint32_t y = 0; y < from.height; ++y)
            for (uint32_t x = 0; x < from.width; ++x)
                p->GetAddress()[(uint64_t(k) * from.height + y) * p->rowBytes + x] =
                    from.GetAddress()[uint64_t(y) * from.rowBytes + uint64_t(x) * c + k];
    return p;
}

// The largest difference of any sample between the interleaved road's result and the
// plane road's for the same pixels.
int WorstDifference(const std::shared_ptr<Pixels>& source, uint32_t w, uint32_t h, FilterKind kind)
{
    const uint32_t c = source->channels;
    auto ours = TwoPassResample(int32_t(w), int32_t(h), kind, false, source);
    auto reference = TwoPassResample(int32_t(w), int32_t(h), kind, false, Planes(*source));
    EXPECT_TRUE(ours && reference);
    if (!ours || !reference)
        return 256;
    EXPECT_EQ(w, ours->width);
    EXPECT_EQ(h, ours->height);
    EXPECT_EQ(c, ours->channels);
    EXPECT_EQ(source->mode, ours->mode);
    EXPECT_EQ(c == 1 ? kLayoutPlanar : kLayoutInterleaved, ours->layout);
    int worst = 0;
    for (uint32_t ch = 0; ch < c; ++ch)
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const int a = ours->GetAddress()[uint64_t(y) * ours->rowBytes + uint64_t(x) * c + ch];
                const int b = reference->GetAddress()[(uint64_t(ch) * h + y) * reference->rowBytes + x];
                worst = std::max(worst, std::abs(a - b));
            }
    return worst;
}

TEST(ResampleInterleavedTest, WithinOneLevelOfThePlaneRoad)
{
    struct Case {
        uint32_t sw, sh, w, h, c;
        FilterKind kind;
    } cases[] = {
        {750, 500, 256, 170, 4, FilterKind::kCubic},              // the one-eighth decode to 256
        {375, 250, 128, 85, 3, FilterKind::kCubic},               // three-byte pixels
        {375, 250, 128, 85, 1, FilterKind::kCubic},               // grey
        {603, 301, 75, 37, 4, FilterKind::kCubic},                // box runs before the filter, both axes
        {603, 301, 75, 37, 3, FilterKind::kWideCubicAdaptive},    // the adaptive kernel, 20 taps
        {201, 453, 150, 48, 4, FilterKind::kCubic},               // height shrinks more: vertical first, boxed
        {201, 453, 150, 125, 1, FilterKind::kWideCubicAdaptive},  // grey, vertical first
        {300, 400, 300, 57, 3, FilterKind::kCubic},               // the vertical pass alone, boxed
        {300, 200, 300, 150, 4, FilterKind::kCubic},              // the vertical pass alone
        {300, 200, 171, 200, 4, FilterKind::kCubic},              // the horizontal pass alone
        {257, 33, 1, 1, 4, FilterKind::kCubic},                   // one pixel: whole-axis averages
        {64, 40, 63, 39, 3, FilterKind::kCubic},                  // barely smaller
        {5, 900, 2, 17, 4, FilterKind::kCubic},                   // fewer pixels than taps
    };
    for (bool generic : {false, true}) {
        SetGenericResampleKernelsForTesting(generic);
        for (const Case& k : cases) {
            SCOPED_TRACE(::testing::Message() << k.sw << "x" << k.sh << " -> " << k.w << "x" << k.h << ", " << k.c
                                              << " bytes, kind " << uint32_t(k.kind) << (generic ? ", generic" : ""));
            // The sums are the plane road's, term for term: not even one level apart.
            EXPECT_EQ(0, WorstDifference(Source(k.sw, k.sh, k.c, k.sw + k.c), k.w, k.h, k.kind));
        }
    }
    SetGenericResampleKernelsForTesting(false);
}

TEST(ResampleInterleavedTest, DecodedPhotographsAsThePlaneRoad)
{
    using namespace ThumbMetaLib::testing;
    TempFolder folder;
    // One picture, written as an RGB, a grey and a CMYK JPEG by one ImageMagick run.
    ASSERT_EQ(0, Shell("convert-im6.q16 -seed 9 -size 720x480 plasma: -quality 85 -write '" + folder.File("rgb.jpg") +
                       "' '(' +clone -colorspace Gray -write '" + folder.File("gray.jpg") +
                       "' +delete ')' -colorspace CMYK '" + folder.File("cmyk.jpg") + "'"));
    struct Case {
        const char* name;
        uint32_t channels;
    } cases[] = {{"rgb.jpg", 4}, {"gray.jpg", 1}, {"cmyk.jpg", 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = folder.File(k.name);
        Tarvik::CFile file(Tarvik::CString(path.c_str()));
        Tarvik::CFileContainer container(file, 0);
        // A limit above the image's size: the decoded pixels, unscaled.
        auto decoded = FBJPEGStream().DecodeOrThrow(&container, 4096, nullptr);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(720u, decoded->width);
        ASSERT_EQ(k.channels, decoded->channels);
        ASSERT_EQ(kLayoutInterleaved, decoded->layout);
        for (uint32_t size : {256u, 100u}) {
            SCOPED_TRACE(size);
            EXPECT_EQ(0, WorstDifference(decoded, size, size * 2 / 3, FilterKind::kCubic));
        }
    }
}

TEST(ResampleInterleavedTest, APlanThatOnlyPicksIsAnErrorOnBothRoads)
{
    // Nearest-index plans are never handed to a pass: an error, not a read of runs that
    // the plan does not have.
    auto source = Source(300, 200, 4, 1);
    for (const auto& pixels : {source, Planes(*source)})
        for (auto [w, h] : {std::pair{150, 100}, std::pair{150, 200}, std::pair{300, 100}})
            EXPECT_THROW(TwoPassResample(w, h, FilterKind::kNearestIndex, false, pixels), ThumbError);
}

}  // namespace
}  // namespace ThumbMetaLib
