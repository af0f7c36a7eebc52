// blnd family: overlay and hard light, 8-bit. Both are multiply below the
// middle and screen above it; overlay lets the destination choose, hard light
// the source.

#include "pixelprocs/blnd/BlendOverlay.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendShared.h"
#include "pixelprocs/blnd/BlendWalk.h"

namespace pixelprocs::blnd {

namespace {

// x chooses between multiply and screen; y is the other sample.
int32_t HardLightValue(uint32_t x, uint32_t y)
{
    // Doubling keeps both halves within 8 bits: x = 127 multiplies y by 254, while from 128 up the
    // factor is 2 * x - 255, so x = 128 screens with 1 and x = 255 screens with 255, which gives
    // 255 whatever y is.
    if (x < 128)
        return int32_t(Mul8(2 * x, y));
    const uint32_t a = 2 * x - 255;
    return int32_t(a + y - Mul8(a, y));
}

// Swapping the arguments is the whole difference between the two modes: the routines below call
// Value(s, d) for both, and here d lands in the choosing position.
struct OverlayOrder {
    static int32_t Value(uint32_t s, uint32_t d) { return HardLightValue(d, s); }
};
struct HardLightOrder {
    static int32_t Value(uint32_t s, uint32_t d) { return HardLightValue(s, d); }
};

template <class Mode>
void OverlayByMask(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ss,
                   int32_t ds, int32_t ms)
{
    // A mask sample of 0 returns d as it was, without working out the mode's value; any other
    // sample moves d towards that value by its share of 255.
    Walk3(src, dst, mask, rows, cols, ss, ds, ms,
          [](uint8_t s, uint8_t d, uint8_t m) { return m == 0 ? d : uint8_t(Lerp8(d, Mode::Value(s, d), m)); });
}

template <class Mode>
void OverlayByConstant(uint8_t value, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ds,
                       int32_t ms)
{
    Walk2(dst, mask, rows, cols, ds, ms,
          [value](uint8_t d, uint8_t m) { return m == 0 ? d : uint8_t(Lerp8(d, Mode::Value(value, d), m)); });
}

template <class Mode>
void OverlayPlainMode(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds)
{
    // The destination is walked first, so the strides go in as ds, ss and the lambda takes d
    // before s; the argument order of Mode::Value stays source first.
    Walk2(dst, src, rows, cols, ds, ss, [](uint8_t d, uint8_t s) { return uint8_t(Mode::Value(s, d)); });
}

template <class Mode>
void ByOpacity(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds, uint8_t opacity)
{
    // Opacity 0 would leave each pixel as it is, so the planes are not walked at all.
    if (opacity == 0)
        return;
    Walk2(dst, src, rows, cols, ds, ss,
          [opacity](uint8_t d, uint8_t s) { return uint8_t(Lerp8(d, Mode::Value(s, d), opacity)); });
}

}  // namespace

void FillBlendOverlaySlots()
{
    FillSlots(kBlnd, {
                         {kOverlayByMask8Slot, &OverlayByMask<OverlayOrder>},
                         {kOverlayByConstant8Slot, &OverlayByConstant<OverlayOrder>},
                         {kOverlay8Slot, &OverlayPlainMode<OverlayOrder>},
                         {kHardLightByMask8Slot, &OverlayByMask<HardLightOrder>},
                         {kHardLightByConstant8Slot, &OverlayByConstant<HardLightOrder>},
                         {kHardLight8Slot, &OverlayPlainMode<HardLightOrder>},
                         {kOverlayByOpacity8Slot, &ByOpacity<OverlayOrder>},
                         {kHardLightByOpacity8Slot, &ByOpacity<HardLightOrder>},
                     });
}

}  // namespace pixelprocs::blnd
