#pragma once
// The choice of a format for a file: fixed tests on the file's extension and name,
// with the raw-photo converter allowed to claim the file first, then a question to
// every registered format.
//
// The JPEG, image-editor document and PDF formats are reached through their
// instance slots, which those formats fill when they register. While a slot is
// empty, the step that would answer it is passed over and the file goes on to the
// registered formats.
//
// Threading: keeps no state; any number of threads may choose at once once the
// registry no longer changes.

#include <memory>
#include <vector>

#include "thumbmeta/FileFormat.h"

namespace ThumbMetaLib {

enum class BuiltInSlot { kJPEG, kTessariumLib, kPDF, kCount };
// The process-wide instance slot of a built-in format (empty until it registers).
std::shared_ptr<FBFileFormat>& BuiltInFormatSlot(BuiltInSlot slot);

// Appends the formats for the file in order of preference; at least one.
void FindFormatsForFile(ZFileSpec& file, std::vector<FBFileFormat*>& out);
// The first of them; never null.
FBFileFormat* FindFormatForFile(ZFileSpec& file);
// True for the extensions that the library never decodes (compared lower-cased).
bool IsIgnoredExtension(const Tarvik::CString& lowerExtension);

}  // namespace ThumbMetaLib
