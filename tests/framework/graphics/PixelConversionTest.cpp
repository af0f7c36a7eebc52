// The blend table and the conversions that feed the drawing ports, against the
// rounding formula written out here and per-pixel loops over random pixmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "framework/core/CMemoryPixmap.h"
#include "framework/graphics/CBlendTable.h"
#include "framework/graphics/PixelConversions.h"

namespace PixelConversionTests {

using platform::ui::Rect;
using Tarvik::CBlendTable;
using Tarvik::CMemoryPixmap;
using Tarvik::CServiceT;

// Adding 127 before dividing by 255 rounds to the nearest integer, and as 255 is odd no product
// falls exactly halfway. For 100 and 200 this gives (20000 + 127) / 255 = 78.
uint8_t Rounded(uint32_t a, uint32_t c)
{
    return static_cast<uint8_t>((a * c + 127) / 255);
}

TEST(BlendTable, EveryEntryIsTheRoundedProduct)
{
    // The table is a shared service that an earlier test may have made, so it is shut down first.
    // Otherwise the null check on Get(false), which must not create it, would depend on test
    // order.
    CServiceT<CBlendTable>::Holder().Shutdown();
    EXPECT_EQ(CServiceT<CBlendTable>::Get(false), nullptr);
    const CBlendTable* table = CServiceT<CBlendTable>::Get(true);
    ASSERT_NE(table, nullptr);
    const uint8_t* t = table->GetData();
    // The first factor is the high byte of the index and the second the low byte, so the two loops
    // reach all 65536 entries.
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t c = 0; c < 256; ++c)
            ASSERT_EQ(t[(a << 8) | c], Rounded(a, c)) << a << " " << c;
    // Literal results that do not pass through Rounded, so a slip in that helper would show too:
    // (254 x 254 + 127) / 255 = 64643 / 255 = 253.
    const struct {
        uint32_t a, c, want;
    } named[] = {{128, 128, 64}, {1, 1, 0}, {254, 254, 253}, {100, 200, 78}, {255, 77, 77}};
    for (const auto& n : named)
        EXPECT_EQ(t[(n.a << 8) | n.c], n.want) << n.a << " " << n.c;
    // Shut down and made again: the same contents.
    const std::vector<uint8_t> first(t, t + 65536);
    // t points into the table being shut down, so the comparison below uses the copy and the new
    // pointer.
    CServiceT<CBlendTable>::Holder().Shutdown();
    const CBlendTable* again = CServiceT<CBlendTable>::Get(true);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(again->GetData(), again->GetData() + 65536), first);
}

TEST(BlendTable, ScaleSamplesFadesEveryPlane)
{
    // Three columns, two rows and two planes of one byte make the 12 samples, which the copy and
    // the loop below treat as consecutive bytes.
    CMemoryPixmap pixmap(8, 3, 2, 2, 1, 0);
    const uint8_t samples[12] = {255, 100, 0, 1, 128, 254, 255, 100, 0, 1, 128, 254};
    std::memcpy(pixmap.GetBaseAddress(), samples, 12);
    Tarvik::CPixelLayout layout;
    pixmap.GetPixelBuffer(layout);
    Tarvik::ScaleSamples8(layout, Tarvik::GetBlendTable(), 102);
    EXPECT_EQ(pixmap.GetBaseAddress()[0], 102);
    // (100 x 102 + 127) / 255 = 10327 / 255 = 40.
    EXPECT_EQ(pixmap.GetBaseAddress()[1], 40);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(pixmap.GetBaseAddress()[i], Rounded(102, samples[i])) << i;
}

// Random 8-bit planar sources into random 32-bit (or 8-bit) destinations at random
// rectangles, against a per-pixel reference over the clipped common size.
TEST(PixelConversions, MatchAPerPixelReference)
{
    std::mt19937 random(4242);
    enum Kind { kGrey, kRGB, kGreyAlpha, kRGBA, kMask };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Forty rounds give each kind eight turns. The order of the enum must match the plane
        // counts in the next array, which is indexed by kind.
        const Kind kind = static_cast<Kind>(round % 5);
        const uint32_t planes[] = {1, 3, 2, 4, 1};
        CMemoryPixmap from(8, 10 + int32_t(random() % 20), 8 + int32_t(random() % 20), planes[kind], 1 + random() % 4,
                           0);
        CMemoryPixmap to(kind == kGrey ? 8 : 32, 10 + int32_t(random() % 20), 8 + int32_t(random() % 20), 1, 4, 0);
        // Origins from -4 to 4 make rectangle coordinates differ from memory offsets, so a
        // conversion that ignores the origin is found out.
        from.SetOriginXY(int32_t(random() % 9) - 4, int32_t(random() % 9) - 4);
        to.SetOriginXY(int32_t(random() % 9) - 4, int32_t(random() % 9) - 4);
        for (uint64_t i = 0; i < from.GetPixelBytes(); ++i)
            from.GetBaseAddress()[i] = uint8_t(random());
        for (uint64_t i = 0; i < to.GetPixelBytes(); ++i)
            to.GetBaseAddress()[i] = uint8_t(random());
        // Taken before the conversion, because pixels outside the target must keep these values
        // and the mask case multiplies them.
        CMemoryPixmap before(to);
        auto randomRect = [&](const CMemoryPixmap& p) {
            // A start between 3 before the edge and the last column, with a size of 1 to 25, lets
            // rectangles overhang the pixmap or miss it altogether.
            const int32_t x = p.left - 3 + int32_t(random() % uint32_t(p.width + 3));
            const int32_t y = p.top - 3 + int32_t(random() % uint32_t(p.height + 3));
            return Rect{x, y, x + 1 + int32_t(random() % 25), y + 1 + int32_t(random() % 25)};
        };
        const Rect sr = randomRect(from), dr = randomRect(to);
        switch (kind) {
            case kGrey: Tarvik::ConvertGreyToIndexed8(from, to, sr, dr); break;
            case kRGB: Tarvik::ConvertRGBToBGRX32(from, to, sr, dr); break;
            case kGreyAlpha: Tarvik::ConvertGreyAlphaToPremultiplied32(from, to, sr, dr); break;
            case kRGBA: Tarvik::ConvertRGBAToPremultiplied32(from, to, sr, dr); break;
            case kMask: Tarvik::PremultiplyByMask32(from, to, sr, dr); break;
        }
        auto clip = [](const Rect& r, const CMemoryPixmap& p) {
            return Rect{std::max(r.left, p.left), std::max(r.top, p.top), std::min(r.right, p.left + p.width),
                        std::min(r.bottom, p.top + p.height)};
        };
        const Rect sc = clip(sr, from), dc = clip(dr, to);
        // Nothing is scaled: the top left corners of the two clipped rectangles meet and the
        // smaller size wins. A rectangle that misses its pixmap yields zero or less here, and then
        // no pixel is expected to change.
        const int32_t w = std::min(sc.right - sc.left, dc.right - dc.left);
        const int32_t h = std::min(sc.bottom - sc.top, dc.bottom - dc.top);
        const uint32_t bytes = kind == kGrey ? 1 : 4;
        for (int32_t y = 0; y < to.height; ++y) {
            for (int32_t x = 0; x < to.width; ++x) {
                const int32_t ix = to.left + x - dc.left, iy = to.top + y - dc.top;
                const uint8_t* old = before.GetBaseAddress() + y * before.rowBytes + x * bytes;
                const uint8_t* got = to.GetBaseAddress() + y * to.rowBytes + x * bytes;
                // Starts as the old pixel, so whatever a case below does not assign, such as the
                // fourth byte for kRGB, must survive.
                uint8_t want[4] = {old[0], bytes == 4 ? old[1] : uint8_t(0), bytes == 4 ? old[2] : uint8_t(0),
                                   bytes == 4 ? old[3] : uint8_t(0)};
                if (w > 0 && h > 0 && ix >= 0 && iy >= 0 && ix < w && iy < h) {
                    // Planes lie one after another, each rowBytes x height long, and the clipped
                    // corner is made relative to the pixmap's origin.
                    auto s = [&](uint32_t plane) {
                        return from
                            .GetBaseAddress()[plane * from.rowBytes * from.height +
                                              (sc.top - from.top + iy) * from.rowBytes + (sc.left - from.left + ix)];
                    };
                    switch (kind) {
                        case kGrey: want[0] = uint8_t(255 - s(0)); break;
                        // The planes run red, green, blue while the destination bytes run blue,
                        // green, red.
                        case kRGB: want[0] = s(2), want[1] = s(1), want[2] = s(0); break;
                        case kGreyAlpha: want[0] = want[1] = want[2] = Rounded(s(1), s(0)), want[3] = s(1); break;
                        // Plane 3 is the alpha that scales the other three: alpha 128 with red 200
                        // stores (25600 + 127) / 255 = 100.
                        case kRGBA:
                            want[0] = Rounded(s(3), s(2)), want[1] = Rounded(s(3), s(1)), want[2] = Rounded(s(3), s(0));
                            want[3] = s(3);
                            break;
                        // The colour comes from the destination itself; the source supplies just
                        // the factor, which also replaces the fourth byte.
                        case kMask:
                            for (int c = 0; c < 3; ++c)
                                want[c] = Rounded(s(0), old[c]);
                            want[3] = s(0);
                            break;
                    }
                }
                for (uint32_t c = 0; c < bytes; ++c)
                    ASSERT_EQ(got[c], want[c]) << x << "," << y << " byte " << c;
            }
        }
    }
}

TEST(PixelConversions, TooFewSourcePlanesLeaveTheDestinationAlone)
{
    // Three planes where the conversion needs a fourth for alpha. The fills of 200 and 7 differ so
    // that a partial write would show.
    CMemoryPixmap from(8, 4, 4, 3, 1, 0), to(32, 4, 4, 1, 4, 0);
    std::memset(from.GetBaseAddress(), 200, from.GetPixelBytes());
    std::memset(to.GetBaseAddress(), 7, to.GetPixelBytes());
    Tarvik::ConvertRGBAToPremultiplied32(from, to, Rect{0, 0, 4, 4}, Rect{0, 0, 4, 4});
    for (uint64_t i = 0; i < to.GetPixelBytes(); ++i)
        ASSERT_EQ(to.GetBaseAddress()[i], 7);
}

}  // namespace PixelConversionTests
