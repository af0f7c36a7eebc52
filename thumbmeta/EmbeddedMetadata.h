#pragma once
// Readers of the previews embedded in JPEG files, TIFF files and the image editor's
// documents, the scanner of TIFF and Exif structures, and the image-resource block
// parser.
//
// Every offset, length and count read from a file is checked against the data that
// is there before it is used; the TIFF walk visits each IFD at most once and stops
// after a fixed number of IFDs.
//
// Threading: no shared state; each call works on its own file and containers.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "framework/core/CBlock.h"
#include "framework/core/CStream.h"
#include "vantorcommon/TReadStream.h"
#include "vantorcommon/ZFileSpec.h"
#include "thumbmeta/HWL.h"
#include "thumbmeta/Pixels.h"

namespace ThumbMetaLib {

// The identifier after the length of the image editor's APP13 segment, as real
// files carry it (13 bytes and a zero byte).
extern const uint8_t kImageResourceSegmentID[14];
// The most IFDs one scan walks.
constexpr uint32_t kMaxIFDs = 64;

class TIFFScan {
public:
    explicit TIFFScan(bool wantThumbnail) : wantThumbnail(wantThumbnail) {}
    std::shared_ptr<Pixels> GetThumbnail() const { return thumbnail; }
    int32_t GetInteropIndex() const { return interopIndex; }

    bool wantThumbnail;
    bool wantSize = false;
    bool wantOrientation = false;
    bool wantColorSpace = false;
    bool wantInterop = false;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t orientation = 0;
    uint16_t colorSpace = 0;
    int32_t interopIndex = 0;
    std::shared_ptr<Pixels> thumbnail;

    // IFD positions already walked (cycle guard).
    std::set<uint64_t> visited;
    bool stopped = false;
};

// Raises the end-of-data error when the stream ends within the header's first four
// bytes; absorbs every later error.
void ScanTIFF(VantorCommon::TReadStream& stream, TIFFScan& scan);

std::shared_ptr<Pixels> ReadJPEGThumbnail(ZFileSpec& file, uint16_t& orientation, int32_t size[2]);
std::shared_ptr<Pixels> ReadTIFFThumbnail(ZFileSpec& file, int32_t size[2], uint16_t& orientation);
std::shared_ptr<Pixels> ReadDocumentThumbnail(ZFileSpec& file, HWLProfileRef& profile);

struct ImageResourceIdent {
    uint32_t signature;
    uint16_t id;
    bool operator<(const ImageResourceIdent& o) const
    {
        return signature != o.signature ? signature < o.signature : id < o.id;
    }
};

struct ImageResource {
    std::shared_ptr<Tarvik::CMemoryBlock> data;
    std::string name;
};

class ImageResources {
public:
    // A handle holding one reference.
    class Handle {
    public:
        explicit Handle(ImageResources* record = nullptr) : record(record) {}
        ~Handle()
        {
            if (record)
                record->Release();
        }
        Handle(Handle&& other) noexcept : record(other.record) { other.record = nullptr; }
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ImageResources* operator->() const { return record; }
        ImageResources* Get() const { return record; }

    private:
        ImageResources* record;
    };

    // The container is big-endian and at the first block; raises the framework's
    // end-of-data error on a damaged section.
    static Handle Parse(Tarvik::CContainer& stream, int32_t length);
    bool Has(uint16_t id) const;
    // Null for an id that Has does not report.
    std::shared_ptr<Tarvik::CMemoryBlock> Get(uint16_t id) const;
    void AddRef() { ++refCount; }
    void Release()
    {
        if (--refCount <= 0)
            delete this;
    }

    int32_t refCount = 0;
    std::map<ImageResourceIdent, ImageResource> byId;
    std::map<uint32_t, std::list<ImageResource>> byCode;
};

// Never raises; the stream's byte order is restored.
std::shared_ptr<Pixels> FindResourceThumbnail(VantorCommon::TReadStream& stream, int32_t length);

}  // namespace ThumbMetaLib
