// The PNG decoder against files that Pillow and ImageMagick write, and against
// hostile data made here.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/CException.h"
#include "framework/core/CPNGDecoder.h"
#include "framework/core/CStream.h"

namespace Tarvik {
namespace {

namespace fs = std::filesystem;
using PngDecoderBytes = std::vector<uint8_t>;

// A file that cannot be opened yields an empty vector instead of an error, so a missing case shows
// up later as a failed decode or a size mismatch.
PngDecoderBytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return PngDecoderBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Takes ownership of the pixmap the decoder returns. A null result is passed on as an empty
// pointer, which is how the unsupported colour type test sees it.
std::unique_ptr<CMemoryPixmap> Decode(const PngDecoderBytes& bytes)
{
    CMemoryContainer container;
    // An empty vector may hand out a null data pointer, so Write is skipped and the decoder gets a
    // container with nothing in it.
    if (!bytes.empty())
        container.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CPNGDecoder decoder;
    return std::unique_ptr<CMemoryPixmap>(decoder.Decode(container));
}

// The text of the error that decoding throws, or "" when it throws none.
std::string DecodeError(const PngDecoderBytes& bytes)
{
    try {
        // The pixmap is a temporary and is freed at once. A null pixmap does not throw, so ""
        // means that no error was raised, not that an image came out.
        Decode(bytes);
    } catch (const CException& e) {
        CString text;
        e.GetErrorText(text);
        text.Localize();
        // An exception without text gets a placeholder, since an empty string would read as
        // success.
        return text.IsEmpty() ? std::string("<error>") : text.ToUTF8();
    }
    return "";
}

// ---- files written by independent tools ---------------------------------------

class PngFiles : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id in the name keeps test programs that run side by side out of each other's
        // folder.
        s_folder = fs::temp_directory_path() / ("kv-png-" + std::to_string(::getpid()));
        fs::create_directories(s_folder);
        // KV_SOURCE_DIR must be a quoted string literal, because it is joined to its neighbours by
        // literal concatenation.
        std::string command =
            "/usr/bin/python3 " KV_SOURCE_DIR "/tests/framework/core/make_png_cases.py " + s_folder.string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { fs::remove_all(s_folder); }
    static fs::path s_folder;
};
fs::path PngFiles::s_folder;

TEST_F(PngFiles, DecodeToThePixelsPillowReads)
{
    std::ifstream manifest(s_folder / "manifest.txt");
    std::string line;
    int eightBit = 0, refused = 0, interlaced = 0;
    bool colourTypes[7] = {};
    // Each manifest line describes one case, and its name leads to the .png to decode and the .raw
    // with the expected samples.
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string name;
        int width = 0, height = 0, colourType = 0, depth = 0, interlace = 0, planes = 0;
        fields >> name >> width >> height >> colourType >> depth >> interlace >> planes;
        SCOPED_TRACE(name);
        PngDecoderBytes png = ReadFile(s_folder / (name + ".png"));
        // Refused depths leave the loop body early, so the interlace and colour type tallies below
        // count decoded images alone.
        if (depth != 8) {
            EXPECT_EQ(DecodeError(png), "The PNG pixel depth is not supported.");
            ++refused;
            continue;
        }
        std::unique_ptr<CMemoryPixmap> pixmap = Decode(png);
        ASSERT_NE(pixmap, nullptr);
        ASSERT_EQ(pixmap->width, width);
        ASSERT_EQ(pixmap->height, height);
        ASSERT_EQ(pixmap->planes, static_cast<uint32_t>(planes));
        PngDecoderBytes expected = ReadFile(s_folder / (name + ".raw"));
        // The .raw file is planar and has no row padding: one byte per sample, plane after plane.
        ASSERT_EQ(expected.size(), size_t(width) * height * planes);
        CPixelLayout layout;
        pixmap->GetPixelBuffer(layout);
        // Rows are compared one at a time because rowBytes may exceed the width. In the expected
        // data, plane 1, row 1 of a 3 x 2 image starts at (1 * 2 + 1) * 3 = 9.
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < height; ++y)
                ASSERT_EQ(0, std::memcmp(layout.Plane(p) + size_t(y) * layout.rowBytes,
                                         expected.data() + (size_t(p) * height + y) * width, width))
                    << "plane " << p << " row " << y;
        ++eightBit;
        interlaced += interlace;
        colourTypes[colourType] = true;
    }
    // Floors on what make_png_cases.py writes, so that a generator that quietly makes fewer
    // cases (or none) fails here instead of passing on an empty manifest.
    EXPECT_GE(eightBit, 30);
    EXPECT_GE(refused, 4);
    EXPECT_GE(interlaced, 10);
    // These are the five colour types that PNG defines; 1 and 5 do not exist.
    for (int t : {0, 2, 3, 4, 6})
        EXPECT_TRUE(colourTypes[t]) << "colour type " << t;
}

// ---- hostile and edge-case data made here ---------------------------------------

void Put32(PngDecoderBytes& out, uint32_t v)
{
    // PNG integers are big-endian, so the top byte goes first: 13 becomes 0, 0, 0, 13. The shift
    // count is signed so that it can drop to -8 and end the loop.
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}

// The length field counts the body alone, while the CRC covers the type and the body. The type
// needs at least four characters, and just those four are copied.
void PutChunk(PngDecoderBytes& out, const char* type, const PngDecoderBytes& body, bool goodCrc = true)
{
    Put32(out, static_cast<uint32_t>(body.size()));
    PngDecoderBytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    Put32(out, goodCrc ? static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))) : 0xDEADBEEF);
}

PngDecoderBytes Header(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType, uint8_t interlace = 0)
{
    PngDecoderBytes body;
    Put32(body, w);
    Put32(body, h);
    // Five bytes after the two sizes make the 13 that IHDR must have. The two zeros are the
    // compression and filter methods.
    body.insert(body.end(), {depth, colourType, 0, 0, interlace});
    return body;
}

PngDecoderBytes Zip(const PngDecoderBytes& raw)
{
    // compressBound gives the worst case; compress then stores the real length in size, and the
    // vector is cut to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    PngDecoderBytes out(size);
    compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

// The tests fill this with braces in member order, so moving a member changes what they build.
struct PngParts {
    PngDecoderBytes header;
    std::vector<std::pair<const char*, PngDecoderBytes>> before;  // chunks before IDAT
    PngDecoderBytes raw;                                          // filtered scanlines
    // Applies to the chunks in before and to IDAT. IHDR and IEND get a correct CRC either way.
    bool goodCrc = true;
};

PngDecoderBytes Build(const PngParts& parts)
{
    PngDecoderBytes out = {137, 80, 78, 71, 13, 10, 26, 10};
    PutChunk(out, "IHDR", parts.header);
    for (auto& [type, body] : parts.before)
        PutChunk(out, type, body, parts.goodCrc);
    PutChunk(out, "IDAT", Zip(parts.raw), parts.goodCrc);
    PutChunk(out, "IEND", {});
    return out;
}

// A 2 x 2 grey image, rows filtered with None.
PngDecoderBytes GreyRaw(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    // Every row starts with its filter type byte, so the image takes six bytes. The palette test
    // passes indices through the same layout.
    return {0, a, b, 0, c, d};
}

TEST(PngHostile, HeaderErrors)
{
    const std::string header = "The PNG header data is not valid.";
    EXPECT_EQ(DecodeError({1, 2, 3, 4, 5, 6, 7, 8, 9}),
              "This is not valid PNG data. It does not begin with a proper signature.");
    PngDecoderBytes notFirst = {137, 80, 78, 71, 13, 10, 26, 10};
    PutChunk(notFirst, "gAMA", {0, 0, 0, 1});
    EXPECT_EQ(DecodeError(notFirst), header);
    // The body is 12 bytes, one short of a full IHDR.
    PngDecoderBytes shortHeader = {137, 80, 78, 71, 13, 10, 26, 10};
    PutChunk(shortHeader, "IHDR", PngDecoderBytes(12, 1));
    EXPECT_EQ(DecodeError(shortHeader), header);
    // Huge width times height: refused before anything of that size is allocated.
    EXPECT_EQ(DecodeError(Build({Header(100000, 100000, 8, 6), {}, GreyRaw(1, 2, 3, 4)})), header);
    // At 8 bytes per pixel this comes to nearly 2 to the 65th bytes, more than 64 bits hold. The
    // header error is expected even though the depth of 16 is unsupported too.
    EXPECT_EQ(DecodeError(Build({Header(0x7FFFFFFF, 0x7FFFFFFF, 16, 6, 1), {}, GreyRaw(1, 2, 3, 4)})), header);
    EXPECT_EQ(DecodeError(Build({Header(0, 5, 8, 0), {}, {}})), header);
    // One above the largest size PNG allows, and negative if read as a signed 32-bit number.
    EXPECT_EQ(DecodeError(Build({Header(0x80000000u, 1, 8, 0), {}, {}})), header);
}

TEST(PngHostile, TruncatedAndDamagedData)
{
    const std::string endOfData = "The end of data was reached while reading from a container.";
    const std::string badData = "The PNG image data is not valid.";
    PngDecoderBytes good = Build({Header(2, 2, 8, 0), {}, GreyRaw(1, 2, 3, 4)});
    ASSERT_EQ(DecodeError(good), "");
    // The signature takes 8 bytes and IHDR 25, so the cuts fall in IHDR's length, in its body, in
    // IDAT's type, in IDAT's CRC with IEND gone, and in IEND's CRC.
    for (size_t cut : {size_t(9), size_t(20), size_t(40), good.size() - 13, good.size() - 1})
        EXPECT_EQ(DecodeError(PngDecoderBytes(good.begin(), good.begin() + cut)), endOfData) << "cut at " << cut;
    // A chunk that claims 4 GB.
    PngDecoderBytes huge = {137, 80, 78, 71, 13, 10, 26, 10};
    PutChunk(huge, "IHDR", Header(2, 2, 8, 0));
    Put32(huge, 0xFFFFFFF0);
    huge.insert(huge.end(), {'I', 'D', 'A', 'T', 1, 2, 3});
    EXPECT_EQ(DecodeError(huge), endOfData);
    // Image data too short, too long, or not a zlib stream at all.
    EXPECT_EQ(DecodeError(Build({Header(2, 2, 8, 0), {}, {0, 1, 2}})), badData);
    // Two rows of a filter byte and two pixels need 6 bytes. The stream above inflates to 3 and
    // this one to 64.
    EXPECT_EQ(DecodeError(Build({Header(2, 2, 8, 0), {}, PngDecoderBytes(64, 0)})), badData);
    PngDecoderBytes garbage = {137, 80, 78, 71, 13, 10, 26, 10};
    PutChunk(garbage, "IHDR", Header(2, 2, 8, 0));
    // The chunk itself is well formed with a correct CRC, so the fault lies in the zlib stream
    // alone.
    PutChunk(garbage, "IDAT", {9, 9, 9, 9, 9, 9});
    PutChunk(garbage, "IEND", {});
    EXPECT_EQ(DecodeError(garbage), badData);
    // No IEND: the data ends first.
    PngDecoderBytes noEnd = Build({Header(2, 2, 8, 0), {}, GreyRaw(1, 2, 3, 4)});
    // IEND has no body, so its length, type and CRC are exactly these 12 bytes.
    noEnd.resize(noEnd.size() - 12);
    EXPECT_EQ(DecodeError(noEnd), endOfData);
}

TEST(PngEdges, UnknownChunksAndBadCrcsAreSkipped)
{
    PngParts parts{Header(2, 2, 8, 0), {{"zzZz", {1, 2, 3}}, {"tEXt", {'a', 0, 'b'}}}, GreyRaw(10, 20, 30, 40), false};
    auto pixmap = Decode(Build(parts));
    ASSERT_NE(pixmap, nullptr);
    CPixelLayout layout;
    pixmap->GetPixelBuffer(layout);
    EXPECT_EQ(layout.Plane(0)[0], 10);
    EXPECT_EQ(layout.Plane(0)[layout.rowBytes + 1], 40);
}

TEST(PngEdges, GreyKeyAboveEightBitsNeverMatches)
{
    // The key is 0x012C = 300, whose low byte is 44, the value of every pixel. Cutting the key to
    // eight bits would make the whole image transparent instead of opaque.
    auto pixmap = Decode(Build({Header(2, 2, 8, 0), {{"tRNS", {0x01, 0x2C}}}, GreyRaw(44, 44, 44, 44)}));
    ASSERT_EQ(pixmap->planes, 2u);
    CPixelLayout layout;
    pixmap->GetPixelBuffer(layout);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(layout.Plane(1)[y * layout.rowBytes + x], 255);
}

TEST(PngEdges, IndicesPastThePaletteAreBlack)
{
    // The palette has one entry, so index 0 is valid and 1 and 7 lie past its end. They land in
    // row 0, column 1 and row 1, column 0.
    auto pixmap = Decode(Build({Header(2, 2, 8, 3), {{"PLTE", {200, 100, 50}}}, GreyRaw(0, 1, 7, 0)}));
    ASSERT_EQ(pixmap->planes, 3u);
    CPixelLayout layout;
    pixmap->GetPixelBuffer(layout);
    EXPECT_EQ(layout.Plane(0)[0], 200);
    EXPECT_EQ(layout.Plane(1)[0], 100);
    EXPECT_EQ(layout.Plane(2)[0], 50);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(layout.Plane(p)[1], 0);
        EXPECT_EQ(layout.Plane(p)[layout.rowBytes], 0);
    }
}

TEST(PngEdges, UnsupportedColourTypesGiveNoPixmap)
{
    EXPECT_EQ(Decode(Build({Header(2, 2, 8, 5), {}, {0, 0}})), nullptr);
}

TEST(PngEdges, OneByOneInterlacedHasOnlyTheFirstPass)
{
    // A single pixel belongs to the first Adam7 pass. The other passes are empty and add no filter
    // bytes, so the data is one filter byte and one sample.
    auto pixmap = Decode(Build({Header(1, 1, 8, 0, 1), {}, {0, 99}}));
    ASSERT_NE(pixmap, nullptr);
    EXPECT_EQ(pixmap->GetBaseAddress()[0], 99);
}

}  // namespace
}  // namespace Tarvik
