#pragma once

// Slots of the blnd overlay and hard-light family (8-bit). The routines take
// the argument lists of the multiply and screen family; the constant and the
// opacity are 8-bit.

#include "pixelprocs/blnd/BlendMultiplyScreen.h"

#include "pixelprocs/Registry.h"

namespace pixelprocs::blnd {

enum OverlaySlot : int {
    kOverlayByMask8 = 47,
    kOverlayByConstant8 = 48,
    kOverlay8 = 49,
    kHardLightByMask8 = 50,
    kHardLightByConstant8 = 51,
    kHardLight8 = 52,
    kOverlayByOpacity8 = 58,
    kHardLightByOpacity8 = 59,
};

inline constexpr TypedSlot<SeparableConstant8Fn<uint8_t>> kHardLightByConstant8Slot{kBlnd, kHardLightByConstant8};

}  // namespace pixelprocs::blnd
