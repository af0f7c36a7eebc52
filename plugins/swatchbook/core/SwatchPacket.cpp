/*
 * Turns a swatch book into one serialised XMP packet and works out the 8-bit colours its pages
 * show. BuildSwatchPacket runs a PacketWriter, which first writes groups and colorants into the
 * XMP tree, then draws the swatches into one reused page buffer; a finished page goes through the
 * JPEG encoder and base64 into the same tree. Both passes move the book's current group, because
 * the swatch getters work on that group. A running byte estimate and the stop callback can end the
 * work early by exception. Lab and grey reach RGB through colour engine transforms kept for the
 * whole process.
 */
#include "plugins/swatchbook/core/SwatchPacket.h"

#include <cmath>
#include <memory>
#include <vector>

#include "jpeg/RWJPEG.h"
#include "platform/color/ColorEngine.h"
#include "platform/xmp/XMPCore.h"

namespace Swatchfolio {

namespace {

namespace pc = platform::color;
using kvxmp::TXMPMeta;
using kvxmp::TXMPUtils;

constexpr const char* kNsXmp = kvxmp::kXMP_NS_XMP;
constexpr const char* kNsPaged = kvxmp::kXMP_NS_XMP_PagedFile;
constexpr const char* kNsGraphics = kvxmp::kXMP_NS_XMP_Graphics;
constexpr const char* kNsImage = kvxmp::kXMP_NS_XMP_Image;
constexpr uint32_t kOrderedArray = 0x200 | 0x400;

// WriteColorant and DrawPages both apply this test, so a swatch left out of the colorants gets no
// square either.
bool Drawable(int32_t colorType)
{
    return colorType == kGray || colorType == kLab || colorType == kRGB || colorType == kCMYK;
}

// Integers the packet carries: out of range (or no number at all) is INT32_MIN.
int32_t Truncated(double v)
{
    // The open bounds admit exactly the values whose truncation fits: -2147483648.9 still becomes
    // -2147483648. The negated test also catches NaN, whose cast to an integer would be undefined.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT32_MIN;
    return int32_t(v);
}

// Cuts the fraction off instead of rounding, so 254.9 gives 254. NaN fails the first comparison
// and becomes 0.
uint8_t ToByte(double v)
{
    return !(v > 0) ? 0 : v >= 255 ? 255 : uint8_t(v);
}

// These are the ranges of XML 1.0's Char rule: tab, line feed and carriage return are the only
// control characters below U+0020, and surrogates, U+FFFE and U+FFFF are out.
bool XmlCarries(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Lab, grey and CMYK go to the monitor's RGB through the colour engine; the transforms
// are made once per packet.
class MonitorColors {
public:
    MonitorColors()
    {
        // Without a monitor profile both transforms stay null, and Lab and Gray then return false
        // instead of failing the packet.
        pc::Profile* monitor = nullptr;
        if (pc::MonitorProfile(&monitor, nullptr) != 0)
            return;
        lab_ = Make(pc::code::kLabD50, monitor);
        gray_ = Make(pc::code::kGrayGamma22, monitor);
        // This reference is given back only after both transforms have been made from the profile.
        pc::UnReferenceProfile(monitor);
    }
    ~MonitorColors()
    {
        for (pc::Transform* t : {lab_, gray_})
            if (t)
                pc::UnReferenceTransform(t);
    }
    // The destructor gives back one reference for each transform, so a copy would give them back
    // twice.
    MonitorColors(const MonitorColors&) = delete;
    MonitorColors& operator=(const MonitorColors&) = delete;

    // RGB in 0..1; false when the engine could not convert.
    bool Lab(const double* lab, double rgb[3]) const
    {
        const float l = float(lab[0]), a = float(lab[1]), b = float(lab[2]);
        // L runs 0 to 100 over the full 16-bit range, while a and b are shifted by 128 and scaled
        // by 257. So L 50 gives 32768, a = 0 gives 32896, a = 127 gives 65535, and a = 128 would
        // give 65792 and is held at 65535.
        uint16_t in[3] = {Encode16(l * 65535.0 / 100.0), Encode16((a + 128.0) * 257.0), Encode16((b + 128.0) * 257.0)};
        return Apply(lab_, pc::space::kLab, 3, in, rgb);
    }
    bool Gray(double g, double rgb[3]) const
    {
        uint16_t in[1] = {Encode16(double(float(g)) * 65535.0)};
        return Apply(gray_, pc::space::kGray, 1, in, rgb);
    }

private:
    // Rounds to nearest and saturates at both ends; NaN becomes 0.
    static uint16_t Encode16(double v) { return !(v > 0) ? 0 : v >= 65535 ? 65535 : uint16_t(v + 0.5); }

    // Returns null when the source profile or the transform cannot be made. The source profile is
    // released on both outcomes of the transform call; the caller owns the transform.
    static pc::Transform* Make(uint32_t code, pc::Profile* monitor)
    {
        pc::Profile* source = nullptr;
        if (pc::ProfileFromCode(&source, code) != 0)
            return nullptr;
        pc::Transform* t = nullptr;
        if (pc::MakeColorTransform(&t, source, monitor, 1, nullptr, 0) != 0)
            t = nullptr;
        pc::UnReferenceProfile(source);
        return t;
    }

    // Converts a single pixel of 16-bit samples, each channel described by its own pointer. On
    // failure rgb is left as it was, so callers must set it beforehand.
    static bool Apply(pc::Transform* t, uint32_t space, uint32_t channels, uint16_t* in, double rgb[3])
    {
        if (!t)
            return false;
        uint16_t out[3] = {};
        pc::GeneralBuffer src{}, dst{};
        src.space = space;
        src.channels = channels;
        src.sampleSize = 2;
        for (uint32_t k = 0; k < channels; ++k)
            src.channel[k] = {in + k, 0, 2, 0};
        dst.space = pc::space::kRGB;
        dst.channels = 3;
        dst.sampleSize = 2;
        for (int k = 0; k < 3; ++k)
            dst.channel[k] = {out + k, 0, 2, 0};
        if (pc::ApplyGeneral(t, src, dst, 1, 1) != 0)
            return false;
        for (int k = 0; k < 3; ++k)
            rgb[k] = out[k] / 65535.0;
        return true;
    }

    // Null means that the engine could not supply the transform; Apply tests for it on each call.
    pc::Transform* lab_ = nullptr;
    pc::Transform* gray_ = nullptr;
};

const MonitorColors& Monitor()
{
    // Built on the first call and kept until the program ends, so later packets reuse the same
    // transforms and the monitor profile is read once.
    static const MonitorColors colors;
    return colors;
}

// Hands the encoder the rows of a page of B, G, R pixels.
class ImageRowMemoryRequester : public RWJPEG::RowMemoryRequester {
public:
    // The page is borrowed and must outlive the encoding.
    explicit ImageRowMemoryRequester(uint8_t* page) : page_(page) {}
    bool RequestRows() override
    {
        // The stride is that of the whole page even when a smaller width is encoded, so a cropped
        // picture is simply the top left corner of the buffer.
        uint8_t* row = page_ + size_t(firstRow) * kPageRowBytes;
        for (int k = 0; k < 3; ++k)
            channels[k] = row + k;
        rowStride = kPageRowBytes;
        return true;
    }

private:
    uint8_t* page_;
};

// Gathers the JPEG in memory: what the base class has buffered is appended by Flush, and large
// runs come straight through WriteDirect.
class PJPEGOutputStream : public RWJPEG::JPEGOutputStream {
public:
    bool Flush() override
    {
        bytes.append(reinterpret_cast<const char*>(Buffered()), BufferedCount());
        DiscardBuffered();
        return true;
    }
    bool WriteDirect(const void* data, uint32_t count) override
    {
        bytes.append(static_cast<const char*>(data), count);
        return true;
    }
    std::string bytes;
};

// Encodes the top left width by height pixels of the page. Both sizes are at most kPageSize, 283,
// so the casts to 16 bits lose nothing.
std::string EncodePage(uint8_t* page, int width, int height)
{
    ImageRowMemoryRequester rows(page);
    PJPEGOutputStream out;
    RWJPEG::EncodeOptions options;
    options.flags = RWJPEG::kRGB | RWJPEG::kInterleaved | RWJPEG::kBaseline;
    options.SetQualityLevel(12);
    RWJPEG::EncoderState state(&rows, uint16_t(width), uint16_t(height));
    // Pixels of this page are three bytes apart, not the four the interleaved flag implies.
    if (RWJPEG::Encode(state, out, options, nullptr, nullptr, 3) != 0)
        throw kvxmp::XMP_Error(kvxmp::kXMPErr_ExternalFailure, "the page could not be encoded");
    // Bytes still waiting in the stream's buffer would otherwise be missing from the end of the
    // picture.
    out.Flush();
    return out.bytes;
}

std::string Number(int32_t v)
{
    return std::to_string(v);
}

std::string Real(double v)
{
    std::string text;
    TXMPUtils::ConvertFromFloat(v, nullptr, &text);
    return text;
}

// Holds the state of one build: the XMP tree, the page being drawn, its number and the byte
// estimate. The book and the stop callback are references, so they must outlive the writer.
class PacketWriter {
public:
    PacketWriter(KovraSwatchbook& book, const std::function<bool()>& stop)
        : book_(book), stop_(stop), meta_(), page_(size_t(kPageRowBytes) * kPageSize, 0xFF)
    {
    }

    std::string Build()
    {
        WriteGroups();
        DrawPages();
        // The last chance to stop before the whole tree is serialised in one call.
        Ask();
        std::string packet;
        meta_.SerializeToBuffer(&packet, 0, 0, "", "", 0);
        // Counted only estimates, and some fields such as page numbers and sizes do not pass
        // through it, so the finished packet is measured again.
        if (packet.size() > kMaxSwatchPacketBytes)
            throw SwatchPacketTooLarge();
        return packet;
    }

private:
    // Counts what a value will take in the packet, written out with XML's escapes and
    // its element around it, and stops the book as soon as the sum passes the cap.
    const std::string& Counted(const std::string& value)
    {
        // The value "A&B" counts 64 + 1 + 5 + 1 = 71 bytes. The throw comes before the value
        // enters the tree, and the reference handed back is the argument itself, so a temporary
        // must be used within the same expression.
        size_t bytes = 64;  // the element's tags and indentation
        for (char c : value)
            bytes += c == '&' ? 5 : c == '<' || c == '>' ? 4 : c == '"' ? 6 : 1;
        written_ += bytes;
        if (written_ > kMaxSwatchPacketBytes)
            throw SwatchPacketTooLarge();
        return value;
    }

    // Writes one SwatchGroups item for each group that holds swatches, leaving the book on its
    // last group.
    void WriteGroups()
    {
        for (int32_t g = 0; g < book_.GetGroupCount(); ++g) {
            book_.SetCurrentGroup(g);
            if (book_.GetGroupSwatchCount() == 0)
                continue;
            meta_.AppendArrayItem(kNsPaged, "SwatchGroups", kOrderedArray, "", 0x100);
            std::string item, colorants;
            // The path names the last item, so it must be composed after the append and used
            // before another group is appended.
            TXMPUtils::ComposeArrayItemPath(kNsPaged, "SwatchGroups", kvxmp::kXMP_ArrayLastItem, &item);
            const bool own = book_.IsDefaultGroup() != 0;
            meta_.SetStructField(
                kNsPaged, item.c_str(), kNsGraphics, "groupName",
                Counted(own ? std::string("Default Swatch Group") : XmlSafeUtf8(book_.GetGroupName())));
            meta_.SetStructField(kNsPaged, item.c_str(), kNsGraphics, "groupType", Number(own ? 0 : 1));
            TXMPUtils::ComposeStructFieldPath(kNsPaged, item.c_str(), kNsGraphics, "Colorants", &colorants);
            for (int32_t s = 0; s < book_.GetGroupSwatchCount(); ++s) {
                Ask();
                WriteColorant(colorants, s);
            }
        }
    }

    void WriteColorant(const std::string& colorants, int32_t s)
    {
        // The swatch's own colour type is asked for, so its components are read in the model they
        // were stored in. No matching space gives -1, and the swatch is left out.
        const int32_t space = book_.ChooseSpace(book_.GetSwatchColorType(s));
        const int32_t type = book_.GetSpaceType(space);
        if (space < 0 || !Drawable(type))
            return;
        meta_.AppendArrayItem(kNsPaged, colorants.c_str(), kOrderedArray, "", 0x100);
        std::string item;
        TXMPUtils::ComposeArrayItemPath(kNsPaged, colorants.c_str(), kvxmp::kXMP_ArrayLastItem, &item);
        // Each field goes through Counted, so a book that is too large stops here and not after
        // the whole tree is built.
        auto field = [&](const char* name, const std::string& value) {
            meta_.SetStructField(kNsPaged, item.c_str(), kNsGraphics, name, Counted(value));
        };
        field("swatchName", XmlSafeUtf8(book_.GetSwatchName(s)));
        const double tint = book_.GetSwatchTint(s);
        const int32_t swatchType = book_.GetSwatchType(s);
        // The book keeps tint as the part taken away: 0 is full strength and needs no field, and
        // 0.25 is written as 75. Swatch type 3 carries no tint field.
        if (tint != 0 && swatchType != 3)
            field("tint", Real((1.0 - tint) * 100.0));
        double c[4] = {};
        (void)book_.GetSwatchComponents(s, space, c);
        // Indexed by colour type, so the order must match the enum; the Drawable test above keeps
        // the two empty entries out of reach.
        static const char* const kModes[] = {"", "", "GRAY", "LAB", "RGB", "CMYK"};
        field("mode", kModes[type]);
        field("type", swatchType == 1 ? "SPOT" : "PROCESS");
        if (type == kGray) {
            // Whole-number fields drop the fraction towards zero: a component of 0.5 gives 127,
            // and a Lab value of -12.7 gives -12.
            field("gray", Number(Truncated(c[0] * 255.0)));
        } else if (type == kLab) {
            field("L", Real(c[0]));
            field("A", Number(Truncated(c[1])));
            field("B", Number(Truncated(c[2])));
        } else if (type == kRGB) {
            field("red", Number(Truncated(c[0] * 255.0)));
            field("green", Number(Truncated(c[1] * 255.0)));
            field("blue", Number(Truncated(c[2] * 255.0)));
        } else {
            field("cyan", Real(c[0] * 100.0));
            field("magenta", Real(c[1] * 100.0));
            field("yellow", Real(c[2] * 100.0));
            field("black", Real(c[3] * 100.0));
        }
    }

    struct Cell {
        uint8_t rgb[3];
    };

    // Lays the squares left to right and top to bottom across all groups. A row that starts at x =
    // 0 takes nine, because 9 x 31 = 279 fits in 283 and a tenth square does not.
    void DrawPages()
    {
        // The first page's item exists before any drawing; a book without groups still gets one
        // white page of 31 x 31.
        meta_.AppendArrayItem(kNsXmp, "PageInfo", kOrderedArray, "", 0x100);
        int x = 0, y = 0;
        for (int32_t g = 0; g < book_.GetGroupCount(); ++g) {
            book_.SetCurrentGroup(g);
            const int32_t count = book_.GetGroupSwatchCount();
            if (count == 0)
                continue;
            const bool own = book_.IsDefaultGroup() != 0;
            for (int32_t s = 0; s < count; ++s) {
                Ask();
                const int32_t space = book_.ChooseSpace(book_.GetSwatchColorType(s));
                if (space < 0 || !Drawable(book_.GetSpaceType(space)))
                    continue;
                double c[4] = {};
                (void)book_.GetSwatchComponents(s, space, c);
                uint8_t rgb[3];
                CellColor(book_.GetSpaceType(space), c, book_.GetSwatchTint(s), rgb);
                // A full page is written only when another square needs room, so a book that ends
                // exactly at the bottom leaves no blank page behind. The buffer must be white
                // again before it is reused.
                if (y + kCellSize > kPageSize) {
                    FillPage(kPageSize, kPageSize);
                    ++pageNumber_;
                    x = y = 0;
                    std::fill(page_.begin(), page_.end(), uint8_t(0xFF));
                }
                DrawCell(x, y, rgb);
                // After a group's last square x and y stay on it, so that the gap to the next
                // group is measured from there.
                if (s == count - 1)
                    continue;
                x += kCellSize;
                if (x + kCellSize > kPageSize) {
                    // Rows of a named group are 34 apart, rows of the default group touch at 31.
                    y += kCellSize + (own ? 0 : 3);
                    x = 0;
                }
            }
            if (g == book_.GetGroupCount() - 1)
                break;
            if (x + 34 > kPageSize) {
                y += 34;
                x = 0;
            } else {
                x += 34;
            }
        }
        // The last page is cut to what was used. Three swatches in one group end at x = 62, giving
        // 93 x 31; twelve in a named group reach a second row at y = 34, giving 283 x 65. The
        // limits matter because x and y may already have moved past the last square drawn.
        int height = std::min(y + kCellSize, kPageSize);
        int width = height == kCellSize ? std::min(x + kCellSize, kPageSize) : kPageSize;
        FillPage(width, height);
    }

    // Paints a filled square with a black frame one pixel wide, placed by its top left corner.
    void DrawCell(int x, int y, const uint8_t rgb[3])
    {
        for (int r = 0; r < kCellSize; ++r) {
            uint8_t* p = page_.data() + size_t(y + r) * kPageRowBytes + size_t(x) * 3;
            for (int c = 0; c < kCellSize; ++c, p += 3) {
                const bool frame = r == 0 || c == 0 || r == kCellSize - 1 || c == kCellSize - 1;
                // Blue first: the encoder's order of interleaved colour.
                p[0] = frame ? 0 : rgb[2];
                p[1] = frame ? 0 : rgb[1];
                p[2] = frame ? 0 : rgb[0];
            }
        }
    }

    // Page numbers start at 1 and double as the index of the PageInfo item, so items are appended
    // until that index exists.
    void FillPage(int width, int height)
    {
        while (meta_.CountArrayItems(kNsXmp, "PageInfo") < pageNumber_)
            meta_.AppendArrayItem(kNsXmp, "PageInfo", kOrderedArray, "", 0x100);
        std::string item;
        TXMPUtils::ComposeArrayItemPath(kNsXmp, "PageInfo", pageNumber_, &item);
        std::string image;
        TXMPUtils::EncodeToBase64(EncodePage(page_.data(), width, height), &image);
        meta_.SetStructField(kNsXmp, item.c_str(), kNsPaged, "PageNumber", Number(pageNumber_));
        meta_.SetStructField(kNsXmp, item.c_str(), kNsImage, "width", Number(width));
        meta_.SetStructField(kNsXmp, item.c_str(), kNsImage, "height", Number(height));
        meta_.SetStructField(kNsXmp, item.c_str(), kNsImage, "format", "JPEG");
        meta_.SetStructField(kNsXmp, item.c_str(), kNsImage, "image", Counted(image));
    }

    // A large book takes seconds: the host may stop it between any two swatches.
    void Ask() const
    {
        // An empty callback means that nobody can stop the build; it is tested first because
        // calling it would throw.
        if (stop_ && stop_())
            throw SwatchPacketStopped();
    }

    KovraSwatchbook& book_;
    const std::function<bool()>& stop_;
    size_t written_ = 0;
    TXMPMeta meta_;
    std::vector<uint8_t> page_;
    int32_t pageNumber_ = 1;
};

}  // namespace

// RGB is worked out in whole steps: a component of 0.5 becomes 127, and with tint 0.5 it moves
// towards white, (127 - 255) x 0.5 + 255 = 191. The other types are computed in 0 to 1 first. A
// type not handled here, or a failed conversion, gives black.
void CellColor(int32_t colorType, const double* c, double tint, uint8_t rgb[3])
{
    rgb[0] = rgb[1] = rgb[2] = 0;
    if (colorType == kRGB) {
        for (int k = 0; k < 3; ++k) {
            const double v = double(Truncated(c[k] * 255.0));
            rgb[k] = ToByte(double(Truncated((v - 255.0) * (1.0 - tint) + 255.0)));
        }
        return;
    }
    double out[3] = {};
    if (colorType == kLab) {
        (void)Monitor().Lab(c, out);
    } else if (colorType == kGray) {
        (void)Monitor().Gray(c[0], out);
    } else if (colorType == kCMYK) {
        // Device CMYK: no profile describes it, so the plain complement is its RGB.
        for (int k = 0; k < 3; ++k)
            out[k] = (1.0 - double(float(c[k]))) * (1.0 - double(float(c[3])));
    }
    for (int k = 0; k < 3; ++k)
        rgb[k] = ToByte(out[k] * (1.0 - tint) * 255.0);
}

// Replaces code point by code point after decoding, so a control character such as U+0001 becomes
// one U+FFFD and the text around it is kept.
std::string XmlSafeUtf8(const EncodedString& text)
{
    std::string out;
    for (char32_t c : DecodeText(text.kind(), text.bytes(), text.length()))
        AppendUtf8(out, XmlCarries(c) ? c : 0xFFFD);
    return out;
}

std::string BuildSwatchPacket(KovraSwatchbook& book, const std::function<bool()>& stop)
{
    PacketWriter writer(book, stop);
    return writer.Build();
}

}  // namespace Swatchfolio
