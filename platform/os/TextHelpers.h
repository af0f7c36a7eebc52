#pragma once
// Small text helpers shared by the XMP layer and the server: ASCII case mapping (byte by
// byte, so UTF-8 passes unchanged and no locale takes part) and the parts of a path with
// "/" as its only separator.
#include <string>
#include <string_view>

namespace platform::os {

inline std::string LowerASCII(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

inline std::string UpperASCII(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

inline bool EndsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The folder part: "." for a name without "/", "/" for a name at the root.
inline std::string DirName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The part after the last "/" (all of a name without one).
inline std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace platform::os
