/*
 * Gathers decoded pieces into 8-bit planes that lie one after another in a single block. The
 * bounds constructor or Configure fixes scale, row stride and memory, and has to come before the
 * first piece. Each piece is clipped, then copied by Store or first shrunk by StoreScaled. Alpha
 * goes to a block of its own with the same stride. ConvertToRGB runs once, after the last piece,
 * because it composites in place and leaves the matte field as it was.
 */
#include "thumbmeta/formats/ImageSink.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/core/CException.h"
#include "pixelprocs/Conv.h"
#include "pixelprocs/blnd/BlendMatte.h"
#include "thumbmeta/ThumbError.h"
#include "thumbmeta/Pixels.h"
#include "thumbmeta/Resample.h"

namespace ThumbMetaLib {
namespace {

std::shared_ptr<Tarvik::CMemoryBlock> NewBlock(uint64_t size)
{
    // The size is checked in 64 bits before it is narrowed: three planes of 40000 by 40000 need
    // 4.8 billion bytes and are refused instead of wrapping to a small block.
    if (size > UINT32_MAX)
        ThrowOutOfMemory();
    try {
        return std::make_shared<Tarvik::CMemoryBlock>(uint32_t(size));
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    }
}

// The routines that take a matte off a plane and put one on, by matte field value
// (2 black, 3 mid-grey, 4 white).
pixelprocs::blnd::Matte8Fn RemoveMatte(uint16_t matte)
{
    namespace blnd = pixelprocs::blnd;
    // Any value but 2 or 3 selects white, so callers must keep 1, which means no matte, away from
    // here.
    return pixelprocs::Routine(matte == 2   ? blnd::kRemoveBlackMatte8Slot
                               : matte == 3 ? blnd::kRemoveGreyMatte8Slot
                                            : blnd::kRemoveWhiteMatte8Slot);
}

pixelprocs::blnd::Matte8Fn AddMatte(uint16_t matte)
{
    namespace blnd = pixelprocs::blnd;
    return pixelprocs::Routine(matte == 2   ? blnd::kAddBlackMatte8Slot
                               : matte == 3 ? blnd::kAddGreyMatte8Slot
                                            : blnd::kAddWhiteMatte8Slot);
}

}  // namespace

SinkRect Intersection(const SinkRect& a, const SinkRect& b)
{
    SinkRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
    if (r.IsEmpty())
        return SinkRect{};
    return r;
}

ImageSink::ImageSink(uint32_t size)
{
    destinationBounds =
        SinkRect{0, 0, int32_t(std::min<uint32_t>(size, INT32_MAX)), int32_t(std::min<uint32_t>(size, INT32_MAX))};
    // One byte per sample, with rows padded to a multiple of four: a width of 5 takes 8 bytes, a
    // width of 4 takes 4.
    rowBytes = uint32_t(((uint64_t(destinationBounds.right) * 8 + 31) >> 3) & ~uint64_t(3));
}

ImageSink::ImageSink(const SinkRect& bounds, uint32_t size, uint32_t planes, uint32_t imageMode)
    : planeCount(planes), mode(imageMode)
{
    // Only the size of the given bounds is used; pieces are placed in coordinates that start at 0,
    // 0.
    sourceBounds = SinkRect{0, 0, bounds.Width(), bounds.Height()};
    ApplyBoundsRule(size);
    pixelBlock = NewBlock(uint64_t(planeCount) * uint32_t(destinationBounds.bottom) * rowBytes);
}

void ImageSink::Configure(uint32_t planes, uint32_t imageMode, uint32_t width, uint32_t height)
{
    planeCount = planes;
    mode = imageMode;
    sourceBounds =
        SinkRect{0, 0, int32_t(std::min<uint32_t>(width, INT32_MAX)), int32_t(std::min<uint32_t>(height, INT32_MAX))};
    // destinationBounds.right still holds the size given to the one-argument constructor.
    // ApplyBoundsRule overwrites it, so it must be read here first.
    ApplyBoundsRule(uint32_t(destinationBounds.right));
    pixelBlock = NewBlock(uint64_t(planeCount) * uint32_t(destinationBounds.bottom) * rowBytes);
}

// Chooses between full size and a scaled copy by pixel count, and derives the destination and
// stride from that. An image of 4000 x 2000 stays whole whatever n is; one of 8192 x 4096 with n =
// 256 gets the smaller of 1/16 and 1/32 and becomes 256 x 128.
void ImageSink::ApplyBoundsRule(uint32_t n)
{
    scale = 1.0;
    destinationBounds = sourceBounds;
    const uint64_t w = uint32_t(std::max(0, sourceBounds.Width()));
    const uint64_t h = uint32_t(std::max(0, sourceBounds.Height()));
    if (w * h > kSinkReduceAbove) {
        float s = 1.0f;
        if (h > n)
            s = std::min(s, float(n) / float(h));
        if (w > n)
            s = std::min(s, float(n) / float(w));
        scale = s;
        destinationBounds = SinkRect{0, 0, int32_t(double(w) * scale), int32_t(double(h) * scale)};
    }
    // Computed last, since the width may just have been reduced.
    rowBytes = uint32_t(((uint64_t(destinationBounds.right) * 8 + 31) >> 3) & ~uint64_t(3));
}

uint8_t* ImageSink::Plane(uint32_t plane) const
{
    return pixelBlock->GetData() + uint64_t(plane) * uint32_t(destinationBounds.bottom) * rowBytes;
}

// Copies a piece given in destination coordinates, dropping what falls outside. The source pointer
// moves by the same amount as the clipped edge, so a rect starting at -3 skips its first three
// columns.
void ImageSink::Store(uint8_t* plane, const SinkRect& rect, const uint8_t* samples, int32_t srcRowBytes,
                      int32_t columnStep)
{
    const SinkRect clip = Intersection(rect, destinationBounds);
    if (clip.IsEmpty())
        return;
    const uint8_t* from =
        samples + int64_t(clip.top - rect.top) * srcRowBytes + int64_t(clip.left - rect.left) * columnStep;
    for (int32_t y = 0; y < clip.Height(); ++y) {
        uint8_t* to = plane + uint64_t(clip.top + y) * rowBytes + uint32_t(clip.left);
        const uint8_t* row = from + int64_t(y) * srcRowBytes;
        if (columnStep == 1) {
            std::memcpy(to, row, size_t(clip.Width()));
        } else {
            for (int32_t x = 0; x < clip.Width(); ++x)
                to[x] = row[int64_t(x) * columnStep];
        }
    }
}

// Shrinks one piece and stores it at its scaled position. A piece for which memory or the resizer
// fails is dropped without an error, and its area keeps what it held.
void ImageSink::StoreScaled(uint8_t* plane, const SinkRect& rect, const uint8_t* samples, int32_t srcRowBytes,
                            int32_t columnStep)
{
    const uint32_t w = uint32_t(rect.Width()), h = uint32_t(rect.Height());
    auto temp = Pixels::Create(w, h, false, 1, kLayoutPlanar, 0, 1, true);
    if (!temp || !temp->GetAddress())
        return;
    // Gathers the samples of one channel side by side, since columnStep may step over other
    // channels.
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = samples + int64_t(y) * srcRowBytes;
        uint8_t* to = temp->GetAddress() + uint64_t(y) * temp->rowBytes;
        for (uint32_t x = 0; x < w; ++x)
            to[x] = row[int64_t(x) * columnStep];
    }
    // Both edges are scaled from image coordinates, not from the piece's size, so neighbours meet
    // without gaps: at 1/32, rows 0 to 48 and 48 to 100 become 0 to 1 and 1 to 3.
    SinkRect scaled{int32_t(rect.left * scale), int32_t(rect.top * scale), int32_t(rect.right * scale),
                    int32_t(rect.bottom * scale)};
    // A piece thinner than one destination pixel still gets one, as the resizer needs a size above
    // zero.
    if (scaled.Width() <= 0)
        scaled.right = scaled.left + 1;
    if (scaled.Height() <= 0)
        scaled.bottom = scaled.top + 1;
    if (scaled.Width() < rect.Width() || scaled.Height() < rect.Height()) {
        auto resized = ResizeWithResizer(scaled.Width(), scaled.Height(), ResizerChoice::kLinear, false, temp);
        if (!resized || !resized->GetAddress())
            return;
        // The resizer's real output size replaces the requested one, so that Store never reads
        // past its rows.
        scaled.right = scaled.left + int32_t(resized->width);
        scaled.bottom = scaled.top + int32_t(resized->height);
        Store(plane, scaled, resized->GetAddress(), int32_t(resized->rowBytes), 1);
    } else {
        Store(plane, scaled, temp->GetAddress(), int32_t(temp->rowBytes), 1);
    }
}

void ImageSink::PutRect(const SinkRect& rect, uint32_t plane, const uint8_t* samples, int32_t srcRowBytes,
                        int32_t columnStep)
{
    if (!pixelBlock || plane >= planeCount || rect.IsEmpty())
        return;
    // At this scale destination and source bounds are equal, and Store does the clipping.
    if (scale == 1.0) {
        Store(Plane(plane), rect, samples, srcRowBytes, columnStep);
        return;
    }
    // Clipped before scaling, so samples beyond the image's edge do not blend into its border
    // pixels.
    const SinkRect clip = Intersection(rect, sourceBounds);
    if (clip.IsEmpty())
        return;
    const uint8_t* from =
        samples + int64_t(clip.top - rect.top) * srcRowBytes + int64_t(clip.left - rect.left) * columnStep;
    StoreScaled(Plane(plane), clip, from, srcRowBytes, columnStep);
}

void ImageSink::PutRect32(uint32_t plane, const SinkRect& rect, const uint8_t* samples, int32_t srcRowBytes,
                          int32_t columnStep)
{
    if (!pixelBlock || plane >= planeCount)
        return;
    // The unscaled path below writes straight into the plane, so this clip is what keeps it
    // inside.
    const SinkRect clip = Intersection(rect, sourceBounds);
    if (clip.IsEmpty())
        return;
    const uint32_t w = uint32_t(clip.Width()), h = uint32_t(clip.Height());
    const uint8_t* from =
        samples + int64_t(clip.top - rect.top) * srcRowBytes + int64_t(clip.left - rect.left) * columnStep;
    const auto convert = pixelprocs::Routine(pixelprocs::conv::kConvert32fTo8StridedSlot);
    if (scale == 1.0) {
        convert(reinterpret_cast<const float*>(from),
                Plane(plane) + uint64_t(clip.top) * rowBytes + uint32_t(clip.left), int32_t(h), int32_t(w), srcRowBytes,
                int32_t(rowBytes), columnStep, 1);
        return;
    }
    // Converted to bytes first, in rows padded to four (5 samples take 8), so that StoreScaled
    // handles them like any other piece.
    const uint32_t packedRow = (w + 3) & ~3u;
    std::vector<uint8_t> packed(uint64_t(packedRow) * h);
    convert(reinterpret_cast<const float*>(from), packed.data(), int32_t(h), int32_t(w), srcRowBytes,
            int32_t(packedRow), columnStep, 1);
    StoreScaled(Plane(plane), clip, packed.data(), int32_t(packedRow), 1);
}

void ImageSink::PutTile(const SinkRect& rect, const uint8_t* samples, int32_t srcRowBytes, int32_t columnStep)
{
    // Made on the first tile from the current stride and height, so the sink's size must be
    // settled by then.
    if (!alphaBlock)
        alphaBlock = NewBlock(uint64_t(rowBytes) * uint32_t(destinationBounds.bottom));
    const SinkRect clip = Intersection(rect, sourceBounds);
    if (clip.IsEmpty())
        return;
    if (sampleDepth == 16)
        ++samples;  // the high byte of little-endian samples
    const uint8_t* from =
        samples + int64_t(clip.top - rect.top) * srcRowBytes + int64_t(clip.left - rect.left) * columnStep;
    if (scale == 1.0)
        Store(alphaBlock->GetData(), clip, from, srcRowBytes, columnStep);
    else
        StoreScaled(alphaBlock->GetData(), clip, from, srcRowBytes, columnStep);
}

void ImageSink::SetICCData(const uint8_t* bytes, uint32_t length)
{
    if (!iccBlock)
        iccBlock = NewBlock(length);
    // The block has the size of the first profile given; min keeps the copy inside it.
    std::memcpy(iccBlock->GetData(), bytes, std::min(length, iccBlock->GetSize()));
}

void ImageSink::SetXMPPacket(const char* packet, uint32_t length)
{
    // Kept apart from the text, so that an empty packet still counts as present.
    xmpPresent = true;
    xmpPacket.assign(packet, length);
}

// Composites each colour plane over its background through the alpha plane. Without an alpha plane
// the colours stay as delivered.
void ImageSink::ConvertToRGB()
{
    if (!alphaBlock || !pixelBlock)
        return;
    const int32_t rows = destinationBounds.bottom, cols = int32_t(rowBytes);
    const uint8_t* alpha = alphaBlock->GetData();
    for (uint32_t p = 0; p < planeCount; ++p) {
        // The background depends on mode and plane: in mode 9 the first plane gets white and the
        // others mid-grey.
        uint16_t target = 4;  // white
        if (mode == 4)
            target = 2;  // black
        else if (mode == 9 && p > 0)
            target = 3;  // mid-grey
        if (matte == target)
            continue;
        uint8_t* plane = Plane(p);
        // An old background must come off before the new one goes on, or the pixel would carry
        // both. A plane already over its target was skipped above.
        if (matte != 1)
            RemoveMatte(matte)(plane, plane, alpha, rows, cols, cols, cols, cols);
        AddMatte(target)(plane, plane, alpha, rows, cols, cols, cols, cols);
    }
}

}  // namespace ThumbMetaLib
