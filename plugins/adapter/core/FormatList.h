// The property list of an image-editor format plug-in ("8BIM" / "8BIF"), read from the
// plug-in's file without running it. The list is outside input: every count and length
// is checked against the bytes that hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace EditorAdapter {

struct FormatList {
    std::string name;                         // "name": length-prefixed
    std::string entry;                        // "wx86": the entry's exported name
    std::vector<uint32_t> fileTypes;          // "fmTC" types, then "RdTy" types
    std::vector<std::string> readExtensions;  // "RdEx", lower case, blanks dropped
    uint16_t modes = 0;                       // "mode": bit 15 - n stands for mode n
    bool readsXmp = false;                    // "xmpr"
};

// The list data after its 2-byte prefix: version, count, then the properties. Empty
// when the data is damaged or is not a format plug-in's list with a name and an entry.
std::optional<FormatList> ParseFormatList(const uint8_t* data, size_t size);

// Extensions as the File Format suite takes them: "stb,kx".
std::string JoinExtensions(const std::vector<std::string>& extensions);

}  // namespace EditorAdapter
