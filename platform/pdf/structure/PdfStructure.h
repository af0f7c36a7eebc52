#pragma once
// How a document's structure and links are read and written, in the service's own process,
// through qpdf (this header and PdfLinks.h): the catalog's XMP, the permissions, the links
// and the safe save over the document's file (FdPipeline.h). qpdf's repair of some files
// costs time that grows with the square of their size, so each reading is first made in a
// page worker (platform/pdf/workerhost) and then bounded here by the page's limit.
//
// The document structure through qpdf: the catalog's XMP stream and whether the
// document lets it be changed.
//
// Threading: each call opens its own copy of the document; calls may run at once.

#include <cstdint>
#include <string>

namespace platform::pdf {

// The most bytes of XMP read from or written into a document.
inline constexpr size_t kMaxMetadataBytes = size_t(16) << 20;

// The catalog's /Metadata stream, decoded. Answers 0 with the bytes, -1 when the
// document holds none or cannot be read. writable: the document opened and its
// permissions let it be modified (set whether or not it holds XMP).
[[nodiscard]] int32_t ReadMetadata(const std::string& path, std::string* xmp, bool* writable);

// Replaces (or adds) the catalog's /Metadata stream and saves the document in place
// through a temporary file in the same folder, keeping its PDF version. 0 or -1.
[[nodiscard]] int32_t WriteMetadata(const std::string& path, const std::string& xmp);

}  // namespace platform::pdf
