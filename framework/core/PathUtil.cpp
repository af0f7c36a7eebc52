/*
 * Takes path text apart and puts it together on "/" separators, and checks or creates folders
 * through the platform layer. Splitting and climbing work on a UTF-8 std::string made from the
 * CString and convert the pieces back. They look at the text alone, so a path need not exist;
 * MakeFolders and EntryKind do consult the file system.
 */
#include "framework/core/PathUtil.h"

#include <cerrno>

#include "framework/core/CException.h"
#include "framework/core/Files.h"
#include "platform/os/File.h"
#include "platform/os/Folder.h"

namespace Tarvik {

namespace pathutil {

CString FromUtf8(const std::string& s)
{
    CString out;
    out.SetUTF8(s.data(), static_cast<uint32_t>(s.size()));
    return out;
}

CString Localized(const CString& text)
{
    CString s(text);
    s.Localize();
    return s;
}

std::string WithSeparator(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

std::string Join(const CString& folder, const CString& name)
{
    // An empty folder gets no separator, so the result stays relative instead of starting at the
    // root.
    std::string f = Utf8(folder);
    if (!f.empty() && f.back() != '/')
        f += '/';
    return f + Utf8(name);
}

void ThrowErrno(int err)
{
    if (err != 0)
        throw CSystemError(MapErrno(err));
}

int MakeFolders(const std::string& path)
{
    // Starts at 1 so that a leading "/" does not yield an empty part, and runs to path.size() so
    // that the last name is handled without a trailing "/". For "/a/b", i = 2 gives "/a" and i = 4
    // gives "/a/b".
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        if (EntryKind(part) == 2)
            continue;
        // The folder may have appeared since the EntryKind test, so EEXIST does not stop the loop.
        int e = platform::os::CreateFolder(part);
        if (e != 0 && e != EEXIST)
            return e;
    }
    return 0;
}

int EntryKind(const std::string& path)
{
    platform::os::FileInfo info;
    // Whatever the reason, a failed stat answers 0, not just a missing entry.
    if (path.empty() || platform::os::StatPath(path, info) != 0)
        return 0;
    return info.isDirectory ? 2 : 1;
}

}  // namespace pathutil

using pathutil::FromUtf8;
using pathutil::Utf8;

namespace {

struct Parts {
    std::string root, folder, base, extension;
};

// The four parts joined in order give the input back. "/a/b.tar.gz" splits into "/", "a/", "b.tar"
// and ".gz"; ".x" has an empty base and the extension ".x".
Parts Split(const std::string& s)
{
    Parts p;
    size_t rootLength = (!s.empty() && s[0] == '/') ? 1 : 0;
    p.root = s.substr(0, rootLength);
    size_t slash = s.rfind('/');
    size_t nameStart = rootLength;
    // For "/x" the only slash is the root itself, so the folder stays empty.
    if (slash != std::string::npos && slash >= rootLength) {
        p.folder = s.substr(rootLength, slash + 1 - rootLength);
        nameStart = slash + 1;
    }
    std::string name = s.substr(nameStart);
    size_t dot = name.rfind('.');
    p.base = name.substr(0, dot);
    if (dot != std::string::npos)
        p.extension = name.substr(dot);
    return p;
}

}  // namespace

void SplitPath(const CString& path, CString* root, CString* folder, CString* baseName, CString* extension)
{
    // The split is complete before an output is written, so an output may be the path object
    // itself.
    Parts p = Split(Utf8(path));
    if (root)
        *root = FromUtf8(p.root);
    if (folder)
        *folder = FromUtf8(p.folder);
    if (baseName)
        *baseName = FromUtf8(p.base);
    if (extension)
        *extension = FromUtf8(p.extension);
}

bool GetParentPath(const CString& path, CString& parent)
{
    std::string s = Utf8(path);
    if (s.empty() || s == "/")
        return false;
    // Drops one trailing "/" so that "/a/b/" climbs to "/a/" rather than to itself. "/a" gives
    // "/", while a bare name has no parent and leaves the output untouched.
    if (s.back() == '/')
        s.pop_back();
    size_t slash = s.rfind('/');
    if (slash == std::string::npos)
        return false;
    parent = FromUtf8(s.substr(0, slash + 1));
    return true;
}

int GetAncestorPath(const CString& path, int levels, CString& out)
{
    out = path;
    int climbed = 0;
    CString parent;
    // Stops early when no parent is left, so the result can be less than levels.
    while (climbed < levels && GetParentPath(out, parent)) {
        out = parent;
        ++climbed;
    }
    return climbed;
}

void AddTrailingSeparator(CString& path)
{
    if (path.IsEmpty())
        return;
    if (path.GetBytes()[path.GetByteLength() - 1] != '/')
        path.AppendChar('/');
}

void RemoveTrailingSeparator(CString& path)
{
    uint32_t n = path.GetByteLength();
    // The length test keeps the root "/" whole.
    if (n > 1 && path.GetBytes()[n - 1] == '/')
        path.Delete(path.Last(), 1);
}

bool SamePath(const CString& a, const CString& b)
{
    // "/a" and "/a/" count as different paths.
    return a.EqualBytes(b);
}

}  // namespace Tarvik
