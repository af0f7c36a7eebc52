#pragma once
// Movie frames and the first image of raster files, decoded by FFmpeg (PNG by libpng,
// its RGB and RGBA pixel data by ISA-L's inflate and our own unfiltering, GIF and BMP by
// our own readers, row by row) and scaled to a fitted size as packed
// blue-green-red rows.
//
// Files are outside input: only local files are opened (the file protocol alone),
// only the containers and image formats listed in Movie.cpp are probed, references
// inside a container are never followed, and decoding is bounded by frame count,
// pixel count and time. Every failure is an error code, never a crash.
//
// Threading: every call is self-contained and may run on any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::movie {

// Error codes beside FFmpeg's own (negative) ones.
constexpr int kNoVideo = -0x4b560001;
constexpr int kTooLarge = -0x4b560002;
constexpr int kTooLong = -0x4b560003;
constexpr int kNoFrame = -0x4b560004;
constexpr int kStopped = -0x4b560005;  // `stop` answered true

struct Limits {
    uint64_t maxPixels = uint64_t(1) << 26;  // per frame, 8192 x 8192
    uint32_t maxSide = 16384;
    // Still images read a band of rows at a time (PNG) are bounded by the rows they hold
    // and the time limit alone: their sides at most this, their pixels at most that.
    uint32_t maxStreamedSide = uint32_t(1) << 18;
    uint64_t maxStreamedPixels = uint64_t(1) << 40;
    uint32_t maxFrames = 1000;    // decoded per call
    uint32_t maxPackets = 20000;  // read per call
    uint32_t maxMilliseconds = 15000;
    uint32_t maxProfileBytes = 4u << 20;
    // Called with the bytes an image decode will hold, sized from the file's header,
    // before anything of the decode is allocated. It may wait; an exception it throws
    // ends the call and reaches the caller unchanged.
    // For movies it is called once, with what the decoder's frames will hold, when the
    // stream's sides are known and before the decoder opens.
    std::function<void(uint64_t bytes)> reserve;
    // Asked between packets, from FFmpeg's reads and between bands of a still image's
    // rows; true stops the call with kStopped.
    std::function<bool()> stop;
};

struct MovieInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    int64_t durationMicros = 0;  // 0 when unknown
    int64_t frameCount = 0;      // counted when the container does not say
    double posterSeconds = 0;    // from the QuickTime movie header; 0 when none
    std::string container;       // FFmpeg's demuxer name
};

// Packed rows, three bytes per pixel in the order blue, green, red, top row first.
struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowBytes = 0;
    std::vector<uint8_t> bgr;
    std::vector<uint8_t> icc;  // the embedded colour profile, when the file has one
};

// The box a picture of w x h gets for the longer side `size`: pictures larger than
// the size shrink to fit it (the scale is single precision, sides truncated, at
// least 1), smaller ones keep theirs.
void FitBox(uint32_t w, uint32_t h, uint32_t size, uint32_t& outW, uint32_t& outH);

// The poster time of a QuickTime or MP4 file in seconds, read from its movie header
// through `readAt` (bytes at an offset; returns how many it read). Empty when the
// file has no movie header or the header is malformed.
using ReadAt = std::function<size_t(uint64_t offset, void* buffer, size_t count)>;
std::optional<double> ReadPosterSeconds(const ReadAt& readAt, uint64_t fileSize);

// A movie opened once, described, then asked for its frame, so that a check of the
// file and the frame that follows it share one opening.
class OpenedMovie {
public:
    OpenedMovie();
    ~OpenedMovie();
    OpenedMovie(const OpenedMovie&) = delete;
    OpenedMovie& operator=(const OpenedMovie&) = delete;

    // Opens a movie (QuickTime, MP4, 3GP, AVI, MPEG, DV, ASF, raw H.263/H.264, GIF)
    // and describes its best video stream. Returns 0 or an error code.
    [[nodiscard]] int Open(const std::string& path, const Limits& limits = Limits());
    const MovieInfo& Info() const;
    // The representative frame fitted to `size`, as MovieFrame gives it.
    [[nodiscard]] int RepresentativeFrame(uint32_t size, Frame& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Opens a movie and describes its best video stream. Returns 0 or an error code.
[[nodiscard]] int ProbeMovie(const std::string& path, MovieInfo& info, const Limits& limits = Limits());

// The movie's representative frame fitted to `size`: the frame shown at the poster
// time when the header has one, else the frame 45 frame steps from the start, else
// the first frame. When the caps stop decoding before the poster frame, the last
// frame decoded within them. Returns 0 or an error code.
[[nodiscard]] int MovieFrame(const std::string& path, uint32_t size, Frame& out, const Limits& limits = Limits());

// The first image of a PNG, GIF, BMP or WebP file fitted to `size`, with its
// embedded ICC profile. A file whose header does not give its size is refused
// before the decoder sees it. Returns 0 or an error code.
[[nodiscard]] int FirstImage(const std::string& path, uint32_t size, Frame& out, const Limits& limits = Limits());

}  // namespace platform::movie
