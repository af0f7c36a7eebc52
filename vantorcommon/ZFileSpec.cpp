/*
 * Implements a file spec that names its target in one of three shapes: an item, meaning an
 * absolute path that was found on disk; plain path text; or an item plus the name of a child below
 * it. FindItem does the disk lookup, and ResolveItemIdList uses it to turn the other shapes into
 * an item. Const methods resolve a copy, so asking a question does not change the shape of the
 * spec itself. GetFullPath produces the path that the converters, Delete and the comparisons work
 * from.
 */
#include "vantorcommon/ZFileSpec.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "framework/core/CException.h"
#include "platform/os/File.h"
#include "platform/os/Folder.h"
#include "framework/core/PathUtil.h"

// Held through a shared pointer to const, so specs can share an item; naming something else means
// making a new one.
struct ZFileSpec::Item {
    std::string path;  // absolute, no "." components, no trailing "/" except the root
};

namespace {

// Falls back to the root, so Normalize has an absolute start even when the current folder cannot
// be had.
std::string CurrentFolder()
{
    std::string cwd;
    return platform::os::GetCurrentFolder(cwd) == 0 ? cwd : std::string("/");
}

// Absolute, without empty or "." components; ".." stays for the file system to follow.
std::string Normalize(const std::string& path)
{
    std::string full = !path.empty() && path[0] == '/' ? path : CurrentFolder() + "/" + path;
    std::string out;
    size_t i = 0;
    while (i < full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos)
            j = full.size();
        std::string part = full.substr(i, j - i);
        // Joining only the real parts drops doubled and trailing slashes: "a//./b/" in the folder
        // "/w" becomes "/w/a/b". A path with no parts left is the root.
        if (!part.empty() && part != ".")
            out += "/" + part;
        i = j + 1;
    }
    return out.empty() ? "/" : out;
}

// "/a/b" gives "/a", "/a" gives "/", and the root gives an empty string, which callers read as "no
// parent". Expects a normalized path: with "/a/" the answer would be "/a".
std::string ParentOf(const std::string& path)
{
    if (path == "/" || path.empty())
        return std::string();
    size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "/a/b/" gives "b"; the root is its own leaf.
std::string LeafOf(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p == "/")
        return p;
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Adds a slash only where one is missing. An empty leaf is therefore the way to end a path in
// exactly one slash: "/a" becomes "/a/" and "/" stays "/".
std::string JoinPath(const std::string& folder, const std::string& leaf)
{
    return folder.empty() || folder.back() == '/' ? folder + leaf : folder + "/" + leaf;
}

bool StatSucceeds(const std::string& path, platform::os::FileInfo& info)
{
    return platform::os::StatPath(path, info) == 0;
}

bool IsDirectoryPath(const std::string& path)
{
    platform::os::FileInfo info;
    return StatSucceeds(path, info) && info.isDirectory;
}

}  // namespace

// Any failure to stat counts as not found. The item keeps the normalized path, so items can be
// compared by their text.
std::shared_ptr<const ZFileSpec::Item> ZFileSpec::FindItem(const Tarvik::CString& path)
{
    if (path.IsEmpty())
        return nullptr;
    std::string normal = Normalize(path.ToUTF8());
    platform::os::FileInfo info;
    if (!StatSucceeds(normal, info))
        return nullptr;
    return std::make_shared<const Item>(Item{normal});
}

// An empty path leaves the spec empty. A path that is not found is stored as absolute text, so a
// later change of the current folder does not redirect it.
ZFileSpec::ZFileSpec(const Tarvik::CString& path)
{
    if (path.IsEmpty())
        return;
    if (auto item = FindItem(path)) {
        SetItem(std::move(item));
        return;
    }
    pathText_ = Tarvik::pathutil::FromUtf8(Normalize(path.ToUTF8()));
    pathForm_ = 1;
}

ZFileSpec::~ZFileSpec() = default;

void ZFileSpec::Assign(const ZFileSpec& other)
{
    *this = other;
}

// The text must be cleared along with setting the item; what was left of it would be read as a
// child name by JoinedPath.
void ZFileSpec::SetItem(std::shared_ptr<const Item> item)
{
    item_ = std::move(item);
    pathText_.Clear();
    pathForm_ = 0;
    itemFound_ = 1;
}

void ZFileSpec::ForgetAnswers()
{
    volumeAnswer_ = folderAnswer_ = desktopAnswer_ = kNotAsked;
    extensionKnown_ = 0;
    extension_.Clear();
}

Tarvik::CString ZFileSpec::JoinedPath() const
{
    if (!item_)
        return pathText_;
    if (pathText_.IsEmpty())
        return Tarvik::pathutil::FromUtf8(item_->path);
    return Tarvik::pathutil::FromUtf8(JoinPath(item_->path, pathText_.ToUTF8()));
}

// Both an empty spec and a missing target answer 2, but the missing one still names its path: item
// "/a" with text "b" collapses to the text "/a/b". The disk is asked on each call until the target
// is found, so a file created later is picked up.
int32_t ZFileSpec::ResolveItemIdList()
{
    if (IsItemForm())
        return 0;
    if (IsEmpty())
        return 2;
    Tarvik::CString joined = JoinedPath();
    if (auto item = FindItem(joined)) {
        SetItem(std::move(item));
        return 0;
    }
    item_.reset();
    pathText_ = joined;
    pathForm_ = 1;
    return 2;
}

// Folders end in a slash and ignore includeName: "/a/dir" gives "/a/dir/" either way. The file
// "/a/f.txt" gives itself with the name and "/a/" without. A target that does not exist is treated
// like a file and still answers 0; only an empty spec answers 2.
int32_t ZFileSpec::GetFullPath(Tarvik::CString& out, bool includeName) const
{
    out.Clear();
    if (IsEmpty())
        return 2;
    if (!IsItemForm()) {
        // The resolved copy is in item form, so this call goes one level deep at most.
        ZFileSpec copy(*this);
        if (copy.ResolveItemIdList() == 0)
            return copy.GetFullPath(out, includeName);
        std::string path = copy.pathText_.ToUTF8();
        out = Tarvik::pathutil::FromUtf8(includeName ? path : JoinPath(ParentOf(path), ""));
        return 0;
    }
    const std::string& path = item_->path;
    if (IsDirectoryPath(path)) {
        out = Tarvik::pathutil::FromUtf8(JoinPath(path, ""));
        return 0;
    }
    out = Tarvik::pathutil::FromUtf8(includeName ? path : JoinPath(ParentOf(path), ""));
    return 0;
}

Tarvik::CString ZFileSpec::GetName(bool withExtension) const
{
    Tarvik::CString joined = JoinedPath();
    if (joined.IsEmpty())
        return joined;
    name_ = Tarvik::pathutil::FromUtf8(LeafOf(joined.ToUTF8()));
    if (withExtension)
        return name_;
    Tarvik::CString base;
    Tarvik::CString extension;
    name_.SplitLeafExtension(base, extension);
    // The split yields the extension anyway, so it is kept for GetExtension.
    extension_ = extension;
    extensionKnown_ = 1;
    return base;
}

Tarvik::CString ZFileSpec::GetExtension() const
{
    if (extensionKnown_)
        return extension_;
    std::string leaf = LeafOf(JoinedPath().ToUTF8());
    // Takes what follows the last dot, without the dot: "a.tar.gz" gives "gz", and ".profile"
    // gives "profile".
    size_t dot = leaf.rfind('.');
    extension_ = dot == std::string::npos ? Tarvik::CString() : Tarvik::pathutil::FromUtf8(leaf.substr(dot + 1));
    extensionKnown_ = 1;
    return extension_;
}

std::string ZFileSpec::GetPathUTF8() const
{
    Tarvik::CString full;
    if (GetFullPath(full) != 0)
        return std::string();
    return full.ToUTF8();
}

std::string ZFileSpec::GetLowerExtension() const
{
    std::string ext = GetExtension().ToUTF8();
    // Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through intact.
    for (char& c : ext)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return ext;
}

int32_t ZFileSpec::GetPathUTF16(Tarvik::CBlock& out) const
{
    Tarvik::CString path;
    // Answers 0 whatever the spec names: one that names nothing gives the empty path.
    (void)GetFullPath(path, true);
    path.GetUTF16(out);
    return 0;
}

int32_t ZFileSpec::NewPathUTF16(char16_t*& buffer) const
{
    // The incoming pointer must be null or come from new[], because it is freed here. It is set to
    // null before anything can fail, so the caller is not left with a freed pointer; on success
    // the caller owns the new array.
    delete[] buffer;
    buffer = nullptr;
    Tarvik::CString path;
    if (GetFullPath(path, true) != 0)
        return 2;
    std::u16string units;
    path.GetWString(units);
    buffer = new char16_t[units.size() + 1];
    std::memcpy(buffer, units.data(), units.size() * sizeof(char16_t));
    buffer[units.size()] = 0;
    return 0;
}

int32_t ZFileSpec::GetPathANSI(Tarvik::CBlock& out) const
{
    Tarvik::CString path;
    // Answers 0 whatever the spec names: one that names nothing gives the empty path.
    (void)GetFullPath(path, true);
    // The bytes are UTF-8 with a terminator; an empty path gives a block of one zero byte.
    std::string bytes = path.ToUTF8();
    out.SetSize(uint32_t(bytes.size() + 1), false);
    std::memcpy(out.GetData(), bytes.c_str(), bytes.size() + 1);
    return 0;
}

int32_t ZFileSpec::CopyPathANSI(char (&buffer)[260]) const
{
    Tarvik::CString path;
    if (IsEmpty() || GetFullPath(path, true) != 0)
        return -1;
    std::string bytes = path.ToUTF8();
    // The terminator counts, so at most 259 bytes of path fit. On -1 the buffer is left untouched.
    if (bytes.size() + 1 > sizeof(buffer))
        return -1;
    std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
    return 0;
}

int32_t ZFileSpec::ToFile(Tarvik::CFile& out) const
{
    Tarvik::CString path;
    // Answers 0 whatever the spec names: one that names nothing leaves the entry empty.
    (void)GetFullPath(path, true);
    Tarvik::CFile::TryGetFromPath(path, out, false);
    return 0;
}

// The caller owns the new entry. On 2 (an empty spec) and 3 (the folder could not be opened as a
// directory) it stays null.
int32_t ZFileSpec::NewVolEntry(Tarvik::CVolEntry*& out) const
{
    out = nullptr;
    Tarvik::CString path;
    if (GetFullPath(path, true) != 0)
        return 2;
    if (IsFolder()) {
        Tarvik::CDirectory folder;
        if (!Tarvik::CDirectory::TryGetFromPath(path, folder, false))
            return 3;
        out = new Tarvik::CDirectory(folder);
        return 0;
    }
    out = new Tarvik::CFile(Tarvik::CVolEntry(path));
    return 0;
}

void ZFileSpec::GetParent(ZFileSpec& out) const
{
    // The parent is built in a local spec and assigned last, so out may be this same spec.
    ZFileSpec parent;
    if (IsPathForm()) {
        std::string up = ParentOf(pathText_.ToUTF8());
        if (!up.empty())
            parent = ZFileSpec(Tarvik::pathutil::FromUtf8(up));
    } else if (IsChildForm()) {
        // The item of a child form is already the parent, so no lookup is needed.
        parent.SetItem(item_);
    } else if (IsItemForm()) {
        std::string up = ParentOf(item_->path);
        if (!up.empty())
            parent.SetItem(std::make_shared<const Item>(Item{up}));
    }
    out.Assign(parent);
}

// What happens depends on the present target. An existing file has its name replaced: "/a/f.txt"
// with "g.txt" names "/a/g.txt". An existing folder gains a child: "/a" with "g" names "/a/g". A
// path that is not found is extended like a folder: "/x/y" with "g" names "/x/y/g".
void ZFileSpec::SetLeafName(const Tarvik::CString& name)
{
    ZFileSpec copy(*this);
    bool resolved = copy.ResolveItemIdList() == 0;
    if (resolved && !copy.IsFolder()) {
        ZFileSpec parent;
        copy.GetParent(parent);
        Assign(parent);
        // Leaves the folder as item and the new name as text; unlike the other branches, this one
        // does not look the result up.
        pathText_ = name;
        pathForm_ = 1;
        extensionKnown_ = 0;
        extension_.Clear();
        return;
    }
    if (resolved) {
        Assign(copy);
        pathText_ = name;
    } else {
        pathText_ = Tarvik::pathutil::FromUtf8(JoinPath(copy.pathText_.ToUTF8(), name.ToUTF8()));
        item_.reset();
        itemFound_ = 0;
    }
    pathForm_ = 1;
    // The answers kept so far concern the folder or the old path, not the child now named.
    ForgetAnswers();
    // A name that is not there yet keeps the spec in path form.
    (void)ResolveItemIdList();
}

// When this spec cannot be resolved, out is untouched. When only the child is missing, the answer
// is 2 but out still names the child, so a caller can go on to create it.
int32_t ZFileSpec::FindChild(const Tarvik::CString& name, ZFileSpec& out) const
{
    ZFileSpec copy(*this);
    if (copy.ResolveItemIdList() != 0)
        return 2;
    copy.SetLeafName(name);
    int32_t result = copy.ResolveItemIdList();
    out.Assign(copy);
    return result;
}

bool ZFileSpec::KeptAnswer(int32_t& answer, bool (*question)(const std::string& path)) const
{
    if (answer != kNotAsked)
        return answer == kYes;
    // Starting from "no" makes an unresolved target a kept "no" as well. The disk is asked once
    // per question, and later changes there go unnoticed until ForgetAnswers.
    answer = kNo;
    ZFileSpec copy(*this);
    if (copy.ResolveItemIdList() == 0 && question(copy.item_->path))
        answer = kYes;
    return answer == kYes;
}

bool ZFileSpec::IsFolder() const
{
    return KeptAnswer(folderAnswer_, IsDirectoryPath);
}

// A volume is a folder on another device than its parent, that is, a mount point. The root has no
// parent to compare with and answers no.
bool ZFileSpec::IsVolume() const
{
    return KeptAnswer(volumeAnswer_, [](const std::string& path) {
        platform::os::FileInfo self;
        platform::os::FileInfo parent;
        return path != "/" && StatSucceeds(path, self) && StatSucceeds(ParentOf(path), parent) && self.isDirectory &&
               self.device != parent.device;
    });
}

// The root stands for the desktop, matching what FindFolder gives for 'desk'.
bool ZFileSpec::IsDesktop() const
{
    return KeptAnswer(desktopAnswer_, [](const std::string& path) { return path == "/"; });
}

int32_t ZFileSpec::GetItemIdList(Tarvik::CString& out) const
{
    ZFileSpec copy(*this);
    int32_t result = copy.ResolveItemIdList();
    if (result == 0)
        out = Tarvik::pathutil::FromUtf8(copy.item_->path);
    return result;
}

int32_t ZFileSpec::Delete()
{
    Tarvik::CString full;
    // Only an empty spec stops here; a path that does not exist goes on to DeleteFile, whose error
    // is mapped below.
    if (GetFullPath(full, true) != 0)
        return Tarvik::kErrorFileNotFound;
    std::string path = full.ToUTF8();
    if (IsFolder()) {
        std::error_code ec;
        // Removes the folder with everything in it. The error_code form reports a failure as a
        // value instead of throwing.
        std::filesystem::remove_all(path, ec);
        return ec ? int32_t(Tarvik::MapErrno(ec.value())) : 0;
    }
    const int error = platform::os::DeleteFile(path);
    return error == 0 ? 0 : int32_t(Tarvik::MapErrno(error));
}

namespace {

int CompareFullPaths(const ZFileSpec& a, const ZFileSpec& b)
{
    Tarvik::CString pa;
    Tarvik::CString pb;
    // A spec that names nothing sorts as the empty path.
    (void)a.GetFullPath(pa, true);
    (void)b.GetFullPath(pb, true);
    int order = pa.CompareLocale(pb, false, true, false);
    if (order == 0)
        return 0;
    // Compares again with both paths ending in a slash, so that "/a/b" and "/a/b/" count as the
    // same place. Otherwise the first order stands.
    Tarvik::CString sa = Tarvik::pathutil::FromUtf8(JoinPath(pa.ToUTF8(), ""));
    Tarvik::CString sb = Tarvik::pathutil::FromUtf8(JoinPath(pb.ToUTF8(), ""));
    return sa.CompareLocale(sb, false, true, false) == 0 ? 0 : order;
}

}  // namespace

bool ZFileSpec::IsEqual(const ZFileSpec& other) const
{
    // Equal text allows an answer without building full paths: two found items compare by path,
    // found against not found is unequal, and two specs without items are equal. Different text
    // proves nothing, since item "/a" with child "f" and the plain text "/a/f" name the same file,
    // so those go to the full comparison.
    if (pathText_ == other.pathText_) {
        if (itemFound_ && other.itemFound_)
            return item_ && other.item_ && item_->path == other.item_->path;
        if (itemFound_ || other.itemFound_)
            return false;
        if (item_ == nullptr && other.item_ == nullptr)
            return true;
    }
    return CompareFullPaths(*this, other) == 0;
}

bool ZFileSpec::IsLess(const ZFileSpec& other) const
{
    return CompareFullPaths(*this, other) < 0;
}
