// What the decoder reports while it parses. Lossless rotation plugs in here.
#pragma once

#include <cstdint>

#include "jpeg/PVJPEG.h"

namespace PVJPEG {

struct FrameComponent {
    uint8_t id = 0;
    uint8_t h = 1;
    uint8_t v = 1;
    uint8_t tq = 0;
};

struct ScanComponent {
    uint8_t index = 0;  // into the frame's components
    uint8_t h = 1;
    uint8_t v = 1;
    int16_t dcPredictor = 0;
    uint8_t dcTable = 0;
    uint8_t acTable = 0;
};

struct ScanInfo {
    uint8_t count = 0;
    ScanComponent components[4];
    uint8_t ss = 0, se = 0, ah = 0, al = 0;
    uint8_t hMax = 1, vMax = 1;
};

struct HuffmanTable;

// Every slot of the default handler does nothing; AbortCode answers 0.
class DecodeContentHandler {
public:
    virtual void StartOfImage() {}
    virtual void EndOfImage() {}
    virtual void QuantTable(uint8_t /*precision*/, const uint16_t* /*naturalValues*/, uint8_t /*tableNumber*/) {}
    virtual void RestartInterval(uint16_t /*interval*/) {}
    [[nodiscard]] virtual int32_t Frame(uint16_t /*width*/, uint16_t /*height*/, const FrameComponent* /*components*/,
                                        uint8_t /*count*/)
    {
        return 0;
    }
    virtual void Unused5() {}
    virtual void DCHuffmanTable(const HuffmanTable& /*table*/, uint32_t /*four*/) {}
    virtual void ACHuffmanTable(const HuffmanTable& /*table*/, uint32_t /*four*/) {}
    virtual void Scan(const ScanInfo& /*scan*/) {}
    // A block as decoded, zig-zag order.
    virtual void ZigzagBlock(const int16_t* /*block*/, uint32_t /*component*/, uint32_t /*one*/) {}
    // A block in natural (row-major) order.
    virtual void NaturalBlock(const int16_t* /*block*/, uint32_t /*component*/, uint32_t /*one*/) {}
    virtual void Unused11() {}
    virtual void Unused12() {}
    virtual void Unused13() {}
    virtual int32_t AbortCode() { return 0; }
    virtual ~DecodeContentHandler() = default;
};

class DefaultDecodeContentHandler final : public DecodeContentHandler {
public:
    static DefaultDecodeContentHandler& Shared();
};

// Coefficient mode for lossless rotation. The handler is borrowed and must outlive the
// decoder's use of it; null restores the default handler.
void SetDecoderContentHandler(PVJPEGDecoder* decoder, DecodeContentHandler* handler);

// A full-size decode at 1/2 or 1/4 of the picture's size (denominator 2 or 4; 1 restores the
// full size): each output pixel stands for that many pixels across and down, the output is
// the picture's size divided and rounded up, and subsampled components are reconstructed
// at as much of their own resolution as the output holds. A header read reports the size at
// the scale set by then, a content read decodes at the scale set when it begins; the
// one-pixel-per-block decode of the options takes precedence.
// -102 for another denominator or a null decoder.
[[nodiscard]] int32_t SetDecoderScale(PVJPEGDecoder* decoder, uint32_t denominator);

// The size the caller brings the picture of the one-pixel-per-block decode to in the end (a
// thumbnail's). Subsampled colour takes a transform of its own blocks at the output's
// resolution only where that size is finer than the colour's own DC grid along an axis;
// otherwise, and without a call, it is its DC alone, which spares progressive files their
// colour AC scans. UINT32_MAX asks for the colour's full resolution at any picture size.
void SetDecoderFinalSize(PVJPEGDecoder* decoder, uint32_t width, uint32_t height);

// What a content read at the scale set by then holds for a progressive or multi-scan file
// (its coefficients, kept as far as that scale's transforms read them), in bytes; 0 for a
// null decoder or before the header.
uint64_t DecoderImageBufferBytes(PVJPEGDecoder* decoder);

// Decodes every block of every component to handler->NaturalBlock exactly once, in MCU
// order, without producing pixels. Returns 0 or a negative status.
[[nodiscard]] int32_t DecoderReadCoefficients(PVJPEGDecoder* decoder);

}  // namespace PVJPEG
