// Decodes PNG data into planar 8-bit pixmaps: one plane per channel, palette
// images expanded to red, green and blue, transparency as an alpha plane. Only
// 8-bit samples are supported; chunk CRCs are not checked.
//
// The data is outside input: every chunk length is checked against the bytes that
// remain, image sizes are computed in 64 bits and capped, and the image data must
// inflate to exactly the size the header implies.
#pragma once

#include <cstdint>

#include "framework/core/CBlock.h"
#include "framework/core/CMemoryPixmap.h"
#include "framework/core/CStream.h"

namespace Tarvik {

class CPNGFormat {
public:
    struct Pass {
        uint32_t width, height, rowBytes, totalBytes, xStart, yStart, xStep, yStep;
    };

    CPNGFormat() { CPNGFormat::Reset(); }
    virtual ~CPNGFormat();
    virtual void Reset();

    uint32_t width = 0, height = 0;
    uint8_t bitDepth = 0, colorType = 0, compressionMethod = 0, filterMethod = 0, interlaceMethod = 0, channels = 0;
    Pass passes[8] = {};
    uint32_t totalDataSize = 0;
    uint8_t paletteRed[256] = {}, paletteGreen[256] = {}, paletteBlue[256] = {};
    uint32_t transparencyCount = 0;
    uint8_t paletteAlpha[256] = {};
    uint16_t keyRed = 0, keyGreen = 0, keyBlue = 0;
};

class CPNGDecoder : public CPNGFormat {
public:
    // The inflated image data may not exceed this.
    static constexpr uint64_t kMaxDataBytes = uint64_t{1} << 28;

    CPNGDecoder();
    ~CPNGDecoder() override;

    void Reset() override;
    virtual bool HasSignature(CContainer& stream);
    virtual void CheckSignature(CContainer& stream);
    // Reads one chunk into the chunk container; answers its CRC, which nobody checks.
    virtual uint32_t ReadChunk(CContainer& stream, CMemoryContainer& chunk, uint32_t& type, uint32_t& length);
    virtual void ReadHeader(CContainer& stream);
    virtual bool HandleIDAT(CMemoryContainer& chunk, uint32_t length);
    virtual bool HandlePLTE(CMemoryContainer& chunk, uint32_t length);
    virtual bool HandleTRNS(CMemoryContainer& chunk, uint32_t length);
    // cHRM, gAMA, iCCP, sBIT, sRGB, bKGD, hIST, pHYs, sPLT, tIME, iTXt, tEXt, zTXt.
    virtual bool HandleAncillary(uint32_t type, CMemoryContainer& chunk, uint32_t length);
    virtual bool HandleOther(uint32_t type, CMemoryContainer& chunk, uint32_t length);
    virtual bool DispatchChunk(CMemoryContainer& chunk, uint32_t type, uint32_t length);
    virtual void ReadChunks(CContainer& stream);
    // A new pixmap that the caller owns, or null for an unsupported colour type.
    virtual CMemoryPixmap* ReadImage(CContainer& stream);
    virtual CMemoryPixmap* Decode(CContainer& container);

private:
    void ComputePasses();
    void Inflate(CMemoryBlock& data);
    void Unfilter(CMemoryBlock& data);
    void UnfilterPass(uint8_t* rows, const Pass& pass);
    CMemoryPixmap* MakePixmap() const;
    void Spread(const CMemoryBlock& data, CMemoryPixmap& pixmap) const;

    CMemoryBlock idat_;
};

}  // namespace Tarvik
