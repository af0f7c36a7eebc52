// Pictures and picture sets from PNG resources embedded in the test program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/core/CBlock.h"
#include "framework/core/CException.h"
#include "framework/process/Framework.h"
#include "framework/graphics/CPicture.h"
#include "platform/resources/ResourceContainer.h"

namespace {

using Tarvik::CPicture;
using Tarvik::CPictureSet;

// The alpha bytes that make_picture_fixtures.py writes.
const std::vector<uint8_t> kGreyAlpha = {0, 1, 100, 128, 254, 255};
const std::vector<uint8_t> kColourAlpha = {10, 127, 200, 255};

// Copies one plane of a picture into a plain byte list, row after row, so that it can be compared
// with expected values. A picture without a pixmap gives an empty list.
std::vector<uint8_t> Plane(const CPicture& picture, int32_t plane)
{
    std::vector<uint8_t> out;
    Tarvik::CMemoryPixmap* pixmap = picture.GetPixmap();
    if (pixmap == nullptr)
        return out;
    Tarvik::CPixelLayout layout;
    // The all-zero area yields the whole pixmap. Only one plane is requested, so its bytes are at
    // planes[0] whatever its number in the picture.
    pixmap->GetPixelBufferOfArea(layout, 0, 0, 0, 0, plane, 1);
    for (int32_t y = 0; y < layout.height; ++y)
        for (int32_t x = 0; x < layout.width; ++x)
            out.push_back(layout.planes[0][int64_t{layout.rowBytes} * y + x]);
    return out;
}

std::vector<uint8_t> Faded(const std::vector<uint8_t>& alpha)
{
    std::vector<uint8_t> out;
    for (uint8_t v : alpha)
        out.push_back(static_cast<uint8_t>(std::lround(v * 102.0 / 255.0)));
    return out;
}

TEST(ResourceModule, LoadsByIdAndNameAndCountsAnEmptyResourceAsFound)
{
    const Tarvik::CResourceModule module{Tarvik::GetResourceModule()};
    Tarvik::CMemoryBlock block(16);
    EXPECT_TRUE(module.LoadByID(block, "PNGf", 7, true));
    ASSERT_GE(block.GetSize(), 8u);
    // A PNG file starts with the byte 0x89 followed by the letters PNG, so P is the second byte.
    EXPECT_EQ(block.GetData()[1], 'P');
    // An empty resource counts as found, so the return value alone does not tell a caller that
    // there is data: the size must be checked as well.
    EXPECT_TRUE(module.LoadByName(block, "PNGf", "Empty", true));
    EXPECT_EQ(block.GetSize(), 0u);
    // The block is given a size first, so that the 0 after the failed load shows that the load
    // emptied it.
    block.SetSize(5, false);
    EXPECT_FALSE(module.LoadByName(block, "PNGf", "Missing", true));
    EXPECT_EQ(block.GetSize(), 0u);
    block.SetSize(5, false);
    EXPECT_FALSE(module.LoadByID(block, "PNGf", 8, true));
    EXPECT_EQ(block.GetSize(), 0u);
    EXPECT_FALSE(module.LoadByIndex(block, "PICd", 1, true));
}

TEST(ResourceModule, ResourcesHeldInMemoryReplaceTheProgramsUntilRestored)
{
    // The program's own "PNGf" 7, copied into a container of run-time resources.
    Tarvik::CMemoryBlock png;
    ASSERT_TRUE((Tarvik::CResourceModule{Tarvik::GetResourceModule()}.LoadByID(png, "PNGf", 7, true)));
    const std::vector<uint8_t> bytes(png.GetData(), png.GetData() + png.GetSize());
    // Both entries hold the same bytes as the program's own picture, which is what makes the pixel
    // comparison with own meaningful.
    const std::vector<uint8_t> container = platform::resources::PackResources(
        {{"PICd", "", 3, bytes}, {"PNGf", "Run", platform::resources::Resource::kNamed, bytes}});

    std::vector<uint8_t> damaged = container;
    damaged[0] ^= 1;
    EXPECT_FALSE(Tarvik::UseResourcesFromMemory(damaged.data(), damaged.size()));
    CPicture own;
    // The refused container has changed nothing: the program's resource is still found.
    EXPECT_TRUE(own.LoadByID("PNGf", 7));

    ASSERT_TRUE(Tarvik::UseResourcesFromMemory(container.data(), container.size()));
    CPicture run, gone, disabled;
    EXPECT_TRUE(run.LoadByName("PNGf", "Run"));
    // The container replaces the program's resources and does not add to them, so number 7 is
    // missing while it is in use.
    EXPECT_FALSE(gone.LoadByID("PNGf", 7));
    EXPECT_TRUE(disabled.LoadByID("PICd", 3));
    EXPECT_EQ(run.GetWidth(), own.GetWidth());
    EXPECT_EQ(Plane(run, 0), Plane(own, 0));
    // The choice of source applies beyond this test, so it has to be put back or later loads would
    // still search the container.
    Tarvik::UseModuleResources();

    EXPECT_FALSE(run.LoadByName("PNGf", "Run"));
    EXPECT_TRUE(own.LoadByID("PNGf", 7));
}

TEST(Picture, LoadsSharesClearsAndFades)
{
    CPicture picture;
    EXPECT_TRUE(picture.LoadByID("PNGf", 7));
    EXPECT_EQ(picture.GetWidth(), 2);
    EXPECT_EQ(picture.GetHeight(), 2);
    EXPECT_EQ(Plane(picture, 3), kColourAlpha);
    CPicture shared = picture;
    EXPECT_TRUE(shared.SharesWith(picture));
    // Clearing a shared picture leaves the other holder's pixels.
    shared.Clear();
    EXPECT_FALSE(shared.SharesWith(picture));
    EXPECT_EQ(shared.GetPixmap(), nullptr);
    EXPECT_EQ(Plane(picture, 3), kColourAlpha);

    shared = picture;
    shared.Fade(0.4);
    // Fade works on a copy of the pixels when they are shared, so picture keeps its alpha. It
    // scales only the alpha plane; the colour in plane 0 stays as it was.
    EXPECT_FALSE(shared.SharesWith(picture));
    EXPECT_EQ(Plane(shared, 3), Faded(kColourAlpha));
    EXPECT_EQ(Plane(shared, 0), Plane(picture, 0));
    EXPECT_EQ(Plane(picture, 3), kColourAlpha);

    // A single plane has no alpha: the pixels stay, the handle still gets its own copy.
    CPicture grey;
    EXPECT_TRUE(grey.LoadByName("PICd", "NormalDisabled"));
    CPicture other = grey;
    other.Fade(0.4);
    EXPECT_FALSE(other.SharesWith(grey));
    EXPECT_EQ(Plane(other, 0), (std::vector<uint8_t>{77, 199}));

    // A failed load does not keep the old picture: the 2 by 2 image held until now is gone and the
    // width is 0.
    EXPECT_FALSE(picture.LoadByName("PNGf", "Missing"));
    EXPECT_EQ(picture.GetWidth(), 0);
    // A missing name gives an empty picture and no exception, in contrast to data that is found
    // but cannot be decoded.
    EXPECT_EQ(CPicture::CPictureFromName("Missing").GetPixmap(), nullptr);
    // Damaged data raises the decoder's error; so does an empty resource.
    EXPECT_THROW(CPicture::CPictureFromName("Truncated"), Tarvik::CException);
    EXPECT_THROW(CPicture::CPictureFromName("Empty"), Tarvik::CException);
}

TEST(PictureSet, FallbacksShareAndFadeAsTheStatesRequire)
{
    using namespace Tarvik;
    // Only a normal picture.
    CPictureSet only = CPictureSet::CPictureSetNamed("OnlyNormal");
    EXPECT_EQ(only.GetWidth(), 3);
    EXPECT_EQ(only.GetHeight(), 2);
    const CPicture normal = only.GetNormal();
    // Pressed and rollover simply share the normal picture. Inactive is a faded copy of it, and
    // the two disabled states share that copy, so the fade is done once for three states.
    EXPECT_TRUE(only.GetByIndex(kPicturePressed).SharesWith(normal));
    EXPECT_TRUE(only.GetByIndex(kPictureRollover).SharesWith(normal));
    const CPicture inactive = only.GetByIndex(kPictureInactive);
    EXPECT_FALSE(inactive.SharesWith(normal));
    EXPECT_TRUE(only.GetDisabled().SharesWith(inactive));
    EXPECT_TRUE(only.GetByIndex(kPictureDisabledInactive).SharesWith(inactive));
    // This picture is grey with alpha, so its alpha is plane 1, where the colour pictures have it
    // in plane 3.
    EXPECT_EQ(Plane(normal, 1), kGreyAlpha);
    EXPECT_EQ(Plane(inactive, 1), Faded(kGreyAlpha));
    // Normal, pressed, rollover and this test's handle; inactive, disabled, disabled-inactive and one.
    EXPECT_EQ(normal.GetShareCount(), 4u);
    EXPECT_EQ(inactive.GetShareCount(), 4u);

    // Normal and disabled.
    CPictureSet two = CPictureSet::CPictureSetNamed("NormalDisabled");
    EXPECT_EQ(Plane(two.GetByIndex(kPictureInactive), 3), Faded(kColourAlpha));
    // A disabled picture of its own is used unfaded, and disabled-inactive now follows it and not
    // the inactive one.
    EXPECT_EQ(Plane(two.GetDisabled(), 0), (std::vector<uint8_t>{77, 199}));
    EXPECT_TRUE(two.GetByIndex(kPictureDisabledInactive).SharesWith(two.GetDisabled()));
    EXPECT_FALSE(two.GetDisabled().SharesWith(two.GetByIndex(kPictureInactive)));

    // Nothing at all.
    CPictureSet none = CPictureSet::CPictureSetNamed("Nothing");
    EXPECT_EQ(none.GetWidth(), 0);
    for (int32_t i = 0; i < kPictureStates; ++i)
        EXPECT_EQ(none.GetByIndex(i).GetPixmap(), nullptr);
    // Even an empty set has a picture object for each state, sharing as in a filled set, so
    // GetByIndex can be called on it and only the pixmap is null.
    EXPECT_TRUE(none.GetByIndex(kPictureDisabledInactive).SharesWith(none.GetByIndex(kPictureInactive)));

    // States: enabled first, then active, then pressed, then rollover.
    struct StateCase {
        bool enabled, active, pressed, rollover;
        int32_t state;
    };
    const StateCase states[] = {
        {false, true, true, true, kPictureDisabled}, {false, false, true, true, kPictureDisabledInactive},
        {true, false, true, true, kPictureInactive}, {true, true, true, true, kPicturePressed},
        {true, true, false, true, kPictureRollover}, {true, true, false, false, kPictureNormal},
    };
    for (const StateCase& s : states)
        EXPECT_TRUE(two.GetForState(s.enabled, s.active, s.pressed, s.rollover).SharesWith(two.GetByIndex(s.state)))
            << s.state;
    // An index outside the states, below as well as above, falls back to the normal picture.
    EXPECT_TRUE(two.GetByIndex(-1).SharesWith(two.GetNormal()));
    EXPECT_TRUE(two.GetByIndex(6).SharesWith(two.GetNormal()));

    // A shared set cleared leaves the other holder's pictures.
    CPictureSet copy = two;
    EXPECT_TRUE(copy.SharesWith(two));
    // Clear detaches this handle from the shared set before emptying it, so two still has its
    // width of 2.
    copy.Clear();
    EXPECT_EQ(copy.GetWidth(), 0);
    EXPECT_EQ(two.GetWidth(), 2);
    EXPECT_EQ(FindToolSet(0), nullptr);
}

}  // namespace
