#pragma once
// The image sink: the destination into which decoders deliver pixels piece by
// piece. It keeps one 8-bit plane per colour channel and an optional alpha plane;
// an image of more than 0x900000 pixels is stored scaled down to fit the size it
// was given, piece by piece, so that its full-size planes never exist. At the end
// the colour planes can be composited through the alpha plane over the neutral
// background of their mode, and Pixels made from the shared pixel block.
//
// Threading: a sink belongs to the thread that decodes into it.

#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/CBlock.h"

namespace ThumbMetaLib {

constexpr uint64_t kSinkReduceAbove = 0x900000;

struct SinkRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return left >= right || top >= bottom; }
};
// The intersection, all zeros when empty.
SinkRect Intersection(const SinkRect& a, const SinkRect& b);

class ImageSink {
public:
    explicit ImageSink(uint32_t size);
    ImageSink(const SinkRect& bounds, uint32_t size, uint32_t planeCount, uint32_t mode);
    ImageSink(const ImageSink&) = delete;
    ImageSink& operator=(const ImageSink&) = delete;

    // Sets planes, mode and source size and allocates the pixel block; a block
    // beyond 32-bit sizes or exhausted memory raises CSystemError 14.
    void Configure(uint32_t planeCount, uint32_t mode, uint32_t width, uint32_t height);

    void PutRect(const SinkRect& rect, uint32_t plane, const uint8_t* samples, int32_t rowBytes, int32_t columnStep);
    // Floating-point samples 0 to 1; steps in bytes.
    void PutRect32(uint32_t plane, const SinkRect& rect, const uint8_t* samples, int32_t rowBytes, int32_t columnStep);
    void PutTile(const SinkRect& rect, const uint8_t* samples, int32_t rowBytes, int32_t columnStep);
    void SetICCData(const uint8_t* bytes, uint32_t length);
    void SetXMPPacket(const char* packet, uint32_t length);
    void ConvertToRGB();

    std::shared_ptr<Tarvik::CMemoryBlock> GetPixels() const { return pixelBlock; }

    SinkRect destinationBounds;
    SinkRect sourceBounds;
    uint32_t planeCount = 0;
    uint32_t rowBytes = 0;
    uint32_t mode = 0;
    double scale = 1.0;
    std::shared_ptr<Tarvik::CMemoryBlock> pixelBlock;
    std::shared_ptr<Tarvik::CMemoryBlock> alphaBlock;
    std::shared_ptr<Tarvik::CMemoryBlock> iccBlock;
    uint16_t sampleDepth = 8;
    std::string xmpPacket;
    bool xmpPresent = false;
    // How delivered colour samples are already composited: 1 none, 2 over black,
    // 3 over mid-grey, 4 over white.
    uint16_t matte = 1;

private:
    void ApplyBoundsRule(uint32_t fitSize);
    void Store(uint8_t* plane, const SinkRect& rect, const uint8_t* samples, int32_t rowBytes, int32_t columnStep);
    void StoreScaled(uint8_t* plane, const SinkRect& rect, const uint8_t* samples, int32_t rowBytes,
                     int32_t columnStep);
    uint8_t* Plane(uint32_t plane) const;
};

}  // namespace ThumbMetaLib
