// "parseRefs" and "updateRefs": the links of PDF documents, listed and rewritten.
#include "server/PdfLinkDocument.h"

#include <cstring>
#include <string>
#include <typeinfo>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/Data.h"
#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "foundation/system/RuntimeText.h"
#include "platform/os/File.h"
#include "platform/pdf/structure/PdfLinks.h"
#include "server/Delegate.h"
#include "server/Names.h"
#include "thumbmeta/formats/PDFFormat.h"

namespace qmvantor {
namespace {

using namespace qmfoundation;
using data::IQMData;
using data::IQMList;
using data::IQMMap;
using data::IQMString;
namespace pdf = platform::pdf;

// Room made ahead in the list of links; a document's own count decides the rest.
constexpr int32_t kLinkListRoomAhead = 64;

[[noreturn]] void ThrowLinkError(int32_t code, IQMString* filePath)
{
    char text[128];
    std::memset(text, 0, sizeof text);
    pdf::LinkErrorText(code, text, sizeof text);
    base::QMException::ThrowFormat("Error <%d>'%s' in file: %@", static_cast<int>(code),
                                   text[0] ? text : "<UNKNOWN ERROR>", filePath);
}

// The library's name of the file: the bytes the client sent, as every other road opens
// them (a relative name from the service's folder).
std::string MakePath(IQMString* filePath)
{
    return UTF8(filePath);
}

// A link as the client sent it: data as they are, text as its UTF-8 bytes (what a client
// that speaks JSON sends); anything else is refused in words.
IQMData* LinkBytes(IQMType* value, IQMString* key)
{
    if (auto* text = dynamic_cast<IQMString*>(value)) {
        const std::string bytes = impl::StringToUTF8(text);
        return IQMData::Make(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    IQMData* bytes = Delegate::Expect<IQMData>(value, key);
    if (!bytes)
        Delegate::ThrowMissingParameter(key);
    return bytes;
}

}  // namespace

PdfLinkDocument::PdfLinkDocument(IQMString* filePath) : filePath_(filePath->Copy())
{
    try {
        if (!ThumbMetaLib::InitPdfEngineForThread())
            base::QMException::Throw(impl::QMLiteral::Intern("VARa initialization failed"));
        document_ = std::make_unique<pdf::LinkDocument>(MakePath(filePath));
        CheckPermissions();
    } catch (const pdf::PdfError& e) {
        filePath_->Release();
        ThrowLinkError(e.Code(), filePath);
    } catch (...) {
        filePath_->Release();  // the destructor does not run for a half-made document
        throw;
    }
}

PdfLinkDocument::~PdfLinkDocument()
{
    document_.reset();
    filePath_->Release();
}

void PdfLinkDocument::ThrowError(int32_t code)
{
    ThrowLinkError(code, filePath_);
}

bool PdfLinkDocument::CheckPermissions()
{
    if (document_->QueryPermission(pdf::kOpRead) != 0) {
        readOnly_ = true;
        usable_ = false;
        refusal_ = pdf::kErrEncrypted;
        return usable_;
    }
    if (document_->QueryPermission(pdf::kOpAnnotate) != 0 || document_->QueryPermission(pdf::kOpModify) != 0) {
        readOnly_ = true;
        refusal_ = pdf::kErrProtected;
        return usable_;
    }
    // Replacing a file this user may not write, or in a folder it may not write, would
    // override the owner's choice (or fail half-way).
    if (platform::os::CheckReplaceable(MakePath(filePath_)) != 0) {
        readOnly_ = true;
        refusal_ = pdf::kErrWriteFile;
        return usable_;
    }
    // A certified document: its certification allows no change that a rewrite could
    // keep valid.
    if (document_->CatalogObjectType({"/Perms", "/DocMDP"}) == pdf::kTypeDictionary)
        readOnly_ = true;
    // Signatures marked append-only break when the file is written whole.
    if (document_->HasAppendOnlySignatures())
        readOnly_ = true;
    return usable_;
}

data::IQMMutableList* PdfLinkDocument::GetLinks()
{
    data::IQMMutableList* links = data::IQMMutableList::Make(kLinkListRoomAhead);
    if (!usable_)
        return links;
    try {
        document_->EnumerateLinks([&](std::string_view link, std::string*) {
            if (!link.empty())
                links->Add(IQMData::Make(link.data(), static_cast<int32_t>(link.size())));
            return false;
        });
    } catch (const pdf::PdfError& e) {
        ThrowError(e.Code());
    }
    return links;
}

int32_t PdfLinkDocument::RewriteLinks(IQMMap* replacements)
{
    if (refusal_ != 0)
        ThrowError(refusal_);
    if (readOnly_)
        return 0;
    int32_t replaced = 0;
    try {
        document_->EnumerateLinks([&](std::string_view link, std::string* replacement) {
            if (link.empty())
                return false;
            base::AutoReleaseScope pool;
            IQMType* value = replacements->Get(IQMData::Make(link.data(), static_cast<int32_t>(link.size())));
            if (!value)
                return false;
            auto* bytes = base::QMCast<IQMData>(value);
            // The whole replacement: a link cut short would point somewhere else.
            replacement->assign(static_cast<const char*>(bytes->Bytes()), size_t(bytes->Length()));
            ++replaced;
            return true;
        });
        // Nothing matched: the file stays as it is, byte for byte.
        if (replaced > 0)
            Save();
    } catch (const pdf::PdfError& e) {
        ThrowError(e.Code());
    }
    return replaced;
}

void PdfLinkDocument::Save()
{
    uint16_t major = 1, minor = 3;
    document_->Version(&major, &minor);
    document_->Save(major, minor);
}

// ---- the requests

void Delegate::ParseRefs(Request* request)
{
    kvxmp::XMP_CancelScope cancel = CancelWhenClientGone(request);
    IQMString* filePath = RequirePath(request);
    PdfLinkDocument document(filePath);
    data::IQMMutableList* links = document.GetLinks();
    data::IQMMutableMap* result = request->Result();
    result->Add(names::kLink, links);
    result->Add(names::kFileReadOnly, data::IQMBool::Get(document.ReadOnly()));
}

void Delegate::UpdateRefs(Request* request)
{
    kvxmp::XMP_CancelScope cancel = CancelWhenClientGone(request);
    IQMString* filePath = RequirePath(request);
    IQMList* oldLinks = RequireList(request, names::kOldLinks);
    IQMList* newLinks = RequireList(request, names::kNewLinks);
    const int32_t count = oldLinks->Count();
    if (count > pdf::kMaxLinks) {
        ncomm::NCException::ThrowFormat(names::kBadRequest, "too many links: %d (at most %d)", static_cast<int>(count),
                                        static_cast<int>(pdf::kMaxLinks));
    }
    data::IQMMutableMap* replacements = data::IQMMutableMap::Make(count);
    for (int32_t i = 0; i < count; ++i) {
        // Checked here so that the rewrite, half done, never meets a value of another kind.
        IQMData* to = LinkBytes(newLinks->Get(i), names::kNewLinks);
        IQMData* from = LinkBytes(oldLinks->Get(i), names::kOldLinks);
        if (size_t(to->Length()) > pdf::kMaxLinkBytes) {
            ncomm::NCException::ThrowFormat(names::kBadRequest, "link too long: %d bytes (at most %d)",
                                            static_cast<int>(to->Length()), static_cast<int>(pdf::kMaxLinkBytes));
        }
        // Of repeated old links the first pair wins.
        replacements->Add(from, to);
    }
    // Two rewrites of one file would otherwise both read the old document and the
    // second save would undo the first.
    pdf::PathLock lock(MakePath(filePath));
    PdfLinkDocument document(filePath);
    const int32_t replaced = document.RewriteLinks(replacements);
    request->Result()->Add(names::kReplacedCount, data::IQMNumber::MakeInt32(replaced));
}

}  // namespace qmvantor
