/*
 * Works out the size of pixel buffers, owns their memory and swaps it. A Pixels computes channels,
 * row bytes and total size in its constructor, then attaches a PixelData, whose kind decides where
 * the address comes from and how the memory is freed. Replacing the memory exchanges only that
 * inner pointer, so anyone still holding the old PixelData keeps it valid. The free function for
 * host blocks is shared by the whole process and atomic, because buffers may be dropped on several
 * threads.
 */
#include "thumbmeta/Pixels.h"

#include <atomic>
#include <new>
#include <utility>

#include "framework/core/CException.h"
#include "thumbmeta/ThumbError.h"

namespace ThumbMetaLib {
namespace {

std::atomic<HostBlockFree> g_hostBlockFree{nullptr};

}  // namespace

void SetHostBlockFree(HostBlockFree free)
{
    g_hostBlockFree.store(free);
}

// When the shared count cannot be allocated, reset deletes the block itself.
PixelData::PixelData(Tarvik::CMemoryBlock* memory) : kind(kFrameworkBlock)
{
    block.reset(memory);
}

PixelData::~PixelData()
{
    block.reset();
    if (kind == kHeap)
        delete[] buffer;
    if (kind == kHostBlock && buffer) {
        // Loaded once into a local, so the test and the call use the same function even if another
        // thread sets a new one in between.
        if (HostBlockFree free = g_hostBlockFree.load())
            free(buffer);
    }
    buffer = nullptr;
}

uint8_t* PixelData::GetAddress() const
{
    if (kind == kFrameworkBlock)
        return block ? block->GetData() : nullptr;
    return buffer;
}

// With the extra channel, mode 3 gives 3 + 1 = 4, and mode 7 with 5 channels gives 6. An unknown
// mode gives 0 even with the extra channel.
int32_t ChannelsForMode(uint32_t mode, bool extraChannel, int32_t channels)
{
    int32_t implied = 0;
    switch (mode) {
        case 0:
        case 1:
        case 2: implied = 1; break;
        case 3:
        case 5:
        case 6:
        case 9:
        case 10: implied = 3; break;
        case 4: implied = 4; break;
        case 7: implied = channels; break;
        case 8: implied = 2; break;
        default: return 0;
    }
    return extraChannel ? implied + 1 : implied;
}

uint64_t RowBytesFor(uint32_t layout, uint32_t channels, uint32_t width)
{
    uint64_t bits = layout == kLayoutInterleaved ? (channels == 4 ? 32 : 24) : 8;
    // Rounds the bits up to whole 4-byte units: 5 pixels at 24 bits are 120 bits, (120 + 31) >> 3
    // is 18, and clearing the low two bits leaves 16 bytes for 15 bytes of pixels.
    return ((bits * width + 31) >> 3) & ~uint64_t(3);
}

Pixels::Pixels(uint32_t width, uint32_t height, bool extraChannel, uint32_t mode, uint32_t layout, uint8_t converted,
               int32_t requestedChannels, bool allocate)
    : layout(layout), channels(0), height(height), width(width), rowBytes(0), mode(mode), converted(converted)
{
    // A positive request wins outright, and then extraChannel has no effect; otherwise the mode
    // decides.
    int32_t n = requestedChannels > 0 ? requestedChannels : ChannelsForMode(mode, extraChannel, requestedChannels);
    channels = uint32_t(n);
    uint64_t row = RowBytesFor(layout, channels, width);
    // Tested before the cast below, which would silently cut a longer row.
    if (row > 0xFFFFFFFFu)
        ThrowOutOfMemory();
    rowBytes = uint32_t(row);
    uint64_t size = GetByteSize();
    // The description is complete by now; without memory, GetAddress answers null.
    if (!allocate || size == 0)
        return;
    // A block's size is 32 bits: 40000 by 30000 pixels of four channels need 4,800,000,000 bytes
    // and are refused.
    if (size > 0xFFFFFFFFu)
        ThrowOutOfMemory();
    AdoptPixelBlock(new Tarvik::CMemoryBlock(uint32_t(size)));
}

Pixels::~Pixels() = default;

std::shared_ptr<Pixels> Pixels::Create(uint32_t width, uint32_t height, bool extraChannel, uint32_t mode,
                                       uint32_t layout, uint8_t converted, int32_t channels, bool allocate)
{
    // The nothrow form covers only the object itself; errors raised inside the constructor still
    // reach the caller.
    Pixels* p = new (std::nothrow) Pixels(width, height, extraChannel, mode, layout, converted, channels, allocate);
    if (!p)
        return nullptr;
    return std::shared_ptr<Pixels>(p);
}

uint64_t Pixels::GetByteSize() const
{
    uint64_t plane = uint64_t(height) * rowBytes;
    // Planar channels are stored as whole planes, each with its own padded rows: 5 by 2 pixels in
    // 3 channels take 8 * 2 * 3 = 48 bytes.
    return layout == kLayoutInterleaved ? plane : plane * channels;
}

// The block is consumed on every path, so the caller must not delete it even when attaching fails.
// In that case the former data and path stay in place.
void Pixels::AdoptPixelBlock(Tarvik::CMemoryBlock* block)
{
    std::shared_ptr<PixelData> data;
    try {
        PixelData* raw = new (std::nothrow) PixelData(block);
        if (!raw) {
            delete block;
            return;
        }
        data.reset(raw);
    } catch (const std::bad_alloc&) {
        return;  // the shared counts deleted what they were given; no memory is attached
    }
    pixelData = std::move(data);
    // The path belonged to the replaced pixels; kept, it would let a reload bring back the older
    // picture.
    backingFilePath.Clear();
}

void Pixels::SetPixelBlock(std::shared_ptr<Tarvik::CMemoryBlock> block)
{
    auto data = std::shared_ptr<PixelData>(new (std::nothrow) PixelData(PixelData::kFrameworkBlock, nullptr));
    if (!data)
        return;
    // The block may have other holders; it lives until the last of them lets go.
    data->block = std::move(block);
    pixelData = std::move(data);
    backingFilePath.Clear();
}

void Pixels::AdoptHostBlock(void* hostBlock)
{
    // The host's pointer serves both as the pixel address and as what is later handed to the
    // host's free function.
    auto data = std::shared_ptr<PixelData>(new (std::nothrow)
                                               PixelData(PixelData::kHostBlock, static_cast<uint8_t*>(hostBlock)));
    if (!data)
        return;
    pixelData = std::move(data);
    backingFilePath.Clear();
}

// Other layouts are left untouched without an error. A second call restores the first order.
void Pixels::SwapRedBlue()
{
    if (layout != kLayoutInterleaved || channels != 4)
        return;
    uint8_t* base = GetAddress();
    if (!base)
        return;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* p = base + uint64_t(y) * rowBytes;
        for (uint32_t x = 0; x < width; ++x, p += 4)
            std::swap(p[0], p[2]);
    }
}

PixelsCache::~PixelsCache()
{
    Clear();
}

void PixelsCache::Clear()
{
    Tarvik::CCriticalSectionLock guard(lock);
    // Dropping the last reference to a buffer frees its memory here, with the lock held, so a host
    // free function can run inside it.
    entries.clear();
    counter0 = 0;
    counter1 = 0;
}

PixelsCache& GetPixelsCache(int index)
{
    static PixelsCache caches[3] = {PixelsCache(18), PixelsCache(300), PixelsCache(6)};
    // An index outside 0 to 2 falls back to the first cache: both -1 and 3 give the one of
    // capacity 18.
    return caches[index < 0 || index > 2 ? 0 : index];
}

}  // namespace ThumbMetaLib
