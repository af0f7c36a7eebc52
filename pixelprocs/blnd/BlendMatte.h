/*
 * Assigns the matte routines their numbers in the kBlnd set and the signatures they are called
 * with. Three shapes exist: separate colour, destination and alpha planes in 8-bit, 16-bit or
 * float samples; an 8-bit form that rewrites its data plane; and an 8-bit form that also steps
 * over interleaved samples. A TypedSlot constant joins number and signature, and BlendMatte.cpp
 * fills the table through these same constants, so a changed signature has to be changed on both
 * sides.
 */
#pragma once

// Slots and routine types of the blnd matte family: adding a black, white or
// grey matte to a straight plane by its alpha plane, and removing it again.

#include "pixelprocs/Registry.h"

#include <cstdint>

namespace pixelprocs::blnd {

// Numbers cannot be worked out from one another: at 8 bits the removals run black, white, grey,
// but the stepped and 16-bit ones run black, grey, white. The numbers also share kBlnd with the
// other enums of the family.
enum MatteSlot : int {
    kRemoveBlackMatteInPlace8 = 64,
    kRemoveBlackMatte8 = 65,
    kRemoveWhiteMatte8 = 66,
    kRemoveGreyMatte8 = 67,
    kAddBlackMatte8 = 74,
    kAddWhiteMatte8 = 75,
    kAddGreyMatte8 = 76,
    kRemoveBlackMatteStepped8 = 103,
    kRemoveGreyMatteStepped8 = 104,
    kRemoveWhiteMatteStepped8 = 105,
    kRemoveBlackMatte16 = 216,
    kRemoveGreyMatte16 = 217,
    kRemoveWhiteMatte16 = 218,
    kAddBlackMatte16 = 219,
    kAddGreyMatte16 = 220,
    kAddWhiteMatte16 = 221,
    // Stands apart from the other float mattes, which run from 302 to 306; 271 is already the
    // float mix by an inverse mask.
    kAddBlackMatte32f = 270,
    kAddGreyMatte32f = 302,
    kAddWhiteMatte32f = 303,
    kRemoveBlackMatte32f = 304,
    kRemoveGreyMatte32f = 305,
    kRemoveWhiteMatte32f = 306,
};

// colour, dst (may be the colour plane), alpha, rows, cols, then the three byte strides.
template <class T>
using MatteFn = void (*)(const T* colour, T* dst, const T* alpha, int32_t rows, int32_t cols, int32_t colourStride,
                         int32_t dstStride, int32_t alphaStride);
using Matte8Fn = MatteFn<uint8_t>;
using Matte16Fn = MatteFn<uint16_t>;
using Matte32fFn = MatteFn<float>;

using MatteInPlace8Fn = void (*)(const uint8_t* alpha, uint8_t* data, int32_t rows, int32_t cols, int32_t alphaStride,
                                 int32_t dataStride);
using MatteStepped8Fn = void (*)(const uint8_t* alpha, uint8_t* data, int32_t rows, int32_t cols, int32_t alphaStride,
                                 int32_t dataStride, int32_t alphaStep, int32_t dataStep);

// Typed slots of the routines that are called through the table.
inline constexpr TypedSlot<Matte8Fn> kRemoveBlackMatte8Slot{kBlnd, kRemoveBlackMatte8};
inline constexpr TypedSlot<Matte8Fn> kRemoveWhiteMatte8Slot{kBlnd, kRemoveWhiteMatte8};
inline constexpr TypedSlot<Matte8Fn> kRemoveGreyMatte8Slot{kBlnd, kRemoveGreyMatte8};
// Samples and alpha run to 32768 at this depth, but the strides are still counted in bytes.
inline constexpr TypedSlot<Matte16Fn> kRemoveBlackMatte16Slot{kBlnd, kRemoveBlackMatte16};
inline constexpr TypedSlot<Matte8Fn> kAddWhiteMatte8Slot{kBlnd, kAddWhiteMatte8};
inline constexpr TypedSlot<Matte8Fn> kAddBlackMatte8Slot{kBlnd, kAddBlackMatte8};
inline constexpr TypedSlot<Matte8Fn> kAddGreyMatte8Slot{kBlnd, kAddGreyMatte8};
inline constexpr TypedSlot<Matte16Fn> kAddBlackMatte16Slot{kBlnd, kAddBlackMatte16};

// Alpha comes first and the data plane second, the reverse of the colour-first order in MatteFn.
// Both are byte pointers, so only the const on alpha helps the compiler notice a swap.
inline constexpr TypedSlot<MatteInPlace8Fn> kRemoveBlackMatteInPlace8Slot{kBlnd, kRemoveBlackMatteInPlace8};
// The stepped slots take two more arguments after the strides: the distance between neighbouring
// samples of alpha and of data.
inline constexpr TypedSlot<MatteStepped8Fn> kRemoveBlackMatteStepped8Slot{kBlnd, kRemoveBlackMatteStepped8};
inline constexpr TypedSlot<MatteStepped8Fn> kRemoveGreyMatteStepped8Slot{kBlnd, kRemoveGreyMatteStepped8};
inline constexpr TypedSlot<MatteStepped8Fn> kRemoveWhiteMatteStepped8Slot{kBlnd, kRemoveWhiteMatteStepped8};
inline constexpr TypedSlot<Matte16Fn> kRemoveGreyMatte16Slot{kBlnd, kRemoveGreyMatte16};
inline constexpr TypedSlot<Matte16Fn> kRemoveWhiteMatte16Slot{kBlnd, kRemoveWhiteMatte16};
inline constexpr TypedSlot<Matte16Fn> kAddGreyMatte16Slot{kBlnd, kAddGreyMatte16};
inline constexpr TypedSlot<Matte16Fn> kAddWhiteMatte16Slot{kBlnd, kAddWhiteMatte16};
// Float alpha is a fraction, with 1.0 for full cover.
inline constexpr TypedSlot<Matte32fFn> kAddBlackMatte32fSlot{kBlnd, kAddBlackMatte32f};
inline constexpr TypedSlot<Matte32fFn> kAddGreyMatte32fSlot{kBlnd, kAddGreyMatte32f};
inline constexpr TypedSlot<Matte32fFn> kAddWhiteMatte32fSlot{kBlnd, kAddWhiteMatte32f};
inline constexpr TypedSlot<Matte32fFn> kRemoveBlackMatte32fSlot{kBlnd, kRemoveBlackMatte32f};
inline constexpr TypedSlot<Matte32fFn> kRemoveGreyMatte32fSlot{kBlnd, kRemoveGreyMatte32f};
inline constexpr TypedSlot<Matte32fFn> kRemoveWhiteMatte32fSlot{kBlnd, kRemoveWhiteMatte32f};

}  // namespace pixelprocs::blnd
