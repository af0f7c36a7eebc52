#pragma once

// Slots, records and routine types of the conv set's indexed-colour families:
// colour histograms and palette selection, palette generation, palette search
// and mapping, dithering to a palette, and bilevel conversion.

#include "pixelprocs/Registry.h"

#include <cstddef>
#include <cstdint>

namespace pixelprocs::conv {

enum PaletteSlot : int {
    kDitherToWebPalette8 = 3,           // R, G, B planes to indices of the 216-colour cube
    kBitmapToGray8 = 4,                 // bitmap to gray by block averaging
    kDiffuseToBilevel8 = 5,             // gray to 0/255 by error diffusion
    kDitherToBitmapOrdered8 = 6,        // gray to bitmap with the fixed 8 x 8 table
    kDitherToBitmapWithPattern8 = 7,    // gray to bitmap with a tiled pattern
    kAccumulateColorHistogram8 = 30,    // adds pixels to a colour histogram
    kBuildExactPalette = 31,            // every histogram colour, if they fit
    kBuildPalette = 32,                 // adaptive palette: box splitting and k-means
    kSelectTopColors = 33,              // the 16 most frequent colours
    kAddImportantColors = 34,           // dominant, web-safe and frequent colours
    kBuildPaletteSearchTree = 35,       // nearest-colour grid for a palette
    kMapToPalette8 = 36,                // nearest palette indices
    kDiffuseToPalette8 = 37,            // error diffusion to a palette
    kDitherToPaletteWithPattern8 = 38,  // threshold dither with a caller's pattern
    kDitherToPaletteOrdered8 = 39,      // threshold dither with the Bayer matrix
    kDitherToPaletteWithNoise8 = 40,    // threshold dither with the noise table
    kReverseBitOrder8 = 53,             // bits of each byte reversed
};

// 16 bytes: key (R, G, B at the histogram's shift, priority bits 24..30), a
// word no routine maintains, and the pixel count.
struct ColorHistogramEntry {
    int32_t key;
    uint32_t unused;
    int64_t count;
};
static_assert(sizeof(ColorHistogramEntry) == 16);

// Caller-owned. Entries 0..count-1 sorted by key, descending; entry 0 a
// sentinel above every colour key; entries past count have key -1, count 0.
struct ColorHistogram {
    int32_t count;
    int32_t capacity;  // a power of two
    int32_t shift;     // low bits dropped from every channel
    ColorHistogramEntry* entries;
};

struct IndexedPalette {
    uint8_t red[256];
    uint8_t green[256];
    uint8_t blue[256];
    int32_t count;             // -1 after a failed exact palette
    int32_t transparentIndex;  // -1 = none
};

// Caller-owned grid of 8-byte cells: leaves list up to eight candidate
// indices, a crowded mark is eight 0xFF bytes, a branch is a 0xFFFFFFFF word
// followed by the index of its first of eight child cells.
struct PaletteSearchTree {
    int32_t capacity;
    int32_t used;
    int32_t level;
    uint8_t (*cells)[8];
};

using AccumulateColorHistogram8Fn = void (*)(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                             const uint8_t* alpha, const uint8_t* mask, int32_t rows, int32_t cols,
                                             int32_t rgbRowBytes, int32_t alphaRowBytes, int32_t maskRowBytes,
                                             int32_t weight, const ColorHistogram* filter, ColorHistogram* histogram,
                                             bool composite, uint8_t backRed, uint8_t backGreen, uint8_t backBlue,
                                             bool skipTransparent);
using BuildExactPaletteFn = void (*)(const ColorHistogram* histogram, const IndexedPalette* fixed,
                                     IndexedPalette* destination);
using BuildPaletteFn = void (*)(const ColorHistogram* histogram, const IndexedPalette* fixed, IndexedPalette* output,
                                int32_t wanted, bool perceptual);
using SelectTopColorsFn = int32_t (*)(const ColorHistogram* histogram, ColorHistogram* list);
using AddImportantColorsFn = void (*)(const ColorHistogram* histogram, ColorHistogram* list, IndexedPalette* palette,
                                      int32_t maxAdded, int32_t maxCount);
using BuildPaletteSearchTreeFn = void (*)(const IndexedPalette* palette, PaletteSearchTree* tree);
using MapToPalette8Fn = void (*)(const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* alpha,
                                 uint8_t* destination, int32_t rows, int32_t cols, int32_t rgbRowBytes,
                                 int32_t alphaRowBytes, int32_t dstRowBytes, const IndexedPalette* palette,
                                 const PaletteSearchTree* tree, bool composite, uint8_t backRed, uint8_t backGreen,
                                 uint8_t backBlue);
using DiffuseToPalette8Fn = void (*)(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                     const uint8_t* alpha, uint8_t* destination, int32_t rows, int32_t cols,
                                     int32_t firstRow, int32_t rgbRowBytes, int32_t alphaRowBytes, int32_t dstRowBytes,
                                     const IndexedPalette* palette, const PaletteSearchTree* tree, int16_t* errors,
                                     bool exactFirst, int32_t amount, bool composite, uint8_t backRed,
                                     uint8_t backGreen, uint8_t backBlue);
using DitherToPaletteWithPattern8Fn = void (*)(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                               const uint8_t* alpha, uint8_t* destination, int32_t rows, int32_t cols,
                                               int32_t rowOrigin, int32_t colOrigin, int32_t rgbRowBytes,
                                               int32_t alphaRowBytes, int32_t dstRowBytes, bool uniform,
                                               const IndexedPalette* palette, const PaletteSearchTree* tree,
                                               bool composite, uint8_t backRed, uint8_t backGreen, uint8_t backBlue,
                                               const uint8_t* pattern, int32_t patternHeight, int32_t patternWidth,
                                               int32_t patternRowBytes);
using DitherToPaletteOrdered8Fn = void (*)(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                           const uint8_t* alpha, uint8_t* destination, int32_t rows, int32_t cols,
                                           int32_t rowOrigin, int32_t colOrigin, int32_t rgbRowBytes,
                                           int32_t alphaRowBytes, int32_t dstRowBytes, bool uniform,
                                           const IndexedPalette* palette, const PaletteSearchTree* tree, bool composite,
                                           uint8_t backRed, uint8_t backGreen, uint8_t backBlue);
using DitherToPaletteWithNoise8Fn = DitherToPaletteOrdered8Fn;
using DitherToWebPalette8Fn = void (*)(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                       uint8_t* destination, uint8_t* scratch, int32_t rows, int32_t cols,
                                       int16_t ditherRow, int16_t ditherCol, int32_t srcRowBytes, int16_t dstRowBytes);

using BitmapToGray8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t bitOffset,
                                 int32_t srcRowBytes, int32_t dstRowBytes, int16_t factor);
using DiffuseToBilevel8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t firstRow,
                                     int32_t srcRowBytes, int32_t dstRowBytes, int16_t* errors);
using DitherToBitmapOrdered8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols,
                                          int32_t rowPhase, int32_t colPhase, int32_t srcRowBytes, int32_t dstRowBytes);
using DitherToBitmapWithPattern8Fn = void (*)(const uint8_t* src, const uint8_t* pattern, uint8_t* dst, int32_t rows,
                                              int32_t cols, int16_t patternRow, int16_t patternCol,
                                              int16_t patternHeight, int16_t patternWidth, int32_t dstBitOffset,
                                              int32_t srcRowBytes, int32_t patternRowBytes, int32_t dstRowBytes);
using ReverseBitOrder8Fn = void (*)(int32_t count, uint8_t* data);

// The allocator of the palette generator's work memory: malloc by default,
// nullptr restores it; a replacement returns memory that std::free releases,
// or nullptr. When the work palette cannot be had the generator outputs the
// fixed colours and returns; a box that cannot be had is not split.
using PaletteWorkAllocator = void* (*)(size_t bytes);
void SetPaletteWorkAllocator(PaletteWorkAllocator allocator);

// Typed slots of the routines that are called through the table.
inline constexpr TypedSlot<DitherToPaletteWithPattern8Fn> kDitherToPaletteWithPattern8Slot{
    kConv, kDitherToPaletteWithPattern8};

inline constexpr TypedSlot<AccumulateColorHistogram8Fn> kAccumulateColorHistogram8Slot{kConv,
                                                                                       kAccumulateColorHistogram8};
inline constexpr TypedSlot<AddImportantColorsFn> kAddImportantColorsSlot{kConv, kAddImportantColors};
inline constexpr TypedSlot<BitmapToGray8Fn> kBitmapToGray8Slot{kConv, kBitmapToGray8};
inline constexpr TypedSlot<BuildExactPaletteFn> kBuildExactPaletteSlot{kConv, kBuildExactPalette};
inline constexpr TypedSlot<BuildPaletteFn> kBuildPaletteSlot{kConv, kBuildPalette};
inline constexpr TypedSlot<BuildPaletteSearchTreeFn> kBuildPaletteSearchTreeSlot{kConv, kBuildPaletteSearchTree};
inline constexpr TypedSlot<DiffuseToBilevel8Fn> kDiffuseToBilevel8Slot{kConv, kDiffuseToBilevel8};
inline constexpr TypedSlot<DiffuseToPalette8Fn> kDiffuseToPalette8Slot{kConv, kDiffuseToPalette8};
inline constexpr TypedSlot<DitherToBitmapOrdered8Fn> kDitherToBitmapOrdered8Slot{kConv, kDitherToBitmapOrdered8};
inline constexpr TypedSlot<DitherToBitmapWithPattern8Fn> kDitherToBitmapWithPattern8Slot{kConv,
                                                                                         kDitherToBitmapWithPattern8};
inline constexpr TypedSlot<DitherToPaletteOrdered8Fn> kDitherToPaletteOrdered8Slot{kConv, kDitherToPaletteOrdered8};
inline constexpr TypedSlot<DitherToPaletteOrdered8Fn> kDitherToPaletteWithNoise8Slot{kConv, kDitherToPaletteWithNoise8};
inline constexpr TypedSlot<DitherToWebPalette8Fn> kDitherToWebPalette8Slot{kConv, kDitherToWebPalette8};
inline constexpr TypedSlot<MapToPalette8Fn> kMapToPalette8Slot{kConv, kMapToPalette8};
inline constexpr TypedSlot<ReverseBitOrder8Fn> kReverseBitOrder8Slot{kConv, kReverseBitOrder8};
inline constexpr TypedSlot<SelectTopColorsFn> kSelectTopColorsSlot{kConv, kSelectTopColors};

}  // namespace pixelprocs::conv
