/*
 * Extracts an embedded preview of three bytes per pixel from a stream and, separately, decides how
 * a file should be rendered. ReadPreview finds a marker, then takes width, height, depth, data
 * header, optional palette and hex pixels in that fixed order, each step consuming input the next
 * one relies on. PreviewReader serves tokens and hex bytes from one shared window, DecodePixels
 * expands runs, and PixelSink bounds the output. RenderMethod takes a path instead and weighs the
 * file's first bytes against its XMP metadata.
 */
#include "plugins/swatchbook/core/Preview.h"

#include <cstring>
#include <string>

#include "platform/os/File.h"
#include "platform/xmp/XMPCore.h"
#include "platform/xmp/XMPFiles.h"

namespace Swatchfolio {

namespace {

constexpr char kMarker[] = "%KX7_Thumbnail:";
constexpr size_t kMarkerLength = sizeof kMarker - 1;
constexpr char kDataStart[] = "%%BeginData:";
constexpr size_t kDataStartLength = sizeof kDataStart - 1;
constexpr size_t kWindow = 256;
// Has to be at least kMarkerLength - 1, so that a marker cut by the end of one window is whole in
// the next.
constexpr size_t kOverlap = 100;
// Token limits must stay within kWindow, because Token scans a token without refilling midway.
constexpr size_t kWordLimit = 100;
constexpr size_t kNumberLimit = 10;
// 256 entries of three bytes.
constexpr size_t kPaletteBytes = 768;

bool IsSpace(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == 0;
}

int HexValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One preview is read at a time (the host calls one selector at a time), so the window
// is the reader's only state.
struct Window {
    uint8_t bytes[kWindow];
    size_t length = 0;
    size_t at = 0;
};
Window g_window;

// Unread bytes are those from w_.at up to w_.length; consuming means advancing w_.at.
class PreviewReader {
public:
    // Clearing the shared window also drops whatever an earlier reader had buffered. The stream is
    // not rewound, so the search starts at its current position.
    explicit PreviewReader(KovraSwatchbookStream& stream) : in_(stream), w_(g_window) { w_ = Window{}; }

    bool FindMarker()
    {
        w_.length = size_t(in_.Read(w_.bytes, kWindow));
        // Input shorter than one window is taken to hold no preview.
        if (w_.length < kWindow)
            return false;
        for (;;) {
            // Tries starts 0 to 155; later ones get their turn after the move below. A marker at
            // 250 runs past the window, moves to 94 and is completed by the next read.
            for (size_t i = 0; i < kWindow - kOverlap; ++i) {
                if (std::memcmp(w_.bytes + i, kMarker, kMarkerLength) == 0) {
                    w_.at = i;
                    return true;
                }
            }
            std::memmove(w_.bytes, w_.bytes + kWindow - kOverlap, kOverlap);
            const int64_t got = in_.Read(w_.bytes + kOverlap, kWindow - kOverlap);
            // Only a full read continues, which keeps w_.length at kWindow true for every round.
            if (got < int64_t(kWindow - kOverlap))
                return false;
        }
    }

    // The marker's own token: its last character's neighbour counts as white space.
    bool SkipMarker()
    {
        Refill();
        if (w_.length - w_.at < kMarkerLength)
            return false;
        w_.at += kMarkerLength;
        if (w_.at < w_.length)
            ++w_.at;
        return true;
    }

    bool Word(std::string& token) { return Token(token, kWordLimit); }

    // Accepts digits only, so a sign or a decimal point fails. value is written on success alone.
    bool Number(int32_t& value)
    {
        std::string token;
        if (!Token(token, kNumberLimit))
            return false;
        int64_t v = 0;
        for (char c : token) {
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + (c - '0');
            // Tested after each digit, so v never gets near the 64-bit limit.
            if (v > INT32_MAX)
                return false;
        }
        value = int32_t(v);
        return true;
    }

    bool Byte(uint8_t& value)
    {
        int hi = 0, lo = 0;
        if (!Digit(hi) || !Digit(lo))
            return false;
        value = uint8_t(hi << 4 | lo);
        return true;
    }

    // True (and consumed) when the next six characters, side by side, spell "RLE" in hex.
    bool RunLengthIntro()
    {
        if (!SkipFiller())
            return false;
        if (w_.length - w_.at < 6)
            Refill();
        // Fewer than six bytes even after a refill means the stream has ended.
        if (w_.length - w_.at < 6)
            return false;
        static const char kIntro[] = "524c45";
        for (size_t k = 0; k < 6; ++k) {
            const uint8_t c = w_.bytes[w_.at + k];
            // Setting bit 0x20 lowers letters, so 4C matches 4c, and digits already have it. A
            // mismatch consumes none of the six characters, which are then read as pixels.
            if ((c | 0x20) != uint8_t(kIntro[k]))
                return false;
        }
        w_.at += 6;
        return true;
    }

private:
    void Refill()
    {
        // Moves the unread bytes to the front and fills the space behind them, so pointers into
        // the window do not survive a call.
        const size_t unread = w_.length - w_.at;
        std::memmove(w_.bytes, w_.bytes + w_.at, unread);
        w_.length = unread;
        w_.at = 0;
        const int64_t got = in_.Read(w_.bytes + unread, int64_t(kWindow - unread));
        w_.length += size_t(got > 0 ? got : 0);
    }

    // Peeks without consuming; callers advance w_.at themselves.
    bool Next(uint8_t& c)
    {
        if (w_.at == w_.length)
            Refill();
        if (w_.at == w_.length)
            return false;  // the end of the file
        c = w_.bytes[w_.at];
        return true;
    }

    bool Token(std::string& token, size_t limit)
    {
        token.clear();
        Refill();
        uint8_t c = 0;
        while (Next(c) && IsSpace(c))
            ++w_.at;
        if (!Next(c))
            return false;
        // Refilled again after the white space, so the token starts at offset 0 with as much of
        // the stream behind it as the window holds.
        Refill();
        const uint8_t* p = w_.bytes + w_.at;
        const size_t room = w_.length - w_.at;
        if (p[0] == '(') {
            size_t k = 1;
            while (k < room && k < limit && p[k] != ')')
                ++k;
            token.assign(reinterpret_cast<const char*>(p + 1), k - 1);
            // The closing parenthesis is consumed but not returned: "(ab)" stops at k = 3, yields
            // "ab" and advances 4. With none inside the limit, the text is cut and its rest starts
            // the next token.
            w_.at += k < room && p[k] == ')' ? k + 1 : k;
            return true;
        }
        size_t k = 0;
        while (k < room && k < limit && !IsSpace(p[k]))
            ++k;
        token.assign(reinterpret_cast<const char*>(p), k);
        w_.at += k;
        return true;
    }

    bool SkipFiller()
    {
        uint8_t c = 0;
        // Percent signs are filler too, so hex data may run over lines that begin with one: 4, a
        // line break, % and 1 still make 0x41.
        while (Next(c) && (c == '%' || IsSpace(c)))
            ++w_.at;
        return Next(c);
    }

    bool Digit(int& value)
    {
        uint8_t c = 0;
        if (!SkipFiller() || !Next(c))
            return false;
        value = HexValue(c);
        // Consumed even when it is no hex digit; the callers abandon the preview then.
        ++w_.at;
        return value >= 0;
    }

    KovraSwatchbookStream& in_;
    Window& w_;
};

// Bytes into pixels: through the palette at depth 8, as they are otherwise; never more
// than the space left.
class PixelSink {
public:
    PixelSink(uint8_t* out, size_t target, const uint8_t* palette) : out_(out), target_(target), palette_(palette) {}
    bool Full() const { return at_ >= target_; }
    void Put(uint8_t value, size_t copies)
    {
        for (size_t n = 0; n < copies && !Full(); ++n) {
            if (!palette_) {
                out_[at_++] = value;
                continue;
            }
            // Entry n starts at 3n, so value 255 reads palette bytes 765 to 767, the last ones.
            for (int k = 0; k < 3 && !Full(); ++k)
                out_[at_++] = palette_[value * 3 + k];
        }
    }

private:
    uint8_t* out_;
    size_t target_;
    const uint8_t* palette_;
    size_t at_ = 0;
};

bool DecodePixels(PreviewReader& in, PixelSink& sink)
{
    const bool runs = in.RunLengthIntro();
    while (!sink.Full()) {
        uint8_t b = 0;
        if (!in.Byte(b))
            return false;
        // In run-length data FD is an escape: FD 04 10 writes 10 four times and FD FD writes one
        // FD, so 253 cannot be a run's count. Without the intro, FD is an ordinary byte.
        if (!runs || b != 0xFD) {
            sink.Put(b, 1);
            continue;
        }
        uint8_t n = 0;
        if (!in.Byte(n))
            return false;
        if (n == 0xFD) {
            sink.Put(0xFD, 1);
            continue;
        }
        uint8_t value = 0;
        if (!in.Byte(value))
            return false;
        sink.Put(value, n);
    }
    return true;
}

}  // namespace

bool ReadPreview(KovraSwatchbookStream& stream, int32_t& width, int32_t& height, uint8_t* pixels, size_t capacity)
{
    // Number leaves its argument alone on failure, so these zeros are what a missing marker
    // reports. A failure further on keeps the sizes already read.
    width = height = 0;
    PreviewReader in(stream);
    if (!in.FindMarker() || !in.SkipMarker() || !in.Number(width) || !in.Number(height))
        return false;
    // The host's rows and columns are signed 16-bit fields, and the pixels must fit the
    // buffer; each side is bounded before the product, which then cannot overflow.
    if (width <= 0 || height <= 0 || width > INT16_MAX || height > INT16_MAX)
        return false;
    // Worked out in 64 bits because 32767 * 32767 * 3 is 3221028867, too big for int32_t. A 100 by
    // 50 preview needs 15000 bytes.
    if (capacity && int64_t(width) * int64_t(height) * 3 > int64_t(capacity))
        return false;
    // Null pixels asks for the dimensions only.
    if (!pixels)
        return true;
    int32_t depth = 0;
    std::string token;
    // Only the start of the word is compared: a bare "%%BeginData:" leaves three words to skip,
    // "%%BeginData:5000" leaves two.
    if (!in.Number(depth) || !in.Word(token) || token.compare(0, kDataStartLength, kDataStart) != 0)
        return false;
    // The byte count and the data comment's two words; a count written against the colon
    // came with the data start.
    for (int k = token.size() > kDataStartLength ? 1 : 0; k < 3; ++k)
        if (!in.Word(token))
            return false;
    // Filled at depth 8 alone; for other depths the sink gets null and never looks at it.
    uint8_t palette[kPaletteBytes];
    if (depth == 8)
        for (uint8_t& p : palette)
            if (!in.Byte(p))
                return false;
    PixelSink sink(pixels, size_t(width) * size_t(height) * 3, depth == 8 ? palette : nullptr);
    // One more word has to follow the pixels, so a stream that ends right after them is rejected.
    return DecodePixels(in, sink) && in.Word(token);
}

namespace {

bool StartsWithPdf(const std::string& path)
{
    int fd = -1;
    if (platform::os::OpenFile(path, platform::os::FileAccess::Read, false, fd) != 0)
        return false;
    char head[1000];
    size_t got = 0;
    const bool read = platform::os::ReadFile(fd, head, sizeof head, got) == 0;
    (void)platform::os::CloseFile(fd);
    // The length test comes first, since a shorter file leaves the rest of head unset.
    return read && got >= 5 && std::memcmp(head, "%PDF-", 5) == 0;
}

bool HasJpegThumbnail(const kvxmp::TXMPMeta& meta)
{
    // XMP array items are numbered from 1, hence the loop's bounds.
    const int32_t count = meta.CountArrayItems(kvxmp::kXMP_NS_XMP, "Thumbnails");
    for (int32_t i = 1; i <= count; ++i) {
        std::string item, format, image;
        kvxmp::TXMPUtils::ComposeArrayItemPath(kvxmp::kXMP_NS_XMP, "Thumbnails", i, &item);
        // An item counts when its format is JPEG and an image field exists; the image data itself
        // is not examined.
        if (meta.GetStructField(kvxmp::kXMP_NS_XMP, item.c_str(), kvxmp::kXMP_NS_XMP_Image, "format", &format,
                                nullptr) &&
            format == "JPEG" &&
            meta.GetStructField(kvxmp::kXMP_NS_XMP, item.c_str(), kvxmp::kXMP_NS_XMP_Image, "image", &image, nullptr))
            return true;
    }
    return false;
}

int32_t Classify(const char* path, int32_t* result)
{
    // Stays empty when no packet can be read, and the queries below then find nothing.
    kvxmp::TXMPMeta meta;
    try {
        kvxmp::TXMPFiles file;
        if (file.OpenFile(path))
            (void)file.GetXMP(&meta, nullptr, nullptr);
    } catch (const kvxmp::XMP_Error&) {
        // A file without a readable packet is classified by its bytes alone.
    }
    // Opened just to report an unreadable path as its own error, since the XMP step above swallows
    // its failures.
    int fd = -1;
    if (platform::os::OpenFile(path, platform::os::FileAccess::Read, false, fd) != 0)
        return kRenderCannotOpen;
    (void)platform::os::CloseFile(fd);
    std::string format;
    bool pdfFormat = false;
    // Has its own try so that an error here leaves pdfFormat false and the thumbnails still get
    // checked.
    try {
        pdfFormat = meta.GetProperty(kvxmp::kXMP_NS_XMP, "Format", &format, nullptr) && format == "application/pdf";
    } catch (const kvxmp::XMP_Error&) {
    }
    bool thumbnail = false;
    try {
        thumbnail = HasJpegThumbnail(meta);
    } catch (const kvxmp::XMP_Error&) {
    }
    *result = StartsWithPdf(path) && pdfFormat ? kRenderAsPdf : thumbnail ? kRenderThumbnail : kRenderNothing;
    // Having nothing to render is a result, not an error. PDF needs both the header and the Format
    // property, and wins over a thumbnail.
    return 0;
}

}  // namespace

int32_t RenderMethod(const char* path, int32_t* result)
{
    if (!path || !result)
        return kRenderParm;
    *result = 0;
    // Stops every exception here; one thrown midway resets the result and is reported as a
    // parameter error.
    try {
        return Classify(path, result);
    } catch (...) {
        *result = 0;
        return kRenderParm;
    }
}

}  // namespace Swatchfolio
