#pragma once
// The thumbnail library's own error: a failure that must reach the caller as an
// error with its reason, never as an empty or half-made image.

#include <string>

#include "framework/core/CException.h"

namespace ThumbMetaLib {

class ThumbError : public Tarvik::CError {
public:
    explicit ThumbError(const char* message) : Tarvik::CError(message, false, false) {}
    explicit ThumbError(const std::string& message) : Tarvik::CError(message.c_str(), false, false) {}
    ThumbError(const ThumbError&) = default;
};

// Out of memory as the library reports it to its callers.
[[noreturn]] inline void ThrowOutOfMemory()
{
    throw Tarvik::CSystemError(uint32_t(Tarvik::kErrorOutOfMemory));
}

}  // namespace ThumbMetaLib
