// The encoder as the swatch-book plug-in carries it: options in one flag word,
// rows pulled from a requester object, metadata from a provider, bytes pushed
// into an output-stream object. The same tables, transform, quantiser, Huffman
// fitting, entropy coder and markers as the codec's encoder.
#pragma once

#include <cstdint>

#include "jpeg/EncoderStream.h"
#include "jpeg/PVJPEG.h"

namespace RWJPEG {

enum : uint32_t {
    kGrey = 0x1,
    kRGB = 0x2,
    kCMYK = 0x4,
    kPlanar = 0x8,        // one plane per channel
    kInterleaved = 0x10,  // 4-byte pixels
    kLeadingByte = 0x20,  // RGB with one leading byte per pixel
    kOrderRGB = 0x40,     // interleaved R, G, B; otherwise B, G, R
    kOrderBGR = 0x80,
    kBaseline = 0x100,
    kExtended = 0x200,
    kProgressive = 0x400,
    kCoefficients = 0x800,  // not supported by this build
    kSampledStatistics = 0x1000,
    kFullStatistics = 0x2000,
};

// Builds the colour-conversion tables; they are fixed at compile time, so
// this only keeps the plug-in's start-up order.
void InitColorTables();

struct EncodeOptions {
    uint32_t flags = kRGB | kInterleaved | kBaseline;
    uint32_t quality = 8;
    // Level 0 to 12: the quantisation tables of the level.
    void SetQualityLevel(uint32_t level) { quality = level; }
};

// Supplies rows on request: the encoder sets firstRow and rowCount and calls
// RequestRows, which points channels at the first pixel of firstRow (channel k
// at byte offset k of an interleaved pixel, or plane k) and sets rowStride.
class RowMemoryRequester {
public:
    virtual bool RequestRows() = 0;
    virtual ~RowMemoryRequester() = default;

    uint32_t firstRow = 0;
    uint32_t rowCount = 0;
    uint8_t* channels[4] = {};
    int32_t rowStride = 0;
};

// Slot 1 Flush and slot 2 WriteDirect are the ones an output object overrides.
using JPEGOutputStream = PVJPEG::JPEGOutputStream;

// Hands out the segments to write after the start of image, one per call.
class MetaDataProvider {
public:
    // False when there are no more segments.
    virtual bool NextSegment(uint16_t* appNumber, const uint8_t** bytes, uint16_t* length) = 0;
    virtual ~MetaDataProvider() = default;
};

struct EncoderState {
    EncoderState(RowMemoryRequester* rows, uint16_t width, uint16_t height) : rows(rows), width(width), height(height)
    {
    }
    RowMemoryRequester* rows;
    uint16_t width;
    uint16_t height;
};

// Encodes the whole image. readyMade (optional) holds complete segments written
// before the provider's; bytesPerPixel is the step between interleaved pixels.
// Returns 0 or a negative status of the codec.
[[nodiscard]] int32_t Encode(EncoderState& state, JPEGOutputStream& stream, const EncodeOptions& options,
                             MetaDataProvider* metadata, const PVJPEGData* readyMade, uint32_t bytesPerPixel);

}  // namespace RWJPEG
