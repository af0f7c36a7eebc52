// Movie frames and first images against ffmpeg's and ImageMagick's pictures of the
// same files, made at test time; the movie-header reader over hand-built boxes; the
// bounds against hostile and oversized files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/movie/Movie.h"
#include "tests/platform/movie/MovieTestSupport.h"
#include "platform/movie/PngPixels.h"
#include "platform/movie/StillRows.h"

namespace platform::movie {
namespace {

using movie_test::Output;
using movie_test::Shell;
using movie_test::ToRGB;

std::string Folder()
{
    static const std::string folder = movie_test::MadeFolder("kv-movie-test");
    return folder;
}

std::string PathOf(const std::string& name)
{
    return Folder() + "/" + name;
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    const double mse = sum / double(a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::vector<uint8_t> FfmpegFrame(const std::string& path, double seconds, uint32_t w, uint32_t h)
{
    char command[1024];
    std::snprintf(command, sizeof command,
                  "ffmpeg -v error -ss %.3f -i '%s' -frames:v 1 -vf scale=%u:%u -f rawvideo -pix_fmt rgb24 -", seconds,
                  path.c_str(), w, h);
    return Output(command);
}

std::string TestMovie(const std::string& name, const std::string& extra = "-t 3")
{
    const std::string path = PathOf(name);
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=25 " + extra + " '" + path + "'");
    return path;
}

// The frame the movie shows at 45 frames of 25 per second in, else at the start.
constexpr double kStepSeconds = 45.0 / 25.0;
// Our scaler against ffmpeg's command line over the same frame: measured 31 to 40 dB
// (the lossy AVI lowest); a frame 0.4 s off measures below 20 dB.
constexpr double kMinPsnr = 28.0;

TEST(MovieFitBox, LongerSideBecomesTheSizeAndSmallPicturesKeepTheirs)
{
    struct Case {
        uint32_t w, h, size, wantW, wantH;
    } cases[] = {
        {640, 480, 160, 160, 120},                           // 0.25 x 480
        {480, 640, 160, 120, 160}, {100, 80, 160, 100, 80},  // no larger than the size: its own box
        {160, 160, 160, 160, 160},                           // equal counts as no larger
        {333, 222, 100, 100, 66},                            // 222 x 100 / 333 = 66.67, truncated
        {1000, 1, 160, 160, 1},                              // 0.16 truncates to 0, kept at 1
    };
    for (const Case& c : cases) {
        uint32_t w = 0, h = 0;
        FitBox(c.w, c.h, c.size, w, h);
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h << " at " << c.size;
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h << " at " << c.size;
    }
}

// Boxes written out by hand: 32-bit big-endian size, four-letter type, content.
void Box(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& content)
{
    const uint32_t size = uint32_t(content.size() + 8);
    out.insert(out.end(), {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), content.begin(), content.end());
}

void Be32(std::vector<uint8_t>& out, uint32_t v)
{
    out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// A movie header of the version: time scale and poster time at their places.
std::vector<uint8_t> MovieHeader(int version, uint32_t timeScale, uint32_t poster)
{
    std::vector<uint8_t> h = {uint8_t(version), 0, 0, 0};
    const size_t timeBytes = version == 1 ? 8 : 4;
    h.insert(h.end(), 2 * timeBytes, 0);  // creation and modification
    Be32(h, timeScale);
    h.insert(h.end(), timeBytes, 0);        // duration
    h.insert(h.end(), {0, 1, 0, 0, 1, 0});  // rate, volume
    h.insert(h.end(), 10 + 36 + 8, 0);      // reserved, matrix, preview
    Be32(h, poster);
    h.insert(h.end(), 4 + 4 + 4 + 4 + 4, 0);  // selection, current time, next track
    return h;
}

std::optional<double> Poster(const std::vector<uint8_t>& file)
{
    ReadAt readAt = [&](uint64_t offset, void* buffer, size_t count) -> size_t {
        if (offset >= file.size())
            return 0;
        const size_t n = std::min<size_t>(count, file.size() - size_t(offset));
        std::memcpy(buffer, file.data() + offset, n);
        return n;
    };
    return ReadPosterSeconds(readAt, file.size());
}

TEST(MoviePosterTime, ReadFromTheMovieHeaderOfEitherVersion)
{
    std::vector<uint8_t> v0, v1, afterOthers, noPoster, noHeader, cutShort, tooLong;
    std::vector<uint8_t> moov;
    Box(moov, "mvhd", MovieHeader(0, 600, 1560));
    Box(v0, "ftyp", {'q', 't', ' ', ' '});
    Box(v0, "moov", moov);

    moov.clear();
    Box(moov, "mvhd", MovieHeader(1, 1000, 500));
    Box(v1, "moov", moov);

    std::vector<uint8_t> track;
    Box(track, "tkhd", std::vector<uint8_t>(84, 0));
    moov.clear();
    Box(moov, "trak", track);
    Box(moov, "mvhd", MovieHeader(0, 90000, 90000 * 3));
    Box(afterOthers, "free", std::vector<uint8_t>(100, 0));
    Box(afterOthers, "mdat", std::vector<uint8_t>(1000, 7));
    Box(afterOthers, "moov", moov);

    moov.clear();
    Box(moov, "mvhd", MovieHeader(0, 600, 0));
    Box(noPoster, "moov", moov);

    moov.clear();
    Box(moov, "trak", track);
    Box(noHeader, "moov", moov);

    moov.clear();
    std::vector<uint8_t> header = MovieHeader(0, 600, 1560);
    header.resize(60);
    Box(moov, "mvhd", header);
    Box(cutShort, "moov", moov);

    Box(tooLong, "moov", {});
    tooLong[3] = 200;  // says 200 bytes, has 8

    struct Case {
        const char* name;
        const std::vector<uint8_t>& file;
        std::optional<double> want;
    } cases[] = {
        {"version 0", v0, 2.6},
        {"version 1", v1, 0.5},
        {"after other boxes", afterOthers, 3.0},
        {"no poster time", noPoster, 0},
        {"no header", noHeader, {}},
        {"header cut short", cutShort, {}},
        {"box past the end", tooLong, {}},
        {"empty file", {}, {}},
    };
    for (const Case& c : cases) {
        std::optional<double> got = Poster(c.file);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.want) << c.name;
        }
    }
}

TEST(MovieFrames, TheFrame45StepsInOrTheFirstOfAShortMovie)
{
    struct Case {
        const char* name;
        const char* extra;
        double seconds;
    } cases[] = {
        {"clip.mov", "-t 3", kStepSeconds},
        {"clip.mp4", "-t 3", kStepSeconds},
        {"clip.avi", "-t 3", kStepSeconds},
        // Containers that do not say their frame count: counted, then read again.
        {"clip.mpg", "-t 3", kStepSeconds},
        {"short.mp4", "-frames:v 20", 0},  // fewer than 45 further frames
    };
    for (const Case& c : cases) {
        const std::string path = TestMovie(c.name, c.extra);
        Frame frame;
        ASSERT_EQ(MovieFrame(path, 160, frame), 0) << c.name;
        EXPECT_EQ(frame.width, 160u);
        EXPECT_EQ(frame.height, 120u);
        const std::vector<uint8_t> ours = ToRGB(frame);
        EXPECT_GT(Psnr(ours, FfmpegFrame(path, c.seconds, 160, 120)), kMinPsnr) << c.name;
        EXPECT_LT(Psnr(ours, FfmpegFrame(path, c.seconds + 0.4, 160, 120)), kMinPsnr) << c.name;
    }
}

// The frames ffmpeg shows from `first` to `last` in, in presentation order, as the
// decoder gives them (halved `lowres` times) and through the conversion ours take
// (bicubic, exact rounding, full chroma).
std::vector<std::vector<uint8_t>> SelectedFrames(const std::string& path, int lowres, int first, int last,
                                                 size_t frameBytes)
{
    char command[1024];
    std::snprintf(command, sizeof command,
                  "ffmpeg -v error -lowres %d -i '%s' -vf 'select=between(n\\,%d\\,%d),"
                  "scale=flags=bicubic+accurate_rnd+full_chroma_int' -f rawvideo -pix_fmt rgb24 -",
                  lowres, path.c_str(), first, last);
    const std::vector<uint8_t> all = Output(command);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + frameBytes <= all.size(); at += frameBytes)
        frames.emplace_back(all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + frameBytes));
    return frames;
}

TEST(MovieFrames, TheFrameReachedByDecodingOnlyWhatItNeedsIsTheSelectedOne)
{
    // testsrc2 changes every frame, so a neighbour of the chosen frame differs from it.
    struct Case {
        const char* name;
        const char* encode;
        int index;
        const char* sides = "160x120";
        int lowres = 0;  // the decoder's own reduced output that fits 160 x 120
    } cases[] = {
        {"bframes.mp4", "-c:v libx264 -bf 3 -pix_fmt yuv420p -t 2.2", 45},
        {"bframes.mov", "-c:v libx264 -bf 3 -b-pyramid strict -pix_fmt yuv420p -t 2.2", 45},
        // A key frame every 10: decoding begins at the last one before the frame.
        {"gop10.mp4", "-c:v libx264 -g 10 -bf 2 -pix_fmt yuv420p -t 2.2", 45},
        // Frame 45 is shown before the key frame of its group and decoded after it.
        {"opengop.mp4", "-c:v libx264 -x264-params open-gop=1:keyint=12 -bf 3 -pix_fmt yuv420p -t 2.2", 45},
        {"opengop.mpg", "-c:v mpeg2video -g 12 -bf 2 -t 2.2", 45},
        // The only key frame 45 frames back: every frame between is a reference.
        {"far.mp4", "-c:v libx264 -g 300 -bf 0 -pix_fmt yuv420p -t 2.2", 45},
        // Packets without presentation times: every frame decoded and counted.
        {"bframes.avi", "-c:v mpeg4 -g 12 -bf 2 -t 2.2", 45},
        {"short.mov", "-c:v libx264 -bf 3 -pix_fmt yuv420p -frames:v 30", 0},
        // Frames that stand alone are decoded at a quarter of their sides.
        {"mjpeg.avi", "-c:v mjpeg -t 2.2", 45, "640x480", 2},
    };
    for (const Case& c : cases) {
        const std::string path = PathOf(c.name);
        Shell(std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=") + c.sides + ":rate=25 " + c.encode + " '" +
              path + "'");
        Frame frame;
        ASSERT_EQ(MovieFrame(path, 160, frame), 0) << c.name;
        ASSERT_EQ(frame.width, 160u) << c.name;
        ASSERT_EQ(frame.height, 120u) << c.name;
        const std::vector<uint8_t> ours = ToRGB(frame);
        const int first = c.index > 0 ? c.index - 1 : 0;
        const auto selected = SelectedFrames(path, c.lowres, first, c.index + 1, ours.size());
        ASSERT_EQ(selected.size(), size_t(c.index + 2 - first)) << c.name;
        for (size_t i = 0; i < selected.size(); ++i) {
            if (first + int(i) == c.index)
                EXPECT_EQ(Psnr(ours, selected[i]), 99) << c.name;  // the same pixels
            else
                EXPECT_LT(Psnr(ours, selected[i]), 40.0) << c.name << " against frame " << first + int(i);
        }
    }
}

// A poster time in the movie header chooses the frame on screen then, reached from the
// key frame before it: the same pixels as ffmpeg's select of that frame.
TEST(MovieFrames, ThePosterFrameIsTheSelectedOne)
{
    struct Case {
        const char* name;
        const char* encode;
        double poster;
        int index;  // the last frame of 25 a second that starts by the poster time
    } cases[] = {
        {"poster-bframes.mov", "-c:v libx264 -g 25 -bf 3 -b-pyramid strict -pix_fmt yuv420p -t 4", 2.5, 62},
        {"poster-far.mov", "-c:v libx264 -g 300 -bf 2 -pix_fmt yuv420p -t 4", 2.0, 50},
    };
    for (const Case& c : cases) {
        const std::string path = PathOf(c.name);
        Shell(std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 ") + c.encode + " '" + path +
              "'");
        std::vector<uint8_t> file = ReadAll(path);
        // Version 0 movie header: version and flags, two 32-bit dates, the time scale,
        // duration, rate, volume, 10 reserved bytes, the matrix, preview time and
        // duration, then the poster time.
        const uint8_t mvhd[] = {'m', 'v', 'h', 'd'};
        const auto at = std::search(file.begin(), file.end(), std::begin(mvhd), std::end(mvhd));
        ASSERT_NE(at, file.end()) << c.name;
        const size_t scaleAt = size_t(at - file.begin()) + 4 + 4 + 8;
        ASSERT_EQ(file[scaleAt - 8], 0) << c.name;  // version 0
        const uint32_t scale = uint32_t(file[scaleAt]) << 24 | uint32_t(file[scaleAt + 1]) << 16 |
                               uint32_t(file[scaleAt + 2]) << 8 | file[scaleAt + 3];
        const uint32_t poster = uint32_t(c.poster * scale);
        const size_t posterAt = scaleAt + 4 + 4 + 4 + 2 + 10 + 36 + 8;
        for (int k = 0; k < 4; ++k)
            file[posterAt + size_t(k)] = uint8_t(poster >> (24 - 8 * k));
        WriteAll(path, file);

        Frame frame;
        ASSERT_EQ(MovieFrame(path, 160, frame), 0) << c.name;
        const std::vector<uint8_t> ours = ToRGB(frame);
        const auto selected = SelectedFrames(path, 0, c.index - 1, c.index + 1, ours.size());
        ASSERT_EQ(selected.size(), 3u) << c.name;
        EXPECT_LT(Psnr(ours, selected[0]), 40.0) << c.name;
        EXPECT_EQ(Psnr(ours, selected[1]), 99) << c.name;
        EXPECT_LT(Psnr(ours, selected[2]), 40.0) << c.name;
    }
}

TEST(MovieFrames, AMovieReservesItsFramesOnceAndStopsWhenAsked)
{
    // A container that says its frame count, and one whose frames are counted and the
    // file read a second time: one reservation either way.
    for (const char* name : {"reserve.mp4", "reserve.mpg"}) {
        const std::string path = TestMovie(name, "-t 3");
        Limits limits;
        std::vector<uint64_t> asked;
        limits.reserve = [&](uint64_t bytes) { asked.push_back(bytes); };
        Frame frame;
        ASSERT_EQ(MovieFrame(path, 160, frame, limits), 0) << name;
        ASSERT_EQ(asked.size(), 1u) << name;
        // At the least the frame in hand and the one kept, as 4:2:0 YUV; at the most a
        // few dozen 4-byte frames besides the demuxer's buffers.
        const double frameBytes = 640.0 * 480.0 * 1.5;
        EXPECT_GE(double(asked[0]), 2 * frameBytes) << name;
        EXPECT_LE(double(asked[0]), 640.0 * 480.0 * 4 * 40 + 64.0 * (1 << 20)) << name;

        struct Refused {};
        limits.reserve = [](uint64_t) { throw Refused(); };
        Frame none;
        EXPECT_THROW((void)MovieFrame(path, 160, none, limits), Refused) << name;
        EXPECT_EQ(none.width, 0u) << name;

        // A stop asked for at once, or after a few questions, ends the call with kStopped.
        for (int after : {0, 3, 20}) {
            Limits stopping;
            int questions = 0;
            stopping.stop = [&questions, after] { return questions++ >= after; };
            EXPECT_EQ(MovieFrame(path, 160, frame, stopping), kStopped) << name << " after " << after;
        }
    }
    const std::string image = PathOf("stopped.png");
    Shell("convert-im6.q16 -size 300x200 gradient:red-blue '" + image + "'");
    Limits stopping;
    stopping.stop = [] { return true; };
    Frame frame;
    EXPECT_EQ(FirstImage(image, 64, frame, stopping), kStopped);
    EXPECT_EQ(FirstImage(image, 64, frame), 0);
}

TEST(MovieFrames, ProbeDescribesTheBestVideoStreamAndGifFrames)
{
    const std::string movie = TestMovie("probe.mp4", "-f lavfi -i sine -t 2 -shortest");
    MovieInfo info;
    ASSERT_EQ(ProbeMovie(movie, info), 0);
    EXPECT_EQ(info.width, 640u);
    EXPECT_EQ(info.height, 480u);
    EXPECT_EQ(info.frameCount, 50);
    EXPECT_NEAR(double(info.durationMicros), 2e6, 1e5);

    const std::string animated = PathOf("anim.gif"), single = PathOf("single.gif");
    Shell("convert-im6.q16 -delay 10 -size 64x48 xc:red xc:green xc:blue '" + animated + "'");
    Shell("convert-im6.q16 -size 64x48 xc:red '" + single + "'");
    ASSERT_EQ(ProbeMovie(animated, info), 0);
    EXPECT_EQ(info.frameCount, 3);
    ASSERT_EQ(ProbeMovie(single, info), 0);
    EXPECT_EQ(info.frameCount, 1);
}

TEST(MovieImages, FirstImagesMatchImageMagickPixelForPixel)
{
    const std::string source = PathOf("source.png");
    Shell("convert-im6.q16 -size 90x60 gradient:red-blue -fill yellow -draw 'rectangle 5,5 30,20' '" + source + "'");
    struct Case {
        const char* name;
        const char* options;
    } cases[] = {
        {"a.png", ""},
        {"a.bmp", ""},
        {"a.gif", ""},
        {"a.webp", "-define webp:lossless=true"},
    };
    for (const Case& c : cases) {
        const std::string path = PathOf(c.name);
        Shell("convert-im6.q16 '" + source + "' -depth 8 " + c.options + " '" + path + "'");
        Frame frame;
        ASSERT_EQ(FirstImage(path, 256, frame), 0) << c.name;  // no larger than the size: unscaled
        ASSERT_EQ(frame.width, 90u) << c.name;
        ASSERT_EQ(frame.height, 60u) << c.name;
        EXPECT_EQ(ToRGB(frame), Output("convert-im6.q16 '" + path + "[0]' -depth 8 rgb:-")) << c.name;
        EXPECT_TRUE(frame.icc.empty()) << c.name;
    }
}

TEST(MovieImages, TheEmbeddedProfileComesWithThePixels)
{
    const std::string profile = "/usr/share/color/icc/ghostscript/a98.icc";
    const std::string path = PathOf("tagged.png");
    Shell("convert-im6.q16 -size 40x30 xc:orange -profile " + profile + " '" + path + "'");
    Frame frame;
    ASSERT_EQ(FirstImage(path, 20, frame), 0);
    EXPECT_EQ(frame.width, 20u);
    EXPECT_EQ(frame.height, 15u);
    EXPECT_EQ(frame.icc, Output("convert-im6.q16 '" + path + "' icc:-"));
}

TEST(MovieImages, AnImageIsReservedFromItsHeaderBeforeItDecodes)
{
    const std::string source = PathOf("reserved.png");
    Shell("convert-im6.q16 -size 300x200 gradient:red-blue '" + source + "'");
    // Bytes a pixel of the decoded frame takes at the least: 8-bit RGB, a palette
    // index, 4:2:0 YUV, ARGB.
    struct Case {
        const char* name;
        const char* options;
        double leastBytesPerPixel;
    } cases[] = {
        {"r.png", "-depth 8 -type TrueColor", 3}, {"r.bmp", "-depth 8 -type TrueColor", 3},           {"r.gif", "", 1},
        {"lossy.webp", "-quality 80", 1.5},       {"lossless.webp", "-define webp:lossless=true", 4},
    };
    for (const Case& c : cases) {
        const std::string path = PathOf(c.name);
        Shell("convert-im6.q16 '" + source + "' " + c.options + " '" + path + "'");
        const double fileBytes = double(ReadAll(path).size());
        Limits limits;
        std::vector<uint64_t> asked;
        limits.reserve = [&](uint64_t bytes) { asked.push_back(bytes); };
        Frame frame;
        ASSERT_EQ(FirstImage(path, 64, frame, limits), 0) << c.name;
        ASSERT_EQ(asked.size(), 1u) << c.name;
        EXPECT_GE(double(asked[0]), 300.0 * 200.0 * c.leastBytesPerPixel) << c.name;
        // Not so much that ordinary images would be kept from a modest budget.
        EXPECT_LE(double(asked[0]), 300.0 * 200.0 * 16 + 2 * fileBytes + 4.0 * (1 << 20)) << c.name;

        // A reservation that is refused stops the call before any frame is made.
        struct Refused {};
        limits.reserve = [](uint64_t) { throw Refused(); };
        Frame none;
        EXPECT_THROW((void)FirstImage(path, 64, none, limits), Refused) << c.name;
        EXPECT_EQ(none.width, 0u) << c.name;
    }
    // A header the reader cannot size, and one of a picture far larger than its file, are
    // refused unreserved.
    const std::string unsized = PathOf("unsized.png"), wide = PathOf("wide.bmp");
    std::vector<uint8_t> cut = ReadAll(PathOf("r.png"));
    cut.resize(20);
    WriteAll(unsized, cut);
    std::vector<uint8_t> bmp = ReadAll(PathOf("r.bmp"));
    bmp[18] = 0x00, bmp[19] = 0x00, bmp[20] = 0x01, bmp[21] = 0x00;  // 65,536 wide
    WriteAll(wide, bmp);
    Limits limits;
    bool reserved = false;
    limits.reserve = [&](uint64_t) { reserved = true; };
    Frame frame;
    EXPECT_LT(FirstImage(unsized, 64, frame, limits), 0);
    EXPECT_LT(FirstImage(wide, 64, frame, limits), 0);
    EXPECT_FALSE(reserved);
}

// A PNG is read a band of rows at a time: its reservation stays below the whole picture at
// four bytes a pixel, an interlaced one's too (its passes summed into boxes as they come).
// Stops and the time limit are asked between bands; damage is an error, never a frame.
TEST(MovieImages, APngIsReadInBandsAndItsDamageIsAnError)
{
    constexpr uint64_t kWidth = 2000, kHeight = 1500;
    const std::string flat = PathOf("band.png"), interlaced = PathOf("band-interlaced.png");
    const std::string picture = "convert-im6.q16 -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                " gradient:red-blue -alpha set -channel A -evaluate set 50% +channel -depth 8 ";
    Shell(picture + "'" + flat + "'");
    Shell(picture + "-interlace PNG '" + interlaced + "'");
    for (const std::string& path : {flat, interlaced}) {
        Limits limits;
        uint64_t asked = 0;
        limits.reserve = [&](uint64_t bytes) { asked += bytes; };
        Frame frame;
        ASSERT_EQ(FirstImage(path, 100, frame, limits), 0) << path;
        EXPECT_EQ(frame.width, 100u) << path;
        EXPECT_EQ(frame.height, 75u) << path;
        EXPECT_LT(asked, kWidth * kHeight * 4) << path;
        for (int after : {0, 3, 40}) {
            Limits stopping;
            int questions = 0;
            stopping.stop = [&questions, after] { return questions++ >= after; };
            EXPECT_EQ(FirstImage(path, 100, frame, stopping), kStopped) << path << " after " << after;
            EXPECT_TRUE(frame.bgr.empty()) << path;
        }
        Limits noTime;
        noTime.maxMilliseconds = 0;
        EXPECT_EQ(FirstImage(path, 100, frame, noTime), kTooLong) << path;
    }

    const std::vector<uint8_t> good = ReadAll(flat);
    ASSERT_GT(good.size(), 1000u);
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 2));
    // The header and IHDR (33 bytes) followed at once by IEND: no pixels at all.
    std::vector<uint8_t> noData(good.begin(), good.begin() + 33);
    const uint8_t iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    noData.insert(noData.end(), std::begin(iend), std::end(iend));
    std::vector<uint8_t> badDepth = noData, paletteDeep = noData;
    badDepth[24] = 3;                           // no PNG has 3-bit samples
    paletteDeep[24] = 16, paletteDeep[25] = 3;  // a palette of 16-bit indices
    struct Case {
        const char* name;
        const std::vector<uint8_t>& bytes;
    } cases[] = {
        {"cut in its pixels", cut},
        {"no pixel data", noData},
        {"3-bit samples", badDepth},
        {"16-bit palette indices", paletteDeep},
    };
    for (const Case& c : cases) {
        const std::string path = PathOf("damaged.png");
        WriteAll(path, c.bytes);
        Frame frame;
        EXPECT_LT(FirstImage(path, 100, frame), 0) << c.name;
        EXPECT_TRUE(frame.bgr.empty()) << c.name;
    }
}

// Damage inside the pixel data of a PNG Pillow wrote, its rows put unfiltered in one
// stored zlib block by Python's zlib: the pixel data's chunk checksums are held against
// it and the zlib stream's own is not, so only damage whose chunk checksum was made anew
// gives its pixels as they stand; a stream that cannot be inflated, or ends early, is an
// error.
TEST(MovieImages, DamagedPngPixelDataIsAnErrorUnlessItsChunkChecksumWasMadeAnew)
{
    const std::string script = PathOf("damage.py");
    WriteAll(script, [] {
        const std::string text = R"(
import struct, sys, zlib
from PIL import Image
d, W, H = sys.argv[1], 60, 40
im = Image.new('RGB', (W, H))
im.putdata([((x * 4) % 256, (y * 6) % 256, (x * y) % 256) for y in range(H) for x in range(W)])
im.save(d + '/good.png', compress_level=0)
data = open(d + '/good.png', 'rb').read()
chunks, at = [], 8
while at < len(data):
    n = struct.unpack('>I', data[at:at + 4])[0]
    chunks.append((data[at + 4:at + 8], data[at + 8:at + 8 + n]))
    at += 12 + n
assert [kind for kind, body in chunks].count(b'IDAT') == 1
# The rows unfiltered in one final stored block: a byte changed in it is that pixel's byte.
row = 1 + 3 * W
pixels = im.tobytes()
z = bytearray(zlib.compress(b''.join(b'\0' + pixels[y * 3 * W:(y + 1) * 3 * W] for y in range(H)), 0))
assert z[2] == 1 and struct.unpack('<H', z[3:5])[0] == H * row
pixel = 7 + 20 * row + 1 + 3 * 30
expected = bytearray(im.tobytes())
expected[20 * 3 * W + 3 * 30] ^= 0x5a
open(d + '/pixel.rgb', 'wb').write(expected)
def write(name, body, crc_wrong=False, cut=None):
    out = b'\x89PNG\r\n\x1a\n'
    for kind, b in chunks:
        b = bytes(body) if kind == b'IDAT' else b
        crc = zlib.crc32(kind + b) ^ (1 if crc_wrong and kind == b'IDAT' else 0)
        out += struct.pack('>I', len(b)) + kind + b + struct.pack('>I', crc)
    open(d + '/' + name, 'wb').write(out[:cut])
write('good.png', z)
open(d + '/good.rgb', 'wb').write(Image.open(d + '/good.png').convert('RGB').tobytes())
def changed(at, mask):
    b = bytearray(z)
    b[at] ^= mask
    return b
write('crc.png', z, crc_wrong=True)
write('adler.png', changed(len(z) - 1, 0xff))
write('pixel.png', changed(pixel, 0x5a))
write('pixel-crc.png', changed(pixel, 0x5a), crc_wrong=True)
write('lengths.png', changed(5, 0xff))
write('zlib-header.png', changed(1, 0x01))
write('cut.png', z, cut=len(data) - 12 - 12 - len(z) // 2)
)";
        return std::vector<uint8_t>(text.begin(), text.end());
    }());
    Shell("/usr/bin/python3 '" + script + "' '" + Folder() + "'");
    const std::vector<uint8_t> good = ReadAll(PathOf("good.rgb")), pixel = ReadAll(PathOf("pixel.rgb"));
    ASSERT_EQ(good.size(), 60u * 40 * 3);
    ASSERT_NE(good, pixel);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* expected;  // none: an error
    } cases[] = {
        {"good.png", &good},          {"crc.png", nullptr},  // a wrong chunk checksum over intact data
        {"adler.png", &good},                                // a wrong zlib checksum over intact data
        {"pixel.png", &pixel},                               // a pixel's byte changed, the chunk's checksum made anew
        {"pixel-crc.png", nullptr},                          // the same, the chunk's checksum left as it was
        {"lengths.png", nullptr},                            // the stored block's length and its complement disagree
        {"zlib-header.png", nullptr}, {"cut.png", nullptr},  // half of the data, then the end of the file
    };
    for (const Case& c : cases) {
        Frame frame;
        const int err = FirstImage(PathOf(c.name), 256, frame);
        if (!c.expected) {
            EXPECT_LT(err, 0) << c.name;
            EXPECT_TRUE(frame.bgr.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(err, 0) << c.name;
        ASSERT_EQ(frame.width, 60u) << c.name;
        EXPECT_EQ(ToRGB(frame), *c.expected) << c.name;
    }
}

// Rows written with every filter type (each row alike, and the types in turn), 8- and
// 16-bit, opaque and not, one pixel wide and an odd width, over more than a band of rows,
// and pictures ImageMagick wrote with its own choice of filters per row: each pixel is
// ImageMagick's decode of the same file over white, at the file's depth, then rounded
// to 8 bits.
TEST(MovieImages, PngRowsOfEveryFilterMatchImageMagick)
{
    const std::string script = PathOf("filters.py");
    WriteAll(script, [] {
        const std::string text = R"(
import random, struct, subprocess, sys, zlib
d = sys.argv[1]
rnd = random.Random(5)
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
def paeth(a, b, c):
    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c
def filtered(kind, row, prev, bpp):
    out = bytearray([kind])
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        out.append((x - (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 255)
    return bytes(out)
names = []
for depth in (8, 16):
    for alpha in (False, True):
        bpp = (4 if alpha else 3) * depth // 8
        for width in (1, 61):
            H = 19
            # Extremes and ties for the predictors among random bytes.
            rows = [bytes(rnd.choice((0, 1, 127, 128, 254, 255, rnd.randrange(256))) for _ in range(width * bpp))
                    for _ in range(H)]
            for kind in ('0', '1', '2', '3', '4', 'turns'):
                prev, data = bytes(width * bpp), b''
                for y, row in enumerate(rows):
                    data += filtered(y % 5 if kind == 'turns' else int(kind), row, prev, bpp)
                    prev = row
                head = struct.pack('>IIBBBBB', width, H, depth, 6 if alpha else 2, 0, 0, 0)
                name = 'filter-%d-%d-%d-%s.png' % (depth, alpha, width, kind)
                open(d + '/' + name, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', head) +
                                                 chunk(b'IDAT', zlib.compress(data, 9)) + chunk(b'IEND', b''))
                names.append(name)
        raw = d + '/noise.rgba'
        open(raw, 'wb').write(bytes(rnd.randrange(256) for _ in range(61 * 19 * 8)))
        name = 'chosen-%d-%d.png' % (depth, alpha)
        kind = {(8, False): 'PNG24', (8, True): 'PNG32', (16, False): 'PNG48', (16, True): 'PNG64'}[(depth, alpha)]
        subprocess.run(['convert-im6.q16', '-size', '61x19', '-depth', '16', 'rgba:' + raw, kind + ':' + d + '/' + name],
                       check=True)
        names.append(name)
open(d + '/filters.txt', 'w').write('\n'.join(names) + '\n')
)";
        return std::vector<uint8_t>(text.begin(), text.end());
    }());
    Shell("/usr/bin/python3 '" + script + "' '" + Folder() + "'");
    const std::vector<uint8_t> list = ReadAll(PathOf("filters.txt"));
    std::vector<std::string> names;
    for (auto at = list.begin(); at != list.end();) {
        const auto end = std::find(at, list.end(), uint8_t('\n'));
        names.emplace_back(at, end);
        at = end == list.end() ? end : end + 1;
    }
    ASSERT_EQ(names.size(), 4u * (2 * 6 + 1));
    const auto over = [](double c, double a, double top) { return std::floor((c * a + top * (top - a)) / top + 0.5); };
    for (const std::string& name : names) {
        const std::string path = PathOf(name);
        const bool deep = ReadAll(path).at(24) == 16;
        const std::vector<uint8_t> decoded = Output("convert-im6.q16 '" + path + "' -depth 16 -endian MSB rgba:-");
        std::vector<uint8_t> want;
        for (size_t i = 0; i + 8 <= decoded.size(); i += 8) {
            const auto sample = [&](size_t k) { return double(decoded[i + 2 * k] << 8 | decoded[i + 2 * k + 1]); };
            for (size_t k = 0; k < 3; ++k)
                want.push_back(deep ? uint8_t(std::lround(over(sample(k), sample(3), 65535) / 257))
                                    : uint8_t(over(sample(k) / 257, sample(3) / 257, 255)));
        }
        Frame frame;
        ASSERT_EQ(FirstImage(path, 256, frame), 0) << name;
        ASSERT_EQ(size_t(frame.width) * frame.height * 3, want.size()) << name;
        EXPECT_EQ(ToRGB(frame), want) << name;
    }
}

// The same unfiltering against the filters' definitions, byte by byte, for every pixel size
// a picture read without transforms has, with the extremes the sums wrap at, into another
// row and where the row lies.
TEST(MovieImages, UnfilteredRowsFollowTheFiltersDefinitions)
{
    const auto paeth = [](int a, int b, int c) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    };
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245 + 12345;
        const uint32_t v = (seed >> 16) & 0xff;
        return uint8_t(v < 64 ? 0 : v < 128 ? 255 : v < 144 ? 128 : v);
    };
    for (const size_t pixel : {3, 4, 6, 8})
        for (uint8_t type = 0; type < 7; ++type) {
            const size_t n = pixel * 23;
            std::vector<uint8_t> raw(n + 1), prev(n), out(n, 0xee), want(n);
            raw[0] = type;
            std::generate(raw.begin() + 1, raw.end(), next);
            std::generate(prev.begin(), prev.end(), next);
            for (size_t i = 0; i < n; ++i) {
                const int a = i >= pixel ? want[i - pixel] : 0, b = prev[i], c = i >= pixel ? prev[i - pixel] : 0;
                const int predictor = type == 1   ? a
                                      : type == 2 ? b
                                      : type == 3 ? (a + b) / 2
                                      : type == 4 ? paeth(a, b, c)
                                                  : 0;
                want[i] = uint8_t(raw[i + 1] + predictor);
            }
            ASSERT_EQ(UnfilterPngRow(raw.data(), prev.data(), out.data(), n, pixel), type <= 4)
                << "type " << int(type) << ", " << pixel << " bytes a pixel";
            if (type > 4)
                continue;
            EXPECT_EQ(out, want) << "type " << int(type) << ", " << pixel << " bytes a pixel";
            // The same where the row lies, just after its filter type byte.
            std::vector<uint8_t> inPlace = raw;
            ASSERT_TRUE(UnfilterPngRow(inPlace.data(), prev.data(), inPlace.data() + 1, n, pixel));
            EXPECT_EQ(std::vector<uint8_t>(inPlace.begin() + 1, inPlace.end()), want)
                << "in place, type " << int(type) << ", " << pixel << " bytes a pixel";
        }
}

// The pixel data of an 8-bit PNG written by Python's zlib, split and damaged across its
// IDAT chunks: chunks of a few bytes among empty ones, and bytes after the stream's end,
// give the picture; a wrong checksum in any chunk, a stream cut short or interrupted by
// another chunk, a row's filter type PNG does not have, a window past 32 KB, a preset
// dictionary or a chunk length past 2^31 - 1 is an error.
TEST(MovieImages, PngPixelDataAcrossChunksIsThePictureOrAnError)
{
    const std::string script = PathOf("chunks.py");
    WriteAll(script, [] {
        const std::string text = R"(
import random, struct, sys, zlib
d, W, H = sys.argv[1], 45, 21
rnd = random.Random(9)
pixels = bytes(rnd.randrange(256) for _ in range(W * H * 3))
open(d + '/chunks.rgb', 'wb').write(pixels)
def rows(bad_filter=False):
    return b''.join(bytes([5 if bad_filter and y == 13 else y % 2]) +
                    bytes((pixels[y * W * 3 + i] - (pixels[y * W * 3 + i - 3] if y % 2 and i >= 3 else 0)) & 255
                          for i in range(W * 3)) for y in range(H))
z = zlib.compress(rows(), 9)
def chunk(kind, body, crc_wrong=False):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) ^ crc_wrong)
def write(name, middle):
    head = struct.pack('>IIBBBBB', W, H, 8, 2, 0, 0, 0)
    open(d + '/' + name, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', head) + middle + chunk(b'IEND', b''))
def tiny(data, wrong_at=None):
    out, at, n = b'', 0, 0
    while at < len(data):
        step = 1 + n % 7
        out += chunk(b'IDAT', data[at:at + step], n == wrong_at) + chunk(b'IDAT', b'')
        at, n = at + step, n + 1
    return out
def header(cmf, flags):
    flags = (flags & 0xe0) | (31 - (cmf * 256 + (flags & 0xe0)) % 31) % 31
    return bytes([cmf, flags]) + z[2:]
write('whole.png', chunk(b'IDAT', z))
write('tiny.png', chunk(b'IDAT', b'') + tiny(z))
write('after-end.png', chunk(b'IDAT', z + bytes(100)) + chunk(b'IDAT', bytes(range(50))))
write('tiny-crc.png', tiny(z, wrong_at=len(z) // 8))
write('last-crc.png', chunk(b'IDAT', z[:len(z) - 20]) + chunk(b'IDAT', z[len(z) - 20:], True))
write('stream-cut.png', chunk(b'IDAT', z[:len(z) // 2]))
write('text-between.png', chunk(b'IDAT', z[:len(z) // 2]) + chunk(b'tEXt', b'a\0b') + chunk(b'IDAT', z[len(z) // 2:]))
write('bad-filter.png', chunk(b'IDAT', zlib.compress(rows(bad_filter=True), 9)))
write('window.png', chunk(b'IDAT', header(0x88, z[1])))
write('dictionary.png', chunk(b'IDAT', header(z[0], z[1] | 0x20)))
write('huge-length.png', chunk(b'IDAT', z[:100]) + struct.pack('>I', 0x80000000) + b'IDAT' + z[100:])
)";
        return std::vector<uint8_t>(text.begin(), text.end());
    }());
    Shell("/usr/bin/python3 '" + script + "' '" + Folder() + "'");
    const std::vector<uint8_t> good = ReadAll(PathOf("chunks.rgb"));
    ASSERT_EQ(good.size(), 45u * 21 * 3);
    struct Case {
        const char* name;
        bool picture;
    } cases[] = {
        {"whole.png", true},     {"tiny.png", true},        {"after-end.png", true},     {"tiny-crc.png", false},
        {"last-crc.png", false}, {"stream-cut.png", false}, {"text-between.png", false}, {"bad-filter.png", false},
        {"window.png", false},   {"dictionary.png", false}, {"huge-length.png", false},
    };
    for (const Case& c : cases) {
        Frame frame;
        const int err = FirstImage(PathOf(c.name), 256, frame);
        if (!c.picture) {
            EXPECT_LT(err, 0) << c.name;
            EXPECT_TRUE(frame.bgr.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(err, 0) << c.name;
        EXPECT_EQ(ToRGB(frame), good) << c.name;
    }
}

// Rows over white against the formulas in real numbers: every 8-bit colour under every
// alpha (with a row whose length is no multiple of four pixels), every 16-bit sample
// alone, and 16-bit colours under alphas across their range.
TEST(MovieImages, FlattenedRowsAreTheNearestValuesOverWhite)
{
    const auto over = [](double c, double a, double top) { return std::floor((c * a + top * (top - a)) / top + 0.5); };
    std::vector<uint8_t> rgba8;
    std::vector<uint8_t> want8;
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t c = 0; c < 256; ++c) {
            rgba8.insert(rgba8.end(), {uint8_t(c), uint8_t(255 - c), uint8_t(c / 2), uint8_t(a)});
            for (const uint32_t v : {c, 255 - c, c / 2})
                want8.push_back(uint8_t(over(v, a, 255)));
        }
    for (int i = 0; i < 3; ++i) {
        rgba8.insert(rgba8.end(), {200, 100, 0, 128});
        want8.insert(want8.end(), {uint8_t(over(200, 128, 255)), uint8_t(over(100, 128, 255)), 127});
    }
    const uint32_t width8 = uint32_t(rgba8.size() / 4);
    FlattenRows(rgba8.data(), rgba8.size(), 1, width8, RowLayout::kRgba8);
    rgba8.resize(want8.size());
    EXPECT_EQ(rgba8, want8);

    std::vector<uint8_t> rgb16, want16;
    for (uint32_t v = 0; v < 65536; ++v) {
        rgb16.insert(rgb16.end(), {uint8_t(v >> 8), uint8_t(v)});
        want16.push_back(uint8_t(std::lround(v / 257.0)));
    }
    rgb16.insert(rgb16.end(), 4, 0);  // whole pixels: 65,538 samples
    want16.insert(want16.end(), 2, 0);
    FlattenRows(rgb16.data(), rgb16.size(), 1, uint32_t(rgb16.size() / 6), RowLayout::kRgb16);
    rgb16.resize(want16.size());
    EXPECT_EQ(rgb16, want16);

    std::vector<uint8_t> rgba16, wantDeep;
    for (uint32_t a = 0; a < 65536; a += a < 16 || a > 65519 ? 1 : 251)
        for (uint32_t c = 0; c < 65536; c += 4099) {
            for (const uint32_t v : {c, 65535 - c, 65535u})
                rgba16.insert(rgba16.end(), {uint8_t(v >> 8), uint8_t(v)});
            rgba16.insert(rgba16.end(), {uint8_t(a >> 8), uint8_t(a)});
            for (const uint32_t v : {c, 65535 - c, 65535u})
                wantDeep.push_back(uint8_t(std::lround(over(v, a, 65535) / 257.0)));
        }
    FlattenRows(rgba16.data(), rgba16.size(), 1, uint32_t(rgba16.size() / 8), RowLayout::kRgba16);
    rgba16.resize(wantDeep.size());
    EXPECT_EQ(rgba16, wantDeep);
}

// A 16-bit PNG written sample by sample with Python's zlib, holding every 16-bit value
// (red counting up, green down, blue a stride through them), opaque and with alpha,
// whole and interlaced: each sample comes as the nearest 8-bit value, over white.
TEST(MovieImages, SixteenBitPngSamplesComeAsTheNearest8BitValues)
{
    const std::string script = PathOf("deep.py");
    WriteAll(script, [] {
        const std::string text = R"(
import struct, sys, zlib
d, W, H = sys.argv[1], 256, 256
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
for name, alpha, interlace in (('deep-rgb.png', False, 0), ('deep-rgba.png', True, 0), ('deep-adam7.png', False, 1)):
    px = [[(y * W + x, 65535 - (y * W + x), (y * W + x) * 40503 % 65536) + (((x * 257) ^ y,) if alpha else ())
           for x in range(W)] for y in range(H)]
    def rows(xs, ys):
        return b''.join(b'\0' + b''.join(struct.pack('>' + 'H' * len(p), *p) for p in (px[y][x] for x in xs))
                        for y in ys)
    if interlace:
        passes = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))
        raw = b''.join(rows(range(x0, W, dx), range(y0, H, dy)) for x0, y0, dx, dy in passes)
    else:
        raw = rows(range(W), range(H))
    head = struct.pack('>IIBBBBB', W, H, 16, 6 if alpha else 2, 0, 0, interlace)
    open(d + '/' + name, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', head) +
                                     chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))
)";
        return std::vector<uint8_t>(text.begin(), text.end());
    }());
    Shell("/usr/bin/python3 '" + script + "' '" + Folder() + "'");
    for (const char* name : {"deep-rgb.png", "deep-rgba.png", "deep-adam7.png"}) {
        const bool alpha = std::string(name) == "deep-rgba.png";
        std::vector<uint8_t> want;
        for (uint32_t y = 0; y < 256; ++y)
            for (uint32_t x = 0; x < 256; ++x) {
                const uint32_t v = y * 256 + x, a = alpha ? (x * 257) ^ y : 65535;
                for (const uint32_t c : {v, 65535 - v, v * 40503 % 65536}) {
                    const double mixed = std::floor((double(c) * a + 65535.0 * (65535 - a)) / 65535 + 0.5);
                    want.push_back(uint8_t(std::lround(mixed / 257)));
                }
            }
        Frame frame;
        ASSERT_EQ(FirstImage(PathOf(name), 256, frame), 0) << name;
        ASSERT_EQ(frame.width, 256u) << name;
        ASSERT_EQ(frame.height, 256u) << name;
        EXPECT_EQ(ToRGB(frame), want) << name;
    }
}

// A large lossless WebP is reduced by its own decoder before our resampler, lossy ones
// keep FFmpeg's road: each thumbnail matches Pillow's picture over white reduced by its
// bicubic, and a stop or the time limit is heard between the pieces the file is fed in.
TEST(MovieImages, ALargeWebPMatchesPillowOverWhiteAndHearsAStop)
{
    const std::string source = PathOf("large-webp.png");
    // Soft colour under an alpha ramp with a hard-edged block, and enough fine detail
    // that the files span several pieces.
    Shell("convert-im6.q16 -size 720x480 gradient:red-blue \\( -size 720x480 xc:gray50 -seed 7 +noise Gaussian \\) "
          " -compose overlay -composite -fill yellow -draw 'rectangle 90,90 270,210' "
          "\\( -size 480x720 gradient:white-black -rotate 90 \\) -alpha off -compose copy_opacity -composite '" +
          source + "'");
    struct Case {
        const char* name;
        const char* options;
    } cases[] = {
        {"large-lossless.webp", "-define webp:lossless=true -define webp:method=0"},
        {"large-opaque.webp", "-alpha off -quality 95 -define webp:method=0"},
        {"large-lossy-alpha.webp", "-quality 95 -define webp:alpha-quality=100 -define webp:method=0"},
    };
    for (const Case& c : cases) {
        const std::string path = PathOf(c.name);
        Shell("convert-im6.q16 '" + source + "' " + c.options + " '" + path + "'");
        ASSERT_GT(ReadAll(path).size(), size_t(1) << 16) << c.name;  // two pieces at the least
        Frame frame;
        ASSERT_EQ(FirstImage(path, 80, frame), 0) << c.name;
        ASSERT_EQ(frame.width, 80u) << c.name;
        ASSERT_EQ(frame.height, 53u) << c.name;
        const std::string pillow =
            "/usr/bin/python3 -c \"import sys; from PIL import Image; p = Image.open(sys.argv[1]).convert('RGBA'); "
            "w = Image.new('RGBA', p.size, (255, 255, 255, 255)); "
            "sys.stdout.buffer.write(Image.alpha_composite(w, p).convert('RGB').resize((80, 53), "
            "Image.Resampling.BICUBIC).tobytes())\" '" +
            path + "'";
        EXPECT_GT(Psnr(ToRGB(frame), Output(pillow)), 50.0) << c.name;  // 53.9 to 56.6 dB

        for (int after : {0, 1}) {
            Limits stopping;
            int questions = 0;
            stopping.stop = [&questions, after] { return questions++ >= after; };
            EXPECT_EQ(FirstImage(path, 80, frame, stopping), kStopped) << c.name << " after " << after;
            EXPECT_TRUE(frame.bgr.empty()) << c.name;
        }
        Limits noTime;
        noTime.maxMilliseconds = 0;
        EXPECT_EQ(FirstImage(path, 80, frame, noTime), kTooLong) << c.name;
    }
}

// Pillow's reading of each file (or of its raw pixels through the raw mode beside it, for
// a layout Pillow reads otherwise) over white, reduced by its bicubic to w x h, one after
// another.
std::vector<uint8_t> PillowOverWhite(const std::vector<std::pair<std::string, std::string>>& files, uint32_t w,
                                     uint32_t h)
{
    std::string arguments;
    for (const auto& [path, rawMode] : files)
        arguments += " '" + path + "' '" + rawMode + "'";
    return Output(
        "/usr/bin/python3 -c \"import sys; from PIL import Image\n"
        "for path, raw in zip(sys.argv[1::2], sys.argv[2::2]):\n"
        "    f = open(path, 'rb').read(); q = Image.open(path); q.load()\n"
        "    p = Image.frombuffer('RGBA', q.size, f[int.from_bytes(f[10:14], 'little'):], 'raw', raw, 0, -1) if raw "
        "else q.convert('RGBA')\n"
        "    w = Image.new('RGBA', p.size, (255, 255, 255, 255))\n"
        "    sys.stdout.buffer.write(Image.alpha_composite(w, p).convert('RGB').resize((" +
        std::to_string(w) + ", " + std::to_string(h) + "), Image.Resampling.BICUBIC).tobytes())\"" + arguments);
}

uint32_t FileLe32(const std::vector<uint8_t>& f, size_t at)
{
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

void PutLe32(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        f[at + size_t(k)] = uint8_t(v >> (8 * k));
}

// The same picture stored top row first: rows reversed, the height negative.
std::vector<uint8_t> TopDown(const std::vector<uint8_t>& bottomUp)
{
    const uint32_t offset = FileLe32(bottomUp, 10), width = FileLe32(bottomUp, 18), height = FileLe32(bottomUp, 22);
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> out = bottomUp;
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(out.data() + offset + y * stride, bottomUp.data() + offset + (height - 1 - y) * stride, stride);
    PutLe32(out, 22, uint32_t(-int32_t(height)));
    return out;
}

// A picture of one colour stays that colour to the thumbnail's last column whatever its
// width: with the resampler's input chroma halved, a row of odd width had its last pair
// read a pixel past its end.
TEST(MovieImages, APictureOfOneColourKeepsItToItsLastColumn)
{
    for (const uint32_t side : {513u, 517u, 701u, 2001u}) {
        const std::string path = PathOf("solid-" + std::to_string(side) + ".png");
        Shell("convert-im6.q16 -size " + std::to_string(side) + "x" + std::to_string(side) +
              " 'xc:rgb(30,60,90)' -type TrueColor '" + path + "'");
        Frame frame;
        ASSERT_EQ(FirstImage(path, 256, frame), 0) << side;
        ASSERT_EQ(frame.width, 256u) << side;
        const std::vector<uint8_t> rgb = ToRGB(frame);
        size_t off = 0;
        for (size_t i = 0; i < rgb.size(); i += 3)
            off += std::abs(int(rgb[i]) - 30) > 1 || std::abs(int(rgb[i + 1]) - 60) > 1 ||
                   std::abs(int(rgb[i + 2]) - 90) > 1;
        EXPECT_EQ(off, 0u) << side << ": pixels off the colour";
    }
}

// GIF and BMP of every coding our readers take, made by Pillow and ImageMagick from one
// picture with soft colour, fine noise and hard edges, reduced sixfold: each thumbnail
// matches Pillow's reading over white reduced by its bicubic.
TEST(MovieImages, GifAndBmpMatchPillowOverWhite)
{
    const std::string source = PathOf("gifbmp-source.png"), alpha = PathOf("gifbmp-alpha.png");
    Shell("convert-im6.q16 -size 480x320 gradient:red-blue \\( -size 480x320 xc:gray50 -seed 7 +noise Gaussian \\) "
          "-compose overlay -composite -fill yellow -draw 'rectangle 70,70 210,170' -alpha off '" +
          source + "'");
    Shell("convert-im6.q16 '" + source +
          "' \\( -size 320x480 gradient:white-black -rotate 90 \\) -alpha off -compose copy_opacity -composite '" +
          alpha + "'");
    // Pillow's files: GIFs plain, interlaced and with a transparent index (where alpha is
    // under half), palette and true-colour BMPs, and 32-bit ones of blue, green, red and
    // alpha without masks.
    Shell("/usr/bin/python3 -c \"import sys; from PIL import Image; d = sys.argv[1]; "
          "s = Image.open(d + '/gifbmp-source.png').convert('RGB'); a = Image.open(d + '/gifbmp-alpha.png'); "
          "p = s.quantize(256); p.save(d + '/plain.gif', interlace=False); p.save(d + '/interlaced.gif', "
          "interlace=True); p.save(d + '/palette8.bmp'); s.convert('1').save(d + '/palette1.bmp'); "
          "s.save(d + '/rgb24.bmp'); t = s.quantize(255); t.paste(255, mask=a.getchannel('A').point(lambda v: 255 * "
          "(v < 128))); t.save(d + '/transparent.gif', transparency=255); a.save(d + '/bgra32.bmp'); "
          "z = a.copy(); z.putalpha(0); z.save(d + '/zero-alpha32.bmp')\" '" +
          Folder() + "'");
    struct Case {
        const char* name;
        std::string make;  // ImageMagick's command for the file, {} its path; Pillow's when empty
        const char* rawMode = "";
        double minPsnr = 50.0;  // measured 52.5 to 59.7 dB
    } cases[] = {
        {"plain.gif", ""},
        {"interlaced.gif", ""},
        {"transparent.gif", ""},
        {"rgb24.bmp", ""},
        {"palette8.bmp", ""},
        {"palette4.bmp", "convert-im6.q16 '" + source + "' -colors 16 -type Palette -compress None 'BMP3:{}'"},
        {"palette1.bmp", "", "", 45.0},  // dithered black and white, an edge at every pixel: 48.3 dB
        {"rle8.bmp", "convert-im6.q16 '" + PathOf("palette8.bmp") + "' -type Palette -compress RLE 'BMP3:{}'"},
        {"rgb565.bmp", "convert-im6.q16 '" + source + "' -type TrueColor -define bmp:subtype=RGB565 '{}'"},
        // Masks naming the alpha channel.
        {"alpha32.bmp", "convert-im6.q16 '" + alpha + "' '{}'"},
        // Blue, green, red, alpha without masks: alpha is used (Pillow's own reading
        // drops it, so the raw pixels are read as they are stored) ...
        {"bgra32.bmp", "", "BGRA"},
        // ... unless it is zero everywhere, which is no alpha.
        {"zero-alpha32.bmp", ""},
    };
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<double> floors;
    for (const Case& c : cases) {
        files.emplace_back(PathOf(c.name), c.rawMode);
        floors.push_back(c.minPsnr);
        if (c.make.empty())
            continue;
        std::string command = c.make;
        command.replace(command.find("{}"), 2, files.back().first);
        Shell(command);
    }
    const std::string topDown = PathOf("top-down.bmp");
    WriteAll(topDown, TopDown(ReadAll(PathOf("rgb24.bmp"))));
    files.emplace_back(topDown, "");
    floors.push_back(50.0);
    constexpr uint32_t kW = 80, kH = 53;
    const std::vector<uint8_t> expected = PillowOverWhite(files, kW, kH);
    ASSERT_EQ(expected.size(), files.size() * kW * kH * 3);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i].first;
        Frame frame;
        ASSERT_EQ(FirstImage(path, 80, frame), 0) << path;
        ASSERT_EQ(frame.width, kW) << path;
        ASSERT_EQ(frame.height, kH) << path;
        const auto at = expected.begin() + std::ptrdiff_t(i * kW * kH * 3);
        EXPECT_GT(Psnr(ToRGB(frame), std::vector<uint8_t>(at, at + kW * kH * 3)), floors[i]) << path;
    }
}

// A GIF of one image written by hand: 8-bit LZW codes with a clear code every 254, so
// that the code width stays 9 bits. `rows` are the image's rows of palette indices, in
// the order the file stores them.
std::vector<uint8_t> HandGif(uint32_t screenW, uint32_t screenH, uint8_t background, const std::vector<uint8_t>& global,
                             int transparent, uint32_t left, uint32_t top, uint32_t w, uint32_t h,
                             const std::vector<uint8_t>& local, bool interlaced,
                             const std::vector<std::vector<uint8_t>>& rows)
{
    std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a'};
    auto le16 = [&f](uint32_t v) { f.insert(f.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto palette = [&f](const std::vector<uint8_t>& p) {
        f.insert(f.end(), p.begin(), p.end());
        f.insert(f.end(), 768 - p.size(), 0);
    };
    le16(screenW), le16(screenH);
    f.insert(f.end(), {uint8_t(global.empty() ? 0 : 0xf7), background, 0});
    if (!global.empty())
        palette(global);
    if (transparent >= 0)
        f.insert(f.end(), {0x21, 0xf9, 4, 1, 0, 0, uint8_t(transparent), 0});
    f.push_back(0x2c);
    le16(left), le16(top), le16(w), le16(h);
    f.push_back(uint8_t((interlaced ? 0x40 : 0) | (local.empty() ? 0 : 0x87)));
    if (!local.empty())
        palette(local);
    std::vector<uint32_t> codes;
    size_t n = 0;
    for (const auto& row : rows)
        for (uint8_t index : row) {
            if (n++ % 254 == 0)
                codes.push_back(256);
            codes.push_back(index);
        }
    codes.push_back(257);
    std::vector<uint8_t> data;
    uint32_t bits = 0, count = 0;
    for (uint32_t code : codes) {
        bits |= code << count;
        for (count += 9; count >= 8; count -= 8, bits >>= 8)
            data.push_back(uint8_t(bits));
    }
    if (count > 0)
        data.push_back(uint8_t(bits));
    f.push_back(8);
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t size = std::min<size_t>(255, data.size() - at);
        f.push_back(uint8_t(size));
        f.insert(f.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + size));
    }
    f.insert(f.end(), {0, ';'});
    return f;
}

// An image smaller than the screen: the screen around it takes the global palette's
// background colour, or white when the image has a transparent index (which is white
// too); an interlaced image's rows, stored in their four passes, land where they belong.
TEST(MovieImages, AGifImageLiesOnItsScreenOverItsBackground)
{
    constexpr uint32_t kW = 16, kH = 12, kLeft = 4, kTop = 3, kImageW = 8, kImageH = 9;
    const std::vector<uint8_t> global = {10, 20, 30, 200, 0, 0, 0, 200, 0, 0, 0, 200};
    const std::vector<uint8_t> local = {1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 250, 0};
    auto index = [](uint32_t x, uint32_t y) { return uint8_t((x + 2 * y) % 4); };
    struct Case {
        const char* name;
        uint8_t background;
        int transparent;
        bool local;
        bool interlaced;
    } cases[] = {
        {"background 3", 3, -1, false, false},       {"background past the palette's colours", 9, -1, false, false},
        {"transparent index 1", 3, 1, false, false}, {"local palette", 2, -1, true, false},
        {"interlaced", 3, -1, false, true},          {"interlaced, transparent", 3, 2, false, true},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<uint8_t>> rows;
        // Interlaced rows are stored every 8th from 0, every 8th from 4, every 4th from 2,
        // every 2nd from 1.
        const std::vector<std::pair<uint32_t, uint32_t>> passes =
            c.interlaced ? std::vector<std::pair<uint32_t, uint32_t>>{{0, 8}, {4, 8}, {2, 4}, {1, 2}}
                         : std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}};
        for (const auto& [start, step] : passes)
            for (uint32_t y = start; y < kImageH; y += step) {
                rows.emplace_back();
                for (uint32_t x = 0; x < kImageW; ++x)
                    rows.back().push_back(index(x, y));
            }
        const std::string path = PathOf("screen.gif");
        WriteAll(path, HandGif(kW, kH, c.background, global, c.transparent, kLeft, kTop, kImageW, kImageH,
                               c.local ? local : std::vector<uint8_t>(), c.interlaced, rows));
        const std::vector<uint8_t>& colours = c.local ? local : global;
        auto colour = [&](uint8_t i) -> std::vector<uint8_t> {
            if (int(i) == c.transparent)
                return {255, 255, 255};
            return {colours[i * 3], colours[i * 3 + 1], colours[i * 3 + 2]};
        };
        std::vector<uint8_t> around = {255, 255, 255};
        if (c.transparent < 0)
            around = c.background * 3u < global.size() ? std::vector<uint8_t>(global.begin() + c.background * 3,
                                                                              global.begin() + c.background * 3 + 3)
                                                       : std::vector<uint8_t>{0, 0, 0};
        std::vector<uint8_t> want;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const bool inside = x >= kLeft && x < kLeft + kImageW && y >= kTop && y < kTop + kImageH;
                const std::vector<uint8_t> rgb = inside ? colour(index(x - kLeft, y - kTop)) : around;
                want.insert(want.end(), rgb.begin(), rgb.end());
            }
        Frame frame;
        ASSERT_EQ(FirstImage(path, 64, frame), 0) << c.name;
        ASSERT_EQ(frame.width, kW) << c.name;
        ASSERT_EQ(frame.height, kH) << c.name;
        EXPECT_EQ(ToRGB(frame), want) << c.name;
    }
}

// A BMP with the 40-byte header written by hand: `table` (palette entries of blue, green,
// red and a spare byte, or the masks of a 16- or 32-bit picture) between the header and
// the pixels.
std::vector<uint8_t> HandBmp(uint32_t width, int32_t height, uint32_t bits, uint32_t coding,
                             const std::vector<uint8_t>& table, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> f(54, 0);
    f[0] = 'B', f[1] = 'M';
    PutLe32(f, 10, uint32_t(54 + table.size()));
    PutLe32(f, 14, 40);
    PutLe32(f, 18, width);
    PutLe32(f, 22, uint32_t(height));
    f[26] = 1, f[28] = uint8_t(bits);
    PutLe32(f, 30, coding);
    PutLe32(f, 34, uint32_t(data.size()));
    PutLe32(f, 46, bits <= 8 ? uint32_t(table.size() / 4) : 0);
    f.insert(f.end(), table.begin(), table.end());
    f.insert(f.end(), data.begin(), data.end());
    PutLe32(f, 2, uint32_t(f.size()));
    return f;
}

// BMPs of run-length codes written by hand: runs (of two alternating indices at 4 bits),
// literal spans of odd length (padded to whole words), jumps over pixels that keep index
// 0, runs longer than the row is (cut at its end). The indices expected are written out
// row by row, from the file's first (bottom) row.
TEST(MovieImages, RunLengthBmpsExpandRunsSpansAndJumps)
{
    constexpr uint32_t kW = 12, kH = 6;
    std::vector<uint8_t> palette;
    for (uint32_t i = 0; i < 16; ++i)
        palette.insert(palette.end(), {uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 7), 0});  // b, g, r
    auto file = [&palette](uint32_t bits, uint32_t coding, const std::vector<uint8_t>& data) {
        return HandBmp(kW, kH, bits, coding, palette, data);
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<std::vector<uint8_t>> bottomUp;  // expected indices; rows left out are 0
    } cases[] = {
        {"rle4.bmp",
         file(4, 2,
              {
                  4,  0x12,                          // 1 2 1 2
                  0,  5,    0x34, 0x56, 0x70, 0,     // literal 3 4 5 6 7, padded
                  3,  0x99,                          // 9 9 9
                  0,  0,                             // end of line
                  0,  2,    3,    1,                 // 3 right, 1 row on
                  20, 0xab,                          // a b a b ... to the row's end
                  0,  0,    0,    3,    0xcd, 0xe0,  // end of line, literal c d e
                  0,  1,                             // end of picture
              }),
         {{1, 2, 1, 2, 3, 4, 5, 6, 7, 9, 9, 9}, {}, {0, 0, 0, 10, 11, 10, 11, 10, 11, 10, 11, 10}, {12, 13, 14}}},
        {"rle8.bmp",
         file(8, 1,
              {
                  3,  7,               // 7 7 7
                  0,  3,  1, 2, 3, 0,  // literal 1 2 3, padded
                  0,  0,               // end of line
                  0,  2,  2, 2,        // 2 right, 2 rows on
                  30, 15,              // 15 to the row's end
                  0,  0,               // end of line
                  0,  4,  4, 5, 6, 7,  // literal 4 5 6 7
                  // no end of picture: the file's end stands for it
              }),
         {{7, 7, 7, 1, 2, 3}, {}, {}, {0, 0, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15}, {4, 5, 6, 7}}},
    };
    for (const Case& c : cases) {
        const std::string path = PathOf(c.name);
        WriteAll(path, c.file);
        std::vector<uint8_t> want;
        for (uint32_t y = 0; y < kH; ++y) {
            const uint32_t fileRow = kH - 1 - y;
            for (uint32_t x = 0; x < kW; ++x) {
                const auto& row = fileRow < c.bottomUp.size() ? c.bottomUp[fileRow] : std::vector<uint8_t>();
                const uint32_t i = x < row.size() ? row[x] : 0;
                want.insert(want.end(), {uint8_t(i * 7), uint8_t(255 - i * 16), uint8_t(i * 16)});
            }
        }
        Frame frame;
        ASSERT_EQ(FirstImage(path, 64, frame), 0) << c.name;
        ASSERT_EQ(frame.width, kW) << c.name;
        ASSERT_EQ(frame.height, kH) << c.name;
        EXPECT_EQ(ToRGB(frame), want) << c.name;
    }
}

// Large GIFs and BMPs are read a band at a time: a plain GIF's or an uncompressed BMP's
// reservation stays below one byte a pixel, while an interlaced GIF or a run-length BMP
// holds one byte a pixel of indices (a quarter of the picture at four). Stops and the
// time limit are heard between bands.
TEST(MovieImages, GifAndBmpAreReadInBands)
{
    constexpr uint64_t kWidth = 2000, kHeight = 1500;
    // Few colours, so that no tool spends its time choosing a palette.
    Shell("/usr/bin/python3 -c \"import sys; from PIL import Image, ImageDraw; d = sys.argv[1]; "
          "p = Image.new('P', (2000, 1500), 0); p.putpalette([0, 0, 128, 255, 255, 0, 255, 0, 0]); "
          "g = ImageDraw.Draw(p); g.rectangle((100, 100, 900, 700), fill=1); g.ellipse((1000, 300, 2000, 1300), "
          "fill=2); p.save(d + '/band.gif', interlace=False); p.save(d + '/band-interlaced.gif', interlace=True); "
          "p.save(d + '/band-indexed.bmp'); p.convert('RGB').save(d + '/band.bmp')\" '" +
          Folder() + "'");
    Shell("convert-im6.q16 '" + PathOf("band-indexed.bmp") +
          "' -type Palette -compress RLE 'BMP3:" + PathOf("band-rle.bmp") + "'");
    struct Case {
        const char* name;
        bool whole;  // the indices held at one byte a pixel
    } cases[] = {
        {"band.gif", false},
        {"band-interlaced.gif", true},
        {"band.bmp", false},
        {"band-rle.bmp", true},
    };
    for (const Case& c : cases) {
        const std::string path = PathOf(c.name);
        Limits limits;
        uint64_t asked = 0;
        int reservations = 0;
        limits.reserve = [&](uint64_t bytes) { asked += bytes, ++reservations; };
        Frame frame;
        ASSERT_EQ(FirstImage(path, 100, frame, limits), 0) << c.name;
        EXPECT_EQ(frame.width, 100u) << c.name;
        EXPECT_EQ(frame.height, 75u) << c.name;
        EXPECT_EQ(reservations, 1) << c.name;
        if (c.whole) {
            EXPECT_GE(asked, kWidth * kHeight) << c.name;
            EXPECT_LT(asked, kWidth * kHeight * 2) << c.name;
        } else {
            EXPECT_LT(asked, kWidth * kHeight) << c.name;
        }
        for (int after : {0, 3, 40}) {
            Limits stopping;
            int questions = 0;
            stopping.stop = [&questions, after] { return questions++ >= after; };
            EXPECT_EQ(FirstImage(path, 100, frame, stopping), kStopped) << c.name << " after " << after;
            EXPECT_TRUE(frame.bgr.empty()) << c.name;
        }
        Limits noTime;
        noTime.maxMilliseconds = 0;
        EXPECT_EQ(FirstImage(path, 100, frame, noTime), kTooLong) << c.name;
    }
}

// Damaged and hostile GIFs and BMPs: an error, or the picture as far as the file holds
// it, never a crash; sizes in headers are bounded before anything is allocated for them.
TEST(MovieBounds, DamagedGifsAndBmpsGetAnErrorOrWhatTheyHold)
{
    const std::vector<uint8_t> palette = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255};
    std::vector<std::vector<uint8_t>> rows(9, std::vector<uint8_t>(8));
    for (uint32_t y = 0; y < 9; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            rows[y][x] = uint8_t((x + y) % 4);
    const std::vector<uint8_t> gif = HandGif(16, 12, 0, palette, -1, 4, 3, 8, 9, {}, false, rows);
    const size_t codeSizeAt = 13 + 768 + 10;  // screen, palette, image descriptor
    ASSERT_EQ(gif[codeSizeAt], 8);
    std::vector<uint8_t> wideCodes = gif, cutDescriptor(gif.begin(), gif.begin() + 13 + 768 + 5),
                         trailerOnly(gif.begin(), gif.begin() + 13 + 768),
                         manyBlocks(gif.begin(), gif.begin() + 13 + 768);
    wideCodes[codeSizeAt] = 12;
    trailerOnly.push_back(';');
    for (int i = 0; i < 200000; ++i)
        manyBlocks.insert(manyBlocks.end(), {0x21, 0xfe, 1, 'x', 0});
    manyBlocks.push_back(';');
    const std::vector<uint8_t> noPalette = HandGif(16, 12, 0, {}, -1, 4, 3, 8, 9, {}, false, rows);
    const std::vector<uint8_t> vastImage = HandGif(16, 12, 0, palette, -1, 0, 0, 65535, 65535, {}, true, rows);
    const std::vector<uint8_t> cutCodes(gif.begin(), gif.begin() + std::ptrdiff_t(codeSizeAt + 40));
    // One pixel wide, 7680 tall: reduced 120-fold along its height alone.
    const std::vector<uint8_t> tallNarrow =
        HandGif(1, 7680, 0, palette, -1, 0, 0, 1, 7680, {}, false, std::vector<std::vector<uint8_t>>(7680, {2}));

    // 60 x 40 pictures: 24-bit, 4-bit with 16 colours, 16-bit with masks, run-length
    // coded in 8 bits.
    const std::vector<uint8_t> grey16 = [] {
        std::vector<uint8_t> p;
        for (uint32_t i = 0; i < 16; ++i)
            p.insert(p.end(), {uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17), 0});
        return p;
    }();
    const std::vector<uint8_t> bmp = HandBmp(60, 40, 24, 0, {}, std::vector<uint8_t>(180 * 40, 0x5a));
    const std::vector<uint8_t> bmp4 = HandBmp(60, 40, 4, 0, grey16, std::vector<uint8_t>(32 * 40, 0x37));
    const std::vector<uint8_t> bmp565 =
        HandBmp(60, 40, 16, 3, {0, 0xf8, 0, 0, 0xe0, 7, 0, 0, 0x1f, 0, 0, 0}, std::vector<uint8_t>(120 * 40, 0xa5));
    const std::vector<uint8_t> bmpRle = HandBmp(60, 40, 8, 1, grey16, {});
    for (const auto& b : {bmp, bmp4, bmp565}) {
        Frame frame;
        const std::string path = PathOf("hostile-good.bmp");
        WriteAll(path, b);
        ASSERT_EQ(FirstImage(path, 64, frame), 0) << "the pictures before their damage";
    }
    std::vector<uint8_t> cutRows(bmp.begin(), bmp.begin() + long(bmp.size() / 2)),
        farPixels = bmp, brokenMask = bmp565, manyColours = bmp4, endlessRuns = bmpRle, negativeWidth = bmp,
        unknownCoding = bmp;
    PutLe32(farPixels, 10, 1u << 30);
    PutLe32(brokenMask, 54, 0xf0f0);
    PutLe32(manyColours, 46, 0x7fffffff);
    for (int i = 0; i < 100000; ++i)
        endlessRuns.insert(endlessRuns.end(), {255, 1, 0, 2, 200, 0});  // runs, jumps right past the row
    PutLe32(negativeWidth, 18, uint32_t(-60));
    PutLe32(unknownCoding, 30, 4);

    constexpr int kAnyError = 1, kFrame = 0;
    struct Case {
        const char* name;
        const char* extension;
        const std::vector<uint8_t>& bytes;
        int want;  // kFrame, kAnyError or the error
    } cases[] = {
        {"LZW codes of 13 bits", "gif", wideCodes, kAnyError},
        {"image descriptor cut", "gif", cutDescriptor, kAnyError},
        {"no image", "gif", trailerOnly, kNoFrame},
        {"200,000 comment blocks and no image", "gif", manyBlocks, kNoFrame},
        {"no palette", "gif", noPalette, kAnyError},
        {"an image of 65535 x 65535 on a 16 x 12 screen", "gif", vastImage, kFrame},
        {"cut in its codes", "gif", cutCodes, kFrame},
        {"1 x 7680", "gif", tallNarrow, kFrame},
        {"rows cut short", "bmp", cutRows, kAnyError},
        {"pixels past the end", "bmp", farPixels, kAnyError},
        {"a mask of two runs of bits", "bmp", brokenMask, kAnyError},
        {"2^31 colours used", "bmp", manyColours, kFrame},
        {"runs and jumps past every row, no end", "bmp", endlessRuns, kFrame},
        {"negative width", "bmp", negativeWidth, kAnyError},
        {"JPEG inside", "bmp", unknownCoding, kAnyError},
    };
    for (const Case& c : cases) {
        const std::string path = PathOf(std::string("hostile.") + c.extension);
        WriteAll(path, c.bytes);
        Frame frame;
        const int err = FirstImage(path, 64, frame);
        if (c.want == kFrame) {
            EXPECT_EQ(err, 0) << c.name;
            EXPECT_GT(frame.width, 0u) << c.name;
            EXPECT_EQ(frame.bgr.size(), size_t{frame.rowBytes} * frame.height) << c.name;
            continue;
        }
        if (c.want == kAnyError) {
            EXPECT_LT(err, 0) << c.name;
        } else {
            EXPECT_EQ(err, c.want) << c.name;
        }
        EXPECT_TRUE(frame.bgr.empty()) << c.name;
    }
}

TEST(MovieBounds, HostileAndOversizedFilesGetAnErrorNotAFrame)
{
    const std::string good = TestMovie("good.mov");
    const std::vector<uint8_t> bytes = ReadAll(good);
    const std::string truncated = PathOf("truncated.mov"), text = PathOf("text.mov"), empty = PathOf("empty.mov");
    WriteAll(truncated, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(bytes.size() / 3)));
    const std::string words = "just some text\n";
    WriteAll(text, std::vector<uint8_t>(words.begin(), words.end()));
    WriteAll(empty, {});
    // A playlist and a concatenation list name other files: neither format is probed.
    const std::string playlist = PathOf("list.mov"), concat = PathOf("concat.mov");
    const std::string m3u = "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\n" + good + "\n#EXT-X-ENDLIST\n";
    WriteAll(playlist, std::vector<uint8_t>(m3u.begin(), m3u.end()));
    const std::string list = "ffconcat version 1.0\nfile '" + good + "'\n";
    WriteAll(concat, std::vector<uint8_t>(list.begin(), list.end()));
    const std::string noFrames = TestMovie("zero.mp4", "-frames:v 0");
    // A codec FFmpeg decodes but no movie of ours needs stays out of reach.
    const std::string unlisted = TestMovie("lossless.avi", "-t 1 -c:v ffv1");
    const std::string image = PathOf("image.png");
    Shell("convert-im6.q16 -size 64x48 xc:red '" + image + "'");

    Limits fewPixels;
    fewPixels.maxPixels = 640 * 480 - 1;
    Limits fewFrames;
    fewFrames.maxFrames = 20;  // frame 45 is beyond it
    Limits noTime;
    noTime.maxMilliseconds = 0;

    struct Case {
        const char* name;
        std::string path;
        Limits limits;
        int want;  // 0: any error
    } cases[] = {
        {"truncated", truncated, {}, 0},
        {"text", text, {}, 0},
        {"empty", empty, {}, 0},
        {"playlist", playlist, {}, 0},
        {"concatenation", concat, {}, 0},
        {"zero frames", noFrames, {}, 0},
        {"a codec not on the list", unlisted, {}, 0},
        {"an image", image, {}, 0},
        {"too many pixels", good, fewPixels, kTooLarge},
        {"too many frames", good, fewFrames, kTooLong},
        {"no time", good, noTime, 0},
    };
    for (const Case& c : cases) {
        Frame frame;
        const int err = MovieFrame(c.path, 160, frame, c.limits);
        EXPECT_NE(err, 0) << c.name;
        if (c.want) {
            EXPECT_EQ(err, c.want) << c.name;
        }
        EXPECT_TRUE(frame.bgr.empty()) << c.name;
    }
    Frame frame;
    EXPECT_NE(FirstImage(good, 160, frame), 0) << "a movie is no image";
    EXPECT_EQ(MovieFrame(good, 160, frame), 0) << "the same file within the default bounds";
}

// FFmpeg's WebP decoder, on frame threads, aborts the process on this damaged file (found
// by fuzzing). Read on one thread, the call returns: an error, or what the decoder made of
// the 32 x 2047 picture (ffprobe's size) fitted to 64.
TEST(MovieBounds, ADamagedWebPDoesNotAbortTheProcess)
{
    const std::string damaged = std::string(KV_SOURCE_DIR) + "/tests/platform/movie/data/damaged-lossy.webp";
    ASSERT_FALSE(ReadAll(damaged).empty());
    Frame frame;
    if (FirstImage(damaged, 64, frame) != 0) {
        EXPECT_TRUE(frame.bgr.empty());
        return;
    }
    EXPECT_EQ(frame.width, 1u);  // 32 * 64 / 2047, truncated
    EXPECT_EQ(frame.height, 64u);
    EXPECT_EQ(frame.bgr.size(), size_t{frame.rowBytes} * frame.height);
}

}  // namespace
}  // namespace platform::movie
