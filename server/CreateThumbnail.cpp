// The "createThumbnail" request: a stored thumbnail when it is large enough, else the
// first page of a PDF document or the thumbnail library, else a smaller stored
// thumbnail; turned upright and encoded at every requested size, each size scaled
// from the one before.

#include "server/CreateThumbnail.h"

#include <cerrno>
#include <utility>

#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "foundation/ncomm/NCHost.h"
#include "foundation/system/Environment.h"
#include "foundation/thread/Thread.h"
#include "foundation/util/Log.h"
#include "framework/core/CException.h"
#include "framework/core/CString.h"
#include "platform/os/Environment.h"
#include "platform/os/Folder.h"
#include "platform/os/HardLink.h"
#include "platform/os/TempFile.h"
#include "pluginhost/files/ZFileSpec.h"
#include "server/Delegate.h"
#include "server/FileCheck.h"
#include "server/MovieRunner.h"
#include "server/Names.h"
#include "server/PdfDocument.h"
#include "server/ThumbnailLibrary.h"
#include "server/ThumbnailRotation.h"
#include "thumbmeta/Pixels.h"
#include "thumbmeta/Thumbnail.h"

namespace qmvantor {
namespace {

using namespace qmfoundation;
using data::IQMList;
using data::IQMString;

// The priority of a worker while it makes thumbnails: the system's below-normal.
constexpr double kThumbnailPriority = 0.25;
constexpr const char* kLinkFolderPrefix = "KalvenorLx4-link-";

std::string UTF8(IQMString* text)
{
    return text ? std::string(text->UTF8String()) : std::string();
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string LowerASCII(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name beside the file cannot be had (no write access, a read-only volume, or a
// file of that name, perhaps another request's link); a private folder can give it.
bool NameBesideFileRefused(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == EEXIST;
}

[[noreturn]] void ThrowNoThumb(IQMString* filePath)
{
    ncomm::NCException::ThrowFormat(names::kNoThumb, "Failed to create thumb for file '%@'", filePath);
}

}  // namespace

// ---- sizes

int32_t CheckThumbnailSizes(IQMList* sizes)
{
    int32_t count = sizes->Count();
    if (count < 1 || count > kMaxThumbnailCount) {
        ncomm::NCException::ThrowFormat(names::kBadRequest, "parameter out of range: %@ (%d sizes, 1 to %d allowed)",
                                        names::kSizes, static_cast<int>(count), static_cast<int>(kMaxThumbnailCount));
    }
    for (int32_t i = 0; i < count; ++i)
        Delegate::NumberInRange(sizes->Get(i), names::kSizes, 1, kMaxThumbnailSize);
    return Delegate::NumberInRange(sizes->Get(0), names::kSizes, 1, kMaxThumbnailSize);
}

// ---- hard link

HardLinkScope::HardLinkScope(std::string path, const std::string& fileType)
    : HardLinkScope(std::move(path), fileType, true)
{
}

HardLinkScope::HardLinkScope(std::string path, const std::string& fileType, bool besideFile) : path_(std::move(path))
{
    if (fileType.empty() || EndsWith(path_, "." + fileType))
        return;
    std::string link = path_ + "." + fileType;
    int error = besideFile ? platform::os::MakeHardLink(link, path_) : EACCES;
    if (error == 0) {
        link_ = std::move(link);
        return;
    }
    if (NameBesideFileRefused(error) && LinkInPrivateFolder(BaseName(link)))
        return;
    // The mapped error of the attempt beside the file ends the request.
    system::CreateHardLink(IQMString::MakeFromUTF8(link.c_str()), IQMString::MakeFromUTF8(path_.c_str()));
    link_ = std::move(link);
}

bool HardLinkScope::LinkInPrivateFolder(const std::string& name)
{
    const std::string bases[] = {platform::os::TempDirectory(), "/var/tmp/", platform::os::HomeDirectory()};
    for (const std::string& base : bases) {
        std::string folder;
        if (base.empty() || platform::os::CreatePrivateFolder(base, kLinkFolderPrefix, folder) != 0)
            continue;
        std::string link = folder + "/" + name;
        // Another file system answers EXDEV: try the next folder.
        if (platform::os::MakeHardLink(link, path_) == 0) {
            folder_ = std::move(folder);
            link_ = std::move(link);
            return true;
        }
        platform::os::RemoveFolder(folder);
    }
    return false;
}

HardLinkScope::~HardLinkScope()
{
    if (!link_.empty() && platform::os::UnlinkFile(link_) != 0)
        util::LogFatal("Failed to remove hardlink: %s", link_.c_str());
    if (!folder_.empty())
        platform::os::RemoveFolder(folder_);
}

// ---- sources

std::shared_ptr<ThumbMetaLib::Pixels> FirstPageThumbnail(const std::string& path, int32_t size, int32_t* pageCount)
{
    return PdfPageThumbnail(IQMString::MakeFromUTF8(path.c_str()), size, pageCount);
}

PixelsPtr ThumbnailLibrary::CreateThumbnail(const std::string& path, int32_t size, int32_t degrees)
{
    try {
        ZFileSpec file(Tarvik::CString(path.c_str(), static_cast<uint32_t>(path.size())));
        ThumbMetaLib::ThumbnailInfo info;
        bool retryOnMainThread = false;
        PixelsPtr pixels;
        ThumbMetaLib::CreateThumbnail(pixels, nullptr, file, uint32_t(size), &info, &retryOnMainThread, false);
        if (!pixels && retryOnMainThread)
            pixels = QTRunner::CreateMovieThumbnail(&file, uint32_t(size));
        if (!pixels)
            return nullptr;
        if (PixelsPtr scaled = pixels->ScaleToFit(uint32_t(size), 0))
            pixels = std::move(scaled);
        if (degrees == 0)
            degrees = OrientationToDegrees(info.orientation);
        if (degrees != 0)
            pixels = RotatePixels(std::move(pixels), degrees);
        return pixels;
    } catch (const Tarvik::CAbort&) {
        util::LogError("Caught Tarvik::CAbort thumbnailing file '%s'", path.c_str());
        return nullptr;
    }
}

XMPThumbnailRecord Delegate::GetEmbeddedThumbnail(const std::string& path, const std::string& fileType, int32_t size,
                                                  int32_t* degrees)
{
    *degrees = 0;
    XMPThumbnailRecord record;
    try {
        kvxmp::TXMPMeta meta;
        int32_t writeCapability = 0;
        bool cameraRaw = false;
        if (!ReadPacket(path, fileType, &meta, &writeCapability, &cameraRaw))
            return record;
        int32_t orientation = GetOrientationDegrees(meta);
        record = ChooseXMPThumbnail(meta, size);
        *degrees = orientation;
    } catch (...) {
        // An unreadable packet leaves the other sources to try.
        *degrees = 0;
    }
    return record;
}

// ---- maps

IQMList* Delegate::MakeThumbnailMaps(const PixelsPtr& pixels, IQMList* sizes, int32_t quality)
{
    int32_t count = sizes->Count();
    data::IQMMutableList* maps = data::IQMMutableList::Make(count);
    maps->SetSize(count);
    bool any = false;
    PixelsPtr current = pixels;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) {
            uint32_t size = uint32_t(NumberInRange(sizes->Get(i), names::kSizes, 1, kMaxThumbnailSize));
            if (PixelsPtr scaled = current->ScaleToFit(size, 0))
                current = std::move(scaled);
            // A scale that failed leaves pixels larger than asked: no map for this size.
            if (current->width > size || current->height > size)
                continue;
        }
        if (data::IQMMap* map = EncodeThumbnail(current, quality)) {
            maps->Set(i, map);
            any = true;
        }
    }
    return any ? maps : nullptr;
}

// ---- the request

void Delegate::CreateThumbnail(Request* request)
{
    IQMString* filePath = RequirePath(request);
    std::string fileType = UTF8(GetExtension(request, filePath));
    OptionalString(request, names::kMimeType, IQMString::Empty());
    IQMList* sizes = RequireList(request, names::kSizes);
    int32_t first = CheckThumbnailSizes(sizes);
    int32_t quality = ReadQuality(request);
    std::string path = UTF8(filePath);
    // A folder, a device or a named pipe is no image, and opening a pipe would hold
    // the worker.
    if (!WhyNotReadableFile(path).empty())
        ThrowNoThumb(filePath);

    HardLinkScope link(path, fileType);
    thread::ThreadPriorityScope priority(kThumbnailPriority);

    int32_t degrees = 0;
    XMPThumbnailRecord record = GetEmbeddedThumbnail(link.Path(), fileType, first, &degrees);
    IQMList* thumbnails = nullptr;
    if (!record.Exists() || record.LargerSide() < first) {
        if (LowerASCII(fileType) == "pdf") {
            int32_t pageCount = 1;
            if (PixelsPtr page = FirstPageThumbnail(link.Path(), first, &pageCount)) {
                thumbnails = MakeThumbnailMaps(page, sizes, quality);
                if (thumbnails)
                    request->Result()->Put(names::kPageCount, data::IQMNumber::MakeInt32(pageCount));
            }
        } else if (PixelsPtr pixels = ThumbnailLibrary::CreateThumbnail(link.Path(), first, degrees)) {
            thumbnails = MakeThumbnailMaps(pixels, sizes, quality);
        }
    }
    if (!thumbnails && record.Exists()) {
        if (degrees == 0 && sizes->Count() == 1)
            thumbnails = IQMList::MakeWithObjects(ThumbnailRecordToMap(record), nullptr);
        else if (PixelsPtr pixels = DecodeFitAndRotate(record, first, degrees))
            thumbnails = MakeThumbnailMaps(pixels, sizes, quality);
    }
    if (!thumbnails)
        ThrowNoThumb(filePath);
    request->Result()->Put(names::kThumbnails, thumbnails);
}

}  // namespace qmvantor
