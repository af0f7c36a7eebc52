/*
 * Feeds hand-made samples to an image sink and compares the stored bytes with values worked out
 * separately. Samples enter plane by plane through PutRect or PutRect32 and alpha enters through
 * PutTile; ConvertToRGB then composites them over a background that depends on the mode, so it has
 * to come after both. Settings such as matte and sampleDepth are made on the sink before delivery.
 * The tests read results through At, which relies on planes stacked one after another with padded
 * rows. The last tests check how a planar image is cut into bands and how band height follows
 * width.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/blnd/BlendMatte.h"
#include "platform/imaging/TileReader.h"
#include "thumbmeta/formats/ImageSink.h"
#include "thumbmeta/formats/TessariumLibFormat.h"

using namespace ThumbMetaLib;

namespace {

// The bottom bound serves as the plane height, which holds because the sinks here start at row 0.
// With 4 rows of 8 bytes, plane 1, column 4, row 2 is byte 1 * 4 * 8 + 2 * 8 + 4 = 52.
uint8_t At(const ImageSink& sink, uint32_t plane, uint32_t x, uint32_t y)
{
    return sink.GetPixels()->GetData()[uint64_t(plane) * uint32_t(sink.destinationBounds.bottom) * sink.rowBytes +
                                       uint64_t(y) * sink.rowBytes + x];
}

TEST(ImageSinkTest, BoundsFollowTheReductionThreshold)
{
    // Row bytes are the width rounded up to a multiple of 4, so 7 gives 8 and 9 gives 12. The last
    // case has 12,000,000 pixels, above the limit of 9,437,184, and is scaled by 300 / 6000 to 300
    // x 100.
    struct Case {
        int32_t w, h;
        uint32_t size;
        int32_t outW, outH;
        uint32_t rowBytes;
    } cases[] = {
        {7, 5, 160, 7, 5, 8},
        {9, 1, 160, 9, 1, 12},
        {3072, 3072, 160, 3072, 3072, 3072},  // exactly 0x900000 pixels: kept
        {3073, 3072, 160, 160, 159, 160},     // one column more: fitted to 160 (159.95 cut)
        {6000, 2000, 300, 300, 100, 300},
    };
    for (const Case& c : cases) {
        ImageSink sink(SinkRect{0, 0, c.w, c.h}, c.size, 1, 1);
        // The bounds may differ by one from rounding, but the row bytes are exact. For the 160
        // case that rules out a width of 161, which would need 164.
        EXPECT_NEAR(sink.destinationBounds.right, c.outW, 1) << c.w << "x" << c.h;
        EXPECT_NEAR(sink.destinationBounds.bottom, c.outH, 1) << c.w << "x" << c.h;
        EXPECT_EQ(sink.rowBytes, c.rowBytes) << c.w << "x" << c.h;
    }
}

TEST(ImageSinkTest, PiecesAreClippedAndTakenWithTheirColumnStep)
{
    ImageSink sink(SinkRect{0, 0, 6, 4}, 160, 2, 3);
    // Zeroing first lets the loop below tell bytes the piece wrote from bytes it must not touch.
    std::fill_n(sink.GetPixels()->GetData(), sink.GetPixels()->GetSize(), 0);
    // Interleaved pairs: plane 1 from the second byte of each pair; the piece runs
    // two columns and one row past the image.
    std::vector<uint8_t> samples;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            samples.push_back(uint8_t(10 * y + x));
            samples.push_back(uint8_t(100 + 10 * y + x));
        }
    // Rows are 8 bytes apart and columns 2. Starting at the second byte, image column 4, row 2
    // receives 100, column 5 receives 101, and row 3 starts with 110.
    sink.PutRect(SinkRect{4, 2, 8, 5}, 1, samples.data() + 1, 8, 2);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x) {
            const int want = (x >= 4 && y >= 2) ? 100 + 10 * int(y - 2) + int(x - 4) : 0;
            EXPECT_EQ(At(sink, 1, x, y), want) << x << "," << y;
            EXPECT_EQ(At(sink, 0, x, y), 0);
        }
}

TEST(ImageSinkTest, LargeImagesAreReducedBandByBand)
{
    // 4000 x 3000, delivered in bands of 256 rows: the value is the row's band
    // index times 20 in plane 0 and a constant in plane 1.
    const int32_t w = 4000, h = 3000;
    // At 12,000,000 pixels the image is over the reduction limit, so 400 gives a factor of ten:
    // 400 x 300.
    ImageSink sink(SinkRect{0, 0, w, h}, 400, 2, 3);
    ASSERT_EQ(sink.destinationBounds.right, 400);
    ASSERT_EQ(sink.destinationBounds.bottom, 300);
    std::vector<uint8_t> band(uint64_t(w) * 256);
    // Bands of 256 rows do not line up with the factor of ten: output row 25 covers source rows
    // 250 to 259 and needs two bands. The last band has only 184 rows, with the value 11 * 20 =
    // 220, which still fits a byte.
    for (int32_t top = 0; top < h; top += 256) {
        const int32_t bottom = std::min(top + 256, h);
        std::fill(band.begin(), band.end(), uint8_t(top / 256 * 20));
        sink.PutRect(SinkRect{0, top, w, bottom}, 0, band.data(), w, 1);
        std::fill(band.begin(), band.end(), uint8_t(77));
        sink.PutRect(SinkRect{0, top, w, bottom}, 1, band.data(), w, 1);
    }
    for (uint32_t y = 0; y < 300; y += 7)
        for (uint32_t x = 0; x < 400; x += 13) {
            EXPECT_EQ(At(sink, 1, x, y), 77);
            // Away from band edges the value is the band's own.
            const double sourceRow = (y + 0.5) * 10.0;
            // Output row 30 has its centre at source row 305, which is 49 rows into band 1, so 20
            // is expected. Rows within 20 of an edge are left out because neighbouring bands may
            // mix there.
            if (std::fmod(sourceRow, 256.0) > 20 && std::fmod(sourceRow, 256.0) < 236) {
                EXPECT_NEAR(At(sink, 0, x, y), int(sourceRow / 256) * 20, 1) << x << "," << y;
            }
        }
}

TEST(ImageSinkTest, ConvertToRGBCompositesOverTheModesBackground)
{
    // Alpha 0 must give the background and alpha 255 the value itself. The backgrounds are 255 for
    // modes 1 and 3, 0 for mode 4, and for mode 9 they are 255 in plane 0 and 128 in the others.
    // For example, value 0 at alpha 51 over 255 gives 204.
    struct Case {
        uint32_t mode;
        uint32_t plane;
        uint8_t value, alpha;
        int expected;  // by the compositing formula over the background
    } cases[] = {
        {3, 0, 100, 0, 255}, {3, 0, 100, 255, 100}, {3, 2, 100, 128, int(std::lround(255 - 155 * 128 / 255.0))},
        {1, 0, 0, 51, 204},  {4, 0, 200, 0, 0},     {4, 3, 200, 128, int(std::lround(200 * 128 / 255.0))},
        {9, 0, 40, 0, 255},  {9, 1, 40, 0, 128},    {9, 2, 200, 64, int(std::lround(128 + 72 * 64 / 255.0))},
    };
    for (const Case& c : cases) {
        const uint32_t planes = c.mode == 4 ? 4 : c.mode == 1 ? 1 : 3;
        ImageSink sink(SinkRect{0, 0, 2, 1}, 160, planes, c.mode);
        std::vector<uint8_t> v(2, c.value), a(2, c.alpha);
        for (uint32_t p = 0; p < planes; ++p)
            sink.PutRect(SinkRect{0, 0, 2, 1}, p, v.data(), 2, 1);
        sink.PutTile(SinkRect{0, 0, 2, 1}, a.data(), 2, 1);
        sink.ConvertToRGB();
        EXPECT_NEAR(At(sink, c.plane, 1, 0), c.expected, 1) << "mode " << c.mode << " plane " << c.plane;
    }
}

// x * y / 255 rounded as the pixel routines round it.
int Mul255(int x, int y)
{
    // Adding the high byte back replaces the division by 255. For 200 * 128, t is 25728, and
    // (25728 + 100) >> 8 gives 100, the rounded value of 100.39.
    const int t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

// Straight samples over a background b by their alpha.
int OverBackground(int v, int a, int b)
{
    if (b == 0)
        return Mul255(v, a);
    // Over white the distance from white is scaled: v 100 at alpha 128 gives 255 - 78 = 177.
    if (b == 255)
        return 255 - Mul255(255 - v, a);
    // The two branches keep the operands of Mul255 from going negative. At alpha 64, v 200 gives
    // 128 + 18 = 146 and v 40 gives 40 + 66 = 106.
    return v > 127 ? 128 + Mul255(v - 128, a) : v + Mul255(128 - v, 255 - a);
}

TEST(ImageSinkTest, EveryValueAndAlphaPairMatchesTheMatteRoutines)
{
    pixelprocs::InitBottleneckTables();
    namespace blnd = pixelprocs::blnd;
    // Column x carries the value x, row y the alpha y: every pair once.
    std::vector<uint8_t> values(256 * 256), alphas(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            values[y * 256 + x] = uint8_t(x);
            alphas[y * 256 + x] = uint8_t(y);
        }
    // The order matters, because the table is indexed by matte - 2: matte 2 is black, 3 grey and 4
    // white. Matte 1 has no entry and takes no removal.
    const pixelprocs::TypedSlot<blnd::Matte8Fn> removers[] = {blnd::kRemoveBlackMatte8Slot, blnd::kRemoveGreyMatte8Slot,
                                                              blnd::kRemoveWhiteMatte8Slot};
    for (uint32_t mode : {3u, 4u, 9u}) {
        const uint32_t planes = mode == 4 ? 4 : 3;
        for (uint16_t matte = 1; matte <= 4; ++matte) {
            ImageSink sink(SinkRect{0, 0, 256, 256}, 160, planes, mode);
            // Any scaling would blend neighbouring value and alpha pairs, and the byte-for-byte
            // comparison below would lose its meaning.
            ASSERT_EQ(sink.scale, 1.0);
            sink.matte = matte;
            for (uint32_t p = 0; p < planes; ++p)
                sink.PutRect(SinkRect{0, 0, 256, 256}, p, values.data(), 256, 1);
            sink.PutTile(SinkRect{0, 0, 256, 256}, alphas.data(), 256, 1);
            sink.ConvertToRGB();
            for (uint32_t p = 0; p < planes; ++p) {
                const int background = mode == 4 ? 0 : mode == 9 && p > 0 ? 128 : 255;
                // This is the matte that equals the plane's own background. Samples already mixed
                // with that colour are finished, so they are expected back exactly as delivered.
                const uint16_t target = background == 0 ? 2 : background == 128 ? 3 : 4;
                // The straight samples: the delivered ones, or what the routine that takes
                // their matte off gives.
                std::vector<uint8_t> straight = values;
                if (matte != 1)
                    pixelprocs::Routine(removers[matte - 2])(straight.data(), straight.data(), alphas.data(), 256, 256,
                                                             256, 256, 256);
                int wrong = 0;
                for (int y = 0; y < 256; ++y)
                    for (int x = 0; x < 256; ++x) {
                        const int v = straight[y * 256 + x];
                        const int expected = matte == target ? x : OverBackground(v, y, background);
                        // Every mismatch fails the test, but only the first three of a plane are
                        // printed, so one wrong routine does not produce up to 65,536 messages.
                        if (At(sink, p, uint32_t(x), uint32_t(y)) != expected && ++wrong <= 3)
                            ADD_FAILURE() << "mode " << mode << " matte " << matte << " plane " << p << " value " << x
                                          << " alpha " << y << ": " << int(At(sink, p, uint32_t(x), uint32_t(y)))
                                          << " against " << expected;
                    }
            }
        }
    }
}

TEST(ImageSinkTest, FloatSamplesRoundToTheNearestByteAndClamp)
{
    pixelprocs::InitBottleneckTables();
    // The samples lie on both sides of the rounding step and of the range: 0.4999 / 255 gives 0,
    // 0.25 gives 64 (63.75 rounded), -0.5 gives 0 and 1.5 gives 255.
    const float samples[] = {-0.5f, 0.0f, 0.5f / 255, 0.4999f / 255, 0.25f, 1.0f, 1.5f, 0.999f};
    ImageSink sink(SinkRect{0, 0, 8, 1}, 160, 1, 1);
    sink.PutRect32(0, SinkRect{0, 0, 8, 1}, reinterpret_cast<const uint8_t*>(samples), 32, 4);
    for (int x = 0; x < 8; ++x) {
        const float v = samples[x];
        const int expected = v > 1 ? 255 : v < 0 ? 0 : int(v * 255 + 0.5f);
        EXPECT_EQ(At(sink, 0, uint32_t(x), 0), expected) << v;
    }
}

TEST(ImageSinkTest, SixteenBitAlphaTakesTheHighByte)
{
    ImageSink sink(SinkRect{0, 0, 2, 1}, 160, 1, 1);
    sink.sampleDepth = 16;
    const uint8_t value[] = {0, 0, 0, 0};
    sink.PutRect(SinkRect{0, 0, 2, 1}, 0, value, 2, 1);
    const uint8_t alpha[] = {0x34, 0x80, 0xFF, 0x00};  // little-endian 0x8034 and 0x00FF
    sink.PutTile(SinkRect{0, 0, 2, 1}, alpha, 4, 2);
    sink.ConvertToRGB();
    EXPECT_NEAR(At(sink, 0, 0, 0), 255 - std::lround(255 * 0x80 / 255.0), 1);
    // The second alpha is 0x00FF, whose high byte is 0, so the white background shows. Taking the
    // low byte would give full alpha and the value 0.
    EXPECT_EQ(At(sink, 0, 1, 0), 255);
}

TEST(TileReaderTest, BandsRunDownTheImage)
{
    platform::imaging::Reduced r;
    r.width = 1000;
    r.height = 600;
    r.planes.assign(2, std::vector<uint8_t>(1000 * 600));
    for (uint32_t y = 0; y < 600; ++y)
        r.planes[1][y * 1000 + 5] = uint8_t(y);
    platform::imaging::TileReader reader(r, 1000, 256);
    std::vector<std::pair<int64_t, int64_t>> rows;
    std::vector<uint32_t> allocations;
    while (reader.Next()) {
        rows.emplace_back(reader.current.top, reader.current.bottom);
        allocations.push_back(reader.allocations);
        EXPECT_EQ(reader.planes[1][5], uint8_t(reader.current.top));
    }
    EXPECT_EQ(rows, (std::vector<std::pair<int64_t, int64_t>>{{0, 256}, {256, 512}, {512, 600}}));
    // The count stays at 1 while the band size stays the same and rises for the last band, which
    // has only 88 rows.
    EXPECT_EQ(allocations, (std::vector<uint32_t>{1, 1, 2}));
    EXPECT_FALSE(reader.Next());

    // An image without planes or size yields no band at all, so a loop on Next needs no check of
    // its own.
    platform::imaging::Reduced empty;
    platform::imaging::TileReader none(empty, 10, 10);
    EXPECT_FALSE(none.Next());
}

TEST(TessariumLibFormatTest, BandHeightGrowsWithTheWidth)
{
    // The pairs sit on both sides of each step: the height doubles just past widths of 2048, 4096
    // and 8192, then stays at 2048.
    const std::pair<uint64_t, uint32_t> cases[] = {{1, 256},     {2048, 256},  {2049, 512},  {4096, 512},
                                                   {4097, 1024}, {8192, 1024}, {8193, 2048}, {300000, 2048}};
    for (auto [width, rows] : cases)
        EXPECT_EQ(BandHeight(width), rows) << width;
}

}  // namespace
