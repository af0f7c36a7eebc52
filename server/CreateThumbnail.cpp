// The "createThumbnail" request: a stored thumbnail when it is large enough, else the
// first page of a PDF document or the thumbnail library, else a smaller stored
// thumbnail; turned upright and encoded at every requested size, each size scaled
// from the one before.

#include "server/CreateThumbnail.h"

#include <cerrno>
#include <optional>
#include <random>
#include <utility>

#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "foundation/ncomm/NCHost.h"
#include "foundation/base/SystemError.h"
#include "foundation/system/Environment.h"
#include "foundation/thread/Thread.h"
#include "foundation/util/Log.h"
#include "framework/core/CException.h"
#include "framework/core/CString.h"
#include "platform/os/Environment.h"
#include "platform/os/File.h"
#include "platform/os/Folder.h"
#include "platform/os/HardLink.h"
#include "platform/os/TempFile.h"
#include "platform/os/TextHelpers.h"
#include "vantorcommon/ZFileSpec.h"
#include "platform/os/TempJournal.h"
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

constexpr const char* kLinkFolderPrefix = "KalvenorLx4-link-";

using platform::os::BaseName;
using platform::os::EndsWith;
using platform::os::LowerASCII;

// The name beside the file cannot be had (no write access, a read-only volume, a
// file of that name, perhaps another request's link, or a name too long for the folder);
// a private folder can give it.
bool NameBesideFileRefused(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == EEXIST || error == ENAMETOOLONG;
}

// The reason, when the library gave one, follows the message's usual form.
[[noreturn]] void ThrowNoThumb(IQMString* filePath, const std::string& why = std::string())
{
    if (why.empty())
        ncomm::NCException::ThrowFormat(names::kNoThumb, "Failed to create thumb for file '%@'", filePath);
    ncomm::NCException::ThrowFormat(names::kNoThumb, "Failed to create thumb for file '%@': %@", filePath,
                                    PathName(why));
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

namespace {

constexpr int kPrivateFolderAttempts = 16;

// A private folder base + prefix + six random letters and digits, recorded in the
// journal before it is made; 0 or errno.
int MakePrivateFolder(const std::string& base, std::string& folder, uint64_t& record)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string stem = base + (base.back() == '/' ? "" : "/") + kLinkFolderPrefix;
    for (int attempt = 0; attempt < kPrivateFolderAttempts; ++attempt) {
        std::string name = stem;
        for (int i = 0; i < 6; ++i)
            name += letters[random() % (sizeof letters - 1)];
        uint64_t recorded = platform::os::RecordTempName(platform::os::TempKind::Folder, name);
        const int error = platform::os::CreatePrivateFolderAt(name);
        if (error == 0) {
            folder = std::move(name);
            record = recorded;
            return 0;
        }
        platform::os::ForgetTempName(recorded);
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

int SystemLink(int fd, const std::string& link)
{
    return platform::os::LinkOpenFile(fd, link);
}

}  // namespace

HardLinkScope::HardLinkScope(std::string path, const std::string& fileType)
    : HardLinkScope(std::move(path), fileType, true)
{
}

HardLinkScope::HardLinkScope(std::string path, const std::string& fileType, bool besideFile, LinkMaker makeLink)
    : path_(std::move(path)), makeLink_(makeLink ? makeLink : &SystemLink)
{
    if (fileType.empty() || EndsWith(path_, "." + fileType))
        return;
    std::string link = path_ + "." + fileType;
    LinkOpenedFile(link, [&](int fd) {
        int error = besideFile ? HardLink(fd, link) : EACCES;
        // A name too long beside the file is as long in the private folder: the plain one serves.
        if (error != 0 && NameBesideFileRefused(error) &&
            LinkInPrivateFolder(fd, error == ENAMETOOLONG ? "file." + fileType : BaseName(link)))
            error = 0;
        return error;
    });
}

HardLinkScope::HardLinkScope(std::string path, const std::string& fileType, PlainName)
    : path_(std::move(path)), makeLink_(&SystemLink), anyLink_(true)
{
    const std::string name = fileType.empty() ? std::string("file") : "file." + fileType;
    LinkOpenedFile(name, [&](int fd) { return LinkInPrivateFolder(fd, name) ? 0 : EXDEV; });
}

void HardLinkScope::LinkOpenedFile(const std::string& link, const std::function<int(int fd)>& attempt)
{
    // The inode we open is the one every link names, wherever a symbolic link pointed.
    // Opened without waiting: a named pipe put in the file's place ends here, not in a wait.
    int fd = -1;
    platform::os::FileInfo info;
    int error = platform::os::OpenFileNoWait(path_, fd);
    if (error == 0)
        error = platform::os::StatOpenFile(fd, info);
    if (error == 0 && !info.isRegularFile) {
        // Another kind of file put in its place (a named pipe, say) since it was chosen.
        (void)platform::os::CloseFile(fd);
        system::ThrowErrorFormat(EINVAL, "CreateHardLink('%@, %@') failed: '%@' is not a regular file", PathName(link),
                                 PathName(path_), PathName(path_));
    }
    if (error == 0) {
        fileDevice_ = info.device;
        fileInode_ = info.inode;
        error = attempt(fd);
    }
    // A symbolic link leads through the descriptor, which stays open while the link lives.
    if (fd >= 0 && !symbolic_)
        (void)platform::os::CloseFile(fd);  // only read from: a failed close loses nothing
    else if (fd >= 0)
        fd_ = fd;
    // The error of the attempt beside the file ends the request.
    if (error != 0) {
        system::ThrowErrorFormat(error, "CreateHardLink('%@, %@') failed <%d: %@>", PathName(link), PathName(path_),
                                 error, system::ErrorMessage(error));
    }
}

int HardLinkScope::HardLink(int fd, const std::string& link)
{
    uint64_t record = platform::os::RecordTempName(platform::os::TempKind::File, link, fileDevice_, fileInode_);
    int error = makeLink_(fd, link);
    if (error != 0) {
        platform::os::ForgetTempName(record);
        return error;
    }
    link_ = link;
    linkRecord_ = record;
    linkDevice_ = fileDevice_;
    linkInode_ = fileInode_;
    return 0;
}

// Inside our own 0700 folder a symbolic link cannot be changed by anyone else; it leads
// through the open descriptor, so it reaches the inode opened whatever later takes the
// file's name (a named pipe put there would hold whoever opened it).
bool HardLinkScope::SymbolicLink(int fd, const std::string& link)
{
    if (platform::os::OpenFilePath(fd).empty() ||
        platform::os::MakeSymbolicLink(link, "/proc/self/fd/" + std::to_string(fd)) != 0)
        return false;
    platform::os::FileInfo followed;
    platform::os::FileInfo own;
    if (platform::os::StatPath(link, followed) != 0 || followed.device != fileDevice_ || followed.inode != fileInode_ ||
        platform::os::StatLink(link, own) != 0) {
        // The file was renamed or replaced since it was opened. The link lies in our own
        // 0700 folder, where a name left behind reaches no one else.
        (void)platform::os::UnlinkFile(link);
        return false;
    }
    link_ = link;
    symbolic_ = true;
    linkDevice_ = own.device;
    linkInode_ = own.inode;
    return true;
}

bool HardLinkScope::LinkInPrivateFolder(int fd, const std::string& name)
{
    const std::string bases[] = {platform::os::TempDirectory(), "/var/tmp/", platform::os::HomeDirectory()};
    for (const std::string& base : bases) {
        std::string folder;
        uint64_t record = 0;
        if (base.empty() || MakePrivateFolder(base, folder, record) != 0)
            continue;
        std::string link = folder + "/" + name;
        // EPERM is the system's refusal of a hard link to another user's file; EXDEV says
        // the file lies on another file system than the folder. Either way the symbolic
        // link through the open descriptor serves, as it does for a plain name.
        int error = HardLink(fd, link);
        if (error == 0 || ((error == EPERM || error == EXDEV || anyLink_) && SymbolicLink(fd, link))) {
            folder_ = std::move(folder);
            folderRecord_ = record;
            return true;
        }
        if (platform::os::RemoveFolder(folder) == 0)
            platform::os::ForgetTempName(record);
    }
    return false;
}

HardLinkScope::~HardLinkScope()
{
    if (!link_.empty()) {
        int error = platform::os::UnlinkIfSameInode(link_, linkDevice_, linkInode_);
        if (error == ESTALE)
            util::LogError("Left alone what replaced the temporary link: %s", link_.c_str());
        else if (error != 0)
            util::LogFatal("Failed to remove hardlink: %s", link_.c_str());
        // A name that could not be removed stays recorded for the next start.
        if (error == 0 || error == ESTALE || error == ENOENT)
            platform::os::ForgetTempName(linkRecord_);
    }
    if (!folder_.empty() && platform::os::RemoveFolder(folder_) == 0)
        platform::os::ForgetTempName(folderRecord_);
    if (fd_ >= 0)
        (void)platform::os::CloseFile(fd_);  // only read from: a failed close loses nothing
}

std::optional<HardLinkScope> PlainNameForLibrary(const std::string& path, const std::string& fileType)
{
    if (PathTextKeeps(path))
        return std::nullopt;
    return std::optional<HardLinkScope>(std::in_place, path, PathTextKeeps(fileType) ? fileType : std::string(),
                                        HardLinkScope::PlainName{});
}

// ---- sources

std::shared_ptr<ThumbMetaLib::Pixels> FirstPageThumbnail(const std::string& path, int32_t size, int32_t* pageCount)
{
    return PdfPageThumbnail(PathName(path), size, pageCount);
}

int32_t PdfPageCount(const std::string& path)
{
    return PdfDocumentPageCount(PathName(path));
}

namespace {

// The first page, with the reason in why when there is no image; every failure is
// logged as the library logs its own.
PixelsPtr FirstPageOrReason(const std::string& path, int32_t size, int32_t* pageCount, std::string* why)
{
    try {
        PixelsPtr pixels = FirstPageThumbnail(path, size, pageCount);
        if (!pixels) {
            *why = "the first page gave no image";
            ThumbMetaLib::LogNoThumbnail("PDF", path, *why);
        }
        return pixels;
    } catch (ncomm::NCException& e) {
        // The document's own error ends the request as it is; the log tells it as the
        // library's roads tell theirs.
        ThumbMetaLib::LogNoThumbnail("PDF", path, e.Message() ? e.Message()->UTF8String() : "");
        throw;
    }
}

}  // namespace

PixelsPtr ThumbnailLibrary::CreateThumbnail(const std::string& path, int32_t size, int32_t degrees, std::string* why)
{
    try {
        ZFileSpec file(PathText(path));
        ThumbMetaLib::ThumbnailInfo info;
        bool retryOnMainThread = false;
        PixelsPtr pixels;
        ThumbMetaLib::CreateThumbnail(pixels, nullptr, file, uint32_t(size), &info, &retryOnMainThread, false);
        if (!pixels && retryOnMainThread)
            pixels = QTRunner::CreateMovieThumbnail(&file, uint32_t(size), &info.failure);
        if (!pixels) {
            if (why)
                *why = info.failure;
            return nullptr;
        }
        if (PixelsPtr scaled = pixels->ScaleToFit(uint32_t(size), ThumbMetaLib::ScaleChoice::kResizer))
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

namespace {

// A stored thumbnail as it is when nothing needs to change, else decoded, fitted and
// turned; null when its bytes do not decode.
IQMList* StoredThumbnailMaps(const XMPThumbnailRecord& record, int32_t degrees, int32_t first, IQMList* sizes,
                             int32_t quality)
{
    if (degrees == 0 && sizes->Count() == 1)
        return IQMList::MakeWithObjects(ThumbnailRecordToMap(record), nullptr);
    PixelsPtr pixels = Delegate::DecodeFitAndRotate(record, first, degrees);
    return pixels ? Delegate::MakeThumbnailMaps(pixels, sizes, quality) : nullptr;
}

}  // namespace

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
        // A stored thumbnail whose own header belies its record is passed over: answered
        // unchanged it would be a broken or mislabelled image.
        record = ChooseXMPThumbnail(meta, size, &StoredThumbnailIsSound);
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
            if (PixelsPtr scaled = current->ScaleToFit(size, ThumbMetaLib::ScaleChoice::kResizer))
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
    if (const std::string whyNot = WhyNotReadableFile(path); !whyNot.empty())
        ThrowNoThumb(filePath, whyNot);

    HardLinkScope link(path, fileType);
    // The thumbnail library's strings hold UTF-8 only: a name with other bytes goes in
    // by a link of a plain name, never as the other name those strings would make of it.
    std::optional<HardLinkScope> plain = PlainNameForLibrary(link.Path(), fileType);
    const std::string& file = plain ? plain->Path() : link.Path();
    thread::ThreadPriorityScope priority(kThumbnailPriority);
    kvxmp::XMP_CancelScope cancel = CancelWhenClientGone(request);

    int32_t degrees = 0;
    XMPThumbnailRecord record = GetEmbeddedThumbnail(file, fileType, first, &degrees);
    const bool pdf = LowerASCII(fileType) == "pdf";
    int32_t pageCount = -1;
    std::string why;
    const bool storedFirst = record.Exists() && record.LargerSide() >= first;
    IQMList* thumbnails = storedFirst ? StoredThumbnailMaps(record, degrees, first, sizes, quality) : nullptr;
    if (!thumbnails) {
        PixelsPtr pixels = pdf ? FirstPageOrReason(file, first, &pageCount, &why)
                               : ThumbnailLibrary::CreateThumbnail(file, first, degrees, &why);
        if (pixels)
            thumbnails = MakeThumbnailMaps(pixels, sizes, quality);
    }
    if (!thumbnails && record.Exists() && !storedFirst)
        thumbnails = StoredThumbnailMaps(record, degrees, first, sizes, quality);
    if (!thumbnails)
        ThrowNoThumb(filePath, why);
    // A client lays out a document's pages by the count, whichever source drew the image.
    if (pdf)
        request->Result()->Put(names::kPageCount,
                               data::IQMNumber::MakeInt32(pageCount >= 0 ? pageCount : PdfPageCount(file)));
    request->Result()->Put(names::kThumbnails, thumbnails);
}

}  // namespace qmvantor
