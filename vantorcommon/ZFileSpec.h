#pragma once
// A file or folder named for the thumbnail library, the server and the plug-in host.
//
// On this platform an item is named by its path; there are no shell item lists and
// no shortcut files, and symbolic links are followed by the file system. A
// file spec is in one of three forms:
//   item form:  the item existed when it was looked up; it keeps its path from then on;
//   path form:  a full path whose item was not found (it is looked up again on
//               every full-path, name and comparison request, on a copy);
//   child form: a folder's item and a leaf name inside it, until it is resolved.
// An empty file spec names no folder at all (the parent of the root, a special
// folder not found). The root folder "/" stands where the shell's desktop stood.
//
// Threading: a file spec is used by one thread at a time; copies that share an
// item may live on different threads.

#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/CBlock.h"
#include "framework/core/CString.h"
#include "framework/core/Files.h"

class ZFileSpec {
public:
    ZFileSpec() = default;
    // A relative path is taken from the current folder.
    explicit ZFileSpec(const Tarvik::CString& path);
    // Copies share the item, which never changes once looked up, and the cached answers.
    ZFileSpec(const ZFileSpec&) = default;
    ZFileSpec& operator=(const ZFileSpec&) = default;
    virtual ~ZFileSpec();
    virtual void Assign(const ZFileSpec& other);
    virtual bool IsEqual(const ZFileSpec& other) const;
    virtual bool IsNotEqual(const ZFileSpec& other) const { return !IsEqual(other); }
    virtual bool IsLess(const ZFileSpec& other) const;

    // 0 when the file spec is (or now becomes) item form, 2 when the item is not there.
    [[nodiscard]] int32_t ResolveItemIdList();
    // 0, or 2 with an empty text. A folder's path always ends with "/"; without the
    // name, a file's path is its folder's, ending with "/".
    [[nodiscard]] int32_t GetFullPath(Tarvik::CString& out, bool includeName = true) const;
    Tarvik::CString GetName(bool withExtension = true) const;
    // The text after the last '.' of the leaf name, as it stands; computed once.
    Tarvik::CString GetExtension() const;
    // The full path in UTF-8; empty for a spec that names nothing.
    std::string GetPathUTF8() const;
    // The extension in UTF-8 with ASCII letters in lower case; empty without one.
    std::string GetLowerExtension() const;
    [[nodiscard]] int32_t GetPathUTF16(Tarvik::CBlock& out) const;
    // A new zero-terminated copy of the full path (the old buffer is freed first);
    // the caller frees it with delete[] (or holds it in a UTF16PathBuffer).
    [[nodiscard]] int32_t NewPathUTF16(char16_t*& buffer) const;
    // The full path in the system code page (UTF-8 here) with a zero byte.
    [[nodiscard]] int32_t GetPathANSI(Tarvik::CBlock& out) const;
    // -1 when the file spec is empty or the path with its zero byte exceeds 260 bytes.
    [[nodiscard]] int32_t CopyPathANSI(char (&buffer)[260]) const;
    [[nodiscard]] int32_t ToFile(Tarvik::CFile& out) const;
    // A new folder or file entry for the path; the caller owns it.
    [[nodiscard]] int32_t NewVolEntry(Tarvik::CVolEntry*& out) const;
    void GetParent(ZFileSpec& out) const;
    void SetLeafName(const Tarvik::CString& name);
    [[nodiscard]] int32_t FindChild(const Tarvik::CString& name, ZFileSpec& out) const;
    bool IsFolder() const;
    // A mount point other than the root.
    bool IsVolume() const;
    // The root folder.
    bool IsDesktop() const;
    // The item's path (item form), or 2.
    [[nodiscard]] int32_t GetItemIdList(Tarvik::CString& out) const;
    // Removes the item (a folder with its contents); 0 or the system error code.
    [[nodiscard]] int32_t Delete();

    bool IsEmpty() const { return !item_ && pathText_.IsEmpty(); }
    bool IsItemForm() const { return item_ && !pathForm_; }
    bool IsPathForm() const { return !item_ && pathForm_; }
    bool IsChildForm() const { return item_ && pathForm_; }

private:
    struct Item;
    enum Answer : int32_t { kYes = 0, kNo = 1, kNotAsked = 2 };
    static std::shared_ptr<const Item> FindItem(const Tarvik::CString& path);
    void SetItem(std::shared_ptr<const Item> item);
    Tarvik::CString JoinedPath() const;
    void ForgetAnswers();
    // Asks `question` of the resolved path once and keeps the answer; no when it does not resolve.
    bool KeptAnswer(int32_t& answer, bool (*question)(const std::string& path)) const;

    Tarvik::CString pathText_;
    std::shared_ptr<const Item> item_;
    uint8_t pathForm_ = 0;
    uint8_t itemFound_ = 0;
    mutable int32_t volumeAnswer_ = kNotAsked;
    mutable int32_t folderAnswer_ = kNotAsked;
    mutable int32_t desktopAnswer_ = kNotAsked;
    mutable Tarvik::CString name_;
    mutable Tarvik::CString extension_;
    mutable uint8_t extensionKnown_ = 0;
};

// Owns a buffer made by ZFileSpec::NewPathUTF16 and frees it when destroyed.
class UTF16PathBuffer {
public:
    UTF16PathBuffer() = default;
    ~UTF16PathBuffer() { delete[] buffer; }
    UTF16PathBuffer(const UTF16PathBuffer&) = delete;
    UTF16PathBuffer& operator=(const UTF16PathBuffer&) = delete;
    char16_t* buffer = nullptr;
};
