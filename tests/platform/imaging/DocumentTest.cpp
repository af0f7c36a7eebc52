/*
 * Builds small PSD and PSB files in memory, reads them back through Document, and checks the
 * samples, metadata and errors that come out. MakeSpec describes a file whose samples are computed
 * from channel, column and row, and Expected derives from the same formula what the decoder has to
 * return. Decode hands back the planes, while Refused reports whether a DocumentError was thrown.
 * The hostile tests mostly write a valid file first, then cut it or overwrite bytes at header
 * offsets or at the writer's boundaries, so they depend on the layout the writer produces.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/imaging/Document.h"
#include "tests/platform/imaging/PsdWriter.h"

using namespace platform::imaging;
using psdtest::Spec;

namespace {

// Channel c, column x, row y of the test images, as an 8-bit value.
uint8_t Value(uint32_t c, uint32_t x, uint32_t y)
{
    // The sum wraps at 256: channel 2, column 6, row 4 gives 120 + 180 + 44 = 344, stored as 88.
    // Each axis has its own factor, so mixed-up channels, columns or rows show as wrong values.
    return uint8_t((c * 60 + x * 30 + y * 11) % 256);
}

Spec MakeSpec(uint32_t mode, uint32_t depth, uint32_t channels, uint32_t compression, uint32_t version = 1)
{
    Spec s;
    s.mode = mode;
    s.depth = depth;
    s.channels = channels;
    s.compression = compression;
    s.version = version;
    // The lambda keeps the depth and the width the Spec has at this moment. A test that changes
    // s.width later must replace s.row too; s.height can change freely, because the row number
    // comes in as an argument.
    s.row = [depth, w = s.width](uint32_t c, uint32_t y) {
        std::vector<uint8_t> r;
        if (depth == 1) {
            r.assign((w + 7) / 8, 0);
            // A checkerboard with the leftmost pixel in the highest bit: a row 0 of 7 pixels sets
            // 0x40, 0x10 and 0x04, which makes 0x54. The channel plays no part.
            for (uint32_t x = 0; x < w; ++x)
                if ((x + y) & 1)
                    r[x / 8] |= uint8_t(0x80 >> (x % 8));
            return r;
        }
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t v = Value(c, x, y);
            if (depth == 8) {
                r.push_back(v);
            } else if (depth == 16) {
                // 257 stretches 0..255 to 0..65535. The 100 added in odd columns is less than half
                // a step, so scaling back still rounds to v: 30 is stored as 7810, which is 30.39
                // in 8 bits.
                psdtest::Put16(r, v * 257u + (x & 1) * 100u);
            } else {
                const float f = v / 255.0f;
                uint32_t bits;
                // Copies the float's bit pattern; a cast would convert the value and lose the
                // fraction.
                std::memcpy(&bits, &f, 4);
                psdtest::Put32(r, bits);
            }
        }
        return r;
    };
    if (mode == kModeIndexed) {
        // The palette is stored plane by plane, 256 bytes each, 768 in all. The three ramps
        // differ, so swapped planes or an interleaved reading give wrong colours.
        for (uint32_t p = 0; p < 3; ++p)
            for (uint32_t i = 0; i < 256; ++i)
                s.modeData.push_back(uint8_t(p == 0 ? i : p == 1 ? 255 - i : i ^ 0x55));
    }
    return s;
}

// The 8-bit value a stored sample stands for, by the usual scalings.
int Expected(const Spec& s, uint32_t c, uint32_t x, uint32_t y)
{
    const uint8_t v = Value(c, x, y);
    // A set bit is black in bitmap mode, so the odd squares that MakeSpec sets come out as 0.
    if (s.depth == 1)
        return ((x + y) & 1) ? 0 : 255;
    if (s.depth == 16)
        return int(std::lround((v * 257.0 + (x & 1) * 100.0) * 255.0 / 65535.0));
    // Here c is an output plane, not a stored channel: the file has one channel of indices, hence
    // Value(0, x, y). Index 30 becomes 30, 225, 75.
    if (s.mode == kModeIndexed) {
        const uint8_t i = Value(0, x, y);
        return c == 0 ? i : c == 1 ? 255 - i : i ^ 0x55;
    }
    return v;
}

// Size 0 asks for the full image; another size limits the result, as when 8 x 4 at size 4 becomes
// 4 x 2.
Reduced Decode(const std::vector<uint8_t>& bytes, uint32_t size)
{
    MemorySource src(bytes.data(), bytes.size());
    Document doc(src);
    return doc.Reduce(size);
}

// The first row describes the file, the second the expected result. A negative layerCount marks
// the last channel as transparency; zero or a positive count does not.
struct ModeCase {
    uint32_t mode, depth, channels, compression, version;
    uint32_t outMode, outPlanes;
    int16_t layerCount;
};

class ModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeTest, FullSizeSamplesMatchTheStoredValues)
{
    const ModeCase& m = GetParam();
    Spec s = MakeSpec(m.mode, m.depth, m.channels, m.compression, m.version);
    s.layerCount = m.layerCount;
    Reduced r = Decode(psdtest::Write(s).bytes, 0);
    ASSERT_EQ(r.width, s.width);
    ASSERT_EQ(r.height, s.height);
    EXPECT_EQ(r.mode, m.outMode);
    ASSERT_EQ(r.planes.size(), m.outPlanes);
    EXPECT_EQ(r.transparency, m.layerCount < 0);
    for (uint32_t p = 0; p < m.outPlanes; ++p)
        for (uint32_t y = 0; y < s.height; ++y)
            for (uint32_t x = 0; x < s.width; ++x) {
                // The transparency plane is the channel after the colour channels.
                const uint32_t c = (r.transparency && p == m.outPlanes - 1) ? m.channels - 1 : p;
                // The planes are packed without row padding. The tolerance of 1 leaves room for
                // rounding in the depth conversion.
                EXPECT_NEAR(r.planes[p][y * s.width + x], Expected(s, c, x, y), 1)
                    << "plane " << p << " x " << x << " y " << y;
            }
}

// The compression codes are 0 raw, 1 RLE, 2 zlib and 3 zlib with prediction. The two four-channel
// RGB cases at depth 8 differ only in layer count: -1 yields a fourth plane, 1 drops the extra
// channel.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeTest,
    ::testing::Values(
        // mode, depth, channels, compression, version, out mode, out planes, layer count
        ModeCase{kModeRGB, 8, 3, 0, 1, kModeRGB, 3, 0}, ModeCase{kModeRGB, 8, 3, 1, 1, kModeRGB, 3, 0},
        ModeCase{kModeRGB, 8, 3, 2, 1, kModeRGB, 3, 0}, ModeCase{kModeRGB, 8, 3, 3, 1, kModeRGB, 3, 0},
        ModeCase{kModeRGB, 16, 3, 1, 1, kModeRGB, 3, 0}, ModeCase{kModeRGB, 16, 3, 3, 1, kModeRGB, 3, 0},
        ModeCase{kModeRGB, 32, 3, 0, 1, kModeRGB, 3, 0}, ModeCase{kModeRGB, 32, 3, 3, 1, kModeRGB, 3, 0},
        ModeCase{kModeRGB, 8, 4, 1, 1, kModeRGB, 4, -1}, ModeCase{kModeRGB, 8, 4, 1, 1, kModeRGB, 3, 1},
        ModeCase{kModeRGB, 8, 3, 1, 2, kModeRGB, 3, 0}, ModeCase{kModeRGB, 16, 4, 2, 2, kModeRGB, 4, -2},
        ModeCase{kModeGray, 8, 1, 1, 1, kModeGray, 1, 0}, ModeCase{kModeGray, 16, 2, 0, 1, kModeGray, 2, -1},
        ModeCase{kModeCMYK, 8, 4, 1, 1, kModeCMYK, 4, 0}, ModeCase{kModeCMYK, 16, 5, 1, 1, kModeCMYK, 5, -1},
        ModeCase{kModeLab, 8, 3, 0, 1, kModeLab, 3, 0}, ModeCase{kModeLab, 16, 3, 1, 1, kModeLab, 3, 0},
        ModeCase{kModeBitmap, 1, 1, 0, 1, kModeGray, 1, 0}, ModeCase{kModeBitmap, 1, 1, 1, 1, kModeGray, 1, 0},
        ModeCase{kModeIndexed, 8, 1, 1, 1, kModeRGB, 3, 0}, ModeCase{kModeDuotone, 8, 1, 0, 1, kModeGray, 1, 0},
        ModeCase{kModeMultichannel, 8, 3, 1, 1, kModeGray, 1, 0},
        ModeCase{kModeMultichannel, 16, 2, 3, 1, kModeGray, 1, 0}));

TEST(DocumentTest, ReductionAveragesTheCoveredSamples)
{
    Spec s = MakeSpec(kModeGray, 8, 1, 1);
    s.width = 8;
    s.height = 4;
    // Replaces MakeSpec's row function, which still holds the old width. The largest value is 140
    // + 90 = 230, so nothing wraps and the means stay simple.
    s.row = [](uint32_t, uint32_t y) {
        std::vector<uint8_t> r;
        for (uint32_t x = 0; x < 8; ++x)
            r.push_back(uint8_t(x * 20 + y * 30));
        return r;
    };
    Reduced r = Decode(psdtest::Write(s).bytes, 4);
    ASSERT_EQ(r.width, 4u);
    ASSERT_EQ(r.height, 2u);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            // Mean of the 2 x 2 block: columns 2x, 2x+1 and rows 2y, 2y+1.
            const double mean = ((2 * x) * 20 + (2 * x + 1) * 20) / 2.0 + ((2 * y) * 30 + (2 * y + 1) * 30) / 2.0;
            // The means are whole numbers, 40x + 60y + 25, so a whole sample that is off by one
            // fails.
            EXPECT_NEAR(r.planes[0][y * 4 + x], mean, 0.51);
        }
}

TEST(DocumentTest, ResourcesGiveResolutionAndProfile)
{
    Spec s = MakeSpec(kModeRGB, 8, 3, 0);
    s.resolution = 300;
    s.icc = {1, 2, 3, 4, 5};  // odd length: padded in the file
    auto bytes = psdtest::Write(s).bytes;
    MemorySource src(bytes.data(), bytes.size());
    Document doc(src);
    EXPECT_EQ(doc.Resolution(), 300.0);
    EXPECT_EQ(doc.ICCProfile(), s.icc);
}

TEST(DocumentTest, SniffTellsTheKindsApart)
{
    // Length 31 is one byte too short for a PSD header to be recognised. In the TIFF cases the
    // byte order decides which of bytes 2 and 3 must be the '*'; the other may hold any value, as
    // 7 and 9 show.
    struct Case {
        std::vector<uint8_t> head;
        size_t length;
        std::string kind;
    } cases[] = {
        {{'8', 'B', 'P', 'S', 0, 1}, 32, "PSD"}, {{'8', 'B', 'P', 'S', 0, 2}, 32, "PSB"},
        {{'8', 'B', 'P', 'S', 0, 3}, 32, ""},    {{'8', 'B', 'P', 'S', 1, 1}, 32, ""},
        {{'8', 'B', 'P', 'S', 0, 1}, 31, ""},    {{'I', 'I', '*', 7}, 32, "TIFF"},
        {{'M', 'M', 9, '*'}, 32, "TIFF"},        {{'M', 'M', '*', 0}, 32, ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b(c.length, 0);
        std::copy(c.head.begin(), c.head.end(), b.begin());
        EXPECT_EQ(Sniff(b.data(), b.size()), c.kind);
    }
}

// ---- hostile files ----

bool Refused(const std::vector<uint8_t>& bytes)
{
    try {
        // Only DocumentError counts as a refusal. Any other exception escapes and fails the test.
        Decode(bytes, 160);
    } catch (const DocumentError&) {
        return true;
    }
    return false;
}

TEST(HostileDocumentTest, CutAtEverySectionBoundaryIsRefused)
{
    for (uint32_t compression : {0u, 1u, 2u}) {
        Spec s = MakeSpec(kModeRGB, 8, 3, compression);
        s.resolution = 72;
        auto w = psdtest::Write(s);
        // These three cuts fall inside the 26-byte file header.
        std::vector<size_t> cuts = {0, 10, 25};
        for (size_t b : w.boundaries) {
            cuts.push_back(b);
            cuts.push_back(b + 1);
            cuts.push_back(b + 3);
        }
        // A zlib stream cut inside its checksum still holds every sample.
        if (compression != 2)
            cuts.push_back(w.bytes.size() - 1);
        for (size_t cut : cuts) {
            // The min keeps the iterator within the buffer. Each cut must still fall short of the
            // end, since a whole file decodes and would not be refused.
            std::vector<uint8_t> part(w.bytes.begin(), w.bytes.begin() + long(std::min(cut, w.bytes.size())));
            EXPECT_TRUE(Refused(part)) << "compression " << compression << " cut at " << cut;
        }
    }
}

TEST(HostileDocumentTest, HeaderValuesBeyondTheFormatAreRefused)
{
    // Most rows break one rule: a side just over 30000 (version 1) or 300000 (version 2), a
    // channel count outside 1..56, or a depth or channel count that does not suit the mode. Mode
    // 0x101 looks like grey if only its low byte is read.
    struct Case {
        uint32_t version, width, height, channels, depth, mode;
    } cases[] = {
        {1, 30001, 5, 3, 8, 3},
        {1, 7, 30001, 3, 8, 3},
        {2, 300001, 5, 3, 8, 3},
        {1, 0, 5, 3, 8, 3},
        {1, 7, 5, 0, 8, 3},
        {1, 7, 5, 57, 8, 3},
        {1, 7, 5, 3, 12, 3},
        {1, 7, 5, 3, 8, 5},
        {1, 7, 5, 2, 8, 3},
        {1, 7, 5, 1, 8, 1 + 0x100},
        {1, 7, 5, 1, 8, 0},
        {1, 7, 5, 1, 16, 2},
        // Sides the format allows, with far too little data behind them.
        {2, 300000, 300000, 4, 8, 3},
        {1, 30000, 30000, 56, 32, 4},
    };
    for (const Case& c : cases) {
        Spec s = MakeSpec(kModeRGB, 8, 3, 1);
        auto bytes = psdtest::Write(s).bytes;
        std::vector<uint8_t> h;
        psdtest::Put16(h, c.version);
        bytes[4] = h[0];
        bytes[5] = h[1];
        h.clear();
        psdtest::Put16(h, c.channels);
        psdtest::Put32(h, c.height);
        psdtest::Put32(h, c.width);
        psdtest::Put16(h, c.depth);
        psdtest::Put16(h, c.mode);
        // Offset 12 follows the signature, version and six reserved bytes. The file stores height
        // before width, the reverse of the Case fields.
        std::copy(h.begin(), h.end(), bytes.begin() + 12);
        EXPECT_TRUE(Refused(bytes)) << c.width << "x" << c.height << " channels " << c.channels;
    }
}

TEST(HostileDocumentTest, LengthsBeyondTheirSectionAreRefused)
{
    Spec s = MakeSpec(kModeRGB, 8, 3, 1);
    // Gives the resource section a block whose name and size the cases can damage.
    s.resolution = 72;
    auto w = psdtest::Write(s);
    const size_t resources = w.boundaries[1];
    // The RLE row counts start after the two-byte compression code.
    const size_t rleTable = w.boundaries[3] + 2;
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"colour-mode length", w.boundaries[0], {0x7F, 0xFF, 0xFF, 0xFF}},
        {"resource section length", resources, {0x7F, 0xFF, 0xFF, 0xFF}},
        {"resource size beyond its section", resources + 4 + 8, {0, 0, 0xFF, 0xF0}},
        {"resource name beyond its section", resources + 4 + 6, {0xFF}},
        {"layer section length", w.boundaries[2], {0x7F, 0xFF, 0xFF, 0xFF}},
        {"RLE count beyond a row", rleTable, {0x7F, 0xFF}},
        {"RLE counts beyond the data", rleTable, {0x00, 0x0A}},
        {"unknown compression", w.boundaries[3], {0, 9}},
        // 15000 x 15000 zlib-compressed in a few bytes: more than deflate can pack.
        {"zlib composite beyond the file", 14, {0, 0, 0x3A, 0x98, 0, 0, 0x3A, 0x98}},
    };
    for (const Case& c : cases) {
        auto bytes = w.bytes;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + long(c.at));
        // The label also selects the extra patches here and below, so a renamed case must be
        // renamed in both places. The file was written as RLE; this turns its compression code
        // into zlib.
        if (std::string(c.what) == "zlib composite beyond the file")
            bytes[w.boundaries[3] + 1] = 2;
        if (std::string(c.what) == "RLE counts beyond the data") {
            // Every row claims 10 bytes: more than the rows hold in total.
            for (size_t i = 0; i < 15; ++i) {
                bytes[rleTable + 2 * i] = 0;
                bytes[rleTable + 2 * i + 1] = 10;
            }
        }
        EXPECT_TRUE(Refused(bytes)) << c.what;
    }
}

TEST(HostileDocumentTest, CompressedDataThatInflatesBeyondTheImageIsCut)
{
    // A zlib stream that inflates to far more than the image needs: only the image is kept.
    Spec s = MakeSpec(kModeGray, 8, 1, 2);
    auto bytes = psdtest::Write(s).bytes;
    const size_t start = psdtest::Write(s).boundaries[3] + 2;
    bytes.resize(start);
    std::vector<uint8_t> big(50u << 20, 7);
    uLongf n = compressBound(big.size());
    std::vector<uint8_t> z(n);
    // On return n holds the real compressed length, which is far below the bound the vector was
    // sized for.
    compress(z.data(), &n, big.data(), big.size());
    bytes.insert(bytes.end(), z.begin(), z.begin() + long(n));
    Reduced r = Decode(bytes, 0);
    ASSERT_EQ(r.planes.size(), 1u);
    EXPECT_EQ(r.planes[0][0], 7);

    // One that ends early is refused.
    bytes.resize(start + 8);
    EXPECT_TRUE(Refused(bytes));
}

TEST(HostileDocumentTest, AReadingStopsWhenItsStopCheckThrows)
{
    // Raw, RLE, zlib and predicted zlib composites: each is asked in its row loop, and the
    // zlib ones in their inflation too.
    for (uint32_t compression : {0u, 1u, 2u, 3u}) {
        Spec s = MakeSpec(kModeRGB, 8, 3, compression);
        // MakeSpec's row function works for any height, so more rows need no new one.
        s.height = 40;
        const std::vector<uint8_t> bytes = psdtest::Write(s).bytes;
        MemorySource src(bytes.data(), bytes.size());
        uint32_t asked = 0;
        Document whole(src, {}, [&asked] { ++asked; });
        (void)whole.Reduce(0);
        EXPECT_GE(asked, s.height) << "compression " << compression;

        // A check that throws on its n-th call ends the reading with its exception.
        struct Stopped {};
        // Stops at the first call, one halfway and the very last, using the count from the full
        // reading above.
        for (uint32_t n : {1u, asked / 2, asked}) {
            uint32_t calls = 0;
            auto check = [&calls, n] {
                if (++calls == n)
                    throw Stopped();
            };
            EXPECT_THROW(
                {
                    Document doc(src, {}, check);
                    (void)doc.Reduce(0);
                },
                Stopped)
                << "compression " << compression << ", call " << n;
            // No further call may follow the throw, so the exception was not swallowed and the
            // reading resumed.
            EXPECT_EQ(calls, n);
        }
    }
}

}  // namespace
