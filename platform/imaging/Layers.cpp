/*
 * Parses layer records into a LayerStack and decodes channel pixels one row at a time.
 * ReadLayerInfo walks the records through LayerCursor, whose checks turn a length that overruns
 * its section into a DocumentError, then gives each channel its file offset by summing lengths.
 * LayerChannelRows takes such a channel, reads its compression word and moves to the clip's first
 * row; from there State::Advance yields whole rows in order and Next8 or Next16 hands out the part
 * inside the clip. ReadLayerChannel8 and ReadLayerChannel16 loop over that reader to fill a whole
 * clip.
 */
#include "platform/imaging/Layers.h"

#include "platform/imaging/DocumentBytes.h"

#include <algorithm>
#include <cstring>

namespace platform::imaging {
namespace {

// A bounded window of the file: every read is checked against its end.
class LayerCursor {
public:
    LayerCursor(Source& source, uint64_t at, uint64_t end) : source(source), at(at), end(end) {}
    uint64_t Left() const { return end - at; }
    uint64_t At() const { return at; }
    void Read(void* out, uint64_t count, const char* what)
    {
        if (count > Left() || !source.ReadAt(at, out, count))
            Fail(what);
        at += count;
    }
    uint32_t U8(const char* what)
    {
        uint8_t b;
        Read(&b, 1, what);
        return b;
    }
    uint32_t U16(const char* what)
    {
        uint8_t b[2];
        Read(b, 2, what);
        return Be16(b);
    }
    uint32_t U32(const char* what)
    {
        uint8_t b[4];
        Read(b, 4, what);
        return Be32(b);
    }
    uint64_t Length(bool wide, const char* what)
    {
        if (!wide)
            return U32(what);
        uint8_t b[8];
        Read(b, 8, what);
        return Be64(b);
    }
    void Skip(uint64_t count, const char* what)
    {
        if (count > Left())
            Fail(what);
        at += count;
    }
    // The next `count` bytes as a cursor of their own; this one moves past them.
    LayerCursor Take(uint64_t count, const char* what)
    {
        if (count > Left())
            Fail(what);
        LayerCursor part(source, at, at + count);
        at += count;
        return part;
    }

private:
    Source& source;
    uint64_t at;
    uint64_t end;
};

// Edges come as top, left, bottom, right and may be negative, since a layer can start off the
// canvas. Width and Height subtract in 64 bits, so extreme edges cannot overflow before the check.
LayerRect ReadRect(LayerCursor& in, uint32_t maxSide, const char* what)
{
    LayerRect r;
    r.top = int32_t(in.U32(what));
    r.left = int32_t(in.U32(what));
    r.bottom = int32_t(in.U32(what));
    r.right = int32_t(in.U32(what));
    // An empty rectangle is written as all zeros or as edges that meet; a reversed
    // or oversized one is a lie.
    if (r.Width() < 0 || r.Height() < 0 || r.Width() > maxSide || r.Height() > maxSide)
        Fail(what);
    return r;
}

void ReadMaskData(LayerCursor& in, LayerRecord& layer, uint32_t maxSide)
{
    const uint64_t size = in.U32("cut in a layer mask");
    if (size == 0)
        return;
    if (size < 18)
        Fail("layer mask too short");
    LayerCursor mask = in.Take(size, "layer mask beyond its record");
    layer.userMask.present = true;
    layer.userMask.rect = ReadRect(mask, maxSide, "bad layer mask rectangle");
    layer.userMask.defaultColor = uint8_t(mask.U8("cut in a layer mask"));
    const uint32_t flags = mask.U8("cut in a layer mask");
    layer.userMask.disabled = (flags & 2) != 0;
    uint64_t used = 18;
    if (flags & 16) {
        // Density and feather parameters: sizes fixed by the bits that announce them.
        const uint32_t which = mask.U8("cut in a layer mask");
        // The announcing byte counts as one. With which = 5 the sum is 1 + 1 + 1 = 3, so used
        // becomes 21 and two bytes are left to skip.
        const uint64_t params =
            1 + (which & 1 ? 1 : 0) + (which & 2 ? 8 : 0) + (which & 4 ? 1 : 0) + (which & 8 ? 8 : 0);
        used += params;
        if (used > size)
            Fail("layer mask parameters beyond the mask");
        mask.Skip(params - 1, "cut in a layer mask");
    }
    // A second mask needs 18 more bytes; a size of 20 without parameters leaves two spare bytes
    // that are ignored. Its fields come in another order: flags, colour, then rectangle.
    if (size >= used + 18) {
        const uint32_t realFlags = mask.U8("cut in a layer mask");
        layer.realMask.present = true;
        layer.realMask.disabled = (realFlags & 2) != 0;
        layer.realMask.defaultColor = uint8_t(mask.U8("cut in a layer mask"));
        layer.realMask.rect = ReadRect(mask, maxSide, "bad layer mask rectangle");
    }
}

// Keys whose length is eight bytes in the large version of the format.
bool WideKey(uint32_t key)
{
    switch (key) {
        case BlendKey('L', 'M', 's', 'k'):
        case BlendKey('L', 'r', '1', '6'):
        case BlendKey('L', 'r', '3', '2'):
        case BlendKey('L', 'a', 'y', 'r'):
        case BlendKey('M', 't', '1', '6'):
        case BlendKey('M', 't', '3', '2'):
        case BlendKey('M', 't', 'r', 'n'):
        case BlendKey('A', 'l', 'p', 'h'):
        case BlendKey('F', 'M', 's', 'k'):
        case BlendKey('l', 'n', 'k', '2'):
        case BlendKey('F', 'E', 'i', 'd'):
        case BlendKey('F', 'X', 'i', 'd'):
        case BlendKey('P', 'x', 'S', 'D'): return true;
        default: return false;
    }
}

// Marks the record as a folder's top or bottom; other types leave it a pixel layer. The cursor is
// a copy, so reading here does not move the caller's.
void ReadSectionDivider(LayerCursor in, uint64_t length, LayerRecord& layer)
{
    if (length < 4)
        return;
    const uint32_t type = in.U32("cut in a folder record");
    if (type == 1 || type == 2)
        layer.kind = LayerKind::kFolder;
    else if (type == 3)
        layer.kind = LayerKind::kFolderEnd;
    // Twelve bytes are the type, four skipped bytes and a blend key, which replaces the one
    // already read from the record itself.
    if (length >= 12) {
        in.Skip(4, "cut in a folder record");
        layer.blendKey = in.U32("cut in a folder record");
    }
}

void ReadAdditionalInfo(LayerCursor& in, uint32_t version, LayerRecord& layer)
{
    while (in.Left() >= 12) {
        const uint32_t signature = in.U32("cut in layer information");
        if (signature != BlendKey('8', 'B', 'I', 'M') && signature != BlendKey('8', 'B', '6', '4'))
            return;  // padding, or a writer's own bytes
        const uint32_t key = in.U32("cut in layer information");
        const uint64_t length = in.Length(version == 2 && WideKey(key), "cut in layer information");
        // Taken before the key is looked at, so blocks with other keys are passed over by length
        // alone.
        LayerCursor block = in.Take(length, "layer information beyond its record");
        if (key == BlendKey('l', 's', 'c', 't') || key == BlendKey('l', 's', 'd', 'k'))
            ReadSectionDivider(block, length, layer);
        else if (key == BlendKey('i', 'O', 'p', 'a') && length >= 1)
            layer.fillOpacity = uint8_t(block.U8("cut in layer information"));
        // Lengths are meant to be even; a writer that pads without counting it is met halfway.
        if ((length & 1) && in.Left() > 0)
            in.Skip(1, "layer information beyond its record");
    }
}

// Reads one record in file order and leaves the cursor at the next one, because the extra data is
// taken as one part by its stored length.
LayerRecord ReadLayerRecord(LayerCursor& in, uint32_t version, uint32_t maxSide)
{
    LayerRecord layer;
    layer.rect = ReadRect(in, maxSide, "bad layer rectangle");
    const uint32_t count = in.U16("cut in a layer record");
    if (count > kMaxChannels)
        Fail("too many channels in a layer");
    const uint64_t entry = version == 2 ? 10 : 6;
    if (uint64_t(count) * entry > in.Left())
        Fail("layer channels beyond the file");
    layer.channels.resize(count);
    for (LayerChannel& c : layer.channels) {
        // The id is signed: a stored 0xFFFF becomes -1, kLayerTransparency.
        c.id = int16_t(in.U16("cut in a layer record"));
        c.length = in.Length(version == 2, "cut in a layer record");
    }
    if (in.U32("cut in a layer record") != BlendKey('8', 'B', 'I', 'M'))
        Fail("bad layer signature");
    layer.blendKey = in.U32("cut in a layer record");
    layer.opacity = uint8_t(in.U8("cut in a layer record"));
    layer.clipped = in.U8("cut in a layer record") != 0;
    layer.visible = (in.U8("cut in a layer record") & 2) == 0;
    in.Skip(1, "cut in a layer record");
    LayerCursor extra = in.Take(in.U32("cut in a layer record"), "layer record beyond the file");
    ReadMaskData(extra, layer, maxSide);
    extra.Skip(extra.U32("cut in a layer record"), "blending ranges beyond their record");
    // The length byte and the name together are padded to a multiple of four. A 5-byte name gives
    // (5 + 1 + 3) & ~3 = 8, of which the length byte is read, leaving 7 to skip. The skip is
    // capped at what is left, so a record may end inside the name or its padding.
    const uint64_t nameBytes = (uint64_t(extra.U8("cut in a layer name")) + 1 + 3) & ~uint64_t(3);
    extra.Skip(std::min<uint64_t>(nameBytes - 1, extra.Left()), "cut in a layer name");
    ReadAdditionalInfo(extra, version, layer);
    return layer;
}

}  // namespace

LayerStack ReadLayerInfo(Source& source, uint64_t offset, uint64_t end, uint32_t version, uint32_t depth,
                         const ReserveBytes& reserve)
{
    if (depth != 8 && depth != 16 && depth != 32)
        Fail("layers in a one-bit document");
    LayerCursor in(source, offset, end);
    const int16_t stored = int16_t(in.U16("cut in the layer count"));
    // A negative count stands for its absolute value: 0xFFFD is -3 and means three records. The
    // widening lets -32768 become 32768, which the limit then refuses.
    const uint32_t count = uint32_t(stored < 0 ? -int32_t(stored) : stored);
    if (count > kMaxLayers)
        Fail("too many layers");
    // The smallest record: rectangle, channel count, signature, key, four bytes, extra length.
    constexpr uint64_t kSmallestRecord = 34;
    if (count * kSmallestRecord > in.Left())
        Fail("layer count beyond the file");
    // Reserves for the most channels a record may have, so the channel vectors filled later are
    // covered by this one request.
    if (reserve)
        reserve(uint64_t(count) * (sizeof(LayerRecord) + kMaxChannels * sizeof(LayerChannel)));
    const uint32_t maxSide = version == 2 ? kMaxSidePSB : kMaxSidePSD;
    LayerStack stack;
    stack.layers.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        stack.layers.push_back(ReadLayerRecord(in, version, maxSide));
    // The channels' pixels follow the records, layer after layer, channel after channel.
    for (LayerRecord& layer : stack.layers) {
        for (LayerChannel& c : layer.channels) {
            // The checked skip keeps offset plus length within the section, which LayerChannelRows
            // relies on when it adds the two.
            c.offset = in.At();
            in.Skip(c.length, "layer pixels beyond the file");
        }
    }
    return stack;
}

// Holds the decoding position between rows. LayerChannelRows keeps it behind a pointer, so moving
// the reader leaves z at its address, which zlib's internal state points back to.
struct LayerChannelRows::State {
    Source& source;
    uint32_t compression = 0;
    uint32_t depth = 8;
    uint64_t width = 0;     // of the rectangle
    uint64_t rowBytes = 0;  // of the rectangle
    uint64_t skip = 0;      // samples left of the clip
    uint64_t clipWidth = 0;
    uint64_t next = 0;  // row of the rectangle the next call hands out
    uint64_t last = 0;  // one past the clip's last row, in rows of the rectangle
    uint64_t data = 0;  // raw: the first row; RLE: the next packed row; zlib: the next compressed byte
    uint64_t end = 0;
    uint64_t countBytes = 0;
    std::vector<uint8_t> row;
    std::vector<uint8_t> table;
    std::vector<uint8_t> packed;
    std::vector<uint8_t> input;
    std::vector<uint8_t> scratch;
    z_stream z{};
    // Set only after inflateInit succeeds, so the destructor does not end a stream that was never
    // set up.
    bool inflating = false;

    explicit State(Source& source) : source(source) {}
    ~State()
    {
        if (inflating)
            inflateEnd(&z);
    }

    // Packed row `y`'s byte count (RLE).
    uint64_t PackedCount(uint64_t y) const { return countBytes == 4 ? Be32(&table[4 * y]) : Be16(&table[2 * y]); }

    // Fills exactly count bytes or throws. Input left over stays in z for the next call, so calls
    // must follow the order of the stream.
    void Inflate(uint8_t* out, uint64_t count)
    {
        z.next_out = out;
        z.avail_out = uInt(count);
        while (z.avail_out > 0) {
            if (z.avail_in == 0) {
                const uint64_t n = std::min<uint64_t>(input.size(), end - data);
                if (n == 0 || !source.ReadAt(data, input.data(), n))
                    Fail("compressed layer channel ends early");
                data += n;
                z.next_in = input.data();
                z.avail_in = uInt(n);
            }
            const int status = inflate(&z, Z_NO_FLUSH);
            if (status == Z_STREAM_END && z.avail_out > 0)
                Fail("compressed layer channel ends early");
            // Z_BUF_ERROR with no input left only asks for more, which the next turn loads.
            if (status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && z.avail_in == 0))
                Fail("bad compressed layer channel");
        }
    }

    // The bytes of row `next` of the rectangle, from its left edge.
    const uint8_t* Advance()
    {
        if (next >= last)
            Fail("layer channel rows beyond the clip");
        const uint64_t y = next++;
        if (compression == 0) {
            if (!source.ReadAt(data + y * rowBytes, row.data(), rowBytes))
                Fail("cut in a layer channel");
            return row.data();
        }
        if (compression == 1) {
            const uint64_t n = PackedCount(y);
            if (n > packed.size())
                Fail("RLE row count beyond a row");
            // Packed rows vary in size, so data advances by each count and rows can only be read
            // in order.
            if (n > end - data || !source.ReadAt(data, packed.data(), n))
                Fail("RLE rows beyond the layer channel");
            data += n;
            if (!UnpackBits(packed.data(), n, row.data(), rowBytes))
                Fail("bad RLE row in a layer");
            return row.data();
        }
        Inflate(row.data(), rowBytes);
        if (compression == 3)
            Unpredict(row.data(), uint32_t(width), depth, scratch);
        return row.data();
    }
};

// Checks the channel against its rectangle, makes the buffers for its compression and moves to the
// clip's first row. After an empty clip next and last are both 0, so a request for a row throws.
LayerChannelRows::LayerChannelRows(Source& source, const LayerChannel& channel, const LayerRect& rect,
                                   const LayerRect& clip, uint32_t version, uint32_t depth, const ReserveBytes& reserve)
    : state(std::make_unique<State>(source))
{
    State& s = *state;
    if (clip.Empty())
        return;
    // With the clip inside the rectangle, the differences below cannot be negative when made
    // unsigned.
    if (clip.top < rect.top || clip.left < rect.left || clip.bottom > rect.bottom || clip.right > rect.right)
        Fail("layer clip outside its rectangle");
    if (channel.length < 2)
        Fail("layer channel without data");
    LayerCursor in(source, channel.offset, channel.offset + channel.length);
    s.compression = in.U16("cut in a layer channel");
    s.depth = depth;
    s.width = uint64_t(rect.Width());
    const uint64_t height = uint64_t(rect.Height());
    s.rowBytes = (s.width * depth + 7) / 8;
    // Samples, not bytes. A rectangle starting at left -10 with a clip at 0 skips 10.
    s.skip = uint64_t(int64_t(clip.left) - rect.left);
    s.clipWidth = uint64_t(clip.Width());
    const uint64_t first = uint64_t(int64_t(clip.top) - rect.top);
    s.last = uint64_t(int64_t(clip.bottom) - rect.top);
    s.end = channel.offset + channel.length;
    if (s.compression == 0) {
        if (s.rowBytes * height > in.Left())
            Fail("raw layer channel beyond its data");
        if (reserve)
            reserve(s.rowBytes);
        s.row.resize(s.rowBytes);
        s.data = in.At();
        s.next = first;
        return;
    }
    if (s.compression == 1) {
        s.countBytes = version == 2 ? 4 : 2;
        if (height * s.countBytes > in.Left())
            Fail("RLE row counts beyond the layer channel");
        // Room for a count byte ahead of each data byte and two more: a 100-byte row allows 202
        // packed bytes.
        const uint64_t maxRow = 2 * s.rowBytes + 2;
        if (reserve)
            reserve(height * s.countBytes + maxRow + s.rowBytes);
        s.table.resize(height * s.countBytes);
        in.Read(s.table.data(), s.table.size(), "cut in a layer channel");
        s.packed.resize(maxRow);
        s.row.resize(s.rowBytes);
        // The rows above the clip are passed over by their counts alone.
        uint64_t at = in.At();
        for (uint64_t y = 0; y < first; ++y) {
            const uint64_t n = s.PackedCount(y);
            if (n > maxRow || n > s.end - at)
                Fail("RLE rows beyond the layer channel");
            at += n;
        }
        s.data = at;
        s.next = first;
        return;
    }
    if (s.compression != 2 && s.compression != 3)
        Fail("unknown layer compression");
    const uint64_t expected = s.rowBytes * height;
    if (expected > kMaxInflatedBytes)
        Fail("compressed layer channel too large");
    // Deflate packs at most 1032 bytes into one.
    if (expected > in.Left() * 1032 + 1024)
        Fail("compressed layer channel beyond its data");
    // A row, the input chunk and zlib's own state and window (about 44 KB).
    constexpr uint64_t kChunk = 64u << 10;
    const uint64_t chunk = std::min<uint64_t>(in.Left(), kChunk);
    // The second row covers scratch, to which Unpredict copies a row of 32-bit samples.
    if (reserve)
        reserve(2 * s.rowBytes + chunk + (48u << 10));
    s.row.resize(s.rowBytes);
    s.input.resize(std::max<uint64_t>(chunk, 1));
    if (inflateInit(&s.z) != Z_OK)
        Fail("zlib");
    s.inflating = true;
    s.data = in.At();
    // A deflate stream cannot be entered midway, so rows above the clip are inflated and
    // overwritten. Their prediction need not be undone, as no later row depends on it.
    for (uint64_t y = 0; y < first; ++y)
        s.Inflate(s.row.data(), s.rowBytes);
    s.next = first;
}

LayerChannelRows::~LayerChannelRows() = default;
LayerChannelRows::LayerChannelRows(LayerChannelRows&&) noexcept = default;
LayerChannelRows& LayerChannelRows::operator=(LayerChannelRows&&) noexcept = default;

// Takes one byte per sample, so the reader must have been made with depth 8; out needs room for
// the clip's width.
void LayerChannelRows::Next8(uint8_t* out)
{
    const uint8_t* row = state->Advance();
    std::memcpy(out, row + state->skip, state->clipWidth);
}

// Scales samples to 0..32768. A depth other than 16 is read as big-endian 32-bit floats, so an
// 8-bit channel must go through Next8.
void LayerChannelRows::Next16(uint16_t* out)
{
    const uint8_t* row = state->Advance();
    const uint64_t skip = state->skip;
    for (uint64_t x = 0; x < state->clipWidth; ++x) {
        if (state->depth == 16) {
            // Rounds to nearest: 65535 gives 2147483647 / 65535 = 32768, and 32768 gives 16384.
            // The largest sum still fits in 32 bits.
            out[x] = uint16_t((uint32_t(Be16(row + 2 * (skip + x))) * 32768u + 32767u) / 65535u);
            continue;
        }
        const uint32_t bits = Be32(row + 4 * (skip + x));
        float v;
        std::memcpy(&v, &bits, 4);
        // The negated test also sends NaN to 0; values from 1.0 up become 32768, and 0.5 gives
        // 16384.
        out[x] = !(v > 0.0f) ? 0 : v >= 1.0f ? 32768 : uint16_t(v * 32768.0f + 0.5f);
    }
}

void ReadLayerChannel8(Source& source, const LayerChannel& channel, const LayerRect& rect, const LayerRect& clip,
                       uint32_t version, uint8_t* out, const ReserveBytes& reserve)
{
    LayerChannelRows rows(source, channel, rect, clip, version, 8, reserve);
    const uint64_t w = uint64_t(clip.Width());
    // An empty clip can have a height but no width; the reader then has no rows, so none may be
    // asked for.
    for (int64_t y = 0; y < (clip.Empty() ? 0 : clip.Height()); ++y)
        rows.Next8(out + uint64_t(y) * w);
}

void ReadLayerChannel16(Source& source, const LayerChannel& channel, const LayerRect& rect, const LayerRect& clip,
                        uint32_t version, uint32_t depth, uint16_t* out, const ReserveBytes& reserve)
{
    LayerChannelRows rows(source, channel, rect, clip, version, depth, reserve);
    const uint64_t w = uint64_t(clip.Width());
    for (int64_t y = 0; y < (clip.Empty() ? 0 : clip.Height()); ++y)
        rows.Next16(out + uint64_t(y) * w);
}

// Answers the first channel with the id, or null. The pointer leads into channels, so it lasts
// only while that vector is unchanged.
const LayerChannel* LayerRecord::Channel(int16_t id) const
{
    for (const LayerChannel& c : channels)
        if (c.id == id)
            return &c;
    return nullptr;
}

LayerRect ClipToCanvas(const LayerRect& r, uint32_t width, uint32_t height)
{
    LayerRect c;
    c.top = std::max<int32_t>(r.top, 0);
    c.left = std::max<int32_t>(r.left, 0);
    // Compared in 64 bits because the canvas sides are unsigned; the result never exceeds the
    // rectangle's own edge, so it fits in 32 bits.
    c.bottom = int32_t(std::min<int64_t>(r.bottom, height));
    c.right = int32_t(std::min<int64_t>(r.right, width));
    // A rectangle off the canvas can come out reversed, such as left 200 and right 100 on a canvas
    // 100 wide; it becomes all zeros so that its width is not negative.
    if (c.Empty())
        return LayerRect{};
    return c;
}

}  // namespace platform::imaging
