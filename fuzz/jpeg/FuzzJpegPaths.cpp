// Decodes untrusted bytes along the decoder's alternative paths and requires the same status
// and pixels from each: the plain entropy loop against the one this processor picks, and, at
// one pixel per block, the DC-scans-only decode of progressive files against the decode of
// every coefficient. The first byte chooses the size, strictness and format as in
// fuzz_jpeg_decode; its top bit asks the one-pixel-per-block decode for its subsampled colour
// at full resolution.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "jpeg/DecoderContentHandler.h"
#include "jpeg/DecoderCore.h"
#include "jpeg/PVJPEG.h"

namespace {

struct Outcome {
    int32_t header = 0;
    int32_t status = 0;
    std::vector<uint8_t> pixels;
    bool operator==(const Outcome&) const = default;
};

// False when the image is too large to decode within the fuzzer's limits.
bool Decode(const uint8_t* data, size_t size, uint8_t mode, Outcome& out)
{
    PVJPEGDecodeOptions options{1, 1};
    if (mode & 1)
        options = {8, 8};
    PVJPEGDecoder* decoder = nullptr;
    if (PVJPEGDecoderCreateUsingData({data, static_cast<uint32_t>(size)}, options, (mode & 2) != 0, nullptr,
                                     &decoder) != 0)
        return false;
    if (mode & 0x80)
        PVJPEG::SetDecoderFinalSize(decoder, UINT32_MAX, UINT32_MAX);
    PVJPEGHeader header{};
    out.header = PVJPEGDecoderReadHeader(decoder, nullptr, &header);
    // Every path runs three times here: full-size images are kept smaller than in
    // fuzz_jpeg_decode, while reduced ones still reach the many-block entropy loops.
    const uint64_t work = uint64_t{header.width} * header.height * ((mode & 1) ? 64 : 4);
    if (out.header != 0 || work > (1u << 22)) {
        PVJPEGDecoderRelease(decoder);
        return out.header != 0;
    }
    static const int32_t kFormats[] = {PVJPEGFormatAuto, PVJPEGFormatRGB,  PVJPEGFormatGray,
                                       PVJPEGFormatCMYK, PVJPEGFormatRaw3, PVJPEGFormatRGBX};
    const int32_t format = kFormats[(mode >> 2) % 6];
    out.pixels.assign(size_t{header.width} * header.height * 4, 0xA5);
    PVJPEGImageContent content{{out.pixels.data(), out.pixels.data() + 1, out.pixels.data() + 2, out.pixels.data() + 3},
                               4,
                               static_cast<int32_t>(header.width) * 4,
                               4};
    out.status = PVJPEGDecoderReadContent(decoder, format, content);
    PVJPEGDecoderRelease(decoder);
    return true;
}

void Require(bool same)
{
    if (!same)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 24))
        return 0;
    const uint8_t mode = data[0];
    (void)PVJPEGLibInit();  // builds the tables; always answers 0
    Outcome chosen;
    if (!Decode(data + 1, size - 1, mode, chosen))
        return 0;
    Outcome plain;
    PVJPEG::impl::SetForceNoBMI2(true);
    Decode(data + 1, size - 1, mode, plain);
    PVJPEG::impl::SetForceNoBMI2(false);
    Require(plain == chosen);
    if (mode & 1) {
        Outcome whole;
        PVJPEG::impl::SetForceWholeCoefficients(true);
        Decode(data + 1, size - 1, mode, whole);
        PVJPEG::impl::SetForceWholeCoefficients(false);
        Require(whole == chosen);
    }
    return 0;
}
