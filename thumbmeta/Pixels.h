#pragma once
// Pixel buffers, their memory, the thumbnail information record and the pixel
// caches.
//
// A Pixels is always held through a shared pointer; its memory is a separate
// PixelData held through a second shared pointer, so that the memory can come from
// three allocators and be swapped without touching the description. Interleaved
// four-channel pixels hold blue, green, red and a fourth byte, lowest address first;
// rows start on 4-byte boundaries.
//
// Threading: a buffer belongs to one request at a time; only the shared counts are
// atomic. The caches are guarded by their locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/CBlock.h"
#include "framework/core/CCriticalSection.h"
#include "framework/core/CStream.h"
#include "framework/core/CString.h"
#include "thumbmeta/HWL.h"

namespace ThumbMetaLib {

enum : uint32_t { kLayoutNone = 0, kLayoutPlanar = 1, kLayoutInterleaved = 2 };

// Colour modes of pixels (the field `mode`) that the library converts.
enum class ColorMode : uint32_t { kGray = 1, kRGB = 3, kCMYK = 4, kLab = 9 };
constexpr uint32_t ModeValue(ColorMode mode)
{
    return uint32_t(mode);
}

// What Pixels::Scale uses.
enum class ScaleChoice : uint32_t {
    kResizer = 0,           // the image resizer, linear (the server's thumbnails)
    kTwoPassCubic = 1,      // the library's two-pass resampler with its cubic kernel (the format path)
    kTwoPassWideCubic = 2,  // the two-pass resampler with the wide cubic that adapts to the reduction
};

// The plug-in manager's free entry for blocks of kind 2; set by the plug-in host.
using HostBlockFree = void (*)(void* block);
void SetHostBlockFree(HostBlockFree free);

class PixelData {
public:
    enum Kind : uint32_t { kFrameworkBlock = 0, kHeap = 1, kHostBlock = 2 };
    explicit PixelData(Tarvik::CMemoryBlock* block);
    PixelData(Kind kind, uint8_t* buffer) : kind(kind), buffer(buffer) {}
    ~PixelData();
    PixelData(const PixelData&) = delete;
    PixelData& operator=(const PixelData&) = delete;

    uint8_t* GetAddress() const;

    uint32_t kind;
    std::shared_ptr<Tarvik::CMemoryBlock> block;
    uint8_t* buffer = nullptr;
    // What the decode memory budget counts for this memory; given back with it.
    std::shared_ptr<void> reservation;
};

// Implied channel count of a colour mode; the extra channel adds one for modes
// 0 to 10. Mode 7 takes `channels` as given.
int32_t ChannelsForMode(uint32_t mode, bool extraChannel, int32_t channels);
// Row bytes of a buffer: layout 2 at 32 bits for four channels, else 24; planar at 8.
// In 64 bits, so that callers can refuse rows that a 32-bit field cannot hold.
uint64_t RowBytesFor(uint32_t layout, uint32_t channels, uint32_t width);

class Pixels : public std::enable_shared_from_this<Pixels> {
public:
    Pixels(uint32_t width, uint32_t height, bool extraChannel, uint32_t mode, uint32_t layout, uint8_t converted,
           int32_t channels, bool allocate);
    virtual ~Pixels();
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;

    // Empty when the object cannot be allocated; exhausted memory for the pixels
    // themselves, and rows or buffers beyond 32-bit sizes, raise CSystemError 14.
    static std::shared_ptr<Pixels> Create(uint32_t width, uint32_t height, bool extraChannel, uint32_t mode,
                                          uint32_t layout, uint8_t converted, int32_t channels, bool allocate);

    std::shared_ptr<PixelData> GetPixelData() const { return pixelData; }
    uint8_t* GetAddress() const { return pixelData ? pixelData->GetAddress() : nullptr; }
    uint64_t GetByteSize() const;
    // Each takes ownership, replaces the old data and clears the backing-file path.
    void AdoptPixelBlock(Tarvik::CMemoryBlock* block);
    void SetPixelBlock(std::shared_ptr<Tarvik::CMemoryBlock> block);
    void AdoptHostBlock(void* hostBlock);
    void ReleasePixelData() { pixelData.reset(); }
    // Interleaved four-channel buffers only: exchanges bytes 0 and 2 of every pixel.
    void SwapRedBlue();

    // A scaled copy whose longer side is the limit; empty when both sides fit.
    // A scale that fails raises an error (ThumbError, or CSystemError 14 for memory):
    // an empty answer never stands for a failure.
    std::shared_ptr<Pixels> ScaleToFit(uint32_t limit, ScaleChoice choice);
    // A copy of that size; empty when no side is larger than asked (or when a larger
    // side is asked, which is never enlarged). Failures raise as ScaleToFit does.
    std::shared_ptr<Pixels> Scale(uint32_t width, uint32_t height, ScaleChoice choice);
    // New pixels decoded from the backing JPEG file, or empty.
    std::shared_ptr<Pixels> ReloadFromBackingFile();
    // Writes these pixels as JPEG (quality 0-12) into the container; false on failure.
    [[nodiscard]] bool EncodeJPEG(Tarvik::CContainer* container, uint32_t quality, bool embedProfile);

    uint32_t layout;
    uint32_t channels;
    uint32_t height;
    uint32_t width;
    uint32_t rowBytes;
    uint32_t mode;
    uint8_t converted;
    HWLProfileRef profile;
    int32_t reserved = 0;
    // How many of these pixels the picture spans across and down, when a reduced decode
    // leaves its last column or row only partly covered or pads it with whole blocks
    // past the picture (0: all of width and height). Pixel i's centre lies at i + 0.5
    // in the same units, so that resampling maps centres onto the picture exactly.
    double coveredWidth = 0.0;
    double coveredHeight = 0.0;
    Tarvik::CString backingFilePath;
    std::shared_ptr<PixelData> pixelData;
};

// The XMP packet of a thumbnail request as the toolkit serialises it; empty when
// none was read.
struct ThumbnailXMP {
    std::string packet;
};

struct ThumbnailInfo {
    uint32_t flags = 1;  // bit 0: read the file's XMP packet into the record
    uint16_t orientation = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t status = -1;
    uint32_t reserved0 = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t resolution = 0;
    ThumbnailXMP xmp;
    uint32_t filled = 0;
    uint8_t flag0 = 0;
    uint8_t flag1 = 0;
    int32_t colorMode = -1;
    Tarvik::CString text0;
    Tarvik::CString text1;
    Tarvik::CString profileName;
    Tarvik::CString text2;
    std::string failure;  // why the file got no thumbnail; empty when it got one
};

// A small cache of pixel buffers; nothing fills it in this system.
class PixelsCache {
public:
    explicit PixelsCache(uint32_t capacity) : capacity(capacity) {}
    virtual ~PixelsCache();
    void Clear();
    uint32_t GetCapacity() const { return capacity; }

private:
    struct Entry {
        std::shared_ptr<Pixels> source;
        std::shared_ptr<Pixels> scaled;
        uint32_t word0 = 0;
        uint32_t word1 = 0;
    };
    std::vector<Entry> entries;
    uint32_t capacity;
    Tarvik::CCriticalSection lock;
    uint32_t counter0 = 0;
    uint32_t counter1 = 0;
};

// The three process-wide caches, capacities 18, 300 and 6.
PixelsCache& GetPixelsCache(int index);

}  // namespace ThumbMetaLib
