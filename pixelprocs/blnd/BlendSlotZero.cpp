// blnd: slot 0, which answers a constant, and the constant colour of three or
// four planes blended through one mask, one plane at a time through slot 3.

#include "pixelprocs/blnd/BlendSlotZero.h"

#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendLerp.h"

namespace pixelprocs::blnd {

namespace {

// Splits a constant-colour blend over several planes into single-plane calls: the four-plane
// routine runs the three-plane one, then its own last plane, and each plane passes through
// LerpPlane to the registered routine that does the pixel work. Pointers, sizes and steps are
// handed on unchanged.
int32_t BlendSetSlotZero()
{
    return kSlotZeroValue;
}

void LerpPlane(int32_t value, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ds, int32_t ms)
{
    // The cast keeps the low 16 bits: 255 passes as is, 65791 (65536 + 255) also arrives as 255.
    Routine(kLerpToConstant8Slot)(int16_t(value), dst, mask, rows, cols, ds, ms);
}

// One row step and one mask serve all the planes, so planes laid out with different row steps need
// separate calls.
void LerpToConstant3Planes8(int32_t v0, int32_t v1, int32_t v2, uint8_t* d0, uint8_t* d1, uint8_t* d2,
                            const uint8_t* mask, int32_t rows, int32_t cols, int32_t ds, int32_t ms)
{
    LerpPlane(v0, d0, mask, rows, cols, ds, ms);
    LerpPlane(v1, d1, mask, rows, cols, ds, ms);
    LerpPlane(v2, d2, mask, rows, cols, ds, ms);
}

void LerpToConstant4Planes8(int32_t v0, int32_t v1, int32_t v2, int32_t v3, uint8_t* d0, uint8_t* d1, uint8_t* d2,
                            uint8_t* d3, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ds, int32_t ms)
{
    LerpToConstant3Planes8(v0, v1, v2, d0, d1, d2, mask, rows, cols, ds, ms);
    LerpPlane(v3, d3, mask, rows, cols, ds, ms);
}

}  // namespace

// The routines above have internal linkage, so code elsewhere reaches them through these slots,
// once this has run.
void FillBlendSlotZeroSlots()
{
    FillSlots(kBlnd, {
                         {kBlendSetSlotZeroSlot, &BlendSetSlotZero},
                         {kLerpToConstant3Planes8Slot, &LerpToConstant3Planes8},
                         {kLerpToConstant4Planes8Slot, &LerpToConstant4Planes8},
                     });
}

}  // namespace pixelprocs::blnd
