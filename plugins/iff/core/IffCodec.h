// The run-length packers and bit-plane converters of Amiga ILBM and Maya IFF images,
// and a reader that turns either kind of file into pixels.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <functional>
#include <vector>

namespace Amberlode {

// ByteRun1: unpacks into exactly `outSize` bytes; data that would run past is cut off.
// Answers the packed bytes used, or -1 when the input ends first.
int32_t UnpackByteRun1(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outSize);
// Packs one plane row; `out` holds at least size + size / 128 + 1 bytes. Answers its length.
int32_t PackByteRun1(const uint8_t* in, int32_t size, uint8_t* out);
int32_t UnpackMayaRLE(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outSize);
int32_t PackMayaRLE(const uint8_t* in, int32_t size, uint8_t* out);

// Interleaved plane rows (planeRowBytes each) to pixels of (planes + 7) / 8 bytes.
void PlanesToChunky(const uint8_t* planeRows, int planes, int32_t planeRowBytes, int32_t width, uint8_t* pixels);
void ChunkyToPlanes(const uint8_t* pixels, int planes, int32_t planeRowBytes, int32_t width, uint8_t* planeRows);
// One row of HAM indices to RGB triples: two control bits above `hamBits` colour bits
// (4 for HAM6, 6 for HAM8). A modify code sets a component's high bits; `keepLowBits`
// keeps the component's other bits from the pixel before, else a 4-bit value is widened
// to 8 by repeating it.
void DecodeHAM(const uint8_t* indices, int32_t width, const uint8_t (*colorMap)[3], int hamBits, bool keepLowBits,
               uint8_t* rgb);

// Zeroed bytes that cost nothing until written: a large block comes from the system
// already zero, so a cancelled decode never pays for filling it.
class ZeroedBytes {
public:
    // False when the memory cannot be had.
    bool assign(size_t size, uint8_t)
    {
        bytes_.reset(static_cast<uint8_t*>(std::calloc(size ? size : 1, 1)));
        size_ = bytes_ ? size : 0;
        return bytes_ != nullptr;
    }
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    uint8_t& operator[](size_t i) { return bytes_.get()[i]; }
    const uint8_t& operator[](size_t i) const { return bytes_.get()[i]; }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> bytes_;
    size_t size_ = 0;
};

struct DecodedImage {
    int32_t width = 0;
    int32_t height = 0;
    int channels = 0;        // 1 indexed/bitmap-as-indexed, 3 RGB, 4 RGBA; a depth plane adds one
    int colourChannels = 0;  // the channels before the depth plane
    int bytesPerSample = 1;  // 2 for 16-bit Maya
    bool indexed = false;
    // One palette bit, no mask plane, and a palette of white then black (bitmap) or
    // black then white (bitmap with its bits inverted): pixels stay indexes 0 and 1.
    bool bitmap = false;
    bool invertBits = false;
    uint8_t palette[256][3] = {};
    bool maya = false;
    int xAspect = 1, yAspect = 1;
    ZeroedBytes pixels;  // top-down, samples big-endian when 16-bit
};

// Where a reader's band memory comes from: the plug-in lends it the host's buffers.
class BandMemory {
public:
    virtual ~BandMemory() = default;
    // `size` bytes that stay in place until freed, or null; `id` names them to Free.
    virtual uint8_t* Take(int32_t size, intptr_t& id) = 0;
    virtual void Free(intptr_t id) = 0;
};

// One Maya tile as read: `planes` planes of width x height samples from host plane
// `firstPlane` on, rows top-down, samples big-endian when 16-bit; planar (a plane after
// another) when the file packed it, else interleaved (every plane's sample a pixel). The
// pixels lie in the reader's tile band, which the receiver may change in place.
struct IffTile {
    int32_t left = 0, top = 0, width = 0, height = 0;
    int firstPlane = 0, planes = 0, bytesPerSample = 1;
    bool interleaved = false;
    uint8_t* pixels = nullptr;
};

// The header a read parsed, as the plug-in keeps it between calls. Positions are file
// offsets; 0 for a colour map means none.
struct IffHeaderFields {
    int bitPlanes = 0;    // ILBM planes; Maya bits a pixel of the colour channels
    int paletteBits = 0;  // the destination depth
    int masking = 0;
    int compression = 0;
    uint16_t planePick = 0xFFFF, planeOnOff = 0, planeMask = 0xFFFF;
    int32_t fileSize = 0;
    int32_t colorMapPosition = 0;
    int32_t bodyPosition = 0;
    int32_t bodySize = 0;
    int32_t mayaCompression = 0;
};

// Reads a file a band at a time: the header at open, then ILBM rows as each band is asked
// for, or Maya tiles one at a time; no more than a band or a tile is ever held.
class IffBandReader {
public:
    IffBandReader();
    ~IffBandReader();
    IffBandReader(const IffBandReader&) = delete;
    IffBandReader& operator=(const IffBandReader&) = delete;
    // Header, colour map and the check that the data can fill the declared size: `image`
    // gets everything but its pixels.
    [[nodiscard]] int16_t Open(int32_t file, DecodedImage& image);
    // ILBM rows a band holds: its packed data within 32 KB, its host rows of
    // `hostRowBytes` within 64 KB; at least one.
    int32_t BandRows(int32_t hostRowBytes) const;
    // ILBM: takes from `memory` the bands for `bandRows` rows at a time: the plane band, the
    // packed band of a packed file and the HAM row of a HAM image. Maya: the tile's data, its
    // byte planes and the tile band. `memory` outlives the reader, which gives them back
    // when it ends.
    [[nodiscard]] int16_t TakeBands(int32_t bandRows, BandMemory& memory);
    // ILBM: the next `rows` rows (at most the band's) into `out` as `DecodedImage` lays them out.
    // `stop` is asked before each row (true ends the read with EP_CANCELLED), and `rowDone`
    // told the rows of the image done after each.
    [[nodiscard]] int16_t ReadRows(int32_t rows, uint8_t* out, const std::function<bool()>& stop = {},
                                   const std::function<void(int32_t)>& rowDone = {});
    // A bitmap: the next `rows` rows left in the plane band as they are stored, a row of
    // plane row bytes each, 1 black.
    [[nodiscard]] int16_t ReadBitmapRows(int32_t rows);
    uint8_t* PlaneBand() const;
    // Maya: where each tile is delivered.
    uint8_t* TileBand() const;
    // ILBM: bytes of one plane row, ((width + 15) >> 3) rounded down to even.
    int32_t PlaneRowBytes() const;
    // After `Open`: the header as parsed.
    IffHeaderFields HeaderFields() const;
    // Maya, after `TakeBands`: every tile in file order; an error from `deliver` ends the
    // read with it.
    [[nodiscard]] int16_t ReadTiles(const std::function<int16_t(const IffTile&)>& deliver,
                                    const std::function<bool()>& stop = {});

private:
    // The next `rows` rows of plane rows into the plane band.
    [[nodiscard]] int16_t ReadPlaneRows(int32_t rows);

    struct State;
    std::unique_ptr<State> state_;
};

// Reads a whole file through the buffered stream, its bands from `memory`; 0 or the error. `stop`, when given,
// is asked between rows and tiles: true ends the decode with EP_CANCELLED; `rowDone` is told
// the ILBM rows done after each. A header whose
// data cannot cover the size it declares is refused before any pixel memory is taken.
[[nodiscard]] int16_t DecodeIffFile(int32_t file, DecodedImage& image, BandMemory& memory,
                                    const std::function<bool()>& stop = {},
                                    const std::function<void(int32_t)>& rowDone = {});

}  // namespace Amberlode

namespace Amberlode {

enum class WriteMode { Bitmap, Gray, Indexed, RGB };

// What a write is given: rows top-down; bitmap one byte a pixel (1 = black), grey and
// indexed one byte, RGB three samples of one byte, or of two (native order, 0..maxValue)
// when sixteenBit; alpha adds a fourth sample (Maya only). 16-bit grey is written as a
// Maya file of alpha alone, which reads back as 16-bit grey.
struct WriteImage {
    WriteMode mode = WriteMode::RGB;
    int32_t width = 0;
    int32_t height = 0;
    bool sixteenBit = false;
    int32_t maxValue = 32768;  // the largest 16-bit sample: 32768 or 65535 as hosts keep them
    bool alpha = false;
    bool maya = false;  // RGB only; 16-bit images are always written as Maya
    uint8_t palette[256][3] = {};
    const uint8_t* pixels = nullptr;
    // When set, asked in turn for each ILBM band (whole rows, top-down) or Maya tile instead
    // of reading `pixels`: answers `rows` rows of `width` pixels from (left, top), laid out
    // as `pixels` would be, or, when `planar`, a plane of the rows after another; null ends
    // the write. A Maya tile is asked for planar, and again interleaved when it is stored raw.
    std::function<const uint8_t*(int32_t left, int32_t top, int32_t width, int32_t rows, bool planar)> source;
    // ILBM rows of a non-bitmap image, when set: `rowStarting` is asked before each row is
    // converted (true ends the write with EP_CANCELLED), `rowDone` told the rows done after.
    std::function<bool(int32_t row)> rowStarting;
    std::function<void(int32_t rows)> rowDone;
    int32_t bandRows = 0;  // ILBM rows a band; 0 for `WriteBandRows` of the pixel rows
    // The ILBM plane band and packed band for `bandRows` rows, as `WriteBandBytes` sizes
    // them, when the caller lends them; null: the encoder takes its own.
    uint8_t* planeBand = nullptr;
    uint8_t* packedBand = nullptr;
    // The Maya tile band and pack buffer, as `MayaTileBytes` sizes them, when the caller
    // lends them; null: the encoder takes its own.
    uint8_t* tileBand = nullptr;
    uint8_t* packBand = nullptr;
    // A bitmap's rows come as plane rows (((width + 15) >> 3) rounded down to even bytes,
    // 1 black) instead of a byte a pixel.
    bool planarBitmap = false;
    // `source` answers a Maya tile's planes (or samples) in the file's channel order, the
    // last of `pixels`' order first.
    bool fileOrderPlanes = false;
};

// What an estimate goes by: the header a write chose, planes counting every bit of a
// pixel (an alpha plane too).
struct WriteEstimate {
    int32_t width = 0;
    int32_t height = 0;
    int planes = 0;
    bool sixteenBit = false;
    bool maya = false;
};

// Whether the image is written as a Maya file rather than an ILBM.
bool WritesMaya(const WriteImage& image);

// The bytes of an ILBM write's plane band and packed band of `bandRows` rows.
void WriteBandBytes(const WriteImage& image, int32_t bandRows, int64_t& planeBand, int64_t& packedBand);

// The bytes of a Maya write's tile band (a tile of every byte plane) and pack buffer.
void MayaTileBytes(const WriteImage& image, int64_t& tile, int64_t& pack);

// ILBM rows a write band holds: its plane rows and its `rowBytes` rows within 64 KB.
int32_t WriteBandRows(const WriteImage& image, int32_t rowBytes);

// The colours an indexed image needs: trailing black or white entries are left out.
int CountIndexedColors(const uint8_t (*palette)[3]);
// The smallest and largest file a write can make, clamped to INT32_MAX.
void EstimateIffBytes(const WriteEstimate& estimate, int32_t& minimum, int32_t& maximum);
void EstimateIffBytes(const WriteImage& image, int32_t& minimum, int32_t& maximum);
// Writes the whole file through the buffered stream; 0 or the error.
[[nodiscard]] int16_t EncodeIffFile(int32_t file, const WriteImage& image);

}  // namespace Amberlode
