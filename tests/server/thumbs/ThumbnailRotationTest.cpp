/*
 * Tests the path of a thumbnail from pixels or stored bytes to the map sent to a client: turning
 * by orientation, fitting, encoding to JPEG, and decoding or checking stored records. The pixel
 * helpers write each sample's source position into the sample itself, so a turned buffer can be
 * compared with the coordinates it should show. Turning is checked for interleaved and planar
 * layouts, including buffers that must come back untouched. The decoding tests build small JPEG
 * streams by hand, which lets them claim large dimensions with little data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/data/Data.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "framework/core/CStream.h"
#include "server/Delegate.h"
#include "server/ThumbnailRotation.h"
#include "server/XMPPackets.h"
#include "thumbmeta/Pixels.h"

namespace qmvantor {
namespace {

using namespace qmfoundation;
using ThumbMetaLib::Pixels;

// Interleaved four-channel pixels whose pixel (x, y) holds {x, y, c, 255}.
PixelsPtr Interleaved(uint32_t width, uint32_t height, uint8_t c = 7)
{
    PixelsPtr p = Pixels::Create(width, height, false, 3, ThumbMetaLib::kLayoutInterleaved, 1, 4, true);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Steps by rowBytes and not by width * 4, as rows may be padded. A coordinate has one
            // byte, so widths and heights up to 256 stay unambiguous.
            uint8_t* px = p->GetAddress() + y * p->rowBytes + x * 4;
            px[0] = uint8_t(x);
            px[1] = uint8_t(y);
            px[2] = c;
            px[3] = 255;
        }
    }
    return p;
}

// Planar pixels of `channels` planes whose sample (x, y) of plane c is 16*c + 4*y + x.
PixelsPtr Planar(uint32_t width, uint32_t height, uint32_t channels)
{
    PixelsPtr p = Pixels::Create(width, height, false, 3, ThumbMetaLib::kLayoutPlanar, 0, int32_t(channels), true);
    // Planes follow one another, each rowBytes * height long with the row padding included.
    size_t plane = size_t(p->rowBytes) * height;
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                p->GetAddress()[c * plane + y * p->rowBytes + x] = uint8_t(16 * c + 4 * y + x);
    // Values do not repeat as long as width and height are at most 4. For example, sample (2, 1)
    // of plane 2 holds 32 + 4 + 2 = 38.
    return p;
}

// The source coordinates {x, y} held by each pixel, row by row.
std::vector<std::pair<int, int>> Coordinates(const Pixels& p)
{
    std::vector<std::pair<int, int>> out;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            // The fixed step of 4 makes this fit for interleaved four-channel buffers alone.
            const uint8_t* px = p.GetAddress() + y * p.rowBytes + x * 4;
            out.emplace_back(px[0], px[1]);
        }
    return out;
}

TEST(ThumbnailRotationTest, OrientationThreeReversesEveryRowAndTheMiddleOne)
{
    // With an odd height the middle row has no partner to swap with and must be reversed within
    // itself: {0,1}, {1,1}, {2,1} becomes {2,1}, {1,1}, {0,1}.
    PixelsPtr p = Interleaved(3, 3);
    uint8_t* before = p->GetAddress();
    PixelsPtr turned = RotatePixels(p, OrientationToDegrees(3));
    EXPECT_EQ(turned, p);  // in place
    EXPECT_EQ(turned->GetAddress(), before);
    std::vector<std::pair<int, int>> expected = {{2, 2}, {1, 2}, {0, 2}, {2, 1}, {1, 1},
                                                 {0, 1}, {2, 0}, {1, 0}, {0, 0}};
    EXPECT_EQ(Coordinates(*turned), expected);
}

TEST(ThumbnailRotationTest, OrientationSixTurnsAQuarterClockwise)
{
    PixelsPtr turned = RotatePixels(Interleaved(4, 2, 9), OrientationToDegrees(6));
    ASSERT_EQ(turned->width, 2u);
    ASSERT_EQ(turned->height, 4u);
    // Two pixels of four bytes: the row length is worked out anew from the turned width, not
    // carried over from the 16 bytes of the source.
    EXPECT_EQ(turned->rowBytes, 8u);
    EXPECT_EQ(turned->layout, uint32_t(ThumbMetaLib::kLayoutInterleaved));
    EXPECT_EQ(turned->channels, 4u);
    EXPECT_EQ(turned->mode, 3u);
    EXPECT_EQ(turned->converted, 1);
    // The first row is the source's first column read from bottom to top.
    std::vector<std::pair<int, int>> expected = {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}, {3, 1}, {3, 0}};
    EXPECT_EQ(Coordinates(*turned), expected);
    // The third channel holds the 9 passed in, which shows that whole pixels move and not just the
    // two coordinate bytes.
    EXPECT_EQ(turned->GetAddress()[2], 9);
}

TEST(ThumbnailRotationTest, OrientationEightIsAHalfTurnThenAQuarterTurn)
{
    PixelsPtr eight = RotatePixels(Interleaved(5, 3), OrientationToDegrees(8));
    // 180 degrees, then 90, must end where the single turn for orientation 8 does.
    PixelsPtr twoSteps = RotatePixels(RotatePixels(Interleaved(5, 3), 180), 90);
    ASSERT_EQ(eight->width, 3u);
    ASSERT_EQ(eight->height, 5u);
    EXPECT_EQ(Coordinates(*eight), Coordinates(*twoSteps));
    // A quarter turn counter-clockwise: the first row is the source's last column, top down.
    EXPECT_EQ(Coordinates(*eight)[0], std::make_pair(4, 0));
    EXPECT_EQ(Coordinates(*eight)[1], std::make_pair(4, 1));
}

TEST(ThumbnailRotationTest, UnhandledOrientationsAndBuffersStayAsTheyAre)
{
    // 1 is already upright and the others lie outside the tag's range of 1 to 8. The same pointer
    // must come back, not an equal copy.
    for (int orientation : {0, 1, 9, -1, 600}) {
        PixelsPtr p = Interleaved(4, 2);
        auto before = Coordinates(*p);
        PixelsPtr out = RotatePixels(p, OrientationToDegrees(orientation));
        EXPECT_EQ(out, p) << orientation;
        EXPECT_EQ(Coordinates(*out), before) << orientation;
    }
    // Three interleaved channels are not turned, whatever the orientation.
    for (int orientation : {2, 3, 4, 5, 6, 7, 8}) {
        PixelsPtr three = Pixels::Create(4, 2, false, 3, ThumbMetaLib::kLayoutInterleaved, 1, 3, true);
        std::memset(three->GetAddress(), 0, three->GetByteSize());
        // One marked byte shows whether pixels moved. Orientation 5 mirrors along the diagonal and
        // would leave the first pixel in place, but it would change the width, so both are
        // checked.
        three->GetAddress()[0] = 1;
        PixelsPtr out = RotatePixels(three, OrientationToDegrees(orientation));
        EXPECT_EQ(out, three);
        EXPECT_EQ(out->width, 4u);
        EXPECT_EQ(out->GetAddress()[0], 1);
    }
    // A buffer without a layout is returned as it is even for a real angle.
    PixelsPtr none = Pixels::Create(4, 2, false, 3, ThumbMetaLib::kLayoutNone, 1, 4, false);
    EXPECT_EQ(RotatePixels(none, 270), none);
    EXPECT_EQ(none->width, 4u);
}

// The source pixel that shows at (x, y) of the upright image, by the definitions of
// the TIFF/Exif orientation tag: the stored row 0 is the visual top (1, 2), bottom (3,
// 4), left side (5, 8) or right side (6, 7); its column 0 the visual left (1, 4, 5, 6)
// or right (2, 3, 7, 8).
std::pair<int, int> UprightSource(int orientation, int x, int y, int width, int height)
{
    // Takes a position in the upright image and the stored width and height. For 5 to 8, x runs
    // over the stored height and y over the stored width. With a 5 by 3 image and orientation 6,
    // (0, 0) comes from (0, 2), the bottom of the first stored column.
    switch (orientation) {
        case 2: return {width - 1 - x, y};
        case 3: return {width - 1 - x, height - 1 - y};
        case 4: return {x, height - 1 - y};
        case 5: return {y, x};
        case 6: return {y, height - 1 - x};
        case 7: return {width - 1 - y, height - 1 - x};
        case 8: return {width - 1 - y, x};
        default: return {x, y};
    }
}

TEST(ThumbnailRotationTest, EveryOrientationShowsTheImageUpright)
{
    // Unequal sides make any mix-up of width and height visible.
    const int width = 5;
    const int height = 3;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        PixelsPtr out = RotatePixels(Interleaved(width, height), OrientationToDegrees(orientation));
        // Orientations 5 to 8 exchange rows and columns, so 5 by 3 becomes 3 by 5.
        bool sideways = orientation >= 5;
        ASSERT_EQ(out->width, uint32_t(sideways ? height : width)) << orientation;
        ASSERT_EQ(out->height, uint32_t(sideways ? width : height)) << orientation;
        std::vector<std::pair<int, int>> want;
        for (int y = 0; y < int(out->height); ++y)
            for (int x = 0; x < int(out->width); ++x)
                want.push_back(UprightSource(orientation, x, y, width, height));
        EXPECT_EQ(Coordinates(*out), want) << orientation;
    }
}

TEST(ThumbnailRotationTest, PlanarPixelsAreMirroredInEveryPlane)
{
    // In plane 0 the first row 0, 1, 2 must become 2, 1, 0. Plane 1 does the same with 16 added,
    // which would fail if the second plane were skipped.
    PixelsPtr out = RotatePixels(Planar(3, 2, 2), OrientationToDegrees(2));
    ASSERT_EQ(out->width, 3u);
    size_t plane = size_t(out->rowBytes) * out->height;
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x)
                EXPECT_EQ(out->GetAddress()[c * plane + y * out->rowBytes + x], uint8_t(16 * c + 4 * y + (2 - x)))
                    << c << y << x;
}

TEST(ThumbnailRotationTest, PlanarQuarterTurnPadsRowsToFourBytes)
{
    PixelsPtr p = Planar(3, 2, 3);
    PixelsPtr turned = RotatePixels(p, 90);
    // A quarter turn changes the shape of the rows, so it gives a new buffer, where the half turn
    // above worked in place.
    ASSERT_NE(turned, p);
    ASSERT_EQ(turned->width, 2u);
    ASSERT_EQ(turned->height, 3u);
    // The turned rows hold 2 samples and are padded to 4 bytes, which makes a plane 4 * 3 = 12
    // bytes.
    EXPECT_EQ(turned->rowBytes, 4u);
    EXPECT_EQ(turned->layout, uint32_t(ThumbMetaLib::kLayoutPlanar));
    size_t plane = size_t(turned->rowBytes) * turned->height;
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 2; ++x) {
                // Destination (x, y) is source (y, H-1-x).
                uint8_t want = uint8_t(16 * c + 4 * (1 - x) + y);
                // The source height is 2, so H-1-x is 1 - x. In plane 0, destination (0, 0) takes
                // source (0, 1), whose value is 4.
                EXPECT_EQ(turned->GetAddress()[c * plane + y * turned->rowBytes + x], want) << c << y << x;
            }
    PixelsPtr half = RotatePixels(Planar(3, 2, 2), 180);
    size_t halfPlane = size_t(half->rowBytes) * 2;
    // After a half turn the first sample of plane 1 is the source's last, (2, 1): 16 + 4 + 2 = 22.
    // The line below checks the opposite corner, where source (0, 0) with its 16 arrives.
    EXPECT_EQ(half->GetAddress()[halfPlane + 0], uint8_t(16 + 4 + 2));
    EXPECT_EQ(half->GetAddress()[halfPlane + half->rowBytes + 2], uint8_t(16));
}

TEST(ThumbnailRotationTest, StoredThumbnailsPassThroughWithTheirMimeType)
{
    base::AutoReleaseScope pool;
    struct Case {
        const char* format;
        const char* mime;
    } cases[] = {{"JPEG", "image/jpeg"}, {"AGIF", "image/gif"}, {"PNG", "application/octet-stream"}};
    for (const Case& c : cases) {
        XMPThumbnailRecord record;
        record.index = 1;
        record.format = c.format;
        record.width = 300;  // not what the bytes hold: reported as stored
        record.height = 20;
        // The length is given because the data holds a zero byte, at which a plain C string would
        // end. The comparison at the end of the loop shows that all 8 bytes arrive.
        record.image = std::string("\x01\x02\0bytes", 8);
        data::IQMMap* map = ThumbnailRecordToMap(record);
        EXPECT_STREQ(map->Get(data::IQMString::MakeFromUTF8("format"))->Description()->UTF8String(), c.format);
        EXPECT_STREQ(map->Get(data::IQMString::MakeFromUTF8("mimetype"))->Description()->UTF8String(), c.mime);
        auto* width = base::QMCast<data::IQMNumber>(map->Get(data::IQMString::MakeFromUTF8("width")));
        EXPECT_EQ(width->Int64Value(), 300);
        auto* bytes = base::QMCast<data::IQMData>(map->Get(data::IQMString::MakeFromUTF8("data")));
        EXPECT_EQ(std::string(static_cast<const char*>(bytes->Bytes()), size_t(bytes->Length())), record.image);
    }
}

// Encodes, then decodes what the map holds.
PixelsPtr DecodeMapData(data::IQMMap* map)
{
    auto* bytes = base::QMCast<data::IQMData>(map->Get(data::IQMString::MakeFromUTF8("data")));
    // Format, width and height are not filled in, so the size of the decoded pixels must come from
    // the JPEG data itself.
    XMPThumbnailRecord record;
    record.index = 1;
    record.image.assign(static_cast<const char*>(bytes->Bytes()), size_t(bytes->Length()));
    return Delegate::DecodeThumbnailRecord(record);
}

TEST(ThumbnailRotationTest, EncodedMapsReportThePixelsAfterFittingAndTurning)
{
    base::AutoReleaseScope pool;
    // 200 by 100 fitted into 50 gives 50 by 25, and the quarter turn makes that 25 by 50. The map
    // must report these final sides, not the ones before turning.
    PixelsPtr fitted = Delegate::FitAndRotate(Interleaved(200, 100), 50, 90);
    ASSERT_TRUE(fitted);
    data::IQMMap* map = Delegate::EncodeThumbnail(fitted, 7);
    ASSERT_NE(map, nullptr);
    auto number = [&](const char* key) {
        return base::QMCast<data::IQMNumber>(map->Get(data::IQMString::MakeFromUTF8(key)))->Int64Value();
    };
    EXPECT_EQ(number("width"), 25);
    EXPECT_EQ(number("height"), 50);
    EXPECT_STREQ(map->Get(data::IQMString::MakeFromUTF8("mimetype"))->Description()->UTF8String(), "image/jpeg");
    EXPECT_STREQ(map->Get(data::IQMString::MakeFromUTF8("format"))->Description()->UTF8String(), "JPEG");
    // Decoding the data again shows that the reported sides agree with the encoded image.
    PixelsPtr decoded = DecodeMapData(map);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 25u);
    EXPECT_EQ(decoded->height, 50u);
}

TEST(ThumbnailRotationTest, AFailedEncodingGivesNoMap)
{
    base::AutoReleaseScope pool;
    // The encoder refuses levels above 12.
    EXPECT_EQ(Delegate::EncodeThumbnail(Interleaved(8, 8), 13), nullptr);
    // Levels below 0 and missing pixels also end in a null map, without an exception. Level 12
    // below is the highest one accepted.
    EXPECT_EQ(Delegate::EncodeThumbnail(Interleaved(8, 8), -1), nullptr);
    EXPECT_EQ(Delegate::EncodeThumbnail(nullptr, 7), nullptr);
    EXPECT_NE(Delegate::EncodeThumbnail(Interleaved(8, 8), 12), nullptr);
}

// A valid grey baseline JPEG stream of the given size, every block flat: one-symbol
// Huffman tables make each block two zero bits, so a large image takes little data.
std::string FlatJPEG(uint16_t width, uint16_t height)
{
    // The length field counts its own two bytes but not the marker: a body of 65 bytes is written
    // as 67, high byte first.
    auto segment = [](uint8_t marker, std::string body) {
        size_t length = body.size() + 2;
        return std::string("\xFF") + char(marker) + char(length >> 8) + char(length & 0xFF) + body;
    };
    std::string out = "\xFF\xD8";
    // Quantization table 0 with 8-bit entries, all of them 1.
    out += segment(0xDB, std::string(1, '\0') + std::string(64, char(1)));
    // The frame header gives 8 bits per sample, then the height before the width, then one
    // component. Explicit lengths keep the zero bytes that would otherwise end the literals.
    out += segment(0xC0, std::string("\x08", 1) + char(height >> 8) + char(height & 0xFF) + char(width >> 8) +
                             char(width & 0xFF) + std::string("\x01\x01\x11\x00", 4));
    // Sixteen counts, one per code length, followed by the symbols: a single code of one bit that
    // stands for symbol 0.
    std::string oneCode = std::string("\x01", 1) + std::string(15, '\0') + std::string(1, '\0');
    // The same table serves as DC table 0 and AC table 0. Symbol 0 means "no change" for DC and
    // "end of block" for AC, so one zero bit of each completes a block.
    out += segment(0xC4, std::string("\x00", 1) + oneCode + std::string("\x10", 1) + oneCode);
    out += segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
    // Partial blocks at the edges count as whole ones. 640 by 480 gives 80 * 60 = 4800 blocks, or
    // 9600 bits, and so 1201 bytes with the spare one.
    uint64_t blocks = uint64_t((width + 7) / 8) * ((height + 7) / 8);
    out += std::string(size_t(blocks * 2 / 8 + 1), '\0');
    return out + "\xFF\xD9";
}

TEST(ThumbnailRotationTest, StoredThumbnailsAreDecodedUpToACap)
{
    XMPThumbnailRecord record;
    record.index = 1;
    record.format = "JPEG";
    record.image = FlatJPEG(640, 480);
    PixelsPtr small = Delegate::DecodeThumbnailRecord(record);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 640u);
    // 64 megapixels would take 256 MiB: refused before any memory is taken.
    record.image = FlatJPEG(8192, 8192);
    // The stream itself takes about 256 KiB, so it is the size claimed in the frame header that
    // must lead to the refusal.
    EXPECT_FALSE(Delegate::DecodeThumbnailRecord(record));
}

TEST(ThumbnailRotationTest, AStoredThumbnailIsSoundOnlyWhenItsFrameHeaderAgreesWithItsRecord)
{
    const char pngHead[] = "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x01\0\0\0\0\xC0\x08\x02\0\0\0";
    // The explicit size keeps the embedded zeros and leaves out the literal's closing one. The
    // header states 256 by 192, the same as the record, so the case can fail on the format alone.
    const std::string png(pngHead, sizeof pngHead - 1);
    struct Case {
        const char* what;
        const char* format;
        int32_t width, height;
        std::string image;
        // The first case is the sound one. Most others depart from it in one respect; the 8192 by
        // 8192 image agrees with its label and is still unsound, because it could not be decoded.
        bool sound;
    } cases[] = {
        {"as labelled", "JPEG", 256, 192, FlatJPEG(256, 192), true},
        {"sides swapped", "JPEG", 192, 256, FlatJPEG(256, 192), false},
        {"smaller than labelled", "JPEG", 256, 256, FlatJPEG(16, 16), false},
        {"absurd label", "JPEG", 100000, 100000, FlatJPEG(64, 64), false},
        {"beyond the decoding cap", "JPEG", 8192, 8192, FlatJPEG(8192, 8192), false},
        {"text", "JPEG", 256, 192, "plain text, not an image", false},
        {"PNG bytes", "JPEG", 256, 192, png, false},
        {"labelled another format", "AGIF", 256, 192, FlatJPEG(256, 192), false},
    };
    for (const Case& c : cases) {
        XMPThumbnailRecord record;
        record.index = 1;
        record.format = c.format;
        record.width = c.width;
        record.height = c.height;
        record.image = c.image;
        EXPECT_EQ(Delegate::StoredThumbnailIsSound(record), c.sound) << c.what;
    }
}

TEST(ThumbnailRotationTest, BytesThatAreNoJPEGDecodeToNothing)
{
    // No bytes at all, plain text, and a stream that starts like a JPEG but breaks off inside its
    // first segment. The last one needs its length spelled out because of the final zero.
    for (std::string bytes : {std::string(), std::string("not a jpeg"), std::string("\xFF\xD8\xFF\xE0\x00", 5)}) {
        XMPThumbnailRecord record;
        record.index = 1;
        record.format = "JPEG";
        record.image = bytes;
        EXPECT_FALSE(Delegate::DecodeThumbnailRecord(record));
        // The combined call must pass the missing pixels through as an empty result instead of
        // trying to fit or turn them.
        EXPECT_FALSE(Delegate::DecodeFitAndRotate(record, 64, 90));
    }
}

}  // namespace
}  // namespace qmvantor
