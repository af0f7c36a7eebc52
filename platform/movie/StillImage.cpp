#include "platform/movie/StillImage.h"

#include "platform/movie/PngPixels.h"
#include "platform/movie/StillRows.h"

#include <png.h>
#include <webp/decode.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace platform::movie {
namespace {

enum class ImageKind { kPng, kGif, kBmp, kWebP };

// The picture's sides and the bytes a pixel of its decoded frame takes in FFmpeg's own
// pixel format (with the working canvas GIF and WebP keep beside it), from the first
// bytes of the file.
struct ImageHeader {
    ImageKind kind = ImageKind::kPng;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t eighths = 0;      // bytes per pixel in eighths, so 4:2:0 counts its 1.5 bytes
    bool transparency = true;  // the kind can carry alpha or a transparent colour
    bool interlaced = false;   // PNG: seven passes over the whole picture
    bool deep = false;         // PNG: 16-bit samples
    bool lossy = false;        // WebP: a lossy picture without alpha or animation
    bool lossless = false;     // WebP: a lossless picture, which libwebp holds whole
    bool ownReader = false;    // BMP: a kind read here rather than by FFmpeg
    bool streamed = false;     // read a band of rows at a time, never held whole
    uint64_t rawBytes = 0;     // PNG: the least the pixel data inflates to; BMP: its rows' bytes
};

uint32_t HeaderBe32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t Le16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t Le24(const uint8_t* p)
{
    return Le16(p) | uint32_t(p[2]) << 16;
}

uint32_t Le32(const uint8_t* p)
{
    return Le24(p) | uint32_t(p[3]) << 24;
}

bool ReadPngHeader(const uint8_t* p, size_t n, ImageHeader& out)
{
    if (n < 29 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0)
        return false;
    out.kind = ImageKind::kPng;
    out.width = HeaderBe32(p + 16);
    out.height = HeaderBe32(p + 20);
    const uint32_t depth = p[24];
    const uint32_t type = p[25];
    const uint32_t samples = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    out.eighths = uint64_t(samples) * (depth == 16 ? 16 : 8);
    out.deep = depth == 16;
    out.interlaced = p[28] != 0;
    // The filtered rows of a picture that is not interlaced (an interlaced one has more).
    out.rawBytes = out.height * (1 + (out.width * samples * depth + 7) / 8);
    out.streamed = true;
    return true;
}

bool ReadBmpHeader(const uint8_t* p, size_t n, ImageHeader& out)
{
    if (n < 30 || p[0] != 'B' || p[1] != 'M')
        return false;
    out.kind = ImageKind::kBmp;
    uint32_t bits = 0;
    if (Le32(p + 14) == 12) {
        out.width = Le16(p + 18);
        out.height = Le16(p + 20);
        bits = Le16(p + 24);
    } else {
        const int32_t h = int32_t(Le32(p + 22));
        out.width = uint64_t(int64_t(int32_t(Le32(p + 18))) & 0xffffffff);
        out.height = h < 0 ? uint64_t(-int64_t(h)) : uint64_t(h);
        bits = Le16(p + 28);
    }
    out.transparency = bits == 32;
    out.eighths = std::clamp<uint64_t>((uint64_t(bits) + 7) / 8, 1, 8) * 8;
    out.ownReader = IsOwnBmp(p, n);
    out.rawBytes = BmpStreamedBytes(p, n);
    out.streamed = out.rawBytes > 0;
    return true;
}

bool ReadWebPHeader(const uint8_t* p, size_t n, ImageHeader& out)
{
    if (n < 30 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WEBP", 4) != 0)
        return false;
    out.kind = ImageKind::kWebP;
    if (std::memcmp(p + 12, "VP8 ", 4) == 0 && p[23] == 0x9d && p[24] == 0x01 && p[25] == 0x2a) {
        out.width = Le16(p + 26) & 0x3fff;
        out.height = Le16(p + 28) & 0x3fff;
        out.eighths = 12;  // YUV 4:2:0
        out.lossy = true;
        return true;
    }
    if (std::memcmp(p + 12, "VP8L", 4) == 0 && p[20] == 0x2f) {
        const uint32_t bits = Le32(p + 21);
        out.width = (bits & 0x3fff) + 1;
        out.height = ((bits >> 14) & 0x3fff) + 1;
        out.eighths = 2 * 4 * 8;  // the ARGB frame and the decoder's working image
        out.lossless = true;
        return true;
    }
    if (std::memcmp(p + 12, "VP8X", 4) == 0) {
        out.width = uint64_t(Le24(p + 24)) + 1;
        out.height = uint64_t(Le24(p + 27)) + 1;
        out.eighths = 2 * 4 * 8;
        return true;
    }
    return false;
}

// False when the first bytes are not the header of one of the image kinds.
bool ReadImageHeader(const uint8_t* p, size_t n, ImageHeader& out)
{
    if (ReadPngHeader(p, n, out) || ReadBmpHeader(p, n, out) || ReadWebPHeader(p, n, out))
        return true;
    if (n < 10 || (std::memcmp(p, "GIF87a", 6) != 0 && std::memcmp(p, "GIF89a", 6) != 0))
        return false;
    out.kind = ImageKind::kGif;
    out.width = Le16(p + 6);
    out.height = Le16(p + 8);
    // Its reader sums the rows into boxes as they come, or composes them a band at a
    // time; whether the image data can hold the picture is judged once its reader knows
    // the image's own sides.
    out.streamed = true;
    return true;
}

// The file is read in blocks of this size: libpng asks for its data a few kilobytes at a
// time, and each ask was a read of the file of its own.
constexpr size_t kPngReadBlock = size_t(1) << 16;

// A PNG's rows come half a band at a time: with the reader's block and the resampler's
// column sums a decode holds no more than it did with whole bands, and 16-bit rows take
// no more than a band at 8 bits did.
constexpr uint32_t kPngBandRows = kBandRows / 2;
// The rows of a band read without libpng: inflating keeps more state than libpng's zlib
// did, so the band is smaller to hold no more than libpng's road did.
constexpr uint32_t kPngOwnBandRows = kPngBandRows / 2;

// An interlaced picture's passes each cover the whole picture, so its pixels are summed
// into boxes of `step` x `step` as they come, about twice the fitted box across; a box
// of 8-bit samples sums within 32 bits. 1: the picture is held whole instead (a
// thumbnail of nearly its own size).
uint32_t InterlacedStep(uint64_t width, uint64_t height, uint32_t fitW, uint32_t fitH)
{
    const uint64_t factor = std::min(width / std::max(fitW, 1u), height / std::max(fitH, 1u));
    return uint32_t(std::clamp<uint64_t>(factor / 2, 1, 4096));
}

// The box sums of an interlaced picture: three 32-bit sums a box.
uint64_t InterlacedBoxBytes(uint64_t width, uint64_t height, uint32_t step)
{
    return ((width + step - 1) / step) * ((height + step - 1) / step) * 12;
}

// What reading a PNG holds: a band of decoded rows (for an interlaced picture a row and
// its box sums, or the whole picture at 8 bits when it is held whole), the resampler's
// filters and line buffers, libpng's and zlib's state and the profile.
uint64_t PngDecodeBytes(const ImageHeader& header, uint32_t fitW, uint32_t fitH, uint64_t fileSize,
                        const Limits& limits)
{
    const uint64_t row = header.width * 4 * (header.deep && !header.interlaced ? 2 : 1);
    const uint32_t step = InterlacedStep(header.width, header.height, fitW, fitH);
    const uint64_t interlaced = step == 1 ? header.width * 4 * header.height + row
                                          : InterlacedBoxBytes(header.width, header.height, step) + row;
    const uint64_t rows = header.interlaced ? interlaced : row * kPngBandRows;
    const uint64_t scaler = ResamplerBytes(header.width, header.height, fitW, fitH);
    const uint64_t profile = std::min<uint64_t>(limits.maxProfileBytes, fileSize * 1032);
    return rows + scaler + profile + kPngReadBlock + (uint64_t(1) << 20);
}

// What FFmpeg's decode of a still image holds: the frame (and three of its rows of
// working space), the file once as its packet and once in the parser that gathers it,
// the demuxer's buffers, and a band of rows at 16 bits a sample on its way to the
// resampler.
uint64_t FrameDecodeBytes(const ImageHeader& header, uint32_t fitW, uint32_t fitH, uint64_t fileSize)
{
    const uint64_t pixels = header.width * header.height;
    const uint64_t frameBytes = (pixels * header.eighths + 7) / 8;
    const uint64_t rowBytes = frameBytes / header.height + 1;
    return frameBytes + 3 * rowBytes + 2 * fileSize + (uint64_t(1) << 20) + header.width * 8 * kBandRows +
           ResamplerBytes(header.width, header.height, fitW, fitH);
}

// The step a WebP is reduced by in libwebp's own decode, to about four times the fitted
// box (the resampler's own first step); 1 where that is no reduction.
uint32_t WebPStep(uint64_t width, uint64_t height, uint32_t fitW, uint32_t fitH)
{
    const uint64_t factor = std::min(width / std::max(fitW, 1u), height / std::max(fitH, 1u));
    return factor >= 8 ? uint32_t(factor / 4) : 1;
}

// A WebP's file is read and fed to libwebp in pieces of this size.
constexpr size_t kWebPPiece = size_t(1) << 16;

// What a lossy WebP past the pixel limit holds in libwebp's reduced decode: the
// compressed data libwebp keeps (a piece and its first partition for the usual single
// partition of coefficients; up to the whole file when there are several, whose readers
// all wait on the data, or an alpha plane not yet decoded), the reduced picture, the
// decoder's rows of macroblocks and its rescaler, and the resampler's.
uint64_t WebPReducedBytes(const ImageHeader& header, uint32_t fitW, uint32_t fitH, uint64_t fileSize)
{
    const uint64_t step = WebPStep(header.width, header.height, fitW, fitH);
    const uint64_t reduced = ((header.width + step - 1) / step) * ((header.height + step - 1) / step) * 4;
    return fileSize + 2 * kWebPPiece + reduced + header.width * 64 + (uint64_t(1) << 20) +
           ResamplerBytes(header.width, header.height, fitW, fitH);
}

// The header and the bytes the decode will hold, before anything of it is allocated.
int SizeImageDecode(const std::string& path, uint32_t size, const Limits& limits, ImageHeader& header, uint64_t& fitted,
                    uint64_t& bytes)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return AVERROR(errno);
    uint8_t head[64] = {};
    const size_t got = std::fread(head, 1, sizeof head, file.get());
    if (fseeko(file.get(), 0, SEEK_END) != 0)
        return AVERROR(EIO);
    const off_t fileSize = ftello(file.get());
    if (fileSize < 0)
        return AVERROR(EIO);
    if (!ReadImageHeader(head, got, header))
        return AVERROR_INVALIDDATA;
    if (header.width == 0 || header.height == 0)
        return kNoVideo;
    // Sides are at most 32 bits, so their product is exact; bounded here, it stays exact
    // times 64 eighths, and so do the sums with the file's size bounded too.
    const uint64_t pixels = header.width * header.height;
    // A WebP past the pixel limit can still be read in bounded memory when it is lossy:
    // libwebp's decode reduces its rows as they come (what else it is, WebPReader says).
    if (header.kind == ImageKind::kWebP && !header.lossless && header.width * header.height > limits.maxPixels)
        header.streamed = true;
    const uint64_t maxSide = header.streamed ? limits.maxStreamedSide : limits.maxSide;
    const uint64_t maxPixels = header.streamed ? limits.maxStreamedPixels : limits.maxPixels;
    if (header.width > maxSide || header.height > maxSide || pixels > maxPixels || pixels > (uint64_t(1) << 48) ||
        uint64_t(fileSize) > (uint64_t(1) << 48))
        return kTooLarge;
    // Past the limits of the decoders that hold a picture, a file too short to hold the
    // picture its header claims is refused before anything of it is decoded: deflate
    // makes at most 1032 bytes of 1, a BMP's rows are stored. (Smaller ones fail where
    // their data ends, as they always did.)
    const uint64_t leastFile = header.kind == ImageKind::kPng ? header.rawBytes / 1032 : header.rawBytes;
    const bool pastHeld = pixels > limits.maxPixels || header.width > limits.maxSide || header.height > limits.maxSide;
    if (header.streamed && pastHeld && leastFile > uint64_t(fileSize))
        return AVERROR_INVALIDDATA;
    uint32_t fitW = 0, fitH = 0;
    FitBox(uint32_t(header.width), uint32_t(header.height), size, fitW, fitH);
    fitted = uint64_t(fitW) * fitH * 3;
    if (header.kind == ImageKind::kPng)
        bytes = fitted + PngDecodeBytes(header, fitW, fitH, uint64_t(fileSize), limits);
    else if (header.kind == ImageKind::kWebP && header.streamed)
        bytes = fitted + WebPReducedBytes(header, fitW, fitH, uint64_t(fileSize));
    else if (header.kind == ImageKind::kBmp && header.ownReader)
        bytes = fitted + BmpDecodeBytes(head, got, fitW, fitH);
    else
        bytes = fitted + FrameDecodeBytes(header, fitW, fitH, uint64_t(fileSize));
    return 0;
}

// libpng reports a damaged file through a callback that must not return; the failure
// unwinds libpng's frames (its calls hold nothing that needs releasing on the way) to
// the reader's catch.
struct PngFailure {};

void OnPngError(png_structp, png_const_charp)
{
    throw PngFailure();
}

void OnPngWarning(png_structp, png_const_charp) {}

// Chunks the thumbnail never uses: libpng skips them rather than keep their
// (possibly compressed, possibly many) contents.
constexpr png_byte kUnusedChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0sTER\0"
    "tEXt\0tIME\0zTXt";

// The profile is taken as the file holds it, for the colour stage to judge (libpng would
// drop one it finds wrong without a word).
constexpr png_byte kProfileChunk[] = "iCCP";

// The profile of an iCCP chunk (a name, a zero byte, the method, the zlib stream); empty
// when it is damaged or inflates past `cap`.
std::vector<uint8_t> InflateProfile(const png_byte* data, size_t size, size_t cap)
{
    const auto* end = static_cast<const png_byte*>(std::memchr(data, 0, std::min<size_t>(size, 80)));
    if (!end || size_t(end - data) + 2 > size || end[1] != 0)
        return {};
    const size_t start = size_t(end - data) + 2;
    z_stream z = {};
    if (inflateInit(&z) != Z_OK)
        return {};
    std::vector<uint8_t> out(std::min<size_t>(cap + 1, 1 << 16));
    z.next_in = const_cast<Bytef*>(data + start);
    z.avail_in = uInt(size - start);
    int status = Z_OK;
    while (status == Z_OK) {
        if (z.total_out == out.size()) {
            if (out.size() > cap)
                break;
            out.resize(std::min(out.size() * 2, cap + 1));
        }
        z.next_out = out.data() + z.total_out;
        z.avail_out = uInt(out.size() - z.total_out);
        status = inflate(&z, Z_NO_FLUSH);
    }
    const size_t made = z.total_out;
    inflateEnd(&z);
    if (status != Z_STREAM_END || made > cap)
        return {};
    out.resize(made);
    return out;
}

// The PNG file's bytes for libpng, a block at a time, and then for the pixel data's own
// reader from where libpng stopped.
class PngSource final : public PngBytes {
public:
    explicit PngSource(FILE* file) : file_(file), block_(kPngReadBlock) {}

    static void Read(png_structp png, png_bytep data, size_t length)
    {
        auto* self = static_cast<PngSource*>(png_get_io_ptr(png));
        const png_bytep start = data;
        self->given_ += length;
        while (length > 0) {
            if (self->at_ == self->end_ && !self->Fill())
                png_error(png, "Read Error");
            const size_t n = std::min(length, self->end_ - self->at_);
            std::memcpy(data, self->block_.data() + self->at_, n);
            self->at_ += n;
            data += n;
            length -= n;
        }
        // libpng reads each chunk's length and type in one call.
        if (data - start == 8) {
            std::memcpy(self->header_.data(), start, 8);
            self->headerEnd_ = self->given_;
        }
    }

    // Whether the last thing libpng read is an IDAT chunk's header: the pixel data starts here.
    [[nodiscard]] bool AtPixelData() const
    {
        return headerEnd_ == given_ && std::memcmp(header_.data() + 4, "IDAT", 4) == 0;
    }

    [[nodiscard]] uint32_t HeaderLength() const { return HeaderBe32(header_.data()); }

    std::span<const uint8_t> Peek() override
    {
        if (at_ == end_ && !Fill())
            return {};
        return {block_.data() + at_, end_ - at_};
    }

    void Skip(size_t n) override { at_ += n; }

private:
    bool Fill()
    {
        at_ = 0;
        end_ = std::fread(block_.data(), 1, block_.size(), file_);
        return end_ > 0;
    }

    FILE* file_;
    std::vector<uint8_t> block_;
    size_t at_ = 0;
    size_t end_ = 0;
    uint64_t given_ = 0;
    uint64_t headerEnd_ = ~uint64_t(0);
    std::array<uint8_t, 8> header_ = {};
};

// One PNG file read row by row into a resampler.
class PngReader {
public:
    // `libpngOnly`: every picture takes libpng's road.
    PngReader(FILE* file, const Limits& limits, bool libpngOnly)
        : source_(file), limits_(limits), libpngOnly_(libpngOnly)
    {
    }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }

    [[nodiscard]] int Read(uint32_t size, Frame& out, const StillWatch& watch)
    {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
        if (!png_)
            return AVERROR(ENOMEM);
        info_ = png_create_info_struct(png_);
        if (!info_)
            return AVERROR(ENOMEM);
        try {
            size_ = size;
            int err = Begin(out);
            if (err == 0 && interlaced_ && step_ > 1)
                err = ReadBoxes(out, watch);
            else if (err == 0 && (err = resampler_.Start(width_, height_, size, out)) == 0)
                err = interlaced_ ? ReadWhole(watch) : pixels_ ? ReadOwnBands(watch) : ReadBands(watch);
            // libpng stops at the chunk where the stream ended; the IDAT chunks after it
            // are held to their checksums as the own reader holds them.
            if (err == 0 && !pixels_)
                err = CheckPngPixelChunks(source_);
            return err == 0 ? resampler_.Finish() : err;
        } catch (const PngFailure&) {
            // A file that fails before its rows has no picture to speak of.
            return rows_.empty() ? kNoVideo : AVERROR_INVALIDDATA;
        }
    }

private:
    // Reads the chunks before the pixels and asks libpng for rows of red, green, blue and,
    // when the file has any transparency, alpha.
    int Begin(Frame& out)
    {
        // The pixel data's chunks must match their checksums, which then stand in for the
        // zlib stream's own (libpng skips that one); the other chunks are taken as they are.
        png_set_crc_action(png_, PNG_CRC_DEFAULT, PNG_CRC_QUIET_USE);
        png_set_user_limits(png_, limits_.maxStreamedSide, limits_.maxStreamedSide);
        png_set_chunk_malloc_max(png_, limits_.maxProfileBytes + 4096);
        png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
        png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kUnusedChunks, int(sizeof kUnusedChunks / 5));
        png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_ALWAYS, kProfileChunk, 1);
        png_set_option(png_, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
        png_set_option(png_, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
        png_set_read_fn(png_, &source_, &PngSource::Read);
        png_read_info(png_, info_);
        width_ = png_get_image_width(png_, info_);
        height_ = png_get_image_height(png_, info_);
        if (width_ == 0 || height_ == 0 || uint64_t(width_) * height_ > limits_.maxStreamedPixels)
            return kTooLarge;
        const int type = png_get_color_type(png_, info_);
        const int depth = png_get_bit_depth(png_, info_);
        interlaced_ = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
        if (TakesOwnRoad(type, depth))
            return BeginOwn(type, depth, out);
        bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0;
        if (type == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png_);
        if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
            png_set_expand_gray_1_2_4_to_8(png_);
        if (png_get_valid(png_, info_, PNG_INFO_tRNS)) {
            png_set_tRNS_to_alpha(png_);
            alpha = true;
        }
        if ((type & PNG_COLOR_MASK_COLOR) == 0)
            png_set_gray_to_rgb(png_);
        // 16-bit rows come as they are: transparent ones are flattened at their own depth,
        // and our rounding to 8 bits is libpng's own, several times faster. An interlaced
        // picture is held whole, so at 8 bits.
        const bool deep = depth == 16 && !interlaced_;
        if (depth == 16 && !deep)
            png_set_scale_16(png_);
        if (interlaced_) {
            FitBox(width_, height_, size_, fitW_, fitH_);
            step_ = InterlacedStep(width_, height_, fitW_, fitH_);
            // Held whole, the picture has the limit of the decoders that hold a frame.
            if (step_ == 1 && uint64_t(width_) * height_ > limits_.maxPixels)
                return kTooLarge;
        }
        // Summed into boxes, the passes come as they are, each a picture of its own.
        if (!interlaced_ || step_ == 1)
            passes_ = png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        layout_ = deep    ? (alpha ? RowLayout::kRgba16 : RowLayout::kRgb16)
                  : alpha ? RowLayout::kRgba8
                          : RowLayout::kRgb8;
        const uint32_t channels = alpha ? 4 : 3;
        rowBytes_ = png_get_rowbytes(png_, info_);
        if (png_get_channels(png_, info_) != channels || rowBytes_ != size_t(width_) * channels * (deep ? 2 : 1))
            return AVERROR_INVALIDDATA;
        TakeProfile(out);
        return 0;
    }

    // Pictures that need none of libpng's transforms have their pixel data read by our own
    // reader, faster at inflating and unfiltering, from where libpng stopped.
    // A stream declaring a smaller window than 32 KB (rare) keeps libpng's road, whose zlib
    // holds it to that window.
    bool TakesOwnRoad(int type, int depth)
    {
        return !libpngOnly_ && !interlaced_ && (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA) &&
               (depth == 8 || depth == 16) && !png_get_valid(png_, info_, PNG_INFO_tRNS) && source_.AtPixelData() &&
               uint64_t(width_) * 8 < (uint64_t(1) << 31) && PngStreamHasWholeWindow(source_, source_.HeaderLength());
    }

    int BeginOwn(int type, int depth, Frame& out)
    {
        const bool alpha = type == PNG_COLOR_TYPE_RGB_ALPHA, deep = depth == 16;
        layout_ = deep    ? (alpha ? RowLayout::kRgba16 : RowLayout::kRgb16)
                  : alpha ? RowLayout::kRgba8
                          : RowLayout::kRgb8;
        const uint32_t pixel = (alpha ? 4 : 3) * (deep ? 2 : 1);
        rowBytes_ = size_t(width_) * pixel;
        if (png_get_rowbytes(png_, info_) != rowBytes_)
            return AVERROR_INVALIDDATA;
        pixels_ = std::make_unique<PngPixelRows>(source_, source_.HeaderLength(), rowBytes_, pixel);
        TakeProfile(out);
        return 0;
    }

    void TakeProfile(Frame& out)
    {
        png_unknown_chunkp chunks = nullptr;
        const int count = png_get_unknown_chunks(png_, info_, &chunks);
        for (int i = 0; i < count; ++i)
            if (std::memcmp(chunks[i].name, kProfileChunk, 4) == 0 && chunks[i].data) {
                out.icc = InflateProfile(chunks[i].data, chunks[i].size, limits_.maxProfileBytes);
                return;
            }
    }

    int ReadBands(const StillWatch& watch)
    {
        rows_.resize(rowBytes_ * kPngBandRows + kScalerPadding);
        for (uint32_t y = 0; y < height_; y += kPngBandRows) {
            if (const int stop = watch.Check())
                return stop;
            const uint32_t count = std::min(kPngBandRows, height_ - y);
            for (uint32_t i = 0; i < count; ++i)
                png_read_row(png_, rows_.data() + i * rowBytes_, nullptr);
            if (const int err = Flush(rows_.data(), count, rowBytes_))
                return err;
        }
        return 0;
    }

    // Each row is inflated with its filter type byte before it and unfiltered where it
    // lies, so the band's rows are a byte further apart; the slot before them holds the
    // row above the band (zeros above the first), since flattening rewrites the band.
    int ReadOwnBands(const StillWatch& watch)
    {
        const size_t slot = rowBytes_ + 1;
        rows_.assign(slot * (kPngOwnBandRows + 1) + kScalerPadding, 0);
        if (const int err = pixels_->Begin())
            return err;
        for (uint32_t y = 0; y < height_; y += kPngOwnBandRows) {
            if (const int stop = watch.Check())
                return stop;
            const uint32_t count = std::min(kPngOwnBandRows, height_ - y);
            for (uint32_t i = 1; i <= count; ++i) {
                uint8_t* at = rows_.data() + i * slot;
                if (const int err = pixels_->Next(at, at - slot + 1))
                    return err;
            }
            std::memcpy(rows_.data() + 1, rows_.data() + count * slot + 1, rowBytes_);
            if (const int err = Flush(rows_.data() + slot + 1, count, slot))
                return err;
        }
        return pixels_->End([&watch] { return watch.Check(); });
    }

    // The seven passes of an interlaced picture summed into boxes of step_ x step_ pixels
    // (each pixel in one pass, so each box ends with all of its pixels), the boxes'
    // averages then resampled to the fitted box as a picture of their own.
    int ReadBoxes(Frame& out, const StillWatch& watch)
    {
        const uint32_t step = step_;
        const uint32_t boxesW = (width_ + step - 1) / step, boxesH = (height_ + step - 1) / step;
        std::vector<uint32_t> sums(size_t(boxesW) * boxesH * 3, 0);
        rows_.resize(rowBytes_ + kScalerPadding);
        static constexpr uint32_t kStartX[7] = {0, 4, 0, 2, 0, 1, 0}, kStartY[7] = {0, 0, 4, 0, 2, 0, 1};
        static constexpr uint32_t kStepX[7] = {8, 8, 4, 4, 2, 2, 1}, kStepY[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int pass = 0; pass < 7; ++pass) {
            if (width_ <= kStartX[pass] || height_ <= kStartY[pass])
                continue;
            const uint32_t cols = (width_ - kStartX[pass] + kStepX[pass] - 1) / kStepX[pass];
            const uint32_t passRows = (height_ - kStartY[pass] + kStepY[pass] - 1) / kStepY[pass];
            for (uint32_t r = 0; r < passRows; ++r) {
                if (r % kBandRows == 0)
                    if (const int stop = watch.Check())
                        return stop;
                png_read_row(png_, rows_.data(), nullptr);
                FlattenRows(rows_.data(), rowBytes_, 1, cols, layout_);
                const uint32_t y = kStartY[pass] + r * kStepY[pass];
                uint32_t* line = sums.data() + size_t(y / step) * boxesW * 3;
                const uint8_t* p = rows_.data();
                for (uint32_t c = 0, x = kStartX[pass]; c < cols; ++c, x += kStepX[pass], p += 3) {
                    uint32_t* box = line + size_t(x / step) * 3;
                    box[0] += p[0];
                    box[1] += p[1];
                    box[2] += p[2];
                }
            }
        }
        if (const int err = resampler_.StartTo(boxesW, boxesH, fitW_, fitH_, out))
            return err;
        std::vector<uint8_t> band(size_t(boxesW) * 3 * kBandRows + kScalerPadding);
        for (uint32_t by = 0; by < boxesH; by += kBandRows) {
            const uint32_t count = std::min(kBandRows, boxesH - by);
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t y = by + i, tall = std::min(step, height_ - y * step);
                const uint32_t* line = sums.data() + size_t(y) * boxesW * 3;
                uint8_t* o = band.data() + size_t(i) * boxesW * 3;
                for (uint32_t x = 0; x < boxesW; ++x) {
                    const uint32_t n = std::min(step, width_ - x * step) * tall;
                    for (int k = 0; k < 3; ++k)
                        o[3 * x + k] = uint8_t((uint64_t(line[3 * x + k]) * 2 + n) / (2 * n));
                }
            }
            if (const int err = resampler_.Push(band.data(), size_t(boxesW) * 3, count))
                return err;
        }
        return 0;
    }

    int ReadWhole(const StillWatch& watch)
    {
        rows_.resize(rowBytes_ * height_ + kScalerPadding);
        for (int pass = 0; pass < passes_; ++pass)
            for (uint32_t y = 0; y < height_; ++y) {
                if (y % kBandRows == 0)
                    if (const int stop = watch.Check())
                        return stop;
                png_read_row(png_, rows_.data() + y * rowBytes_, nullptr);
            }
        for (uint32_t y = 0; y < height_; y += kBandRows)
            if (const int err = Flush(rows_.data() + y * rowBytes_, std::min(kBandRows, height_ - y), rowBytes_))
                return err;
        return 0;
    }

    int Flush(uint8_t* rows, uint32_t count, size_t stride)
    {
        FlattenRows(rows, stride, count, width_, layout_);
        return resampler_.Push(rows, stride, count);
    }

    PngSource source_;
    const Limits& limits_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    BandResampler resampler_;
    std::vector<uint8_t> rows_;
    std::unique_ptr<PngPixelRows> pixels_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    size_t rowBytes_ = 0;
    int passes_ = 1;
    uint32_t size_ = 0;
    uint32_t fitW_ = 0;
    uint32_t fitH_ = 0;
    uint32_t step_ = 1;  // interlaced: the side of the boxes its pixels are summed into
    bool libpngOnly_;
    bool interlaced_ = false;
    RowLayout layout_ = RowLayout::kRgb8;
};

int ReadPngImage(const std::string& path, uint32_t size, Frame& out, const Limits& limits, bool libpngOnly)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return AVERROR(errno);
    // The reader's blocks are the only buffer: stdio's own would copy every byte once more.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    const StillWatch watch(limits);
    int err = 0;
    {
        PngReader reader(file.get(), limits, libpngOnly);
        err = reader.Read(size, out, watch);
    }
    if (err == kPngEndUnsure) {
        // Rare: only a damaged or unusual end of the pixel data is read twice.
        out = Frame();
        if (fseeko(file.get(), 0, SEEK_SET) != 0)
            return AVERROR(EIO);
        PngReader reader(file.get(), limits, true);
        err = reader.Read(size, out, watch);
    }
    if (err != 0)
        out = Frame();
    return err;
}

// A still WebP read through libwebp, reduced by its own area-averaging decode to about
// four times the fitted box, so that the full-size picture is never held as pixels, then
// flattened and resampled as a PNG's rows are. The file is read and fed a piece at a
// time, so that a stop or the time limit is heard between pieces and libwebp keeps only
// what it has not consumed yet (its first partition, and for a single partition of
// coefficients without alpha no more than the piece it is reading).
class WebPReader {
public:
    WebPReader() = default;
    WebPReader(const WebPReader&) = delete;
    WebPReader& operator=(const WebPReader&) = delete;
    ~WebPReader()
    {
        if (decoder_)
            WebPIDelete(decoder_);
        WebPFreeDecBuffer(&config_.output);
    }

    // `head`: the file's first bytes, those its features were read from; the rest is
    // read from `file`. kNoVideo: a picture left to FFmpeg's decoder.
    [[nodiscard]] int Read(FILE* file, std::vector<uint8_t>& head, const WebPBitstreamFeatures& features, uint32_t size,
                           Frame& out, const StillWatch& watch, const Limits& limits)
    {
        if (!WebPInitDecoderConfig(&config_))
            return AVERROR(EINVAL);
        config_.input = features;
        // libwebp reduces lossy pictures in YUV, which loses to FFmpeg's full decode
        // reduced in RGB (1.5 dB on fine colour detail), and FFmpeg holds a lossy frame
        // at 1.5 bytes a pixel: those keep FFmpeg's road, as do animations.
        // A picture past the pixel limit is read here only when it is lossy: libwebp's
        // lossless decode holds the whole picture (its back-references reach anywhere
        // in it), as FFmpeg's decode of an animation holds a frame.
        if (features.width <= 0 || features.height <= 0)
            return AVERROR_INVALIDDATA;
        const bool large = uint64_t(features.width) * uint64_t(features.height) > limits.maxPixels;
        if (large && (features.has_animation || features.format == 2))
            return kTooLarge;
        if (features.has_animation || (features.format != 2 && !large))
            return kNoVideo;
        const auto width = uint32_t(features.width), height = uint32_t(features.height);
        uint32_t w = 0, h = 0;
        FitBox(width, height, size, w, h);
        uint32_t decodedW = width, decodedH = height;
        const uint64_t step = WebPStep(width, height, w, h);
        if (large && ((width + step - 1) / step) * ((height + step - 1) / step) > limits.maxPixels)
            return kTooLarge;
        // The same first step as the resampler's own box averages: about four times the
        // fitted box is left for its bicubic.
        if (step > 1) {
            decodedW = (width + step - 1) / step;
            decodedH = (height + step - 1) / step;
            config_.options.use_scaling = 1;
            config_.options.scaled_width = int(decodedW);
            config_.options.scaled_height = int(decodedH);
        }
        const bool alpha = features.has_alpha != 0;
        config_.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
        decoder_ = WebPIDecode(nullptr, 0, &config_);
        if (!decoder_)
            return AVERROR(ENOMEM);
        VP8StatusCode status = WebPIAppend(decoder_, head.data(), head.size());
        head = {};
        std::vector<uint8_t> piece(kWebPPiece);
        while (status == VP8_STATUS_SUSPENDED) {
            if (const int stop = watch.Check())
                return stop;
            const size_t got = std::fread(piece.data(), 1, piece.size(), file);
            if (got == 0)
                break;
            status = WebPIAppend(decoder_, piece.data(), got);
        }
        if (status != VP8_STATUS_OK)
            return AVERROR_INVALIDDATA;
        if (const int stop = watch.Check())
            return stop;
        const WebPRGBABuffer& rgba = config_.output.u.RGBA;
        if (config_.output.width != int(decodedW) || config_.output.height != int(decodedH) || !rgba.rgba)
            return AVERROR_INVALIDDATA;
        BandResampler resampler;
        if (const int err = resampler.StartTo(decodedW, decodedH, w, h, out))
            return err;
        const RowLayout layout = alpha ? RowLayout::kRgba8 : RowLayout::kRgb8;
        for (uint32_t y = 0; y < decodedH; y += kBandRows) {
            const uint32_t count = std::min(kBandRows, decodedH - y);
            uint8_t* rows = rgba.rgba + size_t(y) * size_t(rgba.stride);
            FlattenRows(rows, size_t(rgba.stride), count, decodedW, layout);
            if (const int err = resampler.Push(rows, size_t(rgba.stride), count))
                return err;
        }
        return resampler.Finish();
    }

private:
    WebPDecoderConfig config_ = {};
    WebPIDecoder* decoder_ = nullptr;
};

int ReadWebPImage(const std::string& path, uint32_t size, Frame& out, const Limits& limits)
{
    FilePtr file = OpenStill(path);
    if (!file)
        return AVERROR(errno);
    // The features need the chunks before the picture's own (metadata may come first).
    std::vector<uint8_t> head;
    WebPBitstreamFeatures features = {};
    VP8StatusCode status = VP8_STATUS_NOT_ENOUGH_DATA;
    for (size_t got = kWebPPiece; status == VP8_STATUS_NOT_ENOUGH_DATA && got == kWebPPiece;) {
        const size_t had = head.size();
        head.resize(had + kWebPPiece);
        got = std::fread(head.data() + had, 1, kWebPPiece, file.get());
        head.resize(had + got);
        status = WebPGetFeatures(head.data(), head.size(), &features);
    }
    if (status != VP8_STATUS_OK)
        return AVERROR_INVALIDDATA;
    const StillWatch watch(limits);
    int err = 0;
    {
        WebPReader reader;
        err = reader.Read(file.get(), head, features, size, out, watch, limits);
    }
    file.reset();
    if (err != 0)
        out = Frame();
    if (err == kNoVideo) {
        head = {};
        err = DecodeFirstImage(path, size, out, limits);
    }
    return err;
}

void MatchColorspace(SwsContext* context, const AVFrame* frame)
{
    // Colour matrix and range as the stream says; unspecified streams take BT.601.
    const int space = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(frame->colorspace);
    const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(context, sws_getCoefficients(space), fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                             1 << 16, 1 << 16);
}

// The frame's planes from row `y` on (chroma planes from their own row; a palette stays
// whole).
void PlanesFrom(const AVFrame* frame, const AVPixFmtDescriptor* d, uint32_t y, const uint8_t* planes[4])
{
    for (int i = 0; i < 4; ++i) {
        planes[i] = frame->data[i];
        const bool palette = i == 1 && (d->flags & AV_PIX_FMT_FLAG_PAL) != 0;
        if (!planes[i] || palette)
            continue;
        const uint32_t row = i == 1 || i == 2 ? y >> d->log2_chroma_h : y;
        planes[i] += ptrdiff_t(row) * frame->linesize[i];
    }
}

}  // namespace

int ScaleStillFrame(const AVFrame* frame, uint32_t size, Frame& out)
{
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d || frame->width <= 0 || frame->height <= 0)
        return AVERROR(EINVAL);
    // FFmpeg's image decoders hand over straight alpha, and a palette's entries carry an
    // alpha of their own (PNG tRNS, GIF's transparent index).
    const bool alpha = (d->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) != 0;
    const bool deep = alpha && d->comp[0].depth > 8;
    const RowLayout layout = deep ? RowLayout::kRgba16 : alpha ? RowLayout::kRgba8 : RowLayout::kRgb8;
    const AVPixelFormat target = deep ? AV_PIX_FMT_RGBA64BE : alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    const uint32_t width = uint32_t(frame->width), height = uint32_t(frame->height);
    const size_t rowBytes = size_t(width) * (deep ? 8 : alpha ? 4 : 3);
    BandResampler resampler;
    int err = resampler.Start(width, height, size, out);
    std::vector<uint8_t> band(rowBytes * kBandRows + kScalerPadding);
    SwsContext* convert = nullptr;
    for (uint32_t y = 0; err == 0 && y < height; y += kBandRows) {
        // Each band is converted as a picture of its own, pixel for pixel.
        const uint32_t count = std::min(kBandRows, height - y);
        convert = sws_getCachedContext(convert, int(width), int(count), format, int(width), int(count), target,
                                       SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        if (!convert) {
            err = AVERROR(EINVAL);
            break;
        }
        MatchColorspace(convert, frame);
        const uint8_t* planes[4] = {};
        PlanesFrom(frame, d, y, planes);
        uint8_t* dst[4] = {band.data(), nullptr, nullptr, nullptr};
        const int dstStrides[4] = {int(rowBytes), 0, 0, 0};
        if (sws_scale(convert, planes, frame->linesize, 0, int(count), dst, dstStrides) != int(count)) {
            err = AVERROR(EINVAL);
            break;
        }
        FlattenRows(band.data(), rowBytes, count, width, layout);
        err = resampler.Push(band.data(), rowBytes, count);
    }
    sws_freeContext(convert);
    if (err == 0)
        err = resampler.Finish();
    if (err != 0)
        out = Frame();
    return err;
}

int ReadPngThroughLibpng(const std::string& path, uint32_t size, Frame& out, const Limits& limits)
{
    out = Frame();
    ImageHeader header;
    uint64_t fitted = 0, bytes = 0;
    if (const int sized = SizeImageDecode(path, size, limits, header, fitted, bytes); sized < 0)
        return sized;
    if (header.kind != ImageKind::kPng)
        return AVERROR(EINVAL);
    return ReadPngImage(path, size, out, limits, true);
}

int FirstImage(const std::string& path, uint32_t size, Frame& out, const Limits& limits)
{
    out = Frame();
    ImageHeader header;
    uint64_t fitted = 0, bytes = 0;
    if (const int sized = SizeImageDecode(path, size, limits, header, fitted, bytes); sized < 0)
        return sized;
    // A GIF's reservation waits for the blocks before its image, which say whether its
    // rows come interlaced.
    if (header.kind == ImageKind::kGif)
        return ReadGifImage(path, size, fitted, out, limits);
    if (limits.reserve)
        limits.reserve(bytes);
    if (header.kind == ImageKind::kPng)
        return ReadPngImage(path, size, out, limits, false);
    if (header.kind == ImageKind::kBmp && header.ownReader)
        return ReadBmpImage(path, size, out, limits);
    if (header.kind == ImageKind::kWebP && (!header.lossy || header.streamed))
        return ReadWebPImage(path, size, out, limits);
    return DecodeFirstImage(path, size, out, limits);
}

}  // namespace platform::movie
