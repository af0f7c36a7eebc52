#pragma once

// Sample clamps shared by the rsmp set's passes and spans: 8-bit samples run to
// 255, 16-bit ones to 32768.

#include <cstdint>

namespace pixelprocs::rsmp {

inline uint8_t Clamp8(int32_t v)
{
    return v < 0 ? 0 : v > 255 ? 255 : uint8_t(v);
}

inline uint16_t Clamp16(int64_t v)
{
    return v <= 0 ? 0 : v >= 32768 ? 32768 : uint16_t(v);
}

}  // namespace pixelprocs::rsmp
