#pragma once
// The built-in formats as the library's start and stop call them, in the order they
// register: the fallback and movie thumbnails, JPEG, image-editor documents, PDF,
// Scitex and 3D. The service hands them over before it starts the library.

#include <vector>

#include "thumbmeta/Library.h"

namespace ThumbMetaLib {

std::vector<FormatModule> BuiltInFormatModules();

}  // namespace ThumbMetaLib
