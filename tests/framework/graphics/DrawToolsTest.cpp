// The drawing-tools service: caching, sharing, fonts by kind, regions and scratch images.
#include <gtest/gtest.h>

#include <cstdint>

#include "framework/graphics/CDrawTools.h"

namespace {

using Tarvik::CDrawTools;
using Tarvik::CServiceT;

// A fresh instance, whatever earlier tests asked for.
CDrawTools* FreshTools()
{
    // The held service has to go first: Get(true) hands back an existing instance, so without the
    // Shutdown the resources cached by an earlier test would still be there.
    CServiceT<CDrawTools>::Holder().Shutdown();
    return CServiceT<CDrawTools>::Get(true);
}

TEST(DrawTools, ServiceIsMadeOnceAndResourcesOnFirstUse)
{
    // Done by hand instead of through FreshTools, because the empty state has to be seen through
    // Get(false) before Get(true) creates the instance.
    CServiceT<CDrawTools>::Holder().Shutdown();
    EXPECT_EQ(CServiceT<CDrawTools>::Get(false), nullptr);
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(CServiceT<CDrawTools>::Get(true), tools);

    // The selected-tab ink shares the background ink, which shares the face ink.
    const Tarvik::CInk* tab = tools->GetSelectedTabInk();
    // A single request pulls in the chain of resources beneath it, so four numbers are cached,
    // while 2, 26 and 45 show that their neighbours are not made along the way.
    for (const int32_t number : {1, 25, 39, 44})
        EXPECT_TRUE(tools->IsCached(number)) << number;
    for (const int32_t number : {2, 26, 45})
        EXPECT_FALSE(tools->IsCached(number)) << number;
    EXPECT_TRUE(tab->SharesRecordWith(*tools->GetFaceInk()));
    // The face, background and selected-tab inks hold one record, hence 3. GetTabInk on the next
    // line creates another holder and raises the count to 4, so these checks depend on their
    // order.
    EXPECT_EQ(tab->Record().count, 3u);
    EXPECT_TRUE(tools->GetTabInk()->SharesRecordWith(*tools->GetBackgroundInk()));
    EXPECT_EQ(tab->Record().count, 4u);
    EXPECT_EQ(tools->GetSelectedTabInk(), tab);

    // System colour 15, button face: red 212, green 208, blue 200, opaque.
    EXPECT_EQ(tools->GetFaceColor()->argb, 0xFF000000u | (212u << 16) | (208u << 8) | 200u);
    // Black is the all-zero word, alpha included, unlike the face colour, whose top byte is 0xFF.
    EXPECT_EQ(tools->GetBlackColor()->argb, 0u);
    EXPECT_EQ(tools->GetAltShadowColor()->argb, tools->GetShadowColor()->argb);

    // After a reset every resource is made again.
    CServiceT<CDrawTools>::Holder().Recreate();
    CDrawTools* again = CServiceT<CDrawTools>::Get(true);
    // This must be asked before GetFaceColor, which would fill the cache again.
    EXPECT_FALSE(again->IsCached(1));
    EXPECT_EQ(again->GetFaceColor()->argb, 0xFF000000u | (212u << 16) | (208u << 8) | 200u);
}

TEST(DrawTools, FontsByKindFallBackToTheSystemFont)
{
    CDrawTools* tools = FreshTools();
    // 0 and 22 sit just outside the kinds 1 and 21 checked below, and -1 stands for negative
    // input. They yield the system font, where MakeStandardFont returns null for 22 and -1.
    for (const int32_t kind : {0, 22, -1})
        EXPECT_EQ(CDrawTools::GetFontByKind(kind), tools->GetSystemFont()) << kind;
    EXPECT_EQ(CDrawTools::GetFontByKind(21), tools->GetUIMicroBoldItalicFont());
    EXPECT_EQ(CDrawTools::GetFontByKind(1), tools->GetApplicationFont());
    EXPECT_TRUE(tools->IsCached(100));
}

TEST(DrawTools, RegionsAndPictures)
{
    CDrawTools* tools = FreshTools();
    const Tarvik::CRegion* corner = tools->GetCornerTriangleRegion();
    platform::ui::Rect bounds;
    corner->GetBounds(bounds);
    EXPECT_EQ(bounds.right - bounds.left, 18);
    EXPECT_EQ(bounds.bottom - bounds.top, 18);
    // The two points mirror each other across the diagonal of the square bounds, so an exchange of
    // x and y would show here although the bounds alone would not reveal it.
    EXPECT_TRUE(corner->Contains({1, 16}));
    EXPECT_FALSE(corner->Contains({16, 1}));
    // The shifted arrow is the medium up arrow one unit lower.
    const Tarvik::CRegion* up = tools->GetMediumUpArrowRegion();
    const Tarvik::CRegion* shifted = tools->GetMediumUpArrowRegionShifted();
    for (int32_t y = -10; y < 10; ++y)
        for (int32_t x = -10; x < 10; ++x)
            EXPECT_EQ(shifted->Contains({x, y + 1}), up->Contains({x, y})) << x << "," << y;

    // This program carries none of the standard pictures.
    EXPECT_EQ(tools->GetSliderGrooveLeftPicture()->GetWidth(), 0);
    EXPECT_EQ(tools->GetPlusPictures()->GetHeight(), 0);
    EXPECT_EQ(tools->GetPopoutRightPictures()->GetWidth(), 0);
    // It does carry the themed chevron, which only visual styles choose.
    EXPECT_EQ(tools->GetDiscloseChevronDownPictures()->GetWidth(), 0);
    CDrawTools::SetThemedForTesting(true);
    // The down chevron was already cached without the theme, so only a new instance can choose
    // again.
    CDrawTools* themed = FreshTools();
    EXPECT_EQ(themed->GetDiscloseChevronDownPictures()->GetWidth(), 3);
    CDrawTools::SetThemedForTesting(false);
    // This picture is first requested after the flag is off, and the same instance gives the
    // unthemed result: the choice is made when a picture is made, not when the service is.
    EXPECT_EQ(themed->GetDiscloseChevronUpPictures()->GetWidth(), 0);
}

TEST(DrawTools, ScratchImagesGrowOnlyAndFollowTheRect)
{
    CDrawTools* tools = FreshTools();
    auto bounds = [](Tarvik::CImage* image) {
        platform::ui::Rect r;
        image->GetPixmapBounds(r);
        return r;
    };
    Tarvik::CImage* a = tools->GetScratchImageA({0, 0, 100, 50});
    ASSERT_NE(a, nullptr);
    platform::ui::Rect r = bounds(a);
    EXPECT_EQ(r.right - r.left, 128);
    EXPECT_EQ(r.bottom - r.top, 128);
    platform::ui::Point origin;
    a->GetOrigin(origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);

    EXPECT_EQ(tools->GetScratchImageA({10, 20, 310, 40}), a);
    r = bounds(a);
    // The rect is 300 wide and 20 high: the width outgrows 128 and becomes 304, while the height
    // still fits and stays 128.
    EXPECT_EQ(r.right - r.left, 304);
    EXPECT_EQ(r.bottom - r.top, 128);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);

    // A 10 by 10 rect fits the existing surface, so the size stays 304 by 128 and just the origin
    // and the clip move, the clip to exactly the requested rect.
    tools->GetScratchImageA({5, 5, 15, 15});
    r = bounds(a);
    EXPECT_EQ(r.right - r.left, 304);
    EXPECT_EQ(r.bottom - r.top, 128);
    a->GetOrigin(origin);
    EXPECT_EQ(origin.x, 5);
    EXPECT_EQ(origin.y, 5);
    Tarvik::CRegion clip;
    a->GetClip(clip);
    clip.GetBounds(r);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 15);
    EXPECT_EQ(r.bottom, 15);

    Tarvik::CImage* b = tools->GetScratchImageB({0, 0, 10, 10});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetIndexDepth(), 8);
    EXPECT_EQ(b->GetPaletteKind(), 2);

    // Sizes past the surface cap are refused, computed without overflow.
    EXPECT_EQ(tools->GetScratchImageC({0, 0, INT32_MAX, INT32_MAX}), nullptr);
    // The width here is 2^32 - 1, which wraps to -1 in 32 bits and would look like a small or
    // empty rect.
    EXPECT_EQ(tools->GetScratchImageC({INT32_MIN, 0, INT32_MAX, 1}), nullptr);
    EXPECT_EQ(tools->GetScratchImageA({0, 0, 20000, 20000}), nullptr);
    // A refused request leaves the earlier image and its size in place, even though the caller got
    // null.
    EXPECT_EQ(bounds(a).right - bounds(a).left, 304);
}

}  // namespace
