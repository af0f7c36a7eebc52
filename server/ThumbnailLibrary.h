#pragma once

// The thumbnail and metadata library as the server holds it: started at start-up,
// ended at shutdown, and the map from file extension to the library's formats that
// read or write XMP themselves. The XMP requests look a file's type up there first.
//
// Threading: the map is built on the main thread before any request and is only read
// afterwards; lookups take no lock. The wrapped formats guard their own state.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/base/IQMType.h"
#include "platform/binding/NXO.h"
#include "platform/xmp/XMPCore.h"

namespace ThumbMetaLib {
class FBFileFormat;
class FBPDFFormat;
class Pixels;
struct ThumbnailXMP;
}  // namespace ThumbMetaLib
namespace Tarvik {
class CString;
}

namespace qmvantor {

// A path from the wire (UTF-8) as the framework's string, every character kept: the
// framework's plain constructor takes ASCII only and turns other bytes into "?".
Tarvik::CString PathText(const std::string& path);
// True when PathText keeps every byte of the path and the path is well-formed UTF-8: the
// framework's strings hold UTF-8, and a file name with other bytes would reach another
// name through them.
bool PathTextKeeps(const std::string& path);

class TMLFormat final : public qmfoundation::util::QMRefCountT<qmfoundation::IQMType> {
public:
    // Count 1, handed to the current pool. The format outlives the wrapper.
    static TMLFormat* Make(ThumbMetaLib::FBFileFormat* format);

    // "[TMLFormat <kind name>]".
    qmfoundation::data::IQMString* Description() const override;
    bool IsCameraRaw() const { return cameraRaw_; }
    ThumbMetaLib::FBFileFormat* Format() const { return format_; }
    // The format opens the path's bytes as they are (PDF); the others take names through
    // the framework's strings (see PathTextKeeps).
    bool TakesPathBytes() const { return pdf_ != nullptr; }

    // True when the format read the packet (it is then parsed into meta; a packet that
    // does not parse raises the toolkit's error); the write capability becomes 2 when
    // the format reported the file writable, else 0.
    bool DoDirectXMPRead(const std::string& path, kvxmp::TXMPMeta* meta, int32_t* writeCapability);
    // Throws QMException "%@::DoDirectXMPWrite(%@) failed <%d>" when the format fails.
    void DoDirectXMPWrite(const std::string& path, const kvxmp::TXMPMeta& meta, uint32_t options);

private:
    explicit TMLFormat(ThumbMetaLib::FBFileFormat* format);
    bool ReadThroughName(const std::string& path, ThumbMetaLib::ThumbnailXMP& packet, bool* writable);
    int32_t WriteThroughName(const std::string& path, const ThumbMetaLib::ThumbnailXMP& packet, uint32_t options);
    bool cameraRaw_;
    ThumbMetaLib::FBFileFormat* format_;
    ThumbMetaLib::FBPDFFormat* pdf_;  // the format itself when it is the PDF one
};

class ThumbnailLibrary {
public:
    // Starts the library with the current folder as the base of its plug-in and
    // presets folders, registers its formats and builds the map. Throws
    // std::runtime_error "Failed to initialize ThumbMeta." when it does not start.
    explicit ThumbnailLibrary(platform::binding::HostHandle host);
    // Builds the map from the registry as it stands, without starting or ending the
    // library (tests).
    struct MapOnly {};
    explicit ThumbnailLibrary(MapOnly);
    ~ThumbnailLibrary();
    ThumbnailLibrary(const ThumbnailLibrary&) = delete;
    ThumbnailLibrary& operator=(const ThumbnailLibrary&) = delete;

    // The wrapper of the direct-XMP format for the extension (any case), or null.
    TMLFormat* LookupDirectXMPFormat(const std::string& extension) const;
    // The list of every registered format, at log level 3.
    static void LogSupportedFormats();
    // The file's thumbnail from the library (a movie taken on the main thread), fitted
    // to the size and turned by the degrees, or by the file's own orientation when
    // they are 0; null when the library gives nothing (with its reason in why, when
    // given) or the operation was cancelled.
    static std::shared_ptr<ThumbMetaLib::Pixels> CreateThumbnail(const std::string& path, int32_t size, int32_t degrees,
                                                                 std::string* why = nullptr);

private:
    void RegisterFormats();
    void ReleaseFormats();

    bool started_ = false;
    std::unordered_map<std::string, TMLFormat*> directFormats_;  // retained
};

}  // namespace qmvantor
