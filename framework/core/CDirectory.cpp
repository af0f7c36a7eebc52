/*
 * Resolves folder kinds, names and paths to a stored path that has passed through WithSeparator.
 * The constructors taking a name or a path throw unless EntryKind answers 2, the value for a
 * folder; the TryGet methods return false instead and write out only on success. FromPath and the
 * constructors taking a kind, an entry or a volume do not check that the resulting folder exists.
 */
#include "framework/core/CException.h"
#include "framework/core/Files.h"
#include "framework/core/PathUtil.h"
#include "platform/os/Folder.h"
#include "platform/os/SpecialFolders.h"
#include "platform/os/Volume.h"

namespace Tarvik {

using namespace pathutil;

namespace {

std::string CurrentFolder()
{
    std::string cwd;
    ThrowErrno(platform::os::GetCurrentFolder(cwd));
    return cwd;
}

std::string TemporaryFolder()
{
    std::string tmp;
    // A failure here falls back to a fixed folder, whereas CurrentFolder throws.
    if (platform::os::GetTemporaryFolder(tmp) != 0)
        return "/tmp";
    return tmp;
}

// Where the system folders of the other platform have no counterpart, the nearest
// Linux folders stand in: /usr/lib for the system folder, /usr for the Windows
// folder, the program folder for program files and common files.
std::string SpecialFolder(int kind)
{
    std::string path;
    int e = 0;
    switch (kind) {
        case 1: return "/usr/lib/";
        case 2:
        case 3:
        case 4: return WithSeparator(TemporaryFolder());
        case 10: return "/usr/";
        case 11:
            e = platform::os::GetApplicationDataFolder(path);
            // Kind 11 is the one kind whose folder is made on request. An error from the lookup or
            // from the creation ends in the same path-not-found exception below.
            if (e == 0)
                e = MakeFolders(path);
            break;
        case 12:
        case 13: e = platform::os::GetProgramFolder(path); break;
        default: return WithSeparator(CurrentFolder());
    }
    if (e != 0)
        throw CSystemError(static_cast<uint32_t>(kErrorPathNotFound));
    return WithSeparator(path);
}

[[noreturn]] void ThrowNoFolder()
{
    throw CSystemError(static_cast<uint32_t>(kErrorDirectory));
}

}  // namespace

CDirectory CDirectory::FromPath(const CString& path)
{
    // The path is taken as it stands, neither localized nor looked up, so the TryGet methods check
    // it before they call this.
    CDirectory d;
    d.path_ = FromUtf8(WithSeparator(Utf8(path)));
    return d;
}

CDirectory::CDirectory(int kind)
{
    path_ = FromUtf8(SpecialFolder(kind));
}

CDirectory::CDirectory(const CDirectory& folder, const CString& name, bool create)
{
    std::string path = WithSeparator(Join(folder.GetPath(), Localized(name)));
    int kind = EntryKind(path);
    if (kind == 0 && create) {
        ThrowErrno(platform::os::CreateFolder(path));
        // The kind is read again because the value from before the creation was 0 and would be
        // refused below. Anything other than 0 or 2 is refused even when create is set, as nothing
        // is made over an existing entry.
        kind = EntryKind(path);
    }
    if (kind != 2)
        ThrowNoFolder();
    path_ = FromUtf8(path);
}

CDirectory::CDirectory(const CString& path)
{
    std::string p = WithSeparator(Utf8(Localized(path)));
    if (EntryKind(p) != 2)
        ThrowNoFolder();
    path_ = FromUtf8(p);
}

CDirectory::CDirectory(const CVolEntry& entry, int levels)
{
    CString ancestor;
    GetAncestorPath(entry.GetPath(), levels, ancestor);
    path_ = FromUtf8(WithSeparator(Utf8(ancestor)));
}

CDirectory::CDirectory(const CVolume& volume, int kind)
{
    if (kind >= 2 && kind <= 4) {
        std::string tmp = WithSeparator(TemporaryFolder());
        CVolume tmpVolume{CVolEntry(FromUtf8(tmp))};
        // The temporary folder serves only when it lies on the requested volume, judged by
        // comparing root paths byte for byte; for another volume the answer is that volume's root.
        path_ = tmpVolume.GetRootPath().EqualBytes(volume.GetRootPath()) ? FromUtf8(tmp) : volume.GetRootPath();
        return;
    }
    // These kinds give the same folder whatever the volume.
    if (kind == 1 || kind == 10 || kind == 11) {
        path_ = FromUtf8(SpecialFolder(kind));
        return;
    }
    // Kinds 12 and 13 also arrive here and get the current folder, unlike in the constructor that
    // takes only a kind.
    path_ = FromUtf8(WithSeparator(CurrentFolder()));
}

bool CDirectory::IsDirectory() const
{
    return CVolEntry::IsDirectory();
}

bool CDirectory::IsRoot() const
{
    return path_ == "/";
}

bool CDirectory::HasSubdirectory(const CDirectory& folder, const CString& name)
{
    return EntryKind(Join(folder.GetPath(), Localized(name))) == 2;
}

bool CDirectory::TryGetFile(const CDirectory& folder, const CString& name, CFile& out, bool create)
{
    return CFile::TryGetFromPath(FromUtf8(Join(folder.GetPath(), Localized(name))), out, create);
}

bool CDirectory::TryGetSubdirectory(const CDirectory& folder, const CString& name, CDirectory& out, bool create)
{
    std::string path = WithSeparator(Join(folder.GetPath(), Localized(name)));
    // Whether it was made, or another process made it first, the check below tells.
    if (EntryKind(path) == 0 && create)
        (void)platform::os::CreateFolder(path);
    // The result of the creation is ignored, so this second look at the disk alone decides
    // success.
    if (EntryKind(path) != 2)
        return false;
    out = FromPath(FromUtf8(path));
    return true;
}

bool CDirectory::TryGetFromPath(const CString& path, CDirectory& out, bool create)
{
    std::string p = WithSeparator(Utf8(Localized(path)));
    // Whether it was made, or another process made it first, the check below tells.
    if (EntryKind(p) == 0 && create)
        (void)MakeFolders(p);
    if (EntryKind(p) != 2)
        return false;
    // The path was localized above, and FromPath does not do it again.
    out = FromPath(FromUtf8(p));
    return true;
}

}  // namespace Tarvik
