// Internal definitions shared by the decoder, the encoder and lossless rotation.
#pragma once

#include <cstdint>
#include <exception>
#include <new>

#include "jpeg/PVJPEG.h"

namespace PVJPEG::impl {

// Marker codes (the byte after 0xFF).
enum Marker : uint8_t {
    kMarkerSOF0 = 0xC0,  // baseline
    kMarkerSOF1 = 0xC1,  // extended sequential, Huffman
    kMarkerSOF2 = 0xC2,  // progressive, Huffman
    kMarkerSOF3 = 0xC3,  // lossless, Huffman
    kMarkerDHT = 0xC4,
    kMarkerSOF5 = 0xC5,  // first hierarchical frame type
    kMarkerSOF7 = 0xC7,
    kMarkerJPG = 0xC8,
    kMarkerSOF9 = 0xC9,  // first arithmetic-coded frame type
    kMarkerDAC = 0xCC,
    kMarkerSOF15 = 0xCF,
    kMarkerRST0 = 0xD0,
    kMarkerRST7 = 0xD7,
    kMarkerSOI = 0xD8,
    kMarkerEOI = 0xD9,
    kMarkerSOS = 0xDA,
    kMarkerDQT = 0xDB,
    kMarkerDNL = 0xDC,
    kMarkerDRI = 0xDD,
    kMarkerDHP = 0xDE,
    kMarkerEXP = 0xDF,
    kMarkerAPP0 = 0xE0,
    kMarkerAPP14 = 0xEE,
    kMarkerAPP15 = 0xEF,
    kMarkerCOM = 0xFE,
};

// The identifier that opens the colour-transform (APP14) segment of real files.
inline constexpr uint8_t kAPP14Identifier[5] = {0x41, 0x64, 0x6F, 0x62, 0x65};
inline constexpr uint16_t kAPP14PayloadLength = 12;
inline constexpr uint16_t kAPP14TransformOffset = 11;

// Zig-zag position -> natural (row-major) position. Sixteen extra entries of 63 let a
// corrupt run length land harmlessly on the last coefficient instead of past the block.
inline constexpr uint8_t kZigzagToNatural[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// Natural position -> zig-zag position.
inline constexpr uint8_t kNaturalToZigzag[64] = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                                                 3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                                                 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                                                 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

// Zigzag position -> index of the coefficient in a transform's own layout, where
// place(u, v) holds the coefficient of horizontal frequency u and vertical frequency v.
struct ZigzagLayout {
    uint8_t index[64];
};
template <class Place>
constexpr ZigzagLayout MakeZigzagLayout(Place place)
{
    ZigzagLayout table{};
    for (int k = 0; k < 64; ++k) {
        int n = kZigzagToNatural[k];
        table.index[k] = static_cast<uint8_t>(place(n & 7, n >> 3));
    }
    return table;
}

// The column-major layout of the SIMD transforms.
inline constexpr ZigzagLayout kTransposedZigzag = MakeZigzagLayout([](int u, int v) { return u * 8 + v; });

// Runs body at the C boundary: every C++ exception becomes a negative status.
template <class Body>
[[nodiscard]] int32_t GuardStatus(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kPVJPEGErrMemory;
    } catch (...) {
        // Nothing may unwind into a C caller; any other failure is reported as a refused call.
        return kPVJPEGErrParam;
    }
}

inline uint32_t CeilDiv(uint32_t a, uint32_t b)
{
    return (a + b - 1) / b;
}

inline bool IsKnownColorFormat(int32_t format)
{
    return format == PVJPEGFormatAuto || format == PVJPEGFormatRGB || format == PVJPEGFormatGray ||
           format == PVJPEGFormatCMYK || format == PVJPEGFormatRaw3 || format == PVJPEGFormatRGBX;
}

}  // namespace PVJPEG::impl

namespace PVJPEG {
// Called by PVJPEGLibInit; each builds its process-wide tables once (std::call_once).
void BuildDecoderTables();
void BuildEncoderTables();
}  // namespace PVJPEG
