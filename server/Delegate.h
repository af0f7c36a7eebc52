#pragma once

// The server's request dispatcher: the request host calls it on every worker thread
// (once when the thread starts, once per request, once when it ends). It looks the
// function name up in a fixed table and calls the handler; it also gives the
// handlers their argument readers and turns XMP toolkit errors into the server's
// error names.
//
// Threading: one delegate serves every worker at once. The table and the services it
// reaches are read-only after start-up; handlers keep their state on the stack.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "foundation/ncomm/NCHost.h"
#include "platform/xmp/XMPCore.h"
#include "server/XMPPackets.h"

namespace qmfoundation::data {
class IQMData;
class IQMList;
class IQMMap;
class IQMString;
}  // namespace qmfoundation::data

namespace ThumbMetaLib {
class Pixels;
}

namespace qmvantor {

class ThumbnailLibrary;
class XMPFilesService;

using Request = qmfoundation::ncomm::INCHost::IRequest;

// Limits of what a client may ask for.
inline constexpr int32_t kMaxExtensionLength = 16;
inline constexpr int32_t kMaxThumbnailSize = 8192;
inline constexpr int32_t kMinQuality = 0;
inline constexpr int32_t kMaxQuality = 12;
inline constexpr int32_t kDefaultQuality = 7;
inline constexpr int32_t kMaxClientPacketBytes = 16 * 1024 * 1024;

// A worker's priority while it makes thumbnails: the system's below-normal.
inline constexpr double kThumbnailPriority = 0.25;

// Long work of a request (XMP parsing, page drawing) stops at its next check once the
// client has closed the connection: no one would read the reply.
kvxmp::XMP_CancelScope CancelWhenClientGone(Request* request);

// The text in UTF-8; empty for none. For a request's path these are the bytes sent: its
// escapes (bytes that were not UTF-8) become those bytes again.
std::string UTF8(qmfoundation::data::IQMString* text);
// A path's bytes as a string for messages and for layers that take strings: the only way
// back from bytes to text, well-formed UTF-8 decoded and every other byte kept as its
// escape, so that UTF8 gives the same bytes and a reply shows them as sent.
qmfoundation::data::IQMString* PathName(const std::string& path);

class Delegate final : public qmfoundation::util::QMRefCountT<qmfoundation::ncomm::INCHost::IDelegate> {
public:
    // Count 1, handed to the current pool. The services outlive the delegate.
    static Delegate* Make(ThumbnailLibrary* thumbnails, XMPFilesService* xmpFiles);

    qmfoundation::data::IQMString* Name() override;
    void ThreadStart() override;
    void Handle(Request* request) override;
    void ThreadEnd() override;
    // The framework's exceptions reach the client with their kind in words and text.
    bool DescribeException(std::exception_ptr error, qmfoundation::data::IQMString*& reason,
                           qmfoundation::data::IQMString*& why) override;
    // A request too large to take (a list above the wire's count limit) is a bad request.
    void Refuse(Request* request, qmfoundation::base::IQMException& refusal) override;

    // Argument readers: an absent key is "kVantorIO_BadRequest" "missing parameter: %@"
    // (or the default), a value of another type QMBadCast.
    qmfoundation::data::IQMString* RequireString(Request* request, qmfoundation::data::IQMString* key);
    qmfoundation::data::IQMList* RequireList(Request* request, qmfoundation::data::IQMString* key);
    qmfoundation::data::IQMData* RequireData(Request* request, qmfoundation::data::IQMString* key);
    qmfoundation::data::IQMString* OptionalString(Request* request, qmfoundation::data::IQMString* key,
                                                  qmfoundation::data::IQMString* defaultValue);
    bool OptionalBool(Request* request, qmfoundation::data::IQMString* key, bool defaultValue);
    // "filePath": also refuses text with a zero unit, which would name another file.
    qmfoundation::data::IQMString* RequirePath(Request* request);
    // The value itself when it holds no byte that was not UTF-8; otherwise
    // "kVantorIO_BadRequest" naming the key.
    static qmfoundation::data::IQMString* RequireText(qmfoundation::data::IQMString* text,
                                                      qmfoundation::data::IQMString* key);
    // "ext" when present (letters and digits only, at most kMaxExtensionLength), else
    // the path's extension, else "".
    qmfoundation::data::IQMString* GetExtension(Request* request, qmfoundation::data::IQMString* path);
    // A number argument's 32-bit value, checked against [min, max] ("kVantorIO_BadRequest").
    static int32_t NumberInRange(qmfoundation::IQMType* value, qmfoundation::data::IQMString* key, int32_t min,
                                 int32_t max);
    // "quality": 7 when absent, else 0 to 12.
    int32_t ReadQuality(Request* request);
    // The large and small sizes of packet thumbnails: "sizes"[0] and [1], else 512 and 128.
    void GetThumbnailSizes(Request* request, int32_t* large, int32_t* small);

    // The argument as T (null stays null); a value of another kind is QMBadCast
    // "<key>: a number where a string belongs": clients read words, not our classes.
    template <class T>
    static T* Expect(qmfoundation::IQMType* value, qmfoundation::data::IQMString* key);

    [[noreturn]] static void ThrowMissingParameter(qmfoundation::data::IQMString* key);
    [[noreturn]] static void ThrowXMPError(const kvxmp::XMP_Error& error);

    // Handlers.
    void CreateThumbnail(Request* request);
    void CreatePageThumbnails(Request* request);
    void GetMainPacket(Request* request);
    void UpdateMainPacket(Request* request);
    void ParseRawXMP(Request* request);
    void ParseRefs(Request* request);
    void UpdateRefs(Request* request);
    void Empty(Request* request);

    // The file's packet through its direct-XMP format, else the file-handler library.
    bool ReadPacket(const std::string& path, const std::string& extension, kvxmp::TXMPMeta* meta,
                    int32_t* writeCapability, bool* cameraRaw);
    void PacketToResult(Request* request, const kvxmp::TXMPMeta& meta, bool basic);
    void PacketThumbnails(Request* request, const kvxmp::TXMPMeta& meta);

    // Stored-thumbnail coding (decoding, fitting and rotating, encoding).
    static std::shared_ptr<ThumbMetaLib::Pixels> DecodeThumbnailRecord(const XMPThumbnailRecord& record);
    // A JPEG record whose stream's frame header gives its stored width and height,
    // within what a stored thumbnail may decode to; read without decoding the scan.
    static bool StoredThumbnailIsSound(const XMPThumbnailRecord& record);
    static std::shared_ptr<ThumbMetaLib::Pixels> FitAndRotate(std::shared_ptr<ThumbMetaLib::Pixels> pixels,
                                                              int32_t size, int32_t degrees);
    static qmfoundation::data::IQMMap* EncodeThumbnail(const std::shared_ptr<ThumbMetaLib::Pixels>& pixels,
                                                       int32_t quality);
    static std::shared_ptr<ThumbMetaLib::Pixels> DecodeFitAndRotate(const XMPThumbnailRecord& record, int32_t size,
                                                                    int32_t degrees);
    // One map per element of sizes, each scaled from the one before; a size whose
    // encoding failed stays nil. Null when no size could be made.
    static qmfoundation::data::IQMList* MakeThumbnailMaps(const std::shared_ptr<ThumbMetaLib::Pixels>& pixels,
                                                          qmfoundation::data::IQMList* sizes, int32_t quality);
    // The best stored thumbnail of the file's packet for the size, and the packet's
    // orientation in degrees; an empty record and 0 when the packet cannot be read.
    XMPThumbnailRecord GetEmbeddedThumbnail(const std::string& path, const std::string& fileType, int32_t size,
                                            int32_t* degrees);

    using Handler = void (Delegate::*)(Request*);

private:
    Delegate(ThumbnailLibrary* thumbnails, XMPFilesService* xmpFiles);

    ThumbnailLibrary* thumbnails_;
    XMPFilesService* xmpFiles_;
};

// The thumbnail map of a stored thumbnail, passed through as stored: "format",
// "mimetype" (from the format), "width", "height" and "data". Autoreleased.
qmfoundation::data::IQMMap* ThumbnailRecordToMap(const XMPThumbnailRecord& record);

}  // namespace qmvantor
