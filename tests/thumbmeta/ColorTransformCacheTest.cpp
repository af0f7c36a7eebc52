// Transforms between the same two profiles are built once and shared by every thread;
// the cache keeps a bounded number of them.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/color/ColorEngine.h"
#include "thumbmeta/ColorTransform.h"
#include "thumbmeta/HWL.h"

namespace ThumbMetaLib {
namespace {

namespace color = platform::color;

// The wide-gamut profile's bytes with the header's device maker field set to `maker`
// (and its creation year to `year`): the same colours, other bytes.
HWLProfileRef WideVariant(uint32_t maker, uint16_t year = 2001)
{
    Tarvik::CMemoryBlock bytes = GetProfileICCData(MakeProfileGZ98());
    uint8_t* p = bytes.GetData();
    p[24] = uint8_t(year >> 8);
    p[25] = uint8_t(year);
    p[48] = uint8_t(maker >> 24);
    p[49] = uint8_t(maker >> 16);
    p[50] = uint8_t(maker >> 8);
    p[51] = uint8_t(maker);
    return MakeProfileFromICC(bytes);
}

std::vector<uint8_t> Convert(ColorTransform& t, const std::vector<uint8_t>& bgrx)
{
    std::vector<uint8_t> out(bgrx.size());
    std::vector<uint8_t> in = bgrx;
    const uint32_t width = uint32_t(in.size() / 4);
    t.ApplyInterleaved4(in.data(), out.data(), width, 1, int32_t(in.size()), int32_t(out.size()), color::space::kRGB);
    return out;
}

TEST(ColorTransformCache, ThreadsShareOneTransformForOnePair)
{
    ColorTransform::ClearCache();
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 256; ++i)
        pixels.insert(pixels.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0});
    // What a transform of its own gives, made before the cache holds anything.
    std::vector<uint8_t> expected;
    hwl::Transform* first = nullptr;
    {
        ColorTransform t(WideVariant(1), MakeSRGBProfile());
        expected = Convert(t, pixels);
        first = t.transform;
    }
    ASSERT_NE(nullptr, first);
    ASSERT_EQ(1u, ColorTransform::CachedTransformCount());
    constexpr int kThreads = 8;
    std::vector<hwl::Transform*> seen(kThreads * 20);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; k < 20; ++k) {
                // Profiles of their own, made from the same bytes, as each request does; the
                // creation date alone does not make another pair.
                ColorTransform t(WideVariant(1, uint16_t(2000 + k)), MakeSRGBProfile());
                seen[size_t(i) * 20 + k] = t.transform;
                EXPECT_EQ(expected, Convert(t, pixels));
            }
        });
    }
    for (auto& t : threads)
        t.join();
    for (hwl::Transform* t : seen)
        EXPECT_EQ(first, t);
    EXPECT_EQ(1u, ColorTransform::CachedTransformCount());
}

TEST(ColorTransformCache, HoldsABoundedNumberAndDropsTheLeastRecentlyUsed)
{
    ColorTransform::ClearCache();
    HWLProfileRef srgb = MakeSRGBProfile();
    const uint32_t n = uint32_t(ColorTransform::kCacheCapacity) + 4;
    // Records stay alive, so that a transform's address cannot come back for another.
    std::vector<std::unique_ptr<ColorTransform>> kept;
    for (uint32_t i = 0; i < n; ++i)
        kept.push_back(std::make_unique<ColorTransform>(WideVariant(100 + i), srgb));
    EXPECT_EQ(ColorTransform::kCacheCapacity, ColorTransform::CachedTransformCount());
    // Distinct profiles, distinct transforms.
    for (uint32_t i = 1; i < n; ++i)
        EXPECT_NE(kept[i - 1]->transform, kept[i]->transform);
    // The most recent pair is still there; the first ones were dropped and are built anew.
    ColorTransform last(WideVariant(100 + n - 1), srgb);
    EXPECT_EQ(kept.back()->transform, last.transform);
    ColorTransform again(WideVariant(100), srgb);
    EXPECT_NE(kept.front()->transform, again.transform);
    EXPECT_EQ(ColorTransform::kCacheCapacity, ColorTransform::CachedTransformCount());
    // Another intent is another transform.
    ColorTransform fixed(WideVariant(100 + n - 1), srgb, true);
    EXPECT_NE(last.transform, fixed.transform);
    ColorTransform::ClearCache();
    EXPECT_EQ(0u, ColorTransform::CachedTransformCount());
    // Records made before the cache was emptied still convert.
    std::vector<uint8_t> one = {10, 20, 30, 0};
    EXPECT_EQ(Convert(*kept.back(), one), Convert(last, one));
}

}  // namespace
}  // namespace ThumbMetaLib
