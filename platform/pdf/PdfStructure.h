#pragma once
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
