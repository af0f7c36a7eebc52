// The bounds of the glyphs a document's device holds: at most 4 MiB of coverage and 32768
// glyphs, 64 faces, four sub-pixel offsets a side; past a bound everything held is let go
// and the drawing goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/pdf/drawing/GlyphCache.h"

namespace platform::pdf {
namespace {

constexpr size_t kMiB = size_t(1) << 20;

GlyphCache::Face FaceOf(int refNum)
{
    GlyphCache::Face face{};
    face.refNum = refNum;
    face.matrix[0] = face.matrix[3] = 12;
    face.textMatrix[0] = face.textMatrix[3] = 1;
    return face;
}

TEST(GlyphCache, HoldsEachCodeAtEachSubPixelOffsetApart)
{
    GlyphCache cache;
    const int face = cache.FindFace(FaceOf(7));
    ASSERT_EQ(face, 0);
    EXPECT_EQ(cache.FindFace(FaceOf(7)), face);
    const std::vector<uint8_t> coverage = {1, 2, 3, 4, 5, 6};
    // Codes below and above the directly indexed ones, at every offset of a 4 x 4 grid.
    for (unsigned code : {65u, 300u}) {
        for (int xFrac = 0; xFrac < 4; ++xFrac) {
            for (int yFrac = 0; yFrac < 4; ++yFrac) {
                int32_t* slot = cache.Slot(face, code, xFrac, yFrac);
                ASSERT_NE(slot, nullptr);
                EXPECT_EQ(*slot, -1);
                cache.Hold(slot, xFrac, yFrac, 3, 2, coverage.data());
            }
        }
    }
    for (unsigned code : {65u, 300u}) {
        for (int xFrac = 0; xFrac < 4; ++xFrac) {
            for (int yFrac = 0; yFrac < 4; ++yFrac) {
                const int32_t index = *cache.Slot(face, code, xFrac, yFrac);
                ASSERT_GE(index, 0);
                const GlyphCache::Glyph& glyph = cache.At(index);
                EXPECT_EQ(glyph.x, xFrac);
                EXPECT_EQ(glyph.y, yFrac);
                EXPECT_EQ(std::vector<uint8_t>(cache.Coverage(glyph), cache.Coverage(glyph) + 6), coverage);
            }
        }
    }
    // Offsets outside the grid, and no face, are never held.
    EXPECT_EQ(cache.Slot(face, 65, 4, 0), nullptr);
    EXPECT_EQ(cache.Slot(face, 65, 0, -1), nullptr);
    EXPECT_EQ(cache.Slot(-1, 65, 0, 0), nullptr);
}

TEST(GlyphCache, LetsEverythingGoAtItsBounds)
{
    // (glyph width, height, how many fit): 64 x 64 bytes, 1024 to 4 MiB; one byte, 32768.
    struct Case {
        int w, h;
        size_t fit;
    };
    for (const Case& c : {Case{64, 64, 4 * kMiB / (64 * 64)}, Case{1, 1, 32768}}) {
        SCOPED_TRACE(c.w);
        GlyphCache cache;
        const int face = cache.FindFace(FaceOf(1));
        const std::vector<uint8_t> coverage(size_t(c.w) * size_t(c.h), 9);
        for (size_t i = 0; i < c.fit; ++i) {
            ASSERT_FALSE(cache.MakeRoom(coverage.size())) << i;
            cache.Hold(cache.Slot(face, 1000 + unsigned(i), 0, 0), 0, 0, c.w, c.h, coverage.data());
        }
        EXPECT_GE(*cache.Slot(face, 1000, 0, 0), 0);
        EXPECT_TRUE(cache.MakeRoom(coverage.size()));
        EXPECT_EQ(*cache.Slot(face, 1000, 0, 0), -1);
    }
    EXPECT_TRUE(GlyphCache::Holdable(4 * kMiB / 16));
    EXPECT_FALSE(GlyphCache::Holdable(4 * kMiB / 16 + 1));
}

TEST(GlyphCache, BoundsTheFacesAndTheCodesLookedUp)
{
    GlyphCache cache;
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(cache.FindFace(FaceOf(i)), i);
    const uint8_t coverage = 1;
    cache.Hold(cache.Slot(0, 65, 0, 0), 0, 0, 1, 1, &coverage);
    // The 65th face lets every face and glyph go, and is the first again.
    EXPECT_EQ(cache.FindFace(FaceOf(64)), 0);
    EXPECT_EQ(cache.FindFace(FaceOf(0)), 1);
    EXPECT_EQ(*cache.Slot(1, 65, 0, 0), -1);

    // Codes past the directly indexed ones take an entry each, held or not: once four times
    // the most glyphs are there, the next look-up starts the table again.
    cache.Hold(cache.Slot(1, 5000, 1, 1), 0, 0, 1, 1, &coverage);
    for (unsigned code = 100000; code < 100000 + 4 * 32768 - 2; ++code)
        ASSERT_EQ(*cache.Slot(1, code, 0, 0), -1);
    EXPECT_GE(*cache.Slot(1, 5000, 1, 1), 0);
    cache.Slot(1, 999999, 0, 0);
    EXPECT_EQ(*cache.Slot(1, 5000, 1, 1), -1);
}

}  // namespace
}  // namespace platform::pdf
