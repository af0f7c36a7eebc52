// Hostile files: each gives a status, never a crash, a hang or unbounded memory (run under
// `make asan` too).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "tests/jpeg/DecoderTestUtil.h"

namespace {

using jpegtest::Bytes;
using jpegtest::DecodeStatus;
using jpegtest::FindSegment;
using jpegtest::Fixture;

// Offsets of every SOS marker (FF DA cannot occur inside entropy-coded data).
std::vector<size_t> ScanOffsets(const Bytes& jpeg)
{
    std::vector<size_t> out;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            out.push_back(i);
    return out;
}

Bytes PatchScan(const char* file, size_t scan, size_t offset, uint8_t value)
{
    Bytes jpeg = Fixture(file);
    const auto scans = ScanOffsets(jpeg);
    EXPECT_LT(scan, scans.size());
    jpeg[scans[scan] + offset] = value;
    return jpeg;
}

struct HostileCase {
    const char* name;
    Bytes (*make)();
    int32_t header;
    int32_t content;
};

// prog420.jpg: scan 0 is the interleaved DC scan (Ss at 11, Se 12, Ah/Al 13); scan 1 an AC
// scan of one component (Ss at 7, Se 8, Ah/Al 9).
const HostileCase kCases[] = {
    {"ACScanEndBeyond63", [] { return PatchScan("prog420.jpg", 1, 8, 64); }, 0, kPVJPEGErrScanHeader},
    {"ACScanStartAfterEnd", [] { return PatchScan("prog420.jpg", 1, 7, 9); }, 0, kPVJPEGErrScanHeader},
    {"ACScanAh14", [] { return PatchScan("prog420.jpg", 1, 9, 0xE0); }, 0, kPVJPEGErrScanHeader},
    {"ACScanAl14", [] { return PatchScan("prog420.jpg", 1, 9, 0x0E); }, 0, kPVJPEGErrScanHeader},
    {"DCScanWithAC", [] { return PatchScan("prog420.jpg", 0, 12, 5); }, 0, kPVJPEGErrScanHeader},
    {"SamplingZero",
     [] {
         Bytes j = Fixture("prog420.jpg");
         j[FindSegment(j, 0xC2) + 11] = 0x00;
         return j;
     },
     kPVJPEGErrFrameComponent, 0},
    {"HugeDimensions",
     [] {
         Bytes j = Fixture("b420.jpg");
         const size_t sof = FindSegment(j, 0xC0);
         for (int i = 5; i < 9; ++i)
             j[sof + i] = 0xFF;
         return j;
     },
     kPVJPEGErrMemory, 0},
    {"ZeroWidth",
     [] {
         Bytes j = Fixture("b420.jpg");
         const size_t sof = FindSegment(j, 0xC0);
         j[sof + 7] = j[sof + 8] = 0;
         return j;
     },
     kPVJPEGErrNoFrame, 0},
    {"EndlessProgressiveScans",
     [] {
         Bytes j = Fixture("grayprog.jpg");
         j.resize(j.size() - 2);  // drop EOI
         const Bytes refine = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00};
         for (int i = 0; i < 1500; ++i)
             j.insert(j.end(), refine.begin(), refine.end());
         j.push_back(0xFF);
         j.push_back(0xD9);
         return j;
     },
     0, kPVJPEGErrScanHeader},
    {"HugeQuantValues",
     [] {
         Bytes table = {0x10};
         table.resize(129, 0xFF);
         Bytes j = Fixture("b420.jpg");
         return jpegtest::Insert(j, FindSegment(j, 0xC0), jpegtest::Segment(0xDB, table));
     },
     0, 0},
};

TEST(Hostile, Table)
{
    for (const auto& c : kCases) {
        const Bytes jpeg = c.make();
        const auto s = DecodeStatus(jpeg, false);
        EXPECT_EQ(s.header, c.header) << c.name;
        if (c.header == 0) {
            EXPECT_EQ(s.content, c.content) << c.name;
        }
        // Every case is a hard error (or none): the forgiving mode gives the same statuses.
        const auto lenient = DecodeStatus(jpeg, true);
        EXPECT_EQ(lenient.header, c.header) << c.name;
        EXPECT_EQ(lenient.content, c.content) << c.name;
    }
}

TEST(Hostile, WholeImageBufferCap)
{
    // 20000 x 20000 progressive 4:4:4 would need 2.4 GB of coefficients.
    Bytes jpeg = Fixture("prog444.jpg");
    const size_t sof = FindSegment(jpeg, 0xC2);
    jpeg[sof + 5] = jpeg[sof + 7] = 20000 >> 8;
    jpeg[sof + 6] = jpeg[sof + 8] = 20000 & 0xFF;
    PVJPEGDecoder* decoder = nullptr;
    ASSERT_EQ(PVJPEGDecoderCreateUsingData({jpeg.data(), uint32_t(jpeg.size())}, {1, 1}, true, nullptr, &decoder), 0);
    PVJPEGHeader header{};
    ASSERT_EQ(PVJPEGDecoderReadHeader(decoder, nullptr, &header), 0);
    EXPECT_EQ(header.width, 20000);
    EXPECT_EQ(PVJPEGDecoderReadTiledContent(decoder, PVJPEGFormatRGB, PVJPEGTiledContentWriter{}), kPVJPEGErrMemory);
    PVJPEGDecoderRelease(decoder);
}

// The frame header's end: a header read of a shorter prefix knows no frame.
size_t FrameEnd(const Bytes& jpeg)
{
    for (uint8_t marker : {0xC0, 0xC1, 0xC2}) {
        const size_t at = FindSegment(jpeg, marker);
        if (at != std::string::npos)
            return at + 2 + (size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    }
    ADD_FAILURE() << "no frame header";
    return 0;
}

// Statuses a header read may give, and those a content read may add.
bool IsHeaderStatus(int32_t s)
{
    for (int32_t known : {0, -1, -2, -3, -6, -7, -8, -9, -10, -103, -301})
        if (s == known)
            return true;
    return false;
}

bool IsContentStatus(int32_t s)
{
    for (int32_t known : {-4, -5, -300})
        if (s == known)
            return true;
    return IsHeaderStatus(s);
}

TEST(Hostile, TruncatedInEverySegment)
{
    for (const char* file : {"small.jpg", "im_prog.jpg", "cmykprog.jpg"}) {
        const Bytes jpeg = Fixture(file);
        const size_t lastScan = ScanOffsets(jpeg).back();
        const size_t frameEnd = FrameEnd(jpeg);
        for (size_t n = 0; n + 2 < jpeg.size(); ++n) {
            const Bytes prefix(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(n));
            const auto strict = DecodeStatus(prefix, false);
            // Cut before the last scan's data: something is missing, and a status says so.
            if (n < lastScan + 10) {
                EXPECT_TRUE(strict.header < 0 || strict.content < 0) << file << " cut at " << n;
            }
            // The forgiving mode reads on through a cut: only a missing frame is an error.
            for (bool reduced : {false, true}) {
                const auto lenient = DecodeStatus(prefix, true, nullptr, reduced);
                EXPECT_EQ(lenient.header, n < frameEnd ? kPVJPEGErrNoFrame : 0) << file << " cut at " << n;
                EXPECT_EQ(lenient.content, 0) << file << " cut at " << n;
            }
        }
    }
}

TEST(Hostile, CorruptedBytes)
{
    std::mt19937 random(1234);
    for (const char* file : {"b420.jpg", "prog420.jpg", "restart.jpg", "multiscan.jpg", "cmyk.jpg"}) {
        const Bytes jpeg = Fixture(file);
        for (int round = 0; round < 60; ++round) {
            Bytes bad = jpeg;
            const int changes = 1 + static_cast<int>(random() % 6);
            for (int i = 0; i < changes; ++i) {
                const size_t at = random() % bad.size();
                bad[at] = static_cast<uint8_t>(random() % 4 == 0 ? 0xFF : random());
            }
            const auto strict = DecodeStatus(bad, false);
            const auto lenient = DecodeStatus(bad, true, nullptr, round % 2 == 1);
            EXPECT_TRUE(IsHeaderStatus(strict.header)) << strict.header;
            EXPECT_TRUE(IsHeaderStatus(lenient.header)) << lenient.header;
            EXPECT_TRUE(IsContentStatus(strict.content)) << strict.content;
            EXPECT_TRUE(IsContentStatus(lenient.content)) << lenient.content;
        }
    }
}

}  // namespace

// A file that declares a large frame and ends right after its first scan header: every block
// is decoded from the zero bits past the data, which must cost little per block. With the
// standard tables those bits give empty DC differences, so the picture is mid-gray, as
// libjpeg-turbo (which leaves such blocks empty) shows it too.
TEST(Hostile, LargeFrameWithoutData)
{
    for (const char* file : {"b420.jpg", "multiscan.jpg", "prog420.jpg"})
        for (bool endMarker : {false, true}) {
            Bytes jpeg = Fixture(file);
            const size_t sof = FindSegment(jpeg, std::string(file) == "prog420.jpg" ? 0xC2 : 0xC0);
            jpeg[sof + 5] = jpeg[sof + 7] = 4096 >> 8;
            jpeg[sof + 6] = jpeg[sof + 8] = 4096 & 0xFF;
            const size_t sos = ScanOffsets(jpeg).front();
            jpeg.resize(sos + 2 + (size_t{jpeg[sos + 2]} << 8 | jpeg[sos + 3]));
            if (endMarker)
                jpeg.insert(jpeg.end(), {0xFF, 0xD9});
            const std::string where = std::string(file) + (endMarker ? " with an end marker" : " cut");
            const auto ours = jpegtest::Decode(jpeg, PVJPEGFormatRGB, 3, true, true);
            EXPECT_EQ(ours.status, 0) << where;
            ASSERT_EQ(ours.image.width, 512u) << where;
            ASSERT_EQ(ours.image.height, 512u) << where;
            // Progressive files carry fitted tables, whose zero bits mean other differences.
            if (std::string(file) == "prog420.jpg")
                continue;
            const std::string path = jpegtest::FixtureDir() + "/large-" + std::to_string(endMarker) + "-" + file;
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(jpeg.data(), 1, jpeg.size(), f);
            std::fclose(f);
            // djpeg exits with 2 after warnings.
            jpegtest::Run("djpeg -scale 1/8 -outfile '" + path + ".pnm' '" + path + "'; [ $? -le 2 ]");
            const auto reference = jpegtest::ReadPNM(jpegtest::ReadFile(path + ".pnm"));
            ASSERT_EQ(reference.pixels.size(), ours.image.pixels.size()) << where;
            EXPECT_TRUE(reference.pixels == ours.image.pixels) << where;
        }
}
