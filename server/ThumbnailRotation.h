#pragma once

// Turning thumbnail pixels upright. The degrees are the clockwise turn that shows the
// image upright (see OrientationToDegrees); mirrored orientations are not handled.
//
// Only 8-bit planar pixels and interleaved four-channel pixels are turned; any other
// buffer is returned as it is. 180 degrees works in place; 90 and 270 degrees make
// one new buffer that carries the source's layout, channel count, colour mode and
// flag byte, and nothing else (no profile).
//
// Threading: the buffers belong to the calling request; nothing is shared.

#include <cstdint>
#include <memory>

namespace ThumbMetaLib {
class Pixels;
}

namespace qmvantor {

using PixelsPtr = std::shared_ptr<ThumbMetaLib::Pixels>;

// degrees 0, 90, 180 or 270 (anything from 180 takes a half turn first, then
// anything from 90 a quarter turn).
PixelsPtr RotatePixels(PixelsPtr pixels, int32_t degrees);

// In place; other than four-channel interleaved pixels are left as they are.
void Rotate180Interleaved(ThumbMetaLib::Pixels& pixels);
// In place, every plane.
void Rotate180Planar(ThumbMetaLib::Pixels& pixels);
// A quarter turn clockwise into new pixels; the source itself when it is not
// four-channel interleaved pixels.
PixelsPtr Rotate90Interleaved(const PixelsPtr& pixels);
PixelsPtr Rotate90Planar(const PixelsPtr& pixels);

}  // namespace qmvantor
