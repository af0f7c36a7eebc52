#pragma once
// The links of a PDF document for "parseRefs" and "updateRefs": open the document,
// decide whether its links may be changed, list them or rewrite them and save.
//
// Links travel as data holding the link's bytes as the PDF layer reports them; a
// replacement is found by exact byte equality and written whole.
//
// Threading: on the serving worker thread, after its PDF engine started; a document
// never leaves that thread. Rewrites of one file are serialised by the caller's
// platform::pdf::PathLock.

#include <cstdint>
#include <memory>

namespace qmfoundation::data {
class IQMMap;
class IQMMutableList;
class IQMString;
}  // namespace qmfoundation::data
namespace platform::pdf {
class LinkDocument;
}

namespace qmvantor {

class PdfLinkDocument {
public:
    // Raises QMException "VARa initialization failed" when the thread's PDF engine
    // cannot start, and "Error <%d>'%s' in file: %@" when the document cannot be opened.
    explicit PdfLinkDocument(qmfoundation::data::IQMString* filePath);
    ~PdfLinkDocument();
    PdfLinkDocument(const PdfLinkDocument&) = delete;
    PdfLinkDocument& operator=(const PdfLinkDocument&) = delete;

    bool Usable() const { return usable_; }
    // The links may not be changed; also true when this user may not replace the file.
    bool ReadOnly() const { return readOnly_; }

    // Every non-empty link as data, in the document's order; empty when not usable.
    // Autoreleased.
    qmfoundation::data::IQMMutableList* GetLinks();
    // Replaces each link that is a key of the map (data keys) by its value, which must
    // be data, and saves the document over its file when any link was replaced;
    // answers how many were. A document protected by encryption (a password, or
    // permissions that forbid changes) or a file this user may not replace raises its
    // error; a certified or signed one is left as it is (0).
    int32_t RewriteLinks(qmfoundation::data::IQMMap* replacements);

private:
    bool CheckPermissions();
    void Save();
    [[noreturn]] void ThrowError(int32_t code);

    qmfoundation::data::IQMString* filePath_;
    std::unique_ptr<platform::pdf::LinkDocument> document_;
    bool usable_ = true;
    bool readOnly_ = false;
    int32_t refusal_ = 0;  // the error a rewrite answers, when the document refuses one
};

}  // namespace qmvantor
