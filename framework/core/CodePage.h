// Code-page text through iconv. Code page 0 (the system code page) and 65001 are
// UTF-8; other numbers name the matching "CP<n>" converter of the C library.
#pragma once

#include <cstdint>
#include <string>

namespace Tarvik::codepage {

// Invalid input bytes become U+FFFD; false when the code page is unknown.
bool Decode(uint32_t codePage, const char* bytes, size_t length, std::u16string& out);
// Characters the code page lacks become '?'; false when the code page is unknown.
bool Encode(uint32_t codePage, const std::u16string& text, std::string& out);

}  // namespace Tarvik::codepage
