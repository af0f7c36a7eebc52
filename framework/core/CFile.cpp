/*
 * Turns a folder and name, or a path, into an entry for an existing file. Each way localizes the
 * text, asks EntryKind and goes on only for kind 1; otherwise the constructors throw
 * file-not-found and TryGetFromPath answers false. With create set, kind 0 first makes the file,
 * then the kind is asked again.
 */
#include "framework/core/CException.h"
#include "framework/core/Files.h"
#include "framework/core/PathUtil.h"
#include "platform/os/File.h"

namespace Tarvik {

using namespace pathutil;

namespace {

int CreateFileAt(const std::string& path)
{
    int fd = -1;
    int e = platform::os::OpenFile(path, platform::os::FileAccess::ReadWrite, true, fd);
    // Nothing was written, so a failed close loses nothing.
    if (e == 0)
        (void)platform::os::CloseFile(fd);
    return e;
}

}  // namespace

CFile::CFile(const CDirectory& folder, const CString& name, bool create)
{
    std::string path = Join(folder.GetPath(), Localized(name));
    int kind = EntryKind(path);
    if (kind == 0 && create) {
        ThrowErrno(CreateFileAt(path));
        kind = EntryKind(path);
    }
    if (kind != 1)
        throw CSystemError(static_cast<uint32_t>(kErrorFileNotFound));
    path_ = FromUtf8(path);
}

CFile::CFile(const CString& path)
{
    CString localized = Localized(path);
    if (EntryKind(Utf8(localized)) != 1)
        throw CSystemError(static_cast<uint32_t>(kErrorFileNotFound));
    path_ = localized;
}

bool CFile::IsFile() const
{
    return CVolEntry::IsFile();
}

bool CFile::TryGetFromPath(const CString& path, CFile& out, bool create)
{
    std::string p = Utf8(Localized(path));
    if (p.empty() || p.back() == '/')
        return false;
    if (EntryKind(p) == 0 && create) {
        // For "a/b/c" this makes "a/b"; a bare name or a file directly under "/" has no folder to
        // make.
        size_t slash = p.rfind('/');
        if (slash != std::string::npos && slash > 0 && MakeFolders(p.substr(0, slash)) != 0)
            return false;
        // The result can be dropped because the kind test below decides whether a file is there.
        CreateFileAt(p);
    }
    if (EntryKind(p) != 1)
        return false;
    out = CFile(CVolEntry(FromUtf8(p)));
    return true;
}

}  // namespace Tarvik
