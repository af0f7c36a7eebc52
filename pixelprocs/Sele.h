/*
 * Fixes the calling contract of the kSele routine table. An enum numbers the entries, function
 * pointer aliases give their signatures, and typed slots tie one number to one signature, so a
 * caller fetches a routine by slot and calls it with checked arguments. Most signatures are
 * templates on the sample type, which lets the 8-bit, 16-bit and float entries share one alias.
 * Histogram buffers, range records and fill stacks belong to the caller and are passed in by
 * pointer. The number, the alias and the registered routine must agree for each entry.
 */
#pragma once

// Slots and routine types of the selection set: histograms and mask
// classification, selection by tables and colour ranges, region growing and
// seed fills, and masks made from images and shapes.

#include "pixelprocs/Registry.h"
#include "pixelprocs/PathGeometry.h"

#include <cstdint>

namespace pixelprocs::sele {

// The values are positions in the set's table, so changing one redirects callers that go through
// its slot. Numbers 0 to 72 hold 8-bit and depth-independent entries except 50 to 52, which are
// 16-bit; 73 to 115 are 16-bit and 116 to 120 float. There is no fixed distance between an 8-bit
// entry and its 16-bit twin: kDecayMax8 is 32 and kDecayMax16 is 74, while kClassifyMask8 is 33
// and kClassifyMask16 is 75.
enum Slot : int {
    kClearColorHistograms = 0,
    // The no-op entries keep a number of their own, so the entries around them are not renumbered.
    // Their slots use the plain CoreVoidFn type.
    kSeleNoOp1 = 1,
    kHistogramColorPremul8 = 2,
    kHistogramColor8 = 3,
    kHistogramTwoChannelPremul8 = 4,
    kHistogramTwoChannel8 = 5,
    kHistogramGrayPremul8 = 6,
    kHistogramGray8 = 7,
    // Takes a different signature from the other clear entries: an ignored pointer comes before
    // the histogram.
    kClearGrayHistogram = 8,
    kSeleNoOp9 = 9,
    kHistogramGrayFast8 = 10,
    kSeleNoOp11 = 11,
    kSeleNoOp12 = 12,
    kSelectByTablesColorPremul8 = 13,
    kSelectByTablesColor8 = 14,
    kSelectByTablesTwoChannelPremul8 = 15,
    kSelectByTablesTwoChannel8 = 16,
    kSelectByTableGrayPremul8 = 17,
    kSelectByTableGray8 = 18,
    kSeleNoOp19 = 19,
    kSeleNoOp20 = 20,
    kIntersectByTableGray8 = 21,
    kClearHistogram = 22,
    kSeleNoOp23 = 23,
    kHistogramFringeVertical8 = 24,
    kHistogramFringeHorizontal8 = 25,
    kMarkNeighboursVertical8 = 26,
    kMarkNeighboursHorizontal8 = 27,
    kSpreadLabelStep8 = 28,
    kReplaceValueUnderBits8 = 29,
    kMarkValueAwayFromBits8 = 30,
    kFillLabelRegions8 = 31,
    kDecayMax8 = 32,
    kClassifyMask8 = 33,
    kRenderEllipse8 = 34,
    kPropagateDecay8 = 35,
    kClearHistogramB = 36,
    kSeleNoOp37 = 37,
    kHistogramLuminosity8 = 38,
    kHistogramLuminosityPremul8 = 39,
    kLuminosityHistogramFromIndex = 40,
    kSubtractFromSelection8 = 41,
    kReplicateCells8 = 42,
    kMarkBoundaryBits8 = 43,
    // The numbering steps from 43 to 45; 44 has no name here. With explicit values the gap cannot
    // shift the later entries.
    kThresholdCellsToBits8 = 45,
    kChannelExcessKey8 = 46,
    kChannelDeficitKey8 = 47,
    kSelectByTablesThree8 = 48,
    kHistogramStrided8 = 49,
    // These three 16-bit entries sit among the 8-bit ones. The gray one has a number separate from
    // kHistogramGray16 and kHistogramGrayFast16, although all three share a signature.
    kHistogramGrayAlt16 = 50,
    kHistogramLuminosity16 = 51,
    kHistogramLuminosityPremul16 = 52,
    // From here the range entries come in pairs, one that fills a ColorRange and one that applies
    // it. The apply number follows its init number directly, in the 8-bit block and again from 101
    // in the 16-bit one.
    kInitColorRange8 = 53,
    kApplyColorRange8 = 54,
    kSeleNoOp55 = 55,
    kInitColorRangePlain8 = 56,
    kApplyColorRangePlain8 = 57,
    kSeleNoOp58 = 58,
    kInitColorRangePremul8 = 59,
    kApplyColorRangePremul8 = 60,
    kSeleNoOp61 = 61,
    kInitGrayRange8 = 62,
    kApplyGrayRange8 = 63,
    kSeleNoOp64 = 64,
    kRemoveMatte3x8 = 65,
    kRemoveMatte3x8B = 66,
    kRemoveMatte4x8 = 67,
    kRemoveMatte1x8 = 68,
    kSeedFill8 = 69,
    kEdgeMagnitude3x8 = 70,
    kEdgeMagnitude8 = 71,
    kStretchUnderMask8 = 72,
    kPropagateDecay16 = 73,
    kDecayMax16 = 74,
    kClassifyMask16 = 75,
    kHistogramColorPremul16 = 76,
    kHistogramColor16 = 77,
    kHistogramTwoChannelPremul16 = 78,
    kHistogramTwoChannel16 = 79,
    kHistogramGrayPremul16 = 80,
    kHistogramGray16 = 81,
    kHistogramGrayFast16 = 82,
    kSelectByTablesColorPremul16 = 83,
    kSelectByTablesColor16 = 84,
    kSelectByTablesTwoChannelPremul16 = 85,
    kSelectByTablesTwoChannel16 = 86,
    kSelectByTableGrayPremul16 = 87,
    kSelectByTableGray16 = 88,
    kIntersectByTableGray16 = 89,
    kHistogramFringeVertical16 = 90,
    kHistogramFringeHorizontal16 = 91,
    kMarkNeighboursVertical16 = 92,
    kMarkNeighboursHorizontal16 = 93,
    kSpreadLabelStep16 = 94,
    kReplaceValueUnderBits16 = 95,
    kMarkValueAwayFromBits16 = 96,
    kFillLabelRegions16 = 97,
    kSelectByTablesThree16 = 98,
    kChannelExcessKey16 = 99,
    kChannelDeficitKey16 = 100,
    kInitColorRange16 = 101,
    kApplyColorRange16 = 102,
    kInitColorRangePlain16 = 103,
    kApplyColorRangePlain16 = 104,
    kInitColorRangePremul16 = 105,
    kApplyColorRangePremul16 = 106,
    kInitGrayRange16 = 107,
    kApplyGrayRange16 = 108,
    kRemoveMatte3x16 = 109,
    kRemoveMatte3x16B = 110,
    kRemoveMatte4x16 = 111,
    kRemoveMatte1x16 = 112,
    kSeedFill16 = 113,
    kEdgeMagnitude3x16 = 114,
    kEdgeMagnitude16 = 115,
    // Float has entries for only five operations, so code that handles all depths cannot assume a
    // float twin for each 8-bit entry.
    kHistogramGray32f = 116,
    kHistogramLuminosity32f = 117,
    kClassifyMask32f = 118,
    kPropagateDecay32f = 119,
    kDecayMax32f = 120,
};

// 256 bins of unsigned 64-bit counts, each two 32-bit words, low word first.
constexpr int kHistogramWords = 512;
// Six histograms one after another (12288 bytes).
constexpr int kSixHistogramWords = 6 * kHistogramWords;

// The bin of a float sample: NaN counts as 0, the value is clamped to [0, 1].
inline int FloatToBin(double v)
{
    // Written as a negated comparison so that NaN, for which every ordering test is false, takes
    // this branch together with zero and negative values.
    if (!(v > 0.0))
        return 0;
    // Catches infinity and large values before the cast, which would be undefined for results
    // outside int.
    if (v >= 1.0)
        return 255;
    // Adding a half before truncating rounds to the nearest bin: 0.5 gives 127.5 + 0.5 = 128, and
    // 0.001 gives 0.755, so bin 0. Below 1.0 the sum stays under 255.5, so the result never passes
    // 255.
    return int(v * 255.0 + 0.5);
}

// ---- histograms (the 16-bit and float twins take their own sample types)

template <class T>
using HistogramColorPremulFn = void (*)(const T* c0, const T* c1, const T* c2, const T* multiplier, const uint8_t* mask,
                                        int32_t rows, int32_t cols, int32_t rowBytes, int32_t maskRowBytes,
                                        int16_t threshold, uint32_t* histograms);
// The mask stays 8-bit whatever the sample type and has its own row bytes, while all colour planes
// share one rowBytes. With two 32-bit words to a bin, bin 200 of a histogram is at words 400 and
// 401, and histogram n of a six-histogram buffer starts at word n * 512.
template <class T>
using HistogramColorFn = void (*)(const T* c0, const T* c1, const T* c2, const uint8_t* mask, int32_t rows,
                                  int32_t cols, int32_t rowBytes, int32_t maskRowBytes, int16_t threshold,
                                  uint32_t* histograms);
// The multiplier plane has the samples' own type and no stride of its own, so it must be laid out
// like the channel planes. The threshold is a signed 16-bit number for every sample type.
template <class T>
using HistogramTwoChannelPremulFn = void (*)(const T* c0, const T* c1, const T* multiplier, const uint8_t* mask,
                                             int32_t rows, int32_t cols, int32_t rowBytes, int32_t maskRowBytes,
                                             int16_t threshold, uint32_t* histograms);
// Differs from the premul form only by the missing multiplier, so the mask moves up one place in
// the argument list.
template <class T>
using HistogramTwoChannelFn = void (*)(const T* c0, const T* c1, const uint8_t* mask, int32_t rows, int32_t cols,
                                       int32_t rowBytes, int32_t maskRowBytes, int16_t threshold, uint32_t* histograms);
// The gray forms take a single histogram, where the colour and two-channel forms name theirs in
// the plural.
template <class T>
using HistogramGrayPremulFn = void (*)(const T* c0, const T* multiplier, const uint8_t* mask, int32_t rows,
                                       int32_t cols, int32_t rowBytes, int32_t maskRowBytes, int16_t threshold,
                                       uint32_t* histogram);
// Serves the plain, fast and alternative gray entries, so the compiler cannot tell them apart; the
// slot alone decides which routine runs.
template <class T>
using HistogramGrayFn = void (*)(const T* c0, const uint8_t* mask, int32_t rows, int32_t cols, int32_t rowBytes,
                                 int32_t maskRowBytes, int16_t threshold, uint32_t* histogram);
using HistogramStrided8Fn = void (*)(const uint8_t* plane, const uint8_t* mask, int32_t rows, int32_t cols,
                                     int32_t pixelStep, int32_t maskPixelStep, int32_t rowBytes, int32_t maskRowBytes,
                                     int16_t threshold, uint32_t* histogram);
using ClearHistogramFn = void (*)(uint32_t* histogram);
using ClearGrayHistogramFn = void (*)(void* ignored, uint32_t* histogram);
using LuminosityHistogramFromIndexFn = void (*)(const uint32_t* indexHistogram, const uint8_t* colorTables,
                                                uint32_t* luminosityHistogram);
// Takes no mask and no threshold. The vertical and horizontal entries share this type, as the
// direction is not an argument but part of the slot.
template <class T>
using HistogramFringeFn = void (*)(const T* plane, int32_t rows, int32_t cols, int32_t rowBytes, uint32_t* histogram);
// Returns its answer as int16_t for each sample type, float included.
template <class T>
using ClassifyMaskFn = int16_t (*)(const T* plane, int32_t rows, int32_t cols, int32_t rowBytes);

// ---- selection by tables

template <class T>
using SelectByTablesColorPremulFn = void (*)(const T* c0, const T* c1, const T* c2, const T* multiplier,
                                             uint8_t* destination, int32_t rows, int32_t cols, int32_t srcRowBytes,
                                             int32_t dstRowBytes, const uint8_t* tables);
// The destination and the tables are bytes even when the sources are 16-bit, so srcRowBytes and
// dstRowBytes differ for a tightly packed 16-bit image: 100 columns take 200 source bytes and 100
// destination bytes. All tables come through one pointer.
template <class T>
using SelectByTablesColorFn = void (*)(const T* c0, const T* c1, const T* c2, uint8_t* destination, int32_t rows,
                                       int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes, const uint8_t* tables);
// The multiplier follows the channels it belongs to and shares srcRowBytes with them.
template <class T>
using SelectByTablesTwoChannelPremulFn = void (*)(const T* c0, const T* c1, const T* multiplier, uint8_t* destination,
                                                  int32_t rows, int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes,
                                                  const uint8_t* tables);
// Has the same argument order as the colour form with one source plane fewer.
template <class T>
using SelectByTablesTwoChannelFn = void (*)(const T* c0, const T* c1, uint8_t* destination, int32_t rows, int32_t cols,
                                            int32_t srcRowBytes, int32_t dstRowBytes, const uint8_t* tables);
// Here the table argument is a single one, unlike the plural tables of the multi-channel forms.
template <class T>
using SelectByTableGrayPremulFn = void (*)(const T* c0, const T* multiplier, uint8_t* destination, int32_t rows,
                                           int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes,
                                           const uint8_t* table);
// Used by the select entries and also by the intersect entries, which therefore need the same
// arguments.
template <class T>
using SelectByTableGrayFn = void (*)(const T* source, uint8_t* destination, int32_t rows, int32_t cols,
                                     int32_t srcRowBytes, int32_t dstRowBytes, const uint8_t* table);
using SelectByTablesThree8Fn = void (*)(const uint8_t* c0, const uint8_t* c1, const uint8_t* c2, uint8_t* destination,
                                        const uint8_t* t0, const uint8_t* t1, const uint8_t* t2, int32_t rows,
                                        int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes);
using SelectByTablesThree16Fn = void (*)(const uint16_t* c0, const uint16_t* c1, const uint16_t* c2,
                                         uint16_t* destination, const uint16_t* t0, const uint16_t* t1,
                                         const uint16_t* t2, int32_t rows, int32_t cols, int32_t srcRowBytes,
                                         int32_t dstRowBytes);

// ---- colour ranges

// Bounds b0 (outer low), b1 (inner low), b2 (centre), b3 (inner high), b4
// (outer high) of c0, c1, c2, c0 - c1, c1 - c2, c2 - c0 and the fourth value.
struct ColorRange {
    // The first index is the quantity in the order given above, the second the bound: range[3][2]
    // is the centre of c0 - c1 and range[6] belongs to the fourth value. Signed 32-bit bounds are
    // needed because differences go negative; 8-bit channels of 10 and 200 differ by -190.
    int32_t range[7][5];
};

using InitColorRangeFn = void (*)(const uint8_t* color, uint8_t fourth, int32_t tolerance, int32_t fuzziness,
                                  const uint8_t* secondColor, int32_t secondFlag, ColorRange* out);
// The destination has the sample type of the sources here, unlike the table selections, which
// write bytes. planes is an array of plane pointers, and fourthPlane has no stride of its own, so
// it shares srcRowBytes. The record does not say which init routine filled it; the caller must
// keep the pair together.
template <class T>
using ApplyColorRangeFn = void (*)(const T* const* planes, const T* fourthPlane, T* destination, int32_t rows,
                                   int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes, const ColorRange* range);

// ---- region growing

template <class T>
using MarkNeighboursFn = void (*)(T* plane, int32_t rows, int32_t cols, int32_t rowBytes);
// Source and labels have separate strides, and only the labels are writable. The threshold is a
// byte even in the 16-bit version, whereas from and to are full samples.
template <class T>
using SpreadLabelStepFn = uint8_t (*)(const T* source, T* labels, int32_t rows, int32_t cols, int32_t srcRowBytes,
                                      int32_t labelRowBytes, uint8_t threshold, T from, T to);
// Handles one line per call: a count and a step replace the rows, columns and row bytes of the
// plane routines. The bits are read-only and the samples are changed in place.
template <class T>
using ReplaceValueUnderBitsFn = void (*)(T* samples, const uint8_t* bits, int32_t count, int32_t step, T from, T to);
// The samples and bitsA are read-only; only bitsB can be written. The caller gets a byte back as
// the result.
template <class T>
using MarkValueAwayFromBitsFn = uint8_t (*)(const T* samples, const uint8_t* bitsA, uint8_t* bitsB, int32_t count,
                                            int32_t step, T value);
// The pending spans live in the caller's stack, so its size limits how many can wait at once: at
// 20 bytes each, 2000 bytes hold 100. The size is given in bytes, not in spans. bounds is
// writable, and the returned byte is the only status the signature offers.
template <class T>
using FillLabelRegionsFn = uint8_t (*)(T* plane, int32_t rows, int32_t cols, int32_t rowBytes, path::Rect16* bounds,
                                       void* stack, int32_t stackBytes, T region, T seed, T fill);
// Works in place on a single plane, described by lines and length instead of rows and columns. The
// loss has the sample type, so a float plane takes a float loss.
template <class T>
using DecayMaxFn = void (*)(T* plane, int32_t lines, int32_t length, int32_t distance, int32_t step, T loss);
// Takes no loss argument, unlike DecayMaxFn, but a second writable plane that shares the line
// layout of the first.
template <class T>
using PropagateDecayFn = void (*)(T* values, T* companion, int32_t lines, int32_t length, int32_t distance,
                                  int32_t step);
// Plane, scratch and second each bring their own row bytes; the first two are writable, the second
// is not. The level is a 32-bit integer for both sample types.
template <class T>
using SeedFillFn = void (*)(T* plane, T* scratch, const T* second, int32_t rows, int32_t cols, int32_t seedRow,
                            int32_t seedCol, int32_t planeRowBytes, int32_t scratchRowBytes, int32_t secondRowBytes,
                            int32_t level);

// Bytes of one pending span of the region fill's caller-supplied stack.
constexpr int32_t kLabelSpanBytes = 20;
// Seed fills work on at most this corner of a larger rectangle.
constexpr int32_t kSeedFillMaxRows = 2600;
// Both limits fit a signed 16-bit coordinate, 32767 being its maximum. A rectangle of 3000 rows is
// therefore worked on only in its first 2600.
constexpr int32_t kSeedFillMaxCols = 32767;

// ---- masks from images and shapes

using RenderEllipse8Fn = void (*)(uint8_t* destination, int32_t rows, int32_t cols, int32_t rowBytes, int32_t boxHeight,
                                  int32_t boxWidth, int32_t top, int32_t left);
using SubtractFromSelection8Fn = void (*)(const uint8_t* source, uint8_t* destination, int32_t rows, int32_t cols,
                                          int32_t srcRowBytes, int32_t dstRowBytes, uint8_t invert);
using ReplicateCells8Fn = void (*)(const uint8_t* source, uint8_t* destination, int32_t rows, int32_t cols,
                                   int32_t rowPhase, int32_t colPhase, int32_t srcRowBytes, int32_t dstRowBytes,
                                   int32_t cellSize);
using MarkBoundaryBits8Fn = void (*)(const uint8_t* source, uint8_t* destination, int32_t rows, int32_t cols,
                                     int32_t srcRowBytes, int32_t dstRowBytes, uint8_t mode);
using ThresholdCellsToBits8Fn = void (*)(const uint8_t* source, uint8_t* destination, int32_t rows, int32_t cols,
                                         int32_t firstBit, int32_t srcStep, int32_t srcRowBytes, int32_t dstRowBytes,
                                         uint8_t threshold, uint8_t mode, int32_t cellSize);
// Three source planes share one stride, and the result has their sample type. The excess and
// deficit entries both use this signature, so swapping their slots still compiles.
template <class T>
using ChannelKeyFn = void (*)(const T* p0, const T* p1, const T* p2, T* destination, int32_t rows, int32_t cols,
                              int32_t srcRowBytes, int32_t dstRowBytes);
// The plane pointers are fixed but their samples are writable, so the planes are changed in place.
// No plane count is passed, so the length of the array has to suit the slot chosen. Mask and matte
// are read-only and have the planes' sample type.
template <class T>
using RemoveMatteFn = void (*)(T* const* planes, const T* mask, const T* matte, int32_t rows, int32_t cols,
                               int32_t planeRowBytes, int32_t maskRowBytes);
// Reads three planes of equal stride into one destination plane of the same depth.
template <class T>
using EdgeMagnitude3Fn = void (*)(const T* p0, const T* p1, const T* p2, T* destination, int32_t rows, int32_t cols,
                                  int32_t srcRowBytes, int32_t dstRowBytes);
// The single-plane form; it has a type of its own because two of the source arguments are gone.
template <class T>
using EdgeMagnitudeFn = void (*)(const T* source, T* destination, int32_t rows, int32_t cols, int32_t srcRowBytes,
                                 int32_t dstRowBytes);
using StretchUnderMask8Fn = void (*)(const uint8_t* mask, uint8_t* plane, int32_t rows, int32_t cols,
                                     int32_t maskRowBytes, int32_t planeRowBytes, uint8_t low, uint8_t high);

// Typed slots of the routines that are called through the table.
inline constexpr TypedSlot<SeedFillFn<uint8_t>> kSeedFill8Slot{kSele, kSeedFill8};
// Each slot pairs a set and a number with the signature used for the call. Being inline constexpr,
// the slots can sit in a header included from many places without duplicate definitions.
inline constexpr TypedSlot<FillLabelRegionsFn<uint8_t>> kFillLabelRegions8Slot{kSele, kFillLabelRegions8};

// The gray range is applied through the colour signature, so even a single plane is passed as an
// array of plane pointers.
inline constexpr TypedSlot<ApplyColorRangeFn<uint16_t>> kApplyGrayRange16Slot{kSele, kApplyGrayRange16};
// The deficit and excess keys differ only in the number given here, as their type is the same.
inline constexpr TypedSlot<ChannelKeyFn<uint8_t>> kChannelDeficitKey8Slot{kSele, kChannelDeficitKey8};
inline constexpr TypedSlot<ChannelKeyFn<uint16_t>> kChannelExcessKey16Slot{kSele, kChannelExcessKey16};
inline constexpr TypedSlot<ChannelKeyFn<uint8_t>> kChannelExcessKey8Slot{kSele, kChannelExcessKey8};
// One slot per sample type; callers pick by depth and get the same int16_t result type from each.
inline constexpr TypedSlot<ClassifyMaskFn<uint16_t>> kClassifyMask16Slot{kSele, kClassifyMask16};
inline constexpr TypedSlot<ClassifyMaskFn<float>> kClassifyMask32fSlot{kSele, kClassifyMask32f};
inline constexpr TypedSlot<ClassifyMaskFn<uint8_t>> kClassifyMask8Slot{kSele, kClassifyMask8};
// The template argument sets the type of both the plane and the loss, so it must follow the depth
// in the slot's name.
inline constexpr TypedSlot<DecayMaxFn<float>> kDecayMax32fSlot{kSele, kDecayMax32f};
inline constexpr TypedSlot<DecayMaxFn<uint8_t>> kDecayMax8Slot{kSele, kDecayMax8};
inline constexpr TypedSlot<EdgeMagnitudeFn<uint16_t>> kEdgeMagnitude16Slot{kSele, kEdgeMagnitude16};
// Uses EdgeMagnitude3Fn, not EdgeMagnitudeFn; the two are not interchangeable, as the argument
// counts differ.
inline constexpr TypedSlot<EdgeMagnitude3Fn<uint16_t>> kEdgeMagnitude3x16Slot{kSele, kEdgeMagnitude3x16};
inline constexpr TypedSlot<EdgeMagnitudeFn<uint8_t>> kEdgeMagnitude8Slot{kSele, kEdgeMagnitude8};
inline constexpr TypedSlot<FillLabelRegionsFn<uint16_t>> kFillLabelRegions16Slot{kSele, kFillLabelRegions16};
inline constexpr TypedSlot<HistogramColorFn<uint8_t>> kHistogramColor8Slot{kSele, kHistogramColor8};
// Shares its signature with the vertical 16-bit slot; only the number selects the direction.
inline constexpr TypedSlot<HistogramFringeFn<uint16_t>> kHistogramFringeHorizontal16Slot{kSele,
                                                                                         kHistogramFringeHorizontal16};
inline constexpr TypedSlot<HistogramFringeFn<uint8_t>> kHistogramFringeHorizontal8Slot{kSele,
                                                                                       kHistogramFringeHorizontal8};
inline constexpr TypedSlot<HistogramFringeFn<uint8_t>> kHistogramFringeVertical8Slot{kSele, kHistogramFringeVertical8};
inline constexpr TypedSlot<HistogramGrayFn<uint16_t>> kHistogramGray16Slot{kSele, kHistogramGray16};
inline constexpr TypedSlot<HistogramGrayFn<float>> kHistogramGray32fSlot{kSele, kHistogramGray32f};
inline constexpr TypedSlot<HistogramGrayFn<uint8_t>> kHistogramGray8Slot{kSele, kHistogramGray8};
// Same type as kHistogramGray16Slot but a different entry, so a caller can switch between the two
// without touching the arguments.
inline constexpr TypedSlot<HistogramGrayFn<uint16_t>> kHistogramGrayFast16Slot{kSele, kHistogramGrayFast16};
inline constexpr TypedSlot<HistogramGrayFn<uint8_t>> kHistogramGrayFast8Slot{kSele, kHistogramGrayFast8};
// Luminosity histograms use the colour signature, since they take three planes as well.
inline constexpr TypedSlot<HistogramColorFn<float>> kHistogramLuminosity32fSlot{kSele, kHistogramLuminosity32f};
inline constexpr TypedSlot<HistogramColorFn<uint8_t>> kHistogramLuminosity8Slot{kSele, kHistogramLuminosity8};
// The only histogram signature with a step between pixels, one for the plane and one for the mask,
// and it is fixed to 8-bit samples.
inline constexpr TypedSlot<HistogramStrided8Fn> kHistogramStrided8Slot{kSele, kHistogramStrided8};
inline constexpr TypedSlot<HistogramTwoChannelFn<uint8_t>> kHistogramTwoChannel8Slot{kSele, kHistogramTwoChannel8};
// Has the type of kSelectByTableGray8Slot, so a mix-up of the two would go unnoticed by the
// compiler.
inline constexpr TypedSlot<SelectByTableGrayFn<uint8_t>> kIntersectByTableGray8Slot{kSele, kIntersectByTableGray8};
// Works from an existing index histogram and byte colour tables rather than from pixels, so it
// needs no rows, strides or mask.
inline constexpr TypedSlot<LuminosityHistogramFromIndexFn> kLuminosityHistogramFromIndexSlot{
    kSele, kLuminosityHistogramFromIndex};
inline constexpr TypedSlot<MarkBoundaryBits8Fn> kMarkBoundaryBits8Slot{kSele, kMarkBoundaryBits8};
// The two neighbour directions share one signature and change the plane in place.
inline constexpr TypedSlot<MarkNeighboursFn<uint8_t>> kMarkNeighboursHorizontal8Slot{kSele, kMarkNeighboursHorizontal8};
inline constexpr TypedSlot<MarkNeighboursFn<uint8_t>> kMarkNeighboursVertical8Slot{kSele, kMarkNeighboursVertical8};
inline constexpr TypedSlot<MarkValueAwayFromBitsFn<uint8_t>> kMarkValueAwayFromBits8Slot{kSele,
                                                                                         kMarkValueAwayFromBits8};
inline constexpr TypedSlot<PropagateDecayFn<uint16_t>> kPropagateDecay16Slot{kSele, kPropagateDecay16};
inline constexpr TypedSlot<PropagateDecayFn<float>> kPropagateDecay32fSlot{kSele, kPropagateDecay32f};
inline constexpr TypedSlot<PropagateDecayFn<uint8_t>> kPropagateDecay8Slot{kSele, kPropagateDecay8};
// The one-plane entry still expects an array of plane pointers, here with a single plane in it.
inline constexpr TypedSlot<RemoveMatteFn<uint16_t>> kRemoveMatte1x16Slot{kSele, kRemoveMatte1x16};
inline constexpr TypedSlot<RemoveMatteFn<uint8_t>> kRemoveMatte1x8Slot{kSele, kRemoveMatte1x8};
inline constexpr TypedSlot<RemoveMatteFn<uint8_t>> kRemoveMatte3x8Slot{kSele, kRemoveMatte3x8};
inline constexpr TypedSlot<RenderEllipse8Fn> kRenderEllipse8Slot{kSele, kRenderEllipse8};
inline constexpr TypedSlot<ReplaceValueUnderBitsFn<uint8_t>> kReplaceValueUnderBits8Slot{kSele,
                                                                                         kReplaceValueUnderBits8};
inline constexpr TypedSlot<ReplicateCells8Fn> kReplicateCells8Slot{kSele, kReplicateCells8};
// Takes its level as int32_t, exactly like the 8-bit slot; only the plane types change.
inline constexpr TypedSlot<SeedFillFn<uint16_t>> kSeedFill16Slot{kSele, kSeedFill16};
inline constexpr TypedSlot<SelectByTablesColorFn<uint8_t>> kSelectByTablesColor8Slot{kSele, kSelectByTablesColor8};
inline constexpr TypedSlot<SelectByTablesColorPremulFn<uint8_t>> kSelectByTablesColorPremul8Slot{
    kSele, kSelectByTablesColorPremul8};
// Unlike the other 16-bit table selections, this one takes 16-bit tables, one pointer for each
// channel, and writes a 16-bit destination. Byte tables made for kSelectByTablesColor16Slot do not
// fit it.
inline constexpr TypedSlot<SelectByTablesThree16Fn> kSelectByTablesThree16Slot{kSele, kSelectByTablesThree16};
// Pairs with kSpreadLabelStep16Slot, whose labels are 16-bit but whose threshold is still a byte.
inline constexpr TypedSlot<SpreadLabelStepFn<uint8_t>> kSpreadLabelStep8Slot{kSele, kSpreadLabelStep8};
// The mask comes first and is read-only; the plane after it is changed in place, and each has its
// own stride.
inline constexpr TypedSlot<StretchUnderMask8Fn> kStretchUnderMask8Slot{kSele, kStretchUnderMask8};
inline constexpr TypedSlot<SubtractFromSelection8Fn> kSubtractFromSelection8Slot{kSele, kSubtractFromSelection8};
inline constexpr TypedSlot<ThresholdCellsToBits8Fn> kThresholdCellsToBits8Slot{kSele, kThresholdCellsToBits8};
inline constexpr TypedSlot<DecayMaxFn<uint16_t>> kDecayMax16Slot{kSele, kDecayMax16};
inline constexpr TypedSlot<MarkNeighboursFn<uint16_t>> kMarkNeighboursVertical16Slot{kSele, kMarkNeighboursVertical16};
inline constexpr TypedSlot<MarkNeighboursFn<uint16_t>> kMarkNeighboursHorizontal16Slot{kSele,
                                                                                       kMarkNeighboursHorizontal16};
inline constexpr TypedSlot<SpreadLabelStepFn<uint16_t>> kSpreadLabelStep16Slot{kSele, kSpreadLabelStep16};
inline constexpr TypedSlot<ReplaceValueUnderBitsFn<uint16_t>> kReplaceValueUnderBits16Slot{kSele,
                                                                                           kReplaceValueUnderBits16};
inline constexpr TypedSlot<MarkValueAwayFromBitsFn<uint16_t>> kMarkValueAwayFromBits16Slot{kSele,
                                                                                           kMarkValueAwayFromBits16};
// A clear receives only the pointer and no length, so the buffer must be as large as the chosen
// entry expects. The three ClearHistogramFn slots look alike to the compiler.
inline constexpr TypedSlot<ClearHistogramFn> kClearColorHistogramsSlot{kSele, kClearColorHistograms};
inline constexpr TypedSlot<HistogramColorPremulFn<uint8_t>> kHistogramColorPremul8Slot{kSele, kHistogramColorPremul8};
inline constexpr TypedSlot<HistogramTwoChannelPremulFn<uint8_t>> kHistogramTwoChannelPremul8Slot{
    kSele, kHistogramTwoChannelPremul8};
inline constexpr TypedSlot<HistogramGrayPremulFn<uint8_t>> kHistogramGrayPremul8Slot{kSele, kHistogramGrayPremul8};
// The histogram must be the second argument; passed first, it would land in the ignored one.
inline constexpr TypedSlot<ClearGrayHistogramFn> kClearGrayHistogramSlot{kSele, kClearGrayHistogram};
inline constexpr TypedSlot<ClearHistogramFn> kClearHistogramSlot{kSele, kClearHistogram};
inline constexpr TypedSlot<ClearHistogramFn> kClearHistogramBSlot{kSele, kClearHistogramB};
// Uses the premul colour signature, so a multiplier plane goes between the third channel and the
// mask.
inline constexpr TypedSlot<HistogramColorPremulFn<uint8_t>> kHistogramLuminosityPremul8Slot{
    kSele, kHistogramLuminosityPremul8};
inline constexpr TypedSlot<HistogramGrayFn<uint16_t>> kHistogramGrayAlt16Slot{kSele, kHistogramGrayAlt16};
inline constexpr TypedSlot<HistogramColorFn<uint16_t>> kHistogramLuminosity16Slot{kSele, kHistogramLuminosity16};
inline constexpr TypedSlot<HistogramColorPremulFn<uint16_t>> kHistogramLuminosityPremul16Slot{
    kSele, kHistogramLuminosityPremul16};
// The same alias as the 8-bit slot with 16-bit planes and multiplier; mask, threshold and
// histogram types do not change with depth.
inline constexpr TypedSlot<HistogramColorPremulFn<uint16_t>> kHistogramColorPremul16Slot{kSele,
                                                                                         kHistogramColorPremul16};
inline constexpr TypedSlot<HistogramColorFn<uint16_t>> kHistogramColor16Slot{kSele, kHistogramColor16};
inline constexpr TypedSlot<HistogramTwoChannelPremulFn<uint16_t>> kHistogramTwoChannelPremul16Slot{
    kSele, kHistogramTwoChannelPremul16};
inline constexpr TypedSlot<HistogramTwoChannelFn<uint16_t>> kHistogramTwoChannel16Slot{kSele, kHistogramTwoChannel16};
inline constexpr TypedSlot<HistogramGrayPremulFn<uint16_t>> kHistogramGrayPremul16Slot{kSele, kHistogramGrayPremul16};
inline constexpr TypedSlot<HistogramFringeFn<uint16_t>> kHistogramFringeVertical16Slot{kSele,
                                                                                       kHistogramFringeVertical16};
inline constexpr TypedSlot<SelectByTablesTwoChannelPremulFn<uint8_t>> kSelectByTablesTwoChannelPremul8Slot{
    kSele, kSelectByTablesTwoChannelPremul8};
inline constexpr TypedSlot<SelectByTablesTwoChannelFn<uint8_t>> kSelectByTablesTwoChannel8Slot{
    kSele, kSelectByTablesTwoChannel8};
inline constexpr TypedSlot<SelectByTableGrayPremulFn<uint8_t>> kSelectByTableGrayPremul8Slot{kSele,
                                                                                             kSelectByTableGrayPremul8};
inline constexpr TypedSlot<SelectByTableGrayFn<uint8_t>> kSelectByTableGray8Slot{kSele, kSelectByTableGray8};
inline constexpr TypedSlot<SelectByTablesThree8Fn> kSelectByTablesThree8Slot{kSele, kSelectByTablesThree8};
// Only the sources and the multiplier become 16-bit; destination and tables remain bytes.
inline constexpr TypedSlot<SelectByTablesColorPremulFn<uint16_t>> kSelectByTablesColorPremul16Slot{
    kSele, kSelectByTablesColorPremul16};
inline constexpr TypedSlot<SelectByTablesColorFn<uint16_t>> kSelectByTablesColor16Slot{kSele, kSelectByTablesColor16};
inline constexpr TypedSlot<SelectByTablesTwoChannelPremulFn<uint16_t>> kSelectByTablesTwoChannelPremul16Slot{
    kSele, kSelectByTablesTwoChannelPremul16};
inline constexpr TypedSlot<SelectByTablesTwoChannelFn<uint16_t>> kSelectByTablesTwoChannel16Slot{
    kSele, kSelectByTablesTwoChannel16};
inline constexpr TypedSlot<SelectByTableGrayPremulFn<uint16_t>> kSelectByTableGrayPremul16Slot{
    kSele, kSelectByTableGrayPremul16};
inline constexpr TypedSlot<SelectByTableGrayFn<uint16_t>> kSelectByTableGray16Slot{kSele, kSelectByTableGray16};
// Shares its type with kSelectByTableGray16Slot, as the 8-bit pair does.
inline constexpr TypedSlot<SelectByTableGrayFn<uint16_t>> kIntersectByTableGray16Slot{kSele, kIntersectByTableGray16};
// The init and apply slots belong together by variant: general, plain, premul and gray. The shared
// ColorRange type lets any init result be passed to any apply routine, so matching them is up to
// the caller.
inline constexpr TypedSlot<InitColorRangeFn> kInitColorRange8Slot{kSele, kInitColorRange8};
inline constexpr TypedSlot<ApplyColorRangeFn<uint8_t>> kApplyColorRange8Slot{kSele, kApplyColorRange8};
inline constexpr TypedSlot<InitColorRangeFn> kInitColorRangePlain8Slot{kSele, kInitColorRangePlain8};
inline constexpr TypedSlot<ApplyColorRangeFn<uint8_t>> kApplyColorRangePlain8Slot{kSele, kApplyColorRangePlain8};
inline constexpr TypedSlot<InitColorRangeFn> kInitColorRangePremul8Slot{kSele, kInitColorRangePremul8};
inline constexpr TypedSlot<ApplyColorRangeFn<uint8_t>> kApplyColorRangePremul8Slot{kSele, kApplyColorRangePremul8};
inline constexpr TypedSlot<InitColorRangeFn> kInitGrayRange8Slot{kSele, kInitGrayRange8};
inline constexpr TypedSlot<ApplyColorRangeFn<uint8_t>> kApplyGrayRange8Slot{kSele, kApplyGrayRange8};
// The init signature is not a template: the 16-bit entries also take their colours, and the fourth
// value, as bytes. Depth is expressed only by the choice of slot.
inline constexpr TypedSlot<InitColorRangeFn> kInitColorRange16Slot{kSele, kInitColorRange16};
inline constexpr TypedSlot<ApplyColorRangeFn<uint16_t>> kApplyColorRange16Slot{kSele, kApplyColorRange16};
inline constexpr TypedSlot<InitColorRangeFn> kInitColorRangePlain16Slot{kSele, kInitColorRangePlain16};
inline constexpr TypedSlot<ApplyColorRangeFn<uint16_t>> kApplyColorRangePlain16Slot{kSele, kApplyColorRangePlain16};
inline constexpr TypedSlot<InitColorRangeFn> kInitColorRangePremul16Slot{kSele, kInitColorRangePremul16};
inline constexpr TypedSlot<ApplyColorRangeFn<uint16_t>> kApplyColorRangePremul16Slot{kSele, kApplyColorRangePremul16};
inline constexpr TypedSlot<InitColorRangeFn> kInitGrayRange16Slot{kSele, kInitGrayRange16};
// Has the same signature as kRemoveMatte3x8Slot; the two three-plane entries are told apart by
// number alone.
inline constexpr TypedSlot<RemoveMatteFn<uint8_t>> kRemoveMatte3x8BSlot{kSele, kRemoveMatte3x8B};
inline constexpr TypedSlot<RemoveMatteFn<uint8_t>> kRemoveMatte4x8Slot{kSele, kRemoveMatte4x8};
inline constexpr TypedSlot<EdgeMagnitude3Fn<uint8_t>> kEdgeMagnitude3x8Slot{kSele, kEdgeMagnitude3x8};
inline constexpr TypedSlot<ChannelKeyFn<uint16_t>> kChannelDeficitKey16Slot{kSele, kChannelDeficitKey16};
inline constexpr TypedSlot<RemoveMatteFn<uint16_t>> kRemoveMatte3x16Slot{kSele, kRemoveMatte3x16};
inline constexpr TypedSlot<RemoveMatteFn<uint16_t>> kRemoveMatte3x16BSlot{kSele, kRemoveMatte3x16B};
// The four-plane entry expects an array of four pointers, and nothing in the type enforces that.
inline constexpr TypedSlot<RemoveMatteFn<uint16_t>> kRemoveMatte4x16Slot{kSele, kRemoveMatte4x16};
// Giving the no-op entries slots as well means that every number in the enum has a typed slot, so
// a new entry should get both.
inline constexpr TypedSlot<CoreVoidFn> kSeleNoOp1Slot{kSele, kSeleNoOp1};
inline constexpr TypedSlot<CoreVoidFn> kSeleNoOp9Slot{kSele, kSeleNoOp9};
inline constexpr TypedSlot<CoreVoidFn> kSeleNoOp11Slot{kSele, kSeleNoOp11};
inline constexpr TypedSlot<CoreVoidFn> kSeleNoOp12Slot{kSele, kSeleNoOp12};
inline constexpr TypedSlot<CoreVoidFn> kSeleNoOp19Slot{kSele, kSeleNoOp19};
inline constexpr TypedSlot<CoreVoidFn> kSeleNoOp20Slot{kSele, kSeleNoOp20};
inline constexpr TypedSlot<CoreVoidFn> kSeleNoOp23Slot{kSele, kSeleNoOp23};
inline constexpr TypedSlot<CoreVoidFn> kSeleNoOp37Slot{kSele, kSeleNoOp37};
inline constexpr TypedSlot<CoreVoidFn> kSeleNoOp55Slot{kSele, kSeleNoOp55};
inline constexpr TypedSlot<CoreVoidFn> kSeleNoOp58Slot{kSele, kSeleNoOp58};
inline constexpr TypedSlot<CoreVoidFn> kSeleNoOp61Slot{kSele, kSeleNoOp61};
inline constexpr TypedSlot<CoreVoidFn> kSeleNoOp64Slot{kSele, kSeleNoOp64};

}  // namespace pixelprocs::sele
