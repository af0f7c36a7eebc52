/*
 * Answers questions about one file-system path, either by cutting up its string or by asking the
 * system afresh on each call. Existence and type tests go through PathExists, and base name,
 * extension and extension code build on GetName. No stat result is kept, so two calls in a row can
 * disagree when the file changes between them.
 */
#include "framework/core/CException.h"
#include "framework/core/Files.h"
#include "framework/core/PathUtil.h"
#include "platform/os/File.h"
#include "platform/os/Folder.h"

namespace Tarvik {

using pathutil::FromUtf8;
using pathutil::Utf8;

namespace {

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

uint64_t ToFileTime(int64_t ns)
{
    // Division truncates toward zero, and times at or before 1601 clamp to 0. A negative count
    // wraps when cast to unsigned and the addition wraps it back: -1 s is -10000000 units and
    // gives 116444735990000000.
    int64_t units = ns / 100;
    return units <= -static_cast<int64_t>(kUnixEpochAsFileTime) ? 0
                                                                : kUnixEpochAsFileTime + static_cast<uint64_t>(units);
}

std::string NameOf(const std::string& path)
{
    std::string s = path;
    // The size test keeps "/" whole; "/a/b/" loses its last slash and gives "b", while "/" gives
    // an empty name.
    if (s.size() > 1 && s.back() == '/')
        s.pop_back();
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

}  // namespace

CVolEntry::~CVolEntry() = default;

bool CVolEntry::PathExists(bool* isDirectory) const
{
    platform::os::FileInfo info;
    if (path_.IsEmpty() || platform::os::StatPath(Utf8(path_), info) != 0)
        return false;
    if (isDirectory)
        *isDirectory = info.isDirectory;
    return true;
}

bool CVolEntry::Exists() const
{
    return PathExists(nullptr);
}

bool CVolEntry::IsFile() const
{
    bool dir = false;
    return PathExists(&dir) && !dir;
}

bool CVolEntry::IsDirectory() const
{
    bool dir = false;
    return PathExists(&dir) && dir;
}

void CVolEntry::GetPath(CString& out) const
{
    out = path_;
}

void CVolEntry::GetName(CString& out) const
{
    std::string path = Utf8(path_);
    // NameOf finds no name in the root, so the volume's label stands in.
    if (path == "/") {
        out = CVolume(*this).GetLabel();
        return;
    }
    out = FromUtf8(NameOf(path));
}

void CVolEntry::GetBaseName(CString& out) const
{
    std::string name = Utf8([this] {
        CString n;
        GetName(n);
        return n;
    }());
    // A dot in first place does not start an extension: ".profile" stays whole, while "a.tar.gz"
    // gives "a.tar".
    size_t dot = name.rfind('.');
    out = FromUtf8(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
}

void CVolEntry::GetExtension(CString& out) const
{
    CString n;
    GetName(n);
    std::string name = Utf8(n);
    size_t dot = name.rfind('.');
    out = FromUtf8(dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1));
}

uint32_t CVolEntry::GetExtensionCode() const
{
    CString extension;
    GetExtension(extension);
    uint32_t length = extension.GetLength();
    if (length < 1 || length > 4)
        return 0;
    uint32_t code = 0;
    CString::Iterator it(extension);
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t ch = it.CurrentThenNext();
        if (ch < 32 || ch > 126)
            ch = 0;
        // The first character lands in the top byte, so "txt" gives 0x74787400. Characters outside
        // printable ASCII leave a zero byte in their place.
        code |= ch << (8 * (3 - i));
    }
    return code;
}

void CVolEntry::GetDisplayName(CString& out) const
{
    GetName(out);
}
void CVolEntry::GetDisplayPath(CString& out) const
{
    GetPath(out);
}

int CVolEntry::GetDepth() const
{
    CString ancestor;
    return GetAncestorPath(path_, INT32_MAX, ancestor);
}

void CVolEntry::GetParentDirectory(CDirectory& out) const
{
    CString parent;
    out = CDirectory::FromPath(GetParentPath(path_, parent) ? parent : path_);
}

int CVolEntry::GetParentEntry(CVolEntry& out) const
{
    CString parent;
    if (!GetParentPath(path_, parent))
        return 0;
    // The parent was built in a local string, so out may be this entry itself; without a parent
    // out stays untouched.
    out.path_ = parent;
    return 1;
}

void CVolEntry::GetTimes(uint64_t* creation, uint64_t* modification, uint64_t* access) const
{
    platform::os::FileInfo info;
    bool ok = !path_.IsEmpty() && platform::os::StatPath(Utf8(path_), info) == 0;
    if (creation)
        *creation = ok ? ToFileTime(info.birthNs) : 0;
    if (modification)
        *modification = ok ? ToFileTime(info.modifiedNs) : 0;
    if (access)
        *access = ok ? ToFileTime(info.accessNs) : 0;
}

uint64_t CVolEntry::GetCreationTime() const
{
    // Needs no initial value, as GetTimes fills each pointer it is given even when the stat fails.
    uint64_t t;
    GetTimes(&t, nullptr, nullptr);
    return t;
}

uint64_t CVolEntry::GetModificationTime() const
{
    uint64_t t;
    GetTimes(nullptr, &t, nullptr);
    return t;
}

uint64_t CVolEntry::GetAccessTime() const
{
    uint64_t t;
    GetTimes(nullptr, nullptr, &t);
    return t;
}

void CVolEntry::Delete()
{
    std::string path = Utf8(path_);
    // A missing path is not a directory, so it goes to DeleteFile. CFile answers false from
    // IsDirectory and takes the same branch.
    pathutil::ThrowErrno(IsDirectory() ? platform::os::RemoveFolder(path) : platform::os::DeleteFile(path));
}

}  // namespace Tarvik
