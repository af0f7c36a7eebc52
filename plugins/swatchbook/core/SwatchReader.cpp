/*
 * Reads a swatch-exchange file into a book, or checks only that its blocks fit together. Both
 * entry points load the stream into memory, test the 12-byte header and then walk the blocks with
 * a Cursor whose takes are checked against the end of the data. BookReader turns colour and group
 * blocks into calls on the book, and the length stored with a block decides where the next one
 * starts. Both read the stream from where it stands to its end, so a caller that validates first
 * must rewind before reading.
 */
#include "plugins/swatchbook/core/SwatchReader.h"

#include <cmath>
#include <cstring>

namespace Swatchfolio {

namespace {

constexpr uint32_t kSignature = 0x43534546;  // "CSEF"
constexpr uint16_t kColorEntry = 0x0001;
constexpr uint16_t kTintedColorEntry = 0x0002;
constexpr uint16_t kGroupStart = 0xC001;
constexpr uint16_t kGroupEnd = 0xC002;
constexpr int64_t kReadPiece = 65536;

// Numbers taken from the whole file held in memory; every take checks what is left.
class Cursor {
public:
    explicit Cursor(const GrowArray<uint8_t>& data) : data_(data.data()), size_(data.count()) {}
    uint64_t position() const { return at_; }
    uint64_t size() const { return size_; }
    uint64_t left() const { return size_ - at_; }
    bool MoveTo(uint64_t position)
    {
        if (position > size_)
            return false;
        at_ = position;
        return true;
    }
    bool U16(uint16_t& v)
    {
        if (left() < 2)
            return false;
        // Numbers in the file are big-endian: bytes 12 34 (hex) give 0x1234.
        v = uint16_t(data_[at_] << 8 | data_[at_ + 1]);
        at_ += 2;
        return true;
    }
    bool U32(uint32_t& v)
    {
        if (left() < 4)
            return false;
        // The bytes are widened to unsigned before shifting, since a first byte of 0x80 or more
        // would overflow a signed int.
        v = uint32_t(data_[at_]) << 24 | uint32_t(data_[at_ + 1]) << 16 | uint32_t(data_[at_ + 2]) << 8 |
            uint32_t(data_[at_ + 3]);
        at_ += 4;
        return true;
    }
    bool F32(double& v)
    {
        uint32_t bits = 0;
        if (!U32(bits))
            return false;
        float f;
        // Copying the bits is the defined way to read them as a float. Any pattern is accepted, so
        // NaN and infinity can come out.
        std::memcpy(&f, &bits, 4);
        v = f;
        return true;
    }
    const uint8_t* Here() const { return data_ + at_; }
    // Unchecked: the caller must have compared n with left() first.
    void Skip(uint64_t n) { at_ += n; }

private:
    const uint8_t* data_;
    uint64_t size_;
    uint64_t at_ = 0;
};

// Ties a colour code in the file to the book's colour type and to the number of floats that follow
// the code.
struct Model {
    uint32_t code;
    int32_t colorType;
    int32_t components;
};
constexpr Model kModels[4] = {
    {0x47726179, kGray, 1},  // "Gray"
    {0x52474220, kRGB, 3},   // "RGB "
    {0x434D594B, kCMYK, 4},  // "CMYK"
    {0x4C414220, kLab, 3},   // "LAB "
};

// The index also selects the entry of BookReader::spaces_, so both arrays must keep the same
// length and order.
int ModelIndex(uint32_t code)
{
    for (int k = 0; k < 4; ++k)
        if (kModels[k].code == code)
            return k;
    return -1;
}

// NaN would survive std::clamp and later become an integer: it takes the low end.
double ClampValue(double v, double lo, double hi)
{
    return std::isnan(v) ? lo : v < lo ? lo : v > hi ? hi : v;
}

bool LoadAll(KovraSwatchbookStream& stream, GrowArray<uint8_t>& data)
{
    for (;;) {
        const size_t at = data.count();
        // Loading stops once another full piece would pass kMaxBookBytes. Bytes beyond that are
        // not read, and a block that needs them is then malformed.
        if (int64_t(at) + kReadPiece > kMaxBookBytes)
            return true;
        // Room for a whole piece is made first, then trimmed to what arrived; a negative count
        // from Read adds nothing.
        data.Resize(at + kReadPiece);
        const int64_t got = stream.Read(data.data() + at, kReadPiece);
        data.Resize(at + size_t(got > 0 ? got : 0));
        // A short read counts as the end, so a stream must fill each request until its data runs
        // out.
        if (got < kReadPiece)
            return true;
    }
}

// The size test comes first, so the three takes cannot fail. The first test that fails picks the
// result: signature, then the upper half of the version (0x00010000 is 1), then the block count.
bool ReadHeader(Cursor& in, int32_t& result, uint32_t& blocks)
{
    uint32_t signature = 0, version = 0;
    if (in.size() < 12) {
        result = kReadMalformed;
        return false;
    }
    (void)in.U32(signature);
    (void)in.U32(version);
    (void)in.U32(blocks);
    result = signature != kSignature ? kReadNotSwatchExchange
             : (version >> 16) != 1  ? kReadUnsupportedVersion
             : blocks > kMaxBlocks   ? kReadTooManyBlocks
                                     : kReadOk;
    return result == kReadOk;
}

// True when the given big-endian 16-bit unit is a dollar sign.
bool IsDollar(const uint8_t* p, size_t unit)
{
    return p[2 * unit] == 0 && p[2 * unit + 1] == '$';
}

// Reads a count of 16-bit units and then the units. A count of 0 is a valid empty name; false
// means that the data ended first.
bool ReadName(Cursor& in, uint32_t flags, EncodedString& name)
{
    uint16_t count = 0;
    if (!in.U16(count))
        return false;
    name = EncodedString();
    if (count == 0)
        return true;
    if (in.left() < uint64_t(count) * 2)
        return false;
    const uint8_t* units = in.Here();
    size_t first = 0;
    // Localised names "$$$/key=Text" keep their text; a name of one or two units has no
    // room for the three dollar signs.
    if (!(flags & 1) && count >= 3 && IsDollar(units, 0) && IsDollar(units, 1) && IsDollar(units, 2)) {
        for (size_t k = 3; k < count; ++k) {
            const uint16_t u = uint16_t(units[2 * k] << 8 | units[2 * k + 1]);
            if (u == 0)
                break;
            // In "$$$/k=Red" the equals sign is unit 5, so the text starts at unit 6 and the name
            // is "Red". Without one before a zero unit, first stays 0 and the name is kept whole.
            if (u == '=') {
                first = k + 1;
                break;
            }
        }
    }
    std::u16string text;
    for (size_t k = first; k < count; ++k) {
        const char16_t u = char16_t(units[2 * k] << 8 | units[2 * k + 1]);
        if (u == 0)
            break;
        text.push_back(u);
    }
    name = EncodedString(text.data(), text.size());
    // The cursor passes all the counted units, even when a zero unit ended the text early.
    in.Skip(uint64_t(count) * 2);
    return true;
}

// Fills the book block by block and remembers which space it made for each colour model.
class BookReader {
public:
    BookReader(VantorSwatchBook& book, Cursor& in, uint32_t flags) : book_(book), in_(in), flags_(flags) {}

    int32_t ReadBlocks(uint32_t blocks)
    {
        for (uint32_t b = 0; b < blocks; ++b) {
            uint16_t type = 0;
            uint32_t length = 0;
            if (!in_.U16(type) || !in_.U32(length))
                return kReadMalformed;
            const uint64_t body = in_.position();
            // ReadBlock may leave part of the body unread; the move below is what finds the next
            // block, so unknown types are passed over by their length. Blocks read before a
            // failure stay in the book.
            if (!ReadBlock(type))
                return kReadMalformed;
            // 64-bit sum: a length near 4 GB must not wrap back into the data.
            if (!in_.MoveTo(body + uint64_t(length)))
                return kReadMalformed;
        }
        return kReadOk;
    }

private:
    bool ReadBlock(uint16_t type)
    {
        if (type == kColorEntry || type == kTintedColorEntry)
            return ReadColor(type == kTintedColorEntry);
        if (type == kGroupStart) {
            EncodedString name;
            if (!ReadName(in_, flags_, name))
                return false;
            const int32_t group = book_.AddGroup();
            if (group >= 0) {
                book_.SetCurrentGroup(group);
                book_.SetGroupName(name);
            }
            return true;
        }
        if (type == kGroupEnd)
            book_.EndGroup();
        return true;
    }

    bool ReadColor(bool tinted)
    {
        double tint = 0;
        if (tinted && !in_.F32(tint))
            return false;
        EncodedString name;
        uint32_t code = 0;
        if (!ReadName(in_, flags_, name) || !in_.U32(code))
            return false;
        // An unknown colour model is not an error: no swatch is added, and ReadBlocks passes the
        // rest of the entry.
        const int model = ModelIndex(code);
        if (model < 0)
            return true;
        // A space is made when its model first appears, so swatches of one model share it and a
        // file adds at most four.
        if (spaces_[model] < 0) {
            spaces_[model] = book_.AddSpace();
            book_.SetSpaceEncoding(spaces_[model], kReal);
            book_.SetSpaceType(spaces_[model], kModels[model].colorType);
        }
        // The swatch exists before its values are read, so an entry cut short leaves a named
        // swatch without a colour.
        const int32_t swatch = book_.AddSwatch();
        book_.SetSwatchName(swatch, name);
        book_.SetSwatchTint(swatch, tint);
        double values[4] = {};
        for (int k = 0; k < kModels[model].components; ++k)
            if (!in_.F32(values[k]))
                return false;
        Scale(kModels[model].colorType, values);
        book_.SetSwatchColorReal(swatch, spaces_[model], values);
        uint16_t colorType = 0;
        if (!in_.U16(colorType))
            return false;
        // Bit 0 wins over bit 1: 0 gives type 2, 1 gives type 1, 2 gives type 3, and 3 gives type
        // 1.
        book_.SetSwatchType(swatch, colorType & 1 ? 1 : colorType & 2 ? 3 : 2);
        return true;
    }

    // The file holds L as 0 to 1 and the book as 0 to 100, so 0.5 becomes 50; a and b are only
    // limited. For other models the unused values are 0 and stay so.
    static void Scale(int32_t colorType, double* v)
    {
        if (colorType != kLab) {
            for (int k = 0; k < 4; ++k)
                v[k] = ClampValue(v[k], 0.0, 1.0);
            return;
        }
        v[0] = ClampValue(v[0] * 100.0, 0.0, 100.0);
        v[1] = ClampValue(v[1], -128.0, 128.0);
        v[2] = ClampValue(v[2], -128.0, 128.0);
    }

    VantorSwatchBook& book_;
    Cursor& in_;
    uint32_t flags_;
    int32_t spaces_[4] = {-1, -1, -1, -1};
};

}  // namespace

namespace {

constexpr uint64_t kHeaderBytes = 12;

// The whole stream in memory and its header checked.
int32_t LoadBook(KovraSwatchbookStream& stream, GrowArray<uint8_t>& data, uint32_t& blocks)
{
    if (!stream.IsOpen() || !stream.CanRead())
        return kReadNotOpen;
    LoadAll(stream, data);
    Cursor header(data);
    int32_t result = kReadOk;
    (void)ReadHeader(header, result, blocks);
    return result;
}

}  // namespace

int32_t ReadSwatchExchange(VantorSwatchBook& book, KovraSwatchbookStream& stream, uint32_t flags)
{
    GrowArray<uint8_t> data(kReadPiece, kReadPiece);
    uint32_t blocks = 0;
    if (const int32_t result = LoadBook(stream, data, blocks))
        return result;
    Cursor in(data);
    (void)in.MoveTo(kHeaderBytes);
    // Cleared only after the header has passed, so a refused file leaves the book as it was; a
    // malformed block later on leaves it partly filled.
    book.Clear();
    BookReader reader(book, in, flags);
    return reader.ReadBlocks(blocks);
}

// Follows the block lengths without looking into the bodies. A file that passes can still be
// malformed for ReadSwatchExchange, for example when a name count runs past the end of the data.
// Bytes after the last block are ignored.
bool ValidateSwatchExchange(KovraSwatchbookStream& stream)
{
    GrowArray<uint8_t> data(kReadPiece, kReadPiece);
    uint32_t blocks = 0;
    if (LoadBook(stream, data, blocks) != kReadOk)
        return false;
    Cursor in(data);
    (void)in.MoveTo(kHeaderBytes);
    uint32_t unknown = 0;  // counted, as the format's tools do, and not used
    for (uint32_t b = 0; b < blocks; ++b) {
        uint16_t type = 0;
        uint32_t length = 0;
        if (!in.U16(type) || !in.U32(length) || !in.MoveTo(in.position() + uint64_t(length)))
            return false;
        if (type != kColorEntry && type != kTintedColorEntry && type != kGroupStart && type != kGroupEnd)
            ++unknown;
    }
    (void)unknown;
    return true;
}

}  // namespace Swatchfolio
