// Disclosure buttons over the controls' own chevron pictures: the base look the graphic paints
// first, then the chevron of its value in its draw state. Expected pixels are the looks painted
// step by step with the chevron's opaque pixels laid over them, as the drawing tools load them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "framework/controls/CButtonGraphic.h"
#include "framework/core/CService.h"
#include "framework/process/Framework.h"
#include "framework/graphics/CDrawTools.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/LookPainter.h"
#include "tests/framework/kit/ThemeRecorder.h"

namespace disclosuretest {

using platform::ui::Rect;
using Tarvik::CDisclosureButtonGraphic;
using Tarvik::CDrawTools;
using Tarvik::CPictureSet;

constexpr uint32_t kGround = 0x123456;
// One pixel of ground around the button.
constexpr int32_t kMargin = 1;

// Tools made afresh, so that a themed or plain chevron loaded by an earlier test is not kept.
CDrawTools& FreshTools()
{
    Tarvik::CServiceT<CDrawTools>::Holder().Shutdown();
    return *Tarvik::CServiceT<CDrawTools>::Get(true);
}

// Lays the picture's opaque pixels over the map at (left, top). These pictures are opaque or
// clear pixel by pixel, so nothing is blended.
void Overlay(kvtest::PixelMap& map, const Tarvik::CPicture& picture, int32_t left, int32_t top)
{
    const Tarvik::CMemoryPixmap* pixmap = picture.GetPixmap();
    ASSERT_NE(pixmap, nullptr);
    ASSERT_EQ(pixmap->GetPlaneCount(), 4);
    ASSERT_EQ(pixmap->GetDepth(), 8);
    const uint8_t* base = pixmap->GetBaseAddress();
    const int64_t plane = pixmap->GetPlaneBytes();
    int opaque = 0;
    for (int32_t y = 0; y < pixmap->GetHeight(); ++y) {
        for (int32_t x = 0; x < pixmap->GetWidth(); ++x) {
            const uint8_t* at = base + pixmap->GetByteOffset(x, y);
            const uint8_t alpha = at[3 * plane];
            ASSERT_TRUE(alpha == 0 || alpha == 255) << x << "," << y;
            if (alpha == 0)
                continue;
            ++opaque;
            map.rgb[static_cast<size_t>(top + y) * map.width + left + x] =
                (uint32_t{at[0]} << 16) | (uint32_t{at[plane]} << 8) | at[2 * plane];
        }
    }
    ASSERT_GT(opaque, 0) << "a chevron shows";
}

// Where two maps first differ, so that a failure reads as a place and two colours.
std::string FirstDifference(const kvtest::PixelMap& got, const kvtest::PixelMap& want)
{
    if (got.width != want.width || got.height != want.height || got.rgb.size() != want.rgb.size())
        return "sizes differ";
    for (size_t i = 0; i < got.rgb.size(); ++i)
        if (got.rgb[i] != want.rgb[i]) {
            char text[64];
            std::snprintf(text, sizeof text, "at %d,%d: %06X, expected %06X", static_cast<int>(i % got.width),
                          static_cast<int>(i / got.width), got.rgb[i], want.rgb[i]);
            return text;
        }
    return "same";
}

kvtest::PixelMap DrawDisclosure(const Rect& rect, int32_t state, int32_t value)
{
    CDisclosureButtonGraphic g;
    return kvtest::DrawButtonGraphic(g, rect.right + kMargin, rect.bottom + kMargin, kGround, rect, state, value);
}

struct Chevrons {
    const CPictureSet* down = nullptr;
    const CPictureSet* up = nullptr;
    Rect rect;  // the button, one pixel in from the image's edges
};

// The chevrons of fresh tools, plain or themed as the theme says now. Each covers the whole
// button at its preferred size (the default content and a one-pixel inset all round).
void LoadChevrons(Chevrons& out)
{
    Tarvik::InitFramework();
    CDrawTools& tools = FreshTools();
    out.down = tools.GetDiscloseChevronDownPictures();
    out.up = tools.GetDiscloseChevronUpPictures();
    CDisclosureButtonGraphic sized;
    ASSERT_EQ(out.down->GetWidth(), sized.GetPreferredWidth());
    ASSERT_EQ(out.down->GetHeight(), sized.GetPreferredHeight());
    ASSERT_EQ(out.up->GetWidth(), out.down->GetWidth());
    ASSERT_EQ(out.up->GetHeight(), out.down->GetHeight());
    out.rect = {kMargin, kMargin, kMargin + out.down->GetWidth(), kMargin + out.down->GetHeight()};
}

TEST(DisclosureGraphic, ClassicDrawsTheBaseLookThenTheChevronOfItsValueAndState)
{
    Chevrons chevrons;
    ASSERT_NO_FATAL_FAILURE(LoadChevrons(chevrons));
    const CPictureSet &down = *chevrons.down, &up = *chevrons.up;
    const Rect rect = chevrons.rect;

    const kvtest::ButtonColours c;
    using Look = std::function<void(kvtest::LookPainter&)>;
    const Look flat = [&](kvtest::LookPainter& p) { p.Fill(rect, c.back); };
    const Look raised = [&](kvtest::LookPainter& p) {
        p.Fill(p.Bevel(p.Ring(rect, c.back), c.hilite, c.darkShadow, false), c.face);
    };
    const Look sunken = [&](kvtest::LookPainter& p) {
        p.Fill(p.Bevel(p.Ring(rect, c.back), c.dark, c.shadow, true), c.window);
    };
    const struct {
        const char* name;
        int32_t state, value;
        Look look;
        const CPictureSet* chevron;
    } cases[] = {
        {"normal off", Tarvik::kDrawNormal, Tarvik::kButtonOff, flat, &down},
        {"normal on", Tarvik::kDrawNormal, Tarvik::kButtonOn, flat, &up},
        {"rollover off", Tarvik::kDrawRollover, Tarvik::kButtonOff, raised, &down},
        {"rollover on", Tarvik::kDrawRollover, Tarvik::kButtonOn, raised, &up},
        {"pressed on", Tarvik::kDrawPressed, Tarvik::kButtonOn, sunken, &up},
        {"inactive off", Tarvik::kDrawInactive, Tarvik::kButtonOff, flat, &down},
        // Disabled and mixed both forward, but the picture stays the disabled one.
        {"disabled mixed", Tarvik::kDrawDisabled, Tarvik::kButtonMixed, flat, &up},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        kvtest::LookPainter painter(rect.right + kMargin, rect.bottom + kMargin, kGround);
        k.look(painter);
        kvtest::PixelMap expected = painter.Map();
        Overlay(expected, k.chevron->GetByIndex(k.state), rect.left, rect.top);
        const kvtest::PixelMap drawn = DrawDisclosure(rect, k.state, k.value);
        EXPECT_TRUE(drawn == expected) << FirstDifference(drawn, expected);
    }
    // The two chevrons tell off from on.
    EXPECT_NE(DrawDisclosure(rect, Tarvik::kDrawNormal, Tarvik::kButtonOff),
              DrawDisclosure(rect, Tarvik::kDrawNormal, Tarvik::kButtonOn));
}

TEST(DisclosureGraphic, ThemedDrawsOnlyItsOwnChevronPicture)
{
    kvtest::ThemeRecorder theme;
    theme.themed = true;
    Chevrons chevrons;
    LoadChevrons(chevrons);
    // Later tests expect the plain pictures, whatever happens here.
    struct PlainAfter {
        kvtest::ThemeRecorder& theme;
        ~PlainAfter()
        {
            theme.themed = false;
            FreshTools();
        }
    } plainAfter{theme};
    ASSERT_FALSE(HasFatalFailure());
    const CPictureSet &down = *chevrons.down, &up = *chevrons.up;
    const Rect rect = chevrons.rect;
    const struct {
        const char* name;
        int32_t state, value;
        const CPictureSet* chevron;
    } cases[] = {
        {"normal off", Tarvik::kDrawNormal, Tarvik::kButtonOff, &down},
        // Rollover draws as normal, in the rollover picture.
        {"rollover on", Tarvik::kDrawRollover, Tarvik::kButtonOn, &up},
        {"pressed off", Tarvik::kDrawPressed, Tarvik::kButtonOff, &down},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        kvtest::LookPainter painter(rect.right + kMargin, rect.bottom + kMargin, kGround);
        kvtest::PixelMap expected = painter.Map();
        Overlay(expected, k.chevron->GetByIndex(k.state), rect.left, rect.top);
        const kvtest::PixelMap drawn = DrawDisclosure(rect, k.state, k.value);
        EXPECT_TRUE(drawn == expected) << FirstDifference(drawn, expected);
    }
}

}  // namespace disclosuretest
