// BMP rows into the resampler a band at a time. Uncompressed rows are read where the
// file keeps them, so a bottom-up file is read band by band from its end; run-length
// encoded rows are expanded into one byte a pixel of palette indices first, since their
// runs and jumps only make sense in the file's order.

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/movie/StillRows.h"

extern "C" {
#include <libavutil/error.h>
}

namespace platform::movie {
namespace {

enum class BmpCoding : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kLongestInfoHeader = 124;

uint32_t BmpLe16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t BmpLe32(const uint8_t* p)
{
    return BmpLe16(p) | BmpLe16(p + 2) << 16;
}

bool KnownInfoHeader(uint32_t size)
{
    return size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

// One channel of a packed pixel: where its bits are and how many. Fewer than 8 bits are
// widened by repeating them (5 bits abcde give abcdeabc), as swscale widens 15- and
// 16-bit pixels; more keep their top 8.
struct BmpChannel {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t bits = 0;

    static bool From(uint32_t mask, BmpChannel& out)
    {
        out = BmpChannel();
        if (mask == 0)
            return true;
        out.mask = mask;
        out.shift = uint32_t(std::countr_zero(mask));
        const uint32_t ones = mask >> out.shift;
        if ((uint64_t(ones) & (uint64_t(ones) + 1)) != 0)  // not one run of ones
            return false;
        out.bits = uint32_t(std::popcount(ones));
        return true;
    }
    uint8_t Of(uint32_t pixel, uint8_t absent) const
    {
        if (bits == 0)
            return absent;
        const uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8)
            return uint8_t(v >> (bits - 8));
        uint32_t widened = 0;
        for (uint32_t at = 0; at < 8; at += bits)
            widened |= (v << (8 - bits)) >> at;
        return uint8_t(widened);
    }
};

struct BmpLayout {
    uint64_t offset = 0;  // of the pixels
    uint32_t infoSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool topDown = false;
    uint32_t bits = 0;
    BmpCoding coding = BmpCoding::kRgb;
    uint64_t stride = 0;
    // Indices past the file's palette are opaque black.
    std::array<std::array<uint8_t, 3>, 256> palette = {};
    BmpChannel red, green, blue, alpha;
};

// Whether the first bytes are a BMP header of a kind read here (and the sides, bits and
// coding it gives).
bool ReadBmpKind(const uint8_t* p, size_t n, BmpLayout& out)
{
    if (n < 34 || p[0] != 'B' || p[1] != 'M')
        return false;
    out.infoSize = BmpLe32(p + 14);
    if (out.infoSize == 12) {
        out.width = BmpLe16(p + 18);
        out.height = BmpLe16(p + 20);
        out.bits = BmpLe16(p + 24);
        out.coding = BmpCoding::kRgb;
        return out.width > 0 && out.height > 0 && (out.bits == 1 || out.bits == 4 || out.bits == 8 || out.bits == 24);
    }
    if (!KnownInfoHeader(out.infoSize))
        return false;
    const auto width = int32_t(BmpLe32(p + 18)), height = int32_t(BmpLe32(p + 22));
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return false;
    out.width = uint32_t(width);
    out.topDown = height < 0;
    out.height = uint32_t(height < 0 ? -height : height);
    out.bits = BmpLe16(p + 28);
    const uint32_t coding = BmpLe32(p + 30);
    out.coding = BmpCoding(coding);
    switch (coding) {
        case 0:
            return out.bits == 1 || out.bits == 2 || out.bits == 4 || out.bits == 8 || out.bits == 16 ||
                   out.bits == 24 || out.bits == 32;
        case 1: return out.bits == 8;
        case 2: return out.bits == 4;
        case 3:
            // The 64-byte header of the other system gives 3 another meaning.
            return out.infoSize != 64 && (out.bits == 16 || out.bits == 32);
        default: return false;
    }
}

bool RunLength(const BmpLayout& layout)
{
    return layout.coding == BmpCoding::kRle8 || layout.coding == BmpCoding::kRle4;
}

class BmpReader {
public:
    BmpReader(FILE* file, const Limits& limits) : file_(file), limits_(limits) {}

    [[nodiscard]] int Read(uint32_t size, Frame& out, const StillWatch& watch)
    {
        if (const int err = ReadLayout())
            return err;
        if (const int err = resampler_.Start(layout_.width, layout_.height, size, out))
            return err;
        rgb_.resize(size_t(layout_.width) * 3 * kBandRows + kScalerPadding);
        const int err = RunLength(layout_) ? ReadRunLength(watch) : ReadRows(watch);
        return err == 0 ? resampler_.Finish() : err;
    }

private:
    // The headers, the masks and the palette.
    int ReadLayout()
    {
        uint8_t head[kFileHeaderBytes + kLongestInfoHeader + 16] = {};
        const size_t got = std::fread(head, 1, sizeof head, file_);
        if (!ReadBmpKind(head, got, layout_))
            return AVERROR_INVALIDDATA;
        // Rows read where the file keeps them are held a band at a time; run-length encoded
        // ones are expanded whole first.
        const bool streamed = !RunLength(layout_);
        const uint64_t maxPixels = streamed ? limits_.maxStreamedPixels : limits_.maxPixels;
        const uint32_t maxSide = streamed ? limits_.maxStreamedSide : limits_.maxSide;
        if (uint64_t(layout_.width) * layout_.height > maxPixels || layout_.width > maxSide || layout_.height > maxSide)
            return kTooLarge;
        const size_t infoEnd = kFileHeaderBytes + layout_.infoSize;
        if (got < infoEnd)
            return AVERROR_INVALIDDATA;
        layout_.offset = BmpLe32(head + 10);
        layout_.stride = (uint64_t(layout_.width) * layout_.bits + 31) / 32 * 4;
        if (layout_.bits > 8) {
            uint32_t masks[4] = {0x7c00, 0x3e0, 0x1f, 0};
            if (layout_.bits >= 24)
                masks[0] = 0xff0000, masks[1] = 0xff00, masks[2] = 0xff, masks[3] = layout_.bits == 32 ? 0xff000000 : 0;
            if (layout_.coding == BmpCoding::kBitFields) {
                // A 40-byte header is followed by its three masks; longer ones hold them.
                if (layout_.infoSize == 40 && got < infoEnd + 12)
                    return AVERROR_INVALIDDATA;
                for (int i = 0; i < 3; ++i)
                    masks[i] = BmpLe32(head + kFileHeaderBytes + 40 + 4 * i);
                masks[3] = layout_.infoSize >= 56 ? BmpLe32(head + kFileHeaderBytes + 52) : 0;
            }
            if (!BmpChannel::From(masks[0], layout_.red) || !BmpChannel::From(masks[1], layout_.green) ||
                !BmpChannel::From(masks[2], layout_.blue) || !BmpChannel::From(masks[3], layout_.alpha))
                return AVERROR_INVALIDDATA;
            return layout_.alpha.bits != 0 ? CheckAlpha() : 0;
        }
        return ReadPalette(infoEnd, layout_.infoSize >= 40 ? BmpLe32(head + kFileHeaderBytes + 32) : 0);
    }

    // Entries of blue, green, red (and a fourth byte but in the oldest header), as many as
    // the header says are used, at most the depth's.
    int ReadPalette(size_t at, uint32_t used)
    {
        const size_t entryBytes = layout_.infoSize == 12 ? 3 : 4;
        const uint32_t most = 1u << layout_.bits;
        const uint32_t colors = used != 0 ? std::min(used, most) : most;
        uint8_t entries[256 * 4];
        if (fseeko(file_, off_t(at), SEEK_SET) != 0 || std::fread(entries, entryBytes, colors, file_) != colors)
            return AVERROR_INVALIDDATA;
        for (uint32_t i = 0; i < colors; ++i) {
            const uint8_t* e = entries + i * entryBytes;
            layout_.palette[i] = {e[2], e[1], e[0]};
        }
        return 0;
    }

    // FFmpeg's reading, kept: a picture whose alpha is zero everywhere was written by a
    // program that leaves the fourth byte unused, and is opaque.
    int CheckAlpha()
    {
        std::vector<uint8_t> rows(layout_.stride * kBandRows);
        for (uint32_t y = 0; y < layout_.height; y += kBandRows) {
            const uint32_t count = std::min(kBandRows, layout_.height - y);
            if (const int err = ReadFileRows(y, count, rows.data()))
                return err;
            for (uint32_t i = 0; i < count; ++i)
                if (AnyAlpha(rows.data() + i * layout_.stride))
                    return 0;
        }
        layout_.alpha = BmpChannel();
        return 0;
    }

    bool AnyAlpha(const uint8_t* row) const
    {
        const uint32_t bytes = layout_.bits / 8;
        for (uint32_t x = 0; x < layout_.width; ++x, row += bytes) {
            const uint32_t pixel = bytes == 4 ? BmpLe32(row) : BmpLe16(row);
            if (pixel & layout_.alpha.mask)
                return true;
        }
        return false;
    }

    // `count` rows from screen row `y` down, in the file's order (reversed for a
    // bottom-up file), into `to`.
    int ReadFileRows(uint32_t y, uint32_t count, uint8_t* to)
    {
        const uint64_t first = layout_.topDown ? y : layout_.height - y - count;
        if (fseeko(file_, off_t(layout_.offset + first * layout_.stride), SEEK_SET) != 0 ||
            std::fread(to, layout_.stride, count, file_) != count)
            return AVERROR_INVALIDDATA;
        return 0;
    }

    int ReadRows(const StillWatch& watch)
    {
        std::vector<uint8_t> rows(layout_.stride * kBandRows);
        for (uint32_t y = 0; y < layout_.height; y += kBandRows) {
            if (const int stop = watch.Check())
                return stop;
            const uint32_t count = std::min(kBandRows, layout_.height - y);
            if (const int err = ReadFileRows(y, count, rows.data()))
                return err;
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t fileRow = layout_.topDown ? i : count - 1 - i;
                ConvertRow(rows.data() + fileRow * layout_.stride, rgb_.data() + size_t(i) * layout_.width * 3);
            }
            if (const int err = resampler_.Push(rgb_.data(), size_t(layout_.width) * 3, count))
                return err;
        }
        return 0;
    }

    void ConvertRow(const uint8_t* in, uint8_t* to) const
    {
        const uint32_t w = layout_.width, bits = layout_.bits;
        if (bits <= 8) {
            const uint32_t perByte = 8 / bits, mask = (1u << bits) - 1;
            for (uint32_t x = 0; x < w; ++x, to += 3) {
                const uint32_t shift = 8 - bits * (x % perByte + 1);
                std::memcpy(to, layout_.palette[(in[x / perByte] >> shift) & mask].data(), 3);
            }
            return;
        }
        if (bits == 24 && layout_.coding == BmpCoding::kRgb) {
            for (uint32_t x = 0; x < w; ++x, in += 3, to += 3) {
                to[0] = in[2], to[1] = in[1], to[2] = in[0];
            }
            return;
        }
        const uint32_t bytes = bits / 8;
        for (uint32_t x = 0; x < w; ++x, in += bytes, to += 3) {
            const uint32_t pixel = bytes == 4 ? BmpLe32(in) : BmpLe16(in);
            const uint8_t rgba[4] = {layout_.red.Of(pixel, 0), layout_.green.Of(pixel, 0), layout_.blue.Of(pixel, 0),
                                     layout_.alpha.Of(pixel, 255)};
            FlattenColor(rgba, to);
        }
    }

    // Runs, literal spans, ends of lines and jumps into one index a pixel, in the file's
    // row order; pixels a jump passes over keep index 0. The end of the file or of the
    // picture ends the expansion: what came before stands.
    int ReadRunLength(const StillWatch& watch)
    {
        const uint32_t w = layout_.width, h = layout_.height;
        // calloc's fresh pages come zeroed, without a pass over them.
        const std::unique_ptr<uint8_t, void (*)(void*)> indices(static_cast<uint8_t*>(std::calloc(size_t(w) * h, 1)),
                                                                &std::free);
        if (!indices)
            return AVERROR(ENOMEM);
        if (fseeko(file_, off_t(layout_.offset), SEEK_SET) != 0)
            return AVERROR_INVALIDDATA;
        const bool four = layout_.coding == BmpCoding::kRle4;
        uint32_t x = 0, y = 0;
        auto put = [&](uint32_t index) {
            if (x < w)
                indices.get()[size_t(layout_.topDown ? y : h - 1 - y) * w + x] = uint8_t(index);
            ++x;
        };
        for (uint64_t pairs = 1; y < h; ++pairs) {
            if (pairs % 65536 == 0)
                if (const int stop = watch.Check())
                    return stop;
            const int count = getc_unlocked(file_), value = getc_unlocked(file_);
            if (count < 0 || value < 0)
                break;
            if (count > 0) {
                for (int i = 0; i < count && x < w; ++i)
                    put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : uint32_t(value));
                continue;
            }
            if (value == 0) {
                x = 0, ++y;
                continue;
            }
            if (value == 1)
                break;
            if (value == 2) {
                const int dx = getc_unlocked(file_), dy = getc_unlocked(file_);
                if (dx < 0 || dy < 0)
                    break;
                x = std::min(x + uint32_t(dx), w), y += uint32_t(dy);
                continue;
            }
            // A literal span of `value` indices, padded to a whole number of 16-bit words.
            const uint32_t bytes = four ? (uint32_t(value) + 1) / 2 : uint32_t(value);
            uint8_t span[256];
            if (std::fread(span, 1, bytes + (bytes & 1), file_) != bytes + (bytes & 1))
                break;
            for (int i = 0; i < value && x < w; ++i)
                put(four ? (i % 2 == 0 ? span[i / 2] >> 4 : span[i / 2] & 15) : span[i]);
        }
        for (uint32_t row = 0; row < h; row += kBandRows) {
            if (const int stop = watch.Check())
                return stop;
            const uint32_t count = std::min(kBandRows, h - row);
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* in = indices.get() + size_t(row + i) * w;
                uint8_t* to = rgb_.data() + size_t(i) * w * 3;
                for (uint32_t px = 0; px < w; ++px)
                    std::memcpy(to + size_t(px) * 3, layout_.palette[in[px]].data(), 3);
            }
            if (const int err = resampler_.Push(rgb_.data(), size_t(w) * 3, count))
                return err;
        }
        return 0;
    }

    FILE* file_;
    const Limits& limits_;
    BmpLayout layout_;
    BandResampler resampler_;
    std::vector<uint8_t> rgb_;
};

}  // namespace

bool IsOwnBmp(const uint8_t* head, size_t n)
{
    BmpLayout layout;
    return ReadBmpKind(head, n, layout);
}

uint64_t BmpStreamedBytes(const uint8_t* head, size_t n)
{
    BmpLayout layout;
    if (!ReadBmpKind(head, n, layout) || RunLength(layout))
        return 0;
    return (uint64_t(layout.width) * layout.bits + 31) / 32 * 4 * layout.height;
}

uint64_t BmpDecodeBytes(const uint8_t* head, size_t n, uint32_t fitW, uint32_t fitH)
{
    BmpLayout layout;
    if (!ReadBmpKind(head, n, layout))
        return 0;
    const uint64_t w = layout.width, h = layout.height;
    const uint64_t stride = (w * layout.bits + 31) / 32 * 4;
    const uint64_t whole = RunLength(layout) ? w * h : 0;
    return (stride + w * 3) * kBandRows + whole + sizeof(BmpLayout) + ResamplerBytes(w, h, fitW, fitH) +
           (uint64_t(1) << 20);
}

int ReadBmpImage(const std::string& path, uint32_t size, Frame& out, const Limits& limits)
{
    FilePtr file = OpenStill(path);
    if (!file)
        return AVERROR(errno);
    const StillWatch watch(limits);
    BmpReader reader(file.get(), limits);
    const int err = reader.Read(size, out, watch);
    if (err != 0)
        out = Frame();
    return err;
}

}  // namespace platform::movie
