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
    bool ReadOnly() const { return readOnly_; }

    // Every non-empty link as data, in the document's order; empty when not usable.
    // Autoreleased.
    qmfoundation::data::IQMMutableList* GetLinks();
    // Replaces each link that is a key of the map (data keys) by its value, which must
    // be data, and saves the document over its file. Nothing happens to a document that
    // is not usable or is read-only.
    void RewriteLinks(qmfoundation::data::IQMMap* replacements);

private:
    bool CheckPermissions();
    void Save();
    [[noreturn]] void ThrowError(int32_t code);

    qmfoundation::data::IQMString* filePath_;
    std::unique_ptr<platform::pdf::LinkDocument> document_;
    bool usable_ = true;
    bool readOnly_ = false;
};

}  // namespace qmvantor
