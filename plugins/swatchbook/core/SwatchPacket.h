// The swatch book as one XMP packet: groups and colorants, and JPEG pages on which
// every swatch is a small framed square.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/swatchbook/core/Swatchbook.h"

namespace Swatchfolio {

constexpr int kPageSize = 283;
constexpr int kCellSize = 31;
constexpr int kPageRowBytes = kPageSize * 3;

// Throws kvxmp::XMP_Error when the toolkit fails, std::bad_alloc when memory does.
std::string BuildSwatchPacket(KovraSwatchbook& book);

// The swatch's colour as 8-bit red, green and blue, as the pages draw it.
void CellColor(int32_t colorType, const double* components, double tint, uint8_t rgb[3]);

// Text as it can stand in XML: units XML cannot carry become U+FFFD.
std::string XmlSafeUtf8(const EncodedString& text);

}  // namespace Swatchfolio
