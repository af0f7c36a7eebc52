// The JPEG road end to end: files made by ImageMagick, cjpeg and exiftool, decoded
// by CreateThumbnail, and their colours checked against LittleCMS through Pillow.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "../Fixtures.h"
#include "../TestFormats.h"
#include "framework/core/Files.h"
#include "thumbmeta/ColorState.h"
#include "thumbmeta/FormatChoice.h"
#include "thumbmeta/FormatRegistry.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/JPEGFileFormat.h"

namespace ThumbMetaLib {
namespace {

using namespace ThumbMetaLib::testing;

// The tests of this suite share one folder, made before the first and deleted after the last.
// Files therefore outlive the test that wrote them, and a test that reuses a name has to write the
// file again before reading it.
class JPEGThumbnailTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { folder = new TempFolder; }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    static TempFolder* folder;

    // Goes through the full entry point with the JPEG format given, so scaling and colour
    // conversion are included but the choice of a format is not. A caller that does not care about
    // the retry flag passes null and a local one takes its place.
    std::shared_ptr<Pixels> Thumbnail(const std::string& path, uint32_t size, ThumbnailInfo& info,
                                      bool* retry = nullptr)
    {
        std::shared_ptr<Pixels> out;
        ZFileSpec spec = Spec(path);
        bool localRetry = false;
        CreateThumbnail(out, FBJPEGFormat::Instance().get(), spec, size, &info, retry ? retry : &localRetry, false);
        return out;
    }

    // The reference script takes profiles as file paths, so the engine's profile bytes are written
    // out first. Saving under a name already used replaces the earlier file.
    std::string SaveProfile(const HWLProfileRef& profile, const std::string& name)
    {
        Tarvik::CMemoryBlock bytes = GetProfileICCData(profile);
        std::vector<uint8_t> v(bytes.GetData(), bytes.GetData() + bytes.GetSize());
        std::string path = folder->File(name);
        WriteBytes(path, v);
        return path;
    }

    // The quadrant colours of the file through LittleCMS, from `source` ("-": embedded).
    std::vector<RGB> Expected(const std::string& jpeg, const std::string& source)
    {
        // The target is the engine's own sRGB profile rather than one from the system, so that a
        // difference in colours cannot come from two different definitions of sRGB.
        std::string srgb = SaveProfile(MakeSRGBProfile(), "srgb.icc");
        ColorState& state = ColorState::Get();
        std::ostringstream cmd;
        // The engine's current cInt and kpc settings are handed to the script. Both sides have to
        // convert with the same settings, or the comparison would measure the settings instead of
        // the conversion.
        cmd << "/usr/bin/python3 " << KV_SOURCE_DIR << "/tests/thumbmeta/formats/expected_colors.py '" << jpeg << "' '"
            << source << "' " << state.cInt << " '" << srgb << "' " << (state.kpc ? "bpc" : "none");
        std::istringstream lines(Capture(cmd.str()));
        std::vector<RGB> out;
        RGB c;
        // Reading stops at the first incomplete triple, so a script that fails yields a short or
        // empty list rather than an error. Callers that index the result rely on it having four
        // entries, one per quadrant.
        while (lines >> c.r >> c.g >> c.b)
            out.push_back(c);
        return out;
    }
};

TempFolder* JPEGThumbnailTest::folder = nullptr;

TEST_F(JPEGThumbnailTest, OneEighthDecodeOnlyWhenItStillReachesTheLimit)
{
    struct Case {
        int width, height;
        uint32_t limit, decodedWidth;
    } cases[] = {
        {640, 480, 256, 640},                          // an eighth (80) would be smaller than asked
        {2000, 1500, 256, 2000},                       // 250 < 256
        {2048, 1536, 256, 256},                        // exactly reaches the limit
        {2000, 1500, 128, 250},  {400, 300, 64, 400},  // small files are never reduced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " for " + std::to_string(c.limit));
        std::string path = folder->File("eighth.jpg");
        // Without chroma subsampling the codec has no larger colour blocks to round up to, so the
        // decoded width follows from the picture width alone. Each case overwrites the same file.
        ASSERT_EQ(0, Shell("convert-im6.q16 -size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                           " gradient:red-blue -sampling-factor 1x1 " + path));
        Tarvik::CFile file(Tarvik::CString(path.c_str()));
        Tarvik::CFileContainer container(file, 0);
        FBJPEGStream stream;
        std::shared_ptr<Pixels> decoded;
        // The stream is called directly to see the size before any scaling. The entry point
        // further down returns the scaled picture, which would hide whether the one-eighth decode
        // was used.
        stream.Decode(decoded, &container, c.limit, nullptr);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(c.decodedWidth, decoded->width);
        std::shared_ptr<Pixels> thumb;
        ZFileSpec spec = Spec(path);
        ThumbnailInfo info;
        bool retry = false;
        CreateThumbnail(thumb, FBJPEGFormat::Instance().get(), spec, c.limit, &info, &retry, false);
        ASSERT_TRUE(thumb);
        // The pictures are landscape, so the width is the side that has to meet the limit,
        // whichever decode was chosen.
        EXPECT_EQ(std::min<uint32_t>(c.limit, uint32_t(c.width)), thumb->width);
    }
}

TEST_F(JPEGThumbnailTest, LargeFileComesBackAtOneEighthThenScaledToTheLimit)
{
    std::string path = folder->File("big.jpg");
    // The 2x2 sampling is deliberate: it gives chroma blocks of 16 picture rows, and 3000 is not a
    // multiple of 16.
    ASSERT_EQ(0, Shell("convert-im6.q16 -size 4000x3000 gradient:red-blue -quality 80 -sampling-factor 2x2 " + path));
    // The decode alone: one eighth, interleaved blue, green, red, 255.
    Tarvik::CFile file(Tarvik::CString(path.c_str()));
    Tarvik::CFileContainer container(file, 0);
    ThumbnailInfo record;
    FBJPEGStream stream;
    std::shared_ptr<Pixels> decoded;
    stream.Decode(decoded, &container, 256, &record);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(500u, decoded->width);
    // 3000 rows need 188 chroma blocks of 16, and each gives 2 rows at one eighth, which makes
    // 376.
    EXPECT_EQ(376u, decoded->height);  // the codec rounds up to whole chroma blocks
    // The covered height records how much of the decode is picture: 375 rows, so the last of the
    // 376 is padding. The scaling needs it to keep the picture's proportions.
    EXPECT_EQ(3000 / 8.0, decoded->coveredHeight);
    EXPECT_EQ(kLayoutInterleaved, decoded->layout);
    EXPECT_EQ(4u, decoded->channels);
    EXPECT_EQ(3u, decoded->mode);
    EXPECT_EQ(500u, record.width);
    RGB top = PixelAt(*decoded, 250, 2);
    EXPECT_GT(top.r, 230);
    EXPECT_LT(top.b, 25);
    // The fourth byte must be 255 in each pixel, the padding row included.
    for (uint32_t y = 0; y < decoded->height; ++y)
        for (uint32_t x = 0; x < decoded->width; ++x)
            ASSERT_EQ(255, decoded->GetAddress()[y * decoded->rowBytes + 4 * x + 3]);

    // The entry point: scaled to fit 256 (width wins) and converted into sRGB.
    ThumbnailInfo info;
    auto thumb = Thumbnail(path, 256, info);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(256u, thumb->width);
    EXPECT_EQ(3000u * 256 / 4000, thumb->height);  // the picture's proportions, not the padded decode's
    EXPECT_EQ(1, thumb->converted);
    EXPECT_EQ(4u, thumb->channels);
    EXPECT_EQ(3u, thumb->mode);
    // Untagged RGB is taken to be in the RGB working space, here sRGB: the scaled pixels
    // are only marked converted and keep the decoder's pixels (blue, green, red, filler).
    EXPECT_EQ(kLayoutInterleaved, thumb->layout);
    EXPECT_EQ(255, thumb->GetAddress()[3]);
    // The gradient runs from red at the top to blue at the bottom, so one pixel near each end
    // shows both that the rows are in order and that red and blue are not exchanged.
    RGB first = PixelAt(*thumb, 128, 1), last = PixelAt(*thumb, 128, thumb->height - 2);
    EXPECT_GT(first.r, 200);
    EXPECT_GT(last.b, 200);
}

TEST_F(JPEGThumbnailTest, ADecodeShowsNothingOfTheLastDecodeOfTheSameSize)
{
    // A file cut halfway through its scan, decoded at one eighth on one thread right
    // after a white file and right after a black one of the same size: the decode takes
    // the memory of the one before, and wherever the codec writes nothing (the padding
    // of rows of one-byte pixels, a scan's end) the earlier pixels would show. Both
    // decodes must be the same bytes, and the rows that the scan reaches whole must be
    // djpeg's.
    struct Case {
        const char* name;
        int width;
        const char* options;
        const char* djpeg;
        const char* before;  // files of the same decode bytes: 4 x 260 x 32 = 260 x 128
    } cases[] = {
        {"colour", 2048, "", "-ppm", "2048x1024"},
        {"grey, rows of 257 pixels after colour", 2050, "-colorspace Gray", "-pnm", "2080x256"},
    };
    // The earlier file has to match in bytes, not in shape. The grey picture decodes to 257 pixels
    // a row, padded to 260, by 128 rows, which is 33,280 bytes; 2080 x 1024 / 4 in colour gives
    // 260 x 32 pixels of four bytes, the same number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string size = std::to_string(c.width) + "x1024";
        const std::string white = folder->File("white.jpg"), black = folder->File("black.jpg"),
                          whole = folder->File("whole.jpg"), cut = folder->File("cut.jpg");
        // The colour type is forced because ImageMagick would otherwise store a plain white or
        // black picture as grey, and its decode would no longer have the size the case needs.
        for (const auto& [path, colour] : {std::pair{white, "white"}, {black, "black"}})
            ASSERT_EQ(0, Shell("convert-im6.q16 -size " + std::string(c.before) + " xc:" + colour + " -type TrueColor" +
                               " -sampling-factor 1x1 '" + path + "'"));
        // The fixed seed makes the random picture the same on each run, so a failure can be
        // repeated.
        ASSERT_EQ(0, Shell("convert-im6.q16 -seed 3 -size 256x128 plasma:fractal -scale " + size + "! " + c.options +
                           " -sampling-factor 1x1 -quality 92 '" + whole + "'"));
        std::vector<uint8_t> bytes = ReadBytes(whole);
        // Half of the bytes keeps the headers and the start of the scan, so the decode begins
        // normally and then runs out of data.
        bytes.resize(bytes.size() / 2);
        WriteBytes(cut, bytes);
        // The reference comes from the whole file, so it is valid for the rows that the cut file
        // still reaches.
        std::istringstream in(Capture("djpeg -scale 1/8 " + std::string(c.djpeg) + " '" + whole + "'"));
        std::string magic;
        uint32_t width = 0, height = 0, maximum = 0;
        in >> magic >> width >> height >> maximum;
        // Reading the maximum leaves the single whitespace byte after it in the stream. It has to
        // be skipped, or the samples would be shifted by one.
        in.get();
        const uint32_t samples = magic == "P6" ? 3 : 1;
        std::vector<uint8_t> expected(size_t(width) * height * samples);
        in.read(reinterpret_cast<char*>(expected.data()), std::streamsize(expected.size()));
        ASSERT_TRUE(in);
        // Widths are rounded up: 2048 gives 256 and 2050 gives 257. A mismatch would put the
        // indexing of the expected samples below out of step.
        ASSERT_EQ(uint32_t(c.width + 7) / 8, width);

        FBFileFormat* format = FBJPEGFormat::Instance().get();
        // The first thumbnail is a temporary that is destroyed at the end of its statement, so its
        // memory is free again when the cut file is decoded. Keeping it in a variable would defeat
        // the test.
        auto decodeAfter = [&](const std::string& before) {
            ZFileSpec first = Spec(before), second = Spec(cut);
            EXPECT_TRUE(format->CreateThumbnail(first, 256, nullptr));
            return format->CreateThumbnail(second, 256, nullptr);
        };
        auto afterWhite = decodeAfter(white);
        auto afterBlack = decodeAfter(black);
        ASSERT_TRUE(afterWhite && afterBlack);
        ASSERT_EQ(width, afterWhite->width);
        ASSERT_EQ(height, afterWhite->height);
        // Equal sizes are required first, because the comparison below reads that many bytes from
        // both pictures.
        ASSERT_EQ(afterWhite->GetByteSize(), afterBlack->GetByteSize());
        EXPECT_EQ(0,
                  std::memcmp(afterWhite->GetAddress(), afterBlack->GetAddress(), size_t(afterWhite->GetByteSize())));
        int far = 0;
        // Half of the file's bytes need not hold half of its rows. Comparing only the top quarter,
        // 32 of 128 rows, stays well inside what the scan reaches.
        for (uint32_t y = 0; y < height / 4; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const RGB ours = PixelAt(*afterWhite, x, y);
                const uint8_t* theirs = &expected[(size_t(y) * width + x) * samples];
                // For colour the three reads are bytes 0, 1 and 2. With one sample a pixel they
                // all fall on the same byte, so the same check serves grey pictures.
                const uint8_t* last = theirs + samples - 1;
                far += std::abs(ours.r - theirs[0]) > 3 || std::abs(ours.g - theirs[samples / 2]) > 3 ||
                       std::abs(ours.b - *last) > 3;
            }
        }
        EXPECT_EQ(0, far);
    }
}

TEST_F(JPEGThumbnailTest, ColoursMatchLittleCMSForEveryKindOfFile)
{
    ColorState& state = ColorState::Get();
    // The working profiles are the reference source for files without a usable profile of their
    // own, so they are saved once for the script and used by several cases.
    const std::string rgbProfile = SaveProfile(state.GetRGBProfile(), "work-rgb.icc");
    const std::string cmykProfile = SaveProfile(state.GetCMYKProfile(), "work-cmyk.icc");
    const std::string grayProfile = SaveProfile(state.GetGrayProfile(), "work-gray.icc");
    const std::string quad = QuadrantCommand(2400, 1800);
    struct Case {
        const char* name;
        std::string make;
        std::string source;  // "-" for the embedded profile
        int segments;        // APP2 segments the profile takes, 0 for none
    };
    const std::string gs = "/usr/share/color/icc/ghostscript/";
    // Each @ stands for the quoted path of the file and is filled in by the loop below, which lets
    // one command name the file several times.
    std::vector<Case> cases = {
        {"baseline.jpg", quad + " -quality 95 @", rgbProfile, 0},
        {"progressive.jpg", quad + " -quality 95 -interlace JPEG @", rgbProfile, 0},
        {"gray.jpg", quad + " -colorspace gray pgm:- | cjpeg -grayscale -quality 95 -outfile @", grayProfile, 0},
        {"cmyk.jpg", quad + " -colorspace CMYK -quality 95 @", cmykProfile, 0},
        {"cmyk-icc.jpg",
         quad + " -colorspace CMYK -quality 95 @ && exiftool -q -overwrite_original '-ICC_Profile<=" + gs +
             "default_cmyk.icc' @",
         "-", 3},
        {"a98.jpg", quad + " -quality 95 @ && exiftool -q -overwrite_original '-ICC_Profile<=" + gs + "a98.icc' @", "-",
         1},
        // A profile of another colour space than the pixels' is no profile: the working
        // space of the file's mode converts it.
        {"gray-srgb.jpg",
         quad +
             " -colorspace gray pgm:- | cjpeg -grayscale -quality 95 -outfile @ && exiftool -q "
             "-overwrite_original '-ICC_Profile<=" +
             gs + "srgb.icc' @",
         grayProfile, 1},
        {"cmyk-srgb.jpg",
         quad + " -colorspace CMYK -quality 95 @ && exiftool -q -overwrite_original '-ICC_Profile<=" + gs +
             "srgb.icc' @",
         cmykProfile, 1},
        {"rgb-gray.jpg",
         quad + " -quality 95 @ && exiftool -q -overwrite_original '-ICC_Profile<=" + gs + "sgray.icc' @", rgbProfile,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder->File(c.name);
        std::string make = c.make;
        // The search starts from the beginning each time, so the loop ends only because the path
        // put in contains no @ itself.
        for (size_t at; (at = make.find('@')) != std::string::npos;)
            make.replace(at, 1, "'" + path + "'");
        ASSERT_EQ(0, Shell(make));
        // This checks the test file rather than the decoder: the CMYK profile must really be
        // spread over three segments, or the case would not exercise the gathering of segments.
        if (c.segments) {
            std::string count = Capture("exiftool -v3 '" + path + "' | grep -c 'JPEG APP2'");
            EXPECT_EQ(c.segments, std::stoi(count));
        }
        std::vector<RGB> expected = Expected(path, c.source);
        // The quadrant loop indexes four entries, so a failed script has to stop the test here.
        ASSERT_EQ(4u, expected.size());
        // 256 takes the one-eighth decode, 1024 the full one.
        for (uint32_t size : {256u, 1024u}) {
            SCOPED_TRACE(size);
            ThumbnailInfo info;
            auto thumb = Thumbnail(path, size, info);
            ASSERT_TRUE(thumb);
            EXPECT_EQ(size, thumb->width);
            // The source is 2400 x 1800, so 256 gives 192 rows and 1024 gives 768.
            EXPECT_EQ(size * 3 / 4, thumb->height);
            EXPECT_EQ(1, thumb->converted);
            // Only a profile that was actually used is expected in the record. The cases with a
            // profile of the wrong colour space name a working profile as their source and skip
            // this.
            if (c.source == "-") {
                EXPECT_NE(std::string::npos, info.xmp.packet.find("ICCProfile")) << info.xmp.packet;
                EXPECT_TRUE(info.profileName.HasText());
            }
            // The samples are taken at the centres of the quadrants, away from the borders where
            // scaling and JPEG blocks mix neighbouring colours.
            const uint32_t xs[2] = {thumb->width / 4, thumb->width * 3 / 4},
                           ys[2] = {thumb->height / 4, thumb->height * 3 / 4};
            for (int q = 0; q < 4; ++q) {
                // The quadrants run left to right and then top to bottom: q 2 is the left column
                // of the lower row. The script's lines have to come in the same order.
                RGB got = PixelAt(*thumb, xs[q % 2], ys[q / 2]);
                // Tolerance: JPEG quantisation of a 95-quality file and 8-bit rounding differences
                // between our engine's and Pillow's LittleCMS transforms.
                EXPECT_NEAR(expected[q].r, got.r, 6) << "quadrant " << q;
                EXPECT_NEAR(expected[q].g, got.g, 6) << "quadrant " << q;
                EXPECT_NEAR(expected[q].b, got.b, 6) << "quadrant " << q;
            }
        }
    }
}

TEST_F(JPEGThumbnailTest, ADamagedEmbeddedProfileIsIgnoredWithALogLine)
{
    const std::string plain = folder->File("plain.jpg"), damaged = folder->File("damaged-icc.jpg");
    ASSERT_EQ(0, Shell(QuadrantCommand(2400, 1800) + " -quality 95 '" + plain + "'"));
    // One APP2 profile segment whose 200 bytes are no profile, right after the start marker.
    std::vector<uint8_t> bytes = ReadBytes(plain), garbage(200);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 37 + 11);
    // The segment length counts its own 2 bytes, the 14 bytes of header and the 200 of data. The
    // sum, 216, fits the low byte, so the high byte can stay 0.
    std::vector<uint8_t> segment = {0xFF, 0xE2, 0, uint8_t(2 + 14 + garbage.size())};
    const char tag[] = "ICC_PROFILE";
    // sizeof includes the closing zero, which belongs to the 12-byte signature.
    segment.insert(segment.end(), tag, tag + sizeof tag);
    // The two bytes are the number of this chunk and the count of chunks, both 1. The segment is
    // well formed, so only the profile data itself is bad.
    segment.push_back(1);
    segment.push_back(1);
    segment.insert(segment.end(), garbage.begin(), garbage.end());
    // Offset 2 is just behind the two-byte start marker, so the picture's own segments follow
    // unchanged.
    bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
    WriteBytes(damaged, bytes);

    // Untagged: the working RGB space converts it, as it does the file without the segment.
    const std::vector<RGB> expected = Expected(plain, SaveProfile(ColorState::Get().GetRGBProfile(), "work.icc"));
    ThumbnailInfo info;
    ::testing::internal::CaptureStderr();
    auto thumb = Thumbnail(damaged, 256, info);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(256u, thumb->width);
    const uint32_t xs[2] = {thumb->width / 4, thumb->width * 3 / 4}, ys[2] = {thumb->height / 4, thumb->height * 3 / 4};
    for (int q = 0; q < 4; ++q) {
        RGB got = PixelAt(*thumb, xs[q % 2], ys[q / 2]);
        EXPECT_NEAR(expected[q].r, got.r, 6) << "quadrant " << q;
        EXPECT_NEAR(expected[q].g, got.g, 6) << "quadrant " << q;
        EXPECT_NEAR(expected[q].b, got.b, 6) << "quadrant " << q;
    }
    // The message must end with the path, so that a reader of the log can tell which file lost its
    // profile.
    EXPECT_NE(std::string::npos, log.find("embedded colour profile is damaged, ignored: " + damaged)) << log;
}

TEST_F(JPEGThumbnailTest, SmallFilesAreDecodedWholeAndKeepTheirMode)
{
    std::string rgb = folder->File("small.jpg"), gray = folder->File("small-gray.jpg");
    ASSERT_EQ(0, Shell(QuadrantCommand(400, 300) + " -quality 90 '" + rgb + "'"));
    ASSERT_EQ(0,
              Shell(QuadrantCommand(400, 300) + " -colorspace gray pgm:- | cjpeg -grayscale -outfile '" + gray + "'"));
    // A limit of 0 asks for the whole picture. At 256 the whole picture is expected too, since an
    // eighth of 400 is only 50. Colour takes four bytes a pixel with the filler, grey only one.
    struct Case {
        std::string path;
        uint32_t limit, mode, channels;
    } cases[] = {{rgb, 256, 3, 4}, {rgb, 0, 3, 4}, {gray, 0, 1, 1}, {gray, 256, 1, 1}};
    for (const Case& c : cases) {
        Tarvik::CFile file(Tarvik::CString(c.path.c_str()));
        Tarvik::CFileContainer container(file, 0);
        std::shared_ptr<Pixels> p;
        DecodeJPEG(p, &container, c.limit, false);
        ASSERT_TRUE(p);
        EXPECT_EQ(400u, p->width);
        EXPECT_EQ(300u, p->height);
        EXPECT_EQ(c.mode, p->mode);
        EXPECT_EQ(c.channels, p->channels);
    }
}

TEST_F(JPEGThumbnailTest, ExifOrientationAndColourSpaceCases)
{
    std::string base = folder->File("exif-base.jpg");
    ASSERT_EQ(0, Shell(QuadrantCommand(320, 240) + " -quality 90 '" + base + "'"));
    HWLProfileRef srgb = MakeSRGBProfile(), wide = MakeProfileGZ98();
    struct Case {
        const char* name;
        const char* tags;
        // 0 means that the file carries no orientation tag, as in the cases that set only a colour
        // space.
        uint16_t orientation;
        const HWLProfileRef* profile;  // null: none found
    } cases[] = {
        {"o6.jpg", "-IFD0:Orientation=6 -n", 6, nullptr},
        {"cs1.jpg", "-ExifIFD:ColorSpace=1 -n", 0, &srgb},
        {"r03.jpg", "-InteropIndex=R03 -ExifIFD:ColorSpace=65535 -n", 0, &wide},
        {"r98.jpg", "-InteropIndex=R98 -ExifIFD:ColorSpace=65535 -n", 0, &srgb},
        {"uncal.jpg", "-ExifIFD:ColorSpace=65535 -n -IFD0:Orientation=3", 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder->File(c.name);
        // Each case starts from a fresh copy of the base file, so tags written for one case do not
        // carry over to the next.
        ASSERT_EQ(0, Shell("cp '" + base + "' '" + path + "' && exiftool -q -overwrite_original " + c.tags + " '" +
                           path + "'"));
        ThumbnailInfo info;
        // The format is called directly instead of the entry point, so the profile and orientation
        // checked are what the format itself reports for the file.
        auto thumb = FBJPEGFormat::Instance()->CreateThumbnail(*std::make_unique<ZFileSpec>(Spec(path)), 256, &info);
        ASSERT_TRUE(thumb);
        EXPECT_EQ(c.orientation, info.orientation);
        FBFileFormat* format = FBJPEGFormat::Instance().get();
        // The format object keeps the answer of its latest decode, so it is asked here, before the
        // next case decodes another file.
        EXPECT_EQ(c.profile != nullptr, format->HasColorProfile());
        if (c.profile) {
            HWLProfileRef found;
            format->GetColorProfile(found);
            EXPECT_TRUE(ProfilesEqual(*c.profile, found));
            EXPECT_EQ(GetProfileDescription(*c.profile).ToUTF8(), info.profileName.ToUTF8());
        }
    }
}

TEST_F(JPEGThumbnailTest, EncodedThumbnailsCarryTheirMarkerAndProfile)
{
    // Smooth ramps (red across, green down, blue fixed) in blue-green-red-x pixels.
    auto pixels = Pixels::Create(40, 30, false, 3, kLayoutInterleaved, 1, 4, true);
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 40; ++x) {
            uint8_t* px = pixels->GetAddress() + y * pixels->rowBytes + 4 * x;
            // The largest values are 20 + 7 * 29 = 223 and 10 + 6 * 39 = 244, so neither ramp
            // wraps around in a byte.
            px[0] = 90, px[1] = uint8_t(20 + 7 * y), px[2] = uint8_t(10 + 6 * x), px[3] = 255;
        }
    Tarvik::CMemoryContainer out;
    ASSERT_TRUE(pixels->EncodeJPEG(&out, 10, true));
    std::string path = folder->File("encoded.jpg");
    WriteBytes(path, std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetLength()));
    // djpeg decodes the ramps with the channels in their places, and exiftool sees the
    // sRGB profile.
    const std::string ppm = path + ".ppm";
    ASSERT_EQ(0, Shell("djpeg -pnm -outfile '" + ppm + "' '" + path + "'"));
    std::vector<uint8_t> decoded = ReadBytes(ppm);
    ASSERT_GE(decoded.size(), size_t(40 * 30 * 3));
    // The samples are the last 3600 bytes of the file, which saves parsing the header in front of
    // them.
    const uint8_t* rgb = decoded.data() + decoded.size() - 40 * 30 * 3;
    int worst = 0;
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 40; ++x) {
            const uint8_t* want = pixels->GetAddress() + y * pixels->rowBytes + 4 * x;
            const uint8_t* got = rgb + (y * 40 + x) * 3;
            // The file has red first and our pixels have blue first, so channel c is compared with
            // byte 2 - c.
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(got[c]) - int(want[2 - c])));
        }
    EXPECT_LE(worst, 8);  // quality 10 of 12 on smooth ramps, 4:2:0 chroma
    EXPECT_NE(std::string::npos, Capture("exiftool -ProfileDescription '" + path + "'").find("sRGB"));
    // Writing left the position at the end of the container; the decoder reads from the current
    // position, so it has to go back to the start.
    out.SetPosition(0);
    ThumbnailInfo info;
    FBJPEGStream stream;
    std::shared_ptr<Pixels> back;
    stream.Decode(back, &out, 0, &info);
    ASSERT_TRUE(back);
    // The reader learns from the file alone that its pixels are already converted.
    EXPECT_EQ(1, back->converted);
    EXPECT_TRUE(stream.HasColorProfile());

    // CMYK pixels are written as the file's inverted samples and left as they were.
    auto cmyk = Pixels::Create(16, 16, false, 4, kLayoutInterleaved, 0, 4, true);
    // One channel differs strongly from the other three, so a swapped channel would show. So would
    // a missing inversion, which would turn 200 into 55.
    for (uint32_t i = 0; i < cmyk->rowBytes * 16; ++i)
        cmyk->GetAddress()[i] = uint8_t(i % 4 == 0 ? 200 : 20);
    std::vector<uint8_t> before(cmyk->GetAddress(), cmyk->GetAddress() + cmyk->rowBytes * 16);
    Tarvik::CMemoryContainer cmykOut;
    ASSERT_TRUE(cmyk->EncodeJPEG(&cmykOut, 12, false));
    EXPECT_EQ(0, std::memcmp(before.data(), cmyk->GetAddress(), before.size()));
    cmykOut.SetPosition(0);
    std::shared_ptr<Pixels> cmykBack;
    DecodeJPEG(cmykBack, &cmykOut, 0, false);
    ASSERT_TRUE(cmykBack);
    EXPECT_EQ(4u, cmykBack->mode);
    EXPECT_NEAR(200, cmykBack->GetAddress()[0], 3);
    EXPECT_NEAR(20, cmykBack->GetAddress()[1], 3);
}

TEST_F(JPEGThumbnailTest, ICCSegmentsAreSplitAtTheRightPlaces)
{
    // A profile of three chunks: two of 65,400 bytes and the rest.
    std::vector<uint8_t> src = ReadBytes("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    // The profile must be larger than two full chunks, or a third segment would not be needed and
    // the split would go untested.
    ASSERT_GT(src.size(), 2 * kICCChunkBytes);
    auto pixels = Pixels::Create(8, 8, false, 4, kLayoutInterleaved, 0, 4, true);
    // The picture content does not matter here, but it is set to zero so that the encoder does not
    // read undefined bytes.
    std::memset(pixels->GetAddress(), 0, pixels->rowBytes * 8);
    Tarvik::CMemoryBlock bytes(uint32_t(src.size()));
    std::memcpy(bytes.GetData(), src.data(), src.size());
    pixels->profile = MakeProfileFromICC(bytes);
    ASSERT_TRUE(IsProfileValid(pixels->profile));
    Tarvik::CMemoryContainer out;
    ASSERT_TRUE(pixels->EncodeJPEG(&out, 8, true));
    std::string path = folder->File("split.jpg");
    WriteBytes(path, std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetLength()));
    // exiftool reassembles the chunks into the profile's bytes.
    Tarvik::CMemoryBlock written = GetProfileICCData(pixels->profile);
    std::string copy = folder->File("split.icc");
    ASSERT_EQ(0, Shell("exiftool -b -ICC_Profile '" + path + "' -w! %0f'" + copy + "'"));
    // The comparison is with the bytes the engine gives for the profile, since those are what the
    // encoder has to write; the file read at the start need not be the same byte for byte.
    EXPECT_EQ(std::vector<uint8_t>(written.GetData(), written.GetData() + written.GetSize()), ReadBytes(copy));
    // Rounding up counts the last, partly filled chunk as a segment of its own.
    const size_t expectedSegments = (written.GetSize() + kICCChunkBytes - 1) / kICCChunkBytes;
    EXPECT_EQ(3u, expectedSegments);
    // Each segment carries 14 bytes of header, the 12-byte signature and the two chunk numbers, so
    // a full chunk of 65,400 shows as 65,414 and the last one as the rest plus 14.
    EXPECT_EQ("65414\n65414\n" + std::to_string(written.GetSize() - 2 * kICCChunkBytes + 14) + "\n",
              Capture("exiftool -v3 '" + path + "' | sed -n 's/JPEG APP2 (\\([0-9]*\\) bytes.*/\\1/p'"));
    // And our reader finds the same profile after the third segment.
    out.SetPosition(0);
    FBJPEGStream stream;
    ThumbnailInfo info;
    std::shared_ptr<Pixels> back;
    stream.Decode(back, &out, 0, &info);
    ASSERT_TRUE(stream.HasColorProfile());
    HWLProfileRef found;
    stream.GetColorProfile(found);
    EXPECT_TRUE(ProfilesEqual(found, pixels->profile));
}

TEST_F(JPEGThumbnailTest, ContainerReaderBounds)
{
    Tarvik::CMemoryContainer c;
    const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    c.Write(bytes, 10);
    c.SetPosition(0);
    FBJPEGContainerReader reader(&c);
    EXPECT_FALSE(reader.Skip(10));  // exactly to the end fails
    // This also shows that the failed skip left the position alone: nine bytes from the start lead
    // to the last one, whose value 10 is read next.
    EXPECT_TRUE(reader.Skip(9));
    uint8_t out[4] = {};
    uint32_t actual = 0;
    EXPECT_FALSE(reader.Read(out, 4, &actual));  // one byte left: short read
    EXPECT_EQ(1u, actual);
    EXPECT_EQ(10, out[0]);
    EXPECT_FALSE(reader.Read(out, 1, &actual));  // nothing left
    // A reader without a container fails each request instead of crashing, and Read accepts a null
    // pointer for the count.
    FBJPEGContainerReader none(nullptr);
    EXPECT_FALSE(none.Skip(1));
    EXPECT_FALSE(none.Read(out, 1, nullptr));
}

TEST_F(JPEGThumbnailTest, JPEGFilesGoToTheBuiltInFormatBeforeAnyPluginThatListsJpg)
{
    // A plug-in format of higher priority that takes "jpg", registered first as the
    // plug-in host does; the built-in JPEG format then registers the real way.
    FormatRegistry::ClearForTesting();
    // The plug-in also lists png, which the built-in format does not take, so the last case proves
    // that the plug-in is really registered and can be chosen.
    auto plugin = std::make_shared<testing::TestFormat>("plugin", 5, "jpg, jpeg, jpe, png");
    FormatRegistry::Add(plugin);
    RegisterJPEGFormat();
    struct Case {
        const char* name;
        bool jpeg;
    } cases[] = {{"photo.jpg", true}, {"photo.JPEG", true}, {"photo.Jpe", true}, {"photo.png", false}};
    for (const Case& c : cases) {
        // The files are never written, so the choice has to rest on the name alone; the mixed
        // capitals show that case does not matter.
        ZFileSpec file = Spec(folder->File(c.name));
        FBFileFormat* chosen = FindFormatForFile(file);
        EXPECT_EQ(c.jpeg ? FBJPEGFormat::Instance().get() : plugin.get(), chosen) << c.name;
    }
    // The registry is shared by the whole process, so it is emptied again for the tests that
    // follow.
    FormatRegistry::ClearForTesting();
}

TEST_F(JPEGThumbnailTest, RegisteredAtLibraryStartAndChosenForJPEGFiles)
{
    FormatRegistry::ClearForTesting();
    RegisterJPEGFormat();
    ASSERT_EQ(1u, FormatRegistry::Count());
    FBFileFormat* format = FormatRegistry::At(0);
    EXPECT_TRUE(format->HasExtension("jpg"));
    EXPECT_TRUE(format->HasExtension("JPEG"));
    EXPECT_EQ("JPEG file", format->GetKindName().ToUTF8());

    // With no format given, the file's format is chosen.
    std::string path = folder->File("chosen.jpg");
    ASSERT_EQ(0, Shell(QuadrantCommand(300, 200) + " '" + path + "'"));
    ZFileSpec spec = Spec(path);
    std::shared_ptr<Pixels> out;
    ThumbnailInfo info;
    // The flag starts as true so that the check below proves that a successful call sets it to
    // false.
    bool retry = true;
    CreateThumbnail(out, nullptr, spec, 100, &info, &retry, false);
    ASSERT_TRUE(out);
    EXPECT_FALSE(retry);
    EXPECT_EQ(100u, out->width);
    // 200 * 100 / 300 is 66.67, and the fraction is cut off, not rounded.
    EXPECT_EQ(66u, out->height);
    // The record keeps the width from before the scaling, not the thumbnail's 100.
    EXPECT_EQ(300u, info.width);

    // A movie file that nothing takes asks for the main thread; a TIFF does not.
    for (const char* name : {"clip.mov", "scan.tif"}) {
        std::string junk = folder->File(name);
        // The content is the same meaningless byte 64 times, so no decoder can take the file and
        // only its extension is left to go by.
        WriteBytes(junk, std::vector<uint8_t>(64, 0x41));
        ZFileSpec junkSpec = Spec(junk);
        // The variables are reused on purpose: out still holds the earlier thumbnail on the first
        // pass and has to be cleared, and retry is true after the movie and has to be set back for
        // the TIFF.
        CreateThumbnail(out, FBUnknownFileFormat::Instance().get(), junkSpec, 100, &info, &retry, false);
        EXPECT_FALSE(out);
        EXPECT_EQ(std::string(name) == "clip.mov", retry) << name;
    }
    FormatRegistry::ClearForTesting();
}

}  // namespace
}  // namespace ThumbMetaLib
