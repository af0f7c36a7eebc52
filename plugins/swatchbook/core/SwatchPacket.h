// The swatch book as one XMP packet: groups and colorants, and JPEG pages on which
// every swatch is a small framed square.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "plugins/swatchbook/core/Swatchbook.h"

namespace Swatchfolio {

constexpr int kPageSize = 283;
constexpr int kCellSize = 31;
constexpr int kPageRowBytes = kPageSize * 3;

// The most one packet may hold, as every XMP road of the host takes it.
constexpr size_t kMaxSwatchPacketBytes = size_t(64) << 20;

// A book whose packet would pass kMaxSwatchPacketBytes: found while the packet grows.
class SwatchPacketTooLarge : public std::length_error {
public:
    SwatchPacketTooLarge() : std::length_error("the swatch book's packet would pass the 64 MB metadata cap") {}
};

// Throws kvxmp::XMP_Error when the toolkit fails, std::bad_alloc when memory does and
// SwatchPacketTooLarge past the cap.
std::string BuildSwatchPacket(KovraSwatchbook& book);

// The swatch's colour as 8-bit red, green and blue, as the pages draw it.
void CellColor(int32_t colorType, const double* components, double tint, uint8_t rgb[3]);

// Text as it can stand in XML: units XML cannot carry become U+FFFD.
std::string XmlSafeUtf8(const EncodedString& text);

}  // namespace Swatchfolio
