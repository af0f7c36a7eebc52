// The first image of a GIF file: its blocks read up to the first image, its LZW codes
// decoded a row at a time and the rows composed on the logical screen, a band at a time,
// into the resampler.

#include <algorithm>
#include <array>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/movie/StillRows.h"

extern "C" {
#include <libavutil/error.h>
}

namespace platform::movie {
namespace {

constexpr int kNoTransparency = -1;
constexpr uint32_t kMaxCodeBits = 12;
constexpr uint32_t kCodes = 1u << kMaxCodeBits;

// The most pixels a byte of image data is taken to hold. An encoder that clears its table
// when it fills (giflib, ImageMagick, Pillow) makes at most about 1,500 pixels of a byte,
// on a picture of one colour (ImageMagick 1,263, Pillow 1,346); past 4096 the file's
// header is not believed.
constexpr uint64_t kMostPixelsPerByte = 4096;

struct GifLayout {
    uint32_t screenW = 0;
    uint32_t screenH = 0;
    // Every palette is padded to 256 opaque black entries, so that any index has a colour.
    std::array<uint8_t, 256 * 3> global = {};
    std::array<uint8_t, 256 * 3> local = {};
    bool hasGlobal = false;
    bool hasLocal = false;
    uint8_t background = 0;
    int transparent = kNoTransparency;
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool interlaced = false;
    uint32_t minCodeBits = 0;
};

// Bytes of the file through stdio's buffer; a read past the end gives -1.
class GifInput {
public:
    explicit GifInput(FILE* file) : file_(file) {}
    int Byte() { return getc_unlocked(file_); }
    bool Bytes(uint8_t* to, size_t n) { return std::fread(to, 1, n, file_) == n; }
    off_t Tell() const { return ftello(file_); }
    // Skips a chain of sub-blocks up to its terminator; false when the file ends first.
    bool SkipSubBlocks()
    {
        for (int n = Byte(); n != 0; n = Byte()) {
            if (n < 0 || fseeko(file_, n, SEEK_CUR) != 0)
                return false;
        }
        return true;
    }

private:
    FILE* file_;
};

bool ReadGifPalette(GifInput& in, uint8_t flags, std::array<uint8_t, 256 * 3>& palette)
{
    const size_t entries = size_t(2) << (flags & 7);
    return in.Bytes(palette.data(), entries * 3);
}

// The graphic control extension's transparent index, when it sets one.
bool ReadGraphicControl(GifInput& in, GifLayout& layout)
{
    const int size = in.Byte();
    if (size < 0)
        return false;
    uint8_t block[255];
    if (!in.Bytes(block, size_t(size)))
        return false;
    if (size >= 4)
        layout.transparent = (block[0] & 1) ? block[3] : kNoTransparency;
    return in.SkipSubBlocks();
}

bool ReadImageDescriptor(GifInput& in, GifLayout& layout)
{
    uint8_t d[9];
    if (!in.Bytes(d, sizeof d))
        return false;
    layout.left = uint32_t(d[0]) | uint32_t(d[1]) << 8;
    layout.top = uint32_t(d[2]) | uint32_t(d[3]) << 8;
    layout.width = uint32_t(d[4]) | uint32_t(d[5]) << 8;
    layout.height = uint32_t(d[6]) | uint32_t(d[7]) << 8;
    layout.interlaced = (d[8] & 0x40) != 0;
    layout.hasLocal = (d[8] & 0x80) != 0;
    if (layout.hasLocal && !ReadGifPalette(in, d[8], layout.local))
        return false;
    const int bits = in.Byte();
    // A code size of 12 bits or more leaves no room for codes past the clear and end codes.
    if (bits < 1 || uint32_t(bits) >= kMaxCodeBits)
        return false;
    layout.minCodeBits = uint32_t(bits);
    return true;
}

// The screen descriptor, then blocks up to the first image's descriptor. Returns 0,
// kNoFrame for a file without an image, or an error code.
int ReadGifLayout(GifInput& in, GifLayout& layout, const StillWatch& watch)
{
    uint8_t head[13];
    if (!in.Bytes(head, sizeof head))
        return AVERROR_INVALIDDATA;
    layout.screenW = uint32_t(head[6]) | uint32_t(head[7]) << 8;
    layout.screenH = uint32_t(head[8]) | uint32_t(head[9]) << 8;
    layout.hasGlobal = (head[10] & 0x80) != 0;
    layout.background = head[11];
    if (layout.hasGlobal && !ReadGifPalette(in, head[10], layout.global))
        return AVERROR_INVALIDDATA;
    for (uint32_t blocks = 1;; ++blocks) {
        if (blocks % 1024 == 0)
            if (const int stop = watch.Check())
                return stop;
        const int introducer = in.Byte();
        if (introducer == 0x2c)
            return ReadImageDescriptor(in, layout) ? 0 : AVERROR_INVALIDDATA;
        if (introducer == 0x3b)
            return kNoFrame;
        if (introducer != 0x21)
            return AVERROR_INVALIDDATA;
        const int label = in.Byte();
        const bool read = label == 0xf9 ? ReadGraphicControl(in, layout) : label >= 0 && in.SkipSubBlocks();
        if (!read)
            return AVERROR_INVALIDDATA;
    }
}

// The image's LZW codes, read from its data sub-blocks as they are needed and expanded
// into palette indices. A code the table cannot hold yet, the end code or the end of the
// data ends the picture: what came before it stands, as in viewers.
class LzwDecoder {
public:
    LzwDecoder(GifInput& in, uint32_t minCodeBits) : in_(in), clear_(1u << minCodeBits), minBits_(minCodeBits)
    {
        for (uint32_t c = 0; c < clear_; ++c)
            suffix_[c] = uint8_t(c);
        Reset();
    }

    // Up to `n` indices into `to`; fewer once the picture's codes have ended.
    size_t Expand(uint8_t* to, size_t n)
    {
        size_t made = 0;
        while (made < n) {
            if (held_ == 0 && !Next())
                break;
            const size_t take = std::min<size_t>(held_, n - made);
            for (size_t i = 0; i < take; ++i)
                to[made + i] = stack_[held_ - 1 - i];
            held_ -= uint32_t(take);
            made += take;
        }
        return made;
    }

private:
    void Reset()
    {
        bits_ = minBits_ + 1;
        next_ = clear_ + 2;
        previous_ = -1;
    }

    // The next code from the bit stream, least significant bit first; -1 at the end.
    int Code()
    {
        while (count_ < bits_) {
            if (left_ == 0) {
                const int size = ended_ ? 0 : in_.Byte();
                if (size <= 0) {
                    ended_ = true;
                    return -1;
                }
                left_ = uint32_t(size);
            }
            const int byte = in_.Byte();
            if (byte < 0) {
                ended_ = true;
                return -1;
            }
            --left_;
            buffer_ |= uint32_t(byte) << count_;
            count_ += 8;
        }
        const int code = int(buffer_ & ((1u << bits_) - 1));
        buffer_ >>= bits_;
        count_ -= bits_;
        return code;
    }

    // Puts the string of the next code on the stack, last index first; false at the end.
    bool Next()
    {
        for (;;) {
            if (done_)
                return false;
            const int code = Code();
            if (code < 0 || uint32_t(code) == clear_ + 1 || (previous_ >= 0 && code > int(next_)) ||
                (previous_ < 0 && uint32_t(code) > clear_)) {
                done_ = true;
                return false;
            }
            if (uint32_t(code) == clear_) {
                Reset();
                continue;
            }
            if (previous_ < 0) {
                stack_[held_++] = suffix_[code];
                previous_ = code;
                first_ = suffix_[code];
                return true;
            }
            Push(uint32_t(code));
            return true;
        }
    }

    void Push(uint32_t code)
    {
        uint32_t c = code;
        if (c == next_) {
            stack_[held_++] = first_;  // the string of the previous code and its own first index
            c = uint32_t(previous_);
        }
        while (c >= clear_) {
            stack_[held_++] = suffix_[c];
            c = prefix_[c];
        }
        first_ = uint8_t(c);
        stack_[held_++] = first_;
        if (next_ < kCodes) {
            prefix_[next_] = uint16_t(previous_);
            suffix_[next_] = first_;
            ++next_;
            if (next_ == (1u << bits_) && bits_ < kMaxCodeBits)
                ++bits_;
        }
        previous_ = int(code);
    }

    GifInput& in_;
    const uint32_t clear_;
    const uint32_t minBits_;
    uint32_t bits_ = 0;
    uint32_t next_ = 0;
    int previous_ = -1;
    uint8_t first_ = 0;
    bool done_ = false;
    bool ended_ = false;
    uint32_t left_ = 0;  // bytes left in the current sub-block
    uint32_t buffer_ = 0;
    uint32_t count_ = 0;
    uint32_t held_ = 0;
    std::array<uint16_t, kCodes> prefix_ = {};
    std::array<uint8_t, kCodes> suffix_ = {};
    // A string is at most one index longer than the table holds entries.
    std::array<uint8_t, kCodes + 1> stack_ = {};
};

// The image's rows, in the order the file stores them, for an interlaced image.
uint32_t InterlacedRow(uint32_t i, uint32_t height)
{
    constexpr uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const uint32_t rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (i < rows)
            return kStart[pass] + i * kStep[pass];
        i -= rows;
    }
    return height;
}

// The logical screen's rows: the first image where it lies, over the screen's fill (the
// background colour of the global palette, or transparency when the image has a
// transparent index or there is no global palette, as FFmpeg's decoder starts a file).
class GifComposer {
public:
    explicit GifComposer(const GifLayout& layout) : layout_(layout)
    {
        const uint8_t* palette = layout.hasLocal ? layout.local.data() : layout.global.data();
        for (uint32_t i = 0; i < 256; ++i) {
            const uint8_t rgba[4] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2],
                                     uint8_t(int(i) == layout.transparent ? 0 : 255)};
            FlattenColor(rgba, colors_[i].data());
        }
        fill_ = {255, 255, 255};
        if (layout.transparent == kNoTransparency && layout.hasGlobal)
            std::memcpy(fill_.data(), layout.global.data() + size_t(layout.background) * 3, 3);
        visibleX_ = std::min(layout.left, layout.screenW);
        visibleW_ = std::min(layout.width, layout.screenW - visibleX_);
    }

    uint32_t VisibleW() const { return visibleW_; }
    uint32_t VisibleX() const { return visibleX_; }
    const std::array<uint8_t, 3>& Fill() const { return fill_; }

    // The image's visible columns of one row, summed into the boxes of `step` screen
    // columns they fall in (red, green, blue a box).
    void AddRow(const uint8_t* indices, uint32_t* line, uint32_t step) const
    {
        for (uint32_t x = 0; x < visibleW_;) {
            const uint32_t box = (visibleX_ + x) / step;
            const uint32_t end = std::min(visibleW_, (box + 1) * step - visibleX_);
            uint32_t r = 0, g = 0, b = 0;
            for (uint32_t i = x; i < end; ++i) {
                const uint8_t* c = colors_[indices[i]].data();
                r += c[0];
                g += c[1];
                b += c[2];
            }
            uint32_t* sum = line + size_t(box) * 3;
            sum[0] += r;
            sum[1] += g;
            sum[2] += b;
            x = end;
        }
    }

    // Screen row `y` as red, green, blue; `indices` the image's row there (its visible
    // columns), or null where the image does not reach.
    void Row(const uint8_t* indices, uint8_t* to) const
    {
        const uint32_t w = layout_.screenW;
        for (uint32_t x = 0; x < w; ++x)
            std::memcpy(to + size_t(x) * 3, fill_.data(), 3);
        if (!indices)
            return;
        uint8_t* at = to + size_t(visibleX_) * 3;
        for (uint32_t x = 0; x < visibleW_; ++x, at += 3)
            std::memcpy(at, colors_[indices[x]].data(), 3);
    }

private:
    const GifLayout& layout_;
    std::array<std::array<uint8_t, 3>, 256> colors_ = {};
    std::array<uint8_t, 3> fill_ = {};
    uint32_t visibleX_ = 0;
    uint32_t visibleW_ = 0;
};

// The side of the boxes a picture's pixels are summed into, about twice the fitted box
// across (a box of 8-bit samples sums within 32 bits); 1 where the thumbnail is nearly
// the picture's own size.
uint32_t GifBoxStep(uint64_t width, uint64_t height, uint32_t fitW, uint32_t fitH)
{
    const uint64_t factor = std::min(width / std::max(fitW, 1u), height / std::max(fitH, 1u));
    return uint32_t(std::clamp<uint64_t>(factor / 2, 1, 4096));
}

// A GIF read into the resampler. Past the limit of the decoders that hold a picture, or
// on a screen far larger than its image (mostly fill), the image's rows are summed into
// boxes as they come, in any order, and the fill is added to each box by its count: the
// time goes with the image and the memory with the thumbnail. Otherwise a plain image's
// rows come in screen order and go straight through a band, and an interlaced one's four
// passes have its visible indices held whole at one byte a pixel (a quarter of a picture
// of red, green, blue and alpha) and composed once the passes are in.
class GifReader {
public:
    GifReader(FILE* file, const Limits& limits, uint64_t fileSize) : in_(file), limits_(limits), fileSize_(fileSize) {}

    [[nodiscard]] int Read(uint32_t size, uint64_t fitted, Frame& out, const StillWatch& watch)
    {
        if (const int err = ReadGifLayout(in_, layout_, watch))
            return err;
        // The screen's sides were checked against the limits from the file's header.
        if (layout_.screenW == 0 || layout_.screenH == 0)
            return kNoVideo;
        if (!layout_.hasGlobal && !layout_.hasLocal)
            return AVERROR_INVALIDDATA;
        FitBox(layout_.screenW, layout_.screenH, size, fitW_, fitH_);
        GifComposer composer(layout_);
        const uint32_t top = std::min(layout_.top, layout_.screenH);
        visibleTop_ = top;
        visibleH_ = std::min(layout_.height, layout_.screenH - top);
        const uint64_t screen = uint64_t(layout_.screenW) * layout_.screenH;
        const uint64_t image = uint64_t(composer.VisibleW()) * visibleH_;
        const bool pastHeld =
            screen > limits_.maxPixels || layout_.screenW > limits_.maxSide || layout_.screenH > limits_.maxSide;
        step_ = GifBoxStep(layout_.screenW, layout_.screenH, fitW_, fitH_);
        // Below the limit, an interlaced image's passes are composed as they were stored,
        // the closer match to other readers at small reductions.
        boxed_ = step_ > 1 && (pastHeld || screen > 4 * image);
        // Held whole, the indices have the limit of the decoders that hold a picture.
        if (layout_.interlaced && !boxed_ && pastHeld)
            return kTooLarge;
        // Past that limit, an image its remaining bytes cannot hold is refused before any
        // of it is decoded.
        const off_t at = in_.Tell();
        const uint64_t left = at >= 0 && fileSize_ > uint64_t(at) ? fileSize_ - uint64_t(at) : 0;
        if (pastHeld && image > left * kMostPixelsPerByte)
            return AVERROR_INVALIDDATA;
        if (limits_.reserve)
            limits_.reserve(fitted + DecodeBytes(composer));
        row_.resize(std::max<size_t>(layout_.width, 1));
        LzwDecoder lzw(in_, layout_.minCodeBits);
        if (boxed_) {
            const int err = ReadBoxes(lzw, composer, out, watch);
            return err == 0 ? resampler_.Finish() : err;
        }
        band_.resize(size_t(layout_.screenW) * 3 * kBandRows + kScalerPadding);
        if (const int err = resampler_.StartTo(layout_.screenW, layout_.screenH, fitW_, fitH_, out))
            return err;
        const int err = layout_.interlaced ? ReadInterlaced(lzw, composer, watch) : ReadPlain(lzw, composer, watch);
        return err == 0 ? resampler_.Finish() : err;
    }

private:
    uint32_t BoxesW() const { return (layout_.screenW + step_ - 1) / step_; }
    uint32_t BoxesH() const { return (layout_.screenH + step_ - 1) / step_; }

    // The image's row and the LZW tables; summed into boxes, the boxes' sums and a band of
    // their averages, else the band of rows and, for an interlaced image, its visible
    // indices and a flag a row; the resampler's own.
    uint64_t DecodeBytes(const GifComposer& composer) const
    {
        const uint64_t common = layout_.width + sizeof(LzwDecoder) + (uint64_t(1) << 20);
        if (boxed_) {
            const uint64_t boxesW = BoxesW(), boxesH = BoxesH();
            return common + boxesW * boxesH * 12 + boxesH * 4 + boxesW * 3 * kBandRows +
                   ResamplerBytes(boxesW, boxesH, fitW_, fitH_);
        }
        const uint64_t w = layout_.screenW, h = layout_.screenH;
        const uint64_t whole = layout_.interlaced ? (uint64_t(composer.VisibleW()) + 1) * visibleH_ : 0;
        return common + w * 3 * kBandRows + whole + ResamplerBytes(w, h, fitW_, fitH_);
    }

    // The image's rows summed into boxes of step_ x step_ screen pixels as they are
    // expanded (in the file's order, so an interlaced image's passes need nothing held),
    // then each box's average with the fill over the rest of it, resampled as a picture
    // of its own.
    int ReadBoxes(LzwDecoder& lzw, const GifComposer& composer, Frame& out, const StillWatch& watch)
    {
        const uint32_t step = step_, boxesW = BoxesW(), boxesH = BoxesH();
        std::vector<uint32_t> sums(size_t(boxesW) * boxesH * 3, 0);
        // The image rows expanded in each row of boxes: the rest of a box is fill.
        std::vector<uint32_t> rows(boxesH, 0);
        for (uint32_t i = 0; i < layout_.height; ++i) {
            if (i % kBandRows == 0)
                if (const int stop = watch.Check())
                    return stop;
            const uint32_t r = layout_.interlaced ? InterlacedRow(i, layout_.height) : i;
            // A plain image's rows below the screen are never shown.
            if (!layout_.interlaced && r >= visibleH_)
                break;
            if (lzw.Expand(row_.data(), layout_.width) != layout_.width)
                break;
            if (r >= visibleH_)
                continue;
            const uint32_t by = (visibleTop_ + r) / step;
            composer.AddRow(row_.data(), sums.data() + size_t(by) * boxesW * 3, step);
            ++rows[by];
        }
        if (const int err = resampler_.StartTo(boxesW, boxesH, fitW_, fitH_, out))
            return err;
        const std::array<uint8_t, 3>& fill = composer.Fill();
        const uint32_t width = layout_.screenW, height = layout_.screenH;
        const uint32_t imageX = composer.VisibleX(), imageEnd = imageX + composer.VisibleW();
        band_.resize(size_t(boxesW) * 3 * kBandRows + kScalerPadding);
        for (uint32_t by = 0; by < boxesH; by += kBandRows) {
            if (const int stop = watch.Check())
                return stop;
            const uint32_t count = std::min(kBandRows, boxesH - by);
            for (uint32_t j = 0; j < count; ++j) {
                const uint32_t y = by + j, tall = std::min(step, height - y * step);
                const uint32_t* line = sums.data() + size_t(y) * boxesW * 3;
                uint8_t* o = band_.data() + size_t(j) * boxesW * 3;
                for (uint32_t x = 0; x < boxesW; ++x, line += 3, o += 3) {
                    const uint32_t from = x * step, to = std::min(width, from + step);
                    const uint32_t hi = std::min(to, imageEnd), lo = std::min(std::max(from, imageX), hi);
                    const uint32_t cols = hi - lo;  // the image's columns in the box
                    const uint64_t n = uint64_t(to - from) * tall;
                    const uint64_t filled = n - uint64_t(cols) * rows[y];
                    for (int k = 0; k < 3; ++k)
                        o[k] = uint8_t(((line[k] + filled * fill[size_t(k)]) * 2 + n) / (2 * n));
                }
            }
            if (const int err = resampler_.Push(band_.data(), size_t(boxesW) * 3, count))
                return err;
        }
        return 0;
    }

    // The screen's rows, a band at a time, into the resampler; `imageRow(y)` gives the
    // image's visible indices on screen row y (asked in order), or null where the screen
    // keeps its fill.
    template <typename ImageRow>
    int PushScreen(const GifComposer& composer, const StillWatch& watch, ImageRow imageRow)
    {
        for (uint32_t y = 0; y < layout_.screenH; y += kBandRows) {
            if (const int stop = watch.Check())
                return stop;
            const uint32_t count = std::min(kBandRows, layout_.screenH - y);
            for (uint32_t i = 0; i < count; ++i)
                composer.Row(imageRow(y + i), band_.data() + size_t(i) * layout_.screenW * 3);
            if (const int err = resampler_.Push(band_.data(), size_t(layout_.screenW) * 3, count))
                return err;
        }
        return 0;
    }

    bool OnImage(uint32_t y) const { return y >= visibleTop_ && y < visibleTop_ + visibleH_; }

    // Rows in screen order: each of the image's rows is composed as it is expanded.
    int ReadPlain(LzwDecoder& lzw, const GifComposer& composer, const StillWatch& watch)
    {
        bool more = true;
        return PushScreen(composer, watch, [&](uint32_t y) -> const uint8_t* {
            if (OnImage(y) && more)
                more = lzw.Expand(row_.data(), layout_.width) == layout_.width;
            return OnImage(y) && more ? row_.data() : nullptr;
        });
    }

    int ReadInterlaced(LzwDecoder& lzw, const GifComposer& composer, const StillWatch& watch)
    {
        const uint32_t visibleW = composer.VisibleW();
        // Only rows flagged decoded are read back, so the indices need no clearing first.
        const auto indices = std::make_unique_for_overwrite<uint8_t[]>(size_t(visibleW) * visibleH_);
        std::vector<uint8_t> decoded(visibleH_, 0);
        for (uint32_t i = 0; i < layout_.height; ++i) {
            if (i % kBandRows == 0)
                if (const int stop = watch.Check())
                    return stop;
            if (lzw.Expand(row_.data(), layout_.width) != layout_.width)
                break;
            const uint32_t r = InterlacedRow(i, layout_.height);
            if (r >= visibleH_)
                continue;
            std::memcpy(indices.get() + size_t(r) * visibleW, row_.data(), visibleW);
            decoded[r] = 1;
        }
        return PushScreen(composer, watch, [&](uint32_t y) -> const uint8_t* {
            if (!OnImage(y) || !decoded[y - visibleTop_])
                return nullptr;
            return indices.get() + size_t(y - visibleTop_) * visibleW;
        });
    }

    GifInput in_;
    const Limits& limits_;
    const uint64_t fileSize_;
    GifLayout layout_;
    BandResampler resampler_;
    std::vector<uint8_t> row_;
    std::vector<uint8_t> band_;
    uint32_t visibleTop_ = 0;
    uint32_t visibleH_ = 0;
    uint32_t fitW_ = 0;
    uint32_t fitH_ = 0;
    uint32_t step_ = 1;
    bool boxed_ = false;
};

}  // namespace

int ReadGifImage(const std::string& path, uint32_t size, uint64_t fitted, Frame& out, const Limits& limits)
{
    FilePtr file = OpenStill(path);
    if (!file)
        return AVERROR(errno);
    struct stat status = {};
    if (fstat(fileno(file.get()), &status) != 0)
        return AVERROR(errno);
    const StillWatch watch(limits);
    auto reader = std::make_unique<GifReader>(file.get(), limits, uint64_t(status.st_size));
    const int err = reader->Read(size, fitted, out, watch);
    if (err != 0)
        out = Frame();
    return err;
}

}  // namespace platform::movie
