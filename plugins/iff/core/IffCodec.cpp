#include "plugins/iff/core/IffCodec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "plugins/EditorPlugin.h"
#include "plugins/iff/core/IffStream.h"

namespace Amberlode {

int32_t UnpackByteRun1(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outSize)
{
    int32_t i = 0, o = 0;
    while (o < outSize) {
        if (i >= inSize)
            return -1;
        const auto n = int8_t(in[i++]);
        if (n >= 0) {
            const int32_t count = n + 1;
            if (i + count > inSize)
                return -1;
            const int32_t take = count < outSize - o ? count : outSize - o;
            std::memcpy(out + o, in + i, size_t(take));
            i += count;
            o += take;
        } else {
            if (i >= inSize)
                return -1;
            const int32_t count = 1 - n;  // -128 runs 129 bytes
            const int32_t take = count < outSize - o ? count : outSize - o;
            std::memset(out + o, in[i++], size_t(take));
            o += take;
        }
    }
    return i;
}

int32_t PackByteRun1(const uint8_t* in, int32_t size, uint8_t* out)
{
    int32_t i = 0, o = 0;
    while (i < size) {
        int32_t run = 1;
        while (i + run < size && run < 128 && in[i + run] == in[i])
            ++run;
        if (run >= 3 || (run == 2 && i + run == size)) {
            out[o++] = uint8_t(int8_t(1 - run));
            out[o++] = in[i];
            i += run;
            continue;
        }
        // A literal stretch ends where three equal bytes begin; one that reaches into
        // the row's last three bytes takes the rest of the row.
        int32_t end = i;
        while (end < size && end - i < 128) {
            if (end + 2 < size && in[end] == in[end + 1] && in[end] == in[end + 2])
                break;
            if (end + 3 >= size) {
                end = size - i > 128 ? i + 128 : size;
                break;
            }
            ++end;
        }
        if (end == i)
            end = i + 1;
        out[o++] = uint8_t(end - i - 1);
        std::memcpy(out + o, in + i, size_t(end - i));
        o += end - i;
        i = end;
    }
    return o;
}

int32_t UnpackMayaRLE(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outSize)
{
    int32_t i = 0, o = 0;
    while (o < outSize) {
        if (i >= inSize)
            return -1;
        const uint8_t h = in[i++];
        const int32_t count = (h & 0x7F) + 1;
        const int32_t take = count < outSize - o ? count : outSize - o;
        if (h & 0x80) {
            if (i >= inSize)
                return -1;
            std::memset(out + o, in[i++], size_t(take));
        } else {
            if (i + count > inSize)
                return -1;
            std::memcpy(out + o, in + i, size_t(take));
            i += count;
        }
        o += take;
    }
    return i;
}

int32_t PackMayaRLE(const uint8_t* in, int32_t size, uint8_t* out)
{
    int32_t i = 0, o = 0;
    while (i < size) {
        int32_t run = 1;
        while (i + run < size && in[i + run] == in[i])
            ++run;
        if (run >= 2) {
            while (run > 0) {
                const int32_t piece = run < 128 ? run : 128;
                out[o++] = uint8_t(0x80 | (piece - 1));
                out[o++] = in[i];
                i += piece;
                run -= piece;
            }
            continue;
        }
        int32_t end = i + 1;
        while (end < size && end - i < 128 && !(end + 1 < size && in[end] == in[end + 1]))
            ++end;
        out[o++] = uint8_t(end - i - 1);
        std::memcpy(out + o, in + i, size_t(end - i));
        o += end - i;
        i = end;
    }
    return o;
}

namespace {

// Byte i of entry b is 1 when bit 7 - i of b is set: one plane byte spread over the
// eight pixels it covers, most significant bit first.
const uint64_t* SpreadPlaneByte()
{
    static const auto table = [] {
        std::array<uint64_t, 256> t{};
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i)
                if (b & (0x80 >> i))
                    t[size_t(b)] |= uint64_t(1) << (8 * i);
        return t;
    }();
    return table.data();
}

// Gathers bit 0 of each byte of `bits` (pixel i in byte i) into one plane byte, pixel 0
// in the most significant bit: the multiplier moves byte i's bit to bit 63 - i.
uint8_t GatherPlaneByte(uint64_t bits)
{
    return uint8_t(((bits & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
}

}  // namespace

// Both converters work eight pixels at a time, one group of eight planes (one byte of
// each pixel) after another.
void PlanesToChunky(const uint8_t* planeRows, int planes, int32_t planeRowBytes, int32_t width, uint8_t* pixels)
{
    const int bpp = (planes + 7) / 8;
    const uint64_t* spread = SpreadPlaneByte();
    for (int g = 0; g < bpp; ++g) {
        const int first = g * 8, last = planes < first + 8 ? planes : first + 8;
        for (int32_t x = 0; x < width; x += 8) {
            uint64_t bytes = 0;
            for (int p = first; p < last; ++p)
                bytes |= spread[planeRows[size_t(p) * size_t(planeRowBytes) + size_t(x >> 3)]] << (p - first);
            const int n = width - x < 8 ? width - x : 8;
            uint8_t* out = pixels + size_t(x) * size_t(bpp) + size_t(g);
            for (int i = 0; i < n; ++i)
                out[size_t(i) * size_t(bpp)] = uint8_t(bytes >> (8 * i));
        }
    }
}

void ChunkyToPlanes(const uint8_t* pixels, int planes, int32_t planeRowBytes, int32_t width, uint8_t* planeRows)
{
    const int bpp = (planes + 7) / 8;
    std::memset(planeRows, 0, size_t(planes) * size_t(planeRowBytes));
    for (int g = 0; g < bpp; ++g) {
        const int first = g * 8, last = planes < first + 8 ? planes : first + 8;
        for (int32_t x = 0; x < width; x += 8) {
            const int n = width - x < 8 ? width - x : 8;
            const uint8_t* in = pixels + size_t(x) * size_t(bpp) + size_t(g);
            uint64_t bytes = 0;
            for (int i = 0; i < n; ++i)
                bytes |= uint64_t(in[size_t(i) * size_t(bpp)]) << (8 * i);
            for (int p = first; p < last; ++p)
                planeRows[size_t(p) * size_t(planeRowBytes) + size_t(x >> 3)] = GatherPlaneByte(bytes >> (p - first));
        }
    }
}

void DecodeHAM(const uint8_t* indices, int32_t width, const uint8_t (*colorMap)[3], int hamBits, bool keepLowBits,
               uint8_t* rgb)
{
    const int shift = 8 - hamBits;
    const int mask = (1 << hamBits) - 1;
    // Keeping the low bits is how a modify code leaves a component in an 8-bit colour
    // register; otherwise the 4-bit value is widened by repeating it (x 17).
    const int keep = keepLowBits ? (1 << shift) - 1 : 0;
    uint8_t r = colorMap[0][0], g = colorMap[0][1], b = colorMap[0][2];
    for (int32_t x = 0; x < width; ++x) {
        const int index = indices[x];
        const int bits = index & mask;
        const auto value = keepLowBits ? uint8_t(bits << shift) : uint8_t(bits * 17);
        switch ((index >> hamBits) & 3) {
            case 0:
                r = colorMap[bits][0];
                g = colorMap[bits][1];
                b = colorMap[bits][2];
                break;
            case 1: b = uint8_t((b & keep) | value); break;
            case 2: r = uint8_t((r & keep) | value); break;
            default: g = uint8_t((g & keep) | value); break;
        }
        rgb[3 * x] = r;
        rgb[3 * x + 1] = g;
        rgb[3 * x + 2] = b;
    }
}

namespace {

// Whole decoded images stay below this many bytes; larger ones are refused.
constexpr size_t kMaxDecodedBytes = size_t(512) << 20;

uint32_t ChunkId(const char* s)
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

struct Reader {
    IffStream* s = nullptr;
    int16_t err = 0;
    bool Bytes(void* out, int32_t n)
    {
        int32_t count = n;
        const int16_t e = ReadBytes(s, &count, out);
        if (e != 0 && err == 0)
            err = e;
        return e == 0;
    }
    uint32_t U32()
    {
        uint8_t b[4] = {};
        Bytes(b, 4);
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    }
    uint16_t U16()
    {
        uint8_t b[2] = {};
        Bytes(b, 2);
        return uint16_t(b[0] << 8 | b[1]);
    }
    uint8_t U8()
    {
        uint8_t b = 0;
        Bytes(&b, 1);
        return b;
    }
};

struct Header {
    bool maya = false;
    bool haveBmhd = false, haveTbhd = false;
    int32_t width = 0, height = 0;
    int planes = 0, masking = 0, compression = 0;
    int xAspect = 1, yAspect = 1;
    int32_t cmapPos = -1, cmapSize = 0;
    int depth = 0;
    uint16_t pick = 0xFFFF, onOff = 0, mask = 0xFFFF;
    int32_t bodyPos = 0, bodySize = 0;
    int channels = 0, bytes = 1;
    bool zbuffer = false;
    bool haveCamg = false;
    uint32_t camg = 0;  // the Amiga display mode: 0x800 HAM, 0x80 extra half-brite
};

int64_t Padded(int64_t size, int align)
{
    return (size + align - 1) / align * align;
}

int16_t ParseHeader(Reader& r, Header& h)
{
    const int32_t fileSize = StreamSize(r.s);
    if (fileSize < 8 || SeekStream(r.s, 0, 0) != 0)
        return EP_CANNOT_READ;
    int align = 2;
    bool first = true;
    for (;;) {
        char id[4];
        if (!r.Bytes(id, 4))
            return EP_CANNOT_READ;
        const uint32_t c = ChunkId(id);
        if (c == ChunkId("CAT ")) {
            if (SeekStream(r.s, 1, 8) != 0)
                return EP_CANNOT_READ;
        } else if (c == ChunkId("FORM") || c == ChunkId("FOR4")) {
            r.U32();
            const uint32_t type = r.U32();
            if (r.err)
                return EP_CANNOT_READ;
            if ((c == ChunkId("FORM") && type == ChunkId("ILBM")) ||
                (c == ChunkId("FOR4") && type == ChunkId("CIMG"))) {
                h.maya = c == ChunkId("FOR4");
                if (h.maya)
                    align = 4;
                break;
            }
        } else {
            if (first)
                return EP_CANNOT_READ;
            const int64_t size = Padded(r.U32(), align);
            if (r.err || size > INT32_MAX || SeekStream(r.s, 1, int32_t(size)) != 0)
                return EP_CANNOT_READ;
        }
        first = false;
    }
    for (;;) {
        char id[4];
        if (!r.Bytes(id, 4))
            return EP_CANNOT_READ;
        const uint32_t c = ChunkId(id);
        const uint32_t size = r.U32();
        if (r.err)
            return EP_CANNOT_READ;
        if (c == ChunkId("BMHD")) {
            if (h.maya || size != 20)
                return EP_CANNOT_READ;
            h.width = r.U16();
            h.height = r.U16();
            r.U32();
            h.planes = r.U8();
            h.masking = r.U8();
            h.compression = r.U8();
            r.U8();
            r.U16();
            h.xAspect = r.U8();
            h.yAspect = r.U8();
            r.U32();
            if (r.err || !((h.planes >= 1 && h.planes <= 8) || h.planes == 24) || h.masking > 3 || h.compression > 1)
                return EP_CANNOT_READ;
            if (h.xAspect == 0 || h.yAspect == 0)
                h.xAspect = h.yAspect = 1;
            if (h.xAspect == 10 && h.yAspect == 11 && h.width == 320 && h.height == 400)
                h.xAspect = 20;
            else if (h.xAspect == 20 && h.yAspect == 11 &&
                     ((h.width == 320 && h.height == 200) || (h.width == 640 && h.height == 400)))
                h.xAspect = 10;
            h.depth = h.planes;
            h.haveBmhd = true;
        } else if (c == ChunkId("CMAP")) {
            h.cmapPos = StreamPosition(r.s);
            h.cmapSize = int32_t(size > INT32_MAX ? INT32_MAX : size);
            if (SeekStream(r.s, 1, int32_t(Padded(h.cmapSize, align))) != 0)
                return EP_CANNOT_READ;
        } else if (c == ChunkId("CAMG") && !h.maya && size >= 4) {
            h.camg = r.U32();
            h.haveCamg = true;
            const int64_t rest = Padded(size, align) - 4;
            if (r.err || rest > INT32_MAX || SeekStream(r.s, 1, int32_t(rest)) != 0)
                return EP_CANNOT_READ;
        } else if (c == ChunkId("DEST")) {
            if (size != 8)
                return EP_CANNOT_READ;
            h.depth = r.U8();
            r.U8();
            h.pick = r.U16();
            h.onOff = r.U16();
            h.mask = r.U16();
            if (r.err || h.depth == 0 || h.depth > 8)
                return EP_CANNOT_READ;
        } else if (c == ChunkId("BODY")) {
            if (h.maya)
                return EP_CANNOT_READ;
            h.bodySize = int32_t(size > INT32_MAX ? INT32_MAX : size);
            h.bodyPos = StreamPosition(r.s);
            break;
        } else if (c == ChunkId("TBHD")) {
            if (!h.maya || size != 32)
                return EP_CANNOT_READ;
            h.width = int32_t(r.U32());
            h.height = int32_t(r.U32());
            r.U32();
            const uint32_t flags = r.U32();
            const uint16_t bytes = r.U16();
            r.U16();
            const uint32_t compression = r.U32();
            r.U32();
            r.U32();
            if (r.err || uint32_t(h.width) > 30000 || uint32_t(h.height) > 30000 || compression > 1)
                return EP_CANNOT_READ;
            h.channels = ((flags & 1) ? 3 : 0) + ((flags & 2) ? 1 : 0);
            if (h.channels * 8 < 8)
                return EP_CANNOT_READ;
            h.zbuffer = (flags & 4) != 0;
            h.bytes = bytes ? 2 : 1;
            h.compression = int(compression);
            h.haveTbhd = true;
        } else if (c == ChunkId("FOR4") || c == ChunkId("TBMP")) {
            if (!h.haveTbhd)
                return EP_CANNOT_READ;
            if (c == ChunkId("FOR4") && r.U32() != ChunkId("TBMP"))
                return EP_CANNOT_READ;
            h.bodySize = c == ChunkId("FOR4") ? int32_t(size > INT32_MAX ? INT32_MAX : size) : 0;
            h.bodyPos = StreamPosition(r.s);
            break;
        } else {
            const int64_t padded = Padded(size, align);
            if (padded > INT32_MAX || SeekStream(r.s, 1, int32_t(padded)) != 0)
                return EP_CANNOT_READ;
        }
    }
    if (!h.haveBmhd && !h.haveTbhd)
        return EP_CANNOT_READ;
    if (h.width <= 0 || h.height <= 0)
        return EP_CANNOT_READ;
    if (!h.maya && h.planes <= 8 && h.cmapPos < 0)
        return EP_CANNOT_READ;
    return 0;
}

int16_t ReadColorMap(Reader& r, const Header& h, uint8_t (&map)[256][3], int& entries)
{
    if (h.cmapSize % 3 != 0 || h.cmapSize < 3 || h.cmapSize > 768)
        return EP_CANNOT_READ;
    entries = h.cmapSize / 3;
    std::memset(map, 0, sizeof map);
    if (SeekStream(r.s, 0, h.cmapPos) != 0 || !r.Bytes(map, h.cmapSize))
        return EP_CANNOT_READ;
    bool lowBits = false;
    for (int i = 0; i < entries; ++i)
        for (int k = 0; k < 3; ++k)
            lowBits |= (map[i][k] & 0x0F) != 0;
    if (!lowBits)
        for (int i = 0; i < entries; ++i)
            for (int k = 0; k < 3; ++k)
                map[i][k] = uint8_t(map[i][k] + map[i][k] / 16);
    return 0;
}

void BuildPalette(const Header& h, const uint8_t (&map)[256][3], uint8_t (&palette)[256][3])
{
    const int count = h.planes >= 8 ? 256 : 1 << h.planes;
    for (int i = 0; i < count; ++i) {
        int index = 0, next = 0;
        for (int b = 0; b < h.depth; ++b) {
            int bit;
            if (h.pick & (1u << b))
                bit = (i >> next++) & 1;
            else
                bit = (h.onOff >> b) & 1;
            index |= bit << b;
        }
        index &= h.mask;
        std::memcpy(palette[i], map[index & 0xFF], 3);
    }
    const bool black = palette[count - 1][0] == 0 && palette[count - 1][1] == 0 && palette[count - 1][2] == 0;
    for (int i = count; i < 256; ++i)
        std::memset(palette[i], black ? 0 : 0xFF, 3);
}

// A tile header with its sides checked against the image; false for any other tile.
bool ReadTileHeader(Reader& r, const Header& h, int32_t& x1, int32_t& y1, int32_t& w, int32_t& th)
{
    x1 = r.U16();
    y1 = r.U16();
    const int32_t x2 = r.U16(), y2 = r.U16();
    if (r.err || x1 > x2 || y1 > y2 || x2 >= h.width || y2 >= h.height || x2 - x1 >= 64 || y2 - y1 >= 64)
        return false;
    w = x2 - x1 + 1;
    th = y2 - y1 + 1;
    return true;
}

// The three tile buffers of a Maya read: the chunk's data, its unpacked byte planes and
// the tile as the host receives it; each holds a tile of every byte plane, and of a depth
// tile's four bytes a value.
struct TileBuffers {
    uint8_t* data = nullptr;
    uint8_t* planes = nullptr;
    uint8_t* out = nullptr;
};

int32_t TileBufferBytes(const Header& h)
{
    return 4096 * std::max(h.channels * h.bytes, 4);
}

// Tile data is packed exactly when it is shorter than its raw size; packed data holds
// `planes` byte planes one after another, unpacked into `b.planes`. Raw data stays in
// `b.data`. Answers false for data that cannot be a tile.
bool ReadTileData(Reader& r, int32_t dataSize, int32_t raw, int planes, const TileBuffers& b, bool& packed)
{
    if (dataSize < 0 || (dataSize > raw && dataSize - raw > 4))
        return false;
    // Raw data is read for its own length: some writers count the chunk's padding in its
    // size and then end the file without that padding.
    const int32_t stored = dataSize < raw ? dataSize : raw;
    if (!r.Bytes(b.data, stored))
        return false;
    packed = dataSize < raw;
    if (!packed)
        return true;
    const int32_t planeSize = raw / planes;
    int32_t used = 0;
    for (int k = 0; k < planes; ++k) {
        uint8_t* plane = b.planes + size_t(k) * size_t(planeSize);
        const int32_t n = UnpackMayaRLE(b.data + used, dataSize - used, plane, planeSize);
        if (n < 0)
            return false;
        used += n;
    }
    return true;
}

float LittleEndianFloat(const uint8_t* p)
{
    const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Every tile goes to `deliver` on its own, rows top-down and channels in the host's order:
// packed tiles planar, raw tiles interleaved as they are stored; with a depth buffer a first
// pass finds the spread of depths.
int16_t ReadMayaTiles(Reader& r, const Header& h, const TileBuffers& b,
                      const std::function<int16_t(const IffTile&)>& deliver, const std::function<bool()>& stop)
{
    int64_t colourTiles = 0;
    const int32_t fileSize = StreamSize(r.s);
    const int32_t firstTile = StreamPosition(r.s);
    const int ch = h.channels;
    const int bps = h.bytes;
    float smallest = 1.7e38f, largest = -1.7e38f;
    for (int pass = h.zbuffer ? 0 : 1; pass < 2; ++pass) {
        if (SeekStream(r.s, 0, firstTile) != 0)
            return EP_CANNOT_READ;
        // Without a spread of depths every depth reads as 0.
        const bool depthSpread = largest > smallest;
        for (;;) {
            if (StreamPosition(r.s) >= fileSize)
                break;
            if (stop && stop())
                return EP_CANCELLED;
            // A file that ends within a chunk's identifier or size has no more tiles.
            uint8_t head[8];
            int32_t count = 8;
            if (ReadBytes(r.s, &count, head) != 0)
                break;
            const char* id = reinterpret_cast<const char*>(head);
            const uint32_t size = uint32_t(head[4]) << 24 | uint32_t(head[5]) << 16 | uint32_t(head[6]) << 8 | head[7];
            const int64_t padded = Padded(size, 4);
            // A size whose padding passes 2 GB is negative as the file's 32-bit sizes go.
            if (padded > INT32_MAX)
                return EP_END_OF_FILE;
            const int32_t next = StreamPosition(r.s);
            const uint32_t c = ChunkId(id);
            int32_t x1 = 0, y1 = 0, w = 0, th = 0;
            bool packed = false;
            IffTile out;
            if (c == ChunkId("RGBA") && pass == 1) {
                if (size < 8 || !ReadTileHeader(r, h, x1, y1, w, th))
                    return EP_CANNOT_READ;
                // Packed: the high-byte planes of all channels, then the low-byte ones.
                if (!ReadTileData(r, int32_t(size - 8), ch * w * th * bps, ch * bps, b, packed))
                    return EP_CANNOT_READ;
                ++colourTiles;
                const size_t area = size_t(w) * size_t(th);
                const size_t pixel = size_t(ch) * size_t(bps);
                for (int32_t ty = 0; ty < th; ++ty) {
                    // Tile rows are stored bottom-up.
                    const size_t from = size_t(ty) * size_t(w), to = size_t(th - 1 - ty) * size_t(w);
                    if (!packed) {
                        // Interleaved as stored; host channel c2 is file channel ch - 1 - c2.
                        const uint8_t* in = b.data + from * pixel;
                        uint8_t* o = b.out + to * pixel;
                        for (int32_t tx = 0; tx < w; ++tx, in += pixel, o += pixel)
                            for (int c2 = 0; c2 < ch; ++c2)
                                std::memcpy(o + c2 * bps, in + (ch - 1 - c2) * bps, size_t(bps));
                        continue;
                    }
                    for (int c2 = 0; c2 < ch; ++c2) {
                        const int fileChannel = ch - 1 - c2;
                        uint8_t* o = b.out + (size_t(c2) * area + to) * size_t(bps);
                        const uint8_t* high = b.planes + size_t(fileChannel) * area + from;
                        if (bps == 1) {
                            std::memcpy(o, high, size_t(w));
                            continue;
                        }
                        const uint8_t* low = high + size_t(ch) * area;
                        for (int32_t tx = 0; tx < w; ++tx) {
                            o[2 * tx] = high[tx];
                            o[2 * tx + 1] = low[tx];
                        }
                    }
                }
                out.firstPlane = 0;
                out.planes = ch;
                out.interleaved = !packed;
            } else if (c == ChunkId("ZBUF") && h.zbuffer) {
                if (size < 8 || !ReadTileHeader(r, h, x1, y1, w, th))
                    return EP_CANNOT_READ;
                if (!ReadTileData(r, int32_t(size - 8), w * th * 4, 4, b, packed))
                    return EP_CANNOT_READ;
                const int32_t area = w * th;
                for (int32_t i = 0; i < area; ++i) {
                    uint8_t v[4];
                    for (int k = 0; k < 4; ++k)
                        v[k] =
                            packed ? b.planes[size_t(k) * size_t(area) + size_t(i)] : b.data[size_t(i) * 4 + size_t(k)];
                    const float z = LittleEndianFloat(v);
                    // A NaN or an infinity has no place on the scale: it stays out of the
                    // spread, so the finite depths keep theirs, and reads as 0.
                    const bool finite = std::isfinite(z);
                    if (pass == 0) {
                        if (finite) {
                            smallest = z < smallest ? z : smallest;
                            largest = z > largest ? z : largest;
                        }
                        continue;
                    }
                    const double scaled = depthSpread && finite
                                              ? (double(z) - smallest) * 255.0 / (double(largest) - smallest) + 0.5
                                              : 0.0;
                    const auto value = uint8_t(scaled < 0 ? 0 : scaled > 255 ? 255 : scaled);
                    const int32_t outRow = th - 1 - i / w;
                    uint8_t* dst = b.out + (size_t(outRow) * size_t(w) + size_t(i % w)) * bps;
                    for (int k = 0; k < bps; ++k)
                        dst[k] = value;
                }
                out.firstPlane = ch;
                out.planes = 1;
            }
            if (out.planes > 0 && pass == 1) {
                out.left = x1;
                out.top = h.height - 1 - (y1 + th - 1);
                out.width = w;
                out.height = th;
                out.bytesPerSample = bps;
                out.pixels = b.out;
                if (const int16_t e = deliver(out))
                    return e;
            }
            if (int64_t(next) + padded > INT32_MAX || SeekStream(r.s, 0, int32_t(next + padded)) != 0)
                break;
        }
    }
    // A file without a single colour tile has no picture: black would pass for one.
    return colourTiles > 0 ? 0 : EP_CANNOT_READ;
}

// The fewest bytes the image data can take for the size the header declares: ByteRun1
// gives at most 128 bytes for 2, a Maya tile chunk takes at least its 8-byte header, its
// corners and a byte. Data shorter than that cannot fill the image.
bool DataCanCover(Reader& r, const Header& h)
{
    const int64_t fileSize = StreamSize(r.s);
    const int64_t left = fileSize - h.bodyPos;
    if (h.maya) {
        const int64_t tiles = int64_t((h.width + 63) / 64) * ((h.height + 63) / 64);
        return left >= tiles * 17;
    }
    const int64_t planeRowBytes = ((h.width + 15) >> 3) & ~1;
    const int64_t rowPlanes = h.planes + (h.masking == 1 ? 1 : 0);
    const int64_t perPlaneRow = h.compression == 1 ? (planeRowBytes + 127) / 128 * 2 : planeRowBytes;
    const int64_t least = int64_t(h.height) * rowPlanes * perPlaneRow;
    return std::min<int64_t>(left, h.bodySize) >= least;
}

constexpr uint32_t kCamgHam = 0x800;
constexpr uint32_t kCamgHalfBrite = 0x80;

// HAM takes five to eight planes: two control bits above the colour bits. A "CAMG" chunk
// says whether the image is HAM; without one, a 16-entry colour map with six palette
// bits makes HAM6. 0 when the image is not HAM.
int HamColourBits(const Header& h, int entries)
{
    if (h.planes < 5 || h.planes > 8)
        return 0;
    if (h.haveCamg)
        return (h.camg & kCamgHam) ? h.planes - 2 : 0;
    return entries == 16 && h.depth == 6 ? 4 : 0;
}

// Extra half-brite: pixel values 32 to 63 show colours 0 to 31 at half their brightness,
// for a colour map that does not give those entries itself.
void AddHalfBrite(uint8_t (&map)[256][3], int entries)
{
    if (entries > 32)
        return;
    for (int i = 0; i < 32; ++i)
        for (int k = 0; k < 3; ++k)
            map[32 + i][k] = uint8_t(map[i][k] >> 1);
}

}  // namespace

struct IffBandReader::State {
    IffStream* stream = nullptr;
    Reader r;
    Header h;
    uint8_t map[256][3] = {};
    int hamBits = 0;  // colour bits of a HAM pixel; 0 when the image is not HAM
    // A modify code keeps the component's other bits (HAM8 and the five- and seven-plane
    // kinds, which a display mode names); HAM6 always widens its four bits (x 17).
    bool keepHamLowBits = false;
    int pixelBytes = 1;  // bytes a pixel the band rows receive
    int bodyPlanes = 0;
    int32_t planeRowBytes = 0;
    int32_t packedRowBytes = 0;
    int32_t bodyPosition = 0;
    int64_t bodyEnd = 0;
    int32_t currentRow = 0;
    bool invertBits = false;
    // Bands lent by the memory, given back when the reader ends.
    BandMemory* memory = nullptr;
    int32_t bandRows = 0;
    uint8_t* planeBand = nullptr;
    uint8_t* packedBand = nullptr;
    uint8_t* hamRow = nullptr;
    TileBuffers tile;  // Maya
    intptr_t ids[3] = {};
    int idCount = 0;

    void FreeBands()
    {
        for (int i = 0; i < idCount; ++i)
            memory->Free(ids[i]);
        idCount = 0;
        planeBand = packedBand = hamRow = nullptr;
        tile = TileBuffers{};
        bandRows = 0;
    }
    uint8_t* Take(int64_t size)
    {
        if (size <= 0 || size > INT32_MAX)
            return nullptr;
        intptr_t id = 0;
        uint8_t* block = memory->Take(int32_t(size), id);
        if (block)
            ids[idCount++] = id;
        return block;
    }
};

IffBandReader::IffBandReader() = default;

IffBandReader::~IffBandReader()
{
    if (!state_)
        return;
    if (state_->memory)
        state_->FreeBands();
    if (state_->stream)
        CloseStream(state_->stream);
}

int16_t IffBandReader::TakeBands(int32_t bandRows, BandMemory& memory)
{
    State& st = *state_;
    if (bandRows <= 0)
        return EP_BAD_PARAMETERS;
    if (st.memory)
        st.FreeBands();
    st.memory = &memory;
    if (st.h.maya) {
        const int32_t bytes = TileBufferBytes(st.h);
        TileBuffers& t = st.tile;
        if (!(t.data = st.Take(bytes)) || !(t.planes = st.Take(bytes)) || !(t.out = st.Take(bytes))) {
            st.FreeBands();
            return EP_NO_MEMORY;
        }
        return 0;
    }
    const int64_t rows = bandRows;
    // The plane band keeps a little room past its rows, as the packed reader may want.
    st.planeBand = st.Take(st.bodyPlanes * rows * st.planeRowBytes + 128);
    bool ok = st.planeBand != nullptr;
    if (ok && st.h.compression == 1)
        ok = (st.packedBand = st.Take(st.bodyPlanes * rows * st.packedRowBytes)) != nullptr;
    if (ok && st.hamBits)
        ok = (st.hamRow = st.Take(st.h.width)) != nullptr;
    if (!ok) {
        st.FreeBands();
        return EP_NO_MEMORY;
    }
    st.bandRows = bandRows;
    return 0;
}

uint8_t* IffBandReader::PlaneBand() const
{
    return state_->planeBand;
}

uint8_t* IffBandReader::TileBand() const
{
    return state_->tile.out;
}

int32_t IffBandReader::PlaneRowBytes() const
{
    return state_->planeRowBytes;
}

IffHeaderFields IffBandReader::HeaderFields() const
{
    const Header& h = state_->h;
    IffHeaderFields f;
    f.bitPlanes = h.maya ? h.channels * 8 * h.bytes : h.planes;
    f.paletteBits = h.maya ? f.bitPlanes : h.depth;
    f.masking = h.masking;
    f.compression = h.compression;
    f.planePick = h.pick;
    f.planeOnOff = h.onOff;
    f.planeMask = h.mask;
    f.fileSize = StreamSize(state_->stream);
    f.colorMapPosition = h.cmapPos > 0 ? h.cmapPos : 0;
    f.bodyPosition = h.bodyPos;
    f.bodySize = h.bodySize;
    f.mayaCompression = h.maya ? h.compression : 0;
    return f;
}

int16_t IffBandReader::Open(int32_t file, DecodedImage& image)
{
    state_ = std::make_unique<State>();
    State& st = *state_;
    st.stream = OpenStream(file, 0);
    if (!st.stream)
        return EP_CANNOT_READ;
    st.r.s = st.stream;
    Header& h = st.h;
    int16_t err = ParseHeader(st.r, h);
    int entries = 0;
    if (err == 0 && h.cmapPos >= 0 && !h.maya) {
        err = ReadColorMap(st.r, h, st.map, entries);
        if (err == 0) {
            st.hamBits = HamColourBits(h, entries);
            st.keepHamLowBits = st.hamBits != 0 && st.hamBits != 4 && h.haveCamg;
            if (!st.hamBits && h.haveCamg && (h.camg & kCamgHalfBrite))
                AddHalfBrite(st.map, entries);
            BuildPalette(h, st.map, image.palette);
        }
    }
    if (err == 0 && !DataCanCover(st.r, h))
        err = EP_CANNOT_READ;
    if (err != 0)
        return err;
    image.width = h.width;
    image.height = h.height;
    image.xAspect = h.xAspect;
    image.yAspect = h.yAspect;
    image.bytesPerSample = h.maya ? h.bytes : 1;
    // HAM rows become RGB; any other row takes a byte of every eight planes a pixel.
    st.pixelBytes = st.hamBits ? 3 : (h.planes + 7) / 8;
    image.channels = h.maya ? h.channels + (h.zbuffer ? 1 : 0) : st.pixelBytes;
    image.colourChannels = h.maya ? h.channels : image.channels;
    image.indexed = !h.maya && st.pixelBytes == 1;
    image.maya = h.maya;
    if (image.indexed && h.depth == 1 && h.planes == 1 && h.masking != 1) {
        auto is = [&](int i, uint8_t v) {
            return image.palette[i][0] == v && image.palette[i][1] == v && image.palette[i][2] == v;
        };
        image.bitmap = (is(0, 255) && is(1, 0)) || (is(0, 0) && is(1, 255));
        image.invertBits = image.bitmap && is(0, 0);
        st.invertBits = image.invertBits;
    }
    if (h.maya)
        return 0;
    st.bodyPlanes = h.planes + (h.masking == 1 ? 1 : 0);
    st.planeRowBytes = ((h.width + 15) >> 3) & ~1;
    // The most a packed plane row can take: a header byte for every 128 bytes.
    st.packedRowBytes = st.planeRowBytes + st.planeRowBytes / 128 + 1;
    st.bodyPosition = h.bodyPos;
    st.bodyEnd = std::min<int64_t>(int64_t(h.bodyPos) + h.bodySize, StreamSize(st.stream));
    return 0;
}

int32_t IffBandReader::BandRows(int32_t hostRowBytes) const
{
    const State& st = *state_;
    const bool packed = st.h.compression == 1;
    const int64_t perRow = int64_t(packed ? st.packedRowBytes : st.planeRowBytes) * st.bodyPlanes;
    const int64_t limit = packed ? 0x7FFF : 0x10000;
    int64_t rows = std::min(limit / std::max<int64_t>(1, perRow), int64_t(0x10000) / std::max(1, hostRowBytes));
    rows = std::max<int64_t>(1, std::min<int64_t>(rows, st.h.height));
    return int32_t(rows);
}

// Unpacked from at most the packed band's bytes, or read as they are stored.
int16_t IffBandReader::ReadPlaneRows(int32_t rows)
{
    State& st = *state_;
    const Header& h = st.h;
    if (h.maya || !st.planeBand || rows <= 0 || rows > st.bandRows || rows > h.height - st.currentRow)
        return EP_BAD_PARAMETERS;
    const int32_t want = rows * st.bodyPlanes * st.planeRowBytes;
    if (SeekStream(st.stream, 0, st.bodyPosition) != 0)
        return EP_CANNOT_READ;
    if (h.compression == 1) {
        const int64_t most = int64_t(rows) * st.packedRowBytes * st.bodyPlanes;
        int32_t count = int32_t(std::max<int64_t>(0, std::min<int64_t>(st.bodyEnd - st.bodyPosition, most)));
        const int16_t e = ReadBytes(st.stream, &count, st.packedBand);
        if (e != 0 && e != EP_END_OF_FILE)
            return e;
        const int32_t used = UnpackByteRun1(st.packedBand, count, st.planeBand, want);
        if (used < 0)
            return EP_CANNOT_READ;
        st.bodyPosition += used;
    } else {
        if (!st.r.Bytes(st.planeBand, want))
            return EP_CANNOT_READ;
        st.bodyPosition += want;
    }
    return 0;
}

int16_t IffBandReader::ReadRows(int32_t rows, uint8_t* out, const std::function<bool()>& stop,
                                const std::function<void(int32_t)>& rowDone)
{
    State& st = *state_;
    const Header& h = st.h;
    if (const int16_t e = ReadPlaneRows(rows))
        return e;
    const size_t rowPlaneBytes = size_t(st.bodyPlanes) * size_t(st.planeRowBytes);
    const size_t outRow = size_t(h.width) * size_t(st.pixelBytes);
    for (int32_t y = 0; y < rows; ++y) {
        if (stop && stop())
            return EP_CANCELLED;
        const uint8_t* planes = st.planeBand + size_t(y) * rowPlaneBytes;
        uint8_t* to = out + size_t(y) * outRow;
        if (st.hamBits) {
            // HAM indices: a byte a pixel, for five to eight planes.
            PlanesToChunky(planes, h.planes, st.planeRowBytes, h.width, st.hamRow);
            DecodeHAM(st.hamRow, h.width, st.map, st.hamBits, st.keepHamLowBits, to);
        } else {
            PlanesToChunky(planes, h.planes, st.planeRowBytes, h.width, to);
        }
        if (rowDone)
            rowDone(st.currentRow + y + 1);
    }
    st.currentRow += rows;
    return 0;
}

int16_t IffBandReader::ReadBitmapRows(int32_t rows)
{
    State& st = *state_;
    if (st.bodyPlanes != 1)
        return EP_BAD_PARAMETERS;
    if (const int16_t e = ReadPlaneRows(rows))
        return e;
    // A palette of black then white stores black as 0: the host's 1 is black.
    if (st.invertBits)
        for (int32_t i = 0; i < rows * st.planeRowBytes; ++i)
            st.planeBand[i] = uint8_t(~st.planeBand[i]);
    st.currentRow += rows;
    return 0;
}

int16_t IffBandReader::ReadTiles(const std::function<int16_t(const IffTile&)>& deliver,
                                 const std::function<bool()>& stop)
{
    State& st = *state_;
    if (!st.h.maya || !st.tile.out || SeekStream(st.stream, 0, st.h.bodyPos) != 0)
        return EP_CANNOT_READ;
    return ReadMayaTiles(st.r, st.h, st.tile, deliver, stop);
}

int16_t DecodeIffFile(int32_t file, DecodedImage& image, BandMemory& memory, const std::function<bool()>& stop,
                      const std::function<void(int32_t)>& rowDone)
{
    IffBandReader reader;
    if (const int16_t e = reader.Open(file, image))
        return e;
    const size_t bps = size_t(image.bytesPerSample);
    const size_t total = size_t(image.width) * size_t(image.height) * size_t(image.channels) * bps;
    if (total > kMaxDecodedBytes)
        return EP_CANNOT_READ;
    if (stop && stop())
        return EP_CANCELLED;
    if (!image.pixels.assign(total, 0))
        return EP_NO_MEMORY;
    const size_t rowBytes = size_t(image.width) * size_t(image.channels) * bps;
    if (image.maya) {
        if (const int16_t e = reader.TakeBands(64, memory))
            return e;
        return reader.ReadTiles(
            [&](const IffTile& t) -> int16_t {
                const size_t step = size_t(image.channels) * bps;
                // Interleaved: a sample of every plane a pixel; planar: a plane after another.
                const size_t sampleStep = t.interleaved ? size_t(t.planes) * bps : bps;
                const size_t planeStep = t.interleaved ? bps : size_t(t.width) * size_t(t.height) * bps;
                for (int k = 0; k < t.planes; ++k)
                    for (int32_t y = 0; y < t.height; ++y) {
                        const uint8_t* from =
                            t.pixels + size_t(k) * planeStep + size_t(y) * size_t(t.width) * sampleStep;
                        uint8_t* to = image.pixels.data() + size_t(t.top + y) * rowBytes + size_t(t.left) * step +
                                      size_t(t.firstPlane + k) * bps;
                        for (int32_t x = 0; x < t.width; ++x, to += step, from += sampleStep) {
                            to[0] = from[0];
                            if (bps == 2)
                                to[1] = from[1];
                        }
                    }
                return 0;
            },
            stop);
    }
    const int32_t band = reader.BandRows(int32_t(std::min<size_t>(rowBytes, INT32_MAX)));
    if (const int16_t e = reader.TakeBands(band, memory))
        return e;
    for (int32_t y = 0; y < image.height; y += band) {
        const int32_t rows = std::min(band, image.height - y);
        if (const int16_t e = reader.ReadRows(rows, image.pixels.data() + size_t(y) * rowBytes, stop, rowDone))
            return e;
    }
    return 0;
}

}  // namespace Amberlode
