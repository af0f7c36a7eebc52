#pragma once

// File names as the library's sources read them: a spec's full path and the
// extension of a path.

#include <string>

#include "framework/core/CString.h"
#include "vantorcommon/ZFileSpec.h"

namespace ThumbMetaLib {

// The full path in UTF-8; empty for a spec that names nothing.
inline std::string PathOf(const ZFileSpec& file)
{
    Tarvik::CString full;
    if (file.GetFullPath(full) != 0)
        return std::string();
    return full.ToUTF8();
}

// The extension of the last path part in ASCII lower case; empty without one.
inline std::string LowerExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return ext;
}

}  // namespace ThumbMetaLib
