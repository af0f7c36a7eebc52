#pragma once
// The thumbnail library's own error, of two kinds. One ends the request: a failure
// that must reach the caller as an error with its reason, never as an empty or
// half-made image (a decode over the memory budget, a conversion that would leave
// false colours). The other means only that the file has no thumbnail: a format
// throws it with a short literal reason, and with the errno or the library's status
// where there is one, and RunFormat (Thumbnail.h) turns it into an empty result
// with that reason.

#include <cstdint>
#include <string>

#include "framework/core/CException.h"

namespace ThumbMetaLib {

class ThumbError : public Tarvik::CError {
public:
    explicit ThumbError(const char* message) : Tarvik::CError(message, false, false), reason_(message) {}
    explicit ThumbError(const std::string& message) : ThumbError(message.c_str()) {}
    ThumbError(const ThumbError&) = default;

    // A file without a thumbnail; code 0 when there is no errno or status.
    [[nodiscard]] static ThumbError NoThumbnail(const char* reason, int32_t code = 0)
    {
        ThumbError error(reason);
        error.endsRequest_ = false;
        error.code_ = code;
        return error;
    }

    [[nodiscard]] bool EndsRequest() const { return endsRequest_; }
    [[nodiscard]] const std::string& Reason() const { return reason_; }
    [[nodiscard]] int32_t Code() const { return code_; }
    // The reason with its code: "reason (code -41)".
    [[nodiscard]] std::string Describe() const
    {
        return code_ == 0 ? reason_ : reason_ + " (code " + std::to_string(code_) + ")";
    }

private:
    std::string reason_;
    int32_t code_ = 0;
    bool endsRequest_ = true;
};

// Throws the no-thumbnail kind.
[[noreturn]] inline void ThrowNoThumbnail(const char* reason, int32_t code = 0)
{
    throw ThumbError::NoThumbnail(reason, code);
}

// Out of memory as the library reports it to its callers.
[[noreturn]] inline void ThrowOutOfMemory()
{
    throw Tarvik::CSystemError(uint32_t(Tarvik::kErrorOutOfMemory));
}

[[nodiscard]] inline bool IsOutOfMemory(const Tarvik::CSystemError& e)
{
    return e.GetCode() == uint32_t(Tarvik::kErrorOutOfMemory);
}

}  // namespace ThumbMetaLib
