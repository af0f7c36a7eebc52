/*
 * The tests write a computed RGB pattern to a temporary file with libtiff and read it back through
 * ReduceTIFF. One compares every pixel with libtiff's own whole-image read, one counts the calls
 * of the stop check and throws from it, and one uses that same callback to shorten the file in
 * mid-read. The first two go through every entry of kTiffLayouts, so a new layout there is covered
 * by both.
 */
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/imaging/Tiff.h"

namespace {

using platform::imaging::Reduced;
using platform::imaging::ReduceTIFF;
using platform::imaging::TIFFInfo;

struct TiffLayout {
    const char* what;
    uint32_t rowsPerStrip;  // 0: tiled
    uint16_t orientation;
};

// Neither size is a multiple of 16, and 150 is not one of 7 or 100, so edge tiles and last strips
// are partly filled: 150 = 21 * 7 + 3.
constexpr uint32_t kTiffWidth = 37, kTiffHeight = 150;

// The sum wraps to 8 bits and the row bits are mixed in, so shifted rows, columns or swapped
// channels show up. For x 1, y 4, c 1: 104 ^ 1 = 105.
uint8_t PatternValue(uint32_t x, uint32_t y, uint32_t c)
{
    return uint8_t((x * 7 + y * 3 + c * 85) ^ (y >> 2));
}

// The process id keeps test processes running side by side from sharing a file.
std::string TempTiffPath(const char* what)
{
    return (std::filesystem::temp_directory_path() /
            ("kv-tiff-" + std::to_string(getpid()) + "-" + std::string(what) + ".tif"))
        .string();
}

// An 8-bit RGB file of the pattern, stored as the layout says, written by libtiff itself.
void WriteTiff(const std::string& path, const TiffLayout& layout)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kTiffWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kTiffHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // This only sets the tag. The pattern is stored in the same order whatever the orientation,
    // and turning it upright is left to the reader.
    TIFFSetField(t, TIFFTAG_ORIENTATION, layout.orientation);
    if (layout.rowsPerStrip) {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
        std::vector<uint8_t> row(kTiffWidth * 3);
        for (uint32_t y = 0; y < kTiffHeight; ++y) {
            for (uint32_t x = 0; x < kTiffWidth; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    row[x * 3 + c] = PatternValue(x, y, c);
            ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
        }
    } else {
        const uint32_t side = 16;
        TIFFSetField(t, TIFFTAG_TILEWIDTH, side);
        TIFFSetField(t, TIFFTAG_TILELENGTH, side);
        std::vector<uint8_t> tile(side * side * 3);
        for (uint32_t ty = 0; ty < kTiffHeight; ty += side)
            for (uint32_t tx = 0; tx < kTiffWidth; tx += side) {
                // Tiles are always written whole. Past the image edge the pattern simply goes on,
                // and those samples are not part of the picture.
                for (uint32_t y = 0; y < side; ++y)
                    for (uint32_t x = 0; x < side; ++x)
                        for (uint32_t c = 0; c < 3; ++c)
                            tile[(y * side + x) * 3 + c] = PatternValue(tx + x, ty + y, c);
                ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, 0), 0);
            }
    }
    // Closing writes out what is still buffered and the directory, so the file can be read only
    // after this.
    TIFFClose(t);
}

// libtiff's own reading of the whole image in one call, top row first.
std::vector<uint32_t> WholeTiffRead(const std::string& path)
{
    std::vector<uint32_t> raster(kTiffWidth * kTiffHeight);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(t, nullptr);
    // The orientation is asked for by name because the plain TIFFReadRGBAImage puts the origin at
    // the lower left.
    EXPECT_EQ(TIFFReadRGBAImageOriented(t, kTiffWidth, kTiffHeight, raster.data(), ORIENTATION_TOPLEFT, 0), 1);
    TIFFClose(t);
    return raster;
}

// Strips shorter and taller than 64 rows, tiles, and turned images. Each name also becomes part of
// a file name, so it must hold no slash.
const TiffLayout kTiffLayouts[] = {
    {"scanlines", 1, ORIENTATION_TOPLEFT},          {"strips-of-7", 7, ORIENTATION_TOPLEFT},
    {"strips-of-100", 100, ORIENTATION_TOPLEFT},    {"tiles", 0, ORIENTATION_TOPLEFT},
    {"bottom-up-strips", 7, ORIENTATION_BOTLEFT},   {"bottom-up-tiles", 0, ORIENTATION_BOTRIGHT},
    {"mirrored-strips", 100, ORIENTATION_TOPRIGHT},
};

TEST(TiffReadTest, BandByBandReadingMatchesLibtiffsWholeRead)
{
    for (const TiffLayout& layout : kTiffLayouts) {
        const std::string path = TempTiffPath(layout.what);
        WriteTiff(path, layout);
        const std::vector<uint32_t> whole = WholeTiffRead(path);
        TIFFInfo info;
        const Reduced r = ReduceTIFF(path, 0, info);
        // Removed before the assertions, so that a failing one leaves no file behind.
        std::filesystem::remove(path);
        ASSERT_EQ(r.width, kTiffWidth) << layout.what;
        ASSERT_EQ(r.height, kTiffHeight) << layout.what;
        ASSERT_EQ(r.planes.size(), 3u) << layout.what;
        // Mismatches are counted, giving one failure per layout instead of up to 5550.
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < kTiffWidth * kTiffHeight; ++i)
            wrong += r.planes[0][i] != TIFFGetR(whole[i]) || r.planes[1][i] != TIFFGetG(whole[i]) ||
                     r.planes[2][i] != TIFFGetB(whole[i]);
        EXPECT_EQ(wrong, 0u) << layout.what;
    }
}

TEST(TiffReadTest, AReadingStopsWhenItsStopCheckThrows)
{
    // A type of the test's own, so that no error of the reader can pass for it.
    struct Stopped {};
    for (const TiffLayout& layout : kTiffLayouts) {
        const std::string path = TempTiffPath(layout.what);
        WriteTiff(path, layout);
        TIFFInfo info;
        uint32_t asked = 0;
        (void)ReduceTIFF(path, 0, info, {}, [&asked] { ++asked; });
        // One ask before every band: the fewest whole strips or tiles (16 rows) that
        // make 64 rows or more.
        const uint32_t piece = layout.rowsPerStrip ? layout.rowsPerStrip : 16;
        // Rounds 64 up to whole pieces: strips of 7 give 70 rows and 3 asks for 150 rows, strips
        // of 100 give 100 and 2, tiles give 64 and 3.
        const uint32_t band = piece * ((64 + piece - 1) / piece);
        EXPECT_EQ(asked, (kTiffHeight + band - 1) / band) << layout.what;
        // The first, a middle and the last ask; with 2 asks the middle one is the first again.
        for (uint32_t n : {1u, (asked + 1) / 2, asked}) {
            uint32_t calls = 0;
            auto check = [&calls, n] {
                if (++calls == n)
                    throw Stopped();
            };
            EXPECT_THROW((void)ReduceTIFF(path, 0, info, {}, check), Stopped) << layout.what << ", call " << n;
            // No further ask may follow the throw.
            EXPECT_EQ(calls, n) << layout.what;
        }
        std::filesystem::remove(path);
    }
}

// Another program cuts the file short while it is read: an error, never a fault (the file
// is read, not mapped).
TEST(TiffReadTest, AFileCutShortWhileItIsReadAnswersAnError)
{
    const TiffLayout layout{"cut-strips", 7, ORIENTATION_TOPLEFT};
    const std::string path = TempTiffPath(layout.what);
    WriteTiff(path, layout);
    // Makes sure that the cut to 1024 bytes below takes away image data.
    ASSERT_GT(std::filesystem::file_size(path), 8192u);
    TIFFInfo info;
    uint32_t calls = 0;
    auto cut = [&] {
        // Strips of 7 make bands of 70 rows, so the second ask comes with 80 rows still to read.
        if (++calls == 2)
            std::filesystem::resize_file(path, 1024);
    };
    EXPECT_THROW((void)ReduceTIFF(path, 0, info, {}, cut), platform::imaging::DocumentError);
    std::filesystem::remove(path);
}

}  // namespace
