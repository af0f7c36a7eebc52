// The swatch book as one XMP packet: groups and colorants, and JPEG pages on which
// every swatch is a small framed square.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The host asked the packet to stop (its time limit, or its client gone).
class SwatchPacketStopped : public std::runtime_error {
public:
    SwatchPacketStopped() : std::runtime_error("the swatch book's packet was stopped") {}
};

// Throws kvxmp::XMP_Error when the toolkit fails, std::bad_alloc when memory does,
// SwatchPacketTooLarge past the cap and SwatchPacketStopped once `stop`, asked for every
// swatch and page, answers true.
std::string BuildSwatchPacket(KovraSwatchbook& book, const std::function<bool()>& stop = {});

// The swatch's colour as 8-bit red, green and blue, as the pages draw it.
void CellColor(int32_t colorType, const double* components, double tint, uint8_t rgb[3]);

// Text as it can stand in XML: units XML cannot carry become U+FFFD.
std::string XmlSafeUtf8(const EncodedString& text);

}  // namespace Swatchfolio
