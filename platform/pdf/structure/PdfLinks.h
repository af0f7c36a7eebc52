#pragma once
// The links of a PDF document through qpdf: what the document lets a caller do, a look
// into its catalog, the enumeration of its links with in-place replacement, and the
// safe save of the result over the document's own file.
//
// What counts as a link: every annotation of subtype /Link on the pages, in page order
// and then in the order of each page's /Annots, whose action /A is
//   - /URI: the action's /URI string;
//   - /GoToR, /Launch or /GoToE: the action's target file /F, itself a string
//     or a dictionary whose /F (else /UF) string is the link.
// A replacement goes into the string it came from; a dictionary's /UF, which readers
// prefer to its /F, is dropped when its /F is replaced, so that the new target wins.
//
// Permission operations, as numbers the callers pass around:
//   kOpRead (8)        the document may be read at all (it opens without a password);
//   kOpAnnotate (0x13) annotations and form fields may be changed;
//   kOpModify (4)      the document may be changed.
// Object type codes (ObjectType) number qpdf's kinds; kTypeDictionary is 6.
//
// Errors are raised as PdfError (PdfEngine.h). Threading: a document belongs to the
// thread that opened it; different documents may be used on different threads at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pdf/drawing/PdfEngine.h"

class QPDF;

namespace kvxmp {
class FdInputSource;
}  // namespace kvxmp

namespace platform::pdf {

// Codes beyond those of PdfEngine.h.
enum LinkErrorCode : int32_t {
    kErrTooManyLinks = 0x40020101,  // the links exceed what one answer may hold
    kErrWriteFile,                  // the file could not be written; it is unchanged
    kErrFileChanged,                // another program changed the file meanwhile; it is left as it is
    kErrDamagedSave,                // the document needed repair to be read: it is not written back
    kErrProtected,                  // the document's permissions forbid changes
};

enum PermissionOp : int32_t {
    kOpModify = 4,
    kOpRead = 8,
    kOpAnnotate = 0x13,
};

enum ObjectType : int32_t {
    kTypeAbsent = 0,
    kTypeNull,
    kTypeBoolean,
    kTypeNumber,
    kTypeString,
    kTypeName,
    kTypeDictionary,  // 6
    kTypeArray,
    kTypeStream,
    kTypeOther,
};

// Bounds of what one enumeration hands out and what one replacement may hold.
inline constexpr int32_t kMaxLinks = 65536;
inline constexpr size_t kMaxLinkBytes = size_t(1) << 20;
inline constexpr size_t kMaxAllLinkBytes = size_t(16) << 20;
// Annotations looked at in one enumeration: pages may share one long /Annots array.
inline constexpr int64_t kMaxAnnotationVisits = 1 << 20;

// Text of the codes above; empty when the code is none of them.
void LinkErrorText(int32_t code, char* buffer, size_t size);

// Called once per link with its bytes; answers true and sets *replacement to replace it.
using LinkVisitor = std::function<bool(std::string_view link, std::string* replacement)>;

class LinkDocument {
public:
    // Raises kErrOpenFile (also for anything but a regular file), kErrNotPdf,
    // kErrDamaged. A document that needs a password opens, refusing kOpRead.
    explicit LinkDocument(const std::string& path);
    ~LinkDocument();
    LinkDocument(const LinkDocument&) = delete;
    LinkDocument& operator=(const LinkDocument&) = delete;

    // 0 when the document allows the operation, else 1.
    int32_t QueryPermission(int32_t operation) const;
    // The type of the object reached from the catalog through the keys ("/Perms",
    // "/DocMDP"); kTypeAbsent when a key on the way is missing.
    int32_t CatalogObjectType(std::initializer_list<const char*> keys) const;
    // Signatures that a rewrite of the whole file would break (/AcroForm /SigFlags bit 2).
    bool HasAppendOnlySignatures() const;
    void Version(uint16_t* major, uint16_t* minor) const;

    // Each link to the visitor. Raises kErrTooManyLinks beyond kMaxLinks links,
    // kMaxLinkBytes in one link or kMaxAllLinkBytes in all, kMaxAnnotationVisits
    // annotations; kErrTooLarge for a replacement above kMaxLinkBytes.
    void EnumerateLinks(const LinkVisitor& visitor);

    // Writes the document over its own file: a temporary file beside it, flushed and
    // renamed over it, keeping its mode and owner; on failure the file is unchanged and
    // no temporary file stays. The PDF version written is at least major.minor. Raises
    // kErrWriteFile, kErrFileChanged, kErrDamagedSave.
    void Save(uint16_t major, uint16_t minor);

    // Tests: a save writes at most this many bytes, then fails as a full disk does
    // (0: no limit).
    static void SetWriteLimitForTesting(uint64_t bytes);

private:
    std::string path_;
    // Raises the error that stopped the reading (its time over, its client gone), if any.
    void RaiseIfStopped() const;

    std::shared_ptr<kvxmp::FdInputSource> source_;  // bounded by the page's limit from the opening
    std::unique_ptr<QPDF> pdf_;
    bool locked_ = false;  // needs a password
    bool repaired_ = false;
    struct Identity {
        uint64_t dev = 0, ino = 0;
        int64_t size = 0, mtimeSec = 0, mtimeNsec = 0;
    } identity_;
};

// Holds the path's lock while it lives: saves of one file, by any thread of the
// process, happen one after another. Files are told apart by their resolved path.
class PathLock {
public:
    explicit PathLock(const std::string& path);
    ~PathLock();
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;

    // Holders now waiting or holding, over every path (tests).
    static size_t ActiveForTesting();

private:
    std::string key_;
};

}  // namespace platform::pdf
