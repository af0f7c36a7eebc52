#pragma once
// A JPEG image drawn below its size, decoded at the smallest of libjpeg's reduced scales
// whose pixels still cover what the page gives the image, and shrunk as the renderer would
// shrink it: a photograph of many megapixels on a thumbnail costs a reduced decode, not a
// full one shrunk afterwards.

#include <cstdint>
#include <vector>

class Stream;

namespace platform::pdf {

// Decodes the JPEG data read from encoded (the stream under the image's JPEG filter, reset)
// for an image of width x height and components (1 or 3) drawn at scaledWidth x
// scaledHeight, into pixels of that size. False when the data is not the image its
// dictionary declares or does not decode: the renderer then decodes it its own way.
bool DecodeReducedJpeg(Stream* encoded, int width, int height, int components, int scaledWidth, int scaledHeight,
                       std::vector<uint8_t>* pixels);

}  // namespace platform::pdf
