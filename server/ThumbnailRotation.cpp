// Pixel rotation, and the coding steps that every thumbnail request ends with:
// decoding a stored JPEG thumbnail, fitting and turning pixels, encoding a map.

#include "server/ThumbnailRotation.h"

#include <cstring>
#include <limits>
#include <utility>

#include "foundation/data/Data.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "framework/core/CBlock.h"
#include "framework/core/CStream.h"
#include "server/Delegate.h"
#include "server/Names.h"
#include "thumbmeta/Pixels.h"
#include "thumbmeta/JPEGStream.h"

namespace qmvantor {
namespace {

using ThumbMetaLib::Pixels;

// The first block of the containers that hold a thumbnail's JPEG stream.
constexpr uint32_t kContainerBlock = 4096;
// The most pixels a stored thumbnail may decode to (64 MiB of four-byte pixels): a
// packet is outside input, and its small image may claim any size in its header.
constexpr uint64_t kMaxStoredThumbnailPixels = uint64_t(4096) * 4096;

bool IsInterleaved4(const Pixels& pixels)
{
    return pixels.layout == ThumbMetaLib::kLayoutInterleaved && pixels.channels == 4;
}

// New pixels with the source's description, the sides swapped, the given row bytes
// and memory of their own; null when the source has no memory to turn.
PixelsPtr MakeTurned(const Pixels& source, uint32_t rowBytes, uint32_t planes)
{
    uint64_t size = uint64_t(rowBytes) * source.width * planes;
    if (size > std::numeric_limits<uint32_t>::max())
        return nullptr;
    PixelsPtr turned =
        Pixels::Create(0, 0, false, source.mode, source.layout, source.converted, int32_t(source.channels), false);
    if (!turned)
        return nullptr;
    turned->layout = source.layout;
    turned->channels = source.channels;
    turned->mode = source.mode;
    turned->converted = source.converted;
    turned->width = source.height;
    turned->height = source.width;
    turned->rowBytes = rowBytes;
    turned->AdoptPixelBlock(new Tarvik::CMemoryBlock(uint32_t(size)));
    if (!turned->GetAddress() && size != 0)
        return nullptr;
    return turned;
}

// One plane (or the whole interleaved image) of pixels of `bytes` bytes each, turned
// a quarter clockwise: destination (x', y') is source (y', H-1-x').
void TurnPlane(const uint8_t* source, uint32_t sourceRow, uint32_t width, uint32_t height, uint8_t* destination,
               uint32_t destinationRow, uint32_t bytes)
{
    for (uint32_t y = 0; y < width; ++y) {
        uint8_t* out = destination + size_t(y) * destinationRow;
        const uint8_t* column = source + size_t(y) * bytes;
        for (uint32_t x = 0; x < height; ++x) {
            const uint8_t* in = column + size_t(height - 1 - x) * sourceRow;
            std::memcpy(out + size_t(x) * bytes, in, bytes);
        }
    }
}

// Exchanges the pixel at (x, y) with the one at (W-1-x, H-1-y), for every pixel.
void ReversePlane(uint8_t* base, uint32_t rowBytes, uint32_t width, uint32_t height, uint32_t bytes)
{
    if (width == 0 || height == 0)
        return;
    uint8_t swap[4];
    for (uint32_t top = 0, bottom = height - 1; top <= bottom; ++top, --bottom) {
        uint8_t* a = base + size_t(top) * rowBytes;
        uint8_t* b = base + size_t(bottom) * rowBytes;
        // On the middle row of an odd height, only its first half is exchanged with
        // its second.
        uint32_t count = top == bottom ? width / 2 : width;
        for (uint32_t x = 0; x < count; ++x) {
            uint8_t* p = a + size_t(x) * bytes;
            uint8_t* q = b + size_t(width - 1 - x) * bytes;
            std::memcpy(swap, p, bytes);
            std::memcpy(p, q, bytes);
            std::memcpy(q, swap, bytes);
        }
        if (bottom == 0)
            break;
    }
}

// Exchanges the pixel at (x, y) with the one at (W-1-x, y), for every pixel.
void MirrorPlane(uint8_t* base, uint32_t rowBytes, uint32_t width, uint32_t height, uint32_t bytes)
{
    uint8_t swap[4];
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = base + size_t(y) * rowBytes;
        for (uint32_t x = 0; x < width / 2; ++x) {
            uint8_t* p = row + size_t(x) * bytes;
            uint8_t* q = row + size_t(width - 1 - x) * bytes;
            std::memcpy(swap, p, bytes);
            std::memcpy(p, q, bytes);
            std::memcpy(q, swap, bytes);
        }
    }
}

}  // namespace

void MirrorPixels(Pixels& pixels)
{
    uint8_t* base = pixels.GetAddress();
    if (!base)
        return;
    if (pixels.layout == ThumbMetaLib::kLayoutPlanar) {
        size_t plane = size_t(pixels.rowBytes) * pixels.height;
        for (uint32_t c = 0; c < pixels.channels; ++c)
            MirrorPlane(base + c * plane, pixels.rowBytes, pixels.width, pixels.height, 1);
    } else if (IsInterleaved4(pixels)) {
        MirrorPlane(base, pixels.rowBytes, pixels.width, pixels.height, 4);
    }
}

void Rotate180Interleaved(Pixels& pixels)
{
    if (!IsInterleaved4(pixels) || !pixels.GetAddress())
        return;
    ReversePlane(pixels.GetAddress(), pixels.rowBytes, pixels.width, pixels.height, 4);
}

void Rotate180Planar(Pixels& pixels)
{
    uint8_t* base = pixels.GetAddress();
    if (!base)
        return;
    size_t plane = size_t(pixels.rowBytes) * pixels.height;
    for (uint32_t c = 0; c < pixels.channels; ++c)
        ReversePlane(base + c * plane, pixels.rowBytes, pixels.width, pixels.height, 1);
}

PixelsPtr Rotate90Interleaved(const PixelsPtr& pixels)
{
    if (!IsInterleaved4(*pixels) || !pixels->GetAddress())
        return pixels;
    uint64_t rowBytes = uint64_t(pixels->height) * 4;
    if (rowBytes > std::numeric_limits<uint32_t>::max())
        return pixels;
    PixelsPtr turned = MakeTurned(*pixels, uint32_t(rowBytes), 1);
    if (!turned)
        return pixels;
    TurnPlane(pixels->GetAddress(), pixels->rowBytes, pixels->width, pixels->height, turned->GetAddress(),
              turned->rowBytes, 4);
    return turned;
}

PixelsPtr Rotate90Planar(const PixelsPtr& pixels)
{
    if (!pixels->GetAddress())
        return pixels;
    uint64_t rowBytes = (uint64_t(pixels->height) + 3) & ~uint64_t(3);
    if (rowBytes > std::numeric_limits<uint32_t>::max())
        return pixels;
    PixelsPtr turned = MakeTurned(*pixels, uint32_t(rowBytes), pixels->channels);
    if (!turned)
        return pixels;
    size_t sourcePlane = size_t(pixels->rowBytes) * pixels->height;
    size_t turnedPlane = size_t(turned->rowBytes) * turned->height;
    for (uint32_t c = 0; c < pixels->channels; ++c) {
        TurnPlane(pixels->GetAddress() + c * sourcePlane, pixels->rowBytes, pixels->width, pixels->height,
                  turned->GetAddress() + c * turnedPlane, turned->rowBytes, 1);
    }
    return turned;
}

PixelsPtr RotatePixels(PixelsPtr pixels, int32_t degrees)
{
    if (!pixels)
        return pixels;
    if (degrees & kMirrorFirst) {
        MirrorPixels(*pixels);
        degrees &= ~kMirrorFirst;
    }
    if (degrees >= 180) {
        switch (pixels->layout) {
            case ThumbMetaLib::kLayoutNone: return pixels;
            case ThumbMetaLib::kLayoutPlanar: Rotate180Planar(*pixels); break;
            case ThumbMetaLib::kLayoutInterleaved: Rotate180Interleaved(*pixels); break;
            default: break;
        }
        degrees -= 180;
    }
    if (degrees >= 90) {
        switch (pixels->layout) {
            case ThumbMetaLib::kLayoutNone: return pixels;
            case ThumbMetaLib::kLayoutPlanar: pixels = Rotate90Planar(pixels); break;
            case ThumbMetaLib::kLayoutInterleaved: pixels = Rotate90Interleaved(pixels); break;
            default: break;
        }
    }
    return pixels;
}

// ---- the delegate's coding steps

namespace {

// The stored bytes in a container, read from the start.
bool FillStoredThumbnailContainer(const XMPThumbnailRecord& record, Tarvik::CMemoryContainer& container)
{
    if (record.image.empty() || record.image.size() > std::numeric_limits<uint32_t>::max())
        return false;
    container.Write(record.image.data(), uint32_t(record.image.size()));
    container.SetLength(record.image.size());
    container.SetPosition(0);
    return true;
}

// The frame header's size when the bytes are a JPEG stream that our codec reads and
// its pixels stay within kMaxStoredThumbnailPixels; false otherwise.
bool StoredJPEGFrameSize(Tarvik::CMemoryContainer& container, uint32_t* width, uint32_t* height)
{
    ThumbMetaLib::ThumbnailInfo info;
    ThumbMetaLib::FBJPEGStream().ReadInfo(&container, &info);
    container.SetPosition(0);
    *width = info.width;
    *height = info.height;
    return info.width > 0 && info.height > 0 && uint64_t(info.width) * info.height <= kMaxStoredThumbnailPixels;
}

}  // namespace

bool Delegate::StoredThumbnailIsSound(const XMPThumbnailRecord& record)
{
    Tarvik::CMemoryContainer container(kContainerBlock);
    uint32_t width = 0, height = 0;
    if (record.format != "JPEG" || !FillStoredThumbnailContainer(record, container) ||
        !StoredJPEGFrameSize(container, &width, &height))
        return false;
    return int64_t(width) == record.width && int64_t(height) == record.height;
}

PixelsPtr Delegate::DecodeThumbnailRecord(const XMPThumbnailRecord& record)
{
    Tarvik::CMemoryContainer container(kContainerBlock);
    uint32_t width = 0, height = 0;
    if (!FillStoredThumbnailContainer(record, container) || !StoredJPEGFrameSize(container, &width, &height))
        return nullptr;
    PixelsPtr pixels;
    ThumbMetaLib::DecodeJPEG(pixels, &container, 0, false);
    return pixels;
}

PixelsPtr Delegate::FitAndRotate(PixelsPtr pixels, int32_t size, int32_t degrees)
{
    if (!pixels)
        return pixels;
    if (size > 0) {
        if (PixelsPtr scaled = pixels->ScaleToFit(uint32_t(size), ThumbMetaLib::ScaleChoice::kResizer))
            pixels = std::move(scaled);
    }
    if (degrees != 0)
        pixels = RotatePixels(std::move(pixels), degrees);
    return pixels;
}

PixelsPtr Delegate::DecodeFitAndRotate(const XMPThumbnailRecord& record, int32_t size, int32_t degrees)
{
    PixelsPtr pixels = DecodeThumbnailRecord(record);
    if (!pixels)
        return nullptr;
    return FitAndRotate(std::move(pixels), size, degrees);
}

qmfoundation::data::IQMMap* Delegate::EncodeThumbnail(const PixelsPtr& pixels, int32_t quality)
{
    using namespace qmfoundation::data;
    if (!pixels || quality < 0)
        return nullptr;
    Tarvik::CMemoryContainer container(kContainerBlock);
    // A stream that the encoder gave up on is cut short or empty: no thumbnail.
    if (!pixels->EncodeJPEG(&container, uint32_t(quality), false))
        return nullptr;
    uint64_t length = container.GetLength();
    if (length == 0 || length > uint64_t(std::numeric_limits<int32_t>::max()))
        return nullptr;
    return IQMMap::MakeFromPairs(names::kMimeType, qmfoundation::impl::QMLiteral::Intern("image/jpeg"), names::kFormat,
                                 qmfoundation::impl::QMLiteral::Intern("JPEG"), names::kWidth,
                                 IQMNumber::MakeInt32(int32_t(pixels->width)), names::kHeight,
                                 IQMNumber::MakeInt32(int32_t(pixels->height)), names::kData,
                                 IQMData::Make(container.GetData(), int32_t(length)), nullptr);
}

}  // namespace qmvantor
