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

namespace platform::movie {
namespace {

std::string Folder()
{
    static const std::string folder = [] {
        char name[] = "/tmp/kv-movie-test-XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

std::string PathOf(const std::string& name)
{
    return Folder() + "/" + name;
}

void Shell(const std::string& command)
{
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

std::vector<uint8_t> Output(const std::string& command)
{
    std::vector<uint8_t> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    pclose(pipe);
    return out;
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

// The frame as red, green, blue bytes, the order the tools write.
std::vector<uint8_t> ToRGB(const Frame& frame)
{
    std::vector<uint8_t> rgb;
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t* p = frame.bgr.data() + size_t(y) * frame.rowBytes + x * 3;
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    return rgb;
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
    // A header the reader cannot size, and one beyond the pixel cap, are refused unreserved.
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
    EXPECT_EQ(FirstImage(wide, 64, frame, limits), kTooLarge);
    EXPECT_FALSE(reserved);
}

// A PNG is read a band of rows at a time: its reservation stays below the whole picture at
// four bytes a pixel, except for an interlaced one, whose last pass completes every row.
// Stops and the time limit are asked between bands; damage is an error, never a frame.
TEST(MovieImages, APngIsReadInBandsAndItsDamageIsAnError)
{
    constexpr uint64_t kWidth = 2000, kHeight = 1500;
    const std::string flat = PathOf("band.png"), interlaced = PathOf("band-interlaced.png");
    const std::string picture = "convert-im6.q16 -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                " gradient:red-blue -alpha set -channel A -evaluate set 50% +channel -depth 8 ";
    Shell(picture + "'" + flat + "'");
    Shell(picture + "-interlace PNG '" + interlaced + "'");
    for (const auto& [path, whole] : {std::pair{flat, false}, std::pair{interlaced, true}}) {
        Limits limits;
        uint64_t asked = 0;
        limits.reserve = [&](uint64_t bytes) { asked += bytes; };
        Frame frame;
        ASSERT_EQ(FirstImage(path, 100, frame, limits), 0) << path;
        EXPECT_EQ(frame.width, 100u) << path;
        EXPECT_EQ(frame.height, 75u) << path;
        if (whole) {
            EXPECT_GE(asked, kWidth * kHeight * 4) << path;
        } else {
            EXPECT_LT(asked, kWidth * kHeight * 4) << path;
        }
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
