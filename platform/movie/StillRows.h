#pragma once
// What the still-image readers share: rows handed to the resampler a band at a time,
// flattened over white on the way, with the call's stop and time limit heard between
// bands. Private to platform_movie.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/movie/Movie.h"

struct SwsContext;

namespace platform::movie {

// Rows read or converted, flattened and handed to the resampler at a time; even, so that
// a band never splits a pair of rows sharing chroma.
constexpr uint32_t kBandRows = 16;

// swscale's vector loads read up to this far past the last row they are given (FFmpeg's
// own input padding): every buffer handed to the resampler ends with this much room.
constexpr size_t kScalerPadding = 64;

// The resampler's filters and line buffers for a picture of `width` x `height` fitted to
// `fitW` x `fitH`.
uint64_t ResamplerBytes(uint64_t width, uint64_t height, uint32_t fitW, uint32_t fitH);

// The call's time limit and its caller's stop.
class StillWatch {
public:
    explicit StillWatch(const Limits& limits)
        : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.maxMilliseconds)), stop_(limits.stop)
    {
    }
    // 0 while the decode may go on, else kStopped or kTooLong.
    [[nodiscard]] int Check() const
    {
        if (stop_ && stop_())
            return kStopped;
        return std::chrono::steady_clock::now() > end_ ? kTooLong : 0;
    }

private:
    std::chrono::steady_clock::time_point end_;
    const std::function<bool()>& stop_;
};

// Red, green, blue rows of 8 bits fed top to bottom, a band at a time, and reduced to
// the fitted box as they come: only the resampler's few lines of the picture are held.
class BandResampler {
public:
    BandResampler() = default;
    BandResampler(const BandResampler&) = delete;
    BandResampler& operator=(const BandResampler&) = delete;
    ~BandResampler();

    [[nodiscard]] int Start(uint32_t width, uint32_t height, uint32_t size, Frame& out);
    // The same with the output's sides given: a picture already reduced by its decoder
    // keeps the sides its full size fits to.
    [[nodiscard]] int StartTo(uint32_t width, uint32_t height, uint32_t w, uint32_t h, Frame& out);
    [[nodiscard]] int Push(const uint8_t* rows, size_t stride, uint32_t count);
    [[nodiscard]] int Finish();

private:
    void AddRow(const uint8_t* p);
    void FoldColumns();
    int EmitBoxRow();
    int Scale(const uint8_t* rows, size_t stride, uint32_t count);

    SwsContext* scale_ = nullptr;
    Frame* out_ = nullptr;
    uint32_t fed_ = 0;
    uint32_t made_ = 0;
    // The box averages: sums of the rows so far of the current box row.
    uint32_t boxX_ = 1;
    uint32_t boxY_ = 1;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t boxW_ = 0;
    uint32_t inBox_ = 0;
    uint32_t seen_ = 0;
    uint32_t pending_ = 0;
    std::vector<uint64_t> sums_;
    // The box row's rows so far summed sample by sample, folded into sums_ before a column
    // of 8-bit samples could pass 16 bits.
    static constexpr uint32_t kFoldRows = 257;
    std::vector<uint16_t> columns_;
    uint32_t columnRows_ = 0;
    std::vector<uint8_t> boxed_;
};

enum class RowLayout { kRgb8, kRgba8, kRgb16, kRgba16 };

// Decoded rows to red, green, blue of 8 bits over white, in place (each pixel's result
// lands no later than its samples). The mix is made in the file's own encoded values, at
// the file's own depth before a 16-bit sample is rounded to 8, as browsers and image
// editors flatten: c' = c a + 1 (1 - a), with straight (not premultiplied) alpha. 16-bit
// samples (big-endian) are rounded to the nearest 8-bit value, c' = round(c / 257).
void FlattenRows(uint8_t* rows, size_t stride, uint32_t count, uint32_t width, RowLayout layout);

// One colour of a palette over white, as FlattenRows mixes a pixel of 8 bits.
inline void FlattenColor(const uint8_t rgba[4], uint8_t rgb[3])
{
    const uint32_t a = rgba[3], white = 255 * (255 - a) + 127;
    for (int k = 0; k < 3; ++k)
        rgb[k] = uint8_t((rgba[k] * a + white) / 255);
}

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// The file opened for reading, or null with errno set.
FilePtr OpenStill(const std::string& path);

// The first image of a GIF file, its rows decoded straight into the resampler or summed
// into boxes as they come (a small interlaced image through one byte a pixel of palette
// indices). `fitted` is what the
// fitted frame holds; the decode's bytes are reserved through `limits` once the file's
// blocks before the image are read. Returns 0 or an error code.
[[nodiscard]] int ReadGifImage(const std::string& path, uint32_t size, uint64_t fitted, Frame& out,
                               const Limits& limits);

// Whether the BMP header (the file's first 54 bytes or fewer) is one ReadBmpImage reads;
// the others are left to FFmpeg.
bool IsOwnBmp(const uint8_t* head, size_t n);

// For a BMP whose rows ReadBmpImage reads where the file keeps them (a band at a time),
// the bytes those rows take in the file; 0 for the others.
uint64_t BmpStreamedBytes(const uint8_t* head, size_t n);

// The bytes ReadBmpImage holds for the header's picture, beside the fitted frame.
uint64_t BmpDecodeBytes(const uint8_t* head, size_t n, uint32_t fitW, uint32_t fitH);

// A BMP file's rows read a band at a time, bottom-up files from their end (run-length
// encoded ones through one byte a pixel of palette indices). Returns 0 or an error code.
[[nodiscard]] int ReadBmpImage(const std::string& path, uint32_t size, Frame& out, const Limits& limits);

}  // namespace platform::movie
