/*
 * Defines the constants that the header declares, interning one literal for each while static
 * initialisers run. Until this file's initialisers have run the pointers are null, and the order
 * between source files is unspecified, so a static initialiser elsewhere must not read them.
 */
#include "server/Names.h"

namespace qmvantor::names {
namespace {
IQMString* Intern(const char* text)
{
    return qmfoundation::impl::QMLiteral::Intern(text);
}
}  // namespace

// A namespace-scope const is local to its file by default; the extern declaration in the header is
// what lets other files link to these, so a new name needs a line in both places.
IQMString* const kCreateThumbnail = Intern("createThumbnail");
IQMString* const kCreatePageThumbnails = Intern("createPageThumbnails");
IQMString* const kGetMainPacket = Intern("getMainPacket");
IQMString* const kUpdateMainPacket = Intern("updateMainPacket");
IQMString* const kParseRawXMP = Intern("parseRawXMP");
IQMString* const kParseRefs = Intern("parseRefs");
IQMString* const kUpdateRefs = Intern("updateRefs");
IQMString* const kWatermark = Intern("watermark");
// All lower case, as are "mimetype" and "pagecount": the text cannot be worked out from the
// constant's name.
IQMString* const kApplyFilters = Intern("applyfilters");

IQMString* const kFilePath = Intern("filePath");
IQMString* const kExt = Intern("ext");
IQMString* const kMimeType = Intern("mimetype");
IQMString* const kSizes = Intern("sizes");
IQMString* const kQuality = Intern("quality");
IQMString* const kBasicXMP = Intern("basicXMP");
IQMString* const kXMP = Intern("xmp");
IQMString* const kOldLinks = Intern("oldLinks");
IQMString* const kNewLinks = Intern("newLinks");

IQMString* const kThumbnails = Intern("thumbnails");
IQMString* const kFormat = Intern("format");
IQMString* const kWidth = Intern("width");
IQMString* const kHeight = Intern("height");
IQMString* const kData = Intern("data");
IQMString* const kPageCount = Intern("pagecount");
IQMString* const kNamespaces = Intern("namespaces");
IQMString* const kPropeties = Intern("propeties");
IQMString* const kXPath = Intern("XPath");
IQMString* const kValue = Intern("value");
IQMString* const kWriteCapability = Intern("writeCapability");
IQMString* const kIsCameraRaw = Intern("isCameraRaw");
IQMString* const kLink = Intern("link");
IQMString* const kFileReadOnly = Intern("fileReadOnly");
IQMString* const kReplacedCount = Intern("replacedCount");
IQMString* const kErrReason = Intern("errReason");
IQMString* const kErrWhy = Intern("errWhy");

// Clients see the quoted text, so renaming the constant is harmless while changing the text is
// not.
IQMString* const kBadRequest = Intern("kVantorIO_BadRequest");
IQMString* const kXMPError = Intern("kVantorIO_XMPError");
IQMString* const kXMPBadXML = Intern("kVantorIO_XMPBadXML");
IQMString* const kNoThumb = Intern("kVantorIO_NoThumb");

}  // namespace qmvantor::names
