// The XMP requests: "getMainPacket", "updateMainPacket" and "parseRawXMP", and the
// description of a packet that they share.

#include <optional>
#include <string>
#include <unordered_set>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/Data.h"
#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "server/CreateThumbnail.h"
#include "server/Delegate.h"
#include "server/FileCheck.h"
#include "server/Names.h"
#include "server/ThumbnailLibrary.h"
#include "server/XMPFilesService.h"

namespace qmvantor {
namespace {

using namespace qmfoundation;
using data::IQMData;
using data::IQMList;
using data::IQMMap;
using data::IQMString;

// The length comes from the string's size, so zero bytes inside an image or a value do not cut it
// short.
IQMData* MakeData(const std::string& bytes)
{
    return IQMData::Make(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The file behind a packet request must be a regular file that can be read: a
// missing file is not taken for one without a packet, and a named pipe cannot hold
// the worker.
void RequireReadableFile(const std::string& path)
{
    // An empty answer means that the file will do; otherwise the text is the reason, and it ends
    // up in the error sent to the client.
    std::string why = WhyNotReadableFile(path);
    if (why.empty())
        return;
    // Raised in the XMPError form with the toolkit's code for a missing handler, although no
    // toolkit call has been made yet.
    ncomm::NCException::ThrowFormat(names::kXMPError, "XMPError <%d>: OpenFile returned false (%s)",
                                    static_cast<int>(kvxmp::kXMPErr_NoFileHandler), why.c_str());
}

// A packet sent by a client is bounded before it is parsed.
IQMData* RequirePacket(Delegate* delegate, Request* request)
{
    IQMData* packet = delegate->RequireData(request, names::kXMP);
    // The limit is inclusive: a packet of exactly kMaxClientPacketBytes passes.
    if (packet->Length() > kMaxClientPacketBytes) {
        ncomm::NCException::ThrowFormat(names::kBadRequest, "xmp packet too large: %d bytes (at most %d)",
                                        static_cast<int>(packet->Length()), static_cast<int>(kMaxClientPacketBytes));
    }
    return packet;
}

kvxmp::TXMPMeta ParsePacket(IQMData* packet)
{
    // A packet that does not parse throws kvxmp::XMP_Error, so call this inside the try block that
    // hands such errors to ThrowXMPError.
    return kvxmp::TXMPMeta(static_cast<const char*>(packet->Bytes()), static_cast<size_t>(packet->Length()));
}

bool IsThumbnailImagePath(const std::string& path)
{
    static const std::string prefix = "xmp:Thumbnails";
    static const std::string suffix = ":image";
    // The prefix has 14 characters and the suffix 6, so more than 20 means that something stands
    // between them, and the subtraction below cannot wrap. "xmp:Thumbnails[1]/xmpGImg:image"
    // matches; the same path ending in ":width" does not.
    return path.size() > 20 && path.compare(0, prefix.size(), prefix) == 0 &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Every prefix in the path whose namespace the packet or the toolkit knows, once each.
void AddNamespaces(const kvxmp::TXMPMeta& meta, const std::string& path, std::unordered_set<std::string>* seen,
                   data::IQMMutableMap* namespaces)
{
    // Each colon ends a prefix that starts after the nearest slash before it, or at the start of
    // the path. "xmp:Thumbnails[1]/xmpGImg:width" gives "xmp" and then "xmpGImg".
    for (size_t colon = path.find(':'); colon != std::string::npos; colon = path.find(':', colon + 1)) {
        size_t slash = path.rfind('/', colon);
        size_t start = slash == std::string::npos ? 0 : slash + 1;
        std::string prefix = path.substr(start, colon - start);
        std::string uri;
        // The cheap tests come before the lookup. An unknown prefix is not put into seen, so it is
        // looked up again when a later path has it.
        if (prefix.empty() || seen->count(prefix) || !meta.LookupNamespaceURI(prefix.c_str(), &uri))
            continue;
        seen->insert(prefix);
        base::AutoReleaseScope pool;
        namespaces->Add(IQMString::MakeFromUTF8(prefix.c_str()), IQMString::MakeFromUTF8(uri.c_str()));
    }
}

const char* MimeTypeOfFormat(const std::string& format)
{
    if (format == "JPEG")
        return "image/jpeg";
    if (format == "AGIF")
        return "image/gif";
    return "application/octet-stream";
}

// The JPEG record with the greatest height and the animated-GIF record with the
// greatest height, walking xmp:Thumbnails up to its first empty item.
void PickPacketThumbnails(const kvxmp::TXMPMeta& meta, XMPThumbnailRecord* jpeg, XMPThumbnailRecord* gif)
{
    for (int32_t item = 1;; ++item) {
        XMPThumbnailRecord record = ReadXMPThumbnail(meta, item);
        if (!record.Exists())
            break;
        // A record of another format is passed over without ending the walk. The height must be
        // strictly greater to replace the kept one, so with JPEG heights 160, 256 and 256 the
        // second item stays.
        XMPThumbnailRecord* kept = record.format == "JPEG" ? jpeg : record.format == "AGIF" ? gif : nullptr;
        if (kept && (!kept->Exists() || record.height > kept->height))
            *kept = std::move(record);
    }
    if (jpeg->Exists())
        return;
    // The first page's thumbnail is a fallback for the JPEG only, whether or not a GIF was found.
    XMPThumbnailRecord page = ReadPageInfoThumbnail(meta, 1);
    if (page.format == "JPEG")
        *jpeg = std::move(page);
}

}  // namespace

kvxmp::XMP_CancelScope CancelWhenClientGone(Request* request)
{
    // The scope holds the bare request pointer and must end before the request does. The handlers
    // keep it as their first local, so it covers parsing, file access and building the result.
    return kvxmp::XMP_CancelScope([request] { return request->ClientGone(); });
}

IQMMap* ThumbnailRecordToMap(const XMPThumbnailRecord& record)
{
    // The stored image goes out undecoded, with the width and height that the packet states for
    // it.
    return IQMMap::MakeFromPairs(names::kFormat, IQMString::MakeFromUTF8(record.format.c_str()), names::kMimeType,
                                 impl::QMLiteral::Intern(MimeTypeOfFormat(record.format)), names::kWidth,
                                 data::IQMNumber::MakeInt32(record.width), names::kHeight,
                                 data::IQMNumber::MakeInt32(record.height), names::kData, MakeData(record.image),
                                 nullptr);
}

// Tries the direct format for the extension first and falls back to the file handlers when there
// is none or it finds no packet. The fallback sets the write capability anew, while cameraRaw
// keeps the direct format's answer.
bool Delegate::ReadPacket(const std::string& path, const std::string& extension, kvxmp::TXMPMeta* meta,
                          int32_t* writeCapability, bool* cameraRaw)
{
    *writeCapability = 0;
    *cameraRaw = false;
    if (TMLFormat* format = thumbnails_ ? thumbnails_->LookupDirectXMPFormat(extension) : nullptr) {
        std::optional<HardLinkScope> plain =
            format->TakesPathBytes() ? std::nullopt : PlainNameForLibrary(path, extension);
        bool read = format->DoDirectXMPRead(plain ? plain->Path() : path, meta, writeCapability);
        *cameraRaw = format->IsCameraRaw();
        if (*writeCapability != 0 && !UpdateAllowed(path))
            *writeCapability = 0;  // the format's own answer knows nothing of the file's rights
        if (read)
            return true;
    }
    return xmpFiles_->GetPacket(path, extension, meta, writeCapability);
}

void Delegate::GetMainPacket(Request* request)
{
    kvxmp::XMP_CancelScope cancel = CancelWhenClientGone(request);
    IQMString* path = RequirePath(request);
    std::string extension = UTF8(GetExtension(request, path));
    OptionalString(request, names::kMimeType, IQMString::Empty());
    bool basic = OptionalBool(request, names::kBasicXMP, false);
    std::string file = UTF8(path);
    RequireReadableFile(file);
    int32_t writeCapability = 0;
    bool cameraRaw = false;
    try {
        kvxmp::TXMPMeta meta;
        if (ReadPacket(file, extension, &meta, &writeCapability, &cameraRaw))
            PacketToResult(request, meta, basic);
    } catch (const kvxmp::XMP_Error& error) {
        ThrowXMPError(error);
    }
    // Reached without a packet too: the handler then adds just these two entries and reports no
    // error.
    data::IQMMutableMap* result = request->Result();
    result->Put(names::kWriteCapability, data::IQMNumber::MakeInt32(writeCapability));
    result->Put(names::kIsCameraRaw, data::IQMBool::Get(cameraRaw));
}

void Delegate::UpdateMainPacket(Request* request)
{
    kvxmp::XMP_CancelScope cancel = CancelWhenClientGone(request);
    IQMString* path = RequirePath(request);
    std::string extension = UTF8(GetExtension(request, path));
    IQMData* packet = RequirePacket(this, request);
    std::string file = UTF8(path);
    RequireReadableFile(file);
    try {
        // Parsed before the file is opened for writing, so a malformed packet leaves the file
        // untouched.
        kvxmp::TXMPMeta meta = ParsePacket(packet);
        TMLFormat* format = thumbnails_ ? thumbnails_->LookupDirectXMPFormat(extension) : nullptr;
        // Camera raw files are read through their direct format but written through the file
        // handlers.
        if (format && !format->IsCameraRaw()) {
            // A write replaces the file by its name, so no link can stand in for a name the
            // format's library cannot hold.
            if (!format->TakesPathBytes() && !PathTextKeeps(file)) {
                ncomm::NCException::ThrowFormat(names::kXMPError,
                                                "%@: this file type cannot be written under a "
                                                "name that is not UTF-8: '%@'",
                                                names::kFilePath, path);
            }
            format->DoDirectXMPWrite(file, meta, 0);
        } else {
            xmpFiles_->PutPacket(file, extension, meta);
        }
        // The answer is the parsed packet serialized again; it is not read back from the file.
        PacketToResult(request, meta, true);
    } catch (const kvxmp::XMP_Error& error) {
        ThrowXMPError(error);
    }
}

void Delegate::ParseRawXMP(Request* request)
{
    kvxmp::XMP_CancelScope cancel = CancelWhenClientGone(request);
    IQMData* packet = RequirePacket(this, request);
    try {
        kvxmp::TXMPMeta meta = ParsePacket(packet);
        PacketToResult(request, meta, false);
    } catch (const kvxmp::XMP_Error& error) {
        ThrowXMPError(error);
    }
}

void Delegate::PacketToResult(Request* request, const kvxmp::TXMPMeta& meta, bool basic)
{
    std::string serialized;
    meta.SerializeToBuffer(&serialized, 0, 0);
    data::IQMMutableMap* result = request->Result();
    result->Put(names::kXMP, MakeData(serialized));
    if (basic)
        return;
    PacketThumbnails(request, meta);

    data::IQMMutableMap* namespaces = data::IQMMutableMap::Make(0);
    data::IQMMutableList* paths = data::IQMMutableList::Make(0);
    data::IQMMutableList* values = data::IQMMutableList::Make(0);
    // Leaf nodes only: structures and arrays show up through the paths of their items, not as
    // entries of their own.
    kvxmp::TXMPIterator nodes(meta, "", "", kvxmp::kXMPIter_JustLeafNodes);
    std::string schema, path, value;
    uint32_t options = 0;
    std::unordered_set<std::string> seenPrefixes;
    while (nodes.Next(&schema, &path, &value, &options)) {
        // Image data is left out of the property lists, as PacketThumbnails deals with the
        // pictures.
        if (path.empty() || IsThumbnailImagePath(path))
            continue;
        // A pool for each node keeps the temporaries of a large packet from piling up; the lists
        // and the map were made outside it.
        base::AutoReleaseScope pool;
        // paths and values are parallel lists: entry n of one belongs to entry n of the other, so
        // a node must add to both or to neither.
        paths->Add(MakeData(path));
        values->Add(MakeData(value));
        AddNamespaces(meta, path, &seenPrefixes, namespaces);
    }
    result->Put(names::kNamespaces, namespaces);
    result->Put(names::kPropeties, IQMMap::MakeFromPairs(names::kXPath, paths, names::kValue, values, nullptr));
}

void Delegate::PacketThumbnails(Request* request, const kvxmp::TXMPMeta& meta)
{
    int32_t large = 0;
    int32_t small = 0;
    GetThumbnailSizes(request, &large, &small);
    int32_t degrees = GetOrientationDegrees(meta);
    XMPThumbnailRecord jpeg;
    XMPThumbnailRecord gif;
    PickPacketThumbnails(meta, &jpeg, &gif);

    data::IQMMutableList* thumbnails = data::IQMMutableList::Make(2);
    // Slot 0 is the GIF or the large picture, slot 1 the small one. Both slots exist from the
    // start, so a picture that is missing does not move the other.
    thumbnails->SetSize(2);
    if (gif.Exists())
        thumbnails->Set(0, ThumbnailRecordToMap(gif));
    if (jpeg.Exists()) {
        // Small enough and already upright, so the stored bytes go out without a decoding. A
        // mirrored orientation has nonzero degrees as well and takes the other branch.
        if (jpeg.LargerSide() <= small && degrees == 0) {
            thumbnails->Set(1, ThumbnailRecordToMap(jpeg));
        } else if (auto pixels = DecodeThumbnailRecord(jpeg)) {
            // A large picture is made only when no GIF holds slot 0 and the JPEG exceeds the small
            // size. With small 160, a JPEG of 120 by 90 that needs turning fills slot 1 alone.
            if (!gif.Exists() && jpeg.LargerSide() > small) {
                pixels = FitAndRotate(pixels, large, degrees);
                if (IQMMap* encoded = EncodeThumbnail(pixels, kDefaultQuality))
                    thumbnails->Set(0, encoded);
                // pixels is now the turned large picture, and the small one is made from it.
                // Keeping degrees at 90 would turn the small one twice, to 180.
                degrees = 0;
            }
            pixels = FitAndRotate(pixels, small, degrees);
            // A failed encoding leaves the slot unset and the request goes on.
            if (IQMMap* encoded = EncodeThumbnail(pixels, kDefaultQuality))
                thumbnails->Set(1, encoded);
        }
    }
    request->Result()->Put(names::kThumbnails, thumbnails);
}

}  // namespace qmvantor
