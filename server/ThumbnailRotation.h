#pragma once

// Turning thumbnail pixels upright. The degrees are the clockwise turn that shows the
// image upright (see OrientationToDegrees), plus kMirrorFirst for the mirrored
// orientations: those are mirrored left to right before they are turned.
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

// Added to the degrees of a mirrored orientation (2, 4, 5 and 7).
inline constexpr int32_t kMirrorFirst = 1 << 16;

// degrees 0, 90, 180 or 270 (anything from 180 takes a half turn first, then
// anything from 90 a quarter turn), with kMirrorFirst added for a mirror before the
// turn. A buffer that cannot be turned is neither mirrored.
PixelsPtr RotatePixels(PixelsPtr pixels, int32_t degrees);

// In place, left to right; four-channel interleaved pixels and every plane of planar
// pixels, other buffers are left as they are.
void MirrorPixels(ThumbMetaLib::Pixels& pixels);

// In place; other than four-channel interleaved pixels are left as they are.
void Rotate180Interleaved(ThumbMetaLib::Pixels& pixels);
// In place, every plane.
void Rotate180Planar(ThumbMetaLib::Pixels& pixels);
// A quarter turn clockwise into new pixels; the source itself when it is not
// four-channel interleaved pixels.
PixelsPtr Rotate90Interleaved(const PixelsPtr& pixels);
PixelsPtr Rotate90Planar(const PixelsPtr& pixels);

}  // namespace qmvantor
