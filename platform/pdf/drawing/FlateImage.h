#pragma once
// Image data under a single Flate filter, inflated at once through libdeflate instead of
// the renderer's own inflater, which takes a byte at a time from the file and spent most
// of the drawing of a page that holds a large deflated photograph. A PNG predictor of
// 8-bit samples is undone here too. An image drawn far below its size is then shrunk
// here, box by box as the renderer would, so that the renderer is handed a small image
// rather than every row of a large one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Stream;

namespace platform::pdf {

// The most bytes an image is inflated into at once; a larger one keeps the renderer's
// own row-by-row inflater.
inline constexpr uint64_t kMaxInflatedImageBytes = uint64_t(96) << 20;

// An image's samples, inflated whole: rows top first, `components` bytes a pixel.
class ImageSamples {
public:
    ImageSamples();
    ~ImageSamples();
    ImageSamples(ImageSamples&&) noexcept;
    ImageSamples& operator=(ImageSamples&&) noexcept;
    const uint8_t* Data() const;
    size_t Size() const;
    int width = 0, height = 0, components = 0;

private:
    friend bool InflateImage(Stream*, int, int, int, ImageSamples*);
    class Buffer;
    std::unique_ptr<Buffer> buffer_;
};

// The samples of `flate` (a Flate stream straight over the file, as the image's
// dictionary declares them: `components` 8-bit samples a pixel); false when the stream is
// not one this path takes (another filter below, parameters other than a PNG predictor
// of the image's own layout, data that does not inflate cleanly or inflates past the
// image), and the renderer's own inflater is left to make what it can of it.
bool InflateImage(Stream* flate, int width, int height, int components, ImageSamples* samples);

// The image brought down to scaledWidth × scaledHeight (each no larger than its own side)
// as the renderer shrinks an image: each output pixel the mean of a box of whole input
// pixels, the boxes' sides spread by the same stepping and the means rounded by the same
// fixed-point division, so that the renderer, handed the result at the size it would
// scale to, draws what it would have drawn from the whole image.
void ShrinkLikeRenderer(const ImageSamples& samples, int scaledWidth, int scaledHeight, std::vector<uint8_t>* pixels);

// One output row of that shrinking, for images whose rows come a few at a time: from the
// column sums of yStep rows of `width` pixels of `components` (1 to 4) bytes, scaledWidth
// pixels into `out`.
void ShrinkSummedRow(const uint32_t* sums, int width, int components, int scaledWidth, int yStep, uint8_t* out);

}  // namespace platform::pdf
