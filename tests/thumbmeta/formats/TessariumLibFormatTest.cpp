/*
 * Drives TessariumLibFormat over small PSD and TIFF files made for each test and checks the
 * planes, sizes and metadata that come back. PSD bytes come from psdtest::Write over a Spec; TIFF
 * files come from ImageMagick, exiftool and tiffset run in a shell, and for many checks those
 * tools also supply the expected values. Each test owns a TempFolder, writes its file there, then
 * hands the path to the shared format instance as a ZFileSpec. Good files go straight to
 * CreateThumbnail, GetImageInfo or ReadXMP, while refused ones mostly go through Refusal, which
 * wants both a failed decode and a reason.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

#include "tests/platform/imaging/PsdWriter.h"
#include "tests/thumbmeta/Fixtures.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/TessariumLibFormat.h"

using namespace ThumbMetaLib;
using ThumbMetaLib::testing::TempFolder;

namespace {

// Every channel c holds the constant value[c].
psdtest::Spec Constant(uint32_t mode, uint32_t channels, std::vector<uint8_t> value, int16_t layerCount = 0)
{
    psdtest::Spec s;
    s.mode = mode;
    s.channels = channels;
    s.compression = 1;
    s.layerCount = layerCount;
    // The lambda copies the values and the width as they are now. A caller that changes s.width
    // afterwards must set s.row again, or the rows keep the old length. The value list needs an
    // entry for each channel, as value[c] is not range checked.
    s.row = [value, w = s.width](uint32_t c, uint32_t) { return std::vector<uint8_t>(w, value[c]); };
    // Indexed mode needs a colour table: 256 first components, then 256 second, then 256 third.
    // Index i maps to (i, 255 - i, 9), so index 40 gives 40, 215, 9, three values that show a
    // swapped or interleaved table at once.
    if (mode == 2) {
        for (uint32_t p = 0; p < 3; ++p)
            for (uint32_t i = 0; i < 256; ++i)
                s.modeData.push_back(uint8_t(p == 0 ? i : p == 1 ? 255 - i : 9));
    }
    return s;
}

// Writes the bytes under the given name, replacing an earlier file of that name, and decodes from
// disk. No TryDecode stands round the call, so this is for files that are expected to decode.
std::shared_ptr<Pixels> Thumbnail(TempFolder& folder, const std::string& name, const std::vector<uint8_t>& bytes,
                                  uint32_t size, ThumbnailInfo* info = nullptr)
{
    const std::string path = folder.File(name);
    ThumbMetaLib::testing::WriteBytes(path, bytes);
    ZFileSpec spec(Tarvik::CString(path.c_str()));
    return TessariumLibFormat::Instance()->CreateThumbnail(spec, size, info);
}

// A file the format refuses, through the library's one rule: no pixels, and the reason.
std::string Refusal(ZFileSpec& spec, uint32_t size)
{
    std::string why;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns a string. Callers test the returned reason for being
    // non-empty, so a refusal without a reason fails too.
    EXPECT_FALSE(ThumbMetaLib::TryDecode(
        [&] { return TessariumLibFormat::Instance()->CreateThumbnail(spec, size, nullptr); }, &why));
    return why;
}

// Writes the file first and leaves the check to the overload above, which a test calls directly
// when the file already exists or must not exist.
std::string Refusal(TempFolder& folder, const std::string& name, const std::vector<uint8_t>& bytes, uint32_t size)
{
    const std::string path = folder.File(name);
    ThumbMetaLib::testing::WriteBytes(path, bytes);
    ZFileSpec spec(Tarvik::CString(path.c_str()));
    return Refusal(spec, size);
}

uint8_t Sample(const Pixels& p, uint32_t plane, uint32_t x, uint32_t y)
{
    // Planes lie one after another, each height * rowBytes long. With 8 rows of 10 bytes, plane 2
    // at x 3, y 2 is byte 2 * 80 + 2 * 10 + 3 = 183. The casts make the products 64-bit before
    // they can overflow. Nothing is range checked, so callers must keep plane, x and y inside the
    // picture.
    return p.GetAddress()[uint64_t(plane) * p.height * p.rowBytes + uint64_t(y) * p.rowBytes + x];
}

TEST(TessariumLibFormatTest, ModesComeOutAsTheirPlanes)
{
    struct Case {
        const char* what;
        psdtest::Spec spec;
        uint32_t mode, planes;
        // Set for indexed and duotone, which come out as mode 3 planes. Multichannel also changes
        // mode, to 1 with its first channel alone, yet expects 0 here.
        uint8_t converted;
        std::vector<int> samples;  // plane by plane
    } cases[] = {
        {"rgb", Constant(3, 3, {10, 20, 30}), 3, 3, 0, {10, 20, 30}},
        {"gray", Constant(1, 1, {99}), 1, 1, 0, {99}},
        // Stored 255 is no ink: the planes count ink.
        {"cmyk", Constant(4, 4, {255, 0, 200, 55}), 4, 4, 0, {0, 255, 55, 200}},
        {"lab", Constant(9, 3, {128, 100, 160}), 9, 3, 0, {128, 100, 160}},
        {"indexed", Constant(2, 1, {40}), 3, 3, 1, {40, 215, 9}},
        {"duotone", Constant(8, 1, {70}), 3, 3, 1, {70, 70, 70}},
        {"multichannel", Constant(7, 3, {11, 22, 33}), 1, 1, 0, {11}},
        // Half transparent over white: 255 - (255 - 100) * 128 / 255.
        {"rgb over white", Constant(3, 4, {100, 100, 100, 128}, -1), 3, 3, 0, {177, 177, 177}},
        // A fourth channel that is no transparency is not shown.
        {"rgb with a mask channel", Constant(3, 4, {100, 100, 100, 0}, 1), 3, 3, 0, {100, 100, 100}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        // 160 has to be at least the default size of a Spec, since the width and height checks
        // below expect the picture unreduced.
        auto p = Thumbnail(folder, std::string(c.what) + ".psd", psdtest::Write(c.spec).bytes, 160);
        ASSERT_TRUE(p) << c.what;
        EXPECT_EQ(p->mode, c.mode) << c.what;
        EXPECT_EQ(p->layout, kLayoutPlanar) << c.what;
        EXPECT_EQ(p->converted, c.converted) << c.what;
        // This has to end the test on a mismatch, because the loop below would otherwise read
        // planes past the end of the buffer.
        ASSERT_EQ(p->channels, c.planes) << c.what;
        EXPECT_EQ(p->width, c.spec.width);
        EXPECT_EQ(p->height, c.spec.height);
        // Each plane is constant, so one pixel away from the corner stands for the whole plane.
        // The tolerance of 1 allows for rounding, as in the blend over white: 255 - 155 * 128 /
        // 255 is about 177.2.
        for (uint32_t plane = 0; plane < c.planes; ++plane)
            EXPECT_NEAR(Sample(*p, plane, 3, 2), c.samples[plane], 1) << c.what << " plane " << plane;
    }
}

TEST(TessariumLibFormatTest, SizesFitTheLongerSide)
{
    psdtest::Spec s = Constant(3, 3, {1, 2, 3});
    s.width = 500;
    s.height = 200;
    // Constant made its rows for the default width, so they are replaced by rows of 500 bytes to
    // match the new one.
    s.row = [](uint32_t, uint32_t) { return std::vector<uint8_t>(500, 5); };
    const auto bytes = psdtest::Write(s).bytes;
    struct Case {
        // Size 0 asks for the full picture, and 600 shows that a smaller picture is not enlarged.
        // For 160 the height is 200 * 160 / 500 = 64; for 161 it is 64.4, hence the tolerance of 1
        // on the height below.
        uint32_t size, width, height;
    } cases[] = {{0, 500, 200}, {160, 160, 64}, {161, 161, 64}, {600, 500, 200}};
    TempFolder folder;
    for (const Case& c : cases) {
        ThumbnailInfo info;
        auto p = Thumbnail(folder, "wide.psd", bytes, c.size, &info);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->width, c.width) << c.size;
        EXPECT_NEAR(p->height, c.height, 1) << c.size;
        // The record keeps the size of the document, whatever size the thumbnail was asked for.
        EXPECT_EQ(info.width, 500u);
        EXPECT_EQ(info.height, 200u);
        EXPECT_EQ(info.bitsPerChannel, 8u);
    }
}

// A TIFF file's facts, as ImageMagick and exiftool read them.
struct TIFFFacts {
    uint32_t width = 0, height = 0;
    int32_t depth = 0, resolution = 0;
    std::string profile;
};

TIFFFacts FactsOf(const std::string& path)
{
    TIFFFacts f;
    const std::string id = ThumbMetaLib::testing::Capture("identify-im6.q16 -format '%w %h %z %x' '" + path + "'");
    double x = 0;
    // The resolution is read as a floating-point number, and scanning stops after it, so unit text
    // that may follow is ignored. If a tool prints nothing usable, the zeros of TIFFFacts stay and
    // the comparisons fail.
    std::sscanf(id.c_str(), "%u %u %d %lf", &f.width, &f.height, &f.depth, &x);
    f.resolution = int32_t(x);
    f.profile = ThumbMetaLib::testing::Capture("exiftool -s3 -ICC_Profile:ProfileDescription '" + path + "'");
    // The captured text ends with the tool's line break, which is no part of the description.
    while (!f.profile.empty() && (f.profile.back() == '\n' || f.profile.back() == '\r'))
        f.profile.pop_back();
    return f;
}

TEST(TessariumLibFormatTest, TIFFImageInformationComesFromItsTags)
{
    TempFolder folder;
    const std::string a98 = "/usr/share/color/icc/ghostscript/a98.icc";
    // The profile belongs to an installed Ghostscript. Without it the profiled case still runs,
    // only with no profile added, and the expected text is whatever exiftool then reports.
    const bool haveProfile = std::ifstream(a98).good();
    struct Case {
        const char* what;
        std::string convert;
        int32_t mode;
    } cases[] = {
        {"rgb16", "-size 40x30 xc:'rgb(10,200,30)' -density 300 -units PixelsPerInch -depth 16", 3},
        {"gray", "-size 17x5 xc:'gray(40%)' -colorspace Gray -density 72 -units PixelsPerInch -depth 8", 1},
        {"cmyk", "-size 9x11 xc:'cmyk(10%,20%,30%,0%)' -colorspace CMYK -density 150 -units PixelsPerInch -depth 8", 4},
        {"profiled",
         "-size 20x20 xc:'rgb(200,100,50)' -density 96 -units PixelsPerInch -depth 8" +
             (haveProfile ? " -profile " + a98 : std::string()),
         3},
    };
    for (const Case& c : cases) {
        const std::string path = folder.File(std::string(c.what) + ".tif");
        ASSERT_EQ(ThumbMetaLib::testing::Shell("convert-im6.q16 " + c.convert + " tiff:'" + path + "'"), 0);
        const TIFFFacts want = FactsOf(path);
        ZFileSpec spec(Tarvik::CString(path.c_str()));
        // The outputs start with values that no case expects, so a call that leaves one untouched
        // is caught. The text "stale" matters for files without a profile, where the description
        // must come back empty.
        uint32_t width = 1, height = 1;
        Tarvik::CString profile("stale");
        int32_t mode = 0, depth = 0, resolution = -1;
        ASSERT_TRUE(TessariumLibFormat::Instance()->GetImageInfo(spec, width, height, profile, mode, depth, resolution))
            << c.what;
        EXPECT_EQ(width, want.width) << c.what;
        EXPECT_EQ(height, want.height) << c.what;
        EXPECT_EQ(mode, c.mode) << c.what;
        EXPECT_EQ(depth, want.depth) << c.what;
        EXPECT_EQ(resolution, want.resolution) << c.what;
        // exiftool drops the spaces that end a description; the profile's own text keeps them.
        std::string description = profile.ToUTF8();
        while (!description.empty() && description.back() == ' ')
            description.pop_back();
        EXPECT_EQ(description, want.profile) << c.what;
    }
    // Not a TIFF file, nor a document: no information.
    const std::string junk = folder.File("junk.tif");
    ThumbMetaLib::testing::WriteBytes(junk, std::vector<uint8_t>(100, 'x'));
    ZFileSpec spec(Tarvik::CString(junk.c_str()));
    uint32_t width = 0, height = 0;
    Tarvik::CString profile;
    int32_t mode = 0, depth = 0, resolution = 0;
    EXPECT_FALSE(TessariumLibFormat::Instance()->GetImageInfo(spec, width, height, profile, mode, depth, resolution));
    // The mode started at 0, so -1 shows that a failed call still writes this output.
    EXPECT_EQ(mode, -1);
}

// Replaces the first `from` in the file by `to` of the same length.
void PatchFile(const std::string& path, const std::string& from, const std::string& to)
{
    std::vector<uint8_t> bytes = ThumbMetaLib::testing::ReadBytes(path);
    std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find(from);
    // In a helper, ASSERT returns only from the helper; the calling test is marked failed but runs
    // on.
    ASSERT_NE(at, std::string::npos);
    // Equal lengths keep the bytes after the patch in place, so the offsets stored in a TIFF file
    // still point to the right data.
    ASSERT_EQ(from.size(), to.size());
    std::copy(to.begin(), to.end(), bytes.begin() + at);
    ThumbMetaLib::testing::WriteBytes(path, bytes);
}

TEST(TessariumLibFormatTest, TIFFPacketsOfTag700)
{
    TempFolder folder;
    const std::string path = folder.File("packet.tif");
    ASSERT_EQ(ThumbMetaLib::testing::Shell("convert-im6.q16 -size 16x8 xc:'rgb(1,2,3)' tiff:'" + path + "'"), 0);
    ASSERT_EQ(ThumbMetaLib::testing::Shell("exiftool -q -overwrite_original -XMP-dc:Title=Lighthouse '" + path + "'"),
              0);
    const std::string packet = ThumbMetaLib::testing::Capture("exiftool -b -XMP '" + path + "'");
    // Guards the comparisons below: had exiftool written no packet, two empty strings would match
    // and prove nothing.
    ASSERT_NE(packet.find("Lighthouse"), std::string::npos);
    ZFileSpec spec(Tarvik::CString(path.c_str()));

    ThumbnailXMP read;
    EXPECT_EQ(TessariumLibFormat::Instance()->ReadXMP(spec, read, nullptr), 0);
    EXPECT_EQ(read.packet, packet);
    // With flags 1 the record receives the packet, with 0 it stays empty; the thumbnail is made in
    // both cases.
    for (uint32_t flags : {0u, 1u}) {
        ThumbnailInfo info;
        info.flags = flags;
        ASSERT_TRUE(TessariumLibFormat::Instance()->CreateThumbnail(spec, 160, &info)) << flags;
        EXPECT_EQ(info.xmp.packet, flags ? packet : std::string()) << flags;
    }

    // A packet that does not parse: a decode that asks for it answers nothing, one that does
    // not ask decodes, and the XMP read leaves the caller's packet as it was.
    const std::string broken = folder.File("broken.tif");
    ThumbMetaLib::testing::WriteBytes(broken, ThumbMetaLib::testing::ReadBytes(path));
    // The closing tag no longer matches its opening tag, so the packet is not well-formed XML,
    // while the TIFF structure around it is unchanged.
    PatchFile(broken, "</rdf:RDF>", "</rdf:RDX>");
    ZFileSpec brokenSpec(Tarvik::CString(broken.c_str()));
    // The default flags ask for the packet, which is why only the record below has to clear them.
    ThumbnailInfo asks;
    EXPECT_FALSE(TessariumLibFormat::Instance()->CreateThumbnail(brokenSpec, 160, &asks));
    ThumbnailInfo quiet;
    quiet.flags = 0;
    EXPECT_TRUE(TessariumLibFormat::Instance()->CreateThumbnail(brokenSpec, 160, &quiet));
    ThumbnailXMP kept{"earlier"};
    // The result is 0 here as well as for a good packet, so it does not tell a caller whether a
    // packet was read. Only the packet itself shows that.
    EXPECT_EQ(TessariumLibFormat::Instance()->ReadXMP(brokenSpec, kept, nullptr), 0);
    EXPECT_EQ(kept.packet, "earlier");

    // Without tag 700 (tiffset removes it) there is no packet, and the decode stands.
    ASSERT_EQ(ThumbMetaLib::testing::Shell("tiffset -u 700 '" + broken + "'"), 0);
    ThumbnailInfo none;
    EXPECT_TRUE(TessariumLibFormat::Instance()->CreateThumbnail(brokenSpec, 160, &none));
    EXPECT_TRUE(none.xmp.packet.empty());
}

TEST(TessariumLibFormatTest, TheRecordTakesResolutionAndXMPWhenAsked)
{
    psdtest::Spec s = Constant(3, 3, {1, 2, 3});
    s.resolution = 240;
    s.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    const auto bytes = psdtest::Write(s).bytes;
    TempFolder folder;
    for (uint32_t flags : {0u, 1u}) {
        ThumbnailInfo info;
        // The flag governs the packet alone: resolution and colour mode are expected under both
        // values.
        info.flags = flags;
        ASSERT_TRUE(Thumbnail(folder, "xmp.psd", bytes, 160, &info));
        EXPECT_EQ(info.resolution, 240u);
        EXPECT_EQ(info.colorMode, 3);
        EXPECT_EQ(info.xmp.packet, flags ? s.xmp : std::string()) << flags;
    }
}

TEST(TessariumLibFormatTest, TIFFFilesAreReadThroughLibtiff)
{
    TempFolder folder;
    struct Case {
        const char* what;
        std::string convert;  // ImageMagick arguments before the output
        uint32_t size, width, height;
        // The planes are RGB even for the gray file, whose 40% becomes 102 in all three. In the
        // alpha case 0.502 is stored as 128, so 0, 100 and 200 turn into 127, 177 and 227.
        int r, g, b;  // expected at the centre
    } cases[] = {
        {"rgb", "-size 40x30 xc:'rgb(10,200,30)'", 160, 40, 30, 10, 200, 30},
        {"reduced", "-size 400x100 xc:'rgb(90,60,250)'", 100, 100, 25, 90, 60, 250},
        // Half transparent over white: 255 - (255 - v) * 128 / 255.
        {"alpha", "-size 8x8 xc:'rgba(0,100,200,0.502)'", 160, 8, 8, 127, 177, 227},
        {"16-bit gray", "-size 8x8 xc:'gray(40%)' -colorspace Gray -depth 16", 160, 8, 8, 102, 102, 102},
    };
    for (const Case& c : cases) {
        const std::string path = folder.File(std::string(c.what) + ".tif");
        ASSERT_EQ(ThumbMetaLib::testing::Shell("convert-im6.q16 " + c.convert + " tiff:'" + path + "'"), 0);
        ZFileSpec spec(Tarvik::CString(path.c_str()));
        ThumbnailInfo info;
        auto p = TessariumLibFormat::Instance()->CreateThumbnail(spec, c.size, &info);
        ASSERT_TRUE(p) << c.what;
        EXPECT_EQ(p->mode, 3u);
        ASSERT_EQ(p->channels, 3u) << c.what;
        EXPECT_EQ(p->width, c.width) << c.what;
        EXPECT_EQ(p->height, c.height) << c.what;
        const int want[3] = {c.r, c.g, c.b};
        for (uint32_t plane = 0; plane < 3; ++plane)
            EXPECT_NEAR(Sample(*p, plane, p->width / 2, p->height / 2), want[plane], 2) << c.what << " " << plane;
    }
    // A file that only starts like a TIFF file gives nothing.
    const std::string cut = folder.File("cut.tif");
    // A little-endian header whose first directory is at offset 8. The entry count there is the
    // bytes 0 and 0xFF, that is 65280 entries of 12 bytes, far more than the 40-byte file can
    // hold.
    std::vector<uint8_t> head{'I', 'I', '*', 0, 8, 0, 0, 0, 0xFF, 0xFF};
    head.resize(40, 0);  // long enough to be taken for a TIFF file
    ThumbMetaLib::testing::WriteBytes(cut, head);
    ZFileSpec spec(Tarvik::CString(cut.c_str()));
    EXPECT_FALSE(Refusal(spec, 160).empty());
}

// TIFF files reach this road only when the camera raw plug-in hands them over, so
// their transparency is checked here rather than through the service: against
// ImageMagick's flattening of the source over white, reduced to our size.
TEST(TessariumLibFormatTest, TransparentTIFFsShowOverWhite)
{
    TempFolder folder;
    // Hidden colours are black where the source is clear, so showing them is plain to see.
    const std::string ramp = "-seed 7 -size 400x300 plasma: -alpha set -channel A -fx i/w +channel "
                             "-channel RGB -fx 'a == 0 ? 0 : u' +channel";
    struct Case {
        const char* what;
        std::string source, write;  // ImageMagick arguments of the source and of the TIFF
    } cases[] = {
        {"associated", ramp + " -depth 8", "-define tiff:alpha=associated"},
        {"unassociated", ramp + " -depth 8", "-define tiff:alpha=unassociated"},
        {"associated-16", ramp + " -depth 16", "-define tiff:alpha=associated"},
        {"unassociated-16", ramp + " -depth 16", "-define tiff:alpha=unassociated"},
        {"unassociated-lzw-strips", ramp + " -depth 8",
         "-define tiff:alpha=unassociated -compress LZW -define tiff:rows-per-strip=7"},
        {"tiled", ramp + " -depth 8", "-define tiff:alpha=associated -define tiff:tile-geometry=64x64"},
        {"clear", "-size 120x90 xc:'rgba(0,0,0,0)'", "-define tiff:alpha=unassociated"},
    };
    std::map<std::string, std::string> sources;  // made once each: -fx is slow
    for (const Case& c : cases) {
        // operator[] adds the empty entry before size() is read below, so the first picture is
        // source1.png. References into a std::map stay valid as entries are added.
        std::string& png = sources[c.source];
        if (png.empty()) {
            png = folder.File("source" + std::to_string(sources.size()) + ".png");
            ASSERT_EQ(ThumbMetaLib::testing::Shell("convert-im6.q16 " + c.source + " png:'" + png + "'"), 0) << c.what;
        }
        const std::string tif = folder.File(std::string(c.what) + ".tif");
        // The TIFF is written from the same PNG that is flattened below, so both sides of the
        // comparison start from the same pixels.
        ASSERT_EQ(ThumbMetaLib::testing::Shell("convert-im6.q16 '" + png + "' " + c.write + " tiff:'" + tif + "'"), 0)
            << c.what;
        ZFileSpec spec(Tarvik::CString(tif.c_str()));
        auto p = TessariumLibFormat::Instance()->CreateThumbnail(spec, 160, nullptr);
        ASSERT_TRUE(p) << c.what;
        ASSERT_EQ(p->channels, 3u) << c.what;
        // The "!" forces exactly our width and height, even where rounding changed the
        // proportions, so pixels can be compared one to one.
        const std::string want = ThumbMetaLib::testing::Capture(
            "convert-im6.q16 '" + png + "' -background white -flatten -thumbnail " + std::to_string(p->width) + "x" +
            std::to_string(p->height) + "! -depth 8 rgb:-");
        // The output must hold three bytes a pixel, or the indexing below would run past its end.
        ASSERT_EQ(want.size(), uint64_t(p->width) * p->height * 3) << c.what;
        double squares = 0;
        for (uint32_t y = 0; y < p->height; ++y)
            for (uint32_t x = 0; x < p->width; ++x)
                for (uint32_t plane = 0; plane < 3; ++plane) {
                    // ImageMagick's bytes are interleaved as RGB, ours are planar. The cast to
                    // uint8_t is needed because char may be signed, which would turn 200 into -56.
                    const double d = double(Sample(*p, plane, x, y)) -
                                     double(uint8_t(want[(uint64_t(y) * p->width + x) * 3 + plane]));
                    squares += d * d;
                }
        const double mse = squares / double(want.size());
        // Identical pictures have no error to divide by, so 99 dB stands in for infinity. The
        // limit of 40 dB below allows a mean square error of 65025 / 10000, about 6.5, or roughly
        // 2.5 levels.
        const double psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
        std::printf("%s over white: %.2f dB\n", c.what, psnr);
        // Our box reduction against ImageMagick's filtered one.
        EXPECT_GE(psnr, 40.0) << c.what;
    }
}

TEST(TessariumLibFormatTest, BadFilesGiveNoThumbnail)
{
    TempFolder folder;
    auto good = psdtest::Write(Constant(3, 3, {1, 2, 3})).bytes;
    // An empty file, one cut soon after the 26-byte PSD header, and one that lacks only its last
    // three bytes. The last shows that a nearly complete document is refused rather than shown in
    // part.
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        std::vector<uint8_t>(good.begin(), good.begin() + 40),
        std::vector<uint8_t>(good.begin(), good.end() - 3),
    };
    for (size_t i = 0; i < bad.size(); ++i)
        EXPECT_FALSE(Refusal(folder, "bad.psd", bad[i], 160).empty()) << i;
    // This file is never written, so the overload that takes a spec is used; the other one would
    // create it.
    ZFileSpec missing(Tarvik::CString(folder.File("missing.psd").c_str()));
    EXPECT_FALSE(Refusal(missing, 160).empty());
}

}  // namespace
