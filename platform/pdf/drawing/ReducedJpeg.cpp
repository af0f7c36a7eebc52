#include "platform/pdf/drawing/ReducedJpeg.h"

#include <Object.h>
#include <Stream.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <limits>
#include <memory>

#include <jpeglib.h>

#include "platform/pdf/drawing/FlateImage.h"

namespace platform::pdf {
namespace {

constexpr int kEncodedChunk = 64 * 1024;

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void JpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}
void JpegNoWarning(j_common_ptr, int) {}

// libjpeg reads the encoded bytes from the filter under the JPEG one a block at a time,
// never more than the cap: past it, or at the end, it is given an end-of-image marker.
struct EncodedSource {
    jpeg_source_mgr manager;
    Stream* stream;
    uint64_t cap;
    uint64_t read = 0;
    bool overCap = false;
    JOCTET block[kEncodedChunk];
};

void SourceStart(j_decompress_ptr) {}
void SourceEnd(j_decompress_ptr) {}

boolean SourceFill(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<EncodedSource*>(info->src);
    int got = source->stream->doGetChars(kEncodedChunk, source->block);
    if (got > 0 && source->read + uint64_t(got) > source->cap) {
        source->overCap = true;
        got = 0;
    }
    if (got <= 0) {
        source->block[0] = 0xFF;
        source->block[1] = JPEG_EOI;
        got = 2;
    } else {
        source->read += uint64_t(got);
    }
    source->manager.next_input_byte = source->block;
    source->manager.bytes_in_buffer = size_t(got);
    return TRUE;
}

void SourceSkip(j_decompress_ptr info, long count)
{
    auto* source = reinterpret_cast<EncodedSource*>(info->src);
    while (count > 0) {
        if (source->manager.bytes_in_buffer == 0)
            SourceFill(info);
        const size_t step = std::min(size_t(count), source->manager.bytes_in_buffer);
        source->manager.next_input_byte += step;
        source->manager.bytes_in_buffer -= step;
        count -= long(step);
    }
}

enum class Decoded { kShrunk, kNotDecoded, kOverCap };
// A reduced image is held whole to be shrunk; a larger one is shrunk from the whole
// image's rows as they are decoded.
constexpr double kMaxReducedBytes = double(64 << 20);

// Adds one row of samples into the column sums.
void SumRow(const uint8_t* row, size_t rowBytes, uint32_t* sums)
{
    for (size_t i = 0; i < rowBytes; ++i)
        sums[i] += row[i];
}

// The spans of reduced pixels (each `denominator` pixels of the whole image a side, the
// last one short) under the renderer's boxes along one side: for box i, the pixels
// from[i] .. from[i + 1] - 1 of `weights` (reduced pixel, full pixels it covers).
void ReducedBoxes(int size, int scaledSize, int denominator, std::vector<int>* from,
                  std::vector<std::pair<int, int>>* weights)
{
    const int p = size / scaledSize, q = size % scaledSize;
    int t = 0, start = 0;
    from->assign(1, 0);
    weights->clear();
    for (int i = 0; i < scaledSize; ++i) {
        int step = p;
        if ((t += q) >= scaledSize) {
            t -= scaledSize;
            step = p + 1;
        }
        const int end = start + step;
        for (int j = start / denominator; j * denominator < end; ++j)
            weights->emplace_back(j, std::min(end, (j + 1) * denominator) - std::max(start, j * denominator));
        from->push_back(int(weights->size()));
        start = end;
    }
}

// The reduced image brought to scaledWidth × scaledHeight: each output pixel the mean of
// the renderer's box of the whole image, each reduced pixel counted for the whole pixels
// of the box it stands for, rounded as the renderer rounds its means.
void ShrinkReduced(const std::vector<uint8_t>& reduced, int reducedWidth, int components, int width, int height,
                   int denominator, int scaledWidth, int scaledHeight, uint8_t* out)
{
    std::vector<int> xFrom, yFrom;
    std::vector<std::pair<int, int>> xWeights, yWeights;
    ReducedBoxes(width, scaledWidth, denominator, &xFrom, &xWeights);
    ReducedBoxes(height, scaledHeight, denominator, &yFrom, &yWeights);
    std::vector<uint64_t> rowSums(size_t(reducedWidth) * size_t(components));
    for (int y = 0; y < scaledHeight; ++y) {
        std::fill(rowSums.begin(), rowSums.end(), 0);
        int boxHeight = 0;
        for (int k = yFrom[size_t(y)]; k < yFrom[size_t(y) + 1]; ++k) {
            const auto [row, weight] = yWeights[size_t(k)];
            boxHeight += weight;
            const uint8_t* line = reduced.data() + size_t(row) * size_t(reducedWidth) * size_t(components);
            for (size_t i = 0; i < rowSums.size(); ++i)
                rowSums[i] += uint64_t(weight) * line[i];
        }
        for (int x = 0; x < scaledWidth; ++x) {
            uint64_t total[3] = {};
            int boxWidth = 0;
            for (int k = xFrom[size_t(x)]; k < xFrom[size_t(x) + 1]; ++k) {
                const auto [column, weight] = xWeights[size_t(k)];
                boxWidth += weight;
                for (int c = 0; c < components; ++c)
                    total[c] += uint64_t(weight) * rowSums[size_t(column) * size_t(components) + size_t(c)];
            }
            const uint64_t d = uint64_t((1 << 23) / (boxWidth * boxHeight));
            for (int c = 0; c < components; ++c)
                *out++ = uint8_t(std::min<uint64_t>(255, (total[c] * d) >> 23));
        }
    }
}

// libjpeg decodes at 1/2, 1/4 or 1/8 of the size for far less work. Its pixels are then
// weighed by the whole pixels of each box they stand for: only where a box's edge cuts one
// does its mean move, and little, as long as a box spans one or more.
int ReducedDenominator(int width, int height, int components, int scaledWidth, int scaledHeight)
{
    int denominator = 1;
    for (int d = 2; d <= 8; d *= 2) {
        const double reducedBytes = std::ceil(double(width) / d) * std::ceil(double(height) / d) * components;
        if (width / d < scaledWidth || height / d < scaledHeight || reducedBytes > kMaxReducedBytes)
            break;
        denominator = d;
    }
    return denominator;
}

// The image decoded at 1/denominator as the renderer's JPEG stream gives it (gray or RGB,
// 8 bits) and shrunk to scaledWidth × scaledHeight as the renderer shrinks it, so that the renderer,
// handed the result at that size, draws what it would have drawn from the whole image:
// exactly where it is decoded whole, row by row, and within a few levels where it is
// decoded at a reduced scale. kNotDecoded when the data is not the image its dictionary declares, or does not
// decode: the renderer then decodes it its own way.
Decoded DecodeShrunk(EncodedSource* source, int width, int height, int components, int denominator, int scaledWidth,
                     int scaledHeight, std::vector<uint8_t>* pixels)
{
    jpeg_decompress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = JpegFail;
    failure.manager.emit_message = JpegNoWarning;
    jpeg_create_decompress(&info);
    // Made before the jump is set, so that a failure leaves nothing behind them.
    std::vector<uint8_t> row;
    std::vector<uint32_t> sums;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return source->overCap ? Decoded::kOverCap : Decoded::kNotDecoded;
    }
    source->manager = {};
    source->manager.init_source = SourceStart;
    source->manager.fill_input_buffer = SourceFill;
    source->manager.skip_input_data = SourceSkip;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = SourceEnd;
    info.src = &source->manager;
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || int(info.image_width) != width ||
        int(info.image_height) != height || info.num_components != components ||
        (components == 3 && info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB)) {
        jpeg_destroy_decompress(&info);
        return source->overCap ? Decoded::kOverCap : Decoded::kNotDecoded;
    }
    info.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = unsigned(denominator);
    jpeg_start_decompress(&info);
    const int decodedWidth = int(info.output_width), decodedHeight = int(info.output_height);
    const size_t rowBytes = size_t(decodedWidth) * size_t(components);
    row.resize(rowBytes);
    sums.resize(rowBytes);
    pixels->resize(size_t(scaledWidth) * size_t(scaledHeight) * size_t(components));
    uint8_t* out = pixels->data();
    if (denominator > 1) {
        row.resize(rowBytes * size_t(decodedHeight));
        while (info.output_scanline < info.output_height && !source->overCap) {
            JSAMPROW line = row.data() + rowBytes * info.output_scanline;
            jpeg_read_scanlines(&info, &line, 1);
        }
        jpeg_abort_decompress(&info);
        jpeg_destroy_decompress(&info);
        if (!source->overCap)
            ShrinkReduced(row, decodedWidth, components, width, height, denominator, scaledWidth, scaledHeight, out);
        return source->overCap ? Decoded::kOverCap : Decoded::kShrunk;
    }
    const int yp = decodedHeight / scaledHeight, yq = decodedHeight % scaledHeight;
    int yt = 0;
    for (int y = 0; y < scaledHeight && !source->overCap; ++y, out += size_t(scaledWidth) * size_t(components)) {
        int yStep = yp;
        if ((yt += yq) >= scaledHeight) {
            yt -= scaledHeight;
            yStep = yp + 1;
        }
        std::fill(sums.begin(), sums.end(), 0u);
        for (int i = 0; i < yStep; ++i) {
            JSAMPROW line = row.data();
            jpeg_read_scanlines(&info, &line, 1);
            SumRow(row.data(), rowBytes, sums.data());
        }
        ShrinkSummedRow(sums.data(), decodedWidth, components, scaledWidth, yStep, out);
    }
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    return source->overCap ? Decoded::kOverCap : Decoded::kShrunk;
}

}  // namespace

bool DecodeReducedJpeg(Stream* encoded, int width, int height, int components, int scaledWidth, int scaledHeight,
                       std::vector<uint8_t>* pixels)
{
    auto source = std::make_unique<EncodedSource>();
    source->stream = encoded;
    // Read until the data ends: the page's time and memory bound what a decoder reads.
    source->cap = std::numeric_limits<uint64_t>::max();
    const int denominator = ReducedDenominator(width, height, components, scaledWidth, scaledHeight);
    return DecodeShrunk(source.get(), width, height, components, denominator, scaledWidth, scaledHeight, pixels) ==
           Decoded::kShrunk;
}

}  // namespace platform::pdf
