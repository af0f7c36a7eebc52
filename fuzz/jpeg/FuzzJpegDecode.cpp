// Decodes untrusted bytes from memory: header, then full size or one pixel per block, with
// warnings taken strictly or leniently (chosen by the first byte).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg/PVJPEG.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 24))
        return 0;
    const uint8_t mode = data[0];
    (void)PVJPEGLibInit();  // builds the tables; always answers 0
    PVJPEGDecodeOptions options{1, 1};
    if (mode & 1)
        options = {8, 8};
    PVJPEGDecoder* decoder = nullptr;
    if (PVJPEGDecoderCreateUsingData({data + 1, static_cast<uint32_t>(size - 1)}, options, (mode & 2) != 0, nullptr,
                                     &decoder) != 0)
        return 0;
    PVJPEGHeader header{};
    // Keep the work and the output buffer within the fuzzer's time and memory limits: a
    // reduced header reports one pixel per 8 x 8 block, but every block is still decoded.
    const bool ok = PVJPEGDecoderReadHeader(decoder, nullptr, &header) == 0;
    const uint64_t work = uint64_t{header.width} * header.height * ((mode & 1) ? 64 : 1);
    if (ok && work <= (1u << 22)) {
        static const int32_t kFormats[] = {PVJPEGFormatAuto, PVJPEGFormatRGB,  PVJPEGFormatGray,
                                           PVJPEGFormatCMYK, PVJPEGFormatRaw3, PVJPEGFormatRGBX};
        const int32_t format = kFormats[(mode >> 2) % 6];
        std::vector<uint8_t> pixels(size_t{header.width} * header.height * 4 + 1);
        PVJPEGImageContent content{{pixels.data(), pixels.data() + 1, pixels.data() + 2, pixels.data() + 3},
                                   4,
                                   static_cast<int32_t>(header.width) * 4,
                                   4};
        // Only a crash or a leak is a finding; a refused image is an answer.
        (void)PVJPEGDecoderReadContent(decoder, format, content);
    }
    PVJPEGDecoderRelease(decoder);
    return 0;
}
