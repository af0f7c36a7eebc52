#pragma once
// The fallback thumbnails of files no format takes, and movie frames. Both decoders
// hand over a packed 24-bit bitmap (a 40-byte header, no colour table, rows of blue,
// green, red padded to four bytes), which one conversion turns into pixels.
//
// On Linux there is no system thumbnail service: the stand-in decodes the first
// image of PNG, GIF, BMP and WebP files itself. Movies are decoded on the main
// thread only, as the server's runner arranges.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vantorcommon/ZFileSpec.h"
#include "thumbmeta/Pixels.h"

namespace platform::movie {
struct Frame;
struct Limits;
class OpenedMovie;
}  // namespace platform::movie

namespace ThumbMetaLib {

// A packed bitmap: the header's little-endian fields, then the colour table, then
// the pixel rows.
using PackedDIB = std::vector<uint8_t>;

constexpr uint32_t kDIBHeaderSize = 40;

// Over the header's bytes (40-byte header, or the 12-byte core header); `size` is
// how many bytes there are. 0 when the header is cut short.
uint32_t DIBRowBytes(const uint8_t* header, size_t size);
uint32_t DIBColorCount(const uint8_t* header, size_t size);
uint32_t DIBPaletteSize(const uint8_t* header, size_t size);

// A bottom-up 24-bit bitmap of the frame's rows; empty when the frame is empty.
PackedDIB FrameToDIB(const platform::movie::Frame& frame);

// Pixels of a 24-bit uncompressed bitmap, or empty for any other kind or a short
// block. Rows come out top first; each pixel keeps the bitmap's blue, green, red
// and gets 255.
std::shared_ptr<Pixels> DIBToPixels(const PackedDIB& dib);

// The fallback thumbnail fitted to the size, converted to sRGB through an embedded
// profile; empty when the file is not one of the raster kinds or fails to decode.
std::shared_ptr<Pixels> CreateShellThumbnail(ZFileSpec& file, int16_t size);

// True once the movie decoder is started; it starts on the first call made on the
// main thread, and calls elsewhere before that answer false.
bool IsQuickTimeAvailable();

// True when the file opens as a movie; with bit 0 of flags a frame must be had: a
// positive duration, and for GIF files more than one frame. With `opened`, a movie
// that passes is handed over still open, for the frame that follows the check.
// `limits` (the decoder's defaults when null) hold the movie's reservation and stop.
[[nodiscard]] bool CanOpenAsMovie(const std::string& path, const std::string& extension, uint32_t flags,
                                  std::unique_ptr<platform::movie::OpenedMovie>* opened = nullptr,
                                  const platform::movie::Limits* limits = nullptr);

// The movie's representative frame fitted to the size. Its frames are reserved from
// the decode budget, and it stops when the request's client goes.
std::shared_ptr<Pixels> CreateMovieThumbnail(ZFileSpec& file, int32_t size);

// Makes the two decoders the library's fallback; called when the library starts.
void InstallShellThumbnailHooks();

}  // namespace ThumbMetaLib
