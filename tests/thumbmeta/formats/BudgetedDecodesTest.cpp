// The memory budget of all decodes on the roads beside JPEG: PNG through the raster
// fallback, and the composite of layered-image documents. Each file is made here,
// large by its header and small by compression, so that a decode that ignored the
// budget would hold far more than it.
#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/platform/imaging/PsdWriter.h"
#include "tests/thumbmeta/Fixtures.h"
#include "thumbmeta/DecodeBudget.h"
#include "thumbmeta/formats/ShellThumbnail.h"
#include "thumbmeta/ThumbError.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/TessariumLibFormat.h"

namespace ThumbMetaLib {
namespace {

using ThumbMetaLib::testing::PixelAt;
using ThumbMetaLib::testing::TempFolder;

constexpr uint64_t kMiB = uint64_t(1) << 20;

void PutBe32(std::vector<uint8_t>& o, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        o.push_back(uint8_t(v >> shift));
}

// Raw deflate of `data`, ended by a full flush: byte-aligned, with nothing referring
// back before it, so that copies of it may follow one another in one stream.
std::vector<uint8_t> DeflatedPiece(const std::vector<uint8_t>& data)
{
    z_stream z{};
    EXPECT_EQ(Z_OK, deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY));
    std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(Z_OK, deflate(&z, Z_FULL_FLUSH));
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// Raw deflate of `unit` repeated `count` times appended to `out`, made from one
// compressed megabyte repeated, so that a gigabyte of image costs the test little;
// `adler` follows the uncompressed bytes.
void AppendDeflatedRepeats(std::vector<uint8_t>& out, uLong& adler, const std::vector<uint8_t>& unit, uint64_t count)
{
    const uint64_t perChunk = std::max<uint64_t>(1, kMiB / unit.size());
    std::vector<uint8_t> chunk;
    for (uint64_t i = 0; i < std::min(perChunk, count); ++i)
        chunk.insert(chunk.end(), unit.begin(), unit.end());
    const std::vector<uint8_t> piece = DeflatedPiece(chunk);
    const uLong chunkAdler = adler32(adler32(0, nullptr, 0), chunk.data(), uInt(chunk.size()));
    for (uint64_t done = 0; done + perChunk <= count; done += perChunk) {
        out.insert(out.end(), piece.begin(), piece.end());
        adler = adler32_combine(adler, chunkAdler, z_off_t(chunk.size()));
    }
    if (const uint64_t rest = count % perChunk) {
        std::vector<uint8_t> tail;
        for (uint64_t i = 0; i < rest; ++i)
            tail.insert(tail.end(), unit.begin(), unit.end());
        const std::vector<uint8_t> last = DeflatedPiece(tail);
        out.insert(out.end(), last.begin(), last.end());
        adler = adler32(adler, tail.data(), uInt(tail.size()));
    }
}

void EndDeflated(std::vector<uint8_t>& out, uLong adler)
{
    out.insert(out.end(), {0x03, 0x00});  // an empty final block with fixed codes
    PutBe32(out, uint32_t(adler));
}

// A zlib stream of `unit` repeated `count` times.
std::vector<uint8_t> DeflatedRepeats(const std::vector<uint8_t>& unit, uint64_t count)
{
    std::vector<uint8_t> out = {0x78, 0xDA};
    uLong adler = adler32(0, nullptr, 0);
    AppendDeflatedRepeats(out, adler, unit, count);
    EndDeflated(out, adler);
    return out;
}

void PutChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data)
{
    PutBe32(png, uint32_t(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBe32(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

// The signature and header of a 16-bit RGBA PNG.
std::vector<uint8_t> Png16Head(uint32_t width, uint32_t height, bool interlaced)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBe32(header, width);
    PutBe32(header, height);
    header.insert(header.end(), {16, 6, 0, 0, uint8_t(interlaced ? 1 : 0)});
    PutChunk(png, "IHDR", header);
    return png;
}

// A 16-bit RGBA PNG of one colour (samples big-endian, each row unfiltered).
std::vector<uint8_t> SolidPng16(uint32_t width, uint32_t height, const uint16_t rgba[4])
{
    std::vector<uint8_t> png = Png16Head(width, height, false);
    std::vector<uint8_t> row = {0};
    for (uint32_t x = 0; x < width; ++x)
        for (int c = 0; c < 4; ++c)
            row.insert(row.end(), {uint8_t(rgba[c] >> 8), uint8_t(rgba[c])});
    PutChunk(png, "IDAT", DeflatedRepeats(row, height));
    PutChunk(png, "IEND", {});
    return png;
}

// The same picture interlaced: seven passes over sparser and sparser grids of pixels,
// each pass's rows as long as the pixels it holds.
std::vector<uint8_t> SolidInterlacedPng16(uint32_t width, uint32_t height, const uint16_t rgba[4])
{
    std::vector<uint8_t> png = Png16Head(width, height, true);
    constexpr uint32_t kX[] = {0, 4, 0, 2, 0, 1, 0}, kY[] = {0, 0, 4, 0, 2, 0, 1};
    constexpr uint32_t kDx[] = {8, 8, 4, 4, 2, 2, 1}, kDy[] = {8, 8, 8, 4, 4, 2, 2};
    std::vector<uint8_t> stream = {0x78, 0xDA};
    uLong adler = adler32(0, nullptr, 0);
    for (int pass = 0; pass < 7; ++pass) {
        const uint32_t w = width > kX[pass] ? (width - kX[pass] + kDx[pass] - 1) / kDx[pass] : 0;
        const uint32_t h = height > kY[pass] ? (height - kY[pass] + kDy[pass] - 1) / kDy[pass] : 0;
        if (w == 0 || h == 0)
            continue;
        std::vector<uint8_t> row = {0};
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                row.insert(row.end(), {uint8_t(rgba[c] >> 8), uint8_t(rgba[c])});
        AppendDeflatedRepeats(stream, adler, row, h);
    }
    EndDeflated(stream, adler);
    PutChunk(png, "IDAT", stream);
    PutChunk(png, "IEND", {});
    return png;
}

// An 8-bit grey document whose zlib-compressed composite holds `value` everywhere.
std::vector<uint8_t> SolidZipDocument(uint32_t width, uint32_t height, uint8_t value)
{
    psdtest::Spec s;
    s.mode = 1;
    s.channels = 1;
    s.compression = 2;
    s.width = s.height = 1;
    s.row = [](uint32_t, uint32_t) { return std::vector<uint8_t>(1, 0); };
    psdtest::Written w = psdtest::Write(s);
    std::vector<uint8_t> bytes(w.bytes.begin(), w.bytes.begin() + long(w.boundaries[3]) + 2);
    // Height and width follow the signature, version, reserved bytes and channel count.
    bytes.erase(bytes.begin() + 14, bytes.begin() + 22);
    std::vector<uint8_t> sides;
    PutBe32(sides, height);
    PutBe32(sides, width);
    bytes.insert(bytes.begin() + 14, sides.begin(), sides.end());
    const std::vector<uint8_t> stream = DeflatedRepeats(std::vector<uint8_t>(width, value), height);
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}

class BudgetedDecodesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { folder = new TempFolder; }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void TearDown() override { DecodeBudget::Get().SetTotalForTesting(DefaultDecodeBudget()); }

    static std::string Saved(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = folder->File(name);
        ThumbMetaLib::testing::WriteBytes(path, bytes);
        return path;
    }
    // The decode through the library's one rule: pixels, none, or a thrown request error.
    static std::shared_ptr<Pixels> Raster(const std::string& path, int16_t size)
    {
        ZFileSpec spec = ThumbMetaLib::testing::Spec(path);
        return TryDecode([&] { return CreateShellThumbnail(spec, size); }, nullptr);
    }
    static std::shared_ptr<Pixels> Document(const std::string& path, uint32_t size)
    {
        ZFileSpec spec = ThumbMetaLib::testing::Spec(path);
        return TryDecode([&] { return TessariumLibFormat::Instance()->CreateThumbnail(spec, size, nullptr); }, nullptr);
    }
    static TempFolder* folder;
};
TempFolder* BudgetedDecodesTest::folder = nullptr;

bool EndsRequestOverBudget(const std::function<void()>& decode)
{
    try {
        decode();
    } catch (const ThumbError& e) {
        return e.EndsRequest() && e.Reason().find("decode memory budget") != std::string::npos;
    }
    return false;
}

TEST_F(BudgetedDecodesTest, AHugePngIsReadInBandsAndAnInterlacedOneInBoxes)
{
    // 4096 x 4096 pixels of four 16-bit samples: a 128 MiB frame in a fraction of a megabyte,
    // 64 MiB even at 8 bits a sample. Read a band of rows at a time it needs a few MiB.
    const uint16_t clear[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> bytes = SolidPng16(4096, 4096, clear);
    ASSERT_LT(bytes.size(), 2 * kMiB);
    DecodeBudget::Get().SetTotalForTesting(64 * kMiB);
    std::shared_ptr<Pixels> thumb = Raster(Saved("huge.png", bytes), 64);
    ASSERT_TRUE(thumb);
    const ThumbMetaLib::testing::RGB p = PixelAt(*thumb, 31, 31);
    EXPECT_TRUE(p.r == 255 && p.g == 255 && p.b == 255) << "clear shows white";
    EXPECT_EQ(0u, DecodeBudget::Get().InUse());
    EXPECT_LT(DecodeBudget::Get().Peak(), 16 * kMiB);

    // Interlaced, its passes are summed into boxes a few times the thumbnail across, so it
    // is read within the same small budget, never as a whole picture.
    const std::vector<uint8_t> interlaced = SolidInterlacedPng16(4096, 4096, clear);
    ASSERT_LT(interlaced.size(), 2 * kMiB);
    for (int size : {64, 256}) {
        DecodeBudget::Get().SetTotalForTesting(64 * kMiB);
        thumb = Raster(Saved("huge-interlaced.png", interlaced), size);
        ASSERT_TRUE(thumb) << size;
        const ThumbMetaLib::testing::RGB q = PixelAt(*thumb, 31, 31);
        EXPECT_TRUE(q.r == 255 && q.g == 255 && q.b == 255) << "clear shows white at " << size;
        EXPECT_EQ(0u, DecodeBudget::Get().InUse());
        EXPECT_LT(DecodeBudget::Get().Peak(), 16 * kMiB) << size;
    }
}

TEST_F(BudgetedDecodesTest, APngWithinTheBudgetGivesItsPixelsAndGivesTheBudgetBack)
{
    // 0xC8C8, 0x6464, 0x3232 are 200, 100, 50 times 257: exactly those 8-bit values.
    const uint16_t colour[4] = {0xC8C8, 0x6464, 0x3232, 0xFFFF};
    const uint32_t side = 512;
    const std::string path = Saved("solid.png", SolidPng16(side, side, colour));
    // Below the decoded frame alone (eight bytes a pixel) nothing can be decoded.
    DecodeBudget::Get().SetTotalForTesting(uint64_t(side) * side * 8 - 1);
    EXPECT_TRUE(EndsRequestOverBudget([&] { (void)Raster(path, 64); }));
    DecodeBudget::Get().SetTotalForTesting(64 * kMiB);
    std::shared_ptr<Pixels> thumb = Raster(path, 64);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(64u, thumb->width);
    EXPECT_EQ(64u, thumb->height);
    for (uint32_t y : {0u, 31u, 63u})
        for (uint32_t x : {0u, 40u, 63u}) {
            const ThumbMetaLib::testing::RGB p = PixelAt(*thumb, x, y);
            EXPECT_NEAR(200, p.r, 1);
            EXPECT_NEAR(100, p.g, 1);
            EXPECT_NEAR(50, p.b, 1);
        }
    EXPECT_EQ(0u, DecodeBudget::Get().InUse());
    EXPECT_GE(DecodeBudget::Get().Peak(), uint64_t(side) * side * 8);
}

TEST_F(BudgetedDecodesTest, AHugeZipCompressedCompositeIsRefusedBeforeItIsInflated)
{
    // 30,000 x 30,000 one-byte samples: 900,000,000 bytes inflated from under a megabyte.
    const std::vector<uint8_t> bytes = SolidZipDocument(30000, 30000, 0);
    ASSERT_LT(bytes.size(), 2 * kMiB);
    const std::string path = Saved("huge.psd", bytes);
    DecodeBudget::Get().SetTotalForTesting(512 * kMiB);
    EXPECT_TRUE(EndsRequestOverBudget([&] { (void)Document(path, 256); }));
    EXPECT_EQ(0u, DecodeBudget::Get().InUse());
    EXPECT_EQ(0u, DecodeBudget::Get().Peak());
}

TEST_F(BudgetedDecodesTest, ACompositeWithinTheBudgetGivesItsSamples)
{
    const uint32_t side = 3000;
    const std::string path = Saved("solid.psd", SolidZipDocument(side, side, 77));
    // The inflated composite alone is 9,000,000 bytes.
    DecodeBudget::Get().SetTotalForTesting(uint64_t(side) * side - 1);
    EXPECT_TRUE(EndsRequestOverBudget([&] { (void)Document(path, 100); }));
    DecodeBudget::Get().SetTotalForTesting(64 * kMiB);
    std::shared_ptr<Pixels> thumb = Document(path, 100);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(100u, thumb->width);
    EXPECT_EQ(100u, thumb->height);
    for (uint32_t at : {0u, 50u, 99u}) {
        const ThumbMetaLib::testing::RGB p = PixelAt(*thumb, at, 99 - at);
        EXPECT_EQ(77, p.r);
        EXPECT_EQ(77, p.g);
        EXPECT_EQ(77, p.b);
    }
    EXPECT_EQ(0u, DecodeBudget::Get().InUse());
    EXPECT_GE(DecodeBudget::Get().Peak(), uint64_t(side) * side);
}

}  // namespace
}  // namespace ThumbMetaLib
