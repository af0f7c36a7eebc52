#pragma once
// A reader of layered-image documents (PSD and PSB): the header, the colour-mode
// data, the image resources the system uses (resolution, ICC profile, XMP) and the
// stored composite image, raw, RLE or zlib-compressed, at 1, 8, 16 and 32 bits.
// The layer records are found and handed out (Layers.h); compositing them is the
// caller's business. Spot channels of the stored image are reduced beside it.
//
// Every length, count and size read from the file is checked against what remains
// before anything is allocated; a bad file raises DocumentError.
//
// Threading: one document belongs to one caller at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::imaging {

enum ImageMode : uint32_t {
    kModeBitmap = 0,
    kModeGray = 1,
    kModeIndexed = 2,
    kModeRGB = 3,
    kModeCMYK = 4,
    kModeMultichannel = 7,
    kModeDuotone = 8,
    kModeLab = 9,
};

// Largest sides of the two versions of the format.
constexpr uint32_t kMaxSidePSD = 30000;
constexpr uint32_t kMaxSidePSB = 300000;
constexpr uint32_t kMaxChannels = 56;
// Most bytes one zlib-compressed composite may inflate to, and most pixels a
// reduced image may have (a request for full size of a huge document is refused).
constexpr uint64_t kMaxInflatedBytes = uint64_t(1) << 30;
constexpr uint64_t kMaxOutputPixels = uint64_t(1) << 28;
// Most bytes kept of one image resource.
constexpr uint32_t kMaxResourceBytes = 64u << 20;

// Called with the bytes a reading is about to hold, sized from the header, before it
// allocates them. It may wait; an exception it throws ends the reading and reaches
// the caller unchanged.
using ReserveBytes = std::function<void(uint64_t bytes)>;

// Called every few rows of a reading (and every few megabytes it inflates), so that a
// reading can be stopped: an exception it throws ends the reading and reaches the
// caller unchanged.
using StopCheck = std::function<void()>;

class DocumentError : public std::runtime_error {
public:
    explicit DocumentError(const std::string& what) : std::runtime_error(what) {}
};

// Random-access bytes of a document. Read answers false when fewer bytes remain.
class Source {
public:
    virtual ~Source() = default;
    virtual uint64_t Size() = 0;
    virtual bool ReadAt(uint64_t offset, void* buffer, uint64_t count) = 0;
};

class MemorySource : public Source {
public:
    MemorySource(const uint8_t* data, uint64_t size) : data(data), size(size) {}
    uint64_t Size() override { return size; }
    bool ReadAt(uint64_t offset, void* buffer, uint64_t count) override;

private:
    const uint8_t* data;
    uint64_t size;
};

// An 8-bit reduction of the composite: one plane per output channel, each
// width x height bytes, rows packed. Bitmap, duotone and multichannel come out as
// one gray plane, indexed as three RGB planes; the other modes keep their
// channels as stored (CMYK samples as stored: 255 is no ink), the transparency
// plane last.
struct Reduced {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mode = 0;  // 1, 3, 4 or 9
    uint32_t colorChannels = 0;
    bool transparency = false;
    std::vector<std::vector<uint8_t>> planes;
    // The spot channels of the stored image, reduced alike (stored values: 255 is no
    // ink), in the order of SpotInks().
    std::vector<std::vector<uint8_t>> spots;
};

// How the document shows one of its extra channels: a colour (colour space and
// four 16-bit components as the format stores them), a solidity or opacity 0..100,
// and its kind (0 and 1 alpha channels, 2 a spot colour).
struct ChannelInk {
    uint16_t space = 0;
    uint16_t color[4] = {};
    uint16_t opacity = 100;
    uint8_t kind = 0;
};
constexpr uint8_t kInkSpot = 2;

class Document {
public:
    // Reads the header and every section before the pixels; raises DocumentError.
    // The row tables or the inflated composite are reserved through `reserve`, and so
    // is what Reduce holds. `stop` is asked from the reading's loops.
    explicit Document(Source& source, ReserveBytes reserve = {}, StopCheck stop = {});
    // Asks the caller's stop check; work built on the document (layer compositing) asks it too.
    void AskStop() const;

    uint32_t Version() const { return version; }
    uint32_t Width() const { return width; }
    uint32_t Height() const { return height; }
    uint32_t Depth() const { return depth; }
    uint32_t Mode() const { return mode; }
    uint32_t Channels() const { return channels; }
    uint32_t Compression() const { return compression; }
    // Colour channels of the mode (bitmap, gray, indexed, duotone and multichannel: 1).
    uint32_t ColorChannels() const;
    // True when the channel after the colour channels holds the composite's
    // transparency (the layer count is stored negative).
    bool HasTransparency() const { return transparency; }
    double Resolution() const { return resolution; }
    const std::vector<uint8_t>& ICCProfile() const { return icc; }
    const std::vector<uint8_t>& XMP() const { return xmp; }

    // Reduces the composite to fit size x size (never enlarging; size 0 keeps the
    // full size) by averaging the source samples that each output pixel covers,
    // reading the rows in order. Raises DocumentError, also when the file stores no
    // composite.
    Reduced Reduce(uint32_t size);
    // The same reduction of full-size 8-bit planes (width x height each, the colour
    // planes first, a transparency plane after them when there is one).
    Reduced ReduceCanvas(uint32_t size, const std::vector<std::vector<uint8_t>>& planes, uint32_t colorPlanes);

    // Whether the file stores a composite at all, and whether its resources say the
    // stored one is the real picture (documents saved without it store a blank one).
    bool CompositeStored() const { return compositeStored; }
    bool CompositeKept() const { return compositeKept; }
    // Where the layer count, records and channel pixels lie; empty when there are none.
    uint64_t LayerInfoBegin() const { return layerBegin; }
    uint64_t LayerInfoEnd() const { return layerEnd; }
    Source& Bytes() const { return source; }
    // The ink record of duotone documents (their colour-mode data, else their duotone
    // image resource); empty otherwise.
    const std::vector<uint8_t>& DuotoneData() const { return duotone; }
    // The inks of the spot channels that Reduce hands out, in the same order.
    std::vector<ChannelInk> SpotInks() const;

private:
    using RowFetch = std::function<void(uint32_t channel, uint32_t row, uint8_t* out)>;
    void ReduceFrom(uint32_t size, const std::vector<uint32_t>& read, uint32_t outPlanes, uint32_t sampleDepth,
                    uint64_t sampleRowBytes, bool expandPalette, const RowFetch& fetch, Reduced& r);
    void FindLayers(uint64_t at, uint64_t end);
    // Layer count, records and pixels at [at, at + length), cut to the section by the
    // caller (the records then fail when they are read); the count's sign tells
    // whether the composite has a transparency channel.
    void TakeLayerInfo(uint64_t at, uint64_t length);
    void ReadDisplayInfo(const std::vector<uint8_t>& bytes, bool versioned);
    void ReadHeader();
    void ReadResources(uint64_t offset, uint64_t length);
    void PrepareImageData(uint64_t offset);
    void ReadRow(uint32_t channel, uint32_t row, uint8_t* out);

    void Reserve(uint64_t bytes) const;

    Source& source;
    ReserveBytes reserve;
    StopCheck stop;
    uint64_t fileSize = 0;
    uint32_t version = 0;
    uint32_t channels = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t mode = 0;
    uint32_t compression = 0;
    bool transparency = false;
    double resolution = 0;
    std::vector<uint8_t> palette;  // 768 bytes for indexed documents
    std::vector<uint8_t> icc;
    std::vector<uint8_t> xmp;
    std::vector<uint8_t> duotone;
    std::vector<ChannelInk> inks;        // one per extra channel after the transparency
    std::vector<uint32_t> spotChannels;  // indices into inks of the spot channels
    bool compositeStored = true;
    bool compositeKept = true;
    uint64_t layerBegin = 0;
    uint64_t layerEnd = 0;
    uint64_t rowBytes = 0;
    uint64_t dataOffset = 0;
    // RLE: the byte count of every row, and per channel the next row and its offset.
    std::vector<uint32_t> rowCounts;
    std::vector<uint32_t> nextRow;
    std::vector<uint64_t> nextOffset;
    std::vector<uint8_t> packed;
    // zlib: the whole inflated image data.
    std::vector<uint8_t> inflated;
};

// The sides of a reduction of a width x height image to fit size x size (never
// enlarging; size 0 keeps the full size), as Document::Reduce makes them.
void FitSides(uint32_t width, uint32_t height, uint32_t size, uint32_t& outWidth, uint32_t& outHeight);

// Answers "PSD", "PSB" or "TIFF" when the first 32 bytes say so, else empty.
std::string Sniff(const uint8_t* first, uint64_t count);

}  // namespace platform::imaging
