/*
 * Runs the same JPEG bytes through the PVJPEG decoder and through libjpeg or the djpeg tool, so
 * tests can compare pixels, block coefficients, status codes or a running hash. Input files pass
 * through one scratch folder, made on first use and deleted by a gtest environment registered
 * during static initialisation. A coefficient comparison has libjpeg go first, because its block
 * grids size the buffers that the PVJPEG content handler then fills. Decoder calls keep one order:
 * create, set scale or handler, read header, read content or coefficients, release. Failed checks
 * are recorded by gtest without exceptions, so a helper that returns a value carries on and may
 * hand back empty data.
 */
#include "tests/jpeg/DecoderTestUtil.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "jpeg/DecoderContentHandler.h"

namespace jpegtest {
namespace {

// Checked-in fixtures (see make_fixtures.sh beside them for how each was made).
std::string PinnedPath(const std::string& name)
{
    return std::string(KV_TEST_DATA_DIR) + "/jpeg/" + name;
}

}  // namespace

namespace {

// Removes the fixture folder when the test process ends.
class FixtureCleanup : public testing::Environment {
public:
    void TearDown() override
    {
        // Stays empty when no test asked for the folder, and then there is nothing to remove.
        if (!gDir.empty())
            std::filesystem::remove_all(gDir);
    }
    static std::string gDir;
};
std::string FixtureCleanup::gDir;
// Registered at namespace scope so that it is in place before the tests start. gtest takes
// ownership of the environment, hence no delete. gDir is defined above it and so is constructed
// first.
const testing::Environment* const kCleanup = testing::AddGlobalTestEnvironment(new FixtureCleanup);

}  // namespace

const std::string& FixtureDir()
{
    // The static's initialiser runs once, on the first call, even with several threads; later
    // calls return the same path.
    static const std::string dir = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "pvjpeg-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so templ itself holds the real folder name from here
        // on.
        const char* made = mkdtemp(templ.data());
        EXPECT_NE(made, nullptr);
        // The fixed seed makes the random plasma repeatable from run to run.
        Run("cd '" + templ + "' && convert-im6.q16 -seed 7 -size 317x213 plasma: src.ppm");
        FixtureCleanup::gDir = templ;
        return templ;
    }();
    return dir;
}

void Run(const std::string& command)
{
    const int rc = std::system(command.c_str());
    // ASSERT_EQ returns from this function alone, which is why it is void. The caller continues
    // after a failed command.
    ASSERT_EQ(rc, 0) << command;
}

Bytes ReadFile(const std::string& path)
{
    // A file that can't be opened gives an empty vector and no test failure here.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes Fixture(const std::string& name)
{
    // Keeps two threads from both finding the copy absent and writing it at the same time.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    // A copy beside the generated ones, as tests hand that folder's paths to djpeg.
    const std::string path = FixtureDir() + "/" + name;
    if (!std::filesystem::exists(path)) {
        const std::string pinned = PinnedPath(name);
        EXPECT_TRUE(std::filesystem::exists(pinned)) << pinned;
        // With an error_code the copy reports failure without throwing; the read below then
        // returns whatever is at the path, or nothing.
        std::error_code error;
        std::filesystem::copy_file(pinned, path, error);
    }
    return ReadFile(path);
}

uint32_t Cksum(const Bytes& data)
{
    // The CRC starts at zero and takes each byte from its top bit down, which is why the byte is
    // XORed into bits 24 to 31.
    uint32_t crc = 0;
    const auto add = [&crc](uint8_t byte) {
        crc ^= uint32_t{byte} << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    };
    for (uint8_t byte : data)
        add(byte);
    // The length follows the data, lowest byte first and without leading zero bytes: 300 (0x012C)
    // adds 0x2C, then 0x01. Empty data adds nothing, so its result is ~0, or 4294967295.
    for (size_t length = data.size(); length != 0; length >>= 8)
        add(static_cast<uint8_t>(length));
    return ~crc;
}

bool IsPinnedFile(const std::string& name, const Bytes& data, uint32_t cksum, size_t size)
{
    const uint32_t got = Cksum(data);
    // EXPECT, as ASSERT can't be used in a function returning bool. The result lets the caller
    // skip checks that would be meaningless on another file.
    EXPECT_TRUE(got == cksum && data.size() == size)
        << name << " is not the file its expected values were taken of: `cksum` would give " << got << " "
        << data.size() << ", the test expects " << cksum << " " << size
        << ". It was remade (make_fixtures.sh); take its values again from a trusted build.";
    return got == cksum && data.size() == size;
}

DecodeResult Decode(const Bytes& jpeg, int32_t format, uint32_t channels, bool reduced, bool reportWarnings,
                    uint32_t scale, bool colourDetail)
{
    DecodeResult r;
    EXPECT_EQ(PVJPEGLibInit(), kPVJPEGNoErr);
    PVJPEGDecodeOptions options{1, 1};
    if (reduced)
        options = {8, 8};
    PVJPEGDecoder* decoder = nullptr;
    EXPECT_EQ(PVJPEGDecoderCreateUsingData({jpeg.data(), static_cast<uint32_t>(jpeg.size())}, options, reportWarnings,
                                           nullptr, &decoder),
              0);
    if (scale != 1) {
        EXPECT_EQ(PVJPEG::SetDecoderScale(decoder, scale), kPVJPEGNoErr);
    }
    if (colourDetail)
        PVJPEG::SetDecoderFinalSize(decoder, UINT32_MAX, UINT32_MAX);
    r.headerStatus = PVJPEGDecoderReadHeader(decoder, nullptr, &r.header);
    r.image.width = r.header.width;
    r.image.height = r.header.height;
    r.image.channels = channels;
    // The extra byte keeps the buffer non-empty when the header yields a zero width or height; it
    // is dropped after the read. The 0xEE fill gives pixels the decoder leaves unwritten a known
    // value, so results stay repeatable.
    r.image.pixels.assign(size_t{r.header.width} * r.header.height * channels + 1, 0xEE);
    PVJPEGImageContent content{};
    for (uint32_t k = 0; k < channels; ++k)
        content.planes[k] = r.image.pixels.data() + k;
    // The planes start one byte apart in one buffer, and these steps interleave them. With 3
    // channels and width 10, channel 1 of the pixel at x 2, y 1 lies at 30 + 6 + 1 = 37.
    content.columnStep = static_cast<int32_t>(channels);
    content.rowStep = static_cast<int32_t>(r.header.width * channels);
    content.planeCount = static_cast<uint8_t>(channels);
    // Called even after a failed header read, so tests can also check the status this gives.
    r.status = PVJPEGDecoderReadContent(decoder, format, content);
    r.image.pixels.pop_back();
    PVJPEGDecoderRelease(decoder);
    return r;
}

std::vector<ComponentCoefficients> LibjpegCoefficients(const Bytes& jpeg)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // libjpeg's standard error handler ends the process on a fatal error, so pass only files that
    // libjpeg can read.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), jpeg.size());
    jpeg_read_header(&info, TRUE);
    // Gives the quantised coefficients, with no dequantisation or inverse transform. The arrays
    // belong to info, so they are copied out before it is destroyed.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    std::vector<ComponentCoefficients> out(info.num_components);
    for (int k = 0; k < info.num_components; ++k) {
        const jpeg_component_info& c = info.comp_info[k];
        ComponentCoefficients& cc = out[k];
        cc.blocksWide = c.width_in_blocks;
        cc.blocksHigh = c.height_in_blocks;
        cc.blocks.resize(size_t{cc.blocksWide} * cc.blocksHigh * 64);
        for (uint32_t row = 0; row < cc.blocksHigh; ++row) {
            // Fetched one block row at a time; the pointer is good only until the next access to
            // the array.
            JBLOCKARRAY rows =
                info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info), arrays[k], row, 1, FALSE);
            for (uint32_t col = 0; col < cc.blocksWide; ++col)
                for (int i = 0; i < 64; ++i)
                    cc.blocks[(size_t{row} * cc.blocksWide + col) * 64 + i] = rows[0][col][i];
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

namespace {

// Files the blocks that arrive in MCU order at their place on each component's grid.
class GridCollector : public PVJPEG::DecodeContentHandler {
public:
    explicit GridCollector(std::vector<ComponentCoefficients>& grids) : grids_(grids) {}

    int32_t Frame(uint16_t width, uint16_t, const PVJPEG::FrameComponent* components, uint8_t count) override
    {
        uint8_t hMax = 1;
        for (int k = 0; k < count; ++k) {
            h_[k] = components[k].h;
            v_[k] = components[k].v;
            hMax = std::max(hMax, components[k].h);
        }
        // MCUs per row, rounded up: width 317 with hMax 2 gives (317 + 15) / 16 = 20.
        mcusWide_ = (width + 8u * hMax - 1) / (8u * hMax);
        return 0;
    }

    void NaturalBlock(const int16_t* block, uint32_t k, uint32_t) override
    {
        // The place follows from how many blocks of this component came before. With 2x2 sampling
        // and 20 MCUs per row, block 85 is number 1 in MCU 21, so it lands at row 1 * 2 + 0 = 2,
        // column 1 * 2 + 1 = 3.
        const uint32_t n = seen_[k]++;
        const uint32_t per = h_[k] * v_[k];
        const uint32_t mcu = n / per, inMcu = n % per;
        const uint32_t row = (mcu / mcusWide_) * v_[k] + inMcu / h_[k];
        const uint32_t col = (mcu % mcusWide_) * h_[k] + inMcu % h_[k];
        ComponentCoefficients& g = grids_[k];
        // Drops the blocks that only pad the last MCUs. A 213-line image with 2x2 luma has 27
        // block rows, but its 14 MCU rows deliver 28.
        if (row < g.blocksHigh && col < g.blocksWide)
            std::copy(block, block + 64, g.blocks.begin() + (size_t{row} * g.blocksWide + col) * 64);
    }

private:
    std::vector<ComponentCoefficients>& grids_;
    uint32_t h_[4] = {1, 1, 1, 1}, v_[4] = {1, 1, 1, 1};
    // Counts are not reset, so a collector serves a single decode.
    uint32_t seen_[4] = {};
    uint32_t mcusWide_ = 0;
};

}  // namespace

std::vector<ComponentCoefficients> OurCoefficients(const Bytes& jpeg, const std::vector<ComponentCoefficients>& like,
                                                   int32_t* status)
{
    std::vector<ComponentCoefficients> grids = like;
    // The copy is wanted for its grid sizes only. Overwriting the values keeps a block that never
    // arrives from matching the reference it was copied from.
    for (auto& g : grids)
        std::fill(g.blocks.begin(), g.blocks.end(), int16_t{0x5555});
    GridCollector collector(grids);
    PVJPEGDecoder* decoder = nullptr;
    // A failure here shows in the header read's status, which the caller gets.
    (void)PVJPEGDecoderCreateUsingData({jpeg.data(), static_cast<uint32_t>(jpeg.size())}, {1, 1}, false, nullptr,
                                       &decoder);
    PVJPEG::SetDecoderContentHandler(decoder, &collector);
    PVJPEGHeader header{};
    *status = PVJPEGDecoderReadHeader(decoder, nullptr, &header);
    // The status ends up as that of the first step to fail, or of the coefficient read.
    if (*status == 0)
        *status = PVJPEG::DecoderReadCoefficients(decoder);
    PVJPEGDecoderRelease(decoder);
    return grids;
}

Image ReadPNM(const Bytes& data)
{
    Image image;
    std::string text(data.begin(), data.begin() + std::min<size_t>(data.size(), 64));
    int maxval = 0, consumed = 0;
    char kind = 0;
    // %n stores the characters read but isn't counted in the result, so a full header gives 4.
    // Otherwise the image returns without pixels.
    if (std::sscanf(text.c_str(), "P%c %u %u %d%n", &kind, &image.width, &image.height, &maxval, &consumed) != 4)
        return image;
    image.channels = kind == '6' ? 3 : 1;
    // One whitespace byte separates the header from the pixels. For "P6", "317 213" and "255" on
    // three lines, consumed is 14 and the pixels start at 15.
    const size_t offset = static_cast<size_t>(consumed) + 1;
    image.pixels.assign(data.begin() + offset, data.end());
    return image;
}

Image Djpeg(const std::string& file, const std::string& options)
{
    // A second call for the same file overwrites this output, so it is read back at once.
    const std::string out = file + ".djpeg.pnm";
    Run("djpeg " + options + " -outfile '" + out + "' '" + file + "'");
    return ReadPNM(ReadFile(out));
}

Difference Compare(const Image& a, const Image& b)
{
    Difference d;
    EXPECT_EQ(a.pixels.size(), b.pixels.size());
    // psnr stays 0 here, so a check for a minimum psnr fails too.
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty())
        return d;
    double squares = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const int diff = std::abs(int{a.pixels[i]} - int{b.pixels[i]});
        d.maxDifference = std::max(d.maxDifference, diff);
        squares += double(diff) * diff;
    }
    const double mse = squares / a.pixels.size();
    // Identical images would divide by zero, so they get 99. If all bytes differ by 1, mse is 1
    // and the result about 48.13 dB.
    d.psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    return d;
}

}  // namespace jpegtest

namespace jpegtest {

size_t FindSegment(const Bytes& jpeg, uint8_t marker, size_t nth)
{
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const uint8_t m = jpeg[pos + 1];
        // nth counts down on matching markers only, as && skips the decrement for others.
        if (m == marker && nth-- == 0)
            return pos;
        if (m == 0xDA)
            break;
        // The stored length includes its own two bytes but not the marker. A segment at 2 with
        // length 17 is followed by one at 2 + 2 + 17 = 21.
        pos += 2 + (size_t{jpeg[pos + 2]} << 8 | jpeg[pos + 3]);
    }
    return std::string::npos;
}

Bytes Segment(uint8_t marker, const Bytes& payload)
{
    // The length must fit 16 bits, so the payload may hold at most 65533 bytes. A payload of 300
    // stores 302, as 0x01 0x2E.
    Bytes s = {0xFF, marker, static_cast<uint8_t>((payload.size() + 2) >> 8), static_cast<uint8_t>(payload.size() + 2)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

Bytes Insert(const Bytes& jpeg, size_t offset, const Bytes& bytes)
{
    Bytes out = jpeg;
    // The offset may be at most jpeg.size(); check a FindSegment result for npos before passing
    // it.
    out.insert(out.begin() + static_cast<ptrdiff_t>(offset), bytes.begin(), bytes.end());
    return out;
}

Status DecodeStatus(const Bytes& jpeg, bool reportWarnings, PVJPEGWarningHandler* handler, bool reduced)
{
    Status s;
    PVJPEGDecoder* decoder = nullptr;
    PVJPEGDecodeOptions options{1, 1};
    if (reduced)
        options = {8, 8};
    EXPECT_EQ(PVJPEGDecoderCreateUsingData({jpeg.data(), static_cast<uint32_t>(jpeg.size())}, options, reportWarnings,
                                           handler, &decoder),
              0);
    PVJPEGHeader header{};
    s.header = PVJPEGDecoderReadHeader(decoder, nullptr, &header);
    // After a failed header read, content keeps its initial 0, so look at header first.
    if (s.header == 0) {
        Bytes pixels(size_t{header.width} * header.height * 4);
        PVJPEGImageContent c{
            {pixels.data(), pixels.data() + 1, pixels.data() + 2, pixels.data() + 3}, 4, header.width * 4, 4};
        s.content = PVJPEGDecoderReadContent(decoder, PVJPEGFormatRGBX, c);
    }
    PVJPEGDecoderRelease(decoder);
    return s;
}

void ExpectLibjpegCoefficients(const Bytes& jpeg)
{
    const auto theirs = LibjpegCoefficients(jpeg);
    int32_t status = -1;
    const auto ours = OurCoefficients(jpeg, theirs, &status);
    ASSERT_EQ(status, 0);
    // These size checks stop the test before the loops below could index past the end of either
    // side.
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t k = 0; k < theirs.size(); ++k) {
        ASSERT_EQ(ours[k].blocks.size(), theirs[k].blocks.size());
        size_t mismatches = 0, first = 0;
        for (size_t i = 0; i < theirs[k].blocks.size(); ++i)
            if (ours[k].blocks[i] != theirs[k].blocks[i] && mismatches++ == 0)
                first = i;
        // Reports the total with the first mismatch only: index 200 is block 3, coefficient 8.
        EXPECT_EQ(mismatches, 0u) << "component " << k << " first at block " << first / 64 << " coefficient "
                                  << first % 64;
    }
}

namespace {

class HashingHandler : public PVJPEG::DecodeContentHandler {
public:
    HashingHandler(Digest& digest, bool zigzagBlocks) : digest_(digest), zigzag_(zigzagBlocks) {}
    void ZigzagBlock(const int16_t* block, uint32_t component, uint32_t) override
    {
        if (!zigzag_)
            return;
        digest_.Add(int64_t{component});
        // Hashes the coefficients as they lie in memory, so a digest depends on the machine's byte
        // order.
        digest_.Add(block, 64 * sizeof(int16_t));
    }
    void NaturalBlock(const int16_t* block, uint32_t component, uint32_t) override
    {
        // Adding 16 tells natural blocks from zig-zag ones in the same digest: component 1 is
        // tagged 17 here and 1 above. Without zig-zag blocks the plain index is used.
        digest_.Add(int64_t{component} + (zigzag_ ? 16 : 0));
        digest_.Add(block, 64 * sizeof(int16_t));
    }

private:
    Digest& digest_;
    bool zigzag_;
};

}  // namespace

void AddCoefficientDecode(const Bytes& jpeg, Digest& digest, bool reportWarnings, bool zigzagBlocks, uint64_t maxPixels)
{
    HashingHandler handler(digest, zigzagBlocks);
    PVJPEGDecoder* decoder = nullptr;
    ASSERT_EQ(PVJPEGDecoderCreateUsingData({jpeg.data(), static_cast<uint32_t>(jpeg.size())}, {1, 1}, reportWarnings,
                                           nullptr, &decoder),
              0);
    PVJPEG::SetDecoderContentHandler(decoder, &handler);
    PVJPEGHeader header{};
    const int32_t status = PVJPEGDecoderReadHeader(decoder, nullptr, &header);
    // Added before it is tested, so files with a rejected header still mark the digest.
    digest.Add(status);
    if (status == 0 && uint64_t{header.width} * header.height <= maxPixels)
        digest.Add(PVJPEG::DecoderReadCoefficients(decoder));
    PVJPEGDecoderRelease(decoder);
}

}  // namespace jpegtest
