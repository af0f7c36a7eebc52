#pragma once

// Slots and routine types of the conv set's colour families: gray conversion
// and premultiplication, hue models and lightness maps, hue/saturation and Lab
// adjustment, channel mixing and colour corners, gradient maps. Row strides are
// bytes, used as whole samples rounded down.

#include "pixelprocs/Registry.h"

#include <cstdint>

namespace pixelprocs::conv {

enum ColorSlot : int {
    kXRGBToGray8 = 0,                    // one row of 32-bit pixels to gray
    kHSBToRGB8 = 1,                      // 32-bit HSB pixels to RGB in place
    kHSLToRGB8 = 2,                      // 32-bit HSL pixels to RGB in place
    kRGBToGray8 = 8,                     // R, G, B planes to gray
    kRGBToGrayMasked8 = 9,               // gray times a mask
    kPremultiplyRGBA8 = 10,              // RGBA to premultiplied 0RGB in place
    kMapLightness8 = 11,                 // R, G, B from tables at the HSL lightness
    kMapLightnessMasked8 = 12,           // the lightness times a fourth plane, four tables
    kAdjustLabHue8 = 13,                 // Lab hue, chroma and lightness by angle tables
    kAdjustHueSaturation8 = 14,          // per-hue hue, saturation and lightness
    kMapByColorCorners8 = 15,            // nine-corner colour mapping
    kHSLToRGB16 = 22,                    // 64-bit HSL pixels to RGB in place
    kAdjustHueSaturation16Masked8 = 23,  // 16-bit planes, 8-bit mask
    kMapLightness16 = 24,
    kMapLightnessMasked16 = 25,
    kMixChannels8 = 26,          // 3 x 3 mixer
    kMixChannelsInverted8 = 27,  // 4 x 4 mixer on ink amounts
    kMixChannels16 = 28,
    kMixChannelsInverted16 = 29,
    kExpandIndices8To64 = 42,        // indices to 8-byte records
    kMapGrayByTable = 43,            // one channel through a 4097-entry table
    kGradientMapFromRGB = 44,        // gray index from R, G, B
    kGradientMapFromRGBMasked = 45,  // the index scaled by a mask, four outputs
    kGradientMapFromGray = 46,       // one channel, three outputs
    kHSBToRGBPrecise8 = 47,          // HSB to RGB through 16-bit hexcone arithmetic
    kMapByColorCorners16 = 48,
    kAdjustHueSaturation16 = 49,  // 16-bit planes, 16-bit mask
    kRGBToGray16 = 50,
    kRGBToGrayMasked16 = 51,
    kAdjustLabHue16 = 52,
    kMixChannels32f = 65,
    kRGBToGray32f = 67,
    kColorizeHSL32f = 68,  // recolour to a hue and saturation
    kAdjustHueSaturation32f = 69,
};

// Gray conversion and premultiplication.
using XRGBToGray8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t count);
template <class T>
using RGBToGrayFn = void (*)(const T* red, const T* green, const T* blue, T* dst, int32_t rows, int32_t cols,
                             int32_t srcRowBytes, int32_t dstRowBytes);
template <class T>
using RGBToGrayMaskedFn = void (*)(const T* red, const T* green, const T* blue, const T* mask, T* dst, int32_t rows,
                                   int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes);
using RGBToGray8Fn = RGBToGrayFn<uint8_t>;
using RGBToGray16Fn = RGBToGrayFn<uint16_t>;
using RGBToGray32fFn = RGBToGrayFn<float>;
using RGBToGrayMasked8Fn = RGBToGrayMaskedFn<uint8_t>;
using RGBToGrayMasked16Fn = RGBToGrayMaskedFn<uint16_t>;
using PremultiplyRGBA8Fn = void (*)(uint8_t* pixels, int32_t count);

// Hue models and lightness maps.
using HueToRGB8Fn = void (*)(uint8_t* pixels, int32_t count);
using HSLToRGB16Fn = void (*)(uint16_t* pixels, int32_t count);
template <class T>
using MapLightnessFn = void (*)(T* red, T* green, T* blue, const T* tableR, const T* tableG, const T* tableB,
                                int32_t rows, int32_t cols, int32_t rowBytes);
template <class T>
using MapLightnessMaskedFn = void (*)(T* red, T* green, T* blue, T* fourth, const T* tableR, const T* tableG,
                                      const T* tableB, const T* tableFourth, int32_t rows, int32_t cols,
                                      int32_t rowBytes);
using MapLightness8Fn = MapLightnessFn<uint8_t>;
using MapLightness16Fn = MapLightnessFn<uint16_t>;
using MapLightnessMasked8Fn = MapLightnessMaskedFn<uint8_t>;
using MapLightnessMasked16Fn = MapLightnessMaskedFn<uint16_t>;
using ColorizeHSL32fFn = void (*)(float* red, float* green, float* blue, int16_t hue, int16_t saturation,
                                  int16_t lightness, int32_t rows, int32_t cols, int32_t rowBytes);

// Hue, saturation and Lab adjustment. Per-hue tables: hueMap (new hue),
// satScale (256 = unchanged chroma), lightShift (optional).
using AdjustHueSaturation8Fn = void (*)(uint8_t* red, uint8_t* green, uint8_t* blue, const uint8_t* mask,
                                        const uint16_t* hueMap, const int16_t* satScale, const uint8_t* inputCurve,
                                        const int16_t* lightShift, int32_t rows, int32_t cols, int32_t planeRowBytes,
                                        int32_t maskRowBytes);
template <class M>
using AdjustHueSaturation16Fn = void (*)(uint16_t* red, uint16_t* green, uint16_t* blue, const M* mask,
                                         const uint16_t* hueMap, const int16_t* satScale, const uint16_t* inputCurve,
                                         const int16_t* lightShift, int32_t rows, int32_t cols, int32_t planeRowBytes,
                                         int32_t maskRowBytes);
using AdjustHueSaturation16Masked8Fn = AdjustHueSaturation16Fn<uint8_t>;
using AdjustHueSaturation16M16Fn = AdjustHueSaturation16Fn<uint16_t>;
using AdjustHueSaturation32fFn = void (*)(float* red, float* green, float* blue, const uint8_t* mask,
                                          const uint16_t* hueMap, const int16_t* satScale, int16_t lightness,
                                          const int16_t* lightShift, int32_t rows, int32_t cols, int32_t planeRowBytes,
                                          int32_t maskRowBytes);
template <class T>
using AdjustLabHueFn = void (*)(T* lightness, T* a, T* b, const uint16_t* angleMap, const int16_t* chromaScale,
                                const T* lightnessCurve, const int16_t* lightnessByAngle, int32_t rows, int32_t cols,
                                int32_t rowBytes);
using AdjustLabHue8Fn = AdjustLabHueFn<uint8_t>;
using AdjustLabHue16Fn = AdjustLabHueFn<uint16_t>;

// Channel mixing and colour corners. Matrix rows: four input weights and a
// constant per output, in 1/1024.
template <class T>
using MixChannelsFn = void (*)(const T* in0, const T* in1, const T* in2, T* out0, T* out1, T* out2,
                               const int16_t* matrix, int32_t rows, int32_t cols, int32_t inRowBytes,
                               int32_t outRowBytes);
template <class T>
using MixChannelsInvertedFn = void (*)(const T* in0, const T* in1, const T* in2, const T* in3, T* out0, T* out1,
                                       T* out2, T* out3, const int16_t* matrix, int32_t rows, int32_t cols,
                                       int32_t inRowBytes, int32_t outRowBytes);
using MixChannels8Fn = MixChannelsFn<uint8_t>;
using MixChannels16Fn = MixChannelsFn<uint16_t>;
using MixChannels32fFn = MixChannelsFn<float>;
using MixChannelsInverted8Fn = MixChannelsInvertedFn<uint8_t>;
using MixChannelsInverted16Fn = MixChannelsInvertedFn<uint16_t>;

// Curve 4j + c is corner j's curve for output channel c; corners in the order
// red, yellow, green, cyan, blue, magenta, white, gray, black.
enum ColorCorner : int {
    kCornerRed,
    kCornerYellow,
    kCornerGreen,
    kCornerCyan,
    kCornerBlue,
    kCornerMagenta,
    kCornerWhite,
    kCornerGray,
    kCornerBlack
};
template <class T>
struct ColorCornerTables {
    const T* curve[36];
};
template <class T>
using MapByColorCornersFn = void (*)(const T* red, const T* green, const T* blue, const T* fourth, T* out0, T* out1,
                                     T* out2, T* out3, const ColorCornerTables<T>* tables, int32_t rows, int32_t cols,
                                     int32_t inRowBytes, int32_t outRowBytes);
using MapByColorCorners8Fn = MapByColorCornersFn<uint8_t>;
using MapByColorCorners16Fn = MapByColorCornersFn<uint16_t>;

// Gradient maps and table expansion. depth 16 selects 16-bit samples, any
// other value 8-bit; tables have 4097 entries of 256 times an 8-bit level.
using ExpandIndices8To64Fn = void (*)(const uint8_t* src, uint32_t* dst, int32_t rows, int32_t cols,
                                      int32_t srcRowBytes, int32_t srcStep, const uint32_t* table);
using MapGrayByTableFn = void (*)(const void* src, void* dst, int32_t rows, int32_t cols, int32_t srcRowBytes,
                                  int32_t dstRowBytes, int16_t depth, bool dither, const uint16_t* table);
using GradientMapFromRGBFn = void (*)(const void* red, const void* green, const void* blue, void* out0, void* out1,
                                      void* out2, int32_t rows, int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes,
                                      int16_t depth, bool dither, const uint16_t* table0, const uint16_t* table1,
                                      const uint16_t* table2);
using GradientMapFromRGBMaskedFn = void (*)(const void* red, const void* green, const void* blue, const void* mask,
                                            void* out0, void* out1, void* out2, void* out3, int32_t rows, int32_t cols,
                                            int32_t srcRowBytes, int32_t dstRowBytes, int16_t depth, bool dither,
                                            const uint16_t* table0, const uint16_t* table1, const uint16_t* table2,
                                            const uint16_t* table3);
using GradientMapFromGrayFn = void (*)(const void* src, void* out0, void* out1, void* out2, int32_t rows, int32_t cols,
                                       int32_t srcRowBytes, int32_t dstRowBytes, int16_t depth, bool dither,
                                       const uint16_t* table0, const uint16_t* table1, const uint16_t* table2);

// Typed slots of the routines that are called through the table.
inline constexpr TypedSlot<RGBToGray8Fn> kRGBToGray8Slot{kConv, kRGBToGray8};
inline constexpr TypedSlot<RGBToGrayMasked8Fn> kRGBToGrayMasked8Slot{kConv, kRGBToGrayMasked8};

inline constexpr TypedSlot<AdjustHueSaturation16M16Fn> kAdjustHueSaturation16Slot{kConv, kAdjustHueSaturation16};
inline constexpr TypedSlot<AdjustHueSaturation16Masked8Fn> kAdjustHueSaturation16Masked8Slot{
    kConv, kAdjustHueSaturation16Masked8};
inline constexpr TypedSlot<AdjustHueSaturation32fFn> kAdjustHueSaturation32fSlot{kConv, kAdjustHueSaturation32f};
inline constexpr TypedSlot<AdjustHueSaturation8Fn> kAdjustHueSaturation8Slot{kConv, kAdjustHueSaturation8};
inline constexpr TypedSlot<AdjustLabHue16Fn> kAdjustLabHue16Slot{kConv, kAdjustLabHue16};
inline constexpr TypedSlot<AdjustLabHue8Fn> kAdjustLabHue8Slot{kConv, kAdjustLabHue8};
inline constexpr TypedSlot<ColorizeHSL32fFn> kColorizeHSL32fSlot{kConv, kColorizeHSL32f};
inline constexpr TypedSlot<ExpandIndices8To64Fn> kExpandIndices8To64Slot{kConv, kExpandIndices8To64};
inline constexpr TypedSlot<GradientMapFromGrayFn> kGradientMapFromGraySlot{kConv, kGradientMapFromGray};
inline constexpr TypedSlot<GradientMapFromRGBFn> kGradientMapFromRGBSlot{kConv, kGradientMapFromRGB};
inline constexpr TypedSlot<GradientMapFromRGBMaskedFn> kGradientMapFromRGBMaskedSlot{kConv, kGradientMapFromRGBMasked};
inline constexpr TypedSlot<HueToRGB8Fn> kHSBToRGBPrecise8Slot{kConv, kHSBToRGBPrecise8};
inline constexpr TypedSlot<HSLToRGB16Fn> kHSLToRGB16Slot{kConv, kHSLToRGB16};
inline constexpr TypedSlot<HueToRGB8Fn> kHSLToRGB8Slot{kConv, kHSLToRGB8};
inline constexpr TypedSlot<MapGrayByTableFn> kMapGrayByTableSlot{kConv, kMapGrayByTable};
inline constexpr TypedSlot<MapLightness16Fn> kMapLightness16Slot{kConv, kMapLightness16};
inline constexpr TypedSlot<MapLightness8Fn> kMapLightness8Slot{kConv, kMapLightness8};
inline constexpr TypedSlot<MapLightnessMasked16Fn> kMapLightnessMasked16Slot{kConv, kMapLightnessMasked16};
inline constexpr TypedSlot<MapLightnessMasked8Fn> kMapLightnessMasked8Slot{kConv, kMapLightnessMasked8};
inline constexpr TypedSlot<MixChannels32fFn> kMixChannels32fSlot{kConv, kMixChannels32f};
inline constexpr TypedSlot<MixChannels8Fn> kMixChannels8Slot{kConv, kMixChannels8};
inline constexpr TypedSlot<MixChannelsInverted8Fn> kMixChannelsInverted8Slot{kConv, kMixChannelsInverted8};
inline constexpr TypedSlot<PremultiplyRGBA8Fn> kPremultiplyRGBA8Slot{kConv, kPremultiplyRGBA8};
inline constexpr TypedSlot<RGBToGray16Fn> kRGBToGray16Slot{kConv, kRGBToGray16};
inline constexpr TypedSlot<RGBToGray32fFn> kRGBToGray32fSlot{kConv, kRGBToGray32f};
inline constexpr TypedSlot<RGBToGrayMasked16Fn> kRGBToGrayMasked16Slot{kConv, kRGBToGrayMasked16};
inline constexpr TypedSlot<XRGBToGray8Fn> kXRGBToGray8Slot{kConv, kXRGBToGray8};
inline constexpr TypedSlot<HueToRGB8Fn> kHSBToRGB8Slot{kConv, kHSBToRGB8};
inline constexpr TypedSlot<MixChannels16Fn> kMixChannels16Slot{kConv, kMixChannels16};
inline constexpr TypedSlot<MixChannelsInverted16Fn> kMixChannelsInverted16Slot{kConv, kMixChannelsInverted16};
inline constexpr TypedSlot<MapByColorCorners8Fn> kMapByColorCorners8Slot{kConv, kMapByColorCorners8};
inline constexpr TypedSlot<MapByColorCorners16Fn> kMapByColorCorners16Slot{kConv, kMapByColorCorners16};

}  // namespace pixelprocs::conv
