// The default size a builder gives a control whose layout leaves its width or height unset.
#pragma once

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

}  // namespace Tarvik
