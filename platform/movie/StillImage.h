#pragma once
// The first frame of a still image through FFmpeg, for the kinds the own readers
// beside it leave to FFmpeg (lossy and animated WebP, uncommon BMP codings). The caller
// has sized and reserved the decode from the file's header.

#include <cstdint>
#include <string>

#include "platform/movie/Movie.h"

struct AVFrame;

namespace platform::movie {

// The first image fitted to `size`, with its embedded ICC profile. Returns 0 or an
// error code.
[[nodiscard]] int DecodeFirstImage(const std::string& path, uint32_t size, Frame& out, const Limits& limits);

// A decoded still frame fitted to `size`, flattened over white when it carries
// transparency, a band of rows at a time. Returns 0 or an error code.
[[nodiscard]] int ScaleStillFrame(const AVFrame* frame, uint32_t size, Frame& out);

// A PNG file read as FirstImage reads it, but through libpng's rows whatever its kind:
// the yardstick the own reader of untransformed pictures is held to.
[[nodiscard]] int ReadPngThroughLibpng(const std::string& path, uint32_t size, Frame& out, const Limits& limits);

}  // namespace platform::movie
