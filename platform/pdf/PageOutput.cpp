#include "platform/pdf/PageOutput.h"

#include <GfxState.h>
#include <Object.h>
#include <Stream.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "platform/pdf/PageWork.h"

namespace platform::pdf {
namespace {

constexpr int kEncodedChunk = 64 * 1024;
// Pages are drawn over white; the device copies the colour when it is made.
SplashColor g_whitePaper = {0xFF, 0xFF, 0xFF, 0xFF};
// Below this many pixels the full decode is cheap and the renderer's own is kept.
constexpr double kReduceFromPixels = 1 << 20;

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void JpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}
void JpegNoWarning(j_common_ptr, int) {}

// The image decoded at 1/denominator, as the renderer's JPEG stream would give it:
// gray or RGB, 8 bits. False when the data is not the image its dictionary declares,
// or does not decode; the renderer then decodes it its own way.
bool DecodeReduced(const std::vector<uint8_t>& encoded, int width, int height, int components, int denominator,
                   std::vector<uint8_t>* pixels, int* outWidth, int* outHeight)
{
    jpeg_decompress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = JpegFail;
    failure.manager.emit_message = JpegNoWarning;
    jpeg_create_decompress(&info);
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, const_cast<unsigned char*>(encoded.data()), static_cast<unsigned long>(encoded.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || int(info.image_width) != width ||
        int(info.image_height) != height || info.num_components != components ||
        (components == 3 && info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = unsigned(denominator);
    jpeg_start_decompress(&info);
    const size_t rowBytes = size_t(info.output_width) * size_t(components);
    pixels->resize(rowBytes * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels->data() + rowBytes * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    *outWidth = int(info.output_width);
    *outHeight = int(info.output_height);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// The encoded bytes under the JPEG filter, up to cap + 1.
void ReadEncoded(Stream* source, uint64_t cap, std::vector<uint8_t>* encoded)
{
    source->reset();
    for (;;) {
        const size_t at = encoded->size();
        encoded->resize(at + kEncodedChunk);
        const int got = source->doGetChars(kEncodedChunk, encoded->data() + at);
        encoded->resize(at + size_t(std::max(0, got)));
        if (got <= 0 || encoded->size() > cap)
            break;
    }
    source->close();
}

}  // namespace

int ReducedScale(int width, int height, double deviceWidth, double deviceHeight)
{
    int denominator = 1;
    for (int d = 2; d <= 8; d *= 2) {
        // libjpeg's reduced sizes round up.
        if ((width + d - 1) / d < deviceWidth || (height + d - 1) / d < deviceHeight)
            break;
        denominator = d;
    }
    return denominator;
}

PageOutput::PageOutput(PDFDoc* doc) : SplashOutputDev(splashModeRGB8, 4, false, g_whitePaper)
{
    setFontAntialias(true);
    setVectorAntialias(true);
    startDoc(doc);
}

void PageOutput::drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                           bool interpolate, const int* maskColors, bool inlineImg)
{
    const int components = colorMap ? colorMap->getNumPixelComps() : 0;
    Stream* source = str->getNextStream();
    // A /ColorTransform of its own would make the renderer convert colours otherwise
    // than libjpeg guesses; such images keep the renderer's decode.
    Dict* dict = str->getDict();
    const bool plain = dict && !dict->hasKey("DecodeParms") && !dict->hasKey("DP");
    if (inlineImg || str->getKind() != strDCT || !source || !plain || (components != 1 && components != 3) ||
        colorMap->getBits() != 8 || double(width) * height < kReduceFromPixels) {
        SplashOutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
        return;
    }
    // The image's unit square through the current matrix: its sides are its pixels' extents.
    const double* m = state->getCTM();
    const int denominator = ReducedScale(width, height, std::hypot(m[0], m[1]), std::hypot(m[2], m[3]));
    if (denominator == 1) {
        SplashOutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
        return;
    }
    const uint64_t cap = ImageSourceCap(width, height);
    std::vector<uint8_t> encoded;
    ReadEncoded(source, cap, &encoded);
    if (encoded.size() > cap) {
        sourceTooLarge_ = true;
        return;
    }
    std::vector<uint8_t> pixels;
    int reducedWidth = 0, reducedHeight = 0;
    if (!DecodeReduced(encoded, width, height, components, denominator, &pixels, &reducedWidth, &reducedHeight)) {
        SplashOutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
        return;
    }
    encoded = {};
    MemStream reduced(reinterpret_cast<const char*>(pixels.data()), 0, Goffset(pixels.size()),
                      str->getDictObject()->copy());
    SplashOutputDev::drawImage(state, ref, &reduced, reducedWidth, reducedHeight, colorMap, interpolate, maskColors,
                               inlineImg);
}

}  // namespace platform::pdf
