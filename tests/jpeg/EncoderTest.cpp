// Whole files written through the C interface, checked with djpeg, exiftool
// and libjpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <regex>
#include <sstream>

#include "jpeg/PVJPEGCpp.h"
#include "jpeg/PVJPEG.h"
#include "tests/jpeg/EncodeSupport.h"

using namespace kvtest;

namespace {

// The second byte of a marker, after 0xFF. The enum is unscoped so that its constants can stand in
// byte vectors next to plain numbers.
enum Marker : uint8_t {
    SOI = 0xD8,
    EOI = 0xD9,
    SOF0 = 0xC0,
    SOF1 = 0xC1,
    SOF2 = 0xC2,
    DHT = 0xC4,
    SOS = 0xDA,
    DQT = 0xDB,
    DRI = 0xDD,
    APP2 = 0xE2,
    APP14 = 0xEE,
    APP15 = 0xEF,
};

// Returns the nth segment with this marker, counting from 0, or null. The count drops only on a
// match, because && skips the right side otherwise: with nth 1 the first SOS lowers it to 0 and
// the second is returned. The pointer goes into the caller's vector, which must therefore outlive
// it and stay unchanged.
const Segment* Find(const std::vector<Segment>& segments, uint8_t marker, int nth = 0)
{
    for (const auto& segment : segments)
        if (segment.marker == marker && nth-- == 0)
            return &segment;
    return nullptr;
}

// One table as a DHT segment carries it. counts[i] is the number of codes of i bits and counts[0]
// stays 0; the symbols are in order of increasing code, which is what decoding by counts relies
// on.
struct HuffmanTableInfo {
    uint8_t id;  // class << 4 | slot
    uint32_t counts[17];
    std::vector<uint8_t> symbols;
};

// One DHT segment may hold several tables back to back, each an id byte, 16 counts and as many
// symbols as the counts add up to. A table without symbols still takes 17 bytes and is returned
// too. Leftover bytes that cannot start a table end the loop and fail the final size check.
std::vector<HuffmanTableInfo> ParseDHT(const Segment& dht)
{
    std::vector<HuffmanTableInfo> tables;
    size_t pos = 0;
    while (pos + 17 <= dht.payload.size()) {
        HuffmanTableInfo table{};
        table.id = dht.payload[pos++];
        uint32_t total = 0;
        // The inner assignment is done first, so the count is stored and added to the total in one
        // go.
        for (int i = 1; i <= 16; ++i)
            total += table.counts[i] = dht.payload[pos++];
        table.symbols.assign(dht.payload.begin() + static_cast<ptrdiff_t>(pos),
                             dht.payload.begin() + static_cast<ptrdiff_t>(pos + total));
        pos += total;
        tables.push_back(table);
    }
    EXPECT_EQ(pos, dht.payload.size());
    return tables;
}

}  // namespace

// Measured with djpeg on a 203 x 117 photo-like test image (RGB and grey), for
// every process; each threshold is a regression floor: the measured value rounded down.
//   level:  0     2     4     6     7     8     10    11    12
//   RGB:   30.67 32.63 33.66 34.51 34.60 35.07 36.14 38.48 45.79
//   grey:  33.25 35.02 36.43 38.17 37.58 38.82 41.80 45.90 53.21
TEST(EncoderRoundTrip, DjpegPsnrPerQuality)
{
    struct Case {
        uint32_t level;
        double rgb;
        double grey;
    } cases[] = {{0, 30.5, 33.0}, {2, 32.5, 34.9},  {4, 33.5, 36.3},  {6, 34.4, 38.0}, {7, 34.5, 37.4},
                 {8, 34.9, 38.7}, {10, 36.0, 41.6}, {11, 38.3, 45.7}, {12, 45.6, 53.0}};
    Image rgb = MakeTestImage(203, 117, 3);
    Image grey = MakeTestImage(203, 117, 1);
    struct Mode {
        // All four modes are held to the same floor for a level, so a floor has to suit the
        // weakest of them.
        uint32_t process, statistics;
    } modes[] = {{0, 0}, {0, 2}, {2, 0}, {3, 0}};
    for (const Case& c : cases) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(testing::Message()
                         << "level " << c.level << " process " << mode.process << " statistics " << mode.statistics);
            EncodeResult colour = Encode(rgb, PVJPEGFormatRGB, Options(c.level, mode.process, mode.statistics));
            // Asserted, not just expected, so that a failed encode does not go on to djpeg with
            // useless bytes.
            ASSERT_EQ(colour.status, 0);
            EXPECT_GE(Psnr(rgb, DecodeWithDjpeg(colour.bytes)), c.rgb);
            EncodeResult mono = Encode(grey, PVJPEGFormatGray, Options(c.level, mode.process, mode.statistics));
            ASSERT_EQ(mono.status, 0);
            EXPECT_GE(Psnr(grey, DecodeWithDjpeg(mono.bytes)), c.grey);
        }
    }
}

// Odd sizes, tiny images and one image taller than a band in every mode.
TEST(EncoderRoundTrip, OddSizesDecode)
{
    // The sizes cover a single pixel, a picture smaller than one block, exactly one 16 x 16 MCU,
    // one pixel past it, and long thin pictures both ways.
    const uint32_t sizes[][2] = {{1, 1}, {7, 3}, {16, 16}, {17, 33}, {250, 9}, {9, 250}};
    for (const auto& size : sizes) {
        Image rgb = MakeTestImage(size[0], size[1], 3, size[0]);
        for (uint32_t level : {4u, 10u}) {
            for (uint32_t process : {0u, 3u}) {
                SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " level " << level);
                EncodeResult result = Encode(rgb, PVJPEGFormatRGB, Options(level, process));
                ASSERT_EQ(result.status, 0);
                Image decoded = DecodeWithDjpeg(result.bytes);
                // The dimensions are asserted first, so the PSNR is taken only between pictures of
                // equal size.
                ASSERT_EQ(decoded.width, size[0]);
                ASSERT_EQ(decoded.height, size[1]);
                EXPECT_GE(Psnr(rgb, decoded), 28.0);
            }
        }
    }
}

// Encodes one picture twice, through the shared helper and from a flipped planar copy, and expects
// identical bytes. It shows that the encoder goes by the pointers and steps alone and accepts a
// negative row step.
TEST(EncoderRoundTrip, PlanarAndBottomUpInputMatchInterleaved)
{
    Image rgb = MakeTestImage(40, 24, 3);
    EncodeResult interleaved = Encode(rgb, PVJPEGFormatRGB, Options(8));
    // Planar, stored bottom-up: negative row step.
    std::vector<uint8_t> planes(rgb.pixels.size());
    size_t planeSize = size_t{rgb.width} * rgb.height;
    // Picture row y is stored at row 23 - y of its plane. The top row thus begins at 23 * 40 = 920
    // of the 960 bytes, which is where the plane pointers below start; each step of -40 then leads
    // to the next picture row.
    for (uint32_t y = 0; y < rgb.height; ++y)
        for (uint32_t x = 0; x < rgb.width; ++x)
            for (uint32_t k = 0; k < 3; ++k)
                planes[k * planeSize + (rgb.height - 1 - y) * rgb.width + x] = rgb.at(x, y, k);
    std::vector<uint8_t> out;
    // A lambda converts to a C function pointer only if it captures nothing, so the output vector
    // travels through the refcon.
    PVJPEGWriter writer{&out,
                        [](void* refcon, const void* b, uint32_t n, uint32_t*) {
                            auto* v = static_cast<std::vector<uint8_t>*>(refcon);
                            v->insert(v->end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + n);
                            return true;
                        },
                        nullptr};
    PVJPEGEncoder* encoder = nullptr;
    ASSERT_EQ(PVJPEGEncoderCreate(writer, Options(8), &encoder), 0);
    PVJPEGImageContent content{};
    for (int k = 0; k < 3; ++k)
        content.planes[k] = planes.data() + k * planeSize + (rgb.height - 1) * rgb.width;
    content.columnStep = 1;
    // The cast comes before the minus sign: negating the unsigned width would wrap 40 round to
    // 4294967256.
    content.rowStep = -static_cast<int32_t>(rgb.width);
    content.planeCount = 3;
    EXPECT_EQ(PVJPEGEncoderWriteContent(encoder, PVJPEGHeader{40, 24, 3, PVJPEGFormatRGB}, content), 0);
    PVJPEGEncoderRelease(encoder);
    EXPECT_EQ(out, interleaved.bytes);
}

// CMYK is written as YCCK; libjpeg turns it back into the caller's C, M, Y, K.
TEST(EncoderRoundTrip, CMYKThroughLibjpeg)
{
    Image cmyk = MakeTestImage(64, 40, 4, 3);
    EncodeResult result = Encode(cmyk, PVJPEGFormatCMYK, Options(10));
    ASSERT_EQ(result.status, 0);

    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    // The error handler must be attached before the decompressor is created, as creation can
    // already report errors. The replacement of emit_message follows jpeg_std_error because that
    // call fills in every handler.
    info.err = jpeg_std_error(&error);
    error.emit_message = [](j_common_ptr, int) {};  // the transform byte 1 draws a warning
    jpeg_create_decompress(&info);
    // libjpeg reads straight from this memory, so the encoded bytes have to stay alive until
    // decompression has finished.
    jpeg_mem_src(&info, result.bytes.data(), static_cast<unsigned long>(result.bytes.size()));
    ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(info.jpeg_color_space, JCS_YCCK);
    // Reading the header sets a default output colour space, and starting decompression fixes it,
    // so the choice has to be made between the two.
    info.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&info);
    Image decoded{64, 40, 4, std::vector<uint8_t>(64 * 40 * 4)};
    // Each call reads one row of 64 * 4 = 256 bytes and moves output_scanline on, which both ends
    // the loop and places the next row.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = decoded.pixels.data() + size_t{info.output_scanline} * 64 * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // Regression floor: measured 38.96 dB.
    EXPECT_GE(Psnr(cmyk, decoded), 38.5);
}

// ---------------------------------------------------------------- markers

namespace {

// Lists the segments as exiftool names them. The JPEG goes through a temporary file, and the word
// after "JPEG " at the start of a verbose output line is kept, so a line beginning "JPEG APP14"
// gives "APP14". The file is removed before parsing, when the output is already in memory.
std::vector<std::string> ExiftoolSegments(const std::vector<uint8_t>& jpeg)
{
    std::string path = TempPath("segments.jpg");
    WriteFile(path, jpeg);
    std::string text;
    EXPECT_EQ(Run("exiftool -v3 " + path, &text), 0);
    std::remove(path.c_str());
    std::vector<std::string> names;
    std::istringstream lines(text);
    std::regex segment("^JPEG (\\w+)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, segment))
            names.push_back(match[1]);
    }
    return names;
}

}  // namespace

TEST(EncoderMarkers, ExiftoolSeesSegmentOrder)
{
    Image rgb = MakeTestImage(48, 32, 3);
    const uint8_t first[] = "first segment";
    const uint8_t second[] = "second segment";
    // The third member chooses the application segment: 2 gives APP2 and 15 gives APP15. They must
    // appear in the order given, after APP14. The sizes include the strings' terminating zero.
    std::vector<PVJPEGMetaData> metadata = {{first, sizeof(first), 2}, {second, sizeof(second), 15}};
    // The process chooses the frame marker. Seven progressive scans for three components fit one
    // shared DC scan and two AC bands per component, 1 + 3 * 2, as an AC scan may hold only one
    // component.
    struct Case {
        uint32_t process, statistics;
        const char* frame;
        int scans;
    } cases[] = {{0, 0, "SOF0", 1}, {0, 2, "SOF0", 1}, {2, 0, "SOF1", 1}, {3, 0, "SOF2", 7}};
    for (const Case& c : cases) {
        EncodeResult result = Encode(rgb, PVJPEGFormatRGB, Options(8, c.process, c.statistics), metadata);
        ASSERT_EQ(result.status, 0);
        std::vector<std::string> expected = {"APP14", "APP2", "APP15", "DQT", "DRI", c.frame, "DHT"};
        for (int s = 0; s < c.scans; ++s)
            expected.push_back("SOS");
        expected.push_back("EOI");
        EXPECT_EQ(ExiftoolSegments(result.bytes), expected) << c.frame;
        // The start marker is not in the list of names expected from exiftool, so it is checked in
        // the bytes themselves.
        EXPECT_EQ(result.bytes[0], 0xFF);
        EXPECT_EQ(result.bytes[1], SOI);
    }
}

TEST(EncoderMarkers, ColorTransformSegmentCarriesRealIdentifier)
{
    EncodeResult result = Encode(MakeTestImage(8, 8, 1), PVJPEGFormatGray, Options(8));
    auto segments = Segments(result.bytes);
    const Segment* app14 = Find(segments, APP14);
    // The search gives null when the segment is absent, and the payload is read through the
    // pointer below.
    ASSERT_NE(app14, nullptr);
    // "Adobe", version 100, flags0 0xC000, flags1 0, transform 1, as ImageMagick's CMYK files carry it.
    std::vector<uint8_t> expected = {0x41, 0x64, 0x6F, 0x62, 0x65, 0x00, 0x64, 0xC0, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(app14->payload, expected);
}

TEST(EncoderMarkers, GreyBaselineLayout)
{
    EncodeResult result = Encode(MakeTestImage(20, 12, 1), PVJPEGFormatGray, Options(8));
    ASSERT_EQ(result.status, 0);
    // This is the full order for a baseline file without metadata. The restart segment is present
    // even though its interval is 0, and the tables stand between the frame and the scan.
    EXPECT_EQ(MarkerOrder(result.bytes), (std::vector<uint8_t>{SOI, APP14, DQT, DRI, SOF0, DHT, SOS, EOI}));
    auto segments = Segments(result.bytes);
    // One byte for precision and table number, then 64 values of one byte.
    EXPECT_EQ(Find(segments, DQT)->payload.size(), 65u);
    // An interval of 0 means that the scan has no restart markers.
    EXPECT_EQ(Find(segments, DRI)->payload, (std::vector<uint8_t>{0, 0}));
    // Precision 8, then height 12 before width 20, each as two bytes with the high one first, then
    // one component: id 0, sampling 1 x 1, quantization table 0.
    EXPECT_EQ(Find(segments, SOF0)->payload, (std::vector<uint8_t>{8, 0, 12, 0, 20, 1, 0, 0x11, 0}));
    auto tables = ParseDHT(*Find(segments, DHT));
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].id, 0x00);
    EXPECT_EQ(tables[1].id, 0x10);
    // One component, id 0, on DC and AC slot 0, covering coefficients 0 to 63 in a single pass.
    EXPECT_EQ(Find(segments, SOS)->payload, (std::vector<uint8_t>{1, 0, 0x00, 0, 63, 0}));
}

TEST(EncoderMarkers, FrameComponentsPerLevelAndFormat)
{
    // Shows how level and format decide the sampling. RGB at level 6 has 2 x 2 luminance sampling,
    // which is 4:2:0, and at level 8 has none. CMYK stays unsampled even at level 3, with all four
    // components on quantization table 0.
    struct Case {
        int32_t format;
        uint32_t channels, level;
        std::vector<uint8_t> components;  // id, sampling, table per component
        std::vector<uint8_t> tableIds;
    } cases[] = {
        {PVJPEGFormatRGB, 3, 8, {0, 0x11, 0, 1, 0x11, 1, 2, 0x11, 1}, {0x00, 0x01, 0x10, 0x11}},
        {PVJPEGFormatRGB, 3, 6, {0, 0x22, 0, 1, 0x11, 1, 2, 0x11, 1}, {0x00, 0x01, 0x10, 0x11}},
        {PVJPEGFormatCMYK, 4, 3, {0, 0x11, 0, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0}, {0x00, 0x01, 0x10, 0x11}},
    };
    for (const Case& c : cases) {
        EncodeResult result = Encode(MakeTestImage(40, 24, c.channels), c.format, Options(c.level));
        ASSERT_EQ(result.status, 0);
        auto segments = Segments(result.bytes);
        std::vector<uint8_t> sof = Find(segments, SOF0)->payload;
        // Skips the six bytes ahead of the components: precision, two of height, two of width and
        // the component count. What follows is three bytes per component.
        EXPECT_EQ(std::vector<uint8_t>(sof.begin() + 6, sof.end()), c.components) << "level " << c.level;
        std::vector<uint8_t> ids;
        for (const auto& table : ParseDHT(*Find(segments, DHT)))
            ids.push_back(table.id);
        // The order counts as well: both DC tables come before both AC tables.
        EXPECT_EQ(ids, c.tableIds);
        std::vector<uint8_t> sos = Find(segments, SOS)->payload;
        // The payload starts with the component count, followed by pairs of id and table slots, so
        // the slots of component k are at 2 + 2 * k: index 2 for the first and 4 for the second.
        EXPECT_EQ(sos[2], 0x00);  // component 0 on slot 0
        for (size_t k = 1; k < c.channels; ++k)
            EXPECT_EQ(sos[2 + 2 * k], 0x11);  // the others on slot 1
    }
}

TEST(EncoderMarkers, ExtendedUsesOneTablePerComponent)
{
    // Process 2 writes an SOF1 frame. Baseline allows just two table slots per class, while
    // extended allows four, so each CMYK component can have its own DC and its own AC table.
    EncodeResult result = Encode(MakeTestImage(40, 24, 4), PVJPEGFormatCMYK, Options(8, 2));
    auto segments = Segments(result.bytes);
    ASSERT_NE(Find(segments, SOF1), nullptr);
    std::vector<uint8_t> ids;
    for (const auto& table : ParseDHT(*Find(segments, DHT)))
        ids.push_back(table.id);
    EXPECT_EQ(ids, (std::vector<uint8_t>{0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13}));
}

TEST(EncoderMarkers, ProgressiveGreyCarriesSixTables)
{
    EncodeResult result = Encode(MakeTestImage(40, 24, 1), PVJPEGFormatGray, Options(8, 3));
    ASSERT_EQ(result.status, 0);
    auto segments = Segments(result.bytes);
    auto tables = ParseDHT(*Find(segments, DHT));
    ASSERT_EQ(tables.size(), 6u);
    // The three scans of a grey picture use one table each: DC slot 0, AC slot 0 and AC slot 2.
    // The other three tables are still written, but without symbols.
    int empty = 0;
    for (const auto& table : tables)
        empty += table.symbols.empty();
    EXPECT_EQ(empty, 3);
    // DC scan, then bands 1-5 and 6-63 with their own AC slots.
    EXPECT_EQ(Find(segments, SOS, 0)->payload, (std::vector<uint8_t>{1, 0, 0x00, 0, 0, 0}));
    // The last four bytes are the table slots, the first and last coefficient of the band, and the
    // bit positions, which are 0 because each band is sent at full precision.
    EXPECT_EQ(Find(segments, SOS, 1)->payload, (std::vector<uint8_t>{1, 0, 0x00, 1, 5, 0}));
    EXPECT_EQ(Find(segments, SOS, 2)->payload, (std::vector<uint8_t>{1, 0, 0x02, 6, 63, 0}));
}

// The values in the tables of the codec, written here from its documentation.
TEST(EncoderMarkers, QuantTablesOfSeveralLevels)
{
    struct Case {
        uint32_t level;
        std::vector<uint8_t> luminance, chrominance;  // natural order
    } cases[] = {
        {0,
         {32, 33, 51, 81, 66, 39, 34, 17, 33, 36, 48, 47, 28, 23, 12, 12, 51, 48, 47, 28, 23, 12,
          12, 12, 81, 47, 28, 23, 12, 12, 12, 12, 66, 28, 23, 12, 12, 12, 12, 12, 39, 23, 12, 12,
          12, 12, 12, 12, 34, 12, 12, 12, 12, 12, 12, 12, 17, 12, 12, 12, 12, 12, 12, 12},
         {34, 51, 52, 34, 20, 20, 17, 17, 51, 38, 24, 14, 14, 12, 12, 12, 52, 24, 14, 14, 12, 12,
          12, 12, 34, 14, 14, 12, 12, 12, 12, 12, 20, 14, 12, 12, 12, 12, 12, 12, 20, 12, 12, 12,
          12, 12, 12, 12, 17, 12, 12, 12, 12, 12, 12, 12, 17, 12, 12, 12, 12, 12, 12, 12}},
        {7,
         {10, 7,  7,  10, 15, 18, 20, 17, 7,  8,  8,  10, 13, 16, 12, 12, 7,  8,  8,  10, 16, 12,
          12, 12, 10, 10, 10, 18, 12, 12, 12, 12, 15, 13, 16, 12, 12, 12, 12, 12, 18, 16, 12, 12,
          12, 12, 12, 12, 20, 12, 12, 12, 12, 12, 12, 12, 17, 12, 12, 12, 12, 12, 12, 12},
         {11, 12, 21, 34, 20, 20, 17, 17, 12, 19, 24, 14, 14, 12, 12, 12, 21, 24, 14, 14, 12, 12,
          12, 12, 34, 14, 14, 12, 12, 12, 12, 12, 20, 14, 12, 12, 12, 12, 12, 12, 20, 12, 12, 12,
          12, 12, 12, 12, 17, 12, 12, 12, 12, 12, 12, 12, 17, 12, 12, 12, 12, 12, 12, 12}},
        {11,
         {1, 1, 1, 1, 2, 2, 2, 3, 1, 1, 1, 1, 1, 2, 2, 3, 1, 1, 1, 1, 2, 3, 4, 5, 1, 1, 1, 2, 3, 4, 5, 7,
          2, 1, 2, 3, 4, 5, 7, 8, 2, 2, 3, 4, 5, 7, 8, 8, 2, 2, 4, 5, 7, 8, 8, 8, 3, 3, 5, 7, 8, 8, 8, 8},
         {1, 1, 2, 4, 7, 8, 8, 8, 1, 2, 3, 5, 8, 8, 8, 8, 2, 3, 4, 8, 8, 8, 8, 8, 4, 5, 8, 8, 8, 8, 8, 8,
          7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}},
    };
    // Entry k is the natural position of the kth value in the file, so storing through it undoes
    // the zigzag order. At level 0, for example, the fourth luminance value is for k = 3, goes to
    // position 16 (row 2, column 0) and must be 51.
    static const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    for (const Case& c : cases) {
        EncodeResult result = Encode(MakeTestImage(16, 16, 3), PVJPEGFormatRGB, Options(c.level));
        auto segments = Segments(result.bytes);
        const Segment* dqt = Find(segments, DQT);
        ASSERT_NE(dqt, nullptr);
        // Both tables share one segment, 65 bytes each, so table t starts at t * 65.
        ASSERT_EQ(dqt->payload.size(), 130u);
        for (int t = 0; t < 2; ++t) {
            // The header byte equals the table number because its high half, the precision, is 0
            // for one-byte values.
            EXPECT_EQ(dqt->payload[t * 65], t);
            std::vector<uint8_t> natural(64);
            for (int k = 0; k < 64; ++k)
                natural[kZigzag[k]] = dqt->payload[t * 65 + 1 + k];
            EXPECT_EQ(natural, t ? c.chrominance : c.luminance) << "level " << c.level << " table " << t;
        }
    }
}

TEST(EncoderMarkers, HuffmanTablesOfRealImagesAreLimited)
{
    Image rgb = MakeTestImage(300, 200, 3);
    for (uint32_t process : {0u, 2u, 3u}) {
        // The coarsest and the finest level, which spread the symbol frequencies in very different
        // ways.
        for (uint32_t level : {0u, 12u}) {
            EncodeResult result = Encode(rgb, PVJPEGFormatRGB, Options(level, process));
            auto segments = Segments(result.bytes);
            for (const auto& table : ParseDHT(*Find(segments, DHT))) {
                // Counts how many of the 65536 patterns of 16 bits the codes take up; a code of i
                // bits takes 2^(16 - i). Codes of 1 and 2 bits take 32768 + 16384 = 49152 and
                // leave room, while two codes of 1 bit take all 65536 and would fail.
                uint64_t kraft = 0;
                for (int i = 1; i <= 16; ++i)
                    kraft += uint64_t{table.counts[i]} << (16 - i);
                EXPECT_LT(kraft, uint64_t{1} << 16) << "all-ones code must stay free";
                // A symbol listed twice in one table would have two codes. The 256 entries cover
                // every value a symbol byte can have.
                std::vector<bool> seen(256);
                for (uint8_t symbol : table.symbols) {
                    EXPECT_FALSE(seen[symbol]);
                    seen[symbol] = true;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- metadata

namespace {

// Owns an encoder and collects its output in memory. The writer holds a pointer to this object, so
// a fixture must not be copied or moved: the callback would go on writing to the old one, and two
// copies would release the same encoder.
struct EncoderFixture {
    std::vector<uint8_t> bytes;
    PVJPEGEncoder* encoder = nullptr;
    explicit EncoderFixture(PVJPEGEncodeOptions options = Options(8))
    {
        PVJPEGWriter writer{this, &EncoderFixture::Write, nullptr};
        // A fatal assertion returns from the function it stands in, which a constructor does not
        // permit, so this one only records the failure.
        EXPECT_EQ(PVJPEGEncoderCreate(writer, options, &encoder), 0);
    }
    ~EncoderFixture() { PVJPEGEncoderRelease(encoder); }
    static bool Write(void* refcon, const void* buffer, uint32_t count, uint32_t*)
    {
        auto* self = static_cast<EncoderFixture*>(refcon);
        self->bytes.insert(self->bytes.end(), static_cast<const uint8_t*>(buffer),
                           static_cast<const uint8_t*>(buffer) + count);
        return true;
    }
    // Returns the status instead of checking it, since some tests expect the call to be refused.
    int32_t WriteGrey(const Image& image)
    {
        PVJPEGImageContent content{};
        // The planes of a content are pointers to writable bytes, because the decoder fills the
        // same structure; hence the cast for a picture that is only read here.
        content.planes[0] = const_cast<uint8_t*>(image.pixels.data());
        content.columnStep = 1;
        content.rowStep = static_cast<int32_t>(image.width);
        content.planeCount = 1;
        PVJPEGHeader header{static_cast<uint16_t>(image.width), static_cast<uint16_t>(image.height), 1,
                            PVJPEGFormatGray};
        return PVJPEGEncoderWriteContent(encoder, header, content);
    }
};

}  // namespace

TEST(EncoderMetadata, SegmentLengthLimits)
{
    // One byte more than the longest payload accepted, so that the refused call also points at
    // real memory.
    std::vector<uint8_t> payload(65533, 0x5A);
    EncoderFixture fixture;
    // Refused, but the first call still writes SOI and the colour-transform segment.
    EXPECT_EQ(PVJPEGEncoderWriteMetaData(fixture.encoder, {payload.data(), 65533, 1}), kPVJPEGErrParam);
    EXPECT_EQ(PVJPEGEncoderWriteMetaData(fixture.encoder, {nullptr, 10, 1}), kPVJPEGErrParam);
    // Application segments are numbered 0 to 15, so 16 is the first number outside the range.
    EXPECT_EQ(PVJPEGEncoderWriteMetaData(fixture.encoder, {payload.data(), 10, 16}), kPVJPEGErrParam);
    // The longest payload accepted: with the two bytes the length field counts for itself, the
    // field holds 65534.
    EXPECT_EQ(PVJPEGEncoderWriteMetaData(fixture.encoder, {payload.data(), 65532, 1}), 0);
    EXPECT_EQ(PVJPEGEncoderWriteMetaData(fixture.encoder, {payload.data(), 0, 3}), 0);
    EXPECT_EQ(fixture.WriteGrey(MakeTestImage(16, 8, 1)), 0);

    auto segments = Segments(fixture.bytes);
    // The refused calls leave no segment behind, and although the first of them already wrote SOI
    // and APP14, both appear only once.
    EXPECT_EQ(MarkerOrder(fixture.bytes),
              (std::vector<uint8_t>{SOI, APP14, 0xE1, 0xE3, DQT, DRI, SOF0, DHT, SOS, EOI}));
    EXPECT_EQ(Find(segments, 0xE1)->payload, std::vector<uint8_t>(65532, 0x5A));
    EXPECT_TRUE(Find(segments, 0xE3)->payload.empty());
    EXPECT_EQ(DecodeWithDjpeg(fixture.bytes).width, 16u);
}

// Writing the content ends the file. After that metadata, bulk metadata and a second picture are
// all refused with the same code, and the output must not grow by a single byte.
TEST(EncoderMetadata, RefusedOnceContentIsWritten)
{
    EncoderFixture fixture;
    const uint8_t text[] = "late";
    ASSERT_EQ(fixture.WriteGrey(MakeTestImage(8, 8, 1)), 0);
    size_t written = fixture.bytes.size();
    EXPECT_EQ(PVJPEGEncoderWriteMetaData(fixture.encoder, {text, 4, 1}), kPVJPEGErrFinished);
    EXPECT_EQ(PVJPEGEncoderBulkWriteMetaData(fixture.encoder, text, 4), kPVJPEGErrFinished);
    EXPECT_EQ(fixture.WriteGrey(MakeTestImage(8, 8, 1)), kPVJPEGErrFinished);
    EXPECT_EQ(fixture.bytes.size(), written);
}

TEST(EncoderMetadata, BulkSegmentsGoInAsGiven)
{
    EncoderFixture fixture;
    // Two complete segments with marker and length. The length counts its own two bytes: 5 for
    // APP5 with "abc" and 4 for a comment with "hi".
    const uint8_t segments[] = {0xFF, 0xE5, 0x00, 0x05, 'a', 'b', 'c', 0xFF, 0xFE, 0x00, 0x04, 'h', 'i'};
    EXPECT_EQ(PVJPEGEncoderBulkWriteMetaData(fixture.encoder, nullptr, 3), kPVJPEGErrParam);
    EXPECT_EQ(PVJPEGEncoderBulkWriteMetaData(fixture.encoder, segments, sizeof(segments)), 0);
    EXPECT_EQ(fixture.WriteGrey(MakeTestImage(8, 8, 1)), 0);
    // The encoder puts its own SOI and APP14 ahead of the bulk bytes, so a caller passes segments
    // without a start marker.
    EXPECT_EQ(MarkerOrder(fixture.bytes),
              (std::vector<uint8_t>{SOI, APP14, 0xE5, 0xFE, DQT, DRI, SOF0, DHT, SOS, EOI}));
}

TEST(EncoderMetadata, WrapperThrowsAfterContent)
{
    struct VectorWriter : PVJPEG::Writer {
        std::vector<uint8_t> bytes;
        bool Write(const void* buffer, uint32_t count, uint32_t*) override
        {
            bytes.insert(bytes.end(), static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + count);
            return true;
        }
        void Done() override {}
    } writer;
    Image grey = MakeTestImage(8, 8, 1);
    // Declared after the writer, so it is destroyed first and the writer it refers to is still
    // there at that point.
    PVJPEG::Encoder encoder(writer, Options(8));
    const uint8_t text[] = "xmp";
    encoder.WriteMetaData({text, 3, 1});
    PVJPEGImageContent content{{grey.pixels.data()}, 1, 8, 1};
    encoder.WriteContent({8, 8, 1, PVJPEGFormatGray}, content);
    try {
        encoder.WriteMetaData({text, 3, 1});
        // Reached only if the late metadata was accepted. FAIL leaves the test at once, so the
        // decoding below is skipped.
        FAIL() << "no exception";
    } catch (const PVJPEG::Exception& e) {
        EXPECT_EQ(e.code, kPVJPEGErrFinished);
    }
    EXPECT_EQ(DecodeWithDjpeg(writer.bytes).width, 8u);
}

// ---------------------------------------------------------------- arguments and bands

TEST(EncoderArguments, RefusalsWriteNothing)
{
    Image rgb = MakeTestImage(16, 16, 3);
    // An encoder can be created with any of these qualities, as the fixture expects; the level is
    // refused only when content is written. The value 0xFFFFFFFF also catches a comparison in
    // signed numbers, where it would pass as -1.
    struct Case {
        uint32_t quality;
        PVJPEGHeader header;
    } cases[] = {
        {13, {16, 16, 3, PVJPEGFormatRGB}},  // level outside the tables
        {0xFFFFFFFFu, {16, 16, 3, PVJPEGFormatRGB}},
        {8, {16, 16, 4, PVJPEGFormatRGB}},  // count differs from the format's
        {8, {16, 16, 3, PVJPEGFormatAuto}},
        {8, {0, 16, 3, PVJPEGFormatRGB}},  // no frame of zero size
    };
    for (const Case& c : cases) {
        EncoderFixture fixture(Options(c.quality));
        PVJPEGImageContent content{{rgb.pixels.data(), rgb.pixels.data() + 1, rgb.pixels.data() + 2}, 3, 48, 3};
        EXPECT_EQ(PVJPEGEncoderWriteContent(fixture.encoder, c.header, content), kPVJPEGErrParam);
        // Not even SOI may appear, in contrast to refused metadata, which leaves the start of the
        // file written.
        EXPECT_TRUE(fixture.bytes.empty());
    }
    PVJPEGImageContent content{};
    // Both functions must answer a null encoder with an error code instead of using it.
    EXPECT_EQ(PVJPEGEncoderWriteContent(nullptr, PVJPEGHeader{16, 16, 3, PVJPEGFormatRGB}, content), kPVJPEGErrParam);
    EXPECT_EQ(PVJPEGEncoderWriteMetaData(nullptr, PVJPEGMetaData{}), kPVJPEGErrParam);
}

namespace {

// A band source that records its calls and can fail.
struct BandSource {
    explicit BandSource(Image source) : image(std::move(source)) {}
    // The whole picture is held in memory, and a band is just a pointer to its first row in here.
    // The object hands out its own address as refcon and must stay in place during the encode.
    Image image;
    std::vector<uint32_t> rows;
    std::vector<uint32_t> sizes;
    // The number of bands served before the failure: 0 refuses the first request, 6 the seventh,
    // and -1 never matches.
    int failAt = -1;
    bool beginResult = true;
    int begins = 0, ends = 0;
    uint32_t bandHeight = 0;

    PVJPEGTiledContentReader Reader() { return PVJPEGTiledContentReader{this, &Begin, &GetBand, &End}; }
    static bool Begin(void* refcon, uint32_t height, uint32_t)
    {
        auto* self = static_cast<BandSource*>(refcon);
        ++self->begins;
        self->bandHeight = height;
        return self->beginResult;
    }
    static bool GetBand(void* refcon, uint32_t position, uint32_t size, PVJPEGImageContent* content)
    {
        auto* self = static_cast<BandSource*>(refcon);
        // A refused request is not recorded, so rows and sizes list only the bands that were
        // delivered.
        if (static_cast<int>(self->rows.size()) == self->failAt)
            return false;
        self->rows.push_back(position);
        self->sizes.push_back(size);
        Image& image = self->image;
        // The row is in the low 16 bits of the position. The size packs width and height in the
        // same manner, width in the high half.
        uint8_t* row = image.pixels.data() + size_t{position & 0xFFFF} * image.width * image.channels;
        *content = PVJPEGImageContent{{row, row + 1, row + 2}, 3, static_cast<int32_t>(image.width * 3), 3};
        return true;
    }
    static void End(void* refcon) { ++static_cast<BandSource*>(refcon)->ends; }
};

struct DoneCounter {
    std::vector<uint8_t> bytes;
    int done = 0;
    // Passes this object as refcon to both callbacks: one gathers the bytes, the other counts how
    // often the encoder announces the end of the output.
    PVJPEGWriter Writer()
    {
        return PVJPEGWriter{this,
                            [](void* refcon, const void* b, uint32_t n, uint32_t*) {
                                auto* self = static_cast<DoneCounter*>(refcon);
                                self->bytes.insert(self->bytes.end(), static_cast<const uint8_t*>(b),
                                                   static_cast<const uint8_t*>(b) + n);
                                return true;
                            },
                            [](void* refcon) { ++static_cast<DoneCounter*>(refcon)->done; }};
    }
};

// The reader is passed apart from the source so that a test can alter it, for example by removing
// a callback. The source itself supplies only the dimensions.
int32_t EncodeBands(BandSource& source, DoneCounter& sink, PVJPEGEncodeOptions options, PVJPEGTiledContentReader reader)
{
    PVJPEGEncoder* encoder = nullptr;
    EXPECT_EQ(PVJPEGEncoderCreate(sink.Writer(), options, &encoder), 0);
    PVJPEGHeader header{static_cast<uint16_t>(source.image.width), static_cast<uint16_t>(source.image.height), 3,
                        PVJPEGFormatRGB};
    int32_t status = PVJPEGEncoderWriteTiledContent(encoder, header, reader);
    PVJPEGEncoderRelease(encoder);
    return status;
}

}  // namespace

TEST(EncoderBands, SampledModeReadsEveryBandTwice)
{
    BandSource source{MakeTestImage(50, 40, 3)};
    DoneCounter sink;
    ASSERT_EQ(EncodeBands(source, sink, Options(6), source.Reader()), 0);
    EXPECT_EQ(source.bandHeight, 16u);
    // 40 rows in bands of 16 begin at 0, 16 and 32. The second round codes what the first one
    // measured, so a band source must be able to start again from row 0. One begin and one end
    // enclose both rounds.
    EXPECT_EQ(source.rows, (std::vector<uint32_t>{0, 16, 32, 0, 16, 32}));
    for (uint32_t size : source.sizes)
        EXPECT_EQ(size, (50u << 16) | 16u);
    EXPECT_EQ(source.begins, 1);
    EXPECT_EQ(source.ends, 1);
    EXPECT_EQ(sink.done, 1);
    EXPECT_EQ(DecodeWithDjpeg(sink.bytes).height, 40u);
}

TEST(EncoderBands, FullStatisticsReadEveryBandOnce)
{
    BandSource source{MakeTestImage(50, 40, 3)};
    DoneCounter sink;
    ASSERT_EQ(EncodeBands(source, sink, Options(8, 0, 2), source.Reader()), 0);
    // Level 8 uses bands of 8 rows, so 40 rows make five bands, each asked for once.
    EXPECT_EQ(source.rows, (std::vector<uint32_t>{0, 8, 16, 24, 32}));
}

TEST(EncoderBands, FailingBandEndsWithEOI)
{
    BandSource source{MakeTestImage(50, 40, 3)};
    source.failAt = 0;
    DoneCounter sink;
    EXPECT_EQ(EncodeBands(source, sink, Options(8), source.Reader()), kPVJPEGErrBandCallback);
    // The failure comes in the first round, before any Huffman table exists, so the file goes from
    // the frame straight to EOI. The end callback and the writer's done callback are still called.
    EXPECT_EQ(MarkerOrder(sink.bytes), (std::vector<uint8_t>{SOI, APP14, DQT, DRI, SOF0, EOI}));
    EXPECT_EQ(source.ends, 1);
    EXPECT_EQ(sink.done, 1);

    BandSource late{MakeTestImage(50, 40, 3)};
    // With five bands per round, request 6 is the second band of the second round. By then the
    // tables and the scan header are written, and EOI still closes the file.
    late.failAt = 6;  // during the coding pass
    DoneCounter lateSink;
    EXPECT_EQ(EncodeBands(late, lateSink, Options(8), late.Reader()), kPVJPEGErrBandCallback);
    EXPECT_EQ(MarkerOrder(lateSink.bytes), (std::vector<uint8_t>{SOI, APP14, DQT, DRI, SOF0, DHT, SOS, EOI}));
}

TEST(EncoderBands, RefusedBeginWritesNothingMore)
{
    BandSource source{MakeTestImage(50, 40, 3)};
    source.beginResult = false;
    DoneCounter sink;
    EXPECT_EQ(EncodeBands(source, sink, Options(8), source.Reader()), kPVJPEGErrBandCallback);
    EXPECT_TRUE(sink.bytes.empty());
    // A begin that was refused needs no end, and since no output was started the writer is not
    // told that it is done.
    EXPECT_EQ(source.ends, 0);
    EXPECT_EQ(sink.done, 0);
}

TEST(EncoderBands, MissingBandProcIsAnArgumentError)
{
    BandSource source{MakeTestImage(50, 40, 3)};
    DoneCounter sink;
    PVJPEGTiledContentReader reader = source.Reader();
    reader.getBandProc = nullptr;
    EXPECT_EQ(EncodeBands(source, sink, Options(8), reader), kPVJPEGErrParam);
    // Unlike a wrong header, this error is found after the frame has been written, so the file is
    // still closed with EOI and the writer is told that it is done.
    EXPECT_EQ(MarkerOrder(sink.bytes), (std::vector<uint8_t>{SOI, APP14, DQT, DRI, SOF0, EOI}));
    EXPECT_EQ(sink.done, 1);
}

// ---------------------------------------------------------------- progressive runs

namespace {

// Reads Huffman symbols and raw bits from the entropy-coded data after an SOS.
struct ScanReader {
    // Held by reference, so the bytes must outlive the reader. pos is the next byte to load, while
    // bits and count hold the current byte and how many of its bits are still unread.
    const std::vector<uint8_t>& bytes;
    size_t pos;
    uint32_t bits = 0, count = 0;
    uint32_t Bit()
    {
        // Loads a byte once the previous one is used up; bits are handed out from the highest
        // down. In coded data 0xFF is followed by a stuffed 0x00, which is skipped here, so
        // running into a marker fails the expectation. Running off the end throws.
        if (count == 0) {
            uint8_t byte = bytes.at(pos++);
            if (byte == 0xFF) {
                EXPECT_EQ(bytes.at(pos++), 0x00);
            }
            bits = byte;
            count = 8;
        }
        return (bits >> --count) & 1;
    }
    uint32_t Bits(uint32_t n)
    {
        uint32_t v = 0;
        while (n--)
            v = v << 1 | Bit();
        return v;
    }
    int Symbol(const HuffmanTableInfo& table)
    {
        // Canonical decoding: first is the lowest code of the current length and index the number
        // of symbols with shorter codes. With one code of 1 bit and one of 2, the bits 1 0 miss at
        // length 1, first becomes 2 and index 1, and code 2 then gives symbols[1].
        uint32_t code = 0, first = 0;
        size_t index = 0;
        for (int length = 1; length <= 16; ++length) {
            code = code << 1 | Bit();
            if (code - first < table.counts[length])
                return table.symbols[index + code - first];
            index += table.counts[length];
            first = (first + table.counts[length]) << 1;
        }
        // No code of up to 16 bits matched, which no symbol value can be mistaken for.
        return -1;
    }
};

}  // namespace

TEST(EncoderProgressive, LongEndOfBandRunsSplitAt32767)
{
    // 40,000 flat blocks: every AC band is one run of end-of-band.
    Image flat{2560, 1000, 1, std::vector<uint8_t>(2560u * 1000u, 90)};
    // 2560 x 1000 pixels are 320 x 125 = 40,000 blocks, more than the 32767 that one run can
    // cover.
    EncodeResult result = Encode(flat, PVJPEGFormatGray, Options(8, 3));
    ASSERT_EQ(result.status, 0);
    auto segments = Segments(result.bytes);
    const Segment* sos = Find(segments, SOS, 1);
    ASSERT_NE(sos, nullptr);
    ASSERT_EQ(sos->payload[3], 1);  // Ss of the low band
    HuffmanTableInfo ac0{};
    for (const auto& table : ParseDHT(*Find(segments, DHT)))
        if (table.id == 0x10)
            ac0 = table;
    // Coded data starts after the marker, the length field and the payload, counted from the
    // segment's offset.
    ScanReader reader{result.bytes, sos->offset + 2 + 2 + sos->payload.size()};
    // The high half of the symbol is the number of extra bits: 14 of them cover runs from 16384 to
    // 32767, and the extra bits hold the distance from 16384, so the largest run has all of them
    // set.
    EXPECT_EQ(reader.Symbol(ac0), 0xE0);
    EXPECT_EQ(reader.Bits(14), 32767u - 16384u);
    EXPECT_EQ(reader.Symbol(ac0), 0xC0);
    // 40,000 - 32,767 = 7,233 blocks remain. That lies between 4096 and 8191, hence 12 extra bits
    // with the value 3137.
    EXPECT_EQ(reader.Bits(12), 7233u - 4096u);
    Image decoded = DecodeWithDjpeg(result.bytes);
    ASSERT_EQ(decoded.pixels.size(), flat.pixels.size());
    EXPECT_GE(Psnr(flat, decoded), 50.0);
}

// ---------------------------------------------------------------- our decoder

namespace {

// Decodes to interleaved samples with the channel count the caller names. The header is read first
// because the picture's memory is sized from it; the plane pointers and steps then describe that
// memory for the decoder to fill.
Image DecodeWithOurs(const std::vector<uint8_t>& jpeg, uint32_t channels)
{
    PVJPEGDecoder* decoder = nullptr;
    PVJPEGDecodeOptions options{1, 1};
    EXPECT_EQ(PVJPEGDecoderCreateUsingData(PVJPEGData{jpeg.data(), static_cast<uint32_t>(jpeg.size())}, options, false,
                                           nullptr, &decoder),
              0);
    PVJPEGHeader header{};
    EXPECT_EQ(PVJPEGDecoderReadHeader(decoder, nullptr, &header), 0);
    Image image{header.width, header.height, channels,
                std::vector<uint8_t>(size_t{header.width} * header.height * channels)};
    PVJPEGImageContent content{};
    for (uint32_t k = 0; k < channels; ++k)
        content.planes[k] = image.pixels.data() + k;
    content.columnStep = static_cast<int32_t>(channels);
    content.rowStep = static_cast<int32_t>(header.width * channels);
    content.planeCount = static_cast<uint8_t>(channels);
    // The channel count alone picks the output format: 1 is grey, 4 is CMYK and anything else RGB.
    int32_t format = channels == 1 ? PVJPEGFormatGray : channels == 4 ? PVJPEGFormatCMYK : PVJPEGFormatRGB;
    EXPECT_EQ(PVJPEGDecoderReadContent(decoder, format, content), 0);
    PVJPEGDecoderRelease(decoder);
    return image;
}

}  // namespace

// Our decoder reads what we write to within the error djpeg shows, less its
// own 4:2:0 upsampling difference. Regression floors, measured RGB: level 0 30.35 dB, 6 34.29;
// levels 8 and 12 and grey at least the djpeg figures above.
TEST(EncoderRoundTrip, OurDecoderPsnrPerQuality)
{
    struct Case {
        uint32_t level;
        double rgb, grey;
    } cases[] = {{0, 30.2, 33.0}, {6, 34.1, 38.0}, {8, 34.8, 38.6}, {12, 45.4, 53.0}};
    Image rgb = MakeTestImage(203, 117, 3);
    Image grey = MakeTestImage(203, 117, 1);
    // The statistics mode is left at the helper's default here, unlike in the djpeg test, so each
    // level is tried with three processes.
    for (const Case& c : cases) {
        for (uint32_t process : {0u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "level " << c.level << " process " << process);
            EncodeResult colour = Encode(rgb, PVJPEGFormatRGB, Options(c.level, process));
            ASSERT_EQ(colour.status, 0);
            EXPECT_GE(Psnr(rgb, DecodeWithOurs(colour.bytes, 3)), c.rgb);
            EncodeResult mono = Encode(grey, PVJPEGFormatGray, Options(c.level, process));
            ASSERT_EQ(mono.status, 0);
            EXPECT_GE(Psnr(grey, DecodeWithOurs(mono.bytes, 1)), c.grey);
        }
    }
    Image cmyk = MakeTestImage(64, 40, 4, 3);
    EncodeResult result = Encode(cmyk, PVJPEGFormatCMYK, Options(10));
    // The same picture, level and floor as in the libjpeg test, so both decoders are held to one
    // standard for CMYK.
    EXPECT_GE(Psnr(cmyk, DecodeWithOurs(result.bytes, 4)), 38.5);
}

// Whole-image modes hold every coefficient: a frame beyond the memory cap is
// refused before anything is written or any band is asked for.
TEST(EncoderArguments, HugeWholeImageIsRefusedUpFront)
{
    // An 8 x 8 picture is enough although the header claims 65535 x 65535, because the refusal has
    // to come before any row is fetched.
    BandSource source{MakeTestImage(8, 8, 3)};
    DoneCounter sink;
    PVJPEGEncoder* encoder = nullptr;
    ASSERT_EQ(PVJPEGEncoderCreate(sink.Writer(), Options(8, 3), &encoder), 0);
    // Without subsampling this frame has about 12.9 billion coefficients. The pixel count still
    // fits in 32 bits, but three times as many does not, so a size computed in 32 bits would wrap
    // to a smaller number.
    PVJPEGHeader header{65535, 65535, 3, PVJPEGFormatRGB};
    EXPECT_EQ(PVJPEGEncoderWriteTiledContent(encoder, header, source.Reader()), kPVJPEGErrMemory);
    PVJPEGEncoderRelease(encoder);
    EXPECT_TRUE(sink.bytes.empty());
    EXPECT_TRUE(source.rows.empty());
}
