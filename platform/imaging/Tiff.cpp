#include "platform/imaging/Tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace platform::imaging {
namespace {

void Quiet(const char*, const char*, va_list) {}
// Answers 1 so that libtiff does not go on to its process-wide handlers.
int QuietHandle(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// libtiff's process-wide handlers are plain globals: set once, never while another
// thread's decode may be reporting through them.
std::once_flag g_tiffHandlersSet;

struct Closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

struct ImageEnd {
    void operator()(TIFFRGBAImage* img) const { TIFFRGBAImageEnd(img); }
};

// Reads the image top row first, a band of whole strips or tiles at a time, asking
// `stop` between bands: libtiff has no way to be stopped inside one call.
void ReadRaster(TIFF* tiff, uint32_t w, uint32_t h, uint32_t* raster, const StopCheck& stop)
{
    char why[1024] = {};
    TIFFRGBAImage img{};
    if (!TIFFRGBAImageOK(tiff, why) || !TIFFRGBAImageBegin(&img, tiff, 0, why))
        throw DocumentError("TIFF image cannot be read");
    std::unique_ptr<TIFFRGBAImage, ImageEnd> end(&img);
    img.req_orientation = ORIENTATION_TOPLEFT;
    uint32_t piece = 0;
    if (TIFFIsTiled(tiff))
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &piece);
    else
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &piece);
    // A band ends on a strip or tile boundary so that none is decoded twice; small
    // strips are taken a few at a time to keep the asking cheap.
    piece = std::clamp<uint32_t>(piece, 1, h);
    const uint32_t band = piece >= 64 ? piece : piece * ((64 + piece - 1) / piece);
    // Files stored bottom row first come out of one band with the band's rows turned
    // over, so their bands fill the raster from its end.
    const bool bottomUp = img.orientation == ORIENTATION_BOTLEFT || img.orientation == ORIENTATION_BOTRIGHT ||
                          img.orientation == ORIENTATION_LEFTBOT || img.orientation == ORIENTATION_RIGHTBOT;
    for (uint32_t y = 0; y < h; y += band) {
        if (stop)
            stop();
        const uint32_t rows = std::min(band, h - y);
        img.row_offset = int(y);
        img.col_offset = 0;
        uint32_t* out = raster + uint64_t(bottomUp ? h - y - rows : y) * w;
        if (!TIFFRGBAImageGet(&img, out, w, rows))
            throw DocumentError("TIFF image cannot be read");
    }
}

using TIFFHandle = std::unique_ptr<TIFF, Closer>;

TIFFHandle OpenTIFF(const std::string& path)
{
    // libtiff's messages are not ours to print. Most come through the handle's own
    // handlers; the few raised where no handle is at hand reach the global ones.
    std::call_once(g_tiffHandlersSet, [] {
        TIFFSetErrorHandler(Quiet);
        TIFFSetWarningHandler(Quiet);
    });
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        throw DocumentError("out of memory");
    TIFFOpenOptionsSetErrorHandlerExtR(options, QuietHandle, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, QuietHandle, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaxTIFFPixels * 4));
    // "m": read, never mapped. libtiff maps a file it only reads, and another program may
    // cut the file short meanwhile: a mapped page past the new end would end the process.
    TIFFHandle tiff(TIFFOpenExt(path.c_str(), "rm", options));
    TIFFOpenOptionsFree(options);
    if (!tiff)
        throw DocumentError("not a readable TIFF file");
    return tiff;
}

uint32_t ModeOf(TIFF* tiff)
{
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t inks = 4;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        return kModeRGB;
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK: {
            uint16_t bits = 1;
            TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
            return bits == 1 ? kModeBitmap : kModeGray;
        }
        case PHOTOMETRIC_PALETTE: return kModeIndexed;
        case PHOTOMETRIC_SEPARATED:
            TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
            return inks == INKSET_CMYK ? kModeCMYK : kModeMultichannel;
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB: return kModeLab;
        default: return kModeRGB;
    }
}

void ReadFacts(TIFF* tiff, TIFFInfo& info)
{
    uint32_t w = 0, h = 0;
    uint16_t bits = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    if (w == 0 || h == 0)
        throw DocumentError("TIFF image without pixels");
    info.width = w;
    info.height = h;
    info.depth = bits;
    info.mode = ModeOf(tiff);
    float xres = 0;
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xres) && std::isfinite(xres))
        info.resolution = xres;
    uint32_t length = 0;
    void* data = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &data) && data && length <= kMaxResourceBytes)
        info.icc.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
    length = 0;
    data = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_XMLPACKET, &length, &data) && data && length <= kMaxResourceBytes)
        info.xmp.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
}

}  // namespace

void ReadTIFFInfo(const std::string& path, TIFFInfo& info)
{
    TIFFHandle tiff = OpenTIFF(path);
    ReadFacts(tiff.get(), info);
}

Reduced ReduceTIFF(const std::string& path, uint32_t size, TIFFInfo& info, const ReserveBytes& reserve,
                   const StopCheck& stop)
{
    TIFFHandle tiff = OpenTIFF(path);
    ReadFacts(tiff.get(), info);
    const uint32_t w = info.width, h = info.height;
    uint16_t extra = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    if (uint64_t(w) * h > kMaxTIFFPixels)
        throw DocumentError("TIFF image too large");

    // The whole image as RGBA and the strip or tile libtiff reads it through, which its
    // own cap on one allocation bounds.
    if (reserve) {
        const uint64_t piece = TIFFIsTiled(tiff.get()) ? TIFFTileSize64(tiff.get()) : TIFFStripSize64(tiff.get());
        reserve(uint64_t(w) * h * 4 + std::min<uint64_t>(piece, kMaxTIFFPixels * 4));
    }
    std::vector<uint32_t> raster(uint64_t(w) * h);
    ReadRaster(tiff.get(), w, h, raster.data(), stop);

    Reduced r;
    r.width = w;
    r.height = h;
    if (size > 0 && (w > size || h > size)) {
        const double scale = double(size) / double(std::max(w, h));
        r.width = std::min(size, std::max<uint32_t>(1, uint32_t(std::lround(w * scale))));
        r.height = std::min(size, std::max<uint32_t>(1, uint32_t(std::lround(h * scale))));
    }
    r.mode = kModeRGB;
    r.colorChannels = 3;
    r.transparency = extra > 0;
    const uint32_t planes = r.transparency ? 4 : 3;
    if (reserve)
        reserve(uint64_t(planes) * r.width * r.height);
    r.planes.assign(planes, std::vector<uint8_t>(uint64_t(r.width) * r.height));
    for (uint32_t oy = 0; oy < r.height; ++oy) {
        const uint32_t y0 = uint32_t(uint64_t(oy) * h / r.height), y1 = uint32_t(uint64_t(oy + 1) * h / r.height);
        for (uint32_t ox = 0; ox < r.width; ++ox) {
            const uint32_t x0 = uint32_t(uint64_t(ox) * w / r.width), x1 = uint32_t(uint64_t(ox + 1) * w / r.width);
            uint64_t sum[4] = {0, 0, 0, 0};
            for (uint32_t y = y0; y < y1; ++y)
                for (uint32_t x = x0; x < x1; ++x) {
                    const uint32_t p = raster[uint64_t(y) * w + x];
                    sum[0] += TIFFGetR(p);
                    sum[1] += TIFFGetG(p);
                    sum[2] += TIFFGetB(p);
                    sum[3] += TIFFGetA(p);
                }
            const uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
            for (uint32_t c = 0; c < planes; ++c)
                r.planes[c][uint64_t(oy) * r.width + ox] = uint8_t((sum[c] + n / 2) / n);
        }
    }
    // libtiff hands out colours multiplied by alpha; the sink expects them unmatted
    // or matted over a known background, so undo it here.
    if (r.transparency) {
        for (uint64_t i = 0; i < uint64_t(r.width) * r.height; ++i) {
            const uint32_t a = r.planes[3][i];
            for (uint32_t c = 0; c < 3; ++c)
                r.planes[c][i] = a ? uint8_t(std::min<uint32_t>(255, (r.planes[c][i] * 255u + a / 2) / a)) : 0;
        }
    }
    return r;
}

}  // namespace platform::imaging
