#pragma once
// Image data under a single Flate filter, inflated at once through libdeflate instead of
// the renderer's own inflater, which takes a byte at a time from the file and spent most
// of the drawing of a page that holds a large deflated photograph. A PNG predictor of
// 8-bit samples is undone here too. An image drawn far below its size is then averaged
// down in blocks, so that the renderer scales a small image rather than every row of a
// large one.

#include <cstdint>
#include <vector>

class Stream;

namespace platform::pdf {

// The most bytes an image is inflated into at once; a larger one keeps the renderer's
// own row-by-row inflater.
inline constexpr uint64_t kMaxInflatedImageBytes = uint64_t(96) << 20;

// The largest block factor (1 to 64) at which an image of width × height pixels still
// has at least deviceWidth × deviceHeight.
int BlockFactor(int width, int height, double deviceWidth, double deviceHeight);

// The pixels of `flate` (a Flate stream straight over the file, as the image's
// dictionary declares them: `components` 8-bit samples a pixel) averaged in blocks of
// factor × factor, rows top first, into `pixels`; false when the stream is not one this
// path takes (another filter below, parameters other than a PNG predictor of the
// image's own layout, data that does not inflate cleanly or inflates past the image),
// and the renderer's own inflater is left to make what it can of it.
bool InflateImage(Stream* flate, int width, int height, int components, int factor, std::vector<uint8_t>* pixels,
                  int* outWidth, int* outHeight);

}  // namespace platform::pdf
