#pragma once
// The library's JPEG streams over framework containers, the adapters between the
// codec and the containers and the application-segment handler (Exif orientation and
// colour space, ICC profile, the library's colour marker).
//
// Threading: streams, adapters and handlers belong to one call.

#include <cstdint>
#include <memory>

#include "framework/core/CBlock.h"
#include "framework/core/CStream.h"
#include "jpeg/PVJPEGCpp.h"
#include "thumbmeta/HWL.h"
#include "thumbmeta/Pixels.h"

namespace ThumbMetaLib {

// The codec's colour kinds, of a header and of the content calls.
enum class JPEGColor : int32_t {
    kAuto = PVJPEGFormatAuto,
    kRGB = PVJPEGFormatRGB,
    kGray = PVJPEGFormatGray,
    kCMYK = PVJPEGFormatCMYK,
    kRaw3 = PVJPEGFormatRaw3,
    kRGBX = PVJPEGFormatRGBX,  // RGB with a fourth sample of 255
};
// The pixel mode of a file whose header gives that colour kind.
ColorMode ModeOfJPEGColor(int32_t headerColor);

// What a frame header promises, read from the file's own markers: enough to refuse a
// frame that its data cannot fill and to know the codec's memory before it decodes.
struct JPEGFrameLayout {
    bool found = false;
    bool huffman = false;   // Huffman-coded (the codec refuses arithmetic coding)
    bool buffered = false;  // whole-image coefficient buffers: progressive, or scans of single components
    uint32_t width = 0, height = 0;
    uint32_t components = 0;
    uint64_t blocks = 0;     // 8 x 8 blocks of all components
    uint64_t dataBytes = 0;  // bytes from the frame header to the end of the data
};
// Walks the markers from the container's position (which it restores); a layout that
// is not found when the markers end or make no sense.
JPEGFrameLayout ReadJPEGFrameLayout(Tarvik::CContainer* container);
// Memory of one decode: the pixels and, for buffered images, the codec's coefficients
// (what the codec says it keeps at the decode's scale).
uint64_t JPEGDecodeBytes(const JPEGFrameLayout& layout, uint64_t pixelBytes, uint64_t coefficientBytes);

// The most pixels a full-size decode may produce (1 GiB of four-byte pixels).
constexpr uint64_t kMaxDecodePixels = uint64_t(1) << 28;
// Profile bytes per APP2 segment, and the most segments a profile may take.
constexpr uint32_t kICCChunkBytes = 65400;
constexpr uint32_t kMaxICCChunks = 255;

class FBJPEGContainerReader : public PVJPEG::Reader {
public:
    explicit FBJPEGContainerReader(Tarvik::CContainer* container) : container(container) {}
    [[nodiscard]] bool Skip(uint32_t count) override;
    [[nodiscard]] bool Read(void* buffer, uint32_t count, uint32_t* actual) override;
    void Done() override {}
    Tarvik::CContainer* container;
};

class FBJPEGContainerWriter : public PVJPEG::Writer {
public:
    explicit FBJPEGContainerWriter(Tarvik::CContainer* container);
    [[nodiscard]] bool Write(const void* buffer, uint32_t count, uint32_t* actual) override;
    void Done() override {}
    Tarvik::CContainer* container;
};

class MetaDataHandler : public PVJPEG::MetaDataHandler {
public:
    explicit MetaDataHandler(ThumbnailInfo* record) : record(record) {}
    ~MetaDataHandler() override;
    void Allocate(uint16_t appNumber, uint16_t length, uint8_t** buffer) override;
    void Handle(uint16_t appNumber, uint16_t length, uint8_t* data, bool complete) override;
    [[nodiscard]] virtual bool HandleExif(const uint8_t* data, uint32_t length);
    [[nodiscard]] virtual bool HandleICCProfile(const uint8_t* data, uint32_t length);
    [[nodiscard]] virtual bool HandleColorMarker(const uint8_t* data, uint32_t length);

    uint8_t markerConverted = 0;
    uint8_t markerSeen = 0;
    Tarvik::CMemoryBlock iccBytes;
    Tarvik::CMemoryBlock iccData;
    HWLProfileRef profile;
    uint8_t profileFound = 0;
    uint16_t interopKind = 0xFFFF;
    uint16_t exifColorSpace = 0xFFFF;
    ThumbnailInfo* record;
    // Memory ran out while a segment was handled; the decode reports it after the header.
    bool outOfMemory = false;
    // Profile segments were there and their bytes made no profile.
    bool ProfileDamaged() const { return iccChunks > 0 && !iccProfileMade; }

private:
    uint8_t* pending = nullptr;  // the buffer handed out and not yet handled
    uint32_t iccChunks = 0;
    bool iccProfileMade = false;
};

class FBJPEGStream {
public:
    FBJPEGStream();
    virtual ~FBJPEGStream();
    FBJPEGStream(const FBJPEGStream&) = delete;
    FBJPEGStream& operator=(const FBJPEGStream&) = delete;

    // Empty when the stream does not decode (exhausted memory and the library's
    // errors of the request still raise).
    void Decode(std::shared_ptr<Pixels>& out, Tarvik::CContainer* container, uint32_t limit, ThumbnailInfo* record);
    // The same, but a stream that does not decode raises ThumbError (no thumbnail, with
    // the reason) or the codec's exception.
    std::shared_ptr<Pixels> DecodeOrThrow(Tarvik::CContainer* container, uint32_t limit, ThumbnailInfo* record);
    void ReadInfo(Tarvik::CContainer* container, ThumbnailInfo* record);
    [[nodiscard]] bool Encode(Tarvik::CContainer* container, uint32_t quality, bool embedProfile,
                              const std::shared_ptr<Pixels>& pixels);
    bool HasColorProfile() const;
    // The file's embedded profile could not be read (the picture is then untagged).
    bool ProfileDamaged() const { return handler && handler->ProfileDamaged(); }
    void GetColorProfile(HWLProfileRef& out) const;

    std::unique_ptr<MetaDataHandler> handler;
};

void DecodeJPEG(std::shared_ptr<Pixels>& out, Tarvik::CContainer* container, uint32_t limit, bool readMetadata);

void WriteICCProfileSegments(PVJPEG::Encoder& encoder, const HWLProfileRef& profile);
const Tarvik::CMemoryBlock& GetSRGBProfileSegment();
void WriteSRGBProfileSegment(PVJPEG::Encoder& encoder);
void WriteColorMarkerSegment(PVJPEG::Encoder& encoder, uint8_t converted);

}  // namespace ThumbMetaLib
