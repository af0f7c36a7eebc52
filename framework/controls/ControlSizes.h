// Sizes and coordinates the controls compute from untrusted layouts: the default size a
// builder gives a control whose layout leaves its width or height unset, and sums held to the
// 32-bit coordinate range.
#pragma once

#include <algorithm>
#include <cstdint>

#include "framework/views/CViewParams.h"

namespace Tarvik {

// Sets what of width and height the layout left unset; a set one stays as given.
inline void FillUnsetSize(CViewParams& params, int32_t width, int32_t height)
{
    if (params.width == CViewParams::kUnset)
        params.width = width;
    if (params.height == CViewParams::kUnset)
        params.height = height;
}

// A 64-bit result held to the 32-bit range.
inline int32_t ClampToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// a + b + c without leaving the 32-bit range.
inline int32_t ClampedSum(int64_t a, int64_t b, int64_t c = 0)
{
    return ClampToInt32(a + b + c);
}

}  // namespace Tarvik
