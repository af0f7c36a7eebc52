/*
 * Encodes an image as a packed ILBM or a tiled Maya file, and works out the buffers and the file
 * size such a write takes. EncodeIffFile opens the stream, picks the format and passes one Writer
 * to it. Form and body sizes go out as 0, pixels follow band by band or tile by tile, and the
 * sizes are patched once the length is known. Writer keeps the first error and turns later writes
 * into no-ops, so the loops test it instead of each call. The ILBM header, its bands and the
 * estimates share WritePlanes, so a change there reaches them together.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "plugins/EditorPlugin.h"
#include "plugins/iff/core/IffCodec.h"
#include "plugins/iff/core/IffStream.h"

namespace Amberlode {

namespace {

// Writes numbers big-endian, whatever the host's byte order.
struct Writer {
    IffStream* s = nullptr;
    int16_t err = 0;
    void Bytes(const void* p, int32_t n)
    {
        if (err == 0)
            err = WriteBytes(s, n, p);
    }
    void Id(const char* id) { Bytes(id, 4); }
    void U32(uint32_t v)
    {
        const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        Bytes(b, 4);
    }
    void U16(uint32_t v)
    {
        const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
        Bytes(b, 2);
    }
    void U8(uint32_t v)
    {
        const auto b = uint8_t(v);
        Bytes(&b, 1);
    }
    // Overwrites four bytes and leaves the stream at `at` + 4, so patches come last, after the end
    // position has been read.
    void Patch(int32_t at, uint32_t value)
    {
        if (err == 0)
            err = SeekStream(s, 0, at);
        U32(value);
    }
};

bool SameComponents(const uint8_t* c, uint8_t v)
{
    return c[0] == v && c[1] == v && c[2] == v;
}

// A Maya file's channels: grey is written as alpha alone, as such files read.
int MayaChannels(const WriteImage& image)
{
    return image.mode == WriteMode::Gray ? 1 : image.alpha ? 4 : 3;
}

// A file at or beyond 2 GB cannot carry its sizes.
constexpr int64_t kMaxFileBytes = int64_t(1) << 31;

// The planes a write takes, and the colours of its colour map.
int WritePlanes(const WriteImage& image, int& colors)
{
    colors = 0;
    if (image.mode == WriteMode::Bitmap) {
        colors = 2;
        return 1;
    }
    // The 48 serves only the sizing functions: 16-bit RGB goes to WriteMaya, which counts its
    // channels itself.
    if (image.mode == WriteMode::RGB)
        return image.sixteenBit ? 48 : 24;
    colors = image.mode == WriteMode::Gray ? 256 : CountIndexedColors(image.palette);
    int planes = 1;
    // The fewest planes that can index every colour, and at least one: 256 greys take 8 planes, 17
    // palette colours take 5.
    while ((1 << planes) < colors)
        ++planes;
    return planes;
}

int16_t WriteIlbm(Writer& w, const WriteImage& image)
{
    int colors = 0;
    const int planes = WritePlanes(image, colors);
    // Plane rows are whole 16-bit words: width 17 takes 4 bytes, width 9 takes 2.
    const int32_t planeRowBytes = ((image.width + 15) >> 3) & ~1;
    // The largest the body can grow to: every plane row packed as literals.
    const int64_t worst = int64_t(planes) * (planeRowBytes + planeRowBytes / 128 + 1) * image.height + 48 + 3 * 256;
    if (worst >= kMaxFileBytes)
        return EP_BAD_PARAMETERS;

    w.Id("FORM");
    w.U32(0);
    w.Id("ILBM");
    w.Id("BMHD");
    w.U32(20);
    w.U16(uint32_t(image.width));
    w.U16(uint32_t(image.height));
    w.U32(0);
    w.U8(uint32_t(planes));
    w.U8(0);
    // Marks the body as ByteRun1; the loop below packs every row, even one that grows by it.
    w.U8(1);
    w.U8(0);
    w.U16(0);
    w.U8(1);
    w.U8(1);
    w.U16(uint32_t(image.width));
    w.U16(uint32_t(image.height));
    if (image.mode != WriteMode::RGB) {
        // The map fills the whole range of the planes: with 17 colours, 5 planes give 32 entries,
        // and those from 17 on stay black.
        const int entries = 1 << planes;
        w.Id("CMAP");
        w.U32(uint32_t(3 * entries));
        for (int i = 0; i < entries; ++i) {
            uint8_t c[3] = {0, 0, 0};
            // White comes first because a bitmap's pixel value 1 is black.
            if (image.mode == WriteMode::Bitmap)
                std::memset(c, i == 0 ? 0xFF : 0, 3);
            else if (image.mode == WriteMode::Gray)
                std::memset(c, (i * 255 + (colors - 1) / 2) / (colors - 1), 3);
            else if (i < colors)
                std::memcpy(c, image.palette[i], 3);
            w.Bytes(c, 3);
        }
        if ((3 * entries) & 1)
            w.U8(0);
    }
    w.Id("BODY");
    // Remembers where the size field lies, since the packed length is known only after the last
    // band.
    const int32_t bodySizeAt = StreamPosition(w.s);
    w.U32(0);
    const bool planar = image.planarBitmap && image.mode == WriteMode::Bitmap;
    const int bpp = image.mode == WriteMode::RGB ? 3 : 1;
    const size_t pixelRow = planar ? size_t(planeRowBytes) : size_t(image.width) * size_t(bpp);
    const int32_t band = image.bandRows > 0 ? image.bandRows : WriteBandRows(image, int32_t(pixelRow));
    int64_t planeBytes = 0, packedBytes = 0;
    WriteBandBytes(image, band, planeBytes, packedBytes);
    std::vector<uint8_t> ownPlanes, ownPacked;
    uint8_t* planeBand = image.planeBand;
    uint8_t* packedBand = image.packedBand;
    // Lent bands are used only as a pair; when either is missing the encoder takes both itself.
    // Lent ones must fit `band` rows as WriteBandBytes counts them.
    if (!planeBand || !packedBand) {
        ownPlanes.resize(size_t(planeBytes));
        ownPacked.resize(size_t(packedBytes));
        planeBand = ownPlanes.data();
        packedBand = ownPacked.data();
    }
    const size_t bandPlaneRow = size_t(planes) * size_t(planeRowBytes);
    // Bits past the width in a bitmap's last byte, and its pad byte, are written as 0.
    const auto lastBits = uint8_t(0xFF00 >> (((image.width - 1) & 7) + 1));
    // At width 10 the mask is 0xFF00 >> 2 cut to a byte, 0xC0, and the last byte is byte 1. At
    // width 8 the mask stays 0xFF.
    const int32_t lastByte = (image.width - 1) >> 3;
    for (int32_t y = 0; y < image.height && w.err == 0; y += band) {
        const int32_t rows = band < image.height - y ? band : image.height - y;
        const uint8_t* pixels =
            image.source ? image.source(0, y, image.width, rows, false) : image.pixels + size_t(y) * pixelRow;
        // A source that ends the write leaves both size fields at 0.
        if (!pixels)
            return EP_CANCELLED;
        for (int32_t i = 0; i < rows; ++i) {
            uint8_t* to = planeBand + size_t(i) * bandPlaneRow;
            if (!planar) {
                if (image.rowStarting && image.rowStarting(y + i))
                    return EP_CANCELLED;
                ChunkyToPlanes(pixels + size_t(i) * pixelRow, planes, planeRowBytes, image.width, to);
                if (image.rowDone)
                    image.rowDone(y + i + 1);
                continue;
            }
            // A source may build its rows right in the lent plane band. A bitmap has one plane, so
            // both layouts agree and the copy can be left out.
            if (pixels != planeBand)
                std::memcpy(to, pixels + size_t(i) * pixelRow, size_t(planeRowBytes));
            to[lastByte] &= lastBits;
            std::memset(to + lastByte + 1, 0, size_t(planeRowBytes - lastByte - 1));
        }
        // Each plane row is packed by itself, so no run crosses into the next row; the results lie
        // end to end and go out in one write.
        int32_t n = 0;
        for (int32_t k = 0; k < rows * planes; ++k)
            n += PackByteRun1(planeBand + size_t(k) * size_t(planeRowBytes), planeRowBytes, packedBand + n);
        w.Bytes(packedBand, n);
    }
    // Taken before the pad byte, so the body size counts packed data only. In an RGB file the size
    // field lies at 44, and the body size is length - 48.
    const int32_t length = StreamPosition(w.s);
    if (length & 1)
        w.U8(0);
    w.Patch(bodySizeAt, uint32_t(length - bodySizeAt - 4));
    w.Patch(4, uint32_t(length - 8));
    return w.err;
}

// A Maya tile of `pixelBytes` a pixel into `tile`, planar or interleaved, from the source or
// the pixels; false when the source ends the write.
bool FetchTile(const WriteImage& image, int32_t left, int32_t top, int32_t width, int32_t rows, bool planar,
               int pixelBytes, uint8_t* tile)
{
    const size_t bytes = size_t(width) * size_t(rows) * size_t(pixelBytes);
    if (image.source) {
        const uint8_t* got = image.source(left, top, width, rows, planar);
        // A source may answer with the tile buffer itself, already filled.
        if (got && got != tile)
            std::memcpy(tile, got, bytes);
        return got != nullptr;
    }
    const size_t s = image.sixteenBit ? 2 : 1;
    const int planes = pixelBytes / int(s);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* from =
            image.pixels + (size_t(top + y) * size_t(image.width) + size_t(left)) * size_t(pixelBytes);
        if (!planar) {
            std::memcpy(tile + size_t(y) * size_t(width) * size_t(pixelBytes), from,
                        size_t(width) * size_t(pixelBytes));
            continue;
        }
        for (int p = 0; p < planes; ++p) {
            // Planes are packed to the tile's real size, not to 64 x 64: in an 8-bit tile of 10 x
            // 5, plane 1 starts at byte 50.
            uint8_t* to = tile + ((size_t(p) * size_t(rows) + size_t(y)) * size_t(width)) * s;
            const uint8_t* sample = from + size_t(p) * s;
            if (s == 1)
                for (int32_t x = 0; x < width; ++x, sample += pixelBytes)
                    to[x] = *sample;
            else
                for (int32_t x = 0; x < width; ++x, sample += pixelBytes)
                    std::memcpy(to + size_t(x) * 2, sample, 2);
        }
    }
    return true;
}

int16_t WriteMaya(Writer& w, const WriteImage& image)
{
    const int ch = MayaChannels(image);
    const int s = image.sixteenBit ? 2 : 1;
    // Edge tiles count as whole ones: width 65 makes two columns, the second one pixel wide.
    const int32_t tilesX = (image.width + 63) / 64, tilesY = (image.height + 63) / 64;
    // Every tile raw, with its chunk header and padding.
    const int64_t worst = int64_t(image.width) * image.height * ch * s + int64_t(tilesX) * tilesY * 20 + 80;
    if (image.width > 30000 || image.height > 30000 || worst >= kMaxFileBytes)
        return EP_BAD_PARAMETERS;
    w.Id("FOR4");
    w.U32(0);
    w.Id("CIMG");
    w.Id("TBHD");
    w.U32(32);
    w.U32(uint32_t(image.width));
    w.U32(uint32_t(image.height));
    w.U16(1);
    w.U16(1);
    // Bit 0 stands for colour and bit 1 for alpha: 1 is RGB, 2 alpha alone, 3 both.
    w.U32(ch == 1 ? 2 : ch == 4 ? 3 : 1);
    w.U16(image.sixteenBit ? 1 : 0);
    w.U16(uint32_t(tilesX * tilesY));
    w.U32(1);
    w.U32(0);
    w.U32(0);
    w.Id("FOR4");
    const int32_t innerSizeAt = StreamPosition(w.s);
    w.U32(0);
    w.Id("TBMP");
    const int planeCount = ch * s;
    // The file's 16-bit samples run to 65535; the host's to its maximum value.
    const uint32_t maxValue = image.maxValue >= 1 && image.maxValue <= 65535 ? uint32_t(image.maxValue) : 32768u;
    // Half the divisor makes the division below round to nearest.
    const uint32_t half = maxValue / 2;
    // The two maxima hosts keep need no division.
    const auto scale = [maxValue, half](uint16_t v) {
        // Larger samples are held at the top, since scaling them would run past 16 bits.
        if (v >= maxValue)
            return uint16_t(65535u);
        if (maxValue == 65535u)
            return v;
        // The added 16384 is half of 32768 and rounds: 16384 gives 2^30 >> 15 = 32768.
        if (maxValue == 32768u)
            return uint16_t((uint32_t(v) * 65535u + 16384u) >> 15);
        return uint16_t((uint32_t(v) * 65535u + half) / maxValue);
    };
    int64_t tileBytes = 0, packBytes = 0;
    MayaTileBytes(image, tileBytes, packBytes);
    std::vector<uint8_t> ownTile, ownPack;
    uint8_t* tile = image.tileBand;
    uint8_t* pack = image.packBand;
    // As with the ILBM bands, both buffers are lent or neither is used. Lent ones must have the
    // sizes MayaTileBytes gives, since the byte plane's place is counted from the pack buffer's
    // end.
    if (!tile || !pack) {
        ownTile.resize(size_t(tileBytes));
        ownPack.resize(size_t(packBytes));
        tile = ownTile.data();
        pack = ownPack.data();
    }
    // One byte plane at a time is laid out at the pack buffer's end: packing stops once it
    // is no shorter than the raw tile, so the packed bytes stay below a tile and one plane's
    // worst, short of that plane.
    uint8_t* bytePlane = pack + packBytes - 4096;
    for (int32_t y = 0; y < image.height && w.err == 0; y += 64) {
        // Tiles run from the image's bottom, and their corners are inclusive. At height 100 the
        // first row of tiles has y 0 to 63 and takes image rows 36 to 99; the second has y 64 to
        // 99 and takes rows 0 to 35.
        const int32_t y2 = (y + 64 < image.height ? y + 64 : image.height) - 1;
        for (int32_t x = 0; x < image.width && w.err == 0; x += 64) {
            const int32_t x2 = (x + 64 < image.width ? x + 64 : image.width) - 1;
            const int32_t tw = x2 - x + 1, th = y2 - y + 1, area = tw * th;
            // The tile's top row in the image, which counts rows from the top.
            const int32_t top = image.height - 1 - y2;
            if (!FetchTile(image, x, top, tw, th, true, ch * s, tile))
                return EP_CANCELLED;
            // Scaled in place, so the tile buffer, lent or not, no longer holds the host's samples
            // after this.
            if (s == 2)
                for (int32_t i = 0; i < area * ch; ++i) {
                    uint16_t v;
                    std::memcpy(&v, tile + size_t(i) * 2, 2);
                    v = scale(v);
                    std::memcpy(tile + size_t(i) * 2, &v, 2);
                }
            // File byte planes: channels reversed, rows bottom-up, high bytes before low ones.
            const int32_t rawSize = area * planeCount;
            int32_t packedSize = 0;
            for (int k = 0; k < planeCount && packedSize < rawSize; ++k) {
                // For 8-bit RGBA, host planes 3, 2, 1, 0 are packed in turn. For 16-bit RGB, k 0
                // to 2 take the high bytes of planes 2, 1, 0, and k 3 to 5 their low bytes.
                const int fileChannel = k % ch;
                const int shift = s == 2 && k < ch ? 8 : 0;
                const int hostPlane = image.fileOrderPlanes ? fileChannel : ch - 1 - fileChannel;
                const uint8_t* plane = tile + size_t(hostPlane) * size_t(area) * size_t(s);
                for (int32_t ty = 0; ty < th; ++ty) {
                    const uint8_t* from = plane + size_t(th - 1 - ty) * size_t(tw) * size_t(s);
                    uint8_t* to = bytePlane + size_t(ty) * size_t(tw);
                    if (s == 1) {
                        std::memcpy(to, from, size_t(tw));
                        continue;
                    }
                    for (int32_t tx = 0; tx < tw; ++tx) {
                        uint16_t v;
                        std::memcpy(&v, from + size_t(tx) * 2, 2);
                        // The shift works on the value, so the host's byte order does not matter.
                        to[tx] = uint8_t(v >> shift);
                    }
                }
                // Every byte plane is packed alone, so no run reaches from one into the next.
                packedSize += PackMayaRLE(bytePlane, area, pack + packedSize);
            }
            // Packed data is kept only when shorter, so a data size equal to the raw size marks a
            // raw tile. A tie must therefore stay raw.
            const bool usePacked = packedSize < rawSize;
            const int32_t dataSize = usePacked ? packedSize : rawSize;
            if (!usePacked) {
                // Raw: the tile again, interleaved, rows bottom-up, high bytes first.
                if (!FetchTile(image, x, top, tw, th, false, ch * s, tile))
                    return EP_CANCELLED;
                // The raw tile is built over the packed bytes, which are no longer wanted.
                uint8_t* to = pack;
                for (int32_t ty = 0; ty < th; ++ty) {
                    const uint8_t* row = tile + size_t(th - 1 - ty) * size_t(tw) * size_t(planeCount);
                    for (int32_t tx = 0; tx < tw; ++tx, row += planeCount)
                        for (int fc = 0; fc < ch; ++fc) {
                            const uint8_t* sample = row + (image.fileOrderPlanes ? fc : ch - 1 - fc) * s;
                            if (s == 1) {
                                *to++ = *sample;
                                continue;
                            }
                            uint16_t v;
                            std::memcpy(&v, sample, 2);
                            // The second fetch brought unscaled samples again, so they are scaled
                            // once more. A source that works in the tile buffer must refill it
                            // from its original samples, or they would be scaled twice.
                            v = scale(v);
                            *to++ = uint8_t(v >> 8);
                            *to++ = uint8_t(v);
                        }
                }
            }
            w.Id("RGBA");
            // The 8 counts the four corner fields; the padding after the data is not part of the
            // size.
            w.U32(uint32_t(dataSize + 8));
            w.U16(uint32_t(x));
            w.U16(uint32_t(y));
            w.U16(uint32_t(x2));
            w.U16(uint32_t(y2));
            w.Bytes(pack, dataSize);
            const uint8_t zeros[4] = {};
            // Pads to a multiple of four: 5 bytes of data get 3 zeros, 8 bytes get none.
            w.Bytes(zeros, (4 - (dataSize & 3)) & 3);
        }
    }
    const int32_t length = StreamPosition(w.s);
    if (length & 1)
        w.U8(0);
    // The inner form runs to the end of the file, so both sizes come from the same length; each
    // counts from just after its own field.
    w.Patch(innerSizeAt, uint32_t(length - innerSizeAt - 4));
    w.Patch(4, uint32_t(length - 8));
    return w.err;
}

}  // namespace

void MayaTileBytes(const WriteImage& image, int64_t& tile, int64_t& pack)
{
    // 4096 is the 64 x 64 samples of a full tile. 8-bit RGB takes a tile of 12288 bytes and a pack
    // buffer of 24580, room for the packed planes and the byte plane laid out at its end.
    tile = int64_t(MayaChannels(image)) * (image.sixteenBit ? 2 : 1) * 4096;
    pack = 2 * tile + 4;
}

void WriteBandBytes(const WriteImage& image, int32_t bandRows, int64_t& planeBand, int64_t& packedBand)
{
    int colors = 0;
    const int64_t planes = WritePlanes(image, colors);
    // Must agree with the row size in WriteIlbm. An 8-bit grey image 640 wide has 80-byte plane
    // rows, so 64 rows take 40960 bytes and 64 x 8 x 81 = 41472 packed.
    const int64_t planeRowBytes = ((int64_t(image.width) + 15) >> 3) & ~int64_t(1);
    planeBand = planes * bandRows * planeRowBytes;
    packedBand = planes * bandRows * (planeRowBytes + planeRowBytes / 128 + 1);
}

int32_t WriteBandRows(const WriteImage& image, int32_t rowBytes)
{
    int colors = 0;
    const int64_t planes = WritePlanes(image, colors);
    const int64_t planeRowBytes = ((int64_t(image.width) + 15) >> 3) & ~int64_t(1);
    // Grey of 640 pixels has 8 x 80 = 640 plane bytes a row, so 102 rows fit. The inner maximum
    // keeps the divisor above zero.
    int64_t rows = std::min<int64_t>(image.height, 0x10000 / std::max<int64_t>(1, planes * planeRowBytes));
    rows = std::min<int64_t>(rows, 0x10000 / std::max(1, rowBytes));
    // A row too large for 64 KB still gets a band of its own.
    return int32_t(std::max<int64_t>(1, rows));
}

bool WritesMaya(const WriteImage& image)
{
    // A 16-bit image can only be written as Maya: RGB, or grey as alpha alone.
    if (image.mode == WriteMode::Gray)
        return image.sixteenBit;
    return image.mode == WriteMode::RGB && (image.maya || image.sixteenBit);
}

int CountIndexedColors(const uint8_t (*palette)[3])
{
    int i = 255;
    int firstBlack = -1, firstWhite = -1;
    // Stops at entry 0, so at least one colour is counted.
    while (i > 0 && (SameComponents(palette[i], 0) || SameComponents(palette[i], 0xFF)))
        --i;
    int count = i + 1;
    for (int k = 0; k < 256; ++k) {
        if (firstBlack < 0 && SameComponents(palette[k], 0))
            firstBlack = k;
        if (firstWhite < 0 && SameComponents(palette[k], 0xFF))
            firstWhite = k;
    }
    // The first black or white is brought back when it lay in the part cut off, as pixels may use
    // it. Ten colours followed only by black entries give 10, then 11 with the first black.
    if (firstBlack >= count)
        count = firstBlack + 1;
    if (firstWhite >= count)
        count = firstWhite + 1;
    return count;
}

void EstimateIffBytes(const WriteEstimate& e, int32_t& minimum, int32_t& maximum)
{
    const int64_t planes = std::clamp(e.planes, 1, 64);
    const int64_t width = std::max(e.width, 0), height = std::max(e.height, 0);
    const int64_t r = ((width + 15) >> 3) & ~int64_t(1);
    // Images of 24 planes or more hold colours rather than indexes and get no colour map.
    const bool colorMap = !e.maya && planes < 24 && !e.sixteenBit;
    const int64_t header = colorMap ? (int64_t(1) << planes) + 56 : 48;
    // The chunks around the data take more than that header: a colour map's three bytes an
    // entry, a Maya file's forms and the head and padding of every tile.
    int64_t chunks = header;
    if (colorMap)
        chunks = 56 + 3 * (int64_t(1) << planes);
    else if (e.maya)
        chunks = 64 + 20 * ((width + 63) / 64) * ((height + 63) / 64);
    // Two packed bytes can stand for a run of 128, hence a 64th of the row: an 80-byte plane row
    // is put at 3 bytes.
    const int64_t low = header + planes * (r / 64 + 2) * height;
    // One more byte: a body of odd length is padded to an even one.
    const int64_t high = std::max(header, chunks) + planes * (r + r / 128 + 1) * height + 1;
    // The sums are kept in 64 bits and cut to the 32-bit results only here.
    minimum = int32_t(low < INT32_MAX ? low : INT32_MAX);
    maximum = int32_t(high < INT32_MAX ? high : INT32_MAX);
}

void EstimateIffBytes(const WriteImage& image, int32_t& minimum, int32_t& maximum)
{
    int colors = 0;
    WriteEstimate e;
    e.width = image.width;
    e.height = image.height;
    e.maya = WritesMaya(image);
    e.sixteenBit = image.sixteenBit;
    // 16-bit grey is a Maya file of 16-bit alpha alone.
    e.planes = image.mode == WriteMode::Gray && image.sixteenBit ? 16 : WritePlanes(image, colors);
    // Alpha adds a channel as deep as each of the three: 24 planes become 32, and 48 become 64. An
    // ILBM leaves alpha out, so its count stays.
    if (e.maya && image.alpha && image.mode == WriteMode::RGB)
        e.planes += e.planes / 3;
    EstimateIffBytes(e, minimum, maximum);
}

int16_t EncodeIffFile(int32_t file, const WriteImage& image)
{
    // The ILBM header holds width and height in 16 bits; WriteMaya sets a lower limit of its own.
    if (image.width <= 0 || image.height <= 0 || image.width > 0xFFFF || image.height > 0xFFFF ||
        (!image.pixels && !image.source))
        return EP_BAD_PARAMETERS;
    IffStream* s = OpenStream(file, 1);
    if (!s)
        return EP_CANNOT_READ;
    Writer w{s};
    const bool maya = WritesMaya(image);
    int16_t err = maya ? WriteMaya(w, image) : WriteIlbm(w, image);
    // The last patched size still waits in the stream's block, so the close must follow the write,
    // after a failed or cancelled one too, where it frees the buffers.
    CloseStream(s);
    if (err == 0 && w.err != 0)
        err = w.err;
    return err;
}

}  // namespace Amberlode
