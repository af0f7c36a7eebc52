// Buffer descriptions, the conversion entry's layouts and the display transforms.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "thumbmeta/ColorState.h"
#include "thumbmeta/ColorTransform.h"
#include "thumbmeta/ThumbError.h"
#include "thumbmeta/Thumbnail.h"

namespace ThumbMetaLib {
namespace {

namespace color = platform::color;

TEST(ColorConversionTest, BufferDescriptions)
{
    uint8_t buffer[64];
    HWLGeneralBuffer r;
    DescribeInterleavedBuffer(r, buffer, 4, color::space::kRGB, 16, 1);
    EXPECT_EQ(3u, r.channels);
    EXPECT_EQ(buffer + 2, r.channel[0].base);  // red is the third byte
    EXPECT_EQ(buffer, r.channel[2].base);
    EXPECT_EQ(4, r.channel[1].colStep);
    EXPECT_EQ(1u, r.channel[1].flags);
    DescribePlanarBuffer(r, buffer, 4, color::space::kRGB, 2, 4, 0);
    EXPECT_EQ(buffer + 8, r.channel[0].base);  // plane 0 is not a colour plane
    DescribePlanarBuffer(r, buffer, 4, color::space::kCMYK, 2, 4, 0);
    EXPECT_EQ(buffer + 24, r.channel[3].base);
    DescribeInterleavedBuffer(r, buffer, 4, color::FourCC('H', 'S', 'V', ' '), 16, 0);
    EXPECT_EQ(0u, r.channels);
    EXPECT_EQ(nullptr, r.channel[0].base);
}

TEST(ColorConversionTest, LayoutsOfTheConversionEntry)
{
    ColorState::Get();
    HWLProfileRef srgb = MakeSRGBProfile(), wide = MakeProfileGZ98();
    struct Case {
        uint32_t mode, layout, channels;
    } cases[] = {{3, kLayoutInterleaved, 4}, {3, kLayoutPlanar, 4}, {3, kLayoutPlanar, 3},
                 {3, kLayoutInterleaved, 3}, {1, kLayoutPlanar, 1}, {4, kLayoutPlanar, 4},
                 {4, kLayoutInterleaved, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << "/" << c.layout << "/" << c.channels);
        auto p = Pixels::Create(5, 3, false, c.mode, c.layout, 0, int32_t(c.channels), true);
        std::memset(p->GetAddress(), 0, p->GetByteSize());  // black, or no ink for CMYK
        HWLProfileRef source = c.mode == 1   ? ColorState::Get().GetGrayProfile()
                               : c.mode == 4 ? ColorState::Get().GetCMYKProfile()
                                             : wide;
        ConvertPixelsColor(p, srgb, source);
        EXPECT_EQ(kLayoutInterleaved, p->layout);
        EXPECT_EQ(4u, p->channels);
        EXPECT_EQ(1, p->converted);
        EXPECT_EQ(20u, p->rowBytes);
        const uint8_t* px = p->GetAddress() + p->rowBytes * 2 + 4 * 4;
        EXPECT_EQ(255, px[3]);
        if (c.mode == 4) {
            EXPECT_GT(px[0], 230);  // no ink is paper white
        } else {
            EXPECT_LT(px[1], 3);
        }
    }
    // RGB already in the destination profile is only marked.
    auto same = Pixels::Create(4, 4, false, 3, kLayoutInterleaved, 0, 4, true);
    std::memset(same->GetAddress(), 7, same->GetByteSize());
    ConvertPixelsColor(same, srgb, MakeSRGBProfile());
    EXPECT_EQ(1, same->converted);
    EXPECT_EQ(7, same->GetAddress()[3]);
}

TEST(ColorConversionTest, ABufferTheEngineRefusesIsAnErrorNotConvertedPixels)
{
    // A transform from a profile of another colour space than the pixels' cannot read
    // them; before, the untouched (or black) block came back marked converted.
    ColorState& state = ColorState::Get();
    HWLProfileRef srgb = MakeSRGBProfile();
    struct Case {
        uint32_t mode, layout, channels;
        HWLProfileRef source;
    } cases[] = {{1, kLayoutPlanar, 1, srgb},
                 {4, kLayoutInterleaved, 4, srgb},
                 {4, kLayoutPlanar, 4, state.GetGrayProfile()},
                 {3, kLayoutInterleaved, 4, state.GetGrayProfile()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << "/" << c.layout << "/" << c.channels);
        auto p = Pixels::Create(5, 3, false, c.mode, c.layout, 0, int32_t(c.channels), true);
        std::memset(p->GetAddress(), 128, p->GetByteSize());
        EXPECT_THROW(ConvertPixelsColor(p, srgb, c.source), HWLException);
        EXPECT_EQ(0, p->converted);
        EXPECT_EQ(c.mode, p->mode);
    }
}

TEST(ColorConversionTest, DisplayTransformLookup)
{
    DisplayTransforms::SetMonitorSource([] {
        return std::vector<MonitorInfo>{{"A", 0, 0, 1000, 800}, {"B", 1000, 0, 2000, 800}};
    });
    DisplayTransforms& d = DisplayTransforms::Get();
    ASSERT_EQ(2u, d.monitors.size());
    ColorTransform* a = d.monitors[0].transform;
    ColorTransform* b = d.monitors[1].transform;
    EXPECT_NE(nullptr, a->transform);
    EXPECT_EQ(b, d.FindForRect(1100, 10, 1200, 20));
    // Overlapping the cached monitor answers it, even when the other one is larger.
    EXPECT_EQ(b, d.FindForRect(100, 10, 1100, 20));
    EXPECT_EQ(a, d.FindForRect(10, 10, 20, 20));
    EXPECT_EQ(a, d.FindForRect(-500, -500, -400, -400));  // off screen: the first monitor
    d.Clear();
    EXPECT_TRUE(DisplayTransforms::Exists());
    ColorTransform* none = d.FindForRect(0, 0, 10, 10);
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(nullptr, none->transform);
    DisplayTransforms::SetMonitorSource(nullptr);
}

// The one rule for a failed decode: a cancellation, exhausted memory and an error of
// the request go on up; anything else is no thumbnail, with a reason.
TEST(DecodeOutcomeTest, OnlyCancellationMemoryAndRequestErrorsGoOnUp)
{
    using Decode = std::function<std::shared_ptr<Pixels>()>;
    auto raise = [](auto error) { return Decode([error]() -> std::shared_ptr<Pixels> { throw error; }); };
    struct Escalates {
        const char* what;
        Decode decode;
    } escalates[] = {
        {"cancelled", raise(Tarvik::CAbort(true, false))},
        {"out of memory", raise(Tarvik::CSystemError(uint32_t(Tarvik::kErrorOutOfMemory)))},
        {"std::bad_alloc", raise(std::bad_alloc())},
        {"over the budget", raise(ThumbError("the decode needs more than the budget"))},
    };
    for (const Escalates& c : escalates)
        EXPECT_ANY_THROW((void)TryDecode(c.decode, nullptr)) << c.what;
    // std::bad_alloc reaches the caller as the library's out-of-memory error.
    try {
        (void)TryDecode(raise(std::bad_alloc()), nullptr);
        ADD_FAILURE() << "std::bad_alloc was swallowed";
    } catch (const Tarvik::CSystemError& e) {
        EXPECT_EQ(e.GetCode(), uint32_t(Tarvik::kErrorOutOfMemory));
    }

    struct NoThumbnail {
        Decode decode;
        std::string why;
    } none[] = {
        {raise(ThumbError::NoThumbnail("header cut short", -41)), "header cut short (code -41)"},
        {raise(ThumbError::NoThumbnail("frame without a size")), "frame without a size"},
        {raise(std::runtime_error("not a readable TIFF file")), "not a readable TIFF file"},
        {raise(42), "an unknown failure"},
        {[] { return std::shared_ptr<Pixels>(); }, "the format gave no image"},
        {[] { return std::make_shared<Pixels>(0, 0, false, 3, 2, 0, 4, false); }, "the format gave no image"},
    };
    for (const NoThumbnail& c : none) {
        std::string why = "unset";
        EXPECT_FALSE(TryDecode(c.decode, &why));
        EXPECT_EQ(why, c.why);
    }
    // A system error other than exhausted memory names its number.
    std::string why;
    EXPECT_FALSE(TryDecode(raise(Tarvik::CSystemError(uint32_t(2))), &why));
    EXPECT_EQ(why.rfind("system error 2", 0), 0u) << why;
}

}  // namespace
}  // namespace ThumbMetaLib
