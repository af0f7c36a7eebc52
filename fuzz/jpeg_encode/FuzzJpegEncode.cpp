// Encodes pixels and settings taken from the input, then decodes the result: whatever the
// settings and pixels, the encoder's output must be a JPEG file that the decoder reads back
// strictly, at the size and component count that were written.
//
// Input: quality; process (low 2 bits) and statistics (bit 2); a layout byte (format,
// planar or interleaved, bottom-up rows, a metadata segment and its even APPn number);
// width; height; a metadata length and that many bytes; then pixels, repeated as far as
// the image needs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/VectorWriter.h"
#include "jpeg/PVJPEG.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6 || size > (1u << 20))
        return 0;
    (void)PVJPEGLibInit();  // builds the tables; always answers 0
    const uint32_t quality = data[0] % 13;
    const uint32_t process = data[1] & 3;
    const uint32_t statistics = (data[1] & 4) ? 2 : 1;
    const uint8_t layout = data[2];
    static const int32_t kFormats[] = {PVJPEGFormatGray, PVJPEGFormatRGB, PVJPEGFormatCMYK, PVJPEGFormatRGBX};
    const int32_t format = kFormats[layout & 3];
    const bool planar = (layout & 4) != 0 && format != PVJPEGFormatRGBX;
    const bool bottomUp = (layout & 8) != 0;
    const bool metadata = (layout & 16) != 0;
    // Up to 4 x 2 MCUs of 4:2:0 past 64 pixels each way: edges of every kind, kept quick.
    const uint32_t width = 1 + data[3] % 96;
    const uint32_t height = 1 + data[4] % 96;
    const size_t metaLength = std::min<size_t>(data[5], size - 6);
    const uint8_t* meta = data + 6;
    const uint8_t* pixels = meta + metaLength;
    const size_t pixelBytes = size - 6 - metaLength;

    const uint8_t components = format == PVJPEGFormatGray ? 1 : format == PVJPEGFormatCMYK ? 4 : 3;
    const uint32_t channels = format == PVJPEGFormatRGBX ? 4 : components;
    std::vector<uint8_t> image(size_t{width} * height * channels);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = pixelBytes ? pixels[i % pixelBytes] : 0;

    PVJPEGImageContent content{};
    const size_t planeSize = size_t{width} * height;
    const int32_t rowBytes = static_cast<int32_t>(planar ? width : width * channels);
    const size_t lastRow = size_t{height - 1} * rowBytes;
    for (uint32_t k = 0; k < channels; ++k) {
        uint8_t* first = planar ? image.data() + k * planeSize : image.data() + k;
        content.planes[k] = bottomUp ? first + lastRow : first;
    }
    content.columnStep = static_cast<int32_t>(planar ? 1 : channels);
    content.rowStep = bottomUp ? -rowBytes : rowBytes;
    content.planeCount = static_cast<uint8_t>(channels);

    std::vector<uint8_t> encoded;
    PVJPEGEncoder* encoder = nullptr;
    if (PVJPEGEncoderCreate(PVJPEGWriter{&encoded, kvfuzz::AppendToVector, nullptr},
                            PVJPEGEncodeOptions{quality, process, statistics}, &encoder) != 0)
        return 0;
    // A refused segment is an answer; the content is written either way.
    if (metadata)
        (void)PVJPEGEncoderWriteMetaData(
            encoder, PVJPEGMetaData{meta, static_cast<uint16_t>(metaLength), static_cast<uint16_t>((layout >> 5) * 2)});
    const PVJPEGHeader header{static_cast<uint16_t>(width), static_cast<uint16_t>(height), components, format};
    const int32_t status = PVJPEGEncoderWriteContent(encoder, header, content);
    PVJPEGEncoderRelease(encoder);
    if (status != 0)
        std::abort();  // every setting here is a valid one

    PVJPEGDecoder* decoder = nullptr;
    if (PVJPEGDecoderCreateUsingData({encoded.data(), static_cast<uint32_t>(encoded.size())}, PVJPEGDecodeOptions{1, 1},
                                     false, nullptr, &decoder) != 0)
        return 0;
    PVJPEGHeader read{};
    if (PVJPEGDecoderReadHeader(decoder, nullptr, &read) != 0 || read.width != width || read.height != height ||
        read.componentCount != components)
        std::abort();
    std::vector<uint8_t> decoded(planeSize * 4);
    PVJPEGImageContent out{{decoded.data(), decoded.data() + 1, decoded.data() + 2, decoded.data() + 3},
                           4,
                           static_cast<int32_t>(width) * 4,
                           4};
    // Strict: a warning (corrupt or truncated data) fails the read too.
    if (PVJPEGDecoderReadContent(decoder, PVJPEGFormatAuto, out) != 0)
        std::abort();
    PVJPEGDecoderRelease(decoder);
    return 0;
}
